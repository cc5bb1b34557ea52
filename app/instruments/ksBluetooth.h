#pragma once
// Bluetooth LE discovery of the maker's CORVA profilers: a 5000 ms device discovery, then the
// GATT services of every device found; a device is listed when its name and a service identify
// it. Connecting over Bluetooth LE is not offered. Without an adapter or a system bus the list
// stays empty and nothing is reported.
#include "Classes.h"
#include "tqEvents.h"
#include <QObject>
#include <QStringList>
#include <memory>

// The serial-port GATT service of the maker's instruments.
extern const QString InstrumentServiceUuid; // "2456e1b9-26e2-8f83-e744-f34f01e9d701"

// A name beginning with "CORVA SVP" (any case) and the instrument's service among Services.
bool IsInstrumentDevice(const QString &Name, const QStringList &Services);

class TksBluetoothLEDevices : public QObject {
  Q_OBJECT
public:
  explicit TksBluetoothLEDevices(QObject *Parent = nullptr);
  ~TksBluetoothLEDevices() override;

  // Starts a discovery of TimeoutMs; what it finds replaces the device names.
  void DiscoverDevices(int TimeoutMs = 5000);
  bool Discovering() const { return FDiscovering; }
  // The device names with the recent ones first, in the order of Recent; a null Recent keeps the
  // recent names given last. The list belongs to this object.
  TStrings *DeviceNames(const TStrings *Recent = nullptr);

  // The end of a device discovery with the names found: the names are cleared and the services
  // of each device are asked for.
  void EndDiscoverDevices(const QStringList &Devices);
  // The services of one device: listed when it is an instrument and not yet listed.
  void EndDiscoverServices(const QString &Device, const QStringList &Services);

  TNotifyEvent OnEndDiscoverDevices;  // after each device discovery
  TNotifyEvent OnEndDiscoverServices; // after each device's services

private:
  class TDiscovery;
  std::unique_ptr<TDiscovery> FDiscovery;
  std::unique_ptr<TStringList> FDeviceNames, FRecentNames;
  bool FDiscovering = false;
};

// The process-wide instance: created (and a discovery started) on first use; with Discover a new
// discovery is started on an existing one.
TksBluetoothLEDevices *BluetoothLEDevices(bool Discover);
void FreeBluetoothLEDevices();
