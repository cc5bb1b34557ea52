/*
 * Tests saving a chart to XML and loading it back. BuildDefinition sets up a chart's definition
 * with no points. FillData adds the same points to any chart built that way, so two charts can be
 * compared by the images they draw. NewChartNode makes a fresh "Chart" element in a new
 * "Workspace" document for each save. A chart counts as loaded unchanged when saving it again
 * gives the same XML text. LoadError turns a thrown Exception into its message, so a failed load
 * can be compared as text.
 */
#include "tqCharts.h"
#include "TestSupport.h"
#include <QFile>
#include <cmath>

namespace {

// The x value where the hourly points of the date-time series start.
const TDateTime Day0 = 45000.0;

// Every series kind, two band axes, a date-time axis, a series on the right axis, one hidden
// from the editor, an extra value list, a cursor and a colour band; no data.
void BuildDefinition(TChart &c) {
  c.Title().Text = "Cast 12";
  c.Legend().SetCheckBoxes(true);
  // Custom axes 0 and 1 split the vertical space into two bands, from 1 to 49 and from 51 to 99.
  TChartAxis *temp = c.AddCustomAxis(false);
  temp->SetStartPosition(1);
  temp->SetEndPosition(49);
  temp->Title().Caption = "Temperature";
  TChartAxis *cond = c.AddCustomAxis(false);
  cond->SetStartPosition(51);
  cond->SetEndPosition(99);
  cond->SetMinMax(30, 40);
  // With x counted in days, 1/24 is one hour, which matches the hourly points that FillData adds.
  c.BottomAxis()->SetIncrement(1.0 / 24);
  c.BottomAxis()->SetDateTimeFormat("hh:mm");

  auto add = [&c](TChartSeries *s, const QString &title) {
    c.AddSeries(s);
    s->SetTitle(title);
    return s;
  };
  TChartSeries *line = add(new TLineSeries(&c), "Temperature");
  line->XValues().SetDateTime(true);
  line->XValues().SetValueSource("Date/Time");
  line->YValues().SetValueSource("Temperature");
  line->SetCustomVertAxis(temp);
  // Adds an extra value list, "Record", beside X and Y; the save must carry it and its source.
  GetValueList(line, "Record")->SetValueSource("Record");
  TChartSeries *area = add(new TAreaSeries(&c), "Conductivity");
  area->XValues().SetDateTime(true);
  area->SetCustomVertAxis(cond);
  area->SetSeriesColor(Qt::blue);
  // Kept out of the editor, which the saved XML must record as ShowInEditor False.
  area->SetShowInEditor(false);
  TChartSeries *points = add(new TPointSeries(&c), "Samples");
  points->XValues().SetDateTime(true);
  points->SetVertAxis(aRightAxis);
  add(new THorizLineSeries(&c), "Profile")->SetHorizAxis(aTopAxis);
  add(new THorizAreaSeries(&c), "Profile area")->SetActive(false);
  static_cast<TPolarSeries *>(add(new TPolarSeries(&c), "Current"))->SetRotationAngle(90);

  TCursorTool *cursor = c.AddCursorTool();
  cursor->SetStyle(cssVertical);
  cursor->SetXValue(Day0 + 0.5);
  cursor->SetSeries(line);
  TColorBandTool *band = c.AddColorBandTool();
  band->SetAxis(temp);
  band->SetStartValue(10.2);
  band->SetEndValue(10.6);
}

// The same points for every chart built by BuildDefinition; a gap in the first series.
void FillData(TChart &c) {
  for (int k = 0; k < c.SeriesCount(); ++k) {
    TChartSeries *s = c.Series(k);
    for (int i = 0; i < 24; ++i) {
      // Date-time series step an hour at a time from Day0; the others step by 15, so point 4 sits
      // at x = 60.
      const double x = s->XValues().DateTime() ? Day0 + i / 24.0 : i * 15.0;
      // Point 10 of the first series is null, so both the saved chart and the reloaded one draw
      // the same gap.
      if (k == 0 && i == 10)
        s->AddNullXY(x, 0);
      else if (s->IsHorizontal())
        s->AddXY(1480 + k + std::sin(i / 4.0), i);
      else
        s->AddXY(x, 10 * (k + 1) + std::sin(i / 4.0 + k));
    }
  }
}

TXMLNode NewChartNode(TXMLDocumentPtr &doc) {
  // The new document is handed back through doc, so the caller keeps hold of the document the
  // returned node belongs to.
  doc = CreateXMLDocument("Workspace", "UTF-8");
  return InsertChildElement(doc->DocumentElement(), "Chart");
}

QString LoadError(TChart &c, const QString &Source) {
  try {
    LoadChartFromXML(&c, Source);
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

} // namespace

TEST(tqCharts, ChartSavedUnderAnElementLoadsBackTheSame) {
  TChart a;
  BuildDefinition(a);
  TXMLDocumentPtr doc;
  const TXMLNode node = NewChartNode(doc);
  ASSERT_TRUE(SaveChartToXML(&a, node));
  const QString xml = node.Xml();
  EXPECT_TRUE(node.Attribute("Class").IsNil()); // TChart needs no class: "Chart" finds it
  EXPECT_TRUE(xml.contains("<ShowInEditor Value=\"False\"")) << xml.toStdString();

  TChart b;
  ASSERT_TRUE(LoadChartFromNode(&b, node));
  TXMLDocumentPtr doc2;
  const TXMLNode node2 = NewChartNode(doc2);
  ASSERT_TRUE(SaveChartToXML(&b, node2));
  // Saving the reloaded chart gives the very same text, so nothing is lost or added on the way.
  EXPECT_EQ(node2.Xml(), xml);
  ASSERT_EQ(b.SeriesCount(), 6);
  EXPECT_EQ(b.Series(0)->CustomVertAxis(), b.CustomAxis(0));
  EXPECT_EQ(b.Series(1)->CustomVertAxis(), b.CustomAxis(1));
  EXPECT_EQ(b.Series(2)->VertAxis(), aRightAxis);
  // Value lists are found by name regardless of case: "record" finds "Record".
  ASSERT_NE(FindValueList(b.Series(0), "record"), nullptr);
  EXPECT_EQ(FindValueList(b.Series(0), "record")->ValueSource(), "Record");

  FillData(a);
  FillData(b);
  // Given the same points, the saved chart and the reloaded one draw identical 800 by 600 images.
  EXPECT_EQ(a.DrawToImage(800, 600), b.DrawToImage(800, 600));

  // The element's text, and a file holding it, load the same chart.
  TChart c;
  // LoadChartFromXML accepts the XML text itself or the name of a file that holds it.
  ASSERT_TRUE(LoadChartFromXML(&c, xml));
  TTempDir dir;
  QFile f(dir.File("cast.ksc"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(xml.toUtf8());
  f.close();
  TChart d;
  ASSERT_TRUE(LoadChartFromXML(&d, f.fileName()));
  for (TChart *t : {&c, &d}) {
    TXMLDocumentPtr doc3;
    const TXMLNode node3 = NewChartNode(doc3);
    SaveChartToXML(t, node3);
    EXPECT_EQ(node3.Xml(), xml);
  }
}

TEST(tqCharts, ElementsBecomeTheChartsProperties) {
  TChart c;
  ASSERT_TRUE(LoadChartFromXML(
      &c, "<Chart Name=\"Chart1\">"
          "<Legend><Visible Value=\"False\"/><Color Value=\"clRed\"/></Legend>"
          "<Title><Text Value=\"'Tide'\"/></Title><Title><Text Value=\"'Gauge'  \"/></Title>"
          "<CustomAxes><item><Visible Value=\"True\"/></item><item/>"
          "<item><Horizontal Value=\"True\"/></item></CustomAxes>"
          "<TLineSeries><CustomVertAxis Value=\"5\"/><VertAxis Value=\"aCustomVertAxis\"/></TLineSeries>"
          "<TPointSeries><CustomVertAxis Value=\"1\"/></TPointSeries>"
          "<TPointSeries><CustomVertAxis Value=\"-1\"/><VertAxis Value=\"aRightAxis\"/></TPointSeries>"
          "<TPointSeries><CustomVertAxis Value=\"2\"/></TPointSeries>"
          "</Chart>"));
  EXPECT_FALSE(c.Legend().Visible());
  EXPECT_EQ(c.Legend().Color(), QColor(Qt::red));
  EXPECT_EQ(c.Title().Text, "TideGauge"); // a property given twice keeps both values
  // Empty "item" elements still make axes: three items give three custom axes.
  ASSERT_EQ(c.CustomAxisCount(), 3);
  EXPECT_TRUE(c.CustomAxis(2)->Horizontal());
  ASSERT_EQ(c.SeriesCount(), 4);
  EXPECT_EQ(c.Series(0)->GetVertAxis(), c.LeftAxis()); // no custom axis 5
  EXPECT_EQ(c.Series(1)->GetVertAxis(), c.CustomAxis(1));
  // For this series -1 names no custom axis, so its VertAxis value chooses the right axis.
  EXPECT_EQ(c.Series(2)->GetVertAxis(), c.RightAxis());
  EXPECT_EQ(c.Series(3)->GetVertAxis(), c.LeftAxis()); // custom axis 2 is horizontal
}

TEST(tqCharts, WhatIsNoChartIsRefused) {
  TChart c;
  c.Title().Text = "kept";
  TXMLDocumentPtr doc =
      CreateXMLDocument("<Chart Class=\"TLineSeries\"><Title><Text Value=\"'x'\"/></Title></Chart>", "UTF-8");
  // A "Chart" element whose Class names a series is refused, and so is a null node or a null
  // chart.
  EXPECT_FALSE(LoadChartFromNode(&c, doc->DocumentElement()));
  EXPECT_FALSE(LoadChartFromNode(&c, TXMLNode()));
  EXPECT_FALSE(LoadChartFromNode(nullptr, doc->DocumentElement()));
  EXPECT_FALSE(LoadChartFromXML(&c, ""));
  EXPECT_FALSE(LoadChartFromXML(&c, "<Workspace/>"));
  // Malformed XML throws rather than answering false; so does an element name the loader rejects.
  EXPECT_EQ(LoadError(c, "<Chart><Legend>"), "Unable to load chart: Invalid Format");
  EXPECT_EQ(LoadError(c, "<Chart><Title><Bad-Name Value=\"1\"/></Title></Chart>"),
            "Unable to load chart: Invalid Format");
  // None of the refused loads changed the chart's title.
  EXPECT_EQ(c.Title().Text, "kept");
  EXPECT_FALSE(SaveChartToXML(&c, TXMLNode()));
}

// Nesting no chart has is refused with the usual message, in the XML and in the text form.
TEST(tqCharts, DeepNestingIsRefused) {
  TChart c;
  // Each copy opens a series inside the last one, so 300 copies nest series 300 deep.
  QString series = "<TLineSeries><Title Value=\"'s'\"/>";
  EXPECT_EQ(LoadError(c, "<Chart>" + series.repeated(300) + QString("</TLineSeries>").repeated(300) + "</Chart>"),
            "Unable to load chart: Invalid Format");
  EXPECT_EQ(LoadError(c, "<Chart><Title>" + QString("<a>").repeated(300) + QString("</a>").repeated(300) +
                             "</Title></Chart>"),
            "Unable to load chart: Invalid Format");
  // The text form nests 100 series objects inside the chart; the 101 "end" lines close them and
  // the chart.
  const QString text = "object Chart1: TChart\r\n" + QString("object S: TLineSeries\r\n").repeated(100) +
                       QString("end\r\n").repeated(101);
  EXPECT_THROW(c.LoadFromText(text), EChartFileError);
}

TEST(tqCharts, ValueListsAreFoundByNameAndCreated) {
  TLineSeries s;
  EXPECT_EQ(FindValueList(&s, "Record"), nullptr);
  // GetValueList creates the list that FindValueList did not find, and returns that same list for
  // any case of its name.
  TChartValueList *l = GetValueList(&s, "Record");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(FindValueList(&s, "record"), l);
  EXPECT_EQ(GetValueList(&s, "RECORD"), l);
  // The series' own Y list is found by the name "y".
  EXPECT_EQ(FindValueList(&s, "y"), &s.YValues());
  EXPECT_EQ(FindValueList(nullptr, "Record"), nullptr);
  EXPECT_EQ(GetValueList(nullptr, "Record"), nullptr);
}
