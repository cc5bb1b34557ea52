#pragma once
// The child windows of a main window (terminal, table, values, charts): each is bound to an
// instrument object and a data file, turns the instrument's connect, disconnect and receive
// events into virtual hooks, forwards record selections, and keeps its own part of a
// workspace. The register maps each kind to its class, names and settings wizard; the window
// units fill it while the program starts, and a kind without a class is absent from the
// program.
#include "Component.h"
#include "ksDockLayout.h"
#include "tqProgress.h"
#include "tqXML.h"
#include <QPointer>
#include <array>
#include <functional>
#include <type_traits>

class QLabel;
class QToolButton;
class TCustomChildForm;
class TCustomInstrument;
class TCustomWizard;
class TksFile;

enum TChildFormType { cfTerminal, cfTimeSeries, cfProfile, cfScatter, cfPolar, cfTable, cfValues };
constexpr int ChildFormTypeCount = 7;

// A class of child window: creates a window of its kind, owned by Owner, with its creation
// handler run, and tells whether a window is of that class (or derives from it).
class TChildFormClass {
public:
  using TMake = std::function<TCustomChildForm *(QWidget *Owner)>;
  using TIs = std::function<bool(const QObject *Form)>;
  TChildFormClass() = default;
  TChildFormClass(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<TCustomChildForm *, F, QWidget *>>>
  TChildFormClass(F Make, TIs Is = {}) : FMake(std::move(Make)), FIs(std::move(Is)) {}
  TCustomChildForm *operator()(QWidget *Owner) const { return FMake(Owner); }
  explicit operator bool() const { return bool(FMake); }
  // Without a test of its own, a window is of the class when its class name is ClassName.
  bool IsClassOf(const QObject *Form, const QString &ClassName) const;

private:
  TMake FMake;
  TIs FIs;
};
using TWizardClass = std::function<TCustomWizard *(QWidget *Owner)>;

struct TChildFormRegister {
  QString FormName;
  QString FormDescription;
  TChildFormClass FormClass; // empty: the kind does not exist in this program
  TWizardClass WizardClass;  // empty: the kind has no settings wizard
  QPointer<TCustomWizard> Wizard;
};

using TOnSelectRecord = TEvent<TObject *, TDateTime, double, int>;

// The process-wide register, indexed by kind; all entries empty at start.
std::array<TChildFormRegister, ChildFormTypeCount> &ChildFormRegister();
void RegisterChildForm(TChildFormType Index, TChildFormClass FormClass, const QString &FormName,
                       const QString &FormDescription, TWizardClass WizardClass = {});
// Empties every entry (the end of the program, and tests).
void ClearChildForms();
// The class registered under its class name ("Tfrm" + FormName, any case), as a workspace
// names it; empty when no such kind exists in this program.
TChildFormClass FindChildFormClass(const QString &ClassName);

// Makes a window of class T and runs its creation handler, as the register's classes do.
template <class T> T *NewChildForm(QWidget *Owner) {
  auto *form = new T(Owner);
  form->FormCreate(form);
  return form;
}
template <class T> TChildFormClass ChildFormClassOf() {
  return TChildFormClass([](QWidget *Owner) -> TCustomChildForm * { return NewChildForm<T>(Owner); },
                         [](const QObject *Form) { return dynamic_cast<const T *>(Form) != nullptr; });
}

class TCustomChildForm : public TDockWindow, public TComponent {
  Q_OBJECT
public:
  explicit TCustomChildForm(QWidget *AOwner = nullptr);
  ~TCustomChildForm() override;

  QWidget *Header() const { return FHeader; }
  QLabel *Title() const { return FTitle; }
  QToolButton *Close_Button() const { return FCloseButton; }
  // The area descendants fill.
  QWidget *Client() const { return FClient; }
  QLabel *Footer() const { return FFooter; }

  TCustomInstrument *Instrument() const { return FInstrument; }
  bool Connected() const;
  void SetConnected(bool Value);
  TksFile *DataFile() const { return FDataFile; }
  QString DockCaption() const override;

  const TNotifyEvent &OnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(TNotifyEvent value) { FOnUpdate = std::move(value); }
  const TOnSelectRecord &OnSelect() const { return FOnSelect; }
  void SetOnSelect(TOnSelectRecord value) { FOnSelect = std::move(value); }
  const TProgressEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TProgressEvent value) { FOnProgress = std::move(value); }
  // The header's close button shows (when docked) exactly when a handler is set.
  void SetOnCloseClick(TNotifyEvent value);
  // The active window's header carries the active-caption gradient, the others the form's colour.
  bool HeaderActive() const { return FHeaderActive; }
  void SetHeaderActive(bool Value);
  // Loads the window from Source (its kind's settings wizard); the base takes nothing.
  virtual void Assign(TObject *Source) { (void)Source; }

  virtual void FormCreate(TObject *Sender);
  virtual void FormShow(TObject *Sender);
  virtual void FormResize(TObject *Sender);
  virtual void FormUpdate(TObject *Sender);
  virtual void DataChanged(TObject *Sender);
  virtual void DataRefresh(TObject *Sender);
  virtual void Instrument_Connect(TObject *Sender);
  virtual void Instrument_Disconnect(TObject *Sender);
  virtual void Instrument_Receive(TObject *Sender, const QByteArray &Value);
  virtual void SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord);
  virtual void SetInstrument(TCustomInstrument *Value);
  virtual void SetDataFile(TksFile *Value);
  virtual bool SaveToXML(const TXMLNode &Root);
  virtual bool LoadFromXML(const TXMLNode &Root);
  // The window records (its instrument does).
  virtual bool Processing() const;
  virtual void ControlClick(TObject *Sender) { (void)Sender; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Unhook();
  QWidget *FHeader, *FClient;
  QLabel *FTitle, *FFooter;
  QToolButton *FCloseButton;
  TNotifyEvent FOnCloseClick;
  TCustomInstrument *FInstrument = nullptr;
  TksFile *FDataFile = nullptr;
  TNotifyEvent FOnUpdate;
  TOnSelectRecord FOnSelect;
  TProgressEvent FOnProgress;
  int FSelecting = 0;
  bool FFormDestroying = false;
  bool FHeaderActive = false;
};
