// Pictures of the recording wizard's pages with a streaming instrument, for a person to look at:
// written only when QUILLET_SCREENSHOTS names a folder (run under Xvfb).
#include "SimPort.h"
#include "WizardTestSupport.h"
#include "ksRecordingWizard.h"
#include <QDir>

using namespace Qt::StringLiterals;

TEST(WizardScreenshots, Recording) {
  const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TShippedCatalog catalog;
  TDialogScope dialogs;
  TClockScope clock;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument instrument;
  TwizRecord wiz;
  wiz.CreateForm();
  wiz.SetInstrument(&instrument);
  wiz.SetModes(true, AllowedRecordingModes);
  wiz.show();
  QCoreApplication::processEvents();
  auto shoot = [&](const QString &Name) {
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    EXPECT_TRUE(wiz.grab().save(QDir(folder).filePath(Name)));
  };
  wiz.SetPortName(sim.PortName());
  wiz.SetInstrument_Type(u"CORVA CTD"_s);
  shoot(u"recording-connection.png"_s);
  wiz.NextExecute(&wiz);
  shoot(u"recording-mode.png"_s);
  wiz.NextExecute(&wiz);
  wiz.Format->setCurrentIndex(wiz.Format->findText(u"Delimited Text"_s));
  wiz.Format_Change(&wiz);
  shoot(u"recording-format.png"_s);
  wiz.Delimiters_Frame->TAB->setChecked(false);
  wiz.Delimiters_Frame->Comma->setChecked(true);
  wiz.Columns_Grid->SetCells(1, 1, u"Pressure"_s);
  wiz.NextExecute(&wiz);
  instrument.SendString(u"#\n#001\n"_s, false);
  sim.Advance(100);
  wiz.Preview_Clear();
  sim.Advance(2000);
  shoot(u"recording-delimited.png"_s);
  wiz.Pages->SetActivePage(wiz.Options_Page);
  shoot(u"recording-options.png"_s);
  wiz.File_Path->setEditText(QDir::tempPath());
  wiz.Pages->SetActivePage(wiz.Files_Page);
  wiz.File_Change(&wiz);
  shoot(u"recording-files.png"_s);
  wiz.FormHide(&wiz);
  wiz.hide();
  instrument.Disconnect();
}
