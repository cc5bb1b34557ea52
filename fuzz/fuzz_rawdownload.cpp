// Arbitrary bytes as a raw download through the loader: every reader must end with rows, -1 or
// an error message, never a crash. The first byte picks the side files beside the ".bin", so
// the readers that need a named kind or a header file are reached too.
#include "Dialogs.h"
#include "fuzz_support.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

namespace {

// The loader may ask for a start date; the fuzzer always cancels.
class TCancelDialogs : public TDialogService {
public:
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons, int) override { return mrCancel; }
  bool InputQuery(const QString &, const QString &, QString &, bool) override { return false; }
  bool FileDialog(TFileDialogRequest &) override { return false; }
  bool PickDate(const QString &, const QString &, TDateTime &, const QString &) override { return false; }
  void ShowException(const QString &) override {}
};

void Save(const QString &File, const QByteArray &Bytes) {
  QFile f(File);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(Bytes);
}

const char *const Hdr[] = {
    "File Number\r\n1\r\nModel Name\r\nPXF\r\nSoftware Version\r\n0815390\r\nSoftware Release\r\nH\r\n"
    "User Calibrations\r\n01 2 0 1000\r\n\r\n\r\nModule Text\r\nPressure\r\nTemperature\r\n\r\n"
    "Units\r\ndBar\r\nDegC\r\n\r\nCal Type\r\n4\r\n6\r\n\r\n",
    "File Number\r\n1\r\nModel Name\r\nPXF\r\nSoftware Version\r\n0815394\r\nSoftware Release\r\nV\r\n"
    "User Calibrations\r\n\r\n\r\n\r\nModule Text\r\nA\r\nB\r\n\r\nUnits\r\n\r\n\r\n\r\nCal Type\r\n2\r\n0\r\n\r\n",
};
const char *const Series[] = {"Corva", "JWC", "RZN", "YQV"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_rawdownload";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static const bool dialogs = (SetDialogs(std::make_unique<TCancelDialogs>()), true);
  (void)dialogs;
  static const bool memory = (FilesInMemory(), true);
  (void)memory;
  static const QString dir = QDir::temp().filePath(QStringLiteral("fuzz_rawdownload_%1").arg(app.applicationPid()));
  QDir().mkpath(dir);
  const QString base = dir + QStringLiteral("/dl");
  QFile::remove(base + QStringLiteral(".log"));
  QFile::remove(base + QStringLiteral(".hdr"));

#ifdef RAW_FUZZ_CHOICE
  // One reader's target: its side file is fixed and every byte is the download.
  const int choice = RAW_FUZZ_CHOICE;
  const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
#else
  const int choice = size > 0 ? data[0] % 7 : 0;
  const QByteArray bytes(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), int(size > 0 ? size - 1 : 0));
#endif
  if (choice >= 1 && choice <= 4)
    Save(base + QStringLiteral(".log"), QByteArray("[File]\r\nPath=dl.bin\r\n[Header]\r\nDevice_Series=") +
                                            Series[choice - 1] + "\r\nInstrument=RZT-KQH\r\nFirmware=5Z\r\n");
  else if (choice >= 5)
    Save(base + QStringLiteral(".hdr"), Hdr[choice - 5]);
  Save(base + QStringLiteral(".bin"), bytes);
  try {
    TksFile file;
    file.LoadRawFile(base + QStringLiteral(".bin"), false, {});
  } catch (const Exception &) {
  }
  return 0;
}
