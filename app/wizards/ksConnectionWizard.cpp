/*
 * Holds the connection wizard's form, which edits an instrument's port (serial, TCP or BLE),
 * framing, instrument type and ASCII options, copies them to and from an instrument, and connects
 * it. Assign fills the boxes from another wizard, a TksInstrument or a port component, and
 * AssignTo writes them back to an instrument. ConnectInstrument validates the page, loads the
 * chosen type, runs AssignTo and connects. FInstrument points either at FOwnInstrument, created by
 * the wizard, or at an external instrument watched through FNexus so it can be dropped when freed.
 * Edits made in code are bracketed by BeginUpdate/EndUpdate, followed by Change(nullptr).
 */
#include "ksConnectionWizard.h"
#include "ExceptionGuard.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QTreeWidgetItemIterator>

using namespace Qt::StringLiterals;

namespace {
// Placeholder shown when no type is chosen. Instrument_Type treats any text starting with '<' as
// no type, so this, kRecent and kAll never count as instrument types.
const QString kSelectType = u"<Select Instrument Type>"_s;
const QString kRecent = u"<Recent>"_s;
const QString kAll = u"<All>"_s;
const QString kGeneric = u"Generic Instrument"_s;

// Removes every leading '.' and '\', e.g. "\\.\COM12" becomes "COM12"; a name made only of these
// characters becomes empty.
QString StripDevicePrefix(QString Name) {
  while (!Name.isEmpty() && (Name[0] == u'.' || Name[0] == u'\\'))
    Name.remove(0, 1);
  return Name;
}

// Matches exactly and case-sensitively. When nothing matches, the index becomes -1 and an editable
// box also loses its typed text, so no stale value remains shown.
void SelectText(QComboBox *Box, const QString &Text) {
  const int i = Box->findText(Text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  Box->setCurrentIndex(i);
  if (i < 0 && Box->isEditable()) Box->setEditText(QString());
}

// The refusal of the address the Host and Port boxes give, empty when it can be connected: a port
// number outside 1-65535 is no port, never another one. It names the text as typed.
QString TCPBoxesRefusal(const QComboBox *Host, const QComboBox *Port) {
  const QString host = Host->currentText().trimmed(), port = Port->currentText().trimmed();
  if (IsValidTCPAddress(host, PortOfText(port))) return QString();
  return TCPAddressRefusal(port.isEmpty() || host.contains(u':') ? host : host + u':' + port);
}
} // namespace

TCustomConnectionWizard::TCustomConnectionWizard(QWidget *AOwner) : TCustomKestraneWizard(AOwner) {
  // Only an external instrument registers this notification (see SetCustomInstrument), so clearing
  // FInstrument here stops the wizard from keeping a pointer to a freed instrument.
  FNexus.OnFree = [this](TComponent *C) {
    if (C == FInstrument) FInstrument = nullptr;
  };
  BuildForm();
}

TCustomConnectionWizard::~TCustomConnectionWizard() {
  // a wizard freed inside its own step leaves the instrument usable
  if (auto *i = dynamic_cast<TksInstrument *>(FStepAborted.Watched())) i->AllowRequests();
  // The log handler is removed from either kind of instrument, but a free notification exists only
  // for an external one, so only that one is unregistered.
  if (FInstrument) {
    FInstrument->OnLog()->Remove(static_cast<TObject *>(this));
    if (FInstrument != FOwnInstrument.get()) FInstrument->RemoveFreeNotification(&FNexus);
  }
  // FInstrument is cleared before the owned instrument is destroyed, so it never points at a freed
  // object.
  FInstrument = nullptr;
  FOwnInstrument.reset();
}

void TCustomConnectionWizard::CreateOwnInstrument() {
  // Does nothing while any instrument, owned or external, is set.
  if (FInstrument) return;
  FOwnInstrument = std::make_unique<TksInstrument>();
  FInstrument = FOwnInstrument.get();
}

// ---- properties ----

// What the box shows: a typed device counts as well as a chosen one.
QString TCustomConnectionWizard::PortName() const { return PortName_Lookup->currentText().trimmed(); }

// Tried in order: an exact item; a serial-looking name, added to the list; a name that maps to a
// port type, which selects that type's entry. If none applies, including an empty name, nothing is
// selected and the edit text is cleared.
void TCustomConnectionWizard::SetPortName(const QString &Value) {
  const QString name = StripDevicePrefix(Value);
  int i = PortName_Lookup->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (i < 0 && IsSerialPortName(name)) {
    // a device typed or used before is offered from now on
    AddKnownPort(name);
    PortName_Lookup->addItem(name);
    i = PortName_Lookup->count() - 1;
  } else if (i < 0 && !name.isEmpty()) {
    const TPortType kind = StrToPortType(name);
    if (kind != ptUnknown) i = PortName_Lookup->findText(PortTypeNames.value(kind));
  }
  PortName_Lookup->setCurrentIndex(i);
  if (i < 0) PortName_Lookup->setEditText(QString());
}

TPortType TCustomConnectionWizard::PortType() const {
  const QString name = PortName();
  // For serial names, the COM_Type index plus one gives the type, so index 0 yields the port type
  // whose value is 1.
  if (IsSerialPortName(name)) return TPortType(COM_Type->currentIndex() + 1);
  return StrToPortType(name);
}

uint32_t TCustomConnectionWizard::BaudRate() const {
  bool ok = false;
  const int rate = COM_BaudRate->currentText().trimmed().toInt(&ok);
  // Text that is not a positive integer, such as "", "abc", "0" or "-9600", gives 115200.
  return ok && rate > 0 ? uint32_t(rate) : 115200;
}

TParityBits TCustomConnectionWizard::Parity() const { return TParityBits(StrToParity(COM_Parity->currentText(), 1)); }
TDataBits TCustomConnectionWizard::DataBits() const { return TDataBits(StrToDataBits(COM_DataBits->currentText())); }
TStopBits TCustomConnectionWizard::StopBits() const { return TStopBits(StrToStopBits(COM_StopBits->currentText())); }
TFlowControl TCustomConnectionWizard::FlowControl() const {
  return TFlowControl(StrToFlowControl(COM_FlowControl->currentText(), 1));
}

// An unknown type gives an empty URL. TCP is written with the "tcp" scheme. Every other type is
// written as COM text from the stripped device name and framing; flow control is not part of it.
QString TCustomConnectionWizard::URL() const {
  const TPortType t = PortType();
  if (t == ptUnknown) return QString();
  if (t == ptTCP) {
    const TTCPPortDetails d = TCPDetails();
    return FormatTCPAddress(u"tcp"_s, d.Host, d.Port);
  }
  return FormatCOMPortText(StripDevicePrefix(PortName()), int(BaudRate()), ParityNames.value(Parity()),
                           DataBitsNames.value(DataBits()), StopBitsNames.value(StopBits()));
}

void TCustomConnectionWizard::SetURL(const QString &Value) {
  // Only the text before the first ':' decides, case-insensitively, so "TCP:host:502" is read as
  // TCP. The number in the current Port box goes to ParseTCPAddress along with the text.
  if (Value.section(u':', 0, 0).compare(u"tcp"_s, Qt::CaseInsensitive) == 0)
    SetTCPDetails(ParseTCPAddress(Value, PortOfText(TCP_Port->currentText())));
  else
    SetCOMDetails(ParseCOMPortText(Value));
}

TCOMPortDetails TCustomConnectionWizard::COMDetails() const {
  TCOMPortDetails d;
  // A TCP selection gives an empty device; otherwise the box text is kept as typed, without
  // StripDevicePrefix.
  d.Device = PortType() == ptTCP ? QString() : PortName();
  d.BaudRate = BaudRate();
  d.Parity = Parity();
  d.DataBits = DataBits();
  d.StopBits = StopBits();
  d.FlowControl = FlowControl();
  return d;
}

void TCustomConnectionWizard::SetCOMDetails(const TCOMPortDetails &Value) {
  BeginUpdate();
  {
    // TFinallyCall ends the update even if a setter throws, and Change runs only once the update
    // has ended.
    TFinallyCall done{[&] { EndUpdate(); }};
    // The device "COM?" keeps the current port; ApplyInstrumentNode uses it to apply framing
    // without changing the port.
    if (Value.Device != u"COM?"_s) SetPortName(Value.Device);
    // A baud rate of 0 clears the baud box.
    SelectText(COM_BaudRate, Value.BaudRate ? QString::number(Value.BaudRate) : QString());
    SelectText(COM_Parity, ParityNames.value(Value.Parity));
    SelectText(COM_DataBits, DataBitsNames.value(Value.DataBits));
    SelectText(COM_StopBits, StopBitsNames.value(Value.StopBits));
    SelectText(COM_FlowControl, FlowControlNames.value(Value.FlowControl));
  }
  Change(nullptr);
}

TTCPPortDetails TCustomConnectionWizard::TCPDetails() const {
  return ParseTCPAddress(TCP_Host->currentText().trimmed(), PortOfText(TCP_Port->currentText()));
}

void TCustomConnectionWizard::SetTCPDetails(const TTCPPortDetails &Value) {
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    // Setting TCP details also switches the port list to its TCP entry; a port of 0 or less leaves
    // the Port box empty.
    SelectText(PortName_Lookup, PortTypeNames[ptTCP]);
    TCP_Host->setEditText(Value.Host);
    TCP_Port->setEditText(Value.Port > 0 ? QString::number(Value.Port) : QString());
  }
  Change(nullptr);
}

TBLEPortDetails TCustomConnectionWizard::BLEDetails() const {
  TBLEPortDetails d;
  d.Device = ExtractHostName(BLE_Device->currentText());
  return d;
}

void TCustomConnectionWizard::SetBLEDetails(const TBLEPortDetails &Value) { BLE_Device->setEditText(Value.Device); }

// Without the advanced panel these options read false and their setters do nothing.
bool TCustomConnectionWizard::ASCII_LocalEcho() const { return FAdvanced && FAdvanced->ASCII_LocalEcho->isChecked(); }
void TCustomConnectionWizard::SetASCII_LocalEcho(bool Value) {
  if (FAdvanced) FAdvanced->ASCII_LocalEcho->setChecked(Value);
}
bool TCustomConnectionWizard::ASCII_WordWrap() const { return FAdvanced && FAdvanced->ASCII_WordWrap->isChecked(); }
void TCustomConnectionWizard::SetASCII_WordWrap(bool Value) {
  if (FAdvanced) FAdvanced->ASCII_WordWrap->setChecked(Value);
}

void TCustomConnectionWizard::SetCustomInstrument(TCustomInstrument *Value) {
  // Re-assigning the current instrument is a no-op; otherwise the old one is released first.
  if (Value == FInstrument) return;
  if (FInstrument) {
    FInstrument->OnLog()->Remove(static_cast<TObject *>(this));
    // The owned instrument is destroyed when replaced; an external one only loses the free
    // notification.
    if (FInstrument == FOwnInstrument.get())
      FOwnInstrument.reset();
    else
      FInstrument->RemoveFreeNotification(&FNexus);
  }
  FInstrument = Value;
  if (!Value) return;
  if (Value != FOwnInstrument.get()) Value->FreeNotification(&FNexus);
  // Only a TksInstrument fills the form and enables the Advanced button; any other instrument
  // leaves the boxes as they were.
  if (auto *i = dynamic_cast<TksInstrument *>(Value)) {
    Assign(i);
    Advanced_Button->setEnabled(true);
  } else {
    Advanced_Button->setEnabled(false);
  }
}

// ---- assignment ----

void TCustomConnectionWizard::Assign(const TObject *Source) {
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    // Sources are checked in order: another wizard, whose box texts are copied; a TksInstrument; a
    // serial or TCP port component. Anything else throws, and although EndUpdate still runs,
    // Change is skipped.
    if (auto *w = dynamic_cast<const TCustomConnectionWizard *>(Source)) {
      SetPortName(w->PortName());
      COM_BaudRate->setEditText(w->COM_BaudRate->currentText());
      SelectText(COM_BaudRate, w->COM_BaudRate->currentText());
      SelectText(COM_Parity, w->COM_Parity->currentText());
      SelectText(COM_StopBits, w->COM_StopBits->currentText());
      SelectText(COM_DataBits, w->COM_DataBits->currentText());
      SelectText(COM_FlowControl, w->COM_FlowControl->currentText());
      COM_Type->setCurrentIndex(w->COM_Type->currentIndex());
      Dial_Number->setEditText(w->Dial_Number->currentText());
      TCP_Host->setEditText(w->TCP_Host->currentText());
      TCP_Port->setEditText(w->TCP_Port->currentText());
      BLE_Device->setEditText(w->BLE_Device->currentText());
      InitString->setEditText(w->InitString->currentText());
      RS485_Address_Edit->setValue(w->RS485_Address_Edit->value());
      AutoConnect_Edit->setValue(w->AutoConnect_Edit->value());
      // The type is set after the port fields, from the source's own lookup.
      SetInstrument_Type(w->Instrument_Type());
      // Advanced values are copied only when both wizards have the panel.
      if (FAdvanced && w->FAdvanced) {
        FAdvanced->ASCII_LineDelay_Edit->setValue(w->FAdvanced->ASCII_LineDelay_Edit->value());
        FAdvanced->ASCII_CharDelay_Edit->setValue(w->FAdvanced->ASCII_CharDelay_Edit->value());
        FAdvanced->ASCII_AppendLF->setChecked(w->FAdvanced->ASCII_AppendLF->isChecked());
        FAdvanced->ASCII_SendCR->setChecked(w->FAdvanced->ASCII_SendCR->isChecked());
      }
    } else if (auto *i = dynamic_cast<const TksInstrument *>(Source)) {
      SetPortName(i->PortName());
      SelectText(COM_BaudRate, QString::number(i->BaudRate()));
      SelectText(COM_Parity, ParityNames.value(i->Parity()));
      SelectText(COM_StopBits, StopBitsNames.value(i->StopBits()));
      SelectText(COM_DataBits, DataBitsNames.value(i->DataBits()));
      SelectText(COM_FlowControl, FlowControlNames.value(i->FlowControl()));
      // Only types from ptRS232 to ptRadio are shown, indexed from ptRS232; any other type leaves
      // COM_Type as it was.
      if (i->COMPortType() >= ptRS232 && i->COMPortType() <= ptRadio)
        SelectText(COM_Type, COMPortTypeNames.value(i->COMPortType() - ptRS232));
      Dial_Number->setEditText(i->DialNumber());
      RS485_Address_Edit->setValue(i->RS485Address());
      TCP_Host->setEditText(i->TCPHost());
      TCP_Port->setEditText(i->TCPPort() > 0 ? QString::number(i->TCPPort()) : QString());
      BLE_Device->setEditText(i->BLEDevice());
      InitString->setEditText(i->InitString());
      AutoConnect_Edit->setValue(i->AutoConnect());
      SetInstrument_Type(i->InstrumentType());
      if (FAdvanced) {
        FAdvanced->ASCII_LineDelay_Edit->setValue(i->LineDelay);
        FAdvanced->ASCII_CharDelay_Edit->setValue(i->CharDelay);
        FAdvanced->ASCII_AppendLF->setChecked(i->AppendLF);
        FAdvanced->ASCII_SendCR->setChecked(i->SendCR);
      }
    } else if (const TPortType kind = PortTypeOfComponent(Source); kind == ptRS232) {
      const TCOMPortDetails d = ParseCOMPortText(DescribePortComponent(Source));
      SetPortName(d.Device);
      SelectText(COM_BaudRate, QString::number(d.BaudRate));
      SelectText(COM_Parity, ParityNames.value(d.Parity));
      SelectText(COM_StopBits, StopBitsNames.value(d.StopBits));
      SelectText(COM_DataBits, DataBitsNames.value(d.DataBits));
      SelectText(COM_FlowControl, FlowControlNames.value(fcNone));
    } else if (kind == ptTCP) {
      // A TCP component writes its port as a number even when it is 0, unlike the instrument
      // branch above.
      const TTCPPortDetails d = dynamic_cast<const TPortComponentDetails *>(Source)->TCPPortDetails();
      SelectText(PortName_Lookup, PortTypeNames[ptTCP]);
      TCP_Host->setEditText(d.Host);
      TCP_Port->setEditText(QString::number(d.Port));
    } else {
      throw Exception(u"Cannot assign to a connection wizard"_s);
    }
  }
  Change(nullptr);
}

void TCustomConnectionWizard::AssignTo(TObject *Dest) {
  if (auto *w = dynamic_cast<TCustomConnectionWizard *>(Dest)) {
    // Copying to another wizard is that wizard's Assign with this one as source.
    w->Assign(this);
    return;
  }
  auto *i = dynamic_cast<TksInstrument *>(Dest);
  if (!i) throw Exception(u"Cannot assign a connection wizard to this object"_s);
  const bool wasConnected = i->Connected();
  // Runs on success and on a thrown setter alike: an instrument that was connected before is
  // reconnected if any setter left it disconnected.
  TFinallyCall reconnect{[&] {
    if (wasConnected && !i->Connected()) i->Connect();
  }};
  i->SetPortName(StripDevicePrefix(PortName()));
  i->SetBaudRate(BaudRate());
  i->SetParity(Parity());
  i->SetStopBits(StopBits());
  i->SetDataBits(DataBits());
  i->SetFlowControl(FlowControl());
  // Only port types from ptRS232 to ptModem are written; TCP and unknown ports leave the
  // instrument's COM port type unchanged.
  if (const TPortType t = PortType(); t >= ptRS232 && t <= ptModem) i->SetCOMPortType(t);
  i->SetDialNumber(Dial_Number->currentText());
  i->SetRS485Address(0);
  i->SetTCPDetails(TCPDetails());
  // Hidden fields leave the instrument's own values in place.
  if (!InitString->isHidden()) i->SetInitString(InitString->currentText());
  if (!AutoConnect_Edit->isHidden()) i->SetAutoConnect(AutoConnect_Edit->value());
  const QString type = Instrument_Type();
  // The type changes only when it differs ignoring case. It is set again after SetXML, so the
  // named type is what remains once the definition has been applied.
  if (!type.isEmpty() && type.compare(i->InstrumentType(), Qt::CaseInsensitive) != 0) {
    i->SetInstrumentType(type);
    if (Catalog) i->SetXML(DefinitionOf(type));
    i->SetInstrumentType(type);
  }
  if (FAdvanced) {
    i->LineDelay = FAdvanced->ASCII_LineDelay_Edit->value();
    i->CharDelay = FAdvanced->ASCII_CharDelay_Edit->value();
    i->AppendLF = FAdvanced->ASCII_AppendLF->isChecked();
    i->SendCR = FAdvanced->ASCII_SendCR->isChecked();
  }
}

// ---- page flow ----

void TCustomConnectionWizard::FormShow(TObject *Sender) {
  TCustomKestraneWizard::FormShow(Sender);
  BeginUpdate();
  {
    TFinallyCall done{[&] { EndUpdate(); }};
    // The port list is refreshed before the instrument tree is rebuilt, and both are done inside
    // one update.
    PortNameUpdate(nullptr);
    RefreshInstruments();
    Pages->SetActivePage(Connection_Page);
    // A wizard shown without an instrument gets one of its own, which FormHide disconnects later.
    if (!FInstrument) {
      CreateOwnInstrument();
    } else {
      const bool own = FInstrument == FOwnInstrument.get();
      // only a wizard embedded in another window leaves the port to the instrument's owner; a
      // dialog opened by a main window is a window of its own
      Connection_Page->SetEnabled(QApplication::activeWindow() == this || own || isWindow());
    }
    Interrupt_Change(this);
    if (auto *i = Instrument()) {
      // The instrument's own type is preferred; an instrument with no type keeps what the lookup
      // shows.
      const QString type = i->InstrumentType().isEmpty() ? Instrument_Type() : i->InstrumentType();
      SetInstrument_Type(type);
      // The pages show what the instrument named here offers, not the type used before (the
      // list above applied the most recent one, e.g. a GPS's).
      Instrument_Change(this);
    }
  }
  Change(nullptr);
}

void TCustomConnectionWizard::FormHide(TObject *Sender) {
  if (FInstrument) {
    // Only the owned instrument is disconnected on hide; an external one stays connected for its
    // owner.
    if (FInstrument == FOwnInstrument.get() && FInstrument->Connected()) FInstrument->Disconnect();
    if (FInstrument) FInstrument->OnLog()->Remove(static_cast<TObject *>(this));
  }
  TCustomKestraneWizard::FormHide(Sender);
}

void TCustomConnectionWizard::UpdatePages(TObject *Sender) {
  TCustomKestraneWizard::UpdatePages(Sender);
  // Resets the caption each time the pages update.
  Cancel->setText(u"Cancel"_s);
}

void TCustomConnectionWizard::PagesChange(TObject *Sender) {
  TCustomKestraneWizard::PagesChange(Sender);
  // A new page starts without the previous page's log line.
  Log_Label->clear();
}

bool TCustomConnectionWizard::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  if (!TCustomKestraneWizard::ValidatePage(Sender, Page, Prompt)) return false;
  // Only the enabled connection page gets further checks.
  if (Page != Connection_Page || !Connection_Page->Enabled()) return true;
  // The first enabled, visible field in FConnectionForm whose text is empty stops validation. The
  // error names it by label caption for TtqCustomComboBox and by objectName otherwise. The init
  // string, auto-connect and Advanced button are optional.
  for (int row = 0; row < FConnectionForm->rowCount(); ++row) {
    QLayoutItem *item = FConnectionForm->itemAt(row, QFormLayout::FieldRole);
    QWidget *control = item ? item->widget() : nullptr;
    if (!control || control == InitString || control == AutoConnect_Edit || control == Advanced_Button) continue;
    if (!control->isEnabled() || control->isHidden()) continue;
    auto *box = qobject_cast<QComboBox *>(control);
    if (!(box ? box->currentText() : GetControlText(control)).trimmed().isEmpty()) continue;
    if (auto *combo = dynamic_cast<TtqCustomComboBox *>(control))
      return ShowPageError(control, Prompt, u"Select "_s + combo->LabelCaption());
    return ShowPageError(control, Prompt, u"Select "_s + control->objectName());
  }
  // A TCP address is refused by the same rule ConnectInstrument applies.
  if (PortType() == ptTCP)
    if (const QString refusal = TCPBoxesRefusal(TCP_Host, TCP_Port); !refusal.isEmpty())
      return ShowPageError(TCP_Port, Prompt, refusal);
  if (Instrument_Lookup->isEnabled() && !Instrument_Type_Panel->isHidden() && Instrument_Type().isEmpty())
    return ShowPageError(Instrument_Lookup, Prompt, u"Instrument not selected"_s);
  return true;
}

void TCustomConnectionWizard::ConnectInstrument() {
  // The type is loaded first. With no instrument set, LoadInstrumentType throws "Instrument not
  // defined" before the CreateOwnInstrument call below is reached.
  if (Pages->ActivePage() == Connection_Page && Instrument_Lookup->isEnabled() && !Instrument_Type_Panel->isHidden()) {
    const QString type = Instrument_Type();
    if (type.isEmpty()) throw Exception(u"Instrument not selected"_s);
    if (!LoadInstrumentType(type)) throw Exception(u"Instrument not found"_s);
  }
  // On other pages nothing is connected here.
  if (Pages->ActivePage() != Connection_Page) return;
  const QString name = PortName();
  if (name.isEmpty()) throw Exception(u"Communications port not defined"_s);
  // A name that maps to no port type is refused, with a separate message when it names a
  // multiplexer.
  if (PortType() == ptUnknown) {
    // a multiplexer merges other ports; it has no port of its own that a wizard could open
    if (MultiplexerPorts()->IndexOf(name) >= 0)
      throw Exception(u"Port \""_s + name +
                      u"\" is a multiplexer, not an instrument's port: this wizard works on one instrument and "
                      u"cannot set up or record a multiplexer's merged stream. Record a multiplexer from its window "
                      u"in Terminal."_s);
    throw Exception(u"Invalid port \""_s + name + u"\" selected"_s);
  }
  if (PortType() == ptTCP)
    if (const QString refusal = TCPBoxesRefusal(TCP_Host, TCP_Port); !refusal.isEmpty()) throw Exception(refusal);
  if (!FInstrument) CreateOwnInstrument();
  const QString url = URL();
  Log(this, u"Connecting"_s, url);
  // The local pointer keeps the instrument being connected even if FInstrument changes during the
  // calls below.
  TCustomInstrument *instrument = FInstrument;
  // Logs the outcome on both success and failure, so the label never stays on "Connecting".
  auto report = [&] {
    if (instrument && instrument->Connected())
      Log(this, u"Connected"_s, url);
    else
      Log(this, u"Connecting"_s, url + u" Failed"_s);
  };
  try {
    AssignTo(instrument);
    // In DebugMode a port named "Test" may fail to connect without error.
    const bool test = DebugMode && name.compare(u"Test"_s, Qt::CaseInsensitive) == 0;
    if (!instrument->Connected() && !instrument->Connect() && !test) {
      QString message = u"Instrument not connected"_s;
      if (auto *i = Instrument(); i && !i->LastError().isEmpty()) message += u"\n\n"_s + i->LastError();
      throw Exception(message);
    }
    raise();
    // The log handler is added only once, so repeated connects do not duplicate log lines.
    if (instrument->OnLog()->IndexOf(static_cast<TObject *>(this)) < 0)
      instrument->OnLog()->Add(this, TLogEvents::TMethod::Bind(this, [this](TObject *S, const QString &A,
                                                                            const QString &D) { Log(S, A, D); }));
  } catch (...) {
    report();
    throw;
  }
  report();
}

void TCustomConnectionWizard::NextExecute(TObject *Sender) {
  Cancel->setText(u"Cancel"_s);
  // A failed connection throws here, so the base class never moves to the next page.
  ConnectInstrument();
  TCustomKestraneWizard::NextExecute(Sender);
}

void TCustomConnectionWizard::CancelExecute(TObject *Sender) {
  // after the reconnect below, which may send the port's init string
  TFinallyCall abort{[this, step = StepRunning()] {
    // The step state is captured when Cancel starts. Only a running step aborts requests, and the
    // instrument is watched so StepEnded or the destructor can allow requests again.
    if (auto *i = Instrument(); i && step) {
      FStepAborted.Watch(i);
      i->AbortRequests();
    }
  }};
  // An offline wizard cancels normally; an online one cancels only the instrument's work and stays
  // open.
  if (!OnLine) {
    TCustomKestraneWizard::CancelExecute(Sender);
    return;
  }
  OnLine = false;
  Log(this, u"Canceling"_s, u"Instrument"_s);
  TCustomInstrument *instrument = FInstrument;
  if (!instrument) return;
  instrument->Disconnect();
  // DelayWithMessages lets other events run. If FInstrument changed meanwhile, for example cleared
  // by the free notification, the reconnect is skipped.
  DelayWithMessages(200);
  if (FInstrument == instrument) instrument->Connect();
}

void TCustomConnectionWizard::StepEnded() {
  // Ends any abort made by CancelExecute once the step is over.
  if (auto *i = dynamic_cast<TksInstrument *>(FStepAborted.Watched())) i->AllowRequests();
  FStepAborted.Watch(nullptr);
}

void TCustomConnectionWizard::Log(TObject *, const QString &Action, const QString &Detail) {
  QString detail = Detail;
  // Line breaks become spaces, so the label shows a single line.
  detail.replace(u'\n', u' ').replace(u'\r', u' ');
  QString text = Action + u": "_s + detail;
  // Separator characters are trimmed from both ends, so an empty detail leaves only the action.
  text = TrimChars(text, u": "_s);
  Log_Label->setText(text);
  // Repaints the label during blocking connects without handling user input.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- instrument types ----

QString TCustomConnectionWizard::Instrument_Type() const {
  QString result;
  // Only a leaf node is a type; a selected group gives empty. With no node selected, the last
  // backslash section of the text is used, e.g. "GPS\Model" gives "Model".
  if (QTreeWidgetItem *node = Instrument_Lookup->Selected())
    result = node->childCount() == 0 ? node->text(0) : QString();
  else
    result = Instrument_Lookup->currentText().section(u'\\', -1);
  return result.startsWith(u'<') ? QString() : result;
}

void TCustomConnectionWizard::SetInstrument_Type(const QString &Value) {
  QTreeWidget *tree = Instrument_Lookup->TreeList();
  auto select = [&](QTreeWidgetItem *node) { Instrument_Lookup->SetSelected(node); };
  // An empty value selects the placeholder.
  if (Value.isEmpty()) {
    const int i = Instrument_Lookup->Items()->IndexOf(kSelectType);
    Instrument_Lookup->SetItemIndex(i);
    return;
  }
  // A type listed in several groups stays in the group the user is already in, unless that group
  // is a '<' group.
  if (QTreeWidgetItem *sel = Instrument_Lookup->Selected();
      sel && sel->parent() && !sel->parent()->text(0).startsWith(u'<'))
    for (int k = 0; k < sel->parent()->childCount(); ++k)
      if (sel->parent()->child(k)->text(0).compare(Value, Qt::CaseInsensitive) == 0) {
        select(sel->parent()->child(k));
        return;
      }
  // The first pass skips entries under <All>, so a real group or <Recent> wins; the second pass
  // accepts <All>. A match in neither falls back to an exact, case-sensitive item search, which
  // may select nothing.
  for (int pass = 0; pass < 2; ++pass)
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      QTreeWidgetItem *node = *it;
      if (node->text(0).compare(Value, Qt::CaseInsensitive) != 0) continue;
      if (pass == 0 && node->parent() && node->parent()->text(0) == kAll) continue;
      select(node);
      return;
    }
  Instrument_Lookup->SetItemIndex(Instrument_Lookup->findText(Value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TCustomConnectionWizard::Instrument_Update(TObject *) {
  // Rebuilds the tree for all instrument types, keeping the current type selected.
  FillInstrumentTree(TksInstrumentTypes{ksAllInstruments}, Instrument_Type());
}

void TCustomConnectionWizard::Instrument_Change(TObject *Sender) {
  // The lookup's own change events are ignored while FUpdateState is above zero, so setting the
  // type in code does not reorder the recent list.
  if (FUpdateState > 0 && Sender == Instrument_Lookup) return;
  const QString type = Instrument_Type();
  if (type.isEmpty() || !Catalog) return;
  TStrings *recent = Catalog->RecentInstruments();
  recent->BeginUpdate();
  // The chosen type moves to the front of the recent list before its catalog settings are applied.
  InsertOrMoveString(type, recent, 0);
  recent->EndUpdate();
  ApplyInstrumentNode(Catalog->GetInstrumentNode(type));
}

void TCustomConnectionWizard::ApplyInstrumentNode(const TXMLNode &Node) {
  if (!Node) return;
  // Each BaudRate element is applied with the device "COM?", so the port stays the same; when
  // there are several, the last one's settings remain in the boxes.
  for (const TXMLNode &rate : SelectNodes(Node, u"./BaudRates/BaudRate"_s)) {
    TCOMPortDetails d = ParseCOMPortText(u"COM?:"_s + rate.Text().trimmed());
    d.Device = u"COM?"_s;
    SetCOMDetails(d);
  }
}

void TCustomConnectionWizard::InstrumentTypeLoaded(const QString &Name) {
  // Remembers the loaded name so LoadInstrumentType can skip reloading the same type.
  FInstrument_Loaded = Name;
  if (!Catalog || Name.isEmpty()) return;
  TStrings *recent = Catalog->RecentInstruments();
  recent->BeginUpdate();
  InsertOrMoveString(Name, recent, 0);
  recent->EndUpdate();
}

void TCustomConnectionWizard::RefreshInstruments() {
  Instrument_Update(this);
  // Rebuilds first, so Instrument_Change reads the type from the rebuilt tree.
  Instrument_Change(this);
}

void TCustomConnectionWizard::XML_Refresh_Execute(TObject *) {
  // Re-reads the catalog's files before rebuilding the tree.
  if (Catalog) Catalog->ReadXMLFiles();
  RefreshInstruments();
}

// A type the catalog defines by nothing (the generic instrument) gets an empty definition, so
// nothing of the type loaded before (series, interrupt, memory commands) stays behind.
QString TCustomConnectionWizard::DefinitionOf(const QString &Name) const {
  const QString xml = Catalog ? Catalog->GetInstrumentXML(Name) : QString();
  return xml.trimmed().isEmpty() ? u"<Instrument/>"_s : xml;
}

bool TCustomConnectionWizard::LoadInstrumentType(const QString &Name) {
  if (!FInstrument) throw Exception(u"Instrument not defined"_s);
  // The same name, ignoring case, counts as loaded and is not applied again.
  if (Name.compare(FInstrument_Loaded, Qt::CaseInsensitive) == 0) return true;
  auto *i = Instrument();
  if (!i) return false;
  // Declared before done, so it is destroyed after it: EndUpdate runs first and Change fires once
  // the update has closed, even when a step throws.
  TFinallyCall change{[&] { Change(nullptr); }};
  BeginUpdate();
  TFinallyCall done{[&] { EndUpdate(); }};
  // The type is set again after SetXML, so the named type is what remains.
  i->SetInstrumentType(Name);
  i->SetXML(DefinitionOf(Name));
  i->SetInstrumentType(Name);
  SetInstrument_Type(Name);
  // The advanced panel shows the defaults the new definition put on the instrument.
  if (FAdvanced) {
    FAdvanced->ASCII_LineDelay_Edit->setValue(i->LineDelay);
    FAdvanced->ASCII_CharDelay_Edit->setValue(i->CharDelay);
    FAdvanced->ASCII_AppendLF->setChecked(i->AppendLF);
    FAdvanced->ASCII_SendCR->setChecked(i->SendCR);
  }
  Interrupt_Continuous->setChecked(i->Interrupt.Continuous);
  InstrumentTypeLoaded(Name);
  return true;
}

void TCustomConnectionWizard::FillInstrumentTree(TksInstrumentTypes Types, const QString &SelectType) {
  TtqTreeComboBox *tree = Instrument_Lookup;
  const int selectIndex = tree->Items()->IndexOf(kSelectType);
  const QString recentText = Catalog ? Catalog->RecentInstruments()->CommaText() : QString();
  // A rebuild happens when the tree holds at most one item, when a type is asked for while the
  // placeholder is not first, or when the recent list changed since the last build. For example, a
  // tree holding only "<Select Instrument Type>" has one item and is rebuilt.
  const bool rebuild = tree->Items()->Count() <= 1 || (!SelectType.isEmpty() && selectIndex > 0) ||
                       recentText.compare(FInstruments_Recent, Qt::CaseInsensitive) != 0;
  if (!rebuild) return;
  QString select = SelectType;
  bool any = false;
  BeginUpdate();
  // Runs on every path after a rebuild begins: the tree is enabled only with items and a visible
  // panel, the type is selected, and the first item is used when nothing matches.
  TFinallyCall finish{[&] {
    tree->setEnabled(any && !Instrument_Type_Panel->isHidden());
    SetInstrument_Type(select);
    if (!tree->Selected() && tree->Items()->Count() > 0) tree->SetItemIndex(0);
    EndUpdate();
  }};
  // A hidden wizard or one without a catalog gets a single item: the current type or the
  // placeholder.
  if (isVisible() && Catalog) {
    TStringList groups(true);
    Catalog->GetInstruments(QString(), QString(), Types, &groups, goList);
    tree->Items()->Clear();
    // added at once: one by one, each was looked for through the whole tree
    QStringList paths;
    TStrings *recent = Catalog->RecentInstruments();
    if (recent->Count() > 0) {
      // With no requested type, the most recent one is selected.
      if (select.isEmpty()) select = recent->Strings(0);
      FInstruments_Recent = recentText;
      paths << kRecent;
      // Recent types are listed only if the catalog still has them.
      for (int k = 0; k < recent->Count(); ++k)
        if (!TCatalog::FindInstrument(&groups, recent->Strings(k)).isEmpty())
          paths << kRecent + u'\\' + recent->Strings(k);
    }
    paths << kAll;
    if (Show_GenericInstrument) paths << kGeneric;
    bool found = Show_GenericInstrument && select.compare(kGeneric, Qt::CaseInsensitive) == 0;
    for (int g = 0; g < groups.Count(); ++g) {
      paths << groups.Strings(g);
      if (const auto *members = dynamic_cast<const TStrings *>(groups.Objects(g)))
        for (int k = 0; k < members->Count(); ++k) {
          const QString name = members->Strings(k);
          // Each member appears twice, under <All> and under its group.
          paths << kAll + u'\\' + name << groups.Strings(g) + u'\\' + name;
          if (name.compare(select, Qt::CaseInsensitive) == 0) found = true;
        }
    }
    tree->AddItems(paths);
    // The placeholder goes at the top when the wanted type is missing or none was asked for.
    if (!found || select.isEmpty() || select == kSelectType) tree->InsertItem(0, kSelectType, nullptr);
  } else {
    tree->Items()->Clear();
    const QString current = Instrument_Type();
    tree->AddItem(current.isEmpty() ? kSelectType : current);
  }
  any = tree->Items()->Count() > 0;
}

void TCustomConnectionWizard::Instrument_Interrupt(TObject *) {
  if (!FInstrument) throw Exception(u"Instrument not defined"_s);
  auto *i = Instrument();
  if (!i) return;
  // In DebugMode a failed "Test" port returns quietly instead of throwing.
  if (!i->Connected() && !i->Connect()) {
    if (DebugMode && i->PortName().compare(u"Test"_s, Qt::CaseInsensitive) == 0) return;
    throw Exception(u"Instrument not connected"_s);
  }
  if (!i->Connected()) throw Exception(u"Connection not made"_s);
  const bool continuous = Interrupt_Continuous->isChecked();
  // A continuous interrupt passes an interval of 0; otherwise the interval box's value is used.
  if (!i->SendInterrupt(continuous, Interrupt_Timeout_Edit->value(), continuous ? 0 : Interrupt_Interval_Edit->value()))
    throw Exception(
        u"Instrument not responding\n\nTry increasing the interrupt timeout\nor cycling the power on the instrument"_s);
}

// ---- TwizConnection ----

TwizConnection::TwizConnection(QWidget *AOwner) : TCustomConnectionWizard(AOwner) {}

void TwizConnection::FormCreate(TObject *Sender) {
  TCustomConnectionWizard::FormCreate(Sender);
  setWindowTitle(u"Connection"_s);
  // This single-page wizard offers the generic instrument and the init string.
  Show_GenericInstrument = true;
  Show_InitString = true;
  // The instrument page is disabled, so only the connection page is used.
  Instrument_Page->SetEnabled(false);
  // a single page shows no tabs
  Instrument_Page->SetTabVisible(false);
  Connection_Page->SetTabVisible(false);
  Change(nullptr);
}

void TwizConnection::FinishExecute(TObject *Sender) {
  // Saves the form before connecting, so settings are kept even if the connection fails.
  FormSave(nullptr);
  if (ConnectOnFinish) {
    // Invalid fields or a failed connection return or throw before TCustomWizard's finish runs,
    // leaving the wizard open.
    if (!ValidatePage(Sender, Connection_Page, true)) return;
    ConnectInstrument();
  }
  TCustomWizard::FinishExecute(Sender);
}
