// Recording at full speed from the simulator on a pseudo-terminal: every line whole, in order and
// once, across a cut line; and what a recording killed mid-stream leaves on disk.
#include "LinkPeers.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include "ksRecordingWizard.h"
#include <QRegularExpression>
#include <csignal>
#include <numeric>

namespace {
const QString kProfile = QStringLiteral("CTD Stream");

std::unique_ptr<TksFile> CountedFile(const QString &Name) {
  auto f = std::make_unique<TksFile>(nullptr);
  f->SetFileName(Name);
  f->AddColumn(QStringLiteral("Line"), ntInteger);
  f->AddColumn(QStringLiteral("Pressure"), ntFloat);
  f->AddColumn(QStringLiteral("Temperature"), ntFloat);
  f->AddColumn(QStringLiteral("Conductivity"), ntFloat);
  f->Columns()->SetFormatType(ftDelimited);
  f->Columns()->SetDelimiters(QStringLiteral(","));
  return f;
}

void Record(TksRecordingPacket &P, TksFile *File, const QString &Raw) {
  TStringList names;
  for (const char *n : {"Line", "Pressure", "Temperature", "Conductivity"})
    names.Add(QString::fromLatin1(n));
  P.SetColumns(&names);
  P.SetFileName(Raw); // naming off: one file for the run
  P.SetActiveFile(File);
}

// The lines From..To-1 as the instrument sends them.
QByteArray Lines(int From, int To) {
  const TSimInstrument sim(TSimScope::Named(kProfile));
  QByteArray r;
  for (int k = From; k < To; ++k)
    r += sim.StreamLine(k, 0);
  return r;
}

// The raw file's lines and the data file's rows tell the same story: the line numbers in order,
// each line as sent, each row its line.
void ExpectWholeLines(const QByteArray &Raw, const TksFile &File, const QList<int> &Numbers) {
  const QList<QByteArray> lines = Raw.split('\n');
  ASSERT_EQ(lines.size() - 1, Numbers.size()) << "lines in the raw file";
  ASSERT_EQ(File.DataCount(), Numbers.size()) << "records";
  const TSimInstrument sim(TSimScope::Named(kProfile));
  for (int r = 0; r < Numbers.size(); ++r) {
    ASSERT_EQ(lines[r] + '\n', sim.StreamLine(Numbers[r], 0)) << "line " << r;
    ASSERT_EQ(File.GetValue(0, r), Numbers[r]) << "record " << r;
  }
}

#ifdef QUILLET_SIM_PROGRAM
// quillet-sim on a pty, told what to do through its console.
struct TConsoleSim : TSimProgram {
  QByteArray Out;
  TConsoleSim()
      : TSimProgram({QStringLiteral("--pty"), QStringLiteral("--profile"), kProfile, QStringLiteral("--profiles"),
                     QStringLiteral(QUILLET_TEST_DATA "/../sim/SimInstruments.xml")}) {}
  void Say(const QByteArray &Line) {
    Process.write(Line + '\n');
    Process.waitForBytesWritten(Scaled(10000));
  }
  // The first capture of Pattern in what it printed since the last match.
  QString Await(const QString &Pattern, int Ms) {
    const QRegularExpression re(Pattern);
    QString found;
    ProcessUntil(
        [&] {
          Out += Process.readAllStandardOutput();
          const auto m = re.match(QString::fromUtf8(Out));
          if (!m.hasMatch()) return false;
          found = m.captured(m.lastCapturedIndex());
          Out = Out.mid(QString::fromUtf8(Out).left(m.capturedEnd()).toUtf8().size());
          return true;
        },
        Ms);
    return found;
  }
};

bool Attach(TksInstrument &I, TConsoleSim &Sim, const QString &Device) {
  I.SetPortName(Device);
  I.CharDelay = 0;
  return I.Connect() && !Sim.Await(QStringLiteral("Peer opened (\\S+)"), 30000).isEmpty();
}
#endif
} // namespace

#ifdef QUILLET_SIM_PROGRAM
TEST(RecordingStream, AHundredThousandLinesOverAPtyArriveWholeInOrderOnce) {
  TDialogScope dialogs;
  TTempDir dir;
  TConsoleSim sim;
  ASSERT_FALSE(sim.Where.isEmpty());
  TksInstrument inst;
  ASSERT_TRUE(Attach(inst, sim, sim.Where));
  auto file = CountedFile(dir.File("run.ksd"));
  TksRecordingPacket p;
  Record(p, file.get(), dir.File("run.txt"));
  p.SetInstrument(&inst);
  // the line heard quiet since the connection: the first byte that comes begins a line
  ASSERT_TRUE(ProcessUntil([&] { return !p.MidStream(); }, 30000));

  constexpr int kLines = 100000;
  const QByteArray sent = Lines(0, kLines);
  sim.Say("burst " + QByteArray::number(sent.size()));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= kLines; }, 120000)) << file->DataCount();
  ProcessFor(50); // nothing more comes
  p.SetInstrument(nullptr);
  EXPECT_EQ(ReadAll(dir.File("run.txt")), sent);
  QList<int> all(kLines);
  std::iota(all.begin(), all.end(), 0);
  ExpectWholeLines(ReadAll(dir.File("run.txt")), *file, all);
  EXPECT_EQ(p.RowsOnDisk(), kLines);
  p.Close();
  TksFile back(nullptr);
  back.LoadFromFile(dir.File("run.ksd"));
  EXPECT_EQ(back.DataCount(), kLines);
  EXPECT_TRUE(dialogs->Shown.isEmpty()) << dialogs->Shown.join(u'|').toStdString();
  p.SetActiveFile(nullptr);
}

TEST(RecordingStream, ALineCutByALostPortIsNotGluedToTheNextAfterTheRestore) {
  TDialogScope dialogs;
  TTempDir dir;
  TConsoleSim sim;
  ASSERT_FALSE(sim.Where.isEmpty());
  // what the framer held when the port went: the half line
  QByteArray cut;
  auto file = CountedFile(dir.File("run.ksd"));
  TksRecordingPacket p;
  TksInstrument inst;
  inst.OnDisconnect()->Add(&inst, TNotifyEvent::Bind(&cut, [&](TObject *) { cut = p.Buffer(); }));
  ASSERT_TRUE(Attach(inst, sim, sim.Where));
  Record(p, file.get(), dir.File("run.txt"));
  p.SetInstrument(&inst);
  // the line heard quiet since the connection: the first byte that comes begins a line
  ASSERT_TRUE(ProcessUntil([&] { return !p.MidStream(); }, 30000));

  // the instrument is unplugged while the burst flows
  constexpr int kFirst = 20000, kSecond = 5000;
  sim.Say("burst " + QByteArray::number(Lines(0, kFirst).size()));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 1000; }, 30000));
  sim.Say("drop");
  ASSERT_TRUE(ProcessUntil([&] { return !inst.Active(); }, 30000));
  const int before = file->DataCount();
  EXPECT_LT(before, kFirst);
  // the read that the cut ended seldom stops at a line's end
  RecordProperty("CutMidLine", cut.isEmpty() ? "no" : "yes");
  EXPECT_TRUE(p.Buffer().isEmpty() || p.Buffer() == "\r") << "only a CR whose LF may come after the restore";

  sim.Say("restore");
  const QString device = sim.Await(QStringLiteral("Serving .* on (\\S+)"), 30000);
  ASSERT_FALSE(device.isEmpty());
  ASSERT_TRUE(Attach(inst, sim, device));
  ASSERT_TRUE(ProcessUntil([&] { return !p.MidStream(); }, 30000)); // quiet again since the Connect
  sim.Say("burst " + QByteArray::number(Lines(kFirst, kFirst + kSecond).size()));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= before + kSecond; }, 60000)) << file->DataCount();
  ProcessFor(50);
  p.SetInstrument(nullptr);

  QList<int> numbers;
  for (int k = 0; k < before; ++k)
    numbers << k;
  for (int k = kFirst; k < kFirst + kSecond; ++k)
    numbers << k;
  ExpectWholeLines(ReadAll(dir.File("run.txt")), *file, numbers);
  p.SetActiveFile(nullptr);
}
#endif

// The child of the next test: records the simulator's stream until it is killed.
TEST(RecordingChild, RecordsUntilKilled) {
  const QString dir = qEnvironmentVariable("QUILLET_RECORDING_CHILD");
  if (dir.isEmpty()) GTEST_SKIP() << "run by RecordingStream.KilledMidStream";
  TSimScope sim(TSimScope::Named(kProfile));
  TksInstrument inst;
  inst.SetPortName(sim.PortName());
  inst.CharDelay = 0;
  ASSERT_TRUE(inst.Connect());
  auto file = CountedFile(dir + QStringLiteral("/run.ksd"));
  TksRecordingPacket p;
  Record(p, file.get(), dir + QStringLiteral("/run.txt"));
  inst.SendString(QStringLiteral("#\n#001\n"), false);
  sim.Advance(20);
  p.SetInstrument(&inst);
  for (;;)
    sim.Advance(10);
}

TEST(RecordingStream, KilledMidStreamLeavesWholeLinesAndADataFileThatLoads) {
  TTempDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUILLET_RECORDING_CHILD"), dir.Path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=RecordingChild.RecordsUntilKilled")});
  ASSERT_TRUE(child.waitForStarted(Scaled(10000)));
  const QString raw = dir.File("run.txt");
  ASSERT_TRUE(ProcessUntil([&] { return QFileInfo(raw).size() > 40000; }, 60000))
      << child.readAllStandardError().toStdString();
  ::kill(pid_t(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(Scaled(30000)));

  const QByteArray bytes = ReadAll(raw);
  ASSERT_TRUE(bytes.endsWith("\r\n")) << "a line cut by the kill";
  const int lines = int(bytes.count('\n'));
  // the stream ran before the recording began
  const int first = bytes.left(bytes.indexOf(',')).toInt();
  EXPECT_EQ(bytes, Lines(first, first + lines));

  TksFile back(nullptr);
  back.LoadFromFile(dir.File("run.ksd"));
  // every record written before the kill, perhaps bar the one in hand
  EXPECT_GE(back.DataCount(), lines - 1);
  EXPECT_LE(back.DataCount(), lines);
  for (int r = 0; r < back.DataCount(); ++r)
    ASSERT_EQ(back.GetValueByName(QStringLiteral("Line"), r), first + r);
}
