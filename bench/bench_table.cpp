// A table window over a generated cast of 10,000,000 records: the time DataChanged takes with
// the jump to the last record, the time of the first paint after it, and how many cells the
// window was asked for; plain and with a filter set. Aim: under 50 ms and only the cells in view.
#include "ksFiles.h"
#include "ksTableForm.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <cstdio>

namespace {
double Ms(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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
  std::printf("generated %d records x 6 columns in %.0f ms\n", rows, Ms(t));

  TfrmTable *form = NewChildForm<TfrmTable>(nullptr);
  form->resize(1000, 700);
  form->show();
  app.processEvents();
  int asked = 0;
  form->Grid->SetOnGetCell(TGetEditEvent::Bind(form, [&](TObject *s, int c, int r, QString &v) {
    ++asked;
    form->GridGetCell(s, c, r, v);
  }));
  QImage image(form->Grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  auto run = [&](const char *what) {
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
    std::printf("%-28s DataChanged + jump to end %.2f ms (aim < 50), first paint %.2f ms, cells asked %d before "
                "paint and %d in it (%d in view)\n",
                what, changed, painted, askedBefore, asked - askedBefore, visible);
  };
  run("open 10,000,000 records:");
  file.SetValue(0, rows, rows * 0.0001); // one more record, as while recording
  run("one record appended:");
  TksFilters filters;
  TksFilter f;
  f.Column = QStringLiteral("Depth");
  f.Range.Min = 10;
  f.Range.Max = 500;
  filters.Add(f);
  file.SetFilters(filters);
  run("with a Depth filter:");
  file.SetValue(0, rows + 1, rows * 0.0001);
  run("filtered, one appended:");
  delete form;
  return 0;
}
