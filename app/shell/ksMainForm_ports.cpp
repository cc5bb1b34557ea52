// The main window's connection side: the Terminal page's port boxes that edit and connect the
// active window's instrument, connect and disconnect, the wizards for connection settings,
// configuration, download and multiplexers, file upload, raw capture, and the command line.
#include "Application.h"
#include "CmdLine.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Ribbon.h"
#include "ksCommon.h"
#include "ksConfigWizard.h"
#include "ksConnectionWizard.h"
#include "ksDownloadWizard.h"
#include "ksFileNaming.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksMultiplexer.h"
#include "ksPackets.h"
#include "ksRecordingWizard.h"
#include "ksTerminalForm.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "Clock.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {
bool Begins(const QString &Text, const char *Prefix) { return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive); }

// A serial port: "COMn" or a device path.
bool IsSerial(const QString &Port) { return Begins(Port, "COM") || Port.startsWith(QStringLiteral("/dev/")); }

// Lines told in one box: a screenful of them, then how many more (One and Many name them:
// "file is not opened", "files are not opened").
QString Screenful(const QStringList &Lines, const QString &One, const QString &Many) {
  // At most 20 lines are shown. For example, 23 lines give the first 20 and then "... and 3 more
  // files are not opened.", while 21 lines give "... and 1 more file is not opened.".
  constexpr qsizetype shown = 20;
  if (Lines.size() <= shown) return Lines.join(u'\n');
  const qsizetype more = Lines.size() - shown;
  return Lines.mid(0, shown).join(u'\n') +
         QStringLiteral("\n\n... and %1 more %2.").arg(more).arg(more == 1 ? One : Many);
}

// The port list's TCP entry, or its short name: the address is the Host box's.
bool IsTCPEntry(const QString &Port) {
  return Port.compare(PortTypeNames[ptTCP], Qt::CaseInsensitive) == 0 ||
         Port.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- the port boxes ----

void TCustomMainForm::BuildPortControls() {
  // Each of the four boxes acts when an item is picked from its list. After that, the Port box
  // gets its own typing handlers below, the Host and Device boxes act only when editing finishes,
  // and the COM box acts on each keystroke.
  for (QComboBox *c : {FTerminal_Port, FTerminal_Port_COM, FTerminal_Port_TCP, FTerminal_Port_BLE}) {
    // The user's edits act; the program's own writes (FPortChange raised) do not.
    connect(c, &QComboBox::textActivated, this, [this, c] {
      // The modified flag is cleared first so that the editingFinished handler, which may follow a
      // pick, does not run PortChange a second time for the same text.
      c->lineEdit()->setModified(false);
      // FPortChange is non-zero while PortChange itself is writing the boxes. Without this test,
      // its own setEditText calls would start nested port changes.
      if (FPortChange == 0) Guarded([this, c] { PortChange(c); });
    });
    if (c == FTerminal_Port) continue;
    if (c == FTerminal_Port_TCP || c == FTerminal_Port_BLE) {
      // For the Host and Device boxes, a half-typed address is not applied. PortChange runs once,
      // when editing ends with a changed text.
      WatchAddressBox(c, [this, c] {
        if (FPortChange == 0) PortChange(c);
      });
      continue;
    }
    // A COM box text is a complete set of serial settings at every step, so each edit is applied
    // at once.
    connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, c] {
      if (FPortChange == 0) Guarded([this, c] { PortChange(c); });
    });
  }
  // A port name is typed key by key ("/dev/ttyUSB0"): the half-typed name is no port to open.
  // It changes the port when picked, on Enter or when the box is left; the boxes beside it
  // follow the typing at once.
  FTerminal_Port->setInsertPolicy(QComboBox::NoInsert);
  // Typing in the Port box only switches which rows are shown. The port itself is not changed
  // until the edit finishes.
  connect(FTerminal_Port->lineEdit(), &QLineEdit::textEdited, this, [this] { ShowPortControls(); });
  connect(FTerminal_Port->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    QLineEdit *edit = FTerminal_Port->lineEdit();
    // isModified is set by the user's typing and cleared by the pick handler above. So leaving the
    // box unedited, or right after a pick, changes nothing.
    if (!edit->isModified()) return;
    edit->setModified(false);
    if (FPortChange == 0) Guarded([this] { PortChange(FTerminal_Port); });
  });
  // Each opening of the list rebuilds it from PortList. A double click clears the box first, so
  // the rebuild runs with an empty box (see Port_Name_Refresh).
  static_cast<TPortComboBox *>(FTerminal_Port)->OnDropDown = [this] { Port_Name_Update(FTerminal_Port); };
  static_cast<TPortComboBox *>(FTerminal_Port)->OnDoubleClick = [this] { Port_Name_Refresh(FTerminal_Port); };
  // The combo box is installed as the filter of its own line edit, so the combo's eventFilter sees
  // the events of the edit's text area as well as its own.
  FTerminal_Port->lineEdit()->installEventFilter(FTerminal_Port);
  static_cast<TPortComboBox *>(FTerminal_Port_COM)->OnDropDown = [this] { Port_COM_DropDown(FTerminal_Port_COM); };
  static_cast<TPortComboBox *>(FTerminal_Port_TCP)->OnDropDown = [this] { Port_TCP_DropDown(FTerminal_Port_TCP); };
  // Runs once at build time, so the rows match whatever port text the box starts with.
  ShowPortControls();
}

// Done is copied into the editingFinished handler and lives as long as that connection does. Done
// runs only when the user has changed the text and then leaves the box or presses Enter.
void TCustomMainForm::WatchAddressBox(QComboBox *Box, std::function<void()> Done) {
  // "tcp://127.0.0.1:4829" typed key by key passes through "tcp:" and "tcp://127.0.0.1:48": no
  // address to parse, show back normalised or connect to.
  connect(Box->lineEdit(), &QLineEdit::textEdited, this, [this] {
    // A connect that is still waiting (see Port_Connect_Timer) is stopped by any keystroke. It
    // only starts again when a later PortChange restarts the timer.
    if (FConnectTimer) FConnectTimer->SetEnabled(false);
  });
  connect(Box->lineEdit(), &QLineEdit::editingFinished, this, [Box, Done] {
    if (!Box->lineEdit()->isModified()) return;
    Box->lineEdit()->setModified(false);
    Guarded(Done);
  });
}

// Only the Port box's text decides the layout. For example, "BLE" shows the Device row, "TCP"
// shows the Host row, and "COM3" shows the COM row enabled. A name such as a multiplex name shows
// the COM row, but disabled, because IsSerial is false for it.
void TCustomMainForm::ShowPortControls() {
  const QString port = FTerminal_Port->currentText();
  TRibbonGroup::RowOf(FTerminal_Port)->setVisible(true);
  const bool ble = Begins(port, "BlueTooth") || Begins(port, "BLE");
  const bool tcp = Begins(port, "TCP");
  TRibbonGroup::RowOf(FTerminal_Port_BLE)->setVisible(ble);
  TRibbonGroup::RowOf(FTerminal_Port_TCP)->setVisible(tcp);
  TRibbonGroup::RowOf(FTerminal_Port_COM)->setVisible(!ble && !tcp);
  TRibbonGroup::RowOf(FTerminal_Port_COM)->setEnabled(IsSerial(port));
}

void TCustomMainForm::Port_Name_Update(QComboBox *Combo) {
  // PortList gets true as its first argument only while the box has no items, which happens on the
  // first drop-down or after a refresh.
  TStringList *ports = PortList(Combo->count() == 0, true);
  const QString current = Combo->currentText();
  // With signals blocked, clear and addItem raise no textActivated, so rebuilding the list never
  // counts as a user's change of port.
  QSignalBlocker block(Combo);
  Combo->clear();
  for (int i = 0; i < ports->Count(); ++i)
    Combo->addItem(ports->Strings(i));
  // The earlier text is selected again if it is still listed. A port that has gone away leaves the
  // box empty rather than showing a name that is not in the list.
  const int at = Combo->findText(current);
  if (at >= 0)
    Combo->setCurrentIndex(at);
  else
    Combo->setEditText(QString());
}

void TCustomMainForm::Port_Name_Refresh(QComboBox *Combo) {
  // The text is put back inside the blocker, with the list empty. Port_Name_Update then sees a
  // count of 0 and still finds the text, so a refresh keeps the chosen port.
  const QString current = Combo->currentText();
  {
    QSignalBlocker block(Combo);
    Combo->clear();
    Combo->setEditText(current);
  }
  Port_Name_Update(Combo);
}

// The list is refilled from the recent TCP addresses every time it opens. The user's half-typed
// text is restored afterwards, so opening the list never replaces what was typed.
void TCustomMainForm::Port_TCP_DropDown(QComboBox *Combo) {
  if (!Catalog) return;
  const QString text = Combo->currentText();
  QSignalBlocker block(Combo);
  Combo->clear();
  TStrings *recent = Catalog->TCPAddresses();
  for (int i = 0; i < recent->Count(); ++i)
    Combo->addItem(recent->Strings(i));
  Combo->setEditText(text);
}

void TCustomMainForm::Port_COM_DropDown(QComboBox *Combo) {
  // "COM:" is put in front so that the box's settings-only text parses as a port text. Each
  // rebuilt entry keeps the parity, data bits, stop bits and flow control parsed here, and only
  // the baud rate changes.
  const TCOMPortDetails now = ParseCOMPortText(QStringLiteral("COM:") + Combo->currentText());
  const int selected = Combo->currentIndex();
  QSignalBlocker block(Combo);
  Combo->clear();
  int match = -1;
  // Walks BaudRates from its last entry to its first, so the list runs in the reverse of the
  // table's order.
  for (auto it = BaudRates.rbegin(); it != BaudRates.rend(); ++it) {
    QString text = FormatCOMPortText(QString(), *it, ParityNames.value(now.Parity), DataBitsNames.value(now.DataBits),
                                     StopBitsNames.value(now.StopBits), now.FlowControl);
    // Everything up to and including the first ':' is dropped, so an entry shows only the settings
    // and not a device.
    text = text.mid(text.indexOf(u':') + 1);
    if (uint32_t(*it) == now.BaudRate) match = Combo->count();
    Combo->addItem(text);
  }
  // The entry whose baud rate equals the parsed one is selected. Otherwise the old index is kept,
  // bounded to the list: an index of -1 becomes 0, and 10 in an 8-entry list becomes 7.
  Combo->setCurrentIndex(match >= 0 ? match : qBound(0, selected, Combo->count() - 1));
}

// ---- Port_Change: options of the active terminal window and the port boxes ----

void TCustomMainForm::Port_Change(TObject *Sender) { PortChange(dynamic_cast<QObject *>(Sender)); }

void TCustomMainForm::PortChange(QObject *Sender) {
  // All four boxes are read before anything is written. TakeTypedAddress may then rewrite port,
  // host and device, and these local copies are what gets applied.
  QString port = FTerminal_Port->currentText().trimmed(), host = FTerminal_Port_TCP->currentText().trimmed(),
          device = FTerminal_Port_BLE->currentText().trimmed();
  const QString baud = FTerminal_Port_COM->currentText().trimmed();
  ++FPortChange;
  // The destructor runs on every exit, including a throw. It lowers FPortChange again and re-shows
  // the rows for whatever text the Port box holds by then.
  struct TDone {
    TCustomMainForm *f;
    ~TDone() {
      --f->FPortChange;
      f->ShowPortControls();
    }
  } done{this};
  TCustomChildForm *window = ActiveChild();
  auto *terminal = qobject_cast<TfrmTerminal *>(window);
  // In a terminal window the change goes to that window's instrument. Otherwise it goes to the
  // current instrument.
  TCustomInstrument *instrument = window && IsTerminalWindow(window) ? window->Instrument() : CurrentInstrument();
  // FPortChange equals 1 only for the outermost call. A change raised while boxes are being
  // written returns here, after the guard above has been set up.
  if (!Sender || FPortChange != 1) return;
  const QString name = Sender->objectName();
  // Actions only toggle how the active terminal window shows data. For Port_TimeStamp, the current
  // mode's value plus one, modulo 3, steps through the three modes in turn.
  if (auto *action = qobject_cast<QAction *>(Sender)) {
    if (!terminal) return;
    if (action == Action(QStringLiteral("Port_LocalEcho")))
      terminal->SetLocalEcho(!terminal->LocalEcho());
    else if (action == Action(QStringLiteral("Port_WordWrap")))
      terminal->SetWordWrap(!terminal->WordWrap());
    else if (action == Action(QStringLiteral("Port_TimeStamp")))
      terminal->SetTimeStamp(TtqBufferTimeStamp((int(terminal->TimeStamp()) + 1) % 3));
    else if (action == Action(QStringLiteral("Port_TimeStamp_None")))
      terminal->SetTimeStamp(tmNone);
    else if (action == Action(QStringLiteral("Port_TimeStamp_DateTime")))
      terminal->SetTimeStamp(tmDateTime);
    else if (action == Action(QStringLiteral("Port_TimeStamp_Relative"))) {
      terminal->SetTimeStamp(tmRelative);
      // Picking relative stamps also resets the buffer's time reference, so the relative times are
      // counted from this moment.
      ResetBufferTimeReference();
    } else if (action == Action(QStringLiteral("Port_Codes")))
      terminal->SetCodes(!terminal->Codes());
    else if (action == Action(QStringLiteral("Port_ExtChars")))
      terminal->SetExtChars(!terminal->ExtChars());
    else if (action == Action(QStringLiteral("Port_Hex")))
      terminal->SetHex(!terminal->Hex());
    // Refreshes the window so the action states follow the toggled option. Port settings are left
    // alone.
    Child_Update(terminal);
    return;
  }
  auto *combo = qobject_cast<QComboBox *>(Sender);
  // Any other combo box, such as the font boxes in the same ribbon, is ignored.
  if (!combo || !(combo == FTerminal_Port || combo == FTerminal_Port_COM || combo == FTerminal_Port_TCP ||
                  combo == FTerminal_Port_BLE))
    return;
  if (terminal && !terminal->Instrument()) {
    // A terminal window without an instrument gets a new one, with the window as its owner, so the
    // boxes always have something to apply to.
    terminal->SetInstrument(new TksInstrument(terminal));
    instrument = terminal->Instrument();
  }
  if (auto *ks = dynamic_cast<TksInstrument *>(instrument)) {
    if (combo == FTerminal_Port) TakeTypedAddress(ks, port, host, device);
    // An address that does not parse is refused before any setting reaches the instrument. The
    // Host box goes back to the instrument's address, or to empty if it has none.
    if (combo == FTerminal_Port_TCP && !IsValidTCPAddress(host, 0)) {
      // as the Port box: the box goes back to the address the instrument has
      FTerminal_Port_TCP->setEditText(
          ks->TCPHost().isEmpty() ? QString() : FormatTCPAddress(QStringLiteral("tcp"), ks->TCPHost(), ks->TCPPort()));
      throw Exception(TCPAddressRefusal(host));
    }
    ks->SetPortName(port);
    // Only serial ports take the COM box's settings. For example, "COM3" with "9600,N,8,1" is
    // parsed as "COM3:9600,N,8,1", and the device is then set to the plain port name.
    if (IsSerial(port)) {
      TCOMPortDetails com = ParseCOMPortText(port + u':' + baud);
      com.Device = port;
      ks->SetCOMDetails(com);
    }
    if (!host.isEmpty()) ks->SetTCPDetails(ParseTCPAddress(host, 0));
    if (!device.isEmpty()) ks->SetBLEDevice(ExtractHostName(device));
    // Only a named port that is not connected is connected here. A change to a port that is
    // already connected is stored but not reopened.
    if (!ks->Connected() && !ks->PortName().isEmpty()) {
      const bool onTerminalPage = FToolbar->ActivePage() == FTerminalPage;
      auto connectOrSay = [&](const QString &What, const QString &Where) {
        if (!ks->Connect()) throw Exception(NotConnectedMessage(What, Where, ks));
      };
      // While the Port box has the focus, nothing connects. A change made from the Host box is
      // delayed by the timer, so typing can go on. A change made elsewhere connects at once, but
      // only on the Terminal page, and a failure there is reported.
      if (Begins(port, "TCP")) {
        if (!ks->TCPHost().isEmpty() && ks->TCPPort() != 0 && !FTerminal_Port->hasFocus()) {
          if (FTerminal_Port_TCP->hasFocus() || combo == FTerminal_Port_TCP)
            Port_Connect_Timer(nullptr);
          else if (onTerminalPage)
            connectOrSay(QStringLiteral("TCP Port not connected: "), ks->PortURL());
        }
      } else if (Begins(port, "BlueTooth") || Begins(port, "BLE")) {
        if (!ks->BLEDevice().isEmpty() && !FTerminal_Port->hasFocus()) {
          if (FTerminal_Port_BLE->hasFocus() || combo == FTerminal_Port_BLE)
            Port_Connect_Timer(nullptr);
          else if (onTerminalPage)
            // named by its device: the port text of a Bluetooth name carries only serial settings
            connectOrSay(QStringLiteral("BLE Port not connected: "),
                         FormatBLEAddress(QStringLiteral("ble"), ks->BLEDevice()));
        }
      } else if (IsSerial(port)) {
        // A serial port connects only once it has a baud rate. Only an edit in the focused COM box
        // goes through the 2 s delay.
        if (ks->BaudRate() != 0) {
          if (FTerminal_Port_COM->hasFocus() && combo == FTerminal_Port_COM)
            Port_Connect_Timer(nullptr);
          else if (onTerminalPage)
            connectOrSay(QStringLiteral("COM Port not connected: "), ks->PortURL());
        }
      }
    }
  } else if (instrument && !instrument->Connected() && !instrument->PortName().isEmpty()) {
    // Any other instrument, such as a multiplexer, is connected quietly. A failure leaves it
    // disconnected and raises no message.
    try {
      instrument->Connect(); // a multiplexer: nothing to report
    } catch (...) {
    }
  }
  // The active window, or with none the main window's child state, is refreshed after every port
  // change.
  if (window)
    window->FormUpdate(nullptr);
  else
    Child_Update(nullptr);
}

// "tcp://127.0.0.1:4001" typed into the Port box names the instrument to connect: it becomes
// the Host box's address, and the port the TCP entry, as when TCP is picked and the address typed
// beside it. Left to the Host box, the address there from before would be the one connected.
// "ble://CORVA-1234" names a Bluetooth LE device the same way, for the Device box.
void TCustomMainForm::TakeTypedAddress(TksInstrument *Instrument, QString &Port, QString &Host, QString &Device) {
  const bool tcp = Begins(Port, "TCP") && !IsTCPEntry(Port);
  const char *bleName = Begins(Port, "BlueTooth") ? "BlueTooth" : Begins(Port, "BLE") ? "BLE" : nullptr;
  if (!tcp && !bleName) return;
  QString address = Port.mid(tcp ? 3 : qsizetype(qstrlen(bleName)));
  if (address.startsWith(u':')) address.remove(0, 1);
  if (address.startsWith(QLatin1String("//"))) address.remove(0, 2);
  address = address.trimmed();
  if (!tcp) {
    // "BLE" or "BlueTooth" on its own leaves every box as it is.
    if (address.isEmpty()) return; // the entry alone: the device is the Device box's
    Device = FormatBLEAddress(QStringLiteral("ble"), address);
    Port = PortTypeNames[ptBlueTooth];
    FTerminal_Port->setEditText(Port);
    FTerminal_Port_BLE->setEditText(Device);
    return;
  }
  const TTCPPortDetails d = address.isEmpty() ? TTCPPortDetails() : ParseTCPAddress(address, 0);
  if (d.Host.isEmpty() || d.Port == 0) {
    // the boxes go back to what is connected, so nothing shown is other than what Connect opens
    FTerminal_Port->setEditText(Instrument->PortName());
    throw Exception(TCPAddressRefusal(Port));
  }
  // The address is written back in the normalised "tcp" form. The Port box then holds the TCP
  // entry, as if TCP had been picked and the address typed into the Host box.
  Host = FormatTCPAddress(QStringLiteral("tcp"), d.Host, d.Port);
  Port = PortTypeNames[ptTCP];
  FTerminal_Port->setEditText(Port);
  FTerminal_Port_TCP->setEditText(Host);
}

// ---- connecting ----

void TCustomMainForm::Port_Connect_Timer(TObject *) {
  // Each edit restarts the 2 s; the time is read from the program's clock.
  FConnectDue = GetTickCount() + 2000;
  // The timer is made once and kept. Every 50 ms it checks whether the deadline has passed, so
  // each new edit only moves FConnectDue and never stacks timers.
  if (!FConnectTimer) {
    FConnectTimer = new TTimer(this);
    FConnectTimer->SetInterval(50);
    FConnectTimer->SetOnTimer(TNotifyEvent::Bind(this, [this](TObject *s) {
      // The difference is cast to a signed 32-bit value, so the test stays right when a 32-bit
      // count wraps. For example, a deadline of 50 with a current count of 4294967286 gives -60,
      // which is not yet due.
      if (int32_t(GetTickCount() - FConnectDue) >= 0) Port_ConnectExecute(s);
    }));
  }
  FConnectTimer->SetEnabled(true);
}

bool TCustomMainForm::ConnectPending() const { return FConnectTimer && FConnectTimer->Enabled(); }

void TCustomMainForm::CommandLinePort(TCustomInstrument *Instrument, const QString &Port, bool AutoConnect) {
  auto *ks = dynamic_cast<TksInstrument *>(Instrument);
  // Only a TksInstrument takes a port from the command line. Other instruments leave the call with
  // nothing changed.
  if (!ks) return;
  // a TCP address that names no port is refused as given, never connected at another port
  if (!Port.isEmpty() && !IsSerialPortName(ExtractCOMDevice(Port)) && !IsValidTCPAddress(Port, 0))
    throw Exception(TCPAddressRefusal(Port));
  // An empty Port keeps the instrument's own port. With AutoConnect set, that port is connected.
  if (!Port.isEmpty()) ks->SetPortURL(Port);
  // named by its address: "TCP" alone does not say which
  if (AutoConnect && !ks->Connected() && !ks->Connect())
    throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "),
                                        ks->PortURL().isEmpty() ? ks->PortName() : ks->PortURL(), ks));
}

void TCustomMainForm::AutoConnectPort(const QString &Port) {
  CommandLinePort(CurrentInstrument(), Port, true);
  // The window is refreshed after the connect, so its state shows the new connection.
  if (TCustomChildForm *c = ActiveChild())
    c->FormUpdate(nullptr);
  else
    Child_Update(nullptr);
}

void TCustomMainForm::Port_ConnectExecute(TObject *Sender) {
  // Whichever branch returns, or throws, the actions are brought back into line with the
  // connection state by the destructor.
  struct TSync {
    TCustomMainForm *f;
    ~TSync() { f->ActionsExecute(nullptr); }
  } sync{this};
  TCustomInstrument *instrument = CurrentInstrument();
  // A tick from the timer is one attempt only. The timer is stopped, and a failure is not reported
  // because the user may still be typing.
  if (FConnectTimer && Sender == static_cast<TObject *>(FConnectTimer)) {
    FConnectTimer->SetEnabled(false);
    if (instrument && !instrument->Connected() && !instrument->Connecting()) try {
        instrument->Connect();
      } catch (...) {
        // the timer reports nothing: the user is still typing
      }
    if (TCustomChildForm *w = ActiveChild()) w->FormUpdate(nullptr);
    return;
  }
  // An instrument without a port cannot connect, so Connect opens the settings wizard instead.
  if (instrument && instrument->PortName().isEmpty()) {
    Port_Settings_Execute(instrument);
  } else if (instrument && instrument != FInstrument && Children().size() > 1) {
    bool anyConnected = false;
    for (TCustomChildForm *c : Children())
      anyConnected = anyConnected || c->Connected();
    if (anyConnected)
      Port_Disconnect_All(Sender);
    else
      Port_Connect_All(Sender);
  } else if (instrument) {
    // Otherwise Connect toggles this single instrument, and a failed connect is reported with its
    // URL.
    if (instrument->Connected())
      instrument->Disconnect();
    else if (!instrument->Connect())
      throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "), instrument->PortURL(), instrument));
  }
  // After a successful connect, the terminal view gets the focus, so typing goes straight to the
  // instrument.
  if (instrument && instrument->Connected())
    if (TCustomChildForm *w = ActiveChild(); w && IsTerminalWindow(w))
      if (TtqBufferControl *view = TerminalView(w)) view->setFocus();
}

void TCustomMainForm::Port_Connect_All(TObject *) {
  // Stops at the first window that fails, throwing. Windows connected before it stay connected.
  for (TCustomChildForm *c : Children()) {
    TCustomInstrument *i = c->Instrument();
    if (!i || i->Connected()) continue;
    if (!i->Connect()) throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "), i->PortURL(), i));
  }
}

void TCustomMainForm::Port_Disconnect_All(TObject *) {
  // Each connected window's instrument is disconnected. The loop skips windows that report no
  // connection.
  for (TCustomChildForm *c : Children())
    if (c->Connected()) c->Instrument()->Disconnect();
}

void TCustomMainForm::Port_DisconnectExecute(TObject *) {
  struct TSync {
    TCustomMainForm *f;
    ~TSync() { f->ActionsExecute(nullptr); }
  } sync{this};
  // With no current instrument, Disconnect does nothing apart from bringing the actions back into
  // line.
  if (TCustomInstrument *i = CurrentInstrument()) i->Disconnect();
}

void TCustomMainForm::Port_Update(TObject *) {
  TCustomChildForm *child = ActiveChild();
  const bool terminal = child && IsTerminalWindow(child);
  const bool recordingOwn = FInstrument && FInstrument->Recording();
  const bool instruments = Catalog && Catalog->Instruments() && Catalog->Instruments()->Count() > 0;
  // Configure and Download need at least one catalogued instrument. They stay off while the main
  // window's own instrument is recording.
  Action(QStringLiteral("Port_Configure"))->setEnabled(instruments && !recordingOwn);
  Action(QStringLiteral("Port_Download"))->setEnabled(instruments && !recordingOwn);
  for (const char *n : {"Port_LocalEcho", "Port_WordWrap", "Port_TimeStamp", "Port_TimeStamp_None",
                        "Port_TimeStamp_DateTime", "Port_TimeStamp_Relative", "Port_ExtChars", "Port_Codes", "Port_Hex"})
    Action(QString::fromLatin1(n))->setEnabled(terminal);
  TCustomInstrument *instrument = child ? child->Instrument() : CurrentInstrument();
  Action(QStringLiteral("Port_Connect"))->setEnabled(true);
  // ActionsExecute runs only when the Connect button's checked state differs from the connection,
  // so the button shows the real state without a refresh on every update.
  if (instrument && instrument->Connected() != Action(QStringLiteral("Port_Connect"))->isChecked())
    ActionsExecute(nullptr);
  Action(QStringLiteral("Port_Disconnect"))->setEnabled(instrument && instrument->Connected());
  // Upload needs a terminal window that is connected and not already processing.
  Action(QStringLiteral("Port_Upload"))->setEnabled(terminal && child->Connected() && !child->Processing());
}

// ---- the wizards ----

TwizConnection *TCustomMainForm::ConnectionWizard() {
  // The wizard is made once, on first use, with this window as parent. After that it is reused,
  // together with its last settings.
  if (!FConnectionWizard) {
    FConnectionWizard = new TwizConnection(this);
    FConnectionWizard->CreateForm();
  }
  return FConnectionWizard;
}

void TCustomMainForm::Port_Settings_Execute(TObject *Sender) {
  ConnectionWizard();
  TCustomChildForm *window = ActiveChild();
  // A program without terminal windows (Quillet) sets its own instrument's port instead.
  const bool terminals = bool(ChildFormRegister()[cfTerminal].FormClass);
  // With no window open, a new terminal window is made, unless there are no terminal windows to
  // make and the main window has an instrument of its own.
  if (!window && (terminals || !FInstrument)) {
    // A Sender is always passed on, so New_Terminal_Execute runs the wizard rather than only
    // making an empty window.
    New_Terminal_Execute(Sender ? Sender : static_cast<TObject *>(static_cast<TComponent *>(this)));
    return;
  }
  // A window that is busy processing is left alone: no wizard is opened.
  if (window && window->Processing()) return;
  if (window && dynamic_cast<TksMultiplexer *>(window->Instrument())) {
    New_Multiplexer_Execute(window);
    return;
  }
  if (FInstrument) {
    TwizConnection *w = ConnectionWizard();
    w->Assign(FInstrument);
    // Cancel leaves the instrument unchanged. Finish copies the settings over and connects,
    // reporting a failure.
    if (!w->Execute(true, -1)) return;
    w->AssignTo(FInstrument);
    if (!FInstrument->Connected() && !FInstrument->Connect())
      throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "), FInstrument->PortURL(), FInstrument));
    return;
  }
  New_Terminal_Execute(window);
}

void TCustomMainForm::New_Terminal_Execute(TObject *Sender) {
  const TChildFormRegister &e = ChildFormRegister()[cfTerminal];
  if (!e.FormClass) return;
  TwizConnection *wizard = ConnectionWizard();
  auto *senderWindow = dynamic_cast<TCustomChildForm *>(Sender);
  TCustomChildForm *window = senderWindow ? senderWindow : ActiveChild();
  // Each path ends here. A window is refreshed and brings up the Terminal page; without one, the
  // main window's child state is refreshed.
  auto finish = [&](TCustomChildForm *w) {
    if (w) {
      w->FormUpdate(Sender);
      FToolbar->SetActivePage(FTerminalPage);
    } else {
      Child_Update(nullptr);
    }
  };
  // A multiplexer window is only reconnected. Its settings belong to the multiplexer wizard.
  if (window && dynamic_cast<TksMultiplexer *>(window->Instrument())) {
    try {
      window->Instrument()->Connect();
    } catch (...) {
    }
    finish(window);
    return;
  }
  // The wizard opens with the window's instrument settings, or else with the main window's own.
  if (auto *ks = dynamic_cast<TksInstrument *>(window ? window->Instrument() : nullptr))
    wizard->Assign(ks);
  else if (FInstrument)
    wizard->Assign(FInstrument);
  if (auto *t = qobject_cast<TfrmTerminal *>(window)) {
    wizard->SetASCII_LocalEcho(t->LocalEcho());
    wizard->SetASCII_WordWrap(t->WordWrap());
  }
  // With no Sender, as for the command line's Terminal option, a window is made without any
  // wizard.
  if (!Sender) {
    finish(CreateChild(e.FormClass, e.FormName));
    return;
  }
  // Only a call that did not come from a window steps through the wizard page by page.
  const bool stepByStep = !senderWindow;
  // The modal wizard may let the window be closed meanwhile. The QPointer turns to null in that
  // case, and nothing is done to a deleted window.
  QPointer<TCustomChildForm> guard = window;
  // The wizard connects on Finish itself; the window's instrument is loaded afterwards.
  wizard->ConnectOnFinish = false;
  if (!wizard->Execute(stepByStep, -1)) {
    finish(guard);
    return;
  }
  if (!senderWindow) {
    auto *ks = guard ? dynamic_cast<TksInstrument *>(guard->Instrument()) : nullptr;
    const bool reuse = guard && IsTerminalWindow(guard) && ks && ks->PortName().isEmpty();
    // A terminal window whose instrument has no port yet is reused. Any other window gets a new
    // window beside it.
    window = reuse ? guard.data() : CreateChild(e.FormClass, e.FormName);
  } else {
    window = guard;
  }
  if (!window) return;
  // A window that held a multiplexer gets a new TksInstrument for the wizard's serial, TCP or
  // Bluetooth settings.
  if (dynamic_cast<TksMultiplexer *>(window->Instrument())) window->SetInstrument(new TksInstrument(window));
  auto *ks = dynamic_cast<TksInstrument *>(window->Instrument());
  if (ks) {
    wizard->AssignTo(ks);
    if (!ks->Connected() && !ks->Connect()) {
      // The window is refreshed before the failure is thrown, so it shows the settings that were
      // applied even though they did not connect.
      finish(window);
      throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "), ks->PortURL(), ks));
    }
    if (auto *t = qobject_cast<TfrmTerminal *>(window)) {
      t->SetLocalEcho(wizard->ASCII_LocalEcho());
      t->SetWordWrap(wizard->ASCII_WordWrap());
    }
  }
  finish(window);
}

void TCustomMainForm::New_Multiplexer_Execute(TObject *Sender) {
  const TChildFormRegister &e = ChildFormRegister()[cfTerminal];
  if (!e.FormClass) return;
  if (!FMultiplexWizard) {
    FMultiplexWizard = new TwizMultiplexer(this);
    FMultiplexWizard->CreateForm();
  }
  TwizMultiplexer *wizard = FMultiplexWizard;
  auto *senderWindow = dynamic_cast<TCustomChildForm *>(Sender);
  TCustomChildForm *window = senderWindow ? senderWindow : ActiveChild();
  if (auto *m = window ? dynamic_cast<TksMultiplexer *>(window->Instrument()) : nullptr) {
    wizard->Assign(m);
    FMultiplexName = m->PortName();
  }
  TksMultiplexer *mux = nullptr;
  if (Sender) {
    QPointer<TCustomChildForm> guard = window;
    // The wizard steps page by page unless the window itself asked, as Port_Settings_Execute does.
    if (!wizard->Execute(Sender != static_cast<TObject *>(static_cast<TComponent *>(window)), -1)) {
      if (guard) guard->FormUpdate(Sender);
      return;
    }
    window = guard;
    if (!senderWindow) {
      // A multiplex that does not come from a window needs a name. The last one is offered, and
      // Cancel ends with nothing made.
      QString name = FMultiplexName;
      if (!Dialogs().InputQuery(TApplication::Title(), QStringLiteral("Enter a unique name for this multiplex"), name,
                                false))
        return;
      FMultiplexName = name;
      auto *ks = window ? dynamic_cast<TksInstrument *>(window->Instrument()) : nullptr;
      const bool reuse = window && IsTerminalWindow(window) && ks && ks->PortName().isEmpty();
      if (!reuse) window = CreateChild(e.FormClass, e.FormName);
    }
    if (!window) return;
    window->setWindowTitle(FMultiplexName);
    mux = dynamic_cast<TksMultiplexer *>(window->Instrument());
    if (!mux) {
      mux = new TksMultiplexer(window);
      window->SetInstrument(mux);
    }
    wizard->AssignTo(mux);
    // The multiplex name also becomes the instrument's port name, which is the name the port lists
    // show it under.
    mux->SetPortName(FMultiplexName);
    if (!mux->Connected() && !mux->Connect())
      throw Exception(NotConnectedMessage(QStringLiteral("Port not connected: "), mux->PortURL(), mux));
  } else {
    // With no Sender, a window with a new multiplexer is made without any wizard, and it is listed
    // under FMultiplexName.
    window = CreateChild(e.FormClass, e.FormName);
    mux = new TksMultiplexer(window);
    window->SetInstrument(mux);
  }
  if (mux) EnterMultiplexer(mux, FMultiplexName);
  window->FormUpdate(Sender);
  FToolbar->SetActivePage(FTerminalPage);
}

void TCustomMainForm::EnterMultiplexer(TksMultiplexer *Mux, const QString &Name) {
  TStringList *list = MultiplexerPorts();
  // An instrument already listed is renamed in place. A new one is added only if it has a name,
  // and the port lists are rebuilt either way.
  const int at = list->IndexOfObject(Mux);
  if (at >= 0)
    list->SetStrings(at, Name);
  else if (!Name.isEmpty())
    list->AddObject(Name, Mux);
  RefreshPortLists();
}

// The instrument a configuration or download wizard works on: the active window's, else the
// main window's own, else one of the wizard's own.
TksInstrument *TCustomMainForm::WizardInstrument() {
  if (TCustomChildForm *c = ActiveChild())
    if (auto *ks = dynamic_cast<TksInstrument *>(c->Instrument())) return ks;
  if (FInstrument) return FInstrument;
  // Made once, on first use, and owned here, so the wizards keep one instrument between runs when
  // no window or own instrument exists.
  if (!FWizardInstrument) FWizardInstrument = std::make_unique<TksInstrument>();
  return FWizardInstrument.get();
}

bool TCustomMainForm::ConfirmInterruptingRecording(const QString &What) {
  // Asks only when something is recording. Otherwise the wizard opens without a question.
  if (!AnyRecording() && !IsRecording(nullptr)) return true;
  return MessageDlg(What + QStringLiteral(" interrupts the instrument, which is recording: the recording receives "
                                         "no data while the wizard talks to it.\n\nGo on?"),
                    mtWarning, mbYesNo) == mrYes;
}

void TCustomMainForm::Port_ConfigureExecute(TObject *Sender) {
  // The wizard closed but its modal run has not returned yet (the step it ran is ending after
  // its Cancel): a second run now would be refused and the click lost, so it opens once the
  // first has returned.
  static const char running[] = "quilletRunning";
  // Tries again 50 ms later while the earlier run is still inside its modal loop. It repeats until
  // that run has returned.
  if (FConfigWizard && FConfigWizard->property(running).toBool()) {
    QTimer::singleShot(50, this, [this] { Guarded([this] { Port_ConfigureExecute(nullptr); }); });
    return;
  }
  if (!ConfirmInterruptingRecording(QStringLiteral("The configuration wizard"))) return;
  if (!FConfigWizard) {
    FConfigWizard = new TwizConfig(this);
    FConfigWizard->CreateForm();
  }
  FConfigWizard->SetInstrument(WizardInstrument());
  // The flag is cleared when this call returns or throws. The QPointer skips the clear if the
  // wizard has been deleted meanwhile.
  struct TRunning {
    QPointer<TwizConfig> W;
    ~TRunning() {
      if (W) W->setProperty(running, false);
    }
  } run{FConfigWizard};
  FConfigWizard->setProperty(running, true);
  // Whether the wizard finished or was cancelled, the window is refreshed afterwards.
  const bool done = FConfigWizard->Execute(true, -1);
  (void)done;
  if (TCustomChildForm *c = ActiveChild())
    c->FormUpdate(Sender);
  else
    Child_Update(nullptr);
}

void TCustomMainForm::Port_DownloadExecute(TObject *Sender) {
  // The wizard closed but its modal run has not returned yet (a load of the downloaded files
  // pumps messages under it): a second run now would be refused and the click lost, so it
  // opens once the first has returned.
  static const char running[] = "quilletRunning";
  if (FDownloadWizard && FDownloadWizard->property(running).toBool()) {
    QTimer::singleShot(50, this, [this] { Guarded([this] { Port_DownloadExecute(nullptr); }); });
    return;
  }
  if (!ConfirmInterruptingRecording(QStringLiteral("The download wizard"))) return;
  if (!FDownloadWizard) {
    FDownloadWizard = new TwizDownload(this);
    FDownloadWizard->CreateForm();
  }
  FDownloadWizard->SetInstrument(WizardInstrument());
  // Every file the wizard downloads goes through FileDownloaded, which opens it or its
  // translation.
  FDownloadWizard->OnFileDownloaded =
      TOnDownloadFile::Bind(this, [this](TObject *s, const QString &n, int e, int i, int c) { FileDownloaded(s, n, e, i, c); });
  struct TRunning {
    QPointer<TwizDownload> W;
    ~TRunning() {
      if (W) W->setProperty(running, false);
    }
  } run{FDownloadWizard};
  FDownloadWizard->setProperty(running, true);
  FDownloadWizard->Execute(true, -1);
  if (TCustomChildForm *c = ActiveChild())
    c->FormUpdate(Sender);
  else
    Child_Update(nullptr);
}

void TCustomMainForm::FileDownloaded(TObject *, const QString &FileName, int ErrorCode, int, int) {
  // A failed download opens nothing.
  if (ErrorCode != 0) return;
  // The suffix test ignores case, so "LOG.BIN" is translated too. A translation that produced no
  // file name opens nothing.
  if (QFileInfo(FileName).suffix().compare(QStringLiteral("bin"), Qt::CaseInsensitive) == 0) {
    const QString made = TranslateDownloadedFiles(FileName, QString());
    if (!made.isEmpty()) AddFile(made);
  } else {
    AddFile(FileName);
  }
}

int TCustomMainForm::AddFiles(const QStringList &List) {
  int opened = 0;
  // Counts only the names that AddFile reports as opened. Zero means none of them opened.
  for (const QString &n : List)
    if (AddFile(n)) ++opened;
  return opened;
}

// ---- uploads ----

void TCustomMainForm::Port_Upload_Update(QMenu *Menu) {
  if (!Catalog) return;
  TStrings *recent = Catalog->RecentUploads();
  QList<QAction *> items = Menu->actions();
  // The recent uploads follow the last separator in the menu. A menu without a separator gets one
  // added at its end.
  int sep = -1;
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isSeparator()) sep = i;
  if (sep < 0) {
    Menu->addSeparator();
    items = Menu->actions();
    sep = int(items.size()) - 1;
  }
  for (int i = 0; i < recent->Count(); ++i) {
    const QString name = recent->Strings(i);
    // Items after the separator are reused in order, and only missing ones are added, so repeated
    // updates do not duplicate the list.
    QAction *item = sep + 1 + i < items.size() ? items[sep + 1 + i] : nullptr;
    if (!item) {
      item = Menu->addAction(QString());
      // The path is read from the tooltip when the item is clicked, so a reused item always
      // uploads the name it currently shows.
      connect(item, &QAction::triggered, this, [this, item] { Guarded([this, item] { UploadFrom(item->toolTip()); }); });
    }
    item->setToolTip(name);
    // An '&' in a file name is doubled so that it shows as itself instead of marking a shortcut
    // key.
    item->setText(QFileInfo(name).fileName().replace(u'&', QStringLiteral("&&")));
    item->setEnabled(QFileInfo(name).isFile());
  }
}

void TCustomMainForm::UploadFrom(const QString &FileName) {
  auto *t = qobject_cast<TfrmTerminal *>(ActiveChild());
  // Only a connected terminal window uploads. Anything else ignores the request.
  if (t && t->Connected()) t->UploadFile(FileName);
}

void TCustomMainForm::Port_Upload_Execute(TObject *) { UploadFrom(QString()); }

// ---- raw capture ----

void TCustomMainForm::Record_Update(TObject *) {
  TCustomInstrument *i = CurrentInstrument();
  Action(QStringLiteral("Record_Start"))->setEnabled(i != nullptr);
  const bool rec = i && IsRecording(ActiveChild());
  Action(QStringLiteral("Record_Pause"))->setEnabled(rec);
  Action(QStringLiteral("Record_Stop"))->setEnabled(rec);
  // The button shows the recording, not the last click.
  Action(QStringLiteral("Record_Start"))->setChecked(rec || (i && i->Recording()));
}

void TCustomMainForm::Record_Start_Execute(TObject *) {
  // The child state is refreshed on every exit, including a Cancel or a throw.
  struct TSync {
    TCustomMainForm *f;
    ~TSync() { f->Child_Update(nullptr); }
  } sync{this};
  TCustomInstrument *i = CurrentInstrument();
  if (!i) return;
  // Start doubles as Stop. A running recording is stopped only after a Yes.
  if (i->Recording()) {
    if (MessageDlg(QStringLiteral("Stop Recording \"") + QFileInfo(i->RecordFileName()).fileName() + QStringLiteral("\"?"),
                   mtWarning, mbYesNo) == mrYes)
      i->SetRecording(false);
    return;
  }
  QString name = FRecordFileName;
  if (!SaveFileDialog(name, QStringLiteral("Capture Data into"), QStringLiteral("Text Files (*.txt;*.csv)|*.txt;*.csv"),
                      0, QStringLiteral("txt"), QString(), false))
    return;
  FRecordFileName = name;
  const QFileInfo info(name);
  if (info.exists()) {
    const int answer = MessageDlg(u'"' + info.fileName() + QStringLiteral("\" exists in directory\n") + info.absolutePath() +
                                      QStringLiteral("\n\nDo you wish to append to it?\n\nSelecting \"No\" will delete it."),
                                  mtWarning, mbYesNoCancel);
    // Cancel is thrown as an error, so the recording is not started.
    if (answer == mrCancel) throw Exception(QStringLiteral("Record Cancelled"));
    // No deletes the old file first. A file that cannot be deleted stops the recording before it
    // starts.
    if (answer == mrNo && !QFile::remove(name))
      throw Exception(QStringLiteral("Cannot delete \"") + info.fileName() + QStringLiteral("\""));
  }
  if (!i->RecordFile(name)) throw Exception(QStringLiteral("Cannot record to \"") + info.fileName() + u'"');
  // The capture file is opened in the workspace as well.
  AddFile(name);
}

void TCustomMainForm::Record_Pause_Execute(TObject *) {
  // The pause follows the action's checked state and applies only while recording.
  if (TCustomInstrument *i = CurrentInstrument(); i && i->Recording())
    i->SetPaused(Action(QStringLiteral("Record_Pause"))->isChecked());
}

void TCustomMainForm::Record_Stop_Execute(TObject *) {
  if (TCustomInstrument *i = CurrentInstrument(); i && i->Recording()) i->SetRecording(false);
}

// ---- the command line ----

bool TCustomMainForm::ParseCommandLine(bool &AutoConnect, QString &Port, TksFileNaming &FileNaming,
                                       TksPacketDetails &Packet, TksTimeStamp &TimeStamp) {
  return ParseCommandLine(ParamParser(), AutoConnect, Port, FileNaming, Packet, TimeStamp);
}

bool ReadCommandLineOptions(const TParamStringParser &Params, bool &AutoConnect, QString &Port,
                            TksFileNaming &FileNaming, TksPacketDetails &Packet, TksTimeStamp &TimeStamp) {
  // With no parameters and no operands, the outputs are still reset to their defaults before false
  // is returned.
  const bool result = Params.Count() > 0 || !Params.Operands().isEmpty();
  AutoConnect = false;
  Port.clear();
  FileNaming = DefaultFileNaming;
  Packet = TksPacketDetails();
  TimeStamp = TksTimeStamp();
  TimeStamp.Format = QStringLiteral("YYYY-MM-DD HH:NN:SS");
  TimeStamp.Delimiter = QStringLiteral("\t");
  if (!result) return false;
  // An option that is absent, or given without a value, yields Default. For example, "/Port" alone
  // leaves Port empty.
  auto value = [&](const char *Name, const QString &Default) {
    const QString n = QString::fromLatin1(Name);
    if (!Params.Exists(n)) return Default;
    const QString v = Params.GetParam(n);
    return v.isEmpty() ? Default : v;
  };
  // A value that is not a number yields Default. For example, "/FileStartIndex=abc" keeps the
  // naming's own start index.
  auto integer = [&](const char *Name, int Default) {
    bool ok = false;
    const int v = value(Name, QString()).toInt(&ok);
    return ok ? v : Default;
  };
  AutoConnect = Params.Exists(QStringLiteral("AutoConnect"));
  Port = value("Port", QString());
  Packet.Enabled = Params.Exists(QStringLiteral("Record"));
  if (Params.Exists(QStringLiteral("PacketStart"))) Packet.StartString = DecodeCharCodes(value("PacketStart", Packet.StartString));
  if (Params.Exists(QStringLiteral("PacketEnd"))) Packet.EndString = DecodeCharCodes(value("PacketEnd", Packet.EndString));
  if (Params.Exists(QStringLiteral("PacketLength"))) {
    bool ok = false;
    const double v = value("PacketLength", QString()).toDouble(&ok);
    // The length is truncated and clamped at 0. For example, "12.7" gives 12, and "-3" gives 0.
    if (ok) Packet.StringLength = qMax(0, int(v));
  }
  TimeStamp.Enabled = Params.Exists(QStringLiteral("TimeStamp"));
  // The presence of /TimeStamp turns stamps on, and its value, if any, replaces the default
  // format.
  TimeStamp.Format = value("TimeStamp", TimeStamp.Format);
  if (Params.Exists(QStringLiteral("Delimiter"))) TimeStamp.Delimiter = DecodeCharCodes(value("Delimiter", TimeStamp.Delimiter));
  // Automatic file naming is on only when the command line connects.
  FileNaming.SetEnabled(AutoConnect);
  // The Record value names the recording folder; without one the naming keeps its own.
  if (const QString folder = value("Record", QString()); !folder.isEmpty()) {
    QString path = folder;
    // Backslashes become slashes, and the path is then made absolute against the current
    // directory. For example, "logs\today" becomes "logs/today" under it.
    path.replace(u'\\', u'/');
    FileNaming.SetFilePath(QFileInfo(path).absoluteFilePath());
  }
  FileNaming.SetFilePrefix(value("FilePrefix", FileNaming.FilePrefix()));
  FileNaming.SetFileSuffix(value("FileSuffix", FileNaming.FileSuffix()));
  FileNaming.SetFileExt(value("FileExt", FileNaming.FileExt()));
  FileNaming.SetFileStartIndex(integer("FileStartIndex", FileNaming.FileStartIndex()));
  FileNaming.SetFileMaxRecords(integer("FileMaxRecords", FileNaming.FileMaxRecords()));
  FileNaming.SetNumberFormat(value("NumberFormat", FileNaming.NumberFormat()));
  FileNaming.SetDateTimeFormat(value("DateTimeFormat", FileNaming.DateTimeFormat()));
  // The default naming method is StartTime if a DateTimeFormat is given, else AutoNumber if that
  // option is given, else Periodic. An explicit AutoFileName overrides all three.
  const QString method = Params.Exists(QStringLiteral("DateTimeFormat")) ? QStringLiteral("StartTime")
                         : Params.Exists(QStringLiteral("AutoNumber"))   ? QStringLiteral("AutoNumber")
                                                                         : QStringLiteral("Periodic");
  FileNaming.SetAutoName(StrToAutoNameMethod(value("AutoFileName", method)));
  FileNaming.SetAutoPeriod(integer("Period", FileNaming.AutoPeriod()));
  return true;
}

// Every option the programs read, those the settings take first included.
static const char *const CommandLineOptions[] = {
    "AutoConnect",  "Port",           "Terminal",     "Record",     "PacketStart", "PacketEnd",      "PacketLength",
    "TimeStamp",    "Delimiter",      "FilePrefix",   "FileSuffix", "FileExt",     "FileStartIndex", "FileMaxRecords",
    "NumberFormat", "DateTimeFormat", "AutoFileName", "AutoNumber", "Period",      "Debug",          "Internal"};

bool TCustomMainForm::ParseCommandLine(const TParamStringParser &Params, bool &AutoConnect, QString &Port,
                                       TksFileNaming &FileNaming, TksPacketDetails &Packet, TksTimeStamp &TimeStamp) {
  if (!ReadCommandLineOptions(Params, AutoConnect, Port, FileNaming, Packet, TimeStamp)) return false;
  // An option misspelt, or a file name that looks like one, is said rather than passed over.
  QStringList unknown;
  for (int i = 0; i < Params.Count(); ++i) {
    const QString e = Params.Strings(i);
    if (!TParamStringParser::IsSwitch(e)) continue;
    // The leading switch character and any "=value" are removed before the name is looked up. For
    // example, "/Prot=COM3" gives "Prot", which is reported as not known.
    const QString name = e.mid(1).section(u'=', 0, 0);
    if (std::none_of(std::begin(CommandLineOptions), std::end(CommandLineOptions),
                     [&](const char *o) { return name.compare(QLatin1String(o), Qt::CaseInsensitive) == 0; })) {
      const QString given = Params.GivenAs(e);
      // The switch is reported as the user typed it. The hint about "--" is added only if a file
      // of that name exists.
      unknown << QStringLiteral("Option \"%1\" is not known: it is ignored.").arg(given) +
                     (QFileInfo::exists(given) ? QStringLiteral(" To open the file of that name, put \"--\" before it.")
                                               : QString());
    }
  }
  if (!unknown.isEmpty())
    MessageDlg(Screenful(unknown, QStringLiteral("option is not known"), QStringLiteral("options are not known")),
               mtError, Btn(mbOK));
  // The Terminal option makes a terminal window without running the wizard.
  if (Params.Exists(QStringLiteral("Terminal"))) New_Terminal_Execute(nullptr);
  // Files: only port texts are passed over, so "combined.ksd" or "tcp_log.txt" open as files.
  static const QRegularExpression portText(QStringLiteral("^(COM\\d+|TCP|BLE|BlueTooth)([:/].*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  // Every name is tried; those that did not open are told together, once.
  QStringList notOpened;
  const auto tell = [&] {
    notOpened.removeDuplicates();
    if (!notOpened.isEmpty())
      MessageDlg(Screenful(notOpened, QStringLiteral("file is not opened"), QStringLiteral("files are not opened")),
                 mtError, Btn(mbOK));
  };
  try {
    for (int i = 0; i < Params.Count(); ++i) {
      const QString a = Params.Strings(i);
      if (a.isEmpty() || portText.match(a).hasMatch() || a == Port) continue;
      OpenCommandLineFile(Params, i, notOpened);
    }
    // After "--" every argument is a file's name, whatever it looks like.
    for (const QString &name : Params.Operands())
      OpenCommandLineName(name, notOpened);
  } catch (const EAbort &) {
    // An abort still reports the names collected so far, then passes on and stops the remaining
    // files.
    tell();
    throw;
  }
  tell();
  return true;
}

void TCustomMainForm::OpenCommandLineFile(const TParamStringParser &Params, int Index, QStringList &NotOpened) {
  const QString a = Params.Strings(Index);
  // Switches are kept as "/name" or "/name=value"; the entry after a switch may be its value.
  auto isSwitch = [](const QString &e) { return e.startsWith(u'/') && !e.section(u'=', 0, 0).mid(1).contains(u'/'); };
  // An existing file always opens. Otherwise, switches and the entry after a switch, which may be
  // that switch's value, are skipped. "/dev/ttyUSB0" is not a switch, because its name part
  // contains '/'.
  if (!QFileInfo(a).isFile() && (a.isEmpty() || isSwitch(a) || (Index > 0 && isSwitch(Params.Strings(Index - 1)))))
    return;
  OpenCommandLineName(a, NotOpened);
}

void TCustomMainForm::OpenCommandLineName(const QString &Name, QStringList &NotOpened) {
  // A name that is not a file is reported with FileRefusal's reason and is not opened.
  if (!QFileInfo(Name).isFile()) {
    NotOpened
        << QStringLiteral("File \"%1\" %2: it is not opened.").arg(QDir::toNativeSeparators(Name), FileRefusal(Name));
    return;
  }
  try {
    OpenFile(this, Name);
  } catch (const EAbort &) {
    // An abort passes on to stop the whole run. Any other error is only collected, so the
    // remaining names are still tried.
    throw;
  } catch (const Exception &e) {
    NotOpened << e.Message();
  }
}
