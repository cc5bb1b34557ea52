#pragma once
// The instrument's sensors with their units and user calibrations; a sensor's calibration
// polynomial shown by type. No command sends a calibration, so the panel stays read-only until
// the frame has one (Commands): an edit that would go nowhere is never offered.
#include "ksCustomWizard.h"
#include <vector>

class TfmeCalibration : public TCustomConfigFrame {
  Q_OBJECT
public:
  explicit TfmeCalibration(QWidget *AOwner = nullptr);
  ~TfmeCalibration() override;

  TtqGrid *Grid;
  TtqPanel *Panel;
  TtqComboBox *Calibration_Type; // "<Select Type>", "Linear", "2nd Order" .. "5th Order"
  TtqComboBox *System_Units;     // always disabled
  TtqComboBox *Calibrated_Units;
  TtqEdit *Coeff_A, *Coeff_B, *Coeff_C, *Coeff_D, *Coeff_E, *Coeff_F;

  TksSensorList *Sensors() const { return FSensors.get(); }
  // The edits of the selected type, coefficient 0 first.
  const std::vector<TtqEdit *> &Coeffs() const { return FCoeffs; }

  void Grid_GetCell(TObject *Sender, int iCol, int iRow, QString &Result);
  void Calibration_Select(TObject *Sender, int iCol, int iRow, bool &CanSelect);
  void Calibration_Change(TObject *Sender);
  // Sender null: a programmatic change, the coefficients are not carried over.
  void Calibration_Type_Change(TObject *Sender);
  void SetCoefficientsText(const QString &Text);
  QString GetCoefficientsText() const;
  // The row of the selected sensor (from 0), -1 when none.
  int SelectedSensor() const;
  void SelectSensor(int Index);

  int Read(TksInstrument *Instrument) override;
  void DoSetReadOnly(bool Value) override;
  void Loaded() override;

private:
  void UpdatePanelEnabled();
  std::vector<TtqEdit *> FCoeffs;
  std::unique_ptr<TksSensorList> FSensors;
  int FChangeState = 0;
};
