// Native data file with many columns or header lines: loading must grow linearly with them.
// Loads ".ksd" files of 1,000-16,000 columns and one of 20,000 header lines, and prints the time
// per column (or line), which stays flat when the load is linear: median, min and max of five
// rounds, each a process of its own that loads every file in turn.
#include "BenchStats.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Rows = 10, Runs = 5;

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

struct TCase {
  QString Name;
  int Columns, HeaderLines;
  bool Tall; // timed per header line, else per column
  std::vector<double> Seconds;
};

// The files of one round: the widths given, then one file of Lines header lines.
std::vector<TCase> Cases(const QString &Dir, const std::vector<int> &Widths, int Lines) {
  std::vector<TCase> cases;
  for (int n : Widths)
    cases.push_back({Dir + QString("/wide%1.ksd").arg(n), n, 0, false, {}});
  cases.push_back({Dir + QStringLiteral("/tall.ksd"), 10, Lines, true, {}});
  return cases;
}

// One round in a process of its own, as the program loads a file: every file in turn; prints
// the seconds of each.
int Round(const QString &Dir, const std::vector<int> &Widths, int Lines) {
  for (const TCase &c : Cases(Dir, Widths, Lines)) {
    const double s = Load(c.Name, c.Columns);
    if (s < 0) return 1;
    std::printf("%.9f ", s);
  }
  std::printf("\n");
  return 0;
}

std::vector<int> Numbers(const char *Text) {
  std::vector<int> v;
  for (const QByteArray &n : QByteArray(Text).split(','))
    v.push_back(n.toInt());
  return v;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "--round") == 0)
    return Round(QString::fromLocal8Bit(argv[2]), Numbers(argv[3]), atoi(argv[4]));
  const TLoadReport load("wide");
  QTemporaryDir dir;
  // Optional sizes for profiling one case: bench_widefile <columns> <header lines>
  std::vector<int> widths{1000, 4000, 8000, 16000};
  int lines = 20000;
  if (argc > 2) widths = {atoi(argv[1])}, lines = atoi(argv[2]);
  std::vector<TCase> cases = Cases(dir.path(), widths, lines);
  for (const TCase &c : cases)
    if (!MakeFile(c.Name, c.Columns, c.HeaderLines)) return 1;
  QStringList sizes;
  for (int n : widths)
    sizes << QString::number(n);
  // Each round loads every file in turn in a process of its own, as the program's first load of
  // a file is: a busy moment of the machine falls on all of them, and no round reuses the memory
  // an earlier one freed.
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v =
        RunInOwnProcess({QStringLiteral("--round"), dir.path(), sizes.join(u','), QString::number(lines)})
            .simplified()
            .split(' ');
    if (v.size() != qsizetype(cases.size())) return 1;
    for (size_t i = 0; i < cases.size(); ++i)
      cases[i].Seconds.push_back(v[qsizetype(i)].toDouble());
  }
  for (const TCase &c : cases) {
    const TRunStats r = RunStats(c.Seconds);
    const int per = c.Tall ? c.HeaderLines : c.Columns;
    std::printf("wide: load %5d %-12s x %d records s: ", per, c.Tall ? "header lines" : "columns", Rows);
    PrintStats(r, "%.3f");
    std::printf(", %.1f us per %s at the median\n", r.Median * 1e6 / per, c.Tall ? "line" : "column");
  }
  return 0;
}
