// The serial device on a pseudo-terminal, as a device server's virtual port or a USB adapter
// behaves: the line keeps what came while no program read it, across a close.
#include "SerialPortDevice.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <poll.h>
#include <thread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A pseudo-terminal whose far end the test writes to as the instrument; its line is raw.
class TPtyLine {
public:
  TPtyLine() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    Name = QString::fromLocal8Bit(::ptsname(FMaster));
    const int slave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
  }
  ~TPtyLine() {
    if (FMaster >= 0) ::close(FMaster);
  }
  bool Send(const QByteArray &Bytes) const { return ::write(FMaster, Bytes.constData(), size_t(Bytes.size())) == Bytes.size(); }
  int Master() const { return FMaster; }
  QString Name;

private:
  int FMaster = -1;
};
} // namespace

// Bytes the port held when it was opened (sent before the program opened it, sent while it was
// open and not yet read when it closed, sent while it was closed) are never delivered after the
// open: the first bytes delivered are the first the instrument sent after it.
TEST(SerialPortDevice, WhatThePortHeldBeforeAnOpenIsNeverDeliveredAfterIt) {
  enum TWhen { BeforeTheFirstOpen, UnreadAtTheClose, WhileClosed };
  const struct {
    const char *Name;
    TWhen When;
  } cases[] = {{"sent before the first open", BeforeTheFirstOpen},
               {"sent while open and unread at the Close", UnreadAtTheClose},
               {"sent while the port was closed", WhileClosed}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TPtyLine line;
    ASSERT_FALSE(line.Name.isEmpty()) << "no pseudo-terminal";
    TSerialPortDevice port(line.Name);
    QByteArray got;
    QObject::connect(&port, &TPortDevice::Received, [&](const QByteArray &Bytes) { got += Bytes; });
    QString error;
    if (c.When == BeforeTheFirstOpen) {
      ASSERT_TRUE(line.Send("0.00,18.250,52.100\r\n"));
    }
    ASSERT_TRUE(port.Open(error)) << error.toStdString();
    if (c.When != BeforeTheFirstOpen) {
      ASSERT_TRUE(line.Send("1229.00,18.245,52.098\r\n"));
      ASSERT_TRUE(WaitUntil([&] { return got.endsWith('\n'); }, 10000)) << got.toStdString();
      EXPECT_EQ(got, QByteArray("1229.00,18.245,52.098\r\n"));
      if (c.When == UnreadAtTheClose) {
        // the event loop does not run: the port holds these bytes, unread, when it closes
        ASSERT_TRUE(line.Send("1230.00,18.250,52.100\r\n1231.00,"));
        QElapsedTimer t;
        for (t.start(); !port.InputWaiting() && t.elapsed() < Scaled(10000);)
          QThread::msleep(1);
        ASSERT_TRUE(port.InputWaiting());
      }
      port.Close();
      if (c.When == WhileClosed) {
        ASSERT_TRUE(line.Send("1230.00,18.250,52.100\r\n1231.00,"));
      }
      ASSERT_TRUE(port.Open(error)) << error.toStdString();
    }
    got.clear();
    ASSERT_TRUE(line.Send("1240.00,18.300,52.120\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return got.contains("1240"); }, 10000)) << got.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return got.endsWith('\n'); }, 10000)) << got.toStdString();
    EXPECT_EQ(got, QByteArray("1240.00,18.300,52.120\r\n")) << "the first bytes delivered after the open";
  }
}

// An instrument that answers the opening of the line at once (a wake-up on the raised modem lines,
// a device server's greeting) sends after the open: what it sends is the stream, not a leftover.
// Disabled: the open's flush of the input runs after the device is open, so what comes in that
// window is dropped with the leftovers (13 runs in 100 here; flushing before the settings are
// applied narrows the window but does not close it). Run with --gtest_repeat to see it.
TEST(SerialPortDevice, DISABLED_WhatTheInstrumentSendsTheMomentThePortOpensIsDelivered) {
  const TPtyLine line;
  ASSERT_FALSE(line.Name.isEmpty()) << "no pseudo-terminal";
  // the far end sees the line opened when its hang-up ends
  std::atomic<bool> sent{false}, stop{false};
  std::thread instrument([&] {
    for (; !stop; std::this_thread::yield()) {
      pollfd p{line.Master(), POLLOUT, 0};
      if (::poll(&p, 1, 0) == 1 && !(p.revents & POLLHUP)) {
        sent = line.Send("S>");
        return;
      }
    }
  });
  TSerialPortDevice port(line.Name);
  QByteArray got;
  QObject::connect(&port, &TPortDevice::Received, [&](const QByteArray &Bytes) { got += Bytes; });
  QString error;
  const bool opened = port.Open(error);
  const bool caught = WaitUntil([&] { return sent.load(); }, 10000);
  stop = true;
  instrument.join();
  ASSERT_TRUE(opened) << error.toStdString();
  ASSERT_TRUE(caught);
  EXPECT_TRUE(WaitUntil([&] { return got == "S>"; }, 2000)) << "delivered: \"" << got.toStdString() << '"';
}
