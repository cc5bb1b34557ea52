#include "IconTheme.h"
#include "ksMainForm.h"
#include "Application.h"
#include "PageControl.h"
#include "Registry.h"
#include "Ribbon.h"
#include "TestSupport.h"
#include "ksCommon.h"
#include "ksFileMenu.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QMenu>
#include <QStatusTipEvent>
#include <QToolButton>

namespace {
class TFakeInstrument : public TCustomInstrument {
public:
  using TCustomInstrument::TCustomInstrument;
  bool GetConnected() override { return FActive; }
};

// Its first disconnect fails (the line stays up).
class TStickyInstrument : public TFakeInstrument {
public:
  using TFakeInstrument::TFakeInstrument;
  int Refusals = 1;
  void Disconnect() override {
    if (Refusals-- > 0) return;
    TFakeInstrument::Disconnect();
  }
};

// A child whose instrument connects without a port.
class TFakeChild : public TCustomChildForm {
public:
  using TCustomChildForm::TCustomChildForm;
  void FormCreate(TObject *Sender) override {
    TCustomChildForm::FormCreate(Sender);
    SetInstrument(new TFakeInstrument(this));
    Instrument()->SetPortName("tcp://127.0.0.1:1");
  }
};

// A main window with a question of its own at close, as Quillet asks for its data files, and
// a file list of its own.
class TTestMain : public TCustomMainForm {
public:
  QStringList Added;
  bool AskFiles = false;
  bool CancelInWorkspaceClose = false;
  bool ThrowAtActivate = false;
  bool QueryClose(TObject *) override {
    return !AskFiles || MessageDlg("Save file \"a.ksd\"", mtConfirmation, mbYesNoCancel) != mrCancel;
  }
  void Workspace_Close(TObject *Sender) override {
    if (CancelInWorkspaceClose) throw Exception("Close Workspace Cancelled");
    TCustomMainForm::Workspace_Close(Sender);
  }
  void Child_Activate(TObject *Sender) override {
    if (ThrowAtActivate) throw Exception("activation failed");
    TCustomMainForm::Child_Activate(Sender);
  }
  TCustomChildForm *LastActivated() const { return FActiveChild; }
  TksFile *AddFile(const QString &FileName) override {
    if (Closing()) return nullptr;
    Added << FileName;
    return nullptr;
  }
};

struct TMainFixture : testing::Test {
  TTempDir Config;
  TDialogScope Dialogs;
  std::unique_ptr<TCatalog> Module;
  TMainFixture() {
    SetSettingsFolder(Config.Path());
    Module = std::make_unique<TCatalog>();
    ClearChildForms();
  }
  ~TMainFixture() override {
    ClearChildForms();
    Module.reset();
    SetSettingsFolder(QString());
  }
  std::unique_ptr<TTestMain> Show() {
    auto form = NewMainForm<TTestMain>();
    form->resize(1000, 700);
    form->show();
    QApplication::processEvents();
    return form;
  }
  static void RegisterAll() {
    const std::pair<TChildFormType, const char *> kinds[] = {
        {cfTerminal, "Terminal"}, {cfTimeSeries, "TimeSeries"}, {cfProfile, "Profile"}, {cfScatter, "Scatter"},
        {cfPolar, "Polar"},       {cfTable, "Table"},           {cfValues, "Values"}};
    for (const auto &[kind, name] : kinds)
      RegisterChildForm(kind, ChildFormClassOf<TFakeChild>(), name, QString(name) + " Window");
  }
};

const char *const NewActions[] = {"New_Table",   "New_Values", "New_TimeSeries", "New_Profile",
                                  "New_Scatter", "New_Polar",  "New_Terminal"};
} // namespace

// The terminal program's register (terminal only) shows only New Terminal and no drop-down on
// the Table button; the full register shows every kind, Table with its Table/Values menu.
TEST_F(TMainFixture, NewActionsFollowTheRegister) {
  RegisterChildForm(cfTerminal, ChildFormClassOf<TFakeChild>(), "Terminal", "Terminal Window");
  {
    auto form = Show();
    for (const char *n : NewActions)
      EXPECT_EQ(form->Action(n)->isVisible(), QString(n) == "New_Terminal") << n;
    auto *table = form->findChild<QToolButton *>("New_Table_Button");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->menu(), nullptr);
    EXPECT_FALSE(table->isVisible());
    EXPECT_TRUE(form->findChild<QToolButton *>("New_Terminal_Button")->isVisible());
  }
  RegisterAll();
  auto form = Show();
  for (const char *n : NewActions)
    EXPECT_TRUE(form->Action(n)->isVisible()) << n;
  auto *table = form->findChild<QToolButton *>("New_Table_Button");
  ASSERT_NE(table->menu(), nullptr);
  EXPECT_EQ(table->menu()->actions().size(), 2);
  EXPECT_FALSE(form->findChild<QToolButton *>("New_Values_Button")->isVisible());
  // a New action makes a numbered window of its kind
  form->Action("New_Table")->trigger();
  form->Action("New_Table")->trigger();
  ASSERT_EQ(form->Children().size(), 2u);
  EXPECT_EQ(form->Children()[1]->windowTitle(), "Table2");
  EXPECT_TRUE(form->Modified());
}

// 25 unpinned and a pinned workspace with "&" in the settings store: the File menu shows 20 and
// the pinned one when the window opens; naming an existing workspace stores it first, with a
// single "&".
TEST_F(TMainFixture, RecentWorkspacesThroughTheSettingsStore) {
  TRegistryIniFile *reg = Catalog->Registry();
  for (int i = 1; i <= 25; ++i)
    reg->WriteString("Recent\\Workspaces\\Variable", QString::number(i), QStringLiteral("/w/u%1.ksw").arg(i));
  const QString pinned = Config.File("tide & level.ksw");
  reg->WriteString("Recent\\Workspaces\\Pinned", "1", pinned);
  auto form = Show();
  QStringList first20;
  for (int i = 1; i <= 20; ++i)
    first20 << QStringLiteral("/w/u%1.ksw").arg(i);
  EXPECT_EQ(form->FileMenu()->RecentNames(false), first20);
  EXPECT_EQ(form->FileMenu()->RecentNames(true), QStringList{pinned});
  EXPECT_EQ(form->windowTitle(), TApplication::Title() + " [Untitled]");

  const QString ws = Config.File("a & b.ksw");
  WriteAll(ws, "<Workspace/>");
  form->SetWorkspaceFileName(ws);
  EXPECT_TRUE(form->windowTitle().endsWith(" [a & b]"));
  TRegistryIniFile again("Software\\Kestrane");
  EXPECT_EQ(again.ReadString("Recent\\Workspaces\\Variable", "1", ""), ws);
  EXPECT_EQ(again.ReadString("Recent\\Workspaces\\Pinned", "1", ""), pinned);
}

// A close while a child records is refused with the message, and the window works on.
TEST_F(TMainFixture, CloseRefusedWhileAChildRecords) {
  RegisterAll();
  auto form = Show();
  form->Action("New_Table")->trigger();
  TCustomChildForm *child = form->Children().at(0);
  ASSERT_TRUE(child->Instrument()->RecordFile(Config.File("raw.txt")));
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Closing());
  EXPECT_TRUE(Dialogs->Shown.contains("Cannot close workspace whilst recording"));
  child->Instrument()->SetRecording(false);
}

// Cancelled at the last question (the descendant's, after the workspace question) or by a
// descendant's own close: the window still loads files, activates children and keeps its
// instruments connected. The terminal settings are written only by a close that goes on.
TEST_F(TMainFixture, CloseCancelledLeavesAWorkingWindow) {
  RegisterAll();
  auto form = Show();
  form->New_Terminal_Execute(nullptr); // as the File menu's item: no wizard
  form->Action("New_Table")->trigger();
  auto children = form->Children();
  ASSERT_EQ(children.size(), 2u);
  for (TCustomChildForm *c : children)
    c->SetConnected(true);
  form->AskFiles = true;
  Dialogs->Answers = {mrNo, mrCancel};
  Dialogs->Shown.clear(); // what the start said (this fixture has no catalog) is not the close's
  EXPECT_FALSE(form->close());
  EXPECT_EQ(Dialogs->Shown, (QStringList{"Save current workspace \"Untitled\"?", "Save file \"a.ksd\""}));
  EXPECT_FALSE(form->Closing());
  EXPECT_TRUE(children[0]->Connected());
  EXPECT_TRUE(children[1]->Connected());
  form->AddFile("/data/cast.ksd");
  EXPECT_EQ(form->Added, QStringList{"/data/cast.ksd"});
  form->Child_Activate(children[0]);
  EXPECT_EQ(form->LastActivated(), children[0]);
  EXPECT_FALSE(Catalog->RegistryItemExists("Recent\\Terminal", "LocalEcho"));

  form->AskFiles = false;
  form->CancelInWorkspaceClose = true;
  Dialogs->Answers = {mrNo};
  EXPECT_FALSE(form->close());
  EXPECT_FALSE(form->Closing());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(Dialogs->Shown.contains("Close Workspace Cancelled"));
  form->Child_Activate(children[1]);
  EXPECT_EQ(form->LastActivated(), children[1]);
}

// A close that goes on disconnects the instruments, frees the windows and writes the terminal
// settings: TimeStamp 2 for Relative, none for None.
TEST_F(TMainFixture, CloseWritesTheTerminalSettings) {
  RegisterAll();
  for (bool relative : {true, false}) {
    Catalog->DeleteRegistryItem("Recent\\Terminal", "TimeStamp");
    auto form = Show();
    form->Action("New_Table")->trigger();
    TCustomInstrument *i = form->Children().at(0)->Instrument();
    i->Connect();
    form->Action(relative ? "Port_TimeStamp_Relative" : "Port_TimeStamp_None")->setChecked(true);
    form->Action("Port_LocalEcho")->setChecked(true);
    form->Terminal_Port_COM()->setEditText("9600,E,7,1");
    Dialogs->Answers = {mrNo};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->Closing());
    EXPECT_TRUE(form->Children().empty());
    EXPECT_EQ(Catalog->ReadRegistryInteger("Recent\\Terminal", "TimeStamp", -1), relative ? 2 : -1);
    EXPECT_TRUE(Catalog->ReadRegistryBoolean("Recent\\Terminal", "LocalEcho", false));
    EXPECT_EQ(Catalog->ReadRegistryString("Recent\\Terminal", "COM"), "9600,E,7,1");
  }
}

// Two programs sharing the settings and closed one after the other keep each one's own change of
// the terminal settings: each writes what changed in it, not its whole state.
TEST_F(TMainFixture, TwoProgramsClosedTogetherKeepEachOnesChanges) {
  auto quillet = Show(), terminal = Show();
  quillet->Action("Port_LocalEcho")->setChecked(true);
  terminal->Action("Port_Hex")->setChecked(true);
  terminal->Terminal_Port_COM()->setEditText("9600,E,7,1");
  EXPECT_TRUE(quillet->close());
  EXPECT_TRUE(terminal->close());
  EXPECT_TRUE(Catalog->ReadRegistryBoolean("Recent\\Terminal", "LocalEcho", false));
  EXPECT_TRUE(Catalog->ReadRegistryBoolean("Recent\\Terminal", "Hex", false));
  EXPECT_EQ(Catalog->ReadRegistryString("Recent\\Terminal", "COM"), "9600,E,7,1");
}

// A failing start-up step is reported and the others still run.
TEST_F(TMainFixture, AFailingStartUpStepIsReported) {
  auto form = std::make_unique<TTestMain>();
  form->ThrowAtActivate = true;
  form->FormCreate(form.get());
  EXPECT_TRUE(Dialogs->Shown.contains("activation failed"));
  EXPECT_TRUE(form->windowTitle().endsWith(" [Untitled]"));
  EXPECT_EQ(form->FileMenu()->DefaultExt(), "ksw");
  EXPECT_EQ(form->Terminal_Port_COM()->currentText(), "115200,N,8,1");
  form->ThrowAtActivate = false;
}

// The status bar has its four panels: a clock and the hint of the control under the mouse.
TEST_F(TMainFixture, StatusBarPanels) {
  auto form = Show();
  EXPECT_EQ(form->StatusPanel(1)->text().size(), 8);
  QStatusTipEvent tip("Opens a new table window");
  QApplication::sendEvent(form.get(), &tip);
  EXPECT_EQ(form->StatusPanel(4)->text(), "Opens a new table window");
  EXPECT_FALSE(form->FileMenu()->isVisible());
  form->Toolbar()->FileButton()->click();
  EXPECT_TRUE(form->FileMenu()->isVisible());
  EXPECT_EQ(form->FileMenu()->geometry(), form->Pages()->geometry());
}

// Closing disconnects the instruments before the close query proper, so a normal close waits
// not at all; an instrument still connected afterwards is disconnected again with a 500 ms
// pause after it.
TEST_F(TMainFixture, CloseWaitsOnlyAfterAFailedDisconnect) {
  RegisterAll();
  for (bool sticky : {false, true}) {
    TClockScope clock;
    auto form = Show();
    form->Action("New_Table")->trigger();
    TCustomChildForm *child = form->Children().at(0);
    if (sticky) child->SetInstrument(new TStickyInstrument(child));
    child->SetConnected(true);
    const uint64_t start = clock->Milliseconds();
    Dialogs->Answers = {mrNo};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(clock->Milliseconds() - start, sticky ? 500u : 0u);
  }
}

// An empty application title becomes the program's file name without extension.
TEST_F(TMainFixture, EmptyTitleBecomesTheProgramName) {
  const QString old = TApplication::Title();
  TApplication::SetTitle(QString());
  auto form = NewMainForm<TTestMain>();
  EXPECT_EQ(TApplication::Title(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
  EXPECT_EQ(form->windowTitle(), TApplication::Title() + " [Untitled]");
  EXPECT_EQ(form->Application(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  TApplication::SetTitle(old);
}

// A menu item's hint shows in the status bar's hint panel while the item is highlighted, also
// for a popup made later inside the window, and goes with the menu; menus show no tool tips.
TEST_F(TMainFixture, MenuItemHintsInTheStatusBar) {
  RegisterAll();
  auto form = Show();
  auto *newMenu = form->findChild<QMenu *>("New_Table_Menu");
  ASSERT_NE(newMenu, nullptr);
  EXPECT_FALSE(newMenu->toolTipsVisible());
  QMenu popup(form->Pages());
  QAction *copy = popup.addAction("&Copy");
  copy->setStatusTip("Copies the chart to the clipboard");
  QAction *plain = popup.addAction("&Export");
  popup.popup(form->mapToGlobal(QPoint(50, 50)));
  QApplication::processEvents();
  const struct {
    QMenu *Menu;
    QAction *Item;
    const char *Hint;
  } cases[] = {{newMenu, form->Action("New_Values"), "Opens a new values window"},
               {&popup, copy, "Copies the chart to the clipboard"},
               {&popup, plain, ""}};
  for (const auto &c : cases) {
    ASSERT_TRUE(c.Menu->actions().contains(c.Item)) << c.Hint;
    form->StatusPanel(4)->setText("before");
    c.Item->hover();
    EXPECT_EQ(form->StatusPanel(4)->text(), c.Hint);
  }
  copy->hover();
  popup.hide();
  QApplication::processEvents();
  EXPECT_EQ(form->StatusPanel(4)->text(), "");
}

// Tool commands need the active window's instrument to be one of the maker's of a known type; a
// group box takes its controls with it, a spin box showing the window colour while disabled.
TEST_F(TMainFixture, ToolsPopupAndEnableGroup) {
  RegisterAll();
  auto form = Show();
  QAction tool("Tools");
  form->Tools_Popup(&tool);
  EXPECT_FALSE(tool.isEnabled());
  form->Action("New_Table")->trigger();
  QApplication::processEvents();
  TCustomChildForm *child = form->Children().back();
  form->Child_Activate(child);
  form->Tools_Popup(&tool);
  EXPECT_FALSE(tool.isEnabled()); // not one of the maker's
  auto *ks = new TksInstrument(child);
  child->SetInstrument(ks);
  form->Tools_Popup(&tool);
  EXPECT_FALSE(tool.isEnabled()); // no type
  ks->SetInstrumentType("CTD");
  form->Tools_Popup(&tool);
  EXPECT_TRUE(tool.isEnabled());

  QGroupBox box;
  auto *spin = new QSpinBox(&box);
  auto *edit = new QLineEdit(&box);
  form->EnableGroup(&box, false);
  EXPECT_FALSE(spin->isEnabled());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(spin->palette().color(QPalette::Disabled, QPalette::Base), spin->palette().color(QPalette::Window));
  form->EnableGroup(&box, true);
  EXPECT_TRUE(spin->isEnabled() && edit->isEnabled() && box.isEnabled());
}

// With the Debug switch the main window writes its actions' images into a developer's "Images"
// folder; without it, nothing.
TEST_F(TMainFixture, DebugExportsTheActionImages) {
  TTempDir root;
  ASSERT_TRUE(QDir(root.Path()).mkpath("Images"));
  ASSERT_TRUE(QDir(root.Path()).mkpath("bin"));
  WriteAll(root.File("ksCommon_images.cpp"), "// reference");
  SetProgramFolder(root.File("bin"));
  SetIconTheme(); // the programs set it at start; run alone, the actions would have no images
  const bool debug = DebugMode;
  for (bool on : {false, true}) {
    DebugMode = on;
    auto form = NewMainForm<TTestMain>();
    EXPECT_EQ(QFileInfo::exists(root.File("Images/16x16/New_Table.bmp")), on);
  }
  DebugMode = debug;
  SetProgramFolder(QString());
}
