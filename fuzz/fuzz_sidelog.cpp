// Arbitrary bytes as a ".log" beside a downloaded cast, the file's own or its stem's, with or
// without the session's Download.log: the raw loader reads or writes a side log only where it is
// the program's own (its "[File]" section with a Path). Any other file of the folder stays byte
// for byte, whatever the loader makes of the cast.
#include "fuzz_support.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QtEndian>
#include <cstdlib>

namespace {
class TCancelDialogs : public TDialogService {
public:
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons, int) override { return mrCancel; }
  bool InputQuery(const QString &, const QString &, QString &, bool) override { return false; }
  bool FileDialog(TFileDialogRequest &) override { return false; }
  bool PickDate(const QString &, const QString &, TDateTime &, const QString &) override { return false; }
  void ShowException(const QString &) override {}
};

// A short CORVA cast, so the loader reaches the side log's header.
QByteArray CorvaCast() {
  QByteArray h(300, '\0');
  qToLittleEndian<quint16>(300, h.data());
  h[2] = 1;
  h[3] = 2;
  h[4] = 8;
  const char date[7] = {20, 26, 3, 14, 10, 20, 30};
  for (int i = 0; i < 7; ++i)
    h[5 + i] = date[i];
  h.replace(28, 5, "591D3");
  h[62] = 4;
  h[108] = 1;
  h[299] = 3;
  return h + QByteArray(16 * 4, '\x01');
}

QHash<QString, QByteArray> Files(const QString &Dir) {
  QHash<QString, QByteArray> files;
  for (QDirIterator it(Dir, QDir::Files | QDir::Hidden); it.hasNext();) {
    const QString name = it.next();
    QFile f(name);
    if (f.open(QIODevice::ReadOnly)) files.insert(name, f.readAll());
  }
  return files;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TCancelDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const QString dir =
      QDir::temp().filePath(QStringLiteral("fuzz_sidelog_%1").arg(QCoreApplication::applicationPid()));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const uint8_t pick = data[0];
  const QByteArray log = InputBytes(data + 1, size - 1);
  const QString cast = dir + QStringLiteral("/CAST01.BIN");
  WriteInput(cast, CorvaCast());
  // the fuzzed log under the stem's name (as an instrument names its own) or the file's
  const QString logName = dir + ((pick & 1)   ? QStringLiteral("/CAST01.BIN.log")
                                 : (pick & 2) ? QStringLiteral("/cast01.log")
                                              : QStringLiteral("/CAST01.LOG"));
  WriteInput(logName, log);
  if (pick & 4) // the other name taken by an instrument's text
    WriteInput(dir + ((pick & 1) ? QStringLiteral("/CAST01.LOG") : QStringLiteral("/CAST01.BIN.log")),
               "[Deployment]\r\nSite=North buoy\r\n");
  if (pick & 8) // the session's log of this download
    WriteInput(dir + QStringLiteral("/Download.log"),
               "[CAST01]\r\nPath=CAST01.BIN\r\n[CAST01\\Header]\r\nInstrument=CORVA CTD\r\nSerial_Number=4321\r\n");
  const QHash<QString, QByteArray> before = Files(dir);
  QHash<QString, bool> ours;
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    ours.insert(it.key(), IsDownloadSideLog(it.key()));
  const QString side = DownloadSideLogOf(cast);
  // the side log named is the program's own, or no file yet
  if (!side.isEmpty() && QFileInfo::exists(side) && !IsDownloadSideLog(side)) std::abort();
  try {
    TksFile file;
    file.LoadRawFile(cast, pick & 16, {});
  } catch (const Exception &) {
  }
  const QHash<QString, QByteArray> after = Files(dir);
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (!ours.value(it.key()) && after.value(it.key()) != it.value()) std::abort(); // not ours, and changed
  for (auto it = after.cbegin(); it != after.cend(); ++it)
    if (!before.contains(it.key()) && it.key() != side) std::abort(); // a file of no name the loader may take
  return 0;
}
