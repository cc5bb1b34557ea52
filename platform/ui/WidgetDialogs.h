#pragma once
// The dialog service shown on screen: message boxes, input queries, file and folder pickers and
// the calendar, each a modal Qt dialog owned by the program's main window.
#include "Dialogs.h"

class QWidget;

class TWidgetDialogs : public TDialogService {
public:
  int MessageDlg(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0) override;
  bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value, bool Masked = false) override;
  bool FileDialog(TFileDialogRequest &Request) override;
  bool PickDate(const QString &Caption, const QString &Message, TDateTime &Date, const QString &TimeFormat) override;
  bool FontDialog(QString &Font) override;
  void ShowException(const QString &Msg) override;
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
};

// Makes the widget dialogs the process's dialog service (the programs call it at start-up).
void InstallWidgetDialogs();

// The window every message, question and wait box belongs to: the program's main window, which
// outlasts them. Never the active window: that may be the splash, a wait box, a progress form or a
// wizard, any of which can close itself while a question is open and would take it along. Null
// (no owner) until a main window is named, and once it is gone.
void SetDialogOwner(QWidget *Window);
QWidget *DialogOwner();

// The window caption of a message of this type, and a button's caption and modal result.
QString MsgDlgTypeCaption(TMsgDlgType t);
QString MsgDlgButtonCaption(TMsgDlgBtn b);
int MsgDlgButtonResult(TMsgDlgBtn b);
