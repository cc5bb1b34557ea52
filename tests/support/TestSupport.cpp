/*
 * Reads the suite's time factor from the environment once and uses it to stretch every deadline
 * and, optionally, to slow the program's clock. The rest are event-loop waiting, CPU-time
 * measuring, optional screenshots, and a folder made unwritable by its mode and, for root, by the
 * immutable flag.
 */
#include "TestSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <ctime>

double TimeScale() {
  // Computed once per process. A value that does not parse, is not finite or is below 1 gives 1:
  // "0.5" gives 1 and "3" gives 3.
  static const double scale = [] {
    bool ok = false;
    const double s = qEnvironmentVariable("QUILLET_TEST_TIME_SCALE").toDouble(&ok);
    // a factor below 1 would only shorten deadlines that are already the least a busy machine needs
    return ok && std::isfinite(s) ? std::max(1.0, s) : 1.0;
  }();
  return scale;
}

// Capped at 2e9 so the conversion back to int cannot overflow: factor 3 turns 30000 into 90000.
int Scaled(int Ms) { return int(std::min(double(Ms) * TimeScale(), 2e9)); }

long long TCpuTimer::Now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

namespace {
class TScaledClock : public TClock {
public:
  explicit TScaledClock(std::unique_ptr<TClock> System) : FSystem(std::move(System)) {}
  // from the same start, so no tick ever reads below the system clock's first
  uint64_t Milliseconds() override {
    const uint64_t t = FSystem->Milliseconds(), start = 1000;
    // The first 1000 ms pass unchanged and later time runs slower by the factor, so ticks never go
    // backwards. With factor 2, a system reading of 5000 gives 1000 + 4000 / 2 = 3000.
    return t <= start ? t : start + uint64_t(double(t - start) / TimeScale());
  }
  TDateTime Now() override { return FSystem->Now(); }
  TDateTime NowUTC() override { return FSystem->NowUTC(); }

private:
  std::unique_ptr<TClock> FSystem;
};
} // namespace

void ScaleTheClock() {
  // SetClock(nullptr) hands back the clock in place, which is then wrapped and installed again;
  // with a factor of 1 nothing changes.
  if (TimeScale() > 1) SetClock(std::make_unique<TScaledClock>(SetClock(nullptr)));
}

bool WaitUntil(const std::function<bool()> &Done, int Ms) {
  QElapsedTimer t;
  t.start();
  const int limit = Scaled(Ms);
  while (!Done()) {
    // Asks Done once more past the deadline, so a condition met during the last sleep still
    // counts.
    if (t.elapsed() > limit) return Done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

QString ShotFolder() { return qEnvironmentVariable("QUILLET_SCREENSHOTS"); }

void Shoot(QWidget &W, const QString &Name) {
  W.show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  // without a folder asked for, nothing lands in the folder the test runs from
  if (!ShotFolder().isEmpty()) {
    EXPECT_TRUE(W.grab().save(QDir(ShotFolder()).filePath(Name)));
  }
}

TReadOnlyFolder::TReadOnlyFolder(const QString &Path) : FPath(Path) {
  QFile::setPermissions(Path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::ExeOther);
  // A non-root user is stopped by the mode alone; root ignores modes and needs the immutable flag.
  if (::geteuid() != 0) return;
  const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_IMMUTABLE_FL;
    FImmutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (fd >= 0) ::close(fd);
}

TReadOnlyFolder::~TReadOnlyFolder() {
  if (FImmutable) {
    const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  // Leaves the folder owner-only read, write and search, whatever mode it had before.
  QFile::setPermissions(FPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TReadOnlyFolder::Holds() const {
  QFile probe(QDir(FPath).filePath(QStringLiteral("probe")));
  // If the probe cannot be created, the folder holds; a probe that could be made is deleted again.
  if (!probe.open(QIODevice::WriteOnly)) return true;
  probe.remove();
  return false;
}
