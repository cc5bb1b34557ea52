#pragma once
// A folder on a small disk of its own, for recordings that fill their disk.
#include <QString>
#include <QTemporaryDir>

// A tmpfs mounted on a temporary folder; only where the tests may mount, else Mounted() is false.
class TSmallDisk {
public:
  explicit TSmallDisk(qint64 Size = 256 * 1024);
  ~TSmallDisk();
  bool Mounted() const { return FMounted; }
  QString Path() const { return FDir.path(); }
  QString File(const QString &Name) const { return FDir.filePath(Name); }
  // Fills the disk until about Room bytes are left; the disk then stays full.
  void Fill(qint64 Room);
  // Gives the filled space back.
  void Free();

private:
  QTemporaryDir FDir;
  bool FMounted = false;
};
