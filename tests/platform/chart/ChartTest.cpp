/*
 * Checks TChart end to end: saving and loading, parsing of component text, exporting pictures, and
 * how it draws. BuildFullChart makes one chart with line, area, point, horizontal line, horizontal
 * area and polar series, two custom vertical axes placed as bands, a date-time bottom axis, null
 * and missing points, a cursor and a colour band; several tests reuse it. The drawing tests lay
 * the widget out, render it to a pixmap and then read pixels, or walk the QCustomPlot layout
 * elements (axis rects, legend items, graphs) to check positions on screen. Pixel colours are
 * compared on their low 24 bits only, so alpha is ignored.
 */
#include "Chart.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>
#include <cmath>

namespace {

// TDateTime counts whole days, so Day0 + i / 24.0 is i hours later and Day0 + 0.5 is half a day
// later.
const TDateTime Day0 = 45000.0; // 2023-03-15

// Every series kind, two band axes, a date-time axis, gaps, a cursor and a colour band.
void BuildFullChart(TChart &c) {
  c.Title().Text = "Every kind";
  c.Legend().SetCheckBoxes(true);
  c.SetBackWallTransparent(false);
  c.SetBackWallColor(QColor(0xF0, 0xFB, 0xFF));
  // As used with SetCustomVertAxis here, false gives a vertical axis; in BandTitlesKeepApart true
  // gives a horizontal one for SetCustomHorizAxis.
  TChartAxis *temp = c.AddCustomAxis(false);
  // Start and end positions are percentages of the plot height, as DrawsBandsInvertedAxesAndGaps
  // measures. This band covers 1 to 49 and the next covers 51 to 99, which leaves a strip of 2
  // between them.
  temp->SetStartPosition(1);
  temp->SetEndPosition(49);
  temp->Title().Caption = "Sound\rVelocity";
  TChartAxis *cond = c.AddCustomAxis(false);
  cond->SetStartPosition(51);
  cond->SetEndPosition(99);
  // The fixed range 30 to 40 holds every conductivity value, 32 + (i % 7), which runs from 32 to
  // 38. Inverting the axis puts 30 at the top of its band.
  cond->SetMinMax(30, 40);
  cond->SetInverted(true);
  // The unit is days, so 1.0 / 24 puts a tick every hour.
  c.BottomAxis()->SetIncrement(1.0 / 24);
  c.BottomAxis()->SetDateTimeFormat("hh:mm");

  auto *line = new TLineSeries(&c);
  c.AddSeries(line);
  line->SetTitle("Temperature");
  line->SetSeriesColor(Qt::red);
  line->XValues().SetDateTime(true);
  // The value sources are written even without data; SaveAndLoadKeepEveryProperty reads
  // "Date/Time" back from a chart saved without data.
  line->XValues().SetValueSource("Date/Time");
  line->YValues().SetValueSource("Temperature");
  line->SetCustomVertAxis(temp);
  line->LinePen().Width = 2;
  // The added list comes after X and Y, so it is ValueList(2), the index the round-trip test reads
  // back by name.
  TChartValueList *rec = line->AddValueList("Record");
  for (int i = 0; i < 48; ++i) {
    rec->Values.push_back(i);
    // The null point at index 20 must come back as IsNull(20) after loading. The MissingValue at
    // index 30 adds a second kind of hole.
    if (i == 20) line->AddNullXY(Day0 + i / 24.0, 10);         // a gap
    else line->AddXY(Day0 + i / 24.0, i == 30 ? MissingValue : 10 + std::sin(i / 5.0)); // and a missing value
  }
  auto *area = new TAreaSeries(&c);
  c.AddSeries(area);
  area->SetTitle("Conductivity");
  area->SetSeriesColor(Qt::blue);
  area->XValues().SetDateTime(true);
  area->SetCustomVertAxis(cond);
  area->Brush().Style = bsDiagCross;
  // The saved XML must contain ShowInEditor with the value False.
  area->SetShowInEditor(false);
  for (int i = 0; i < 48; ++i) area->AddXY(Day0 + i / 24.0, 32 + (i % 7));
  auto *points = new TPointSeries(&c);
  c.AddSeries(points);
  points->SetTitle("Samples");
  points->Pointer().Style = psDiamond;
  points->XValues().SetDateTime(true);
  points->SetVertAxis(aRightAxis);
  for (int i = 0; i < 48; i += 4) points->AddXY(Day0 + i / 24.0, i);
  auto *hline = new THorizLineSeries(&c);
  c.AddSeries(hline);
  hline->SetTitle("Profile");
  hline->SetHorizAxis(aTopAxis);
  for (int i = 0; i < 20; ++i) hline->AddXY(1480 + i, i);
  auto *harea = new THorizAreaSeries(&c);
  c.AddSeries(harea);
  harea->SetTitle("Profile area");
  harea->SetHorizAxis(aTopAxis);
  // An inactive series is still saved, so the reloaded chart has all 6 series.
  harea->SetActive(false);
  for (int i = 0; i < 20; ++i) harea->AddXY(1470 + i, i);
  auto *polar = new TPolarSeries(&c);
  c.AddSeries(polar);
  polar->SetTitle("Current");
  polar->SetRotationAngle(90);
  polar->SetClockWiseLabels(true);
  polar->Pointer().Visible = true;
  // Gives 12 points at 30 degree steps; the radius grows from 1 at 0 degrees to about 1.92 at 330
  // degrees.
  for (int a = 0; a < 360; a += 30) polar->AddPolar(a, 1 + a / 360.0);

  TCursorTool *cursor = c.AddCursorTool();
  cursor->SetStyle(cssVertical);
  // With hourly points over 48 hours, half a day in falls on the point at hour 12.
  cursor->SetXValue(Day0 + 0.5);
  cursor->SetSeries(line);
  TColorBandTool *band = c.AddColorBandTool();
  band->SetAxis(temp);
  // The band from 10.2 to 10.6 lies inside the temperature range, 10 + sin, which runs from 9 to
  // 11.
  band->SetStartValue(10.2);
  band->SetEndValue(10.6);
  band->SetColor(Qt::yellow);
}

// Counts the pixels whose RGB equals rgb, ignoring alpha. The cost is one pixel() call for each
// pixel of the image.
int CountColor(const QImage &img, QRgb rgb) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
  return n;
}

} // namespace

TEST(Chart, SaveAndLoadKeepEveryProperty) {
  TChart a;
  BuildFullChart(a);
  // true writes the data points as well. SaveToXMLText(false) further down writes the definition
  // only.
  const QString xml = a.SaveToXMLText(true);
  EXPECT_TRUE(xml.contains("<ShowInEditor Value=\"False\" />")) << xml.toStdString();

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.toUtf8().constData()));
  TChart b;
  b.LoadFromXML(doc.document_element());
  // Saving the loaded chart must give the same text character for character, so a property lost or
  // reordered by either side fails here.
  EXPECT_EQ(b.SaveToXMLText(true), xml);
  ASSERT_EQ(b.SeriesCount(), 6);
  // The axis link must point at b's own custom axis, not at a's, and the axis's parent must be b.
  EXPECT_EQ(b.Series(0)->CustomVertAxis(), b.CustomAxis(0));
  EXPECT_EQ(b.Series(0)->ValueList(2).Name(), "Record");
  EXPECT_TRUE(b.Series(0)->IsNull(20));
  EXPECT_EQ(b.Axis(0)->ParentChart(), &b);
  // Drawing both charts at the same size must give the same pixels, which covers drawing state
  // that the XML comparison cannot see.
  EXPECT_EQ(a.DrawToImage(640, 480), b.DrawToImage(640, 480));

  // The component text form carries the same chart.
  TChart c;
  // XMLToText turns the XML into the object/end component text, and LoadFromText parses it back to
  // the same XML.
  c.LoadFromText(TChart::XMLToText(doc.document_element()));
  EXPECT_EQ(c.SaveToXMLText(true), xml);

  // Without data only the definition is written.
  TChart d;
  pugi::xml_document doc2;
  doc2.load_string(a.SaveToXMLText(false).toUtf8().constData());
  d.LoadFromXML(doc2.document_element());
  EXPECT_EQ(d.SeriesCount(), 6);
  EXPECT_EQ(d.Series(0)->Count(), 0);
  EXPECT_EQ(d.Series(0)->XValues().ValueSource(), "Date/Time");
}

TEST(Chart, TextThatIsNoChartIsRefused) {
  // In order: whitespace only, XML given to the text loader, a root that is not TChart, a block
  // without end, and a line that is no property.
  const struct {
    const char *Text, *Message;
  } cases[] = {
      {"  \r\n", SChartEmptyFile},
      {"<TChart/>", SChartWrongFormat},
      {"object TLineSeries\r\nend", SChartInvalid},
      {"object TChart\r\n  Title.Text = 'x'", SChartInvalid},
      {"object TChart\r\n  nonsense\r\nend", SChartInvalid},
  };
  for (auto &k : cases) {
    TChart c;
    c.Title().Text = "kept";
    try {
      c.LoadFromText(k.Text);
      ADD_FAILURE() << k.Text;
    } catch (const EChartFileError &e) {
      EXPECT_EQ(e.Message(), k.Message) << k.Text;
    }
    // A failed load must leave the earlier state in place, here the title set before the attempt.
    EXPECT_EQ(c.Title().Text, "kept");
  }
  // Unknown properties are skipped; known ones in any case load.
  TChart c;
  // "legend.visible" in lower case must still match. In the title, '' stands for one quote and #13
  // joins character 13, which gives "It's\rtwo". The unknown property is skipped without an error.
  c.LoadFromText("object TChart\r\n  legend.visible = False\r\n  Unknown.Thing = 3\r\n  object TLineSeries\r\n    Title = 'It''s'#13'two'\r\n  end\r\nend\r\n");
  EXPECT_FALSE(c.Legend().Visible());
  ASSERT_EQ(c.SeriesCount(), 1);
  EXPECT_EQ(c.Series(0)->Title(), "It's\rtwo");
}

TEST(Chart, ClassesAndPropertiesAreFoundByName) {
  TChartPropertyKind k;
  // Class names are found without regard to case. A class not known to the chart gives nullptr,
  // and a property from another series class gives false.
  EXPECT_TRUE(FindChartClass("tchart")->IsChart);
  EXPECT_TRUE(FindChartClass("THorizAreaSeries")->IsSeries);
  EXPECT_EQ(FindChartClass("TButton"), nullptr);
  EXPECT_TRUE(FindChartProperty("TChart", "legend", k));
  EXPECT_EQ(k, pkObject);
  EXPECT_TRUE(FindChartProperty("TPolarSeries", "AngleIncrement", k));
  EXPECT_EQ(k, pkFloat);
  EXPECT_TRUE(FindChartProperty("TLineSeries", "ShowInEditor", k));
  EXPECT_EQ(k, pkBoolean);
  EXPECT_FALSE(FindChartProperty("TLineSeries", "AngleIncrement", k));
}

TEST(Chart, DrawsBandsInvertedAxesAndGaps) {
  TChart c;
  // A fixed widget size makes ChartRect and the pixel positions below repeatable.
  c.resize(800, 600);
  c.Legend().SetVisible(false);
  TChartAxis *upper = c.AddCustomAxis(false), *lower = c.AddCustomAxis(false);
  upper->SetStartPosition(1);
  upper->SetEndPosition(49);
  lower->SetStartPosition(51);
  lower->SetEndPosition(99);
  lower->SetInverted(true);
  auto *s = new TLineSeries(&c);
  c.AddSeries(s);
  s->SetCustomVertAxis(upper);
  s->SetSeriesColor(QColor(255, 0, 0));
  s->AddXY(0, 1);
  s->AddXY(4, 1);
  // The null point at x = 4 breaks the line, so nothing joins x = 4 to x = 6 and the pixel at x =
  // 5 stays free of red.
  s->AddNullXY(4, 1);
  s->AddXY(6, 1);
  s->AddXY(10, 1);
  // With the range 0 to 2, every point at y = 1 sits halfway down the upper band.
  upper->SetMinMax(0, 2);
  auto *t = new TLineSeries(&c);
  c.AddSeries(t);
  t->SetCustomVertAxis(lower);
  t->AddXY(0, 0);
  t->AddXY(10, 100);
  c.Repaint();

  const QRect r = c.ChartRect();
  ASSERT_TRUE(r.isValid());
  // For a plot 500 px high, value 2 maps to top + 5 and value 0 to top + 245, with 2 px of
  // tolerance.
  EXPECT_NEAR(upper->CalcPosValue(2), r.top() + 0.01 * r.height(), 2);
  EXPECT_NEAR(upper->CalcPosValue(0), r.top() + 0.49 * r.height(), 2);
  EXPECT_NEAR(lower->CalcPosValue(0), r.top() + 0.51 * r.height(), 2); // inverted: minimum on top
  EXPECT_NEAR(lower->CalcPosValue(100), r.top() + 0.99 * r.height(), 2);

  const QImage img = c.toPixmap(800, 600).toImage();
  // The red line runs along this row. The lambda also looks one row above and one below, to allow
  // for the pen width.
  const int y = upper->CalcPosValue(1);
  auto red = [&](double x) {
    const int px = c.BottomAxis()->CalcPosValue(x);
    for (int dy = -1; dy <= 1; ++dy)
      if ((img.pixel(px, y + dy) & 0xFFFFFF) == 0xFF0000) return true;
    return false;
  };
  EXPECT_TRUE(red(2));
  EXPECT_FALSE(red(5)); // the gap
  EXPECT_TRUE(red(8));
}

TEST(Chart, LegendCheckBoxHidesSeries) {
  TChart c;
  c.resize(600, 400);
  c.Legend().SetCheckBoxes(true);
  auto *s = new TLineSeries(&c);
  c.AddSeries(s);
  s->SetTitle("Temperature");
  s->SetSeriesColor(QColor(0, 0, 255));
  s->LinePen().Width = 3;
  for (int i = 0; i < 10; ++i) s->AddXY(i, i);
  int checks = 0;
  // Counts OnLegendCheck calls, which must be exactly one after a single click.
  c.OnLegendCheck = TNotifyEvent::Bind(&c, [&](TObject *) { ++checks; });
  c.show();
  c.Repaint();
  // With a 3 px line across the plot, well over 500 pixels are pure blue.
  EXPECT_GT(CountColor(c.toPixmap(600, 400).toImage(), qRgb(0, 0, 255)), 500);

  // The legend sits right of the plot; click its only row.
  const QRect plot = c.ChartRect();
  // Walks down a column 20 px right of the plot until it meets a legend item, then takes that
  // item's centre. at.y() stays 0 when no item is found.
  QPoint at(plot.right() + 20, 0);
  for (int y = plot.top(); y < plot.bottom(); ++y) {
    QCPLayoutElement *e = c.layoutElementAt(QPointF(at.x(), y));
    if (e && dynamic_cast<QCPAbstractLegendItem *>(e)) {
      at = dynamic_cast<QCPAbstractLegendItem *>(e)->rect().center();
      break;
    }
  }
  ASSERT_GT(at.y(), 0) << "no legend row found";
  at.setX(at.x() - 10);
  QTest::mouseClick(&c, Qt::LeftButton, {}, at);
  EXPECT_FALSE(s->Active());
  EXPECT_EQ(checks, 1);
  c.Repaint();
  // With the series inactive, its plotted line is gone and fewer than 100 blue pixels are left.
  EXPECT_LT(CountColor(c.toPixmap(600, 400).toImage(), qRgb(0, 0, 255)), 100); // only the legend's sample
}

TEST(Chart, ExportsPicturesAndDocuments) {
  TTempDir dir;
  TChart c;
  BuildFullChart(c);
  const struct {
    const char *Name, *Magic;
  } files[] = {{"chart.png", "\x89PNG"}, {"chart.jpg", "\xFF\xD8\xFF"}, {"chart.bmp", "BM"}, {"chart.pdf", "%PDF"}};
  for (auto &f : files) {
    const QString name = dir.File(f.Name);
    // The picture files are read back and must have exactly the size asked for, 831 by 283.
    c.ExportToFile(name, 831, 283);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.Name;
    EXPECT_TRUE(file.read(8).startsWith(f.Magic)) << f.Name;
    if (!QString(f.Name).endsWith("pdf")) {
      EXPECT_EQ(QImageReader(name).size(), QSize(831, 283)) << f.Name;
    }
  }
  // A zero width, an oversized width and a negative height each throw, and none of them leaves
  // bad.png behind.
  for (QSize bad : {QSize(0, 100), QSize(100000, 100), QSize(100, -1)})
    EXPECT_THROW(c.ExportToFile(dir.File("bad.png"), bad.width(), bad.height()), Exception);
  EXPECT_FALSE(QFile::exists(dir.File("bad.png")));
  // An unknown extension and a directory that does not exist each throw as well.
  EXPECT_THROW(c.ExportToFile(dir.File("chart.xyz"), 100, 100), Exception);
  EXPECT_THROW(c.ExportToFile(dir.File("missing/chart.png"), 100, 100), Exception);
}

// Pictures for a reviewer: a time series over two days and a profile with depth downwards.
TEST(Chart, ArtefactsForReview) {
  // Writes the images under an artefacts directory in the build tree; mkpath creates it, with any
  // missing parents.
  const QString out = QString(QUILLET_BINARY_DIR) + "/artefacts";
  QDir().mkpath(out);
  {
    TChart c;
    c.Title().Text = "Time Series";
    c.BottomAxis()->Title().Caption = "Date/Time";
    c.BottomAxis()->SetIncrement(0.25);
    c.BottomAxis()->SetDateTimeFormat("dd hh:mm");
    const char *names[] = {"Temperature", "Conductivity", "Pressure"};
    QColor colors[] = {Qt::red, QColor(0, 128, 0), Qt::blue};
    for (int k = 0; k < 3; ++k) {
      TChartAxis *a = c.AddCustomAxis(false);
      // The three bands cover 1 to 32.3, 34.3 to 65.7 and 67.7 to 99 percent of the height.
      a->SetStartPosition(k * 100.0 / 3 + 1);
      a->SetEndPosition((k + 1) * 100.0 / 3 - 1);
      a->Title().Caption = names[k];
      auto *s = new TLineSeries(&c);
      c.AddSeries(s);
      s->SetTitle(names[k]);
      s->SetSeriesColor(colors[k]);
      s->XValues().SetDateTime(true);
      s->SetCustomVertAxis(a);
      // Gives 288 steps of 1/144 day, that is 10 minutes, over two days. Index 100 is a null point
      // and 101 to 110 are left out, which opens a gap.
      for (int i = 0; i < 2 * 24 * 6; ++i) {
        if (i == 100) s->AddNullXY(Day0 + i / 144.0, 0);
        else if (i < 100 || i > 110) s->AddXY(Day0 + i / 144.0, 10 * k + 3 * std::sin(i / 20.0 + k));
      }
    }
    // Puts the cursor exactly one day after the first point.
    c.AddCursorTool()->SetXValue(Day0 + 1);
    c.ExportToFile(out + "/timeseries.png", 1200, 800);
  }
  {
    TChart c;
    c.Title().Text = "Profile";
    // Inverted, depth 0 is at the top, as the check at the end of this block confirms.
    c.LeftAxis()->SetInverted(true);
    c.LeftAxis()->Title().Caption = "Depth";
    TChartAxis *sv = c.AddCustomAxis(true), *t = c.AddCustomAxis(true);
    sv->SetStartPosition(1), sv->SetEndPosition(49), sv->Title().Caption = "Sound Velocity";
    t->SetStartPosition(51), t->SetEndPosition(99), t->Title().Caption = "Temperature";
    auto *s1 = new THorizLineSeries(&c), *s2 = new THorizLineSeries(&c);
    c.AddSeries(s1), c.AddSeries(s2);
    s1->SetTitle("Sound Velocity"), s2->SetTitle("Temperature"), s2->SetSeriesColor(Qt::blue);
    s1->SetCustomHorizAxis(sv), s2->SetCustomHorizAxis(t);
    for (int d = 0; d <= 200; ++d) {
      // Temperature falls smoothly from about 20 near the surface to 8 at depth. At d = 40 it is 8
      // + 12 / 2 = 14.
      const double temp = 8 + 12 / (1 + std::exp((d - 40) / 8.0));
      s1->AddXY(1449.2 + 4.6 * temp - 0.055 * temp * temp + 0.016 * d, d);
      s2->AddXY(temp, d);
    }
    auto *band = c.AddColorBandTool();
    band->SetAxis(c.LeftAxis());
    band->SetStartValue(30), band->SetEndValue(50);
    c.ExportToFile(out + "/profile.png", 800, 1000);
    EXPECT_LT(c.LeftAxis()->CalcPosValue(0), c.LeftAxis()->CalcPosValue(200)); // depth grows downwards
  }
  {
    TChart c;
    BuildFullChart(c);
    c.ExportToFile(out + "/everykind.png", 1000, 700);
  }
}

TEST(Chart, LegendFrameIsWhollyInsideThePicture) {
  TChart c;
  c.resize(500, 300);
  c.Legend().SetCheckBoxes(true);
  for (const char *title : {"Temperature (degC)", "Salinity gyp"}) {
    auto *s = new TLineSeries(&c);
    c.AddSeries(s);
    s->SetTitle(title);
    for (int i = 0; i < 10; ++i)
      s->AddXY(i, i);
  }
  c.show();
  c.Repaint();
  const QImage shot = c.toPixmap(500, 300).toImage();
  QCPLegend *legend = nullptr;
  // Scans down column x = 480, near the right edge of a 500 px picture, for the first legend item
  // and takes the legend it belongs to.
  for (int y = 0; y < 300 && !legend; ++y)
    if (auto *item = dynamic_cast<QCPAbstractLegendItem *>(c.layoutElementAt(QPointF(480, y))))
      legend = item->parentLegend();
  ASSERT_NE(legend, nullptr);
  const QRect frame = legend->outerRect();
  // drawRect puts the right and bottom lines one pixel beyond the rectangle.
  ASSERT_LT(frame.right() + 1, shot.width());
  ASSERT_LT(frame.bottom() + 1, shot.height());
  // The column just right of the frame holds the right border line, so each of its pixels must be
  // black from top to bottom.
  for (int y = frame.top(); y <= frame.bottom(); ++y)
    EXPECT_EQ(qGray(shot.pixel(frame.right() + 1, y)), 0) << y;
  // The last row's text keeps a pixel clear of the bottom line.
  for (int x = frame.left() + 2; x < frame.right(); ++x)
    EXPECT_GT(qGray(shot.pixel(x, frame.bottom())), 128) << x;
}

// A legend of more series than it has room for shows the first ones at their own height, in
// order, and leaves the rest out of sight, never all of them squeezed into the room (which took
// work growing with the square of the series at every redraw).
TEST(Chart, ALegendOfMoreSeriesThanFitShowsTheFirstAtTheirHeight) {
  TChart c;
  c.resize(500, 300);
  c.Legend().SetCheckBoxes(true);
  // 2000 rows are far more than fit in 300 px, so only the first rows can be shown.
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    auto *s = new TLineSeries(&c);
    c.AddSeries(s);
    s->SetTitle(QStringLiteral("T%1").arg(i));
  }
  c.show();
  c.Repaint();
  QCPLegend *legend = nullptr;
  // elements(true) searches the layout recursively; the first QCPLegend found is used.
  for (QCPLayoutElement *e : c.plotLayout()->elements(true))
    if (!legend) legend = qobject_cast<QCPLegend *>(e);
  ASSERT_NE(legend, nullptr);
  ASSERT_EQ(legend->itemCount(), n);
  int shown = 0;
  // Counts the leading visible items. The loop below requires every later item to be hidden.
  while (shown < n && legend->item(shown)->visible())
    ++shown;
  // Somewhere between 6 and 39 rows fit, depending on font and margins.
  EXPECT_GT(shown, 5);
  EXPECT_LT(shown, 40);
  for (int i = 0; i < n; ++i) {
    QCPAbstractLegendItem *item = legend->item(i);
    SCOPED_TRACE(i);
    ASSERT_EQ(item->visible(), i < shown);
    if (i >= shown) continue;
    // Each shown row keeps its minimum height rather than being squeezed, lies inside the legend,
    // and sits below the row before it.
    ASSERT_EQ(item->outerRect().height(), item->minimumOuterSizeHint().height());
    EXPECT_TRUE(legend->rect().contains(item->outerRect())) << legend->rect().bottom() << " " << item->outerRect().bottom();
    if (i > 0) {
      EXPECT_GT(item->outerRect().top(), legend->item(i - 1)->outerRect().bottom());
    }
  }
}

// Hundreds of points to a pixel column: the drawing keeps each column's extremes (a one-point
// spike shows at its height), keeps a gap open, and takes in points appended after a draw.
TEST(Chart, DenseSeriesKeepsSpikesGapsAndNewPoints) {
  TChart c;
  c.resize(800, 600);
  c.Legend().SetVisible(false);
  auto *s = new TLineSeries(&c);
  c.AddSeries(s);
  s->SetSeriesColor(QColor(255, 0, 0));
  // 400000 points on about 800 px is roughly 500 points for each pixel column.
  constexpr int N = 400000;
  s->BeginUpdate();
  for (int i = 0; i < N; ++i) {
    // Only index 150001 jumps to 10. All other values stay between 0.1 and 0.9, so only a column
    // that keeps its maximum shows the spike.
    const double y = i == 150001 ? 10 : 0.5 + 0.4 * std::sin(i / 3000.0);
    // 12000 null points from 250000 to 261999 make the gap, and column 256000 lies inside it.
    if (i >= 250000 && i < 262000) s->AddNullXY(i, y);
    else s->AddXY(i, y);
  }
  s->EndUpdate();
  // The axis leaves 20000 of room on the right for the points appended later.
  c.BottomAxis()->SetMinMax(0, N + 20000);
  c.LeftAxis()->SetMinMax(-1, 12);
  c.Repaint();
  // Lines are smoothed: any strongly red pixel counts.
  auto isRed = [](QRgb p) { return qRed(p) >= 200 && qRed(p) - qGreen(p) >= 60 && qRed(p) - qBlue(p) >= 60; };
  // Searches a box of (2dx+1) by (2dy+1) pixels around the mapped point, clipped to the image.
  auto redNear = [&](const QImage &img, double x, double y, int dx, int dy) {
    const int px = c.BottomAxis()->CalcPosValue(x), py = c.LeftAxis()->CalcPosValue(y);
    for (int i = -dx; i <= dx; ++i)
      for (int j = -dy; j <= dy; ++j)
        if (img.rect().contains(px + i, py + j) && isRed(img.pixel(px + i, py + j))) return true;
    return false;
  };
  auto anyRedInColumn = [&](const QImage &img, double x) {
    const int px = c.BottomAxis()->CalcPosValue(x);
    // Scans every row of the plot in the pixel column of x.
    for (int py = c.ChartRect().top(); py <= c.ChartRect().bottom(); ++py)
      if (isRed(img.pixel(px, py))) return true;
    return false;
  };
  QImage img = c.toPixmap(800, 600).toImage();
  // The spike is looked for just below its peak, within one pixel sideways and two rows up or
  // down.
  EXPECT_TRUE(redNear(img, 150001, 9.9, 1, 2)); // the spike's top
  EXPECT_TRUE(anyRedInColumn(img, 100000));
  EXPECT_FALSE(anyRedInColumn(img, 256000)); // inside the gap
  // Appended after a draw, as a recording adds them: a second spike in the new points.
  for (int i = N; i < N + 10000; ++i)
    s->AddXY(i, i == N + 5003 ? -0.8 : 0.5);
  c.Repaint();
  img = c.toPixmap(800, 600).toImage();
  // The second spike, down to -0.8 among values of 0.5, must appear, while the first spike and the
  // gap must stay as they were drawn before.
  EXPECT_TRUE(redNear(img, N + 5003, -0.75, 1, 2));
  EXPECT_TRUE(redNear(img, 150001, 9.9, 1, 2));
  EXPECT_FALSE(anyRedInColumn(img, 256000));
}

// A series freed and another made in its memory before the next draw, filled as often as the
// first: the new one draws its own points.
TEST(Chart, ASeriesMadeWhereAFreedOneWasDrawsItsOwnPoints) {
  TChart c;
  c.resize(400, 300);
  auto fill = [&c](TChartSeries *S, double Base) {
    c.AddSeries(S);
    S->BeginUpdate();
    for (int i = 0; i < 10; ++i)
      S->AddXY(i, Base + i);
    S->EndUpdate();
  };
  // the same memory for both, as an allocator gives it back (a sanitizer's does not)
  alignas(TLineSeries) unsigned char memory[sizeof(TLineSeries)];
  // The series is built with no parent and handed to the chart by AddSeries. After placement new
  // it must be destroyed explicitly.
  auto *freed = new (memory) TLineSeries(nullptr);
  fill(freed, 100);
  c.Repaint();
  freed->~TLineSeries();
  auto *made = new (memory) TLineSeries(nullptr);
  fill(made, 500);
  c.Repaint();
  // Only one graph must remain: the freed series' graph is gone. The first value 500 is Base + 0
  // of the new series, where the freed one had 100.
  ASSERT_EQ(c.graphCount(), 1);
  EXPECT_EQ(c.graph(0)->data()->begin()->value, 500);
  made->~TLineSeries();
}

// Five quantities of a profile side by side on narrow bottom bands: each axis shows fewer ticks
// rather than labels over each other or over the labels of the axis beside it.
// Titles of bands side by side keep apart, however narrow the bands: smaller, then shortened;
// where there is room they stay as they are.
TEST(Chart, BandTitlesKeepApart) {
  const char *titles[] = {"Temperature", "Conductivity", "Salinity", "Sound\rVelocity", "Density"};
  // At 1400 px the titles stay unchanged: 8 pt and no ellipsis. At 450 and 150 px they must shrink
  // or be shortened just enough to keep apart.
  for (int width : {1400, 450, 150}) {
    SCOPED_TRACE(width);
    TChart c;
    c.Legend().SetVisible(false);
    for (int i = 0; i < 5; ++i) {
      TChartAxis *a = c.AddCustomAxis(true);
      // Band i covers i * 20 + 1 to i * 20 + 19 percent of the width; band 2, for example, covers
      // 41 to 59.
      a->SetStartPosition(i * 20 + 1);
      a->SetEndPosition(i * 20 + 19);
      a->Title().Caption = QString::fromLatin1(titles[i]);
      a->Title().FontSize = 8;
      auto *s = new TLineSeries(&c);
      c.AddSeries(s);
      s->SetCustomHorizAxis(a);
      s->AddXY(i, 0);
      s->AddXY(i + 1, 100);
    }
    // Drawing lays out the axes, so the fonts and labels read below are the ones used on screen.
    c.DrawToImage(width, 500);
    std::vector<std::pair<int, int>> spans; // each title's left and right
    for (QCPAxisRect *r : c.axisRects())
      for (QCPAxis *q : r->axes(QCPAxis::atBottom)) {
        if (!q->visible() || q->label().isEmpty()) continue;
        const QFontMetrics fm(q->labelFont());
        int w = 0;
        // A multi-line title is as wide as its widest line.
        for (const QString &l : q->label().split(u'\n'))
          w = std::max(w, fm.horizontalAdvance(l));
        const int centre = r->rect().center().x();
        // Each title is taken as centred on its axis rect.
        spans.emplace_back(centre - w / 2, centre + w / 2);
        if (width == 1400) {
          EXPECT_EQ(q->labelFont().pointSizeF(), 8);
          EXPECT_FALSE(q->label().contains(u'\u2026')) << q->label().toStdString();
        }
      }
    ASSERT_EQ(spans.size(), 5u);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      EXPECT_LT(spans[i - 1].second + 2, spans[i].first) << "titles " << i - 1 << " and " << i << " touch";
  }
}

TEST(Chart, NarrowBandLabelsKeepApart) {
  TChart c;
  c.resize(450, 500);
  c.Legend().SetVisible(false);
  // The ranges differ widely in size and magnitude; the third spans only 0.29, the fourth more
  // than 50.
  const double ranges[][2] = {{5.9, 14.3}, {35.1, 41.9}, {34.09, 34.38}, {1448.7, 1502.3}, {1024.95, 1028.12}};
  for (int i = 0; i < 5; ++i) {
    TChartAxis *a = c.AddCustomAxis(true);
    a->SetStartPosition(i * 20 + 1);
    a->SetEndPosition(i * 20 + 19);
    // A step of 0.25 over a range of about 3.2 would give about 13 labels in a narrow band, and
    // the test allows it to be widened.
    if (i == 4) a->SetIncrement(0.25); // a fixed step is widened, not kept at any cost
    auto *s = new TLineSeries(&c);
    c.AddSeries(s);
    s->SetCustomHorizAxis(a);
    for (int d = 0; d <= 100; ++d)
      s->AddXY(ranges[i][0] + (ranges[i][1] - ranges[i][0]) * d / 100, d);
  }
  c.Repaint();
  c.toPixmap(450, 500);
  std::vector<std::pair<double, double>> spans; // each label's left and right
  int axes = 0;
  for (QCPAxisRect *r : c.axisRects())
    for (QCPAxis *q : r->axes(QCPAxis::atBottom)) {
      // Every data range starts at 5.9 or above, so this bound keeps the band axes, and the count
      // must reach exactly 5.
      if (!q->visible() || !q->tickLabels() || q->range().lower < 5) continue;
      ++axes;
      const QFontMetrics fm(q->tickLabelFont());
      const QVector<QString> labels = q->tickVectorLabels();
      // However narrow its band, each axis must still show at least one label.
      EXPECT_GE(std::count_if(labels.begin(), labels.end(), [](const QString &l) { return !l.isEmpty(); }), 1)
          << q->range().lower;
      for (int i = 0; i < q->tickVector().size(); ++i) {
        if (labels[i].isEmpty()) continue;
        // Each label's span is centred on its tick's pixel.
        const double x = q->coordToPixel(q->tickVector()[i]), w = fm.horizontalAdvance(labels[i]);
        spans.emplace_back(x - w / 2, x + w / 2);
      }
    }
  EXPECT_EQ(axes, 5);
  std::sort(spans.begin(), spans.end());
  // After sorting, the spans of all axes together are compared, so labels may not overlap even
  // across neighbouring bands.
  for (size_t i = 1; i < spans.size(); ++i)
    EXPECT_LT(spans[i - 1].second, spans[i].first) << "labels " << i - 1 << " and " << i << " overlap";
}
