#pragma once
// The pressure tare of an instrument with the date it was taken; Set takes a new tare at once
// (it is not part of the configuration's commit list).
#include "ksCustomWizard.h"
#include <QPushButton>

class TfmeTare : public TCustomConfigFrame {
  Q_OBJECT
public:
  explicit TfmeTare(QWidget *AOwner = nullptr);

  TtqEdit *Value;      // always read-only
  QPushButton *Button; // "Set"
  TtqEdit *Dated;      // shown only with a date

  QString Get;          // the query of the tare value
  QString Confirmation; // shown before a tare is set; empty: the default text
  // Commands() hold the lines that set the tare, one command per line.

  // The Set button's handler (the configuration wizard's SetTare), called with this frame as
  // Sender; the button is enabled only when there is one.
  const TNotifyEvent &OnButtonClick() const { return FOnButtonClick; }
  void SetOnButtonClick(TNotifyEvent Value);

  void FrameUpdate(TObject *Sender);
  void Change(TObject *Sender);

  QString GetText() const override;
  // "value;date": the value, and the date beside it.
  void DoSetText(const QString &Value) override;
  void DoSetReadOnly(bool Value) override;
  // Confirms, sends the set commands until one is answered, then reads the tare back. Raises
  // "Pressure Tare not set!" when not confirmed, "Failed to set Pressure Tare" when no command
  // was answered; returns 1 on success.
  int Write(TksInstrument *Instrument) override;
  void Loaded() override;

protected:
  void resizeEvent(QResizeEvent *e) override;
  void enterEvent(QEnterEvent *e) override;

private:
  TNotifyEvent FOnButtonClick;
};
