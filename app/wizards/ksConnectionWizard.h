#pragma once
// The base of every wizard that talks to an instrument: a first page on which the user picks
// the instrument type from the catalog and the port (serial with its settings, or TCP), a second
// page with the interrupt settings, a log line, and the copying of settings between these
// controls and an instrument, which it connects and wakes. Also the plain connection wizard and
// the advanced ASCII dialog.
#include "Component.h"
#include "ksCustomWizard.h"
#include "tqTreeComboBox.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QToolButton>

class TdlgConnectionAdvanced : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TdlgConnectionAdvanced(QWidget *AOwner = nullptr);
  QLabel *ASCII_Label;
  QCheckBox *ASCII_SendCR, *ASCII_LocalEcho, *ASCII_AppendLF, *ASCII_WordWrap;
  QSpinBox *ASCII_LineDelay_Edit, *ASCII_CharDelay_Edit; // each with its own arrows
  QWidget *ASCII_Hints;
  QPushButton *OK_Button, *Cancel_Button;
};

class TCustomConnectionWizard : public TCustomKestraneWizard {
  Q_OBJECT
public:
  explicit TCustomConnectionWizard(QWidget *AOwner = nullptr);
  ~TCustomConnectionWizard() override;

  // ---- form ----
  TTabSheet *Connection_Page, *Instrument_Page;
  QLabel *Connection_Instructions, *Instrument_Instructions;
  QWidget *Instrument_Type_Panel, *Connection_Panel, *Interrupt_Panel, *Log_Panel;
  TtqTreeComboBox *Instrument_Lookup;
  QToolButton *XML_Refresh;
  TtqComboBox *PortName_Lookup, *COM_Type, *COM_BaudRate, *COM_Parity, *COM_DataBits, *COM_StopBits, *COM_FlowControl,
      *Dial_Number, *TCP_Host, *TCP_Port, *BLE_Device, *InitString;
  QSpinBox *RS485_Address_Edit, *AutoConnect_Edit;
  QPushButton *Advanced_Button;
  QSpinBox *Interrupt_Interval_Edit, *Interrupt_Timeout_Edit;
  QCheckBox *Interrupt_Continuous;
  QLabel *Log_Label;

  bool OnLine = false;
  bool Show_GenericInstrument = false;
  bool Show_InitString = false;

  // ---- properties ----
  TPortType PortType() const;
  QString PortName() const;
  void SetPortName(const QString &Value);
  uint32_t BaudRate() const;
  TParityBits Parity() const;
  TDataBits DataBits() const;
  TStopBits StopBits() const;
  TFlowControl FlowControl() const;
  QString URL() const;
  void SetURL(const QString &Value);
  TCOMPortDetails COMDetails() const;
  void SetCOMDetails(const TCOMPortDetails &Value);
  TTCPPortDetails TCPDetails() const;
  void SetTCPDetails(const TTCPPortDetails &Value);
  TBLEPortDetails BLEDetails() const;
  void SetBLEDetails(const TBLEPortDetails &Value);
  TCustomInstrument *CustomInstrument() const { return FInstrument; }
  void SetCustomInstrument(TCustomInstrument *Value);
  TksInstrument *Instrument() const { return dynamic_cast<TksInstrument *>(FInstrument); }
  void SetInstrument(TksInstrument *Value) { SetCustomInstrument(Value); }
  QString Instrument_Type() const;
  void SetInstrument_Type(const QString &Value);
  bool ASCII_LocalEcho() const;
  void SetASCII_LocalEcho(bool Value);
  bool ASCII_WordWrap() const;
  void SetASCII_WordWrap(bool Value);
  TdlgConnectionAdvanced *Advanced() const { return FAdvanced; }
  TNotifyEvent OnChange;

  // Settings into the controls: another connection wizard, a TksInstrument or a port
  // component. Anything else raises.
  virtual void Assign(const TObject *Source);
  // The controls' settings into another connection wizard or a TksInstrument.
  virtual void AssignTo(TObject *Dest);

  // ---- page flow ----
  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  void UpdatePages(TObject *Sender) override;
  void PagesChange(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  void NextExecute(TObject *Sender) override;
  // Also ends the step that talks to the instrument: its wait ends now, and it sends nothing
  // more until it has ended (Escape and the close box come here too).
  void CancelExecute(TObject *Sender) override;
  void FormSave(TObject *Sender) override;

  void Log(TObject *Sender, const QString &Action, const QString &Detail);

  // ---- instrument types ----
  virtual void Instrument_Update(TObject *Sender);
  void Instrument_Change(TObject *Sender);
  virtual void ApplyInstrumentNode(const TXMLNode &Node);
  virtual void InstrumentTypeLoaded(const QString &Name);
  virtual void RefreshInstruments();
  void XML_Refresh_Execute(TObject *Sender);
  bool LoadInstrumentType(const QString &Name);
  // The catalog's definition of a type; an empty one for a type the catalog defines by nothing.
  QString DefinitionOf(const QString &Name) const;
  void FillInstrumentTree(TksInstrumentTypes Types, const QString &SelectType);
  // Wakes the instrument with the interrupt settings of the second page.
  void Instrument_Interrupt(TObject *Sender);

  // ---- the form's handlers ----
  void Change(TObject *Sender);
  void PortNameUpdate(TObject *Sender);
  void DialNumberUpdate(TObject *Sender);
  void InitStringUpdate(TObject *Sender);
  void RS485AddressUpdate(TObject *Sender);
  void AutoConnectUpdate(TObject *Sender);
  void TCP_Host_Update(TObject *Sender);
  void TCP_Port_Update(TObject *Sender);
  void TCP_Host_CloseUp(TObject *Sender);
  void TCP_Host_Change(TObject *Sender);
  void Interrupt_Change(TObject *Sender);
  void Advanced_Execute(TObject *Sender);

  // Connects the instrument with the controls' settings (the first page's Next).
  void ConnectInstrument();
  void BeginUpdate() { ++FUpdateState; }
  void EndUpdate() { --FUpdateState; }

protected:
  void StepEnded() override;
  int FUpdateState = 0;
  TFreeLink FNexus; // hears when a caller's instrument is freed
  TCustomInstrument *FInstrument = nullptr;
  std::unique_ptr<TCustomInstrument> FOwnInstrument;
  QString FInstrument_Loaded;
  QString FInstruments_Recent;
  TdlgConnectionAdvanced *FAdvanced = nullptr;
  QFormLayout *FConnectionForm = nullptr;
  int FLabelWidth = 100;

private:
  TComponentWatch FStepAborted; // the instrument whose requests a Cancel refused
  void BuildForm();
  void CreateOwnInstrument();
  void SetRowVisible(QWidget *Control, bool Visible);
  TtqComboBox *AddCombo(const char *Name, const QString &Caption);
  QSpinBox *AddSpin(const char *Name, const QString &Caption, int Min, int Max, const QString &Units);
};

// The plain connection wizard: one page, no tabs; the main window opens it to change a port's
// settings and the multiplexer to edit a packet's port. Finish connects as Next would.
class TwizConnection : public TCustomConnectionWizard {
  Q_OBJECT
public:
  explicit TwizConnection(QWidget *AOwner = nullptr);
  void FormCreate(TObject *Sender) override;
  void FinishExecute(TObject *Sender) override;
  // Connect on Finish (off when the wizard only edits a port text).
  bool ConnectOnFinish = true;
};
