// What a time series chart says when it draws nothing: a recording that gains its date and time
// column while the chart is open, and an empty recording that has every column.
#include "TestSupport.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include "tqCharts.h"

using namespace Qt::StringLiterals;

namespace {
// A catalog of parameters only.
struct TBrkChartCatalog {
  TBrkChartCatalog() {
    WriteAll(Folder.File(u"Kestrane_Parameters.xml"_s),
             "<Kestrane><Parameters><Parameter Name=\"Temperature\" Units=\"DegC\" Color=\"clRed\"/>"
             "<Parameter Name=\"Conductivity\" Color=\"clGreen\"/></Parameters></Kestrane>");
    SetSettingsFolder(Config.Path());
    SetProgramFolder(Folder.Path());
    Catalog = std::make_unique<TCatalog>();
  }
  ~TBrkChartCatalog() {
    Catalog.reset();
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }
  TTempDir Config, Folder;
  std::unique_ptr<TCatalog> Catalog;
};

std::unique_ptr<TksFile> BrkRecording(const QString &Name, const QStringList &Columns, int Rows) {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/"_s + Name);
  for (const QString &c : Columns)
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns.size(); ++c)
      f->SetValue(c, r, Columns[c] == u"Date/Time"_s ? 45000.0 + r / 1440.0 : 10 + c + r * 0.1);
  return f;
}

// A time series window drawn from Template's columns, showing File.
struct TBrkTimeSeries {
  std::unique_ptr<TTimeSeriesWizard> Wiz = std::make_unique<TTimeSeriesWizard>();
  std::unique_ptr<TfrmTimeSeries> Form{NewChildForm<TfrmTimeSeries>(nullptr)};
  TBrkTimeSeries(TksFile *Template, TksFile *File) {
    Wiz->CreateForm();
    Wiz->Assign(Template);
    Wiz->TChartWizard::AssignTo(Form.get());
    Form->SetDataFile(File);
    Refresh();
  }
  void Refresh() {
    if (Form->Refresh_Timer() && Form->Refresh_Timer()->Enabled())
      Form->Refresh_Timer()->OnTimer()(Form->Refresh_Timer());
    Form->Chart()->DrawToImage(600, 400);
  }
  int Points() const {
    int n = 0;
    for (int i = 0; i < Form->Chart()->SeriesCount(); ++i)
      n += Form->Chart()->Series(i)->Count();
    return n;
  }
};
} // namespace

// Control (holds): a recording without time stamps, its chart open, gains its date and time column
// (the recording's file changed): the chart draws its values over time and the words go.
TEST(ChartFormBreak, ARecordingThatGainsItsTimeColumnIsDrawnAndTheWordsGo) {
  TBrkChartCatalog catalog;
  auto timed = BrkRecording(u"T.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 10);
  auto untimed = BrkRecording(u"U.ksd"_s, {u"Temperature"_s, u"Conductivity"_s}, 10);
  TBrkTimeSeries chart(timed.get(), untimed.get());
  ASSERT_EQ(chart.Points(), 0);
  ASSERT_TRUE(chart.Form->Chart()->NoteText().contains(u"no date and time column"_s))
      << chart.Form->Chart()->NoteText().toStdString();
  TksColumn *time = untimed->InsertColumn(0, u"Date/Time"_s, ntDateTime);
  ASSERT_TRUE(time);
  for (int r = 0; r < 10; ++r)
    untimed->SetValue(0, r, 45000.0 + r / 1440.0);
  chart.Form->DataChanged(untimed.get());
  chart.Refresh();
  EXPECT_EQ(chart.Points(), 20);
  EXPECT_EQ(chart.Form->Chart()->NoteText(), QString());
}

// Control (holds, no misleading words): a recording with every column the chart is drawn from
// and no records yet: nothing is drawn, and nothing claims a column is missing.
TEST(ChartFormBreak, AnEmptyRecordingWithEveryColumnClaimsNoColumnMissing) {
  TBrkChartCatalog catalog;
  auto timed = BrkRecording(u"T.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 10);
  auto empty = BrkRecording(u"E.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 0);
  TBrkTimeSeries chart(timed.get(), empty.get());
  EXPECT_EQ(chart.Points(), 0);
  const QString note = chart.Form->Chart()->NoteText();
  EXPECT_FALSE(note.contains(u"has no"_s)) << note.toStdString();
}
