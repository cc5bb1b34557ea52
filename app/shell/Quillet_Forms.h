#pragma once
// Quillet's main window: the project of data files in a panel left of the child windows,
// loaded in the background one file per timer tick (the active file first), the active file
// and the selected record followed by every child window, the filter bar that narrows every
// file of the project, the export of the active file and the save questions of a close.
#include "ksFileNaming.h"
#include "QuilletRecordingDetails.h"
#include "ksFiles.h"
#include "ksMainForm.h"
#include <QPointer>
#include <memory>

class QDateEdit;
class QDoubleSpinBox;
class QProgressBar;
class QSplitter;
class QTimeEdit;
class QToolButton;
class QLabel;
class QLineEdit;
class TComponentList;
class QTabWidget;
class TtqGrid;
class TRibbonGroup;
class TRibbonPage;
class TwizSync;
class TwizTideCalibration;
class TProgressLog;
class TksGPSPacket;
class TStrings;
class TStringList;
class TTimer;

class TfrmQuilletMain : public TCustomMainForm {
  Q_OBJECT
public:
  explicit TfrmQuilletMain(QWidget *parent = nullptr);
  ~TfrmQuilletMain() override;

  // ---- the files panel ----
  QWidget *Files_Panel = nullptr;
  TtqGrid *Files_List = nullptr;
  QTabWidget *Files_Pages = nullptr;
  TtqGrid *Columns_Grid = nullptr, *Metadata_Grid = nullptr;
  QMenu *Files_Menu = nullptr;
  TRibbonPage *ChartPage() const { return FChartPage; }

  // ---- the filter bar (Chart page) ----
  QDateEdit *Filter_Start_Date = nullptr, *Filter_End_Date = nullptr;
  QTimeEdit *Filter_Start_Time = nullptr, *Filter_End_Time = nullptr;
  QToolButton *Filter_Start_Clear = nullptr, *Filter_End_Clear = nullptr;
  QDoubleSpinBox *Filter_Depth_Min = nullptr, *Filter_Depth_Max = nullptr;
  QToolButton *Filter_Depth_Min_Clear = nullptr, *Filter_Depth_Max_Clear = nullptr;
  QWidget *Filter_DateTime_Group = nullptr, *Filter_Depth_Group = nullptr;

  TksFiles *Files() const { return FFiles.get(); }
  const TksFilters &Filters() const { return FFilters; }
  const TksFilter &Files_DateTime() const { return FFiles_DateTime; }
  const TksFilter &Files_Depth() const { return FFiles_Depth; }
  TComponentList *Files_Selected() const { return FFiles_Selected.get(); }
  int Files_Loading() const { return FFiles_Loading; }
  QTimer *Files_Timer() const { return FFiles_Timer; }

  // ---- overrides of the main window ----
  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  // The program's options as the user gave them: port, connection, terminal window, recording
  // and the named files.
  void ApplyCommandLine();
  void ActionsUpdate(TObject *Sender) override;
  bool QueryClose(TObject *Sender) override;
  void Workspace_Close(TObject *Sender) override;
  void SetActiveFile(TksFile *File) override;
  TksFile *GetActiveFile() override;
  TksFile *AddFile(const QString &sFileName) override;
  int LoadFromXML(const TXMLNode &Root, const QString &Path) override;
  int SaveToXML(const TXMLNode &Root, const QString &Path) override;
  TCustomChildForm *CreateChild(const TChildFormClass &FormClass, const QString &Caption) override;
  void OpenFile(TObject *Sender, const QString &FileName) override;

  // ---- the project ----
  // The index of the project's file of the same file (Value itself when not listed: appended);
  // -1 for nil.
  int AddFile(TksFile *Value);
  // The project's file that is the same file on disk as FileName, or nil.
  TksFile *FindFile(const QString &FileName) const;
  void File_Refresh(TObject *Sender);
  void Files_Change(TObject *Sender);
  // One tick of the background loader.
  void Files_Load(TObject *Sender);
  void StartFilesTimer(int Interval);
  void Select_Record(TObject *Sender, TDateTime DateTime, double Depth, int iRecord);
  bool ShowProgress(TObject *Sender, const QString &Detail, int Increment, int Increments, TProgressOptions Options);
  void SelectFile(TksFile *File);
  void UnselectFile(TksFile *File);

  void Files_Add_Execute(TObject *Sender);
  // Rows to remove: the grid's selected rows, or the current one.
  void Files_Remove_Execute(TObject *Sender);
  void Files_RemoveAll_Execute(TObject *Sender);
  void Files_SelectAll_Execute(TObject *Sender);
  void Files_SelectNone_Execute(TObject *Sender);
  void Files_Up_Execute(TObject *Sender);
  void Files_Down_Execute(TObject *Sender);
  void Files_Update(QAction *Action);
  void Files_List_Select(TObject *Sender, int iCol, int iRow, bool &CanSelect);
  void Files_List_Checked(TObject *Sender, int iRow, bool &Checked);
  void Files_List_Get(TObject *Sender, int iCol, int iRow, QString &Result);
  void Files_List_Moved(TObject *Sender, int FromIndex, int ToIndex);
  void Columns_Grid_GetCell(TObject *Sender, int iCol, int iRow, QString &Value);
  void Metadata_Grid_GetCell(TObject *Sender, int iCol, int iRow, QString &Value);
  // Files dropped on the window, opened in sorted order.
  void DropFiles(const QStringList &Names);

  // ---- recording ----
  // The recording set-up, kept between recordings and in the workspace.
  TRecordingDetails &Recording_Details() { return FRecording_Details; }
  TksRecordingPacket *Recording_Packet() const;
  TksGPSPacket *GPS() const;
  TwizRecord *RecordWizard() const { return FRecord; }
  TRibbonPage *Recording_Page() const { return FRecordingPage; }
  TRibbonPage *External_Page() const { return FExternalPage; }
  QLineEdit *Recording_File_Folder = nullptr, *Recording_File_Number = nullptr;
  QToolButton *Recording_File_Browse = nullptr;
  QWidget *Recording_File_Group = nullptr;
  // Shown while a recording waits for its lost port.
  QLabel *Recording_Waiting = nullptr;
  QLabel *GPS_Time = nullptr, *GPS_Lat = nullptr, *GPS_Long = nullptr, *GPS_Satellites = nullptr;
  // The stored GPS port, shown read-only; the toolbar's option glyph changes it.
  QLineEdit *GPS_Port = nullptr;

  bool IsRecording(TCustomChildForm *Child) override;
  // IsRecording as the recording packet asks it: a packet that writes named files runs.
  bool IsRecordingPacket() const;
  void Record_Update(TObject *Sender) override;
  void Record_Start_Execute(TObject *Sender) override;
  void Record_Stop_Execute(TObject *Sender) override;
  void Recording_Start_Execute(TObject *Sender);
  void Recording_Stop_Execute(TObject *Sender);
  void Recording_Pause_Execute(TObject *Sender);
  void Recording_Update(QAction *Action);
  void Recording_Mode_Option(TObject *Sender);
  void Recording_File_Open(TObject *Sender, const QString &sFileName);
  void Recording_File_Save(TObject *Sender);
  void Recording_Data_Received(TObject *Sender, const QByteArray &Value);
  void Recording_File_Changed(TObject *Sender);
  void Recording_File_Select(TObject *Sender);
  void Recording_File_Next_Execute(TObject *Sender);
  void External_Execute(QObject *Sender);
  // The option glyph of an External toolbar; Sender is the toolbar's action. The GPS port
  // settings are asked and applied; the other inputs are not offered.
  void External_Options_Click(QObject *Sender);
  void StartRecordingFile(bool Start);
  void SetRecordingMode(TRecordingModes Mode);

  // ---- filters, export ----
  void Filter_Update(QAction *Action);
  // Sender: the Add or Clear action, or nil to show the filters in the bar.
  void Filter_Execute(QObject *Sender);
  void Filter_Start_Change(QObject *Sender);
  void Filter_End_Change(QObject *Sender);
  void Filter_Depth_Change(QObject *Sender);
  void Filter_Apply();
  void Export_Data_Execute(TObject *Sender);

  // ---- the Instrument page: the port boxes of the Terminal page again, and instrument tools ----
  TRibbonPage *InstrumentPage() const { return FInstrumentPage; }
  TRibbonGroup *Instrument_Port_Settings = nullptr, *Instrument_Tools = nullptr;
  QComboBox *Instrument_Port = nullptr, *Instrument_Port_COM = nullptr, *Instrument_Port_TCP = nullptr,
            *Instrument_Port_BLE = nullptr;
  void Port_Change(TObject *Sender) override;
  void Child_Update(TObject *Sender) override;
  // An edit in one of the Instrument page's port boxes: it takes the Terminal page's road.
  void Instrument_Port_Change(QObject *Sender);
  void Toolbar_Changed(TObject *Sender);
  void Instrument_Stop_Execute(TObject *Sender);
  void Instrument_Tare_Execute(TObject *Sender);
  void Instrument_Synchronize_Execute(TObject *Sender);
  void Instrument_Erase_Execute(TObject *Sender);
  void Instrument_Calibrate_Execute(TObject *Sender);
  void Instrument_Run_Execute(TObject *Sender);
  // Enables the six tools for the instrument the commands act on.
  void Instrument_Update();
  TwizSync *SyncWizard() const;
  TwizTideCalibration *TideWizard() const;

  // ---- rapid profiling mode ----
  // Starts one profile: the window as Sender when the user starts (the memory questions),
  // nil when a profile follows the previous one.
  void Recording_Rapid_Start(TObject *Sender);
  // One tick of the rapid timer: wake, download, convert, then the next profile.
  void Recording_Rapid_Detect(TObject *Sender);
  void Recording_Rapid_Download(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex,
                                int FileCount);
  bool RapidRunning() const { return FRapid_Timer != nullptr; }
  TTimer *Rapid_Timer() const { return FRapid_Timer; }
  TProgressLog *Rapid_Log() const;
  TDateTime Rapid_StartTime() const { return FRapid_Start; }
  // The recording details rapid mode reads: seconds from a profile's start to its download (0:
  // never) and the naming of its data files.
  void SetRapidDetails(unsigned Delay, const TksFileNaming &Naming);
  // ---- workspace ----
  // The ribbon's Recording page, when the window has one.
  TRibbonPage *RecordingPage() const;
  bool Recording_PageActive() const { return FRecording_PageActive; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  QRect FileMenuArea() const override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  // One ribbon action per row, run on the window, drawn with the theme's icon when it has none.
  struct TActionDef {
    const char *Name;
    QString Caption;
    void (TfrmQuilletMain::*Execute)(TObject *);
    const char *Icon;
    bool Checkable = false;
  };
  void AddActions(std::initializer_list<TActionDef> Defs, const std::function<void(QAction *)> &Update,
                  const std::function<void(QAction *, const TActionDef &)> &Placed = {});
  TksFile *LoadProjectFile(TksFile *File);
  // One file into the project, its name taken as it stands (no ";" list).
  TksFile *AddProjectFile(const QString &FileName);
  QString LocateFile(const QString &FileName, const QString &WorkspaceFolder, QString &SearchFolder, bool &SkipMissing);
  TksFile *LoadProjectFileAt(int Index);
  int CurrentIndex() const;
  // Takes a file out of the project: freed now, or when its load returns.
  void DropFile(TksFile *File);
  // The data file a running recording writes, or nil: it stays in the project and on screen.
  TksFile *LiveFile() const;
  // Makes a file opened by the user the active one, unless a recording holds the windows.
  void ShowOpenedFile(TksFile *File);
  void WidenRanges(TksFile *File);
  void SaveModifiedFiles();
  void BuildFilesPanel();
  void BuildRibbonParts();
  void BuildFilterBar();
  void UpdateFilterBar();
  void BuildInstrumentPage();
  // The Terminal page's port boxes copied to their twins: text, visibility, enabled state.
  void MirrorTerminalPort();
  // The instrument of a tool: none or another kind raise.
  TksInstrument *ToolInstrument(const QString &NotSupported);
  void ToolConnect(TksInstrument *Instrument);
  void ToolInterrupt(TksInstrument *Instrument);
  // Wakes the instrument, asks the command's question and sends it; a refusal or silence
  // raises Failure with the instrument's reason.
  void ToolCommand(TksCommand TksInstrument::*Command, const QString &NotSupported, const QString &Failure);
  // The first step of every stop of rapid mode (StartRecordingFile): the timer and the log
  // window go, a wait of a tick ends at once.
  void StopRapid();
  unsigned RapidDelay() const;
  TksFileNaming &RapidNaming();
  TksGPSPacket *RapidGPS() const;
  void RapidLog(const QString &Action, const QString &Detail);
  void RapidColor(const QColor &Color);
  // Shows the log window, above every other window or not.
  void RapidOnTop(bool OnTop);
  // Shows the connection as it is now on the ribbon.
  void RapidRefresh();
  bool RapidInterrupt(TksInstrument *Instrument, int Timeout, int Interval);
  void FitFilesPanel();

  std::unique_ptr<TksFiles> FFiles;
  QTimer *FFiles_Timer = nullptr;
  TksFilter FFiles_DateTime, FFiles_Depth;
  std::unique_ptr<TComponentList> FFiles_Selected;
  int FFiles_Selecting = 0;
  int FFiles_Loading = 0;
  QString FLastFileName;
  QPointer<TCustomChildForm> FTerminal;
  TksFilters FFilters;
  int FFilters_Changing = 0;
  bool FRecording_PageActive = false;
  bool FRecording_Loaded = false; // a workspace gave the recording set-up: the wizard takes it
  // Raised while the program itself moves the files list's current row.
  int FActivating = 0;
  int FProgressShown = -1;
  // The file the child windows were last given (compared only, never used).
  const TksFile *FShownFile = nullptr;
  // Files the user removed while their own load still ran; freed as that load returns.
  std::vector<TksFile *> FRemoved;
  // Files found missing by the loader: passed over until the user activates or selects one
  // again (it may be back on disk by then).
  std::vector<const TksFile *> FFiles_Missing; // dropped from it as they leave the project
  // Missing files the user was already told of (the locate question): the loader says no more.
  QStringList FFiles_Told;
  bool PassedOver(const TksFile *File) const;
  void Rearm(TksFile *File);
  // The save questions were answered in this close already.
  bool FFilesAsked = false;
  TRecordingDetails FRecording_Details;
  void BuildRecordingPages();
  void UpdateRecordingChecks();
  void ShowRecordingFiles(const QString &Folder, int Index);
  void SetRecordingFilesEnabled(bool Value);
  void KeepUnwrittenLines(TksRecordingPacket *Packet);
  void ShowRecordingWaits();
  void LoadRecordWizard();
  void External_Show(TObject *Sender, const QByteArray &Value);
  // The connection wizard for the input of Action, on URL; True (URL changed) on Finish.
  bool External_AskPort(QAction *Action, QString &URL);
  void ShowGPSPort();
  TksGPSPacket *MakeGPS();
  void ConnectRecordingGPS();
  void Recording_Notification(TComponent *AComponent);
  TksRecordingPacket *FRecording_Packet = nullptr;
  int FRecording_Changing = 0;
  int FRecording_Receiving = 0;
  TwizRecord *FRecord = nullptr;
  TksGPSPacket *FGPS = nullptr;
  QTimer *FGPS_Show = nullptr; // a fix that goes stale shows so without a sentence to say it
  TksGyroPacket *FGyro = nullptr;
  TksEchoPacket *FEcho = nullptr;
  TRibbonPage *FRecordingPage = nullptr, *FExternalPage = nullptr;
  QSplitter *FSplitter = nullptr;
  bool FPanelSized = false; // the user set the files panel's width
  QProgressBar *FProgress = nullptr;
  TRibbonPage *FChartPage = nullptr;

  // The Instrument page.
  int FUpdatingTerminal = 0;
  TRibbonPage *FInstrumentPage = nullptr;
  bool FShown = false;
  QPointer<TwizSync> FSyncWizard;
  QPointer<TwizTideCalibration> FTideWizard;

  // Rapid mode.
  TDateTime FRapid_Start = 0;
  QString FRapid_Folder;
  // The files of the download in hand; exists only while a tick downloads.
  std::unique_ptr<TStringList> FRapid_Files;
  QString FRapid_Error; // the first file the download in hand failed on
  TTimer *FRapid_Timer = nullptr;
  QPointer<TProgressLog> FRapid_Log;
  // Raised by every start of rapid mode and by its stop, so a tick's waits notice either.
  int FRapid_Run = 0;
  // Logs a Stop let go, freed once no start or tick is on the stack (one may be writing into
  // its log right now); shared with those operations, which may outlive the window.
  struct TRapidLogs {
    int Depth = 0;
    std::vector<QPointer<TProgressLog>> Old;
    void Free();
  };
  std::shared_ptr<TRapidLogs> FRapid_Logs = std::make_shared<TRapidLogs>();
  void FreeRapidLogs() { FRapid_Logs->Free(); }
  // Above 0 while a start or a tick wakes the instrument (a Stop then ends the wake-up).
  int FRapid_Interrupting = 0;
};

// Two names of one file: the same file on disk (links and "./" resolved), else the same
// absolute path. Letter case counts, as it does for the file system.
bool SameFileName(const QString &A, const QString &B);

// The position lines a rapid-mode download adds to its header: Latitude, Longitude and GPSTime
// of the GPS input's last fix, only while that fix is fresh.
void RapidGPSHeader(TksGPSPacket *GPS, TStrings *Lines);
