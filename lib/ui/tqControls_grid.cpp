// The grid: shape, scrolling, cells, selection, drawing, keyboard and mouse.
#include "tqControls_grid.h"
#include "Contrast.h"
#include "ExceptionGuard.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <algorithm>

namespace {
// Width in pixels of the line drawn right of and below every cell. Each column or row step in the
// geometry code adds it, so a column of width 30 takes 31 pixels.
constexpr int GridLine = 1;

// The lower bound wins when hi is below lo, because max is applied last. For example, Clamp(5, 2,
// 1) yields 2.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
} // namespace

// ---- grid: shape

TtqGrid::TtqGrid(QWidget *parent)
    : QAbstractScrollArea(parent), FColTitles(std::make_unique<TStringList>()),
      FRowTitles(std::make_unique<TStringList>()) {
  // Columns and rows are both indexed from 0, fixed ones first. Only the scrolling cells past
  // FFixedCols and FFixedRows can be focused or selected.
  FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  FDefaultColWidth = 30;
  // A row fits one line of the grid's font, so that single-line rows never need a height of
  // their own.
  FDefaultRowHeight = std::max(17, fontMetrics().height() + 4);
  // Column widths are kept densely, one entry per column. Row heights go into a sparse map that
  // holds only the rows differing from FDefaultRowHeight.
  FColWidthList.assign(size_t(FColCount), FDefaultColWidth);
  FFixedColFont = font();
  FFixedRowFont = font();
  // Any change to either title list runs TitlesChanged, which can grow the column or row count to
  // fit the titles.
  FColTitles->SetOnChange(TNotifyEvent(this, &TtqGrid::TitlesChanged));
  FRowTitles->SetOnChange(TNotifyEvent(this, &TtqGrid::TitlesChanged));
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole viewport itself, so Qt need not clear it before each paint.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // A step of 1 makes scroll bar values count whole rows and columns, not pixels. Value 0 stands
  // for the first scrolling row or column.
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

// A title list's change event must not reach the grid once it is being destroyed.
TtqGrid::~TtqGrid() {
  // The title lists' change events point back at this grid.
  FColTitles->SetOnChange(nullptr);
  FRowTitles->SetOnChange(nullptr);
}

// The count never drops below 1. Fixed columns are cut so that one scrolling column remains; for
// example, 5 columns with 3 fixed set to 2 columns leaves 1 fixed. Existing widths are kept, and
// new columns get the default width.
void TtqGrid::SetColCount(int Value) {
  Value = std::max(Value, 1);
  if (Value == FColCount) return;
  const int old = FColCount;
  FColCount = Value;
  FColWidthList.resize(size_t(Value), FDefaultColWidth);
  FFixedCols = std::min(FFixedCols, Value - 1);
  // SizeChanged gets the old counts so it can reset the former last column or row.
  SizeChanged(old, FRowCount);
  FocusCell(std::min(FCol, Value - 1), FRow, false);
  // Re-clamps LeftCol to the new count. UpdateScrollBars then pulls it back further if it now
  // exceeds MaxLeftCol.
  SetTopLeft(FLeftCol, FTopRow);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value == FRowCount) return;
  const int old = FRowCount;
  FRowCount = Value;
  // lower_bound(Value) removes every stored height of a row that no longer exists, so a later
  // regrow starts those rows at the default height.
  FRowHeightMap.erase(FRowHeightMap.lower_bound(Value), FRowHeightMap.end());
  FFixedRows = std::min(FFixedRows, Value - 1);
  SizeChanged(FColCount, old);
  // The focus, anchor and selection are rebuilt only when one of them falls outside the new count.
  // NormalSelection then spans from the clamped anchor to the clamped focus.
  if (FRow >= Value || FSelection.Bottom >= Value) {
    FRow = std::min(FRow, Value - 1);
    FAnchorRow = std::min(FAnchorRow, Value - 1);
    FSelection = NormalSelection(FCol, FRow, true);
  }
  SetTopLeft(FLeftCol, FTopRow);
  UpdateScrollBars();
  viewport()->update();
}

// Keeps at least one scrolling column. It pushes LeftCol and the focused column past the fixed
// ones, because neither may lie inside the fixed area.
void TtqGrid::SetFixedCols(int Value) {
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

// Overwrites every column's width, including ones set through SetColWidths or by auto-sizing.
void TtqGrid::SetDefaultColWidth(int Value) {
  FDefaultColWidth = Value;
  std::fill(FColWidthList.begin(), FColWidthList.end(), Value);
  UpdateScrollBars();
  viewport()->update();
}

// Dropping the map returns every row to the new default, including rows that were auto-sized.
void TtqGrid::SetDefaultRowHeight(int Value) {
  FDefaultRowHeight = Value;
  FRowHeightMap.clear();
  UpdateScrollBars();
  viewport()->update();
}

// An index out of range reads as the default width rather than failing.
int TtqGrid::ColWidths(int ACol) const {
  return ACol >= 0 && ACol < FColCount ? FColWidthList[size_t(ACol)] : FDefaultColWidth;
}

void TtqGrid::SetColWidths(int ACol, int Value) {
  // A column out of range, or a width that does not change, returns early. FOnColumnSized
  // therefore fires only on a real change.
  if (ACol < 0 || ACol >= FColCount || FColWidthList[size_t(ACol)] == Value) return;
  FColWidthList[size_t(ACol)] = Value;
  FOnColumnSized(this, ACol);
  UpdateScrollBars();
  viewport()->update();
}

int TtqGrid::RowHeights(int ARow) const {
  const auto it = FRowHeightMap.find(ARow);
  return it == FRowHeightMap.end() ? FDefaultRowHeight : it->second;
}

void TtqGrid::SetRowHeights(int ARow, int Value) {
  // The comparison goes through RowHeights, so a row without a map entry counts as being at the
  // default height.
  if (ARow < 0 || ARow >= FRowCount || RowHeights(ARow) == Value) return;
  // A height equal to the default is stored by erasing the entry, which keeps the map holding only
  // rows that differ.
  if (Value == FDefaultRowHeight)
    FRowHeightMap.erase(ARow);
  else
    FRowHeightMap[ARow] = Value;
  FOnRowSized(this, ARow);
  UpdateScrollBars();
  viewport()->update();
}

void TtqGrid::SetOptions(TGridOptions Value) {
  // The editor is hidden before goEditing can disappear from the options.
  if (!(Value & goEditing)) HideEditor(true);
  FOptions = Value;
  // Rebuilt because goRowSelect widens the selection to every scrolling column.
  FSelection = NormalSelection(FCol, FRow, true);
  viewport()->update();
}

void TtqGrid::SizeChanged(int OldColCount, int OldRowCount) {
  // Row titles past the new row count are deleted inside one BeginUpdate/EndUpdate pair, from the
  // end. This keeps lower indices valid while deleting.
  if (FRowTitles->Count() > FRowCount) {
    FRowTitles->BeginUpdate();
    while (FRowTitles->Count() > FRowCount)
      FRowTitles->Delete(FRowTitles->Count() - 1);
    FRowTitles->EndUpdate();
  }
  // Check states of removed rows are dropped. Rows added later read the auto-check default again.
  if (int(FRowChecked.size()) > FRowCount) FRowChecked.resize(size_t(FRowCount));
  // The former last column may have been stretched or grown to fit; it starts again.
  if (FColCount > OldColCount && OldColCount > 0 && (FDefaultOptions & goAutoColWidth))
    FColWidthList[size_t(OldColCount - 1)] = FDefaultColWidth;
  // The same reset applies to rows: the former last row loses any auto-sized height once rows are
  // added after it.
  if (FRowCount > OldRowCount && OldRowCount > 0 && (FDefaultOptions & goAutoRowHeight))
    FRowHeightMap.erase(OldRowCount - 1);
}

// ---- grid: geometry and scrolling

int TtqGrid::FixedWidth() const {
  // Sums each fixed column plus its grid line. Two fixed columns of 30 and 40 give 72.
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

// Returns the left edge of a column in viewport pixels, or -1 when the column is scrolled off to
// the left or starts at or past the right edge. Fixed columns are measured from 0, and the others
// from FixedWidth onward, starting at LeftCol.
int TtqGrid::ColX(int ACol) const {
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
    // Stops early once the running x passes the viewport, so far-off columns cost no full walk.
    if (x >= viewport()->width()) return -1;
  }
  return x < viewport()->width() ? x : -1;
}

// Works the same as ColX, over rows and the viewport height.
int TtqGrid::RowY(int ARow) const {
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

// Counts only scrolling rows shown wholly; the line after a row need not fit. For example, with
// height 60, no fixed rows and rows of 17, the bottoms are 17, 35 and 53, then 71 breaks, giving
// 3.
int TtqGrid::VisibleRowCount() const {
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

// Walks back from the last row, adding each height and line, until the rows exceed the room. The
// row after the one that broke is the lowest top that still shows the last row wholly. With room
// 60 and rows of 17, the sums are 18, 36, 54 and then 72 > 61, so the top is the third row from
// the end.
int TtqGrid::MaxTopRow() const {
  const int room = viewport()->height() - FixedHeight();
  int used = 0, r = FRowCount - 1;
  while (r >= FFixedRows) {
    used += RowHeights(r) + GridLine;
    if (used > room + GridLine) break;
    --r;
  }
  // Kept within the scrolling rows. When every row fits, r ends at FFixedRows - 1, and the result
  // is FFixedRows.
  return std::max(FFixedRows, std::min(r + 1, FRowCount - 1));
}

// Works the same as MaxTopRow, over column widths and the viewport width.
int TtqGrid::MaxLeftCol() const {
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
  // The flag stops scrollContentsBy from turning the range and value changes made here back into
  // SetTopLeft calls.
  FUpdatingScroll = true;
  const int maxTop = MaxTopRow(), maxLeft = MaxLeftCol();
  // The range runs from 0 to the offset of the highest allowed top row from the first scrolling
  // row.
  verticalScrollBar()->setRange(0, maxTop - FFixedRows);
  verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
  horizontalScrollBar()->setRange(0, maxLeft - FFixedCols);
  horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
  // The flag is cleared so that SetTopLeft runs normally when the current top or left now lies
  // beyond its new maximum, for example after the viewport grew taller.
  FUpdatingScroll = false;
  if (FTopRow > maxTop || FLeftCol > maxLeft) SetTopLeft(std::min(FLeftCol, maxLeft), std::min(FTopRow, maxTop));
  FUpdatingScroll = true;
  // The scroll bars are set again, because setRange may have clamped their values without FTopRow
  // or FLeftCol changing.
  verticalScrollBar()->setValue(FTopRow - FFixedRows);
  horizontalScrollBar()->setValue(FLeftCol - FFixedCols);
  FUpdatingScroll = false;
}

void TtqGrid::SetTopLeft(int ALeft, int ATop) {
  // Clamps only to the scrolling rows and columns, not to MaxTopRow or MaxLeftCol. SetTopRow,
  // SetLeftCol and UpdateScrollBars apply those limits.
  ATop = Clamp(ATop, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  ALeft = Clamp(ALeft, FFixedCols, std::max(FFixedCols, FColCount - 1));
  // With nothing to change, no repaint happens and FOnTopLeftChanged does not fire.
  if (ATop == FTopRow && ALeft == FLeftCol) return;
  FTopRow = ATop;
  FLeftCol = ALeft;
  FUpdatingScroll = true;
  verticalScrollBar()->setValue(FTopRow - FFixedRows);
  horizontalScrollBar()->setValue(FLeftCol - FFixedCols);
  FUpdatingScroll = false;
  // An open editor follows its cell. If the cell has left the view, CellRect gives it zero width
  // or height at an edge.
  if (FEditor && FEditorShowing) {
    const QRect r = CellRect(FEditCol, FEditRow);
    FEditor->setGeometry(r);
  }
  viewport()->update();
  FOnTopLeftChanged(this);
}

// Capping at MaxTopRow keeps the grid from scrolling further than showing the last row at the
// bottom.
void TtqGrid::SetTopRow(int Value) { SetTopLeft(FLeftCol, std::min(Value, MaxTopRow())); }
void TtqGrid::SetLeftCol(int Value) { SetTopLeft(std::min(Value, MaxLeftCol()), FTopRow); }

// The pixel deltas are ignored. The scroll bar values are read back and turned into indices by
// adding the fixed counts.
void TtqGrid::scrollContentsBy(int, int) {
  if (FUpdatingScroll) return;
  SetTopLeft(horizontalScrollBar()->value() + FFixedCols, verticalScrollBar()->value() + FFixedRows);
}

// A new viewport size changes MaxTopRow, MaxLeftCol and the page steps.
void TtqGrid::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// The top row plus the number of wholly visible rows, capped at the last row. A top row of 5 with
// 3 whole rows gives 8.
int TtqGrid::BottomRow() const { return std::min(FTopRow + VisibleRowCount(), FRowCount - 1); }
void TtqGrid::SetBottomRow(int Value) {
  // With Value 20 and 3 visible rows, the top becomes 17. SetTopRow then caps it at MaxTopRow.
  SetTopRow(std::max(std::min(Value, FRowCount - 1) - VisibleRowCount(), FFixedRows));
}
int TtqGrid::RightCol() const { return std::min(FLeftCol + VisibleColCount(), FColCount - 1); }
void TtqGrid::SetRightCol(int Value) {
  SetLeftCol(std::max(std::min(Value, FColCount - 1) - VisibleColCount(), FFixedCols));
}

// Each axis changes only for a scrolling index. A row above the top becomes the top. Otherwise the
// code walks up from ARow while the heights still fit, and takes the lowest top that shows ARow
// wholly, never moving up from the current top.
void TtqGrid::ScrollInView(int ACol, int ARow) {
  int top = FTopRow, left = FLeftCol;
  if (ARow >= FFixedRows) {
    if (ARow < top)
      top = ARow;
    else {
      // the lowest top that still shows ARow wholly
      int used = 0, r = ARow;
      const int room = viewport()->height() - FixedHeight();
      while (r >= FFixedRows && used + RowHeights(r) <= room)
        used += RowHeights(r--) + GridLine;
      // min with ARow covers a row taller than the room: that row becomes the top itself.
      top = std::max(top, std::min(r + 1, ARow));
    }
  }
  if (ACol >= FFixedCols) {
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

// The lambda walks the fixed entries from 0, then the scrolling ones from first. Each entry spans
// its size plus its trailing line, so a point on a grid line belongs to the cell before it. With a
// fixed column of 30 and LeftCol 3 of width 50, X=20 gives 0 and X=40 gives 3 (31 < 40 < 82).
bool TtqGrid::MouseToCell(int X, int Y, int &ACol, int &ARow) const {
  ACol = ARow = -1;
  auto find = [](int p, int fixed, int first, int count, int extent, auto size) {
    int pos = 0;
    for (int i = 0; i < fixed; ++i) {
      pos += size(i) + GridLine;
      if (p < pos) return i;
    }
    // The walk ends once pos reaches the extent, so a point past the last drawn cell yields -1 and
    // the call returns false.
    for (int i = first; i < count && pos < extent; ++i) {
      pos += size(i) + GridLine;
      if (p < pos) return i;
    }
    return -1;
  };
  if (X < 0 || Y < 0) return false;
  // In right-to-left layout, X is mirrored so the same left-to-right walk applies.
  if (layoutDirection() == Qt::RightToLeft) X = viewport()->width() - 1 - X;
  const int c = find(X, FFixedCols, FLeftCol, FColCount, viewport()->width(), [this](int i) { return ColWidths(i); });
  const int r = find(Y, FFixedRows, FTopRow, FRowCount, viewport()->height(), [this](int i) { return RowHeights(i); });
  if (c < 0 || r < 0) return false;
  ACol = c;
  ARow = r;
  return true;
}

QRect TtqGrid::CellRect(int ACol, int ARow) const {
  // Indices out of range give an empty rectangle.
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
    // Zero width makes InvalidateCell skip the cell. An editor placed at it shows only as a line
    // at the edge.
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
  // When even an edge cannot be found, for example on a viewport with no room, the result is
  // empty.
  if (x < 0 || y < 0) return {};
  QRect r(x, y, w, h);
  // Mirrors the rectangle for right-to-left layout. With a viewport 400 wide, a cell spanning
  // 10..39 moves to 360..389.
  if (layoutDirection() == Qt::RightToLeft) r.moveLeft(viewport()->width() - r.right() - 1);
  return r;
}

// ---- grid: titles and cells

void TtqGrid::TitlesChanged(TObject *) {
  // Titles only ever grow the counts here. A shorter title list leaves the counts alone.
  if (FColTitles->Count() > FColCount) SetColCount(FColTitles->Count());
  if (FRowTitles->Count() > FRowCount) SetRowCount(FRowTitles->Count());
  viewport()->update();
}

void TtqGrid::SetColTitles(const QStringList &Value) {
  // Builds a temporary list and forwards to the TStringList overload, so both forms take one path.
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
  // Titles give the default text for row 0 and column 0. For cell (0,0), the column title is
  // tested first and wins.
  if (iRow == 0 && iCol >= 0 && iCol < FColTitles->Count())
    result = FColTitles->Strings(iCol);
  else if (iCol == 0 && iRow >= 0 && iRow < FRowTitles->Count())
    result = FRowTitles->Strings(iRow);
  // Cells out of range return the title text, if any, without consulting FOnGetCell.
  if (iCol < 0 || iRow < 0 || iCol >= FColCount || iRow >= FRowCount) return result;
  // The handler may replace the title text or supply the text of an ordinary cell.
  FOnGetCell(const_cast<TtqGrid *>(this), iCol, iRow, result);
  return result;
}

void TtqGrid::SetCells(int iCol, int iRow, const QString &Value) {
  // The handler sees the new text before the titles are updated and the cell repainted.
  FOnSetCell(this, iCol, iRow, Value);
  if (iRow == 0 && iCol >= 0 && iCol < FColTitles->Count()) FColTitles->SetStrings(iCol, Value);
  if (iCol == 0 && iRow >= 0 && iRow < FRowTitles->Count()) FRowTitles->SetStrings(iRow, Value);
  InvalidateCell(iCol, iRow);
}

// ---- grid: check boxes

bool TtqGrid::GetRowChecked(int iRow) const {
  // Rows past the stored vector read the auto-check default. With gsRows in FAutoCheck, every such
  // row reads as checked.
  if (iRow < 0) return false;
  if (iRow < int(FRowChecked.size())) return FRowChecked[size_t(iRow)];
  return bool(FAutoCheck & gsRows);
}

void TtqGrid::SetRowChecked(int iRow, bool Value) {
  if (iRow < 0) return;
  // Padding uses the same default, so reading a row before and after it is first written gives the
  // same value.
  if (iRow >= int(FRowChecked.size())) FRowChecked.resize(size_t(iRow) + 1, bool(FAutoCheck & gsRows));
  // A handler that counts the checked rows sees the proposed state.
  FRowChecked[size_t(iRow)] = Value;
  FOnRowChecked(this, iRow, Value);
  // The handler may have changed the row count.
  if (iRow >= int(FRowChecked.size())) FRowChecked.resize(size_t(iRow) + 1, bool(FAutoCheck & gsRows));
  FRowChecked[size_t(iRow)] = Value;
  // Only column 0 carries the check box, so only that cell is repainted.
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

// The indicator size is read from the style once and cached. changeEvent clears it on a font
// change, so it is read again.
QSize TtqGrid::CheckSize() {
  if (FCheckSize.isEmpty())
    FCheckSize = QSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                       style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
  return FCheckSize;
}

QRect TtqGrid::CheckRect(QRect Cell) {
  const QSize s = CheckSize();
  // Pads the box from the left and centres it vertically. For a cell with top 10, height 24 and a
  // box of 16, the box top is 14.
  return QRect(Cell.left() + FCheckPadding, Cell.top() + (Cell.height() - s.height()) / 2, s.width(), s.height());
}

bool TtqGrid::OnCheckBox(int X, int Y, int &ARow) const {
  int c, r;
  // Only column 0 of a scrolling row can hold a check box, and only when gsRows is in FCheckboxes.
  if (!(FCheckboxes & gsRows) || !MouseToCell(X, Y, c, r) || c != 0 || r < FFixedRows) return false;
  // const_cast is needed because CheckRect may fill the size cache.
  const QRect box = const_cast<TtqGrid *>(this)->CheckRect(CellRect(c, r));
  // ARow is set whenever the cell is in column 0, even if the point misses the box. Callers use it
  // only when the result is true.
  ARow = r;
  return box.contains(X, Y);
}

void TtqGrid::MoveRow(int FromIndex, int ToIndex) {
  // Indices out of range, or a move onto the same row, do nothing.
  if (FromIndex == ToIndex || FromIndex < 0 || ToIndex < 0 || FromIndex >= FRowCount || ToIndex >= FRowCount) return;
  // heights: the rows between shift by one
  std::map<int, int> moved;
  // Rows between the two indices shift one place toward FromIndex, and the moved row keeps its own
  // height. From 2 to 5 gives step -1: heights at 3..5 go to 2..4, and the height at 2 goes to 5.
  const int lo = std::min(FromIndex, ToIndex), hi = std::max(FromIndex, ToIndex), step = FromIndex < ToIndex ? -1 : 1;
  for (auto it = FRowHeightMap.lower_bound(lo); it != FRowHeightMap.end() && it->first <= hi;) {
    // Entries are collected in a separate map, so a shifted key cannot overwrite an entry not yet
    // visited.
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
  // The owner learns of the move only after heights and check states have moved, which lets it
  // move its own data to match.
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
  // Stored heights are capped directly, without FOnRowSized.
  if (Value > 0)
    for (auto &[row, h] : FRowHeightMap)
      h = std::min(h, Value);
  // When the default itself is too tall, rows from 0 up to TopRow+200 get explicit capped heights
  // through SetRowHeights. Each of those fires FOnRowSized, and rows further down keep the
  // default.
  if (Value > 0 && FDefaultRowHeight > Value)
    for (int r = 0; r < std::min(FRowCount, FTopRow + 200); ++r)
      SetRowHeights(r, std::min(RowHeights(r), Value));
  UpdateScrollBars();
  viewport()->update();
}
void TtqGrid::SetMaxColWidth(int Value) {
  FMaxColWidth = Value;
  // Widths are capped directly, without FOnColumnSized.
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
  // The flag from IsFontChanged decides whether DrawCell applies this font. It also decides
  // whether changeEvent lets a new grid font replace it.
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
  // Going through SetOptions hides any open editor when the grid becomes read-only.
  SetOptions(Value ? FOptions & ~TGridOptions(goEditing) : FOptions | goEditing);
}

void TtqGrid::SetDropDownRows(int Value) {
  FDropDownRows = Value;
  // The setting is passed on only to an editor that already exists.
  if (FEditor) FEditor->SetDropDownRows(Value);
}

void TtqGrid::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // A fixed font that follows the grid's font takes the new one. A font of its own has its flag
    // checked again against the new grid font.
    if (!FFixedColFontChanged)
      FFixedColFont = font();
    else
      FFixedColFontChanged = IsFontChanged(FFixedColFont);
    if (!FFixedRowFontChanged)
      FFixedRowFont = font();
    else
      FFixedRowFontChanged = IsFontChanged(FFixedRowFont);
    // The check box size depends on the style and font, so it is read again on the next paint.
    FCheckSize = QSize();
    viewport()->update();
  }
}

TDrawGridOptions TtqGrid::CellOptions(int ACol, int ARow) const {
  // Fixed rows are tested first, so a corner cell in both a fixed row and a fixed column takes the
  // fixed-row options.
  if (ARow < FFixedRows) return FFixedRowOptions;
  if (ACol < FFixedCols) return FFixedColOptions;
  return FDefaultOptions;
}

// ---- grid: selection

TGridRect TtqGrid::NormalSelection(int ACol, int ARow, bool Extend) const {
  TGridRect r;
  // With Extend, the rectangle spans from the anchor to the cell; without it, it is the cell
  // alone. An anchor of (2,3) with cell (1,5) gives Left 1, Right 2, Top 3, Bottom 5.
  const int ac = Extend ? FAnchorCol : ACol, ar = Extend ? FAnchorRow : ARow;
  r.Left = std::min(ac, ACol);
  r.Right = std::max(ac, ACol);
  r.Top = std::min(ar, ARow);
  r.Bottom = std::max(ar, ARow);
  // In row select, every scrolling column is covered whatever the anchor.
  if (FOptions & goRowSelect) {
    r.Left = FFixedCols;
    r.Right = FColCount - 1;
  }
  return r;
}

bool TtqGrid::FocusCell(int ACol, int ARow, bool Extend) {
  // Clamped into the scrolling area, so arrow keys at an edge stay on the edge cell.
  ACol = Clamp(ACol, FFixedCols, FColCount - 1);
  ARow = Clamp(ARow, FFixedRows, FRowCount - 1);
  // FOnSelectCell can veto only a real move. The editor is hidden before the focus leaves its
  // cell.
  if (ACol != FCol || ARow != FRow) {
    bool can = true;
    FOnSelectCell(this, ACol, ARow, can);
    if (!can) return false;
    HideEditor(true);
  }
  FCol = ACol;
  FRow = ARow;
  // The anchor moves with the focus unless this is an extending move with goRangeSelect on.
  if (!Extend || !(FOptions & goRangeSelect)) {
    FAnchorCol = ACol;
    FAnchorRow = ARow;
  }
  FSelection = NormalSelection(ACol, ARow, true);
  ScrollInView(ACol, ARow);
  viewport()->update();
  // Returns false only on a veto. A clamped move still returns true.
  return true;
}

void TtqGrid::SetSelection(const TGridRect &Value) {
  // Sets the rectangle as given, without moving the focus or the anchor.
  FSelection = Value;
  viewport()->update();
}

bool TtqGrid::SelectCell(int iCol, int iRow) {
  if (iCol < FFixedCols || iRow < FFixedRows || iCol >= FColCount || iRow >= FRowCount) return false;
  FocusCell(iCol, iRow, false);
  // True only when the focus landed on the asked cell, that is, when FOnSelectCell did not veto.
  return FCol == iCol && FRow == iRow;
}

bool TtqGrid::SelectCol(int iCol) {
  if (iCol < FFixedCols || iCol >= FColCount) return false;
  // Covers the whole column of scrolling rows. The focus stays where it is; the result tells
  // whether the focus lies in that column.
  SetSelection({iCol, FFixedRows, iCol, FRowCount - 1});
  return iCol == FCol;
}

bool TtqGrid::SelectRow(int iRow) {
  if (iRow < FFixedRows || iRow >= FRowCount) return false;
  SetSelection({FFixedCols, iRow, FColCount - 1, iRow});
  return iRow == FRow;
}

void TtqGrid::SelectAll() { SetSelection({FFixedCols, FFixedRows, FColCount - 1, FRowCount - 1}); }

void TtqGrid::SelectNone() {
  // The anchor collapses onto the focus, so a following shift-move extends from the focused cell.
  FAnchorCol = FCol;
  FAnchorRow = FRow;
  SetSelection(NormalSelection(FCol, FRow, false));
}

bool TtqGrid::CellSelected(int iCol, int iRow) const {
  // The focused cell counts as selected even outside FSelection, for example after SelectCol of
  // another column.
  return (iCol >= FSelection.Left && iCol <= FSelection.Right && iRow >= FSelection.Top && iRow <= FSelection.Bottom) ||
         (iCol == FCol && iRow == FRow);
}

bool TtqGrid::ColSelected(int iCol) const {
  // Counts only when the selection spans every scrolling row.
  return iCol >= FSelection.Left && iCol <= FSelection.Right && FSelection.Top <= FFixedRows &&
         FSelection.Bottom >= FRowCount - 1;
}

bool TtqGrid::RowSelected(int iRow) const {
  return iRow >= FSelection.Top && iRow <= FSelection.Bottom && FSelection.Left <= FFixedCols &&
         FSelection.Right >= FColCount - 1;
}

void TtqGrid::InvalidateCell(int iCol, int iRow) {
  const QRect r = CellRect(iCol, iRow);
  // Grows by GridLine so the lines right of and below the cell are repainted too. Zero-size
  // rectangles of cells out of view are skipped.
  if (r.width() > 0 && r.height() > 0) viewport()->update(r.adjusted(0, 0, GridLine, GridLine));
}

void TtqGrid::InvalidateCol(int iCol) {
  const int x = ColX(iCol);
  // A full-height strip, including the column's line. A column out of view, where ColX returns -1,
  // repaints nothing.
  if (x >= 0) viewport()->update(QRect(x, 0, ColWidths(iCol) + GridLine, viewport()->height()));
}

void TtqGrid::InvalidateRow(int iRow) {
  const int y = RowY(iRow);
  if (y >= 0) viewport()->update(QRect(0, y, viewport()->width(), RowHeights(iRow) + GridLine));
}

// ---- grid: deleting

void TtqGrid::DeleteColumn(int ACol) {
  // By default, only scrolling columns may go. FOnDeleteCol can allow or forbid the deletion, but
  // the last remaining column is never removed.
  bool del = ACol >= FFixedCols && ACol < FColCount;
  FOnDeleteCol(this, ACol, del);
  if (!del || ACol < 0 || ACol >= FColCount || FColCount <= 1) return;
  FColWidthList.erase(FColWidthList.begin() + ACol);
  // The widths after ACol shift left, and the default appended at the end is dropped by the shrink
  // in SetColCount.
  FColWidthList.push_back(FDefaultColWidth);
  SetColCount(FColCount - 1);
}

void TtqGrid::DeleteRow(int ARow) {
  bool del = ARow >= FFixedRows && ARow < FRowCount;
  FOnDeleteRow(this, ARow, del);
  if (!del || ARow < 0 || ARow >= FRowCount || FRowCount <= 1) return;
  // The row is moved to the end so that heights and check states of the rows below shift up.
  // SetRowCount then drops the moved row's height and check. FOnRowMoved is silenced for that move
  // and restored afterwards.
  const TMovedEvent moved = FOnRowMoved;
  FOnRowMoved = nullptr; // a deletion is no move the owner has to follow
  MoveRow(ARow, FRowCount - 1);
  FOnRowMoved = moved;
  SetRowCount(FRowCount - 1);
}

void TtqGrid::DeleteSelection() {
  const TGridRect s = FSelection;
  // Whole rows are deleted bottom-up, so rows not yet deleted keep their indices. Otherwise every
  // selected cell is cleared through SetCells.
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
  // The copy comes first, while the selection still holds the data.
  CopySelection();
  DeleteSelection();
}

// ---- grid: drawing

void TtqGrid::paintEvent(QPaintEvent *) {
  // FCanvas is valid only during painting. DrawCell, DrawCheck and DrawCellText paint only through
  // it, and it is cleared at the end.
  QPainter p(viewport());
  p.setFont(font());
  FCanvas = &p;
  const QPalette &pal = palette();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  FOnPreDrawGrid(this);
  const int vw = viewport()->width(), vh = viewport()->height();
  // The visible columns and rows: the fixed ones, then from LeftCol and TopRow while in view.
  std::vector<int> cols, rows;
  int x = 0;
  // Lists the fixed columns, then jumps to LeftCol and goes on until a column starts past the
  // viewport. The last column may be partly visible and is clipped. With 1 fixed column and
  // LeftCol 4, the list is 0, 4, 5 and onward.
  for (int c = 0; c < FColCount && x < vw; ++c) {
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
  // The editor having focus still counts, so the focused cell stays marked while it is edited.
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
      // Selected cells take the highlight, except the focused one, unless goDrawFocusSelected or
      // goRowSelect is set.
      if ((state & gdSelected) && (!(state & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect))))
        brush = pal.color(QPalette::Highlight);
      // Saving around DrawCell keeps fonts, pens and clipping set by it or by the handlers from
      // reaching the next cell.
      p.save();
      p.setClipRect(rect);
      p.fillRect(rect, brush);
      p.setPen(pal.color(QPalette::Text));
      DrawCell(c, r, rect, state);
      p.restore();
      if (state & gdFocused) {
        QStyleOptionFocusRect fo;
        // Inset by one pixel so the focus frame sits inside the cell, clear of the grid lines.
        fo.rect = rect.adjusted(1, 1, -1, -1);
        fo.palette = pal;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &p, this);
      }
      // grid lines right of and below the cell
      p.setPen(lineColor);
      // Fixed cells follow the fixed line options, and scrolling cells follow the ordinary ones.
      const bool vline = fixed ? bool(FOptions & goFixedVertLine) : bool(FOptions & goVertLine);
      const bool hline = fixed ? bool(FOptions & goFixedHorzLine) : bool(FOptions & goHorzLine);
      // The lines fall in the GridLine gap after the cell, outside the clip that was just
      // restored.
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
  // FOnPreDrawCell runs before the drawing and FOnPostDrawCell after it. A set FOnDrawCell
  // replaces the default check box and text drawing completely.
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
  FOnPreDrawCell(this, ACol, ARow, Rect, State, text);
  if (FOnDrawCell)
    FOnDrawCell(this, ACol, ARow, Rect, State, text);
  else {
    int offset = 0;
    if ((FCheckboxes & gsRows) && ACol == 0 && ARow >= FFixedRows) {
      const QRect box = CheckRect(Rect);
      if (FOnDrawCheck)
        FOnDrawCheck(this, ACol, ARow, box, GetRowChecked(ARow));
      else
        DrawCheck(ACol, ARow, box, GetRowChecked(ARow));
      // The text starts past the box and its padding on both sides. A 16-pixel box with padding 2
      // gives an offset of 20.
      offset = box.width() + 2 * FCheckPadding;
    }
    DrawCellText(ACol, ARow, Rect, offset, 0, text, State);
  }
  FOnPostDrawCell(this, ACol, ARow, Rect, State, text);
}

void TtqGrid::DrawCheck(int ACol, int ARow, QRect ARect, bool Checked) {
  // The box is painted only while a canvas exists. Sizing still asks for room for the box, so
  // auto-sizing works either way.
  if (FCanvas) {
    QStyleOptionButton o;
    o.rect = ARect;
    o.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
    o.palette = palette();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, FCanvas, this);
  }
  const QRect cell = CellRect(ACol, ARow);
  // The wanted width runs from the cell's left edge to the box's right edge, plus padding, margin
  // and 4.
  int w = (ARect.right() + 1 - cell.left()) + FCheckPadding + FCellMargin + 4;
  int h = ARect.height() + FCellMargin + 4;
  SetCellSize(ACol, ARow, cell, CellOptions(ACol, ARow), w, h);
}

void TtqGrid::DrawCellText(int ACol, int ARow, QRect ARect, int X, int Y, const QString &Text, TGridDrawState) {
  // Empty text neither draws nor asks for a size.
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
  // Without a painter, the widget's font measures the text, so sizing can run outside paintEvent.
  const QFontMetrics fm = p ? p->fontMetrics() : fontMetrics();
  // One line without tabs is measured the cheap way; that is nearly every cell of a table.
  const bool plain = !(opts & goWordWrap) && !Text.contains(u'\n') && !Text.contains(u'\t');
  const QRect measured =
      plain ? QRect(0, 0, fm.horizontalAdvance(Text), fm.height())
            : fm.boundingRect(QRect(0, 0, (opts & goWordWrap) ? ARect.width() : 1 << 20, 1 << 20),
                              flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), Text);
  const int TW = measured.width(), TH = measured.height();
  // The text width plus the check box offset X, the margin and 12, and 20 more for an edit style
  // other than esSimple. With X 20, text 50, margin 0 and esSimple, this gives 82.
  int w = X + TW + FCellMargin + 12 + (GetEditStyle(ACol, ARow) != esSimple ? 20 : 0);
  int h = Y + TH + FCellMargin + 4;
  // A changed size goes through SetColWidths or SetRowHeights, which request a repaint. The cell
  // is skipped now and drawn again at its new size.
  if (SetCellSize(ACol, ARow, ARect, opts, w, h)) return; // drawn again at the new size
  if (!p) return;
  const int CW = ARect.width(), RH = ARect.height();
  int dx, dy;
  // Text wider than the cell starts at 2. Right alignment leaves 4 on the right, and centring
  // shifts 2 to the left.
  if (CW < TW)
    dx = 2;
  else if (ha == haRight)
    dx = CW - TW - 4;
  else if (ha == haCenter || ha == haJustify)
    dx = (CW - TW) / 2 - 2;
  else
    dx = 4;
  // Bottom alignment uses twice the halved gap. For a row of 24 and text of 15, that is 2*4-2 = 6.
  if (RH < TH)
    dy = 2;
  else if (va == vaMiddle || va == vaJustify)
    dy = (RH - TH) / 2;
  else if (va == vaBottom)
    dy = 2 * ((RH - TH) / 2) - 2;
  else
    dy = 2;
  // Right-aligned and centred text is kept clear of the check box offset.
  if (ha == haRight || ha == haCenter || ha == haJustify) dx = std::max(dx, X + 2);
  QRect tr(ARect.left() + dx + (ha == haLeft ? X : 0), ARect.top() + dy + Y, TW, TH);
  // The rectangle is widened to 2 pixels short of the cell's right edge. Alignment then acts
  // within the cell's remaining width.
  tr.setRight(ARect.right() - 2);
  // The vertical place is already in dy, so the text is drawn top-aligned.
  p->drawText(tr, (flags & ~(Qt::AlignVCenter | Qt::AlignBottom)) | Qt::AlignTop, Text);
}

// The caller passes the wanted size. The column width only grows, and only under goAutoColWidth,
// within FMaxColWidth. A wanted 82 on a column of 30 gives 82; with a maximum of 60 the column
// stays at 30.
bool TtqGrid::SetCellSize(int ACol, int ARow, QRect ARect, TDrawGridOptions Options, int &Width, int &Height) {
  const int CW = ColWidths(ACol), RH = RowHeights(ARow);
  const int S = FStretchLastColumn ? FColCount - 1 : -1;
  if (!(Options & goAutoColWidth))
    Width = CW;
  else if (ACol == S) {
    // The stretched last column fills the viewport from its left edge: a viewport of 400 with the
    // column at 250 gives 150, unless the column is already wider.
    const int fill = viewport()->width() - ARect.left();
    Width = CW < fill ? fill : CW;
  } else if (CW >= Width || (FMaxColWidth > 0 && FMaxColWidth < Width))
    Width = CW;
  // Height follows the same rule under goAutoRowHeight and FMaxRowHeight.
  if (!(Options & goAutoRowHeight) || RH >= Height || (FMaxRowHeight > 0 && FMaxRowHeight < Height)) Height = RH;
  // FOnGetCellSize has the last word on the size before it is applied.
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
  return changed;
}

// ---- grid: keyboard and mouse

bool TtqGrid::event(QEvent *event) {
  // Tab moves between cells when the grid asks for it, row after row; past the last cell, or
  // before the first, it leaves the grid.
  if (event->type() == QEvent::KeyPress && (FOptions & goTabs)) {
    auto *k = static_cast<QKeyEvent *>(event);
    // Shift+Tab may arrive either as Backtab or as Tab with Shift.
    const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    // Forward is inside unless the focus is on the last cell. Backward is inside unless it is on
    // the first scrolling cell.
    const bool inside = back ? FCol > FFixedCols || FRow > FFixedRows : FCol < FColCount - 1 || FRow < FRowCount - 1;
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && inside) {
      // Handled here, before QAbstractScrollArea's own handling would move focus to the next
      // widget.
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
    FOnKeyDown(this, key, mods);
    // A key of 0 after FOnKeyDown ends the handling.
    if (key == 0) return;
    const bool extend = (mods & Qt::ShiftModifier) && (FOptions & goRangeSelect);
    const bool ctrl = mods & Qt::ControlModifier;
    // One page is the number of wholly visible rows.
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
      // Scrolling first and then moving the focus by the same amount keeps the focused row at the
      // same place on screen where the limits allow.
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
      // Tab wraps to the first scrolling column of the next row, and Shift+Tab to the last column
      // of the row before. FocusCell clamps at the grid's ends.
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
      // A printable key without Ctrl opens the editor seeded with that text.
      if (!ctrl && (FOptions & goEditing) && !event->text().isEmpty() && event->text()[0].isPrint()) {
        const QString first = event->text();
        ShowEditor(&first);
      } else
        event->ignore();
    }
  });
}

void TtqGrid::keyReleaseEvent(QKeyEvent *event) {
  // Ctrl+C copies on release.
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier))
    Guarded([this] { CopySelection(); });
  else
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TtqGrid::mousePressEvent(QMouseEvent *event) {
  Guarded([&] {
    const QPoint pos = event->position().toPoint();
    // A press sets the focus unless the grid or its editor already has it.
    if (!hasFocus() && !(FEditor && FEditor->hasFocus())) setFocus(Qt::MouseFocusReason);
    int checkRow;
    if (event->button() == Qt::LeftButton && OnCheckBox(pos.x(), pos.y(), checkRow)) {
      // FMouseMode holds 1 while a selection drag runs, 2 while a row is dragged by its fixed
      // cell, 3 for a pending check toggle, and 0 otherwise.
      FMouseMode = 3; // the release toggles; the selection stays where it is
      return;
    }
    int c, r;
    if (event->button() == Qt::LeftButton && MouseToCell(pos.x(), pos.y(), c, r)) {
      // With goRowMoving, a press on a fixed column of a scrolling row starts a row drag rather
      // than a selection.
      if ((FOptions & goRowMoving) && c < FFixedCols && r >= FFixedRows) {
        FMouseMode = 2;
        FMoveFrom = r;
      } else if (c >= FFixedCols && r >= FFixedRows) {
        const bool extend = (event->modifiers() & Qt::ShiftModifier) && (FOptions & goRangeSelect);
        // A plain second press on the focused cell opens the editor.
        if (c == FCol && r == FRow && !extend && (FOptions & goEditing) && !FEditorShowing) {
          FocusCell(c, r, false);
          ShowEditor();
        } else
          FocusCell(c, r, extend);
        FMouseMode = 1;
      }
    }
    FOnMouseDown(this, event->button(), event->modifiers(), false, pos.x(), pos.y());
  });
}

void TtqGrid::mouseMoveEvent(QMouseEvent *event) {
  // Only a selection drag with goRangeSelect on extends the selection while the mouse moves.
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
    // The mode is reset first, so an exception in what follows cannot leave a drag pending.
    FMouseMode = 0;
    int row, c, r;
    // The toggle applies to the row under the release, which need not be the row that was pressed.
    if (mode == 3 && OnCheckBox(pos.x(), pos.y(), row))
      SetRowChecked(row, !GetRowChecked(row));
    else if (mode == 2 && MouseToCell(pos.x(), pos.y(), c, r) && r >= FFixedRows && r != FMoveFrom) {
      MoveRow(FMoveFrom, r);
      // The focus follows a focused row that was moved.
      if (FRow == FMoveFrom) FocusCell(FCol, r, false);
    }
  });
}

void TtqGrid::mouseDoubleClickEvent(QMouseEvent *event) {
  Guarded([&] {
    const QPoint pos = event->position().toPoint();
    int row;
    if (event->button() == Qt::LeftButton && OnCheckBox(pos.x(), pos.y(), row)) {
      // The release after a double click toggles again, so a double click toggles twice, as two
      // clicks would.
      FMouseMode = 3;
      return;
    }
    FOnMouseDown(this, event->button(), event->modifiers(), true, pos.x(), pos.y());
  });
}

QString TtqGrid::GetControlValueText() const {
  // Without check boxes, the value is the column 0 text of the focused row. With them, it is the
  // column 0 text of every row from 0 for which RowChecked holds, joined by ';'.
  if (!(FCheckboxes & gsRows)) return GetCells(0, Row());
  QStringList checked;
  for (int r = 0; r < RowCount(); ++r)
    if (RowChecked(r)) checked << GetCells(0, r);
  return checked.join(u';');
}
