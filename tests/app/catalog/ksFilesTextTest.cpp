// The text data file reader on small fixtures of each kind.
#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QFile>
#include <cmath>

namespace {
// Fixture folder under the build's test data path; every Load call joins a file name onto it.
const QString kData = QStringLiteral(QUILLET_TEST_DATA "/textfiles/");

// Each test runs with fixed separators, so the fixtures read the same whatever the machine's
// locale, and dialogs are answered from FDialogs instead of being shown.
class TextFile : public ::testing::Test {
protected:
  // The caller's settings are saved first, so TearDown can restore them even after a test that
  // changes the decimal separator itself.
  void SetUp() override {
    SaveFormatSettings(FSaved);
    FormatSettings() = SystemFormatSettings();
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().DateSeparator = u'/';
    FormatSettings().TimeSeparator = u':';
    SetLocale(QString());
  }
  void TearDown() override { RestoreFormatSettings(FSaved); }

  // Loads a fixture through the dispatch and checks that the file is left as it was.
  int Load(TksFile &File, const QString &Name) {
    // An empty read would equal an empty read after the load, so a missing fixture is flagged here
    // instead of passing the unchanged-file check.
    const QByteArray before = ReadAll(kData + Name);
    EXPECT_FALSE(before.isEmpty()) << Name.toStdString();
    // LoadFromFile chooses the reader from the file's kind, and its result goes back to the test
    // as it is.
    const int result = File.LoadFromFile(kData + Name);
    EXPECT_EQ(ReadAll(kData + Name), before);
    return result;
  }
  // Column titles in column order, as the loaded table holds them.
  static QStringList Titles(const TksFile &File) {
    QStringList t;
    for (int i = 0; i < File.Columns()->Count(); ++i)
      t << File.Columns()->Items(i)->Title();
    return t;
  }
  // Answers queued in Answers are used in order, and the text of each shown dialog is kept in
  // Shown.
  TDialogScope FDialogs;

private:
  TFormatSettings FSaved;
};
} // namespace

// A Lumo text file: header keys come from its header lines, and one data row follows them.
TEST_F(TextFile, LumoFile) {
  TksFile file;
  EXPECT_EQ(Load(file, "lumo.txt"), 3);
  EXPECT_EQ(file.Header()->GetKey(vhDeviceSeries), "Lumo");
  EXPECT_EQ(file.Header()->GetKey(vhInstrument), "LumoSVP");
  EXPECT_EQ(file.Header()->GetKey(vhSerialNumber), "12345");
  EXPECT_FALSE(file.Header()->GetKey(vhTimeStamp).isEmpty());
  for (const char *title : {"Pressure", "Temperature", "Sound Velocity"})
    EXPECT_GE(file.Columns()->IndexOfName(title), 0) << title;
  EXPECT_EQ(file.DataCount(), 1);
  EXPECT_DOUBLE_EQ(file.GetValueByName("Sound Velocity", 0), 1500.1);
  EXPECT_TRUE(file.ReadOnly());
}

// Each case gives a fixture, its leading titles once the added Date/Time column is dropped, its
// row count, and the expected values by title for the first rows.
TEST_F(TextFile, DelimitedFixtures) {
  struct TCase {
    const char *Name;
    QStringList Titles; // leading columns
    int Rows;
    std::vector<std::pair<const char *, std::vector<double>>> Values; // by title, per row
  };
  const double M = MissingDouble;
  // In gaps.csv, row 0 of Column 2 is expected as MissingDouble; fileid.txt keeps its File ID
  // column, while fileid_one.txt has none left.
  const std::vector<TCase> cases = {
      {"headerless.csv", {"Column 1", "Column 2", "Column 3"}, 1, {{"Column 2", {2}}}},
      {"gaps.csv", {"Column 1", "Column 2", "Column 3"}, 2, {{"Column 2", {M, 5}}, {"Column 3", {3, 6}}}},
      {"fileid.txt", {"File ID", "Column 1", "Column 2"}, 2, {{"File ID", {3, 4}}, {"Column 2", {2, 6}}}},
      {"fileid_one.txt", {"Column 1", "Column 2"}, 1, {}},
      {"skiplines.csv", {"Column 1", "Column 2"}, 2, {{"Column 1", {1, 3}}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TksFile file;
    Load(file, c.Name);
    // Titles in order; the load adds an empty Date/Time column in front of files without one.
    QStringList titles = Titles(file);
    titles.removeAll("Date/Time");
    EXPECT_EQ(titles, c.Titles);
    EXPECT_EQ(file.DataCount(), c.Rows);
    // Only the rows listed for each title are checked, so a case with an empty list tests only the
    // titles and the count.
    for (const auto &[title, values] : c.Values)
      for (int r = 0; r < int(values.size()); ++r)
        EXPECT_DOUBLE_EQ(file.GetValueByName(title, r), values[size_t(r)]) << title << " row " << r;
    EXPECT_TRUE(file.ReadOnly());
  }
  // A File ID column holding 3 and 4 stays a column and leaves the header's file number empty; in
  // fileid_one.txt the column is gone and its value 3 is in the header instead.
  TksFile several, one;
  Load(several, "fileid.txt");
  EXPECT_EQ(several.Header()->GetKey(vhFileNumber), "");
  Load(one, "fileid_one.txt");
  EXPECT_EQ(one.Header()->GetKey(vhFileNumber), "3");
  EXPECT_LT(one.Columns()->IndexOfName("File ID"), 0);
  // The header of skiplines.csv gets vhSiteInfo "Harbour", while its two rows still load.
  TksFile skipped;
  Load(skipped, "skiplines.csv");
  EXPECT_EQ(skipped.Header()->GetKey(vhSiteInfo), "Harbour");
}

// Separate Date and Time columns become one Date/Time column and the Time column is removed; the
// tolerance 1e-9 is in days, well under a millisecond.
TEST_F(TextFile, DateAndTimeMergeAndTicks) {
  TksFile merged;
  Load(merged, "datetime.csv");
  EXPECT_LT(merged.Columns()->IndexOfName("Time"), 0);
  ASSERT_GE(merged.Columns()->IndexOfName("Date/Time"), 0);
  EXPECT_NEAR(merged.GetValueByName("Date/Time", 0), EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 0, 0), 1e-9);

  // ticks.txt gets Date/Time as column 0 with row 0 at 12:00:02, and its Tick Length header value
  // is kept as text.
  TksFile ticks;
  Load(ticks, "ticks.txt");
  ASSERT_EQ(ticks.Columns()->IndexOfName("Date/Time"), 0);
  EXPECT_NEAR(ticks.GetValue(0, 0), EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 2, 0), 1e-9);
  EXPECT_EQ(ticks.Header()->GetValue("Tick Length"), "0.03125");
}

TEST_F(TextFile, TagChangesTheKindMidFile) {
  TksFile file;
  Load(file, "tagswitch.txt");
  // The header lines before the switch still fill the serial number.
  EXPECT_EQ(file.Header()->GetKey(vhSerialNumber), "1234");
  // From the GGA line on the file is an NMEA log: "1,2,3" is no row.
  EXPECT_EQ(file.DataCount(), 2);
  const int lat = file.Columns()->IndexOfName("Latitude");
  ASSERT_GE(lat, 0);
  // Row 0's latitude is 48 degrees plus 7.038 minutes divided by 60, about 48.1173.
  EXPECT_NEAR(file.GetValue(lat, 0), 48 + 7.038 / 60, 1e-6);
  EXPECT_TRUE(file.ReadOnly());
}

TEST_F(TextFile, DecimalCommaCutsAtTabsOnlyAlsoAfterTheLocaleSwitch) {
  // The process decimal separator is a comma before the load, and the last check shows that the
  // load leaves it a comma.
  FormatSettings().DecimalSeparator = u',';
  TksFile file;
  Load(file, "lumo_comma.txt");
  EXPECT_EQ(file.DataCount(), 1);
  EXPECT_DOUBLE_EQ(file.GetValueByName("Pressure", 0), 10.5);
  EXPECT_DOUBLE_EQ(file.GetValueByName("Sound Velocity", 0), 1500.5);
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
}

TEST_F(TextFile, InvalidLoggerDateAsksAndCancelEndsTheLoad) {
  FormatSettings().DecimalSeparator = u',';
  // The single queued answer cancels the first dialog, so the load throws.
  FDialogs->Answers = {mrCancel};
  TksFile file;
  try {
    Load(file, "badnow.txt");
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    // The message joins the dialog's first line and the cancel note with a blank.
    EXPECT_EQ(e.Message(), "Invalid Logger Date/Time: not a date File Load Cancelled");
  }
  ASSERT_EQ(FDialogs->Shown.size(), 1);
  EXPECT_TRUE(FDialogs->Shown[0].startsWith("Invalid Logger Date/Time: not a date\r\n\r\nPlease update"));
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',') << "the caller's settings are back";

  // With Ignore the load goes on: the row loads and the timestamp key stays empty.
  FDialogs->Answers = {mrIgnore};
  TksFile ignored;
  Load(ignored, "badnow.txt");
  EXPECT_EQ(ignored.DataCount(), 1);
  EXPECT_EQ(ignored.Header()->GetKey(vhTimeStamp), "");
}

TEST_F(TextFile, HeaderOnlyStopsAtTheFirstRow) {
  TksFile file;
  // With the second argument true, only the header is read: there are no rows, yet the result is
  // the same 3 as for the full load in LumoFile.
  EXPECT_EQ(file.LoadTextFile(kData + "lumo.txt", true, nullptr), 3);
  EXPECT_EQ(file.DataCount(), 0);
  EXPECT_EQ(file.Header()->GetKey(vhSerialNumber), "12345");
  // A missing file gives -1, not an exception.
  EXPECT_EQ(file.LoadTextFile(kData + "missing.txt", false, nullptr), -1);
}

// Date and Time merge only when every time has a date; ISO dates (yyyy-mm-dd) are dates.
TEST_F(TextFile, DateAndTimeMergeOnlyWhatParsed) {
  const double M = MissingDouble;
  const TDateTime day = EncodeDate(2024, 5, 17), time = EncodeTime(8, 30, 15, 0);
  // Case three has a date that does not parse, and case four has a second row whose date does not
  // parse, so neither one merges; the last case already has a single Date/Time column.
  const struct {
    const char *Content;
    bool Merged;
    double Date, Time; // row 0: Date/Time when merged, else Date and Time
  } cases[] = {
      {"Date,Time,Depth\r\n2024-05-17,08:30:15,1.5\r\n", true, day + time, M},
      {"Date,Time,Depth\r\n17/05/2024,08:30:15,1.5\r\n", true, day + time, M},
      {"Date,Time,Depth\r\nday one,08:30:15,1.5\r\n", false, M, time},
      {"Date,Time,Depth\r\n17/05/2024,08:30:15,1.5\r\nlater,08:30:16,1.6\r\n", false, day, time},
      {"Date/Time,Depth\r\n2024-05-17T08:30:15,1.5\r\n", true, day + time, M},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Content);
    // Each case writes its content to a fresh temporary folder.
    TTempDir dir;
    WriteAll(dir.File("t.csv"), c.Content);
    TksFile file;
    // A result above zero is taken as a successful load.
    ASSERT_GT(file.LoadFromFile(dir.File("t.csv")), 0);
    EXPECT_DOUBLE_EQ(file.GetValueByName("Depth", 0), 1.5);
    if (c.Merged) {
      EXPECT_LT(file.Columns()->IndexOfName("Time"), 0);
      EXPECT_NEAR(file.GetValueByName("Date/Time", 0), c.Date, 1e-8);
    } else {
      ASSERT_GE(file.Columns()->IndexOfName("Time"), 0);
      EXPECT_NEAR(file.GetValueByName("Time", 0), c.Time, 1e-8);
      // The date column stays too (under "Date/Time" when it holds dates and times).
      const QString date = file.Columns()->IndexOfName("Date") >= 0 ? "Date" : "Date/Time";
      // A missing expected date (case three) skips this check, since that column's row 0 holds no
      // date.
      if (!IsMissing(c.Date)) {
        EXPECT_NEAR(file.GetValueByName(date, 0), c.Date, 1e-8);
      }
    }
  }
}

// A plain delimited file is read by the delimiter and decimal separator its rows use, whatever the
// system's; rows that do not split as the heading does are an error naming file and line.
TEST_F(TextFile, DelimiterAndDecimalComeFromTheRows) {
  // The cases pair comma, tab and semicolon delimiters with a point or a comma decimal, mostly
  // against the system's separator; the rows must read the same every time.
  const struct {
    QChar SystemDecimal;
    const char *Content;
  } cases[] = {
      {u',', "Depth,Temperature,Salinity\r\n1.5,15.25,35.125\r\n2.5,14.5,35\r\n"},
      {u'.', "Depth\tTemperature\tSalinity\r\n1,5\t15,25\t35,125\r\n2,5\t14,5\t35\r\n"},
      {u',', "Depth\tTemperature\tSalinity\r\n1,5\t15,25\t35,125\r\n2,5\t14,5\t35\r\n"},
      {u'.', "Depth;Temperature;Salinity\r\n1,5;15,25;35,125\r\n2,5;14,5;35\r\n"},
      {u',', "Depth;Temperature;Salinity\r\n1.5;15.25;35.125\r\n2.5;14.5;35\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Content);
    FormatSettings().DecimalSeparator = c.SystemDecimal;
    // The thousand separator is always set to the other mark, so it never equals the decimal one.
    FormatSettings().ThousandSeparator = c.SystemDecimal == u',' ? u'.' : u',';
    TTempDir dir;
    WriteAll(dir.File("t.csv"), c.Content);
    TksFile file;
    ASSERT_GT(file.LoadFromFile(dir.File("t.csv")), 0);
    ASSERT_EQ(file.DataCount(), 2);
    EXPECT_DOUBLE_EQ(file.GetValueByName("Depth", 0), 1.5);
    EXPECT_DOUBLE_EQ(file.GetValueByName("Temperature", 0), 15.25);
    EXPECT_DOUBLE_EQ(file.GetValueByName("Salinity", 0), 35.125);
    EXPECT_DOUBLE_EQ(file.GetValueByName("Salinity", 1), 35);
    // The load leaves the caller's decimal separator as it found it.
    EXPECT_EQ(FormatSettings().DecimalSeparator, c.SystemDecimal);
  }
  TTempDir dir;
  WriteAll(dir.File("wide.csv"), "Depth,Temperature\r\n\r\n1.5,15.25,35.125\r\n2.5,14.5,35\r\n");
  TksFile file;
  try {
    file.LoadFromFile(dir.File("wide.csv"));
    ADD_FAILURE() << "a wrong table loaded";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(),
              "File \"" + dir.File("wide.csv") + "\", line 3: the row has 3 fields where the heading has 2 columns");
  }
}
