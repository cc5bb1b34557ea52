// Arbitrary bytes as one catalog file beside the shipped catalog: merging, every lookup and each
// instrument's configuration pages loaded, saved and loaded again; the same bytes also as a
// configuration on their own. A file may be refused with a message, never crash or hang.
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include "ksCommon.h"
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

namespace {
QTemporaryDir *gProgram, *gSettings;
QHash<QString, QString> gShipped; // the shipped instruments as merged without an input
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  PreferFastInputs(argc, argv);
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  static QTemporaryDir program, settings;
  gProgram = &program;
  gSettings = &settings;
  // the shipped catalog, so the input merges into real definitions
  const QDir shipped(QStringLiteral(QUILLET_SOURCE_DIR "/catalog"));
  for (const QString &f : shipped.entryList({QStringLiteral("*.xml")}, QDir::Files))
    QFile::copy(shipped.filePath(f), program.filePath(f));
  SetProgramFolder(program.path());
  SetSettingsFolder(settings.path());
  // One catalog for the run: each input is merged by the catalog's own refresh, as a changed
  // catalog file is read again, so the settings and lists are not made afresh every time.
  static TCatalog catalog;
  for (const QString &name : catalog.Instruments()->ToStringList())
    gShipped.insert(name, catalog.GetInstrumentXML(name));
  return 0;
}

namespace {
void ConfigRoundTrip(const TXMLNode &Config) {
  if (Config.IsNil()) return;
  try {
    TksConfigPages pages;
    pages.LoadFromXML(Config);
    TXMLDocumentPtr doc = CreateXMLDocument(QStringLiteral("Config"), QStringLiteral("UTF-8"));
    pages.SaveToXML(doc->DocumentElement());
    TksConfigPages again;
    again.LoadFromXML(doc->DocumentElement());
  } catch (const Exception &) {
    // an unknown input type is reported
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = InputBytes(data, size);
  const QString name = gProgram->filePath(QStringLiteral("Kestrane_Fuzz.xml"));
  if (!WriteInput(name, bytes)) return 0;
  TCatalog &catalog = *Catalog;
  try {
    catalog.ReadXMLFiles();
    const QStringList instruments = catalog.Instruments()->ToStringList();
    // The configurations the input made or changed; a shipped one as it was is the same work
    // every run.
    for (int i = 0, tried = 0; i < instruments.size() && tried < 50; ++i) {
      QString xml;
      try {
        xml = catalog.GetInstrumentXML(instruments[i]);
      } catch (const Exception &) {
      }
      if (const auto shipped = gShipped.constFind(instruments[i]); shipped != gShipped.cend() && *shipped == xml)
        continue;
      ++tried;
      ConfigRoundTrip(SelectNode(catalog.GetInstrumentNode(instruments[i]), QStringLiteral("./Config")));
    }
    TStringList configurable;
    catalog.GetInstruments(QString(), QString(), {ksConfigurable}, &configurable);
    for (TksFormatType t : {ftAll, ftDelimited, ftFixed, ftNMEA, ftKestrane})
      if (TStrings *formats = catalog.GetFormats(t); formats && formats->Count() > 0) {
        catalog.GetFormatXML(formats->Strings(0));
        catalog.GetFormatType(formats->Strings(0));
      }
    if (TStrings *params = catalog.GetParameterNames(); params && params->Count() > 0) {
      const QString p = params->Strings(params->Count() - 1);
      catalog.GetParameterAlias(p);
      catalog.GetParameterUnits(p);
      catalog.GetParameterColor(p);
    }
  } catch (const Exception &) {
    // a refused catalog is reported
  }
  QFile::remove(name);

  TXMLDocumentPtr doc = std::make_shared<TXMLDocument>();
  try {
    doc->LoadXML(QString::fromUtf8(bytes));
  } catch (const EXMLError &) {
    return 0;
  }
  ConfigRoundTrip(doc->DocumentElement());
  return 0;
}
