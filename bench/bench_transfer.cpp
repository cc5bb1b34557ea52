// ZMODEM receive: a 20 MB file from lrzsz's `sz` over a socat pseudo-terminal pair, received by our
// receiver (writing a file) and, in the same run and over the same kind of pair, by lrzsz's `rz`.
// Kermit receive: the same file from C-Kermit's sender (kermit -s, its default window and packet
// settings), received by our receiver and by C-Kermit's own receiver (kermit -r).
// Every receiver is timed from the sender's start to its file complete on disk (rz stays up to
// half a minute after that before it exits). The two are timed in turn, five pairs; printed: the
// median of the pairs with min and max. This is the receiver classes alone, driven by a read loop
// of this bench; the download engine's path through the port is timed by a bench of its own.
// Aims: ZMODEM >= 1.2 x rz, Kermit >= 1.5 x kermit -r.
#include "BenchStats.h"
#include "KermitReceiver.h"
#include "ZmodemReceiver.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Rounds = 5;

// Writes the received file; notes when it was complete on disk.
class TFileSink : public TTransferSink {
public:
  TFileSink(QString Dir, const QElapsedTimer &Clock) : FDir(std::move(Dir)), FClock(Clock) {}
  double CompleteAt = -1; // seconds
  ~TFileSink() override {
    if (FFile) std::fclose(FFile);
  }
  int64_t BeginFile(const QString &PeerName, int64_t, QString &Error) override {
    FFile = std::fopen(QFile::encodeName(FDir + u'/' + QFileInfo(PeerName).fileName()), "wb");
    if (!FFile) return Error = "cannot create " + PeerName, -1;
    std::setvbuf(FFile, nullptr, _IOFBF, 1 << 20);
    return 0;
  }
  bool WriteData(QByteArrayView Data, QString &Error) override {
    if (std::fwrite(Data.data(), 1, size_t(Data.size()), FFile) == size_t(Data.size())) return true;
    return Error = "write failed", false;
  }
  bool EndFile(bool Complete, QString &Error) override {
    const bool ok = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (ok && Complete) CompleteAt = FClock.nsecsElapsed() / 1e9;
    return ok || (Error = "close failed", false);
  }

private:
  QString FDir;
  const QElapsedTimer &FClock;
  FILE *FFile = nullptr;
};

// socat joins two pseudo-terminals; the sender sits on one end, a receiver on the other.
class TPtyPair {
public:
  explicit TPtyPair(const QString &Dir)
      : A(Dir + "/pty-a" + QString::number(++FCount)), B(Dir + "/pty-b" + QString::number(FCount)) {
    FSocat.start("socat", {"PTY,link=" + A + ",raw,echo=0", "PTY,link=" + B + ",raw,echo=0"});
    for (int i = 0; i < 500 && !(QFileInfo::exists(A) && QFileInfo::exists(B)); ++i)
      QThread::msleep(10);
  }
  ~TPtyPair() {
    FSocat.terminate();
    FSocat.waitForFinished(2000);
  }
  const QString A, B;

private:
  static inline int FCount = 0;
  QProcess FSocat;
};

void StartSender(QProcess &Sz, const QString &Pty, const QString &File) {
  Sz.setStandardInputFile(Pty);
  Sz.setStandardOutputFile(Pty);
  Sz.setStandardErrorFile(QProcess::nullDevice());
  Sz.start("sz", {"-q", File});
}

uint64_t NowMs(const QElapsedTimer &t) { return uint64_t(t.elapsed()); }

bool WriteAllTo(int Fd, const QByteArray &Bytes) {
  for (qsizetype done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(Fd, Bytes.data() + done, size_t(Bytes.size() - done));
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n > 0) done += n;
  }
  return true;
}

// Seconds from t's start until one of Names holds Size bytes (the receiver writes through to the
// end and closes), or -1 when Receiver ended first or Limit passed. Names: the file in either case.
double UntilComplete(const QElapsedTimer &t, const QStringList &Names, qint64 Size, QProcess &Receiver, qint64 Limit) {
  while (t.elapsed() < Limit) {
    for (const QString &n : Names) {
      struct stat st {};
      if (::stat(QFile::encodeName(n).constData(), &st) == 0 && st.st_size >= Size) return t.nsecsElapsed() / 1e9;
    }
    if (Receiver.waitForFinished(0)) {
      // a last look: it may have closed the file just now
      for (const QString &n : Names)
        if (QFileInfo(n).size() >= Size) return t.nsecsElapsed() / 1e9;
      return -1;
    }
    QThread::usleep(500);
  }
  return -1;
}

// Seconds for lrzsz's rz to the file complete, or -1.
double Rz(const QString &Work, const QString &File) {
  QTemporaryDir out;
  TPtyPair pair(Work);
  QProcess rz;
  rz.setWorkingDirectory(out.path());
  rz.setStandardInputFile(pair.A);
  rz.setStandardOutputFile(pair.A);
  rz.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  rz.start("rz", {"-q", "-y"});
  QProcess sz;
  StartSender(sz, pair.B, File);
  const QString got = out.filePath(QFileInfo(File).fileName());
  const double s = UntilComplete(t, {got}, QFileInfo(File).size(), rz, 120000);
  sz.waitForFinished(5000);
  // rz lingers after the file is complete: its time is taken, end it
  if (!rz.waitForFinished(1000)) {
    rz.kill();
    rz.waitForFinished(3000);
  }
  if (s < 0) {
    std::printf("  rz: the file was not complete\n");
    return -1;
  }
  QFile a(File), b(got);
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll()) {
    std::printf("  rz: the file differs\n");
    return -1;
  }
  return s;
}

// Kermit's sender and receiver run on the line named with -l (they need a terminal).
QStringList KermitArgs(const QString &Pty, const QStringList &Action) {
  return QStringList{"-Y", "-H", "-q", "-l", Pty, "-i"} + Action;
}

bool SameFile(const QString &A, const QString &B, const char *Who) {
  QFile a(A), b(B);
  if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll()) return true;
  std::printf("  %s: the file differs\n", Who);
  return false;
}

// Seconds for our ZMODEM or Kermit receiver against lrzsz's sz or C-Kermit on a pty, or -1.
double Ours(const QString &Work, const QString &File, bool Kermit) {
  QTemporaryDir out;
  TPtyPair pair(Work);
  const int fd = ::open(QFile::encodeName(pair.A), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  QElapsedTimer t;
  TFileSink sink(out.path(), t);
  std::unique_ptr<TTransferReceiver> rx;
  if (Kermit)
    rx = std::make_unique<TKermitReceiver>(sink);
  else
    rx = std::make_unique<TZmodemReceiver>(sink);
  t.start();
  QProcess sender;
  if (Kermit) {
    sender.setStandardOutputFile(QProcess::nullDevice());
    sender.setStandardErrorFile(QProcess::nullDevice());
    sender.start("kermit", KermitArgs(pair.B, {"-s", File}));
  } else {
    StartSender(sender, pair.B, File);
  }
  WriteAllTo(fd, rx->Start(NowMs(t)));
  std::vector<char> buf(1 << 16);
  const qint64 limit = Kermit ? 300000 : 120000;
  while (rx->State() == TTransferState::Running && t.elapsed() < limit) {
    pollfd p{fd, POLLIN, 0};
    QByteArray reply;
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) reply = rx->Receive(QByteArrayView(buf.data(), n), NowMs(t));
    }
    reply += rx->Tick(NowMs(t));
    if (!reply.isEmpty()) WriteAllTo(fd, reply);
  }
  const double s = sink.CompleteAt;
  sender.waitForFinished(5000);
  ::close(fd);
  if (rx->State() != TTransferState::Done || s < 0) {
    std::printf("  ours failed: %s\n", qPrintable(rx->Error()));
    return -1;
  }
  // Kermit sends the name in capitals
  const QString name = QFileInfo(File).fileName();
  return SameFile(File, out.filePath(Kermit ? name.toUpper() : name), Kermit ? "ours (Kermit)" : "ours") ? s : -1;
}

// Seconds for C-Kermit's receiver to the file complete, or -1.
double CKermit(const QString &Work, const QString &File) {
  QTemporaryDir out;
  TPtyPair pair(Work);
  QProcess receiver;
  receiver.setWorkingDirectory(out.path());
  receiver.setStandardOutputFile(QProcess::nullDevice());
  receiver.setStandardErrorFile(QProcess::nullDevice());
  receiver.start("kermit", KermitArgs(pair.A, {"-r"}));
  QThread::msleep(500); // its line open and waiting, as ours is before the sender starts
  QElapsedTimer t;
  t.start();
  QProcess sender;
  sender.setStandardOutputFile(QProcess::nullDevice());
  sender.setStandardErrorFile(QProcess::nullDevice());
  sender.start("kermit", KermitArgs(pair.B, {"-s", File}));
  const QString name = QFileInfo(File).fileName();
  const double s =
      UntilComplete(t, {out.filePath(name), out.filePath(name.toUpper())}, QFileInfo(File).size(), receiver, 300000);
  sender.waitForFinished(5000);
  if (!receiver.waitForFinished(5000)) {
    receiver.kill();
    receiver.waitForFinished(3000);
  }
  if (s < 0 || receiver.exitCode() != 0) {
    std::printf("  kermit -r: the file was not complete\n");
    return -1;
  }
  const QString got = QFileInfo::exists(out.filePath(name)) ? out.filePath(name) : out.filePath(name.toUpper());
  return SameFile(File, got, "kermit -r") ? s : -1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TLoadReport load("transfer");
  for (const char *tool : {"sz", "rz", "socat"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      std::printf("transfer: %s is not installed, skipped\n", tool);
      return 0;
    }
  QTemporaryDir work;
  const QString file = work.filePath("bench20.bin");
  {
    QByteArray data(20 << 20, Qt::Uninitialized);
    std::mt19937 r(20);
    for (char &c : data)
      c = char(r());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 1;
  }
  const double mb = 20.0;
  const bool verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
  // Timed in turn, the order swapped every round, so a busy machine slows both alike.
  auto pairs = [&](const char *What, const char *Peer, double Aim, auto &&OursRun, auto &&PeerRun) {
    std::vector<double> ours, peer, ratio;
    for (int round = 0; round < Rounds; ++round) {
      double a = -1, b = -1;
      if (round % 2 == 0) {
        a = OursRun();
        b = a > 0 ? PeerRun() : -1;
      } else {
        b = PeerRun();
        a = b > 0 ? OursRun() : -1;
      }
      if (a < 0 || b < 0) return false;
      ours.push_back(a), peer.push_back(b), ratio.push_back(b / a);
      if (verbose) std::printf("  round %d: ours %.2f s, %s %.2f s\n", round, a, Peer, b);
    }
    std::printf("transfer: %s, 20 MB, to the file complete:\n  %-15s s: ", What, "ours");
    PrintStats(RunStats(ours));
    std::printf(", %.1f MB/s at the median\n  %-15s s: ", mb / RunStats(ours).Median, Peer);
    PrintStats(RunStats(peer));
    std::printf(", %.1f MB/s at the median\n  speed ours / %s, pair by pair: ", mb / RunStats(peer).Median, Peer);
    const TRunStats r = RunStats(ratio);
    PrintStats(r);
    std::printf("; aim >= %.1f in every pair: %s\n", Aim, r.Min >= Aim ? "met" : "NOT met");
    std::fflush(stdout);
    return true;
  };
  if (!pairs(
          "ZMODEM from sz over a socat pty pair", "rz", 1.2, [&] { return Ours(work.path(), file, false); },
          [&] { return Rz(work.path(), file); }))
    return 1;
  if (QStandardPaths::findExecutable("kermit").isEmpty()) {
    std::printf("transfer: kermit is not installed, Kermit skipped\n");
    return 0;
  }
  if (!pairs(
          "Kermit from kermit -s over a socat pty pair", "kermit -r", 1.5,
          [&] { return Ours(work.path(), file, true); }, [&] { return CKermit(work.path(), file); }))
    return 1;
  return 0;
}
