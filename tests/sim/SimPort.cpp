/*
 * TSimPort is a port device that passes writes to a TSimInstrument and turns its output into
 * Received signals. A single-shot precise timer runs Pump, which lets the instrument service
 * whatever is due and re-arms for its next due time. TSimScope owns the instrument and installs a
 * port factory that makes TSimPorts for its port name and passes other names on. On destruction it
 * forgets every port still alive and restores the previous factory. Advance steps a manual clock
 * from due time to due time, or runs event loops until the real clock reaches the end.
 */
#include "SimPort.h"
#include "Clock.h"
#include <QCoreApplication>
#include <QEventLoop>

using namespace Qt::StringLiterals;

TSimPort::TSimPort(const QString &Name, TSimInstrument *Sim) : FName(Name), FSim(Sim) {
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TSimPort::Pump);
}

TSimPort::~TSimPort() { Close(); }

bool TSimPort::Open(QString &Error) {
  // A port that is already open succeeds again; an instrument that is gone, dropped or already
  // attached is refused, so at most one port serves it at a time.
  if (FOpen) return true;
  if (!FSim) {
    Error = u"Cannot open %1: the simulated instrument is gone"_s.arg(FName);
    return false;
  }
  if (FSim->Dropped()) {
    Error = u"Cannot open %1: the device is not connected"_s.arg(FName);
    return false;
  }
  if (FSim->Attached()) {
    Error = u"Cannot open %1: the port is in use"_s.arg(FName);
    return false;
  }
  FSim->OnOutput = [this](const QByteArray &Bytes) { emit Received(Bytes); };
  // FOpen is cleared at once so later Writes fail, while Lost is posted through the event loop.
  FSim->OnDrop = [this](const QString &Reason) {
    // reported from the event loop, never from inside a Write of the caller
    FOpen = false;
    FTimer.stop();
    QMetaObject::invokeMethod(
        this, [this, Reason] { emit Lost(u"%1: %2"_s.arg(FName, Reason)); }, Qt::QueuedConnection);
  };
  FSim->Attach();
  FOpen = true;
  Arm();
  return true;
}

void TSimPort::Close() {
  FTimer.stop();
  // The timer is stopped even when the port is already closed; the callbacks are cleared so the
  // instrument no longer calls into this port.
  if (!FOpen) return;
  FOpen = false;
  if (FSim) {
    FSim->Detach();
    FSim->OnOutput = nullptr;
    FSim->OnDrop = nullptr;
  }
}

bool TSimPort::Write(QByteArrayView Bytes, QString &Error) {
  if (!FOpen || !FSim) {
    Error = u"Cannot write to %1: the port is not open"_s.arg(FName);
    return false;
  }
  FSim->Input(Bytes);
  // Input may drop the device, which clears FOpen through OnDrop, so the timer is re-armed only if
  // the port is still open.
  if (FOpen) Arm();
  return true;
}

bool TSimPort::SetLine(TPortLine Line, bool On) {
  (void)On;
  // Every line except XonXoff reports success while open; the requested state is ignored.
  return FOpen && Line != TPortLine::XonXoff;
}

void TSimPort::Pump() {
  if (!FOpen || !FSim) return;
  // The QPointer shows whether this port was freed during Service before it touches its own
  // members again.
  QPointer<TSimPort> alive(this);
  FSim->Service(); // a slot of Received may close or free this port
  if (alive && FOpen) Arm();
}

void TSimPort::Forget() {
  Close();
  // With FSim cleared, a later Open fails with the "gone" error and Write fails as not open.
  FSim = nullptr;
}

void TSimPort::Arm() {
  const uint64_t next = FSim->NextDueMs();
  // UINT64_MAX means nothing is due, so the timer stays off until a Write or Open arms it again.
  if (next == UINT64_MAX) {
    FTimer.stop();
    return;
  }
  // a manual clock only moves when the test moves it: look again at every pass of the event loop
  const uint64_t now = Clock().Milliseconds();
  const bool manual = dynamic_cast<TManualClock *>(&Clock()) != nullptr;
  // The delay is capped at 60000 ms so it fits the int the timer takes; with due time 250 ms ahead
  // on the system clock the timer waits 250 ms.
  FTimer.start(manual || next <= now ? 0 : int(std::min<uint64_t>(next - now, 60000)));
}

// ---- scope ----

TSimScope::TSimScope(TSimProfile Profile, const QString &PortName)
    : FSim(std::make_unique<TSimInstrument>(std::move(Profile))), FPortName(PortName) {
  // Names are compared case-insensitively; ports are tracked through QPointer so entries go null
  // when a port is freed.
  FPrevious = SetPortDeviceFactory([this](const QString &Name) -> std::unique_ptr<TPortDevice> {
    if (Name.compare(FPortName, Qt::CaseInsensitive) == 0) {
      auto port = std::make_unique<TSimPort>(Name, FSim.get());
      FPorts << QPointer<TSimPort>(port.get());
      return port;
    }
    if (FPrevious) return FPrevious(Name);
    // the built-in devices: step aside for the one call
    TPortDeviceFactory mine = SetPortDeviceFactory({});
    std::unique_ptr<TPortDevice> device = MakePortDevice(Name);
    SetPortDeviceFactory(std::move(mine));
    return device;
  });
}

TSimScope::TSimScope(TSimProfile Profile, TSimFault Fault, const QString &PortName)
    : TSimScope(std::move(Profile), PortName) {
  FSim->SetFault(Fault);
}

TSimScope::~TSimScope() {
  // Ports are forgotten before the instrument goes with the scope, so none is left pointing at it.
  for (const QPointer<TSimPort> &p : FPorts)
    if (p) p->Forget();
  SetPortDeviceFactory(std::move(FPrevious));
}

TSimProfile TSimScope::Named(const QString &Name) {
  TSimProfile p;
  QString error;
  // Throws Exception with the loader's message when the profile cannot be read.
  if (!LoadSimProfile(Name, p, error)) throw Exception(error);
  return p;
}
TSimProfile TSimScope::Profiler() { return Named(u"Profiler"_s); }
TSimProfile TSimScope::TideGauge() { return Named(u"Tide Gauge"_s); }
TSimProfile TSimScope::CurrentMeter() { return Named(u"Current Meter"_s); }
TSimProfile TSimScope::GpsReceiver() { return Named(u"GPS Receiver"_s); }

void TSimScope::Advance(uint64_t Ms) {
  auto *manual = dynamic_cast<TManualClock *>(&Clock());
  if (!manual) {
    // Ms on the program's clock, which a test run may slow by the suite's time factor
    const uint64_t end = Clock().Milliseconds() + Ms;
    // The clock is read again after each loop, since the timer may fire before the end has been
    // reached.
    for (uint64_t now = Clock().Milliseconds(); now < end; now = Clock().Milliseconds()) {
      QEventLoop loop;
      QTimer::singleShot(int(std::min<uint64_t>(end - now, INT32_MAX)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return;
  }
  const uint64_t end = manual->Milliseconds() + Ms;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const uint64_t now = manual->Milliseconds();
    // The step goes to the next due time, kept between now and the end; with nothing due it jumps
    // straight to the end. With now 100, end 600 and output due at 250, it advances 150 and pumps.
    const uint64_t step = std::min(end, std::max(now, FSim->NextDueMs()));
    if (step > now) manual->Advance(step - now);
    if (TSimPort *port = Port(); port && port->IsOpen())
      port->Pump();
    else
      FSim->Service(); // time passes for a streaming instrument with no one listening
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Stops only after the clock has reached the end, so output due exactly at the end is still
    // delivered.
    if (manual->Milliseconds() >= end) break;
  }
}
