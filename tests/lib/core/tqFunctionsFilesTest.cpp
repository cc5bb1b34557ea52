#include "DateUtils.h"
#include "Streams.h"
#include "TestSupport.h"
#include "tqFunctions.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <set>

namespace {

// Points the temporary folder (and the trash) into a test folder for the scope.
class TEnvScope {
public:
  // Records whether the variable was set at all, since qgetenv gives an empty array both when it
  // is unset and when it is set to empty.
  TEnvScope(const char *name, const QString &value)
      : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value.toLocal8Bit());
  }
  // Restores the earlier value, or unsets the variable when it was not set, so no other test sees
  // the redirect.
  ~TEnvScope() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

private:
  // Only the pointer is kept, so the name must outlive the scope; the tests pass string literals.
  const char *FName;
  QByteArray FOld;
  bool FHad;
};

} // namespace

// The backup of "data.ksd" goes to "data.~ksd". A folder there cannot be replaced, so BackupFile
// returns an empty name and TestCreateFile refuses to touch the original.
TEST(FilesBackup, FailedBackupStopsTheWriteAndKeepsTheOriginal) {
  TTempDir dir;
  const QString file = dir.File("data.ksd");
  WriteAll(file, "precious");
  // A folder where the backup must go cannot be deleted as a file, so the backup fails.
  ASSERT_TRUE(QDir().mkpath(dir.File("data.~ksd/inner")));
  EXPECT_EQ(BackupFile(file, true), QString());
  EXPECT_FALSE(TestCreateFile(file, true));
  EXPECT_EQ(ReadAll(file), "precious");

  // A backup that works: the old backup is replaced, the original moved, an empty file made.
  ASSERT_TRUE(QDir(dir.File("data.~ksd")).removeRecursively());
  WriteAll(dir.File("data.~ksd"), "old backup");
  // With a backup requested, the old backup is overwritten, the original moves there, and an empty
  // file takes its name.
  EXPECT_TRUE(TestCreateFile(file, true));
  EXPECT_EQ(ReadAll(dir.File("data.~ksd")), "precious");
  EXPECT_EQ(ReadAll(file), "");

  // A new file needs no backup; a name without extension backs up to "name.~".
  EXPECT_TRUE(TestCreateFile(dir.File("fresh.txt"), true));
  WriteAll(dir.File("noext"), "x");
  // With false the original stays where it was, so the backup is a copy; a name with no extension
  // gets "." plus "~".
  EXPECT_EQ(BackupFile(dir.File("noext"), false), dir.File("noext.~"));
  EXPECT_EQ(ReadAll(dir.File("noext")), "x");
  EXPECT_EQ(ReadAll(dir.File("noext.~")), "x");
  // A folder path fails even though it exists.
  EXPECT_FALSE(TestCreateFile(dir.Path(), false)); // a folder is no file
}

TEST(FilesSafeNames, OutsideNamesNeverLeaveTheirFolder) {
  TTempDir dir;
  const QString base = QDir(dir.Path()).canonicalPath();
  // Accepts a result only if it is empty or a plain name with no separator, no leading dot and no
  // control character. It must also resolve to a direct child of base once joined and cleaned.
  auto stays = [&](const QString &raw) {
    const QString safe = MakeSafeFileName(raw);
    if (safe.isEmpty()) return true;
    if (safe.contains(u'/') || safe.contains(u'\\') || safe == "." || safe == ".." || safe.startsWith(u'.'))
      return false;
    for (QChar c : safe)
      if (c.unicode() < 32 || c.unicode() == 127) return false;
    const QString joined = QDir::cleanPath(base + u'/' + safe);
    return QFileInfo(joined).path() == base;
  };
  const char *cases[] = {
      "../../etc/passwd",   "/etc/passwd",          "..\\..\\boot.ini", "..",   ".",         "...", "a/../../b",
      "C:\\Windows\\x.dll", "\\\\server\\share\\f", "name\x01\n\t.bin", " .. ", "./.hidden", ""};
  for (const char *c : cases)
    EXPECT_TRUE(stays(QString::fromLatin1(c))) << c;
  // Worked cases: separators come back as underscores and no leading dot remains, control
  // characters are dropped, and ".." leaves nothing.
  EXPECT_EQ(MakeSafeFileName("../../etc/passwd"), QString("_.._etc_passwd"));
  EXPECT_EQ(MakeSafeFileName("RUN\x01"
                             "0001.BIN"),
            QString("RUN0001.BIN"));
  EXPECT_EQ(MakeSafeFileName(".."), QString());

  // Random names built from the dangerous characters.
  const QString alphabet = QStringLiteral("./\\\x01\n :a\x7f\u2028");
  auto *rng = QRandomGenerator::global();
  for (int i = 0; i < 20000; ++i) {
    QString s;
    for (int n = rng->bounded(1, 12); n > 0; --n)
      s += alphabet[rng->bounded(alphabet.size())];
    ASSERT_TRUE(stays(s)) << s.toStdString();
  }
}

// The program's temporary folder must lie under the redirected TMPDIR and be unreadable to group
// and others. Across two lists, 600 names must be distinct and each file must exist.
TEST(FilesTemp, NamesAreUniqueUnderRapidCreation) {
  TTempDir dir;
  TEnvScope tmp("TMPDIR", dir.Path());
  const QString folder = GetProgramTempPath();
  EXPECT_TRUE(folder.startsWith(dir.Path()));
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

  TTempFileList a, b;
  QSet<QString> names;
  for (int i = 0; i < 300; ++i) {
    names.insert(a.AddFile(".tmp"));
    names.insert(b.AddFile(".tmp")); // a second list does not hand out the same names
  }
  EXPECT_EQ(names.size(), 600);
  const QString prog = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  // The first generated name is the program's base name, "_0" and the extension.
  EXPECT_EQ(a.Strings(0), folder + "/" + prog + "_0.tmp");
  for (const QString &n : names)
    ASSERT_TRUE(QFileInfo::exists(n)) << n.toStdString();

  // Bare names go into the folder, names with a folder stay; deleting takes the file along.
  EXPECT_EQ(a.AddFile("bare.dat"), folder + "/bare.dat");
  EXPECT_EQ(a.AddFile(dir.File("own.dat")), dir.File("own.dat"));
  const QString first = a.Strings(0);
  // Deleting an entry also deletes its file; an index out of range is ignored.
  a.Delete(0);
  EXPECT_FALSE(QFileInfo::exists(first));
  a.Delete(10000); // out of range does nothing
  const QString kept = b.Strings(0);
  {
    TTempFileList c;
    c.AddFile(kept);
  }
  // A list going out of scope leaves its files, but Clear deletes them.
  EXPECT_TRUE(QFileInfo::exists(kept)); // freeing a list leaves its files
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_FALSE(QFileInfo::exists(kept));
  EXPECT_EQ(&TempFiles(), &TempFiles());
}

// %NO% takes the first five-digit number with no existing file (00000 and 00001 are taken, so
// 00002) and stores it in n. FileNameFromTemplate fills %NUMBER% with 00000 and date fields from
// t, and leaves "%%" as it is.
TEST(FilesTemplates, NumbersAndDates) {
  TTempDir dir;
  WriteAll(dir.File("Log_00000.txt"), "");
  WriteAll(dir.File("Log_00001.txt"), "");
  const TDateTime t = EncodeDateTime(2024, 5, 17, 13, 45, 1, 0);
  int n = 0;
  EXPECT_EQ(ExpandFileNameTemplate(dir.File("Log_%NO%.txt"), n, t), dir.File("Log_00002.txt"));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(FileNameFromTemplate(dir.File("%yyyy%-%NUMBER%"), t), dir.File("2024-00000"));
  EXPECT_EQ(FileNameFromTemplate("run_%yyyymmdd_hhnnss%.ksd", t), "run_20240517_134501.ksd");
  EXPECT_EQ(FileNameFromTemplate("100%%", t), "100%%");
}

// The second argument lists characters to keep. With " &", "*" and "?" vanish, backslashes become
// "/", and doubled "__" or spaces shrink to one unless "__" is listed. With nothing kept, "Run
// (2)" becomes "Run_2". A folder name gains a trailing "/". A file path, or a path through missing
// folders, gives the nearest existing folder.
TEST(FilesPaths, CleaningTables) {
  TTempDir dir;
  const QString d = dir.Path();
  QDir().mkpath(d + "/Logs");
  WriteAll(d + "/Logs/a.txt", "");
  struct Case {
    QString got, want;
  } cases[] = {
      {MakeValidFileName("  " + d + "/Logs/run*1?.txt ", " &"), d + "/Logs/run1.txt"},
      {MakeValidFileName(d + "\\Logs\\x__y  z.txt", " &"), d + "/Logs/x_y z.txt"},
      {MakeValidFileName(d + "/Logs/x__y.txt", "__"), d + "/Logs/x__y.txt"},
      {MakeCleanFileName("Run (2).txt", "", ""), "Run_2.txt"},
      {MakeCleanFileName("Run (2) & co.txt", " &", ""), "Run 2 & co.txt"},
      {MakeCleanFileName(d + "/Logs/a:b#c.txt", " &", "#"), d + "/Logs/a b c.txt"},
      {MakeCleanFolderName(d + "/Logs/new (1)", "", ""), d + "/Logs/new_1/"},
      {NormalizeFolderPath(d + "/Logs/a.txt", false), d + "/Logs/"},
      {NormalizeFolderPath(d + "/Logs/missing/deeper/x.txt", false), d + "/Logs/"},
      {NormalizeFolderPath(d + "//Logs/./", true), d + "/Logs/"},
      {ExpandRelativePath("..\\x.xml", "/Prog/Cat"), "/Prog/x.xml"},
      {ExpandRelativePath("/abs/x.xml", "/Prog/Cat"), "/abs/x.xml"},
      {ExpandRelativePath("", "/Prog/Cat"), "/Prog/Cat/"},
      {AppendDefaultExt("file", ".txt"), "file.txt"},
      {AppendDefaultExt("file.dat", "txt"), "file.dat"},
      {AppendDefaultExt("file", ""), "file"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want);
  EXPECT_TRUE(HasWildcards("a*.b"));
  EXPECT_FALSE(HasWildcards("a.b"));
}

// File sizes are 1, 2 and 3 bytes, which SortBySize relies on below.
TEST(FilesSearch, MasksFoldersAndLists) {
  TTempDir dir;
  const QString d = dir.Path();
  WriteAll(d + "/Cat/Kestrane.xml", "1");
  WriteAll(d + "/Cat/KestraneB.XML", "22");
  WriteAll(d + "/Cat/other.xml", "333");
  WriteAll(d + "/Cat/.hidden.xml", "");
  WriteAll(d + "/Cat/sub/deep.xml", "");

  QStringList seen;
  auto collect = [&](const QString &n) { seen << n; };
  // Overlapping masks report each file once; a mask without folder takes the previous one's.
  EXPECT_EQ(FindFiles(d + "/Cat/*.xml;" + d + "/Cat/K*.xml;k*.xml", faAnyFile, false, nullptr, collect), 3);
  EXPECT_EQ(seen, QStringList({d + "/Cat/Kestrane.xml", d + "/Cat/KestraneB.XML", d + "/Cat/other.xml"}));
  seen.clear();
  // Backslashes are accepted, and searching subfolders adds sub/deep.xml for 4.
  EXPECT_EQ(FindFiles(d + "\\Cat\\*.xml", faAnyFile, true, nullptr, collect), 4);
  EXPECT_TRUE(seen.contains(d + "/Cat/sub/deep.xml"));
  // A mask naming a folder means the files in it.
  EXPECT_EQ(FindFiles(d + "/Cat/sub", faAnyFile, false, nullptr, nullptr), 1);
  // With faDirectory the only entry is the folder sub.
  EXPECT_EQ(FindFiles(d + "/Cat/*", faDirectory, false, nullptr, nullptr), 1);

  // A folder with a trailing "/" counts as existing, a hidden file does not, and true searches
  // subfolders, since the top folder holds no .xml.
  EXPECT_TRUE(FileMaskExists(d + "/Cat/*.XML"));
  EXPECT_TRUE(FileMaskExists(d + "/Cat/"));
  EXPECT_FALSE(FileMaskExists(d + "/Cat/*.bin"));
  EXPECT_FALSE(FileMaskExists(d + "/Cat/.hidden.xml"));
  EXPECT_TRUE(FileMaskExists(d + "/*.xml", true));
  EXPECT_FALSE(FileMaskExists(""));

  // The folder list is split at ";" with quotes removed, and a missing folder is skipped; deep.xml
  // is found under Cat only when subfolders are searched.
  EXPECT_EQ(FindFileInFolders("deep.xml", d + "/none;\"" + d + "/Cat/sub/\""), d + "/Cat/sub/deep.xml");
  EXPECT_EQ(FindFileInFolders("deep.xml", d + "/Cat", true), d + "/Cat/sub/deep.xml");
  EXPECT_EQ(FindFileInFolders("deep.xml", d + "/Cat", false), QString());

  TFileList list;
  list.SetExpandFileNames(true);
  TObject tag;
  // The mask expands to the matching files, and the object is attached to the first name only.
  EXPECT_EQ(list.AddObject(d + "/Cat/*.xml", &tag), 2);
  EXPECT_EQ(list.Objects(0), &tag);
  EXPECT_EQ(list.Objects(1), nullptr);
  EXPECT_EQ(list.AddObject(d + "/Cat/*.none", nullptr), 0);
  // SortBySize orders by size, smallest first: Kestrane.xml (1 byte) leads and other.xml (3 bytes)
  // ends.
  list.SortBySize();
  EXPECT_EQ(list.Strings(0), d + "/Cat/Kestrane.xml");
  EXPECT_EQ(list.Strings(2), d + "/Cat/other.xml");
  list.Exchange(0, 2);
  // After swapping the ends, sorting again restores the order, and the tag travels with its name.
  list.SortBySize();
  EXPECT_EQ(list.Strings(0), d + "/Cat/Kestrane.xml");
  EXPECT_EQ(list.Objects(0), &tag); // the object moves with its name
}

TEST(FilesCopyMove, ReplaceAndCreateFolders) {
  TTempDir dir;
  const QString d = dir.Path();
  WriteAll(d + "/a.txt", "new");
  WriteAll(d + "/out/b.txt", "old");
  // CopyFileAs replaces an existing target; CopyFileToFolder creates the missing folders.
  EXPECT_TRUE(CopyFileAs(d + "/a.txt", d + "/out/b.txt"));
  EXPECT_EQ(ReadAll(d + "/out/b.txt"), "new");
  EXPECT_TRUE(CopyFileToFolder(d + "/a.txt", d + "/made/here/"));
  EXPECT_EQ(ReadAll(d + "/made/here/a.txt"), "new");
  EXPECT_FALSE(CopyFileAs(d + "/missing", d + "/x"));
  EXPECT_FALSE(CopyFileAs(d + "/a.txt", ""));
  // The failed copies must leave no partial or temporary file behind.
  EXPECT_EQ(QDir(d + "/out").entryList(QDir::Files | QDir::Hidden), QStringList{"b.txt"}); // no leftovers

  WriteAll(d + "/c.txt", "moved");
  // MoveFileAs creates missing folders and replaces an existing target, and fails once the source
  // is gone.
  EXPECT_TRUE(MoveFileAs(d + "/c.txt", d + "/out/deeper/b.txt"));
  EXPECT_TRUE(MoveFileAs(d + "/out/deeper/b.txt", d + "/out/b.txt"));
  EXPECT_EQ(ReadAll(d + "/out/b.txt"), "moved");
  EXPECT_FALSE(QFileInfo::exists(d + "/c.txt"));
  EXPECT_FALSE(MoveFileAs(d + "/c.txt", d + "/z.txt"));
}

TEST(FilesRecycle, TrashAndDelete) {
  TTempDir dir;
  // The trash is created under this redirected data folder, inside the test folder.
  TEnvScope data("XDG_DATA_HOME", dir.File("share"));
  // a user's data folder is there: the trash is made inside it, never the folder itself
  ASSERT_TRUE(QDir().mkpath(dir.File("share")));
  WriteAll(dir.File("gone.txt"), "x");
  // Recycling a missing file fails. With true the file goes to the trash; with false it is
  // deleted, and a second delete fails.
  EXPECT_FALSE(RecycleFile(dir.File("missing.txt"), true));
  EXPECT_TRUE(RecycleFile(dir.File("gone.txt"), true));
  EXPECT_FALSE(QFileInfo::exists(dir.File("gone.txt")));
  WriteAll(dir.File("del.txt"), "x");
  EXPECT_TRUE(RecycleFile(dir.File("del.txt"), false));
  EXPECT_FALSE(RecycleFile(dir.File("del.txt"), false));
}

TEST(FilesMisc, VersionStreamsAndDialogs) {
  EXPECT_EQ(VersionToStr(1, 0, 4, 1270), "1.0.4.1270");
  TFileVersionInfo info;
  // Read from the test program itself: some version part must be non-zero.
  GetFileVersionRec(QCoreApplication::applicationFilePath(), info);
  EXPECT_EQ(info.FileName, QCoreApplication::applicationFilePath());
  EXPECT_TRUE(info.MajorVersion > 0 || info.MinorVersion > 0);
  // chopped(1) drops the build's "0", so only "major.minor.release." must start the version
  // string.
  EXPECT_TRUE(info.Version.startsWith(VersionToStr(info.MajorVersion, info.MinorVersion, info.Release, 0).chopped(1)));
  // A file with no version record clears FileName and the numbers.
  GetFileVersionRec("/etc/hostname", info);
  EXPECT_EQ(info.FileName, QString());
  EXPECT_EQ(info.MajorVersion, 0);

  struct Case {
    QByteArray bytes;
    TEncoding enc;
    QString want;
  } cases[] = {
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", TEncoding::Default, QString::fromUtf8("grüß")},
      {QByteArray("\xFF\xFEh\0i\0", 6), TEncoding::Default, "hi"},
      {QByteArray("\xFE\xFF\0h\0i", 6), TEncoding::Default, "hi"},
      {"caf\xE9 \x80", TEncoding::Default, QString::fromUtf8("café €")},
      {"\xEF\xBB\xBFx", TEncoding::UTF8, "x"},
      {"", TEncoding::Default, ""},
  };
  // Each case writes raw bytes, rewinds and compares the decoded text; a second read starts at the
  // end and gives an empty string.
  for (const auto &c : cases) {
    TMemoryStream s;
    s.WriteBuffer(c.bytes);
    s.SetPosition(0);
    EXPECT_EQ(ReadStreamText(&s, c.enc), c.want);
    EXPECT_EQ(ReadStreamText(&s, c.enc), QString()); // now at its end
  }
  EXPECT_EQ(ReadStreamText(nullptr), QString());

  // The scope queues the answers the dialogs return and records their titles. An empty title shows
  // "Select file", and an empty answer makes OpenFileDialog return false.
  TDialogScope dialogs;
  dialogs->Files.push_back("/data/chosen.ksd");
  QString name = "/data/old/run.ksd";
  EXPECT_TRUE(SaveFileDialog(name, "", "", 2, "", "", false));
  EXPECT_EQ(name, "/data/chosen.ksd");
  EXPECT_EQ(dialogs->Shown.last(), "Select file");
  dialogs->Files.push_back("");
  EXPECT_FALSE(OpenFileDialog(name, "Open", "Data|*.ksd", 1, "ksd", "/x", nullptr));
}
