// Control value functions.
#include "tqControls_values.h"
#include "AlignLayout.h"
#include "tqControls_lists.h"
#include "tqFunctions.h"
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidgetItemIterator>
#include <algorithm>

void TControlList::Pack() const {
  // Drops entries whose widget has been destroyed (their QPointer is null), so counts and indices
  // only cover live controls. The const methods call this too, so FList has to be mutable.
  std::erase_if(FList, [](const QPointer<QWidget> &p) { return p.isNull(); });
}

int TControlList::Count() const {
  Pack();
  return int(FList.size());
}

int TControlList::Add(QWidget *AControl) {
  Pack();
  FList.emplace_back(AControl);
  // The index of the new entry, counted after packing.
  return int(FList.size()) - 1;
}

int TControlList::IndexOf(const QWidget *AControl) const {
  Pack();
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == AControl) return int(i);
  // Matches by pointer; gives -1 when the control is not in the list or has been destroyed.
  return -1;
}

QWidget *TControlList::Extract(QWidget *Item) {
  const int i = IndexOf(Item);
  // Gives nullptr when Item is not in the list, and Item itself when it was taken out.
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
  // Index may equal Count, which appends; anything outside 0..Count raises EListError.
  if (Index < 0 || Index > int(FList.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FList.insert(FList.begin() + Index, QPointer<QWidget>(AControl));
}

QWidget *TControlList::GetItems(int Index) const {
  Pack();
  // An index out of range gives nullptr; SetItems raises EListError instead.
  return Index >= 0 && Index < int(FList.size()) ? FList[size_t(Index)].data() : nullptr;
}

void TControlList::SetItems(int Index, QWidget *AControl) {
  Pack();
  if (Index < 0 || Index >= int(FList.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FList[size_t(Index)] = AControl;
}

namespace {
// The VCL's own Enabled flag, not the state inherited from disabled parents (which Qt keeps
// in WA_Disabled).
bool OwnEnabled(const QWidget *w) {
  // Tab sheets keep their own Enabled flag. For other widgets setEnabled(false) sets
  // WA_ForceDisabled, which a disabled parent does not.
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
  // The first of these properties that the widget has gives the text; with none of them the window
  // title is used.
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
  // Example: S = "" with "a" gives ";a", trimmed to "a"; S = "a" with "" gives "a;", trimmed to
  // "a".
  S += QLatin1Char(';') + Item;
  while (S.startsWith(QLatin1Char(';')))
    S.remove(0, 1);
  while (S.endsWith(QLatin1Char(';')))
    S.chop(1);
}

int ComboIndexOf(const QComboBox *c, const QString &Text) {
  // The first item whose text matches by SameText, or -1.
  for (int i = 0; i < c->count(); ++i)
    if (SameText(c->itemText(i), Text)) return i;
  return -1;
}

int ListIndexOf(const QListWidget *l, const QString &Text, bool exact) {
  // With exact set, texts must be equal; otherwise they are compared with SameText.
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
  // A row of -1 only clears the selection; any other row must be less than the count.
  if (row >= 0) {
    l->setCurrentRow(row);
    l->item(row)->setSelected(true);
  }
}
} // namespace

bool EnableControlTree(QWidget *Control, bool Enable, const std::vector<QWidget *> &Exclude, TEnableOptions Options) {
  std::vector<QWidget *> exclude = Exclude;
  // Trailing null entries are trimmed. A Control that is excluded is not enabled or disabled
  // itself, but its children are still walked.
  while (!exclude.empty() && !exclude.back())
    exclude.pop_back();
  if (!Control) return Enable;
  const bool excluded = Contains(exclude, Control);
  if (Options & eoChildrenOnly)
    Options = TEnableOptions((Options & ~eoChildrenOnly) | eoChildren);
  else if (!excluded)
    SetOwnEnabled(Control, Enable);
  // A label's state follows its control's own flag, not Enable. Example: the label of a disabled
  // edit stays disabled even when Enable is true.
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
  if (auto *radio = qobject_cast<TRadioGroup *>(Control)) {
    const int old = radio->ItemIndex();
    // The old choice's text is kept so it can be chosen again after the items are replaced; with
    // nothing chosen, Text is used.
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
    // The old choice comes first, then Text, else -1 for no choice.
    int i = oldText.isEmpty() ? -1 : items.IndexOf(oldText);
    if (i < 0) i = items.IndexOf(Text);
    radio->SetItemIndex(i);
    return;
  }
  auto *combo = qobject_cast<QComboBox *>(Control);
  auto *listView = qobject_cast<TListView *>(Control);
  auto *listBox = qobject_cast<QListWidget *>(Control);
  // TListView is a QListWidget, so listBox is set for a list view too.
  if (!combo && !listBox) return;
  QString oldText;
  if (combo)
    oldText = combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()) : combo->currentText();
  else if (QListWidgetItem *sel = SelectedItem(listBox))
    oldText = sel->text();

  // The selection is made again whatever happens to the items.
  struct TSelect {
    // The destructor runs the reselection once the items are replaced, even when replacing them
    // throws.
    std::function<void()> Run;
    ~TSelect() { Run(); }
  } select{[&] {
    if (combo) {
      int i = oldText.isEmpty() ? -1 : ComboIndexOf(combo, oldText);
      if (i < 0) i = ComboIndexOf(combo, Text);
      combo->setCurrentIndex(i);
      if (i < 0 && combo->isEditable()) combo->setEditText(Text);
    } else {
      // listView converts to bool, so text in a list view must match exactly; a plain list box
      // matches with SameText.
      int i = oldText.isEmpty() ? -1 : ListIndexOf(listBox, oldText, listView);
      if (i < 0) i = ListIndexOf(listBox, Text, listView);
      SelectRow(listBox, i);
    }
  }};

  if (combo) {
    // TtqComboBoxStrings works on any QComboBox; a "name=value" item is split only for a
    // TtqComboBox whose ValueSeperator is set.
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
      // Items with the same text are kept only once in a list view, the first one.
      if (ListIndexOf(listView, Items->Strings(i), true) >= 0) continue;
      QListWidgetItem *it = listView->AddItem(Items->Strings(i));
      // The item's object is kept as a void* in Qt::UserRole.
      it->setData(Qt::UserRole, QVariant::fromValue<void *>(Items->Objects(i)));
    }
    if (Index >= 0 && !Text.isEmpty()) {
      // pos is clamped to the last row, so unlike the combo box a new Text never goes after the
      // last item. Example: with 3 items and Index 10, pos is 2 and the new item goes in before
      // the last one.
      const int pos = std::max(0, std::min(Index, listView->count() - 1));
      const int found = ListIndexOf(listView, Text, true);
      if (found < 0) {
        auto *it = new QListWidgetItem(Text);
        if (listView->Checkboxes()) it->setCheckState(Qt::Unchecked);
        listView->insertItem(pos, it);
      } else if (found != pos) {
        // The clone goes in at pos before the original is deleted. When the original sat at or
        // after pos, the insert moved it down one row. Example: found 4, pos 1 leaves the original
        // at 5.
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
        listBox->insertItem(std::min(Index, listBox->count()), Text);
      } else {
        // The place is counted before the item is taken out.
        const int to = std::min(Index, listBox->count() - 1);
        // Example: 5 items and Index 9 give to = 4; once the item is taken 4 remain, so it goes
        // back in at the end.
        listBox->insertItem(to, listBox->takeItem(i));
      }
    }
  }
}

void SetControlItemStrings(QWidget *Control, const QStringList &Items, const QString &Text, int Index) {
  if (!Control) return;
  TStringList list;
  // The strings are copied into a list with no objects, so the items carry null objects.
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
  // Buttons are refused, and so is a missing control.
  if (!Control || qobject_cast<QAbstractButton *>(Control)) return false;
  if (auto *combo = qobject_cast<QComboBox *>(Control)) {
    if (const int i = ComboIndexOf(combo, Value); i >= 0) {
      combo->setCurrentIndex(i);
      return true;
    }
    // A non-editable combo box refuses text it has no item for; an editable one clears its current
    // item and shows the text as typed.
    if (!combo->isEditable()) return false;
    combo->setCurrentIndex(-1);
    combo->setEditText(Value);
    return true;
  }
  if (auto *upDown = qobject_cast<QSpinBox *>(Control)) {
    int v;
    // Text that is not a whole number leaves the spin box as it was but still gives true.
    if (TryStrToInt(Value, v)) upDown->setValue(v);
    return true;
  }
  // A TControlValue may decline the text; the control's caption is then set instead.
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
  // MissingValue is refused. Buttons take any non-zero value as checked.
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
    // The value is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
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
  // Each kind of control is checked in this order. A combo box gives its current item's text, or
  // its edit text when no item is chosen. A list view with check boxes gives its checked captions
  // joined by ";".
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
  // An empty result, or a control of no known kind, gives Default. The int argument is not used.
  return r.isEmpty() ? Default : r;
}

QString GetControlText(const TStrings *Strings, const QString &Default, int Index) {
  QString r;
  // An index outside the list gives Default.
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
  // Empty text, or "-32768" once trimmed, gives Default; so does text that is not a whole number.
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
  // Example: with "." as the program's separator, "1,5" fails the first try and is read as 1.5
  // with ",".
  fs.DecimalSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
  if (TryStrToFloat(T, v, fs)) return v;
  // The geodetic reading comes last, and Default is the result when it fails too.
  return GeodeticToFloatDef(T, 0, Default);
}

QString FloatText(double Value) { return FloatToStr(Value); }
} // namespace tqControlsDetail

bool IsControlChecked(const QObject *Component) {
  // The box's own flag: a disabled page or DisableNavigation leaves its state readable.
  if (auto *w = qobject_cast<const QWidget *>(Component); w && !OwnEnabled(w)) return false;
  if (auto *button = qobject_cast<const QAbstractButton *>(Component)) return button->isChecked();
  // An action also has to be enabled to count as checked.
  if (auto *action = qobject_cast<const QAction *>(Component)) return action->isChecked() && action->isEnabled();
  return false;
}

bool IsControlChecked(const QListWidgetItem *Item) {
  if (!Item) return false;
  auto *view = qobject_cast<const TListView *>(Item->listWidget());
  // In a list view with check boxes the check state decides; in any other list, being selected
  // counts as checked.
  if (view && view->Checkboxes()) return Item->checkState() == Qt::Checked;
  return Item->isSelected();
}

namespace {
bool NodeMatches(const QTreeWidgetItem *n, const QString &Text, int NodeType) {
  // A NodeType below 0 matches nodes of any type.
  return SameText(n->text(0), Text) && (NodeType < 0 || n->type() == NodeType);
}
} // namespace

QTreeWidgetItem *FindChildNode(const QTreeWidgetItem *Node, const QString &Text, int NodeType, int StartIndex) {
  if (!Node || StartIndex < 0) return nullptr;
  // StartIndex counts Node's direct children only.
  for (int i = StartIndex; i < Node->childCount(); ++i)
    if (NodeMatches(Node->child(i), Text, NodeType)) return Node->child(i);
  return nullptr;
}

QTreeWidgetItem *FindTreeNode(const QTreeWidget *Nodes, const QString &Text, int NodeType, int StartIndex) {
  if (!Nodes || StartIndex < 0) return nullptr;
  int index = 0;
  // The iterator walks the whole tree depth first, parent before children, and StartIndex counts
  // nodes in that order; StartIndex 3 skips the first three nodes.
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && NodeMatches(*it, Text, NodeType)) return *it;
  return nullptr;
}

QTreeWidgetItem *FindTreeNodeByData(const QTreeWidget *Nodes, const void *Data, int StartIndex) {
  // Each node's column-0 Qt::UserRole data is compared as a void*; a null Data finds nothing.
  if (!Nodes || !Data || StartIndex < 0) return nullptr;
  int index = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(Nodes)); *it; ++it, ++index)
    if (index >= StartIndex && (*it)->data(0, Qt::UserRole).value<void *>() == Data) return *it;
  return nullptr;
}

QString GetTreeNodePath(const QTreeWidgetItem *Node, const QString &Separator) {
  if (!Node) return QString();
  // Example: root "A" with child "B" and Separator "/" gives "A/B".
  if (Node->parent()) return GetTreeNodePath(Node->parent(), Separator) + Separator + Node->text(0);
  return Node->text(0);
}

bool IsAncestorOf(const QObject *Ancestor, const QObject *Component) {
  while (Component) {
    auto *w = qobject_cast<const QWidget *>(Component);
    // The step to the parent comes before the test, so a component is never its own ancestor.
    // Widgets climb by parentWidget, other objects by parent.
    Component = w ? static_cast<const QObject *>(w->parentWidget()) : Component->parent();
    if (Component && Component == Ancestor) return true;
  }
  return false;
}

bool IsControlShowing(const QWidget *Control) {
  // A null control counts as showing, which ends the climb at the top.
  if (!Control) return true;
  if (auto *sheet = qobject_cast<const TTabSheet *>(Control); sheet && sheet->PageControl())
    return !sheet->isHidden() && sheet->PageControl()->ActivePage() == sheet && IsControlShowing(sheet->PageControl());
  // A window ends the climb at itself.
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
  // A null control gives an empty rectangle at the origin.
  if (!Control) return QRect(0, 0, 0, 0);
  return QRect(Control->mapToGlobal(QPoint(0, 0)), Control->size());
}

QMargins ControlMargins(const QWidget *Control) {
  if (!Control) return {};
  // Margins are kept by the TAlignLayout that holds the control; otherwise they sit in the
  // "tqMargins" property, and with that unset they are zero.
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
  // A hidden label reaches nothing.
  if (!l->Shown()) return 0;
  const QSize s = l->size();
  // Example: a label above its control, 15 pixels high with spacing 3, reaches 18.
  return (l->Position() == lpAbove || l->Position() == lpBelow ? s.height() : s.width()) + l->Spacing();
}
} // namespace

void ArrangeControls(QWidget *Container, bool Horizontal, unsigned char Alignment, int Options) {
  if (!Container) return;
  // There are three passes: top and left controls are stacked and label room is reserved; in
  // reverse order bottom and right controls are stacked and the unaligned controls get the shared
  // label column; then the unaligned controls are stacked along the direction.
  QRect area = Container->contentsRect();
  if (auto *layout = qobject_cast<TAlignLayout *>(Container->layout()))
    area = area.marginsRemoved(layout->contentsMargins());
  // The free rectangle's edges move in as aligned controls take their places.
  int rl = area.x(), rt = area.y(), rr = area.x() + area.width(), rb = area.y() + area.height();
  QMargins room;
  // Bit 0 of Options turns on label room.
  const bool labelRoom = Options == 1 || (Options & 1);
  const QList<QWidget *> children = ChildWidgets(Container);

  // Only labels across the stacking direction (left or right when stacking down, above or below
  // when stacking across) widen the control's margin and the shared room; the third pass makes
  // room for the others.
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
      // Bound labels are not placed themselves; an unaligned control they stand for gets their
      // room.
      if (labelRoom && ControlAlign(l->FocusControl()) == alNone && l->Shown()) reserve(l, l->FocusControl());
      continue;
    }
    const TAlign a = ControlAlign(c);
    const QMargins m = ControlMargins(c);
    if (a == alTop) {
      c->move(c->x(), rt + m.top());
      // Example: rt 0, a control 20 high with margins 2 and 2 is moved to y 2, and rt becomes 24.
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
  // Walking in reverse gives the last bottom or right child the outermost place.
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
        // 3 pixels are left after the label. Example: the widest left label reaching 40 gives
        // every unaligned control a left margin of at least 43.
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
    // -1 means the control has no label on that side.
    int before = -1, after = -1; // label extents ahead of and behind the control
    for (TtqBoundLabel *l : ChildLabels(c)) {
      const int ext = LabelExtent(l);
      const TLabelPosition p = l->Position();
      if (p == (Horizontal ? lpLeft : lpAbove)) before = std::max(before, ext);
      if (p == (Horizontal ? lpRight : lpBelow)) after = std::max(after, ext);
    }
    if (!Horizontal) {
      // The gap before the control is the larger of its margin and its label. Example: top margin
      // 2 with an 18-pixel label above moves rt down 18.
      rt += before >= 0 ? std::max(m.top(), before) : m.top();
      int x = rl + m.left();
      // Across the stacking, 1 centres the control in the free width and 2 puts it at the right;
      // any other value puts it at the left.
      if (Alignment == 1) x = rl + (rr - rl - c->width()) / 2;
      if (Alignment == 2) x = rr - c->width() - m.right();
      c->move(x, rt);
      for (TtqBoundLabel *l : ChildLabels(c))
        l->AdjustBounds();
      // A label after the control gets 3 more pixels before the next control.
      rt += (after >= 0 ? std::max(m.bottom(), after + 3) : m.bottom()) + c->height();
    } else {
      rl += before >= 0 ? std::max(m.left(), before) : m.left();
      int y = rt + m.top();
      // Across the stacking, 4 centres the control in the free height and 5 puts it at the bottom;
      // any other value puts it at the top.
      if (Alignment == 4) y = rt + (rb - rt - c->height()) / 2;
      if (Alignment == 5) y = rb - c->height() - m.bottom();
      c->move(rl, y);
      for (TtqBoundLabel *l : ChildLabels(c))
        l->AdjustBounds();
      rl += (after >= 0 ? std::max(m.right(), after + 3) : m.right()) + c->width();
    }
  }
}
