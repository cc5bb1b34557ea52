// The sampling and calibration frames: the sampling command table, the calibration type
// switching table, and both read from the simulated instrument's families.
#include "ksCalibrationFrame.h"
#include "ksFramesTestSupport.h"
#include "ksSamplingFrame.h"

using namespace Qt::StringLiterals;

namespace {
void Check(QAbstractButton *B) { B->setChecked(true); }
} // namespace

TEST(SamplingFrame, CommandTextFollowsTheControls) {
  TfmeSampling f;
  // the form's defaults: 16 Hz, periods 1, Fixed; no mode, nothing but the rate enabled, and no
  // sampling command with an empty mode field
  EXPECT_EQ(f.Text(), u"#029;1;1\r\n"_s);
  EXPECT_FALSE(f.Burst_Interval->isEnabled());
  const struct {
    const char *Mode, *Rate, *Period, *Interval, *Averaging, *AveragingPeriod;
    bool Averaged;
    const char *Text;
  } cases[] = {
      {"Burst", "8 Hz", "2", "5", "Moving", "30", true, "#003;BURST;8;16;300;MOVING;120\r\n#029;1;1\r\n"},
      {"Burst", "4 Hz", "10", "10", "Fixed", "2", true, "#003;BURST;4;40;600;FIXED;8\r\n#029;1;1\r\n"},
      {"Continuous", "2 Hz", "1", "1", "Fixed", "3", false, "#003;CONT;2;2;60;NONE;6\r\n#029;1;1\r\n"},
      {"Trip", "1 Hz", "1", "1", "Fixed", "0", false, "#003;TRIP;1;1;60;NONE;1\r\n#029;1;1\r\n"},
  };
  for (const auto &c : cases) {
    Check(Find<QRadioButton>(&f, c.Mode));
    SetControlText(f.Sample_Rate, QString::fromLatin1(c.Rate));
    f.Burst_Period->setText(QString::fromLatin1(c.Period));
    f.Burst_Interval->setText(QString::fromLatin1(c.Interval));
    f.Averaging->setChecked(c.Averaged);
    SetControlText(f.Averaging_Type, QString::fromLatin1(c.Averaging));
    f.Averaging_Period->setText(QString::fromLatin1(c.AveragingPeriod));
    f.Change(nullptr);
    EXPECT_EQ(f.Text(), QString::fromLatin1(c.Text)) << c.Text;
  }
  // what is enabled follows the mode
  Check(f.Burst);
  f.Averaging->setChecked(true);
  SetControlText(f.Averaging_Type, u"Moving"_s);
  f.Change(nullptr);
  EXPECT_TRUE(f.Burst_Period->isEnabled() && f.Averaging_Type->isEnabled() && f.Averaging_Period->isEnabled());
  EXPECT_FALSE(f.Trip_Start->isEnabled());
  // an emptied edit is refused, not sent as nothing
  f.Trip_Start->setText(QString());
  EXPECT_EQ(MessageOf([&] { (void)f.Text(); }), u"Value for Start must be a whole number, not \"\""_s);
}

TEST(SamplingFrame, ReadTakesTheSchemeAndTheTripSensorFromTheInstrument) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s,
                 {TSimFamily::Sampling, TSimFamily::Sensors, TSimFamily::UserCalibration});
  TfmeSampling f;
  EXPECT_EQ(f.Read(&rig.Instrument), 3);
  EXPECT_TRUE(f.Burst->isChecked());
  EXPECT_EQ(f.Sample_Rate->currentText(), u"4 Hz"_s);
  EXPECT_EQ(f.Burst_Period->text(), u"10"_s);
  EXPECT_EQ(f.Burst_Interval->text(), u"10"_s);
  EXPECT_TRUE(f.Averaging->isChecked());
  EXPECT_EQ(f.Averaging_Type->currentText(), u"Fixed"_s);
  EXPECT_EQ(f.Averaging_Period->text(), u"2"_s);
  EXPECT_EQ(f.Trip_Start->text(), u"5"_s);
  EXPECT_EQ(f.Trip_Increment->text(), u"2"_s);
  EXPECT_EQ(f.Trip_Parameter->currentText(), u"Pressure"_s);
  EXPECT_EQ(f.Text(), u"#003;BURST;4;40;600;FIXED;8\r\n#029;5;2\r\n#069;3;1;ABS;INCREASE\r\n"_s);
  // a rate of 0 keeps the raw counts as periods
  rig.State->Sampling = u"CONT;0;40;600;NONE;8"_s;
  f.Read(&rig.Instrument);
  EXPECT_TRUE(f.Continuous->isChecked());
  EXPECT_EQ(f.Burst_Period->text(), u"40"_s);
  EXPECT_EQ(f.Averaging_Period->text(), u"8"_s);
  EXPECT_FALSE(f.Averaging->isChecked());
  // its set commands go back to the instrument as one entry and read back the same
  rig.State->Sampling = u"BURST;4;40;600;FIXED;8"_s;
  f.Read(&rig.Instrument);
  for (const QString &line : f.Text().split(u"\r\n"_s, Qt::SkipEmptyParts))
    EXPECT_NE(rig.Instrument.GetResponse(line, 5), QString(QChar(21))) << line.toStdString();
  EXPECT_EQ(rig.State->Sampling, u"BURST;4;40;600;FIXED;8"_s);
  EXPECT_EQ(rig.State->Trip, u"5;2"_s);
}

TEST(CalibrationFrame, TypeSwitchingKeepsTheCoefficientNumbers) {
  TfmeCalibration f;
  const struct {
    const char *Text;
    const char *Type;
    const char *Shown; // captions and values of the edits in use, coefficient 0 first
  } cases[] = {
      {"11;0;0;0;0;2;1.5", "Linear", "Offset:1.5 Gain:2"}, {"12;0;0;0;3.0;2.0;1.0", "2nd Order", "C:1 B:2 A:3"},
      {"13;0;0;4;3;2;1", "3rd Order", "D:1 C:2 B:3 A:4"},  {"14;0;5;4;3;2;1", "4th Order", "E:1 D:2 C:3 B:4 A:5"},
      {"", "5th Order", "F:0 E:0 D:0 C:0 B:0 A:0"},        {"3", "<Select Type>", ""},
  };
  for (const auto &c : cases) {
    f.SetCoefficientsText(QString::fromLatin1(c.Text));
    EXPECT_EQ(f.Calibration_Type->currentText(), QString::fromLatin1(c.Type)) << c.Text;
    QStringList shown;
    for (TtqEdit *e : f.Coeffs())
      shown << e->LabelCaptions().Left() + e->text();
    EXPECT_EQ(shown.join(u' '), QString::fromLatin1(c.Shown)) << c.Text;
  }
  // by hand from Linear to 2nd Order: coefficient 0 stays coefficient 0
  f.SetCoefficientsText(u"11;0;0;0;0;2;1.5"_s);
  f.Calibration_Type->setCurrentIndex(2);
  EXPECT_EQ(f.Coeff_C->text(), u"1.5"_s);
  EXPECT_EQ(f.Coeff_B->text(), u"2"_s);
  EXPECT_EQ(f.Coeff_A->text(), u"0"_s);
  EXPECT_EQ(f.GetCoefficientsText(), u"12;0.0000000E+000;0.0000000E+000;0.0000000E+000;0.0000000E+000;"
                                     u"2.0000000E+000;1.5000000E+000"_s);
}

TEST(CalibrationFrame, ReadListsTheSensorsButOffersNoEditNoCommandWouldSend) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s, {TSimFamily::Sensors, TSimFamily::UserCalibration});
  const TDecimalScope comma(u',');
  TfmeCalibration f;
  f.SetReadOnly(false); // the page had a set command for the item
  f.Read(&rig.Instrument);
  ASSERT_EQ(f.Sensors()->Count(), 4); // the modules' three and the sample interval
  QStringList row;
  for (int c = 0; c < 6; ++c)
    row << f.Grid->Cells(c, 3);
  EXPECT_EQ(row, (QStringList{u"03"_s, u"1"_s, u"Pressure"_s, u"dbar"_s, u"m"_s, u"12;0;0;0;3.0;2.0;1.0"_s}));
  f.SelectSensor(2);
  bool can = false;
  f.Calibration_Select(f.Grid, 0, 3, can);
  EXPECT_TRUE(can);
  EXPECT_EQ(f.Calibration_Type->currentText(), u"2nd Order"_s);
  EXPECT_EQ(f.Coeff_A->text(), u"3"_s);
  EXPECT_EQ(f.Calibrated_Units->currentText(), u"m"_s);
  // the grid is there to look at; no command takes a calibration, so nothing is editable
  EXPECT_TRUE(f.Grid->isEnabled());
  for (QWidget *w : std::initializer_list<QWidget *>{f.Calibration_Type, f.Calibrated_Units, f.System_Units, f.Coeff_A})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // an edit reaching the frame's copy is stored in the calibration's own number form
  f.Coeff_A->setText(u"2.5"_s);
  f.Calibration_Change(f.Coeff_A);
  EXPECT_EQ(f.Sensors()->GetSensor(2)->Calibration[kscUser].Text(),
            u"12;0.0000000E+000;0.0000000E+000;0.0000000E+000;2.5000000E+000;2.0000000E+000;1.0000000E+000"_s);
}
