/*
 * Builds chart series from rows, one per series, each holding the parameter and against columns by
 * name and index plus colour, symbol, pen, brush and an active flag. Rows come from a data file's
 * columns, where LoadParameters picks default series, or from a chart's own series through
 * Assign(TChart *). The grid, or for one-parameter kinds the combo boxes and style panel, edit
 * them, with FChanging silencing the boxes' own change signals while code fills them. AssignTo
 * rebuilds a chart from the active, selected rows, giving time series and profiles one custom axis
 * per base parameter, and the preview page loads up to 1000 points into it. TChartWizard adds
 * colours kept in settings and applies the result to a chart window; the four kind wizards set
 * kind, default columns and styles in FormCreate.
 */
#include "ksChartWizard.h"
#include "AlignLayout.h"
#include "ExceptionGuard.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksFiles.h"
#include "ksValuesWizard.h"
#include "tqCharts.h"
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>

using namespace Qt::StringLiterals;

// Indexed by the chart type; gives the names used in chart titles and window captions.
const char *const ChartTypeNames[5] = {"Custom", "TimeSeries", "Profile", "Scatter", "Polar"};

// The symbol combo's item index is the row's symbol value, so this order must follow the pointer
// styles (IsItem clamps to 0..12).
const QStringList SymbolNames{u"Rectangle"_s,     u"Circle"_s,         u"Triangle Up"_s, u"Triangle Down"_s, u"Cross"_s,
                              u"Diag Cross"_s,    u"Star"_s,           u"Diamond"_s,     u"Small Dot"_s,     u"None"_s,
                              u"Triangle Left"_s, u"Triangle Right"_s, u"Hexagon"_s};
// The pen combo's index is the row's pen value; IsItem clamps to 0..6.
const QStringList PenNames{u"Solid"_s,        u"Dash"_s, u"Dot"_s,       u"Dash Dot"_s,
                           u"Dash Dot Dot"_s, u"None"_s, u"Small Dots"_s};
const QStringList BrushNames{
    u"Solid"_s, u"None"_s,          u"Horizontal"_s, u"Vertical"_s, u"Diagonal Forwards"_s, u"Diagonal Backwards"_s,
    u"Cross"_s, u"Diagonal Cross"_s};

// The colour combo lists these in order, so its index is the palette position and index 19 is the
// "Custom" item.
const TColor ChartPalette[19] = {0x0000FF, 0x008000, 0xFF0000, 0x800080, 0x800000, 0x000080, 0x808000,
                                 0xFF00FF, 0x00FF00, 0xFFFF00, 0xC0DCC0, 0xF0CAA6, 0x008080, 0x00FFFF,
                                 0x808080, 0xA4A0A0, 0xC0C0C0, 0x000000, 0xF0FBFF};

// Any index outside the 19 entries gives Default.
TColor PaletteColor(int Index, TColor Default) { return Index >= 0 && Index < 19 ? ChartPalette[Index] : Default; }

QColor ToQColor(TColor Color) {
  // No colour and system colours give an invalid QColor, which FromQColor turns back into clNone.
  if (Color == clNone || (Color & clSystemColor)) return QColor();
  int r, g, b;
  ColorToRGBValues(Color, r, g, b);
  return QColor(r, g, b);
}

TColor FromQColor(const QColor &Color) {
  return Color.isValid() ? RGBValuesToColor(Color.red(), Color.green(), Color.blue()) : clNone;
}

TColor ShiftLightness(TColor Color, int Delta) {
  int r, g, b, h, l, s;
  ColorToRGBValues(Color, r, g, b);
  RGBToHLS(r, g, b, h, l, s);
  // Lightness moves by Delta within 0..255; DefaultColor uses -50 and +50 for averaging kinds 1
  // and 2.
  HLSToRGB(h, std::clamp(l + Delta, 0, 255), std::clamp(s, 0, 255), r, g, b);
  return RGBValuesToColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

namespace {

int NameIndex(const QStringList &Names, const QString &Name, int Default) {
  for (int i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], Name)) return i;
  return Default;
}

uint8_t AveragingKind(const QString &Name, QString *Base = nullptr) {
  QString rest;
  uint8_t kind = 0;
  // A name without an averaging suffix is kind 0 and its own base.
  if (!ExtractAveragingSuffix(Name, rest, kind)) {
    rest = Name;
    kind = 0;
  }
  if (Base) *Base = rest.trimmed();
  return kind;
}

QString BaseName(const QString &Name) {
  QString base;
  AveragingKind(Name, &base);
  return base;
}

// Without a catalog there is no parameter colour.
TColor CatalogColor(const QString &Name) { return Catalog ? Catalog->GetParameterColor(Name) : clNone; }

// The catalog's display range of a parameter; -32768 where it gives none.
void CatalogRange(const QString &Name, double &Min, double &Max) {
  // Both start as MissingValue, so every early return means "no range".
  Min = Max = MissingValue;
  if (!Catalog || Name.isEmpty()) return;
  const TXMLNode node = Catalog->GetParameterNode(Name);
  if (node.IsNil()) return;
  Min = ReadNodeFloat(node, u"Minimum"_s, MissingValue);
  Max = ReadNodeFloat(node, u"Maximum"_s, MissingValue);
}

// The file column a combo box of column names shows (its items are the columns in order);
// -1 for a typed name.
int ChosenColumn(const QComboBox *Box) {
  const int i = Box->currentIndex();
  // The index counts only while the edit text is that item's text; a typed name that differs gives
  // -1.
  return i >= 0 && Box->itemText(i) == Box->currentText() ? i : -1;
}

// The item of a combo box of column names for a column: Column when it has the name, else
// the first of the name; -1 when none.
int ComboColumn(const QComboBox *Box, const QString &Name, int Column) {
  // Column is preferred when its item has the name, which tells apart two columns of the same
  // name.
  if (Column >= 0 && Column < Box->count() && SameText(Box->itemText(Column), Name)) return Column;
  return Box->findText(Name);
}

QIcon SwatchIcon(const QColor &Color) {
  QPixmap pm(28, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.setBrush(Color);
  p.drawRect(1, 1, 25, 11);
  return QIcon(pm);
}

} // namespace

// ---- Rows -------------------------------------------------------------------------------------

void TCustomChartWizardItem::Assign(TChartSeries *Series) {
  if (!Series) return;
  // Polar series keep the parameter in Y and the direction in X; other kinds use the mandatory
  // list for the parameter.
  const TChartValueList &parameter = Series->IsPolar() ? Series->YValues() : Series->MandatoryValueList();
  const TChartValueList &against = Series->IsPolar() ? Series->XValues() : Series->NotMandatoryValueList();
  FParameter = parameter.ValueSource();
  FParameterColumn = parameter.ValueColumn();
  FAgainst = against.ValueSource();
  FAgainstColumn = against.ValueColumn();
  FUnits.clear();
  FColor = FromQColor(Series->SeriesColor());
  FBrush = int(Series->Brush().Style);
  // Only area series keep a brush; for the others the row records none, which AssignTo then reads
  // as a line.
  if (!Series->IsArea()) FBrush = bsClear;
  // A hidden pointer is recorded as no symbol.
  FSymbol = Series->Pointer().Visible ? int(Series->Pointer().Style) : int(psNothing);
  FSize = Series->Pointer().HorizSize;
  // Small dots take precedence over the pen style, and a hidden pen is recorded as PenNone.
  FPen = Series->LinePen().SmallDots  ? PenSmallDots
         : !Series->LinePen().Visible ? PenNone
                                      : int(Series->LinePen().Style);
  FWidth = Series->LinePen().Width;
  FActive = Series->Active();
}

void TCustomChartWizardItem::AssignTo(TChartSeries *S, TChartType ChartType) {
  if (!S) return;
  S->BeginUpdate();
  const QColor color = ToQColor(FColor);
  const bool polar = S->IsPolar();
  TChartValueList &parameter = polar ? S->YValues() : S->MandatoryValueList();
  TChartValueList &against = polar ? S->XValues() : S->NotMandatoryValueList();
  parameter.SetValueSource(FParameter);
  parameter.SetValueColumn(FParameterColumn);
  against.SetValueSource(FAgainst);
  against.SetValueColumn(FAgainstColumn);
  S->SetSeriesColor(color);
  S->SetTitle(FUnits.isEmpty() ? FParameter : FParameter + u" ("_s + FUnits + u')');
  // Sizes below 3, or missing, become 3.
  const int size = (FSize < 3 || FSize == MissingValue) ? 3 : FSize;
  auto &ptr = S->Pointer();
  ptr.Color = color;
  ptr.Style = TSeriesPointerStyle(std::clamp(FSymbol, 0, 12));
  // A point series with no symbol would draw nothing, so it gets small dots.
  if (S->IsPoint() && ptr.Style == psNothing) ptr.Style = psSmallDot;
  ptr.HorizSize = ptr.VertSize = size;
  ptr.Visible = ptr.Style != psNothing;
  auto &pen = S->LinePen();
  pen.Color = color;
  pen.SmallDots = FPen == PenSmallDots;
  // Small dots are drawn as a solid pen with the SmallDots flag set.
  pen.Style = FPen == PenSmallDots ? psSolid : TPenStyle(std::clamp(FPen, 0, 5));
  pen.Visible = FPen != PenNone;
  pen.Width = (FWidth <= 0 || FWidth == MissingValue) ? 1 : FWidth;
  S->AreaLinesPen().Visible = false;
  S->Brush().Color = color;
  S->Brush().Style = TBrushStyle(std::clamp(FBrush, 0, 7));
  // Polar series get a fixed size-3 pointer, always visible (a diamond when the row has none),
  // unsorted values, and a radial axis from 0 with the legend hidden.
  if (polar) {
    auto *p = static_cast<TPolarSeries *>(S);
    ptr.HorizSize = ptr.VertSize = 3;
    ptr.Style = FSymbol == psNothing ? psDiamond : TSeriesPointerStyle(std::clamp(FSymbol, 0, 12));
    ptr.Visible = true;
    S->XValues().SetOrder(loNone);
    S->YValues().SetOrder(loNone);
    p->SetCircleBackColor(Qt::white);
    p->SetCircleLabels(true);
    p->SetClockWiseLabels(true);
    p->SetCloseCircle(false);
    p->SetRotationAngle(90);
    p->SetAngleIncrement(22.5);
    if (TChart *c = S->ParentChart()) {
      c->Legend().SetVisible(false);
      c->LeftAxis()->SetAutomaticMinimum(false);
      c->LeftAxis()->SetMinimum(0);
      c->LeftAxis()->SetAutomaticMaximum(true);
    }
  }
  (void)ChartType;
  // Activity is applied last, after all styles are set.
  S->SetActive(FActive);
  S->EndUpdate();
}

// ---- Wizard -----------------------------------------------------------------------------------

TCustomChartWizard::TCustomChartWizard(QWidget *AOwner) : TCustomListWizard(AOwner) {
  setWindowTitle(u"Chart Wizard"_s);
  resize(560, 420);
  ItemClass = TItemClass::Of<TCustomChartWizardItem>();
  // When the watched file is freed, the wizard forgets it and empties the column boxes.
  FFileWatch.OnFree = TNotifyEvent::Bind(this, [this](TObject *) {
    FDataFile = nullptr;
    LoadParameters({});
  });
  List_Page->SetCaption(u"Chart"_s);
  Instructions->setText(u"Select parameters and styles to plot"_s);
  auto *page = TAlignLayout::Of(Header); // the list page's layout

  auto *top = new QWidget(List_Page);
  top->setObjectName(u"Series_Panel"_s);
  auto *tl = new QGridLayout(top);
  tl->setContentsMargins(0, 0, 0, 6);
  Series_Label = new QLabel(u"Chart Series:"_s, top);
  Series_Label->setObjectName(u"Series_Label"_s);
  Parameter_Label = new QLabel(u"Parameter:"_s, top);
  Against_Label = new QLabel(u"Against:"_s, top);
  Series_Parameter = new QComboBox(top);
  Series_Parameter->setObjectName(u"Series_Parameter"_s);
  Series_Against = new QComboBox(top);
  Series_Against->setObjectName(u"Series_Against"_s);
  for (QComboBox *c : {Series_Parameter, Series_Against}) {
    c->setEditable(true);
    c->setMinimumWidth(200);
  }
  tl->addWidget(Series_Label, 0, 0, 1, 2);
  tl->addWidget(Parameter_Label, 1, 0);
  tl->addWidget(Series_Parameter, 1, 1);
  tl->addWidget(Against_Label, 2, 0);
  tl->addWidget(Series_Against, 2, 1);
  tl->setColumnStretch(1, 1);
  // The series panel sits straight under the header; the style panel goes to the bottom.
  page->InsertWidgetAfter(top, Header, alTop);

  Style_Panel = new QWidget(List_Page);
  Style_Panel->setObjectName(u"Style_Panel"_s);
  auto *sl = new QGridLayout(Style_Panel);
  sl->setContentsMargins(0, 6, 0, 0);
  sl->addWidget(new QLabel(u"Style:"_s, Style_Panel), 0, 0, 1, 4);
  auto combo = [&](const QString &name, const QString &label, int row, int col) {
    auto *c = new QComboBox(Style_Panel);
    c->setObjectName(name);
    sl->addWidget(new QLabel(label, Style_Panel), row, col);
    sl->addWidget(c, row, col + 1);
    return c;
  };
  Series_Colour = combo(u"Series_Colour"_s, u"Colour:"_s, 1, 0);
  Series_Symbol = combo(u"Series_Symbol"_s, u"Symbol:"_s, 1, 2);
  Series_Pen = combo(u"Series_Pen"_s, u"Pen:"_s, 2, 0);
  Series_Brush = combo(u"Series_Brush"_s, u"Brush:"_s, 2, 2);
  page->AddWidget(Style_Panel, alBottom);

  // Columns: row number (fixed), parameter, colour.
  Grid->SetColCount(3);
  Grid->SetFixedCols(1);
  Grid->SetColTitles(QStringList{u"Series"_s, u"Parameter"_s, u"Colour"_s});
  Grid->SetColWidths(0, 50);
  Grid->SetColWidths(1, 220);
  Grid->SetColWidths(2, 110);
  Grid->SetCheckboxes(gsRows);
  Grid->SetAutoCheck(gsRows);
  Grid->SetOnGetCell(TGetEditEvent(this, &TCustomChartWizard::Grid_GetCell));
  Grid->SetOnSetCell(TSetEditEvent(this, &TCustomChartWizard::Grid_SetCell));
  Grid->SetOnDrawCell(TOnDrawCellEvent(this, &TCustomChartWizard::Grid_DrawCell));
  Grid->SetOnGetEditList(TOnGetEditList(this, &TCustomChartWizard::Grid_EditList));
  Grid->SetOnGetEditStyle(TOnGetEditStyle::Bind(
      this, [](TObject *, int iCol, int, TEditStyle &Style) { Style = iCol >= 1 ? esPickList : esSimple; }));
  Grid->SetOnCanEditCell(TOnCanEditCell::Bind(this, [](TObject *, int iCol, int, bool &Can) { Can = iCol >= 1; }));
  // The row's active flag follows its check box before the base handling runs.
  Grid->SetOnRowChecked(TOnRowChecked::Bind(this, [this](TObject *Sender, int iRow, bool &Checked) {
    if (auto *item = Item(iRow - Grid->FixedRows())) item->FActive = Checked;
    Grid_RowChecked(Sender, iRow, Checked);
  }));

  Preview_Page = new TTabSheet(Pages);
  Preview_Page->setObjectName(u"Preview_Page"_s);
  Preview_Page->SetCaption(u"Preview"_s);
  auto *pl = new TAlignLayout(Preview_Page);
  pl->setContentsMargins(10, 10, 10, 10);
  auto *pv = new QLabel(u"Preview"_s, Preview_Page);
  pl->AddWidget(pv, alTop);
  // Made without an owner and freed in the destructor.
  Preview = new TChart(nullptr, Preview_Page);
  Preview->setObjectName(u"Preview"_s);
  pl->AddWidget(Preview, alClient);

  auto changed = [this](QComboBox *c) {
    // Each box's changes go through Series_Change, which ignores them while FChanging is set.
    connect(c, &QComboBox::currentTextChanged, this, [this, c] { Guarded([&] { Series_Change(c); }); });
  };
  for (QComboBox *c : {Series_Parameter, Series_Against, Series_Colour, Series_Symbol, Series_Pen, Series_Brush})
    changed(c);
  connect(Series_Colour, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    // Only the last item ("Custom") opens the colour dialog; a cancelled dialog keeps the colour.
    if (i != Series_Colour->count() - 1) return;
    const QColor c = QColorDialog::getColor(ToQColor(FActiveColor), this, u"Colour"_s);
    if (!c.isValid()) return;
    FActiveColor = FromQColor(c);
    if (auto *item = Item(Grid->Row() - Grid->FixedRows())) item->FColor = FActiveColor;
    RefreshStyleIcons();
    Grid->InvalidateGrid();
  });
}

TCustomChartWizard::~TCustomChartWizard() {
  // Cleared first so a file freed later doesn't call back into a destroyed wizard.
  FFileWatch.OnFree = nullptr;
  delete Preview;
}

void TCustomChartWizard::FormCreate(TObject *Sender) {
  // The defaults are set before the base FormCreate; the kind wizards override them after it.
  Default_Symbol = psNothing;
  Default_Pen = psSolid;
  Default_Brush = bsClear;
  ChartStyler()->AssignTo(Preview);
  TCustomListWizard::FormCreate(Sender);
  // Filling the boxes changes their text, so it is kept from counting as edits.
  ++FChanging;
  Series_Symbol->addItems(SymbolNames);
  Series_Pen->addItems(PenNames);
  Series_Brush->addItems(BrushNames);
  for (TColor c : ChartPalette)
    Series_Colour->addItem(ColorToText(c));
  Series_Colour->addItem(u"Custom"_s);
  Series_Colour->setCurrentIndex(0);
  --FChanging;
  RefreshStyleIcons();
}

void TCustomChartWizard::RefreshStyleIcons() {
  // Setting an icon tells the box its current text changed: not a change of the row.
  ++FChanging;
  for (int i = 0; i < Series_Colour->count(); ++i)
    if (Series_Colour->itemIcon(i).isNull() || i >= 19)
      Series_Colour->setItemIcon(i, SwatchIcon(ToQColor(i < 19 ? ChartPalette[i] : FActiveColor)));
  --FChanging;
}

void TCustomChartWizard::SetDataFile(TksFile *Value) {
  // The same file does nothing, so Assign(TksFile *) clears FDataFile first to force a rebuild.
  if (Value == FDataFile) return;
  FDataFile = Value;
  FFileWatch.Watch(Value);
  QStringList names;
  // Titles in column order, so a combo index is a column index, which ChosenColumn relies on.
  if (Value && Value->Columns())
    for (int i = 0; i < Value->Columns()->Count(); ++i)
      names << Value->Columns()->Items(i)->Title();
  // No file offers no columns: an old file's choices must not stay on offer.
  LoadParameters(names);
}

void TCustomChartWizard::Assign(TksFile *Source) {
  BeginUpdate();
  struct TEnd {
    TCustomChartWizard *W;
    ~TEnd() { W->EndUpdate(); }
  } end{this};
  // The rows are emptied, so LoadParameters then builds default rows for the file.
  FItems->Clear();
  FRowsFromChart = false;
  FDataFile = nullptr; // so the same file rebuilds its rows
  SetDataFile(Source);
}

void TCustomChartWizard::Assign(TObject *Source) {
  if (auto *file = dynamic_cast<TksFile *>(Source)) {
    // Rows taken from a chart stay; the file only changes which columns are offered.
    if (FRowsFromChart)
      SetDataFile(file);
    else
      Assign(file);
  } else if (auto *chart = dynamic_cast<TChart *>(Source)) {
    Assign(chart);
  } else {
    TCustomListWizard::Assign(Source);
  }
}

void TCustomChartWizard::Assign(TChart *Source) {
  if (!Source) return;
  BeginUpdate();
  struct TEnd {
    TCustomChartWizard *W;
    ~TEnd() { W->EndUpdate(); }
  } end{this};
  FItems->Clear();
  for (int i = 0; i < Source->SeriesCount(); ++i) {
    TChartSeries *s = Source->Series(i);
    // Only the chart's own series become rows.
    if (dynamic_cast<TChartSeries *>(s->Owner())) continue; // per-file copies are not rows
    auto *item = static_cast<TCustomChartWizardItem *>(TCustomListWizard::InsertItem(GetItemCount(), s->Title()));
    item->Assign(s);
    Grid->SetRowChecked(GetItemCount() - 1 + Grid->FixedRows(), item->FActive);
  }
  Grid_Update(this);
  // Set after the rows are built, so a file assigned next keeps them.
  FRowsFromChart = true;
}

void TCustomChartWizard::LoadParameters(const QStringList &Names) {
  ++FChanging;
  auto fill = [&](QComboBox *c, const QString &Default) {
    // Each box keeps its current text, or takes the default column when empty; it becomes editable
    // only when that text isn't among the names, so it can stay as typed text.
    const QString text = c->currentText();
    c->clear();
    c->addItems(Names);
    c->setEditable(Names.isEmpty());
    const QString want = text.isEmpty() ? Default : text;
    const int i = int(Names.indexOf(want));
    if (Names.isEmpty() || i < 0) {
      c->setEditable(true);
      c->setEditText(want);
    } else {
      c->setCurrentIndex(i);
    }
  };
  fill(Series_Parameter, ParameterColumn);
  fill(Series_Against, AgainstColumn);
  --FChanging;
  // Without columns the rows are left as they are.
  if (Names.isEmpty()) return;

  if (FChartType == csScatter || FChartType == csPolar) {
    // Scatter and polar charts plot one parameter, so only the first row stays.
    while (GetItemCount() > 1)
      FItems->Delete(GetItemCount() - 1);
    Grid_Update(this);
    return;
  }
  // Existing rows are kept; default rows are made only for an empty list.
  if (GetItemCount() > 0) return;
  BeginUpdate();
  struct TEnd {
    TCustomChartWizard *W;
    ~TEnd() { W->EndUpdate(); }
  } end{this};
  FNextColor = 0;
  for (int column = 0; column < Names.size(); ++column) {
    const QString &name = Names[column];
    const QString upper = name.toUpper();
    // With a fixed parameter column only that column becomes a row; otherwise the against and
    // ignored columns, listed words, date-time names and non-numeric columns are skipped.
    if (!ParameterColumn.isEmpty()) {
      if (!SameText(name, ParameterColumn)) continue;
    } else {
      if (SameText(name, AgainstColumn) || SameText(name, IgnoreColumn)) continue;
      // Station, record, status and time columns are no default series: nobody plots them.
      bool special = false;
      for (const char *w : {"STATION", "RECORD", "NUMBER", "STATUS", "FLAG"})
        if (upper.contains(QLatin1String(w))) special = true;
      special = special || IsDateTimeName(name);
      if (special) continue;
      if (FDataFile) {
        TksColumn *col = FDataFile->Columns() ? FDataFile->Columns()->Items(column) : nullptr;
        if (col && col->DataType() != ntFloat && col->DataType() != ntInteger) continue;
      }
    }
    QString base;
    const uint8_t kind = AveragingKind(name, &base);
    // The last row named exactly as the base; averaging variants go after it.
    int baseRow = -1;
    for (int i = 0; i < GetItemCount(); ++i)
      if (SameText(FItems->Strings(i), base)) baseRow = i;
    // A second column of a name is a row of its own, in a colour of its own.
    std::vector<TColor> taken;
    for (int i = 0; i < GetItemCount(); ++i)
      if (SameText(FItems->Strings(i), name) && Item(i)) taken.push_back(Item(i)->FColor);
    int at = GetItemCount();
    // A variant goes after its base row and after variants of lower kind. Example: a kind-2 column
    // goes below the base and below any kind-1 variant of it.
    if (baseRow >= 0 && kind != 0) {
      at = baseRow + 1;
      while (at < GetItemCount() && SameText(BaseName(FItems->Strings(at)), base) &&
             AveragingKind(FItems->Strings(at)) < kind)
        ++at;
    }
    auto *item = static_cast<TCustomChartWizardItem *>(InsertItem(at, name));
    item->FParameterColumn = column;
    // Up to 19 palette steps are tried until the colour differs from every row of the same name.
    for (int tries = 0; tries < 19 && std::find(taken.begin(), taken.end(), item->FColor) != taken.end(); ++tries)
      item->FColor = NextColor(name);
  }
  // No usable column leaves one empty row, so the wizard always has a row to edit.
  if (GetItemCount() == 0) InsertItem(0, QString());
}

TComponent *TCustomChartWizard::InsertItem(int Index, const QString &Text) {
  auto *item = static_cast<TCustomChartWizardItem *>(TCustomListWizard::InsertItem(Index, Text));
  item->FColor = FActiveColor;
  item->FParameter = Text;
  // A named row takes its default colour; an unnamed one takes the active colour.
  if (!Text.isEmpty()) item->FColor = DefaultColor(Text);
  item->FSymbol = Default_Symbol;
  item->FPen = Default_Pen;
  item->FBrush = Default_Brush;
  // Kind-4 averaging rows start with a small-dot pen.
  if (AveragingKind(Text) == 4) item->FPen = PenSmallDots;
  item->FActive = true;
  // The index is clamped into the rows, and the check box is set only when the grid already has
  // that row.
  const int row = std::clamp(Index, 0, GetItemCount() - 1) + Grid->FixedRows();
  if (row < Grid->RowCount()) Grid->SetRowChecked(row, true);
  return item;
}

TColor TCustomChartWizard::DefaultColor(const QString &Parameter) {
  QString base;
  const uint8_t kind = AveragingKind(Parameter, &base);
  // Catalog colour of the full name first, then of the base for averaging names, then the next
  // palette colour.
  TColor color = CatalogColor(Parameter);
  if (color == clNone && kind != 0) color = CatalogColor(base);
  if (color == clNone) color = NextColor(Parameter);
  if (kind == 1) color = ShiftLightness(color, -50);
  if (kind == 2) color = ShiftLightness(color, 50);
  return color;
}

TColor TCustomChartWizard::NextColor(const QString &) {
  // Cycles the palette: the 20th call returns the first colour again.
  const TColor c = ChartPalette[FNextColor % 19];
  ++FNextColor;
  return c;
}

bool TCustomChartWizard::IsItem(int Index) {
  auto *item = Item(Index);
  if (!item) return false;
  ++FChanging;
  Series_Parameter->setEditText(item->FParameter);
  // The row's own column is chosen when that item has the name, else the first item of the name.
  if (int i = ComboColumn(Series_Parameter, item->FParameter, item->FParameterColumn); i >= 0)
    Series_Parameter->setCurrentIndex(i);
  // A row with no against column leaves the box as it was.
  if (!item->FAgainst.isEmpty()) {
    if (int i = ComboColumn(Series_Against, item->FAgainst, item->FAgainstColumn); i >= 0)
      Series_Against->setCurrentIndex(i);
    else
      Series_Against->setEditText(item->FAgainst);
  }
  FActiveColor = item->FColor;
  const int ci =
      int(std::find(std::begin(ChartPalette), std::end(ChartPalette), item->FColor) - std::begin(ChartPalette));
  // A colour not in the palette selects index 19, "Custom".
  Series_Colour->setCurrentIndex(std::min(ci, 19));
  Series_Symbol->setCurrentIndex(std::clamp(item->FSymbol, 0, 12));
  Series_Pen->setCurrentIndex(std::clamp(item->FPen, 0, 6));
  Series_Brush->setCurrentIndex(std::clamp(item->FBrush, 0, 7));
  --FChanging;
  RefreshStyleIcons();
  return true;
}

void TCustomChartWizard::Grid_SelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect) {
  TCustomListWizard::Grid_SelectCell(Sender, iCol, iRow, CanSelect);
}

void TCustomChartWizard::Series_Change(QObject *Control) {
  if (FChanging || IsUpdating()) return;
  int i = Grid->Row() - Grid->FixedRows();
  // One-parameter kinds always edit row 0.
  if (!FMultiParameter) i = 0;
  auto *item = Item(i);
  if (!item) {
    // With no row yet, only a parameter change makes one.
    if (Control != Series_Parameter) return;
    item = static_cast<TCustomChartWizardItem *>(InsertItem(GetItemCount(), Series_Parameter->currentText()));
  }
  if (Control == Series_Parameter) {
    // A row that had no parameter yet takes the colour the parameter has.
    if (item->FParameter.isEmpty() && !Series_Parameter->currentText().isEmpty())
      item->FColor = FActiveColor = DefaultColor(Series_Parameter->currentText());
    item->FParameter = Series_Parameter->currentText();
    item->FParameterColumn = ChosenColumn(Series_Parameter);
    // i below 0 means the row just added at the end.
    FItems->SetStrings(i < 0 ? GetItemCount() - 1 : i, item->FParameter);
  } else if (Control == Series_Against) {
    item->FAgainst = Series_Against->currentText();
    item->FAgainstColumn = ChosenColumn(Series_Against);
  } else if (Control == Series_Colour) {
    // "Custom" leaves the row's colour; the dialog handler sets it.
    if (Series_Colour->currentIndex() < 19) item->FColor = ChartPalette[std::max(0, Series_Colour->currentIndex())];
    FActiveColor = item->FColor;
  } else if (Control == Series_Symbol) {
    item->FSymbol = NameIndex(SymbolNames, Series_Symbol->currentText(), Default_Symbol);
  } else if (Control == Series_Pen) {
    item->FPen = NameIndex(PenNames, Series_Pen->currentText(), Default_Pen);
  } else if (Control == Series_Brush) {
    item->FBrush = NameIndex(BrushNames, Series_Brush->currentText(), Default_Brush);
  }
  RefreshStyleIcons();
  Grid->InvalidateGrid();
}

void TCustomChartWizard::Grid_GetCell(TObject *, int iCol, int iRow, QString &Value) {
  if (iRow < Grid->FixedRows()) {
    static const QString titles[] = {u"Series"_s, u"Parameter"_s, u"Colour"_s};
    Value = titles[std::clamp(iCol, 0, 2)];
    return;
  }
  const int i = iRow - Grid->FixedRows();
  auto *item = Item(i);
  if (!item) {
    // The line past the last row shows "*" as the place for a new row.
    Value = iCol == 0 && i == GetItemCount() ? u"*"_s : QString();
    return;
  }
  // The colour column has no text; Grid_DrawCell paints it.
  Value = iCol == 0 ? QString::number(i + 1) : iCol == 1 ? item->FParameter : QString();
}

void TCustomChartWizard::Grid_SetCell(TObject *, int iCol, int iRow, const QString &Value) {
  const int i = iRow - Grid->FixedRows();
  auto *item = Item(i);
  if (!item) {
    if (iCol != 1 || Value.isEmpty()) return;
    // Typing a parameter on the "*" line adds a row with that name.
    item = static_cast<TCustomChartWizardItem *>(InsertItem(GetItemCount(), Value));
    return;
  }
  if (iCol == 1) {
    // A name typed or picked by its text is the first column of that name.
    if (!SameText(Value, item->FParameter)) item->FParameterColumn = -1;
    item->FParameter = Value;
    FItems->SetStrings(i, Value);
  } else if (iCol == 2) {
    item->FColor = TextToColor(Value);
  }
  Grid->InvalidateGrid();
}

void TCustomChartWizard::Grid_DrawCell(TObject *, int iCol, int iRow, QRect Rect, TGridDrawState, QString &Text) {
  if (iCol != 2 || iRow < Grid->FixedRows()) return;
  auto *item = Item(iRow - Grid->FixedRows());
  if (!item || !Grid->Canvas()) return;
  // Fills the cell with the row's colour, inset 4 by 2 pixels, and clears the text.
  Grid->Canvas()->fillRect(Rect.adjusted(4, 2, -4, -2), ToQColor(item->FColor));
  Text.clear();
}

void TCustomChartWizard::Grid_EditList(TObject *, int iCol, int, TStrings *Items) {
  if (!Items) return;
  Items->Clear();
  // The parameter pick list offers the file's columns, the colour list the palette names.
  if (iCol == 1)
    for (int i = 0; i < Series_Parameter->count(); ++i)
      Items->Add(Series_Parameter->itemText(i));
  else if (iCol == 2)
    for (TColor c : ChartPalette)
      Items->Add(ColorToText(c));
}

void TCustomChartWizard::FormShow(TObject *Sender) {
  // The wizard always shows with at least one row.
  if (GetItemCount() == 0) InsertItem(0, QString());
  TCustomListWizard::FormShow(Sender);
  // Only time series and profiles without a fixed parameter column use the grid; the others edit
  // one row through the boxes and style panel.
  FMultiParameter = !(FChartType == csScatter || FChartType == csPolar || !ParameterColumn.isEmpty());
  Grid->setVisible(FMultiParameter);
  Grid_Buttons->setVisible(FMultiParameter);
  for (QWidget *w : {static_cast<QWidget *>(Series_Parameter), static_cast<QWidget *>(Series_Against),
                     static_cast<QWidget *>(Parameter_Label), static_cast<QWidget *>(Against_Label), Style_Panel})
    w->setVisible(!FMultiParameter);
  Parameter_Label->setText(FChartType == csPolar ? u"Magnitude:"_s : u"Parameter:"_s);
  Against_Label->setText(FChartType == csPolar ? u"Direction:"_s : u"Against:"_s);
  if (!FMultiParameter) {
    // A new row takes the offered columns; a row made before shows its own.
    if (Item(0) && Item(0)->FParameter.isEmpty()) {
      Series_Change(Series_Parameter);
      Series_Change(Series_Against);
    } else {
      IsItem(0);
    }
  }
}

void TCustomChartWizard::FormHide(TObject *Sender) {
  TCustomListWizard::FormHide(Sender);
  // Hiding drops the file and the chart-row flag, so the next use starts from whatever it is
  // given.
  SetDataFile(nullptr);
  FRowsFromChart = false;
}

bool TCustomChartWizard::Execute(bool Wizard, int PageIndex) {
  // Refuses to run when there are no columns to offer.
  if (Series_Parameter->count() == 0) throw Exception(u"No parameters found to plot"_s);
  return TCustomListWizard::Execute(Wizard, PageIndex);
}

bool TCustomChartWizard::Apply() {
  // With no rows nothing is applied and false is returned.
  if (GetItemCount() == 0) return false;
  const bool ok = TCustomListWizard::Apply();
  Grid->InvalidateGrid();
  return ok;
}

void TCustomChartWizard::NextExecute(TObject *Sender) {
  TCustomListWizard::NextExecute(Sender);
  if (Pages->ActivePage() != Preview_Page) return;
  AssignTo(Preview);
  std::vector<TChartSeries *> all;
  for (int i = 0; i < Preview->SeriesCount(); ++i)
    all.push_back(Preview->Series(i));
  // The preview is loaded unfiltered and with at most 1000 points per series, then repainted.
  LoadSeries(all, FDataFile, false, nullptr, 1000, true);
}

TChartAxis *TCustomChartWizard::AddParameterAxis(TChart *Chart, const QString &Name) {
  // Profiles draw parameters along horizontal axes; the other kinds along vertical ones.
  const bool horizontal = FChartType == csProfile;
  TChartAxis *a = Chart->AddCustomAxis(horizontal);
  a->Title().Angle = horizontal ? Chart->BottomAxis()->Title().Angle : Chart->LeftAxis()->Title().Angle;
  // A vertical axis title lies at 90 degrees at least.
  if (!horizontal && a->Title().Angle == 0) a->Title().Angle = 90;
  QString title = Name.trimmed();
  // Each word of the title goes on its own line, which the styler counts when sizing the title.
  title.replace(u' ', u'\r');
  a->Title().Caption = title;
  a->SetGridVisible(true);
  return a;
}

void TCustomChartWizard::AssignTo(TChart *Chart) {
  if (!Chart) return;
  // Series and custom axes are removed first, so a rebuild starts from an empty chart.
  Chart->FreeAllSeries();
  // Axes of an earlier run would stay behind empty.
  while (Chart->CustomAxisCount() > 0)
    Chart->DeleteCustomAxis(Chart->CustomAxis(Chart->CustomAxisCount() - 1));
  for (TChartAxis *a : {Chart->LeftAxis(), Chart->BottomAxis(), Chart->TopAxis(), Chart->RightAxis()}) {
    a->SetAutomatic(true);
    a->Title().Caption.clear();
  }
  Chart->Title().Text = QString::fromLatin1(ChartTypeNames[FChartType]) + u" Chart"_s;
  Chart->Title().Visible = false;
  // An empty against box falls back to the kind's default column, which is then matched by name
  // only (-1).
  const QString against = Series_Against->currentText().isEmpty() ? AgainstColumn : Series_Against->currentText();
  const int againstColumn = Series_Against->currentText().isEmpty() ? -1 : ChosenColumn(Series_Against);
  QList<QPair<QString, TChartAxis *>> axes;
  for (int i = 0; i < GetItemCount(); ++i) {
    auto *item = Item(i);
    // Only active, selected rows become series.
    if (!item || !item->FActive || !Selected(i)) continue;
    TChartSeries *s;
    // A row without a brush becomes a line series, one with a brush an area series.
    const bool line = item->FBrush == bsClear;
    switch (FChartType) {
    case csPolar:
      s = new TPolarSeries(Chart);
      break;
    case csScatter:
      s = new TPointSeries(Chart);
      break;
    case csProfile:
      s = line ? static_cast<TChartSeries *>(new THorizLineSeries(Chart)) : new THorizAreaSeries(Chart);
      break;
    default:
      s = line ? static_cast<TChartSeries *>(new TLineSeries(Chart)) : new TAreaSeries(Chart);
      break;
    }
    Chart->AddSeries(s);
    item->AssignTo(s, FChartType);
    TChartValueList &x = s->IsPolar() ? s->XValues() : s->NotMandatoryValueList();
    // The against column is set only where the row has none.
    if (x.ValueSource().isEmpty()) {
      x.SetValueSource(against);
      x.SetValueColumn(againstColumn);
    }
    if (FChartType == csTimeSeries || FChartType == csProfile) {
      const QString base = BaseName(item->FParameter);
      TChartAxis *axis = nullptr;
      for (auto &p : axes)
        if (SameText(p.first, base)) axis = p.second;
      if (!axis) {
        axis = AddParameterAxis(Chart, base);
        axes.append({base, axis});
      }
      if (FChartType == csProfile)
        s->SetCustomHorizAxis(axis);
      else
        s->SetCustomVertAxis(axis);
    }
    // The catalog's display range belongs to the axis the parameter is drawn on.
    double lo, hi;
    CatalogRange(item->FParameter, lo, hi);
    // The catalog's range fixes whichever limits it gives on the value axis; polar series are
    // skipped.
    TChartAxis *valueAxis = s->IsHorizontal() ? s->GetHorizAxis() : s->GetVertAxis();
    if (valueAxis && !s->IsPolar()) {
      if (lo != MissingValue) {
        valueAxis->SetAutomaticMinimum(false);
        valueAxis->SetMinimum(lo);
      }
      if (hi != MissingValue) {
        valueAxis->SetAutomaticMaximum(false);
        valueAxis->SetMaximum(hi);
      }
    }
    if (FChartType == csTimeSeries) {
      // Time series take date-time X on both horizontal axes, matching what the styler expects.
      s->XValues().SetDateTime(true);
      s->SetHorizAxis(aBothHorizAxis);
      Chart->BottomAxis()->Title().Caption = u"Date/Time"_s;
    }
  }
  if (FChartType == csScatter) {
    // Scatter axes are titled with the boxes' column names.
    Chart->LeftAxis()->Title().Caption = Series_Parameter->currentText();
    Chart->BottomAxis()->Title().Caption = Series_Against->currentText();
  }
  if (FChartType == csProfile) {
    Chart->LeftAxis()->Title().Caption = u"Depth"_s;
    Chart->LeftAxis()->Title().Angle = 90;
    // Depth runs down the left axis, inverted so it grows downwards.
    Chart->LeftAxis()->SetInverted(true);
  }
  // Hooks the styler's layout onto the rebuilt chart.
  ChartStyler()->AssignTo(Chart);
  Chart->Invalidate();
}

// ---- With settings and windows ----------------------------------------------------------------

TColor TChartWizard::NextColor(const QString &Parameter) {
  const QString stored = Catalog ? Catalog->ReadRegistryString(u"Colors"_s, Parameter) : QString();
  // A colour kept in the settings for this parameter wins and does not advance the palette.
  if (!stored.isEmpty()) return TextToColor(stored);
  return TCustomChartWizard::NextColor(Parameter);
}

void TChartWizard::Assign(TCustomChartForm *Source) {
  if (Source) Assign(Source->Chart());
}

void TChartWizard::Assign(TObject *Source) {
  if (auto *form = dynamic_cast<TCustomChartForm *>(Source))
    Assign(form);
  else
    TCustomChartWizard::Assign(Source);
}

QString TChartWizard::WindowCaption() const {
  const QString kind = QString::fromLatin1(ChartTypeNames[FChartType]);
  if (FChartType == csScatter) {
    // The parameter and against names are joined and trimmed of dashes and spaces: "Temp" with no
    // against gives "Temp Chart".
    QString t = Series_Parameter->currentText() + u" - "_s + Series_Against->currentText();
    while (!t.isEmpty() && (t.front() == u'-' || t.front() == u' '))
      t.remove(0, 1);
    while (!t.isEmpty() && (t.back() == u'-' || t.back() == u' '))
      t.chop(1);
    return (t.isEmpty() ? u"Scatter"_s : t) + u" Chart"_s;
  }
  if (FChartType == csPolar) return u"Polar Chart"_s;
  // A single row names the caption after it, such as "Temp TimeSeries".
  if (GetItemCount() == 1) return FItems->Strings(0) + u' ' + kind;
  return kind + u" Chart"_s;
}

void TChartWizard::AssignTo(TCustomChartForm *Form) {
  if (!Form) return;
  AssignTo(Form->Chart());
  Form->setWindowTitle(WindowCaption());
  // Called after the chart is rebuilt, so the window's per-file copies follow the new templates.
  Form->ChartRebuilt();
}

void TTimeSeriesWizard::FormCreate(TObject *Sender) {
  // The base FormCreate runs first, so these settings override its defaults.
  TChartWizard::FormCreate(Sender);
  FChartType = csTimeSeries;
  AgainstColumn = u"Date/Time"_s;
  Default_Symbol = psNothing;
  Default_Pen = psSolid;
}

void TProfileWizard::FormCreate(TObject *Sender) {
  TChartWizard::FormCreate(Sender);
  FChartType = csProfile;
  AgainstColumn = u"Depth"_s;
  // Pressure columns don't become default profile rows.
  IgnoreColumn = u"Pressure"_s;
  Default_Symbol = psNothing;
  Default_Pen = psSolid;
}

void TScatterWizard::FormCreate(TObject *Sender) {
  TChartWizard::FormCreate(Sender);
  FChartType = csScatter;
  Default_Symbol = psCircle;
  // Scatter rows start as circles with no line.
  Default_Pen = PenNone;
}

void TPolarWizard::FormCreate(TObject *Sender) {
  TChartWizard::FormCreate(Sender);
  FChartType = csPolar;
  AgainstColumn = u"Direction"_s;
  // The fixed parameter column makes Speed the only default row and keeps the grid hidden.
  ParameterColumn = u"Speed"_s;
  Default_Symbol = psDiamond;
  Default_Pen = PenNone;
}
