// The recording wizard offscreen: modes by caller, file naming from the Files page, the live
// preview of a streaming simulated instrument, and the pages' checks.
#include "ksRecordingWizard.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
struct RecordingWizard : testing::Test {
  TShippedCatalog catalog;
  TDialogScope dialogs;
  std::unique_ptr<TwizRecord> wiz;
  void SetUp() override {
    wiz = std::make_unique<TwizRecord>();
    wiz->CreateForm();
  }
  void TearDown() override {
    wiz->hide();
    wiz.reset();
  }
  void Show(TRecordingModes Modes, bool ShowFormat = true) {
    wiz->SetModes(ShowFormat, Modes);
    wiz->show();
    QCoreApplication::processEvents();
  }
};
} // namespace

TEST(RecordingWizardPeriod, EveryTextsGiveMinutes) {
  const std::pair<const char *, int> cases[] = {{"Hour", 60}, {"Day", 1440}, {"week", 10080}, {"Month", 40320},
                                                {"90", 90},   {"2h", 120},   {"1.5d", 2160},  {"3x", 0},
                                                {"", 0},      {"45m", 45}};
  for (const auto &[text, minutes] : cases)
    EXPECT_EQ(RecordingPeriodMinutes(QString::fromLatin1(text)), minutes) << text;
}

TEST_F(RecordingWizard, TheCallersModesChooseThePagesAndOptions) {
  Show(AllowedRecordingModes); // Quillet
  EXPECT_TRUE(wiz->Mode_Page->Enabled());
  EXPECT_TRUE(wiz->Mode_TimeSeries->isEnabled());
  EXPECT_FALSE(wiz->Mode_Profiling->isEnabled());
  EXPECT_FALSE(wiz->Format_Options->isHidden());
  EXPECT_FALSE(wiz->Instrument_Page->TabVisible());
  EXPECT_EQ(wiz->Cancel->text(), u"Close"_s);
  wiz->hide();
  Show(RecordingModes({rmRecord}), false); // the terminal program
  EXPECT_FALSE(wiz->Mode_Page->Enabled());
  EXPECT_TRUE(wiz->Format_Options->isHidden());
  // a type without a clear command leaves Rapid off; one with download and clear commands allows it
  Show(AllowedRecordingModes);
  wiz->SetInstrument_Type(u"PXF Modular Logger"_s);
  wiz->Instrument_Change(wiz.get());
  EXPECT_FALSE(wiz->Mode_Rapid->isEnabled());
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  wiz->Instrument_Change(wiz.get());
  EXPECT_TRUE(wiz->Mode_Rapid->isEnabled());
}

TEST_F(RecordingWizard, FinishGivesTheFileNamingOfTheFilesPage) {
  TTempDir dir;
  Show(AllowedRecordingModes);
  EXPECT_EQ(wiz->File_Name_Prefix->text(), u"DATA"_s);
  wiz->File_Path->setEditText(dir.Path());
  wiz->File_Name_Prefix->setText(u" .DATA_. "_s);
  wiz->FileExt = u".ksd"_s;
  wiz->File_Change(wiz.get());
  EXPECT_EQ(wiz->File_Periodic_Label->text(), u"using \"YYYYMMDD\" format"_s);
  EXPECT_TRUE(wiz->File_Example->text().startsWith(u"Example: DATA_"_s)) << wiz->File_Example->text().toStdString();
  EXPECT_EQ(wiz->File_Name_Index->text(), u"1"_s);
  const TksFileNaming n = wiz->FileNaming();
  EXPECT_EQ(n.FilePath(), dir.Path() + u'/');
  EXPECT_EQ(n.FilePrefix(), u"DATA"_s);
  EXPECT_EQ(n.FileExt(), u"ksd"_s);
  EXPECT_EQ(n.AutoName(), fnPeriodic);
  EXPECT_EQ(n.AutoPeriod(), 1440);
  EXPECT_EQ(n.FileMaxRecords(), 16000);
  // editing "After:" chooses auto numbering
  wiz->File_MaxRecords->setText(u"3"_s);
  emit wiz->File_MaxRecords->textEdited(u"3"_s);
  EXPECT_EQ(wiz->FileNaming().AutoName(), fnAutoNumber);
  wiz->FormSave(wiz.get());
  EXPECT_EQ(Catalog->ReadRegistryString(u"Recording"_s, u"Path"_s), dir.Path());
}

TEST_F(RecordingWizard, PagesRefuseWhatCannotRecord) {
  Show(AllowedRecordingModes);
  struct TCase {
    TTabSheet *Page;
    std::function<void()> Set;
    QString Message; // empty: accepted
  } cases[] = {
      {wiz->Format_Page, [] {}, u"Format not selected"_s},
      {wiz->Format_Page, [&] { wiz->Format->setCurrentIndex(1); }, u"Format Type not selected"_s},
      {wiz->Files_Page, [&] { wiz->File_Path->setEditText(u"\\"_s); }, u"Export directory not defined"_s},
      {wiz->Files_Page, [&] { wiz->File_Path->setEditText(u"/tmp"_s); }, QString()},
  };
  for (const TCase &c : cases) {
    c.Set();
    dialogs->Shown.clear();
    EXPECT_EQ(wiz->ValidatePage(wiz.get(), c.Page, true), c.Message.isEmpty()) << c.Message.toStdString();
    EXPECT_EQ(dialogs->Shown.value(0), c.Message);
  }
  // rapid mode: a delay under 10 s is refused
  wiz->Mode_Rapid->setEnabled(true);
  wiz->Mode_Rapid->setChecked(true);
  wiz->Rapid_Delay->setText(u"9"_s);
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), wiz->Options_Page, false));
  wiz->Rapid_Delay->setText(u"10"_s);
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->Options_Page, false));
}

TEST_F(RecordingWizard, ThePreviewShowsTheColumnsOfAStreamingInstrument) {
  TClockScope clock;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument instrument;
  wiz->SetInstrument(&instrument);
  Show(AllowedRecordingModes);
  wiz->SetPortName(sim.PortName());
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  wiz->NextExecute(wiz.get()); // connects
  ASSERT_TRUE(instrument.Connected()) << instrument.LastError().toStdString();
  EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Mode_Page);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Format_Page);
  wiz->Format->setCurrentIndex(wiz->Format->findText(u"Delimited Text"_s));
  wiz->Format_Change(wiz.get());
  EXPECT_EQ(wiz->Format_Type->currentText(), u"Delimited"_s);
  wiz->Delimiters_Frame->TAB->setChecked(false);
  wiz->Delimiters_Frame->Comma->setChecked(true);
  // one column named by the user; the line's other fields add columns
  wiz->Columns_Grid->SetCells(1, 1, u"Pressure"_s);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page);
  QString cell;
  cell = wiz->Preview_Grid->Cells(0, 1);
  EXPECT_EQ(cell, u"Awaiting Data"_s);

  instrument.SendString(u"#\n#001\n"_s, false);
  sim.Advance(100);
  wiz->Preview_Clear(); // the echo of the commands
  sim.Advance(1000);
  ASSERT_GE(wiz->PreviewRows()->Count(), 3);
  TStrings *columns = wiz->Columns();
  EXPECT_EQ(columns->CommaText(), u"Pressure,\"Column 1\",\"Column 2\""_s);
  cell = wiz->Preview_Grid->Cells(1, 0);
  EXPECT_EQ(cell, u"Pressure"_s);
  cell = wiz->Preview_Grid->Cells(3, 1);
  EXPECT_EQ(cell, u"52.1"_s); // a number shown with four digits
  EXPECT_EQ(wiz->FormatType(), ftDelimited);
  EXPECT_EQ(wiz->Delimiters(), u","_s);
  EXPECT_TRUE(wiz->Log_Label->text().startsWith(u"Received"_s)) << wiz->Log_Label->text().toStdString();
  wiz->FormHide(wiz.get());
  instrument.Disconnect();
}
