// The instrument's rules without a peer: a test device through the port factory.
#include "ksInstruments.h"
#include "LinkPeers.h"
#include "TestSupport.h"
#include "ksPorts.h"

namespace {
// Records writes; can refuse to open or to write.
class TTestDevice : public TPortDevice {
public:
  // A device steered by the static flags below. The flags and Writes are shared by every instance
  // and reset by TTestPorts.
  explicit TTestDevice(const QString &Name) : FName(Name) {}
  QString Name() const override { return FName; }
  bool Open(QString &Error) override {
    if (FailOpen) Error = QStringLiteral("Cannot open port \"%1\": refused").arg(FName);
    // Sets FOpen to the opposite of FailOpen and returns it; the error text is set only on
    // failure.
    return FOpen = !FailOpen;
  }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &Error) override {
    // Writes counts writes from all devices since it was last cleared, so FailAfter 2 lets two
    // writes through and refuses the third.
    if (FailWrite || (FailAfter >= 0 && int(Writes.size()) >= FailAfter)) {
      Error = QStringLiteral("Cannot write to \"%1\"").arg(FName);
      return false;
    }
    Writes.push_back(Bytes.toByteArray());
    return true;
  }
  bool Configure(const TSerialSettings &Settings, QString &Error) override {
    // Only a rate equal to RefusedRate is refused; Rate keeps the last accepted rate, and a
    // refusal leaves it unchanged.
    if (Settings.BaudRate == RefusedRate) {
      Error = QStringLiteral("Port \"%1\" refused the settings %2 baud").arg(FName).arg(Settings.BaudRate);
      return false;
    }
    Rate = Settings.BaudRate;
    return true;
  }
  // Emits Received as if the bytes had come from the line.
  void Feed(const QByteArray &b) { emit Received(b); }
  // Closes first and then emits Lost, so a listener already sees the device closed.
  void Lose() {
    FOpen = false;
    emit Lost(QStringLiteral("\"%1\" went away").arg(FName));
  }
  QString FName;
  bool FOpen = false;
  qint32 Rate = 0;
  static inline bool FailOpen = false, FailWrite = false;
  static inline int FailAfter = -1; // writes that succeed before the line goes
  static inline qint32 RefusedRate = -1;
  static inline std::vector<QByteArray> Writes;
  // The device the factory made most recently. The unique_ptr goes to the caller, so this pointer
  // is valid only while that owner keeps the device.
  static inline TTestDevice *Last = nullptr;
};

// Installs the test device for every port name.
struct TTestPorts {
  // Resets every static setting before installing the factory, so flags from an earlier test never
  // carry over.
  TTestPorts() {
    TTestDevice::FailOpen = TTestDevice::FailWrite = false;
    TTestDevice::FailAfter = TTestDevice::RefusedRate = -1;
    TTestDevice::Writes.clear();
    FPrevious = SetPortDeviceFactory([](const QString &Name) {
      auto d = std::make_unique<TTestDevice>(Name);
      TTestDevice::Last = d.get();
      return d;
    });
  }
  // Restores the factory that was installed before this one.
  ~TTestPorts() { SetPortDeviceFactory(std::move(FPrevious)); }
  QByteArray Written() const {
    QByteArray all;
    for (const auto &w : TTestDevice::Writes)
      all += w;
    return all;
  }
  TPortDeviceFactory FPrevious;
};
} // namespace

TEST(InstrumentSettings, WhichChangesDisconnect) {
  TTestPorts ports;
  struct TCase {
    const char *What;
    std::function<void(TksInstrument &)> Change;
    bool Disconnects;
  };
  // Port names compare without case here, and 115200 is the rate already set, so neither counts as
  // a change. Port type, RS485 address, Bluetooth device and a TCP host on a serial port leave the
  // connection as it is.
  const TCase cases[] = {
      {"same port name in another case", [](TksInstrument &i) { i.SetPortName(QStringLiteral("com3")); }, false},
      {"another port name", [](TksInstrument &i) { i.SetPortName(QStringLiteral("COM4")); }, true},
      {"baud rate", [](TksInstrument &i) { i.SetBaudRate(9600); }, true},
      {"same baud rate", [](TksInstrument &i) { i.SetBaudRate(115200); }, false},
      {"parity", [](TksInstrument &i) { i.SetParity(prEven); }, true},
      {"init string", [](TksInstrument &i) { i.SetInitString(QStringLiteral("X")); }, true},
      {"COM port type", [](TksInstrument &i) { i.SetCOMPortType(ptRadio); }, false},
      {"RS485 address", [](TksInstrument &i) { i.SetRS485Address(5); }, false},
      {"Bluetooth device", [](TksInstrument &i) { i.SetBLEDevice(QStringLiteral("CORVA SVP 1")); }, false},
      {"TCP host of a serial instrument", [](TksInstrument &i) { i.SetTCPHost(QStringLiteral("h")); }, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TksInstrument i;
    i.SetPortName(QStringLiteral("COM3"));
    ASSERT_TRUE(i.Connect());
    c.Change(i);
    // Active going false is the sign of a disconnect.
    EXPECT_EQ(!i.Active(), c.Disconnects);
  }
}

TEST(InstrumentSettings, TcpDetailsSwitchAutoConnectOffOnlyWhenTheyChange) {
  TksInstrument i;
  i.SetTCPHost(QStringLiteral("Logger.local"));
  i.SetTCPPort(4001);
  i.SetAutoConnect(5);
  // The same host in another case keeps AutoConnect at 5; a different host sets it to 0 and leaves
  // the port number alone.
  i.SetTCPHost(QStringLiteral("LOGGER.LOCAL"));
  EXPECT_EQ(i.AutoConnect(), 5);
  i.SetTCPHost(QStringLiteral("other"));
  EXPECT_EQ(i.AutoConnect(), 0);
  EXPECT_EQ(i.TCPPort(), 4001);
}

TEST(InstrumentSettings, PortTypeAndUrl) {
  TksInstrument i;
  EXPECT_EQ(i.PortType(), ptUnknown);
  // The URL splits at the colon into port name and serial settings, and a /dev path is taken as
  // RS232.
  i.SetPortURL(QStringLiteral("/dev/ttyUSB0:9600,E,7,2"));
  EXPECT_EQ(i.PortName(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(i.PortType(), ptRS232);
  EXPECT_EQ(i.PortURL(), QStringLiteral("/dev/ttyUSB0:9600,E,7,2"));
  // An explicit COM port type overrides the type taken from the name.
  i.SetCOMPortType(ptFSK);
  EXPECT_EQ(i.PortType(), ptFSK);
  i.SetPortURL(QStringLiteral("com3"));
  EXPECT_EQ(i.PortName(), QStringLiteral("COM3"));
  EXPECT_EQ(i.BaudRate(), 115200u); // no rate in the text: the usual one
  i.SetPortURL(QStringLiteral("tcp://10.0.0.2:4001"));
  EXPECT_EQ(i.PortName(), QStringLiteral("TCP"));
  EXPECT_EQ(i.PortType(), ptTCP);
  EXPECT_EQ(i.PortURL(), QStringLiteral("tcp://10.0.0.2:4001"));
}

TEST(InstrumentConnect, BluetoothAndUnknownNamesAreRefused) {
  TTestPorts ports;
  for (const char *name : {"BLE CORVA", "bluetooth", "", "Multiplexer 1"}) {
    TksInstrument i;
    i.SetPortName(QString::fromLatin1(name));
    EXPECT_FALSE(i.Connect()) << name;
    EXPECT_FALSE(i.Connecting());
    EXPECT_FALSE(i.Active());
  }
  // None of the refused names left a port in the registry.
  EXPECT_EQ(PortRegistry()->Count(), 0);
}

TEST(InstrumentConnect, AnOpenFailureIsFalseWithTheReason) {
  TTestPorts ports;
  TTestDevice::FailOpen = true;
  TksInstrument i;
  i.SetPortName(QStringLiteral("/dev/ttyUSB7"));
  EXPECT_FALSE(i.Connect());
  EXPECT_TRUE(i.LastError().contains(QStringLiteral("/dev/ttyUSB7")));
}

// Names the system takes for one endpoint share one port, and a second user never closes it
// for the first; device paths differ by case on this system.
TEST(InstrumentConnect, OneEndpointInAnotherSpellingIsOneSharedPort) {
  TTestPorts ports;
  const auto tcp = [](const char *Host) {
    return [Host](TksInstrument &i) {
      i.SetPortName(QStringLiteral("TCP"));
      i.SetTCPHost(QString::fromLatin1(Host));
      i.SetTCPPort(4001);
    };
  };
  const auto serial = [](const char *Name) {
    return [Name](TksInstrument &i) { i.SetPortName(QString::fromLatin1(Name)); };
  };
  struct TCase {
    const char *What;
    std::function<void(TksInstrument &)> A, B;
    bool Shared;
  };
  const TCase cases[] = {
      {"TCP host in another case", tcp("logger.local"), tcp("Logger.LOCAL"), true},
      {"COM name in another case", serial("COM3"), serial("com3"), true},
      {"device path in another case", serial("/dev/ttyUSB0"), serial("/dev/ttyusb0"), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TksInstrument a, b;
    c.A(a);
    c.B(b);
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(b.Connect());
    // Shared means both instruments hold the same port object.
    EXPECT_EQ(a.Port() == b.Port(), c.Shared);
    EXPECT_TRUE(a.Active() && a.Connected()) << "the second user's Connect closed the first's port";
    EXPECT_TRUE(b.Active() && b.Connected());
  }
}

TEST(InstrumentConnect, SettingsTheDeviceRefusesOnASharedPortFailTheConnect) {
  TTestPorts ports;
  // Only the second user asks for 1234. Both use one path, so one device serves both.
  TTestDevice::RefusedRate = 1234;
  TksInstrument a, b;
  a.SetPortName(QStringLiteral("/dev/ttyUSB0"));
  ASSERT_TRUE(a.Connect());
  b.SetPortName(QStringLiteral("/dev/ttyUSB0"));
  b.SetBaudRate(1234);
  EXPECT_FALSE(b.Connect());
  EXPECT_TRUE(b.LastError().contains(QStringLiteral("1234"))) << b.LastError().toStdString();
  // Last is that one shared device, and the refused rate did not replace 115200.
  EXPECT_EQ(TTestDevice::Last->Rate, 115200) << "the first user's rate is kept";
  EXPECT_TRUE(a.Connected());
}

TEST(InstrumentConnect, AgainWithin200msWaitsFirst) {
  TTestPorts ports;
  TClockScope clock;
  TksInstrument i;
  i.SetPortName(QStringLiteral("COM1"));
  ASSERT_TRUE(i.Connect());
  i.Disconnect();
  // FTicks is the test clock's count; the second Connect must have waited at least 200 of it.
  const uint64_t before = clock->FTicks;
  ASSERT_TRUE(i.Connect());
  EXPECT_GE(clock->FTicks - before, 200u);
}

TEST(InstrumentConnect, InitStringFollowsTheConnection) {
  TTestPorts ports;
  TClockScope clock;
  TksInstrument i;
  i.SetPortName(QStringLiteral("COM1"));
  i.SetInitString(QStringLiteral("ATZ"));
  i.CharDelay = 0;
  ASSERT_TRUE(i.Connect());
  // The init string goes out with CR LF right after connecting.
  EXPECT_EQ(ports.Written(), QByteArray("ATZ\r\n"));
}

TEST(InstrumentWrite, LineEndsAndPieces) {
  TTestPorts ports;
  TClockScope clock;
  struct TCase {
    const char *Text;
    bool SendCR;
    int CharDelay;
    const char *Written;
    size_t Writes;
  };
  // With SendCR, a line ending in LF gets CR LF; without it, CR LF becomes LF. "A\r\nB\n", which
  // mixes both, goes out unchanged. A CharDelay of 1 writes one character at a time, and the byte
  // 0x10 is not sent but splits the text into two writes.
  const TCase cases[] = {
      {"#020\n", true, 0, "#020\r\n", 1},
      {"#020\r\n", false, 0, "#020\n", 1},
      {"A\r\nB\n", true, 0, "A\r\nB\n", 1},
      {"#020", true, 0, "#020", 1},
      {"#020", true, 1, "#020", 4},
      {"A\x10"
       "B",
       true, 0, "AB", 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TTestDevice::Writes.clear();
    TksInstrument i;
    i.SetPortName(QStringLiteral("COM1"));
    ASSERT_TRUE(i.Connect());
    i.SendCR = c.SendCR;
    i.CharDelay = c.CharDelay;
    const uint64_t before = clock->FTicks;
    EXPECT_TRUE(i.SendString(QString::fromLatin1(c.Text), true));
    EXPECT_EQ(ports.Written(), QByteArray(c.Written));
    EXPECT_EQ(TTestDevice::Writes.size(), c.Writes);
    // Where the text holds the 0x10 byte, at least 250 ticks passed.
    if (QByteArray(c.Text).contains('\x10')) {
      EXPECT_GE(clock->FTicks - before, 250u);
    }
  }
}

TEST(InstrumentWrite, AFailedWriteIsAFailure) {
  TTestPorts ports;
  TksInstrument i;
  i.SetPortName(QStringLiteral("TCP"));
  i.SetTCPHost(QStringLiteral("127.0.0.1"));
  i.SetTCPPort(4001);
  ASSERT_TRUE(i.Connect());
  TTestDevice::FailWrite = true;
  // With writes refused, both WriteData and SendString fail, and LastError names the host and
  // port.
  EXPECT_FALSE(i.WriteData("#020\r\n", false));
  EXPECT_FALSE(i.SendString(QStringLiteral("#020\n"), false));
  EXPECT_TRUE(i.LastError().contains(QStringLiteral("127.0.0.1:4001")));
  i.CharDelay = 1;
  // With pacing, each character is its own write, so the first one fails.
  EXPECT_FALSE(i.WriteData("AB", true)); // the first character failed
  // the line goes after two characters of a paced command: it did not leave
  TTestDevice::FailWrite = false;
  TTestDevice::Writes.clear();
  TTestDevice::FailAfter = 2;
  EXPECT_FALSE(i.SendCommand(QStringLiteral("#020")));
  // The command stopped after its first two characters.
  EXPECT_EQ(ports.Written(), QByteArray("#0"));
}

TEST(InstrumentRecording, AppendsPausesAndStillBuffers) {
  TTestPorts ports;
  TTempDir dir;
  const QString file = dir.File("rec.txt");
  WriteAll(file, "old\r\n");
  TksInstrument i;
  i.SetPortName(QStringLiteral("COM1"));
  ASSERT_TRUE(i.Connect());
  ASSERT_TRUE(i.RecordFile(file));
  // The fed bytes are appended after the file's old content.
  TTestDevice::Last->Feed("one\r\n");
  i.SetPaused(true);
  TTestDevice::Last->Feed("skipped\r\n");
  i.SetRecording(true); // again: the same file stays open, only Paused is cleared
  EXPECT_FALSE(i.Paused());
  // Bytes at 0x80 and above are written as received.
  TTestDevice::Last->Feed("\x80two\r\n");
  i.SetRecording(false);
  EXPECT_FALSE(i.Paused());
  i.SetPaused(true);
  EXPECT_FALSE(i.Paused()); // not while not recording
  EXPECT_EQ(ReadAll(file), QByteArray("old\r\none\r\n\x80two\r\n")); // bytes as received
  EXPECT_EQ(i.Lines(1, false, false), QByteArray("skipped"));
  EXPECT_EQ(i.Lines(2, false, false).trimmed(), QByteArray("\x80two"));
}

// A capture file that stops taking data is shown once, as a recording's error is, and is
// shown again only after it had recovered.
TEST(InstrumentRecording, AFileThatCannotBeWrittenIsShownOnce) {
  TTestPorts ports;
  TDialogScope dialogs;
  TksInstrument i;
  i.SetPortName(QStringLiteral("COM1"));
  ASSERT_TRUE(i.Connect());
  // /dev/full refuses every write, so the first fed line already fails the file.
  ASSERT_TRUE(i.RecordFile(QStringLiteral("/dev/full")));
  TTestDevice::Last->Feed("line 1\r\n");
  TTestDevice::Last->Feed("line 2\r\n");
  // Two failing lines give only one report.
  ASSERT_EQ(dialogs->WaitBoxes, 1);
  EXPECT_TRUE(dialogs->Shown.last().contains(QStringLiteral("/dev/full"))) << dialogs->Shown.last().toStdString();
  EXPECT_EQ(i.Lines(1, false, false).trimmed(), QByteArray("line 2")) << "the buffer still takes what came";
  i.SetRecording(false);
}

TEST(InstrumentRecording, FailsLoudlyForAFileThatCannotBeCreated) {
  TTempDir dir;
  TksInstrument i;
  // A file in a folder that does not exist throws EFCreateError, and recording stays off.
  EXPECT_THROW(i.RecordFile(dir.File("no/such/folder/x.txt")), EFCreateError);
  EXPECT_FALSE(i.Recording());
}

TEST(InstrumentXML, SavesNameConnectionAndRecording) {
  TTempDir dir;
  TXMLWriter w;
  TXMLNode root = w.CreateRoot(QStringLiteral("Instrument"));
  TksInstrument i;
  i.SetPortName(QStringLiteral("COM5"));
  ASSERT_TRUE(i.RecordFile(dir.File("r.txt")));
  // The port name is saved as Name; this instrument was never connected.
  i.SaveToXML(root);
  EXPECT_EQ(ReadNodeAttribute(root, QStringLiteral("Name"), QString()), QStringLiteral("COM5"));
  EXPECT_EQ(ReadNodeAttribute(root, QStringLiteral("Connected"), QString()), QStringLiteral("No"));
  EXPECT_EQ(ReadNodeText(root, QStringLiteral("Recording/FileName"), QString()), dir.File("r.txt"));
  TksInstrument j;
  // Loading into a fresh instrument gives back the port name.
  j.LoadFromXML(root);
  EXPECT_EQ(j.PortName(), QStringLiteral("COM5"));
  i.SetRecording(false);
}

TEST(InstrumentAssign, TakesSettingsButKeepsItsOwnPortName) {
  TksInstrument a, b;
  a.SetPortName(QStringLiteral("COM1"));
  a.SetBaudRate(9600);
  a.PauseDelay = 10;
  a.SetTCPHost(QStringLiteral("h"));
  b.SetPortName(QStringLiteral("COM2"));
  // Assign copies settings such as the rate, PauseDelay and TCP host, but not the port name.
  b.Assign(&a);
  EXPECT_EQ(b.PortName(), QStringLiteral("COM2"));
  EXPECT_EQ(b.BaudRate(), 9600u);
  EXPECT_EQ(b.PauseDelay, 10);
  EXPECT_EQ(b.TCPHost(), QStringLiteral("h"));
  // A TTimer is refused as a port, with an exception.
  EXPECT_THROW(b.SetPort(new TTimer(&b)), Exception);
}
