#include "TestSupport.h"
#include <QCoreApplication>
#include <QWidget>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

QString ShotFolder() { return qEnvironmentVariable("QUILLET_SCREENSHOTS"); }

void Shoot(QWidget &W, const QString &Name) {
  W.show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(W.grab().save(QDir(ShotFolder()).filePath(Name)));
}

double TestTimeScale() {
  bool ok = false;
  const double scale = qEnvironmentVariable("QUILLET_TEST_TIME_SCALE").toDouble(&ok);
  return ok && scale > 1 ? scale : 1.0;
}

TReadOnlyFolder::TReadOnlyFolder(const QString &Path) : FPath(Path) {
  QFile::setPermissions(Path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::ExeOther);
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
  QFile::setPermissions(FPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TReadOnlyFolder::Holds() const {
  QFile probe(QDir(FPath).filePath(QStringLiteral("probe")));
  if (!probe.open(QIODevice::WriteOnly)) return true;
  probe.remove();
  return false;
}
