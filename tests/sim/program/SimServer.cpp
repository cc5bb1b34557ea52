#include "SimServer.h"
#include "Clock.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Waits on outside programs grow with the test suite's one time factor, as the tests' own do.
int Scaled(int Ms) {
  bool ok = false;
  const double s = qEnvironmentVariable("QUILLET_TEST_TIME_SCALE").toDouble(&ok);
  return ok && s > 1 && s < 1e4 ? int(Ms * s) : Ms;
}
} // namespace

// ---- common ----

TSimServer::TSimServer(TSimInstrument &Sim) : FSim(Sim) {
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FSim.Service();
    Arm();
  });
  FSim.OnOutput = [this](const QByteArray &Bytes) { WriteOut(Bytes); };
  FSim.OnDrop = [this](const QString &Reason) {
    // from inside the instrument: close once its call has returned
    QMetaObject::invokeMethod(
        this,
        [this, Reason] {
          CloseTransport();
          emit Announce(u"Dropped: %1 (\"restore\" brings it back)"_s.arg(Reason));
        },
        Qt::QueuedConnection);
  };
  FSim.OnStartExternal = [this](const QStringList &Argv, QString &Error) { return StartExternal(Argv, Error); };
}

TSimServer::~TSimServer() {
  FSim.OnOutput = nullptr;
  FSim.OnDrop = nullptr;
  FSim.OnStartExternal = nullptr;
  if (FExternal) {
    FExternal->disconnect(this);
    FExternal->kill();
    FExternal->waitForFinished(Scaled(2000));
  }
  CloseRelay();
}

void TSimServer::Take(const QByteArray &Bytes) {
  if (FHoldUntil > Clock().Milliseconds()) return; // not listening yet after a sender
  if (KeepInput && FSenderDue && !Relaying()) {
    FKept += Bytes;
    return;
  }
  if (Relaying() && (BetweenFilesMs > 0 || !BetweenFiles.isEmpty()) && Bytes.contains('\x06') &&
      !FLoadingNext.isActive()) {
    // the end of a file answered: the instrument speaks, and loads the next file meanwhile
    WriteOut(BetweenFiles);
    FLoadingNext.start(std::max(0, BetweenFilesMs));
  }
  if (Relaying()) {
    // to the sender; its pty takes a few kilobytes, and a receiver answers in short bursts
    for (qsizetype done = 0; done < Bytes.size() && Relaying();) {
      const ssize_t n = ::write(FRelayMaster, Bytes.constData() + done, size_t(Bytes.size() - done));
      if (n > 0)
        done += n;
      else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{FRelayMaster, POLLOUT, 0};
        ::poll(&p, 1, 10);
      } else
        break;
    }
    return;
  }
  FSim.Input(Bytes);
  FSim.Service();
  Arm();
}

void TSimServer::Attached() {
  FSim.Attach();
  if (Burst > 0) FSim.SendBurst(Burst);
  Arm();
}

void TSimServer::Arm() {
  const uint64_t next = FSim.NextDueMs();
  if (next == UINT64_MAX) {
    FTimer.stop();
    return;
  }
  const uint64_t now = Clock().Milliseconds();
  FTimer.start(next <= now ? 0 : int(std::min<uint64_t>(next - now, 60000)));
}

void TSimServer::DropNow() {
  FSim.Drop(u"Dropped from the console"_s);
  CloseTransport();
  emit Announce(u"Dropped (\"restore\" brings it back)"_s);
}

bool TSimServer::RestoreNow(QString &Error) {
  FSim.Restore();
  return Reopen(Error);
}

// The sender takes a pseudo-terminal of its own as its standard input and output, as an
// instrument hands its port to its transfer code after the command; while it runs, what the peer
// sends goes to it, not to the instrument.
bool TSimServer::StartExternal(const QStringList &Argv, QString &Error) {
  if (PeerFd() < 0 || Argv.isEmpty()) {
    Error = u"No line to hand to %1"_s.arg(Argv.value(0));
    return false;
  }
  if (ExternalRunning()) {
    if (QueueCommands) {
      FQueued << Argv;
      emit Announce(u"Queued %1"_s.arg(Argv.join(u' ')));
      return true;
    }
    Error = u"%1 is still running"_s.arg(FExternal->program());
    return false;
  }
  CloseRelay();
  // A sender that names its line ("%PTY%", as kermit -l) gets a pseudo-terminal; others a socket
  // pair, on which lrzsz's purge of its input cannot drop the receiver's answers.
  char name[256] = {};
  const bool pty = SenderPty || Argv.filter(u"%PTY%"_s).size() > 0;
  int fds[2] = {-1, -1};
  if (pty ? ::openpty(&fds[0], &fds[1], name, nullptr, nullptr) != 0
          : ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    Error = u"Cannot open a line for %1"_s.arg(Argv.first());
    return false;
  }
  FRelayMaster = fds[0];
  FRelaySlave = fds[1];
  const bool ctty = pty && SenderPty;
  int out[2] = {-1, -1};
  if (ctty && ::socketpair(AF_UNIX, SOCK_STREAM, 0, out) != 0) {
    Error = u"Cannot open a line for %1"_s.arg(Argv.first());
    CloseRelay();
    return false;
  }
  FRelayOut = out[0];
  if (!pty && Baud > 0) {
    // a slow line holds little: what the sender writes waits in it, not far ahead of the line
    const int size = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  termios t{};
  if (pty && ::tcgetattr(FRelaySlave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(FRelaySlave, TCSANOW, &t);
  }
  for (const int fd : {FRelayMaster, FRelayOut}) {
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  FRelayRandom.seed(CorruptSeed);
  FRelayed = FCorrupted = 0;
  FRelayClock.start();
  FRelayNotifier = std::make_unique<QSocketNotifier>(FRelayMaster, QSocketNotifier::Read);
  connect(FRelayNotifier.get(), &QSocketNotifier::activated, this, &TSimServer::RelayFromSender);
  if (FRelayOut >= 0) {
    FRelayOutNotifier = std::make_unique<QSocketNotifier>(FRelayOut, QSocketNotifier::Read);
    connect(FRelayOutNotifier.get(), &QSocketNotifier::activated, this, &TSimServer::RelayFromSender);
  }
  FRelayWait.setSingleShot(true);
  FRelayWait.setInterval(2);
  connect(&FRelayWait, &QTimer::timeout, this, &TSimServer::RelayFromSender, Qt::UniqueConnection);

  QStringList args = Argv.mid(1);
  for (QString &a : args)
    a.replace(u"%PTY%"_s, QString::fromLocal8Bit(name));
  FExternal = std::make_unique<QProcess>();
  FExternal->setProgram(Argv.first());
  FExternal->setArguments(args);
  FExternal->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const int slave = FRelaySlave, stdOut = out[1];
  FExternal->setChildProcessModifier([slave, ctty, stdOut] {
    if (ctty) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
    }
    ::dup2(slave, 0);
    ::dup2(stdOut >= 0 ? stdOut : slave, 1);
  });
  FHeld.clear();
  FHeldTimer.setSingleShot(true);
  FHeldTimer.setInterval(GatherMs > 0 ? GatherMs : 50);
  FLoadingNext.setSingleShot(true);
  FLoadingNext.stop();
  FLoadingNext.disconnect();
  FLoaded.clear();
  connect(&FLoadingNext, &QTimer::timeout, this, [this] {
    if (!FLoaded.isEmpty()) WriteOut(std::exchange(FLoaded, QByteArray()));
  });
  FHeldTimer.disconnect();
  connect(&FHeldTimer, &QTimer::timeout, this, [this] { WriteOut(std::exchange(FHeld, QByteArray())); });
  connect(FExternal.get(), &QProcess::finished, this, [this](int Code, QProcess::ExitStatus) {
    // what it wrote before it ended still goes out, whatever the line's backlog
    FHeldTimer.stop();
    FLoadingNext.stop();
    QByteArray tail = std::exchange(FHeld, QByteArray()) + std::exchange(FLoaded, QByteArray());
    if (Relaying() && FSim.Attached()) {
      FRelayWait.stop();
      char buf[16384];
      for (ssize_t n; Relaying() && (n = ReadSender(buf, sizeof buf)) > 0;)
        tail += QByteArray(buf, int(n));
    }
    CloseRelay();
    // back at its prompt with a fresh command line: what the receiver sent last is no command
    if (FSim.Attached()) {
      FSim.Detach();
      FSim.Attach();
    }
    if (AfterSender == u"late"_s && !tail.isEmpty()) {
      QTimer::singleShot(AfterSenderMs, this, [this, tail] {
        if (FSim.Attached()) WriteOut(tail);
      });
    } else if (!tail.isEmpty()) {
      WriteOut(tail);
    }
    emit Announce(u"%1 ended with exit code %2"_s.arg(FExternal->program()).arg(Code));
    const auto listen = [this] {
      FHoldUntil = 0;
      if (FSim.Attached()) {
        FSim.Detach(); // what came while it was not listening is no command
        FSim.Attach();
      }
      if (AfterSender == u"prompt"_s && FSim.Attached()) WriteOut("\r\n" + FSim.PromptBytes());
      ExternalDone();
      // the next queued command's sender, loaded as long as any
      if (!FQueued.isEmpty())
        QTimer::singleShot(int(FSim.SenderDelayMs), this, [this] {
          QString error;
          if (!FQueued.isEmpty() && !ExternalRunning() && !StartExternal(FQueued.takeFirst(), error))
            emit Announce(error);
        });
    };
    if (SenderHoldMs > 0) {
      FHoldUntil = Clock().Milliseconds() + uint64_t(SenderHoldMs);
      QTimer::singleShot(SenderHoldMs, this, listen);
    } else {
      listen();
    }
  });
  FExternal->start();
  if (stdOut >= 0) ::close(stdOut); // the sender holds it: its exit ends what the relay reads there
  if (!FExternal->waitForStarted(Scaled(5000))) {
    Error = u"Cannot start %1: %2"_s.arg(Argv.first(), FExternal->errorString());
    CloseRelay();
    emit Announce(Error);
    return false;
  }
  emit Announce(u"Started %1"_s.arg(Argv.join(u' ')));
  FSenderDue = false;
  if (!FKept.isEmpty()) Take(std::exchange(FKept, QByteArray())); // its first reads
  return true;
}

void TSimServer::RelayFromSender() {
  if (!Relaying()) return;
  // the line is slow (a pty the peer reads slowly): leave the sender waiting, as a real line would
  if (Backlog() > 32768) {
    RelayEnabled(false);
    FRelayWait.start();
    return;
  }
  // a slow line carries no more than its baud rate allows since the sender started
  qint64 room = 4096;
  if (Baud > 0) room = std::min(room, FRelayClock.elapsed() * Baud / 10000 - FRelayed);
  if (room <= 0) {
    RelayEnabled(false);
    FRelayWait.start();
    return;
  }
  RelayEnabled(true);
  char buf[4096];
  const ssize_t n = ReadSender(buf, size_t(room));
  if (n <= 0) return;
  QByteArray bytes(buf, int(n));
  if (CorruptRate > 0) {
    std::uniform_int_distribution<int> pick(0, CorruptRate - 1), flip(1, 255);
    for (char &c : bytes)
      if (pick(FRelayRandom) == 0) {
        c = char(uint8_t(c) ^ uint8_t(flip(FRelayRandom)));
        ++FCorrupted;
      }
  }
  if (CutAfter >= 0 && FRelayed + bytes.size() >= CutAfter) {
    WriteOut(bytes.left(qsizetype(CutAfter - FRelayed)));
    FRelayed = CutAfter;
    RelayEnabled(false);
    // not from inside the notifier's own call
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (FExternal) FExternal->kill();
          CloseRelay();
          DropNow();
        },
        Qt::QueuedConnection);
    return;
  }
  FRelayed += bytes.size();
  if (FLoadingNext.isActive()) {
    FLoaded += bytes; // the next file still loads: it goes once loaded, or as the sender ends
    return;
  }
  if (AfterSender == u"late"_s || GatherMs > 0) {
    // the line carries what the sender writes 50 ms later (what it wrote just before it exited
    // then comes late), or what it wrote in GatherMs in one piece
    FHeld += bytes;
    if (!FHeldTimer.isActive()) FHeldTimer.start();
    return;
  }
  WriteOut(bytes);
}

// What the sender wrote, to its terminal or to its own output.
ssize_t TSimServer::ReadSender(char *Buf, size_t Size) {
  const ssize_t n = ::read(FRelayMaster, Buf, Size);
  if (n > 0 || FRelayOut < 0) return n;
  const ssize_t out = ::read(FRelayOut, Buf, Size);
  if (out == 0) { // the sender closed it: its exit follows
    if (FRelayOutNotifier) {
      FRelayOutNotifier->setEnabled(false);
      FRelayOutNotifier.release()->deleteLater(); // maybe inside its own signal
    }
    ::close(FRelayOut);
    FRelayOut = -1;
  }
  return out;
}

void TSimServer::RelayEnabled(bool On) {
  if (FRelayNotifier) FRelayNotifier->setEnabled(On);
  if (FRelayOutNotifier) FRelayOutNotifier->setEnabled(On);
}

void TSimServer::CloseRelay() {
  FRelayWait.stop();
  FRelayNotifier.reset();
  FRelayOutNotifier.reset();
  if (FRelayMaster >= 0) ::close(FRelayMaster);
  if (FRelaySlave >= 0) ::close(FRelaySlave);
  if (FRelayOut >= 0) ::close(FRelayOut);
  FRelayMaster = FRelaySlave = FRelayOut = -1;
}

// ---- TCP ----

TSimTcpServer::~TSimTcpServer() {
  // the server's sockets go with it and say they disconnected as they go: no peer to handle then
  for (QTcpSocket *s : FServer.findChildren<QTcpSocket *>())
    s->disconnect(this);
}

bool TSimTcpServer::Start(QString &Error) {
  connect(&FServer, &QTcpServer::newConnection, this, &TSimTcpServer::Accept);
  if (!Reopen(Error)) return false;
  FPort = FServer.serverPort(); // a restore listens on the same port
  emit Announce(u"Serving %1 on TCP 127.0.0.1:%2"_s.arg(FSim.Profile().Name).arg(FPort));
  return true;
}

bool TSimTcpServer::Reopen(QString &Error) {
  if (FServer.isListening()) return true;
  if (!FServer.listen(QHostAddress::LocalHost, FPort)) {
    Error = u"Cannot listen on 127.0.0.1:%1: %2"_s.arg(FPort).arg(FServer.errorString());
    return false;
  }
  return true;
}

void TSimTcpServer::Accept() {
  // While the line is handed to an outside sender a new peer waits in the queue, as a caller
  // waits for a busy instrument; it is taken when the sender ends.
  if (ExternalRunning() && !FSim.Dropped()) return;
  while (QTcpSocket *s = FServer.nextPendingConnection()) {
    if (FSim.Dropped()) {
      s->abort();
      s->deleteLater();
      continue;
    }
    // a newer peer takes the line from an older one
    if (FPeer) {
      // abort() reports the disconnect at once, whose handler clears FPeer
      QTcpSocket *old = FPeer;
      FPeer = nullptr;
      FSim.Detach();
      old->abort();
      old->deleteLater();
    }
    FPeer = s;
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1); // each piece of chunked output its own segment
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
      if (s == FPeer && (!ExternalRunning() || Relaying())) Take(s->readAll());
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
      if (s == FPeer) {
        FSim.Detach();
        FPeer = nullptr;
        emit Announce(u"Peer disconnected"_s);
      }
      s->deleteLater();
    });
    emit Announce(u"Peer connected from %1:%2"_s.arg(s->peerAddress().toString()).arg(s->peerPort()));
    Attached();
  }
}

void TSimTcpServer::CloseTransport() {
  // unplugged: the peer is cut and new connections are refused
  FServer.close();
  if (FPeer) {
    QTcpSocket *s = FPeer;
    FPeer = nullptr;
    s->abort();
    s->deleteLater();
  }
  FSim.Detach();
}

void TSimTcpServer::WriteOut(const QByteArray &Bytes) {
  if (!FPeer) return;
  FPeer->write(Bytes);
  FPeer->flush();
}

void TSimTcpServer::ExternalDone() {
  if (FPeer && FPeer->bytesAvailable()) Take(FPeer->readAll());
  if (FServer.hasPendingConnections()) QMetaObject::invokeMethod(this, &TSimTcpServer::Accept, Qt::QueuedConnection);
}

// ---- pseudo-terminal ----

TSimPtyServer::~TSimPtyServer() { CloseTransport(); }

bool TSimPtyServer::Start(QString &Error) {
  FWatch.setInterval(20);
  connect(&FWatch, &QTimer::timeout, this, &TSimPtyServer::Watch);
  return Reopen(Error);
}

bool TSimPtyServer::Reopen(QString &Error) {
  if (FMaster >= 0) return true;
  int master = -1, slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    Error = u"Cannot open a pseudo-terminal: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  // raw: bytes pass as they came, no echo, no line-end translation
  termios t{};
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  // Closed at once: the master then reports a hang-up until a peer opens the device, which is
  // how the simulator tells that a peer is there.
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  FMaster = master;
  FPath = QString::fromLocal8Bit(name);
  if (!FLink.isEmpty()) {
    QFile::remove(FLink);
    if (!QFile::link(FPath, FLink)) {
      Error = u"Cannot make the link %1 to %2"_s.arg(FLink, FPath);
      CloseTransport();
      return false;
    }
  }
  FReadNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  FReadNotifier->setEnabled(false);
  connect(FReadNotifier.get(), &QSocketNotifier::activated, this, &TSimPtyServer::ReadMaster);
  FWriteNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Write);
  FWriteNotifier->setEnabled(false);
  connect(FWriteNotifier.get(), &QSocketNotifier::activated, this, &TSimPtyServer::FlushOut);
  FWatch.start();
  emit Announce(u"Serving %1 on %2%3"_s.arg(FSim.Profile().Name, FPath,
                                            FLink.isEmpty() ? QString() : u" (link %1)"_s.arg(FLink)));
  return true;
}

// A peer is there while the master reports no hang-up.
void TSimPtyServer::Watch() {
  if (FMaster < 0) return;
  pollfd p{FMaster, POLLIN, 0};
  ::poll(&p, 1, 0);
  const bool peer = !(p.revents & POLLHUP);
  if (peer && !FSim.Attached() && !FSim.Dropped()) {
    FReadNotifier->setEnabled(true);
    emit Announce(u"Peer opened %1"_s.arg(FPath));
    Attached();
  } else if (!peer && FSim.Attached()) {
    FSim.Detach();
    FReadNotifier->setEnabled(false);
    const qsizetype unsent = FOut.size() - FOutPos;
    // Free running, what it began to write goes on to its line: the line keeps the start of a line
    // for the next peer, and never the start of one glued to a later one.
    if (!FSim.FreeRunning) {
      FWriteNotifier->setEnabled(false);
      FOut.clear();
      FOutPos = 0;
    }
    emit Announce(u"Peer closed %1%2"_s.arg(FPath, unsent && !FSim.FreeRunning ? u" (%1 bytes unsent)"_s.arg(unsent)
                                                                                : QString()));
  }
}

void TSimPtyServer::ReadMaster() {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n > 0) {
      Take(QByteArray(buf, n));
      if (FMaster < 0) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // EIO: the peer closed the device; the watch notices and waits for the next one
    FReadNotifier->setEnabled(false);
    Watch();
    return;
  }
}

void TSimPtyServer::WriteOut(const QByteArray &Bytes) {
  // free running, it writes to its line whether it saw a peer open it or not
  if (FMaster < 0 || (!FSim.Attached() && !FSim.FreeRunning)) return;
  FOut += Bytes;
  FlushOut();
}

void TSimPtyServer::FlushOut() {
  while (FOutPos < FOut.size() && FMaster >= 0) {
    const ssize_t n = ::write(FMaster, FOut.constData() + FOutPos, size_t(FOut.size() - FOutPos));
    if (n > 0) {
      FOutPos += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break; // the peer reads slowly: wait for room
    // EIO: the peer is gone; said, so that a test missing lines can tell where they went
    emit Announce(u"Lost %1 bytes for %2: %3"_s.arg(FOut.size() - FOutPos)
                      .arg(FPath, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO))));
    FOutPos = FOut.size();
    break;
  }
  // written bytes leave the buffer in one go, not per write
  if (FOutPos == FOut.size()) {
    FOut.clear();
    FOutPos = 0;
  } else if (FOutPos > (1 << 20)) {
    FOut.remove(0, FOutPos);
    FOutPos = 0;
  }
  if (FWriteNotifier) FWriteNotifier->setEnabled(!FOut.isEmpty());
}

void TSimPtyServer::CloseTransport() {
  // unplugged: the device disappears; a restore makes a new one (and moves the link to it)
  FWatch.stop();
  FReadNotifier.reset();
  FWriteNotifier.reset();
  FOut.clear();
  FOutPos = 0;
  if (FMaster >= 0) ::close(FMaster);
  FMaster = -1;
  if (!FLink.isEmpty()) QFile::remove(FLink);
  FSim.Detach();
}

void TSimPtyServer::ExternalDone() {
  if (FReadNotifier && FSim.Attached()) FReadNotifier->setEnabled(true);
}
