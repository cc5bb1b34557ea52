#include "SerialPortDevice.h"
#include "PortLog.h"
#include <cerrno>
#include <cstring>

TSerialPortDevice::TSerialPortDevice(const QString &Name, QObject *Parent) : TPortDevice(Parent), FName(Name) {
  FPort.setPortName(Name);
  connect(&FPort, &QSerialPort::readyRead, this, &TSerialPortDevice::ReadReady);
  connect(&FPort, &QSerialPort::errorOccurred, this, &TSerialPortDevice::ErrorOccurred);
  FSignalTimer.setInterval(100);
  connect(&FSignalTimer, &QTimer::timeout, this, &TSerialPortDevice::PollSignals);
}

TSerialPortDevice::~TSerialPortDevice() { FPort.disconnect(this); }

bool TSerialPortDevice::Open(QString &Error) {
  if (IsOpen()) return true;
  if (FPort.isOpen()) FPort.close();
  FLost = false;
  FPort.clearError();
  if (!FPort.open(QIODevice::ReadWrite)) {
    Error = QStringLiteral("Cannot open port \"%1\": %2").arg(FName, FPort.errorString());
    FPort.clearError();
    return false;
  }
  if (!Apply(Error)) {
    FPort.close();
    return false;
  }
  // Only what comes from now on is the stream: what the device held from before (a pseudo-terminal
  // keeps what came while it was closed, an adapter its buffer) would pass for its continuation.
  FPort.clear(QSerialPort::Input);
  // A pseudo-terminal has no modem lines: then there is nothing to watch.
  FPort.clearError();
  const QSerialPort::PinoutSignals s = FPort.pinoutSignals();
  if (FPort.error() == QSerialPort::NoError) {
    FSignals = 0;
    if (s & QSerialPort::ClearToSendSignal) FSignals |= psgCTS;
    if (s & QSerialPort::DataSetReadySignal) FSignals |= psgDSR;
    if (s & QSerialPort::DataCarrierDetectSignal) FSignals |= psgRLSD;
    if (s & QSerialPort::RingIndicatorSignal) FSignals |= psgRing;
    FSignalTimer.start();
  }
  FPort.clearError();
  qCDebug(lcPortsSerial) << "open" << FName << FSettings.BaudRate;
  return true;
}

void TSerialPortDevice::Close() {
  FSignalTimer.stop();
  if (FPort.isOpen()) FPort.close();
  FPort.clearError();
  FLost = false;
}

bool TSerialPortDevice::Configure(const TSerialSettings &Settings, QString &Error) {
  FSettings = Settings;
  return !FPort.isOpen() || Apply(Error);
}

bool TSerialPortDevice::Apply(QString &Error) {
  bool ok = FSettings.BaudRate > 0 && FPort.setBaudRate(FSettings.BaudRate);
  ok = ok && FPort.setDataBits(QSerialPort::DataBits(qBound(5, FSettings.DataBits, 8)));
  static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                                 QSerialPort::MarkParity, QSerialPort::SpaceParity};
  ok = ok && FPort.setParity(parities[int(FSettings.Parity)]);
  const QSerialPort::StopBits stop = FSettings.StopBits == 2    ? QSerialPort::TwoStop
                                     : FSettings.StopBits == 15 ? QSerialPort::OneAndHalfStop
                                                                : QSerialPort::OneStop;
  ok = ok && FPort.setStopBits(stop);
  const QSerialPort::FlowControl flow = FSettings.Flow == TPortFlow::Hardware   ? QSerialPort::HardwareControl
                                        : FSettings.Flow == TPortFlow::Software ? QSerialPort::SoftwareControl
                                                                                : QSerialPort::NoFlowControl;
  ok = ok && FPort.setFlowControl(flow);
  if (!ok) {
    Error = QStringLiteral("Port \"%1\" refused the settings %2 baud: %3")
                .arg(FName)
                .arg(FSettings.BaudRate)
                .arg(FPort.errorString());
    FPort.clearError();
  }
  return ok;
}

bool TSerialPortDevice::Write(QByteArrayView Bytes, QString &Error) {
  if (!IsOpen()) {
    Error = QStringLiteral("Port \"%1\" is not open").arg(FName);
    return false;
  }
  if (Bytes.isEmpty()) return true;
  if (lcPortsSerial().isDebugEnabled()) qCDebug(lcPortsSerial) << FName << ">" << DumpBytes(Bytes);
  // Wait until the bytes left, so that delays between writes pace real bytes; not through
  // QSerialPort, whose wait reads what arrives meanwhile and, inside a Received handler, never
  // tells of it. Allow twice the line time plus five seconds for a peer that holds the line with
  // flow control.
  const qint64 lineMs = Bytes.size() * 10 * 1000 / qMax<qint64>(FSettings.BaudRate, 1);
  const int error = WriteToDescriptor(int(FPort.handle()), Bytes, false, 5000 + 2 * lineMs);
  if (error == 0) return true;
  if (error == ETIMEDOUT) {
    Error = QStringLiteral("Writing to port \"%1\" timed out").arg(FName);
    return false;
  }
  Error = QStringLiteral("Cannot write to port \"%1\": %2").arg(FName, QString::fromLocal8Bit(std::strerror(error)));
  if (error == EIO || error == ENXIO || error == ENODEV || error == EBADF)
    LoseLine(QStringLiteral("Port \"%1\" lost: %2").arg(FName, QString::fromLocal8Bit(std::strerror(error))));
  return false;
}

bool TSerialPortDevice::SetLine(TPortLine Line, bool On) {
  if (!IsOpen()) return false;
  bool ok = false;
  switch (Line) {
  case TPortLine::Dtr:
    ok = FPort.setDataTerminalReady(On);
    break;
  case TPortLine::Rts:
    ok = FPort.setRequestToSend(On);
    break;
  case TPortLine::Break:
    ok = FPort.setBreakEnabled(On);
    break;
  case TPortLine::XonXoff:
    ok = FPort.write(On ? "\x11" : "\x13", 1) == 1 && FPort.flush();
    break;
  }
  // "Inappropriate ioctl" on a pseudo-terminal: harmless, the port stays usable.
  FPort.clearError();
  return ok;
}

void TSerialPortDevice::Purge() {
  if (FPort.isOpen()) FPort.clear(QSerialPort::AllDirections);
  FPort.clearError();
}

int TSerialPortDevice::Signals() const { return FSignals; }

bool TSerialPortDevice::InputWaiting() const {
  return IsOpen() && (FPort.bytesAvailable() > 0 || DescriptorReadable(int(FPort.handle())));
}

void TSerialPortDevice::PollSignals() {
  if (!IsOpen()) return;
  const QSerialPort::PinoutSignals s = FPort.pinoutSignals();
  if (FPort.error() != QSerialPort::NoError) {
    FPort.clearError();
    return;
  }
  int now = 0;
  if (s & QSerialPort::ClearToSendSignal) now |= psgCTS;
  if (s & QSerialPort::DataSetReadySignal) now |= psgDSR;
  if (s & QSerialPort::DataCarrierDetectSignal) now |= psgRLSD;
  if (s & QSerialPort::RingIndicatorSignal) now |= psgRing;
  if (now != FSignals) {
    FSignals = now;
    emit SignalsChanged(now);
  }
}

void TSerialPortDevice::ReadReady() {
  if (FLost) return;
  const QByteArray bytes = FPort.readAll();
  if (bytes.isEmpty()) return;
  if (lcPortsSerial().isDebugEnabled()) qCDebug(lcPortsSerial) << FName << "<" << DumpBytes(bytes);
  emit Received(bytes);
}

void TSerialPortDevice::ErrorOccurred(QSerialPort::SerialPortError Code) {
  // A device that went away (unplugged, or the far side of a pseudo-terminal closed).
  if (Code != QSerialPort::ResourceError && Code != QSerialPort::ReadError) return;
  if (!FPort.isOpen() || FLost) return;
  LoseLine(QStringLiteral("Port \"%1\" lost: %2").arg(FName, FPort.errorString()));
}

void TSerialPortDevice::LoseLine(const QString &Reason) {
  FLost = true;
  FSignalTimer.stop();
  qCDebug(lcPortsSerial) << Reason;
  // Closed and told once the port's own notification has returned: a handler may show a dialog.
  QTimer::singleShot(0, this, [this, Reason] {
    if (!FLost) return; // closed or opened again meanwhile
    if (FPort.isOpen()) FPort.close();
    FPort.clearError();
    emit Lost(Reason);
  });
}
