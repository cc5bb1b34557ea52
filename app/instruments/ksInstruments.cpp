/*
 * Implements the instrument's capture file, its connect and disconnect notifications and its XML,
 * and TksInstrument's link settings, port URL and teardown. Received bytes go through Receive:
 * they are written to the capture file while recording is on and not paused, and are then added to
 * the buffer. A setter that changes a link setting disconnects, so the next connect uses the new
 * value. TksInstrument's destructor cancels any running download, stops recording and disconnects
 * before it unsubscribes from the shared port and releases it.
 */
#include "ksInstruments.h"
#include "Codec1252.h"
#include "SysUtils.h"
#include "ksDownload.h"

// ---- TCustomInstrument ----

TCustomInstrument::TCustomInstrument(TComponent *AOwner)
    : TtqBuffer(AOwner), FOnLog(std::make_unique<TLogEvents>()), FOnConnect(std::make_unique<TNotifyEvents>()),
      FOnDisconnect(std::make_unique<TNotifyEvents>()) {}

// Stops recording here, which closes the capture file.
TCustomInstrument::~TCustomInstrument() {
  // Derived classes disconnect in their own destructors, while they still exist.
  SetRecording(false);
}

// A name that differs only in case is not stored and does not disconnect.
void TCustomInstrument::SetPortName(const QString &Value) {
  if (SameText(Value, FPortName)) return;
  FPortName = Value;
  Disconnect();
}

// Any change first drops the old stream, the unwritten bytes and the error state. FRecording is
// cleared before the open, so a throw leaves the instrument not recording.
void TCustomInstrument::SetRecording(bool Value) {
  if (Value != FRecording) {
    FRecording = false;
    FRecordStream.reset();
    FRecordPending.clear();
    FRecordError.clear();
    FRecordErrorBox.reset();
    if (Value) {
      // An empty name or a failed open raises EFCreateError with the reason, and no stream is
      // kept.
      auto file = std::make_unique<QFile>(FRecordFileName);
      // Unbuffered: every write reaches the file at once, so a crash loses nothing received.
      if (FRecordFileName.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(FRecordFileName,
                                     FRecordFileName.isEmpty() ? QStringLiteral("No file name") : file->errorString()));
      FRecordStream = std::move(file);
    }
  }
  // Runs on every call, so even SetRecording with the current value ends a pause.
  FPaused = false;
  // True only when a stream is held.
  FRecording = Value && FRecordStream;
}

// Returns the resulting state; a failed open raises instead of returning false.
bool TCustomInstrument::RecordFile(const QString &sFileName) {
  FRecordFileName = sFileName;
  SetRecording(true);
  return FRecording;
}

void TCustomInstrument::Log(const QString &Action, const QString &Detail) { FOnLog->Execute(this, Action, Detail); }

void TCustomInstrument::Receive(TObject *, const QByteArray &Value) {
  if (FRecording && !FPaused && FRecordStream) RecordWrite(Value);
  Add(Value);
}

// Worked example: 6 bytes are pending and 4 arrive, so 10 are offered; if the file takes 4, the
// other 6 stay pending and the error is logged.
void TCustomInstrument::RecordWrite(const QByteArray &Value) {
  // The capture holds the bytes as they came, so binary and 8-bit text survive unchanged. What
  // the file refuses waits and goes first at the next write: nothing is dropped in silence.
  FRecordPending += Value;
  // A failed write returns -1, so nothing is removed from the pending bytes.
  const qint64 written = FRecordStream->write(FRecordPending);
  if (written > 0) FRecordPending.remove(0, qsizetype(written));
  // A write that empties the pending bytes clears the stored error, so a later failure is reported
  // again.
  if (FRecordPending.isEmpty()) {
    FRecordError.clear();
    return;
  }
  const QString error = QStringLiteral("Cannot write to \"%1\": %2").arg(FRecordFileName, FRecordStream->errorString());
  Log(QStringLiteral("Error"), error);
  // Told once per failure, in a box that does not stop the capture; again after it cleared.
  if (error == FRecordError) return;
  FRecordError = error;
  // A box that is still open is not replaced by a second one.
  if (FRecordErrorBox && FRecordErrorBox->Showing()) return;
  FRecordErrorBox = Dialogs().ShowWaitBox(QStringLiteral("Recording: ") + error, mtError, Btn(mbOK));
}

// The base class only marks the instrument active and tells its listeners.
bool TCustomInstrument::Connect() {
  FActive = true;
  FOnConnect->Execute(this);
  return true;
}

void TCustomInstrument::Disconnect() {
  FActive = false;
  FOnDisconnect->Execute(this);
}

// A null node is returned unchanged. The Recording element is written only while a capture runs.
TXMLNode TCustomInstrument::SaveToXML(const TXMLNode &Node) {
  if (!Node) return Node;
  WriteNodeAttribute(Node, QStringLiteral("Name"), FPortName);
  WriteNodeAttribute(Node, QStringLiteral("Connected"), Connected() ? QStringLiteral("Yes") : QStringLiteral("No"));
  if (FRecording) {
    TXMLNode rec = AddChildElement(Node, QStringLiteral("Recording"), QString());
    AddChildElement(rec, QStringLiteral("FileName"), FRecordFileName);
    WriteNodeAttribute(rec, QStringLiteral("Active"), QStringLiteral("Yes"));
  }
  return Node;
}

// When the Name attribute is absent, the current name is the default, so SetPortName does nothing
// and does not disconnect.
TXMLNode TCustomInstrument::LoadFromXML(const TXMLNode &Node) {
  if (Node) SetPortName(ReadNodeAttribute(Node, QStringLiteral("Name"), FPortName));
  return Node;
}

// ---- TksInstrument: settings ----

bool IsSerialPortName(const QString &Name) {
  // Any device path counts, so that a link to a device ("/tmp/COM9") works as well as "/dev/pts/3".
  return Name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || Name.startsWith(u'/');
}

QString NotConnectedMessage(const QString &Lead, const QString &Port, const TCustomInstrument *Instrument) {
  const auto *ks = dynamic_cast<const TksInstrument *>(Instrument);
  // "tcp://:0" is an address nobody typed: what is missing is said instead
  if (ks && ks->PortType() == ptTCP && (ks->TCPHost().isEmpty() || ks->TCPPort() == 0)) {
    const QString missing = ks->TCPHost().isEmpty() && ks->TCPPort() == 0 ? QStringLiteral("the TCP host and port are")
                            : ks->TCPHost().isEmpty() ? QStringLiteral("the TCP host is")
                                                      : QStringLiteral("the TCP port of %1 is").arg(ks->TCPHost());
    return Lead + missing + QStringLiteral(" missing\nType the host and its port, as in \"tcp://127.0.0.1:4001\".");
  }
  // Any other case: Lead and the port, plus the instrument's last error on a second line when it
  // has one.
  QString message = Lead + Port;
  if (ks && !ks->LastError().isEmpty())
    message += u'\n' + ks->LastError();
  return message;
}

TksInstrument::TksInstrument(TComponent *AOwner)
    : TCustomInstrument(AOwner), FHeader(std::make_unique<TksHeaderStringList>()),
      FSensors(std::make_unique<TksSensorList>()) {
  // Defaults: 115200 baud, eight data bits, no parity, one stop bit, no flow control.
  FCOMDetails.BaudRate = 115200;
  FCOMDetails.Parity = prNone;
  FCOMDetails.DataBits = dbEight;
  FCOMDetails.StopBits = sbOneStopBit;
  FCOMDetails.FlowControl = fcNone;
}

// The flag is set before the run is cancelled, so the sync that started it can see the cancel.
void TksInstrument::CancelDownload() {
  if (!Downloading()) return;
  FDownloadCancelled = true;
  (*FRunningDownload)->Cancel();
}

// FAlive is cleared first, so a wait that returns later finds the instrument gone before it
// touches it.
TksInstrument::~TksInstrument() {
  *FAlive = false;
  if (FRunningDownload && *FRunningDownload) (*FRunningDownload)->Cancel();
  SetRecording(false);
  Disconnect();
  // The port is held in a local variable and FPort is cleared before ReleasePort, so nothing
  // reaches the port through this instrument during the release.
  if (FPort) {
    TComponent *port = FPort;
    Unsubscribe();
    FPort->RemoveFreeNotification(this);
    FPort = nullptr;
    ReleasePort(port, this);
  }
}

// Disconnects only while the port type is within ptRS232..ptModem; a TCP link stays up.
void TksInstrument::SetCOMDetails(const TCOMPortDetails &Value) {
  if (FCOMDetails.Equals(Value)) return;
  FCOMDetails = Value;
  const TPortType t = PortType();
  if (t >= ptRS232 && t <= ptModem) Disconnect();
}

// Unlike SetCOMDetails, each single serial setter disconnects whatever the port type.
void TksInstrument::SetBaudRate(uint32_t Value) {
  if (Value == FCOMDetails.BaudRate) return;
  FCOMDetails.BaudRate = Value;
  Disconnect();
}
void TksInstrument::SetParity(TParityBits Value) {
  if (Value == FCOMDetails.Parity) return;
  FCOMDetails.Parity = Value;
  Disconnect();
}
void TksInstrument::SetDataBits(TDataBits Value) {
  if (Value == FCOMDetails.DataBits) return;
  FCOMDetails.DataBits = Value;
  Disconnect();
}
void TksInstrument::SetStopBits(TStopBits Value) {
  if (Value == FCOMDetails.StopBits) return;
  FCOMDetails.StopBits = Value;
  Disconnect();
}
void TksInstrument::SetFlowControl(TFlowControl Value) {
  if (Value == FCOMDetails.FlowControl) return;
  FCOMDetails.FlowControl = Value;
  Disconnect();
}

void TksInstrument::SetDialNumber(const QString &Value) {
  if (Value == FDialNumber) return;
  FDialNumber = Value;
  Disconnect();
}

void TksInstrument::SetInitString(const QString &Value) {
  if (Value == FInitString) return;
  FInitString = Value;
  Disconnect();
}

// Any change turns AutoConnect off, even on a serial port. It disconnects only a TCP link.
void TksInstrument::SetTCPDetails(const TTCPPortDetails &Value) {
  if (FTCPDetails.Equals(Value)) return;
  FTCPDetails = Value;
  SetAutoConnect(0);
  if (PortType() == ptTCP) Disconnect();
}

// The current port is the default, so a host text such as "host:4001" may also set the port.
void TksInstrument::SetTCPHost(const QString &Value) { SetTCPDetails(ParseTCPAddress(Value, FTCPDetails.Port)); }

// Builds an address from the current host and the new port, then parses it back, so both fields
// come from one parse.
void TksInstrument::SetTCPPort(int Value) {
  SetTCPDetails(ParseTCPAddress(FormatTCPAddress(QString(), FTCPDetails.Host, Value), Value));
}

// A Bluetooth LE change is stored without disconnecting.
void TksInstrument::SetBLEDetails(const TBLEPortDetails &Value) {
  if (!FBLEDetails.Equals(Value)) FBLEDetails = Value;
}

// Only the host part of Value becomes the device.
void TksInstrument::SetBLEDevice(const QString &Value) { SetBLEDetails({ExtractHostName(Value)}); }

void TksInstrument::SetAutoConnect(int Value) {
  FAutoConnect = Value;
  // The timer stops when reconnecting is switched off.
  // Only stopped, never freed here: its handler may be waiting in Connect now. The instrument
  // owns it and frees it with itself.
  if (Value < 1 && FAutoConnectTimer) FAutoConnectTimer->SetEnabled(false);
}

// A held port decides the type. Without one, the name does: "COM…" or "/…" is serial, "TCP…" is
// TCP. Example: "COM3" with FCOMPortType ptModem gives ptModem.
TPortType TksInstrument::PortType() const {
  TPortType t = ptUnknown;
  if (FPort)
    t = FPort->PortComponentType();
  else if (IsSerialPortName(FPortName))
    t = ptRS232;
  else if (FPortName.startsWith(QLatin1String("TCP"), Qt::CaseInsensitive))
    t = ptTCP;
  if (t == ptRS232 && FCOMPortType >= ptRS232 && FCOMPortType <= ptModem) t = FCOMPortType;
  return t;
}

// Checked in this order: a Bluetooth LE device, then a TCP address, then the serial text.
QString TksInstrument::GetPortURL() {
  if (FPortName.isEmpty()) return QString();
  // a Bluetooth LE device is named by its device, also while a port opened before is still held
  const bool ble = FPortName.startsWith(QLatin1String("BlueTooth"), Qt::CaseInsensitive) ||
                   FPortName.startsWith(QLatin1String("BLE"), Qt::CaseInsensitive);
  if (ble && !FBLEDetails.Device.isEmpty()) return FormatBLEAddress(QStringLiteral("ble"), FBLEDetails.Device);
  if (PortType() == ptTCP) return FormatTCPAddress(QStringLiteral("tcp"), FTCPDetails.Host, FTCPDetails.Port);
  return FormatCOMPortText(FPortName, int(FCOMDetails.BaudRate), ParityNames.value(FCOMDetails.Parity),
                           DataBitsNames.value(FCOMDetails.DataBits), StopBitsNames.value(FCOMDetails.StopBits));
}

// Each setter below disconnects when its value changes, so one URL may cause several disconnects.
void TksInstrument::DoSetPortURL(const QString &Value) {
  if (IsSerialPortName(ExtractCOMDevice(Value))) {
    TCOMPortDetails d = ParseCOMPortText(Value);
    // The text carries no flow control, and a text without a rate means the usual one.
    if (d.BaudRate == 0) d.BaudRate = 115200;
    d.FlowControl = fcNone;
    SetPortName(d.Device);
    SetBaudRate(d.BaudRate);
    SetParity(d.Parity);
    SetDataBits(d.DataBits);
    SetStopBits(d.StopBits);
    SetFlowControl(d.FlowControl);
  } else {
    // A TCP address without a port parses with port 0.
    const TTCPPortDetails d = ParseTCPAddress(Value, 0);
    SetPortName(QStringLiteral("TCP"));
    SetTCPHost(d.Host);
    SetTCPPort(d.Port);
  }
}

// An active shared port is not enough: this instrument must also be among its receive subscribers.
bool TksInstrument::GetConnected() {
  // Connected through a shared port only while this instrument listens to it.
  return FPort && FPort->Active() && FPort->OnReceive()->IndexOf(static_cast<TObject *>(this)) >= 0;
}

// The port name, port kind, init string and AutoConnect are not copied. SetTCPDetails here turns
// AutoConnect off.
void TksInstrument::Assign(const TObject *Source) {
  if (auto *s = dynamic_cast<const TksInstrument *>(Source)) {
    FInstrumentType = s->FInstrumentType;
    SetCOMDetails(s->FCOMDetails);
    SetTCPDetails(s->FTCPDetails);
    SetBLEDevice(s->FBLEDetails.Device);
    SetDialNumber(s->FDialNumber);
    SetRS485Address(s->FRS485Address);
    Interrupt = s->Interrupt;
    Tare = s->Tare;
    Run = s->Run;
    PauseDelay = s->PauseDelay;
    LineDelay = s->LineDelay;
    CharDelay = s->CharDelay;
    AppendLF = s->AppendLF;
    SendCR = s->SendCR;
    SendLF = s->SendLF;
    SetXML(s->FXML);
    LoggerCommands = s->LoggerCommands;
  } else if (auto *com = dynamic_cast<const TksCOMPort *>(Source)) {
    SetPortName(com->Device());
    SetBaudRate(com->BaudRate());
    SetParity(com->Parity());
    SetStopBits(com->StopBits());
    SetDataBits(com->DataBits());
  } else if (auto *tcp = dynamic_cast<const TksTCPClient *>(Source)) {
    SetPortName(PortTypeNames[ptTCP]);
    SetTCPHost(tcp->Server());
    SetTCPPort(tcp->Port());
  } else {
    throw EConvertError(QStringLiteral("Cannot assign to an instrument"));
  }
}

// Also empties the last request's received bytes and the response.
void TksInstrument::Clear() {
  TCustomInstrument::Clear();
  FReceived.clear();
  FResponse.clear();
}

// Clears the pointer to a port or timer that is being freed, so it is never used after.
void TksInstrument::Notification(TComponent *AComponent, TOperation Operation) {
  TCustomInstrument::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FPort) FPort = nullptr;
  if (AComponent == FAutoConnectTimer) FAutoConnectTimer = nullptr;
}
