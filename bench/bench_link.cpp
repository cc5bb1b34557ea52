// Receive path of the instrument link: bytes per second from the simulated instrument
// (quillet-sim --burst) through the shared port component and the instrument's buffer, over the
// simulator's own pseudo-terminal and over loopback TCP, against a plain `head -c` (cat) reading
// the same kind of pty from the same simulator. Aim: never the bottleneck of a 921,600-baud
// instrument (>= 1 MB/s through the pty).
#include "ksInstruments.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

namespace {
constexpr qsizetype Total = 16 << 20;

// quillet-sim serving a burst of Total bytes to the first peer; Where is its device or address.
struct TSim {
  QProcess Process;
  QString Where;
  explicit TSim(const QStringList &Transport) {
#ifdef QUILLET_SIM_PROGRAM
    Process.start(QStringLiteral(QUILLET_SIM_PROGRAM), Transport + QStringList{"--burst", QString::number(Total)});
    if (!Process.waitForStarted(5000)) return;
    static const QRegularExpression re(QStringLiteral("Serving .* on (?:TCP )?(\\S+)"));
    QByteArray out;
    for (int k = 0; k < 100 && Where.isEmpty(); ++k) {
      Process.waitForReadyRead(100);
      out += Process.readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch()) Where = m.captured(1);
    }
#else
    (void)Transport;
#endif
  }
  ~TSim() {
    Process.kill();
    Process.waitForFinished(3000);
  }
};

// Seconds from connecting until the instrument's buffer took Total bytes.
double ThroughInstrument(const QStringList &Transport) {
  TSim sim(Transport);
  if (sim.Where.isEmpty()) return -1;
  TksInstrument i;
  if (sim.Where.startsWith(u'/')) {
    i.SetPortName(sim.Where);
  } else {
    i.SetPortName(QStringLiteral("TCP"));
    i.SetTCPHost(sim.Where);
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

// The same pty read by head -c from the shell that opened it.
double ThroughCat() {
  TSim sim({QStringLiteral("--pty")});
  if (sim.Where.isEmpty()) return -1;
  QProcess cat;
  cat.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  cat.start(QStringLiteral("sh"),
            {"-c", QStringLiteral("exec < %1; stty raw -echo; exec head -c %2").arg(sim.Where).arg(Total)});
  if (!cat.waitForFinished(60000) || cat.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e9;
}

void Print(const char *What, double Seconds) {
  if (Seconds <= 0)
    std::printf("%-38s failed\n", What);
  else
    std::printf("%-38s %8.2f MB/s  (%.3f s for %lld MB)\n", What, Total / Seconds / 1e6, Seconds,
                (long long)(Total >> 20));
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const double cat = ThroughCat();
  const double pty = ThroughInstrument({QStringLiteral("--pty")});
  const double tcp = ThroughInstrument({QStringLiteral("--tcp"), QStringLiteral("0")});
  Print("pty: head -c of the simulator (ref.)", cat);
  Print("pty: port + instrument buffer", pty);
  Print("tcp: port + instrument buffer", tcp);
  if (cat > 0 && pty > 0) std::printf("pty link speed / plain cat speed: %.2f\n", cat / pty);
  if (pty > 0) std::printf("921,600 baud (0.09 MB/s), aim 1 MB/s: %s\n", Total / pty >= 1e6 ? "met" : "NOT met");
  return 0;
}
