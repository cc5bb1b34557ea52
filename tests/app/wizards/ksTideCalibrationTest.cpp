// The tide calibration frame and wizard: the recomputing table, a read from the simulated tide
// gauge, an averaging run on its streamed pressures, and the commands, under "." and "," as the
// user's decimal separator.
#include "ksTideCalibration.h"
#include "ksFramesTestSupport.h"

using namespace Qt::StringLiterals;

namespace {
struct TLine {
  double X0, Y0, X1, Y1;
};
TLine LineOf(TfmeTideCalibration &F) {
  TChartSeries *s = F.Chart_Series;
  return {s->XValues().Value(0), s->YValues().Value(0), s->XValues().Value(1), s->YValues().Value(1)};
}
TSimProfile TideProfile() { return TSimScope::TideGauge(); }
} // namespace

TEST(TideCalibrationFrame, RecomputesGainOffsetLineAndAxes) {
  TfmeTideCalibration f;
  // site: low 0 m at 2.0 dBar, high 10 m at 12.0 dBar
  f.Site->setChecked(true);
  f.Site_Value_Low->setText(u"0"_s);
  f.Site_Value_High->setText(u"10"_s);
  f.Site_Reading_Low->setText(u"2.0"_s);
  f.Site_Reading_High->setText(u"12.0"_s);
  f.Change(&f);
  EXPECT_EQ(f.Site_Gain->text(), u"1"_s);
  EXPECT_EQ(f.Site_Offset->text(), u"-2"_s);
  EXPECT_FALSE(f.Site_Panel->isHidden());
  EXPECT_TRUE(f.User_Panel->isHidden());
  EXPECT_TRUE(f.Chart_Series_Low->Active());
  // equal readings: gain 0, offset the low height
  f.Site_Value_Low->setText(u"1.5"_s);
  f.Site_Reading_High->setText(u"2.0"_s);
  f.Change(&f);
  EXPECT_EQ(f.Site_Gain->text(), u"0"_s);
  EXPECT_EQ(f.Site_Offset->text(), u"1.5"_s);
  // user: gain 1, offset 0.5 in metres
  f.User->setChecked(true);
  f.User_Gain->setText(u"1"_s);
  f.User_Offset->setText(u"0.5"_s);
  f.Change(&f);
  const TLine l = LineOf(f);
  EXPECT_DOUBLE_EQ(l.X0, 0);
  EXPECT_DOUBLE_EQ(l.Y0, 0.5);
  EXPECT_DOUBLE_EQ(l.X1, 10);
  EXPECT_DOUBLE_EQ(l.Y1, 10.5);
  EXPECT_DOUBLE_EQ(f.Chart->LeftAxis()->Minimum(), -1.5);
  EXPECT_DOUBLE_EQ(f.Chart->LeftAxis()->Maximum(), 12.5);
  EXPECT_DOUBLE_EQ(f.Chart_Band_Site->StartValue(), 0.5);
  EXPECT_DOUBLE_EQ(f.Chart_Band_Above->EndValue(), 12.5);
  EXPECT_EQ(f.Chart->LeftAxis()->Title().Caption, u"Height (Metres)"_s);
  // metres to feet converts the heights and the gain
  f.Site_Value_High->setText(u"10"_s);
  f.User_Gain->setText(u"1.025"_s);
  SetControlText(f.Units, u"Feet"_s);
  EXPECT_EQ(f.Site_Value_High->text(), u"32.808"_s);
  EXPECT_EQ(f.User_Gain->text(), u"3.36286"_s);
  EXPECT_EQ(f.User_Fresh->text(), u"for FRESH water, use Gain = 3.363"_s);
  EXPECT_EQ(f.User_Sea->text(), u"for SEA water, use Gain = 3.258"_s);
  // dBar means no calibration
  SetControlText(f.Units, u"dBar"_s);
  EXPECT_TRUE(f.None->isChecked());
  EXPECT_TRUE(f.Chart->isHidden());
}

class TideCalibrationDecimal : public testing::TestWithParam<QChar> {};

TEST_P(TideCalibrationDecimal, ReadAverageAndCommandsAgainstTheTideGauge) {
  const TDecimalScope decimal(GetParam());
  TFamilyRig rig(TideProfile(), u"Tide Gauge"_s, {TSimFamily::Tide});
  TwizTideCalibration wiz;
  wiz.CreateForm();
  wiz.SetInstrument(&rig.Instrument);
  wiz.Read_Calibration(nullptr);
  TfmeTideCalibration &f = *wiz.Frame;
  const QString dec(GetParam());
  EXPECT_TRUE(f.User->isChecked());
  EXPECT_EQ(f.Units->currentText(), u"Metres"_s);
  EXPECT_EQ(f.User_Gain->text(), u"1"_s + dec + u"025"_s);
  EXPECT_EQ(f.User_Offset->text(), u"0"_s + dec + u"5"_s);
  EXPECT_EQ(f.Site_Reading_High->text(), u"12"_s);
  EXPECT_EQ(f.Site_Value_High->text(), u"10"_s);
  QStringList commands;
  for (int i = 0; i < f.Commands()->Count(); ++i)
    commands << f.Commands()->Strings(i);
  EXPECT_EQ(commands, (QStringList{u"#105 USER"_s, u"#107 1.025"_s, u"#109 0.5"_s, u"#070 M"_s}));

  // a low reference height of 2.5: the instrument streams 1.234 and 1.236, then its statistics
  f.Site_Value_Low->setText(u"2"_s + dec + u"5"_s);
  rig.Sim->ClearLog();
  const uint64_t start = Clock().Milliseconds();
  f.Get_Reading_Low(nullptr);
  EXPECT_EQ(f.Site_Reading_Low->text(), u"1"_s + dec + u"235"_s);
  ASSERT_EQ(f.Chart_Series_Low->Count(), 2);
  EXPECT_DOUBLE_EQ(f.Chart_Series_Low->XValues().Value(0), 1.234);
  EXPECT_DOUBLE_EQ(f.Chart_Series_Low->XValues().Value(1), 1.236);
  EXPECT_DOUBLE_EQ(f.Chart_Series_Low->YValues().Value(1), 2.5);
  EXPECT_EQ(rig.State->ReferenceHeights, QStringList{u"#111 2.5"_s}); // never "#111 2,5"
  EXPECT_EQ(rig.Lines(), (QStringList{u"#007 CAL"_s, u"#070 M"_s, u"#111 2.5"_s}));
  EXPECT_GE(Clock().Milliseconds() - start, 60000u); // the run listens its full minute, on the test's clock
  EXPECT_EQ(rig.Dialogs->WaitBoxCaptions, QStringList{u"Averaging Low Pressure Readings"_s});
  EXPECT_TRUE(f.Site->isChecked());
  EXPECT_TRUE(f.isEnabled());

  // the user's numbers go out with "."; one that is no number stops them all
  f.User->setChecked(true);
  f.User_Gain->setText(u"0"_s + dec + u"993"_s);
  rig.Sim->ClearLog();
  EXPECT_EQ(wiz.Send_Calibration(nullptr), 4);
  EXPECT_EQ(rig.Lines(), (QStringList{u"#105 USER"_s, u"#107 0.993"_s, u"#109 0.5"_s, u"#070 M"_s}));
  EXPECT_EQ(rig.State->TideGain, u"0.993"_s);
  f.User_Gain->setText(u"2,5,1"_s);
  rig.Sim->ClearLog();
  EXPECT_EQ(MessageOf([&] { wiz.Send_Calibration(nullptr); }), u"User calibration gain \"2,5,1\" is not a number"_s);
  EXPECT_TRUE(rig.Lines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Separators, TideCalibrationDecimal, testing::Values(QChar(u'.'), QChar(u',')),
                         [](const testing::TestParamInfo<QChar> &I) {
                           return std::string(I.param == u'.' ? "Point" : "Comma");
                         });

TEST(TideCalibrationFrame, AStatsLineAddsNoReadingAndTheInstrumentMayGoAway) {
  TFamilyRig rig(TideProfile(), u"Tide Gauge"_s, {TSimFamily::Tide});
  rig.State->Pressures = {u"1.500"_s, u"STATS 1 1.500"_s, u"1.900"_s};
  rig.State->StatsLine = false;
  TfmeTideCalibration f;
  f.SetInstrument(&rig.Instrument);
  f.Site_Value_High->setText(u"12"_s);
  f.Get_Reading_High(nullptr);
  EXPECT_EQ(f.Site_Reading_High->text(), u"1.700"_s);
  EXPECT_EQ(f.Chart_Series_High->Count(), 2);
  EXPECT_EQ(rig.State->ReferenceHeights, QStringList{u"#113 12"_s});
  {
    auto gone = std::make_unique<TksInstrument>();
    f.SetInstrument(gone.get());
  }
  EXPECT_EQ(f.Instrument(), nullptr);
}

// The averaging box's Cancel, pressed once the first reading showed in it, ends the run at once:
// nothing more is averaged, the frame is enabled again, the calibration chosen stays as it was,
// and the gauge takes requests.
TEST(TideCalibrationFrame, TheAveragingBoxsCancelEndsTheRun) {
  TFamilyRig rig(TideProfile(), u"Tide Gauge"_s, {TSimFamily::Tide});
  rig.State->Pressures = {u"1.500"_s, u"1.900"_s, u"2.300"_s};
  rig.State->PressureIntervalMs = 5000;
  TfmeTideCalibration f;
  f.SetInstrument(&rig.Instrument);
  f.User->setChecked(true);
  f.Site_Value_Low->setText(u"2"_s);
  uint64_t pressedAt = 0;
  rig.Dialogs->PressWhen = [&](const QString &) {
    if (f.Chart_Series_Low->Count() == 0) return false;
    pressedAt = Clock().Milliseconds();
    return true;
  };
  f.Get_Reading_Low(nullptr);
  const uint64_t ended = Clock().Milliseconds();
  ASSERT_GT(pressedAt, 0u) << "no reading came";
  EXPECT_LE(ended - pressedAt, 1000u);
  EXPECT_EQ(f.Chart_Series_Low->Count(), 1);
  EXPECT_EQ(f.Site_Reading_Low->text(), u"1.500"_s);
  EXPECT_FALSE(f.Getting());
  EXPECT_TRUE(f.isEnabled());
  EXPECT_TRUE(f.User->isChecked()) << "a cancelled run chose the site calibration";
  EXPECT_FALSE(rig.Instrument.RequestsAborted());
}
