// Quillet opening a 1,000,000-record ".ksd" named on its command line, until its table window
// shows the last record: the time and the peak memory, against the file's size. Aims: under
// 1.5 s, and under three times the file's size in memory.
#include "Quillet_Forms.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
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
    const double values[] = {depth * 1.00652, depth, temp, 29 + 0.9 * temp + 0.5 * (sal - 34), sal,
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
} // namespace

int main(int argc, char **argv) {
  constexpr int Rows = 1000000;
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("cast.ksd"));
  if (!WriteCast(name, Rows)) {
    std::printf("project: cannot write %s\n", qPrintable(name));
    return 1;
  }
  const double size = double(QFileInfo(name).size());

  // The program as started with the file on its command line.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QByteArray file = name.toLocal8Bit();
  char *args[] = {argv[0], file.data(), nullptr};
  int count = 2;
  (void)argc;
  QApplication app(count, args);
  QTemporaryDir config;
  SetSettingsFolder(config.path());
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  const long before = CurrentRssKB();

  QElapsedTimer t;
  t.start();
  auto form = NewMainForm<TfrmQuilletMain>();
  form->resize(1400, 900);
  form->show();
  TfrmTable *table = nullptr;
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!table)
      for (TCustomChildForm *c : form->Children())
        if (auto *found = qobject_cast<TfrmTable *>(c)) table = found;
    TksFile *f = table ? table->DataFile() : nullptr;
    if (f && f->State().testFlag(ksLoaded) && f->DataCount() == Rows &&
        table->Grid->RowCount() == Rows + table->Grid->FixedRows() && table->Grid->Row() == table->Grid->RowCount() - 1 &&
        table->Grid->BottomRow() == table->Grid->RowCount() - 1) {
      table->Grid->repaint();
      break;
    }
    if (t.elapsed() > 120000) {
      std::printf("project: the table did not show the last record within 120 s\n");
      return 1;
    }
  }
  const double seconds = t.nsecsElapsed() / 1e9;
  const long peak = PeakRssKB();
  std::printf("project: %d records (%.1f MB) opened from the command line to the last row shown: %.2f s (aim < 1.5 s)\n",
              Rows, size / 1e6, seconds);
  std::printf("project: peak memory %.1f MB, %.1f MB above the window alone; peak / file size = %.2f (aim < 3)\n",
              peak / 1024.0, (peak - before) / 1024.0, peak * 1024.0 / size);
  form.reset();
  return 0;
}
