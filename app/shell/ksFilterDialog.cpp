/*
 * A dialog that asks for one column filter: a column picked from a list, plus optional Min and Max
 * bounds typed as numbers. dlgFilterAdd keeps a single instance. Execute fills the column list
 * and, through Column_Change, shows the bounds of any filter the chosen column already has in
 * FFilters, then runs the dialog modally. OK_Execute checks the typed text and the filter built by
 * Filter before it accepts, and the caller then reads the result from Filter.
 */
#include "ksFilterDialog.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "SysUtils.h"
#include "tqControls.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// QPointer becomes null when the dialog is destroyed, for example together with its owner, so
// dlgFilterAdd then builds a new one.
QPointer<TdlgFilterAdd> GDialog;

// Blank text and text that does not parse both give MissingDouble, which Filter uses for an open
// bound.
double BoundOf(const TtqEdit *Edit) {
  double v = MissingDouble;
  const QString text = Edit->text().trimmed();
  if (text.isEmpty() || !TryStrToFloat(text, v)) return MissingDouble;
  return v;
}
} // namespace

TdlgFilterAdd *dlgFilterAdd(QWidget *Owner) {
  if (!GDialog) GDialog = new TdlgFilterAdd(Owner);
  return GDialog;
}

TdlgFilterAdd::TdlgFilterAdd(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(u"dlgFilterAdd"_s);
  setWindowTitle(u"Add Filter"_s);
  setFont(MapFont(u"Tahoma"_s, 8));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  Instructions = new QLabel(u"Select a filter to add:"_s, this);
  Instructions->setObjectName(u"Instructions"_s);
  outer->addWidget(Instructions);
  auto *form = new QFormLayout;
  form->setContentsMargins(10, 6, 0, 6);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Column = new QComboBox(this);
  Column->setObjectName(u"Column"_s);
  Column->setMinimumWidth(180);
  Min = new TtqEdit(this);
  Min->setObjectName(u"Min"_s);
  Max = new TtqEdit(this);
  Max->setObjectName(u"Max"_s);
  form->addRow(u"Column:"_s, Column);
  form->addRow(u"Min:"_s, Min);
  form->addRow(u"Max:"_s, Max);
  outer->addLayout(form);
  outer->addStretch(1);
  auto *buttons = new QDialogButtonBox(this);
  OK = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
  OK->setObjectName(u"OK"_s);
  OK->setDefault(true);
  OK->setToolTip(u"Finish this dialog and apply settings"_s);
  Cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
  Cancel->setObjectName(u"Cancel"_s);
  Cancel->setToolTip(u"Cancel this dialog"_s);
  outer->addWidget(buttons);
  connect(OK, &QPushButton::clicked, this, [this] { Guarded([this] { OK_Execute(this); }); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Column, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { Column_Change(this); }); });
  Min->SetOnKeyPress(TKeyPressEvent(this, &TdlgFilterAdd::NumericKeyPress));
  Max->SetOnKeyPress(TKeyPressEvent(this, &TdlgFilterAdd::NumericKeyPress));
  // The dialog is at least 280 pixels wide, or wider when the layout needs it.
  resize(std::max(280, sizeHint().width()), sizeHint().height());
}

TdlgFilterAdd::~TdlgFilterAdd() = default;

void TdlgFilterAdd::Prepare(const QStringList &Columns, const TksFilters *Filters) {
  FFilters = Filters;
  // With no columns, the old list and selection stay, but FFilters is still replaced.
  if (Columns.isEmpty()) return;
  const QString last = Column->currentText();
  {
    QSignalBlocker block(Column);
    Column->clear();
    Column->addItems(Columns);
    // MatchFixedString compares without regard to case; if the previous column is gone, index -1
    // leaves nothing selected.
    const int i = Column->findText(last, Qt::MatchFixedString);
    Column->setCurrentIndex(i);
  }
  // Signals were blocked while the list was rebuilt, so the bounds for the selected column are
  // loaded once here.
  Column_Change(this);
}

bool TdlgFilterAdd::Execute(const QStringList &Columns, const TksFilters *Filters) {
  Prepare(Columns, Filters);
  // Centres the dialog on its owner's top-level window before showing it modally.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  return exec() == QDialog::Accepted;
}

TksFilter TdlgFilterAdd::Filter() const {
  TksFilter f;
  f.Column = Column->currentText();
  f.Range.Min = BoundOf(Min);
  f.Range.Max = BoundOf(Max);
  return f;
}

// Selecting the column with signals blocked keeps Column_Change from reloading bounds over the
// values being set here.
void TdlgFilterAdd::SetFilter(const TksFilter &Value) {
  {
    QSignalBlocker block(Column);
    Column->setCurrentIndex(Column->findText(Value.Column, Qt::MatchFixedString));
  }
  auto put = [](TtqEdit *Edit, double Bound) {
    // An open bound shows as an empty edit.
    if (IsMissing(Bound))
      Edit->clear();
    else
      SetControlFloat(Edit, Bound);
  };
  put(Min, Value.Range.Min);
  put(Max, Value.Range.Max);
}

void TdlgFilterAdd::Column_Change(TObject *) {
  if (!FFilters) return;
  const QString name = Column->currentText();
  // Only a column that already has a filter changes the edits; for any other column the last
  // bounds stay.
  if (FFilters->IndexOf(name) >= 0) SetFilter(FFilters->Find(name));
}

void TdlgFilterAdd::NumericKeyPress(TObject *, QChar &Key) {
  const char16_t k = Key.unicode();
  // Digits, signs, the current decimal separator and the control codes for backspace, tab, line
  // feed, carriage return and escape pass; any other key is replaced by the null character.
  if ((k >= u'0' && k <= u'9') || k == u'+' || k == u'-' || Key == FormatSettings().DecimalSeparator || k == 8 ||
      k == 9 || k == 10 || k == 13 || k == 27)
    return;
  Key = QChar(0);
}

bool TdlgFilterAdd::OK_Execute(TObject *) {
  const TksFilter f = Filter();
  // A bound typed but not readable ("35-") is refused, never dropped: the filter would keep
  // rows the user meant to leave out.
  for (const auto &[edit, name] : {std::pair{Min, u"Min"_s}, std::pair{Max, u"Max"_s}}) {
    const QString text = edit->text().trimmed();
    double v;
    // The check is skipped when no column is chosen, so that case gets the column message below
    // instead.
    if (!f.Column.isEmpty() && !text.isEmpty() && !TryStrToFloat(text, v)) {
      MessageDlg(u"%1 value \"%2\" is not a number"_s.arg(name, text), mtError, Btn(mbOK));
      return false;
    }
  }
  if (f.Valid()) {
    accept();
    return true;
  }
  // When Valid refuses, the first matching cause is reported: no column, no bound at all, or Min
  // above Max, as with Min 10 and Max 5.
  QString msg;
  if (f.Column.isEmpty())
    msg = u"Select a valid column to filter on"_s;
  else if (IsMissing(f.Range.Min) && IsMissing(f.Range.Max))
    msg = u"At least one Min/Max value needs to be set"_s;
  else if (!IsMissing(f.Range.Min) && !IsMissing(f.Range.Max) && f.Range.Min > f.Range.Max)
    msg = u"Maximum value should be greater than the minimum value"_s;
  else
    msg = u"enter a valid filter"_s;
  MessageDlg(msg, mtError, Btn(mbOK));
  return false;
}
