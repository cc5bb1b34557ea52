/*
 * Builds a delimiter chooser: check boxes for Tab, space, semicolon, comma and Other with a
 * free-text edit, a "consecutive as one" box and a qualifier combo, all in one grid. Loaded then
 * puts a radio button in the grid cell of each of the five delimiter boxes, so SetStyle only
 * switches which set is visible. Ticked and SetTicked work on whichever set the style shows, and
 * List and SetList translate between the ticks and a character set. Each user edit goes through
 * Change, which raises OnChange, and FChanging keeps nested calls from raising it again.
 */
#include "tqDelimiters.h"
#include "Codec1252.h"
#include "SysUtils.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {
// Indexes into Check, Radio and Delimiters. The first four follow the order of Delimiters, and the
// loops from iTab to iSemicolon rely on iOther coming last.
enum { iTab, iSpace, iComma, iSemicolon, iOther };
const char16_t Delimiters[4] = {u'\t', u' ', u',', u';'}; // by index
} // namespace

TDelimitersFrame::TDelimitersFrame(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DelimitersFrame"));
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->setSizeConstraint(QLayout::SetMinimumSize);
  auto box = [this](const char *name, const QString &caption) {
    auto *b = new QCheckBox(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  TAB = box("TAB", QStringLiteral("&Tab"));
  TAB->setChecked(true);
  Space = box("Space", QStringLiteral("&Space"));
  SemiColon = box("SemiColon", QStringLiteral("Se&micolon"));
  Comma = box("Comma", QStringLiteral("&Comma"));
  Comma->setChecked(true);
  Other = box("Other", QStringLiteral("&Other:"));
  OtherList = new QLineEdit(this);
  OtherList->setObjectName(QStringLiteral("OtherList"));
  Consecutive = box("Consecutive", QStringLiteral("T&reat consecutive delimiters as one"));
  TextLabel = new QLabel(QStringLiteral("Text &Qualifier:"), this);
  TextLabel->setObjectName(QStringLiteral("TextLabel"));
  TextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TextQualifier = new QComboBox(this);
  TextQualifier->setObjectName(QStringLiteral("TextQualifier"));
  TextQualifier->addItems({QStringLiteral("<none>"), QStringLiteral("\""), QStringLiteral("'")});
  TextQualifier->setCurrentIndex(1);
  TextLabel->setBuddy(TextQualifier);

  grid->addWidget(TAB, 0, 0);
  grid->addWidget(SemiColon, 0, 1);
  grid->addWidget(Comma, 0, 2);
  grid->addWidget(Space, 1, 0);
  grid->addWidget(Other, 1, 1);
  grid->addWidget(OtherList, 1, 2);
  grid->addWidget(Consecutive, 2, 0, 1, 3);
  grid->addWidget(TextLabel, 3, 0, 1, 2);
  grid->addWidget(TextQualifier, 3, 2);

  for (QCheckBox *b : {TAB, Space, SemiColon, Comma, Other, Consecutive})
    connect(b, &QCheckBox::clicked, this, [this, b] { Change(b); });
  connect(OtherList, &QLineEdit::textChanged, this, [this] { Change(OtherList); });
  connect(TextQualifier, &QComboBox::currentIndexChanged, this, [this] { Change(TextQualifier); });
  Loaded();
}

void TDelimitersFrame::Loaded() {
  // Same order as the enum above, so Check[iComma] is the Comma box.
  Check = {TAB, Space, Comma, SemiColon, Other};
  FRadioGroup = new QButtonGroup(this);
  auto *grid = static_cast<QGridLayout *>(layout());
  for (size_t i = 0; i < Check.size(); ++i) {
    QCheckBox *b = Check[i];
    auto *r = new QRadioButton(b->text(), this);
    r->setObjectName(b->objectName() + QStringLiteral("_Radio"));
    // Each radio starts with its check box's tick and takes the same grid cell, one above the
    // other.
    r->setChecked(b->isChecked());
    FRadioGroup->addButton(r);
    int row, col, rs, cs;
    grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
    grid->addWidget(r, row, col, rs, cs);
    connect(r, &QRadioButton::clicked, this, [this, r] { Change(r); });
    Radio[i] = r;
  }
  // Hides whichever set the current style does not use.
  SetStyle(FStyle);
  // Where "," is the decimal separator it cannot also split the columns.
  if (FormatSettings().DecimalSeparator == u',') SetTicked(iComma, false);
  // Raises OnChange once for the initial state, with FModified false.
  Change(nullptr);
}

void TDelimitersFrame::Change(QObject *Sender) {
  // Set before the re-entry guard, so a nested call still records whether a control or the program
  // made the last change.
  FModified = Sender != nullptr;
  if (FChanging) return;
  FChanging = true;
  try {
    // Typing into the edit ticks Other. setChecked does not emit clicked, so this does not call
    // Change again.
    if (Sender == OtherList) SetTicked(iOther, true);
    if (FOnChange) FOnChange(this);
  } catch (...) {
    // Clears the guard before rethrowing, so an exception from a handler does not silence later
    // changes.
    FChanging = false;
    throw;
  }
  FChanging = false;
}

void TDelimitersFrame::SetStyle(TDelimitersStyle Value) {
  FStyle = Value;
  for (size_t i = 0; i < Check.size(); ++i) {
    Check[i]->setVisible(Value == dsCheck);
    if (Radio[i]) {
      Radio[i]->setText(Check[i]->text());
      Radio[i]->setVisible(Value == dsRadio);
    }
  }
  // Consecutive is only hidden in radio style; ParseOptions still reads its tick.
  Consecutive->setVisible(Value != dsRadio);
}

bool TDelimitersFrame::Ticked(int Index) const {
  // Index must be 0 to 4. In radio style the radio decides; otherwise the check box does.
  if (FStyle == dsRadio && Radio[size_t(Index)]) return Radio[size_t(Index)]->isChecked();
  return Check[size_t(Index)]->isChecked();
}

void TDelimitersFrame::SetTicked(int Index, bool Value) {
  Check[size_t(Index)]->setChecked(Value);
  if (QRadioButton *r = Radio[size_t(Index)]) {
    // An exclusive group refuses to untick its ticked button.
    FRadioGroup->setExclusive(false);
    r->setChecked(Value);
    FRadioGroup->setExclusive(true);
  }
}

TSysCharSet TDelimitersFrame::List() const {
  TSysCharSet result;
  if (Ticked(iOther))
    for (QChar c : DecodeCharCodes(OtherList->text())) {
      const int b = CharToAnsi(c);
      if (b >= 0) result.Include(char16_t(b));
    }
  for (int i = iTab; i <= iSemicolon; ++i)
    if (Ticked(i)) result.Include(Delimiters[i]);
  return result;
}

void TDelimitersFrame::SetList(const TSysCharSet &Value) {
  // Both snapshots let OnChange fire only when the set or the edit text really changed.
  const TSysCharSet before = List();
  const QString beforeText = OtherList->text();
  // Muting Change stops the edit's textChanged from raising OnChange partway through.
  FChanging = true;
  FModified = false;
  try {
    for (int i = iTab; i <= iSemicolon; ++i)
      SetTicked(i, Value.Contains(Delimiters[i]));
    QString other;
    // Bytes 0 to 255 in the set other than the four fixed delimiters go into the edit in ascending
    // order. For example, {',', '|'} ticks Comma, fills the edit with "|" and ticks Other.
    for (int c = 0; c < 256; ++c)
      if (Value.Contains(char16_t(c)) && !QStringView(Delimiters, 4).contains(QChar(c))) other += AnsiToChar(uchar(c));
    OtherList->setText(other);
    SetTicked(iOther, !other.isEmpty());
  } catch (...) {
    FChanging = false;
    throw;
  }
  FChanging = false;
  // The text is compared as well as the set. If the edit held "x" while Other was unticked, the
  // set is unchanged but the text is cleared, and that still counts as a change.
  if (!(List() == before) || OtherList->text() != beforeText)
    if (FOnChange) FOnChange(this);
}

QChar TDelimitersFrame::QuoteChar() const {
  const QString t = TextQualifier->currentText();
  if (TextQualifier->currentIndex() == 0 || t.isEmpty()) return QChar(0);
  return t[0];
}

void TDelimitersFrame::SetQuoteChar(QChar Value) {
  if (Value.isNull()) {
    TextQualifier->setCurrentIndex(0);
    return;
  }
  for (int i = 1; i < TextQualifier->count(); ++i)
    if (TextQualifier->itemText(i).startsWith(Value)) {
      TextQualifier->setCurrentIndex(i);
      return;
    }
}

TParseOptions TDelimitersFrame::ParseOptions() const {
  return Consecutive->isChecked() ? TParseOptions(poConsecutiveAsOne) : TParseOptions();
}

void TDelimitersFrame::SetParseOptions(TParseOptions Value) {
  Consecutive->setChecked(Value.testFlag(poConsecutiveAsOne));
}
