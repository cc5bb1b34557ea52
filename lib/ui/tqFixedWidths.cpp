/*
 * Wraps a break grid, set in a mapped Courier font, and reports its break positions either sorted
 * or as column widths. The grid's column-change notice goes through Change to OnChange. A change
 * raised while OnChange is already running only sets Modified, so the handler is never re-entered;
 * Modified is cleared again when the outer call ends, even if it throws.
 */
#include "tqFixedWidths.h"
#include "FontMap.h"
#include "SMBreakGrid.h"
#include <QVBoxLayout>
#include <algorithm>

TFixedWidthFrame::TFixedWidthFrame(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FixedWidthFrame"));
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(5, 5, 5, 5);
  Grid = new TSMBreakGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  QFont f = MapFont(QStringLiteral("Courier"), 0);
  f.setPixelSize(11);
  Grid->setFont(f);
  Grid->setContentsMargins(5, 5, 5, 5);
  Grid->SetOnChangeColumns(TNotifyEvent(this, &TFixedWidthFrame::Change));
  box->addWidget(Grid);
  FModified = false;
}

void TFixedWidthFrame::Change(TObject *) {
  if (FUpdateState > 0) {
    FModified = true;
    return;
  }
  // The count is lowered on both the normal and the throwing path, so a handler that raises does
  // not leave every later change suppressed.
  ++FUpdateState;
  try {
    if (FOnChange) FOnChange(this);
  } catch (...) {
    --FUpdateState;
    FModified = false;
    throw;
  }
  --FUpdateState;
  FModified = false;
}

void TFixedWidthFrame::Clear() { Grid->Columns()->Clear(); }

int TFixedWidthFrame::ColumnCount() const { return Grid->Columns()->Count(); }

// Breaks are kept in the order they were added; sorting makes the result ascending however
// AddColumn was called.
TIntegerArray TFixedWidthFrame::Columns() const {
  TIntegerArray result;
  for (int i = 0; i < ColumnCount(); ++i)
    result << Grid->Columns()->Items(i)->Position();
  std::sort(result.begin(), result.end());
  return result;
}

TIntegerArray TFixedWidthFrame::ColWidths() const {
  const TIntegerArray p = Columns();
  TIntegerArray result;
  for (int i = 0; i < p.size(); ++i)
    result << (i == 0 ? p[0] : std::abs(p[i] - p[i - 1]));
  result << -1;
  return result;
}

int TFixedWidthFrame::AddColumn(int Value) {
  Grid->Columns()->Add()->SetPosition(Value);
  // The new break is the grid's last column item, so its index is the count less one; after
  // sorting in Columns() it may sit elsewhere.
  return ColumnCount() - 1;
}

int TFixedWidthFrame::AddWidth(int Value) {
  const TIntegerArray p = Columns();
  // Example: with breaks at 5 and 12, AddWidth(8) puts a break at 20.
  return AddColumn(p.isEmpty() ? Value : p.last() + Value);
}

void TFixedWidthFrame::Assign(const TObject *Source) {
  if (Source) throw EConvertError(QStringLiteral("Cannot assign a TObject to a TFixedWidthFrame"));
}
