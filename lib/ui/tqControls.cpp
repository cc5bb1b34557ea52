/*
 * Makes Qt widgets behave like a labelled-control toolkit: captions that follow their control,
 * combo boxes with owner drawing and name=value items, a list of controls that forgets destroyed
 * ones, generic readers and writers of control values, and a pass that stacks a container's
 * children with room for their labels. It also holds a scrolled string grid, whose cell texts come
 * from title lists and OnGetCell/OnSetCell handlers, with an in-place editor, row check boxes,
 * clipboard exchange and cells that grow to fit what is drawn in them. Bound labels and splitters
 * keep their place through event filters on the control they serve and re-place themselves when it
 * moves, resizes, shows, hides or changes parent. The grid's painting can change column widths and
 * row heights while it draws, so geometry queries can give other answers after each repaint.
 */
#include "tqControls.h"
#include "Contrast.h"
#include "ExceptionGuard.h"
#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

// ==== Labelled controls ====
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

// The label's parent is the owner's parent, not the owner, so it sits beside its control in the
// same container; with no owner it has no parent. Its text starts as the owner's object name.
TtqBoundLabel::TtqBoundLabel(QWidget *AOwner) : QLabel(AOwner ? AOwner->parentWidget() : nullptr) {
  setObjectName(QStringLiteral("SubLabel"));
  // Covering its control while hidden, it must never take the control's clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setVisible(false); // its owner shows it
  // Sets vertical centring. With no focus control yet, AdjustBounds only resizes the label to its
  // text.
  SetLayout(tlCenter);
  if (AOwner) setText(AOwner->objectName());
}

// The spacing is the gap in pixels between the control's edge and the label, used by every
// placement in AdjustBounds.
void TtqBoundLabel::SetSpacing(int Value) {
  FLabelSpacing = Value;
  AdjustBounds();
}

void TtqBoundLabel::SetPosition(TLabelPosition Value) {
  // The old position is tested before it is replaced: a label leaving a left or right position
  // drops the right or left alignment AdjustBounds forced on it and goes back to left, keeping its
  // vertical alignment.
  if (FLabelPosition == lpLeft || FLabelPosition == lpRight)
    setAlignment((alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft);
  FLabelPosition = Value;
  AdjustBounds();
}

void TtqBoundLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  // tlTop and tlBottom map to top and bottom alignment; every other layout centres vertically. The
  // horizontal bits are kept.
  const Qt::Alignment v = Value == tlTop ? Qt::AlignTop : Value == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | v);
  AdjustBounds();
}

void TtqBoundLabel::SetFocusControl(QWidget *Value) {
  // Returning early on the same control keeps the event filter from being installed twice. The
  // filter is what lets moves, resizes, parent, enabled and direction changes of the control
  // re-place or update the label.
  if (Value == FFocusControl) return;
  if (FFocusControl) FFocusControl->removeEventFilter(this);
  FFocusControl = Value;
  if (Value) Value->installEventFilter(this);
  AdjustBounds();
}

void TtqBoundLabel::SetCaption(const QString &Value) {
  setText(Value);
  AdjustBounds();
}

bool TtqBoundLabel::Shown() const {
  // isHidden reads the widget's own flag rather than isVisible, so the answer holds before the
  // window is ever shown. With a control, an empty caption also counts as not shown, so it takes
  // no room.
  if (!FFocusControl) return !isHidden();
  return !isHidden() && !FFocusControl->isHidden() && !text().isEmpty();
}

void TtqBoundLabel::AdjustBounds() {
  // Guards against re-entry while placing, such as through changeEvent; the TReset guard clears
  // the flag on every return path.
  if (FPlacing) return;
  FPlacing = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FPlacing};
  if (!FFocusControl) {
    adjustSize();
    return;
  }
  const QRect c = FFocusControl->geometry();
  // A hidden label is parked over its control's rectangle; the constructor makes it transparent to
  // mouse events so it never takes the control's clicks there.
  if (!Shown()) {
    setGeometry(c);
    return;
  }
  // A label on the left is right-aligned so its text ends next to the control; one on the right is
  // left-aligned so its text starts next to it. Above and below keep their own alignment.
  Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
  if (FLabelPosition == lpLeft) h = Qt::AlignRight;
  if (FLabelPosition == lpRight) h = Qt::AlignLeft;
  setAlignment((alignment() & Qt::AlignVertical_Mask) | h);
  const QSize hint = sizeHint();
  int w = hint.width(), ht = hint.height();
  // Only an explicit maximum height counts; QWIDGETSIZE_MAX means none and gives 0, which the code
  // treats as unset.
  const int maxH = maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : 0;
  // Horizontal place of an above or below label. In right-to-left layouts left and right swap,
  // centre stays. Example: control left 100, width 80, label width 30: right alignment gives 100 +
  // 80 - 30 = 150, centre gives 100 + 25 = 125, left gives 100.
  auto across = [&]() {
    Qt::Alignment a = h;
    if (layoutDirection() == Qt::RightToLeft && !(a & Qt::AlignHCenter))
      a = (a & Qt::AlignRight) ? Qt::AlignLeft : Qt::AlignRight;
    if (a & Qt::AlignRight) return c.left() + c.width() - w;
    if (a & Qt::AlignHCenter) return c.left() + (c.width() - w) / 2;
    return c.left();
  };
  // Vertical place of a left or right label. Centring uses the label's maximum height when one is
  // set: control top 10, maximum 20, label height 14 gives 10 + 3 = 13; without a maximum, a
  // control 24 high gives 10 + 5 = 15.
  auto along = [&]() {
    if (FLayout == tlTop) return c.top();
    if (FLayout == tlBottom) return c.top() + c.height() - ht;
    return maxH > 0 ? c.top() + (maxH - ht) / 2 : c.top() + (c.height() - ht) / 2;
  };
  int left = 0, top = 0;
  switch (FLabelPosition) {
  case lpAbove:
    // The label's bottom ends FLabelSpacing above the control. Example: control top 50, label
    // height 16, spacing 3 gives top 31.
    top = c.top() - ht - FLabelSpacing;
    left = across();
    break;
  case lpBelow:
    top = c.top() + c.height() + FLabelSpacing;
    left = across();
    break;
  case lpLeft:
    // The label's right edge ends FLabelSpacing before the control's left edge, its width taken
    // from the size hint.
    left = c.left() - w - FLabelSpacing;
    top = along();
    break;
  case lpRight:
    left = c.left() + c.width() + FLabelSpacing;
    top = along();
    break;
  }
  // The minimum and maximum sizes are applied after left and top were computed from the hint size,
  // so they change the label's extent but not the place already computed.
  if (minimumWidth() > 0) w = std::max(w, minimumWidth());
  if (maximumWidth() < QWIDGETSIZE_MAX) w = std::min(w, maximumWidth());
  if (minimumHeight() > 0) ht = std::max(ht, minimumHeight());
  if (maxH > 0) ht = std::min(ht, maxH);
  setGeometry(left, top, w, ht);
}

bool TtqBoundLabel::eventFilter(QObject *watched, QEvent *event) {
  // Only events of the focus control are acted on; every event is passed on to QLabel, none is
  // consumed.
  if (watched == FFocusControl) {
    switch (event->type()) {
    case QEvent::ParentChange: {
      const bool hidden = isHidden();
      // On a parent change the label moves into the control's new parent; it keeps its shown or
      // hidden state only when that new parent exists.
      setParent(FFocusControl->parentWidget());
      if (parentWidget()) setVisible(!hidden);
      AdjustBounds();
      break;
    }
    case QEvent::EnabledChange:
      setEnabled(FFocusControl->isEnabled());
      break;
    case QEvent::LayoutDirectionChange:
      setLayoutDirection(FFocusControl->layoutDirection());
      AdjustBounds();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      AdjustBounds();
      break;
    default:
      break;
    }
  }
  return QLabel::eventFilter(watched, event);
}

void TtqBoundLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  // A new font changes the size hint, so the label is placed again.
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

TBoundLabelFollower::TBoundLabelFollower(QWidget *Control, std::function<std::vector<TtqBoundLabel *>()> Labels,
                                         std::function<bool(TtqBoundLabel *)> Wanted)
    : QObject(Control), FControl(Control), FLabels(std::move(Labels)), FWanted(std::move(Wanted)) {
  // The follower is a child of the control and goes with it. Labels come through a function on
  // every update, so a set that changes later (an edit creates its labels on demand) is still
  // seen; Wanted decides per label.
  Control->installEventFilter(this);
}

void TBoundLabelFollower::UpdateVisibility() {
  for (TtqBoundLabel *label : FLabels()) {
    if (!label) continue;
    // A label is visible only when it has a parent, its control is not hidden by its own flag, and
    // the owner wants it; AdjustBounds then places it, or parks it over the control when hidden.
    label->setVisible(label->parentWidget() && !FControl->isHidden() && FWanted(label));
    label->AdjustBounds();
  }
}

bool TBoundLabelFollower::eventFilter(QObject *watched, QEvent *event) {
  // Only show, hide and parent changes matter here; moves and resizes reach each label through its
  // own filter on the control.
  if (watched == FControl && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
                              event->type() == QEvent::ParentChange))
    UpdateVisibility();
  return QObject::eventFilter(watched, event);
}

namespace {
// Sets up the one bound label of a panel or combo box.
TtqBoundLabel *SetupSingleLabel(QWidget *control) {
  // The label gets the control as owner and focus control, so it lives in the control's parent and
  // follows the control.
  auto *label = new TtqBoundLabel(control);
  label->SetFocusControl(control);
  return label;
}
} // namespace

TtqPanel::TtqPanel(QWidget *AOwner) : QFrame(AOwner) {
  // A panel has one label, shown only while FLabelVisible is set.
  FLabel = SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

// The label's parent is the panel's parent, so Qt's child deletion would not remove it with the
// panel; it is deleted here. The pointer's data() is null if the label is already gone, and
// deleting null does nothing.
TtqPanel::~TtqPanel() { delete FLabel.data(); }

void TtqPanel::SetLabelVisible(bool Value) {
  FLabelVisible = Value;
  FFollower->UpdateVisibility();
}

// 3 is the spacing reported when the label no longer exists.
int TtqPanel::LabelSpacing() const { return FLabel ? FLabel->Spacing() : 3; }
void TtqPanel::SetLabelSpacing(int Value) {
  if (FLabel) FLabel->SetSpacing(Value);
}
TLabelPosition TtqPanel::LabelPosition() const { return FLabel ? FLabel->Position() : lpLeft; }
void TtqPanel::SetLabelPosition(TLabelPosition Value) {
  if (FLabel) FLabel->SetPosition(Value);
}
QString TtqPanel::LabelCaption() const { return FLabel ? FLabel->Caption() : QString(); }
void TtqPanel::SetLabelCaption(const QString &Value) {
  // Visibility and placement run again so the new caption's size, or an empty caption that Shown
  // treats as not shown, takes effect.
  if (!FLabel) return;
  FLabel->SetCaption(Value);
  FFollower->UpdateVisibility();
}

void TtqPanel::SetCaption(const QString &Value) {
  FCaption = Value;
  update();
}

void TtqPanel::paintEvent(QPaintEvent *event) {
  QFrame::paintEvent(event);
  // The caption is drawn centred in the contents rectangle on top of the frame; with an empty
  // caption only the frame is painted.
  if (FCaption.isEmpty()) return;
  QPainter p(this);
  p.drawText(contentsRect(), Qt::AlignCenter, FCaption);
}

TtqBoundLabel *TtqEditLabelOptions::GetLabel(TLabelPosition Index) const {
  // SetupInternalLabel creates a missing label, so even reading a label through the options
  // creates it.
  return FControl ? FControl->SetupInternalLabel(Index) : nullptr;
}

void TtqEditLabelOptions::SetLabel(TLabelPosition Index, const TtqBoundLabel *Value) {
  TtqBoundLabel *label = GetLabel(Index);
  // Nothing is copied when either label is missing or both are the same object. The position is
  // not copied: each label keeps the position its index names.
  if (!label || !Value || label == Value) return;
  label->setText(Value->text());
  label->setFont(Value->font());
  label->SetLayout(Value->Layout());
  label->setAlignment(Value->alignment());
  label->SetSpacing(Value->Spacing());
}

void TtqEditLabelOptions::Assign(const TtqEditLabelOptions &Source) {
  // Copies the text, font, layout, alignment and spacing of all four positions from Source.
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetLabel(p, Source.GetLabel(p));
}

QString TtqEditLabelCaptions::GetCaption(TLabelPosition Index) const {
  // Reading a caption also creates that position's label when it does not exist yet.
  return FControl ? FControl->SetupInternalLabel(Index)->Caption() : QString();
}

void TtqEditLabelCaptions::SetCaption(TLabelPosition Index, const QString &Value) {
  if (!FControl) return;
  FControl->SetupInternalLabel(Index)->SetCaption(Value);
  // Only the stored set: the label itself shows at the next visibility update.
  if (!Value.isEmpty()) FControl->FLabelVisible |= LabelPos(Index);
}

void TtqEditLabelCaptions::Assign(const TtqEditLabelCaptions &Source) {
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetCaption(p, Source.GetCaption(p));
}

TtqEdit::TtqEdit(QWidget *AOwner) : QLineEdit(AOwner) {
  // All four labels are made up front. The follower shows a label only when the bit LabelPos gives
  // for its position is set in FLabelVisible.
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetupInternalLabel(p);
  FFollower = new TBoundLabelFollower(
      this,
      [this] {
        std::vector<TtqBoundLabel *> v;
        for (auto &l : FLabels)
          v.push_back(l);
        return v;
      },
      [this](TtqBoundLabel *l) { return (FLabelVisible & LabelPos(l->Position())) != 0; });
}

TtqEdit::~TtqEdit() {
  // The labels live in the edit's parent, not in the edit, so they are deleted here; entries
  // already destroyed are null and deleting them does nothing.
  for (auto &l : FLabels)
    delete l.data();
}

TtqBoundLabel *TtqEdit::SetupInternalLabel(TLabelPosition Position) {
  // Position indexes both FLabels and the names table, so it is taken to lie in the four
  // positions. A new label is named after its side and takes the edit's current spacing.
  auto &label = FLabels[size_t(Position)];
  if (!label) {
    static const char *names[] = {"Above", "Below", "Left", "Right"};
    label = new TtqBoundLabel(this);
    label->setObjectName(QString::fromLatin1(names[Position]));
    label->SetFocusControl(this);
    label->SetSpacing(FLabelSpacing);
    label->SetPosition(Position);
  }
  return label;
}

void TtqEdit::SetLabelVisible(TLabelPositions Value) {
  FLabelVisible = Value;
  // Any position whose label is gone is created again before visibility is recomputed.
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetupInternalLabel(p);
  FFollower->UpdateVisibility();
}

void TtqEdit::SetLabelSpacing(int Value) {
  FLabelSpacing = Value;
  for (auto &l : FLabels)
    if (l) l->SetSpacing(Value);
}

void TtqEdit::keyPressEvent(QKeyEvent *event) {
  // Shortcuts (Ctrl+C, Ctrl+V ...) are no typed characters and always pass.
  const QString text = event->text();
  // FOnKeyPress may rewrite the typed character through its reference. Example: a handler that
  // turns ',' into '.' makes typing ',' insert '.'. Typed text only: Ctrl and Alt combinations
  // skip the handler.
  if (FOnKeyPress && text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QChar key = text[0];
    FOnKeyPress(this, key);
    // A handler that clears the character swallows the key.
    if (key.isNull()) {
      event->accept();
      return;
    }
    // A changed printable character (code 32 or above) is inserted in place of the typed one; an
    // unchanged one, or a changed one below 32, goes to the normal line-edit handling.
    if (key != text[0] && key.unicode() >= 32) {
      insert(QString(key));
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TtqCustomComboBox::TtqCustomComboBox(QWidget *AOwner) : QComboBox(AOwner) {
  // Like the panel, the combo box has one bound label, shown only while FLabelVisible is set.
  FLabel = SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

TtqCustomComboBox::~TtqCustomComboBox() { delete FLabel.data(); }

void TtqCustomComboBox::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Only an editable combo box has a line edit; a non-editable one just stores the flag.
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
  // Starts at the larger of the set drop-down width and the combo width. With no set width, the
  // widest item text plus 20 widens it. Example: combo 120 wide, widest text 300 gives 320.
  int d = std::max(FDropDownWidth, width());
  if (FDropDownWidth <= 0) {
    const QFontMetrics fm(font());
    for (int i = 0; i < count(); ++i)
      d = std::max(d, fm.horizontalAdvance(itemText(i)) + 20);
  }
  // A maximum above the set width caps the result: in the example above, a maximum of 250 gives
  // 250. Without one the width never exceeds 500.
  if (FDropDownMaxWidth > FDropDownWidth && d > FDropDownMaxWidth) return FDropDownMaxWidth;
  return std::min(d, 500);
}

void TtqCustomComboBox::showPopup() {
  // The list's minimum width is set before the popup opens, so the list opens at least that wide.
  view()->setMinimumWidth(GetDropDownWidth());
  QComboBox::showPopup();
}

namespace {
// The list's items drawn by their combo box's owner drawing.
class TOwnerDrawDelegate : public QStyledItemDelegate {
public:
  explicit TOwnerDrawDelegate(TtqCustomComboBox *Combo) : QStyledItemDelegate(Combo), FCombo(Combo) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // Translates the view's selected, focused and disabled states into owner-draw flags, then
    // hands the row to the combo box's DrawItem.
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
  if (Value == FOwnerDraw) return;
  FOwnerDraw = Value;
  // The new delegate is parented to the combo box; SetOwnerDraw(false) puts back a plain styled
  // delegate.
  if (Value)
    setItemDelegate(new TOwnerDrawDelegate(this));
  else
    setItemDelegate(new QStyledItemDelegate(this));
  update();
}

QString TtqCustomComboBox::DrawText(int Index) const {
  // Index -1 shows the current text. For name=value items the part after the first '=' is shown,
  // or the name when that part is empty. Example: "mm=Millimetres" shows "Millimetres", "mm="
  // shows "mm", "mm" shows "mm".
  if (Index < 0) return currentText();
  const QString text = itemText(Index);
  const int at = text.indexOf(u'=');
  if (at < 0) return text;
  const QString value = text.mid(at + 1);
  return value.isEmpty() ? text.left(at) : value;
}

void TtqCustomComboBox::DrawItem(QPainter &Painter, int Index, const QRect &Rect, TOwnerDrawState State) {
  // The painter's state is saved here and restored at the end, so a handler's pen, brush or font
  // changes never leak into the next item.
  Painter.save();
  Painter.setFont(font());
  const bool selected = State & odSelected;
  const QColor back = palette().color(selected ? QPalette::Highlight : QPalette::Base);
  Painter.setBrush(back);
  // A selected item takes its pen from ReadableTextColor for the highlight colour, given the
  // palette's highlighted text as candidate; other items use the normal text colour.
  Painter.setPen(selected ? ReadableTextColor(back, {palette().color(QPalette::HighlightedText)})
                          : palette().color(QPalette::Text));
  if (OnDrawItem) {
    // FCanvas points at this painter only while the handler runs; the scope's destructor puts back
    // the former value even when the handler throws.
    struct TCanvasScope {
      QPainter *&Canvas, *Before;
      ~TCanvasScope() { Canvas = Before; }
    } scope{FCanvas, FCanvas};
    FCanvas = &Painter;
    OnDrawItem(this, Index, Rect, State);
  } else {
    Painter.fillRect(Rect, back);
    Painter.drawText(Rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, DrawText(Index));
  }
  // The focus frame is drawn only after a handler; the default drawing shows the fill and text
  // alone.
  if (OnDrawItem && (State & odFocused)) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = Rect;
    focus.backgroundColor = back;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &Painter, this);
  }
  Painter.restore();
}

void TtqCustomComboBox::paintEvent(QPaintEvent *event) {
  // An editable or normally drawn combo box paints the usual way.
  if (!FOwnerDraw || isEditable()) {
    QComboBox::paintEvent(event);
    return;
  }
  // The frame and arrow as usual; the edit area through the owner drawing, item -1 included.
  QPainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Text and icon are cleared so the style draws frame and arrow only; the edit area is filled by
  // DrawItem.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  TOwnerDrawState state = odComboBoxEdit | odDefault;
  // The focused closed combo box draws its item as selected as well as focused.
  if (hasFocus()) state |= odFocused | odSelected;
  if (!isEnabled()) state |= odDisabled;
  DrawItem(p, currentIndex(), edit, state);
}

void TtqComboBoxStrings::Insert(int Index, const QString &S) {
  const int before = FComboBox->count();
  // The index is clamped to 0..count, so a too-large index appends and a negative one inserts
  // first.
  Index = std::clamp(Index, 0, before);
  auto *tq = qobject_cast<TtqComboBox *>(FComboBox);
  // Only a TtqComboBox with a non-null separator splits "name=value" lines. Example: "A = 1"
  // becomes item "A" with value "1" stored at the same index in Values. A line without the
  // separator keeps its whole untrimmed text as name and gets an empty value.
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
  // An item count that did not grow means the insert failed; it raises EOutOfResources before any
  // value is stored.
  if (FComboBox->count() == before) throw EOutOfResources(QStringLiteral("Unable to insert a line"));
  if (split) {
    TtqComboBoxValues &values = tq->Values();
    // The value index is clamped to the value count, so values stay in step with items only while
    // both lists have the same length.
    values.Insert(std::min(Index, values.Count()), value);
  }
}

void TtqComboBoxStrings::Clear() {
  // Values are cleared with the items so no value outlives its line.
  FComboBox->clear();
  if (auto *tq = qobject_cast<TtqComboBox *>(FComboBox)) tq->Values().Clear();
}

void TtqComboBoxStrings::Delete(int Index) {
  // An index out of range is ignored; the value is deleted only when one exists at that index.
  if (Index < 0 || Index >= FComboBox->count()) return;
  FComboBox->removeItem(Index);
  if (auto *tq = qobject_cast<TtqComboBox *>(FComboBox); tq && Index < tq->Values().Count()) tq->Values().Delete(Index);
}

QString TtqComboBoxStrings::Get(int Index) const { return FComboBox->itemText(Index); }
int TtqComboBoxStrings::GetCount() const { return FComboBox->count(); }
TObject *TtqComboBoxStrings::GetObject(int Index) const {
  // An item's object is kept as a raw pointer in its UserRole data; GetObject and PutObject only
  // pass it through, nothing owns it.
  return static_cast<TObject *>(FComboBox->itemData(Index, Qt::UserRole).value<void *>());
}
void TtqComboBoxStrings::Put(int Index, const QString &S) { FComboBox->setItemText(Index, S); }
void TtqComboBoxStrings::PutObject(int Index, TObject *AObject) {
  FComboBox->setItemData(Index, QVariant::fromValue<void *>(AObject), Qt::UserRole);
}

TObject *TtqComboBoxValues::GetObject(int Index) const {
  // For indexes the combo box has, the objects are the combo items' own UserRole data, shared with
  // the strings; beyond them the list keeps its own.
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

// Links the values list to this combo box so object access goes through its items.
TtqComboBox::TtqComboBox(QWidget *AOwner) : TtqCustomComboBox(AOwner) { FValues.ComboBox = this; }

void TControlList::Pack() const {
  // Drops entries whose widget was destroyed (the pointers turned null). Every query packs first,
  // so indexes always count living widgets only.
  std::erase_if(FList, [](const QPointer<QWidget> &p) { return p.isNull(); });
}

int TControlList::Count() const {
  Pack();
  return int(FList.size());
}

int TControlList::Add(QWidget *AControl) {
  Pack();
  FList.emplace_back(AControl);
  // Returns the new entry's index, counted after packing.
  return int(FList.size()) - 1;
}

int TControlList::IndexOf(const QWidget *AControl) const {
  Pack();
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == AControl) return int(i);
  return -1;
}

QWidget *TControlList::Extract(QWidget *Item) {
  const int i = IndexOf(Item);
  // Returns nullptr when the control is not in the list; Remove instead returns the former index,
  // or -1.
  if (i < 0) return nullptr;
  FList.erase(FList.begin() + i);
  return Item;
}

int TControlList::Remove(QWidget *AControl) {
  const int i = IndexOf(AControl);
  if (i >= 0) FList.erase(FList.begin() + i);
  return i;
}

void TControlList::Insert(int Index, QWidget *AControl) {
  Pack();
  // Index may equal the count, which appends; anything else outside raises EListError.
  if (Index < 0 || Index > int(FList.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FList.insert(FList.begin() + Index, QPointer<QWidget>(AControl));
}

QWidget *TControlList::GetItems(int Index) const {
  Pack();
  // Reading out of range gives nullptr, while SetItems raises EListError for the same index.
  return Index >= 0 && Index < int(FList.size()) ? FList[size_t(Index)].data() : nullptr;
}

void TControlList::SetItems(int Index, QWidget *AControl) {
  Pack();
  if (Index < 0 || Index >= int(FList.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FList[size_t(Index)] = AControl;
}

// ==== Control value functions ====
#include "tqFunctions.h"
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTreeWidgetItemIterator>

void TListView::SetCheckboxes(bool Value) {
  FCheckboxes = Value;
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem *it = item(i);
    // Switching check boxes on or off changes each item's flags; existing items without a check
    // state get Unchecked.
    it->setFlags(Value ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
    if (Value && it->data(Qt::CheckStateRole).isNull()) it->setCheckState(Qt::Unchecked);
    // Clearing the check-state data removes the box from the item entirely; Unchecked would still
    // draw one.
    if (!Value) it->setData(Qt::CheckStateRole, QVariant());
  }
}

QListWidgetItem *TListView::AddItem(const QString &Caption) {
  auto *it = new QListWidgetItem(Caption, this);
  // New items get a box only while check boxes are on.
  if (FCheckboxes) it->setCheckState(Qt::Unchecked);
  return it;
}

namespace {
// The VCL's own Enabled flag, not the state inherited from disabled parents (which Qt keeps
// in WA_Disabled).
bool OwnEnabled(const QWidget *w) {
  // A tab sheet answers with its own Enabled property; other widgets with WA_ForceDisabled, which
  // Qt sets only when setEnabled(false) was called on that widget itself.
  if (auto *sheet = qobject_cast<const TTabSheet *>(w)) return sheet->Enabled();
  return !w->testAttribute(Qt::WA_ForceDisabled);
}

void SetOwnEnabled(QWidget *w, bool Value) {
  if (auto *sheet = qobject_cast<TTabSheet *>(w))
    sheet->SetEnabled(Value);
  else
    w->setEnabled(Value);
}

// The control a label stands for: a bound label's FocusControl or a plain label's buddy.
QWidget *LabelFocus(const QWidget *w) {
  // A bound label answers with its FocusControl, any other label with its buddy, anything else
  // with nullptr.
  if (auto *bound = qobject_cast<const TtqBoundLabel *>(w)) return bound->FocusControl();
  if (auto *label = qobject_cast<const QLabel *>(w)) return label->buddy();
  return nullptr;
}

QList<QWidget *> ChildWidgets(const QWidget *w) {
  QList<QWidget *> r;
  // Only direct children that are widgets and not windows of their own, so dialogs parented to a
  // control are not walked.
  for (QObject *o : w->children())
    if (auto *c = qobject_cast<QWidget *>(o); c && !c->isWindow()) r << c;
  return r;
}

bool Contains(const std::vector<QWidget *> &list, const QWidget *w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// The text a control shows: its text, plain text, title, or window title.
QString ControlCaption(const QWidget *w) {
  // A plain-text edit gives its text; otherwise the first of the "text", "plainText" and "title"
  // properties that exists wins, even when empty, and the window title is the last fallback.
  if (auto *plain = qobject_cast<const QPlainTextEdit *>(w)) return plain->toPlainText();
  for (const char *name : {"text", "plainText", "title"})
    if (QVariant v = w->property(name); v.isValid()) return v.toString();
  return w->windowTitle();
}

void SetControlCaption(QWidget *w, const QString &Value) {
  // Writes to the same place ControlCaption reads from, in the same order.
  if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) return plain->setPlainText(Value);
  for (const char *name : {"text", "plainText", "title"})
    if (w->property(name).isValid()) {
      w->setProperty(name, Value);
      return;
    }
  w->setWindowTitle(Value);
}

// Adds Item to a ";" list so that empty items leave no trace and no ";" stands at either end.
void JoinItem(QString &S, const QString &Item) {
  // Example: "" plus "a" gives "a"; plus "b" gives "a;b"; plus "" gives "a;b;" trimmed back to
  // "a;b".
  S += QLatin1Char(';') + Item;
  while (S.startsWith(QLatin1Char(';')))
    S.remove(0, 1);
  while (S.endsWith(QLatin1Char(';')))
    S.chop(1);
}

int ComboIndexOf(const QComboBox *c, const QString &Text) {
  // Compared with SameText; the first match wins, -1 when none.
  for (int i = 0; i < c->count(); ++i)
    if (SameText(c->itemText(i), Text)) return i;
  return -1;
}

int ListIndexOf(const QListWidget *l, const QString &Text, bool exact) {
  for (int i = 0; i < l->count(); ++i)
    if (exact ? l->item(i)->text() == Text : SameText(l->item(i)->text(), Text)) return i;
  return -1;
}

QListWidgetItem *SelectedItem(const QListWidget *l) {
  const auto sel = l->selectedItems();
  QListWidgetItem *first = nullptr;
  // Picks the selected item with the lowest row, whatever order selectedItems returns them in;
  // nullptr when nothing is selected.
  for (QListWidgetItem *it : sel)
    if (!first || l->row(it) < l->row(first)) first = it;
  return first;
}

void SelectRow(QListWidget *l, int row) {
  // Row -1 leaves the list with nothing selected.
  l->clearSelection();
  if (row >= 0) {
    l->setCurrentRow(row);
    l->item(row)->setSelected(true);
  }
}
} // namespace

bool EnableControlTree(QWidget *Control, bool Enable, const std::vector<QWidget *> &Exclude, TEnableOptions Options) {
  std::vector<QWidget *> exclude = Exclude;
  // Null entries at the end of Exclude are dropped before the tree is walked.
  while (!exclude.empty() && !exclude.back())
    exclude.pop_back();
  if (!Control) return Enable;
  const bool excluded = Contains(exclude, Control);
  // eoChildrenOnly leaves the control itself as it is and turns into eoChildren for the recursion,
  // so each child is set itself and passes the setting on.
  if (Options & eoChildrenOnly)
    Options = TEnableOptions((Options & ~eoChildrenOnly) | eoChildren);
  else if (!excluded)
    SetOwnEnabled(Control, Enable);
  // A label takes the enabled state of the control it stands for, read from that control's own
  // flag; this runs after the label's own setting, so for labels that state wins.
  if (QWidget *focus = LabelFocus(Control)) Control->setEnabled(OwnEnabled(focus));
  // With eoLabels, sibling labels that stand for this control get Enable too, unless the control
  // is excluded.
  if ((Options & eoLabels) && Control->parentWidget() && !excluded)
    for (QWidget *sibling : ChildWidgets(Control->parentWidget()))
      if (LabelFocus(sibling) == Control) sibling->setEnabled(Enable);
  if (Options & eoChildren)
    for (QWidget *child : ChildWidgets(Control))
      if (!Contains(exclude, child)) EnableControlTree(child, Enable, exclude, Options);
  // Returns Enable so a caller can use the call as the value it set.
  return Enable;
}

bool EnableControls(QWidget *Control, bool Enable, TEnableOptions Options) {
  // No control is excluded here.
  return EnableControlTree(Control, Enable, {}, Options);
}

bool EnableControlArray(const std::vector<QWidget *> &Controls, bool Enable) {
  // Each control is set with DefaultEnableOptions; the result is Enable itself.
  for (QWidget *c : Controls)
    EnableControlTree(c, Enable, {}, DefaultEnableOptions);
  return Enable;
}

void SetControlItems(QWidget *Control, const TStrings *Items, const QString &Text, int Index) {
  if (!Control || !Items) return;
  // For a radio group the items are rebuilt in a copy. When Text and Index are given, Text is put
  // at Index: inserted when missing, moved when present. Example: [a, b, c] with "x" at 1 gives
  // [a, x, b, c]; "c" at 0 gives [c, a, b].
  if (auto *radio = qobject_cast<TRadioGroup *>(Control)) {
    const int old = radio->ItemIndex();
    const QString oldText = old >= 0 ? radio->Items().value(old) : Text;
    TStringList items;
    items.Assign(*Items);
    if (Index >= 0 && !Text.isEmpty()) {
      const int i = items.IndexOf(Text);
      if (i < 0)
        items.Insert(std::min(Index, items.Count()), Text);
      else
        items.Move(i, std::min(Index, items.Count() - 1));
    }
    radio->SetItems(items.ToStringList());
    // The old choice is selected again by its text; failing that, Text is selected, and -1 when
    // neither is found.
    int i = oldText.isEmpty() ? -1 : items.IndexOf(oldText);
    if (i < 0) i = items.IndexOf(Text);
    radio->SetItemIndex(i);
    return;
  }
  auto *combo = qobject_cast<QComboBox *>(Control);
  auto *listView = qobject_cast<TListView *>(Control);
  auto *listBox = qobject_cast<QListWidget *>(Control);
  if (!combo && !listBox) return;
  QString oldText;
  if (combo)
    oldText = combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : combo->currentText();
  else if (QListWidgetItem *sel = SelectedItem(listBox))
    oldText = sel->text();

  // The selection is made again whatever happens to the items.
  struct TSelect {
    std::function<void()> Run;
    // The destructor runs the reselection when the function leaves, including when an exception
    // escapes while the items are changed.
    ~TSelect() { Run(); }
  } select{[&] {
    if (combo) {
      int i = oldText.isEmpty() ? -1 : ComboIndexOf(combo, oldText);
      if (i < 0) i = ComboIndexOf(combo, Text);
      combo->setCurrentIndex(i);
      if (i < 0 && combo->isEditable()) combo->setEditText(Text);
    } else {
      // A TListView matches exactly, any other list with SameText.
      int i = oldText.isEmpty() ? -1 : ListIndexOf(listBox, oldText, listView);
      if (i < 0) i = ListIndexOf(listBox, Text, listView);
      SelectRow(listBox, i);
    }
  }};

  if (combo) {
    TtqComboBoxStrings strings(combo);
    // The TtqComboBoxStrings wrapper fills the combo box, so TtqComboBox values split off as
    // Insert does.
    strings.Assign(*Items);
    if (Index >= 0 && !Text.isEmpty()) {
      const int i = strings.IndexOf(Text);
      if (i < 0)
        strings.Insert(std::min(Index, strings.Count()), Text);
      else
        strings.Move(i, std::min(Index, strings.Count() - 1));
    }
  } else if (listView) {
    listView->clear();
    for (int i = 0; i < Items->Count(); ++i) {
      // A list view skips items whose exact text is already present, so duplicates in Items appear
      // once.
      if (ListIndexOf(listView, Items->Strings(i), true) >= 0) continue;
      QListWidgetItem *it = listView->AddItem(Items->Strings(i));
      it->setData(Qt::UserRole, QVariant::fromValue<void *>(Items->Objects(i)));
    }
    if (Index >= 0 && !Text.isEmpty()) {
      // Index is clamped to 0..count-1 here, so an Index past the end lands on the last place.
      const int pos = std::max(0, std::min(Index, listView->count() - 1));
      const int found = ListIndexOf(listView, Text, true);
      if (found < 0) {
        auto *it = new QListWidgetItem(Text);
        if (listView->Checkboxes()) it->setCheckState(Qt::Unchecked);
        listView->insertItem(pos, it);
      } else if (found != pos) {
        // The clone goes in first, then the original is deleted: at found when it lay before pos,
        // at found + 1 when the insert pushed it down. Example: found 3, pos 1: the clone goes to
        // 1, the original is now at 4 and is deleted.
        listView->insertItem(pos, listView->item(found)->clone());
        delete listView->item(found < pos ? found : found + 1);
      }
    }
  } else {
    listBox->clear();
    for (int i = 0; i < Items->Count(); ++i) {
      auto *it = new QListWidgetItem(Items->Strings(i), listBox);
      it->setData(Qt::UserRole, QVariant::fromValue<void *>(Items->Objects(i)));
    }
    if (Index >= 0 && !Text.isEmpty()) {
      const int i = ListIndexOf(listBox, Text, false);
      if (i < 0) {
        // A missing Text is inserted at Index, clamped so that Index past the end appends.
        listBox->insertItem(std::min(Index, listBox->count()), Text);
      } else {
        // The place is counted before the item is taken out.
        const int to = std::min(Index, listBox->count() - 1);
        listBox->insertItem(to, listBox->takeItem(i));
      }
    }
  }
}

void SetControlItemStrings(QWidget *Control, const QStringList &Items, const QString &Text, int Index) {
  // Items are copied into a TStringList first, so SetControlItems gets strings with no objects.
  if (!Control) return;
  TStringList list;
  list.AddStrings(Items);
  SetControlItems(Control, &list, Text, Index);
}

void SetControlItemIntegers(QWidget *Control, const std::vector<int> &Items, const QString &Text, int Index) {
  // Each integer goes through IntToStr; the rest is as SetControlItemStrings.
  QStringList list;
  for (int i : Items)
    list << IntToStr(i);
  SetControlItemStrings(Control, list, Text, Index);
}

bool SetControlText(QWidget *Control, const QString &Value) {
  // Buttons never take text: the function returns false for them and for a null control.
  if (!Control || qobject_cast<QAbstractButton *>(Control)) return false;
  if (auto *combo = qobject_cast<QComboBox *>(Control)) {
    // A matching item is selected. A non-editable combo box without a match refuses; an editable
    // one clears its index and shows Value as edit text.
    if (const int i = ComboIndexOf(combo, Value); i >= 0) {
      combo->setCurrentIndex(i);
      return true;
    }
    if (!combo->isEditable()) return false;
    combo->setCurrentIndex(-1);
    combo->setEditText(Value);
    return true;
  }
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    int v;
    // A spin box takes Value only when it reads as an integer, yet the call still reports true
    // when it does not.
    if (TryStrToInt(Value, v)) upDown->setValue(v);
    return true;
  }
  // A control implementing TControlValue gets the first say; when it declines, the caption or text
  // property is written.
  if (auto *own = dynamic_cast<TControlValue *>(Control); own && own->SetControlValueText(Value)) return true;
  SetControlCaption(Control, Value);
  return true;
}

bool SetControlText(QTreeWidgetItem *Node, const QString &Value) {
  if (!Node) return false;
  Node->setText(0, Value);
  return true;
}

bool SetControlText(QListWidgetItem *Item, const QString &Value) {
  if (!Item) return false;
  Item->setText(Value);
  return true;
}

bool SetControlInteger(QWidget *Control, int Value) {
  // MissingValue counts as no value: nothing is set and the result is false.
  if (!Control || Value == MissingValue) return false;
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    upDown->setValue(Value);
    return true;
  }
  if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
    // A button is checked by any value other than 0.
    button->setChecked(Value != 0);
    return true;
  }
  return SetControlText(Control, IntToStr(Value));
}

bool SetControlFloat(QWidget *Control, double Value) {
  if (!Control || IsMissing(Value)) return false;
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    // A spin box gets the value truncated toward zero: 2.9 gives 2, -2.9 gives -2.
    upDown->setValue(int(std::trunc(Value)));
    return true;
  }
  if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
    button->setChecked(Value != 0);
    return true;
  }
  // Other controls get the float as text from FloatText and go through SetControlText.
  return SetControlText(Control, tqControlsDetail::FloatText(Value));
}

QString GetControlText(const QObject *Control, const QString &Default, int) {
  QString r;
  const auto *w = qobject_cast<const QWidget *>(Control);
  if (auto *combo = qobject_cast<const QComboBox *>(Control)) {
    // The combo box's current item text, or its edit text when no item is current.
    r = combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : combo->currentText();
  } else if (auto *listView = qobject_cast<const TListView *>(Control)) {
    // A list view with check boxes gives its checked items joined with ';' in row order; otherwise
    // the text of its topmost selected item.
    if (listView->Checkboxes()) {
      for (int i = 0; i < listView->count(); ++i)
        if (listView->item(i)->checkState() == Qt::Checked) JoinItem(r, listView->item(i)->text());
    } else if (QListWidgetItem *sel = SelectedItem(listView)) {
      r = sel->text();
    }
  } else if (auto *own = dynamic_cast<const TControlValue *>(Control)) {
    r = own->GetControlValueText();
  } else if (auto *upDown = qobject_cast<const QSpinBox *>(Control)) {
    r = IntToStr(upDown->value());
  } else if (w) {
    r = ControlCaption(w);
  }
  // An empty result gives Default; the last parameter is not used by this overload.
  return r.isEmpty() ? Default : r;
}

QString GetControlText(const TStrings *Strings, const QString &Default, int Index) {
  QString r;
  // Index picks the string; an index out of range reads as empty and so gives Default.
  if (Strings && Index >= 0 && Index < Strings->Count()) r = Strings->Strings(Index);
  return r.isEmpty() ? Default : r;
}

QString GetControlText(const QTreeWidgetItem *Node, const QString &Default, int) {
  const QString r = Node ? Node->text(0) : QString();
  return r.isEmpty() ? Default : r;
}

QString GetControlText(const QListWidgetItem *Item, const QString &Default, int) {
  const QString r = Item ? Item->text() : QString();
  return r.isEmpty() ? Default : r;
}

namespace tqControlsDetail {
int TextToInteger(const QString &T, int Default) {
  // Empty text, or text reading "-32768" after trimming, gives Default, as does text that is no
  // integer.
  if (T.isEmpty() || Trim(T) == QLatin1String("-32768")) return Default;
  int v;
  return TryStrToInt(T, v) ? v : Default;
}

// A whole plain number first, with the program's decimal separator or the other of "." and
// ",": the geodetic reading alone would take "1E-5" for 1 degree and -5 minutes.
double TextToFloat(const QString &T, double Default) {
  if (T.isEmpty() || Trim(T) == QLatin1String("-32768")) return Default;
  TFormatSettings fs = FormatSettings();
  double v;
  if (TryStrToFloat(T, v, fs)) return v;
  // With the program's separator ',', "1.5" fails the first try and reads as 1.5 on the second;
  // only text that neither reading takes is handed to GeodeticToFloatDef with Default.
  fs.DecimalSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
  if (TryStrToFloat(T, v, fs)) return v;
  return GeodeticToFloatDef(T, 0, Default);
}

QString FloatText(double Value) { return FloatToStr(Value); }
} // namespace tqControlsDetail

bool IsControlChecked(const QObject *Component) {
  // The box's own flag: a disabled page or DisableNavigation leaves its state readable.
  if (auto *w = qobject_cast<const QWidget *>(Component); w && !OwnEnabled(w)) return false;
  if (auto *button = qobject_cast<const QAbstractButton *>(Component)) return button->isChecked();
  // An action counts as checked only while it is also enabled; objects that are neither button nor
  // action read as unchecked.
  if (auto *action = qobject_cast<const QAction *>(Component)) return action->isChecked() && action->isEnabled();
  return false;
}

bool IsControlChecked(const QListWidgetItem *Item) {
  if (!Item) return false;
  auto *view = qobject_cast<const TListView *>(Item->listWidget());
  // In a list view with check boxes the check state decides; in any other list the selection does.
  if (view && view->Checkboxes()) return Item->checkState() == Qt::Checked;
  return Item->isSelected();
}

namespace {
bool NodeMatches(const QTreeWidgetItem *n, const QString &Text, int NodeType) {
  // Text is compared with SameText; a NodeType below 0 accepts any node type.
  return SameText(n->text(0), Text) && (NodeType < 0 || n->type() == NodeType);
}
} // namespace

QTreeWidgetItem *FindChildNode(const QTreeWidgetItem *Node, const QString &Text, int NodeType, int StartIndex) {
  // Only direct children of Node are searched, from StartIndex on.
  if (!Node || StartIndex < 0) return nullptr;
  for (int i = StartIndex; i < Node->childCount(); ++i)
    if (NodeMatches(Node->child(i), Text, NodeType)) return Node->child(i);
  return nullptr;
}

QTreeWidgetItem *FindTreeNode(const QTreeWidget *Nodes, const QString &Text, int NodeType, int StartIndex) {
  if (!Nodes || StartIndex < 0) return nullptr;
  // StartIndex counts nodes in the iterator's pre-order walk of the whole tree, so nodes before it
  // are skipped at any depth.
  int index = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && NodeMatches(*it, Text, NodeType)) return *it;
  return nullptr;
}

QTreeWidgetItem *FindTreeNodeByData(const QTreeWidget *Nodes, const void *Data, int StartIndex) {
  // A null Data finds nothing; matching compares column 0's UserRole pointer with Data.
  if (!Nodes || !Data || StartIndex < 0) return nullptr;
  int index = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && (*it)->data(0, Qt::UserRole).value<void *>() == Data) return *it;
  return nullptr;
}

QString GetTreeNodePath(const QTreeWidgetItem *Node, const QString &Separator) {
  if (!Node) return QString();
  // Builds the path from the root down. Example: node C under B under root A with separator "/"
  // gives "A/B/C".
  if (Node->parent()) return GetTreeNodePath(Node->parent(), Separator) + Separator + Node->text(0);
  return Node->text(0);
}

bool IsAncestorOf(const QObject *Ancestor, const QObject *Component) {
  while (Component) {
    auto *w = qobject_cast<const QWidget *>(Component);
    // Widgets climb by parentWidget, other objects by parent. The object itself is never counted
    // as its own ancestor.
    Component = w ? static_cast<const QObject *>(w->parentWidget()) : Component->parent();
    if (Component && Component == Ancestor) return true;
  }
  return false;
}

bool IsControlShowing(const QWidget *Control) {
  // A null control counts as showing; this ends the recursion above a window.
  if (!Control) return true;
  if (auto *sheet = qobject_cast<const TTabSheet *>(Control); sheet && sheet->PageControl())
    return !sheet->isHidden() && sheet->PageControl()->ActivePage() == sheet && IsControlShowing(sheet->PageControl());
  // isHidden tests each control's own flag, so the answer holds before the window is shown; the
  // walk stops at the first window.
  return !Control->isHidden() && IsControlShowing(Control->isWindow() ? nullptr : Control->parentWidget());
}

TTabSheet *GetParentTabSheet(QWidget *Control) {
  for (; Control; Control = Control->parentWidget())
    if (auto *sheet = qobject_cast<TTabSheet *>(Control)) return sheet;
  return nullptr;
}

QWidget *FindParentForm(QWidget *Control) {
  for (; Control; Control = Control->parentWidget())
    if (Control->isWindow()) return Control;
  return nullptr;
}

QRect GetControlScreenRect(const QWidget *Control) {
  // A null control gives an empty rectangle at 0, 0.
  if (!Control) return QRect(0, 0, 0, 0);
  return QRect(Control->mapToGlobal(QPoint(0, 0)), Control->size());
}

QMargins ControlMargins(const QWidget *Control) {
  if (!Control) return {};
  // Margins come from the TAlignLayout that holds the control; otherwise from its "tqMargins"
  // property, which gives zero margins when never set.
  if (TAlignLayout *layout = TAlignLayout::Of(Control); layout && layout->Contains(Control))
    return layout->Margins(Control);
  return Control->property("tqMargins").value<QMargins>();
}

void SetControlMargins(QWidget *Control, const QMargins &Margins) {
  // Writes to the same place ControlMargins reads from, so margins set before a control joins a
  // layout stay in the property.
  if (!Control) return;
  if (TAlignLayout *layout = TAlignLayout::Of(Control); layout && layout->Contains(Control))
    layout->SetMargins(Control, Margins);
  else
    Control->setProperty("tqMargins", QVariant::fromValue(Margins));
}

namespace {
TAlign ControlAlign(const QWidget *w) {
  // A control with no TAlignLayout counts as alNone.
  const TAlignLayout *layout = TAlignLayout::Of(w);
  return layout ? layout->Align(w) : alNone;
}

// The bound labels that stand for a child in the stacking: the one label of a panel or combo
// box, the shown labels of an edit.
std::vector<TtqBoundLabel *> ChildLabels(QWidget *w) {
  std::vector<TtqBoundLabel *> r;
  // Only labels Shown counts are returned, so an empty caption takes no part in the stacking.
  auto add = [&](TtqBoundLabel *l) {
    if (l && l->Shown()) r.push_back(l);
  };
  if (auto *panel = qobject_cast<TtqPanel *>(w))
    add(panel->LabelOptions());
  else if (auto *combo = qobject_cast<TtqCustomComboBox *>(w))
    add(combo->LabelOptions());
  else if (auto *edit = qobject_cast<TtqEdit *>(w))
    for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
      add(edit->LabelOptions().GetLabel(p));
  return r;
}

// How far a shown label reaches out from its control. Taken from its size, not its place: a
// form that was never shown delivers its controls' moves to the labels only when it shows.
int LabelExtent(const TtqBoundLabel *l) {
  if (!l->Shown()) return 0;
  // Example: a label above, 16 high with spacing 3, reaches 19; a label on the left, 40 wide with
  // spacing 3, reaches 43.
  const QSize s = l->size();
  return (l->Position() == lpAbove || l->Position() == lpBelow ? s.height() : s.width()) + l->Spacing();
}
} // namespace

void ArrangeControls(QWidget *Container, bool Horizontal, unsigned char Alignment, int Options) {
  if (!Container) return;
  // rl, rt, rr and rb are the edges still free; aligned controls eat into them from their side and
  // unaligned ones stack in what is left.
  QRect area = Container->contentsRect();
  if (auto *layout = qobject_cast<TAlignLayout *>(Container->layout()))
    area = area.marginsRemoved(layout->contentsMargins());
  int rl = area.x(), rt = area.y(), rr = area.x() + area.width(), rb = area.y() + area.height();
  QMargins room;
  // Label room is bit 0 of Options.
  const bool labelRoom = Options == 1 || (Options & 1);
  const QList<QWidget *> children = ChildWidgets(Container);

  // Only labels across the stacking direction reserve room: in vertical stacking the left and
  // right labels, in horizontal stacking those above and below. The control's margin grows to the
  // label's extent and room keeps the largest extent of each side; labels along the direction are
  // handled by the last pass.
  auto reserve = [&](TtqBoundLabel *l, QWidget *c) {
    const int ext = LabelExtent(l);
    QMargins m = ControlMargins(c);
    if (!Horizontal && l->Position() == lpLeft) {
      m.setLeft(std::max(m.left(), ext));
      room.setLeft(std::max(room.left(), ext));
    } else if (!Horizontal && l->Position() == lpRight) {
      m.setRight(std::max(m.right(), ext));
      room.setRight(std::max(room.right(), ext));
    } else if (Horizontal && l->Position() == lpAbove) {
      m.setTop(std::max(m.top(), ext));
      room.setTop(std::max(room.top(), ext));
    } else if (Horizontal && l->Position() == lpBelow) {
      m.setBottom(std::max(m.bottom(), ext));
      room.setBottom(std::max(room.bottom(), ext));
    } else {
      return;
    }
    SetControlMargins(c, m);
  };
  auto isBoundLabel = [](QWidget *w) {
    auto *l = qobject_cast<TtqBoundLabel *>(w);
    return l && l->FocusControl();
  };

  bool anyUnaligned = false;
  for (QWidget *c : children) {
    // Bound labels are never moved here themselves; they only reserve room for their control and
    // follow it through AdjustBounds.
    if (auto *l = qobject_cast<TtqBoundLabel *>(c); l && l->FocusControl()) {
      if (labelRoom && ControlAlign(l->FocusControl()) == alNone && l->Shown()) reserve(l, l->FocusControl());
      continue;
    }
    const TAlign a = ControlAlign(c);
    const QMargins m = ControlMargins(c);
    if (a == alTop) {
      // Example: rt 0, a control 20 high with margins 2 and 2 is moved to y 2 and rt becomes 24.
      // Left-aligned controls advance rl the same way.
      c->move(c->x(), rt + m.top());
      rt += c->height() + m.top() + m.bottom();
    } else if (a == alLeft) {
      c->move(rl + m.left(), c->y());
      rl += c->width() + m.left() + m.right();
    } else if (a == alNone) {
      anyUnaligned = true;
      // Panels and combo boxes are not focus controls of labels found among the children in the
      // same way, so their labels reserve room here.
      if (labelRoom && (qobject_cast<TtqPanel *>(c) || qobject_cast<TtqCustomComboBox *>(c)))
        for (TtqBoundLabel *l : ChildLabels(c))
          reserve(l, c);
    }
  }
  // Bottom and right controls are taken in reverse, so the last such child ends up at the outer
  // edge.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    QWidget *c = *it;
    if (isBoundLabel(c)) continue;
    const TAlign a = ControlAlign(c);
    QMargins m = ControlMargins(c);
    if (a == alBottom) {
      rb -= c->height() + m.top() + m.bottom();
      c->move(c->x(), rb + m.top());
    } else if (a == alRight) {
      rr -= c->width() + m.left() + m.right();
      c->move(rr + m.left(), c->y());
    } else if (a == alNone && labelRoom) {
      // All unaligned controls share one label column.
      if (!Horizontal) {
        // Example: left labels reaching 40 and 55 make room.left 55, so every unaligned control
        // gets a left margin of at least 58.
        m.setLeft(std::max(m.left(), room.left() + 3));
        m.setRight(std::max(m.right(), room.right() + 3));
      } else {
        m.setTop(std::max(m.top(), room.top() + 3));
        m.setBottom(std::max(m.bottom(), room.bottom() + 3));
      }
      SetControlMargins(c, m);
    }
  }
  if (!anyUnaligned) return;
  for (QWidget *c : children) {
    if (isBoundLabel(c) || ControlAlign(c) != alNone) continue;
    const QMargins m = ControlMargins(c);
    // before and after stay -1 when no label sits on that side of the control.
    int before = -1, after = -1; // label extents ahead of and behind the control
    for (TtqBoundLabel *l : ChildLabels(c)) {
      const int ext = LabelExtent(l);
      const TLabelPosition p = l->Position();
      if (p == (Horizontal ? lpLeft : lpAbove)) before = std::max(before, ext);
      if (p == (Horizontal ? lpRight : lpBelow)) after = std::max(after, ext);
    }
    if (!Horizontal) {
      // The top margin, or the label in front when it reaches further, pushes rt forward before
      // the control is placed.
      rt += before >= 0 ? std::max(m.top(), before) : m.top();
      int x = rl + m.left();
      // Alignment 1 centres the control across the free width, 2 puts it at the right; anything
      // else puts it at the left margin.
      if (Alignment == 1) x = rl + (rr - rl - c->width()) / 2;
      if (Alignment == 2) x = rr - c->width() - m.right();
      c->move(x, rt);
      for (TtqBoundLabel *l : ChildLabels(c))
        l->AdjustBounds();
      // Example: rt 10, top margin 2, a label above reaching 19: the control goes to y 29; with
      // height 21, no label below and bottom margin 2, rt becomes 52.
      rt += (after >= 0 ? std::max(m.bottom(), after + 3) : m.bottom()) + c->height();
    } else {
      rl += before >= 0 ? std::max(m.left(), before) : m.left();
      int y = rt + m.top();
      // In horizontal stacking Alignment 4 centres the control vertically and 5 puts it at the
      // bottom.
      if (Alignment == 4) y = rt + (rb - rt - c->height()) / 2;
      if (Alignment == 5) y = rb - c->height() - m.bottom();
      c->move(rl, y);
      for (TtqBoundLabel *l : ChildLabels(c))
        l->AdjustBounds();
      rl += (after >= 0 ? std::max(m.right(), after + 3) : m.right()) + c->width();
    }
  }
}

// ==== Grid ====
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>

namespace {
// One pixel of grid line follows every column and row; all position arithmetic adds it.
constexpr int GridLine = 1;

// The rows of a tab-separated text: cells end at a tab, rows at CR, LF or CR LF; a value that
// starts with a double quote runs to the closing quote ("" inside is one quote), so a copied
// cell holding a tab or a leading quote reads back as it was. A trailing line end adds no row.
std::vector<QStringList> SplitGridText(const QString &Text) {
  // Example: the text "\"a\tb\"\tc\r\n" gives one row of two values, "a\tb" and "c".
  std::vector<QStringList> rows;
  QStringList row;
  QString value;
  bool rowOpen = false;
  const int n = int(Text.size());
  int i = 0;
  while (i < n) {
    // Quoting starts only at the beginning of a value; a quote later in a value is an ordinary
    // character.
    if (value.isEmpty() && Text[i] == u'"') {
      ++i;
      while (i < n) {
        if (Text[i] == u'"') {
          if (i + 1 < n && Text[i + 1] == u'"') {
            value += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += Text[i++];
      }
      rowOpen = true;
      continue;
    }
    const QChar c = Text[i];
    if (c == u'\t') {
      row << value;
      value.clear();
      rowOpen = true;
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      row << value;
      value.clear();
      rows.push_back(row);
      row.clear();
      rowOpen = false;
      // CR LF counts as one line end, a lone CR or LF as one each.
      i += (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n') ? 2 : 1;
    } else {
      value += c;
      rowOpen = true;
      ++i;
    }
  }
  // Text after the last line end closes a final row, so "a\t" gives one row holding "a" and "".
  if (rowOpen) {
    row << value;
    rows.push_back(row);
  }
  return rows;
}

QString QuoteGridValue(QString Value) {
  // Line breaks are removed so a cell can never start a new row when pasted back.
  Value.replace(u'\n', u' ');
  Value.remove(u'\r');
  // Example: x"y stays as is, while a value starting with a quote, such as "x, is wrapped and its
  // quote doubled.
  if (Value.contains(u'\t') || Value.startsWith(u'"'))
    return u'"' + QString(Value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
  return Value;
}

// When hi is below lo, lo wins: Clamp(5, 3, 1) gives 3.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
} // namespace

// ---- in-place editor

TtqInplaceEditor::TtqInplaceEditor(TtqGrid *Grid) : QLineEdit(Grid->viewport()), FGrid(Grid) {
  // The editor lives on the viewport, so CellRect coordinates place it directly. The button takes
  // no focus, so clicking it leaves the focus in the editor.
  setFrame(false);
  FButton = new QToolButton(this);
  FButton->setCursor(Qt::ArrowCursor);
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->hide();
  connect(FButton, &QToolButton::clicked, this, [this] { Guarded([this] { ButtonClick(); }); });
}

void TtqInplaceEditor::SetEditStyle(TEditStyle Value) {
  FEditStyle = Value;
  // The button is 20 pixels wide and the text margin matches it. Calling resizeEvent with nullptr
  // only re-places the button; it skips both the base handler and FOnMove.
  FButton->setVisible(Value != esSimple);
  FButton->setText(Value == esEllipsis ? QStringLiteral("...") : QString());
  FButton->setArrowType(Value == esPickList ? Qt::DownArrow : Qt::NoArrow);
  setTextMargins(0, 0, Value != esSimple ? 20 : 0, 0);
  resizeEvent(nullptr);
}

bool TtqInplaceEditor::ListVisible() const { return FPickList && FPickList->isVisible(); }

void TtqInplaceEditor::DropDown() {
  if (FEditStyle != esPickList) return;
  // The pick list is created on first use as a popup window; its key presses come to eventFilter
  // and a click accepts the item.
  if (!FPickList) {
    FPickList = new QListWidget(this);
    FPickList->setWindowFlags(Qt::Popup);
    FPickList->installEventFilter(this);
    connect(FPickList, &QListWidget::itemClicked, this, [this] { Guarded([this] { CloseUp(true); }); });
  }
  FGrid->FillPickList();
  // Example: eight drop-down rows, three items, rows 18 high, frame 1: the list is 3 * 18 + 2 = 56
  // high and as wide as the editor, opening below it.
  const int rows = std::max(1, std::min(FDropDownRows, FPickList->count()));
  const int rowH = FPickList->sizeHintForRow(0) > 0 ? FPickList->sizeHintForRow(0) : fontMetrics().height();
  FPickList->resize(width(), rows * rowH + 2 * FPickList->frameWidth());
  FPickList->move(mapToGlobal(QPoint(0, height())));
  // MatchFixedString compares without case, so the current text selects its item whatever its
  // case.
  const auto found = FPickList->findItems(text(), Qt::MatchFixedString);
  if (!found.isEmpty()) FPickList->setCurrentItem(found.first());
  FPickList->show();
  FPickList->setFocus();
}

void TtqInplaceEditor::CloseUp(bool Accept) {
  if (!ListVisible()) return;
  // An accepted item marks the editor modified, so the commit in HideEditor writes it to the cell.
  if (Accept && FPickList->currentItem()) {
    setText(FPickList->currentItem()->text());
    setModified(true);
  }
  FPickList->hide();
  setFocus();
}

void TtqInplaceEditor::ButtonClick() {
  // An ellipsis button hands the click to the grid's FOnEditButtonClick; a pick-list button opens
  // or closes the list.
  if (FEditStyle == esEllipsis)
    FGrid->FOnEditButtonClick(FGrid);
  else if (FEditStyle == esPickList)
    ListVisible() ? CloseUp(false) : DropDown();
}

bool TtqInplaceEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FPickList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and Enter accept the list's item, Escape closes it without change; these keys are
    // consumed.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      Guarded([&] { CloseUp(key != Qt::Key_Escape); });
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

bool TtqInplaceEditor::event(QEvent *event) {
  // In a grid that moves between cells with Tab, Tab ends the edit and goes to the grid, never
  // past it to the dialog's buttons.
  if (event->type() == QEvent::KeyPress && (FGrid->Options() & goTabs)) {
    auto *k = static_cast<QKeyEvent *>(event);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      keyPressEvent(k);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void TtqInplaceEditor::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    // Escape discards the edit and gives the focus back to the grid.
    Guarded([this] { FGrid->HideEditor(false); });
    FGrid->setFocus();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Ctrl+Enter acts like the edit button instead of committing.
    if (event->modifiers() & Qt::ControlModifier) {
      Guarded([this] { ButtonClick(); });
      return;
    }
    Guarded([this] { FGrid->HideEditor(true); });
    FGrid->setFocus();
    return;
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    // Alt+Down opens the pick list.
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
      Guarded([this] { DropDown(); });
      return;
    }
    // Navigation keys commit the edit, then the same key event goes to the grid, so it moves as if
    // the editor were not there.
    Guarded([this] { FGrid->HideEditor(true); });
    FGrid->setFocus();
    QApplication::sendEvent(FGrid, event);
    return;
  default:
    QLineEdit::keyPressEvent(event);
  }
}

void TtqInplaceEditor::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Losing the focus commits, except while the pick list is open or when the focus went to a
  // popup.
  if (!ListVisible() && isVisible() && event->reason() != Qt::PopupFocusReason)
    Guarded([this] { FGrid->HideEditor(true); });
}

void TtqInplaceEditor::moveEvent(QMoveEvent *event) {
  QLineEdit::moveEvent(event);
  FOnMove(this);
}

void TtqInplaceEditor::resizeEvent(QResizeEvent *event) {
  // Called with nullptr only from SetEditStyle, to re-place the button without a real resize.
  if (event) QLineEdit::resizeEvent(event);
  FButton->setGeometry(width() - 20, 0, 20, height());
  if (event) FOnMove(this);
}

void TtqInplaceEditor::showEvent(QShowEvent *event) {
  QLineEdit::showEvent(event);
  FOnShow(this);
}

void TtqInplaceEditor::hideEvent(QHideEvent *event) {
  QLineEdit::hideEvent(event);
  // The pick list is a separate window, so it is hidden together with the editor.
  if (FPickList) FPickList->hide();
  FOnHide(this);
}

// ---- grid: shape

TtqGrid::TtqGrid(QWidget *parent)
    : QAbstractScrollArea(parent), FColTitles(std::make_unique<TStringList>()),
      FRowTitles(std::make_unique<TStringList>()) {
  // Lines everywhere and range selection on by default; editing is off until goEditing is added.
  FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  FDefaultColWidth = 30;
  // A row fits one line of the grid's font, so that single-line rows never need a height of
  // their own.
  FDefaultRowHeight = std::max(17, fontMetrics().height() + 4);
  // One width per column, all starting at the default width.
  FColWidthList.assign(size_t(FColCount), FDefaultColWidth);
  FFixedColFont = font();
  FFixedRowFont = font();
  // A change of either title list may grow the grid through TitlesChanged.
  FColTitles->SetOnChange(TNotifyEvent(this, &TtqGrid::TitlesChanged));
  FRowTitles->SetOnChange(TNotifyEvent(this, &TtqGrid::TitlesChanged));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

TtqGrid::~TtqGrid() {
  // The title lists' change events point back at this grid.
  FColTitles->SetOnChange(nullptr);
  FRowTitles->SetOnChange(nullptr);
}

void TtqGrid::SetColCount(int Value) {
  // A grid keeps at least one column, and at most count - 1 fixed ones, so one column can always
  // scroll.
  Value = std::max(Value, 1);
  if (Value == FColCount) return;
  const int old = FColCount;
  FColCount = Value;
  FColWidthList.resize(size_t(Value), FDefaultColWidth);
  FFixedCols = std::min(FFixedCols, Value - 1);
  SizeChanged(old, FRowCount);
  // FocusCell clamps the current cell into the new range.
  FocusCell(std::min(FCol, Value - 1), FRow, false);
  SetTopLeft(FLeftCol, FTopRow);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value == FRowCount) return;
  const int old = FRowCount;
  FRowCount = Value;
  // Stored heights of rows that no longer exist are dropped, so a later growth starts them at the
  // default.
  FRowHeightMap.erase(FRowHeightMap.lower_bound(Value), FRowHeightMap.end());
  FFixedRows = std::min(FFixedRows, Value - 1);
  SizeChanged(FColCount, old);
  // When the current row or the selection reaches past the end, both are pulled back and the
  // selection is rebuilt from the anchor.
  if (FRow >= Value || FSelection.Bottom >= Value) {
    FRow = std::min(FRow, Value - 1);
    FAnchorRow = std::min(FAnchorRow, Value - 1);
    FSelection = NormalSelection(FCol, FRow, true);
  }
  SetTopLeft(FLeftCol, FTopRow);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetFixedCols(int Value) {
  // The first scrolled column can never lie inside the fixed area, and the current cell is moved
  // out of it.
  FFixedCols = Clamp(Value, 0, FColCount - 1);
  FLeftCol = std::max(FLeftCol, FFixedCols);
  FocusCell(std::max(FCol, FFixedCols), FRow, false);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetFixedRows(int Value) {
  FFixedRows = Clamp(Value, 0, FRowCount - 1);
  FTopRow = std::max(FTopRow, FFixedRows);
  FocusCell(FCol, std::max(FRow, FFixedRows), false);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetDefaultColWidth(int Value) {
  FDefaultColWidth = Value;
  // Every column is overwritten with the new default, including widths set by hand.
  std::fill(FColWidthList.begin(), FColWidthList.end(), Value);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetDefaultRowHeight(int Value) {
  // Clearing the map puts every row back to the new default height.
  FDefaultRowHeight = Value;
  FRowHeightMap.clear();
  UpdateScrollBars();
  viewport()->update();
}

int TtqGrid::ColWidths(int ACol) const {
  // A column out of range reports the default width.
  return ACol >= 0 && ACol < FColCount ? FColWidthList[size_t(ACol)] : FDefaultColWidth;
}

void TtqGrid::SetColWidths(int ACol, int Value) {
  if (ACol < 0 || ACol >= FColCount || FColWidthList[size_t(ACol)] == Value) return;
  FColWidthList[size_t(ACol)] = Value;
  FOnColumnSized(this, ACol);
  UpdateScrollBars();
  viewport()->update();
}

int TtqGrid::RowHeights(int ARow) const {
  // The map holds only heights that differ from the default, so rows never set cost nothing.
  const auto it = FRowHeightMap.find(ARow);
  return it == FRowHeightMap.end() ? FDefaultRowHeight : it->second;
}

void TtqGrid::SetRowHeights(int ARow, int Value) {
  if (ARow < 0 || ARow >= FRowCount || RowHeights(ARow) == Value) return;
  // Setting a row back to the default removes its entry, keeping the map sparse.
  if (Value == FDefaultRowHeight)
    FRowHeightMap.erase(ARow);
  else
    FRowHeightMap[ARow] = Value;
  FOnRowSized(this, ARow);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetOptions(TGridOptions Value) {
  // Removing goEditing commits and closes an open editor first.
  if (!(Value & goEditing)) HideEditor(true);
  FOptions = Value;
  FSelection = NormalSelection(FCol, FRow, true);
  viewport()->update();
}

void TtqGrid::SizeChanged(int OldColCount, int OldRowCount) {
  // Row titles and check states beyond the new row count are dropped.
  if (FRowTitles->Count() > FRowCount) {
    FRowTitles->BeginUpdate();
    while (FRowTitles->Count() > FRowCount)
      FRowTitles->Delete(FRowTitles->Count() - 1);
    FRowTitles->EndUpdate();
  }
  if (int(FRowChecked.size()) > FRowCount) FRowChecked.resize(size_t(FRowCount));
  // The former last column may have been stretched or grown to fit; it starts again.
  if (FColCount > OldColCount && OldColCount > 0 && (FDefaultOptions & goAutoColWidth))
    FColWidthList[size_t(OldColCount - 1)] = FDefaultColWidth;
  if (FRowCount > OldRowCount && OldRowCount > 0 && (FDefaultOptions & goAutoRowHeight))
    FRowHeightMap.erase(OldRowCount - 1);
}

// ---- grid: geometry and scrolling

int TtqGrid::FixedWidth() const {
  // Example: two fixed columns of 30 and 40 give 30 + 1 + 40 + 1 = 72.
  int w = 0;
  for (int c = 0; c < FFixedCols; ++c)
    w += ColWidths(c) + GridLine;
  return w;
}

int TtqGrid::FixedHeight() const {
  int h = 0;
  for (int r = 0; r < FFixedRows; ++r)
    h += RowHeights(r) + GridLine;
  return h;
}

int TtqGrid::ColX(int ACol) const {
  // Fixed columns are placed from 0; scrolled columns follow the fixed ones from FLeftCol. A
  // column scrolled off to the left, or starting at or beyond the viewport's right edge, gives -1.
  // Example: one fixed column 30 wide, LeftCol 3, columns 50 wide: column 5 starts at 31 + 51 + 51
  // = 133.
  if (ACol < 0 || ACol >= FColCount) return -1;
  int x = 0;
  if (ACol < FFixedCols) {
    for (int c = 0; c < ACol; ++c)
      x += ColWidths(c) + GridLine;
    return x;
  }
  if (ACol < FLeftCol) return -1;
  x = FixedWidth();
  for (int c = FLeftCol; c < ACol; ++c) {
    x += ColWidths(c) + GridLine;
    if (x >= viewport()->width()) return -1;
  }
  return x < viewport()->width() ? x : -1;
}

int TtqGrid::RowY(int ARow) const {
  // Same rules as ColX for rows: -1 for rows above TopRow or starting at or below the viewport's
  // bottom edge.
  if (ARow < 0 || ARow >= FRowCount) return -1;
  int y = 0;
  if (ARow < FFixedRows) {
    for (int r = 0; r < ARow; ++r)
      y += RowHeights(r) + GridLine;
    return y;
  }
  if (ARow < FTopRow) return -1;
  y = FixedHeight();
  for (int r = FTopRow; r < ARow; ++r) {
    y += RowHeights(r) + GridLine;
    if (y >= viewport()->height()) return -1;
  }
  return y < viewport()->height() ? y : -1;
}

int TtqGrid::VisibleRowCount() const {
  // Counts only rows that fit wholly; the line under the last one may fall outside. Example: fixed
  // height 18, viewport 100, rows 20 high: 38, 59 and 80 fit, 101 does not, so 3.
  int y = FixedHeight(), n = 0;
  for (int r = FTopRow; r < FRowCount; ++r) {
    y += RowHeights(r);
    if (y > viewport()->height()) break;
    y += GridLine;
    ++n;
  }
  return n;
}

int TtqGrid::VisibleColCount() const {
  int x = FixedWidth(), n = 0;
  for (int c = FLeftCol; c < FColCount; ++c) {
    x += ColWidths(c);
    if (x > viewport()->width()) break;
    x += GridLine;
    ++n;
  }
  return n;
}

int TtqGrid::MaxTopRow() const {
  // Walks back from the last row while the rows fit, allowing one extra line because the last
  // row's line may fall off. Example: room 82, rows 20 high: four rows need 84, more than 83, so
  // the top is the fourth row from the end and three rows show.
  const int room = viewport()->height() - FixedHeight();
  int used = 0, r = FRowCount - 1;
  while (r >= FFixedRows) {
    used += RowHeights(r) + GridLine;
    if (used > room + GridLine) break;
    --r;
  }
  return std::max(FFixedRows, std::min(r + 1, FRowCount - 1));
}

int TtqGrid::MaxLeftCol() const {
  // The same as MaxTopRow for columns and the viewport width.
  const int room = viewport()->width() - FixedWidth();
  int used = 0, c = FColCount - 1;
  while (c >= FFixedCols) {
    used += ColWidths(c) + GridLine;
    if (used > room + GridLine) break;
    --c;
  }
  return std::max(FFixedCols, std::min(c + 1, FColCount - 1));
}

void TtqGrid::UpdateScrollBars() {
  // The scroll bars count scrollable rows and columns from the first non-fixed one.
  // FUpdatingScroll makes scrollContentsBy ignore the changes made here.
  FUpdatingScroll = true;
  const int maxTop = MaxTopRow(), maxLeft = MaxLeftCol();
  verticalScrollBar()->setRange(0, maxTop - FFixedRows);
  verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
  horizontalScrollBar()->setRange(0, maxLeft - FFixedCols);
  horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
  FUpdatingScroll = false;
  // A top or left beyond the new maximum, for example after the viewport grew, is pulled back.
  if (FTopRow > maxTop || FLeftCol > maxLeft) SetTopLeft(std::min(FLeftCol, maxLeft), std::min(FTopRow, maxTop));
  FUpdatingScroll = true;
  verticalScrollBar()->setValue(FTopRow - FFixedRows);
  horizontalScrollBar()->setValue(FLeftCol - FFixedCols);
  FUpdatingScroll = false;
}

void TtqGrid::SetTopLeft(int ALeft, int ATop) {
  // Top and left are clamped into the scrollable range, up to the last row or column; MaxTopRow is
  // not applied here.
  ATop = Clamp(ATop, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  ALeft = Clamp(ALeft, FFixedCols, std::max(FFixedCols, FColCount - 1));
  if (ATop == FTopRow && ALeft == FLeftCol) return;
  FTopRow = ATop;
  FLeftCol = ALeft;
  FUpdatingScroll = true;
  verticalScrollBar()->setValue(FTopRow - FFixedRows);
  horizontalScrollBar()->setValue(FLeftCol - FFixedCols);
  FUpdatingScroll = false;
  // An open editor follows its cell to the new place.
  if (FEditor && FEditorShowing) {
    const QRect r = CellRect(FEditCol, FEditRow);
    FEditor->setGeometry(r);
  }
  viewport()->update();
  // FOnTopLeftChanged fires only when top or left actually changed.
  FOnTopLeftChanged(this);
}

// Limited by MaxTopRow, so setting TopRow never scrolls past the last full page.
void TtqGrid::SetTopRow(int Value) { SetTopLeft(FLeftCol, std::min(Value, MaxTopRow())); }
void TtqGrid::SetLeftCol(int Value) { SetTopLeft(std::min(Value, MaxLeftCol()), FTopRow); }

void TtqGrid::scrollContentsBy(int, int) {
  // Scrolling is by whole cells: the pixel deltas are ignored and the bar values become the new
  // top-left.
  if (FUpdatingScroll) return;
  SetTopLeft(horizontalScrollBar()->value() + FFixedCols, verticalScrollBar()->value() + FFixedRows);
}

void TtqGrid::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Example: top 5 with 10 visible rows gives 15, clamped to the last row.
int TtqGrid::BottomRow() const { return std::min(FTopRow + VisibleRowCount(), FRowCount - 1); }
// Scrolls so that Value ends up VisibleRowCount rows below the top, never above the fixed rows.
void TtqGrid::SetBottomRow(int Value) {
  SetTopRow(std::max(std::min(Value, FRowCount - 1) - VisibleRowCount(), FFixedRows));
}
int TtqGrid::RightCol() const { return std::min(FLeftCol + VisibleColCount(), FColCount - 1); }
void TtqGrid::SetRightCol(int Value) {
  SetLeftCol(std::max(std::min(Value, FColCount - 1) - VisibleColCount(), FFixedCols));
}

void TtqGrid::ScrollInView(int ACol, int ARow) {
  int top = FTopRow, left = FLeftCol;
  // Fixed rows and columns never need scrolling.
  if (ARow >= FFixedRows) {
    if (ARow < top)
      top = ARow;
    else {
      // the lowest top that still shows ARow wholly
      int used = 0, r = ARow;
      const int room = viewport()->height() - FixedHeight();
      // Counts rows upward from ARow while they still fit below the fixed rows; the top goes down
      // only as far as needed, never up past the current top when ARow already shows.
      while (r >= FFixedRows && used + RowHeights(r) <= room)
        used += RowHeights(r--) + GridLine;
      top = std::max(top, std::min(r + 1, ARow));
    }
  }
  if (ACol >= FFixedCols) {
    // A column left of the view becomes the first scrolled column; one to the right scrolls just
    // far enough to show it wholly.
    if (ACol < left)
      left = ACol;
    else {
      int used = 0, c = ACol;
      const int room = viewport()->width() - FixedWidth();
      while (c >= FFixedCols && used + ColWidths(c) <= room)
        used += ColWidths(c--) + GridLine;
      left = std::max(left, std::min(c + 1, ACol));
    }
  }
  SetTopLeft(left, top);
}

bool TtqGrid::MouseToCell(int X, int Y, int &ACol, int &ARow) const {
  ACol = ARow = -1;
  // Fixed cells are hit first, then scrolled cells from the first one while they start inside the
  // viewport. The line after a cell belongs to that cell. Example: a fixed column 30 wide takes X
  // from 0 to 30.
  auto find = [](int p, int fixed, int first, int count, int extent, auto size) {
    int pos = 0;
    for (int i = 0; i < fixed; ++i) {
      pos += size(i) + GridLine;
      if (p < pos) return i;
    }
    for (int i = first; i < count && pos < extent; ++i) {
      pos += size(i) + GridLine;
      if (p < pos) return i;
    }
    return -1;
  };
  if (X < 0 || Y < 0) return false;
  // In right-to-left layouts X is mirrored so the left-to-right arithmetic applies.
  if (layoutDirection() == Qt::RightToLeft) X = viewport()->width() - 1 - X;
  const int c = find(X, FFixedCols, FLeftCol, FColCount, viewport()->width(), [this](int i) { return ColWidths(i); });
  const int r = find(Y, FFixedRows, FTopRow, FRowCount, viewport()->height(), [this](int i) { return RowHeights(i); });
  if (c < 0 || r < 0) return false;
  ACol = c;
  ARow = r;
  return true;
}

QRect TtqGrid::CellRect(int ACol, int ARow) const {
  // Out of range gives an empty rectangle.
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) return {};
  int x = ColX(ACol), y = RowY(ARow);
  int w = ColWidths(ACol), h = RowHeights(ARow);
  // A cell out of view gets a line at the edge it lies beyond.
  if (x < 0) {
    if (ACol < FLeftCol) {
      x = ColX(FLeftCol);
      if (x >= 0) x += ColWidths(FLeftCol);
    } else {
      const int right = std::max(FLeftCol, FLeftCol + VisibleColCount() - 1);
      x = ColX(right);
    }
    w = 0;
  }
  if (y < 0) {
    if (ARow < FTopRow) {
      y = RowY(FTopRow);
      if (y >= 0) y += RowHeights(FTopRow);
    } else {
      const int bottom = std::max(FTopRow, FTopRow + VisibleRowCount() - 1);
      y = RowY(bottom);
    }
    h = 0;
  }
  // Any remaining -1 gives an empty rectangle, which InvalidateCell and the editor treat as
  // nothing to show.
  if (x < 0 || y < 0) return {};
  QRect r(x, y, w, h);
  // Right-to-left layouts mirror the rectangle in the viewport.
  if (layoutDirection() == Qt::RightToLeft) r.moveLeft(viewport()->width() - r.right() - 1);
  return r;
}

// ---- grid: titles and cells

void TtqGrid::TitlesChanged(TObject *) {
  // Titles only grow the grid, never shrink it.
  if (FColTitles->Count() > FColCount) SetColCount(FColTitles->Count());
  if (FRowTitles->Count() > FRowCount) SetRowCount(FRowTitles->Count());
  viewport()->update();
}

void TtqGrid::SetColTitles(const QStringList &Value) {
  TStringList l;
  l.AddStrings(Value);
  SetColTitles(l);
}

void TtqGrid::SetRowTitles(const QStringList &Value) {
  TStringList l;
  l.AddStrings(Value);
  SetRowTitles(l);
}

QString TtqGrid::GetCells(int iCol, int iRow) const {
  QString result;
  // Titles give the default text of row 0 and column 0, the column title winning for cell (0, 0);
  // FOnGetCell may then replace it. Cells out of range return the title text without asking the
  // handler.
  if (iRow == 0 && iCol >= 0 && iCol < FColTitles->Count())
    result = FColTitles->Strings(iCol);
  else if (iCol == 0 && iRow >= 0 && iRow < FRowTitles->Count())
    result = FRowTitles->Strings(iRow);
  if (iCol < 0 || iRow < 0 || iCol >= FColCount || iRow >= FRowCount) return result;
  FOnGetCell(const_cast<TtqGrid *>(this), iCol, iRow, result);
  return result;
}

void TtqGrid::SetCells(int iCol, int iRow, const QString &Value) {
  // The handler sees the new value first; titles change only for indexes the title lists already
  // have.
  FOnSetCell(this, iCol, iRow, Value);
  if (iRow == 0 && iCol >= 0 && iCol < FColTitles->Count()) FColTitles->SetStrings(iCol, Value);
  if (iCol == 0 && iRow >= 0 && iRow < FRowTitles->Count()) FRowTitles->SetStrings(iRow, Value);
  InvalidateCell(iCol, iRow);
}

// ---- grid: check boxes

bool TtqGrid::GetRowChecked(int iRow) const {
  // Rows beyond the stored states read as the auto-check default for rows.
  if (iRow < 0) return false;
  if (iRow < int(FRowChecked.size())) return FRowChecked[size_t(iRow)];
  return bool(FAutoCheck & gsRows);
}

void TtqGrid::SetRowChecked(int iRow, bool Value) {
  if (iRow < 0) return;
  // The stored states grow with the default filled in, so rows never set keep reading as before.
  if (iRow >= int(FRowChecked.size())) FRowChecked.resize(size_t(iRow) + 1, bool(FAutoCheck & gsRows));
  // A handler that counts the checked rows sees the proposed state.
  FRowChecked[size_t(iRow)] = Value;
  FOnRowChecked(this, iRow, Value);
  // The handler may have changed the row count.
  if (iRow >= int(FRowChecked.size())) FRowChecked.resize(size_t(iRow) + 1, bool(FAutoCheck & gsRows));
  FRowChecked[size_t(iRow)] = Value;
  InvalidateCell(0, iRow);
}

void TtqGrid::SetAutoCheck(TGridSelection Value) {
  FAutoCheck = Value;
  viewport()->update();
}

void TtqGrid::SetCheckboxes(TGridSelection Value) {
  FCheckboxes = Value;
  viewport()->update();
}

QSize TtqGrid::CheckSize() {
  // The indicator size is read once from the style and cached; a font change clears the cache.
  if (FCheckSize.isEmpty())
    FCheckSize = QSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                       style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
  return FCheckSize;
}

QRect TtqGrid::CheckRect(QRect Cell) {
  const QSize s = CheckSize();
  // Example: a cell at top 40 and 20 high with a 13-pixel indicator puts the box at top 43,
  // FCheckPadding from the cell's left.
  return QRect(Cell.left() + FCheckPadding, Cell.top() + (Cell.height() - s.height()) / 2, s.width(), s.height());
}

bool TtqGrid::OnCheckBox(int X, int Y, int &ARow) const {
  int c, r;
  // Only check boxes of scrollable rows in column 0 are hit. ARow is set whenever the point is in
  // such a cell, even when it misses the box and the result is false.
  if (!(FCheckboxes & gsRows) || !MouseToCell(X, Y, c, r) || c != 0 || r < FFixedRows) return false;
  const QRect box = const_cast<TtqGrid *>(this)->CheckRect(CellRect(c, r));
  ARow = r;
  return box.contains(X, Y);
}

void TtqGrid::MoveRow(int FromIndex, int ToIndex) {
  if (FromIndex == ToIndex || FromIndex < 0 || ToIndex < 0 || FromIndex >= FRowCount || ToIndex >= FRowCount) return;
  // heights: the rows between shift by one
  std::map<int, int> moved;
  // Example: moving row 2 to 5: step is -1, the heights of rows 3 to 5 move to 2 to 4 and row 2's
  // height goes to 5; rows outside 2..5 keep theirs.
  const int lo = std::min(FromIndex, ToIndex), hi = std::max(FromIndex, ToIndex), step = FromIndex < ToIndex ? -1 : 1;
  for (auto it = FRowHeightMap.lower_bound(lo); it != FRowHeightMap.end() && it->first <= hi;) {
    moved[it->first == FromIndex ? ToIndex : it->first + step] = it->second;
    it = FRowHeightMap.erase(it);
  }
  FRowHeightMap.insert(moved.begin(), moved.end());
  // the check state goes with its row
  if (lo < int(FRowChecked.size())) {
    if (hi >= int(FRowChecked.size())) FRowChecked.resize(size_t(hi) + 1, bool(FAutoCheck & gsRows));
    const bool state = FRowChecked[size_t(FromIndex)];
    FRowChecked.erase(FRowChecked.begin() + FromIndex);
    FRowChecked.insert(FRowChecked.begin() + ToIndex, state);
  }
  viewport()->update();
  FOnRowMoved(this, FromIndex, ToIndex);
}

// ---- grid: look and sizing properties

void TtqGrid::SetAlwaysDrawSelected(bool Value) {
  FAlwaysDrawSelected = Value;
  viewport()->update();
}
void TtqGrid::SetCellMargin(int Value) {
  FCellMargin = Value;
  viewport()->update();
}
void TtqGrid::SetMaxRowHeight(int Value) {
  FMaxRowHeight = Value;
  // Stored heights above the new maximum are cut down.
  if (Value > 0)
    for (auto &[row, h] : FRowHeightMap)
      h = std::min(h, Value);
  // When the default height itself exceeds the maximum, rows up to TopRow + 200, or all rows when
  // fewer, get explicit heights at the maximum.
  if (Value > 0 && FDefaultRowHeight > Value)
    for (int r = 0; r < std::min(FRowCount, FTopRow + 200); ++r)
      SetRowHeights(r, std::min(RowHeights(r), Value));
  UpdateScrollBars();
  viewport()->update();
}
void TtqGrid::SetMaxColWidth(int Value) {
  FMaxColWidth = Value;
  // Widths above the new maximum are cut down.
  if (Value > 0)
    for (auto &w : FColWidthList)
      w = std::min(w, Value);
  UpdateScrollBars();
  viewport()->update();
}
void TtqGrid::SetStretchLastColumn(bool Value) {
  FStretchLastColumn = Value;
  viewport()->update();
}
void TtqGrid::SetDefaultOptions(TDrawGridOptions Value) {
  FDefaultOptions = Value;
  viewport()->update();
}
void TtqGrid::SetDefaultColAlignment(THorizontalAlignment Value) {
  FDefaultColAlignment = Value;
  viewport()->update();
}
void TtqGrid::SetDefaultRowAlignment(TVerticalAlignment Value) {
  FDefaultRowAlignment = Value;
  viewport()->update();
}
void TtqGrid::SetFixedColFont(const QFont &Value) {
  FFixedColFont = Value;
  // IsFontChanged's answer is kept; while it is false, changeEvent copies every new grid font into
  // the fixed-column font.
  FFixedColFontChanged = IsFontChanged(Value);
  viewport()->update();
}
void TtqGrid::SetFixedColOptions(TDrawGridOptions Value) {
  FFixedColOptions = Value;
  viewport()->update();
}
void TtqGrid::SetFixedColAlignment(THorizontalAlignment Value) {
  FFixedColAlignment = Value;
  viewport()->update();
}
void TtqGrid::SetFixedRowFont(const QFont &Value) {
  FFixedRowFont = Value;
  FFixedRowFontChanged = IsFontChanged(Value);
  viewport()->update();
}
void TtqGrid::SetFixedRowOptions(TDrawGridOptions Value) {
  FFixedRowOptions = Value;
  viewport()->update();
}
void TtqGrid::SetFixedRowAlignment(TVerticalAlignment Value) {
  FFixedRowAlignment = Value;
  viewport()->update();
}
void TtqGrid::SetReadOnly(bool Value) {
  // Read-only is the goEditing option inverted, so it also commits an open editor.
  SetOptions(Value ? FOptions & ~TGridOptions(goEditing) : FOptions | goEditing);
}

void TtqGrid::SetDropDownRows(int Value) {
  FDropDownRows = Value;
  // An existing editor takes the new row count; a later editor gets it from CreateEditor.
  if (FEditor) FEditor->SetDropDownRows(Value);
}

void TtqGrid::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Fixed fonts never changed by hand follow the grid's new font.
    if (!FFixedColFontChanged)
      FFixedColFont = font();
    else
      FFixedColFontChanged = IsFontChanged(FFixedColFont);
    if (!FFixedRowFontChanged)
      FFixedRowFont = font();
    else
      FFixedRowFontChanged = IsFontChanged(FFixedRowFont);
    // The check box size may depend on the font and is read again on the next use.
    FCheckSize = QSize();
    viewport()->update();
  }
}

TDrawGridOptions TtqGrid::CellOptions(int ACol, int ARow) const {
  // Fixed rows win over fixed columns, so the corner cells use the fixed-row options.
  if (ARow < FFixedRows) return FFixedRowOptions;
  if (ACol < FFixedCols) return FFixedColOptions;
  return FDefaultOptions;
}

// ---- grid: selection

TGridRect TtqGrid::NormalSelection(int ACol, int ARow, bool Extend) const {
  TGridRect r;
  // With Extend the rectangle runs from the anchor to the cell. Example: anchor (2, 3) and cell
  // (4, 1) give left 2, right 4, top 1, bottom 3. Row select spans all scrollable columns.
  const int ac = Extend ? FAnchorCol : ACol, ar = Extend ? FAnchorRow : ARow;
  r.Left = std::min(ac, ACol);
  r.Right = std::max(ac, ACol);
  r.Top = std::min(ar, ARow);
  r.Bottom = std::max(ar, ARow);
  if (FOptions & goRowSelect) {
    r.Left = FFixedCols;
    r.Right = FColCount - 1;
  }
  return r;
}

bool TtqGrid::FocusCell(int ACol, int ARow, bool Extend) {
  // The cell is clamped into the scrollable area first.
  ACol = Clamp(ACol, FFixedCols, FColCount - 1);
  ARow = Clamp(ARow, FFixedRows, FRowCount - 1);
  if (ACol != FCol || ARow != FRow) {
    bool can = true;
    // FOnSelectCell may veto the move; then nothing changes and the result is false. A move that
    // goes ahead commits an open editor.
    FOnSelectCell(this, ACol, ARow, can);
    if (!can) return false;
    HideEditor(true);
  }
  FCol = ACol;
  FRow = ARow;
  // Without Extend, or without range select, the anchor moves with the cell and the selection
  // shrinks to that cell.
  if (!Extend || !(FOptions & goRangeSelect)) {
    FAnchorCol = ACol;
    FAnchorRow = ARow;
  }
  FSelection = NormalSelection(ACol, ARow, true);
  ScrollInView(ACol, ARow);
  viewport()->update();
  return true;
}

void TtqGrid::SetSelection(const TGridRect &Value) {
  FSelection = Value;
  viewport()->update();
}

bool TtqGrid::SelectCell(int iCol, int iRow) {
  if (iCol < FFixedCols || iRow < FFixedRows || iCol >= FColCount || iRow >= FRowCount) return false;
  FocusCell(iCol, iRow, false);
  // True only when the focus really arrived there, since FOnSelectCell may have refused.
  return FCol == iCol && FRow == iRow;
}

bool TtqGrid::SelectCol(int iCol) {
  if (iCol < FFixedCols || iCol >= FColCount) return false;
  // Selects the whole column without moving the focus; true when the focused cell lies in that
  // column.
  SetSelection({iCol, FFixedRows, iCol, FRowCount - 1});
  return iCol == FCol;
}

bool TtqGrid::SelectRow(int iRow) {
  if (iRow < FFixedRows || iRow >= FRowCount) return false;
  // Selects the whole row without moving the focus; true when the focused cell lies in that row.
  SetSelection({FFixedCols, iRow, FColCount - 1, iRow});
  return iRow == FRow;
}

void TtqGrid::SelectAll() { SetSelection({FFixedCols, FFixedRows, FColCount - 1, FRowCount - 1}); }

void TtqGrid::SelectNone() {
  FAnchorCol = FCol;
  FAnchorRow = FRow;
  SetSelection(NormalSelection(FCol, FRow, false));
}

bool TtqGrid::CellSelected(int iCol, int iRow) const {
  // The focused cell counts as selected even outside the rectangle.
  return (iCol >= FSelection.Left && iCol <= FSelection.Right && iRow >= FSelection.Top && iRow <= FSelection.Bottom) ||
         (iCol == FCol && iRow == FRow);
}

bool TtqGrid::ColSelected(int iCol) const {
  // A column counts as selected only when the selection covers every scrollable row.
  return iCol >= FSelection.Left && iCol <= FSelection.Right && FSelection.Top <= FFixedRows &&
         FSelection.Bottom >= FRowCount - 1;
}

bool TtqGrid::RowSelected(int iRow) const {
  return iRow >= FSelection.Top && iRow <= FSelection.Bottom && FSelection.Left <= FFixedCols &&
         FSelection.Right >= FColCount - 1;
}

void TtqGrid::InvalidateCell(int iCol, int iRow) {
  const QRect r = CellRect(iCol, iRow);
  // The lines right of and below the cell are repainted with it; cells out of view are skipped.
  if (r.width() > 0 && r.height() > 0) viewport()->update(r.adjusted(0, 0, GridLine, GridLine));
}

void TtqGrid::InvalidateCol(int iCol) {
  const int x = ColX(iCol);
  if (x >= 0) viewport()->update(QRect(x, 0, ColWidths(iCol) + GridLine, viewport()->height()));
}

void TtqGrid::InvalidateRow(int iRow) {
  const int y = RowY(iRow);
  if (y >= 0) viewport()->update(QRect(0, y, viewport()->width(), RowHeights(iRow) + GridLine));
}

// ---- grid: deleting

void TtqGrid::DeleteColumn(int ACol) {
  // The handler gets the proposed answer, true only for a scrollable column, and may change it. A
  // width is erased and a default width appended so the list matches the count until SetColCount
  // drops the last.
  bool del = ACol >= FFixedCols && ACol < FColCount;
  FOnDeleteCol(this, ACol, del);
  if (!del || ACol < 0 || ACol >= FColCount || FColCount <= 1) return;
  FColWidthList.erase(FColWidthList.begin() + ACol);
  FColWidthList.push_back(FDefaultColWidth);
  SetColCount(FColCount - 1);
}

void TtqGrid::DeleteRow(int ARow) {
  // The row is moved to the end with its height and check state, then the count is cut, so the
  // row's stored data leave with it.
  bool del = ARow >= FFixedRows && ARow < FRowCount;
  FOnDeleteRow(this, ARow, del);
  if (!del || ARow < 0 || ARow >= FRowCount || FRowCount <= 1) return;
  const TMovedEvent moved = FOnRowMoved;
  FOnRowMoved = nullptr; // a deletion is no move the owner has to follow
  MoveRow(ARow, FRowCount - 1);
  FOnRowMoved = moved;
  SetRowCount(FRowCount - 1);
}

void TtqGrid::DeleteSelection() {
  const TGridRect s = FSelection;
  // A selection spanning every scrollable column, or row select, deletes whole rows, from the
  // bottom up so the indexes still to come stay valid; any other selection only clears its cells.
  if ((FOptions & goRowSelect) || (s.Left <= FFixedCols && s.Right >= FColCount - 1)) {
    for (int r = s.Bottom; r >= s.Top; --r)
      DeleteRow(r);
    return;
  }
  for (int r = s.Top; r <= s.Bottom; ++r)
    for (int c = s.Left; c <= s.Right; ++c)
      SetCells(c, r, QString());
}

void TtqGrid::CutSelection() {
  // Copies first, so the clipboard holds the cells before they are cleared or deleted.
  CopySelection();
  DeleteSelection();
}

// ---- grid: clipboard

QString TtqGrid::SelectionText() const {
  // A range copies itself with the titles (fixed rows and columns); a single cell copies the
  // whole grid.
  TGridRect range = FSelection;
  // Example: one fixed row and column, selection columns 2 to 3 and rows 4 to 5 gives three lines
  // of three values each, every line ended by CR LF.
  if (range.Left == range.Right && range.Top == range.Bottom)
    range = {FFixedCols, FFixedRows, FColCount - 1, FRowCount - 1};
  QString text;
  for (int r = 0; r < FRowCount; ++r) {
    if (r >= FFixedRows && (r < range.Top || r > range.Bottom)) continue;
    for (int c = 0; c < FColCount; ++c) {
      if (c >= FFixedCols && (c < range.Left || c > range.Right)) continue;
      text += QuoteGridValue(GetEditText(c, r));
      if (c < range.Right) text += u'\t';
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

void TtqGrid::CopySelection() { QApplication::clipboard()->setText(SelectionText()); }

void TtqGrid::Paste(const QString &Value, const TGridRect &CellRect, bool ExpandRows, bool ExpandCols) {
  // Values land from the rectangle's top-left on. Values that would fall into fixed cells are
  // skipped; those beyond the rectangle only with the matching Expand flag, which also grows the
  // grid. Example: two lines of three values into the single cell (1, 1) without expanding fill
  // only (1, 1).
  if (Value.isEmpty()) return;
  const auto rows = SplitGridText(Value);
  for (int l = 0; l < int(rows.size()); ++l)
    for (int v = 0; v < int(rows[size_t(l)].size()); ++v) {
      const int c = CellRect.Left + v, r = CellRect.Top + l;
      if (c < FFixedCols || r < FFixedRows) continue;
      if ((c > CellRect.Right && !ExpandCols) || (r > CellRect.Bottom && !ExpandRows)) continue;
      if (c >= FColCount) SetColCount(c + 1);
      if (r >= FRowCount) SetRowCount(r + 1);
      SetCells(c, r, rows[size_t(l)][v]);
    }
}

void TtqGrid::PasteSelection() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  const auto rows = SplitGridText(text);
  // the current cell is the whole target: no growth, at most that one cell
  if (!rows.empty() && !rows.front().isEmpty()) SetEditText(FCol, FRow, rows.front().front());
}

// ---- grid: editing

TtqInplaceEditor *TtqGrid::CreateEditor() {
  auto *e = new TtqInplaceEditor(this);
  // The editor starts with the grid's drop-down row count.
  e->SetDropDownRows(FDropDownRows);
  return e;
}

bool TtqGrid::CanEditShow() const {
  // Editing needs goEditing, no row select and a scrollable current cell; FOnCanEditCell has the
  // last word.
  bool can = (FOptions & goEditing) && !(FOptions & goRowSelect) && FCol >= FFixedCols && FRow >= FFixedRows;
  FOnCanEditCell(const_cast<TtqGrid *>(this), FCol, FRow, can);
  return can;
}

TEditStyle TtqGrid::GetEditStyle(int ACol, int ARow) const {
  // Simple editing unless FOnGetEditStyle chooses otherwise.
  TEditStyle style = esSimple;
  FOnGetEditStyle(const_cast<TtqGrid *>(this), ACol, ARow, style);
  return style;
}

void TtqGrid::FillPickList() {
  // The list is emptied first; without FOnGetEditList it stays empty. Items are asked for the
  // edited cell, not the current one.
  if (!FEditor || !FEditor->FPickList) return;
  FEditor->FPickList->clear();
  if (!FOnGetEditList) return;
  TStringList items;
  items.BeginUpdate();
  FOnGetEditList(this, FEditCol, FEditRow, &items);
  items.EndUpdate();
  FEditor->FPickList->addItems(items.ToStringList());
}

bool TtqGrid::EditorMode() const { return FEditor && FEditorShowing; }

void TtqGrid::SetEditorMode(bool Value) {
  if (Value)
    ShowEditor();
  else
    HideEditor(true);
}

void TtqGrid::ShowEditor(const QString *FirstChar) {
  // An editor already open, or a cell that may not be edited, leaves everything as it is.
  if (FEditorShowing || !CanEditShow()) return;
  if (!FEditor) FEditor = CreateEditor();
  FEditCol = FCol;
  FEditRow = FRow;
  ScrollInView(FCol, FRow);
  FEditor->SetEditStyle(GetEditStyle(FCol, FRow));
  // A first typed character replaces the cell text and marks the editor modified, so it is written
  // back even if nothing else is typed.
  FEditor->setText(FirstChar ? *FirstChar : GetEditText(FCol, FRow));
  FEditor->setModified(FirstChar != nullptr);
  FEditor->setFont(font());
  FEditor->setGeometry(CellRect(FCol, FRow));
  FEditorShowing = true;
  FEditor->show();
  FEditor->setFocus();
}

void TtqGrid::HideEditor(bool Commit) {
  if (!FEditor || !FEditorShowing) return;
  // The flag is cleared before the editor hides, so the focus-out that hiding causes finds nothing
  // to commit a second time.
  FEditorShowing = false;
  const bool changed = FEditor->isModified();
  const QString text = FEditor->text();
  const int c = FEditCol, r = FEditRow;
  const bool hadFocus = FEditor->hasFocus();
  FEditor->hide();
  if (hadFocus) setFocus();
  // Only a modified editor writes back; the cell and text were saved before hiding.
  if (Commit && changed) SetEditText(c, r, text);
  viewport()->update();
}

// ---- grid: drawing

void TtqGrid::paintEvent(QPaintEvent *) {
  QPainter p(viewport());
  p.setFont(font());
  // FCanvas is valid only during this paint; DrawCell and the handlers draw through it.
  FCanvas = &p;
  const QPalette &pal = palette();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  FOnPreDrawGrid(this);
  const int vw = viewport()->width(), vh = viewport()->height();
  // The visible columns and rows: the fixed ones, then from LeftCol and TopRow while in view.
  std::vector<int> cols, rows;
  int x = 0;
  for (int c = 0; c < FColCount && x < vw; ++c) {
    // Columns jump from the last fixed one straight to FLeftCol; the same holds for rows below.
    if (c >= FFixedCols && c < FLeftCol) c = FLeftCol;
    cols.push_back(c);
    x += ColWidths(c) + GridLine;
  }
  int y = 0;
  for (int r = 0; r < FRowCount && y < vh; ++r) {
    if (r >= FFixedRows && r < FTopRow) r = FTopRow;
    rows.push_back(r);
    y += RowHeights(r) + GridLine;
  }
  const bool focused = hasFocus() || (FEditor && FEditor->hasFocus());
  const QColor fixedColor = pal.color(QPalette::Button), lineColor = pal.color(QPalette::Mid);
  y = 0;
  for (int r : rows) {
    const int h = RowHeights(r);
    x = 0;
    for (int c : cols) {
      const int w = ColWidths(c);
      QRect rect(x, y, w, h);
      if (layoutDirection() == Qt::RightToLeft) rect.moveLeft(vw - rect.right() - 1);
      TGridDrawState state;
      const bool fixed = c < FFixedCols || r < FFixedRows;
      if (fixed)
        state |= gdFixed;
      else {
        if (CellSelected(c, r)) state |= gdSelected;
        if (c == FCol && r == FRow && focused) state |= gdFocused;
      }
      QColor brush = fixed ? fixedColor : pal.color(QPalette::Base);
      // A selected cell is filled with the highlight, except the focused cell unless
      // goDrawFocusSelected or goRowSelect asks for it.
      if ((state & gdSelected) && (!(state & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect))))
        brush = pal.color(QPalette::Highlight);
      p.save();
      p.setClipRect(rect);
      p.fillRect(rect, brush);
      p.setPen(pal.color(QPalette::Text));
      DrawCell(c, r, rect, state);
      p.restore();
      if (state & gdFocused) {
        QStyleOptionFocusRect fo;
        fo.rect = rect.adjusted(1, 1, -1, -1);
        fo.palette = pal;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &p, this);
      }
      // grid lines right of and below the cell
      p.setPen(lineColor);
      const bool vline = fixed ? bool(FOptions & goFixedVertLine) : bool(FOptions & goVertLine);
      const bool hline = fixed ? bool(FOptions & goFixedHorzLine) : bool(FOptions & goHorzLine);
      // Lines go on the pixel right of and below each cell, the one GridLine counts.
      if (vline) p.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + 1);
      if (hline) p.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
      x += w + GridLine;
    }
    y += h + GridLine;
  }
  FOnPostDrawGrid(this);
  FCanvas = nullptr;
}

void TtqGrid::DrawCell(int ACol, int ARow, QRect Rect, TGridDrawState State) {
  QPainter &p = *FCanvas;
  QString text = GetCells(ACol, ARow);
  const bool fixed = State & gdFixed;
  // The painter starts each cell with the grid's font.
  if (fixed && ARow < FFixedRows && FFixedRowFontChanged)
    p.setFont(FFixedRowFont);
  else if (fixed && ACol < FFixedCols && FFixedColFontChanged)
    p.setFont(FFixedColFont);
  if (!fixed && (State & gdSelected) && (!(State & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect)))) {
    // The inverted highlight reads well on a navy highlight only; elsewhere the palette's
    // highlighted text, or black or white, whichever reads.
    const QColor b = palette().color(QPalette::Highlight);
    p.setPen(ReadableTextColor(b, {QColor::fromRgb(~b.rgb() & 0xFFFFFF), palette().color(QPalette::HighlightedText)}));
  }
  // FOnPreDrawCell may change the text before it is drawn, and FOnDrawCell replaces the default
  // drawing entirely.
  FOnPreDrawCell(this, ACol, ARow, Rect, State, text);
  if (FOnDrawCell)
    FOnDrawCell(this, ACol, ARow, Rect, State, text);
  else {
    int offset = 0;
    // Check boxes go into column 0 of scrollable rows, and the text is pushed right past the box
    // and its padding on both sides.
    if ((FCheckboxes & gsRows) && ACol == 0 && ARow >= FFixedRows) {
      const QRect box = CheckRect(Rect);
      if (FOnDrawCheck)
        FOnDrawCheck(this, ACol, ARow, box, GetRowChecked(ARow));
      else
        DrawCheck(ACol, ARow, box, GetRowChecked(ARow));
      offset = box.width() + 2 * FCheckPadding;
    }
    DrawCellText(ACol, ARow, Rect, offset, 0, text, State);
  }
  FOnPostDrawCell(this, ACol, ARow, Rect, State, text);
}

void TtqGrid::DrawCheck(int ACol, int ARow, QRect ARect, bool Checked) {
  if (FCanvas) {
    QStyleOptionButton o;
    o.rect = ARect;
    o.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
    o.palette = palette();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, FCanvas, this);
  }
  const QRect cell = CellRect(ACol, ARow);
  // The cell is asked to fit the box: its right edge measured from the cell's left, plus padding,
  // the cell margin and 4.
  int w = (ARect.right() + 1 - cell.left()) + FCheckPadding + FCellMargin + 4;
  int h = ARect.height() + FCellMargin + 4;
  SetCellSize(ACol, ARow, cell, CellOptions(ACol, ARow), w, h);
}

void TtqGrid::DrawCellText(int ACol, int ARow, QRect ARect, int X, int Y, const QString &Text, TGridDrawState) {
  if (Text.isEmpty()) return;
  const bool fixedCol = ACol < FFixedCols, fixedRow = ARow < FFixedRows;
  const THorizontalAlignment ha = fixedCol ? FFixedColAlignment : FDefaultColAlignment;
  const TVerticalAlignment va = fixedRow ? FFixedRowAlignment : FDefaultRowAlignment;
  const TDrawGridOptions opts = CellOptions(ACol, ARow);
  int flags = Qt::TextExpandTabs;
  flags |= ha == haCenter ? Qt::AlignHCenter : ha == haRight ? Qt::AlignRight : Qt::AlignLeft;
  flags |= va == vaMiddle || va == vaJustify ? Qt::AlignVCenter : va == vaBottom ? Qt::AlignBottom : Qt::AlignTop;
  if (opts & goWordWrap) flags |= Qt::TextWordWrap;
  QPainter *p = FCanvas;
  const QFontMetrics fm = p ? p->fontMetrics() : fontMetrics();
  // One line without tabs is measured the cheap way; that is nearly every cell of a table.
  const bool plain = !(opts & goWordWrap) && !Text.contains(u'\n') && !Text.contains(u'\t');
  const QRect measured =
      plain ? QRect(0, 0, fm.horizontalAdvance(Text), fm.height())
            : fm.boundingRect(QRect(0, 0, (opts & goWordWrap) ? ARect.width() : 1 << 20, 1 << 20),
                              flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), Text);
  const int TW = measured.width(), TH = measured.height();
  // The size the cell wants. Example: X 0, text 40 wide, margin 2, simple editing gives 54; an
  // edit button adds 20.
  int w = X + TW + FCellMargin + 12 + (GetEditStyle(ACol, ARow) != esSimple ? 20 : 0);
  int h = Y + TH + FCellMargin + 4;
  if (SetCellSize(ACol, ARow, ARect, opts, w, h)) return; // drawn again at the new size
  if (!p) return;
  const int CW = ARect.width(), RH = ARect.height();
  int dx, dy;
  // Example with a cell 100 wide and text 40 wide: right alignment gives dx 56, centre 28, left 4;
  // text wider than the cell starts at 2.
  if (CW < TW)
    dx = 2;
  else if (ha == haRight)
    dx = CW - TW - 4;
  else if (ha == haCenter || ha == haJustify)
    dx = (CW - TW) / 2 - 2;
  else
    dx = 4;
  // Example with a row 30 high and text 14 high: bottom gives 2 * 8 - 2 = 14, middle 8, top 2.
  if (RH < TH)
    dy = 2;
  else if (va == vaMiddle || va == vaJustify)
    dy = (RH - TH) / 2;
  else if (va == vaBottom)
    dy = 2 * ((RH - TH) / 2) - 2;
  else
    dy = 2;
  // Right and centred text keep clear of the check box offset X; left text is shifted by X
  // directly.
  if (ha == haRight || ha == haCenter || ha == haJustify) dx = std::max(dx, X + 2);
  QRect tr(ARect.left() + dx + (ha == haLeft ? X : 0), ARect.top() + dy + Y, TW, TH);
  // The text rectangle is cut 2 pixels inside the cell's right edge.
  tr.setRight(ARect.right() - 2);
  p->drawText(tr, (flags & ~(Qt::AlignVCenter | Qt::AlignBottom)) | Qt::AlignTop, Text);
}

bool TtqGrid::SetCellSize(int ACol, int ARow, QRect ARect, TDrawGridOptions Options, int &Width, int &Height) {
  // Auto width only grows a column, up to FMaxColWidth when set; a wish beyond the maximum keeps
  // the current width. With a stretched last column that column fills to the viewport's right
  // edge.
  const int CW = ColWidths(ACol), RH = RowHeights(ARow);
  const int S = FStretchLastColumn ? FColCount - 1 : -1;
  if (!(Options & goAutoColWidth))
    Width = CW;
  else if (ACol == S) {
    const int fill = viewport()->width() - ARect.left();
    Width = CW < fill ? fill : CW;
  } else if (CW >= Width || (FMaxColWidth > 0 && FMaxColWidth < Width))
    Width = CW;
  // Auto height follows the same rules: grow only, never past FMaxRowHeight.
  if (!(Options & goAutoRowHeight) || RH >= Height || (FMaxRowHeight > 0 && FMaxRowHeight < Height)) Height = RH;
  // FOnGetCellSize has the last word before any change is applied.
  FOnGetCellSize(this, ACol, ARow, ARect, Options, Width, Height);
  bool changed = false;
  if (Width != CW) {
    SetColWidths(ACol, Width);
    changed = true;
  }
  if (Height != RH) {
    SetRowHeights(ARow, Height);
    changed = true;
  }
  // True when a width or height changed, which also repaints the grid.
  return changed;
}

// ---- grid: keyboard and mouse

bool TtqGrid::event(QEvent *event) {
  // Tab moves between cells when the grid asks for it, row after row; past the last cell, or
  // before the first, it leaves the grid.
  if (event->type() == QEvent::KeyPress && (FOptions & goTabs)) {
    auto *k = static_cast<QKeyEvent *>(event);
    const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    // inside tells whether another cell exists in the Tab direction; at the first or last cell Tab
    // goes to the base handler and the focus leaves the grid.
    const bool inside = back ? FCol > FFixedCols || FRow > FFixedRows : FCol < FColCount - 1 || FRow < FRowCount - 1;
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && inside) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TtqGrid::keyPressEvent(QKeyEvent *event) {
  Guarded([&] {
    int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // FOnKeyDown may replace the key, or swallow it by setting it to 0.
    FOnKeyDown(this, key, mods);
    if (key == 0) return;
    const bool extend = (mods & Qt::ShiftModifier) && (FOptions & goRangeSelect);
    const bool ctrl = mods & Qt::ControlModifier;
    // Page keys move both the top row and the focus by the count of fully visible rows, at least
    // 1.
    const int page = std::max(1, VisibleRowCount());
    switch (key) {
    case Qt::Key_Up:
      FocusCell(FCol, FRow - 1, extend);
      break;
    case Qt::Key_Down:
      FocusCell(FCol, FRow + 1, extend);
      break;
    case Qt::Key_Left:
      FocusCell(FCol - 1, FRow, extend);
      break;
    case Qt::Key_Right:
      FocusCell(FCol + 1, FRow, extend);
      break;
    case Qt::Key_PageUp:
      SetTopRow(FTopRow - page);
      FocusCell(FCol, FRow - page, extend);
      break;
    case Qt::Key_PageDown:
      SetTopRow(FTopRow + page);
      FocusCell(FCol, FRow + page, extend);
      break;
    case Qt::Key_Home:
      ctrl ? FocusCell(FCol, FFixedRows, extend) : FocusCell(FFixedCols, FRow, extend);
      break;
    case Qt::Key_End:
      ctrl ? FocusCell(FCol, FRowCount - 1, extend) : FocusCell(FColCount - 1, FRow, extend);
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Tab at a row's end goes to the next row's first scrollable cell, Shift+Tab at a row's
      // start to the previous row's last cell; FocusCell clamps at the grid's ends.
      if (key == Qt::Key_Backtab || (mods & Qt::ShiftModifier))
        FCol > FFixedCols ? FocusCell(FCol - 1, FRow, false) : FocusCell(FColCount - 1, FRow - 1, false);
      else
        FCol < FColCount - 1 ? FocusCell(FCol + 1, FRow, false) : FocusCell(FFixedCols, FRow + 1, false);
      break;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ShowEditor();
      break;
    default:
      // A printable character without Ctrl opens the editor starting with that character; other
      // keys are left to the parent.
      if (!ctrl && (FOptions & goEditing) && !event->text().isEmpty() && event->text()[0].isPrint()) {
        const QString first = event->text();
        ShowEditor(&first);
      } else
        event->ignore();
    }
  });
}

void TtqGrid::keyReleaseEvent(QKeyEvent *event) {
  // Ctrl+C copies on release, not on press.
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier))
    Guarded([this] { CopySelection(); });
  else
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TtqGrid::mousePressEvent(QMouseEvent *event) {
  Guarded([&] {
    const QPoint pos = event->position().toPoint();
    // The grid takes the focus unless it or its editor already has it.
    if (!hasFocus() && !(FEditor && FEditor->hasFocus())) setFocus(Qt::MouseFocusReason);
    int checkRow;
    if (event->button() == Qt::LeftButton && OnCheckBox(pos.x(), pos.y(), checkRow)) {
      // FMouseMode 1 is selecting, 2 moving a row, 3 a pressed check box.
      FMouseMode = 3; // the release toggles; the selection stays where it is
      return;
    }
    int c, r;
    if (event->button() == Qt::LeftButton && MouseToCell(pos.x(), pos.y(), c, r)) {
      // With goRowMoving a press in a fixed column of a scrollable row starts a row move.
      if ((FOptions & goRowMoving) && c < FFixedCols && r >= FFixedRows) {
        FMouseMode = 2;
        FMoveFrom = r;
      } else if (c >= FFixedCols && r >= FFixedRows) {
        const bool extend = (event->modifiers() & Qt::ShiftModifier) && (FOptions & goRangeSelect);
        // Clicking the current cell again without Shift opens the editor when editing is allowed.
        if (c == FCol && r == FRow && !extend && (FOptions & goEditing) && !FEditorShowing) {
          FocusCell(c, r, false);
          ShowEditor();
        } else
          FocusCell(c, r, extend);
        FMouseMode = 1;
      }
    }
    // FOnMouseDown hears every press after the grid's own handling; false marks it as no double
    // click.
    FOnMouseDown(this, event->button(), event->modifiers(), false, pos.x(), pos.y());
  });
}

void TtqGrid::mouseMoveEvent(QMouseEvent *event) {
  // Dragging extends the selection only in mode 1 and with range select.
  if (FMouseMode != 1 || !(FOptions & goRangeSelect)) return;
  Guarded([&] {
    int c, r;
    const QPoint pos = event->position().toPoint();
    if (MouseToCell(pos.x(), pos.y(), c, r) && (c != FCol || r != FRow)) FocusCell(c, r, true);
  });
}

void TtqGrid::mouseReleaseEvent(QMouseEvent *event) {
  Guarded([&] {
    const QPoint pos = event->position().toPoint();
    const int mode = FMouseMode;
    FMouseMode = 0;
    int row, c, r;
    // The box under the release point is toggled, so a press on a box that ends elsewhere changes
    // nothing.
    if (mode == 3 && OnCheckBox(pos.x(), pos.y(), row))
      SetRowChecked(row, !GetRowChecked(row));
    else if (mode == 2 && MouseToCell(pos.x(), pos.y(), c, r) && r >= FFixedRows && r != FMoveFrom) {
      MoveRow(FMoveFrom, r);
      // A moved current row keeps the focus on its new index.
      if (FRow == FMoveFrom) FocusCell(FCol, r, false);
    }
  });
}

void TtqGrid::mouseDoubleClickEvent(QMouseEvent *event) {
  Guarded([&] {
    const QPoint pos = event->position().toPoint();
    int row;
    if (event->button() == Qt::LeftButton && OnCheckBox(pos.x(), pos.y(), row)) {
      // The second press of a double click on a box sets mode 3 again, so its release toggles once
      // more.
      FMouseMode = 3;
      return;
    }
    FOnMouseDown(this, event->button(), event->modifiers(), true, pos.x(), pos.y());
  });
}

QString TtqGrid::GetControlValueText() const {
  // Without check boxes the value is column 0 of the current row; with them the column-0 texts of
  // checked rows joined with ';'.
  if (!(FCheckboxes & gsRows)) return GetCells(0, Row());
  QStringList checked;
  for (int r = 0; r < RowCount(); ++r)
    if (RowChecked(r)) checked << GetCells(0, r);
  return checked.join(u';');
}

// ==== Splitter and edit popup menu ====

namespace {
// Width or height in pixels of the bar beside the control.
constexpr int SplitterThickness = 3;

bool IsSide(TAlign a) { return a == alTop || a == alBottom || a == alLeft || a == alRight; }
bool IsHorizontal(TAlign a) { return a == alTop || a == alBottom; }

// The program's glyphs, shipped in its resources.
QPixmap LoadGlyph(const QString &name) {
  // Glyphs are read from the Qt resource path ":/glyphs/"; a missing one raises EResNotFound.
  QPixmap bitmap(QStringLiteral(":/glyphs/%1.png").arg(name));
  if (bitmap.isNull()) throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
  return bitmap;
}
} // namespace

TtqSplitter::TtqSplitter(QWidget *parent) : QWidget(parent) {
  // Hidden until RequestAlign finds its control aligned to a side.
  hide(); // until it has a control aligned to a side
}

TAlign TtqSplitter::ControlAlign() const {
  // The splitter's side is the alignment of its focus control in that control's layout; alNone
  // when it has no layout.
  const TAlignLayout *layout = TAlignLayout::Of(FFocusControl);
  return layout ? layout->Align(FFocusControl) : alNone;
}

void TtqSplitter::SetFocusControl(QWidget *Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl) FFocusControl->removeEventFilter(this);
  // The old control's filter and the old layout's signals are dropped before the new control is
  // taken.
  if (FLayout) disconnect(FLayout, nullptr, this, nullptr);
  FFocusControl = Value;
  if (Value) {
    Value->installEventFilter(this);
    // A destroyed control hides the splitter.
    connect(Value, &QObject::destroyed, this, [this] { hide(); });
  }
  RequestAlign();
}

void TtqSplitter::RequestAlign() {
  if (!FFocusControl) {
    hide();
    return;
  }
  // FMoving blocks re-entry from the moves this placement causes, and any placement during a drag,
  // since mousePressEvent sets it.
  if (FMoving) return;
  FMoving = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FMoving};

  QWidget *control = FFocusControl;
  // The splitter moves into the control's parent so their geometries share one coordinate system.
  if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
  TAlignLayout *layout = TAlignLayout::Of(control);
  // The AlignChanged connection follows the control's current layout, so an alignment change
  // re-places the splitter.
  if (layout != FLayout) {
    if (FLayout) disconnect(FLayout, nullptr, this, nullptr);
    FLayout = layout;
    if (layout)
      connect(layout, &TAlignLayout::AlignChanged, this, [this](QWidget *w) {
        if (w == FFocusControl) Guarded([this] { RequestAlign(); });
      });
  }
  const TAlign align = ControlAlign();
  const QRect c = control->geometry();
  switch (align) {
  case alTop:
    // Example: a top control at 0, 0 and 200 by 50 puts the splitter at 0, 50, 200 by 3.
    setGeometry(c.left(), c.top() + c.height(), c.width(), SplitterThickness);
    break;
  case alBottom:
    setGeometry(c.left(), c.top() - SplitterThickness, c.width(), SplitterThickness);
    break;
  case alLeft:
    setGeometry(c.left() + c.width(), c.top(), SplitterThickness, c.height());
    break;
  case alRight:
    setGeometry(c.left() - SplitterThickness, c.top(), SplitterThickness, c.height());
    break;
  default:
    break;
  }
  // In the control's layout the splitter comes right after it, so it keeps beside it there too.
  if (layout && (layout->Align(this) != align || layout->indexOf(this) != layout->indexOf(control) + 1))
    layout->InsertWidgetAfter(this, control, align);
  if (IsSide(align)) {
    setCursor(IsHorizontal(align) ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    // The splitter shows while its control would be visible in its parent, and always when the
    // control has no parent.
    setVisible(control->isVisibleTo(control->parentWidget()) || !control->parentWidget());
  } else {
    hide();
  }
}

bool TtqSplitter::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FFocusControl) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      // Any move, resize, show, hide or parent change of the control places the splitter again.
      Guarded([this] { RequestAlign(); });
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TtqSplitter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const TAlign align = ControlAlign();
  const QColor highlight = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
  // Five 2x2 dots, 3 pixels apart, the middle one at the centre.
  const QPoint centre(width() / 2, height() / 2);
  const int step = 2 + 3;
  for (int i = -2; i <= 2; ++i) {
    const QPoint at = IsHorizontal(align) ? centre + QPoint(i * step - 1, -1) : centre + QPoint(-1, i * step - 1);
    p.fillRect(QRect(at, QSize(2, 2)), highlight);
    p.fillRect(QRect(at, QSize(1, 1)), shadow);
  }
}

void TtqSplitter::mousePressEvent(QMouseEvent *event) {
  // FMoving is set on every press, even one that starts no drag; only the release clears it.
  FMoving = true; // a drag is not undone by re-placement
  if (event->button() != Qt::LeftButton || !FFocusControl) return;
  FDragging = true;
  FDownPos = event->globalPosition().toPoint();
  // The control's size at the press is the base every move adds to.
  FDownExtent = IsHorizontal(ControlAlign()) ? FFocusControl->height() : FFocusControl->width();
}

// Dragging resizes the control and lets its parent re-align.
void TtqSplitter::mouseMoveEvent(QMouseEvent *event) {
  if (!FDragging || !FFocusControl) return;
  // The extent follows the mouse from the press; for bottom and right controls the sign is
  // reversed. Example: a bottom control 100 high dragged up 20 becomes 120.
  const QPoint d = event->globalPosition().toPoint() - FDownPos;
  const TAlign align = ControlAlign();
  int extent = FDownExtent;
  switch (align) {
  case alTop:
    extent += d.y();
    break;
  case alBottom:
    extent -= d.y();
    break;
  case alLeft:
    extent += d.x();
    break;
  case alRight:
    extent -= d.x();
    break;
  default:
    return;
  }
  QWidget *parent = FFocusControl->parentWidget();
  // The extent is clamped between 0 and the parent's size minus the splitter.
  const int room = parent ? (IsHorizontal(align) ? parent->height() : parent->width()) - SplitterThickness : extent;
  extent = std::clamp(extent, 0, std::max(0, room));
  if (IsHorizontal(align))
    FFocusControl->resize(FFocusControl->width(), extent);
  else
    FFocusControl->resize(extent, FFocusControl->height());
  if (FLayout) {
    // The layout is activated at once so the other controls follow during the drag.
    FLayout->invalidate();
    FLayout->activate();
  }
}

void TtqSplitter::mouseReleaseEvent(QMouseEvent *) {
  const bool dragged = FDragging;
  FDragging = false;
  FMoving = false;
  RequestAlign();
  // FOnMoved fires only when a drag was under way.
  if (dragged) FOnMoved(this);
}

TtqCustomPopupMenu::TtqCustomPopupMenu(QWidget *AOwner) : QMenu(AOwner) {
  FUndo = CreateItem(nullptr, QStringLiteral("Undo"), nullptr, QStringLiteral("TQ_UNDO"));
  addSeparator();
  FCut = CreateItem(nullptr, QStringLiteral("Cut"), nullptr, QStringLiteral("TQ_CUT"));
  FCopy = CreateItem(nullptr, QStringLiteral("Copy"), nullptr, QStringLiteral("TQ_COPY"));
  FPaste = CreateItem(nullptr, QStringLiteral("Paste"), nullptr, QStringLiteral("TQ_PASTE"));
  FDelete = CreateItem(nullptr, QStringLiteral("Delete"), nullptr, QStringLiteral("TQ_DELETE"));
  addSeparator();
  FSelectAll = CreateItem(nullptr, QStringLiteral("Select All"), nullptr, QStringLiteral("TQ_SELECT_ALL"));
  FSelectNone = CreateItem(nullptr, QStringLiteral("Select None"), nullptr, QStringLiteral("TQ_SELECT_NONE"));
  // Each action calls the handler field through a pointer read when triggered, so a handler
  // assigned after construction is used.
  for (const auto &entry : EditItems()) {
    const TNotifyEvent *handler = entry.second;
    connect(entry.first, &QAction::triggered, this, [this, handler] { Guarded([&] { (*handler)(this); }); });
  }
  // Popup runs each time the menu is about to show, so the handlers can enable or disable items
  // first.
  connect(this, &QMenu::aboutToShow, this, [this] { Guarded([this] { Popup(); }); });
}

std::array<std::pair<QAction *, const TNotifyEvent *>, 7> TtqCustomPopupMenu::EditItems() const {
  // The handlers are given by address, which the constructor's connections and TtqPopupMenu::Popup
  // depend on.
  return {{{FUndo, &FOnUndo},
           {FCut, &FOnCut},
           {FCopy, &FOnCopy},
           {FPaste, &FOnPaste},
           {FDelete, &FOnDelete},
           {FSelectAll, &FOnSelectAll},
           {FSelectNone, &FOnSelectNone}}};
}

QAction *TtqCustomPopupMenu::CreateItem(QMenu *Parent, const QString &Caption, TNotifyEvent OnClick,
                                        const QString &Resource) {
  QPixmap glyph;
  if (!Resource.isEmpty()) glyph = LoadGlyph(Resource); // raises before anything is added
  auto *item = new QAction(Caption, this);
  if (!glyph.isNull()) {
    // The image list is created at the first glyph's size and owned by the menu; it becomes the
    // menu images only when none were set.
    if (!FImages) {
      FImages = new TImageList(nullptr, glyph.width(), glyph.height());
      FImages->setParent(this);
      if (!FMenuImages) FMenuImages = FImages;
    }
    if (FMenuImages == FImages) {
      // White is the glyph's transparent colour; the index is stored on the action as ImageIndex.
      const int index = FImages->AddMasked(glyph, Qt::white);
      item->setIcon(FImages->Icon(index));
      item->setProperty("ImageIndex", index);
    } else {
      item->setIcon(QIcon(MaskedBitmap(glyph, Qt::white)));
    }
  }
  // OnClick is copied into the connection, unlike the edit items' handlers, which are read through
  // their field.
  if (OnClick) connect(item, &QAction::triggered, this, [this, OnClick] { Guarded([&] { OnClick(this); }); });
  (Parent ? Parent : this)->addAction(item);
  return item;
}

void TtqCustomPopupMenu::Popup() { FOnPopup(this); }

void TtqPopupMenu::Popup() {
  // All edit items are enabled first so FOnPopup starts from a known state; what it leaves enabled
  // stays so only when a handler is assigned.
  for (auto [item, handler] : EditItems())
    item->setEnabled(true);
  TtqCustomPopupMenu::Popup();
  for (auto [item, handler] : EditItems())
    if (item->isEnabled()) item->setEnabled(handler->Assigned());
}

// ==== end ====
