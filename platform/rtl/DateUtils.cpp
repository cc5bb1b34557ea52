/*
 * Converts, calculates with, formats and parses TDateTime values: doubles counting days from
 * 1899-12-30 whose fraction is the time of day. For a negative value the whole part is the day and
 * the fraction still counts forward from that day's midnight, so the numbers form no straight
 * line; ToLinearMs and FromLinearMs map to and from plain milliseconds, and Split breaks a value
 * into calendar parts through QDate's Julian days. FormatInto walks a format string of letter
 * tokens over those parts, and TScanner with ScanDate and ScanTime reads text laid out by a
 * TFormatSettings. The current date and year come from Clock().
 */
#include "DateUtils.h"
#include "Clock.h"
#include <QDate>
#include <cmath>

namespace {

constexpr int64_t KMsPerDay = 86400000;
constexpr int64_t KJulianOfZero = 2415019; // Julian day of 1899-12-30
constexpr int64_t KUnixDateDelta = 25569;  // 1970-01-01
constexpr double KMinDay = -693593;        // 0001-01-01
constexpr double KMaxDay = 2958466;        // 10000-01-01

// Rounds toward minus infinity, where C++ division rounds toward zero: FloorDiv(-1, 1000) is 0 - 1
// = -1, while FloorDiv(1500, 1000) is 1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Milliseconds since 1899-12-30 00:00 on a straight time line.
int64_t ToLinearMs(TDateTime Value) {
  // The test is negated so that NaN fails too. The bound is a day wider on each side, which keeps
  // the int64 arithmetic in range; Split checks the exact range on the day it finds.
  if (!(Value > KMinDay - 1 && Value < KMaxDay + 1))
    throw EConvertError(QStringLiteral("Invalid argument to date decode"));
  const double day = std::trunc(Value);
  // The fraction counts forward from the day's midnight even for a negative day: -1.25 gives
  // -86400000 + 21600000 = -64800000, which is 06:00 on 1899-12-29. A fraction within half a
  // millisecond of midnight rounds into the next day.
  return int64_t(day) * KMsPerDay + std::llround(std::fabs(Value - day) * double(KMsPerDay));
}

TDateTime FromLinearMs(int64_t ms) {
  const int64_t day = FloorDiv(ms, KMsPerDay);
  const double time = double(ms - day * KMsPerDay) / double(KMsPerDay);
  // Back to the sign convention: -64800000 floors to day -1 with 0.25 left, which gives -1 - 0.25
  // = -1.25.
  return day >= 0 ? double(day) + time : double(day) - time;
}

// Joins a day and a time of day by the sign convention.
TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

struct TParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

TParts Split(TDateTime Value) {
  const int64_t ms = ToLinearMs(Value);
  // The day comes from the rounded milliseconds, not from the double, so a value rounded up to
  // midnight shows as 00:00 of the next day, never as 24:00.
  const int64_t day = FloorDiv(ms, KMsPerDay);
  if (double(day) < KMinDay || double(day) >= KMaxDay)
    throw EConvertError(QStringLiteral("Invalid argument to date decode"));
  int64_t t = ms - day * KMsPerDay;
  TParts p;
  QDate::fromJulianDay(day + KJulianOfZero).getDate(&p.Year, &p.Month, &p.Day);
  p.Hour = int(t / 3600000);
  t %= 3600000;
  p.Min = int(t / 60000);
  t %= 60000;
  p.Sec = int(t / 1000);
  p.MSec = int(t % 1000);
  // The C++ remainder may be negative; adding 13 keeps it non-negative and maps Sunday to 1 and
  // Saturday to 7: day 0 gives 13 % 7 + 1 = 7, and day -1 gives 12 % 7 + 1 = 6.
  p.DayOfWeek = int(((day % 7) + 13) % 7) + 1; // 1899-12-30 was a Saturday
  return p;
}

// ---- FormatDateTime -------------------------------------------------------------------------

// Whether s holds what at i, ignoring ASCII case; without a copy, as it runs for every character
// after an hour token.
bool MatchAt(const QString &s, qsizetype i, const char *what) {
  for (qsizetype k = 0; what[k]; ++k)
    if (i + k >= s.size() || AsciiUpper(s[i + k]) != AsciiUpper(QLatin1Char(what[k]))) return false;
  return true;
}

// An am/pm specifier from i on switches "h" to the 12-hour clock.
bool TwelveHourAhead(const QString &s, qsizetype i) {
  for (; i < s.size(); ++i) {
    // Quoted text is literal, and an unclosed quote makes the rest literal, so no specifier is
    // found in it.
    if (s[i] == u'\'' || s[i] == u'"') {
      const qsizetype e = s.indexOf(s[i], i + 1);
      if (e < 0) return false;
      i = e;
    } else if (MatchAt(s, i, "am/pm") || MatchAt(s, i, "a/p") || MatchAt(s, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// v (a date or time part, never negative) with leading zeros to width digits, appended to r.
void AppendNumber(QString &r, int v, int width) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  // Pads only and never cuts: 'yyyy' writes year 12 as 0012, and 'd' writes 5 as 5.
  for (int k = n; k < width; ++k)
    r += u'0';
  while (n > 0)
    r += QLatin1Char(digits[--n]);
}

void FormatInto(QString &r, const QString &f, const TParts &p, const TFormatSettings &fs, int depth) {
  // A named format may itself name one, as a short date format holding 'c' does; past two levels
  // of nesting nothing more is written.
  if (depth > 2) return; // formats that name each other
  QChar lastToken;
  const qsizetype n = f.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = f[i];
    const QChar u = AsciiUpper(c);
    if (c == u'\'' || c == u'"') {
      qsizetype e = f.indexOf(c, i + 1);
      // An unclosed quote runs to the end of the format.
      if (e < 0) e = n;
      r += f.mid(i + 1, e - i - 1);
      i = e + 1;
      continue;
    }
    qsizetype count = 1;
    // Only these letters take a run of repeats as one token; 'A' and every other character start
    // with a count of one.
    if (QStringLiteral("CDMYHNSZT").contains(u))
      while (i + count < n && AsciiUpper(f[i + count]) == u)
        ++count;
    switch (u.unicode()) {
    case u'C':
      FormatInto(r, fs.ShortDateFormat, p, fs, depth + 1);
      if (p.Hour || p.Min || p.Sec || p.MSec) {
        r += u' ';
        FormatInto(r, fs.LongTimeFormat, p, fs, depth + 1);
      }
      count = 1;
      break;
    case u'D':
      if (count <= 2)
        AppendNumber(r, p.Day, int(count));
      else if (count == 3)
        r += fs.ShortDayNames[p.DayOfWeek - 1];
      else if (count == 4)
        r += fs.LongDayNames[p.DayOfWeek - 1];
      else
        FormatInto(r, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, depth + 1);
      // Seven or more d's write the long date, and the leftover d's start a new token.
      if (count > 6) count = 6;
      break;
    case u'M':
      // lastToken is set only by tokens, because separators, quotes and literals skip it through
      // continue; so the m in 'hh:mm' or 'h m' is minutes.
      if (lastToken == u'H' && count <= 2)
        AppendNumber(r, p.Min, int(count));
      else if (count <= 2)
        AppendNumber(r, p.Month, int(count));
      else if (count == 3)
        r += fs.ShortMonthNames[p.Month - 1];
      else {
        r += fs.LongMonthNames[p.Month - 1];
        count = 4;
      }
      break;
    case u'Y':
      // y or yy writes the last two digits padded to 2, so 2005 becomes 05; three or more y's
      // write the full year and consume the whole run.
      AppendNumber(r, count <= 2 ? p.Year % 100 : p.Year, count <= 2 ? 2 : 4);
      break;
    case u'H': {
      int h = p.Hour;
      // An am/pm specifier anywhere later in the format, not only right after the hour, switches
      // to 12 hours: 0 becomes 12, 13 becomes 1, and 12 stays 12.
      if (TwelveHourAhead(f, i)) h = h % 12 == 0 ? 12 : h % 12;
      AppendNumber(r, h, count >= 2 ? 2 : 1);
      break;
    }
    case u'N':
      AppendNumber(r, p.Min, count >= 2 ? 2 : 1);
      break;
    case u'S':
      AppendNumber(r, p.Sec, count >= 2 ? 2 : 1);
      break;
    case u'Z':
      // z and zz write the milliseconds unpadded; zzz or more write three digits.
      AppendNumber(r, p.MSec, count >= 3 ? 3 : 1);
      break;
    case u'T':
      FormatInto(r, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
      break;
    case u'A': {
      const bool pm = p.Hour >= 12;
      if (MatchAt(f, i, "am/pm")) {
        // The am or pm half is copied as the format spells it, so 'AM/PM' writes PM and 'am/pm'
        // writes pm.
        r += pm ? f.mid(i + 3, 2) : f.mid(i, 2);
        count = 5;
      } else if (MatchAt(f, i, "a/p")) {
        r += pm ? f[i + 2] : f[i];
        count = 3;
      } else if (MatchAt(f, i, "ampm")) {
        r += pm ? fs.TimePMString : fs.TimeAMString;
        count = 4;
      } else {
        r += c;
        ++i;
        continue; // a literal, not a token
      }
      break;
    }
    case u'/':
    case u':': // placeholders, literals for the "m after h" rule
      r += u == u'/' ? fs.DateSeparator : fs.TimeSeparator;
      ++i;
      continue;
    default:
      r += c;
      ++i;
      continue;
    }
    lastToken = u;
    i += count;
  }
}

// ---- parsing --------------------------------------------------------------------------------

struct TScanner {
  const QString &S;
  qsizetype Pos = 0;
  void Blanks() {
    while (Pos < S.size() && S[Pos] <= u' ')
      ++Pos;
  }
  bool End() const { return Pos >= S.size(); }
  bool Char(QChar c) {
    Blanks();
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Number(int &value, int &digits) {
    Blanks();
    digits = 0;
    int64_t v = 0;
    while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9') {
      v = v * 10 + (S[Pos++].unicode() - u'0');
      // At most nine digits, so the value always fits an int; a tenth digit fails the number.
      if (++digits > 9) return false;
    }
    value = int(v);
    return digits > 0;
  }
  // 0 none, 1 am, 2 pm
  int AmPm(const TFormatSettings &fs) {
    Blanks();
    const QString rest = S.mid(Pos);
    // The settings' own strings are tried before plain AM and PM; an empty setting is skipped,
    // since every text would start with it.
    for (const auto &[text, code] : {std::pair{fs.TimeAMString, 1}, std::pair{fs.TimePMString, 2},
                                     std::pair{QStringLiteral("AM"), 1}, std::pair{QStringLiteral("PM"), 2}}) {
      if (!text.isEmpty() && rest.startsWith(text, Qt::CaseInsensitive)) {
        Pos += text.size();
        return code;
      }
    }
    return 0;
  }
};

int CurrentYear() {
  int y, m, d;
  DecodeDate(Clock().Now(), y, m, d);
  return y;
}

int ExpandYear(int year, const TFormatSettings &fs) {
  const int current = CurrentYear();
  // With no window the current century is added: in 2024, 5 becomes 2005 and 99 becomes 2099.
  if (fs.TwoDigitYearCenturyWindow <= 0) return year + current / 100 * 100;
  const int base = current - fs.TwoDigitYearCenturyWindow;
  // Otherwise the year lands in the hundred years from current minus window on: in 2024 with a
  // window of 50 the base is 1974, so 80 gives 1980, and 5 gives 1905, which moves on to 2005.
  year += base / 100 * 100;
  if (year < base) year += 100;
  return year;
}

bool ScanDate(TScanner &sc, const TFormatSettings &fs, TDateTime &date) {
  // Taken from the first D, M or Y outside quotes in the short date format; a format with none
  // keeps month first.
  char order = 'M'; // first of D, M, Y in the short date format
  const QString &f = fs.ShortDateFormat;
  for (qsizetype i = 0; i < f.size(); ++i) {
    if (f[i] == u'\'' || f[i] == u'"') {
      const qsizetype e = f.indexOf(f[i], i + 1);
      if (e < 0) break;
      i = e;
      continue;
    }
    const QChar u = AsciiUpper(f[i]);
    if (u == u'D' || u == u'M' || u == u'Y') {
      order = char(u.unicode());
      break;
    }
  }
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  // The third number is optional. Without it the current year is used, counted as four digits so
  // it is never expanded.
  const bool hasYear = sc.Char(fs.DateSeparator);
  if (hasYear && !sc.Number(n3, l3)) return false;
  int y, m, d, yDigits;
  if (!hasYear) {
    y = CurrentYear();
    yDigits = 4;
    if (order == 'D')
      d = n1, m = n2;
    else
      m = n1, d = n2;
  } else if (order == 'D') {
    d = n1, m = n2, y = n3, yDigits = l3;
  } else if (order == 'Y') {
    y = n1, m = n2, d = n3, yDigits = l1;
  } else {
    m = n1, d = n2, y = n3, yDigits = l3;
  }
  // Only a year written with one or two digits is expanded: '24' becomes a recent year, while
  // '0024' stays year 24.
  if (yDigits <= 2) y = ExpandYear(y, fs);
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(TScanner &sc, const TFormatSettings &fs, TDateTime &time) {
  // AM or PM may come before the time, as in 'PM 3:15', or after it.
  int ampm = sc.AmPm(fs);
  int h, n = 0, s = 0, ms = 0, digits;
  if (!sc.Number(h, digits)) return false;
  bool hasMinutes = false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(n, digits)) return false;
    hasMinutes = true;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(s, digits)) return false;
      // The fraction must follow the seconds with no blank between them.
      if (sc.Pos < sc.S.size() && sc.S[sc.Pos] == fs.DecimalSeparator) {
        ++sc.Pos;
        // A fraction of a second, rounded to the millisecond.
        double frac = 0, scale = 0.1;
        qsizetype start = sc.Pos;
        while (sc.Pos < sc.S.size() && sc.S[sc.Pos] >= u'0' && sc.S[sc.Pos] <= u'9') {
          frac += scale * (sc.S[sc.Pos++].unicode() - u'0');
          scale /= 10;
        }
        if (sc.Pos == start) return false;
        ms = int(std::lround(frac * 1000));
        // A fraction that rounds to a whole second, such as .9996, fails rather than carrying into
        // the seconds.
        if (ms == 1000) return false;
      }
    }
  }
  if (ampm == 0) ampm = sc.AmPm(fs);
  // A bare number counts as a time only with AM or PM: '3 PM' is 15:00, while '3' fails.
  if (!hasMinutes && ampm == 0) return false;
  if (ampm != 0) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes 15.
    h = h % 12 + (ampm == 2 ? 12 : 0);
  }
  return TryEncodeTime(h, n, s, ms, time);
}

[[noreturn]] void Invalid(const char *what, const QString &s) {
  throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(s, QString::fromLatin1(what)));
}

} // namespace

// ---- calendar -------------------------------------------------------------------------------

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  // February gets a 29th day in a Gregorian leap year. A month outside 1..12 has 0 days, so every
  // day check on it fails.
  return days[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

int DaysInMonth(TDateTime Value) {
  const TParts p = Split(Value);
  return DaysInMonth(p.Year, p.Month);
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  // Julian days are shifted so that 1899-12-30 is 0.
  Date = double(QDate(Year, Month, Day).toJulianDay() - KJulianOfZero);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return d;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  // The largest sum, 86399999 for 23:59:59.999, fits an int; 12:00 gives 43200000 / 86400000 =
  // 0.5.
  Time = double(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / double(KMsPerDay);
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError(QStringLiteral("Invalid argument to time encode"));
  return t;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime &Value) {
  TDateTime d, t;
  if (!TryEncodeDate(Year, Month, Day, d) || !TryEncodeTime(Hour, Min, Sec, MSec, t)) return false;
  // For a day before 1899-12-30 Combine subtracts the time, so the fraction still counts forward
  // from that day's midnight.
  Value = Combine(d, t);
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  TDateTime v;
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, v))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return v;
}

void DecodeDate(TDateTime Value, int &Year, int &Month, int &Day) {
  const TParts p = Split(Value);
  Year = p.Year, Month = p.Month, Day = p.Day;
}

void DecodeTime(TDateTime Value, int &Hour, int &Min, int &Sec, int &MSec) {
  const TParts p = Split(Value);
  Hour = p.Hour, Min = p.Min, Sec = p.Sec, MSec = p.MSec;
}

void DecodeDateTime(TDateTime Value, int &Year, int &Month, int &Day, int &Hour, int &Min, int &Sec, int &MSec) {
  const TParts p = Split(Value);
  Year = p.Year, Month = p.Month, Day = p.Day, Hour = p.Hour, Min = p.Min, Sec = p.Sec, MSec = p.MSec;
}

int DayOfWeek(TDateTime Value) { return Split(Value).DayOfWeek; }

int DayOfTheYear(TDateTime Value) {
  const TParts p = Split(Value);
  return QDate(p.Year, p.Month, p.Day).dayOfYear();
}

TDateTime Date() { return std::trunc(Clock().Now()); }

TDateTime Time() {
  const TDateTime now = Clock().Now();
  // fabs also gives the time of day for a negative value, whose fraction is stored subtracted.
  return std::fabs(now - std::trunc(now));
}

// ---- arithmetic -----------------------------------------------------------------------------

TDateTime IncMonth(TDateTime Value, int NumberOfMonths) {
  const TParts p = Split(Value);
  // Months are counted from year 0, so FloorDiv turns any sum back into a year and a month, even
  // when NumberOfMonths is negative.
  const int months = p.Year * 12 + (p.Month - 1) + NumberOfMonths;
  const int y = int(FloorDiv(months, 12)), m = int(months - FloorDiv(months, 12) * 12) + 1;
  TDateTime date, time;
  // The day is clamped to the target month: 2024-01-31 plus one month is 2024-02-29. A year
  // outside 1..9999 raises.
  if (!TryEncodeDate(y, m, std::min(p.Day, DaysInMonth(y, m)), date))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  // The parts come from Split, so the time always encodes and its result needs no check.
  TryEncodeTime(p.Hour, p.Min, p.Sec, p.MSec, time);
  return Combine(date, time);
}

TDateTime IncMilliSecond(TDateTime Value, int64_t NumberOfMilliSeconds) {
  const TDateTime plain = Value + double(NumberOfMilliSeconds) / double(KMsPerDay);
  // Plain arithmetic holds only where both ends are on the positive side of the time line.
  if (Value >= 0 && plain >= 0) return plain;
  // Adding across zero must go through the straight line: IncMilliSecond(0.25, -86400000) by plain
  // addition gives -0.75, which reads as 18:00 on 1899-12-30, while the linear way gives 21600000
  // - 86400000 = -64800000, that is -1.25, 06:00 on 1899-12-29.
  return FromLinearMs(ToLinearMs(Value) + NumberOfMilliSeconds);
}

TDateTime IncSecond(TDateTime Value, int64_t NumberOfSeconds) { return IncMilliSecond(Value, NumberOfSeconds * 1000); }

TDateTime IncDay(TDateTime Value, int NumberOfDays) {
  if (Value >= 0 && Value + NumberOfDays >= 0) return Value + NumberOfDays;
  // Same as IncMilliSecond, in whole days.
  return FromLinearMs(ToLinearMs(Value) + int64_t(NumberOfDays) * KMsPerDay);
}

int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen) {
  auto linear = [](TDateTime v) {
    const double day = std::trunc(v);
    // The same straight line as ToLinearMs, kept in double with no range check and rounded only
    // once; the absolute difference means the order of the arguments does not matter.
    return day * double(KMsPerDay) + std::fabs(v - day) * double(KMsPerDay);
  };
  return std::llround(std::fabs(linear(ANow) - linear(AThen)));
}

QDateTime DateTimeToQDateTime(TDateTime Value) {
  const TParts p = Split(Value);
  // Built from Split's calendar fields, so a value out of its range raises EConvertError.
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Min, p.Sec, p.MSec));
}

TDateTime QDateTimeToDateTime(const QDateTime &Value) {
  if (!Value.isValid()) throw EConvertError(QStringLiteral("Invalid date and time"));
  const QDate d = Value.date();
  const QTime t = Value.time();
  // Takes the date and time fields as the QDateTime states them, with no conversion of time zone.
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

int64_t DateTimeToUnix(TDateTime Value) {
  const int64_t ms = ToLinearMs(Value) - KUnixDateDelta * KMsPerDay;
  // Rounds to the nearest second, halves toward the later time: 1500 ms gives 2, and -1500 ms
  // gives FloorDiv(-1000, 1000) = -1.
  return FloorDiv(ms + 500, 1000);
}

TDateTime UnixToDateTime(int64_t Value) { return FromLinearMs(Value * 1000 + KUnixDateDelta * KMsPerDay); }

// ---- text -----------------------------------------------------------------------------------

QString FormatDateTime(const QString &Fmt, TDateTime Value) { return FormatDateTime(Fmt, Value, FormatSettings()); }

QString FormatDateTime(const QString &Fmt, TDateTime Value, const TFormatSettings &Settings) {
  QString r;
  // An empty format writes the same as 'c'.
  FormatInto(r, Fmt.isEmpty() ? QStringLiteral("c") : Fmt, Split(Value), Settings, 0);
  return r;
}

QString DateTimeToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("c"), Value); }
QString DateTimeToStr(TDateTime Value, const TFormatSettings &Settings) {
  return FormatDateTime(QStringLiteral("c"), Value, Settings);
}
QString DateToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("ddddd"), Value); }
QString DateToStr(TDateTime Value, const TFormatSettings &Settings) {
  return FormatDateTime(QStringLiteral("ddddd"), Value, Settings);
}
QString TimeToStr(TDateTime Value) { return FormatDateTime(QStringLiteral("tt"), Value); }
QString TimeToStr(TDateTime Value, const TFormatSettings &Settings) {
  return FormatDateTime(QStringLiteral("tt"), Value, Settings);
}

bool TryStrToDate(const QString &S, TDateTime &Value) { return TryStrToDate(S, Value, FormatSettings()); }
bool TryStrToDate(const QString &S, TDateTime &Value, const TFormatSettings &Settings) {
  TScanner sc{S};
  TDateTime d;
  if (!ScanDate(sc, Settings, d)) return false;
  sc.Blanks();
  // Trailing blanks are allowed, but any other trailing text fails; on failure Value is left
  // untouched.
  if (!sc.End()) return false;
  Value = d;
  return true;
}

bool TryStrToTime(const QString &S, TDateTime &Value) { return TryStrToTime(S, Value, FormatSettings()); }
bool TryStrToTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings) {
  TScanner sc{S};
  TDateTime t;
  if (!ScanTime(sc, Settings, t)) return false;
  sc.Blanks();
  if (!sc.End()) return false;
  Value = t;
  return true;
}

bool TryStrToDateTime(const QString &S, TDateTime &Value) { return TryStrToDateTime(S, Value, FormatSettings()); }
bool TryStrToDateTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings) {
  TScanner sc{S};
  TDateTime d, t = 0;
  if (ScanDate(sc, Settings, d)) {
    sc.Blanks();
    // A date may stand alone at midnight or be followed by a time. Once a date has been read, a
    // bad time fails the whole text.
    if (!sc.End() && (!ScanTime(sc, Settings, t) || (sc.Blanks(), !sc.End()))) return false;
    Value = Combine(d, t);
    return true;
  }
  // When no date starts the text, the whole text is tried again as a time alone, which falls on
  // day 0.
  return TryStrToTime(S, Value, Settings);
}

TDateTime StrToDate(const QString &S) { return StrToDate(S, FormatSettings()); }
TDateTime StrToDate(const QString &S, const TFormatSettings &Settings) {
  TDateTime v;
  if (!TryStrToDate(S, v, Settings)) Invalid("date", S);
  return v;
}
TDateTime StrToTime(const QString &S) { return StrToTime(S, FormatSettings()); }
TDateTime StrToTime(const QString &S, const TFormatSettings &Settings) {
  TDateTime v;
  if (!TryStrToTime(S, v, Settings)) Invalid("time", S);
  return v;
}
TDateTime StrToDateTime(const QString &S) { return StrToDateTime(S, FormatSettings()); }
TDateTime StrToDateTime(const QString &S, const TFormatSettings &Settings) {
  TDateTime v;
  if (!TryStrToDateTime(S, v, Settings)) Invalid("date and time", S);
  return v;
}
