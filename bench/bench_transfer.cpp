// ZMODEM receive: a 20 MB file from lrzsz's `sz` over a socat pseudo-terminal pair, received by our
// receiver (writing a file) and, in the same run and over the same kind of pair, by lrzsz's `rz`.
// Kermit receive: the same file from C-Kermit's sender (kermit -s, its default window and packet
// settings), received by our receiver and by C-Kermit's own receiver (kermit -r).
// References: rz and kermit -r. Prints both rates and reference / ours (aim >= 1).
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
#include <termios.h>
#include <unistd.h>

namespace {

class TFileSink : public TTransferSink {
public:
  explicit TFileSink(QString Dir) : FDir(std::move(Dir)) {}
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
  bool EndFile(bool, QString &Error) override {
    const bool ok = std::fclose(FFile) == 0;
    FFile = nullptr;
    return ok || (Error = "close failed", false);
  }

private:
  QString FDir;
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

// Seconds for lrzsz's rz, or -1.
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
  if (!rz.waitForFinished(120000) || rz.exitCode() != 0) return -1;
  const double s = t.elapsed() / 1000.0;
  sz.waitForFinished(5000);
  QFile a(File), b(out.filePath(QFileInfo(File).fileName()));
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
  TFileSink sink(out.path());
  std::unique_ptr<TTransferReceiver> rx;
  if (Kermit)
    rx = std::make_unique<TKermitReceiver>(sink);
  else
    rx = std::make_unique<TZmodemReceiver>(sink);
  QElapsedTimer t;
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
  const double s = t.elapsed() / 1000.0;
  sender.waitForFinished(5000);
  ::close(fd);
  if (rx->State() != TTransferState::Done) {
    std::printf("  ours failed: %s\n", qPrintable(rx->Error()));
    return -1;
  }
  // Kermit sends the name in capitals
  const QString name = QFileInfo(File).fileName();
  return SameFile(File, out.filePath(Kermit ? name.toUpper() : name), Kermit ? "ours (Kermit)" : "ours") ? s : -1;
}

// Seconds for C-Kermit's receiver, or -1.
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
  if (!receiver.waitForFinished(300000) || receiver.exitCode() != 0) return -1;
  const double s = t.elapsed() / 1000.0;
  sender.waitForFinished(5000);
  const QString name = QFileInfo(File).fileName();
  const QString got = QFileInfo::exists(out.filePath(name)) ? out.filePath(name) : out.filePath(name.toUpper());
  return SameFile(File, got, "kermit -r") ? s : -1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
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
  // Alternate the two so a busy machine slows both alike; keep each one's best.
  double ours = 1e9, rz = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double a = Ours(work.path(), file, false), b = Rz(work.path(), file);
    if (a < 0 || b < 0) return 1;
    ours = std::min(ours, a), rz = std::min(rz, b);
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) std::printf("  round %d: ours %.2f s, rz %.2f s\n", round, a, b);
  }
  const double mb = 20.0;
  std::printf("transfer: ZMODEM 20 MB from sz over a socat pty pair: ours %.1f MB/s, rz %.1f MB/s; "
              "ratio %.2f\n",
              mb / ours, mb / rz, rz / ours);
  std::fflush(stdout);
  if (QStandardPaths::findExecutable("kermit").isEmpty()) {
    std::printf("transfer: kermit is not installed, Kermit skipped\n");
    return 0;
  }
  double oursK = 1e9, ck = 1e9;
  for (int round = 0; round < 2; ++round) {
    const double a = Ours(work.path(), file, true), b = CKermit(work.path(), file);
    if (a < 0 || b < 0) return 1;
    oursK = std::min(oursK, a), ck = std::min(ck, b);
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
      std::printf("  round %d: ours %.2f s, kermit -r %.2f s\n", round, a, b);
  }
  std::printf("transfer: Kermit 20 MB from kermit -s over a socat pty pair: ours %.1f MB/s, kermit -r %.1f MB/s; "
              "ratio %.2f\n",
              mb / oursK, mb / ck, ck / oursK);
  return 0;
}
