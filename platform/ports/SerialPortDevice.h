#pragma once
// A serial device on QSerialPort, driven by notifiers on the owning thread.
#include "PortDevice.h"
#include <QSerialPort>
#include <QTimer>

class TSerialPortDevice : public TPortDevice {
  Q_OBJECT
public:
  // Name: "COMn" or a device path such as "/dev/ttyUSB0".
  explicit TSerialPortDevice(const QString &Name, QObject *Parent = nullptr);
  ~TSerialPortDevice() override;
  QString Name() const override { return FName; }
  bool Open(QString &Error) override;
  void Close() override;
  bool IsOpen() const override { return FPort.isOpen() && !FLost; }
  bool Write(QByteArrayView Bytes, QString &Error) override;
  bool SetLine(TPortLine Line, bool On) override;
  void Purge() override;
  bool Configure(const TSerialSettings &Settings, QString &Error) override;
  int Signals() const override;
  bool InputWaiting() const override;

private:
  bool Apply(QString &Error);
  void ReadReady();
  void ErrorOccurred(QSerialPort::SerialPortError Code);
  void PollSignals();
  void LoseLine(const QString &Reason);
  QString FName;
  QSerialPort FPort;
  TSerialSettings FSettings;
  QTimer FSignalTimer;
  int FSignals = 0;
  bool FLost = false;
};
