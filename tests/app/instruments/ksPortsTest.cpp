// The port registry and the shared port components, with a test device through the factory.
#include "ksPorts.h"
#include "TestSupport.h"
#include "ksInstruments.h"

namespace {
// A port device that touches no hardware. Open always succeeds, Write accepts everything and
// SetLine refuses every line. Feed and Lines let a test push received bytes and a line-state bit
// set out through the device's Received and SignalsChanged signals.
class TQuietDevice : public TPortDevice {
public:
  explicit TQuietDevice(const QString &Name) : FName(Name) {}
  QString Name() const override { return FName; }
  bool Open(QString &) override { return FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView, QString &) override { return true; }
  bool SetLine(TPortLine, bool) override { return false; } // as a pseudo-terminal does
  void Feed(const QByteArray &b) { emit Received(b); }
  void Lines(int Signals) { emit SignalsChanged(Signals); }
  QString FName;
  bool FOpen = false;
  // Set by the factory in TQuietPorts to the device it made last, so a test can reach the device
  // behind the port it just acquired. It is never cleared.
  static inline TQuietDevice *Last = nullptr;
};

// While this object lives, every port device is a TQuietDevice. The destructor puts back the
// factory that SetPortDeviceFactory returned, so the quiet devices do not outlast the test.
struct TQuietPorts {
  TQuietPorts() {
    FPrevious = SetPortDeviceFactory([](const QString &Name) {
      auto d = std::make_unique<TQuietDevice>(Name);
      TQuietDevice::Last = d.get();
      return d;
    });
  }
  ~TQuietPorts() { SetPortDeviceFactory(std::move(FPrevious)); }
  TPortDeviceFactory FPrevious;
};

// Records what a port tells its subscribers.
class TListener : public TComponent {
public:
  QByteArray Bytes;
  std::vector<std::pair<TksCOMStatus, int>> Statuses;
  int Closes = 0;
  void Receive(TObject *, const QByteArray &b) { Bytes += b; }
  void Status(TObject *, TksCOMStatus s, int v) { Statuses.push_back({s, v}); }
  void Closed(TObject *) { ++Closes; }
  // Subscribes this listener to all three of the port's events, keyed by this. Two listeners on
  // one port therefore each get every event.
  void Listen(TksCOMPort *p) {
    p->OnReceive()->Add(this, TReceiveEvent(this, &TListener::Receive));
    p->OnStatus()->Add(this, TStatusEvent(this, &TListener::Status));
    p->OnClose()->Add(this, TNotifyEvent(this, &TListener::Closed));
  }
};
} // namespace

// Both users get the same component, and Tag counts them (2). The slashes in the name become
// underscores. ReleasePort sets the caller's pointer to null only when the last user lets go and
// the component is freed. An empty name gives null and registers nothing.
TEST(PortRegistry, OneComponentPerNameCountedByItsUsers) {
  TComponent u1, u2;
  TComponent *p1 = AcquirePort(ptRS232, QStringLiteral("/dev/ttyUSB0"), &u1);
  TComponent *p2 = AcquirePort(ptRS232, QStringLiteral("/dev/ttyUSB0"), &u2);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(p1->Name(), QStringLiteral("_dev_ttyUSB0"));
  EXPECT_EQ(static_cast<TksPortComponent *>(p1)->Tag(), 2);
  ReleasePort(p1, &u1);
  EXPECT_NE(p1, nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 1);
  ReleasePort(p2, &u2);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 0);

  EXPECT_EQ(AcquirePort(ptRS232, QString(), &u1), nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 0);
}

TEST(PortRegistry, AnotherKindUnderTheSameNameReplacesTheComponent) {
  TComponent u;
  TComponent *tcp = AcquirePort(ptTCP, QStringLiteral("TCP://host:4001"), nullptr);
  ASSERT_NE(dynamic_cast<TksTCPClient *>(tcp), nullptr);
  EXPECT_EQ(static_cast<TksTCPClient *>(tcp)->Server(), QStringLiteral("host"));
  EXPECT_EQ(static_cast<TksTCPClient *>(tcp)->Port(), 4001);
  TComponent *com = AcquirePort(ptRS232, QStringLiteral("tcp://HOST:4001"), &u);
  ASSERT_NE(dynamic_cast<TksCOMPort *>(com), nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 1);
  ReleasePort(com, &u);
  EXPECT_EQ(PortRegistry()->Count(), 0);
}

// Destroying a user that held the port closes the port and drops its user count to 0. A release
// with no user still frees the component.
TEST(PortRegistry, AFreedUserNoLongerHoldsThePort) {
  TQuietPorts ports;
  auto user = std::make_unique<TComponent>();
  auto *port = static_cast<TksCOMPort *>(AcquirePort(ptRS232, QStringLiteral("COM7"), user.get()));
  ASSERT_TRUE(port->Open());
  user.reset();
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(port->Tag(), 0);
  TComponent *p = port;
  ReleasePort(p, nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 0);
}

// Opening reports DTR and RTS as 1 even though the device refuses every line. The 3 fed bytes
// reach both listeners unchanged, along with ksRxChar, 3. Each line report gives only the changes:
// CTS|Ring raises both; DSR then lowers CTS and raises DSR. Close reports every status as 0 in
// enum order, clears Status and fires OnClose once per listener.
TEST(COMPort, SpreadsBytesAndLineStatesToEverySubscriberAndGoesDarkOnClose) {
  TQuietPorts ports;
  TComponent user;
  TComponent *p = AcquirePort(ptRS232, QStringLiteral("COM3"), &user);
  auto *port = static_cast<TksCOMPort *>(p);
  TListener a, b;
  a.Listen(port);
  b.Listen(port);
  ASSERT_TRUE(port->Open());
  // opened on its own (by a framer, say), the lamps show what the driver raised
  EXPECT_TRUE(port->HasStatus(ksDTR) && port->HasStatus(ksRTS));
  EXPECT_EQ(a.Statuses, (std::vector<std::pair<TksCOMStatus, int>>{{ksDTR, 1}, {ksRTS, 1}}));
  port->SetDTR(true); // refused by the device: reported all the same
  EXPECT_TRUE(port->HasStatus(ksDTR));
  TQuietDevice::Last->Feed("\x80\x01\xff");
  EXPECT_EQ(a.Bytes, QByteArray("\x80\x01\xff"));
  EXPECT_EQ(b.Bytes, a.Bytes);
  EXPECT_EQ(a.Statuses.back(), std::make_pair(ksRxChar, 3));
  a.Statuses.clear();
  TQuietDevice::Last->Lines(psgCTS | psgRing);
  TQuietDevice::Last->Lines(psgDSR);
  const std::vector<std::pair<TksCOMStatus, int>> lines = {{ksCTS, 1}, {ksRing, 1}, {ksCTS, 0}, {ksDSR, 1}};
  EXPECT_EQ(a.Statuses, lines);
  EXPECT_TRUE(port->HasStatus(ksDSR));
  a.Statuses.clear();
  port->Close();
  ASSERT_EQ(a.Statuses.size(), size_t(ksCOMStatusCount));
  for (int s = 0; s < ksCOMStatusCount; ++s)
    EXPECT_EQ(a.Statuses[size_t(s)], std::make_pair(TksCOMStatus(s), 0));
  EXPECT_EQ(port->Status(), 0);
  EXPECT_EQ(a.Closes, 1);
  EXPECT_EQ(b.Closes, 1);
  ReleasePort(p, &user);
}

// Two instruments on one name share one component. RemovePort disconnects both, frees the
// component and emits PortListsChanged exactly once.
TEST(PortRegistry, RemovingAPortDisconnectsItsInstrumentsAndFreesIt) {
  TQuietPorts ports;
  TksInstrument a, b;
  a.SetPortName(QStringLiteral("/dev/ttyACM0"));
  b.SetPortName(QStringLiteral("/dev/ttyACM0"));
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  ASSERT_EQ(PortRegistry()->Count(), 1);
  int refreshed = 0;
  QObject::connect(PortListSignals(), &TPortListSignals::PortListsChanged, [&] { ++refreshed; });
  RemovePort(QStringLiteral("/dev/ttyACM0"));
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(a.Port(), nullptr);
  EXPECT_EQ(PortRegistry()->Count(), 0);
  EXPECT_EQ(refreshed, 1);
  // Drops every connection on the shared signal object, so the lambda holding the local refreshed
  // is not called after this test.
  QObject::disconnect(PortListSignals(), nullptr, nullptr, nullptr);
}

// TCP clients are listed even when not opened, but serial ports only while open: COM2 stays out.
TEST(PortRegistry, OpenPortsKeepsTcpClientsAndOpenSerialPorts) {
  TQuietPorts ports;
  TComponent u;
  TComponent *open = AcquirePort(ptRS232, QStringLiteral("COM1"), &u);
  TComponent *closed = AcquirePort(ptRS232, QStringLiteral("COM2"), &u);
  TComponent *tcp = AcquirePort(ptTCP, QStringLiteral("TCP://h:1"), &u);
  ASSERT_TRUE(static_cast<TksCOMPort *>(open)->Open());
  TComponentStringList *list = OpenPorts();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), QStringLiteral("COM1"));
  EXPECT_EQ(list->Strings(1), QStringLiteral("TCP://h:1"));
  ReleasePort(open, &u);
  ReleasePort(closed, &u);
  ReleasePort(tcp, &u);
  EXPECT_EQ(PortRegistry()->Count(), 0);
}

// Serial names are ordered by number, so COM9 comes before COM10. "TCP Client" appears once
// although it was also added as a known port. Multiplexer names come last only when PortList's
// second argument is true.
TEST(PortLists, SerialPortsByNumberThenTcpThenMultiplexer) {
  AddKnownPort(QStringLiteral("COM10"));
  AddKnownPort(QStringLiteral("COM9"));
  AddKnownPort(QStringLiteral("TCP Client")); // not a serial port
  MultiplexerPorts()->Add(QStringLiteral("Mux 1"));
  const QStringList with = PortList(false, true)->ToStringList();
  const qsizetype c9 = with.indexOf(QStringLiteral("COM9")), c10 = with.indexOf(QStringLiteral("COM10"));
  ASSERT_GE(c9, 0);
  EXPECT_LT(c9, c10);
  EXPECT_EQ(with.count(QStringLiteral("TCP Client")), 1);
  EXPECT_EQ(with.last(), QStringLiteral("Mux 1"));
  EXPECT_EQ(with[with.size() - 2], QStringLiteral("TCP Client"));
  EXPECT_EQ(PortList(false, false)->ToStringList().last(), QStringLiteral("TCP Client"));
  // Empties the shared multiplexer list so later tests do not see "Mux 1".
  MultiplexerPorts()->Clear();
}

TEST(PortLists, TheWatcherRemovesGonePortsAndRefreshesOnNewOnes) {
  TQuietPorts ports;
  TPortWatcher watcher(nullptr, 1000000);
  watcher.Update({QStringLiteral("/dev/ttyUSB3")});
  TksInstrument i;
  i.SetPortName(QStringLiteral("/dev/ttyUSB3"));
  ASSERT_TRUE(i.Connect());
  int refreshed = 0;
  QObject::connect(PortListSignals(), &TPortListSignals::PortListsChanged, [&] { ++refreshed; });
  // An empty list means /dev/ttyUSB3 is gone: its instrument is disconnected and one refresh is
  // sent. A newly seen port below refreshes again.
  watcher.Update({});
  EXPECT_FALSE(i.Active());
  EXPECT_EQ(refreshed, 1);
  watcher.Update({QStringLiteral("/dev/ttyUSB4")});
  EXPECT_EQ(refreshed, 2);
  QObject::disconnect(PortListSignals(), nullptr, nullptr, nullptr);
}
