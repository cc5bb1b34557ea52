// The download engine on the test's clock, against a scripted instrument.
#include "ksDownload.h"
#include "Clock.h"
#include "KermitPacket.h"
#include "PortDevice.h"
#include "ScriptedLogger.h"
#include "TestSupport.h"
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// An instrument whose sender begins as soon as the download command came: Kermit's S packet, or
// lrzsz's sz with "rz" and its ZRQINIT. Once our receiver answered (Kermit's ACK, ZMODEM's ZRINIT)
// the sender stops the transfer (an E packet, CANs). Notes when the command came and when the
// sender was answered.
struct TSenderCase {
  const char *Protocol;
  QByteArray FirstWords;
  bool (*Answered)(QByteArrayView Bytes); // our receiver's first answer
  QByteArray Stop;
};

class TSendingInstrument : public TPortDevice {
public:
  TSendingInstrument(const TSenderCase &Case, uint64_t &CommandAt, uint64_t &AnsweredAt)
      : C(Case), FCommandAt(CommandAt), FAnsweredAt(AnsweredAt) {}
  QString Name() const override { return u"COM98"_s; }
  bool Open(QString &) override { return FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &) override {
    if (Bytes.startsWith("#027") && FCommandAt == 0) {
      FCommandAt = Clock().Milliseconds();
      Later(C.FirstWords);
    } else if (FCommandAt > 0 && C.Answered(Bytes) && FAnsweredAt == 0) {
      FAnsweredAt = Clock().Milliseconds();
      Later(C.Stop);
    }
    return true;
  }

private:
  void Later(const QByteArray &Bytes) {
    QTimer::singleShot(0, this, [this, Bytes] { emit Received(Bytes); });
  }
  const TSenderCase C;
  uint64_t &FCommandAt, &FAnsweredAt;
  bool FOpen = false;
};

struct TLoggerRun {
  bool Ok = false;
  QString Error;
  QStringList Log;
  uint64_t Ms = 0; // the run's time
  QString Text() const { return Error + u"\n"_s + Log.join(u'\n'); }
};

// One download run from the logger, on the test's clock.
TLoggerRun DownloadFrom(TLoggerScript &Script, const QString &Protocol, const QString &Command, const QString &Spec,
                        const QString &Folder, int TimeOut) {
  TClockScope clock;
  TDialogScope dialogs;
  TPortDeviceFactory previous = SetPortDeviceFactory(
      [&](const QString &) -> std::unique_ptr<TPortDevice> { return std::make_unique<TLogger>(Script); });
  const auto restore = qScopeGuard([&] { SetPortDeviceFactory(std::move(previous)); });
  TLoggerRun r;
  TksDownload d;
  d.SetPort(u"COM97:115200,N,8,1"_s);
  d.SetProtocol(Protocol);
  d.SetDownload_Command(Command);
  d.SetFilePath(Folder);
  d.SetFileName(Spec);
  d.SetTimeOut(TimeOut);
  d.SetLineDelay(0);
  d.OnLog =
      TOnDownloadEvent::Bind(&r, [&r](TObject *, const QString &A, const QString &D) { r.Log << A + u": "_s + D; });
  const uint64_t start = Clock().Milliseconds();
  try {
    r.Ok = d.Execute();
  } catch (const Exception &e) {
    r.Error = e.Message();
  }
  r.Ms = Clock().Milliseconds() - start;
  return r;
}
} // namespace

// A sender that begins on its own (Kermit's always; sz with its ZRQINIT) is answered as it comes,
// not after the time the engine gives an instrument to start a sender that waits for our start
// request.
TEST(DownloadEngine, ASenderThatBeginsIsAnsweredAtOnce) {
  const TSenderCase cases[] = {
      {"Kermit", KermitPacket('S', 0, "~' @-#N1"),
       [](QByteArrayView b) { return b.size() > 3 && b[0] == '\x01' && b[3] == 'Y'; }, KermitPacket('E', 1, "stop")},
      {"Zmodem", "rz\r**\x18" "B00000000000000\r\x8a\x11",
       [](QByteArrayView b) { return b.startsWith("**\x18" "B01"); }, QByteArray(10, '\x18')},
  };
  for (const TSenderCase &c : cases) {
    SCOPED_TRACE(c.Protocol);
    TClockScope clock;
    TDialogScope dialogs;
    uint64_t commandAt = 0, answeredAt = 0;
    TPortDeviceFactory previous = SetPortDeviceFactory([&](const QString &) -> std::unique_ptr<TPortDevice> {
      return std::make_unique<TSendingInstrument>(c, commandAt, answeredAt);
    });
    const auto restore = qScopeGuard([&] { SetPortDeviceFactory(std::move(previous)); });
    const QTemporaryDir out;
    TksDownload d;
    d.SetPort(u"COM98:115200,N,8,1"_s);
    d.SetProtocol(QString::fromLatin1(c.Protocol));
    d.SetDownload_Command(u"#027 %FILENAME%"_s);
    d.SetFilePath(out.path());
    d.SetFileName(u"CAST.BIN"_s);
    d.SetTimeOut(20);
    d.SetLineDelay(0);
    EXPECT_THROW((void)d.Execute(), Exception); // the sender stopped it
    ASSERT_GT(commandAt, 0u);
    ASSERT_GT(answeredAt, 0u);
    EXPECT_LT(answeredAt - commandAt, 400u);
  }
}

// A whole memory in one YMODEM or YMODEM-G batch whose sender loads each file for seconds: the
// batch ends on its sender's end, never on the quiet between two files. Every file arrives under
// the name its sender gave, and nothing reaches the logger's command line after the batch ended.
TEST(DownloadEngine, ABatchEndsOnItsSendersWord) {
  const QList<TLoggerScript::TFile> memory{{"CAST001.TXT", QByteArray(3140, 'a')},
                                           {"CAST002.BIN", LoggerBytes(5000, 2)},
                                           {"CAST003.BIN", LoggerBytes(20000, 3)},
                                           {"CAST004.BIN", QByteArray()}};
  for (const bool streaming : {true, false})
    for (const uint64_t pause : {3000, 5000, 10000}) {
      SCOPED_TRACE((streaming ? "YMODEM-G, " : "YMODEM, ") + std::to_string(pause) + " ms between files");
      TLoggerScript script;
      script.Memory = memory;
      script.Streaming = streaming;
      script.PauseMs = pause;
      const QTemporaryDir out;
      const TLoggerRun r =
          DownloadFrom(script, streaming ? u"YmodemG"_s : u"Ymodem"_s, u"#027;*.*"_s, u"*.*"_s, out.path(), 60);
      EXPECT_TRUE(r.Ok) << r.Text().toStdString();
      QStringList names;
      for (const TLoggerScript::TFile &f : memory) {
        names << QString::fromLatin1(f.Name);
        EXPECT_TRUE(ReadAll(out.filePath(names.last())) == f.Data) << f.Name.toStdString();
      }
      EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name), names);
      EXPECT_EQ(script.Commands.size(), 1);
      EXPECT_EQ(script.Stray, QStringList());
    }
}

// One download command a file, and a logger that queues a command that comes while its sender
// loads: the first sender loads past the item's time-out, so its command goes again and the
// logger runs the copy after it. The copy's YMODEM-G transfer is set aside while the next file is
// asked for, and its sender waits seconds between its header and its data: no command goes to
// the line meanwhile, and once it ended the next file is asked for again and arrives.
TEST(DownloadEngine, AQueuedCopyOverYmodemGLeavesTheRunGoing) {
  TLoggerScript script;
  script.Memory = {{"CAST001.BIN", LoggerBytes(3000, 11)}, {"CAST002.BIN", LoggerBytes(2000, 12)}};
  script.Queue = true;
  script.LoadMs = {9500, 300, 300};
  script.DataMs = {0, 7900, 0};
  const QTemporaryDir out;
  const TLoggerRun r =
      DownloadFrom(script, u"YmodemG"_s, u"#027;%FILENAME%"_s, u"CAST001.BIN;CAST002.BIN"_s, out.path(), 8);
  EXPECT_TRUE(r.Ok) << r.Text().toStdString();
  for (const TLoggerScript::TFile &f : script.Memory)
    EXPECT_TRUE(ReadAll(out.filePath(QString::fromLatin1(f.Name))) == f.Data) << f.Name.toStdString();
  EXPECT_EQ(r.Log.filter(u"set aside"_s).size(), 1) << r.Text().toStdString();
  EXPECT_EQ(script.Commands.last(), u"#027;CAST002.BIN"_s);
}

// A logger that answers the download command ERROR, or NAK as an instrument in ACK mode refuses:
// the item fails at once with its answer, and no start request goes on to its command line.
TEST(DownloadEngine, ARefusedCommandFailsAtOnce) {
  for (const QByteArray &refusal : {QByteArray("\r\nERROR\r\n"), QByteArray("\x15\r\n")})
    for (const char *protocol : {"YmodemG", "Ymodem", "Kermit", "Zmodem"}) {
      SCOPED_TRACE(std::string(protocol) + ", " + refusal.toHex(' ').toStdString());
      TLoggerScript script;
      script.Refusal = refusal;
      const QTemporaryDir out;
      const TLoggerRun r =
          DownloadFrom(script, QString::fromLatin1(protocol), u"#027;%FILENAME%"_s, u"CAST001.BIN"_s, out.path(), 60);
      EXPECT_FALSE(r.Ok);
      EXPECT_TRUE(r.Error.contains(u"refused"_s)) << r.Text().toStdString();
      EXPECT_LT(r.Ms, 5000u) << r.Text().toStdString();
      EXPECT_EQ(script.CommandLine.toHex(' ').toStdString(), QByteArray("#027;CAST001.BIN\r\n").toHex(' ').toStdString());
    }
}

// A batch whose sender loads a file for longer than the receiver's own silence limit, still
// within the item's time-out: the quiet is a wait, and every file arrives.
TEST(DownloadEngine, ABatchWaitsTheItemsTimeOutBetweenFiles) {
  TLoggerScript script;
  script.Memory = {{"CAST001.BIN", LoggerBytes(3000, 21)}, {"CAST002.BIN", LoggerBytes(2000, 22)}};
  script.PauseMs = 30000;
  const QTemporaryDir out;
  const TLoggerRun r = DownloadFrom(script, u"YmodemG"_s, u"#027;*.*"_s, u"*.*"_s, out.path(), 60);
  EXPECT_TRUE(r.Ok) << r.Text().toStdString();
  for (const TLoggerScript::TFile &f : script.Memory)
    EXPECT_TRUE(ReadAll(out.filePath(QString::fromLatin1(f.Name))) == f.Data) << f.Name.toStdString();
}
