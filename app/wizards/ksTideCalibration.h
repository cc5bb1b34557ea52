#pragma once
// A tide gauge's calibration (none, site or user) with units; the pressure averaged at a low and
// a high reference level, and the pressure-to-height line previewed on a chart. The frame sits
// on a configuration page or alone in the tide calibration wizard.
#include "Chart.h"
#include "ksCustomWizard.h"
#include "tqDialogs.h"
#include <QPushButton>
#include <QRadioButton>

class TfmeTideCalibration : public TCustomConfigFrame {
  Q_OBJECT
public:
  explicit TfmeTideCalibration(QWidget *AOwner = nullptr);
  ~TfmeTideCalibration() override;

  QRadioButton *None, *Site, *User;
  TtqPanel *Site_Panel;
  TtqEdit *Site_Value_High, *Site_Value_Low;
  TtqEdit *Site_Reading_High, *Site_Reading_Low; // read-only
  QPushButton *Site_Get_High, *Site_Get_Low;     // "<<"
  TtqEdit *Site_Offset, *Site_Gain;              // read-only
  TtqPanel *User_Panel;
  TtqEdit *User_Offset, *User_Gain;
  QLabel *User_Fresh, *User_Sea;
  TtqComboBox *Units; // "dBar", "Metres", "Feet"
  TChart *Chart;
  TLineSeries *Chart_Series;
  TPointSeries *Chart_Series_Low, *Chart_Series_High;
  TColorBandTool *Chart_Band_Below, *Chart_Band_Site, *Chart_Band_Above;

  TksInstrument *Instrument() const { return FInstrument; }
  void SetInstrument(TksInstrument *Value);
  const QString &UnitsText() const { return FUnits; }
  // An averaging run is going on.
  bool Getting() const { return FGetting_Low || FGetting_High; }
  // Ends the averaging run now (the wizard's Cancel; another instrument, or none, given).
  void StopGetting() { FGetting_Low = FGetting_High = false; }
  // How long an averaging run listens, ms.
  int AveragingTime = 60000;

  // Reads the calibration; 1 when the last two queries succeeded, else 0.
  int Read(TksInstrument *Instrument) override;
  // The commands that set the calibration. Raises when the user gain or offset is not a number;
  // numbers go out with ".".
  TStrings *GetCommands() override;
  void Change(TObject *Sender);
  void Get_Reading_Low(TObject *Sender);
  void Get_Reading_High(TObject *Sender);
  void ReadingReceived(TObject *Sender, const QByteArray &Data);
  void Site_KeyPress(TObject *Sender, QChar &Key);
  void User_KeyPress(TObject *Sender, QChar &Key);

  // Clears the instrument when it is freed.
  void Notification(TComponent *AComponent, TOperation Operation);

protected:
  void resizeEvent(QResizeEvent *e) override;

private:
  void GetReading(bool High);
  std::unique_ptr<TWaitBox> FMessageBox; // the averaging run's wait box, with its Cancel
  bool FGetting_Low = false, FGetting_High = false;
  // A run ended before its time: the gauge may still stream that run's pressures
  TksInstrument *FCutRun = nullptr;
  double FGetting_Value = 0, FGetting_Reading = 0;
  int FGetting_Count = 0;
  QByteArray FGetting_Buffer;
  TksInstrument *FInstrument = nullptr;
  std::unique_ptr<TComponent> FWatch; // told when the instrument is freed
  int FChangeState = 0;
  QString FUnits;
};

class TwizTideCalibration : public TCustomWizard {
  Q_OBJECT
public:
  explicit TwizTideCalibration(QWidget *AOwner = nullptr);

  TTabSheet *Page = nullptr;
  TfmeTideCalibration *Frame = nullptr;
  TksInstrument *Instrument() const { return Frame ? Frame->Instrument() : nullptr; }
  void SetInstrument(TksInstrument *Value) {
    if (Frame) Frame->SetInstrument(Value);
  }

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  // Also ends the averaging run or the reply awaited now.
  void CancelExecute(TObject *Sender) override;
  void Read_Calibration(TObject *Sender);
  // Sends the calibration; the number of commands the instrument answered.
  int Send_Calibration(TObject *Sender);
};
