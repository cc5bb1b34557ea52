// Raw capture survives a killed program: every byte received is in the file as it comes.
#include "LinkPeers.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QThread>
#include <csignal>

// Run by the test below as a child process: records from the server until killed.
TEST(RawCaptureChild, RecordsUntilKilled) {
  const QString port = qEnvironmentVariable("QUILLET_RAW_CHILD_PORT");
  const QString file = qEnvironmentVariable("QUILLET_RAW_CHILD_FILE");
  if (port.isEmpty()) GTEST_SKIP() << "run by RawCapture.SurvivesSigkillMidStream";
  TksInstrument i;
  i.SetPortName(QStringLiteral("TCP"));
  i.SetTCPHost(QStringLiteral("127.0.0.1"));
  i.SetTCPPort(port.toInt());
  ASSERT_TRUE(i.RecordFile(file));
  ASSERT_TRUE(i.Connect());
  ProcessFor(Scaled(600000)); // killed long before
}

TEST(RawCapture, SurvivesSigkillMidStream) {
  TTempDir dir;
  TTcpPeerServer server;
  const QString file = dir.File(QStringLiteral("capture.txt"));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUILLET_RAW_CHILD_PORT"), QString::number(server.Port()));
  env.insert(QStringLiteral("QUILLET_RAW_CHILD_FILE"), file);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RawCaptureChild.*")});
  ASSERT_TRUE(child.waitForStarted(Scaled(10000)));
  ASSERT_TRUE(server.WaitForConnections(1, 60000));
  TFdPeer *peer = server.Peer();

  // What came so far is in the file before anything closes it.
  QByteArray sent;
  for (int n = 0; n < 100; ++n)
    sent += "$GPGGA,1200" + QByteArray::number(n).rightJustified(2, '0') + ",5130.1,N\r\n";
  ASSERT_TRUE(peer->Send(sent));
  EXPECT_TRUE(ProcessUntil([&] { return QFileInfo(file).size() >= sent.size(); }, 30000));
  EXPECT_EQ(ReadAll(file), sent);

  // Killed in the middle of a stream: the file is what was received, in order.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int n = 0; !stop && n < 100000; ++n) {
      const QByteArray line = "$GPGGA," + QByteArray::number(n) + ",more,data\r\n";
      if (!peer->Send(line)) break;
      sent += line; // only this thread appends until it is joined
      QThread::usleep(200);
    }
  });
  // killed once a part of the stream is in the file, however slowly it comes
  EXPECT_TRUE(ProcessUntil([&] { return QFileInfo(file).size() > 100 * 26; }, 30000));
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished(Scaled(10000));
  stop = true;
  feeder.join();
  const QByteArray captured = ReadAll(file);
  EXPECT_GT(captured.size(), 100 * 26);
  EXPECT_TRUE(sent.startsWith(captured)) << captured.size() << " of " << sent.size();
}
