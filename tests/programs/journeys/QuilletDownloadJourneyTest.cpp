// Quillet fetching what loggers kept in their memory, driven as a field user drives it against
// quillet-sim and the shipped catalog alone: two casts with the profiler's block protocol, two
// with ZMODEM, then three days synced from a level recorder's day folders. Every file is checked
// by content; what the journey leaves stays in build/test/tests/journeys/quillet_download/.
#include "JourneySupport.h"
#include "TestSupport.h"
#include "Registry.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
bool Save(const QString &File, const QByteArray &Data) {
  QDir().mkpath(QFileInfo(File).path());
  QFile f(File);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// A CORVA cast as the profiler keeps it: its text line, a little-endian header block of 300
// bytes ending in ETX, then 16-byte records (ticks, sound velocity, pressure, temperature).
QByteArray Cast(int Minute, float FirstSV, int Records) {
  QByteArray h(300, '\0');
  const auto f32 = [](QByteArray &B, int At, float V) { qToLittleEndian<float>(V, B.data() + At); };
  qToLittleEndian<quint16>(300, h.data());
  h[2] = 1; // CORVA family
  h[3] = 2; // CTD
  h[4] = 4; // ticks a second
  const char when[7] = {20, 26, 3, 14, 10, char(Minute), 0};
  std::memcpy(h.data() + 5, when, 7);
  f32(h, 20, 40417);
  h.replace(28, 5, "591D3");
  h[62] = 4; // samples a second
  h[108] = 1;
  h[299] = 3;
  QByteArray out = "CORVA CTD 40417\r\n" + h;
  for (int r = 0; r < Records; ++r) {
    QByteArray rec(16, '\0');
    qToLittleEndian<quint32>(quint32(r * 4), rec.data());
    f32(rec, 4, FirstSV + 0.5f * float(r));
    f32(rec, 8, 1.25f * float(r));
    f32(rec, 12, 14.5f - 0.01f * float(r));
    out += rec;
  }
  return out;
}

// A level recorder's day: its text preamble, the big-endian set-up block, 16-bit samples.
QByteArray LevelDay(const QDate &Day, int Samples) {
  QByteArray b = "JWC level recorder\r\n01 0.5 1 100000\r\n12.6\r\nQuay 7\r\n1234\r\n";
  const auto u16 = [&](int V) {
    b += char(V >> 8);
    b += char(V & 0xff);
  };
  b += char(Day.day());
  u16(10); // minutes between readings
  b += char(0);
  for (const int v : {Day.day(), Day.month(), Day.year() / 100, Day.year() % 100, 0, 0, 0})
    b += char(v);
  b += QByteArray("Quay 7").leftJustified(64, '\0');
  b += char(0); // depth as it comes
  b += char(0); // metres
  b += QByteArray(8, '\0');
  for (int i = 0; i < Samples; ++i)
    u16(2000 + Day.day() * 10 + i);
  return b;
}

// The files under Folder (relative names), and the rows of a ".ksd" that the library converts
// from the same download in a folder of its own.
QStringList FilesUnder(const QString &Folder) {
  QStringList names;
  QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    names << QDir(Folder).relativeFilePath(it.next());
  names.sort();
  return names;
}

QByteArray WithoutMaker(QByteArray File);

QByteArray LibraryConversion(const QString &Bin, const QString &Scratch) {
  QDir().mkpath(Scratch);
  const QFileInfo bin(Bin);
  for (const QString &name : {bin.fileName(), bin.completeBaseName() + u".log"_s, u"Download.log"_s})
    QFile::copy(bin.path() + u'/' + name, Scratch + u'/' + name);
  const QString made = TranslateDownloadedFiles(Scratch + u'/' + bin.fileName(), QString());
  return made.isEmpty() ? QByteArray("<not converted>") : WithoutMaker(ReadAll(made));
}

// A file as written by any program: the name of the one that wrote it left out.
QByteArray WithoutMaker(QByteArray File) {
  static const QRegularExpression maker(u"^\\[Application\\]\r\nName=[^\r]*\r\nTitle=[^\r]*\r\n"_s);
  return QString::fromUtf8(File).remove(maker).toUtf8();
}

// The library as the program uses it, with the shipped catalog and settings of its own.
struct TDownloadLibrary {
  std::unique_ptr<TCatalog> Catalog;
  explicit TDownloadLibrary(const QString &Settings) {
    QDir().mkpath(Settings);
    SetSettingsFolder(Settings);
    SetProgramFolder(QStringLiteral(QUILLET_CATALOG_SOURCE_DIR));
    Catalog = std::make_unique<TCatalog>();
  }
  ~TDownloadLibrary() {
    Catalog.reset();
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }
};
} // namespace

TEST(QuilletJourney, DownloadsCastsWithTheBlockProtocolAndZmodem) {
  TJourneyFolder folder(u"quillet_download"_s);
  TDownloadLibrary library(folder.File(u"library/config"_s));
  // the loggers' memories
  const float castSV[] = {1500, 1490};
  const QByteArray casts[] = {Cast(20, castSV[0], 24), Cast(40, castSV[1], 9)};
  const QString kmodemMemory = folder.File(u"memory/kmodem"_s), zmodemMemory = folder.File(u"memory/zmodem"_s);
  for (const QString &m : {kmodemMemory, zmodemMemory}) {
    ASSERT_TRUE(Save(m + u"/CAST01.BIN"_s, casts[0]));
    ASSERT_TRUE(Save(m + u"/CAST02.BIN"_s, casts[1]));
  }
  const QString sender = folder.File(u"memory/send.sh"_s);
  ASSERT_TRUE(Save(sender, "cd \"" + zmodemMemory.toUtf8() + "\" && exec sz -q \"$1\"\n"));

  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--memory"_s, kmodemMemory, u"--protocol"_s, u"kmodem"_s});
  TSim zmodem({u"--tcp"_s, u"0"_s, u"--memory"_s, zmodemMemory, u"--download"_s, u"sh send.sh %ARGS%"_s},
              folder.File(u"memory"_s));
  ASSERT_FALSE(x.Display().isEmpty());
  for (TSim *s : {&profiler, &zmodem})
    ASSERT_FALSE(s->Where.isEmpty());

  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));

  // Instrument page, Download: the wizard lists the logger's memory; both casts are picked and
  // fetched into the folder the templates build; Close, and the same for the second logger
  const QString downloads = folder.File(u"downloads"_s);
  ASSERT_TRUE(q.Click(u"Instrument_Tab"_s));
  const auto download = [&](const QString &Instrument, const TSim &Sim) {
    SCOPED_TRACE(Instrument.toStdString());
    ASSERT_TRUE(q.WaitShown(u"Port_Download_Home"_s, 30000, true));
    ASSERT_TRUE(q.Click(u"Port_Download_Home"_s));
    ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000, true)) << q.Output().toStdString();
    ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, Instrument));
    ASSERT_TRUE(q.Set(u"PortName_Lookup"_s, u"TCP Client"_s));
    ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
    q.Set(u"TCP_Host"_s, Sim.Host());
    q.Set(u"TCP_Port"_s, Sim.Port());
    q.Click(u"Next"_s);
    ASSERT_TRUE(q.WaitShown(u"Refresh_Files"_s, 30000, true)) << q.MessagesText().toStdString();
    q.Click(u"Next"_s);
    ASSERT_TRUE(q.WaitFor([&] { return q.Read(u"Files_All"_s)["enabled"].toBool(); }, 60000))
        << q.Text(u"Files_Label"_s).toStdString() << " " << q.MessagesText().toStdString();
    q.Set(u"File_Path"_s, downloads);
    q.Click(u"Files_All"_s);
    q.Grab({}, folder.File(u"download_files.png"_s));
    q.Click(u"Next"_s);
    ASSERT_TRUE(q.WaitShown(u"Metadata_Grid"_s, 30000)) << q.MessagesText().toStdString();
    q.Click(u"Next"_s);
    ASSERT_TRUE(q.WaitShown(u"Apply_Instructions"_s, 30000)) << q.MessagesText().toStdString();
    q.Answer(u"message"_s, u"Yes"_s); // create the download folder
    q.Click(u"Finish"_s);
    // done when the wizard offers to close
    ASSERT_TRUE(q.WaitFor([&] { return q.Text(u"Apply_Instructions"_s).startsWith(u"If you have finished"_s); }, 120000))
        << q.MessagesText().toStdString();
    q.Click(u"Cancel"_s);
    ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Apply_Instructions"_s)["visible"].toBool(); }, 30000));
  };
  ASSERT_NO_FATAL_FAILURE(download(u"CORVA CTD"_s, profiler));
  ASSERT_NO_FATAL_FAILURE(download(u"CORVA CTD (ZMODEM)"_s, zmodem));

  // each cast arrived as the logger sent it, and was converted as the library converts it
  const QString stamp = QDate::currentDate().toString(u"yyyyMMdd"_s);
  // (the block protocol's files at the size the list gave, without their last block's padding)
  const struct {
    QString Folder;
    QStringList Bins;
  } fetched[] = {
      {downloads + u"/CORVA CTD/40417/"_s + stamp, {u"CAST01_1.bin"_s, u"CAST02_2.bin"_s}},
      {downloads + u"/CORVA CTD (ZMODEM)/40417/"_s + stamp, {u"CAST01.BIN"_s, u"CAST02.BIN"_s}},
  };
  QStringList converted;
  for (const auto &f : fetched) {
    SCOPED_TRACE(f.Folder.toStdString());
    const QStringList here = FilesUnder(f.Folder);
    for (int k = 0; k < 2; ++k) {
      const QString bin = f.Folder + u'/' + f.Bins[k];
      ASSERT_TRUE(here.contains(f.Bins[k])) << here.join(u' ').toStdString();
      EXPECT_EQ(ReadAll(bin), casts[k]) << bin.toStdString();
      const QString ksd = f.Folder + u'/' + QFileInfo(bin).completeBaseName() + u".ksd"_s;
      EXPECT_EQ(WithoutMaker(ReadAll(ksd)),
                LibraryConversion(bin, folder.File(u"library/cast%1%2"_s.arg(converted.size()).arg(k))))
          << ksd.toStdString();
      converted << ksd;
    }
  }
  // the project holds the four once each; the table shows every record of the cast it opened,
  // and nothing of the block protocol's padding
  const QString project = q.Text(u"Files_List"_s);
  for (const QString &ksd : converted)
    EXPECT_EQ(project.count(QFileInfo(ksd).fileName()), 1) << project.toStdString();
  const QString shown = q.Text(u"Table1/Title"_s);
  const int cast = shown.contains(u"CAST01"_s) ? 0 : 1, records = cast == 0 ? 24 : 9;
  // the table fills once the file has loaded in the background
  QString table;
  EXPECT_TRUE(q.WaitFor(
      [&] {
        table = q.Text(u"Table1/Grid"_s);
        return table.count(QRegularExpression(u"\n2026/03/14 "_s)) == records;
      },
      60000))
      << shown.toStdString() << "\n"
      << table.toStdString();
  EXPECT_TRUE(table.contains(QString::number(castSV[cast] + 0.5 * (records - 1), 'f', 3))) << table.toStdString();
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_download.png"_s));

  // no workspace kept; a file the program asks to save is not saved
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// A level recorder keeps a folder a day: "Sync Files" on the Instrument page brings the previous
// three days, each converted into the project, and a second sync finds nothing new.
TEST(QuilletJourney, SyncsThreeDaysFromALevelRecorder) {
  TJourneyFolder folder(u"quillet_sync"_s);
  TDownloadLibrary library(folder.File(u"library/config"_s));
  const QString daysMemory = folder.File(u"memory/days"_s);
  // three days synced, the day before them left alone
  const QDate today = QDate::currentDate();
  QMap<QDate, QByteArray> days;
  for (int back = 0; back < 4; ++back) {
    const QDate day = today.addDays(-back);
    days[day] = LevelDay(day, 6 + back);
    // the recorder numbers the files of each day from 1
    ASSERT_TRUE(Save(daysMemory + day.toString(u"/yyyyMM/dd/"_s) + u"D01.BIN"_s, days[day]));
  }
  TXServer x;
  TSim recorder({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Level Recorder"_s, u"--memory"_s, daysMemory});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(recorder.Where.isEmpty());
  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));

  // the level recorder picked in the download wizard of the Instrument page, then "Sync Files"
  // there for the previous three days
  ASSERT_TRUE(q.Click(u"Instrument_Tab"_s));
  ASSERT_TRUE(q.WaitShown(u"Port_Download_Home"_s, 30000, true));
  ASSERT_TRUE(q.Click(u"Port_Download_Home"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000, true));
  ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, u"JWC Level Recorder"_s));
  ASSERT_TRUE(q.Set(u"PortName_Lookup"_s, u"TCP Client"_s));
  ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
  q.Set(u"TCP_Host"_s, recorder.Host());
  q.Set(u"TCP_Port"_s, recorder.Port());
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Refresh_Files"_s, 30000, true)) << q.MessagesText().toStdString();
  q.Click(u"Cancel"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Refresh_Files"_s)["visible"].toBool(); }, 30000));
  ASSERT_TRUE(q.WaitFor([&] { return q.Read(u"Instrument_Synchronize"_s)["enabled"].toBool(); }, 60000))
      << q.MessagesText().toStdString();
  ASSERT_TRUE(q.Click(u"Instrument_Synchronize_Button"_s));
  ASSERT_TRUE(q.WaitShown(u"Sync_Path"_s, 30000));
  const QString synced = folder.File(u"synced"_s);
  q.Set(u"Sync_Path"_s, synced);
  q.Check(u"Sync_Latest"_s, true);
  q.Set(u"Sync_Latest_Days"_s, u"3"_s);
  q.Grab({}, folder.File(u"sync.png"_s));
  q.Answer(u"message"_s, u"Yes"_s); // create the folder
  const int before = q.Messages().size();
  q.Click(u"Finish"_s);
  const QString root = synced + u"/JWC Level Recorder/1234"_s;
  QStringList expected;
  for (int back = 0; back < 3; ++back)
    for (const QString &ext : {u".bin"_s, u".ksd"_s})
      expected << today.addDays(-back).toString(u"yyyyMM/dd/"_s) + u"D01"_s + ext;
  expected.sort();
  ASSERT_TRUE(q.WaitFor(
      [&] {
        const QStringList here = FilesUnder(root).filter(QRegularExpression(u"\\.(bin|ksd)$"_s));
        return here.size() >= expected.size();
      },
      120000))
      << FilesUnder(root).join(u' ').toStdString() << " " << q.MessagesText().toStdString() << "\n"
      << (recorder.Console(u"log"_s), Pause(300), recorder.Output().toStdString());
  // a second sync finds nothing new: no day comes twice
  ASSERT_TRUE(q.WaitShown(u"Finish"_s, 60000, true)) << q.MessagesText().toStdString();
  q.Answer(u"message"_s, u"OK"_s);
  q.Click(u"Finish"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"No files detected to download"_s); }, 60000))
      << q.MessagesText().toStdString();
  // the first sync said no error
  const QJsonArray said = q.Messages();
  for (qsizetype i = before; i < said.size(); ++i) {
    const QString text = said[i]["text"].toString();
    EXPECT_TRUE(said[i]["kind"].toString() != u"error"_s || text.contains(u"No files detected"_s))
        << text.toStdString();
  }
  EXPECT_EQ(FilesUnder(root).filter(QRegularExpression(u"\\.(bin|ksd)$"_s)), expected);
  for (int back = 0; back < 3; ++back) {
    const QDate day = today.addDays(-back);
    const QString bin = root + u'/' + day.toString(u"yyyyMM/dd/"_s) + u"D01.bin"_s;
    EXPECT_EQ(ReadAll(bin), days[day]) << bin.toStdString();
    EXPECT_EQ(WithoutMaker(ReadAll(QString(bin).replace(u".bin"_s, u".ksd"_s))),
              LibraryConversion(bin, folder.File(u"library/day"_s) + QString::number(back)));
  }
  const QString project2 = q.Text(u"Files_List"_s);
  EXPECT_EQ(project2.count(u"D01.ksd"_s), 3) << project2.toStdString();
  q.Grab({}, folder.File(u"sync_done.png"_s));
  q.Click(u"Cancel"_s);
  EXPECT_TRUE(q.WaitFor([&] { return !q.Read(u"Sync_Path"_s)["visible"].toBool(); }, 30000));
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_sync.png"_s));
  q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

namespace {
// Instrument page, Download of the whole memory as a CORVA CTD on Port: the cast fails; Quillet
// is closed.
void FailACastDownload(TJourneyFolder &Folder, TXServer &X, const QString &Port) {
  TDriven q(QuilletProgram(), {}, Folder, X);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ASSERT_TRUE(q.Click(u"Instrument_Tab"_s));
  ASSERT_TRUE(q.WaitShown(u"Port_Download_Home"_s, 30000, true));
  ASSERT_TRUE(q.Click(u"Port_Download_Home"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000, true)) << q.Output().toStdString();
  ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, u"CORVA CTD"_s));
  ASSERT_TRUE(q.Set(u"PortName_Lookup"_s, Port));
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Refresh_Files"_s, 30000, true)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.Read(u"Files_All"_s)["enabled"].toBool(); }, 60000))
      << q.Text(u"Files_Label"_s).toStdString() << " " << q.MessagesText().toStdString();
  q.Set(u"File_Path"_s, Folder.File(u"downloads"_s));
  q.Click(u"Files_All"_s);
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Metadata_Grid"_s, 30000)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Apply_Instructions"_s, 30000)) << q.MessagesText().toStdString();
  q.Answer(u"message"_s, u"Yes"_s); // create the download folder
  q.Answer(u"message"_s, u"OK"_s);  // the failure
  q.Click(u"Finish"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Download Failed"_s); }, 120000))
      << q.MessagesText().toStdString();
  q.Grab({}, Folder.File(u"download_failed.png"_s));
  q.Click(u"Cancel"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Apply_Instructions"_s)["visible"].toBool(); }, 30000));
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  ASSERT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// The profiler's memory whose block protocol corrupts every copy of a block; Where: its line.
struct TFailingProfiler {
  QString Memory, Adapter;
  TSim Sim;
  explicit TFailingProfiler(TJourneyFolder &Folder)
      : Memory(Folder.File(u"memory"_s)), Adapter(Folder.File(u"adapter"_s)),
        Sim((Save(Memory + u"/CAST01.BIN"_s, Cast(20, 1500, 24)),
             QStringList{u"--pty"_s, u"--link"_s, Adapter, u"--profile"_s, u"Profiler"_s, u"--memory"_s, Memory,
                         u"--protocol"_s, u"kmodem"_s, u"--protocol-fault"_s, u"BadBlock"_s})) {}
};
} // namespace

// A profiler on a USB adapter whose cast fails to download (every copy of a block corrupted).
// Quillet is closed; the next morning the adapter comes back under another name (here a second
// name of the same line) and the user presses Erase Memory: it is refused, and the cast that
// never arrived stays in the profiler.
TEST(QuilletJourney, AFailedCastIsNeverErasedUnderAnotherPortName) {
  TJourneyFolder folder(u"quillet_download_guard"_s);
  TXServer x;
  TFailingProfiler p(folder);
  TSim &profiler = p.Sim;
  const QString adapter = p.Adapter;
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  ASSERT_NE(profiler.Where, adapter);
  FailACastDownload(folder, x, profiler.Where);
  if (testing::Test::HasFatalFailure()) return;

  // Quillet started again and connected on the line's other name; Erase Memory, Yes and OK
  TDriven again(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(again.Connected());
  ASSERT_TRUE(again.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(again, adapter);
  if (testing::Test::HasFatalFailure()) return;
  for (const char *a : {"Yes", "OK", "No"})
    again.Answer(u"message"_s, QString::fromLatin1(a));
  ASSERT_TRUE(again.Trigger(u"Instrument_Erase"_s)) << again.MessagesText().toStdString();
  const QString kept = u"The last download from the instrument did not complete: its memory is not cleared."_s;
  ASSERT_TRUE(again.WaitFor([&] { return again.MessagesText().contains(kept); }, 60000))
      << again.MessagesText().toStdString();
  EXPECT_TRUE(again.MessagesText().contains(u"Download the missing files first: CAST01.BIN"_s))
      << again.MessagesText().toStdString();
  again.Grab(u"frmQuilletMain"_s, folder.File(u"erase_refused.png"_s));
  // the profiler was never asked to erase: its memory still lists the cast
  profiler.Console(u"log"_s);
  EXPECT_TRUE(again.WaitFor([&] { return profiler.Output().contains("#060"); }, 30000));
  EXPECT_FALSE(profiler.Output().contains("#040")) << profiler.Output().toStdString();
  for (int k = 0; k < 6; ++k)
    again.Answer(u"message"_s, u"No"_s);
  again.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(again.WaitExit(60000), 0) << again.Output().toStdString();
}

// The download of a "CORVA CTD" fails; Quillet is closed and started again; the same profiler
// is connected as the catalog's "CORVA CTD (ZMODEM)". Erase Memory is refused, naming the
// profiler and the file, and the cast stays. Then the user's way out: forget the download after
// the second question, and the erase goes through.
TEST(QuilletJourney, AFailedCastIsKeptUnderTheModelsOtherCatalogEntryUntilTheUserForgetsIt) {
  TJourneyFolder folder(u"quillet_download_guard_model"_s);
  TXServer x;
  TFailingProfiler p(folder);
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(p.Sim.Where.isEmpty());
  FailACastDownload(folder, x, p.Sim.Where);
  if (testing::Test::HasFatalFailure()) return;

  TDriven again(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(again.Connected());
  ASSERT_TRUE(again.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(again, p.Sim.Where, u"CORVA CTD (ZMODEM)"_s);
  if (testing::Test::HasFatalFailure()) return;
  const auto refusal = [&] {
    for (const QJsonValue &m : again.Messages())
      if (m["text"].toString().startsWith(u"The last download from the instrument did not complete"_s))
        return m["text"].toString();
    return QString();
  };
  for (const char *a : {"Yes", "OK", "No"})
    again.Answer(u"message"_s, QString::fromLatin1(a));
  ASSERT_TRUE(again.Trigger(u"Instrument_Erase"_s)) << again.MessagesText().toStdString();
  ASSERT_TRUE(again.WaitFor([&] { return !refusal().isEmpty(); }, 60000)) << again.MessagesText().toStdString();
  EXPECT_TRUE(refusal().contains(u"CORVA CTD (CORVA Series), serial number 40417, port "_s + p.Sim.Where))
      << refusal().toStdString();
  EXPECT_TRUE(refusal().contains(u"Download the missing files first: CAST01.BIN"_s)) << refusal().toStdString();
  again.Grab(u"frmQuilletMain"_s, folder.File(u"erase_refused.png"_s));
  p.Sim.Console(u"log"_s);
  EXPECT_TRUE(again.WaitFor([&] { return p.Sim.Output().contains("#020"); }, 30000));
  EXPECT_FALSE(p.Sim.Output().contains("#040")) << p.Sim.Output().toStdString();

  // Erase Memory again: Yes, OK, forget the download (Yes), and Yes to the files it names; the
  // cast has no receipt either, so Yes to erasing all the same and to the files named again
  const qsizetype before = again.Messages().size();
  for (const char *a : {"Yes", "OK", "Yes", "Yes", "Yes", "Yes"})
    again.Answer(u"message"_s, QString::fromLatin1(a));
  ASSERT_TRUE(again.Trigger(u"Instrument_Erase"_s)) << again.MessagesText().toStdString();
  ASSERT_TRUE(again.WaitFor(
      [&] {
        p.Sim.Console(u"log"_s);
        return p.Sim.Output().contains("#040");
      },
      60000))
      << p.Sim.Output().toStdString() << again.MessagesText().toStdString();
  QString second;
  for (const QJsonValue &m : again.Messages())
    if (m["text"].toString().startsWith(u"These files never arrived"_s)) second = m["text"].toString();
  EXPECT_TRUE(second.contains(u"CAST01.BIN"_s)) << again.MessagesText().toStdString();
  EXPECT_TRUE(again.MessagesText().contains(u"never received whole from it"_s)) << again.MessagesText().toStdString();
  EXPECT_GT(again.Messages().size(), before);
  again.Grab(u"frmQuilletMain"_s, folder.File(u"erased_after_forgetting.png"_s));
  EXPECT_FALSE(again.MessagesText().contains(u"Instrument did not clear its memory"_s))
      << again.MessagesText().toStdString();
  for (int k = 0; k < 6; ++k)
    again.Answer(u"message"_s, u"No"_s);
  again.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(again.WaitExit(60000), 0) << again.Output().toStdString();
}

// A profiler whose firmware hands its whole memory to one YMODEM-G batch ("#027;*.*", a catalog
// entry of the user's own), and loads each cast for seconds before its header: Instrument page,
// Download, Finish. Every cast the list gave arrives under its own name.
TEST(QuilletJourney, AWholeMemoryBatchWithASlowSenderBringsEveryCast) {
  if (QStandardPaths::findExecutable(u"python3"_s).isEmpty()) GTEST_SKIP() << "no python3 for the sender";
  TJourneyFolder folder(u"quillet_download_batch"_s);
  // the shipped catalog and an entry of the user's own, named in the settings
  const QString catalog = folder.File(u"catalog"_s);
  for (const QString &name : QDir(QStringLiteral(QUILLET_CATALOG_SOURCE_DIR)).entryList({u"*.xml"_s}, QDir::Files)) {
    QByteArray xml = ReadAll(QStringLiteral(QUILLET_CATALOG_SOURCE_DIR) + u'/' + name);
    if (name == u"Kestrane_Instruments.xml"_s)
      xml.replace("</Kestrane>", R"xml(  <Instrument Name="CORVA CTD (YMODEM-G all)">
    <Inherit>CORVA CTD</Inherit>
    <Groups><Group>CTD</Group></Groups>
    <Download><Download Command="#027;*.*[13]" Protocol="YmodemG"/></Download>
  </Instrument>
</Kestrane>)xml");
    ASSERT_TRUE(Save(catalog + u'/' + name, xml));
  }
  ASSERT_TRUE(Save(folder.File(u"config/Quillet.ini"_s), "[XML]\nPath=" + catalog.toUtf8() + "\n"));
  // the memory, and a sender that loads each cast for four seconds
  const QString memory = folder.File(u"memory/casts"_s);
  const QList<std::pair<QString, QByteArray>> casts{{u"CAST001.BIN"_s, Cast(20, 1500, 24)},
                                                    {u"CAST002.BIN"_s, Cast(40, 1490, 9)},
                                                    {u"CAST003.BIN"_s, Cast(60, 1480, 30)},
                                                    {u"CAST004.BIN"_s, Cast(80, 1470, 3)}};
  for (const auto &[name, bytes] : casts)
    ASSERT_TRUE(Save(memory + u'/' + name, bytes));
  ASSERT_TRUE(Save(folder.File(u"memory/yb.py"_s), R"(import binascii, os, sys, time
def block(n, b, size):
    b = b.ljust(size, b'\x1a' if n else b'\0')
    return bytes([2 if size == 1024 else 1, n & 255, 255 - (n & 255)]) + b + binascii.crc_hqx(b, 0).to_bytes(2, 'big')
def wait(c):
    while os.read(0, 1) != c:
        pass
os.chdir('casts')
wait(b'G')
for name in sorted(os.listdir('.')):
    time.sleep(4)
    data = open(name, 'rb').read()
    os.write(1, block(0, name.encode() + b'\0' + str(len(data)).encode() + b'\0', 128))
    wait(b'G')
    for n, i in enumerate(range(0, len(data), 1024), 1):
        os.write(1, block(n, data[i:i + 1024], 1024))
    os.write(1, b'\x04')
    wait(b'\x06')
    wait(b'G')
os.write(1, block(0, b'', 128))
)"));
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--memory"_s, memory, u"--download"_s, u"python3 yb.py"_s},
                folder.File(u"memory"_s));
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());

  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ASSERT_TRUE(q.Click(u"Instrument_Tab"_s));
  ASSERT_TRUE(q.WaitShown(u"Port_Download_Home"_s, 30000, true));
  ASSERT_TRUE(q.Click(u"Port_Download_Home"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000, true)) << q.Output().toStdString();
  ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, u"CORVA CTD (YMODEM-G all)"_s));
  ASSERT_TRUE(q.Set(u"PortName_Lookup"_s, u"TCP Client"_s));
  ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
  q.Set(u"TCP_Host"_s, profiler.Host());
  q.Set(u"TCP_Port"_s, profiler.Port());
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Refresh_Files"_s, 30000, true)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  // the whole memory: the list shows the four casts, none to pick
  ASSERT_TRUE(q.WaitFor([&] { return q.Text(u"Files_Label"_s).startsWith(u"4 Files"_s); }, 60000))
      << q.Text(u"Files_Label"_s).toStdString() << " " << q.MessagesText().toStdString();
  const QString downloads = folder.File(u"downloads"_s);
  q.Set(u"File_Path"_s, downloads);
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Metadata_Grid"_s, 30000)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Apply_Instructions"_s, 30000)) << q.MessagesText().toStdString();
  q.Answer(u"message"_s, u"Yes"_s); // create the download folder
  q.Click(u"Finish"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.Text(u"Apply_Instructions"_s).startsWith(u"If you have finished"_s); }, 180000))
      << q.MessagesText().toStdString();
  const QString fetched =
      downloads + u"/CORVA CTD (YMODEM-G all)/40417/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s);
  for (const auto &[name, bytes] : casts)
    EXPECT_EQ(ReadAll(fetched + u'/' + name), bytes)
        << name.toStdString() << " in " << FilesUnder(fetched).join(u' ').toStdString() << "\n"
        << q.MessagesText().toStdString();
  EXPECT_TRUE(FilesUnder(fetched).filter(u"Download_"_s).isEmpty()) << FilesUnder(fetched).join(u' ').toStdString();
  q.Click(u"Cancel"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Apply_Instructions"_s)["visible"].toBool(); }, 30000));
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}
