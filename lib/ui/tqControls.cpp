#include "tqControls.h"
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
  AdjustBounds();
}

void TtqBoundLabel::SetPosition(TLabelPosition Value) {
  if (FLabelPosition == lpLeft || FLabelPosition == lpRight)
    setAlignment((alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft);
  FLabelPosition = Value;
  AdjustBounds();
}

void TtqBoundLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  const Qt::Alignment v = Value == tlTop ? Qt::AlignTop : Value == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
  setAlignment((alignment() & Qt::AlignHorizontal_Mask) | v);
  AdjustBounds();
}

void TtqBoundLabel::SetFocusControl(QWidget *Value) {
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
  if (!FFocusControl) return !isHidden();
  return !isHidden() && !FFocusControl->isHidden() && !text().isEmpty();
}

void TtqBoundLabel::AdjustBounds() {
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
  if (!Shown()) {
    setGeometry(c);
    return;
  }
  Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
  if (FLabelPosition == lpLeft) h = Qt::AlignRight;
  if (FLabelPosition == lpRight) h = Qt::AlignLeft;
  setAlignment((alignment() & Qt::AlignVertical_Mask) | h);
  const QSize hint = sizeHint();
  int w = hint.width(), ht = hint.height();
  const int maxH = maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : 0;
  auto across = [&]() {
    Qt::Alignment a = h;
    if (layoutDirection() == Qt::RightToLeft && !(a & Qt::AlignHCenter))
      a = (a & Qt::AlignRight) ? Qt::AlignLeft : Qt::AlignRight;
    if (a & Qt::AlignRight) return c.left() + c.width() - w;
    if (a & Qt::AlignHCenter) return c.left() + (c.width() - w) / 2;
    return c.left();
  };
  auto along = [&]() {
    if (FLayout == tlTop) return c.top();
    if (FLayout == tlBottom) return c.top() + c.height() - ht;
    return maxH > 0 ? c.top() + (maxH - ht) / 2 : c.top() + (c.height() - ht) / 2;
  };
  int left = 0, top = 0;
  switch (FLabelPosition) {
  case lpAbove:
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
  if (minimumWidth() > 0) w = std::max(w, minimumWidth());
  if (maximumWidth() < QWIDGETSIZE_MAX) w = std::min(w, maximumWidth());
  if (minimumHeight() > 0) ht = std::max(ht, minimumHeight());
  if (maxH > 0) ht = std::min(ht, maxH);
  setGeometry(left, top, w, ht);
}

bool TtqBoundLabel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FFocusControl) {
    switch (event->type()) {
    case QEvent::ParentChange: {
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
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

TBoundLabelFollower::TBoundLabelFollower(QWidget *Control, std::function<std::vector<TtqBoundLabel *>()> Labels,
                                         std::function<bool(TtqBoundLabel *)> Wanted)
    : QObject(Control), FControl(Control), FLabels(std::move(Labels)), FWanted(std::move(Wanted)) {
  Control->installEventFilter(this);
}

void TBoundLabelFollower::UpdateVisibility() {
  for (TtqBoundLabel *label : FLabels()) {
    if (!label) continue;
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

namespace {
// Sets up the one bound label of a panel or combo box.
TtqBoundLabel *SetupSingleLabel(QWidget *control) {
  auto *label = new TtqBoundLabel(control);
  label->SetFocusControl(control);
  return label;
}
} // namespace

TtqPanel::TtqPanel(QWidget *AOwner) : QFrame(AOwner) {
  FLabel = SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

TtqPanel::~TtqPanel() { delete FLabel.data(); }

void TtqPanel::SetLabelVisible(bool Value) {
  FLabelVisible = Value;
  FFollower->UpdateVisibility();
}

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
  update();
}

void TtqPanel::paintEvent(QPaintEvent *event) {
  QFrame::paintEvent(event);
  if (FCaption.isEmpty()) return;
  QPainter p(this);
  p.drawText(contentsRect(), Qt::AlignCenter, FCaption);
}

TtqBoundLabel *TtqEditLabelOptions::GetLabel(TLabelPosition Index) const {
  return FControl ? FControl->SetupInternalLabel(Index) : nullptr;
}

void TtqEditLabelOptions::SetLabel(TLabelPosition Index, const TtqBoundLabel *Value) {
  TtqBoundLabel *label = GetLabel(Index);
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
  FControl->SetupInternalLabel(Index)->SetCaption(Value);
  // Only the stored set: the label itself shows at the next visibility update.
  if (!Value.isEmpty()) FControl->FLabelVisible |= LabelPos(Index);
}

void TtqEditLabelCaptions::Assign(const TtqEditLabelCaptions &Source) {
  for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
    SetCaption(p, Source.GetCaption(p));
}

TtqEdit::TtqEdit(QWidget *AOwner) : QLineEdit(AOwner) {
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
  for (auto &l : FLabels)
    delete l.data();
}

TtqBoundLabel *TtqEdit::SetupInternalLabel(TLabelPosition Position) {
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
  if (FOnKeyPress && text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QChar key = text[0];
    FOnKeyPress(this, key);
    if (key.isNull()) {
      event->accept();
      return;
    }
    if (key != text[0] && key.unicode() >= 32) {
      insert(QString(key));
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TtqCustomComboBox::TtqCustomComboBox(QWidget *AOwner) : QComboBox(AOwner) {
  FLabel = SetupSingleLabel(this);
  FFollower = new TBoundLabelFollower(
      this, [this] { return std::vector<TtqBoundLabel *>{FLabel}; }, [this](TtqBoundLabel *) { return FLabelVisible; });
  FFollower->UpdateVisibility();
}

TtqCustomComboBox::~TtqCustomComboBox() { delete FLabel.data(); }

void TtqCustomComboBox::SetReadOnly(bool Value) {
  FReadOnly = Value;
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
  view()->setMinimumWidth(GetDropDownWidth());
  QComboBox::showPopup();
}

void TtqComboBoxStrings::Insert(int Index, const QString &S) {
  const int before = FComboBox->count();
  Index = std::clamp(Index, 0, before);
  auto *tq = qobject_cast<TtqComboBox *>(FComboBox);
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
  if (FComboBox->count() == before) throw EOutOfResources(QStringLiteral("Unable to insert a line"));
  if (split) {
    TtqComboBoxValues &values = tq->Values();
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
  if (auto *tq = qobject_cast<TtqComboBox *>(FComboBox); tq && Index < tq->Values().Count()) tq->Values().Delete(Index);
}

QString TtqComboBoxStrings::Get(int Index) const { return FComboBox->itemText(Index); }
int TtqComboBoxStrings::GetCount() const { return FComboBox->count(); }
TObject *TtqComboBoxStrings::GetObject(int Index) const {
  return static_cast<TObject *>(FComboBox->itemData(Index, Qt::UserRole).value<void *>());
}
void TtqComboBoxStrings::Put(int Index, const QString &S) { FComboBox->setItemText(Index, S); }
void TtqComboBoxStrings::PutObject(int Index, TObject *AObject) {
  FComboBox->setItemData(Index, QVariant::fromValue<void *>(AObject), Qt::UserRole);
}

TObject *TtqComboBoxValues::GetObject(int Index) const {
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

TtqComboBox::TtqComboBox(QWidget *AOwner) : TtqCustomComboBox(AOwner) { FValues.ComboBox = this; }

void TControlList::Pack() const {
  std::erase_if(FList, [](const QPointer<QWidget> &p) { return p.isNull(); });
}

int TControlList::Count() const {
  Pack();
  return int(FList.size());
}

int TControlList::Add(QWidget *AControl) {
  Pack();
  FList.emplace_back(AControl);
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
  if (Index < 0 || Index > int(FList.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FList.insert(FList.begin() + Index, QPointer<QWidget>(AControl));
}

QWidget *TControlList::GetItems(int Index) const {
  Pack();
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
    it->setFlags(Value ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
    if (Value && it->data(Qt::CheckStateRole).isNull()) it->setCheckState(Qt::Unchecked);
    if (!Value) it->setData(Qt::CheckStateRole, QVariant());
  }
}

QListWidgetItem *TListView::AddItem(const QString &Caption) {
  auto *it = new QListWidgetItem(Caption, this);
  if (FCheckboxes) it->setCheckState(Qt::Unchecked);
  return it;
}

namespace {
// The VCL's own Enabled flag, not the state inherited from disabled parents (which Qt keeps
// in WA_Disabled).
bool OwnEnabled(const QWidget *w) {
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
  if (auto *bound = qobject_cast<const TtqBoundLabel *>(w)) return bound->FocusControl();
  if (auto *label = qobject_cast<const QLabel *>(w)) return label->buddy();
  return nullptr;
}

QList<QWidget *> ChildWidgets(const QWidget *w) {
  QList<QWidget *> r;
  for (QObject *o : w->children())
    if (auto *c = qobject_cast<QWidget *>(o); c && !c->isWindow()) r << c;
  return r;
}

bool Contains(const std::vector<QWidget *> &list, const QWidget *w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// The text a control shows: its text, plain text, title, or window title.
QString ControlCaption(const QWidget *w) {
  if (auto *plain = qobject_cast<const QPlainTextEdit *>(w)) return plain->toPlainText();
  for (const char *name : {"text", "plainText", "title"})
    if (QVariant v = w->property(name); v.isValid()) return v.toString();
  return w->windowTitle();
}

void SetControlCaption(QWidget *w, const QString &Value) {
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
  S += QLatin1Char(';') + Item;
  while (S.startsWith(QLatin1Char(';')))
    S.remove(0, 1);
  while (S.endsWith(QLatin1Char(';')))
    S.chop(1);
}

int ComboIndexOf(const QComboBox *c, const QString &Text) {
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
  for (QListWidgetItem *it : sel)
    if (!first || l->row(it) < l->row(first)) first = it;
  return first;
}

void SelectRow(QListWidget *l, int row) {
  l->clearSelection();
  if (row >= 0) {
    l->setCurrentRow(row);
    l->item(row)->setSelected(true);
  }
}
} // namespace

bool EnableControlTree(QWidget *Control, bool Enable, const std::vector<QWidget *> &Exclude, TEnableOptions Options) {
  std::vector<QWidget *> exclude = Exclude;
  while (!exclude.empty() && !exclude.back())
    exclude.pop_back();
  if (!Control) return Enable;
  const bool excluded = Contains(exclude, Control);
  if (Options & eoChildrenOnly)
    Options = TEnableOptions((Options & ~eoChildrenOnly) | eoChildren);
  else if (!excluded)
    SetOwnEnabled(Control, Enable);
  if (QWidget *focus = LabelFocus(Control)) Control->setEnabled(OwnEnabled(focus));
  if ((Options & eoLabels) && Control->parentWidget() && !excluded)
    for (QWidget *sibling : ChildWidgets(Control->parentWidget()))
      if (LabelFocus(sibling) == Control) sibling->setEnabled(Enable);
  if (Options & eoChildren)
    for (QWidget *child : ChildWidgets(Control))
      if (!Contains(exclude, child)) EnableControlTree(child, Enable, exclude, Options);
  return Enable;
}

bool EnableControls(QWidget *Control, bool Enable, TEnableOptions Options) {
  return EnableControlTree(Control, Enable, {}, Options);
}

bool EnableControlArray(const std::vector<QWidget *> &Controls, bool Enable) {
  for (QWidget *c : Controls)
    EnableControlTree(c, Enable, {}, DefaultEnableOptions);
  return Enable;
}

void SetControlItems(QWidget *Control, const TStrings *Items, const QString &Text, int Index) {
  if (!Control || !Items) return;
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
    ~TSelect() { Run(); }
  } select{[&] {
    if (combo) {
      int i = oldText.isEmpty() ? -1 : ComboIndexOf(combo, oldText);
      if (i < 0) i = ComboIndexOf(combo, Text);
      combo->setCurrentIndex(i);
      if (i < 0 && combo->isEditable()) combo->setEditText(Text);
    } else {
      int i = oldText.isEmpty() ? -1 : ListIndexOf(listBox, oldText, listView);
      if (i < 0) i = ListIndexOf(listBox, Text, listView);
      SelectRow(listBox, i);
    }
  }};

  if (combo) {
    TtqComboBoxStrings strings(combo);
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
      if (ListIndexOf(listView, Items->Strings(i), true) >= 0) continue;
      QListWidgetItem *it = listView->AddItem(Items->Strings(i));
      it->setData(Qt::UserRole, QVariant::fromValue<void *>(Items->Objects(i)));
    }
    if (Index >= 0 && !Text.isEmpty()) {
      const int pos = std::max(0, std::min(Index, listView->count() - 1));
      const int found = ListIndexOf(listView, Text, true);
      if (found < 0) {
        auto *it = new QListWidgetItem(Text);
        if (listView->Checkboxes()) it->setCheckState(Qt::Unchecked);
        listView->insertItem(pos, it);
      } else if (found != pos) {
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
      if (i < 0)
        listBox->insertItem(std::min(Index, listBox->count()), Text);
      else
        listBox->insertItem(std::min(Index, listBox->count() - 1), listBox->takeItem(i));
    }
  }
}

void SetControlItemStrings(QWidget *Control, const QStringList &Items, const QString &Text, int Index) {
  if (!Control) return;
  TStringList list;
  list.AddStrings(Items);
  SetControlItems(Control, &list, Text, Index);
}

void SetControlItemIntegers(QWidget *Control, const std::vector<int> &Items, const QString &Text, int Index) {
  QStringList list;
  for (int i : Items)
    list << IntToStr(i);
  SetControlItemStrings(Control, list, Text, Index);
}

bool SetControlText(QWidget *Control, const QString &Value) {
  if (!Control || qobject_cast<QAbstractButton *>(Control)) return false;
  if (auto *combo = qobject_cast<QComboBox *>(Control)) {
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
    if (TryStrToInt(Value, v)) upDown->setValue(v);
    return true;
  }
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
  if (!Control || Value == MissingValue) return false;
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    upDown->setValue(Value);
    return true;
  }
  if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
    button->setChecked(Value != 0);
    return true;
  }
  return SetControlText(Control, IntToStr(Value));
}

bool SetControlFloat(QWidget *Control, double Value) {
  if (!Control || IsMissing(Value)) return false;
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    upDown->setValue(int(std::trunc(Value)));
    return true;
  }
  if (auto *button = qobject_cast<QAbstractButton *>(Control)) {
    button->setChecked(Value != 0);
    return true;
  }
  return SetControlText(Control, tqControlsDetail::FloatText(Value));
}

QString GetControlText(const QObject *Control, const QString &Default, int) {
  QString r;
  const auto *w = qobject_cast<const QWidget *>(Control);
  if (auto *combo = qobject_cast<const QComboBox *>(Control)) {
    r = combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : combo->currentText();
  } else if (auto *listView = qobject_cast<const TListView *>(Control)) {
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
  return r.isEmpty() ? Default : r;
}

QString GetControlText(const TStrings *Strings, const QString &Default, int Index) {
  QString r;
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
  fs.DecimalSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
  if (TryStrToFloat(T, v, fs)) return v;
  return GeodeticToFloatDef(T, 0, Default);
}

QString FloatText(double Value) { return FloatToStr(Value); }
} // namespace tqControlsDetail

bool IsControlChecked(const QObject *Component) {
  if (auto *w = qobject_cast<const QWidget *>(Component); w && !w->isEnabled()) return false;
  if (auto *button = qobject_cast<const QAbstractButton *>(Component)) return button->isChecked();
  if (auto *action = qobject_cast<const QAction *>(Component)) return action->isChecked() && action->isEnabled();
  return false;
}

bool IsControlChecked(const QListWidgetItem *Item) {
  if (!Item) return false;
  auto *view = qobject_cast<const TListView *>(Item->listWidget());
  if (view && view->Checkboxes()) return Item->checkState() == Qt::Checked;
  return Item->isSelected();
}

namespace {
bool NodeMatches(const QTreeWidgetItem *n, const QString &Text, int NodeType) {
  return SameText(n->text(0), Text) && (NodeType < 0 || n->type() == NodeType);
}
} // namespace

QTreeWidgetItem *FindChildNode(const QTreeWidgetItem *Node, const QString &Text, int NodeType, int StartIndex) {
  if (!Node || StartIndex < 0) return nullptr;
  for (int i = StartIndex; i < Node->childCount(); ++i)
    if (NodeMatches(Node->child(i), Text, NodeType)) return Node->child(i);
  return nullptr;
}

QTreeWidgetItem *FindTreeNode(const QTreeWidget *Nodes, const QString &Text, int NodeType, int StartIndex) {
  if (!Nodes || StartIndex < 0) return nullptr;
  int index = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && NodeMatches(*it, Text, NodeType)) return *it;
  return nullptr;
}

QTreeWidgetItem *FindTreeNodeByData(const QTreeWidget *Nodes, const void *Data, int StartIndex) {
  if (!Nodes || !Data || StartIndex < 0) return nullptr;
  int index = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && (*it)->data(0, Qt::UserRole).value<void *>() == Data) return *it;
  return nullptr;
}

QString GetTreeNodePath(const QTreeWidgetItem *Node, const QString &Separator) {
  if (!Node) return QString();
  if (Node->parent()) return GetTreeNodePath(Node->parent(), Separator) + Separator + Node->text(0);
  return Node->text(0);
}

bool IsAncestorOf(const QObject *Ancestor, const QObject *Component) {
  while (Component) {
    auto *w = qobject_cast<const QWidget *>(Component);
    Component = w ? static_cast<const QObject *>(w->parentWidget()) : Component->parent();
    if (Component && Component == Ancestor) return true;
  }
  return false;
}

bool IsControlShowing(const QWidget *Control) {
  if (!Control) return true;
  if (auto *sheet = qobject_cast<const TTabSheet *>(Control); sheet && sheet->PageControl())
    return !sheet->isHidden() && sheet->PageControl()->ActivePage() == sheet && IsControlShowing(sheet->PageControl());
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
  if (!Control) return QRect(0, 0, 0, 0);
  return QRect(Control->mapToGlobal(QPoint(0, 0)), Control->size());
}

QMargins ControlMargins(const QWidget *Control) {
  if (!Control) return {};
  if (TAlignLayout *layout = TAlignLayout::Of(Control); layout && layout->Contains(Control))
    return layout->Margins(Control);
  return Control->property("tqMargins").value<QMargins>();
}

void SetControlMargins(QWidget *Control, const QMargins &Margins) {
  if (!Control) return;
  if (TAlignLayout *layout = TAlignLayout::Of(Control); layout && layout->Contains(Control))
    layout->SetMargins(Control, Margins);
  else
    Control->setProperty("tqMargins", QVariant::fromValue(Margins));
}

namespace {
TAlign ControlAlign(const QWidget *w) {
  const TAlignLayout *layout = TAlignLayout::Of(w);
  return layout ? layout->Align(w) : alNone;
}

// The bound labels that stand for a child in the stacking: the one label of a panel or combo
// box, the shown labels of an edit.
std::vector<TtqBoundLabel *> ChildLabels(QWidget *w) {
  std::vector<TtqBoundLabel *> r;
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
  const QSize s = l->size();
  return (l->Position() == lpAbove || l->Position() == lpBelow ? s.height() : s.width()) + l->Spacing();
}
} // namespace

void ArrangeControls(QWidget *Container, bool Horizontal, unsigned char Alignment, int Options) {
  if (!Container) return;
  QRect area = Container->contentsRect();
  if (auto *layout = qobject_cast<TAlignLayout *>(Container->layout()))
    area = area.marginsRemoved(layout->contentsMargins());
  int rl = area.x(), rt = area.y(), rr = area.x() + area.width(), rb = area.y() + area.height();
  QMargins room;
  const bool labelRoom = Options == 1 || (Options & 1);
  const QList<QWidget *> children = ChildWidgets(Container);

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
    if (auto *l = qobject_cast<TtqBoundLabel *>(c); l && l->FocusControl()) {
      if (labelRoom && ControlAlign(l->FocusControl()) == alNone && l->Shown()) reserve(l, l->FocusControl());
      continue;
    }
    const TAlign a = ControlAlign(c);
    const QMargins m = ControlMargins(c);
    if (a == alTop) {
      c->move(c->x(), rt + m.top());
      rt += c->height() + m.top() + m.bottom();
    } else if (a == alLeft) {
      c->move(rl + m.left(), c->y());
      rl += c->width() + m.left() + m.right();
    } else if (a == alNone) {
      anyUnaligned = true;
      if (labelRoom && (qobject_cast<TtqPanel *>(c) || qobject_cast<TtqCustomComboBox *>(c)))
        for (TtqBoundLabel *l : ChildLabels(c))
          reserve(l, c);
    }
  }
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
    int before = -1, after = -1; // label extents ahead of and behind the control
    for (TtqBoundLabel *l : ChildLabels(c)) {
      const int ext = LabelExtent(l);
      const TLabelPosition p = l->Position();
      if (p == (Horizontal ? lpLeft : lpAbove)) before = std::max(before, ext);
      if (p == (Horizontal ? lpRight : lpBelow)) after = std::max(after, ext);
    }
    if (!Horizontal) {
      rt += before >= 0 ? std::max(m.top(), before) : m.top();
      int x = rl + m.left();
      if (Alignment == 1) x = rl + (rr - rl - c->width()) / 2;
      if (Alignment == 2) x = rr - c->width() - m.right();
      c->move(x, rt);
      for (TtqBoundLabel *l : ChildLabels(c))
        l->AdjustBounds();
      rt += (after >= 0 ? std::max(m.bottom(), after + 3) : m.bottom()) + c->height();
    } else {
      rl += before >= 0 ? std::max(m.left(), before) : m.left();
      int y = rt + m.top();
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


// ==== Splitter and edit popup menu ====

namespace {
constexpr int SplitterThickness = 3;

bool IsSide(TAlign a) { return a == alTop || a == alBottom || a == alLeft || a == alRight; }
bool IsHorizontal(TAlign a) { return a == alTop || a == alBottom; }

// The program's glyphs: a bitmap shipped in the resources when there is one (white is
// transparent), else the desktop theme's icon of the same command.
QIcon LoadGlyph(const QString &name) {
  const QString file = QStringLiteral(":/glyphs/%1.png").arg(name);
  if (QFile::exists(file)) {
    QPixmap pixmap(file);
    pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    return QIcon(pixmap);
  }
  static const QHash<QString, QString> theme = {
      {"TQ_UNDO", "edit-undo"},
      {"TQ_CUT", "edit-cut"},
      {"TQ_COPY", "edit-copy"},
      {"TQ_PASTE", "edit-paste"},
      {"TQ_DELETE", "edit-delete"},
      {"TQ_SELECT_ALL", "edit-select-all"},
      {"TQ_SELECT_NONE", "edit-select-none"},
  };
  auto it = theme.find(UpperCase(name));
  if (it == theme.end()) throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
  return QIcon::fromTheme(*it);
}
} // namespace

TtqSplitter::TtqSplitter(QWidget *parent) : QWidget(parent) {
  hide(); // until it has a control aligned to a side
}

TAlign TtqSplitter::ControlAlign() const {
  const TAlignLayout *layout = TAlignLayout::Of(FFocusControl);
  return layout ? layout->Align(FFocusControl) : alNone;
}

void TtqSplitter::SetFocusControl(QWidget *Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl) FFocusControl->removeEventFilter(this);
  if (FLayout) disconnect(FLayout, nullptr, this, nullptr);
  FFocusControl = Value;
  if (Value) {
    Value->installEventFilter(this);
    connect(Value, &QObject::destroyed, this, [this] { hide(); });
  }
  RequestAlign();
}

void TtqSplitter::RequestAlign() {
  if (!FFocusControl) {
    hide();
    return;
  }
  if (FMoving) return;
  FMoving = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FMoving};

  QWidget *control = FFocusControl;
  if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
  TAlignLayout *layout = TAlignLayout::Of(control);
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
  FMoving = true; // a drag is not undone by re-placement
  if (event->button() != Qt::LeftButton || !FFocusControl) return;
  FDragging = true;
  FDownPos = event->globalPosition().toPoint();
  FDownExtent = IsHorizontal(ControlAlign()) ? FFocusControl->height() : FFocusControl->width();
}

// Dragging resizes the control and lets its parent re-align.
void TtqSplitter::mouseMoveEvent(QMouseEvent *event) {
  if (!FDragging || !FFocusControl) return;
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
  const int room = parent ? (IsHorizontal(align) ? parent->height() : parent->width()) - SplitterThickness : extent;
  extent = std::clamp(extent, 0, std::max(0, room));
  if (IsHorizontal(align))
    FFocusControl->resize(FFocusControl->width(), extent);
  else
    FFocusControl->resize(extent, FFocusControl->height());
  if (FLayout) {
    FLayout->invalidate();
    FLayout->activate();
  }
}

void TtqSplitter::mouseReleaseEvent(QMouseEvent *) {
  const bool dragged = FDragging;
  FDragging = false;
  FMoving = false;
  RequestAlign();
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
  for (const auto &entry : EditItems()) {
    const TNotifyEvent *handler = entry.second;
    connect(entry.first, &QAction::triggered, this, [this, handler] { Guarded([&] { (*handler)(this); }); });
  }
  connect(this, &QMenu::aboutToShow, this, [this] { Guarded([this] { Popup(); }); });
}

std::array<std::pair<QAction *, const TNotifyEvent *>, 7> TtqCustomPopupMenu::EditItems() const {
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
  QIcon glyph;
  if (!Resource.isEmpty()) glyph = LoadGlyph(Resource); // raises before anything is added
  auto *item = new QAction(Caption, this);
  if (!glyph.isNull()) item->setIcon(glyph);
  if (OnClick) connect(item, &QAction::triggered, this, [this, OnClick] { Guarded([&] { OnClick(this); }); });
  (Parent ? Parent : this)->addAction(item);
  return item;
}

void TtqCustomPopupMenu::Popup() { FOnPopup(this); }

void TtqPopupMenu::Popup() {
  for (auto [item, handler] : EditItems())
    item->setEnabled(true);
  TtqCustomPopupMenu::Popup();
  for (auto [item, handler] : EditItems())
    if (item->isEnabled()) item->setEnabled(handler->Assigned());
}

// ==== end ====
