// The tide frame's averaging runs one after another on the simulated gauge: a run whose box was
// cancelled, then the other level's run at once; and two whole runs back to back.
#include "ksFramesTestSupport.h"
#include "ksTideCalibration.h"

using namespace Qt::StringLiterals;

// Control (holds): the low level's whole run, then the high level's: each averages its own
// stream, and the low reading stays as its run left it.
TEST(TideCalibrationBreak, TwoWholeRunsBackToBackEachAverageTheirOwnStream) {
  TFamilyRig rig(TSimScope::TideGauge(), u"Tide Gauge"_s, {TSimFamily::Tide});
  TfmeTideCalibration f;
  f.SetInstrument(&rig.Instrument);
  f.Site_Value_Low->setText(u"2"_s);
  f.Site_Value_High->setText(u"12"_s);
  rig.State->Pressures = {u"1.500"_s, u"1.700"_s};
  f.Get_Reading_Low(nullptr);
  rig.State->Pressures = {u"9.000"_s, u"9.200"_s};
  f.Get_Reading_High(nullptr);
  EXPECT_EQ(f.Site_Reading_Low->text(), u"1.600"_s);
  EXPECT_EQ(f.Site_Reading_High->text(), u"9.100"_s);
  EXPECT_EQ(f.Chart_Series_High->Count(), 2);
  EXPECT_FALSE(f.Getting());
}

// The low level's run, its box's Cancel once the first reading showed; the high level's run at
// once. The gauge was told to average the low level and streams on: the high level's reading is
// the average of the high stream alone, never of the cancelled run's pressures.
TEST(TideCalibrationBreak, ARunAfterACancelledOneAveragesOnlyItsOwnReadings) {
  TFamilyRig rig(TSimScope::TideGauge(), u"Tide Gauge"_s, {TSimFamily::Tide});
  TfmeTideCalibration f;
  f.SetInstrument(&rig.Instrument);
  f.Site_Value_Low->setText(u"2"_s);
  f.Site_Value_High->setText(u"12"_s);
  rig.State->Pressures = {u"1.500"_s, u"1.500"_s, u"1.500"_s, u"1.500"_s, u"1.500"_s};
  bool low = true;
  rig.Dialogs->PressWhen = [&](const QString &) { return low && f.Chart_Series_Low->Count() > 0; };
  f.Get_Reading_Low(nullptr);
  low = false;
  ASSERT_EQ(f.Chart_Series_Low->Count(), 1) << "the box's Cancel did not end the low run";
  rig.State->Pressures = {u"9.000"_s, u"9.000"_s};
  f.Get_Reading_High(nullptr);
  EXPECT_EQ(f.Site_Reading_High->text(), u"9.000"_s) << "the high level averaged the cancelled low run's pressures";
  EXPECT_EQ(f.Chart_Series_High->Count(), 2);
  EXPECT_FALSE(f.Getting());
}
