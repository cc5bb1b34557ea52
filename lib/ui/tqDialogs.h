#pragma once
// Message forms built in code: a message with the icon of its kind, a row of standard buttons
// and optional input controls stacked under the message. ShowMessageForm shows one without
// blocking, as a wait box the caller keeps open while it works.
#include "AlignLayout.h"
#include "Dialogs.h"
#include <QDialog>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

using TMsgDlgBtnArray = std::vector<TMsgDlgBtn>;

class TCustomInputDialog : public QDialog, public TObject {
  Q_OBJECT
public:
  TCustomInputDialog(QWidget *AOwner, const QString &Msg, const TMsgDlgBtnArray &Buttons, TMsgDlgType DlgType,
                     TMsgDlgBtn DefaultButton);

  // Puts Control under the message (and any control added before). Width or Height above 0
  // fixes that size; Margins are kept clear around it. Returns Control.
  QWidget *AddControl(QWidget *Control, int Width, int Height, TAlign Align, const QMargins &Margins);
  QString Message() const;
  void SetMessage(const QString &Value);
  // Modal run: true when closed with OK.
  bool Execute();
  TCustomInputDialog *Form() { return this; }
  // The result of the button that closed the form (mrNone while open).
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int value) { FModalResult = value; }
  int HelpContext() const { return FHelpContext; }
  void SetHelpContext(int value) { FHelpContext = value; }

protected:
  // The form's key handler (it sees keys before the controls do).
  virtual void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
  void HelpButtonClick();
  void ButtonClick(QPushButton *Sender);
  const std::vector<QPushButton *> &Buttons() const { return FButtons; }

  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void reject() override; // Escape or the close box: the cancel button's answer

private:
  void Rearrange();
  void Centre();
  QPoint FCentredAt;
  QLabel *FImage = nullptr;
  QLabel *FMessage = nullptr;
  int FButtonWidth = 0, FButtonHeight = 0, FButtonSpacing = 0;
  int FHorzMargin = 0, FVertMargin = 0, FHorzSpacing = 0, FVertSpacing = 0;
  std::vector<QPushButton *> FButtons;
  std::vector<int> FResults;
  QPushButton *FCancelButton = nullptr;
  QPushButton *FDefaultButton = nullptr;
  QWidget *FButtonPanel = nullptr;
  QWidget *FControlPanel = nullptr;
  TAlignLayout *FControlLayout = nullptr;
  int FModalResult = mrNone;
  int FHelpContext = 0;
  const QEvent *FPreviewed = nullptr;
};

class TMessageForm : public TCustomInputDialog {
  Q_OBJECT
public:
  using TCustomInputDialog::TCustomInputDialog;
  // The dialog as text, as Ctrl+C copies it.
  QString GetClipboardText() const;
  static void CopyTextToClipboard(const QString &Text);

protected:
  void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) override;
};

// Shows a message form without blocking, at X, Y (each when 0 or more; centred when both are
// negative), drawn once before returning. A button hides it and leaves its result in
// ModalResult(), so the caller sees it no longer showing. The caller frees it.
std::unique_ptr<TMessageForm> ShowMessageForm(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                              int HelpCtx = 0, int X = -1, int Y = -1);

// The average character size of a font: the extent of "A".."Z", "a".."z", width divided by 52.
QSize GetAverageCharSize(const QFont &Font);
