/*
 * Checks the date functions on TDateTime, a double that counts days from 1899-12-30 with the time
 * of day as its fraction: encoding and decoding, millisecond rounding, calendar queries,
 * arithmetic across day 0, Unix and QDateTime conversion, the clock, and formatting and parsing
 * under TFormatSettings. Before day 0 the integer part still names the day and the fraction's size
 * the time, so -1.25 is 1899-12-29 06:00. TClockScope fixes the clock at 2023-03-15 12:00 for
 * tests that read the current date or year, and Switched gives GB settings with other separators.
 */
#include "Clock.h"
#include "DateUtils.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {

struct TDateCase {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  double Value;
};

// Beyond the round trips, the Try forms reject 29 February in 1900 and 2023, year 0, month 13,
// hour 24 and minute 60; the raising forms throw EConvertError, and decoding throws for NaN or a
// value far outside the calendar.
TEST(DateUtils, EncodeDecodeAcrossEpochAndLeapYears) {
  const TDateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0},
      {1899, 12, 31, 0, 0, 0, 0, 1},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},
      {1800, 1, 1, 18, 0, 0, 0, -36522.75},
      {1900, 3, 1, 0, 0, 0, 0, 61}, // 1900 had no 29 February
      {2000, 2, 29, 0, 0, 0, 0, 36585},
      {2024, 2, 29, 12, 0, 0, 0, 45351.5},
      {2021, 5, 6, 12, 34, 56, 0, 44322.52425925926},
      {2024, 5, 17, 13, 45, 1, 0, 45429.57292824074},
  };
  for (const auto &c : cases) {
    const TDateTime v = EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Min, c.Sec, c.MSec);
    EXPECT_NEAR(v, c.Value, 1e-10) << c.Year << "-" << c.Month << "-" << c.Day;
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.Value, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}),
              (std::vector<int>{c.Year, c.Month, c.Day, c.Hour, c.Min, c.Sec, c.MSec}))
        << c.Value;
  }
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  int y, m, d;
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(1e12, y, m, d), EConvertError);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(EncodeDate(2023, 4, 10)), 30);
}

// Decoding rounds to the nearest millisecond and carries into seconds, minutes, hours and the day:
// 0.4 ms short of midnight becomes the next day at 00:00:00.000, while one full millisecond short
// stays 23:59:59.999. Below day 0 the carry still moves to the later day.
TEST(DateUtils, DecodeRoundsToMillisecondAndCarries) {
  const TDateTime day = EncodeDate(2023, 3, 15);
  int y, m, d, h, n, s, ms;
  DecodeDateTime(day + 86399999.6 / 86400000, y, m, d, h, n, s, ms); // 23:59:59.9996
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2023, 3, 16, 0, 0, 0, 0}));
  DecodeDateTime(day + 86399999.0 / 86400000, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2023, 3, 15, 23, 59, 59, 999}));
  DecodeDateTime(-1 - 86399999.6 / 86400000, y, m, d, h, n, s, ms); // 1899-12-29 23:59:59.9996
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 30, 0, 0, 0, 0}));
  DecodeTime(EncodeTime(12, 0, 0, 1), h, n, s, ms);
  EXPECT_EQ(ms, 1);
}

TEST(DateUtils, CalendarQueriesAndArithmetic) {
  // DayOfWeek counts from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(DayOfWeek(0), 7); // Saturday
  EXPECT_EQ(DayOfWeek(-1.25), 6);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5); // Thursday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);  // Sunday
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(EncodeDate(2023, 12, 31)), 365);

  // IncMonth keeps the day of the month but clips it to the target month's length, so 31 January
  // 2024 plus one month is 29 February; the time of day is kept.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -1), EncodeDate(2024, 2, 29));
  EXPECT_NEAR(IncMonth(EncodeDateTime(2023, 12, 15, 10, 0, 0, 0), 1), EncodeDateTime(2024, 1, 15, 10, 0, 0, 0), 1e-10);
  EXPECT_NEAR(IncMonth(-1.25, 1), EncodeDateTime(1900, 1, 29, 6, 0, 0, 0), 1e-10);
  EXPECT_NEAR(IncMonth(EncodeDate(2024, 2, 29), -24), EncodeDate(2022, 2, 28), 1e-10);
  // Across 1899-12-30 the day and the time of day move on a straight line.
  EXPECT_NEAR(IncDay(-1.25, 2), 1.25, 1e-10);
  EXPECT_NEAR(IncDay(0.25, -1), -1.25, 1e-10);
  // 1899-12-29 06:00 plus 18 hours is midnight of day 0.
  EXPECT_NEAR(IncSecond(-1.25, 18 * 3600), 0, 1e-10);
  EXPECT_NEAR(IncMilliSecond(0.5, 1), 0.5 + 1.0 / 86400000, 1e-12);
  EXPECT_NEAR(IncDay(45000.5, 1), 45001.5, 1e-10);
  // MilliSecondsBetween measures real time and is never negative: from -1.25, 1899-12-29 06:00, to
  // 0.25, 1899-12-30 06:00, is one day although the values differ by 1.5, and the order of the
  // arguments does not matter.
  EXPECT_EQ(MilliSecondsBetween(-1.25, 0.25), 86400000);
  EXPECT_EQ(MilliSecondsBetween(EncodeTime(0, 0, 1, 0), EncodeTime(0, 0, 0, 1)), 999);
  EXPECT_EQ(MilliSecondsBetween(45000, 45000.5), 43200000);

  // Unix time 0 is day 25569. The last case starts from the Unix time of day 0, goes back a day
  // and on six hours, and lands on -1.25.
  EXPECT_EQ(DateTimeToUnix(25569), 0);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2021, 5, 6, 12, 34, 56, 0)), 1620304496);
  EXPECT_NEAR(UnixToDateTime(1620304496), EncodeDateTime(2021, 5, 6, 12, 34, 56, 0), 1e-10);
  EXPECT_NEAR(UnixToDateTime(-2209161600 - 86400 + 6 * 3600), -1.25, 1e-10);

  const TDateTime v = EncodeDateTime(2024, 2, 29, 23, 5, 7, 250);
  const QDateTime q = DateTimeToQDateTime(v);
  EXPECT_EQ(q.date(), QDate(2024, 2, 29));
  EXPECT_EQ(q.time(), QTime(23, 5, 7, 250));
  EXPECT_NEAR(QDateTimeToDateTime(q), v, 1e-10);
  // An invalid QDateTime has no day to convert and raises EConvertError.
  EXPECT_THROW(QDateTimeToDateTime(QDateTime()), EConvertError);

  TClockScope clock; // 2023-03-15 12:00
  EXPECT_EQ(Date(), 45000);
  EXPECT_EQ(Time(), 0.5);
}

TEST(DateUtils, SystemClockReadsUniversalTime) {
  // between two of Qt's readings of the same clock (to well under a millisecond)
  const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
  const TDateTime now = Clock().NowUTC();
  const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
  // The slack of 1e-9 day, about 86 microseconds, absorbs rounding in the conversions.
  EXPECT_GE(now, before - 1e-9);
  EXPECT_LE(now, after + 1e-9);
}

// GB settings with '-' as date and '.' as time separator; formats keep '/' and ':' and
// FormatDateTime writes these separators in their place.
TFormatSettings Switched() {
  TFormatSettings s = FormatSettingsGB();
  s.DateSeparator = u'-';
  s.TimeSeparator = u'.';
  return s;
}

struct TFormatCase {
  const char *Fmt;
  const char *Expected;
};

// m after h or hh means minutes, elsewhere the month; mmm and mmmm are month names. z writes
// milliseconds unpadded, zzz to three digits. am/pm and a/p keep the case written, ampm takes the
// settings' strings. c is short date and long time, t and tt the short and long time; quoted text
// and unknown characters pass through.
TEST(DateUtils, FormatDateTimePatterns) {
  const TDateTime v = EncodeDateTime(2024, 5, 17, 13, 45, 1, 7); // a Friday afternoon
  const TFormatSettings gb = FormatSettingsGB();
  const TFormatCase cases[] = {
      {"yyyymmdd_hhnnss", "20240517_134501"},
      {"YYYY-MM-DD HH:NN:SS", "2024-05-17 13:45:01"},
      {"d/m/yy", "17/5/24"},
      {"ddd dddd mmm mmmm", "Fri Friday May May"},
      {"hh:mm", "13:45"}, // minutes after an hour
      {"h:m", "13:45"},
      {"hh' h 'mm", "13 h 45"},
      {"mm/dd", "05/17"},
      {"hh mmm", "13 May"},
      {"hh:nn:ss.zzz z", "13:45:01.007 7"},
      {"h:nn am/pm", "1:45 pm"},
      {"hh:nn AM/PM", "01:45 PM"},
      {"h a/p", "1 p"},
      {"h:nn ampm", "1:45 PM"},
      {"c", "17/05/2024 13:45:01"},
      {"ddddd", "17/05/2024"},
      {"dddddd", "17 May 2024"},
      {"t|tt", "13:45|13:45:01"},
      {"'yyyy' yyyy \"mm\"", "yyyy 2024 mm"},
      {"[dd] xa", "[17] xa"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Fmt), v, gb), QString::fromUtf8(c.Expected)) << c.Fmt;

  const TFormatCase switched[] = {
      {"dd/mm/yyyy hh:nn:ss", "17-05-2024 13.45.01"},
      {"c", "17-05-2024 13.45.01"},
      {"yyyy'/'mm", "2024/05"},
  };
  for (const auto &c : switched)
    EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Fmt), v, Switched()), QString::fromUtf8(c.Expected)) << c.Fmt;

  const TFormatSettings us = FormatSettingsUS();
  EXPECT_EQ(DateTimeToStr(v, us), "5/17/2024 1:45:01 PM");
  // A time of exactly midnight is left out.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 5, 17), us), "5/17/2024");
  EXPECT_EQ(DateToStr(v, gb), "17/05/2024");
  EXPECT_EQ(TimeToStr(EncodeTime(0, 30, 0, 0), us), "12:30:00 AM");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 5, 0, 0), gb), "12:05 pm");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, gb), "1899-12-29 06:00");
  // Formatting rounds as decoding does, so 0.4 ms before midnight shows 00:00:00.
  EXPECT_EQ(FormatDateTime("hh:nn:ss", EncodeDate(2023, 3, 15) + 86399999.6 / 86400000, gb), "00:00:00");
}

struct TParseCase {
  const char *Text;
  bool Ok;
  double Value;
};

// Two-digit years fall in a window around the clock's year 2023: 73 is 1973 and 72 is 2072. Four
// digits are taken as written and a missing year is the current one. Text must use the settings'
// separators, may have blanks around it but nothing else after it, and an hour with PM must lie
// from 1 to 12.
TEST(DateUtils, StrToDateTimeBySettings) {
  TClockScope clock; // the current year is 2023
  const TFormatSettings gb = FormatSettingsGB();
  const TParseCase cases[] = {
      {"17/05/2024", true, EncodeDate(2024, 5, 17)},
      {" 17/5/24 ", true, EncodeDate(2024, 5, 17)},
      {"17/05/73", true, EncodeDate(1973, 5, 17)}, // 50 years back ...
      {"17/05/72", true, EncodeDate(2072, 5, 17)}, // ... 49 ahead
      {"17/05/0024", true, EncodeDate(24, 5, 17)},
      {"17/05", true, EncodeDate(2023, 5, 17)},
      {"17/05/2024 13:45", true, EncodeDateTime(2024, 5, 17, 13, 45, 0, 0)},
      {"17/05/2024 13:45:01.5", true, EncodeDateTime(2024, 5, 17, 13, 45, 1, 500)},
      {"29/12/1899 06:00", true, -1.25},
      {"13:45", true, EncodeTime(13, 45, 0, 0)},
      {"1:45 PM", true, EncodeTime(13, 45, 0, 0)},
      {"12:00 am", true, 0},
      {"31/02/2024", false, 0},
      {"17-05-2024", false, 0},
      {"17/05/2024 x", false, 0},
      {"17/05/2024 25:00", false, 0},
      {"13", false, 0},
      {"13:45 PM", false, 0},
      {"", false, 0},
  };
  for (const auto &c : cases) {
    // -99 only marks v as unwritten; it is compared only for the cases that succeed.
    TDateTime v = -99;
    EXPECT_EQ(TryStrToDateTime(c.Text, v, gb), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_NEAR(v, c.Value, 1e-9) << c.Text;
    }
  }

  TDateTime v;
  EXPECT_TRUE(TryStrToDateTime("5/17/2024 1:45:01 PM", v, FormatSettingsUS()));
  EXPECT_NEAR(v, EncodeDateTime(2024, 5, 17, 13, 45, 1, 0), 1e-9);
  // The order of day, month and year comes from ShortDateFormat and the separators from the
  // settings, so this reads year first with '-' and '.'.
  TFormatSettings ymd = Switched();
  ymd.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_TRUE(TryStrToDateTime("2024-05-17 13.45.01", v, ymd));
  EXPECT_NEAR(v, EncodeDateTime(2024, 5, 17, 13, 45, 1, 0), 1e-9);
  // TryStrToDate takes a date alone; a time part makes it fail.
  EXPECT_FALSE(TryStrToDate("17/05/2024 13:45", v, gb));
  EXPECT_NEAR(StrToTime("08:30:15", gb), EncodeTime(8, 30, 15, 0), 1e-12);
  EXPECT_EQ(StrToDate("01/02/2003", gb), EncodeDate(2003, 2, 1));
  try {
    StrToDate("x", gb);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid date");
  }
  EXPECT_THROW(StrToDateTime("32/01/2024", gb), EConvertError);
}

} // namespace
