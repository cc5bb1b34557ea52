/*
 * Implements the shared port components: a base that owns one TPortDevice, counts its users and
 * passes device signals on to event lists, plus serial and TCP subclasses that supply the device
 * name and settings. Open makes the device through MakePortDevice when none exists or the name
 * changed, wires its Received, Lost and SignalsChanged signals, then runs BeforeOpen, the device
 * open and AfterOpen. Close, Lost and Lend run AfterClose while FClosing is set, so bytes arriving
 * then are dropped. FAlive is a shared flag the destructors clear; a method that fires subscriber
 * events keeps a local copy and stops if a handler freed the component.
 */
#include "ksPorts.h"
#include "ksInstruments.h"
#include <QSerialPortInfo>
#include <QTimer>

// ---- TReferencesList ----

void TReferencesList::Notify(TComponent *AComponent, TListNotification Action) {
  TComponentList::Notify(AComponent, Action);
  // Fires for every list change, including a freed user dropping out, so the port's count follows
  // without its users calling RemoveReference.
  if (OnNotify) OnNotify(this);
}

// ---- TksPortComponent ----

TksPortComponent::TksPortComponent(TComponent *AOwner)
    : TComponent(AOwner), FOnReceive(std::make_unique<TReceiveEvents>()), FOnClose(std::make_unique<TNotifyEvents>()),
      FOnError(std::make_unique<TPortErrorEvents>()), FOnLend(std::make_unique<TNotifyEvents>()), FReferences(std::make_unique<TReferencesList>()) {
  // Each change to the users list recounts FTag and closes the port when the list empties; the
  // destructor unhooks this before the list is freed.
  FReferences->OnNotify = TNotifyEvent(this, &TksPortComponent::ReferencesChanged);
}

TksPortComponent::~TksPortComponent() {
  *FAlive = false;
  // Unhooked first so tearing down the list cannot call ReferencesChanged on an object being
  // destroyed.
  FReferences->OnNotify = nullptr;
  DropDevice();
}

void TksPortComponent::DropDevice() {
  if (!FDevice) return;
  // Drops every signal connection, so the lambdas capturing this never run again for this device.
  FDevice->disconnect();
  FDevice->Close();
  // It may be the device whose signal is running now.
  FDevice.release()->deleteLater();
}

void TksPortComponent::AddReference(TComponent *Reference) {
  // Null and duplicate users are not added, yet the count is refreshed either way.
  if (Reference && FReferences->IndexOf(Reference) < 0) FReferences->Add(Reference);
  ReferencesChanged(FReferences.get());
}

void TksPortComponent::RemoveReference(TComponent *Reference) {
  // Removes every occurrence of the user; the loop ends when Remove returns a negative index.
  while (FReferences->Remove(Reference) >= 0) {
  }
  ReferencesChanged(FReferences.get());
}

void TksPortComponent::ReferencesChanged(TObject *) {
  // The count becomes the list size, overwriting whatever SetTag stored.
  FTag = FReferences->Count();
  // With no users left the port closes, which also fires OnClose if it was open.
  if (FTag == 0) Close();
}

bool TksPortComponent::Active() const { return FDevice && FDevice->IsOpen(); }

bool TksPortComponent::Open() {
  // Cleared on every call, so an already open port returns true with no old error left over.
  FLastError.clear();
  if (Active()) return true;
  // A lent port refuses to open until TakeBack clears FLent.
  if (FLent) {
    FLastError = QStringLiteral("Port \"%1\" is in use by a memory download").arg(DeviceName());
    return false;
  }
  const QString name = DeviceName();
  // A device made for an earlier name, after SetDevice or SetServer, is dropped and rebuilt.
  if (FDevice && FDevice->Name() != name) DropDevice();
  if (!FDevice) {
    FDevice = MakePortDevice(name);
    if (!FDevice) {
      FLastError = QStringLiteral("No device for port \"%1\"").arg(name);
      return false;
    }
    TPortDevice *d = FDevice.get();
    // Each handler captures the device it was made for and ignores signals once FDevice points
    // elsewhere; using the device as context ends the connections when it is destroyed.
    QObject::connect(d, &TPortDevice::Received, d, [this, d](const QByteArray &Bytes) {
      if (FDevice.get() == d) Received(Bytes);
    });
    QObject::connect(d, &TPortDevice::Lost, d, [this, d](const QString &Reason) { Lost(d, Reason); });
    QObject::connect(d, &TPortDevice::SignalsChanged, d, [this, d](int Signals) {
      if (FDevice.get() == d) SignalsChanged(Signals);
    });
  }
  QString error;
  // BeforeOpen runs first so the settings reach the device before it opens; on either failure the
  // device stays in place for the next attempt.
  if (!BeforeOpen(error) || !FDevice->Open(error)) {
    FLastError = error;
    return false;
  }
  AfterOpen();
  return true;
}

void TksPortComponent::Close() {
  // Taken before closing so OnClose fires only for a port that was really open.
  const bool wasOpen = Active();
  FClosing = true;
  // Exceptions from the device or AfterClose are swallowed so FClosing is always reset.
  try {
    if (FDevice) FDevice->Close();
    AfterClose();
  } catch (...) {
  }
  FClosing = false;
  if (wasOpen) FOnClose->Execute(this);
}

void TksPortComponent::Lost(TPortDevice *Device, const QString &Reason) {
  if (FDevice.get() != Device) return;
  FLastError = Reason;
  // Copied before OnError because a handler may free this component, and its destructor clears the
  // shared flag.
  std::shared_ptr<bool> alive = FAlive;
  FOnError->Execute(this, Reason);
  if (!*alive) return;
  FClosing = true;
  if (FDevice) FDevice->Close();
  AfterClose();
  FClosing = false;
  // Fires without the wasOpen test of Close, always after OnError.
  FOnClose->Execute(this);
}

bool TksPortComponent::Write(QByteArrayView Bytes) {
  FLastError.clear();
  if (!Active()) {
    FLastError = FLent ? QStringLiteral("Port \"%1\" is in use by a memory download").arg(DeviceName())
                       : QStringLiteral("Port \"%1\" is not open").arg(DeviceName());
    return false;
  }
  std::shared_ptr<bool> alive = FAlive;
  QString error;
  const bool ok = FDevice->Write(Bytes, error);
  // If anything during the write freed this component, it returns false without touching its
  // members.
  if (!*alive) return false;
  if (!ok) {
    FLastError = error;
    return false;
  }
  AfterWrite();
  return true;
}

void TksPortComponent::Lend() {
  if (FLent) return;
  // Remembers whether the port was open so TakeBack knows whether to reopen it.
  FLentOpen = Active();
  // Set before the close so Open refuses and Write reports the port as in use meanwhile.
  FLent = true;
  std::shared_ptr<bool> alive = FAlive;
  if (FLentOpen) {
    FClosing = true;
    try {
      FDevice->Close();
      AfterClose();
    } catch (...) {
    }
    // If an AfterClose status handler freed this component, it stops before touching FClosing.
    if (!*alive) return;
    FClosing = false;
  }
  // Fires whether or not the port was open; subscribers read Lent() to tell lending from giving
  // back.
  FOnLend->Execute(this);
}

void TksPortComponent::TakeBack() {
  if (!FLent) return;
  // Cleared before Open, which refuses while FLent is set.
  FLent = false;
  std::shared_ptr<bool> alive = FAlive;
  // Only a port that was open when lent is reopened; a failure reaches users as a lost line,
  // OnError with Open's message then OnClose, and OnLend does not fire.
  if (FLentOpen && !Open()) {
    const QString reason = FLastError;
    FOnError->Execute(this, reason);
    if (!*alive) return;
    FOnClose->Execute(this);
    return;
  }
  FOnLend->Execute(this);
}

void TksPortComponent::Purge() {
  if (FDevice) FDevice->Purge();
}

void TksPortComponent::Received(const QByteArray &Bytes) {
  // Bytes arriving during a close are discarded, and exceptions from subscribers do not propagate
  // back into the device's signal.
  if (FClosing) return;
  try {
    FOnReceive->Execute(this, Bytes);
  } catch (...) {
  }
}

// ---- TksCOMPort ----

TksCOMPort::TksCOMPort(TComponent *AOwner) : TksPortComponent(AOwner), FOnStatus(std::make_unique<TStatusEvents>()) {}

// Cleared here as well, so methods still running see the component as gone while its derived part
// is destroyed.
TksCOMPort::~TksCOMPort() { *FAlive = false; }

void TksCOMPort::SetDevice(const QString &Value) {
  // Another spelling of the same device keeps it open for its other users.
  if (PortKey(Value) == PortKey(FDeviceName)) return;
  // A real change of device closes the port, firing OnClose if it was open; the next Open builds a
  // device for the new name.
  if (Active()) Close();
  FDeviceName = Value;
}

void TksCOMPort::SetBaudRate(uint32_t Value) {
  FBaudRate = Value;
  // Each setter passes the settings to an existing device at once; with no device they wait for
  // BeforeOpen.
  ApplySettings();
}
void TksCOMPort::SetParity(TParityBits Value) {
  FParity = Value;
  ApplySettings();
}
void TksCOMPort::SetDataBits(TDataBits Value) {
  FDataBits = Value;
  ApplySettings();
}
void TksCOMPort::SetStopBits(TStopBits Value) {
  FStopBits = Value;
  ApplySettings();
}
void TksCOMPort::SetFlowControl(TFlowControl Value) {
  FFlowControl = Value;
  ApplySettings();
}

bool TksCOMPort::ApplySettings() {
  // With no device there is nothing to configure, counted as success.
  if (!FDevice) return true;
  TSerialSettings s;
  s.BaudRate = qint32(FBaudRate);
  // The data-bits ordinal plus five gives the bit count, so ordinal 0 gives 5 bits.
  s.DataBits = 5 + int(FDataBits);
  // Parity passes by ordinal, so TParityBits and TPortParity must list their values in the same
  // order.
  s.Parity = TPortParity(FParity);
  // One and a half stop bits are encoded as 15, two as 2, any other value as 1.
  s.StopBits = FStopBits == sbTwoStopBits ? 2 : FStopBits == sbOne5StopBits ? 15 : 1;
  s.Flow = FFlowControl == fcHardware   ? TPortFlow::Hardware
           : FFlowControl == fcSoftware ? TPortFlow::Software
                                        : TPortFlow::None;
  QString error;
  if (FDevice->Configure(s, error)) return true;
  // The device's message becomes LastError, which BeforeOpen copies into its Error.
  SetLastErrorText(error);
  return false;
}

bool TksCOMPort::BeforeOpen(QString &Error) {
  // Status bits start from zero for every open.
  FStatus = 0;
  if (ApplySettings()) return true;
  Error = LastError();
  return false;
}

bool TksCOMPort::Open() {
  if (Active()) return true;
  if (!TksPortComponent::Open()) return false;
  // Seeds FSignals with the current input lines so SignalsChanged reports only later transitions.
  FSignals = FDevice ? FDevice->Signals() : 0;
  // The driver raises DTR and RTS as it opens the line.
  std::shared_ptr<bool> alive = FAlive;
  ReportStatus(ksDTR, 1);
  // RTS is reported only if the DTR status handlers did not free the component.
  if (*alive) ReportStatus(ksRTS, 1);
  return true;
}

void TksCOMPort::Close() { TksPortComponent::Close(); }

void TksCOMPort::AfterClose() {
  // Every lamp goes dark.
  FSignals = 0;
  // Reports each of the 14 statuses as 0 in turn; a handler that frees the port stops the loop.
  for (int s = 0; s < ksCOMStatusCount; ++s) {
    std::shared_ptr<bool> alive = FAlive;
    ReportStatus(TksCOMStatus(s), 0);
    if (!*alive) return;
  }
}

// A successful write counts as the transmit buffer emptied, since Write flushes every byte.
void TksCOMPort::AfterWrite() { ReportStatus(ksTxEmpty, 1); }

void TksCOMPort::Received(const QByteArray &Bytes) {
  if (Closing()) return;
  std::shared_ptr<bool> alive = FAlive;
  try {
    OnReceive()->Execute(this, Bytes);
    // RxChar carries the byte count as its value, reported after the receive subscribers ran.
    if (*alive) ReportStatus(ksRxChar, int(Bytes.size()));
  } catch (...) {
  }
}

void TksCOMPort::SignalsChanged(int Signals) {
  // XOR with the last state picks out the lines that changed: old CTS|DSR and new DSR leave CTS
  // changed, reported as ksCTS with 0.
  const int changed = Signals ^ FSignals;
  FSignals = Signals;
  std::shared_ptr<bool> alive = FAlive;
  const struct {
    int Bit;
    TksCOMStatus Status;
  } map[] = {{psgCTS, ksCTS}, {psgDSR, ksDSR}, {psgRLSD, ksRLSD}};
  for (const auto &m : map)
    if (changed & m.Bit) {
      ReportStatus(m.Status, (Signals & m.Bit) ? 1 : 0);
      if (!*alive) return;
    }
  // Ring is reported only on its rising edge, as 1, and never as 0 when it falls.
  if (changed & Signals & psgRing) ReportStatus(ksRing, 1);
}

void TksCOMPort::ReportStatus(TksCOMStatus Status, int Value) {
  // Any positive value sets the bit, so RxChar with a count of 12 just marks the status present;
  // zero or less clears it.
  if (Value > 0)
    FStatus |= StatusBit(Status);
  else
    FStatus &= TksCOMStatusList(~StatusBit(Status));
  FOnStatus->Execute(this, Status, Value);
}

void TksCOMPort::SetDTR(bool OnOff) {
  // The line is driven only on an open device, but the status is reported regardless, so
  // subscribers see the requested state even while closed.
  if (FDevice && Active()) FDevice->SetLine(TPortLine::Dtr, OnOff);
  ReportStatus(ksDTR, OnOff ? 1 : 0);
}

void TksCOMPort::SetRTS(bool OnOff) {
  // With hardware handshake the driver drives RTS.
  if (FDevice && Active() && FFlowControl != fcHardware) FDevice->SetLine(TPortLine::Rts, OnOff);
  ReportStatus(ksRTS, OnOff ? 1 : 0);
}

void TksCOMPort::SetXonXoff(bool OnOff) {
  if (FDevice && Active()) FDevice->SetLine(TPortLine::XonXoff, OnOff);
  ReportStatus(ksXOnXOff, OnOff ? 1 : 0);
}

void TksCOMPort::SetBreak(bool OnOff) {
  if (FDevice && Active()) FDevice->SetLine(TPortLine::Break, OnOff);
  ReportStatus(ksBreak, OnOff ? 1 : 0);
}

TCOMPortDetails TksCOMPort::COMPortDetails() const {
  TCOMPortDetails d;
  d.Device = FDeviceName;
  d.BaudRate = FBaudRate;
  d.Parity = FParity;
  d.DataBits = FDataBits;
  d.StopBits = FStopBits;
  d.FlowControl = FFlowControl;
  return d;
}

// ---- TksTCPClient ----

void TksTCPClient::SetServer(const QString &Value) {
  if (Value.compare(FServer, Qt::CaseInsensitive) == 0) return; // host names ignore case
  // A change closes the port; DeviceName then gives the new address for the next Open.
  if (Active()) Close();
  FServer = Value;
}

void TksTCPClient::SetPort(int Value) {
  if (Value == FPort) return;
  // Same as SetServer: a new port number closes the port so the next Open builds a device for it.
  if (Active()) Close();
  FPort = Value;
}

// Open compares this name with the live device's to decide whether to rebuild it.
QString TksTCPClient::DeviceName() const { return FormatTCPAddress(QStringLiteral("TCP"), FServer, FPort); }

int ComErrorsToInteger(unsigned Errors) { return int(Errors & 0xFF); }
