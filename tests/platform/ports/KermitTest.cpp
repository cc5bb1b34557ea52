// The Kermit receiver against the real C-Kermit sender on a pseudo-terminal (kermit -l), with a
// relay that can corrupt bytes both ways; and its time-outs on the fake clock.
#include "KermitPacket.h"
#include "KermitReceiver.h"
#include "TestSupport.h"
#include "XYTestSupport.h"
#include <QStandardPaths>

using namespace xytest;

namespace {

bool HaveKermit() { return !QStandardPaths::findExecutable("kermit").isEmpty(); }

// kermit on the line, quiet, binary, sending what Commands say (then exiting).
QStringList Kermit(const QString &Commands) {
  return {"-Y", "-H", "-q", "-l", "%PTY%", "-i", "-C", Commands + ", exit"};
}

struct TSetup {
  const char *Label;
  const char *Set; // kermit settings before the send
  TKermitOptions Options;
  int Check;      // block check agreed
  bool Windowed;  // more than one packet in flight
  bool EighthBit; // 8th-bit prefixing in use
  bool Parity;    // bit 7 stripped on the line
};

TKermitOptions Opt(int MaxPacket, int Window) {
  TKermitOptions o;
  o.MaxPacket = MaxPacket;
  o.Window = Window;
  return o;
}

const TSetup Setups[] = {
    {"defaults: check 3, long packets, window", "set block-check 3", Opt(4000, 31), 3, true, false, false},
    {"check 1, short packets, window 1", "set block-check 1, set window 1", Opt(94, 1), 1, false, false, false},
    {"check 2, long packets of 9024, no repeats", "set block-check 2, set repeat counts off, set window 4",
     Opt(9024, 31), 2, true, false, false},
    // C-Kermit counts such a packet one past the length offered: 9025, "\x7F " as its length
    {"check 3, long packets of 9024 (the engine's)", "set block-check 3", Opt(9024, 31), 3, true, false, false},
    {"8th-bit prefix (space parity)", "set parity space, set block-check 3", Opt(1000, 8), 3, true, true, false},
    {"even parity: prefix and bit 7 stripped", "set parity even, set block-check 2, set window 1", Opt(500, 31), 2,
     false, true, true},
};

struct TCaseFile {
  const char *Name;
  QByteArray Data;
};

std::vector<TCaseFile> CaseFiles() {
  return {{"empty.bin", {}},
          {"one.bin", QByteArray(1, 'x')},
          {"packet.bin", QByteArray(80, 'k')}, // one packet's data, even of the shortest packets
          {"mega.bin", RandomBytes(1 << 20, 31)},
          {"bytes.bin", AllByteValues()}};
}

// "send a b" would send a under the name b: a batch goes with msend.
QString SendCommand(const TSetup &S, const QStringList &Names) {
  return QString(S.Set) + (Names.size() > 1 ? ", msend " : ", send ") + Names.join(' ');
}

} // namespace

TEST(KermitPeers, EveryFileArrivesByteExactInEverySetup) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit not installed";
  const std::vector<TCaseFile> files = CaseFiles();
  for (const TSetup &s : Setups) {
    for (const TCaseFile &f : files) {
      SCOPED_TRACE(std::string(s.Label) + ", " + f.Name);
      TTempDir dir;
      WriteAll(dir.File(f.Name), f.Data);
      TMemorySink sink;
      TKermitReceiver rx(sink, s.Options);
      const TPeerResult r = RunOnPty(rx, "kermit", Kermit(SendCommand(s, {f.Name})), dir.Path());
      ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
      EXPECT_EQ(r.ExitCode, 0);
      ASSERT_EQ(sink.Files.size(), 1u);
      EXPECT_EQ(sink.Files[0].Name, QString(f.Name).toUpper()) << "kermit sends names upper case";
      EXPECT_EQ(sink.Files[0].Size, f.Data.size());
      EXPECT_TRUE(sink.Files[0].Complete);
      EXPECT_TRUE(sink.Files[0].Data == f.Data) << sink.Files[0].Data.size();
      EXPECT_EQ(rx.FilesDone(), 1);
      EXPECT_EQ(rx.BlockCheck(), s.Check);
      EXPECT_EQ(rx.EighthBitPrefix(), s.EighthBit);
      EXPECT_EQ(rx.Parity(), s.Parity);
      if (f.Data.size() > 100000) {
        EXPECT_EQ(rx.WindowSize() > 1, s.Windowed);
        EXPECT_EQ(rx.LongestPacket() > 94, s.Options.MaxPacket > 94) << rx.LongestPacket();
        EXPECT_LE(rx.LongestPacket(), s.Options.MaxPacket + 6) << "a long packet's header is counted apart";
      }
    }
  }
}

TEST(KermitPeers, ABatchGivesEachFileItsOwnBeginAndEnd) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit not installed";
  const QByteArray mega = RandomBytes(1 << 20, 37), bytes = AllByteValues();
  for (const TSetup &s : {Setups[0], Setups[1]}) {
    SCOPED_TRACE(s.Label);
    TTempDir dir;
    WriteAll(dir.File("a.bin"), mega);
    WriteAll(dir.File("b.bin"), bytes);
    WriteAll(dir.File("c.bin"), {});
    TMemorySink sink;
    TKermitReceiver rx(sink, s.Options);
    const TPeerResult r = RunOnPty(rx, "kermit", Kermit(SendCommand(s, {"a.bin", "b.bin", "c.bin"})), dir.Path());
    ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
    EXPECT_EQ(r.ExitCode, 0);
    ASSERT_EQ(sink.Files.size(), 3u);
    EXPECT_EQ(rx.FilesDone(), 3);
    const QByteArray expected[] = {mega, bytes, {}};
    const char *names[] = {"A.BIN", "B.BIN", "C.BIN"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sink.Files[i].Name, QString(names[i]));
      EXPECT_TRUE(sink.Files[i].Complete);
      EXPECT_TRUE(sink.Files[i].Data == expected[i]) << names[i];
    }
  }
}

// One byte in 20,000 corrupted both ways: the check catches it, the packet is asked for again.
// (Check 3, as C-Kermit sends by default: the 6-bit check 1 lets one bad packet in 64 pass.)
TEST(KermitPeers, NoisyLineStillDeliversExactFiles) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit not installed";
  const QByteArray mega = RandomBytes(1 << 20, 41);
  const TSetup shortPackets{
      "check 3, short packets, window 1", "set block-check 3, set window 1", Opt(94, 1), 3, false, false, false};
  for (const TSetup &s : {Setups[0], shortPackets}) {
    SCOPED_TRACE(s.Label);
    TTempDir dir;
    WriteAll(dir.File("noisy.bin"), mega);
    TMemorySink sink;
    TKermitReceiver rx(sink, s.Options);
    TFaultRelay relay(20000, 5), back(20000, 15);
    const TPeerResult r =
        RunOnPty(rx, "kermit", Kermit(SendCommand(s, {"noisy.bin"})), dir.Path(), &relay, 600000, &back);
    ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
    EXPECT_GT(relay.Flipped, 20);
    EXPECT_GT(rx.Naks(), 0);
    ASSERT_EQ(sink.Files.size(), 1u);
    EXPECT_TRUE(sink.Files[0].Complete);
    EXPECT_TRUE(sink.Files[0].Data == mega);
  }
}

// A line too bad for any packet to pass: the receiver gives up after its retries and says why.
TEST(KermitPeers, HopelessLineFailsWithinTheRetryLimit) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit not installed";
  TTempDir dir;
  WriteAll(dir.File("lost.bin"), RandomBytes(256 * 1024, 43));
  TMemorySink sink;
  TKermitReceiver rx(sink, Setups[0].Options);
  TFaultRelay relay(30, 7);
  // its retries end long before this deadline: a receiver still running there is cancelled
  const TPeerResult r =
      RunOnPty(rx, "kermit", Kermit(SendCommand(Setups[0], {"lost.bin"})), dir.Path(), &relay, 40000);
  EXPECT_TRUE(r.State == TTransferState::Failed || r.State == TTransferState::TimedOut) << int(r.State);
  EXPECT_TRUE(r.Error.contains("Too many errors") || r.Error.contains("Kermit")) << r.Error.toStdString();
  for (const TFile &f : sink.Files)
    EXPECT_FALSE(f.Complete);
}

// Cancel sends an E packet: the sender stops at once with a failure, the file stays partial.
TEST(KermitPeers, CancelSendsAnErrorPacketAndTheSenderStops) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit not installed";
  TTempDir dir;
  WriteAll(dir.File("big.bin"), RandomBytes(4 << 20, 47));
  TMemorySink sink;
  TKermitReceiver rx(sink, Setups[0].Options);
  const auto cancelNow = [&] { return !sink.Files.empty() && sink.Files[0].Data.size() > 100000; };
  const TPeerResult r = RunOnPty(rx, "kermit", Kermit(SendCommand(Setups[0], {"big.bin"})), dir.Path(), nullptr, 300000,
                                 nullptr, cancelNow);
  EXPECT_EQ(r.State, TTransferState::Cancelled);
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.ExitCode, -1) << "the sender stopped by itself";
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_TRUE(sink.Files[0].Ended);
  EXPECT_FALSE(sink.Files[0].Complete);
  EXPECT_LT(sink.Files[0].Data.size(), 4 << 20);
  EXPECT_TRUE(rx.Cancel().isEmpty()) << "a second cancel sends nothing";
}

// No peer: packets written by hand from the protocol description, time on the fake clock.
namespace {
// An S asking for check 1, no prefixes, no capabilities.
const QByteArray PlainInit = KermitPacket('S', 0, "~* @-#N1 ");
} // namespace

TEST(Kermit, SilenceAsksTwiceThenTimesOut) {
  TMemorySink sink;
  TKermitReceiver rx(sink);
  EXPECT_TRUE(rx.Start(0).isEmpty()) << "the sender begins by itself";
  EXPECT_TRUE(rx.Tick(19000).isEmpty());
  const QByteArray nak0 = KermitPacket('N', 0, {});
  EXPECT_EQ(rx.Tick(20000), nak0);
  EXPECT_EQ(rx.Tick(40000), nak0);
  const QByteArray last = rx.Tick(60000);
  EXPECT_TRUE(last.startsWith("\x01") && last.contains('E')) << last.toStdString();
  EXPECT_EQ(rx.State(), TTransferState::TimedOut);
  EXPECT_TRUE(rx.Error().contains("No Kermit sender")) << rx.Error().toStdString();
}

TEST(Kermit, AnInitIsAnsweredAndFileAndDataTaken) {
  TMemorySink sink;
  TKermitReceiver rx(sink);
  rx.Start(0);
  const QByteArray ack = rx.Receive("kermit -ir\r" + PlainInit, 10);
  ASSERT_TRUE(ack.startsWith("\x01")) << ack.toStdString();
  EXPECT_EQ(ack[3], 'Y');
  EXPECT_EQ(ack.mid(4, 9), QByteArray("~' @-#N1 ")) << "94, 7 s, no padding, CR, '#', no QBIN, check 1, no repeats";
  EXPECT_EQ(rx.Receive(KermitPacket('F', 1, "REPORT.TXT"), 20), KermitPacket('Y', 1, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('A', 2, "1#123"), 30), KermitPacket('Y', 2, "Y"));
  EXPECT_EQ(rx.Receive(KermitPacket('D', 3, "a#M#J#@##b"), 40), KermitPacket('Y', 3, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('D', 3, "a#M#J#@##b"), 50), KermitPacket('Y', 3, {})) << "a repeat is ACKed again";
  const QByteArray error = rx.Receive(KermitPacket('Z', 4, {}), 60); // 123 bytes announced, 6 came
  EXPECT_EQ(error.mid(3, 1), "E") << error.toStdString();
  EXPECT_EQ(rx.State(), TTransferState::Failed);
  EXPECT_TRUE(rx.Error().contains("REPORT.TXT")) << rx.Error().toStdString();
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(sink.Files[0].Data, QByteArray("a\r\n\0#b", 6));
  EXPECT_FALSE(sink.Files[0].Complete);
}

TEST(Kermit, BadPacketsAreNakedAndAnErrorPacketEnds) {
  TMemorySink sink;
  TKermitReceiver rx(sink);
  rx.Start(0);
  rx.Receive(PlainInit, 10);
  QByteArray bad = KermitPacket('F', 1, "X.BIN");
  bad[6] = 'Y';
  EXPECT_EQ(rx.Receive(bad, 20), KermitPacket('N', 1, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('E', 1, "Disk full"), 30), QByteArray());
  EXPECT_EQ(rx.State(), TTransferState::Failed);
  EXPECT_TRUE(rx.Error().contains("Disk full")) << rx.Error().toStdString();
}

// With a window, a packet that comes early is ACKed and kept, the one passed over is NAKed at once,
// and the data reach the file in order.
TEST(Kermit, AWindowTakesPacketsOutOfOrderAndWritesInOrder) {
  TMemorySink sink;
  TKermitReceiver rx(sink);
  rx.Start(0);
  const QByteArray ack = rx.Receive(KermitPacket('S', 0, "~* @-#N1 $$"), 10); // sliding windows, 4 slots
  EXPECT_EQ(ack.mid(4 + 9, 2), ",$") << "attributes and windows, 4 slots: " << ack.toStdString();
  EXPECT_EQ(rx.WindowSize(), 4);
  EXPECT_EQ(rx.Receive(KermitPacket('F', 1, "W.BIN"), 20), KermitPacket('Y', 1, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('D', 3, "cc"), 30), KermitPacket('N', 2, {}) + KermitPacket('Y', 3, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('D', 4, "dd"), 40), KermitPacket('Y', 4, {}));
  ASSERT_EQ(sink.Files.size(), 0u) << "nothing written before packet 2";
  EXPECT_EQ(rx.Receive(KermitPacket('D', 2, "bb"), 50), KermitPacket('Y', 2, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('D', 3, "cc"), 60), KermitPacket('Y', 3, {})) << "a repeat is ACKed again";
  EXPECT_EQ(rx.Receive(KermitPacket('Z', 5, {}), 70), KermitPacket('Y', 5, {}));
  EXPECT_EQ(rx.Receive(KermitPacket('B', 6, {}), 80), KermitPacket('Y', 6, {}));
  EXPECT_EQ(rx.State(), TTransferState::Done);
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(sink.Files[0].Data, QByteArray("bbccdd"));
  EXPECT_TRUE(sink.Files[0].Complete);
}

// What the line says between two files of a batch (a line while the next file loads, one noise
// byte) is skipped: the batch ends on the sender's B packet, or once every file asked for is here
// and the line stays quiet, when nothing more is asked of a sender that may be gone.
TEST(Kermit, NoLineOrNoiseBetweenFilesEndsABatch) {
  for (const QByteArray &between :
       {QByteArray("\r\nLOADING NEXT FILE\r\n"), QByteArray("\xff"), QByteArray(1, '\0'), QByteArray("\r\n> ")})
    for (const int asked : {0, 2}) {
      SCOPED_TRACE(between.toHex(' ').toStdString() + ", " + std::to_string(asked) + " asked");
      TMemorySink sink;
      sink.Asked = asked;
      TKermitReceiver rx(sink);
      uint64_t now = 0;
      rx.Start(now);
      rx.Receive(PlainInit, now += 10);
      int seq = 1;
      for (const char *name : {"A.BIN", "B.BIN"}) {
        EXPECT_EQ(rx.Receive(KermitPacket('F', seq, name), now += 10), KermitPacket('Y', seq, {}));
        ++seq;
        EXPECT_EQ(rx.Receive(KermitPacket('D', seq, name), now += 10), KermitPacket('Y', seq, {}));
        ++seq;
        EXPECT_EQ(rx.Receive(KermitPacket('Z', seq, {}), now += 10), KermitPacket('Y', seq, {}));
        ++seq;
        rx.Receive(between, now += 10);
        if (sink.Files.size() > 1) break;
        for (int t = 0; t < 30; ++t) // the sender loads the next file for 3 s
          rx.Tick(now += 100);
        ASSERT_EQ(rx.State(), TTransferState::Running) << rx.Error().toStdString();
      }
      if (asked == 0) {
        EXPECT_EQ(rx.Receive(KermitPacket('B', seq, {}), now += 10), KermitPacket('Y', seq, {}));
      } else {
        for (int t = 0; t < 150 && rx.State() == TTransferState::Running; ++t)
          EXPECT_EQ(rx.Tick(now += 100), "") << "nothing more is asked once every file is here";
      }
      EXPECT_EQ(rx.State(), TTransferState::Done) << rx.Error().toStdString();
      ASSERT_EQ(sink.Files.size(), 2u);
      EXPECT_TRUE(sink.Files[0].Complete && sink.Files[1].Complete);
      EXPECT_EQ(sink.Files[1].Data, "B.BIN");
    }
}
