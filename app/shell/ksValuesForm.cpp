/*
 * Shows chosen parameters of the selected record as panels that wrap across the window, one panel
 * per parameter. TfrmValues keeps the panels in FValues in the order they were added, on a
 * scrollable Panel whose flow layout reflows them to the window's width. Panels come from the
 * values wizard (Assign), from a saved workspace (LoadFromXML) or from AddItem. SelectRecord then
 * fills each panel from its column of the window's data file whenever that file reports a record.
 * Each TValueItem turns its value into text through ValueText and its format, and ApplyLooks
 * resizes it to fit that text in its font.
 */
#include "ksValuesForm.h"
#include "DateUtils.h"
#include "ExceptionGuard.h"
#include "SysUtils.h"
#include "ksFiles.h"
#include "tqControls.h"
#include "tqXML.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Lays its widgets out left to right, wrapping to a new row when the width runs out.
class TFlowLayout : public QLayout {
public:
  // Four-pixel margins on every side; both Arrange and minimumSize count them.
  explicit TFlowLayout(QWidget *Parent) : QLayout(Parent) { setContentsMargins(4, 4, 4, 4); }
  // The layout owns its items, so deleting them here frees the layout entries, not the widgets
  // they hold.
  ~TFlowLayout() override {
    while (QLayoutItem *i = takeAt(0))
      delete i;
  }
  void addItem(QLayoutItem *Item) override { FItems.append(Item); }
  int count() const override { return int(FItems.size()); }
  // QList::value gives nullptr past the end, which is how Qt's walks over a layout's items stop.
  QLayoutItem *itemAt(int i) const override { return FItems.value(i); }
  QLayoutItem *takeAt(int i) override { return i >= 0 && i < FItems.size() ? FItems.takeAt(i) : nullptr; }
  // No expanding direction, so the layout never asks for more than its rows need.
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Measures without moving anything: it gives Arrange a zero-height rectangle of the asked width
  // with Place false and gets back the height the rows would take.
  int heightForWidth(int Width) const override { return Arrange(QRect(0, 0, Width, 0), false); }
  void setGeometry(const QRect &Rect) override {
    QLayout::setGeometry(Rect);
    Arrange(Rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  // The largest single item plus the margins, so the window can narrow until each row holds one
  // panel; the size hint is the same, and heightForWidth supplies the real height.
  QSize minimumSize() const override {
    QSize s;
    for (QLayoutItem *i : FItems)
      s = s.expandedTo(i->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
  }

private:
  // Lays the items out row by row and returns the height used. For example, with margins 4, a
  // 108-wide Rect at y 0 and two 20-high items 60 and 50 wide: the first goes at x 4 and x moves
  // to 70; 70 + 50 passes 104, so the second wraps to y 4 + 20 + 6 = 30; the result is 30 + 20 - 0
  // + 4 = 54.
  int Arrange(const QRect &Rect, bool Place) const {
    const QMargins m = contentsMargins();
    const QRect area = Rect.marginsRemoved(m);
    int x = area.x(), y = area.y(), line = 0;
    const int gap = 6;
    for (QLayoutItem *i : FItems) {
      // Hidden items take no room and cause no wrap.
      if (i->isEmpty()) continue;
      const QSize s = i->sizeHint();
      // Wraps only when the row already holds something, so an item wider than the area sits alone
      // on its row instead of leaving an empty row above it.
      if (x + s.width() > area.right() + 1 && line > 0) {
        x = area.x();
        y += line + gap;
        line = 0;
      }
      if (Place) i->setGeometry(QRect(QPoint(x, y), s));
      x += s.width() + gap;
      line = std::max(line, s.height());
    }
    return y + line - Rect.y() + m.bottom();
  }
  QList<QLayoutItem *> FItems;
};
} // namespace

// The factory builds the values wizard and calls CreateForm on it before handing it over.
void RegisterValuesForm() {
  RegisterChildForm(cfValues, ChildFormClassOf<TfrmValues>(), u"Values"_s, u"Values Window"_s,
                    [](QWidget *Owner) -> TCustomWizard * {
                      auto *w = new TwizValues(Owner);
                      w->CreateForm();
                      return w;
                    });
}

// ---- TValueItem ----

TValueItem::TValueItem(TComponent *, QWidget *Parent) : QFrame(Parent) {
  setFrameShape(QFrame::NoFrame);
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(4, 2, 4, 2);
  h->setSpacing(6);
  FLabel = new QLabel(u"Name"_s, this);
  FLabel->setObjectName(u"Label"_s);
  // The value is shown in a read-only, frameless, right-aligned edit that takes focus only when
  // clicked.
  FEdit = new TtqEdit(this);
  FEdit->setObjectName(u"Edit"_s);
  FEdit->setReadOnly(true);
  FEdit->setFrame(false);
  FEdit->setFocusPolicy(Qt::ClickFocus);
  FEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  h->addWidget(FLabel);
  h->addWidget(FEdit);
  // Sizes the edit once before it has text; the next line then shows the missing value in the
  // empty format, with dashes in place of the digits.
  ApplyLooks();
  FEdit->setText(ValueText(MissingDouble, FFormat));
}

void TValueItem::SetCaption(const QString &Value) {
  FCaption = Value;
  FLabel->setText(Value);
}

// Picks the formatting by the format's content. An empty format gives "%.2f", so 3.14159 shows as
// "3.14". A format without ':' uses printf style when it starts with '%' and is otherwise a number
// picture. A format with ':' is a date-time, empty for 0 or less. A missing value is formatted as
// 0, so with "hh:nn" it shows nothing.
QString TValueItem::ValueText(double Value, const QString &Fmt) {
  const bool valid = !IsMissing(Value);
  const double v = valid ? Value : 0;
  QString text;
  if (Fmt.isEmpty())
    text = ::Format(u"%.2f"_s, {v});
  else if (!Fmt.contains(u':'))
    text = Fmt.startsWith(u'%') ? ::Format(Fmt, {v}) : FormatFloat(Fmt, v);
  else
    text = v <= 0 ? QString() : FormatDateTime(Fmt, v);
  // Only a missing value gets this, and every '0' in the text turns into '-'.
  if (!valid) text.replace(u'0', u'-');
  return text;
}

void TValueItem::SetValue(double Value) {
  // Value and validity are stored before formatting; ApplyLooks then runs after the text is set,
  // so a longer text widens the edit.
  FValue = Value;
  FValid = !IsMissing(Value);
  const QString text = ValueText(Value, FFormat);
  FEdit->setText(text);
  ApplyLooks();
}

void TValueItem::SetFormat(const QString &Value) {
  FFormat = Value;
  // Shows the stored value again in the new format.
  SetValue(FValue);
}

void TValueItem::SetValueFont(const TValuesFont &Value) {
  FFont = Value;
  ApplyLooks();
}

void TValueItem::SetBackground(TColor Value) {
  // Black, white and the window colour all collapse to the parent's colour. For example,
  // SetBackground(clWhite) sets FParentColor, stores clWindow, and Background() then reports
  // clWindow.
  FParentColor = Value == clBlack || Value == clWhite || Value == clWindow;
  FBackground = FParentColor ? clWindow : Value;
  ApplyLooks();
}

// Format, units and font go straight into the fields. SetBackground applies the colours with the
// new font, and the closing SetValue shows the value once in the new format.
void TValueItem::Assign(const TwizValues_Item *Source) {
  if (!Source) return;
  SetCaption(Source->Parameter);
  FColumn = Source->Column;
  FFormat = Source->Format;
  FUnits = Source->Units;
  FFont = Source->Font;
  SetBackground(Source->Background);
  SetValue(FValue);
}

void TValueItem::changeEvent(QEvent *event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) {
    // The palette is taken from the parent, so moving the panel to another parent applies its
    // looks again; palette changes only reach the base class.
    if (event->type() == QEvent::ParentChange) ApplyLooks();
  }
}

void TValueItem::ApplyLooks() {
  // A panel in its parent's colour paints nothing of its own.
  setAutoFillBackground(!FParentColor);
  // Starts from the parent's palette, so a parent-coloured panel matches whatever the parent
  // shows.
  QPalette pal = parentWidget() ? parentWidget()->palette() : palette();
  if (!FParentColor) pal.setColor(QPalette::Window, ToQColor(FBackground, pal));
  setPalette(pal);
  QPalette editPal = pal;
  const QColor back = pal.color(QPalette::Window);
  // The edit's base takes the panel's colour, so the value reads as text on the panel rather than
  // in a separate box.
  editPal.setColor(QPalette::Base, back);
  editPal.setColor(QPalette::Text, ToQColor(FFont.Color, pal));
  FEdit->setPalette(editPal);
  const QFont f = ToQFont(FFont);
  FEdit->setFont(f);
  const QFontMetrics fm(f);
  // room for the text plus the edit's own margins and cursor
  const int w =
      std::max(fm.horizontalAdvance(u"-000.00"_s), fm.horizontalAdvance(FEdit->text())) + fm.averageCharWidth() + 12;
  FEdit->setFixedSize(w, fm.height() + 6);
  // The label has the edit's height and is bottom-aligned, so caption and value sit on one line.
  FLabel->setFixedHeight(fm.height() + 6);
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  // Shrinks the panel to its new contents, so the flow layout reflows with the changed size.
  adjustSize();
}

// ---- TfrmValues ----

TfrmValues::TfrmValues(QWidget *AOwner) : TCustomChildForm(AOwner) {
  auto *scroll = new QScrollArea(Client());
  scroll->setFrameShape(QFrame::NoFrame);
  // A resizable widget gives Panel the viewport's width, so the flow layout wraps to it and the
  // height comes from heightForWidth.
  scroll->setWidgetResizable(true);
  Panel = new QWidget;
  Panel->setObjectName(u"Panel"_s);
  new TFlowLayout(Panel);
  scroll->setWidget(Panel);
  // Neither the viewport nor Panel paints a background, so the window's own colour shows behind
  // the panels.
  scroll->viewport()->setAutoFillBackground(false);
  Panel->setAutoFillBackground(false);
  auto *v = new QVBoxLayout(Client());
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(scroll);
}

TfrmValues::~TfrmValues() { ClearItems(); }

void TfrmValues::FormCreate(TObject *Sender) {
  // Sets the window's default alignment before the base FormCreate runs.
  SetDefaultAlign(alLeft);
  TCustomChildForm::FormCreate(Sender);
}

int TfrmValues::IndexOf(const QString &Value) const {
  // An empty name never matches.
  if (Value.isEmpty()) return -1;
  // Searches from the end and ignores case, so with two panels of one name the later one's index
  // is returned.
  for (int i = ParameterCount() - 1; i >= 0; --i)
    if (FValues[size_t(i)]->Caption().compare(Value, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

TValueItem *TfrmValues::Item(int Index) const {
  // Out-of-range indexes give nullptr, so Parameters returns an empty string, Values returns
  // MissingDouble and SetValues does nothing.
  return Index >= 0 && Index < ParameterCount() ? FValues[size_t(Index)] : nullptr;
}

QString TfrmValues::Parameters(int Index) const { return Item(Index) ? Item(Index)->Caption() : QString(); }
double TfrmValues::Values(int Index) const { return Item(Index) ? Item(Index)->Value() : MissingDouble; }
void TfrmValues::SetValues(int Index, double Value) {
  if (TValueItem *i = Item(Index)) i->SetValue(Value);
}

TValueItem *TfrmValues::AddItem(const QString &Caption) {
  auto *item = new TValueItem(nullptr, Panel);
  // Named by count before adding, e.g. the third panel is "Value3"; after ClearItems the numbering
  // starts at 1 again.
  item->setObjectName(u"Value"_s + QString::number(FValues.size() + 1));
  item->SetCaption(Caption);
  Panel->layout()->addWidget(item);
  // Panel may already be visible, so a newly added child must be shown explicitly.
  item->show();
  FValues.push_back(item);
  return item;
}

void TfrmValues::ClearItems() {
  // The window owns its panels and deletes them here and in its destructor.
  for (TValueItem *i : FValues)
    delete i;
  FValues.clear();
}

void TfrmValues::Assign(TObject *Source) {
  // A values wizard goes to the typed overload; anything else goes to the base.
  if (auto *wizard = dynamic_cast<TwizValues *>(Source))
    Assign(static_cast<const TwizValues *>(wizard));
  else
    TCustomChildForm::Assign(Source);
}

void TfrmValues::Assign(const TwizValues *Source) {
  if (!Source) return;
  // Repaints stay off while the panels are rebuilt; TEnd turns them back on at every exit,
  // including an exception.
  setUpdatesEnabled(false);
  struct TEnd {
    QWidget *w;
    ~TEnd() { w->setUpdatesEnabled(true); }
  } end{this};
  ClearItems();
  bool anyChecked = false;
  // First pass: whether any valid item is checked. With three items and only the second checked,
  // just that one gets a panel; with none checked, all three do.
  for (int i = 0; i < Source->ItemCount(); ++i)
    anyChecked = anyChecked || (Source->Items(i) && Source->Checked(i));
  for (int i = 0; i < Source->ItemCount(); ++i) {
    const TwizValues_Item *w = Source->Items(i);
    // Null items are skipped in either case.
    if (!w || (anyChecked && !Source->Checked(i))) continue;
    AddItem(w->Parameter)->Assign(w);
  }
}

void TfrmValues::SelectRecord(TObject *Sender, TDateTime, double, int iRecord) {
  TksFile *file = DataFile();
  // Only records selected in this window's own data file are shown.
  if (!file || Sender != static_cast<TObject *>(file)) return;
  try {
    TksColumns *cols = file->Columns();
    for (TValueItem *item : FValues) {
      // The panel's own column, as the charts take it; a file without one shows none rather
      // than the value of the file shown before.
      const int col = cols ? cols->ColumnOf(item->Caption(), item->Column()) : -1;
      item->SetValue(col >= 0 ? file->GetValue(col, iRecord) : MissingValue);
    }
  } catch (const Exception &) {
    // a format that cannot take a value leaves the rest of this record unshown
  }
}

bool TfrmValues::SaveToXML(const TXMLNode &Root) {
  if (!TCustomChildForm::SaveToXML(Root)) return false;
  // A Values element holding one Value element per panel, in panel order.
  const TXMLNode values = AddChildElement(Root, u"Values"_s, QString());
  for (TValueItem *item : FValues) {
    const TXMLNode v = AddChildElement(values, u"Value"_s, QString());
    WriteNodeAttribute(v, u"Column"_s, item->Caption());
    // ColumnIndex is written only for a definite column; when it is absent, LoadFromXML reads -1.
    if (item->Column() >= 0) WriteNodeAttributeInteger(v, u"ColumnIndex"_s, item->Column());
    WriteNodeAttribute(v, u"Format"_s, item->Format());
    WriteNodeAttribute(v, u"Units"_s, item->Units());
    // A missing value leaves out the Value attribute.
    if (!IsMissing(item->Value())) WriteNodeAttributeFloat(v, u"Value"_s, item->Value());
    // A panel in its parent's colour is written as the window colour, which reads back as
    // the parent's colour, not as the colour the parent happened to have.
    WriteNodeAttribute(v, u"Color"_s, ColorToText(item->Background()));
    const TValuesFont f = item->ValueFont();
    const TXMLNode font = AddChildElement(v, u"Font"_s, QString());
    WriteNodeAttribute(font, u"Name"_s, f.Name);
    WriteNodeAttributeInteger(font, u"Size"_s, f.Size);
    WriteNodeAttribute(font, u"Color"_s, ColorToText(f.Color));
    // The style is written as letters, e.g. bold with italic as "BI".
    WriteNodeAttribute(font, u"Style"_s, FontStyleLetters(f.Style));
  }
  return true;
}

bool TfrmValues::LoadFromXML(const TXMLNode &Root) {
  if (!TCustomChildForm::LoadFromXML(Root)) return false;
  // The same repaint guard as Assign, released by TEnd on every exit.
  setUpdatesEnabled(false);
  struct TEnd {
    QWidget *w;
    ~TEnd() { w->setUpdatesEnabled(true); }
  } end{this};
  ClearItems();
  const TXMLNode first = SelectNode(Root, u"./Values/Value"_s);
  // Starts at the first Values/Value node and walks its siblings, taking only elements named Value
  // in any case.
  for (TXMLNode n = first; n; n = n.NextSibling()) {
    if (!n.IsElement() || n.NodeName().compare(u"Value"_s, Qt::CaseInsensitive) != 0) continue;
    const QString column = ReadNodeText(n, u"Column"_s, QString());
    // An entry without a Column name makes no panel.
    if (column.isEmpty()) continue;
    TValueItem *item = AddItem(column);
    item->SetColumn(ReadNodeInteger(n, u"ColumnIndex"_s, -1));
    // Each default comes from the fresh panel, so an absent attribute leaves the panel's own
    // setting.
    item->SetFormat(ReadNodeText(n, u"Format"_s, item->Format()));
    item->SetUnits(ReadNodeText(n, u"Units"_s, item->Units()));
    // A saved window colour goes through SetBackground, so it comes back as the parent's colour.
    item->SetBackground(TextToColor(ReadNodeText(n, u"Color"_s, ColorToText(item->Background()))));
    TValuesFont f = item->ValueFont();
    f.Name = ReadNodeText(n, u"Font/Name"_s, f.Name);
    f.Size = ReadNodeInteger(n, u"Font/Size"_s, f.Size);
    f.Color = TextToColor(ReadNodeText(n, u"Font/Color"_s, ColorToText(f.Color)));
    // ParseFontText takes style letters or words, such as "BI" or "Bold, Italic".
    f.Style = ParseFontText(ReadNodeText(n, u"Font/Style"_s, FontStyleLetters(f.Style)));
    item->SetValueFont(f);
  }
  return true;
}
