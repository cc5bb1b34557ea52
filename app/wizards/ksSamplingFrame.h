#pragma once
// An instrument's sampling scheme (continuous, burst or trip sampling, rate, burst, trip and
// averaging); its text is the block of set commands the commit list and the configuration file
// take.
#include "ksCustomWizard.h"
#include <QCheckBox>
#include <QRadioButton>

class TfmeSampling : public TCustomConfigFrame {
  Q_OBJECT
public:
  explicit TfmeSampling(QWidget *AOwner = nullptr);
  ~TfmeSampling() override;

  QLabel *Mode_Label;
  QRadioButton *Continuous, *Burst, *Trip;
  TtqComboBox *Sample_Rate;
  TtqEdit *Burst_Interval, *Burst_Period;
  TtqComboBox *Trip_Parameter;
  TtqEdit *Trip_Start, *Trip_Increment;
  QCheckBox *Averaging;
  TtqComboBox *Averaging_Type;
  TtqEdit *Averaging_Period;

  void Change(TObject *Sender);

  // The set commands, rebuilt from the controls, each line ended by CR LF.
  QString GetText() const override;
  void DoSetText(const QString &Value) override { FValue = Value; }
  int Read(TksInstrument *Instrument) override;
  void Loaded() override;

private:
  mutable QString FValue;
  std::unique_ptr<TksSensorList> FSensors; // the trip parameter's items point into it
};
