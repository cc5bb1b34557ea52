// Arbitrary bytes as an instrument's reply to its List command: every line form, folders and
// filters, forwards and backwards, for each series of the shipped catalog. A reply may give no
// files, never a crash, and never a name that leaves the download folder unnoticed.
#include "fuzz_support.h"
#include "ksCommon.h"
#include "ksInstruments.h"
#include "tqFunctions.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  static QTemporaryDir program, settings;
  const QDir shipped(QStringLiteral(QUILLET_SOURCE_DIR "/catalog"));
  for (const QString &f : shipped.entryList({QStringLiteral("*.xml")}, QDir::Files))
    QFile::copy(shipped.filePath(f), QDir(program.path()).filePath(f));
  SetProgramFolder(program.path());
  SetSettingsFolder(settings.path());
  static TCatalog catalog;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char *const Types[] = {"CORVA CTD", "PXF Modular Logger", "JWC Level Recorder", "RZN Current Meter",
                                      "YQV Current Meter", "Tide Gauge"};
  const uint8_t pick = data[0];
  const QString reply = QString::fromLatin1(InputBytes(data + 1, size - 1));
  TksInstrument i;
  i.SetXML(Catalog->GetInstrumentXML(QString::fromLatin1(Types[pick % 6])));
  i.LoggerCommands.Directories = pick & 0x10;
  if (pick & 0x20) i.LoggerCommands.Filter = QStringLiteral("*.BIN");
  i.ParseFileList(reply, pick & 0x40, (pick & 0x80) ? QStringLiteral("202401\\16") : QString());
  return 0;
}
