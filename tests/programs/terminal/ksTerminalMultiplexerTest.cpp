// A multiplexer window in Terminal, reopened from its workspace with two sources on pseudo-
// terminals: it is offered as a port, a line cut by Disconnect never joins the first line after
// Connect, Record captures the merged stream to a text file, and a source that is lost is named
// in the window while the other goes on.
#include "CmdLine.h"
#include "LinkPeers.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "ksMultiplexer.h"
#include "ksPorts.h"
#include "ksRecordingWizard.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
QByteArray PacketXml(const char *Name, const QString &Device) {
  return QByteArray("<Packet><Name>") + Name + "</Name><Start/><End>[13][10]</End><Length>0</Length><Device>" +
         Device.toUtf8() +
         "</Device><BaudRate>9600</BaudRate><Parity>None</Parity><DataBits>8</DataBits><StopBits>1</StopBits>"
         "<FlowControl>None</FlowControl></Packet>";
}

// Terminal started with a workspace of one multiplexer window, MUX1, merging a tide gauge and a
// GPS receiver (two socat pseudo-terminals).
struct TMuxWorkspace {
  TClockScope Clock; // the lines are never heard quiet: what comes first after Connect may be a tail
  TTempDir Dir;
  TSocatPty Tide, Gps;
  TDialogScope Dialogs;
  std::unique_ptr<TShellCatalog> Catalogue;
  std::unique_ptr<TfrmTerminalMain> Form;
  TfrmTerminal *Window = nullptr;
  TksMultiplexer *Mux = nullptr;
  // A recording wizard that opens is closed again and counted: it must not block the test.
  QTimer WizardWatch;
  int Wizards = 0;

  bool Ok() const { return Tide.Ok() && Gps.Ok(); }
  TMuxWorkspace() {
    if (!Ok()) return;
    const QString file = Dir.File(u"mux.ksw"_s);
    WriteAll(file, QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Workspace Application="terminal" Version="1.0.0.0">
  <Pages>
    <Page ID="1" Top="0" Left="0" Width="1000" Height="600" Docked="Yes" Align="Client"><Window ID="1"/></Page>
  </Pages>
  <Windows>
    <Window ID="1" Type="Terminal" Top="0" Left="0" Width="1000" Height="600" Docked="Yes" Align="Client">
      <Instrument Name="MUX1" Connected="No" Type="Multiplexer"><Packets>)") +
                       PacketXml("tide:", Tide.Ours()) + PacketXml("gps:", Gps.Ours()) +
                       R"(</Packets></Instrument>
    </Window>
  </Windows>
</Workspace>
)");
    ParamParser().Clear();
    ParamParser().Add(file);
    ClearChildForms();
    RegisterTerminalForm();
    InitializeCommon();
    Catalogue = std::make_unique<TShellCatalog>();
    QObject::connect(&WizardWatch, &QTimer::timeout, [this] {
      if (auto *w = dynamic_cast<TwizRecord *>(QApplication::activeModalWidget())) {
        ++Wizards;
        w->done(QDialog::Rejected);
      }
    });
    WizardWatch.start(5);
    Form = NewMainForm<TfrmTerminalMain>();
    Form->resize(1200, 700);
    Form->show();
    QApplication::processEvents();
    if (Form->Children().size() != 1) return;
    Window = dynamic_cast<TfrmTerminal *>(Form->Children()[0]);
    Mux = Window ? dynamic_cast<TksMultiplexer *>(Window->Instrument()) : nullptr;
  }
  ~TMuxWorkspace() {
    WizardWatch.stop();
    Form.reset();
    Catalogue.reset();
    ParamParser().Clear();
    ClearChildForms();
  }
  QToolButton *Button(const QString &Name) { return Form->TerminalPage()->findChild<QToolButton *>(Name); }
  // The Connect button, as the user presses it: it connects, or disconnects when connected.
  void PressConnect() {
    Form->Actions()->UpdateActions();
    QTest::mouseClick(Button(u"Terminal_Connect"_s), Qt::LeftButton);
    QApplication::processEvents();
  }
  QString Text() const { return Window->Terminal()->Text(); }
  bool Shows(const QString &Line) {
    return ProcessUntil([&] { return Text().contains(Line); }, 30000);
  }
};
} // namespace

TEST(TerminalMultiplexer, AReopenedMultiplexerIsOfferedAsAPort) {
  TMuxWorkspace s;
  if (!s.Ok()) GTEST_SKIP() << "socat is not available";
  ASSERT_TRUE(s.Mux) << s.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(s.Window->windowTitle(), u"Port: MUX1 Disconnected"_s);
  const int listed = MultiplexerPorts()->IndexOf(u"MUX1"_s);
  ASSERT_GE(listed, 0);
  EXPECT_EQ(MultiplexerPorts()->Objects(listed), s.Mux);
  s.Form->Port_Name_Update(s.Form->Terminal_Port());
  EXPECT_GE(s.Form->Terminal_Port()->findText(u"MUX1"_s), 0);
  s.Form.reset(); // the window and its multiplexer go, and their entry with them
  EXPECT_LT(MultiplexerPorts()->IndexOf(u"MUX1"_s), 0);
}

// The tide gauge's line is half received when the user presses Disconnect; after Connect the
// rest of a line in transit is no line, and the next line comes whole and alone, on the window
// and in the stream.
TEST(TerminalMultiplexer, ALineCutByDisconnectNeverJoinsTheFirstLineAfterConnect) {
  TMuxWorkspace s;
  if (!s.Ok()) GTEST_SKIP() << "socat is not available";
  ASSERT_TRUE(s.Mux);
  s.PressConnect();
  ASSERT_TRUE(s.Mux->Connected()) << s.Dialogs->Shown.join(u'|').toStdString();
  // joined mid-line: what comes before the first line end is no line
  s.Tide.Peer().Send("12.6\r\n    2.763   12.36  12.6\r\n    2.766   ");
  s.Gps.Peer().Send("*6D\r\n$GPGGA,051550,4117.19");
  ASSERT_TRUE(s.Shows(u"tide:    2.763   12.36  12.6"_s)) << s.Text().toStdString();
  ASSERT_TRUE(ProcessUntil(
      [&] { return s.Mux->Packet(1)->Buffer().size() == 21 && !s.Mux->Packet(0)->Buffer().isEmpty(); }, 30000));
  s.PressConnect();
  ASSERT_FALSE(s.Mux->Connected());
  s.PressConnect();
  ASSERT_TRUE(s.Mux->Connected()) << s.Dialogs->Shown.join(u'|').toStdString();
  s.Tide.Peer().Send("12.39  12.6\r\n    2.781   12.42  12.6\r\n");
  s.Gps.Peer().Send(",S,17446.572,E,1,09,0.9,12.4,M,18.7,M,,*6D\r\n"
                    "$GPGGA,051554,4117.190,S,17446.572,E,1,09,0.9,12.4,M,18.7,M,,*6D\r\n");
  ASSERT_TRUE(s.Shows(u"gps:$GPGGA,051554"_s)) << s.Text().toStdString();
  ASSERT_TRUE(s.Shows(u"12.42"_s)) << s.Text().toStdString();
  const QString text = s.Text();
  EXPECT_TRUE(text.contains(u"\ntide:    2.781   12.42  12.6"_s)) << text.toStdString();
  EXPECT_TRUE(text.contains(u"\ngps:$GPGGA,051554,4117.190"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u"2.766"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u"4117.19$"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u"12.39"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u":,S,"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u"tide:12.6"_s) || text.contains(u"gps:*6D"_s)) << text.toStdString();
}

// Record on the multiplexer window asks for a text file and captures the merged stream into it;
// the buttons show the capture until Stop.
TEST(TerminalMultiplexer, RecordCapturesTheMergedStreamToATextFile) {
  TMuxWorkspace s;
  if (!s.Ok()) GTEST_SKIP() << "socat is not available";
  ASSERT_TRUE(s.Mux);
  s.PressConnect();
  ASSERT_TRUE(s.Mux->Connected());
  const QString capture = s.Dir.File(u"merged.txt"_s);
  s.Dialogs->Files = {capture};
  QTest::mouseClick(s.Button(u"Record_Start_Button"_s), Qt::LeftButton);
  EXPECT_EQ(s.Wizards, 0) << "the recording wizard cannot set up a multiplexer";
  ASSERT_TRUE(s.Mux->Recording()) << s.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(s.Dialogs->Shown, QStringList{u"Capture Data into"_s});
  s.Form->Actions()->UpdateActions();
  EXPECT_TRUE(s.Form->Action(u"Record_Start"_s)->isChecked());
  EXPECT_TRUE(s.Form->Action(u"Record_Stop"_s)->isEnabled());
  // each source joined mid-line: the rest of its line in transit is no line
  s.Tide.Peer().Send("12.6\r\n    2.784   12.43  12.6\r\n");
  ASSERT_TRUE(s.Shows(u"2.784"_s));
  s.Gps.Peer().Send("00*4B\r\n$GPZDA,051555,15,12,2026,00,00*4B\r\n");
  ASSERT_TRUE(s.Shows(u"GPZDA"_s));
  s.Form->Action(u"Record_Stop"_s)->trigger();
  EXPECT_FALSE(s.Mux->Recording());
  s.Form->Actions()->UpdateActions();
  EXPECT_FALSE(s.Form->Action(u"Record_Start"_s)->isChecked());
  EXPECT_EQ(ReadAll(capture), QByteArray("tide:    2.784   12.43  12.6\r\ngps:$GPZDA,051555,15,12,2026,00,00*4B\r\n"));
}

// One source unplugged: the window stays connected and says which source is closed; the other
// source goes on; Disconnect and Connect open the source again when it is back.
TEST(TerminalMultiplexer, ALostSourceIsNamedInTheWindowWhileTheOtherGoesOn) {
  TMuxWorkspace s;
  if (!s.Ok()) GTEST_SKIP() << "socat is not available";
  ASSERT_TRUE(s.Mux);
  s.PressConnect();
  ASSERT_TRUE(s.Mux->Connected());
  EXPECT_TRUE(s.Window->Closed_Sources->isHidden());
  s.Gps.Kill();
  ASSERT_TRUE(ProcessUntil([&] { return !s.Window->Closed_Sources->isHidden(); }, 30000));
  EXPECT_EQ(s.Window->Closed_Sources->text(), u"Closed: gps"_s);
  EXPECT_EQ(s.Window->windowTitle(), u"Port: MUX1 Connected"_s);
  EXPECT_TRUE(s.Dialogs->Shown.isEmpty()) << s.Dialogs->Shown.join(u'|').toStdString();
  s.Tide.Peer().Send("12.6\r\n    2.790   12.44  12.6\r\n"); // joined mid-line
  EXPECT_TRUE(s.Shows(u"tide:    2.790"_s));
  s.PressConnect();
  EXPECT_TRUE(s.Window->Closed_Sources->isHidden()) << "a disconnected multiplexer has no closed source";
}
