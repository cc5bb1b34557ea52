// Quillet's Instrument page: the port boxes of the Terminal page again (both pages show and edit
// the same port) and six one-click tools for the instrument the commands act on.
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Quillet_Forms_internal.h"
#include "Ribbon.h"
#include "ksDownloadWizard.h"
#include "ksInstruments.h"
#include "ksTideCalibration.h"
#include <QAction>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// What the catalog definition offers, one flag per tool.
struct TTools {
  // Every flag starts false, so a null instrument, or one that is not a TksInstrument, leaves all
  // six tools disabled.
  bool Stop = false, Tare = false, Sync = false, Erase = false, Calibrate = false, Run = false;
};

// A tool counts as offered when its command text is non-empty. Sync comes from the logger flag,
// and Calibrate from the instrument type containing "JWC", the same test
// Instrument_Calibrate_Execute makes; keep the two in step.
TTools ToolsOf(TCustomInstrument *I) {
  TTools t;
  auto *ks = dynamic_cast<TksInstrument *>(I);
  if (!ks) return t;
  const auto has = [](const TksCommand &C) { return !C.Command.isEmpty(); };
  t.Stop = has(ks->Interrupt);
  t.Tare = has(ks->Tare);
  t.Sync = ks->LoggerCommands.Sync;
  t.Erase = has(ks->LoggerCommands.Clear);
  t.Calibrate = ks->InstrumentType().contains(u"JWC"_s);
  t.Run = has(ks->Run);
  return t;
}
} // namespace

// Builds the Instrument page. It makes four editable port boxes that mirror the Terminal page's
// boxes, plus Connect and Disconnect buttons reusing the Terminal page's actions, then the six
// tool buttons. Terminal_Port() and its three siblings are dereferenced here, so they must already
// exist when this runs.
void TfrmQuilletMain::BuildInstrumentPage() {
  FInstrumentPage = Toolbar()->AddPage(u"Instrument"_s, tr("Instrument"));
  Instrument_Port_Settings = FInstrumentPage->AddGroup(u"Instrument_Port_Settings"_s, tr("Port Settings"));
  auto combo = [&](const QString &Name) {
    auto *c = new TPortComboBox(Instrument_Port_Settings);
    c->setObjectName(Name);
    c->setEditable(true);
    // a port goes as typed: completing it from the list on Enter would connect another one
    c->setCompleter(nullptr);
    c->setMinimumContentsLength(16);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
  };
  Instrument_Port_BLE = combo(u"Instrument_Port_BLE"_s);
  Instrument_Port_TCP = combo(u"Instrument_Port_TCP"_s);
  Instrument_Port = combo(u"Instrument_Port"_s);
  Instrument_Port_COM = combo(u"Instrument_Port_COM"_s);
  // The boxes are added in this order, and the baud box is the one named Instrument_Port_COM.
  const std::pair<QComboBox *, QString> rows[] = {{Instrument_Port_BLE, tr("Device:")},
                                                  {Instrument_Port_TCP, tr("Host:")},
                                                  {Instrument_Port, tr("Port:")},
                                                  {Instrument_Port_COM, tr("Baud:")}};
  for (const auto &[box, label] : rows) {
    QWidget *row = Instrument_Port_Settings->AddSmallWidget(box, label);
    // AddSmallWidget may hand back the box itself or a wrapping row. Only a separate row gets the
    // "_Row" name, such as "Instrument_Port_TCP_Row".
    if (row && row != box) row->setObjectName(box->objectName() + u"_Row"_s);
  }
  Instrument_Port_Settings->NewColumn();
  Instrument_Port_Settings->AddSmallButton(Action(u"Port_Connect"_s), u"Instrument_Port_Connect"_s);
  Instrument_Port_Settings->AddSmallButton(Action(u"Port_Disconnect"_s), u"Instrument_Port_Disconnect"_s);
  Instrument_Port_Settings->SetOptionButtonVisible(true);
  // The option glyph runs the base port settings, then brings the Instrument page back to front
  // and copies whatever the settings changed into the twin boxes.
  connect(Instrument_Port_Settings, &TRibbonGroup::OptionClick, this,
          [this] {
            Guarded([this] {
              Port_Settings_Execute(nullptr);
              Toolbar()->SetActivePage(FInstrumentPage);
              MirrorTerminalPort();
            });
          });
  // The drop-down and double-click hooks reuse the base class's list fillers, with the Instrument
  // boxes as their targets.
  static_cast<TPortComboBox *>(Instrument_Port)->OnDropDown = [this] { Port_Name_Update(Instrument_Port); };
  static_cast<TPortComboBox *>(Instrument_Port_COM)->OnDropDown = [this] { Port_COM_DropDown(Instrument_Port_COM); };
  static_cast<TPortComboBox *>(Instrument_Port_TCP)->OnDropDown = [this] { Port_TCP_DropDown(Instrument_Port_TCP); };
  static_cast<TPortComboBox *>(Instrument_Port)->OnDoubleClick = [this] { Port_Name_Refresh(Instrument_Port); };
  Instrument_Port->lineEdit()->installEventFilter(Instrument_Port);
  for (QComboBox *c : {Instrument_Port, Instrument_Port_COM, Instrument_Port_TCP, Instrument_Port_BLE}) {
    // Choosing from the list clears the modified flag. Otherwise editingFinished below would send
    // the same port again, and MirrorTerminalPort would treat the box as still being typed in and
    // stop updating it.
    connect(c, &QComboBox::textActivated, this, [this, c] {
      c->lineEdit()->setModified(false);
      Guarded([this, c] { Instrument_Port_Change(c); });
    });
    // Each box acts at a different moment. The port-name box acts only on Enter or on leaving it
    // (the handler below). The host and device boxes act through WatchAddressBox. The baud box
    // acts on every key.
    if (c == Instrument_Port) continue;
    if (c == Instrument_Port_TCP || c == Instrument_Port_BLE) {
      WatchAddressBox(c, [this, c] { Instrument_Port_Change(c); });
      continue;
    }
    connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, c] { Guarded([this, c] { Instrument_Port_Change(c); }); });
  }
  // A typed port name acts when complete: on Enter or when the box is left.
  Instrument_Port->setInsertPolicy(QComboBox::NoInsert);
  // editingFinished fires on Enter and again when focus leaves. The modified test stops the second
  // firing from repeating the change, for example when the user leaves the box right after
  // pressing Enter.
  connect(Instrument_Port->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (!Instrument_Port->lineEdit()->isModified()) return;
    Instrument_Port->lineEdit()->setModified(false);
    Guarded([this] { Instrument_Port_Change(Instrument_Port); });
  });
  // Whatever changes the Terminal page's boxes (the user, the program) shows here too; these
  // run after the base class's own handlers of the same signals.
  for (QComboBox *c : {Terminal_Port(), Terminal_Port_COM(), Terminal_Port_TCP(), Terminal_Port_BLE()}) {
    // Several of these signals can fire for one change. Repeats cost little, because the mirror
    // writes a twin's text only when it differs.
    connect(c, &QComboBox::currentTextChanged, this, [this] { MirrorTerminalPort(); });
    connect(c, &QComboBox::textActivated, this, [this] { MirrorTerminalPort(); });
    connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { MirrorTerminalPort(); });
  }

  Instrument_Tools = FInstrumentPage->AddGroup(u"Instrument_Tools"_s, tr("Instrument Tools"));
  // The Update callback ignores the action it is given and recomputes all six tools. The Placed
  // callback adds each tool as a large button named after its action plus "_Button".
  AddActions({
      {"Instrument_Stop", tr("Stop"), &TfrmQuilletMain::Instrument_Stop_Execute, "process-stop"},
      {"Instrument_Tare", tr("Set\nTare"), &TfrmQuilletMain::Instrument_Tare_Execute, "object-flip-vertical"},
      {"Instrument_Synchronize", tr("Sync\nFiles"), &TfrmQuilletMain::Instrument_Synchronize_Execute, "folder-sync"},
      {"Instrument_Erase", tr("Erase\nMemory"), &TfrmQuilletMain::Instrument_Erase_Execute, "edit-delete"},
      {"Instrument_Calibrate", tr("Calibrate"), &TfrmQuilletMain::Instrument_Calibrate_Execute, "measure"},
      {"Instrument_Run", tr("Run"), &TfrmQuilletMain::Instrument_Run_Execute, "media-playback-start"},
             },
             [this](QAction *) { Instrument_Update(); },
             [this](QAction *a, const TActionDef &d) {
               Instrument_Tools->AddLargeButton(a, QString::fromLatin1(d.Name) + u"_Button"_s);
             });
  // Every page switch may move the shared groups. See Toolbar_Changed.
  connect(Toolbar(), &TRibbon::ActivePageChanged, this, [this] { Guarded([this] { Toolbar_Changed(nullptr); }); });
  // Brings the new boxes and tools up to date with the state that existed before the page was
  // built.
  MirrorTerminalPort();
  Instrument_Update();
}

// These are QPointers, so each returns nil once its wizard has been destroyed.
TwizSync *TfrmQuilletMain::SyncWizard() const { return FSyncWizard; }
TwizTideCalibration *TfrmQuilletMain::TideWizard() const { return FTideWizard; }

// ---- the port mirror ----

void TfrmQuilletMain::MirrorTerminalPort() {
  // Port_Change and Child_Update call this too, and they may run before BuildInstrumentPage has
  // made the twins.
  if (!Instrument_Port) return;
  // The count stays raised for the whole copy. As long as it is raised, Port_Change and
  // Instrument_Port_Change return at once, so the copy cannot feed back into either of them.
  TCount updating(FUpdatingTerminal);
  const std::pair<QComboBox *, QComboBox *> twins[] = {{Terminal_Port(), Instrument_Port},
                                                       {Terminal_Port_COM(), Instrument_Port_COM},
                                                       {Terminal_Port_TCP(), Instrument_Port_TCP},
                                                       {Terminal_Port_BLE(), Instrument_Port_BLE}};
  for (const auto &[from, to] : twins) {
    // a name or an address being typed stays as typed until it is done (the baud box acts per key)
    const bool typing = to != Instrument_Port_COM && to->lineEdit()->isModified();
    if (to->currentText() != from->currentText() && !typing) {
      // Signals are blocked so the twin's own handlers do not react to text the program wrote.
      QSignalBlocker block(to);
      to->setEditText(from->currentText());
    }
    // isHidden and WA_Disabled read only the flags set on the Terminal widgets themselves.
    // isVisible and isEnabled would report false whenever the Terminal page is not the one shown.
    QWidget *fromRow = TRibbonGroup::RowOf(from), *toRow = TRibbonGroup::RowOf(to);
    toRow->setVisible(!fromRow->isHidden());
    toRow->setEnabled(!fromRow->testAttribute(Qt::WA_Disabled));
    to->setEnabled(!from->testAttribute(Qt::WA_Disabled));
  }
}

// Any port change that arrives while a copy or a forwarded edit is in progress is dropped. The
// count is released before the mirror runs, and the mirror raises it again itself.
void TfrmQuilletMain::Port_Change(TObject *Sender) {
  if (FUpdatingTerminal != 0) return;
  {
    TCount updating(FUpdatingTerminal);
    TCustomMainForm::Port_Change(Sender);
  }
  MirrorTerminalPort();
}

// An unknown Sender maps to no Terminal box and is ignored. Example: an edit in
// Instrument_Port_TCP writes its text into Terminal_Port_TCP(), then runs PortChange on that box.
void TfrmQuilletMain::Instrument_Port_Change(QObject *Sender) {
  if (FUpdatingTerminal > 0) return;
  QComboBox *terminal = nullptr;
  if (Sender == Instrument_Port)
    terminal = Terminal_Port();
  else if (Sender == Instrument_Port_COM)
    terminal = Terminal_Port_COM();
  else if (Sender == Instrument_Port_TCP)
    terminal = Terminal_Port_TCP();
  else if (Sender == Instrument_Port_BLE)
    terminal = Terminal_Port_BLE();
  if (!terminal) return;
  {
    // This scope ends before PortChange, so the count is back to zero and a Port_Change reached
    // from it is not skipped.
    TCount updating(FUpdatingTerminal);
    // Without the blocker, the Terminal box's handlers would run MirrorTerminalPort halfway
    // through the edit.
    QSignalBlocker block(terminal);
    terminal->setEditText(static_cast<QComboBox *>(Sender)->currentText());
  }
  // The same road as an edit on the Terminal page: the base class's port change with that box.
  PortChange(terminal);
  MirrorTerminalPort();
}

// The base update runs first, and then the twins and the tools copy its result.
void TfrmQuilletMain::Child_Update(TObject *Sender) {
  // A record handed to the child windows rewrites nothing on the ribbon: the user may be typing.
  if (FRecording_Receiving > 0) return;
  TCustomMainForm::Child_Update(Sender);
  MirrorTerminalPort();
  Instrument_Update();
}

// Recomputed from the current instrument on every call. A tool whose action cannot be found is
// passed over.
void TfrmQuilletMain::Instrument_Update() {
  if (!Instrument_Tools) return;
  const TTools t = ToolsOf(CurrentInstrument());
  const std::pair<const char *, bool> states[] = {{"Instrument_Stop", t.Stop},   {"Instrument_Tare", t.Tare},
                                                  {"Instrument_Synchronize", t.Sync}, {"Instrument_Erase", t.Erase},
                                                  {"Instrument_Calibrate", t.Calibrate}, {"Instrument_Run", t.Run}};
  for (const auto &[name, on] : states)
    if (QAction *a = Action(QString::fromLatin1(name))) a->setEnabled(on);
}

// ---- moving toolbars between pages ----

void TfrmQuilletMain::Toolbar_Changed(TObject *) {
  // Nothing moves before the window has been shown or before the Instrument page exists.
  if (!FShown || !FInstrumentPage) return;
  TRibbonPage *page = Toolbar()->ActivePage();
  // Only one copy exists of the Data toolbar and of the port group. They move between pages: Data
  // goes to index 3 on Home or 2 on Recording, and the port group to 1 on Instrument or 3 on
  // Recording. A group is reinserted only when it is not already at that index.
  auto *data = findChild<TRibbonGroup *>(u"Data_Toolbar"_s);
  const auto place = [](TRibbonPage *Page, int Index, TRibbonGroup *Group) {
    if (Group && Page->IndexOfGroup(Group) != Index) Page->InsertGroup(Index, Group);
  };
  if (page == FInstrumentPage) {
    place(FInstrumentPage, 1, Instrument_Port_Settings);
  } else if (page == HomePage()) {
    place(HomePage(), 3, data);
  } else if (page && page == FRecordingPage) {
    place(FRecordingPage, 2, data);
    place(FRecordingPage, 3, Instrument_Port_Settings);
  }
}

// ---- the six tools ----

TksInstrument *TfrmQuilletMain::ToolInstrument(const QString &NotSupported) {
  // A missing instrument and an instrument of another kind raise different messages.
  TCustomInstrument *i = CurrentInstrument();
  if (!i) throw Exception(u"Instrument not defined, please select during the connection wizard"_s);
  auto *ks = dynamic_cast<TksInstrument *>(i);
  if (!ks) throw Exception(NotSupported);
  return ks;
}

void TfrmQuilletMain::ToolConnect(TksInstrument *Instrument) {
  // The port is opened only when it is not already open. On failure, the message names the port
  // URL.
  if (!Instrument->Connected() && !Instrument->Connect())
    throw Exception(NotConnectedMessage(u"Port not connected: "_s, Instrument->PortURL(), Instrument));
}

void TfrmQuilletMain::ToolInterrupt(TksInstrument *Instrument) {
  // Wakes the instrument with its continuous interrupt. No answer raises kNotResponding.
  if (!Instrument->SendInterrupt(Instrument->Interrupt.Continuous, 15, 1)) throw Exception(kNotResponding);
}

namespace {
// Shows the connection as it is once a tool is done, also after a failure.
struct TRefresh {
  // The destructor also runs while an exception unwinds, so the ribbon is refreshed after a failed
  // tool as well.
  TCustomMainForm *F;
  ~TRefresh() { F->ActionsExecute(nullptr); }
};
} // namespace

void TfrmQuilletMain::Instrument_Stop_Execute(TObject *) {
  TRefresh refresh{this};
  // Stop needs no command text of its own. The interrupt that wakes the instrument is the whole
  // action.
  TksInstrument *i = ToolInstrument(u"Stop Command not supported for this instrument"_s);
  ToolConnect(i);
  ToolInterrupt(i);
}

// The tool order is: check the command, connect, wake, ask the optional question, then send.
// Cancel returns quietly, while a refusal raises Failure.
void TfrmQuilletMain::ToolCommand(TksCommand TksInstrument::*Command, const QString &NotSupported,
                                  const QString &Failure) {
  TksInstrument *i = ToolInstrument(NotSupported);
  const TksCommand command = i->*Command; // the instrument may change while the question is open
  if (command.Command.isEmpty()) throw Exception(NotSupported);
  ToolConnect(i); // a port that cannot open is named with its reason, not blamed on the instrument
  ToolInterrupt(i);
  // A command with an empty Message is sent without asking.
  if (!command.Message.isEmpty() && MessageDlg(command.Message, mtConfirmation, mbOKCancel) != mrOk) return;
  // Fetched again because the current instrument may have changed or gone while the question was
  // open.
  i = ToolInstrument(NotSupported);
  if (!i->AnsweredCommand(command.Command, 5)) {
    const QString why = i->LastError();
    // Example: Failure "Instrument did not start running" followed by a blank line, then the
    // instrument's reason, when it gave one.
    throw Exception(Failure + (why.isEmpty() ? QString() : u"\n\n"_s + why));
  }
}

void TfrmQuilletMain::Instrument_Tare_Execute(TObject *) {
  TRefresh refresh{this};
  ToolCommand(&TksInstrument::Tare, u"Tare Command not supported for this instrument"_s,
              u"Instrument did not set the pressure tare"_s);
}

void TfrmQuilletMain::Instrument_Run_Execute(TObject *) {
  TRefresh refresh{this};
  ToolCommand(&TksInstrument::Run, u"Run Command not supported for this instrument"_s,
              u"Instrument did not start running"_s);
}

// The wizard is made once and reused. On each run it gets this instrument and the window's
// download handler.
void TfrmQuilletMain::Instrument_Synchronize_Execute(TObject *) {
  TRefresh refresh{this};
  const QString unsupported = u"Synchronize Command not supported for this instrument"_s;
  TksInstrument *i = ToolInstrument(unsupported);
  // Checked again here because the action's enabled state is set only when Instrument_Update last
  // ran.
  if (!i->LoggerCommands.Sync) throw Exception(unsupported);
  if (!FSyncWizard) {
    FSyncWizard = new TwizSync(this);
    FSyncWizard->CreateForm();
  }
  FSyncWizard->SetInstrument(i);
  FSyncWizard->OnFileDownloaded = TOnDownloadFile::Bind(
      this, [this](TObject *s, const QString &n, int e, int x, int c) { FileDownloaded(s, n, e, x, c); });
  // Clears the handler and the instrument after Execute, including when Execute throws, so the
  // kept wizard holds neither between runs. The QPointer skips this if the wizard was destroyed
  // during Execute.
  struct TUnhook {
    QPointer<TwizSync> W;
    ~TUnhook() {
      if (W) {
        W->OnFileDownloaded = nullptr;
        W->SetInstrument(nullptr);
      }
    }
  } unhook{FSyncWizard};
  FSyncWizard->Execute(true, -1);
}

void TfrmQuilletMain::Instrument_Erase_Execute(TObject *) {
  TRefresh refresh{this};
  TksInstrument *i = ToolInstrument(u"Memory Erase Command not supported for this instrument"_s);
  // Connecting before the questions means a port that cannot open fails before the user is asked
  // anything.
  ToolConnect(i);
  if (MessageDlg(u"Clear the instrument memory\n\nDeleting all data stored on the instrument?"_s, mtConfirmation,
                 mbYesNo) != mrYes)
    return;
  if (MessageDlg(u"This will ERASE ALL data on the instrument\n\nDo you wish to continue?"_s, mtConfirmation,
                 mbOKCancel) != mrOk)
    return;
  // The instrument may have gone while the questions were open; asleep, it hears nothing.
  i = ToolInstrument(u"Memory Erase Command not supported for this instrument"_s);
  ToolConnect(i);
  ToolInterrupt(i);
  if (!i->FilesClear(15, 1)) {
    // the instrument's list read after the Clear says what is left, or why it is not known
    const QString why = i->LastError();
    throw Exception(u"Instrument did not clear its memory"_s + (why.isEmpty() ? QString() : u"\n\n"_s + why));
  }
}

// The same "JWC" test that ToolsOf uses. The instrument is connected and woken before the wizard
// reads its calibration.
void TfrmQuilletMain::Instrument_Calibrate_Execute(TObject *) {
  TRefresh refresh{this};
  const QString unsupported = u"Calibrate Command not supported for this instrument"_s;
  TksInstrument *i = ToolInstrument(unsupported);
  if (!i->InstrumentType().contains(u"JWC"_s)) throw Exception(unsupported);
  ToolConnect(i);
  ToolInterrupt(i);
  if (!FTideWizard) {
    FTideWizard = new TwizTideCalibration(this);
    FTideWizard->CreateForm();
  }
  // Gives the instrument back after Execute, or after an exception, so the kept wizard holds no
  // instrument between runs.
  struct TGiveBack {
    QPointer<TwizTideCalibration> W;
    ~TGiveBack() {
      if (W) W->SetInstrument(nullptr);
    }
  } giveBack{FTideWizard};
  FTideWizard->SetInstrument(i);
  FTideWizard->Read_Calibration(this);
  // The calibration is sent only when the wizard finished and still exists, because the QPointer
  // turns nil if the wizard was destroyed while it was open.
  if (FTideWizard->Execute(true, -1) && FTideWizard) FTideWizard->Send_Calibration(this);
}
