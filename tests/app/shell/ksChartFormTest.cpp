#include "ksChartForm.h"
#include "ChartEditor.h"
#include "TestSupport.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include "tqCharts.h"
#include <QComboBox>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A catalog of parameters only: colours for two, a display range for Temperature.
class TChartCatalog {
public:
  TChartCatalog() {
    WriteAll(FFolder.File(u"Kestrane_Parameters.xml"_s),
             "<Kestrane><Parameters>"
             "<Parameter Name=\"Temperature\" Units=\"DegC\" "
             "Color=\"clRed\"><Minimum>-2</Minimum><Maximum>35</Maximum></Parameter>"
             "<Parameter Name=\"Conductivity\" Color=\"clGreen\"/>"
             "<Parameter Name=\"Depth\" Color=\"clBlue\"/>"
             "</Parameters></Kestrane>");
    SetSettingsFolder(FConfig.Path());
    SetProgramFolder(FFolder.Path());
    FCatalog = std::make_unique<TCatalog>();
  }
  ~TChartCatalog() {
    FCatalog.reset();
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }

private:
  TTempDir FConfig, FFolder;
  std::unique_ptr<TCatalog> FCatalog;
};

std::unique_ptr<TksFile> MakeCast(const QString &Name, const QStringList &Columns, int Rows, double Offset = 0) {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/"_s + Name);
  for (const QString &c : Columns)
    f->AddColumn(c, c == u"Date/Time"_s ? ntDateTime : ntFloat);
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns.size(); ++c)
      f->SetValue(c, r, Columns[c] == u"Date/Time"_s ? 45000.0 + Offset + r / 1440.0 : 10 + c + r * 0.1 + Offset);
  return f;
}

template <class W> std::unique_ptr<W> MakeWizard() {
  auto w = std::make_unique<W>();
  w->CreateForm();
  return w;
}

template <class F> std::unique_ptr<F> MakeForm() { return std::unique_ptr<F>(NewChildForm<F>(nullptr)); }

void FireRefresh(TCustomChartForm &Form) {
  ASSERT_TRUE(Form.Refresh_Timer());
  if (Form.Refresh_Timer()->Enabled()) Form.Refresh_Timer()->OnTimer()(Form.Refresh_Timer());
}

int CopiesOf(TCustomChartForm &Form, TksFile *File) {
  const int i = Form.CachedFiles()->IndexOf(File);
  return i < 0 ? 0 : Form.CachedFiles()->Items(i)->SeriesCount();
}

const QStringList CastColumns{u"Date/Time"_s, u"Depth"_s, u"Temperature"_s, u"Temperature Maximum"_s,
                              u"Conductivity"_s};

} // namespace

// ---- Wizard -----------------------------------------------------------------------------------

TEST(ChartWizard, DefaultRowsAndColours) {
  TChartCatalog catalog;
  auto file = MakeCast(u"A.ksd"_s, CastColumns, 5);
  auto ts = MakeWizard<TTimeSeriesWizard>();
  ts->Assign(file.get());
  ASSERT_EQ(ts->GetItemCount(), 4);
  QStringList rows;
  for (int i = 0; i < 4; ++i)
    rows << ts->Item(i)->FParameter;
  EXPECT_EQ(rows, QStringList({u"Depth"_s, u"Temperature"_s, u"Temperature Maximum"_s, u"Conductivity"_s}));
  EXPECT_EQ(ts->Item(1)->FColor, clRed);
  EXPECT_EQ(ts->Item(2)->FColor, ShiftLightness(clRed, -50));
  EXPECT_NE(ts->Item(2)->FColor, clRed);
  EXPECT_EQ(ts->Item(3)->FColor, clGreen);

  auto pr = MakeWizard<TProfileWizard>();
  pr->Assign(MakeCast(u"B.ksd"_s, {u"Pressure"_s, u"Depth"_s, u"Temperature"_s}, 2).get());
  ASSERT_EQ(pr->GetItemCount(), 1);
  EXPECT_EQ(pr->Item(0)->FParameter, u"Temperature"_s);

  // "TIME" or "DATE" inside a word ("Altimeter", "Update Rate") is no time column; "UTC_Time" is.
  auto words = MakeCast(u"W.ksd"_s, {u"Date/Time"_s, u"Depth"_s, u"Altimeter"_s, u"Update Rate"_s, u"UTC_Time"_s}, 2);
  for (int i = 1; i < 5; ++i) // as an instrument's definition types them
    words->Columns()->Items(i)->SetDataType(ntFloat);
  ts->Assign(words.get());
  QStringList named;
  for (int i = 0; i < ts->GetItemCount(); ++i)
    named << ts->Item(i)->FParameter;
  EXPECT_EQ(named, QStringList({u"Depth"_s, u"Altimeter"_s, u"Update Rate"_s}));

  // Without catalog or stored colours: the palette in turn, wrapping after 19.
  QStringList many{u"Date/Time"_s};
  for (int i = 0; i < 20; ++i)
    many << u"P%1"_s.arg(i);
  auto plain = MakeWizard<TTimeSeriesWizard>();
  plain->Assign(MakeCast(u"C.ksd"_s, many, 1).get());
  ASSERT_EQ(plain->GetItemCount(), 20);
  EXPECT_EQ(plain->Item(0)->FColor, clRed);
  EXPECT_EQ(plain->Item(1)->FColor, clGreen);
  EXPECT_EQ(plain->Item(2)->FColor, clBlue);
  EXPECT_EQ(plain->Item(3)->FColor, clPurple);
  EXPECT_EQ(plain->Item(19)->FColor, clRed);

  // A stored colour counts when the catalog has none.
  Catalog->WriteRegistryString(u"Colors"_s, u"P0"_s, u"clNavy"_s);
  plain->Assign(MakeCast(u"D.ksd"_s, many, 1).get());
  EXPECT_EQ(plain->Item(0)->FColor, clNavy);
}

TEST(ChartWizard, LightnessStaysInRange) {
  int r, g, b;
  ColorToRGBValues(ShiftLightness(clWhite, 50), r, g, b);
  EXPECT_EQ(QColor(r, g, b), QColor(Qt::white));
  ColorToRGBValues(ShiftLightness(clBlack, -50), r, g, b);
  EXPECT_EQ(QColor(r, g, b), QColor(Qt::black));
  ColorToRGBValues(ShiftLightness(0xF0F0F0, 50), r, g, b);
  EXPECT_LE(std::max({r, g, b}), 255);
}

// The catalog's range goes to the parameter's own axis; a second run leaves no empty axes;
// a brush makes an area series; captions by rows.
TEST(ChartWizard, BuildsTheChart) {
  TChartCatalog catalog;
  auto file = MakeCast(u"A.ksd"_s, CastColumns, 5);
  auto wiz = MakeWizard<TProfileWizard>();
  wiz->Assign(file.get());
  wiz->Item(2)->FBrush = bsSolid; // Conductivity filled
  TChart chart;
  wiz->AssignTo(&chart);
  wiz->AssignTo(&chart);
  ASSERT_EQ(chart.SeriesCount(), 3);
  EXPECT_EQ(chart.CustomAxisCount(), 2); // Temperature (with its Maximum), Conductivity
  EXPECT_EQ(chart.Series(0)->ClassName(), u"THorizLineSeries"_s);
  EXPECT_EQ(chart.Series(2)->ClassName(), u"THorizAreaSeries"_s);
  TChartAxis *temp = chart.Series(0)->GetHorizAxis();
  EXPECT_TRUE(temp->IsCustom());
  EXPECT_EQ(temp->Title().Caption, u"Temperature"_s);
  EXPECT_FALSE(temp->AutomaticMinimum());
  EXPECT_DOUBLE_EQ(temp->Minimum(), -2);
  EXPECT_DOUBLE_EQ(temp->Maximum(), 35);
  EXPECT_TRUE(chart.BottomAxis()->Automatic());
  EXPECT_TRUE(chart.LeftAxis()->Inverted());
  EXPECT_EQ(chart.Series(0)->YValues().ValueSource(), u"Depth"_s);
  EXPECT_EQ(wiz->WindowCaption(), u"Profile Chart"_s);

  auto one = MakeWizard<TProfileWizard>();
  one->Assign(MakeCast(u"B.ksd"_s, {u"Depth"_s, u"Temperature"_s}, 2).get());
  EXPECT_EQ(one->WindowCaption(), u"Temperature Profile"_s);

  auto ts = MakeWizard<TTimeSeriesWizard>();
  ts->Assign(MakeCast(u"C.ksd"_s, {u"Date/Time"_s, u"Sound Velocity"_s}, 2).get());
  TChart tchart;
  ts->AssignTo(&tchart);
  EXPECT_EQ(tchart.CustomAxis(0)->Title().Caption, u"Sound\rVelocity"_s);
  EXPECT_TRUE(tchart.Series(0)->XValues().DateTime());
  EXPECT_EQ(tchart.BottomAxis()->Title().Caption, u"Date/Time"_s);
}

TEST(ChartWizard, PolarAndHidingForgetsTheFile) {
  TChartCatalog catalog;
  auto file = MakeCast(u"CM.ksd"_s, {u"Date/Time"_s, u"Speed"_s, u"Direction"_s}, 3);
  auto wiz = MakeWizard<TPolarWizard>();
  wiz->Assign(file.get());
  wiz->show();
  EXPECT_FALSE(wiz->MultiParameter());
  EXPECT_EQ(wiz->Parameter_Label->text(), u"Magnitude:"_s);
  EXPECT_EQ(wiz->Against_Label->text(), u"Direction:"_s);
  EXPECT_FALSE(wiz->Grid->isVisible());
  ASSERT_EQ(wiz->GetItemCount(), 1);
  EXPECT_EQ(wiz->Item(0)->FSymbol, int(psDiamond));
  EXPECT_EQ(wiz->Item(0)->FPen, PenNone);
  TChart chart;
  wiz->AssignTo(&chart);
  auto *p = dynamic_cast<TPolarSeries *>(chart.Series(0));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->YValues().ValueSource(), u"Speed"_s);
  EXPECT_EQ(p->XValues().ValueSource(), u"Direction"_s);
  EXPECT_TRUE(p->ClockWiseLabels());
  EXPECT_DOUBLE_EQ(p->AngleIncrement(), 22.5);
  EXPECT_EQ(wiz->WindowCaption(), u"Polar Chart"_s);
  wiz->hide();
  EXPECT_EQ(wiz->DataFile(), nullptr);
  EXPECT_EQ(wiz->Series_Parameter->count(), 0); // the old file's columns are no longer offered
  EXPECT_THROW(wiz->Execute(true, 0), Exception);
}

// ---- Windows ----------------------------------------------------------------------------------

namespace {
struct TTwoFiles {
  TChartCatalog Catalog;
  std::unique_ptr<TksFile> A = MakeCast(u"A.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 50);
  std::unique_ptr<TksFile> B = MakeCast(u"B.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 30, 1);
  std::unique_ptr<TfrmTimeSeries> Form = MakeForm<TfrmTimeSeries>();
  std::unique_ptr<TTimeSeriesWizard> Wizard = MakeWizard<TTimeSeriesWizard>();
  TTwoFiles() {
    Wizard->Assign(A.get());
    Wizard->TChartWizard::AssignTo(Form.get());
    Form->SetDataFile(A.get());
    Form->AddFile(B.get());
    Form->SetCacheFiles(true);
    Form->DataChanged(B.get());
    FireRefresh(*Form);
  }
  TChartSeries *CopyOf(TksFile *File, int Index) {
    return Form->CachedFiles()->Items(Form->CachedFiles()->IndexOf(File))->GetSeries(Index);
  }
};
} // namespace

TEST(ChartForm, TwoCheckedFilesShowEachParameterTwice) {
  TTwoFiles t;
  EXPECT_EQ(t.Form->Chart()->SeriesCount(), 6); // 2 templates + 2 copies per file
  EXPECT_EQ(CopiesOf(*t.Form, t.A.get()), 2);
  EXPECT_EQ(CopiesOf(*t.Form, t.B.get()), 2);
  EXPECT_EQ(t.CopyOf(t.A.get(), 0)->LinePen().Width, 3);
  EXPECT_EQ(t.CopyOf(t.B.get(), 0)->LinePen().Width, 1);
  EXPECT_EQ(t.CopyOf(t.A.get(), 0)->Count(), 50);
  EXPECT_EQ(t.CopyOf(t.B.get(), 1)->Count(), 30);
  int legend = 0;
  for (int i = 0; i < t.Form->Chart()->SeriesCount(); ++i)
    legend += t.Form->Chart()->Series(i)->ShowInLegend();
  EXPECT_EQ(legend, 2);
  EXPECT_EQ(t.Form->windowTitle(), u"TimeSeries Chart"_s);

  t.Form->RemoveFile(t.B.get());
  FireRefresh(*t.Form);
  EXPECT_EQ(t.Form->Chart()->SeriesCount(), 4);
  t.Form->RemoveFile(t.A.get()); // the current file stays
  EXPECT_EQ(CopiesOf(*t.Form, t.A.get()), 2);

  // Freed elsewhere: its copies go, and nothing is loaded from it afterwards.
  t.Form->AddFile(t.B.get());
  t.Form->DataChanged(t.B.get());
  t.B.reset();
  FireRefresh(*t.Form);
  EXPECT_EQ(t.Form->Chart()->SeriesCount(), 4);
  EXPECT_EQ(t.Form->QueuedCount(), 0);
}

// One file unchecked and another checked, round after round: the window frees the first's copies
// and makes the other's, which may take the freed ones' memory. It draws the new file's points.
TEST(ChartForm, AFileCheckedAfterAnotherWasUncheckedDrawsItsOwnPoints) {
  TTwoFiles t;
  auto drawn = [&] {
    t.Form->Chart()->DrawToImage(600, 380);
    QList<double> firsts;
    for (int g = 0; g < t.Form->Chart()->graphCount(); ++g)
      if (!t.Form->Chart()->graph(g)->data()->isEmpty()) firsts << t.Form->Chart()->graph(g)->data()->begin()->value;
    return firsts;
  };
  std::vector<std::unique_ptr<TksFile>> files;
  TksFile *shown = t.B.get();
  double offset = 1;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(drawn().contains(12 + offset)); // the shown file's Conductivity
    t.Form->RemoveFile(shown);
    const double next = 5 + 10 * round; // the same rows as the other, other values
    files.push_back(MakeCast(u"C%1.ksd"_s.arg(round), {u"Date/Time"_s, u"Temperature"_s, u"Conductivity"_s}, 30, next));
    shown = files.back().get();
    t.Form->AddFile(shown);
    t.Form->DataChanged(shown);
    FireRefresh(*t.Form);
    const QList<double> now = drawn();
    EXPECT_TRUE(now.contains(11 + next) && now.contains(12 + next)) << round;
    EXPECT_FALSE(now.contains(12 + offset)) << round;
    offset = next;
  }
}

// A click on a point of the second file selects that file's record; a gap selects nothing.
TEST(ChartForm, ClickSelectsTheRecordOfThePointsFile) {
  TTwoFiles t;
  std::vector<std::pair<TObject *, int>> selected;
  t.Form->SetOnSelect(TOnSelectRecord::Bind(t.Form.get(), [&](TObject *Sender, TDateTime, double, int iRecord) {
    selected.push_back({Sender, iRecord});
  }));
  TChartSeries *b = t.CopyOf(t.B.get(), 0);
  t.Form->Series_Click(b, 7, 0, 0);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], std::make_pair(static_cast<TObject *>(t.B.get()), 7));

  // Through the mouse, at the pixel where the point was drawn.
  t.Form->Chart()->DrawToImage(600, 380);
  const QPoint at(b->GetHorizAxis()->CalcPosValue(b->XValues().Value(12)),
                  b->GetVertAxis()->CalcPosValue(b->YValues().Value(12)));
  EXPECT_TRUE(t.Form->Chart_Click(at));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[1].first, t.B.get());

  // A gap in A: the null point keeps its place and stands for no record.
  t.A->SetValue(1, 20, MissingValue);
  t.Form->DataRefresh(t.A.get());
  FireRefresh(*t.Form);
  TChartSeries *a = t.CopyOf(t.A.get(), 0);
  ASSERT_TRUE(a->IsNull(20));
  EXPECT_EQ(SeriesRecord(a, 21), 21);
  t.Form->Series_Click(a, 20, 0, 0);
  EXPECT_EQ(selected.size(), 2u);
}

// A polar chart's rings carry a round magnitude scale whose outer ring encloses every point, and
// a click on a drawn point selects its record.
TEST(ChartForm, PolarScaleAndClick) {
  TChartCatalog catalog;
  auto file = MakeCast(u"CM.ksd"_s, {u"Date/Time"_s, u"Speed"_s, u"Direction"_s}, 20);
  auto wiz = MakeWizard<TPolarWizard>();
  wiz->Assign(file.get());
  wiz->show();
  auto form = MakeForm<TfrmPolar>();
  wiz->TChartWizard::AssignTo(form.get());
  ASSERT_EQ(form->Chart()->SeriesCount(), 1);
  form->SetDataFile(file.get());
  FireRefresh(*form);
  std::vector<int> selected;
  form->SetOnSelect(TOnSelectRecord::Bind(form.get(), [&](TObject *, TDateTime, double, int iRecord) {
    selected.push_back(iRecord);
  }));
  TChart *chart = form->Chart();
  chart->DrawToImage(500, 500);
  EXPECT_DOUBLE_EQ(chart->PolarStep(), 5);
  EXPECT_DOUBLE_EQ(chart->PolarRadius(), 15); // speeds up to 12.9
  TChartSeries *s = chart->Series(0);
  ASSERT_EQ(s->Count(), 20);
  QPointF at;
  ASSERT_TRUE(chart->PolarToPixel(s, s->XValues().Value(12), s->YValues().Value(12), at));
  EXPECT_TRUE(form->Chart_Click(at.toPoint()));
  EXPECT_EQ(selected, std::vector<int>{12});
}

// Five changes within the refresh interval give one load of each series; copies are not
// cloned again for a chart that also holds a point series.
TEST(ChartForm, ChangesCoalesceAndCopiesStay) {
  TTwoFiles t;
  auto *points = new TPointSeries(t.Form.get());
  points->XValues().SetValueSource(u"Date/Time"_s);
  points->XValues().SetDateTime(true);
  points->YValues().SetValueSource(u"Conductivity"_s);
  t.Form->Chart()->AddSeries(points);
  t.Form->DataChanged(t.A.get());
  FireRefresh(*t.Form);
  TChartSeries *copy = t.CopyOf(t.A.get(), 0);
  EXPECT_EQ(points->Count(), 50);

  int loads = 0;
  t.Form->SetOnProgress([&](TObject *, const QString &Detail, int Increment, int, TProgressOptions) {
    if (!Detail.isEmpty() && Increment == 0) ++loads;
    return true;
  });
  for (int r = 50; r < 55; ++r) {
    t.A->SetValue(0, r, 45000.0 + r / 1440.0);
    t.A->SetValue(1, r, 1);
    t.A->SetValue(2, r, 2);
    t.Form->DataChanged(t.A.get());
  }
  EXPECT_TRUE(t.Form->Refresh_Timer()->Enabled());
  // A paint loads nothing: loading pumps messages, so it waits for the refresh timer.
  t.Form->Chart()->DrawToImage(300, 200);
  EXPECT_EQ(copy->Count(), 50);
  EXPECT_EQ(t.Form->QueuedCount(), 3);
  EXPECT_EQ(t.Form->Refresh_Timer()->Interval(), 100u);
  EXPECT_EQ(loads, 0);
  FireRefresh(*t.Form);
  EXPECT_EQ(loads, 0); // resumed at row 50, a load with no progress row
  EXPECT_EQ(t.CopyOf(t.A.get(), 0), copy);
  EXPECT_EQ(copy->Count(), 55);
  EXPECT_EQ(points->Count(), 55);
  EXPECT_EQ(t.Form->QueuedCount(), 0);

  // From the start the load reports once per series: three series, one load each.
  t.Form->DataRefresh(t.A.get());
  for (int i = 0; i < 4; ++i)
    t.Form->DataChanged(t.A.get());
  FireRefresh(*t.Form);
  EXPECT_EQ(loads, 3);
}

// Records coming faster than the refresh interval, as a recording's lines do, still reach the
// chart while they come: each change must not put the waiting refresh off again.
TEST(ChartForm, ChangesFasterThanTheIntervalStillShow) {
  TTwoFiles t;
  TChartSeries *copy = t.CopyOf(t.A.get(), 0);
  ASSERT_EQ(copy->Count(), 50);
  // counted in records, not in time: each gap is at least 20 ms however busy the machine, so the
  // last of them comes seconds after the first refresh was due
  const int records = 250;
  int changes = 0;
  for (int r = 50; copy->Count() == 50 && changes < records; ++r, ++changes) {
    for (int c = 0; c < 3; ++c)
      t.A->SetValue(c, r, c == 0 ? 45000.0 + r / 1440.0 : 1.0 * c);
    t.Form->DataChanged(t.A.get());
    QEventLoop gap; // a new record every 20 ms, five to an interval
    QTimer::singleShot(20, &gap, &QEventLoop::quit);
    gap.exec();
  }
  EXPECT_GT(copy->Count(), 50) << "the chart stood still for " << changes << " new records";
}

// A line that comes while the chart loads (a load pumps messages) waits for the next refresh:
// worked in the same one, a steady recording kept the refresh, and the event loop under it,
// going for as long as lines came.
TEST(ChartForm, ChangesDuringALoadWaitForTheNextRefresh) {
  TTwoFiles t;
  TChartSeries *copy = t.CopyOf(t.A.get(), 0);
  int rows = 50, loads = 0;
  bool feeding = true;
  auto addRow = [&] {
    for (int c = 0; c < 3; ++c)
      t.A->SetValue(c, rows, c == 0 ? 45000.0 + rows / 1440.0 : 1.0 * c);
    ++rows;
    t.Form->DataChanged(t.A.get());
  };
  t.Form->SetOnProgress([&](TObject *, const QString &Detail, int Increment, int Increments, TProgressOptions) {
    const bool loaded = Detail.isEmpty() && Increment == 0 && Increments == 0;
    if (loaded && ++loads < 100 && feeding) addRow();
    return true;
  });
  addRow();
  FireRefresh(*t.Form);
  EXPECT_EQ(loads, 2); // A's two copies, once each
  EXPECT_EQ(t.Form->QueuedCount(), 2);
  EXPECT_TRUE(t.Form->Refresh_Timer()->Enabled());
  feeding = false;
  FireRefresh(*t.Form);
  EXPECT_EQ(loads, 4);
  EXPECT_EQ(t.Form->QueuedCount(), 0);
  EXPECT_EQ(copy->Count(), rows);
}

TEST(ChartForm, RecordCursors) {
  TChartCatalog catalog;
  auto file = MakeCast(u"P.ksd"_s, {u"Depth"_s, u"Temperature"_s}, 5);
  file->SetValue(0, 0, 0);
  auto profile = MakeForm<TfrmProfile>();
  const struct {
    TksFile *Sender;
    double Depth;
    int Record;
    bool Shown;
    double Y;
  } cases[] = {{nullptr, 0, -1, false, 0},
               {nullptr, 12.5, -1, true, 12.5},
               {file.get(), 0, 0, true, 0},
               {file.get(), 5, 99, false, 0}};
  for (const auto &c : cases) {
    profile->SelectRecord(c.Sender, 0, c.Depth, c.Record);
    EXPECT_EQ(profile->Chart_Cursor()->Active(), c.Shown) << c.Depth << " " << c.Record;
    EXPECT_EQ(profile->Mouse_Cursor()->Active(), c.Shown);
    if (c.Shown) {
      EXPECT_DOUBLE_EQ(profile->Chart_Cursor()->YValue(), c.Y);
    }
  }
  auto ts = MakeForm<TfrmTimeSeries>();
  ts->SelectRecord(nullptr, 0, 0, -1);
  EXPECT_FALSE(ts->Chart_Cursor()->Active());
  ts->SelectRecord(nullptr, 45000.25, 0, -1);
  EXPECT_TRUE(ts->Chart_Cursor()->Active());
  EXPECT_DOUBLE_EQ(ts->Chart_Cursor()->XValue(), 45000.25);
  auto scatter = MakeForm<TfrmScatter>();
  scatter->SelectRecord(file.get(), 0, 0, 1);
  EXPECT_FALSE(scatter->Chart_Cursor()->Active());
  scatter->SetCacheFiles(true);
  EXPECT_FALSE(scatter->CacheFiles());
}

// A chart file keeps the templates only, never the window's cursor tools, and opens as a new
// window of its kind whose copies come back with the next change.
TEST(ChartForm, ChartFileRoundTrip) {
  // With the Debug switch too, the per-file copies stay out of the file.
  const bool debug = DebugMode;
  std::unique_ptr<TTwoFiles> made;
  for (int round = 0; round < 4; ++round) {
    if (round % 2 == 0) DebugMode = round == 2;
    if (round % 2 == 0) made = std::make_unique<TTwoFiles>();
    TTwoFiles &t = *made;
    TTempDir dir;
    const QString name = dir.File(u"cast.ksc"_s);
    t.Form->SaveChartFile(name);
    const QByteArray text = ReadAll(name);
    EXPECT_TRUE(text.startsWith("<?xml") || text.contains("<Template")) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains("Version=\"")) << "round " << round;
    EXPECT_FALSE(text.contains("TCursorTool")) << "round " << round;
    EXPECT_FALSE(text.contains("TColorBandTool")) << "round " << round;
    EXPECT_EQ(text.count("<TLineSeries"), 2) << "round " << round;

    std::vector<std::unique_ptr<TCustomChildForm>> made;
    TCustomChartForm *opened = OpenChartFile(name, [&](TChildFormType Kind) -> TCustomChildForm * {
      EXPECT_EQ(Kind, cfTimeSeries);
      made.emplace_back(NewChildForm<TfrmTimeSeries>(nullptr));
      return made.back().get();
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Chart()->SeriesCount(), 2);
    EXPECT_EQ(opened->Chart()->ToolCount(), 3); // its own two cursors and backdrop, no strays
    EXPECT_EQ(opened->Chart()->CustomAxisCount(), 2);
    opened->SetDataFile(t.A.get());
    FireRefresh(*opened);
    EXPECT_EQ(opened->Chart()->SeriesCount(), 4);
    EXPECT_EQ(opened->Chart()->Series(2)->Count(), 50);
    // Saved again from the reopened window: still the templates only.
    opened->SaveChartFile(name);
    EXPECT_EQ(ReadAll(name).count("<TLineSeries"), 2);
    EXPECT_FALSE(ReadAll(name).contains("TCursorTool"));
  }
  DebugMode = debug;
}

// Two columns of one title are two rows, each drawn from its own column, in the window, in
// its chart file and in the wizard opened on it; a chart file that names its columns by title
// only (saved before positions were kept) still opens and draws the first of the title.
TEST(ChartForm, TwoColumnsOfOneTitle) {
  TChartCatalog catalog;
  auto file = MakeCast(u"E.ksd"_s, {u"Date/Time"_s, u"Temperature"_s, u"Temperature"_s}, 5); // 11 and 12
  auto wiz = MakeWizard<TTimeSeriesWizard>();
  wiz->Assign(file.get());
  ASSERT_EQ(wiz->GetItemCount(), 2);
  EXPECT_NE(wiz->Item(0)->FColor, wiz->Item(1)->FColor);
  auto form = MakeForm<TfrmTimeSeries>();
  wiz->TChartWizard::AssignTo(form.get());
  auto firstValues = [&](TCustomChartForm &F) {
    F.SetDataFile(file.get());
    F.DataChanged(file.get());
    FireRefresh(F);
    std::vector<double> v;
    for (int i = 0; i < F.CachedFiles()->Items(0)->SeriesCount(); ++i) {
      TChartSeries *s = F.CachedFiles()->Items(0)->GetSeries(i);
      v.push_back(s->Count() ? s->YValues().Value(0) : MissingValue);
    }
    return v;
  };
  const std::vector<double> own{11, 12};
  EXPECT_EQ(firstValues(*form), own);

  TTempDir dir;
  const QString name = dir.File(u"twice.ksc"_s);
  form->SaveChartFile(name);
  std::vector<std::unique_ptr<TCustomChildForm>> made;
  auto open = [&](const QString &Name) {
    return OpenChartFile(Name, [&](TChildFormType) -> TCustomChildForm * {
      made.emplace_back(NewChildForm<TfrmTimeSeries>(nullptr));
      return made.back().get();
    });
  };
  TCustomChartForm *opened = open(name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(firstValues(*opened), own);
  auto again = MakeWizard<TTimeSeriesWizard>();
  again->Assign(opened->Chart());
  ASSERT_EQ(again->GetItemCount(), 2);
  EXPECT_EQ(again->Item(1)->FParameterColumn, 2);

  QString text = QString::fromUtf8(ReadAll(name));
  text.remove(QRegularExpression(u"<ValueColumn[^>]*>"_s));
  ASSERT_FALSE(text.contains(u"ValueColumn"_s));
  const QString byTitle = dir.File(u"bytitle.ksc"_s);
  WriteAll(byTitle, text.toUtf8());
  TCustomChartForm *old = open(byTitle);
  ASSERT_TRUE(old);
  EXPECT_EQ(firstValues(*old), std::vector<double>({11, 11}));
}

// The Properties command edits the chart live: a fixed axis range, a series colour, a log scale
// and a symbol show before the editor closes, and come back from the saved chart file.
TEST(ChartForm, PropertiesEditAndSave) {
  TTwoFiles t;
  TChart *chart = t.Form->Chart();
  ASSERT_GE(chart->CustomAxisCount(), 1);
  TChartAxis *axis = chart->CustomAxis(0);
  bool live = false;
  QTimer::singleShot(0, t.Form.get(), [&] {
    TChartEditor *e = t.Form->Chart_Editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Series_List->count(), 2); // the templates, not the per-file copies
    e->Axis_List->setCurrentIndex(chart->IndexOfAxis(axis));
    e->Axis_Automatic->setChecked(false);
    e->Axis_Minimum->setText(u"2.5"_s);
    e->Axis_Maximum->setText(u"40"_s);
    e->Axis_Logarithmic->setChecked(true);
    e->Series_List->setCurrentIndex(1);
    e->Series_Color->setText(u"#123456"_s);
    e->Series_Symbol->setCurrentText(u"Diamond"_s);
    e->Series_Width->setValue(2);
    live = !axis->Automatic() && axis->Minimum() == 2.5 && axis->Maximum() == 40 &&
           e->SeriesAt(1)->SeriesColor() == QColor(0x12, 0x34, 0x56);
    e->Close->click();
  });
  t.Form->Properties_Execute();
  EXPECT_TRUE(live);
  EXPECT_EQ(t.Form->Chart_Editor(), nullptr);
  chart->DrawToImage(600, 400);
  EXPECT_DOUBLE_EQ(axis->DrawMinimum(), 2.5);

  TTempDir dir;
  const QString name = dir.File(u"edited.ksc"_s);
  t.Form->SaveChartFile(name);
  std::vector<std::unique_ptr<TCustomChildForm>> made;
  TCustomChartForm *opened = OpenChartFile(name, [&](TChildFormType) -> TCustomChildForm * {
    made.emplace_back(NewChildForm<TfrmTimeSeries>(nullptr));
    return made.back().get();
  });
  ASSERT_TRUE(opened);
  TChartAxis *back = opened->Chart()->CustomAxis(0);
  EXPECT_FALSE(back->Automatic());
  EXPECT_DOUBLE_EQ(back->Minimum(), 2.5);
  EXPECT_DOUBLE_EQ(back->Maximum(), 40);
  EXPECT_TRUE(back->Logarithmic());
  TChartSeries *s = opened->Chart()->Series(1);
  EXPECT_EQ(s->SeriesColor(), QColor(0x12, 0x34, 0x56));
  EXPECT_TRUE(s->Pointer().Visible);
  EXPECT_EQ(s->Pointer().Style, psDiamond);
  EXPECT_EQ(s->LinePen().Width, 2);
}

namespace {
// The work in Qt's lists of children: a child that leaves its parent is looked for in the parent's
// list and those after it move up, so each leaving costs about the list's length. A parent freeing
// all its children does it in one pass, without this event.
class TChildListWork : public QObject {
public:
  TChildListWork() { qApp->installEventFilter(this); }
  ~TChildListWork() override { qApp->removeEventFilter(this); }
  long long Total = 0;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::ChildRemoved) Total += Watched->children().size() + 1;
    return false;
  }
};
} // namespace

// A chart file of tens of thousands of line series opens, draws with its legend and closes in
// work that grows with the series, not with their square (which took minutes for this one).
TEST(ChartForm, AChartOfManySeriesOpensAndClosesInLinearWork) {
  const int n = 20000;
  TTempDir dir;
  const QString name = dir.File(u"many.ksc"_s);
  QByteArray xml = "<?xml version=\"1.0\"?><Template><Chart Class=\"TChart\"><Legend Visible=\"True\"/>";
  for (int i = 0; i < n; ++i)
    xml += QStringLiteral("<TLineSeries Name=\"Series%1\"><Title Value=\"'T%1'\"/></TLineSeries>").arg(i).toUtf8();
  xml += "</Chart></Template>";
  WriteAll(name, xml);
  TCpuTimer took;
  TChildListWork work;
  std::unique_ptr<TCustomChildForm> made;
  TCustomChartForm *opened = OpenChartFile(name, [&](TChildFormType) -> TCustomChildForm * {
    made.reset(NewChildForm<TfrmTimeSeries>(nullptr));
    return made.get();
  });
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->Chart()->SeriesCount(), n);
  // Shown, passing through sizes as a window settles, and refreshed: built once, at the last size.
  int builds = 0;
  QObject::connect(opened->Chart(), &QCustomPlot::beforeReplot, [&] { ++builds; });
  opened->show();
  for (int w : {500, 620, 640})
    opened->Chart()->resize(w, 400);
  const auto refreshed = [&] { return !opened->Refresh_Timer() || !opened->Refresh_Timer()->Enabled(); };
  ASSERT_TRUE(WaitUntil([&] { return builds > 0 && refreshed(); }, Scaled(60000)));
  QCoreApplication::processEvents();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(opened->Chart()->viewport().width(), 640);
  for (int i = 0; i < 2; ++i) // drawn again over the first drawing
    EXPECT_FALSE(opened->Chart()->DrawToImage(600, 400).isNull());
  EXPECT_EQ(opened->Chart()->Series(n - 1)->Title(), u"T%1"_s.arg(n - 1));
  made.reset();
  // Each plottable and legend item left a list of thousands at each build: four thousand million
  // steps, where a list of a few dozen is left now.
  EXPECT_LT(work.Total, 1000LL * n) << "children looked for and moved";
  EXPECT_LT(took.elapsed(), ScaledMs(60000)) << n << " series took " << took.elapsed() << " ms of CPU";
}

TEST(ChartForm, RegisterFillsTheFourKinds) {
  ClearChildForms();
  RegisterChartForms();
  const auto &r = ChildFormRegister();
  EXPECT_EQ(r[cfTimeSeries].FormName, u"TimeSeries"_s);
  EXPECT_EQ(r[cfProfile].FormDescription, u"Profile Window"_s);
  EXPECT_TRUE(r[cfScatter].WizardClass);
  EXPECT_TRUE(FindChildFormClass(u"TfrmPolar"_s));
  std::unique_ptr<TCustomChildForm> polar(r[cfPolar].FormClass(nullptr));
  EXPECT_EQ(dynamic_cast<TCustomChartForm *>(polar.get())->ChartType(), csPolar);
  EXPECT_EQ(polar->DefaultAlign(), alRight);
  ClearChildForms();
}

// A time-series plot is white behind the lines, also where the window's colour is not.
TEST(ChartForm, TimeSeriesBackdropIsWhite) {
  TTwoFiles t;
  t.Form->SetCacheFiles(false);
  FireRefresh(*t.Form);
  t.Form->Chart()->SetColor(QColor(0xEF, 0xF6, 0xFD));
  QImage img = t.Form->Chart()->DrawToImage(600, 400);
  const QRect plot = t.Form->Chart()->ChartRect();
  ASSERT_TRUE(plot.isValid());
  const QPoint probe(plot.left() + plot.width() * 2 / 5 + 1, plot.top() + plot.height() / 9 + 1);
  EXPECT_EQ(img.pixelColor(probe), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(2, 2), QColor(0xEF, 0xF6, 0xFD));
}

// A recording made without time stamps has nothing to draw a time series against: the chart
// says why inside its plot, naming the file; so does a profile of a file without depths. Once the
// file has the column, the lines are drawn and the words go.
TEST(ChartForm, AFileWithoutTheColumnToDrawAgainstSaysWhy) {
  TChartCatalog catalog;
  const auto darkInTheMiddle = [](TChart *Chart) {
    const QImage img = Chart->DrawToImage(600, 400);
    const QRect plot = Chart->ChartRect();
    int dark = 0;
    for (int y = plot.center().y() - 12; y <= plot.center().y() + 12; ++y)
      for (int x = plot.left() + plot.width() / 4; x < plot.right() - plot.width() / 4; ++x)
        dark += qGray(img.pixel(x, y)) < 100;
    return dark;
  };
  auto untimed = MakeCast(u"DATA_20250101_000001.ksd"_s, {u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s}, 20);
  auto wiz = MakeWizard<TTimeSeriesWizard>();
  wiz->Assign(untimed.get());
  auto form = MakeForm<TfrmTimeSeries>();
  wiz->TChartWizard::AssignTo(form.get());
  ASSERT_EQ(form->Chart()->SeriesCount(), 3);
  form->SetDataFile(untimed.get());
  FireRefresh(*form);
  EXPECT_GT(darkInTheMiddle(form->Chart()), 50);
  EXPECT_EQ(form->Chart()->NoteText(),
            u"\"DATA_20250101_000001.ksd\" has no date and time column: its values cannot be drawn over time"_s);

  auto timed = MakeCast(u"DATA_20250101_000002.ksd"_s,
                        {u"Date/Time"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s}, 20);
  form->SetDataFile(timed.get());
  FireRefresh(*form);
  darkInTheMiddle(form->Chart());
  EXPECT_EQ(form->Chart()->NoteText(), QString());
  int points = 0;
  for (int i = 0; i < form->Chart()->SeriesCount(); ++i)
    points += form->Chart()->Series(i)->Count();
  EXPECT_EQ(points, 60); // the file's copies of the three series

  auto noDepth = MakeCast(u"P.ksd"_s, {u"Temperature"_s, u"Conductivity"_s}, 5);
  auto pwiz = MakeWizard<TProfileWizard>();
  pwiz->Assign(noDepth.get());
  auto profile = MakeForm<TfrmProfile>();
  pwiz->TChartWizard::AssignTo(profile.get());
  profile->SetDataFile(noDepth.get());
  FireRefresh(*profile);
  EXPECT_GT(darkInTheMiddle(profile->Chart()), 50);
  EXPECT_EQ(profile->Chart()->NoteText(), u"\"P.ksd\" has no column \"Depth\": nothing to draw"_s);
}
