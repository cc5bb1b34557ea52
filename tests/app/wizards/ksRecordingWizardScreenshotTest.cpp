// Pictures of the recording wizard's pages with a streaming instrument, for a person to look at:
// written only when QUILLET_SCREENSHOTS names a folder (run under Xvfb).
#include "DateUtils.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include "ksRecordingWizard.h"
#include <QDir>

using namespace Qt::StringLiterals;

// Walks one wizard through its connection, mode, format, delimited preview, options and files
// pages against a simulated profiler, saving an image of each page as it stands.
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
  // Twenty rounds of event processing let layout and repaints catch up with the last call before
  // the grab; a failed save is reported with EXPECT, so the remaining pages are still shot.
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
  // The commands start the stream. Their echo arrives in the first 100 ms and Preview_Clear drops
  // it, so the next 2000 ms fill the preview with data lines only.
  instrument.SendString(u"#\n#001\n"_s, false);
  sim.Advance(100);
  wiz.Preview_Clear();
  sim.Advance(2000);
  shoot(u"recording-delimited.png"_s);
  // These pages are made active directly rather than through NextExecute.
  wiz.Pages->SetActivePage(wiz.Options_Page);
  shoot(u"recording-options.png"_s);
  // With an existing folder in the path, File_Change fills the Files page's example and index from
  // it.
  wiz.File_Path->setEditText(QDir::tempPath());
  wiz.Pages->SetActivePage(wiz.Files_Page);
  wiz.File_Change(&wiz);
  shoot(u"recording-files.png"_s);
  wiz.FormHide(&wiz);
  wiz.hide();
  instrument.Disconnect();
}

// The NMEA page with a GPS's sentences scanned and one selected, and the Fixed page with a tide
// gauge's line under its breaks.
TEST(WizardScreenshots, RecordingNMEAAndFixed) {
  const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TShippedCatalog catalog;
  TDialogScope dialogs;
  TClockScope clock;
  // A fixed clock gives the NMEA grid's "Received" times the same value on every run.
  clock->FNow = EncodeDateTime(2024, 3, 1, 12, 0, 0, 0);
  auto shoot = [&](QWidget &W, const QString &Name) {
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    EXPECT_TRUE(W.grab().save(QDir(folder).filePath(Name)));
  };
  // Each entry pairs a simulator profile with the instrument type and format to choose and the
  // image's name, and both go through the same steps.
  struct TPage {
    TSimProfile Profile;
    QString Type, Format, Shot;
  } pages[] = {{TSimScope::GpsReceiver(), u"Generic Instrument"_s, u"NMEA 0183"_s, u"recording-nmea.png"_s},
               {TSimScope::TideGauge(), u"Tide Gauge"_s, u"Fixed Width Text"_s, u"recording-fixed.png"_s}};
  for (TPage &page : pages) {
    TSimScope sim(page.Profile);
    TksInstrument instrument;
    TwizRecord wiz;
    wiz.CreateForm();
    wiz.SetInstrument(&instrument);
    wiz.SetModes(true, AllowedRecordingModes);
    wiz.show();
    QCoreApplication::processEvents();
    wiz.SetPortName(sim.PortName());
    wiz.SetInstrument_Type(page.Type);
    // The first Next connects to the simulator and the second leaves the mode page, so the format
    // page is active.
    wiz.NextExecute(&wiz);
    wiz.NextExecute(&wiz);
    wiz.Format->setCurrentIndex(wiz.Format->findText(page.Format));
    wiz.Format_Change(&wiz);
    wiz.NextExecute(&wiz);
    // For NMEA, Scan plus 3.5 s of sentences fills the grid and ">" moves row 1's sentence to the
    // tree. Otherwise the frame gets a sample line, breaks at 9 and 17 cut it into three fields,
    // and a further second of lines fills the preview under the named columns.
    if (wiz.FormatType() == ftNMEA) {
      wiz.NMEA_Scan->click();
      sim.Advance(3500);
      wiz.NMEA_Grid->SetRow(1);
      wiz.NMEA_Add->click();
    } else {
      sim.Advance(3500);
      wiz.Fixed_Frame->AddColumn(9);
      wiz.Fixed_Frame->AddColumn(17);
      wiz.Format_Type_Change(wiz.Fixed_Frame);
      wiz.Columns_Grid->SetCells(1, 1, u"Level"_s);
      wiz.Columns_Grid->SetCells(1, 2, u"Temperature"_s);
      wiz.Columns_Grid->SetCells(1, 3, u"Battery"_s);
      sim.Advance(1000);
    }
    shoot(wiz, page.Shot);
    wiz.FormHide(&wiz);
    wiz.hide();
    instrument.Disconnect();
  }
}
