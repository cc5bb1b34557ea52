/*
 * Tests for TksFileNaming, which builds an absolute file name from a base path, a sub-folder
 * template, a prefix, a suffix, an extension, a date stamp and an index number. A helper sets up a
 * naming object with prefix DATA and extension txt in a temporary folder. Each test then calls
 * GetFileName with a fixed time and a flag that asks for a new number, and compares the whole name
 * or just its file part. Some tests create files first, so that numbering has to skip them. Others
 * check how setters clean their input, how number pictures are checked, how macros in the base
 * path expand, how outside parts are kept inside the base folder, and the XML round trip.
 */
#include "ksFileNaming.h"
#include "DateUtils.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The cases read Period as minutes: 10 gives ten-minute slots, 1440 a day, 10080 a week and 43200
// a month.
TksFileNaming Naming(const QString &Folder, TksAutoNameMethod Method, int Period = 0) {
  TksFileNaming n;
  n.SetFilePath(Folder);
  n.SetFilePrefix(QStringLiteral("DATA"));
  n.SetFileExt(QStringLiteral("txt"));
  n.SetAutoName(Method);
  n.SetAutoPeriod(Period);
  return n;
}

// Opening for writing creates an empty file, which is closed when f goes out of scope; a failed
// ASSERT_TRUE leaves only Touch, not the calling test.
void Touch(const QString &FileName) {
  QFile f(FileName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
} // namespace

// Worked example: 12:34:56 with a period of 10 falls back to 12:30 ("1230"), and 14:05 with 180
// falls back to the three-hour slot that starts at 12:00; a period of 0 keeps the seconds, and
// 1440 drops the time entirely.
TEST(ksFileNaming, PeriodicStamps) {
  TTempDir dir;
  // GetFileName returns an absolute path, so the expected names are built on the absolute form of
  // the temporary folder.
  const QString base = QFileInfo(dir.Path()).absoluteFilePath() + u'/';
  struct {
    int Period;
    TDateTime Time;
    const char *Name;
  } cases[] = {
      {10, EncodeDateTime(2016, 3, 1, 12, 34, 56, 0), "DATA_20160301_1230_000001.txt"},
      {10, EncodeDateTime(2016, 3, 1, 12, 30, 0, 0), "DATA_20160301_1230_000001.txt"},
      {0, EncodeDateTime(2016, 3, 1, 12, 34, 56, 0), "DATA_20160301_123456_000001.txt"},
      {60, EncodeDateTime(2016, 3, 1, 12, 59, 59, 0), "DATA_20160301_1200_000001.txt"},
      {180, EncodeDateTime(2016, 3, 1, 14, 5, 0, 0), "DATA_20160301_1200_000001.txt"},
      {1440, EncodeDateTime(2016, 3, 1, 23, 59, 0, 0), "DATA_20160301_000001.txt"},
      // Weeks are named by the ISO week-numbering year across the year end.
      {10080, EncodeDateTime(2018, 12, 31, 8, 0, 0, 0), "DATA_2019_wb1_000001.txt"},
      {10080, EncodeDateTime(2021, 1, 3, 8, 0, 0, 0), "DATA_2020_wb53_000001.txt"},
      {10080, EncodeDateTime(2021, 1, 4, 8, 0, 0, 0), "DATA_2021_wb1_000001.txt"},
      {43200, EncodeDateTime(2016, 3, 31, 23, 0, 0, 0), "DATA_201603_000001.txt"},
  };
  for (const auto &c : cases) {
    TksFileNaming n = Naming(dir.Path(), fnPeriodic, c.Period);
    EXPECT_EQ(n.GetFileName(c.Time, false), base + c.Name) << c.Period;
    // Each case builds a fresh object in a folder where nothing is ever written, so every case
    // gets index 1.
    EXPECT_EQ(n.FileIndex, 1);
  }
}

// Leading and trailing underscores, dots, spaces and line breaks are removed from the prefix,
// suffix and extension; backslashes in the folder become slashes, and the leading one is dropped.
TEST(ksFileNaming, SettersCleanTheirValues) {
  TksFileNaming n;
  n.SetFilePrefix(QStringLiteral("_Run."));
  n.SetFileSuffix(QStringLiteral(" end_\r\n"));
  n.SetFileExt(QStringLiteral(".csv "));
  n.SetFileFolder(QStringLiteral("\\%YYYY%\\sub\\"));
  EXPECT_EQ(n.FilePrefix(), "Run");
  EXPECT_EQ(n.FileSuffix(), "end");
  EXPECT_EQ(n.FileExt(), "csv");
  EXPECT_EQ(n.FileFolder(), "%YYYY%/sub/");
  // A doubled trailing separator collapses to one, while an empty path stays empty and does not
  // become "/".
  n.SetFilePath(QStringLiteral("/tmp/x//"));
  EXPECT_EQ(n.FilePath(), "/tmp/x/");
  n.SetFilePath(QString());
  EXPECT_EQ(n.FilePath(), "");
  EXPECT_EQ(StrToAutoNameMethod(QStringLiteral("periodic")), fnPeriodic);
  EXPECT_EQ(StrToAutoNameMethod(QStringLiteral("hourly")), fnNone);
}

TEST(ksFileNaming, NumbersSkipExistingFilesOfAnyExtension) {
  TTempDir dir;
  Touch(dir.File("DATA_000001.txt"));
  Touch(dir.File("data_000002.log")); // names match ignoring case, as on Windows
  TksFileNaming n = Naming(dir.Path(), fnAutoNumber);
  const TDateTime t = EncodeDateTime(2016, 3, 1, 12, 0, 0, 0);
  // Numbers 1 and 2 are taken on disk, one of them with a different case and extension, so the
  // first free name is 3.
  EXPECT_EQ(QFileInfo(n.GetFileName(t, false)).fileName(), "DATA_000003.txt");
  // Automatic numbering always looks at the disk from the current number on.
  Touch(dir.File("DATA_000003.txt"));
  EXPECT_EQ(QFileInfo(n.GetFileName(t, false)).fileName(), "DATA_000004.txt");
  // NewFile does not move past 000004, because that name is still free on disk.
  n.NewFile();
  EXPECT_EQ(QFileInfo(n.GetFileName(t, false)).fileName(), "DATA_000004.txt");

  // A periodic name searches only when a new number is asked for; the picture sets the width.
  TksFileNaming p = Naming(dir.Path(), fnPeriodic, 1440);
  // The picture "00" gives two digits, so start index 7 prints as "07".
  p.SetNumberFormat(QStringLiteral("00"));
  p.SetFileStartIndex(7);
  EXPECT_EQ(QFileInfo(p.GetFileName(t, false)).fileName(), "DATA_20160301_07.txt");
  Touch(dir.File("DATA_20160301_07.txt"));
  EXPECT_EQ(QFileInfo(p.GetFileName(t, false)).fileName(), "DATA_20160301_07.txt") << "the current file is kept";
  // Asking for a new number searches the disk, finds 07 taken and moves on to 08.
  EXPECT_EQ(QFileInfo(p.GetFileName(t, true)).fileName(), "DATA_20160301_08.txt");
}

// A number pattern that names every file alike is refused, naming the pattern; the search for
// a free name then ends with that message instead of running for ever.
TEST(ksFileNaming, ANumberFormatWithoutADigitIsRefused) {
  TTempDir dir;
  const TDateTime t = EncodeDateTime(2016, 3, 1, 12, 0, 0, 0);
  const struct {
    const char *Format;
    bool Works;
  } cases[] = {{"abc", false}, {"-", false}, {"", true}, {"000", true}, {"#", true}, {"0.0", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Format);
    TksFileNaming n = Naming(dir.Path(), fnAutoNumber);
    n.SetNumberFormat(QString::fromLatin1(c.Format));
    if (c.Works) {
      EXPECT_NO_THROW(n.CheckNumberFormat());
      EXPECT_NO_THROW(n.GetFileName(t, true));
      continue;
    }
    try {
      n.CheckNumberFormat();
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(u'"' + QString::fromLatin1(c.Format) + u'"')) << e.Message().toStdString();
    }
    Touch(n.GetFileName(t, true)); // the first name is free; the next can never be
    EXPECT_THROW(n.GetFileName(t, true), Exception);
  }
}

// With no prefix, the name begins directly with the stamp and has no leading separator, while
// %YYYYMMDD% makes the sub-folder 20160301.
TEST(ksFileNaming, EmptyPrefixKeepsTheFileInsideItsFolder) {
  TTempDir dir;
  TksFileNaming n = Naming(dir.Path(), fnPeriodic, 1440);
  n.SetFilePrefix(QString());
  n.SetFileFolder(QStringLiteral("%YYYYMMDD%"));
  const QString name = n.GetFileName(EncodeDateTime(2016, 3, 1, 12, 0, 0, 0), false);
  EXPECT_EQ(name, QFileInfo(dir.Path()).absoluteFilePath() + "/20160301/20160301_000001.txt");
}

// Date macros in the base folder are expanded as in the sub-folders, and stay inside it.
TEST(ksFileNaming, BaseFolderMacrosAreExpanded) {
  TTempDir dir;
  const QString base = QFileInfo(dir.Path()).absoluteFilePath();
  const TDateTime t = EncodeDateTime(2016, 3, 1, 12, 0, 0, 0);
  struct {
    const char *Path, *Expected;
  } cases[] = {
      {"/%YYYY%", "/2016/"},         {"/survey_%YYYYMM%/raw", "/survey_201603/raw/"},
      {"/%YYYY%/%MM%", "/2016/03/"}, {"/%YYYY/MM%", "/2016/03/"},
      {"/no macro", "/no macro/"},
  };
  for (const auto &c : cases) {
    TksFileNaming n = Naming(dir.Path() + c.Path, fnAutoNumber);
    EXPECT_EQ(n.GetFileName(t, false), base + c.Expected + "DATA_000001.txt") << c.Path;
  }
  // Quoted literals inside the macros try to climb out with "..", but the cleaned result must
  // still lie under in/.
  TksFileNaming n = Naming(dir.Path() + "/in/%'..'%/%'/../..'%", fnAutoNumber);
  EXPECT_TRUE(QDir::cleanPath(n.GetFileName(t, false)).startsWith(base + "/in/"))
      << n.GetFileName(t, false).toStdString();
}

// Each case tries to escape the base folder through "..", an absolute folder, backslashes or a
// date format that contains separators.
TEST(ksFileNaming, NamesFromOutsideStayInTheFolder) {
  TTempDir dir;
  const QString base = QFileInfo(dir.Path()).absoluteFilePath() + u'/';
  struct {
    const char *Folder, *Prefix, *Suffix, *Ext, *Stamp;
  } cases[] = {
      {"../..", "../../etc/passwd", "", "txt", ""}, {"/etc", "DATA", "../x", "txt", ""},
      {"a/../../b", "..", "", "../../txt", ""},     {"", "DATA", "", "txt", "YYYY/MM/../DD"},
      {"%YYYY%/..", "\\..\\..\\x", "", "txt", ""},
  };
  for (const auto &c : cases) {
    // A non-empty stamp selects start-time naming so that the date format is used; other cases
    // number automatically.
    TksFileNaming n = Naming(dir.Path(), c.Stamp[0] ? fnStartTime : fnAutoNumber);
    n.SetFileFolder(c.Folder);
    n.SetFilePrefix(c.Prefix);
    n.SetFileSuffix(c.Suffix);
    n.SetFileExt(c.Ext);
    n.SetDateTimeFormat(c.Stamp);
    const QString name = n.GetFileName(EncodeDateTime(2016, 3, 1, 12, 0, 0, 0), false);
    const QString clean = QDir::cleanPath(name);
    EXPECT_TRUE(clean.startsWith(base)) << name.toStdString();
    // If cleanPath leaves the name unchanged, the name has no ".." segment and no doubled
    // separator.
    EXPECT_EQ(clean, name) << "no \"..\" or doubled separator left";
    // A file name that begins with a dot would be hidden or could be "..", so none may start that
    // way.
    EXPECT_FALSE(QFileInfo(name).fileName().startsWith(u'.')) << name.toStdString();
  }
}

// Everything not set here comes from DefaultFileNaming, so the later checks also read back those
// defaults: a period of 1440, six-digit numbers and 16000 records.
TEST(ksFileNaming, XMLRoundTrip) {
  TksFileNaming n = DefaultFileNaming;
  n.SetFilePath(QStringLiteral("/data/run"));
  n.SetFileSuffix(QStringLiteral("raw"));
  n.SetAutoName(fnAutoNumber);
  n.SetFileStartIndex(5);
  TXMLWriter w;
  TXMLNode root = w.CreateRoot(QStringLiteral("FileNaming"));
  n.SaveToXML(root);

  TksFileNaming m;
  m.LoadFromXML(root);
  EXPECT_TRUE(m.Enabled());
  // The saved path comes back with a trailing separator added.
  EXPECT_EQ(m.FilePath(), "/data/run/");
  EXPECT_EQ(m.FileFolder(), ""); // the sub-folder template is not saved
  EXPECT_EQ(m.FilePrefix(), "DATA");
  EXPECT_EQ(m.FileSuffix(), "raw");
  EXPECT_EQ(m.FileExt(), "txt");
  EXPECT_EQ(m.AutoName(), fnAutoNumber);
  EXPECT_EQ(m.AutoPeriod(), 1440);
  EXPECT_EQ(m.NumberFormat(), "000000");
  EXPECT_EQ(m.DateTimeFormat(), "YYYYMMDD_HHNNSS");
  EXPECT_EQ(m.FileMaxRecords(), 16000);
  EXPECT_EQ(m.FileStartIndex(), 5);
}
