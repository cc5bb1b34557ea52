#pragma once
// A read-only combo box whose drop-down is a tree: items are paths whose parts are joined by
// an item separator, shown as nested nodes. The connection wizard's instrument lookup is one.
#include "Classes.h"
#include "rtlBase.h"
#include "tqControls.h"
#include <QPointer>
#include <QTreeWidget>

class TtqTreeComboBox;

enum TSelectMode { smSingleClick, smDblClick };
enum TDropPosition { dpAuto, dpDown, dpUp };
using TDropDown = TEvent<TObject *, bool &>;
using TDropUp = TEvent<TObject *, bool>;

// A node of the tree; Value is the part after "=" of an item written as name=value.
class TtqTreeComboNode : public QTreeWidgetItem, public TObject {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  QString FValue;
  TObject *Data() const { return FData; }
  void SetData(TObject *Value) { FData = Value; }

private:
  TObject *FData = nullptr;
};

// Every node of the tree (all levels, in the tree's order) as a string list of paths.
class TtqTreeComboBoxStrings : public TStrings {
public:
  explicit TtqTreeComboBoxStrings(TtqTreeComboBox *Combo) : FowTreeComboBox(Combo) {}
  QString Separator() const { return FSeparator; }
  void SetSeparator(const QString &Value) { FSeparator = Value; }

  int Add(const QString &S) override;
  int AddObject(const QString &S, TObject *AObject) override;
  void Clear() override;
  void Delete(int Index) override;
  void Insert(int Index, const QString &S) override;
  void InsertObject(int Index, const QString &S, TObject *AObject) override;
  // The first node whose path is S, else the first whose own text is S; -1 when none.
  int IndexOf(const QString &S) const override;

protected:
  QString Get(int Index) const override;
  int GetCount() const override;
  TObject *GetObject(int Index) const override;
  void Put(int, const QString &) override {}

private:
  TtqTreeComboBox *FowTreeComboBox;
  QString FSeparator = QStringLiteral("/");
};

// The drop-down's tree list.
class TtqComboBoxTreeList : public QTreeWidget {
  Q_OBJECT
public:
  explicit TtqComboBoxTreeList(TtqTreeComboBox *Combo);
  bool ShowHeaders() const { return !isHeaderHidden(); }
  void SetShowHeaders(bool Value) { setHeaderHidden(!Value); }
  TtqTreeComboBox *TreeComboBox() const { return FTreeComboBox; }

private:
  TtqTreeComboBox *FTreeComboBox;
};

// The borderless window the tree drops in; a click elsewhere closes it as a deactivation.
class TtqTreeDropForm : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TtqTreeDropForm(QWidget *parent = nullptr);
  // Tick count of the last deactivation.
  uint32_t DeActivateTime() const { return FDeActivate; }
  void SetOnHide(TNotifyEvent value) { FOnHide = std::move(value); }
  void SetOnDeactivate(TNotifyEvent value) { FOnDeactivate = std::move(value); }
  // Hides without counting as a deactivation.
  void CloseQuietly();

protected:
  void hideEvent(QHideEvent *event) override;

private:
  TNotifyEvent FOnHide, FOnDeactivate;
  uint32_t FDeActivate = 0;
  bool FClosing = false;
};

// Drop-down width settings and the bound label come from the labelled combo base.
class TtqTreeComboBox : public TtqCustomComboBox {
  Q_OBJECT
public:
  explicit TtqTreeComboBox(QWidget *AOwner = nullptr);
  ~TtqTreeComboBox() override;

  TtqTreeComboBoxStrings *Items() { return &FItems; }
  // Fills the tree: a sorted list builds every level of each path (name=value entries give the
  // last node its value); any other list adds each entry as Items.Add does.
  void SetItems(const TStrings *Value);
  TtqComboBoxTreeList *TreeList() const { return FTreeList; }
  TtqTreeDropForm *DropForm() const { return FowTreeDropForm; }

  QString ItemSeparator() const { return FItems.Separator(); }
  // Keeps only the first character.
  void SetItemSeparator(const QString &Value) { FItems.SetSeparator(Value.left(1)); }
  int ItemIndex() const;
  // Selects the node at Value; out of range clears the selection and the text.
  void SetItemIndex(int Value);
  int AbsoluteIndex() const { return ItemIndex(); }
  // The selected node, null when none; setting null is ignored.
  QTreeWidgetItem *Selected() const;
  void SetSelected(QTreeWidgetItem *Value);
  QString Text() const { return currentText(); }

  // Adds Value's path (one level split at the first separator, duplicates by Duplicates).
  QTreeWidgetItem *InsertItem(int Index, const QString &Value, TObject *Data);
  QTreeWidgetItem *AddItem(const QString &Value, TObject *Data = nullptr);
  // As AddItem for each path in turn (duplicates by Duplicates), the nodes found by a table
  // instead of a search of the tree, so tens of thousands of paths are added in time that grows
  // with their number. A name without a separator is looked for among the top nodes only.
  void AddItems(const QStringList &Paths);

  TSelectMode SelectMode() const { return FSelectMode; }
  void SetSelectMode(TSelectMode Value) { FSelectMode = Value; }
  bool CollapseOnDrop() const { return FCollapseOnDrop; }
  void SetCollapseOnDrop(bool Value);
  bool ExpandOnDrop() const { return FExpandOnDrop; }
  void SetExpandOnDrop(bool Value);
  TDropPosition DropPosition() const { return FDropPosition; }
  void SetDropPosition(TDropPosition Value) { FDropPosition = Value; }
  int DropDownHeight() const { return FDropHeight; }
  void SetDropDownHeight(int Value) { FDropHeight = Value; }
  // DropDownHeight from a number of rows.
  void SetDropDownCount(int Value);
  bool AutoColumnWidth() const { return FAutoColumnWidth; }
  void SetAutoColumnWidth(bool Value) { FAutoColumnWidth = Value; }
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool TreeShowing() const;

  void SetOnDropDown(TDropDown value) { FOnDropDown = std::move(value); }
  void SetOnCloseUp(TDropUp value) { FOnDropUp = std::move(value); }
  void SetOnChanging(TNotifyEvent value) { FOnChanging = std::move(value); }
  void SetOnChange(TNotifyEvent value) { FOnChange = std::move(value); }

  // Drops the tree (what a drop-down request does).
  void ShowTree();
  // Closes the tree with Node selected; a cancel goes back to the node selected before.
  void CloseUp(bool Canceled, QTreeWidgetItem *Node);
  // A change of the text: held back while the tree is open.
  virtual void Change();

  void showPopup() override { ShowTree(); }
  void hidePopup() override;

  // Node helpers in the tree's absolute order.
  int AbsoluteIndexOf(const QTreeWidgetItem *Node) const;
  QTreeWidgetItem *NodeAt(int Index) const;
  int NodeCount() const;
  QString NodePath(const QTreeWidgetItem *Node) const;

protected:
  virtual TtqComboBoxTreeList *CreateTreeList(QWidget *AOwner);
  virtual void DoCloseUp(bool Canceled);
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void SetShownText(const QString &Text);
  void TreeChange();
  void FormDeactivate(TObject *Sender);
  void FormHide(TObject *Sender);
  void RaiseChange();
  QTreeWidgetItem *BuildPath(const QString &Value, TObject *Data, QHash<QString, QTreeWidgetItem *> &Seen);
  QString CleanPath(QString Value) const;
  QChar SepChar() const;

  TtqComboBoxTreeList *FTreeList = nullptr;
  TtqTreeDropForm *FowTreeDropForm = nullptr;
  int FDropHeight = 200;
  bool FExpandOnDrop = false, FCollapseOnDrop = false;
  TDropPosition FDropPosition = dpAuto;
  QString FOldCaption;
  TDropDown FOnDropDown;
  TDropUp FOnDropUp;
  TSelectMode FSelectMode = smDblClick;
  QTreeWidgetItem *FSelectedNode = nullptr;
  bool FShowTree = false;
  bool FModified = false;
  TNotifyEvent FOnChanging, FOnChange;
  bool FAutoColumnWidth = true;
  TDuplicates FDuplicates = dupIgnore;
  TtqTreeComboBoxStrings FItems{this};
};
