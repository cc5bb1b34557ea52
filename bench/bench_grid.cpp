// A grid over 10,000,000 rows of 12 columns scrolled page by page: paint time of a full
// viewport (median and worst) and the memory the grid takes, against one of 10,000 rows.
#include "tqControls.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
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
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TResult small = Run(10000, 300);
  const TResult big = Run(10000000, 300);
  std::printf("grid 10,000,000 x 12, full viewport paint: median %.2f ms (aim 5), worst %.2f ms (aim 16)\n", big.Median,
              big.Worst);
  std::printf("memory: %ld kB at 10,000,000 rows against %ld kB at 10,000 rows (ratio %.2f)\n", big.Kb, small.Kb,
              small.Kb > 0 ? double(big.Kb) / double(small.Kb) : 0.0);
  return 0;
}
