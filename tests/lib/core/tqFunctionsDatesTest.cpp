// Date helpers and the date mask reader.
#include "DateUtils.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqFunctions.h"
#include <cmath>

namespace {

// Adds the time of day to the date serial as a fraction of a day, so 12:00 adds 0.5.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  return EncodeDate(y, m, d) + EncodeTime(h, n, s, z);
}
// A time alone, on day 0.
TDateTime T(int h, int n, int s, int z = 0) { return EncodeTime(h, n, s, z); }

// English names, "." and "/" and a clock on 15 March 2023 for every test here.
class DateFunctions : public ::testing::Test {
protected:
  // FSaved is filled when the fixture is built, before SetUp, so TearDown puts back the settings
  // that were in use before the test.
  void SetUp() override { FormatSettings() = FormatSettingsGB(); }
  void TearDown() override { FormatSettings() = FSaved; }
  TFormatSettings FSaved = FormatSettings();
  // Held for the whole test, so the current year used by two-digit years and repairs stays 2023.
  TClockScope FClock;
};

constexpr TDateTime Def = -7.0; // a default no reading can produce

} // namespace

// From 1899-12-30 to 2021-05-06 is 44322 days; 12:34:56 is 45296 s, and 45296/86400 is 0.52425926.
TEST_F(DateFunctions, SerialMatchesOutsideReference) {
  // Python: (datetime(2021,5,6,12,34,56) - datetime(1899,12,30)) / timedelta(days=1)
  EXPECT_NEAR(StrToDateTimeMaskDef("2021/05/06 12:34:56", "YYYY/MM/DD HH:NN:SS", Def), 44322.52425925926, 1e-9);
}

TEST_F(DateFunctions, EncodeAndRecodeRepairImpossibleParts) {
  const TDateTime apr15 = DT(2021, 4, 15, 12, 30);
  // Date parts are clamped: day 30 in February becomes the last day (28, or 29 in 2024), a month
  // below 1 or above 12 becomes 1 or 12, day 0 becomes 1, and a year of 0 or 10000 takes the
  // clock's 2023. Recoding one part keeps the others.
  const struct {
    const char *Name;
    TDateTime Got, Want;
  } cases[] = {
      {"Feb 30", EncodeDateSafe(2021, 2, 30), DT(2021, 2, 28)},
      {"Feb 29 leap", EncodeDateSafe(2024, 2, 30), DT(2024, 2, 29)},
      {"all out", EncodeDateSafe(0, 13, 0), DT(2023, 12, 1)},
      {"year 10000", EncodeDateSafe(10000, -5, 40), DT(2023, 1, 31)},
      {"day 31 in April", RecodeDaySafe(31, apr15), DT(2021, 4, 30, 12, 30)},
      {"month to Feb", RecodeMonthSafe(2, DT(2021, 3, 31, 6)), DT(2021, 2, 28, 6)},
      {"leap year gone", RecodeYearSafe(2023, DT(2024, 2, 29, 1)), DT(2023, 2, 28, 1)},
      {"hour", RecodeHourSafe(7, apr15), DT(2021, 4, 15, 7, 30)},
      {"minute", RecodeMinuteSafe(59, apr15), DT(2021, 4, 15, 12, 59)},
      {"second", RecodeSecondSafe(5, apr15), DT(2021, 4, 15, 12, 30, 5)},
      {"millisecond", RecodeMilliSecondSafe(250, apr15), DT(2021, 4, 15, 12, 30, 0, 250)},
      // Before 1899-12-30 the time of day still counts away from the day.
      {"before the epoch", RecodeHourSafe(6, EncodeDate(1850, 6, 1)), EncodeDate(1850, 6, 1) - 0.25},
  };
  for (const auto &c : cases)
    EXPECT_NEAR(c.Got, c.Want, 1e-9) << c.Name;

  // Time parts out of range are not repaired: they throw EConvertError.
  EXPECT_THROW(RecodeHourSafe(24, apr15), EConvertError);
  EXPECT_THROW(RecodeMinuteSafe(60, apr15), EConvertError);
  EXPECT_THROW(RecodeSecondSafe(-1, apr15), EConvertError);
  EXPECT_THROW(RecodeMilliSecondSafe(1000, apr15), EConvertError);
}

// A value from 0 to 99 lands within 50 years of 2023: 72 becomes 2072 and 73 becomes 1973. In the
// table, 100, 1850 and -1 give 0, while 1900, 2021 and 9999 are returned unchanged.
TEST_F(DateFunctions, TwoDigitYearsFallInFiftyYearWindow) {
  // The clock says 2023, so two-digit years run from 1973 to 2072.
  const int cases[][2] = {{0, 2000}, {21, 2021}, {69, 2069}, {72, 2072},   {73, 1973},   {99, 1999},
                          {100, 0},  {1850, 0},  {-1, 0},    {1900, 1900}, {2021, 2021}, {9999, 9999}};
  for (const auto &c : cases)
    EXPECT_EQ(ExpandTwoDigitYear(c[0]), c[1]) << c[0];
}

namespace {
// The expected result of a reading: a value, the fallback Def, or an EConvertError.
enum TOutcome { oValue, oDefault, oThrows };
struct TReadCase {
  const char *Text;
  const char *Mask;
  // Picks StrToDateTimeMaskDef when true and StrToTimeMaskDef when false.
  bool RequireDate;
  TOutcome Outcome;
  TDateTime Want;
};
} // namespace

// MM after HH is read as minutes. A fraction is read as a part of a second: ".5" gives 500 ms and
// ".12" with SS.SS gives 120 ms. As a whole mask, "5" gives 50 ms with ZZ and 5 ms with ZZZ.
TEST_F(DateFunctions, MaskReader) {
  // A day or month that cannot fit is swapped with the other ("05/13" becomes 13 May), and only
  // "13/13" falls back. An impossible date or an unreadable part gives Def, while hour 24 or 25
  // throws. A one-part mask fills the missing date parts with 1 (year 1, January, day 1). Month
  // 13, hour 24, year 150 and century 100 throw.
  const TReadCase cases[] = {
      {"2021/05/06 12:34:56", "YYYY/MM/DD HH:NN:SS", true, oValue, DT(2021, 5, 6, 12, 34, 56)},
      {"2021/05/06 12:34:56", "YYYY/MM/DD HH:MM:SS", true, oValue, DT(2021, 5, 6, 12, 34, 56)},
      {"06/05/21", "dd/mm/yy", true, oValue, DT(2021, 5, 6)},
      {"06/05/80", "DD/MM/YY", true, oValue, DT(1980, 5, 6)},
      {"20.21.05.06", "CC.YY.MM.DD", true, oValue, DT(2021, 5, 6)},
      {"12:34:56.5", "HH:MM:SS.ZZ", false, oValue, T(12, 34, 56, 500)},
      {"12:34:56.5", "HH:MM:SS.ZZ", true, oDefault, 0},
      {"12:34:56.12", "HH:NN:SS.SS", false, oValue, T(12, 34, 56, 120)},
      {"12:34", "HH:NN:SS", false, oValue, T(12, 34, 0)},
      {"2021-05-06T12:34:56.123456", "YYYY-MM-DDTHH:NN:SS.ZZZZZZ", true, oValue, DT(2021, 5, 6, 12, 34, 56, 123)},
      {"20210506_123456", "YYYYMMDD_HHNNSS", true, oValue, DT(2021, 5, 6, 12, 34, 56)},
      {"060521", "DDMMYY", true, oValue, DT(2021, 5, 6)},
      {"010100", "DDMMYY", true, oValue, DT(2000, 1, 1)}, // "00" is the year 2000
      {"01/01/00", "DD/MM/YY", true, oValue, DT(2000, 1, 1)},
      {"01/01/0000", "DD/MM/YYYY", true, oDefault, 0},
      {"123519.379", "HHNNSS.Z", false, oValue, T(12, 35, 19, 379)}, // every digit of a last fraction
      {"12:34:56.789x", "HH:NN:SS.Z", false, oValue, T(12, 34, 56, 789)},
      {"31/02/2021", "DD/MM/YYYY", true, oDefault, 0},
      {"31/02/2021", "DD/MM/YYYY", false, oDefault, 0},
      {"99/05/2021", "DD/MM/YYYY", true, oDefault, 0},
      {"06/05/2021 12:99", "DD/MM/YYYY HH:NN", true, oDefault, 0},
      // Day and month the other way round than the mask says.
      {"05/13/2021", "DD/MM/YYYY", true, oValue, DT(2021, 5, 13)},
      {"13/13/2021", "DD/MM/YYYY", true, oDefault, 0},
      {"06 MAY 2021", "DD MM YYYY", true, oValue, DT(2021, 5, 6)},
      {"06/MAY/21", "DD/MM/YY", true, oValue, DT(2021, 5, 6)},
      {"ab/cd/efgh", "DD/MM/YYYY", true, oDefault, 0},
      {"25:00:00", "HH:NN:SS", false, oThrows, 0},
      {"06/05/2021 24:00", "DD/MM/YYYY HH:NN", true, oThrows, 0},
      // Single-part masks.
      {"2021", "YYYY", true, oValue, DT(2021, 1, 1)},
      {"21", "yy", true, oValue, DT(2021, 1, 1)},
      {"20", "CC", true, oValue, DT(2000, 1, 1)},
      {"7", "MM", true, oValue, DT(1, 7, 1)},
      {"31", "DD", true, oValue, DT(1, 1, 31)},
      {"07", "HH", true, oValue, T(7, 0, 0)},
      {"45", "NN", true, oValue, T(0, 45, 0)},
      {"30", "SS", true, oValue, T(0, 0, 30)},
      {"5", "ZZ", true, oValue, T(0, 0, 0, 50)},
      {"5", "ZZZ", true, oValue, T(0, 0, 0, 5)},
      {"0", "MM", true, oDefault, 0},
      {"0", "CC", true, oDefault, 0},
      {"-3", "DD", true, oDefault, 0},
      {"x", "HH", true, oDefault, 0},
      {"13", "MM", true, oThrows, 0},
      {"24", "HH", true, oThrows, 0},
      {"150", "YYYY", true, oThrows, 0},
      {"100", "CC", true, oThrows, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Mask);
    // Built as a lambda so the oThrows case can run the reading inside EXPECT_THROW.
    auto read = [&] {
      return c.RequireDate ? StrToDateTimeMaskDef(c.Text, c.Mask, Def) : StrToTimeMaskDef(c.Text, c.Mask, Def);
    };
    switch (c.Outcome) {
    case oValue:
      EXPECT_NEAR(read(), c.Want, 1e-9);
      break;
    case oDefault:
      EXPECT_EQ(read(), Def);
      break;
    case oThrows:
      EXPECT_THROW(read(), EConvertError);
      break;
    }
  }
}

// With an empty mask the reader guesses the layout. Digit runs of 8, 14 and 17 digits split into
// date, time and milliseconds. A part above 12 decides whether day or month comes first. An open
// case like "01/02/2021" reads day first under these settings, and MDY, DMY or YMD fix the order.
TEST_F(DateFunctions, FreeFormAndOrderWords) {
  // Here an impossible date or time throws instead of giving the default. A missing or extra field
  // gives Def. "06/05/21" has no four-digit year and reads as 2006-05-21.
  const TReadCase cases[] = {
      {"2021-05-06 12:34:56", "", true, oValue, DT(2021, 5, 6, 12, 34, 56)},
      {"20210506123456", "", true, oValue, DT(2021, 5, 6, 12, 34, 56)},
      {"20210506123456789", "", true, oValue, DT(2021, 5, 6, 12, 34, 56, 789)},
      {"20210506", "", true, oValue, DT(2021, 5, 6)},
      {"13/05/2021", "", true, oValue, DT(2021, 5, 13)},
      {"05/13/2021", "", true, oValue, DT(2021, 5, 13)},
      {"01/02/2021", "", true, oValue, DT(2021, 2, 1)},
      {"01/02/2021", "MDY", true, oValue, DT(2021, 1, 2)},
      {"01/02/2021", "dmy", true, oValue, DT(2021, 2, 1)},
      {"2021/02/01", "YMD", true, oValue, DT(2021, 2, 1)},
      {"6 JANUARY 2021", "", true, oValue, DT(2021, 1, 6)},
      {"6 jan 2021", "", true, oValue, DT(2021, 1, 6)},
      {"June 6, 2021 07:08", "", true, oValue, DT(2021, 6, 6, 7, 8)},
      {"6 May 2021 - 12 : 30", "", true, oValue, DT(2021, 5, 6, 12, 30)},
      // A two-digit year is expanded, not the first century.
      {"13/05/21", "", true, oValue, DT(2021, 5, 13)},
      {"06/05/0021", "DMY", true, oValue, DT(21, 5, 6)},
      {"06/05/21", "", true, oValue, DT(2006, 5, 21)},
      {"2021 05 99", "", true, oDefault, 0},
      {"2021 05 06 99", "", true, oDefault, 0},
      {"2021 05", "", true, oDefault, 0},
      {"", "", true, oDefault, 0},
      {"   ", "", true, oDefault, 0},
      {"no date here", "", true, oDefault, 0},
      {"31/02/2021", "", true, oThrows, 0},
      {"2021-05-06 25:00", "", true, oThrows, 0},
      // A file-name stamp is two numbers: no third date field.
      {"20210506_123456", "", true, oDefault, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("'") + c.Text + "' / " + c.Mask);
    switch (c.Outcome) {
    case oValue:
      EXPECT_NEAR(StrToDateTimeMaskDef(c.Text, c.Mask, Def), c.Want, 1e-9);
      break;
    case oDefault:
      EXPECT_EQ(StrToDateTimeMaskDef(c.Text, c.Mask, Def), Def);
      break;
    case oThrows:
      EXPECT_THROW(StrToDateTimeMaskDef(c.Text, c.Mask, Def), EConvertError);
      break;
    }
  }
}

// Every text is tried with every mask in both modes. A reading must end in a finite value or in
// EConvertError; any other exception or a crash fails the test.
TEST_F(DateFunctions, MalformedTextNeverCrashes) {
  const QString texts[] = {
      QString(100000, u'9'),
      QString(50000, u'1') + u' ' + QString(50000, u'2'),
      QStringLiteral("1 ").repeated(10000),
      QString::fromUtf8("２０２１年5月6日"),
      QString::fromUtf8("6 MÄRZ 2021 \u00e9\u00e8"),
      QStringLiteral("\x01\x02\x7f"),
      QStringLiteral("[[[["),
      QStringLiteral("99999999999/99999999999/99999999999"),
  };
  // The last mask repeats one part far more often than a time can hold.
  const char *masks[] = {"", "DMY", "YYYY", "ZZ", "DD/MM/YYYY HH:NN:SS.ZZZ", "SSSSSSSSSSSSSSSSSSSSSS"};
  for (const QString &t : texts)
    for (const char *m : masks)
      for (bool require : {true, false}) {
        try {
          const TDateTime v = StrToDateTimeMask(t, m, QChar(0), Def, QChar(0), require);
          // Catches a NaN or infinity that overlong digit runs could produce.
          EXPECT_TRUE(std::isfinite(v));
        } catch (const EConvertError &) {
          // an impossible time or free-form date is reported this way
        }
      }
  // Non-ASCII digits are not digits.
  EXPECT_EQ(StrToDateTimeMaskDef(QString::fromUtf8("２０２１/05/06"), "", Def), Def);
}

// An empty mask in time mode reads a bare clock time, with fractions of a second as milliseconds.
TEST(DateMaskReader, BareTimesReadAsTimesOfDay) {
  EXPECT_NEAR(StrToTimeMaskDef("12:00:00", "", -1), EncodeTime(12, 0, 0, 0), 1e-12);
  EXPECT_NEAR(StrToTimeMaskDef("7:05", "", -1), EncodeTime(7, 5, 0, 0), 1e-12);
  EXPECT_NEAR(StrToTimeMaskDef("23:59:59.25", "", -1), EncodeTime(23, 59, 59, 250), 1e-12);
  EXPECT_THROW(StrToTimeMaskDef("25:00:00", "", -1), EConvertError);
  // A date still needs its date parts.
  EXPECT_EQ(StrToDateTimeMaskDef("12:00:00", "", -1), -1);
}
