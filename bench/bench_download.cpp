// Downloads through the download engine, the path a user's download takes: quillet-sim on its own
// pseudo-terminal as a logger that starts one real sender per download command on a line of its
// own (C-Kermit's "kermit -s" in its remote mode, lrzsz's sz), and the engine opening that pty as
// a serial port, with its receiver, status box and ".part"/".bin" file. References on the same
// line, from the same simulator and sender: C-Kermit's receiver (kermit -r) and lrzsz's rz, each
// sending the same download command first. Both sides are timed from the simulator starting the
// sender to the file complete (ours: named ".bin"; the reference: all its bytes on disk), 20 MB of
// random bytes, the two in turn (order swapped every round). Prints median, min and max of each
// side and of the ratio (reference time / ours) pair by pair, and the load average.
// Aims: Kermit >= 1.0 x kermit -r in every run; ZMODEM >= 1.2 x rz at the median.
#include "BenchStats.h"
#include "WidgetDialogs.h"
#include "ksDownload.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>

namespace {
constexpr qint64 kSize = 20 << 20;
constexpr int kRounds = 5;
QElapsedTimer Clock;

// Processor seconds of this process (the engine) or of its waited-for children (the reference).
double Cpu(int Who) {
  rusage u{};
  getrusage(Who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits, handling events and looking every 2 ms, until Done or Ms passed.
bool WaitFor(const std::function<bool()> &Done, int Ms) {
  QElapsedTimer t;
  t.start();
  QEventLoop loop;
  QTimer look;
  look.setTimerType(Qt::PreciseTimer);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (Done() || t.elapsed() > Ms) loop.quit();
  });
  look.start(2);
  if (!Done()) loop.exec();
  return Done();
}

// quillet-sim as the logger; it prints when it starts a sender and when the sender ended.
class TSim {
public:
  TSim(const QString &Dir, const QString &Sender) {
#ifdef QUILLET_SIM_PROGRAM
    QFile script(Dir + QStringLiteral("/send.sh"));
    if (!script.open(QIODevice::WriteOnly)) return;
    script.write("cd \"$(dirname \"$0\")\"\n" + Sender.toUtf8() + "\n");
    script.close();
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { Read(); });
    FProcess.start(QStringLiteral(QUILLET_SIM_PROGRAM),
                   {QStringLiteral("--pty"), QStringLiteral("--profile"), QStringLiteral("Logger"),
                    QStringLiteral("--download"), QStringLiteral("sh ") + script.fileName() + QStringLiteral(" %ARGS%"),
                    QStringLiteral("--sender-pty")});
    WaitFor([this] { return !Pty.isEmpty(); }, 10000);
#else
    (void)Dir, (void)Sender;
#endif
  }
  ~TSim() {
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(3000)) FProcess.kill(), FProcess.waitForFinished(3000);
  }
  QString Pty;
  qint64 Started = -1, Ended = -1; // ms on the bench's clock

private:
  void Read() {
    FOut += FProcess.readAllStandardOutput();
    for (qsizetype nl; (nl = FOut.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(FOut.left(nl));
      FOut.remove(0, nl + 1);
      static const QRegularExpression serving(QStringLiteral("^Serving .* on (/\\S+)"));
      if (const auto m = serving.match(line); m.hasMatch()) Pty = m.captured(1);
      if (line.startsWith(QStringLiteral("Started "))) Started = Clock.elapsed();
      if (line.contains(QStringLiteral(" ended with exit code "))) Ended = Clock.elapsed();
    }
  }
  QProcess FProcess;
  QByteArray FOut;
};

bool SameFile(const QString &A, const QByteArray &Data) {
  QFile f(A);
  return f.open(QIODevice::ReadOnly) && f.readAll() == Data;
}

// Seconds for the download engine, or -1.
double Ours(TSim &Sim, const QString &Protocol, const QByteArray &Data) {
  QTemporaryDir out;
  TksDownload d;
  d.SetPort(Sim.Pty + QStringLiteral(":115200,N,8,1"));
  d.SetProtocol(Protocol);
  d.SetDownload_Command(QStringLiteral("#027 %FILENAME%"));
  d.SetFilePath(out.path());
  d.SetFileName(QStringLiteral("BIG.BIN"));
  d.SetTimeOut(60);
  d.SetLineDelay(0);
  qint64 complete = -1;
  d.OnLog = TOnDownloadEvent::Bind(&d, [&complete](TObject *, const QString &Action, const QString &) {
    if (Action == QStringLiteral("Completed Download")) complete = Clock.elapsed();
  });
  Sim.Started = Sim.Ended = -1;
  try {
    if (!d.Execute()) return -1;
  } catch (const Exception &e) {
    std::printf("  ours failed: %s\n", qPrintable(e.Message()));
    return -1;
  }
  if (!SameFile(out.filePath(QStringLiteral("BIG.BIN")), Data)) {
    std::printf("  ours: the file differs\n");
    return -1;
  }
  WaitFor([&] { return Sim.Ended >= 0; }, 20000);
  return Sim.Started < 0 || complete < 0 ? -1 : (complete - Sim.Started) / 1000.0;
}

// Seconds for the reference receiver (kermit -r or rz), or -1. It sends the command itself on
// the pty a shell holds open, as ours does.
double Reference(TSim &Sim, bool Kermit, const QByteArray &Data) {
  QTemporaryDir out;
  const QString pty = Sim.Pty;
  const QString receive =
      Kermit ? QStringLiteral("exec kermit -Y -H -q -l %1 -b 115200 -i -C 'set carrier-watch off, receive, exit' "
                              ">/dev/null 2>&1")
                   .arg(pty)
             : QStringLiteral("exec rz -q -y <&3 >&3 2>/dev/null");
  QProcess rx;
  rx.setWorkingDirectory(out.path());
  Sim.Started = Sim.Ended = -1;
  rx.start(QStringLiteral("sh"),
           {QStringLiteral("-c"),
            QStringLiteral("exec 3<>%1; stty raw -echo <&3; printf '#027 BIG.BIN\\r\\n' >&3; %2").arg(pty, receive)});
  const auto size = [&] {
    qint64 n = 0;
    for (const QFileInfo &fi : QDir(out.path()).entryInfoList(QDir::Files))
      n = std::max(n, fi.size());
    return n;
  };
  const bool done = WaitFor([&] { return size() >= kSize; }, 120000);
  const qint64 complete = Clock.elapsed();
  // rz stays a while after the file is complete; the time is taken, it may go
  if (!rx.waitForFinished(Kermit ? 5000 : 100)) rx.kill(), rx.waitForFinished(3000);
  WaitFor([&] { return Sim.Ended >= 0; }, 20000);
  QString got;
  for (const QFileInfo &fi : QDir(out.path()).entryInfoList(QDir::Files))
    got = fi.filePath();
  if (!done || !SameFile(got, Data)) {
    std::printf("  %s: the file is not complete or differs\n", Kermit ? "kermit -r" : "rz");
    return -1;
  }
  return Sim.Started < 0 ? -1 : (complete - Sim.Started) / 1000.0;
}

void Run(const QString &Work, const QByteArray &Data, bool Kermit) {
  const QString protocol = Kermit ? QStringLiteral("Kermit") : QStringLiteral("Zmodem");
  const char *reference = Kermit ? "kermit -r" : "rz";
  TSim sim(Work, Kermit ? QStringLiteral("exec kermit -Y -q -i -s \"$1\"") : QStringLiteral("exec sz -q \"$1\""));
  if (sim.Pty.isEmpty()) {
    std::printf("download: quillet-sim did not start, %s skipped\n", qPrintable(protocol));
    return;
  }
  std::vector<double> ours, refs, ratios, loads;
  for (int round = 0; round < kRounds; ++round) {
    loads.push_back(LoadAverage());
    double a = -1, b = -1, cpuA = 0, cpuB = 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (round % 2 == 0)) {
        cpuA = -Cpu(RUSAGE_SELF);
        a = Ours(sim, protocol, Data);
        cpuA += Cpu(RUSAGE_SELF);
      } else {
        cpuB = -Cpu(RUSAGE_CHILDREN);
        b = Reference(sim, Kermit, Data);
        cpuB += Cpu(RUSAGE_CHILDREN);
      }
      // the pty's peer gone, before the next one opens it
      WaitFor([] { return false; }, 200);
    }
    if (a <= 0 || b <= 0) {
      std::printf("download: %s round %d failed\n", qPrintable(protocol), round);
      return;
    }
    ours.push_back(a), refs.push_back(b), ratios.push_back(b / a);
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
      std::printf("  round %d: ours %.2f s (processor %.2f s), %s %.2f s (processor %.2f s), ratio %.2f, load %.1f\n",
                  round, a, cpuA, reference, b, cpuB, b / a, loads.back());
  }
  const TRunStats q = RunStats(ratios), l = RunStats(loads);
  const bool met = Kermit ? q.Min >= 1.0 : q.Median >= 1.2;
  std::printf("download: %s 20 MB through the download engine over quillet-sim's pty, %d rounds:\n  ours s: ",
              qPrintable(protocol), kRounds);
  PrintStats(RunStats(ours));
  std::printf("\n  %s (ref.) s: ", reference);
  PrintStats(RunStats(refs));
  std::printf("\n  ratio %s / ours, pair by pair: ", reference);
  PrintStats(q);
  std::printf("; aim >= %s: %s; load %.1f-%.1f\n", Kermit ? "1.0 in every run" : "1.2 at the median",
              met ? "met" : "NOT met", l.Min, l.Max);
  std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TLoadReport load("download");
  InstallWidgetDialogs(); // the status box the user sees
  // the program a user downloads from has shown its windows already: fonts and styles are loaded
  Dialogs().ShowWaitBox(QStringLiteral("Download Status"), mtConfirmation, Btn(mbCancel)).reset();
  for (const char *tool : {"sz", "rz", "kermit"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::printf("download: %s is not installed, skipped\n", tool);
      return 0;
    }
  Clock.start();
  QTemporaryDir work;
  QByteArray data(kSize, Qt::Uninitialized);
  std::mt19937 r(20);
  for (char &c : data)
    c = char(r());
  QFile f(work.filePath(QStringLiteral("BIG.BIN")));
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 1;
  f.close();
  const QStringList only = app.arguments().mid(1);
  if (only.isEmpty() || only.contains(QStringLiteral("kermit"))) Run(work.path(), data, true);
  if (only.isEmpty() || only.contains(QStringLiteral("zmodem"))) Run(work.path(), data, false);
  return 0;
}
