// The maker's download protocols against quillet-sim over a real pseudo-terminal and loopback
// TCP, on the real clock: the same byte-exact files as on the test's clock.
#include "LinkPeers.h"
#include "QhtjwcProtocol.h"
#include "SimProtocols.h"
#include "TestSupport.h"
#include "ksProtocols.h"
#include <random>

#ifdef QUILLET_SIM_PROGRAM
using namespace Qt::StringLiterals;

namespace {
QByteArray Random(int Size, uint32_t Seed) {
  std::mt19937 r(Seed);
  QByteArray b(Size, 0);
  for (char &c : b)
    c = char(r() & 0xFF);
  return b;
}

// quillet-sim serving a download on "--pty" or "--tcp"; the place it serves, from its first line.
struct TDownloadSim : TSimProgram {
  TDownloadSim(const QString &Mode, const QStringList &Args)
      : TSimProgram((Mode == u"--tcp"_s ? QStringList{Mode, u"0"_s} : QStringList{Mode}) + Args) {}
};

QStringList Reported;
void Report(TCustom_Protocol &P) {
  Reported.clear();
  P.OnDownloadFile = TOnDownloadFile::Bind(&P, [](TObject *, const QString &Name, int, int, int) { Reported << Name; });
}
} // namespace

// Binary with 30 KB after the marker; Kmodem with 3 files, a corrupted block and a lost ACK;
// QHTJWC with an ETX among the data and a corrupted reply.
void DownloadAllThree(const QString &mode) {
  {
    TDialogScope dialogs;
    TTempDir dir;
    {
      const QByteArray data = Random(30000, 1);
      WriteAll(dir.File(u"memory.dat"_s), data);
      TDownloadSim sim(
          mode, {u"--protocol"_s, u"binary"_s, u"--command"_s, u"#DUMP\\r"_s, u"--file"_s, dir.File(u"memory.dat"_s)});
      ASSERT_FALSE(sim.Where.isEmpty());
      auto port = MakePortDevice(sim.Where);
      TBinary_Protocol p;
      Report(p);
      p.SetPort(port.get());
      p.SetFileLength(int(SimBinaryPayload(data).size()) - 1);
      ASSERT_EQ(p.Execute(u"#DUMP\r"_s, 0, 0, 10, QString(), dir.File(u"out/LOG.bin"_s)), 1)
          << p.ErrorMessage().toStdString();
      EXPECT_EQ(ReadAll(dir.File(u"out/LOG.bin"_s)), SimBinaryPayload(data));
      EXPECT_EQ(Reported, QStringList{dir.File(u"out/LOG.bin"_s)});
    }
    {
      const QList<QByteArray> files{Random(256, 2), Random(128, 3), Random(384, 4)};
      QStringList args{u"--protocol"_s,  u"kmodem"_s,           u"--command"_s, u"#027"_s,       u"--protocol-fault"_s,
                       u"CorruptByte"_s, u"--protocol-fault"_s, u"LostAck"_s,   u"--fault-at"_s, u"2,1"_s};
      for (int i = 0; i < files.size(); ++i) {
        WriteAll(dir.File(u"k%1.dat"_s.arg(i)), files[i]);
        args << u"--file"_s << dir.File(u"k%1.dat@%2"_s.arg(i).arg(i + 1));
      }
      WriteAll(dir.File(u"out/MEM.log"_s), "[MEM]\r\n");
      TDownloadSim sim(mode, args);
      ASSERT_FALSE(sim.Where.isEmpty());
      auto port = MakePortDevice(sim.Where);
      TKModem_Protocol p;
      Report(p);
      p.SetPort(port.get());
      ASSERT_EQ(p.Execute(u"#027"_s, 0, 0, 20, QString(), dir.File(u"out/MEM.bin"_s)), 1)
          << p.ErrorMessage().toStdString();
      for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadAll(dir.File(u"out/MEM_%1.bin"_s.arg(i + 1))), files[i]) << i;
        EXPECT_EQ(ReadAll(dir.File(u"out/MEM_%1.log"_s.arg(i + 1))), "[MEM]\r\n") << i;
      }
      EXPECT_EQ(Reported.size(), 3);
    }
    {
      QByteArray data = Random(64 * 6 + 7, 5);
      data[5] = 3; // ETX among the data
      WriteAll(dir.File(u"level.dat"_s), data);
      TDownloadSim sim(mode, {u"--protocol"_s, u"qhtjwc"_s, u"--command"_s, u"#JWC\\r"_s, u"--file"_s,
                              dir.File(u"level.dat@12"_s), u"--protocol-fault"_s, u"CorruptByte"_s, u"--fault-at"_s,
                              u"0,3"_s});
      ASSERT_FALSE(sim.Where.isEmpty());
      auto port = MakePortDevice(sim.Where);
      TQHTJWC_Protocol p;
      Report(p);
      p.SetPort(port.get());
      ASSERT_EQ(p.Execute(u"#JWC\r"_s, 0, 0, 20, QString(), dir.File(u"out/FILE_012"_s)), 1)
          << p.ErrorMessage().toStdString();
      EXPECT_EQ(ReadAll(dir.File(u"out/FILE_012.bin"_s)), data);
      EXPECT_EQ(Reported, QStringList{dir.File(u"out/FILE_012.bin"_s)});
    }
  }
}

TEST(OwnProtocolsOverPorts, PseudoTerminal) { DownloadAllThree(u"--pty"_s); }
TEST(OwnProtocolsOverPorts, Tcp) { DownloadAllThree(u"--tcp"_s); }
#endif
