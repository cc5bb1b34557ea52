// The simulated level gauge's boot loader, spoken to byte by byte on a manual clock: records
// written by hand from the Intel HEX description, with segment and linear base records.
#include "SimBootLoader.h"
#include "SimPort.h"
#include "TestSupport.h"

using namespace Qt::StringLiterals;

namespace {
constexpr char XON = 17, XOFF = 19;

struct TLoaderLink {
  TClockScope Clock;
  TSimScope Sim;
  std::shared_ptr<TSimBootLoader> Loader;
  std::unique_ptr<TPortDevice> Port;
  QByteArray Got;

  explicit TLoaderLink(TSimBootSetup Setup = {}) : Sim(TSimScope::Named(u"Level Gauge"_s)) {
    Loader = TSimBootLoader::Install(*Sim, Setup);
    Port = MakePortDevice(Sim.PortName());
    QObject::connect(Port.get(), &TPortDevice::Received, [this](const QByteArray &b) { Got += b; });
    QString error;
    EXPECT_TRUE(Port->Open(error)) << error.toStdString();
  }
  QByteArray Ask(const QByteArray &Bytes, uint64_t Ms = 100) {
    Got.clear();
    QString error;
    Port->Write(Bytes, error);
    Sim.Advance(Ms);
    return Got;
  }
  // Wakes the firmware and reboots it into the loader, at its prompt.
  void ToPrompt(const QByteArray &Word = "KOLBY") {
    Ask("#\r\n");
    for (const QByteArray &c : {QByteArray("#090"), QByteArray("#098;3;1"), "#000;" + Word, QByteArray("#745;752;REBOOT")})
      Ask(c + "\r\n");
    Sim.Advance(300); // booting
    EXPECT_EQ(Ask(QByteArray(30, 'U')), "4806210\r\n");
    EXPECT_EQ(Ask("\r\n"), "\r\n>");
  }
};
} // namespace

TEST(SimBootLoader, RebuildsTheImageFromRecordsWithBaseAddresses) {
  TLoaderLink link;
  link.ToPrompt();
  EXPECT_EQ(link.Ask("pf\r\n"), "+\r\n");
  // two bytes at 0x0100, then at segment 0x1000 (0x10000 + 0x0010), then at linear 0x0002 0000
  const QByteArray records[] = {":02010000AA55FE", ":020000021000EC", ":02001000BEEF41", ":020000040002F8",
                                ":0100000042BD", ":00000001FF"};
  for (const QByteArray &r : records)
    EXPECT_EQ(link.Ask(r + "\r\r\n"), QByteArray(1, XOFF) + '*' + XON) << r.constData() << ": a doubled CR is no record";
  EXPECT_EQ(link.Ask(QByteArray(), 600), "\r\n>") << "the prompt once the flash is written";
  EXPECT_EQ(link.Loader->Records, 6);
  QMap<uint32_t, uint8_t> expected{{0x100, 0xAA}, {0x101, 0x55}, {0x10010, 0xBE}, {0x10011, 0xEF}, {0x20000, 0x42}};
  EXPECT_EQ(link.Loader->Memory, expected);
  link.Ask("g\r\n@@\r\n");
  EXPECT_EQ(link.Loader->Starts, 1);
  EXPECT_TRUE(link.Loader->StartedComplete);
  EXPECT_EQ(link.Loader->State, TSimBootLoader::TState::Running);
}

TEST(SimBootLoader, RefusesBadRecordsAndAWrongAccessWord) {
  const char *bad[] = {":02010000AA55FF", ":02010000AA55", "02010000AA55FE", ":020100Z0AA55FE", ":00000006FA"};
  for (const char *r : bad) {
    TLoaderLink link;
    link.ToPrompt();
    link.Ask("pf\r\n");
    EXPECT_EQ(link.Ask(QByteArray(r) + "\r\n"), QByteArray("-0\x03-")) << r;
    EXPECT_EQ(link.Loader->Rejected, 1) << r;
    EXPECT_EQ(link.Ask("\r\n"), "\r\n>") << r << ": back at its prompt";
  }
  TLoaderLink link;
  link.Ask("#\r\n");
  EXPECT_TRUE(link.Ask("#000;WRONG\r\n").contains("ERROR"));
  EXPECT_TRUE(link.Ask("#745;752;REBOOT\r\n").contains("ERROR")) << "no reboot without the access word";
  EXPECT_EQ(link.Loader->Reboots, 0);
}
