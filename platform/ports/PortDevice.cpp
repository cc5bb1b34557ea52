/*
 * Picks the device for a port name through a factory that can be swapped. TCP-looking names get a
 * TCP device and any other non-blank name a serial one. Also holds two descriptor helpers for the
 * devices: a write that waits for room until a deadline, and a readability test that does not
 * block.
 */
#include "PortDevice.h"
#include "SerialPortDevice.h"
#include "TcpPortDevice.h"
#include <QElapsedTimer>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

int WriteToDescriptor(int Fd, QByteArrayView Bytes, bool Socket, qint64 TimeoutMs) {
  if (Fd < 0) return EBADF;
  QElapsedTimer t;
  t.start();
  for (qsizetype done = 0; done < Bytes.size();) {
    const size_t n = size_t(Bytes.size() - done);
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send fails with EPIPE, which is
    // returned.
    const ssize_t w = Socket ? ::send(Fd, Bytes.data() + done, n, MSG_NOSIGNAL) : ::write(Fd, Bytes.data() + done, n);
    if (w > 0) {
      done += w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write, EAGAIN or EWOULDBLOCK means there is no room yet, so it falls through to
    // poll.
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const qint64 left = TimeoutMs - t.elapsed();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{Fd, POLLOUT, 0};
    // Each poll waits at most a second, so the time left is checked again after every wake-up.
    if (::poll(&p, 1, int(std::min<qint64>(left, 1000))) < 0 && errno != EINTR) return errno;
    if (p.revents & (POLLERR | POLLNVAL)) return EIO;
  }
  return 0;
}

bool DescriptorReadable(int Fd) {
  if (Fd < 0) return false;
  pollfd p{Fd, POLLIN, 0};
  int n;
  do
    n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  // A poll error also leaves n non-zero, so it counts as readable.
  return n != 0;
}
