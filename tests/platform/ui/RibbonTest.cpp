#include "Ribbon.h"
#include "Backstage.h"
#include "IconTheme.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
QAction *Act(QObject *owner, const QString &name, const QString &caption, const QString &icon) {
  auto *a = new QAction(QIcon::fromTheme(icon), caption, owner);
  a->setObjectName(name);
  return a;
}
} // namespace

// Tabs, groups, buttons and controls are widgets found by name; tabs switch pages, a hidden tab
// stays out of reach, and a group moves to another page at run time without losing its buttons.
TEST(Ribbon, PagesGroupsAndButtonsByName) {
  QWidget form;
  auto *ribbon = new TRibbon;
  (new QVBoxLayout(&form))->addWidget(ribbon);
  TRibbonPage *home = ribbon->AddPage("Home", "Home");
  TRibbonPage *terminal = ribbon->AddPage("Terminal", "Terminal");
  TRibbonGroup *newGroup = home->AddGroup("New", "New");
  TRibbonGroup *clip = home->AddGroup("Clipboard", "Clipboard");
  QAction *table = Act(&form, "New_Table", "Table", "table");
  auto *tableMenu = new QMenu(&form);
  newGroup->AddLargeButton(table, {}, tableMenu);
  newGroup->AddLargeButton(Act(&form, "New_Terminal", "Terminal", "utilities-terminal"));
  for (const char *n : {"Edit_Paste", "Edit_Cut", "Edit_Copy", "Edit_Delete"})
    clip->AddSmallButton(Act(&form, n, n, "edit-paste"));
  TRibbonGroup *settings = terminal->AddGroup("Settings", "Settings");
  auto *port = new QComboBox;
  port->setObjectName("Terminal_Port");
  settings->AddSmallWidget(port, "Port:");
  settings->SetOptionButtonVisible(true);
  form.resize(900, 200);
  form.show();

  ASSERT_NE(form.findChild<TRibbonGroup *>("Clipboard"), nullptr);
  auto *tableButton = form.findChild<QToolButton *>("New_Table_Button");
  ASSERT_NE(tableButton, nullptr);
  EXPECT_EQ(tableButton->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_EQ(tableButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(form.findChild<QToolButton *>("Edit_Cut_Button")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(form.findChild<QComboBox *>("Terminal_Port")->parentWidget()->objectName(), "Terminal_Port_Row");
  // Four small buttons make two columns of at most three: the fourth starts a new column.
  auto x = [&](const char *n) { return form.findChild<QToolButton *>(n)->mapTo(&form, QPoint()).x(); };
  EXPECT_EQ(x("Edit_Paste_Button"), x("Edit_Copy_Button"));
  EXPECT_GT(x("Edit_Delete_Button"), x("Edit_Paste_Button"));

  // Too narrow for its groups, the page folds the right-hand group into one drop-down button;
  // no button is squeezed below its own size. The drop-down shows the group's buttons, and a
  // command chosen there closes it.
  form.resize(250, 200);
  QApplication::processEvents();
  EXPECT_GE(tableButton->width(), tableButton->sizeHint().width());
  EXPECT_GE(tableButton->height(), tableButton->sizeHint().height());
  EXPECT_TRUE(clip->Collapsed());
  EXPECT_FALSE(newGroup->Collapsed());
  auto *folded = form.findChild<QToolButton *>("Clipboard_Collapsed");
  ASSERT_TRUE(folded && folded->isVisible());
  EXPECT_FALSE(form.findChild<QToolButton *>("Edit_Cut_Button")->isVisible());
  QTest::mouseClick(folded, Qt::LeftButton);
  ASSERT_TRUE(clip->Popup() && clip->Popup()->isVisible());
  auto *cut = clip->Popup()->findChild<QToolButton *>("Edit_Cut_Button");
  ASSERT_TRUE(cut && cut->isVisible());
  QSignalSpy cutDone(cut->defaultAction(), &QAction::triggered);
  cut->click();
  EXPECT_EQ(cutDone.count(), 1);
  EXPECT_FALSE(clip->Popup()->isVisible());
  EXPECT_TRUE(clip->isAncestorOf(cut));
  form.resize(900, 200);
  QApplication::processEvents();
  EXPECT_FALSE(clip->Collapsed());
  EXPECT_TRUE(form.findChild<QToolButton *>("Edit_Cut_Button")->isVisible());

  QSignalSpy changed(ribbon, &TRibbon::ActivePageChanged);
  EXPECT_EQ(ribbon->ActivePage(), home);
  QTest::mouseClick(form.findChild<QToolButton *>("Terminal_Tab"), Qt::LeftButton);
  EXPECT_EQ(ribbon->ActivePage(), terminal);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(form.findChild<QToolButton *>("Terminal_Tab")->isChecked());
  EXPECT_FALSE(form.findChild<QToolButton *>("Home_Tab")->isChecked());
  ribbon->SetTabVisible(terminal, false);
  EXPECT_FALSE(ribbon->TabVisible(terminal));
  EXPECT_TRUE(ribbon->TabVisible(home));

  QSignalSpy option(settings, &TRibbonGroup::OptionClick);
  ribbon->SetActivePage(terminal);
  QTest::mouseClick(settings->OptionButton(), Qt::LeftButton);
  EXPECT_EQ(option.count(), 1);

  // Move the Clipboard group to the front of the Terminal page and back to the end of Home.
  terminal->InsertGroup(0, clip);
  EXPECT_EQ(home->GroupCount(), 1);
  EXPECT_EQ(terminal->IndexOfGroup(clip), 0);
  EXPECT_TRUE(terminal->isAncestorOf(clip));
  EXPECT_TRUE(clip->isVisibleTo(terminal));
  EXPECT_NE(terminal->findChild<QToolButton *>("Edit_Cut_Button"), nullptr);
  home->InsertGroup(99, clip);
  EXPECT_EQ(home->IndexOfGroup(clip), 1);
  EXPECT_EQ(terminal->GroupCount(), 1);
  delete clip;
  EXPECT_EQ(home->GroupCount(), 1);
}

// A box being typed in never folds away under the user: the page folds the other groups
// instead, and folds that group only once the user has left it.
TEST(Ribbon, TheGroupTypedInStaysOpenUntilLeft) {
  QWidget form;
  auto *box = new QVBoxLayout(&form);
  auto *ribbon = new TRibbon;
  box->addWidget(ribbon);
  auto *below = new QLineEdit;
  box->addWidget(below);
  TRibbonPage *page = ribbon->AddPage("Terminal", "Terminal");
  TRibbonGroup *tools = page->AddGroup("Tools", "Tools");
  for (const char *n : {"Tool_A", "Tool_B", "Tool_C"})
    tools->AddLargeButton(Act(&form, n, n, "edit-paste"));
  TRibbonGroup *settings = page->AddGroup("Settings", "Settings");
  auto *port = new QComboBox;
  port->setEditable(true);
  settings->AddSmallWidget(port, "Port:");
  form.resize(1200, 200);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  port->lineEdit()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(port->lineEdit()->hasFocus());

  form.resize(settings->ExpandedWidth() + 40, 200);
  QApplication::processEvents();
  EXPECT_FALSE(settings->Collapsed());
  EXPECT_TRUE(tools->Collapsed());
  EXPECT_TRUE(port->lineEdit()->hasFocus());
  port->setMinimumWidth(form.width()); // a row that grows while typed in
  QApplication::processEvents();
  EXPECT_FALSE(settings->Collapsed());
  EXPECT_TRUE(port->isVisible() && port->lineEdit()->hasFocus());

  below->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(settings->Collapsed()) << "left, the group folds as any other";
}

// The File button shows the backstage over the area its owner gave it; a page item shows its
// page, a command item signals, Escape leaves.
// A page added after the help button (a program's own pages) gets its tab after the others.
TEST(Ribbon, LaterPagesFollowTheTabs) {
  QWidget form;
  auto *ribbon = new TRibbon;
  (new QVBoxLayout(&form))->addWidget(ribbon);
  ribbon->AddPage("Home", "Home");
  ribbon->AddTabRowButton(Act(&form, "Toolbar_Help", "Help", "help-about"), "Toolbar_Help");
  ribbon->AddPage("Chart", "Chart");
  form.resize(600, 200);
  form.show();
  QApplication::processEvents();
  auto x = [&](const char *n) { return form.findChild<QToolButton *>(n)->mapTo(&form, QPoint()).x(); };
  EXPECT_LT(x("Home_Tab"), x("Chart_Tab"));
  EXPECT_LT(x("Chart_Tab") + form.findChild<QToolButton *>("Chart_Tab")->width() + 100, x("Toolbar_Help"));
}

TEST(Ribbon, FileButtonOpensTheBackstage) {
  QMainWindow window;
  auto *ribbon = new TRibbon;
  window.setMenuWidget(ribbon);
  ribbon->AddPage("Home", "Home");
  auto *central = new QWidget;
  window.setCentralWidget(central);
  auto *backstage = new TBackstage(central);
  backstage->hide();
  ribbon->SetBackstage(backstage);
  QToolButton *save = backstage->AddItem("Save_Item", "Save", QIcon::fromTheme("document-save"));
  auto *recent = new QWidget, *fresh = new QWidget;
  backstage->AddPageItem("New_Item", "New", fresh);
  QToolButton *recentItem = backstage->AddPageItem("Recent_Item", "Recent", recent);
  window.resize(800, 600);
  window.show();

  EXPECT_FALSE(backstage->isVisible());
  QTest::mouseClick(window.findChild<QToolButton *>("FileMenu_Button"), Qt::LeftButton);
  EXPECT_TRUE(backstage->isVisible());
  EXPECT_EQ(backstage->CurrentPage(), fresh);
  QTest::mouseClick(recentItem, Qt::LeftButton);
  EXPECT_EQ(backstage->CurrentPage(), recent);
  EXPECT_TRUE(recentItem->isChecked());
  EXPECT_FALSE(window.findChild<QToolButton *>("New_Item")->isChecked());
  QSignalSpy saved(save, &QToolButton::clicked);
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(saved.count(), 1);
  QTest::mouseClick(window.findChild<QToolButton *>("Home_Tab"), Qt::LeftButton);
  EXPECT_FALSE(backstage->isVisible());
  QTest::mouseClick(window.findChild<QToolButton *>("FileMenu_Button"), Qt::LeftButton);
  QSignalSpy closed(backstage, &TBackstage::Closed);
  QTest::keyClick(backstage, Qt::Key_Escape);
  EXPECT_FALSE(backstage->isVisible());
  EXPECT_EQ(closed.count(), 1);
}

// The programs' theme draws every name the ribbon and the file menu ask of it.
TEST(IconTheme, ThemeIsBreezeAndNamesResolve) {
  SetIconTheme();
  EXPECT_EQ(QIcon::themeName(), "breeze");
  for (const char *n : {"document-save", "document-open", "table", "utilities-terminal", "window-pin"})
    EXPECT_TRUE(IconResolves(n)) << n;
  EXPECT_FALSE(IconResolves("no-such-icon-anywhere"));
}
