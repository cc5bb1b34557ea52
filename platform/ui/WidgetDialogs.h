#pragma once
// The dialog service shown on screen: message boxes, input queries, file and folder pickers and
// the calendar, each a modal Qt dialog over the active window.
#include "Dialogs.h"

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

// The window caption of a message of this type, and a button's caption and modal result.
QString MsgDlgTypeCaption(TMsgDlgType t);
QString MsgDlgButtonCaption(TMsgDlgBtn b);
int MsgDlgButtonResult(TMsgDlgBtn b);
