// The instrument's connection: choosing and opening the shared port, reconnecting after a TCP
// server closed, and writing with the pause character and the character and line delays.
#include "Clock.h"
#include "Codec1252.h"
#include "ExceptionGuard.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcLink, "quillet.link.connect", QtInfoMsg)

using namespace ksLink;

void TksInstrument::SetPort(TComponent *Component) {
  if (Component == FPort) return;
  auto *port = dynamic_cast<TksPortComponent *>(Component);
  if (Component && !port) throw Exception(QStringLiteral("Invalid Port Assignment"));
  if (FPort) {
    Unsubscribe();
    FPort->RemoveFreeNotification(this);
  }
  Disconnect();
  FPort = port;
  if (FPort) FPort->FreeNotification(this);
}

void TksInstrument::Subscribe() {
  if (!FPort) return;
  // Every user of a shared port hears of its close and loss; a freed instrument drops out.
  FPort->OnClose()->Add(this, TNotifyEvent(this, &TksInstrument::PortClosed));
  FPort->OnError()->Add(this, TPortErrorEvent(this, &TksInstrument::PortError));
  FPort->OnLend()->Add(this, TNotifyEvent(this, &TksInstrument::PortLent));
}

void TksInstrument::Unsubscribe() {
  if (!FPort) return;
  FPort->OnReceive()->Remove(static_cast<TObject *>(this));
  FPort->OnClose()->Remove(static_cast<TObject *>(this));
  FPort->OnError()->Remove(static_cast<TObject *>(this));
  FPort->OnLend()->Remove(static_cast<TObject *>(this));
}

bool TksInstrument::Connect() {
  // The waits below handle user input, timers and port events: any of them may free this instrument.
  const std::shared_ptr<bool> alive = FAlive;
  TStateScope connecting(FPortStates, psConnecting, alive);
  bool result = false;
  try {
    if (FDisconnectedOnce && TicksSince(FDisconnectTick) < 200) DelayWithMessages(200);
    if (!*alive) return false;
    Disconnect();
    FError.clear();
    // whoever answers on this connection says again who it is
    FSerialNumber.clear();
    if (FPort && PortKey(FPort->DeviceName()) != PortKey(AcquireName())) {
      TComponent *old = FPort;
      SetPort(nullptr);
      ReleasePort(old, this);
    }
    if (IsSerialPortName(FPortName)) {
      if (!FPort) SetPort(AcquirePort(ptRS232, FPortName, this));
    } else if (FPortName.startsWith(QLatin1String("TCP"), Qt::CaseInsensitive)) {
      if (!FPort) SetPort(AcquirePort(ptTCP, AcquireName(), this));
    } else {
      // Bluetooth LE names, an empty or any other name: no connection.
      return false;
    }
    if (!FPort) return false;
    if (auto *com = dynamic_cast<TksCOMPort *>(FPort)) {
      // A port another user holds open stays open; its settings follow this instrument's.
      com->SetDevice(FPortName);
      com->SetBaudRate(FCOMDetails.BaudRate);
      com->SetParity(FCOMDetails.Parity);
      com->SetDataBits(FCOMDetails.DataBits);
      com->SetStopBits(FCOMDetails.StopBits);
      if (com->Active() && !com->ApplySettings()) {
        // the other users keep the port as it runs; this one is told why it cannot join
        FError = com->LastError();
        return false;
      }
    } else if (auto *tcp = dynamic_cast<TksTCPClient *>(FPort)) {
      tcp->SetServer(FTCPDetails.Host);
      tcp->SetPort(FTCPDetails.Port);
    } else {
      return false;
    }
    Subscribe();
    FPortStates &= ~PortStateBit(psConnecting);
    FReceivedSinceConnect = false;
    FPromptTail.clear();
    FAnswerOwed = FEchoSeen = FNoEcho = FPromptsUnasked = false;
    FUnaskedPrompts = 0;
    FConnectedMs = Clock().Milliseconds();
    const bool opened = OpenPort();
    if (!*alive) return false;
    if (opened) {
      if (FActive)
        result = GetConnected();
      else {
        result = GetConnected();
        if (result) TCustomInstrument::Connect();
      }
    }
    if (!result && FError.isEmpty() && FPort) FError = FPort->LastError();
    // only a device that opened is offered again: never a half-typed or missing name
    if (result && IsSerialPortName(FPortName)) AddKnownPort(FPortName);
    if (result && !FInitString.isEmpty()) SendString(FInitString + QStringLiteral("\r\n"), true);
  } catch (const Exception &e) {
    if (!*alive) return false;
    FError = e.Message();
    result = false;
  }
  if (!*alive) return false;
  qCDebug(lcLink) << FPortName << (result ? "connected" : "not connected") << FError;
  return result;
}

QString TksInstrument::AcquireName() const {
  if (IsSerialPortName(FPortName)) return FPortName;
  return FormatTCPAddress(QStringLiteral("TCP"), FTCPDetails.Host, FTCPDetails.Port);
}

bool TksInstrument::OpenPort() {
  if (!FPort) return false;
  FPort->OnReceive()->Add(this, TReceiveEvent(this, &TksInstrument::Receive));
  if (auto *com = dynamic_cast<TksCOMPort *>(FPort)) {
    // The instrument's own FlowControl setting is not applied to the port.
    if (!com->Active()) {
      com->SetFlowControl(fcNone);
      if (!com->Open()) {
        FError = com->LastError();
        return true;
      }
    }
    com->SetDTR(true);
    com->SetRTS(true);
  } else if (!FPort->Active() && !FPort->Open()) {
    FError = FPort->LastError();
  }
  return true;
}

bool TksInstrument::LendPort() {
  if (!FPort) return false;
  FLending = true;
  FPort->Lend();
  return true;
}

void TksInstrument::TakeBackPort(bool Quiet) {
  FLending = false;
  const std::shared_ptr<bool> alive = FAlive; // a handler may free this instrument
  FQuietPortErrors = Quiet;
  try {
    if (FPort) FPort->TakeBack();
  } catch (...) {
    if (*alive) FQuietPortErrors = false;
    throw;
  }
  if (*alive) FQuietPortErrors = false;
}

void TksInstrument::PortLent(TObject *) {
  if (!FPort) return;
  if (FPort->Lent())
    Log(QStringLiteral("Port"), QStringLiteral("%1 is in use by a memory download").arg(FPort->DeviceName()));
  else
    Log(QStringLiteral("Port"), QStringLiteral("%1 is back").arg(FPort->DeviceName()));
  FOnLend->Execute(this);
}

bool TksInstrument::ClosePort() {
  if (!FPort) return false;
  // A shared port stays open while another user still listens to it, so that closing one window
  // never ends another's recording.
  TReceiveEvents *listeners = FPort->OnReceive();
  bool others = false;
  for (int k = 0; k < listeners->Count() && !others; ++k)
    others = listeners->Items(k)->Owner() != this;
  if (!others) FPort->Close();
  return true;
}

void TksInstrument::StopAutoConnect() {
  if (FAutoConnectTimer) FAutoConnectTimer->SetEnabled(false);
}

void TksInstrument::Disconnect() {
  TStateScope disconnecting(FPortStates, psDisconnecting);
  // A disconnect, the user's or a setting's, ends reconnecting until the server drops again.
  StopAutoConnect();
  try {
    if (FPort) FPort->OnReceive()->Remove(static_cast<TObject *>(this));
    if (ClosePort() && FActive)
      TCustomInstrument::Disconnect();
    else if (FActive && !FPort)
      TCustomInstrument::Disconnect();
  } catch (...) {
    FDisconnectTick = GetTickCount();
    FDisconnectedOnce = true;
    throw;
  }
  FDisconnectTick = GetTickCount();
  FDisconnectedOnce = true;
}

void TksInstrument::PortClosed(TObject *) {
  if (InState(psDisconnecting) || !FActive) return;
  Disconnect();
}

void TksInstrument::PortError(TObject *Sender, const QString &Reason) {
  if (InState(psDisconnecting) || !FActive) return;
  FError = Reason;
  Log(QStringLiteral("Error"), Reason);
  if (dynamic_cast<TksTCPClient *>(Sender)) {
    if (FAutoConnect > 0) {
      Disconnect();
      SetupTimer(this, unsigned(qMax(FAutoConnect * 1000, 1000)), FAutoConnectTimer,
                 TNotifyEvent(this, &TksInstrument::AutoConnectTimer));
      return;
    }
    Disconnect();
    if (!FQuietPortErrors) ShowError(QStringLiteral("TCP Server disconnected:\n\"%1\"").arg(Reason));
    return;
  }
  // A serial device that went away (unplugged, or the far end of a pseudo-terminal closed).
  Disconnect();
  if (!FQuietPortErrors) ShowError(Reason);
}

void TksInstrument::ShowError(const QString &Message) {
  Guarded([&] { throw Exception(Message); });
}

void TksInstrument::AutoConnectTimer(TObject *Sender) {
  // Connect waits for the server: meanwhile a setter may stop the timer, or the owner free the instrument.
  const std::shared_ptr<bool> alive = FAlive;
  if (FLending) return; // a download has the line; try again later
  if (!GetConnected()) Connect();
  if (!*alive || !Sender || Sender != FAutoConnectTimer) return;
  TTimer *timer = FAutoConnectTimer;
  const bool connected = GetConnected();
  if (FAutoConnect < 1 || connected)
    timer->SetEnabled(false);
  else {
    timer->SetInterval(unsigned(qMax(FAutoConnect * 1000, 1000)));
    timer->SetEnabled(true);
  }
}

bool TksInstrument::Flush() {
  if (!FPort) return false;
  if (dynamic_cast<TksCOMPort *>(FPort)) FPort->Purge();
  return true;
}

// ---- writing ----

bool TksInstrument::WriteData(const QByteArray &Data, bool Delays) {
  RefuseWhileAborted();
  if (!FPort || Data.isEmpty() || !GetConnected()) return false;
  NoteSent(Data);
  return WriteBytes(Data, Delays);
}

void TksInstrument::NoteSent(const QByteArray &Data) {
  for (const char c : Data)
    if (c == '\r' || c == '\n')
      EndSentLine();
    else if (c != PauseChar)
      FSentLine += c;
}

void TksInstrument::EndSentLine() {
  if (FSentLine.isEmpty()) return;
  SentMemoryCommand(FSentLine);
  FSentLines.push_back(FSentLine);
  if (FSentLines.size() > 16) FSentLines.pop_front();
  ++FSentCount;
  FSentLine.clear();
}

bool TksInstrument::WriteBytes(const QByteArray &Data, bool Delays) {
  if (!FPort || Data.isEmpty() || !GetConnected()) return false;
  const qsizetype pause = Data.indexOf(PauseChar);
  if (pause >= 0) {
    const bool before = pause == 0 || WriteBytes(Data.left(pause), Delays);
    QCoreApplication::processEvents();
    DelayWithMessages(AtLeast(PauseDelay, 50));
    const bool after = pause + 1 >= Data.size() || WriteBytes(Data.mid(pause + 1), Delays);
    return before && after;
  }
  if (Delays && CharDelay > 0 && Data.size() > 1) {
    // A command cut off after some characters did not leave: a failure.
    for (qsizetype i = 0; i < Data.size(); ++i) {
      if (!WriteBytes(Data.mid(i, 1), false)) return false;
      SleepMs(CharDelay);
    }
    return true;
  }
  TksPortComponent *port = FPort; // a handler run during the write may free it
  if (!port->Write(Data)) {
    FError = port == FPort && FPort ? FPort->LastError() : QStringLiteral("Port closed while writing");
    Log(QStringLiteral("Error"), FError);
    return false;
  }
  return true;
}

bool TksInstrument::SendChar(char Value, bool bDelays) {
  bool ok = true;
  if (Value == '\n' && SendCR) ok = SendChar('\r', bDelays);
  if (Value == PauseChar && PauseDelay > 0 && bDelays)
    DelayWithMessages(PauseDelay);
  else
    ok = WriteData(QByteArray(1, Value), bDelays) && ok;
  // nothing went out: no line to pace
  if (ok && Value == '\n' && LineDelay > 0 && bDelays) DelayWithMessages(AtLeast(LineDelay, 200));
  return ok;
}

bool TksInstrument::SendString(const QString &Value, bool bDelays) {
  if (Value.isEmpty()) return false;
  QString text = Value;
  if (text.contains(u'\n')) {
    if (!SendCR)
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    else if (!text.contains(u'\r'))
      text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  }
  const bool ok = WriteData(EncodeAnsi(text), bDelays);
  if (text.contains(u'\n') && LineDelay > 0 && bDelays) DelayWithMessages(AtLeast(LineDelay, 200));
  return ok;
}
