// Bluetooth LE discovery: identification and ordering through the discovery's two ends; a real
// discovery on a machine without an adapter or system bus lists nothing and harms nothing.
#include "ksBluetooth.h"
#include "LinkPeers.h"
#include "TestSupport.h"

TEST(BluetoothLE, ListsOnlyTheMakersProfilersOnce) {
  TksBluetoothLEDevices ble;
  const QString svc = QStringLiteral("{2456E1B9-26E2-8F83-E744-F34F01E9D701}");
  ble.EndDiscoverDevices({QStringLiteral("corva svp 17"), QStringLiteral("CORVA"), QStringLiteral("CORVA SVP 2")});
  ble.EndDiscoverServices(QStringLiteral("corva svp 17"),
                          {QStringLiteral("0000180a-0000-1000-8000-00805f9b34fb"), svc});
  ble.EndDiscoverServices(QStringLiteral("CORVA"), {svc});
  ble.EndDiscoverServices(QStringLiteral("CORVA SVP 2"), {QStringLiteral("0000180a-0000-1000-8000-00805f9b34fb")});
  ble.EndDiscoverServices(QStringLiteral("corva svp 17"), {svc});
  EXPECT_EQ(ble.DeviceNames()->ToStringList(), QStringList{QStringLiteral("corva svp 17")});
  // A new discovery starts the list again.
  ble.EndDiscoverDevices({});
  EXPECT_EQ(ble.DeviceNames()->Count(), 0);
}

TEST(BluetoothLE, RecentNamesComeFirstInTheirOrder) {
  TksBluetoothLEDevices ble;
  ble.EndDiscoverDevices({});
  for (const char *n : {"CORVA SVP A", "CORVA SVP C", "CORVA SVP B"})
    ble.EndDiscoverServices(QString::fromLatin1(n), {InstrumentServiceUuid});
  TStringList recent;
  recent.Add(QStringLiteral("CORVA SVP B"));
  recent.Add(QStringLiteral("CORVA SVP A"));
  recent.Add(QStringLiteral("CORVA SVP Z"));
  EXPECT_EQ(ble.DeviceNames(&recent)->ToStringList(),
            (QStringList{QStringLiteral("CORVA SVP B"), QStringLiteral("CORVA SVP A"), QStringLiteral("CORVA SVP C")}));
  // Without Recent the last ones hold.
  EXPECT_EQ(ble.DeviceNames()->Strings(0), QStringLiteral("CORVA SVP B"));
}

TEST(BluetoothLE, ADiscoveryWithoutAnAdapterListsNothing) {
  TksBluetoothLEDevices *ble = BluetoothLEDevices(true);
  ASSERT_NE(ble, nullptr);
  ProcessFor(200);
  EXPECT_EQ(ble->DeviceNames()->Count(), 0);
  EXPECT_EQ(BluetoothLEDevices(false), ble);
  FreeBluetoothLEDevices();
}
