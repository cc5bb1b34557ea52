/*
 * Copies a recording set-up and saves it to or loads it from XML child elements, and splits the
 * NMEA leader text into distinct leaders. Copying gives each object its own Columns through
 * Assign, and the copy constructor first builds one through the default constructor. Loading
 * replaces only what the XML holds, using the current values as defaults, except Mode, which is
 * cleared first.
 */
#include "QuilletRecordingDetails.h"
#include "Classes.h"
#include "tqFunctions.h"

using namespace Qt::StringLiterals;

TRecordingDetails::TRecordingDetails() : Columns(std::make_unique<TksColumns>()) {}

// Delegating first creates Columns, so the assignment has an object to Assign into.
TRecordingDetails::TRecordingDetails(const TRecordingDetails &Source) : TRecordingDetails() { *this = Source; }

TRecordingDetails &TRecordingDetails::operator=(const TRecordingDetails &Source) {
  if (this == &Source) return *this;
  Mode = Source.Mode;
  StartDepth = Source.StartDepth;
  RapidDelay = Source.RapidDelay;
  FileNaming = Source.FileNaming;
  Packet = Source.Packet;
  TimeStamp = Source.TimeStamp;
  // The columns are copied into this object's own Columns, not shared.
  Columns->Assign(*Source.Columns);
  NMEAStrings = Source.NMEAStrings;
  UseGPS = Source.UseGPS;
  GPSURL = Source.GPSURL;
  GyroURL = Source.GyroURL;
  EchoURL = Source.EchoURL;
  return *this;
}

TRecordingDetails::~TRecordingDetails() = default;

QStringList NMEALeaders(const QString &Text) {
  TStringList items;
  // The text is split on space, comma and semicolon, with '"' as the quote and runs of separators
  // counted as one.
  SplitText(Text, &items, TSysCharSet{u' ', u',', u';'}, u'"', TParseOptions(poConsecutiveAsOne));
  QStringList result;
  for (int i = 0; i < items.Count(); ++i) {
    const QString s = items.Strings(i);
    // Repeats are dropped ignoring case and the first spelling is kept: "GPGGA, gpgga;GPRMC" gives
    // GPGGA and GPRMC.
    if (!s.isEmpty() && !result.contains(s, Qt::CaseInsensitive)) result << s;
  }
  return result;
}

void TRecordingDetails::SaveToXML(const TXMLNode &Root) const {
  // A nil root writes nothing.
  if (Root.IsNil()) return;
  const TXMLNode mode = AddChildElement(Root, u"Mode"_s, QString());
  // Only the modes that are set get an attribute; a missing attribute reads back as false on load.
  for (int m = rmUnknown; m <= rmExternal; ++m)
    if (HasMode(Mode, TRecordingMode(m))) WriteNodeAttribute(mode, RecordingModeNames[m], u"Yes"_s);

  FileNaming.SaveToXML(AddChildElement(Root, u"FileNaming"_s, QString()));

  const TXMLNode packet = AddChildElement(Root, u"Packet"_s, QString());
  WriteNodeAttribute(packet, u"StartString"_s, EncodeCharCodes(Packet.StartString));
  WriteNodeAttribute(packet, u"EndString"_s, EncodeCharCodes(Packet.EndString));
  // The length is left out when it equals MissingValue, so a load then keeps the current value.
  if (Packet.StringLength != int(MissingValue))
    WriteNodeAttribute(packet, u"Length"_s, QString::number(Packet.StringLength));

  Columns->SaveToXML(AddChildElement(Root, u"Columns"_s, QString()));

  const TXMLNode nmea = AddChildElement(Root, u"NMEAStrings"_s, QString());
  for (const QString &leader : NMEALeaders(NMEAStrings))
    WriteNodeAttribute(AddChildElement(nmea, u"NMEAString"_s, QString()), u"Leader"_s, leader);

  const TXMLNode stamp = AddChildElement(Root, u"TimeStamp"_s, QString());
  WriteNodeAttributeBoolean(stamp, u"Enabled"_s, TimeStamp.Enabled);
  WriteNodeAttribute(stamp, u"Format"_s, TimeStamp.Format);
  WriteNodeAttribute(stamp, u"Delimiter"_s, EncodeCharCodes(TimeStamp.Delimiter));

  WriteNodeAttributeFloat(AddChildElement(Root, u"Profiling"_s, QString()), u"StartDepth"_s, StartDepth);
  WriteNodeAttribute(AddChildElement(Root, u"Rapid"_s, QString()), u"Delay"_s, QString::number(RapidDelay));
  const TXMLNode gps = AddChildElement(Root, u"GPS"_s, QString());
  WriteNodeAttribute(gps, u"URL"_s, GPSURL);
  // Kept so that a reopened set-up records positions as it did.
  WriteNodeAttributeBoolean(gps, u"Record"_s, UseGPS);
  WriteNodeAttribute(AddChildElement(Root, u"Gyro"_s, QString()), u"URL"_s, GyroURL);
  WriteNodeAttribute(AddChildElement(Root, u"Echo"_s, QString()), u"URL"_s, EchoURL);
}

void TRecordingDetails::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return;
  const auto child = [&](const QString &Name) { return SelectNode(Root, Name); };

  // Mode is cleared first, so a file without a Mode element loads with no modes.
  Mode = {};
  if (const TXMLNode mode = child(u"Mode"_s))
    for (int m = rmUnknown; m <= rmExternal; ++m)
      if (ReadNodeBoolean(mode, RecordingModeNames[m], false)) Mode |= RecordingModes({TRecordingMode(m)});

  if (const TXMLNode n = child(u"FileNaming"_s)) FileNaming.LoadFromXML(n);

  if (const TXMLNode n = child(u"Packet"_s)) {
    // Each attribute's default is the current value encoded, so a missing attribute leaves the
    // field as it was.
    Packet.StartString =
        DecodeCharCodes(ReadNodeAttribute(n, u"StartString"_s, EncodeCharCodes(Packet.StartString)));
    Packet.EndString = DecodeCharCodes(ReadNodeAttribute(n, u"EndString"_s, EncodeCharCodes(Packet.EndString)));
    Packet.StringLength = ReadNodeAttributeInteger(n, u"Length"_s, Packet.StringLength);
  }

  if (const TXMLNode n = child(u"Columns"_s)) Columns->LoadFromXML(n);

  if (const TXMLNode n = child(u"NMEAStrings"_s)) {
    const TXMLNodeList leaders = SelectNodes(n, u"*"_s);
    // An element with no child elements is the older form.
    if (leaders.empty()) {
      // The older form: the comma text itself.
      NMEAStrings = n.Text();
    } else {
      TStringList list;
      for (const TXMLNode &e : leaders) {
        const QString leader = ReadNodeAttribute(e, u"Leader"_s, QString());
        // Empty and repeated leaders are skipped.
        if (!leader.isEmpty() && list.IndexOf(leader) < 0) list.Add(leader);
      }
      NMEAStrings = list.CommaText();
    }
  }

  if (const TXMLNode n = child(u"TimeStamp"_s)) {
    TimeStamp.Enabled = ReadNodeAttributeBoolean(n, u"Enabled"_s, TimeStamp.Enabled);
    TimeStamp.Format = ReadNodeAttribute(n, u"Format"_s, TimeStamp.Format);
    TimeStamp.Delimiter =
        DecodeCharCodes(ReadNodeAttribute(n, u"Delimiter"_s, EncodeCharCodes(TimeStamp.Delimiter)));
  }

  if (const TXMLNode n = child(u"Profiling"_s)) StartDepth = ReadNodeFloat(n, u"StartDepth"_s, StartDepth);
  if (const TXMLNode n = child(u"Rapid"_s)) {
    const int delay = ReadNodeAttributeInteger(n, u"Delay"_s, int(RapidDelay));
    // A negative delay is ignored and the previous value kept, since RapidDelay is unsigned.
    if (delay >= 0) RapidDelay = unsigned(delay);
  }
  if (const TXMLNode n = child(u"GPS"_s)) {
    GPSURL = ReadNodeAttribute(n, u"URL"_s, GPSURL);
    UseGPS = ReadNodeAttributeBoolean(n, u"Record"_s, UseGPS);
  }
  if (const TXMLNode n = child(u"Gyro"_s)) GyroURL = ReadNodeAttribute(n, u"URL"_s, GyroURL);
  if (const TXMLNode n = child(u"Echo"_s)) EchoURL = ReadNodeAttribute(n, u"URL"_s, EchoURL);
}
