// The grid: the in-place editor, editing and the clipboard.
#include "ExceptionGuard.h"
#include "tqControls_grid.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>

namespace {

// The rows of a tab-separated text: cells end at a tab, rows at CR, LF or CR LF; a value that
// starts with a double quote runs to the closing quote ("" inside is one quote), so a copied
// cell holding a tab or a leading quote reads back as it was. A trailing line end adds no row.
std::vector<QStringList> SplitGridText(const QString &Text) {
  // Example: "a\tb\r\nc" gives the rows {a, b} and {c}; "x\t" gives one row {x, ""} because the
  // tab leaves the row open, while "x\r\n" gives only {x}, with no empty row after it.
  std::vector<QStringList> rows;
  QStringList row;
  QString value;
  // rowOpen records whether anything was read since the last line end, so text ending in a line
  // end adds no empty row while an empty last cell after a tab is still kept.
  bool rowOpen = false;
  const int n = int(Text.size());
  int i = 0;
  while (i < n) {
    // A quote opens a quoted value only where nothing has been gathered for the cell yet; a quote
    // later in a value is an ordinary character.
    if (value.isEmpty() && Text[i] == u'"') {
      ++i;
      while (i < n) {
        if (Text[i] == u'"') {
          // A doubled quote inside the quotes is one quote: "a""b" reads as a"b.
          if (i + 1 < n && Text[i + 1] == u'"') {
            value += u'"';
            i += 2;
            continue;
          }
          // The closing quote is skipped; characters after it, up to the next tab or line end,
          // join the same value in the outer loop. An unclosed quote runs to the end of the text.
          ++i;
          break;
        }
        value += Text[i++];
      }
      // Even an empty quoted value ("") opens the row, so it yields a one-cell row holding an
      // empty string.
      rowOpen = true;
      continue;
    }
    const QChar c = Text[i];
    if (c == u'\t') {
      row << value;
      value.clear();
      rowOpen = true;
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      row << value;
      value.clear();
      rows.push_back(row);
      row.clear();
      rowOpen = false;
      // CR LF counts as one line end; a lone CR or LF also ends a row, so CR CR gives an empty row
      // between two rows.
      i += (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n') ? 2 : 1;
    } else {
      value += c;
      rowOpen = true;
      ++i;
    }
  }
  if (rowOpen) {
    row << value;
    rows.push_back(row);
  }
  return rows;
}

// A line end inside a cell would split the row on paste, so LF becomes a space and CR is dropped.
// Example of quoting: "a needs quotes and becomes """a", which SplitGridText reads back as "a; a"b
// is left as it is.
QString QuoteGridValue(QString Value) {
  Value.replace(u'\n', u' ');
  Value.remove(u'\r');
  if (Value.contains(u'\t') || Value.startsWith(u'"'))
    return u'"' + QString(Value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
  return Value;
}

} // namespace

// ---- in-place editor

TtqInplaceEditor::TtqInplaceEditor(TtqGrid *Grid) : QLineEdit(Grid->viewport()), FGrid(Grid) {
  // Parented to the grid's viewport, where ShowEditor lays it over the cell by CellRect; the
  // button lives inside the line edit and stays hidden until an edit style needs it.
  setFrame(false);
  FButton = new QToolButton(this);
  FButton->setCursor(Qt::ArrowCursor);
  // With no focus, a click on the button does not take focus from the editor, so focusOutEvent
  // does not end the edit before the click arrives.
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->hide();
  connect(FButton, &QToolButton::clicked, this, [this] { Guarded([this] { ButtonClick(); }); });
}

void TtqInplaceEditor::SetEditStyle(TEditStyle Value) {
  FEditStyle = Value;
  FButton->setVisible(Value != esSimple);
  FButton->setText(Value == esEllipsis ? QStringLiteral("...") : QString());
  FButton->setArrowType(Value == esPickList ? Qt::DownArrow : Qt::NoArrow);
  // The 20-pixel right margin keeps text clear of the 20-pixel button that resizeEvent puts at the
  // right edge; resizeEvent(nullptr) re-places the button without raising FOnMove.
  setTextMargins(0, 0, Value != esSimple ? 20 : 0, 0);
  resizeEvent(nullptr);
}

bool TtqInplaceEditor::ListVisible() const { return FPickList && FPickList->isVisible(); }

void TtqInplaceEditor::DropDown() {
  if (FEditStyle != esPickList) return;
  if (!FPickList) {
    FPickList = new QListWidget(this);
    FPickList->setWindowFlags(Qt::Popup);
    FPickList->installEventFilter(this);
    connect(FPickList, &QListWidget::itemClicked, this, [this] { Guarded([this] { CloseUp(true); }); });
  }
  FGrid->FillPickList();
  // The list is between 1 and FDropDownRows rows high: 12 items with 8 drop-down rows give 8 rows,
  // no items still give 1.
  const int rows = std::max(1, std::min(FDropDownRows, FPickList->count()));
  // An empty list has no row 0, so the font height is used when sizeHintForRow gives no positive
  // height.
  const int rowH = FPickList->sizeHintForRow(0) > 0 ? FPickList->sizeHintForRow(0) : fontMetrics().height();
  FPickList->resize(width(), rows * rowH + 2 * FPickList->frameWidth());
  // The popup is a top-level window, so it is placed in global coordinates right below the editor.
  FPickList->move(mapToGlobal(QPoint(0, height())));
  // MatchFixedString compares whole strings without regard to case, so "abc" selects an item
  // "ABC".
  const auto found = FPickList->findItems(text(), Qt::MatchFixedString);
  if (!found.isEmpty()) FPickList->setCurrentItem(found.first());
  FPickList->show();
  FPickList->setFocus();
}

void TtqInplaceEditor::CloseUp(bool Accept) {
  if (!ListVisible()) return;
  // Only an accepted close with a current item changes the text, and marks it modified so that
  // HideEditor writes it to the cell.
  if (Accept && FPickList->currentItem()) {
    setText(FPickList->currentItem()->text());
    setModified(true);
  }
  FPickList->hide();
  setFocus();
}

void TtqInplaceEditor::ButtonClick() {
  if (FEditStyle == esEllipsis)
    FGrid->FOnEditButtonClick(FGrid);
  else if (FEditStyle == esPickList)
    ListVisible() ? CloseUp(false) : DropDown();
}

bool TtqInplaceEditor::eventFilter(QObject *watched, QEvent *event) {
  // On the open pick list, Return or Enter accepts the current item and Escape closes without
  // change; the key is consumed so the list does not handle it too.
  if (watched == FPickList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      Guarded([&] { CloseUp(key != Qt::Key_Escape); });
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

bool TtqInplaceEditor::event(QEvent *event) {
  // In a grid that moves between cells with Tab, Tab ends the edit and goes to the grid, never
  // past it to the dialog's buttons.
  if (event->type() == QEvent::KeyPress && (FGrid->Options() & goTabs)) {
    // QWidget::event turns Tab and Backtab without Ctrl or Alt into focus moves before
    // keyPressEvent runs, so they are caught here with the same modifier test.
    auto *k = static_cast<QKeyEvent *>(event);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      keyPressEvent(k);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void TtqInplaceEditor::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    // Escape hides without writing the cell.
    Guarded([this] { FGrid->HideEditor(false); });
    FGrid->setFocus();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Ctrl+Return acts as a click on the edit button and keeps the edit open.
    if (event->modifiers() & Qt::ControlModifier) {
      Guarded([this] { ButtonClick(); });
      return;
    }
    Guarded([this] { FGrid->HideEditor(true); });
    FGrid->setFocus();
    return;
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    // Alt+Down opens the pick list instead of leaving the cell.
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
      Guarded([this] { DropDown(); });
      return;
    }
    // The edit is committed and focus given to the grid first; the same key is then resent to the
    // grid so it moves to another cell.
    Guarded([this] { FGrid->HideEditor(true); });
    FGrid->setFocus();
    QApplication::sendEvent(FGrid, event);
    return;
  default:
    QLineEdit::keyPressEvent(event);
  }
}

void TtqInplaceEditor::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Focus lost to the open pick list or to a popup, such as the context menu, does not end the
  // edit; any other focus loss of the visible editor commits it.
  if (!ListVisible() && isVisible() && event->reason() != Qt::PopupFocusReason)
    Guarded([this] { FGrid->HideEditor(true); });
}

void TtqInplaceEditor::moveEvent(QMoveEvent *event) {
  QLineEdit::moveEvent(event);
  FOnMove(this);
}

void TtqInplaceEditor::resizeEvent(QResizeEvent *event) {
  // SetEditStyle calls this with nullptr just to re-place the button; only a real resize reaches
  // QLineEdit and raises FOnMove.
  if (event) QLineEdit::resizeEvent(event);
  FButton->setGeometry(width() - 20, 0, 20, height());
  if (event) FOnMove(this);
}

void TtqInplaceEditor::showEvent(QShowEvent *event) {
  QLineEdit::showEvent(event);
  FOnShow(this);
}

void TtqInplaceEditor::hideEvent(QHideEvent *event) {
  QLineEdit::hideEvent(event);
  // Hiding the editor also closes an open pick list, which would otherwise stay on screen on its
  // own.
  if (FPickList) FPickList->hide();
  FOnHide(this);
}

// ---- grid: editing

TtqInplaceEditor *TtqGrid::CreateEditor() {
  auto *e = new TtqInplaceEditor(this);
  e->SetDropDownRows(FDropDownRows);
  return e;
}

bool TtqGrid::CanEditShow() const {
  // Editing needs goEditing, no whole-row selection and a current cell outside the fixed rows and
  // columns; the OnCanEditCell handler receives that result and may change it.
  bool can = (FOptions & goEditing) && !(FOptions & goRowSelect) && FCol >= FFixedCols && FRow >= FFixedRows;
  FOnCanEditCell(const_cast<TtqGrid *>(this), FCol, FRow, can);
  return can;
}

TEditStyle TtqGrid::GetEditStyle(int ACol, int ARow) const {
  TEditStyle style = esSimple;
  // A cell is simple unless the OnGetEditStyle handler sets another style.
  FOnGetEditStyle(const_cast<TtqGrid *>(this), ACol, ARow, style);
  return style;
}

void TtqGrid::FillPickList() {
  // The list is emptied before asking the handler, so without an OnGetEditList handler it stays
  // empty.
  if (!FEditor || !FEditor->FPickList) return;
  FEditor->FPickList->clear();
  if (!FOnGetEditList) return;
  TStringList items;
  items.BeginUpdate();
  FOnGetEditList(this, FEditCol, FEditRow, &items);
  items.EndUpdate();
  FEditor->FPickList->addItems(items.ToStringList());
}

bool TtqGrid::EditorMode() const { return FEditor && FEditorShowing; }

void TtqGrid::SetEditorMode(bool Value) {
  if (Value)
    ShowEditor();
  else
    HideEditor(true);
}

void TtqGrid::ShowEditor(const QString *FirstChar) {
  // A second call while the editor is showing does nothing; the editor is created on first use and
  // reused afterwards.
  if (FEditorShowing || !CanEditShow()) return;
  if (!FEditor) FEditor = CreateEditor();
  // The edited cell is kept apart from FCol and FRow, which may move before HideEditor writes the
  // text back.
  FEditCol = FCol;
  FEditRow = FRow;
  ScrollInView(FCol, FRow);
  FEditor->SetEditStyle(GetEditStyle(FCol, FRow));
  // With FirstChar the editor starts from that text and counts as modified, so it is written on
  // commit; otherwise it starts from GetEditText and is written only if the user changes it.
  FEditor->setText(FirstChar ? *FirstChar : GetEditText(FCol, FRow));
  FEditor->setModified(FirstChar != nullptr);
  FEditor->setFont(font());
  FEditor->setGeometry(CellRect(FCol, FRow));
  FEditorShowing = true;
  FEditor->show();
  FEditor->setFocus();
}

void TtqGrid::HideEditor(bool Commit) {
  if (!FEditor || !FEditorShowing) return;
  // The flag is cleared first so that a nested call, such as one from the focus loss hide() can
  // cause, returns at once.
  FEditorShowing = false;
  const bool changed = FEditor->isModified();
  const QString text = FEditor->text();
  // Text, cell and focus are read before hide(), which moves focus and runs FOnHide.
  const int c = FEditCol, r = FEditRow;
  const bool hadFocus = FEditor->hasFocus();
  FEditor->hide();
  // Focus returns to the grid only if the editor had it, so closing the editor from elsewhere
  // takes focus from no other widget.
  if (hadFocus) setFocus();
  if (Commit && changed) SetEditText(c, r, text);
  viewport()->update();
}

// ---- grid: clipboard

QString TtqGrid::SelectionText() const {
  // A range copies itself with the titles (fixed rows and columns); a single cell copies the
  // whole grid.
  TGridRect range = FSelection;
  // Fixed rows and columns are always included, others only inside the range. Example: one fixed
  // row and column and a range of columns 2 to 3, rows 4 to 5, give rows 0, 4 and 5, each with
  // columns 0, 2 and 3.
  if (range.Left == range.Right && range.Top == range.Bottom)
    range = {FFixedCols, FFixedRows, FColCount - 1, FRowCount - 1};
  QString text;
  for (int r = 0; r < FRowCount; ++r) {
    if (r >= FFixedRows && (r < range.Top || r > range.Bottom)) continue;
    for (int c = 0; c < FColCount; ++c) {
      if (c >= FFixedCols && (c < range.Left || c > range.Right)) continue;
      text += QuoteGridValue(GetEditText(c, r));
      // A tab follows each cell before column range.Right; each row, the last one included, ends
      // with CR LF.
      if (c < range.Right) text += u'\t';
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

void TtqGrid::CopySelection() { QApplication::clipboard()->setText(SelectionText()); }

void TtqGrid::Paste(const QString &Value, const TGridRect &CellRect, bool ExpandRows, bool ExpandCols) {
  // Example with one fixed row and column: a text of 2 rows by 3 cells pasted at (1,1) into a 1 by
  // 1 rect with only ExpandCols fills (1,1), (2,1) and (3,1); the second row lies below the rect
  // and is skipped.
  if (Value.isEmpty()) return;
  const auto rows = SplitGridText(Value);
  for (int l = 0; l < int(rows.size()); ++l)
    for (int v = 0; v < int(rows[size_t(l)].size()); ++v) {
      const int c = CellRect.Left + v, r = CellRect.Top + l;
      if (c < FFixedCols || r < FFixedRows) continue;
      if ((c > CellRect.Right && !ExpandCols) || (r > CellRect.Bottom && !ExpandRows)) continue;
      // Growth reaches just as far as the pasted cell: SetColCount(c + 1) makes column c the last
      // one.
      if (c >= FColCount) SetColCount(c + 1);
      if (r >= FRowCount) SetRowCount(r + 1);
      SetCells(c, r, rows[size_t(l)][v]);
    }
}

void TtqGrid::PasteSelection() {
  const QString text = QApplication::clipboard()->text();
  // An empty clipboard changes nothing; otherwise only the first cell of the first row is written,
  // through SetEditText.
  if (text.isEmpty()) return;
  const auto rows = SplitGridText(text);
  // the current cell is the whole target: no growth, at most that one cell
  if (!rows.empty() && !rows.front().isEmpty()) SetEditText(FCol, FRow, rows.front().front());
}
