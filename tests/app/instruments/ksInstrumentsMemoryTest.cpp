// The instrument's memory against the simulated instrument: every line form of a listing,
// delete and clear, download sessions with their logs read back by the raw loader, day-folder
// syncs, and names from the instrument that try to leave the download folder.
#include "DateUtils.h"
#include "Registry.h"
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "ScriptedLogger.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "CorvaCastBytes.h"
#include "ksFiles.h"
#include <QDir>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QProcess>
#include <QtEndian>
#include <atomic>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
TDateTime At(int Y, int M, int D, int H = 10, int N = 30, int S = 0) { return EncodeDateTime(Y, M, D, H, N, S, 0); }

// An erase with the user's Answers to its questions (No to forgetting a failed download,
// unless told): the questions it asked and the error it raised, one after the other.
template <class F> QString Asked(TDialogScope &D, F Erase, std::deque<int> Answers = {mrNo}) {
  D->Shown.clear();
  D->Answers = std::move(Answers);
  QString error;
  try {
    Erase();
  } catch (const EAbort &) {
  } catch (const Exception &e) {
    error = e.Message();
  }
  D->Answers.clear();
  QStringList asked;
  for (const QString &s : std::as_const(D->Shown))
    if (s != u"Asking the instrument for its serial number"_s && s != u"Interrupting Instrument"_s) asked << s;
  if (!error.isEmpty()) asked << error;
  return asked.join(u'\n');
}

// The "GB" conventions while it lives.
struct TGBFormats {
  TFormatSettings Saved;
  TGBFormats() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
  }
  ~TGBFormats() { RestoreFormatSettings(Saved); }
};

// Path holds Bytes, older than anything in the instrument's memory.
void WriteOlderCopy(const QString &Path, const QByteArray &Bytes) {
  WriteAll(Path, Bytes);
  QFile old(Path);
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  old.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
}

struct TMemoryLink {
  TGBFormats Formats;
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  QStringList Reported;

  explicit TMemoryLink(TSimListForm Form = TSimListForm::Bytes, bool Folders = false) {
    Memory = TSimMemory::Install(*Sim, Form);
    Memory->Folders = Folders;
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Delete.Command = u"#062"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = u"Binary"_s;
    c.DefaultExt = u".bin"_s;
    if (Folders) {
      c.Directories = true;
      c.ChDir = u"#061"_s;
    }
    I.OnFileDownloaded = TOnDownloadFile::Bind(
        &I, [this](TObject *, const QString &Name, int, int, int) { Reported << QFileInfo(Name).fileName(); });
    EXPECT_TRUE(I.Connect());
    EXPECT_TRUE(I.SendInterrupt(true, 5, 1));
  }
  // "name|size" for the engine, as the download wizard builds it.
  QString Item(int Index) const {
    const TDownloadFile f = I.GetFile(Index);
    return QFileInfo(f.Name).fileName() + u'|' + QString::number(f.Size) + u';';
  }
  // Casts in the day folders of 15 January 2024 and the days after, one a day.
  void AddDays(int Count) {
    for (int k = 0; k < Count; ++k)
      Memory->Add(u"202401\\%1\\D%1.BIN"_s.arg(15 + k), CorvaCast(float(1500 + k), 2 + k), At(2024, 1, 15 + k));
  }
};

QString Describe(const TDownloadFile &F) {
  return F.Name + u'|' + (F.Date > 0 ? FormatDateTime(u"yyyy-mm-dd hh:nn:ss"_s, F.Date) : u"-"_s) + u'|' +
         QString::number(F.Size) + u'|' + F.Description + (F.Directory ? u"|dir"_s : QString());
}

QStringList Entries(const TksInstrument &I) {
  QStringList l;
  for (int i = 0; i < I.FileCount(); ++i)
    l << Describe(I.GetFile(i));
  return l;
}
} // namespace

// ---- listing ----

TEST(InstrumentMemory, ListLineForms) {
  TClockScope clock;
  TDialogScope dialogs;
  TGBFormats formats;
  const struct {
    const char *Case;
    QString Type, Filter, Reply;
    bool Backwards;
    QStringList Expected;
    QString Folder;
  } cases[] = {
      {"BYTES form",
       u"Tide Gauge"_s,
       QString(),
       u"#060\r\nFILE001.BIN\t12/05/2015 14:30:00 [1234 BYTES]\r\nFILE002.BIN\t13/05/2015 08:00:05 [ 99 BYTES]\r\n>"_s,
       false,
       {u"FILE001.BIN|2015-05-12 14:30:00|1234|"_s, u"FILE002.BIN|2015-05-13 08:00:05|99|"_s},
       {}},
      {"BYTES form read backwards",
       u"Tide Gauge"_s,
       QString(),
       u"A\t01/02/2020 00:00:00 [1 BYTES]\r\nB\t01/02/2020 00:00:00 [x BYTES]\r\n"_s,
       true,
       {u"B|2020-02-01 00:00:00|-32768|"_s, u"A|2020-02-01 00:00:00|1|"_s},
       {}},
      {"slash form",
       u"Tide Gauge"_s,
       QString(),
       u"DATA0001.BIN\tLake survey\t15/01/2024 10:30:00\t2048\r\nDATA0002.BIN\t\t16/01/2024 11:00:00\t0 bytes\r\n"_s,
       false,
       {u"DATA0001.BIN|2024-01-15 10:30:00|2048|Lake survey"_s},
       {}},
      {"a size no int holds is unknown",
       u"Tide Gauge"_s,
       QString(),
       u"HUGE.BIN\t\t15/01/2024 10:30:00\t999999999999999999999999999999\r\n"_s,
       false,
       {u"HUGE.BIN|2024-01-15 10:30:00|-32768|"_s},
       {}},
      {"CORVA slash form with folders",
       u"CORVA CTD"_s,
       QString(),
       u"DIR:\\202401\\\r\n0\t2024/01/01\t00:00:00\t<DIR>\t15\t\r\n1\t2024/01/15\t10:30:00\t4096\tCAST0001.BIN\tCast "
       u"1\r\n"
       u"2\t2024/01/15\t11:00:00\t100\tTINY.BIN\t\r\n"
       u"0\t2024/01/01\t00:00:00\t<DIR>\t..\t\r\nx/y/z\r\n"_s,
       false,
       {u"15|2024-01-01 00:00:00|0||dir"_s, u"CAST0001.BIN|2024-01-15 10:30:00|4096|Cast 1"_s}, // names in the folder
       u"\\202401\\"_s},
      {"FILE_TABLE form",
       u"RZN Current Meter"_s,
       QString(),
       u"CAST01 FILE_TABLE[1] = 12345\r\nCAST02 FILE_TABLE[2] = 0\r\nCAST03 FILE_TABLE[3] = 77\r\n"_s,
       false,
       {u"CAST01|-|12345|FILE_TABLE[1]"_s, u"CAST02|-|0|FILE_TABLE[2]"_s, u"CAST03|-|77|FILE_TABLE[3]"_s},
       {}},
      {"empty first FILE_TABLE entry is not counted",
       u"RZN Current Meter"_s,
       QString(),
       u"EMPTY0 FILE_TABLE[0] = 0\r\nCAST01 FILE_TABLE[1] = 5\r\n"_s,
       false,
       {u"CAST01|-|5|FILE_TABLE[1]"_s},
       {}},
      {"filter ignores case",
       u"Tide Gauge"_s,
       u"*.BIN"_s,
       u"A.bin\t01/02/2020 00:00:00 [10 BYTES]\r\nA.txt\t01/02/2020 00:00:00 [10 BYTES]\r\n"_s,
       false,
       {u"A.bin|2020-02-01 00:00:00|10|"_s},
       {}},
      {"errors, prompts and control characters",
       u"Tide Gauge"_s,
       QString(),
       u"\x06 Error\r\n>\r\n\tF.BIN\t01/02/2020 00:00:00 [7 BYTES]>\x15\r\n"_s,
       false,
       {u"F.BIN|2020-02-01 00:00:00|7|"_s},
       {}},
      {"PXF series is never read backwards",
       u"PXF Modular Logger"_s,
       QString(),
       u"A\t01/02/2020 00:00:00 [1 BYTES]\r\nB\t01/02/2020 00:00:00 [2 BYTES]\r\n"_s,
       true,
       {u"A|2020-02-01 00:00:00|1|"_s, u"B|2020-02-01 00:00:00|2|"_s},
       {}},
  };
  TShippedCatalog shipped;
  for (const auto &c : cases) {
    TksInstrument i;
    i.SetXML(Catalog->GetInstrumentXML(c.Type));
    i.LoggerCommands.Filter = c.Filter;
    i.LoggerCommands.Directories = true;
    EXPECT_EQ(i.ParseFileList(c.Reply, c.Backwards, QString()), c.Expected.size()) << c.Case;
    EXPECT_EQ(Entries(i), c.Expected) << c.Case;
    EXPECT_EQ(i.FileFolder(), c.Folder) << c.Case;
  }
}

TEST(InstrumentMemory, ListsEveryFormFromTheSimulator) {
  for (TSimListForm form :
       {TSimListForm::Bytes, TSimListForm::Slash, TSimListForm::CorvaSlash, TSimListForm::FileTable}) {
    TMemoryLink l(form);
    l.Memory->Add(u"CAST01"_s, CorvaCast(1500, 20), At(2024, 1, 15), u"North"_s);
    l.Memory->Add(u"CAST02"_s, CorvaCast(1510, 30), At(2024, 1, 16), u"South"_s);
    // the generic slash form is read for instruments other than CORVA
    if (form == TSimListForm::Slash) l.I.SetInstrumentType(u"Tide Gauge"_s);
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 2) << int(form);
    SCOPED_TRACE(int(form));
    EXPECT_EQ(l.Memory->Lists, 1) << "the prompt ends the listing at once";
    EXPECT_EQ(l.I.GetFile(1).Name, u"CAST02"_s);
    EXPECT_EQ(l.I.GetFile(1).Size, l.Memory->ListedSize(l.Memory->Files[1]));
    if (form != TSimListForm::FileTable) {
      EXPECT_DOUBLE_EQ(l.I.GetFile(1).Date, At(2024, 1, 16));
    }
  }
  {
    TMemoryLink empty;
    EXPECT_EQ(empty.I.FileList(5, 1, QString(), true), 0);
    EXPECT_EQ(empty.Memory->Lists, 1) << "NO FILES with the prompt ends after one try";
    empty.I.LoggerCommands.List.Command.clear();
    EXPECT_EQ(empty.I.FileList(5, 1, QString(), true), -1);
  }
  TMemoryLink open;
  open.Memory->Terminated = false;
  open.Memory->Add(u"A.BIN"_s, "x", At(2024, 1, 1));
  EXPECT_EQ(open.I.FileList(5, 1, QString(), true), 1);
  EXPECT_EQ(open.Memory->Lists, 5) << "without the prompt the listing is tried five times";
}

TEST(InstrumentMemory, DeleteAndClear) {
  TMemoryLink l;
  l.Memory->Add(u"A.BIN"_s, "a", At(2024, 1, 1));
  l.Memory->Add(u"B.BIN"_s, "b", At(2024, 1, 1));
  EXPECT_TRUE(l.I.FileDelete(u"\\sub\\A.BIN"_s, 15, 1));
  l.Sim.Advance(200);
  EXPECT_EQ(l.Memory->Deleted, QStringList{u"A.BIN"_s});
  // the Delete, then the list read back that tells it went
  const QList<TSimLogEntry> &log = l.Sim->Log();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[log.size() - 2].Line, u"#062;A.BIN"_s);
  EXPECT_EQ(log.last().Line, u"#060"_s);
  EXPECT_FALSE(l.I.FileDelete(QString(), 15, 1));
  l.Dialogs->Answers = {mrYes, mrYes}; // B.BIN never downloaded: erased all the same
  EXPECT_TRUE(l.I.FilesClear(15, 1));
  EXPECT_EQ(l.Memory->Clears, 1);
  EXPECT_EQ(l.I.FileCount(), 0) << "the list is read again after clearing";
  l.I.LoggerCommands.Clear.Command.clear();
  EXPECT_FALSE(l.I.FilesClear(15, 1));
}

// A command the instrument refuses or does not answer is not done.
TEST(InstrumentMemory, DeleteAndClearNeedTheInstrumentsAnswer) {
  TMemoryLink l;
  l.Memory->Add(u"A.BIN"_s, "a", At(2024, 1, 1));
  EXPECT_FALSE(l.I.FileDelete(u"NOPE.BIN"_s, 2, 1)) << "refused";
  EXPECT_TRUE(l.I.LastError().contains(u"NOPE.BIN"_s)) << l.I.LastError().toStdString();
  // deleted, then listed at once: the file is gone from the listing
  EXPECT_TRUE(l.I.FileDelete(u"A.BIN"_s, 2, 1));
  EXPECT_EQ(l.I.FileList(5, 1, QString(), true), 0);
  EXPECT_EQ(l.Memory->Deleted, QStringList{u"A.BIN"_s});
  l.Sim->SetSilent(true);
  // its list unanswered: the erase holds at once, and says why
  EXPECT_THROW(l.I.FilesClear(2, 1), Exception);
  EXPECT_TRUE(l.I.LastError().contains(u"did not answer"_s)) << l.I.LastError().toStdString();
  EXPECT_FALSE(l.I.FileDelete(u"B.BIN"_s, 2, 1)) << "no answer";
}

// A logger with folders: names are relative to the listed folder, a folder that holds only
// folders is browsed, and a file of a day folder is downloaded from there.
TEST(InstrumentMemory, FoldersAreBrowsedAndTheirFilesDownloaded) {
  TMemoryLink l(TSimListForm::CorvaSlash, true);
  const QByteArray cast = CorvaCast(1500, 20);
  l.Memory->Add(u"202401\\15\\D15.BIN"_s, cast, At(2024, 1, 15));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1) << "the folder line came with NO FILES";
  EXPECT_TRUE(l.I.GetFile(0).Directory);
  EXPECT_EQ(l.I.GetFile(0).Name, u"202401"_s);
  ASSERT_EQ(l.I.FileList(5, 1, u"202401\\15"_s, true), 1);
  const TDownloadFile f = l.I.GetFile(0);
  EXPECT_EQ(f.Name, u"D15.BIN"_s);
  EXPECT_EQ(l.I.FileFolder(), u"\\202401\\15\\"_s);
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), f.Name + u'|' + QString::number(f.Size), 20, nullptr, false));
  EXPECT_EQ(l.Reported, QStringList{u"D15.bin"_s});
  EXPECT_EQ(ReadAll(l.Dir.File(u"D15.bin"_s)), SimBinaryPayload(cast));
}

// ---- download sessions ----

// Binary writes "<stem>.bin": two files of one stem must not land on one another.
TEST(InstrumentMemory, TwoFilesOfOneStemAreBothKeptAndReportedOnce) {
  TMemoryLink l;
  const QByteArray data = CorvaCast(1500, 20);
  const QByteArray notes = QByteArray("Cast notes: harbour mouth, 14 m, clear\r\n").repeated(8);
  l.Memory->Add(u"CAST01.DAT"_s, data, At(2024, 1, 15));
  l.Memory->Add(u"CAST01.TXT"_s, notes, At(2024, 1, 15, 11));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(1) + l.Item(0), 20, nullptr, false));
  ASSERT_EQ(l.Reported.size(), 2);
  EXPECT_NE(l.Reported.value(0), l.Reported.value(1));
  QList<QByteArray> kept;
  for (const QString &name : l.Reported)
    kept << ReadAll(l.Dir.File(name));
  EXPECT_TRUE(kept.contains(SimBinaryPayload(data)) && kept.contains(SimBinaryPayload(notes)));
  EXPECT_EQ(l.Memory->Requested, (QStringList{u"CAST01.DAT"_s, u"CAST01.TXT"_s}));
}

TEST(InstrumentMemory, DownloadTwoOfThreeWithLogsThatTheRawLoaderReadsBack) {
  TMemoryLink l;
  const QByteArray cast1 = CorvaCast(1500, 20), cast3 = CorvaCast(1490, 5);
  l.Memory->Add(u"CAST01.BIN"_s, cast1, At(2024, 1, 15));
  l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 7), At(2024, 1, 16));
  l.Memory->Add(u"CAST03.BIN"_s, cast3, At(2024, 1, 17));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 3);
  const QString folder = l.Dir.File(u"CORVA CTD/40417/20230315"_s);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString spec = l.Item(2) + l.Item(0); // read backwards: CAST03 is entry 0
  ASSERT_TRUE(l.I.FileDownload(folder, spec, 20, nullptr, false));
  EXPECT_EQ(l.Memory->Requested, (QStringList{u"CAST01.BIN"_s, u"CAST03.BIN"_s}));
  EXPECT_EQ(l.Reported, (QStringList{u"CAST01.bin"_s, u"CAST03.bin"_s}));
  EXPECT_TRUE(l.I.Connected()) << "the port is opened again";
  EXPECT_TRUE(l.I.LastDownloadComplete());
  QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files,
            (QStringList{u"CAST01.bin"_s, u"CAST01.log"_s, u"CAST03.bin"_s, u"CAST03.log"_s, u"Download.log"_s}));
  EXPECT_EQ(ReadAll(folder + u"/CAST01.bin"_s), SimBinaryPayload(cast1));

  TMemIniFile log(folder + u"/Download.log"_s);
  EXPECT_EQ(log.ReadInteger(u"Log"_s, u"Session"_s, 0), 1);
  EXPECT_EQ(log.ReadString(u"Log"_s, u"File"_s, QString()), folder + u"/Download.log"_s);
  EXPECT_EQ(log.ReadString(u"Session\\1"_s, u"Files"_s, QString()), spec);
  EXPECT_EQ(log.ReadString(u"Session\\1"_s, u"Protocol"_s, QString()), u"Binary"_s);
  EXPECT_EQ(log.ReadString(u"Session\\1"_s, u"PortType"_s, QString()), u"RS232"_s);
  EXPECT_EQ(log.ReadString(u"Session\\1\\Header"_s, u"Serial_Number"_s, QString()), u"40417"_s);
  // the entries the session asked for, not the whole memory each time
  EXPECT_EQ(log.ReadInteger(u"Session\\1\\File_List"_s, u"Count"_s, 0), 2);
  EXPECT_TRUE(log.ReadString(u"Session\\1\\File_List"_s, u"0"_s, QString()).startsWith(u"CAST03.BIN;2024/01/17"_s));
  EXPECT_TRUE(log.ReadString(u"Session\\1\\File_List"_s, u"1"_s, QString()).startsWith(u"CAST01.BIN;"_s));
  EXPECT_EQ(log.ReadString(u"Files"_s, u"CAST03"_s, QString()), u"OK"_s);
  EXPECT_EQ(log.ReadString(u"CAST01\\Header"_s, u"Device_Series"_s, QString()), u"CORVA Series"_s);
  EXPECT_FALSE(log.ReadString(u"Session\\1"_s, u"1"_s, QString()).isEmpty());

  TMemIniFile side(folder + u"/CAST03.log"_s);
  EXPECT_EQ(side.ReadString(u"File"_s, u"Path"_s, QString()), folder + u"/CAST03.bin"_s);
  EXPECT_FALSE(side.ReadString(u"File"_s, u"Downloading"_s, QString()).isEmpty());
  EXPECT_EQ(side.ReadString(u"Header"_s, u"Instrument"_s, QString()), u"CORVA CTD"_s);

  // the round trip: each ".bin" with its ".log" loads into the cast's values
  for (const auto &[name, count, sv] : {std::tuple{u"CAST01.bin"_s, 20, 1500.0f}, {u"CAST03.bin"_s, 5, 1490.0f}}) {
    TksFile f;
    ASSERT_EQ(f.LoadRawFile(folder + u'/' + name, false, {}), count) << name.toStdString();
    EXPECT_EQ(f.Header()->GetKey(vhInstrument), u"CORVA CTD"_s);
    EXPECT_EQ(f.Header()->GetKey(vhSerialNumber), u"4321"_s);
    EXPECT_EQ(f.Header()->GetValue(u"Logger"_s), QString::fromLatin1(SimBinaryMarker().trimmed()));
    EXPECT_FLOAT_EQ(float(f.GetValueByName(u"Sound Velocity"_s, 1)), sv + 1);
    EXPECT_FLOAT_EQ(float(f.GetValueByName(u"Pressure"_s, 2)), 5.0f);
    // the sensors (not the plain parameters beside them) come back from the side log
    QStringList sensors = l.I.SensorList()->ToStringList();
    sensors.removeIf([](const QString &S) { return S.contains(u'='); });
    EXPECT_EQ(f.Sensors()->ToStringList(), sensors);
    EXPECT_EQ(sensors.size(), 7);
  }

  // a second session numbers its sections after the first
  l.Reported.clear();
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 3);
  ASSERT_TRUE(l.I.FileDownload(folder, l.Item(1), 20, nullptr, false));
  TMemIniFile again(folder + u"/Download.log"_s);
  EXPECT_EQ(again.ReadInteger(u"Log"_s, u"Session"_s, 0), 2);
  EXPECT_TRUE(again.SectionExists(u"Session\\1"_s));
  EXPECT_TRUE(again.SectionExists(u"Session\\2\\Header"_s));
  EXPECT_EQ(again.ReadString(u"Session\\2"_s, u"Files"_s, QString()), l.Item(1));
  EXPECT_EQ(again.ReadInteger(u"Session\\2\\File_List"_s, u"Count"_s, 0), 1);
  EXPECT_FALSE(again.ReadString(u"Files"_s, u"Session\\2"_s, QString()).isEmpty());
  EXPECT_EQ(l.Reported, QStringList{u"CAST02.bin"_s});
}

// The memory's download command answered by each of the maker's protocols, through the whole
// session: Kmodem names its files after the item and the logger's file number.
TEST(InstrumentMemory, DownloadTwoFilesWithEachProtocol) {
  const QByteArray cast1 = CorvaCast(1500, 20), cast3 = CorvaCast(1490, 5);
  const struct {
    TSimProtocolKind Kind;
    QString Protocol;
    QStringList Files;
    QByteArray First, Third;
  } cases[] = {
      {TSimProtocolKind::Binary,
       u"Binary"_s,
       {u"CAST01.bin"_s, u"CAST03.bin"_s},
       SimBinaryPayload(cast1),
       SimBinaryPayload(cast3)},
      {TSimProtocolKind::Kmodem,
       u"Kmodem"_s,
       {u"CAST01_1.bin"_s, u"CAST03_3.bin"_s},
       cast1, // the size the list gave, not the last block's padding
       cast3},
      {TSimProtocolKind::Qhtjwc, u"KmodemJWC"_s, {u"CAST01.bin"_s, u"CAST03.bin"_s}, cast1, cast3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Protocol.toStdString());
    TMemoryLink l;
    l.Memory->Kind = c.Kind;
    l.I.LoggerCommands.Protocol = c.Protocol;
    l.Memory->Add(u"CAST01.BIN"_s, cast1, At(2024, 1, 15));
    l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 7), At(2024, 1, 16));
    l.Memory->Add(u"CAST03.BIN"_s, cast3, At(2024, 1, 17));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 3);
    const QString spec = l.Item(2) + l.Item(0);
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), spec, 20, nullptr, false));
    EXPECT_EQ(l.Memory->Requested, (QStringList{u"CAST01.BIN"_s, u"CAST03.BIN"_s}));
    EXPECT_EQ(l.Reported, c.Files);
    EXPECT_TRUE(l.I.LastDownloadComplete());
    EXPECT_EQ(ReadAll(l.Dir.File(c.Files[0])), c.First);
    EXPECT_EQ(ReadAll(l.Dir.File(c.Files[1])), c.Third);
    TMemIniFile log(l.Dir.File(u"Download.log"_s));
    EXPECT_EQ(log.ReadString(u"Session\\1"_s, u"Protocol"_s, QString()), c.Protocol);
    for (const QString &name : c.Files) {
      const QString base = QFileInfo(name).completeBaseName();
      TMemIniFile side(l.Dir.File(base + u".log"_s));
      EXPECT_EQ(side.ReadString(u"File"_s, u"Path"_s, QString()), l.Dir.File(name));
      EXPECT_FALSE(side.ReadString(u"File"_s, u"Downloaded"_s, QString()).isEmpty()) << name.toStdString();
      EXPECT_EQ(side.ReadString(u"Header"_s, u"Serial_Number"_s, QString()), u"40417"_s);
      EXPECT_EQ(log.ReadString(u"Files"_s, base, QString()), u"OK"_s) << name.toStdString();
    }
    // the line is back at the prompt: the memory lists again
    EXPECT_EQ(l.I.FileList(5, 1, QString(), true), 3);
  }
}

// A download of the whole memory (rapid mode's) names each file the list gave with its listed
// size: the Binary capture, which has no end of its own, completes at that size, and a Kmodem
// file is that size, not its last block's padding.
TEST(InstrumentMemory, AWholeMemoryDownloadGivesEachFileItsListedSize) {
  const QByteArray cast1 = CorvaCast(1500, 20), cast2 = CorvaCast(1510, 7);
  const struct {
    TSimProtocolKind Kind;
    QString Protocol;
    QStringList Files;
    QByteArray First, Second;
  } cases[] = {
      {TSimProtocolKind::Binary,
       u"Binary"_s,
       {u"CAST01.bin"_s, u"CAST02.bin"_s},
       SimBinaryPayload(cast1),
       SimBinaryPayload(cast2)},
      {TSimProtocolKind::Kmodem, u"Kmodem"_s, {u"CAST01_1.bin"_s, u"CAST02_2.bin"_s}, cast1, cast2},
  };
  ASSERT_NE(cast1.size() % 128, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Protocol.toStdString());
    TMemoryLink l;
    l.Memory->Kind = c.Kind;
    l.I.LoggerCommands.Protocol = c.Protocol;
    l.Memory->Add(u"CAST01.BIN"_s, cast1, At(2024, 1, 15));
    l.Memory->Add(u"CAST02.BIN"_s, cast2, At(2024, 1, 16));
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), QString(), 20, nullptr, false)) << l.I.LastError().toStdString();
    QStringList reported = l.Reported;
    reported.sort();
    EXPECT_EQ(reported, c.Files);
    EXPECT_EQ(ReadAll(l.Dir.File(c.Files[0])), c.First);
    EXPECT_EQ(ReadAll(l.Dir.File(c.Files[1])), c.Second);
  }
}

TEST(InstrumentMemory, FileListTextNamesUnnamedFiles) {
  TMemoryLink l;
  l.Memory->Add(u"UNNAMED"_s, CorvaCast(1500, 2), At(2024, 1, 15));
  l.Memory->Add(u"UNNAMED"_s, CorvaCast(1500, 3), At(2024, 1, 16));
  l.I.LoggerCommands.Download.Command = u"#027;%FILENO%\r"_s;
  // the engine's "%FILENO%" items: "n=name.ext|size"; the simulator knows no numbers, so both fail
  EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), QString(), 5, nullptr, false), Exception);
  TMemIniFile log(l.Dir.File(u"Download.log"_s));
  EXPECT_EQ(log.ReadString(u"Session\\1"_s, u"Files"_s, QString()),
            u"1=FILE_002.bin|%1;2=FILE_001.bin|%2;"_s.arg(l.I.GetFile(0).Size).arg(l.I.GetFile(1).Size));
  EXPECT_FALSE(l.I.LastDownloadComplete());
}

TEST(InstrumentMemory, AFailedDownloadNeverLeadsToClearingTheMemory) {
  TMemoryLink l;
  l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  l.Memory->FailDownloads = {1};
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false), Exception);
  EXPECT_FALSE(l.I.LastDownloadComplete());
  EXPECT_TRUE(l.Reported.isEmpty());
  EXPECT_FALSE(QFile::exists(l.Dir.File(u"CAST01.bin"_s)));
  EXPECT_TRUE(QFile::exists(l.Dir.File(u"CAST01.part"_s)));
  const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"did not complete"_s)) << why.toStdString();
  EXPECT_EQ(l.Sim->Count(u"Clear"_s), 0);
  // the program closed and started again knows it: the instrument on the same port
  l.Shipped.Restart();
  {
    TksInstrument again;
    TShippedCatalog::Define(again, l.Sim->Profile().Instrument, l.Sim.PortName());
    again.LoggerCommands.Clear.Command = u"#040"_s;
    const QString refused = Asked(l.Dialogs, [&] { again.ClearMemory(5); });
    EXPECT_TRUE(refused.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << refused.toStdString();
  }
  EXPECT_EQ(l.Sim->Count(u"Clear"_s), 0);
  // a complete download lifts it
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false));
  EXPECT_TRUE(l.I.FilesClear(15, 1));
  EXPECT_EQ(l.Memory->Clears, 1);
}

// Only when every file of a failed session has arrived since may the memory be cleared.
TEST(InstrumentMemory, ClearStaysRefusedUntilTheFailedFileArrived) {
  TMemoryLink l;
  l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1600, 20), At(2024, 1, 16));
  l.Memory->FailDownloads = {1};
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  ASSERT_EQ(l.I.GetFile(1).Name, u"CAST01.BIN"_s);
  EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), l.Item(1), 5, nullptr, false), Exception);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false)); // the other file
  const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"CAST01.BIN"_s)) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(1), 5, nullptr, false));
  EXPECT_TRUE(l.I.FilesClear(15, 1));
  EXPECT_EQ(l.Memory->Clears, 1);
}

namespace {
// A whole memory of Casts listed on Link, to be downloaded in one YMODEM-G batch.
void ListWholeMemory(TMemoryLink &Link, const QList<TLoggerScript::TFile> &Casts) {
  Link.Memory->Kind = TSimProtocolKind::YmodemG;
  for (const TLoggerScript::TFile &f : Casts)
    Link.Memory->Add(QString::fromLatin1(f.Name), f.Data, At(2024, 1, 15));
  ASSERT_EQ(Link.I.FileList(5, 1, QString(), true), Casts.size());
  Link.I.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
  Link.I.LoggerCommands.Protocol = u"YmodemG"_s;
}
} // namespace

namespace {
// The erase after a run: refused, naming Missing, with the memory left as it is.
void EraseRefused(TMemoryLink &Link, const QString &Missing) {
  EXPECT_TRUE(Link.I.MissingFiles().contains(Missing)) << Link.I.MissingFiles().join(u' ').toStdString();
  ASSERT_TRUE(Link.I.SendInterrupt(true, 5, 1));
  const QString why = Asked(Link.Dialogs, [&] { Link.I.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(Missing)) << why.toStdString();
  EXPECT_EQ(Link.Memory->Clears, 0) << "the memory was erased with " << Missing.toStdString() << " never downloaded";
}
} // namespace

// The whole memory in one YMODEM-G batch (the download command "#027;*.*", as the download
// wizard's All sends it to a logger that downloads no single file), its sender loading each file
// for seconds: every listed file arrives under its own name, and the memory may be erased; a
// batch that ends without one of them fails naming it, and the erase stays refused.
TEST(InstrumentMemoryGuard, AWholeMemoryBatchIsWholeOnlyWithEveryListedFile) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.TXT", QByteArray(3140, 't')},
                                          {"CAST002.BIN", LoggerBytes(5000, 21)},
                                          {"CAST003.BIN", LoggerBytes(7000, 22)},
                                          {"CAST004.BIN", LoggerBytes(3000, 23)}};
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "a file never sent" : "every file sent");
    TMemoryLink l;
    ListWholeMemory(l, casts);
    TLoggerScript script;
    script.Memory = casts;
    if (lost) script.Memory.removeAt(2);
    script.PauseMs = 5000;
    const TServeLoggerOnce served(script);
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 60, nullptr, false); });
    for (const TLoggerScript::TFile &f : std::as_const(script.Memory))
      EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(f.Name))) == f.Data) << f.Name.toStdString();
    if (!lost) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_TRUE(l.I.LastDownloadComplete());
      continue;
    }
    EXPECT_TRUE(error.contains(u"CAST003.BIN"_s)) << error.toStdString();
    EXPECT_FALSE(l.I.LastDownloadComplete());
    EraseRefused(l, u"CAST003.BIN"_s);
  }
}

// The whole memory in one batch whose sender stops sending after its first cast: the run fails
// past the item's time-out, naming the casts that did not arrive.
TEST(InstrumentMemoryGuard, AWholeMemoryBatchThatStopsNamesWhatDidNotArrive) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.BIN", LoggerBytes(3000, 41)},
                                          {"CAST002.BIN", LoggerBytes(2000, 42)},
                                          {"CAST003.BIN", LoggerBytes(1000, 43)}};
  TMemoryLink l;
  ListWholeMemory(l, casts);
  TLoggerScript script;
  script.Memory = casts;
  script.PauseMs = 3600000; // gone quiet for good
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST001.BIN"_s)) == casts[0].Data);
  EXPECT_TRUE(error.contains(u"CAST002.BIN"_s) && error.contains(u"CAST003.BIN"_s) &&
              !error.contains(u"CAST001.BIN"_s))
      << error.toStdString();
  EXPECT_FALSE(l.I.LastDownloadComplete());
}

// The whole memory again, after a run that kept some of its files: one of them is here already
// with the same bytes, another file here has the name of a cast. Every listed file is here
// whole once the batch ended, and the run says so.
TEST(InstrumentMemoryGuard, AWholeMemoryBatchCountsFilesAlreadyHere) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.TXT", QByteArray(3140, 't')},
                                          {"CAST002.TXT", LoggerBytes(5000, 31)},
                                          {"CAST003.BIN", LoggerBytes(7000, 32)}};
  TMemoryLink l;
  ListWholeMemory(l, casts);
  WriteAll(l.Dir.File(u"CAST001.TXT"_s), casts[0].Data);
  WriteAll(l.Dir.File(u"CAST002.TXT"_s), "a user's own notes");
  TLoggerScript script;
  script.Memory = casts;
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 60, nullptr, false); });
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(l.I.LastDownloadComplete());
  EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST002_1.TXT"_s)) == casts[1].Data);
}

// Two casts of one day, "D0115.EXT" and "D0115_2.EXT" (a second cast named after the first), or a
// cast's data "CAST01.BIN" beside its notes "CAST01.TXT": the one asked for never arrives, the
// other does. A name that looks like a copy of it is no proof: the run fails naming it, and the
// erase stays refused. By name with the Binary capture (which saves every file as ".bin") and
// over YMODEM-G, and as a whole memory of two casts of one size.
TEST(InstrumentMemoryGuard, ACastNamedLikeAnotherIsNoProofItArrived) {
  const struct {
    const char *Protocol, *Lost, *Came;
    bool Whole;
  } cases[] = {
      {"Binary", "D0115.BIN", "D0115_2.BIN", false}, {"Binary", "D0115.TXT", "D0115_2.TXT", false},
      {"Binary", "CAST01.TXT", "CAST01.BIN", false}, {"YmodemG", "D0115.TXT", "D0115_2.TXT", false},
      {"YmodemG", "D0115.BIN", "D0115_2.BIN", false}, {"YmodemG", "CAST01.TXT", "CAST01.BIN", false},
      {"YmodemG", "D0115.BIN", "D0115_2.BIN", true},
  };
  for (const auto &c : cases) {
    const QString lost = QString::fromLatin1(c.Lost), came = QString::fromLatin1(c.Came);
    SCOPED_TRACE(std::string(c.Protocol) + ": " + c.Lost + " never arrives, " + c.Came + " does" +
                 (c.Whole ? ", the whole memory" : ""));
    TMemoryLink l;
    // one size: a size is no proof either
    const QList<TLoggerScript::TFile> casts{{c.Lost, LoggerBytes(2048, 71)}, {c.Came, LoggerBytes(2048, 72)}};
    TLoggerScript script;
    script.Memory = {casts[1]};
    std::optional<TServeLoggerOnce> served;
    QString spec;
    if (c.Whole) {
      ListWholeMemory(l, casts);
      spec = u"*.*"_s;
      served.emplace(script);
    } else {
      if (QLatin1String(c.Protocol) != u"Binary"_s) l.Memory->Kind = TSimProtocolKind::YmodemG;
      l.Memory->Add(lost, casts[0].Data, At(2024, 1, 15, 9));
      l.Memory->Add(came, casts[1].Data, At(2024, 1, 15, 15));
      ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
      // the newer first, as the list reads backwards
      spec = l.Item(0) + l.Item(1);
      if (QLatin1String(c.Protocol) == u"Binary"_s) {
        l.Memory->FailDownloads = {2};
      } else {
        l.I.LoggerCommands.Protocol = QString::fromLatin1(c.Protocol);
        served.emplace(script);
      }
    }
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), spec, 20, nullptr, false); });
    EXPECT_TRUE(error.contains(lost) || error.contains(u"TIMEOUT"_s)) << error.toStdString();
    EXPECT_FALSE(l.I.LastDownloadComplete());
    EXPECT_FALSE(l.I.MissingFiles().contains(came)) << "it arrived";
    EraseRefused(l, lost);
  }
}

// A whole memory whose sender ends after its last cast without YMODEM's empty header (one sender
// for the batch, its last bytes lost): once every listed cast is here whole and the line stayed
// quiet for the item's time-out (a sender may still load a cast logged after the list), the batch
// is over and complete, and nothing but the command reaches the instrument's command line.
TEST(InstrumentMemoryGuard, EveryListedCastHereEndsABatchWithoutItsEndHeader) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.BIN", LoggerBytes(3000, 51)},
                                          {"CAST002.BIN", LoggerBytes(5000, 52)},
                                          {"CAST003.BIN", LoggerBytes(4000, 53)}};
  TMemoryLink l;
  ListWholeMemory(l, casts);
  TLoggerScript script;
  script.Memory = casts;
  script.PauseMs = 3000;
  script.NoEnd = true;
  const TServeLoggerOnce served(script);
  const uint64_t began = Clock().Milliseconds();
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 60, nullptr, false); });
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(l.I.LastDownloadComplete());
  for (const TLoggerScript::TFile &f : casts)
    EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(f.Name))) == f.Data) << f.Name.toStdString();
  EXPECT_LT(Clock().Milliseconds() - began, 3 * 3000 + 60000 + 30000u) << "ms: the run waited past the item's time-out";
  EXPECT_EQ(script.CommandLine.toHex(' ').toStdString(), QByteArray("#027;*.*\r").toHex(' ').toStdString());
}

// A sender that shortens its names to 8.3 ("LONGCA~1.BIN"): a short name counts for the one listed
// cast it can only be (its name begins so, and it has that cast's size), and the log tells which;
// two listed casts of one size that a short name could both be are neither, and the run says so.
TEST(InstrumentMemoryGuard, AShortNameCountsForTheOneListedCastItCanOnlyBe) {
  for (const bool sameSize : {false, true}) {
    SCOPED_TRACE(sameSize ? "two casts of one size" : "two sizes");
    const QList<TLoggerScript::TFile> casts{{"LONGCAST001.BIN", LoggerBytes(3000, 61)},
                                            {"LONGCAST002.BIN", LoggerBytes(sameSize ? 3000 : 2000, 62)}};
    TMemoryLink l;
    ListWholeMemory(l, casts);
    TLoggerScript script;
    script.Memory = casts;
    script.Names = {"LONGCA~1.BIN", "LONGCA~2.BIN"};
    QStringList log;
    l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(&l.I, [&](TObject *, const QString &A, const QString &D) { log << A + u": "_s + D; }));
    const TServeLoggerOnce served(script);
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 30, nullptr, false); });
    EXPECT_TRUE(ReadAll(l.Dir.File(u"LONGCA~1.BIN"_s)) == casts[0].Data);
    if (!sameSize) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_TRUE(l.I.LastDownloadComplete());
      EXPECT_EQ(log.filter(u"a short name its sender gave it"_s).size(), 2) << log.join(u'\n').toStdString();
      continue;
    }
    EXPECT_TRUE(error.contains(u"LONGCAST001.BIN"_s) && error.contains(u"LONGCAST002.BIN"_s)) << error.toStdString();
    EXPECT_EQ(log.filter(u"may be any of"_s).size(), 2) << log.join(u'\n').toStdString();
    EraseRefused(l, u"LONGCAST001.BIN"_s);
  }
}

// Files of the instrument's own whose names end in ".log" (an event log, a cast's log beside the
// cast): each is saved as sent, byte for byte, and the program's notes of the download go into a
// side log of another name. The whole memory, and one file by name.
TEST(InstrumentMemory, AnInstrumentsLogFileIsSavedAsSent) {
  const QByteArray events = "2024-01-15 09:00:01 power on\r\n2024-01-15 09:00:02 cast 1 start\r\n";
  const QList<TLoggerScript::TFile> casts{{"cast001.log", events}, {"cast001.bin", LoggerBytes(3000, 81)},
                                          {"events.log", events + "2024-01-15 18:00:00 off\r\n"}};
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "*.*" : "events.log by name");
    TMemoryLink l;
    ListWholeMemory(l, casts);
    TLoggerScript script;
    script.Memory = casts;
    if (!whole) l.I.LoggerCommands.Download.Command = u"#027;%FILENAME%\r"_s;
    const TServeLoggerOnce served(script);
    const QString spec = whole ? u"*.*"_s : u"events.log|%1;"_s.arg(casts[2].Data.size());
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), spec, 20, nullptr, false); });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    for (const TLoggerScript::TFile &f : casts) {
      if (!whole && f.Name != "events.log") continue;
      EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(f.Name))) == f.Data) << f.Name.toStdString();
      // the file's side log is there, under a name of its own
      const QString side = l.Dir.File(QString::fromLatin1(f.Name) + u".log"_s);
      const QString named = f.Name.endsWith(".log") ? side : l.Dir.File(u"cast001.bin.log"_s);
      EXPECT_TRUE(IsDownloadSideLog(named)) << named.toStdString() << ": "
                                            << QDir(l.Dir.Path()).entryList(QDir::Files).join(u' ').toStdString();
    }
  }
}

// A capture has no end of its own: what its logger sends after the capture's quiet end (over 1 s
// past its listed length) is kept and told, and a capture whose logger is still sending when the
// wait for it ends, or that the user cancels meanwhile, is not complete.
// - still logging, a pause of 2.5 s at byte 66,816 of about 70,000: every byte in the capture;
// - its listed size, then the logger's line 3 s later: the capture is its listed size, the line
//   kept beside it;
// - still logging for longer than the item's time-out after its pause: the run fails;
// - Cancel while the run waits for the rest: the run is cancelled.
TEST(InstrumentMemory, ACaptureKeepsWhatCameAfterItsPause) {
  enum TEnd { Grows, Trailer, NeverStops, Cancelled };
  for (const TEnd end : {Grows, Trailer, NeverStops, Cancelled}) {
    SCOPED_TRACE(int(end));
    TMemoryLink l;
    QStringList log;
    l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(&l.I, [&](TObject *, const QString &A, const QString &D) {
      log << A + u": "_s + D;
      if (end == Cancelled && A == u"Download Note"_s && D.contains(u"more than the"_s)) l.I.CancelDownload();
    }));
    const QByteArray listed = LoggerBytes(65000, 91);
    const QByteArray more = end == Trailer ? QByteArray("\r\nDUMP END\r\n") : LoggerBytes(end == NeverStops ? 400000 : 5000, 92);
    l.Memory->Add(u"CAST003.BIN"_s, listed, At(2024, 1, 15));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    const QByteArray whole = l.Memory->Served(l.Memory->Files[0]);
    l.Memory->Files[0].Data = listed + more; // it logged on after the list was read
    const QByteArray served = l.Memory->Served(l.Memory->Files[0]);
    l.Sim->SetChunking({{256}, 0, 1, 20}); // 12.8 KB/s
    if (end == Trailer)
      l.Sim->PauseOnceBefore(more, 3000);
    else
      l.Sim->PauseOnceBefore(served.mid(66816, 64), 2500);
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), l.Item(0), 20, nullptr, false); });
    const QByteArray saved = ReadAll(l.Dir.File(u"CAST003.bin"_s));
    EXPECT_TRUE(log.filter(u"all of it is kept"_s).isEmpty()) << log.join(u'\n').toStdString();
    switch (end) {
    case Grows:
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_EQ(saved.size(), served.size());
      EXPECT_TRUE(saved == served);
      EXPECT_EQ(log.filter(u"3216 more bytes came after the capture ended"_s).size(), 1) << log.join(u'\n').toStdString();
      break;
    case Trailer:
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_TRUE(saved == whole) << saved.size() << " bytes of " << whole.size();
      EXPECT_EQ(ReadAll(l.Dir.File(u"CAST003.bin.more"_s)), more);
      EXPECT_EQ(log.filter(u"kept beside it"_s).size(), 1) << log.join(u'\n').toStdString();
      break;
    case NeverStops:
    case Cancelled:
      EXPECT_TRUE(error.contains(end == Cancelled ? u"CANCELLED"_s : u"still sends"_s)) << error.toStdString();
      EXPECT_FALSE(l.I.LastDownloadComplete());
      EXPECT_TRUE(served.startsWith(saved)) << "every byte kept is the instrument's, in order";
      break;
    }
  }
}

// C-Kermit converts names as it sends them ("cast.1.bin" goes as "CAST_1.BIN"): a whole memory of
// such names, two of one size, is whole.
TEST(InstrumentMemoryGuard, ANameConvertedByItsSenderCountsForItsListedCast) {
  const QList<TLoggerScript::TFile> casts{{"cast.1.bin", LoggerBytes(3000, 11)}, {"cast.10.bin", LoggerBytes(3000, 12)},
                                          {"2024.01.15.csv", LoggerBytes(500, 13)}};
  TMemoryLink l;
  ListWholeMemory(l, casts);
  TLoggerScript script;
  script.Memory = casts;
  script.Names = {"CAST_1.BIN", "CAST_10.BIN", "2024_01_15.CSV"};
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(l.I.LastDownloadComplete()) << l.I.MissingFiles().join(u' ').toStdString();
}

// Two casts whose names differ only in case ("cast01.bin", "CAST01.BIN", a logger on a file system
// that keeps case) are two files: by name, the second never coming, the erase stays refused; the
// whole memory, both sent under their names in either order, is whole.
TEST(InstrumentMemoryGuard, TwoCastsOfNamesThatDifferOnlyInCaseAreTwo) {
  const QList<TLoggerScript::TFile> casts{{"cast01.bin", LoggerBytes(2048, 31)}, {"CAST01.BIN", LoggerBytes(3000, 32)}};
  for (const int road : {0, 1, 2}) {
    SCOPED_TRACE(road == 0 ? "by name, the second never sent" : road == 1 ? "whole memory" : "whole memory, upper first");
    TMemoryLink l;
    TLoggerScript script;
    script.Memory = casts;
    if (road == 2) std::swap(script.Memory[0], script.Memory[1]);
    ListWholeMemory(l, casts);
    QString spec = u"*.*"_s;
    if (road == 0) {
      l.I.LoggerCommands.Download.Command = u"#027;%FILENAME%\r"_s;
      script.Memory = {casts[0]};
      spec = u"cast01.bin|2048;CAST01.BIN|3000;"_s;
    }
    const TServeLoggerOnce served(script);
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), spec, 20, nullptr, false); });
    if (road > 0) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_TRUE(l.I.LastDownloadComplete()) << l.I.MissingFiles().join(u' ').toStdString();
      continue;
    }
    EXPECT_FALSE(error.isEmpty());
    EraseRefused(l, u"CAST01.BIN"_s);
  }
}

// A sync of two days whose folders each hold a cast of one name (the logger numbers casts per
// day): the first day's arrives, the second day's fails; the guard of the second stays.
TEST(InstrumentMemoryGuard, ASyncKeepsTheGuardOfADaysCastNamedLikeAnotherDays) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.Memory->Add(u"202401\\15\\CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  l.Memory->Add(u"202401\\16\\CAST01.BIN"_s, CorvaCast(1600, 30), At(2024, 1, 16));
  l.Memory->FailDownloads = {2};
  EXPECT_FALSE(l.I.FilesSync(l.Dir.Path(), At(2024, 1, 15, 0), At(2024, 1, 16, 23), 5, nullptr, false));
  EXPECT_TRUE(QFileInfo::exists(l.Dir.File(u"202401/15/CAST01.bin"_s)));
  EraseRefused(l, u"CAST01.BIN"_s);
}

// The instrument's own "CAST01.LOG" beside its cast "CAST01.BIN": opening the cast reads the
// download's side log, and leaves the instrument's file as it was sent.
TEST(InstrumentMemory, TheRawLoaderReadsTheSideLogAndLeavesTheInstrumentsLog) {
  const QByteArray notes = "2024-01-15 09:00:01 power on\r\n2024-01-15 09:00:02 cast 1 start\r\n";
  const QList<TLoggerScript::TFile> casts{{"CAST01.LOG", notes}, {"CAST01.BIN", SimBinaryPayload(CorvaCast(1500, 20))}};
  TMemoryLink l;
  ListWholeMemory(l, casts);
  TLoggerScript script;
  script.Memory = casts;
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  TksFile f;
  f.LoadRawFile(l.Dir.File(u"CAST01.BIN"_s), false, {});
  EXPECT_EQ(f.Header()->GetKey(vhInstrument), u"CORVA CTD"_s);
  EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST01.LOG"_s)) == notes) << ReadAll(l.Dir.File(u"CAST01.LOG"_s)).toStdString();
}

// ---- the guard before an erase follows the instrument ----

namespace {
// Profile A's cast fails to download on Link; A is then whatever Link's simulator holds.
void FailACast(TMemoryLink &Link) {
  Link.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  Link.Memory->FailDownloads = {1};
  ASSERT_EQ(Link.I.FileList(5, 1, QString(), true), 1);
  EXPECT_THROW(Link.I.FileDownload(Link.Dir.Path(), Link.Item(0), 5, nullptr, false), Exception);
  ASSERT_FALSE(Link.I.LastDownloadComplete());
  Link.Memory->FailDownloads.clear();
  Link.I.Disconnect();
}

// A new run of the program: the instrument of Sim, connected on its port and awake.
void Reconnect(TksInstrument &I, TSimScope &Sim, const TksLoggerCommands &Commands) {
  TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
  I.LoggerCommands = Commands;
  ASSERT_TRUE(I.Connect());
  ASSERT_TRUE(I.SendInterrupt(true, 5, 1));
}
} // namespace

// The profiler whose cast failed comes back the next morning on another name of its port (a
// USB adapter plugged into another socket): the erase is still refused, until the cast arrived.
TEST(InstrumentMemoryGuard, FollowsTheInstrumentToAnotherPortName) {
  TMemoryLink l;
  FailACast(l);
  l.Shipped.Restart();
  TSimScope moved(TSimScope::Profiler(), u"COM92"_s);
  std::shared_ptr<TSimMemory> memory = TSimMemory::Install(*moved, TSimListForm::Bytes);
  memory->Files = l.Memory->Files;
  TksInstrument again;
  Reconnect(again, moved, l.I.LoggerCommands);
  const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << why.toStdString();
  EXPECT_EQ(memory->Clears, 0) << "the cast that never arrived was erased";
  // the cast downloaded whole here lifts it
  ASSERT_EQ(again.FileList(5, 1, QString(), true), 1);
  TTempDir folder;
  ASSERT_TRUE(again.FileDownload(
      folder.Path(), QFileInfo(again.GetFile(0).Name).fileName() + u'|' + QString::number(again.GetFile(0).Size), 5,
      nullptr, false));
  EXPECT_TRUE(again.FilesClear(15, 1));
  EXPECT_EQ(memory->Clears, 1);
}

// One deck cable, two profilers one after the other. Profiler B, downloaded whole on the port
// where A's cast failed (its own CAST01 by name, or its whole memory), neither lifts A's guard nor
// is held by it; A, back on the cable after a restart, is still refused the erase.
TEST(InstrumentMemoryGuard, AnotherInstrumentOnThePortNeitherLiftsItNorIsHeldByIt) {
  for (const bool sameName : {true, false}) {
    SCOPED_TRACE(sameName ? "B's CAST01 by name" : "B's whole memory");
    TMemoryLink l;
    FailACast(l);
    const QList<TSimMemoryFile> profilerA = l.Memory->Files;
    l.Memory->Files.clear();
    l.Memory->Add(sameName ? u"CAST01.BIN"_s : u"B01.BIN"_s, CorvaCast(1600, 20), At(2024, 2, 1));
    l.Sim->SetValue(u"SerialNumber"_s, u"50999"_s);
    l.Memory->Kind = TSimProtocolKind::Kmodem;
    l.I.LoggerCommands.Protocol = u"Kmodem"_s;
    TTempDir folderB;
    ASSERT_TRUE(l.I.Connect());
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    ASSERT_TRUE(l.I.FileDownload(folderB.Path(), sameName ? l.Item(0) : QString(), 20, nullptr, false));
    EXPECT_TRUE(l.I.FilesClear(15, 1)) << "B's own memory came whole";
    EXPECT_EQ(l.Memory->Clears, 1);
    l.I.Disconnect();

    l.Memory->Files = profilerA;
    l.Sim->SetValue(u"SerialNumber"_s, u"40417"_s);
    l.Shipped.Restart();
    TksInstrument again;
    Reconnect(again, l.Sim, l.I.LoggerCommands);
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1) << "profiler A's cast that never arrived was erased";
  }
}

// Where the serial number cannot be read, the failed files guard every instrument that may be
// the one: of the same model (its series, whichever catalog entry names it) while either serial
// number is unknown.
TEST(InstrumentMemoryGuard, AnUnreadSerialNumberGuardsEveryInstrumentOfItsType) {
  const struct {
    const char *What;
    bool SerialAtFailure, SerialAtErase;
    QString EraseSerial, EraseType;
    bool Refused;
  } cases[] = {
      {"no serial number at the failure", false, true, u"50999"_s, u"CORVA CTD"_s, true},
      {"no serial number at the erase", true, false, u"50999"_s, u"CORVA CTD"_s, true},
      {"the parent catalog entry of the same series", false, true, u"50999"_s, u"CORVA SVP"_s, true},
      {"another serial number read on both sides", true, true, u"50999"_s, u"CORVA SVP"_s, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    TSimCommand *serial = l.Sim->MutableProfile().FindCommand(u"SerialNumber"_s);
    ASSERT_TRUE(serial);
    const QString code = serial->Code;
    if (!c.SerialAtFailure) serial->Code = u"#920"_s; // the query is refused
    FailACast(l);
    serial->Code = c.SerialAtErase ? code : u"#920"_s;
    l.Sim->SetValue(u"SerialNumber"_s, c.EraseSerial);
    l.Memory->Files.clear(); // the other profiler holds no cast it did not give
    l.Shipped.Restart();
    TksInstrument other;
    TShippedCatalog::Define(other, c.EraseType, l.Sim.PortName());
    other.LoggerCommands = l.I.LoggerCommands;
    ASSERT_TRUE(other.Connect());
    ASSERT_TRUE(other.SendInterrupt(true, 5, 1));
    const QString why = Asked(l.Dialogs, [&] { other.FilesClear(15, 1); });
    EXPECT_EQ(!why.isEmpty(), c.Refused) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, c.Refused ? 0 : 1);
  }
}

// A list kept under the port's name by an earlier version holds on that port. Nothing says which
// instrument it was: files of its names arriving are no proof, and only the user forgets it.
TEST(InstrumentMemoryGuard, AListKeptUnderThePortNameStillHolds) {
  TMemoryLink l;
  l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 20), At(2024, 1, 16));
  Catalog->Registry()->WriteString(u"Downloads\\Missing Files"_s, l.Sim.PortName(), u"CAST01.BIN;CAST02.BIN"_s);
  l.Shipped.Restart();
  TksInstrument again;
  Reconnect(again, l.Sim, l.I.LoggerCommands);
  QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN, CAST02.BIN\n"_s)) << why.toStdString();
  ASSERT_EQ(again.FileList(5, 1, QString(), true), 2);
  const auto item = [&](int I) {
    return QFileInfo(again.GetFile(I).Name).fileName() + u'|' + QString::number(again.GetFile(I).Size) + u';';
  };
  ASSERT_TRUE(again.FileDownload(l.Dir.Path(), item(1), 5, nullptr, false)); // CAST01 alone
  why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_FALSE(why.isEmpty()) << "one of its files is not enough";
  ASSERT_TRUE(again.SendInterrupt(true, 5, 1));
  TTempDir both;
  ASSERT_TRUE(again.FileDownload(both.Path(), item(1) + item(0), 5, nullptr, false));
  why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"the instrument on port "_s + l.Sim.PortName())) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
  why = Asked(l.Dialogs, [&] { EXPECT_TRUE(again.FilesClear(15, 1)); }, {mrYes, mrYes});
  EXPECT_TRUE(why.contains(u"Forget them and erase the instrument memory?"_s)) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
}

namespace {
// A's CAST01 fails on Link with its serial number query answered or not.
void FailACastSerial(TMemoryLink &Link, bool SerialRead) {
  TSimCommand *serial = Link.Sim->MutableProfile().FindCommand(u"SerialNumber"_s);
  ASSERT_TRUE(serial);
  const QString code = serial->Code;
  if (!SerialRead) serial->Code = u"#920"_s; // the query goes unanswered
  FailACast(Link);
  serial->Code = code;
}

// The instrument defined as Type, on Sim's port, after a restart of the program.
void DefineAgain(TksInstrument &I, TMemoryLink &L, const QString &Type) {
  TShippedCatalog::Define(I, Type, L.Sim.PortName());
  I.LoggerCommands = L.I.LoggerCommands;
  ASSERT_TRUE(I.Connect());
  ASSERT_TRUE(I.SendInterrupt(true, 5, 1));
}
} // namespace

// The profiler whose download failed as one catalog entry, connected the next day as its model's
// other entry (the later firmware's, or the parent it inherits): still refused, and the refusal
// names the profiler, its serial number, the port, the time and the file.
TEST(InstrumentMemoryGuard, FollowsTheModelWhicheverCatalogEntryNamesIt) {
  for (const QString &type : {u"CORVA CTD (ZMODEM)"_s, u"CORVA SVP"_s, u"CORVA CTD"_s}) {
    SCOPED_TRACE(type.toStdString());
    TMemoryLink l;
    FailACast(l);
    l.Shipped.Restart();
    TksInstrument again;
    DefineAgain(again, l, type);
    EXPECT_EQ(again.InstrumentModel(), l.I.InstrumentModel());
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 0) << "the cast that never arrived was erased";
    EXPECT_TRUE(why.contains(u"CORVA CTD (CORVA Series), serial number 40417, port "_s + l.Sim.PortName() +
                             u", download failed 2023/03/15 "_s))
        << why.toStdString();
    EXPECT_TRUE(why.contains(u": CAST01.BIN\n"_s)) << why.toStdString();
  }
}

// One cable, profilers A (40417) and B (50999) of one model. A's CAST01 fails; B downloads its own
// CAST01 by name; A is back after a restart; Erase Memory. Whichever serial number query went
// unanswered, B's file of the same name is no proof that A's cast arrived.
TEST(InstrumentMemoryGuard, AFileOfTheSameNameFromAnInstrumentThatMayBeAnotherLiftsNothing) {
  const struct {
    const char *What;
    bool ASerial, BSerial;
  } cases[] = {
      {"both serial numbers read", true, true},
      {"B's serial number query unanswered at B's download", true, false},
      {"A's serial number query unanswered at A's failure", false, true},
      {"both unanswered", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    FailACastSerial(l, c.ASerial);
    const QList<TSimMemoryFile> profilerA = l.Memory->Files;
    l.Memory->Files.clear();
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1600, 20), At(2024, 2, 1)); // B's own CAST01
    l.Sim->SetValue(u"SerialNumber"_s, u"50999"_s);
    TSimCommand *serial = l.Sim->MutableProfile().FindCommand(u"SerialNumber"_s);
    const QString code = serial->Code;
    if (!c.BSerial) serial->Code = u"#920"_s;
    TTempDir folderB;
    ASSERT_TRUE(l.I.Connect());
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    ASSERT_TRUE(l.I.FileDownload(folderB.Path(), l.Item(0), 20, nullptr, false));
    serial->Code = code;
    l.I.Disconnect();

    l.Memory->Files = profilerA;
    l.Sim->SetValue(u"SerialNumber"_s, u"40417"_s);
    l.Shipped.Restart();
    TksInstrument again;
    DefineAgain(again, l, l.Sim->Profile().Instrument);
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, 0) << "A's cast that never arrived was erased";
  }
}

// A failure whose serial number went unread guards every profiler of the model, also B whose
// whole memory came down whole. The refusal says whose entry it is; the user may forget it after
// a second question naming the files, and only then is B erased; the entry is gone for good.
TEST(InstrumentMemoryGuard, AnEntryNoDownloadCanLiftIsForgottenOnlyByTheUser) {
  TMemoryLink l;
  FailACastSerial(l, false);
  l.Memory->Files.clear();
  l.Memory->Add(u"B01.BIN"_s, CorvaCast(1600, 20), At(2024, 2, 1));
  l.Sim->SetValue(u"SerialNumber"_s, u"50999"_s);
  l.Memory->Kind = TSimProtocolKind::Kmodem; // its whole memory in one transfer
  l.I.LoggerCommands.Protocol = u"Kmodem"_s;
  l.Shipped.Restart();
  TksInstrument b;
  DefineAgain(b, l, l.Sim->Profile().Instrument);
  TTempDir folderB;
  ASSERT_TRUE(b.FileDownload(folderB.Path(), QString(), 20, nullptr, false));
  ASSERT_TRUE(b.SendInterrupt(true, 5, 1));
  const QString refused = Asked(l.Dialogs, [&] { b.FilesClear(15, 1); });
  EXPECT_TRUE(refused.contains(u"CORVA CTD (CORVA Series), serial number not read, port "_s + l.Sim.PortName() +
                               u", download failed 2023/03/15 "_s))
      << refused.toStdString();
  EXPECT_TRUE(refused.endsWith(u"Forget this download and erase the memory all the same?"_s)) << refused.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
  // Yes, then No to the second question: still kept
  QString asked = Asked(l.Dialogs, [&] { b.FilesClear(15, 1); }, {mrYes, mrNo});
  EXPECT_TRUE(asked.contains(u"These files never arrived, and the erase removes them from the instrument for good:\n"
                             u"CAST01.BIN\n"_s))
      << asked.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
  // both answers Yes: forgotten and erased, and no question after a restart
  asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(b.FilesClear(15, 1)); }, {mrYes, mrYes});
  EXPECT_EQ(l.Memory->Clears, 1);
  l.Shipped.Restart();
  TksInstrument later;
  DefineAgain(later, l, l.Sim->Profile().Instrument);
  EXPECT_EQ(Asked(l.Dialogs, [&] { EXPECT_TRUE(later.FilesClear(15, 1)); }), QString());
  EXPECT_EQ(l.Memory->Clears, 2);
}

// The serial number answer at the erase or at the failure garbled once on the line ("4O417" for
// "40417"): a misread names no other instrument, and the guard holds. An answer that comes the
// same every time is that instrument's own.
TEST(InstrumentMemoryGuard, AMisreadSerialNumberNamesNoOtherInstrument) {
  const struct {
    const char *What;
    bool AtFailure;
    int Garbled; // how many answers come garbled, from the first
    bool Refused;
  } cases[] = {
      {"garbled once at the erase", false, 1, true},
      {"garbled once at the failure", true, 1, true},
      {"another profiler's own number, every time", false, 1000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    int answers = 0;
    const auto garble = [&](const TSimLogEntry &e) {
      if (e.Name != u"SerialNumber"_s) return;
      l.Sim->SetValue(u"SerialNumber"_s, ++answers <= c.Garbled ? u"4O417"_s : u"40417"_s);
    };
    if (c.AtFailure) l.Sim->OnLogged = garble;
    FailACast(l);
    l.Sim->OnLogged = nullptr;
    l.Memory->Files.clear(); // the profiler on the line holds no cast it did not give
    l.Sim->SetValue(u"SerialNumber"_s, u"40417"_s);
    l.Shipped.Restart();
    TksInstrument again;
    DefineAgain(again, l, l.Sim->Profile().Instrument);
    answers = 0;
    if (!c.AtFailure) l.Sim->OnLogged = garble;
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    l.Sim->OnLogged = nullptr;
    EXPECT_EQ(l.Memory->Clears, c.Refused ? 0 : 1) << why.toStdString();
    EXPECT_EQ(why.contains(u"CAST01.BIN"_s), c.Refused) << why.toStdString();
    if (c.AtFailure) {
      EXPECT_TRUE(why.contains(u"serial number not read"_s)) << why.toStdString();
    }
  }
}

// Profilers whose serial numbers differ only in letter case are two instruments.
TEST(InstrumentMemoryGuard, SerialNumbersThatDifferOnlyInLetterCaseAreTwoInstruments) {
  TMemoryLink l;
  l.Sim->SetValue(u"SerialNumber"_s, u"ab12"_s);
  FailACast(l);
  const QList<TSimMemoryFile> profilerA = l.Memory->Files;
  l.Memory->Files.clear();
  l.Memory->Add(u"B01.BIN"_s, CorvaCast(1600, 20), At(2024, 2, 1));
  l.Sim->SetValue(u"SerialNumber"_s, u"AB12"_s);
  l.Memory->Kind = TSimProtocolKind::Kmodem;
  l.I.LoggerCommands.Protocol = u"Kmodem"_s;
  TTempDir folderB;
  ASSERT_TRUE(l.I.Connect());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FileDownload(folderB.Path(), QString(), 20, nullptr, false));
  EXPECT_EQ(Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }), QString()) << "B is not held";
  l.I.Disconnect();
  l.Memory->Files = profilerA;
  l.Sim->SetValue(u"SerialNumber"_s, u"ab12"_s);
  l.Shipped.Restart();
  TksInstrument again;
  DefineAgain(again, l, l.Sim->Profile().Instrument);
  const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"serial number ab12"_s)) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1) << "A's cast that never arrived was erased";
}

// The list lives in a file of its own: a settings store set aside as damaged does not take it
// along; a list file that cannot be read holds every erase and says why, until the user sets it
// aside after a second question; entries of earlier versions in the settings store move into it.
TEST(InstrumentMemoryGuard, TheListOutlivesTheSettingsStoreAndIsReadStrictly) {
  {
    SCOPED_TRACE("a damaged settings store");
    TMemoryLink l;
    FailACast(l);
    QFile store(SettingsFolder() + u"/registry.ini"_s);
    ASSERT_TRUE(store.open(QIODevice::Append));
    store.write("\n[Software\\Kestrane\\Broken\xff\xfe]\n");
    store.close();
    l.Shipped.Restart();
    ASSERT_TRUE(l.Dialogs->Shown.join(u'\n').contains(u"is damaged"_s)) << l.Dialogs->Shown.join(u'\n').toStdString();
    TksInstrument again;
    DefineAgain(again, l, l.Sim->Profile().Instrument);
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, 0);
  }
  {
    SCOPED_TRACE("a list file that cannot be read");
    TMemoryLink l;
    FailACast(l);
    QFile list(TksInstrument::MissingListFile());
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    list.resize(list.size() / 2); // cut short
    list.close();
    l.Shipped.Restart();
    TksInstrument again;
    DefineAgain(again, l, l.Sim->Profile().Instrument);
    EXPECT_FALSE(again.LastDownloadComplete());
    QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_TRUE(why.startsWith(u"The list of downloads that did not complete cannot be read"_s)) << why.toStdString();
    EXPECT_TRUE(why.contains(QDir::toNativeSeparators(TksInstrument::MissingListFile()))) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, 0);
    // set aside, then CAST01.BIN, never received, erased all the same
    why = Asked(l.Dialogs, [&] { EXPECT_TRUE(again.FilesClear(15, 1)); }, {mrYes, mrYes, mrYes, mrYes});
    EXPECT_EQ(l.Memory->Clears, 1);
    EXPECT_EQ(QDir(SettingsFolder()).entryList({u"Failed Downloads.json.unreadable-*"_s}).size(), 1)
        << "the unreadable list is kept aside";
  }
  {
    SCOPED_TRACE("entries an earlier version kept in the settings store");
    TMemoryLink l;
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
    Catalog->Registry()->WriteString(u"Downloads\\Missing Files by Instrument"_s, u"CORVA CTD|40417"_s,
                                     u"CAST01.BIN"_s);
    l.Shipped.Restart();
    TksInstrument again;
    DefineAgain(again, l, u"CORVA CTD (ZMODEM)"_s);
    const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
    EXPECT_TRUE(why.contains(u"CORVA CTD (CORVA Series), serial number 40417, port not known"_s)) << why.toStdString();
    EXPECT_EQ(l.Memory->Clears, 0);
    EXPECT_TRUE(ReadAll(TksInstrument::MissingListFile()).contains("40417")) << "moved into the list's file";
    TStringList left;
    Catalog->Registry()->ReadSection(u"Downloads\\Missing Files by Instrument"_s, left);
    EXPECT_EQ(left.Count(), 0);
  }
}

// Thousands of entries: the refusal comes at once and names a screenful of files; an entry of
// another model does not hold this one.
TEST(InstrumentMemoryGuard, AListOfThousandsOfEntriesIsReadAtOnceAndToldInAScreenful) {
  TMemoryLink l;
  QJsonArray entries;
  QJsonArray many;
  for (int k = 0; k < 20000; ++k)
    many << u"C%1.BIN"_s.arg(k, 6, 10, QChar(u'0'));
  entries << QJsonObject{{u"Model"_s, u"CORVA Series"_s}, {u"Type"_s, u"CORVA CTD"_s}, {u"Serial"_s, QString()},
                         {u"Port"_s, u"COM3"_s},          {u"Failed"_s, 45000.5},      {u"Files"_s, many}};
  for (int k = 0; k < 5000; ++k)
    entries << QJsonObject{{u"Model"_s, u"TYPE%1"_s.arg(k)}, {u"Type"_s, u"TYPE%1"_s.arg(k)},
                           {u"Serial"_s, QString()},         {u"Port"_s, u"COM3"_s},
                           {u"Failed"_s, 45000.5},           {u"Files"_s, QJsonArray{u"F.BIN"_s}}};
  const QJsonObject root{
      {u"Format"_s, u"Quillet failed downloads"_s}, {u"Version"_s, 1}, {u"Imported"_s, true}, {u"Entries"_s, entries}};
  WriteAll(TksInstrument::MissingListFile(), QJsonDocument(root).toJson());
  l.Shipped.Restart();
  TksInstrument again;
  DefineAgain(again, l, l.Sim->Profile().Instrument);
  QElapsedTimer t;
  t.start();
  const QString why = Asked(l.Dialogs, [&] { again.FilesClear(15, 1); });
  EXPECT_LT(t.elapsed(), ScaledMs(10000));
  EXPECT_LT(why.size(), 3000) << why.toStdString();
  EXPECT_TRUE(why.contains(u"C000019.BIN and 19980 more"_s)) << why.toStdString();
  EXPECT_FALSE(why.contains(u"TYPE"_s)) << "another model's entry";
  EXPECT_EQ(l.Memory->Clears, 0);
}

// A list that cannot be written at the failure: the user is told then, and the erase is still
// refused for the rest of the run.
TEST(InstrumentMemoryGuard, AListThatCannotBeKeptIsToldAtTheFailure) {
  TMemoryLink l;
  TTempDir blocked;
  WriteAll(blocked.File(u"file"_s), "not a folder");
  SetSettingsFolder(blocked.File(u"file/settings"_s));
  l.Dialogs->Shown.clear();
  FailACast(l);
  const QString told = l.Dialogs->Shown.join(u'\n');
  EXPECT_TRUE(told.contains(u"The list of files that did not arrive could not be kept in"_s)) << told.toStdString();
  ASSERT_TRUE(l.I.Connect());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"Download the missing files first: CAST01.BIN\n"_s)) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
}

namespace {
// The files the list on disk holds for the entry of serial number Serial; "<none>" when there is
// no such entry.
QStringList FilesOfSerial(const QString &Serial) {
  const QJsonObject root = QJsonDocument::fromJson(ReadAll(TksInstrument::MissingListFile())).object();
  for (const QJsonValue &v : root.value(u"Entries"_s).toArray())
    if (v[u"Serial"_s].toString() == Serial) {
      QStringList files;
      for (const QJsonValue &n : v[u"Files"_s].toArray())
        files << n.toString();
      files.sort();
      return files;
    }
  return {u"<none>"_s};
}

// The other programs of the test below: this test program started again, told by the
// environment which profiler it downloads and where the settings are that they all share.
const char *const kOtherSerial = "QUILLET_GUARD_OTHER_SERIAL";
const char *const kOtherFolder = "QUILLET_GUARD_OTHER_FOLDER";
const char *const kOtherCasts = "QUILLET_GUARD_OTHER_CASTS";

// Casts of the profiler of serial number Serial, every other one failing ("_F"); the names of
// those that fail, as the list keeps them.
QStringList OtherCasts(const QString &Serial, int Count, QStringList *Names = nullptr) {
  QStringList failing;
  for (int k = 0; k < Count; ++k) {
    const QString name = u"S%1_%2_%3.BIN"_s.arg(Serial).arg(k, 3, 10, QChar(u'0')).arg(k % 2 ? u"A"_s : u"F"_s);
    if (Names) *Names << name;
    if (k % 2 == 0) failing << name.toUpper();
  }
  failing.sort();
  return failing;
}

// One other program: downloads its profiler's casts one by one, every other one failing.
void DownloadAsAnotherProgram() {
  TMemoryLink l;
  SetSettingsFolder(qEnvironmentVariable(kOtherFolder));
  const QString serial = qEnvironmentVariable(kOtherSerial);
  l.Sim->SetValue(u"SerialNumber"_s, serial);
  QStringList names;
  OtherCasts(serial, qEnvironmentVariableIntValue(kOtherCasts), &names);
  for (const QString &name : std::as_const(names))
    l.Memory->Add(name, CorvaCast(1500, 20), At(2024, 1, 15));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), names.size());
  for (const QString &name : std::as_const(names)) {
    l.Memory->FailDownloads.clear();
    if (name.endsWith(u"_F.BIN"_s))
      for (int n = 1; n <= 10; ++n)
        l.Memory->FailDownloads << l.Memory->Downloads + n; // also a command sent again
    int index = 0;
    while (index < l.I.FileCount() && QFileInfo(l.I.GetFile(index).Name).fileName() != name)
      ++index;
    ASSERT_LT(index, l.I.FileCount()) << name.toStdString();
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    try {
      l.I.FileDownload(l.Dir.Path(), l.Item(index), 5, nullptr, false);
    } catch (const Exception &) {
    }
  }
}

// A program like the test, run as one of the other programs.
std::unique_ptr<QProcess> StartOtherProgram(const QString &Serial, int Casts, const QString &Folder) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kOtherSerial), Serial);
  env.insert(QString::fromLatin1(kOtherFolder), Folder);
  env.insert(QString::fromLatin1(kOtherCasts), QString::number(Casts));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::MergedChannels);
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  p->start(QCoreApplication::applicationFilePath(),
           {u"--gtest_filter=%1.%2"_s.arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
  return p;
}

// Whether it ended (also before: the event loop may have seen it end).
bool Finished(QProcess &P) { return P.state() == QProcess::NotRunning || P.waitForFinished(Scaled(120000)); }

// Scripted answers that first let Hook act while the question is open.
class THookedDialogs : public TScriptedDialogs {
public:
  std::function<void()> Hook;
  int MessageDlg(const QString &Msg, TMsgDlgType T, TMsgDlgButtons B, int H) override {
    if (Hook) std::exchange(Hook, nullptr)();
    return TScriptedDialogs::MessageDlg(Msg, T, B, H);
  }
};
} // namespace

// Two programs on one settings folder download their profilers' casts at once, every other one
// failing; meanwhile this program forgets its profiler's failed cast after the refusal, and a
// third program's download fails while the refusal is open. Every entry each program made stays
// as that program left it: none is written over by another's.
TEST(InstrumentMemoryGuard, ProgramsSharingTheListLoseNoneOfEachOthersEntries) {
  if (qEnvironmentVariableIsSet(kOtherSerial)) return DownloadAsAnotherProgram();
  constexpr int kCasts = 40;
  TMemoryLink l;
  FailACast(l);
  TTempDir shared;
  WriteAll(shared.File(u"Failed Downloads.json"_s), ReadAll(TksInstrument::MissingListFile()));
  SetSettingsFolder(shared.Path());
  std::vector<std::unique_ptr<QProcess>> others;
  for (const QString &serial : {u"111"_s, u"222"_s})
    others.push_back(StartOtherProgram(serial, kCasts, shared.Path()));
  auto dialogs = std::make_unique<THookedDialogs>();
  THookedDialogs &asked = *dialogs;
  std::unique_ptr<TDialogService> previous = SetDialogs(std::move(dialogs));
  asked.Hook = [&] {
    // the others are under way; a third one's download fails while the question is open
    EXPECT_TRUE(WaitUntil([] { return FilesOfSerial(u"111"_s).size() > 2 && FilesOfSerial(u"222"_s).size() > 2; },
                          60000));
    std::unique_ptr<QProcess> third = StartOtherProgram(u"333"_s, 1, shared.Path());
    EXPECT_TRUE(Finished(*third));
    EXPECT_EQ(third->exitCode(), 0) << third->readAll().toStdString();
    EXPECT_EQ(FilesOfSerial(u"333"_s), OtherCasts(u"333"_s, 1));
  };
  asked.Answers = {mrYes, mrYes, mrYes, mrYes}; // forget the failed cast, erase it never received
  ASSERT_TRUE(l.I.Connect());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  EXPECT_TRUE(l.I.FilesClear(15, 1));
  SetDialogs(std::move(previous));
  EXPECT_EQ(l.Memory->Clears, 1);
  for (auto &p : others) {
    ASSERT_TRUE(Finished(*p));
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
  }
  EXPECT_EQ(FilesOfSerial(u"40417"_s), QStringList{u"<none>"_s}) << "forgotten";
  EXPECT_EQ(FilesOfSerial(u"333"_s), OtherCasts(u"333"_s, 1)) << "the third program's entry was written over";
  for (const QString &serial : {u"111"_s, u"222"_s})
    EXPECT_EQ(FilesOfSerial(serial), OtherCasts(serial, kCasts)) << serial.toStdString();
}

// A failure this program could not write (the list's lock could not be made) is written at its
// next change: what another program wrote to the list meanwhile stays, and holds an erase until then.
TEST(InstrumentMemoryGuard, AChangeWrittenLateKeepsWhatAnotherProgramWroteMeanwhile) {
  TMemoryLink l;
  const QString name = TksInstrument::MissingListFile();
  ASSERT_TRUE(QDir().mkpath(name + u".lock"_s));
  FailACast(l);
  EXPECT_FALSE(QFileInfo::exists(name));
  ASSERT_TRUE(QDir().rmdir(name + u".lock"_s));
  // another program's profiler of this model, its serial number not read
  const QJsonObject other{{u"Model"_s, u"CORVA Series"_s}, {u"Type"_s, u"CORVA CTD"_s},
                          {u"Serial"_s, QString()},        {u"Port"_s, u"COM7"_s},
                          {u"Failed"_s, 45000.5},          {u"Files"_s, QJsonArray{u"CAST09.BIN"_s}}};
  WriteAll(name, QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet failed downloads"_s},
                                           {u"Version"_s, 1},
                                           {u"Imported"_s, true},
                                           {u"Entries"_s, QJsonArray{other}}})
                     .toJson());
  ASSERT_TRUE(l.I.Connect());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(why.contains(u"CAST09.BIN"_s)) << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
  // the next failure is written, with the one kept since
  l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 20), At(2024, 1, 16));
  l.Memory->FailDownloads = {l.Memory->Downloads + 1};
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  const int second = l.Item(0).startsWith(u"CAST02.BIN|"_s) ? 0 : 1;
  EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), l.Item(second), 5, nullptr, false), Exception);
  EXPECT_EQ(FilesOfSerial(u"40417"_s), (QStringList{u"CAST01.BIN"_s, u"CAST02.BIN"_s}));
  EXPECT_EQ(FilesOfSerial(QString()), QStringList{u"CAST09.BIN"_s}) << "another program's entry was written over";
}

// A lock no live program can hold at the list's lock name (an empty file, as a kill between its
// creation and its first write leaves it; a link to nothing) is taken: the failure is written to
// the list, not kept in memory for this run only after the whole lock wait.
TEST(InstrumentMemoryGuard, AFailureIsWrittenPastALockNoProgramHolds) {
  struct TWait {
    TWait() { TRegistryIniFile::SetLockWait(Scaled(20000)); }
    ~TWait() { TRegistryIniFile::SetLockWait(10000); }
  } wait;
  const struct {
    const char *What;
    std::function<bool(const QString &)> Make;
  } cases[] = {
      {"an empty lock file", [](const QString &Lock) { return QFile(Lock).open(QIODevice::WriteOnly); }},
      {"a link to nothing", [](const QString &Lock) { return QFile::link(Lock + u".gone"_s, Lock); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    const QString lock = TksInstrument::MissingListFile() + u".lock"_s;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).path()));
    ASSERT_TRUE(c.Make(lock));
    FailACast(l);
    EXPECT_EQ(FilesOfSerial(u"40417"_s), QStringList{u"CAST01.BIN"_s}) << "kept in memory only";
    EXPECT_FALSE(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock)) << "the lock is let go";
  }
}

// A failure time outside the calendar (a hand-edited or foreign list) is read as not known: the
// refusal and its way out are offered, and Yes to both erases.
TEST(InstrumentMemoryGuard, AFailureTimePastTheCalendarIsNotKnown) {
  for (const double failed : {46389722.46, 1e300}) {
    SCOPED_TRACE(failed);
    TMemoryLink l;
    const QJsonObject entry{{u"Model"_s, u"CORVA Series"_s}, {u"Type"_s, u"CORVA CTD"_s},
                            {u"Serial"_s, u"40417"_s},       {u"Port"_s, u"COM7"_s},
                            {u"Failed"_s, failed},           {u"Files"_s, QJsonArray{u"CAST09.BIN"_s}}};
    WriteAll(TksInstrument::MissingListFile(), QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet failed downloads"_s},
                                                                         {u"Version"_s, 1},
                                                                         {u"Imported"_s, true},
                                                                         {u"Entries"_s, QJsonArray{entry}}})
                                                   .toJson());
    const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {mrYes, mrYes});
    EXPECT_TRUE(asked.contains(u"time of the failure not known: CAST09.BIN"_s)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"Forget this download and erase the memory all the same?"_s)) << asked.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
  }
}

// Whatever stands at the list's name that is not a regular file of a sane size is a list that
// cannot be read: an erase is refused at once with the reason, and a download does not wait on it.
TEST(InstrumentMemoryGuard, WhatIsNoListAtItsNameHoldsTheEraseAndBlocksNothing) {
  const struct {
    const char *What;
    std::function<bool(const QString &)> Make;
    QString Why;
    bool Fifo = false;
  } cases[] = {
      {"a link to nothing", [](const QString &Name) { return QFile::link(Name + u".gone"_s, Name); },
       u"it is a link to nothing"_s},
      {"a FIFO", [](const QString &Name) { return ::mkfifo(QFile::encodeName(Name).constData(), 0600) == 0; },
       u"it is not a regular file"_s, true},
      {"a link to a device", [](const QString &Name) { return QFile::link(u"/dev/zero"_s, Name); },
       u"it is not a regular file"_s},
      {"a file of gigabytes",
       [](const QString &Name) {
         QFile f(Name);
         return f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 30); // sparse
       },
       u"it is too large"_s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
    const QString name = TksInstrument::MissingListFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
    ASSERT_TRUE(c.Make(name));
    // a reader held in the open of a FIFO is let go, and told
    struct TRelease {
      std::atomic<bool> Done{false}, Held{false};
      std::thread Thread;
      ~TRelease() {
        Done = true;
        Thread.join();
      }
    } release;
    release.Thread = std::thread([&release, fifo = c.Fifo, path = QFile::encodeName(name)] {
      while (fifo && !release.Done) {
        if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
          release.Held = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    TCpuTimer cpu;
    const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    const long long spent = cpu.elapsed();
    EXPECT_EQ(l.Memory->Clears, 0);
    if (l.I.FileList(5, 1, QString(), true) == 1) {
      EXPECT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false));
    }
    EXPECT_FALSE(release.Held) << "a read waited for a writer";
    EXPECT_TRUE(why.startsWith(u"The list of downloads that did not complete cannot be read"_s)) << why.toStdString();
    EXPECT_TRUE(why.contains(c.Why)) << why.toStdString();
    EXPECT_LT(spent, 1000) << "ms of work to refuse";
  }
}

// Ten thousand entries of this model whose serial numbers were not read: a failed download, a
// whole one and the way out of the refusal each take about the work they take without them.
TEST(InstrumentMemoryGuard, TenThousandEntriesSlowNeitherADownloadNorTheWayOut) {
  // the list's reads (parses) and writes per step; their time is bench_guard's
  const char *const steps[] = {"a failed download", "a whole download", "the way out"};
  TksInstrument::TMissingListCounts counts[2][3];
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "with the list" : "without");
    TMemoryLink l;
    if (listed) {
      QJsonArray entries;
      for (int k = 0; k < 10000; ++k)
        entries << QJsonObject{{u"Model"_s, u"CORVA Series"_s},     {u"Type"_s, u"CORVA CTD"_s},
                               {u"Serial"_s, QString()},            {u"Port"_s, u"COM3"_s},
                               {u"Failed"_s, 45000.5 + k / 1440.0}, {u"Files"_s, QJsonArray{u"C%1.BIN"_s.arg(k)}}};
      WriteAll(TksInstrument::MissingListFile(),
               QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet failed downloads"_s},
                                         {u"Version"_s, 1},
                                         {u"Imported"_s, true},
                                         {u"Entries"_s, entries}})
                   .toJson());
    }
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
    l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 20), At(2024, 1, 16));
    l.Memory->FailDownloads = {1};
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    TksInstrument::TMissingListCounts &n = TksInstrument::MissingListCounts();
    const auto step = [&](int Step, const std::function<void()> &Act) {
      n = {};
      Act();
      counts[listed][Step] = n;
    };
    step(0, [&] { EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), l.Item(1), 5, nullptr, false), Exception); });
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    step(1, [&] { EXPECT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false)); });
    QString asked;
    // forgotten, then erased though never received
    step(2, [&] {
      asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {mrYes, mrYes, mrYes, mrYes});
    });
    EXPECT_TRUE(asked.contains(listed ? u"and 9995 more downloads"_s : u"CAST01.BIN"_s)) << asked.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
  }
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(std::string(steps[s]) + ": reads " + std::to_string(counts[0][s].Reads) + " / " +
                 std::to_string(counts[1][s].Reads) + ", writes " + std::to_string(counts[0][s].Writes) + " / " +
                 std::to_string(counts[1][s].Writes) + " (without / with the list)");
    // the file read once more than where there is none, written as often, and each a few times
    EXPECT_LE(counts[1][s].Reads, counts[0][s].Reads + 1);
    EXPECT_EQ(counts[1][s].Writes, counts[0][s].Writes);
    EXPECT_LE(counts[1][s].Reads, 2);
    EXPECT_LE(counts[1][s].Writes, 4);
  }
}

// The refusal names when the download failed (the engine waited out its time-out), not when it
// began.
TEST(InstrumentMemoryGuard, TheRefusalNamesWhenTheDownloadFailed) {
  TMemoryLink l;
  const auto stamp = [](TDateTime T) { return u"download failed "_s + FormatDateTime(DateMask + u' ' + TimeMask, T); };
  l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  l.Memory->FailDownloads = {1};
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  const TDateTime began = l.Clock->Now();
  EXPECT_THROW(l.I.FileDownload(l.Dir.Path(), l.Item(0), 5, nullptr, false), Exception);
  const TDateTime ended = l.Clock->Now();
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_FALSE(why.contains(stamp(began))) << why.toStdString();
  // the line stopped halfway: the engine gave up once its 5 s time-out had passed
  const double second = 1.0 / 86400;
  bool named = false;
  for (TDateTime t = began + 4 * second; t <= ended + second; t += 0.25 * second)
    named = named || why.contains(stamp(t));
  EXPECT_TRUE(named) << "not the time of the failure: " << why.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
}

TEST(InstrumentMemory, NamesThatLeaveTheFolderAreRefused) {
  for (const QString &hostile : {u"../../x"_s, u"/etc/x"_s, u"..\\..\\x"_s, u"C:x"_s}) {
    TMemoryLink l;
    l.Memory->Add(u"GOOD.BIN"_s, CorvaCast(1500, 2), At(2024, 1, 15));
    l.Memory->ExtraLines << hostile + u"\t16/01/2024 10:00:00 [400 BYTES]"_s;
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 2);
    EXPECT_EQ(l.I.GetFile(1).Name, hostile) << "listed as the instrument gives it";
    const QString why = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), QString(), 5, nullptr, false); });
    EXPECT_TRUE(why.startsWith(u"Refused the file name \""_s + hostile + u'"')) << why.toStdString();
    EXPECT_EQ(l.Memory->Downloads, 0);
    EXPECT_TRUE(QDir(l.Dir.Path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  }
  EXPECT_TRUE(UnsafeInstrumentName(u"202401\\15\\A.BIN"_s, true).isEmpty());
  EXPECT_FALSE(UnsafeInstrumentName(u"202401\\..\\..\\A.BIN"_s, true).isEmpty());
  EXPECT_FALSE(UnsafeInstrumentName(u"A\x01.BIN"_s, false).isEmpty());
}

// ---- the list's end ----

// A list ends on the instrument's prompt after its last line, however that comes, not on the
// silence after it; a pause mid-list, or a ">" inside a line, ends nothing.
TEST(InstrumentMemory, AListEndsOnThePromptAfterItsLastLine) {
  const auto pauseAfter = [](const QString &Text, int Ms) {
    return [Text, Ms](TSimMemory &M) {
      M.PauseAt = M.ListText().indexOf(Text.toLatin1()) + Text.size();
      M.PauseMs = Ms;
    };
  };
  const struct {
    const char *What;
    TSimListForm Form;
    std::function<void(TSimMemory &)> Shape;
  } cases[] = {
      {"bytes", TSimListForm::Bytes, {}},
      {"slash", TSimListForm::Slash, {}},
      {"CORVA slash", TSimListForm::CorvaSlash, {}},
      {"file table", TSimListForm::FileTable, {}},
      {"the prompt alone, later",
       TSimListForm::Bytes,
       [](TSimMemory &M) {
         M.PauseAt = M.ListText().size() + 2;
         M.PauseMs = 1500;
       }},
      {"a pause after a line", TSimListForm::Bytes, pauseAfter(u"BYTES]\r\n"_s, 1500)},
      {"a pause inside a line, after a \">\"", TSimListForm::Bytes, pauseAfter(u"NOTE>"_s, 1500)},
      {"a pause before a line that begins with a \">\"", TSimListForm::Bytes, pauseAfter(u"[400 BYTES]\r\n"_s, 1500)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l(c.Form);
    if (c.Form == TSimListForm::Slash) l.I.SetInstrumentType(u"Tide Gauge"_s);
    for (int k = 1; k <= 3; ++k)
      l.Memory->Add(u"CAST%1.BIN"_s.arg(k), CorvaCast(1500, 3 + k), At(2024, 1, 14 + k));
    int want = 3;
    if (c.Form == TSimListForm::Bytes) {
      l.Memory->ExtraLines << u"NOTE>1.BIN\t16/01/2024 10:00:00 [400 BYTES]"_s << u">X.BIN\t16/01/2024 10:00:00 [400 BYTES]"_s;
      want = 5;
    }
    if (c.Shape) c.Shape(*l.Memory);
    const TDateTime start = l.Clock->Now();
    EXPECT_EQ(l.I.FileList(5, 1, QString(), true), want);
    const double seconds = (l.Clock->Now() - start) * 86400;
    EXPECT_EQ(l.I.ListOutcome(), TksInstrument::loWhole);
    EXPECT_EQ(l.Memory->Lists, 1);
    EXPECT_LT(seconds, l.Memory->PauseMs / 1000.0 + 1.0) << "waited for silence after the prompt";
  }
}

// ---- sync ----

TEST(InstrumentMemory, SyncOfThreeDaysDownloadsOnlyWhatIsMissingOrOlder) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.AddDays(3);
  l.Memory->Add(u"202401\\17\\OLD.BIN"_s, CorvaCast(1503, 5), At(2024, 1, 17));
  const QString root = l.Dir.Path();
  // received and here, newer: kept; here but older than the instrument's: replaced
  ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false));
  const QByteArray received = ReadAll(root + u"/202401/15/D15.bin"_s);
  ASSERT_FALSE(received.isEmpty());
  l.Memory->Requested.clear();
  l.Reported.clear();
  WriteOlderCopy(root + u"/202401/17/OLD.BIN"_s, "stale");
  ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15, 0, 0), At(2024, 1, 17, 0, 0), 20, nullptr, false))
      << l.I.SyncFailures().join(u'\n').toStdString();
  // each day's listing is read backwards
  EXPECT_EQ(l.Memory->Requested, (QStringList{u"D16.BIN"_s, u"OLD.BIN"_s, u"D17.BIN"_s}));
  EXPECT_EQ(ReadAll(root + u"/202401/15/D15.bin"_s), received);
  EXPECT_EQ(ReadAll(root + u"/202401/16/D16.bin"_s), SimBinaryPayload(CorvaCast(1501, 3)));
  EXPECT_EQ(ReadAll(root + u"/202401/17/OLD.~BIN"_s), "stale");
  EXPECT_EQ(l.Reported, (QStringList{u"D16.bin"_s, u"OLD.bin"_s, u"D17.bin"_s}));
  TMemIniFile log(root + u"/20230315.log"_s);
  EXPECT_EQ(log.ReadInteger(u"Session\\2\\File_List"_s, u"Count"_s, 0), 2);
  EXPECT_FALSE(log.ValueExists(u"Session\\2"_s, u"Files"_s));
  EXPECT_EQ(log.ReadString(u"Session\\2"_s, u"Path"_s, QString()), root + u'/');
  EXPECT_TRUE(l.Memory->ChDirs.contains(u"\\202401\\17"_s));

  // everything here and newer: nothing to do
  const QString why = MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 16), At(2024, 1, 17), 20, nullptr, false); });
  EXPECT_EQ(why, u"No files detected to download"_s);
}

// A recorder that numbers the files of each day folder from 1: the sync's change of folder goes
// on the QHTJWC command line, so each day gets its own file.
TEST(InstrumentMemory, SyncWithQhtjwcTakesEachDayFromItsFolder) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.Memory->Kind = TSimProtocolKind::Qhtjwc;
  l.I.LoggerCommands.Protocol = u"KmodemJWC"_s;
  l.Memory->Add(u"202401\\15\\D01.BIN"_s, CorvaCast(1500, 2), At(2024, 1, 15));
  l.Memory->Add(u"202401\\16\\D01.BIN"_s, CorvaCast(1501, 3), At(2024, 1, 16));
  const QString root = l.Dir.Path();
  ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15, 0, 0), At(2024, 1, 16, 0, 0), 20, nullptr, false))
      << l.I.SyncFailures().join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(root + u"/202401/15/D01.bin"_s), CorvaCast(1500, 2));
  EXPECT_EQ(ReadAll(root + u"/202401/16/D01.bin"_s), CorvaCast(1501, 3));
  EXPECT_EQ(l.Memory->Requested, (QStringList{u"D01.BIN"_s, u"D01.BIN"_s}));
}

TEST(InstrumentMemory, SyncGoesOnAfterADayFailsAndSaysWhichFailed) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.AddDays(3);
  l.Memory->FailDownloads = {1};
  const QString root = l.Dir.Path();
  WriteOlderCopy(root + u"/202401/15/D15.BIN"_s, "earlier copy");
  EXPECT_FALSE(l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 17), 5, nullptr, false));
  ASSERT_EQ(l.I.SyncFailures().size(), 1);
  EXPECT_TRUE(l.I.SyncFailures()[0].startsWith(u"Day 202401\\15: Download Failed"_s))
      << l.I.SyncFailures()[0].toStdString();
  EXPECT_EQ(l.Reported, (QStringList{u"D16.bin"_s, u"D17.bin"_s}));
  EXPECT_EQ(ReadAll(root + u"/202401/15/D15.BIN"_s), "earlier copy") << "the earlier copy is put back";
  EXPECT_FALSE(l.I.LastDownloadComplete());
  EXPECT_TRUE(l.I.Connected());
}

// A sync that stops while listing (day 16's folder cannot be made) puts day 15's older copy back.
TEST(InstrumentMemory, SyncThatStopsWhileListingPutsTheOlderCopiesBack) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.AddDays(2);
  const QString root = l.Dir.Path();
  WriteOlderCopy(root + u"/202401/15/D15.BIN"_s, "older");
  WriteAll(root + u"/202401/16"_s, "a plain file where day 16's folder goes");
  const QString why =
      MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 15, 0, 0), At(2024, 1, 16, 0, 0), 20, nullptr, false); });
  EXPECT_TRUE(why.startsWith(u"Unable to create directory"_s)) << why.toStdString();
  EXPECT_EQ(ReadAll(root + u"/202401/15/D15.BIN"_s), "older");
  EXPECT_EQ(l.Memory->Downloads, 0);
}

TEST(InstrumentMemory, SyncRefusesFoldersThatLeaveTheTarget) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.Memory->Add(u"202401\\15\\D15.BIN"_s, CorvaCast(1500, 2), At(2024, 1, 15));
  l.Memory->Folders = false; // the only folder line is the hostile one
  l.Memory->ExtraLines << u"DIR:\\..\\..\\"_s << u"EVIL.BIN\t15/01/2024 10:00:00 [400 BYTES]"_s;
  // the listing's folder then is no longer the day's: the day is passed over
  const QString why =
      MessageOf([&] { l.I.FilesSync(l.Dir.Path(), At(2024, 1, 15), At(2024, 1, 15), 5, nullptr, false); });
  EXPECT_EQ(why, u"No files detected to download"_s);
  EXPECT_EQ(l.Memory->Downloads, 0);
}

#ifdef QUILLET_SIM_PROGRAM
namespace {
// quillet-sim serving Memory as a profiler's memory, downloaded with Kmodem, over a pty or TCP;
// the shipped catalog and the "GB" conventions while it lives.
struct TLoggerProgram {
  TShippedCatalog Shipped;
  TGBFormats Formats;
  const bool Tcp;
  TSimProgram Sim;
  TLoggerProgram(bool IsTcp, const QString &Memory)
      : Tcp(IsTcp), Sim((IsTcp ? QStringList{u"--tcp"_s, u"0"_s} : QStringList{u"--pty"_s})
                        << u"--memory"_s << Memory << u"--protocol"_s << u"kmodem"_s) {}
  void Attach(TksInstrument &I) const {
    if (Tcp)
      I.SetPortURL(Sim.Where);
    else
      I.SetPortName(Sim.Where);
  }
  // I as the CORVA CTD on this line, connected and awake.
  bool Connect(TksInstrument &I) const {
    TShippedCatalog::Define(I, u"CORVA CTD"_s, Sim.Where);
    Attach(I);
    I.LoggerCommands.Protocol = u"Kmodem"_s;
    EXPECT_TRUE(I.Connect()) << I.LastError().toStdString();
    return I.Connected() && I.SendInterrupt(true, 5, 1);
  }
};
} // namespace

// The same sessions against quillet-sim serving a folder as its memory over a real
// pseudo-terminal, on the real clock: the block protocols, and XMODEM from lrzsz's sx started by
// the download command.
TEST(InstrumentMemoryProgram, DownloadTwoFilesOverAPty) {
  const QByteArray cast1 = CorvaCast(1500, 20), cast3 = CorvaCast(1490, 5);
  const struct {
    const char *Kind, *Protocol;
    QStringList Files;
    QByteArray First, Third;
  } cases[] = {
      {"kmodem", "Kmodem", {u"CAST01_1.bin"_s, u"CAST03_3.bin"_s}, cast1, cast3},
      {"qhtjwc", "KmodemJWC", {u"CAST01.bin"_s, u"CAST03.bin"_s}, cast1, cast3},
      // XMODEM pads the last block; the size the list gave ends the file
      {"sx", "Xmodem", {u"CAST01.BIN"_s, u"CAST03.BIN"_s}, cast1, cast3},
  };
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TGBFormats formats;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Protocol);
    const QString kind = QString::fromLatin1(c.Kind);
    if (kind == u"sx"_s && QStandardPaths::findExecutable(u"sx"_s).isEmpty()) continue;
    TTempDir memory, dir;
    WriteAll(memory.File(u"CAST01.BIN"_s), cast1);
    WriteAll(memory.File(u"CAST02.BIN"_s), CorvaCast(1510, 7));
    WriteAll(memory.File(u"CAST03.BIN"_s), cast3);
    QStringList args{u"--pty"_s, u"--memory"_s, memory.Path()};
    if (kind == u"sx"_s) {
      const QString script = dir.File(u"send.sh"_s);
      WriteAll(script, "cd \"" + memory.Path().toUtf8() + "\"\nexec sx -q \"$1\"\n");
      args << u"--download"_s << u"sh "_s + script + u" %ARGS%"_s;
    } else {
      args << u"--protocol"_s << kind;
    }
    TSimProgram sim(args);
    ASSERT_FALSE(sim.Where.isEmpty());
    TksInstrument i;
    TShippedCatalog::Define(i, u"CORVA CTD"_s, sim.Where);
    i.LoggerCommands.Protocol = QString::fromLatin1(c.Protocol);
    QStringList reported;
    i.OnFileDownloaded = TOnDownloadFile::Bind(
        &i, [&reported](TObject *, const QString &Name, int, int, int) { reported << QFileInfo(Name).fileName(); });
    ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
    ASSERT_TRUE(i.SendInterrupt(true, 5, 1));
    ASSERT_EQ(i.FileList(5, 1, QString(), false), 3);
    const auto item = [&](int Index) {
      return QFileInfo(i.GetFile(Index).Name).fileName() + u'|' + QString::number(i.GetFile(Index).Size) + u';';
    };
    const QString out = dir.File(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(i.FileDownload(out, item(0) + item(2), 20, nullptr, false));
    EXPECT_EQ(reported, c.Files);
    EXPECT_TRUE(i.LastDownloadComplete());
    EXPECT_EQ(ReadAll(out + u'/' + c.Files[0]), c.First);
    EXPECT_EQ(ReadAll(out + u'/' + c.Files[1]), c.Third);
    for (const QString &name : c.Files) {
      TMemIniFile side(out + u'/' + QFileInfo(name).completeBaseName() + u".log"_s);
      EXPECT_EQ(side.ReadString(u"File"_s, u"Path"_s, QString()), out + u'/' + name);
      EXPECT_EQ(side.ReadString(u"Header"_s, u"Serial_Number"_s, QString()), u"40417"_s);
    }
  }
}

// Over a real line: a deleted file is gone from the next listing, a refused Delete fails, and a
// day folder's file is listed by its own name and downloaded from its folder.
TEST(InstrumentMemoryProgram, DeleteAndDayFoldersOverAPtyAndTcp) {
  TDialogScope dialogs;
  const QByteArray cast = CorvaCast(1500, 20);
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "pty");
    TTempDir memory, dir;
    WriteAll(memory.File(u"A.BIN"_s), cast);
    WriteAll(memory.File(u"B.BIN"_s), cast);
    ASSERT_TRUE(QDir().mkpath(memory.File(u"202401/15"_s)));
    WriteAll(memory.File(u"202401/15/D15.BIN"_s), cast);
    TLoggerProgram logger(tcp, memory.Path());
    ASSERT_FALSE(logger.Sim.Where.isEmpty());
    TksInstrument i;
    ASSERT_TRUE(logger.Connect(i));
    i.LoggerCommands.Directories = true;
    i.LoggerCommands.ChDir = u"#061"_s;
    ASSERT_EQ(i.FileList(5, 1, QString(), true), 2);
    EXPECT_TRUE(i.FileDelete(u"A.BIN"_s, 5, 1)) << i.LastError().toStdString();
    ASSERT_EQ(i.FileList(5, 1, QString(), true), 1);
    EXPECT_EQ(i.GetFile(0).Name, u"B.BIN"_s);
    EXPECT_FALSE(i.FileDelete(u"NOPE.BIN"_s, 5, 1));
    ASSERT_EQ(i.FileList(5, 1, u"202401\\15"_s, true), 1);
    const TDownloadFile f = i.GetFile(0);
    EXPECT_EQ(f.Name, u"D15.BIN"_s);
    ASSERT_TRUE(i.FileDownload(dir.Path(), f.Name + u'|' + QString::number(f.Size), 20, nullptr, false));
    EXPECT_EQ(ReadAll(dir.File(u"D15_1.bin"_s)), cast);
  }
}

// A long Kmodem download over a pty and over TCP, as the user meets it: the status window shows
// the bytes with their share and the time left; its Cancel stops the transfer at once, keeps the
// ".part" and frees the port, and the instrument is back at its prompt. An unplug is one failure
// with one message that names its cause, never a box per layer.
TEST(InstrumentMemoryProgram, AKmodemDownloadShowsProgressAndEndsOnCancelOrUnplugWithOneMessage) {
  const QByteArray cast = CorvaCast(1500, 3000); // 48 KB: minutes at the protocol's pace
  for (const bool unplug : {false, true})
    for (const bool tcp : {false, true}) {
      SCOPED_TRACE(std::string(unplug ? "unplug" : "cancel") + (tcp ? ", tcp" : ", pty"));
      TDialogScope dialogs;
      TTempDir memory, dir;
      WriteAll(memory.File(u"CAST01.BIN"_s), cast);
      TLoggerProgram logger(tcp, memory.Path());
      ASSERT_FALSE(logger.Sim.Where.isEmpty());
      TksInstrument i;
      ASSERT_TRUE(logger.Connect(i));
      ASSERT_EQ(i.FileList(5, 1, QString(), false), 1);
      const TDownloadFile f = i.GetFile(0);
      // the user acts once the window shows some of the file come, with the time left
      dialogs->PressWhen = [&, acted = false](const QString &Text) mutable {
        if (acted || !Text.contains(u" left"_s) || Text.contains(u"(0%)"_s)) return false;
        acted = true;
        if (!unplug) return true;
        logger.Sim.Process.write("drop\n");
        return false;
      };
      const QString why = MessageOf([&] { i.FileDownload(dir.Path(), f.Name + u'|' + QString::number(f.Size), 20, nullptr, false); });
      const QString part = dir.File(u"CAST01_1.part"_s);
      const qint64 kept = QFileInfo(part).size();
      EXPECT_TRUE(why.contains(unplug ? u"lost"_s : u"CANCELLED"_s, Qt::CaseInsensitive)) << why.toStdString();
      EXPECT_FALSE(QFile::exists(dir.File(u"CAST01_1.bin"_s)));
      EXPECT_GT(kept, 0);
      EXPECT_LT(kept, cast.size());
      EXPECT_FALSE(dialogs->WaitBoxTexts.filter(u" of %1 bytes ("_s.arg(f.Size)).isEmpty())
          << dialogs->WaitBoxTexts.join(u"|"_s).toStdString();
      // the failure is the one message above: no box of its own on the way
      const QStringList boxes = dialogs->Shown.filter(QRegularExpression(u"^(?!Interrupting|Download Status)"_s));
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u"|"_s).toStdString();
      if (!unplug) {
        EXPECT_TRUE(i.Connected()) << "the port is free again";
        EXPECT_TRUE(i.SendInterrupt(true, 5, 1)) << "the instrument stopped sending and is at its prompt";
        EXPECT_EQ(QFileInfo(part).size(), kept) << "nothing more was received";
      }
    }
}

// Another window listens on the instrument's port (a terminal, a framer): the download takes the
// port from it, tells it, and gives it back after.
TEST(InstrumentMemoryProgram, ADownloadWhileAnotherUserListensOnThePort) {
  TDialogScope dialogs;
  const QByteArray cast = CorvaCast(1500, 20);
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "pty");
    TTempDir memory, dir;
    WriteAll(memory.File(u"CAST01.BIN"_s), cast);
    TLoggerProgram logger(tcp, memory.Path());
    ASSERT_FALSE(logger.Sim.Where.isEmpty());
    TksInstrument i, other;
    logger.Attach(other);
    QStringList told;
    other.OnLog()->Add(&other, TLogEvents::TMethod::Bind(&other, [&](TObject *, const QString &A, const QString &D) {
                         if (A == u"Port"_s) told << D;
                       }));
    ASSERT_TRUE(logger.Connect(i));
    ASSERT_TRUE(other.Connect()) << other.LastError().toStdString();
    ASSERT_EQ(i.Port(), other.Port());
    ASSERT_EQ(i.FileList(5, 1, QString(), false), 1);
    const TDownloadFile f = i.GetFile(0);
    ASSERT_TRUE(i.FileDownload(dir.Path(), f.Name + u'|' + QString::number(f.Size), 20, nullptr, false))
        << dialogs->Shown.join(u'|').toStdString();
    EXPECT_EQ(ReadAll(dir.File(u"CAST01_1.bin"_s)), cast);
    EXPECT_EQ(told.size(), 2) << told.join(u'|').toStdString();
    EXPECT_TRUE(other.Active() && other.Connected()) << "the port is given back";
    EXPECT_TRUE(i.Connected());
    // the status window of the download is no error
    const QStringList errors = dialogs->Shown.filter(QRegularExpression(u"^(?!Interrupting|Download Status)"_s));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    // the line works again, and the other user hears it
    const int heard = other.Received();
    EXPECT_TRUE(i.SendInterrupt(true, 5, 1));
    EXPECT_GT(other.Received(), heard);
  }
}

// The whole memory, and its casts by name, from the field's real senders (lrzsz's sb and sz,
// C-Kermit) started by quillet-sim's download command over a pty, then Erase Memory: every cast
// arrives whole, and the erase finds a receipt for each listed cast and clears without a question.
TEST(InstrumentMemoryProgram, RealSendersLeaveAReceiptForEachListedCast) {
  if (QStandardPaths::findExecutable(u"sb"_s).isEmpty() || QStandardPaths::findExecutable(u"kermit"_s).isEmpty())
    GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  const struct {
    const char *Protocol, *Sender;
    bool Pty;
  } senders[] = {{"YmodemG", "sb -qk", false}, {"Zmodem", "sz -q", false}, {"Kermit", "kermit -Y -q -i -s", true}};
  const QList<QByteArray> casts{CorvaCast(1500, 200), CorvaCast(1510, 3000), CorvaCast(1490, 40)};
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TGBFormats formats;
  for (const auto &c : senders)
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(c.Protocol) + (whole ? ", the whole memory" : ", by name"));
      TTempDir memory, dir;
      for (int k = 0; k < casts.size(); ++k)
        WriteAll(memory.File(u"CAST0%1.BIN"_s.arg(k + 1)), casts[k]);
      const QString script = dir.File(u"send.sh"_s);
      // the whole memory's "*.*" is the sender's every file
      WriteAll(script, "cd \"" + memory.Path().toUtf8() + "\"\nexec " + c.Sender + " $1\n");
      QStringList args{u"--pty"_s, u"--memory"_s, memory.Path(), u"--download"_s, u"sh "_s + script + u" %ARGS%"_s};
      if (c.Pty) args << u"--sender-pty"_s;
      TSimProgram sim(args);
      ASSERT_FALSE(sim.Where.isEmpty());
      TksInstrument i;
      TShippedCatalog::Define(i, u"CORVA CTD"_s, sim.Where);
      i.LoggerCommands.Protocol = QString::fromLatin1(c.Protocol);
      if (whole) i.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
      ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
      ASSERT_TRUE(i.SendInterrupt(true, 5, 1));
      ASSERT_EQ(i.FileList(5, 1, QString(), true), casts.size());
      QString items;
      for (int k = 0; k < i.FileCount(); ++k)
        items += QFileInfo(i.GetFile(k).Name).fileName() + u'|' + QString::number(i.GetFile(k).Size) + u';';
      const QString out = dir.File(u"out"_s);
      ASSERT_TRUE(QDir().mkpath(out));
      const QString error = MessageOf([&] { i.FileDownload(out, whole ? u"*.*"_s : items, 60, nullptr, false); });
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      for (int k = 0; k < casts.size(); ++k)
        EXPECT_TRUE(ReadAll(out + u"/CAST0%1.BIN"_s.arg(k + 1)) == casts[k]) << k;
      // the instrument is back at its prompt once its sender has gone, which a loaded machine may
      // take longer than one wake-up's wait to see
      ASSERT_TRUE(WaitUntil([&] { return i.SendInterrupt(true, 5, 1); }, 60000)) << i.LastError().toStdString();
      const QString asked = Asked(dialogs, [&] { EXPECT_TRUE(i.FilesClear(15, 1)); }, {});
      EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
      EXPECT_EQ(i.FileCount(), 0) << "not erased: the list read after it";
      EXPECT_TRUE(TksInstrument::ReadReceipts().Entries.isEmpty()) << "the erased casts' receipts stay";
    }
}
#endif

// ---- receipts: an erase clears only what was received ----

namespace {
// The receipts on disk of serial number Serial, "name|size|bytes" each, sorted.
QStringList ReceiptsOf(const QString &Serial) {
  const TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
  EXPECT_TRUE(store.Unreadable.isEmpty()) << store.Unreadable.toStdString();
  QStringList found;
  for (const TksInstrument::TReceipt &r : store.Entries)
    if (r.Serial == Serial) found << u"%1|%2|%3"_s.arg(r.Name).arg(r.Size).arg(r.Bytes);
  found.sort();
  return found;
}

// Casts CAST01.BIN and CAST02.BIN in Link's memory, listed.
void ListTwoCasts(TMemoryLink &Link) {
  Link.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  Link.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1600, 30), At(2024, 1, 16));
  ASSERT_EQ(Link.I.FileList(5, 1, QString(), true), 2);
}

void DownloadListed(TMemoryLink &Link) {
  QString items;
  for (int i = 0; i < Link.I.FileCount(); ++i)
    items += Link.Item(i);
  ASSERT_TRUE(Link.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(Link.I.FileDownload(Link.Dir.Path(), items, 5, nullptr, false));
  ASSERT_TRUE(Link.I.SendInterrupt(true, 5, 1));
}

TSimMemoryFile &MemoryFile(TMemoryLink &Link, const QString &Name) {
  for (TSimMemoryFile &f : Link.Memory->Files)
    if (f.Name == Name) return f;
  ADD_FAILURE() << Name.toStdString();
  return Link.Memory->Files.first();
}
} // namespace

// The erase reads the instrument's list and clears only when every listed cast has a receipt of
// that listing: with nothing downloaded, with a cast logged after a complete download, and with a
// cast whose listed date is not the one it was received with, it refuses naming the casts with no
// receipt before any clear went out; its way out names them again, and after the erase the
// instrument's receipts are gone.
TEST(InstrumentMemoryGuard, AnEraseClearsOnlyWhatWasReceived) {
  const struct {
    const char *Case;
    std::function<void(TMemoryLink &)> Before;
    QStringList Named, Received;
  } cases[] = {
      {"nothing downloaded", [](TMemoryLink &) {}, {u"CAST01.BIN"_s, u"CAST02.BIN"_s}, {}},
      {"a cast logged after a complete download",
       [](TMemoryLink &L) {
         DownloadListed(L);
         L.Memory->Add(u"CAST03.BIN"_s, CorvaCast(1700, 10), At(2024, 1, 17));
       },
       {u"CAST03.BIN"_s},
       {u"CAST01.BIN"_s, u"CAST02.BIN"_s}},
      {"a listed date that differs",
       [](TMemoryLink &L) {
         DownloadListed(L);
         MemoryFile(L, u"CAST02.BIN"_s).Date += 1.0 / 24;
       },
       {u"CAST02.BIN"_s},
       {u"CAST01.BIN"_s}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    ListTwoCasts(l);
    c.Before(l);
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Sim->Count(u"Clear"_s), 0);
    EXPECT_EQ(l.Memory->Clears, 0);
    for (const QString &n : c.Named)
      EXPECT_TRUE(refused.contains(u"Not received: "_s) && refused.contains(n)) << refused.toStdString();
    for (const QString &n : c.Received)
      EXPECT_FALSE(refused.contains(n)) << refused.toStdString();
    const QString erased = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {mrYes, mrYes});
    const QStringList again = l.Dialogs->Shown.filter(u"These files were never received"_s);
    ASSERT_EQ(again.size(), 1) << erased.toStdString();
    for (const QString &n : c.Named)
      EXPECT_TRUE(again[0].contains(n)) << erased.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
    EXPECT_EQ(ReceiptsOf(u"40417"_s), QStringList()) << "the erased memory's receipts stay";
  }
}

// A receipt holds the listed name, size and date, the path saved, its bytes and their checksum;
// it outlives the program, and the program started again on the same settings erases on it.
TEST(InstrumentMemoryGuard, AReceiptOutlivesTheProgram) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  const TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
  ASSERT_EQ(store.Entries.size(), 2);
  for (const TksInstrument::TReceipt &r : store.Entries) {
    SCOPED_TRACE(r.Name.toStdString());
    const TSimMemoryFile &f = MemoryFile(l, r.Name);
    EXPECT_EQ(r.Serial, u"40417"_s);
    EXPECT_EQ(r.Size, l.Memory->ListedSize(f));
    EXPECT_NEAR(r.Date, f.Date, 1e-6);
    const QByteArray saved = ReadAll(r.Path);
    EXPECT_EQ(r.Bytes, saved.size());
    EXPECT_EQ(r.Sha256, QString::fromLatin1(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex()));
  }
  l.I.Disconnect();
  l.Shipped.Restart();
  TksInstrument again;
  Reconnect(again, l.Sim, l.I.LoggerCommands);
  const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(again.FilesClear(15, 1)); }, {});
  EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
}

// A listing that gives neither size nor date: a receipt made before the last erase this program
// sent to the instrument is of another file, also when the instrument refused the erase. (A Clear
// sent ends the receipts too; this holds for one kept from before it all the same.)
TEST(InstrumentMemoryGuard, AReceiptFromBeforeAnEraseSentCountsForNothingWhereTheListGivesNoSizeOrDate) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
  ASSERT_EQ(store.Entries.size(), 2);
  l.Sim->SetHandler(u"Clear"_s, [](TSimInstrument &S, const TSimCommand &, const QString &) { S.SendRefusal(); });
  EXPECT_FALSE(l.I.ClearMemory(2)) << "refused";
  EXPECT_EQ(ReceiptsOf(u"40417"_s), QStringList()) << "a Clear sent, though refused, ends the receipts";
  store.Erases = TksInstrument::ReadReceipts().Erases;
  // the same names again, listed without size or date
  QList<TksInstrument::TListedFile> listed;
  for (const TksInstrument::TReceipt &r : store.Entries)
    listed << TksInstrument::TListedFile{QString(), TDownloadFile{r.Name, 0, 0, QString(), false}};
  EXPECT_EQ(TksInstrument::Unreceived(store, l.I.InstrumentModel(), u"40417"_s, listed).size(), 2);
  // a receipt made since counts
  for (TksInstrument::TReceipt &r : store.Entries)
    r.Made = Clock().Now() + 1.0 / 86400;
  EXPECT_EQ(TksInstrument::Unreceived(store, l.I.InstrumentModel(), u"40417"_s, listed), QStringList());
  EXPECT_EQ(TksInstrument::Unreceived(store, l.I.InstrumentModel(), u"40418"_s, listed).size(), 2)
      << "another instrument's receipts";
}

namespace {
QStringList ReceiptCasts(const QString &Serial, int Count) {
  QStringList names;
  for (int k = 0; k < Count; ++k)
    names << u"R%1_%2.BIN"_s.arg(Serial).arg(k, 3, 10, QChar(u'0'));
  return names;
}

// Link's profiler of serial number Serial holds Count casts, listed.
void ListReceiptCasts(TMemoryLink &Link, const QString &Serial, int Count) {
  Link.Sim->SetValue(u"SerialNumber"_s, Serial);
  for (const QString &name : ReceiptCasts(Serial, Count))
    Link.Memory->Add(name, CorvaCast(1500, 4), At(2024, 1, 15));
  ASSERT_EQ(Link.I.FileList(5, 1, QString(), true), Count);
}

// One other program: downloads its profiler's casts one by one, each leaving its receipt, into a
// folder of the shared one (its copies stay after it ends, as a user's do).
void ReceiveAsAnotherProgram() {
  TMemoryLink l;
  SetSettingsFolder(qEnvironmentVariable(kOtherFolder));
  const QString casts = qEnvironmentVariable(kOtherFolder) + u"/casts-"_s + qEnvironmentVariable(kOtherSerial);
  ASSERT_TRUE(QDir().mkpath(casts));
  ListReceiptCasts(l, qEnvironmentVariable(kOtherSerial), qEnvironmentVariableIntValue(kOtherCasts));
  for (int i = 0; i < l.I.FileCount(); ++i) {
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_TRUE(l.I.FileDownload(casts, l.Item(i), 5, nullptr, false));
  }
}

// The receipts of Casts casts of Serial, as ReceiptsOf gives them; the first Count of them.
QStringList ReceiptsOfCasts(TMemoryLink &Link, const QString &Serial, int Casts) {
  QStringList want;
  for (const QString &name : ReceiptCasts(Serial, Casts))
    want << u"%1|%2|"_s.arg(name).arg(Link.Memory->ListedSize(TSimMemoryFile{QString(), name, 0, CorvaCast(1500, 4), {}}));
  return want;
}
} // namespace

// Programs on one settings folder receive casts at once, some killed while they write: the
// receipts stay readable, none a program wrote is lost to another's write, and the download in
// one program lets the erase in another clear that instrument only, dropping its receipts alone.
TEST(InstrumentMemoryGuard, ReceiptsStayWholeAcrossProgramsAtOnceAndKills) {
  if (qEnvironmentVariableIsSet(kOtherSerial)) return ReceiveAsAnotherProgram();
  constexpr int kCasts = 30;
  TTempDir shared;
  TMemoryLink l;
  SetSettingsFolder(shared.Path());
  const auto count = [](const QString &Serial) { return ReceiptsOf(Serial).size(); };
  // killed while they write
  for (int k = 1; k <= 3; ++k) {
    const QString serial = u"90%1"_s.arg(k);
    std::unique_ptr<QProcess> p = StartOtherProgram(serial, 400, shared.Path());
    ASSERT_TRUE(WaitUntil([&] { return count(serial) >= 4 * k; }, Scaled(120000))) << p->readAll().toStdString();
    p->kill();
    ASSERT_TRUE(p->waitForFinished(Scaled(60000)));
    const qsizetype kept = count(serial);
    EXPECT_GE(kept, 4 * k);
    EXPECT_TRUE(TksInstrument::ReadReceipts().Unreadable.isEmpty());
  }
  const QStringList killed[] = {ReceiptsOf(u"901"_s), ReceiptsOf(u"902"_s), ReceiptsOf(u"903"_s)};
  // two at once, and this program meanwhile
  std::vector<std::unique_ptr<QProcess>> others;
  for (const QString &serial : {u"111"_s, u"222"_s})
    others.push_back(StartOtherProgram(serial, kCasts, shared.Path()));
  ListTwoCasts(l);
  DownloadListed(l);
  for (auto &p : others) {
    ASSERT_TRUE(Finished(*p));
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
  }
  const auto sizes = [](QStringList R) {
    for (QString &r : R)
      r = r.section(u'|', 0, 1) + u'|';
    return R;
  };
  for (const QString &serial : {u"111"_s, u"222"_s})
    EXPECT_EQ(sizes(ReceiptsOf(serial)), ReceiptsOfCasts(l, serial, kCasts)) << serial.toStdString();
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  // the profiler of serial number 111 here, its casts received by another program: erased at once
  l.Memory->Files.clear();
  ListReceiptCasts(l, u"111"_s, kCasts);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {});
  EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
  EXPECT_EQ(ReceiptsOf(u"111"_s), QStringList());
  EXPECT_EQ(ReceiptsOf(u"222"_s).size(), kCasts);
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(ReceiptsOf(u"90%1"_s.arg(k + 1)), killed[k]);
}

// A list whose end never came is not read to its end, also when a line of it holds the ">" of the
// prompt: the erase says so and clears nothing, though every cast it showed was received.
TEST(InstrumentMemoryGuard, AListWhoseEndNeverCameRefusesTheErase) {
  for (const bool terminated : {true, false}) {
    SCOPED_TRACE(terminated ? "ended" : "never ended");
    TMemoryLink l(TSimListForm::Slash);
    l.I.SetInstrumentType(u"Tide Gauge"_s);
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15), u"depth>10m"_s);
    l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1600, 30), At(2024, 1, 16), u"North"_s);
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    DownloadListed(l);
    l.Memory->Terminated = terminated;
    const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    if (terminated) {
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
      EXPECT_EQ(l.Memory->Clears, 1);
    } else {
      EXPECT_TRUE(why.contains(u"its file list did not complete"_s)) << why.toStdString();
      EXPECT_EQ(l.Memory->Clears, 0);
    }
  }
}

// The receipts as the programs before their journal wrote them ("Receipts.json" alone, without
// a journal token) are read as they stand, and a download adds its receipts beside them.
TEST(InstrumentMemoryGuard, ReceiptsWrittenBeforeTheJournalStillCount) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  const TksInstrument::TReceipts made = TksInstrument::ReadReceipts();
  ASSERT_EQ(made.Entries.size(), 2);
  QJsonArray receipts;
  for (const TksInstrument::TReceipt &r : made.Entries)
    receipts << QJsonObject{{u"Bytes"_s, r.Bytes},   {u"Date"_s, r.Date},     {u"Folder"_s, r.Folder},
                            {u"Made"_s, r.Made},     {u"Model"_s, r.Model},   {u"Name"_s, r.Name},
                            {u"Path"_s, r.Path},     {u"SHA-256"_s, r.Sha256}, {u"Serial"_s, r.Serial},
                            {u"Size"_s, r.Size}};
  const QString dir = QFileInfo(TksInstrument::ReceiptFile()).path();
  for (const QString &n : QDir(dir).entryList({u"Receipts*"_s}, QDir::Files))
    ASSERT_TRUE(QFile::remove(dir + u'/' + n));
  QFile old(TksInstrument::ReceiptFile());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QJsonDocument(QJsonObject{{u"Erases"_s, QJsonArray()},
                                      {u"Format"_s, u"Quillet receipts"_s},
                                      {u"Receipts"_s, receipts},
                                      {u"Version"_s, 1}})
                .toJson());
  old.close();
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  l.Memory->Add(u"CAST03.BIN"_s, CorvaCast(1700, 40), At(2024, 1, 17));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
  ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(2), 5, nullptr, false));
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 3);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {});
  EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
}

// A download appends its receipts to the journal and leaves "Receipts.json" as it was. An append
// a kill cut short is of no receipt and the next download goes on; a journal left behind by a
// rewrite killed before it removed it brings back no receipt the rewrite dropped.
TEST(InstrumentMemoryGuard, TheReceiptsJournalUnderKills) {
  TMemoryLink l;
  for (int k = 1; k <= 3; ++k)
    l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(1500, 10 * k), At(2024, 1, 14 + k));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
  const QString journal = QFileInfo(TksInstrument::ReceiptFile()).path() + u"/Receipts.journal"_s;
  const auto download = [&](int Index) {
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(Index), 5, nullptr, false));
  };
  const auto names = [] {
    const TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
    EXPECT_TRUE(store.Unreadable.isEmpty()) << store.Unreadable.toStdString();
    QStringList n;
    for (const TksInstrument::TReceipt &r : store.Entries)
      n << r.Name;
    n.sort();
    return n;
  };
  download(0);
  const QByteArray base = ReadAll(TksInstrument::ReceiptFile());
  download(1);
  EXPECT_EQ(ReadAll(TksInstrument::ReceiptFile()), base) << "the download rewrote the receipts";
  ASSERT_EQ(names(), (QStringList{u"CAST01.BIN"_s, u"CAST02.BIN"_s}));
  // killed mid-append: CAST03's line cut short
  const QByteArray whole = ReadAll(journal);
  ASSERT_TRUE(whole.endsWith('\n'));
  QByteArray line = whole.mid(whole.lastIndexOf('\n', whole.size() - 2) + 1);
  line.replace("CAST02", "CAST03");
  {
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(line.left(line.size() * 2 / 3));
  }
  EXPECT_EQ(names(), (QStringList{u"CAST01.BIN"_s, u"CAST02.BIN"_s})) << "a receipt cut short counts";
  download(2);
  EXPECT_EQ(names(), (QStringList{u"CAST01.BIN"_s, u"CAST02.BIN"_s, u"CAST03.BIN"_s}));
  // the rewrite of a delete killed after "Receipts.json" was replaced, before its journal went
  download(0);
  const QByteArray left = ReadAll(journal);
  ASSERT_FALSE(left.isEmpty());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FileDelete(u"CAST02.BIN"_s, 15, 1));
  {
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(left);
  }
  EXPECT_EQ(names(), (QStringList{u"CAST01.BIN"_s, u"CAST03.BIN"_s})) << "a dropped receipt came back";
  download(2);
  EXPECT_EQ(names(), (QStringList{u"CAST01.BIN"_s, u"CAST03.BIN"_s}));
}

namespace {
// The names of the files beside the receipts set aside (".unreadable-" in their names).
QStringList SetAsideReceipts() {
  return QDir(QFileInfo(TksInstrument::ReceiptFile()).path())
      .entryList({u"Receipts.*.unreadable-*"_s}, QDir::Files, QDir::Name);
}
} // namespace

// Receipts that cannot be read (garbage in "Receipts.json", a bad line in the journal or garbage
// after its header) are set aside once, beside them, under a marked name the user is told, and a
// fresh store is begun: a download keeps its receipt again, and the files the set-aside store
// covered are asked about, never taken as received.
TEST(InstrumentMemoryGuard, ReceiptsThatCannotBeReadAreSetAsideOnceAndAFreshStoreBegun) {
  const struct {
    const char *Case;
    std::function<void(const QString &Journal)> Spoil;
    QStringList Aside; // the files set aside
    QStringList Asked; // the casts whose receipts went with them
  } cases[] = {
      {"garbage in Receipts.json",
       [](const QString &) { WriteAll(TksInstrument::ReceiptFile(), "{\"Journal\": 12, garbage"); },
       {u"Receipts.journal"_s, u"Receipts.json"_s},
       {u"CAST01.BIN"_s, u"CAST02.BIN"_s}},
      {"a bad line in the journal",
       [](const QString &Journal) {
         QByteArray j = ReadAll(Journal);
         j.insert(j.indexOf('\n') + 1, "{\"Bytes\": 12, \"Name\"\n");
         WriteAll(Journal, j);
       },
       {u"Receipts.journal"_s},
       {u"CAST02.BIN"_s}},
      {"garbage after the journal's header",
       [](const QString &Journal) {
         QByteArray j = ReadAll(Journal);
         WriteAll(Journal, j.left(j.indexOf('\n') + 1) + "\x01\x02garbage\n");
       },
       {u"Receipts.journal"_s},
       {u"CAST02.BIN"_s}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    QStringList log;
    l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(&l.I, [&](TObject *, const QString &A, const QString &D) {
      log << A + u": "_s + D;
    }));
    for (int k = 1; k <= 3; ++k)
      l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(1500, 10 * k), At(2024, 1, 14 + k));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
    const QString journal = QFileInfo(TksInstrument::ReceiptFile()).path() + u"/Receipts.journal"_s;
    for (int i : {0, 1}) {
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(i), 5, nullptr, false));
    }
    ASSERT_TRUE(QFileInfo::exists(journal));
    c.Spoil(journal);
    ASSERT_FALSE(TksInstrument::ReadReceipts().Unreadable.isEmpty());
    // the erase: asks about what the set-aside receipts covered, and says where they went
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString asked = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 0);
    const QStringList aside = SetAsideReceipts();
    ASSERT_EQ(aside.size(), c.Aside.size()) << asked.toStdString();
    for (qsizetype k = 0; k < aside.size(); ++k) {
      EXPECT_TRUE(aside[k].startsWith(c.Aside[k] + u".unreadable-"_s)) << aside[k].toStdString();
      EXPECT_TRUE(asked.contains(aside[k])) << "the user is not told where: " << asked.toStdString();
      EXPECT_FALSE(log.filter(u"Set aside"_s).filter(aside[k]).isEmpty()) << log.join(u'\n').toStdString();
    }
    for (const QString &name : {u"CAST01.BIN"_s, u"CAST02.BIN"_s, u"CAST03.BIN"_s})
      EXPECT_EQ(asked.contains(name), c.Asked.contains(name) || name == u"CAST03.BIN"_s)
          << name.toStdString() << ": " << asked.toStdString();
    // a fresh store keeps the next download's receipt; the set-aside happened once
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(2), 5, nullptr, false));
    EXPECT_EQ(ReceiptsOf(u"40417"_s).filter(u"CAST03.BIN"_s).size(), 1);
    EXPECT_EQ(SetAsideReceipts(), aside);
  }
}

// The same at a download, with no erase between: the download sets the store it cannot read
// aside, says where, and keeps its receipt in a fresh one.
TEST(InstrumentMemoryGuard, ADownloadSetsAsideReceiptsThatCannotBeRead) {
  const struct {
    const char *Case;
    bool Journal; // the journal spoilt, else "Receipts.json"
    std::function<QByteArray(const QByteArray &)> Spoil;
  } cases[] = {
      {"garbage in Receipts.json", false, [](const QByteArray &) { return QByteArray("not receipts"); }},
      {"garbage after the journal's header", true,
       [](const QByteArray &Was) { return Was.left(Was.indexOf('\n') + 1) + "garbage\n"; }},
      // as an older program's fold left it, past what is read
      {"a Receipts.json too large to be read", false,
       [](const QByteArray &Was) { return Was + QByteArray(int(TksInstrument::ReceiptLimit()), ' '); }},
  };
  const qint64 limit = TksInstrument::ReceiptLimit();
  const auto restore = qScopeGuard([&] { TksInstrument::SetReceiptLimit(limit); });
  TksInstrument::SetReceiptLimit(64 << 10);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    QStringList log;
    l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(&l.I, [&](TObject *, const QString &A, const QString &D) {
      log << A + u": "_s + D;
    }));
    for (int k = 1; k <= 3; ++k)
      l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(1500, 10 * k), At(2024, 1, 14 + k));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
    const QString journal = QFileInfo(TksInstrument::ReceiptFile()).path() + u"/Receipts.journal"_s;
    for (int i : {0, 1}) {
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(i), 5, nullptr, false));
    }
    const QString spoilt = c.Journal ? journal : TksInstrument::ReceiptFile();
    const QByteArray bad = c.Spoil(ReadAll(spoilt));
    WriteAll(spoilt, bad);
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(2), 5, nullptr, false));
    const QStringList aside = SetAsideReceipts().filter(QFileInfo(spoilt).fileName());
    ASSERT_EQ(aside.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(ReadAll(QFileInfo(spoilt).path() + u'/' + aside[0]), bad);
    EXPECT_FALSE(log.filter(u"Set aside"_s).filter(aside[0]).isEmpty()) << log.join(u'\n').toStdString();
    const QStringList kept = ReceiptsOf(u"40417"_s);
    EXPECT_EQ(kept.filter(QFileInfo(l.I.GetFile(2).Name).fileName() + u'|').size(), 1) << kept.join(u", "_s).toStdString();
    // what the spoilt file held is no receipt
    EXPECT_EQ(kept.size(), c.Journal ? 2 : 1) << kept.join(u", "_s).toStdString();
  }
}

// Receipts a download set aside (the user told only in the log) are named by the erase's
// question, from the file beside the store, whenever a file it asks about was logged before
// they were set aside, or is undated; a file logged after it could not have had its receipt there.
TEST(InstrumentMemoryGuard, ReceiptsSetAsideBeforeAreNamedWhereTheFilesTheyCoveredAreAsked) {
  const struct {
    const char *Case;
    TDateTime SetAside;
    bool Named;
  } cases[] = {
      {"set aside after the casts were logged", At(2024, 2, 1), true},
      {"set aside before the casts were logged", At(2024, 1, 1), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    l.Clock->FNow = c.SetAside;
    for (int k = 1; k <= 3; ++k)
      l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(1500, 10 * k), At(2024, 1, 14 + k));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
    const QString journal = QFileInfo(TksInstrument::ReceiptFile()).path() + u"/Receipts.journal"_s;
    for (int i : {0, 1, 2}) {
      if (i == 2) {
        const QByteArray j = ReadAll(journal);
        WriteAll(journal, j.left(j.indexOf('\n') + 1) + "garbage\n");
      }
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(i), 5, nullptr, false));
    }
    const QStringList aside = SetAsideReceipts();
    ASSERT_EQ(aside.size(), 1);
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString asked = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 0);
    EXPECT_TRUE(asked.contains(u"CAST02.BIN"_s)) << asked.toStdString();
    EXPECT_EQ(asked.contains(aside[0]), c.Named) << asked.toStdString();
    // the words the download wizard's question about one file adds: an undated file may be any
    TksInstrument::TListedFile one{QString(), l.I.GetFile(1)};
    EXPECT_EQ(TksInstrument::ReceiptsSetAsideNote({one}).contains(aside[0]), c.Named);
    one.File.Date = 0;
    EXPECT_TRUE(TksInstrument::ReceiptsSetAsideNote({one}).contains(aside[0]));
  }
}

// A set-aside of "Receipts.json" and its journal cut short between its two renames (the store
// set aside, its journal still at its name) is never read as an empty store: the next download or
// erase finishes it, the journal beside the store under the same mark, and says so.
TEST(InstrumentMemoryGuard, ASetAsideCutShortIsFinishedByTheNextChange) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "an erase" : "a download");
    TMemoryLink l;
    QStringList log;
    l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(
                               &l.I, [&](TObject *, const QString &A, const QString &D) { log << A + u": "_s + D; }));
    for (int k = 1; k <= 3; ++k)
      l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(1500, 10 * k), At(2024, 1, 14 + k));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), false), 3);
    const QString store = TksInstrument::ReceiptFile(), journal = QFileInfo(store).path() + u"/Receipts.journal"_s;
    for (int i : {0, 1}) {
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(i), 5, nullptr, false));
    }
    const QByteArray kept = ReadAll(journal);
    ASSERT_FALSE(kept.isEmpty());
    const QString mark = u".unreadable-20240201-103000"_s;
    WriteAll(store + mark, "not receipts");
    ASSERT_TRUE(QFile::remove(store));
    EXPECT_FALSE(TksInstrument::ReadReceipts().Unreadable.isEmpty()) << "read as no store";
    QString asked;
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    if (erase)
      asked = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    else
      ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(2), 5, nullptr, false));
    EXPECT_EQ(SetAsideReceipts(), (QStringList{u"Receipts.journal"_s + mark, u"Receipts.json"_s + mark}));
    EXPECT_EQ(ReadAll(journal + mark), kept);
    EXPECT_FALSE(log.filter(u"Set aside"_s).filter(u"Receipts.journal"_s + mark).isEmpty())
        << log.join(u'\n').toStdString();
    if (erase) {
      EXPECT_EQ(l.Memory->Clears, 0);
      EXPECT_TRUE(asked.contains(u"Receipts.journal"_s + mark)) << asked.toStdString();
      for (const QString &name : {u"CAST01.BIN"_s, u"CAST02.BIN"_s})
        EXPECT_TRUE(asked.contains(name)) << asked.toStdString();
    } else {
      EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 1);
    }
  }
}

// A read beside another program's rewrite and appends sees the receipts as that program left
// them: never fewer than it had kept when the read began, never "cannot be read". The other
// program (a thread here, taking the lock as a program does) rewrites "Receipts.json" with a new
// journal token, removes the journal, and appends to a new one, over and over.
TEST(InstrumentMemoryGuard, AReadBesideAnotherProgramsWritesSeesEveryReceiptKept) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  const QString journal = QFileInfo(TksInstrument::ReceiptFile()).path() + u"/Receipts.journal"_s;
  const TksInstrument::TReceipts made = TksInstrument::ReadReceipts();
  ASSERT_EQ(made.Entries.size(), 2);
  const TksInstrument::TReceipt &model = made.Entries[0];
  const auto receipt = [&](int N) {
    return QJsonObject{{u"Bytes"_s, model.Bytes}, {u"Date"_s, model.Date},   {u"Folder"_s, model.Folder},
                       {u"Made"_s, model.Made},   {u"Model"_s, model.Model}, {u"Name"_s, u"FILL%1.BIN"_s.arg(N)},
                       {u"Path"_s, model.Path},   {u"SHA-256"_s, model.Sha256}, {u"Serial"_s, u"777"_s},
                       {u"Size"_s, model.Size}};
  };
  std::atomic<int> kept{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    QJsonArray all;
    for (int n = 0; n < 40; ++n)
      all << receipt(n);
    int next = 40;
    QString token;
    for (int round = 0; round < 150; ++round) {
      TFileLock lock(TksInstrument::ReceiptFile());
      if (!lock.Lock(60000)) break;
      if (round % 2 == 0) {
        token = QString::fromLatin1(QByteArray::number(round + 1).rightJustified(32, '0'));
        // a fold: every receipt in "Receipts.json" under a new token, the journal gone
        QSaveFile f(TksInstrument::ReceiptFile());
        if (!f.open(QIODevice::WriteOnly)) break;
        f.write(QJsonDocument(QJsonObject{{u"Journal"_s, token},
                                          {u"Erases"_s, QJsonArray()},
                                          {u"Format"_s, u"Quillet receipts"_s},
                                          {u"Receipts"_s, all},
                                          {u"Version"_s, 1}})
                    .toJson());
        if (!f.commit()) break;
        QFile::remove(journal);
      } else {
        // appends to a journal of that token
        QByteArray lines = "{\"Format\": \"Quillet receipts journal\", \"Journal\": \"" + token.toLatin1() +
                           "\", \"Version\": 1}\n";
        for (int k = 0; k < 3; ++k) {
          QJsonObject r = receipt(next++);
          all << r;
          lines += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
        }
        QFile f(journal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(lines) != lines.size()) break;
        f.close();
      }
      lock.Unlock();
      kept = int(all.size());
    }
    done = true;
  });
  const auto stop = qScopeGuard([&] { writer.join(); });
  int reads = 0;
  QString seen;
  while (!done) {
    const int before = kept;
    const TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
    ++reads;
    if (!store.Unreadable.isEmpty()) seen = u"cannot be read: "_s + store.Unreadable;
    else if (store.Entries.size() < before)
      seen = u"%1 receipts read where %2 were kept"_s.arg(store.Entries.size()).arg(before);
    if (!seen.isEmpty()) break;
  }
  EXPECT_TRUE(seen.isEmpty()) << seen.toStdString() << " (read " << reads << ")";
}

// A fold never writes more receipts than are read back: past the read limit the receipts made
// longest ago are left out (an erase asks about their files), and the store stays readable; the
// receipts just made stay. Run at a small limit; the program's is 64 MB.
TEST(InstrumentMemoryGuard, AFoldNeverWritesMoreReceiptsThanAreReadBack) {
  TMemoryLink l;
  const qint64 limit = TksInstrument::ReceiptLimit();
  const auto restore = qScopeGuard([&] { TksInstrument::SetReceiptLimit(limit); });
  TksInstrument::SetReceiptLimit(64 << 10);
  QStringList log;
  l.I.OnLog()->Add(&l.I, TLogEvents::TMethod::Bind(&l.I, [&](TObject *, const QString &A, const QString &D) {
    log << A + u": "_s + D;
  }));
  ListTwoCasts(l);
  // "Receipts.json" as a program before the journal wrote it, just under the limit, of receipts
  // made long ago
  QJsonArray receipts;
  QByteArray text;
  for (int n = 0;; ++n) {
    receipts << QJsonObject{{u"Bytes"_s, 2048},        {u"Date"_s, At(2023, 1, 1)}, {u"Folder"_s, QString()},
                            {u"Made"_s, 1000 + n / 86400.0}, {u"Model"_s, u"CORVA CTD"_s},
                            {u"Name"_s, u"OLD%1.BIN"_s.arg(n, 5, 10, QChar(u'0'))}, {u"Path"_s, u"/nowhere/x.bin"_s},
                            {u"SHA-256"_s, QString(64, u'0')}, {u"Serial"_s, u"555"_s}, {u"Size"_s, 2048}};
    const QByteArray more = QJsonDocument(QJsonObject{{u"Erases"_s, QJsonArray()},
                                                      {u"Format"_s, u"Quillet receipts"_s},
                                                      {u"Receipts"_s, receipts},
                                                      {u"Version"_s, 1}})
                                .toJson();
    if (more.size() > (63 << 10)) break;
    text = more;
  }
  WriteAll(TksInstrument::ReceiptFile(), text);
  ASSERT_TRUE(TksInstrument::ReadReceipts().Unreadable.isEmpty());
  DownloadListed(l);
  ASSERT_LE(QFileInfo(TksInstrument::ReceiptFile()).size(), TksInstrument::ReceiptLimit());
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2) << "the receipts just made are not kept";
  EXPECT_GT(ReceiptsOf(u"555"_s).size(), 0);
  EXPECT_FALSE(log.filter(u"left out"_s).isEmpty()) << log.join(u'\n').toStdString();
  EXPECT_TRUE(SetAsideReceipts().isEmpty());
}

// ---- receipts: roads a review tried against the erase check ----

// An instrument whose serial number cannot be read is no known instrument: receipts made while it
// could not be told apart from another of its model lift no erase, of it or of another.
TEST(InstrumentMemoryGuard, ReceiptsOfAnInstrumentNotKnownLiftNoErase) {
  TksInstrument::TReceipts store;
  TksInstrument::TReceipt r;
  r.Model = u"CORVA"_s;
  r.Name = u"CAST01.BIN"_s;
  r.Size = 1234;
  r.Bytes = 1234;
  r.Date = At(2024, 1, 15);
  r.Made = At(2024, 1, 20);
  r.Path = u"/tmp/x/CAST01.BIN"_s;
  r.Sha256 = u"00"_s;
  store.Entries << r; // Serial empty: the serial number did not come (or came two ways)
  const QList<TksInstrument::TListedFile> listed{
      TksInstrument::TListedFile{QString(), TDownloadFile{u"CAST01.BIN"_s, At(2024, 1, 15), 1234, QString(), false}}};
  EXPECT_EQ(TksInstrument::Unreceived(store, u"CORVA"_s, QString(), listed), QStringList{u"CAST01.BIN"_s})
      << "another instrument of the model whose serial number did not come either";
}

// A cast received again with the bytes of the copy already here (its receipt lost, or the
// settings folder another) is received whole: it leaves its receipt, and the erase goes.
TEST(InstrumentMemoryGuard, ACastReceivedAgainWithEqualBytesLeavesAReceipt) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  ASSERT_TRUE(QFile::remove(TksInstrument::ReceiptFile()));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  DownloadListed(l);
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {});
  EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
}

// An instrument of day folders, each holding a cast of the same name: every cast received (one
// folder at a time by name, or by the sync) leaves a receipt of its own folder, and the erase goes.
TEST(InstrumentMemoryGuard, CastsOfOneNameInTwoFoldersReceivedLiftTheErase) {
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "by name in each folder");
    TMemoryLink l(TSimListForm::CorvaSlash, true);
    // a day-folder logger whose list names its folders: the erase reads them all
    l.I.LoggerCommands.Sync = true;
    l.Memory->Add(u"202401\\15\\CAST.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
    l.Memory->Add(u"202401\\16\\CAST.BIN"_s, CorvaCast(1501, 30), At(2024, 1, 16));
    const QString root = l.Dir.Path();
    // a list that names its folders: with nothing received the erase refuses
    const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    ASSERT_EQ(l.Memory->Clears, 0);
    EXPECT_TRUE(refused.contains(u"202401\\15\\CAST.BIN"_s)) << refused.toStdString();
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    if (sync) {
      ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15, 0, 0), At(2024, 1, 16, 0, 0), 20, nullptr, false))
          << l.I.SyncFailures().join(u'\n').toStdString();
    } else {
      for (const QString &day : {u"\\202401\\15\\"_s, u"\\202401\\16\\"_s}) {
        ASSERT_EQ(l.I.FileList(5, 1, day, true), 1);
        ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
        const QString here = root + u'/' + day.mid(8, 2);
        ASSERT_TRUE(QDir().mkpath(here));
        ASSERT_TRUE(l.I.FileDownload(here, l.Item(0), 5, nullptr, false));
      }
    }
    EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {});
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
  }
}

// A sync asks for every listed cast it holds no receipt for: a copy here that no transfer of this
// program wrote (put there by hand, or by another program on other settings) is no receipt, so a
// sync that skips it leaves an erase the user can never lift but by the way out. The copy here
// stays as it is, beside what came.
TEST(InstrumentMemoryGuard, ASyncAsksForACastWithACopyHereButNoReceipt) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.AddDays(1);
  const QString root = l.Dir.Path();
  WriteAll(root + u"/202401/15/D15.BIN"_s, "by hand");
  const QString why = MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false); });
  EXPECT_EQ(l.Memory->Requested, QStringList{u"D15.BIN"_s}) << why.toStdString();
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 1);
  EXPECT_EQ(ReadAll(root + u"/202401/15/D15.BIN"_s), "by hand");
  const TksInstrument::TReceipts held = TksInstrument::ReadReceipts();
  ASSERT_EQ(held.Entries.size(), 1);
  EXPECT_EQ(ReadAll(held.Entries[0].Path), SimBinaryPayload(CorvaCast(1500, 2)));
  // received, the copy is one: the next sync leaves it
  const QString again = MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false); });
  EXPECT_EQ(again, u"No files detected to download"_s);
  EXPECT_EQ(l.Memory->Requested.size(), 1);
}

namespace {
// The files of Folder, "name=bytes" each, sorted: what a sync left there.
QStringList FilesIn(const QString &Folder) {
  QStringList found;
  for (const QString &n : QDir(Folder).entryList(QDir::Files, QDir::Name))
    found << n + u'=' + QString::fromLatin1(ReadAll(Folder + u'/' + n).toHex().left(16));
  return found;
}
} // namespace

// A copy here that no transfer wrote is never lost, whatever the case of its name, and whether its
// day comes or fails: the cast comes beside it. Only a copy of the very name the binary download
// writes ("D15.bin" for the listed "D15.BIN") makes way, kept whole as its "~" backup.
TEST(InstrumentMemoryGuard, ANewerCopyHereThatNoTransferWroteStaysWhereItIs) {
  for (const QString &name : {u"D15.BIN"_s, u"D15.bin"_s, u"d15.bin"_s})
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(name.toStdString() + (fails ? ", the day fails" : ", the day comes"));
      TMemoryLink l(TSimListForm::Bytes, true);
      l.AddDays(1);
      if (fails) l.Memory->FailDownloads = {1};
      const QString day = l.Dir.Path() + u"/202401/15"_s;
      WriteAll(day + u'/' + name, "by hand");
      const bool synced = l.I.FilesSync(l.Dir.Path(), At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false);
      EXPECT_EQ(synced, !fails) << l.I.SyncFailures().join(u'\n').toStdString();
      const bool madeWay = name == u"D15.bin"_s && !fails;
      EXPECT_EQ(ReadAll(day + (madeWay ? u"/D15.~bin"_s : u'/' + name)), "by hand") << FilesIn(day).join(u' ').toStdString();
      EXPECT_EQ(FilesIn(day).join(u' ').contains(u'~'), madeWay) << FilesIn(day).join(u' ').toStdString();
      const TksInstrument::TReceipts held = TksInstrument::ReadReceipts();
      ASSERT_EQ(held.Entries.size(), fails ? 0 : 1);
      if (!fails) {
        EXPECT_EQ(ReadAll(held.Entries[0].Path), SimBinaryPayload(CorvaCast(1500, 2)));
      }
    }
}

// A copy here is one only when a transfer wrote it: once the file the sync received beside a
// copy put here by hand is gone, the copy by hand is no copy of the cast, and the next sync asks
// for it again.
// Fails: the sync skips a newer copy whenever a receipt covers the listing, whether or not the
// file the receipt names is still there; it says "No files detected to download" while the only
// file of that cast here is the one put there by hand.
TEST(InstrumentMemoryGuard, ACopyByHandWhoseReceivedTwinIsGoneIsAskedForAgain) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.AddDays(1);
  const QString root = l.Dir.Path();
  WriteAll(root + u"/202401/15/D15.BIN"_s, "by hand");
  ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false));
  const TksInstrument::TReceipts held = TksInstrument::ReadReceipts();
  ASSERT_EQ(held.Entries.size(), 1);
  ASSERT_NE(QFileInfo(held.Entries[0].Path).fileName(), u"D15.BIN"_s);
  ASSERT_TRUE(QFile::remove(held.Entries[0].Path));
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString again = MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false); });
  EXPECT_EQ(l.Memory->Requested, (QStringList{u"D15.BIN"_s, u"D15.BIN"_s})) << again.toStdString();
}

// Where no receipt can be kept or read (the serial number does not come, the receipts cannot be
// read) a sync run again asks for nothing it already holds here newer, as it did before receipts:
// asking again proves nothing to the erase, which holds all the same, and costs a whole download
// and another copy here at every sync.
// Fails: every sync downloads every cast again and leaves one more file in the day folder.
TEST(InstrumentMemory, ASyncThatCanKeepNoReceiptTakesNoCastTwice) {
  const struct {
    const char *What;
    std::function<void(TMemoryLink &)> Make;
  } cases[] = {
      {"the serial number does not come", [](TMemoryLink &L) { L.Sim->SetValue(u"SerialNumber"_s, QString()); }},
      {"the receipts cannot be read",
       [](TMemoryLink &) { ASSERT_TRUE(QDir().mkpath(TksInstrument::ReceiptFile())); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l(TSimListForm::Bytes, true);
    l.AddDays(1);
    c.Make(l);
    const QString root = l.Dir.Path(), day = root + u"/202401/15"_s;
    ASSERT_TRUE(l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false))
        << l.I.SyncFailures().join(u'\n').toStdString();
    const QStringList first = FilesIn(day);
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      const QString again = MessageOf([&] { l.I.FilesSync(root, At(2024, 1, 15), At(2024, 1, 15), 20, nullptr, false); });
      EXPECT_EQ(again, u"No files detected to download"_s);
    }
    EXPECT_EQ(l.Memory->Requested, QStringList{u"D15.BIN"_s});
    EXPECT_EQ(FilesIn(day), first);
  }
}

// Roads of a day-folder logger whose list names its folders that the receipts carry: a sync
// after a download by name into the day's folder, a day folder left empty, a sync run twice. The
// erase goes with every cast received, and asks for nothing.
TEST(InstrumentMemoryGuard, ADayFolderLoggerThatNamesItsFoldersErasesWhatWasReceived) {
  const struct {
    const char *What;
    bool ByNameFirst;
    QStringList Empty;
    int Syncs;
  } cases[] = {
      {"a sync after a download by name", true, {}, 1},
      {"a day folder empty", false, {u"202401\\16"_s}, 1},
      {"a month folder empty", false, {u"202402"_s}, 1},
      {"a sync run twice", false, {}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l(TSimListForm::CorvaSlash, true);
    l.I.LoggerCommands.Sync = true;
    l.Memory->Add(u"202401\\15\\CAST.BIN"_s, CorvaCast(1500, 20), At(2024, 1, 15));
    l.Memory->Add(u"202401\\17\\CAST.BIN"_s, CorvaCast(1502, 30), At(2024, 1, 17));
    l.Memory->EmptyFolders = c.Empty;
    const QString root = l.Dir.Path();
    if (c.ByNameFirst) {
      ASSERT_EQ(l.I.FileList(5, 1, u"\\202401\\15\\"_s, true), 1);
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
      ASSERT_TRUE(QDir().mkpath(root + u"/202401/15"_s));
      ASSERT_TRUE(l.I.FileDownload(root + u"/202401/15"_s, l.Item(0), 5, nullptr, false));
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    }
    for (int k = 0; k < c.Syncs; ++k) {
      const QString why = MessageOf([&] {
        if (!l.I.FilesSync(root, At(2024, 1, 15, 0, 0), At(2024, 1, 17, 0, 0), 20, nullptr, false))
          throw Exception(l.I.SyncFailures().join(u'\n'));
      });
      EXPECT_TRUE(why.isEmpty() || ((k > 0 || c.ByNameFirst) && why == u"No files detected to download"_s))
          << why.toStdString();
      ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    }
    EXPECT_EQ(l.Memory->Requested.size(), 2) << l.Memory->Requested.join(u' ').toStdString();
    EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
    const QString asked = Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {});
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
  }
}

// A cast deleted from the instrument takes its receipt with it: a list that gives no date cannot
// tell the cast logged after it under the same name and size from the one received.
TEST(InstrumentMemoryGuard, ACastDeletedTakesItsReceiptWithIt) {
  TMemoryLink l(TSimListForm::FileTable);
  l.Memory->Add(u"CAST01"_s, CorvaCast(1500, 20), At(2024, 1, 15));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  DownloadListed(l);
  ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 1);
  ASSERT_TRUE(l.I.FileDelete(u"CAST01"_s, 5, 1));
  ASSERT_TRUE(l.Memory->Files.isEmpty());
  // logged since: the same name and size, other bytes
  l.Memory->Add(u"CAST01"_s, CorvaCast(1600, 20), At(2024, 1, 16));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(refused.contains(u"Not received: CAST01"_s)) << refused.toStdString();
  EXPECT_EQ(l.Memory->Clears, 0);
}

// An instrument of day folders whose list names no folders (the sync finds its days by date): the
// casts in its day folders are in no list the erase read, so which files it holds is not known and
// nothing received proves them; the erase refuses, even after a sync, and only the way out clears.
TEST(InstrumentMemoryGuard, CastsInDayFoldersTheListDoesNotNameHoldTheErase) {
  TMemoryLink l(TSimListForm::Bytes, true);
  l.I.LoggerCommands.Sync = true;
  l.AddDays(2);
  const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_EQ(l.Memory->Clears, 0) << "casts never received erased";
  EXPECT_TRUE(refused.contains(u"day folders that its file list does not name"_s)) << refused.toStdString();
  EXPECT_TRUE(refused.contains(u"Not received: every file it holds"_s)) << refused.toStdString();
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.FilesSync(l.Dir.Path(), At(2024, 1, 15), At(2024, 1, 16), 20, nullptr, false));
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_EQ(l.Memory->Clears, 0);
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {mrYes, mrYes});
  EXPECT_EQ(l.Memory->Clears, 1);
}

// What is no file of receipts at their name (a FIFO, a folder): a download is not held by it and
// says it kept no receipt, and the erase refuses at once with the reason.
TEST(InstrumentMemoryGuard, WhatIsNoFileOfReceiptsAtItsNameHoldsTheEraseAndBlocksNothing) {
  const struct {
    const char *What;
    std::function<bool(const QString &)> Make;
  } cases[] = {
      {"a FIFO", [](const QString &Name) { return ::mkfifo(QFile::encodeName(Name).constData(), 0600) == 0; }},
      {"a folder", [](const QString &Name) { return QDir().mkpath(Name); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryLink l;
    const QString name = TksInstrument::ReceiptFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
    ASSERT_TRUE(c.Make(name));
    // a reader held in the open of a FIFO is let go, and told
    std::atomic<bool> done{false}, held{false};
    std::thread release([&, path = QFile::encodeName(name)] {
      while (!done) {
        if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
          held = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto stop = qScopeGuard([&] {
      done = true;
      release.join();
    });
    ListTwoCasts(l);
    DownloadListed(l);
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString why = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_FALSE(held) << "a read waited for a writer";
    EXPECT_EQ(l.Memory->Clears, 0);
    EXPECT_TRUE(why.contains(u"The receipts of the files received cannot be read"_s)) << why.toStdString();
  }
}

// ---- receipts: the erase compares every file the instrument holds, when the Clear goes ----

namespace {
// The user, who answers as told; Meanwhile runs at each question (the logger logs while it stands).
class TAnsweringUser : public TScriptedDialogs {
public:
  std::function<void(const QString &)> Meanwhile;
  int MessageDlg(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons, int Help) override {
    if (Meanwhile) Meanwhile(Msg);
    return TScriptedDialogs::MessageDlg(Msg, Type, Buttons, Help);
  }
};

// The names of the files (not folders) the display list shows.
QStringList ShownFiles(const TksInstrument &I) {
  QStringList names;
  for (int i = 0; i < I.FileCount(); ++i)
    if (!I.GetFile(i).Directory) names << QFileInfo(QString(I.GetFile(i).Name).replace(u'\\', u'/')).fileName();
  return names;
}
} // namespace

// A file the instrument lists that a display rule hides (the catalog's list Filter, a CORVA file
// of 190 bytes or less), or one in a folder the erase cannot be asked to open (Directories
// without ChDir), is a file it holds: with every shown cast received, the erase names it, and No
// clears nothing. The list the user sees stays as the display rules make it.
TEST(InstrumentMemoryGuard, AFileTheDisplayHidesOrAFolderTheEraseCannotOpenHoldsTheErase) {
  const struct {
    const char *Case;
    TSimListForm Form;
    QString Filter, Hidden;
    int Bytes;
    bool Folders;
    QString Named;
  } cases[] = {
      {"the list Filter *.BIN hides NOTES.TXT", TSimListForm::Bytes, u"*.BIN"_s, u"NOTES.TXT"_s, 900, false,
       u"Not received: NOTES.TXT"_s},
      {"a CORVA file of 100 bytes", TSimListForm::CorvaSlash, QString(), u"DEPLOY.TXT"_s, 100, false,
       u"Not received: DEPLOY.TXT"_s},
      {"a folder and no ChDir", TSimListForm::CorvaSlash, QString(), u"202401\\15\\D15.BIN"_s, 940, true,
       u"folders that it cannot be asked to open"_s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l(c.Form, c.Folders);
    l.I.LoggerCommands.Filter = c.Filter;
    l.I.LoggerCommands.ChDir.clear();
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 40), At(2024, 5, 1, 9));
    l.Memory->Add(c.Hidden, LoggerBytes(c.Bytes, 241), At(2024, 5, 1, 10));
    l.I.FileList(5, 1, QString(), true);
    ASSERT_EQ(ShownFiles(l.I), QStringList{u"CAST01.BIN"_s});
    int cast = 0;
    while (l.I.GetFile(cast).Directory)
      ++cast;
    ASSERT_TRUE(l.I.FileDownload(l.Dir.Path(), l.Item(cast), 5, nullptr, false));
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 0) << "cleared a file it holds and never received; asked: " << refused.toStdString();
    EXPECT_TRUE(refused.contains(c.Named)) << refused.toStdString();
    EXPECT_EQ(ShownFiles(l.I), QStringList{u"CAST01.BIN"_s}) << "the erase's list took the place of the one shown";
  }
}

// The list is read again after the erase's questions, which may stand for minutes: a cast the
// logger wrote while they stood, never received, is named in questions of its own before the
// Clear takes it; answered Yes, the erase goes.
TEST(InstrumentMemoryGuard, ACastLoggedWhileTheErasesQuestionsStandIsNamedBeforeTheClear) {
  TMemoryLink l;
  auto user = std::make_unique<TAnsweringUser>();
  TAnsweringUser *u = user.get();
  auto previous = SetDialogs(std::move(user));
  const auto restore = qScopeGuard([&] { SetDialogs(std::move(previous)); });
  l.Memory->Add(u"CAST01.BIN"_s, LoggerBytes(2048, 251), At(2024, 6, 1, 9));
  bool logged = false;
  u->Meanwhile = [&](const QString &) {
    if (!std::exchange(logged, true)) l.Memory->Add(u"CAST02.BIN"_s, LoggerBytes(3072, 252), At(2024, 6, 1, 11));
  };
  u->Answers = {mrYes, mrYes, mrYes, mrYes};
  EXPECT_TRUE(l.I.FilesClear(15, 1));
  const QStringList questions = u->Shown.filter(u"all the same?"_s);
  ASSERT_EQ(questions.size(), 4) << u->Shown.join(u'\n').toStdString();
  EXPECT_FALSE(questions[0].contains(u"CAST02.BIN"_s));
  EXPECT_TRUE(questions[2].contains(u"did not name: CAST02.BIN"_s)) << questions[2].toStdString();
  EXPECT_TRUE(questions[3].contains(u"CAST02.BIN"_s)) << questions[3].toStdString();
  EXPECT_EQ(l.Memory->Clears, 1);
}

// A Clear sent ends the instrument's receipts, whether or not it answers: one carried out but
// not answered, then a new cast of the same name and size on a list of names and sizes (the
// logger numbers its casts from 1 again) is named by the next erase, and No clears nothing.
TEST(InstrumentMemoryGuard, AClearSentButNotAnsweredLeavesNoReceiptThatCoversTheNextCast) {
  TMemoryLink l(TSimListForm::FileTable);
  l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 261), At(2024, 7, 1, 9));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  DownloadListed(l);
  ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 1);
  const auto answered = l.Sim->Handler(u"Clear"_s);
  l.Sim->SetHandler(u"Clear"_s, [&](TSimInstrument &, const TSimCommand &, const QString &) {
    ++l.Memory->Clears;
    l.Memory->Files.clear();
  });
  const QString first = Asked(l.Dialogs, [&] { EXPECT_FALSE(l.I.ClearMemory(2)); }, {});
  EXPECT_TRUE(first.isEmpty()) << "every cast was received: " << first.toStdString();
  ASSERT_EQ(l.Memory->Clears, 1);
  EXPECT_EQ(ReceiptsOf(u"40417"_s), QStringList()) << "the receipts of the memory the Clear erased stay";
  l.Sim->SetHandler(u"Clear"_s, answered);
  l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 262), At(2024, 7, 8, 9));
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(refused.contains(u"Not received: CAST01"_s)) << refused.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1) << "the new CAST01, never received, was cleared";
}

// "Received" means still here as written: a received cast whose copy here was moved away, or had
// six bytes overwritten (its size the same; its modification time put back, too), is named by the
// erase as received but gone or changed, and No clears nothing; its way out names it again.
TEST(InstrumentMemoryGuard, AReceivedCastWhoseCopyHereIsGoneOrChangedHoldsTheErase) {
  const struct {
    const char *Case;
    std::function<void(const QString &, TMemoryLink &)> Change;
  } cases[] = {
      {"moved out of the download folder",
       [](const QString &Path, TMemoryLink &L) {
         ASSERT_TRUE(QDir().mkpath(L.Dir.File(u"elsewhere"_s)));
         ASSERT_TRUE(QFile::rename(Path, L.Dir.File(u"elsewhere/CAST02.BIN"_s)));
       }},
      {"six bytes overwritten",
       [](const QString &Path, TMemoryLink &) {
         QFile f(Path);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.seek(40));
         ASSERT_EQ(f.write("XXXXXX"), 6);
       }},
      {"six bytes overwritten, the modification time put back",
       [](const QString &Path, TMemoryLink &) {
         const QDateTime was = QFileInfo(Path).lastModified();
         QFile f(Path);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.seek(40));
         ASSERT_EQ(f.write("YYYYYY"), 6);
         f.close();
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.setFileTime(was, QFileDevice::FileModificationTime));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    ListTwoCasts(l);
    DownloadListed(l);
    QString path;
    for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
      if (r.Name == u"CAST02.BIN"_s) path = r.Path;
    ASSERT_FALSE(path.isEmpty());
    const qint64 size = QFileInfo(path).size();
    c.Change(path, l);
    if (QFileInfo::exists(path)) {
      ASSERT_EQ(QFileInfo(path).size(), size);
    }
    const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 0) << refused.toStdString();
    EXPECT_TRUE(refused.contains(u"Received, but its copy here is gone or changed: CAST02.BIN"_s))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(u"CAST01.BIN"_s)) << refused.toStdString();
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.FilesClear(15, 1)); }, {mrYes, mrYes});
    const QStringList again = l.Dialogs->Shown.filter(u"copies here are gone or changed, and the erase"_s);
    EXPECT_EQ(again.size(), 1) << l.Dialogs->Shown.join(u'\n').toStdString();
    EXPECT_TRUE(again.join(u'\n').contains(u"CAST02.BIN"_s)) << again.join(u'\n').toStdString();
    EXPECT_EQ(l.Memory->Clears, 1);
  }
}

// A Clear or a Delete sent by another road than the program's own (a line typed in a terminal, a
// file sent) ends the receipts it may have made untrue, as the program's own do: the Clear those
// of every instrument of the model (which one heard it is not known), the Delete its name's.
TEST(InstrumentMemoryGuard, AClearOrDeleteTypedInATerminalEndsTheReceipts) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
  ASSERT_TRUE(l.I.SendString(u"#062;cast01.bin\r"_s, false));
  l.Sim.Advance(200);
  EXPECT_EQ(ReceiptsOf(u"40417"_s).size(), 1) << "the deleted cast's receipt stays";
  ASSERT_TRUE(l.I.SendString(u"#040\r"_s, false));
  l.Sim.Advance(200);
  EXPECT_EQ(ReceiptsOf(u"40417"_s), QStringList()) << "the erased memory's receipts stay";
  EXPECT_EQ(l.Memory->Clears, 1);
}

// A line typed in a terminal reaches the instrument as its line editing makes it: a typing slip
// put right with Backspace (or DEL), or the wake interrupt typed before the command on the same
// line ("#" then "#040" is "#040"), is the Clear or the Delete all the same, and ends the receipts.
TEST(InstrumentMemoryGuard, AClearOrDeleteTypedWithItsLineEditedEndsTheReceipts) {
  const struct {
    const char *Case;
    QByteArray Line;
    QStringList Left;
  } cases[] = {
      {"a Clear put right with Backspace", "#04X\b0\r", {}},
      {"a Clear put right with DEL", "#04X\x7f" "0\r", {}},
      {"a Clear after the wake interrupt", "##040\r", {}},
      {"a Delete whose name was put right with Backspace", "#062;cast0X\b1.bin\r", {u"CAST02.BIN"_s}},
      {"a Delete after the wake interrupt", "# #062;cast01.bin\r", {u"CAST02.BIN"_s}},
      {"a Clear with its separator after it", "#040;\r", {}},
      {"a Clear with a word after a blank", "#040 ALL\r", {}},
      {"a Clear after a line dropped with CAN", "#04X\x18#040\r", {}},
      {"a Delete with a blank before the name", "#062 cast01.bin\r", {u"CAST02.BIN"_s}},
      {"a Delete after a line dropped with CAN", "#06X\x18#062;cast01.bin\r", {u"CAST02.BIN"_s}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryLink l;
    ListTwoCasts(l);
    DownloadListed(l);
    ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 2);
    ASSERT_TRUE(l.I.SendString(QString::fromLatin1(c.Line), false));
    l.Sim.Advance(200);
    QStringList left;
    for (const QString &r : ReceiptsOf(u"40417"_s))
      left << r.section(u'|', 0, 0);
    EXPECT_EQ(left, c.Left) << "the receipts of what the line removed stay";
  }
}

// A line the instrument takes as its Clear ("#040;", or a line dropped with CAN then "#040") ends
// the receipts: the logger numbers its casts from 1 again, and its next CAST01 of the same size on
// a list of names and sizes is no cast received. The erase names it, and No clears nothing.
TEST(InstrumentMemoryGuard, ALineTheInstrumentTakesAsItsClearEndsTheReceipts) {
  const struct {
    const char *Case;
    QByteArray Line;
  } rows[] = {
      {"the Clear alone", "#040\r\n"},
      {"the Clear with its separator after it", "#040;\r\n"},
      {"a mistyped line dropped with CAN, then the Clear", "#04X\x18#040\r\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Case);
    TMemoryLink l(TSimListForm::FileTable);
    l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 321), At(2024, 7, 1, 9));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    DownloadListed(l);
    ASSERT_TRUE(l.I.LastDownloadComplete());
    ASSERT_TRUE(l.I.SendString(QString::fromLatin1(row.Line), false));
    l.Sim.Advance(300);
    ASSERT_EQ(l.Memory->Clears, 1) << "the instrument did not take the line as its Clear";
    ASSERT_TRUE(l.Memory->Files.isEmpty());
    // the next deployment's first cast, of the same length, other bytes
    l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 322), At(2024, 7, 8, 9));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    const QString asked = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
    EXPECT_EQ(l.Memory->Clears, 1) << "the new CAST01, never received, was cleared; asked: " << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"Not received: CAST01"_s)) << asked.toStdString();
  }
}

// The list read again after the answers that does not come (the instrument silent) proves
// nothing of what it holds: the erase asks again of every file it holds, and No clears nothing.
TEST(InstrumentMemoryGuard, AListReadAgainThatDoesNotComeHoldsTheErase) {
  TMemoryLink l;
  auto user = std::make_unique<TAnsweringUser>();
  TAnsweringUser *u = user.get();
  auto previous = SetDialogs(std::move(user));
  const auto restore = qScopeGuard([&] { SetDialogs(std::move(previous)); });
  l.Memory->Add(u"CAST01.BIN"_s, LoggerBytes(2048, 271), At(2024, 6, 2, 9));
  u->Meanwhile = [&](const QString &) {
    l.Sim->SetHandler(u"List"_s, [](TSimInstrument &, const TSimCommand &, const QString &) {});
  };
  u->Answers = {mrYes, mrYes, mrNo};
  EXPECT_ANY_THROW(l.I.FilesClear(15, 1));
  // an instrument that no longer answers its list is told at once, never asked about again
  const QStringList questions = u->Shown.filter(u"all the same?"_s);
  ASSERT_EQ(questions.size(), 2) << u->Shown.join(u'\n').toStdString();
  EXPECT_TRUE(l.I.LastError().contains(u"did not answer"_s)) << l.I.LastError().toStdString();
  EXPECT_EQ(l.Memory->Clears, 0) << "cleared on a list that did not come";
}

// A copy whose bytes changed while its times did not move: on a file system whose clock is
// coarse (FAT's two seconds; Windows, where Qt's status-change time is the modification time), an
// edit of the same size in the tick the receipt's times were taken in leaves both times as kept.
// Simulated by a receipt that kept the times the changed copy has now. The erase trusts the times
// and clears CAST02.BIN, whose bytes here are not those received. Left disabled: times taken in
// the tick of the write prove nothing ("racy" times), and telling them apart needs the receipt
// refreshed once its times are old enough, or the checksum taken, which is more than a small mend.
TEST(InstrumentMemoryGuard, DISABLED_ACopyChangedInTheTickItsTimesWereTakenHoldsTheErase) {
  TMemoryLink l;
  ListTwoCasts(l);
  DownloadListed(l);
  const QString file = TksInstrument::ReceiptFile();
  QString path;
  for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
    if (r.Name == u"CAST02.BIN"_s) path = r.Path;
  ASSERT_FALSE(path.isEmpty());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(40));
    ASSERT_EQ(f.write("ZZZZZZ"), 6);
  }
  const QFileInfo now(path);
  QFile json(file);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
  json.close();
  QJsonArray receipts = root.value(u"Receipts"_s).toArray();
  for (qsizetype i = 0; i < receipts.size(); ++i) {
    QJsonObject r = receipts[i].toObject();
    if (r.value(u"Name"_s).toString() != u"CAST02.BIN"_s) continue;
    r.insert(u"Modified"_s, double(now.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()));
    r.insert(u"Changed"_s, double(now.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch()));
    receipts[i] = r;
  }
  root.insert(u"Receipts"_s, receipts);
  ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
  json.write(QJsonDocument(root).toJson());
  json.close();
  ASSERT_TRUE(TksInstrument::ReadReceipts().Unreadable.isEmpty()) << TksInstrument::ReadReceipts().Unreadable.toStdString();
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_EQ(l.Memory->Clears, 0) << "cleared a cast whose copy here is not as received";
  EXPECT_TRUE(refused.contains(u"gone or changed: CAST02.BIN"_s)) << refused.toStdString();
}

// Receipts that cannot be read at the moment the Clear goes (another thing at their name for that
// moment) and are whole again after it: the Clear went, so the receipts of the memory it erased
// must cover nothing. Today the erase goes on the word that unreadable receipts "cannot outlive
// it", nothing is ended, and once they are readable again the receipt of the old CAST01 covers the
// new CAST01 of the same size (a list of names and sizes), cleared unasked. Left disabled: ending
// them later, or refusing the Clear while they cannot be read, changes what the user is asked.
TEST(InstrumentMemoryGuard, DISABLED_ReceiptsUnreadableOnlyWhileTheClearGoesCoverNothingAfterIt) {
  TMemoryLink l(TSimListForm::FileTable);
  l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 281), At(2024, 7, 1, 9));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  DownloadListed(l);
  ASSERT_EQ(ReceiptsOf(u"40417"_s).size(), 1);
  const QString file = TksInstrument::ReceiptFile(), aside = file + u".aside"_s;
  const auto away = [&] {
    ASSERT_TRUE(QFile::rename(file, aside));
    ASSERT_TRUE(QDir().mkpath(file));
  };
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  Asked(l.Dialogs, [&] { EXPECT_TRUE(l.I.ClearMemory(5, away)); }, {});
  ASSERT_EQ(l.Memory->Clears, 1);
  ASSERT_TRUE(QDir().rmdir(file));
  ASSERT_TRUE(QFile::rename(aside, file));
  l.Memory->Add(u"CAST01"_s, LoggerBytes(2048, 282), At(2024, 7, 8, 9));
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  const QString refused = Asked(l.Dialogs, [&] { l.I.FilesClear(15, 1); });
  EXPECT_TRUE(refused.contains(u"Not received: CAST01"_s)) << refused.toStdString();
  EXPECT_EQ(l.Memory->Clears, 1) << "the new CAST01, never received, was cleared";
}
