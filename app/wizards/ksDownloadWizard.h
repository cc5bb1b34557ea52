#pragma once
// The download wizard: the connection wizard with three more pages. The user lists the files in
// an instrument's memory, browses its folders, picks files, edits the metadata that goes into
// the downloaded files' logs, deletes files or erases the memory, and downloads the chosen
// files into a folder built from macros. The sync wizard brings a folder up to date with the
// files an instrument logged on a range of days.
#include "Component.h"
#include "ksConnectionWizard.h"
#include <QDateEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <optional>

class TProgressForm;

// A folder template ("%Instrument%\%SerialNo%\%YYYYMMDD%\") under Path, its macros expanded:
// the instrument type's file-name part and the serial number, each reduced to one safe name
// part, then the date macros. Asks for the serial number when the header has none
// (cancelling raises "Download Cancelled"). The result ends with "/".
QString ExpandDownloadFolder(const QString &Path, const QString &SubFolder, TksInstrument *Instrument,
                             const QString &Caption);
// Makes sure Folder exists, asking to create it; ErrorPrefix names the folder in the messages
// ("Export" or "Sync").
void ForceDownloadFolder(const QString &Folder, const QString &ErrorPrefix);

class TwizDownload : public TCustomConnectionWizard {
  Q_OBJECT
public:
  explicit TwizDownload(QWidget *AOwner = nullptr);
  ~TwizDownload() override;

  QCheckBox *Refresh_Files;
  TTabSheet *Files_Page, *Metadata_Page, *Apply_Page;
  QLabel *Files_Header, *Files_Label, *Metadata_Label, *Apply_Label, *Apply_Instructions;
  TtqComboBox *File_Path, *File_SubFolder;
  QToolButton *File_Path_Browse, *Files_All, *Files_None, *Files_Refresh, *Files_Delete;
  QWidget *Files_Panel, *Files_ToolBar, *Folder_Panel, *Apply_Progress_Panel;
  QTableWidget *Files_Grid, *Metadata_Grid;
  QTreeWidget *Folder_Tree;

  TOnDownloadFile OnFileDownloaded;
  bool FilesSelectable() const { return FFiles_Selectable; }
  TStringList *Metadata() const { return FMetadata.get(); }

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void NextExecute(TObject *Sender) override;
  void BackExecute(TObject *Sender) override;
  void FinishExecute(TObject *Sender) override;
  // During a download, Cancel (and the close box) ends the download at once; the wizard stays
  // open to say so. During any other step that talks to the instrument (reading the list or the
  // header, waking it), Cancel closes the wizard and the step asks, writes and sends nothing more.
  void CancelExecute(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  bool Apply() override;
  void FormSave(TObject *Sender) override;
  void Instrument_Update(TObject *Sender) override;
  void InstrumentTypeLoaded(const QString &Name) override;
  void PagesChange(TObject *Sender) override;

  void File_Path_BrowseClick(TObject *Sender);
  void Files_AllClick(TObject *Sender);
  void Files_NoneClick(TObject *Sender);
  void Files_DeleteClick(TObject *Sender);
  // Reads the list of Node's folder (nullptr: the root) into the tree and the grid.
  void GetFileList(QTreeWidgetItem *Node);
  void Files_RefreshClick(TObject *Sender);
  void Files_Changed(TObject *Sender);
  void Apply_Page_Show(TObject *Sender);
  void Metadata_Changed(TObject *Sender);
  QString Metadata_Cell(int Col, int Row) const;
  bool Metadata_CanEdit(int Row) const;
  void Metadata_SetCell(int Row, const QString &Value);
  void File_Downloaded(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex, int FileCount);

  // The name a listed entry is saved under.
  QString DownloadTargetName(int I) const;
  int DownloadFileSize(int I) const;
  QList<int> CheckedRows() const;
  void SetRowChecked(int Row, bool Checked);
  // Whether Target may be written. An existing file the user lets go is moved to its backup
  // (put back when the download then fails); Answer keeps Yes to All and No to All for the run.
  bool ConfirmOverwrite(const QString &Target, int &Answer);

protected:
  void StepPressedWhileBusy(TStepButton Button) override;
  // A folder the user chose while the step ran is read now.
  void StepEnded() override;

private:
  TDownloadFile GetFile(int Row) const;
  // The names of Node's folders from the root down (empty for the root).
  static QStringList FolderPath(const QTreeWidgetItem *Node);
  QTreeWidgetItem *ChildFolder(QTreeWidgetItem *Parent, const QString &Name) const;
  // The user chose the folder at Path (in the tree, or a folder row of the list): read now as a
  // step of its own, or, while a step runs, once it has ended; the step never reads it.
  void ChooseFolder(const QStringList &Path);
  // Shows the folder at Path: its list read, the folders above it read first where the tree
  // does not hold them. A folder no longer there leaves the one above it shown.
  void ReadFolder(const QStringList &Path);
  // Reads Path once no box of another step stands over the wizard (a failed step's error).
  void ReadFolderLater(const QStringList &Path);
  void BuildPages();
  void FillGrid();
  void RestoreBackups();
  enum class TStep { Next, Finish };
  // Runs a step that talks to the instrument (Next, Finish); a Cancel meanwhile aborts the
  // instrument's requests until the step has ended. A step pressed while another talks waits
  // for it, and is dropped when that one was cancelled or failed.
  void Talking(TStep Step, TObject *Sender);
  void NextStep(TObject *Sender);
  void FinishStep(TObject *Sender);
  int FTalking = 0;
  QList<TStep> FWaiting; // pressed while a step talked, in order
  bool FStepCancelled = false;
  TComponentWatch FAborted;
  bool FChecking = false;
  // Set while the wizard itself fills or moves in the folder tree: only the user's choice reads a folder.
  int FFolderFilling = 0;
  QStringList FShownFolder;                 // the folder whose list the grid shows, as FolderPath gives it
  std::optional<QStringList> FChosenFolder; // chosen while a step ran, read after it
  bool FRefreshPressed = false;             // Refresh pressed while a step ran: read after it
  int FMetadataChanging = 0;
  std::unique_ptr<TStringList> FMetadata;
  bool FFiles_Selectable = false;
  QStringList FBackups; // (file, backup) pairs of the running download
  TProgressForm *FProgress = nullptr;
};

class TwizSync : public TCustomKestraneWizard {
  Q_OBJECT
public:
  explicit TwizSync(QWidget *AOwner = nullptr);

  TTabSheet *Sync_Page;
  QLabel *Sync_Caption, *Sync_Label;
  TtqComboBox *Sync_Path, *Sync_SubFolder;
  QToolButton *Sync_Path_Browse;
  QRadioButton *Sync_Current_Day, *Sync_Latest, *Sync_Range;
  QSpinBox *Sync_Latest_Days;
  QDateEdit *Sync_Range_Start, *Sync_Range_End;

  TOnDownloadFile OnFileDownloaded;
  TksInstrument *Instrument() const { return FInstrument; }
  void SetInstrument(TksInstrument *Value) { FInstrument = Value; }

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  bool Apply() override;
  // During a sync, Cancel ends the running download at once; before it (waking the instrument,
  // reading its serial number) it closes the wizard, and the sync asks, writes and sends nothing more.
  void CancelExecute(TObject *Sender) override;
  void FormSave(TObject *Sender) override;
  void Sync_Path_BrowseClick(TObject *Sender);
  void Options_Changed(QObject *Sender);
  void Instrument_Interrupt(TObject *Sender);
  void File_Downloaded(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex, int FileCount);

private:
  int FOptionsChange = 0;
  bool FApplying = false;
  TksInstrument *FInstrument = nullptr;
};
