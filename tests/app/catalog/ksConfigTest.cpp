/*
 * Tests the configuration model: TksConfigPages reading a page definition from XML into pages,
 * groups, inputs, modes, grids and complex items and writing it back unchanged, then the rules for
 * unnamed items and bad element types, grid cell lookup, finding an input by its widget, and
 * keeping a grid widget's row count in step with the grid's rows. kDefinition is laid out in the
 * model's own write order, so a load followed by SaveToXML can be compared text for text.
 */
#include "TestSupport.h"
#include "ksCommon.h"
#include "tqControls.h"
#include <QLineEdit>

namespace {
// Written in the order the model writes its items back.
const char *kDefinition =
    R"(<Config>)"
    R"(<Page Name="Setup" Arrange="Horizontal">)"
    R"(<Group Name="Clock" Height="40" Description="Instrument clock" Arrange="Vertical">)"
    R"(<Input Type="Clock" Put="SET TIME[13]" Get="TIME[13]" Parameter="2" Separator="[32]" Name="Time" Width="120"/>)"
    R"(<Input Put="RATE" Get="RATE?" Parameter="1" Name="Rate" DataType="Float" Description="Sample rate" Default="1" Units="Hz" Minimum="0.5" Maximum="32"/>)"
    R"(</Group>)"
    R"(<Input Type="Radio" Put="MODE" Name="Mode" Description="Mode"><Option Name="Fast" Value="1"/><Option Name="Slow" Value="2"/></Input>)"
    R"(<Mode Name="Run" Code="RUN[13]" Delay="500" Prompt="&gt;"/>)"
    R"(<Grid Name="Channels" FixedRows="2" FixedCols="1">)"
    R"(<Column Put="CH" Get="CH?" Parameter="1" Separator="[44]" Name="Gain"/>)"
    R"(<Column Type="Checkbox" Parameter="2" Name="On"/>)"
    R"(</Grid>)"
    R"(<Calibration Type="Calibration" Get="CAL?" Name="Calibration"/>)"
    R"(<Sampling Type="Burst" Name="Sampling"/>)"
    R"(</Page>)"
    R"(<Page Name="Advanced" Arrange="Horizontal">)"
    R"(<Input Type="Password" Put="PW" Name="Password" User="Yes"/>)"
    R"(</Page>)"
    R"(</Config>)";

// SetXML replaces the writer's content, so nodes from an earlier call on the same writer belong to
// content that has been replaced.
TXMLNode Root(TXMLWriter &Writer, const QString &Xml) {
  Writer.SetXML(Xml);
  return Writer.Root();
}

// Saves into a fresh writer's "Config" root and returns the XML text of that root.
QString Written(const TksConfigPages &Pages) {
  TXMLWriter w;
  Pages.SaveToXML(w.CreateRoot(QStringLiteral("Config")));
  return w.Root().Xml();
}
} // namespace

TEST(ksConfig, ADefinitionReadAndWrittenBackIsUnchanged) {
  TXMLWriter w;
  TksConfigPages pages;
  pages.LoadFromXML(Root(w, kDefinition));
  const QString written = Written(pages);
  // The saved text is compared with the definition parsed and serialised by the same writer, so
  // both sides share one text layout.
  EXPECT_EQ(written, Root(w, kDefinition).Xml());
  // Reading does not change the caller's document either (the catalog is read again later).
  TXMLWriter source;
  const TXMLNode root = Root(source, kDefinition);
  TksConfigPages again;
  again.LoadFromXML(root);
  again.LoadFromXML(root);
  EXPECT_EQ(root.Xml(), Root(w, kDefinition).Xml());
  // Loading twice appends instead of replacing: index 2 is the first page of the second load, and
  // its fifth item is the Calibration element.
  EXPECT_EQ(static_cast<TksConfigComplex *>(again.GetItem(2)->Items()->GetItem(4))->ComplexType(), "Calibration");

  const TksConfigPage *setup = pages.GetItem(0);
  ASSERT_NE(setup, nullptr);
  auto *clock = dynamic_cast<TksConfigGroup *>(setup->Items()->GetItem(0));
  ASSERT_NE(clock, nullptr);
  // Arrange="Vertical" makes a group vertical and "Horizontal" does not.
  EXPECT_TRUE(clock->Vertical());
  EXPECT_FALSE(setup->Vertical());
  auto *time = dynamic_cast<TksConfigInput *>(clock->Items()->GetItem(0));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->InputType(), ksClock);
  // Bracket tokens in Put and Get are decoded, "[13]" to a carriage return.
  EXPECT_EQ(time->Put(), "SET TIME\r");
  EXPECT_EQ(time->Get(), "TIME\r");
  auto *rate = dynamic_cast<TksConfigInput *>(clock->Items()->GetItem(1));
  EXPECT_EQ(rate->Minimum(), 0.5);
  EXPECT_EQ(rate->Maximum(), 32);
  auto *mode = dynamic_cast<TksConfigMode *>(setup->Items()->GetItem(2));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->Code(), "RUN\r");
  EXPECT_EQ(mode->Delay(), 500);
  // An element of an unlisted type such as Calibration becomes a TksConfigComplex with ksComplex
  // and keeps its own XML text.
  auto *calibration = dynamic_cast<TksConfigComplex *>(setup->Items()->GetItem(4));
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->InputType(), ksComplex);
  EXPECT_TRUE(calibration->XML().startsWith("<Calibration")) << calibration->XML().toStdString();
  // Only two pages were loaded here, and an out-of-range index, negative included, gives nullptr.
  EXPECT_EQ(pages.GetItem(2), nullptr);
  EXPECT_EQ(setup->Items()->GetItem(-1), nullptr);
}

TEST(ksConfig, ReadingRules) {
  TXMLWriter w;
  TksConfigPages pages;
  pages.LoadFromXML(Root(w, R"(<Config>)"
                            R"(<Page><Group/><Group Arrange="vertical"/><Input/><Input/></Page>)"
                            R"(<Page><Calibration/><Input Command="GO[PAUSE]" Confirmation="Sure?"/></Page>)"
                            R"(</Config>)"));
  ASSERT_EQ(pages.Count(), 2);
  // A page without a Name gets "Page" followed by its index as code name.
  EXPECT_EQ(pages.GetItem(0)->CodeName(), "Page 0");
  EXPECT_EQ(pages.GetItem(1)->CodeName(), "Page 1");
  // Unnamed items stay items of their own, each of its class.
  const TksConfigList *items = pages.GetItem(0)->Items();
  ASSERT_EQ(items->Count(), 4);
  EXPECT_NE(items->GetItem(0), items->GetItem(1));
  EXPECT_FALSE(static_cast<TCustomConfigGroup *>(items->GetItem(0))->Vertical());
  // Arrange is matched ignoring case: "vertical" makes the group vertical.
  EXPECT_TRUE(static_cast<TCustomConfigGroup *>(items->GetItem(1))->Vertical());
  EXPECT_NE(dynamic_cast<TksConfigInput *>(items->GetItem(2)), nullptr);
  EXPECT_NE(items->GetItem(2), items->GetItem(3));

  const TksConfigList *second = pages.GetItem(1)->Items();
  auto *calibration = dynamic_cast<TksConfigComplex *>(second->GetItem(0));
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->CodeName(), "Calibration");
  EXPECT_EQ(calibration->ComplexType(), "Calibration");
  EXPECT_EQ(calibration->InputType(), ksComplex);
  auto *go = dynamic_cast<TksConfigInput *>(second->GetItem(1));
  // Command stands in for Put and "[PAUSE]" becomes QChar(16); Confirmation becomes the
  // description.
  EXPECT_EQ(go->Put(), QString("GO") + QChar(16));
  EXPECT_EQ(go->Description(), "Sure?");

  struct {
    const char *Xml, *Message;
  } bad[] = {
      {"<Config><Page><Text/></Page></Config>", "TCustomConfigGroup.LoadFromXML: Invalid Input Type \"Text\""},
      {"<Config><Page>loose text</Page></Config>", "TCustomConfigGroup.LoadFromXML: Invalid Input Type \"#text\""},
      {"<Config><Page><Grid><Input/></Grid></Page></Config>",
       "TksConfigGrid.LoadFromXML: Invalid Input Type \"Input\""},
  };
  for (const auto &b : bad) {
    TksConfigPages p;
    try {
      p.LoadFromXML(Root(w, b.Xml));
      ADD_FAILURE() << b.Xml;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), b.Message);
    }
  }
  // Comments are no items.
  TksConfigPages p;
  // A comment node is skipped instead of being refused as an input type.
  p.LoadFromXML(Root(w, "<Config><Page><!-- note --><Input/></Page></Config>"));
  EXPECT_EQ(p.GetItem(0)->Items()->Count(), 1);
}

TEST(ksConfig, GridCells) {
  TXMLWriter w;
  TksConfigPages pages;
  pages.LoadFromXML(Root(w, R"(<Config><Page><Grid>)"
                            R"(<Column Parameter="2" Separator="[44]"/>)"
                            R"(<Column Parameter="2"/>)"
                            R"(<Column/>)"
                            R"(</Grid></Page></Config>)"));
  auto *grid = dynamic_cast<TksConfigGrid *>(pages.GetItem(0)->Items()->GetItem(0));
  ASSERT_NE(grid, nullptr);
  // Rows are plain texts; a cell is the field of its row whose 1-based number is the column's
  // Parameter, split at the column's Separator or ";" without one.
  grid->Rows()->Add("12,34,56");
  grid->Rows()->Add("1;2,5;3");
  struct {
    int Col, Row;
    const char *Cell;
  } cases[] = {
      {0, 0, "34"},  {1, 0, ""},    // no ";" in the row: one field only
      {1, 1, "2,5"}, {0, 1, "5;3"}, // each column splits by its own separator
      {2, 0, ""},                   // no parameter
      {3, 0, ""},    {0, 2, ""},    {-1, 0, ""}, {0, -1, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(grid->Cell(c.Col, c.Row), c.Cell) << c.Col << "," << c.Row;
}

TEST(ksConfig, InputsAreFoundByTheirControl) {
  TXMLWriter w;
  TksConfigPages pages;
  pages.LoadFromXML(Root(w, R"(<Config><Page><Group><Input Name="A"/></Group>)"
                            R"(<Grid><Column Name="C"/></Grid></Page>)"
                            R"(<Page><Input Name="B"/></Page></Config>)"));
  auto *a = static_cast<TksConfigInput *>(
      static_cast<TCustomConfigGroup *>(pages.GetItem(0)->Items()->GetItem(0))->Items()->GetItem(0));
  auto *b = static_cast<TksConfigInput *>(pages.GetItem(1)->Items()->GetItem(0));
  auto *column = static_cast<TksConfigControl *>(
      static_cast<TCustomConfigGroup *>(pages.GetItem(0)->Items()->GetItem(1))->Items()->GetItem(0));
  auto ea = std::make_unique<QLineEdit>(), eb = std::make_unique<QLineEdit>(), ec = std::make_unique<QLineEdit>();
  a->SetControl(ea.get());
  b->SetControl(eb.get());
  column->SetControl(ec.get());
  // FindInput searches groups nested in pages and every page, but does not return grid columns.
  EXPECT_EQ(pages.FindInput(ea.get()), a);
  EXPECT_EQ(pages.FindInput(eb.get()), b);
  EXPECT_EQ(pages.FindInput(ec.get()), nullptr); // grid columns are not inputs of that kind
  EXPECT_EQ(pages.FindInput(nullptr), nullptr);
  eb.reset();
  // Destroying the widget clears the input's control pointer, so an input never keeps a widget
  // that has gone.
  EXPECT_EQ(b->Control(), nullptr);
}

TEST(ksConfig, GridControlFollowsTheRows) {
  TksConfigGrid grid;
  TtqGrid control;
  control.SetFixedRows(2);
  control.SetRowCount(9);
  grid.SetControl(&control);
  // Attaching sets the grid widget's row count to its fixed rows plus the data rows, with one
  // empty row when there are none: 9 becomes 2 + 1.
  EXPECT_EQ(control.RowCount(), 3); // no rows: the fixed rows and one empty row
  grid.Rows()->Add("1;2");
  grid.Rows()->Add("3;4");
  // Each change to Rows resizes the attached widget: two rows give 2 + 2.
  EXPECT_EQ(control.RowCount(), 4);
  grid.Rows()->Clear();
  EXPECT_EQ(control.RowCount(), 3);
  QWidget other; // not a grid: nothing happens
  // A widget that is not a grid detaches the old one, so later rows no longer change its row
  // count.
  grid.SetControl(&other);
  grid.Rows()->Add("5;6");
  EXPECT_EQ(control.RowCount(), 3);
  // Detaching before the locals are destroyed leaves the grid holding no widget.
  grid.SetControl(nullptr);
}
