#pragma once
// The PC's clock beside the instrument's, the instrument's kept running on screen from the
// moment it was read; Set writes the instrument's clock at once (not part of the commit list).
#include "ksCustomWizard.h"
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

// The system's time zones, "display name=key"; filled once, on first use.
TStringList *TimeZoneList();
bool LoadTimeZones(TStrings *List);

// The instrument's time format: "DD;MM;CC;YY;HH;NN;SS" when Format is empty; "CC" is the century.
QString ClockDeviceFormat(const QString &Format);
// Time in the device format.
QString FormatDeviceTime(const QString &Format, TDateTime Time);
// An instrument's clock reply ("RTC 12/05/2015 14:30:00", or the device format); 0 when it
// does not parse.
TDateTime ParseDeviceTime(const QString &Format, const QString &Reply);

class TfmeClock : public TCustomConfigFrame {
  Q_OBJECT
public:
  explicit TfmeClock(QWidget *AOwner = nullptr);

  QLabel *PC_Label;
  QDateEdit *PC_Date;
  QTimeEdit *PC_Time;
  QCheckBox *PC_Sync;
  QLabel *Device_Label;
  QDateEdit *Device_Date;
  QTimeEdit *Device_Time;
  QPushButton *Device_Set;
  TtqComboBox *TimeZone; // never shown: the zone changes nothing
  QLabel *TimeZone_Offset;
  QTimer *Timer;

  QString Get;    // the clock query
  QString Put;    // the clock's set command
  QString Format; // the instrument's time format

  // The Set button's handler (the configuration wizard's SetClock), called with this frame as
  // Sender; the button is enabled only when there is one.
  const TNotifyEvent &OnDeviceSetClick() const { return FOnDeviceSetClick; }
  void SetOnDeviceSetClick(TNotifyEvent Value);

  void TimeZone_Change(TObject *Sender);
  void TimerEvent(TObject *Sender);
  void FrameUpdate(TObject *Sender);
  // The instrument's clock as it has run on since it was read; the PC's time when synchronised
  // or never read.
  TDateTime GetDeviceTime() const;
  void SetDeviceTime(TDateTime Value);
  // The instrument's clock is not known: its pickers show Why ("refused", "not read") instead of
  // a time, and the PC's time is not taken for it.
  void SetUnknown(const QString &Why);
  // The instrument's time as last read; 0 when none parsed.
  TDateTime DeviceTime() const { return FDeviceTime; }
  double DeviceOffset() const { return FDeviceOffset; }

  // Sets the instrument's clock (the Set button): asks for the time unless synchronised, sends
  // Put and reads the clock back. Succeeds only when the read-back parses and matches what was
  // sent; raises "Real-time Clock not set", "Failed to set Real-time Clock", a refusal of the
  // read-back naming its query, or "Failed to get response from the instrument".
  void SetInstrumentClock(TksInstrument *Instrument);

  QString GetText() const override;
  void DoSetText(const QString &Value) override;
  void DoSetReadOnly(bool Value) override;
  void Loaded() override;

protected:
  void resizeEvent(QResizeEvent *e) override;
  void enterEvent(QEnterEvent *e) override;

private:
  TNotifyEvent FOnDeviceSetClick;
  TDateTime FDeviceTime = 0;
  double FDeviceOffset = 0; // seconds the PC was ahead when read
  int FTimeZoneOffset = 0;  // hours
};
