// A terminal window fed 1 MB/s while it records its instrument's data to a file: lines from the
// simulated instrument (quillet-sim, one "burst" of streamed lines a second over loopback TCP),
// and random bytes from a loopback TCP peer of our own; three runs of 20 s of each, the sources
// in turn (60 s of each in all). The window's buffer is full within the first second, so a run
// of 20 s times what a longer one does. Each frame takes what arrived since the last one and
// repaints the window at 1200 x 800. Prints the median and 99th-percentile frame time of each
// run and over the runs (aim: median under 16 ms in every run), the resident memory every 10 s
// beside the buffer's limit (a flat curve once the buffer is full shows that memory is bounded by
// that limit, whatever the run's length) and whether the recorded file holds every byte sent.
// Serial terminals users pick freeze at a few thousand lines a second.
#include "BenchStats.h"
#include "ksInstruments.h"
#include "ksTerminalForm.h"
#include "tqBuffers.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {
constexpr int Seconds = 20, Runs = 3;
constexpr qint64 PerSecond = 1 << 20;
constexpr int SampleEvery = 10; // s between two samples of the resident memory

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

long ResidentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

struct TRun {
  std::vector<double> Frames;
  qint64 Sent = 0, Recorded = 0;
  long RssKb = 0;
  std::vector<std::pair<int, long>> Curve; // (s, kB) every SampleEvery s
};

bool Whole(const TRun &r) { return r.Sent > 0 && r.Recorded >= r.Sent; }

// The simulator sends whole lines, so a burst may run a few bytes past the size asked for.
// Runs the window against an instrument connected to Where ("host:port") while Feed() sends a
// second's worth each second; Sent() tells how many bytes went out.
TRun Run(const QString &Where, const std::function<void()> &Feed, const std::function<qint64()> &Sent) {
  TRun r;
  QTemporaryDir dir;
  std::unique_ptr<TfrmTerminal> form(NewChildForm<TfrmTerminal>(nullptr));
  form->resize(1200, 800);
  form->show();
  auto *ks = dynamic_cast<TksInstrument *>(form->Instrument());
  ks->SetPortURL(QStringLiteral("tcp://") + Where);
  if (!ks->Connect()) {
    std::printf("  cannot connect to %s: %s\n", qPrintable(Where), qPrintable(ks->LastError()));
    return r;
  }
  const QString capture = dir.filePath(QStringLiteral("terminal.txt"));
  ks->RecordFile(capture);
  QElapsedTimer clock, frame;
  clock.start();
  qint64 nextFeed = 0, nextSample = 0;
  while (clock.elapsed() < Seconds * 1000) {
    if (clock.elapsed() >= nextSample) {
      r.Curve.emplace_back(int(nextSample / 1000), ResidentKb());
      nextSample += SampleEvery * 1000;
    }
    if (clock.elapsed() >= nextFeed) {
      Feed();
      nextFeed += 1000;
    }
    frame.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    form->repaint();
    r.Frames.push_back(double(frame.nsecsElapsed()) / 1e6);
    const qint64 rest = 16 - frame.elapsed();
    if (rest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rest));
  }
  // What is still on the way arrives.
  QElapsedTimer tail;
  tail.start();
  while (tail.elapsed() < 5000 && QFileInfo(capture).size() < Sent())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents();
  ks->SetRecording(false);
  r.Sent = Sent();
  r.Recorded = QFileInfo(capture).size();
  r.RssKb = ResidentKb();
  r.Curve.emplace_back(Seconds, r.RssKb);
  ks->Disconnect();
  return r;
}

void Print(const char *Name, int Run, const TRun &r) {
  std::printf("%s, run %d: %zu frames, median %.2f ms, p99 %.2f ms; memory at the end %.1f MB; "
              "sent %lld bytes, recorded %lld (%s)\n",
              Name, Run, r.Frames.size(), Percentile(r.Frames, 0.5), Percentile(r.Frames, 0.99), r.RssKb / 1024.0,
              qlonglong(r.Sent), qlonglong(r.Recorded), Whole(r) ? "nothing lost" : "BYTES MISSING");
  std::printf("  resident memory:");
  for (const auto &[s, kb] : r.Curve)
    std::printf(" %d s %.1f MB;", s, kb / 1024.0);
  if (r.Curve.size() > 2)
    std::printf(" growth after the first %d s: %+.1f MB", SampleEvery,
                (r.Curve.back().second - r.Curve[1].second) / 1024.0);
  std::printf("\n");
  std::fflush(stdout);
}

// One source's runs: the median frame and the 99th percentile of each run, over the runs.
struct TSource {
  explicit TSource(const char *N) : Name(N) {}
  const char *Name;
  std::vector<double> Medians, P99s;
  bool AllWhole = true;
  int Failed = 0;

  void Add(const TRun &r) {
    if (r.Frames.empty()) {
      ++Failed;
      return;
    }
    Medians.push_back(Percentile(r.Frames, 0.5));
    P99s.push_back(Percentile(r.Frames, 0.99));
    AllWhole = AllWhole && Whole(r);
  }
  void Summary() const {
    if (Medians.empty()) {
      std::printf("%s: no run\n", Name);
      return;
    }
    const TRunStats m = RunStats(Medians);
    std::printf("%s: frame median ms ", Name);
    PrintStats(m);
    std::printf("; aim < 16 ms in every run: %s\n%s: frame p99 ms ", m.Max < 16 ? "met" : "NOT met", Name);
    PrintStats(RunStats(P99s));
    std::printf("; %s\n", AllWhole && !Failed ? "nothing lost in any run" : "BYTES MISSING or a run failed");
  }
};

#ifdef QUILLET_SIM_PROGRAM
// A run fed by a quillet-sim of its own: one burst of streamed lines a second.
TRun FromSimulator() {
  QProcess sim;
  sim.start(QStringLiteral(QUILLET_SIM_PROGRAM), {QStringLiteral("--tcp"), QStringLiteral("0")});
  QString where;
  if (sim.waitForStarted(5000)) {
    static const QRegularExpression re(QStringLiteral("Serving .* on (?:TCP )?(\\S+)"));
    QByteArray out;
    for (int k = 0; k < 100 && where.isEmpty(); ++k) {
      sim.waitForReadyRead(100);
      out += sim.readAllStandardOutput();
      if (const auto m = re.match(QString::fromUtf8(out)); m.hasMatch()) where = m.captured(1);
    }
  }
  TRun r;
  qint64 sent = 0;
  if (where.isEmpty()) {
    std::printf("lines: quillet-sim did not start\n");
  } else {
    r = Run(
        where,
        [&] {
          sim.write("burst " + QByteArray::number(PerSecond) + '\n');
          sim.waitForBytesWritten(1000);
          sent += PerSecond;
        },
        [&] { return sent; });
  }
  sim.kill();
  sim.waitForFinished(3000);
  return r;
}
#endif

// A run fed random bytes by a loopback TCP peer of our own.
TRun FromPeer() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  qint64 sent = 0;
  QTcpSocket *peer = nullptr;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { peer = server.nextPendingConnection(); });
  const QString where = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
  auto *rng = QRandomGenerator::global();
  return Run(
      where,
      [&] {
        if (!peer) QCoreApplication::processEvents();
        if (!peer) return;
        QByteArray block(PerSecond, Qt::Uninitialized);
        for (qint64 i = 0; i < PerSecond; i += 4) {
          const quint32 v = rng->generate();
          std::memcpy(block.data() + i, &v, 4);
        }
        peer->write(block);
        sent += PerSecond;
      },
      [&] {
        if (peer) peer->flush();
        return sent;
      });
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TLoadReport load("terminal");
  std::printf("bench_terminal: %d runs of %d s at %lld bytes/s per source, the sources in turn (%d s of each in "
              "all)\n",
              Runs, Seconds, qlonglong(PerSecond), Runs * Seconds);
  // What the window keeps however long it runs: the buffer's bytes and its line index.
  std::printf("buffer limit: %d bytes of data and %d lines (index %.1f MB), %.1f MB in all; at %lld bytes/s it is "
              "full within the first second of a run, so a run of %d s times the window as a longer one does\n",
              BufferSize, BufferMaxCount, BufferMaxCount * double(sizeof(TtqBufferLine)) / (1 << 20),
              (BufferSize + BufferMaxCount * double(sizeof(TtqBufferLine))) / (1 << 20), qlonglong(PerSecond), Seconds);
  TSource lines("lines from quillet-sim"), bytes("random bytes over TCP");
  for (int run = 1; run <= Runs; ++run) {
#ifdef QUILLET_SIM_PROGRAM
    const TRun a = FromSimulator();
    Print(lines.Name, run, a);
    lines.Add(a);
#endif
    const TRun b = FromPeer();
    Print(bytes.Name, run, b);
    bytes.Add(b);
  }
#ifdef QUILLET_SIM_PROGRAM
  lines.Summary();
#else
  std::printf("lines: built without quillet-sim\n");
#endif
  bytes.Summary();
  return 0;
}
