/*
 * Tests the header list of named values: its fixed key lines, the aliases that map names onto
 * keys, custom lines, indexed name lookup, time interval and timestamp reading, decimal separator
 * handling, and saving through XML and a settings section. Each test builds its own
 * TksHeaderStringList. Tests that change the format settings put the saved ones back at the end.
 */
#include "DateUtils.h"
#include "IniFiles.h"
#include "TestSupport.h"
#include "ksCommon.h"

namespace {

TEST(HeaderList, KeyLinesAliasesAndCustomLines) {
  // A new list already holds 22 key lines with empty values, running from Instrument to
  // Time_Interval.
  TksHeaderStringList h;
  EXPECT_EQ(h.GetKey(vhFirmware), "");
  ASSERT_EQ(h.Count(), 22);
  EXPECT_EQ(h.Strings(0), "Instrument=");
  EXPECT_EQ(h.Strings(21), "Time_Interval=");

  // Blanks around the separator are trimmed, a colon also separates, and a known alias stores its
  // value on the key's line instead of adding a line, so the count stays 22.
  h.Add("Site Data = North pier");
  h.Add("Serial Number: 1234");
  h.Add("Instrument_file_No=12");
  // Add gives -1 for this line, and the count shows that nothing was added.
  EXPECT_EQ(h.Add("Count=5"), -1);
  EXPECT_EQ(h.Count(), 22);
  EXPECT_EQ(h.GetKey(vhSiteInfo), "North pier");
  EXPECT_EQ(h.SerialNumber(), 1234);
  EXPECT_EQ(h.FileNumber(), 12);
  EXPECT_EQ(h.Strings(13), "File_Number=12");
  // A line without a separator becomes a custom line with an empty value, added at the end.
  h.Add("Depth");
  EXPECT_EQ(h.Count(), 23);
  EXPECT_EQ(h.Strings(22), "Depth=");
  EXPECT_EQ(h.KeyOf(22), vhCustom);
  EXPECT_EQ(h.KeyOf(3), vhSerialNumber);
  h.SetValues("tare", "1.5"); // an alias is written under the canonical name
  EXPECT_EQ(h.Strings(17), "Pressure_Tare=1.5");

  struct TCase {
    const char *Name;
    TksHeaderKey Key;
  } cases[] = {{"serial number:", vhSerialNumber}, {"SERIALNUMBER", vhSerialNumber},    {"Now", vhTimeStamp},
               {"Mode", vhTimeInterval},           {"Sample Interval", vhTimeInterval}, {"Tare", vhPressureTare}};
  for (const auto &c : cases) {
    TksHeaderKey key = vhCustom;
    EXPECT_TRUE(HeaderNameToKey(c.Name, key)) << c.Name;
    EXPECT_EQ(key, c.Key) << c.Name;
  }
  TksHeaderKey key;
  // A name made only of blanks, underscores and colons gives false, and so does an unknown name.
  EXPECT_FALSE(HeaderNameToKey(" _:", key));
  EXPECT_FALSE(HeaderNameToKey("Depth", key));
  EXPECT_EQ(h.IndexOf(vhBattery), 16);
  // A custom line has no fixed place, so its key finds no index.
  EXPECT_EQ(h.IndexOf(vhCustom), -1);
}

// Name lookups are indexed: after every kind of change they must still give what a search from
// the first line gives (exact name, then the key's canonical name, then ignoring blanks and "_").
TEST(HeaderList, IndexOfNameFollowsEveryChange) {
  TksHeaderStringList h;
  h.Clear(); // the key lines
  // bare drops blanks and underscores for the last and loosest comparison.
  auto bare = [](QString s) { return s.remove(u' ').remove(u'_'); };
  auto first = [&](auto match) {
    for (int i = 0; i < h.Count(); ++i)
      if (match(i)) return i;
    return -1;
  };
  auto check = [&](const char *step) {
    for (const char *name : {"Site Info", "site_data", "Depth", "DEP_TH", "Note 1", "note1", "Loose", "_", "", "x"}) {
      // Blanks become underscores for the exact stage and the key-name stage.
      const QString n1 = QString(name).replace(u' ', u'_');
      int expected = first([&](int i) { return SameText(h.Names(i), n1); });
      TksHeaderKey key;
      if (expected < 0 && HeaderNameToKey(n1, key))
        expected = first([&](int i) { return SameText(h.Names(i), HeaderKeyName(key)); });
      if (expected < 0) expected = first([&](int i) { return SameText(bare(h.GetLineName(i)), bare(name)); });
      EXPECT_EQ(h.IndexOfName(name), expected) << step << ": " << name;
    }
  };
  check("key lines only");
  h.Add("Note 1=a");
  h.Add("Depth=3");
  h.Add("Loose"); // a line without a separator
  check("added");
  h.Insert(0, "DEP TH=4"); // before the other depth
  check("inserted first");
  h.SetStrings(h.IndexOfName("Note 1"), "Note_1=b");
  check("a Put that keeps the name");
  h.SetStrings(h.IndexOfName("Depth"), "x=5"); // a Put that renames
  check("renamed by Put");
  h.SetStrings(h.IndexOfName("Site_Info"), "Site Data=c"); // stored under the canonical name
  check("alias Put");
  h.Move(0, h.Count() - 1);
  check("moved");
  h.Exchange(1, h.Count() - 2);
  check("exchanged");
  h.Delete(h.IndexOfName("Loose"));
  check("deleted");
  // These cover names that are empty, or that become empty once blanks and underscores are
  // dropped.
  h.Add("=no name");
  h.Add("_=blank name");
  check("empty names");
  h.Sort();
  check("sorted");
  // With ':' as the separator the same lines split differently, so their names change and the
  // lookups must follow.
  h.SetNameValueSeparator(u':');
  check("other separator");
  h.SetNameValueSeparator(u'=');
  h.Clear();
  check("cleared");
}

TEST(HeaderList, TimeIntervalAndTimeStamp) {
  TksHeaderStringList h;
  // Texts that are not plain seconds map as listed, and empty text reads as 1 second.
  const std::pair<const char *, double> intervals[] = {{"0.5 s", 0.5}, {"M4", 0.25}, {"B3", 600}, {"B9", 1},
                                                       {"X5", 0},      {"", 1},      {"M0", 1}};
  for (const auto &[text, seconds] : intervals) {
    h.SetKey(vhTimeInterval, text);
    EXPECT_DOUBLE_EQ(h.TimeInterval(), seconds) << text;
  }
  // Setting the interval writes the plain number text 2.5.
  h.SetTimeInterval(2.5);
  EXPECT_EQ(h.GetKey(vhTimeInterval), "2.5");

  const TFormatSettings saved = FormatSettings();
  // GB settings fix the date format used to write and read the stamp.
  FormatSettings() = FormatSettingsGB();
  const TDateTime t = EncodeDate(2016, 3, 1) + EncodeTime(12, 30, 15, 0);
  h.SetTimeStamp(t);
  EXPECT_NEAR(h.TimeStamp(), t, 1e-8);
  h.SetTimeStamp(0.5); // leaves the text
  EXPECT_FALSE(h.GetKey(vhTimeStamp).isEmpty());
  EXPECT_NEAR(h.TimeStamp(), t, 1e-8);
  FormatSettings() = saved;
}

TEST(HeaderList, ValuesKeepTheSystemSeparators) {
  const TFormatSettings saved = FormatSettings();
  const TFormatSettings sys = SystemFormatSettings();
  // The process separator is set opposite to the system's, so the stored value shows which one is
  // used.
  FormatSettings().DecimalSeparator = sys.DecimalSeparator == u'.' ? u',' : u'.';
  const QChar process = FormatSettings().DecimalSeparator;
  TksHeaderStringList h;
  h.Add(QString("Density=1025") + process + "5");
  // A value entered with the process separator is stored with the system's separator.
  EXPECT_EQ(h.GetKey(vhDensity), QString("1025") + sys.DecimalSeparator + "5");
  h.Add("Density=abc");
  // A Density value that is not a number leaves the key empty.
  EXPECT_EQ(h.GetKey(vhDensity), "");
  FormatSettings() = saved;
}

TEST(HeaderList, XMLSettingsAndValueProvider) {
  TksHeaderStringList h;
  h.SetKey(vhFirmware, "2.1");
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML("<Header/>");
  const TXMLNode root = doc->DocumentElement();
  // Only rows with a value are written, so of the 22 key lines only Firmware appears.
  h.SaveToXML(root);
  EXPECT_EQ(root.Xml(), QString("<Header><Row Name=\"Firmware\" Value=\"2.1\"/></Header>"));

  h.SetKey(vhSerialNumber, "77");
  h.Add("Depth=12.5");
  h.SetKey(vhSiteInfo, "Pier; east");
  doc->LoadXML("<Header/>");
  h.SaveToXML(doc->DocumentElement());
  TksHeaderStringList back;
  back.LoadFromXML(doc->DocumentElement());
  // The round trip through XML keeps the custom line and a value containing blanks and a
  // semicolon.
  EXPECT_EQ(back.Text(), h.Text());

  // Through a settings section.
  TMemIniFile ini("");
  // woSkipBlanks writes only the set values; reading the section back and adding its lines gives
  // the same text.
  h.SaveToFile(&ini, "Header", woSkipBlanks);
  TStringList section;
  ini.ReadSectionValues("Header", section);
  TksHeaderStringList fromIni;
  fromIni.AddStrings(section);
  EXPECT_EQ(fromIni.Text(), h.Text());

  // A value provider changes what readers see, not what is stored.
  h.SetOnGet(TksStringGet::Bind(&h, [](TObject *, int, const QString &Name, QString &Value) {
    if (Name == "Battery") Value = "12.1";
  }));
  EXPECT_EQ(h.GetKey(vhBattery), "12.1");
  EXPECT_EQ(h.Strings(16), "Battery=12.1");
  h.SetOnGet(nullptr);
  EXPECT_EQ(h.GetKey(vhBattery), "");
}

} // namespace
