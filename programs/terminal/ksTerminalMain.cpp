/*
 * The terminal program's main window adds a Boot Loader tool group and a Connect drop-down menu to
 * the ribbon, applies the command line after the form is created, and records a terminal window's
 * text through the recording wizard. FormCreate runs the base creation and then ApplyCommandLine;
 * FormShow moves New Terminal and the Format group onto the terminal page. The Connect button gets
 * its drop-down only while more than one child window is open. The menu's per-window items are
 * rebuilt each time it opens, and each item keeps its child's index in its data.
 */
#include "ksTerminalMain.h"
#include "ExceptionGuard.h"
#include "Ribbon.h"
#include "ksBootLoadWizard.h"
#include "ksInstruments.h"
#include "ksMultiplexer.h"
#include "ksRecordingWizard.h"
#include "ksTerminalForm.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// This program records a window's text as it comes: no profiling, rapid or external modes.
const TRecordingModes TerminalRecordingModes = RecordingModes({rmRecord});

// The pictures of the Boot Loader button: a chip with an arrow going into it.
QIcon BootLoadIcon() {
  // A theme without the first icon falls back to a second one; that may be null too, and the
  // button then shows its text alone.
  QIcon icon = QIcon::fromTheme(u"run-build-install"_s);
  return icon.isNull() ? QIcon::fromTheme(u"document-import"_s) : icon;
}
} // namespace

TfrmTerminalMain::TfrmTerminalMain(QWidget *parent) : TCustomMainForm(parent) {
  setObjectName(u"frmTerminalMain"_s);
  // The menu holds Connect All, Disconnect All and a separator; Connect_Menu_Popup adds one item
  // per window with a port after the separator each time the menu opens.
  Terminal_Connect_Menu = new QMenu(this);
  Terminal_Connect_Menu->setObjectName(u"Terminal_Connect_Menu"_s);
  Terminal_Connect_Separater = new QAction(this);
  Terminal_Connect_Separater->setObjectName(u"Terminal_Connect_Separater"_s);
  Terminal_Connect_Separater->setSeparator(true);
  Terminal_Connect_All = new QAction(u"&Connect All"_s, this);
  Terminal_Connect_All->setObjectName(u"Terminal_Connect_All"_s);
  Terminal_Connect_All->setIcon(QIcon::fromTheme(u"network-connect"_s));
  Terminal_Disconnect_All = new QAction(u"&Disconnect All"_s, this);
  Terminal_Disconnect_All->setObjectName(u"Terminal_Disconnect_All"_s);
  Terminal_Disconnect_All->setIcon(QIcon::fromTheme(u"network-disconnect"_s));
  Terminal_Connect_Menu->addAction(Terminal_Connect_All);
  Terminal_Connect_Menu->addAction(Terminal_Disconnect_All);
  Terminal_Connect_Menu->addAction(Terminal_Connect_Separater);
  connect(Terminal_Connect_All, &QAction::triggered, this, [this] { Guarded([this] { Port_Connect_All(this); }); });
  connect(Terminal_Disconnect_All, &QAction::triggered, this,
          [this] { Guarded([this] { Port_Disconnect_All(this); }); });
  connect(Terminal_Connect_Menu, &QMenu::aboutToShow, this, [this] { Guarded([this] { Connect_Menu_Popup(this); }); });

  // The Tools group sits on the terminal page; FormCreate shows it, its button and its action only
  // in debug mode.
  Terminal_Tools = TerminalPage()->AddGroup(u"Terminal_Tools"_s, u"Tools"_s);
  Terminal_BootLoad_Action = new QAction(BootLoadIcon(), u"Boot Loader"_s, this);
  Terminal_BootLoad_Action->setObjectName(u"Terminal_BootLoad_Action"_s);
  Terminal_BootLoad_Action->setToolTip(u"Upload new firmware into a level gauge's boot loader"_s);
  Terminal_BootLoad = Terminal_Tools->AddLargeButton(Terminal_BootLoad_Action, u"Terminal_BootLoad"_s);
  connect(Terminal_BootLoad_Action, &QAction::triggered, this,
          [this] { Guarded([this] { Terminal_BootLoad_Execute(this); }); });
}

TfrmTerminalMain::~TfrmTerminalMain() = default;

void TfrmTerminalMain::FormCreate(TObject *Sender) {
  SetAllowNoChildren(false);
  if (Layout()) Layout()->SetAllowPages(false);
  Terminal_BootLoad->setVisible(DebugMode);
  Terminal_Tools->setVisible(DebugMode);
  Terminal_BootLoad_Action->setVisible(DebugMode);
  TCustomMainForm::FormCreate(Sender);
  setWindowTitle(u"Terminal"_s);
  Step([this] { Port_Name_Update(Terminal_Port()); });
  // FTerminal stays null unless ApplyCommandLine picks a window for the command line's settings.
  FTerminal = nullptr;
  // the status bar: a clock and three text panels; a text panel widens for a longer text
  // ("Initializing: Terminal") rather than cutting it
  const int widths[] = {80, 100, 130, 150};
  // k runs from 0 to 3 for panels 1 to 4: panel 1 is fixed at 80 pixels, and the others get
  // minimum widths of 100, 130 and 150. A panel that StatusPanel does not return is skipped.
  for (int k = 0; k < 4; ++k)
    if (QLabel *panel = StatusPanel(k + 1)) k == 0 ? panel->setFixedWidth(widths[k]) : panel->setMinimumWidth(widths[k]);
  Step([this] { ApplyCommandLine(); });
  // The start-up steps above leave the form unmodified.
  SetModified(false);
}

void TfrmTerminalMain::ApplyCommandLine() {
  bool autoConnect = false;
  QString port;
  TksFileNaming naming = DefaultFileNaming;
  TksPacketDetails packet;
  TksTimeStamp stamp;
  // When ParseCommandLine returns false, nothing from the command line applies and a plain
  // Terminal window opens.
  const bool any = ParseCommandLine(autoConnect, port, naming, packet, stamp);
  if (!any) {
    CreateChild(ChildFormClassOf<TfrmTerminal>(), u"Terminal"_s);
    return;
  }
  TCustomChildForm *active = ActiveChild();
  FTerminal = dynamic_cast<TfrmTerminal *>(QApplication::focusWidget() ? ActiveChild() : active);
  // A new terminal window is made when the active child is not one; if even that gives none,
  // nothing is applied.
  if (!FTerminal) FTerminal = dynamic_cast<TfrmTerminal *>(CreateChild(ChildFormClassOf<TfrmTerminal>(), u"Terminal"_s));
  if (!FTerminal) return;
  TfrmTerminal *terminal = FTerminal;
  // On every way out, a throw included, the window is updated and the form is marked unmodified.
  TFinallyCall update{[&] {
    terminal->FormUpdate(this);
    SetModified(false);
  }};
  if (!terminal->Instrument()) {
    // A window with no instrument gets a new TksInstrument, with the window passed to its
    // constructor.
    auto *own = new TksInstrument(terminal);
    terminal->SetInstrument(own);
  }
  // A naming that cannot give a file refuses the recording, before anything records; the port
  // of the same command line is still set and connected.
  QString refused;
  if (packet.Enabled) try {
      // The unique_ptr still holds the recording while InsertComponent runs, so a throw there
      // frees it; it is released only once the window holds it.
      std::unique_ptr<TksRecordingPacket> recording = NewCommandLineRecording(packet, naming, stamp);
      terminal->InsertComponent(recording.get());
      TksRecordingPacket *attached = recording.release();
      // The instrument is attached after SetRecording returns, and still attached if SetRecording
      // throws.
      TFinallyCall attach{[&] { attached->SetInstrument(terminal->Instrument()); }};
      terminal->SetRecording(attached);
    } catch (const Exception &e) {
      // The refusal is held until the port has been handled, and it gains a note that nothing is
      // recorded.
      refused = e.Message() + u"\r\n\r\nNothing is recorded."_s;
    }
  try {
    // A port failure on its own is rethrown unchanged; after a refused recording, its message is
    // joined to the refusal.
    CommandLinePort(terminal->Instrument(), port, autoConnect);
  } catch (const Exception &e) {
    if (refused.isEmpty()) throw;
    refused += u"\r\n\r\n"_s + e.Message();
  }
  // For example, a refused naming followed by a failed port gives one exception with both
  // messages, separated by blank lines.
  if (!refused.isEmpty()) throw Exception(refused);
}

void TfrmTerminalMain::FormShow(TObject *Sender) {
  TCustomMainForm::FormShow(Sender);
  // The Home tab is hidden and the terminal page made active after the base FormShow has run.
  Toolbar()->SetTabVisible(HomePage(), false);
  Toolbar()->SetActivePage(TerminalPage());
  // New Terminal sits with the port settings, as "New Window"
  if (QAction *n = Action(u"New_Terminal"_s)) {
    n->setText(u"New\nWindow"_s); // two lines on the ribbon button
    // The settings button is added once: a later show finds New_Terminal_Settings already there
    // and changes nothing. The Home page's button is hidden only when the settings button is
    // added.
    if (auto *settings = TerminalPage()->findChild<TRibbonGroup *>(u"Settings_Toolbar"_s);
        settings && !settings->findChild<QToolButton *>(u"New_Terminal_Settings"_s)) {
      settings->NewColumn();
      settings->AddLargeButton(n, u"New_Terminal_Settings"_s);
      if (auto *home = HomePage()->findChild<QToolButton *>(u"New_Terminal_Button"_s)) home->hide();
    }
  }
  // Passing GroupCount as the index appends the Format group at the end of the terminal page.
  if (auto *format = HomePage()->findChild<TRibbonGroup *>(u"Format_Toolbar"_s))
    TerminalPage()->InsertGroup(TerminalPage()->GroupCount(), format);
  // This also fits the Connect button to the number of windows.
  Update_Children(this);
}

void TfrmTerminalMain::Child_Update(TObject *Sender) { TCustomMainForm::Child_Update(Sender); }

void TfrmTerminalMain::Update_Children(TObject *Sender) {
  // The button's parent is repainted on every exit, including the early return and a throw from
  // the base update.
  auto *button = TerminalPage()->findChild<QToolButton *>(u"Terminal_Connect"_s);
  TFinallyCall repaint{[&] {
    if (button && button->parentWidget()) button->parentWidget()->update();
  }};
  TCustomMainForm::Update_Children(Sender);
  if (!button) return;
  // With two or more children, the Connect button becomes a split button carrying the menu; with
  // one or none, it has no menu.
  const bool many = Children().size() > 1;
  button->setMenu(many ? Terminal_Connect_Menu : nullptr);
  button->setPopupMode(many ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
}

TCustomChildForm *TfrmTerminalMain::CreateChild(const TChildFormClass &FormClass, const QString &Caption) {
  TCustomChildForm *child = TCustomMainForm::CreateChild(FormClass, Caption);
  // Each new terminal window gets SetAcceptFiles(true), and the Connect button is refitted to the
  // new child count.
  if (auto *terminal = dynamic_cast<TfrmTerminal *>(child)) terminal->SetAcceptFiles(true);
  Update_Children(this);
  return child;
}

void TfrmTerminalMain::OpenFile(TObject *Sender, const QString &FileName) {
  const QFileInfo info(FileName);
  // For "log.CSV" the suffix becomes "csv": an existing file throws and says data files open in
  // Quillet. "a.ksw", or a name that is no existing file, goes on to the base.
  const QString ext = info.suffix().trimmed().toLower();
  const auto any = [&](std::initializer_list<const char *> Exts) {
    return std::any_of(Exts.begin(), Exts.end(), [&](const char *e) { return ext == QLatin1String(e); });
  };
  // a name that is no file keeps the base's reason (missing, a folder, ...)
  if (info.isFile() && !any({"ksw", "kst", "ksc", "xml"}))
    throw Exception(u"Unable to open file \"%1\": Terminal opens workspaces (.ksw) and templates (.kst)%2"_s.arg(
        info.fileName(), any({"ksd", "txt", "000", "csv", "bin"}) ? u"; data files open in Quillet."_s : u"."_s));
  TCustomMainForm::OpenFile(Sender, FileName);
}

void TfrmTerminalMain::Connect_Menu_Popup(TObject *) {
  const std::vector<TCustomChildForm *> children = Children();
  const int n = int(children.size());
  bool canConnect = false, canDisconnect = false;
  // Connect All is enabled when some window's named port is disconnected, and Disconnect All when
  // some port is connected; windows without a port name count for neither.
  for (TCustomChildForm *c : children)
    if (TCustomInstrument *i = c->Instrument(); i && !i->PortName().isEmpty()) {
      (i->Connected() ? canDisconnect : canConnect) = true;
    }
  Terminal_Connect_All->setEnabled(n >= 1 && canConnect);
  Terminal_Disconnect_All->setEnabled(canDisconnect);
  // the separator right after Disconnect All, then one item per child window
  Terminal_Connect_Menu->removeAction(Terminal_Connect_Separater);
  const QList<QAction *> all = Terminal_Connect_Menu->actions();
  Terminal_Connect_Menu->insertAction(all.value(all.indexOf(Terminal_Disconnect_All) + 1), Terminal_Connect_Separater);
  QList<QAction *> items = Terminal_Connect_Menu->actions();
  // The items are the actions after the separator, grown or shrunk to one per child; items left
  // over because a window has no port are deleted at the end.
  items = items.mid(items.indexOf(Terminal_Connect_Separater) + 1);
  while (items.size() > n)
    delete items.takeLast();
  while (items.size() < n) {
    auto *a = new QAction(Terminal_Connect_Menu);
    Terminal_Connect_Menu->addAction(a);
    items << a;
  }
  int next = 0;
  for (int k = 0; k < n; ++k) {
    TCustomInstrument *i = children[size_t(k)]->Instrument();
    if (!i || i->PortName().isEmpty()) continue;
    QAction *item = items[next++];
    auto *ks = dynamic_cast<TksInstrument *>(i);
    // a window without a port component of its own is named by its address, not by the kind of
    // its port ("TCP Client"), so two windows can be told apart
    item->setText(ks && ks->Port()                ? DescribePortComponent(ks->Port())
                  : ks && !ks->PortURL().isEmpty() ? ks->PortURL()
                                                   : i->PortName());
    item->setCheckable(true);
    item->setChecked(i->Connected());
    // The data holds the child's index k, not the item's place in the menu; the two differ once a
    // window without a port comes before it.
    item->setData(k);
    // Handlers from an earlier popup are dropped, so one click on a reused item runs one action.
    item->disconnect(this);
    // The connection state when the menu opened decides the action: a checked item disconnects and
    // an unchecked one connects.
    const bool connected = i->Connected();
    connect(item, &QAction::triggered, this, [this, item, connected] {
      Guarded([&] { connected ? Child_Disconnect(item) : Child_Connect(item); });
    });
  }
  // windows without a port have no item
  for (int k = next; k < n; ++k)
    delete items[k];
}

void TfrmTerminalMain::Child_Connect(QAction *Sender) {
  const std::vector<TCustomChildForm *> children = Children();
  // An action without a sender, or an index that is no longer among the children, is ignored.
  const int k = Sender ? Sender->data().toInt() : -1;
  if (k < 0 || k >= int(children.size())) return;
  TCustomInstrument *i = children[size_t(k)]->Instrument();
  if (!i || i->Connected()) return;
  // An already connected port is left alone; a failed connect throws with the port name.
  if (!i->Connect()) throw Exception(NotConnectedMessage(u"Port not connected: "_s, i->PortName(), i));
}

void TfrmTerminalMain::Child_Disconnect(QAction *Sender) {
  const std::vector<TCustomChildForm *> children = Children();
  const int k = Sender ? Sender->data().toInt() : -1;
  if (k < 0 || k >= int(children.size())) return;
  if (TCustomInstrument *i = children[size_t(k)]->Instrument()) i->Disconnect();
}

void TfrmTerminalMain::Terminal_BootLoad_Execute(TObject *) {
  // The wizard is made once and kept in FBootLoad for later runs.
  if (!FBootLoad) {
    FBootLoad = new TwizBootLoad(this);
    FBootLoad->CreateForm();
  }
  TCustomChildForm *child = ActiveChild();
  // With a gauge window active, the wizard takes its instrument. Otherwise a custom instrument
  // that has an owner is dropped.
  if (auto *i = child ? dynamic_cast<TksInstrument *>(child->Instrument()) : nullptr) {
    FBootLoad->SetInstrument(i);
    // the port the window is on now, not the one of an earlier run: the wrong gauge is never flashed
    FBootLoad->Assign(i);
  }
  else if (FBootLoad->CustomInstrument() && FBootLoad->CustomInstrument()->Owner() != nullptr)
    FBootLoad->SetCustomInstrument(nullptr); // the wizard makes one of its own
  FBootLoad->Execute(true, 0);
}

void TfrmTerminalMain::Record_Update(TObject *Sender) {
  TCustomMainForm::Record_Update(Sender);
  auto *terminal = dynamic_cast<TfrmTerminal *>(ActiveChild());
  TCustomInstrument *i = terminal ? terminal->Instrument() : nullptr;
  // When the window records but its instrument does not, Pause is disabled after the base update,
  // so this setting wins.
  if (terminal && terminal->Recording() && !(i && i->Recording()))
    if (QAction *pause = Action(u"Record_Pause"_s)) pause->setEnabled(false);
}

void TfrmTerminalMain::Record_Stop_Execute(TObject *Sender) {
  auto *terminal = dynamic_cast<TfrmTerminal *>(ActiveChild());
  // Only a terminal window's own recording is stopped here; every other case goes to the base.
  if (!terminal || !terminal->Recording()) {
    TCustomMainForm::Record_Stop_Execute(Sender);
    return;
  }
  // The Record button is unchecked and the children are updated even if stopping throws.
  TFinallyCall after{[&] {
    if (QAction *record = Action(u"Record_Start"_s)) record->setChecked(false);
    Child_Update(this);
  }};
  StopRecording(terminal);
}

void TfrmTerminalMain::StopRecording(TfrmTerminal *Terminal) {
  TksRecordingPacket *recording = Terminal->Recording();
  // the window frees a recording it owns itself
  const bool owned = recording->Owner() == Terminal;
  Terminal->SetRecording(nullptr);
  if (!owned) delete recording;
}

void TfrmTerminalMain::Record_Start_Execute(TObject *Sender) {
  auto *terminal = dynamic_cast<TfrmTerminal *>(ActiveChild());
  // A multiplexer is no instrument the recording wizard can set up: its merged stream is
  // captured to a text file as it comes, as any window's raw capture is.
  if (!terminal || dynamic_cast<TksMultiplexer *>(terminal->Instrument())) {
    TCustomMainForm::Record_Start_Execute(Sender);
    return;
  }
  QAction *record = Action(u"Record_Start"_s);
  // On every exit, the Record button shows whether the window now records, so a cancelled wizard
  // or a throw leaves it unchecked.
  TFinallyCall after{[&] {
    if (record) record->setChecked(terminal->Recording() != nullptr);
    Child_Update(this);
  }};
  // A click while the window records asks to stop instead of starting another recording; answering
  // No keeps it going.
  if (TksRecordingPacket *recording = terminal->Recording()) {
    const QString name = QFileInfo(recording->FileName()).fileName();
    if (Dialogs().MessageDlg(u"Stop Recording "_s + Quoted(name) + u'?', mtWarning, mbYesNo) == mrYes)
      StopRecording(terminal);
    return;
  }
  if (!terminal->Instrument()) return;
  if (!FRecord) {
    FRecord = new TwizRecord(this);
    FRecord->CreateForm();
  }
  FRecord->SetCustomInstrument(terminal->Instrument());
  // Record shows unchecked while the wizard is open; the final call sets its real state.
  if (record) record->setChecked(false);
  // When Execute returns false, nothing is recorded.
  if (!FRecord->Execute(false, TerminalRecordingModes)) return;
  TksFileNaming naming = FRecord->FileNaming();
  // The recording gets the txt extension, whatever extension the naming had before.
  naming.SetFileExt(u"txt"_s);
  naming.CheckNumberFormat();
  QString file = naming.GetFileName(0, true);
  // With no automatic naming, the user picks the file, and the loop repeats until its folder can
  // be made; cancelling either dialog throws "Recording cancelled".
  if (naming.AutoName() == fnNone) {
    for (;;) {
      if (!SaveFileDialog(file, u"Record Data into"_s, u"Text Files (*.txt;*.csv)|*.txt;*.csv"_s, 1, u".txt"_s,
                          naming.FilePath() + naming.FileFolder(), true))
        throw Exception(u"Recording cancelled"_s);
      const QString folder = QFileInfo(file).path();
      if (QDir().mkpath(folder)) break;
      if (Dialogs().MessageDlg(u"Unable to create folder "_s + Quoted(folder), mtError, Btn(mbRetry) | Btn(mbCancel)) !=
          mrRetry)
        throw Exception(u"Recording cancelled"_s);
    }
  }
  // The recording is made with no owner and set up from the wizard's controls. CheckFileTarget
  // runs before the window holds it, so a throw up to the release frees it.
  auto recording = std::make_unique<TksRecordingPacket>(nullptr);
  recording->SetFileNaming(naming);
  recording->SetStartString(FRecord->Record_Start->currentText());
  recording->SetEndString(FRecord->Record_End->currentText());
  recording->SetTimeStamp_Enabled(FRecord->TimeStamp->isChecked());
  recording->SetTimeStamp_Format(FRecord->TimeStamp_Format->currentText());
  recording->SetTimeStamp_Delimiter(DecodeCharCodes(FRecord->TimeStamp_Delimiter->currentText()));
  recording->SetFileName(file);
  recording->CheckFileTarget();
  terminal->InsertComponent(recording.get());
  // It records from the wizard's instrument, which was set to the window's instrument before the
  // wizard ran.
  recording->SetInstrument(FRecord->CustomInstrument());
  terminal->SetRecording(recording.release());
}
