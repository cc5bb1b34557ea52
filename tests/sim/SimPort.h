#pragma once
// The simulated instrument inside the test process: a port device that serves a TSimInstrument,
// made by the port factory for one port name, on whatever clock is installed (a test's manual
// clock makes it fast and repeatable).
#include "PortDevice.h"
#include "SimInstrument.h"
#include <QPointer>
#include <QTimer>
#include <memory>

class TSimPort : public TPortDevice {
  Q_OBJECT
public:
  TSimPort(const QString &Name, TSimInstrument *Sim);
  ~TSimPort() override;
  QString Name() const override { return FName; }
  bool Open(QString &Error) override;
  void Close() override;
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &Error) override;
  bool SetLine(TPortLine Line, bool On) override;
  // Delivers what is due now and sets the timer for the next.
  void Pump();
  void Forget(); // the instrument goes away: the port is closed for good

private:
  void Arm();
  QString FName;
  TSimInstrument *FSim;
  bool FOpen = false;
  QTimer FTimer;
};

// Installs a simulated instrument under a port name for the scope of the object; any other name
// goes to the factory that was there before.
//   TSimScope sim(TSimScope::Profiler());
//   instrument.SetPortName(sim.PortName());
//   ... sim.Advance(500); EXPECT_EQ(sim->Count(u"Erase"_s), 0);
class TSimScope {
public:
  explicit TSimScope(TSimProfile Profile, const QString &PortName = QStringLiteral("COM91"));
  TSimScope(TSimProfile Profile, TSimFault Fault, const QString &PortName = QStringLiteral("COM91"));
  ~TSimScope();
  TSimScope(const TSimScope &) = delete;
  TSimScope &operator=(const TSimScope &) = delete;

  // Ready instruments, one per invented profile; throws when the profile cannot be read.
  static TSimProfile Named(const QString &Name);
  static TSimProfile Profiler();     // prompt and echo, get/set table, delimited lines on "Run"
  static TSimProfile TideGauge();    // streams fixed-width lines until interrupted
  static TSimProfile CurrentMeter(); // answers ACK/NAK
  static TSimProfile GpsReceiver();  // NMEA GGA and ZDA, no commands

  QString PortName() const { return FPortName; }
  TSimInstrument &Sim() { return *FSim; }
  TSimInstrument *operator->() { return FSim.get(); }
  TSimInstrument &operator*() { return *FSim; }
  // The port the factory made last (null before the first or after it was freed).
  TSimPort *Port() const { return FPorts.isEmpty() ? nullptr : FPorts.last().data(); }

  // Lets Ms pass: a manual clock is moved on step by step, delivering output as it falls due;
  // on the system clock the events are processed for that long.
  void Advance(uint64_t Ms);

private:
  std::unique_ptr<TSimInstrument> FSim;
  QString FPortName;
  TPortDeviceFactory FPrevious;
  QList<QPointer<TSimPort>> FPorts;
};
