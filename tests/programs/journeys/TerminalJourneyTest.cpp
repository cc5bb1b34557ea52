// Terminal driven as a field user drives it, against quillet-sim: two windows on two ports,
// typed commands, a text file sent, the session recorded, the workspace saved and opened again
// from the command line; and a firmware upload into the simulated gauge's boot loader.
// What each journey leaves (files, settings, screenshots) stays in
// build/test/tests/journeys/<journey>/.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The window elements of a workspace with what the windows hold (bounds left out: the screen
// decides them).
QStringList WorkspaceWindows(const QString &File) {
  static const QRegularExpression window(u"<Window ID=\"(\\d+)\" Type=\"(\\w+)\"[^>]*>(.*?)</Window>"_s,
                                         QRegularExpression::DotMatchesEverythingOption);
  QStringList out;
  for (auto it = window.globalMatch(QString::fromUtf8(ReadAll(File))); it.hasNext();) {
    const auto m = it.next();
    out << m.captured(1) + u' ' + m.captured(2) + u' ' + m.captured(3).simplified();
  }
  return out;
}
} // namespace

TEST(TerminalJourney, TwoWindowsRecordAndUploadThenComeBackFromTheirWorkspace) {
  TJourneyFolder folder(u"terminal_workspace"_s);
  TXServer x;
  TSim first({u"--tcp"_s, u"0"_s}), second({u"--tcp"_s, u"0"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(first.Where.isEmpty());
  ASSERT_FALSE(second.Where.isEmpty());
  const QString upload = folder.File(u"commands.txt"_s), workspace = folder.File(u"two.ksw"_s),
                again = folder.File(u"again.ksw"_s), records = folder.File(u"records"_s);
  {
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#\r\n:: wakes it first; the instrument never sees this line\r\n#020\r\n[section]\r\n#030;500\r\n");
  }

  {
    // the first window from the command line, connected at once
    TDriven t(TerminalProgram(), {u"--Port=tcp://"_s + first.Where, u"/AutoConnect"_s}, folder, x);
    ASSERT_TRUE(t.Connected());
    ASSERT_TRUE(Online(t, u"Terminal1"_s)) << t.Text(u"Terminal1/Title"_s).toStdString();
    t.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s);
    ASSERT_TRUE(Shows(t, u"Terminal1"_s, u">"_s)) << t.MessagesText().toStdString();
    t.Type(u"Terminal1/Command"_s, u"#020"_s, u"Return"_s, true);
    ASSERT_TRUE(Shows(t, u"Terminal1"_s, u"#020;"_s));

    // the second through New Window and its connection wizard, with a slower line pace
    ASSERT_TRUE(t.Trigger(u"New_Terminal"_s));
    ASSERT_TRUE(t.WaitShown(u"Instrument_Lookup"_s, 30000));
    t.Set(u"Instrument_Lookup"_s, u"Generic Instrument"_s);
    t.Set(u"TCP_Host"_s, second.Host());
    t.Set(u"TCP_Port"_s, second.Port());
    t.Click(u"Advanced_Button"_s);
    ASSERT_TRUE(t.WaitShown(u"dlgConnectionAdvanced/ASCII_LineDelay_Edit"_s, 30000));
    t.Set(u"dlgConnectionAdvanced/ASCII_LineDelay_Edit"_s, u"35"_s);
    t.Click(u"dlgConnectionAdvanced/OK"_s);
    ASSERT_TRUE(t.WaitWindow(u"dlgConnectionAdvanced"_s, false, 30000));
    t.Click(u"Finish"_s);
    ASSERT_TRUE(Online(t, u"Terminal2"_s)) << t.Text(u"Terminal2/Title"_s).toStdString();
    t.Type(u"Terminal2/Command"_s, u"#"_s, u"Return"_s);
    ASSERT_TRUE(Shows(t, u"Terminal2"_s, u">"_s)) << t.MessagesText().toStdString();

    // record the second window's session through the recording wizard, into a folder of ours
    ASSERT_TRUE(t.Trigger(u"Record_Start"_s));
    ASSERT_TRUE(t.WaitShown(u"Instrument_Lookup"_s, 30000));
    t.Set(u"Instrument_Lookup"_s, u"Generic Instrument"_s);
    ASSERT_TRUE(OnPageOf(t, u"File_Path"_s)) << t.MessagesText().toStdString();
    t.Set(u"File_Path"_s, records);
    t.Set(u"File_SubFolder"_s, QString());
    t.Click(u"Finish"_s);
    ASSERT_TRUE(t.WaitFor([&] { return !t.Read(u"File_Path"_s)["visible"].toBool(); }, 30000))
        << t.MessagesText().toStdString();

    // typed and sent from a file while recording
    t.Type(u"Terminal2/Command"_s, u"#020"_s, u"Return"_s, true);
    ASSERT_TRUE(Shows(t, u"Terminal2"_s, u"#020;"_s));
    ASSERT_TRUE(t.WaitFor([&] { return !QDir(records).entryList(QDir::Files).isEmpty(); }, 30000))
        << "recording into " << records.toStdString() << ": " << t.MessagesText().toStdString();
    t.Answer(u"file"_s, {}, upload);
    ASSERT_TRUE(t.WaitFor([&] { return t.Read(u"Port_Upload"_s)["enabled"].toBool(); }, 30000));
    ASSERT_TRUE(t.Trigger(u"Port_Upload"_s));
    ASSERT_TRUE(Shows(t, u"Terminal2"_s, u"#030;500"_s)) << t.MessagesText().toStdString();
    Pause(500); // the prompt after the last reply
    t.Grab(u"frmTerminalMain"_s, folder.File(u"terminal_two_windows.png"_s));

    // stop: the Record button asks first
    t.Answer(u"message"_s, u"Yes"_s);
    ASSERT_TRUE(t.Trigger(u"Record_Start"_s));
    ASSERT_TRUE(t.WaitFor([&] { return t.MessagesText().contains(u"Stop Recording"_s); }, 30000))
        << t.MessagesText().toStdString();

    // save the workspace from the File menu
    t.Click(u"FileMenu_Button"_s);
    ASSERT_TRUE(t.WaitShown(u"SaveAs_Item"_s, 30000));
    t.Answer(u"file"_s, {}, workspace);
    t.Click(u"SaveAs_Item"_s);
    ASSERT_TRUE(t.WaitFor([&] { return QFile::exists(workspace); }, 30000)) << t.MessagesText().toStdString();

    // quit from the File menu: the workspace was just saved, nothing is asked
    t.Click(u"FileMenu_Button"_s);
    ASSERT_TRUE(t.WaitShown(u"Exit_Item"_s, 30000));
    t.Click(u"Exit_Item"_s);
    EXPECT_EQ(t.WaitExit(60000), 0) << t.Output().toStdString();
  }

  // the session: everything the instrument answered, the upload's lines but never its comment
  const QStringList recorded = QDir(records).entryList(QDir::Files);
  ASSERT_EQ(recorded.size(), 1) << recorded.join(u' ').toStdString();
  const QByteArray session = ReadAll(records + u'/' + recorded[0]);
  EXPECT_TRUE(recorded[0].startsWith(u"DATA_"_s)) << recorded[0].toStdString();
  EXPECT_TRUE(session.contains("#020;")) << session.toStdString();
  EXPECT_TRUE(session.contains("#030;500")) << session.toStdString();
  EXPECT_FALSE(session.contains("comment")) << session.toStdString();
  EXPECT_FALSE(session.contains("[section]")) << session.toStdString();

  // the workspace names both ports and keeps the second window's line pace
  const QStringList saved = WorkspaceWindows(workspace);
  ASSERT_EQ(saved.size(), 2) << ReadAll(workspace).toStdString();
  EXPECT_TRUE(saved[0].contains(u"<Port>"_s + first.Port() + u"</Port>"_s)) << saved[0].toStdString();
  EXPECT_TRUE(saved[1].contains(u"<Port>"_s + second.Port() + u"</Port>"_s)) << saved[1].toStdString();
  EXPECT_TRUE(saved[1].contains(u"<LineDelay>35</LineDelay>"_s)) << saved[1].toStdString();

  {
    // opened from the command line: the same windows on the same ports, connected by Connect All
    TDriven t(TerminalProgram(), {workspace}, folder, x);
    ASSERT_TRUE(t.Connected());
    ASSERT_TRUE(t.WaitShown(u"Terminal2/Command"_s, 30000)) << t.MessagesText().toStdString();
    ASSERT_TRUE(t.WaitShown(u"Terminal1/Command"_s, 30000));
    EXPECT_FALSE(t.Read(u"Terminal3"_s)["ok"].toBool()) << "no third window";
    ASSERT_TRUE(t.Trigger(u"Terminal_Connect_All"_s));
    for (const QString &w : {u"Terminal1"_s, u"Terminal2"_s}) {
      ASSERT_TRUE(Online(t, w)) << t.Text(w + u"/Title"_s).toStdString();
      t.Type(w + u"/Command"_s, u"#"_s, u"Return"_s);
      ASSERT_TRUE(Shows(t, w, u">"_s)) << w.toStdString() << ": " << t.MessagesText().toStdString();
      t.Type(w + u"/Command"_s, u"#020"_s, u"Return"_s, true);
      ASSERT_TRUE(Shows(t, w, u"#020;"_s)) << w.toStdString();
    }
    t.Grab(u"frmTerminalMain"_s, folder.File(u"terminal_workspace_reopened.png"_s));
    // saved again, it writes the same windows
    t.Click(u"FileMenu_Button"_s);
    ASSERT_TRUE(t.WaitShown(u"SaveAs_Item"_s, 30000));
    t.Answer(u"file"_s, {}, again);
    t.Click(u"SaveAs_Item"_s);
    ASSERT_TRUE(t.WaitFor([&] { return QFile::exists(again); }, 30000)) << t.MessagesText().toStdString();
    EXPECT_EQ(WorkspaceWindows(again), saved);
    t.Close(u"frmTerminalMain"_s); // saved: nothing is asked
    EXPECT_EQ(t.WaitExit(60000), 0) << t.Output().toStdString();
  }
  // each sim saw its own window's commands after the restart too
  first.Console(u"log"_s);
  second.Console(u"log"_s);
  WaitUntil([&] { return first.Output().count("#020") >= 2 && second.Output().count("#030;500") >= 1; }, 30000);
  EXPECT_GE(first.Output().count("#020"), 2) << first.Output().toStdString();
  EXPECT_GE(second.Output().count("#030;500"), 1) << second.Output().toStdString();
}

TEST(TerminalJourney, BootLoadsAHexFileIntoTheSimulatedGauge) {
  TJourneyFolder folder(u"terminal_bootload"_s);
  TXServer x;
  const QString image = folder.File(u"flash.bin"_s);
  TSim gauge({u"--pty"_s, u"--profile"_s, u"Level Gauge"_s, u"--boot-loader"_s, u"--boot-image"_s, image});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_TRUE(gauge.Where.startsWith(u"/dev/"_s)) << gauge.Where.toStdString();

  // the Boot Loader button shows with the Debug switch only
  TDriven t(TerminalProgram(), {u"--Debug"_s, u"--Port="_s + gauge.Where, u"/AutoConnect"_s}, folder, x);
  ASSERT_TRUE(t.Connected());
  ASSERT_TRUE(Online(t, u"Terminal1"_s)) << t.Text(u"Terminal1/Title"_s).toStdString();
  ASSERT_TRUE(t.Trigger(u"Terminal_BootLoad_Action"_s));
  // the connection and interrupt pages keep the window's port; then the gauge and the file
  ASSERT_TRUE(OnPageOf(t, u"HLQ86_Standalone"_s)) << t.MessagesText().toStdString();
  t.Click(u"HLQ86_Standalone"_s);
  t.Answer(u"file"_s, {}, TestData(u"bootload/gauge.hex"_s));
  t.Click(u"Filename_Browse"_s);
  ASSERT_TRUE(t.WaitFor([&] { return t.Text(u"Filename"_s).endsWith(u"gauge.hex"_s); }, 30000));
  t.Answer(u"message"_s, u"OK"_s); // Confirm Boot Load "gauge.hex" into instrument
  t.Answer(u"message"_s, u"OK"_s); // Boot Load of "gauge.hex" complete
  ASSERT_TRUE(t.WaitShown(u"Finish"_s, 30000, true));
  t.Click(u"Finish"_s);
  if (t.WaitShown(u"Progress_Log"_s, 5000)) t.Grab({}, folder.File(u"bootload_progress.png"_s));

  // the loader rebuilt the binary the HEX file was made from, and the wizard started the gauge
  const QByteArray firmware = ReadAll(TestData(u"bootload/gauge.bin"_s));
  ASSERT_TRUE(t.WaitFor([&] { return ReadAll(image) == firmware; }, 90000)) << t.MessagesText().toStdString();
  // the gauge started, then the user is told the boot load is done
  ASSERT_TRUE(t.WaitFor([&] {
    return t.Text(u"Progress_Log"_s)
        .endsWith(u"Sending: g\nSending: @@\nBoot Load of \"gauge.hex\" complete: the instrument was started"_s);
  }, 30000)) << t.Text(u"Progress_Log"_s).toStdString();
  const QString log = t.Text(u"Progress_Log"_s);
  EXPECT_TRUE(log.contains(u"HEX :00000001FF"_s)) << log.toStdString();
  EXPECT_TRUE(log.contains(u"Sending: #000;*****"_s)) << "the access word masked: " << log.toStdString();
  EXPECT_TRUE(t.MessagesText().contains(u"Confirm Boot Load \"gauge.hex\" into instrument"_s))
      << t.MessagesText().toStdString();
  ASSERT_TRUE(t.WaitShown(u"Cancel"_s, 30000, true));
  t.Click(u"Cancel"_s);
  ASSERT_TRUE(t.WaitFor([&] { return !t.Read(u"HLQ86_Standalone"_s)["visible"].toBool(); }, 30000));
  t.Grab(u"frmTerminalMain"_s, folder.File(u"terminal_after_bootload.png"_s));
  t.Answer(u"message"_s, u"No"_s);
  t.Close(u"frmTerminalMain"_s);
  EXPECT_EQ(t.WaitExit(60000), 0) << t.Output().toStdString();
}
