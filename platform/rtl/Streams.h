#pragma once
// Byte streams: files opened with the platform's modes and errors, and memory.
#include "rtlBase.h"
#include <QByteArray>
#include <QFile>

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// Open modes; the share flags are accepted and have no effect here.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

class TStream : public TObject {
public:
  TStream() = default;
  TStream(const TStream &) = delete;
  TStream &operator=(const TStream &) = delete;

  // Both return the number of bytes moved, which may be fewer than Count.
  virtual qint64 Read(void *Buffer, qint64 Count) = 0;
  virtual qint64 Write(const void *Buffer, qint64 Count) = 0;
  virtual qint64 Seek(qint64 Offset, TSeekOrigin Origin) = 0; // the new position
  // All or nothing: EReadError / EWriteError when fewer bytes moved.
  void ReadBuffer(void *Buffer, qint64 Count);
  void WriteBuffer(const void *Buffer, qint64 Count);
  void WriteBuffer(const QByteArray &Bytes) { WriteBuffer(Bytes.constData(), Bytes.size()); }

  qint64 Position() { return Seek(0, soFromCurrent); }
  void SetPosition(qint64 Pos) { Seek(Pos, soFromBeginning); }
  virtual qint64 Size();
  virtual void SetSize(qint64 NewSize) = 0;
  // Copies Count bytes from Source's position, or all of Source from its start when Count is 0.
  qint64 CopyFrom(TStream &Source, qint64 Count);
};

class TFileStream : public TStream {
public:
  // EFCreateError / EFOpenError naming the file when it cannot be created or opened.
  TFileStream(const QString &AFileName, unsigned Mode);
  ~TFileStream() override;

  qint64 Read(void *Buffer, qint64 Count) override;
  qint64 Write(const void *Buffer, qint64 Count) override;
  qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;
  qint64 Size() override { return FFile.size(); }
  void SetSize(qint64 NewSize) override;
  const QString &FileName() const { return FFileName; }

private:
  QString FFileName;
  QFile FFile;
};

class TMemoryStream : public TStream {
public:
  qint64 Read(void *Buffer, qint64 Count) override;
  qint64 Write(const void *Buffer, qint64 Count) override;
  qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;
  qint64 Size() override { return FData.size(); }
  void SetSize(qint64 NewSize) override;

  char *Memory() { return FData.data(); }
  const QByteArray &Bytes() const { return FData; }
  void Clear();
  void LoadFromStream(TStream &Stream);
  void SaveToStream(TStream &Stream);
  // Reads the whole file (EFOpenError naming it).
  void LoadFromFile(const QString &FileName);
  // Writes a new file beside the old one and renames it over the old one once complete, so a
  // failure leaves the old file as it was: EFCreateError / EWriteError naming the file.
  void SaveToFile(const QString &FileName) const;

private:
  QByteArray FData;
  qint64 FPosition = 0;
};

// Puts a new file in place of an old one without a moment where the name holds a partial file
// or no file: the new content goes to a unique "<name>.saving-XXXXXX.part" beside the target (through a
// symbolic link, beside the file it points to), which takes the old file's mode, or the umask's
// for a new one; Commit makes the backup (a hard link, or a copy) and renames the part over the
// target. A target that exists and is not a regular file is refused. Parts left by a killed save
// are removed (of the same target, or of any target in the folder once they have rested a
// minute); a part still being written (by any process) is not.
class TFileReplacer {
public:
  // EFCreateError naming the file (and the folder when that is missing).
  explicit TFileReplacer(const QString &FileName);
  ~TFileReplacer(); // removes the part unless committed
  TFileReplacer(const TFileReplacer &) = delete;
  TFileReplacer &operator=(const TFileReplacer &) = delete;

  const QString &PartName() const { return FPart; }
  const QString &Target() const { return FTarget; } // the file a link points to, absolute
  // Backup: a full path for the old file's backup, or empty for none. EWriteError naming the file.
  void Commit(const QString &Backup = QString());
  // An error about the part, told about the file the user named.
  QString Explain(const QString &Message) const { return QString(Message).replace(FPart, FFileName); }

private:
  QString FFileName, FTarget, FPart;
  int FLock = -1; // holds the part's lock while it is ours
  bool FCommitted = false;
};

// The real file a name stands for: symbolic links followed, absolute.
QString ResolvedFileName(const QString &FileName);
