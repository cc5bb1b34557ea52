// The main window with Quillet's real window kinds: each New command runs the kind's wizard and
// builds the window from it, the wizard opened from a window brings that window's settings back,
// and a chart file opens as a window of its kind.
#include "IconTheme.h"
#include "ShellTestSupport.h"
#include "ksChartForm.h"
#include "ksFileMenu.h"
#include "ksMainForm.h"
#include "ksValuesForm.h"
#include <QAction>
#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// A main window with one open data file, as Quillet's has.
class TFileMainForm : public TCustomMainForm {
public:
  TksFile *File = nullptr;
  TksFile *GetActiveFile() override { return File; }
  void SetActiveFile(TksFile *Value) override { File = Value; }
};

// A cast with current columns too, so every chart kind has something to plot.
std::unique_ptr<TksFile> MakeCurrentCast() {
  auto file = MakeCTDCast(10);
  file->SetFileName(u"/data/cast.ksd"_s);
  const int speed = file->Columns()->Count(), direction = speed + 1;
  file->AddColumn(u"Speed"_s, ntFloat, u"m/s"_s);
  file->AddColumn(u"Direction"_s, ntFloat, u"deg"_s);
  for (int r = 0; r < file->DataCount(); ++r) {
    file->SetValue(speed, r, 0.2 + r * 0.01);
    file->SetValue(direction, r, (r * 17) % 360);
  }
  return file;
}

struct TWindowsFixture : testing::Test {
  TShellCatalog Catalogue;
  TDialogScope Dialogs;
  std::unique_ptr<TksFile> File = MakeCurrentCast();
  std::unique_ptr<TFileMainForm> Form;
  TWindowsFixture() {
    SetIconTheme();
    ClearChildForms();
    RegisterValuesForm();
    RegisterChartForms();
    Form = NewMainForm<TFileMainForm>();
    Form->File = File.get();
    Form->resize(1000, 700);
    Form->show();
    QApplication::processEvents();
  }
  ~TWindowsFixture() override {
    Poll.reset();
    Form.reset();
    for (TChildFormRegister &e : ChildFormRegister())
      delete e.Wizard.data();
    ClearChildForms();
  }
  // Runs Script on the wizard of the next command once it shows modally, then presses Finish.
  std::unique_ptr<QTimer> Poll;
  template <class W> void OnWizard(std::function<void(W &)> Script) {
    Poll = std::make_unique<QTimer>();
    QObject::connect(Poll.get(), &QTimer::timeout, [this, Script] {
      auto *w = dynamic_cast<W *>(QApplication::activeModalWidget());
      if (!w) return;
      Poll->stop();
      Script(*w);
      w->FinishExecute(nullptr);
      if (w->isVisible()) {
        ADD_FAILURE() << "the wizard did not finish";
        w->done(mrCancel);
      }
    });
    Poll->start(5);
  }
  // The parameters of a chart's own series, in order.
  static QStringList Plotted(TCustomChartForm *Form) {
    QStringList l;
    for (TChartSeries *s : Form->TemplateSeries())
      l << (s->IsPolar() ? s->YValues().ValueSource() : s->MandatoryValueList().ValueSource());
    return l;
  }
  static QStringList Rows(TCustomChartWizard &W) {
    QStringList l;
    for (int i = 0; i < W.GetItemCount(); ++i)
      l << W.Item(i)->FParameter;
    return l;
  }
};
} // namespace

// Values from the ribbon: the window shows the rows checked in the wizard; the wizard opened
// from that window offers its panels again, checked, and finishing it keeps the same window.
TEST_F(TWindowsFixture, ValuesThroughTheMainWindow) {
  OnWizard<TwizValues>([](TwizValues &w) {
    ASSERT_GE(w.ItemCount(), 4);
    for (int i : {1, 3})
      w.Grid->SetRowChecked(i + w.Grid->FixedRows(), true);
    w.Items(3)->Format = u"0.000"_s;
  });
  Form->Action("New_Values")->trigger();
  ASSERT_EQ(Form->Children().size(), 1u);
  auto *values = dynamic_cast<TfrmValues *>(Form->Children().back());
  ASSERT_TRUE(values);
  ASSERT_EQ(values->ParameterCount(), 2);
  const QStringList shown{values->Parameters(0), values->Parameters(1)};
  EXPECT_EQ(values->Item(1)->Format(), "0.000");
  EXPECT_EQ(values->DataFile(), File.get());

  QStringList offered;
  OnWizard<TwizValues>([&](TwizValues &w) {
    for (int i = 0; i < w.ItemCount(); ++i)
      if (w.Checked(i)) offered << w.Items(i)->Parameter;
    EXPECT_GT(w.ItemCount(), 2); // the file's other parameters, unchecked
  });
  Form->New_Child_Wizard(values, cfValues);
  EXPECT_EQ(offered, shown);
  ASSERT_EQ(Form->Children().size(), 1u);
  ASSERT_EQ(values->ParameterCount(), 2);
  EXPECT_EQ(values->Parameters(0), shown[0]);
  EXPECT_EQ(values->Item(1)->Format(), "0.000");
}

// Each chart kind from the ribbon: a window of that kind plotting the wizard's rows; the wizard
// opened from the window (with a file open) shows the window's series, not the file's defaults;
// the window saved as a chart file opens through the File menu as a window of the same kind.
TEST_F(TWindowsFixture, ChartsThroughTheMainWindow) {
  TTempDir dir;
  const struct {
    const char *Action;
    TChildFormType Kind;
    TChartType Type;
  } kinds[] = {{"New_TimeSeries", cfTimeSeries, csTimeSeries},
               {"New_Profile", cfProfile, csProfile},
               {"New_Scatter", cfScatter, csScatter},
               {"New_Polar", cfPolar, csPolar}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.Action);
    const size_t before = Form->Children().size();
    QStringList chosen;
    OnWizard<TChartWizard>([&](TChartWizard &w) {
      EXPECT_EQ(w.ChartType(), k.Type);
      if (w.MultiParameter()) {
        ASSERT_GE(w.GetItemCount(), 3);
        for (int i = 2; i < w.GetItemCount(); ++i)
          w.Grid->SetRowChecked(i + w.Grid->FixedRows(), false);
      } else if (k.Type == csScatter) {
        w.Series_Parameter->setCurrentText(u"Temperature"_s);
        w.Series_Against->setCurrentText(u"Salinity"_s);
      }
      w.Item(0)->FColor = clFuchsia;
      for (int i = 0; i < w.GetItemCount(); ++i)
        if (w.Grid->GetRowChecked(i + w.Grid->FixedRows())) chosen << w.Item(i)->FParameter;
    });
    Form->Action(k.Action)->trigger();
    ASSERT_EQ(Form->Children().size(), before + 1);
    auto *chart = dynamic_cast<TCustomChartForm *>(Form->Children().back());
    ASSERT_TRUE(chart);
    EXPECT_TRUE(ChildFormRegister()[k.Kind].FormClass.IsClassOf(chart, QString()));
    EXPECT_EQ(chart->ChartType(), k.Type);
    EXPECT_EQ(chart->DataFile(), File.get());
    const QStringList plotted = Plotted(chart);
    EXPECT_EQ(plotted, chosen);
    ASSERT_FALSE(plotted.isEmpty());
    EXPECT_EQ(chart->TemplateSeries()[0]->SeriesColor(), ToQColor(clFuchsia));
    if (k.Type == csScatter || k.Type == csPolar) {
      EXPECT_EQ(plotted, QStringList{k.Type == csScatter ? u"Temperature"_s : u"Speed"_s});
    }

    QStringList rows;
    TColor first = clNone;
    OnWizard<TChartWizard>([&](TChartWizard &w) {
      rows = Rows(w);
      if (w.Item(0)) first = w.Item(0)->FColor;
    });
    Form->New_Child_Wizard(chart, k.Kind);
    EXPECT_EQ(rows, plotted);
    EXPECT_EQ(first, clFuchsia);
    ASSERT_EQ(Form->Children().size(), before + 1); // the same window, settings kept
    EXPECT_EQ(Plotted(chart), plotted);

    const QString name = dir.File(QString::fromLatin1(k.Action) + u".ksc"_s);
    chart->SaveChartFile(name);
    Dialogs->Files.push_back(name);
    Form->FileMenu()->Open_Execute();
    ASSERT_EQ(Form->Children().size(), before + 2);
    auto *opened = dynamic_cast<TCustomChartForm *>(Form->Children().back());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(ChildFormRegister()[k.Kind].FormClass.IsClassOf(opened, QString()));
    EXPECT_EQ(Plotted(opened), plotted);
  }
  EXPECT_TRUE(Form->Modified());
}

// A file that is not there, or a chart file without a chart, is an error that names it, says what
// it lacks and opens nothing. A chart on its own (the element a template holds) opens as a chart.
TEST_F(TWindowsFixture, OpenFileErrors) {
  TTempDir dir;
  const QString empty = dir.File(u"empty.ksc"_s), other = dir.File(u"other.ksc"_s), bare = dir.File(u"bare.ksc"_s);
  WriteAll(empty, "<?xml version=\"1.0\"?><Template Application=\"quillet\"/>");
  WriteAll(other, "<Drawing/>");
  WriteAll(bare, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Chart Class=\"TChart\"><Legend Visible=\"True\"/>"
                "<TLineSeries Name=\"Series1\"><Title Value=\"'Temperature'\"/></TLineSeries>"
                "<TPointSeries Name=\"Series2\"><Title Value=\"'Salinity'\"/></TPointSeries></Chart>");
  Form->OpenFile(nullptr, bare);
  ASSERT_EQ(Form->Children().size(), 1u);
  auto *chart = dynamic_cast<TCustomChartForm *>(Form->Children().front());
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->Chart()->SeriesCount(), 2);
  EXPECT_EQ(chart->Chart()->Series(0)->Title(), u"Temperature"_s);
  const struct {
    QString Name, Message;
  } cases[] = {{dir.File(u"gone.ksc"_s), u"File \""_s + dir.File(u"gone.ksc"_s) + u"\" does not exist"_s},
               {empty, u"Unable to open chart file \"empty.ksc\": it holds no chart (a <Chart> element inside its "
                       u"<Template>)"_s},
               {other, u"Unable to open chart file \"other.ksc\": it holds no chart (a <Chart> element inside its "
                       u"<Drawing>)"_s}};
  for (const auto &c : cases) {
    try {
      Form->OpenFile(nullptr, c.Name);
      ADD_FAILURE() << "no error for " << c.Name.toStdString();
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(Form->Children().size(), 1u);
}
