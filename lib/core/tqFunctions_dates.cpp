// Date helpers and the date mask reader of the general-purpose functions unit.
#include "Clock.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include "tqFunctions.h"
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Data-type ordinals that name the single-part kinds.
enum { kDay = 6, kMonth = 7, kYear = 8, kCentury = 9, kHour = 11, kMinute = 12, kSecond = 13, kMilliSecond = 14 };

// Reads the year from the clock each call; ExpandTwoDigitYear uses it as the base of its pivot,
// and EncodeDateSafe uses it as the fallback year.
int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

// A date part and a time of day as one value; before 1899-12-30 the time counts away from zero,
// as the platform keeps it.
TDateTime Combine(TDateTime Date, TDateTime Time) { return Date < 0 ? Date - Time : Date + Time; }

TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

// A whole number with an optional sign, blanks around it allowed; false for anything else or
// a number too large for an int.
bool ReadInt(const QString &S, int &Value) {
  const QString t = Trim(S);
  qsizetype i = 0;
  bool negative = false;
  // The sign is consumed before the emptiness check, so a lone sign counts as no number at all.
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if (i >= t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i].unicode() - u'0');
    // Stops at nine digits. The value then always fits an int, even when negated, and a tenth
    // digit fails instead of wrapping.
    if (v > 999999999) return false;
  }
  Value = int(negative ? -v : v);
  return true;
}

// An empty or non-numeric field reads as 0. The callers treat 0 as "part missing".
int IntOrZero(const QString &S) {
  int v = 0;
  return ReadInt(S, v) ? v : 0;
}

// Matches the whole mask, ignoring case, against the fixed list. "ZZ" and "ZZZ" both mean
// milliseconds and differ only in how StrToDateTimeMask pads the text. A match sets Kind to one of
// the ordinals above.
bool IsSinglePartMask(const QString &Mask, int &Kind) {
  static const struct {
    const char *Mask;
    int Kind;
  } table[] = {{"CC", kCentury}, {"YYYY", kYear},      {"CCYY", kYear},      {"YY", kYear},
               {"MM", kMonth},   {"DD", kDay},         {"HH", kHour},        {"NN", kMinute},
               {"SS", kSecond},  {"ZZ", kMilliSecond}, {"ZZZ", kMilliSecond}};
  for (const auto &e : table)
    if (SameText(Mask, QLatin1String(e.Mask))) {
      Kind = e.Kind;
      return true;
    }
  return false;
}

enum TOrder { oYMD, oDMY, oMDY };

// Turns every non-digit into a blank and reads the digit runs as date fields, then time fields.
// Order is only a preference that the field values can overrule. A missing date field or a 99 in a
// field gives Default.
TDateTime ReadFreeForm(const QString &Text, TOrder Order, TDateTime Default) {
  QString s = Text;
  for (QChar &c : s)
    if (c < u'0' || c > u'9') c = u' ';
  const QStringList parts = s.split(u' ', Qt::SkipEmptyParts);
  int f[7] = {0, 0, 0, 0, 0, 0, 0}; // three date fields, hour, minute, second, millisecond
  int digits[3] = {0, 0, 0};
  // A shorter stamp leaves its later slices empty, and they read as 0, so "2021" alone has month 0
  // and ends at Default.
  if (parts.size() == 1) {
    // A compact stamp such as 20210506123456 is read by position.
    const QString &p = parts[0];
    static const int start[7] = {0, 4, 6, 8, 10, 12, 14}, len[7] = {4, 2, 2, 2, 2, 2, 3};
    for (int i = 0; i < 7; ++i) {
      const QString part = p.mid(start[i], len[i]);
      f[i] = IntOrZero(part);
      if (i < 3) digits[i] = int(part.size());
    }
  } else {
    // With several runs, at most six are read, so the millisecond slot stays 0 and any seventh run
    // is ignored.
    for (int i = 0; i < parts.size() && i < 6; ++i) {
      f[i] = IntOrZero(parts[i]);
      if (i < 3) digits[i] = int(parts[i].size());
    }
  }

  // A first field above 31 can only be a year; one from 13 to 31 can only be a day. "25 03 2021"
  // read as YMD thus becomes DMY: day 25, month 3, year 2021.
  if (f[0] > 31)
    Order = oYMD;
  else if (f[0] > 12)
    Order = oDMY;
  // A middle field above 12 cannot be the month, so the month must come first: "03 25 2021" gives
  // March 25.
  if (f[1] > 12) Order = oMDY;
  // In year-first order, a third field above 31 cannot be the day. The text is then taken as
  // day-month-year.
  if (Order == oYMD && f[2] > 31) Order = oDMY;

  // A 99 in a date or in the hour, minute or second field gives Default. The millisecond field is
  // not tested.
  if (f[1] == 99 || f[2] == 99 || f[3] == 99 || f[4] == 99 || f[5] == 99) return Default;
  if (f[0] == 0 || f[1] == 0 || f[2] == 0) return Default;

  // yi picks the field whose digit count decides two-digit expansion: the first field for YMD, the
  // third otherwise.
  int yi = 2, y, m, d;
  switch (Order) {
  case oYMD:
    yi = 0, y = f[0], m = f[1], d = f[2];
    break;
  case oDMY:
    y = f[2], m = f[1], d = f[0];
    break;
  default:
    y = f[2], m = f[0], d = f[1];
    break;
  }
  // A year written with one or two digits is a two-digit year, not the first century.
  if (digits[yi] <= 2) y = ExpandTwoDigitYear(y);
  return Combine(EncodeDate(y, m, d), EncodeTime(f[3], f[4], f[5], f[6]));
}

// Walks Text and the upper-cased mask side by side. Each run of one mask letter collects the text
// characters under it, and finishRun turns them into a part. The date needs a year, a month and a
// day; without them it is left at 0 unless RequireDate asks for Default.
TDateTime ReadMask(const QString &Text, const QString &Mask, TDateTime Default, bool RequireDate) {
  const QString mask = UpperCase(Mask);
  int century = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  int yearDigits = 0; // digits of a year run that read as a number; "00" is a year too
  QChar last; // the last part letter before the current run
  QChar run;  // mask character of the current run
  QString digits;

  // Called when the mask letter changes and once at the end. Runs under a separator such as ":" or
  // "/" only clear the collected digits, and they do not change last.
  auto finishRun = [&] {
    if (run.isNull()) return;
    const char16_t c = run.unicode();
    const bool isPart = QStringLiteral("CYMDHNSZ").contains(run);
    if (isPart) {
      // A second S run after an S run is a fraction. In "HH:NN:SS.SS", the "." run is no part
      // letter, so last is still S when the second SS run ends.
      const bool millis = c == u'Z' || (c == u'S' && last == u'S');
      if (millis) {
        // A fraction of a second: "5" is 500 ms; digits past the third are below a millisecond.
        QString t = digits.left(3);
        while (t.size() < 3)
          t += u'0';
        msec = IntOrZero(t);
      } else {
        const int v = IntOrZero(digits);
        switch (c) {
        case u'C':
          century = v;
          break;
        case u'Y':
          year = v;
          // yearDigits counts only runs made entirely of digits. "00" gives 2, which lets year
          // zero pass as a two-digit year; a run with blanks gives 0.
          yearDigits = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                                        [](QChar ch) { return ch >= u'0' && ch <= u'9'; })
                           ? int(digits.size())
                           : 0;
          break;
        case u'M':
          (last == u'H' ? minute : month) = v;
          break;
        case u'D':
          day = v;
          break;
        case u'H':
          hour = v;
          break;
        case u'N':
          minute = v;
          break;
        case u'S':
          second = v;
          break;
        }
      }
      last = run;
    }
    digits.clear();
  };

  // Text beyond the mask is ignored here, and a short text leaves the later parts at 0.
  for (qsizetype i = 0; i < Text.size() && i < mask.size(); ++i) {
    if (mask[i] != run) {
      finishRun();
      run = mask[i];
    }
    digits += Text[i];
  }
  // A fraction of a second at the end of the mask takes every digit the text carries there.
  if ((run == u'Z' || (run == u'S' && last == u'S')) && mask.size() < Text.size() && !digits.isEmpty())
    for (qsizetype i = mask.size(); i < Text.size() && Text[i] >= u'0' && Text[i] <= u'9'; ++i)
      digits += Text[i];
  finishRun();

  if (month == 99 || day == 99 || hour == 99 || minute == 99 || second == 99) return Default;

  TDateTime date = 0;
  // "CCYY" over "2021" sets century 20 and year 21, giving 2021. A plain "YYYY" run sets only
  // year.
  const int fullYear = century * 100 + year;
  const bool twoDigitZero = century == 0 && year == 0 && yearDigits > 0 && yearDigits <= 2; // "00" is 2000
  if ((fullYear > 0 || twoDigitZero) && month > 0 && day > 0) {
    // Without a century, a year below 100 goes through the two-digit window. "YY" over "21"
    // becomes 1921 or 2021, depending on the current year.
    const int y = (century == 0 && year < 100) ? ExpandTwoDigitYear(year) : fullYear;
    // Day and month written the other way round than the mask says.
    if (month > 12 && day <= 12) std::swap(month, day);
    // An impossible date, such as February 30, gives Default rather than an exception.
    if (!TryEncodeDate(y, month, day, date)) return Default;
  } else if (RequireDate) {
    return Default;
  }
  return Combine(date, EncodeTime(hour, minute, second, msec));
}

} // namespace

// Never rejects its input. A year outside 1 to 9999 becomes the current year, the month is clamped
// to 1 to 12, and the day is clamped to the length of that month: (2021, 2, 31) gives February 28.
TDateTime EncodeDateSafe(int Year, int Month, int Day) {
  if (Year < 1 || Year > 9999) Year = CurrentYear();
  Month = std::clamp(Month, 1, 12);
  Day = std::clamp(Day, 1, DaysInMonth(Year, Month));
  return EncodeDate(Year, Month, Day);
}

namespace {
enum TDatePart { dpYear, dpMonth, dpDay };
// Changes one date part and keeps the time of day. Going through EncodeDateSafe means January 31
// with the month set to 2 becomes February 28 instead of failing.
TDateTime RecodeDatePart(TDatePart Part, int New, TDateTime Value) {
  int y, m, d;
  // trunc moves toward zero, so for negative values it takes the date part the same way Combine
  // builds it.
  DecodeDate(std::trunc(Value), y, m, d);
  (Part == dpYear ? y : Part == dpMonth ? m : d) = New;
  return Combine(EncodeDateSafe(y, m, d), TimeOf(Value));
}

enum TTimePart { tpHour, tpMinute, tpSecond, tpMilliSecond };
// Only the date goes through EncodeDateSafe. The new time part reaches EncodeTime unclamped.
TDateTime RecodeTimePart(TTimePart Part, int New, TDateTime Value) {
  int y, m, d, h, n, s, z;
  DecodeDate(std::trunc(Value), y, m, d);
  DecodeTime(TimeOf(Value), h, n, s, z);
  (Part == tpHour ? h : Part == tpMinute ? n : Part == tpSecond ? s : z) = New;
  return Combine(EncodeDateSafe(y, m, d), EncodeTime(h, n, s, z));
}
} // namespace

TDateTime RecodeYearSafe(int Year, TDateTime Value) { return RecodeDatePart(dpYear, Year, Value); }
TDateTime RecodeMonthSafe(int Month, TDateTime Value) { return RecodeDatePart(dpMonth, Month, Value); }
TDateTime RecodeDaySafe(int Day, TDateTime Value) { return RecodeDatePart(dpDay, Day, Value); }
TDateTime RecodeHourSafe(int Hour, TDateTime Value) { return RecodeTimePart(tpHour, Hour, Value); }
TDateTime RecodeMinuteSafe(int Minute, TDateTime Value) { return RecodeTimePart(tpMinute, Minute, Value); }
TDateTime RecodeSecondSafe(int Second, TDateTime Value) { return RecodeTimePart(tpSecond, Second, Value); }
TDateTime RecodeMilliSecondSafe(int MilliSecond, TDateTime Value) {
  return RecodeTimePart(tpMilliSecond, MilliSecond, Value);
}

// Years from 1900 up are returned unchanged. A negative year or one from 100 to 1899 gives 0. 0 to
// 99 are placed in the hundred years starting 50 before now: with a current year of 2024 the pivot
// is 1974, so 80 gives 1980 and 21 gives 2021.
int ExpandTwoDigitYear(int Year) {
  if (Year >= 1900) return Year;
  if (Year < 0 || Year >= 100) return 0;
  const int pivot = CurrentYear() - 50;
  int y = pivot / 100 * 100 + Year;
  if (y < pivot) y += 100;
  return y;
}

// Builds a value that holds one part only. Date parts fill the rest with year 1, January and day
// 1, so month 3 gives 0001-03-01, and time parts give a fraction of a day. An unknown kind gives
// 0.
TDateTime EncodeDatePart(int Kind, int Value) {
  switch (Kind) {
  case kCentury:
    return EncodeDate(Value * 100, 1, 1);
  case kYear:
    return EncodeDate(ExpandTwoDigitYear(Value), 1, 1);
  case kMonth:
    return EncodeDate(1, Value, 1);
  case kDay:
    return EncodeDate(1, 1, Value);
  case kHour:
    return EncodeTime(Value, 0, 0, 0);
  case kMinute:
    return EncodeTime(0, Value, 0, 0);
  case kSecond:
    return EncodeTime(0, 0, Value, 0);
  case kMilliSecond:
    return EncodeTime(0, 0, 0, Value);
  default:
    return 0;
  }
}

// The masks "DMY", "MDY" and "YMD" only choose the field order for the free-form reader. Any other
// non-empty mask is either a single part or a positional mask read by ReadMask.
TDateTime StrToDateTimeMask(const QString &Text, const QString &Mask, QChar, TDateTime Default, QChar,
                            bool RequireDate) {
  TOrder order = oYMD;
  QString mask = Mask;
  if (SameText(mask, QStringLiteral("DMY")))
    order = oDMY, mask.clear();
  else if (SameText(mask, QStringLiteral("MDY")))
    order = oMDY, mask.clear();
  else if (SameText(mask, QStringLiteral("YMD")))
    mask.clear();

  // Upper-casing the text lets month names be found whatever case they are written in. ReadMask
  // upper-cases the mask in the same way.
  QString text = UpperCase(Text);
  bool letters = false;
  for (QChar c : text)
    letters = letters || (c >= u'A' && c <= u'Z');
  if (letters) {
    const TFormatSettings &fs = FormatSettings();
    // Long names are replaced before short ones, so "MARCH" becomes "03" and is not left as "03CH"
    // after "MAR" is replaced.
    for (const QString *names : {fs.LongMonthNames, fs.ShortMonthNames})
      for (int i = 0; i < 12; ++i) {
        const QString name = UpperCase(names[i]);
        // Month i becomes a two-digit number: March gives "03", which the readers then take as the
        // month field.
        if (!name.isEmpty()) text.replace(name, QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0')));
      }
  }

  // Blank text, including text that held only blanks before trimming, gives Default without any
  // parsing.
  if (Trim(text).isEmpty()) return Default;
  if (mask.isEmpty() && !RequireDate) {
    // A bare time of day ("12:00:00", "7:05", "12:00:00.250"): the free form would see a date
    // field of 0 and give Default, which loses every time column without a mask.
    static const QRegularExpression bare(QStringLiteral("^\\s*(\\d{1,2})[:.](\\d{1,2})(?:[:.](\\d{1,2})(?:[.,](\\d{1,3})\\d*)?)?\\s*$"));
    const QRegularExpressionMatch m = bare.match(text);
    if (m.hasMatch()) {
      const QString ms = m.captured(4);
      TDateTime t;
      // A fraction "25" is padded to "2500" and cut to "250", giving 250 ms. An impossible time
      // such as "25:00" does not give Default but throws.
      if (TryEncodeTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        ms.isEmpty() ? 0 : (ms + QStringLiteral("00")).left(3).toInt(), t))
        return t;
      throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(Text));
    }
  }
  if (mask.isEmpty()) return ReadFreeForm(text, order, Default);

  int kind = 0;
  if (IsSinglePartMask(mask, kind)) {
    int value = -1;
    // For a two-letter millisecond mask the text gains a trailing zero, so "12" is read as 120 ms.
    if (!ReadInt(kind == kMilliSecond && mask.size() == 2 ? text + u'0' : text, value)) value = -1;
    // Unreadable or negative text gives Default. Zero is refused only for century, month and day,
    // so hour 0 or year 00 is still accepted.
    if (value < 0 || (value == 0 && (kind == kCentury || kind == kMonth || kind == kDay))) return Default;
    return EncodeDatePart(kind, value);
  }
  return ReadMask(text, mask, Default, RequireDate);
}

// The DateTime variants require a date, so text without one gives Default.
TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                               QChar TimeSeparator) {
  return StrToDateTimeMask(Text, Mask, DateSeparator, Default, TimeSeparator, true);
}

TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default) {
  return StrToDateTimeMask(Text, Mask, QChar(0), Default, QChar(0), true);
}

// The Time variants pass RequireDate false, which allows time-only text and the bare-time
// shortcut.
TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                           QChar TimeSeparator) {
  return StrToDateTimeMask(Text, Mask, DateSeparator, Default, TimeSeparator, false);
}

TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default) {
  return StrToDateTimeMask(Text, Mask, QChar(0), Default, QChar(0), false);
}
