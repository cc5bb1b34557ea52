/*
 * Lists an instrument's sensors in a grid and edits the selected sensor's units and user
 * calibration in a panel below it. Read fills a list owned by the frame from the instrument. The
 * grid keeps no text: each cell is asked of Grid_GetCell when drawn. Selecting a row loads that
 * sensor into the panel through Calibration_Select, and edits go back to it through
 * Calibration_Change. A calibration is the text "code;c5;c4;c3;c2;c1;c0", where code is the type
 * index plus 10, and Calibration_Type_Change decides which edit holds which coefficient.
 * FChangeState keeps values written into the panel while a sensor loads from being written back.
 */
#include "ksCalibrationFrame.h"
#include "ksFrames_internal.h"
#include "ksWizards_internal.h"
#include <QStyle>

using namespace Qt::StringLiterals;

TfmeCalibration::TfmeCalibration(QWidget *AOwner)
    : TCustomConfigFrame(AOwner), FSensors(std::make_unique<TksSensorList>()) {
  setObjectName(u"fmeCalibration"_s);
  Grid = new TtqGrid(this);
  Grid->setObjectName(u"Grid"_s);
  Grid->SetColCount(6);
  Grid->SetFixedRows(1);
  Grid->SetFixedCols(0);
  // One title row and four sensor rows; Read grows this to fit the sensor count.
  Grid->SetRowCount(5);
  // Whole rows select and no cell edits in place, so all editing goes through the panel.
  Grid->SetOptions((Grid->Options() | goRowSelect) & ~TGridOptions(goEditing));
  Grid->SetColTitles(
      QStringList{u"Addr"_s, u"Parameter"_s, u"Sensor"_s, u"System Units"_s, u"Calibrated Units"_s, u"Calibration"_s});
  const int widths[] = {35, 62, 45, 50, 66, 167};
  for (int i = 0; i < 6; ++i)
    Grid->SetColWidths(i, widths[i]);
  // The title row is tall enough for two lines of text, and at least 30 pixels.
  Grid->SetRowHeights(0, std::max(30, 2 * fontMetrics().height() + 4));
  // Because cells come from this callback when drawn, InvalidateRow is enough to show a change.
  Grid->SetOnGetCell(TGetEditEvent(this, &TfmeCalibration::Grid_GetCell));
  Grid->SetOnSelectCell(TSelectCellEvent(this, &TfmeCalibration::Calibration_Select));

  Panel = new TtqPanel(this);
  Panel->setObjectName(u"Panel"_s);
  Panel->setFrameShape(QFrame::NoFrame);
  Calibration_Type = new TtqComboBox(Panel);
  Calibration_Type->setObjectName(u"Calibration_Type"_s);
  Calibration_Type->SetLabelCaption(u"Calibration Type:"_s);
  Calibration_Type->addItems(
      {u"<Select Type>"_s, u"Linear"_s, u"2nd Order"_s, u"3rd Order"_s, u"4th Order"_s, u"5th Order"_s});
  // Set before the signals are connected, so it fires nothing; Loaded builds the edits for this
  // type.
  Calibration_Type->setCurrentIndex(3);
  System_Units = new TtqComboBox(Panel);
  System_Units->setObjectName(u"System_Units"_s);
  System_Units->setEditable(true);
  System_Units->SetLabelCaption(u"System Units:"_s);
  // Shown only: UpdatePanelEnabled disables it again each time the panel is enabled.
  System_Units->setEnabled(false);
  Calibrated_Units = new TtqComboBox(Panel);
  Calibrated_Units->setObjectName(u"Calibrated_Units"_s);
  Calibrated_Units->setEditable(true);
  Calibrated_Units->SetLabelCaption(u"Calibrated Units:"_s);
  TtqEdit **edits[] = {&Coeff_A, &Coeff_B, &Coeff_C, &Coeff_D, &Coeff_E, &Coeff_F};
  for (int i = 0; i < 6; ++i) {
    auto *e = new TtqEdit(Panel);
    e->setObjectName(u"Coeff_"_s + QChar(u'A' + i));
    e->LabelCaptions().SetLeft(QString(QChar(u'A' + i)) + u':');
    e->setText(u"0.0000000"_s);
    *edits[i] = e;
  }

  // grid on top, the panel below: type and units at the left, the coefficients in two columns
  const QFontMetrics fm(font());
  // Controls are at least 22 pixels high, and each row starts 4 pixels below the last.
  const int h = std::max(22, fm.height() + 8), step = h + 4;
  const int scrollW = Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int gridW = 35 + 62 + 85 + 90 + 110 + 167 + scrollW + 2 * Grid->frameWidth() + 2;
  // Leaves room for the title row and four sensor rows, plus the scrollbar and frames.
  const int gridH = Grid->RowHeights(0) + 4 * Grid->RowHeights(1) + scrollW + 2 * Grid->frameWidth() + 6;
  Grid->setGeometry(0, 0, gridW, gridH);
  const int labelW = fm.horizontalAdvance(u"Calibrated Units:"_s) + 8;
  const int offsetW = fm.horizontalAdvance(u"Offset:"_s) + 8;
  // Each coefficient column leaves room at its left for its widest label, "Offset:".
  const int col2 = labelW + 120 + offsetW, col3 = col2 + 110 + offsetW;
  Calibration_Type->setGeometry(labelW, 0, 120, h);
  System_Units->setGeometry(labelW, step, 120, h);
  Calibrated_Units->setGeometry(labelW, 2 * step, 120, h);
  // A to C go in the middle column and D to F in the right one, one per row.
  for (int i = 0; i < 3; ++i) {
    (*edits[i])->setGeometry(col2, i * step, 100, h);
    (*edits[i + 3])->setGeometry(col3, i * step, 100, h);
  }
  const int panelW = std::max(gridW, col3 + 104);
  Panel->setGeometry(0, gridH + 6, panelW, 3 * step);
  setMinimumSize(std::max(435, panelW), std::max(185, gridH + 6 + 3 * step));
  resize(minimumSize());

  // A user's type change passes the combo as Sender, so the old coefficients are carried over.
  QObject::connect(Calibration_Type, &QComboBox::currentIndexChanged, this,
                   [this] { Calibration_Type_Change(Calibration_Type); });
  QObject::connect(Calibrated_Units, &QComboBox::currentTextChanged, this,
                   [this] { Calibration_Change(Calibrated_Units); });
  QObject::connect(System_Units, &QComboBox::currentTextChanged, this, [this] { Calibration_Change(System_Units); });
  for (TtqEdit *e : {Coeff_A, Coeff_B, Coeff_C, Coeff_D, Coeff_E, Coeff_F})
    QObject::connect(e, &QLineEdit::textEdited, this, [this, e] { Calibration_Change(e); });
  // Builds the edits for the initial type.
  Loaded();
}

TfmeCalibration::~TfmeCalibration() = default;

void TfmeCalibration::Loaded() {
  TCustomConfigFrame::Loaded();
  // A null Sender only rebuilds the edits and labels and carries no text over.
  Calibration_Type_Change(nullptr);
}

void TfmeCalibration::UpdatePanelEnabled() {
  // a calibration no command sends is shown, never offered for editing
  EnableControls(Panel, !ReadOnly() && Commands()->Count() > 0);
  // Whatever EnableControls set, System_Units stays disabled.
  System_Units->setEnabled(false);
}

void TfmeCalibration::DoSetReadOnly(bool Value) {
  TCustomConfigFrame::DoSetReadOnly(Value);
  UpdatePanelEnabled();
}

int TfmeCalibration::SelectedSensor() const {
  // The title row and the filler rows past the sensor count both give -1.
  const int i = Grid->Row() - Grid->FixedRows();
  return i >= 0 && i < FSensors->Count() ? i : -1;
}

void TfmeCalibration::SelectSensor(int Index) {
  Grid->SetCol(0);
  // Index is not range-checked; index 0 is the first row under the titles.
  Grid->SetRow(Index + Grid->FixedRows());
  Grid->SetLeftCol(0);
}

void TfmeCalibration::Grid_GetCell(TObject *, int iCol, int iRow, QString &Result) {
  // Result stays as the grid passed it, so the column titles show.
  if (iRow < Grid->FixedRows()) return; // the column titles
  Result.clear();
  const int i = iRow - Grid->FixedRows();
  if (i < 0 || i >= FSensors->Count()) return;
  const TksSensor *s = FSensors->GetSensor(i);
  if (!s) return;
  switch (iCol) {
  case 0:
    // Address 5 shows as "05".
    Result = QString::number(s->Address).rightJustified(2, u'0');
    break;
  case 1:
    Result = QString::number(s->Parameter);
    break;
  case 2:
    // An unnamed sensor shows its Sensor text and Parameter, joined by a colon.
    Result = s->Name().isEmpty() ? s->Sensor + u':' + QString::number(s->Parameter) : s->Name();
    break;
  case 3:
    Result = s->Units[kscSystem];
    break;
  case 4:
    Result = s->Units[kscUser];
    break;
  case 5:
    Result = s->Calibration[kscUser].Text();
    break;
  }
}

void TfmeCalibration::Calibration_Select(TObject *, int, int iRow, bool &CanSelect) {
  CanSelect = true;
  // Selecting is always allowed, but the panel is not reloaded while the frame itself is changing
  // it.
  if (FChangeState > 0) return;
  const int i = iRow - Grid->FixedRows();
  const TksSensor *s = i >= 0 && i < FSensors->Count() ? FSensors->GetSensor(i) : nullptr;
  if (!s) return;
  // Held while the panel fills: setEditText can fire currentTextChanged, and Calibration_Change
  // then returns at once instead of storing the loaded values again.
  ++FChangeState;
  TFinallyCall done{[this] { --FChangeState; }};
  System_Units->setEditText(s->Units[kscSystem]);
  Calibrated_Units->setEditText(s->Units[kscUser]);
  SetCoefficientsText(s->Calibration[kscUser].Text());
}

void TfmeCalibration::Calibration_Change(TObject *Sender) {
  // Ignored while a sensor is being loaded into the panel.
  if (FChangeState > 0) return;
  const int i = SelectedSensor();
  TksSensor *s = i >= 0 ? FSensors->GetSensor(i) : nullptr;
  if (!s) return;
  ++FChangeState;
  TFinallyCall done{[this] { --FChangeState; }};
  // A coefficient edit counts only if it belongs to the current type.
  if (Sender == Calibrated_Units)
    s->Units[kscUser] = Calibrated_Units->currentText();
  else if (Sender == System_Units)
    s->Units[kscSystem] = System_Units->currentText();
  else if (std::find(FCoeffs.begin(), FCoeffs.end(), dynamic_cast<TtqEdit *>(Sender)) != FCoeffs.end())
    s->Calibration[kscUser].SetText(GetCoefficientsText());
  // Redraws the row, and Grid_GetCell then reads the new values.
  Grid->InvalidateRow(i + Grid->FixedRows());
}

void TfmeCalibration::Calibration_Type_Change(TObject *Sender) {
  // Taken before FCoeffs changes, so the coefficients are still in the old type's order.
  const QString previous = GetCoefficientsText();
  // the edits of each type, coefficient 0 first
  const int type = Calibration_Type->currentIndex();
  switch (type) {
  case 1:
    // Linear uses Coeff_F as coefficient 0 (the offset) and Coeff_E as coefficient 1 (the gain).
    FCoeffs = {Coeff_F, Coeff_E};
    break;
  case 2:
    FCoeffs = {Coeff_C, Coeff_B, Coeff_A};
    break;
  case 3:
    // 3rd order uses E, D, B and A, and C stays hidden.
    FCoeffs = {Coeff_E, Coeff_D, Coeff_B, Coeff_A};
    break;
  case 4:
    FCoeffs = {Coeff_E, Coeff_D, Coeff_C, Coeff_B, Coeff_A};
    break;
  case 5:
    FCoeffs = {Coeff_F, Coeff_E, Coeff_D, Coeff_C, Coeff_B, Coeff_A};
    break;
  default:
    FCoeffs.clear();
  }
  for (TtqEdit *e : {Coeff_A, Coeff_B, Coeff_C, Coeff_D, Coeff_E, Coeff_F})
    e->setVisible(std::find(FCoeffs.begin(), FCoeffs.end(), e) != FCoeffs.end());
  if (type == 1) {
    Coeff_F->LabelCaptions().SetLeft(u"Offset:"_s);
    Coeff_E->LabelCaptions().SetLeft(u"Gain:"_s);
  } else {
    // the highest coefficient is "A"
    for (size_t k = 0; k < FCoeffs.size(); ++k)
      FCoeffs[k]->LabelCaptions().SetLeft(QString(QChar(u'A' + int(FCoeffs.size() - 1 - k))) + u':');
  }
  // Each coefficient keeps its power: Linear with offset 1 and gain 2 becomes 2nd order with C 1,
  // B 2 and A 0. Only the edits change here; the sensor's text changes when a coefficient is next
  // edited.
  if (Sender) {
    QStringList f = previous.split(u';');
    // Field 0 becomes the new type code, the index plus 10.
    f[0] = QString::number(type + 10);
    SetCoefficientsText(f.join(u';'));
  }
}

void TfmeCalibration::SetCoefficientsText(const QString &Text) {
  const QStringList f = Text.split(u';');
  bool ok = false;
  // A code that is not a number is read as 15, the 5th order.
  int code = f.value(0).trimmed().toInt(&ok);
  if (!ok) code = 15;
  {
    const QSignalBlocker block(Calibration_Type);
    // Blocked so this change does not call Calibration_Type_Change with a Sender. Codes below 10
    // select "<Select Type>", 13 selects 3rd Order, and 15 or more selects 5th Order.
    Calibration_Type->setCurrentIndex(code < 10 ? 0 : std::min(code - 10, 5));
  }
  // Rebuilds FCoeffs for the chosen type before the values go in.
  Calibration_Type_Change(nullptr);
  for (size_t k = 0; k < FCoeffs.size(); ++k) {
    double v = 0;
    // Coefficient k is field 6 - k; a missing or unreadable field gives 0.
    if (!TryDotToFloat(f.value(6 - int(k), u"0"_s), v)) v = 0;
    FCoeffs[k]->setText(FloatToStr(v, DotSettings()));
  }
}

QString TfmeCalibration::GetCoefficientsText() const {
  // Always seven fields, with 0 for every coefficient the type lacks. Linear with offset 1 and
  // gain 2 gives 11, four zeros, then 2 and 1, each in %.8e.
  QString text = QString::number(Calibration_Type->currentIndex() + 10);
  for (int k = 5; k >= 0; --k) {
    double v = 0;
    if (size_t(k) >= FCoeffs.size() || !TryDotToFloat(FCoeffs[size_t(k)]->text(), v)) v = 0;
    text += u';' + FormatDot(u"%.8e"_s, v);
  }
  return text;
}

int TfmeCalibration::Read(TksInstrument *Instrument) {
  // Runs on every exit, a null instrument included, and reloads the panel from the row now
  // selected.
  TFinallyCall reselect{[this] {
    bool can = true;
    Calibration_Select(Grid, Grid->Col(), Grid->Row(), can);
  }};
  if (!Instrument) return 0;
  const TksSensorList *source = Instrument->Sensors();
  FSensors->Assign(*source);
  // a sensor's copy leaves its system side out; the grid shows it
  for (int i = 0; i < FSensors->Count() && i < source->Count(); ++i)
    if (TksSensor *to = FSensors->GetSensor(i), *from = source->GetSensor(i); to && from) {
      to->Units[kscSystem] = from->Units[kscSystem];
      to->Calibration[kscSystem] = from->Calibration[kscSystem];
    }
  // every sensor gets its row
  Grid->SetRowCount(Grid->FixedRows() + std::max(4, FSensors->Count()));
  // A repaint is all the grid needs to show the new list.
  Grid->viewport()->update();
  // The number of sensors read; 0 when there is no instrument.
  return FSensors->Count();
}
