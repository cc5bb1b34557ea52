#pragma once
// Shared by the fuzz targets: a dialog service that answers every question at once, files in
// memory, and the input written to a file of a given name.
#include "Dialogs.h"
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstddef>
#include <cstdint>

class TSilentDialogs : public TDialogService {
public:
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
  bool InputQuery(const QString &, const QString &, QString &, bool) override { return false; }
  bool FileDialog(TFileDialogRequest &) override { return false; }
  bool PickDate(const QString &, const QString &, TDateTime &, const QString &) override { return false; }
  void ShowException(const QString &) override {}
};

// The files a target writes go to memory where the system offers it: writing and syncing them
// then costs no disk, and a run stays a matter of microseconds. Call before any file is made.
inline void FilesInMemory() {
  const QFileInfo shm(QStringLiteral("/dev/shm"));
  if (shm.isDir() && shm.isWritable()) qputenv("TMPDIR", "/dev/shm");
}

inline QByteArray InputBytes(const uint8_t *data, size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline bool WriteInput(const QString &Name, const QByteArray &Bytes) {
  QFile f(Name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(Bytes) == Bytes.size();
}
