// Start-up: the programs users start, Quillet and Terminal, timed from exec to their main window
// first painted on screen (the program notes that moment on its "quillet.start" trace, which the
// bench switches on). Peer: a bare Qt Widgets main window (menu bar, text box, status bar; this
// program started again with --peer) timed the same way. Settings in a fresh folder that a first,
// untimed start of each fills, as a user's are; the catalog is the one beside the programs. Five
// rounds, the three in turn; printed: median with min and max. Aim: under 1 s.
#include "BenchStats.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
constexpr int Rounds = 5;
const QByteArray Shown = "main window shown";

// The peer: the same note after the first paint of a bare main window.
class TPeerWindow : public QMainWindow {
protected:
  bool event(QEvent *e) override {
    if (e->type() == QEvent::Paint && !FNoted) {
      FNoted = true;
      QTimer::singleShot(0, [] { std::fprintf(stderr, "%s\n", Shown.constData()); });
    }
    return QMainWindow::event(e);
  }

private:
  bool FNoted = false;
};

int Peer(int argc, char **argv) {
  QApplication app(argc, argv);
  TPeerWindow w;
  w.setWindowTitle(QStringLiteral("Peer Qt Window"));
  w.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"), &app, &QApplication::quit);
  w.setCentralWidget(new QTextEdit);
  w.statusBar()->showMessage(QStringLiteral("ready"));
  w.resize(1200, 800);
  w.show();
  return app.exec();
}

// Milliseconds from exec to the note, or -1.
double StartOnce(const QString &Program, const QStringList &Args, const QString &Settings) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillet.start.debug=true"));
  env.insert(QStringLiteral("KESTRANE_CONFIG_DIR"), Settings);
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  // the note comes on standard error: waiting on that channel sees it as it comes
  p.setReadChannel(QProcess::StandardError);
  QElapsedTimer t;
  t.start();
  p.start(Program, Args);
  QByteArray err;
  double ms = -1;
  while (t.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(1000);
    err += p.readAllStandardError();
    if (err.contains(Shown)) {
      ms = t.nsecsElapsed() / 1e6;
      break;
    }
  }
  p.kill();
  p.waitForFinished(5000);
  if (ms < 0) std::printf("  %s: no main window (%s)\n", qPrintable(Program), err.right(300).constData());
  return ms;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return Peer(argc, argv);
  QCoreApplication app(argc, argv);
  const TLoadReport load("startup");
  struct TStart {
    const char *Name;
    QString Program;
    QStringList Args;
    QTemporaryDir Settings;
    std::vector<double> Ms;
  } starts[] = {{"Quillet", QStringLiteral(QUILLET_PROGRAM), {}, {}, {}},
                {"Terminal", QStringLiteral(TERMINAL_PROGRAM), {}, {}, {}},
                {"bare Qt main window (ref.)", QCoreApplication::applicationFilePath(), {"--peer"}, {}, {}}};
  for (TStart &s : starts)
    if (StartOnce(s.Program, s.Args, s.Settings.path()) < 0) return 1; // first start: settings made
  for (int round = 0; round < Rounds; ++round)
    for (TStart &s : starts) {
      const double ms = StartOnce(s.Program, s.Args, s.Settings.path());
      if (ms < 0) return 1;
      s.Ms.push_back(ms);
    }
  std::printf("startup: exec to the main window painted, on %s\n",
              qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("the display")).toLocal8Bit().constData());
  for (const TStart &s : starts) {
    const TRunStats r = RunStats(s.Ms);
    std::printf("  %-27s ms: ", s.Name);
    PrintStats(r, "%.0f");
    if (&s != &starts[2]) {
      std::vector<double> ratio; // round by round
      for (size_t i = 0; i < s.Ms.size(); ++i)
        ratio.push_back(s.Ms[i] / starts[2].Ms[i]);
      std::printf("\n    time / the bare window's: ");
      PrintStats(RunStats(ratio));
      std::printf("; aim < 1000 ms in every run: %s", r.Max < 1000 ? "met" : "NOT met");
    }
    std::printf("\n");
  }
  return 0;
}
