/*
 * Shows one data file's records on a grid that stores no cells: the grid asks GridGetCell for each
 * cell's text as it draws. DataChanged rebuilds the columns, the row count and the title whenever
 * the file changes, puts the current row on the last record and scrolls it into view.
 * KeepEndInView repeats that scroll once row and column sizes settle. Selecting a row reports the
 * record to the other windows. FMoving stays raised while the code itself moves the current cell,
 * so those moves are not reported back.
 */
#include "ksTableForm.h"
#include "ExceptionGuard.h"
#include "ksFiles.h"
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Trims from each end any character found in Chars and leaves inner ones alone: "Depth: " with ":
// " gives "Depth". A string made only of those characters gives an empty string.
QString StripEnds(QString S, const QString &Chars) {
  int a = 0, b = int(S.size());
  while (a < b && Chars.contains(S[a]))
    ++a;
  while (b > a && Chars.contains(S[b - 1]))
    --b;
  return S.mid(a, b - a);
}

// While a TMoving exists it keeps the counter raised by one, and the destructor lowers it even if
// the move throws. A nested move adds to the count rather than clearing it.
struct TMoving {
  int &n;
  explicit TMoving(int &c) : n(c) { ++n; }
  ~TMoving() { --n; }
};
} // namespace

// Units are stripped of parentheses and then wrapped again, so "degC" and "(degC)" both give
// "(degC)". Empty units add no second line.
QString TableColumnTitle(const QString &Title, const QString &Units) {
  QString result = StripEnds(Title, u": "_s);
  const QString units = StripEnds(Units, u"()"_s);
  if (!units.isEmpty()) result += u"\n("_s + units + u')';
  return result;
}

void RegisterTableForm() { RegisterChildForm(cfTable, ChildFormClassOf<TfrmTable>(), u"Table"_s, u"Table Window"_s); }

TfrmTable::TfrmTable(QWidget *AOwner) : TCustomChildForm(AOwner) {
  Grid = new TtqGrid(Client());
  Grid->setObjectName(u"Grid"_s);
  auto *v = new QVBoxLayout(Client());
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Grid);
}

void TfrmTable::FormCreate(TObject *Sender) {
  SetDefaultAlign(alLeft);
  Grid->SetFixedCols(0);
  Grid->SetFixedRows(1);
  Grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goDrawFocusSelected);
  Grid->SetReadOnly(true);
  Grid->SetFixedRowAlignment(vaBottom);
  Grid->SetFixedRowOptions(goAutoColWidth | goAutoRowHeight | goWordWrap);
  Grid->SetStretchLastColumn(false);
  // The handlers are hooked up before the base FormCreate and the first DataChanged, so the first
  // fill already uses them.
  Grid->SetOnGetCell(TGetEditEvent(this, &TfrmTable::GridGetCell));
  Grid->SetOnPreDrawCell(TOnDrawCellEvent(this, &TfrmTable::GridPreDrawCell));
  Grid->SetOnSelectCell(TSelectCellEvent(this, &TfrmTable::GridSelectCell));
  Grid->SetOnTopLeftChanged(TNotifyEvent(this, &TfrmTable::GridTopLeftChanged));
  // Titles and cells size their rows and columns as they are first drawn; a table that shows
  // the last record keeps showing it.
  auto sized = TOnCellSizedEvent::Bind(this, [this](TObject *, int) { KeepEndInView(); });
  Grid->SetOnRowSized(sized);
  Grid->SetOnColumnSized(sized);
  TCustomChildForm::FormCreate(Sender);
  DataChanged(nullptr);
}

void TfrmTable::DataChanged(TObject *Sender) {
  TMoving moving(FMoving);
  try {
    if (TksFile *file = DataFile()) {
      TksColumns *cols = file->Columns();
      QStringList titles;
      for (int i = 0; i < cols->Count(); ++i)
        titles << cols->GetItemName(i);
      Grid->SetColTitles(titles);
      // At least one column, even for a file with none, so the "No Data" text in column 0 has a
      // place.
      Grid->SetColCount(std::max(1, cols->Count()));
      int records = file->DataCount();
      // A missing or zero record count still gives one body row, where GridGetCell writes "No
      // Data". With 10 records and one fixed row there are 11 rows and the current row is 10. If 5
      // rows fit, the top row is max(1, 11-5) = 6.
      if (records == MissingValue || records < 1) records = 1;
      Grid->SetRowCount(records + Grid->FixedRows());
      Grid->SetRow(Grid->RowCount() - 1);
      Grid->SetTopRow(std::max(Grid->FixedRows(), Grid->RowCount() - Grid->VisibleRowCount()));
      // Qt shows "&" as it stands, so the name needs no doubling.
      setWindowTitle(file->FileName().isEmpty() ? objectName() : file->FileName());
    } else {
      // No file gives one body row, which holds "No File".
      Grid->SetColTitles(QStringList());
      Grid->SetRowCount(1 + Grid->FixedRows());
      Grid->SetDefaultRowHeight(17);
      Grid->SetColCount(1);
      Grid->SetDefaultColWidth(30);
      setWindowTitle(objectName());
    }
  } catch (...) {
    Grid->InvalidateGrid();
    throw;
  }
  Grid->InvalidateGrid();
  TCustomChildForm::DataChanged(Sender);
}

// Acts only while the last row is current. FEndQueued lets a burst of size events queue a single
// call. The call is queued so that it runs after the sizing, when VisibleRowCount is up to date,
// and it checks the row again because the user may have moved meanwhile.
void TfrmTable::KeepEndInView() {
  if (FEndQueued || Grid->Row() != Grid->RowCount() - 1) return;
  FEndQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FEndQueued = false;
        if (Grid->Row() == Grid->RowCount() - 1)
          Grid->SetTopRow(std::max(Grid->FixedRows(), Grid->RowCount() - Grid->VisibleRowCount()));
      },
      Qt::QueuedConnection);
}

void TfrmTable::resizeEvent(QResizeEvent *event) {
  TCustomChildForm::resizeEvent(event);
  KeepEndInView();
}

void TfrmTable::GridGetCell(TObject *, int iCol, int iRow, QString &Value) {
  // Cleared first, so any path that sets nothing leaves the cell blank.
  Value.clear();
  TksFile *file = DataFile();
  if (!file) {
    if (iCol == 0 && iRow == Grid->FixedRows()) Value = u"No File"_s;
    return;
  }
  if (iRow < Grid->FixedRows()) {
    if (TksColumn *c = file->Columns()->Items(iCol)) Value = TableColumnTitle(c->Title(), c->Units());
    return;
  }
  // The body rows count from the first row after the fixed rows, so with one fixed row, row 1
  // shows record 0.
  const int record = iRow - Grid->FixedRows();
  if (record < file->DataCount())
    Value = file->GetText(iCol, record);
  else if (iCol == 0)
    Value = u"No Data"_s;
}

// Only the body rows of records that GetFiltered marks are changed, and those are drawn in
// italics. Any exception is swallowed, so the cell is drawn plain.
void TfrmTable::GridPreDrawCell(TObject *, int, int iRow, QRect, TGridDrawState State, QString &) {
  try {
    TksFile *file = DataFile();
    QPainter *canvas = Grid->Canvas();
    if (!file || !canvas || iRow < Grid->FixedRows()) return;
    const int record = iRow - Grid->FixedRows();
    if (record >= file->DataCount() || !file->GetFiltered(record)) return;
    QFont f = canvas->font();
    f.setItalic(true);
    canvas->setFont(f);
    // The text is dimmed only in plain cells, so the colours of selected, focused and fixed cells
    // stay as they are.
    if (!(State & (gdSelected | gdFocused | gdFixed)))
      canvas->setPen(Grid->palette().color(QPalette::Disabled, QPalette::Text));
  } catch (...) {
    // a cell is drawn plain rather than not at all
  }
}

void TfrmTable::GridSelectCell(TObject *, int, int iRow, bool &) {
  // Moves made by the code are not reported back. Without a file the record is reported with time
  // 0 and a missing depth.
  if (FMoving) return;
  const int record = iRow - Grid->FixedRows();
  TksFile *file = DataFile();
  const TDateTime when = file ? file->GetDateTimeValue(record) : 0;
  const double depth = file ? file->GetDepthValue(record) : MissingDouble;
  TCustomChildForm::SelectRecord(file, when, depth, record);
}

void TfrmTable::SelectRecord(TObject *Sender, TDateTime, double, int iRecord) {
  // Selections made for other files are ignored, and so are records whose row falls outside the
  // grid.
  if (!Sender || Sender != static_cast<TObject *>(DataFile())) return;
  const int row = iRecord + Grid->FixedRows();
  if (row < Grid->FixedRows() || row >= Grid->RowCount()) return;
  // Setting the row fires GridSelectCell, which FMoving silences, so the selection does not echo
  // back to its sender.
  TMoving moving(FMoving);
  Grid->SetRow(row);
}

void TfrmTable::GridTopLeftChanged(TObject *) {
  // After a horizontal scroll, the current column moves right so it is never left of the first
  // visible column.
  if (Grid->Col() < Grid->LeftCol()) {
    TMoving moving(FMoving);
    Grid->SetCol(Grid->LeftCol());
  }
}
