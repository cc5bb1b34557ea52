// Combo boxes and list views.
#include "tqControls_lists.h"
#include "Contrast.h"
#include "tqControls_internal.h"
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <algorithm>

TtqCustomComboBox::TtqCustomComboBox(QWidget *AOwner) : QComboBox(AOwner) {
  // The one label follows FLabelVisible; UpdateVisibility runs once so the starting state applies.
  FLabel = tqControlsDetail::SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

// The label's parent is the box's parent, so it is deleted here; the QPointer is null if it is
// already gone.
TtqCustomComboBox::~TtqCustomComboBox() { delete FLabel.data(); }

void TtqCustomComboBox::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Only an editable box has a line edit to make read-only; otherwise only the flag is stored.
  if (lineEdit()) lineEdit()->setReadOnly(Value);
}

void TtqCustomComboBox::SetLabelVisible(bool Value) {
  FLabelVisible = Value;
  FFollower->UpdateVisibility();
}

int TtqCustomComboBox::LabelSpacing() const { return FLabel ? FLabel->Spacing() : 3; }
void TtqCustomComboBox::SetLabelSpacing(int Value) {
  if (FLabel) FLabel->SetSpacing(Value);
}
TLabelPosition TtqCustomComboBox::LabelPosition() const { return FLabel ? FLabel->Position() : lpLeft; }
void TtqCustomComboBox::SetLabelPosition(TLabelPosition Value) {
  if (FLabel) FLabel->SetPosition(Value);
}
QString TtqCustomComboBox::GetLabelCaption() const { return FLabel ? FLabel->Caption() : QString(); }
void TtqCustomComboBox::SetLabelCaption(const QString &Value) {
  if (!FLabel) return;
  FLabel->SetCaption(Value);
  FFollower->UpdateVisibility();
}

void TtqCustomComboBox::SetDropDownWidth(int Value) {
  FDropDownWidth = Value;
  update();
}
void TtqCustomComboBox::SetDropDownMaxWidth(int Value) {
  FDropDownMaxWidth = Value;
  update();
}
void TtqCustomComboBox::SetDropDownAutoWidth(bool Value) {
  FDropDownAutoWidth = Value;
  update();
}

int TtqCustomComboBox::GetDropDownWidth() const {
  // Example: box 120 wide, no set width, widest item 230 pixels, no max: 230 + 20 = 250. A result
  // above a max width that exceeds the set width is cut to that max; any other result is capped at
  // 500.
  int d = std::max(FDropDownWidth, width());
  if (FDropDownWidth <= 0) {
    const QFontMetrics fm(font());
    for (int i = 0; i < count(); ++i)
      d = std::max(d, fm.horizontalAdvance(itemText(i)) + 20);
  }
  if (FDropDownMaxWidth > FDropDownWidth && d > FDropDownMaxWidth) return FDropDownMaxWidth;
  return std::min(d, 500);
}

void TtqCustomComboBox::showPopup() {
  // A minimum width on the view lets the popup be wider than the box.
  view()->setMinimumWidth(GetDropDownWidth());
  QComboBox::showPopup();
}

namespace {
// The list's items drawn by their combo box's owner drawing.
class TOwnerDrawDelegate : public QStyledItemDelegate {
public:
  explicit TOwnerDrawDelegate(TtqCustomComboBox *Combo) : QStyledItemDelegate(Combo), FCombo(Combo) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The view's states become owner-draw flags; DrawItem does all the painting of the row.
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    FCombo->DrawItem(*painter, index.row(), option.rect, state);
  }

private:
  TtqCustomComboBox *FCombo;
};
} // namespace

void TtqCustomComboBox::SetOwnerDraw(bool Value) {
  // Owner drawing sends each popup item through DrawItem; turning it off puts a plain delegate
  // back.
  if (Value == FOwnerDraw) return;
  FOwnerDraw = Value;
  if (Value)
    setItemDelegate(new TOwnerDrawDelegate(this));
  else
    setItemDelegate(new QStyledItemDelegate(this));
  update();
}

QString TtqCustomComboBox::DrawText(int Index) const {
  // Index -1 gives the current text. A name=value item shows its value, or its name if the value
  // is empty: "k=1" shows "1", "k=" shows "k", "k" shows "k".
  if (Index < 0) return currentText();
  const QString text = itemText(Index);
  const int at = text.indexOf(u'=');
  if (at < 0) return text;
  const QString value = text.mid(at + 1);
  return value.isEmpty() ? text.left(at) : value;
}

void TtqCustomComboBox::DrawItem(QPainter &Painter, int Index, const QRect &Rect, TOwnerDrawState State) {
  Painter.save();
  Painter.setFont(font());
  const bool selected = State & odSelected;
  // Brush and pen are set for the handler too: highlight colours when selected, the pen chosen by
  // ReadableTextColor from the highlight and the palette's highlighted text colour.
  const QColor back = palette().color(selected ? QPalette::Highlight : QPalette::Base);
  Painter.setBrush(back);
  Painter.setPen(selected ? ReadableTextColor(back, {palette().color(QPalette::HighlightedText)})
                          : palette().color(QPalette::Text));
  if (OnDrawItem) {
    // While the handler runs FCanvas points at this painter; the scope guard puts back the former
    // value on leaving, exceptions included.
    struct TCanvasScope {
      QPainter *&Canvas, *Before;
      ~TCanvasScope() { Canvas = Before; }
    } scope{FCanvas, FCanvas};
    FCanvas = &Painter;
    OnDrawItem(this, Index, Rect, State);
  } else {
    // Without a handler the item is filled and its DrawText drawn 2 pixels in from the left.
    Painter.fillRect(Rect, back);
    Painter.drawText(Rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, DrawText(Index));
  }
  // Only handler-drawn items get a focus frame.
  if (OnDrawItem && (State & odFocused)) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = Rect;
    focus.backgroundColor = back;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &Painter, this);
  }
  // save and restore keep font, brush and pen changes from reaching the caller's painter.
  Painter.restore();
}

void TtqCustomComboBox::paintEvent(QPaintEvent *event) {
  if (!FOwnerDraw || isEditable()) {
    QComboBox::paintEvent(event);
    return;
  }
  // The frame and arrow as usual; the edit area through the owner drawing, item -1 included.
  QPainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Text and icon are cleared so the style draws only frame and arrow; DrawItem then paints the
  // edit field.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  // The edit area is flagged as such, and counts as focused and selected while the box has focus.
  TOwnerDrawState state = odComboBoxEdit | odDefault;
  if (hasFocus()) state |= odFocused | odSelected;
  if (!isEnabled()) state |= odDisabled;
  // currentIndex() is -1 in an empty box, which DrawText answers with currentText().
  DrawItem(p, currentIndex(), edit, state);
}

void TtqComboBoxStrings::Insert(int Index, const QString &S) {
  // Index is clamped to 0..count: -5 inserts at the front, 99 at the end.
  const int before = FComboBox->count();
  Index = std::clamp(Index, 0, before);
  auto *tq = qobject_cast<TtqComboBox *>(FComboBox);
  // Splitting applies only to a TtqComboBox with a ValueSeperator; the trimmed text before the
  // first NameValueSeparator() becomes the item, the trimmed rest the value at the same index.
  // Example with '=' as separator: " a = 1" gives item "a", value "1".
  const bool split = tq && !tq->ValueSeperator().isNull();
  QString name = S, value;
  if (split) {
    const int at = S.indexOf(NameValueSeparator());
    if (at >= 0) {
      name = Trim(S.left(at));
      value = Trim(S.mid(at + 1));
    }
  }
  FComboBox->insertItem(Index, name);
  // An insert that leaves the count unchanged raises EOutOfResources.
  if (FComboBox->count() == before) throw EOutOfResources(QStringLiteral("Unable to insert a line"));
  if (split) {
    TtqComboBoxValues &values = tq->Values();
    // The value index is capped at Values' count, so a shorter value list still takes the value.
    values.Insert(std::min(Index, values.Count()), value);
  }
}

void TtqComboBoxStrings::Clear() {
  FComboBox->clear();
  if (auto *tq = qobject_cast<TtqComboBox *>(FComboBox)) tq->Values().Clear();
}

void TtqComboBoxStrings::Delete(int Index) {
  if (Index < 0 || Index >= FComboBox->count()) return;
  FComboBox->removeItem(Index);
  // A value is removed only when the values list reaches that index.
  if (auto *tq = qobject_cast<TtqComboBox *>(FComboBox); tq && Index < tq->Values().Count()) tq->Values().Delete(Index);
}

QString TtqComboBoxStrings::Get(int Index) const { return FComboBox->itemText(Index); }
int TtqComboBoxStrings::GetCount() const { return FComboBox->count(); }
TObject *TtqComboBoxStrings::GetObject(int Index) const {
  // Objects are kept as raw pointers in the item's UserRole, so the box does not own them.
  return static_cast<TObject *>(FComboBox->itemData(Index, Qt::UserRole).value<void *>());
}
void TtqComboBoxStrings::Put(int Index, const QString &S) { FComboBox->setItemText(Index, S); }
void TtqComboBoxStrings::PutObject(int Index, TObject *AObject) {
  FComboBox->setItemData(Index, QVariant::fromValue<void *>(AObject), Qt::UserRole);
}

TObject *TtqComboBoxValues::GetObject(int Index) const {
  // Within the box's items, objects share the item data that the strings use; outside them the
  // string list's own storage serves.
  if (ComboBox && Index >= 0 && Index < ComboBox->count())
    return static_cast<TObject *>(ComboBox->itemData(Index, Qt::UserRole).value<void *>());
  return TStringList::GetObject(Index);
}

void TtqComboBoxValues::PutObject(int Index, TObject *AObject) {
  if (ComboBox && Index >= 0 && Index < ComboBox->count())
    ComboBox->setItemData(Index, QVariant::fromValue<void *>(AObject), Qt::UserRole);
  else
    TStringList::PutObject(Index, AObject);
}

// Values is tied to this box so that its objects share the items' data.
TtqComboBox::TtqComboBox(QWidget *AOwner) : TtqCustomComboBox(AOwner) { FValues.ComboBox = this; }

void TListView::SetCheckboxes(bool Value) {
  // Turning checkboxes on makes each item checkable and gives items with no check state Unchecked;
  // turning them off clears the check state so no box is drawn.
  FCheckboxes = Value;
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem *it = item(i);
    it->setFlags(Value ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
    if (Value && it->data(Qt::CheckStateRole).isNull()) it->setCheckState(Qt::Unchecked);
    if (!Value) it->setData(Qt::CheckStateRole, QVariant());
  }
}

QListWidgetItem *TListView::AddItem(const QString &Caption) {
  auto *it = new QListWidgetItem(Caption, this);
  // A new item gets an Unchecked box only while checkboxes are on.
  if (FCheckboxes) it->setCheckState(Qt::Unchecked);
  return it;
}
