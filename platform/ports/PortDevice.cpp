#include "PortDevice.h"
#include "SerialPortDevice.h"
#include "TcpPortDevice.h"

namespace {
TPortDeviceFactory &InstalledFactory() {
  static TPortDeviceFactory factory;
  return factory;
}

bool IsTcpName(const QString &Name) {
  QString host;
  quint16 port = 0;
  return Name.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
         (!Name.startsWith(u'/') && !Name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) &&
          SplitTcpAddress(Name, host, port));
}
} // namespace

std::unique_ptr<TPortDevice> MakePortDevice(const QString &Name) {
  if (InstalledFactory()) return InstalledFactory()(Name);
  return MakeDefaultPortDevice(Name);
}

std::unique_ptr<TPortDevice> MakeDefaultPortDevice(const QString &Name) {
  if (Name.trimmed().isEmpty()) return nullptr;
  if (IsTcpName(Name)) return std::make_unique<TTcpPortDevice>(Name);
  return std::make_unique<TSerialPortDevice>(Name);
}

TPortDeviceFactory SetPortDeviceFactory(TPortDeviceFactory Factory) {
  TPortDeviceFactory previous = std::move(InstalledFactory());
  InstalledFactory() = std::move(Factory);
  return previous;
}
