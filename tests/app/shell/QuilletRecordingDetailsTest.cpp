// The recording set-up written into a workspace and read back.
#include "QuilletRecordingDetails.h"
#include "tqFunctions.h"
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a fresh document holding an empty Recording element and returns that element; the
// document comes back through Doc so the test keeps it alive and can later read its text with
// Xml().
TXMLNode NewRoot(TXMLDocumentPtr &Doc) {
  Doc = std::make_shared<TXMLDocument>();
  Doc->LoadXML(u"<Recording/>"_s);
  return Doc->DocumentElement();
}

// Does the same as NewRoot for given text, so saved text can be read back the way a workspace file
// is loaded.
TXMLNode Parse(TXMLDocumentPtr &Doc, const QString &Xml) {
  Doc = std::make_shared<TXMLDocument>();
  Doc->LoadXML(Xml);
  return Doc->DocumentElement();
}

// Gives a value to each field the tests compare: four modes, a two-column delimited layout, a TAB
// stamp delimiter and three device URLs. Later tests change one field and still compare the rest.
TRecordingDetails Sample() {
  TRecordingDetails d;
  d.Mode = RecordingModes({rmRecord, rmRapid, rmPrompt, rmSound});
  d.StartDepth = 2.25;
  d.RapidDelay = 90;
  d.FileNaming = DefaultFileNaming;
  d.FileNaming.SetFilePath(u"/data/cruise/"_s);
  d.FileNaming.SetFilePrefix(u"CTD"_s);
  d.FileNaming.SetFileStartIndex(7);
  d.Packet.StartString = u"$"_s;
  d.Packet.EndString = u"\r\n"_s;
  d.Packet.StringLength = 42;
  d.TimeStamp.Enabled = true;
  d.TimeStamp.Format = u"yyyy-mm-dd hh:nn:ss.zzz"_s;
  d.TimeStamp.Delimiter = u"\t"_s;
  d.Columns->SetFormatType(ftDelimited);
  d.Columns->SetDelimiters(u",;"_s);
  d.Columns->Add(u"Depth"_s);
  d.Columns->Add(u"Temperature"_s);
  d.NMEAStrings = u"GPGGA,GPRMC"_s;
  d.GPSURL = u"tcp://127.0.0.1:4001"_s;
  d.GyroURL = u"/dev/ttyUSB1"_s;
  d.EchoURL = u"COM4"_s;
  return d;
}

// Lists the titles in index order, so two column sets compare by their names alone.
QStringList ColumnNames(const TksColumns &c) {
  QStringList out;
  for (int i = 0; i < c.Count(); ++i)
    out << c.Items(i)->Title();
  return out;
}

} // namespace

TEST(RecordingDetails, ReadsBackWhatItWrote) {
  const TRecordingDetails a = Sample();
  TXMLDocumentPtr doc;
  const TXMLNode root = NewRoot(doc);
  a.SaveToXML(root);

  // Through the text, as a workspace file carries it.
  TXMLDocumentPtr doc2;
  TRecordingDetails b;
  // Loads from a reparse of doc's serialized text, not from root, so a value kept only in memory
  // and never written as text fails here.
  b.LoadFromXML(Parse(doc2, doc->Xml()));

  EXPECT_EQ(b.Mode, a.Mode);
  EXPECT_DOUBLE_EQ(b.StartDepth, 2.25);
  EXPECT_EQ(b.RapidDelay, 90u);
  EXPECT_EQ(b.FileNaming.FilePath(), u"/data/cruise/"_s);
  EXPECT_EQ(b.FileNaming.FilePrefix(), u"CTD"_s);
  EXPECT_EQ(b.FileNaming.FileStartIndex(), 7);
  // AutoName is compared with Sample's own value, since Sample leaves it as DefaultFileNaming sets
  // it.
  EXPECT_EQ(b.FileNaming.AutoName(), a.FileNaming.AutoName());
  EXPECT_EQ(b.Packet.StartString, u"$"_s);
  EXPECT_EQ(b.Packet.EndString, u"\r\n"_s);
  EXPECT_EQ(b.Packet.StringLength, 42);
  EXPECT_TRUE(b.TimeStamp.Enabled);
  EXPECT_EQ(b.TimeStamp.Format, a.TimeStamp.Format);
  EXPECT_EQ(b.TimeStamp.Delimiter, u"\t"_s);
  EXPECT_EQ(ColumnNames(*b.Columns), ColumnNames(*a.Columns));
  EXPECT_EQ(b.Columns->Delimiters(), a.Columns->Delimiters());
  EXPECT_EQ(b.NMEAStrings, u"GPGGA,GPRMC"_s);
  EXPECT_EQ(b.GPSURL, a.GPSURL);
  EXPECT_EQ(b.GyroURL, a.GyroURL);
  EXPECT_EQ(b.EchoURL, a.EchoURL);

  // A second round gives the same text.
  TXMLDocumentPtr doc3;
  // Saving what was loaded must give doc's text exactly, which also fixes the order of the
  // elements and attributes.
  b.SaveToXML(NewRoot(doc3));
  EXPECT_EQ(doc3->Xml(), doc->Xml());
}

TEST(RecordingDetails, WritesTheElementsInOrder) {
  TRecordingDetails d = Sample();
  d.NMEAStrings = u"GPGGA; GPRMC  GPGGA,,\"GP VTG\""_s;
  // Both numbers are set to MissingValue so the checks below can expect their attributes to be
  // absent.
  d.Packet.StringLength = int(MissingValue);
  d.StartDepth = MissingValue;
  TXMLDocumentPtr doc;
  const TXMLNode root = NewRoot(doc);
  d.SaveToXML(root);

  QStringList names;
  for (const TXMLNode &n : root.ChildNodes())
    names << n.NodeName();
  // Profiling and Rapid are written even with StartDepth missing; only their attributes drop out.
  EXPECT_EQ(names.join(u' '), u"Mode FileNaming Packet Columns NMEAStrings TimeStamp Profiling Rapid GPS Gyro Echo"_s);

  const TXMLNode mode = SelectNode(root, u"Mode"_s);
  QStringList modes;
  for (const TXMLNode &a : mode.Attributes())
    modes << a.NodeName() + u'=' + a.Text();
  // Attributes come out in the fixed order Record, Rapid, Prompt, Sound, each as Yes.
  EXPECT_EQ(modes.join(u' '), u"Record=Yes Rapid=Yes Prompt=Yes Sound=Yes"_s);

  // Missing values write no attribute.
  EXPECT_TRUE(SelectNode(root, u"Packet/@Length"_s).IsNil());
  EXPECT_TRUE(SelectNode(root, u"Profiling/@StartDepth"_s).IsNil());
  // The TAB is stored in its EncodeCharCodes form rather than raw, the form that ReadsTheForms
  // reads back.
  EXPECT_EQ(ReadNodeAttribute(SelectNode(root, u"TimeStamp"_s), u"Delimiter"_s, {}), EncodeCharCodes(u"\t"_s));
  EXPECT_EQ(ReadNodeAttribute(SelectNode(root, u"TimeStamp"_s), u"Enabled"_s, {}), u"Yes"_s);
  EXPECT_EQ(ReadNodeAttribute(SelectNode(root, u"Rapid"_s), u"Delay"_s, {}), u"90"_s);

  // One element per leader: split at blanks, commas and semicolons, quotes kept, repeats dropped.
  QStringList leaders;
  // Worked case: the text splits into GPGGA, GPRMC, GPGGA, two empty pieces and the quoted GP VTG.
  // The second GPGGA and the empty pieces are dropped, leaving three leaders.
  for (const TXMLNode &n : SelectNodes(root, u"NMEAStrings/NMEAString"_s))
    leaders << ReadNodeAttribute(n, u"Leader"_s, {});
  EXPECT_EQ(leaders, (QStringList{u"GPGGA"_s, u"GPRMC"_s, u"GP VTG"_s}));

  // Not stored: the framer's switch and header, the GPS switch, the stamp's time.
  EXPECT_TRUE(SelectNode(root, u"Packet/@Enabled"_s).IsNil());
  EXPECT_TRUE(SelectNode(root, u"Packet/@Header"_s).IsNil());
  EXPECT_TRUE(SelectNodes(root, u"//*[@UseGPS] | //UseGPS | //*[@UTC]"_s).empty());
  // A nil root does nothing.
  d.SaveToXML(TXMLNode());
  d.LoadFromXML(TXMLNode());
}

TEST(RecordingDetails, MissingElementsKeepTheirFieldsExceptMode) {
  TRecordingDetails d = Sample();
  d.UseGPS = true;
  d.Packet.Header = u"H"_s;
  TXMLDocumentPtr doc;
  // Only Rapid is present. Mode still resets to the empty set, and every field outside Rapid keeps
  // its Sample value.
  d.LoadFromXML(Parse(doc, u"<Recording><Rapid Delay=\"5\"/></Recording>"_s));
  EXPECT_EQ(d.Mode, TRecordingModes());
  EXPECT_EQ(d.RapidDelay, 5u);
  EXPECT_DOUBLE_EQ(d.StartDepth, 2.25);
  EXPECT_EQ(d.Packet.StringLength, 42);
  EXPECT_EQ(d.Packet.StartString, u"$"_s);
  EXPECT_EQ(d.TimeStamp.Delimiter, u"\t"_s);
  EXPECT_EQ(d.NMEAStrings, u"GPGGA,GPRMC"_s);
  EXPECT_EQ(d.FileNaming.FilePath(), u"/data/cruise/"_s);
  EXPECT_EQ(ColumnNames(*d.Columns), (QStringList{u"Depth"_s, u"Temperature"_s}));
  EXPECT_EQ(d.GPSURL, u"tcp://127.0.0.1:4001"_s);
  // UseGPS and Packet.Header are never written, so loading leaves them as the test set them.
  EXPECT_TRUE(d.UseGPS);
  EXPECT_EQ(d.Packet.Header, u"H"_s);
}

// Cases that have no Mode element expect the empty set, because a missing Mode clears Sample's
// four modes.
TEST(RecordingDetails, ReadsTheForms) {
  struct {
    const char *Xml;
    TRecordingModes Mode;
    QString NMEA, Delimiter;
  } const cases[] = {
      // Modes read as true: "Yes", "True", "Y" or a non-zero number.
      {"<R><Mode Record=\"True\" Rapid=\"1\" Sound=\"Y\" Prompt=\"No\" Profile=\"0\"/></R>",
       RecordingModes({rmRecord, rmRapid, rmSound}), u"GPGGA,GPRMC"_s, u"\t"_s},
      // The older NMEA form: the comma text as the element's text.
      {"<R><NMEAStrings>GPHDT,GPZDA</NMEAStrings></R>", {}, u"GPHDT,GPZDA"_s, u"\t"_s},
      // Leaders: empty and repeated ones dropped.
      {"<R><NMEAStrings><NMEAString Leader=\"GPGLL\"/><NMEAString Leader=\"\"/>"
       "<NMEAString Leader=\"GPGLL\"/><NMEAString Leader=\"SDDBT\"/></NMEAStrings></R>",
       {}, u"GPGLL,SDDBT"_s, u"\t"_s},
      // A TAB written as its code.
      {"<R><TimeStamp Delimiter=\"[9]\"/></R>", {}, u"GPGGA,GPRMC"_s, u"\t"_s},
      {"<R><TimeStamp Delimiter=\",\"/></R>", {}, u"GPGGA,GPRMC"_s, u","_s},
  };
  // Each case starts from a fresh Sample with a TAB delimiter, so a case without TimeStamp or
  // NMEAStrings expects the Sample values.
  for (const auto &c : cases) {
    TRecordingDetails d = Sample();
    d.TimeStamp.Delimiter = u"\t"_s;
    TXMLDocumentPtr doc;
    // The case texts are plain ASCII, so fromLatin1 reads them unchanged.
    d.LoadFromXML(Parse(doc, QString::fromLatin1(c.Xml)));
    EXPECT_EQ(d.Mode, c.Mode) << c.Xml;
    EXPECT_EQ(d.NMEAStrings, c.NMEA) << c.Xml;
    EXPECT_EQ(d.TimeStamp.Delimiter, c.Delimiter) << c.Xml;
  }
}

// Adding to b must leave a with two columns. A copy therefore needs its own column set, not a
// shared Columns object.
TEST(RecordingDetails, CopiesOwnTheirColumns) {
  const TRecordingDetails a = Sample();
  TRecordingDetails b = a;
  b.Columns->Add(u"Salinity"_s);
  EXPECT_EQ(a.Columns->Count(), 2);
  EXPECT_EQ(b.Columns->Count(), 3);
}
