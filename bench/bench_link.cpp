// Receive path of the instrument link: bytes per second through the shared port component and the
// instrument's buffer, over a pseudo-terminal and over loopback TCP, against a plain `head -c`
// reading the same kind of line. The writer is a plain source (this program started again with
// --source: 64 KiB blocking writes of instrument lines), which keeps ahead of both readers; the
// simulated instrument writes its pty at about 20 MB/s and would set the pace for both.
// Five pairs per line, the two timed in turn; printed: median with min and max, and the ratio
// pair by pair. Aims: >= 0.8 x head -c over the pty; never the bottleneck of a 921,600-baud
// instrument (>= 1 MB/s).
#include "BenchStats.h"
#include "ksInstruments.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr qsizetype Total = 16 << 20;
constexpr int Rounds = 5;

// ---- the source (this program with --source pty|tcp) ----

bool WriteAll(int Fd, const QByteArray &Bytes) {
  for (qsizetype done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(Fd, Bytes.constData() + done, size_t(std::min<qsizetype>(Bytes.size() - done, 1 << 16)));
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EINTR)
      return false;
  }
  return true;
}

// Says where it serves, writes Total bytes of lines to the first reader, then waits to be ended
// (a pty's unread bytes go with its master).
int Source(const char *Kind) {
  QByteArray data;
  data.reserve(Total + 100);
  for (long i = 0; data.size() < Total; ++i)
    data += QByteArray::number(qlonglong(i)).rightJustified(8, '0') + ",12.345,1023.456,35.12,00042\r\n";
  data.truncate(Total);
  int out = -1;
  if (std::strcmp(Kind, "pty") == 0) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave); // the master reports a hang-up until a reader opens the device
    std::printf("Serving on %s\n", name);
    std::fflush(stdout);
    for (;;) {
      pollfd p{master, POLLOUT, 0};
      ::poll(&p, 1, 0);
      if (!(p.revents & POLLHUP)) break;
      ::usleep(200);
    }
    out = master;
  } else {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return 1;
    std::printf("Serving on TCP 127.0.0.1:%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    out = ::accept(listener, nullptr, nullptr);
    if (out < 0) return 1;
  }
  if (!WriteAll(out, data)) return 1;
  ::pause();
  return 0;
}

// ---- the readers ----

// The source started; Where is its device or host:port.
struct TSource {
  QProcess Process;
  QString Where;
  explicit TSource(const QString &Kind) {
    Process.start(QCoreApplication::applicationFilePath(), {"--source", Kind});
    if (!Process.waitForStarted(5000)) return;
    static const QRegularExpression re(QStringLiteral("Serving on (?:TCP )?(\\S+)"));
    QByteArray out;
    for (int k = 0; k < 100 && Where.isEmpty(); ++k) {
      Process.waitForReadyRead(100);
      out += Process.readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch()) Where = m.captured(1);
    }
  }
  ~TSource() {
    Process.kill();
    Process.waitForFinished(3000);
  }
};

// Seconds from connecting until the instrument's buffer took Total bytes, or -1.
double ThroughInstrument(const QString &Kind) {
  TSource src(Kind);
  if (src.Where.isEmpty()) return -1;
  TksInstrument i;
  if (src.Where.startsWith(u'/')) {
    i.SetPortName(src.Where);
  } else {
    i.SetPortName(QStringLiteral("TCP"));
    i.SetTCPHost(src.Where);
  }
  // Counted from the buffer's subscribers: what every view and recorder is handed.
  qsizetype got = 0;
  TComponent counter;
  i.OnReceive()->Add(&counter,
                     TBufferEvent::Bind(&counter, [&got](TObject *, const QByteArray &b) { got += b.size(); }));
  QElapsedTimer t;
  t.start();
  if (!i.Connect()) return -1;
  while (got < Total && t.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double s = t.nsecsElapsed() / 1e9;
  return got >= Total ? s : -1;
}

// The same kind of line read by head -c, or -1. Timed as ours is, from the line opened: bash is
// started first and waits for the word, then opens the line and becomes head by exec (the source
// made the pty raw before any reader opened it), so no process is started inside the clock.
double ThroughHead(const QString &Kind) {
  TSource src(Kind);
  if (src.Where.isEmpty()) return -1;
  const QString line =
      src.Where.startsWith(u'/') ? src.Where : QStringLiteral("/dev/tcp/") + QString(src.Where).replace(u':', u'/');
  QProcess head;
  head.setStandardOutputFile(QProcess::nullDevice());
  head.setReadChannel(QProcess::StandardError);
  head.start(QStringLiteral("bash"),
             {"-c", QStringLiteral("echo ready >&2; read -r go; exec head -c %1 < %2").arg(Total).arg(line)});
  QByteArray said;
  while (!said.contains("ready\n") && head.waitForReadyRead(10000))
    said += head.readAllStandardError();
  if (!said.contains("ready\n")) return -1;
  QElapsedTimer t;
  t.start();
  head.write("go\n");
  head.waitForBytesWritten(10000);
  if (!head.waitForFinished(60000) || head.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e9;
}

// Five pairs over one kind of line; false when a run failed.
bool Pairs(const QString &Kind, const char *Name) {
  std::vector<double> ours, head, ratio;
  for (int round = 0; round < Rounds; ++round) {
    double a = -1, b = -1;
    if (round % 2 == 0) {
      a = ThroughInstrument(Kind);
      b = ThroughHead(Kind);
    } else {
      b = ThroughHead(Kind);
      a = ThroughInstrument(Kind);
    }
    if (a <= 0 || b <= 0) {
      std::printf("link: %s: %s failed\n", Name, a <= 0 ? "port + instrument buffer" : "head -c");
      return false;
    }
    ours.push_back(Total / a / 1e6), head.push_back(Total / b / 1e6), ratio.push_back(b / a);
  }
  std::printf("link: %s, %lld MB from a plain source:\n  port + instrument buffer MB/s: ", Name,
              (long long)(Total >> 20));
  PrintStats(RunStats(ours), "%.1f");
  std::printf("\n  head -c (ref.)           MB/s: ");
  PrintStats(RunStats(head), "%.1f");
  std::printf("\n  speed ours / head -c, pair by pair: ");
  const TRunStats r = RunStats(ratio);
  PrintStats(r);
  if (Kind == u"pty") std::printf("; aim >= 0.8 at the median: %s", r.Median >= 0.8 ? "met" : "NOT met");
  std::printf("\n  921,600 baud is 0.09 MB/s; aim >= 1 MB/s in every run: %s\n",
              RunStats(ours).Min >= 1 ? "met" : "NOT met");
  std::fflush(stdout);
  return true;
}
} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--source") == 0) return Source(argv[2]);
  QCoreApplication app(argc, argv);
  const TLoadReport load("link");
  const bool pty = Pairs(QStringLiteral("pty"), "pseudo-terminal");
  const bool tcp = Pairs(QStringLiteral("tcp"), "loopback TCP");
  return pty && tcp ? 0 : 1;
}
