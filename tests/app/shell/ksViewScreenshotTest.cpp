// Pictures of the table, values and export windows for a person to look at: written only when
// QUILLET_SCREENSHOTS names a folder (run under Xvfb for the real platform's drawing).
#include "ShellTestSupport.h"
#include "ksExportWizard.h"
#include "ksFilterDialog.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>

using namespace Qt::StringLiterals;

TEST(ViewScreenshots, TableValuesAndExport) {
  // Without a picture folder the test is skipped, so ordinary runs write no files.
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TShellCatalog catalog;
  TDialogScope dialogs;
  auto cast = MakeCTDCast(40);
  cast->SetFileName(u"/home/surveyor/casts/Harbour & Approach CTD 07.ksd"_s);
  cast->Header()->SetKey(vhSiteInfo, u"Harbour approach, station 7"_s);
  // One Depth filter of 2 to 35 is set on the cast, so the table picture shows the filtered
  // records.
  TksFilters filters;
  TksFilter f;
  f.Column = u"Depth"_s;
  f.Range.Min = 2;
  f.Range.Max = 35;
  filters.Add(f);
  cast->SetFilters(filters);
  {
    // Each window lives in its own block and is destroyed once its picture is taken, so no window
    // is on screen behind the next one.
    std::unique_ptr<TfrmTable> table(NewChildForm<TfrmTable>(nullptr));
    table->setObjectName(u"Table1"_s);
    table->resize(760, 420);
    table->SetDataFile(cast.get());
    Shoot(*table, u"table-ctd-filtered.png"_s);
  }
  {
    TdlgFilterAdd dlg;
    dlg.Prepare({u"Date/Time"_s, u"Depth"_s, u"Temperature"_s}, &filters);
    // Index 1 of the three prepared columns puts Depth in the dialog's column box.
    dlg.Column->setCurrentIndex(1);
    Shoot(dlg, u"filter-dialog.png"_s);
    dlg.hide();
  }
  {
    TwizExport wiz;
    wiz.CreateForm();
    wiz.Prepare(u"Export Data As"_s, cast.get());
    // The Reson format and the options typed below fill the options page before it is shown.
    wiz.SetFormat(ksExportReson);
    wiz.Options_Vessel->setCurrentText(u"RV Orvel"_s);
    wiz.Options_Latitude->setText(u"50 30.500 N"_s);
    wiz.Options_Longitude->setText(u"001 15.250 W"_s);
    wiz.File_Path->setCurrentText(u"/home/surveyor/exports"_s);
    wiz.SetOptions(woWizard);
    wiz.Pages->SetActivePage(wiz.Options_Page);
    Shoot(wiz, u"export-options.png"_s);
    wiz.Pages->SetActivePage(wiz.Files_Page);
    Shoot(wiz, u"export-files.png"_s);
    // The files page is shot a second time after switching to the Hypack format, to show the same
    // page for another format.
    wiz.SetFormat(ksExportHypack);
    Shoot(wiz, u"export-files-hypack.png"_s);
    wiz.hide();
  }
  {
    TwizValues wiz;
    wiz.CreateForm();
    wiz.Assign(cast.get());
    // One item gets a cream background and another italic text, so the styling appears in the
    // wizard's grid.
    wiz.Items(3)->Background = clCream;
    wiz.Items(4)->Font.Style = fsItalic;
    // Grid rows start at 1 under the header row, so rows 2, 4, 5 and 7 check items 1, 3, 4 and 6.
    // The window assigned below then gets just those four panels.
    for (int row : {2, 4, 5, 7})
      wiz.Grid->SetRowChecked(row, true);
    Shoot(wiz, u"values-wizard.png"_s);
    std::unique_ptr<TfrmValues> values(NewChildForm<TfrmValues>(nullptr));
    values->setWindowTitle(u"Values1"_s);
    values->resize(520, 300);
    values->Assign(&wiz);
    values->SetDataFile(cast.get());
    values->SelectRecord(cast.get(), 0, 0, 120);
    Shoot(*values, u"values-window.png"_s);
    wiz.hide();
  }
}
