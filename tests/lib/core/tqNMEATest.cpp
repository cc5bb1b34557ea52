/*
 * Exercises the NMEA sentence layer from raw text to dated records: ParseNMEASentence splits a
 * line into address, data and checksum, TNMEAStrings matches it to a table entry, and TNMEAString
 * turns its fields into typed values and units. Decoded lines then feed TNMEAData, its typed
 * subclasses and TNMEAFile, which place each reception on a calendar day and interpolate between
 * rows. DefaultNMEAStrings is one shared table whose entries keep the last line decoded into them,
 * so a pointer from Decode is read after later Decode calls. Tests that change the process-wide
 * FormatSettings save and restore it around their checks.
 */
#include "tqNMEA.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include <QRandomGenerator>
#include <cmath>

// Example sentences: the GGA, RMC, VTG and GLL lines of Dale DePriest's NMEA data page
// (gpsinformation.org), the HDT, DPT, MTW and DBT lines of Eric S. Raymond's "NMEA Revealed"
// (gpsd.gitlab.io/gpsd/NMEA.html) and the ZDA line of the NovAtel/Trimble receiver manuals.
// Every checksum was recomputed here (python3: XOR of the bytes between "$" and "*") and matches.
namespace {

// Each constant is a complete sentence that already carries its checksum, so Decode takes it as it
// stands; sentences built inside the tests go through WithChecksum instead.
const QString kGGA = QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
const QString kRMC = QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
const QString kVTG = QStringLiteral("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48");
const QString kGLL = QStringLiteral("$GPGLL,4916.45,N,12311.12,W,225444,A*31");
const QString kZDA = QStringLiteral("$GPZDA,201530.00,04,07,2002,00,00*60");
const QString kHDT = QStringLiteral("$GPHDT,123.456,T*32");
const QString kDPT = QStringLiteral("$INDPT,2.3,0.0*46");
const QString kMTW = QStringLiteral("$INMTW,17.9,C*1B");
const QString kDBT = QStringLiteral("$SDDBT,7.8,f,2.4,M,1.3,F*0D");

// Returns a time of day as a fraction of a day, the form the stores compare against; Hms(12, 35,
// 19) is 45319 / 86400 ≈ 0.524525, and fractional seconds pass straight through.
double Hms(int h, int m, double s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// Appends "*" and the computed checksum to a "$"-prefixed body; NMEAChecksum skips the leading
// "$", as its "00" result for "$" alone shows below.
QString WithChecksum(const QString &Body) { return Body + u'*' + NMEAChecksum(Body); }

} // namespace

// Each row gives the validity ParseNMEASentence must return and the three strings it must write
// into its out parameters, including the cases that are returned as invalid.
TEST(NMEAParse, SentenceTable) {
  struct Case {
    QString text;
    bool valid;
    QString address, data, checksum;
  };
  const Case cases[] = {
      {kGGA, true, "$GPGGA", "123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", "47"},
      {"$GPHDT,123.456,T*32\r\n", true, "$GPHDT", "123.456,T", "32"}, // line end ignored
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a", true, "$GPRMC",
       "123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", "6a"},        // lower-case digits
      {"noise$GPHDT,123.456,T*32", true, "$GPHDT", "123.456,T", "32"},             // text before "$" dropped
      {"$GPHDT,123.456,T*33", false, "$GPHDT", "123.456,T", "33"},                 // bad checksum
      {"$GPGGA,123519,4807.038,N*47", false, "$GPGGA", "123519,4807.038,N", "47"}, // truncated, checked
      {"$GPGGA,123519,4807.03", true, "$GPGGA", "123519,4807.03", ""},             // truncated, no checksum
      {"$GPHDT,", false, "$GPHDT", "", ""},                                        // nothing after the comma
      {"$ABCDEF", true, "", "$ABCDEF", ""},                                        // no comma: all data
      {"$GPGGAXYZ,1", true, "$GPGGA", "1", ""},                                    // address cut to six
      {"$GP*GA,1,2", false, "$GP*GA", "", "GA"},                                   // "*" before the first comma
      {"$GPHDT,1*3", false, "$GPHDT", "1", "3"},                                   // one checksum digit
      {"GPGGA,1,2", false, "", "", ""},                                            // no "$"
      {"", false, "", "", ""},
  };
  // Fresh out strings each pass, so a value left over from an earlier row cannot satisfy a later
  // check.
  for (const auto &c : cases) {
    QString a, d, s;
    EXPECT_EQ(ParseNMEASentence(c.text, a, d, s), c.valid) << c.text.toStdString();
    // Without a "$" only the return value is checked; what the out strings hold in that case is
    // not part of the contract here.
    if (!c.text.contains(u'$')) continue;
    EXPECT_EQ(a, c.address) << c.text.toStdString();
    EXPECT_EQ(d, c.data) << c.text.toStdString();
    EXPECT_EQ(s, c.checksum) << c.text.toStdString();
  }
  // The checksum covers only the text between "$" and "*": the trailing "*99" is ignored and the
  // result is still "32", the value kHDT carries.
  EXPECT_EQ(NMEAChecksum(QStringLiteral("$")), "00");
  EXPECT_EQ(NMEAChecksum(QByteArray("$GPHDT,123.456,T*99")), "32");

  QString a, d, s;
  EXPECT_TRUE(ParseNMEASentence(kGGA, a, d, s, QStringLiteral("$GP???")));
  EXPECT_FALSE(ParseNMEASentence(kGGA, a, d, s, QStringLiteral("$GPRMC")));
}

// Leader matching ignores the talker pair ("GP" matches "GN"), letter case, blanks and a missing
// "$", and a "*" matches the rest of the key; an empty leader matches nothing.
TEST(NMEAParse, LeadersAndDataTypes) {
  struct Match {
    const char *a, *b;
    bool same;
  };
  for (const auto &m : {Match{"$GPRMC", "$GNRMC", true}, Match{"$GPRMC", "$??RMC", true},
                        Match{"$GPRMC", "$GPGGA", false}, Match{" $gpgga ", "GPGGA", true},
                        Match{"$GP*", "$GPXYZ", true}, Match{"", "$GPGGA", false}, Match{"$A", "$B", false}})
    EXPECT_EQ(MatchNMEALeader(m.a, m.b), m.same) << m.a << " " << m.b;

  TNMEAStrings L;
  ASSERT_TRUE(L.Add(QStringLiteral("GGA"), QString(), QStringList(), QStringList(), {}, false));
  ASSERT_TRUE(L.Add(QStringLiteral("$$GPGGA$"), QString(), QStringList(), QStringList(), {}, false));
  ASSERT_TRUE(L.Add(QStringLiteral("HD*T"), QString(), QStringList(), QStringList(), {}, false));
  EXPECT_EQ(L.CommaText(), "$??GGA,$GPGGA,$??HDT");
  // A second add of the same key in another case returns nullptr, so keys are unique regardless of
  // case.
  EXPECT_EQ(L.Add(QStringLiteral("$gpgga"), QString(), QStringList(), QStringList(), {}, false), nullptr);

  struct Type {
    const char *name;
    TNMEADataType type;
  };
  // Type names match without regard to case or "/"; "Char" and "Text" give ntString, "Word" gives
  // ntInteger, and both empty and unknown names give ntUnknown.
  for (const auto &t : {Type{"", ntUnknown}, Type{"Date/Time", ntDateTime}, Type{"datetime", ntDateTime},
                        Type{"LAT", ntLatitude}, Type{"Char", ntString}, Type{"Word", ntInteger},
                        Type{"Text", ntString}, Type{"Mon", ntMonth}, Type{"nonsense", ntUnknown}})
    EXPECT_EQ(StrToNMEADataType(t.name), t.type) << t.name;
}

// Decodes published lines through the default table, which has 17 entries; each case names a value
// by index or by name and an optional target unit.
TEST(NMEADecode, PublishedSentences) {
  TNMEAStrings &L = *DefaultNMEAStrings();
  ASSERT_EQ(L.Count(), 17);
  struct Case {
    QString line, key, value;
    // An index of -1 means look the value up by name, and IndexOf matches loosely, so
    // "num_satellites" finds "Num Satellites".
    int index; // of the value when names repeat
    QString unit;
    double expected;
  };
  // Multipliers the table applies to bring knots, feet and fathoms into the base units; for
  // example the VTG speed of 5.5 knots reads by default as 5.5 * knot ≈ 2.8317 m/s, and 10.2 km/h
  // as 10.2 / 3.6 ≈ 2.8333 m/s.
  const double knot = 0.5148606134130902, foot = 0.3047999902464003, fathom = 1.8288222384784198;
  const Case cases[] = {
      {kGGA, "$GPGGA", "Time", -1, "", Hms(12, 35, 19)},
      {kGGA, "$GPGGA", "Latitude", -1, "", 48 + 7.038 / 60},
      {kGGA, "$GPGGA", "Longitude", -1, "", 11 + 31.0 / 60},
      {kGGA, "$GPGGA", "Fix Quality", -1, "", 1},
      {kGGA, "$GPGGA", "num_satellites", -1, "", 8},
      {kGGA, "$GPGGA", "HDOP", -1, "", 0.9},
      {kGGA, "$GPGGA", "Altitude", -1, "", 545.4},
      {kGGA, "$GPGGA", "Height", -1, "", 46.9},
      {kGGA, "$GPGGA", "DGPS Age", -1, "", MissingValue},
      {kRMC, "$??RMC", "Time", -1, "", Hms(12, 35, 19)},
      {kRMC, "$??RMC", "Status", -1, "", 'A'},
      {kRMC, "$??RMC", "SOG", -1, "", 22.4},
      {kRMC, "$??RMC", "COG", -1, "", 84.4},
      {kRMC, "$??RMC", "Date", -1, "", EncodeDate(1994, 3, 23)},
      {kRMC, "$??RMC", "Variation", -1, "", -3.1}, // West turns negative
      {kVTG, "$GPVTG", "", 0, "", 54.7},
      {kVTG, "$GPVTG", "", 1, "", 34.4},
      {kVTG, "$GPVTG", "", 2, "", 5.5 * knot}, // base unit m/s
      {kVTG, "$GPVTG", "", 2, "N", 5.5},
      {kVTG, "$GPVTG", "", 3, "", 10.2 / 3.6},
      {kVTG, "$GPVTG", "", 3, "N", 10.2 / 3.6 / knot}, // the target unit by its letter
      {kGLL, "$GPGLL", "Latitude", -1, "", 49 + 16.45 / 60},
      {kGLL, "$GPGLL", "Longitude", -1, "", -(123 + 11.12 / 60)},
      {kGLL, "$GPGLL", "Time", -1, "", Hms(22, 54, 44)},
      {kZDA, "$GPZDA", "Time", -1, "", Hms(20, 15, 30)},
      {kZDA, "$GPZDA", "Day", -1, "", 4},
      {kZDA, "$GPZDA", "Month", -1, "", 7},
      {kZDA, "$GPZDA", "Year", -1, "", 2002},
      {kHDT, "$??HDT", "Heading", -1, "", 123.456},
      {kMTW, "$??MTW", "Water Temperature", -1, "", 17.9},
      {kMTW, "$??MTW", "Water Temperature", -1, "F", 17.9 * 9 / 5 + 32},
      {kDBT, "$SDDBT", "", 0, "", 7.8 * foot},
      {kDBT, "$SDDBT", "", 0, "f", 7.8},
      {kDBT, "$SDDBT", "", 1, "", 2.4},
      {kDBT, "$SDDBT", "", 2, "", 1.3 * fathom},
      {WithChecksum("$SDDPT,2.3,0.0"), "$SDDPT", "Water Depth", -1, "", 2.3},
      {WithChecksum("$SDDPT,2.3,0.0"), "$SDDPT", "Offset", -1, "", 0},
  };
  // The trace names the line and value, so a failing row is identifiable even though the loop
  // stops at the first ASSERT failure.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line.toStdString() + " " + c.value.toStdString() + std::to_string(c.index));
    TNMEAString *s = L.Decode(c.line);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Leader(), c.key);
    // Latitude reads as degrees plus minutes over 60: 4807.038 becomes 48 + 7.038 / 60 = 48.1173,
    // and a "W" or "S" hemisphere makes the value negative.
    const int i = c.index >= 0 ? c.index : s->IndexOf(c.value);
    ASSERT_GE(i, 0);
    // Status is a character field whose number is its character code ('A' is 65), so it is read
    // raw through GetValue and compared exactly instead of through a unit conversion.
    if (c.value == "Status")
      EXPECT_EQ(s->GetValue(i).AsFloat(), c.expected);
    else
      EXPECT_NEAR(s->AsFloat(i, c.unit), c.expected, 1e-9);
  }
  // Display texts follow the data types.
  const TFormatSettings saved = FormatSettings();
  // Display texts depend on the global format settings, so they are pinned to the system ones with
  // a "." separator before comparing, and restored afterwards.
  FormatSettings() = SystemFormatSettings();
  FormatSettings().DecimalSeparator = u'.';
  TNMEAString *gga = L.Decode(kGGA);
  // Times show one decimal, positions show degrees, zero-padded minutes and hemisphere, and an
  // empty field such as the DGPS age shows as an empty string.
  EXPECT_EQ(gga->AsString(QStringLiteral("Time")), "12:35:19.0");
  EXPECT_EQ(gga->AsString(QStringLiteral("Latitude")), "48 07.038 N");
  EXPECT_EQ(gga->AsString(QStringLiteral("Num Satellites")), "8");
  EXPECT_EQ(gga->AsString(QStringLiteral("HDOP")), "0.9");
  EXPECT_EQ(gga->AsString(QStringLiteral("DGPS Age")), "");
  EXPECT_EQ(L.Decode(kRMC)->AsString(QStringLiteral("Date")), "1994/03/23");
  EXPECT_EQ(L.Decode(kGLL)->AsString(QStringLiteral("Longitude")), "123 11.120 W");
  EXPECT_EQ(gga->AsString(QStringLiteral("Longitude")), "11 31.000 E");
  FormatSettings() = saved;
  // Units, Columns and Strings are lists indexed by value position; the latitude string joins its
  // number and hemisphere columns with a blank, and an index past the values yields "".
  EXPECT_EQ(gga->Units()->Strings(2), "Deg");
  EXPECT_EQ(gga->Columns()->Strings(4), "Num Satellites");
  EXPECT_EQ(gga->Strings()->Strings(1), "4807.038 N");
  EXPECT_EQ(gga->Strings()->Strings(99), "");

  // Any talker for "??" keys; a talker the table does not name decodes through the entry of the
  // same sentence type.
  EXPECT_EQ(L.Decode(WithChecksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"))->Leader(),
            "$??RMC");
  struct Talker {
    const char *body, *leader;
  };
  // A talker the table does not list falls back to the entry with the same sentence type, so GN
  // and IN GGA lines decode through "$GPGGA" and SD HDG through "$HCHDG".
  for (const Talker &t : {Talker{"$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", "$GPGGA"},
                          Talker{"$INGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", "$GPGGA"},
                          Talker{"$SDHDG,101.1,,,7.1,W", "$HCHDG"},
                          Talker{"$GNZDA,201530.00,04,07,2002,00,00", "$GPZDA"}, Talker{"$INDPT,2.3,0.0", "$SDDPT"}}) {
    const TNMEAString *d = L.Decode(WithChecksum(t.body));
    ASSERT_NE(d, nullptr) << t.body;
    EXPECT_EQ(d->Leader(), t.leader);
  }
  // The GN line decodes through the GP entry to the same 48 + 7.038 / 60 latitude.
  EXPECT_NEAR(L.Decode(WithChecksum("$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"))
                  ->AsFloat(QStringLiteral("Latitude")),
              48.1173, 1e-9);
}

// An RMC date of 2000 ("00" under the "YY" mask) is the year 2000, not missing.
TEST(NMEADecode, DatesOf2000) {
  // A two-digit year of "00" must read as 2000, both as display text and as the encoded date.
  TNMEAStrings &L = *DefaultNMEAStrings();
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = SystemFormatSettings();
  TNMEAString *rmc = L.Decode(WithChecksum("$GPRMC,000001,A,4807.038,N,01131.000,E,0.0,0.0,010100,,"));
  EXPECT_EQ(rmc->AsString(QStringLiteral("Date")), "2000/01/01");
  EXPECT_EQ(rmc->AsFloat(QStringLiteral("Date")), EncodeDate(2000, 1, 1));
  FormatSettings() = saved;
}

// A magnetic variation (or deviation) to the west is negative in the row of numbers.
TEST(NMEADecode, WesternVariationIsNegative) {
  // The RMC and HDG records take the variation sign from the E/W letter, and an empty field stays
  // missing.
  TNMEAStrings &L = *DefaultNMEAStrings();
  struct Variation {
    const char *body;
    double expected;
  };
  for (const Variation &v : {Variation{"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", -3.1},
                             Variation{"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,E", 3.1},
                             Variation{"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,", MissingValue}}) {
    // The record is built from the row of floats, where only the variation is signed; the speed
    // over ground is not converted.
    const TRMC r = ValuesToRMC(L.Decode(WithChecksum(v.body))->GetFloats());
    EXPECT_NEAR(r.Variation, v.expected, 1e-9) << v.body;
    // The record keeps the SOG in knots, unlike AsFloat, which converts it to metres per second by
    // default.
    EXPECT_NEAR(r.SOG, 22.4, 1e-9); // knots stay knots
  }
  // The HDG variation field of 7.1 with "W" comes out as -7.1.
  EXPECT_NEAR(ValuesToHDG(L.Decode(WithChecksum("$HCHDG,101.1,,,7.1,W"))->GetFloats()).Variation, -7.1, 1e-9);
}

// Receivers send up to three or more fraction digits; each one counts.
TEST(NMEADecode, TimesKeepEveryFractionDigit) {
  // Fraction digits are read by position, so ".05" is 0.05 s, not 0.5 s; the four-digit case still
  // expects 19.123 within 1e-10 of a day (under 9 µs), so digits past the millisecond do not
  // count.
  TNMEAStrings &L = *DefaultNMEAStrings();
  struct Fraction {
    const char *time;
    double seconds;
  };
  for (const Fraction &f : {Fraction{"123519", 19}, Fraction{"123519.3", 19.3}, Fraction{"123519.379", 19.379},
                            Fraction{"123519.05", 19.05}, Fraction{"123519.1234", 19.123}}) {
    const QString gga = WithChecksum(QString("$GPGGA,%1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").arg(f.time));
    EXPECT_NEAR(L.Decode(gga)->AsFloat(QStringLiteral("Time")), Hms(12, 35, f.seconds), 1e-10) << f.time;
  }
}

TEST(NMEADecode, BadInputIsRejectedOrMissing) {
  // Decode returns nullptr when the checksum is wrong or when a line cut short still carries its
  // checksum, but accepts a cut line that has none.
  TNMEAStrings &L = *DefaultNMEAStrings();
  // Bad checksum and a sentence cut before its checksum.
  EXPECT_EQ(L.Decode(QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48")), nullptr);
  EXPECT_EQ(L.Decode(QStringLiteral("$GPGGA,123519,4807.038,N*47")), nullptr);
  // Cut without a checksum: what is there decodes, the rest is missing.
  TNMEAString *s = L.Decode(QStringLiteral("$GPGGA,123519,4807.03"));
  ASSERT_NE(s, nullptr);
  // The cut latitude "4807.03" still decodes, and every field past the cut reads as missing or as
  // an empty string.
  EXPECT_NEAR(s->AsFloat(QStringLiteral("Latitude")), 48 + 7.03 / 60, 1e-9);
  EXPECT_EQ(s->AsFloat(QStringLiteral("Longitude")), MissingValue);
  EXPECT_EQ(s->AsString(QStringLiteral("Altitude")), "");
  // Fields of the wrong type read as missing (or midnight for an unreadable time).
  s = L.Decode(WithChecksum("$GPGGA,12x519,ABCD,N,01131.000,E,Q,08,0.9,abc,M,46.9,M,,"));
  ASSERT_NE(s, nullptr);
  // A field that does not parse as its type reads as MissingValue, while the well-formed longitude
  // on the same line still decodes normally.
  EXPECT_EQ(s->AsFloat(QStringLiteral("Latitude")), MissingValue);
  EXPECT_EQ(s->AsFloat(QStringLiteral("Fix Quality")), MissingValue);
  EXPECT_EQ(s->AsFloat(QStringLiteral("Altitude")), MissingValue);
  EXPECT_NEAR(s->AsFloat(QStringLiteral("Longitude")), 11 + 31.0 / 60, 1e-9);
  // A kilobyte of digits in a field and a kilobyte of garbage.
  s = L.Decode(WithChecksum("$GPGGA," + QString(1024, u'9') + ",4807.038,N,1e999,E," + QString(40, u'7') + "," +
                            QString(400, u'7')));
  ASSERT_NE(s, nullptr);
  // An integer too large for int is clamped to INT_MAX, while 400 digits overflow even a double
  // and read as missing.
  EXPECT_EQ(s->AsInteger(QStringLiteral("Fix Quality")), INT_MAX);
  EXPECT_EQ(s->AsFloat(QStringLiteral("Num Satellites")), MissingValue); // beyond any double
  // Every value is formatted only to show that oversized fields raise nothing; the texts
  // themselves are not checked.
  for (int i = 0; i < s->ValueCount(); ++i)
    (void)s->AsString(i); // must not raise or crash
  QString garbage;
  // A fixed seed makes the garbage line the same on every run, so a crash can be reproduced.
  QRandomGenerator rng(42);
  for (int i = 0; i < 1024; ++i)
    garbage += QChar(char16_t(rng.bounded(1, 256)));
  // A "$" at position 10 gives the parser a start marker inside the noise; the second call adds a
  // valid leader and checksum so the garbage reaches field decoding. Neither result is checked,
  // only that decoding returns.
  garbage[10] = u'$';
  L.Decode(garbage);
  L.Decode(WithChecksum("$GPGGA" + garbage.mid(11)));
}

TEST(NMEADecode, ValuesAndUnits) {
  // A unit converts forwards as value * multiplier + offset: 10 * 5/9 - 160/9 = -110/9 ≈ -12.222,
  // and backwards as (value - offset) / multiplier, so 100 becomes 212.
  const TNMEAUnit f = TNMEAUnit::Create("Fahrenheit", u'F', 5.0 / 9.0, -160.0 / 9.0);
  EXPECT_NEAR(f.Forwards(10), -12.2222222222, 1e-9);
  EXPECT_NEAR(f.Backwards(100), 212, 1e-9);
  EXPECT_EQ(f.Forwards(MissingValue), MissingValue);
  // A zero multiplier makes the backwards conversion return MissingValue, and MissingValue itself
  // passes through Forwards unchanged.
  EXPECT_EQ(TNMEAUnit::Create("x", u'x', 0, 0).Backwards(1), MissingValue);
  EXPECT_TRUE(TNMEAUnit().Empty());

  // The DBT depth value is copied and its text replaced to see which unit DetectUnits picks from a
  // trailing letter.
  TNMEAValue d = DefaultNMEAStrings()->GetString("$SDDBT")->GetValue(0);
  for (auto [text, unit] :
       {std::pair{"12.5 f", "Feet"}, {"12.5 F", "Fathom"}, {"12.5 m", "Metres"}, {"12.5", "Feet"}}) {
    d.Value = text;
    EXPECT_EQ(d.DetectUnits().Name, unit) << text;
  }
  // A boolean reads "Y" or any digit as 1 and "A" or longer text as 0; a one-character string
  // reads as its character code, and a longer string reads as -32768.
  TNMEAValue b = TNMEAValue::Create("b", ntBoolean, QString(), 1);
  TNMEAValue c = TNMEAValue::Create("c", ntString, QString(), 1);
  for (auto [text, bv, cv] : {std::tuple{"A", 0.0, 65.0}, {"Y", 1.0, 89.0}, {"2", 1.0, 50.0}, {"AB", 0.0, -32768.0}}) {
    b.Value = c.Value = text;
    EXPECT_EQ(b.AsFloat(), bv) << text;
    EXPECT_EQ(c.AsFloat(), cv) << text;
  }

  // Fewer fields than values leave the last ones empty; two columns join with a blank.
  TNMEAString s;
  // Assign copies the GLL definition so SetData can run on a private TNMEAString; with an empty
  // checksum argument SetData accepts the data.
  s.Assign(*DefaultNMEAStrings()->GetString("$GPGLL"));
  EXPECT_TRUE(s.SetData("4916.45,S", ""));
  // The latitude takes two columns, joined with a blank, and "S" makes it -(49 + 16.45 / 60) ≈
  // -49.27417; the longitude gets no field and stays empty.
  EXPECT_EQ(s.GetValue(0).Value, "4916.45 S");
  EXPECT_NEAR(s.AsFloat(0), -49.2741666666, 1e-9);
  EXPECT_EQ(s.GetValue(1).Value, "");
  EXPECT_EQ(s.AsString(7), "");
  // IndexOf also ignores "/", "_" and case, so "LONG/I_TUDE" finds the longitude at index 1.
  EXPECT_EQ(s.IndexOf("LONG/I_TUDE"), 1);
  TNMEAString empty;
  // A string with no value definitions returns false from SetData.
  EXPECT_FALSE(empty.SetData("1,2", "00"));
}

TEST(NMEADecode, FrequencyIsThePeriodBetweenReceptions) {
  // TClockScope lets the test move the clock by hand, so the gap between receptions is exactly 500
  // ms.
  TClockScope clock;
  TNMEAStrings L;
  // The three-argument Add stores a copy of the built-in HDT definition, already filled with this
  // data, and stamps its reception time.
  TNMEAString *s = L.Add("$GPHDT", "123.456,T", "32");
  ASSERT_NE(s, nullptr); // a copy of the built-in definition
  const TDateTime first = s->Received();
  clock->Advance(500);
  L.Decode(kHDT);
  // Frequency holds the period in seconds between the last two receptions: 500 ms gives 0.5.
  EXPECT_FLOAT_EQ(s->Frequency(), 0.5f);
  // Reception times are in days, so multiplying the gap by 86400000 gives milliseconds.
  EXPECT_NEAR((s->Received() - first) * 86400000.0, 500, 1e-3);
}

TEST(NMEAXML, TableRoundTripAndCatalogDefinitions) {
  const TNMEAStrings &D = *DefaultNMEAStrings();
  TNMEAStrings L;
  // Writing the default table to XML and reading it back must rebuild every entry in order, down
  // to each unit's letter, multiplier and offset.
  L.SetXML(D.XML());
  ASSERT_EQ(L.Count(), D.Count());
  for (int i = 0; i < D.Count(); ++i) {
    const auto *a = static_cast<TNMEAString *>(D.Objects(i));
    const auto *b = static_cast<TNMEAString *>(L.Objects(i));
    SCOPED_TRACE(a->Leader().toStdString());
    EXPECT_EQ(L.Strings(i), D.Strings(i));
    EXPECT_EQ(b->Leader(), a->Leader());
    EXPECT_EQ(b->Description(), a->Description());
    ASSERT_EQ(b->ValueCount(), a->ValueCount());
    for (int j = 0; j < a->ValueCount(); ++j) {
      const TNMEAValue va = a->GetValue(j), vb = b->GetValue(j);
      EXPECT_EQ(vb.Name, va.Name);
      EXPECT_EQ(vb.DataType, va.DataType);
      EXPECT_EQ(vb.Columns, va.Columns);
      ASSERT_EQ(vb.Units.size(), va.Units.size()) << va.Name.toStdString();
      for (size_t k = 0; k < va.Units.size(); ++k) {
        EXPECT_EQ(vb.Units[k].Name, va.Units[k].Name);
        EXPECT_EQ(vb.Units[k].Letter, va.Units[k].Letter);
        // SameValue compares the multipliers and offsets that come back from the XML instead of
        // plain equality.
        EXPECT_TRUE(SameValue(vb.Units[k].Multiplier, va.Units[k].Multiplier));
        EXPECT_TRUE(SameValue(vb.Units[k].Offset, va.Units[k].Offset));
      }
    }
  }

  // A catalog definition: a leader without "$" is a new key; no Value elements keep the values;
  // UnitColumn names another value.
  L.SetXML(QStringLiteral(
      "<NMEAStrings><NMEAString Leader='GPGGA' Description='Fix'/>"
      "<NMEAString Leader='$PXXX'><Values><Value Name='Depth' DataType='Float' Format='0.00'/>"
      "<Value Name='Unit' DataType='Units' UnitColumn='Unit'/>"
      "<Value Name='Temp' Columns='2'><Units Default='F'><Unit Letter='C' Name='Celcius'/>"
      "<Unit Letter='F' Name='Fahrenheit' Multiplier='0.5555555555555556' Offset='-17.77777777777778'/></Units>"
      "</Value></Values></NMEAString></NMEAStrings>"));
  ASSERT_EQ(L.Count(), D.Count() + 2);
  TNMEAString *g = L.GetString("GPGGA");
  EXPECT_EQ(L.IndexOf("GPGGA"), D.Count());
  EXPECT_EQ(g->Description(), "Fix");
  EXPECT_EQ(g->ValueCount(), 10);
  TNMEAString *p = L.GetString("$PXXX");
  ASSERT_EQ(p->ValueCount(), 3);
  // A "Units" type is stored as ntString, and UnitColumn names the value "Unit", which resolves to
  // index 1.
  EXPECT_EQ(p->GetValue(1).DataType, ntString);
  EXPECT_EQ(p->GetValue(1).UnitColumn, 1);
  // The Default letter "F" puts Fahrenheit first, so the temperature's two columns "212 F" convert
  // to base Celsius: 212 * 0.5556 - 17.778 = 100, and back to 212 when Fahrenheit is named.
  EXPECT_EQ(p->GetValue(2).Units[0].Name, "Fahrenheit"); // Default letter first
  ASSERT_NE(L.Decode(WithChecksum("$PXXX,12.345,x,212,F")), nullptr);
  // The Format attribute "0.00" drives the display text, compared with FormatFloat on the same
  // mask.
  EXPECT_EQ(p->AsString(0), FormatFloat("0.00", 12.345));
  EXPECT_NEAR(p->AsFloat(2), 100, 1e-9);
  EXPECT_NEAR(p->AsFloat(2, "Fahrenheit"), 212, 1e-9);

  // The comma text fills a list with copies of the built-in definitions.
  TNMEAStrings C;
  C.SetCommaText("$GPGGA,$GNRMC");
  ASSERT_EQ(C.Count(), 2);
  EXPECT_EQ(static_cast<TNMEAString *>(C.Objects(1))->ValueCount(), 9);
  EXPECT_EQ(static_cast<TNMEAString *>(C.Objects(1))->Leader(), "$??RMC");
  EXPECT_NE(C.Decode(kGGA), nullptr);
  // Entries are copies, never pointers into the default table.
  EXPECT_NE(static_cast<TNMEAString *>(C.Objects(0)), D.GetString("$GPGGA")); // a copy
}

// ---- Stores ----

TEST(NMEAStores, RolloverIndexOfAndInterpolate) {
  // Times of day added without a date roll over: after 23:59:59 the store moves 00:00:01 to the
  // next day, 1 + 1/86400 ≈ 1.0000116.
  TNMEAData s;
  for (double t : {Hms(23, 59, 58), Hms(23, 59, 59), Hms(0, 0, 1)})
    s.Add("x", t, {0});
  EXPECT_NEAR(s.Items(0)->Received(), 0.9999769, 1e-7);
  EXPECT_NEAR(s.Items(1)->Received(), 0.9999884, 1e-7);
  EXPECT_NEAR(s.Items(2)->Received(), 1.0000116, 1e-7);

  // Rows at times 10 and 11 hold a heading column, a plain column and two columns with one missing
  // side each.
  TNMEAData h;
  h.Add("a", 10, {350, 350, 5, MissingValue});
  h.Add("b", 11, {20, 20, MissingValue, 7});
  // IndexOf returns the last row at or before the time, or -1 before the first row.
  EXPECT_EQ(h.IndexOf(9.5), -1);
  EXPECT_EQ(h.IndexOf(10.5), 0);
  EXPECT_EQ(h.IndexOf(12), 1);
  // Interpolate gives an empty row outside the stored span and the stored row at an exact time.
  EXPECT_TRUE(h.Interpolate(9.5).empty());
  EXPECT_TRUE(h.Interpolate(12).empty());
  EXPECT_EQ(h.Interpolate(11), (TNMEAValues{20, 20, MissingValue, 7}));
  // The flag marks the first column as an angle: halfway from 350 to 20 goes 30 degrees through
  // north to 5, while the plain column averages to (350 + 20) / 2 = 185; a missing side leaves the
  // result missing.
  const TNMEAValues mid = h.Interpolate(10.5, {true});
  ASSERT_EQ(mid.size(), 4u);
  EXPECT_NEAR(mid[0], 5, 1e-9);   // polar: through north
  EXPECT_NEAR(mid[1], 185, 1e-9); // plain
  EXPECT_EQ(mid[2], MissingValue);
  EXPECT_EQ(mid[3], MissingValue);
  // THDTData interpolates its heading the same way: halfway from 90 to 180 is 135.
  THDTData hdt;
  hdt.Add("a", 1, {90});
  hdt.Add("b", 2, {180});
  EXPECT_NEAR(hdt.Interpolate(1.5).Heading_True, 135, 1e-9);
}

// A reception clock set back (NTP, by hand) is no midnight: only a step back of more than half a
// day starts a new day, for the fix in hand and every later one.
TEST(NMEAStores, ClockSetBackStartsNoNewDay) {
  // Reception times step back about 0.9 s at the second line; the sentence times 12:35:20, 21 and
  // 22 must all stay on the same day.
  TGGAData s;
  s.SetLeader("$GPGGA");
  const auto gga = [](const char *time) {
    return WithChecksum(QString("$GPGGA,%1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").arg(time));
  };
  s.Add(gga("123520"), EncodeDateTime(2024, 3, 16, 12, 35, 20, 500));
  s.Add(gga("123521"), EncodeDateTime(2024, 3, 16, 12, 35, 19, 600)); // the clock stepped back 2 s
  s.Add(gga("123522"), EncodeDateTime(2024, 3, 16, 12, 35, 20, 600));
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(s.GetValues(i).DateTime, EncodeDateTime(2024, 3, 16, 12, 35, 20 + i, 0), 1e-9) << i;

  // Within one store a drop from 23:59:59 to 00:00:01 starts the 17th, but the later step back to
  // 00:00:00.5 is only half a second, so it stays on the 17th.
  TNMEAData t; // times of day still roll over at midnight
  t.SetReceived(EncodeDate(2024, 3, 16));
  for (double h : {Hms(13, 0, 0), Hms(23, 59, 59), Hms(0, 0, 1), Hms(0, 0, 0.5)})
    t.Add("x", h, {0});
  EXPECT_NEAR(t.Items(0)->Received(), EncodeDateTime(2024, 3, 16, 13, 0, 0, 0), 1e-9);
  EXPECT_NEAR(t.Items(1)->Received(), EncodeDateTime(2024, 3, 16, 23, 59, 59, 0), 1e-9);
  EXPECT_NEAR(t.Items(2)->Received(), EncodeDateTime(2024, 3, 17, 0, 0, 1, 0), 1e-9);
  EXPECT_NEAR(t.Items(3)->Received(), EncodeDateTime(2024, 3, 17, 0, 0, 0, 500), 1e-9);
}

TEST(NMEAStores, Records) {
  // A short row leaves the trailing fields missing; index 2 of the row is the longitude and lands
  // in Position.X.
  const TGGA g = ValuesToGGA({0.5, 48, 11, 1, 8, 0.9});
  EXPECT_EQ(g.Position.X, 11);
  EXPECT_EQ(g.Satellites, 8);
  EXPECT_EQ(g.Position.Z, MissingValue);
  EXPECT_EQ(g.Separation, MissingValue);
  EXPECT_EQ(g.DGPSAge, MissingValue);
  EXPECT_EQ(g.DGPSStation, MissingValue);
  // An empty row gives a DateTime of 0, null status and mode characters, and a missing speed.
  const TRMC r = ValuesToRMC({});
  EXPECT_EQ(r.DateTime, 0);
  EXPECT_TRUE(r.Status.isNull());
  EXPECT_TRUE(r.Mode.isNull());
  EXPECT_EQ(r.SOG, MissingValue);
  // With the date missing, DateTime is the time alone (0.5); a mode code of 999 comes out as
  // QChar(255).
  const TRMC r2 = ValuesToRMC({0.5, 'A', 1, 2, 3, 4, MissingValue, 5, 999});
  EXPECT_EQ(r2.DateTime, 0.5); // no date: the time alone, not 32768 days before it
  EXPECT_EQ(r2.Status, u'A');
  EXPECT_EQ(r2.Mode, QChar(255));

  // A VTG store needs its leader set before Add accepts the line; the record keeps both speeds in
  // their sentence units and has no variation field, so that reads as missing.
  TVTGData v;
  v.SetLeader("$GPVTG");
  v.Add(kVTG, 1.0);
  const TVTG vtg = v.GetValues(0);
  EXPECT_NEAR(vtg.SOG_Knots, 5.5, 1e-9);
  EXPECT_NEAR(vtg.SOG_KPH, 10.2, 1e-9);
  EXPECT_EQ(vtg.Variation, MissingValue);
}

TEST(NMEAStores, GGAFixCarriesItsUTCDateAndTime) {
  // A store without a leader accepts no lines, and Last on an empty store returns a record whose
  // every field is MissingValue.
  TGGAData unset;
  unset.Add(kGGA, 45000.5);
  EXPECT_EQ(unset.Count(), 0);
  const TGGA none = unset.Last();
  for (double f : {none.DateTime, none.Position.X, none.Position.Y, none.Position.Z, none.Separation, none.HDOP,
                   none.DGPSAge, double(none.Quality), double(none.Satellites), double(none.DGPSStation)})
    EXPECT_EQ(f, MissingValue);

  TGGAData s;
  s.SetLeader("$GPGGA");
  // A sentence of another type is ignored rather than stored as a GGA row.
  s.Add(kRMC, 45000.5); // another sentence type is not a fix
  EXPECT_EQ(s.Count(), 0);
  const TDateTime received = EncodeDateTime(2024, 3, 15, 12, 35, 20, 250);
  s.Add(kGGA, received);
  TGGA fix = s.Last();
  // The GGA row takes its time of day from the sentence and its date from the reception time, so
  // the row sits 1.25 s before the reception.
  EXPECT_NEAR(fix.DateTime, EncodeDateTime(2024, 3, 15, 12, 35, 19, 0), 1e-9);
  EXPECT_NEAR(fix.Position.Y, 48.1173, 1e-9);
  EXPECT_NEAR(fix.Position.X, 11 + 31.0 / 60, 1e-9);
  EXPECT_EQ(fix.Position.Z, 545.4);
  EXPECT_EQ(fix.Separation, 46.9);
  EXPECT_EQ(fix.Quality, 1);
  EXPECT_EQ(fix.Satellites, 8);
  EXPECT_EQ(fix.HDOP, 0.9);
  EXPECT_LE(std::abs(received - fix.DateTime), 10.0); // the age test of the recorders

  // Sent just before midnight, received just after: the fix keeps its own day.
  s.Add(WithChecksum("$GPGGA,235959,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,"),
        EncodeDateTime(2024, 3, 16, 0, 0, 1, 0));
  fix = s.Last();
  EXPECT_NEAR(fix.DateTime, EncodeDateTime(2024, 3, 15, 23, 59, 59, 0), 1e-9);
  EXPECT_LT(fix.Position.X, 0);
  EXPECT_LT(fix.Position.Y, 0);
  // No fix: the GPS sends empty fields.
  s.Add(WithChecksum("$GPGGA,,,,,,0,00,,,M,,M,,"), EncodeDateTime(2024, 3, 16, 0, 0, 2, 0));
  fix = s.Last();
  EXPECT_EQ(fix.DateTime, MissingValue);
  EXPECT_EQ(fix.Position.Y, MissingValue);
  EXPECT_EQ(fix.Quality, 0);
  // Interpolating towards the empty fix gives no position.
  const TGGA between = s.Interpolate(EncodeDateTime(2024, 3, 16, 0, 0, 1, 500));
  EXPECT_EQ(between.Position.Y, MissingValue);

  // Without a reception time the fix is placed at its time of day on the store's date.
  TGGAData t;
  t.SetLeader("$GPGGA");
  // The store date is day 45000 at 0.9 (21:36); with no reception time, a 01:00 line falls earlier
  // in the day and so lands on day 45001, 45001 + 1/24 ≈ 45001.0416667.
  t.SetReceived(45000.9);
  t.Add(WithChecksum("$GPGGA,010000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), MissingValue);
  ASSERT_EQ(t.Count(), 1);
  EXPECT_NEAR(t.Items(0)->Received(), 45001.0416667, 1e-7);
  EXPECT_NEAR(t.Last().DateTime, 45001 + 1 / 24.0, 1e-9);
}

TEST(NMEAStores, ZDAAndLogFile) {
  struct Case {
    QString text;
    bool ok;
    TDateTime expected;
  };
  // Each case starts from d = 7 to show whether ZDADateTime writes d: an empty or impossible time
  // clears it to missing, while a line too short to read or an invalid calendar date leaves it at
  // 7.
  const Case cases[] = {
      {kZDA, true, EncodeDateTime(2002, 7, 4, 20, 15, 30, 0)},
      {WithChecksum("$GPZDA,120000.50,15,03,2024,00,00"), true, EncodeDateTime(2024, 3, 15, 12, 0, 0, 500)},
      {WithChecksum("$GPZDA,,15,03,2024,00,00"), false, MissingValue},
      {WithChecksum("$GPZDA,990000,15,03,2024,00,00"), false, MissingValue},
      {"$GPZDA", false, 7},
      {WithChecksum("$GPZDA,120000,31,02,2024,00,00"), false, 7}, // impossible date leaves it
  };
  for (const auto &c : cases) {
    TDateTime d = 7;
    EXPECT_EQ(ZDADateTime(c.text, d, false), c.ok) << c.text.toStdString();
    EXPECT_NEAR(d, c.expected, 1e-9) << c.text.toStdString();
  }
  TDateTime d = 7;
  // With the third argument true a checksum is required: a wrong one or none at all fails.
  EXPECT_FALSE(ZDADateTime("$GPZDA,201530.00,04,07,2002,00,00*61", d, true));
  EXPECT_FALSE(ZDADateTime("$GPZDA,201530.00,04,07,2002,00,00", d, true));
  EXPECT_TRUE(ZDADateTime(kZDA, d, true));

  // A log: stores per leader, typed by sentence, dated by the ZDA line.
  TNMEAFile f;
  TNMEAData *hdt = f.Add(kHDT, Hms(20, 15, 29));
  TNMEAData *zda = f.Add(kZDA, Hms(20, 15, 30));
  EXPECT_EQ(hdt, f.Items(0));
  EXPECT_EQ(zda, f.Items(1));
  EXPECT_EQ(f.StartDate(), EncodeDate(2002, 7, 4));
  f.Add(kGGA, Hms(20, 15, 31));
  // The second HDT joins the first store, so the file keeps three stores for HDT, ZDA and GGA.
  f.Add(WithChecksum("$GPHDT,124.0,T"), Hms(20, 15, 32));
  ASSERT_EQ(f.Count(), 3);
  EXPECT_NE(dynamic_cast<THDTData *>(f.Items(0)), nullptr);
  EXPECT_NE(dynamic_cast<TGGAData *>(f.Items(2)), nullptr);
  // Store lookup ignores the talker, so "$GNHDT" finds the GP store.
  EXPECT_EQ(f.IndexOf("$GNHDT"), 0);
  ASSERT_EQ(f.Items(0)->Count(), 2);
  EXPECT_NEAR(f.Items(0)->Items(0)->Received(), EncodeDate(2002, 7, 4) + Hms(20, 15, 29), 1e-9);
  EXPECT_NEAR(f.Items(0)->Items(1)->Received(), EncodeDate(2002, 7, 4) + Hms(20, 15, 32), 1e-9);
  EXPECT_NEAR(f.Items(2)->Items(0)->Received(), EncodeDate(2002, 7, 4) + Hms(20, 15, 31), 1e-9);
}

// A log from a receiver of today (talker "GN") is dated by its ZDA line, or by the date of an RMC
// line when it has no ZDA.
TEST(NMEAStores, LogDatedByAnyTalkerZDAOrByRMC) {
  const QString gga = WithChecksum("$GNGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  {
    // A ZDA line from the GN talker dates the log as well.
    TNMEAFile f;
    f.Add(WithChecksum("$GNZDA,123519.00,23,03,1994,00,00"), Hms(12, 35, 19));
    EXPECT_EQ(f.StartDate(), EncodeDate(1994, 3, 23));
  }
  // With no ZDA line, the RMC date dates the whole log, including the GGA line received before the
  // RMC.
  TNMEAFile f;
  f.Add(gga, Hms(12, 35, 18));
  f.Add(WithChecksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), Hms(12, 35, 19));
  TNMEAData *store = f.Add(gga, Hms(12, 35, 20));
  EXPECT_EQ(f.StartDate(), EncodeDate(1994, 3, 23));
  ASSERT_NE(dynamic_cast<TGGAData *>(store), nullptr);
  ASSERT_EQ(store->Count(), 2);
  EXPECT_NEAR(static_cast<TGGAData *>(store)->GetValues(0).DateTime, EncodeDateTime(1994, 3, 23, 12, 35, 20, 0), 1e-9);
  EXPECT_NEAR(store->Items(1)->Received(), EncodeDate(1994, 3, 23) + Hms(12, 35, 20), 1e-9);
}

// A time field that is not a number is a missing time, not the digits before its stray character.
TEST(NMEADecode, ATimeThatIsNoNumberIsMissing) {
  TNMEAStrings &L = *DefaultNMEAStrings();
  struct TCase {
    const char *time;
    double expected;
  } cases[] = {{"222515", Hms(22, 25, 15)}, {"222515.25", Hms(22, 25, 15.25)}, {"222515.x", MissingValue},
               {"22x515", MissingValue},     {"2225a5", MissingValue},          {".5", MissingValue},
               {"222515.2.5", MissingValue}};
  for (const TCase &c : cases) {
    const TNMEAString *s =
        L.Decode(WithChecksum(QString("$GPGGA,%1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").arg(c.time)));
    ASSERT_NE(s, nullptr) << c.time;
    EXPECT_NEAR(s->AsFloat(QStringLiteral("Time")), c.expected, 1e-10) << c.time;
  }
}

namespace {
// Builds a GPGGA line with the given time, latitude minutes and altitude, a fixed western
// longitude and a separation of -34.0 M.
QString GGAAt(const char *Time, const char *Lat, const char *Alt) {
  return WithChecksum(QString("$GPGGA,%1,%2,N,07620.1530,W,1,08,0.9,%3,M,-34.0,M,,").arg(Time, Lat, Alt));
}
} // namespace

// Each fix of a log takes the latest date received before it, from RMC or ZDA, whether the
// lines come with their times of day or with no reception time at all.
TEST(NMEAStores, EachFixTakesTheLatestDate) {
  // Two-digit years 98, 99 and 00 become 1998, 1999 and 2000; each GGA line after an RMC takes
  // that RMC's date.
  const char *dates[] = {"070898", "070899", "070800"};
  const TDateTime expected[] = {EncodeDate(1998, 8, 7), EncodeDate(1999, 8, 7), EncodeDate(2000, 8, 7)};
  // The whole run is repeated with reception times of day and with none, and both must give the
  // same dates.
  for (bool timeOfDay : {true, false}) {
    TNMEAFile f;
    TGGAData *gga = nullptr;
    for (int k = 0; k < 3; ++k) {
      f.Add(WithChecksum(QString("$GPRMC,194124,A,4426.1213,N,07620.1530,W,0.0,0.0,%1,,").arg(dates[k])),
            timeOfDay ? Hms(19, 41, 24) : MissingValue);
      gga = dynamic_cast<TGGAData *>(f.Add(GGAAt("194125", "4426.1213", "268.4"), timeOfDay ? Hms(19, 41, 25) : MissingValue));
      ASSERT_NE(gga, nullptr);
      EXPECT_NEAR(gga->Last().DateTime, expected[k] + Hms(19, 41, 25), 1e-9) << dates[k] << " " << timeOfDay;
    }
    // The start date stays the first date seen, and earlier rows keep their own dates after later
    // RMC lines arrive.
    EXPECT_EQ(f.StartDate(), expected[0]);
    ASSERT_EQ(gga->Count(), 3);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(gga->GetValues(k).DateTime, expected[k] + Hms(19, 41, 25), 1e-9) << k;
  }
  // A ZDA date moves on the same way, and the fixes before the first date take that date.
  TNMEAFile z;
  // This GGA line comes before any date, so it takes the first ZDA date, 31 Dec 2023; the next
  // line at 00:00:01 rolls over to 1 Jan, and the second ZDA moves later lines to 2 Jan. The -05
  // zone fields do not shift these dates.
  TNMEAData *early = z.Add(GGAAt("235958", "4426.1213", "268.4"), MissingValue);
  z.Add(WithChecksum("$GPZDA,235959.00,31,12,2023,-05,00"), MissingValue);
  z.Add(GGAAt("000001", "4426.1213", "268.4"), MissingValue);
  z.Add(WithChecksum("$GPZDA,120000.00,02,01,2024,-05,00"), MissingValue);
  z.Add(GGAAt("120001", "4426.1213", "268.4"), MissingValue);
  ASSERT_EQ(early->Count(), 3);
  EXPECT_NEAR(early->Items(0)->Received(), EncodeDate(2023, 12, 31) + Hms(23, 59, 58), 1e-9);
  EXPECT_NEAR(early->Items(1)->Received(), EncodeDate(2024, 1, 1) + Hms(0, 0, 1), 1e-9);
  EXPECT_NEAR(early->Items(2)->Received(), EncodeDate(2024, 1, 2) + Hms(12, 0, 1), 1e-9);
}

// A receiver that repeats or reorders its fixes: the position at a time lies between the two
// fixes around that time, never outside every fix.
TEST(NMEAStores, InterpolationUsesTheFixesAroundTheTime) {
  TNMEAFile f;
  // The ZDA line dates the log, and the GGA lines arrive out of order (24, 14, 18, 26 s).
  f.Add(WithChecksum("$GPZDA,194123.00,07,08,1998,-05,00"), MissingValue);
  struct TFix {
    const char *time, *lat, *alt;
  } fixes[] = {{"194124", "4426.12148", "268.5"}, {"194114", "4426.12000", "268.4"}, {"194118", "4426.12060", "268.4"},
               {"194126", "4426.12130", "268.5"}};
  auto *gga = dynamic_cast<TGGAData *>(f.Add(GGAAt(fixes[0].time, fixes[0].lat, fixes[0].alt), MissingValue));
  ASSERT_NE(gga, nullptr);
  for (int k = 1; k < 4; ++k)
    f.Add(GGAAt(fixes[k].time, fixes[k].lat, fixes[k].alt), MissingValue);
  // Each expected value comes from the two rows around the time in time order: 21 s lies 3 of the
  // 6 s from 18 to 24, so latitude and altitude go halfway, to 268.45 m; 10 s and 30 s lie outside
  // every row and are missing.
  const double day = EncodeDate(1998, 8, 7);
  auto lat = [](double Minutes) { return 44 + Minutes / 60; };
  struct TCase {
    double seconds;
    double lat, alt; // -32768: no position
  } cases[] = {
      {16, (lat(26.12000) + lat(26.12060)) / 2, 268.4},
      {21, lat(26.12060) + (lat(26.12148) - lat(26.12060)) * 3 / 6, 268.45},
      {25, (lat(26.12148) + lat(26.12130)) / 2, 268.5},
      {18, lat(26.12060), 268.4},
      {10, MissingValue, MissingValue},
      {30, MissingValue, MissingValue},
  };
  // Running the cases twice also checks that a search starting from the position cached by the
  // last query gives the same answers.
  for (int pass = 0; pass < 2; ++pass) // the second pass starts from the search's cached place
    for (const TCase &c : cases) {
      const TGGA fix = gga->Interpolate(day + Hms(19, 41, c.seconds));
      EXPECT_NEAR(fix.Position.Y, c.lat, 1e-9) << c.seconds;
      EXPECT_NEAR(fix.Position.Z, c.alt, 1e-9) << c.seconds;
    }
}
