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

// What a serial line is set to; a device without such settings accepts any.
enum class TPortParity { None, Odd, Even, Mark, Space };
enum class TPortFlow { None, Hardware, Software };
struct TSerialSettings {
  qint32 BaudRate = 115200; // any positive rate, standard or not (10400)
  int DataBits = 8;         // 5..8
  TPortParity Parity = TPortParity::None;
  int StopBits = 1; // 1, 15 (one and a half) or 2
  TPortFlow Flow = TPortFlow::None;
};

// The input signals of a serial line, as bits.
enum TPortSignal { psgCTS = 1, psgDSR = 2, psgRLSD = 4, psgRing = 8 };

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
  // Applies serial settings (also while open); false with Error set when the device refuses.
  virtual bool Configure(const TSerialSettings &Settings, QString &Error) { return (void)Settings, (void)Error, true; }
  // The input signals now (TPortSignal bits); 0 where the device has none.
  virtual int Signals() const { return 0; }
  // Whether received bytes wait to be delivered (read by the system, not yet given to Received):
  // a quiet line is known only when none do. A device that delivers at once has none.
  virtual bool InputWaiting() const { return false; }

signals:
  void Received(const QByteArray &Bytes);
  // The peer closed, the device was unplugged, or a read failed; the device is closed after it.
  void Lost(const QString &Reason);
  // An input signal changed (TPortSignal bits, all of them as they are now).
  void SignalsChanged(int Signals);
};

// Name: "COMn" or a device path ("/dev/ttyUSB0") for serial, a TCP address text for TCP.
using TPortDeviceFactory = std::function<std::unique_ptr<TPortDevice>(const QString &Name)>;
std::unique_ptr<TPortDevice> MakePortDevice(const QString &Name);
// The serial or TCP device a name asks for ("TCP://host:port" or "host:port" is TCP); an installed
// factory may fall back on it for names it does not serve.
std::unique_ptr<TPortDevice> MakeDefaultPortDevice(const QString &Name);
// Installs a factory (an empty one puts the default back); returns the previous one.
TPortDeviceFactory SetPortDeviceFactory(TPortDeviceFactory Factory);

// For the devices: writes all of Bytes to a non-blocking descriptor (a socket when Socket), waiting
// for room at most TimeoutMs in all. It reads nothing: what arrives meanwhile stays for the read
// notifier, so an answer written from a Received handler never holds back bytes that came with it.
// Returns 0, or the errno of the failure (ETIMEDOUT: no room in time).
int WriteToDescriptor(int Fd, QByteArrayView Bytes, bool Socket, qint64 TimeoutMs);
// Whether a descriptor has bytes to read now (or cannot tell: a hang-up or an error counts).
bool DescriptorReadable(int Fd);
