// Redraw time of a 1,000,000-point line series in a window shown at 1200 x 800 (offscreen unless
// QT_QPA_PLATFORM names another): our chart (QCustomPlot) against the same series in Qt Charts, the
// reference, in the same run. Then ours alone at 10,000,000 points (four months of a gauge at
// 1 Hz). A redraw is what a window's repaint does: ours replots and paints the window; Qt Charts'
// view repaints its scene. Printed: the median of 30 redraws (5 for Qt Charts) with min and max,
// and the size the chart was drawn at. Aims: 1 M points under 20 ms and at least 20 x quicker
// than Qt Charts; 10 M points under 5 ms.
#include "BenchStats.h"
#include "Chart.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#ifdef QUILLET_HAVE_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#endif

namespace {

constexpr int Points = 1000000, ManyPoints = 10000000, Width = 1200, Height = 800;

double PointX(int i) { return 45000 + i / 86400.0; } // one point a second, as days
double PointY(int i) { return 10 + 5 * std::sin(i / 5000.0) + (i % 97) / 50.0; }

struct TTimes {
  double First = 0;
  TRunStats Redraw;
};

TTimes Measure(const std::function<void()> &Draw, int Redraws) {
  TTimes r;
  QElapsedTimer t;
  t.start();
  Draw(); // the first draw builds what later draws reuse
  r.First = t.nsecsElapsed() / 1e6;
  std::vector<double> times;
  for (int k = 0; k < Redraws; ++k) {
    t.restart();
    Draw();
    times.push_back(t.nsecsElapsed() / 1e6);
  }
  r.Redraw = RunStats(times);
  return r;
}

// Shows W at Width x Height and waits until it is on screen at that size.
bool ShowAtSize(QWidget &W, const std::function<QSize()> &DrawnSize) {
  W.resize(Width, Height);
  W.show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (W.windowHandle() && W.windowHandle()->isExposed() && DrawnSize() == QSize(Width, Height)) return true;
  }
  std::printf("the window did not show at %dx%d (drawn at %dx%d)\n", Width, Height, DrawnSize().width(),
              DrawnSize().height());
  return false;
}

void Print(const char *Name, const TTimes &t) {
  std::printf("%-12s first draw %8.1f ms, redraw ms: ", Name, t.First);
  PrintStats(t.Redraw);
  std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TLoadReport load("chart");

  TTimes ours;
  {
    TChart chart;
    auto *s = new TLineSeries(&chart);
    chart.AddSeries(s);
    s->XValues().SetDateTime(true);
    s->BeginUpdate();
    for (int i = 0; i < Points; ++i)
      s->AddXY(PointX(i), PointY(i));
    s->EndUpdate();
    if (!ShowAtSize(chart, [&] { return chart.viewport().size(); })) return 1;
    ours = Measure([&] { chart.Repaint(); }, 30);
    std::printf("1M-point line series, window shown at %dx%d, drawn at %dx%d\n", Width, Height,
                chart.viewport().width(), chart.viewport().height());
  }
  Print("QCustomPlot", ours);

#ifdef QUILLET_HAVE_QTCHARTS
  TTimes ref;
  {
    auto *series = new QLineSeries;
    QList<QPointF> pts;
    pts.reserve(Points);
    // Qt Charts' date-time axis takes milliseconds since the Unix epoch.
    for (int i = 0; i < Points; ++i)
      pts.append(QPointF((PointX(i) - 25569.0) * 86400000.0, PointY(i)));
    series->replace(pts);
    auto *qc = new QChart;
    qc->addSeries(series);
    auto *x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("hh:mm"));
    auto *y = new QValueAxis;
    qc->addAxis(x, Qt::AlignBottom);
    qc->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    QChartView view(qc);
    view.setFrameShape(QFrame::NoFrame);
    if (!ShowAtSize(view, [&] { return view.viewport()->size(); })) return 1;
    ref = Measure([&] { view.viewport()->repaint(); }, 5);
    std::printf("Qt Charts view shown at %dx%d, chart %dx%d\n", view.viewport()->width(), view.viewport()->height(),
                int(qc->size().width()), int(qc->size().height()));
  }
  Print("Qt Charts", ref);
  const double ratio = ref.Redraw.Median / ours.Redraw.Median;
  // The two are not timed in turn, so the ratio's spread is that of the extreme redraws.
  std::printf("ratio Qt Charts / QCustomPlot (median redraw): %.1f (%.1f-%.1f between the extreme redraws; aim: at "
              "least 20): %s\n",
              ratio, ref.Redraw.Min / ours.Redraw.Max, ref.Redraw.Max / ours.Redraw.Min,
              ratio >= 20 ? "met" : "NOT met");
#else
  std::printf("Qt Charts not found at build time: no reference figures\n");
#endif
  std::printf("aim: 1M points under 20 ms per redraw at the median: %s\n", ours.Redraw.Median < 20 ? "met" : "NOT met");

  {
    TChart many;
    auto *m = new TLineSeries(&many);
    many.AddSeries(m);
    m->XValues().SetDateTime(true);
    m->BeginUpdate();
    for (int i = 0; i < ManyPoints; ++i)
      m->AddXY(PointX(i), PointY(i));
    m->EndUpdate();
    if (!ShowAtSize(many, [&] { return many.viewport().size(); })) return 1;
    const TTimes big = Measure([&] { many.Repaint(); }, 30);
    std::printf("10M-point line series, window shown at %dx%d, drawn at %dx%d\n", Width, Height,
                many.viewport().width(), many.viewport().height());
    Print("QCustomPlot", big);
    std::printf("aim: 10M points under 5 ms per redraw at the median: %s (median / aim %.2f)\n",
                big.Redraw.Median < 5 ? "met" : "NOT met", big.Redraw.Median / 5.0);
  }
  return 0;
}
