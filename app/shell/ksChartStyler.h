#pragma once
// The layout every chart of the program shares (one band per parameter axis, date-time steps
// by range, margins that fit multi-line axis titles) and the loader that fills chart series
// from a data file incrementally.
#include "Chart.h"
#include "tqProgress.h"
#include <vector>

class TksFile;

// One axis of the chart being laid out.
struct TChartAxisRec {
  int iCount = 0;  // series on the axis
  int iActive = 0; // of those, active ones
  int iPoints = 0; // points of active series
  double fMinimum = 0, fMaximum = 0, fRange = 0;
  TChartAxis *Axis = nullptr;
};

class TChartStyler : public TComponent {
public:
  explicit TChartStyler(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  ~TChartStyler() override;
  // Hooks the chart's before- and after-draw events where it has none yet.
  void AssignTo(TChart *Dest);
  void BeforeDrawChart(TObject *Sender);
  void AfterDrawChart(TObject *Sender) { (void)Sender; }
};

// The shared styler, created on first use.
TChartStyler *ChartStyler();

// Pixels of a title font of Size points (the font's height as the layout counts it).
int ChartFontPixels(int Size);

// The parameters of one load.
struct TLoadSeriesParams {
  TksFile *DataFile = nullptr;
  bool Filtered = false;
  TProgressEvent Progress;
  int MaxPoints = 0; // 0 or less: no limit
  bool Repaint = false;
};

// Loads each series from the file, resuming where the last call stopped (the series' Tag);
// the number of points added.
int LoadSeries(TChartSeries *Series, TksFile *DataFile, bool Filtered, const TProgressEvent &Progress, int MaxPoints,
               bool Repaint);
int LoadSeries(const std::vector<TChartSeries *> &Series, TksFile *DataFile, bool Filtered,
               const TProgressEvent &Progress, int MaxPoints, bool Repaint);
// One series; Charts collects the chart to repaint.
int LoadSeriesFromFile(TChartSeries *Series, const TLoadSeriesParams &P, std::vector<TChart *> *Charts = nullptr);

// The record (file row) of point Index of a series; -1 for a null point or without records.
int SeriesRecord(TChartSeries *Series, int Index);
