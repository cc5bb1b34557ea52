// Labelled controls: bound labels, panels and edits.
#include "tqControls_labels.h"
#include "tqControls_internal.h"
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

// Parented to the owner's parent rather than the owner, so it can be drawn outside the owner's
// rectangle; with no owner it has no parent.
TtqBoundLabel::TtqBoundLabel(QWidget *AOwner) : QLabel(AOwner ? AOwner->parentWidget() : nullptr) {
  setObjectName(QStringLiteral("SubLabel"));
  // Covering its control while hidden, it must never take the control's clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setVisible(false); // its owner shows it
  SetLayout(tlCenter);
  if (AOwner) setText(AOwner->objectName());
}

void TtqBoundLabel::SetSpacing(int Value) {
  FLabelSpacing = Value;
  // Each setter re-places the label, as each changes its size or offset from the control.
  AdjustBounds();
}

void TtqBoundLabel::SetPosition(TLabelPosition Value) {
  // Leaving a side position puts back left horizontal alignment, since AdjustBounds forced right
  // or left alignment for lpLeft and lpRight.
  if (FLabelPosition == lpLeft || FLabelPosition == lpRight)
    setAlignment((alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft);
  FLabelPosition = Value;
  AdjustBounds();
}

void TtqBoundLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  // The layout sets the text's vertical alignment, and along() in AdjustBounds also uses it to set
  // a side label against the control's top, middle or bottom.
  const Qt::Alignment v = Value == tlTop ? Qt::AlignTop : Value == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | v);
  AdjustBounds();
}

void TtqBoundLabel::SetFocusControl(QWidget *Value) {
  // The event filter moves from the old control to the new one, so the label follows a single
  // control; an unchanged value returns before any re-placing.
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
  // Without a control, only the label's own hidden flag counts.
  if (!FFocusControl) return !isHidden();
  return !isHidden() && !FFocusControl->isHidden() && !text().isEmpty();
}

void TtqBoundLabel::AdjustBounds() {
  // A call made while placing is ignored; the TReset guard clears the flag on every return path.
  if (FPlacing) return;
  FPlacing = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FPlacing};
  if (!FFocusControl) {
    // With no control the label only fits its text.
    adjustSize();
    return;
  }
  const QRect c = FFocusControl->geometry();
  if (!Shown()) {
    setGeometry(c);
    return;
  }
  Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
  // Side labels align toward their control: right-aligned on the left side, left-aligned on the
  // right.
  if (FLabelPosition == lpLeft) h = Qt::AlignRight;
  if (FLabelPosition == lpRight) h = Qt::AlignLeft;
  setAlignment((alignment() & Qt::AlignVertical_Mask) | h);
  const QSize hint = sizeHint();
  int w = hint.width(), ht = hint.height();
  // maxH is 0 when no maximum height was set, QWIDGETSIZE_MAX meaning none.
  const int maxH = maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : 0;
  auto across = [&]() {
    Qt::Alignment a = h;
    // In right-to-left layout left and right alignment swap, centred stays centred. Example:
    // control at x 100, width 80, label width 30, right-aligned: left = 100 + 80 - 30 = 150.
    if (layoutDirection() == Qt::RightToLeft && !(a & Qt::AlignHCenter))
      a = (a & Qt::AlignRight) ? Qt::AlignLeft : Qt::AlignRight;
    if (a & Qt::AlignRight) return c.left() + c.width() - w;
    if (a & Qt::AlignHCenter) return c.left() + (c.width() - w) / 2;
    return c.left();
  };
  auto along = [&]() {
    if (FLayout == tlTop) return c.top();
    if (FLayout == tlBottom) return c.top() + c.height() - ht;
    // A centred side label is centred in the maximum height when one is set, else in the control's
    // height. Example: control top 40, height 24, label height 16: top = 40 + (24 - 16) / 2 = 44.
    return maxH > 0 ? c.top() + (maxH - ht) / 2 : c.top() + (c.height() - ht) / 2;
  };
  int left = 0, top = 0;
  switch (FLabelPosition) {
  case lpAbove:
    // Example: control top 50, label height 16, spacing 3: top = 50 - 16 - 3 = 31.
    top = c.top() - ht - FLabelSpacing;
    left = across();
    break;
  case lpBelow:
    top = c.top() + c.height() + FLabelSpacing;
    left = across();
    break;
  case lpLeft:
    left = c.left() - w - FLabelSpacing;
    top = along();
    break;
  case lpRight:
    left = c.left() + c.width() + FLabelSpacing;
    top = along();
    break;
  }
  // Positions above came from the size hint; the clamps below change only the size, so a clamped
  // label keeps the position worked out for its hint.
  if (minimumWidth() > 0) w = std::max(w, minimumWidth());
  if (maximumWidth() < QWIDGETSIZE_MAX) w = std::min(w, maximumWidth());
  if (minimumHeight() > 0) ht = std::max(ht, minimumHeight());
  if (maxH > 0) ht = std::min(ht, maxH);
  setGeometry(left, top, w, ht);
}

bool TtqBoundLabel::eventFilter(QObject *watched, QEvent *event) {
  // Only the bound control's events count, and none of them is consumed.
  if (watched == FFocusControl) {
    switch (event->type()) {
    case QEvent::ParentChange: {
      // The hidden state is read before setParent, since changing a widget's parent hides it; it
      // is restored only when there is a new parent.
      const bool hidden = isHidden();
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
  // A font change alters the size hint, so the label is re-placed.
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

TBoundLabelFollower::TBoundLabelFollower(QWidget *Control, std::function<std::vector<TtqBoundLabel *>()> Labels,
                                         std::function<bool(TtqBoundLabel *)> Wanted)
    : QObject(Control), FControl(Control), FLabels(std::move(Labels)), FWanted(std::move(Wanted)) {
  // Parented to the control, so it is deleted with it; it filters the same control as the labels'
  // own filters.
  Control->installEventFilter(this);
}

void TBoundLabelFollower::UpdateVisibility() {
  // The label list is asked for anew on each call; a null entry, such as a QPointer to a deleted
  // label, is skipped.
  for (TtqBoundLabel *label : FLabels()) {
    if (!label) continue;
    // A label shows only with a parent, a control that is not hidden and Wanted true; AdjustBounds
    // then places it beside the control or over it.
    label->setVisible(label->parentWidget() && !FControl->isHidden() && FWanted(label));
    label->AdjustBounds();
  }
}

bool TBoundLabelFollower::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FControl && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
                              event->type() == QEvent::ParentChange))
    UpdateVisibility();
  return QObject::eventFilter(watched, event);
}

TtqPanel::TtqPanel(QWidget *AOwner) : QFrame(AOwner) {
  // The one label follows FLabelVisible; UpdateVisibility runs once so the starting state applies.
  FLabel = tqControlsDetail::SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

// The label's parent is the panel's parent, so it is no child of the panel and is deleted here;
// the QPointer is null if it is already gone.
TtqPanel::~TtqPanel() { delete FLabel.data(); }

void TtqPanel::SetLabelVisible(bool Value) {
  FLabelVisible = Value;
  FFollower->UpdateVisibility();
}

// Without a label the getters give a new label's defaults: spacing 3, position left.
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
  if (!FLabel) return;
  FLabel->SetCaption(Value);
  FFollower->UpdateVisibility();
}

void TtqPanel::SetCaption(const QString &Value) {
  FCaption = Value;
  // FCaption is the text drawn in the panel, apart from the bound label's caption.
  update();
}

void TtqPanel::paintEvent(QPaintEvent *event) {
  QFrame::paintEvent(event);
  if (FCaption.isEmpty()) return;
  QPainter p(this);
  p.drawText(contentsRect(), Qt::AlignCenter, FCaption);
}

TtqBoundLabel *TtqEditLabelOptions::GetLabel(TLabelPosition Index) const {
  // Asking for a label creates it when missing.
  return FControl ? FControl->SetupInternalLabel(Index) : nullptr;
}

void TtqEditLabelOptions::SetLabel(TLabelPosition Index, const TtqBoundLabel *Value) {
  TtqBoundLabel *label = GetLabel(Index);
  // Nothing is copied when the label or the source is missing or both are the same label.
  if (!label || !Value || label == Value) return;
  label->setText(Value->text());
  label->setFont(Value->font());
  label->SetLayout(Value->Layout());
  label->setAlignment(Value->alignment());
  label->SetSpacing(Value->Spacing());
}

void TtqEditLabelOptions::Assign(const TtqEditLabelOptions &Source) {
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetLabel(p, Source.GetLabel(p));
}

QString TtqEditLabelCaptions::GetCaption(TLabelPosition Index) const {
  return FControl ? FControl->SetupInternalLabel(Index)->Caption() : QString();
}

void TtqEditLabelCaptions::SetCaption(TLabelPosition Index, const QString &Value) {
  if (!FControl) return;
  // An empty caption leaves the position in LabelVisible; only a non-empty one adds it.
  FControl->SetupInternalLabel(Index)->SetCaption(Value);
  // Only the stored set: the label itself shows at the next visibility update.
  if (!Value.isEmpty()) FControl->FLabelVisible |= LabelPos(Index);
}

void TtqEditLabelCaptions::Assign(const TtqEditLabelCaptions &Source) {
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetCaption(p, Source.GetCaption(p));
}

TtqEdit::TtqEdit(QWidget *AOwner) : QLineEdit(AOwner) {
  // All four labels exist from construction on.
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
  // The labels live in the edit's parent, so they are deleted here; deleted ones are null
  // QPointers.
  for (auto &l : FLabels)
    delete l.data();
}

TtqBoundLabel *TtqEdit::SetupInternalLabel(TLabelPosition Position) {
  // FLabels is indexed by the enum value, lpAbove 0 to lpRight 3, the same order as the names
  // table.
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
  // Missing labels are created again before the rule runs, so each position can show.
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
  // Only a single typed character without Ctrl or Alt reaches OnKeyPress.
  if (FOnKeyPress && text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QChar key = text[0];
    FOnKeyPress(this, key);
    // A handler that sets the key to null swallows the press.
    if (key.isNull()) {
      event->accept();
      return;
    }
    // A changed key of code 32 or more is inserted in place of the typed one, e.g. 'a' turned into
    // 'A'; an unchanged key, or a changed one below 32, goes to normal handling of the original
    // event.
    if (key != text[0] && key.unicode() >= 32) {
      insert(QString(key));
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}
