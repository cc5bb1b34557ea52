/*
 * Implements the outside ends used by the link tests. A TFdPeer owns a file descriptor and a
 * reader thread. The thread appends every read to one buffer and records when each read ended,
 * under a mutex that Data, Size and TimeOf also take, while Send writes from the test's own
 * thread. TSocatPty starts socat, waits until both pseudo-terminals are announced and opens one of
 * them as a TFdPeer; TTcpPeerServer listens on loopback and wraps each accepted connection in a
 * TFdPeer. The wait helpers keep the Qt event loop running, so the objects under test get their
 * events while the test waits.
 */
#include "LinkPeers.h"
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// Forwards to WaitUntil from the test support.
bool ProcessUntil(const std::function<bool()> &Done, int Ms) { return WaitUntil(Done, Ms); }

void ProcessFor(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    // Events are handled for at most 5 ms at a time, with a 1 ms sleep between rounds, until Ms
    // have passed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// ---- TFdPeer ----

TFdPeer::TFdPeer(int Fd) : FFd(Fd) {
  // The clock starts before the thread, so every arrival time is measured from construction.
  FClock.start();
  FThread = std::thread([this] { Run(); });
}

TFdPeer::~TFdPeer() {
  FStop = true;
  // The thread is joined before the descriptor closes, so Run never reads a closed descriptor;
  // after Close, FFd is -1 and there is no second close.
  if (FThread.joinable()) FThread.join();
  if (FFd >= 0) ::close(FFd);
}

void TFdPeer::Run() {
  char buf[65536];
  while (!FStop) {
    pollfd p{FFd, POLLIN, 0};
    // The 20 ms poll timeout lets the loop see FStop soon after it is set.
    const int r = ::poll(&p, 1, 20);
    if (r <= 0) continue;
    const ssize_t n = ::read(FFd, buf, sizeof buf);
    // A read of 0 means end of file; that, or any error other than EAGAIN or EINTR, sets FEof and
    // ends the thread.
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      FEof = true;
      return;
    }
    const double ms = double(FClock.nsecsElapsed()) / 1e6;
    std::lock_guard<std::mutex> lock(FLock);
    FData.append(buf, n);
    // Each entry holds the buffer size after this read, so TimeOf can find the read that brought a
    // given byte.
    FArrivals.push_back({FData.size(), ms});
  }
}

bool TFdPeer::Send(const QByteArray &Bytes) {
  qsizetype done = 0;
  while (done < Bytes.size()) {
    // a socket whose program went away fails the write; it never ends the test run
    ssize_t n = ::send(FFd, Bytes.constData() + done, size_t(Bytes.size() - done), MSG_NOSIGNAL);
    // A pty descriptor is not a socket, so send fails with ENOTSOCK and write is used instead.
    if (n < 0 && errno == ENOTSOCK) n = ::write(FFd, Bytes.constData() + done, size_t(Bytes.size() - done));
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        QThread::msleep(1);
        continue;
      }
      return false;
    }
    // Partial writes go on from where they stopped until every byte is out.
    done += n;
  }
  return true;
}

QByteArray TFdPeer::Data() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FData;
}

qsizetype TFdPeer::Size() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FData.size();
}

double TFdPeer::TimeOf(qsizetype Index) const {
  std::lock_guard<std::mutex> lock(FLock);
  // Example: reads of 3 and then 5 bytes give the entries (3, t1) and (8, t2); Index 4 is not
  // below 3 but is below 8, so the result is t2.
  for (const auto &a : FArrivals)
    if (Index < a.first) return a.second;
  return -1;
}

bool TFdPeer::WaitForSize(qsizetype Count, int Ms) const {
  return ProcessUntil([&] { return Size() >= Count; }, Ms);
}

// Sets FFd to -1 so the destructor does not close the descriptor again.
void TFdPeer::Close() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

// ---- TSocatPty ----

TSocatPty::TSocatPty() {
  // With -d -d, socat reports each pty path on stderr.
  FSocat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0"),
                                         QStringLiteral("pty,raw,echo=0")});
  if (!FSocat.waitForStarted(Scaled(10000))) return;
  QStringList ptys;
  static const QRegularExpression re(QStringLiteral("PTY is (\\S+)"));
  QByteArray err;
  QElapsedTimer t;
  t.start();
  // All stderr so far is parsed again each round, so a path split over two reads is still found;
  // the paths count only once socat reports its transfer loop, when both ends exist.
  while (ptys.size() < 2 && t.elapsed() < Scaled(20000)) {
    FSocat.waitForReadyRead(100);
    err += FSocat.readAllStandardError();
    ptys.clear();
    for (auto it = re.globalMatch(QString::fromUtf8(err)); it.hasNext();)
      ptys << it.next().captured(1);
    if (!err.contains("starting data transfer loop")) ptys.clear();
  }
  // On any failure the constructor returns early, and Ok stays false.
  if (ptys.size() < 2) return;
  FOurs = ptys[0];
  FTheirs = ptys[1];
  // The pty is opened nonblocking and without becoming the controlling terminal, and raw mode
  // passes bytes through unchanged.
  const int fd = ::open(FTheirs.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  FPeer = std::make_unique<TFdPeer>(fd);
}

TSocatPty::~TSocatPty() {
  // The peer is closed before socat is killed.
  FPeer.reset();
  Kill();
}

void TSocatPty::Kill() {
  if (FSocat.state() != QProcess::NotRunning) {
    FSocat.kill();
    FSocat.waitForFinished(Scaled(10000));
  }
}

// ---- TTcpPeerServer ----

TTcpPeerServer::TTcpPeerServer() {
  // Port 0 lets the system pick a free port, which getsockname reads back.
  FListen = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::listen(FListen, 8);
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len);
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Run(); });
}

TTcpPeerServer::~TTcpPeerServer() {
  FStop = true;
  // The thread stops before the listening socket closes; clearing the peers then joins and closes
  // each of them.
  if (FThread.joinable()) FThread.join();
  ::close(FListen);
  std::lock_guard<std::mutex> lock(FLock);
  FPeers.clear();
}

void TTcpPeerServer::Run() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(FListen, nullptr, nullptr);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(FLock);
      // The count rises only after the peer is stored, so once WaitForConnections sees a count,
      // Peer returns that connection.
      FPeers.push_back(std::make_unique<TFdPeer>(fd));
    }
    ++FConnections;
  }
}

bool TTcpPeerServer::WaitForConnections(int Count, int Ms) const {
  return ProcessUntil([&] { return FConnections >= Count; }, Ms);
}

TFdPeer *TTcpPeerServer::Peer() {
  std::lock_guard<std::mutex> lock(FLock);
  // The pointer stays owned by FPeers and is valid until the server is destroyed.
  return FPeers.empty() ? nullptr : FPeers.back().get();
}

void TTcpPeerServer::CloseClient() {
  // Does nothing before the first connection.
  if (TFdPeer *p = Peer()) p->Close();
}
