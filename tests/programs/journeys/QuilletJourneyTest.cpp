// Quillet driven as a field user drives it, against quillet-sim and the shipped catalog alone.
// What each journey leaves (files, settings, screenshots) stays in
// build/test/tests/journeys/<journey>/.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The complete lines of the raw recordings (".txt") under Folder and its sub folders.
QList<QByteArray> RecordedLines(const QString &Folder) {
  QList<QByteArray> out;
  for (QDirIterator it(Folder, {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QList<QByteArray> lines = ReadAll(it.next()).split('\n');
    lines.removeLast(); // a partial line, or the empty rest after the last end of line
    out += lines;
  }
  return out;
}
} // namespace

// The configuration wizard from the ribbon: connect over TCP, read the profiler's settings, change
// two, set its clock, tare it, send the changes and keep them in a ".cfg" file.
TEST(QuilletJourney, ConfiguresAProfilerSetsItsClockAndTaresIt) {
  TJourneyFolder folder(u"quillet_configure"_s);
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Profiler"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  const QString saved = folder.File(u"harbour.cfg"_s);

  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  // once started, the status bar no longer says it is starting
  EXPECT_TRUE(q.WaitFor([&] { return !q.Text(u"StatusPanel2"_s).startsWith(u"Initializing"_s); }, 30000))
      << q.Text(u"StatusPanel2"_s).toStdString();
  ASSERT_TRUE(q.Trigger(u"Port_Configure"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000));
  q.Set(u"Instrument_Lookup"_s, u"CORVA CTD"_s);
  q.Set(u"PortName_Lookup"_s, u"TCP Client"_s);
  ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
  q.Set(u"TCP_Host"_s, profiler.Host());
  q.Set(u"TCP_Port"_s, profiler.Port());
  q.Click(u"Next"_s);
  // "Read configuration from the instrument and make changes" is the wizard's own choice
  ASSERT_TRUE(q.WaitShown(u"Configuration_Panel"_s, 30000)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"label:Site"_s, 60000)) << q.MessagesText().toStdString();
  EXPECT_EQ(q.Text(u"label:Serial Number"_s), u"40417"_s);
  const QString site = q.Text(u"label:Site"_s), interval = q.Text(u"label:Sample Interval"_s);
  EXPECT_FALSE(site.isEmpty());
  EXPECT_FALSE(interval.isEmpty());
  q.Set(u"label:Site"_s, u"Quay 7"_s);
  q.Set(u"label:Sample Interval"_s, u"500"_s);
  q.Grab({}, folder.File(u"configure_setup.png"_s));

  // the clock and the tare act at once, each on its own button
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Device_Set"_s, 30000)) << q.MessagesText().toStdString();
  q.Answer(u"message"_s, u"OK"_s); // Real-time Clock set on the instrument
  q.Click(u"Device_Set"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Real-time Clock set on the instrument"_s); }, 30000))
      << q.MessagesText().toStdString();
  const QString tare = q.Text(u"Value"_s);
  q.Answer(u"message"_s, u"OK"_s); // Tare the pressure sensor now?
  q.Click(u"Button"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.Text(u"Dated"_s) == QDate::currentDate().toString(u"dd/MM/yyyy"_s); }, 30000))
      << q.Text(u"Dated"_s).toStdString() << " " << q.MessagesText().toStdString();
  EXPECT_NE(q.Text(u"Value"_s), tare);
  q.Grab({}, folder.File(u"configure_clock_tare.png"_s));

  // on to the commit page: the two changes are what goes out, saved to a file on the way
  for (int page = 0; page < 8 && !q.Read(u"Commands"_s)["visible"].toBool(); ++page) {
    ASSERT_TRUE(q.WaitShown(u"Next"_s, 30000, true)) << q.MessagesText().toStdString();
    q.Click(u"Next"_s);
    q.WaitShown(u"Back"_s, 30000, true);
  }
  ASSERT_TRUE(q.WaitShown(u"Commands"_s, 30000));
  const QString commands = q.Text(u"Commands"_s);
  EXPECT_TRUE(commands.contains(u"Quay 7"_s)) << commands.toStdString();
  EXPECT_TRUE(commands.contains(u"500"_s)) << commands.toStdString();
  ASSERT_TRUE(q.WaitShown(u"Configuration_Save"_s, 30000, true));
  q.Check(u"Configuration_Save"_s, true);
  q.Grab({}, folder.File(u"configure_commit.png"_s));
  q.Answer(u"file"_s, {}, saved);
  ASSERT_TRUE(q.WaitShown(u"Finish"_s, 30000, true));
  q.Click(u"Finish"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Commands"_s)["visible"].toBool(); }, 60000))
      << q.MessagesText().toStdString();

  // the file holds the changed settings; the instrument got them, the clock and the tare
  const QByteArray cfg = ReadAll(saved);
  EXPECT_TRUE(cfg.contains("Quay 7")) << cfg.toStdString();
  EXPECT_TRUE(cfg.contains("500")) << cfg.toStdString();
  profiler.Console(u"log"_s);
  WaitUntil([&] { return profiler.Output().contains("Quay 7"); }, 30000);
  const QByteArray log = profiler.Output();
  EXPECT_TRUE(log.contains("Quay 7")) << log.toStdString();
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_configure.png"_s));
  q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// Started from a station's script: connected at once, a terminal window on the instrument, its
// lines recorded with time stamps into the folder named; a command typed in the terminal window
// and the reply; a table beside it; the workspace with its terminal window saved and opened again.
TEST(QuilletJourney, StartsFromItsCommandLineRecordsAndTalksInATerminalWindow) {
  TJourneyFolder folder(u"quillet_command_line"_s);
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Profiler"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  const QString records = folder.File(u"records"_s), workspace = folder.File(u"station.ksw"_s);
  {
    // a port where nothing answers: said at once, with its address
    TDriven q(QuilletProgram(), {u"--AutoConnect"_s, u"--Port=tcp://127.0.0.1:1"_s}, folder, x);
    ASSERT_TRUE(q.Connected());
    EXPECT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Port not connected: tcp://127.0.0.1:1"_s); }, 20000))
        << q.MessagesText().toStdString();
    q.Kill();
  }
  {
    TDriven q(QuilletProgram(),
              {u"--AutoConnect"_s, u"--Port=tcp://"_s + profiler.Where, u"--Terminal"_s, u"--Record="_s + records,
               u"--TimeStamp"_s},
              folder, x);
    ASSERT_TRUE(q.Connected());
    ASSERT_TRUE(Online(q, u"Terminal1"_s)) << q.Text(u"Terminal1/Title"_s).toStdString() << q.MessagesText().toStdString();
    // typed in the terminal window: the instrument answers there
    q.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s);
    ASSERT_TRUE(Shows(q, u"Terminal1"_s, u">"_s)) << q.MessagesText().toStdString();
    q.Type(u"Terminal1/Command"_s, u"#020"_s, u"Return"_s, true);
    ASSERT_TRUE(Shows(q, u"Terminal1"_s, u"#020;"_s)) << q.Text(u"Terminal1/Terminal"_s).toStdString();
    // the stream: in the terminal window and recorded, each line stamped
    q.Type(u"Terminal1/Command"_s, u"#001"_s, u"Return"_s, true);
    ASSERT_TRUE(q.WaitFor([&] { return RecordedLines(records).size() >= 5; }, 30000))
        << "recording into " << records.toStdString() << ": " << q.MessagesText().toStdString();
    static const QRegularExpression stamped(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t"_s);
    const QByteArray last = RecordedLines(records).last();
    EXPECT_TRUE(stamped.match(QString::fromLatin1(last)).hasMatch()) << last.toStdString();
    ASSERT_TRUE(q.WaitShown(u"Table1"_s, 10000)) << "the recording's table";
    q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_terminal_recording.png"_s));

    q.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s, true); // the stream stops
    q.Answer(u"message"_s, u"Yes"_s);                            // Stop Recording "..."?
    ASSERT_TRUE(q.Trigger(u"Recording_Stop"_s));
    ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Stop Recording"_s); }, 10000))
        << q.MessagesText().toStdString();
    q.Click(u"FileMenu_Button"_s);
    ASSERT_TRUE(q.WaitShown(u"SaveAs_Item"_s, 5000));
    q.Answer(u"file"_s, {}, workspace);
    q.Click(u"SaveAs_Item"_s);
    ASSERT_TRUE(q.WaitFor([&] { return QFile::exists(workspace); }, 10000)) << q.MessagesText().toStdString();
    q.Close(u"frmQuilletMain"_s); // just saved: nothing is asked
    EXPECT_EQ(q.WaitExit(20000), 0) << q.Output().toStdString();
  }
  {
    // the data file beside the raw one: the fields of every data line in columns of their own,
    // and no echo, reply or prompt of the commands typed
    QByteArray ksd;
    for (QDirIterator it(records, {u"*.ksd"_s}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      ksd += ReadAll(it.next());
    const QString text = QString::fromLatin1(ksd);
    static const QRegularExpression data(u"\\t>?\\s*-?\\d+\\.\\d+,"_s);
    int lines = 0;
    for (const QByteArray &line : RecordedLines(records))
      lines += data.match(QString::fromLatin1(line)).hasMatch();
    if (lines > 0)
      EXPECT_TRUE(text.contains(u"Column 0="_s) && text.contains(u"Column 2="_s)) << text.left(800).toStdString();
    const QStringList rows = text.section(u"[Data]"_s, 1).split(u"\r\n"_s, Qt::SkipEmptyParts).mid(2);
    EXPECT_EQ(rows.size(), lines) << text.toStdString();
    for (const QString &row : rows)
      EXPECT_FALSE(row.section(u'\t', 1, 1).isEmpty()) << row.toStdString();
  }
  EXPECT_TRUE(ReadAll(workspace).contains("Type=\"Terminal\"")) << ReadAll(workspace).toStdString();
  {
    // the workspace brings its terminal window back, on the instrument's port
    TDriven q(QuilletProgram(), {workspace}, folder, x);
    ASSERT_TRUE(q.Connected());
    ASSERT_TRUE(q.WaitShown(u"Terminal1/Command"_s, 10000)) << q.MessagesText().toStdString();
    EXPECT_TRUE(q.Text(u"Terminal1/Title"_s).contains(profiler.Where)) << q.Text(u"Terminal1/Title"_s).toStdString();
    q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_workspace_terminal.png"_s));
    q.Close(u"frmQuilletMain"_s); // opened and not changed: nothing is asked
    EXPECT_EQ(q.WaitExit(20000), 0) << q.Output().toStdString();
  }
}
