// A table window over a generated cast of 10,000,000 records: the time DataChanged takes with
// the jump to the last record, the time of the first paint after it, and how many cells the
// window was asked for; plain and with a filter set; five runs, each in a process of its own.
// Aim: under 50 ms and only the cells in view.
#include "BenchStats.h"
#include "ksFiles.h"
#include "ksTableForm.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int Runs = 5, Cases = 4;
const char *const Names[Cases] = {
    "open 10,000,000 records:", "one record appended:", "with a Depth filter:", "filtered, one appended:"};

double Ms(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// One run: for each case prints the DataChanged ms, the first paint ms, the cells asked before
// and in the paint and the cells in view; then the ms the cast took to generate.
int Once(QApplication &App) {
  const int rows = 10000000;
  QElapsedTimer t;
  t.start();
  TksFile file;
  file.SetFileName(QStringLiteral("/tmp/generated-cast.ksd"));
  const char *titles[] = {"Depth", "Temperature", "Conductivity", "Salinity", "Sound Velocity", "Pressure"};
  const char *units[] = {"m", "degC", "mS/cm", "PSU", "m/s", "dbar"};
  for (int c = 0; c < 6; ++c)
    file.AddColumn(QString::fromLatin1(titles[c]), ntFloat, QString::fromLatin1(units[c]));
  file.SetCapacity(rows);
  for (int r = 0; r < rows; ++r) {
    const double depth = r * 0.0001;
    file.SetValue(0, r, depth);
    file.SetValue(1, r, 18 - 12 * (1 - std::exp(-depth / 80)));
    file.SetValue(2, r, 42 + depth * 0.01);
    file.SetValue(3, r, 35 + std::sin(r * 1e-4) * 0.2);
    file.SetValue(4, r, 1500 + depth * 0.017);
    file.SetValue(5, r, depth * 1.01);
  }
  const double generated = Ms(t);

  TfrmTable *form = NewChildForm<TfrmTable>(nullptr);
  form->resize(1000, 700);
  form->show();
  App.processEvents();
  int asked = 0;
  form->Grid->SetOnGetCell(TGetEditEvent::Bind(form, [&](TObject *s, int c, int r, QString &v) {
    ++asked;
    form->GridGetCell(s, c, r, v);
  }));
  QImage image(form->Grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  auto run = [&] {
    asked = 0;
    QElapsedTimer d;
    d.start();
    if (form->DataFile() != &file)
      form->SetDataFile(&file);
    else
      form->DataChanged(&file);
    const double changed = Ms(d);
    const int askedBefore = asked;
    d.restart();
    form->Grid->viewport()->render(&image);
    const double painted = Ms(d);
    const int visible = (form->Grid->VisibleRowCount() + 1) * form->Grid->ColCount();
    std::printf("%.6f %.6f %d %d %d ", changed, painted, askedBefore, asked - askedBefore, visible);
  };
  run();
  file.SetValue(0, rows, rows * 0.0001); // one more record, as while recording
  run();
  TksFilters filters;
  TksFilter f;
  f.Column = QStringLiteral("Depth");
  f.Range.Min = 10;
  f.Range.Max = 500;
  filters.Add(f);
  file.SetFilters(filters);
  run();
  file.SetValue(0, rows + 1, rows * 0.0001);
  run();
  std::printf("%.0f\n", generated);
  delete form;
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) return Once(app);
  const TLoadReport load("table");
  std::vector<double> changed[Cases], painted[Cases], generated;
  int askedBefore[Cases] = {}, askedIn[Cases] = {}, inView[Cases] = {};
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once")}).simplified().split(' ');
    if (v.size() != Cases * 5 + 1) return 1;
    for (int c = 0; c < Cases; ++c) {
      changed[c].push_back(v[c * 5].toDouble()), painted[c].push_back(v[c * 5 + 1].toDouble());
      // the most cells any run asked for
      askedBefore[c] = std::max(askedBefore[c], v[c * 5 + 2].toInt());
      askedIn[c] = std::max(askedIn[c], v[c * 5 + 3].toInt());
      inView[c] = v[c * 5 + 4].toInt();
    }
    generated.push_back(v[Cases * 5].toDouble());
  }
  std::printf("table: 10,000,000 records x 6 columns generated, each run in a process of its own, ms: ");
  PrintStats(RunStats(generated), "%.0f");
  std::printf("\n");
  for (int c = 0; c < Cases; ++c) {
    const TRunStats r = RunStats(changed[c]);
    std::printf("%-28s DataChanged + jump to end ms: ", Names[c]);
    PrintStats(r);
    std::printf("; aim < 50 in every run: %s\n%-28s first paint ms: ", r.Max < 50 ? "met" : "NOT met", "");
    PrintStats(RunStats(painted[c]));
    std::printf("; cells asked at most %d before paint and %d in it (%d in view)\n", askedBefore[c], askedIn[c],
                inView[c]);
  }
  return 0;
}
