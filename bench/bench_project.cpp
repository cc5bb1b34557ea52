// Quillet opening a 1,000,000-record ".ksd" named on its command line, until its table window
// shows the last record: the time from exec, and the peak memory against the file's size. The
// program is this one started again with --open FILE, which starts as Quillet does (its
// settings, catalog and main window) and says on standard error when the last row is painted.
// Settings in a fresh folder that a first, untimed start fills, as a user's are. Five runs;
// printed: median with min and max. Aims: under 1.5 s in every run, and under three times the
// file's size in memory.
#include "Application.h"
#include "BenchStats.h"
#include "ProgramStart.h"
#include "Quillet_Forms.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {
long CurrentRssKB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long PeakRssKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A CTD cast as an instrument records it, written line by line (little memory): full-precision
// values, as the native file keeps them.
bool WriteCast(const QString &Name, int Rows) {
  QFile f(Name);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray t = "[Header]\r\nCount=2\r\nSerial_Number=60321\r\nTime_Interval=0.25\r\n\r\n"
                 "[Columns]\r\nCount=7\r\nDate/Time=Date/Time;;\r\nPressure=Float;dbar;\r\nDepth=Float;m;\r\n"
                 "Temperature=Float;degC;\r\nConductivity=Float;mS/cm;\r\nSalinity=Float;PSU;\r\n"
                 "Sound Velocity=Float;m/s;\r\n\r\n[Data]\r\n"
                 "Date/Time\tPressure\tDepth\tTemperature\tConductivity\tSalinity\tSound Velocity\r\n"
                 "\tdbar\tm\tdegC\tmS/cm\tPSU\tm/s\r\n";
  t.reserve(1 << 21);
  for (int r = 0; r < Rows; ++r) {
    const int ms = r * 250;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2024/05/%02d %02d:%02d:%02d.%03d", 1 + ms / 86400000, ms / 3600000 % 24,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    const double depth = 250 * (1 - std::cos(r * 2e-4)) + 1e-3 * std::sin(r * 0.37);
    const double temp = 4 + 10 * std::exp(-depth / 80) + 0.01 * std::sin(r * 0.011);
    const double sal = 34.2 + 0.7 * (1 - std::exp(-depth / 120));
    const double values[] = {depth * 1.00652,
                             depth,
                             temp,
                             29 + 0.9 * temp + 0.5 * (sal - 34),
                             sal,
                             1449.2 + 4.6 * temp - 0.055 * temp * temp + 0.016 * depth};
    t += stamp;
    for (double v : values) {
      t += '\t';
      t += QByteArray::number(v, 'g', 17);
    }
    t += "\r\n";
    if (t.size() >= 1 << 20) {
      if (f.write(t) != t.size()) return false;
      t.clear();
    }
  }
  return f.write(t) == t.size();
}
constexpr int Rows = 1000000;
constexpr int Rounds = 5;
const QByteArray Shown = "last row shown";

// The program as a user starts it with the file on its command line; notes the last row painted
// with its peak and its memory before the main window, in KB.
int Open(int argc, char **argv) {
  TApplication app(argc, argv);
  // the catalog Quillet has beside it
  SetProgramFolder(QStringLiteral(QUILLET_CATALOG));
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  const long before = CurrentRssKB();
  TProgram program(QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"),
                   [] { return NewMainForm<TfrmQuilletMain>(); });
  TCustomMainForm *form = program.MainForm();
  if (!form) return 1;
  form->resize(1400, 900);
  QElapsedTimer t;
  t.start();
  TfrmTable *table = nullptr;
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!table)
      for (TCustomChildForm *c : form->Children())
        if (auto *found = qobject_cast<TfrmTable *>(c)) table = found;
    TksFile *f = table ? table->DataFile() : nullptr;
    if (f && f->State().testFlag(ksLoaded) && f->DataCount() == Rows &&
        table->Grid->RowCount() == Rows + table->Grid->FixedRows() &&
        table->Grid->Row() == table->Grid->RowCount() - 1 && table->Grid->BottomRow() == table->Grid->RowCount() - 1) {
      table->Grid->repaint();
      break;
    }
    if (t.elapsed() > 120000) return 1;
  }
  std::fprintf(stderr, "%s %ld %ld\n", Shown.constData(), PeakRssKB(), before);
  std::fflush(stderr);
  std::_Exit(0); // the user's wait is over; freeing a million records is not part of it
}

struct TRun {
  double Seconds = -1;
  long PeakKB = 0, BeforeKB = 0;
};

// One start from exec to the note, with the program's memory figures.
TRun OpenOnce(const QString &File, const QString &Settings) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KESTRANE_CONFIG_DIR"), Settings);
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setReadChannel(QProcess::StandardError);
  TRun run;
  QElapsedTimer t;
  t.start();
  p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), File});
  QByteArray err;
  while (t.elapsed() < 120000 && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(1000);
    err += p.readAllStandardError();
    const qsizetype at = err.indexOf(Shown), end = at < 0 ? -1 : err.indexOf('\n', at);
    if (end > at) {
      run.Seconds = t.nsecsElapsed() / 1e9;
      const QList<QByteArray> f = err.mid(at + Shown.size(), end - at - Shown.size()).simplified().split(' ');
      if (f.size() == 2) run.PeakKB = f[0].toLong(), run.BeforeKB = f[1].toLong();
      break;
    }
  }
  p.waitForFinished(30000);
  if (run.Seconds < 0)
    std::printf("project: the table did not show the last record (%s)\n", err.right(300).constData());
  return run;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    char *args[] = {argv[0], argv[2], nullptr};
    int count = 2;
    return Open(count, args);
  }
  QCoreApplication app(argc, argv);
  const TLoadReport load("project");
  QTemporaryDir dir, settings;
  const QString name = dir.filePath(QStringLiteral("cast.ksd"));
  if (!WriteCast(name, Rows)) {
    std::printf("project: cannot write %s\n", qPrintable(name));
    return 1;
  }
  const double size = double(QFileInfo(name).size());
  if (OpenOnce(name, settings.path()).Seconds < 0) return 1; // first start: settings made
  std::vector<double> seconds, peak, above, ratio;
  for (int round = 0; round < Rounds; ++round) {
    const TRun r = OpenOnce(name, settings.path());
    if (r.Seconds < 0) return 1;
    seconds.push_back(r.Seconds);
    peak.push_back(r.PeakKB / 1024.0);
    above.push_back((r.PeakKB - r.BeforeKB) / 1024.0);
    ratio.push_back(r.PeakKB * 1024.0 / size);
  }
  std::printf("project: %d records (%.1f MB) opened from the command line, exec to the last row shown:\n  s: ", Rows,
              size / 1e6);
  const TRunStats s = RunStats(seconds);
  PrintStats(s);
  std::printf("; aim < 1.5 s in every run: %s\n  peak memory MB: ", s.Max < 1.5 ? "met" : "NOT met");
  PrintStats(RunStats(peak), "%.1f");
  std::printf("\n  above the program before its main window MB: ");
  PrintStats(RunStats(above), "%.1f");
  std::printf("\n  peak / file size: ");
  const TRunStats m = RunStats(ratio);
  PrintStats(m);
  std::printf("; aim < 3 in every run: %s\n", m.Max < 3 ? "met" : "NOT met");
  return 0;
}
