/*
 * Tests the shared helpers in ksCommon: parsing, validating and formatting serial-port, TCP and
 * BLE address texts, mapping names to port types, parity and the other enums, describing port
 * components, switching the locale with its masks, parsing dates and bytes, the message-pumping
 * delay and writing string lists into ini sections. The global state these helpers share (format
 * settings and masks, DebugMode and the test clock) is saved on construction of a scope object and
 * put back on destruction, so each test leaves it as it found it. The table-driven tests use
 * SCOPED_TRACE so that a failure names the input text.
 */
#include "ksCommon.h"
#include "DateUtils.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QTimer>

namespace {
// Restores the process's format settings and masks after a test that switches them.
struct TFormatScope {
  // Snapshot of the settings at construction; RestoreFormatSettings also rebuilds the masks, as
  // LocaleSwitchAndMasks checks after its own restore.
  TFormatSettings Saved;
  TFormatScope() { SaveFormatSettings(Saved); }
  ~TFormatScope() { RestoreFormatSettings(Saved); }
};

// Sets the global DebugMode for the scope's lifetime; with it on, StrToPortType throws on a name
// it does not know instead of returning ptUnknown.
struct TDebugScope {
  explicit TDebugScope(bool on) : FOld(DebugMode) { DebugMode = on; }
  ~TDebugScope() { DebugMode = FOld; }
  bool FOld;
};

// Reports RS232 with fixed serial settings so PortTypeOfComponent and DescribePortComponent can be
// checked without a real port; the expected description "/dev/ttyUSB0:38400,E,7,2" is built from
// these fields.
class TFakeSerial : public TComponent, public TPortComponentDetails {
public:
  TPortType PortComponentType() const override { return ptRS232; }
  TCOMPortDetails COMPortDetails() const override {
    TCOMPortDetails d;
    d.Device = "/dev/ttyUSB0";
    d.BaudRate = 38400;
    d.Parity = prEven;
    d.DataBits = dbSeven;
    d.StopBits = sbTwoStopBits;
    return d;
  }
};

class TFakeTCP : public TComponent, public TPortComponentDetails {
public:
  TPortType PortComponentType() const override { return ptTCP; }
  TTCPPortDetails TCPPortDetails() const override { return {"10.0.0.5", 4001}; }
};
} // namespace

TEST(ksCommon, ParseCOMPortText) {
  struct Case {
    const char *text, *device;
    uint32_t baud;
    TParityBits parity;
    TDataBits data;
    TStopBits stop;
    bool valid;
  };
  // Rules the table fixes: "COM" names are upper-cased and the "\\.\" prefix dropped; settings
  // after a ":" are read only for COM names and absolute paths, so "ttyUSB0:9600,N,8,1" keeps baud
  // 0; a tail that does not read as settings stays in the device name; settings that fail to parse
  // leave every field at its default.
  const Case cases[] = {
      {"COM3:115200,N,8,1", "COM3", 115200, prNone, dbEight, sbOneStopBit, true},
      {"com3:9600,e,7,2", "COM3", 9600, prEven, dbSeven, sbTwoStopBits, true},
      {"COM3", "COM3", 0, prNone, dbEight, sbOneStopBit, false}, // missing fields take their defaults
      {"\\\\.\\COM10:19200,O,8,1.5", "COM10", 19200, prOdd, dbEight, sbOne5StopBits, true},
      {"COM1:4800,Mark,6,1,,:", "COM1", 4800, prMark, dbSix, sbOneStopBit, true},
      {"COM2:fast,x,9,3", "COM2", 0, prNone, dbEight, sbOneStopBit, false},
      {"COM4:9600", "COM4", 9600, prNone, dbEight, sbOneStopBit, true},
      {"tcp://host:4001", "tcp", 0, prNone, dbEight, sbOneStopBit, false},
      {"/dev/ttyUSB0:57600,N,8,1", "/dev/ttyUSB0", 57600, prNone, dbEight, sbOneStopBit, true},
      {"/dev/pts/3:9600,S,8,2", "/dev/pts/3", 9600, prSpace, dbEight, sbTwoStopBits, true},
      {"/dev/ttyACM0", "/dev/ttyACM0", 0, prNone, dbEight, sbOneStopBit, false},
      // links to a device keep their settings
      {"/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7-if00:4800,N,8,1",
       "/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7-if00", 4800, prNone, dbEight, sbOneStopBit, true},
      {"/home/surveyor/gps:4800,N,8,1", "/home/surveyor/gps", 4800, prNone, dbEight, sbOneStopBit, true},
      // a device path holding ":" keeps its whole name; only a tail that reads as settings is cut
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 0, prNone, dbEight, sbOneStopBit, false},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:9600,N,8,1",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 9600, prNone, dbEight, sbOneStopBit, true},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:4800",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 4800, prNone, dbEight, sbOneStopBit, true},
      {"/dev/serial/by-id/usb-FTDI_FT232R:A5:B2-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R:A5:B2-if00-port0", 0,
       prNone, dbEight, sbOneStopBit, false},
      {"/dev/serial/by-id/usb-FTDI_FT232R:A5:B2-if00-port0:19200,E,7,2",
       "/dev/serial/by-id/usb-FTDI_FT232R:A5:B2-if00-port0", 19200, prEven, dbSeven, sbTwoStopBits, true},
      {"tcp://10.0.0.5:4001", "tcp", 0, prNone, dbEight, sbOneStopBit, false},
      {"COM12:38400,O,8,2", "COM12", 38400, prOdd, dbEight, sbTwoStopBits, true},
      {"ttyUSB0:9600,N,8,1", "ttyUSB0", 0, prNone, dbEight, sbOneStopBit, false},
      {"", "", 0, prNone, dbEight, sbOneStopBit, false},
  };
  // FlowControl is fcNone in every case, since none of these texts has a flow-control field.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const TCOMPortDetails d = ParseCOMPortText(c.text);
    EXPECT_EQ(d.Device, QString(c.device));
    EXPECT_EQ(d.BaudRate, c.baud);
    EXPECT_EQ(d.Parity, c.parity);
    EXPECT_EQ(d.DataBits, c.data);
    EXPECT_EQ(d.StopBits, c.stop);
    EXPECT_EQ(d.FlowControl, fcNone);
    // Across the table a text is valid exactly where a baud rate was read, that is where c.baud is
    // not 0.
    EXPECT_EQ(IsValidCOMPortText(c.text), c.valid);
  }
}

TEST(ksCommon, FormatCOMPortTextAndDevices) {
  struct Case {
    const char *device;
    int baud;
    const char *parity, *data, *stop, *expected;
  };
  // An empty device drops the "device:" prefix, parity is written by its first letter, the "\\.\"
  // prefix is dropped, and empty parity, data and stop bits leave the baud rate alone.
  const Case cases[] = {
      {"COM1", 9600, "Mark", "8", "1", "COM1:9600,M,8,1"},
      {"", 9600, "Mark", "8", "1", "9600,M,8,1"},
      {"\\\\.\\COM12", 115200, "None", "8", "1.5", "COM12:115200,N,8,1.5"},
      {"/dev/ttyUSB0", 19200, "Even", "7", "2", "/dev/ttyUSB0:19200,E,7,2"},
      {"COM5", 4800, "", "", "", "COM5:4800"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatCOMPortText(c.device, c.baud, c.parity, c.data, c.stop, fcNone), QString(c.expected)) << c.device;

  // a formatted text parses back to the same settings
  const QString text = FormatCOMPortText("/dev/pts/7", 2400, "Odd", "7", "2");
  TCOMPortDetails expected{"/dev/pts/7", 2400, prOdd, dbSeven, sbTwoStopBits, fcNone};
  // Formatting and parsing back give equal details, so the two functions agree on every field they
  // write.
  EXPECT_TRUE(ParseCOMPortText(text).Equals(expected));
  expected.Device = "/DEV/PTS/7"; // device paths are case-sensitive, but Equals ignores case as on Windows
  EXPECT_TRUE(ParseCOMPortText(text).Equals(expected));
  // A differing baud rate makes Equals fail even where the device matches ignoring case.
  expected.BaudRate = 9600;
  EXPECT_FALSE(ParseCOMPortText(text).Equals(expected));

  const struct {
    const char *text, *device;
  } devices[] = {{"\\\\.\\COM12:9600", "COM12"},
                 {"COM3", "COM3"},
                 {"/dev/ttyS0:9600,N,8,1", "/dev/ttyS0"},
                 {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
                  "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
                 {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:115200,N,8,1",
                  "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
                 {"", ""}};
  // ExtractCOMDevice cuts the device name by the same rules as ParseCOMPortText, keeping ":"
  // inside a path and dropping only a settings tail.
  for (const auto &d : devices)
    EXPECT_EQ(ExtractCOMDevice(d.text), QString(d.device)) << d.text;
}

TEST(ksCommon, TCPAndBLEAddresses) {
  struct Case {
    const char *text;
    int defaultPort;
    const char *host;
    int port;
    const char *hostName;
  };
  const Case cases[] = {
      {"tcp://10.1.1.2", 4001, "10.1.1.2", 4001, "10.1.1.2"},
      {"10.1.1.2:-1", 4001, "10.1.1.2", 0, "10.1.1.2"},
      {"tcp://10.0.0.5:4001", 0, "10.0.0.5", 4001, "10.0.0.5"},
      {" host ", 23, "host", 23, "host"},
      {"host:abc", 23, "host", 0, "host"},
      {"host", -5, "host", 0, "host"},
      {"ble://Probe 12", 0, "Probe 12", 0, "Probe 12"},
      // a number outside 1-65535 is no port, never cut to another one
      {"h:0", 4001, "h", 0, "h"},
      {"h:1", 0, "h", 1, "h"},
      {"h:65535", 0, "h", 65535, "h"},
      {"h:65536", 0, "h", 0, "h"},
      {"tcp://h:99999", 0, "h", 0, "h"},
      {"h:120665", 4001, "h", 0, "h"},
      {"h: ", 4001, "h", 0, "h"},
      {"h", 70000, "h", 0, "h"},
      // decimal digits only: never read in hexadecimal or with a sign; leading zeros and blanks
      // around the digits are the same port
      {"h:x50", 0, "h", 0, "h"},
      {"h:$50", 0, "h", 0, "h"},
      {"h:0x50", 0, "h", 0, "h"},
      {"h:-0xFFFFFFB0", 0, "h", 0, "h"},
      {"h:+80", 0, "h", 0, "h"},
      {"h:8 0", 0, "h", 0, "h"},
      {"h:0080", 0, "h", 80, "h"},
      {"h: 80 ", 0, "h", 80, "h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const TTCPPortDetails d = ParseTCPAddress(c.text, c.defaultPort);
    EXPECT_EQ(d.Host, QString(c.host));
    EXPECT_EQ(d.Port, c.port);
    EXPECT_EQ(ExtractHostName(c.text), QString(c.hostName));
    // A text is valid only when both a host and a nonzero port come out of it.
    EXPECT_EQ(IsValidTCPAddress(c.text, c.defaultPort), c.port != 0 && *c.host != 0);
  }
  // The refusal message quotes the text as typed and gives the port range and an example form.
  EXPECT_EQ(TCPAddressRefusal("tcp://h:99999"), "TCP address \"tcp://h:99999\" cannot be connected: type the host and "
                                                "its port (1 to 65535), as in \"tcp://127.0.0.1:4001\".");
  EXPECT_EQ(FormatTCPAddress("tcp", "10.0.0.5", 4001), "tcp://10.0.0.5:4001");
  EXPECT_EQ(FormatTCPAddress("", "10.0.0.5", 4001), "10.0.0.5:4001");
  // A scheme passed with its "://" already attached is not doubled.
  EXPECT_EQ(FormatTCPAddress("://tcp", "h", 1), "tcp://h:1");
  EXPECT_EQ(FormatBLEAddress("ble", "Probe"), "ble://Probe");
  EXPECT_EQ(FormatBLEAddress("", "Probe"), "Probe");
  // Host names compare ignoring case, ports exactly; BLE names also ignore case.
  EXPECT_TRUE((TTCPPortDetails{"HOST", 1}).Equals({"host", 1}));
  EXPECT_FALSE((TTCPPortDetails{"host", 1}).Equals({"host", 2}));
  EXPECT_TRUE((TBLEPortDetails{"Probe"}).Equals({"PROBE"}));
}

TEST(ksCommon, NameParsers) {
  {
    // With DebugMode off, unknown names such as "Ethernet" give ptUnknown without an exception.
    TDebugScope debug(false);
    const struct {
      const char *text;
      TPortType type;
    } types[] = {{"COM 3 (USB)", ptRS232}, {"Radio Modem", ptRadio},  {"PST MODEM", ptModem},
                 {"Ethernet", ptUnknown},  {"", ptUnknown},           {"tcp client", ptTCP},
                 {"Kestrane FSK", ptFSK},  {"/dev/ttyUSB0", ptRS232}, {"bluetooth", ptBlueTooth},
                 {"/home/surveyor/gps", ptRS232}};
    for (const auto &t : types)
      EXPECT_EQ(StrToPortType(t.text), t.type) << t.text;
  }
  {
    TDebugScope debug(true);
    try {
      StrToPortType(" ethernet ");
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      // The message shows the name trimmed and upper-cased, the form it is matched in.
      EXPECT_EQ(e.Message(), "Port Type \"ETHERNET\" not recognised");
    }
    // An empty name gives ptUnknown even with DebugMode on.
    EXPECT_EQ(StrToPortType(""), ptUnknown);
  }
  EXPECT_EQ(StrToCOMPortType("fsk"), ptFSK);
  EXPECT_EQ(StrToCOMPortType("Direct"), ptRS232);
  // Unlike StrToPortType, StrToCOMPortType falls back to ptRS232 for any name it does not know.
  EXPECT_EQ(StrToCOMPortType("whatever"), ptRS232);
  // With the extra argument a short start of the name matches ("Rad", "o", "soft"); without it "o"
  // alone gives prNone.
  EXPECT_EQ(StrToCOMPortType("Rad", 1), ptRadio);
  EXPECT_EQ(StrToParity("o", 1), prOdd);
  EXPECT_EQ(StrToParity("o"), prNone);
  EXPECT_EQ(StrToParity("SPACE"), prSpace);
  EXPECT_EQ(StrToDataBits("7"), dbSeven);
  // An unknown count of data bits falls back to eight, and empty stop bits to one.
  EXPECT_EQ(StrToDataBits("9"), dbEight);
  EXPECT_EQ(StrToStopBits("1.5"), sbOne5StopBits);
  EXPECT_EQ(StrToStopBits(""), sbOneStopBit);
  EXPECT_EQ(StrToFlowControl("soft", 4), fcSoftware);
  EXPECT_EQ(StrToFlowControl("?"), fcNone);
  EXPECT_EQ(StrToInputType("checkbox"), ksCheckBox);
  EXPECT_EQ(StrToInputType("Unknown"), ksInput); // no debugger attached
  // BaudRates is ordered from 50 up to 921600.
  EXPECT_EQ(BaudRates.front(), 50);
  EXPECT_EQ(BaudRates.back(), 921600);
}

TEST(ksCommon, PortComponents) {
  TFakeSerial serial;
  TFakeTCP tcp;
  TComponent other;
  EXPECT_EQ(PortTypeOfComponent(&serial), ptRS232);
  EXPECT_EQ(PortTypeOfComponent(&tcp), ptTCP);
  EXPECT_EQ(PortTypeOfComponent(&other), ptUnknown);
  // Both a component without port details and a null pointer give ptUnknown, but the descriptions
  // below differ: "Unknown" and "Unassigned".
  EXPECT_EQ(PortTypeOfComponent(nullptr), ptUnknown);
  EXPECT_EQ(DescribePortComponent(&serial), "/dev/ttyUSB0:38400,E,7,2");
  EXPECT_EQ(DescribePortComponent(&tcp), "tcp://10.0.0.5:4001");
  EXPECT_EQ(DescribePortComponent(&other), "Unknown");
  EXPECT_EQ(DescribePortComponent(nullptr), "Unassigned");
}

TEST(ksCommon, LocaleSwitchAndMasks) {
  TFormatScope scope;
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().DateSeparator = u'-';
  FormatSettings().TimeSeparator = u'.';
  // An empty locale name keeps the current settings and rebuilds the masks from them, so "-", "."
  // and "," show up in the date, time and position masks.
  SetLocale("");
  EXPECT_EQ(DateMask, "yyyy-mm-dd");
  EXPECT_EQ(TimeMaskMilliseconds, "hh.nn.ss,zzz");
  EXPECT_EQ(LatLonMask, "DD°MM,MMM'");
  TFormatSettings before;
  SaveFormatSettings(before);

  // "us" in lower case is accepted; the date mask keeps year-first order while the short date
  // format turns month-first.
  SetLocale("us");
  EXPECT_EQ(DateMask, "yyyy/mm/dd");
  EXPECT_EQ(TimeMask, "hh:nn:ss");
  EXPECT_EQ(FormatSettings().ShortDateFormat, "MM/dd/yyyy");
  SetLocale("GB");
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(FormatSettings().ShortTimeFormat, "HH:mm:ss");
  EXPECT_EQ(LatLonMask, "DD°MM.MMM'");
  try {
    // A locale code outside those handled throws, with the code quoted as given.
    SetLocale("FR");
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Locale \"FR\" not recognised");
  }
  // Restoring the saved settings also restores the masks built from them.
  RestoreFormatSettings(before);
  EXPECT_EQ(FormatSettings().DateSeparator, u'-');
  EXPECT_EQ(DateMask, "yyyy-mm-dd");
}

TEST(ksCommon, ParseDateTimeTextAndBytes) {
  TFormatScope scope;
  SetLocale("GB");
  const TDateTime expected = EncodeDate(2016, 3, 1) + EncodeTime(12, 0, 0, 0);
  // Year-first and, under GB, day-first texts both parse to the same time; with an explicit format
  // only that layout is used.
  EXPECT_NEAR(ParseDateTimeText("2016/03/01 12:00:00", "", -1), expected, 1e-9);
  EXPECT_NEAR(ParseDateTimeText("01/03/2016 12:00:00", "", -1), expected, 1e-9);
  EXPECT_NEAR(ParseDateTimeText("20160301", "YYYYMMDD", -1), EncodeDate(2016, 3, 1), 1e-9);
  // Text with no date, and empty text, return the default passed in, here -7.
  EXPECT_EQ(ParseDateTimeText("no date here", "", -7), -7);
  EXPECT_EQ(ParseDateTimeText("", "", -7), -7);

  // The count of 6 leaves out the trailing 0; the blank, CR and LF around the letters are dropped
  // and byte 0xE9 is read as Latin-1 "é".
  const char bytes[] = {' ', '\r', 'A', char(0xE9), 'b', '\n', 0};
  EXPECT_EQ(BytesToText(bytes, 6), QString("A\u00e9b"));
  // A count of 0 gives a null QString.
  EXPECT_EQ(BytesToText(bytes, 0), QString());
}

TEST(ksCommon, DelayWithMessagesHandlesTimers) {
  // A zero delay returns true at once.
  EXPECT_TRUE(DelayWithMessages(0));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(100);
  QElapsedTimer elapsed;
  elapsed.start();
  // at least the time asked, however busy the machine; the timer ran meanwhile
  EXPECT_TRUE(DelayWithMessages(500));
  EXPECT_GE(elapsed.elapsed(), 500);
  EXPECT_LT(elapsed.elapsed(), Scaled(30000));
  EXPECT_GE(ticks, 1);
  // The 100 ms timer can fire at most once per 100 ms elapsed plus one, so the delay did not call
  // the handler extra times.
  EXPECT_LE(ticks, elapsed.elapsed() / 100 + 1);

  // a test clock is moved on, not waited for: back long before the hour asked
  TClockScope clock;
  const uint32_t start = GetTickCount();
  elapsed.restart();
  EXPECT_TRUE(DelayWithMessages(3600000));
  // TicksSince shows the test clock moved by exactly the delay asked.
  EXPECT_EQ(TicksSince(start), 3600000u);
  EXPECT_LT(elapsed.elapsed(), Scaled(30000));
}

TEST(ksCommon, WriteStringListSection) {
  TMemIniFile ini{QString()};
  ini.WriteString("S", "Old", "x");
  ini.WriteString("S", "A", "One");
  TStringList list;
  list.SetText("A=one\nB=\nplain\n\nC=3");
  struct Case {
    TksStringWriteOptions options;
    const char *expected; // the section's lines after the write, joined by "|"
  };
  // With no options the section is replaced, so "Old" goes; a line without "=" takes its 1-based
  // row as key ("plain" is row 3, the blank row 4); woSkipBlanks drops empty values and blank rows
  // but keeps the others' row numbers; woAppend keeps the existing keys and overwrites "A".
  const Case cases[] = {
      {0, "A=one|B=|3=plain|4=|C=3"},
      {woSkipBlanks, "A=one|3=plain|C=3"},
      {woAppend, "Old=x|A=one|B=|3=plain|4=|C=3"},
      {woAppend | woDetect, "Old=x|A=One|B=|3=plain|4=|C=3"}, // "one" equals "One" ignoring case
  };
  for (const Case &c : cases) {
    TMemIniFile target{QString()};
    target.WriteString("S", "Old", "x");
    target.WriteString("S", "A", "One");
    WriteStringListSection(&target, "S", &list, c.options);
    TStringList values;
    target.ReadSectionValues("S", values);
    EXPECT_EQ(values.ToStringList().join('|'), QString(c.expected)) << c.options;
  }
  WriteSectionValue(&ini, "S", "A", woDetect, "ONE"); // same ignoring case: not written
  EXPECT_EQ(ini.ReadString("S", "A", ""), "One");
  // With woSkipBlanks an empty value leaves the stored one as it is.
  WriteSectionValue(&ini, "S", "A", woSkipBlanks, "");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "One");
  WriteSectionValue(&ini, "S", "A", 0, "Two");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "Two");
  // A null ini file is accepted by both functions and nothing is written.
  WriteSectionValue(nullptr, "S", "A", 0, "Two");
  WriteStringListSection(nullptr, "S", &list, 0);
}
