// The configuration pages: one tab sheet per page of the instrument's configuration model, a
// control or frame per item, the page check, and the way an edit reaches the model.
#include "ExceptionGuard.h"
#include "ksConfigWizard.h"
#include "ksConfigWizard_frames.h"
#include "ksConfigWizard_internal.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QToolTip>
#include <QGridLayout>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {
// Property on a vertical container that holds the next free grid row. PlaceControl reads and
// advances it, and FinishContainer uses it to find the row below the last control.
const char *const kNextRow = "ConfigNextRow";

// "Name:"; nothing for an unnamed item.
QString WithColon(const QString &Name) {
  QString t = Name + u':';
  // Leading colons are stripped, so an empty name gives an empty caption and ":Depth" gives
  // "Depth:".
  while (t.startsWith(u':'))
    t.remove(0, 1);
  return t;
}

QString DotDecimal(QString Text) {
  // Turns the user's decimal separator into a dot: "1,5" becomes "1.5" where the separator is a
  // comma. With a dot separator, Text is returned as it is.
  const QChar dec = FormatSettings().DecimalSeparator;
  if (dec != u'.') Text.replace(dec, u'.');
  return Text;
}

QLabel *CaptionLabel(const QString &Text, QWidget *Parent, QWidget *Buddy) {
  auto *l = new QLabel(Text, Parent);
  l->setObjectName(Buddy->objectName() + u"_Caption"_s);
  // The caption is the control's buddy, so a mnemonic in it moves focus to the control.
  l->setBuddy(Buddy);
  return l;
}

// Where a control goes in its container: a vertical container is a grid of caption, control and
// units columns, so the values line up; a horizontal one a row of such cells.
enum TCaptionPlace { cpNone, cpLeft, cpLeftTop, cpAbove };
void PlaceControl(QWidget *Container, QWidget *Control, const QString &Caption, TCaptionPlace Place,
                  const QString &Units = QString(), bool Stretch = false) {
  QLabel *caption = Caption.isEmpty() || Place == cpNone ? nullptr : CaptionLabel(Caption, Container, Control);
  QLabel *units = nullptr;
  if (!Units.isEmpty()) {
    units = new QLabel(Units, Container);
    units->setObjectName(Control->objectName() + u"_Units"_s);
  }
  // Grid columns are 0 for the caption, 1 for the control, 2 for the units and 3 for the column
  // NewContainer lets stretch. Each placement takes one row, or two for a caption above.
  if (auto *grid = qobject_cast<QGridLayout *>(Container->layout())) {
    int row = Container->property(kNextRow).toInt();
    // A caption above gets a row of its own spanning columns 0 to 2, and the control goes on the
    // next row.
    if (caption && Place == cpAbove) {
      grid->addWidget(caption, row++, 0, 1, 3);
      caption = nullptr;
    }
    const Qt::Alignment top = Place == cpLeftTop ? Qt::AlignTop | Qt::AlignRight : Qt::AlignVCenter | Qt::AlignRight;
    if (caption) grid->addWidget(caption, row, 0, top);
    // a control that may grow (a grid, a frame, a group) takes the width; a value box keeps its own
    const bool wide = Stretch || Control->maximumWidth() == QWIDGETSIZE_MAX;
    // With units, a narrow control keeps to column 1 and the units span columns 2 and 3. Without
    // units, a wide control spans 1 to 3 and a narrow one 1 to 2, left aligned.
    if (units) {
      grid->addWidget(Control, row, 1, wide ? Qt::Alignment() : Qt::AlignLeft);
      grid->addWidget(units, row, 2, 1, 2, Qt::AlignVCenter | Qt::AlignLeft);
    } else {
      grid->addWidget(Control, row, 1, 1, wide ? 3 : 2, wide ? Qt::Alignment() : Qt::AlignLeft);
    }
    // A stretching control's row takes spare height, which also stops FinishContainer from adding
    // its own stretch row.
    if (Stretch) grid->setRowStretch(row, 1);
    Container->setProperty(kNextRow, row + 1);
    return;
  }
  auto *row = qobject_cast<QHBoxLayout *>(Container->layout());
  if (!row) return;
  // Example: a row holding two cells and the stretch has a count of 3, so the new cell goes in at
  // 2, still left of the stretch.
  const int at = std::max(0, row->count() - 1); // before the closing stretch
  auto *cell = new QVBoxLayout;
  cell->setSpacing(2);
  // side by side, captions stand above their boxes, so a row of values stays narrow
  if (caption && (Place == cpAbove || Place == cpLeft)) {
    cell->addWidget(caption);
    caption = nullptr;
  }
  auto *line = new QHBoxLayout;
  line->setSpacing(4);
  if (caption) line->addWidget(caption, 0, Place == cpLeftTop ? Qt::AlignTop : Qt::Alignment());
  line->addWidget(Control, 1);
  if (units) line->addWidget(units);
  cell->addLayout(line, 1);
  row->insertLayout(at, cell, Stretch ? 1 : 0);
}

// Vertical containers get a grid whose column 3 takes spare width, so captions, boxes and units
// stay packed at the left. Horizontal ones get a row ending in a stretch that PlaceControl inserts
// before.
QWidget *NewContainer(QWidget *Parent, bool Vertical) {
  auto *w = new TtqPanel(Parent);
  w->setFrameShape(QFrame::NoFrame);
  if (Vertical) {
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(3, 1);
  } else {
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
  }
  return w;
}

// Closes a vertical container: what is left of its height stays below the controls.
void FinishContainer(QWidget *Container) {
  if (auto *grid = qobject_cast<QGridLayout *>(Container->layout())) {
    const int row = Container->property(kNextRow).toInt();
    bool anyStretch = false;
    // Example: with rows 0 to 3 used and none stretching, row 4 gets stretch 1 and stays empty, so
    // spare height collects below the controls.
    for (int r = 0; r < row; ++r)
      anyStretch = anyStretch || grid->rowStretch(r) > 0;
    if (!anyStretch) grid->setRowStretch(row, 1);
  }
}
} // namespace

// ---- TConfigEditControl ----

TConfigEditControl::TConfigEditControl(QWidget *AOwner)
    : TtqEdit(AOwner), FMinimum(MissingValue), FMaximum(MissingValue) {
  // Every text change, typed or set, recolours the text by OutOfRange.
  connect(this, &QLineEdit::textChanged, this, [this] { UpdateRangeLook(); });
}

bool TConfigEditControl::OutOfRange() const {
  const double v = Value();
  // Empty or non-numeric text is never out of range, and a missing bound does not apply. Example:
  // with minimum 0 and maximum 10, "12" is out of range and "10" is not.
  if (IsMissing(v)) return false;
  return (!IsMissing(FMinimum) && v < FMinimum) || (!IsMissing(FMaximum) && v > FMaximum);
}

QString TConfigEditControl::RangeText() const {
  auto number = [this](double V) { return FormatNumber(V, FFormat, QChar(), QChar()); };
  // Gives "0 to 10", "at least 0" or "at most 10" in the control's format, or an empty text when
  // there are no bounds.
  if (!IsMissing(FMinimum) && !IsMissing(FMaximum)) return number(FMinimum) + u" to "_s + number(FMaximum);
  if (!IsMissing(FMinimum)) return u"at least "_s + number(FMinimum);
  if (!IsMissing(FMaximum)) return u"at most "_s + number(FMaximum);
  return QString();
}

void TConfigEditControl::UpdateRangeLook() {
  QPalette p = palette();
  p.setColor(QPalette::Text, OutOfRange() ? QColor(Qt::red) : QApplication::palette(this).color(QPalette::Text));
  setPalette(p);
}

bool TConfigEditControl::event(QEvent *Event) {
  // When the value is out of range, the tooltip gets a note after any hint of its own, and the
  // event is taken here so the base class shows no second tip.
  if (Event->type() == QEvent::ToolTip && OutOfRange()) {
    const QString note = u"Out of range ("_s + RangeText() + u"): not sent unless changed"_s;
    QToolTip::showText(static_cast<QHelpEvent *>(Event)->globalPos(),
                       toolTip().isEmpty() ? note : toolTip() + u'\n' + note, this);
    return true;
  }
  return TtqEdit::event(Event);
}

double TConfigEditControl::Value() const {
  double v;
  // The trimmed text is parsed by TryStrToFloat; a failure, empty text included, gives
  // MissingDouble.
  return TryStrToFloat(text().trimmed(), v) ? v : MissingDouble;
}

void TConfigEditControl::SetValue(double Value) { setText(FormatNumber(Value, FFormat, QChar(), QChar())); }

void TConfigEditControl::SetFormat(const QString &Value) {
  FFormat = Value;
  // A number already in the box is shown again in the new format; text that is not a number is
  // left alone.
  if (const double v = this->Value(); !IsMissing(v)) SetValue(v);
}

void TConfigEditControl::SetMinimum(double Value) {
  FMinimum = Value;
  // A number below the new minimum is raised to it: "3" becomes "5" after SetMinimum(5).
  // BuildConfigControls sets bounds before ConnectHandlers, so that raise does not reach the
  // model.
  if (const double v = this->Value(); !IsMissing(Value) && !IsMissing(v) && v < Value) SetValue(Value);
  UpdateRangeLook();
}

void TConfigEditControl::SetMaximum(double Value) {
  FMaximum = Value;
  // Mirrors SetMinimum from above: a number over the new maximum is lowered to it.
  if (const double v = this->Value(); !IsMissing(Value) && !IsMissing(v) && v > Value) SetValue(Value);
  UpdateRangeLook();
}

// ---- building ----

void TwizConfig::BuildPages() {
  // Each model page becomes one tab sheet holding a hint strip at the right and a scrolling grid
  // panel. Null pages are skipped, and object names use the model index i.
  for (int i = 0; i < FConfigPages->Count(); ++i) {
    TksConfigPage *page = FConfigPages->GetItem(i);
    if (!page) continue;
    auto *sheet = new TTabSheet;
    sheet->setObjectName(u"Config_Page%1"_s.arg(i));
    // This flag is how ConfigSheets, ClearConfigPages and the page checks tell these sheets from
    // the wizard's own pages.
    sheet->setProperty(ConfigSheetProperty, true);
    // Runs when each iteration ends: every widget on the sheet, including those built below, stops
    // filling its own background.
    TFinallyCall colours{[&] {
      for (QWidget *w : sheet->findChildren<QWidget *>())
        w->setAutoFillBackground(false);
    }};
    AddPage(sheet, page->CodeName(), page->Description());
    // TAlignLayout::Of is asked first and the sheet's layout cast second; with neither, the hint
    // and scroll area are made but not put in a layout.
    auto *layout = TAlignLayout::Of(sheet) ? TAlignLayout::Of(sheet) : qobject_cast<TAlignLayout *>(sheet->layout());
    auto *hint = new QWidget(sheet);
    hint->setObjectName(u"Hint"_s);
    hint->setFixedWidth(100);
    auto *scroll = new QScrollArea(sheet);
    scroll->setObjectName(u"Scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The panel is made without a parent; setWidget gives it to the scroll area, which resizes it
    // to its width.
    QWidget *panel = NewContainer(nullptr, true);
    panel->setObjectName(u"Panel"_s);
    panel->layout()->setContentsMargins(10, 10, 10, 10);
    scroll->setWidget(panel);
    if (layout) {
      layout->AddWidget(hint, alRight);
      layout->AddWidget(scroll, alClient);
    }
    page->SetControl(panel);
    BuildConfigControls(panel, page);
    FinishContainer(panel);
    // a frame left as built sends nothing
    for (auto *frame : panel->findChildren<TCustomConfigFrame *>())
      KeepFrameState(frame);
    // a frame that needs its own size takes the whole sheet
    for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (auto *frame = dynamic_cast<TCustomConfigFrame *>(w);
          frame && frame->minimumWidth() > 0 && frame->minimumHeight() > 0)
        hint->hide();
  }
}

void TwizConfig::BuildConfigControls(QWidget *Container, TCustomConfigGroup *Group) {
  // Items are built and placed in model order, each into the Container's next grid row or row
  // cell.
  TksConfigList *items = Group->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TksConfigCode *item = items->GetItem(i);
    // A null item or an item of no handled type throws, aborting the whole page build; modes are
    // skipped and get no control.
    if (!item) throw Exception(u"BuildConfigControls: Invalid Item Type"_s);
    if (dynamic_cast<TksConfigMode *>(item)) continue;
    auto *input = dynamic_cast<TCustomConfigInput *>(item);
    auto *configInput = dynamic_cast<TksConfigInput *>(item);
    QWidget *control = nullptr;
    QString caption;
    TCaptionPlace place = cpNone;
    QString units;
    bool stretch = false;
    // The name comes from the item's address in hex, so it differs between items that exist at the
    // same time.
    const QString name = u"Config_%1"_s.arg(QString::number(quintptr(item), 16));
    if (auto *group = dynamic_cast<TksConfigGroup *>(item)) {
      // A group becomes a nested container, a grid or a row by its Vertical flag. It is filled by
      // recursion before it is placed here, with its name as a top-aligned caption.
      QWidget *panel = NewContainer(Container, group->Vertical());
      panel->setObjectName(name);
      BuildConfigControls(panel, group);
      FinishContainer(panel);
      control = panel;
      caption = WithColon(group->CodeName());
      place = cpLeftTop;
    } else if (auto *gridItem = dynamic_cast<TksConfigGrid *>(item)) {
      auto *grid = new TtqGrid(Container);
      grid->setObjectName(name);
      grid->SetFixedRows(gridItem->FixedRows());
      // The grid gets one column more than the larger of the model's column count and its fixed
      // columns. Its cells are read-only and come from ConfigGrid_GetCell.
      grid->SetColCount(std::max(gridItem->Columns()->Count(), gridItem->FixedCols()) + 1);
      grid->SetFixedCols(gridItem->FixedCols());
      grid->SetReadOnly(true);
      grid->SetOnGetCell(TGetEditEvent(this, &TwizConfig::ConfigGrid_GetCell));
      grid->SetOnCanEditCell(TOnCanEditCell::Bind(this, [](TObject *, int, int, bool &Can) { Can = false; }));
      grid->setMinimumHeight(120);
      control = grid;
      stretch = true;
    } else if (auto *complex = dynamic_cast<TksConfigComplex *>(item)) {
      // Frame types are matched ignoring case; any other complex type is skipped with no control.
      const QString type = complex->ComplexType().toLower();
      TConfigFrameKind kind;
      if (type == u"sampling"_s)
        kind = cfkSampling;
      else if (type == u"calibration"_s)
        kind = cfkCalibration;
      else if (type == u"tidal"_s)
        kind = cfkTidal;
      else
        continue; // a kind of item this program does not show
      control = CreateConfigFrame(kind, Container);
      control->setObjectName(name);
      caption = WithColon(complex->CodeName());
      place = cpAbove;
      stretch = true;
    } else if (configInput) {
      const int values = configInput->ValueCount();
      switch (configInput->InputType()) {
      case ksInput:
      case ksPassword:
        // A plain input with a value list becomes a drop-down; without a list, or as a password,
        // it becomes an edit.
        if (configInput->InputType() == ksInput && values > 0) {
          control = new TtqComboBox(Container);
        } else {
          auto *edit = new TConfigEditControl(Container);
          // what is typed into a password stays hidden
          if (configInput->InputType() == ksPassword) edit->setEchoMode(QLineEdit::Password);
          control = edit;
        }
        break;
      case ksRadio:
        // A radio item with fewer than two values is one radio button; with two or more it is a
        // drop-down.
        control = values < 2 ? static_cast<QWidget *>(new QRadioButton(Container)) : new TtqComboBox(Container);
        break;
      case ksCheckBox:
        control = new QCheckBox(Container);
        break;
      case ksBaud:
        continue;
      case ksTare:
        control = CreateConfigFrame(cfkTare, Container);
        break;
      case ksClock:
        control = CreateConfigFrame(cfkClock, Container);
        break;
      case ksFTP:
        throw Exception(u"BuildConfigControls: FTP Input Type not implemented yet"_s);
      case ksButton:
        control = new QPushButton(Container);
        static_cast<QPushButton *>(control)->setAutoDefault(false);
        break;
      default:
        throw Exception(u"BuildConfigControls: Invalid Input Type"_s);
      }
      control->setObjectName(name);
    } else {
      throw Exception(u"BuildConfigControls: Invalid Item Type"_s);
    }

    // Every item that reaches here is handled as a TksConfigControl; its fixed height, width and
    // left padding apply when above zero.
    auto *controlItem = static_cast<TksConfigControl *>(item);
    controlItem->SetControl(control);
    if (controlItem->Height() > 0) control->setFixedHeight(controlItem->Height());
    if (controlItem->Width() > 0) control->setFixedWidth(controlItem->Width());
    if (controlItem->Padding() > 0) control->setContentsMargins(controlItem->Padding(), 0, 0, 0);
    QString hint = TrimChars(item->CodeName() + u": "_s + item->Description(), u": "_s);

    if (input) {
      if (configInput && !configInput->Units().isEmpty()) hint += u": "_s + TrimChars(configInput->Units(), u": "_s);
      const QString label = WithColon(item->CodeName());
      if (auto *edit = dynamic_cast<TConfigEditControl *>(control)) {
        edit->LabelCaptions().SetLeft(label);
        if (configInput) {
          edit->SetFormat(configInput->Format());
          edit->SetMinimum(configInput->Minimum());
          edit->SetMaximum(configInput->Maximum());
          // The units column shows the format when one is set, otherwise the units: format "0.00"
          // gives "Format: 0.00".
          units = configInput->Format().isEmpty() ? configInput->Units() : u"Format: "_s + configInput->Format();
        }
        edit->LabelCaptions().SetRight(units);
        edit->SetLabelVisible(0); // the page's own caption and units columns show them
        // Without a model width an edit is 160 to 240 wide; that bounded maximum makes
        // PlaceControl treat it as narrow and left align it.
        if (controlItem->Width() <= 0) {
          edit->setMinimumWidth(160);
          edit->setMaximumWidth(240);
        }
        caption = label;
        place = cpLeft;
      } else if (auto *frame = dynamic_cast<TCustomConfigFrame *>(control)) {
        caption = label;
        // Tare and clock frames get their commands and a Set action that runs inside RunStep;
        // other frames put their caption above.
        if (IsConfigFrameKind(frame, cfkTare)) {
          SetupTareFrame(frame, input->Get(), input->Code(), configInput ? configInput->Confirmation() : QString(),
                         [this, frame] { RunStep([&] { SetTare(frame); }); });
          place = cpLeftTop;
        } else if (IsConfigFrameKind(frame, cfkClock)) {
          SetupClockFrame(frame, input->Get(), input->Code(), input->Format(),
                          [this, frame] { RunStep([&] { SetClock(frame); }); });
          place = cpLeftTop;
        } else {
          place = cpAbove;
        }
        frame->SetLabelVisible(false);
      } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        // Push buttons, check boxes and lone radio buttons land here. The item's name becomes
        // their own text, so no caption column is used, and they keep their natural width.
        button->setText(item->CodeName());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMaximumWidth(button->sizeHint().width());
      } else if (auto *combo = qobject_cast<TtqComboBox *>(control)) {
        combo->SetLabelCaption(label);
        combo->SetLabelVisible(false);
        // The combo uses "=" as its value separator and gets one entry per model value, in order;
        // ControlChange maps the chosen index back to that value.
        combo->SetValueSeperator(u'=');
        combo->setEditable(false);
        for (int v = 0; v < input->ValueCount(); ++v)
          combo->Items().Add(input->Values()->Strings(v));
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        if (controlItem->Width() <= 0) {
          combo->setMinimumWidth(160);
          combo->setMaximumWidth(240);
        }
        caption = label;
        place = cpLeft;
      }
      // the default first: building a page changes no input's new value
      if (!input->Default().isEmpty()) {
        if (auto *check = qobject_cast<QAbstractButton *>(control); check && check->isCheckable()) {
          // A checkable button starts checked when the default equals its checked value ignoring
          // case, or is a nonzero integer. Default "1" with checked value "ON" starts checked; "0"
          // starts unchecked.
          bool on = SameText(input->Default(), CheckedValue(input, check));
          if (int n; !on && TryStrToInt(input->Default(), n)) on = n != 0;
          check->setChecked(on);
        } else if (!dynamic_cast<TCustomConfigFrame *>(control)) {
          SetControlText(control, input->Default());
        }
      }
      if (auto *frame = dynamic_cast<TCustomConfigFrame *>(control)) {
        // a frame is built read-only; one whose item can be set lets the user change it
        frame->SetReadOnly(input->Code().isEmpty());
        frame->setEnabled(true);
      } else {
        // A control whose item has no command cannot be changed by the user.
        EnableControls(control, !input->Code().isEmpty());
      }
      ConnectHandlers(item, control);
    }
    control->setToolTip(hint);
    PlaceControl(Container, control, caption, place, units, stretch);
  }
}

void TwizConfig::ConnectHandlers(TksConfigCode *, QWidget *Control) {
  auto change = [this, Control] { Guarded([&] { ControlChange(Control); }); };
  // TConfigEditControl is a QLineEdit, so edits land here. A push button is tested before the
  // general button case, so it runs ControlClick as a step rather than reporting a toggle; frames
  // match no case and get no handler.
  if (auto *edit = qobject_cast<QLineEdit *>(Control))
    connect(edit, &QLineEdit::textChanged, this, change);
  else if (auto *combo = qobject_cast<QComboBox *>(Control))
    connect(combo, &QComboBox::currentIndexChanged, this, change);
  else if (auto *button = qobject_cast<QPushButton *>(Control))
    connect(button, &QPushButton::clicked, this, [this, Control] { RunStep([&] { ControlClick(Control); }); });
  else if (auto *check = qobject_cast<QAbstractButton *>(Control))
    connect(check, &QAbstractButton::toggled, this, change);
}

// ---- the page check ----

bool TwizConfig::ValidateControls(QWidget *Control, bool Prompt) {
  // A disabled edit is not checked; like any other widget, it falls through to the child walk.
  if (auto *edit = dynamic_cast<TConfigEditControl *>(Control); edit && edit->isEnabled()) {
    const double v = edit->Value();
    const QString caption = edit->LabelCaptions().Left();
    // The checks run in order: required and empty fails first, then an empty unknown value and an
    // unchanged read value pass, then the bounds apply.
    if (IsMissing(v) && edit->Required()) return ShowPageError(edit, Prompt, u"Please supply a value for "_s + caption);
    // a value the instrument did not give, left empty, is not sent: nothing to check
    TksConfigInput *input = FConfigPages->FindInput(edit);
    if (edit->text().trimmed().isEmpty() && input && Unknown(input)) return true;
    // the instrument's own value, out of the catalog's range but left as it was, is shown so and
    // never sent: the page may be left without changing what the user did not want changed
    if (input && !input->Old.isEmpty() && SameText(input->Old, input->New)) return true;
    // An empty box fails a minimum even when it is not required, while a value equal to a bound
    // passes. Example: with minimum 1, "0.5" fails and "1" passes.
    if (!IsMissing(edit->Minimum()) && (IsMissing(v) || v < edit->Minimum()))
      return ShowPageError(edit, Prompt,
                           u"Value for "_s + caption + u" must be greater than "_s +
                               FormatNumber(edit->Minimum(), edit->Format(), QChar(), QChar()));
    if (!IsMissing(edit->Maximum()) && !IsMissing(v) && v > edit->Maximum())
      return ShowPageError(edit, Prompt,
                           u"Value for "_s + caption + u" must be less than "_s +
                               FormatNumber(edit->Maximum(), edit->Format(), QChar(), QChar()));
    return true;
  }
  // Frames are not looked into; other widgets are walked child by child, and the first failure
  // stops the walk.
  if (!Control || dynamic_cast<TCustomConfigFrame *>(Control)) return true;
  for (QWidget *child : Control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (!ValidateControls(child, Prompt)) return false;
  return true;
}

// ---- edits reach the model ----

void TwizConfig::SetNewValue(TCustomConfigInput *Input, const QString &Text) {
  if (!Input) return;
  // Float, latitude and longitude values are stored with a dot whatever the user's separator.
  Input->New = IsFloatType(Input->DataType()) ? DotDecimal(Text) : Text;
}

void TwizConfig::ControlChange(QObject *Sender) {
  if (FShowingValue) return;
  auto *control = qobject_cast<QWidget *>(Sender);
  TksConfigInput *input = FConfigPages->FindInput(control);
  if (input) {
    QString value;
    if (auto *radio = qobject_cast<QRadioButton *>(control); radio && input->ValueCount() < 2) {
      // a lone radio button cannot be unchecked by the user: unchecked keeps what was read
      value = radio->isChecked() ? CheckedValue(input, radio) : input->Old;
    } else if (auto *check = qobject_cast<QAbstractButton *>(control)) {
      // a box shown as unknown takes two states again once the user sets it
      if (auto *box = qobject_cast<QCheckBox *>(check); box && box->checkState() != Qt::PartiallyChecked)
        box->setTristate(false);
      // Example: with values "0" and "1", checked stores "1" and unchecked stores "0".
      value = check->isChecked() ? CheckedValue(input, check) : input->GetValue(0);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
      value = input->GetValue(combo->currentIndex());
    } else {
      value = GetControlText(control);
    }
    SetNewValue(input, value);
  }
  // Called with no sender, which clears FCommands_Checked and turns Finish off until the commit
  // page rebuilds the list. This runs even for a control that matches no input.
  Commands_Change(nullptr);
}

void TwizConfig::ControlClick(QObject *Sender) {
  TksConfigInput *input = FConfigPages->FindInput(qobject_cast<QWidget *>(Sender));
  if (input && Instrument()) {
    // An empty Confirmation sends at once; otherwise only OK sends.
    if (input->Confirmation().isEmpty() || Dialogs().MessageDlg(input->Confirmation(), mtWarning, mbOKCancel) == mrOk) {
      // a button's command that did not go out is not passed over in silence
      TksInstrument *instrument = Instrument();
      if (!instrument->Connected()) instrument->Connect();
      // the reply tells whether the instrument did it: a refusal or silence is no success
      QString reply = instrument->GetResponse(input->Code(), 5);
      if (reply.startsWith(input->Code())) reply.remove(0, input->Code().size());
      if (!instrument->Connected()) throw Exception(u"Command not sent: \""_s + input->Code() + u"\""_s);
      if (reply.contains(QChar(char16_t(21))) || reply.contains(u"ERROR"_s, Qt::CaseInsensitive))
        throw Exception(u"The instrument did not accept \""_s + input->CodeName() + u"\" ("_s + input->Code() + u")"_s);
    }
  }
  Commands_Change(nullptr);
}

static TCustomConfigFrame *FrameOf(QObject *Sender) {
  // Starts at the sender itself and walks up the parents, so a frame or any widget inside one
  // finds the frame.
  for (auto *w = qobject_cast<QWidget *>(Sender); w; w = w->parentWidget())
    if (auto *frame = dynamic_cast<TCustomConfigFrame *>(w)) return frame;
  return nullptr;
}

void TwizConfig::SetTare(QObject *Sender) {
  if (TCustomConfigFrame *frame = FrameOf(Sender)) frame->Write(Instrument());
}

void TwizConfig::SetClock(QObject *Sender) {
  if (TCustomConfigFrame *frame = FrameOf(Sender)) SetInstrumentClock(frame, Instrument());
}

void TwizConfig::ConfigGrid_GetCell(TObject *Sender, int iCol, int iRow, QString &Result) {
  Result.clear();
  auto *grid = dynamic_cast<TtqGrid *>(Sender);
  TksConfigGrid *item = nullptr;
  // The grid's item is looked up on every cell request, by a depth-first search through all pages
  // for the item whose control is this grid.
  for (int p = 0; !item && p < FConfigPages->Count(); ++p) {
    std::function<TksConfigGrid *(TCustomConfigGroup *)> find = [&](TCustomConfigGroup *g) -> TksConfigGrid * {
      for (int i = 0; i < g->Items()->Count(); ++i) {
        TksConfigCode *c = g->Items()->GetItem(i);
        if (auto *gr = dynamic_cast<TksConfigGrid *>(c); gr && gr->Control() == grid) return gr;
        if (auto *sub = dynamic_cast<TCustomConfigGroup *>(c))
          if (TksConfigGrid *found = find(sub)) return found;
      }
      return nullptr;
    };
    if (TksConfigPage *page = FConfigPages->GetItem(p)) item = find(page);
  }
  // An unknown grid or a column past the grid's count leaves the cell empty.
  if (!item || !grid || iCol >= grid->ColCount()) return;
  // Of the fixed rows, only row 0 has text, which is the column names.
  if (iRow < item->FixedRows()) {
    if (iRow == 0)
      if (TksConfigCode *column = item->Columns()->GetItem(iCol)) Result = column->CodeName();
    return;
  }
  // Data rows count from the first row below the fixed ones: with one fixed row, grid row 3 shows
  // model row 2.
  Result = item->GetCell(iCol, iRow - item->FixedRows());
}
