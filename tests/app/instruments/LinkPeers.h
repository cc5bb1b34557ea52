#pragma once
// Real outside peers of the link tests: a socat pseudo-terminal pair and a loopback TCP server,
// each read by a thread that keeps every byte with its arrival time.
#include "TestSupport.h"
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs the event loop until Done or Ms (scaled by the suite's time factor) have passed; Done's
// last answer.
bool ProcessUntil(const std::function<bool()> &Done, int Ms);
// Runs the event loop for Ms, unscaled: only to see that nothing more comes, never before an
// assertion that something did.
void ProcessFor(int Ms);

// One end of a byte stream (a pty or an accepted socket), read by its own thread.
class TFdPeer {
public:
  explicit TFdPeer(int Fd);
  ~TFdPeer();
  bool Send(const QByteArray &Bytes);
  QByteArray Data() const;
  qsizetype Size() const;
  // Milliseconds from the peer's start to the arrival of byte Index; -1 when not there.
  double TimeOf(qsizetype Index) const;
  bool Eof() const { return FEof; }
  // Waits (running the event loop) until Count bytes arrived, Ms scaled.
  bool WaitForSize(qsizetype Count, int Ms) const;
  void Close();

private:
  void Run();
  int FFd;
  std::atomic<bool> FStop{false}, FEof{false};
  mutable std::mutex FLock;
  QByteArray FData;
  std::vector<std::pair<qsizetype, double>> FArrivals; // (end offset of a read, ms)
  QElapsedTimer FClock;
  std::thread FThread;
};

// socat pty,raw,echo=0 pty,raw,echo=0: Ours is opened by the link, Theirs by the peer.
class TSocatPty {
public:
  TSocatPty();
  ~TSocatPty();
  bool Ok() const { return !FOurs.isEmpty() && FPeer; }
  const QString &Ours() const { return FOurs; }
  TFdPeer &Peer() { return *FPeer; }
  // The pair disappears as an unplugged device does.
  void Kill();

private:
  QProcess FSocat;
  QString FOurs, FTheirs;
  std::unique_ptr<TFdPeer> FPeer;
};

// A loopback TCP server taking connections one after another; the latest is Peer().
class TTcpPeerServer {
public:
  TTcpPeerServer();
  ~TTcpPeerServer();
  int Port() const { return FPort; }
  int Connections() const { return FConnections; }
  bool WaitForConnections(int Count, int Ms) const;
  TFdPeer *Peer(); // null before the first connection
  // Closes the current connection from the server's side.
  void CloseClient();

private:
  void Run();
  int FListen = -1;
  int FPort = 0;
  std::atomic<int> FConnections{0};
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<TFdPeer>> FPeers;
  std::thread FThread;
};

#ifdef QUILLET_SIM_PROGRAM
// quillet-sim with the given options; the place it serves, from its first line.
struct TSimProgram {
  // "--pty" or "--tcp 0" and further options; Where is a device path or "host:port".
  QProcess Process;
  QString Where;
  explicit TSimProgram(const QStringList &Args) {
    Process.start(QStringLiteral(QUILLET_SIM_PROGRAM), Args);
    if (!Process.waitForStarted(Scaled(10000))) return;
    static const QRegularExpression re(QStringLiteral("Serving .* on (?:TCP )?(\\S+)"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (Where.isEmpty() && t.elapsed() < Scaled(20000) && Process.state() == QProcess::Running) {
      Process.waitForReadyRead(100);
      out += Process.readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch()) Where = m.captured(1);
    }
  }
  ~TSimProgram() {
    Process.kill();
    Process.waitForFinished(Scaled(10000));
  }
};

#endif
