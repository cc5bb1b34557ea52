#pragma once
// A memory sink, a fault relay and small drivers that run a transfer receiver against a real
// sender process, over a pipe pair or a pseudo-terminal, for the standard receivers' tests.
#include "TestSupport.h"
#include "TransferReceiver.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace xytest {

struct TFile {
  QString Name;
  int64_t Size = -1;
  QByteArray Data;
  bool Ended = false, Complete = false;
};

// Keeps every file in memory; can refuse a file or a write, or ask for a resume.
class TMemorySink : public TTransferSink {
public:
  std::vector<TFile> Files;
  QString RefuseFile, FailWrite;
  int64_t ResumeFrom = 0;
  int Asked = 0; // files asked for: once that many are complete, all arrived (0: never known)

  int64_t BeginFile(const QString &PeerName, int64_t Size, QString &Error) override {
    if (!RefuseFile.isEmpty()) {
      Error = RefuseFile;
      return -1;
    }
    Files.push_back({PeerName, Size, {}, false, false});
    return ResumeFrom;
  }
  bool WriteData(QByteArrayView Data, QString &Error) override {
    if (!FailWrite.isEmpty()) {
      Error = FailWrite;
      return false;
    }
    EXPECT_FALSE(Files.empty() || Files.back().Ended) << "data outside a file";
    if (!Files.empty()) Files.back().Data.append(Data);
    return true;
  }
  bool AllArrived() const override {
    return Asked > 0 && std::count_if(Files.begin(), Files.end(), [](const TFile &F) { return F.Complete; }) >= Asked;
  }
  bool EndFile(bool Complete, QString &) override {
    EXPECT_FALSE(Files.empty() || Files.back().Ended) << "a file ended twice";
    if (!Files.empty()) {
      Files.back().Ended = true;
      Files.back().Complete = Complete;
    }
    return true;
  }
};

// Flips about one byte in Rate, from a fixed seed so a failure can be repeated.
class TFaultRelay {
public:
  explicit TFaultRelay(int Rate, uint32_t Seed = 20000) : FRate(Rate), FRandom(Seed) {}
  QByteArray Pass(QByteArray Bytes) {
    if (FRate <= 0) return Bytes;
    std::uniform_int_distribution<int> pick(0, FRate - 1), flip(1, 255);
    Passed += Bytes.size();
    for (char &c : Bytes)
      if (pick(FRandom) == 0) {
        c = char(uint8_t(c) ^ flip(FRandom));
        ++Flipped;
      }
    return Bytes;
  }
  int Flipped = 0;
  qint64 Passed = 0;

private:
  int FRate;
  std::mt19937 FRandom;
};

struct TPeerResult {
  TTransferState State = TTransferState::Running;
  QString Error;
  qint64 Ms = 0;     // on the receiver's clock: the run's real time over the suite's time factor
  int ExitCode = -1; // the sender's, when it ended by itself (pseudo-terminal runs)
};

// The receiver's clock in a run against a real sender: real time slowed by the suite's time
// factor, so its time-outs grow with every other deadline of the suite.
class TReceiverClock {
public:
  TReceiverClock() { FReal.start(); }
  uint64_t Ms() const { return uint64_t(double(FReal.elapsed()) / TimeScale()); }

private:
  QElapsedTimer FReal;
};

// Runs Program (a sender on its stdin/stdout) against the receiver until the receiver ends or
// LimitMs (scaled) pass, a limit only for a run that hangs; Relay, when given, sits between the
// sender's output and the receiver, Back between the receiver's answers and the sender.
inline TPeerResult RunAgainstPeer(TTransferReceiver &Rx, const QString &Program, const QStringList &Args,
                                  const QString &Dir, TFaultRelay *Relay = nullptr, int LimitMs = 300000,
                                  TFaultRelay *Back = nullptr) {
  QProcess p;
  p.setWorkingDirectory(Dir);
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(Program, Args);
  TPeerResult r;
  if (!p.waitForStarted(Scaled(10000))) {
    r.Error = "cannot start " + Program;
    return r;
  }
  QElapsedTimer t;
  t.start();
  const TReceiverClock clock;
  auto send = [&](const QByteArray &b) {
    if (!b.isEmpty() && p.state() == QProcess::Running) {
      p.write(Back ? Back->Pass(b) : b);
      p.waitForBytesWritten(Scaled(10000));
    }
  };
  send(Rx.Start(clock.Ms()));
  while (Rx.State() == TTransferState::Running && t.elapsed() < Scaled(LimitMs)) {
    if (p.state() == QProcess::Running) p.waitForReadyRead(20);
    QByteArray in = p.readAllStandardOutput();
    if (!in.isEmpty())
      send(Rx.Receive(Relay ? Relay->Pass(in) : in, clock.Ms()));
    else if (p.state() != QProcess::Running)
      QThread::msleep(20);
    send(Rx.Tick(clock.Ms()));
  }
  r.Ms = qint64(clock.Ms());
  if (Rx.State() == TTransferState::Running) send(Rx.Cancel());
  r.State = Rx.State();
  r.Error = Rx.Error();
  p.closeWriteChannel();
  if (!p.waitForFinished(Scaled(10000))) {
    p.kill();
    p.waitForFinished(Scaled(10000));
  }
  return r;
}

// Runs Program on a pseudo-terminal against the receiver, as RunAgainstPeer does over pipes. For
// senders that need a terminal line (C-Kermit): "%PTY%" in Args becomes the terminal's device.
// CancelNow, when given, is asked after every exchange; true cancels the transfer there.
inline TPeerResult RunOnPty(TTransferReceiver &Rx, const QString &Program, QStringList Args, const QString &Dir,
                            TFaultRelay *Relay = nullptr, int LimitMs = 300000, TFaultRelay *Back = nullptr,
                            const std::function<bool()> &CancelNow = {}) {
  TPeerResult r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    r.Error = "no pseudo-terminal";
    return r;
  }
  const QString slaveName = QString::fromLocal8Bit(::ptsname(master));
  // Held open all along, so the line stays raw and never hangs up between the sender's opens.
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  for (QString &a : Args)
    a.replace("%PTY%", slaveName);
  QProcess p;
  p.setWorkingDirectory(Dir);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(Program, Args);
  if (!p.waitForStarted(Scaled(10000))) {
    ::close(slave), ::close(master);
    r.Error = "cannot start " + Program;
    return r;
  }
  QElapsedTimer t;
  t.start();
  const TReceiverClock clock;
  auto send = [&](QByteArray b) {
    if (Back) b = Back->Pass(b);
    for (qsizetype done = 0; done < b.size();) {
      const ssize_t n = ::write(master, b.constData() + done, size_t(b.size() - done));
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
      if (n > 0) done += n;
    }
  };
  send(Rx.Start(clock.Ms()));
  std::vector<char> buf(1 << 16);
  bool cancelled = false;
  while (Rx.State() == TTransferState::Running && t.elapsed() < Scaled(LimitMs)) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = ::read(master, buf.data(), buf.size());
      if (n > 0) {
        QByteArray in(buf.data(), n);
        send(Rx.Receive(Relay ? Relay->Pass(in) : in, clock.Ms()));
      }
    }
    send(Rx.Tick(clock.Ms()));
    if (CancelNow && !cancelled && CancelNow()) {
      cancelled = true;
      send(Rx.Cancel());
    }
    p.waitForFinished(0);
  }
  r.Ms = qint64(clock.Ms());
  if (Rx.State() == TTransferState::Running) send(Rx.Cancel());
  r.State = Rx.State();
  r.Error = Rx.Error();
  // Drain the line while the sender ends, so it is never stuck writing to a full terminal.
  for (QElapsedTimer w; !w.isValid() || (w.elapsed() < Scaled(30000) && p.state() != QProcess::NotRunning);) {
    if (!w.isValid()) w.start();
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN) && ::read(master, buf.data(), buf.size()) < 0) break;
    p.waitForFinished(0);
  }
  if (p.state() == QProcess::NotRunning || p.waitForFinished(100)) {
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  } else {
    p.kill();
    p.waitForFinished(Scaled(10000));
  }
  ::close(slave);
  ::close(master);
  return r;
}

// Test files: empty, one byte, one block, 1 MB of random bytes, every byte value.
inline QByteArray RandomBytes(int Size, uint32_t Seed) {
  std::mt19937 g(Seed);
  QByteArray b(Size, Qt::Uninitialized);
  for (char &c : b)
    c = char(g() & 0xFF);
  return b;
}
inline QByteArray AllByteValues() {
  QByteArray b(256, Qt::Uninitialized);
  for (int i = 0; i < 256; ++i)
    b[i] = char(i);
  return b;
}

} // namespace xytest
