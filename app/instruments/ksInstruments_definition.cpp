// The instrument's definition from the catalog, its header and sensors read from the
// instrument, and the instrument's own XML element in workspaces and multiplexer files.
#include "Codec1252.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include <QFileInfo>

namespace {
// An empty node gives an empty node, so a lookup under a section that is absent yields an empty
// node instead of needing a check at each step; the "./" path keeps the search among Node's own
// children.
TXMLNode Child(const TXMLNode &Node, const QString &Name) {
  return Node ? SelectNode(Node, QStringLiteral("./") + Name) : TXMLNode();
}

// Replies are read with the "GB" conventions; only while a value is stored, never across a
// wait, so that nothing else running during the conversation sees them.
struct TGBScope {
  // Captured when the scope starts and put back when it ends, so the locale change cannot outlive
  // the block, even when the block throws.
  TFormatSettings Saved;
  TGBScope() {
    SaveFormatSettings(Saved);
    SetLocale(QStringLiteral("GB"));
  }
  ~TGBScope() { RestoreFormatSettings(Saved); }
};

// Takes either a file path or XML text: a value that starts with '<' after trimming is always
// parsed as text; any other value is loaded as a file when such a file exists, and parsed as text
// otherwise. An Exception while loading, or a document with no root element, gives an empty
// pointer, so callers only test the pointer.
TXMLDocumentPtr ParseDefinition(const QString &Value) {
  auto doc = std::make_shared<TXMLDocument>();
  try {
    if (!Value.trimmed().startsWith(u'<') && QFileInfo(Value).isFile())
      doc->Load(Value);
    else
      doc->LoadXML(Value);
  } catch (const Exception &) {
    return {};
  }
  return doc->DocumentElement() ? doc : TXMLDocumentPtr();
}

// Surrounding spaces are dropped and anything not a number counts as 0, e.g. " 12 " gives 12 and
// "" or "x" give 0.
int ToInt(const QString &Text) { return StrToIntDef(Text.trimmed(), 0); }

// A name-table value: the name ignoring case, or (with Letter) its first letter; Default for
// anything else.
int ByName(const QString &Text, const QStringList &Names, int Default, bool Letter) {
  const QString t = Text.trimmed();
  for (int i = 0; i < Names.size(); ++i)
    if (SameText(t, Names[i])) return i;
  // A full name always wins over a letter match; the letter match takes the first name in list
  // order, e.g. with names "None","Odd": "odd" gives 1, "n" gives 0, "x" gives Default.
  if (Letter && !t.isEmpty())
    for (int i = 0; i < Names.size(); ++i)
      if (Names[i].startsWith(t.left(1), Qt::CaseInsensitive)) return i;
  return Default;
}

// Only direct element children are taken, with names compared ignoring case; an empty Parent gives
// an empty list, so a module that is not found simply has no parameters.
QList<TXMLNode> ElementsNamed(const TXMLNode &Parent, const QString &Name) {
  QList<TXMLNode> out;
  if (!Parent) return out;
  for (const TXMLNode &n : Parent.ChildNodes())
    if (n.IsElement() && SameText(n.NodeName(), Name)) out << n;
  return out;
}

// The first Module whose Code matches, ignoring case; an empty node when none matches.
TXMLNode ModuleOf(const TXMLNode &Modules, const QString &Code) {
  for (const TXMLNode &m : ElementsNamed(Modules, QStringLiteral("Module")))
    if (SameText(ReadNodeText(m, QStringLiteral("Code"), QString()), Code)) return m;
  return {};
}

QString SensorName(const TXMLNode &Modules, const QString &Code, int Parameter) {
  const QList<TXMLNode> params = ElementsNamed(ModuleOf(Modules, Code), QStringLiteral("Parameter"));
  // Parameter counts from 1; the module's own Parameter list is used when it reaches that far and
  // the entry has a name.
  QString name =
      Parameter <= params.size() ? ReadNodeText(params[Parameter - 1], QStringLiteral("Name"), QString()) : QString();
  if (!name.isEmpty()) return name;
  // a combined module ("CT/P"): each part names the parameter of its own module
  const QStringList parts = Code.split(u'/');
  // The part index is capped at the last part, e.g. for "CT/P": Parameter 2 and Parameter 3 both
  // use "P" and take the name of P's first parameter; a code without '/' is its own single part.
  const QString part = parts[std::min<qsizetype>(Parameter, parts.size()) - 1];
  const QList<TXMLNode> first = ElementsNamed(ModuleOf(Modules, part), QStringLiteral("Parameter"));
  return first.isEmpty() ? QString() : ReadNodeText(first[0], QStringLiteral("Name"), QString());
}

// The parameters a module can have: those the catalog lists for it, or one for each part of a
// combined module. A count from the instrument beyond that names no further sensor.
int ParameterLimit(const TXMLNode &Modules, const QString &Code) {
  // E.g. a module listing 3 parameters gives 3; "CT/P" with none listed gives 2; an unknown plain
  // code gives 1.
  const qsizetype listed = ElementsNamed(ModuleOf(Modules, Code), QStringLiteral("Parameter")).size();
  return int(std::max<qsizetype>(listed, Code.split(u'/').size()));
}

QStringList ReplyLines(const QString &Reply) {
  QString text = Reply;
  // CRLF is replaced first so that it becomes one line break, not two; a lone CR then also ends a
  // line, e.g. "a\r\nb\rc" gives "a","b","c". A trailing break gives an empty last line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  return text.split(u'\n');
}
} // namespace

// ---- the definition ----

void TksInstrument::SetXML(const QString &Value) {
  const TXMLDocumentPtr doc = ParseDefinition(Value);
  // A value that cannot be parsed leaves every setting as it was.
  if (!doc) return;
  const TXMLNode root = doc->DocumentElement();
  // The text of the parsed document is kept, so a definition given as a file path is stored as
  // XML.
  FXML = doc->Xml();
  // The type keeps its current value when the definition has no Name, whereas the series is
  // emptied when Series is absent.
  FInstrumentType = ReadNodeText(root, QStringLiteral("Name"), FInstrumentType);
  FInstrumentSeries = ReadNodeText(root, QStringLiteral("Series"), QString());
  Interrupt.Read(Child(root, QStringLiteral("Interrupt")));
  Tare.Read(Child(root, QStringLiteral("Tare")));
  Run.Read(Child(root, QStringLiteral("Run")));
  const TXMLNode comm = Child(root, QStringLiteral("Communications"));
  // "Pause" is read first, then "PauseDelay", and 250 is used when neither is given; the other
  // delays keep their current value instead.
  PauseDelay = ReadNodeInteger(comm, QStringLiteral("Pause"), ReadNodeInteger(comm, QStringLiteral("PauseDelay"), 250));
  LineDelay = ReadNodeInteger(comm, QStringLiteral("LineDelay"), LineDelay);
  CharDelay = ReadNodeInteger(comm, QStringLiteral("CharDelay"), CharDelay);
  AppendLF = ReadNodeBoolean(comm, QStringLiteral("AppendLF"), AppendLF);
  SendCR = ReadNodeBoolean(comm, QStringLiteral("SendCR"), SendCR);
  SendLF = ReadNodeBoolean(comm, QStringLiteral("SendLF"), SendLF);
  const TXMLNode config = Child(root, QStringLiteral("Config"));
  const QChar separator = DecodeCharCode(ReadNodeText(config, QStringLiteral("Separator"), QStringLiteral(";")));
  // A separator whose code decodes to nothing falls back to ';'.
  CommandSeparator = separator.isNull() ? QChar(u';') : separator;
  CommandPrompt = DecodeCharCodes(ReadNodeText(config, QStringLiteral("Prompt"), QStringLiteral(">")));
  LoggerCommands.Read(Child(root, QStringLiteral("Download")));
  const TXMLNode sensors = Child(root, QStringLiteral("Sensors"));
  // Sensors and header are kept as XML text and parsed again at each read; an absent section
  // empties the text, so later reads of that section ask nothing.
  FSensorsXML = sensors ? sensors.Xml() : QString();
  const TXMLNode header = Child(root, QStringLiteral("Header"));
  FHeaderXML = header ? header.Xml() : QString();
}

// ---- header ----

void TksInstrument::ClearResponses() {
  // Dropping the last query and its answer makes the next AddResponse ask the instrument again
  // rather than reuse a reply.
  FLastQuery.clear();
  FLastValue.clear();
  FSensors->Clear();
  FSensorListRefused.clear();
}

// Asks the instrument the node's Get query, or reuses the reply when the query equals the last one
// asked, so that several items taking different fields of one reply cost one query. A failed query
// leaves both the list and the kept reply unchanged.
void TksInstrument::AddResponse(const TXMLNode &Node, TStrings *Strings) {
  if (!IsContentNode(Node) || !Strings) return;
  const QString name = ReadNodeText(Node, QStringLiteral("Name"), Node.NodeName());
  const QString get = DecodeCharCodes(ReadNodeText(Node, QStringLiteral("Get"), QString()));
  if (get.isEmpty()) return;
  QString value;
  if (SameText(get, FLastQuery)) {
    value = FLastValue;
  } else {
    // the line delay's number, taken as seconds, is the time-out of a header query
    const double timeOut = LineDelay == MissingValue ? 5 : std::max(LineDelay, 5);
    if (!AskQuery(get, value, timeOut, 5)) return;
    FLastQuery = get;
    FLastValue = value;
  }
  const int parameter = ReadNodeInteger(Node, QStringLiteral("Parameter"), MissingValue);
  // A Parameter below 1 logs and stores the whole reply; otherwise only that 1-based field is
  // kept.
  if (parameter < 1) {
    Log(name, get + QStringLiteral("=>") + value);
  } else {
    TStringList fields;
    SplitText(value, &fields, TSysCharSet{CommandSeparator.unicode()}, u'"');
    // E.g. with ';' as separator, reply "12;34;56" and Parameter 3 gives "56"; Parameter 4 gives
    // an empty value.
    value = parameter <= fields.Count() ? fields.Strings(parameter - 1) : QString();
    Log(name, QStringLiteral("%1[%2]=>%3").arg(get).arg(parameter).arg(value));
  }
  // An empty value writes nothing, so a line already present keeps its earlier value.
  if (value.isEmpty()) return;
  TGBScope gb;
  const QString line = name + Strings->NameValueSeparator() + value;
  // A name already present is replaced in place under its own written name; a new name goes at the
  // end.
  const int i = Strings->IndexOfName(name);
  if (i < 0)
    Strings->Insert(Strings->Count(), line); // a plain line, also in a sensor list
  else
    Strings->SetStrings(i, Strings->Names(i) + Strings->NameValueSeparator() + value);
}

bool TksInstrument::GetHeader(TStrings *Header) {
  // With a caller's list, earlier replies are dropped so every answer is fresh; with none, the
  // instrument's own header is filled and the last reply may be reused.
  if (Header)
    ClearResponses();
  else
    Header = FHeader.get();
  // Every BeginUpdate is matched by EndUpdate, on the exception path as well, before the exception
  // is passed on.
  Header->BeginUpdate();
  try {
    Header->Clear();
    const QChar sep = Header->NameValueSeparator();
    // a header list comes back from Clear with its key lines already
    for (int k = vhInstrument; k <= vhSiteInfo; ++k)
      if (Header->IndexOfName(HeaderKeyName(TksHeaderKey(k))) < 0) Header->Add(HeaderKeyName(TksHeaderKey(k)) + sep);
    {
      TGBScope gb;
      // Both lines exist here because of the loop above, so IndexOfName finds them.
      Header->SetStrings(Header->IndexOfName(HeaderKeyName(vhInstrument)),
                         HeaderKeyName(vhInstrument) + sep + FInstrumentType);
      Header->SetStrings(Header->IndexOfName(HeaderKeyName(vhDeviceSeries)),
                         HeaderKeyName(vhDeviceSeries) + sep + FInstrumentSeries);
    }
    Log(QStringLiteral("Reading"), QStringLiteral("Header"));
    // A header section that is absent or cannot be parsed leaves only the key lines.
    if (const TXMLDocumentPtr doc = ParseDefinition(FHeaderXML))
      for (const TXMLNode &child : doc->DocumentElement().ChildNodes())
        if (child.IsElement()) AddResponse(child, Header);
  } catch (...) {
    Header->EndUpdate();
    throw;
  }
  Header->EndUpdate();
  // The count includes the key lines written above, not only answers from the instrument.
  return Header->Count() > 0;
}

// Asks only the first header element whose name maps to Key and returns the whole reply, with no
// field selection as in AddResponse; no matching element, an empty Get or a failed query give an
// empty or partly filled string.
QString TksInstrument::GetHeader(TksHeaderKey Key) {
  QString result;
  ClearResponses();
  Log(QStringLiteral("Reading"), HeaderKeyName(Key));
  const TXMLDocumentPtr doc = ParseDefinition(FHeaderXML);
  if (!doc) return result;
  TXMLNode item;
  for (const TXMLNode &child : doc->DocumentElement().ChildNodes()) {
    TksHeaderKey k;
    if (child.IsElement() && HeaderNameToKey(child.NodeName(), k) && k == Key) {
      item = child;
      break;
    }
  }
  const QString get = DecodeCharCodes(ReadNodeText(item, QStringLiteral("Get"), QString()));
  if (get.isEmpty()) return result;
  const double timeOut = LineDelay == MissingValue ? 5 : std::max(LineDelay, 5);
  AskQuery(get, result, timeOut, 11);
  return result;
}

// The Series of the type's catalog definition, or the type itself when the type is empty, there is
// no catalog, or the definition has no Series.
QString TksInstrument::ModelOfType(const QString &Type) {
  const TXMLDocumentPtr doc = Type.isEmpty() || !Catalog ? nullptr : ParseDefinition(Catalog->GetInstrumentXML(Type));
  const QString series = doc ? ReadNodeText(doc->DocumentElement(), QStringLiteral("Series"), QString()) : QString();
  return series.isEmpty() ? Type : series;
}

// Answers go to a list of its own, so the header is left untouched.
QString TksInstrument::AskSerialNumber() {
  const TXMLDocumentPtr doc = ParseDefinition(FHeaderXML);
  if (!doc) return QString();
  for (const TXMLNode &child : doc->DocumentElement().ChildNodes()) {
    TksHeaderKey k;
    if (!child.IsElement() || !HeaderNameToKey(child.NodeName(), k) || k != vhSerialNumber) continue;
    // asked afresh, never the answer kept from an earlier query: the instrument may be another
    FLastQuery.clear();
    TStringList answer;
    AddResponse(child, &answer);
    // Cleared again so that a later header read does not reuse the serial number reply.
    FLastQuery.clear();
    // The first line's value, trimmed; an empty list after a failed query or an empty answer gives
    // an empty string.
    return answer.Count() > 0 ? answer.ValueFromIndex(0).trimmed() : QString();
  }
  return QString();
}

// ---- sensors ----

TksSensorList *TksInstrument::Sensors() {
  // A filled list is returned without asking; an empty one is built again on each call, so an
  // instrument reporting no sensors is asked each time.
  if (FSensors->Count() > 0 || FSensorsXML.isEmpty()) return FSensors.get();
  Log(QStringLiteral("Reading"), QStringLiteral("Sensors"));
  const TXMLDocumentPtr doc = ParseDefinition(FSensorsXML);
  // Unlike the header, sensor XML that cannot be parsed throws.
  if (!doc) throw Exception(QStringLiteral("Invalid XML: Sensors not found"));
  const TXMLNode root = doc->DocumentElement();
  const TXMLNode modules = Child(root, QStringLiteral("Modules"));
  const auto getOf = [&](const QString &Name) {
    return DecodeCharCodes(ReadNodeText(Child(root, Name), QStringLiteral("Get"), QString()));
  };
  // Each query is the Get of the child element of that name; an absent element gives an empty
  // query, which is then not asked.
  const QString listGet = getOf(QStringLiteral("List")), userCalGet = getOf(QStringLiteral("User_Calibration"));
  const QString userLabelGet = getOf(QStringLiteral("User_Label")),
                systemLabelGet = getOf(QStringLiteral("System_Label"));
  FSensorListRefused.clear();
  // Without a List query no module sensors are built; only the Parameter items below are added.
  if (!listGet.isEmpty()) {
    const auto labels = [&](const QString &Get) {
      QStringList out;
      QString reply;
      if (Get.isEmpty() || !AskQuery(Get, reply, 5, 5)) return out;
      for (const QString &line : ReplyLines(reply)) {
        const QStringList f = line.split(u';');
        // Each reply line gives two labels, its second and third ';' fields; a missing field gives
        // an empty label.
        out << f.value(1) << f.value(2);
      }
      return out;
    };
    QStringList systemLabels = labels(systemLabelGet), userLabels = labels(userLabelGet);
    QString list;
    bool refused = false;
    // When the instrument refuses the list, the refused query is recorded for callers and logged.
    AskQuery(listGet, list, 5, 5, &refused); // its text is used even when it failed
    if (refused) {
      FSensorListRefused = listGet;
      Log(QStringLiteral("Sensors"), listGet + QStringLiteral(" refused"));
    }
    const QStringList modulesList = ReplyLines(list);
    const qsizetype labelCount = 2 * modulesList.size();
    // Two labels per module line: extra label lines are dropped and missing ones are empty, so
    // index 2*i+j-1 stays in range for j of 1 or 2, e.g. line i=1, j=2 uses index 3.
    systemLabels.resize(labelCount);
    userLabels.resize(labelCount);
    for (qsizetype i = 0; i < modulesList.size(); ++i) {
      // A module line reads address;code;count;calibration type.
      const QStringList f = modulesList[i].split(u';');
      const QString code = f.value(1).trimmed();
      const int address = ToInt(f.value(0)), calType = ToInt(f.value(3));
      // The count is capped by what the catalog allows, e.g. a count of 5 for "CT/P" with no
      // listed parameters gives 2.
      const int count = std::min(ToInt(f.value(2)), ParameterLimit(modules, code));
      // A zero or non-numeric address or count skips the line, which includes an empty trailing
      // line.
      if (address < 1 || count < 1) continue;
      for (int j = 1; j <= count; ++j) {
        const QString name = SensorName(modules, code, j);
        // A parameter with no name adds no sensor, but the following parameters keep their
        // numbers.
        if (name.isEmpty()) continue;
        auto sensor = std::make_unique<TksSensor>();
        sensor->Address = address;
        sensor->Parameter = j;
        sensor->Sensor = code;
        sensor->SetName(name);
        sensor->CalType = calType;
        // a module line labels its first and second parameter; further ones have no units
        if (j <= 2) {
          sensor->Units[kscSystem] = systemLabels[2 * i + j - 1];
          sensor->Units[kscUser] = userLabels[2 * i + j - 1];
        }
        QString calibration;
        if (!userCalGet.isEmpty() &&
            AskQuery(QStringLiteral("%1;%2;%3").arg(userCalGet).arg(address).arg(j), calibration, 5, 5)) {
          TGBScope gb;
          sensor->Calibration[kscUser].SetText(calibration);
        }
        // The list takes ownership of the sensor, filed under its name.
        FSensors->AddObject(name, sensor.release());
      }
    }
  }
  bool started = false;
  // Every Parameter child of the Sensors root is then answered through AddResponse into the sensor
  // list, after the module sensors.
  for (const TXMLNode &child : root.ChildNodes()) {
    if (!child.IsElement()) continue;
    started = started || SameText(child.NodeName(), QStringLiteral("Parameter"));
    if (started && SameText(child.NodeName(), QStringLiteral("Parameter"))) AddResponse(child, FSensors.get());
  }
  return FSensors.get();
}

// ---- the instrument's XML ----

TXMLNode TksInstrument::SaveToXML(const TXMLNode &Node) {
  // The base class writes its part first; an empty Node is returned with nothing added.
  TCustomInstrument::SaveToXML(Node);
  if (!Node) return Node;
  WriteNodeAttribute(Node, QStringLiteral("Type"), FInstrumentType);
  const TPortType type = PortType();
  // TCP ports write host and port, types from ptRS232 to ptModem write the serial settings, and
  // any other type writes neither.
  if (type == ptTCP) {
    AddChildElement(Node, QStringLiteral("Host"), FTCPDetails.Host);
    AddChildInteger(Node, QStringLiteral("Port"), FTCPDetails.Port);
  } else if (type >= ptRS232 && type <= ptModem) {
    AddChildElement(Node, QStringLiteral("Device"), FPortName);
    AddChildCardinal(Node, QStringLiteral("BaudRate"), FCOMDetails.BaudRate);
    // An index outside a name list writes an empty name.
    AddChildElement(Node, QStringLiteral("Parity"), ParityNames.value(FCOMDetails.Parity));
    AddChildElement(Node, QStringLiteral("DataBits"), DataBitsNames.value(FCOMDetails.DataBits));
    AddChildElement(Node, QStringLiteral("StopBits"), StopBitsNames.value(FCOMDetails.StopBits));
    AddChildElement(Node, QStringLiteral("FlowControl"), FlowControlNames.value(FCOMDetails.FlowControl));
    // The COM kind is stored as its offset from ptRS232; a kind outside ptRS232..ptRadio writes
    // the first name.
    const bool kindSet = FCOMPortType >= ptRS232 && FCOMPortType <= ptRadio;
    AddChildElement(Node, QStringLiteral("COMType"),
                    kindSet ? COMPortTypeNames.value(FCOMPortType - ptRS232) : COMPortTypeNames.value(0));
    if (!FDialNumber.isEmpty()) AddChildElement(Node, QStringLiteral("DialNumber"), FDialNumber);
  }
  if (FRS485Address > 0)
    WriteNodeAttributeInteger(InsertChildElement(Node, QStringLiteral("RS485")), QStringLiteral("Address"),
                              FRS485Address);
  // Delays equal to MissingValue are left out.
  if (PauseDelay != MissingValue) AddChildInteger(Node, QStringLiteral("PauseDelay"), PauseDelay);
  if (LineDelay != MissingValue) AddChildInteger(Node, QStringLiteral("LineDelay"), LineDelay);
  if (CharDelay != MissingValue) AddChildInteger(Node, QStringLiteral("CharDelay"), CharDelay);
  AddChildBoolean(Node, QStringLiteral("AppendLF"), AppendLF);
  AddChildBoolean(Node, QStringLiteral("SendCR"), SendCR);
  AddChildBoolean(Node, QStringLiteral("SendLF"), SendLF);
  if (!FInitString.isEmpty()) AddChildElement(Node, QStringLiteral("InitString"), FInitString);
  return Node;
}

// Each setting is applied only when its attribute has text, so an attribute that is absent keeps
// the current value; an empty Node is returned before the base class reads anything.
TXMLNode TksInstrument::LoadFromXML(const TXMLNode &Node) {
  if (!Node) return Node;
  TCustomInstrument::LoadFromXML(Node);
  const auto text = [&](const char *Key) { return ReadNodeAttribute(Node, QString::fromLatin1(Key), QString()); };
  FInstrumentType = ReadNodeAttribute(Node, QStringLiteral("Type"), FInstrumentType);
  // a port number past 65535 is refused as written, never taken for another port
  if (const QString host = text("Host"); !host.isEmpty()) {
    if (ParseTCPAddress(host, 1).Port == 0) throw Exception(TCPAddressRefusal(host));
    SetTCPHost(host);
  }
  if (const QString t = text("Port"); !t.isEmpty()) {
    int port = 0;
    // decimal digits only; "0": none chosen yet
    if (t.trimmed() != u"0" && !TryStrToPort(t, port))
      throw Exception(QStringLiteral("TCP port \"%1\" cannot work: a port is written in decimal digits, from 1 to 65535").arg(t));
    SetTCPPort(port);
  }
  if (const QString ble = text("BlueTooth"); !ble.isEmpty()) SetBLEDevice(ble);
  if (const QString device = text("Device"); !device.isEmpty()) SetPortName(device);
  if (const QString t = text("BaudRate"); !t.isEmpty()) {
    // a rate no port can run at is refused, never shown as "-5,N,8,1" and tried
    bool ok = false;
    // E.g. "9600" gives 9600; "-5", "0" or "96k" throw.
    const int rate = t.trimmed().toInt(&ok);
    if (!ok || rate <= 0) throw Exception(QStringLiteral("Baud rate \"%1\" cannot work: a whole number above 0 is needed").arg(t));
    SetBaudRate(uint32_t(rate));
  }
  // Names that match nothing fall back to the given default; parity and flow control also accept a
  // first letter, data and stop bits need the full name.
  if (const QString t = text("Parity"); !t.isEmpty()) SetParity(TParityBits(ByName(t, ParityNames, prNone, true)));
  if (const QString t = text("DataBits"); !t.isEmpty())
    SetDataBits(TDataBits(ByName(t, DataBitsNames, dbEight, false)));
  if (const QString t = text("StopBits"); !t.isEmpty())
    SetStopBits(TStopBits(ByName(t, StopBitsNames, sbOneStopBit, false)));
  if (const QString t = text("FlowControl"); !t.isEmpty())
    SetFlowControl(TFlowControl(ByName(t, FlowControlNames, fcNone, true)));
  if (const QString t = text("DialNumber"); !t.isEmpty()) SetDialNumber(t);
  if (const QString t = text("COMType"); !t.isEmpty())
    SetCOMPortType(TCOMPortType(ptRS232 + ByName(t, COMPortTypeNames, 0, true)));
  if (const QString t = text("InitString"); !t.isEmpty()) SetInitString(t);
  // Delays and line-end flags keep their current values when their attributes are absent.
  PauseDelay = ReadNodeAttributeInteger(Node, QStringLiteral("PauseDelay"), PauseDelay);
  LineDelay = ReadNodeAttributeInteger(Node, QStringLiteral("LineDelay"), LineDelay);
  CharDelay = ReadNodeAttributeInteger(Node, QStringLiteral("CharDelay"), CharDelay);
  AppendLF = ReadNodeAttributeBoolean(Node, QStringLiteral("AppendLF"), AppendLF);
  SendCR = ReadNodeAttributeBoolean(Node, QStringLiteral("SendCR"), SendCR);
  SendLF = ReadNodeAttributeBoolean(Node, QStringLiteral("SendLF"), SendLF);
  return Node;
}
