#include "IconTheme.h"
#include "PageControl.h"
#include "Registry.h"
#include "Ribbon.h"
#include "TestSupport.h"
#include "ksCommon.h"
#include "ksDockLayout.h"
#include "ksFileMenu.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "tqBufferControl.h"
#include "tqBuffers.h"
#include "tqWizards.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
class TActionsInstrument : public TCustomInstrument {
public:
  using TCustomInstrument::TCustomInstrument;
  bool GetConnected() override { return FActive; }
};

// A window with a few controls to edit in, and some text so a picture of it is not blank.
class TEditChild : public TCustomChildForm {
public:
  using TCustomChildForm::TCustomChildForm;
  QLineEdit *Edit = nullptr, *ReadOnlyEdit = nullptr;
  QComboBox *List = nullptr;
  QPlainTextEdit *Text = nullptr;
  TObject *AssignedFrom = nullptr;
  void FormCreate(TObject *Sender) override {
    TCustomChildForm::FormCreate(Sender);
    SetDefaultAlign(alLeft);
    auto *v = new QVBoxLayout(Client());
    v->setContentsMargins(4, 4, 4, 4);
    Edit = new QLineEdit(Client());
    ReadOnlyEdit = new QLineEdit(Client());
    ReadOnlyEdit->setReadOnly(true);
    List = new QComboBox(Client());
    List->addItems({"Temperature", "Pressure"});
    Text = new QPlainTextEdit(Client());
    for (QWidget *w : std::initializer_list<QWidget *>{Edit, ReadOnlyEdit, List, Text})
      v->addWidget(w);
    Footer()->setText("Ready");
  }
  void Assign(TObject *Source) override { AssignedFrom = Source; }
};

// A window that holds a terminal view over a buffer of its own, and a command line.
class TTermChild : public TCustomChildForm {
public:
  using TCustomChildForm::TCustomChildForm;
  TtqBuffer Buffer;
  TtqBufferControl *View = nullptr;
  QLineEdit *Command = nullptr;
  void FormCreate(TObject *Sender) override {
    TCustomChildForm::FormCreate(Sender);
    SetDefaultAlign(alRight);
    auto *v = new QVBoxLayout(Client());
    v->setContentsMargins(0, 0, 0, 0);
    View = new TtqBufferControl(Client());
    View->setObjectName("Terminal");
    View->SetBuffer(&Buffer);
    Command = new QLineEdit(Client());
    v->addWidget(View, 1);
    v->addWidget(Command);
  }
};

class TValuesChild : public TEditChild {
public:
  using TEditChild::TEditChild;
};

// A settings wizard that answers without showing itself.
class TTestWizard : public TCustomWizard {
public:
  using TCustomWizard::TCustomWizard;
  static inline bool Answer = true;
  static inline int Runs = 0;
  static inline bool LastStepByStep = false;
  static inline QList<TObject *> AssignedFrom;
  bool Execute(bool Wizard, int) override {
    ++Runs;
    LastStepByStep = Wizard;
    return Answer;
  }
  void Assign(TObject *Source) override { AssignedFrom << Source; }
};

struct TActionsFixture : testing::Test {
  TTempDir Config;
  TDialogScope Dialogs;
  std::unique_ptr<TCatalog> Module;
  std::unique_ptr<TCustomMainForm> Form;
  TActionsFixture() {
    SetIconTheme();
    SetSettingsFolder(Config.Path());
    Module = std::make_unique<TCatalog>();
    ClearChildForms();
    RegisterChildForm(cfTerminal, ChildFormClassOf<TTermChild>(), "Terminal", "Terminal Window");
    RegisterChildForm(cfTable, ChildFormClassOf<TEditChild>(), "Table", "Table Window");
    RegisterChildForm(cfValues, ChildFormClassOf<TValuesChild>(), "Values", "Values Window",
                      [](QWidget *Owner) -> TCustomWizard * { return new TTestWizard(Owner); });
    TTestWizard::Answer = true;
    TTestWizard::Runs = 0;
    TTestWizard::AssignedFrom.clear();
    Form = NewMainForm<TCustomMainForm>();
    Form->resize(1000, 700);
    Form->show();
    QApplication::setActiveWindow(Form.get());
    QApplication::processEvents();
  }
  ~TActionsFixture() override {
    Form.reset();
    ClearChildForms();
    Module.reset();
    SetSettingsFolder(QString());
  }
  template <class T> T *New(const char *action) {
    // A terminal opens at once from the File menu's item; the ribbon's command asks its
    // connection wizard first.
    if (QString::fromLatin1(action) == u"New_Terminal")
      Form->New_Terminal_Execute(nullptr);
    else
      Form->Action(action)->trigger();
    QApplication::processEvents();
    return dynamic_cast<T *>(Form->Children().back());
  }
  // Triggers an action with its state brought up to date first, as the idle update would.
  void Run(const char *action) {
    Form->Actions()->UpdateActions();
    Form->Action(action)->trigger();
  }
  void Focus(QWidget *w) {
    w->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w);
  }
  // The enabled Edit actions as letters: Cut, Copy, Paste, select All, clear Selection,
  // Delete, Undo.
  QString EditStates() {
    Form->Edit_Update(nullptr);
    QString s;
    const std::pair<const char *, char> letters[] = {
        {"Edit_Cut", 'X'},      {"Edit_Copy", 'C'},   {"Edit_Paste", 'V'}, {"Edit_SelectAll", 'A'},
        {"Edit_ClearAll", 'S'}, {"Edit_Delete", 'D'}, {"Edit_Undo", 'Z'}};
    for (const auto &[name, letter] : letters)
      s += Form->Action(name)->isEnabled() ? QChar(letter) : QChar('-');
    return s;
  }
};
} // namespace

// The clipboard actions follow the control the user works in: an edit, a read-only edit, a
// fixed list, a terminal view (cut only of the whole buffer, select all until all is
// selected), a terminal's command line; nothing in the ribbon.
TEST_F(TActionsFixture, EditUpdateTable) {
  auto *table = New<TEditChild>("New_Table");
  auto *term = New<TTermChild>("New_Terminal");
  ASSERT_TRUE(table && term);
  QApplication::clipboard()->setText("pasted");
  struct {
    const char *What;
    std::function<QWidget *()> Setup;
    const char *States;
  } cases[] = {
      {"edit, nothing selected",
       [&] {
         table->Edit->setText("abc");
         table->Edit->deselect();
         return table->Edit;
       },
       "--VA---"},
      {"edit, part selected",
       [&] {
         table->Edit->setSelection(0, 2);
         return table->Edit;
       },
       "XCVASD-"},
      {"read-only edit, selected",
       [&] {
         table->ReadOnlyEdit->setText("abc");
         table->ReadOnlyEdit->selectAll();
         return table->ReadOnlyEdit;
       },
       "-C-AS--"},
      {"empty edit, empty clipboard",
       [&] {
         table->Edit->clear();
         QApplication::clipboard()->clear();
         return table->Edit;
       },
       "-------"},
      {"fixed list",
       [&] {
         QApplication::clipboard()->setText("pasted");
         return table->List;
       },
       "---A---"},
      {"ribbon font size box",
       [&] {
         Form->Format_FontSize()->lineEdit()->selectAll();
         return Form->Format_FontSize();
       },
       "-------"},
      {"empty terminal", [&] { return term->View; }, "--V----"},
      {"terminal, part selected",
       [&] {
         term->Buffer.Add("ok\r\n>");
         term->View->SetSel(0, 2);
         return term->View;
       },
       "-CVASD-"},
      {"terminal, all selected",
       [&] {
         term->View->SetSel(0, -1);
         return term->View;
       },
       "XCV-SD-"},
      {"read-only terminal",
       [&] {
         term->View->SetReadonly(true);
         return term->View;
       },
       "XC--SD-"},
      {"terminal command line",
       [&] {
         term->Command->setText("#999");
         term->Command->selectAll();
         return term->Command;
       },
       "XCVASD-"},
  };
  for (const auto &c : cases) {
    Focus(c.Setup());
    EXPECT_EQ(EditStates(), c.States) << c.What;
  }
}

// The commands reach the target: cut and paste in an edit; select all and copy in a terminal
// view when the focus is anywhere in its window but the command line; Delete only the control
// that has the focus.
TEST_F(TActionsFixture, EditCommandsReachTheTarget) {
  auto *table = New<TEditChild>("New_Table");
  auto *term = New<TTermChild>("New_Terminal");
  table->Edit->setText("abcdef");
  Focus(table->Edit);
  table->Edit->setSelection(0, 3);
  Run("Edit_Cut");
  EXPECT_EQ(table->Edit->text(), "def");
  EXPECT_EQ(QApplication::clipboard()->text(), "abc");
  table->Edit->setCursorPosition(3);
  Run("Edit_Paste");
  EXPECT_EQ(table->Edit->text(), "defabc");
  Run("Edit_SelectAll");
  EXPECT_EQ(table->Edit->selectedText(), "defabc");
  Run("Edit_ClearAll");
  EXPECT_FALSE(table->Edit->hasSelectedText());

  term->Buffer.Add("line one\r\nline two\r\n");
  Focus(term->Header());
  EXPECT_EQ(Form->GetEditTarget(), term->View);
  Run("Edit_SelectAll");
  EXPECT_EQ(term->View->SelLength(), term->Buffer.BufferCount());
  Run("Edit_Copy");
  EXPECT_TRUE(QApplication::clipboard()->text().contains("line two"));
  Run("Edit_Delete"); // the header has the focus: the buffer stays
  EXPECT_GT(term->Buffer.BufferCount(), 0);
  Focus(term->View);
  Run("Edit_Delete");
  EXPECT_EQ(term->Buffer.BufferCount(), 0);
}

// Grow and shrink step through the sizes on the active window's font; 27 grows to 39 as
// intended.
TEST_F(TActionsFixture, GrowAndShrinkFontTable) {
  auto *table = New<TEditChild>("New_Table");
  struct {
    const char *Action;
    int From, To;
  } cases[] = {{"Format_FontGrow", 4, 5},     {"Format_FontGrow", 8, 9},     {"Format_FontGrow", 11, 12},
               {"Format_FontGrow", 12, 14},   {"Format_FontGrow", 26, 28},   {"Format_FontGrow", 27, 39},
               {"Format_FontShrink", 40, 28}, {"Format_FontShrink", 28, 26}, {"Format_FontShrink", 13, 11},
               {"Format_FontShrink", 12, 11}, {"Format_FontShrink", 6, 5},   {"Format_FontShrink", 5, 5}};
  for (const auto &c : cases) {
    QFont f = table->font();
    f.setPointSize(c.From);
    table->setFont(f);
    Run(c.Action);
    EXPECT_EQ(table->font().pointSize(), c.To) << c.Action << " " << c.From;
    EXPECT_EQ(Form->Format_FontSize()->currentText(), QString::number(c.To));
  }
  // Styles and the size box act on the same font; without a window the actions are disabled.
  Run("Format_Bold");
  EXPECT_TRUE(table->font().bold());
  Form->Format_FontSize()->setEditText("14");
  Form->Format_Change(Form->Format_FontSize());
  EXPECT_EQ(table->font().pointSize(), 14);
  Form->Format_Update(nullptr);
  EXPECT_TRUE(Form->Action("Format_FontGrow")->isEnabled());
  Form->SetAllowNoChildren(true);
  delete table;
  QApplication::processEvents();
  QApplication::processEvents();
  Form->Format_Update(nullptr);
  EXPECT_FALSE(Form->Action("Format_FontGrow")->isEnabled());
}

// Windows are numbered 1, 2, then 3; a closed number is not reused while others are open;
// after all windows are closed the next one is number 1 again.
TEST_F(TActionsFixture, WindowNumbering) {
  Form->SetAllowNoChildren(true);
  New<TTermChild>("New_Terminal");
  auto *second = New<TTermChild>("New_Terminal");
  auto *third = New<TTermChild>("New_Terminal");
  EXPECT_EQ(second->windowTitle(), "Terminal2");
  EXPECT_EQ(third->windowTitle(), "Terminal3");
  EXPECT_EQ(third->objectName(), "Terminal3");
  auto *table = New<TEditChild>("New_Table");
  EXPECT_EQ(table->windowTitle(), "Table3"); // the numbers go on from the last one given
  for (TCustomChildForm *c : Form->Children())
    Form->Layout()->Child_Close(c);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_TRUE(Form->Children().empty());
  EXPECT_EQ(New<TTermChild>("New_Terminal")->windowTitle(), "Terminal1");
}

// Activating a table hides the Terminal ribbon tab, a terminal shows and selects it; the
// header of the active window alone carries the caption gradient; the Terminal page's connect
// button becomes Disconnect while the instrument is connected.
TEST_F(TActionsFixture, ActivationMirrorsTheWindowInTheRibbon) {
  auto *term = New<TTermChild>("New_Terminal");
  TRibbon *ribbon = Form->Toolbar();
  EXPECT_TRUE(ribbon->TabVisible(Form->TerminalPage()));
  EXPECT_EQ(ribbon->ActivePage(), Form->TerminalPage());
  auto *table = New<TEditChild>("New_Table");
  EXPECT_FALSE(ribbon->TabVisible(Form->TerminalPage()));
  EXPECT_EQ(ribbon->ActivePage(), Form->HomePage());
  EXPECT_TRUE(table->HeaderActive());
  EXPECT_FALSE(term->HeaderActive());

  term->SetInstrument(new TActionsInstrument(term));
  term->Instrument()->Connect();
  Focus(term->View);
  EXPECT_TRUE(term->HeaderActive());
  EXPECT_FALSE(table->HeaderActive());
  EXPECT_EQ(ribbon->ActivePage(), Form->TerminalPage());
  EXPECT_TRUE(Form->Action("Port_Connect")->isChecked());
  auto *connect = Form->findChild<QToolButton *>("Terminal_Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->defaultAction(), Form->Action("Port_Disconnect"));
  term->Instrument()->Disconnect();
  Form->Child_Update(term);
  EXPECT_EQ(connect->defaultAction(), Form->Action("Port_Connect"));

  // The active window's port goes into the ribbon's port boxes and becomes the recent host.
  auto *ks = new TksInstrument(term);
  ks->SetPortName("tcp://10.0.0.5:4001");
  ks->SetTCPHost("10.0.0.5");
  ks->SetTCPPort(4001);
  ks->SetBaudRate(9600);
  ks->SetParity(prEven);
  ks->SetDataBits(dbSeven);
  term->SetInstrument(ks);
  Form->Child_Update(term);
  EXPECT_EQ(Form->Terminal_Port()->currentText(), "tcp://10.0.0.5:4001");
  EXPECT_EQ(Form->Terminal_Port_TCP()->currentText(), "tcp://10.0.0.5:4001");
  EXPECT_EQ(Form->Terminal_Port_COM()->currentText(), "9600,E,7,1");
  EXPECT_EQ(Catalog->TCPAddress(), "10.0.0.5:4001");
  // Updates repeat with every packet: an unchanged address leaves the settings file alone.
  QFile registry(QDir(Config.Path()).filePath("registry.ini"));
  ASSERT_TRUE(registry.open(QIODevice::ReadWrite));
  const QDateTime old(QDate(2001, 1, 1), QTime(0, 0));
  ASSERT_TRUE(registry.setFileTime(old, QFileDevice::FileModificationTime));
  registry.close();
  for (int i = 0; i < 5; ++i)
    Form->Child_Update(term);
  EXPECT_EQ(QFileInfo(registry).lastModified(), old);
}

// Table from the ribbon opens a window at once; Values runs its wizard step by step and opens
// a window only on Finish, loaded from the wizard; from the window itself the wizard is a
// settings dialog on that window and opens none.
TEST_F(TActionsFixture, NewWindowsThroughTheirWizard) {
  New<TEditChild>("New_Table");
  EXPECT_EQ(TTestWizard::Runs, 0);
  ASSERT_EQ(Form->Children().size(), 1u);

  TTestWizard::Answer = false;
  Form->Action("New_Values")->trigger();
  EXPECT_EQ(TTestWizard::Runs, 1);
  EXPECT_TRUE(TTestWizard::LastStepByStep);
  EXPECT_EQ(Form->Children().size(), 1u);

  TTestWizard::Answer = true;
  Form->Action("New_Values")->trigger();
  ASSERT_EQ(Form->Children().size(), 2u);
  auto *values = dynamic_cast<TEditChild *>(Form->Children().back());
  EXPECT_EQ(values->windowTitle(), "Values1"); // no other window is called Values
  TCustomWizard *wizard = ChildFormRegister()[cfValues].Wizard;
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(values->AssignedFrom, static_cast<TObject *>(wizard));

  TTestWizard::AssignedFrom.clear();
  Form->New_Child_Wizard(values, cfValues);
  EXPECT_FALSE(TTestWizard::LastStepByStep);
  EXPECT_EQ(Form->Children().size(), 2u);
  EXPECT_EQ(TTestWizard::AssignedFrom, QList<TObject *>{values});
  EXPECT_EQ(ChildFormRegister()[cfValues].Wizard, wizard); // made once, kept
}

// The File menu offers the kinds of this program only, without gaps in its lists, and its
// items open windows.
TEST_F(TActionsFixture, FileMenuNewLists) {
  Form->FileMenu_Show();
  QWidget *page = Form->FileMenu()->NewPage();
  EXPECT_FALSE(page->findChild<QToolButton *>("New_Profile_Item")->isVisibleTo(page));
  EXPECT_TRUE(page->findChild<QToolButton *>("New_Table_Item")->isVisibleTo(page));
  page->findChild<QToolButton *>("New_Table_Item")->click();
  EXPECT_FALSE(Form->FileMenu()->isVisible());
  ASSERT_EQ(Form->Children().size(), 1u);
  EXPECT_EQ(Form->Children()[0]->windowTitle(), "Table1");
}

// A picture of a main window with four windows docked in two groups, for a person to look at
// (written only when QUILLET_SCREENSHOTS names a folder).
TEST_F(TActionsFixture, MainWindowScreenshots) {
  const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  Form->resize(1200, 760);
  auto *a = New<TEditChild>("New_Table");
  auto *b = New<TTermChild>("New_Terminal");
  auto *c = New<TEditChild>("New_Table");
  auto *d = New<TTermChild>("New_Terminal");
  // Tables on the left, terminals on the right, each pair one above the other.
  ASSERT_TRUE(Form->Layout()->Dock_Child(c, a, alBottom));
  ASSERT_TRUE(Form->Layout()->Dock_Child(d, b, alBottom));
  for (TEditChild *t : {a, c}) {
    t->Edit->setText("CTD cast 2026-06-01 08:15");
    for (int i = 0; i < 12; ++i)
      t->Text->appendPlainText(QStringLiteral("%1 m   %2 degC   %3 PSU")
                                   .arg(i * 0.5, 5, 'f', 1)
                                   .arg(12.4 - i * 0.11, 6, 'f', 3)
                                   .arg(34.9 + i * 0.01, 6, 'f', 3));
  }
  for (TTermChild *t : {b, d}) {
    t->Buffer.Add("Kestrane CORVA CTD v2.1\r\n>#999\r\nOK\r\n>#010\r\n0012.345,0034.912,0001.203\r\n>");
    t->Command->setText("#010");
  }
  auto shoot = [&](QWidget *focus, const char *name) {
    focus->setFocus();
    for (int i = 0; i < 20; ++i)
      QApplication::processEvents();
    EXPECT_TRUE(Form->grab().save(QDir(folder).filePath(name)));
  };
  shoot(d->View, "main-four-windows-terminal.png");
  shoot(a->Text, "main-four-windows-home.png");
}
