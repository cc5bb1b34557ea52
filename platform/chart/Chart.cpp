/*
 * Holds the chart model: axes that map values to pixels and back, series of parallel value lists
 * with null flags and revision counters, and tools that refer to series and axes. The chart owns
 * its axes and tools but only points at its series. AddSeries, RemoveSeries and a series'
 * destructor keep the series' FChart and the chart's list consistent, and clear tool references to
 * a removed series. ResetDefinition builds the four fixed axes; custom axes follow them and are
 * the only ones DeleteCustomAxis removes. Data changes bump revisions and invalidate the chart
 * unless an update is in progress.
 */
#include "Chart.h"
#include <algorithm>
#include <atomic>
#include <cmath>

// ---- Axes ---------------------------------------------------------------------------------

TChartAxis::TChartAxis(TChart *AChart, bool AHorizontal, bool AOtherSide, bool ACustom)
    : FChart(AChart), FHorizontal(AHorizontal), FOtherSide(AOtherSide), FCustom(ACustom) {}

// Both ends stop being automatic; no order between AMin and AMax is checked.
void TChartAxis::SetMinMax(double AMin, double AMax) {
  FMinimum = AMin;
  FMaximum = AMax;
  FAutomaticMinimum = FAutomaticMaximum = false;
}

// An axis shows dates when any non-polar series on it has date-time values; series set to both
// axes also count for the top and right axes.
bool TChartAxis::IsDateTime() const {
  if (!FChart) return false;
  for (int i = 0; i < FChart->SeriesCount(); ++i) {
    TChartSeries *s = FChart->Series(i);
    if (s->IsPolar()) continue;
    if (FHorizontal) {
      if (s->GetHorizAxis() == this || (s->HorizAxis() == aBothHorizAxis && this == FChart->TopAxis()))
        if (s->XValues().DateTime()) return true;
    } else if (s->GetVertAxis() == this || (s->VertAxis() == aBothVertAxis && this == FChart->RightAxis())) {
      if (s->YValues().DateTime()) return true;
    }
  }
  return false;
}

double TChartAxis::CalcPosPoint(int Pixel) const {
  // Equal pixel ends would divide by zero, so the minimum is returned.
  if (FPixelEnd == FPixelStart) return FDrawMin;
  double f = double(Pixel - FPixelStart) / double(FPixelEnd - FPixelStart); // 0 at the band's start
  if (!FHorizontal) f = 1 - f;                                               // values grow upwards
  if (FInverted) f = 1 - f;
  // Pixels 0 to 100, pixel 25, horizontal, 0 to 10 gives 2.5; vertical gives f 0.75 and 7.5.
  // Logarithmic from 1 to 100 with f 0.5 gives 10.
  if (FLogarithmic && FDrawMin > 0 && FDrawMax > 0) return FDrawMin * std::pow(FDrawMax / FDrawMin, f);
  return FDrawMin + f * (FDrawMax - FDrawMin);
}

int TChartAxis::CalcPosValue(double Value) const {
  // Both flips are 1 - f, so their order does not matter. Vertical 0 to 10 over pixels 0 to 100:
  // value 7.5 gives f 0.75, flipped to 0.25, pixel 25.
  double f = FDrawMax == FDrawMin ? 0 : (Value - FDrawMin) / (FDrawMax - FDrawMin);
  // A non-positive value or range falls back to the linear fraction.
  if (FLogarithmic && FDrawMin > 0 && FDrawMax > FDrawMin && Value > 0)
    f = std::log(Value / FDrawMin) / std::log(FDrawMax / FDrawMin);
  if (FInverted) f = 1 - f;
  if (!FHorizontal) f = 1 - f;
  return int(std::lround(FPixelStart + f * (FPixelEnd - FPixelStart)));
}

// ---- Value lists and series ---------------------------------------------------------------

double TChartValueList::MinValue() const {
  // An empty list reports 0 for both minimum and maximum.
  return Values.empty() ? 0 : *std::min_element(Values.begin(), Values.end());
}
double TChartValueList::MaxValue() const {
  return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end());
}

namespace {
// Atomic so series made on any thread get distinct serials, starting at 1.
std::atomic<quint64> NextSeriesSerial{1};
}

TChartSeries::TChartSeries(TComponent *AOwner) : TComponent(AOwner), FSerial(NextSeriesSerial++) {
  // a window may hold tens of thousands; those who keep one ask for its free notification
  IgnoreSiblings();
  // List 0 must be X and list 1 Y; AddXY and the accessors index them that way.
  FLists.push_back(std::make_unique<TChartValueList>(QStringLiteral("X")));
  FLists.push_back(std::make_unique<TChartValueList>(QStringLiteral("Y")));
  FAreaLinesPen.Visible = true;
  FLinePen.Color = QColor(); // the series colour
}

// FreeAllSeries relies on this removing the series from its chart.
TChartSeries::~TChartSeries() {
  if (FChart) FChart->SeriesFreed(this);
}

void TChartSeries::SetParentChart(TChart *AChart) {
  // AddSeries also detaches from an old chart; a null chart just detaches.
  if (AChart == FChart) return;
  if (FChart) FChart->RemoveSeries(this);
  if (AChart) AChart->AddSeries(this);
}

void TChartSeries::SetActive(bool v) {
  // Changed runs even when the state is unchanged.
  FActive = v;
  Changed();
}

void TChartSeries::SetCustomVertAxis(TChartAxis *Axis) {
  FCustomVertAxis = Axis;
  // A null axis sends the series back to the left axis.
  FVertAxis = Axis ? aCustomVertAxis : aLeftAxis;
}

void TChartSeries::SetCustomHorizAxis(TChartAxis *Axis) {
  FCustomHorizAxis = Axis;
  FHorizAxis = Axis ? aCustomHorizAxis : aBottomAxis;
}

TChartAxis *TChartSeries::GetVertAxis() const {
  // Without a chart there is no axis; a custom kind with no axis set falls back to the left or
  // bottom axis.
  if (!FChart) return nullptr;
  switch (FVertAxis) {
  case aRightAxis: return FChart->RightAxis();
  case aCustomVertAxis: return FCustomVertAxis ? FCustomVertAxis : FChart->LeftAxis();
  default: return FChart->LeftAxis();
  }
}

TChartAxis *TChartSeries::GetHorizAxis() const {
  if (!FChart) return nullptr;
  switch (FHorizAxis) {
  case aTopAxis: return FChart->TopAxis();
  case aCustomHorizAxis: return FCustomHorizAxis ? FCustomHorizAxis : FChart->BottomAxis();
  default: return FChart->BottomAxis();
  }
}

TChartValueList *TChartSeries::AddValueList(const QString &Name) {
  auto l = std::make_unique<TChartValueList>(Name);
  // The new list is zero-filled to the current point count, so it starts as long as FNull.
  l->Values.resize(FNull.size(), 0.0);
  FLists.push_back(std::move(l));
  return FLists.back().get();
}

int TChartSeries::AddXY(double X, double Y) {
  // Only X and Y grow here; extra lists can fall behind, which is why Delete checks each list's
  // length.
  FLists[0]->Values.push_back(X);
  FLists[1]->Values.push_back(Y);
  FNull.push_back(0);
  Appended();
  return Count() - 1;
}

int TChartSeries::AddNullXY(double X, double Y) {
  int i = AddXY(X, Y);
  // The point is added normally, then flagged as null.
  FNull.back() = 1;
  return i;
}

void TChartSeries::Delete(int Index) {
  // Out-of-range indexes are ignored. Removal shifts later points, so this counts as a reset, not
  // an append.
  if (Index < 0 || Index >= Count()) return;
  for (auto &l : FLists)
    if (size_t(Index) < l->Values.size()) l->Values.erase(l->Values.begin() + Index);
  FNull.erase(FNull.begin() + Index);
  DataChanged();
}

void TChartSeries::Clear() {
  for (auto &l : FLists) l->Values.clear();
  FNull.clear();
  DataChanged();
}

void TChartSeries::EndUpdate() {
  // An unmatched EndUpdate is ignored; the last matching one reports all batched changes with a
  // single Appended.
  if (FUpdating > 0 && --FUpdating == 0) Appended();
}

void TChartSeries::DataChanged() {
  // Bumps both counters, while Appended bumps only FRevision, so a reader can tell removals from
  // plain appends.
  ++FResetRevision;
  Appended();
}

void TChartSeries::Appended() {
  ++FRevision;
  if (FUpdating == 0) Changed();
}

void TChartSeries::Changed() {
  // Repainting is skipped outside a chart and during an update.
  if (FChart && FUpdating == 0) FChart->Invalidate();
}

TPointSeries::TPointSeries(TComponent *AOwner) : TChartSeries(AOwner) {
  Pointer().Visible = true;
  LinePen().Visible = false;
}

TPolarSeries::TPolarSeries(TComponent *AOwner) : TChartSeries(AOwner) {
  XValues().SetName(QStringLiteral("Angle"));
  YValues().SetName(QStringLiteral("Radius"));
}

// ---- Tools --------------------------------------------------------------------------------

TCursorTool::TCursorTool(TChart *AChart) : TChartTool(AChart) { FPen.Color = Qt::darkGray; }

TChartAxis *TCursorTool::GetHorizAxis() const {
  if (FSeries && FSeries->ParentChart() == FChart) return FSeries->GetHorizAxis();
  return FChart->BottomAxis();
}

TChartAxis *TCursorTool::GetVertAxis() const {
  if (FSeries && FSeries->ParentChart() == FChart) return FSeries->GetVertAxis();
  return FChart->LeftAxis();
}

TColorBandTool::TColorBandTool(TChart *AChart) : TChartTool(AChart) { FAxis = AChart->LeftAxis(); }

// ---- Chart: structure ---------------------------------------------------------------------

int TChart::IndexOfAxis(const TChartAxis *Axis) const {
  for (size_t i = 0; i < FAxes.size(); ++i)
    if (FAxes[i].get() == Axis) return int(i);
  return -1;
}

TChartAxis *TChart::AddCustomAxis(bool Horizontal) {
  FAxes.push_back(std::make_unique<TChartAxis>(this, Horizontal, false, true));
  return FAxes.back().get();
}

void TChart::DeleteCustomAxis(TChartAxis *Axis) {
  int i = IndexOfAxis(Axis);
  // Anything below 4 covers both the four fixed axes and -1 for an axis not held here, so neither
  // is deleted.
  if (i < 4) return;
  for (TChartSeries *s : FSeries) {
    // Series and colour bands on the axis move to the default axes before erase destroys it.
    if (s->FCustomVertAxis == Axis) s->SetCustomVertAxis(nullptr);
    if (s->FCustomHorizAxis == Axis) s->SetCustomHorizAxis(nullptr);
  }
  for (auto &t : FTools)
    if (auto *b = dynamic_cast<TColorBandTool *>(t.get()); b && b->FAxis == Axis) b->FAxis = LeftAxis();
  FAxes.erase(FAxes.begin() + i);
  Invalidate();
}

int TChart::IndexOfSeries(const TChartSeries *S) const {
  auto it = std::find(FSeries.begin(), FSeries.end(), S);
  return it == FSeries.end() ? -1 : int(it - FSeries.begin());
}

void TChart::AddSeries(TChartSeries *S) {
  // Null or already attached series are ignored; a series in another chart is moved here.
  if (!S || S->FChart == this) return;
  if (S->FChart) S->FChart->RemoveSeries(S);
  FSeries.push_back(S);
  S->FChart = this;
  Invalidate();
}

void TChart::RemoveSeries(TChartSeries *S) {
  // from the end: series go last first when a chart's owner frees them
  const auto it = std::find(FSeries.rbegin(), FSeries.rend(), S);
  if (it == FSeries.rend()) return;
  // std::next(it).base() is the forward iterator to the same element.
  FSeries.erase(std::next(it).base());
  S->FChart = nullptr;
  for (auto &t : FTools)
    if (auto *c = dynamic_cast<TCursorTool *>(t.get()); c && c->FSeries == S) c->FSeries = nullptr;
  Invalidate();
}

void TChart::SeriesFreed(TChartSeries *S) { RemoveSeries(S); }

void TChart::FreeAllSeries() {
  while (!FSeries.empty()) delete FSeries.back(); // each removes itself
}

TCursorTool *TChart::AddCursorTool() {
  FTools.push_back(std::make_unique<TCursorTool>(this));
  return static_cast<TCursorTool *>(FTools.back().get());
}

TColorBandTool *TChart::AddColorBandTool() {
  FTools.push_back(std::make_unique<TColorBandTool>(this));
  return static_cast<TColorBandTool *>(FTools.back().get());
}

void TChart::DeleteTool(TChartTool *Tool) {
  auto it = std::find_if(FTools.begin(), FTools.end(), [&](auto &t) { return t.get() == Tool; });
  // An unknown tool is ignored; a found one is destroyed here.
  if (it != FTools.end()) FTools.erase(it);
  Invalidate();
}

void TChart::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

void TChart::ToggleSeriesActive(TChartSeries *S) {
  S->SetActive(!S->Active());
  OnLegendCheck(this);
}

void TChart::ResetDefinition() {
  // Deletes every series, clears tools and drops custom axes before rebuilding the four fixed axes
  // in the order vertical, horizontal on the other side, vertical on the other side, horizontal.
  FreeAllSeries();
  FTools.clear();
  FAxes.resize(4);
  FAxes[0] = std::make_unique<TChartAxis>(this, false, false, false);
  FAxes[1] = std::make_unique<TChartAxis>(this, true, true, false);
  FAxes[2] = std::make_unique<TChartAxis>(this, false, true, false);
  FAxes[3] = std::make_unique<TChartAxis>(this, true, false, false);
  FTitle = TChartTitle();
  FLegend = TChartLegend();
  FColor = Qt::white;
  FBackWallColor = Qt::white;
  FBackWallTransparent = true;
  FMarginUnits = muPixels;
  for (int &m : FMargins) m = 5;
}
