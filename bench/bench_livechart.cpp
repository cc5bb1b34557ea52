// A live time-series chart while recording: 4 parameters over 1,000,000 records already
// loaded, then 1,000 new records a second for 60 s of simulated time. Each frame takes what
// 100 ms of recording brings (the refresh interval), runs the refresh (loader) and draws the
// chart at 1200 x 800. Prints the median and 99th-percentile frame time (aim: 16 and 33 ms)
// and the loader's time per new record early and late in the run (flat = linear work).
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

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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

  std::printf("livechart: %d records x 4 parameters loaded in %.0f ms, first draw %.0f ms\n", Loaded, firstLoad,
              firstDraw);
  std::printf("livechart: %d frames of %d new records (1,000/s for %d s), 1200 x 800\n", frames, perFrame, Seconds);
  std::printf("livechart: frame time median %.1f ms, p99 %.1f ms (aim 16 / 33 ms)\n", Percentile(frameMs, 0.5),
              Percentile(frameMs, 0.99));
  std::printf("livechart: loader %.2f us per new record in the first 6 s, %.2f us in the last 6 s (flat = linear)\n",
              perRecordEarly, perRecordLate);
  std::printf("livechart: %zu points in the chart for %d records x 4 (no record loaded twice: %s)\n", points, row,
              points == size_t(row) * 4 ? "yes" : "NO");
  return points == size_t(row) * 4 ? 0 : 1;
}
