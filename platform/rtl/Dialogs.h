#pragma once
// The one replaceable service through which every question and message goes. Lower layers
// ask through this interface; the widget implementation is installed by the programs, a
// scripted one by the tests. The headless default refuses to guess an answer.
#include "rtlBase.h"
#include <QStringList>
#include <memory>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = unsigned; // bit set of 1u << TMsgDlgBtn
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return 1u << b; }
constexpr TMsgDlgButtons mbYesNo = Btn(mbYes) | Btn(mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = Btn(mbYes) | Btn(mbNo) | Btn(mbCancel);
constexpr TMsgDlgButtons mbOKCancel = Btn(mbOK) | Btn(mbCancel);

// Modal results.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrHelp = 9,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14
};

// What a file, folder or printer question asks; the answer comes back in Result/Results.
struct TFileDialogRequest {
  enum Kind { Open, OpenMany, Save, Folder } kind = Open;
  QString Title;
  QString Filter; // "Data files (*.ksd)|*.ksd|All files (*.*)|*.*"
  QString InitialDir;
  QString FileName; // proposed name
  QString DefaultExt;
  QString Result;              // chosen file or folder
  QStringList Results;         // OpenMany
  int FilterIndex = 1;         // 1-based entry of Filter shown first
  bool OverwritePrompt = true; // Save: ask before replacing an existing file
};

// A modeless box shown while an operation runs. Its button hides it, so the operation, which
// polls Showing() between its waits, sees that the user wants it to stop. Freeing it removes it.
class TWaitBox {
public:
  virtual ~TWaitBox() = default;
  virtual bool Showing() = 0;
  // New text for the box (a status window refreshed while the operation runs).
  virtual void SetText(const QString &Text) { (void)Text; }
  // Its window caption, where the operation names itself ("Averaging Low Pressure Readings").
  virtual void SetCaption(const QString &Caption) { (void)Caption; }
};

class TDialogService {
public:
  virtual ~TDialogService() = default;
  // A message box; returns one of TModalResult.
  virtual int MessageDlg(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0) = 0;
  // An input query: true with Value set when the user pressed OK. Masked hides what is typed.
  virtual bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value, bool Masked = false) = 0;
  // File and folder pickers: true when the user chose.
  virtual bool FileDialog(TFileDialogRequest &Request) = 0;
  // A calendar pick with Message above it and, when TimeFormat holds a ":", a time of day in that
  // format: true with Date set (the day plus the time of day) when the user chose.
  virtual bool PickDate(const QString &Caption, const QString &Message, TDateTime &Date,
                        const QString &TimeFormat = QString()) = 0;
  // The font dialog on Font (QFont's text form): true with Font set when the user chose. The
  // base (no window to show it in) chooses nothing.
  virtual bool FontDialog(QString &Font) {
    (void)Font;
    return false;
  }
  // An error the application guard caught.
  virtual void ShowException(const QString &Msg) = 0;
  // A modeless box with Msg and Buttons; the base shows nothing and never closes.
  virtual std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
};

// The installed service (never null). SetDialogs takes ownership and returns the previous one.
TDialogService &Dialogs();
std::unique_ptr<TDialogService> SetDialogs(std::unique_ptr<TDialogService> service);

// Short forms.
inline void ShowMessage(const QString &Msg) { Dialogs().MessageDlg(Msg, mtInformation, Btn(mbOK)); }
inline int MessageDlg(const QString &Msg, TMsgDlgType t, TMsgDlgButtons b, int h = 0) {
  return Dialogs().MessageDlg(Msg, t, b, h);
}
