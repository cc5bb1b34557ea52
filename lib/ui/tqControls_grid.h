/*
 * Declares a grid widget built on QAbstractScrollArea, its in-place line editor, and the flag
 * sets, rectangle and event signatures they share. TtqGrid holds the grid's shape, the current
 * cell with its anchor and selection rectangle, the titles, the row check states and the editor
 * pointer. Cell text passes through the virtual GetCells and SetCells, so a subclass can replace
 * where values live. The editor keeps a pointer back to its grid, and each class is the other's
 * friend, so each can reach the other's private state. Drawing runs through DrawCell and the
 * drawing hooks, which paint on Canvas while a paint is under way.
 */
#pragma once
// The grid of every table. It keeps no cell data: texts come from OnGetCell and edits go to
// OnSetCell; only the titles of row 0 and column 0 are kept. Scrolling is by whole rows and
// columns and only visible cells are drawn, so a grid of millions of rows costs no more than a
// small one; row heights are kept only for rows that differ from the default.
#include "Classes.h"
#include "tqControls_values.h"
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
// Bit values, so several options combine into one TDrawGridOptions through QFlags.
enum TDrawGridOption { goAutoColWidth = 0x1, goAutoRowHeight = 0x2, goWordWrap = 0x4 };
using TDrawGridOptions = QFlags<TDrawGridOption>;
// Gives the enum values an operator| that yields TDrawGridOptions, not int, so member defaults
// such as goAutoColWidth | goAutoRowHeight type-check.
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
  // ReadOnly() is defined as the absence of this bit.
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

// A block of cells given by column and row indices. The grid's selection starts as {1, 1, 1, 1},
// which matches the current cell at column 1, row 1.
struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  // The defaulted comparison compares all four fields member by member.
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
  // The grid pointer is kept in FGrid, so an editor stays bound to the one grid that made it.
  explicit TtqInplaceEditor(TtqGrid *Grid);
  TEditStyle EditStyle() const { return FEditStyle; }
  void SetEditStyle(TEditStyle Value);
  int DropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(int Value) { FDropDownRows = Value; }
  // ListVisible, DropDown and CloseUp work on FPickList, the pop-up list used by the esPickList
  // style.
  bool ListVisible() const;
  void DropDown();
  void CloseUp(bool Accept);
  QListWidget *PickList() const { return FPickList; }
  // The move, show and hide notifications are stored here. They sit beside the moveEvent,
  // showEvent and hideEvent overrides below.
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
  // The editor installs itself as an event filter, which lets it see events of other objects such
  // as its pick list.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ButtonClick();
  TtqGrid *FGrid;
  QToolButton *FButton;
  QListWidget *FPickList = nullptr; // a popup window, owned by the editor
  TEditStyle FEditStyle = esSimple;
  // Starts at 8, the same default as the grid's own FDropDownRows.
  int FDropDownRows = 8;
  TNotifyEvent FOnMove, FOnShow, FOnHide;
  // Mutual with the friend declaration in TtqGrid, so grid and editor read each other's private
  // fields directly.
  friend class TtqGrid;
};

// Besides being a widget and a TObject, the grid is a TControlValue, whose text
// GetControlValueText supplies.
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
  // Column widths and row heights are read per index. They are backed by FColWidthList and
  // FRowHeightMap.
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Value);
  int RowHeights(int ARow) const;
  void SetRowHeights(int ARow, int Value);
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions Value);

  // -- position and selection
  int Col() const { return FCol; }
  // Goes through FocusCell without extending the selection, so the same rules apply as for
  // keyboard or mouse moves. FocusCell's bool answer is dropped.
  void SetCol(int Value) { FocusCell(Value, FRow, false); }
  int Row() const { return FRow; }
  // Like SetCol, but it keeps the column and changes the row.
  void SetRow(int Value) { FocusCell(FCol, Value, false); }
  TGridRect Selection() const { return FSelection; }
  // Sets the whole selection rectangle directly, without going through FocusCell.
  void SetSelection(const TGridRect &Value);
  int TopRow() const { return FTopRow; }
  void SetTopRow(int Value);
  int LeftCol() const { return FLeftCol; }
  void SetLeftCol(int Value);
  int VisibleRowCount() const; // non-fixed rows wholly in view
  int VisibleColCount() const;
  // BottomRow and RightCol have setters, so a caller can scroll by naming the last row or column
  // to show instead of the first.
  int BottomRow() const;
  void SetBottomRow(int Value);
  int RightCol() const;
  void SetRightCol(int Value);
  // The cell under a point of the viewport; false (and -1, -1) outside every cell.
  bool MouseToCell(int X, int Y, int &ACol, int &ARow) const;
  // The viewport rectangle of one cell.
  QRect CellRect(int ACol, int ARow) const;
  // Moves a row with its height and check state; fires OnRowMoved.
  void MoveRow(int FromIndex, int ToIndex);
  // The painter while the grid paints (drawing hooks draw on it), else nullptr.
  QPainter *Canvas() const { return FCanvas; }

  // -- cells
  QString Cells(int iCol, int iRow) const { return GetCells(iCol, iRow); }
  // Cells and SetCellsText are non-virtual wrappers over the virtual GetCells and SetCells, so
  // overrides in a subclass apply to these too.
  void SetCellsText(int iCol, int iRow, const QString &Value) { SetCells(iCol, iRow, Value); }
  bool RowChecked(int iRow) const { return GetRowChecked(iRow); }
  // The value other code reads generically: the checked rows' first cells joined by ";", or the
  // current row's first cell when rows have no check boxes.
  QString GetControlValueText() const override;
  // Virtual so a subclass can keep its own cell store. Every public text accessor here funnels
  // into these two.
  virtual QString GetCells(int iCol, int iRow) const;
  virtual void SetCells(int iCol, int iRow, const QString &Value);
  virtual bool GetRowChecked(int iRow) const;
  virtual void SetRowChecked(int iRow, bool Value);
  // The editor's text accessors are plain aliases of the cell accessors, so there is no separate
  // edit buffer.
  QString GetEditText(int ACol, int ARow) const { return GetCells(ACol, ARow); }
  void SetEditText(int ACol, int ARow, const QString &Value) { SetCells(ACol, ARow, Value); }

  // The list stays owned by the grid through its unique_ptr, and the raw pointer returned here
  // does not transfer ownership. The TStrings setter copies through Assign, not by sharing.
  TStrings *ColTitles() const { return FColTitles.get(); }
  void SetColTitles(const TStrings &Value) { FColTitles->Assign(Value); }
  void SetColTitles(const QStringList &Value);
  TStrings *RowTitles() const { return FRowTitles.get(); }
  void SetRowTitles(const TStrings &Value) { FRowTitles->Assign(Value); }
  void SetRowTitles(const QStringList &Value);

  // -- look and sizing
  bool AlwaysDrawSelected() const { return FAlwaysDrawSelected; }
  // Each look setter stores its value in the matching field.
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
  // Derived from FOptions, not stored separately, so it always agrees with the goEditing bit.
  bool ReadOnly() const { return !(FOptions & goEditing); }
  void SetReadOnly(bool Value);
  int DropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(int Value);
  // Always false until an editor exists, because FEditor starts as nullptr.
  bool DroppedDown() const { return FEditor && FEditor->ListVisible(); }
  TtqInplaceEditor *InplaceEditor() const { return FEditor; }
  bool EditorMode() const;
  void SetEditorMode(bool Value);
  TGridSelection AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(TGridSelection Value);
  TGridSelection Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(TGridSelection Value);
  // Not const, unlike the other getters here. It may write FCheckSize.
  QSize CheckSize();
  // Has no setter, so the padding stays at its default of 4.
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
  // Repaints the whole viewport. The cell, column and row forms above cover less.
  void InvalidateGrid() { viewport()->update(); }

  // -- deleting and the clipboard
  virtual void DeleteColumn(int ACol);
  virtual void DeleteRow(int ARow);
  void DeleteSelection();
  void CutSelection();
  void CopySelection();
  void PasteSelection();
  // ExpandRows and ExpandCols are passed separately, so a paste can be allowed to grow the grid in
  // one direction but not the other.
  void Paste(const QString &Value, const TGridRect &CellRect, bool ExpandRows, bool ExpandCols);
  // The text CopySelection puts on the clipboard.
  QString SelectionText() const;

  // -- drawing
  virtual void DrawCell(int ACol, int ARow, QRect Rect, TGridDrawState State);
  void DrawCheck(int ACol, int ARow, QRect ARect, bool Checked);
  void DrawCellText(int ACol, int ARow, QRect ARect, int X, int Y, const QString &Text, TGridDrawState State);
  // Takes the same values as the OnGetCellSize event, with Width and Height in and out by
  // reference.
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
  // A factory hook, so a subclass can supply a derived editor.
  virtual TtqInplaceEditor *CreateEditor();
  virtual bool CanEditShow() const;
  virtual TEditStyle GetEditStyle(int ACol, int ARow) const;
  // Receives the counts from before the change, so an override can compare them with ColCount()
  // and RowCount().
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
  // FUpdatingScroll is the flag kept alongside this.
  void UpdateScrollBars();
  // MaxTopRow and MaxLeftCol give the upper bounds for scrolling by whole rows and columns.
  int MaxTopRow() const;
  int MaxLeftCol() const;
  // Sets both scroll positions in one call, with column first and then row.
  void SetTopLeft(int ALeft, int ATop);
  void ScrollInView(int ACol, int ARow);
  int FixedWidth() const;
  int FixedHeight() const;
  int ColX(int ACol) const; // viewport x of a visible column, -1 when not in view
  int RowY(int ARow) const;
  // Reports through ARow which row's check box lies under the point.
  bool OnCheckBox(int X, int Y, int &ARow) const;
  QRect CheckRect(QRect Cell);
  void CommitEditor();
  void HideEditor(bool Commit);
  // FirstChar is an optional pointer and defaults to nullptr.
  void ShowEditor(const QString *FirstChar = nullptr);
  // RefreshSelection takes the same Extend flag as FocusCell and NormalSelection.
  void RefreshSelection(bool Extend);
  TGridRect NormalSelection(int ACol, int ARow, bool Extend) const;
  void FillPickList();
  // True when F differs from the widget's own font().
  bool IsFontChanged(const QFont &F) const { return !(F == font()); }

  // The default 5 × 5 grid with one fixed row and one fixed column leaves 4 × 4 data cells. Cell
  // (1, 1), where the position fields start, is the first of these.
  int FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  int FDefaultColWidth = 64, FDefaultRowHeight = 24;
  // Column widths are a plain vector indexed by column. Row heights use the sparse map below, so
  // large row counts stay cheap.
  std::vector<int> FColWidthList;
  std::map<int, int> FRowHeightMap; // only rows that differ from DefaultRowHeight
  TGridOptions FOptions;
  // The anchor is the fixed corner that an extending FocusCell stretches the selection from.
  // Starting it at the current cell makes the first extension begin there.
  int FCol = 1, FRow = 1, FAnchorCol = 1, FAnchorRow = 1;
  TGridRect FSelection{1, 1, 1, 1};
  // The first scrollable row and column in view, counted in whole rows and columns. They start at
  // 1, just past the fixed ones.
  int FTopRow = 1, FLeftCol = 1;
  QPainter *FCanvas = nullptr;
  // A guard flag for scroll-bar updates.
  bool FUpdatingScroll = false;
  int FMouseMode = 0; // 0 none, 1 selecting, 2 moving a row, 3 pressed a check box
  // Starts at -1, outside any row index. It is paired with FMouseMode 2, which is moving a row.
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
  // By default fixed-column titles are right-aligned, while data cells follow
  // FDefaultColAlignment, which is haLeft.
  THorizontalAlignment FFixedColAlignment = haRight;
  QFont FFixedRowFont;
  bool FFixedRowFontChanged = false;
  TDrawGridOptions FFixedRowOptions = goAutoColWidth | goAutoRowHeight;
  TVerticalAlignment FFixedRowAlignment = vaMiddle;
  // Owned by the grid. ColTitles() and RowTitles() hand out raw pointers to these lists.
  std::unique_ptr<TStringList> FColTitles, FRowTitles;
  int FDropDownRows = 8;
  // Stays nullptr until an editor is made. DroppedDown() checks for this before calling through
  // it.
  TtqInplaceEditor *FEditor = nullptr; // a child of the viewport
  bool FEditorShowing = false;
  // Both start at -1, outside any cell.
  int FEditCol = -1, FEditRow = -1;
  // Both flag sets start empty, so no rows or columns get check boxes until one is set.
  TGridSelection FAutoCheck;
  TGridSelection FCheckboxes;
  // One flag per row. MoveRow carries a row's entry with it.
  std::vector<bool> FRowChecked;
  // Default-constructed QSize is invalid, with a width and height of -1.
  QSize FCheckSize;
  int FCheckPadding = 4;
  // Event handlers, one per event above. Each is set and read only through its OnX and SetOnX
  // pair.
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
