// A long recording in Quillet: the simulated instrument (a program on loopback TCP) sends 20
// numbered lines a second into a recording with a table, a time-series chart and a values window
// open. Prints the memory at the start and the end and the lines sent against the lines recorded
// (each line is numbered, so a lost or doubled one shows as a gap). Aim: no growth beyond the
// records themselves, no line lost.
//   soak [--seconds N] [--every S]   (default 60 s, a memory point every 60 s)
// Each point gives the records, the memory and the processor time spent per line since the
// last point: a window that redoes its work over every record on each line shows as a rising
// time per line.
#include "Quillet_Forms.h"
#include "ksChartForm.h"
#include "ksChartWizard.h"
#include "ksCommon.h"
#include "ksInstruments.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"
#include "ksValuesWizard.h"
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
long RssKb() {
  QFile f(u"/proc/self/status"_s);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

const char *const kProfiles = R"(<Kestrane>
  <Simulator Name="Soak CTD" Instrument="CORVA CTD">
    <Stream Format="Delimited" Interval="50" Delimiter="," Start="Always">
      <Column Name="Line" Start="0" Step="1" Decimals="0"/>
      <Column Name="Pressure" Start="0.50" Step="0.25" Decimals="2" Cycle="400"/>
      <Column Name="Temperature" Start="18.250" Step="-0.005" Decimals="3" Cycle="400"/>
      <Column Name="Conductivity" Start="52.100" Step="0.002" Decimals="3" Cycle="400"/>
    </Stream>
  </Simulator>
</Kestrane>
)";

// Waits in the event loop as the program does: processEvents() alone returns at once when
// nothing is queued, and a loop of it spins a processor that the windows' own work should show.
void Pump(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The most points a series of the chart holds: a chart that keeps up holds about every record.
int ChartPoints(TCustomChildForm *Chart) {
  int n = 0;
  if (auto *c = qobject_cast<TCustomChartForm *>(Chart); c && c->Chart())
    for (int i = 0; i < c->Chart()->SeriesCount(); ++i)
      n = std::max(n, c->Chart()->Series(i)->Count());
  return n;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int seconds = 60, every = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QByteArray(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    if (QByteArray(argv[i]) == "--every") every = std::max(1, std::atoi(argv[i + 1]));
  }
#ifndef QUILLET_SIM_PROGRAM
  std::printf("soak: built without the simulator program\n");
  return 0;
#else
  QTemporaryDir dir;
  SetSettingsFolder(dir.filePath(u"config"_s));
  {
    QFile f(dir.filePath(u"profiles.xml"_s));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(kProfiles);
  }
  QProcess sim;
  sim.start(QStringLiteral(QUILLET_SIM_PROGRAM),
            {u"--tcp"_s, u"0"_s, u"--profiles"_s, dir.filePath(u"profiles.xml"_s), u"--profile"_s, u"Soak CTD"_s});
  QString where;
  static const QRegularExpression re(u"Serving .* on (?:TCP )?(\\S+)"_s);
  QByteArray out;
  for (int k = 0; k < 100 && where.isEmpty() && sim.waitForStarted(5000); ++k) {
    sim.waitForReadyRead(100);
    out += sim.readAllStandardOutput();
    if (const auto m = re.match(QString::fromUtf8(out)); m.hasMatch()) where = m.captured(1);
  }
  if (where.isEmpty()) {
    std::printf("soak: the simulator did not start\n");
    return 1;
  }

  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
  auto form = NewMainForm<TfrmQuilletMain>();
  form->resize(1400, 900);
  form->show();
  form->OwnInstrumentObject()->SetPortName(u"TCP"_s);
  form->OwnInstrumentObject()->SetTCPHost(where);
  TRecordingDetails &d = form->Recording_Details();
  d.Mode = RecordingModes({rmRecord});
  d.FileNaming = DefaultFileNaming;
  d.FileNaming.SetEnabled(true);
  d.FileNaming.SetFilePath(dir.filePath(u"data"_s) + u'/');
  d.FileNaming.SetFileExt(u"ksd"_s);
  d.FileNaming.SetAutoName(fnAutoNumber);
  d.FileNaming.SetFileMaxRecords(0);
  d.Columns->Clear();
  for (const char *c : {"Line", "Pressure", "Temperature", "Conductivity", "Date/Time"})
    d.Columns->Add(QString::fromLatin1(c));
  d.Columns->SetFormatType(ftDelimited);
  d.Columns->SetDelimiters(u","_s);
  d.TimeStamp.Enabled = true;
  Pump(500);
  const long rssStart = RssKb();

  form->Action(u"Recording_Start"_s)->trigger();
  TksRecordingPacket *packet = form->Recording_Packet();
  if (!packet || !packet->ActiveFile()) {
    std::printf("soak: the recording did not start\n");
    return 1;
  }
  TksFile *file = packet->ActiveFile();
  Pump(1500); // the first lines give the columns their types
  // A chart and a values window beside the table the recording opened.
  TCustomChildForm *chart = form->CreateChild(ChildFormRegister()[cfTimeSeries].FormClass, u"Chart"_s);
  {
    TTimeSeriesWizard wizard;
    wizard.CreateForm();
    wizard.Assign(file);
    wizard.TChartWizard::AssignTo(static_cast<TCustomChartForm *>(chart));
  }
  chart->SetDataFile(file);
  auto *values = qobject_cast<TfrmValues *>(form->CreateChild(ChildFormRegister()[cfValues].FormClass, u"Values"_s));
  {
    TwizValues wizard;
    wizard.CreateForm();
    wizard.Assign(file);
    values->Assign(&wizard);
  }
  values->SetDataFile(file);
  std::printf("soak: %d s at 20 lines/s, %d windows open\n", seconds, int(form->Children().size()));
  std::fflush(stdout);

  // A beat every 100 ms: a late one is the time the windows' work kept the event loop away.
  QElapsedTimer beat;
  beat.start();
  qint64 longestWait = 0;
  QTimer heart;
  QObject::connect(&heart, &QTimer::timeout, [&] {
    longestWait = std::max(longestWait, beat.restart() - 100);
  });
  heart.start(100);

  QElapsedTimer t;
  t.start();
  long rssAfterWarmup = 0;
  int points = 0, lastCount = file->DataCount(), chartBehind = 0;
  std::clock_t lastCpu = std::clock();
  while (t.elapsed() < qint64(seconds) * 1000) {
    Pump(1000);
    if (!rssAfterWarmup && t.elapsed() > 5000) rssAfterWarmup = RssKb();
    if (t.elapsed() / (qint64(every) * 1000) > points) {
      points = int(t.elapsed() / (qint64(every) * 1000));
      const int count = file->DataCount();
      const std::clock_t cpu = std::clock();
      const double perLine = count > lastCount ? double(cpu - lastCpu) * 1000.0 / CLOCKS_PER_SEC / (count - lastCount) : 0;
      const int shown = ChartPoints(chart);
      chartBehind = std::max(chartBehind, count - shown);
      std::printf("soak: %4lld s, %6d records, memory %7.1f MB, %.3f ms of processor per line, chart %d points, "
                  "event loop late by up to %lld ms\n",
                  t.elapsed() / 1000, count, RssKb() / 1024.0, perLine, shown, longestWait);
      longestWait = 0;
      std::fflush(stdout);
      lastCount = count;
      lastCpu = cpu;
    }
  }
  // Stop as the user does, then count what the raw file and the data file hold.
  sim.kill();
  sim.waitForFinished(3000);
  Pump(300);
  const long rssEnd = RssKb();
  const int records = file->DataCount(), capacity = file->DataCapacity();
  const int line = file->Columns()->IndexOfName(u"Line"_s);
  const double firstLine = records > 0 ? file->GetValue(line, 0) : 0;
  const double lastLine = records > 0 ? file->GetValue(line, records - 1) : -1;
  int gaps = 0, doubled = 0;
  for (int r = 1; r < records; ++r) {
    const double step = file->GetValue(line, r) - file->GetValue(line, r - 1);
    gaps += step > 1;
    doubled += step < 1;
  }
  const int charted = ChartPoints(chart);
  const QString name = file->FileName();
  const QString raw = QFileInfo(name).path() + u'/' + QFileInfo(name).completeBaseName() + u".txt"_s;
  form->Record_Stop_Execute(nullptr);
  int rawLines = 0;
  {
    QFile f(raw);
    if (f.open(QIODevice::ReadOnly)) rawLines = int(f.readAll().count('\n'));
  }
  TksFile back;
  back.LoadFromFile(name);
  // The simulator numbers its lines from 0 on connection: a first record above 0 lost the first.
  const long sent = long(lastLine + 1);
  std::printf("soak: lines sent %ld (numbers %.0f to %.0f), raw lines %d, records %d, on disk %d, lost %ld, "
              "gaps %d, doubled %d; chart %d points at the end, at most %d records behind\n",
              sent, firstLine, lastLine, rawLines, records, back.DataCount(), sent - records, gaps, doubled, charted,
              chartBehind);
  // A record of four numbers and a time stamp holds five doubles; the file keeps room for the
  // next power of ten of rows, so the memory steps up by that room at 10,000 and 100,000 records.
  const long rssWarm = rssAfterWarmup ? rssAfterWarmup : rssStart;
  const double dataMb = records * 5 * 8 / 1048576.0, roomMb = capacity * 5 * 8 / 1048576.0;
  std::printf("soak: memory %.1f MB at start, %.1f MB after 5 s, %.1f MB at end; growth after warm-up %.1f MB "
              "against %.1f MB of records in %.1f MB of room (%d rows)\n",
              rssStart / 1024.0, rssWarm / 1024.0, rssEnd / 1024.0, (rssEnd - rssWarm) / 1024.0, dataMb, roomMb,
              capacity);
  form.reset();
  const bool whole = sent == records && gaps == 0 && doubled == 0 && rawLines == records && back.DataCount() == records;
  return whole && charted == records ? 0 : 1;
#endif
}
