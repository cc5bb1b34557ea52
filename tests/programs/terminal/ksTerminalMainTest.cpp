// Terminal's main window as the program starts it: one terminal window without arguments, the
// Boot Loader button only with the Debug switch, the Connect button's menu of windows with a
// port, each item connecting or disconnecting its own window, and the boot-load wizard opened
// from its button on the active window's instrument.
#include "CmdLine.h"
#include "ExceptionGuard.h"
#include "LinkPeers.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "Ribbon.h"
#include "ksBootLoadWizard.h"
#include "ksInstruments.h"
#include "ksRecordingWizard.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include "ksFileMenu.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QProcess>
#include <QToolButton>
#include <QUrl>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// The program's arguments as a user typed them; the settings module reads its switches.
struct TStarted {
  TDialogScope Dialogs;
  std::unique_ptr<TShellCatalog> Catalogue;
  std::unique_ptr<TfrmTerminalMain> Form;
  explicit TStarted(const QStringList &Args) {
    ParamParser().Clear();
    const TParamStringParser given(Args);
    for (int k = 0; k < given.Count(); ++k)
      ParamParser().Add(given.Strings(k));
    ClearChildForms();
    RegisterTerminalForm();
    InitializeCommon(); // the switches the settings module reads at start
    Catalogue = std::make_unique<TShellCatalog>();
    Form = NewMainForm<TfrmTerminalMain>();
    Form->resize(1200, 700);
    Form->show();
    QApplication::processEvents();
  }
  ~TStarted() {
    Form.reset();
    Catalogue.reset();
    DebugMode = false;
    ParamParser().Clear();
    ClearChildForms();
  }
  TfrmTerminal *AddTerminal() {
    return dynamic_cast<TfrmTerminal *>(Form->CreateChild(ChildFormClassOf<TfrmTerminal>(), u"Terminal"_s));
  }
  static TksInstrument *Ks(TCustomChildForm *W) { return dynamic_cast<TksInstrument *>(W->Instrument()); }
  // The first terminal window, connected to Peer; null when it is not.
  TfrmTerminal *FirstConnectedTo(TTcpPeerServer &Peer) {
    auto *w = dynamic_cast<TfrmTerminal *>(Form->Children()[0]);
    if (!w) return nullptr;
    Ks(w)->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(Peer.Port()));
    return Ks(w)->Connect() && Peer.WaitForConnections(1, 30000) ? w : nullptr;
  }
};

// The ribbon group Control sits in; clicks Box as a user reaches it: through its group's
// drop-down when the ribbon has folded it.
TRibbonGroup *GroupOf(QWidget *Control) {
  for (QWidget *w = Control; w; w = w->parentWidget())
    if (auto *g = qobject_cast<TRibbonGroup *>(w)) return g;
  return nullptr;
}

void ReachRibbonBox(QComboBox *Box) {
  TRibbonGroup *group = GroupOf(Box);
  ASSERT_TRUE(group);
  if (group->Collapsed()) {
    QTest::mouseClick(group->findChild<QToolButton *>(group->objectName() + u"_Collapsed"_s), Qt::LeftButton);
    ASSERT_TRUE(group->Popup() && group->Popup()->isVisible());
  }
  ASSERT_TRUE(Box->isVisible());
  QTest::mouseClick(Box->lineEdit(), Qt::LeftButton);
}

// Drops Files on the middle of At as the window system delivers it: to the nearest widget, At or
// an ancestor, that takes drops; false when none does or it refuses the drag.
bool DropFiles(QWidget *At, const QStringList &Files) {
  QWidget *target = At;
  while (target && !target->acceptDrops())
    target = target->parentWidget();
  if (!target) return false;
  QMimeData data;
  QList<QUrl> urls;
  for (const QString &f : Files)
    urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  const QPoint pos = At->mapTo(target, At->rect().center());
  QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}
} // namespace

TEST(TerminalMain, StartsWithOneTerminalWindowAndTheBootLoaderOnlyWithDebug) {
  const struct {
    QStringList Args;
    bool Tools;
  } cases[] = {{{}, false}, {{u"--Debug"_s}, true}, {{u"/Debug"_s}, true}};
  for (const auto &c : cases) {
    TStarted s(c.Args);
    const std::vector<TCustomChildForm *> children = s.Form->Children();
    ASSERT_EQ(children.size(), 1u) << c.Args.join(u' ').toStdString();
    EXPECT_NE(dynamic_cast<TfrmTerminal *>(children[0]), nullptr);
    EXPECT_EQ(!s.Form->Terminal_BootLoad->isHidden(), c.Tools) << c.Args.join(u' ').toStdString();
    EXPECT_EQ(!s.Form->Terminal_Tools->isHidden(), c.Tools) << c.Args.join(u' ').toStdString();
    EXPECT_FALSE(s.Form->Modified());
    EXPECT_FALSE(s.Form->Toolbar()->TabVisible(s.Form->HomePage()));
    EXPECT_EQ(s.Form->windowTitle(), u"Terminal"_s);
    EXPECT_EQ(s.Form->Terminal_Connect_Menu->actions().size(), 3) << "no window items before it drops down";
  }
}

TEST(TerminalMain, TheConnectMenuListsWindowsWithAPortAndActsOnOneWindow) {
  TStarted s({});
  TTcpPeerServer first, second;
  TfrmTerminal *w1 = dynamic_cast<TfrmTerminal *>(s.Form->Children()[0]);
  TfrmTerminal *w2 = s.AddTerminal(), *w3 = s.AddTerminal();
  ASSERT_TRUE(w1 && w2 && w3);
  TStarted::Ks(w1)->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(first.Port()));
  TStarted::Ks(w3)->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(second.Port()));
  ASSERT_TRUE(TStarted::Ks(w2)->PortName().isEmpty()) << "the window without a port";
  auto *button = s.Form->TerminalPage()->findChild<QToolButton *>(u"Terminal_Connect"_s);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->menu(), s.Form->Terminal_Connect_Menu) << "a drop-down with more than one window";
  EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);

  QMenu *menu = s.Form->Terminal_Connect_Menu;
  emit menu->aboutToShow();
  QList<QAction *> items = menu->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0]->text(), u"&Connect All"_s);
  EXPECT_EQ(items[1]->text(), u"&Disconnect All"_s);
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_TRUE(items[0]->isEnabled());
  EXPECT_FALSE(items[1]->isEnabled());
  EXPECT_FALSE(items[3]->isChecked());
  // each window by its address, so two windows on TCP can be told apart
  EXPECT_EQ(items[3]->text(), u"tcp://127.0.0.1:%1"_s.arg(first.Port()));
  EXPECT_EQ(items[4]->text(), u"tcp://127.0.0.1:%1"_s.arg(second.Port()));

  // an unchecked item connects its window only
  items[3]->trigger();
  EXPECT_TRUE(w1->Connected());
  EXPECT_FALSE(w3->Connected());
  ASSERT_TRUE(first.WaitForConnections(1, 30000));
  ASSERT_TRUE(TStarted::Ks(w3)->Connect());

  emit menu->aboutToShow();
  items = menu->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_FALSE(items[0]->isEnabled()) << "every window with a port is connected";
  EXPECT_TRUE(items[1]->isEnabled());
  EXPECT_TRUE(items[3]->isChecked());
  EXPECT_TRUE(items[4]->isChecked());
  // a checked item disconnects its window only
  items[4]->trigger();
  EXPECT_TRUE(w1->Connected());
  EXPECT_FALSE(w3->Connected());

  // one window left: a plain button again
  delete w2;
  delete w3;
  QApplication::processEvents();
  s.Form->Update_Children(nullptr);
  EXPECT_EQ(button->menu(), nullptr);
}

// A fresh window shows one box, Port: a TCP address typed there key by key, the Host box still
// holding the address used before, is the address the window connects to and names.
TEST(TerminalMain, ATCPAddressTypedIntoThePortBoxIsTheOneConnected) {
  // Wide, the port boxes show whole; at the narrowest width that shows the Port box's group open
  // (0 below), the Host row appearing beside the box typed in is too wide for the page; narrower
  // still, the box is reached through its group's drop-down. The box keeps the typing all the way.
  for (const int width : {1600, 0, 1200, 900}) {
    SCOPED_TRACE(width);
    TClockScope clock;
    TStarted s({});
    TTcpPeerServer before, typed;
    auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children()[0]);
    ASSERT_TRUE(w);
    s.Form->Terminal_Port_TCP()->setEditText(u"tcp://127.0.0.1:%1"_s.arg(before.Port()));
    TRibbonGroup *settings = GroupOf(s.Form->Terminal_Port());
    ASSERT_TRUE(settings);
    int edge = 1600;
    for (s.Form->resize(edge, 700); width == 0 && edge > 400; s.Form->resize(edge, 700)) {
      QApplication::processEvents();
      if (settings->Collapsed()) break;
      edge -= 10;
    }
    s.Form->resize(width == 0 ? edge + 10 : width, 700);
    QApplication::processEvents();
    if (width == 0) {
      ASSERT_FALSE(settings->Collapsed());
    }
    QLineEdit *port = s.Form->Terminal_Port()->lineEdit();
    s.Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.Form.get(), Scaled(5000)));
    ReachRibbonBox(s.Form->Terminal_Port());
    ASSERT_TRUE(port->hasFocus());
    QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(port, Qt::Key_Backspace);
    const QString address = u"tcp://127.0.0.1:%1"_s.arg(typed.Port());
    for (qsizetype k = 0; k < address.size(); ++k) {
      QTest::keyClicks(port, address.mid(k, 1));
      clock->Advance(2500);
      QApplication::processEvents();
      ASSERT_EQ(before.Connections() + typed.Connections(), 0) << address.left(k + 1).toStdString();
      ASSERT_TRUE(port->hasFocus() && port->isVisible()) << address.left(k + 1).toStdString();
    }
    EXPECT_EQ(port->text(), address);
    if (!ShotFolder().isEmpty()) {
      Shoot(*s.Form, u"terminal-port-typed-%1.png"_s.arg(width));
      if (settings->Popup() && settings->Popup()->isVisible())
        Shoot(*settings->Popup(), u"terminal-port-typed-%1-dropdown.png"_s.arg(width));
    }
    QTest::keyClick(port, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(s.Form->Terminal_Port_TCP()->currentText(), address);
    EXPECT_EQ(s.Form->Terminal_Port()->currentText(), u"TCP Client"_s);
    s.Form->Action(u"Port_Connect"_s)->trigger();
    EXPECT_TRUE(typed.WaitForConnections(1, 30000)) << s.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(w->Connected());
    EXPECT_EQ(before.Connections(), 0);
    w->FormUpdate(nullptr);
    EXPECT_TRUE(w->windowTitle().contains(address)) << w->windowTitle().toStdString();
    EXPECT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();
  }
}

// A Bluetooth LE device typed into the Port box is the one taken, never the Device box's old one;
// leaving the box tries it, and the refusal names it. So do Connect and the caption, also after a
// TCP connection on the window.
TEST(TerminalMain, ABluetoothDeviceTypedIntoThePortBoxIsTheOneTaken) {
  TStarted s({});
  auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children()[0]);
  ASSERT_TRUE(w);
  TTcpPeerServer before;
  ASSERT_TRUE(TStarted::Ks(w));
  TStarted::Ks(w)->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(before.Port()));
  ASSERT_TRUE(TStarted::Ks(w)->Connect()) << TStarted::Ks(w)->LastError().toStdString();
  TStarted::Ks(w)->Disconnect();
  s.Form->Terminal_Port_BLE()->setEditText(u"ble://CORVA-0001"_s);
  s.Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.Form.get(), Scaled(5000)));
  QLineEdit *port = s.Form->Terminal_Port()->lineEdit();
  ReachRibbonBox(s.Form->Terminal_Port());
  ASSERT_TRUE(port->hasFocus());
  QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClicks(port, u"ble://CORVA-2002"_s);
  QTest::keyClick(port, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(s.Form->Terminal_Port()->currentText(), u"BlueTooth"_s);
  EXPECT_EQ(s.Form->Terminal_Port_BLE()->currentText(), u"ble://CORVA-2002"_s);
  ASSERT_TRUE(TStarted::Ks(w));
  EXPECT_EQ(TStarted::Ks(w)->BLEDevice(), u"CORVA-2002"_s);
  EXPECT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();

  // typed again and left: the connection is tried on the device typed, and refused
  QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(port, u"BlueTooth:CORVA-3003"_s);
  w->Terminal()->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(port->hasFocus());
  EXPECT_EQ(TStarted::Ks(w)->BLEDevice(), u"CORVA-3003"_s);
  ASSERT_EQ(s.Dialogs->Shown.size(), 1);
  EXPECT_TRUE(s.Dialogs->Shown[0].contains(u"CORVA-3003"_s)) << s.Dialogs->Shown[0].toStdString();
  EXPECT_FALSE(s.Dialogs->Shown[0].contains(u"CORVA-0001"_s));
  EXPECT_FALSE(w->Connected());

  s.Dialogs->Shown.clear();
  s.Form->Action(u"Port_Connect"_s)->trigger();
  ASSERT_EQ(s.Dialogs->Shown.size(), 1);
  EXPECT_TRUE(s.Dialogs->Shown[0].startsWith(u"Port not connected: ble://CORVA-3003"_s))
      << s.Dialogs->Shown[0].toStdString();
  w->FormUpdate(nullptr);
  EXPECT_TRUE(w->windowTitle().contains(u"ble://CORVA-3003"_s)) << w->windowTitle().toStdString();
  EXPECT_FALSE(w->windowTitle().contains(u"tcp://"_s)) << w->windowTitle().toStdString();
}

TEST(TerminalMain, ACheckedItemWhoseConnectFailsSaysWhichPort) {
  TStarted s({});
  TfrmTerminal *w1 = dynamic_cast<TfrmTerminal *>(s.Form->Children()[0]);
  s.AddTerminal();
  TStarted::Ks(w1)->SetPortURL(u"tcp://127.0.0.1:1"_s);
  emit s.Form->Terminal_Connect_Menu->aboutToShow();
  const QList<QAction *> items = s.Form->Terminal_Connect_Menu->actions();
  ASSERT_EQ(items.size(), 4);
  items[3]->trigger();
  ASSERT_FALSE(s.Dialogs->Shown.isEmpty());
  EXPECT_TRUE(s.Dialogs->Shown.last().startsWith(u"Port not connected: "_s)) << s.Dialogs->Shown.last().toStdString();
  EXPECT_FALSE(w1->Connected());
}

// Each run starts at the port the window is on then, not at the port of the run before.
TEST(TerminalMain, TheBootLoaderButtonOpensTheWizardOnTheActiveWindowsInstrument) {
  TStarted s({u"--Debug"_s});
  TCustomChildForm *active = s.Form->Children()[0];
  for (const QString &port : {u"/dev/ttyKS_gauge1"_s, u"/dev/ttyKS_gauge2"_s}) {
    s.Ks(active)->SetPortName(port);
    bool shown = false;
    QString shownPort;
    QTimer::singleShot(0, s.Form.get(), [&] {
      TwizBootLoad *wiz = s.Form->BootLoadWizard();
      shown = wiz && wiz->isVisible() && wiz->CustomInstrument() == active->Instrument() &&
              wiz->Pages->ActivePage() == wiz->Connection_Page && wiz->Cancel->text() == u"Close"_s;
      if (wiz) shownPort = wiz->PortName();
      if (wiz) wiz->reject();
    });
    s.Form->Terminal_BootLoad->click();
    EXPECT_TRUE(shown) << port.toStdString();
    EXPECT_EQ(shownPort, port);
  }
}

// Files dropped on a terminal view are uploaded one after another, each asked for, in the
// order of the drop.
TEST(TerminalMain, FilesDroppedOnTheViewAreUploadedInTheirOrder) {
  TStarted s({});
  TTcpPeerServer peer;
  TfrmTerminal *w = s.FirstConnectedTo(peer);
  ASSERT_TRUE(w);
  TTempDir dir;
  const QString first = dir.Path() + u"/first.txt"_s, second = dir.Path() + u"/second.txt"_s;
  WriteAll(first, ":: rate\r\nSET RATE 4\r\n");
  WriteAll(second, "START\r\n");
  s.Dialogs->Answers = {mrYes, mrYes};
  ASSERT_TRUE(DropFiles(w->Terminal()->viewport(), {first, second}));
  ASSERT_TRUE(peer.Peer()->WaitForSize(19, 30000));
  ProcessFor(100);
  EXPECT_EQ(peer.Peer()->Data(), QByteArray("SET RATE 4\r\nSTART\r\n"));
  EXPECT_EQ(s.Dialogs->Shown, (QStringList{u"Upload file \"%1\" to instrument?"_s.arg(first),
                                           u"Upload file \"%1\" to instrument?"_s.arg(second)}));
  // No at the first question skips that file only.
  s.Dialogs->Answers = {mrNo, mrYes};
  ASSERT_TRUE(DropFiles(w->Terminal()->viewport(), {first, second}));
  ASSERT_TRUE(peer.Peer()->WaitForSize(26, 30000));
  ProcessFor(100);
  EXPECT_EQ(peer.Peer()->Data(), QByteArray("SET RATE 4\r\nSTART\r\nSTART\r\n"));
}

// New Window in the view's menu opens a second terminal on the same port settings, connected
// when the first one is.
TEST(TerminalMain, NewWindowOpensATerminalOnTheSamePort) {
  TStarted s({});
  TTcpPeerServer peer;
  auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children()[0]);
  ASSERT_TRUE(w);
  const QString url = u"tcp://127.0.0.1:%1"_s.arg(peer.Port());
  TStarted::Ks(w)->SetPortURL(url);
  TStarted::Ks(w)->SendCR = false;
  ASSERT_TRUE(TStarted::Ks(w)->Connect());
  ASSERT_TRUE(peer.WaitForConnections(1, 30000));
  emit w->Terminal_PopupMenu()->aboutToShow();
  ASSERT_TRUE(w->NewWindowItem()->isEnabled()) << "the program's main window has no instrument of its own";
  w->NewWindowItem()->trigger();
  ASSERT_EQ(s.Form->Children().size(), 2u);
  auto *other = dynamic_cast<TfrmTerminal *>(s.Form->Children()[1]);
  ASSERT_TRUE(other);
  ASSERT_NE(TStarted::Ks(other), TStarted::Ks(w));
  EXPECT_EQ(TStarted::Ks(other)->PortURL(), url);
  EXPECT_FALSE(TStarted::Ks(other)->SendCR);
  EXPECT_TRUE(other->Connected());
  EXPECT_TRUE(other->AcceptFiles()) << "a terminal window of this program takes dropped files";
  // Both windows show what the instrument sends (they share the port).
  peer.Peer()->Send("S/N 4711\r\n");
  ProcessUntil([&] { return TStarted::Ks(other)->BufferCount() >= 10; }, 30000);
  EXPECT_EQ(TStarted::Ks(other)->BufferCount(), 10);
  EXPECT_EQ(TStarted::Ks(w)->BufferCount(), 10);
  // From a disconnected window the new one stays disconnected.
  TStarted::Ks(w)->Disconnect();
  TStarted::Ks(other)->Disconnect();
  w->NewWindowItem()->trigger();
  ASSERT_EQ(s.Form->Children().size(), 3u);
  EXPECT_FALSE(s.Form->Children()[2]->Connected());
}

// Record on the ribbon runs the recording wizard on the active window's instrument: only pages
// with something to set show (no format choice in this program, so no format page). While the
// window records, the button is down and reads "Recording" and Stop is enabled; the button asks
// before it stops, Stop does not.
TEST(TerminalMain, TheRecordButtonShowsTheWindowsRecordingFromWizardToStop) {
  TStarted s({});
  TTcpPeerServer peer;
  TfrmTerminal *w = s.FirstConnectedTo(peer);
  ASSERT_TRUE(w);
  TTempDir dir;
  auto *button = s.Form->TerminalPage()->findChild<QToolButton *>(u"Record_Start_Button"_s);
  ASSERT_TRUE(button && button->isVisible());
  QAction *stop = s.Form->Action(u"Record_Stop"_s);
  auto state = [&] {
    s.Form->Actions()->UpdateActions();
    QApplication::processEvents();
    return std::tuple{button->isChecked(), button->text(), stop->isEnabled()};
  };
  using TState = std::tuple<bool, QString, bool>;
  EXPECT_EQ(state(), (TState{false, u"Record"_s, false}));

  // The wizard as the button opens it: Next until Finish, the recorded files into our folder.
  auto start = [&](QStringList &Pages) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *wiz = dynamic_cast<TwizRecord *>(QApplication::activeModalWidget());
      if (!wiz) return;
      poll.stop();
      EXPECT_EQ(wiz->CustomInstrument(), w->Instrument());
      wiz->SetInstrument_Type(u"Generic Instrument"_s);
      for (int k = 0; k < 10; ++k) {
        Pages << wiz->Pages->ActivePage()->objectName();
        if (wiz->Pages->ActivePage() == wiz->Files_Page) break;
        QTest::mouseClick(wiz->Next, Qt::LeftButton);
      }
      wiz->File_Path->setEditText(dir.Path());
      wiz->File_SubFolder->clear();
      wiz->File_Change(wiz);
      QTest::mouseClick(wiz->Finish, Qt::LeftButton);
      if (wiz->isVisible()) wiz->done(QDialog::Rejected);
    });
    poll.start(5);
    QTest::mouseClick(button, Qt::LeftButton);
  };
  QStringList pages;
  start(pages);
  EXPECT_EQ(pages, (QStringList{u"Connection_Page"_s, u"Options_Page"_s, u"Files_Page"_s}))
      << s.Dialogs->Shown.join(u'|').toStdString();
  ASSERT_NE(w->Recording(), nullptr) << s.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(state(), (TState{true, u"Recording"_s, true}));
  EXPECT_FALSE(s.Form->Action(u"Record_Pause"_s)->isEnabled()) << "a window's recording cannot pause";
  peer.Peer()->Send("S/N 4711\r\n");
  ASSERT_TRUE(ProcessUntil([&] { return !QDir(dir.Path()).entryList(QDir::Files).isEmpty(); }, 30000));

  // The button asks first: No leaves it recording, Yes stops it.
  s.Dialogs->Answers = {mrNo};
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_NE(w->Recording(), nullptr);
  EXPECT_TRUE(s.Dialogs->Shown.last().startsWith(u"Stop Recording \""_s)) << s.Dialogs->Shown.last().toStdString();
  EXPECT_EQ(state(), (TState{true, u"Recording"_s, true}));
  s.Dialogs->Answers = {mrYes};
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(w->Recording(), nullptr);
  EXPECT_EQ(state(), (TState{false, u"Record"_s, false}));
  const QStringList files = QDir(dir.Path()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(ReadAll(dir.Path() + u'/' + files[0]).contains("S/N 4711")) << files[0].toStdString();

  // Stop ends a recording without a question.
  pages.clear();
  start(pages);
  ASSERT_NE(w->Recording(), nullptr);
  EXPECT_EQ(state(), (TState{true, u"Recording"_s, true}));
  const qsizetype asked = s.Dialogs->Shown.size();
  stop->trigger();
  EXPECT_EQ(w->Recording(), nullptr);
  EXPECT_EQ(s.Dialogs->Shown.size(), asked);
  EXPECT_EQ(state(), (TState{false, u"Record"_s, false}));
}

// Started with recording options that cannot work, the program says so, naming the value,
// before it records; the port of the same command line is still set and connected. A port that
// cannot open says why.
TEST(TerminalMain, OptionsThatCannotWorkAreRefusedBeforeAnythingStarts) {
  TTempDir dir;
  WriteAll(dir.File(u"plain"_s), "x");
  TTcpPeerServer peer;
  const QString url = u"tcp://127.0.0.1:%1"_s.arg(peer.Port()), tcp = u"--Port="_s + url;
  const struct {
    QStringList Args;
    QString Says;
    bool Connected;
  } cases[] = {
      {{u"--Record="_s + dir.Path(), u"--AutoNumber"_s, u"--NumberFormat=abc"_s, tcp, u"/AutoConnect"_s}, u"\"abc\""_s, true},
      {{u"--Record="_s + dir.File(u"plain/sub"_s), tcp, u"/AutoConnect"_s}, u"Unable to create folder"_s, true},
      {{u"--Port=/dev/ttyKS_gone9"_s, u"/AutoConnect"_s}, u"No such file or directory"_s, false},
  };
  int connections = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    TStarted s(c.Args);
    ASSERT_EQ(s.Dialogs->Shown.size(), 1) << s.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(s.Dialogs->Shown[0].contains(c.Says)) << s.Dialogs->Shown[0].toStdString();
    auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children().at(0));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Recording(), nullptr);
    EXPECT_EQ(w->Instrument()->Connected(), c.Connected);
    if (!c.Connected) continue;
    EXPECT_TRUE(s.Dialogs->Shown[0].contains(u"Nothing is recorded"_s)) << s.Dialogs->Shown[0].toStdString();
    EXPECT_EQ(s.Ks(w)->PortURL(), url);
    EXPECT_TRUE(peer.WaitForConnections(++connections, 30000));
  }
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"plain"_s});
}

// Every byte received while the window records is in its file after Stop: also a last reading
// that no line end followed, and one that came alone.
TEST(TerminalMain, StopKeepsTheLastBytesThatHadNoLineEnd) {
  const QByteArray streams[] = {"A1\r\nA2\r\nTAIL-NO-EOL 12.345,6.789", "TAIL-ONLY 1.5"};
  for (const QByteArray &stream : streams) {
    SCOPED_TRACE(stream.toStdString());
    TTcpPeerServer peer;
    TTempDir dir;
    TStarted s({u"--Record="_s + dir.Path(), u"--Port=tcp://127.0.0.1:%1"_s.arg(peer.Port()), u"/AutoConnect"_s});
    ASSERT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();
    auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children().at(0));
    ASSERT_TRUE(w && w->Recording() && peer.WaitForConnections(1, 30000));
    peer.Peer()->Send(stream);
    ASSERT_TRUE(ProcessUntil([&] { return w->Instrument()->BufferCount() >= stream.size(); }, 30000));
    // Record, "Stop Recording ...?" Yes
    s.Dialogs->Answers = {mrYes};
    QTest::mouseClick(s.Form->TerminalPage()->findChild<QToolButton *>(u"Record_Start_Button"_s), Qt::LeftButton);
    ASSERT_EQ(w->Recording(), nullptr);
    QStringList files; // in the day's folder
    for (QDirIterator it(dir.Path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      files << it.next();
    ASSERT_EQ(files.size(), 1) << files.join(u'|').toStdString();
    EXPECT_EQ(ReadAll(files[0]), stream);
  }
}

// A serial port named without its settings opens as 8 data bits, no parity, 1 stop bit and no
// flow control: as the port is opened, read back from the device itself.
TEST(TerminalMain, ASerialPortNamedAloneOpensAt8N1WithoutFlowControl) {
  TSocatPty pty;
  if (!pty.Ok()) GTEST_SKIP() << "socat is not available";
  TStarted s({u"--Port="_s + pty.Ours(), u"/AutoConnect"_s});
  EXPECT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();
  auto *w = dynamic_cast<TfrmTerminal *>(s.Form->Children().at(0));
  ASSERT_TRUE(w && w->Instrument()->Connected());
  QProcess stty;
  stty.start(u"stty"_s, {u"-F"_s, pty.Ours(), u"-a"_s});
  ASSERT_TRUE(stty.waitForFinished(Scaled(30000)));
  const QStringList flags = QString::fromLatin1(stty.readAllStandardOutput()).split(QRegularExpression(u"[\\s;]+"_s));
  for (const char *f : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff"})
    EXPECT_TRUE(flags.contains(QString::fromLatin1(f))) << f << " in " << flags.join(u' ').toStdString();
  EXPECT_TRUE(w->windowTitle().contains(u":115200,N,8,1 Connected"_s)) << w->windowTitle().toStdString();
}

namespace {
// Two terminal windows side by side, the right one taking 60 % (a splitter at 40 %).
QByteArray TwoWindows(const char *BaudRate) {
  return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Workspace Application="terminal" Version="1.0.0.0">
  <Pages>
    <Page ID="1" Top="0" Left="0" Width="1000" Height="600" Docked="Yes" Align="Client">
      <Window ID="1"/>
      <Splitter Percent="40"/>
      <Window ID="2"/>
    </Page>
  </Pages>
  <Windows>
    <Window ID="1" Type="Terminal" Top="0" Left="0" Width="400" Height="600" Docked="Yes" Align="Client"/>
    <Window ID="2" Type="Terminal" Top="0" Left="400" Width="600" Height="600" Docked="Yes" Align="Right">
      <Instrument Name="/dev/ttyUSB9" Device="/dev/ttyUSB9" BaudRate=")") +
         BaudRate + R"("/>
    </Window>
  </Windows>
</Workspace>
)";
}

// Runs in Folder, as a user who started the program there.
struct TInFolder {
  QString Previous = QDir::currentPath();
  explicit TInFolder(const QString &Folder) { QDir::setCurrent(Folder); }
  ~TInFolder() { QDir::setCurrent(Previous); }
};
} // namespace

// A workspace named bare on the command line opens as it was saved: its split stays, and its
// name is the file's full path, so Save writes it back there after the folder changed.
TEST(TerminalMain, AWorkspaceNamedOnTheCommandLineOpensAsSaved) {
  TTempDir dir;
  WriteAll(dir.File(u"session.ksw"_s), TwoWindows("9600"));
  std::unique_ptr<TStarted> s;
  {
    TInFolder in(dir.Path());
    s = std::make_unique<TStarted>(QStringList{u"session.ksw"_s});
  }
  EXPECT_TRUE(s->Dialogs->Shown.isEmpty()) << s->Dialogs->Shown.join(u'|').toStdString();
  const std::vector<TCustomChildForm *> windows = s->Form->Children();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(s->Form->WorkspaceFileName(), QFileInfo(dir.File(u"session.ksw"_s)).absoluteFilePath());
  QApplication::processEvents();
  QWidget *right = windows[1];
  ASSERT_TRUE(right->parentWidget());
  EXPECT_NEAR(right->width(), right->parentWidget()->width() * 0.6, 3)
      << right->width() << " of " << right->parentWidget()->width();
  QFile::remove(dir.File(u"session.ksw"_s));
  s->Form->SaveWorkspace(s->Form->WorkspaceFileName());
  EXPECT_TRUE(ReadAll(dir.File(u"session.ksw"_s)).contains(R"(<Splitter Percent="40")"))
      << ReadAll(dir.File(u"session.ksw"_s)).toStdString();
}

// A port setting in a workspace that cannot work is refused with a message naming the file and
// the value; it is never shown or tried as a port.
TEST(TerminalMain, AWorkspaceBaudRateThatCannotWorkIsRefused) {
  TTempDir dir;
  WriteAll(dir.File(u"bad.ksw"_s), TwoWindows("-5"));
  TStarted s({dir.File(u"bad.ksw"_s)});
  ASSERT_EQ(s.Dialogs->Shown.size(), 1) << s.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(s.Dialogs->Shown[0].contains(u"\"bad.ksw\""_s)) << s.Dialogs->Shown[0].toStdString();
  EXPECT_TRUE(s.Dialogs->Shown[0].contains(u"\"-5\""_s)) << s.Dialogs->Shown[0].toStdString();
  for (TCustomChildForm *w : s.Form->Children())
    EXPECT_FALSE(w->windowTitle().contains(u"-5"_s)) << w->windowTitle().toStdString();
}

// The status bar's text panels widen for what they show instead of cutting it.
TEST(TerminalMain, StatusPanelsShowTheirTextsWhole) {
  TStarted s({});
  QLabel *clock = s.Form->StatusPanel(1);
  EXPECT_EQ(clock->width(), 80);
  for (const QString &text : {u"Initializing: Terminal"_s, u"Enumerating: COM Ports"_s, u"Testing: /dev/ttyUSB0"_s}) {
    for (int k = 2; k <= 4; ++k)
      s.Form->StatusPanel(k)->setText(text);
    QApplication::processEvents();
    s.Form->statusBar()->layout()->activate();
    for (int k = 2; k <= 4; ++k) {
      QLabel *panel = s.Form->StatusPanel(k);
      EXPECT_GE(panel->width(), panel->sizeHint().width()) << k << ": " << text.toStdString();
    }
  }
  // short texts keep the panels' own widths
  for (int k = 2; k <= 4; ++k)
    s.Form->StatusPanel(k)->setText(u"x"_s);
  QApplication::processEvents();
  s.Form->statusBar()->layout()->activate();
  EXPECT_EQ(s.Form->StatusPanel(2)->width(), 100);
  EXPECT_EQ(s.Form->StatusPanel(3)->width(), 130);
  EXPECT_GE(s.Form->StatusPanel(4)->width(), 150);
}

// A workspace with a side panel opens, named on the command line and through File > Open, and
// saved again it opens once more with the same windows. Window kinds Terminal lacks are passed by.
TEST(TerminalMain, OpensAWorkspaceWithASidePanel) {
  TTempDir dir;
  const QString minimal = dir.File(u"minimal.ksw"_s);
  WriteAll(minimal, R"(<Workspace Application="terminal"><Pages>
    <Page ID="1"><Window ID="1"/><Panel ID="2" Align="Right" Width="300"><Window ID="2"/></Panel></Page>
    </Pages><Windows><Window ID="1" Type="Terminal"/><Window ID="2" Type="Terminal"/></Windows></Workspace>)");
  for (const QString &file : {QStringLiteral(QUILLET_TEST_DATA "/../../fuzz/corpus/workspace/two.ksw"), minimal}) {
    SCOPED_TRACE(file.toStdString());
    {
      TStarted s({file});
      EXPECT_EQ(s.Form->Children().size(), 2u);
      EXPECT_EQ(s.Form->WorkspaceFileName(), QDir::cleanPath(file));
    }
    TStarted s({});
    s.Dialogs->Files = {file};
    s.Form->FileMenu()->Open_Execute();
    EXPECT_EQ(s.Form->Children().size(), 2u);
    ASSERT_EQ(s.Form->WorkspaceFileName(), QDir::cleanPath(file));
    const QString saved = dir.File(u"saved.ksw"_s);
    s.Form->SaveWorkspace(saved);
    ASSERT_TRUE(ReadAll(saved).contains("<Panel")) << "the side panel is kept";
    s.Dialogs->Files = {saved};
    s.Dialogs->Answers = {mrNo}; // the open workspace is not saved again
    s.Form->FileMenu()->Open_Execute();
    EXPECT_EQ(s.Form->Children().size(), 2u);
    EXPECT_EQ(s.Form->WorkspaceFileName(), saved);
  }
}

// A file named on the command line that is none (missing, a folder, a pipe, a device) is
// reported by name; the program starts all the same.
TEST(TerminalMain, CommandLineNamesThatAreNoFileAreReported) {
  TTempDir dir;
  const QString pipe = dir.File(u"pipe.ksw"_s), folder = dir.File(u"folder.ksw"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    QString Name;
    const char *Why;
  } cases[] = {{dir.File(u"gone.ksw"_s), "does not exist"},
               {folder, "is a folder"},
               {pipe, "is not a regular file"},
               {u"/dev/null"_s, "is not a regular file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    TStarted s({c.Name});
    const QStringList said = s.Dialogs->Shown.filter(u"File \""_s + c.Name + u'"');
    ASSERT_EQ(said.size(), 1) << s.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QLatin1String(c.Why))) << said[0].toStdString();
    EXPECT_EQ(s.Form->Children().size(), 1u);
  }
}

// Terminal opens workspaces and templates: a data file, named on the command line or chosen in
// File > Open, is refused saying so. Ten thousand names that are not there are told in one
// message: a screenful of them, then how many more.
TEST(TerminalMain, FilesItCannotOpenAreRefusedSayingWhy) {
  TTempDir dir;
  const QString data = dir.File(u"plain.ksd"_s);
  WriteAll(data, "Depth\r\n1\r\n");
  const QString why = u"Unable to open file \"plain.ksd\": Terminal opens workspaces (.ksw) and templates (.kst); "
                      u"data files open in Quillet."_s;
  {
    TStarted s({data});
    EXPECT_EQ(s.Dialogs->Shown, QStringList{why});
    EXPECT_EQ(s.Form->Children().size(), 1u);
    s.Dialogs->Shown.clear();
    s.Dialogs->Files = {data};
    Guarded([&] { s.Form->FileMenu()->Open_Execute(); });
    EXPECT_EQ(s.Dialogs->Shown.filter(u"plain.ksd"_s), QStringList{why});
  }
  QStringList missing;
  for (int k = 0; k < 10000; ++k)
    missing << dir.File(u"missing%1.ksd"_s.arg(k, 5, 10, QLatin1Char('0')));
  TStarted s(missing);
  ASSERT_EQ(s.Dialogs->Shown.size(), 1);
  const QStringList lines = s.Dialogs->Shown[0].split(u'\n');
  EXPECT_LE(lines.size(), 25);
  EXPECT_EQ(lines.first(), u"File \"%1\" does not exist: it is not opened."_s.arg(missing.first()));
  EXPECT_EQ(lines.last(), u"... and 9980 more files are not opened."_s);
  EXPECT_EQ(s.Form->Children().size(), 1u);
}

// A saved workspace of two windows on two instruments, opened again: Connect All changes
// nothing in it, so closing asks nothing.
TEST(TerminalMain, ConnectAllLeavesTheWorkspaceUnchanged) {
  TTempDir dir;
  TTcpPeerServer first, second;
  const QString ws = dir.File(u"two.ksw"_s);
  {
    TStarted s({});
    TfrmTerminal *w2 = s.AddTerminal();
    TStarted::Ks(s.Form->Children()[0])->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(first.Port()));
    TStarted::Ks(w2)->SetPortURL(u"tcp://127.0.0.1:%1"_s.arg(second.Port()));
    s.Form->SaveWorkspace(ws);
  }
  TStarted s({ws});
  ASSERT_EQ(s.Form->Children().size(), 2u);
  emit s.Form->Terminal_Connect_Menu->aboutToShow();
  s.Form->Terminal_Connect_All->trigger();
  EXPECT_TRUE(first.WaitForConnections(1, 30000));
  EXPECT_TRUE(second.WaitForConnections(1, 30000));
  for (TCustomChildForm *w : s.Form->Children())
    EXPECT_TRUE(w->Connected());
  EXPECT_TRUE(s.Form->CloseQuery()); // the close's questions
  EXPECT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();
}
