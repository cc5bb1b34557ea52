// The ZMODEM receiver against the real lrzsz sender `sz` over a pipe pair, with a relay between
// them that can corrupt bytes.
#include "TestSupport.h"
#include "ZmodemReceiver.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <random>

namespace {

struct THeldFile {
  QString Name;
  int64_t Size = -1;
  QByteArray Data;
  bool Ended = false, Complete = false;
};

// Files in memory; Held gives the part of a file already here (crash recovery).
class THeldSink : public TTransferSink {
public:
  std::vector<THeldFile> Files;
  QMap<QString, QByteArray> Held;
  bool GivesCrc = false; // offers the held part's CRC-32 for the sender to check
  int Discarded = 0;
  int64_t Written = 0;
  int64_t BeginFile(const QString &PeerName, int64_t Size, QString &) override {
    Files.push_back({PeerName, Size, Held.value(PeerName), false, false});
    return Files.back().Data.size();
  }
  bool WriteData(QByteArrayView Data, QString &Error) override {
    if (Files.empty() || Files.back().Ended) return Error = "write outside a file", false;
    Files.back().Data.append(Data);
    Written += Data.size();
    return true;
  }
  bool HeldCrc32(int64_t Length, uint32_t &Crc) override {
    if (!GivesCrc || Length != Files.back().Data.size()) return false;
    Crc = 0xFFFFFFFFu;
    for (char ch : Files.back().Data) {
      Crc ^= uint8_t(ch);
      for (int k = 0; k < 8; ++k)
        Crc = (Crc & 1) ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
    }
    Crc = ~Crc;
    return true;
  }
  bool DiscardHeld(QString &) override {
    Files.back().Data.clear();
    ++Discarded;
    return true;
  }
  bool EndFile(bool Complete, QString &) override {
    Files.back().Ended = true;
    Files.back().Complete = Complete;
    return true;
  }
};

// Flips one byte in Rate (0: none) on the way from the sender, seeded so a failure repeats.
struct TFlipRelay {
  int Rate = 0;
  std::mt19937 Random{20261213};
  qsizetype Next = -1; // bytes to pass before the next flip
  int Corrupted = 0;
  void Apply(QByteArray &Bytes) {
    if (Rate <= 0) return;
    std::geometric_distribution<qsizetype> gap(1.0 / Rate);
    std::uniform_int_distribution<int> flip(1, 255);
    if (Next < 0) Next = gap(Random);
    for (; Next < Bytes.size(); Next += gap(Random) + 1) {
      Bytes[Next] = char(uint8_t(Bytes[Next]) ^ flip(Random));
      ++Corrupted;
    }
    Next -= Bytes.size();
  }
};

QByteArray SeededBytes(int n, unsigned seed) {
  std::mt19937 r(seed);
  QByteArray b(n, Qt::Uninitialized);
  for (char &c : b)
    c = char(r());
  return b;
}

QByteArray EveryByteFourTimes() {
  QByteArray b;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i)
      b += char(i);
  return b;
}

struct TSenderRun {
  int ExitCode = -1;
  bool SenderExited = false;
  qint64 Ms = 0; // on the receiver's clock: real time over the suite's time factor
};

// Runs sz with Args in Dir and drives the receiver until both are done or LimitMs (scaled) passed,
// a limit only for a run that hangs. The receiver's clock runs slower by the suite's time factor,
// so its time-outs grow with every other deadline. CancelAfter > 0: the user cancels once that
// many bytes were written.
TSenderRun RunSz(const QString &Dir, const QStringList &Args, TZmodemReceiver &Rx, TFlipRelay &Relay, THeldSink &Sink,
                 int LimitMs = 300000, int64_t CancelAfter = 0) {
  TSenderRun run;
  QProcess sz;
  sz.setWorkingDirectory(Dir);
  sz.setProcessChannelMode(QProcess::SeparateChannels);
  sz.setStandardErrorFile(QProcess::nullDevice());
  sz.start(QStringLiteral("sz"), QStringList{"-q"} + Args);
  if (!sz.waitForStarted(Scaled(10000))) return run;
  QElapsedTimer clock;
  clock.start();
  const auto now = [&] { return uint64_t(double(clock.elapsed()) / TimeScale()); };
  sz.write(Rx.Start(now()));
  bool cancelled = false;
  while (clock.elapsed() < Scaled(LimitMs)) {
    sz.waitForReadyRead(20);
    QByteArray in = sz.readAllStandardOutput();
    if (Rx.State() == TTransferState::Running) {
      QByteArray out;
      if (!in.isEmpty()) {
        Relay.Apply(in);
        out += Rx.Receive(in, now());
      }
      out += Rx.Tick(now());
      if (CancelAfter > 0 && !cancelled && Sink.Written >= CancelAfter) {
        cancelled = true;
        out += Rx.Cancel();
      }
      // Write at once: waiting for output alone never flushes what we queued.
      if (!out.isEmpty() && sz.state() == QProcess::Running) {
        sz.write(out);
        sz.waitForBytesWritten(Scaled(10000));
      }
    }
    if (sz.state() == QProcess::NotRunning) {
      run.SenderExited = true;
      run.ExitCode = sz.exitStatus() == QProcess::NormalExit ? sz.exitCode() : -1;
      if (Rx.State() != TTransferState::Running) break;
    }
  }
  if (!run.SenderExited) {
    sz.kill();
    sz.waitForFinished(Scaled(10000));
  }
  run.Ms = qint64(now());
  return run;
}

class ZmodemSz : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("sz")).isEmpty()) GTEST_SKIP() << "lrzsz's sz is not installed";
  }
  QString Put(const QString &Name, const QByteArray &Data) {
    WriteAll(FDir.File(Name), Data);
    return Name;
  }
  TTempDir FDir;
};

struct TFileCase {
  const char *Name;
  QByteArray Data;
};

std::vector<TFileCase> FileCases() {
  return {{"empty.bin", {}},
          {"one.bin", "x"},
          {"block.bin", SeededBytes(1024, 1)},
          {"random.bin", SeededBytes(1 << 20, 2)},
          {"all256.bin", EveryByteFourTimes()}};
}

} // namespace

TEST_F(ZmodemSz, SingleFilesArriveByteExact) {
  for (const TFileCase &f : FileCases()) {
    Put(f.Name, f.Data);
    THeldSink sink;
    TFlipRelay relay;
    TZmodemReceiver rx(sink);
    const TSenderRun run = RunSz(FDir.Path(), {f.Name}, rx, relay, sink);
    ASSERT_EQ(rx.State(), TTransferState::Done) << f.Name << ": " << rx.Error().toStdString();
    EXPECT_EQ(run.ExitCode, 0) << f.Name;
    ASSERT_EQ(sink.Files.size(), 1u) << f.Name;
    EXPECT_EQ(sink.Files[0].Name, QString::fromLatin1(f.Name));
    EXPECT_EQ(sink.Files[0].Size, f.Data.size()) << f.Name;
    EXPECT_TRUE(sink.Files[0].Complete) << f.Name;
    EXPECT_TRUE(sink.Files[0].Data == f.Data) << f.Name;
    EXPECT_EQ(rx.FilesDone(), 1);
    EXPECT_TRUE(rx.Error().isEmpty());
  }
}

// The receiver's ZRINIT decides the check: CRC-32 offered or not; 8 K blocks from the start.
TEST_F(ZmodemSz, BatchesArriveAsSeparateFilesInEveryFrameMode) {
  struct TMode {
    const char *Label;
    bool Crc32;
    QStringList Args;
  };
  const TMode modes[] = {{"crc32", true, {}},
                         {"crc16", false, {}},
                         {"crc32 8k", true, {"--start-8k"}},
                         {"crc16 8k", false, {"--start-8k"}}};
  const QByteArray a = SeededBytes(1 << 20, 3), b = EveryByteFourTimes(), c;
  const QStringList names = {Put("a.dat", a), Put("b.dat", b), Put("c.dat", c)};
  for (const TMode &m : modes) {
    THeldSink sink;
    TFlipRelay relay;
    TZmodemOptions opt;
    opt.Crc32 = m.Crc32;
    TZmodemReceiver rx(sink, opt);
    const TSenderRun run = RunSz(FDir.Path(), m.Args + names, rx, relay, sink);
    ASSERT_EQ(rx.State(), TTransferState::Done) << m.Label << ": " << rx.Error().toStdString();
    EXPECT_EQ(run.ExitCode, 0) << m.Label;
    EXPECT_EQ(rx.LastFrameCrc32(), m.Crc32) << m.Label;
    EXPECT_EQ(rx.FilesDone(), 3) << m.Label;
    ASSERT_EQ(sink.Files.size(), 3u) << m.Label;
    const QByteArray expected[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sink.Files[i].Name, names[i]) << m.Label;
      EXPECT_TRUE(sink.Files[i].Complete) << m.Label;
      EXPECT_TRUE(sink.Files[i].Data == expected[i]) << m.Label << " " << names[i].toStdString();
    }
  }
}

TEST_F(ZmodemSz, CorruptedBytesAreRecoveredByZrpos) {
  struct TCase {
    int Rate;
    bool Crc32;
    QStringList Args;
  };
  const TCase cases[] = {{20000, true, {}}, {2000, true, {}}, {2000, false, {}}, {2000, true, {"--start-8k"}}};
  const QByteArray data = SeededBytes(1 << 20, 4);
  Put("noisy.bin", data);
  for (const TCase &c : cases) {
    const std::string label =
        std::to_string(c.Rate) + (c.Crc32 ? " crc32 " : " crc16 ") + c.Args.join(' ').toStdString();
    THeldSink sink;
    TFlipRelay relay;
    relay.Rate = c.Rate;
    TZmodemOptions opt;
    opt.Crc32 = c.Crc32;
    opt.ResendMs = 500; // sz now and then waits after a ZRPOS; a pipe is quick to answer
    TZmodemReceiver rx(sink, opt);
    const TSenderRun run = RunSz(FDir.Path(), c.Args + QStringList{"noisy.bin"}, rx, relay, sink);
    ASSERT_EQ(rx.State(), TTransferState::Done) << label << ": " << rx.Error().toStdString();
    EXPECT_GT(relay.Corrupted, 0) << label;
    EXPECT_GT(rx.Recoveries(), 0) << label;
    ASSERT_EQ(sink.Files.size(), 1u) << label;
    EXPECT_TRUE(sink.Files[0].Complete) << label;
    EXPECT_TRUE(sink.Files[0].Data == data) << label;
    EXPECT_EQ(run.ExitCode, 0) << label;
  }
}

TEST_F(ZmodemSz, ALineTooBadFailsWithinTheRetryLimit) {
  Put("lost.bin", SeededBytes(1 << 20, 5));
  THeldSink sink;
  TFlipRelay relay;
  relay.Rate = 4;
  TZmodemOptions opt;
  opt.TimeoutMs = 1000;
  opt.Retries = 2;
  TZmodemReceiver rx(sink, opt);
  // its retries end long before this deadline: a receiver still running at it fails the test
  const TSenderRun run = RunSz(FDir.Path(), {"lost.bin"}, rx, relay, sink, 20000);
  EXPECT_TRUE(rx.State() == TTransferState::Failed || rx.State() == TTransferState::TimedOut);
  EXPECT_FALSE(rx.Error().isEmpty());
  for (const THeldFile &f : sink.Files)
    EXPECT_FALSE(f.Complete);
  EXPECT_NE(run.ExitCode, 0);
}

// The held part is appended to as the sink says; with its CRC given, only after the sender's own
// CRC of its first bytes agrees, else the file comes whole.
TEST_F(ZmodemSz, APartialFileResumesWhereItStopped) {
  const QByteArray data = SeededBytes(1 << 20, 6);
  Put("part.bin", data);
  QByteArray other = data.left(300000);
  other[1234] = char(other[1234] ^ 1);
  struct TCase {
    const char *Label;
    bool GivesCrc;
    QByteArray Held;
    int64_t Written;
    int Discarded;
  };
  const TCase cases[] = {{"unchecked", false, data.left(300000), data.size() - 300000, 0},
                         {"checked", true, data.left(300000), data.size() - 300000, 0},
                         {"checked, differs", true, other, data.size(), 1}};
  for (const TCase &c : cases) {
    THeldSink sink;
    sink.Held["part.bin"] = c.Held;
    sink.GivesCrc = c.GivesCrc;
    TFlipRelay relay;
    TZmodemReceiver rx(sink);
    const TSenderRun run = RunSz(FDir.Path(), {"-r", "part.bin"}, rx, relay, sink);
    ASSERT_EQ(rx.State(), TTransferState::Done) << c.Label << ": " << rx.Error().toStdString();
    EXPECT_EQ(run.ExitCode, 0) << c.Label;
    ASSERT_EQ(sink.Files.size(), 1u) << c.Label;
    EXPECT_TRUE(sink.Files[0].Data == data) << c.Label;
    EXPECT_EQ(sink.Written, c.Written) << c.Label;
    EXPECT_EQ(sink.Discarded, c.Discarded) << c.Label;
  }
}

TEST_F(ZmodemSz, APartHeldLongerThanTheSendersFileFails) {
  Put("short.bin", SeededBytes(1000, 7));
  THeldSink sink;
  sink.Held["short.bin"] = SeededBytes(2000, 7);
  TFlipRelay relay;
  TZmodemReceiver rx(sink);
  RunSz(FDir.Path(), {"-r", "short.bin"}, rx, relay, sink);
  EXPECT_EQ(rx.State(), TTransferState::Failed);
  EXPECT_TRUE(rx.Error().contains("short.bin")) << rx.Error().toStdString();
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_FALSE(sink.Files[0].Complete);
}

TEST_F(ZmodemSz, CancelSendsTheCanSequenceAndTheSenderStops) {
  Put("big.bin", SeededBytes(4 << 20, 8));
  THeldSink sink;
  TFlipRelay relay;
  TZmodemReceiver rx(sink);
  const TSenderRun run = RunSz(FDir.Path(), {"big.bin"}, rx, relay, sink, 300000, 100000);
  EXPECT_EQ(rx.State(), TTransferState::Cancelled);
  EXPECT_TRUE(run.SenderExited);
  EXPECT_NE(run.ExitCode, 0);
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_TRUE(sink.Files[0].Ended);
  EXPECT_FALSE(sink.Files[0].Complete);
  EXPECT_TRUE(rx.Cancel().isEmpty()) << "a second cancel sends nothing";
}

// No peer: time-outs on the fake clock.
TEST(Zmodem, SilenceResendsTheHeaderThenTimesOut) {
  THeldSink sink;
  TZmodemOptions opt;
  opt.TimeoutMs = 5000;
  opt.Retries = 2;
  TZmodemReceiver rx(sink, opt);
  const QByteArray init = rx.Start(0);
  EXPECT_TRUE(init.startsWith("**\x18"
                              "B01"))
      << init.toStdString();
  EXPECT_TRUE(rx.Tick(4999).isEmpty());
  EXPECT_EQ(rx.Tick(5000), init);
  EXPECT_EQ(rx.Tick(10000), init);
  const QByteArray last = rx.Tick(15000);
  EXPECT_TRUE(last.startsWith("\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b")) << last.toStdString();
  EXPECT_EQ(rx.State(), TTransferState::TimedOut);
  EXPECT_TRUE(rx.Error().contains("15 s")) << rx.Error().toStdString();
}

TEST(Zmodem, FiveCanFromTheSenderAbort) {
  THeldSink sink;
  TZmodemReceiver rx(sink);
  rx.Start(0);
  rx.Receive("rz\r**\x18\x18\x18\x18\x18", 10);
  EXPECT_EQ(rx.State(), TTransferState::Failed);
  EXPECT_TRUE(rx.Error().contains("cancelled")) << rx.Error().toStdString();
}
