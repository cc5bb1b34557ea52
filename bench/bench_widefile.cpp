// Native data file with many columns or header lines: loading must grow linearly with them.
// Loads ".ksd" files of 1,000-16,000 columns and one of 20,000 header lines, and prints the time
// per column (or line), which stays flat when the load is linear.
#include "ksFiles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Rows = 10;

// Writes a file through the model, so the bench loads exactly what the program saves.
bool MakeFile(const QString &Name, int Columns, int HeaderLines) {
  TksFile file;
  file.Columns()->BeginUpdate();
  std::vector<TksColumn *> cols;
  for (int c = 0; c < Columns; ++c)
    cols.push_back(file.AddColumn("Channel " + QString::number(c + 1), ntFloat, "V"));
  file.Columns()->EndUpdate();
  for (int h = 0; h < HeaderLines; ++h)
    file.Header()->Add("Note " + QString::number(h + 1) + "=line");
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns; ++c)
      file.SetColumnValue(cols[size_t(c)], r, r * 0.5 + c);
  return file.SaveToFile(Name, false);
}

double Load(const QString &Name, int Columns) {
  QElapsedTimer t;
  t.start();
  TksFile loaded;
  loaded.LoadFromFile(Name);
  const double s = t.nsecsElapsed() / 1e9;
  if (loaded.DataCount() != Rows || loaded.Columns()->Count() < Columns) {
    std::printf("wide: loaded %d records of %d columns, expected %d of %d\n", loaded.DataCount(),
                loaded.Columns()->Count(), Rows, Columns);
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  // Optional sizes for profiling one case: bench_widefile <columns> <header lines>
  std::vector<int> widths{1000, 4000, 8000, 16000};
  int lines = 20000;
  if (argc > 2) widths = {atoi(argv[1])}, lines = atoi(argv[2]);
  for (int n : widths) {
    const QString name = dir.filePath(QString("wide%1.ksd").arg(n));
    if (!MakeFile(name, n, 0)) return 1;
    const double s = Load(name, n);
    if (s < 0) return 1;
    std::printf("wide: load %5d columns x %d records %7.3f s (%.1f us per column)\n", n, Rows, s, s * 1e6 / n);
  }
  const QString name = dir.filePath("tall.ksd");
  if (!MakeFile(name, 10, lines)) return 1;
  const double s = Load(name, 10);
  if (s < 0) return 1;
  std::printf("wide: load %d header lines %7.3f s (%.1f us per line)\n", lines, s, s * 1e6 / lines);
  return 0;
}
