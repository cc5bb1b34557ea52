// The X/YMODEM receivers against lrzsz's sx and sb over a pipe pair, with and without a relay
// that corrupts bytes on the way from the sender.
#include "AsciiControls.h"
#include "TestSupport.h"
#include "XYModemReceiver.h"
#include "XYTestSupport.h"
#include <QStandardPaths>

using namespace xytest;

namespace {
using namespace Ascii;

struct TPeerFile {
  const char *Name;
  QByteArray Data;
};

// One block is 128 bytes for XMODEM and 1024 for XMODEM-1K and YMODEM.
std::vector<TPeerFile> CaseFiles(int BlockSize) {
  return {{"empty.bin", {}},
          {"one.bin", QByteArray(1, 'x')},
          {"block.bin", RandomBytes(BlockSize, 7)},
          {"mega.bin", RandomBytes(1 << 20, 11)},
          {"bytes.bin", AllByteValues()}};
}

bool HaveLrzsz() {
  return !QStandardPaths::findExecutable("sx").isEmpty() && !QStandardPaths::findExecutable("sb").isEmpty();
}

// XMODEM carries no size: the file arrives as sent, padded with SUB to the block (sx sends a short
// tail in 128-byte blocks, also with -k).
void ExpectPadded(const QByteArray &Got, const QByteArray &Sent, const char *Name) {
  const qsizetype padded = (Sent.size() + 127) / 128 * 128;
  ASSERT_EQ(Got.size(), padded) << Name;
  EXPECT_TRUE(Got.startsWith(Sent)) << Name;
  EXPECT_EQ(Got.mid(Sent.size()), QByteArray(padded - Sent.size(), SUB)) << Name;
}

TTransferTimeouts QuickTimeouts() {
  TTransferTimeouts t;
  t.HandshakeWait = 55; // 3 s: lrzsz answers at once, a lost request should not cost 20 s
  return t;
}
} // namespace

TEST(XYModemPeers, XmodemFromSx) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz not installed";
  struct TKind {
    TXYModemKind Kind;
    QStringList Options;
    int Block;
  };
  const TKind kinds[] = {
      {TXYModemKind::Xmodem, {}, 128}, {TXYModemKind::XmodemCRC, {}, 128}, {TXYModemKind::Xmodem1K, {"-k"}, 1024}};
  for (const TKind &k : kinds) {
    for (const TPeerFile &f : CaseFiles(k.Block)) {
      SCOPED_TRACE(QString("kind %1, %2").arg(int(k.Kind)).arg(f.Name).toStdString());
      TTempDir dir;
      WriteAll(dir.File(f.Name), f.Data);
      TMemorySink sink;
      TXYModemReceiver rx(sink, k.Kind);
      rx.SetTimeouts(QuickTimeouts());
      const TPeerResult r = RunAgainstPeer(rx, "sx", k.Options + QStringList{"-q", f.Name}, dir.Path());
      ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
      ASSERT_EQ(sink.Files.size(), 1u);
      EXPECT_TRUE(sink.Files[0].Complete);
      EXPECT_EQ(rx.FilesDone(), 1);
      ExpectPadded(sink.Files[0].Data, f.Data, f.Name);
      if (f.Data.size() == k.Block) {
        EXPECT_EQ(sink.Files[0].Data, f.Data);
      }
    }
  }
}

// sb sends 128-byte blocks unless told -k.
TEST(XYModemPeers, YmodemBatchesFromSb) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz not installed";
  const std::vector<TPeerFile> files = CaseFiles(1024);
  const std::vector<std::vector<int>> batches = {{0, 1, 2}, {3, 4, 2}};
  for (TXYModemKind kind : {TXYModemKind::Ymodem, TXYModemKind::YmodemG}) {
    for (const char *blocks : {"-q", "-qk"}) {
      for (const auto &batch : batches) {
        SCOPED_TRACE(QString("kind %1, %2, batch from %3").arg(int(kind)).arg(blocks).arg(batch[0]).toStdString());
        TTempDir dir;
        QStringList args{blocks};
        for (int i : batch) {
          WriteAll(dir.File(files[i].Name), files[i].Data);
          args << files[i].Name;
        }
        TMemorySink sink;
        TXYModemReceiver rx(sink, kind);
        rx.SetTimeouts(QuickTimeouts());
        const TPeerResult r = RunAgainstPeer(rx, "sb", args, dir.Path());
        ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
        ASSERT_EQ(sink.Files.size(), batch.size());
        EXPECT_EQ(rx.FilesDone(), int(batch.size()));
        for (size_t n = 0; n < batch.size(); ++n) {
          const TPeerFile &f = files[batch[n]];
          EXPECT_EQ(sink.Files[n].Name, QString(f.Name));
          EXPECT_EQ(sink.Files[n].Size, f.Data.size()) << f.Name;
          EXPECT_TRUE(sink.Files[n].Complete) << f.Name;
          EXPECT_TRUE(sink.Files[n].Data == f.Data) << f.Name << ": " << sink.Files[n].Data.size();
        }
      }
    }
  }
}

// One byte in 20,000 corrupted, both ways: the CRC catches it, the block comes again, the file is
// exact. (A damaged answer costs the sender's own 10 s time-out.)
TEST(XYModemPeers, NoisyLineStillDeliversExactFiles) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz not installed";
  const QByteArray mega = RandomBytes(1 << 20, 23);
  {
    TTempDir dir;
    WriteAll(dir.File("mega.bin"), mega);
    TMemorySink sink;
    TXYModemReceiver rx(sink, TXYModemKind::XmodemCRC);
    rx.SetTimeouts(QuickTimeouts());
    TFaultRelay relay(20000, 1), back(20000, 11);
    const TPeerResult r = RunAgainstPeer(rx, "sx", {"-q", "mega.bin"}, dir.Path(), &relay, 600000, &back);
    ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
    EXPECT_GT(relay.Flipped, 20);
    ASSERT_EQ(sink.Files.size(), 1u);
    ExpectPadded(sink.Files[0].Data, mega, "mega.bin");
  }
  {
    TTempDir dir;
    WriteAll(dir.File("mega.bin"), mega);
    WriteAll(dir.File("bytes.bin"), AllByteValues());
    WriteAll(dir.File("one.bin"), "z");
    TMemorySink sink;
    TXYModemReceiver rx(sink, TXYModemKind::Ymodem);
    rx.SetTimeouts(QuickTimeouts());
    TFaultRelay relay(20000, 2), back(20000, 12);
    const TPeerResult r =
        RunAgainstPeer(rx, "sb", {"-qk", "mega.bin", "bytes.bin", "one.bin"}, dir.Path(), &relay, 600000, &back);
    ASSERT_EQ(r.State, TTransferState::Done) << r.Error.toStdString();
    EXPECT_GT(relay.Flipped, 20);
    ASSERT_EQ(sink.Files.size(), 3u);
    EXPECT_TRUE(sink.Files[0].Data == mega);
    EXPECT_EQ(sink.Files[1].Data, AllByteValues());
    EXPECT_EQ(sink.Files[2].Data, QByteArray("z"));
  }
}

// A line too bad for any block to pass: the receiver gives up after its retries, says why, and
// leaves the file partial.
TEST(XYModemPeers, HopelessLineFailsWithReason) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz not installed";
  for (auto [kind, program] : {std::pair{TXYModemKind::XmodemCRC, "sx"}, std::pair{TXYModemKind::Ymodem, "sb"}}) {
    TTempDir dir;
    WriteAll(dir.File("data.bin"), RandomBytes(64 * 1024, 5));
    TMemorySink sink;
    TXYModemReceiver rx(sink, kind);
    rx.SetTimeouts(QuickTimeouts());
    TFaultRelay relay(40, 3);
    // its retries end long before this deadline: a receiver still running there is cancelled
    const TPeerResult r = RunAgainstPeer(rx, program, {"-q", "data.bin"}, dir.Path(), &relay, 60000);
    EXPECT_EQ(r.State, TTransferState::Failed) << program;
    EXPECT_TRUE(r.Error.contains("Too many errors")) << r.Error.toStdString();
    for (const TFile &f : sink.Files)
      EXPECT_FALSE(f.Complete);
  }
}
