// The clipboard commands of the main window: they act on the edit target, the control the user
// is working in, whatever kind of control it is.
#include "Ribbon.h"
#include "ksMainForm.h"
#include "tqBufferControl.h"
#include "tqBuffers.h"
#include "tqControls.h"
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
// What the Edit commands can do with a control: an edit, a combo box or a terminal view.
struct TEditTarget {
  enum TKind { None, Edit, Combo, View } Kind = None;
  QLineEdit *Line = nullptr; // an edit's, a combo box's or a spin box's
  QComboBox *List = nullptr;
  QPlainTextEdit *Plain = nullptr;
  QTextEdit *Rich = nullptr;
  TtqBufferControl *Terminal = nullptr;
  bool ReadOnly = false;

  int SelLength() const {
    if (Terminal) return Terminal->SelLength();
    if (Line) return int(Line->selectedText().size());
    if (Plain) return int(Plain->textCursor().selectedText().size());
    if (Rich) return int(Rich->textCursor().selectedText().size());
    return 0;
  }
  bool TextEmpty() const {
    if (List) return List->currentText().isEmpty();
    if (Line) return Line->text().isEmpty();
    if (Plain) return Plain->document()->isEmpty();
    if (Rich) return Rich->document()->isEmpty();
    return true;
  }
  int BufferCount() const { return Terminal && Terminal->Buffer() ? Terminal->Buffer()->BufferCount() : 0; }
  bool ShowsRows() const { return Terminal && Terminal->Rows() && Terminal->Rows()->Count() > 0; }
};

TEditTarget Examine(QWidget *W) {
  TEditTarget t;
  if (!W) return t;
  // The line edit inside a combo box stands for the combo box.
  if (auto *inner = qobject_cast<QLineEdit *>(W))
    if (auto *owner = qobject_cast<QComboBox *>(inner->parentWidget()); owner && owner->lineEdit() == inner) W = owner;
  if (auto *view = dynamic_cast<TtqBufferControl *>(W)) {
    t.Kind = TEditTarget::View;
    t.Terminal = view;
    t.ReadOnly = view->Readonly();
  } else if (auto *combo = qobject_cast<QComboBox *>(W)) {
    t.Kind = TEditTarget::Combo;
    t.List = combo;
    t.Line = combo->lineEdit();
    if (auto *own = dynamic_cast<TtqCustomComboBox *>(combo))
      t.ReadOnly = own->ReadOnly();
    else
      t.ReadOnly = !combo->isEditable(); // a fixed drop-down list
  } else if (auto *line = qobject_cast<QLineEdit *>(W)) {
    t.Kind = TEditTarget::Edit;
    t.Line = line;
    t.ReadOnly = line->isReadOnly();
  } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(W)) {
    t.Kind = TEditTarget::Edit;
    t.Line = spin->findChild<QLineEdit *>();
    t.ReadOnly = spin->isReadOnly();
    if (!t.Line) t.Kind = TEditTarget::None;
  } else if (auto *plain = qobject_cast<QPlainTextEdit *>(W)) {
    t.Kind = TEditTarget::Edit;
    t.Plain = plain;
    t.ReadOnly = plain->isReadOnly();
  } else if (auto *rich = qobject_cast<QTextEdit *>(W)) {
    t.Kind = TEditTarget::Edit;
    t.Rich = rich;
    t.ReadOnly = rich->isReadOnly();
  }
  return t;
}
} // namespace

QWidget *TCustomMainForm::GetEditTarget() const {
  QWidget *focus = QApplication::focusWidget();
  TCustomChildForm *child = ActiveChild();
  QWidget *target = focus;
  if (child && IsTerminalWindow(child)) {
    TtqBufferControl *view = TerminalView(child);
    // Its command line when that has the focus, else the terminal view.
    const bool commandLine = focus && child->isAncestorOf(focus) && Examine(focus).Kind != TEditTarget::None &&
                             Examine(focus).Kind != TEditTarget::View;
    target = commandLine ? focus : static_cast<QWidget *>(view);
  }
  // Nothing in the ribbon (its port and font boxes) is edited through these commands.
  if (!target || target == Toolbar() || Toolbar()->isAncestorOf(target)) return nullptr;
  return target;
}

void TCustomMainForm::Edit_Update(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  const int sel = t.SelLength();
  bool cut = false, copy = false, paste = false, all = false, none = false, del = false;
  switch (t.Kind) {
  case TEditTarget::Edit:
  case TEditTarget::Combo:
    cut = sel >= 1 && !t.ReadOnly;
    copy = sel > 0;
    paste = FClipboardText && !t.ReadOnly;
    all = !t.TextEmpty();
    none = sel > 0;
    del = sel >= 1 && !t.ReadOnly;
    break;
  case TEditTarget::View:
    // The view cannot cut a part of what it received: only the whole buffer goes.
    cut = sel >= 1 && sel == t.BufferCount();
    copy = sel > 0;
    paste = FClipboardText && !t.ReadOnly;
    all = t.ShowsRows() && sel < t.BufferCount();
    none = sel > 0;
    del = t.ShowsRows();
    break;
  case TEditTarget::None:
    break;
  }
  Action(QStringLiteral("Edit_Cut"))->setEnabled(cut);
  Action(QStringLiteral("Edit_Copy"))->setEnabled(copy);
  Action(QStringLiteral("Edit_Paste"))->setEnabled(paste);
  Action(QStringLiteral("Edit_SelectAll"))->setEnabled(all);
  Action(QStringLiteral("Edit_ClearAll"))->setEnabled(none);
  Action(QStringLiteral("Edit_Delete"))->setEnabled(del);
  Action(QStringLiteral("Edit_Undo"))->setEnabled(false);
}

void TCustomMainForm::Edit_CutExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.Terminal)
    t.Terminal->CutToClipboard();
  else if (t.Line && !t.ReadOnly)
    t.Line->cut();
  else if (t.Plain)
    t.Plain->cut();
  else if (t.Rich)
    t.Rich->cut();
}

void TCustomMainForm::Edit_CopyExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.Terminal)
    t.Terminal->CopyToClipboard();
  else if (t.Line)
    t.Line->copy();
  else if (t.Plain)
    t.Plain->copy();
  else if (t.Rich)
    t.Rich->copy();
}

void TCustomMainForm::Edit_PasteExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.ReadOnly) return;
  if (t.Terminal)
    t.Terminal->PasteFromClipboard();
  else if (t.Line)
    t.Line->paste();
  else if (t.Plain)
    t.Plain->paste();
  else if (t.Rich)
    t.Rich->paste();
}

void TCustomMainForm::Edit_SelectAllExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.Terminal)
    t.Terminal->SetSel(0, -1);
  else if (t.Line)
    t.Line->selectAll();
  else if (t.Plain)
    t.Plain->selectAll();
  else if (t.Rich)
    t.Rich->selectAll();
}

void TCustomMainForm::Edit_UndoExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.ReadOnly) return;
  if (t.Line)
    t.Line->undo();
  else if (t.Plain)
    t.Plain->undo();
  else if (t.Rich)
    t.Rich->undo();
}

void TCustomMainForm::Edit_ClearAllExecute(TObject *) {
  const TEditTarget t = Examine(GetEditTarget());
  if (t.Terminal) {
    t.Terminal->SetSel(-1, -1);
  } else if (t.Line) {
    t.Line->deselect();
  } else if (QTextEdit *r = t.Rich) {
    QTextCursor c = r->textCursor();
    c.clearSelection();
    r->setTextCursor(c);
  } else if (QPlainTextEdit *p = t.Plain) {
    QTextCursor c = p->textCursor();
    c.clearSelection();
    p->setTextCursor(c);
  }
}

void TCustomMainForm::Edit_DeleteExecute(TObject *) {
  // The focused control, not the edit target: in a terminal window the view keeps its buffer
  // unless the view itself has the focus.
  if (!GetEditTarget()) return;
  const TEditTarget t = Examine(QApplication::focusWidget());
  if (t.ReadOnly && !t.Terminal) return;
  if (t.Terminal)
    t.Terminal->Clear();
  else if (t.Line && t.Line->hasSelectedText())
    t.Line->del();
  else if (t.Plain)
    t.Plain->textCursor().removeSelectedText();
  else if (t.Rich)
    t.Rich->textCursor().removeSelectedText();
}
