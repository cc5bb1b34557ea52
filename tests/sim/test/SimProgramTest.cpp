// quillet-sim as a user runs it: over loopback TCP and over its own pseudo-terminal, real time.
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The program, started with arguments; Expect waits for a line of its output.
struct TSimProgram {
  // The program runs for the whole life of this object and is stopped by the destructor.
  QProcess Process;
  // Standard output read but not yet consumed; Expect drops everything up to the end of each
  // match, so a later Expect sees only newer output.
  QByteArray Out;

  explicit TSimProgram(const QStringList &Args) {
    Process.setProgram(QStringLiteral(QUILLET_SIM_PROGRAM));
    Process.setArguments(Args);
    // Separate channels keep standard error out of the text Expect matches; it is shown only on a
    // failure.
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    Process.start();
    EXPECT_TRUE(Process.waitForStarted(Scaled(10000)));
  }
  // A still-running program is asked to quit on its standard input, and it is killed if it has not
  // ended within a scaled 10 s.
  ~TSimProgram() {
    if (Process.state() != QProcess::NotRunning) {
      Process.write("quit\n");
      if (!Process.waitForFinished(Scaled(10000))) Process.kill();
      Process.waitForFinished(Scaled(10000));
    }
  }
  // The first match of Pattern in the output (waiting up to 30 s, scaled), its first group.
  QString Expect(const QString &Pattern) {
    // Each pass appends any new output and matches against all unconsumed text. On timeout it
    // returns an empty string, so a port read through toUShort() becomes 0 and the caller's check
    // fails.
    const QRegularExpression re(Pattern);
    QElapsedTimer t;
    t.start();
    for (;;) {
      Out += Process.readAllStandardOutput();
      const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(Out));
      if (m.hasMatch()) {
        Out = Out.mid(m.capturedEnd());
        // A pattern without a group gives an empty string here, which is why patterns such as
        // "(Dropped)" wrap their text in one.
        return m.captured(1);
      }
      if (t.elapsed() > Scaled(30000)) {
        ADD_FAILURE() << "no \"" << Pattern.toStdString() << "\" in: " << Out.toStdString()
                      << Process.readAllStandardError().toStdString();
        return QString();
      }
      // Waits at most 100 ms at a time, so the deadline is checked even while the program prints
      // nothing.
      Process.waitForReadyRead(100);
    }
  }
  // Sends one control line to the program's standard input.
  void Control(const QByteArray &Line) {
    Process.write(Line + '\n');
    Process.waitForBytesWritten(Scaled(10000));
  }
};

// Reads from a device until Want has arrived (or 30 s, scaled).
template <class TDevice> QByteArray ReadUntil(TDevice &Device, const QByteArray &Want, int Ms = 30000) {
  // Returns everything read, which may run past Want; after the deadline it returns the partial
  // bytes, so the caller's comparison shows what did arrive.
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (!got.contains(Want) && t.elapsed() < Scaled(Ms)) {
    // Waits only when nothing is buffered, so bytes already there are read without delay.
    if (!Device.bytesAvailable()) Device.waitForReadyRead(50);
    got += Device.readAll();
  }
  return got;
}

// True only if the connection is made within a scaled 30 s; a refused connection gives false.
bool Connect(QTcpSocket &S, quint16 Port) {
  S.connectToHost(QHostAddress::LocalHost, Port);
  return S.waitForConnected(Scaled(30000));
}
} // namespace

TEST(SimProgram, HelpAndBadArguments) {
  TSimProgram help({u"--help"_s});
  EXPECT_TRUE(help.Process.waitForFinished(Scaled(30000)));
  EXPECT_EQ(help.Process.exitCode(), 0);
  const QByteArray text = help.Process.readAllStandardOutput();
  EXPECT_TRUE(text.contains("--tcp PORT") && text.contains("--pty")) << text.toStdString();

  // An unknown name after --fault must make the program end with a non-zero code and name it on
  // standard error.
  TSimProgram bad({u"--tcp"_s, u"0"_s, u"--fault"_s, u"Gremlins"_s});
  EXPECT_TRUE(bad.Process.waitForFinished(Scaled(30000)));
  EXPECT_NE(bad.Process.exitCode(), 0);
  EXPECT_TRUE(bad.Process.readAllStandardError().contains("Unknown fault \"Gremlins\""));
}

TEST(SimProgram, ServesTcpPeersOneAfterAnotherKeepingState) {
  TSimProgram sim({u"--tcp"_s, u"0"_s});
  // Port 0 leaves the choice of port to the program, and the port it actually uses is read back
  // from the line it prints.
  const quint16 port = sim.Expect(u"Serving Profiler on TCP 127\\.0\\.0\\.1:(\\d+)\\n"_s).toUShort();
  ASSERT_NE(port, 0);
  {
    QTcpSocket s;
    ASSERT_TRUE(Connect(s, port));
    s.write("#\r\n");
    EXPECT_EQ(ReadUntil(s, ">"), "#\r\n>");
    s.write("#030;777\r\n");
    EXPECT_EQ(ReadUntil(s, ">"), "#030;777\r\n>");
    s.disconnectFromHost();
  }
  // The second peer connects only after the program has reported the first one gone.
  sim.Expect(u"(Peer disconnected)"_s);
  {
    QTcpSocket s;
    ASSERT_TRUE(Connect(s, port));
    s.write("#030\r\n");
    // a byte above 127 passes both ways unchanged
    EXPECT_EQ(ReadUntil(s, ">"), "#030;777\r\n>");
    s.write("#\xE9\r\n");
    EXPECT_EQ(ReadUntil(s, "ERROR\r\n>"), "#\xE9\r\nERROR\r\n>");

    // unplugged: the peer is cut and nobody gets in until it is back
    sim.Control("drop");
    sim.Expect(u"(Dropped)"_s);
    // The socket may already have seen the disconnect, so it waits only while it is still
    // connected.
    if (s.state() == QAbstractSocket::ConnectedState) s.waitForDisconnected(Scaled(30000));
    EXPECT_NE(s.state(), QAbstractSocket::ConnectedState);
  }
  QTcpSocket refused;
  // While dropped, connecting must fail, and it succeeds again only after the restore line at 121.
  EXPECT_FALSE(Connect(refused, port));
  sim.Control("restore");
  sim.Expect(u"(Restored)"_s);
  QTcpSocket back;
  ASSERT_TRUE(Connect(back, port));
  back.write("#030\r\n");
  EXPECT_EQ(ReadUntil(back, ">"), "#030;777\r\n>");
}

TEST(SimProgram, ServesItsOwnPseudoTerminal) {
  TTempDir dir;
  const QString link = dir.File(u"COM9"_s);
  // --link makes the program place a symbolic link at this path pointing to its terminal device,
  // as checked below.
  TSimProgram sim({u"--pty"_s, u"--link"_s, link, u"--chunk"_s, u"3"_s});
  const QString device = sim.Expect(u"Serving Profiler on (/dev/pts/\\d+)"_s);
  ASSERT_FALSE(device.isEmpty());
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);

  QSerialPort port(link);
  ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
  port.setBaudRate(115200);
  sim.Expect(u"(Peer opened)"_s);
  port.write("#\r\n");
  EXPECT_EQ(ReadUntil(port, ">"), "#\r\n>");
  port.write("#001\r\n");
  const QByteArray lines = ReadUntil(port, "0.75,18.245,52.102\r\n");
  // Checks that the two data lines follow the echo and the prompt, and that nothing comes after
  // them.
  EXPECT_TRUE(lines.endsWith("\r\n>0.50,18.250,52.100\r\n0.75,18.245,52.102\r\n")) << lines.toStdString();
  port.write("#");
  EXPECT_TRUE(ReadUntil(port, "#\r\n>").endsWith("#\r\n>"));

  // closed and opened again: the instrument is still awake at its prompt
  port.close();
  sim.Expect(u"(Peer closed)"_s);
  ASSERT_TRUE(port.open(QIODevice::ReadWrite));
  sim.Expect(u"(Peer opened)"_s);
  port.write("#020\r\n");
  EXPECT_EQ(ReadUntil(port, ">"), "#020;40417\r\n>");

  // a burst larger than the terminal holds arrives whole, in order, however long it takes
  sim.Control("burst 300000");
  QByteArray burst;
  QElapsedTimer t;
  t.start();
  // Reads until at least 300000 bytes or a scaled 120 s, 100 ms per wait.
  while (burst.size() < 300000 && t.elapsed() < Scaled(120000)) {
    port.waitForReadyRead(100);
    burst += port.readAll();
  }
  // Each element keeps its '\r'; the last one is whatever followed the final '\n', possibly a
  // partial line, so the loop below skips it.
  const QList<QByteArray> burstLines = burst.split('\n');
  ASSERT_GT(burstLines.size(), 10000);
  const QRegularExpression line(u"^\\d+\\.\\d\\d,\\d+\\.\\d{3},\\d+\\.\\d{3}\\r$"_s);
  for (int i = 0; i + 1 < burstLines.size(); ++i)
    ASSERT_TRUE(line.match(QString::fromLatin1(burstLines[i])).hasMatch()) << i << ": " << burstLines[i].toStdString();
  EXPECT_EQ(burstLines[400], burstLines[0]) << "the profile's values cycle every 400 lines";

  // unplugged: the device goes (an error at the peer, no hang), and comes back on a new one
  sim.Control("drop");
  sim.Expect(u"(Dropped)"_s);
  QElapsedTimer gone;
  gone.start();
  // Polls every 50 ms until the link is removed or a scaled 30 s have passed.
  while (QFileInfo::exists(link) && gone.elapsed() < Scaled(30000))
    port.waitForReadyRead(50);
  EXPECT_FALSE(QFileInfo::exists(link));
  port.close();
  sim.Control("restore");
  // The restored program prints a new device line, and the same link name is then opened again.
  const QString again = sim.Expect(u"Serving Profiler on (/dev/pts/\\d+)"_s);
  ASSERT_FALSE(again.isEmpty());
  QSerialPort second(link);
  ASSERT_TRUE(second.open(QIODevice::ReadWrite)) << second.errorString().toStdString();
  sim.Expect(u"(Peer opened)"_s);
  second.write("#020\r\n");
  EXPECT_EQ(ReadUntil(second, ">"), "#020;40417\r\n>");
}

TEST(SimProgram, HandsTheLineToAnOutsideSenderAfterItsCommand) {
  TTempDir dir;
  WriteAll(dir.File(u"Profiles.xml"_s), R"(<Kestrane>
  <Simulator Name="Sender" Instrument="CORVA CTD" Awake="Yes">
    <Command Code="#027" Name="Download" Action="Exec" Exec="printf SENT-BY-CHILD"/>
  </Simulator></Kestrane>)");
  // The lowercase "sender" picks the profile named Sender, as the printed line at 199 shows.
  TSimProgram sim({u"--tcp"_s, u"0"_s, u"--profiles"_s, dir.File(u"Profiles.xml"_s), u"--profile"_s, u"sender"_s});
  const quint16 port = sim.Expect(u"Serving Sender on TCP 127\\.0\\.0\\.1:(\\d+)\\n"_s).toUShort();
  QTcpSocket s;
  ASSERT_TRUE(Connect(s, port));
  s.write("#027\r\n");
  // The bytes after the echo and prompt come from the child's printf.
  EXPECT_EQ(ReadUntil(s, "CHILD"), "#027\r\n>SENT-BY-CHILD");
  // The next command is sent only after the program reports that the child has exited.
  sim.Expect(u"(printf ended with exit code 0)"_s);
  s.write("#027\r\n");
  EXPECT_EQ(ReadUntil(s, "CHILD"), "#027\r\n>SENT-BY-CHILD") << "the simulator listens again after it";
}
