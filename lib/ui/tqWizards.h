#pragma once
// The wizard base used by every dialog, and the settings-list functions.
#include "rtlBase.h"

// ==== Wizard base ====
#include "Dialogs.h"
#include "IniFiles.h"
#include "PageControl.h"
#include "SpinButton.h"
#include "tqControls.h"
#include <QDialog>
#include <QPushButton>
#include <functional>

enum TWizardOption : unsigned { woWizard = 1, woPersistent = 2, woSizeable = 4 };
using TWizardOptions = unsigned;

// The base form of every wizard and settings dialog: pages over a row of Back, Next, Finish and
// Cancel. Step by step (woWizard) the enabled pages are walked with Back and Next and Finish is
// offered on the last; as a dialog all enabled pages are tabs under one OK button. Descendants
// check a page in ValidatePage and carry out their settings in Apply; the settings store they
// read and write is a TCustomIniFile (the catalog's settings file implements it).
class TCustomWizard : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TCustomWizard(QWidget *AOwner = nullptr);

  QWidget *Buttons;
  QPushButton *Back, *Next, *Finish, *Cancel;
  TPageControl *Pages;

  TWizardOptions Options() const { return FOptions; }
  void SetOptions(TWizardOptions Value);
  const TNotifyEvent &OnApply() const { return FOnApply; }
  void SetOnApply(TNotifyEvent Value) { FOnApply = std::move(Value); }
  int ActivePageCount() const { return FActivePageCount; }
  int FirstActivePageIndex() const { return FFirstActivePageIndex; }
  int LastActivePageIndex() const { return FLastActivePageIndex; }

  // Runs FormCreate once, after the descendant has built its pages (Execute calls it too).
  void CreateForm();

  virtual void FormCreate(TObject *Sender);
  virtual void FormShow(TObject *Sender);
  virtual void FormActivate(TObject *Sender);
  virtual void FormHide(TObject *Sender);
  virtual void ArrangeHorizontal(TObject *Sender);
  virtual void ArrangeVertical(TObject *Sender);
  virtual void UpdateTabs(TObject *Sender);
  virtual void UpdatePages(TObject *Sender);
  virtual void FirstExecute(TObject *Sender);
  virtual void BackExecute(TObject *Sender);
  virtual void NextExecute(TObject *Sender);
  virtual void FinishExecute(TObject *Sender);
  virtual void CancelExecute(TObject *Sender);
  virtual void PagesChanging(TObject *Sender, bool &AllowChange);
  virtual void PagesChange(TObject *Sender);
  virtual void ButtonsResize(TObject *Sender);
  // True in the base; Page nullptr means the whole dialog. Prompt: tell the user what is wrong.
  virtual bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt);
  // Modal run starting at PageIndex (the first enabled page when negative); true on Finish.
  virtual bool Execute(bool Wizard, int PageIndex);
  // Fires OnApply and returns true; false keeps the wizard open.
  virtual bool Apply();
  // Loads the wizard's settings from Source (a window or a data file); the base takes nothing.
  virtual void Assign(TObject *Source) { (void)Source; }

  // Runs with Caption for this run only (none: the form's own).
  bool Execute(const QString &Caption);
  // The failure path of ValidatePage, always false. With Prompt it shows Msg, activates the
  // page that holds Control and focuses it.
  bool ShowPageError(QWidget *Control, bool Prompt, const QString &Msg, TMsgDlgType DlgType = mtError,
                     TMsgDlgButtons Buttons = Btn(mbOK), int HelpCtx = 0);
  // Puts Sheet into Pages with a header panel ("Header") showing Caption ("Name") and the
  // word-wrapped Hint ("Hint"). Returns Sheet.
  TTabSheet *AddPage(TTabSheet *Sheet, const QString &Caption, const QString &Hint);
  void DisableNavigation();
  // Escape and the close box: CancelExecute.
  void reject() override;
  // One step at a time: a step (Back, Next, Finish, or a button of a page run through RunStep)
  // may wait for an instrument in a nested event loop; a step pressed meanwhile starts nothing.
  // RunStep runs Step unless another step runs, and tells whether it ran.
  bool RunStep(const std::function<void()> &Step);
  bool StepRunning() const { return FSteps > 0; }
  void EnableNavigation();

  // Key filters of number edits: digits, sign and control keys pass (and, for floats, the
  // program's decimal separator); any other key becomes 0 (swallowed).
  void IntegerKeyPress(TObject *Sender, QChar &Key);
  void FloatKeyPress(TObject *Sender, QChar &Key);
  // Moves the chosen or typed text of a combo box to the top of its items and selects it.
  void ComboAddTextToItems(TObject *Sender);
  // Spin-button clicks (Sender a TSpinButton whose FocusControl is an edit): the edit's number
  // one step up or down; an empty or non-numeric edit becomes empty.
  void SpinUp(TObject *Sender);
  void SpinDown(TObject *Sender);
  void IntegerSpinUp(TObject *Sender);
  void IntegerSpinDown(TObject *Sender);

protected:
  enum class TStepButton { Back, Next, Finish };
  // Back, Next or Finish pressed while a step runs; nothing happens by default.
  virtual void StepPressedWhileBusy(TStepButton Button) { (void)Button; }
  // The step that ran has ended (also by an exception).
  virtual void StepEnded() {}
  bool event(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

  TWizardOptions FOptions = 0;
  int FActivePageCount = 0;
  int FFirstActivePageIndex = -1;
  int FLastActivePageIndex = -1;
  TNotifyEvent FOnApply;

private:
  // Shows a page without the page control's change event: the steps call PagesChange themselves.
  void ActivatePage(int Index);
  bool FCreated = false;
  bool FActivating = false;
  int FSteps = 0;
};

// Runs Step as a step of the wizard that holds Within (nothing when another of its steps runs),
// or at once, its errors shown, when no wizard holds it.
void RunWizardStep(QWidget *Within, const std::function<void()> &Step);

// Spin texts; -32768 means no value. Floats step the leading digit within its decade (Step 0)
// or by Step; integers by Step. Clamped to Min and Max where set.
QString SpinUpText(double Value, double Min, double Max, double Step);
QString SpinDownText(double Value, double Min, double Max, double Step);
QString IntegerSpinUpText(int Value, int Min, int Max, int Step);
QString IntegerSpinDownText(int Value, int Min, int Max, int Step);

// Fills a combo box from the list kept as numbered values of Section and selects the
// remembered entry "0" (Current, or the box's own value, when there is none). The result is
// ReadListSection's; a store error gives false.
bool ReadComboBoxSection(TCustomIniFile *IniFile, const QString &Section, QComboBox *ComboBox,
                         const QString &Current = QString());

// ==== Settings-list functions ====
// Most-recently-used lists kept as the values "0", "1", ... of one section; value "0" is the
// current entry. Store errors are swallowed: the functions then give false or do nothing.
#include "IniFiles.h"

// Merges the stored values into Items (never cleared): a value already there is skipped, a new
// one goes to the index of its number (appended when the list is shorter), only the first
// empty value is taken. Reading stops at the first missing number. Current gets value "0".
bool ReadListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items, QString &Current);
bool ReadStringListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items);
// Writes the items (the first MaxCount when MaxCount > 0) as values "0", "1", ... and deletes
// the numbered values past them, so a shortened list never reads back old entries.
bool WriteListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *Items, int MaxCount);
// Path "Ports\AutoConnect\Interval" writes value "Interval" of section "Ports\AutoConnect\".
void WriteSettingInteger(TCustomIniFile *IniFile, const QString &Path, int Value);


// ==== end ====
