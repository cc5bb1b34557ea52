// Workspaces: the main window's windows, pages, panels and splitters written as XML and read
// back; templates merged into the open workspace; the file commands that save and close them.
#include "AlignLayout.h"
#include "ShellTestSupport.h"
#include "ksFileMenu.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "tqControls.h"
#include "tqWizards.h"
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test gets a shown main form with Terminal and Table windows registered, a dialog scope that
// answers questions and supplies file names, and a temporary folder for the files it writes.
struct TWorkspaceFixture : testing::Test {
  TShellCatalog Catalogue;
  TDialogScope Dialogs;
  TTempDir Dir;
  std::unique_ptr<TCustomMainForm> Form;
  TWorkspaceFixture() {
    // The child form register is cleared first, so registrations left by an earlier test do not
    // change which window types this test can create.
    ClearChildForms();
    RegisterTerminalForm();
    RegisterTableForm();
    Form = NewMainForm<TCustomMainForm>();
    Form->resize(1000, 700);
    Form->show();
    QApplication::processEvents();
  }
  // The main form is destroyed before each registered wizard is deleted and the register is
  // cleared, so the next test starts with no children, wizards or registrations.
  ~TWorkspaceFixture() override {
    Form.reset();
    for (TChildFormRegister &e : ChildFormRegister())
      delete e.Wizard.data();
    ClearChildForms();
  }
  QString File(const char *Name) const { return Dir.Path() + u'/' + QString::fromLatin1(Name); }
  // The terminal is created through the register entry for cfTerminal, the same path used for
  // windows created from the menus.
  TfrmTerminal *AddTerminal(const QString &Port) {
    auto *t = qobject_cast<TfrmTerminal *>(
        Form->CreateChild(ChildFormRegister()[cfTerminal].FormClass, QStringLiteral("Terminal")));
    dynamic_cast<TksInstrument *>(t->Instrument())->SetPortName(Port);
    return t;
  }
  // Each window's kind, port and alignment, in order.
  QStringList Shape() const {
    QStringList out;
    for (TCustomChildForm *c : Form->Children())
      out << QString::fromLatin1(c->metaObject()->className()) + u' ' +
                 (c->Instrument() ? c->Instrument()->PortName() : QString()) + u' ' +
                 QString::number(TAlignLayout::Of(c) ? TAlignLayout::Of(c)->Align(c) : -1);
    return out;
  }
  static bool XmlLintPasses(const QString &Name) {
    // When xmllint is not installed, the check counts as passed. Otherwise an exit code of 0 means
    // the file is well-formed XML.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) return true;
    return QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), Name}) == 0;
  }
};

TEST_F(TWorkspaceFixture, TwoWindowsSavedAndReopened) {
  AddTerminal(QStringLiteral("/dev/ttyUSB0"));
  AddTerminal(QStringLiteral("/dev/ttyUSB1"));
  QApplication::processEvents();
  const QStringList before = Shape();
  const QString name = File("survey.ksw");
  Form->SaveWorkspace(name);
  EXPECT_TRUE(XmlLintPasses(name));
  EXPECT_EQ(Form->WorkspaceFileName(), name);
  EXPECT_FALSE(Form->Modified());
  // The caption ends with the workspace's base name in brackets, without the path or the .ksw
  // extension.
  EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" [survey]")));

  TXMLReader r;
  ASSERT_TRUE(r.LoadFromFile(name));
  const TXMLNode root = r.Root();
  EXPECT_EQ(root.NodeName(), QStringLiteral("Workspace"));
  EXPECT_EQ(SelectNodes(root, QStringLiteral("./Pages/Page")).size(), 1u);
  EXPECT_EQ(ReadNodeAttributeInteger(SelectNode(root, QStringLiteral("./Pages/Page")), QStringLiteral("ID"), 0), 1);
  // Both terminals share one splitter on the single page.
  EXPECT_EQ(SelectNodes(root, QStringLiteral("./Pages/Page/Splitter")).size(), 1u);
  QStringList refs;
  for (const TXMLNode &w : SelectNodes(root, QStringLiteral("./Pages/Page/Window")))
    refs << ReadNodeAttribute(w, QStringLiteral("ID"), QString());
  // The window references are sorted, so the check does not depend on the order they were written
  // in.
  refs.sort();
  EXPECT_EQ(refs, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_EQ(SelectNodes(root, QStringLiteral("./Windows/Window[@Type='Terminal']")).size(), 2u);

  // Reopened: the same windows, and written again the same file.
  Dialogs->Answers = {mrNo};
  // The mrNo answer declines to save, so closing just discards the windows.
  Form->File_Close_Execute(Form.get());
  EXPECT_TRUE(Form->Children().empty());
  Form->OpenFile(nullptr, name);
  QApplication::processEvents();
  EXPECT_EQ(Shape(), before);
  EXPECT_EQ(Form->WorkspaceFileName(), name);
  const QString again = File("again.ksw");
  Form->SaveWorkspace(again);
  // Writing the reopened workspace must give a byte-identical file, which proves that reading and
  // writing lose nothing.
  EXPECT_EQ(ReadAll(again), ReadAll(name));
}

// Cases: windows with no Pages element still open; an unknown window type is dropped, leaving one
// window; a Template opens untitled; a page reference to a window ID that does not exist is
// ignored.
TEST_F(TWorkspaceFixture, FilesWithoutPagesUnknownTypesAndTemplates) {
  struct TCase {
    const char *Name;
    const char *Xml;
    int Windows;
    bool Untitled;
    bool Modified;
  } cases[] = {
      {"windows.ksw",
       "<Workspace><Windows><Window ID=\"1\" Type=\"Terminal\"/><Window ID=\"2\" Type=\"Table\" Align=\"Left\"/>"
       "</Windows></Workspace>",
       2, false, false},
      {"unknown.ksw",
       "<Workspace><Windows><Window ID=\"1\" Type=\"Sonar\"/><Window ID=\"2\" Type=\"Terminal\"/></Windows></Workspace>",
       1, false, false},
      {"template.ksw", "<Template><Windows><Window ID=\"1\" Type=\"Terminal\"/></Windows></Template>", 1, true, false},
      {"refs.ksw",
       "<Workspace><Pages><Page ID=\"1\"><Window ID=\"7\"/><Panel Align=\"right\"><Window ID=\"1\"/></Panel></Page>"
       "</Pages><Windows><Window ID=\"1\" Type=\"Terminal\"/></Windows></Workspace>",
       1, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = File(c.Name);
    WriteAll(name, c.Xml);
    Form->OpenFile(nullptr, name);
    QApplication::processEvents();
    EXPECT_EQ(int(Form->Children().size()), c.Windows);
    EXPECT_EQ(Form->WorkspaceFileName().isEmpty(), c.Untitled);
    EXPECT_EQ(Form->Modified(), c.Modified);
    // No case may raise a dialog, not even the unknown type or the missing window reference.
    EXPECT_TRUE(Dialogs->Shown.isEmpty()) << Dialogs->Shown.join(u'|').toStdString();
    Dialogs->Answers = {mrNo};
    Form->File_Close_Execute(Form.get());
    // The dialog log and answers are emptied after each close, so one case's questions cannot be
    // counted in the next.
    Dialogs->Shown.clear();
    Dialogs->Answers.clear();
  }
}

TEST_F(TWorkspaceFixture, TemplateMergesIntoTheOpenWorkspace) {
  AddTerminal(QStringLiteral("/dev/ttyS0"));
  const QString ws = File("base.ksw");
  Form->SaveWorkspace(ws);
  const QString tpl = File("two.kst");
  WriteAll(tpl, "<Template><Windows><Window ID=\"1\" Type=\"Terminal\"/><Window ID=\"2\" Type=\"Table\"/></Windows>"
                "</Template>");
  Form->OpenFile(nullptr, tpl);
  QApplication::processEvents();
  // The template's two windows are added to the one already open, giving three.
  EXPECT_EQ(Form->Children().size(), 3u);
  // The open workspace keeps its file name, and the merge marks it modified, so it still needs
  // saving.
  EXPECT_EQ(Form->WorkspaceFileName(), ws);
  EXPECT_TRUE(Form->Modified());
}

TEST_F(TWorkspaceFixture, NothingOpensWhileRecording) {
  TfrmTerminal *t = AddTerminal(QStringLiteral("/dev/ttyS0"));
  const QString tpl = File("t.kst");
  WriteAll(tpl, "<Template><Windows><Window ID=\"1\" Type=\"Terminal\"/></Windows></Template>");
  ASSERT_TRUE(t->Instrument()->RecordFile(File("capture.txt")));
  // Opening must throw while an instrument records. The message is checked for "whilst recording",
  // and no window may be added.
  try {
    Form->OpenFile(nullptr, tpl);
    ADD_FAILURE() << "opened while recording";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("whilst recording"))) << e.Message().toStdString();
  }
  EXPECT_EQ(Form->Children().size(), 1u);
  // Recording is stopped before the fixture destroys the form.
  t->Instrument()->SetRecording(false);
}

TEST_F(TWorkspaceFixture, InitStringsAreShownBeforeTheyAreSent) {
  const QString name = File("init.ksw");
  WriteAll(name, "<Workspace><Windows><Window ID=\"1\" Type=\"Terminal\"><Instrument><Device>/dev/ttyS1</Device>"
                 "<InitString>FORMAT ALL</InitString></Instrument></Window><Window ID=\"2\" Type=\"Terminal\">"
                 "<Instrument><Device>/dev/ttyS2</Device><InitString>ERASE</InitString></Instrument></Window></Windows>"
                 "</Workspace>");
  Dialogs->Answers = {mrNo};
  Form->OpenFile(nullptr, name);
  // Two terminals have init strings, but a single question covers both. It lists at least ERASE.
  ASSERT_EQ(Dialogs->Shown.size(), 1); // one question for the whole workspace
  EXPECT_TRUE(Dialogs->Shown[0].contains(QStringLiteral("ERASE")));
  // After No, every instrument's init string is empty, so nothing is sent.
  for (TCustomChildForm *c : Form->Children())
    EXPECT_TRUE(dynamic_cast<TksInstrument *>(c->Instrument())->InitString().isEmpty());
}

TEST_F(TWorkspaceFixture, CloseWithYesSavesAndCaptionForgetsTheName) {
  AddTerminal(QStringLiteral("/dev/ttyS0"));
  AddTerminal(QStringLiteral("/dev/ttyS1"));
  const QString name = File("closing.ksw");
  // Untitled: Yes asks where, then saves there.
  Dialogs->Answers = {mrYes};
  Dialogs->Files = {name};
  Form->File_Close_Execute(Form.get());
  EXPECT_TRUE(QFileInfo::exists(name));
  EXPECT_TRUE(XmlLintPasses(name));
  EXPECT_TRUE(Form->Children().empty());
  // After closing, the caption forgets the saved name and shows Untitled.
  EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" [Untitled]"))) << Form->windowTitle().toStdString();
  Form->OpenFile(nullptr, name);
  EXPECT_EQ(Form->Children().size(), 2u);
  // A Save As the user cancels keeps the workspace open.
  AddTerminal(QStringLiteral("/dev/ttyS2"));
  Form->SetWorkspaceFileName(QString());
  Dialogs->Answers = {mrYes};
  // An empty file name stands for the user cancelling Save As. The close then aborts with EAbort
  // and all three windows stay open.
  Dialogs->Files = {QString()};
  EXPECT_THROW(Form->File_Close_Execute(Form.get()), EAbort);
  EXPECT_EQ(Form->Children().size(), 3u);
}

TEST_F(TWorkspaceFixture, PinSurvivesARestart) {
  const QString a = File("a.ksw"), b = File("b.ksw");
  for (const QString &n : {a, b}) {
    WriteAll(n, "<Workspace/>");
    // Setting each name adds it to the recent list, so both a and b are listed.
    Form->SetWorkspaceFileName(n);
  }
  Form->FileMenu()->FindRecent(a)->Pin()->click();
  Form.reset();
  Form = NewMainForm<TCustomMainForm>();
  Form->show();
  QApplication::processEvents();
  // Only the pinned workspace a is returned from the fresh main form, so the pin was kept across
  // the form being destroyed and created again.
  EXPECT_EQ(Form->FileMenu()->RecentNames(true), QStringList{a});
}

} // namespace
