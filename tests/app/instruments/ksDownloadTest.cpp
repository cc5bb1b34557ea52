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
// An instrument whose Kermit sender begins as soon as the download command came: its S packet
// right away, then, once answered, an E packet that ends the transfer. Notes when the command
// came and when the S packet was answered.
class TKermitInstrument : public TPortDevice {
public:
  TKermitInstrument(uint64_t &CommandAt, uint64_t &AnsweredAt) : FCommandAt(CommandAt), FAnsweredAt(AnsweredAt) {}
  QString Name() const override { return u"COM98"_s; }
  bool Open(QString &) override { return FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &) override {
    if (Bytes.toByteArray().startsWith("#027") && FCommandAt == 0) {
      FCommandAt = Clock().Milliseconds();
      Later(KermitPacket('S', 0, "~' @-#N1"));
    } else if (Bytes.size() > 3 && Bytes[0] == '\x01' && Bytes[3] == 'Y' && FAnsweredAt == 0) {
      FAnsweredAt = Clock().Milliseconds();
      Later(KermitPacket('E', 1, "stop"));
    }
    return true;
  }

private:
  void Later(const QByteArray &Bytes) {
    QTimer::singleShot(0, this, [this, Bytes] { emit Received(Bytes); });
  }
  uint64_t &FCommandAt, &FAnsweredAt;
  bool FOpen = false;
};
} // namespace

// Kermit's sender begins on its own: its first packet is answered as it comes, not after the
// time the engine gives an instrument to start a sender that waits for our start request.
TEST(DownloadKermit, TheSendersFirstPacketIsAnsweredAtOnce) {
  TClockScope clock;
  TDialogScope dialogs;
  uint64_t commandAt = 0, answeredAt = 0;
  TPortDeviceFactory previous = SetPortDeviceFactory([&](const QString &) -> std::unique_ptr<TPortDevice> {
    return std::make_unique<TKermitInstrument>(commandAt, answeredAt);
  });
  const auto restore = qScopeGuard([&] { SetPortDeviceFactory(std::move(previous)); });
  const QTemporaryDir out;
  TksDownload d;
  d.SetPort(u"COM98:115200,N,8,1"_s);
  d.SetProtocol(u"Kermit"_s);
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
