// The download engine on the test's clock, against a scripted instrument.
#include "ksDownload.h"
#include "Clock.h"
#include "KermitPacket.h"
#include "PortDevice.h"
#include "TestSupport.h"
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
