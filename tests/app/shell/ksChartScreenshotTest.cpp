// Pictures of the chart windows for a person to look at: written only when QUILLET_SCREENSHOTS
// names a folder (run under Xvfb for the real platform's drawing).
#include "TestSupport.h"
#include "ksChartForm.h"
#include "ChartEditor.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include "ksCommon.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A CTD cast: down to 120 m at 0.5 m/s, a thermocline near 30 m, fresher water on top; the
// current meter on the frame logs speed and direction on the way.
std::unique_ptr<TksFile> Cast() {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/CAST0042.ksd"_s);
  for (const QString &c :
       {u"Date/Time"_s, u"Depth"_s, u"Temperature"_s, u"Salinity"_s, u"Sound Velocity"_s, u"Speed"_s, u"Direction"_s})
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  const int rows = 480;
  for (int r = 0; r < rows; ++r) {
    const double t = r * 0.5; // seconds
    const double down = r < 240 ? r * 0.5 : (rows - r) * 0.5;
    const double d = std::max(0.5, down + 0.3 * std::sin(r / 7.0));
    const double temp = 8.5 + 9.0 / (1 + std::exp((d - 30) / 5)) + 0.05 * std::sin(r * 1.3);
    const double sal = 35.1 - 1.2 / (1 + std::exp((d - 25) / 6)) + 0.01 * std::cos(r * 0.7);
    const double sv = 1449.2 + 4.6 * temp - 0.055 * temp * temp + 1.34 * (sal - 35) + 0.016 * d;
    f->SetValue(0, r, 45000.4 + t / 86400.0);
    f->SetValue(1, r, d);
    f->SetValue(2, r, temp);
    f->SetValue(3, r, sal);
    f->SetValue(4, r, sv);
    f->SetValue(5, r, 0.15 + 0.35 * std::exp(-d / 40) + 0.04 * std::sin(r / 5.0));
    f->SetValue(6, r, std::fmod(200 + 40 * std::exp(-d / 50) + 12 * std::sin(r / 9.0) + 360, 360));
  }
  return f;
}

// A 12-hour mooring record at 1-minute steps: tide in the depth, temperature following it.
std::unique_ptr<TksFile> Mooring() {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/MOOR0007.ksd"_s);
  for (const QString &c : {u"Date/Time"_s, u"Depth"_s, u"Temperature"_s, u"Conductivity"_s})
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  for (int r = 0; r < 720; ++r) {
    const double tide = std::sin(2 * M_PI * r / (12.42 * 60));
    f->SetValue(0, r, 45000.25 + r / 1440.0);
    f->SetValue(1, r, 14 + 1.8 * tide + 0.05 * std::sin(r * 0.9));
    f->SetValue(2, r, 11.2 - 0.6 * tide + 0.08 * std::sin(r / 11.0));
    f->SetValue(3, r, r >= 300 && r < 312 ? MissingValue : 41.5 - 0.4 * tide); // a sensor drop-out
  }
  return f;
}

// Two days of a current meter every 20 minutes: a tidal ellipse, flooding to the north-east
// and ebbing to the south-west.
std::unique_ptr<TksFile> Currents() {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/CM000311.ksd"_s);
  for (const QString &c : {u"Date/Time"_s, u"Speed"_s, u"Direction"_s})
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  for (int r = 0; r < 144; ++r) {
    const double phase = 2 * M_PI * r / (12.42 * 3);
    const double u = 0.55 * std::cos(phase) + 0.03 * std::sin(r * 2.1), v = 0.18 * std::sin(phase) + 0.05;
    const double east = u * std::sin(0.7) + v * std::cos(0.7), north = u * std::cos(0.7) - v * std::sin(0.7);
    f->SetValue(0, r, 45000 + r / 72.0);
    f->SetValue(1, r, std::hypot(east, north));
    f->SetValue(2, r, std::fmod(std::atan2(east, north) * 180 / M_PI + 360, 360));
  }
  return f;
}

// Three weeks of a tide gauge every 10 minutes: the time axis labels days, not hours.
std::unique_ptr<TksFile> Gauge() {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/TG000019.ksd"_s);
  for (const QString &c : {u"Date/Time"_s, u"Depth"_s, u"Temperature"_s})
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  for (int r = 0; r < 21 * 144; ++r) {
    const double hours = r / 6.0;
    const double spring = 1 + 0.35 * std::cos(2 * M_PI * hours / (14.77 * 24));
    f->SetValue(0, r, 45000 + r / 144.0);
    f->SetValue(1, r, 6 + 1.9 * spring * std::sin(2 * M_PI * hours / 12.42));
    f->SetValue(2, r, 12.5 + 0.8 * std::sin(2 * M_PI * hours / 24) + hours * 0.004);
  }
  return f;
}

template <class F, class W>
void Shoot(TksFile *File, const QString &Name, const std::function<void(W &)> &Setup = {},
           const std::function<void(F &)> &Then = {}) {
  std::unique_ptr<F> form(NewChildForm<F>(nullptr));
  W wizard;
  wizard.CreateForm();
  wizard.Assign(File);
  if (Setup) Setup(wizard);
  wizard.FormShow(&wizard);
  wizard.TChartWizard::AssignTo(form.get());
  form->SetDataFile(File);
  form->FileChanged(nullptr);
  form->resize(820, 560);
  form->show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  form->Chart()->Repaint();
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  if (Then) {
    Then(*form);
    form->Chart()->Repaint();
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  EXPECT_TRUE(form->grab().save(QDir(ShotFolder()).filePath(Name)));
  form->hide();
}

} // namespace

TEST(ChartScreenshots, FourKinds) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TTempDir config;
  SetSettingsFolder(config.Path());
  SetProgramFolder(QFileInfo(QStringLiteral(QUILLET_CATALOG_DIR "/x")).path());
  auto catalog = std::make_unique<TCatalog>();
  auto cast = Cast();
  auto mooring = Mooring();
  auto currents = Currents();
  Shoot<TfrmTimeSeries, TTimeSeriesWizard>(mooring.get(), u"chart-timeseries.png"_s);
  auto gauge = Gauge();
  Shoot<TfrmTimeSeries, TTimeSeriesWizard>(gauge.get(), u"chart-timeseries-weeks.png"_s);
  // A recording made without time stamps: the chart says why it draws nothing, also when narrow.
  auto untimed = std::make_unique<TksFile>();
  untimed->SetFileName(u"/data/DATA_20250101_000001.ksd"_s);
  for (const QString &c : {u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s})
    untimed->AddColumn(c, ntFloat);
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 3; ++c)
      untimed->SetValue(c, r, 10 + c + r * 0.1);
  Shoot<TfrmTimeSeries, TTimeSeriesWizard>(untimed.get(), u"chart-timeseries-untimed.png"_s);
  Shoot<TfrmTimeSeries, TTimeSeriesWizard>(untimed.get(), u"chart-timeseries-untimed-narrow.png"_s, {},
                                           [](TfrmTimeSeries &F) { F.resize(340, 300); });
  Shoot<TfrmProfile, TProfileWizard>(cast.get(), u"chart-profile.png"_s, [](TProfileWizard &W) {
    // Temperature, salinity and sound velocity; not the current meter's columns.
    while (W.GetItemCount() > 3)
      W.Items()->Delete(W.GetItemCount() - 1);
  });
  Shoot<TfrmScatter, TScatterWizard>(cast.get(), u"chart-scatter.png"_s, [](TScatterWizard &W) {
    W.Series_Parameter->setCurrentText(u"Temperature"_s);
    W.Series_Against->setCurrentText(u"Salinity"_s);
  });
  Shoot<TfrmPolar, TPolarWizard>(currents.get(), u"chart-polar.png"_s);
  auto firstThree = [](TProfileWizard &W) {
    while (W.GetItemCount() > 3)
      W.Items()->Delete(W.GetItemCount() - 1);
  };
  // Five bands in a narrow window: their titles shrink, then shorten, and never touch.
  Shoot<TfrmProfile, TProfileWizard>(
      cast.get(), u"chart-profile-narrow.png"_s, [](TProfileWizard &W) {
        while (W.GetItemCount() > 5)
          W.Items()->Delete(W.GetItemCount() - 1);
      },
      [](TfrmProfile &F) { F.resize(460, 560); });
  // Salinity switched off in the legend: its axis leaves the others alone.
  Shoot<TfrmProfile, TProfileWizard>(cast.get(), u"chart-profile-hidden.png"_s, firstThree, [](TfrmProfile &F) {
    F.Chart()->Series(1)->SetActive(false);
  });
  // The Properties editor beside its chart, on the axes page with a fixed range.
  Shoot<TfrmProfile, TProfileWizard>(cast.get(), u"chart-properties.png"_s, firstThree, [](TfrmProfile &F) {
    TChartEditor editor(F.Chart(), &F);
    editor.Pages->setCurrentIndex(1);
    editor.Axis_List->setCurrentIndex(4);
    editor.Axis_Automatic->setChecked(false);
    editor.Axis_Minimum->setText(u"8"_s);
    editor.Axis_Maximum->setText(u"20"_s);
    editor.show();
    for (int i = 0; i < 10; ++i)
      QCoreApplication::processEvents();
    F.Chart()->Repaint();
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
    editor.grab().save(QDir(ShotFolder()).filePath(u"chart-properties-editor.png"_s));
  });
  catalog.reset();
  SetSettingsFolder(QString());
  SetProgramFolder(QString());
}
