/*
 * A chart properties dialog that edits a chart live. The constructor records the chart's axes and
 * the series to be edited, then builds Chart, Axes and Series tabs. Each control change is written
 * straight back to the chart, which is then invalidated. The Axes and Series tabs each have a Load
 * method that fills the controls from the selected item while FLoading is set, and an Apply method
 * that returns early while it is set, so filling controls does not echo back into the chart. Combo
 * row k maps to FAxes[k] or FSeries[k], and AxisAt and SeriesAt check that index against the
 * vector's bounds.
 */
#include "ChartEditor.h"
#include "Chart.h"
#include "SysUtils.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The symbols offered, "None" first (no symbol drawn).
const std::pair<TSeriesPointerStyle, const char *> Symbols[] = {
    {psRectangle, "Square"},     {psCircle, "Circle"},        {psTriangle, "Triangle"},
    {psDownTriangle, "Triangle down"}, {psLeftTriangle, "Triangle left"}, {psRightTriangle, "Triangle right"},
    {psDiamond, "Diamond"},      {psHexagon, "Hexagon"},      {psCross, "Cross"},
    {psDiagCross, "Diagonal cross"}, {psStar, "Star"},        {psSmallDot, "Dot"}};

// Formats an axis bound for the Minimum and Maximum boxes, which ApplyAxis reads back with
// TryStrToFloat.
QString Number(double v) { return FloatToStr(v); }
} // namespace

// Indices 0 to 3 get fixed names. Any later axis is named by its title caption, or numbered from 1
// when that is blank: index 4 with an empty caption gives "Axis 1".
QString TChartEditor::AxisName(TChart *Chart, const TChartAxis *Axis) {
  const int i = Chart->IndexOfAxis(Axis);
  static const char *const standard[] = {"Left", "Top", "Right", "Bottom"};
  if (i >= 0 && i < 4) return QString::fromLatin1(standard[i]);
  QString name = Axis->Title().Caption;
  // The CRLF pair is replaced first so it becomes one space, not two.
  name.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
  return name.trimmed().isEmpty() ? u"Axis %1"_s.arg(i - 3) : name.trimmed();
}

// FAxes takes every axis, but FSeries takes only series with ShowInEditor unless ShowAllSeries is
// set. The list combos are filled from these vectors in order, so a combo row is an index into
// them.
TChartEditor::TChartEditor(TChart *Chart, QWidget *Parent, bool ShowAllSeries) : QDialog(Parent), FChart(Chart) {
  setObjectName(u"Chart_Editor"_s);
  setWindowTitle(u"Chart Properties"_s);
  for (int i = 0; i < Chart->AxisCount(); ++i)
    FAxes.push_back(Chart->Axis(i));
  for (int i = 0; i < Chart->SeriesCount(); ++i)
    if (ShowAllSeries || Chart->Series(i)->ShowInEditor()) FSeries.push_back(Chart->Series(i));

  auto *outer = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  outer->addWidget(Pages);

  // Chart page.
  auto *chartPage = new QWidget(Pages);
  auto *cf = new QFormLayout(chartPage);
  Chart_Title = new QLineEdit(Chart->Title().Text, chartPage);
  Chart_Title_Visible = new QCheckBox(u"Show title"_s, chartPage);
  Chart_Title_Visible->setChecked(Chart->Title().Visible);
  Legend_Visible = new QCheckBox(u"Show legend"_s, chartPage);
  Legend_Visible->setChecked(Chart->Legend().Visible());
  Legend_CheckBoxes = new QCheckBox(u"Check boxes in the legend"_s, chartPage);
  Legend_CheckBoxes->setChecked(Chart->Legend().CheckBoxes());
  Legend_Alignment = new QComboBox(chartPage);
  Legend_Alignment->addItems({u"Left"_s, u"Right"_s, u"Top"_s, u"Bottom"_s}); // in TLegendAlignment's order
  // The enum value is used directly as the row, which relies on the item order above.
  Legend_Alignment->setCurrentIndex(int(Chart->Legend().Alignment()));
  cf->addRow(u"Title:"_s, Chart_Title);
  cf->addRow(QString(), Chart_Title_Visible);
  cf->addRow(QString(), Legend_Visible);
  cf->addRow(QString(), Legend_CheckBoxes);
  cf->addRow(u"Legend position:"_s, Legend_Alignment);
  Pages->addTab(chartPage, u"Chart"_s);

  // Axes page.
  auto *axisPage = new QWidget(Pages);
  auto *af = new QFormLayout(axisPage);
  Axis_List = new QComboBox(axisPage);
  for (TChartAxis *a : FAxes)
    Axis_List->addItem(AxisName(Chart, a));
  Axis_Title = new QLineEdit(axisPage);
  Axis_Visible = new QCheckBox(u"Visible"_s, axisPage);
  Axis_Automatic = new QCheckBox(u"Automatic range"_s, axisPage);
  Axis_Minimum = new QLineEdit(axisPage);
  Axis_Maximum = new QLineEdit(axisPage);
  Axis_Inverted = new QCheckBox(u"Inverted"_s, axisPage);
  Axis_Logarithmic = new QCheckBox(u"Logarithmic"_s, axisPage);
  Axis_Grid = new QCheckBox(u"Grid lines"_s, axisPage);
  af->addRow(u"Axis:"_s, Axis_List);
  af->addRow(u"Title:"_s, Axis_Title);
  af->addRow(QString(), Axis_Visible);
  af->addRow(QString(), Axis_Automatic);
  af->addRow(u"Minimum:"_s, Axis_Minimum);
  af->addRow(u"Maximum:"_s, Axis_Maximum);
  af->addRow(QString(), Axis_Inverted);
  af->addRow(QString(), Axis_Logarithmic);
  af->addRow(QString(), Axis_Grid);
  Pages->addTab(axisPage, u"Axes"_s);

  // Series page.
  auto *seriesPage = new QWidget(Pages);
  auto *sf = new QFormLayout(seriesPage);
  Series_List = new QComboBox(seriesPage);
  for (TChartSeries *s : FSeries)
    Series_List->addItem(s->Title().isEmpty() ? s->ClassName() : s->Title());
  Series_Title = new QLineEdit(seriesPage);
  auto *colorRow = new QHBoxLayout;
  Series_Color = new QLineEdit(seriesPage);
  Series_Color->setPlaceholderText(u"#rrggbb"_s);
  Series_Color_Choose = new QPushButton(u"..."_s, seriesPage);
  Series_Color_Choose->setFixedWidth(32);
  colorRow->addWidget(Series_Color, 1);
  colorRow->addWidget(Series_Color_Choose);
  Series_Width = new QSpinBox(seriesPage);
  Series_Width->setRange(1, 10);
  Series_Symbol = new QComboBox(seriesPage);
  // "None" sits at row 0, so row k stands for Symbols[k - 1].
  Series_Symbol->addItem(u"None"_s);
  for (const auto &[style, name] : Symbols)
    Series_Symbol->addItem(QString::fromLatin1(name));
  Series_Visible = new QCheckBox(u"Visible"_s, seriesPage);
  sf->addRow(u"Series:"_s, Series_List);
  sf->addRow(u"Title:"_s, Series_Title);
  sf->addRow(u"Colour:"_s, colorRow);
  sf->addRow(u"Line width:"_s, Series_Width);
  sf->addRow(u"Symbol:"_s, Series_Symbol);
  sf->addRow(QString(), Series_Visible);
  Pages->addTab(seriesPage, u"Series"_s);
  // With no series the page is disabled; SeriesAt would return null for the empty list anyway.
  seriesPage->setEnabled(!FSeries.empty());

  auto *buttons = new QDialogButtonBox(this);
  Close = buttons->addButton(u"Close"_s, QDialogButtonBox::AcceptRole);
  Close->setObjectName(u"Close"_s);
  outer->addWidget(buttons);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);

  // The pages are filled before any signal is connected, so this first load cannot trigger an
  // Apply.
  LoadAxis();
  LoadSeries();
  auto chart = [this] { ApplyChart(); };
  // textEdited fires only for user edits, not for programmatic setText.
  connect(Chart_Title, &QLineEdit::textEdited, this, chart);
  for (QCheckBox *c : {Chart_Title_Visible, Legend_Visible, Legend_CheckBoxes})
    connect(c, &QCheckBox::toggled, this, chart);
  connect(Legend_Alignment, &QComboBox::currentIndexChanged, this, chart);

  // Selecting another axis refills the controls; the apply slots ignore that refill because
  // FLoading is set.
  connect(Axis_List, &QComboBox::currentIndexChanged, this, [this] { LoadAxis(); });
  auto axis = [this] { ApplyAxis(); };
  for (QLineEdit *e : {Axis_Title, Axis_Minimum, Axis_Maximum})
    connect(e, &QLineEdit::textChanged, this, axis);
  for (QCheckBox *c : {Axis_Visible, Axis_Automatic, Axis_Inverted, Axis_Logarithmic, Axis_Grid})
    connect(c, &QCheckBox::toggled, this, axis);

  connect(Series_List, &QComboBox::currentIndexChanged, this, [this] { LoadSeries(); });
  auto series = [this] { ApplySeries(); };
  connect(Series_Title, &QLineEdit::textChanged, this, series);
  connect(Series_Color, &QLineEdit::textChanged, this, series);
  connect(Series_Width, &QSpinBox::valueChanged, this, series);
  connect(Series_Symbol, &QComboBox::currentIndexChanged, this, series);
  connect(Series_Visible, &QCheckBox::toggled, this, series);
  // The chosen colour is written into the text box, and its textChanged signal then applies it
  // through ApplySeries.
  connect(Series_Color_Choose, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(QColor::fromString(Series_Color->text()), this, u"Series Colour"_s);
    if (c.isValid()) Series_Color->setText(c.name());
  });
  // Keeps the dialog at least 360 pixels wide.
  resize(std::max(360, sizeHint().width()), sizeHint().height());
}

TChartAxis *TChartEditor::AxisAt(int Index) const {
  // Returns null for -1, which an empty combo reports, and for any index past the end.
  return Index >= 0 && Index < int(FAxes.size()) ? FAxes[size_t(Index)] : nullptr;
}

TChartSeries *TChartEditor::SeriesAt(int Index) const {
  return Index >= 0 && Index < int(FSeries.size()) ? FSeries[size_t(Index)] : nullptr;
}

void TChartEditor::LoadAxis() {
  TChartAxis *a = AxisAt(Axis_List->currentIndex());
  if (!a) return;
  // Set while the controls are filled so that their change signals do not write half-loaded values
  // back.
  FLoading = true;
  Axis_Title->setText(a->Title().Caption);
  Axis_Visible->setChecked(a->Visible());
  Axis_Automatic->setChecked(a->Automatic());
  // A fixed range starts from the range shown.
  Axis_Minimum->setText(Number(a->AutomaticMinimum() ? a->DrawMinimum() : a->Minimum()));
  Axis_Maximum->setText(Number(a->AutomaticMaximum() ? a->DrawMaximum() : a->Maximum()));
  // The bounds are editable only when the range is fixed.
  Axis_Minimum->setEnabled(!a->Automatic());
  Axis_Maximum->setEnabled(!a->Automatic());
  Axis_Inverted->setChecked(a->Inverted());
  Axis_Logarithmic->setChecked(a->Logarithmic());
  Axis_Grid->setChecked(a->GridVisible());
  FLoading = false;
}

void TChartEditor::LoadSeries() {
  TChartSeries *s = SeriesAt(Series_List->currentIndex());
  if (!s) return;
  FLoading = true;
  Series_Title->setText(s->Title());
  Series_Color->setText(s->SeriesColor().name());
  // Clamped to 1 because the spin box range starts at 1.
  Series_Width->setValue(std::max(1, s->LinePen().Width));
  // Row 0 ("None") is kept when the pointer is hidden or its style is not in Symbols. Otherwise
  // the row is the table position plus one: psCircle at Symbols[1] gives row 2.
  int symbol = 0;
  if (s->Pointer().Visible)
    for (size_t i = 0; i < std::size(Symbols); ++i)
      if (Symbols[i].first == s->Pointer().Style) symbol = int(i) + 1;
  Series_Symbol->setCurrentIndex(symbol);
  Series_Visible->setChecked(s->Active());
  FLoading = false;
}

void TChartEditor::ApplyChart() {
  // Every control on the Chart page is written back on each change, not just the one that changed.
  if (FLoading) return;
  FChart->Title().Text = Chart_Title->text();
  FChart->Title().Visible = Chart_Title_Visible->isChecked();
  FChart->Legend().SetVisible(Legend_Visible->isChecked());
  FChart->Legend().SetCheckBoxes(Legend_CheckBoxes->isChecked());
  // max guards against -1, which an empty combo would report.
  FChart->Legend().SetAlignment(TLegendAlignment(std::max(0, Legend_Alignment->currentIndex())));
  FChart->Invalidate();
}

void TChartEditor::ApplyAxis() {
  TChartAxis *a = AxisAt(Axis_List->currentIndex());
  if (FLoading || !a) return;
  a->Title().Caption = Axis_Title->text();
  a->SetVisible(Axis_Visible->isChecked());
  a->SetInverted(Axis_Inverted->isChecked());
  a->SetLogarithmic(Axis_Logarithmic->isChecked());
  a->SetGridVisible(Axis_Grid->isChecked());
  // The range boxes are enabled or disabled here as well as in LoadAxis, because toggling the
  // check box comes through this method.
  const bool automatic = Axis_Automatic->isChecked();
  Axis_Minimum->setEnabled(!automatic);
  Axis_Maximum->setEnabled(!automatic);
  double lo, hi;
  // The maximum is parsed only if the minimum parsed. The bounds must satisfy lo < hi strictly, so
  // 5 and 5 is rejected.
  const bool readable = TryStrToFloat(Axis_Minimum->text().trimmed(), lo) &&
                        TryStrToFloat(Axis_Maximum->text().trimmed(), hi) && lo < hi;
  // An unreadable or empty range is not taken until it reads; the boxes show it in red.
  for (QLineEdit *e : {Axis_Minimum, Axis_Maximum})
    e->setStyleSheet(automatic || readable ? QString() : u"color: red"_s);
  // In automatic mode the typed bounds stay in the boxes but are not applied. An unreadable fixed
  // range leaves the axis's previous range as it was.
  if (automatic)
    a->SetAutomatic(true);
  else if (readable)
    a->SetMinMax(lo, hi);
  FChart->Invalidate();
}

void TChartEditor::ApplySeries() {
  TChartSeries *s = SeriesAt(Series_List->currentIndex());
  if (FLoading || !s) return;
  // The property changes are made between BeginUpdate and EndUpdate as one batch.
  s->BeginUpdate();
  s->SetTitle(Series_Title->text());
  // Text that does not parse as a colour is ignored and the previous colour stays.
  if (const QColor c = QColor::fromString(Series_Color->text().trimmed()); c.isValid()) s->SetSeriesColor(c);
  s->LinePen().Width = Series_Width->value();
  const int symbol = Series_Symbol->currentIndex();
  // Row 0 hides the pointer, and the style is set only for a real symbol row.
  s->Pointer().Visible = symbol > 0;
  if (symbol > 0) s->Pointer().Style = Symbols[size_t(symbol - 1)].first;
  s->SetActive(Series_Visible->isChecked());
  s->EndUpdate();
  // Renames the list entry after a title edit, falling back to the class name when the title is
  // cleared.
  Series_List->setItemText(Series_List->currentIndex(), s->Title().isEmpty() ? s->ClassName() : s->Title());
  FChart->Invalidate();
}
