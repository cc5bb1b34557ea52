// Quillet recording a simulated CTD on a pseudo-terminal as a field user records one: the
// connection and recording wizards, the table, a profile chart, the depth filter and every export
// format checked against the library's own export of the recorded file; then the faults on the
// way: the instrument unplugged and plugged in again, and the program killed mid-recording.
// What each journey leaves (files, settings, screenshots) stays in
// build/test/tests/journeys/<journey>/.
#include "JourneySupport.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Every file of Ext under Folder, its sub folders too, by name.
QStringList FilesIn(const QString &Folder, const QString &Ext) {
  QStringList out;
  for (QDirIterator it(Folder, {u"*."_s + Ext}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    out << it.next();
  out.sort();
  return out;
}

// The complete lines of a raw recording, its time stamps left on.
QList<QByteArray> RawLines(const QString &File) {
  QList<QByteArray> lines = ReadAll(File).split('\n');
  lines.removeLast(); // a partial line, or the empty rest after the last end of line
  for (QByteArray &l : lines)
    if (l.endsWith('\r')) l.chop(1);
  return lines;
}

// The shipped catalog in this process, its settings in the journey's folder, for the library's
// own reading and export of what the program recorded.
class TRecordingLibrary {
public:
  explicit TRecordingLibrary(const QString &Settings) {
    QDir().mkpath(Settings);
    SetSettingsFolder(Settings);
    SetProgramFolder(QStringLiteral(QUILLET_TEST_DATA "/../../catalog"));
    FCatalog = std::make_unique<TCatalog>();
  }
  ~TRecordingLibrary() {
    FCatalog.reset();
    SetProgramFolder(QString());
    SetSettingsFolder(QString());
  }

private:
  std::unique_ptr<TCatalog> FCatalog;
};

// The CTD on a pty linked at a fixed name, as a USB adapter keeps its name when plugged again.
QStringList CtdArgs(const TJourneyFolder &Folder) {
  return {u"--pty"_s, u"--link"_s, Folder.File(u"ctd"_s), u"--profile"_s, u"CTD Stream"_s};
}


// An export's text; the moment of the export that the Neptune header carries is left out, and
// the name of the program that wrote a data file.
QString Comparable(TksExportFormat Format, const QByteArray &Text) {
  QStringList lines = QString::fromLatin1(Text).split(u'\n');
  // the exporting program names itself in a data file
  if (Format == ksExportKestrane) {
    lines.removeIf([](const QString &L) { return L.startsWith(u"Name="_s) || L.startsWith(u"Title="_s); });
  }
  if (Format == ksExportNeptune && !lines.isEmpty()) {
    QStringList items = lines[0].split(u' ');
    if (items.size() > 4) items[4] = u"<now>"_s;
    lines[0] = items.join(u' ');
  }
  return lines.join(u'\n');
}

// Sets the recording up in its wizard and starts it: comma-delimited lines with named columns,
// each prefixed with its time stamp, a new file every hour into Records.
void SetUpRecording(TDriven &Q, TSim &Ctd, const QString &Records, const TJourneyFolder &Folder) {
  ASSERT_TRUE(Q.Trigger(u"Recording_Start"_s));
  // on the port just connected
  ASSERT_TRUE(Q.WaitShown(u"PortName_Lookup"_s, 60000)) << Q.MessagesText().toStdString();
  ASSERT_TRUE(OnPageOf(Q, u"Mode_TimeSeries"_s));
  Q.Check(u"Mode_TimeSeries"_s, true);
  // the wizard opened the port again: the instrument streams from now on
  Ctd.Console(u"stream on"_s);
  ASSERT_TRUE(OnPageOf(Q, u"Format"_s));
  Q.Set(u"Format"_s, u"Delimited Text"_s);
  ASSERT_TRUE(OnPageOf(Q, u"Columns_Grid"_s));
  Q.Check(u"TAB"_s, false);
  Q.Check(u"Comma"_s, true);
  ASSERT_TRUE(Q.WaitFor([&] { return Q.Text(u"Preview_Grid"_s).contains(u"\t0.75\t"_s); }, 60000))
      << Q.Text(u"Preview_Grid"_s).toStdString() << Ctd.Output().toStdString()
      << QJsonDocument(Q.Call({{"cmd", "children"}})).toJson().toStdString();
  int row = 1;
  // the fields of the line, then the column the time stamps go to
  for (const QString &name : {u"Line"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s, u"Date/Time"_s})
    Q.Set(u"Columns_Grid"_s, u"1,%1=%2"_s.arg(row++).arg(name));
  Q.Grab({}, Folder.File(u"recording_format.png"_s));
  ASSERT_TRUE(OnPageOf(Q, u"TimeStamp"_s));
  Q.Check(u"TimeStamp"_s, true);
  Q.Check(u"GPS_Record"_s, false);
  ASSERT_TRUE(OnPageOf(Q, u"File_Path"_s));
  Q.Set(u"File_Path"_s, Records);
  Q.Check(u"File_Periodic"_s, true);
  Q.Set(u"File_Periodic_Every"_s, u"Hour"_s);
  Q.Grab({}, Folder.File(u"recording_files.png"_s));
  ASSERT_TRUE(Q.WaitShown(u"Finish"_s, 60000, true));
  Q.Answer(u"message"_s, u"OK"_s); // Start Recording file "..."?
  Q.Click(u"Finish"_s);
  ASSERT_TRUE(Q.WaitFor([&] { return Q.Read(u"Recording_Start"_s)["checked"].toBool(); }, 60000))
      << Q.MessagesText().toStdString();
}

// Record in rapid mode every Delay seconds into Records; Answers go to the start's questions in
// turn.
void RecordRapid(TDriven &Q, const QString &Records, const QString &Delay,
                 std::initializer_list<const char *> Answers) {
  ASSERT_TRUE(Q.Trigger(u"Record_Start"_s));
  ASSERT_TRUE(Q.WaitShown(u"PortName_Lookup"_s, 60000)) << Q.MessagesText().toStdString();
  ASSERT_TRUE(OnPageOf(Q, u"Mode_Rapid"_s));
  Q.Check(u"Mode_Rapid"_s, true);
  ASSERT_TRUE(OnPageOf(Q, u"Rapid_Delay"_s));
  Q.Set(u"Rapid_Delay"_s, Delay);
  Q.Check(u"Profiling_Sound"_s, false);
  ASSERT_TRUE(OnPageOf(Q, u"File_Path"_s));
  Q.Set(u"File_Path"_s, Records);
  for (const char *a : Answers)
    Q.Answer(u"message"_s, QString::fromLatin1(a));
  ASSERT_TRUE(Q.WaitShown(u"Finish"_s, 60000, true));
  Q.Click(u"Finish"_s);
}

// The text of the first message shown that begins with Start; empty when none.
QString MessageStarting(TDriven &Q, const QString &Start) {
  for (const QJsonValue &m : Q.Messages())
    if (m["text"].toString().startsWith(Start)) return m["text"].toString();
  return QString();
}

// Quillet as started, connected to the CTD through the wizard and recording as set up above.
void StartRecording(TDriven &Q, TSim &Ctd, const QString &Records, const TJourneyFolder &Folder) {
  ASSERT_TRUE(Q.Connected());
  ASSERT_TRUE(Q.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(Q, Folder.File(u"ctd"_s));
  SetUpRecording(Q, Ctd, Records, Folder);
}

// Stop, Yes to Stop Recording "..."?, and the recording has stopped: Stop is disabled.
void StopRecording(TDriven &Q) {
  Q.Answer(u"message"_s, u"Yes"_s);
  ASSERT_TRUE(Q.Trigger(u"Recording_Stop"_s));
  ASSERT_TRUE(Q.WaitFor([&] { return !Q.Read(u"Recording_Stop"_s)["enabled"].toBool(); }, 60000))
      << Q.MessagesText().toStdString();
}

// The number a recorded line starts with; -1 when it has none.
int LineNumber(const QString &Text) {
  bool ok = false;
  const double n = Text.trimmed().toDouble(&ok);
  return ok ? int(n) : -1;
}

// A raw line's text, its time stamp left out, and the number it starts with (-1: none).
QByteArray Unstamped(const QByteArray &Line) {
  const qsizetype tab = Line.indexOf('\t');
  return tab < 0 ? Line : Line.mid(tab + 1);
}
int NumberOf(const QByteArray &Line) {
  const QByteArray text = Unstamped(Line);
  return text.isEmpty() ? -1 : LineNumber(QString::fromLatin1(text.left(text.indexOf(','))));
}

// Whether raw line K is one the CTD sent whole: its text is its number's line, and that number
// follows the line before or goes before the line after (the rest of a line cut where a connection
// began may read as a line of another number).
bool Whole(const QList<QByteArray> &Raw, qsizetype K) {
  const int n = NumberOf(Raw[K]);
  return n >= 0 && Unstamped(Raw[K]) == CtdLine(n) &&
         ((K > 0 && NumberOf(Raw[K - 1]) + 1 == n) || (K + 1 < Raw.size() && NumberOf(Raw[K + 1]) == n + 1));
}

// The records of data files, in order: the values of the CTD's four fields.
QList<QList<double>> Records(const QStringList &Files, const QStringList &Fields) {
  QList<QList<double>> out;
  for (const QString &name : Files) {
    TksFile data;
    data.LoadFromFile(name);
    for (int r = 0; r < data.DataCount(); ++r) {
      QList<double> values;
      for (const QString &f : Fields)
        values << data.GetValueByName(f, r);
      out << values;
    }
  }
  return out;
}

// Every line of a raw recording matched with the records, in order: each record is the next whole
// line of the CTD, with every field; a raw line without a record is listed in Unrecorded. The
// first record that matches no whole line is told (empty: all matched).
std::string MatchRecords(const QList<QByteArray> &Raw, const QList<QList<double>> &Recs, QList<qsizetype> &Unrecorded) {
  qsizetype r = 0;
  for (qsizetype k = 0; k < Raw.size(); ++k) {
    QList<double> fields;
    for (const QByteArray &f : Unstamped(Raw[k]).split(','))
      fields << f.toDouble();
    if (r < Recs.size() && Recs[r] == fields && Whole(Raw, k))
      ++r;
    else
      Unrecorded << k;
  }
  if (r == Recs.size()) return {};
  QString values;
  for (double v : Recs[r])
    values += QString::number(v) + u' ';
  return "record " + std::to_string(r) + " (" + values.trimmed().toStdString() + ") is no whole line of the raw file";
}
} // namespace

TEST(QuilletRecordingJourney, RecordsACastLooksAtItFiltersItAndExportsEveryFormat) {
  TJourneyFolder folder(u"quillet_recording"_s);
  TXServer x;
  TSim ctd(CtdArgs(folder));
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(ctd.Where.isEmpty());
  const QString records = folder.File(u"records"_s), exports = folder.File(u"exports"_s);
  ASSERT_TRUE(QDir().mkpath(records));
  ASSERT_TRUE(QDir().mkpath(exports));

  TDriven q(QuilletProgram(), {}, folder, x);
  StartRecording(q, ctd, records, folder);
  if (testing::Test::HasFatalFailure()) return;

  // two minutes of a 16 Hz cast, as fast as the line takes it
  constexpr int kLines = 1920;
  auto recordedLines = [&] {
    QList<QByteArray> all;
    for (const QString &f : FilesIn(records, u"txt"_s))
      all += RawLines(f);
    return all;
  };
  // Home > Remove All mid-cast: the file being recorded stays in the project, and the user is
  // told so; the recording goes on into it
  ASSERT_TRUE(q.WaitFor([&] { return recordedLines().size() >= kLines / 4; }, 120000));
  q.Answer(u"message"_s, u"OK"_s);
  ASSERT_TRUE(q.Trigger(u"Files_RemoveAll"_s));
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"is being recorded"_s); }, 60000))
      << q.MessagesText().toStdString();
  ASSERT_TRUE(q.WaitFor([&] { return recordedLines().size() >= kLines; }, 120000))
      << FilesIn(records, u"txt"_s).join(u' ').toStdString();
  q.Grab(u"frmQuilletMain"_s, folder.File(u"recording.png"_s));
  q.Answer(u"message"_s, u"Yes"_s); // Stop Recording "..."?
  ASSERT_TRUE(q.Trigger(u"Recording_Stop"_s));
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Recording_Start"_s)["checked"].toBool(); }, 60000))
      << q.MessagesText().toStdString();
  ctd.Console(u"stream off"_s);

  // what was recorded: hourly data files beside their raw files (two when the hour turned on
  // the way), every line once and in order, each with its time stamp
  const QStringList raws = FilesIn(records, u"txt"_s), ksds = FilesIn(records, u"ksd"_s);
  ASSERT_EQ(ksds.size(), raws.size()) << ksds.join(u' ').toStdString();
  ASSERT_TRUE(ksds.size() == 1 || ksds.size() == 2) << ksds.join(u' ').toStdString();
  for (qsizetype i = 0; i < ksds.size(); ++i) {
    EXPECT_EQ(QFileInfo(ksds[i]).completeBaseName(), QFileInfo(raws[i]).completeBaseName());
    EXPECT_TRUE(QFileInfo(ksds[i]).completeBaseName().contains(QRegularExpression(u"_\\d{8}_\\d\\d00_"_s)))
        << ksds[i].toStdString();
  }
  const QList<QByteArray> lines = recordedLines();
  static const QRegularExpression stamped(u"^\\d{4}\\D\\d\\d\\D\\d\\d \\d\\d\\D\\d\\d\\D\\d\\d\\t"_s);
  for (qsizetype r = 0; r < lines.size(); ++r)
    ASSERT_TRUE(stamped.match(QString::fromLatin1(lines[r])).hasMatch()) << r << ": " << lines[r].toStdString();
  TRecordingLibrary library(folder.File(u"library"_s));
  // every line of the raw files matched with the records of the data files, the first too: none
  // lost to Remove All or Stop; a first line cut where the recording joined the stream stays in
  // the raw file as it came and is no record
  QList<qsizetype> unrecorded;
  EXPECT_EQ(
      MatchRecords(lines, Records(ksds, {u"Line"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s}), unrecorded),
      "");
  ASSERT_TRUE(unrecorded.isEmpty() || (unrecorded == QList<qsizetype>{0} && !Whole(lines, 0)))
      << unrecorded.size() << " lines without a record, the first: " << lines.value(unrecorded.value(0)).toStdString();
  const qsizetype start = unrecorded.size(); // the first whole line
  const double first = NumberOf(lines.value(start));
  for (qsizetype r = start; r < lines.size(); ++r)
    ASSERT_EQ(NumberOf(lines[r]), first + double(r - start)) << r;
  // the file the project shows: the last one, as the library reads it
  const QString ksd = ksds.last();
  TksFile recorded;
  ASSERT_GT(recorded.LoadFromFile(ksd), 0) << ksd.toStdString();
  const qsizetype before = lines.size() - start - recorded.DataCount();
  ASSERT_GE(before, 0);
  const int lineCol = recorded.Columns()->IndexOfName(u"Line"_s);
  ASSERT_GE(lineCol, 0) << recorded.ColumnNames().toStdString();
  ASSERT_TRUE(recorded.DateTimeColumn()) << recorded.ColumnNames().toStdString();
  for (int r = 0; r < recorded.DataCount(); ++r) {
    ASSERT_EQ(recorded.GetValue(lineCol, r), first + double(before + r)) << r;
    ASSERT_GT(recorded.GetDateTimeValue(r), 1.0) << r;
  }
  const double last = first + double(lines.size() - start - 1);

  // the table shows every record, the last as the instrument sent it
  ASSERT_TRUE(q.Trigger(u"New_Table"_s));
  ASSERT_TRUE(q.WaitShown(u"Grid"_s, 60000)) << q.MessagesText().toStdString();
  const QStringList table = q.Text(u"Grid"_s).split(u'\n');
  ASSERT_EQ(table.size(), recorded.DataCount() + 1) << table.value(0).toStdString();
  const int lineAt = table[0].split(u'\t').indexOf(u"Line"_s);
  ASSERT_GE(lineAt, 0) << table[0].toStdString();
  EXPECT_EQ(table.last().split(u'\t').value(lineAt).toDouble(), last)
      << table.last().toStdString();

  // a profile chart from its wizard's defaults, then only the rows between 10 and 50 m
  ASSERT_TRUE(q.Trigger(u"New_Profile"_s));
  ASSERT_TRUE(q.WaitShown(u"Finish"_s, 60000)) << q.MessagesText().toStdString();
  Finish(q);
  ASSERT_TRUE(q.WaitWindow(u"wizChart"_s, false, 60000));
  q.Click(u"Chart_Tab"_s);
  ASSERT_TRUE(q.WaitShown(u"Filter_Depth_Min"_s, 60000, true)) << q.MessagesText().toStdString();
  q.Set(u"Filter_Depth_Min"_s, u"10"_s);
  q.Set(u"Filter_Depth_Max"_s, u"50"_s);
  EXPECT_EQ(q.Text(u"Filter_Depth_Min"_s), u"10.0"_s);
  EXPECT_EQ(q.Text(u"Filter_Depth_Max"_s), u"50.0"_s);
  q.Grab(u"frmQuilletMain"_s, folder.File(u"table_profile_filtered.png"_s));
  // the exports write what the filter keeps: widened, so each is the whole recorded file
  q.Set(u"Filter_Depth_Min"_s, u"0"_s);
  q.Set(u"Filter_Depth_Max"_s, u"10000"_s);

  // every export format from the export wizard, each file as the library exports the recorded file
  TksExportOptions options;
  options.Message = u"Harbour cast"_s;
  options.Vessel = u"Tern"_s;
  options.Latitude = -41.5;
  options.Longitude = 174.75;
  options.Cast.Start = 0.5;
  options.Cast.Interval = 1;
  options.Cast.Direction = ksCastDown;
  options.DateOrder = u'Y';
  options.DateSeparator = u'/';
  options.TimeSeparator = u':';
  options.DecimalSeparator = u'.';
  for (int f = 0; f < ExportFormatCount; ++f) {
    SCOPED_TRACE(ExportFormatNames[f].toStdString());
    ASSERT_TRUE(q.Trigger(u"Export_Data"_s));
    ASSERT_TRUE(q.WaitShown(u"Options_Format"_s, 60000)) << q.MessagesText().toStdString();
    q.ClickText(ExportFormatNames[f]);
    q.Set(u"Options_Message"_s, options.Message);
    q.Set(u"Options_Vessel"_s, options.Vessel);
    q.Set(u"Options_Latitude"_s, u"-41.5"_s);
    q.Set(u"Options_Longitude"_s, u"174.75"_s);
    q.Set(u"Options_Cast_Start"_s, u"0.5"_s);
    q.Set(u"Options_Cast_Interval"_s, u"1"_s);
    q.Set(u"Options_Cast_Direction"_s, u"Down"_s);
    if (f == 0) q.Grab({}, folder.File(u"export_options.png"_s));
    ASSERT_TRUE(OnPageOf(q, u"File_Name"_s));
    const QString name = u"cast_%1"_s.arg(f), exported = exports + u'/' + name + ExportFormatEndings[f];
    q.Set(u"File_Path"_s, exports);
    q.Set(u"File_Name"_s, name);
    q.Check(u"File_Append_CastInfo"_s, false);
    q.Set(u"FormatSettings_Date_Order"_s, u"YMD"_s);
    q.Set(u"FormatSettings_Date_Separator"_s, u"/"_s);
    q.Set(u"FormatSettings_Time_Separator"_s, u":"_s);
    q.Set(u"FormatSettings_Decimal_Separator"_s, u"."_s);
    q.Answer(u"message"_s, u"OK"_s); // File "..." Exported
    ASSERT_TRUE(q.WaitShown(u"Finish"_s, 60000, true));
    q.Click(u"Finish"_s);
    ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"File \""_s + exported + u"\" Exported"_s); }, 60000))
        << q.MessagesText().toStdString();
    const QString mine = folder.File(u"library/"_s + name + ExportFormatEndings[f]);
    ASSERT_GT(recorded.Export(mine, TksExportFormat(f), options), 0);
    EXPECT_EQ(Comparable(TksExportFormat(f), ReadAll(exported)).toStdString(),
              Comparable(TksExportFormat(f), ReadAll(mine)).toStdString())
        << exported.toStdString() << " against " << mine.toStdString();
  }
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_export.png"_s));
}

// The CTD unplugged mid-recording and plugged in again, then the program killed mid-recording:
// nothing recorded before either is lost, and the recording goes on after the first.
TEST(QuilletRecordingJourney, AnUnpluggedLineAndAKilledProgramLoseNothingRecorded) {
  TJourneyFolder folder(u"quillet_recording_faults"_s);
  TXServer x;
  TSim ctd(CtdArgs(folder));
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(ctd.Where.isEmpty());
  const QString records = folder.File(u"records"_s);
  ASSERT_TRUE(QDir().mkpath(records));
  // the raw lines of every recorded file, in the order of their names
  auto recorded = [&] {
    QList<QByteArray> all;
    for (const QString &f : FilesIn(records, u"txt"_s))
      all += RawLines(f);
    return all;
  };

  TDriven q(QuilletProgram(), {}, folder, x);
  StartRecording(q, ctd, records, folder);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(q.WaitFor([&] { return recorded().size() >= 300; }, 60000));

  // unplugged: the port's error is told, the recording waits
  q.Answer(u"message"_s, u"OK"_s);
  ctd.Console(u"drop"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Port_Connect"_s)["checked"].toBool(); }, 60000))
      << q.MessagesText().toStdString();
  // what was on its way is in: the records stop growing
  QList<QByteArray> beforeUnplug = recorded();
  ASSERT_TRUE(q.WaitFor(
      [&] {
        Pause(300);
        const QList<QByteArray> now = recorded();
        return std::exchange(beforeUnplug, now) == now;
      },
      30000));
  q.Grab(u"frmQuilletMain"_s, folder.File(u"unplugged.png"_s));
  EXPECT_TRUE(q.Read(u"Recording_Start"_s)["checked"].toBool());

  // plugged in again at the same name: the recording goes on
  ctd.Console(u"restore"_s);
  ASSERT_TRUE(q.WaitFor([&] { return QFileInfo::exists(folder.File(u"ctd"_s)); }, 60000));
  ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
  ASSERT_TRUE(q.WaitFor([&] { return q.Read(u"Port_Connect"_s)["checked"].toBool(); }, 60000))
      << q.MessagesText().toStdString();
  ctd.Console(u"stream on"_s);
  ASSERT_TRUE(q.WaitFor([&] { return recorded().size() >= beforeUnplug.size() + 300; }, 60000));
  const QList<QByteArray> afterReplug = recorded();
  ASSERT_GE(afterReplug.size(), beforeUnplug.size());
  EXPECT_TRUE(std::equal(beforeUnplug.begin(), beforeUnplug.end(), afterReplug.begin()));
  q.Grab(u"frmQuilletMain"_s, folder.File(u"plugged_again.png"_s));

  // killed mid-recording: every line it showed is in the raw and the data files, in order
  const QStringList table = q.Text(u"Grid"_s).split(u'\n');
  const QString seen = table.last().split(u'\t').value(table[0].split(u'\t').indexOf(u"Line"_s));
  const int shown = LineNumber(seen);
  ASSERT_GE(shown, 0) << seen.toStdString();
  q.Kill();
  const QList<QByteArray> atKill = recorded();
  // what both said up to the kill, for every failure below
  const QByteArray sim = ctd.Output();
  const std::string told = "the simulator: " + sim.toStdString() + "\nQuillet: " + q.Output().right(8000).toStdString();
  // the line stayed open from Connect to the kill: the instrument saw no other peer come
  EXPECT_EQ(sim.mid(sim.lastIndexOf("Restored")).count("Peer opened"), 1) << told;
  ASSERT_TRUE(std::equal(afterReplug.begin(), afterReplug.end(), atKill.begin()));
  // after the unplug the lines go on from where they stopped or from where the instrument
  // started again; within each stretch none is missing. Where the unplug falls among the recorded
  // lines is told by the instrument's numbers, not by when the records stopped growing: a loaded
  // machine may write what was on its way after a pause.
  const qsizetype restored = sim.lastIndexOf("Restored (next streamed line ");
  ASSERT_GE(restored, 0) << told;
  const int restoredAt = LineNumber(QString::fromLatin1(sim.mid(restored + 29)).section(u')', 0, 0));
  ASSERT_GT(restoredAt, 0) << told;
  TRecordingLibrary library(folder.File(u"library"_s));
  QList<QList<double>> recs;
  bool cutRow = false; // killed while it wrote a row: that row is no record, and the load says so
  for (const QString &ksd : FilesIn(records, u"ksd"_s)) {
    TksFile data;
    try {
      ASSERT_GT(data.LoadFromFile(ksd), 0) << ksd.toStdString();
    } catch (const Exception &e) {
      ASSERT_TRUE(e.Message().endsWith(u"the file is truncated inside its last row"_s)) << e.Message().toStdString();
      ASSERT_EQ(ksd, FilesIn(records, u"ksd"_s).last());
      cutRow = true;
    }
    for (int r = 0; r < data.DataCount(); ++r) {
      QList<double> values;
      for (const QString &f : {u"Line"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s})
        values << data.GetValueByName(f, r);
      recs << values;
    }
  }
  // every line of the raw files matched with the records, in order, the first too
  QList<qsizetype> unrecorded;
  EXPECT_EQ(MatchRecords(atKill, recs, unrecorded), "") << told;
  // Each batch of lines goes to the raw file, then to the data file: a kill between the two
  // leaves the data file one batch short (the raw file has it), never a line the table showed.
  qsizetype batch = atKill.size();
  while (!unrecorded.isEmpty() && unrecorded.last() == batch - 1) {
    --batch;
    unrecorded.removeLast();
  }
  // a first line cut where the recording joined the stream is no record; nor is the first line
  // after the replug when the line was not heard quiet before it (it may be the rest of a line
  // the connection cut)
  if (!unrecorded.isEmpty() && unrecorded.first() == 0 && !Whole(atKill, 0)) unrecorded.removeFirst();
  ASSERT_LE(unrecorded.size(), 1) << "raw line " << unrecorded.value(1)
                                  << " has no record: " << atKill.value(unrecorded.value(1)).toStdString() << "; "
                                  << told;
  if (!unrecorded.isEmpty()) {
    const qsizetype u = unrecorded.first();
    EXPECT_TRUE(u > 0 && NumberOf(atKill[u - 1]) < restoredAt && NumberOf(atKill.value(u + 1)) >= restoredAt)
        << "raw line " << u << " has no record: " << atKill[u].toStdString() << "; " << told;
  }
  // after the unplug the lines go on from where they stopped or from where the instrument
  // started again
  QList<int> numbers;
  for (const QList<double> &r : recs)
    numbers << int(r.value(0));
  int breaks = 0;
  for (qsizetype k = 1; k < numbers.size(); ++k)
    if (numbers[k] != numbers[k - 1] + 1) {
      ++breaks;
      // from a line sent before the unplug to one sent after the replug
      EXPECT_TRUE(numbers[k - 1] < restoredAt && numbers[k] >= restoredAt)
          << "line " << numbers[k] << " after " << numbers[k - 1] << ", " << restoredAt
          << " the first the instrument could send after the replug; " << told;
    }
  EXPECT_LE(breaks, 1) << told;
  EXPECT_TRUE(numbers.contains(shown)) << shown << " shown, the data file ends at "
                                       << (numbers.isEmpty() ? -1 : numbers.last());
  const int rows = int(numbers.size());

  // started again, it opens what the killed one recorded
  TDriven again(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(again.Connected());
  ASSERT_TRUE(again.WaitShown(u"frmQuilletMain"_s, 60000));
  const QString last = FilesIn(records, u"ksd"_s).last();
  again.Answer(u"file"_s, {}, last);
  if (cutRow) again.Answer(u"message"_s, u"OK"_s);
  ASSERT_TRUE(again.Trigger(u"Files_Add"_s));
  ASSERT_TRUE(again.WaitShown(u"Grid"_s, 60000)) << again.MessagesText().toStdString();
  // its last record is the last row of the data file
  ASSERT_TRUE(again.WaitFor(
      [&] {
        const QStringList table = again.Text(u"Grid"_s).split(u'\n');
        return LineNumber(table.last().split(u'\t').value(table[0].split(u'\t').indexOf(u"Line"_s))) ==
               numbers.value(rows - 1);
      },
      30000))
      << again.Text(u"Grid"_s).right(300).toStdString();
  again.Grab(u"frmQuilletMain"_s, folder.File(u"after_the_kill.png"_s));
}

// Rapid mode on a profiler whose download fails (every copy of a block corrupted): the user is
// told which file and why; Record again, the memory questions answered to erase, and the cast
// that never arrived is still in the instrument, with the reason told. Quillet closed and started
// again: Erase Memory is refused too, and the cast stays.
TEST(QuilletRecordingJourney, ARapidDownloadThatFailsNeverErasesTheCast) {
  TJourneyFolder folder(u"quillet_rapid"_s);
  const QString memory = folder.File(u"memory"_s), cast = memory + u"/CAST01.BIN"_s;
  ASSERT_TRUE(QDir().mkpath(memory));
  QByteArray bytes;
  for (int k = 0; bytes.size() < 4000; ++k)
    bytes += "CORVA CTD 40417 record " + QByteArray::number(k) + "\r\n";
  {
    QFile f(cast);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  }
  TXServer x;
  TSim profiler({u"--pty"_s, u"--link"_s, folder.File(u"profiler"_s), u"--profile"_s, u"Profiler"_s, u"--memory"_s,
                 memory, u"--protocol"_s, u"kmodem"_s, u"--protocol-fault"_s, u"BadBlock"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  const QString records = folder.File(u"records"_s);

  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(q, folder.File(u"profiler"_s));
  if (testing::Test::HasFatalFailure()) return;

  // Record: rapid mode every 10 s (its least) into the records folder
  const auto record = [&](std::initializer_list<const char *> Answers) { RecordRapid(q, records, u"10"_s, Answers); };
  // "Start Recording file ...?", then the cast kept (no erase): the profile's download is the cast's
  ASSERT_NO_FATAL_FAILURE(record({"OK", "Yes", "Cancel", "OK"}));
  const QString failed = u"Instrument failed to download file: CAST01.BIN\n\n"_s;
  QString told;
  ASSERT_TRUE(q.WaitFor(
      [&] {
        for (const QJsonValue &m : q.Messages())
          if (m["text"].toString().startsWith(failed)) told = m["text"].toString().mid(failed.size());
        return !told.isEmpty();
      },
      120000))
      << q.MessagesText().toStdString();
  EXPECT_FALSE(told.trimmed().isEmpty()) << "the engine's reason follows the file's name";
  q.Grab(u"frmQuilletMain"_s, folder.File(u"rapid_download_failed.png"_s));
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Recording_Rapid"_s)["checked"].toBool(); }, 60000));

  // Record again, erase answered Yes and OK: refused (not forgotten), the cast is still there
  const qsizetype before = q.Messages().size();
  ASSERT_NO_FATAL_FAILURE(record({"OK", "Yes", "OK", "No"}));
  const QString kept = u"The last download from the instrument did not complete: its memory is not cleared."_s;
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(kept); }, 60000)) << q.MessagesText().toStdString();
  EXPECT_GT(q.Messages().size(), before);
  EXPECT_TRUE(q.MessagesText().contains(u"Download the missing files first: CAST01.BIN"_s))
      << q.MessagesText().toStdString();
  EXPECT_EQ(ReadAll(cast), bytes) << "the instrument's memory still holds the cast";
  q.Grab(u"frmQuilletMain"_s, folder.File(u"rapid_memory_kept.png"_s));
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Recording_Rapid"_s)["checked"].toBool(); }, 60000));
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();

  // Quillet started again, connected, Instrument > Erase Memory, Yes and OK: refused
  TDriven again(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(again.Connected());
  ASSERT_TRUE(again.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(again, folder.File(u"profiler"_s));
  if (testing::Test::HasFatalFailure()) return;
  for (const char *a : {"Yes", "OK", "No"})
    again.Answer(u"message"_s, QString::fromLatin1(a));
  ASSERT_TRUE(again.Trigger(u"Instrument_Erase"_s)) << again.MessagesText().toStdString();
  ASSERT_TRUE(again.WaitFor([&] { return !MessageStarting(again, kept).isEmpty(); }, 60000))
      << again.MessagesText().toStdString();
  EXPECT_TRUE(MessageStarting(again, kept).contains(u"Download the missing files first: CAST01.BIN\n"_s))
      << again.MessagesText().toStdString();
  EXPECT_EQ(ReadAll(cast), bytes) << "the instrument's memory still holds the cast";
  again.Grab(u"frmQuilletMain"_s, folder.File(u"erase_after_restart.png"_s));
  for (int k = 0; k < 6; ++k)
    again.Answer(u"message"_s, u"No"_s);
  again.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(again.WaitExit(60000), 0) << again.Output().toStdString();
}

// Rapid mode on a profiler that refuses Run ("ERROR": a low battery, a full memory): the user is
// told which command and answer, and nothing is deployed (Rapid off, no log window).
TEST(QuilletRecordingJourney, RapidModeOnAProfilerThatRefusesRun) {
  TJourneyFolder folder(u"quillet_rapid_run_refused"_s);
  const QString memory = folder.File(u"memory"_s), profiles = folder.File(u"profiles.xml"_s);
  ASSERT_TRUE(QDir().mkpath(memory));
  // The shipped Profiler, except that it answers Run with ERROR at its prompt.
  WriteAll(profiles, R"(<Kestrane>
  <Simulator Name="Run Refusing Profiler" Instrument="CORVA CTD" Echo="Yes" Families="Tare,Clock" ListForm="Bytes"
             Protocol="Kmodem">
    <Command Code="#020" Name="SerialNumber" Value="40417" ReadOnly="Yes"/>
    <Command Code="#001" Name="Run" Reply="ERROR"/>
    <Command Code="#002" Name="Stop" Action="Stop"/>
    <Command Code="#027" Name="Download"/>
    <Command Code="#040" Name="Erase"/>
  </Simulator>
</Kestrane>
)");
  TXServer x;
  TSim profiler({u"--pty"_s, u"--link"_s, folder.File(u"profiler"_s), u"--profiles"_s, profiles, u"--profile"_s,
                 u"Run Refusing Profiler"_s, u"--memory"_s, memory, u"--protocol"_s, u"kmodem"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty()) << profiler.Output().toStdString();
  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ConnectThroughWizard(q, folder.File(u"profiler"_s));
  if (testing::Test::HasFatalFailure()) return;

  // "Start Recording file ...?" OK, the erase Yes and OK, the refusal OK
  ASSERT_NO_FATAL_FAILURE(RecordRapid(q, folder.File(u"records"_s), u"600"_s, {"OK", "Yes", "OK", "OK"}));
  const QString refused = u"Instrument did not start the profile"_s;
  ASSERT_TRUE(q.WaitFor([&] { return !MessageStarting(q, refused).isEmpty(); }, 60000))
      << q.MessagesText().toStdString();
  EXPECT_TRUE(MessageStarting(q, refused).contains(u"#001"_s)) << "the command and the answer are named";
  EXPECT_TRUE(MessageStarting(q, refused).contains(u"ERROR"_s)) << MessageStarting(q, refused).toStdString();
  q.Grab(u"frmQuilletMain"_s, folder.File(u"rapid_run_refused.png"_s));
  EXPECT_FALSE(q.Read(u"Recording_Rapid"_s)["checked"].toBool()) << "rapid mode runs";
  bool log = false;
  for (const QJsonValue &w : q.Windows())
    log = log || w["title"].toString() == u"Rapid Mode"_s;
  EXPECT_FALSE(log) << "the rapid log window stays open";
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// Started from a station's script (connected at once, a terminal window, recording into the
// folder named), the profiler streaming, Next File twice, Stop: every data file holds one record
// for each data line of its raw file, with that line's numbers, in order.
TEST(QuilletRecordingJourney, ACommandLineRecordingKeepsEveryLineAcrossNextFile) {
  TJourneyFolder folder(u"quillet_command_line_next"_s);
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Profiler"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  const QString records = folder.File(u"records"_s);
  // the numbers of each complete data line of a raw file ("0.50,18.250,52.100", a prompt may
  // lead the first one); echoes, replies and prompts are no data
  const auto dataLines = [](const QString &Raw) {
    static const QRegularExpression data(u"^>?\\s*(-?\\d+\\.\\d+),(-?\\d+\\.\\d+),(-?\\d+\\.\\d+)$"_s);
    QList<QList<double>> out;
    for (const QByteArray &line : RawLines(Raw))
      if (const auto m = data.match(QString::fromLatin1(line).trimmed()); m.hasMatch())
        out << QList<double>{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()};
    return out;
  };
  const auto newest = [&] {
    const QStringList raws = FilesIn(records, u"txt"_s);
    return raws.isEmpty() ? 0 : dataLines(raws.last()).size();
  };

  TDriven q(QuilletProgram(),
            {u"--AutoConnect"_s, u"--Port=tcp://"_s + profiler.Where, u"--Terminal"_s, u"--Record="_s + records},
            folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(Online(q, u"Terminal1"_s)) << q.Text(u"Terminal1/Title"_s).toStdString()
                                         << q.MessagesText().toStdString();
  q.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s);
  ASSERT_TRUE(Shows(q, u"Terminal1"_s, u">"_s)) << q.MessagesText().toStdString();
  q.Type(u"Terminal1/Command"_s, u"#001"_s, u"Return"_s, true); // the stream starts
  for (int file = 1; file <= 2; ++file) {
    ASSERT_TRUE(q.WaitFor([&] { return newest() >= 6; }, 60000)) << file << ": " << q.MessagesText().toStdString();
    ASSERT_TRUE(q.WaitShown(u"Recording_File_Next"_s, 60000, true));
    ASSERT_TRUE(q.Trigger(u"Recording_File_Next"_s));
    ASSERT_TRUE(q.WaitFor([&] { return FilesIn(records, u"txt"_s).size() == file + 1; }, 60000))
        << FilesIn(records, u"txt"_s).join(u' ').toStdString();
  }
  ASSERT_TRUE(q.WaitFor([&] { return newest() >= 6; }, 60000));
  q.Grab(u"frmQuilletMain"_s, folder.File(u"command_line_next_file.png"_s));
  q.Type(u"Terminal1/Command"_s, u"#"_s, u"Return"_s, true); // the stream stops
  ASSERT_NO_FATAL_FAILURE(StopRecording(q));

  const QStringList raws = FilesIn(records, u"txt"_s), ksds = FilesIn(records, u"ksd"_s);
  ASSERT_EQ(raws.size(), 3) << raws.join(u' ').toStdString();
  ASSERT_EQ(ksds.size(), 3) << ksds.join(u' ').toStdString();
  TRecordingLibrary library(folder.File(u"library"_s));
  for (qsizetype f = 0; f < ksds.size(); ++f) {
    SCOPED_TRACE(ksds[f].toStdString());
    EXPECT_EQ(QFileInfo(ksds[f]).completeBaseName(), QFileInfo(raws[f]).completeBaseName());
    const QList<QList<double>> lines = dataLines(raws[f]);
    EXPECT_GE(lines.size(), 6);
    TksFile data;
    ASSERT_GT(data.LoadFromFile(ksds[f]), 0);
    ASSERT_EQ(data.DataCount(), lines.size()) << ReadAll(ksds[f]).left(600).toStdString();
    for (int r = 0; r < data.DataCount(); ++r)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(data.GetValueByName(u"Column %1"_s.arg(c), r), lines[r][c])
            << "row " << r << " of " << data.ColumnNames().toStdString();
  }
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// Started from a station's script (connected at once, recording into the folder named) while the
// CTD streams 500 lines a second with no pause between them, on a serial line that is mid-line
// when the program opens it, then Disconnect and Connect again and again, each Connect falling
// somewhere inside a line: the data file's records are the CTD's whole lines, every line of the
// raw file but the first after each connection, which is the rest of a line the connection cut
// (or a line that came before the line was heard quiet) and stays in the raw file only.
TEST(QuilletRecordingJourney, ARecordingThatBeginsWithItsConnectionMidStreamRecordsWholeLinesOnly) {
  TJourneyFolder folder(u"quillet_command_line_mid_stream"_s);
  TXServer x;
  TSim ctd({u"--pty"_s, u"--link"_s, folder.File(u"ctd"_s), u"--profile"_s, u"CTD Stream"_s, u"--free-run"_s,
            u"--stream"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(ctd.Where.isEmpty());
  // a peer came and went before (a program run earlier), having read the line up to the middle
  // of line 10's number: what the line holds when the program opens it (the rest of that line,
  // the lines written since) came before the connection and is no part of its stream
  QByteArray upTo;
  for (int k = 0; k < 10; ++k)
    upTo += CtdLine(k) + "\r\n";
  upTo += CtdLine(10).left(1);
  {
    const int fd = ::open(QFile::encodeName(folder.File(u"ctd"_s)).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray read;
    const bool all = WaitUntil(
        [&] {
          char b[256];
          const ssize_t n = ::read(fd, b, std::min(sizeof b, size_t(upTo.size() - read.size())));
          if (n > 0) read.append(b, n);
          return read.size() == upTo.size();
        },
        30000);
    ::close(fd);
    ASSERT_TRUE(all) << read.toStdString();
    ASSERT_EQ(read, upTo);
  }
  const QString records = folder.File(u"records"_s);
  const auto raw = [&] {
    QList<QByteArray> all;
    for (const QString &f : FilesIn(records, u"txt"_s))
      all += RawLines(f);
    return all;
  };

  TDriven q(QuilletProgram(), {u"--AutoConnect"_s, u"--Port="_s + folder.File(u"ctd"_s), u"--Record="_s + records},
            folder, x);
  ASSERT_TRUE(q.Connected());
  const auto connected = [&](bool On) {
    return q.WaitFor([&] { return q.Read(u"Port_Connect"_s)["checked"].toBool() == On; }, 60000);
  };
  ASSERT_TRUE(connected(true)) << q.MessagesText().toStdString();
  constexpr int kConnects = 16;
  for (int c = 0; c < kConnects; ++c) {
    const qsizetype before = raw().size();
    ASSERT_TRUE(q.WaitFor([&] { return raw().size() >= before + 100; }, 60000))
        << c << ": " << q.MessagesText().toStdString() << ctd.Output().toStdString();
    if (c + 1 == kConnects) break;
    ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
    ASSERT_TRUE(connected(false)) << c;
    ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
    ASSERT_TRUE(connected(true)) << c << ": " << q.MessagesText().toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(StopRecording(q));

  const QList<QByteArray> lines = raw();
  TRecordingLibrary library(folder.File(u"library"_s));
  QList<qsizetype> unrecorded;
  const QStringList fields{u"Column 0"_s, u"Column 1"_s, u"Column 2"_s, u"Column 3"_s};
  EXPECT_EQ(MatchRecords(lines, Records(FilesIn(records, u"ksd"_s), fields), unrecorded), "");
  // a raw line without a record is the first one, or the one between the last whole line before
  // a Disconnect and the first whole one after the Connect
  for (const qsizetype k : unrecorded)
    EXPECT_TRUE(k == 0 || (k + 1 < lines.size() && Whole(lines, k - 1) && Whole(lines, k + 1) &&
                           NumberOf(lines[k + 1]) >= NumberOf(lines[k - 1]) + 2))
        << "raw line " << k << " has no record: " << lines[k].toStdString();
  EXPECT_LE(unrecorded.size(), kConnects);
  EXPECT_GT(NumberOf(lines.value(1)), 11) << "the first lines read were held from before the connection: "
                                          << lines.value(0).toStdString() << " / " << lines.value(1).toStdString();
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}

// Started from a station's script (connected at once, recording into the folder named) while the
// CTD streams 500 lines a second, its line broken 20 times inside a line: on a pty that is closed
// under the program ("Port ... lost") and opened again at the same name, then Connect; on a pty,
// Disconnect and Connect (the pty keeps what the CTD wrote before the program saw it go, unread);
// over TCP, Disconnect and Connect. The rest of the cut line reaches the port some time after it
// opened (10 to 100 ms, as a driver holds what it read; 30 to 300 ms, a network round trip to a
// device server), the stream after it: every record is a line the CTD sent whole, in order, and
// the rests stay in the raw file only.
TEST(QuilletRecordingJourney, TheRestOfALineHeldBackAfterAReconnectIsNeverARecord) {
  const struct {
    const char *Name, *Folder;
    bool Tcp, Unplug;
    const char *Hold;
  } roads[] = {{"a pty closed and opened again", "quillet_held_rest_pty", false, true, "10-100"},
               {"a pty, Disconnect and Connect", "quillet_held_rest_pty_connect", false, false, "10-300"},
               {"TCP, Disconnect and Connect", "quillet_held_rest_tcp", true, false, "30-300"}};
  for (const auto &road : roads) {
    SCOPED_TRACE(road.Name);
    TJourneyFolder folder(QString::fromLatin1(road.Folder));
    TXServer x;
    const QString link = folder.File(u"ctd"_s);
    const QStringList where = road.Tcp ? QStringList{u"--tcp"_s, u"0"_s} : QStringList{u"--pty"_s, u"--link"_s, link};
    TSim ctd(where + QStringList{u"--profile"_s, u"CTD Stream"_s, u"--stream"_s, u"--hold-rest"_s,
                                 QString::fromLatin1(road.Hold)});
    ASSERT_FALSE(x.Display().isEmpty());
    ASSERT_FALSE(ctd.Where.isEmpty());
    const QString records = folder.File(u"records"_s);
    const auto raw = [&] {
      QList<QByteArray> all;
      for (const QString &f : FilesIn(records, u"txt"_s))
        all += RawLines(f);
      return all;
    };
    TDriven q(QuilletProgram(),
              {u"--AutoConnect"_s, u"--Port="_s + (road.Tcp ? u"tcp://"_s + ctd.Where : link), u"--Record="_s + records},
              folder, x);
    ASSERT_TRUE(q.Connected());
    const auto connected = [&](bool On) {
      return q.WaitFor([&] { return q.Read(u"Port_Connect"_s)["checked"].toBool() == On; }, 60000);
    };
    const auto lost = [&] {
      int n = 0;
      for (const QJsonValue &m : q.Messages())
        n += m["text"].toString().contains(u"lost"_s);
      return n;
    };
    ASSERT_TRUE(connected(true)) << q.MessagesText().toStdString();
    constexpr int kBreaks = 20;
    for (int c = 0; c <= kBreaks; ++c) {
      const qsizetype before = raw().size();
      ASSERT_TRUE(q.WaitFor([&] { return raw().size() >= before + 50; }, 60000))
          << c << ": " << q.MessagesText().toStdString() << ctd.Output().toStdString();
      if (c == kBreaks) break;
      if (!road.Unplug) {
        const qsizetype closed = ctd.Output().count("Peer closed");
        ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
        ASSERT_TRUE(connected(false)) << c;
        // the CTD saw the port go, and cut its line there
        if (!road.Tcp) {
          ASSERT_TRUE(q.WaitFor([&] { return ctd.Output().count("Peer closed") > closed; }, 60000))
              << c << ": " << ctd.Output().toStdString();
        }
      } else {
        q.Answer(u"message"_s, u"OK"_s); // Port "..." lost
        ctd.Console(u"drop"_s);
        ASSERT_TRUE(connected(false)) << c << ": " << q.MessagesText().toStdString();
        ASSERT_TRUE(q.WaitFor([&] { return lost() == c + 1; }, 60000)) << c << ": " << q.MessagesText().toStdString();
        ctd.Console(u"restore"_s);
        ASSERT_TRUE(q.WaitFor([&] { return QFileInfo::exists(link); }, 60000));
      }
      ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
      ASSERT_TRUE(connected(true)) << c << ": " << q.MessagesText().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(StopRecording(q));

    const QList<QByteArray> lines = raw();
    TRecordingLibrary library(folder.File(u"library"_s));
    QList<qsizetype> unrecorded;
    const QStringList fields{u"Column 0"_s, u"Column 1"_s, u"Column 2"_s, u"Column 3"_s};
    EXPECT_EQ(MatchRecords(lines, Records(FilesIn(records, u"ksd"_s), fields), unrecorded), "")
        << ctd.Output().toStdString();
    // a raw line without a record is the rest of a cut line, the first line, or the first whole
    // line after a break
    int rests = 0;
    for (const qsizetype k : unrecorded) {
      rests += !Whole(lines, k);
      EXPECT_TRUE(!Whole(lines, k) || k == 0 || NumberOf(lines[k - 1]) + 1 != NumberOf(lines[k]))
          << "raw line " << k << " has no record: " << lines[k].toStdString();
    }
    EXPECT_GE(rests, kBreaks / 2) << "the rests of the cut lines came, and are in the raw file";
    for (int k = 0; k < 6; ++k)
      q.Answer(u"message"_s, u"No"_s);
    q.Close(u"frmQuilletMain"_s);
    EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
  }
}

// Started from a station's script with time stamps (connected at once, recording into the folder
// named), a gauge on a pty that reads every 1.5 s and writes each reading whether a program
// listens or not, as an instrument on a serial line does: three times Disconnect, three readings,
// Connect. The pty keeps the readings taken while the port was closed; none of them is recorded at
// the Connect's time: every line of the raw file and every record carries the time the gauge sent
// it, give or take a read's delay.
TEST(QuilletRecordingJourney, AReadingTakenWhileThePortWasClosedIsNeverStampedWithTheConnectsTime) {
  TJourneyFolder folder(u"quillet_stamps_after_a_connect"_s);
  TXServer x;
  const QString link = folder.File(u"gauge"_s), records = folder.File(u"records"_s);
  TSim gauge({u"--pty"_s, u"--link"_s, link, u"--profile"_s, u"Level Logger"_s, u"--free-run"_s, u"--journal"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(gauge.Where.isEmpty());
  const auto raw = [&] {
    QList<QByteArray> all;
    for (const QString &f : FilesIn(records, u"txt"_s))
      all += RawLines(f);
    return all;
  };
  TDriven q(QuilletProgram(),
            {u"--AutoConnect"_s, u"--Port="_s + link, u"--Record="_s + records, u"--TimeStamp=YYYY/MM/DD HH:NN:SS.ZZZ"_s},
            folder, x);
  ASSERT_TRUE(q.Connected());
  const auto connected = [&](bool On) {
    return q.WaitFor([&] { return q.Read(u"Port_Connect"_s)["checked"].toBool() == On; }, 60000);
  };
  ASSERT_TRUE(connected(true)) << q.MessagesText().toStdString();
  constexpr int kBreaks = 3;
  for (int b = 0; b <= kBreaks; ++b) {
    const qsizetype before = raw().size();
    ASSERT_TRUE(q.WaitFor([&] { return raw().size() >= before + 2; }, 60000))
        << b << ": " << q.MessagesText().toStdString() << gauge.Output().toStdString();
    if (b == kBreaks) break;
    ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
    ASSERT_TRUE(connected(false)) << b;
    ASSERT_TRUE(q.WaitFor([&] { return WrittenSinceClosed(SimJournal(gauge)) >= 3; }, 60000))
        << b << ": " << gauge.Output().toStdString();
    ASSERT_TRUE(q.Trigger(u"Port_Connect"_s));
    ASSERT_TRUE(connected(true)) << b << ": " << q.MessagesText().toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(StopRecording(q));

  // when the gauge wrote each reading, on its own clock
  QMap<QByteArray, uint64_t> sent;
  for (const TSimJournalEntry &e : SimJournal(gauge))
    if (e.Kind == 'W')
      for (const QByteArray &reading : e.Bytes.split('\n'))
        if (!reading.trimmed().isEmpty()) sent[reading.trimmed()] = e.Ms;
  ASSERT_FALSE(sent.isEmpty()) << gauge.Output().toStdString();
  // a raw line's stamp less the gauge's time of its reading: the same for every line, but for
  // the program's delay in reading it (a reading held from before a Connect would be seconds late)
  static const QRegularExpression stamp(u"^(\\d{4})\\D(\\d\\d)\\D(\\d\\d) (\\d\\d)\\D(\\d\\d)\\D(\\d\\d)\\D(\\d{3})\\t"_s);
  QList<std::pair<QByteArray, qint64>> late; // each line, its stamp less its writing
  for (const QByteArray &line : raw()) {
    const QRegularExpressionMatch m = stamp.match(QString::fromLatin1(line));
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    const QByteArray reading = line.mid(m.capturedLength()).trimmed();
    ASSERT_TRUE(sent.contains(reading)) << "no reading the gauge sent: " << line.toStdString();
    const auto n = [&](int k) { return m.captured(k).toInt(); };
    const QDateTime at(QDate(n(1), n(2), n(3)), QTime(n(4), n(5), n(6), n(7)), QTimeZone::utc());
    late.append({line, at.toMSecsSinceEpoch() - qint64(sent[reading])});
  }
  ASSERT_GE(late.size(), 2 * (kBreaks + 1));
  qint64 least = late[0].second;
  for (const auto &l : late)
    least = std::min(least, l.second);
  for (const auto &[line, ms] : late)
    EXPECT_LT(ms - least, 1000) << "stamped " << ms - least << " ms later than the gauge sent it: " << line.toStdString();
  // the records the same, each known by its reading's count
  QMap<int, uint64_t> sentCount;
  for (auto it = sent.cbegin(); it != sent.cend(); ++it)
    sentCount[it.key().split(',').value(2).toInt()] = it.value();
  TRecordingLibrary library(folder.File(u"library"_s));
  QList<std::pair<int, qint64>> recordLate; // each record's count, its time less its reading's writing
  for (const QString &name : FilesIn(records, u"ksd"_s)) {
    TksFile data;
    ASSERT_GT(data.LoadFromFile(name), 0) << name.toStdString();
    ASSERT_TRUE(data.DateTimeColumn()) << data.ColumnNames().toStdString();
    for (int r = 0; r < data.DataCount(); ++r) {
      const int count = int(data.GetValueByName(u"Column 2"_s, r));
      ASSERT_TRUE(sentCount.contains(count)) << "record " << r << ": no reading the gauge sent";
      const qint64 at = qint64(std::llround((data.GetDateTimeValue(r) - 25569.0) * 86400000.0));
      recordLate.append({count, at - qint64(sentCount[count])});
    }
  }
  ASSERT_GE(recordLate.size(), kBreaks + 1);
  least = recordLate[0].second;
  for (const auto &l : recordLate)
    least = std::min(least, l.second);
  for (const auto &[count, ms] : recordLate)
    EXPECT_LT(ms - least, 1000) << "the record of reading " << count << " is timed " << ms - least
                                << " ms later than the gauge sent it";
  for (int k = 0; k < 6; ++k)
    q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}
