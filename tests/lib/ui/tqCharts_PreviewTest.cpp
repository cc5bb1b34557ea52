/*
 * Tests the chart preview form, which sizes an exported image or a printed page and shows the
 * chart on it. Image sizes are in pixels at the chosen resolution. In print mode the plot is the
 * paper less its margins, both edited in millimetres. TPointDecimals fixes "." as the decimal
 * point for the edits while a test runs. BuildChart makes a chart with legend check boxes, a
 * cursor, an inactive series and a yellow background. Execute changes these while it previews and
 * must put them back afterwards. Printing goes through the shared Printer(), here to a PDF file.
 */
#include "tqCharts_Preview.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqFunctions.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

namespace {

// "." decimals for the "%.1f" edits, put back afterwards.
class TPointDecimals {
public:
  // Copies all the format settings first, so the destructor restores every field, not just the
  // separator.
  TPointDecimals() : FSaved(FormatSettings()) { FormatSettings().DecimalSeparator = u'.'; }
  ~TPointDecimals() { FormatSettings() = FSaved; }

private:
  TFormatSettings FSaved;
};

void BuildChart(TChart &c) {
  auto *line = new TLineSeries(&c);
  c.AddSeries(line);
  line->SetTitle("Temperature");
  for (int i = 0; i < 50; ++i)
    line->AddXY(i, 10 + (i % 7));
  auto *off = new TPointSeries(&c);
  c.AddSeries(off);
  off->SetTitle("Switched off");
  off->AddXY(1, 1);
  off->SetActive(false);
  c.AddCursorTool()->SetXValue(20);
  c.Legend().SetCheckBoxes(true);
  c.SetColor(Qt::yellow);
}

// Counts pixels whose colour, ignoring alpha, is not white; both edges of the rectangle are
// included.
int NonWhite(const QImage &img, const QRect &r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

} // namespace

TEST(tqCharts_Preview, ImageSizeFromPaperMarginsAndResolution) {
  TPointDecimals dec;
  TChartPreviewForm f;
  // Building the form sets the ChartPreviewForm global to it.
  EXPECT_EQ(ChartPreviewForm, &f);
  // Export: the plot size at the chosen resolution.
  f.Resolution->setCurrentIndex(0);
  EXPECT_EQ(std::make_pair(f.ImageWidth(), f.ImageHeight()), std::make_pair(831, 283));
  EXPECT_EQ(f.Image_Width->text(), "831");
  f.Paper_Width->setText("5"); // 19 pixels: too small, the image keeps its size
  EXPECT_EQ(f.ImageWidth(), 831);
  f.Image_Width->setText("100000"); // beyond what a chart can be drawn at
  EXPECT_EQ(f.ImageWidth(), 831);

  // Print: the paper less the margins.
  f.Resolution->setCurrentIndex(1);
  // Print mode renames the size box, shows the margins and hides the export button.
  f.SetMode(cpPrint);
  EXPECT_EQ(f.Plot_Size->title(), "Paper Size");
  EXPECT_TRUE(f.Margins_Group->isVisibleTo(&f));
  EXPECT_FALSE(f.Export_Button->isVisibleTo(&f));
  // FormShow fills the paper boxes; the form starts at A4 landscape, 297 by 210 mm.
  f.FormShow();
  EXPECT_EQ(f.Paper_Size->currentText(), "A4");
  EXPECT_EQ(f.Orientation->currentText(), "Landscape");
  EXPECT_EQ(f.Paper_Width->text(), "297.0");
  EXPECT_EQ(f.Paper_Height->text(), "210.0");
  f.Orientation->setCurrentIndex(0);
  EXPECT_EQ(f.Paper_Width->text(), "210.0");
  EXPECT_EQ(f.Paper_Height->text(), "297.0");
  // At 150 dots an inch, A4 portrait less 15 mm margins on each side leaves 180 by 267 mm, or 1063
  // by 1577 pixels.
  EXPECT_EQ(std::make_pair(f.ImageWidth(), f.ImageHeight()), std::make_pair(1063, 1577));
  // Changing the orientation box also turns the shared printer's page.
  EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Portrait);
  f.Margins_Top->setText("25");
  // A 25 mm top margin leaves 297 - 25 - 15 = 257 mm, and 257 * 150 / 25.4 = 1517.7, which rounds
  // to 1518.
  EXPECT_EQ(f.ImageHeight(), 1518);
  f.Paper_Size->setCurrentText("Letter");
  // Letter's width of 8.5 inches shows as 215.9 mm.
  EXPECT_EQ(f.Paper_Width->text(), "215.9");
  // The printer set-up dialog's choice shows in the paper and orientation boxes.
  f.PrinterSetup = [](QPrinter &p) {
    p.setPageSize(QPageSize(QPageSize::A5));
    p.setPageOrientation(QPageLayout::Landscape);
    return true;
  };
  f.Printer_Setup_Execute();
  EXPECT_EQ(f.Paper_Size->currentText(), "A5");
  EXPECT_EQ(f.Orientation->currentText(), "Landscape");
  EXPECT_EQ(f.Paper_Width->text(), "210.0");
  EXPECT_EQ(f.Paper_Height->text(), "148.0");
}

TEST(tqCharts_Preview, DrawsThePaperAndDragsTheMargins) {
  TPointDecimals dec;
  TChart chart;
  BuildChart(chart);
  TChartPreviewForm f;
  f.SetChart(&chart);
  f.SetMode(cpPrint);
  f.Orientation->setCurrentIndex(0);
  f.Preview->setFixedSize(460, 634); // A4 portrait at 2 pixels a millimetre
  f.show();
  const QImage shot = f.Preview->grab().toImage();
  // Rectangles are left, top, right and bottom. The paper spans 420 by 594 pixels, which is 210 by
  // 297 mm at 2 pixels a millimetre. The 15 mm margins, 30 pixels, put the image at 50.
  EXPECT_EQ(f.PaperRect(), (TPreviewRect{20, 20, 440, 614}));
  EXPECT_DOUBLE_EQ(f.PlotRatio().X, 2.0);
  EXPECT_EQ(f.ImageRect(), (TPreviewRect{50, 50, 410, 584}));
  EXPECT_EQ(shot.pixel(30, 30) & 0xFFFFFF, 0xFFFFFFu);     // paper in the margin
  EXPECT_GT(NonWhite(shot, QRect(60, 60, 340, 500)), 500); // the chart on it

  const struct {
    QPoint P;
    TPreviewZone Zone;
  } zones[] = {{{50, 300}, pzLeft},   {{412, 300}, pzRight},       {{200, 48}, pzTop},    {{200, 584}, pzBottom},
               {{51, 52}, pzLeftTop}, {{409, 583}, pzRightBottom}, {{200, 300}, pzImage}, {{30, 300}, pzNone}};
  for (const auto &z : zones)
    EXPECT_EQ(f.ZoneAt(z.P), z.Zone) << z.P.x() << "," << z.P.y();

  // Dragging the left edge 10 pixels is 5 mm at 2 pixels a millimetre: the left margin goes from
  // 15 to 20 and the right one stays, leaving 175 mm.
  f.Preview_MouseDown({50, 300});
  f.Preview_MouseMove({60, 300});
  f.Preview_MouseUp();
  EXPECT_EQ(f.Margins_Left->text(), "20.0");
  EXPECT_EQ(f.Margins_Right->text(), "15.0");
  EXPECT_EQ(f.ImageWidth(), RoundHalfAway((210 - 35) * 150 / 25.4));
  f.Preview_MouseDown({200, 300}); // the whole image, down 20 pixels
  f.Preview_MouseMove({200, 320});
  f.Preview_MouseUp();
  // The 20-pixel move is 10 mm: the top margin grows from 15 to 25 and the bottom one shrinks to
  // 5, so the image keeps its size.
  EXPECT_EQ(f.Margins_Top->text(), "25.0");
  EXPECT_EQ(f.Margins_Bottom->text(), "5.0");
  f.hide();
}

TEST(tqCharts_Preview, PrintsToPdfAndPutsTheChartBack) {
  TPointDecimals dec;
  TTempDir dir;
  TChart chart;
  BuildChart(chart);
  const QString pdf = dir.File("chart.pdf");
  Printer().setOutputFileName(pdf);
  TChartPreviewForm f;
  bool printed = false;
  // Runs inside Execute's modal loop, while the chart is in its preview state.
  QTimer::singleShot(0, &f, [&] {
    // While the preview runs: no check boxes, white, no cursor, the inactive series unlisted.
    EXPECT_FALSE(chart.Legend().CheckBoxes());
    EXPECT_EQ(chart.Color(), QColor(Qt::white));
    EXPECT_FALSE(chart.Tool(0)->Active());
    EXPECT_FALSE(chart.Series(1)->ShowInLegend());
    EXPECT_TRUE(chart.Series(0)->ShowInLegend());
    EXPECT_FALSE(f.Preview->grab().isNull());
    printed = f.Print_Execute();
    f.accept();
  });
  // Accepting the form makes Execute answer true.
  EXPECT_TRUE(f.Execute(&chart, cpPrint));
  EXPECT_TRUE(printed);
  EXPECT_TRUE(chart.Legend().CheckBoxes());
  EXPECT_EQ(chart.Color(), QColor(Qt::yellow));
  EXPECT_TRUE(chart.Tool(0)->Active());
  EXPECT_TRUE(chart.Series(1)->ShowInLegend());
  // The inactive series is still inactive; the preview had only hidden its legend entry.
  EXPECT_FALSE(chart.Series(1)->Active());
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(4), "%PDF");
  // Printer() is shared, so its output file name is cleared again.
  Printer().setOutputFileName(QString());

  // Cancel answers false; the chart is forgotten when it goes.
  QTimer::singleShot(0, &f, [&] { f.Cancel_Button->click(); });
  EXPECT_FALSE(f.Execute(&chart, cpCopy));
  {
    // The chart is destroyed at the end of this block while the form still holds it.
    TChart gone;
    f.SetChart(&gone);
  }
  EXPECT_EQ(f.Chart(), nullptr);
  // With no chart, the aspect-ratio box is disabled.
  EXPECT_FALSE(f.Maintain_Aspect_Ratio->isEnabled());
}

TEST(tqCharts_Preview, ExportsByTheFileExtension) {
  TPointDecimals dec;
  TTempDir dir;
  TDialogScope dialogs;
  TChart chart;
  BuildChart(chart);
  TChartPreviewForm f;
  f.SetChart(&chart);
  f.SetMode(cpExport);
  f.Image_Width->setText("640");
  f.Image_Height->setText("400");
  const struct {
    const char *Name;
    bool Ok;
  } cases[] = {
      {"chart.png", true}, {"chart.JPG", true}, {"chart.pdf", true}, {"chart.jp", false}, {"chart.xyz", false}};
  for (const auto &k : cases) {
    const QString name = dir.File(k.Name);
    // The scripted dialogs answer the next file question with this name.
    dialogs->Files.push_back(name);
    try {
      EXPECT_TRUE(f.Export_Execute());
      EXPECT_TRUE(k.Ok) << k.Name;
      EXPECT_TRUE(QFile::exists(name)) << k.Name;
    } catch (const Exception &e) {
      EXPECT_FALSE(k.Ok) << k.Name;
      EXPECT_EQ(e.Message(), "Unable to detect format:" + name);
    }
  }
  EXPECT_EQ(dialogs->Shown.first(), "Export Chart As");
  // The next question offers the last name with its format's filter first.
  struct TCapture : TScriptedDialogs {
    TFileDialogRequest Last;
    bool FileDialog(TFileDialogRequest &r) override {
      Last = r;
      return false;
    }
  };
  auto capture = std::make_unique<TCapture>();
  TCapture *c = capture.get();
  auto previous = SetDialogs(std::move(capture));
  EXPECT_FALSE(f.Export_Execute());
  // The returned dialogs are the capture that c points to, so c stays valid while the checks run.
  const auto captured = SetDialogs(std::move(previous)); // keeps the capture alive for the checks
  EXPECT_EQ(c->Last.FileName, dir.File("chart.pdf"));
  EXPECT_EQ(c->Last.FilterIndex, 4);
  EXPECT_TRUE(c->Last.Filter.endsWith("|All Files (*.*)|*.*"));
  // The PNG kept the 640 by 400 size typed into the edits.
  EXPECT_EQ(QImageReader(dir.File("chart.png")).size(), QSize(640, 400));
  // An empty name stands for a cancelled question, which Export_Execute answers false.
  dialogs->Files.push_back(QString()); // cancelled
  EXPECT_FALSE(f.Export_Execute());
}

TEST(tqCharts_Preview, SizeAndMarginEditsStandInOneColumn) {
  TPointDecimals dec;
  TChart chart;
  BuildChart(chart);
  TChartPreviewForm f;
  f.SetChart(&chart);
  f.show();
  const QLineEdit *edits[] = {f.Image_Width,    f.Image_Height,  f.Margins_Top, f.Margins_Left,
                              f.Margins_Bottom, f.Margins_Right, f.Paper_Width, f.Paper_Height};
  for (TPreviewMode mode : {cpPrint, cpExport}) {
    f.SetMode(mode);
    QApplication::processEvents();
    // x holds the left edge of the first shown edit, and every later shown edit must share it.
    int x = -1, shown = 0;
    for (const QLineEdit *e : edits) {
      if (!e->isVisibleTo(&f)) continue;
      ++shown;
      const int ex = e->mapTo(&f, QPoint(0, 0)).x();
      if (x < 0) x = ex;
      EXPECT_EQ(ex, x) << mode << " " << e->text().toStdString();
      // Its label ends before it.
      for (const QLabel *l : f.findChildren<QLabel *>()) {
        if (l->buddy() != e) continue;
        // The point sizeHint's width along the label marks where its text ends, which must come
        // before the edits' column.
        EXPECT_LT(l->mapTo(&f, QPoint(l->sizeHint().width(), 0)).x(), x);
      }
    }
    // Each mode shows at least four of the eight edits.
    EXPECT_GE(shown, 4) << mode;
  }
  f.hide();
}
