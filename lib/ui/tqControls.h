#pragma once
// Controls shared by every form: the splitter that keeps beside one control and the edit
// pop-up menu whose commands are enabled only when the owner hooks them.
#include "AlignLayout.h"
#include "rtlBase.h"
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <array>

// ==== Labelled controls ====


// ==== Control value functions ====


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
  TNotifyEvent FOnMove, FOnShow, FOnHide;

protected:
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
  friend class TtqGrid;
};

class TtqGrid : public QAbstractScrollArea, public TObject {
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
  TGetEditEvent OnGetCell;
  TSetEditEvent OnSetCell;
  TNotifyEvent OnPreDrawGrid, OnPostDrawGrid;
  TOnDrawCellEvent OnPreDrawCell, OnDrawCell, OnPostDrawCell;
  TOnDrawCheckEvent OnDrawCheck;
  TOnGetCellSize OnGetCellSize;
  TOnCellSizedEvent OnColumnSized, OnRowSized;
  TOnDeleteCol OnDeleteCol;
  TOnDeleteRow OnDeleteRow;
  TNotifyEvent OnEditButtonClick;
  TOnCanEditCell OnCanEditCell;
  TOnGetEditList OnGetEditList;
  TOnGetEditStyle OnGetEditStyle;
  TOnRowChecked OnRowChecked;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;
  TMovedEvent OnRowMoved;
  TGridKeyEvent OnKeyDown;
  TGridMouseEvent OnMouseDown;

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
