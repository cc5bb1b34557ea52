// The line writer that registers the files it writes, and the windowed big-endian reader of raw
// downloads.
#include "Codec1252.h"
#include "ksFiles.h"
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// This is the process-wide list of files open for writing, each name paired with its stream. Each
// TksFileStream adds itself once it has opened and removes itself when destroyed.
TStringList &WritingFiles() {
  static TStringList list; // default comparison ignores case
  return list;
}

// The file is opened or created read-write under an exclusive flock. Without Append, a non-empty
// file is unlinked and a new one created under a fresh lock, so a descriptor still open on the old
// file keeps the old content. Every failure throws EFOpenError naming the absolute path.
TksFileStream::TksFileStream(const QString &sFileName, bool Append) {
  // The absolute path is used for the system calls and the messages, while FFileName keeps the
  // name as given.
  const QString path = QFileInfo(sFileName).absoluteFilePath();
  const QByteArray name = QFile::encodeName(path);
  auto fail = [&](const QString &Reason) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, Reason));
  };
  // A file being written has one writer: a second one, in this program or another, is refused
  // before it can delete or change the file (others may still read it).
  auto openLocked = [&](int Flags) {
    // The mode 0666 is narrowed by the process umask. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(name.constData(), Flags | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) fail(QString::fromLocal8Bit(std::strerror(errno)));
    // LOCK_NB makes a second writer fail at once rather than wait.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      fail(QStringLiteral("It is being written"));
    }
    return fd;
  };
  int fd = openLocked(O_CREAT);
  if (!Append) {
    struct stat st {};
    // A new or empty file is kept as it is, so the replacement runs only when there is old
    // content.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      // The old content goes with its file; the new file starts empty.
      ::unlink(name.constData());
      // With O_EXCL, a name created by someone else between the unlink and this open makes the
      // open fail rather than share that file.
      const int fresh = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
      // errno is saved before close can overwrite it.
      const int err = errno;
      ::close(fd);
      if (fresh < 0) fail(QString::fromLocal8Bit(std::strerror(err)));
      fd = fresh;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fail(QStringLiteral("It is being written"));
      }
    }
  }
  // Unbuffered: every line reaches the system at once, so a recording loses nothing on a crash.
  if (!FFile.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    fail(FFile.errorString());
  }
  // The position moves to the end, so Append continues after the existing content; a fresh file
  // starts at 0.
  FFile.seek(FFile.size());
  FFileName = sFileName;
  // Registration comes after every step that can throw, so a failed open leaves no entry in the
  // list.
  WritingFiles().AddObject(FFileName, this);
}

TksFileStream::~TksFileStream() {
  TStringList &list = WritingFiles();
  // The scan runs backwards so that deleting an entry does not shift the ones still to be visited.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.Objects(i) == this) list.Delete(i);
  FFile.close();
}

qint64 TksFileStream::Read(void *Buffer, qint64 Count) {
  // A read error, which QFile reports as -1, comes back as 0 bytes.
  return std::max<qint64>(0, FFile.read(static_cast<char *>(Buffer), Count));
}

qint64 TksFileStream::Write(const void *Buffer, qint64 Count) {
  const qint64 n = FFile.write(static_cast<const char *>(Buffer), Count);
  // A full disk or a lost folder: the message names the file and the system's reason.
  if (n < Count)
    throw EWriteError(
        QStringLiteral("Cannot write file \"%1\". %2")
            .arg(QFileInfo(FFileName).absoluteFilePath(), n < 0 || FFile.error() != QFileDevice::NoError
                                                              ? FFile.errorString()
                                                              : QString::fromLocal8Bit(std::strerror(ENOSPC))));
  return n;
}

qint64 TksFileStream::Seek(qint64 Offset, TSeekOrigin Origin) {
  qint64 target = Offset;
  if (Origin == soFromCurrent) target += FFile.pos();
  if (Origin == soFromEnd) target += FFile.size();
  FFile.seek(target);
  // The returned position is the one QFile holds after the seek, not the computed target.
  return FFile.pos();
}

void TksFileStream::SetSize(qint64 NewSize) {
  if (!FFile.resize(NewSize))
    throw EWriteError(QStringLiteral("Cannot resize \"%1\". %2").arg(FFileName, FFile.errorString()));
}

int TksFileStream::Write(const QByteArray &Data) {
  // Empty data writes nothing and returns 0.
  if (Data.isEmpty()) return 0;
  WriteBuffer(Data);
  return int(Data.size());
}

// Each line ends in CR LF and is encoded by EncodeAnsi.
int TksFileStream::WriteLine(const QString &Line) { return Write(EncodeAnsi(Line + QStringLiteral("\r\n"))); }

int TksFileStream::WriteString(const QString &Key, const QString &Value) {
  // Key and value each pass through SingleLine before being joined with '='.
  return WriteLine(SingleLine(Key) + u'=' + SingleLine(Value));
}

int TksFileStream::WriteInteger(const QString &Key, int Value) {
  // MissingValue is written with an empty value, as "Key=".
  return WriteString(Key, Value == MissingValue ? QString() : QString::number(Value));
}

// ---- binary reader ----

TksBinaryFile::TksBinaryFile(const QString &sFileName, unsigned Rights, unsigned Mode)
    : FStream(std::make_unique<TFileStream>(sFileName, Mode | Rights)), FBuffer(BufferSize, '\0') {
  // The size is read here and again on every SetPosition, so a file that grows while it is read
  // can be followed.
  FSize = FStream->Size();
  FillBuffer(0);
}

TksBinaryFile::~TksBinaryFile() = default;

// The window is zero-filled first, so bytes past the end of the file read as zeros. FBufferTotal
// is always BufferSize, even when the file held fewer bytes.
void TksBinaryFile::FillBuffer(qint64 Position) {
  FBufferPosition = Position;
  FBuffer.fill('\0');
  FStream->Seek(Position, soFromBeginning);
  qint64 done = 0;
  // Read may return fewer bytes than asked. The loop runs until the window is full or a read
  // returns 0 or less.
  while (done < BufferSize) {
    const qint64 n = FStream->Read(FBuffer.data() + done, BufferSize - done);
    if (n <= 0) break;
    done += n;
  }
  FBufferTotal = BufferSize;
}

// Every origin goes through SetPosition, which clamps the position into 0..FSize.
qint64 TksBinaryFile::Seek(qint64 Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soFromBeginning:
    SetPosition(Offset);
    break;
  case soFromCurrent:
    SetPosition(FPosition + Offset);
    break;
  case soFromEnd:
    SetPosition(FSize + Offset);
    break;
  }
  return FPosition;
}

void TksBinaryFile::SetPosition(qint64 P) {
  FSize = FStream->Size();
  P = std::clamp<qint64>(P, 0, FSize);
  // The window is refilled only when P lies outside it. With the window at 0, P = BufferSize keeps
  // it, while P = BufferSize + 1 refills from there.
  if (P < FBufferPosition || P > FBufferPosition + FBufferTotal) FillBuffer(P);
  FPosition = P;
}

int TksBinaryFile::Read(void *Buffer, int Count) {
  if (Count <= 0) return 0;
  // A request larger than the window bypasses it and reads the stream directly at FPosition, in as
  // many calls as it takes.
  if (Count > BufferSize) {
    FStream->Seek(FPosition, soFromBeginning);
    qint64 done = 0;
    while (done < Count) {
      const qint64 n = FStream->Read(static_cast<char *>(Buffer) + done, Count - done);
      if (n <= 0) break;
      done += n;
    }
    FPosition += Count;
    return int(done);
  }
  // The window is refilled at FPosition when the request starts before it or ends past it. Near
  // the end of the file the copy then takes the zero fill.
  if (FPosition < FBufferPosition || FPosition + Count > FBufferPosition + FBufferTotal) FillBuffer(FPosition);
  std::memcpy(Buffer, FBuffer.constData() + (FPosition - FBufferPosition), size_t(Count));
  FPosition += Count;
  return Count;
}

quint8 TksBinaryFile::ReadByte() {
  // Reads past the end leave the zero-initialised value, so they give 0.
  quint8 b = 0;
  Read(&b, 1);
  return b;
}

qint8 TksBinaryFile::ReadShortInt() { return qint8(ReadByte()); }

quint16 TksBinaryFile::ReadWord() {
  uchar b[2] = {};
  Read(b, 2);
  // The most significant byte comes first: bytes 0x12 0x34 give 0x1234.
  return qFromBigEndian<quint16>(b);
}

// The same bits are reinterpreted as signed, so 0xFFFE gives -2.
qint16 TksBinaryFile::ReadSmallInt() { return qint16(ReadWord()); }

quint32 TksBinaryFile::ReadLongWord() {
  uchar b[4] = {};
  Read(b, 4);
  return qFromBigEndian<quint32>(b);
}

qint32 TksBinaryFile::ReadLongInt() { return qint32(ReadLongWord()); }

double TksBinaryFile::ReadSingle() {
  const quint32 bits = ReadLongWord();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  // Four big-endian bytes are reinterpreted as a float. Infinities and NaNs become MissingDouble.
  return std::isfinite(f) ? double(f) : MissingDouble;
}

QString TksBinaryFile::ReadString(int Length) {
  // Length is held to 0..255. A 0xFF byte counts as NUL, and the text stops at the first NUL, so
  // bytes 'A' 'B' 0xFF 'C' give "AB".
  Length = std::clamp(Length, 0, 255);
  QByteArray bytes(Length, '\0');
  Read(bytes.data(), Length);
  bytes.replace('\xFF', '\0');
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return DecodeAnsi(bytes);
}

// Bytes are read one at a time until the result ends with Value or the file ends, and the
// terminator stays in the result. An empty Value returns at once.
QByteArray TksBinaryFile::ReadUntil(const QByteArray &Value) {
  QByteArray result;
  if (Value.isEmpty()) return result;
  while (!Eof()) {
    result.append(char(ReadByte()));
    if (result.endsWith(Value)) break;
  }
  return result;
}

// The two bytes change places, so 0x1234 becomes 0x3412.
void TksBinaryFile::SwapWord(quint16 &Value) { Value = quint16((Value >> 8) | (Value << 8)); }
