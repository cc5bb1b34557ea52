#pragma once
// The configuration wizard: reads an instrument's settings, shows them on pages built from the
// instrument's catalog definition, writes them to a configuration file and sends the changed
// ones to the instrument as a list of commands.
#include "ksConnectionWizard.h"
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>

class TksConfigPages;
class TksConfigCode;
class TCustomConfigGroup;
class TCustomConfigInput;
class TksConfigInput;
class TCustomConfigFrame;
class QScrollArea;

// The edit of one numeric or text value, with its caption at the left and its units or format
// at the right.
class TConfigEditControl : public TtqEdit {
  Q_OBJECT
public:
  explicit TConfigEditControl(QWidget *AOwner = nullptr);
  // The text as a number with the current format settings; -32768 when empty or no number.
  double Value() const;
  void SetValue(double Value);
  const QString &Format() const { return FFormat; }
  void SetFormat(const QString &Value);
  double Minimum() const { return FMinimum; } // -32768: none
  void SetMinimum(double Value);
  double Maximum() const { return FMaximum; }
  void SetMaximum(double Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  // A number outside Minimum..Maximum: shown in red, its hint saying so.
  bool OutOfRange() const;
  QString RangeText() const;

protected:
  bool event(QEvent *Event) override;

private:
  void UpdateRangeLook();
  double FMinimum, FMaximum;
  QString FFormat;
  bool FRequired = false;
};

class TwizConfig : public TCustomConnectionWizard {
  Q_OBJECT
public:
  explicit TwizConfig(QWidget *AOwner = nullptr);
  ~TwizConfig() override;

  // ---- form ----
  QWidget *Configuration_Panel;
  QLabel *Configuration_Label;
  QRadioButton *Configuration_Default, *Configuration_Download, *Configuration_Read, *Configuration_Open,
      *Configuration_New;
  TTabSheet *Commit_Page;
  QWidget *Commit_Header;
  QLabel *Commit_Label, *Commands_Label, *Configuration_Warning;
  QPlainTextEdit *Commands;
  QCheckBox *Configuration_Save;

  // Set by a program whose main window this wizard is: it then offers a new blank configuration
  // and asks to configure another instrument after each Finish.
  bool MainForm = false;

  TksConfigPages *ConfigPages() const { return FConfigPages.get(); }
  const QString &ConfigFile() const { return FConfigFile; }
  void SetConfigFile(const QString &Value) { FConfigFile = Value; }
  QChar CommandSeparator() const { return FCommandSeparator; }
  bool CommandsChecked() const { return FCommands_Checked; }
  // The commands of the last commit that the instrument refused or did not answer.
  const QStringList &FailedCommands() const { return FFailedCommands; }
  // The inputs (by name) the last read could not fill from the instrument.
  const QStringList &NotRead() const { return FNotRead; }
  // Those of them whose query the instrument refused.
  const QStringList &Refused() const { return FRefused; }

  // ---- page flow ----
  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  void UpdatePages(TObject *Sender) override;
  void BackExecute(TObject *Sender) override;
  void NextExecute(TObject *Sender) override;
  void CancelExecute(TObject *Sender) override;
  void FinishExecute(TObject *Sender) override;
  void PagesChange(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  bool Apply() override;
  void Instrument_Update(TObject *Sender) override;
  void InstrumentTypeLoaded(const QString &Name) override;
  void RefreshInstruments() override;
  void Commit_Page_Show(TObject *Sender);
  void Commands_Change(QObject *Sender);
  // Wakes the instrument and sends Lines in order. True only when there was a line and the
  // instrument accepted every one; the others are kept in FailedCommands.
  bool SendCommandList(const QStringList &Lines);

  // ---- generated pages ----
  void ClearConfigPages();
  void BuildPages();
  void BuildConfigControls(QWidget *Container, TCustomConfigGroup *Group);
  bool ValidateControls(QWidget *Control, bool Prompt);
  void ControlChange(QObject *Sender);
  void ControlClick(QObject *Sender);
  void SetNewValue(TCustomConfigInput *Input, const QString &Text);
  void SetTare(QObject *Sender);
  void SetClock(QObject *Sender);
  void ConfigGrid_GetCell(TObject *Sender, int iCol, int iRow, QString &Result);
  // The tab sheets built from the configuration model.
  QList<TTabSheet *> ConfigSheets() const;

  // ---- reading and the command list ----
  bool ReadConfiguration(bool FromFile);
  TStrings *BuildCommands(bool ChangedOnly, bool ForFile);
  // The value part of a set command whose fields come from several inputs.
  QString ComposeFieldCommand(const QString &Code, bool ForFile = false);
  // ---- the configuration file ----
  bool WriteConfigFile(const QString &FileName);

protected:
  void StepPressedWhileBusy(TStepButton Button) override;

private:
  struct TReadState;
  void BuildForm();
  void ReadConfigGroup(TReadState &State, TCustomConfigGroup *Group);
  void ReadInput(TReadState &State, TCustomConfigInput *Input);
  void ShowValue(TCustomConfigInput *Input, const QString &Value, TReadState &State);
  // Every queried input forgets its value: nothing of an earlier instrument stays on the pages.
  void ForgetValues();
  // A setting whose value is unknown shows no value, only why ("refused", "not read").
  void ShowUnknown(TCustomConfigInput *Input, const QString &Why);
  // Unknown and not given by the user: no value to send or save.
  bool Unknown(const TCustomConfigInput *Input) const;
  void AddGroupCommands(TCustomConfigGroup *Group, int &Count, bool ChangedOnly, bool ForFile);
  void AddFrameCommands(QWidget *Frame, int &Count);
  QString FrameState(TCustomConfigFrame *Frame);
  // The inputs that are fields of a composed set command (of Code; of any when empty).
  QList<TksConfigInput *> FieldInputs(const QString &Code);
  // Number fields of a never-read composed command that are still blank.
  QList<TksConfigInput *> MissingFields(const QString &Code);
  void KeepFrameState(TCustomConfigFrame *Frame);
  bool FrameChanged(TCustomConfigFrame *Frame);
  void ConnectHandlers(TksConfigCode *Item, QWidget *Control);
  bool AskSaveFile(const QString &Title);

  int FConfigWidth = 0, FConfigHeight = 0;
  std::unique_ptr<TksConfigPages> FConfigPages;
  QString FConfigFile;
  QChar FCommandSeparator = u';';
  std::unique_ptr<TStringList> FCommands;
  bool FCommands_Checked = false;
  QStringList FFailedCommands, FNotRead, FRefused;
  // The inputs whose value the last read could not learn.
  QSet<const TCustomConfigInput *> FUnknown;
  bool FShown = false;
  // The commit page shows password values masked; the lines sent carry them.
  bool FMaskPasswords = false;
  QHash<QString, QString> FMaskedLines;
  // Each frame's commands as built or as last read: only a frame that differs is committed.
  QHash<const TCustomConfigFrame *, QString> FFrameStates;
  // Set while a read shows a reply: the controls' change handlers leave the model alone.
  bool FShowingValue = false;
};

// Whether a reply text matches an option's name or value: numbers by value, texts ignoring case,
// "_" and blanks, or one the beginning of the other.
bool SameConfigValue(const QString &A, const QString &B);
