#pragma once
// The boot-load wizard: uploads new firmware (an Intel HEX file) into the boot loader of the
// HLQ86 radar level gauge, straight over the gauge's own port or through a Skelvorn tide gauge
// that relays it. A connection wizard with a page for the route and the file and a page that
// shows the upload's log and progress.
#include "ksConnectionWizard.h"
#include <functional>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

// The check of an Intel HEX firmware file's lines.
struct THexCheck {
  int Line = 0;   // the first bad line (from 1); 0 when the file is good
  QString Reason; // what is wrong with it
  int Records = 0;
  bool Ok() const { return Line == 0; }
};
// Every non-blank line must be a record ":" count address type data checksum, in hexadecimal,
// with as many data bytes as its count says, a known type with its length, and bytes that sum
// to 0; an end record must come, with nothing but blank lines after it.
THexCheck CheckHexLines(const QStringList &Lines);
// A text file's lines, as a string list reads them (CR LF, LF or CR ends a line).
QStringList ReadTextLines(const QString &FileName);

// True when one of Panel's enabled radio buttons is checked. Otherwise, with Prompt, Msg is
// shown and the panel takes the focus (errors while showing or focusing are swallowed).
bool ValidateRadioChoice(QWidget *Panel, bool Prompt, int HelpCtx, TMsgDlgButtons Buttons, TMsgDlgType DlgType,
                         const QString &Msg);

class TwizBootLoad : public TCustomConnectionWizard {
  Q_OBJECT
public:
  explicit TwizBootLoad(QWidget *AOwner = nullptr);
  ~TwizBootLoad() override;

  TTabSheet *Select_Page, *Progress_Page;
  QLabel *Select_Instructions, *Filename_Instructions, *Progress_Instructions;
  QWidget *Select_Instrument;
  QRadioButton *HLQ86_Standalone, *HLQ86_GPRS, *HLQ86_Skelvorn;
  QLineEdit *Filename;
  QToolButton *Filename_Browse;
  QPlainTextEdit *Progress_Log;
  QProgressBar *Progress_Bar;

  // The loader's fixed answer to the trigger and the number that guards the reboot command.
  static const QByteArray TriggerAnswer;
  static const QString RebootGuard;
  // The gauge's service access word: the setting "BootLoad\AccessWord", "KOLBY" by default.
  static QString AccessWord();

  void FormCreate(TObject *Sender) override;
  void NextExecute(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FinishExecute(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  // Runs the boot load; always false, so the wizard stays open with its log.
  bool Apply() override;
  void Instrument_Update(TObject *Sender) override;
  // The Cancel button stays "Close" on every page.
  void UpdatePages(TObject *Sender) override;

  void Instrument_Receive(TObject *Sender, const QByteArray &Text);
  // Sender: a route's radio button or the file name edit.
  void Select_Changed(QObject *Sender);
  void Apply_Changed(QObject *Sender);
  void Filename_BrowseClick(TObject *Sender);

  // Polls until Text came, Seconds passed, the instrument is gone or the user cancelled.
  bool WaitForReply(const QByteArray &Text, double Seconds);
  bool WaitUntil(const std::function<bool()> &Came, double Seconds);
  // Logs "Sending: " + Command (Shown in its place when given, " N" when N > 0) and sends it.
  void SendLogged(const QString &Command, int N, const QString &Shown = QString());
  const QByteArray &Received() const { return FReceived; }

private:
  void BuildPages();
  // The cancelled run stops here (the instrument is never started).
  void CheckOnLine();
  void Handshake(TksInstrument *I);
  bool Upload(TksInstrument *I, const QStringList &Lines);
  bool FRunning = false; // a boot load runs: no step starts beside it
  QByteArray FReceived; // received since it was last emptied, without XON and XOFF
  QString FMaskedWord;  // shown as stars wherever the log would show it
  // The loader's answers during the upload, counted as they come: a record's "*", and the
  // prompts after the last one (a loader may prompt after every record, before its flash is written).
  struct TUploadAnswers {
    int Records = 0;          // sent whole
    int Stars = 0;
    int PromptsSinceStar = 0;
    bool PromptsEveryRecord = false;
  } FAnswers;
  bool FlashWritten() const;
};
