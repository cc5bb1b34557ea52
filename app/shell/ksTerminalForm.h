#pragma once
// The terminal window: the instrument's received data in a terminal view, typing to the
// instrument character by character, a command line with remembered history, text files sent
// line by line, and the serial line states as lamps.
#include "ksChildForm.h"
#include "ksPorts.h"
#include "tqBufferControl.h"
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class TksRecordingPacket;
class TtqComboBox;
class TtqPopupMenu;

// A 12 x 12 status lamp.
class TStatusLight : public QWidget {
  Q_OBJECT
public:
  explicit TStatusLight(QWidget *parent, const QString &Hint, const QColor &LitColor);
  bool Lit() const { return FLit; }
  void SetLit(bool Value);
  QSize sizeHint() const override { return {12, 12}; }

protected:
  void paintEvent(QPaintEvent *) override;

private:
  bool FLit = false;
  QColor FLitColor;
};

class TfrmTerminal : public TCustomChildForm {
  Q_OBJECT
  Q_PROPERTY(bool LocalEcho READ LocalEcho WRITE SetLocalEcho)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
  Q_PROPERTY(int TimeStamp READ TimeStampValue)
  Q_PROPERTY(bool ExtChars READ ExtChars WRITE SetExtChars)
  Q_PROPERTY(bool Codes READ Codes WRITE SetCodes)
  Q_PROPERTY(bool Hex READ Hex WRITE SetHex)
public:
  // The command history keeps the last this many lines.
  static constexpr int MaxCommands = 100;

  explicit TfrmTerminal(QWidget *AOwner = nullptr);
  ~TfrmTerminal() override;

  QWidget *Command_Panel;
  TtqComboBox *Command;
  QPushButton *Command_Send_Button;
  QLabel *Bytes, *Lines, *Rate, *Mouse, *Received;
  // A multiplexer's sources that are not open, named; hidden while every source is open.
  QLabel *Closed_Sources;
  QWidget *Status_Lights;
  TStatusLight *Status_RXD, *Status_TXD, *Status_DSR, *Status_DTR, *Status_DCD, *Status_RTS, *Status_CTS,
      *Status_Break, *Status_Error, *Status_Ring;
  QTimer *Status_Timer;

  TtqBufferControl *Terminal() const { return FTerminal; }
  TtqPopupMenu *Terminal_PopupMenu() const { return FTerminal_PopupMenu; }
  QAction *NewWindowItem() const { return FNewWindow; }
  QAction *UploadFileItem() const { return FUploadFile; }

  bool LocalEcho() const { return FLocalEcho; }
  void SetLocalEcho(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  TtqBufferTimeStamp TimeStamp() const { return FTimeStamp; }
  int TimeStampValue() const { return int(FTimeStamp); }
  void SetTimeStamp(TtqBufferTimeStamp Value);
  bool ExtChars() const { return FExtChars; }
  void SetExtChars(bool Value);
  bool Codes() const { return FCodes; }
  void SetCodes(bool Value);
  bool Hex() const { return FHex; }
  void SetHex(bool Value);
  bool AcceptFiles() const { return FAcceptFiles; }
  void SetAcceptFiles(bool Value);
  TksRecordingPacket *Recording() const { return FRecording; }
  void SetRecording(TksRecordingPacket *Value);

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormUpdate(TObject *Sender) override;
  void Instrument_Connect(TObject *Sender) override;
  void Instrument_Disconnect(TObject *Sender) override;
  void Instrument_Receive(TObject *Sender, const QByteArray &Value) override;
  void SetInstrument(TCustomInstrument *Value) override;

  void UpdateLabels();
  void Send_String(TObject *Sender, const QString &Value);
  void UploadFile(const QString &FileName);
  // Sender: the window itself when its Send button sent the line (the view then takes the focus);
  // nil for the Enter key, which leaves the focus in the command box for the next line.
  void Command_Send(TObject *Sender);
  void Command_DropDown();
  void New_Window_Execute(TObject *Sender);
  void UploadFile_Execute(TObject *Sender);
  void ClearBuffer_Execute(TObject *Sender);
  void Terminal_KeyPress(TObject *Sender, QChar &Key);
  void Terminal_KeyUp(TObject *Sender, int Key, Qt::KeyboardModifiers Shift);
  void Terminal_Popup(TObject *Sender);

  void Status_Change(TObject *Sender, TksCOMStatus Status, int Value);
  void Status_Done(TObject *Sender);
  void Status_Clear();
  void Status_Update();

  // What the view shows: the instrument's data and, with local echo, what was typed. Typed
  // text never enters the instrument's own buffer, so it is never recorded or framed.
  TtqBuffer *Display() const { return FDisplay.get(); }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void changeEvent(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  TksCOMPort *StatusPort() const;
  void Flicker(TStatusLight *Light);
  TtqBufferControl *FTerminal = nullptr;
  TtqPopupMenu *FTerminal_PopupMenu = nullptr;
  QAction *FNewWindow = nullptr, *FUploadFile = nullptr;
  std::unique_ptr<TtqBuffer> FDisplay;
  // The same bytes with every backspace kept, for the hex view, which shows every byte.
  std::unique_ptr<TtqBuffer> FHexDisplay;
  void ShowBytes(const QByteArray &Bytes);
  void FollowHex();
  QString FLastCommand, FPrevCommand;
  QChar FLastKey;
  // The last line end sent began a pair whose second character is still due.
  bool FPairOpen = false;
  // Keys (and Up's recall, as -1) that came while a key was being sent with its delays: handled
  // after it, in order, never inside its wait.
  bool FKeysBusy = false;
  QList<int> FKeyQueue;
  // commands entered while one is still being sent, sent after it in order
  QStringList FCommandQueue;
  bool FCommandSending = false;
  void Command_Drain(TObject *Sender);
  void RunKey(TObject *Sender, int Key);
  void TypeKey(QChar Key);
  void Recall(TObject *Sender);
  bool FLocalEcho = false, FWordWrap = false, FExtChars = true, FCodes = false, FHex = false;
  TtqBufferTimeStamp FTimeStamp = tmNone;
  TksRecordingPacket *FRecording = nullptr;
  bool FAcceptFiles = false;
  void WatchStatus(TksCOMPort *Port);
  TksCOMPort *FStatusPort = nullptr;
  bool FLabelsQueued = false;
};

// Puts the terminal window into the child-window register.
void RegisterTerminalForm();
