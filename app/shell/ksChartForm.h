#pragma once
// The chart windows: time series, profile, scatter and polar. The chart's own series are the
// templates the chart wizard made; time series and profiles give every shown file its own
// copies (a chart link per file), so files overlay and the current one is drawn thicker. Data
// changes queue series, and a 100 ms one-shot timer loads them and repaints.
#include "Chart.h"
#include "ksChartStyler.h"
#include "ksChartWizard.h"
#include "ksChildForm.h"
#include <QMenu>
#include <memory>
#include <vector>

class TChartEditor;
class TChartPreviewForm;

// One shown file and its copies of the chart's template series.
class TChartLink : public TComponent {
public:
  TChartLink(TComponent *AOwner, TksFile *File);
  ~TChartLink() override;
  TksFile *DataFile() const { return FDataFile; }
  void SetDataFile(TksFile *Value);
  int SeriesCount() const { return int(FSeriesList.size()); }
  TChartSeries *GetSeries(int Index) const { return FSeriesList.at(size_t(Index)); }
  const std::vector<TChartSeries *> &SeriesList() const { return FSeriesList; }
  void AddSeries(TChartSeries *Series);
  void ClearSeries(); // frees the copies

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  TksFile *FDataFile = nullptr;
  std::vector<TChartSeries *> FSeriesList;
};

class TChartLinkList {
public:
  explicit TChartLinkList(TComponent *AOwner) : FOwner(AOwner) {}
  ~TChartLinkList() { Clear(); }
  TChartLink *Add(TksFile *File);
  int Count() const { return int(FItems.size()); }
  TChartLink *Items(int Index) const { return FItems.at(size_t(Index)); }
  // The link of a data file, a link itself, or the link holding a series; -1 when none.
  int IndexOf(const void *Component) const;
  void Delete(int Index);
  void Clear();
  TNotifyEvent OnChange;

private:
  TComponent *FOwner;
  std::vector<TChartLink *> FItems;
};

struct TRefresh_Object {
  TChartSeries *FSeries = nullptr;
  TksFile *FDataFile = nullptr; // nil: clear the series
  unsigned FPass = 0;            // the refresh that was running when it was queued
};

class TCustomChartForm : public TCustomChildForm {
  Q_OBJECT
public:
  explicit TCustomChartForm(QWidget *AOwner = nullptr);
  ~TCustomChartForm() override;

  TChart *Chart() const { return FChart; }
  TChartType ChartType() const { return FChartType; }
  bool CacheFiles() const { return FCacheFiles; }
  void SetCacheFiles(bool Value);
  TChartLinkList *CachedFiles() const { return FFiles.get(); }
  TCursorTool *Chart_Cursor() const { return FChart_Cursor; }
  TCursorTool *Mouse_Cursor() const { return FMouse_Cursor; }
  TColorBandTool *Backdrop() const { return FBackdrop; }
  TTimer *Refresh_Timer() const { return FRefresh_Timer; }
  int QueuedCount() const { return int(FRefresh_List.size()); }
  QMenu *Chart_Popup_Menu() const { return FPopup; }
  // The chart's own series: the templates, not the per-file copies.
  std::vector<TChartSeries *> TemplateSeries() const;

  void AddFile(TksFile *File);
  void RemoveFile(TksFile *File);
  void StartRefresh(int Interval, TNotifyEvent Handler);
  // The refresh: re-styles the links, loads the queued series and repaints. Never called from
  // a paint: loading pumps messages.
  void FileChanged(TObject *Sender);
  // After the wizard rebuilt the chart: the new templates take their place.
  void ChartRebuilt();
  // A click at a widget point: selects the record of the point under it (true when one was hit).
  bool Chart_Click(const QPoint &Pos);
  void Series_Click(TChartSeries *Series, int ValueIndex, int X, int Y);

  void FormCreate(TObject *Sender) override;
  void DataChanged(TObject *Sender) override;
  void DataRefresh(TObject *Sender) override;
  void SelectRecord(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) override;
  void SetDataFile(TksFile *Value) override;
  bool SaveToXML(const TXMLNode &Root) override;
  bool LoadFromXML(const TXMLNode &Root) override;
  // A chart wizard builds the chart and the caption.
  void Assign(TObject *Source) override;
  virtual void SetChartStyler(TObject *Sender);

  // Writes the chart file (root "Template"); the messages of a failing save.
  void SaveChartFile(const QString &FileName);
  void Copy_Execute();
  void Export_Execute();
  void SaveAs_Execute();
  // The chart's property editor, modal, on this window's chart; changes show at once.
  void Properties_Execute();
  // Made by Properties_Execute and freed with it (null otherwise): tests drive it from here.
  TChartEditor *Chart_Editor() const { return FEditor; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void QueueRefresh(const std::vector<TChartSeries *> &Series, TksFile *File);
  void Chart_Before_Draw(TObject *Sender);
  void StyleLinkSeries(TChartSeries *Series, bool Highlight);
  void UpdateBackdrop();
  // Why the chart draws nothing of the current file when that file lacks a column its series
  // are drawn from; empty otherwise.
  QString EmptyNote() const;
  void ShowRecordCursor(double X, double Y);
  void HideRecordCursor();
  void SyncTemplates();

  TChart *FChart = nullptr;
  TChartType FChartType = csCustom;
  std::unique_ptr<TChartLinkList> FFiles;
  TCursorTool *FChart_Cursor = nullptr, *FMouse_Cursor = nullptr;
  TColorBandTool *FBackdrop = nullptr; // white behind the current file's span
  bool FTransparentWall = false;       // the kind's own back wall (time series)
  TksFile *FSpanFile = nullptr;
  int FSpanRows = -1;
  double FSpanMin = 0, FSpanMax = 0;
  bool FCacheFiles = false;
  bool FRefresh_Files = false;
  int FRefresh_Interval = 100;
  TTimer *FRefresh_Timer = nullptr;
  TNotifyEvent FRefresh_Event;
  std::vector<TRefresh_Object> FRefresh_List;
  unsigned FRefresh_Pass = 0; // counts the refreshes; entries queued during one wait for the next
  std::vector<TChartSeries *> FKnownTemplates;
  QMenu *FPopup = nullptr;
  TChartEditor *FEditor = nullptr;
  int FLoading = 0;
  QPoint FPressPos;
  bool FZooming = false, FPanning = false;
  QRect FZoomRect;
  bool FPanH = false, FPanV = false, FZoomH = false, FZoomV = false, FZoomOn = false;
};

class TfrmTimeSeries : public TCustomChartForm {
  Q_OBJECT
public:
  using TCustomChartForm::TCustomChartForm;
  void FormCreate(TObject *Sender) override;
  void SetChartStyler(TObject *Sender) override;
};
class TfrmProfile : public TCustomChartForm {
  Q_OBJECT
public:
  using TCustomChartForm::TCustomChartForm;
  void FormCreate(TObject *Sender) override;
  void SetChartStyler(TObject *Sender) override;
};
class TfrmScatter : public TCustomChartForm {
  Q_OBJECT
public:
  using TCustomChartForm::TCustomChartForm;
  void FormCreate(TObject *Sender) override;
  void SetChartStyler(TObject *Sender) override;
};
class TfrmPolar : public TCustomChartForm {
  Q_OBJECT
public:
  using TCustomChartForm::TCustomChartForm;
  void FormCreate(TObject *Sender) override;
  void SetChartStyler(TObject *Sender) override;
};

// Fills the child-window register with the four chart kinds and their wizards.
void RegisterChartForms();
// Opens a chart file as a new window of the kind its chart holds, made by Create (the main
// window's child factory); a file that holds no chart is refused with the reason. A chart
// element as the root is read as a template holding that chart.
TCustomChartForm *OpenChartFile(const QString &FileName,
                                const std::function<TCustomChildForm *(TChildFormType)> &Create);
// The same for a chart file already read (FileName only names it in messages).
TCustomChartForm *OpenChartDocument(TXMLDocumentPtr Document, const QString &FileName,
                                    const std::function<TCustomChildForm *(TChildFormType)> &Create);
// The kind of window a chart file's chart belongs to (by its series and axes).
TChildFormType ChartFileKind(const TXMLNode &Chart);
