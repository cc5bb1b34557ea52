/*
 * Builds the list page of a wizard (header, detail label, a column of tool buttons and a grid) and
 * keeps the grid rows in step with FItems, the owned item list. Every change to FItems calls
 * Grid_Update, which sizes the grid, recounts checked rows and reruns Grid_SelectCell so the
 * buttons follow the current row. BeginUpdate and EndUpdate keep Grid_SelectCell from running
 * inside itself. FGrid_Selecting makes Grid_RowChecked ignore checks the code sets itself. Insert
 * and delete move grid rows with OnRowMoved detached, so check states travel with their items.
 */
#include "tqListWizard.h"
#include "AlignLayout.h"
#include "ExceptionGuard.h"

namespace {
// Runs Final when the scope ends, also when an exception passes.
struct TAtScopeEnd {
  std::function<void()> Final;
  ~TAtScopeEnd() { Final(); }
};
} // namespace

TCustomListWizard::TCustomListWizard(QWidget *AOwner) : TCustomWizard(AOwner) {
  setMinimumHeight(390);
  List_Page = new TTabSheet(Pages);
  List_Page->setObjectName(QStringLiteral("List_Page"));
  List_Page->SetCaption(QStringLiteral("List"));
  auto *page = new TAlignLayout(List_Page);
  page->setContentsMargins(10, 10, 10, 10);

  Header = new QWidget(List_Page);
  Header->setObjectName(QStringLiteral("Header"));
  auto *header = new TAlignLayout(Header);
  header->setContentsMargins(10, 10, 10, 10);
  Instructions = new QLabel(QStringLiteral("Settings"), Header);
  Instructions->setObjectName(QStringLiteral("Instructions"));
  header->AddWidget(Instructions, alTop);
  // The header's height is the label's height plus its 10-pixel top and bottom margins.
  Header->setFixedHeight(Instructions->sizeHint().height() + 20);
  page->AddWidget(Header, alTop);

  Detail_Panel = new QWidget(List_Page);
  Detail_Panel->setObjectName(QStringLiteral("Detail_Panel"));
  auto *detail = new TAlignLayout(Detail_Panel);
  Detail_Label = new QLabel(QStringLiteral("Options"), Detail_Panel);
  Detail_Label->setObjectName(QStringLiteral("Detail_Label"));
  detail->AddWidget(Detail_Label, alTop, QMargins(10, 0, 0, 0));
  Detail_Panel->setFixedHeight(Detail_Label->sizeHint().height());
  page->AddWidget(Detail_Panel, alBottom);

  Grid_Buttons = new QWidget(List_Page);
  Grid_Buttons->setObjectName(QStringLiteral("Grid_Buttons"));
  Grid_Buttons->setFixedWidth(23);
  page->AddWidget(Grid_Buttons, alRight);
  // Buttons are placed by hand. Each call puts a 23x22 button at top and moves top down by 22, so
  // the order of the calls below is the order on screen.
  int top = 0;
  auto button = [&](const char *name, const QString &hint, void (TCustomListWizard::*handler)(TObject *)) {
    auto *b = new QToolButton(Grid_Buttons);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setGeometry(0, top, 23, 22);
    top += 22;
    // Each handler runs inside Guarded with the wizard as Sender. A non-null Sender is what makes
    // Grid_AddClick insert after the current item rather than at it.
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(this); }); });
    return b;
  };
  Grid_Up = button("Grid_Up", QStringLiteral("Move the current item(s) up"), &TCustomListWizard::Grid_UpClick);
  Grid_Down = button("Grid_Down", QStringLiteral("Move the current item(s) down"), &TCustomListWizard::Grid_DownClick);
  Grid_Add = button("Grid_Add", QStringLiteral("Add an item to the list"), &TCustomListWizard::Grid_AddClick);
  Grid_Delete = button("Grid_Delete", QStringLiteral("Remove the current item from the list"),
                       &TCustomListWizard::Grid_DeleteClick);
  Grid_Clear = button("Grid_Clear", QStringLiteral("Clear the item list"), &TCustomListWizard::Grid_ClearClick);
  Grid_All = button("Grid_All", QStringLiteral("Select all items"), &TCustomListWizard::Grid_AllClick);
  Grid_None = button("Grid_None", QStringLiteral("Unselect all items"), &TCustomListWizard::Grid_NoneClick);
  Grid_Up->setArrowType(Qt::UpArrow);
  Grid_Down->setArrowType(Qt::DownArrow);
  Grid_Add->setText(QStringLiteral("+"));
  Grid_Delete->setText(QStringLiteral("-"));
  Grid_Clear->setText(QStringLiteral("x"));
  Grid_All->setText(QStringLiteral("*"));
  Grid_None->setText(QStringLiteral("o"));

  Grid = new TtqGrid(List_Page);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goDrawFocusSelected |
                   goEditing);
  // With no row check boxes, GetSelected reports every item as selected and FormShow hides the All
  // and None buttons.
  Grid->SetAutoCheck({});
  Grid->SetCheckboxes({});
  Grid->SetOnKeyDown(TGridKeyEvent(this, &TCustomListWizard::Grid_KeyDown));
  Grid->SetOnMouseDown(TGridMouseEvent(this, &TCustomListWizard::Grid_MouseDown));
  Grid->SetOnSelectCell(TSelectCellEvent(this, &TCustomListWizard::Grid_SelectCell));
  Grid->SetOnRowChecked(TOnRowChecked(this, &TCustomListWizard::Grid_RowChecked));
  page->AddWidget(Grid, alClient);

  // The list exists from the start, so a descendant may fill it before the form is created.
  FItems = std::make_unique<TComponentStringList>(true);
  FItems->SetOnChange(TNotifyEvent(this, &TCustomListWizard::Grid_Update));
}

TCustomListWizard::~TCustomListWizard() {
  // Handlers are detached before the list frees its items, so freeing them cannot call Grid_Update
  // or the selection handlers on a wizard that is being destroyed.
  FItems->SetOnChange(nullptr);
  Grid->SetOnSelectCell(nullptr);
  Grid->SetOnRowChecked(nullptr);
  FItems.reset(); // frees every item
}

void TCustomListWizard::FormCreate(TObject *Sender) {
  TCustomWizard::FormCreate(Sender);
  Grid->SetStretchLastColumn(false);
}

void TCustomListWizard::FormShow(TObject *Sender) {
  TCustomWizard::FormShow(Sender);
  // All and None make sense only when rows carry check boxes.
  const bool checks = bool(Grid->Checkboxes() & gsRows);
  Grid_All->setVisible(checks);
  Grid_None->setVisible(checks);
  Grid_Update(Sender);
}

void TCustomListWizard::EndUpdate() {
  // The count stops at 0, so an extra EndUpdate cannot drive it negative.
  FUpdateState = std::max(0, FUpdateState - 1);
  Grid->InvalidateGrid();
}

TComponent *TCustomListWizard::GetItem(int Index) const {
  if (!FItems || Index < 0 || Index >= FItems->Count()) return nullptr;
  TObject *o = FItems->Objects(Index);
  // Rows whose object is not of ItemClass give nullptr, and so does every row while ItemClass is
  // unset.
  if (!o || !ItemClass || !ItemClass.IsInstance(o)) return nullptr;
  return static_cast<TComponent *>(o);
}

bool TCustomListWizard::IsItem(int Index) { return GetItem(Index) != nullptr; }

// By default this only reports whether the row holds an item.
bool TCustomListWizard::EditItem(int Index) { return IsItem(Index); }

bool TCustomListWizard::GetSelected(int Index) const {
  if (!(Grid->Checkboxes() & gsRows)) return true;
  // Example: with one fixed row, item 2 is grid row 3.
  const int row = Index + Grid->FixedRows();
  if (row >= Grid->RowCount()) return true;
  return Grid->GetRowChecked(row);
}

int TCustomListWizard::CountChecked() const {
  int n = 0;
  for (int i = 0; i < GetItemCount(); ++i)
    if (Grid->GetRowChecked(i + Grid->FixedRows())) ++n;
  return n;
}

TComponent *TCustomListWizard::InsertItem(int Index, const QString &Text) {
  // Precondition: ItemClass must be set before any insert.
  if (!ItemClass) throw Exception(QStringLiteral("Item Class not defined"));
  BeginUpdate();
  TAtScopeEnd end{[this] { EndUpdate(); }};
  // Example: with 3 items, Index -2 becomes 0 and Index 9 becomes 3, an append.
  Index = std::clamp(Index, 0, GetItemCount());
  // The unique_ptr frees the item if InsertObject throws; it is released once the list holds the
  // item.
  std::unique_ptr<TComponent> item(ItemClass.Create(nullptr)); // the list owns it
  FItems->InsertObject(Index, Text, item.get());
  TComponent *result = item.release();
  // The new row comes in at the end; its check state moves to the item's place so every
  // other item keeps its own.
  Grid_Update(this);
  // Example: one fixed row and 4 items after inserting at Index 1 gives last = 4 and at = 2. Row 4
  // moves to row 2, and the old rows 2 and 3 shift down with their checks.
  const int last = Grid->RowCount() - 1, at = Index + Grid->FixedRows();
  if (GetItemCount() > 1 && at < last) {
    const TMovedEvent moved = Grid->OnRowMoved();
    // OnRowMoved is detached so this internal move is not reported as a user's move.
    Grid->SetOnRowMoved(nullptr);
    Grid->MoveRow(last, at);
    Grid->SetOnRowMoved(moved);
  }
  return result;
}

void TCustomListWizard::Grid_Update(TObject *) {
  // This runs at scope end, after the row count has changed, so the buttons reflect the new rows.
  TAtScopeEnd select{[this] {
    bool can = true;
    Grid_SelectCell(Grid, Grid->Col(), Grid->Row(), can);
  }};
  const int fixed = Grid->FixedRows(), n = GetItemCount();
  // Example: with one fixed row, 0 items give 2 rows (header and a blank row) and 3 items give 4.
  Grid->SetRowCount(n + fixed + (n == 0 ? 1 : 0));
  if (n == 0 && Grid->GetRowChecked(fixed) != bool(Grid->AutoCheck() & gsRows)) {
    // the empty row of an empty list carries no item's check
    ++FGrid_Selecting;
    // This keeps Grid_RowChecked from recounting while the blank row is reset to the AutoCheck
    // default.
    TAtScopeEnd guard{[this] { --FGrid_Selecting; }};
    Grid->SetRowChecked(fixed, bool(Grid->AutoCheck() & gsRows));
  }
  FGrid_Selected = CountChecked();
}

void TCustomListWizard::SelectButtons(bool CanSelect, int Index) {
  const int n = GetItemCount(), dataRows = Grid->RowCount() - Grid->FixedRows();
  Grid_Up->setEnabled(CanSelect && Index > 0);
  Grid_Down->setEnabled(CanSelect && Index < n - 1);
  Grid_Add->setEnabled(true);
  Grid_Delete->setEnabled(CanSelect);
  Grid_Clear->setEnabled(n > 0);
  // Example: with 3 items all checked, FGrid_Selected is 3, which is not below the 3 data rows, so
  // All is disabled.
  Grid_All->setEnabled(n > 0 && FGrid_Selected < dataRows);
  Grid_None->setEnabled(FGrid_Selected > 0);
}

void TCustomListWizard::Grid_SelectCell(TObject *, int, int iRow, bool &CanSelect) {
  // Grid_SelectCell calls that happen while an update is running return at once, which stops
  // SelectButtons from running inside itself.
  if (IsUpdating() || !FItems) return;
  BeginUpdate();
  TAtScopeEnd end{[this] { EndUpdate(); }};
  const int i = iRow - Grid->FixedRows();
  // A row without an item, such as the blank row of an empty list, refuses selection and disables
  // Up, Down and Delete.
  CanSelect = GetItem(i) ? IsItem(i) : false;
  SelectButtons(CanSelect, i);
}

void TCustomListWizard::Grid_AddClick(TObject *Sender) {
  // List changes are batched; a single Grid_Update runs when the scope ends, even on an exception.
  FItems->BeginUpdate();
  TAtScopeEnd end{[this] {
    FItems->EndUpdate();
    Grid_Update(this);
  }};
  // Example: on data row 2, a button inserts at 3 and the Insert key at 2. A cursor on a fixed row
  // gives 0, and std::min keeps the index no higher than an append.
  int n = std::max(0, DataRow());
  if (Sender) ++n;
  InsertItem(std::min(n, GetItemCount()), QString());
}

void TCustomListWizard::Grid_DeleteClick(TObject *) {
  const int i = DataRow();
  if (GetItem(i)) {
    // the deleted item's check state leaves with it; the rows below keep theirs
    const TMovedEvent moved = Grid->OnRowMoved();
    Grid->SetOnRowMoved(nullptr);
    // The item's row is moved to the end before the delete, so the shrinking row count in
    // Grid_Update drops that row and its check.
    Grid->MoveRow(i + Grid->FixedRows(), Grid->RowCount() - 1);
    Grid->SetOnRowMoved(moved);
    FItems->Delete(i);
  }
  Grid_Update(this);
}

void TCustomListWizard::Grid_ClearClick(TObject *) {
  FItems->Clear();
  Grid_Update(this);
}

void TCustomListWizard::Grid_UpClick(TObject *) {
  TAtScopeEnd select{[this] {
    bool can = true;
    Grid_SelectCell(Grid, Grid->Col(), Grid->Row(), can);
  }};
  const int i = DataRow(), fixed = Grid->FixedRows();
  // Nothing moves when the row has no item or is already first; the select guard still refreshes
  // the buttons.
  if (!GetItem(i) || i <= 0) return;
  FItems->Move(i, i - 1);
  Grid->MoveRow(i + fixed, i - 1 + fixed);
  // The cursor follows the moved item.
  Grid->SelectCell(Grid->Col(), std::max(i - 1 + fixed, fixed));
}

void TCustomListWizard::Grid_DownClick(TObject *) {
  TAtScopeEnd select{[this] {
    bool can = true;
    Grid_SelectCell(Grid, Grid->Col(), Grid->Row(), can);
  }};
  const int i = DataRow(), fixed = Grid->FixedRows();
  if (!GetItem(i) || i >= GetItemCount() - 1) return;
  FItems->Move(i, i + 1);
  Grid->MoveRow(i + fixed, i + 1 + fixed);
  Grid->SelectCell(Grid->Col(), std::min(i + 1 + fixed, Grid->RowCount() - 1));
}

void TCustomListWizard::Grid_AllClick(TObject *) {
  // Each SetRowChecked would otherwise trigger a recount in Grid_RowChecked; one Grid_Update at
  // the end does it instead.
  ++FGrid_Selecting;
  TAtScopeEnd end{[this] {
    --FGrid_Selecting;
    Grid_Update(this);
  }};
  for (int i = 0; i < GetItemCount(); ++i) {
    const int row = i + Grid->FixedRows();
    if (!Grid->GetRowChecked(row)) Grid->SetRowChecked(row, true);
  }
}

void TCustomListWizard::Grid_NoneClick(TObject *) {
  ++FGrid_Selecting;
  TAtScopeEnd end{[this] {
    --FGrid_Selecting;
    Grid_Update(this);
  }};
  // Unlike All, this clears every data row, including the blank row of an empty list.
  for (int row = Grid->FixedRows(); row < Grid->RowCount(); ++row)
    if (Grid->GetRowChecked(row)) Grid->SetRowChecked(row, false);
}

void TCustomListWizard::Grid_EditClick(TObject *) {
  if (EditItem(DataRow())) Grid_Update(this);
}

void TCustomListWizard::Grid_RowChecked(TObject *, int, bool &) {
  // Checks set by the code itself are ignored; they are counted by the caller's own Grid_Update.
  if (FGrid_Selecting) return;
  {
    ++FGrid_Selecting;
    TAtScopeEnd guard{[this] { --FGrid_Selecting; }};
    FGrid_Selected = CountChecked();
  }
  Grid_Update(this);
}

void TCustomListWizard::Grid_KeyDown(TObject *Sender, int &Key, Qt::KeyboardModifiers) {
  switch (Key) {
  case Qt::Key_Down:
    // on the last item the cursor moves on into a new, empty one
    if (Grid->Row() == Grid->RowCount() - 1 && DataRow() == GetItemCount() - 1 && GetItemCount() > 0)
      AddItem(QString());
    break;
  // The null Sender inserts at the current row; zeroing Key keeps the grid from handling the key
  // as well.
  case Qt::Key_Insert:
    Grid_AddClick(nullptr);
    Key = 0;
    break;
  case Qt::Key_Delete:
    // Delete removes the item only when its row is selected; otherwise the key is left to the
    // grid.
    if (Grid->RowSelected(Grid->Row())) {
      Grid_DeleteClick(Sender);
      Key = 0;
    }
    break;
  default:
    break;
  }
}

void TCustomListWizard::Grid_MouseDown(TObject *Sender, Qt::MouseButton, Qt::KeyboardModifiers, bool DoubleClick, int X,
                                       int Y) {
  int c, r;
  // Clicks outside the cells or on the header rows are ignored.
  if (!Grid->MouseToCell(X, Y, c, r) || r < Grid->FixedRows()) return;
  if (c < Grid->FixedCols()) {
    // A click in a fixed column selects the whole row; a double click in column 1 opens the item
    // for editing.
    if (Grid->SelectCell(Grid->FixedCols(), r)) Grid->SelectRow(r);
  } else if (DoubleClick && c == 1)
    Grid_EditClick(Sender);
}
