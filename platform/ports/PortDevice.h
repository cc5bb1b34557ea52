#pragma once
// One small device interface under every port the instrument link opens: a serial device, a TCP
// connection, or a test port. Bytes pass as they came; Write returns only when they left, so
// character and line delays pace real bytes. Made by one factory that tests may swap.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

enum class TPortLine { Dtr, Rts, Break, XonXoff };

class TPortDevice : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual QString Name() const = 0;
  virtual bool Open(QString &Error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // False with Error set when not every byte left; a short write is never success.
  virtual bool Write(QByteArrayView Bytes, QString &Error) = 0;
  // Line controls a device cannot do (a TCP socket, a pseudo-terminal's DTR) return false, harmlessly.
  virtual bool SetLine(TPortLine Line, bool On) { return (void)Line, (void)On, false; }
  // Drops what was received and not yet delivered, and what waits to be sent.
  virtual void Purge() {}

signals:
  void Received(const QByteArray &Bytes);
  // The peer closed, the device was unplugged, or a read failed; the device is closed after it.
  void Lost(const QString &Reason);
};

// Name: "COMn" or a device path ("/dev/ttyUSB0") for serial, a TCP address text for TCP.
using TPortDeviceFactory = std::function<std::unique_ptr<TPortDevice>(const QString &Name)>;
std::unique_ptr<TPortDevice> MakePortDevice(const QString &Name);
// Installs a factory (an empty one puts the default back); returns the previous one.
TPortDeviceFactory SetPortDeviceFactory(TPortDeviceFactory Factory);
