#include "ShellTestSupport.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include "tqXML.h"
#include <QLabel>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
struct TValuesFixture : testing::Test {
  TShellCatalog Catalogue;
  TFormatSettings Saved = FormatSettings();
  std::unique_ptr<TwizValues> Wiz;
  TValuesFixture() {
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().TimeSeparator = u':';
    Wiz = std::make_unique<TwizValues>();
    Wiz->CreateForm();
  }
  ~TValuesFixture() override {
    Wiz.reset();
    FormatSettings() = Saved;
  }
  QStringList Parameters() const {
    QStringList l;
    for (int i = 0; i < Wiz->ItemCount(); ++i)
      l << Wiz->Items(i)->Parameter + u'|' + Wiz->Items(i)->Format + u'|' + Wiz->Items(i)->Units;
    return l;
  }
  std::unique_ptr<TfrmValues> Window() {
    std::unique_ptr<TfrmValues> w(NewChildForm<TfrmValues>(nullptr));
    return w;
  }
};
} // namespace

TEST(ValuesText, FormatsAndStyles) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u'.';
  FormatSettings().TimeSeparator = u':';
  const struct {
    double Value;
    const char *Format, *Expected;
  } cases[] = {{-32768, "0.00", "-.--"}, {-32768, "", "-.--"},      {-32768, "hh:nn", ""},
               {12.3456, "", "12.35"},   {12.3456, "%.1f", "12.3"}, {12.3456, "0.000", "12.346"},
               {0, "hh:nn", ""},         {0.75, "hh:nn", "18:00"},  {7, "000", "007"}};
  for (const auto &c : cases)
    EXPECT_EQ(TValueItem::ValueText(c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Expected))
        << c.Value << " " << c.Format;
  for (const char *t : {"BI", "b i", "Bold,Italic", "Bold Italics", "IB"})
    EXPECT_EQ(ParseFontText(QString::fromUtf8(t)), unsigned(fsBold | fsItalic)) << t;
  EXPECT_EQ(ParseFontText(u"Normal"_s), 0u);
  EXPECT_EQ(ParseFontText(u"US"_s), unsigned(fsUnderline | fsStrikeOut));
  EXPECT_EQ(FontStyleLetters(fsStrikeOut | fsBold | fsItalic), "BIS");
  EXPECT_EQ(FontStyleLetters(0), "");
  FormatSettings() = saved;
}

// A file's parameters are offered in catalog order with formats by name; text columns are not
// offered, and a name with "date" inside another word is no date.
TEST_F(TValuesFixture, ParametersOfAFile) {
  TksFile file;
  file.AddColumn(u"Date/Time"_s, ntDateTime);
  file.AddColumn(u"Temperature"_s, ntFloat, u"degC"_s);
  file.AddColumn(u"Direction"_s, ntFloat);
  file.AddColumn(u"Comment"_s, ntString);
  file.AddColumn(u"Depth"_s, ntFloat);
  file.AddColumn(u"Update Rate"_s, ntFloat, u"Hz"_s);
  file.AddColumn(u"Station ID"_s, ntInteger);
  Wiz->Assign(&file);
  EXPECT_EQ(Parameters(), QStringList({"Date/Time|hh:nn|", "Update Rate|0.00|Hz", "Station ID|0|", "Depth|0.00|",
                                       "Temperature|0.00|degC", "Direction|000|\u00B0"}));
  EXPECT_EQ(Wiz->Items(4)->Font.Color, clRed); // the catalog's colour
  EXPECT_EQ(Wiz->Items(0)->Font.Color, clWindowText);
  EXPECT_EQ(Wiz->Items(0)->Font, TValuesFont());

  TksFile other;
  other.AddColumn(u"Depth"_s, ntFloat);
  other.AddColumn(u"Salinity"_s, ntFloat);
  Wiz->Assign(&other);
  EXPECT_EQ(Wiz->ItemCount(), 7);
  EXPECT_EQ(Wiz->Items(5)->Parameter, "Salinity");
  Wiz->FormHide(nullptr);
  EXPECT_EQ(Wiz->DataFile(), nullptr);
}

// "DATE" and "TIME" count as words only: a distance or a rate whose name hides them is a number.
TEST(ValuesWizard, DefaultFormatByName) {
  const std::pair<const char *, const char *> cases[] = {
      {"Date/Time", "hh:nn"}, {"UTC_Time", "hh:nn"},  {"Elapsed Time", "hh:nn"}, {"Altimeter", "0.00"},
      {"Update Rate", "0.00"}, {"Station ID", "0"},   {"Direction", "000"}};
  for (const auto &[name, format] : cases) {
    QString units;
    EXPECT_EQ(TwizValues::DefaultFormat(QString::fromLatin1(name), units), QString::fromLatin1(format)) << name;
  }
}

TEST_F(TValuesFixture, GridEditing) {
  // typing a parameter in the "*" row of an empty list adds it with the catalog's colour
  EXPECT_EQ(Wiz->Grid->Cells(0, 1), "*");
  Wiz->Grid->SetCellsText(1, 1, u"Salinity"_s);
  ASSERT_EQ(Wiz->ItemCount(), 1);
  EXPECT_EQ(Wiz->Items(0)->Font.Color, clTeal);
  EXPECT_EQ(Wiz->Grid->Cells(0, 1), "1");
  const struct {
    int Col;
    const char *Text;
  } edits[] = {{3, "navy"}, {4, "30"}, {5, "Bold,Italic"}, {6, "DejaVu Sans"}, {7, "SkyBlue"}, {2, "0.0"}};
  for (const auto &e : edits)
    Wiz->Grid->SetCellsText(e.Col, 1, QString::fromUtf8(e.Text));
  const TwizValues_Item *item = Wiz->Items(0);
  EXPECT_EQ(item->Font.Color, clNavy);
  EXPECT_EQ(item->Font.Size, 30);
  EXPECT_EQ(item->Font.Style, unsigned(fsBold | fsItalic));
  EXPECT_EQ(item->Font.Name, "DejaVu Sans");
  EXPECT_EQ(item->Background, clSkyBlue);
  EXPECT_EQ(item->Format, "0.0");
  EXPECT_EQ(Wiz->Grid->Cells(3, 1), "Navy");
  EXPECT_EQ(Wiz->Grid->Cells(5, 1), "BI");
  Wiz->Grid->SetCellsText(3, 1, u"wobble"_s);
  EXPECT_EQ(item->Font.Color, clNone);
  EXPECT_THROW(Wiz->Grid_SetCell(Wiz->Grid, 4, 1, u"abc"_s), Exception);
  EXPECT_EQ(Wiz->Colors().Count(), 20);
  EXPECT_EQ(Wiz->Colors().Strings(0), "Red");
  EXPECT_EQ(Wiz->Colors().Strings(19), "Custom");
  EXPECT_EQ(Wiz->Styles().CommaText(), "Normal,BIUS,IUS,S,US");
}

// All items when none is checked, else the checked ones; black means the parent's colour.
TEST_F(TValuesFixture, WindowFromWizard) {
  TksFile file;
  for (const char *c : {"Depth", "Temperature", "Salinity"})
    file.AddColumn(QString::fromUtf8(c), ntFloat);
  Wiz->Assign(&file);
  Wiz->Items(1)->Background = clBlack;
  Wiz->Items(2)->Background = clYellow;
  auto w = Window();
  w->Assign(Wiz.get());
  ASSERT_EQ(w->ParameterCount(), 3);
  EXPECT_EQ(w->Parameters(1), "Temperature");
  EXPECT_TRUE(w->Item(1)->ParentColor());
  EXPECT_FALSE(w->Item(2)->ParentColor());
  EXPECT_EQ(w->Item(2)->Background(), clYellow);
  EXPECT_EQ(w->Item(0)->Edit()->text(), "-.--");
  EXPECT_EQ(w->IndexOf(u"salinity"_s), 2);
  EXPECT_EQ(w->IndexOf(QString()), -1);

  Wiz->Grid->SetRowChecked(2, true);
  w->Assign(Wiz.get());
  ASSERT_EQ(w->ParameterCount(), 1);
  EXPECT_EQ(w->Parameters(0), "Temperature");

  // the selected record of its own file only
  auto cast = MakeCTDCast();
  w->SetDataFile(cast.get());
  w->SelectRecord(cast.get(), 0, 0, 8);
  EXPECT_DOUBLE_EQ(w->Values(0), cast->GetValue(3, 8));
  EXPECT_EQ(w->Item(0)->Edit()->text(), TValueItem::ValueText(cast->GetValue(3, 8), u"0.00"_s));
  TksFile stranger;
  w->SelectRecord(&stranger, 0, 0, 2);
  EXPECT_DOUBLE_EQ(w->Values(0), cast->GetValue(3, 8));
  w->SelectRecord(cast.get(), 0, 0, 100000);
  EXPECT_EQ(w->Item(0)->Edit()->text(), "-.--");

  // Another file: a panel its columns lack shows no value, not the last file's; of two columns
  // of one title the first counts, as in the charts.
  TksFile other;
  other.AddColumn(u"Depth"_s, ntFloat);
  other.AddColumn(u"Salinity"_s, ntFloat);
  other.AddColumn(u"Salinity"_s, ntFloat);
  other.SetValue(0, 0, 3);
  other.SetValue(1, 0, 34.5);
  other.SetValue(2, 0, 20);
  w->SelectRecord(cast.get(), 0, 0, 8);
  w->SetDataFile(&other);
  w->SelectRecord(&other, 0, 0, 0);
  EXPECT_EQ(w->Item(0)->Edit()->text(), "-.--");
  w->AddItem(u"Salinity"_s)->SetFormat(u"0.00"_s);
  w->SelectRecord(&other, 0, 0, 0);
  EXPECT_EQ(w->Item(1)->Edit()->text(), "34.50");
  w->SetDataFile(nullptr);
}

// Two columns of one title are two panels, each showing its own column, in the window and in
// the workspace it is saved to; a panel saved without its column shows the first of the name.
TEST_F(TValuesFixture, TwoColumnsOfOneTitle) {
  TksFile file;
  for (const char *c : {"Depth", "Salinity", "Salinity"})
    file.AddColumn(QString::fromUtf8(c), ntFloat);
  file.SetValue(0, 0, 3);
  file.SetValue(1, 0, 34.5);
  file.SetValue(2, 0, 20);
  Wiz->Assign(&file);
  ASSERT_EQ(Wiz->ItemCount(), 3);
  auto w = Window();
  w->Assign(Wiz.get());
  w->SetDataFile(&file);
  auto shown = [](TfrmValues &W, TksFile &F) {
    W.SelectRecord(&F, 0, 0, 0);
    QStringList l;
    for (int i = 0; i < W.ParameterCount(); ++i)
      l << W.Parameters(i) + u' ' + W.Item(i)->Edit()->text();
    l.sort();
    return l;
  };
  const QStringList both{u"Depth 3.00"_s, u"Salinity 20.00"_s, u"Salinity 34.50"_s};
  EXPECT_EQ(shown(*w, file), both);

  TXMLReader xml;
  xml.SetXML("<Window/>");
  ASSERT_TRUE(w->SaveToXML(xml.Root()));
  auto again = Window();
  ASSERT_TRUE(again->LoadFromXML(xml.Root()));
  again->SetDataFile(&file);
  EXPECT_EQ(shown(*again, file), both);
  again->SetDataFile(nullptr);

  QString old = xml.Root().Xml();
  old.remove(QRegularExpression(u" ColumnIndex=\"\\d+\""_s));
  TXMLReader oldXml;
  oldXml.SetXML(old);
  ASSERT_TRUE(again->LoadFromXML(oldXml.Root()));
  again->SetDataFile(&file);
  EXPECT_EQ(shown(*again, file), QStringList({u"Depth 3.00"_s, u"Salinity 34.50"_s, u"Salinity 34.50"_s}));
  again->SetDataFile(nullptr);
  w->SetDataFile(nullptr);
}

// Opening the wizard from a window brings its panels back as the wizard's items, checked, so
// finishing the wizard gives the window its panels again.
TEST_F(TValuesFixture, WizardFromWindow) {
  auto w = Window();
  TValueItem *a = w->AddItem(u"Sound Velocity"_s);
  a->SetFormat(u"0.0"_s);
  a->SetUnits(u"m/s"_s);
  TValuesFont f;
  f.Name = u"DejaVu Serif"_s;
  f.Size = 18;
  f.Style = fsItalic;
  f.Color = clMaroon;
  a->SetValueFont(f);
  a->SetBackground(clCream);
  w->AddItem(u"Depth"_s);
  Wiz->Assign(w.get());
  ASSERT_EQ(Wiz->ItemCount(), 2);
  EXPECT_EQ(Wiz->Items(0)->Parameter, "Sound Velocity");
  EXPECT_EQ(Wiz->Items(0)->Format, "0.0");
  EXPECT_EQ(Wiz->Items(0)->Units, "m/s");
  EXPECT_EQ(Wiz->Items(0)->Font, f);
  EXPECT_EQ(Wiz->Items(0)->Background, clCream);
  EXPECT_EQ(Wiz->Items(1)->Background, clWindow);
  EXPECT_TRUE(Wiz->Checked(0) && Wiz->Checked(1));

  auto cast = MakeCTDCast();
  Wiz->Assign(cast.get()); // the active file adds its other parameters, unchecked
  EXPECT_EQ(Wiz->ItemCount(), 7);
  w->Assign(Wiz.get());
  ASSERT_EQ(w->ParameterCount(), 2);
  EXPECT_EQ(w->Parameters(0), "Depth"); // catalog order
  EXPECT_EQ(w->Parameters(1), "Sound Velocity");
  EXPECT_EQ(w->Item(1)->ValueFont(), f);
}

// The workspace keeps captions, formats, units, colours and fonts, and a panel in its parent's
// colour stays so; the shown values are not read back.
TEST_F(TValuesFixture, WorkspaceRoundTrip) {
  auto w = Window();
  TValueItem *a = w->AddItem(u"Temperature"_s);
  a->SetFormat(u"0.000"_s);
  a->SetUnits(u"degC"_s);
  TValuesFont f;
  f.Size = 28;
  f.Style = fsBold | fsUnderline;
  f.Color = clRed;
  a->SetValueFont(f);
  a->SetValue(12.5);
  TValueItem *b = w->AddItem(u"Depth"_s);
  b->SetBackground(clMoneyGreen);
  b->SetValue(3);
  TXMLReader xml;
  xml.SetXML("<Window/>");
  ASSERT_TRUE(w->SaveToXML(xml.Root()));
  const QString text = xml.Root().Xml();
  EXPECT_TRUE(text.contains(u"Value=\"12.5\""_s)) << text.toStdString();

  auto again = Window();
  again->setPalette(QPalette(Qt::darkCyan)); // a parent colour that is not the window colour
  ASSERT_TRUE(again->LoadFromXML(xml.Root()));
  ASSERT_EQ(again->ParameterCount(), 2);
  const TValueItem *a2 = again->Item(0), *b2 = again->Item(1);
  EXPECT_EQ(a2->Caption(), "Temperature");
  EXPECT_EQ(a2->Format(), "0.000");
  EXPECT_EQ(a2->Units(), "degC");
  EXPECT_EQ(a2->ValueFont(), f);
  EXPECT_TRUE(a2->ParentColor());
  EXPECT_TRUE(IsMissing(a2->Value()));
  EXPECT_EQ(a2->Edit()->text(), "-.---");
  EXPECT_EQ(b2->Background(), clMoneyGreen);
  EXPECT_FALSE(b2->ParentColor());
  EXPECT_EQ(b2->ValueFont(), TValuesFont());

  TXMLReader second;
  second.SetXML("<Window/>");
  ASSERT_TRUE(again->SaveToXML(second.Root()));
  EXPECT_EQ(second.Root().Xml(), QString(text).remove(u" Value=\"12.5\""_s).remove(u" Value=\"3\""_s));
}
