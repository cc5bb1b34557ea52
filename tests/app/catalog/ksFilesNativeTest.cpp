// The native file: save then load gives the file back; load and save by name; bad files.
#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>

namespace {
// Every test starts from the same separators and gets the process's own back.
class NativeFile : public ::testing::Test {
protected:
  void SetUp() override { SaveFormatSettings(FSaved); }
  void TearDown() override { RestoreFormatSettings(FSaved); }
  // UseSeparators starts from the system settings, so nothing is left over from an earlier test,
  // and then overrides the three separators.
  static void UseSeparators(QChar Decimal, QChar Thousand, QChar Date) {
    TFormatSettings &fs = FormatSettings();
    fs = SystemFormatSettings();
    fs.DecimalSeparator = Decimal;
    fs.ThousandSeparator = Thousand;
    fs.DateSeparator = Date;
    SetLocale(QString());
  }
  TDialogScope FDialogs;

private:
  TFormatSettings FSaved;
};

constexpr double M = MissingDouble;

struct TColumnCase {
  QString Title, Units;
  TNMEADataType Type;
  std::vector<double> Values;
};

void Fill(TksFile &File, const std::vector<TColumnCase> &Columns) {
  for (const TColumnCase &c : Columns) {
    TksColumn *column = File.AddColumn(c.Title, c.Type, c.Units);
    for (size_t r = 0; r < c.Values.size(); ++r)
      File.SetColumnValue(column, int(r), c.Values[r]);
  }
}

// Numbers read back equal, whatever their display format; dates to the millisecond.
bool SameCell(double Expected, double Actual, TNMEADataType Type) {
  // A Missing expected value matches only a Missing cell.
  if (IsMissing(Expected)) return IsMissing(Actual);
  if (Type != ntDateTime) return Expected == Actual;
  // Date-times may differ by up to 1.1 ms, written in days as 0.0011/86400.
  return std::fabs(Expected - Actual) <= 0.0011 / 86400;
}
} // namespace

TEST_F(NativeFile, SaveThenLoadGivesTheSameFile) {
  const double d2016 = EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 0, 250);
  const double d2040 = EncodeDate(2040, 7, 15) + EncodeTime(6, 30, 0, 0);
  const double d1899 = EncodeDate(1899, 12, 31) + EncodeTime(6, 0, 0, 0); // before 1900, the earliest a date cell holds
  const double d2100 = EncodeDate(2100, 2, 28) + EncodeTime(23, 59, 59, 999);
  struct TCase {
    const char *Name;
    QChar Decimal, Thousand, Date;
    std::vector<TColumnCase> Columns;
  };
  const std::vector<TColumnCase> usual = {
      {"Date/Time", "", ntDateTime, {d2016, d2040, d1899, d2100}},
      {"Pressure", "dBar", ntFloat, {10.5, -1.25, M, 1234.567}},
      {"Temperature", QString::fromUtf8("°C"), ntFloat, {15.125, M, 0, -2.5}},
      {"Density", QString::fromUtf8("kg/m³"), ntFloat, {1025.5, 1026, M, 999.999}},
      {"Station", "", ntInteger, {1, 2, 3, M}},
      {"Latitude", "", ntLatitude, {-41.2865123, 48.1173001, M, 0.0000001}},
      {"Longitude", "", ntLongitude, {174.7762456, -11.5166667, 179.9999999, M}},
      {"Conductivity", "mS/cm", ntFloat, {52.123456, 0.000001, -1e-7, 123456.654321}},
      {"Level", "m", ntFloat, {0.1 + 0.2, 1e15 + 0.5, 2.5e-12, M}},
  };
  // The first column empty in some rows, and in every row: those rows start with a TAB.
  const std::vector<TColumnCase> emptyFirst = {
      {"Conductivity", "mS/cm", ntFloat, {M, 42.5, M, M}},
      {"Sound Velocity", "m/s", ntFloat, {1500.25, M, 1490, M}},
      {"Note", "", ntFloat, {M, M, 3, M}},
  };
  const std::vector<TColumnCase> allMissingRows = {
      {"Level", "m", ntFloat, {M, 1.5, M, M, 2.5}},
  };
  const std::vector<TCase> cases = {
      {"decimal point", u'.', u',', u'/', usual},
      {"decimal comma", u',', u'.', u'-', usual},
      {"decimal comma, dotted dates", u',', u' ', u'.', usual},
      {"empty first column", u'.', u',', u'/', emptyFirst},
      {"empty first column, decimal comma", u',', u'.', u'/', emptyFirst},
      {"rows of nothing but missing values", u'.', u',', u'/', allMissingRows},
  };
  for (const TCase &c : cases)
    for (const char *format : {"", "0.000"}) { // no format, and a display format that shows fewer digits
    SCOPED_TRACE(std::string(c.Name) + " format " + format);
    TTempDir dir;
    const QString name = dir.File("cast.ksd");
    UseSeparators(c.Decimal, c.Thousand, c.Date);
    TksFile original;
    original.Header()->SetKey(vhInstrument, "SVP 100");
    original.Header()->SetKey(vhSiteInfo, QString::fromUtf8("Quai d'Orléans"));
    original.Header()->SetValue("Operator", "J. Smith");
    original.Sensors()->Add("Temperature=02 1 0 10 2 -10 100");
    Fill(original, c.Columns);
    for (int i = 0; i < original.Columns()->Count(); ++i)
      if (original.Columns()->Items(i)->DataType() == ntFloat) original.Columns()->Items(i)->SetFormat(format);
    ASSERT_TRUE(original.SaveToFile(name, false));

    const QByteArray bytes = ReadAll(name);
    // The saved file records the decimal separator it was written with.
    EXPECT_TRUE(bytes.contains(QByteArray("DecimalSeparator=") + char(c.Decimal.unicode())));
    EXPECT_FALSE(bytes.contains("\xC2")) << "Windows-1252, not UTF-8";
    EXPECT_TRUE(bytes.contains("\r\n[Data]\r\n"));

    // Read back on a system whose own separator is the other one.
    UseSeparators(c.Decimal == u'.' ? u',' : u'.', u' ', u'/');
    const TFormatSettings before = FormatSettings();
    TksFile loaded;
    EXPECT_GT(loaded.LoadFromFile(name), 0);
    EXPECT_EQ(FormatSettings().DecimalSeparator, before.DecimalSeparator);
    EXPECT_FALSE(loaded.ReadOnly());
    EXPECT_EQ(ReadAll(name), bytes) << "loading never changes the file";
    EXPECT_EQ(loaded.DataCount(), original.DataCount());
    EXPECT_EQ(loaded.Header()->GetKey(vhInstrument), "SVP 100");
    EXPECT_EQ(loaded.Header()->GetKey(vhSiteInfo), QString::fromUtf8("Quai d'Orléans"));
    EXPECT_EQ(loaded.Header()->GetValue("Operator"), "J. Smith");
    ASSERT_EQ(loaded.Sensors()->Count(), 1);
    // The sensor line is read back as the sensor's user calibration text.
    EXPECT_EQ(loaded.Sensors()->GetSensor(0)->Calibration[kscUser].Text(), "02 1 0 10 2 -10 100");
    for (const TColumnCase &col : c.Columns) {
      SCOPED_TRACE(col.Title.toStdString());
      const int i = loaded.Columns()->IndexOfName(col.Title);
      ASSERT_GE(i, 0);
      const TksColumn *column = loaded.Columns()->Items(i);
      EXPECT_EQ(column->Units(), col.Units);
      EXPECT_EQ(column->DataType(), col.Type);
      for (int r = 0; r < int(col.Values.size()); ++r)
        EXPECT_TRUE(SameCell(col.Values[size_t(r)], loaded.GetValue(i, r), col.Type))
            << "row " << r << ": " << col.Values[size_t(r)] << " read as " << loaded.GetValue(i, r);
    }
  }
}

TEST_F(NativeFile, WriterSectionsAndProgress) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  TksFile file;
  file.Header()->SetValue("Custom", "1");
  file.Header()->SetValue("Blank", "x");
  file.Header()->SetValue("Blank", ""); // an empty custom line after the first is left out
  file.Header()->SetValue("Late", "2");
  Fill(file, {{"Pressure", "dBar", ntFloat, {}}, {"Temperature", QString::fromUtf8("°C"), ntFloat, {}}});
  for (int r = 0; r < 2500; ++r)
    file.SetValue(0, r, r);

  std::vector<int> steps;
  int ends = 0;
  // A call with an empty detail and zero increments marks the end; every other call reports a step
  // out of 2500 rows.
  TProgressEvent progress = [&](TObject *, const QString &Detail, int Increment, int Increments, TProgressOptions) {
    if (Detail.isEmpty() && Increments == 0)
      ++ends;
    else {
      steps.push_back(Increment);
      EXPECT_EQ(Detail, "Saving: out.ksd");
      EXPECT_EQ(Increments, 2500);
    }
    return true;
  };
  {
    TksFileStream stream(dir.File("out.ksd"), false);
    // The stream is closed at the brace below, before the file is read back.
    EXPECT_TRUE(file.SaveToFile(&stream, false, progress));
  }
  // Progress is reported at rows 0, 1000 and 2000, then ended once.
  EXPECT_EQ(steps, (std::vector<int>{0, 1000, 2000}));
  EXPECT_EQ(ends, 1);
  // A null stream makes SaveToFile return false.
  EXPECT_FALSE(file.SaveToFile(static_cast<TksFileStream *>(nullptr), false, progress));

  const QByteArray bytes = ReadAll(dir.File("out.ksd"));
  EXPECT_TRUE(bytes.startsWith("[Application]\r\nName="));
  // The header count written is the header's Count(), which includes the keys set above.
  EXPECT_TRUE(bytes.contains(QByteArray("[Header]\r\nCount=") + QByteArray::number(file.Header()->Count()) + "\r\n"));
  EXPECT_TRUE(bytes.contains("Custom=1\r\n"));
  // The second, empty value of "Blank" removes the line altogether.
  EXPECT_FALSE(bytes.contains("Blank="));
  EXPECT_TRUE(bytes.contains("Late=2\r\n"));
  EXPECT_TRUE(bytes.contains("[Calibrations]\r\nCount=0\r\n\r\n"));
  EXPECT_TRUE(bytes.contains("[Columns]\r\nCount=2\r\nPressure=Float;dBar;\r\nTemperature=Float;\xB0"
                             "C;\r\n\r\n"));
  // Temperature has no values, so each row ends with a tab followed by an empty cell.
  EXPECT_TRUE(bytes.contains("[Data]\r\nPressure\tTemperature\r\ndBar\t\xB0"
                             "C\r\n0\t\r\n1\t\r\n"));
  EXPECT_TRUE(bytes.endsWith("2499\t\r\n"));

  // Header only: down to the units line. An empty file: Count=0 and two empty lines.
  {
    TksFileStream stream(dir.File("head.ksd"), false);
    // With true as the second argument only the header is written, which ends after the units
    // line.
    file.SaveToFile(&stream, true, nullptr);
    TksFile empty;
    TksFileStream stream2(dir.File("empty.ksd"), false);
    empty.SaveToFile(&stream2, false, nullptr);
  }
  EXPECT_TRUE(ReadAll(dir.File("head.ksd"))
                  .endsWith("[Data]\r\nPressure\tTemperature\r\ndBar\t\xB0"
                            "C\r\n"));
  // A file with no columns still writes [Data] followed by an empty title line and an empty units
  // line.
  EXPECT_TRUE(ReadAll(dir.File("empty.ksd")).endsWith("[Columns]\r\nCount=0\r\n\r\n[Data]\r\n\r\n\r\n"));
}

// A progress whose window closes during the work aborts it, and aborts again at the work's last
// call, which runs while the first abort unwinds: the abort reaches the caller, the file is left
// not loading, and nothing ends the program.
TEST_F(NativeFile, AProgressThatAbortsEndsTheWorkWithTheAbort) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  TksFile file;
  Fill(file, {{"Pressure", "dBar", ntFloat, {}}});
  for (int r = 0; r < 2500; ++r)
    file.SetValue(0, r, r);
  ASSERT_TRUE(file.SaveToFile(dir.File("a.ksd"), false));
  int calls = 0;
  // Abort is called on every progress call, so each save and load stops at its first step.
  TProgressEvent closing = [&](TObject *, const QString &, int, int, TProgressOptions) -> bool {
    ++calls;
    Abort();
  };
  TksFile loaded;
  loaded.SetFileName(dir.File("a.ksd"));
  // The abort reaches the caller as EAbort, and the file no longer shows ksLoading.
  EXPECT_THROW(loaded.Load(closing), EAbort);
  EXPECT_FALSE(loaded.State().testFlag(ksLoading));
  EXPECT_THROW(file.SaveToFile(dir.File("b.ksd"), false, closing), EAbort);
  {
    TksFileStream stream(dir.File("c.ksd"), false);
    EXPECT_THROW(file.SaveToFile(&stream, false, closing), EAbort);
  }
  // Three works, each reaching at least its first step and its last call, give at least 6 calls.
  EXPECT_GE(calls, 6); // each work's first step and its last call
}

TEST_F(NativeFile, RowTextsAreExact) {
  // Date-times in the file's pattern, milliseconds only below a 1 s interval, for separators the
  // formatter takes literally and for one it does not (":" stands for the time separator).
  const std::vector<double> times = {EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 0, 250),
                                     EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999),
                                     EncodeDate(2100, 2, 28) + 0.99999999, 1.5, 73050.0001};
  for (QChar separator : {u'/', u'-', u'.', u':'})
    for (const char *interval : {"0.5", "1"}) {
      SCOPED_TRACE(QString(separator).toStdString() + " interval " + interval);
      // The comma is the decimal separator here, so only the date separator changes from case to
      // case.
      UseSeparators(u',', u'.', separator);
      TTempDir dir;
      TksFile file;
      file.Header()->SetKey(vhTimeInterval, interval);
      Fill(file, {{"Date/Time", "", ntDateTime, times}});
      ASSERT_TRUE(file.SaveToFile(dir.File("t.ksd"), false));
      const QList<QByteArray> lines = ReadAll(dir.File("t.ksd")).split('\n');
      // Splitting at '\n' leaves '\r' at the end of each line; the rows start three lines after
      // "[Data]", past the title and units lines.
      const qsizetype first = lines.indexOf("[Data]\r") + 3;
      // Milliseconds are written only for an interval below one second, so "0.5" uses
      // TimeMaskMilliseconds and "1" uses TimeMask.
      const QString pattern = DateMask + u' ' + (QString(interval) == "1" ? TimeMask : TimeMaskMilliseconds);
      for (size_t r = 0; r < times.size(); ++r)
        EXPECT_EQ(QString::fromLatin1(lines.value(first + qsizetype(r)).trimmed()), FormatDateTime(pattern, times[r]));
    }

  // Numbers are read to the nearest double, as the C library reads them.
  UseSeparators(u'.', u',', u'/');
  const std::vector<const char *> numbers = {"0.1",
                                             "0.3",
                                             "-2.675",
                                             "-0.000",
                                             "+5",
                                             "5.",
                                             ".5",
                                             "1e3",
                                             "123456789012345",
                                             "1234567890123456",
                                             "0.123456789012345",
                                             "9007199254740993",
                                             "-1234.5678",
                                             "00000000000000000001.25"};
  // The file is written by hand, so the numbers are read exactly as given, with no [Header]
  // section.
  QByteArray text = "[Columns]\r\nCount=1\r\nValue=Float;m;\r\n\r\n[Data]\r\nValue\r\nm\r\n";
  for (const char *n : numbers)
    text += QByteArray(n) + "\r\n";
  TTempDir dir;
  WriteAll(dir.File("n.ksd"), text);
  TksFile loaded;
  loaded.LoadFromFile(dir.File("n.ksd"));
  ASSERT_EQ(loaded.DataCount(), int(numbers.size()));
  const int value = loaded.Columns()->IndexOfName("Value");
  for (size_t r = 0; r < numbers.size(); ++r) {
    const double expected = std::strtod(numbers[r], nullptr), actual = loaded.GetValue(value, int(r));
    // The sign is checked separately so that "-0.000" keeps its negative zero.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << numbers[r];
    EXPECT_EQ(actual, expected) << numbers[r];
  }
}

TEST_F(NativeFile, LoadPicksTheReaderByName) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  struct TCase {
    const char *Name;
    QByteArray Content;
    int Expected; // raw files have no reader of their kind here: -1
  };
  // The .txt file is read and returns 1, a file with no extension returns 0, and the other names
  // return -1.
  const std::vector<TCase> cases = {
      {"RAW.003", "1,2\r\n", -1}, {"raw.txt", "1,2\r\n", 1}, {"x.hdr", "1,2\r\n", -1},
      {"x.BIN", "1,2\r\n", -1},   {"noext", "1,2\r\n", 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(dir.File(c.Name), c.Content);
    TksFile file;
    EXPECT_EQ(file.LoadFromFile(dir.File(c.Name)), c.Expected);
    // Whatever the result, every load ends with ksLoaded set and ksLoading clear.
    EXPECT_TRUE(file.State().testFlag(ksLoaded));
    EXPECT_FALSE(file.State().testFlag(ksLoading));
  }
  TksFile file;
  // A missing file gives -1, and Load on this data file afterwards returns 0.
  EXPECT_EQ(file.LoadFromFile(dir.File("missing.txt")), -1);
  EXPECT_EQ(file.Load(), 0);

  // A file being written is refused and the data file stays as it was.
  WriteAll(dir.File("rec.txt"), "1,2\r\n");
  {
    // The file is opened for writing with true as the second argument, which the comment above
    // calls "being written": the load returns 0 without adding columns, and saving to it fails.
    TksFileStream recording(dir.File("rec.txt"), true);
    EXPECT_EQ(file.LoadFromFile(dir.File("rec.txt")), 0);
    EXPECT_EQ(file.Columns()->Count(), 0);
    EXPECT_FALSE(file.SaveToFile(dir.File("rec.txt"), true));
  }
  // A missing folder is an error naming it (ksFilesSaveTest).
}

TEST_F(NativeFile, SaveKeepsABackupAndNeverLosesTheOldFile) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  const QString name = dir.File("cast.ksd"), backup = dir.File("Backup of cast.ksd");
  TksFile file(nullptr, name);
  Fill(file, {{"Pressure", "dBar", ntFloat, {1}}});
  ASSERT_TRUE(file.Save());
  const QByteArray first = ReadAll(name);
  // The first save has no earlier file, so it makes no backup.
  EXPECT_FALSE(QFileInfo::exists(backup));
  file.SetValue(0, 0, 2);
  ASSERT_TRUE(file.Save());
  // The second save first copies the previous contents into "Backup of cast.ksd".
  EXPECT_EQ(ReadAll(backup), first);
  const QByteArray second = ReadAll(name);
  EXPECT_TRUE(second.contains("\r\n2\r\n"));
  file.SetValue(0, 0, 3);
  ASSERT_TRUE(file.SaveToFile(name, true));
  EXPECT_EQ(ReadAll(backup), second) << "a second save replaces the backup";
  // With false as the second argument no backup is made, so the backup keeps the second contents.
  ASSERT_TRUE(file.SaveToFile(name, false));
  EXPECT_EQ(ReadAll(backup), second);

  // A backup that cannot be made stops the write: the old file stays whole, nothing is left over.
  const QByteArray current = ReadAll(name);
  QFile::remove(backup);
  // A folder with the backup's name, holding a subfolder, stands where the backup would go, so the
  // backup cannot be made.
  ASSERT_TRUE(QDir(dir.Path()).mkpath("Backup of cast.ksd/keep"));
  file.SetValue(0, 0, 4);
  EXPECT_THROW(file.SaveToFile(name, true), Exception);
  EXPECT_EQ(ReadAll(name), current);
  // Only cast.ksd remains among the files; QDir::Files leaves out the blocking folder.
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"cast.ksd"});

  file.SetReadOnly(true);
  // A read-only file refuses Save and returns false.
  EXPECT_FALSE(file.Save());
}

TEST_F(NativeFile, BadFilesGiveAnErrorNamingFileAndLine) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  TksFile source;
  Fill(source, {{"Pressure", "dBar", ntFloat, {1, 2, 3}}, {"Temperature", "C", ntFloat, {4, 5, 6}}});
  const QString good = dir.File("good.ksd");
  ASSERT_TRUE(source.SaveToFile(good, false));
  const QByteArray whole = ReadAll(good);
  // lines counts the '\n' bytes, which is also the number of the last line.
  const int lines = int(whole.count('\n'));

  struct TCase {
    const char *Name;
    QByteArray Content;
    QString Line; // expected in the message
    int RowsKept; // -1: not looked at
  };
  const std::vector<TCase> cases = {
      {"cut.ksd", whole.left(whole.size() - 4), QString("line %1").arg(lines), 2},
      {"cut header.ksd", whole.left(whole.indexOf("[Data]") - 20), "truncated", -1},
      {"binary.ksd", QByteArray("[Header]\r\nA=1\r\n") + QByteArray(64, '\0') + "\x01\x02", "line 3", -1},
      {"long.txt", "1,2\r\n" + QByteArray(2 << 20, '7') + "\r\n", "line 2", -1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = dir.File(c.Name);
    WriteAll(name, c.Content);
    TksFile file;
    try {
      file.LoadFromFile(name);
      ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.Line)) << e.Message().toStdString();
    }
    // Even after an error the file is left not loading, and the bytes on disk are unchanged.
    EXPECT_FALSE(file.State().testFlag(ksLoading));
    if (c.RowsKept >= 0) {
      EXPECT_EQ(file.DataCount(), c.RowsKept);
    }
    EXPECT_EQ(ReadAll(name), c.Content);
  }
}

TEST_F(NativeFile, TranslateAndSplit) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  WriteAll(dir.File("a.txt"), "1,2\r\n3,4\r\n");
  // Translating a.txt writes a.ksd beside it and returns that name; a missing or empty name
  // returns an empty string.
  EXPECT_EQ(TranslateDownloadedFiles(dir.File("a.txt"), QString()), dir.File("a.ksd"));
  TksFile file;
  EXPECT_GT(file.LoadFromFile(dir.File("a.ksd")), 0);
  EXPECT_EQ(file.DataCount(), 2);
  EXPECT_EQ(TranslateDownloadedFiles(dir.File("missing.txt"), QString()), QString());
  EXPECT_EQ(TranslateDownloadedFiles(QString(), QString()), QString());

  WriteAll(dir.File("cap.txt"),
           "noise\r\nFile ID: 1\r\nr1\r\nr2  \r\n\r\nFile No: 3\r\nr3\r\nFile ID: 150\r\nlost\r\n");
  QString files;
  std::vector<std::pair<int, int>> calls;
  TOnDownloadFile onFile = TOnDownloadFile::Bind(
      &calls, [&](TObject *, const QString &, int, int Index, int Count) { calls.emplace_back(Index, Count); });
  SplitTextFileByFileID(dir.File("cap.txt"), files, onFile);
  EXPECT_EQ(files, "\"" + dir.File("cap.001") + "\";\"" + dir.File("cap.003") + "\";");
  // Trailing spaces are trimmed and the empty line is dropped.
  EXPECT_EQ(ReadAll(dir.File("cap.001")), "File ID: 1\r\nr1\r\nr2\r\n");
  EXPECT_EQ(ReadAll(dir.File("cap.003")), "File No: 3\r\nr3\r\n");
  // The part under "File ID: 150" gives neither a file nor a callback.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 4}, {3, 4}}));
}

TEST(EvaluateExpression, ArithmeticOrZero) {
  const std::vector<std::pair<const char *, double>> cases = {
      {"1/32", 0.03125}, {"2^3", 8}, {"(1+2)*3", 9}, {" 0.5 ", 0.5}, {"", 0}, {"1/", 0}, {"abc", 0}, {"1/0", 0},
  };
  for (const auto &[text, value] : cases)
    EXPECT_DOUBLE_EQ(EvaluateExpression(text), value) << text;
}

// Line breaks in header and column texts (a PXF site field, say) become blanks: they cannot add
// rows or sections to the native file, and the values read back.
TEST_F(NativeFile, LineBreaksInHeaderValuesStayOnTheirLine) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  TksFile file(nullptr, dir.File("cast.ksd"));
  Fill(file, {{"Pressure", "dBar", ntFloat, {10, 11, 12}}, {"Sound Velocity", "m/\r\ns", ntFloat, {1500, 1501, 1502}}});
  // The "[Data]" in the site text must not start a section when loaded, and the tab in it is kept.
  file.Header()->SetKey(vhSiteInfo, "Jetty\r\n[Data]\r\n77\t77");
  file.Header()->SetValue("Note", "a\rb\nc");
  ASSERT_TRUE(file.Save());
  TksFile back;
  ASSERT_GT(back.LoadFromFile(dir.File("cast.ksd")), 0);
  EXPECT_EQ(back.DataCount(), 3);
  EXPECT_DOUBLE_EQ(back.GetValueByName("Pressure", 0), 10);
  // A CR LF pair becomes a single blank, while in "a\rb\nc" each lone CR or LF becomes one.
  EXPECT_EQ(back.Header()->GetKey(vhSiteInfo), "Jetty [Data] 77\t77");
  EXPECT_EQ(back.Header()->GetValue("Note"), "a b c");
  EXPECT_EQ(back.GetColumnUnits("Sound Velocity"), "m/ s");
}

// Infinite and NaN cells are missing (statistics stay finite, the row survives a save even when
// they are in the first column), and a display format's grouping does not read back as decimals.
TEST_F(NativeFile, OddCellsReadBackAsTheyWereWritten) {
  UseSeparators(u'.', u',', u'/');
  TTempDir dir;
  const double inf = INFINITY, nan = NAN;
  TksFile file(nullptr, dir.File("odd.ksd"));
  Fill(file, {{"Counts", "", ntFloat, {inf, nan, 8, -inf}}, {"Level", "m", ntFloat, {1234567, 5, 2.5, -1234.5}}});
  // The grouping in "#,##0.0" must not be written, or 1234567 would read back with its thousands
  // separator taken as a decimal.
  file.Columns()->Items(1)->SetFormat("#,##0.0");
  const TksColumnStatistics stats = file.GetStatistics(file.Columns()->Items(0));
  // Infinities and NaN are left out of the statistics, so only 8 counts, and it is both the
  // maximum and the average.
  EXPECT_EQ(stats.Count, 1);
  EXPECT_DOUBLE_EQ(stats.Max, 8);
  EXPECT_DOUBLE_EQ(stats.Avg, 8);
  ASSERT_TRUE(file.Save());
  TksFile back;
  ASSERT_GT(back.LoadFromFile(dir.File("odd.ksd")), 0);
  ASSERT_EQ(back.DataCount(), 4);
  // The first column reads Missing where infinite or NaN values were written, yet all four rows
  // survive because Level holds values.
  const double counts[] = {M, M, 8, M}, levels[] = {1234567, 5, 2.5, -1234.5};
  for (int r = 0; r < 4; ++r) {
    EXPECT_DOUBLE_EQ(back.GetValueByName("Counts", r), counts[r]) << r;
    EXPECT_DOUBLE_EQ(back.GetValueByName("Level", r), levels[r]) << r;
  }
}

// Every [Columns] line is a column: a title "Count" (the section's count key) or one used twice
// keeps its place, so no column takes another's values.
TEST_F(NativeFile, EveryColumnLineIsAColumn) {
  UseSeparators(u'.', u',', u'/');
  const double t0 = EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 0, 0);
  // "Count" and "count" clash with the [Columns] section's own count key, and "Temperature"
  // clashes with the later column of the same name.
  for (const char *title : {"Count", "count", "Temperature"}) {
    SCOPED_TRACE(title);
    TTempDir dir;
    TksFile file(nullptr, dir.File("c.ksd"));
    Fill(file, {{"Date/Time", "", ntDateTime, {t0, t0 + 1.0 / 86400}},
                {title, "", ntInteger, {17, 18}},
                {"Temperature", QString::fromUtf8("°C"), ntFloat, {15.125, 15.25}}});
    ASSERT_TRUE(file.Save());
    TksFile back;
    ASSERT_GT(back.LoadFromFile(dir.File("c.ksd")), 0);
    ASSERT_EQ(back.Columns()->Count(), 3);
    ASSERT_EQ(back.DataCount(), 2);
    const bool twice = QString(title) == "Temperature";
    EXPECT_EQ(back.Columns()->Items(1)->Title(), title);
    EXPECT_EQ(back.Columns()->Items(1)->DataType(), ntInteger);
    // Of two columns with the same title, the second loads with an empty title but keeps its place
    // and its values.
    EXPECT_EQ(back.Columns()->Items(2)->Title(), twice ? "" : "Temperature"); // the second of two is untitled
    const double expected[2][3] = {{t0, 17, 15.125}, {t0 + 1.0 / 86400, 18, 15.25}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back.GetValue(c, r), expected[r][c], 1e-8) << "row " << r << " column " << c;
  }
}
