#include "PortDevice.h"

namespace {
TPortDeviceFactory &InstalledFactory() {
  static TPortDeviceFactory factory;
  return factory;
}
} // namespace

std::unique_ptr<TPortDevice> MakePortDevice(const QString &Name) {
  if (InstalledFactory()) return InstalledFactory()(Name);
  return nullptr; // serial and TCP devices are made here once they exist
}

TPortDeviceFactory SetPortDeviceFactory(TPortDeviceFactory Factory) {
  TPortDeviceFactory previous = std::move(InstalledFactory());
  InstalledFactory() = std::move(Factory);
  return previous;
}
