/*
 * Finds Bluetooth LE instruments with Qt Bluetooth. TksBluetoothLEDevices starts a low-energy scan
 * through its private TDiscovery. When the scan finishes, TDiscovery hands the names to
 * EndDiscoverDevices, which clears the list. Then, for each device, it either passes the
 * advertised service UUIDs straight to EndDiscoverServices or first connects a
 * QLowEnergyController to read them. EndDiscoverServices adds a name only when IsInstrumentDevice
 * accepts it, and DeviceNames moves recently used names to the front.
 */
#include "ksBluetooth.h"
#include "SysUtils.h"
#include <QLoggingCategory>
#include <QPointer>
#ifdef QUILLET_HAVE_BLUETOOTH
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QLowEnergyController>
#include <map>
#endif

Q_LOGGING_CATEGORY(lcBluetooth, "quillet.link.bluetooth", QtInfoMsg)

const QString InstrumentServiceUuid = QStringLiteral("2456e1b9-26e2-8f83-e744-f34f01e9d701");

bool IsInstrumentDevice(const QString &Name, const QStringList &Services) {
  if (!Name.startsWith(QLatin1String("CORVA SVP"), Qt::CaseInsensitive)) return false;
  for (QString s : Services) {
    // Braces are stripped so both "{uuid}" and bare forms match, ignoring case; an empty Services
    // list gives false.
    s.remove(u'{').remove(u'}');
    if (s.compare(InstrumentServiceUuid, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The platform side: Qt Bluetooth's agent and one controller per device for its services.
class TksBluetoothLEDevices::TDiscovery {
public:
#ifdef QUILLET_HAVE_BLUETOOTH
  explicit TDiscovery(TksBluetoothLEDevices *Owner) : FOwner(Owner) {}
  ~TDiscovery() { Stop(); }

  // Stop runs first, so a repeated start drops the earlier agent and any pending service lookups;
  // the handlers take FOwner as context and are cut when it is destroyed.
  void Start(int TimeoutMs) {
    Stop();
    FAgent = new QBluetoothDeviceDiscoveryAgent();
    FAgent->setLowEnergyDiscoveryTimeout(TimeoutMs);
    QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::finished, FOwner, [this] { Finished(); });
    QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, FOwner,
                     [this](QBluetoothDeviceDiscoveryAgent::Error e) {
                       // No adapter, no bus, no permission: nothing to list, nothing to tell.
                       qCDebug(lcBluetooth) << "discovery error" << e;
                       // Only the flag is cleared here: the names stay as they were and
                       // OnEndDiscoverDevices is not fired.
                       FOwner->FDiscovering = false;
                     });
    FAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
  }

  // deleteLater leaves destruction to the event loop, and a QPointer already nulled is skipped;
  // the agent is disconnected before stop(), so anything it emits while stopping reaches no
  // handler here.
  void Stop() {
    for (auto &[name, c] : FControllers)
      if (c) c->deleteLater();
    FControllers.clear();
    if (FAgent) {
      FAgent->disconnect();
      FAgent->stop();
      FAgent->deleteLater();
      FAgent = nullptr;
    }
  }

private:
  // EndDiscoverDevices runs first and empties the list, so every EndDiscoverServices that follows
  // adds to a fresh one. A device whose advertisement already carries the instrument service is
  // reported at once; others with the right name prefix need a connection.
  void Finished() {
    const QList<QBluetoothDeviceInfo> found = FAgent->discoveredDevices();
    QStringList names;
    for (const auto &d : found)
      names << d.name();
    FOwner->EndDiscoverDevices(names);
    for (const QBluetoothDeviceInfo &d : found) {
      if (!(d.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) continue;
      QStringList advertised;
      for (const QBluetoothUuid &u : d.serviceUuids())
        advertised << u.toString(QUuid::WithoutBraces);
      if (IsInstrumentDevice(d.name(), advertised)) {
        FOwner->EndDiscoverServices(d.name(), advertised);
        continue;
      }
      if (!d.name().startsWith(QLatin1String("CORVA SVP"), Qt::CaseInsensitive)) continue;
      AskServices(d);
    }
  }

  void AskServices(const QBluetoothDeviceInfo &Device) {
    QLowEnergyController *c = QLowEnergyController::createCentral(Device);
    if (!c) return;
    const QString name = Device.name();
    // Keyed by device name: a second device of the same name takes the first one's slot.
    FControllers[name] = c;
    QObject::connect(c, &QLowEnergyController::connected, c, [c] { c->discoverServices(); });
    QObject::connect(c, &QLowEnergyController::discoveryFinished, FOwner, [this, c, name] {
      QStringList services;
      for (const QBluetoothUuid &u : c->services())
        services << u.toString(QUuid::WithoutBraces);
      c->disconnectFromDevice();
      FOwner->EndDiscoverServices(name, services);
    });
    QObject::connect(c, &QLowEnergyController::errorOccurred, c,
                     [](QLowEnergyController::Error e) { qCDebug(lcBluetooth) << "service discovery error" << e; });
    c->connectToDevice();
  }

  TksBluetoothLEDevices *FOwner;
  QBluetoothDeviceDiscoveryAgent *FAgent = nullptr;
  std::map<QString, QPointer<QLowEnergyController>> FControllers;
#else
  // Without Bluetooth support nothing is scanned and no end is reported, so Discovering() stays
  // true after DiscoverDevices.
  explicit TDiscovery(TksBluetoothLEDevices *) {}
  void Start(int) {}
  void Stop() {}
#endif
};

TksBluetoothLEDevices::TksBluetoothLEDevices(QObject *Parent)
    : QObject(Parent), FDiscovery(std::make_unique<TDiscovery>(this)), FDeviceNames(std::make_unique<TStringList>()),
      FRecentNames(std::make_unique<TStringList>()) {}

TksBluetoothLEDevices::~TksBluetoothLEDevices() = default;

void TksBluetoothLEDevices::DiscoverDevices(int TimeoutMs) {
  FDiscovering = true;
  FDiscovery->Start(TimeoutMs);
}

// The names passed in are not used: the list is rebuilt from the EndDiscoverServices calls that
// follow.
void TksBluetoothLEDevices::EndDiscoverDevices(const QStringList &) {
  FDiscovering = false;
  FDeviceNames->Clear();
  if (OnEndDiscoverDevices) OnEndDiscoverDevices(nullptr);
}

void TksBluetoothLEDevices::EndDiscoverServices(const QString &Device, const QStringList &Services) {
  if (FDeviceNames->IndexOf(Device) < 0 && IsInstrumentDevice(Device, Services)) FDeviceNames->Add(Device);
  if (OnEndDiscoverServices) OnEndDiscoverServices(nullptr);
}

// Walks the recent names from last to first, moving each listed one to the front; names [A, B, C]
// with recent [C, B] give [B, A, C], then [C, B, A]. Recent names not listed are ignored.
TStrings *TksBluetoothLEDevices::DeviceNames(const TStrings *Recent) {
  if (Recent) FRecentNames->Assign(*Recent);
  for (int i = FRecentNames->Count() - 1; i >= 0; --i) {
    const int at = FDeviceNames->IndexOf(FRecentNames->Strings(i));
    if (at > 0) FDeviceNames->Move(at, 0);
  }
  return FDeviceNames.get();
}

namespace {
TksBluetoothLEDevices *&Instance() {
  static TksBluetoothLEDevices *instance = nullptr;
  return instance;
}
} // namespace

// On the first call a discovery starts whatever Discover says.
TksBluetoothLEDevices *BluetoothLEDevices(bool Discover) {
  if (!Instance()) {
    Instance() = new TksBluetoothLEDevices();
    Instance()->DiscoverDevices(5000);
  } else if (Discover) {
    Instance()->DiscoverDevices(5000);
  }
  return Instance();
}

void FreeBluetoothLEDevices() {
  delete Instance();
  Instance() = nullptr;
}
