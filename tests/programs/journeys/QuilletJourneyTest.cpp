// Quillet driven as a field user drives it, against quillet-sim and the shipped catalog alone.
// What each journey leaves (files, settings, screenshots) stays in
// build/test/tests/journeys/<journey>/.
#include "DateUtils.h"
#include "JourneySupport.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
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
  ASSERT_TRUE(OnPageOf(q, u"Commands"_s)) << q.MessagesText().toStdString();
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

// The instrument type picked through the hook in one wizard after another, as the journeys do,
// once the instrument has a type of its own: a wizard opened on it puts that type first among
// the recent ones, so its tree is filled anew when the hook drops it.
TEST(QuilletJourney, PicksTheTypeInWizardAfterWizard) {
  TJourneyFolder folder(u"quillet_type_rounds"_s);
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Profiler"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 60000, true));
  ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, u"CORVA CTD"_s));
  ASSERT_TRUE(q.Set(u"PortName_Lookup"_s, u"TCP Client"_s));
  ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
  q.Set(u"TCP_Host"_s, profiler.Host());
  q.Set(u"TCP_Port"_s, profiler.Port());
  ASSERT_NO_FATAL_FAILURE(Finish(q));
  ASSERT_TRUE(q.WaitFor([&] { return q.Read(u"Port_Connect"_s)["checked"].toBool(); }, 60000))
      << q.MessagesText().toStdString();
  const QStringList wizards{u"Port_Configure"_s, u"Port_Download"_s};
  const QStringList types{u"CORVA CTD (ZMODEM)"_s, u"CORVA CTD"_s, u"CORVA CTD (ZMODEM)"_s};
  for (int round = 0; round < 2 * wizards.size(); ++round) {
    const QString &wizard = wizards[round % wizards.size()], &type = types[round % types.size()];
    SCOPED_TRACE((wizard + u' ' + type).toStdString());
    ASSERT_TRUE(q.Trigger(wizard));
    ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 60000, true)) << q.Output().toStdString();
    ASSERT_TRUE(q.Set(u"Instrument_Lookup"_s, type)) << q.Output().toStdString();
    // the box shows the node's path: under the recent types or all of them
    const QString shown = q.Text(u"Instrument_Lookup"_s);
    EXPECT_TRUE(shown.endsWith(u'\\' + type)) << shown.toStdString();
    ASSERT_TRUE(q.Click(u"Cancel"_s)) << q.Output().toStdString();
    ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Instrument_Lookup"_s)["visible"].toBool(); }, 30000));
  }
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
    ASSERT_TRUE(q.WaitShown(u"Table1"_s, 60000)) << "the recording's table";
    q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_terminal_recording.png"_s));

    q.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s, true); // the stream stops
    q.Answer(u"message"_s, u"Yes"_s);                            // Stop Recording "..."?
    ASSERT_TRUE(q.Trigger(u"Recording_Stop"_s));
    ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Stop Recording"_s); }, 60000))
        << q.MessagesText().toStdString();
    q.Click(u"FileMenu_Button"_s);
    ASSERT_TRUE(q.WaitShown(u"SaveAs_Item"_s, 30000));
    q.Answer(u"file"_s, {}, workspace);
    q.Click(u"SaveAs_Item"_s);
    ASSERT_TRUE(q.WaitFor([&] { return QFile::exists(workspace); }, 60000)) << q.MessagesText().toStdString();
    q.Close(u"frmQuilletMain"_s); // just saved: nothing is asked
    EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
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
    if (lines > 0) {
      EXPECT_TRUE(text.contains(u"Column 0="_s) && text.contains(u"Column 2="_s)) << text.left(800).toStdString();
    }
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
    ASSERT_TRUE(q.WaitShown(u"Terminal1/Command"_s, 60000)) << q.MessagesText().toStdString();
    EXPECT_TRUE(q.Text(u"Terminal1/Title"_s).contains(profiler.Where)) << q.Text(u"Terminal1/Title"_s).toStdString();
    q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_workspace_terminal.png"_s));
    q.Close(u"frmQuilletMain"_s); // opened and not changed: nothing is asked
    EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
  }
}

namespace {
// A sound-velocity cast of 6 m saved as a data file: with record times, a position and a site in
// its header, or with none of them (its Date/Time column empty).
QString SavedCast(const TJourneyFolder &Folder, const QString &Name, bool TimesAndPosition) {
  TksFile file;
  file.AddColumn(u"Date/Time"_s, ntDateTime);
  file.AddColumn(u"Depth"_s, ntFloat, u"m"_s);
  file.AddColumn(u"Temperature"_s, ntFloat, u"degC"_s);
  file.AddColumn(u"Sound Velocity"_s, ntFloat, u"m/s"_s);
  const TDateTime start = EncodeDateTime(2026, 12, 14, 10, 5, 0, 0);
  for (int r = 0; r <= 12; ++r) {
    file.SetValue(0, r, TimesAndPosition ? start + r / 86400.0 : MissingDouble);
    file.SetValue(1, r, r * 0.5);
    file.SetValue(2, r, 18 - r * 0.05);
    file.SetValue(3, r, 1519.9 - r * 0.2);
  }
  if (TimesAndPosition) {
    file.Header()->SetKey(vhLatitude, u"-22.00833"_s);
    file.Header()->SetKey(vhLongitude, u"-17.94"_s);
    file.Header()->SetKey(vhSiteInfo, u"North berth"_s);
  }
  const QString path = Folder.File(Name);
  EXPECT_TRUE(file.SaveToFile(path, false)) << path.toStdString();
  return path;
}
} // namespace

// Two casts exported one after the other from the export wizard, each into a folder typed over
// the one remembered (the second a new folder, made when asked): the second cast has no position
// and no record times, and its file holds neither the first cast's position nor a made-up date.
TEST(QuilletJourney, ExportsTwoCastsEachWithOnlyWhatItHolds) {
  TJourneyFolder folder(u"quillet_export_two_casts"_s);
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty());
  const QString castA = SavedCast(folder, u"cast_a.ksd"_s, true), castB = SavedCast(folder, u"cast_b.ksd"_s, false);
  const QString first = folder.File(u"exports/first"_s), second = folder.File(u"exports/second"_s);
  ASSERT_TRUE(QDir().mkpath(first));

  TDriven q(QuilletProgram(), {castA}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  const auto exportAs = [&](const QString &Cast, const QString &Folder, bool NewFolder, const QString &Site) {
    // exported once its load has ended, as a user does when the table shows the cast's records
    // (an export during the load is refused as still loading)
    QString table;
    ASSERT_TRUE(q.WaitFor(
        [&] {
          table = q.Text(u"Table1/Grid"_s);
          return q.Text(u"Table1/Title"_s).endsWith(u'/' + Cast + u".ksd"_s) && table.count(u'\n') == 13 &&
                 table.section(u'\n', -1).contains(u"\t6.000\t"_s);
        },
        60000))
        << q.Text(u"Table1/Title"_s).toStdString() << "\n"
        << table.toStdString();
    ASSERT_TRUE(q.Trigger(u"Export_Data"_s));
    ASSERT_TRUE(q.WaitShown(u"Options_Format"_s, 30000)) << q.MessagesText().toStdString();
    q.ClickText(u"Hypack Velocity Profile"_s);
    // the header offered is the cast's own site, or none: never the one typed for the cast before
    EXPECT_EQ(q.Text(u"Options_Message"_s), Site);
    q.Type(u"Options_Message"_s, u"Buoy 7"_s, {}, true);
    q.Set(u"Options_Cast_Start"_s, u"0.5"_s);
    q.Set(u"Options_Cast_Interval"_s, u"1"_s);
    q.Set(u"Options_Cast_Direction"_s, u"Down"_s);
    ASSERT_TRUE(q.WaitShown(u"Next"_s, 30000, true));
    q.Click(u"Next"_s);
    ASSERT_TRUE(q.WaitShown(u"File_Name"_s, 30000)) << q.MessagesText().toStdString();
    // the wizard is on the cast the program shows
    EXPECT_TRUE(q.WaitFor([&] { return q.Text(u"File_Name"_s) == Cast; }, 60000)) << q.Text(u"File_Name"_s).toStdString();
    q.Type(u"File_Path"_s, Folder, u"Tab"_s, true); // typed over the folder it remembers
    q.Check(u"File_Append_CastInfo"_s, false);
    if (NewFolder) q.Answer(u"message"_s, u"Yes"_s); // Directory "..." does not exist: create it?
    q.Answer(u"message"_s, u"OK"_s);                 // File "..." Exported
    q.Grab({}, folder.File(Cast + u"_export_files.png"_s));
    ASSERT_TRUE(q.WaitShown(u"Finish"_s, 30000, true));
    q.Click(u"Finish"_s);
    const QString exported = Folder + u'/' + Cast + u".vel"_s;
    ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"File \""_s + exported + u"\" Exported"_s); }, 60000))
        << q.MessagesText().toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(exportAs(u"cast_a"_s, first, false, u"North berth"_s));
  // the second cast, opened from the file menu
  q.Click(u"FileMenu_Button"_s);
  ASSERT_TRUE(q.WaitShown(u"Open_Item"_s, 30000));
  q.Answer(u"file"_s, {}, castB);
  q.Click(u"Open_Item"_s);
  ASSERT_NO_FATAL_FAILURE(exportAs(u"cast_b"_s, second, true, QString()));
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_two_exports.png"_s));

  const QString a = QString::fromLatin1(ReadAll(first + u"/cast_a.vel"_s)).section(u"\r\n"_s, 0, 0);
  const QString b = QString::fromLatin1(ReadAll(second + u"/cast_b.vel"_s)).section(u"\r\n"_s, 0, 0);
  EXPECT_TRUE(a.startsWith(u"FTP NEW 3 -22.00833 -17.94 "_s) && a.endsWith(u" 12/14/2026"_s)) << a.toStdString();
  // no position and no time: the fields are empty, never another cast's or 1899's
  EXPECT_EQ(b, u"FTP NEW 3   "_s);
  EXPECT_FALSE(QFile::exists(first + u"/cast_b.vel"_s)) << "the folder typed, not the one remembered";
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// Names the system allows, given on the command line from their folder: a "\\" and blanks at the
// ends are part of them, and a name that looks like an option opens after "--". Without "--" the
// option is said, with the way to open the file.
TEST(QuilletJourney, OpensTheNamesItIsGiven) {
  TJourneyFolder folder(u"quillet_names"_s);
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty());
  const QStringList names{u"back\\slash.ksd"_s, u" lead.ksd"_s, u"trail.ksd "_s, u"--double.ksd"_s};
  for (const QString &name : names)
    SavedCast(folder, name, true);
  {
    TDriven q(QuilletProgram(), QStringList{u"--"_s} + names, folder, x);
    ASSERT_TRUE(q.Connected());
    ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
    QString files;
    EXPECT_TRUE(q.WaitFor(
        [&] {
          files = q.Text(u"Files_List"_s);
          return std::all_of(names.begin(), names.end(), [&](const QString &n) { return files.contains(n + u'\t'); });
        },
        60000))
        << files.toStdString() << "\n"
        << q.MessagesText().toStdString();
    EXPECT_EQ(q.MessagesText(), QString());
    q.Kill();
  }
  {
    TDriven q(QuilletProgram(), {u"--double.ksd"_s}, folder, x);
    ASSERT_TRUE(q.Connected());
    EXPECT_TRUE(q.WaitFor(
        [&] {
          return q.MessagesText().contains(u"Option \"--double.ksd\" is not known: it is ignored. To open the file of "
                                           "that name, put \"--\" before it."_s);
        },
        60000))
        << q.MessagesText().toStdString();
    q.Kill();
  }
}
