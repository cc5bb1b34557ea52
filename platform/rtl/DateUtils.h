#pragma once
// TDateTime: days since 1899-12-30 as a double. Before that day the integral part is still the
// day and the magnitude of the fraction the time of day (-1.25 is 1899-12-29 06:00), as Delphi's.
// Decoding rounds to the nearest millisecond and carries 24:00:00 into the next day.
#include "SysUtils.h"
#include <QDateTime>
#include <cstdint>

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
int DaysInMonth(TDateTime Value);

// Years 1..9999; EConvertError for an impossible date or time.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date);
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime &Value);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

// EConvertError for a value outside years 1..9999 or not a number.
void DecodeDate(TDateTime Value, int &Year, int &Month, int &Day);
void DecodeTime(TDateTime Value, int &Hour, int &Min, int &Sec, int &MSec);
void DecodeDateTime(TDateTime Value, int &Year, int &Month, int &Day, int &Hour, int &Min, int &Sec, int &MSec);

int DayOfWeek(TDateTime Value);    // Sunday = 1 .. Saturday = 7
int DayOfTheYear(TDateTime Value); // 1 January = 1

TDateTime Date(); // today, from Clock()
TDateTime Time(); // the time of day now, from Clock()

// Day of month clamped to the target month's length; the time of day kept.
TDateTime IncMonth(TDateTime Value, int NumberOfMonths = 1);
TDateTime IncDay(TDateTime Value, int NumberOfDays = 1);
TDateTime IncSecond(TDateTime Value, int64_t NumberOfSeconds = 1);
TDateTime IncMilliSecond(TDateTime Value, int64_t NumberOfMilliSeconds = 1);
int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen); // rounded, never negative

// Wall-clock fields as they read (local time); no zone conversion.
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime &Value); // EConvertError when invalid
int64_t DateTimeToUnix(TDateTime Value);               // seconds since 1970-01-01, rounded
TDateTime UnixToDateTime(int64_t Value);

// Specifiers (any case): c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz
// t tt am/pm a/p ampm, "/" and ":" for the settings' separators, '...' and "..." literal text.
// "m"/"mm" right after "h"/"hh" are minutes.
QString FormatDateTime(const QString &Fmt, TDateTime Value);
QString FormatDateTime(const QString &Fmt, TDateTime Value, const TFormatSettings &Settings);
QString DateTimeToStr(TDateTime Value); // short date, then the long time unless it is midnight
QString DateTimeToStr(TDateTime Value, const TFormatSettings &Settings);
QString DateToStr(TDateTime Value);
QString DateToStr(TDateTime Value, const TFormatSettings &Settings);
QString TimeToStr(TDateTime Value);
QString TimeToStr(TDateTime Value, const TFormatSettings &Settings);

// Dates in the order of ShortDateFormat with DateSeparator (the year may be left out: this year);
// two-digit years in the TwoDigitYearCenturyWindow around the current year. Times as
// h:n[:s[<decimal>fraction]] with TimeSeparator and an optional AM/PM.
bool TryStrToDate(const QString &S, TDateTime &Value);
bool TryStrToDate(const QString &S, TDateTime &Value, const TFormatSettings &Settings);
bool TryStrToTime(const QString &S, TDateTime &Value);
bool TryStrToTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings);
bool TryStrToDateTime(const QString &S, TDateTime &Value);
bool TryStrToDateTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings);
TDateTime StrToDate(const QString &S);
TDateTime StrToDate(const QString &S, const TFormatSettings &Settings);
TDateTime StrToTime(const QString &S);
TDateTime StrToTime(const QString &S, const TFormatSettings &Settings);
TDateTime StrToDateTime(const QString &S);
TDateTime StrToDateTime(const QString &S, const TFormatSettings &Settings);
