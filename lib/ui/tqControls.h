#pragma once
// Controls shared by every form: the splitter that keeps beside one control and the edit
// pop-up menu whose commands are enabled only when the owner hooks them.
#include "AlignLayout.h"
#include "ImgList.h"
#include "rtlBase.h"
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <array>

// ==== Labelled controls ====
#include "Classes.h"
#include "PageControl.h"
#include "RadioGroup.h"
#include "SysUtils.h"
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <functional>
#include <vector>

class EOutOfResources : public Exception {
  using Exception::Exception;
};

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
using TLabelPositions = unsigned; // bit set of 1u << TLabelPosition
constexpr TLabelPositions LabelPos(TLabelPosition p) { return 1u << p; }
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A label that places itself beside its FocusControl. It lives in the control's parent but
// belongs to the control, which frees it.
class TtqBoundLabel : public QLabel, public TObject {
  Q_OBJECT
public:
  // Named "SubLabel", centred, spacing 3, to the left; the caption is the owner's name.
  explicit TtqBoundLabel(QWidget *AOwner = nullptr);

  int Spacing() const { return FLabelSpacing; }
  void SetSpacing(int Value);
  TLabelPosition Position() const { return FLabelPosition; }
  void SetPosition(TLabelPosition Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  QWidget *FocusControl() const { return FFocusControl; }
  void SetFocusControl(QWidget *Value);
  QString Caption() const { return text(); }
  void SetCaption(const QString &Value);
  // Shown beside its control: the label and the control are visible and the caption is not empty.
  bool Shown() const;
  // Re-places the label beside its control; not shown, it covers the control.
  void AdjustBounds();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  int FLabelSpacing = 3;
  TLabelPosition FLabelPosition = lpLeft;
  TTextLayout FLayout = tlCenter;
  QPointer<QWidget> FFocusControl;
  bool FPlacing = false;
};

// Keeps a control's bound labels in step with it (parent, enabled state, reading direction,
// bounds) and shows each one when the control is visible and Wanted says so.
class TBoundLabelFollower : public QObject {
  Q_OBJECT
public:
  TBoundLabelFollower(QWidget *Control, std::function<std::vector<TtqBoundLabel *>()> Labels,
                      std::function<bool(TtqBoundLabel *)> Wanted);
  // Sets each label's visibility by the rule and re-places it.
  void UpdateVisibility();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *FControl;
  std::function<std::vector<TtqBoundLabel *>()> FLabels;
  std::function<bool(TtqBoundLabel *)> FWanted;
};

// A panel with one bound label and an optional caption drawn in its middle.
class TtqPanel : public QFrame, public TObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ Caption WRITE SetCaption)
public:
  explicit TtqPanel(QWidget *AOwner = nullptr);
  ~TtqPanel() override;

  TtqBoundLabel *LabelOptions() const { return FLabel; }
  bool LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(bool Value);
  int LabelSpacing() const;
  void SetLabelSpacing(int Value);
  TLabelPosition LabelPosition() const;
  void SetLabelPosition(TLabelPosition Value);
  QString LabelCaption() const;
  void SetLabelCaption(const QString &Value);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QPointer<TtqBoundLabel> FLabel;
  bool FLabelVisible = true;
  QString FCaption;
  TBoundLabelFollower *FFollower;
};

class TtqEdit;

// The four labels of an edit, indexed by position.
class TtqEditLabelOptions : public TObject {
public:
  explicit TtqEditLabelOptions(TtqEdit *AControl) : FControl(AControl) {}
  TtqBoundLabel *GetLabel(TLabelPosition Index) const;
  // Copies Value's caption, spacing, layout and alignment onto the edit's label of that position.
  void SetLabel(TLabelPosition Index, const TtqBoundLabel *Value);
  TtqBoundLabel *Above() const { return GetLabel(lpAbove); }
  TtqBoundLabel *Below() const { return GetLabel(lpBelow); }
  TtqBoundLabel *Left() const { return GetLabel(lpLeft); }
  TtqBoundLabel *Right() const { return GetLabel(lpRight); }
  void Assign(const TtqEditLabelOptions &Source);

private:
  TtqEdit *FControl;
};

// The four label texts of an edit, indexed by position.
class TtqEditLabelCaptions : public TObject {
public:
  explicit TtqEditLabelCaptions(TtqEdit *AControl) : FControl(AControl) {}
  QString GetCaption(TLabelPosition Index) const;
  // A text that is not empty adds the position to the edit's LabelVisible.
  void SetCaption(TLabelPosition Index, const QString &Value);
  QString Above() const { return GetCaption(lpAbove); }
  void SetAbove(const QString &Value) { SetCaption(lpAbove, Value); }
  QString Below() const { return GetCaption(lpBelow); }
  void SetBelow(const QString &Value) { SetCaption(lpBelow, Value); }
  QString Left() const { return GetCaption(lpLeft); }
  void SetLeft(const QString &Value) { SetCaption(lpLeft, Value); }
  QString Right() const { return GetCaption(lpRight); }
  void SetRight(const QString &Value) { SetCaption(lpRight, Value); }
  void Assign(const TtqEditLabelCaptions &Source);

private:
  TtqEdit *FControl;
};

using TKeyPressEvent = TEvent<TObject *, QChar &>;

// An edit with up to four bound labels, one per position.
class TtqEdit : public QLineEdit, public TObject {
  Q_OBJECT
public:
  explicit TtqEdit(QWidget *AOwner = nullptr);
  ~TtqEdit() override;

  TLabelPositions LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(TLabelPositions Value);
  int LabelSpacing() const { return FLabelSpacing; }
  void SetLabelSpacing(int Value);
  TtqEditLabelOptions &LabelOptions() { return FLabelOptions; }
  TtqEditLabelCaptions &LabelCaptions() { return FLabelCaptions; }
  // The label of that position, created when missing.
  TtqBoundLabel *SetupInternalLabel(TLabelPosition Position);
  // Typed characters pass through it; a handler that sets Key to 0 swallows the key.
  const TKeyPressEvent &OnKeyPress() const { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent Value) { FOnKeyPress = std::move(Value); }

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  friend class TtqEditLabelCaptions;
  std::array<QPointer<TtqBoundLabel>, 4> FLabels;
  int FLabelSpacing = 3;
  TLabelPositions FLabelVisible = 0;
  TtqEditLabelOptions FLabelOptions{this};
  TtqEditLabelCaptions FLabelCaptions{this};
  TKeyPressEvent FOnKeyPress;
  TBoundLabelFollower *FFollower;
};

// A combo box with one bound label, a read-only edit and a drop-down list as wide as its items.
// The state of an owner-drawn item, as the platform's flags.
enum TOwnerDrawStateFlag { odSelected = 1, odDisabled = 4, odFocused = 16, odDefault = 32, odComboBoxEdit = 4096 };
using TOwnerDrawState = int;
// Draws item Index (-1: the edit area with no item chosen) into Rect on the control's Canvas().
using TDrawItemEvent = TEvent<TObject *, int /*Index*/, const QRect &, TOwnerDrawState>;

class TtqCustomComboBox : public QComboBox, public TObject {
  Q_OBJECT
public:
  explicit TtqCustomComboBox(QWidget *AOwner = nullptr);
  ~TtqCustomComboBox() override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TtqBoundLabel *LabelOptions() const { return FLabel; }
  bool LabelVisible() const { return FLabelVisible; }
  void SetLabelVisible(bool Value);
  int LabelSpacing() const;
  void SetLabelSpacing(int Value);
  TLabelPosition LabelPosition() const;
  void SetLabelPosition(TLabelPosition Value);
  QString GetLabelCaption() const;
  QString LabelCaption() const { return GetLabelCaption(); }
  void SetLabelCaption(const QString &Value);
  int ItemWidth() const { return FItemWidth; } // kept for descendants
  void SetItemWidth(int Value) { FItemWidth = Value; }
  int DropDownWidth() const { return FDropDownWidth; }
  virtual void SetDropDownWidth(int Value);
  int DropDownMaxWidth() const { return FDropDownMaxWidth; }
  virtual void SetDropDownMaxWidth(int Value);
  bool DropDownAutoWidth() const { return FDropDownAutoWidth; }
  virtual void SetDropDownAutoWidth(bool Value);
  // The list's width on drop-down: at least the control's, room for the widest item when
  // DropDownWidth is 0 or less, capped by DropDownMaxWidth or else 500.
  virtual int GetDropDownWidth() const;
  void showPopup() override;

  // Owner-draw style: items and the edit area are drawn by OnDrawItem, or else as DrawText.
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool Value);
  TDrawItemEvent OnDrawItem;
  QPainter *Canvas() const { return FCanvas; } // while an item is drawn
  // The text an owner-drawn item shows: for -1 the control's text; for "name=value" the value,
  // or the name when the value is empty; otherwise the item's text.
  QString DrawText(int Index) const;
  // Draws item Index into Rect as the owner-draw style does.
  void DrawItem(QPainter &Painter, int Index, const QRect &Rect, TOwnerDrawState State);

protected:
  void paintEvent(QPaintEvent *event) override;
  QPointer<TtqBoundLabel> FLabel;

private:
  bool FReadOnly = false;
  bool FLabelVisible = true;
  int FItemWidth = 0;
  int FDropDownWidth = 0;
  int FDropDownMaxWidth = 0;
  bool FDropDownAutoWidth = false;
  bool FOwnerDraw = false;
  QPainter *FCanvas = nullptr;
  TBoundLabelFollower *FFollower;
};

class TtqComboBox;

// The item list of a combo box as strings, objects kept in the items' data.
class TtqComboBoxStrings : public TStrings {
public:
  explicit TtqComboBoxStrings(QComboBox *AComboBox) : FComboBox(AComboBox) {}
  // With a TtqComboBox whose ValueSeperator is set, "name=value" lists the name and keeps the
  // value in Values at the same index.
  // The list refusing an item raises EOutOfResources "Unable to insert a line".
  void Insert(int Index, const QString &S) override;
  void Clear() override;
  void Delete(int Index) override;

protected:
  QString Get(int Index) const override;
  int GetCount() const override;
  TObject *GetObject(int Index) const override;
  void Put(int Index, const QString &S) override;
  void PutObject(int Index, TObject *AObject) override;

private:
  QComboBox *FComboBox;
};

// One value per item of a combo box; its objects are the items' objects.
class TtqComboBoxValues : public TStringList {
public:
  QComboBox *ComboBox = nullptr;

protected:
  TObject *GetObject(int Index) const override;
  void PutObject(int Index, TObject *AObject) override;
};

class TtqComboBox : public TtqCustomComboBox {
  Q_OBJECT
public:
  explicit TtqComboBox(QWidget *AOwner = nullptr);

  TtqComboBoxStrings &Items() { return FItems; }
  TtqComboBoxValues &Values() { return FValues; }
  void SetValues(const TStrings &Value) { FValues.Assign(Value); }
  QChar ValueSeperator() const { return FValueSeperator; }
  void SetValueSeperator(QChar Value) { FValueSeperator = Value; }

private:
  TtqComboBoxStrings FItems{this};
  TtqComboBoxValues FValues;
  QChar FValueSeperator = QChar(0);
};

// A list of controls that does not own them; a freed control drops out by itself.
class TControlList : public TObject {
public:
  int Add(QWidget *AControl);
  QWidget *Extract(QWidget *Item);
  int Remove(QWidget *AControl);
  int IndexOf(const QWidget *AControl) const;
  void Insert(int Index, QWidget *AControl);
  QWidget *First() const { return GetItems(0); }
  QWidget *Last() const { return GetItems(Count() - 1); }
  QWidget *GetItems(int Index) const;
  QWidget *Items(int Index) const { return GetItems(Index); }
  void SetItems(int Index, QWidget *AControl);
  int Count() const;

private:
  void Pack() const;
  mutable std::vector<QPointer<QWidget>> FList;
};

// ==== Control value functions ====

// A control of the library that reads and writes its own value (the grid implements it).
class TControlValue {
public:
  virtual ~TControlValue() = default;
  virtual QString GetControlValueText() const = 0;
  // False when the value does not fit; the caller then treats the control as any other.
  virtual bool SetControlValueText(const QString &) { return false; }
};

// A list view: a list whose items may carry check boxes. A plain QListWidget is a list box.
class TListView : public QListWidget {
  Q_OBJECT
public:
  using QListWidget::QListWidget;
  bool Checkboxes() const { return FCheckboxes; }
  // Gives every item (and every item added later through AddItem) a check box.
  void SetCheckboxes(bool Value);
  QListWidgetItem *AddItem(const QString &Caption);

private:
  bool FCheckboxes = false;
};

enum TEnableOption : unsigned char { eoChildren = 1, eoLabels = 2, eoChildrenOnly = 4 };
using TEnableOptions = unsigned char;
constexpr TEnableOptions DefaultEnableOptions = eoChildren | eoLabels;

bool EnableControlTree(QWidget *Control, bool Enable, const std::vector<QWidget *> &Exclude,
                       TEnableOptions Options = DefaultEnableOptions);
bool EnableControls(QWidget *Control, bool Enable, TEnableOptions Options = DefaultEnableOptions);
bool EnableControlArray(const std::vector<QWidget *> &Controls, bool Enable);

// Replaces the items of a combo box, list view or list box, keeps the selection or selects
// Text, and with Index >= 0 places Text at Index.
void SetControlItems(QWidget *Control, const TStrings *Items, const QString &Text = QString(), int Index = -1);
void SetControlItemStrings(QWidget *Control, const QStringList &Items, const QString &Text = QString(), int Index = -1);
void SetControlItemIntegers(QWidget *Control, const std::vector<int> &Items, const QString &Text = QString(),
                            int Index = -1);

// -32768 means no value throughout. Button controls refuse text; they take numbers.
bool SetControlText(QWidget *Control, const QString &Value);
bool SetControlText(QTreeWidgetItem *Node, const QString &Value);
bool SetControlText(QListWidgetItem *Item, const QString &Value);
bool SetControlInteger(QWidget *Control, int Value);
bool SetControlFloat(QWidget *Control, double Value);
QString GetControlText(const QObject *Control, const QString &Default = QString(), int Index = 0);
QString GetControlText(const TStrings *Strings, const QString &Default = QString(), int Index = 0);
QString GetControlText(const QTreeWidgetItem *Node, const QString &Default = QString(), int Index = 0);
QString GetControlText(const QListWidgetItem *Item, const QString &Default = QString(), int Index = 0);
template <class T> int GetControlInteger(const T *Control, int Default = MissingValue, int Index = 0);
template <class T> double GetControlFloat(const T *Control, double Default = MissingDouble, int Index = 0);
// A disabled control is unchecked.
bool IsControlChecked(const QObject *Component);
bool IsControlChecked(const QListWidgetItem *Item);

// Tree search compares column 0 ignoring case. NodeType -1 matches any item type. A node's Data
// is the pointer kept as void* under Qt::UserRole of column 0.
QTreeWidgetItem *FindChildNode(const QTreeWidgetItem *Node, const QString &Text, int NodeType = -1, int StartIndex = 0);
QTreeWidgetItem *FindTreeNode(const QTreeWidget *Nodes, const QString &Text, int NodeType = -1, int StartIndex = 0);
QTreeWidgetItem *FindTreeNodeByData(const QTreeWidget *Nodes, const void *Data, int StartIndex = 0);
QString GetTreeNodePath(const QTreeWidgetItem *Node, const QString &Separator);

bool IsAncestorOf(const QObject *Ancestor, const QObject *Component);
// Visible up the parent chain, and the active page of every enclosing page control.
bool IsControlShowing(const QWidget *Control);
TTabSheet *GetParentTabSheet(QWidget *Control);
QWidget *FindParentForm(QWidget *Control);
QRect GetControlScreenRect(const QWidget *Control);

// Stacks the children of Container: aligned ones along the edges, the others one after another
// (vertically, or horizontally) in one column, with room for their bound labels when Options
// has 1. Alignment: vertical 1 centred, 2 right, else left; horizontal 4 middle, 5 bottom, else
// top. Margins of unaligned children are kept in the container's align layout when it has one.
void ArrangeControls(QWidget *Container, bool Horizontal, unsigned char Alignment, int Options);
// The margins ArrangeControls keeps for a control.
QMargins ControlMargins(const QWidget *Control);
void SetControlMargins(QWidget *Control, const QMargins &Margins);

namespace tqControlsDetail {
int TextToInteger(const QString &T, int Default);
double TextToFloat(const QString &T, double Default);
QString FloatText(double Value);
} // namespace tqControlsDetail

template <class T> int GetControlInteger(const T *Control, int Default, int Index) {
  return tqControlsDetail::TextToInteger(GetControlText(Control, QString::number(Default), Index), Default);
}
template <class T> double GetControlFloat(const T *Control, double Default, int Index) {
  return tqControlsDetail::TextToFloat(GetControlText(Control, tqControlsDetail::FloatText(Default), Index), Default);
}

// ==== Grid ====
// The grid of every table. It keeps no cell data: texts come from OnGetCell and edits go to
// OnSetCell; only the titles of row 0 and column 0 are kept. Scrolling is by whole rows and
// columns and only visible cells are drawn, so a grid of millions of rows costs no more than a
// small one; row heights are kept only for rows that differ from the default.
#include "Classes.h"
#include <QAbstractScrollArea>
#include <QFlags>
#include <QFont>
#include <QLineEdit>
#include <map>
#include <memory>
#include <vector>

class QListWidget;
class QToolButton;

enum THorizontalAlignment { haLeft, haCenter, haRight, haJustify };
enum TVerticalAlignment { vaTop, vaMiddle, vaBottom, vaJustify };
enum TDrawGridOption { goAutoColWidth = 0x1, goAutoRowHeight = 0x2, goWordWrap = 0x4 };
using TDrawGridOptions = QFlags<TDrawGridOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TDrawGridOptions)
enum TGridSelect { gsRows = 0x1, gsCols = 0x2 };
using TGridSelection = QFlags<TGridSelect>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridSelection)
// The draw grid's own options.
enum TGridOption {
  goFixedVertLine = 0x1,
  goFixedHorzLine = 0x2,
  goVertLine = 0x4,
  goHorzLine = 0x8,
  goRangeSelect = 0x10,
  goDrawFocusSelected = 0x20,
  goRowMoving = 0x40,
  goEditing = 0x80,
  goTabs = 0x100,
  goRowSelect = 0x200,
};
using TGridOptions = QFlags<TGridOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)
enum TGridDrawStateItem { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
using TGridDrawState = QFlags<TGridDrawStateItem>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)
enum TEditStyle { esSimple, esEllipsis, esPickList };

struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TGridRect &) const = default;
};

class TtqGrid;
using TOnDrawCellEvent = TEvent<TObject *, int, int, QRect, TGridDrawState, QString &>;
using TOnDrawCheckEvent = TEvent<TObject *, int, int, QRect, bool>;
using TOnGetCellSize = TEvent<TObject *, int, int, QRect, TDrawGridOptions, int &, int &>;
using TOnCellSizedEvent = TEvent<TObject *, int>;
using TOnRowChecked = TEvent<TObject *, int, bool &>;
using TOnDeleteCol = TEvent<TObject *, int, bool &>;
using TOnDeleteRow = TEvent<TObject *, int, bool &>;
using TOnCanEditCell = TEvent<TObject *, int, int, bool &>;
using TOnGetEditStyle = TEvent<TObject *, int, int, TEditStyle &>;
using TOnGetEditList = TEvent<TObject *, int, int, TStrings *>;
using TGetEditEvent = TEvent<TObject *, int, int, QString &>;          // Sender, ACol, ARow, var Value
using TSetEditEvent = TEvent<TObject *, int, int, const QString &>;    // Sender, ACol, ARow, Value
using TSelectCellEvent = TEvent<TObject *, int, int, bool &>;          // Sender, ACol, ARow, var CanSelect
using TMovedEvent = TEvent<TObject *, int, int>;                       // Sender, FromIndex, ToIndex
using TGridKeyEvent = TEvent<TObject *, int &, Qt::KeyboardModifiers>; // a Key set to 0 is not handled further
// Sender, Button, Shift, DoubleClick, X, Y (viewport coordinates)
using TGridMouseEvent = TEvent<TObject *, Qt::MouseButton, Qt::KeyboardModifiers, bool, int, int>;

// The in-place editor: a line edit with an ellipsis or drop-down button and a pick list.
class TtqInplaceEditor : public QLineEdit, public TObject {
  Q_OBJECT
public:
  explicit TtqInplaceEditor(TtqGrid *Grid);
  TEditStyle EditStyle() const { return FEditStyle; }
  void SetEditStyle(TEditStyle Value);
  int DropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(int Value) { FDropDownRows = Value; }
  bool ListVisible() const;
  void DropDown();
  void CloseUp(bool Accept);
  QListWidget *PickList() const { return FPickList; }
  const TNotifyEvent &OnMove() const { return FOnMove; }
  void SetOnMove(TNotifyEvent Value) { FOnMove = std::move(Value); }
  const TNotifyEvent &OnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
  const TNotifyEvent &OnHide() const { return FOnHide; }
  void SetOnHide(TNotifyEvent Value) { FOnHide = std::move(Value); }

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ButtonClick();
  TtqGrid *FGrid;
  QToolButton *FButton;
  QListWidget *FPickList = nullptr; // a popup window, owned by the editor
  TEditStyle FEditStyle = esSimple;
  int FDropDownRows = 8;
  TNotifyEvent FOnMove, FOnShow, FOnHide;
  friend class TtqGrid;
};

class TtqGrid : public QAbstractScrollArea, public TObject, public TControlValue {
  Q_OBJECT
public:
  explicit TtqGrid(QWidget *parent = nullptr);
  ~TtqGrid() override;

  // -- the draw grid's shape
  int ColCount() const { return FColCount; }
  void SetColCount(int Value);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int Value);
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int Value);
  int DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int Value); // resets every column
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int Value); // resets every row
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Value);
  int RowHeights(int ARow) const;
  void SetRowHeights(int ARow, int Value);
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions Value);

  // -- position and selection
  int Col() const { return FCol; }
  void SetCol(int Value) { FocusCell(Value, FRow, false); }
  int Row() const { return FRow; }
  void SetRow(int Value) { FocusCell(FCol, Value, false); }
  TGridRect Selection() const { return FSelection; }
  void SetSelection(const TGridRect &Value);
  int TopRow() const { return FTopRow; }
  void SetTopRow(int Value);
  int LeftCol() const { return FLeftCol; }
  void SetLeftCol(int Value);
  int VisibleRowCount() const; // non-fixed rows wholly in view
  int VisibleColCount() const;
  int BottomRow() const;
  void SetBottomRow(int Value);
  int RightCol() const;
  void SetRightCol(int Value);
  // The cell under a point of the viewport; false (and -1, -1) outside every cell.
  bool MouseToCell(int X, int Y, int &ACol, int &ARow) const;
  QRect CellRect(int ACol, int ARow) const;
  // Moves a row with its height and check state; fires OnRowMoved.
  void MoveRow(int FromIndex, int ToIndex);
  // The painter while the grid paints (drawing hooks draw on it), else nullptr.
  QPainter *Canvas() const { return FCanvas; }

  // -- cells
  QString Cells(int iCol, int iRow) const { return GetCells(iCol, iRow); }
  void SetCellsText(int iCol, int iRow, const QString &Value) { SetCells(iCol, iRow, Value); }
  bool RowChecked(int iRow) const { return GetRowChecked(iRow); }
  // The value other code reads generically: the checked rows' first cells joined by ";", or the
  // current row's first cell when rows have no check boxes.
  QString GetControlValueText() const override;
  virtual QString GetCells(int iCol, int iRow) const;
  virtual void SetCells(int iCol, int iRow, const QString &Value);
  virtual bool GetRowChecked(int iRow) const;
  virtual void SetRowChecked(int iRow, bool Value);
  QString GetEditText(int ACol, int ARow) const { return GetCells(ACol, ARow); }
  void SetEditText(int ACol, int ARow, const QString &Value) { SetCells(ACol, ARow, Value); }

  TStrings *ColTitles() const { return FColTitles.get(); }
  void SetColTitles(const TStrings &Value) { FColTitles->Assign(Value); }
  void SetColTitles(const QStringList &Value);
  TStrings *RowTitles() const { return FRowTitles.get(); }
  void SetRowTitles(const TStrings &Value) { FRowTitles->Assign(Value); }
  void SetRowTitles(const QStringList &Value);

  // -- look and sizing
  bool AlwaysDrawSelected() const { return FAlwaysDrawSelected; }
  void SetAlwaysDrawSelected(bool Value);
  int CellMargin() const { return FCellMargin; }
  void SetCellMargin(int Value);
  int MaxRowHeight() const { return FMaxRowHeight; }
  void SetMaxRowHeight(int Value);
  int MaxColWidth() const { return FMaxColWidth; }
  void SetMaxColWidth(int Value);
  bool StretchLastColumn() const { return FStretchLastColumn; }
  void SetStretchLastColumn(bool Value);
  TDrawGridOptions DefaultOptions() const { return FDefaultOptions; }
  void SetDefaultOptions(TDrawGridOptions Value);
  THorizontalAlignment DefaultColAlignment() const { return FDefaultColAlignment; }
  void SetDefaultColAlignment(THorizontalAlignment Value);
  TVerticalAlignment DefaultRowAlignment() const { return FDefaultRowAlignment; }
  void SetDefaultRowAlignment(TVerticalAlignment Value);
  QFont FixedColFont() const { return FFixedColFont; }
  void SetFixedColFont(const QFont &Value);
  TDrawGridOptions FixedColOptions() const { return FFixedColOptions; }
  void SetFixedColOptions(TDrawGridOptions Value);
  THorizontalAlignment FixedColAlignment() const { return FFixedColAlignment; }
  void SetFixedColAlignment(THorizontalAlignment Value);
  QFont FixedRowFont() const { return FFixedRowFont; }
  void SetFixedRowFont(const QFont &Value);
  TDrawGridOptions FixedRowOptions() const { return FFixedRowOptions; }
  void SetFixedRowOptions(TDrawGridOptions Value);
  TVerticalAlignment FixedRowAlignment() const { return FFixedRowAlignment; }
  void SetFixedRowAlignment(TVerticalAlignment Value);
  bool ReadOnly() const { return !(FOptions & goEditing); }
  void SetReadOnly(bool Value);
  int DropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(int Value);
  bool DroppedDown() const { return FEditor && FEditor->ListVisible(); }
  TtqInplaceEditor *InplaceEditor() const { return FEditor; }
  bool EditorMode() const;
  void SetEditorMode(bool Value);
  TGridSelection AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(TGridSelection Value);
  TGridSelection Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(TGridSelection Value);
  QSize CheckSize();
  int CheckPadding() const { return FCheckPadding; }

  // -- selection operations (each answers whether the current cell, row or column is included)
  bool SelectCell(int iCol, int iRow);
  bool SelectCol(int iCol);
  bool SelectRow(int iRow);
  void SelectAll();
  void SelectNone();
  bool CellSelected(int iCol, int iRow) const;
  bool ColSelected(int iCol) const;
  bool RowSelected(int iRow) const;
  void InvalidateCell(int iCol, int iRow);
  void InvalidateCol(int iCol);
  void InvalidateRow(int iRow);
  void InvalidateGrid() { viewport()->update(); }

  // -- deleting and the clipboard
  virtual void DeleteColumn(int ACol);
  virtual void DeleteRow(int ARow);
  void DeleteSelection();
  void CutSelection();
  void CopySelection();
  void PasteSelection();
  void Paste(const QString &Value, const TGridRect &CellRect, bool ExpandRows, bool ExpandCols);
  // The text CopySelection puts on the clipboard.
  QString SelectionText() const;

  // -- drawing
  virtual void DrawCell(int ACol, int ARow, QRect Rect, TGridDrawState State);
  void DrawCheck(int ACol, int ARow, QRect ARect, bool Checked);
  void DrawCellText(int ACol, int ARow, QRect ARect, int X, int Y, const QString &Text, TGridDrawState State);
  bool SetCellSize(int ACol, int ARow, QRect ARect, TDrawGridOptions Options, int &Width, int &Height);
  TDrawGridOptions CellOptions(int ACol, int ARow) const;

  // -- events
  const TGetEditEvent &OnGetCell() const { return FOnGetCell; }
  void SetOnGetCell(TGetEditEvent Value) { FOnGetCell = std::move(Value); }
  const TSetEditEvent &OnSetCell() const { return FOnSetCell; }
  void SetOnSetCell(TSetEditEvent Value) { FOnSetCell = std::move(Value); }
  const TNotifyEvent &OnPreDrawGrid() const { return FOnPreDrawGrid; }
  void SetOnPreDrawGrid(TNotifyEvent Value) { FOnPreDrawGrid = std::move(Value); }
  const TNotifyEvent &OnPostDrawGrid() const { return FOnPostDrawGrid; }
  void SetOnPostDrawGrid(TNotifyEvent Value) { FOnPostDrawGrid = std::move(Value); }
  const TOnDrawCellEvent &OnPreDrawCell() const { return FOnPreDrawCell; }
  void SetOnPreDrawCell(TOnDrawCellEvent Value) { FOnPreDrawCell = std::move(Value); }
  const TOnDrawCellEvent &OnDrawCell() const { return FOnDrawCell; }
  void SetOnDrawCell(TOnDrawCellEvent Value) { FOnDrawCell = std::move(Value); }
  const TOnDrawCellEvent &OnPostDrawCell() const { return FOnPostDrawCell; }
  void SetOnPostDrawCell(TOnDrawCellEvent Value) { FOnPostDrawCell = std::move(Value); }
  const TOnDrawCheckEvent &OnDrawCheck() const { return FOnDrawCheck; }
  void SetOnDrawCheck(TOnDrawCheckEvent Value) { FOnDrawCheck = std::move(Value); }
  const TOnGetCellSize &OnGetCellSize() const { return FOnGetCellSize; }
  void SetOnGetCellSize(TOnGetCellSize Value) { FOnGetCellSize = std::move(Value); }
  const TOnCellSizedEvent &OnColumnSized() const { return FOnColumnSized; }
  void SetOnColumnSized(TOnCellSizedEvent Value) { FOnColumnSized = std::move(Value); }
  const TOnCellSizedEvent &OnRowSized() const { return FOnRowSized; }
  void SetOnRowSized(TOnCellSizedEvent Value) { FOnRowSized = std::move(Value); }
  const TOnDeleteCol &OnDeleteCol() const { return FOnDeleteCol; }
  void SetOnDeleteCol(TOnDeleteCol Value) { FOnDeleteCol = std::move(Value); }
  const TOnDeleteRow &OnDeleteRow() const { return FOnDeleteRow; }
  void SetOnDeleteRow(TOnDeleteRow Value) { FOnDeleteRow = std::move(Value); }
  const TNotifyEvent &OnEditButtonClick() const { return FOnEditButtonClick; }
  void SetOnEditButtonClick(TNotifyEvent Value) { FOnEditButtonClick = std::move(Value); }
  const TOnCanEditCell &OnCanEditCell() const { return FOnCanEditCell; }
  void SetOnCanEditCell(TOnCanEditCell Value) { FOnCanEditCell = std::move(Value); }
  const TOnGetEditList &OnGetEditList() const { return FOnGetEditList; }
  void SetOnGetEditList(TOnGetEditList Value) { FOnGetEditList = std::move(Value); }
  const TOnGetEditStyle &OnGetEditStyle() const { return FOnGetEditStyle; }
  void SetOnGetEditStyle(TOnGetEditStyle Value) { FOnGetEditStyle = std::move(Value); }
  const TOnRowChecked &OnRowChecked() const { return FOnRowChecked; }
  void SetOnRowChecked(TOnRowChecked Value) { FOnRowChecked = std::move(Value); }
  const TSelectCellEvent &OnSelectCell() const { return FOnSelectCell; }
  void SetOnSelectCell(TSelectCellEvent Value) { FOnSelectCell = std::move(Value); }
  const TNotifyEvent &OnTopLeftChanged() const { return FOnTopLeftChanged; }
  void SetOnTopLeftChanged(TNotifyEvent Value) { FOnTopLeftChanged = std::move(Value); }
  const TMovedEvent &OnRowMoved() const { return FOnRowMoved; }
  void SetOnRowMoved(TMovedEvent Value) { FOnRowMoved = std::move(Value); }
  const TGridKeyEvent &OnKeyDown() const { return FOnKeyDown; }
  void SetOnKeyDown(TGridKeyEvent Value) { FOnKeyDown = std::move(Value); }
  const TGridMouseEvent &OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TGridMouseEvent Value) { FOnMouseDown = std::move(Value); }

protected:
  virtual TtqInplaceEditor *CreateEditor();
  virtual bool CanEditShow() const;
  virtual TEditStyle GetEditStyle(int ACol, int ARow) const;
  virtual void SizeChanged(int OldColCount, int OldRowCount);
  // Moves the current cell (extending the selection from the anchor when Extend); OnSelectCell
  // may refuse. True when the cell is now the current one.
  bool FocusCell(int ACol, int ARow, bool Extend);

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool event(QEvent *event) override;

private:
  friend class TtqInplaceEditor;
  void TitlesChanged(TObject *Sender);
  void UpdateScrollBars();
  int MaxTopRow() const;
  int MaxLeftCol() const;
  void SetTopLeft(int ALeft, int ATop);
  void ScrollInView(int ACol, int ARow);
  int FixedWidth() const;
  int FixedHeight() const;
  int ColX(int ACol) const; // viewport x of a visible column, -1 when not in view
  int RowY(int ARow) const;
  bool OnCheckBox(int X, int Y, int &ARow) const;
  QRect CheckRect(QRect Cell);
  void CommitEditor();
  void HideEditor(bool Commit);
  void ShowEditor(const QString *FirstChar = nullptr);
  void RefreshSelection(bool Extend);
  TGridRect NormalSelection(int ACol, int ARow, bool Extend) const;
  void FillPickList();
  bool IsFontChanged(const QFont &F) const { return !(F == font()); }

  int FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  int FDefaultColWidth = 64, FDefaultRowHeight = 24;
  std::vector<int> FColWidthList;
  std::map<int, int> FRowHeightMap; // only rows that differ from DefaultRowHeight
  TGridOptions FOptions;
  int FCol = 1, FRow = 1, FAnchorCol = 1, FAnchorRow = 1;
  TGridRect FSelection{1, 1, 1, 1};
  int FTopRow = 1, FLeftCol = 1;
  QPainter *FCanvas = nullptr;
  bool FUpdatingScroll = false;
  int FMouseMode = 0; // 0 none, 1 selecting, 2 moving a row, 3 pressed a check box
  int FMoveFrom = -1;

  bool FAlwaysDrawSelected = true;
  int FCellMargin = 0;
  int FMaxRowHeight = 0, FMaxColWidth = 0;
  bool FStretchLastColumn = false;
  TDrawGridOptions FDefaultOptions = goAutoColWidth | goAutoRowHeight;
  THorizontalAlignment FDefaultColAlignment = haLeft;
  TVerticalAlignment FDefaultRowAlignment = vaMiddle;
  QFont FFixedColFont;
  bool FFixedColFontChanged = false;
  TDrawGridOptions FFixedColOptions = goAutoColWidth | goAutoRowHeight;
  THorizontalAlignment FFixedColAlignment = haRight;
  QFont FFixedRowFont;
  bool FFixedRowFontChanged = false;
  TDrawGridOptions FFixedRowOptions = goAutoColWidth | goAutoRowHeight;
  TVerticalAlignment FFixedRowAlignment = vaMiddle;
  std::unique_ptr<TStringList> FColTitles, FRowTitles;
  int FDropDownRows = 8;
  TtqInplaceEditor *FEditor = nullptr; // a child of the viewport
  bool FEditorShowing = false;
  int FEditCol = -1, FEditRow = -1;
  TGridSelection FAutoCheck;
  TGridSelection FCheckboxes;
  std::vector<bool> FRowChecked;
  QSize FCheckSize;
  int FCheckPadding = 4;
  TGetEditEvent FOnGetCell;
  TSetEditEvent FOnSetCell;
  TNotifyEvent FOnPreDrawGrid;
  TNotifyEvent FOnPostDrawGrid;
  TOnDrawCellEvent FOnPreDrawCell;
  TOnDrawCellEvent FOnDrawCell;
  TOnDrawCellEvent FOnPostDrawCell;
  TOnDrawCheckEvent FOnDrawCheck;
  TOnGetCellSize FOnGetCellSize;
  TOnCellSizedEvent FOnColumnSized;
  TOnCellSizedEvent FOnRowSized;
  TOnDeleteCol FOnDeleteCol;
  TOnDeleteRow FOnDeleteRow;
  TNotifyEvent FOnEditButtonClick;
  TOnCanEditCell FOnCanEditCell;
  TOnGetEditList FOnGetEditList;
  TOnGetEditStyle FOnGetEditStyle;
  TOnRowChecked FOnRowChecked;
  TSelectCellEvent FOnSelectCell;
  TNotifyEvent FOnTopLeftChanged;
  TMovedEvent FOnRowMoved;
  TGridKeyEvent FOnKeyDown;
  TGridMouseEvent FOnMouseDown;
};

// ==== Splitter and edit popup menu ====

// A named bitmap the program does not have.
class EResNotFound : public Exception {
  using Exception::Exception;
};

class TtqSplitter : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TtqSplitter(QWidget *parent = nullptr);

  QWidget *FocusControl() const { return FFocusControl; }
  // Beside this control: same parent and alignment, 3 pixels thick, shown only when the control
  // is aligned to a side. Forgotten when the control is freed.
  void SetFocusControl(QWidget *Value);
  // Kept for the owner; the splitter itself does not apply it.
  int Percent() const { return FPercent; }
  void SetPercent(int value) { FPercent = value; }
  // After the user dragged the splitter.
  const TNotifyEvent &OnMoved() const { return FOnMoved; }
  void SetOnMoved(TNotifyEvent value) { FOnMoved = std::move(value); }
  // Re-places the splitter beside its control.
  void RequestAlign();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  TAlign ControlAlign() const;
  int FPercent = 0;
  bool FMoving = false;
  QPointer<QWidget> FFocusControl;
  QPointer<TAlignLayout> FLayout; // the layout whose align changes we follow
  TNotifyEvent FOnMoved;
  QPoint FDownPos;
  int FDownExtent = 0;
  bool FDragging = false;
};

class TtqCustomPopupMenu : public QMenu, public TObject {
  Q_OBJECT
public:
  // Builds Undo, -, Cut, Copy, Paste, Delete, -, Select All, Select None.
  explicit TtqCustomPopupMenu(QWidget *AOwner = nullptr);

  // Adds an item with Caption and OnClick to Parent (the menu itself when nullptr); Resource names
  // its glyph ("TQ_COPY" ...). An unknown Resource raises EResNotFound and adds nothing.
  QAction *CreateItem(QMenu *Parent, const QString &Caption, TNotifyEvent OnClick, const QString &Resource);
  // The image list set on the menu, else the menu's own (made with the first glyph).
  TImageList *Images() const { return FMenuImages ? FMenuImages.data() : FImages; }
  void SetImages(TImageList *Value) { FMenuImages = Value; }

  const TNotifyEvent &OnUndo() const { return FOnUndo; }
  void SetOnUndo(TNotifyEvent value) { FOnUndo = std::move(value); }
  const TNotifyEvent &OnCut() const { return FOnCut; }
  void SetOnCut(TNotifyEvent value) { FOnCut = std::move(value); }
  const TNotifyEvent &OnCopy() const { return FOnCopy; }
  void SetOnCopy(TNotifyEvent value) { FOnCopy = std::move(value); }
  const TNotifyEvent &OnPaste() const { return FOnPaste; }
  void SetOnPaste(TNotifyEvent value) { FOnPaste = std::move(value); }
  const TNotifyEvent &OnDelete() const { return FOnDelete; }
  void SetOnDelete(TNotifyEvent value) { FOnDelete = std::move(value); }
  const TNotifyEvent &OnSelectAll() const { return FOnSelectAll; }
  void SetOnSelectAll(TNotifyEvent value) { FOnSelectAll = std::move(value); }
  const TNotifyEvent &OnSelectNone() const { return FOnSelectNone; }
  void SetOnSelectNone(TNotifyEvent value) { FOnSelectNone = std::move(value); }
  // Fired each time the menu is about to show; it may disable more items.
  const TNotifyEvent &OnPopup() const { return FOnPopup; }
  void SetOnPopup(TNotifyEvent value) { FOnPopup = std::move(value); }

protected:
  // The popup step, run as the menu is about to show: fires OnPopup.
  virtual void Popup();
  QAction *FUndo, *FCut, *FCopy, *FPaste, *FDelete, *FSelectAll, *FSelectNone;
  TNotifyEvent FOnUndo, FOnCut, FOnCopy, FOnPaste, FOnDelete, FOnSelectAll, FOnSelectNone;
  // The seven edit items with their events, in menu order.
  std::array<std::pair<QAction *, const TNotifyEvent *>, 7> EditItems() const;

private:
  TNotifyEvent FOnPopup;
  TImageList *FImages = nullptr; // owned by the menu
  QPointer<TImageList> FMenuImages;
};

class TtqPopupMenu : public TtqCustomPopupMenu {
  Q_OBJECT
public:
  using TtqCustomPopupMenu::TtqCustomPopupMenu;

protected:
  // Each edit item is enabled around OnPopup, then stays enabled only when its event is hooked.
  void Popup() override;
};

// ==== end ====
