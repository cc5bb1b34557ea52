// Pictures of the configuration frames and of the tide calibration wizard for a person to look
// at: written only when QUILLET_SCREENSHOTS names a folder (run under Xvfb).
#include "DateUtils.h"
#include "ksCalibrationFrame.h"
#include "ksClockFrame.h"
#include "ksFramesTestSupport.h"
#include "ksSamplingFrame.h"
#include "ksTareFrame.h"
#include "ksTideCalibration.h"
#include <QDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A frame on a page of its own, with its bound label at the left as the page builder puts it.
void ShootFrame(TCustomConfigFrame *Frame, const QString &Caption, const QString &Name) {
  QWidget host;
  host.setAutoFillBackground(true);
  Frame->setParent(&host);
  Frame->SetReadOnly(false);
  Frame->SetLabelCaption(Caption);
  Frame->SetLabelVisible(!Caption.isEmpty());
  Frame->move(Caption.isEmpty() ? 10 : 90, 10);
  host.resize(Frame->x() + Frame->width() + 20, Frame->height() + 20);
  Shoot(host, Name);
  Frame->setParent(nullptr);
}
} // namespace

TEST(WizardScreenshots, ConfigurationFrames) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s,
                 {TSimFamily::Sampling, TSimFamily::Sensors, TSimFamily::UserCalibration});
  {
    TfmeTare f;
    f.SetText(u"10.123;12/05/2015"_s);
    f.SetOnButtonClick(TNotifyEvent::Bind(&f, [](TObject *) {}));
    ShootFrame(&f, u"Tare:"_s, u"frame-tare.png"_s);
  }
  {
    TfmeClock f;
    f.SetOnDeviceSetClick(TNotifyEvent::Bind(&f, [](TObject *) {}));
    f.SetText(FormatDeviceTime(QString(), Now() - 10 / 86400.0));
    ShootFrame(&f, u"Clock:"_s, u"frame-clock.png"_s);
  }
  {
    TfmeSampling f;
    f.Read(&rig.Instrument);
    ShootFrame(&f, QString(), u"frame-sampling.png"_s);
  }
  {
    TfmeCalibration f;
    f.Read(&rig.Instrument);
    f.SelectSensor(2);
    ShootFrame(&f, QString(), u"frame-calibration.png"_s);
  }
}

TEST(WizardScreenshots, TideCalibrationWizard) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TFamilyRig rig(TSimScope::TideGauge(), u"Tide Gauge"_s, {TSimFamily::Tide});
  TwizTideCalibration wiz;
  wiz.CreateForm();
  wiz.SetInstrument(&rig.Instrument);
  wiz.Read_Calibration(nullptr);
  wiz.show();
  Shoot(wiz, u"tide-user.png"_s);
  TfmeTideCalibration &f = *wiz.Frame;
  f.Site->setChecked(true);
  f.Site_Value_Low->setText(u"0.5"_s);
  rig.State->Pressures = {u"1.234"_s, u"1.236"_s, u"1.229"_s};
  f.Get_Reading_Low(nullptr);
  rig.State->Pressures = {u"11.10"_s, u"11.14"_s, u"11.12"_s};
  f.Site_Value_High->setText(u"10.4"_s);
  f.Get_Reading_High(nullptr);
  f.Change(&f);
  Shoot(wiz, u"tide-site.png"_s);
  wiz.hide();
}
