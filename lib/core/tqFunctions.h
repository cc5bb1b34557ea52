#pragma once
// General-purpose functions: text, lists, dates, numbers, files and paths.
#include "rtlBase.h"

// ==== Text functions and character tokens ====


// ==== Component and string lists ====


// ==== Date-time functions and the date mask reader ====

// A date that never fails: a year outside 1..9999 becomes the current year, month and day are
// clamped to their valid range.
TDateTime EncodeDateSafe(int Year, int Month, int Day);
// Value with one date part replaced (date rebuilt by EncodeDateSafe), time of day kept.
TDateTime RecodeYearSafe(int Year, TDateTime Value);
TDateTime RecodeMonthSafe(int Month, TDateTime Value);
TDateTime RecodeDaySafe(int Day, TDateTime Value);
// Value with one time part replaced; a part out of its range raises EConvertError.
TDateTime RecodeHourSafe(int Hour, TDateTime Value);
TDateTime RecodeMinuteSafe(int Minute, TDateTime Value);
TDateTime RecodeSecondSafe(int Second, TDateTime Value);
TDateTime RecodeMilliSecondSafe(int MilliSecond, TDateTime Value);
// 0..99 fall in the 100 years from 50 years before the current year; 1900 and above stay,
// anything else gives 0.
int ExpandTwoDigitYear(int Year);
// The date-time of one part. Kind is the ordinal of the matching data type:
// 6 day, 7 month, 8 year, 9 century, 11 hour, 12 minute, 13 second, 14 millisecond.
TDateTime EncodeDatePart(int Kind, int Value);
// Reads a date and/or time by a fixed-position mask, a single-part mask ("YYYY", "HH", ...), an
// order word ("DMY", "MDY", "YMD") or free form. The separators (#0: current settings) are
// accepted for callers' sake only. Failure gives Default; impossible times raise EConvertError.
TDateTime StrToDateTimeMask(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                            QChar TimeSeparator, bool RequireDate);
// As above, a reading without a complete date gives Default.
TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                               QChar TimeSeparator = QChar(0));
TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default);
// As above, a reading without a complete date gives the time alone (day 0).
TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                           QChar TimeSeparator = QChar(0));
TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default);


// ==== Numbers, coordinate records and geodetic formats ====
#include <QList>
#include <QRect>
#include <span>

// A point; -32768 in a coordinate means "no value", and such a point equals nothing.
struct TPointRec {
  double X = 0, Y = 0;
  bool Equals(const TPointRec &Value) const;
  bool Equals(double AX, double AY) const;
};

// A point with height; Point() is the same storage as X and Y.
struct TCoordRec : TPointRec {
  double Z = 0;
  TCoordRec() = default;
  TCoordRec(double AX, double AY, double AZ) : TPointRec{AX, AY}, Z(AZ) {}
  TPointRec &Point() { return *this; }
  const TPointRec &Point() const { return *this; }
  void SetPoint(const TPointRec &Value) { static_cast<TPointRec &>(*this) = Value; }
  bool Equals(const TCoordRec &Value) const;
  bool Equals(double AX, double AY, double AZ) const;
};

// A span of values; -32768 bounds mean "not set".
struct TRangeRec {
  double Min = MissingValue, Max = MissingValue;
  void Clear();
  void Reset(double Value);
  void Add(double Value); // a missing Value is ignored
  bool Equals(const TRangeRec &Value) const;
  TRangeRec Offset(double Value) const;
  TRangeRec Scale(double Percent) const;
};

double Interpolate(double X, double FromX, double FromY, double ToX, double ToY);
// The rectangle at Left, Top of that size (right and bottom edges exclusive, as Qt's QRect(x, y, w, h)).
QRect MakeBoundsRect(int Left, int Top, int Width, int Height);
double DMSToDegrees(double Degrees, double Minutes, double Seconds);
void DegreesToDMS(double Value, int &Degrees, int &Minutes, double &Seconds, int &Sign);
// Writes a latitude or longitude by a "%" format or a picture ("DD MM.MMM N"); raises
// EConvertError "Incorrect Geodetic Format: ..." when the format cannot be applied.
QString FormatGeodetic(double Value, const QString &Format);
// Reads degrees (FirstUnit 4: minutes, 5: seconds first) with optional minutes, seconds and
// hemisphere letter; Value is set only on success. Never raises.
bool ParseGeodetic(double &Value, const QString &Text, int FirstUnit);
double GeodeticToFloatDef(const QString &Text, int FirstUnit, double Default);
double GeodeticToFloat(const QString &Text, int FirstUnit);
QString FirstNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
QString LastNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
// Takes the first number off the front of Text (the rest stays for the next call).
bool ExtractNumber(double &Value, QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatNumber(double Value, const QString &Format, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatNumbers(const QString &Format, const QList<double> &Values, float Enable, const QString &Separator,
                      const QString &NoValueText, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatByteSize(const QString &Format, qint64 Bytes);
// Sorts the first Count items; -32768 or more than there are sorts all, a negative Count nothing.
void SortIntegers(std::span<int> Items, int Count);


// ==== Files, paths and temporary files ====


// ==== end ====
