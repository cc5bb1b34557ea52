// Arbitrary bytes as a data file on disk, loaded through the dispatch as text, as a native file,
// or as a native file with its rows left in the file and counted in parts of a few bytes: the
// load may refuse the file with an error, but must never crash or hang. The input's first byte
// picks the load (its value modulo 3, in that order) and the rest is the file, so every load
// stays reachable while each run reads the file once: reading it three times made a run three
// times dearer. The first two loads take one thread whatever the machine, so a finding reads the
// same everywhere. Slow inputs are mutated less often, never skipped (fuzz_flags.h).
#include "Dialogs.h"
#include "ksFiles.h"
#include "ksFilesLoad.h"
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// Every question is answered "Ignore", so a bad logger date does not end the load.
class TIgnoreDialogs : public TDialogService {
public:
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons, int) override { return mrIgnore; }
  bool InputQuery(const QString &, const QString &, QString &, bool) override { return false; }
  bool FileDialog(TFileDialogRequest &) override { return false; }
  bool PickDate(const QString &, const QString &, TDateTime &, const QString &) override { return false; }
  void ShowException(const QString &) override {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  PreferFastInputs(argc, argv);
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TIgnoreDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  if (size == 0) return 0;
  static const struct {
    const char *Name;
    int Threads, RowsLeftFrom, PartBytes;
  } loads[] = {{"input.txt", 1, 0, 0}, {"input.ksd", 1, 0, 0}, {"input.ksd", 2, 1, 7}};
  // Two threads take every threaded path: a third thread would add only its start, which the
  // sanitizer makes dear, to each input.
  const auto &load = loads[data[0] % 3];
  const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  const QString path = dir.filePath(QString::fromLatin1(load.Name));
  SetFileLoadThreads(load.Threads);
  // parts of a few bytes cut rows and lines everywhere; a long file in as many parts as a short
  // one, so each part is not a run of its own through the reader
  SetRowsLeftInFile(load.RowsLeftFrom, load.PartBytes ? std::max<qsizetype>(load.PartBytes, bytes.size() / 32) : 0);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(bytes);
  }
  TFormatSettings saved;
  SaveFormatSettings(saved);
  TksFile file;
  try {
    file.LoadFromFile(path);
    file.GetRow(0);
  } catch (const Exception &) {
    // a refused file is a valid outcome
  }
  RestoreFormatSettings(saved);
  return 0;
}
