#pragma once
// A source's serial line for the framer and multiplexer tests: bytes the instrument writes reach
// the port only while it is open; what is written while it is closed is lost, as a purged line
// loses it.
#include "PortDevice.h"
#include <memory>

class TSourceLine : public TPortDevice {
public:
  explicit TSourceLine(const QString &Name) : FName(Name) {}
  QString Name() const override { return FName; }
  bool Open(QString &) override { return FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView, QString &) override { return true; }
  bool InputWaiting() const override { return FOpen && Waiting; }
  // Says bytes wait unread, as a hung-up line that polls readable does.
  bool Waiting = false;
  // In one delivery.
  void Send(const QByteArray &Bytes) {
    if (FOpen) emit Received(Bytes);
  }
  // One byte at a time, as a slow serial line delivers them.
  void Write(const QByteArray &Bytes) {
    for (const char c : Bytes)
      if (FOpen) emit Received(QByteArray(1, c));
  }
  static inline TSourceLine *Last = nullptr;

private:
  QString FName;
  bool FOpen = false;
};

// While it lives, the port of that name is a TSourceLine (the latest one opened is Last).
struct TSourceLines {
  TPortDeviceFactory Previous;
  explicit TSourceLines(const QString &Port) {
    Previous = SetPortDeviceFactory([Port](const QString &Name) -> std::unique_ptr<TPortDevice> {
      if (Name != Port) return MakeDefaultPortDevice(Name);
      auto line = std::make_unique<TSourceLine>(Name);
      TSourceLine::Last = line.get();
      return line;
    });
  }
  ~TSourceLines() { SetPortDeviceFactory(Previous); }
};

// Reading K of a tide gauge, with its line end.
inline QByteArray TideReading(int K) {
  return QByteArray::number(770 + K).rightJustified(6) + "    2.0" + QByteArray::number(20 + K) + "   11.30  12.6\r\n";
}
