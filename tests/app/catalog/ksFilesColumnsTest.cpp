// Columns: type inference, display texts, statistics; record formats and their XML form.
#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

namespace {
// Short alias for the value that marks a missing cell, both as input and in the expected
// statistics.
constexpr double None = MissingDouble;

// Settings the display patterns depend on, put back afterwards.
class TColumnsFixture : public ::testing::Test {
protected:
  // Fixes the separators and date/time masks, so the expected texts do not depend on the machine's
  // locale.
  void SetUp() override {
    FSaved = FormatSettings();
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().DateSeparator = u'/';
    FormatSettings().TimeSeparator = u':';
    FSavedMasks = {DateMask, TimeMask, TimeMaskMilliseconds};
    DateMask = "yyyy/mm/dd";
    TimeMask = "hh:nn:ss";
    TimeMaskMilliseconds = "hh:nn:ss.zzz";
  }
  // Restores the global settings, so tests that run later see the originals.
  void TearDown() override {
    FormatSettings() = FSaved;
    DateMask = FSavedMasks[0];
    TimeMask = FSavedMasks[1];
    TimeMaskMilliseconds = FSavedMasks[2];
  }
  TFormatSettings FSaved;
  std::array<QString, 3> FSavedMasks;
};
} // namespace

// A title can change the data type. For example, "Speed" keeps an existing integer type, "Station"
// and "Record" become integer, and "Update Rate" becomes float without becoming a time.
TEST(Columns, TitleInfersType) {
  struct {
    const char *Title;
    TNMEADataType Before, After;
  } cases[] = {
      {"Date/Time", ntUnknown, ntDateTime},   {"timestamp", ntFloat, ntDateTime},    {"Time", ntUnknown, ntTime},
      {"Sample Time", ntUnknown, ntDateTime}, {"Start Date", ntInteger, ntDateTime}, {"Station", ntUnknown, ntInteger},
      {"Record", ntUnknown, ntInteger},       {"Temperature", ntUnknown, ntFloat},   {"Speed", ntInteger, ntInteger},
      // DATE and TIME count as words only, not inside one.
      {"Altimeter", ntUnknown, ntFloat},      {"Update Rate", ntUnknown, ntFloat},   {"Update Rate", ntFloat, ntFloat},
      {"Timer Count", ntUnknown, ntFloat},    {"GPS Time", ntUnknown, ntDateTime},   {"DateTime", ntUnknown, ntDateTime},
      {"DATETIME", ntFloat, ntDateTime},      {"UTC_Time", ntFloat, ntDateTime},     {"GPSTime", ntUnknown, ntDateTime},
      {"TIME", ntUnknown, ntTime},            {"Date", ntFloat, ntDateTime},         {"Time(UTC)", ntUnknown, ntDateTime}};
  for (const auto &c : cases) {
    TksColumn column;
    column.SetDataType(c.Before);
    column.SetTitle(c.Title);
    EXPECT_EQ(column.DataType(), c.After) << c.Title;
  }
  // "Wind Dir" also brings a three-digit, one-decimal format and degree units along with the float
  // type.
  TksColumn dir;
  dir.SetTitle("Wind Dir");
  EXPECT_EQ(dir.DataType(), ntFloat);
  EXPECT_EQ(dir.Format(), "000.0");
  EXPECT_EQ(dir.Units(), QString::fromUtf8("°"));
}

// Worked cases: a float with no format shows three decimals (12.34567 becomes "12.346"), an
// integer rounds 41.6 to "42", and a time of 0.0 and a date of 1.0 both print empty.
TEST_F(TColumnsFixture, FormattedByType) {
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 250);
  struct {
    TNMEADataType Type;
    const char *Format;
    double Value;
    const char *Text;
  } cases[] = {{ntFloat, "", 12.34567, "12.346"},
               {ntFloat, "", None, ""},
               {ntFloat, "0.0", 2.25, "2.3"},
               {ntInteger, "", 41.6, "42"},
               {ntTime, "", 0.0, ""},
               {ntDate, "", 1.0, ""},
               {ntDate, "", when, "2024/03/05"},
               {ntDateTime, "", when, "2024/03/05 14:07:09"},
               {ntTime, "", when, "14:07:09"},
               {ntDateTime, "hh:nn", when, "14:07"},
               {ntMonth, "", when, "3"},
               {ntYear, "", when, "2024"},
               {ntMinute, "", when, "7"},
               {ntMilliSecond, "", when, "250"}};
  for (const auto &c : cases) {
    TksColumn column(nullptr, "x", "", c.Type);
    column.SetFormat(c.Format);
    EXPECT_EQ(column.Formatted(c.Value), c.Text) << c.Type << " " << c.Value;
  }
  // In a file sampled faster than once a second (or without an interval) times show milliseconds.
  TksFile file;
  // A file with no time interval in its header shows milliseconds.
  TksColumn *time = file.AddColumn("Date/Time", ntDateTime);
  EXPECT_EQ(time->Formatted(when), "2024/03/05 14:07:09.250");
  // An interval of 0.5 s still shows milliseconds; after the interval becomes 2 s, they are
  // dropped.
  file.Header()->SetKey(vhTimeInterval, "0.5");
  EXPECT_EQ(time->Formatted(when), "2024/03/05 14:07:09.250");
  file.Header()->SetKey(vhTimeInterval, "2");
  EXPECT_EQ(time->Formatted(when), "2024/03/05 14:07:09");
}

// Worked numbers from 2, 0, missing, 4: the average is 6/3 = 2, and the standard deviation is
// sqrt((4+0+4)/2) = 2, using n-1. The harmonic average 2/(1/2+1/4) leaves out the zero.
TEST(Columns, StatisticsSkipMissingCells) {
  TksFile file;
  TksColumn *column = file.AddColumn("X", ntFloat);
  // The loop uses a range-for with an init statement, so row counts up alongside the values.
  for (int row = 0; double v : {2.0, 0.0, None, 4.0})
    file.SetValue(0, row++, v);
  const TksColumnStatistics &s = column->GetStatistics();
  EXPECT_EQ(s.Count, 3);
  EXPECT_EQ(s.Missing, 1);
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.Max, 4);
  EXPECT_EQ(s.Avg, 2);
  EXPECT_NEAR(s.HarmonicAvg, 2 / (0.5 + 0.25), 1e-12);
  EXPECT_NEAR(s.StdDev, 2, 1e-12);

  TksFile emptyFile;
  TksColumn *empty = emptyFile.AddColumn("Y", ntFloat);
  // Two rows that hold no values give a count of 0, and every statistic is the missing value
  // rather than zero or NaN.
  emptyFile.SetDataCount(2);
  const TksColumnStatistics &e = empty->GetStatistics();
  EXPECT_EQ(e.Count, 0);
  for (double v : {e.Min, e.Max, e.Avg, e.HarmonicAvg, e.StdDev})
    EXPECT_EQ(v, None);
}

// "[44]" is a character code in brackets for ','. The first delimiter in the list is the main one,
// and an empty list falls back to tab.
TEST(Columns, DelimiterText) {
  TksColumns list;
  list.SetDelimiters("[44];");
  EXPECT_EQ(list.Delimiter(), u',');
  EXPECT_EQ(list.GetDelimiters(), ",;");
  list.SetDelimiters("");
  EXPECT_EQ(list.Delimiter(), u'\t');
  EXPECT_TRUE(list.DelimiterList().Empty());
  EXPECT_EQ(list.GetDelimiters(), "\t");
}

TEST(Columns, ListAccessAndAssign) {
  TksColumns source;
  source.SetFormatType(ftFixed);
  source.SetQuoteChar(u'"');
  TksColumn *a = source.Add("Pressure");
  a->SetUnits("dbar");
  a->SetColStart(3);
  source.Add("Time");
  // Three widths are given for two columns, and only the first two are kept.
  source.SetColWidths({5, 7, 9});
  EXPECT_EQ(source.GetColWidths(), (TIntegerArray{5, 7}));
  EXPECT_EQ(source.ColStarts(0), 3);
  // An index past the end gives -1 or nullptr instead of failing, and name lookup ignores case.
  EXPECT_EQ(source.ColStarts(5), -1);
  EXPECT_EQ(source.Items(5), nullptr);
  EXPECT_EQ(source.IndexOfName("TIME"), 1);

  TksColumns copy;
  // Assign copies the columns with their units and types, as well as the list's format type and
  // quote character.
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Units(), "dbar");
  EXPECT_EQ(copy.Items(1)->DataType(), ntTime);
  EXPECT_EQ(copy.FormatType(), ftFixed);
  EXPECT_EQ(copy.QuoteChar(), u'"');

  TStringList names;
  names.Add("A");
  names.Add("Date");
  // Assigning from names replaces the columns and types them by title, so "Date" becomes
  // date-time.
  copy.Assign(names);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->DataType(), ntDateTime);
}

TEST(Columns, RecordFormatXmlRoundTrip) {
  TksColumns list;
  list.SetFormatType(ftFixed);
  list.SetDelimiters("[9];");
  list.SetParseOptions(poConsecutiveAsOne);
  TksColumn *p = list.Add("Pressure");
  p->SetUnits("dbar");
  p->SetColStart(1);
  p->SetColWidth(8);
  p->SetFormat("0.00");
  list.Add("Station");

  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML("<Format/>");
  list.SaveToXML(doc->DocumentElement());
  // Reparsing the saved text checks that the attributes survive serialisation, not just the node
  // tree.
  doc->LoadXML(doc->Xml()); // through text, as a workspace goes

  TksColumns back;
  back.LoadFromXML(doc->DocumentElement());
  EXPECT_EQ(back.FormatType(), ftFixed);
  // "[9]" is saved as a tab, which stays the main delimiter after loading.
  EXPECT_EQ(back.Delimiter(), u'\t');
  EXPECT_EQ(back.GetDelimiters(), "\t;");
  EXPECT_TRUE(back.ParseOptions().testFlag(poConsecutiveAsOne));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(0)->Title(), "Pressure");
  EXPECT_EQ(back.Items(0)->Units(), "dbar");
  EXPECT_EQ(back.Items(0)->ColStart(), 1);
  EXPECT_EQ(back.Items(0)->ColWidth(), 8);
  EXPECT_EQ(back.Items(0)->Format(), "0.00");
  EXPECT_EQ(back.Items(1)->DataType(), ntInteger);
  // A column saved without a start position loads with MissingValue as its start.
  EXPECT_EQ(back.Items(1)->ColStart(), MissingValue);

  // Delimited formats keep no positions.
  list.SetFormatType(ftDelimited);
  doc->LoadXML("<Format/>");
  list.SaveToXML(doc->DocumentElement());
  EXPECT_FALSE(doc->Xml().contains("Start=")) << doc->Xml().toStdString();
  EXPECT_FALSE(doc->Xml().contains("Width="));
}

// A cell's text on disk is the standard library's shortest round trip, whichever way it is found:
// tricky values by hand and a seeded mix of decimals, binary fractions and arbitrary bit patterns.
TEST(ColumnText, ShortestTextIsTheStandardShortestRoundTrip) {
  std::vector<double> values = {0.1,  0.3,     1.0,        -2.5,  123456.789, 9007199254740991.0, 9007199254740992.0,
                                1e-9, 1.5e-10, 0.30000000000000004, 1e15 + 0.5, 4.35, 1e22, 5e-324, -0.0,
                                281474.976710655, 281474.976710656, 999999.999999999, -0.000000001};
  // The fixed seed makes every run check the same 200000 values.
  std::mt19937_64 random(7);
  for (int k = 0; k < 200000; ++k) {
    double v;
    switch (k % 4) {
    case 0:
      // Integers scaled by a power of ten from 10^0 to 10^9, which gives decimal values with up to
      // nine places.
      v = double(int64_t(random() % 2000000000) - 1000000000) / std::pow(10.0, int(random() % 10));
      break;
    case 1:
      // Shifting by 11 leaves a 53-bit integer, which is scaled by 2^0 to 2^-79 into an exactly
      // representable binary fraction.
      v = std::ldexp(double(random() >> 11), -int(random() % 80));
      break;
    case 2:
      // The neighbouring double of a three-decimal value, one step up or down, where the shortest
      // text is long.
      v = std::nextafter(double(random() % 1000000) / 1000.0, (random() & 1) ? 1e300 : -1e300);
      break;
    default: {
      const uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
      // Arbitrary bit patterns include infinities and NaNs, which have no fixed text, so they are
      // skipped.
      if (!std::isfinite(v)) continue;
    }
    }
    values.push_back(v);
  }
  for (const double v : values) {
    // Fixed notation needs at most about 330 characters, for 5e-324 or for the largest doubles, so
    // 400 is enough.
    char buf[400];
    // Fixed format with no precision is the standard library's shortest text that reads back to
    // the same double.
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
    QString text;
    AppendShortest(text, v, u'.');
    // On a mismatch, the hexfloat output shows the exact bits of the value.
    ASSERT_EQ(text, QString::fromLatin1(buf, end - buf)) << std::hexfloat << v;
  }
}
