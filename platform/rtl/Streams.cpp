/*
 * Implements byte streams over files and over memory, and the replacement of a file without a
 * moment of partial content. TStream's all-or-nothing ReadBuffer, WriteBuffer, Size and CopyFrom
 * are built only on each subclass's Read, Write and Seek. TFileStream opens its own descriptor so
 * that write modes keep existing contents. TMemoryStream keeps bytes and a position, and saves
 * through a synced temporary file renamed over the target. TFileReplacer is used in order:
 * construct it (stale parts are cleared and a locked part is made), write to PartName(), then
 * Commit; a part that was never committed is deleted by the destructor.
 */
#include "Streams.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The system's text for an errno value, used so that messages read like the platform's own.
QString SystemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

[[noreturn]] void RaiseOpen(const QString &name, const QString &reason) {
  throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, reason));
}
[[noreturn]] void RaiseCreate(const QString &name, const QString &reason) {
  throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, reason));
}
} // namespace

void TStream::ReadBuffer(void *Buffer, qint64 Count) {
  // A Count of zero or less does nothing; any short read, such as one that hits the end of the
  // stream, raises.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *Buffer, qint64 Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TStream::Size() {
  // The position is restored afterwards: at 10 in a 100-byte stream, Size seeks to the end, gets
  // 100 and returns to 10.
  const qint64 pos = Seek(0, soFromCurrent);
  const qint64 size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

qint64 TStream::CopyFrom(TStream &Source, qint64 Count) {
  // Count 0 copies the whole source and rewinds it first, whatever its position was.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const qint64 total = Count;
  // The buffer is at most 64 KiB, so a Count of 150000 moves 65536, then 65536, then 18928.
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
  // fmCreate is 0xFF00, so all of those bits must be set; Truncate empties an existing file.
  if ((Mode & fmCreate) == fmCreate) {
    FFile.setFileName(AFileName);
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate)) RaiseCreate(AFileName, FFile.errorString());
    return;
  }
  // QFile's write-only mode truncates; the platform's does not, so open the descriptor here.
  int flags = O_RDONLY;
  QIODevice::OpenMode qmode = QIODevice::ReadOnly;
  // The low two bits pick the access; fmOpenRead (0) and the value 3 both fall to read-only, and
  // the share bits are never looked at.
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
  // No O_TRUNC, so an existing file keeps its bytes; O_CLOEXEC keeps the descriptor out of child
  // processes.
  const int fd = ::open(QFile::encodeName(AFileName).constData(), flags | O_CLOEXEC);
  if (fd < 0) RaiseOpen(AFileName, SystemReason(errno));
  // Opening a directory read-only succeeds, so it is refused afterwards with the EISDIR text.
  if (QFileInfo(AFileName).isDir()) {
    ::close(fd);
    RaiseOpen(AFileName, SystemReason(EISDIR));
  }
  // With AutoCloseHandle FFile owns fd from here on; if the call fails, fd is still ours and is
  // closed.
  if (!FFile.open(fd, qmode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    RaiseOpen(AFileName, FFile.errorString());
  }
}

TFileStream::~TFileStream() = default;

qint64 TFileStream::Read(void *Buffer, qint64 Count) {
  if (Count <= 0) return 0;
  // QFile's -1 on error becomes 0, so ReadBuffer sees a short count and raises.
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
  // Targets before the start clamp to 0, so Seek(-5, soFromBeginning) gives 0; the position
  // actually reached is returned.
  FFile.seek(qMax<qint64>(0, base + Offset));
  return FFile.pos();
}

void TFileStream::SetSize(qint64 NewSize) {
  if (!FFile.resize(NewSize))
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, FFile.errorString()));
  // A position past the new end is moved back to it.
  if (FFile.pos() > NewSize) FFile.seek(NewSize);
}

qint64 TMemoryStream::Read(void *Buffer, qint64 Count) {
  // Only the bytes from the position to the end, up to Count: size 10, position 8, Count 5 gives
  // 2; at position 12 the difference is -2, bounded to 0.
  const qint64 n = qBound<qint64>(0, qMin(Count, FData.size() - FPosition), Count);
  if (n > 0) std::memcpy(Buffer, FData.constData() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

qint64 TMemoryStream::Write(const void *Buffer, qint64 Count) {
  if (Count <= 0) return 0;
  // Writing past the end zero-fills the gap: size 4, position 6, 2 bytes gives size 8, with bytes
  // 4 and 5 zero.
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
  // The position may pass the end; a read there gives 0 bytes and a write zero-fills up to it.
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
  // The old content is replaced only after the whole source was read, so a failed read leaves it
  // untouched.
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
  // readAll alone does not show a failure, so the error state is checked before the bytes are
  // taken as the file.
  if (f.error() != QFileDevice::NoError)
    throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, f.errorString()));
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToFile(const QString &FileName) const {
  // Qt's own save file reports success after a short write (a full disk, a size limit), so
  // the bytes go through the descriptor here, checked, synced, and only then renamed.
  const QFileInfo info(FileName);
  // Through a symbolic link the file it points to is replaced, so the link stays a link.
  const QString target = info.isSymLink() ? info.symLinkTarget() : FileName;
  const QFileInfo targetInfo(target);
  // The temporary file sits in the target's folder so that the rename stays within one file
  // system.
  QTemporaryFile tmp(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                     QStringLiteral(".XXXXXX"));
  if (!tmp.open()) RaiseCreate(FileName, tmp.errorString());
  const int fd = tmp.handle();
  auto fail = [&FileName](int err) {
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, SystemReason(err)));
  };
  // An existing file's mode is kept; a new one gets 0666 minus the umask, which can only be read
  // by setting and restoring it.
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
    // Partial writes and EINTR are retried; a write of 0 bytes is reported as a full disk.
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    p += n;
    left -= n;
  }
  // Synced before the rename, so the new name never holds bytes that have not reached the disk.
  if (::fsync(fd) != 0) fail(errno);
  tmp.close();
  // If the rename fails, the temporary file is still removed automatically; after a success its
  // name is gone, so removal is switched off.
  if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) fail(errno);
  tmp.setAutoRemove(false);
}

// ---- replacing a file ----

namespace {
// An open-file-description lock: held by one open description, so a second one in the same
// process sees it too, and independent of flock(), which the writer of the part may hold.
bool LockPart(int fd) {
  // A zeroed l_start and l_len cover the whole file; F_OFD_SETLK does not wait, so false means
  // another description holds the lock.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Parts that nobody holds are what a killed save left behind: this target's, and those of any
// target in the folder once they have rested a minute (a save that has just made its part locks
// it a moment later). Only names with the "saving-" mark are ours: any other ".part", also one
// named like the target, may be the user's, a partial download or another program's.
void RemoveStaleParts(const QString &Target) {
  const QFileInfo info(Target);
  const QDir dir = info.absoluteDir();
  const QString prefix = info.fileName() + u'.';
  // The six characters are what the "XXXXXX" of the part's name becomes.
  static const QRegularExpression marked(QStringLiteral("^.+\\.saving-[A-Za-z0-9]{6}\\.part$"));
  const QStringList names = dir.entryList({QStringLiteral("*.part"), QStringLiteral("*.part.old")},
                                          QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QString &name : names) {
    // the backup's staging name sits beside its part
    const bool staging = name.endsWith(QStringLiteral(".old"));
    const QString partName = staging ? name.chopped(4) : name;
    const bool mine = partName.startsWith(prefix);
    if (!marked.match(partName).hasMatch()) continue;
    // Parts of other targets are skipped until their last change is at least 60 seconds old.
    if (!mine && QFileInfo(dir.filePath(name)).lastModified().secsTo(now) < 60) continue;
    const QString part = dir.filePath(partName);
    // O_NOFOLLOW refuses a link; a missing part skips a plain name, but a ".old" whose part is
    // gone is deleted, as is any name whose part can be locked, since no live writer holds it.
    const int fd = ::open(QFile::encodeName(part).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && !staging) continue;
    if (fd < 0 || LockPart(fd)) ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    if (fd >= 0) ::close(fd);
  }
}

bool CopyFileContent(const QString &From, const QString &To, int &Error) {
  const int in = ::open(QFile::encodeName(From).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error = errno, false;
  struct stat st {};
  ::fstat(in, &st);
  const int out =
      ::open(QFile::encodeName(To).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    Error = errno;
    ::close(in);
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false, Error = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        Error = w < 0 ? errno : ENOSPC;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = false, Error = errno;
  ::close(in);
  // close can report a delayed write failure; any failure deletes the partial copy.
  if (::close(out) != 0 && ok) ok = false, Error = errno;
  if (!ok) ::unlink(QFile::encodeName(To).constData());
  return ok;
}
} // namespace

QString ResolvedFileName(const QString &FileName) {
  QFileInfo info(FileName);
  // At most 40 hops, which stops a loop of links: a→b→c gives c's absolute path.
  for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
    info.setFile(info.symLinkTarget()); // a dangling link leads to the name it would create
  return info.absoluteFilePath();
}

TFileReplacer::TFileReplacer(const QString &FileName) : FFileName(FileName), FTarget(ResolvedFileName(FileName)) {
  const QFileInfo info(FTarget);
  if (!info.absoluteDir().exists())
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". The folder \"%2\" does not exist")
                            .arg(FileName, QDir::toNativeSeparators(info.absolutePath())));
  if (info.exists() && !info.isFile())
    RaiseCreate(FileName, info.isDir() ? SystemReason(EISDIR) : QStringLiteral("It is not a regular file"));
  RemoveStaleParts(FTarget);
  QTemporaryFile part(FTarget + QStringLiteral(".saving-XXXXXX.part"));
  // The part's removal is left to the destructor through FPart; the dup below shares the open
  // description, so its lock outlives QTemporaryFile's own descriptor.
  part.setAutoRemove(false);
  if (!part.open()) RaiseCreate(FileName, part.errorString());
  FPart = part.fileName();
  FLock = ::dup(part.handle());
  if (FLock >= 0) ::fcntl(FLock, F_SETFD, FD_CLOEXEC);
  if (FLock < 0 || !LockPart(FLock)) {
    // errno is kept before QFile::remove can change it.
    const int err = errno;
    QFile::remove(FPart);
    RaiseCreate(FileName, SystemReason(err));
  }
  // A replaced file keeps its mode; a new one follows the umask like any other file.
  struct stat st {};
  if (::stat(QFile::encodeName(FTarget).constData(), &st) == 0) {
    ::fchmod(FLock, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(FLock, 0666 & ~mask);
  }
}

TFileReplacer::~TFileReplacer() {
  // The lock is released only when FLock is closed, after the uncommitted part is gone.
  if (!FCommitted && !FPart.isEmpty()) ::unlink(QFile::encodeName(FPart).constData());
  if (FLock >= 0) ::close(FLock);
}

void TFileReplacer::Commit(const QString &Backup) {
  auto fail = [](const QString &Name, int err) {
    throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(Name, SystemReason(err)));
  };
  const QByteArray target = QFile::encodeName(FTarget);
  // A backup is made only when the target exists as a regular file.
  if (!Backup.isEmpty() && QFileInfo(FTarget).isFile()) {
    // The old file stays under its name until the new one takes it: the backup is a second
    // name for it (or a copy where the file system has no hard links), put in place at once.
    const QFileInfo backupInfo(Backup);
    if (backupInfo.exists() && !backupInfo.isFile())
      throw EWriteError(QStringLiteral("Cannot back up \"%1\" to \"%2\". %3")
                            .arg(FFileName, Backup, QStringLiteral("It is not a regular file")));
    const QString staging = FPart + QStringLiteral(".old");
    const QByteArray stagingName = QFile::encodeName(staging);
    ::unlink(stagingName.constData());
    int err = 0;
    // Any leftover staging name is removed first; a hard link makes a second name for the old
    // file, with a full copy when the link fails; renaming the staging name onto Backup replaces
    // an older backup in one step.
    if (::link(target.constData(), stagingName.constData()) != 0 && !CopyFileContent(FTarget, staging, err))
      throw EWriteError(
          QStringLiteral("Cannot back up \"%1\" to \"%2\". %3").arg(FFileName, Backup, SystemReason(err)));
    if (::rename(stagingName.constData(), QFile::encodeName(Backup).constData()) != 0) {
      err = errno;
      ::unlink(stagingName.constData());
      throw EWriteError(
          QStringLiteral("Cannot back up \"%1\" to \"%2\". %3").arg(FFileName, Backup, SystemReason(err)));
    }
  }
  // If this rename fails, the backup already made stays and the destructor deletes the part.
  if (::rename(QFile::encodeName(FPart).constData(), target.constData()) != 0) fail(FFileName, errno);
  FCommitted = true;
}
