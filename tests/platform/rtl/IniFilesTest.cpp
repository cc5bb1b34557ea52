/*
 * Checks TMemIniFile and TIniFile on files in a temporary folder: Windows rules for reading keys,
 * sections and numbers, writes that keep the rest of the file, deletion of every copy, the file's
 * encoding, missing or damaged files, writing through beside another writer, failed writes, and
 * large files. TMemIniFile holds the file in memory and writes only on UpdateFile; TIniFile writes
 * each change at once and rereads the file when another writer changed it. kSample holds the read
 * cases: a duplicate section, comments, odd spacing and numbers in several notations.
 */
#include "IniFiles.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
QStringList Entries(const QString &folder) { return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

const QByteArray kSample = "; comment=ignored\r\n"
                           "[Settings]\r\n"
                           "  Port  =  COM1  \r\n"
                           ";Baud=1\r\n"
                           "Baud=9600\r\n"
                           "port=COM9\r\n"
                           "no key line\r\n"
                           "Empty=\r\n"
                           "Path=C:\\Data\\n;x\r\n"
                           "\r\n"
                           "[settings]\r\n"
                           "Extra=hidden by the first section\r\n"
                           "[ Numbers ]\r\n"
                           "Hex=$1F\r\n"
                           "Hex2=0x10\r\n"
                           "Neg=-$10\r\n"
                           "Bad=12ab\r\n"
                           "Comma=2,5\r\n"
                           "Dot= 2.5e3\r\n"
                           "On=-1\r\n"
                           "Off=0\r\n"
                           "Word=true\r\n"
                           "Big=99999999999\r\n";
} // namespace

TEST(IniFiles, WindowsReadingRules) {
  TTempDir dir;
  WriteAll(dir.File("a.ini"), kSample);
  TMemIniFile ini(dir.File("a.ini"));
  struct Case {
    const char *section, *ident, *expected;
  };
  const Case strings[] = {
      {"settings", "PORT", "COM1"}, // any case, first match, trimmed
      {"Settings", "Baud", "9600"}, // a commented line is no key
      {"Settings", "Empty", ""},
      {"Settings", "Path", "C:\\Data\\n;x"}, // no escapes, ";" only at a line's start
      {"Settings", "Extra", "default"},      // the first section of a name wins
      {"Settings", "no key line", "default"},
      {"Numbers", "Hex", "$1F"},
      {"Missing", "Port", "default"},
      {"", "comment", "default"},
  };
  for (const auto &c : strings)
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "default"), c.expected) << c.ident;

  struct IntCase {
    const char *ident;
    int expected;
  };
  // ReadInteger takes decimals, $ and 0x hex and a minus before $; text that is not wholly a
  // number, or too large for an int, gives the default 7.
  const IntCase ints[] = {{"Hex", 31}, {"Hex2", 16}, {"Neg", -16}, {"Bad", 7}, {"Missing", 7}, {"On", -1}, {"Big", 7}};
  for (const auto &c : ints)
    EXPECT_EQ(ini.ReadInteger("numbers", c.ident, 7), c.expected) << c.ident;

  // ReadFloat takes a decimal comma or point, blanks before the number and an exponent.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Numbers", "Comma", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Numbers", "Dot", 0), 2500);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Numbers", "Bad", -1), -1);
  // ReadBool reads an integer, non-zero as true; other text gives the default, so Word follows
  // whatever default is passed.
  EXPECT_TRUE(ini.ReadBool("Numbers", "On", false));
  EXPECT_FALSE(ini.ReadBool("Numbers", "Off", true));
  EXPECT_TRUE(ini.ReadBool("Numbers", "Word", true)); // not a number: the default
  EXPECT_FALSE(ini.ReadBool("Numbers", "Word", false));

  // Sections and keys match without case; a key that exists only in the second copy of a section
  // does not count.
  EXPECT_TRUE(ini.SectionExists("NUMBERS"));
  EXPECT_FALSE(ini.SectionExists("Comment"));
  EXPECT_TRUE(ini.ValueExists("Settings", "empty"));
  EXPECT_FALSE(ini.ValueExists("Settings", "Extra"));

  // Each Read call clears the list first. Sections are listed once, in their first spelling; keys
  // and lines come only from a section's first copy and keep duplicates, so Values then finds the
  // first port.
  TStringList l;
  l.Add("stale");
  ini.ReadSections(l);
  EXPECT_EQ(l.ToStringList(), (QStringList{"Settings", "Numbers"}));
  ini.ReadSection("SETTINGS", l);
  EXPECT_EQ(l.ToStringList(), (QStringList{"Port", "Baud", "port", "Empty", "Path"}));
  ini.ReadSectionValues("Settings", l);
  EXPECT_EQ(l.ToStringList(), (QStringList{"Port=COM1", "Baud=9600", "port=COM9", "Empty=", "Path=C:\\Data\\n;x"}));
  EXPECT_EQ(l.Values("port"), "COM1");
}

// Writes change only memory until UpdateFile, which saves each line with CR LF. x keeps its stored
// spelling and its line is rewritten without blanks; a new key goes after the section's last
// non-blank line and a new section at the end after a blank line. A bool is written as 1, and CR
// and LF inside a value each become a blank, giving two here.
TEST(IniFiles, WritingKeepsTheRestOfTheFile) {
  TTempDir dir;
  const QString name = dir.File("a.ini");
  WriteAll(name, "; head\n[A]\nx = 1\n; note\n\n[B]\ny=2\n");
  TMemIniFile ini(name);
  ini.WriteString("a", "X", "10");  // the stored spelling of names stays
  ini.WriteString("A", "new", "n"); // goes above the blank line
  ini.WriteInteger("C", "i", -5);   // a new section at the end
  ini.WriteBool("C", "b", true);
  ini.WriteFloat("C", "f", 0.1);
  ini.WriteString("C", "multi", "one\r\ntwo");                                        // cannot break into a second line
  ini.WriteString("C", "", "lost");                                                   // no key, nothing to write
  EXPECT_EQ(ReadAll(name), QByteArray("; head\n[A]\nx = 1\n; note\n\n[B]\ny=2\n"));   // not yet written
  ini.UpdateFile();
  EXPECT_EQ(ReadAll(name), QByteArray("; head\r\n[A]\r\nx=10\r\n; note\r\nnew=n\r\n\r\n[B]\r\ny=2\r\n\r\n"
                                      "[C]\r\ni=-5\r\nb=1\r\nf=0.1\r\nmulti=one  two\r\n"));

  ini.DeleteKey("a", "NEW");
  ini.EraseSection("b");
  ini.UpdateFile();
  TMemIniFile back(name);
  EXPECT_FALSE(back.SectionExists("B"));
  EXPECT_FALSE(back.ValueExists("A", "new"));
  EXPECT_EQ(back.ReadString("a", "x", ""), "10");
  EXPECT_EQ(back.ReadInteger("C", "i", 0), -5);
  EXPECT_DOUBLE_EQ(back.ReadFloat("C", "f", 0), 0.1);
}

// DeleteKey removes every k in both copies of S and EraseSection removes both copies, leaving T as
// it was. With an empty file name values still live in memory.
TEST(IniFiles, DeletingAKeyOrSectionRemovesEveryCopy) {
  TTempDir dir;
  WriteAll(dir.File("d.ini"), "[S]\nk=1\nk=2\n[s]\nk=3\n[T]\nt=1\n");
  TMemIniFile d(dir.File("d.ini"));
  d.DeleteKey("S", "K");
  EXPECT_FALSE(d.ValueExists("S", "k"));
  d.EraseSection("S");
  EXPECT_FALSE(d.SectionExists("S"));
  EXPECT_EQ(d.ReadString("T", "t", ""), "1");

  TMemIniFile ini{QString()};
  ini.WriteString("x", "y", "z");
  ini.UpdateFile(); // nowhere to write: nothing happens
  EXPECT_EQ(ini.ReadString("X", "Y", ""), "z");
}

// A file without the UTF-8 mark is read and rewritten as Windows-1252, a marked one as UTF-8 with
// its mark.
TEST(IniFiles, EncodingFollowsTheFile) {
  TTempDir dir;
  const QString ansi = dir.File("ansi.ini"), utf = dir.File("utf.ini");
  WriteAll(ansi, "[S]\nt=5\xB0\n");
  WriteAll(utf, "\xEF\xBB\xBF[S]\nt=5\xC2\xB0\n");
  for (const QString &name : {ansi, utf}) {
    TMemIniFile ini(name);
    EXPECT_EQ(ini.ReadString("S", "t", ""), QString::fromUtf8("5\xC2\xB0"));
    ini.WriteString("S", "e", QString::fromUtf8("\xE2\x82\xAC"));
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadAll(ansi), QByteArray("[S]\r\nt=5\xB0\r\ne=\x80\r\n"));
  EXPECT_EQ(ReadAll(utf), QByteArray("\xEF\xBB\xBF[S]\r\nt=5\xC2\xB0\r\ne=\xE2\x82\xAC\r\n"));

  // a character Windows-1252 lacks turns the file into marked UTF-8 rather than into "?"
  TMemIniFile ini(ansi);
  ini.WriteString("S", "z", QString::fromUtf8("\xD0\x96"));
  ini.UpdateFile();
  EXPECT_TRUE(ReadAll(ansi).startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(TMemIniFile(ansi).ReadString("S", "z", ""), QString::fromUtf8("\xD0\x96"));
  EXPECT_EQ(TMemIniFile(ansi).ReadString("S", "t", ""), QString::fromUtf8("5\xC2\xB0"));
}

// A missing file loads empty and reading does not create it. Bytes that are no valid text, a NUL
// and broken section and key lines must not stop the good section from loading or the file from
// being saved; the length 24 makes append copy past the NUL.
TEST(IniFiles, MissingOrGarbageFilesLoad) {
  TTempDir dir;
  TMemIniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("S", "k", "d"), "d");
  EXPECT_FALSE(QFile::exists(dir.File("none.ini")));

  QByteArray garbage;
  for (int i = 0; i < 20000; ++i)
    garbage.append(char((i * 7919) % 256));
  garbage.append("\0\r\n[S]\r\nk=v\r\n[\r\n]=\r\n=\r\n[", 24);
  WriteAll(dir.File("g.ini"), garbage);
  TMemIniFile g(dir.File("g.ini"));
  TStringList l;
  g.ReadSections(l);
  EXPECT_EQ(g.ReadString("S", "k", ""), "v");
  g.WriteString("S", "k", "w");
  g.UpdateFile();
  TMemIniFile again(dir.File("g.ini"));
  EXPECT_EQ(again.ReadString("S", "k", ""), "w");

  // A folder bearing the file's name cannot be opened, so the constructor raises EFOpenError.
  QDir(dir.Path()).mkdir("folder.ini");
  EXPECT_THROW({ TMemIniFile m(dir.File("folder.ini")); }, EFOpenError);
}

// Each TIniFile write reaches the file at once, and each object reads the file again once another
// has changed it.
TEST(IniFiles, IniFileWritesThroughAndSeesOtherWriters) {
  TTempDir dir;
  const QString name = dir.File("live.ini");
  TIniFile a(name);
  TIniFile b(name);
  a.WriteString("S", "k", "1");
  EXPECT_EQ(TMemIniFile(name).ReadString("S", "k", ""), "1");
  EXPECT_EQ(b.ReadString("s", "K", ""), "1");
  b.WriteString("S", "j", "2");
  usleep(5000);                 // the two writes must differ in time or size to be told apart
  a.WriteString("S", "k", "3"); // a reads b's write first, so nothing is lost
  TMemIniFile check(name);
  EXPECT_EQ(check.ReadString("S", "j", ""), "2");
  EXPECT_EQ(check.ReadString("S", "k", ""), "3");
  a.DeleteKey("S", "j");
  EXPECT_FALSE(TMemIniFile(name).ValueExists("S", "j"));
  a.EraseSection("S");
  EXPECT_FALSE(TMemIniFile(name).SectionExists("S"));
}

TEST(IniFiles, FailedWritesKeepTheOldFile) {
  TTempDir dir;
  const QString folder = dir.File("ro");
  QDir().mkpath(folder);
  const QString name = folder + "/keep.ini";
  WriteAll(name, "[S]\r\nk=old\r\n");

  // a read-only folder; root writes there anyway, and then this case proves nothing
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  // Run this case only when the folder really refuses writes.
  const bool folderBlocks = access(folder.toLocal8Bit().constData(), W_OK) != 0;
  if (folderBlocks) {
    TIniFile ini(name);
    try {
      ini.WriteString("S", "k", "new");
      ADD_FAILURE() << "no error";
    } catch (const EWriteError &e) {
      EXPECT_TRUE(e.Message().startsWith("Cannot write file \"" + name + "\""));
    }
    EXPECT_EQ(ini.ReadString("S", "k", ""), "old"); // what failed is not pretended to be stored
    EXPECT_EQ(ReadAll(name), QByteArray("[S]\r\nk=old\r\n"));
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // a file-size limit stops the write part way, for root too
  {
    // A file-size limit of 4096 bytes makes the 10000-character write fail part way. SIGXFSZ is
    // ignored so the write returns an error instead of ending the process, and limit and handler
    // are restored before any check. The old file must stay whole with no other entry beside it.
    TIniFile ini(name);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
      ini.WriteString("S", "k", QString(10000, 'x'));
    } catch (const EWriteError &e) {
      raised = e.Message().contains(name);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadAll(name), QByteArray("[S]\r\nk=old\r\n"));
    EXPECT_EQ(Entries(folder), QStringList{"keep.ini"}); // no temporary left behind
  }

  // a folder in the place of the file
  const QString blocked = dir.File("blocked.ini");
  TMemIniFile mem(blocked);
  mem.WriteString("S", "k", "v");
  // The folder appears after the write, so only UpdateFile fails; it raises EWriteError and leaves
  // the folder in place.
  QDir().mkpath(blocked);
  EXPECT_THROW(mem.UpdateFile(), EWriteError);
  EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// About 10 MiB of lines without '=' fill Data, followed by 20000 keys. Reading every seventh key
// from 0 to 19999 makes 2858 lookups, the (20000 + 6) / 7 checked below, and 2000 new keys then
// join a section of that size.
TEST(IniFiles, LargeFilesLoad) {
  TTempDir dir;
  const QString name = dir.File("big.ini");
  QByteArray big;
  big.reserve(11 << 20);
  big += "[Header]\r\nTitle=big\r\n[Data]\r\n";
  int i = 0;
  while (big.size() < (10 << 20))
    big += QByteArray::number(i++) + "\t12.345\t6.789\t2024/01/02 03:04:05\r\n";
  big += "[Keys]\r\n";
  for (int k = 0; k < 20000; ++k)
    big += "Key" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\r\n";
  WriteAll(name, big);

  QElapsedTimer t;
  t.start();
  TMemIniFile ini(name);
  int sum = 0;
  for (int k = 0; k < 20000; k += 7)
    sum += ini.ReadInteger("keys", "KEY" + QString::number(k), 0) == k;
  for (int k = 0; k < 2000; ++k)
    ini.WriteString("Keys", "New" + QString::number(k), "x");
  const qint64 ms = t.elapsed();
  EXPECT_EQ(sum, (20000 + 6) / 7);
  EXPECT_EQ(ini.ReadString("Header", "Title", ""), "big");
  EXPECT_TRUE(ini.SectionExists("data"));
  RecordProperty("load_ms", int(ms)); // speed is measured by bench_ini, not asserted here
}
