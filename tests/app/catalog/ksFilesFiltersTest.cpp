// Filter records and filter sets.
#include "TestSupport.h"
#include "ksFiles.h"

namespace {
TksFilter MakeFilter(const QString &Column, double Min, double Max) {
  TksFilter f;
  f.Column = Column;
  f.Range.Min = Min;
  f.Range.Max = Max;
  return f;
}
// NoBound is the missing-value marker, and a bound holding it counts as unset, so a filter may
// have only a minimum or only a maximum.
constexpr double NoBound = MissingDouble;
} // namespace

TEST(Filters, Validity) {
  struct {
    TksFilter Filter;
    bool Valid;
  } cases[] = {{MakeFilter("Depth", 5, 2), false},      {MakeFilter("Depth", NoBound, 3), true},
               {MakeFilter("Depth", 2, NoBound), true}, {MakeFilter("Depth", NoBound, NoBound), false},
               {MakeFilter("", 1, 2), false},           {MakeFilter("Depth", 2, 2), true}};
  // The cases expect a filter to be valid only when it has a column name, at least one set bound,
  // and a Min not above its Max; equal bounds still pass.
  for (const auto &c : cases)
    EXPECT_EQ(c.Filter.Valid(), c.Valid) << c.Filter.Range.Min << " " << c.Filter.Range.Max;
}

TEST(Filters, AddWidensTheRange) {
  TksFilter f = MakeFilter("T", NoBound, NoBound);
  // Adding 7, 3 and 9 widens the range to 3..9, and the NoBound value in between is skipped rather
  // than taken as a bound.
  for (double v : {7.0, 3.0, NoBound, 9.0})
    f.Add(v);
  EXPECT_EQ(f.Range.Min, 3);
  EXPECT_EQ(f.Range.Max, 9);
  // Clear unsets both bounds but keeps the column name.
  f.Clear();
  EXPECT_EQ(f.Range.Min, NoBound);
  EXPECT_EQ(f.Column, "T");
}

TEST(Filters, SetKeepsOneFilterPerColumn) {
  TksFilters set;
  EXPECT_EQ(set.Add(MakeFilter("Depth", 1, 10)), 0);
  EXPECT_EQ(set.Add(MakeFilter("Temp", 0, NoBound)), 1);
  // Column names match without regard to case, so "DEPTH" replaces the "Depth" filter at index 0
  // instead of adding a third entry.
  EXPECT_EQ(set.Add(MakeFilter("DEPTH", 2, 20)), 0); // replaces, keeps its place
  EXPECT_EQ(set.Count(), 2);
  EXPECT_EQ(set.GetItem(0).Range.Max, 20);
  // Adding an invalid filter (here Min 5 above Max 2) removes the filter for that column and
  // returns -1.
  EXPECT_EQ(set.Add(MakeFilter("depth", 5, 2)), -1); // invalid removes
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.IndexOf("temp"), 0);
  // GetItem past the end gives a filter with an empty column, and Delete past the end changes
  // nothing.
  EXPECT_TRUE(set.GetItem(7).Column.isEmpty());
  set.Delete(7);
  set.Delete("Temp");
  EXPECT_EQ(set.Count(), 0);
}

TEST(Filters, FindWithDefault) {
  TksFilters set;
  set.Add(MakeFilter("Depth", 10, NoBound));
  // Find fills the bounds that the stored filter leaves unset from the default: Min 10 is stored,
  // Max 100 comes from the default, and the stored column name is kept.
  const TksFilter f = set.Find("depth", MakeFilter("x", 0, 100));
  EXPECT_EQ(f.Column, "Depth");
  EXPECT_EQ(f.Range.Min, 10);
  EXPECT_EQ(f.Range.Max, 100);
  // With no match and no default, Find gives an unset filter that carries the asked name.
  const TksFilter absent = set.Find("Salinity");
  EXPECT_EQ(absent.Column, "Salinity");
  EXPECT_EQ(absent.Range.Min, NoBound);
  // Equals ignores the case of the column name but compares both bounds, so a different Max fails.
  EXPECT_TRUE(set.Find("Depth").Equals(MakeFilter("DEPTH", 10, NoBound)));
  EXPECT_FALSE(set.Find("Depth").Equals(MakeFilter("Depth", 10, 11)));
}

TEST(Filters, XmlRoundTripOmitsUnsetBounds) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u','; // bounds stay readable across locales
  TksFilters set;
  set.Add(MakeFilter("Depth", 2.5, NoBound));
  set.Add(MakeFilter("Temp", -1, 30));
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML("<Filters/>");
  set.SaveToXML(doc->DocumentElement());
  const QString xml = doc->Xml();
  // The settings are restored before the first check, so a failing assertion cannot leave the
  // comma in place for later tests.
  FormatSettings() = saved;
  // Even with a comma as decimal separator the bound is written with a point, and only Temp writes
  // a Max because Depth's is unset.
  EXPECT_TRUE(xml.contains("Min=\"2.5\"")) << xml.toStdString();
  EXPECT_EQ(xml.count("Max="), 1);

  TksFilters back;
  back.Add(MakeFilter("Other", 1, 2));
  // LoadFromXML replaces what the set held: the "Other" filter is gone and the two saved filters
  // come back in their saved order.
  back.LoadFromXML(doc->DocumentElement());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.GetItem(0).Equals(MakeFilter("Depth", 2.5, NoBound)));
  EXPECT_TRUE(back.GetItem(1).Equals(MakeFilter("Temp", -1, 30)));
}
