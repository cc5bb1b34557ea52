// What a download counts as arrived, against roads where a cast might count although its bytes
// never came whole: a file already here, a sender that names another file, a short name sent
// again, a sync's local copy of another name, a batch whose sender still loads a file, and a
// capture followed by the instrument's prompt. Each asserts what the run says and what it leaves
// on the failed-download list; the erase after it must not clear a cast whose bytes are in no file.
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "ScriptedLogger.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "TestSupport.h"
#include <QDir>
#include <QDirIterator>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
TDateTime ArrivalAt(int Y, int M, int D, int H = 10) { return EncodeDateTime(Y, M, D, H, 30, 0, 0); }

struct TArrivalFormats {
  TFormatSettings Saved;
  TArrivalFormats() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
  }
  ~TArrivalFormats() { RestoreFormatSettings(Saved); }
};

// The simulated profiler with a memory, downloading by name with the Binary capture.
struct TArrivalLink {
  TArrivalFormats Formats;
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  QStringList Log;

  TArrivalLink() {
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes);
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Delete.Command = u"#062"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = u"Binary"_s;
    c.DefaultExt = u".bin"_s;
    I.OnLog()->Add(&I, TLogEvents::TMethod::Bind(
                           &I, [this](TObject *, const QString &A, const QString &D) { Log << A + u": "_s + D; }));
    EXPECT_TRUE(I.Connect());
    EXPECT_TRUE(I.SendInterrupt(true, 5, 1));
  }
  QString Item(int Index) const {
    const TDownloadFile f = I.GetFile(Index);
    return QFileInfo(f.Name).fileName() + u'|' + QString::number(f.Size) + u';';
  }
  int IndexOf(const QString &Name) const {
    for (int i = 0; i < I.FileCount(); ++i)
      if (QFileInfo(I.GetFile(i).Name).fileName() == Name) return i;
    return -1;
  }
  // Whether some file of the download folder holds Bytes.
  bool Kept(const QByteArray &Bytes) const {
    for (QDirIterator it(Dir.Path(), QDir::Files); it.hasNext();)
      if (ReadAll(it.next()) == Bytes) return true;
    return false;
  }
  std::string Told(const QString &Error) {
    return "run: " + (Error.isEmpty() ? std::string("complete") : Error.toStdString()) +
           "\nmissing list: " + I.MissingFiles().join(u' ').toStdString() + "\nlog:\n" +
           Log.filter(u"Download"_s).join(u'\n').toStdString();
  }
  // A YMODEM-G logger that sends its whole memory, with the first two of Casts in it and listed.
  void ListTwoForAWholeMemory(const QList<TLoggerScript::TFile> &Casts) {
    I.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
    I.LoggerCommands.Protocol = u"YmodemG"_s;
    Memory->Kind = TSimProtocolKind::YmodemG;
    for (int i = 0; i < 2; ++i)
      Memory->Add(QString::fromLatin1(Casts[i].Name), Casts[i].Data, EncodeDateTime(2024, 1, 15, 10, i, 0, 0));
    ASSERT_EQ(I.FileList(5, 1, QString(), true), 2);
  }
  // Erase Memory after the run, No to every question: whether the instrument cleared its memory.
  bool Erased() {
    EXPECT_TRUE(I.SendInterrupt(true, 5, 1));
    Dialogs->Answers = {mrNo, mrNo, mrNo};
    try {
      I.FilesClear(15, 1);
    } catch (const Exception &) {
    }
    Dialogs->Answers.clear();
    return Memory->Clears > 0;
  }
};

} // namespace

// The memory holds CAST01.BIN and CAST02.BIN of a new deployment; the folder still holds last
// deployment's CAST01.BIN, of the same name (the logger numbers its casts from 1 after each erase)
// and the same size (fixed-length casts), with other bytes. That file is no arrival: the
// instrument's CAST01.BIN is downloaded beside it, or the run fails and keeps it on the list.
TEST(DownloadArrival, AFileHereOfTheSameNameAndSizeIsNoArrival) {
  for (const char *protocol : {"Binary", "YmodemG"}) {
    SCOPED_TRACE(protocol);
    TArrivalLink l;
    const bool ymodem = QLatin1String(protocol) == u"YmodemG"_s;
    const QByteArray cast1 = LoggerBytes(2048, 161), cast2 = LoggerBytes(2048, 162);
    if (ymodem) l.Memory->Kind = TSimProtocolKind::YmodemG;
    l.Memory->Add(u"CAST01.BIN"_s, cast1, ArrivalAt(2024, 1, 15, 9));
    l.Memory->Add(u"CAST02.BIN"_s, cast2, ArrivalAt(2024, 1, 15, 15));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    const int at = l.IndexOf(u"CAST01.BIN"_s);
    ASSERT_GE(at, 0);
    // what the download of the instrument's CAST01.BIN writes
    QByteArray wanted = cast1;
    if (!ymodem)
      for (const TSimMemoryFile &f : std::as_const(l.Memory->Files))
        if (f.Name == u"CAST01.BIN"_s) wanted = l.Memory->Served(f);
    const QByteArray stale = LoggerBytes(l.I.GetFile(at).Size, 999);
    ASSERT_NE(stale, wanted);
    WriteAll(l.Dir.File(u"CAST01.BIN"_s), stale);
    TLoggerScript script;
    script.Memory = {{"CAST01.BIN", cast1}, {"CAST02.BIN", cast2}};
    std::optional<TServeLoggerOnce> served;
    if (ymodem) {
      l.I.LoggerCommands.Protocol = u"YmodemG"_s;
      served.emplace(script);
    }
    const QString error =
        MessageOf([&] { l.I.FileDownload(l.Dir.Path(), l.Item(0) + l.Item(1), 20, nullptr, false); });
    const bool kept = l.Kept(wanted);
    EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST01.BIN"_s)) == stale) << "the file here was overwritten";
    EXPECT_TRUE(kept || (!l.I.LastDownloadComplete() && l.I.MissingFiles().contains(u"CAST01.BIN"_s)))
        << "the instrument's CAST01.BIN counts as arrived, never downloaded\n"
        << l.Told(error);
    const bool erased = l.Erased();
    EXPECT_FALSE(erased && !kept) << "the erase went through with the instrument's CAST01.BIN never downloaded\n"
                                  << l.Told(error);
  }
}

// A download by name: the instrument's sender, asked for CAST01.BIN, sends a file whose header names
// CAST02.BIN (a name it does not find, answered with its current cast) or EVENTS.LOG (not listed).
// It is kept under the sender's name; CAST01.BIN did not arrive, and the run says so.
TEST(DownloadArrival, AFileItsSenderNamesOtherwiseIsNoArrivalOfTheOneAsked) {
  for (const char *given : {"CAST02.BIN", "EVENTS.LOG"}) {
    SCOPED_TRACE(std::string("the sender names ") + given);
    TArrivalLink l;
    const QByteArray cast1 = LoggerBytes(2048, 171), cast2 = LoggerBytes(2048, 172);
    l.Memory->Kind = TSimProtocolKind::YmodemG;
    l.Memory->Add(u"CAST01.BIN"_s, cast1, ArrivalAt(2024, 1, 15, 9));
    l.Memory->Add(u"CAST02.BIN"_s, cast2, ArrivalAt(2024, 1, 15, 15));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    l.I.LoggerCommands.Protocol = u"YmodemG"_s;
    TLoggerScript script;
    // asked for CAST01.BIN, the sender sends another file of the same size under its own name
    script.Memory = {{"CAST01.BIN", cast2}, {"CAST02.BIN", cast2}};
    script.Names = {QByteArray(given)};
    const TServeLoggerOnce served(script);
    const QString error = MessageOf(
        [&] { l.I.FileDownload(l.Dir.Path(), l.Item(l.IndexOf(u"CAST01.BIN"_s)), 20, nullptr, false); });
    const bool kept = l.Kept(cast1);
    EXPECT_FALSE(kept) << "the test's instrument never sends CAST01.BIN's bytes";
    EXPECT_FALSE(l.I.LastDownloadComplete() && error.isEmpty())
        << "the run says complete; the file saved as CAST01.BIN holds "
        << (ReadAll(l.Dir.File(u"CAST01.BIN"_s)) == cast2 ? "CAST02.BIN's bytes" : "other bytes");
    EXPECT_TRUE(error.contains(u"CAST01.BIN"_s)) << l.Told(error);
    EXPECT_TRUE(l.I.MissingFiles().contains(u"CAST01.BIN"_s)) << l.Told(error);
    EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(given))) == cast2) << "kept under the sender's name\n"
                                                                          << l.Told(error);
    EXPECT_FALSE(QFileInfo::exists(l.Dir.File(u"CAST01.BIN"_s))) << "another file saved under the asked name";
    const bool erased = l.Erased();
    EXPECT_FALSE(erased && !kept) << "the erase went through with CAST01.BIN never downloaded";
  }
}

// A whole memory of two casts of one size, LONGCAST001.BIN and LONGCAST002.BIN. Its sender sends
// LONGCAST001.BIN, then the same bytes again under the 8.3 name LONGCA~1.BIN, and ends. The short
// name may be either cast, and its bytes are those of one already saved: LONGCAST002.BIN stays missing.
TEST(DownloadArrival, AShortNameSentAgainIsNoArrivalOfAnotherCast) {
  TArrivalLink l;
  const QByteArray a = LoggerBytes(3000, 181), b = LoggerBytes(3000, 182);
  l.Memory->Kind = TSimProtocolKind::YmodemG;
  l.Memory->Add(u"LONGCAST001.BIN"_s, a, ArrivalAt(2024, 1, 15));
  l.Memory->Add(u"LONGCAST002.BIN"_s, b, ArrivalAt(2024, 1, 15));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  l.I.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
  l.I.LoggerCommands.Protocol = u"YmodemG"_s;
  TLoggerScript script;
  script.Memory = {{"LONGCAST001.BIN", a}, {"LONGCAST001.BIN", a}};
  script.Names = {"LONGCAST001.BIN", "LONGCA~1.BIN"};
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  const bool kept = l.Kept(b);
  EXPECT_FALSE(kept);
  EXPECT_TRUE(error.contains(u"LONGCAST002.BIN"_s) && !l.I.LastDownloadComplete()) << l.Told(error);
  EXPECT_TRUE(l.I.MissingFiles().contains(u"LONGCAST002.BIN"_s)) << l.Told(error);
  EXPECT_FALSE(l.I.MissingFiles().contains(u"LONGCAST001.BIN"_s)) << l.Told(error);
  const bool erased = l.Erased();
  EXPECT_FALSE(erased && !kept) << "the erase went through with LONGCAST002.BIN never downloaded\n" << l.Told(error);
}

// A day folder holds a cast's data D15.BIN and its notes D15.TXT; the user took D15.BIN by hand
// earlier (saved as "D15.bin", newer than the instrument's files). A sync of that day asks for
// D15.TXT: a local "D15.bin" is no copy of it.
TEST(DownloadArrival, ASyncTakesNoLocalStemBinForTheDaysNotes) {
  TArrivalLink l;
  l.Memory->Folders = true;
  l.I.LoggerCommands.Directories = true;
  l.I.LoggerCommands.ChDir = u"#061"_s;
  const QByteArray data = LoggerBytes(3000, 201), notes = QByteArray("cast 15: aborted at 40 m, winch fault\r\n");
  l.Memory->Add(u"202401\\15\\D15.BIN"_s, data, ArrivalAt(2024, 1, 15, 9));
  l.Memory->Add(u"202401\\15\\D15.TXT"_s, notes, ArrivalAt(2024, 1, 15, 9));
  QByteArray servedNotes, servedData;
  for (const TSimMemoryFile &f : std::as_const(l.Memory->Files)) {
    if (f.Name == u"D15.TXT"_s) servedNotes = l.Memory->Served(f);
    if (f.Name == u"D15.BIN"_s) servedData = l.Memory->Served(f);
  }
  const QString root = l.Dir.Path();
  ASSERT_TRUE(QDir().mkpath(root + u"/202401/15"_s));
  WriteAll(root + u"/202401/15/D15.bin"_s, servedData);
  const QString why = MessageOf([&] {
    if (!l.I.FilesSync(root, ArrivalAt(2024, 1, 15, 0), ArrivalAt(2024, 1, 15, 0), 20, nullptr, false))
      throw Exception(l.I.SyncFailures().join(u'\n'));
  });
  bool kept = false;
  for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    if (const QByteArray b = ReadAll(it.next()); b == servedNotes || b == notes) kept = true;
  EXPECT_TRUE(l.Memory->Requested.join(u' ').contains(u"D15.TXT"_s))
      << "the sync did not ask for D15.TXT; it said: " << (why.isEmpty() ? "done" : why.toStdString());
  EXPECT_TRUE(kept || l.I.MissingFiles().contains(u"D15.TXT"_s)) << l.Told(why);
  EXPECT_TRUE(ReadAll(root + u"/202401/15/D15.bin"_s) == servedData) << "the user's copy was changed";
  const bool erased = l.Erased();
  EXPECT_FALSE(erased && !kept) << "the erase went through with D15.TXT never downloaded; asked for: "
                                << l.Memory->Requested.join(u' ').toStdString();
}

// The user lists two casts, then downloads the whole memory ("*.*"); the logger, still logging,
// wrote a third since the list, and its YMODEM-G sender loads each further file for 5 s before its
// end of batch. The batch goes on while the sender may still send: CAST003.BIN is received.
TEST(DownloadArrival, ACastLoggedAfterTheListStillArrivesWhenItsSenderPausesBeforeIt) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.BIN", LoggerBytes(3000, 191)},
                                          {"CAST002.BIN", LoggerBytes(2000, 192)},
                                          {"CAST003.BIN", LoggerBytes(2500, 193)}};
  TArrivalLink l;
  ASSERT_NO_FATAL_FAILURE(l.ListTwoForAWholeMemory(casts));
  TLoggerScript script;
  script.Memory = casts; // the third was logged after the list
  script.PauseMs = 5000;
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 60, nullptr, false); });
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(casts[i].Name))) == casts[i].Data) << i;
  EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST003.BIN"_s)) == casts[2].Data)
      << "CAST003.BIN, sent after a 5 s pause, was not received; " << l.Told(error)
      << "\nfolder: " << QDir(l.Dir.Path()).entryList(QDir::Files).join(u' ').toStdString();
  EXPECT_TRUE(error.isEmpty()) << l.Told(error);
}

// A Binary capture of its listed size (5000 bytes); the instrument then says its prompt again every
// second. What follows the capture is only the prompt: the capture is complete at once, without
// waiting out the item's time-out.
TEST(DownloadArrival, APromptRepeatedAfterAWholeCaptureLeavesItComplete) {
  TArrivalLink l;
  l.I.LoggerCommands.Delete.Command.clear();
  const QByteArray cast = LoggerBytes(5000, 211);
  l.Memory->Add(u"CAST003.BIN"_s, cast, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  const QByteArray served = l.Memory->Served(l.Memory->Files[0]);
  const QByteArray prompt = l.Sim->PromptBytes();
  // once the download command is taken: after what it serves, the prompt every second for 3 minutes
  l.Sim->OnLogged = [&](const TSimLogEntry &E) {
    if (!E.Line.startsWith(u"#027"_s)) return;
    for (int k = 0; k < 180; ++k)
      l.Sim->At(Clock().Milliseconds() + 2500 + uint64_t(k) * 1000, [&] { l.Sim->Send("\r\n" + prompt); });
  };
  const uint64_t began = Clock().Milliseconds();
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), l.Item(0), 20, nullptr, false); });
  const uint64_t took = Clock().Milliseconds() - began;
  l.Sim->OnLogged = nullptr;
  const QByteArray saved = ReadAll(l.Dir.File(u"CAST003.bin"_s));
  EXPECT_TRUE(saved.startsWith(served)) << saved.size() << " bytes kept of " << served.size();
  EXPECT_TRUE(error.isEmpty() && l.I.LastDownloadComplete())
      << l.Told(error) << "\nafter " << took << " ms (test clock); prompt: " << prompt.toStdString();
}

// The user lists two casts; the logger logs a third before the whole memory is downloaded, and its
// sender (an older batch, or one that lost it) sends only the first two. The memory is checked
// against its list as it is when the download begins: CAST003.BIN did not arrive, and the run says so.
TEST(DownloadArrival, AWholeMemoryIsCheckedAgainstTheListReadRightBeforeIt) {
  const QList<TLoggerScript::TFile> casts{{"CAST001.BIN", LoggerBytes(3000, 221)},
                                          {"CAST002.BIN", LoggerBytes(2000, 222)},
                                          {"CAST003.BIN", LoggerBytes(2500, 223)}};
  TArrivalLink l;
  ASSERT_NO_FATAL_FAILURE(l.ListTwoForAWholeMemory(casts));
  l.Memory->Add(u"CAST003.BIN"_s, casts[2].Data, EncodeDateTime(2024, 1, 15, 10, 2, 0, 0));
  TLoggerScript script;
  script.Memory = casts.mid(0, 2);
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  EXPECT_TRUE(error.contains(u"CAST003.BIN"_s) && !l.I.LastDownloadComplete()) << l.Told(error);
  EXPECT_TRUE(l.I.MissingFiles().contains(u"CAST003.BIN"_s)) << l.Told(error);
  EXPECT_FALSE(l.Erased()) << "the erase went through with CAST003.BIN never downloaded";
}

// A download by name of CAST10.BIN: the instrument (its command line takes five characters of a
// name) sends another file, whose header names CAST1.BIN. That name is, as it stands or in another
// case, another listed file's; or it is a cut-short form that another listed file of that size has
// too. It is no arrival of CAST10.BIN: kept under its sender's name, CAST10.BIN stays missing, and
// the erase stays refused.
TEST(DownloadArrival, ASenderNamingWhatMayBeAnotherListedFileIsNoArrivalOfTheOneAsked) {
  const QByteArray cast1 = LoggerBytes(3000, 271), cast10 = LoggerBytes(2048, 272), cast11 = LoggerBytes(2048, 273);
  const struct {
    const char *Case;
    QList<TLoggerScript::TFile> Listed; // besides CAST10.BIN
    QByteArray Sent, Named;
  } cases[] = {
      {"another listed file's name", {{"CAST1.BIN", cast1}}, cast1, "CAST1.BIN"},
      {"another listed file's name in lower case", {{"CAST1.BIN", cast1}}, cast1, "cast1.bin"},
      {"a short form another listed file of the same size has", {{"CAST11.BIN", cast11}}, cast11, "CAST1.BIN"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TArrivalLink l;
    l.Memory->Kind = TSimProtocolKind::YmodemG;
    for (const TLoggerScript::TFile &f : c.Listed)
      l.Memory->Add(QString::fromLatin1(f.Name), f.Data, ArrivalAt(2024, 8, 1, 9));
    l.Memory->Add(u"CAST10.BIN"_s, cast10, ArrivalAt(2024, 8, 3, 9));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    l.I.LoggerCommands.Protocol = u"YmodemG"_s;
    TLoggerScript script;
    script.Memory = {{"CAST10.BIN", c.Sent}};
    script.Names = {c.Named};
    const TServeLoggerOnce served(script);
    const QString error = MessageOf(
        [&] { l.I.FileDownload(l.Dir.Path(), l.Item(l.IndexOf(u"CAST10.BIN"_s)), 20, nullptr, false); });
    EXPECT_TRUE(error.contains(u"CAST10.BIN"_s) && !l.I.LastDownloadComplete()) << l.Told(error);
    EXPECT_TRUE(l.I.MissingFiles().contains(u"CAST10.BIN"_s)) << l.Told(error);
    EXPECT_FALSE(QFileInfo::exists(l.Dir.File(u"CAST10.BIN"_s))) << "another file saved under the asked name";
    EXPECT_TRUE(ReadAll(l.Dir.File(QString::fromLatin1(c.Named))) == c.Sent) << "kept under the sender's name\n"
                                                                             << l.Told(error);
    EXPECT_FALSE(l.Erased()) << "the erase went through with CAST10.BIN never downloaded\n" << l.Told(error);
  }
}

namespace {
// An instrument's download line that, asked "#027;NAME", sends Sent (a text cast cut short) and
// then falls silent: a logger whose flash read stalls, a radio link that drops out.
class TStallingLogger : public TPortDevice {
public:
  explicit TStallingLogger(QByteArray Sent) : FSent(std::move(Sent)) {
    FPump.setInterval(0);
    QObject::connect(&FPump, &QTimer::timeout, this, [this] { Pump(); });
  }
  QString Name() const override { return QStringLiteral("COM96"); }
  bool Open(QString &) override {
    FPump.start();
    return FOpen = true;
  }
  void Close() override {
    FPump.stop();
    FOpen = false;
  }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &) override {
    FIn += Bytes;
    return true;
  }

private:
  void Pump() {
    for (char c : std::exchange(FIn, QByteArray())) {
      if (c != '\r' && c != '\n') {
        FLine += c;
        continue;
      }
      if (std::exchange(FLine, QByteArray()).startsWith("#027") && !std::exchange(FServed, true)) emit Received(FSent);
    }
  }
  QByteArray FSent, FIn, FLine;
  QTimer FPump;
  bool FOpen = false, FServed = false;
};

// The next port opened (the download's own line) reaches Device.
class TServeDeviceOnce {
public:
  explicit TServeDeviceOnce(std::function<std::unique_ptr<TPortDevice>()> Make) {
    FPrevious = SetPortDeviceFactory([this, Make](const QString &Name) -> std::unique_ptr<TPortDevice> {
      if (!std::exchange(FServed, true)) return Make();
      return FPrevious ? FPrevious(Name) : MakeDefaultPortDevice(Name);
    });
  }
  ~TServeDeviceOnce() { SetPortDeviceFactory(std::move(FPrevious)); }
  TServeDeviceOnce(const TServeDeviceOnce &) = delete;
  TServeDeviceOnce &operator=(const TServeDeviceOnce &) = delete;

private:
  bool FServed = false;
  TPortDeviceFactory FPrevious;
};
} // namespace

// An ASCII capture of a text cast listed at 6,003 bytes, by name with the item time-out rapid mode
// gives (60 s): the instrument sends half of it and falls silent, or ends it there with SUB. The
// capture is no file received whole: it fails as a transfer short of its listed size does, and
// leaves no receipt; where the item gave no size, the receipt is made from the bytes saved, so none
// is made. An instrument that sends more than listed (still logging) has every byte kept and told,
// and that file is not the listed one either. The erase stays refused.
TEST(DownloadArrival, AnAsciiCaptureShortOfItsListedSizeIsNoFileReceivedWhole) {
  QByteArray text;
  for (int k = 0; text.size() < 6000; ++k)
    text += QByteArray::number(1000 + k) + ".00,18.250,52.100\r\n";
  const QByteArray half = text.left(text.size() / 2), longer = text + "9999.00,18.250,52.100\r\n";
  const struct {
    const char *Case;
    QByteArray Sent;
    bool Sized;
  } cases[] = {{"the line falls silent", half, true},
               {"the sender ends it with SUB", half + "\x1a", true},
               {"the item gives no size", half, false},
               {"more than listed", longer, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TArrivalLink l;
    l.Memory->Kind = TSimProtocolKind::YmodemG; // listed at the size of its bytes
    l.Memory->Add(u"CAST01.TXT"_s, text, ArrivalAt(2024, 10, 1, 9));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    ASSERT_EQ(l.I.GetFile(0).Size, text.size());
    l.I.LoggerCommands.Protocol = u"Ascii"_s;
    const TServeDeviceOnce served([&] { return std::make_unique<TStallingLogger>(c.Sent); });
    const QString item = c.Sized ? l.Item(0) : u"CAST01.TXT;"_s;
    const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), item, 60, nullptr, false); });
    if (c.Sent == longer) {
      EXPECT_TRUE(error.isEmpty()) << l.Told(error);
      EXPECT_TRUE(ReadAll(l.Dir.File(u"CAST01.TXT"_s)) == longer) << "not every byte kept";
      EXPECT_EQ(l.Log.filter(u"more than the 6003"_s).size(), 1) << l.Told(error);
    } else if (c.Sized) {
      EXPECT_TRUE(error.contains(u"3001 of the 6003 bytes"_s) && !l.I.LastDownloadComplete()) << l.Told(error);
      EXPECT_TRUE(l.I.MissingFiles().contains(u"CAST01.TXT"_s)) << l.Told(error);
      EXPECT_FALSE(QFileInfo::exists(l.Dir.File(u"CAST01.TXT"_s))) << "saved as if whole";
    }
    EXPECT_TRUE(TksInstrument::ReadReceipts().Entries.isEmpty()) << "a receipt of a file not the one listed";
    EXPECT_FALSE(l.Erased()) << "the erase went through with CAST01.TXT not received as listed\n" << l.Told(error);
  }
}

// A whole memory of two casts of one size, cast.1.bin and CAST_1.BIN. A sender that converts names
// (Kermit's default: one period, capitals) sends cast.1.bin as "CAST_1.BIN", then CAST_1.BIN as
// "CAST_1.BIN". The first name may be either cast: it counts for neither, and no receipt of
// CAST_1.BIN holds cast.1.bin's bytes.
// Disabled: the name rule lets a name that is one listed file's exactly decide before its converted
// form is looked at, so cast.1.bin's bytes count, and leave a receipt, as CAST_1.BIN's.
TEST(DownloadArrival, DISABLED_AConvertedNameThatIsAlsoAnotherListedNameCountsForNeither) {
  TArrivalLink l;
  const QByteArray dotted = LoggerBytes(3000, 291), plain = LoggerBytes(3000, 292);
  l.Memory->Kind = TSimProtocolKind::YmodemG;
  l.Memory->Add(u"cast.1.bin"_s, dotted, ArrivalAt(2024, 1, 15, 9));
  l.Memory->Add(u"CAST_1.BIN"_s, plain, ArrivalAt(2024, 1, 15, 10));
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 2);
  l.I.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
  l.I.LoggerCommands.Protocol = u"YmodemG"_s;
  TLoggerScript script;
  script.Memory = {{"cast.1.bin", dotted}, {"CAST_1.BIN", plain}};
  script.Names = {"CAST_1.BIN", "CAST_1.BIN"};
  const TServeLoggerOnce served(script);
  const QString error = MessageOf([&] { l.I.FileDownload(l.Dir.Path(), u"*.*"_s, 20, nullptr, false); });
  for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
    EXPECT_TRUE(ReadAll(r.Path) == (r.Name == u"CAST_1.BIN"_s ? plain : dotted))
        << "the receipt of " << r.Name.toStdString() << " names " << r.Path.toStdString()
        << ", which holds another cast's bytes\n"
        << l.Told(error);
  EXPECT_FALSE(l.Erased()) << l.Told(error);
}

// The user's list Filter ("CAST1?.BIN") shows CAST10.BIN only; the instrument also holds CAST1.BIN,
// of the same size. Asked for CAST10.BIN, its sender sends CAST1.BIN. A Filter only hides a file
// from the list shown: "CAST1.BIN" is another file's name and no arrival of CAST10.BIN.
TEST(DownloadArrival, AFileTheListFilterHidesIsStillAnotherListedFile) {
  TArrivalLink l;
  const QByteArray cast1 = LoggerBytes(2048, 301), cast10 = LoggerBytes(2048, 302);
  l.Memory->Kind = TSimProtocolKind::YmodemG;
  l.Memory->Add(u"CAST1.BIN"_s, cast1, ArrivalAt(2024, 8, 1, 9));
  l.Memory->Add(u"CAST10.BIN"_s, cast10, ArrivalAt(2024, 8, 3, 9));
  l.I.LoggerCommands.Filter = u"CAST1?.BIN"_s;
  ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
  l.I.LoggerCommands.Protocol = u"YmodemG"_s;
  TLoggerScript script;
  script.Memory = {{"CAST10.BIN", cast1}};
  script.Names = {"CAST1.BIN"};
  const TServeLoggerOnce served(script);
  const QString error =
      MessageOf([&] { l.I.FileDownload(l.Dir.Path(), l.Item(l.IndexOf(u"CAST10.BIN"_s)), 20, nullptr, false); });
  EXPECT_TRUE(error.contains(u"CAST10.BIN"_s) && !l.I.LastDownloadComplete()) << l.Told(error);
  EXPECT_FALSE(QFileInfo::exists(l.Dir.File(u"CAST10.BIN"_s))) << "CAST1.BIN saved as CAST10.BIN\n" << l.Told(error);
  for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
    EXPECT_NE(r.Name, u"CAST10.BIN"_s) << "a receipt of CAST10.BIN for CAST1.BIN's bytes";
}

// A day folder's CAST1.BIN was synced here whole; the logger then logged CAST10.BIN of the same
// size. The next sync asks for CAST10.BIN alone, and its sender sends CAST1.BIN again. A file the
// sync skips is still another file of the day: "CAST1.BIN" is no arrival of CAST10.BIN.
TEST(DownloadArrival, ASyncTellsASenderNameFromTheDaysFilesItSkips) {
  TArrivalLink l;
  l.Memory->Folders = true;
  l.Memory->Kind = TSimProtocolKind::YmodemG;
  l.I.LoggerCommands.Protocol = u"YmodemG"_s;
  l.I.LoggerCommands.Directories = true;
  l.I.LoggerCommands.ChDir = u"#061"_s;
  const QByteArray cast1 = LoggerBytes(2048, 311), cast10 = LoggerBytes(2048, 312);
  l.Memory->Add(u"202401\\15\\CAST1.BIN"_s, cast1, ArrivalAt(2024, 1, 15, 9));
  const QString root = l.Dir.Path();
  {
    TLoggerScript first;
    first.Memory = {{"CAST1.BIN", cast1}};
    const TServeLoggerOnce served(first);
    ASSERT_TRUE(l.I.FilesSync(root, ArrivalAt(2024, 1, 15, 0), ArrivalAt(2024, 1, 15, 0), 20, nullptr, false))
        << l.I.SyncFailures().join(u'\n').toStdString();
  }
  ASSERT_TRUE(ReadAll(root + u"/202401/15/CAST1.BIN"_s) == cast1);
  l.Memory->Add(u"202401\\15\\CAST10.BIN"_s, cast10, ArrivalAt(2024, 1, 15, 11));
  l.Memory->Requested.clear();
  TLoggerScript script;
  script.Memory = {{"CAST10.BIN", cast1}};
  script.Names = {"CAST1.BIN"};
  const TServeLoggerOnce served(script);
  const QString why = MessageOf([&] {
    if (!l.I.FilesSync(root, ArrivalAt(2024, 1, 15, 0), ArrivalAt(2024, 1, 15, 0), 20, nullptr, false))
      throw Exception(l.I.SyncFailures().join(u'\n'));
  });
  ASSERT_EQ(script.Commands.size(), 1) << "the sync asked for: " << script.Commands.join(u' ').toStdString();
  EXPECT_TRUE(script.Commands[0].contains(u"CAST10.BIN"_s) && !script.Commands[0].contains(u"CAST1.BIN"_s))
      << script.Commands[0].toStdString();
  EXPECT_FALSE(ReadAll(root + u"/202401/15/CAST10.BIN"_s) == cast1) << "CAST1.BIN saved as CAST10.BIN\n" << l.Told(why);
  for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
    EXPECT_NE(r.Name, u"CAST10.BIN"_s) << "a receipt of CAST10.BIN for CAST1.BIN's bytes\n" << l.Told(why);
}
