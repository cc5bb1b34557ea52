#include "TestSupport.h"
#include "ksCommon.h"
#include "tqEvents.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void WriteBytes(const QString &name, const QByteArray &bytes) {
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
  f.write(bytes);
}

QByteArray ReadBytes(const QString &name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Entries(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A settings folder and a program folder of its own, and no switches, for each test.
class Settings : public ::testing::Test {
protected:
  TTempDir FConfig, FProgram;
  TDialogScope FDialogs;
  void SetUp() override {
    SetSettingsFolder(FConfig.Path());
    SetProgramFolder(FProgram.Path());
    WriteBytes(FProgram.File("Kestrane_Instruments.xml"), "<Kestrane><Notes/></Kestrane>\n"); // a catalog, if empty
    FOldDebug = DebugMode;
    DebugMode = false;
  }
  void TearDown() override {
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
    DebugMode = FOldDebug;
  }
  QString RegistryFile() const { return FConfig.File("registry.ini"); }
  bool FOldDebug = false;
};
} // namespace

TEST_F(Settings, RegistryThenINIThenDefault) {
  WriteBytes(FConfig.File("Quillet.ini"), "[Export]\r\nPath=ini path\r\nOnlyIni=7\r\nRatio=2,5\r\n[Ports]\r\nOn=1\r\n");
  TCatalog catalog;
  EXPECT_EQ(catalog.INIFileName(), FConfig.File("Quillet.ini"));
  catalog.WriteRegistryString("Export", "Path", "registry path");

  struct Case {
    const char *section, *key, *expected;
  };
  const Case cases[] = {
      {"Export", "Path", "registry path"}, {"", "Export/Path", "registry path"}, {"Export\\", "Path", "registry path"},
      {"export", "PATH", "registry path"}, {"Export", "OnlyIni", "7"},           {"Export", "Missing", "default"},
      {"Export/Sub", "Path", "default"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(catalog.ReadRegistryString(c.section, c.key, "default"), QString(c.expected)) << c.section << c.key;
  EXPECT_EQ(catalog.ReadRegistryInteger("Export", "OnlyIni", 0), 7);
  EXPECT_EQ(catalog.ReadRegistryInteger("Export", "Path", 3), 3); // not a number
  EXPECT_DOUBLE_EQ(catalog.ReadRegistryFloat("Export", "Ratio", 0), 2.5);
  EXPECT_TRUE(catalog.ReadRegistryBoolean("Ports", "On", false));
  EXPECT_FALSE(catalog.RegistryItemExists("Export", "OnlyIni")); // the INI file is not the registry

  catalog.WriteRegistryInteger("Ports", "On", 0);
  catalog.WriteRegistryFloat("Chart", "Scale", 0.1);
  catalog.WriteRegistryBoolean("Chart", "Legend", true);
  EXPECT_FALSE(catalog.ReadRegistryBoolean("Ports", "On", true));
  EXPECT_DOUBLE_EQ(catalog.ReadRegistryFloat("Chart", "Scale", 0), 0.1);
  EXPECT_TRUE(catalog.ReadRegistryBoolean("Chart", "Legend", false));
  EXPECT_EQ(catalog.ReadRegistryString("Chart", "Legend", ""), "1");
  catalog.DeleteRegistryItem("Export", "Path");
  EXPECT_EQ(catalog.ReadRegistryString("Export", "Path", ""), "ini path");
  // the INI file is read only
  EXPECT_EQ(ReadBytes(FConfig.File("Quillet.ini")),
            QByteArray("[Export]\r\nPath=ini path\r\nOnlyIni=7\r\nRatio=2,5\r\n[Ports]\r\nOn=1\r\n"));

  // both programs share one store: a second module reads what the first wrote
  TCatalog other;
  EXPECT_DOUBLE_EQ(other.ReadRegistryFloat("Chart", "Scale", 0), 0.1);
}

TEST_F(Settings, INIFileLocationAndRedirection) {
  {
    TCatalog catalog; // nothing anywhere: the fixed name in the settings folder
    EXPECT_EQ(catalog.INIFileName(), FConfig.File("Quillet.ini"));
    EXPECT_EQ(catalog.XMLPath(), FProgram.Path() + "/");
    EXPECT_EQ(catalog.HelpFile(), QString());
  }
  // beside the program, its name's case ignored; one level of redirection, with "\" as separator
  QDir(FProgram.Path()).mkpath("cat");
  WriteBytes(FProgram.File("QUILLET.INI"), "[Settings]\r\nFile=sub\\real.ini\r\n");
  QDir(FProgram.Path()).mkpath("sub");
  WriteBytes(FProgram.File("sub/real.ini"),
             "[XML]\r\nPath=..\\cat\\\r\n[Help]\r\nFile=help.chm\r\n[Settings]\r\nFile=x.ini\r\n");
  WriteBytes(FProgram.File("sub/help.chm"), "help");
  TCatalog catalog;
  EXPECT_EQ(catalog.INIFileName(), FProgram.File("sub/real.ini"));
  EXPECT_EQ(catalog.XMLPath(), FProgram.File("cat") + "/");
  EXPECT_EQ(catalog.HelpFile(), FProgram.File("sub/help.chm"));

  // the registry's folder list comes first
  TTempDir elsewhere;
  const QString name = QCoreApplication::applicationName() + ".ini";
  WriteBytes(elsewhere.File(name), "[A]\r\nB=from list\r\n");
  catalog.WriteRegistryString(QCoreApplication::applicationName(), "INIFile", "/nowhere;" + elsewhere.Path());
  TCatalog listed;
  EXPECT_EQ(listed.INIFileName(), elsewhere.File(name));
  EXPECT_EQ(listed.ReadRegistryString("A", "B", ""), "from list");
}

TEST_F(Settings, DebugWritesDefaultsIntoTheINIFile) {
  DebugMode = true;
  TCatalog catalog;
  TMemIniFile ini(FConfig.File("Quillet.ini"));
  EXPECT_EQ(ini.ReadString("XML", "Path", ""), FProgram.Path());
  EXPECT_EQ(ini.ReadString("Help", "File", ""), FProgram.Path() + "/" + QCoreApplication::applicationName() + ".chm");
}

TEST_F(Settings, ListsWithItems) {
  TCatalog catalog;
  TStringList items;
  for (int i = 0; i < 25; ++i)
    items.Add(QString("item %1").arg(i));
  catalog.WriteRegistryString("Terminal", "Commands", "current", &items);
  EXPECT_TRUE(catalog.RegistryItemExists("Terminal\\Commands", "19"));
  EXPECT_FALSE(catalog.RegistryItemExists("Terminal\\Commands", "20"));

  TStringList read;
  read.Add("stale");
  EXPECT_EQ(catalog.ReadRegistryString("Terminal", "Commands", "", &read), "current");
  EXPECT_EQ(read.Count(), 20);
  EXPECT_EQ(read.Strings(0), "item 0");

  // a list that shrinks reads back with no old entries
  TStringList three;
  three.SetText("c\nb\na");
  catalog.WriteRegistryString("Terminal", "Commands", "c", &three);
  catalog.ReadRegistryString("Terminal", "Commands", "", &read);
  EXPECT_EQ(read.ToStringList(), QStringList({"c", "b", "a"}));

  // empty values are skipped without ending the list; a gap ends it
  catalog.Registry()->WriteString("Gaps", "0", "x");
  catalog.Registry()->WriteString("Gaps", "1", "");
  catalog.Registry()->WriteString("Gaps", "2", "y");
  catalog.Registry()->WriteString("Gaps", "4", "z");
  catalog.ReadRegistryString("", "Gaps", "", &read);
  EXPECT_EQ(read.ToStringList(), QStringList({"x", "y"}));
}

TEST_F(Settings, SavedLists) {
  TCatalog catalog;
  EXPECT_EQ(catalog.TCPAddress(), "");
  EXPECT_EQ(catalog.TCPPort(), 0);
  catalog.SetTCPAddress("10.0.0.5:4001");
  catalog.SetTCPAddress("probe:23");
  catalog.SetTCPAddress("bad:port");
  catalog.SetTCPAddress("neg:-4");
  catalog.SetTCPAddress("nohost");
  catalog.SetTCPAddress("10.0.0.5:4001"); // already there: moved to the top, not doubled
  EXPECT_EQ(catalog.TCPAddresses()->ToStringList(),
            QStringList({"10.0.0.5:4001", "nohost", "neg:-4", "bad:port", "probe:23"}));
  EXPECT_EQ(catalog.TCPHost(), "10.0.0.5");
  EXPECT_EQ(catalog.TCPPort(), 4001);
  EXPECT_EQ(catalog.TCPHosts()->ToStringList(), QStringList({"10.0.0.5", "nohost", "neg", "bad", "probe"}));
  EXPECT_EQ(catalog.TCPPorts()->ToStringList(), QStringList({"4001", "23"}));
  struct Case {
    const char *address;
    const char *host;
    int port;
  };
  for (const Case &c : {Case{"nohost", "nohost", 0}, Case{"bad:port", "bad", 0}, Case{"neg:-4", "neg", 0}}) {
    catalog.SetTCPAddress(c.address);
    EXPECT_EQ(catalog.TCPHost(), QString(c.host));
    EXPECT_EQ(catalog.TCPPort(), c.port) << c.address;
  }

  // another program's module sees every change, and a shortened list stays short there
  TCatalog other;
  EXPECT_EQ(other.TCPAddresses()->Count(), 5);
  TStringList two;
  two.SetText("a:1\nb:2");
  other.SetTCPAddresses(&two);
  EXPECT_EQ(catalog.TCPAddresses()->ToStringList(), QStringList({"a:1", "b:2"}));
  EXPECT_FALSE(catalog.RegistryItemExists("Ports\\TCPIP\\Connections", "2"));

  catalog.SetBLEDevice("Probe A");
  catalog.SetBLEDevice("Probe B");
  EXPECT_EQ(other.BLEDevice(), "Probe B");
  EXPECT_EQ(other.BLEDevices()->ToStringList(), QStringList({"Probe B", "Probe A"}));

  catalog.RecentUploads()->Add("/tmp/fw1.hex");
  catalog.RecentUploads()->Insert(0, "/tmp/fw2.hex");
  EXPECT_EQ(other.RecentUploads()->ToStringList(), QStringList({"/tmp/fw2.hex", "/tmp/fw1.hex"}));
  TStringList one;
  one.Add("CTD 1");
  other.SetRecentInstruments(&one);
  EXPECT_EQ(catalog.RecentInstruments()->ToStringList(), QStringList({"CTD 1"}));
  other.RecentInstruments()->Clear();
  EXPECT_EQ(catalog.RecentInstruments()->Count(), 0);
}

// A remembered address's port is decimal digits: one written in hexadecimal or with a sign (a
// hand-edited store) is no port, and is not offered in the list of ports.
TEST_F(Settings, ARememberedPortIsDecimalDigitsOnly) {
  TCatalog catalog;
  const struct {
    const char *Address;
    int Port;
  } cases[] = {{"h:x50", 0}, {"h:$50", 0}, {"h:0x50", 0}, {"h:+80", 0}, {"h:0080", 80}, {"h:80", 80}};
  for (const auto &c : cases) {
    catalog.SetTCPAddress(c.Address);
    EXPECT_EQ(catalog.TCPPort(), c.Port) << c.Address;
  }
  EXPECT_EQ(catalog.TCPPorts()->ToStringList(), QStringList({"80", "0080"}));
}

// Writes its share of settings when started by the two-process test; skipped otherwise.
TEST(SettingsChild, DISABLED_Writer) {
  const QString folder = qEnvironmentVariable("KESTRANE_TEST_CHILD");
  ASSERT_FALSE(folder.isEmpty());
  TRegistryIniFile registry("Software\\Kestrane", folder + "/registry.ini");
  registry.WriteString("Child", "Started", "1");
  for (int i = 0; i < 150; ++i)
    registry.WriteInteger("Child", QString::number(i), i);
}

TEST_F(Settings, TwoProgramsWritingAtOnceLoseNothing) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KESTRANE_TEST_CHILD", FConfig.Path());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsChild.DISABLED_Writer"});
  ASSERT_TRUE(child.waitForStarted(Scaled(30000)));

  TRegistryIniFile registry("Software\\Kestrane", RegistryFile());
  QElapsedTimer wait;
  wait.start();
  while (!registry.ValueExists("Child", "Started") && wait.elapsed() < Scaled(60000))
    QThread::msleep(1);
  ASSERT_TRUE(registry.ValueExists("Child", "Started")) << "the second process did not start writing";
  for (int i = 0; i < 150; ++i)
    registry.WriteInteger("Parent", QString::number(i), i);
  ASSERT_TRUE(child.waitForFinished(Scaled(120000)));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

  TRegistryIniFile fresh("Software\\Kestrane", RegistryFile());
  int lost = 0;
  for (int i = 0; i < 150; ++i) {
    lost += fresh.ReadInteger("Parent", QString::number(i), -1) != i;
    lost += fresh.ReadInteger("Child", QString::number(i), -1) != i;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(registry.ReadInteger("Child", "149", -1), 149); // the first reader sees the other's writes
}

TEST_F(Settings, DamagedRegistryIsSetAside) {
  {
    TRegistryIniFile registry("Software\\Kestrane", RegistryFile());
    registry.WriteString("Export", "Path", "/data");
    registry.WriteInteger("Export", "Count", 3);
  }
  const QByteArray good = ReadBytes(RegistryFile());
  const QByteArray garbage = QByteArray::fromHex("0001fffe20676172626167650089504e47");
  for (const QByteArray &damaged : {good.left(good.size() - 4), garbage, good.left(good.size() / 2) + garbage}) {
    SCOPED_TRACE(damaged.toHex().toStdString());
    for (const QString &f : Entries(FConfig.Path()))
      QFile::remove(FConfig.File(f));
    WriteBytes(RegistryFile(), damaged);
    FDialogs->Shown.clear();

    TCatalog catalog; // goes on with defaults
    ASSERT_EQ(FDialogs->Shown.size(), 1);
    EXPECT_TRUE(FDialogs->Shown[0].contains("damaged")) << FDialogs->Shown[0].toStdString();
    EXPECT_EQ(catalog.ReadRegistryString("Export", "Path", "default"), "default");
    QStringList aside = Entries(FConfig.Path()).filter(".corrupt-");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadBytes(FConfig.File(aside[0])), damaged); // kept as it was

    catalog.WriteRegistryString("Export", "Path", "/new");
    TCatalog again;
    EXPECT_EQ(again.ReadRegistryString("Export", "Path", ""), "/new");
    EXPECT_EQ(FDialogs->Shown.size(), 1);
  }
}

TEST_F(Settings, RegistryKeepsTypesAndOddTexts) {
  TRegistryIniFile registry("Software\\Kestrane", RegistryFile());
  const QString odd = " lead, trail \r\n%41=[x];\t\u00e9\u4e2d ";
  registry.WriteString("Odd=[Key]", "=name;", odd);
  registry.WriteFloat("Numbers", "Pi", 3.14159);
  registry.WriteInteger("Numbers", "Neg", -12);
  registry.WriteString("Numbers", "Text", "42");
  registry.WriteString("Ports\\AutoConnect\\", "Interval", "5");
  TRegistryIniFile fresh("SOFTWARE\\kestrane\\", RegistryFile());
  EXPECT_EQ(fresh.ReadString("odd=[key]", "=NAME;", ""), odd);
  EXPECT_DOUBLE_EQ(fresh.ReadFloat("Numbers", "Pi", 0), 3.14159);
  EXPECT_EQ(fresh.ReadInteger("Numbers", "Neg", 0), -12);
  EXPECT_EQ(fresh.ReadInteger("Numbers", "Text", 0), 42);
  EXPECT_EQ(fresh.ReadInteger("Numbers", "Pi", 9), 9);
  EXPECT_EQ(fresh.ReadString("Ports\\AutoConnect", "Interval", ""), "5");
  EXPECT_TRUE(fresh.SectionExists("Ports"));
  TStringList sections;
  fresh.ReadSections(sections);
  EXPECT_EQ(sections.ToStringList(), QStringList({"Odd=[Key]", "Numbers", "Ports"}));
  fresh.EraseSection("ports");
  EXPECT_FALSE(registry.SectionExists("Ports\\AutoConnect"));
  EXPECT_TRUE(registry.ValueExists("Numbers", "Pi"));
}

namespace {
// Starts this test program again as the other program, running one of the SettingsChild cases.
void StartChild(QProcess &child, const QString &Folder, const char *Case) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KESTRANE_TEST_CHILD", Folder);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", QString("--gtest_filter=SettingsChild.DISABLED_%1").arg(Case)});
  ASSERT_TRUE(child.waitForStarted(Scaled(30000)));
}

bool WaitForValue(const TRegistryIniFile &Registry, const char *Section, const char *Key) {
  QElapsedTimer wait;
  wait.start();
  while (!Registry.ValueExists(Section, Key) && wait.elapsed() < Scaled(60000))
    QThread::msleep(1);
  return Registry.ValueExists(Section, Key);
}

// Shortens the wait for the other program's lock for one test.
struct TLockWaitScope {
  explicit TLockWaitScope(int Ms) { TRegistryIniFile::SetLockWait(Ms); }
  ~TLockWaitScope() { TRegistryIniFile::SetLockWait(10000); }
};
} // namespace

// Adds 40 addresses of its own through the catalog, as the other program would.
TEST(SettingsChild, DISABLED_ListWriter) {
  const QString folder = qEnvironmentVariable("KESTRANE_TEST_CHILD");
  ASSERT_FALSE(folder.isEmpty());
  TDialogScope dialogs;
  TTempDir program;
  SetSettingsFolder(folder);
  SetProgramFolder(program.Path());
  TCatalog catalog;
  catalog.WriteRegistryString("Child", "Started", "1");
  for (int i = 0; i < 40; ++i)
    catalog.SetTCPAddress(QString("B%1:4000").arg(i));
}

// Writes settings without a pause until the parent says it is done (a minute at most, scaled).
TEST(SettingsChild, DISABLED_BusyWriter) {
  const QString folder = qEnvironmentVariable("KESTRANE_TEST_CHILD");
  ASSERT_FALSE(folder.isEmpty());
  TRegistryIniFile registry("Software\\Kestrane", folder + "/registry.ini");
  QElapsedTimer t;
  t.start();
  for (int i = 0; !registry.ValueExists("Parent", "Done") && t.elapsed() < Scaled(60000); ++i)
    registry.WriteInteger("Child", "Count", i);
}

TEST_F(Settings, TwoProgramsChangingOneListLoseNoEntry) {
  QProcess child;
  StartChild(child, FConfig.Path(), "ListWriter");
  TCatalog catalog;
  ASSERT_TRUE(WaitForValue(*catalog.Registry(), "Child", "Started")) << "the second process did not start";
  for (int i = 0; i < 40; ++i)
    catalog.SetTCPAddress(QString("A%1:4000").arg(i));
  ASSERT_TRUE(child.waitForFinished(Scaled(120000)));
  EXPECT_EQ(child.exitCode(), 0);

  const QStringList stored = catalog.TCPAddresses()->ToStringList();
  EXPECT_EQ(stored.size(), 80);
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(stored.contains(QString("A%1:4000").arg(i))) << i;
    EXPECT_TRUE(stored.contains(QString("B%1:4000").arg(i))) << i;
  }
  EXPECT_EQ(stored.front(), catalog.TCPAddress());

  // a list kept and changed later keeps what the other program added meanwhile, and what it
  // removed stays removed
  TStrings *kept = catalog.RecentUploads();
  TCatalog other;
  other.RecentUploads()->Add("/fw/other.hex");
  kept->Add("/fw/mine.hex");
  EXPECT_EQ(other.RecentUploads()->ToStringList(), QStringList({"/fw/other.hex", "/fw/mine.hex"}));
  kept = catalog.RecentUploads();
  other.RecentUploads()->Delete(0);
  kept->Insert(0, "/fw/third.hex");
  EXPECT_EQ(other.RecentUploads()->ToStringList(), QStringList({"/fw/third.hex", "/fw/mine.hex"}));
}

TEST_F(Settings, AWaitingProgramGetsItsTurnWhileAnotherWrites) {
  QProcess child;
  StartChild(child, FConfig.Path(), "BusyWriter");
  TRegistryIniFile registry("Software\\Kestrane", RegistryFile());
  ASSERT_TRUE(WaitForValue(registry, "Child", "Count")) << "the second process did not start";
  qint64 slowest = 0;
  QElapsedTimer t;
  for (int i = 0; i < 20; ++i) {
    t.start();
    registry.WriteInteger("Parent", QString::number(i), i);
    slowest = std::max(slowest, t.elapsed());
    QThread::msleep(20); // as a user's changes come, with the other program writing all along
  }
  registry.WriteString("Parent", "Done", "1");
  ASSERT_TRUE(child.waitForFinished(Scaled(120000)));
  EXPECT_EQ(child.exitCode(), 0);
  // The other program yields to a noted waiter for a second; a waiter it starves sits out the
  // whole lock wait (ten seconds) and fails. Half of that stays far above a busy machine's delays.
  EXPECT_LT(slowest, Scaled(5000));
  TRegistryIniFile fresh("Software\\Kestrane", RegistryFile());
  EXPECT_EQ(fresh.ReadInteger("Parent", "19", -1), 19);
  EXPECT_GT(fresh.ReadInteger("Child", "Count", -1), 0);
}

TEST_F(Settings, SavedListWriteFailureIsRaised) {
  TCatalog catalog;
  catalog.SetTCPAddress("10.0.0.1:4001");
  TLockWaitScope wait(200);
  QLockFile held(RegistryFile() + ".lock"); // the other program holds the store
  ASSERT_TRUE(held.tryLock(0));
  EXPECT_THROW(catalog.SetTCPAddress("10.0.0.2:4001"), EWriteError);
  EXPECT_THROW(catalog.TCPAddresses()->Add("10.0.0.3:4001"), EWriteError);
  held.unlock();
  EXPECT_EQ(catalog.TCPAddresses()->ToStringList(), QStringList({"10.0.0.1:4001"}));
}

// Settings another program holds (a stuck one: it keeps the lock) are said at start, naming the
// file and whether changes are kept; the start does not sit out the lock wait, and no later change
// waits for the lock or fails.
TEST_F(Settings, SettingsHeldByAnotherProgramAreSaidAtStart) {
  {
    TCatalog first;
    first.WriteRegistryString("Export", "Path", "/before");
  }
  const QByteArray before = ReadBytes(RegistryFile());
  QLockFile held(RegistryFile() + ".lock");
  ASSERT_TRUE(held.tryLock(0));
  TLockWaitScope wait(Scaled(120000)); // what a change would wait for it
  QElapsedTimer started;
  started.start();
  std::unique_ptr<TCatalog> catalog;
  ASSERT_NO_THROW(catalog = std::make_unique<TCatalog>());
  EXPECT_LT(started.elapsed(), Scaled(60000));
  ASSERT_EQ(FDialogs->Shown.size(), 1) << FDialogs->Shown.join('|').toStdString();
  EXPECT_TRUE(FDialogs->Shown[0].contains(RegistryFile()) && FDialogs->Shown[0].contains("held by another program") &&
              FDialogs->Shown[0].contains("not saved"))
      << FDialogs->Shown[0].toStdString();
  EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", ""), "/before");
  started.start();
  ASSERT_NO_THROW(catalog->WriteRegistryString("Export", "Path", "/in memory"));
  ASSERT_NO_THROW(catalog->SetTCPAddress("probe:23"));
  EXPECT_LT(started.elapsed(), Scaled(60000));
  EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", ""), "/in memory");
  EXPECT_EQ(ReadBytes(RegistryFile()), before);
}

// A lock file that cannot be made is no other program holding the settings: said at once, naming
// the lock file and the system's reason, and no change waits for it or fails.
TEST_F(Settings, ALockThatCannotBeMadeIsSaidWithItsReason) {
  {
    TCatalog first;
    first.WriteRegistryString("Export", "Path", "/before");
  }
  WriteBytes(FConfig.File("plain"), "");
  const QString lock = RegistryFile() + ".lock";
  const struct {
    const char *Case;
    QString Folder;
    std::function<bool()> Block;
    QString Why;
    QString Kept;
  } cases[] = {
      {"a folder at the lock", FConfig.Path(), [&] { return QDir().mkpath(lock); }, "it is a folder", "/before"},
      {"a pipe at the lock", FConfig.Path(),
       [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }, "not a regular file", "/before"},
      {"its folder under a file", FConfig.File("plain") + "/Kestrane", [] { return true; },
       QString::fromLocal8Bit(std::strerror(ENOTDIR)), ""},
  };
  TLockWaitScope wait(Scaled(120000)); // what waiting for another program would take
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    SetSettingsFolder(c.Folder);
    ASSERT_TRUE(c.Block());
    FDialogs->Shown.clear();
    QElapsedTimer started;
    started.start();
    std::unique_ptr<TCatalog> catalog;
    ASSERT_NO_THROW(catalog = std::make_unique<TCatalog>());
    ASSERT_NO_THROW(catalog->WriteRegistryString("Export", "Path", "/in memory"));
    EXPECT_LT(started.elapsed(), Scaled(60000));
    ASSERT_EQ(FDialogs->Shown.size(), 1) << FDialogs->Shown.join('|').toStdString();
    const QString &said = FDialogs->Shown[0];
    EXPECT_TRUE(said.contains(c.Folder + "/registry.ini.lock") && said.contains(c.Why) && said.contains("not saved") &&
                !said.contains("another program"))
        << said.toStdString();
    EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", ""), "/in memory");
    catalog.reset();
    QFileInfo(lock).isDir() ? QDir().rmdir(lock) : QFile::remove(lock);
  }
  SetSettingsFolder(FConfig.Path());
  EXPECT_EQ(TCatalog().ReadRegistryString("Export", "Path", ""), "/before");
}

// A lock file no live program can hold is taken at once, well inside the wait for another
// program: an empty one (what a kill between its creation and its first write leaves), fresh or
// seconds old, a link to nothing, and a killed program's. A link to something is refused at once
// with its reason. A live program's lock stays held, also once it is older than 30 s.
TEST_F(Settings, ALockNoLiveProgramHoldsIsTakenAtOnce) {
  const QString file = FConfig.File("shared.json"), lock = file + ".lock";
  const auto aged = [&](int Seconds) {
    QFile f(lock);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTime().addSecs(-Seconds), QFileDevice::FileModificationTime);
  };
  QProcess gone; // a program killed while it held the lock
  gone.start("sleep", {"60"});
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 killed = gone.processId();
  gone.kill();
  ASSERT_TRUE(gone.waitForFinished());
  QLockFile live(lock); // this process holds it: a live program
  const struct {
    const char *Case;
    std::function<bool()> Make;
    bool Taken;
    QString Why; // of a refusal
  } cases[] = {
      {"an empty lock file", [&] { return QFile(lock).open(QIODevice::WriteOnly); }, true, ""},
      {"an empty lock file seconds old", [&] { return QFile(lock).open(QIODevice::WriteOnly) && aged(5); }, true, ""},
      {"a link to nothing", [&] { return QFile::link(lock + ".gone", lock); }, true, ""},
      {"a killed program's lock",
       [&] {
         WriteBytes(lock, QByteArray::number(killed) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
         return true;
       },
       true, ""},
      {"a link to a file", [&] { return QFile::link(file, lock); }, false, "it is a link"},
      {"a live program's lock a minute old", [&] { return live.tryLock(0) && aged(60); }, false, ""},
  };
  WriteBytes(file, "{}");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    ASSERT_TRUE(c.Make());
    TFileLock taker(file);
    QElapsedTimer took;
    took.start();
    const int wait = Scaled(20000);
    EXPECT_EQ(taker.Lock(c.Taken ? wait : 300), c.Taken);
    EXPECT_TRUE(taker.Fault().contains(c.Why)) << taker.Fault().toStdString();
    if (c.Taken) {
      EXPECT_LT(took.elapsed(), wait / 10) << "ms waited";
      taker.Unlock();
    }
    live.unlock();
    QFile::remove(lock);
  }
}

// A program inside QLockFile's tryLock has made its lock file and holds its flock, but has not
// yet written its name: its lock is not taken, however long it takes to write the name.
TEST_F(Settings, ALockALiveProgramIsStillNamingIsNotTaken) {
  const QString file = FConfig.File("shared.json"), lock = file + ".lock";
  WriteBytes(file, "{}");
  const int maker = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(maker, 0);
  ASSERT_EQ(::flock(maker, LOCK_EX | LOCK_NB), 0);
  struct stat made {};
  ASSERT_EQ(::fstat(maker, &made), 0);
  TFileLock taker(file);
  EXPECT_FALSE(taker.Lock(Scaled(1500))) << "a live program's lock was taken: both would hold it";
  EXPECT_TRUE(taker.Fault().isEmpty()) << taker.Fault().toStdString();
  struct stat now {};
  EXPECT_TRUE(::lstat(QFile::encodeName(lock).constData(), &now) == 0 && now.st_ino == made.st_ino)
      << "the live program's lock file was removed";
  ::close(maker);
}

// What a kill leaves beside an empty lock: QLockFile's removal guard left empty, as a link to
// nothing or as a folder. None of them holds the lock back: it is taken at once.
TEST_F(Settings, AnOrphanLockWithALeftOverRemovalGuardIsTakenAtOnce) {
  const QString file = FConfig.File("shared.json"), lock = file + ".lock", guard = lock + ".rmlock";
  WriteBytes(file, "{}");
  const struct {
    const char *Case;
    std::function<bool()> Make;
  } cases[] = {
      {"an empty guard", [&] { return QFile(guard).open(QIODevice::WriteOnly); }},
      {"a guard linking to nothing", [&] { return QFile::link(guard + ".gone", guard); }},
      {"a guard that is a folder", [&] { return QDir().mkdir(guard); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));
    ASSERT_TRUE(c.Make());
    TFileLock taker(file);
    QElapsedTimer took;
    took.start();
    const int wait = Scaled(4000);
    EXPECT_TRUE(taker.Lock(wait)) << taker.Fault().toStdString();
    EXPECT_LT(took.elapsed(), wait / 4) << "ms waited";
    taker.Unlock();
    QFile::remove(lock);
    QFile::remove(guard);
    QDir().rmdir(guard);
  }
}

// An empty lock left in a folder this user cannot write: nothing can remove it, so the lock is
// refused at once with the system's reason, as it is in such a folder with no lock file.
TEST_F(Settings, AnOrphanLockInAReadOnlyFolderIsRefusedAtOnce) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  const QString file = FConfig.File("shared.json"), lock = file + ".lock";
  WriteBytes(file, "{}");
  ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::setPermissions(FConfig.Path(), QFile::ReadOwner | QFile::ExeOwner));
  TFileLock taker(file);
  QElapsedTimer took;
  took.start();
  const int wait = Scaled(4000);
  EXPECT_FALSE(taker.Lock(wait));
  EXPECT_LT(took.elapsed(), wait / 4) << "ms waited";
  EXPECT_TRUE(taker.Fault().contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << taker.Fault().toStdString();
  QFile::setPermissions(FConfig.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A store that cannot be read, or a damaged one that cannot be set aside, is reported and the
// program goes on with defaults; it never stops at start.
TEST_F(Settings, StartsOnDefaultsWhenTheStoreCannotBeRead) {
  QDir(FConfig.Path()).mkpath("registry.ini"); // a folder where the file should be
  {
    std::unique_ptr<TCatalog> catalog;
    ASSERT_NO_THROW(catalog = std::make_unique<TCatalog>());
    ASSERT_EQ(FDialogs->Shown.size(), 1);
    EXPECT_TRUE(FDialogs->Shown[0].contains(RegistryFile())) << FDialogs->Shown[0].toStdString();
    EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", "default"), "default");
    catalog->WriteRegistryString("Export", "Path", "/kept in memory");
    catalog->SetTCPAddress("probe:23");
    EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", "default"), "/kept in memory");
    EXPECT_EQ(catalog->TCPAddress(), "probe:23");
    EXPECT_TRUE(QFileInfo(RegistryFile()).isDir());
  }
  QDir(RegistryFile()).removeRecursively();

  WriteBytes(RegistryFile(), "garbage\n");
  QDir(FConfig.Path()).mkpath("registry.ini.lock"); // no lock can be made, as in a full or read-only folder
  FDialogs->Shown.clear();
  TLockWaitScope wait(200);
  std::unique_ptr<TCatalog> catalog;
  ASSERT_NO_THROW(catalog = std::make_unique<TCatalog>());
  ASSERT_EQ(FDialogs->Shown.size(), 1) << FDialogs->Shown.join("|").toStdString();
  EXPECT_TRUE(FDialogs->Shown[0].contains("could not be set aside") && FDialogs->Shown[0].contains("it is a folder") &&
              FDialogs->Shown[0].contains("not saved"))
      << FDialogs->Shown[0].toStdString();
  EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", "default"), "default");
  EXPECT_EQ(ReadBytes(RegistryFile()), "garbage\n");
}

// Only a regular file is read as settings: a pipe would hold the start in its open and a device
// would be read without end. Each is reported as a folder is, naming the file, on defaults.
TEST_F(Settings, OnlyARegularFileIsReadAsSettings) {
  for (const char *name : {"registry.ini", "Quillet.ini"})
    for (const bool pipe : {true, false}) {
      const QString file = FConfig.File(name);
      SCOPED_TRACE(file.toStdString() + (pipe ? " as a pipe" : " as a link to /dev/zero"));
      ASSERT_TRUE(pipe ? ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0
                       : QFile::link("/dev/zero", file));
      FDialogs->Shown.clear();
      std::unique_ptr<TCatalog> catalog;
      ASSERT_NO_THROW(catalog = std::make_unique<TCatalog>());
      ASSERT_EQ(FDialogs->Shown.size(), 1) << FDialogs->Shown.join('|').toStdString();
      EXPECT_TRUE(FDialogs->Shown[0].contains(file) && FDialogs->Shown[0].contains("not a regular file"))
          << FDialogs->Shown[0].toStdString();
      EXPECT_EQ(catalog->ReadRegistryString("Export", "Path", "default"), "default");
      catalog.reset();
      ASSERT_TRUE(QFile::remove(file));
    }
}

// The developer's icon export: strips of both lists and one bitmap per named action, written
// only when older than the unit that defines the icons (or forced); one-colour bitmaps are none.
TEST_F(Settings, ExportImagesWritesStripsAndActionIcons) {
  TTempDir root;
  QDir(root.Path()).mkpath("bin");
  SetProgramFolder(root.File("bin"));
  TCatalog catalog;
  ASSERT_NE(catalog.Images_Standard(), nullptr);
  EXPECT_EQ(catalog.Images_Standard()->Width(), 16);
  EXPECT_EQ(catalog.Images_Large()->Height(), 32);
  EXPECT_EQ(catalog.Images_Large()->Count(), catalog.Images_Standard()->Count());

  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  red.setPixel(0, 0, qRgb(0, 0, 255));
  const int index = catalog.Images_Standard()->Add(red);
  ASSERT_EQ(catalog.Images_Large()->Add(red), index);
  TActionList actions;
  actions.SetImages(catalog.Images_Standard());
  auto *open = new TCustomAction(&actions);
  open->SetName("ActOpen");
  open->SetImageIndex(index);
  auto *blank = new TCustomAction(&actions);
  blank->SetName("ActBlank");
  (new TCustomAction(&actions))->SetImageIndex(index); // no name: not exported

  QStringList log;
  TComponent listener;
  SystemEvents()->Add(&listener, TLogEvent::Bind(&listener, [&](TObject *, const QString &a, const QString &d) {
    log << a + ": " + d;
  }));
  catalog.ExportImages(&actions, false); // no Images folder: nothing
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(Entries(root.Path()), QStringList({"bin"}));

  QDir(root.Path()).mkpath("Images");
  QDir(root.Path()).mkpath("src/app");
  WriteBytes(root.File("src/app/ksCommon_images.cpp"), "icons");
  catalog.ExportImages(&actions, false); // nothing exported yet: older than the source
  EXPECT_EQ(QImage(root.File("Images/Images_Standard.bmp")).size(),
            QSize(160, 16 * ((catalog.Images_Standard()->Count() + 9) / 10)));
  EXPECT_EQ(QImage(root.File("Images/Images_Large.bmp")).size(),
            QSize(320, 32 * ((catalog.Images_Large()->Count() + 9) / 10)));
  const QImage small(root.File("Images/16x16/ActOpen.bmp")), large(root.File("Images/32x32/ActOpen.bmp"));
  EXPECT_EQ(small.size(), QSize(16, 16));
  EXPECT_EQ(small.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(large.size(), QSize(32, 32));
  EXPECT_FALSE(QFile::exists(root.File("Images/16x16/ActBlank.bmp")));
  EXPECT_TRUE(log.contains("Exporting: ActOpen.bmp")) << log.join(", ").toStdString();

  log.clear();
  catalog.ExportImages(&actions, false); // all current: nothing written again
  EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
  catalog.ExportImages(&actions, true);
  EXPECT_TRUE(log.contains("Exporting: Images_Large.bmp")) << log.join(", ").toStdString();
}
