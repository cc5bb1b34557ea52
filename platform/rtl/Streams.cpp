#include "Streams.h"
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

[[noreturn]] void RaiseOpen(const QString &name, const QString &reason) {
  throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, reason));
}
[[noreturn]] void RaiseCreate(const QString &name, const QString &reason) {
  throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, reason));
}
} // namespace

void TStream::ReadBuffer(void *Buffer, qint64 Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *Buffer, qint64 Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TStream::Size() {
  const qint64 pos = Seek(0, soFromCurrent);
  const qint64 size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

qint64 TStream::CopyFrom(TStream &Source, qint64 Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const qint64 total = Count;
  QByteArray buffer(qMin<qint64>(Count, 1 << 16), Qt::Uninitialized);
  while (Count > 0) {
    const qint64 n = qMin<qint64>(Count, buffer.size());
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.constData(), n);
    Count -= n;
  }
  return total;
}

TFileStream::TFileStream(const QString &AFileName, unsigned Mode) : FFileName(AFileName) {
  if ((Mode & fmCreate) == fmCreate) {
    FFile.setFileName(AFileName);
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate)) RaiseCreate(AFileName, FFile.errorString());
    return;
  }
  // QFile's write-only mode truncates; the platform's does not, so open the descriptor here.
  int flags = O_RDONLY;
  QIODevice::OpenMode qmode = QIODevice::ReadOnly;
  switch (Mode & 3) {
  case fmOpenWrite:
    flags = O_WRONLY;
    qmode = QIODevice::WriteOnly;
    break;
  case fmOpenReadWrite:
    flags = O_RDWR;
    qmode = QIODevice::ReadWrite;
    break;
  default:
    break;
  }
  const int fd = ::open(QFile::encodeName(AFileName).constData(), flags | O_CLOEXEC);
  if (fd < 0) RaiseOpen(AFileName, SystemReason(errno));
  if (QFileInfo(AFileName).isDir()) {
    ::close(fd);
    RaiseOpen(AFileName, SystemReason(EISDIR));
  }
  if (!FFile.open(fd, qmode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    RaiseOpen(AFileName, FFile.errorString());
  }
}

TFileStream::~TFileStream() = default;

qint64 TFileStream::Read(void *Buffer, qint64 Count) {
  if (Count <= 0) return 0;
  return qMax<qint64>(0, FFile.read(static_cast<char *>(Buffer), Count));
}

qint64 TFileStream::Write(const void *Buffer, qint64 Count) {
  if (Count <= 0) return 0;
  return qMax<qint64>(0, FFile.write(static_cast<const char *>(Buffer), Count));
}

qint64 TFileStream::Seek(qint64 Offset, TSeekOrigin Origin) {
  qint64 base = 0;
  if (Origin == soFromCurrent)
    base = FFile.pos();
  else if (Origin == soFromEnd)
    base = FFile.size();
  FFile.seek(qMax<qint64>(0, base + Offset));
  return FFile.pos();
}

void TFileStream::SetSize(qint64 NewSize) {
  if (!FFile.resize(NewSize))
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, FFile.errorString()));
  if (FFile.pos() > NewSize) FFile.seek(NewSize);
}

qint64 TMemoryStream::Read(void *Buffer, qint64 Count) {
  const qint64 n = qBound<qint64>(0, qMin(Count, FData.size() - FPosition), Count);
  if (n > 0) std::memcpy(Buffer, FData.constData() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

qint64 TMemoryStream::Write(const void *Buffer, qint64 Count) {
  if (Count <= 0) return 0;
  if (FPosition + Count > FData.size()) FData.resize(FPosition + Count, '\0');
  std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
  FPosition += Count;
  return Count;
}

qint64 TMemoryStream::Seek(qint64 Offset, TSeekOrigin Origin) {
  qint64 base = 0;
  if (Origin == soFromCurrent)
    base = FPosition;
  else if (Origin == soFromEnd)
    base = FData.size();
  FPosition = qMax<qint64>(0, base + Offset);
  return FPosition;
}

void TMemoryStream::SetSize(qint64 NewSize) {
  FData.resize(qMax<qint64>(0, NewSize), '\0');
  if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &Stream) {
  Stream.SetPosition(0);
  const qint64 n = Stream.Size();
  QByteArray data(n, Qt::Uninitialized);
  Stream.ReadBuffer(data.data(), n);
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream &Stream) { Stream.WriteBuffer(FData); }

void TMemoryStream::LoadFromFile(const QString &FileName) {
  QFile f(FileName);
  if (QFileInfo(FileName).isDir()) RaiseOpen(FileName, SystemReason(EISDIR));
  if (!f.open(QIODevice::ReadOnly)) RaiseOpen(FileName, f.errorString());
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, f.errorString()));
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToFile(const QString &FileName) const {
  // Qt's own save file reports success after a short write (a full disk, a size limit), so
  // the bytes go through the descriptor here, checked, synced, and only then renamed.
  const QFileInfo info(FileName);
  const QString target = info.isSymLink() ? info.symLinkTarget() : FileName;
  const QFileInfo targetInfo(target);
  QTemporaryFile tmp(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                     QStringLiteral(".XXXXXX"));
  if (!tmp.open()) RaiseCreate(FileName, tmp.errorString());
  const int fd = tmp.handle();
  auto fail = [&FileName](int err) {
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, SystemReason(err)));
  };
  if (targetInfo.exists()) {
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  const char *p = FData.constData();
  qint64 left = FData.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    p += n;
    left -= n;
  }
  if (::fsync(fd) != 0) fail(errno);
  tmp.close();
  if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) fail(errno);
  tmp.setAutoRemove(false);
}
