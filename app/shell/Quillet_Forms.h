#pragma once
// Quillet's main window: the project of data files in a panel left of the child windows,
// loaded in the background one file per timer tick (the active file first), the active file
// and the selected record followed by every child window, the filter bar that narrows every
// file of the project, the export of the active file and the save questions of a close.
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
  QLabel *GPS_Time = nullptr, *GPS_Lat = nullptr, *GPS_Long = nullptr, *GPS_Satellites = nullptr, *GPS_Port = nullptr;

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
  void External_Options_Click(TObject *Sender);
  void StartRecordingFile(bool Start);
  void SetRecordingMode(TRecordingModes Mode);
  void Recording_Rapid_Start(TObject *Sender);
  void StopRapid();
  bool RapidRunning() const;

  // ---- filters, export ----
  void Filter_Update(QAction *Action);
  // Sender: the Add or Clear action, or nil to show the filters in the bar.
  void Filter_Execute(QObject *Sender);
  void Filter_Start_Change(QObject *Sender);
  void Filter_End_Change(QObject *Sender);
  void Filter_Depth_Change(QObject *Sender);
  void Filter_Apply();
  void Export_Data_Execute(TObject *Sender);

  // ---- workspace ----
  // The ribbon's Recording page, when the window has one.
  TRibbonPage *RecordingPage() const;
  bool Recording_PageActive() const { return FRecording_PageActive; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  TksFile *LoadProjectFile(TksFile *File);
  // One file into the project, its name taken as it stands (no ";" list).
  TksFile *AddProjectFile(const QString &FileName);
  QString LocateFile(const QString &FileName, const QString &WorkspaceFolder, QString &SearchFolder, bool &SkipMissing);
  TksFile *LoadProjectFileAt(int Index);
  int CurrentIndex() const;
  // Takes a file out of the project: freed now, or when its load returns.
  void DropFile(TksFile *File);
  void WidenRanges(TksFile *File);
  void SaveModifiedFiles();
  void BuildFilesPanel();
  void BuildRibbonParts();
  void BuildFilterBar();
  void UpdateFilterBar();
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
  // Raised while the program itself moves the files list's current row.
  int FActivating = 0;
  int FProgressShown = -1;
  // The file the child windows were last given (compared only, never used).
  const TksFile *FShownFile = nullptr;
  // Files the user removed while their own load still ran; freed as that load returns.
  std::vector<TksFile *> FRemoved;
  // The save questions were answered in this close already.
  bool FFilesAsked = false;
  TRecordingDetails FRecording_Details;
  void BuildRecordingPages();
  void UpdateRecordingChecks();
  void ShowRecordingFiles(const QString &Folder, int Index);
  void External_Show(TObject *Sender, const QByteArray &Value);
  void Recording_Notification(TComponent *AComponent);
  TksRecordingPacket *FRecording_Packet = nullptr;
  int FRecording_Changing = 0;
  int FRecording_Receiving = 0;
  TwizRecord *FRecord = nullptr;
  TksGPSPacket *FGPS = nullptr;
  TksGyroPacket *FGyro = nullptr;
  TksEchoPacket *FEcho = nullptr;
  TRibbonPage *FRecordingPage = nullptr, *FExternalPage = nullptr;
  QSplitter *FSplitter = nullptr;
  bool FPanelSized = false; // the user set the files panel's width
  QProgressBar *FProgress = nullptr;
  TRibbonPage *FChartPage = nullptr;
};

// Two names of one file: the same file on disk (links and "./" resolved), else the same
// absolute path. Letter case counts, as it does for the file system.
bool SameFileName(const QString &A, const QString &B);
