// A grid over 10,000,000 rows of 12 columns scrolled page by page: paint time of a full
// viewport (median and worst of each run) and the memory the grid takes, against one of 10,000
// rows; five runs, each in a process of its own.
#include "BenchStats.h"
#include "tqControls.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int Runs = 5;

long RssKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

struct TResult {
  double Median, Worst;
  long Kb;
};

TResult Run(int Rows, int Pages) {
  const long before = RssKb();
  TtqGrid grid;
  grid.SetColCount(13);
  grid.SetRowCount(Rows + 1);
  grid.SetColTitles(
      QStringList{"", "Time", "Depth", "Temp", "Sal", "SV", "Pres", "Cond", "Dens", "Lat", "Lon", "Bat", "Flag"});
  grid.SetOnGetCell(TGetEditEvent::Bind(&grid, [](TObject *, int c, int r, QString &v) {
    if (r > 0) v = c == 0 ? QString::number(r) : QString::number(r * 0.001 + c, 'f', 3);
  }));
  grid.resize(1280, 800);
  QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  grid.viewport()->render(&image); // first paint grows the columns to their texts
  grid.viewport()->render(&image);
  std::vector<double> ms;
  const int step = std::max(1, grid.VisibleRowCount());
  for (int i = 0; i < Pages; ++i) {
    grid.SetTopRow(1 + int((long long)i * (Rows - step) / std::max(1, Pages - 1)));
    QElapsedTimer t;
    t.start();
    grid.viewport()->render(&image);
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (i < 200) grid.SetTopRow(grid.TopRow() + step); // also plain paging
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back(), RssKb() - before};
}
// One run, the small grid then the big one: prints the big one's median and worst paint and the
// memory each took.
int Once() {
  const TResult small = Run(10000, 300);
  const TResult big = Run(10000000, 300);
  std::printf("%.6f %.6f %ld %ld\n", big.Median, big.Worst, big.Kb, small.Kb);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) return Once();
  const TLoadReport load("grid");
  std::vector<double> medians, worsts, bigKb, smallKb;
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once")}).simplified().split(' ');
    if (v.size() != 4) return 1;
    medians.push_back(v[0].toDouble()), worsts.push_back(v[1].toDouble());
    bigKb.push_back(v[2].toDouble()), smallKb.push_back(v[3].toDouble());
  }
  const TRunStats m = RunStats(medians), w = RunStats(worsts);
  std::printf("grid 10,000,000 x 12, full viewport paint, each run in a process of its own, median of 300 paints ms: ");
  PrintStats(m);
  std::printf("; aim 5 in every run: %s\ngrid 10,000,000 x 12, worst of 300 paints ms: ",
              m.Max <= 5 ? "met" : "NOT met");
  PrintStats(w);
  std::printf("; aim 16 in every run: %s\ngrid memory kB at 10,000,000 rows: ", w.Max <= 16 ? "met" : "NOT met");
  PrintStats(RunStats(bigKb), "%.0f");
  std::printf("; at 10,000 rows: ");
  PrintStats(RunStats(smallKb), "%.0f");
  std::printf("\n");
  return 0;
}
