#pragma once
// The shipped catalog, read for a test: the definitions the simulated instruments stand for.
#include "SimProfile.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QFileInfo>

class TShippedCatalog {
public:
  TShippedCatalog() {
    SetSettingsFolder(FConfig.Path());
    SetProgramFolder(QFileInfo(DefaultSimCatalogFile()).path());
    FCatalog = std::make_unique<TCatalog>();
  }
  ~TShippedCatalog() {
    FCatalog.reset();
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }
  // A new run of the program: the catalog and its settings store read again from disk.
  void Restart() {
    FCatalog.reset();
    FCatalog = std::make_unique<TCatalog>();
  }
  // An instrument on Port with the definition of the catalog's Name, sending without
  // character delays.
  static void Define(TksInstrument &I, const QString &Name, const QString &Port) {
    I.SetXML(Catalog->GetInstrumentXML(Name));
    I.SetPortName(Port);
    I.CharDelay = 0;
  }

private:
  TTempDir FConfig;
  std::unique_ptr<TCatalog> FCatalog;
};
