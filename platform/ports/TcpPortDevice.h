#pragma once
// A TCP client connection on QTcpSocket. Bytes pass as they came, never decoded.
#include "PortDevice.h"
#include <QTcpSocket>

class TTcpPortDevice : public TPortDevice {
  Q_OBJECT
public:
  // Name: "[scheme://]host:port", as "TCP://192.168.1.20:4001".
  explicit TTcpPortDevice(const QString &Name, QObject *Parent = nullptr);
  ~TTcpPortDevice() override;
  QString Name() const override { return FName; }
  // Waits for the connection at most ConnectTimeout ms, processing events meanwhile.
  bool Open(QString &Error) override;
  void Close() override;
  bool IsOpen() const override { return FSocket.state() == QAbstractSocket::ConnectedState && !FLost; }
  bool Write(QByteArrayView Bytes, QString &Error) override;
  void Purge() override;
  bool InputWaiting() const override;
  QString Host() const { return FHost; }
  quint16 Port() const { return FPort; }
  int ConnectTimeout = 5000;

private:
  void ReadReady();
  void Disconnected();
  void ErrorOccurred(QAbstractSocket::SocketError Code);
  void LoseLine(const QString &Reason);
  QString FName, FHost;
  quint16 FPort = 0;
  QTcpSocket FSocket;
  bool FOpening = false, FClosing = false, FLost = false;
};

// Host and port of "[scheme://]host:port"; false when there is no host or no valid port.
bool SplitTcpAddress(const QString &Text, QString &Host, quint16 &Port);
