/*
 * Builds the shell every main window shares and starts it up. The constructor makes the action
 * hub, lays the ribbon above the page control, adds the hidden backstage File menu and builds the
 * actions, ribbon and status bar, in that order. FormCreate and then, on the first show, FormShow
 * each run as a series of independent steps. Afterwards, focus changes pick the active child
 * window, status tips go to the fourth status panel, and moves or resizes of the page area keep
 * the backstage over it. TActionHub drives every action's execute and update handlers from one
 * periodic timer.
 */
#include "ksMainForm.h"
#include "Application.h"
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "Ribbon.h"
#include "ksActionIcons.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksDockLayout.h"
#include "ksFileMenu.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksMenuItemHint.h"
#include "ksSplashForm.h"
#include "ksTerminalForm.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// ---- the action hub ----

TActionHub::TActionHub(QObject *parent) : QObject(parent) {
  // Updates run while the loop is idle, throttled; a busy loop still gets one per interval.
  FIdle = new QTimer(this);
  FIdle->setInterval(UpdateInterval);
  // Every tick runs all update handlers through Guarded, like the other handlers in this file, so
  // the action states follow the window at most UpdateInterval (100) ms late.
  connect(FIdle, &QTimer::timeout, this, [this] { Guarded([this] { UpdateActions(); }); });
  FIdle->start();
}

// Creates the action as a child of the hub's parent (the window), registers it by name and in
// creation order, and wires its trigger so that OnExecute runs first and the action's own Execute
// second.
QAction *TActionHub::Add(const QString &Name, const QString &Caption, std::function<void(QAction *)> Execute,
                         std::function<void(QAction *)> Update) {
  auto *a = new QAction(Caption, parent());
  a->setObjectName(Name);
  a->setIcon(ActionIcon(Name));
  a->setIconVisibleInMenu(true);
  // A repeated name replaces the hash entry, but FOrder keeps both actions, so UpdateActions would
  // still visit the older one.
  FActions.insert(Name, a);
  FOrder << a;
  // Without an Update nothing is stored; FUpdates.value then yields an empty function, which
  // UpdateActions skips.
  if (Update) FUpdates.insert(a, std::move(Update));
  // Execute is moved into the slot, so the action keeps its own copy for as long as the connection
  // lives.
  connect(a, &QAction::triggered, this, [this, a, Execute = std::move(Execute)] {
    Guarded([&] {
      if (OnExecute) OnExecute(a);
      if (Execute) Execute(a);
    });
  });
  return a;
}

// ActionsUpdate runs once first, then each stored handler in the order the actions were added.
// Only four actions carry a handler here, one per category, so each category is refreshed once per
// tick.
void TActionHub::UpdateActions() {
  if (OnUpdate) OnUpdate();
  for (QAction *a : FOrder)
    if (auto f = FUpdates.value(a)) f(a);
}

// ---- construction ----

TCustomMainForm::TCustomMainForm(QWidget *parent) : QMainWindow(parent), TComponent(nullptr) {
  setObjectName(QStringLiteral("MainForm"));
  FActions = new TActionHub(this);
  // ActionsExecute receives the action as a TObject only when its object is one; for a plain
  // QAction the dynamic_cast yields nullptr.
  FActions->OnExecute = [this](QAction *a) { ActionsExecute(dynamic_cast<TObject *>(static_cast<QObject *>(a))); };
  FActions->OnUpdate = [this] { ActionsUpdate(nullptr); };
  auto *central = new QWidget(this);
  auto *v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The ribbon sits on top; the page control below it takes stretch 1, so it gets all the height
  // the ribbon leaves.
  FToolbar = new TRibbon(central);
  FToolbar->setObjectName(QStringLiteral("Toolbar"));
  v->addWidget(FToolbar);
  FPages = new TPageControl(central);
  FPages->setObjectName(QStringLiteral("Pages"));
  v->addWidget(FPages, 1);
  setCentralWidget(central);
  // The dock layout needs the page control, so it is made after it; its children-changed notice
  // becomes Update_Children.
  FLayout = std::make_unique<TDockLayout>(this, FPages);
  FLayout->OnChildrenChanged = [this] { Update_Children(this); };
  FPages->SetOnChange(TNotifyEvent::Bind(this, [this](TObject *) { Pages_Change(); }));
  // The filter lets moves and resizes of the page area reposition the backstage (see eventFilter).
  FPages->installEventFilter(this);
  // The File menu lives hidden in the central widget and is laid over the page area when shown;
  // the ribbon's File button opens it.
  FFileMenu = new TfmeFileMenu(central);
  FFileMenu->setObjectName(QStringLiteral("FileMenu"));
  FFileMenu->hide();
  FToolbar->SetBackstage(FFileMenu);
  connect(FToolbar, &TRibbon::FileButtonClicked, this, [this] { Guarded([this] { FileMenu_Show(); }); });
  // The order matters: BuildRibbon looks actions up by name and uses FTimeStampGroup, so
  // BuildActions must run first, and an action looked up before it exists would be nullptr.
  BuildActions();
  BuildRibbon();
  BuildStatusBar();
  connect(qApp, &QApplication::focusChanged, this, &TCustomMainForm::FocusChanged);
  // FClipboardText is computed once here at construction and again on every clipboard change,
  // never on demand.
  auto clipboardChanged = [this] {
    const QMimeData *m = QApplication::clipboard()->mimeData();
    FClipboardText = m && m->hasText() && !m->text().isEmpty();
  };
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, clipboardChanged);
  clipboardChanged();
  resize(1024, 700);
}

TCustomMainForm::~TCustomMainForm() {
  // Set first, so Closing() already reports true to anything the teardown below triggers.
  FClosing = true;
  // Focus moving as children go would otherwise call Child_Activate on windows being destroyed.
  disconnect(qApp, &QApplication::focusChanged, this, &TCustomMainForm::FocusChanged);
  // a port box loses its focus as the window goes (and a box holding a listed name says it was
  // picked): that is no port change
  for (QComboBox *c : findChildren<QComboBox *>()) {
    c->disconnect(this);
    if (c->lineEdit()) c->lineEdit()->disconnect(this);
  }
  // Drops the window's own instrument before the child windows are deleted.
  SetInstrument(nullptr);
  // Child windows go before the layout that watches them.
  for (TCustomChildForm *c : Children())
    delete c;
  FLayout.reset();
}

QAction *TCustomMainForm::Action(const QString &Name) const { return FActions->Find(Name); }
QLabel *TCustomMainForm::StatusPanel(int Index) const {
  // Index 1 to 4 map to FStatus[0] to FStatus[3]: 1 is the clock, 4 the hint panel; 0 or 5 give
  // nullptr.
  return (Index >= 1 && Index <= 4) ? FStatus[Index - 1] : nullptr;
}
bool TCustomMainForm::AllowNoChildren() const { return FLayout->AllowNoChildren(); }
void TCustomMainForm::SetAllowNoChildren(bool Value) { FLayout->SetAllowNoChildren(Value); }

// Turns a table of definitions into actions, then adds the update handlers, the font actions' own
// connections, the exclusive time-stamp group, Help, the status tips, and the window-wide
// shortcuts.
void TCustomMainForm::BuildActions() {
  using TFn = void (TCustomMainForm::*)(TObject *);
  struct TDef {
    const char *Name;
    QString Caption;
    TFn Execute;
    QKeySequence Shortcut;
    bool AutoCheck;
  };
  // clang-format off
  const TDef defs[] = {
      {"Edit_Cut", tr("Cu&t"), &TCustomMainForm::Edit_CutExecute, QKeySequence(Qt::CTRL | Qt::Key_X), false},
      {"Edit_Copy", tr("&Copy"), &TCustomMainForm::Edit_CopyExecute, QKeySequence(Qt::CTRL | Qt::Key_C), false},
      {"Edit_Paste", tr("&Paste"), &TCustomMainForm::Edit_PasteExecute, QKeySequence(Qt::CTRL | Qt::Key_V), false},
      {"Edit_SelectAll", tr("Select &All"), &TCustomMainForm::Edit_SelectAllExecute, QKeySequence(Qt::CTRL | Qt::Key_A), false},
      {"Edit_ClearAll", tr("Clear Selection"), &TCustomMainForm::Edit_ClearAllExecute, {}, false},
      {"Edit_Undo", tr("&Undo"), &TCustomMainForm::Edit_UndoExecute, QKeySequence(Qt::CTRL | Qt::Key_Z), false},
      {"Edit_Delete", tr("&Delete"), &TCustomMainForm::Edit_DeleteExecute, {}, false},
      {"Format_Bold", tr("&Bold"), &TCustomMainForm::Format_BoldExecute, QKeySequence(Qt::CTRL | Qt::Key_B), true},
      {"Format_Italic", tr("&Italic"), &TCustomMainForm::Format_ItalicExecute, QKeySequence(Qt::CTRL | Qt::Key_I), true},
      {"Format_Underline", tr("&Underline"), &TCustomMainForm::Format_UnderlineExecute, QKeySequence(Qt::CTRL | Qt::Key_U), true},
      {"Format_StrikeOut", tr("&Strikeout"), &TCustomMainForm::Format_StrikeOutExecute, {}, true},
      // No window of ours holds rich text, so these stay disabled (Format_Update).
      {"Format_Bullets", tr("&Bullets"), nullptr, {}, true},
      {"Format_AlignLeft", tr("Align &Left"), nullptr, {}, true},
      {"Format_AlignCenter", tr("&Center"), nullptr, {}, true},
      {"Format_AlignRight", tr("Align &Right"), nullptr, {}, true},
      {"Format_FontEdit", tr("Select &Font..."), nullptr, {}, false},
      {"Format_FontGrow", tr("Grow Font"), nullptr, {}, false},
      {"Format_FontShrink", tr("Shrink Font"), nullptr, {}, false},
      {"Port_Connect", tr("Connect"), &TCustomMainForm::Port_ConnectExecute, {}, true},
      {"Port_Disconnect", tr("Disconnect"), &TCustomMainForm::Port_DisconnectExecute, {}, true},
      {"Port_Settings", tr("Settings"), nullptr, {}, false},
      {"Port_Configure", tr("Configure"), &TCustomMainForm::Port_ConfigureExecute, {}, false},
      {"Port_Download", tr("Download"), &TCustomMainForm::Port_DownloadExecute, {}, false},
      {"Record_Start", tr("Record"), &TCustomMainForm::Record_Start_Execute, {}, true},
      {"Record_Pause", tr("Pause"), &TCustomMainForm::Record_Pause_Execute, {}, true},
      {"Record_Stop", tr("Stop"), &TCustomMainForm::Record_Stop_Execute, {}, false},
      {"Port_LocalEcho", tr("Local Echo"), &TCustomMainForm::Port_Change, {}, true},
      {"Port_WordWrap", tr("Wrap"), &TCustomMainForm::Port_Change, {}, true},
      {"Port_Hex", tr("Hex"), &TCustomMainForm::Port_Change, {}, true},
      // Toggled too, though the terminal options (Port_Change) decide their state.
      {"Port_Codes", tr("Control Codes"), &TCustomMainForm::Port_Change, {}, true},
      {"Port_ExtChars", tr("Extended Characters"), &TCustomMainForm::Port_Change, {}, true},
      {"Port_Upload", tr("Send File ..."), &TCustomMainForm::Port_Upload_Execute, {}, false},
      {"Port_TimeStamp", tr("Time Stamp"), &TCustomMainForm::Port_Change, {}, true},
      // A ribbon or menu command passes the window itself as Sender, so a kind with a settings
      // wizard runs it step by step.
      {"New_Terminal", tr("Terminal"), &TCustomMainForm::New_Terminal_Execute, {}, false},
      {"New_TimeSeries", tr("Time Series"), &TCustomMainForm::New_TimeSeries_Execute, {}, false},
      {"New_Profile", tr("Profile"), &TCustomMainForm::New_Profile_Execute, {}, false},
      {"New_Table", tr("Table"), &TCustomMainForm::New_Table_Execute, {}, false},
      {"New_Values", tr("Values"), &TCustomMainForm::New_Values_Execute, {}, false},
      {"New_Multiplexer", tr("Multiplexer"), &TCustomMainForm::New_Multiplexer_Execute, {}, false},
      {"New_Polar", tr("Polar"), &TCustomMainForm::New_Polar_Execute, {}, false},
      {"New_Scatter", tr("Scatter"), &TCustomMainForm::New_Scatter_Execute, {}, false},
  };
  // clang-format on
  for (const TDef &d : defs) {
    const QString name = QString::fromLatin1(d.Name);
    // New_ actions receive the window itself as Sender and every other handler receives nullptr.
    // For example, New_Table runs New_Table_Execute(this) while Edit_Copy runs
    // Edit_CopyExecute(nullptr). Every action bound to Port_Change goes to PortChange with the
    // action instead.
    const bool isNew = name.startsWith(QStringLiteral("New_"));
    std::function<void(QAction *)> execute;
    if (d.Execute)
      execute = [this, fn = d.Execute, isNew](QAction *a) {
        // A terminal option tells the port handler which option it is.
        if (fn == &TCustomMainForm::Port_Change) return PortChange(a);
        (this->*fn)(isNew ? static_cast<TObject *>(static_cast<TComponent *>(this)) : nullptr);
      };
    // A definition with a null Execute gets an empty function, so triggering it runs only
    // OnExecute.
    QAction *a = FActions->Add(name, d.Caption, execute);
    // A checkable action flips its own checked state on each trigger before its handlers see it.
    a->setCheckable(d.AutoCheck);
    if (!d.Shortcut.isEmpty()) a->setShortcut(d.Shortcut);
  }
  // Looks an action up by name; a name that was never added gives nullptr.
  auto act = [this](const char *n) { return Action(QString::fromLatin1(n)); };
  // The update handlers: each sets the states of its whole category.
  FActions->SetUpdate(act("Edit_Cut"), [this](QAction *) { Edit_Update(nullptr); });
  FActions->SetUpdate(act("Format_Bold"), [this](QAction *) { Format_Update(nullptr); });
  FActions->SetUpdate(act("Port_Connect"), [this](QAction *) { Port_Update(nullptr); });
  FActions->SetUpdate(act("Record_Start"), [this](QAction *) { Record_Update(nullptr); });
  // Grow and Shrink have no Execute in the table, so these connections give them their effect.
  // They are connected after the hub's own slot, so ActionsExecute still runs before
  // Format_Change.
  for (const char *n : {"Format_FontGrow", "Format_FontShrink"})
    connect(act(n), &QAction::triggered, this, [this, a = act(n)] { Guarded([&] { Format_Change(a); }); });
  connect(act("Format_FontEdit"), &QAction::triggered, this, [this] {
    // Format_FontEditExecute seeds FFontDialogFont from the child's font; only when the dialog
    // returns true is the chosen font applied through Format_Change.
    Guarded([this] {
      Format_FontEditExecute(nullptr);
      if (Dialogs().FontDialog(FFontDialogFont)) Format_Change(Action(QStringLiteral("Format_FontEdit")));
    });
  });
  // The group is exclusive, so checking one stamp mode unchecks the other two; each one reports to
  // PortChange with itself as Sender.
  FTimeStampGroup = new QActionGroup(this);
  for (const auto &[name, caption] :
       std::initializer_list<std::pair<const char *, QString>>{{"Port_TimeStamp_None", tr("&None")},
                                                               {"Port_TimeStamp_DateTime", tr("&Date/Time")},
                                                               {"Port_TimeStamp_Relative", tr("&Relative")}}) {
    QAction *a = FActions->Add(QString::fromLatin1(name), caption, [this](QAction *x) { PortChange(x); });
    a->setCheckable(true);
    FTimeStampGroup->addAction(a);
  }
  // None starts checked, so exactly one mode is checked from the start.
  act("Port_TimeStamp_None")->setChecked(true);
  // Help is added outside the table because its handler takes no Sender.
  FActions->Add(QStringLiteral("Toolbar_Help"), tr("Help"), [this](QAction *) { Toolbar_Help_Execute(); });
  // Shortcuts work wherever the focus is in the window.
  addActions(FActions->Actions());
  // The texts are only marked for translation here and translated at tr(tip); a status tip then
  // reaches event() and lands in the fourth panel.
  const std::pair<const char *, const char *> tips[] = {
      {"New_Table", QT_TR_NOOP("Opens a new table window")},
      {"New_Values", QT_TR_NOOP("Opens a new values window")},
      {"New_TimeSeries", QT_TR_NOOP("Opens a new time-series chart")},
      {"New_Profile", QT_TR_NOOP("Opens a new profile chart")},
      {"New_Scatter", QT_TR_NOOP("Opens a new scatter chart")},
      {"New_Polar", QT_TR_NOOP("Opens a new polar chart")},
      {"New_Terminal", QT_TR_NOOP("Opens a new terminal window")},
      {"Port_Connect", QT_TR_NOOP("Connects or disconnects the instrument")},
      {"Record_Start", QT_TR_NOOP("Records the instrument's data to a file")}};
  for (const auto &[name, tip] : tips)
    act(name)->setStatusTip(tr(tip));
}

// Fills the Home and Terminal pages. Actions shared by both pages get distinct button names
// through suffixes, so each button can be found by name.
void TCustomMainForm::BuildRibbon() {
  FHomePage = FToolbar->AddPage(QStringLiteral("Home"), tr("Home"));
  FTerminalPage = FToolbar->AddPage(QStringLiteral("Terminal"), tr("Terminal"));
  auto act = [this](const char *n) { return Action(QString::fromLatin1(n)); };

  FNewGroup = FHomePage->AddGroup(QStringLiteral("New_Toolbar"), tr("New"));
  // The drop-down that offers both Table and Values under one button; UpdateNewButtons decides
  // whether it is used.
  FNewTableMenu = new QMenu(this);
  FNewTableMenu->setObjectName(QStringLiteral("New_Table_Menu"));
  FNewTableMenu->addAction(act("New_Table"));
  FNewTableMenu->addAction(act("New_Values"));
  FNewTableButton = FNewGroup->AddLargeButton(act("New_Table"));
  FNewValuesButton = FNewGroup->AddLargeButton(act("New_Values"));
  for (const char *n : {"New_TimeSeries", "New_Profile", "New_Scatter", "New_Polar", "New_Terminal"})
    FNewGroup->AddLargeButton(act(n));

  // Builds a clipboard group on a page from the same Edit actions; only the Terminal page's copy
  // passes upload and gets Send File, whose menu is filled each time it is about to show.
  auto clipboard = [&](TRibbonPage *page, const QString &name, bool upload) {
    TRibbonGroup *g = page->AddGroup(name, tr("Clipboard"));
    g->AddLargeButton(act("Edit_Paste"), name + QStringLiteral("_Paste"));
    g->AddSmallButton(act("Edit_Cut"), name + QStringLiteral("_Cut"));
    g->AddSmallButton(act("Edit_Copy"), name + QStringLiteral("_Copy"));
    g->AddSmallButton(act("Edit_Delete"), name + QStringLiteral("_Delete"));
    g->AddSmallButton(act("Edit_SelectAll"), name + QStringLiteral("_SelectAll"));
    g->AddSmallButton(act("Edit_ClearAll"), name + QStringLiteral("_ClearAll"));
    if (upload) {
      auto *menu = new QMenu(this);
      menu->setObjectName(QStringLiteral("Port_Upload_Menu"));
      connect(menu, &QMenu::aboutToShow, this, [this, menu] { Guarded([this, menu] { Port_Upload_Update(menu); }); });
      g->AddSmallButton(act("Port_Upload"), {}, menu);
    }
  };
  clipboard(FHomePage, QStringLiteral("Clipboard_Toolbar"), false);

  TRibbonGroup *format = FHomePage->AddGroup(QStringLiteral("Format_Toolbar"), tr("Format"));
  FFormat_FontName = new QComboBox(format);
  FFormat_FontName->setObjectName(QStringLiteral("Format_FontName"));
  // The name box stays wide enough for 14 characters whichever family is current.
  FFormat_FontName->setMinimumContentsLength(14);
  FFormat_FontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FFormat_FontSize = new QComboBox(format);
  FFormat_FontSize->setObjectName(QStringLiteral("Format_FontSize"));
  // The size box is editable, so any size can be typed besides the listed 8 to 28.
  FFormat_FontSize->setEditable(true);
  for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28})
    FFormat_FontSize->addItem(QString::number(s));
  format->AddSmallWidget(FFormat_FontName);
  // A 16-pixel auto-raise button for an action, named "<action>_Button".
  auto small = [&](TRibbonGroup *g, const char *n) {
    auto *b = new QToolButton(g);
    b->setDefaultAction(act(n));
    b->setObjectName(QString::fromLatin1(n) + QStringLiteral("_Button"));
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
  };
  // The first column holds the font name, then a row of Bold, Italic, Underline and Strikeout,
  // then a row of Grow and Shrink; the size box opens the second column.
  format->AddSmallRow({small(format, "Format_Bold"), small(format, "Format_Italic"), small(format, "Format_Underline"),
                       small(format, "Format_StrikeOut")});
  format->AddSmallRow({small(format, "Format_FontGrow"), small(format, "Format_FontShrink")});
  format->NewColumn();
  format->AddSmallWidget(FFormat_FontSize);
  format->SetOptionButtonVisible(true);
  connect(format, &TRibbonGroup::OptionClick, this, [this] { Guarded([this] { Format_ToolbarOptionClick(); }); });
  // The program's own writes (Child_Update) are not the user's choice.
  connect(FFormat_FontName, &QComboBox::textActivated, this, [this] {
    if (FPortChange == 0) Guarded([this] { Format_Change(FFormat_FontName); });
  });
  // A size counts when picked from the list or confirmed with Enter in its text, not on every
  // keystroke.
  auto sizeChosen = [this] {
    if (FPortChange == 0) Guarded([this] { Format_Change(FFormat_FontSize); });
  };
  connect(FFormat_FontSize, &QComboBox::textActivated, this, sizeChosen);
  connect(FFormat_FontSize->lineEdit(), &QLineEdit::returnPressed, this, sizeChosen);

  TRibbonGroup *instrument = FHomePage->AddGroup(QStringLiteral("Instrument_Toolbar"), tr("Instrument"));
  // The same instrument actions appear on both pages; the Home copies are named with "_Home" so
  // the two sets of buttons differ by name.
  for (const char *n : {"Port_Configure", "Port_Download", "Record_Start", "Port_Connect"})
    instrument->AddLargeButton(act(n), QString::fromLatin1(n) + QStringLiteral("_Home"));

  TRibbonGroup *connection = FTerminalPage->AddGroup(QStringLiteral("Connection_Toolbar"), tr("Connection"));
  FTerminalConnect = connection->AddLargeButton(act("Port_Connect"), QStringLiteral("Terminal_Connect"));
  for (const char *n : {"Port_Configure", "Port_Download", "Record_Start"})
    connection->AddLargeButton(act(n));

  TRibbonGroup *settings = FTerminalPage->AddGroup(QStringLiteral("Settings_Toolbar"), tr("Settings"));
  // Makes one port box: editable, no completer, and at least the given number of characters wide.
  auto combo = [&](const QString &name, int chars) {
    auto *c = new TPortComboBox(settings);
    c->setObjectName(name);
    c->setEditable(true);
    // a port goes as typed: completing it from the list on Enter would connect another one
    c->setCompleter(nullptr);
    c->setMinimumContentsLength(chars);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
  };
  // Each box is shown with its label: Device, Host, Port, Baud.
  FTerminal_Port_BLE = combo(QStringLiteral("Terminal_Port_BLE"), 16);
  FTerminal_Port_TCP = combo(QStringLiteral("Terminal_Port_TCP"), 16);
  FTerminal_Port = combo(QStringLiteral("Terminal_Port"), 16);
  FTerminal_Port_COM = combo(QStringLiteral("Terminal_Port_COM"), 16);
  settings->AddSmallWidget(FTerminal_Port_BLE, tr("Device:"));
  settings->AddSmallWidget(FTerminal_Port_TCP, tr("Host:"));
  settings->AddSmallWidget(FTerminal_Port, tr("Port:"));
  settings->AddSmallWidget(FTerminal_Port_COM, tr("Baud:"));
  settings->NewColumn();
  // The Time Stamp button drops down the three exclusive stamp modes.
  auto *stampMenu = new QMenu(this);
  stampMenu->setObjectName(QStringLiteral("Port_TimeStamp_Menu"));
  stampMenu->addActions(FTimeStampGroup->actions());
  settings->AddSmallButton(act("Port_LocalEcho"));
  settings->AddSmallButton(act("Port_WordWrap"));
  settings->AddSmallButton(act("Port_TimeStamp"), {}, stampMenu);
  settings->NewColumn();
  settings->AddSmallButton(act("Port_Hex"));
  settings->AddSmallButton(act("Port_Codes"));
  settings->AddSmallButton(act("Port_ExtChars"));
  settings->SetOptionButtonVisible(true);
  connect(settings, &TRibbonGroup::OptionClick, this, [this] { Guarded([this] { Port_Settings_Execute(nullptr); }); });
  BuildPortControls();
  // The Terminal page's clipboard group is the one with Send File.
  clipboard(FTerminalPage, QStringLiteral("Terminal_Clipboard_Toolbar"), true);

  FToolbar->AddTabRowButton(act("Toolbar_Help"), QStringLiteral("Toolbar_Help"));
  FToolbar->FileButton()->setObjectName(QStringLiteral("FileMenu_Button"));
}

// Four labels: the clock, two plain panels and the hint panel, which stretches.
void TCustomMainForm::BuildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  for (int i = 0; i < 4; ++i) {
    FStatus[i] = new QLabel(bar);
    FStatus[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
    FStatus[i]->setContentsMargins(4, 0, 4, 0);
  }
  // Wide enough for an eight-character time plus 12 pixels of margin.
  FStatus[0]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12);
  FStatus[0]->setAlignment(Qt::AlignCenter);
  // The hint panel takes what the others leave.
  bar->addWidget(FStatus[0]);
  bar->addWidget(FStatus[1]);
  bar->addWidget(FStatus[2]);
  bar->addWidget(FStatus[3], 1);
  FClock = new QTimer(this);
  // The clock ticks once a second; the direct tick() call fills the panel at once rather than
  // after the first second.
  FClock->setInterval(1000);
  auto tick = [this] { FStatus[0]->setText(FormatDateTime(QStringLiteral("hh:nn:ss"), Now())); };
  connect(FClock, &QTimer::timeout, this, tick);
  tick();
  FClock->start();
}

// Any exception from Fn is caught here and passed to HandleCurrentException, so the caller goes on
// with its next step.
void TCustomMainForm::Step(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (...) {
    HandleCurrentException();
  }
}

// ---- start-up ----

void TCustomMainForm::FormCreate(TObject *Sender) {
  // Each step stands alone: a failure in one is reported and the later steps still run.
  Step([this] {
    const QString exe = QCoreApplication::applicationFilePath();
    FApplication = QFileInfo(exe).fileName();
    // A title already set is kept; otherwise the executable's name without its extension becomes
    // the title.
    if (TApplication::Title().isEmpty()) TApplication::SetTitle(QFileInfo(exe).completeBaseName());
    TFileVersionInfo info;
    GetFileVersionRec(exe, info);
    FVersion = VersionToStr(info.MajorVersion, info.MinorVersion, info.Release, 1270);
    // The Help tooltip reads "Help", the title and the version.
    Action(QStringLiteral("Toolbar_Help"))->setToolTip(tr("Help ") + TApplication::Title() + u' ' + FVersion);
    setWindowTitle(TApplication::Title() + QStringLiteral(" [Untitled]"));
    setWindowIcon(QApplication::windowIcon());
  });
  // Any missing link (no catalog, no instrument list) or an empty list gives false.
  Step([this] { FInstrumentsExist = Catalog && Catalog->Instruments() && Catalog->Instruments()->Count() > 0; });
  Step([this] {
    FFileMenu->SetDefaultFilter(QStringLiteral("Kestrane Workspace Files (*.ksw)|*.ksw"));
    FFileMenu->SetDefaultExt(QStringLiteral("ksw"));
    // The File menu asks the window for the current workspace name, and its open, save, close,
    // recent and exit commands call back into the window.
    FFileMenu->SetOnGetFileName(TGetFileName::Bind(this, [this](TObject *, QString &n) { n = FWorkspaceFileName; }));
    FFileMenu->SetOnCloseFile(TNotifyEvent::Bind(this, [this](TObject *s) { File_Close_Execute(s); }));
    FFileMenu->SetOpenFile(TFileEvent::Bind(this, [this](TObject *s, const QString &n) { OpenFile(s, n); }));
    FFileMenu->SetSaveFile(TFileEvent::Bind(this, [this](TObject *, const QString &n) { SaveWorkspace(n); }));
    FFileMenu->SetOnRecentChanged(TNotifyEvent::Bind(this, [this](TObject *) {
      if (Catalog) FFileMenu->SaveRecent(Catalog->Registry());
    }));
    FFileMenu->SetOnExit(TNotifyEvent::Bind(this, [this](TObject *) { FileMenu_Hide(); }));
  });
  Step([this] {
    // Signals are blocked while the families are listed and the current one is set, so filling the
    // list is never taken as a user's choice.
    QSignalBlocker block(FFormat_FontName);
    FFormat_FontName->addItems(QFontDatabase::families());
    // Each name is shown in its own font.
    for (int i = 0; i < FFormat_FontName->count(); ++i)
      FFormat_FontName->setItemData(i, QFont(FFormat_FontName->itemText(i)), Qt::FontRole);
    // When the window font's family is not among the families, findText gives -1 and no name is
    // selected.
    FFormat_FontName->setCurrentIndex(FFormat_FontName->findText(font().family()));
  });
  Step([this] {
    // The COM settings are formatted with an empty device, then everything up to the first colon
    // is cut off. Without a colon indexOf gives -1 and mid(0) keeps the whole text.
    QString com = FormatCOMPortText(QString(), 115200, QStringLiteral("N"), QStringLiteral("8"), QStringLiteral("1"));
    com = com.mid(com.indexOf(u':') + 1); // the settings without a device
    FTerminal_Port_COM->setEditText(com);
    // Without a recent host and port the box stays empty rather than showing "tcp://:0".
    if (Catalog && !Catalog->TCPHost().isEmpty() && Catalog->TCPPort() != 0)
      FTerminal_Port_TCP->setEditText(FormatTCPAddress(QStringLiteral("tcp"), Catalog->TCPHost(), Catalog->TCPPort()));
  });
  Step([this] { SystemEvents()->Execute(this, QStringLiteral("Initializing"), QString()); });
  Step([this, Sender] {
    // The Terminal page starts hidden before the first Child_Activate, which receives FormCreate's
    // Sender.
    FToolbar->SetTabVisible(FTerminalPage, false);
    Child_Activate(Sender);
  });
  Step([this] {
    // Only with the debug switch and a catalog.
    if (DebugMode && Catalog) ExportActionImages();
  });
  // An empty name shows "[Untitled]" and leaves the recent list alone.
  Step([this] { SetWorkspaceFileName(QString()); });
  Step([this] {
    // Home is selected only when its tab is visible.
    if (FToolbar->TabVisible(FHomePage)) FToolbar->SetActivePage(FHomePage);
  });
  // Menu items show their hints in the status bar.
  Step([this] { FMenuItemHint = new TMenuItemHint(this, FStatus[3]); });
}

void TCustomMainForm::FormShow(TObject *) {
  Step([this] {
    // The recent files are read when the window first shows, not at creation.
    if (Catalog) FFileMenu->LoadRecent(Catalog->Registry());
  });
  Step([this] { UpdateNewButtons(); });
  Step([this] {
    // Runs the shared execute handler once with no action, then refreshes every action at once
    // instead of waiting up to 100 ms for the first tick.
    ActionsExecute(nullptr);
    FActions->UpdateActions();
  });
  Step([this] {
    // A snapshot of the terminal settings as first shown; FTerminalSettingsTaken records that the
    // snapshot exists.
    for (const auto &[name, value] : TerminalSettings())
      FTerminalSettingsKept.insert(name, value);
    FTerminalSettingsTaken = true;
  });
}

// Shows only the New commands whose window kind is registered with a form class. With both Table
// and Values, the Table button drops down both and the Values button hides. With only Values, the
// Values button shows its own action. With none of the kinds, the group hides.
void TCustomMainForm::UpdateNewButtons() {
  const auto &reg = ChildFormRegister();
  auto has = [&](TChildFormType t) { return bool(reg[size_t(t)].FormClass); };
  const std::pair<const char *, TChildFormType> kinds[] = {{"New_Table", cfTable},           {"New_Values", cfValues},
                                                           {"New_TimeSeries", cfTimeSeries}, {"New_Profile", cfProfile},
                                                           {"New_Scatter", cfScatter},       {"New_Polar", cfPolar},
                                                           {"New_Terminal", cfTerminal}};
  // Ribbon buttons do not follow their action's visibility by themselves.
  for (const auto &[name, kind] : kinds) {
    Action(QString::fromLatin1(name))->setVisible(has(kind));
    if (auto *b = FNewGroup->findChild<QToolButton *>(QString::fromLatin1(name) + QStringLiteral("_Button")))
      b->setVisible(has(kind));
  }
  const bool both = has(cfTable) && has(cfValues);
  FNewTableButton->setMenu(both ? FNewTableMenu : nullptr);
  FNewTableButton->setPopupMode(both ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  if (both) {
    FNewValuesButton->removeAction(Action(QStringLiteral("New_Values")));
    FNewValuesButton->hide();
  } else {
    FNewValuesButton->setDefaultAction(Action(QStringLiteral("New_Values")));
    FNewValuesButton->setVisible(has(cfValues));
  }
  // A group with nothing to offer leaves the ribbon rather than showing an empty box.
  bool any = false;
  for (const auto &[name, kind] : kinds)
    any = any || has(kind);
  FNewGroup->setVisible(any);
}

void TCustomMainForm::FormActivate(TObject *) {
  if (TdlgSplash *splash = dlgSplash()) splash->Terminate(2);
}

void TCustomMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // Only the first non-spontaneous show counts; FActivated keeps later shows from repeating the
  // start-up.
  if (!event->spontaneous() && !FActivated) {
    FActivated = true;
    // FormShow runs within this show; FormActivate is queued with a zero delay and runs after
    // control returns to the event loop.
    Step([this] { FormShow(this); });
    // The first activation: the splash closes a while after the window is up.
    QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(this); }); });
  }
}

void TCustomMainForm::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  // Keeps the backstage over the page area as the window changes size.
  Pages_Resize();
}

bool TCustomMainForm::eventFilter(QObject *watched, QEvent *event) {
  // The page area can also move or resize without the window doing so, for example when the
  // ribbon's height changes.
  if (watched == FPages && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) Pages_Resize();
  return QMainWindow::eventFilter(watched, event);
}

void TCustomMainForm::Pages_Resize() {
  // Does nothing until both the File menu and the page area exist.
  if (FFileMenu && FPages) FFileMenu->setGeometry(FileMenuArea());
}

// The backstage covers the page area, below the ribbon.
QRect TCustomMainForm::FileMenuArea() const { return FPages->geometry(); }

void TCustomMainForm::FileMenu_Hide() { FFileMenu->hide(); }

bool TCustomMainForm::event(QEvent *event) {
  if (event->type() == QEvent::StatusTip) {
    // The application hint goes to the fourth panel.
    FStatus[3]->setText(static_cast<QStatusTipEvent *>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

// ---- children ----

std::vector<TCustomChildForm *> TCustomMainForm::Children() const {
  std::vector<TCustomChildForm *> out;
  // Empty once the layout is gone, as it is at the end of the destructor.
  if (!FLayout) return out;
  for (TDockWindow *w : FLayout->Children())
    if (auto *c = qobject_cast<TCustomChildForm *>(w)) out.push_back(c);
  return out;
}

TCustomChildForm *TCustomMainForm::ActiveChild() const {
  // Walks up from the focused widget to the nearest child window and returns it only when it
  // belongs to this window. Focus in the ribbon, in nothing, or in another window's child falls
  // back to FActiveChild, which becomes nullptr once that window is deleted.
  for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (auto *c = qobject_cast<TCustomChildForm *>(w)) {
      for (TCustomChildForm *mine : Children())
        if (mine == c) return c;
      break;
    }
  return FActiveChild;
}

TCustomInstrument *TCustomMainForm::CurrentInstrument() const {
  // The window's own instrument wins over the active child's.
  if (FInstrument) return FInstrument;
  TCustomChildForm *c = ActiveChild();
  return c ? c->Instrument() : nullptr;
}

void TCustomMainForm::FocusChanged(QWidget *, QWidget *Now) {
  // The platform's OnEnter of a child window; a workspace being loaded activates its own at the end.
  if (FLoadingWorkspace > 0) return;
  // Only the nearest child window above the new focus counts; it is activated when it is ours and
  // not already active, and the search stops there either way.
  for (QWidget *w = Now; w; w = w->parentWidget())
    if (auto *c = qobject_cast<TCustomChildForm *>(w)) {
      for (TCustomChildForm *mine : Children())
        if (mine == c && c != FActiveChild) Guarded([this, c] { Child_Activate(c); });
      return;
    }
}

bool TCustomMainForm::IsRecording(TCustomChildForm *Child) {
  // Checked in order: no child gives false, an own instrument decides alone, then a recording
  // terminal, then the child's instrument, and last whether the child is processing.
  if (!Child) return false;
  if (FInstrument) return FInstrument->Recording();
  // A terminal window records through the packet attached to it; its instrument's raw capture
  // counts too.
  if (auto *terminal = qobject_cast<TfrmTerminal *>(Child); terminal && terminal->Recording()) return true;
  if (Child->Instrument() && Child->Instrument()->Recording()) return true;
  return Child->Processing();
}

// Notification below clears FInstrument when that instrument is removed.
void TCustomMainForm::SetInstrument(TksInstrument *Value) { SetWatched(FInstrument, Value); }

void TCustomMainForm::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FInstrument) FInstrument = nullptr;
  // The active file is cleared when the component being removed is that file.
  if (auto *file = dynamic_cast<TksFile *>(AComponent); file && file == GetActiveFile()) SetActiveFile(nullptr);
}

void TCustomMainForm::SetWorkspaceFileName(const QString &Name) {
  // Absolute at once: Save must write where the file was opened, wherever the folder moves to.
  FWorkspaceFileName = Name.isEmpty() ? Name : QDir::cleanPath(QFileInfo(Name).absoluteFilePath());
  const QString shown = Name.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(Name).completeBaseName();
  setWindowTitle(TApplication::Title() + QStringLiteral(" [") + shown + u']');
  // Only a file that exists enters the recent list, which is then written back through the
  // catalog's registry when there is a catalog.
  if (!Name.isEmpty() && QFileInfo::exists(FWorkspaceFileName)) {
    FFileMenu->InsertRecent(FWorkspaceFileName, false);
    if (Catalog) FFileMenu->SaveRecent(Catalog->Registry());
  }
}

void TPortComboBox::showPopup() {
  // OnDropDown runs before the popup opens, so the list shows what it just filled in.
  if (OnDropDown) Guarded(OnDropDown);
  QComboBox::showPopup();
}

void TPortComboBox::mouseDoubleClickEvent(QMouseEvent *Event) {
  if (OnDoubleClick) Guarded(OnDoubleClick);
  QComboBox::mouseDoubleClickEvent(Event);
}

bool TPortComboBox::eventFilter(QObject *Watched, QEvent *Event) {
  // A double click on the editable text reaches the box here rather than through
  // mouseDoubleClickEvent.
  if (Watched == lineEdit() && Event->type() == QEvent::MouseButtonDblClick && OnDoubleClick) Guarded(OnDoubleClick);
  return QComboBox::eventFilter(Watched, Event);
}

// Both calls only pass through to the dock layout.
void TCustomMainForm::DisableRedraw() { FLayout->DisableRedraw(); }
void TCustomMainForm::EnableRedraw() { FLayout->EnableRedraw(); }

void TCustomMainForm::Toolbar_Help_Execute() {
  // An existing help file is opened with the desktop's default viewer. Otherwise the splash serves
  // as the About box: the program's own splash when it exists, else a temporary one that is
  // destroyed once its modal run ends.
  TdlgSplash *splash = dlgSplash();
  const QString help = Catalog ? Catalog->HelpFile() : QString();
  if (!help.isEmpty() && QFileInfo::exists(help)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
    return;
  }
  std::unique_ptr<TdlgSplash> own;
  if (!splash) {
    own = std::make_unique<TdlgSplash>(this);
    splash = own.get();
  }
  splash->exec();
}
