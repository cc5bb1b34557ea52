#pragma once
// Shared port components and the process-wide port registry: one component per serial device or
// TCP address, shared by instruments, packet framers and the multiplexer, counted by its users
// and closed after the last one leaves. Received bytes, line states, closes and losses reach
// every subscriber; a subscriber that is freed drops out by itself.
#include "Contnrs.h"
#include "PortDevice.h"
#include "ksCommon.h"
#include "tqEvents.h"
#include <QObject>
#include <memory>

enum TksCOMStatus : uint8_t {
  ksRxChar,
  ksTxEmpty,
  ksRxFlag,
  ksRing,
  ksBreak,
  ksCTS,
  ksDSR,
  ksError,
  ksRLSD,
  ksRx80Full,
  ksDTR,
  ksRTS,
  ksSetBreak,
  ksXOnXOff
};
constexpr int ksCOMStatusCount = 14;
using TksCOMStatusList = uint16_t;
constexpr TksCOMStatusList StatusBit(TksCOMStatus s) { return TksCOMStatusList(1u << s); }

// Raw received bytes, as they came.
using TReceiveEvent = TEvent<TObject *, const QByteArray &>;
class TReceiveEvents : public TTypedEvents<TObject *, const QByteArray &> {};
using TStatusEvent = TEvent<TObject *, TksCOMStatus, int>;
class TStatusEvents : public TTypedEvents<TObject *, TksCOMStatus, int> {};
// Why a port was lost, in words that name the port.
using TPortErrorEvent = TEvent<TObject *, const QString &>;
class TPortErrorEvents : public TTypedEvents<TObject *, const QString &> {};

// The users of a port; does not own them; a freed user drops out. OnNotify after every change.
class TReferencesList : public TComponentList {
public:
  TReferencesList() : TComponentList(false) {}
  TNotifyEvent OnNotify;

protected:
  void Notify(TComponent *AComponent, TListNotification Action) override;
};

// Base of the serial port and the TCP client: owns its device, counts its users.
class TksPortComponent : public TComponent, public TPortComponentDetails {
public:
  explicit TksPortComponent(TComponent *AOwner = nullptr);
  ~TksPortComponent() override;

  TReceiveEvents *OnReceive() const { return FOnReceive.get(); }
  // After every close of an open port, whoever closed it (a user, the peer, an unplugged device).
  TNotifyEvents *OnClose() const { return FOnClose.get(); }
  // The line was lost (the peer closed, the device went, a read failed); before OnClose.
  TPortErrorEvents *OnError() const { return FOnError.get(); }
  // The port was lent to a memory download, or given back (Lent() says which).
  TNotifyEvents *OnLend() const { return FOnLend.get(); }
  TReferencesList *References() const { return FReferences.get(); }
  void AddReference(TComponent *Reference);
  void RemoveReference(TComponent *Reference);
  // The user count: the number of references, or counted up and down by the registry for users
  // that are not components.
  int Tag() const { return FTag; }
  void SetTag(int Value) { FTag = Value; }

  // False with LastError set when the device cannot be made or opened.
  virtual bool Open();
  virtual void Close();
  bool Active() const;
  // Every byte, flushed; false with LastError set when not all of them left.
  bool Write(QByteArrayView Bytes);
  // Drops what waits to be read or sent.
  void Purge();
  // Closes the device for a download that needs it, keeping every user subscribed; TakeBack
  // opens it again when it was open (a failure reaches the users as a lost line).
  void Lend();
  void TakeBack();
  bool Lent() const { return FLent; }
  const QString &LastError() const { return FLastError; }
  // The name the device factory is given.
  virtual QString DeviceName() const = 0;
  TPortDevice *Device() const { return FDevice.get(); }

protected:
  // Applies the component's settings to a device before it opens.
  virtual bool BeforeOpen(QString &Error) { return (void)Error, true; }
  virtual void AfterOpen() {}
  virtual void AfterClose() {}
  virtual void AfterWrite() {}
  virtual void Received(const QByteArray &Bytes);
  virtual void SignalsChanged(int Signals) { (void)Signals; }
  // References changed: the count follows; nobody left closes the port.
  virtual void ReferencesChanged(TObject *Sender);
  bool Closing() const { return FClosing; }
  void SetLastErrorText(const QString &Value) { FLastError = Value; }
  std::unique_ptr<TPortDevice> FDevice;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

private:
  void Lost(TPortDevice *Device, const QString &Reason);
  void DropDevice();
  std::unique_ptr<TReceiveEvents> FOnReceive;
  std::unique_ptr<TNotifyEvents> FOnClose;
  std::unique_ptr<TPortErrorEvents> FOnError;
  std::unique_ptr<TNotifyEvents> FOnLend;
  std::unique_ptr<TReferencesList> FReferences;
  QString FLastError;
  int FTag = 0;
  bool FClosing = false;
  bool FLent = false, FLentOpen = false;
};

// The shared serial port: settings, line controls and the line-state multicast.
class TksCOMPort : public TksPortComponent {
public:
  explicit TksCOMPort(TComponent *AOwner = nullptr);
  ~TksCOMPort() override;

  TStatusEvents *OnStatus() const { return FOnStatus.get(); }
  TksCOMStatusList Status() const { return FStatus; }
  bool HasStatus(TksCOMStatus s) const { return FStatus & StatusBit(s); }

  const QString &Device() const { return FDeviceName; }
  void SetDevice(const QString &Value);
  uint32_t BaudRate() const { return FBaudRate; }
  void SetBaudRate(uint32_t Value);
  TParityBits Parity() const { return FParity; }
  void SetParity(TParityBits Value);
  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits Value);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits Value);
  // Output handshake only (hardware: RTS/CTS, software: XON/XOFF); None by default.
  TFlowControl FlowControl() const { return FFlowControl; }
  void SetFlowControl(TFlowControl Value);

  bool Open() override;
  void Close() override;
  // A pseudo-terminal refuses DTR and RTS; that is harmless, the state is reported all the same.
  void SetDTR(bool OnOff);
  void SetRTS(bool OnOff);
  void SetXonXoff(bool OnOff);
  void SetBreak(bool OnOff);

  QString DeviceName() const override { return FDeviceName; }
  TPortType PortComponentType() const override { return ptRS232; }
  // Gives the settings to the device now; false with LastError set when it refuses them.
  bool ApplySettings();
  TCOMPortDetails COMPortDetails() const override;

protected:
  bool BeforeOpen(QString &Error) override;
  void AfterClose() override;
  void AfterWrite() override;
  void Received(const QByteArray &Bytes) override;
  void SignalsChanged(int Signals) override;
  void ReportStatus(TksCOMStatus Status, int Value);

private:
  std::unique_ptr<TStatusEvents> FOnStatus;
  TksCOMStatusList FStatus = 0;
  QString FDeviceName;
  uint32_t FBaudRate = 115200;
  TParityBits FParity = prNone;
  TDataBits FDataBits = dbEight;
  TStopBits FStopBits = sbOneStopBit;
  TFlowControl FFlowControl = fcNone;
  int FSignals = 0;
};

// The TCP client of a port: a server (host) and a port number.
class TksTCPClient : public TksPortComponent {
public:
  explicit TksTCPClient(TComponent *AOwner = nullptr) : TksPortComponent(AOwner) {}
  const QString &Server() const { return FServer; }
  void SetServer(const QString &Value);
  int Port() const { return FPort; }
  void SetPort(int Value);

  QString DeviceName() const override;
  TPortType PortComponentType() const override { return ptTCP; }
  TTCPPortDetails TCPPortDetails() const override { return {FServer, FPort}; }

private:
  QString FServer;
  int FPort = 0;
};

// The line-error set as a bit mask, member n as bit n.
int ComErrorsToInteger(unsigned Errors);

// ---- the registry and the port lists ----

// One line per port name with its component; owns the components.
TComponentStringList *PortRegistry();
// Gets or makes the shared component of a port and counts User as its user. Serial kinds
// (ptRS232..ptModem) give a TksCOMPort, ptTCP a TksTCPClient; a component of the other kind
// under the same name is replaced. Null for an empty name.
TComponent *AcquirePort(TPortType Kind, const QString &Name, TComponent *User);
// Stops counting User; frees a registered component whose count reaches zero and clears Port.
void ReleasePort(TComponent *&Port, TComponent *User);
// Disconnects every instrument that uses the port.
void DisconnectPortUsers(TComponent *Port);
// The registry without empty lines and without serial ports that are not open.
TComponentStringList *OpenPorts();
// The key a port is known by, compared as the system compares such names: a device path as it
// stands, "COMn" and a TCP host in any case (an IPv6 host in brackets).
QString PortKey(const QString &Name);
// The name AcquirePort gives a component: every character but letters, digits and "_" as "_".
QString PortComponentName(const QString &Name);

// Fills List with the machine's serial ports, sorted by their number (COM2 before COM10).
void EnumerateCOMPorts(TStrings *List, bool Refresh);
// The serial port cache, enumerated on first use and again with Refresh.
TStringList *COMPorts(bool Refresh = false);
// Forgets the cache and refreshes the port lists (a device arrived).
void ResetCOMPorts();
// Forgets a removed device: its users are disconnected and its component freed.
void RemovePort(const QString &Name);
// A port the user typed or used, offered in the lists from now on.
void AddKnownPort(const QString &Name);
// The multiplexer's virtual ports, each with its multiplexer instrument as object.
TStringList *MultiplexerPorts();
// The choices of a port box: serial ports (also those typed or used before), "TCP Client",
// then with WithExtras the multiplexer ports. One shared list, rebuilt at every call.
TStringList *PortList(bool Refresh, bool WithExtras);
// Tells every port box to refill itself (PortListsChanged of PortListSignals()).
void RefreshPortLists();
// Frees the registry and the lists (the end of the program).
void FreePortLists();

// Port boxes connect to this; a box refills itself from PortList and keeps its selection.
class TPortListSignals : public QObject {
  Q_OBJECT
signals:
  void PortListsChanged();
};
TPortListSignals *PortListSignals();

// Watches the machine's serial ports and refreshes the lists when one comes or goes.
class TPortWatcher : public QObject {
  Q_OBJECT
public:
  explicit TPortWatcher(QObject *Parent = nullptr, int IntervalMs = 2000);
  // Compares with the ports seen before: new ones reset the cache, gone ones are removed.
  void Update(const QStringList &Ports);

private:
  QStringList FPorts;
  bool FFirst = true;
};
