// A live time-series chart while recording: 4 parameters over 1,000,000 records already
// loaded, then 1,000 new records a second for 60 s of simulated time. Each frame takes what
// 100 ms of recording brings (the refresh interval), runs the refresh (loader) and draws the
// chart at 1200 x 800. Three runs, each from a new file and window; prints each run's median and
// 99th-percentile frame time, then the median of the runs with min and max (aims: median < 5 ms,
// p99 < 10 ms, in every run), and the loader's time per new record early and late in each run
// (flat = linear work).
#include "BenchStats.h"
#include "ksChartForm.h"
#include "ksFiles.h"
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Loaded = 1000000, PerSecond = 1000, Seconds = 60, FrameMs = 100;
const QStringList Columns{QStringLiteral("Date/Time"), QStringLiteral("Depth"), QStringLiteral("Temperature"),
                          QStringLiteral("Conductivity"), QStringLiteral("Sound Velocity")};

void Record(TksFile &F, int Row) {
  const double t = double(Row) / PerSecond; // seconds
  F.SetValue(0, Row, 45000 + t / 86400.0);
  F.SetValue(1, Row, 20 + 2 * std::sin(t / 3600.0));
  F.SetValue(2, Row, 12 + 0.5 * std::sin(t / 700.0) + (Row % 13) * 0.001);
  F.SetValue(3, Row, 42 + 0.3 * std::cos(t / 900.0));
  F.SetValue(4, Row, 1495 + 2 * std::sin(t / 500.0));
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct TRun {
  double Median = 0, P99 = 0;
  bool Whole = false;
};

TRun RunOnce(int Run) {
  TksFile file;
  file.SetFileName(QStringLiteral("LIVE.ksd"));
  for (const QString &c : Columns)
    file.AddColumn(c, c == Columns[0] ? ntDateTime : ntFloat);
  file.SetCapacity(Loaded + PerSecond * Seconds);
  for (int r = 0; r < Loaded; ++r)
    Record(file, r);

  std::unique_ptr<TfrmTimeSeries> form(NewChildForm<TfrmTimeSeries>(nullptr));
  TTimeSeriesWizard wizard;
  wizard.CreateForm();
  wizard.Assign(&file);
  wizard.TChartWizard::AssignTo(form.get());
  form->resize(1200, 800);

  QElapsedTimer t;
  t.start();
  form->SetDataFile(&file);
  form->FileChanged(nullptr);
  const double firstLoad = t.nsecsElapsed() / 1e6;
  t.restart();
  form->Chart()->DrawToImage(1200, 800);
  const double firstDraw = t.nsecsElapsed() / 1e6;

  file.SetState(ksRecording);
  const int perFrame = PerSecond * FrameMs / 1000, frames = Seconds * 1000 / FrameMs;
  std::vector<double> frameMs, loadMs;
  int row = Loaded;
  for (int f = 0; f < frames; ++f) {
    for (int k = 0; k < perFrame; ++k)
      Record(file, row++);
    t.restart();
    form->DataChanged(&file);
    form->FileChanged(nullptr);
    loadMs.push_back(t.nsecsElapsed() / 1e6);
    form->Chart()->DrawToImage(1200, 800);
    frameMs.push_back(t.nsecsElapsed() / 1e6);
  }
  const int tenth = frames / 10;
  double early = 0, late = 0;
  for (int i = 0; i < tenth; ++i) {
    early += loadMs[size_t(i)];
    late += loadMs[size_t(frames - 1 - i)];
  }
  const double perRecordEarly = early / (tenth * perFrame) * 1000, perRecordLate = late / (tenth * perFrame) * 1000;
  size_t points = 0;
  for (int i = 0; i < form->Chart()->SeriesCount(); ++i)
    points += size_t(form->Chart()->Series(i)->Count());

  TRun r{Percentile(frameMs, 0.5), Percentile(frameMs, 0.99), points == size_t(row) * 4};
  std::printf("livechart: run %d: %d records x 4 loaded in %.0f ms, first draw %.0f ms; %d frames of %d new records "
              "(1,000/s for %d s) at 1200 x 800: frame median %.2f ms, p99 %.2f ms\n",
              Run, Loaded, firstLoad, firstDraw, frames, perFrame, Seconds, r.Median, r.P99);
  std::printf("livechart: run %d: loader %.2f us per new record in the first 6 s, %.2f us in the last 6 s (flat = "
              "linear); %zu points for %d records x 4 (no record loaded twice: %s)\n",
              Run, perRecordEarly, perRecordLate, points, row, r.Whole ? "yes" : "NO");
  return r;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TLoadReport load("livechart");
  std::vector<double> medians, p99s;
  bool whole = true;
  for (int run = 1; run <= 3; ++run) {
    const TRun r = RunOnce(run);
    medians.push_back(r.Median), p99s.push_back(r.P99);
    whole = whole && r.Whole;
  }
  const TRunStats m = RunStats(medians), p = RunStats(p99s);
  std::printf("livechart: frame median ms ");
  PrintStats(m);
  std::printf("; aim < 5 ms in every run: %s\nlivechart: frame p99 ms    ", m.Max < 5 ? "met" : "NOT met");
  PrintStats(p);
  std::printf("; aim < 10 ms in every run: %s\n", p.Max < 10 ? "met" : "NOT met");
  return whole ? 0 : 1;
}
