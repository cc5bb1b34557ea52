/*
 * Tests the table window that shows a data file as a grid. The cases cover column titles built
 * from a name and its units, and the placeholder cells shown with no file or no records. They also
 * check that records outside a filter are drawn in italics, that selection is reported one way
 * only, and that a large file fetches only the cells in view. MakeCast builds the file, MakeTable
 * builds the form with no file, and Paint renders the grid so its drawing callbacks run.
 */
#include "ksTableForm.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Depth, Temperature and Salinity over Rows records; depth is the row number.
std::unique_ptr<TksFile> MakeCast(int Rows) {
  // Depth equals the record number, so a filter range on Depth selects records by index; the colon
  // and bracketed units on Temperature exercise title cleanup.
  auto file = std::make_unique<TksFile>();
  file->AddColumn(u"Depth"_s, ntFloat, u"m"_s);
  file->AddColumn(u"Temperature:"_s, ntFloat, u"(degC)"_s);
  file->AddColumn(u"Salinity"_s, ntFloat);
  file->SetCapacity(Rows);
  for (int r = 0; r < Rows; ++r) {
    file->SetValue(0, r, r);
    file->SetValue(1, r, 20 - r * 0.01);
    file->SetValue(2, r, 35);
  }
  return file;
}

std::unique_ptr<TfrmTable> MakeTable() {
  std::unique_ptr<TfrmTable> form(NewChildForm<TfrmTable>(nullptr));
  form->setObjectName(u"Table1"_s);
  // With no file set, this refresh puts the "No File" placeholder into the grid.
  form->DataChanged(nullptr);
  form->resize(500, 300);
  return form;
}

void Paint(TfrmTable &Form) {
  // The image is thrown away; rendering only drives cell drawing and fetching.
  QImage image(Form.Grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  Form.Grid->viewport()->render(&image);
}
} // namespace

TEST(TableForm, TitlesAndPlaceholderCells) {
  const struct {
    const char *Title, *Units, *Expected;
  } cases[] = {{"Temperature:", "(degC)", "Temperature\n(degC)"},
               {" Depth ", "m", "Depth\n(m)"},
               {"Count", "", "Count"},
               {"Pressure :", "((dbar))", "Pressure\n(dbar)"}};
  // Example: " Pressure :" with units "((dbar))" loses its spaces, colon and doubled brackets,
  // giving "Pressure\n(dbar)"; empty units give a single line.
  for (const auto &c : cases)
    EXPECT_EQ(TableColumnTitle(QString::fromUtf8(c.Title), QString::fromUtf8(c.Units)), QString::fromUtf8(c.Expected))
        << c.Title;

  auto form = MakeTable();
  EXPECT_EQ(form->DefaultAlign(), alLeft);
  EXPECT_EQ(form->Grid->Cells(0, 1), "No File");
  EXPECT_EQ(form->windowTitle(), "Table1");

  auto file = MakeCast(0);
  file->SetFileName(u"/data/Tide & Cast.ksd"_s);
  form->SetDataFile(file.get());
  EXPECT_EQ(form->Grid->ColCount(), 3);
  // With zero records, the grid holds the title row plus one placeholder row.
  EXPECT_EQ(form->Grid->RowCount(), 2);
  EXPECT_EQ(form->Grid->Cells(1, 0), "Temperature\n(degC)");
  EXPECT_EQ(form->Grid->Cells(0, 1), "No Data");
  EXPECT_EQ(form->Grid->Cells(1, 1), "");
  EXPECT_EQ(form->windowTitle(), "/data/Tide & Cast.ksd");
  EXPECT_EQ(form->Title()->text(), "/data/Tide & Cast.ksd");

  file->SetValue(0, 0, 1.5);
  form->DataChanged(file.get());
  EXPECT_EQ(form->Grid->Cells(0, 1), file->GetText(0, 0));
  // Once the file is destroyed, the expected cell is the no-file placeholder, not a value read
  // from the freed file.
  file.reset();
  EXPECT_EQ(form->Grid->Cells(0, 1), "No File");
}

// Records outside a filter are italic, and grey unless selected.
TEST(TableForm, FilteredRowsItalic) {
  auto form = MakeTable();
  auto file = MakeCast(10);
  TksFilters filters;
  TksFilter f;
  f.Column = u"Depth"_s;
  f.Range.Min = 2;
  f.Range.Max = 5;
  filters.Add(f);
  file->SetFilters(filters);
  form->SetDataFile(file.get());
  form->show();
  // Grid row 0 holds titles, so grid row r shows record r-1 at depth r-1.
  form->Grid->SetTopRow(1);
  std::map<int, std::pair<bool, QColor>> seen; // row -> italic, pen colour of column 1
  form->Grid->SetOnPostDrawCell(
      TOnDrawCellEvent::Bind(form.get(), [&](TObject *, int c, int r, QRect, TGridDrawState, QString &) {
        if (c == 1) seen[r] = {form->Grid->Canvas()->font().italic(), form->Grid->Canvas()->pen().color()};
      }));
  Paint(*form);
  const QColor grey = form->Grid->palette().color(QPalette::Disabled, QPalette::Text);
  // With the filter at 2..5, rows 3 to 6 are plain and rows 1, 2 and 7 onward are italic.
  ASSERT_TRUE(seen.count(1) && seen.count(6));
  EXPECT_TRUE(seen[1].first); // depth 0
  EXPECT_EQ(seen[1].second, grey);
  EXPECT_FALSE(seen[3].first); // depth 2
  EXPECT_FALSE(seen[6].first); // depth 5
  EXPECT_TRUE(seen[7].first);  // depth 6
  EXPECT_FALSE(seen[0].first); // titles
}

// Selecting the fifth data row reports record 4 from the data file; a selection made
// elsewhere moves the row without being reported back; one beyond the grid is ignored.
TEST(TableForm, SelectionFollowsOtherWindows) {
  auto form = MakeTable();
  auto file = MakeCast(20);
  form->SetDataFile(file.get());
  // Twenty records put the selection on the last one, grid row 20.
  EXPECT_EQ(form->Grid->Row(), 20);
  std::vector<std::pair<TObject *, int>> reported;
  form->SetOnSelect(TOnSelectRecord::Bind(form.get(), [&](TObject *s, TDateTime, double depth, int rec) {
    reported.push_back({s, rec});
    EXPECT_DOUBLE_EQ(depth, file->GetDepthValue(rec));
  }));
  // Grid row 5 is record 4, which is the reported value.
  form->Grid->SetRow(5);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, file.get());
  EXPECT_EQ(reported[0].second, 4);

  // Record 9 moves the grid to row 10. Record 500 is out of range and is ignored, as is any record
  // from another file; neither is reported.
  form->SelectRecord(file.get(), 0, 0, 9);
  EXPECT_EQ(form->Grid->Row(), 10);
  form->SelectRecord(file.get(), 0, 0, 500);
  EXPECT_EQ(form->Grid->Row(), 10);
  TksFile other;
  form->SelectRecord(&other, 0, 0, 2);
  EXPECT_EQ(form->Grid->Row(), 10);
  EXPECT_EQ(reported.size(), 1u);
}

// A large file: refreshing and jumping to the end asks only for the cells in view.
TEST(TableForm, LargeFileAsksOnlyVisibleCells) {
  auto form = MakeTable();
  form->show();
  auto file = MakeCast(300000);
  int asked = 0;
  form->SetDataFile(file.get());
  form->Grid->SetOnGetCell(TGetEditEvent::Bind(form.get(), [&](TObject *s, int c, int r, QString &v) {
    ++asked;
    form->GridGetCell(s, c, r, v);
  }));
  // Writing at index 300000 grows the file to 300001 records; after the refresh the grid follows
  // to the last one.
  file->SetValue(0, 300000, 300000);
  form->DataChanged(file.get());
  // No cell is fetched until the grid paints.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(form->Grid->Row(), 300001);
  EXPECT_EQ(form->Grid->TopRow(), form->Grid->RowCount() - form->Grid->VisibleRowCount());
  Paint(*form);
  // The bound is the visible rows plus two partly shown ones, times the columns; the check allows
  // twice that.
  const int cells = (form->Grid->VisibleRowCount() + 2) * form->Grid->ColCount();
  EXPECT_GT(asked, 0);
  EXPECT_LE(asked, 2 * cells);
  EXPECT_EQ(form->Grid->Cells(0, 300001), file->GetText(0, 300000));
  // the titles grew to two lines as they were drawn: the last record is still in view
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Grid->TopRow() + form->Grid->VisibleRowCount(), form->Grid->RowCount());
}
