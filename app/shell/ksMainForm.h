#pragma once
// The base of both programs' main windows: the ribbon with its actions, the backstage File
// menu, the page area in which child windows are docked, the status bar, start-up and the
// orderly shut-down with its questions. Commands of the programs come in their descendants.
#include "Component.h"
#include "ksChildForm.h"
#include <QHash>
#include <QVariant>
#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TCustomInstrument;
class TDockLayout;
class TfmeFileMenu;
class TMenuItemHint;
class TksFile;
class TksInstrument;
class TPageControl;
class TRibbon;
class TRibbonGroup;
class TRibbonPage;
class TtqBufferControl;
class TTimer;
class TwizConnection;
class TwizMultiplexer;
class TksMultiplexer;
class TwizConfig;
class TwizDownload;

// Why FileName cannot be opened as a file, in words that follow its quoted name ("does not
// exist", "is a folder, not a file", ...); empty for a regular file. The same on every road: the
// command line, File > Open and the files a workspace names.
QString FileRefusal(const QString &FileName);
class TParamStringParser;
struct TksFileNaming;
struct TksPacketDetails;
struct TksTimeStamp;

// A ribbon port box that fills its list as it drops down.
class TPortComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  std::function<void()> OnDoubleClick; // on the box or its text
  void showPopup() override;

protected:
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
};

// Every action of the window, by component name, with its execute and update handlers. The
// update handlers run when the event loop goes idle (at most every UpdateInterval ms) and on
// request, as the platform's action lists do.
class TActionHub : public QObject {
  Q_OBJECT
public:
  static constexpr int UpdateInterval = 100;
  explicit TActionHub(QObject *parent);
  QAction *Add(const QString &Name, const QString &Caption, std::function<void(QAction *)> Execute = {},
               std::function<void(QAction *)> Update = {});
  QAction *Find(const QString &Name) const { return FActions.value(Name); }
  void SetUpdate(QAction *Action, std::function<void(QAction *)> Update) { FUpdates.insert(Action, std::move(Update)); }
  QList<QAction *> Actions() const { return FOrder; }
  // Runs before each action's own handler (the window's ActionsExecute).
  std::function<void(QAction *)> OnExecute;
  // Runs before the update handlers (the window's ActionsUpdate).
  std::function<void()> OnUpdate;
  void UpdateActions();

private:
  QHash<QString, QAction *> FActions;
  QList<QAction *> FOrder;
  QHash<QAction *, std::function<void(QAction *)>> FUpdates;
  QTimer *FIdle;
};

// The options both programs take, read into the caller's records (no window opened, no file):
// what the programs and the checks of their values share. False without arguments.
bool ReadCommandLineOptions(const TParamStringParser &Params, bool &AutoConnect, QString &Port,
                            TksFileNaming &FileNaming, TksPacketDetails &Packet, TksTimeStamp &TimeStamp);

class TCustomMainForm : public QMainWindow, public TComponent {
  Q_OBJECT
public:
  explicit TCustomMainForm(QWidget *parent = nullptr);
  ~TCustomMainForm() override;

  // ---- structure ----
  TRibbon *Toolbar() const { return FToolbar; }
  TRibbonPage *HomePage() const { return FHomePage; }
  TRibbonPage *TerminalPage() const { return FTerminalPage; }
  TfmeFileMenu *FileMenu() const { return FFileMenu; }
  TPageControl *Pages() const { return FPages; }
  TDockLayout *Layout() const { return FLayout.get(); }
  TActionHub *Actions() const { return FActions; }
  QAction *Action(const QString &Name) const;
  // Status panels 1 (clock) to 4 (hint).
  QLabel *StatusPanel(int Index) const;
  QComboBox *Terminal_Port() const { return FTerminal_Port; }
  QComboBox *Terminal_Port_COM() const { return FTerminal_Port_COM; }
  QComboBox *Terminal_Port_TCP() const { return FTerminal_Port_TCP; }
  QComboBox *Terminal_Port_BLE() const { return FTerminal_Port_BLE; }
  QComboBox *Format_FontName() const { return FFormat_FontName; }
  QComboBox *Format_FontSize() const { return FFormat_FontSize; }

  // ---- state ----
  const QString &Application() const { return FApplication; }
  const QString &Version() const { return FVersion; }
  bool Closing() const { return FClosing; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // The workspace as it would be saved, without what changes by itself (window bounds, the
  // information written beside each data file), to tell whether the user changed anything.
  QString WorkspaceState();
  bool AllowNoChildren() const;
  void SetAllowNoChildren(bool Value);
  bool InstrumentsExist() const { return FInstrumentsExist; }
  const QString &WorkspaceFileName() const { return FWorkspaceFileName; }
  TksInstrument *OwnInstrumentObject() const { return FInstrument; }
  bool OwnInstrument() const { return FInstrument != nullptr; }
  TksFile *ActiveFile() { return GetActiveFile(); }
  std::vector<TCustomChildForm *> Children() const;
  // The child holding the keyboard focus, else the last activated one.
  TCustomChildForm *ActiveChild() const;
  // The own instrument, else the active child's.
  TCustomInstrument *CurrentInstrument() const;

  // ---- lifecycle (FormCreate runs once, after construction: see NewMainForm) ----
  virtual void FormCreate(TObject *Sender);
  virtual void FormShow(TObject *Sender);
  virtual void FormActivate(TObject *Sender);
  virtual void FormClose(TObject *Sender);
  // The questions of a close, before the window counts as closing; false keeps it open.
  // Descendants ask theirs here (modified files) so a Cancel leaves everything working.
  virtual bool QueryClose(TObject *Sender);
  void FormCloseQuery(TObject *Sender, bool &CanClose);
  // The whole close sequence; false when refused or cancelled (the window then works on).
  bool CloseQuery();

  virtual void ActionsUpdate(TObject *Sender) { (void)Sender; }
  virtual void ActionsExecute(TObject *Sender);
  virtual void Child_Activate(TObject *Sender);
  virtual void Child_Update(TObject *Sender);
  virtual void Update_Children(TObject *Sender);

  // ---- editing: the clipboard commands act on the edit target ----
  // A terminal window's command line when it has the focus, else its terminal view; in any
  // other window the focused control. Nothing inside the ribbon is a target.
  virtual QWidget *GetEditTarget() const;
  // Enables the seven Edit actions for the edit target.
  virtual void Edit_Update(TObject *Sender);
  virtual void Edit_CutExecute(TObject *Sender);
  virtual void Edit_CopyExecute(TObject *Sender);
  virtual void Edit_PasteExecute(TObject *Sender);
  virtual void Edit_SelectAllExecute(TObject *Sender);
  virtual void Edit_UndoExecute(TObject *Sender);
  virtual void Edit_DeleteExecute(TObject *Sender);
  virtual void Edit_ClearAllExecute(TObject *Sender);

  // ---- fonts of the active child window ----
  virtual void Format_Update(TObject *Sender);
  // Sender: Format_FontEdit (the font dialog accepted), Format_FontName, Format_FontSize,
  // Format_FontGrow or Format_FontShrink.
  virtual void Format_Change(QObject *Sender);
  virtual void Format_BoldExecute(TObject *Sender);
  virtual void Format_ItalicExecute(TObject *Sender);
  virtual void Format_UnderlineExecute(TObject *Sender);
  virtual void Format_StrikeOutExecute(TObject *Sender);
  // Before the font dialog opens: it starts from the child's font.
  virtual void Format_FontEditExecute(TObject *Sender);
  void Format_ToolbarOptionClick();
  // The font the font dialog shows and gave (QFont's text form).
  const QString &FontDialogFont() const { return FFontDialogFont; }
  // The sizes Grow Font and Shrink Font step through.
  static int GrowFontSize(int Size);
  static int ShrinkFontSize(int Size);

  // ---- ports, connection and raw capture ----
  virtual void Port_Update(TObject *Sender);
  // Sender: a terminal option action, a port box, or anything else (the boxes only re-show).
  virtual void Port_Change(TObject *Sender);
  void PortChange(QObject *Sender);
  virtual void Port_ConnectExecute(TObject *Sender);
  virtual void Port_DisconnectExecute(TObject *Sender);
  virtual void Port_ConfigureExecute(TObject *Sender);
  virtual void Port_DownloadExecute(TObject *Sender);
  virtual void Port_Upload_Execute(TObject *Sender);
  virtual void Port_Settings_Execute(TObject *Sender);
  virtual void Record_Update(TObject *Sender);
  virtual void Record_Start_Execute(TObject *Sender);
  virtual void Record_Pause_Execute(TObject *Sender);
  // Restarts the 2 s connect timer.
  void Port_Connect_Timer(TObject *Sender);
  // Connects every window's instrument in order; the first failure stops with its message.
  void Port_Connect_All(TObject *Sender);
  void Port_Disconnect_All(TObject *Sender);
  // The drop-downs of the port boxes (Quillet's own boxes use them too).
  void Port_Name_Update(QComboBox *Combo);
  // The items listed afresh, the serial ports enumerated again (a double click on the box).
  void Port_Name_Refresh(QComboBox *Combo);
  void Port_TCP_DropDown(QComboBox *Combo);
  void Port_COM_DropDown(QComboBox *Combo);
  void Port_Upload_Update(QMenu *Menu);
  // The download wizard's per-file callback: raw files are translated, then opened.
  void FileDownloaded(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex, int FileCount);
  int AddFiles(const QStringList &List);
  // A connect waits for the 2 s after the last port edit.
  bool ConnectPending() const;
  // An address box (Host, Device) acts when its text is done: picked, on Enter or when left.
  // While it is typed nothing is parsed, and a connect still waiting does not run.
  void WatchAddressBox(QComboBox *Box, std::function<void()> Done);
  // Points the current instrument at a port text ("COM3:9600", "tcp://host:port", a device
  // path) and connects it; "Port not connected: " with the text when it cannot.
  void AutoConnectPort(const QString &Port);
  // The command line's port and AutoConnect applied to an instrument (both programs): a port text
  // becomes its port; with AutoConnect it connects, "Port not connected: " when it cannot.
  static void CommandLinePort(TCustomInstrument *Instrument, const QString &Port, bool AutoConnect);
  TwizConnection *ConnectionWizard();
  // The program's options (both programs take the same); the named files are opened. True
  // when the program was given at least one argument.
  // The argument at Index opened as a file; one that names no regular file (missing, a folder,
  // a pipe, a device) is added to NotOpened by name, unless it is a switch or a switch's value.
  void OpenCommandLineFile(const TParamStringParser &Params, int Index, QStringList &NotOpened);
  // A name from the command line opened as a file, or why it was not added to NotOpened; all are
  // told in one message once every name was tried.
  void OpenCommandLineName(const QString &Name, QStringList &NotOpened);
  bool ParseCommandLine(bool &AutoConnect, QString &Port, TksFileNaming &FileNaming, TksPacketDetails &Packet,
                        TksTimeStamp &TimeStamp);
  bool ParseCommandLine(const TParamStringParser &Params, bool &AutoConnect, QString &Port,
                        TksFileNaming &FileNaming, TksPacketDetails &Packet, TksTimeStamp &TimeStamp);

  // ---- child windows ----
  // A terminal window: one that holds a terminal view.
  static bool IsTerminalWindow(const QWidget *Child);
  // The terminal view inside a window (nullptr when it has none).
  static TtqBufferControl *TerminalView(const QWidget *Child);
  // A new window of a kind, through its settings wizard when it has one and Sender is set:
  // step by step from the ribbon or a menu, as a settings dialog from the window itself.
  void New_Child_Wizard(TObject *Sender, TChildFormType ChildFormType);
  // The File menu's New lists: a window at once (Item) or through its wizard (Wizard).
  void New_Item(QWidget *Item);
  void New_Wizard(QWidget *Item);
  // Re-arranges the page that became active.
  void Pages_Change();
  virtual void New_Multiplexer_Execute(TObject *Sender);
  virtual void New_Table_Execute(TObject *Sender);
  virtual void New_Values_Execute(TObject *Sender);
  virtual void New_Terminal_Execute(TObject *Sender);
  virtual void New_TimeSeries_Execute(TObject *Sender);
  virtual void New_Profile_Execute(TObject *Sender);
  virtual void New_Scatter_Execute(TObject *Sender);
  virtual void New_Polar_Execute(TObject *Sender);
  virtual void Workspace_Close(TObject *Sender);
  virtual void Record_Stop_Execute(TObject *Sender);
  virtual void SetActiveFile(TksFile *Value) { (void)Value; }
  virtual TksFile *GetActiveFile() { return nullptr; }
  virtual bool IsRecording(TCustomChildForm *Child);
  virtual void SetInstrument(TksInstrument *Value);
  virtual TksFile *AddFile(const QString &FileName) {
    (void)FileName;
    return nullptr;
  }
  virtual TCustomChildForm *CreateChild(const TChildFormClass &FormClass, const QString &Caption);
  // ---- workspaces, templates and chart files ----
  virtual void File_Close_Execute(TObject *Sender);
  // Any file by its extension: data files, workspaces (replacing the open one), templates and
  // chart files (merged into it), raw downloads.
  virtual void OpenFile(TObject *Sender, const QString &FileName);
  virtual void SaveWorkspace(const QString &FileName);
  void SetWorkspaceFileName(const QString &Name);
  // The shell's part of a workspace under Root; Path is the file's folder. Loading returns the
  // number of child windows open afterwards, saving the number of windows written.
  virtual int LoadFromXML(const TXMLNode &Root, const QString &Path);
  virtual int SaveToXML(const TXMLNode &Root, const QString &Path);
  // The main window's own instrument or any child window records.
  bool AnyRecording();
  // Before a wizard that interrupts the instrument: while a recording runs, the user is told
  // that it will receive nothing meanwhile and chooses; False (nothing done) on No.
  bool ConfirmInterruptingRecording(const QString &What);
  // The catalog's commands of the instrument type a workspace names.
  static void UseCatalogDefinition(TksInstrument *Instrument, const QString &Type);

  // The backstage over the page area, its items enabled and its New lists made to match the
  // New actions; hidden again by its commands, Escape or the back item.
  void FileMenu_Show();
  void FileMenu_Hide();
  void DisableRedraw();
  void EnableRedraw();
  void Toolbar_Help_Execute();
  // Enables or disables a group box and each control in it; a spin box in it shows the window
  // colour while disabled.
  void EnableGroup(QGroupBox *Box, bool Enabled);
  // Update handler: Sender is enabled while the active window's instrument is one of the
  // maker's with a known instrument type.
  void Tools_Popup(QAction *Sender);
  // With the Debug switch: the actions' images go to the developer's "Images" folder.
  void ExportActionImages();
  TMenuItemHint *MenuItemHint() const { return FMenuItemHint; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool event(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Where the File menu opens, in the coordinates of the page area's first parent.
  virtual QRect FileMenuArea() const;
  // Runs one start-up step; a failure is reported and start-up goes on.
  static void Step(const std::function<void()> &Fn);

  QString FApplication, FVersion;
  bool FClosing = false;
  bool FModified = false;
  // WorkspaceState when the titled workspace was last saved or opened.
  QString FSavedState;
  // The terminal settings as first shown, then as last written: only what differs from them is
  // written, so a change another program made meanwhile is kept.
  QHash<QString, QVariant> FTerminalSettingsKept;
  bool FTerminalSettingsTaken = false;
  int FPortChange = 0;
  QPointer<TCustomChildForm> FActiveChild;
  int FChildIndex = 0;
  // Raised while a workspace is read: windows it creates are placed once, at the end, so the
  // arrangement never reshapes what is still being read (a splitter before its window).
  int FReadingWorkspace = 0;
  bool FInstrumentsExist = false;
  QString FWorkspaceFileName;
  TksInstrument *FInstrument = nullptr;
  TMenuItemHint *FMenuItemHint = nullptr;
  QString FMultiplexName, FRecordFileName;

private:
  void ReadWorkspaceFile(const QString &FileName);
  void ConfirmInitStrings(const QString &Name);
  int LoadPanel(const TXMLNode &Element, QWidget *Container);
  TCustomChildForm *LoadWindow(const TXMLNode &Element, QWidget *Container);
  void SavePanel(const TXMLNode &Element, QWidget *Container);
  int SaveWindow(TCustomChildForm *Window);
  static void WriteBounds(const TXMLNode &Element, const QWidget *Control);
  void BuildPortControls();
  void ShowPortControls();
  // An address typed into the Port box: Port becomes the TCP entry and Host the address (or the
  // Bluetooth entry and Device the device), both shown; a TCP address that names no host and port
  // is refused.
  void TakeTypedAddress(TksInstrument *Instrument, QString &Port, QString &Host, QString &Device);
  TksInstrument *WizardInstrument();
  // Lists a multiplexer among the ports under Name (its entry renamed when listed already), so
  // the port boxes offer it.
  void EnterMultiplexer(TksMultiplexer *Mux, const QString &Name);
  void UploadFrom(const QString &FileName);
  TTimer *FConnectTimer = nullptr;
  uint32_t FConnectDue = 0;
  QPointer<TwizConnection> FConnectionWizard;
  QPointer<TwizMultiplexer> FMultiplexWizard;
  QPointer<TwizConfig> FConfigWizard;
  QPointer<TwizDownload> FDownloadWizard;
  std::unique_ptr<TksInstrument> FWizardInstrument;
  TXMLNode FWindowRoot;
  // While a workspace loads, windows are placed without laying the pages out; the load lays
  // them out once at its end and activates the last window made.
  int FLoadingWorkspace = 0;
  QPointer<TCustomChildForm> FLoadedActive;
  QHash<int, pugi::xml_node> FWindowIndex; // the workspace's windows by ID, while it loads
  int FContainerCount = 0, FWindowCount = 0;
  void BuildActions();
  void LayoutNewList(QWidget *Group);
  TCustomChildForm *ChildOfKind(QObject *Window, TChildFormType Kind) const;
  void SetChildFont(const QFont &Font);
  void BuildRibbon();
  void BuildStatusBar();
  void Pages_Resize();
  // The terminal settings as the window shows them, by value name; an invalid value is not stored.
  QList<QPair<QString, QVariant>> TerminalSettings();
  void WriteTerminalSettings();
  void UpdateNewButtons();
  void FocusChanged(QWidget *Old, QWidget *Now);
  TRibbon *FToolbar;
  TRibbonPage *FHomePage, *FTerminalPage;
  TRibbonGroup *FNewGroup = nullptr;
  QToolButton *FNewTableButton = nullptr, *FNewValuesButton = nullptr;
  QMenu *FNewTableMenu = nullptr;
  TfmeFileMenu *FFileMenu;
  TPageControl *FPages;
  std::unique_ptr<TDockLayout> FLayout;
  TActionHub *FActions;
  QActionGroup *FTimeStampGroup = nullptr;
  QLabel *FStatus[4] = {};
  QTimer *FClock;
  QComboBox *FTerminal_Port, *FTerminal_Port_COM, *FTerminal_Port_TCP, *FTerminal_Port_BLE;
  QComboBox *FFormat_FontName, *FFormat_FontSize;
  QToolButton *FTerminalConnect = nullptr;
  QString FFontDialogFont;
  // Whether the clipboard holds text, kept as it changes: asking the clipboard's owner on
  // every idle update could stall the window.
  bool FClipboardText = false;
  bool FActivated = false;
  bool FCloseAccepted = false;
};

// Makes a main window of class T and runs its creation handler.
template <class T> std::unique_ptr<T> NewMainForm() {
  auto form = std::make_unique<T>();
  form->FormCreate(form.get());
  return form;
}
