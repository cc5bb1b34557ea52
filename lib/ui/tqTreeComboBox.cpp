/*
 * Shows a hierarchy of separator-delimited paths in a combo box. The box's own list holds at most
 * one entry, the selected node's path, set by SetShownText, while a frameless popup form holds the
 * tree the user picks from. A strings adapter shows the tree as a flat list: each node's index is
 * its position in a pre-order walk of all nodes, expanded or not, and its string is its full path.
 * InsertItem, AddItems and BuildPath clean paths and turn them into nodes, but they split to
 * different depths and reuse existing nodes in different ways. ShowTree saves the current node and
 * caption, then sizes and places the popup. CloseUp, the tree's key and mouse filter, or a click
 * outside ends the session, and changes made while the tree is open are reported only when it
 * closes.
 */
#include "tqTreeComboBox.h"
#include "Clock.h"
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {
// Cap on the popup's width in pixels, used unless DropDownMaxWidth gives a smaller positive limit.
constexpr int MaxDropWidth = 500;

// The child of Parent (or the top-level node) whose first column is Text, ignoring case.
QTreeWidgetItem *FindChild(QTreeWidget *Tree, QTreeWidgetItem *Parent, const QString &Text) {
  // With no Parent the search covers only the top-level items, not the whole tree.
  const int n = Parent ? Parent->childCount() : Tree->topLevelItemCount();
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem *c = Parent ? Parent->child(i) : Tree->topLevelItem(i);
    if (SameText(c->text(0), Text)) return c;
  }
  return nullptr;
}

// The first node anywhere in the tree whose first column is Text, ignoring case.
QTreeWidgetItem *FindAnywhere(QTreeWidget *Tree, const QString &Text) {
  // The iterator walks every node in pre-order, collapsed children included, so the match closest
  // to the top of that walk wins.
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (SameText((*it)->text(0), Text)) return *it;
  return nullptr;
}

// Number of ancestors: 0 for a top-level node, 1 for its children, and so on.
int Depth(const QTreeWidgetItem *Node) {
  int d = 0;
  for (auto *p = Node->parent(); p; p = p->parent())
    ++d;
  return d;
}
} // namespace

// ---- TtqTreeComboBoxStrings

int TtqTreeComboBoxStrings::GetCount() const { return FowTreeComboBox ? FowTreeComboBox->NodeCount() : 0; }

QString TtqTreeComboBoxStrings::Get(int Index) const {
  // The index is a node's pre-order position over the whole tree, so this walk is linear in the
  // index.
  const QTreeWidgetItem *n = FowTreeComboBox ? FowTreeComboBox->NodeAt(Index) : nullptr;
  return n ? FowTreeComboBox->NodePath(n) : QString();
}

TObject *TtqTreeComboBoxStrings::GetObject(int Index) const {
  // Nodes that are not TtqTreeComboNode give null here.
  return FowTreeComboBox ? dynamic_cast<TtqTreeComboNode *>(FowTreeComboBox->NodeAt(Index)) : nullptr;
}

int TtqTreeComboBoxStrings::Add(const QString &S) { return AddObject(S, nullptr); }

int TtqTreeComboBoxStrings::AddObject(const QString &S, TObject *AObject) {
  if (!FowTreeComboBox) return -1;
  // InsertItem may return an existing node when duplicates are not accepted, so the index answered
  // is that node's, not a new position.
  return FowTreeComboBox->AbsoluteIndexOf(FowTreeComboBox->InsertItem(Count(), S, AObject));
}

void TtqTreeComboBoxStrings::Clear() {
  // SetItems with null empties the tree and the shown text and adds nothing.
  if (FowTreeComboBox) FowTreeComboBox->SetItems(nullptr);
}

void TtqTreeComboBoxStrings::Delete(int Index) {
  if (!FowTreeComboBox) return;
  QTreeWidgetItem *n = FowTreeComboBox->NodeAt(Index);
  if (!n) return;
  // Clears the selection and the shown text first, so the box never shows the path of a node that
  // is about to be freed.
  if (FowTreeComboBox->Selected() == n) FowTreeComboBox->SetItemIndex(-1);
  // Deleting a Qt tree item takes it out of its parent or the tree.
  delete n; // with its children
}

void TtqTreeComboBoxStrings::Insert(int Index, const QString &S) { InsertObject(Index, S, nullptr); }

void TtqTreeComboBoxStrings::InsertObject(int Index, const QString &S, TObject *AObject) {
  if (FowTreeComboBox) FowTreeComboBox->InsertItem(Index, S, AObject);
}

int TtqTreeComboBoxStrings::IndexOf(const QString &S) const {
  if (!FowTreeComboBox) return -1;
  // Exact path match first; if none, the first node anywhere whose own name matches S, so a bare
  // name finds a nested node.
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  if (QTreeWidgetItem *n = FindAnywhere(FowTreeComboBox->TreeList(), S)) return FowTreeComboBox->AbsoluteIndexOf(n);
  return -1;
}

// ---- TtqComboBoxTreeList, TtqTreeDropForm

TtqComboBoxTreeList::TtqComboBoxTreeList(TtqTreeComboBox *Combo) : FTreeComboBox(Combo) {
  setObjectName(QStringLiteral("TreeList"));
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setColumnCount(1);
}

TtqTreeDropForm::TtqTreeDropForm(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TreeDropForm"));
}

void TtqTreeDropForm::CloseQuietly() {
  FClosing = true;
  hide();
  FClosing = false;
}

void TtqTreeDropForm::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // CloseQuietly hides the form from code and sets FClosing; only other hides, such as a click
  // outside the popup, reach the callbacks below.
  if (FClosing) return;
  // Closed by a click elsewhere: the platform's deactivation.
  FDeActivate = GetTickCount();
  // Deactivate runs before hide, so FormDeactivate can restore the saved node before FormHide
  // shows its path.
  if (FOnDeactivate) FOnDeactivate(this);
  if (FOnHide) FOnHide(this);
}

// ---- TtqTreeComboBox

TtqTreeComboBox::TtqTreeComboBox(QWidget *AOwner) : TtqCustomComboBox(AOwner) {
  setEditable(false);
  SetReadOnly(true);
  // The popup is a child of the box, so it is freed with it; it starts as wide as the box and
  // FDropHeight tall.
  FowTreeDropForm = new TtqTreeDropForm(this);
  FowTreeDropForm->resize(width(), FDropHeight);
  FowTreeDropForm->SetOnDeactivate(TNotifyEvent(this, &TtqTreeComboBox::FormDeactivate));
  FowTreeDropForm->SetOnHide(TNotifyEvent(this, &TtqTreeComboBox::FormHide));
  FTreeList = CreateTreeList(FowTreeDropForm);
  auto *box = new QVBoxLayout(FowTreeDropForm);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(FTreeList);
  // Both the tree and its viewport are filtered: keys arrive at the tree, mouse clicks at the
  // viewport.
  FTreeList->installEventFilter(this);
  FTreeList->viewport()->installEventFilter(this);
  // Selecting a node updates the box text only while the popup is hidden; see TreeChange.
  connect(FTreeList, &QTreeWidget::currentItemChanged, this, [this] { TreeChange(); });
}

TtqTreeComboBox::~TtqTreeComboBox() {
  // The drop form is a child; make sure no close-up runs while we go.
  FowTreeDropForm->SetOnHide(nullptr);
  FowTreeDropForm->SetOnDeactivate(nullptr);
}

TtqComboBoxTreeList *TtqTreeComboBox::CreateTreeList(QWidget *AOwner) {
  // Built with this box as its combo, then reparented into the popup.
  auto *t = new TtqComboBoxTreeList(this);
  t->setParent(AOwner);
  return t;
}

QChar TtqTreeComboBox::SepChar() const {
  const QString s = FItems.Separator();
  // Nodes are joined with the first character of the separator string, or '/' when none is set.
  return s.isEmpty() ? QChar(u'/') : s[0];
}

// Example with separator "/|": "|a/b|c/" is trimmed to "a/b|c", then each separator character
// becomes '/', giving "a/b/c". A doubled separator such as "a//b" becomes "a/b".
QString TtqTreeComboBox::CleanPath(QString Value) const {
  const QString sepText = FItems.Separator().isEmpty() ? QStringLiteral("/") : FItems.Separator();
  const QChar s = SepChar();
  int a = 0, b = int(Value.size());
  while (a < b && sepText.contains(Value[a]))
    ++a;
  while (b > a && sepText.contains(Value[b - 1]))
    --b;
  Value = Value.mid(a, b - a);
  if (sepText.size() > 1)
    for (QChar c : sepText)
      Value.replace(c, s);
  Value.replace(QString(2, s), QString(s), Qt::CaseInsensitive);
  return Value;
}

int TtqTreeComboBox::NodeCount() const {
  int n = 0;
  // Counts every node at every depth, expanded or not.
  for (QTreeWidgetItemIterator it(FTreeList); *it; ++it)
    ++n;
  return n;
}

QTreeWidgetItem *TtqTreeComboBox::NodeAt(int Index) const {
  if (Index < 0) return nullptr;
  for (QTreeWidgetItemIterator it(FTreeList); *it; ++it)
    if (Index-- == 0) return *it;
  return nullptr;
}

int TtqTreeComboBox::AbsoluteIndexOf(const QTreeWidgetItem *Node) const {
  if (!Node) return -1;
  int i = 0;
  for (QTreeWidgetItemIterator it(FTreeList); *it; ++it, ++i)
    if (*it == Node) return i;
  return -1;
}

QString TtqTreeComboBox::NodePath(const QTreeWidgetItem *Node) const {
  QStringList parts;
  for (; Node; Node = Node->parent())
    parts.prepend(Node->text(0));
  return parts.join(SepChar());
}

// Splits only at the first separator: "a/b/c" gives node "a" with a child named "b/c". Index only
// chooses between inserting first (0) and appending (anything else).
QTreeWidgetItem *TtqTreeComboBox::InsertItem(int Index, const QString &Value, TObject *Data) {
  QString v = CleanPath(Value);
  const QChar s = SepChar();
  QTreeWidgetItem *parent = nullptr;
  const int cut = int(v.indexOf(s));
  if (cut >= 0) {
    // The parent level goes through the same duplicate rule, so when duplicates are not accepted
    // an existing node named like it anywhere in the tree, not only at top level, becomes the
    // parent.
    parent = InsertItem(Index, v.left(cut), nullptr);
    v = v.mid(cut + 1);
  }
  if (FDuplicates != dupAccept) {
    QTreeWidgetItem *existing = parent ? FindChild(FTreeList, parent, v) : FindAnywhere(FTreeList, v);
    if (existing) return existing;
  }
  auto *node = new TtqTreeComboNode(QStringList{v});
  node->SetData(Data);
  if (parent) {
    if (Index == 0)
      parent->insertChild(0, node);
    else
      parent->addChild(node);
  } else {
    if (Index == 0)
      FTreeList->insertTopLevelItem(0, node);
    else
      FTreeList->addTopLevelItem(node);
  }
  return node;
}

QTreeWidgetItem *TtqTreeComboBox::AddItem(const QString &Value, TObject *Data) {
  // NodeCount is non-zero unless the tree is empty, so this appends; on an empty tree, inserting
  // first is the same.
  return InsertItem(NodeCount(), Value, Data);
}

// Bulk form of InsertItem's one-level split; it looks up nodes by full upper-cased path in a hash,
// so a top-level name matches only a top-level node. No data objects are attached.
void TtqTreeComboBox::AddItems(const QStringList &Paths) {
  const QChar s = SepChar();
  // each node by its path, upper-cased (names are matched ignoring case)
  QHash<QString, QTreeWidgetItem *> seen;
  for (QTreeWidgetItemIterator it(FTreeList); *it; ++it)
    seen.insert(NodePath(*it).toUpper(), *it);
  for (const QString &path : Paths) {
    // one level, split at the first separator, as InsertItem splits it
    const QString v = CleanPath(path);
    const int cut = int(v.indexOf(s));
    const QStringList parts = cut < 0 ? QStringList{v} : QStringList{v.left(cut), v.mid(cut + 1)};
    QTreeWidgetItem *parent = nullptr;
    QString key;
    for (int i = 0; i < parts.size(); ++i) {
      key += (i ? QString(s) : QString()) + parts[i].toUpper();
      const bool leaf = i + 1 == parts.size();
      QTreeWidgetItem *node = seen.value(key);
      // Intermediate levels are always reused; a leaf is created again only when duplicates are
      // accepted, and the hash keeps the first node made for a key.
      if (!node || (leaf && FDuplicates == dupAccept)) {
        node = new TtqTreeComboNode(QStringList{parts[i]});
        if (parent)
          parent->addChild(node);
        else
          FTreeList->addTopLevelItem(node);
        if (!seen.contains(key)) seen.insert(key, node);
      }
      parent = node;
    }
  }
}

// Unlike InsertItem this splits at every separator: "a/b/c" uses the keys "./A" and "./A/B" for
// the folders a and b. Only folders are reused through Seen across calls; the leaf is always new
// and carries Data.
QTreeWidgetItem *TtqTreeComboBox::BuildPath(const QString &Value, TObject *Data,
                                            QHash<QString, QTreeWidgetItem *> &Seen) {
  const QChar s = SepChar();
  const QStringList parts = CleanPath(Value).split(s);
  QTreeWidgetItem *parent = nullptr;
  QString key = QStringLiteral(".");
  for (int i = 0; i + 1 < parts.size(); ++i) {
    key += s + parts[i];
    const QString k = key.toUpper();
    auto it = Seen.find(k);
    if (it == Seen.end()) {
      auto *n = new TtqTreeComboNode(QStringList{parts[i]});
      if (parent)
        parent->addChild(n);
      else
        FTreeList->addTopLevelItem(n);
      it = Seen.insert(k, n);
    }
    parent = *it;
  }
  auto *node = new TtqTreeComboNode(QStringList{parts.last()});
  node->SetData(Data);
  if (parent)
    parent->addChild(node);
  else
    FTreeList->addTopLevelItem(node);
  return node;
}

// Resets the saved node, the tree and the box text before loading, so a null Value just empties
// the combo.
void TtqTreeComboBox::SetItems(const TStrings *Value) {
  FSelectedNode = nullptr;
  FTreeList->clear();
  SetShownText(QString());
  if (!Value) return;
  auto *sorted = dynamic_cast<const TStringList *>(Value);
  // A sorted TStringList is built with BuildPath. A "name=value" entry uses the name as the path
  // and keeps the value on the leaf. Any other list goes through FItems one string at a time.
  if (sorted && sorted->Sorted()) {
    QHash<QString, QTreeWidgetItem *> seen;
    for (int i = 0; i < Value->Count(); ++i) {
      const QString name = Value->Names(i);
      QTreeWidgetItem *n = BuildPath(name.isEmpty() ? Value->Strings(i) : name, Value->Objects(i), seen);
      if (!name.isEmpty())
        if (auto *tn = dynamic_cast<TtqTreeComboNode *>(n)) tn->FValue = Value->ValueFromIndex(i);
    }
    return;
  }
  for (int i = 0; i < Value->Count(); ++i)
    FItems.AddObject(Value->Strings(i), Value->Objects(i));
}

int TtqTreeComboBox::ItemIndex() const { return AbsoluteIndexOf(Selected()); }

void TtqTreeComboBox::SetItemIndex(int Value) {
  // A valid index makes the node current, which fires currentItemChanged and so updates the box
  // text when the popup is hidden.
  if (QTreeWidgetItem *n = NodeAt(Value)) {
    FTreeList->setCurrentItem(n);
    FTreeList->scrollToItem(n);
    return;
  }
  // A negative or out-of-range index clears the selection and the box text.
  FTreeList->setCurrentItem(nullptr);
  FTreeList->clearSelection();
  SetShownText(QString());
}

QTreeWidgetItem *TtqTreeComboBox::Selected() const { return FTreeList->currentItem(); }

void TtqTreeComboBox::SetSelected(QTreeWidgetItem *Value) {
  if (Value) FTreeList->setCurrentItem(Value);
}

void TtqTreeComboBox::SetCollapseOnDrop(bool Value) {
  FCollapseOnDrop = Value;
  // Collapse and expand on drop are exclusive; turning one on turns the other off.
  if (Value) FExpandOnDrop = false;
}

void TtqTreeComboBox::SetExpandOnDrop(bool Value) {
  FExpandOnDrop = Value;
  if (Value) FCollapseOnDrop = false;
}

void TtqTreeComboBox::SetDropDownCount(int Value) {
  setMaxVisibleItems(std::max(1, Value));
  // Row height is the font height plus 2; with a 14-pixel font and Value 8 the popup is 128
  // pixels, plus the header when it is shown. Value is used as given here, while the visible-item
  // count is at least 1.
  const int row = FTreeList->fontMetrics().height() + 2;
  FDropHeight = Value * row + (FTreeList->isHeaderHidden() ? 0 : FTreeList->header()->sizeHint().height());
}

bool TtqTreeComboBox::TreeShowing() const { return FowTreeDropForm->isVisible(); }

void TtqTreeComboBox::SetShownText(const QString &Text) {
  // Signals are blocked so that rebuilding the one-entry list does not fire the combo's
  // index-change signals.
  const QSignalBlocker block(this);
  QComboBox::clear();
  if (!Text.isEmpty()) {
    QComboBox::addItem(Text);
    QComboBox::setCurrentIndex(0);
  }
}

void TtqTreeComboBox::TreeChange() {
  // While the popup is open, browsing the tree leaves the box text alone; CloseUp or FormHide
  // updates it when the popup closes.
  if (FowTreeDropForm->isVisible()) return;
  QTreeWidgetItem *n = Selected();
  if (!n) return;
  // Only the first column shows in the box.
  SetShownText(NodePath(n));
}

void TtqTreeComboBox::Change() {
  // Changes caused by ShowTree's own selection are ignored.
  if (FShowTree) return;
  if (FOnChanging) FOnChanging(this);
  // While the tree is open the change is only recorded; CloseUp on accept, or FormHide, raises it
  // later.
  if (TreeShowing())
    FModified = true;
  else
    RaiseChange();
}

void TtqTreeComboBox::RaiseChange() {
  if (FOnChange) FOnChange(this);
}

void TtqTreeComboBox::ShowTree() {
  // FShowTree guards against re-entry and is cleared on both the normal and the exception path.
  if (FShowTree || TreeShowing()) return;
  FShowTree = true;
  try {
    // The node and caption saved here are what a cancelled CloseUp restores.
    FSelectedNode = Selected();
    FOldCaption = Text();
    FowTreeDropForm->resize(FowTreeDropForm->width(), FDropHeight);
    const QPoint P = mapToGlobal(QPoint(0, 0));
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const int screenH = scr ? scr->geometry().bottom() + 1 : 600;
    // Below overlaps the box by 2 pixels. With dpAuto, a box at y 1000 and a 128-pixel popup on a
    // 1080-pixel screen reach 1128 ≥ 1080, so the popup opens above at y 872.
    const int below = P.y() + height() - 2, above = P.y() - FDropHeight;
    int top = below;
    if (FDropPosition == dpUp || (FDropPosition == dpAuto && P.y() + FDropHeight >= screenH)) top = above;
    if (FCollapseOnDrop) FTreeList->collapseAll();
    if (FExpandOnDrop) FTreeList->expandAll();
    // Selects the node matching the caption; if none matches, the box text is cleared while the
    // tree is open.
    SetItemIndex(FItems.IndexOf(FOldCaption));
    bool accept = true;
    // The handler can veto showing by clearing accept; the size and place are still set below.
    if (FOnDropDown) FOnDropDown(this, accept);

    int w = 0;
    if (DropDownAutoWidth()) {
      const QFontMetrics fm(FTreeList->font());
      const int indent = FTreeList->indentation();
      for (QTreeWidgetItemIterator it(FTreeList); *it; ++it) {
        // Indentation for the node's depth plus the text and 8 pixels; indent 20, depth 1 and a
        // 100-pixel text give 148.
        const int right = indent * (Depth(*it) + 1) + fm.horizontalAdvance((*it)->text(0)) + 8;
        w = std::max(w, right);
        if (FAutoColumnWidth)
          for (int c = 1; c < FTreeList->columnCount(); ++c)
            FTreeList->setColumnWidth(c,
                                      std::max(FTreeList->columnWidth(c), fm.horizontalAdvance((*it)->text(c)) + 10));
      }
      if (FAutoColumnWidth) FTreeList->setColumnWidth(0, std::max(FTreeList->columnWidth(0), w));
      // The other columns are added to the first column's need to get the total width.
      for (int c = 1; c < FTreeList->columnCount(); ++c)
        w += FTreeList->columnWidth(c);
    }
    w = std::max({w, FowTreeDropForm->width(), width(), DropDownWidth()});
    const int maxW = DropDownMaxWidth();
    // A positive DropDownMaxWidth below w wins; otherwise w is capped at 500. With w 620: max 0
    // gives 500, max 400 gives 400, max 800 gives 500.
    const int formW = (maxW > 0 && maxW < w) ? maxW : std::min(w, MaxDropWidth);
    FowTreeDropForm->setGeometry(P.x(), top, formW, FDropHeight);
    if (accept) {
      FowTreeDropForm->show();
      FTreeList->setFocus();
    }
  } catch (...) {
    FShowTree = false;
    throw;
  }
  FShowTree = false;
}

void TtqTreeComboBox::CloseUp(bool Canceled, QTreeWidgetItem *Node) {
  // Node becomes current even when the popup is not showing.
  if (Node) FTreeList->setCurrentItem(Node);
  if (!TreeShowing()) return;
  // Hidden quietly, so FormHide and FormDeactivate do not also run.
  FowTreeDropForm->CloseQuietly();
  if (Canceled) {
    // Restores the node saved by ShowTree (none clears the selection); then either shows its path
    // or puts back the old caption.
    FTreeList->setCurrentItem(FSelectedNode);
    if (FSelectedNode)
      TreeChange();
    else
      SetShownText(FOldCaption);
  } else if (ItemIndex() >= 0) {
    TreeChange();
    RaiseChange();
    FModified = false;
  }
  DoCloseUp(Canceled);
}

void TtqTreeComboBox::hidePopup() {
  // The tree popup closes as cancelled before the base popup is hidden.
  if (TreeShowing()) CloseUp(true, nullptr);
  TtqCustomComboBox::hidePopup();
}

void TtqTreeComboBox::DoCloseUp(bool Canceled) {
  if (FOnDropUp) FOnDropUp(this, Canceled);
}

void TtqTreeComboBox::FormDeactivate(TObject *) {
  // In double-click mode, a click outside undoes any single-click browsing by restoring the saved
  // node.
  if (FSelectMode == smDblClick && FSelectedNode) FTreeList->setCurrentItem(FSelectedNode);
}

// Runs only when the popup closes by a click outside: the close is reported as cancelled, but a
// change recorded while it was open is still raised.
void TtqTreeComboBox::FormHide(TObject *) {
  TreeChange();
  DoCloseUp(true);
  if (FModified) RaiseChange();
  FModified = false;
}

void TtqTreeComboBox::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Down:
    ShowTree();
    return;
  case Qt::Key_F4:
    // F4 toggles: it opens the tree, or closes it and accepts the current node.
    if (TreeShowing())
      CloseUp(false, Selected());
    else
      ShowTree();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Return and Enter are not passed to the base combo.
    return; // swallowed
  default:
    TtqCustomComboBox::keyPressEvent(event);
  }
}

bool TtqTreeComboBox::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FTreeList && event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      CloseUp(false, Selected());
      return true;
    case Qt::Key_Escape:
    case Qt::Key_F4:
      // The current node is set first, then the cancel branch of CloseUp puts back the node saved
      // when the tree opened.
      CloseUp(true, Selected());
      return true;
    default:
      // Control characters do not search the tree.
      if (!k->text().isEmpty() && k->text()[0].unicode() <= 27) return true;
      return false;
    }
  }
  if (watched == FTreeList->viewport()) {
    if (event->type() == QEvent::MouseButtonDblClick && FSelectMode == smDblClick) {
      auto *m = static_cast<QMouseEvent *>(event);
      if (QTreeWidgetItem *n = FTreeList->itemAt(m->position().toPoint())) CloseUp(false, n);
      // In double-click mode a double click is consumed even over empty space; single clicks pass
      // through and just move the selection.
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress && FSelectMode == smSingleClick) {
      auto *m = static_cast<QMouseEvent *>(event);
      QTreeWidgetItem *n = FTreeList->itemAt(m->position().toPoint());
      // A press on empty space passes through to the tree.
      if (!n) return false;
      // In single-click mode a click on a node with children selects and expands it and keeps the
      // popup open; a click on a leaf accepts it.
      if (n->childCount() > 0) {
        FTreeList->setCurrentItem(n);
        n->setExpanded(true);
      } else {
        CloseUp(false, n);
      }
      return true;
    }
  }
  return TtqCustomComboBox::eventFilter(watched, event);
}
