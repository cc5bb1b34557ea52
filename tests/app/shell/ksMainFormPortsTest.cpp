// The main window's port, connection and recording commands, reached as a user reaches them
// (the ribbon's buttons and boxes), against loopback TCP peers and quillet-sim; and the command
// line of both programs.
#include "Application.h"
#include "CmdLine.h"
#include "LinkPeers.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "ksConfigWizard.h"
#include "ksConnectionWizard.h"
#include "ksDownloadWizard.h"
#include "ksFileMenu.h"
#include "ksFileNaming.h"
#include "ksMainForm.h"
#include "ksMultiplexer.h"
#include "ksPackets.h"
#include "ksPorts.h"
#include "ksRecordingWizard.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A main window whose data files are only counted.
class TOpeningMainForm : public TCustomMainForm {
public:
  QStringList Opened;
  TksFile File;
  TksFile *AddFile(const QString &FileName) override {
    Opened << FileName;
    return &File;
  }
};

struct TPortsFixture : testing::Test {
  TShellCatalog Catalogue;
  TDialogScope Dialogs;
  TTempDir Dir;
  std::unique_ptr<TOpeningMainForm> Form;
  std::unique_ptr<QTimer> Poll;
  TPortsFixture() {
    ClearChildForms();
    RegisterTerminalForm();
    RegisterTableForm();
    Form = NewMainForm<TOpeningMainForm>();
    Form->resize(1200, 700);
    Form->show();
    QApplication::processEvents();
  }
  ~TPortsFixture() override {
    Poll.reset();
    Form.reset();
    for (TChildFormRegister &e : ChildFormRegister())
      delete e.Wizard.data();
    ClearChildForms();
  }
  TfrmTerminal *AddTerminal() {
    return qobject_cast<TfrmTerminal *>(
        Form->CreateChild(ChildFormRegister()[cfTerminal].FormClass, QStringLiteral("Terminal")));
  }
  static TksInstrument *Ks(TCustomChildForm *W) { return dynamic_cast<TksInstrument *>(W->Instrument()); }
  // The ribbon button of an action on the page now shown.
  QToolButton *Button(const QString &Name) {
    Form->Actions()->UpdateActions();
    for (QToolButton *b : Form->Toolbar()->findChildren<QToolButton *>())
      if (b->defaultAction() == Form->Action(Name) && b->isVisible()) return b;
    QStringList seen;
    for (QToolButton *b : Form->Toolbar()->findChildren<QToolButton *>())
      if (b->defaultAction()) seen << b->objectName() + u'=' + b->defaultAction()->objectName() + u'/' + QString::number(b->isVisible());
    ADD_FAILURE() << "no visible button for " << Name.toStdString() << ": " << seen.join(u' ').toStdString();
    return nullptr;
  }
  // Runs Script on the next modal wizard of class W once it shows, then closes it with Done.
  template <class W> void OnWizard(std::function<void(W &)> Script, bool Finish) {
    Poll = std::make_unique<QTimer>();
    QObject::connect(Poll.get(), &QTimer::timeout, [this, Script, Finish] {
      auto *w = dynamic_cast<W *>(QApplication::activeModalWidget());
      if (!w) return;
      Poll->stop();
      Script(*w);
      if (Finish)
        w->FinishExecute(nullptr);
      if (w->isVisible()) w->done(QDialog::Rejected);
    });
    Poll->start(5);
  }
  static int DeadPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
  }
};

// Configure and Download open their wizard over the main window, on the active window's
// instrument; Connect on a window without a port opens the connection settings for it.
TEST_F(TPortsFixture, RibbonReachesTheWizardsOnTheActiveInstrument) {
#ifdef QUILLET_SIM_PROGRAM
  TSimProgram sim({QStringLiteral("--tcp"), QStringLiteral("0")});
  ASSERT_FALSE(sim.Where.isEmpty());
  TfrmTerminal *t = AddTerminal();
  // Connect: no port yet, so the connection wizard asks, as a settings dialog of the window.
  bool shown = false;
  OnWizard<TwizConnection>(
      [&](TwizConnection &w) {
        shown = true;
        EXPECT_EQ(w.parentWidget(), Form.get());
        w.SetURL(QStringLiteral("tcp://") + sim.Where);
        w.SetInstrument_Type(QStringLiteral("CORVA CTD"));
      },
      true);
  QTest::mouseClick(Button(QStringLiteral("Port_Connect")), Qt::LeftButton);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(t->Connected()) << Ks(t)->LastError().toStdString();
  EXPECT_EQ(Ks(t)->TCPPort(), sim.Where.section(u':', -1).toInt());
  EXPECT_TRUE(t->windowTitle().endsWith(QStringLiteral(" Connected"))) << t->windowTitle().toStdString();

  TksInstrument *seen = nullptr;
  QWidget *parent = nullptr;
  OnWizard<TwizConfig>(
      [&](TwizConfig &w) {
        seen = w.Instrument();
        parent = w.parentWidget();
      },
      false);
  QTest::mouseClick(Button(QStringLiteral("Port_Configure")), Qt::LeftButton);
  EXPECT_EQ(seen, Ks(t));
  EXPECT_EQ(parent, Form.get());
  seen = nullptr;
  parent = nullptr;
  OnWizard<TwizDownload>(
      [&](TwizDownload &w) {
        seen = w.Instrument();
        parent = w.parentWidget();
      },
      false);
  QTest::mouseClick(Button(QStringLiteral("Port_Download")), Qt::LeftButton);
  EXPECT_EQ(seen, Ks(t));
  EXPECT_EQ(parent, Form.get());
  // The same button now disconnects.
  QTest::mouseClick(Button(QStringLiteral("Port_Disconnect")), Qt::LeftButton);
  EXPECT_FALSE(t->Connected());
#else
  GTEST_SKIP();
#endif
}

// Typing a host does not connect at each key, nor after a pause: the address is taken on Enter,
// and the instrument connects 2 s after it; an edit after it waits for the next Enter.
TEST_F(TPortsFixture, HostEditConnectsTwoSecondsAfterTheLastKey) {
  TTcpPeerServer server;
  TClockScope clock;
  TfrmTerminal *t = AddTerminal();
  Form->Toolbar()->SetActivePage(Form->TerminalPage());
  QTest::keyClicks(Form->Terminal_Port()->lineEdit(), QStringLiteral("TCP"));
  QApplication::processEvents();
  QLineEdit *host = Form->Terminal_Port_TCP()->lineEdit();
  ASSERT_TRUE(Form->Terminal_Port_TCP()->isVisibleTo(Form.get()));
  host->setFocus();
  QTest::keyClicks(host, QStringLiteral("127.0.0.1:%1").arg(server.Port()));
  EXPECT_FALSE(Form->ConnectPending());
  QTest::keyClick(host, Qt::Key_Return);
  EXPECT_TRUE(Form->ConnectPending());
  clock->Advance(1900);
  ProcessFor(150);
  EXPECT_FALSE(t->Connected());
  QTest::keyClick(host, Qt::Key_End); // no edit: the time runs on
  QTest::keyClicks(host, QStringLiteral(" "));
  QTest::keyClick(host, Qt::Key_Backspace); // an edit: nothing connects until it is done
  EXPECT_FALSE(Form->ConnectPending());
  QTest::keyClick(host, Qt::Key_Return); // the 2 s start again
  EXPECT_TRUE(Form->ConnectPending());
  clock->Advance(1900);
  ProcessFor(150);
  EXPECT_FALSE(t->Connected());
  clock->Advance(200);
  ProcessUntil([&] { return t->Connected(); }, 30000);
  EXPECT_TRUE(t->Connected()) << Ks(t)->LastError().toStdString();
  EXPECT_FALSE(Form->ConnectPending());
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(TPortsFixture, ConnectAllStopsAtTheFirstFailure) {
  TTcpPeerServer first, third;
  const int dead = DeadPort();
  std::vector<TfrmTerminal *> windows;
  for (int port : {first.Port(), dead, third.Port()}) {
    TfrmTerminal *w = AddTerminal();
    Ks(w)->SetPortURL(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    windows.push_back(w);
  }
  QTest::mouseClick(Button(QStringLiteral("Port_Connect")), Qt::LeftButton);
  EXPECT_TRUE(windows[0]->Connected());
  EXPECT_FALSE(windows[1]->Connected());
  EXPECT_FALSE(windows[2]->Connected());
  EXPECT_EQ(third.Connections(), 0);
  ASSERT_FALSE(Dialogs->Shown.isEmpty());
  EXPECT_TRUE(Dialogs->Shown.last().startsWith(QStringLiteral("Port not connected: tcp://127.0.0.1:%1\n").arg(dead)))
      << Dialogs->Shown.last().toStdString();
  // The next Connect, with a window connected, disconnects them all.
  Form->Action(QStringLiteral("Port_Connect"))->trigger();
  EXPECT_FALSE(windows[0]->Connected());
}

// A device path is typed key by key: no half-typed name is opened, shown in an error box or
// remembered. The port changes on Enter or when the box is left.
TEST_F(TPortsFixture, TypingADevicePathChangesThePortOnlyWhenDone) {
  TSocatPty pty;
  ASSERT_TRUE(pty.Ok());
  const QString missing = QStringLiteral("/dev/ttyKS_gone9");
  const struct {
    QString Name;
    bool Enter; // else the box is left
    bool Opens;
  } cases[] = {{pty.Ours(), true, true}, {missing, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    Dialogs->Shown.clear();
    TfrmTerminal *t = AddTerminal();
    Form->Toolbar()->SetActivePage(Form->TerminalPage());
    QLineEdit *edit = Form->Terminal_Port()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, c.Name);
    EXPECT_TRUE(Dialogs->Shown.isEmpty()) << Dialogs->Shown.join(u'|').toStdString();
    EXPECT_FALSE(t->Connected()) << "connected while the name was typed";
    EXPECT_EQ(Form->Terminal_Port()->currentText(), c.Name) << "keys swallowed";
    if (c.Enter && !ShotFolder().isEmpty()) Shoot(*Form, QStringLiteral("port-box-typed-device.png"));
    if (c.Enter) {
      QTest::keyClick(edit, Qt::Key_Return);
    } else {
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(edit, &out);
    }
    EXPECT_EQ(Ks(t)->PortName(), c.Name);
    EXPECT_EQ(ProcessUntil([&] { return t->Connected(); }, c.Opens ? 20000 : 0), c.Opens);
    if (c.Opens) {
      EXPECT_TRUE(Dialogs->Shown.isEmpty()) << Dialogs->Shown.join(u'|').toStdString();
    } else {
      ASSERT_EQ(Dialogs->Shown.size(), 1) << Dialogs->Shown.join(u'|').toStdString();
      EXPECT_TRUE(Dialogs->Shown[0].startsWith(QStringLiteral("COM Port not connected: ") + c.Name))
          << Dialogs->Shown[0].toStdString();
      EXPECT_TRUE(Dialogs->Shown[0].contains(QStringLiteral("No such file or directory")))
          << Dialogs->Shown[0].toStdString();
    }
    // the list offers the port that opened, never a half-typed or failed name
    Form->Port_Name_Update(Form->Terminal_Port());
    for (int k = 0; k < Form->Terminal_Port()->count(); ++k) {
      const QString item = Form->Terminal_Port()->itemText(k);
      EXPECT_FALSE(c.Name.startsWith(item) && item != c.Name) << item.toStdString();
    }
    EXPECT_EQ(Form->Terminal_Port()->findText(c.Name) >= 0, c.Opens);
    Ks(t)->Disconnect();
  }
}

// A double click on the Port box lists the serial ports afresh: one unplugged since the last
// listing goes, the rest of the list stays.
TEST_F(TPortsFixture, DoubleClickOnThePortBoxListsTheSerialPortsAfresh) {
  QComboBox *box = Form->Terminal_Port();
  const QString gone = QStringLiteral("/dev/ttyKS_unplugged7");
  box->showPopup(); // the first drop-down lists the ports
  box->hidePopup();
  COMPorts(false)->Add(gone);
  box->showPopup(); // later ones show the list as it was
  box->hidePopup();
  ASSERT_GE(box->findText(gone), 0);
  QTest::mouseDClick(box->lineEdit(), Qt::LeftButton);
  EXPECT_LT(box->findText(gone), 0);
  EXPECT_GE(box->findText(QStringLiteral("TCP Client")), 0);
}

TEST_F(TPortsFixture, RawCaptureAppendsToAFile) {
  TTcpPeerServer server;
  TfrmTerminal *t = AddTerminal();
  Ks(t)->SetPortURL(QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()));
  ASSERT_TRUE(Ks(t)->Connect());
  ASSERT_TRUE(server.WaitForConnections(1, 30000));
  const QString capture = Dir.Path() + QStringLiteral("/capture.txt");
  WriteAll(capture, "old\r\n");
  Dialogs->Files = {capture};
  Dialogs->Answers = {mrYes}; // append
  QTest::mouseClick(Button(QStringLiteral("Record_Start")), Qt::LeftButton);
  EXPECT_TRUE(Ks(t)->Recording());
  EXPECT_TRUE(Form->Action(QStringLiteral("Record_Start"))->isChecked());
  EXPECT_EQ(Form->Opened, QStringList{capture});
  server.Peer()->Send("new\r\n");
  ProcessUntil([&] { return Ks(t)->BufferCount() >= 5; }, 30000);
  Form->Record_Stop_Execute(nullptr);
  Form->Actions()->UpdateActions();
  EXPECT_FALSE(Form->Action(QStringLiteral("Record_Start"))->isChecked());
  EXPECT_EQ(ReadAll(capture), QByteArray("old\r\nnew\r\n"));
  // Cancel at the question records nothing.
  Dialogs->Files = {capture};
  Dialogs->Answers = {mrCancel};
  QTest::mouseClick(Button(QStringLiteral("Record_Start")), Qt::LeftButton);
  EXPECT_FALSE(Ks(t)->Recording());
  EXPECT_FALSE(Form->Action(QStringLiteral("Record_Start"))->isChecked()); // not left pressed
  EXPECT_EQ(Dialogs->Shown.last(), QStringLiteral("Record Cancelled"));
}

TEST_F(TPortsFixture, BaudListKeepsTheSettingsAndSelectsTheRate) {
  QComboBox *baud = Form->Terminal_Port_COM();
  baud->setEditText(QStringLiteral("9600,E,7,2"));
  Form->Port_COM_DropDown(baud);
  ASSERT_EQ(baud->count(), 29);
  EXPECT_TRUE(baud->itemText(0).startsWith(QStringLiteral("921600,E,7,2"))) << baud->itemText(0).toStdString();
  EXPECT_TRUE(baud->itemText(28).startsWith(QStringLiteral("50,E,7,2")));
  EXPECT_TRUE(baud->currentText().startsWith(QStringLiteral("9600,E,7,2")));
}

// The options of both programs, with Linux paths.
TEST_F(TPortsFixture, CommandLineTable) {
  const QString data = Dir.Path() + QStringLiteral("/combined.ksd"), log = Dir.Path() + QStringLiteral("/tcp_log.txt");
  WriteAll(data, "x");
  WriteAll(log, "x");
  struct TCase {
    QStringList Args;
    bool Result, AutoConnect;
    QString Port;
    TksAutoNameMethod Naming;
    bool Packet, Stamp;
    QString End, Delimiter;
    QStringList Opened;
  } cases[] = {
      {{}, false, false, "", fnNone, false, false, "\r\n", "\t", {}},
      {{"/AutoConnect", "/Port=COM3:9600"}, true, true, "COM3:9600", fnPeriodic, false, false, "\r\n", "\t", {}},
      {{"--Port", "/dev/ttyUSB0"}, true, false, "/dev/ttyUSB0", fnPeriodic, false, false, "\r\n", "\t", {}},
      {{"--AutoConnect", "--Port=tcp://127.0.0.1:5000"}, true, true, "tcp://127.0.0.1:5000", fnPeriodic, false, false,
       "\r\n", "\t", {}},
      {{"/DateTimeFormat=yyyymmdd"}, true, false, "", fnStartTime, false, false, "\r\n", "\t", {}},
      {{"/AutoNumber"}, true, false, "", fnAutoNumber, false, false, "\r\n", "\t", {}},
      {{"/Record", "/PacketEnd=[13]", "/TimeStamp", "/Delimiter=[44]"}, true, false, "", fnPeriodic, true, true, "\r",
       ",", {}},
      {{data, log, "COM3:9600"}, true, false, "", fnPeriodic, false, false, "\r\n", "\t", {data, log}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Args.join(u' ').toStdString());
    Form->Opened.clear();
    TParamStringParser params(c.Args);
    bool autoConnect = true;
    QString port = QStringLiteral("x");
    TksFileNaming naming;
    TksPacketDetails packet;
    packet.EndString = QStringLiteral("junk");
    TksTimeStamp stamp;
    EXPECT_EQ(Form->ParseCommandLine(params, autoConnect, port, naming, packet, stamp), c.Result);
    EXPECT_EQ(autoConnect, c.AutoConnect);
    EXPECT_EQ(port, c.Port);
    if (c.Result) {
      EXPECT_EQ(naming.Enabled(), c.AutoConnect);
      EXPECT_EQ(naming.AutoName(), c.Naming);
    }
    EXPECT_EQ(packet.Enabled, c.Packet);
    EXPECT_EQ(packet.EndString, c.End);
    EXPECT_EQ(stamp.Enabled, c.Stamp);
    EXPECT_EQ(stamp.Format, QStringLiteral("YYYY-MM-DD HH:NN:SS"));
    EXPECT_EQ(stamp.Delimiter, c.Delimiter);
    EXPECT_EQ(Form->Opened, c.Opened);
  }
}

TEST_F(TPortsFixture, AutoConnectAtStartAndWorkspaceArgument) {
  TTcpPeerServer server;
  const QString ws = Dir.Path() + QStringLiteral("/survey.ksw");
  WriteAll(ws, "<Workspace><Windows><Window ID=\"1\" Type=\"Table\"/></Windows></Workspace>");
  for (const QStringList &args :
       {QStringList{"--AutoConnect", "--Port=tcp://127.0.0.1:" + QString::number(server.Port()), "--Terminal"},
        QStringList{"/AutoConnect", "/Port=tcp://127.0.0.1:" + QString::number(server.Port()), "/Terminal"}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    TParamStringParser params(args);
    bool autoConnect = false;
    QString port;
    TksFileNaming naming;
    TksPacketDetails packet;
    TksTimeStamp stamp;
    ASSERT_TRUE(Form->ParseCommandLine(params, autoConnect, port, naming, packet, stamp));
    ASSERT_TRUE(autoConnect);
    ASSERT_EQ(Form->Children().size(), 1u); // --Terminal opened one
    Form->AutoConnectPort(port);
    EXPECT_TRUE(Form->Children().front()->Connected());
    Form->Children().front()->Instrument()->Disconnect();
    Form->File_Close_Execute(Form.get()); // one terminal window, untitled: nothing is asked
  }
  GiveCommandLine(*Form, {ws});
  EXPECT_EQ(Form->WorkspaceFileName(), ws);
  EXPECT_EQ(Form->Children().size(), 1u);
}

// File, New, Multiplexer: the wizard lists the ports, the user names the stream, and a new
// read-only terminal window shows what both ports send, each line after its port's name; the
// port boxes offer the name. Cancelling the wizard changes nothing.
TEST_F(TPortsFixture, FileMenuMultiplexerMergesPortsIntoANamedWindow) {
  TSocatPty a, b;
  if (!a.Ok() || !b.Ok()) GTEST_SKIP() << "socat is not available";
  QStringList ports{a.Ours() + QStringLiteral(":9600,N,8,1"), b.Ours() + QStringLiteral(":9600,N,8,1")};
  TksMultiplexer::SetPortEditor([&](QString &Url) {
    if (ports.isEmpty()) return false;
    Url = ports.takeFirst();
    return true;
  });
  auto openFromFileMenu = [&](bool Finish) {
    OnWizard<TwizMultiplexer>(
        [&](TwizMultiplexer &w) {
          while (!ports.isEmpty())
            w.Grid_Add->click();
        },
        Finish);
    Form->Toolbar()->FileButton()->click();
    Form->FileMenu()->NewPage()->findChild<QToolButton *>(QStringLiteral("New_Multiplexer_Wizard"))->click();
  };
  openFromFileMenu(false); // the wizard cancelled
  EXPECT_TRUE(Form->Children().empty());
  EXPECT_EQ(MultiplexerPorts()->Count(), 0);

  Dialogs->Inputs = {QStringLiteral("Bench MUX")};
  openFromFileMenu(true);
  TksMultiplexer::SetPortEditor(nullptr);
  ASSERT_EQ(Form->Children().size(), 1u);
  auto *t = qobject_cast<TfrmTerminal *>(Form->Children()[0]);
  ASSERT_TRUE(t);
  auto *mux = dynamic_cast<TksMultiplexer *>(t->Instrument());
  ASSERT_TRUE(mux);
  EXPECT_EQ(mux->Packets()->Count(), 2);
  EXPECT_EQ(t->windowTitle(), QStringLiteral("Port: Bench MUX Connected"));
  EXPECT_EQ(Dialogs->Shown, QStringList{TApplication::Title() + QStringLiteral(": Enter a unique name for this multiplex")});
  EXPECT_TRUE(t->Connected());
  EXPECT_TRUE(t->Terminal()->Readonly());
  EXPECT_FALSE(t->Command_Panel->isVisible());
  EXPECT_EQ(Form->Toolbar()->ActivePage(), Form->TerminalPage());
  const int listed = MultiplexerPorts()->IndexOf(QStringLiteral("Bench MUX"));
  EXPECT_GE(listed, 0);
  Form->Port_Name_Update(Form->Terminal_Port());
  EXPECT_GE(Form->Terminal_Port()->findText(QStringLiteral("Bench MUX")), 0);

  // each port joined mid-line: the rest of a line in transit is no line
  a.Peer().Send("A0\r\nA1\r\n");
  b.Peer().Send("B0\r\nB1\r\n");
  const QString lineA = a.Ours() + QStringLiteral(":A1"), lineB = b.Ours() + QStringLiteral(":B1");
  ProcessUntil([&] { return t->Terminal()->Text().contains(lineA) && t->Terminal()->Text().contains(lineB); }, 30000);
  EXPECT_TRUE(t->Terminal()->Text().contains(lineA)) << t->Terminal()->Text().toStdString();
  EXPECT_TRUE(t->Terminal()->Text().contains(lineB));
  EXPECT_FALSE(t->Terminal()->Text().contains(QStringLiteral("A0")) ||
               t->Terminal()->Text().contains(QStringLiteral("B0")));
  mux->Disconnect();
  if (listed >= 0) MultiplexerPorts()->Delete(listed);
}

// The Send File button's menu lists the recent uploads by file name, enabled when the file is
// there; an item uploads its file to the active terminal window.
TEST_F(TPortsFixture, RecentUploadsMenuSendsAFileAgain) {
  TTcpPeerServer server;
  TfrmTerminal *t = AddTerminal();
  Ks(t)->SetPortURL(QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()));
  ASSERT_TRUE(Ks(t)->Connect());
  ASSERT_TRUE(server.WaitForConnections(1, 30000));
  const QString setup = Dir.Path() + QStringLiteral("/R&D setup.txt"), gone = Dir.Path() + QStringLiteral("/gone.txt");
  WriteAll(setup, "SET RATE 4\r\n");
  TStringList recent;
  recent.Add(setup);
  recent.Add(gone);
  Catalog->SetRecentUploads(&recent);
  Form->resize(1800, 700); // room for every group of the page
  Form->Toolbar()->SetActivePage(Form->TerminalPage());
  QMenu *menu = Form->findChild<QMenu *>(QStringLiteral("Port_Upload_Menu"));
  ASSERT_TRUE(menu);
  QToolButton *send = Button(QStringLiteral("Port_Upload"));
  ASSERT_TRUE(send);
  ASSERT_EQ(send->menu(), menu);
  emit menu->aboutToShow();
  QList<QAction *> items = menu->actions();
  qsizetype sep = -1;
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i]->isSeparator()) sep = i;
  ASSERT_GE(sep, 0);
  ASSERT_EQ(items.size(), sep + 3);
  EXPECT_EQ(items[sep + 1]->text(), QStringLiteral("R&&D setup.txt"));
  EXPECT_EQ(items[sep + 1]->toolTip(), setup);
  EXPECT_TRUE(items[sep + 1]->isEnabled());
  EXPECT_EQ(items[sep + 2]->text(), QStringLiteral("gone.txt"));
  EXPECT_FALSE(items[sep + 2]->isEnabled());

  Dialogs->Answers = {mrYes};
  items[sep + 1]->trigger();
  ASSERT_TRUE(server.Peer()->WaitForSize(12, 30000));
  EXPECT_EQ(server.Peer()->Data(), QByteArray("SET RATE 4\r\n"));
  EXPECT_EQ(Dialogs->Shown.value(0), QStringLiteral("Upload file \"%1\" to instrument?").arg(setup));
  // A shorter list reuses the first items; the surplus ones stay.
  recent.Clear();
  recent.Add(gone);
  Catalog->SetRecentUploads(&recent);
  emit menu->aboutToShow();
  items = menu->actions();
  ASSERT_EQ(items.size(), sep + 3);
  EXPECT_EQ(items[sep + 1]->toolTip(), gone);
  EXPECT_FALSE(items[sep + 1]->isEnabled());
}

} // namespace
