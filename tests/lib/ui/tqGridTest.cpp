/*
 * Tests the virtual grid: titles and cell text served through OnGetCell, row check boxes,
 * selection, fixed rows and columns, copy and paste as tab-separated text, column sizing, a
 * million-row grid, row moving, deleting, in-place editing and the contrast of selected cells.
 * TGridFixture backs the grid with a map keyed by (column, row). OnGetCell fills a cell from it
 * and counts each call in Gets, and OnSetCell writes back into it. A key that is missing leaves
 * the value the grid passed in. Most tests show the grid so that geometry, mouse and key handling
 * are live.
 */
#include "Contrast.h"
#include "TestSupport.h"
#include "tqControls.h"
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <map>

namespace {
// A grid over a small cell store, the way the program's tables feed it.
struct TGridFixture {
  TtqGrid Grid;
  // Reading with operator[] in a test inserts an empty entry, so size checks must come before such
  // reads.
  std::map<std::pair<int, int>, QString> Data;
  // Counts OnGetCell calls, used to bound how many cells a repaint asks for.
  int Gets = 0;
  explicit TGridFixture(int cols = 4, int rows = 4) {
    Grid.resize(400, 300);
    Grid.SetColCount(cols);
    Grid.SetRowCount(rows);
    Grid.SetOnGetCell(TGetEditEvent::Bind(this, [this](TObject *, int c, int r, QString &v) {
      ++Gets;
      auto it = Data.find({c, r});
      if (it != Data.end()) v = it->second;
    }));
    Grid.SetOnSetCell(TSetEditEvent::Bind(this, [this](TObject *, int c, int r, const QString &v) {
      Data[{c, r}] = v;
    }));
  }
  QPoint Center(int c, int r) { return Grid.CellRect(c, r).center(); }
};

// Column titles fill row 0 from column 0. Fewer titles leave the rest empty, more titles grow
// ColCount to 4, and row titles fill column 0 and grow RowCount to 6.
TEST(tqGrid, TitlesAndCellText) {
  TtqGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(3);
  grid.SetColTitles(QStringList{"a", "b"});
  EXPECT_EQ(grid.Cells(0, 0), "a");
  EXPECT_EQ(grid.Cells(1, 0), "b");
  EXPECT_EQ(grid.Cells(2, 0), "");
  grid.SetColTitles(QStringList{"a", "b", "c", "d"});
  EXPECT_EQ(grid.ColCount(), 4);
  grid.SetRowTitles(QStringList{"", "1", "2", "3", "4", "5"});
  EXPECT_EQ(grid.RowCount(), 6);

  // OnGetCell sees the title as preset and may replace it; cells outside the grid ask nobody.
  QStringList seen;
  grid.SetOnGetCell(TGetEditEvent::Bind(&grid, [&](TObject *, int c, int r, QString &v) {
    seen << v;
    if (c == 1 && r == 0) v = "B!";
  }));
  // Only the two reads inside the grid reach the handler, so seen holds just the presets 'b' and
  // '2'; (9,9) lies outside and returns empty without a call.
  EXPECT_EQ(grid.Cells(1, 0), "B!");
  EXPECT_EQ(grid.Cells(0, 2), "2");
  EXPECT_EQ(grid.Cells(9, 9), "");
  EXPECT_EQ(seen, (QStringList{"b", "2"}));

  // Writing a title cell goes to the handler and to the title list.
  grid.SetCellsText(2, 0, "C");
  EXPECT_EQ(grid.ColTitles()->Strings(2), "C");
}

// Without auto-check every row reads unchecked; with gsRows, rows never set read checked. A
// negative row index is ignored.
TEST(tqGrid, RowCheckStates) {
  TtqGrid grid;
  grid.SetRowCount(10);
  EXPECT_FALSE(grid.RowChecked(3));
  grid.SetAutoCheck(gsRows);
  EXPECT_TRUE(grid.RowChecked(7));
  grid.SetRowChecked(5, false);
  for (int r = 0; r < 5; ++r)
    EXPECT_TRUE(grid.RowChecked(r)) << r;
  EXPECT_FALSE(grid.RowChecked(5));
  EXPECT_TRUE(grid.RowChecked(6));
  grid.SetRowChecked(-1, true);
  EXPECT_FALSE(grid.RowChecked(-1));
  // The handler has the last word.
  grid.SetOnRowChecked(TOnRowChecked::Bind(&grid, [](TObject *, int r, bool &v) { v = v && r != 2; }));
  grid.SetRowChecked(2, true);
  EXPECT_FALSE(grid.RowChecked(2));
  // Shrinking the grid forgets the states of rows that went.
  grid.SetRowCount(3);
  grid.SetRowCount(10);
  EXPECT_TRUE(grid.RowChecked(5));
}

// The click point lies inside row 3's check box in the fixed column: the cell's left edge, plus
// the padding, plus half the box width. It toggles the row but leaves the current cell at (2,1).
TEST(tqGrid, ClickingCheckBoxTogglesWithoutMovingSelection) {
  TGridFixture f(3, 5);
  f.Grid.SetCheckboxes(gsRows);
  f.Grid.show();
  f.Grid.SelectCell(2, 1);
  const QRect box = f.Grid.CellRect(0, 3);
  const QPoint at(box.left() + f.Grid.CheckPadding() + f.Grid.CheckSize().width() / 2, box.center().y());
  QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(f.Grid.RowChecked(3));
  EXPECT_EQ(f.Grid.Col(), 2);
  EXPECT_EQ(f.Grid.Row(), 1);
  QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(f.Grid.RowChecked(3));
  // A click elsewhere selects.
  QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, f.Center(1, 4));
  EXPECT_EQ(f.Grid.Col(), 1);
  EXPECT_EQ(f.Grid.Row(), 4);
}

TEST(tqGrid, SelectionOperations) {
  TGridFixture f(5, 6);
  f.Grid.show();
  // Column 0 and row 0 are fixed, and column 9 lies past the five columns.
  EXPECT_FALSE(f.Grid.SelectCell(0, 2)); // fixed
  EXPECT_FALSE(f.Grid.SelectCell(9, 2)); // outside
  EXPECT_TRUE(f.Grid.SelectCell(2, 3));
  EXPECT_FALSE(f.Grid.CellSelected(2, 2)); // above the current cell, not selected
  EXPECT_TRUE(f.Grid.CellSelected(2, 3));

  EXPECT_TRUE(f.Grid.SelectCol(2));
  EXPECT_TRUE(f.Grid.ColSelected(2));
  EXPECT_TRUE(f.Grid.CellSelected(2, 1));
  EXPECT_FALSE(f.Grid.RowSelected(3));
  EXPECT_FALSE(f.Grid.SelectRow(4));
  EXPECT_TRUE(f.Grid.RowSelected(4));
  f.Grid.SelectAll();
  EXPECT_TRUE(f.Grid.ColSelected(1) && f.Grid.RowSelected(5));
  // After SelectNone only the current cell (2,3) stays selected.
  f.Grid.SelectNone();
  EXPECT_FALSE(f.Grid.CellSelected(1, 1));
  EXPECT_TRUE(f.Grid.CellSelected(2, 3));

  // OnSelectCell can refuse a cell; the current cell then stays.
  f.Grid.SetOnSelectCell(TSelectCellEvent::Bind(&f, [](TObject *, int, int r, bool &can) { can = r != 5; }));
  EXPECT_FALSE(f.Grid.SelectCell(2, 5));
  EXPECT_EQ(f.Grid.Row(), 3);

  // Shift+arrows extend a range.
  f.Grid.setFocus();
  // From the current cell (2,3), Shift+Right then Shift+Up extend the range to columns 2..3 and
  // rows 2..3.
  QTest::keyClick(&f.Grid, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&f.Grid, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(f.Grid.Selection(), (TGridRect{2, 2, 3, 3}));
}

// With two fixed rows and two fixed columns, no cell in rows 0-1 or columns 0-1 can be selected,
// and (1,1) keeps its rectangle after scrolling to row 150. MouseToCell maps points back to
// scrolled and fixed cells alike.
TEST(tqGrid, SeveralFixedRowsAndColumnsStayInView) {
  TGridFixture f(6, 200);
  f.Grid.SetFixedRows(2);
  f.Grid.SetFixedCols(2);
  f.Grid.show();
  EXPECT_FALSE(f.Grid.SelectCell(1, 5));
  EXPECT_FALSE(f.Grid.SelectCell(3, 1));
  EXPECT_TRUE(f.Grid.SelectCell(2, 2));
  const QRect fixedBefore = f.Grid.CellRect(1, 1);
  f.Grid.SetTopRow(150);
  EXPECT_EQ(f.Grid.CellRect(1, 1), fixedBefore);
  int c, r;
  ASSERT_TRUE(f.Grid.MouseToCell(f.Grid.CellRect(3, 150).center().x(), f.Grid.CellRect(3, 150).center().y(), c, r));
  EXPECT_EQ(r, 150);
  EXPECT_EQ(c, 3);
  ASSERT_TRUE(f.Grid.MouseToCell(fixedBefore.center().x(), fixedBefore.center().y(), c, r));
  EXPECT_EQ(std::pair(c, r), std::pair(1, 1));
  // A copied range brings both title rows and columns.
  f.Data[{0, 0}] = "t";
  f.Data[{3, 150}] = "v";
  f.Grid.SetSelection({3, 150, 4, 150});
  EXPECT_EQ(f.Grid.SelectionText(), "t\t\t\t\r\n\t\t\t\r\n\t\tv\t\r\n");
}

// With only one cell current, the copy covers the whole grid including the title row and column.
// The CRLF inside a value becomes a blank, so each grid row stays on one line.
TEST(tqGrid, CopyGivesTabSeparatedRows) {
  TGridFixture f(3, 3);
  f.Grid.SetColTitles(QStringList{"", "X", "Y"});
  f.Data[{1, 1}] = "a";
  f.Data[{2, 1}] = "b";
  f.Data[{1, 2}] = "two\r\nlines";
  f.Grid.SelectCell(1, 1);
  f.Grid.CopySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), "\tX\tY\r\n\ta\tb\r\n\ttwo lines\t\r\n");
  // A range copies only itself, with the titles.
  f.Grid.SetSelection({2, 1, 2, 2});
  EXPECT_EQ(f.Grid.SelectionText(), "\tY\r\n\tb\r\n\t\r\n");
}

// Pasting the 2x2 block at (2,2) with both growth flags on adds a column and a row to fit it. With
// the flags off, nothing outside the 3x3 grid is written, so only '1' lands. A bare LF also ends a
// line.
TEST(tqGrid, PasteSplitsAtTabsAndLineEndsOnly) {
  TGridFixture f(3, 3);
  f.Grid.Paste("1\t2\r\n3\t4", {2, 2, 2, 2}, true, true);
  EXPECT_GE(f.Grid.ColCount(), 4);
  EXPECT_GE(f.Grid.RowCount(), 4);
  EXPECT_EQ(f.Data[std::pair(2, 2)], "1");
  EXPECT_EQ(f.Data[std::pair(3, 2)], "2");
  EXPECT_EQ(f.Data[std::pair(2, 3)], "3");
  EXPECT_EQ(f.Data[std::pair(3, 3)], "4");

  TGridFixture g(3, 3);
  g.Grid.Paste("1\t2\n3\t4", {2, 2, 2, 2}, false, false);
  EXPECT_EQ(g.Grid.ColCount(), 3);
  EXPECT_EQ(g.Data.size(), 1u);
  EXPECT_EQ(g.Data[std::pair(2, 2)], "1");

  // Blanks, commas and semicolons stay inside a value; a quoted value keeps its tab.
  TGridFixture h(4, 3);
  // Only tabs split fields here. The quoted value keeps its inner tab and loses its quotes.
  h.Grid.Paste("2016/03/01 12:30:15\t12,5;x\t\"a\tb\"\n", {1, 1, 3, 1}, false, false);
  EXPECT_EQ(h.Data[std::pair(1, 1)], "2016/03/01 12:30:15");
  EXPECT_EQ(h.Data[std::pair(2, 1)], "12,5;x");
  EXPECT_EQ(h.Data[std::pair(3, 1)], "a\tb");

  // PasteSelection writes the current cell only.
  h.Grid.SelectCell(2, 2);
  QApplication::clipboard()->setText("p\tq\r\nr");
  h.Grid.PasteSelection();
  EXPECT_EQ(h.Data[std::pair(2, 2)], "p");
  EXPECT_EQ(h.Data.count({3, 2}), 0u);
}

// Values with commas, semicolons, quotes, a tab, an empty cell and a leading blank must come back
// unchanged. The copy goes through the clipboard into a 2x2 grid, which grows to 4x5 to take the
// title row and column as well.
TEST(tqGrid, CopyPasteRoundTrip) {
  TGridFixture from(4, 5);
  const QStringList values{"2016/03/01 12:30:15", "12,5", "a;b", "", "\"quoted\"", "tab\there", " lead", "x"};
  int i = 0;
  for (int r = 1; r < 5; ++r)
    for (int c = 1; c < 4; ++c)
      from.Data[{c, r}] = values[i++ % values.size()];
  from.Grid.SelectCell(1, 1);
  from.Grid.CopySelection();

  TGridFixture to(2, 2);
  to.Grid.Paste(QApplication::clipboard()->text(), {0, 0, 0, 0}, true, true);
  EXPECT_EQ(to.Grid.ColCount(), 4);
  EXPECT_EQ(to.Grid.RowCount(), 5);
  for (int r = 1; r < 5; ++r)
    for (int c = 1; c < 4; ++c)
      EXPECT_EQ(to.Grid.Cells(c, r), from.Grid.Cells(c, r)) << c << "," << r;

  // A single column with empty cells keeps its rows.
  TGridFixture col(2, 4);
  col.Data[{1, 1}] = "a";
  col.Data[{1, 3}] = "c";
  TGridFixture back(2, 1);
  back.Grid.Paste(col.Grid.SelectionText(), {0, 0, 0, 0}, true, true);
  EXPECT_EQ(back.Grid.RowCount(), 4);
  EXPECT_EQ(back.Grid.Cells(1, 3), "c");
}

TEST(tqGrid, ColumnsGrowToTheirTextWithinLimits) {
  TGridFixture f(3, 3);
  f.Grid.show();
  const QString wide = "a rather long cell text";
  f.Data[{1, 1}] = wide;
  // The first paint measures the text and widens the column; the second draws with the new width.
  f.Grid.grab();
  f.Grid.grab();
  // The column must end up between text width plus 12 and 8 pixels beyond that.
  const int need = f.Grid.fontMetrics().boundingRect(wide).width() + 12;
  EXPECT_GE(f.Grid.ColWidths(1), need);
  EXPECT_LT(f.Grid.ColWidths(1), need + 8);

  TGridFixture m(3, 3);
  m.Grid.SetMaxColWidth(50);
  m.Grid.show();
  m.Data[{1, 1}] = wide;
  m.Grid.grab();
  // When the text needs more than MaxColWidth, the column stays at its default width.
  EXPECT_EQ(m.Grid.ColWidths(1), m.Grid.DefaultColWidth());

  // The stretched last column fills the client width and no more.
  TGridFixture s(3, 3);
  s.Grid.SetStretchLastColumn(true);
  s.Grid.show();
  s.Data[{2, 1}] = wide + wide + wide + wide;
  s.Grid.grab();
  s.Grid.grab();
  // The stretched last column ends exactly at the viewport's right edge even though its text is
  // far wider.
  EXPECT_EQ(s.Grid.CellRect(2, 1).left() + s.Grid.ColWidths(2), s.Grid.viewport()->width());
}

// Gets is reset after the first paint, so the count covers only the repaint at row 500000. It must
// stay within six columns times the visible rows plus three spare rows, and OnTopLeftChanged fires
// once for the jump.
TEST(tqGrid, MillionRowsDrawOnlyVisibleCells) {
  TGridFixture f(6, 1000000);
  f.Grid.show();
  int topChanges = 0;
  f.Grid.SetOnTopLeftChanged(TNotifyEvent::Bind(&f, [&](TObject *) { ++topChanges; }));
  f.Grid.grab();
  f.Gets = 0;
  f.Grid.SetTopRow(500000);
  f.Grid.grab();
  EXPECT_EQ(f.Grid.TopRow(), 500000);
  EXPECT_EQ(topChanges, 1);
  const int visibleCells = 6 * (f.Grid.VisibleRowCount() + 3);
  EXPECT_LE(f.Gets, visibleCells);
  // Ctrl+End goes to the last row and scrolls it into view.
  f.Grid.setFocus();
  // Ctrl+End makes row 999999 both current and bottom; the scroll bar value then sits one below
  // TopRow.
  QTest::keyClick(&f.Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(f.Grid.Row(), 999999);
  EXPECT_EQ(f.Grid.BottomRow(), 999999);
  EXPECT_EQ(f.Grid.verticalScrollBar()->value(), f.Grid.TopRow() - 1);
  // A cell above the view gets a line on the top visible row's lower edge.
  const QRect top = f.Grid.CellRect(1, f.Grid.TopRow());
  EXPECT_EQ(f.Grid.CellRect(1, 5).top(), top.bottom() + 1);
  EXPECT_EQ(f.Grid.CellRect(1, 5).height(), 0);
}

// The drag starts near the right edge of fixed cell (0,2), away from its check box, and drops on
// row 4. OnRowMoved reports (2,4) once, and row 2's check state travels to row 4.
TEST(tqGrid, RowMovingCarriesCheckState) {
  TGridFixture f(3, 6);
  f.Grid.SetOptions(f.Grid.Options() | goRowMoving);
  f.Grid.SetCheckboxes(gsRows);
  f.Grid.show();
  f.Grid.SetRowChecked(2, true);
  std::vector<std::pair<int, int>> moves;
  f.Grid.SetOnRowMoved(TMovedEvent::Bind(&f, [&](TObject *, int from, int to) { moves.push_back({from, to}); }));
  // drag by the fixed column, away from the check box
  const QRect src = f.Grid.CellRect(0, 2), dst = f.Grid.CellRect(0, 4);
  const QPoint a(src.right() - 2, src.center().y()), b(dst.right() - 2, dst.center().y());
  QTest::mousePress(f.Grid.viewport(), Qt::LeftButton, {}, a);
  QTest::mouseMove(f.Grid.viewport(), b);
  QTest::mouseRelease(f.Grid.viewport(), Qt::LeftButton, {}, b);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], std::pair(2, 4));
  EXPECT_FALSE(f.Grid.RowChecked(2));
  EXPECT_TRUE(f.Grid.RowChecked(4));
}

// Row 0 is fixed and is not deleted, and OnDeleteRow vetoes row 3. Deleting row 2 shifts the
// checked row 4 up to 3. DeleteSelection empties the cells of a partial row but removes the row
// when it is fully selected.
TEST(tqGrid, DeletingRowsAndCells) {
  TGridFixture f(4, 6);
  f.Grid.SetCheckboxes(gsRows);
  f.Grid.SetRowChecked(4, true);
  f.Grid.DeleteRow(0); // fixed
  EXPECT_EQ(f.Grid.RowCount(), 6);
  f.Grid.SetOnDeleteRow(TOnDeleteRow::Bind(&f, [](TObject *, int r, bool &del) { del = del && r != 3; }));
  f.Grid.DeleteRow(3);
  EXPECT_EQ(f.Grid.RowCount(), 6);
  f.Grid.DeleteRow(2);
  EXPECT_EQ(f.Grid.RowCount(), 5);
  EXPECT_TRUE(f.Grid.RowChecked(3)); // the checked row moved up with the rest

  f.Data[{1, 1}] = "x";
  f.Data[{2, 1}] = "y";
  f.Grid.SetSelection({1, 1, 2, 1}); // part of a row: cells are emptied
  f.Grid.DeleteSelection();
  EXPECT_EQ(f.Data[std::pair(1, 1)], "");
  EXPECT_EQ(f.Grid.RowCount(), 5);
  f.Grid.SelectRow(1); // whole rows go
  f.Grid.DeleteSelection();
  EXPECT_EQ(f.Grid.RowCount(), 4);
}

// F2 opens the editor only when the grid is not read-only, and Return writes the text through
// OnSetCell and closes the editor. OnCanEditCell then allows only column 2, so F2 on (1,1) opens
// nothing. For (2,1), OnGetEditStyle asks for a pick list and OnGetEditList fills it when it drops
// down. CloseUp(true) on row 1 accepts 'two', which is saved when editor mode ends.
TEST(tqGrid, InplaceEditing) {
  TGridFixture f(3, 3);
  f.Data[{1, 1}] = "old";
  f.Grid.show();
  f.Grid.setFocus();
  f.Grid.SelectCell(1, 1);
  QTest::keyClick(&f.Grid, Qt::Key_F2);
  EXPECT_FALSE(f.Grid.EditorMode()); // read-only grid
  f.Grid.SetReadOnly(false);
  QTest::keyClick(&f.Grid, Qt::Key_F2);
  ASSERT_TRUE(f.Grid.EditorMode());
  EXPECT_EQ(f.Grid.InplaceEditor()->text(), "old");
  f.Grid.InplaceEditor()->selectAll();
  QTest::keyClicks(f.Grid.InplaceEditor(), "new");
  QTest::keyClick(f.Grid.InplaceEditor(), Qt::Key_Return);
  EXPECT_FALSE(f.Grid.EditorMode());
  EXPECT_EQ(f.Data[std::pair(1, 1)], "new");

  // A cell the owner refuses shows no editor; a pick list is filled on demand.
  f.Grid.SetOnCanEditCell(TOnCanEditCell::Bind(&f, [](TObject *, int c, int, bool &can) { can = can && c == 2; }));
  QTest::keyClick(&f.Grid, Qt::Key_F2);
  EXPECT_FALSE(f.Grid.EditorMode());
  f.Grid.SetOnGetEditStyle(TOnGetEditStyle::Bind(&f, [](TObject *, int, int, TEditStyle &s) { s = esPickList; }));
  f.Grid.SetOnGetEditList(TOnGetEditList::Bind(&f, [](TObject *, int, int, TStrings *items) {
    items->Add("one");
    items->Add("two");
  }));
  f.Grid.SelectCell(2, 1);
  QTest::keyClick(&f.Grid, Qt::Key_F2);
  ASSERT_TRUE(f.Grid.EditorMode());
  f.Grid.InplaceEditor()->DropDown();
  EXPECT_TRUE(f.Grid.DroppedDown());
  ASSERT_EQ(f.Grid.InplaceEditor()->PickList()->count(), 2);
  f.Grid.InplaceEditor()->PickList()->setCurrentRow(1);
  f.Grid.InplaceEditor()->CloseUp(true);
  f.Grid.SetEditorMode(false);
  EXPECT_EQ(f.Data[std::pair(2, 1)], "two");
}
} // namespace

// Without check boxes, the text with 0 as the third argument is column 0 of the current row. With
// check boxes it is column 0 of every checked row, joined by ';'.
TEST(tqGrid, GenericValueIsTheCheckedRowsOrTheCurrentRow) {
  TGridFixture f(2, 5);
  for (int r = 0; r < 5; ++r) f.Data[{0, r}] = QString("item%1").arg(r);
  f.Grid.SetRow(3);
  EXPECT_EQ(GetControlText(&f.Grid, QString(), 0), "item3");
  f.Grid.SetCheckboxes(gsRows);
  f.Grid.SetRowChecked(1, true);
  f.Grid.SetRowChecked(4, true);
  EXPECT_EQ(GetControlText(&f.Grid, QString(), 0), "item1;item4");
}

// Every selected cell except the current one must hold a pixel with at least 4.5:1 contrast
// against the highlight colour. The 2-pixel inset keeps cell edges out of the search, and best
// starts at 1, the lowest ratio there is.
TEST(tqGrid, SelectedCellsTextIsReadable) {
  TGridFixture f(4, 6);
  for (int r = 1; r < 6; ++r)
    for (int c = 1; c < 4; ++c)
      f.Data[{c, r}] = "8888.88";
  f.Grid.show();
  f.Grid.SetSelection({1, 2, 2, 4});
  const QImage shot = f.Grid.viewport()->grab().toImage();
  const QColor highlight = f.Grid.palette().color(QPalette::Highlight);
  // The best-contrasting pixel of each selected cell is its text: it reads at 4.5:1 or better.
  for (int r = 2; r <= 4; ++r)
    for (int c = 1; c <= 2; ++c) {
      if (f.Grid.Row() == r && f.Grid.Col() == c) continue; // the focused cell is drawn as focused
      const QRect cell = f.Grid.CellRect(c, r).adjusted(2, 2, -2, -2);
      double best = 1;
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
          best = std::max(best, ContrastRatio(shot.pixel(x, y), highlight));
      EXPECT_GE(best, 4.5) << c << "," << r;
    }
}
