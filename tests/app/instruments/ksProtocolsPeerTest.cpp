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
// The same seed always gives the same bytes: each one is the low byte of a Mersenne Twister draw.
QByteArray Random(int Size, uint32_t Seed) {
  std::mt19937 r(Seed);
  QByteArray b(Size, 0);
  for (char &c : b)
    c = char(r() & 0xFF);
  return b;
}

// quillet-sim serving a download on "--pty" or "--tcp"; the place it serves, from its first line.
struct TDownloadSim : TSimProgram {
  // "--tcp" gets an extra "0" argument after it and "--pty" gets none. The case's own arguments
  // follow either way.
  TDownloadSim(const QString &Mode, const QStringList &Args)
      : TSimProgram((Mode == u"--tcp"_s ? QStringList{Mode, u"0"_s} : QStringList{Mode}) + Args) {}
};

// Shared by every run. Report clears it and binds the protocol's OnDownloadFile to append each
// reported name, so it must be called before each Execute.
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
      // The simulator gets the command as escape text ("\\r" is a backslash and an r). The
      // protocol itself sends a real carriage return.
      TDownloadSim sim(
          mode, {u"--protocol"_s, u"binary"_s, u"--command"_s, u"#DUMP\\r"_s, u"--file"_s, dir.File(u"memory.dat"_s)});
      ASSERT_FALSE(sim.Where.isEmpty());
      auto port = MakePortDevice(sim.Where);
      TBinary_Protocol p;
      Report(p);
      p.SetPort(port.get());
      // Set one below the simulator's payload size, the same way ksProtocolsTest sets it, so that
      // the whole payload completes the capture.
      p.SetFileLength(int(SimBinaryPayload(data).size()) - 1);
      ASSERT_EQ(p.Execute(u"#DUMP\r"_s, 0, 0, 10, QString(), dir.File(u"out/LOG.bin"_s)), 1)
          << p.ErrorMessage().toStdString();
      EXPECT_EQ(ReadAll(dir.File(u"out/LOG.bin"_s)), SimBinaryPayload(data));
      EXPECT_EQ(Reported, QStringList{dir.File(u"out/LOG.bin"_s)});
    }
    {
      // The "@n" suffixes give file numbers 1 to 3, so MEM.bin becomes MEM_1.bin to MEM_3.bin.
      // "--fault-at" reads as file,block with a 0-based file index. So "2,1" aims the faults at
      // the third file's block 1.
      const QList<QByteArray> files{Random(256, 2), Random(128, 3), Random(384, 4)};
      QStringList args{u"--protocol"_s,  u"kmodem"_s,           u"--command"_s, u"#027"_s,       u"--protocol-fault"_s,
                       u"CorruptByte"_s, u"--protocol-fault"_s, u"LostAck"_s,   u"--fault-at"_s, u"2,1"_s};
      for (int i = 0; i < files.size(); ++i) {
        WriteAll(dir.File(u"k%1.dat"_s.arg(i)), files[i]);
        args << u"--file"_s << dir.File(u"k%1.dat@%2"_s.arg(i).arg(i + 1));
      }
      // The MEM.log beside the target is expected to be copied for each downloaded file as
      // MEM_n.log.
      WriteAll(dir.File(u"out/MEM.log"_s), "[File]\r\nPath=MEM.bin\r\n");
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
        EXPECT_EQ(ReadAll(dir.File(u"out/MEM_%1.log"_s.arg(i + 1))), "[File]\r\nPath=MEM.bin\r\n") << i;
      }
      EXPECT_EQ(Reported.size(), 3);
    }
    {
      // 64 * 6 + 7 gives 391 bytes. "@12" makes this file number 12, and the target FILE_012 gets
      // ".bin" added. "0,3" aims the corrupted byte at the first file's block 3.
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

// Each transport runs all three protocols in turn, each with its own simulator process and port.
TEST(OwnProtocolsOverPorts, PseudoTerminal) { DownloadAllThree(u"--pty"_s); }
TEST(OwnProtocolsOverPorts, Tcp) { DownloadAllThree(u"--tcp"_s); }

// The simulator's line faults over the real lines: a ".bin" is always the instrument's file, and
// a file that cannot be whole fails the item and stays ".part".
namespace {
// Ok expects Execute to return 1, otherwise 2. Bins and Parts hold 1-based Kmodem file numbers,
// while At's file is 0-based. For example, KmodemSkipEot at "0,0" leaves file 1 as ".part" and
// files 2 and 3 as ".bin".
struct TUnkind {
  const char *Name, *Kind;
  QStringList Faults;
  const char *At; // file,block
  bool Ok;
  QList<int> Bins, Parts; // Kmodem file numbers
};

const TUnkind UnkindCases[] = {
    {"BinaryBannerFirst", "binary", {u"BannerFirst"_s}, "0,1", true, {}, {}},
    {"BinaryDumpAtOnce", "binary", {u"DumpAtOnce"_s}, "0,1", true, {}, {}},
    {"KmodemCorruptNumber", "kmodem", {u"CorruptNumber"_s}, "1,2", true, {1, 2, 3}, {}},
    {"KmodemLostLineEnd", "kmodem", {u"LostLineEnd"_s}, "1,0", false, {1, 3}, {}},
    {"KmodemEotOnCancel", "kmodem", {u"BadBlock"_s, u"EotOnCancel"_s}, "1,1", false, {1, 3}, {2}},
    {"KmodemSkipEot", "kmodem", {u"SkipEot"_s}, "0,0", false, {2, 3}, {1}},
    {"KmodemNakIgnored", "kmodem", {u"CorruptNumber"_s, u"IgnoreNak"_s}, "1,1", false, {1, 3}, {2}},
    {"QhtjwcDoubleReply", "qhtjwc", {u"DoubleReply"_s}, "0,1", true, {}, {}},
    {"QhtjwcLateReply", "qhtjwc", {u"LateReply"_s}, "0,1", true, {}, {}},
    {"QhtjwcSlowWake", "qhtjwc", {u"SlowWake"_s}, "0,1", true, {}, {}},
    {"QhtjwcSlowerWake", "qhtjwc", {u"SlowerWake"_s}, "0,1", true, {}, {}},
};

// The parameter is the index into UnkindCases and whether to run over TCP instead of the
// pseudo-terminal.
class UnkindOverPorts : public testing::TestWithParam<std::tuple<int, bool>> {};
} // namespace

TEST_P(UnkindOverPorts, NoWrongBin) {
  const TUnkind &c = UnkindCases[std::get<0>(GetParam())];
  const QString mode = std::get<1>(GetParam()) ? u"--tcp"_s : u"--pty"_s;
  TDialogScope dialogs;
  TTempDir dir;
  const QString kind = QString::fromLatin1(c.Kind);
  QStringList args{u"--protocol"_s, kind, u"--fault-at"_s, QString::fromLatin1(c.At)};
  for (const QString &f : c.Faults)
    args << u"--protocol-fault"_s << f;
  std::unique_ptr<TCustom_Protocol> p;
  QString command, target;
  QList<std::pair<QString, QByteArray>> files; // final name, contents
  if (kind == u"binary"_s) {
    const QByteArray data = Random(8000, 40);
    WriteAll(dir.File(u"memory.dat"_s), data);
    args << u"--command"_s << u"#DUMP\\r"_s << u"--file"_s << dir.File(u"memory.dat"_s);
    p = std::make_unique<TBinary_Protocol>();
    p->SetFileLength(int(SimBinaryPayload(data).size()) - 1);
    command = u"#DUMP\r"_s;
    target = dir.File(u"out/LOG.bin"_s);
    files = {{target, SimBinaryPayload(data)}};
  } else if (kind == u"kmodem"_s) {
    args << u"--command"_s << u"#027"_s;
    const QList<QByteArray> data{Random(256, 41), Random(384, 42), Random(256, 43)};
    for (int i = 0; i < data.size(); ++i) {
      WriteAll(dir.File(u"k%1.dat"_s.arg(i)), data[i]);
      args << u"--file"_s << dir.File(u"k%1.dat@%2"_s.arg(i).arg(i + 1));
      files << std::pair{dir.File(u"out/MEM_%1.bin"_s.arg(i + 1)), data[i]};
    }
    p = std::make_unique<TKModem_Protocol>();
    command = u"#027"_s;
    target = dir.File(u"out/MEM.bin"_s);
  } else {
    QByteArray data = Random(64 * 30 + 5, 44);
    data[70] = 3;
    WriteAll(dir.File(u"level.dat"_s), data);
    args << u"--command"_s << u"#JWC\\r"_s << u"--file"_s << dir.File(u"level.dat@12"_s);
    p = std::make_unique<TQHTJWC_Protocol>();
    command = u"#JWC\r"_s;
    target = dir.File(u"out/FILE_012"_s);
    files = {{dir.File(u"out/FILE_012.bin"_s), data}};
  }
  TDownloadSim sim(mode, args);
  ASSERT_FALSE(sim.Where.isEmpty());
  auto port = MakePortDevice(sim.Where);
  Report(*p);
  p->SetPort(port.get());
  EXPECT_EQ(p->Execute(command, 0, 0, 20, QString(), target), c.Ok ? 1 : 2) << p->ErrorMessage().toStdString();
  for (int i = 0; i < files.size(); ++i) {
    // For binary and QHTJWC, the single file exists as ".bin" exactly when the case succeeds. For
    // Kmodem, it depends on whether file number i + 1 is in Bins.
    const bool bin = kind != u"kmodem"_s ? c.Ok : c.Bins.contains(i + 1);
    EXPECT_EQ(QFile::exists(files[i].first), bin) << files[i].first.toStdString();
    if (bin) {
      EXPECT_TRUE(ReadAll(files[i].first) == files[i].second) << files[i].first.toStdString();
    }
    if (c.Parts.contains(i + 1)) {
      QString part = files[i].first;
      // Swaps ".bin" for ".part" everywhere in the path to name the kept partial file.
      part.replace(u".bin"_s, u".part"_s);
      EXPECT_TRUE(QFile::exists(part)) << part.toStdString();
    }
  }
  if (!c.Ok) {
    EXPECT_FALSE(p->ErrorMessage().isEmpty());
  }
}

// 11 cases times 2 transports gives 22 tests, named by case and transport, for example
// KmodemSkipEotTcp.
INSTANTIATE_TEST_SUITE_P(All, UnkindOverPorts,
                         testing::Combine(testing::Range(0, int(std::size(UnkindCases))), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>> &I) {
                           return std::string(UnkindCases[std::get<0>(I.param)].Name) +
                                  (std::get<1>(I.param) ? "Tcp" : "Pty");
                         });
#endif
