#include "TcpPortDevice.h"
#include "PortLog.h"
#include "SysUtils.h"
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstring>

bool SplitTcpAddress(const QString &Text, QString &Host, quint16 &Port) {
  QString rest = Text.trimmed();
  const qsizetype scheme = rest.indexOf(QLatin1String("://"));
  if (scheme >= 0) rest = rest.mid(scheme + 3);
  const qsizetype colon = rest.lastIndexOf(u':');
  int port = 0;
  // decimal digits from 1 to 65535: never cut to 16 bits, nor read with a sign or in hexadecimal
  const bool valid = colon >= 0 && TryStrToPort(rest.mid(colon + 1), port);
  Host = colon < 0 ? rest : rest.left(colon);
  if (Host.startsWith(u'[') && Host.endsWith(u']')) Host = Host.mid(1, Host.size() - 2); // IPv6
  Port = valid ? quint16(port) : 0;
  return !Host.isEmpty() && valid;
}

TTcpPortDevice::TTcpPortDevice(const QString &Name, QObject *Parent) : TPortDevice(Parent), FName(Name) {
  // an address that names no port keeps port 0, which Open refuses naming the text
  SplitTcpAddress(Name, FHost, FPort);
  connect(&FSocket, &QTcpSocket::readyRead, this, &TTcpPortDevice::ReadReady);
  connect(&FSocket, &QTcpSocket::disconnected, this, &TTcpPortDevice::Disconnected);
  connect(&FSocket, &QTcpSocket::errorOccurred, this, &TTcpPortDevice::ErrorOccurred);
}

TTcpPortDevice::~TTcpPortDevice() { FSocket.disconnect(this); }

bool TTcpPortDevice::Open(QString &Error) {
  if (IsOpen()) return true;
  if (FHost.isEmpty() || FPort == 0) {
    Error = QStringLiteral("\"%1\" is no TCP address (host:port, the port from 1 to 65535)").arg(FName);
    return false;
  }
  // Any disconnected or error signal that abort emits is ignored, so the leftover of an earlier
  // connection never counts as a lost line.
  FClosing = true;
  FSocket.abort();
  FClosing = false;
  FLost = false;
  FOpening = true;
  // The nested loop runs other handlers, which may delete this device; after that Open returns
  // false without touching a member.
  QPointer<TTcpPortDevice> self(this);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(&FSocket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
  connect(&FSocket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  FSocket.connectToHost(FHost, FPort);
  // connectToHost can end at once (connected, or already failed); only a pending attempt needs the
  // wait.
  if (FSocket.state() != QAbstractSocket::ConnectedState && FSocket.state() != QAbstractSocket::UnconnectedState) {
    timer.start(ConnectTimeout);
    loop.exec();
  }
  if (!self) return false;
  FOpening = false;
  if (FSocket.state() != QAbstractSocket::ConnectedState) {
    // If the socket reports no error, the timer ended the wait, so the message says "timed out".
    Error = QStringLiteral("Cannot connect to %1:%2: %3")
                .arg(FHost)
                .arg(FPort)
                .arg(FSocket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("timed out")
                                                                            : FSocket.errorString());
    FClosing = true;
    FSocket.abort();
    FClosing = false;
    return false;
  }
  // Turns off Nagle's delay so that short protocol packets leave at once.
  FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  qCDebug(lcPortsTcp) << "open" << FHost << FPort;
  return true;
}

void TTcpPortDevice::Close() {
  FClosing = true;
  if (FSocket.state() == QAbstractSocket::ConnectedState) FSocket.flush();
  FSocket.abort();
  FClosing = false;
  FLost = false;
}

bool TTcpPortDevice::Write(QByteArrayView Bytes, QString &Error) {
  if (!IsOpen()) {
    Error = QStringLiteral("Not connected to %1:%2").arg(FHost).arg(FPort);
    return false;
  }
  if (Bytes.isEmpty()) return true;
  if (lcPortsTcp().isDebugEnabled()) qCDebug(lcPortsTcp) << FName << ">" << DumpBytes(Bytes);
  // Written here, not through QTcpSocket: its wait for written bytes reads what arrives and,
  // inside a Received handler, never tells of it.
  const int error = WriteToDescriptor(int(FSocket.socketDescriptor()), Bytes, true, 5000);
  if (error == 0) return true;
  if (error == ETIMEDOUT) {
    Error = QStringLiteral("Writing to %1:%2 timed out").arg(FHost).arg(FPort);
    return false;
  }
  Error = QStringLiteral("Cannot write to %1:%2: %3")
              .arg(FHost)
              .arg(FPort)
              .arg(QString::fromLocal8Bit(std::strerror(error)));
  // Only errors meaning the connection is gone lose the line; a write time-out leaves it open for
  // the caller to decide.
  if (error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EBADF) LoseLine(Error);
  return false;
}

void TTcpPortDevice::Purge() {
  // Drops only input that the socket object already holds; Write keeps nothing queued, so there is
  // no output to purge.
  if (FSocket.bytesAvailable() > 0) FSocket.readAll();
}

bool TTcpPortDevice::InputWaiting() const {
  return IsOpen() && (FSocket.bytesAvailable() > 0 || DescriptorReadable(int(FSocket.socketDescriptor())));
}

void TTcpPortDevice::ReadReady() {
  // Bytes that arrive while Open is still waiting are left in the socket and not emitted.
  if (FLost || FOpening) return;
  const QByteArray bytes = FSocket.readAll();
  if (bytes.isEmpty()) return;
  if (lcPortsTcp().isDebugEnabled()) qCDebug(lcPortsTcp) << FName << "<" << DumpBytes(bytes);
  emit Received(bytes);
}

void TTcpPortDevice::Disconnected() {
  if (FClosing || FOpening || FLost) return;
  LoseLine(FSocket.error() == QAbstractSocket::UnknownSocketError
               ? QStringLiteral("The remote host closed the connection")
               : FSocket.errorString());
}

void TTcpPortDevice::ErrorOccurred(QAbstractSocket::SocketError Code) {
  if (FClosing || FOpening || FLost) return;
  // A reset or other error that leaves the socket still connected does not count as a lost line.
  if (Code == QAbstractSocket::RemoteHostClosedError || FSocket.state() != QAbstractSocket::ConnectedState)
    LoseLine(FSocket.errorString());
}

void TTcpPortDevice::LoseLine(const QString &Reason) {
  FLost = true;
  qCDebug(lcPortsTcp) << FName << "lost:" << Reason;
  // Told once the socket's own notification has returned: a handler may show a dialog.
  QTimer::singleShot(0, this, [this, Reason] {
    if (!FLost) return; // closed or opened again meanwhile
    // Bytes that came with the close are delivered first.
    if (FSocket.bytesAvailable() > 0) {
      const QByteArray bytes = FSocket.readAll();
      // A Received handler may delete, close or reopen the device; Lost is then not emitted.
      QPointer<TTcpPortDevice> self(this);
      emit Received(bytes);
      if (!self || !FLost) return;
    }
    emit Lost(Reason);
  });
}
