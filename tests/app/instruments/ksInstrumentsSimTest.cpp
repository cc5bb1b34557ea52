// The instrument against the simulated instrument: in process on the test's clock, and the
// quillet-sim program on its own pseudo-terminal and on loopback TCP.
#include "LinkPeers.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "ksInstruments.h"

namespace {
// The bytes the simulator sent, read back from what the instrument's buffer and file hold.
QByteArray BufferText(const TksInstrument &I) {
  // Joins the buffer entries one character each, in buffer order, for comparison with the recorded
  // file.
  QByteArray b;
  for (int k = 0; k < I.BufferCount(); ++k)
    b += char(I.Buffer(k));
  return b;
}
} // namespace

TEST(InstrumentSim, StreamedLinesCutAnywhereArriveWholeInBufferAndFile) {
  TClockScope clock;
  TDialogScope dialogs;
  TTempDir dir;
  TSimScope sim(TSimScope::Profiler());
  // The simulator cuts its stream into pieces, so lines arrive split at arbitrary points.
  sim->SetChunking({{}, 7, 42, 0});
  TksInstrument i;
  i.SetPortName(sim.PortName());
  // No pacing between written characters.
  i.CharDelay = 0;
  ASSERT_TRUE(i.Connect());
  ASSERT_TRUE(i.RecordFile(dir.File("run.txt")));
  // Two commands in one write: the first wakes the simulator, the second starts it streaming.
  ASSERT_TRUE(i.SendString(QStringLiteral("#\n#001\n"), false)); // wake, then run
  // 250 × 40 = 10 000 of simulated time, enough for at least 30 streamed lines.
  sim.Advance(250 * 40);
  EXPECT_EQ(sim->Count(QStringLiteral("Run")), 1);
  ASSERT_GE(sim->LinesStreamed(), 30);
  const QByteArray file = ReadAll(dir.File("run.txt"));
  // The file must hold exactly what the buffer holds, byte for byte.
  EXPECT_EQ(file, BufferText(i));
  for (int n = 0; n < 30; ++n) {
    const QByteArray line = sim->StreamLine(n, 0).trimmed();
    // Only the part from the first comma is compared.
    const QByteArray tail = line.mid(line.indexOf(',')); // the time stamp differs
    EXPECT_TRUE(file.contains(tail)) << n;
  }
  EXPECT_TRUE(dialogs->Shown.isEmpty());
  i.SetRecording(false);
}

TEST(InstrumentSim, ADroppedInstrumentIsReportedOnceAndItsDataKept) {
  TClockScope clock;
  TDialogScope dialogs;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument i;
  i.SetPortName(sim.PortName());
  i.CharDelay = 0;
  ASSERT_TRUE(i.Connect());
  i.SendString(QStringLiteral("#\n#001\n"), false);
  sim.Advance(2000);
  // The count before the drop, which must not change after it.
  const int received = i.Received();
  ASSERT_GT(received, 0);
  sim->Drop(QStringLiteral("unplugged"));
  sim.Advance(10);
  // Waits up to 30 s for the instrument to notice the lost port.
  ProcessUntil([&] { return !i.Active(); }, 30000);
  EXPECT_FALSE(i.Active());
  // Exactly one dialog, and it names the port.
  ASSERT_EQ(dialogs->Shown.size(), 1);
  EXPECT_TRUE(dialogs->Shown[0].contains(sim.PortName())) << dialogs->Shown[0].toStdString();
  EXPECT_EQ(i.Received(), received);
  // Writing to the dropped port fails.
  EXPECT_FALSE(i.WriteData("#002\r\n", false));
}

#ifdef QUILLET_SIM_PROGRAM

TEST(InstrumentSimProgram, UnpluggedMidStreamGivesOneErrorAndKeepsTheData) {
  for (const char *mode : {"--pty", "--tcp"}) {
    SCOPED_TRACE(mode);
    TDialogScope dialogs;
    TTempDir dir;
    QStringList args{QString::fromLatin1(mode)};
    if (args[0] == QStringLiteral("--tcp")) args << QStringLiteral("0");
    args << QStringLiteral("--profile") << QStringLiteral("GPS Receiver") << QStringLiteral("--chunk-random")
         << QStringLiteral("9");
    TSimProgram sim(args);
    ASSERT_FALSE(sim.Where.isEmpty());
    TksInstrument i;
    if (sim.Where.startsWith(u'/')) {
      i.SetPortName(sim.Where);
    } else {
      i.SetPortName(QStringLiteral("TCP"));
      i.SetTCPHost(sim.Where);
    }
    ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
    ASSERT_TRUE(i.RecordFile(dir.File("gps.txt")));
    // Waits up to 30 s for four lines before the program is killed.
    ASSERT_TRUE(ProcessUntil([&] { return i.LineCount() >= 4; }, 30000));
    sim.Process.kill(); // mid-stream
    EXPECT_TRUE(ProcessUntil([&] { return !i.Active(); }, 30000));
    EXPECT_EQ(dialogs->Shown.size(), 1);
    const QByteArray file = ReadAll(dir.File("gps.txt"));
    EXPECT_GE(file.count("$GP"), 2);
    // Recording starts after connecting, so the file is the tail of the buffer, not necessarily
    // all of it.
    EXPECT_TRUE(BufferText(i).endsWith(file)) << file.toStdString();
    i.SetRecording(false);
  }
}
#endif
