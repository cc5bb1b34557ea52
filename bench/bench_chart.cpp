// Redraw time of a 1,000,000-point line series at 1200 x 800, offscreen.
#include "Chart.h"
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TChart chart;
  chart.resize(1200, 800);
  auto *s = new TLineSeries(&chart);
  chart.AddSeries(s);
  s->XValues().SetDateTime(true);
  s->BeginUpdate();
  for (int i = 0; i < 1000000; ++i) s->AddXY(45000 + i / 86400.0, 10 + 5 * std::sin(i / 5000.0) + (i % 97) / 50.0);
  s->EndUpdate();
  QElapsedTimer t;
  t.start();
  chart.Repaint(); // first draw builds the drawing copy
  const double first = t.nsecsElapsed() / 1e6;
  std::vector<double> times;
  for (int k = 0; k < 30; ++k) {
    t.restart();
    chart.Repaint();
    times.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  std::printf("1M-point line series, 1200x800: first draw %.1f ms, redraw median %.2f ms (min %.2f, max %.2f) over %zu redraws\n",
              first, times[times.size() / 2], times.front(), times.back(), times.size());
  std::printf("aim: under 20 ms per redraw; ratio to aim %.2f\n", times[times.size() / 2] / 20.0);
  return 0;
}
