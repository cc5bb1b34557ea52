// Arbitrary bytes as an instrument's reply to its List command: every line form, folders and
// filters, forwards and backwards, for each series of the shipped catalog. A reply may give no
// files, never a crash, and never a name that leaves the download folder unnoticed.
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include "ksCommon.h"
#include "ksInstruments.h"
#include "tqFunctions.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <iterator>

namespace {
const char *const Types[] = {"CORVA CTD",         "PXF Modular Logger", "JWC Level Recorder",
                             "RZN Current Meter", "YQV Current Meter",  "Tide Gauge"};
// One instrument per series for the whole run, as the catalog gives it: building one per input
// (its zeroed receive buffers, the definition's parse) took most of a short input's time. A list
// reads only the series, its prompt and the logger commands. After each input the commands are
// put back and the list's results (files, total, a "DIR:" line's folder) emptied, as a new list
// empties them, so each input starts from the catalog's state and frees all it allocated: a run
// that keeps blocks makes libFuzzer search the heap for a leak after it.
struct TSeries {
  TksInstrument Instrument;
  TksLoggerCommands Commands;
};
TSeries *gSeries[std::size(Types)];
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  PreferFastInputs(argc, argv);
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
  for (size_t k = 0; k < std::size(Types); ++k) {
    gSeries[k] = new TSeries;
    gSeries[k]->Instrument.SetXML(Catalog->GetInstrumentXML(QString::fromLatin1(Types[k])));
    gSeries[k]->Commands = gSeries[k]->Instrument.LoggerCommands;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const QString reply = QString::fromLatin1(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  TSeries &s = *gSeries[pick % std::size(Types)];
  TksInstrument &i = s.Instrument;
  i.LoggerCommands.Directories = pick & 0x10;
  if (pick & 0x20) i.LoggerCommands.Filter = QStringLiteral("*.BIN");
  i.ParseFileList(reply, pick & 0x40, (pick & 0x80) ? QStringLiteral("202401\\16") : QString());
  // with no list command a list only empties the results
  i.LoggerCommands.List = TksCommand();
  if (i.FileList(0, 0, QString(), false) != -1) std::abort();
  i.LoggerCommands = s.Commands;
  return 0;
}
