/*
 * Tests calibration strings, sensor lists and the helpers that pull values and averaging suffixes
 * out of texts. A TksCalibrationString parses its text into coefficients and applies them with
 * Calculate. A TksSensorList holds named sensors, each with a system side and a user side of units
 * and calibration, and saves and loads them through an INI file.
 */
#include "IniFiles.h"
#include "TestSupport.h"
#include "ksCommon.h"

namespace {

// Worked values: "11 1.0 0.5" at 2 gives 1.0*2+0.5=2.5; "02 1 0 10 2 -10 100" gives 1*5+0=5 at 5
// and 2*20-10=30 at 20; "12;1;0;0" at 3 gives 3*3=9.
TEST(Sensors, CalibrationStrings) {
  struct TCase {
    const char *Text;
    double Value, Expected;
  } cases[] = {
      {"Temp=11 1.0 0.5", 2, 2.5},          // polynomial, highest power first
      {"Temp=01 1.0 0.0 10.0", 20, 20},     // past the last limit the last segment applies
      {"Temp=02 1 0 10 2 -10 100", 5, 5},   // first segment
      {"Temp=02 1 0 10 2 -10 100", 20, 30}, // second segment
      {"12;1;0;0", 3, 9},                   // ";" reads as a blank
      {"", 7, 0},                           // nothing to apply
      {"-1 1 2 3", 7, 0},                   // a negative code gives no coefficients
  };
  for (const TCase &c : cases) {
    TksCalibrationString cal;
    // A leading "Name=" is dropped, as the Text check below shows.
    cal.SetText(c.Text);
    EXPECT_DOUBLE_EQ(cal.Calculate(c.Value), c.Expected) << c.Text << " at " << c.Value;
  }
  TksCalibrationString cal;
  cal.SetText("Temp=11 1.0");
  EXPECT_EQ(cal.Text(), "11 1.0");
  // Two coefficients are kept although the text gives only one; the other one is 0.
  EXPECT_EQ(cal.Coeffs, 2);
  EXPECT_EQ(cal.Coeff, (std::vector<double>{1.0, 0.0})); // a missing coefficient is 0
}

TEST(Sensors, ListRoundTripThroughAnINIFile) {
  TTempDir dir;
  const QString file = dir.File("A_1.log");
  TksSensorList list;
  list.Add("Temperature=11 1.0 0.5");
  list.Add("Pressure=01 2 0 100");
  // Sensors(1) points into the list, so the edits below change the stored sensor.
  TksSensor *s = list.Sensors(1);
  s->Address = 3;
  s->Parameter = 2;
  s->Sensor = "PX";
  s->Units[kscSystem] = "Bar";
  s->Units[kscUser] = "dBar";
  s->Calibration[kscSystem].SetText("11 10 0");
  s->CalType = 1;
  EXPECT_EQ(list.Strings(0), "Temperature");
  // The user side holds the text given to Add, so the value is 2*3+0=6 on the first segment.
  EXPECT_DOUBLE_EQ(list.Calibration("Pressure", kscUser).Calculate(3), 6);
  // An unknown sensor gives an empty calibration, not an error.
  EXPECT_EQ(list.Calibration("Salinity", kscUser).Coeffs, 0);
  {
    // The block ends before the reread, so the file is written and this ini object is gone.
    TMemIniFile ini(file);
    EXPECT_TRUE(list.SaveToFile(&ini, "Sensors", 0));
    ini.UpdateFile();
  }
  TMemIniFile ini(file);
  // The names are stored under keys 1 and 2, and each sensor's details go in its own section
  // "Sensors\n".
  EXPECT_EQ(ini.ReadString("Sensors", "1", ""), "Temperature");
  EXPECT_EQ(ini.ReadString("Sensors", "2", ""), "Pressure");
  EXPECT_EQ(ini.ReadString("Sensors\\2", "User_Calibration", ""), "01 2 0 100");
  // No Address key is written for the first sensor, whose Address was never set.
  EXPECT_FALSE(ini.ValueExists("Sensors\\1", "Address"));

  TksSensorList back;
  ASSERT_TRUE(back.LoadFromFile(&ini, "Sensors"));
  ASSERT_EQ(back.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TksSensor *a = list.Sensors(i), *b = back.Sensors(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->Address, a->Address);
    EXPECT_EQ(b->Parameter, a->Parameter);
    EXPECT_EQ(b->Sensor, a->Sensor);
    EXPECT_EQ(b->Units, a->Units);
    EXPECT_EQ(b->CalType, a->CalType);
    for (auto t : {kscSystem, kscUser}) {
      EXPECT_EQ(b->Calibration[t].Text(), a->Calibration[t].Text());
      EXPECT_EQ(b->Calibration[t].Coeff, a->Calibration[t].Coeff);
    }
  }
  // A plain line of the section is a sensor of its own text.
  TMemIniFile plain("");
  plain.WriteString("Cal", "Temp", "11 1 0");
  TksSensorList fromLine;
  // A plain line Name=text loads as a sensor of that name whose user calibration is the text, so
  // at 4 it gives 1*4+0=4.
  ASSERT_TRUE(fromLine.LoadFromFile(&plain, "Cal"));
  EXPECT_EQ(fromLine.Sensors(0)->Name(), "Temp");
  EXPECT_DOUBLE_EQ(fromLine.Calibration("Temp", kscUser).Calculate(4), 4);
  // A null ini gives false.
  EXPECT_FALSE(fromLine.LoadFromFile(nullptr, "Cal"));

  // Assign copies the sensors but not the system side.
  TksSensorList copy;
  // After Assign, the system units and calibration are empty, while the user values and Address
  // are copied.
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Strings(1), "Pressure");
  EXPECT_EQ(copy.Sensors(1)->Address, 3);
  EXPECT_EQ(copy.Sensors(1)->Units[kscUser], "dBar");
  EXPECT_EQ(copy.Sensors(1)->Units[kscSystem], "");
  EXPECT_EQ(copy.Sensors(1)->Calibration[kscSystem].Coeffs, 0);
  // A sensor without a name reads as Sensor:Parameter.
  copy.Sensors(1)->SetName("");
  // An empty name shows as Sensor and Parameter joined by ':'.
  EXPECT_EQ(copy.Strings(1), "PX:2");
}

TEST(Sensors, ValueTexts) {
  TStringList values;
  // The values after each "=" are collected in order, and a text with no "=" gives an empty list.
  ExtractNamedValues("P=10.5 T=-1.2 C=35", &values);
  EXPECT_EQ(values.ToStringList(), QStringList({"10.5", "-1.2", "35"}));
  ExtractNamedValues("no names here", &values);
  EXPECT_EQ(values.Count(), 0);
  // With no list to fill, null is returned.
  EXPECT_EQ(ExtractNamedValues("A=1", nullptr), nullptr);

  struct TCase {
    const char *Title;
    bool Found;
    const char *Rest;
    int Kind;
  } cases[] = {
      {"Temperature Std.Dev", true, "Temperature", 4},
      {"Max Temperature", false, "Max Temperature", 0},
      {"Pressure Average", true, "Pressure", 3},
      {" Sound Velocity maximum ", true, "Sound Velocity", 1},
      {"Depth", false, "Depth", 0},
  };
  for (const TCase &c : cases) {
    QString rest;
    // kind starts at 9, so each case shows that it is overwritten, to 0 where nothing is found.
    uint8_t kind = 9;
    // Only a trailing suffix counts, a leading one as in "Max Temperature" does not, and outer
    // blanks are trimmed from the rest.
    EXPECT_EQ(ExtractAveragingSuffix(c.Title, rest, kind), c.Found) << c.Title;
    EXPECT_EQ(rest, c.Rest) << c.Title;
    EXPECT_EQ(kind, c.Kind) << c.Title;
  }
}

} // namespace
