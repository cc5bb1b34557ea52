// The instrument's definition from the catalog, its header and sensors read from the simulated
// instrument, and the instrument's XML written and read back.
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "SimPort.h"
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {
// Members are built in declaration order, so the clock, dialog, catalog and simulator scopes exist
// before the instrument is defined against them, and they are torn down only after it.
struct TLink {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim;
  TksInstrument I;
  // Defaults to the profiler profile. The instrument is defined from the simulator profile's
  // instrument name and port, then connected and interrupted. Failures are recorded with EXPECT,
  // so a test using the link still runs on.
  explicit TLink(const TSimProfile &Profile = TSimScope::Profiler()) : Sim(Profile) {
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    EXPECT_TRUE(I.Connect());
    EXPECT_TRUE(I.SendInterrupt(true, 5, 1));
  }
};

// Joins a list's strings with '|' so that a whole list compares and prints as one string, for
// example "Site=B|Whole=A;B;C".
QString Lines(const TStrings *List) { return List->ToStringList().join(u'|'); }
} // namespace

// A catalog definition applied with SetXML sets the type, series, interrupt, delays, prompt and
// logger commands. Applying a second and third definition replaces the prompt each time.
TEST(InstrumentDefinition, AppliedFromTheCatalog) {
  TShippedCatalog shipped;
  TksInstrument i;
  // Preset to 35 so that the expectation of 20 below shows the catalog's value replacing it.
  i.LineDelay = 35;
  i.SetXML(Catalog->GetInstrumentXML(u"CORVA CTD"_s));
  EXPECT_EQ(i.InstrumentType(), u"CORVA CTD"_s);
  EXPECT_EQ(i.InstrumentSeries(), u"CORVA Series"_s);
  EXPECT_EQ(i.Interrupt.Command, u"#"_s);
  EXPECT_TRUE(i.Interrupt.Continuous);
  EXPECT_EQ(i.PauseDelay, 250);
  EXPECT_EQ(i.LineDelay, 20);
  EXPECT_EQ(i.CommandPrompt, u">"_s);
  EXPECT_EQ(i.LoggerCommands.Download.Command, u"#027;%FILENAME%\r"_s);
  EXPECT_EQ(i.LoggerCommands.List.Command, u"#060"_s);
  EXPECT_TRUE(i.HeaderXML().contains(u"Serial_Number"_s));
  EXPECT_TRUE(i.SensorsXML().contains(u"User_Calibration"_s));
  i.SetXML(Catalog->GetInstrumentXML(u"RZN Current Meter"_s));
  // This definition's prompt is a single control character rather than printable text.
  EXPECT_EQ(i.CommandPrompt, QString(QChar(6)));
  i.SetXML(Catalog->GetInstrumentXML(u"JWC Level Recorder"_s));
  EXPECT_EQ(i.CommandPrompt, u"OK>"_s);

  // without Communications the delays stay, but the pause becomes 250
  i.PauseDelay = 10;
  // Both delays are preset to show that a definition without Communications resets PauseDelay from
  // 10 to 250 but leaves LineDelay at 35.
  i.LineDelay = 35;
  // The bracketed number in Separator is read as a character code: [44] gives the ',' expected
  // below.
  i.SetXML(u"<Instrument Name=\"Bare\"><Config Separator=\"[44]\"/></Instrument>"_s);
  EXPECT_EQ(i.InstrumentType(), u"Bare"_s);
  EXPECT_EQ(i.InstrumentSeries(), QString());
  EXPECT_EQ(i.PauseDelay, 250);
  EXPECT_EQ(i.LineDelay, 35);
  EXPECT_EQ(i.CommandSeparator, u',');
  EXPECT_TRUE(i.HeaderXML().isEmpty());
  // what does not parse changes nothing
  i.SetXML(u"<Instrument Name=\"Broken\""_s);
  i.SetXML(u"plain text"_s);
  EXPECT_EQ(i.InstrumentType(), u"Bare"_s);
}

TEST(InstrumentDefinition, HeaderReadFromTheInstrument) {
  TLink l;
  // With nullptr the header is read only into the instrument's own list, reached through Header().
  // Passing a list, as further down, also fills that list.
  ASSERT_TRUE(l.I.GetHeader(nullptr));
  const TksHeaderStringList *h = l.I.Header();
  EXPECT_EQ(h->GetKey(vhInstrument), u"CORVA CTD"_s);
  EXPECT_EQ(h->GetKey(vhDeviceSeries), u"CORVA Series"_s);
  EXPECT_EQ(h->GetKey(vhSerialNumber), u"40417"_s);
  EXPECT_EQ(h->GetKey(vhFirmware), u"CORVA CTD firmware 3.14\r\nBuild 2021-06-30"_s);
  EXPECT_EQ(h->GetKey(vhLatitude), u"-41.2865"_s);
  EXPECT_EQ(h->GetKey(vhLongitude), u"174.7762"_s);
  // The site field reaches the instrument with its ';' inside quotes, so splitting on ';' must
  // skip quoted text.
  EXPECT_EQ(h->GetKey(vhSiteInfo), u"Queens Wharf; berth 3"_s) << "a quoted field keeps its separator";
  EXPECT_EQ(h->GetKey(vhSamplingRate), u"250"_s);
  // three items share one query: asked once
  EXPECT_EQ(l.Sim->Count(u"#032"_s), 1);
  // the "GB" conventions never outlive the reading
  EXPECT_EQ(FormatSettings().DecimalSeparator, SystemFormatSettings().DecimalSeparator);

  // A single key returns just that value, here without failing after the full header was read.
  EXPECT_EQ(l.I.GetHeader(vhSerialNumber), u"40417"_s);
  TStringList mine;
  ASSERT_TRUE(l.I.GetHeader(&mine));
  // A caller's list is filled with name=value lines, so Values looks up by the header's item name.
  EXPECT_EQ(mine.Values(u"Serial_Number"_s), u"40417"_s);
}

TEST(InstrumentDefinition, AHeaderItemTakesOneFieldOrNothing) {
  TLink l;
  l.Sim->SetValue(u"#031"_s, u"A;B;C"_s); // the reply ";A;B;C", trimmed
  TStringList out;
  // Each snippet is loaded into a fresh document, and its root element is passed to AddResponse,
  // which appends any result to out.
  const auto read = [&](const QString &Xml) {
    auto doc = std::make_shared<TXMLDocument>();
    doc->LoadXML(Xml);
    l.I.AddResponse(doc->DocumentElement(), &out);
  };
  read(u"<Site Get=\"#031\" Parameter=\"2\"/>"_s);
  read(u"<Far Get=\"#031\" Parameter=\"5\"/>"_s);
  read(u"<Item Name=\"Whole\" Get=\"#031\"/>"_s);
  read(u"<Refused Get=\"#999\"/>"_s);
  // Parameter picks a field counting from 1, so 2 gives "B". Parameter 5 is beyond the three
  // fields and adds nothing. With no Parameter the whole trimmed reply is kept. The refused #999
  // adds no line.
  EXPECT_EQ(Lines(&out), u"Site=B|Whole=A;B;C"_s);
  // Three of the four items query #031, yet the simulator counts a single request, so replies are
  // reused within the link.
  EXPECT_EQ(l.Sim->Count(u"#031"_s), 1);
}

// Firmware whose command table lacks the sensor and header queries answers them "ERROR": each is
// asked once, a refusal gives no sensor and no value, and the refused sensor list is told.
TEST(InstrumentDefinition, RefusedSensorAndHeaderQueriesAreAskedOnce) {
  // This profile answers the sensor and header queries with a refusal. Reading Sensors() during
  // the test asks each of #050, #051, #052 and #030 once and records #050 as the refused list.
  TLink l(TSimScope::Named(u"Refusing Profiler"_s));
  EXPECT_EQ(l.I.Sensors()->Count(), 0) << Lines(l.I.SensorList()).toStdString();
  EXPECT_EQ(l.I.SensorListRefused(), u"#050"_s);
  for (const QString &get : {u"#051"_s, u"#052"_s, u"#050"_s, u"#030"_s})
    EXPECT_EQ(l.Sim->Count(get), 1) << get.toStdString();
  ASSERT_TRUE(l.I.GetHeader(nullptr));
  EXPECT_EQ(l.Sim->Count(u"#020"_s), 1);
  EXPECT_EQ(l.I.Header()->GetKey(vhSerialNumber), QString());
  // A keyed read asks #020 again even after the full header read was refused, which is why the
  // count rises from 1 to 2.
  EXPECT_EQ(l.I.GetHeader(vhSerialNumber), QString());
  EXPECT_EQ(l.Sim->Count(u"#020"_s), 2);
  // an instrument that answers clears the mark
  l.I.ClearResponses();
  EXPECT_EQ(l.I.SensorListRefused(), QString());
}

TEST(InstrumentDefinition, SensorsReadFromTheInstrument) {
  TLink l;
  TksSensorList *s = l.I.Sensors();
  // modules 1 (CT), 3 (CT/P, not in the catalog: named from CT and P) and 4 (DO, 3 parameters)
  ASSERT_EQ(s->Count(), 8) << Lines(s).toStdString();
  struct TRow {
    const char *Name;
    int Address, Parameter;
    const char *System, *User;
  };
  // Expected sensors in list order. The third parameter of module 4 has empty units on both
  // scales.
  const TRow rows[] = {{"Conductivity", 1, 1, "mS/cm", "mS/cm"}, {"Temperature", 1, 2, "degC", "C"},
                       {"Conductivity", 3, 1, "degC", "C"},      {"Pressure", 3, 2, "dbar", "m"},
                       {"Oxygen Saturation", 4, 1, "%", "%"},    {"Oxygen", 4, 2, "mg/l", "ppm"},
                       {"Oxygen Temperature", 4, 3, "", ""}};
  for (int k = 0; k < 7; ++k) {
    const TksSensor *sensor = s->GetSensor(k);
    ASSERT_NE(sensor, nullptr) << k;
    EXPECT_EQ(sensor->Name(), QString::fromUtf8(rows[k].Name)) << k;
    EXPECT_EQ(sensor->Address, rows[k].Address) << k;
    EXPECT_EQ(sensor->Parameter, rows[k].Parameter) << k;
    EXPECT_EQ(sensor->Units[kscSystem], QString::fromUtf8(rows[k].System)) << k << " (no units past the second)";
    EXPECT_EQ(sensor->Units[kscUser], QString::fromUtf8(rows[k].User)) << k;
    // Every sensor carries the same user calibration text from the simulator.
    EXPECT_EQ(sensor->Calibration[kscUser].Text(), u"11;0.500;1.0200"_s) << k;
  }
  EXPECT_EQ(s->GetSensor(0)->CalType, 1);
  // With CalType 1 the calibration is linear: 0.500 × 10 + 1.0200 = 6.02.
  EXPECT_NEAR(s->GetSensor(0)->Calibration[kscUser].Calculate(10), 0.5 * 10 + 1.02, 1e-9);
  // Index 7 is the list's eighth line, a name=value interval line that is not a sensor, so
  // GetSensor(7) returns nullptr.
  EXPECT_EQ(s->Strings(7), u"Sample_Interval=250"_s);
  EXPECT_EQ(s->GetSensor(7), nullptr);
  // One calibration query per sensor: 7 queries for 7 sensors.
  EXPECT_EQ(l.Sim->Count(u"#053"_s), 7);
  // read once; ClearResponses forgets them
  l.I.Sensors();
  EXPECT_EQ(l.Sim->Count(u"#050"_s), 1);
  l.I.ClearResponses();
  EXPECT_EQ(l.I.SensorList()->Count(), 0);
}

// A module line's parameter count comes from the instrument: a garbled one makes no more sensors
// (and calibration queries) than the module has parameters.
TEST(InstrumentDefinition, AModuleCountBeyondItsParametersIsBounded) {
  TLink l;
  // Every #050 command in the profile gets the garbled module list before the first Sensors()
  // call, so that call reads it.
  for (TSimCommand &c : l.Sim->MutableProfile().Commands)
    if (c.Code == u"#050"_s) c.Reply = u"1;CT;50;1\r\n4;DO;40;0"_s;
  TksSensorList *s = l.I.Sensors();
  // 2 + 3 + 1 = 6 lines, and 5 calibration queries, one per real sensor.
  EXPECT_EQ(s->Count(), 2 + 3 + 1) << Lines(s).toStdString(); // CT 2, DO 3, and the interval line
  EXPECT_EQ(l.Sim->Count(u"#053"_s), 5);
}

TEST(InstrumentXML, RoundTripsAndPassesXmllint) {
  TTempDir dir;
  TksInstrument a;
  a.SetInstrumentType(u"CORVA CTD"_s);
  a.SetPortName(u"/dev/ttyUSB1"_s);
  a.SetBaudRate(9600);
  a.SetParity(prEven);
  a.SetDataBits(dbSeven);
  a.SetStopBits(sbTwoStopBits);
  a.SetFlowControl(fcHardware);
  a.SetCOMPortType(ptBlueTooth);
  a.SetDialNumber(u"555 0199"_s);
  a.SetRS485Address(3);
  a.SetInitString(u"#010;1"_s);
  a.PauseDelay = 300;
  // MissingValue is not written: the expected XML has no CharDelay element.
  a.CharDelay = MissingValue;
  a.AppendLF = true;
  a.SendLF = false;
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML(u"<Workspace><Instrument/></Workspace>"_s);
  const TXMLNode node = SelectNode(doc->DocumentElement(), u"Instrument"_s);
  a.SaveToXML(node);
  const QString file = dir.File("instrument.xml");
  ASSERT_TRUE(SaveXMLDocument(doc, file));
  QProcess lint;
  // xmllint --noout prints nothing for a document it parses and exits 0. Its error output explains
  // any failure.
  lint.start(u"xmllint"_s, {u"--noout"_s, file});
  // The wait is passed through Scaled, so its 30000 ms base may be lengthened.
  ASSERT_TRUE(lint.waitForFinished(Scaled(30000)));
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
  // Name repeats the port name. LineDelay is written at 20 although never set here, and the RS485
  // address is written as an attribute.
  EXPECT_EQ(node.Xml(),
            u"<Instrument Name=\"/dev/ttyUSB1\" Connected=\"No\" Type=\"CORVA CTD\"><Device>/dev/ttyUSB1</Device>"
            "<BaudRate>9600</BaudRate><Parity>Even</Parity><DataBits>7</DataBits><StopBits>2</StopBits>"
            "<FlowControl>Hardware</FlowControl><COMType>BlueTooth</COMType><DialNumber>555 0199</DialNumber>"
            "<RS485 Address=\"3\"/><PauseDelay>300</PauseDelay><LineDelay>20</LineDelay>"
            "<AppendLF>Yes</AppendLF><SendCR>Yes</SendCR><SendLF>No</SendLF>"
            "<InitString>#010;1</InitString></Instrument>"_s);

  TksInstrument b;
  b.LoadFromXML(node);
  EXPECT_EQ(b.PortName(), a.PortName());
  EXPECT_EQ(b.InstrumentType(), a.InstrumentType());
  EXPECT_EQ(b.BaudRate(), 9600u);
  EXPECT_EQ(b.Parity(), prEven);
  EXPECT_EQ(b.DataBits(), dbSeven);
  EXPECT_EQ(b.StopBits(), sbTwoStopBits);
  EXPECT_EQ(b.FlowControl(), fcHardware);
  EXPECT_EQ(b.COMPortType(), ptBlueTooth);
  EXPECT_EQ(b.DialNumber(), a.DialNumber());
  EXPECT_EQ(b.InitString(), a.InitString());
  EXPECT_EQ(b.RS485Address(), 0) << "the address is written, never read";
  EXPECT_EQ(b.PauseDelay, 300);
  // b starts with CharDelay 1. Since the saved XML has no CharDelay, loading leaves that value in
  // place.
  EXPECT_EQ(b.CharDelay, 1) << "an absent delay stays as it was";
  EXPECT_TRUE(b.AppendLF);
  EXPECT_FALSE(b.SendLF);

  // names by their first letter, any case; unknown ones give the defaults
  doc->LoadXML(u"<I><Parity>o</Parity><FlowControl>s</FlowControl><DataBits>9</DataBits><COMType>f</COMType>"
               "<SendCR>0</SendCR><AppendLF>ok</AppendLF></I>"_s);
  // Parity "o", FlowControl "s" and COMType "f" are matched by first letter. DataBits 9 is unknown
  // and falls back to eight, and SendCR "0" reads as false.
  b.LoadFromXML(doc->DocumentElement());
  EXPECT_EQ(b.Parity(), prOdd);
  EXPECT_EQ(b.FlowControl(), fcSoftware);
  EXPECT_EQ(b.DataBits(), dbEight);
  EXPECT_EQ(b.COMPortType(), ptFSK);
  EXPECT_FALSE(b.SendCR);
}

TEST(InstrumentXML, ATCPInstrumentWritesNoSerialSettings) {
  TksInstrument a;
  a.SetPortName(u"TCP"_s);
  a.SetTCPHost(u"192.0.2.7:4001"_s);
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML(u"<Instrument/>"_s);
  // A TCP host given as "host:port" is saved as separate Host and Port elements, and no serial
  // settings are written.
  a.SaveToXML(doc->DocumentElement());
  const QString xml = doc->Xml();
  EXPECT_TRUE(xml.contains(u"<Host>192.0.2.7</Host><Port>4001</Port>"_s)) << xml.toStdString();
  for (const char *serial : {"Device", "BaudRate", "Parity", "DataBits", "StopBits", "FlowControl", "COMType"})
    EXPECT_FALSE(xml.contains(u"<%1>"_s.arg(QLatin1String(serial)))) << serial;

  TksInstrument b;
  b.SetBaudRate(57600);
  b.SetCOMPortType(ptRadio);
  // b is preset with a baud rate and port type so the checks below show that loading TCP XML
  // leaves them unchanged.
  b.LoadFromXML(doc->DocumentElement());
  EXPECT_EQ(b.PortName(), u"TCP"_s);
  EXPECT_EQ(b.TCPHost(), u"192.0.2.7"_s);
  EXPECT_EQ(b.TCPPort(), 4001);
  EXPECT_EQ(b.BaudRate(), 57600u) << "the serial settings stay";
  EXPECT_EQ(b.COMPortType(), ptRadio);
}

// A workspace's TCP port outside 1-65535 (0 is none chosen), or not in decimal digits (a sign,
// hexadecimal), is refused naming the value written, never taken for another port. Leading zeros
// are the same port.
TEST(InstrumentXML, ATCPPortOutside1To65535IsRefusedAsWritten) {
  // Each case gives the host text, the Port element text ("" writes no Port element), and the port
  // expected to be taken.
  const struct {
    const char *Host, *Port;
    int Taken; // -1: refused
  } cases[] = {{"192.0.2.7", "0", 0},       {"192.0.2.7", "1", 1},       {"192.0.2.7", "65535", 65535},
               {"192.0.2.7", "65536", -1},  {"192.0.2.7", "99999", -1},  {"192.0.2.7", "120665", -1},
               {"192.0.2.7", "4x1", -1},    {"192.0.2.7", "-1", -1},     {"192.0.2.7:99999", "4001", -1},
               {"192.0.2.7:65536", "", -1}, {"192.0.2.7:4001", "", 4001}, {"192.0.2.7", "+4001", -1},
               {"192.0.2.7:x50", "", -1},   {"192.0.2.7:$FA1", "", -1},  {"192.0.2.7:0x50", "", -1},
               {"192.0.2.7", "04001", 4001}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " " + c.Port);
    auto doc = std::make_shared<TXMLDocument>();
    doc->LoadXML(u"<Instrument Name=\"TCP\"><Host>%1</Host>%2</Instrument>"_s.arg(
        QLatin1String(c.Host), *c.Port ? u"<Port>%1</Port>"_s.arg(QLatin1String(c.Port)) : QString()));
    TksInstrument b;
    // Preset to port 23 so that a refused load can be seen to leave the port unchanged.
    b.SetTCPHost(u"10.0.0.9:23"_s);
    QString message;
    try {
      b.LoadFromXML(doc->DocumentElement());
    } catch (const Exception &e) {
      message = e.Message();
    }
    if (c.Taken < 0) {
      const char *named = strchr(c.Host, ':') ? c.Host : c.Port;
      EXPECT_TRUE(message.contains(u'"' + QLatin1String(named) + u'"')) << message.toStdString();
      EXPECT_EQ(b.TCPPort(), 23) << "the port kept as it was";
    } else {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
      // Accepted cases include "04001", which leading zeros leave as 4001, and "0", which means no
      // port chosen.
      EXPECT_EQ(b.TCPPort(), c.Taken);
    }
  }
}
