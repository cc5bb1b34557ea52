/*
 * Lays out every chart before it draws and fills chart series from data files. BeforeDrawChart
 * maps each series onto the axes it counts on and gathers each axis's value range through
 * ListMinMax, which caches per value list. It then gives each side's active axes equal bands,
 * picks date-time steps and formats by range, and sets pixel margins that fit the custom axes'
 * labels and titles. LoadSeriesFromFile appends a file's rows to a series from the row its Tag
 * holds, keeping a parallel "Record" list of file rows that SeriesRecord reads back. LoadSeries
 * runs it over several series and repaints each chart touched once.
 */
#include "ksChartStyler.h"
#include "SysUtils.h"
#include "ksFiles.h"
#include "tqCharts.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// The styler ChartStyler hands out; the destructor clears it so a freed styler is never returned.
TChartStyler *GStyler = nullptr;

// Smallest and largest value of each list seen, so a list that only grew (a recording) is
// scanned from where the last draw stopped instead of from its start at every draw.
struct TListRange {
  // Series and Reset tell whether the cached list still belongs to the same series since its last
  // reset.
  const TChartSeries *Series = nullptr;
  unsigned Reset = 0;
  // Count, First and Last describe the list as last scanned, so growth can be told from
  // replacement.
  size_t Count = 0;
  double First = 0, Last = 0, Min = 0, Max = 0;
};
// Keyed by the value list's address; it is emptied wholesale past 100000 entries, and a live list
// then just gets a full rescan.
std::unordered_map<const TChartValueList *, TListRange> GRanges;

void ListMinMax(const TChartSeries *S, const TChartValueList &L, double &Min, double &Max) {
  const auto &v = L.Values;
  TListRange &r = GRanges[&L];
  size_t from = 0;
  // Reuse needs the same series and reset revision, a list at least as long, and unchanged first
  // and last-seen values. Example: cached Count 500, list now 620, v[0] and v[499] unchanged, so
  // only 500..619 are scanned. r.Count > 0 keeps v[r.Count - 1] in range.
  if (r.Series == S && r.Reset == S->ResetRevision() && r.Count > 0 && v.size() >= r.Count && v[0] == r.First &&
      v[r.Count - 1] == r.Last) {
    from = r.Count;
  } else {
    // A fresh scan seeds Min and Max with the first value; an empty list gives 0 and 0.
    r = TListRange{S, S->ResetRevision(), 0, 0, 0, v.empty() ? 0 : v[0], v.empty() ? 0 : v[0]};
  }
  for (size_t i = from; i < v.size(); ++i) {
    r.Min = std::min(r.Min, v[i]);
    r.Max = std::max(r.Max, v[i]);
  }
  r.Count = v.size();
  if (!v.empty()) {
    r.First = v[0];
    r.Last = v.back();
  }
  Min = r.Min;
  Max = r.Max;
  if (GRanges.size() > 100000) GRanges.clear();
}

// Only active series with points widen the range; the first such series sets it outright (iPoints
// still 0), later ones take the min and max.
void AddAxisValues(TChartAxisRec &R, TChartSeries *S, TChartValueList &L) {
  if (S->Active() && S->Count() > 0) {
    double lo, hi;
    ListMinMax(S, L, lo, hi);
    if (R.iPoints == 0) {
      R.fMinimum = lo;
      R.fMaximum = hi;
    } else {
      R.fMinimum = std::min(R.fMinimum, lo);
      R.fMaximum = std::max(R.fMaximum, hi);
    }
    R.fRange = R.fMaximum - R.fMinimum;
    R.iPoints += S->Count();
  }
  // Every series on the axis is counted, active or not; only iActive decides below whether the
  // axis gets a band.
  ++R.iCount;
  if (S->Active()) ++R.iActive;
}

// The short date without its year: "dd/mm/yyyy" gives "dd/mm", "yyyy-mm-dd" gives "mm-dd".
QString DayMonthFormat(const QString &ShortDate) {
  // Takes the year together with the separators next to it, up to a day or month letter; a format
  // that is all year falls back to "dd/mm".
  static const QRegularExpression year(QStringLiteral("[^dmDM]*[yY]+[^dmDM]*"));
  QString f = ShortDate;
  f.remove(year);
  return f.isEmpty() ? QStringLiteral("dd/mm") : f;
}
} // namespace

// ---- Styler -----------------------------------------------------------------------------------

TChartStyler::~TChartStyler() {
  if (GStyler == this) GStyler = nullptr;
}

TChartStyler *ChartStyler() {
  // Owned by the application component and made only once, on first call.
  if (!GStyler) GStyler = new TChartStyler(ApplicationComponent());
  return GStyler;
}

// Points to pixels at 96 per inch, with negative sizes taken by their magnitude: 10 gives 13.33,
// rounded to 13.
int ChartFontPixels(int Size) { return int(std::lround(std::abs(Size) * 96.0 / 72.0)); }

void TChartStyler::AssignTo(TChart *Dest) {
  if (!Dest) return;
  // Pixel margins, which is what BeforeDrawChart compares and sets.
  Dest->SetMarginUnits(muPixels);
  if (!Dest->OnBeforeDrawChart) Dest->OnBeforeDrawChart = TNotifyEvent(this, &TChartStyler::BeforeDrawChart);
  if (!Dest->OnAfterDrawChart) Dest->OnAfterDrawChart = TNotifyEvent(this, &TChartStyler::AfterDrawChart);
}

void TChartStyler::BeforeDrawChart(TObject *Sender) {
  auto *chart = dynamic_cast<TChart *>(Sender);
  if (!chart) return;
  int margins[4] = {5, 5, 5, 5}; // left, top, right, bottom
  std::vector<TChartAxisRec> axes(size_t(chart->AxisCount()));
  for (int i = 0; i < chart->AxisCount(); ++i)
    axes[size_t(i)].Axis = chart->Axis(i);
  // An axis the chart doesn't list (index -1) is counted on the first record.
  auto rec = [&](TChartAxis *a) -> TChartAxisRec & { return axes[size_t(std::max(0, chart->IndexOfAxis(a)))]; };

  for (int i = 0; i < chart->SeriesCount(); ++i) {
    TChartSeries *s = chart->Series(i);
    // A custom axis that is the left or right axis itself, or none, becomes the standard choice,
    // so the grouping below counts it on that axis.
    if (s->VertAxis() == aCustomVertAxis && (!s->CustomVertAxis() || s->CustomVertAxis() == chart->LeftAxis()))
      s->SetVertAxis(aLeftAxis);
    else if (s->VertAxis() == aCustomVertAxis && s->CustomVertAxis() == chart->RightAxis())
      s->SetVertAxis(aRightAxis);
    // Non-polar date-time series go on both horizontal axes: the bottom one takes the fine time
    // steps and the top one the dates.
    if (!s->IsPolar() && s->XValues().DateTime())
      s->SetHorizAxis(aBothHorizAxis);
    else if (s->HorizAxis() == aCustomHorizAxis &&
             (!s->CustomHorizAxis() || s->CustomHorizAxis() == chart->BottomAxis()))
      s->SetHorizAxis(aBottomAxis);
    else if (s->HorizAxis() == aCustomHorizAxis && s->CustomHorizAxis() == chart->TopAxis())
      s->SetHorizAxis(aTopAxis);
    // Per-file copies follow their template.
    if (auto *owner = dynamic_cast<TChartSeries *>(s->Owner())) {
      // Compared before setting, so an unchanged copy is left as it is.
      if (s->Active() != owner->Active()) s->SetActive(owner->Active());
      if (owner->VertAxis() == aCustomVertAxis) {
        if (s->CustomVertAxis() != owner->CustomVertAxis() || s->VertAxis() != aCustomVertAxis)
          s->SetCustomVertAxis(owner->CustomVertAxis());
      } else {
        s->SetVertAxis(owner->VertAxis());
      }
      if (owner->HorizAxis() == aCustomHorizAxis) {
        if (s->CustomHorizAxis() != owner->CustomHorizAxis() || s->HorizAxis() != aCustomHorizAxis)
          s->SetCustomHorizAxis(owner->CustomHorizAxis());
      } else {
        s->SetHorizAxis(owner->HorizAxis());
      }
    }
    // Polar series draw on their own circle and add to no axis range.
    if (s->IsPolar()) continue;
    std::vector<TChartAxis *> hs, vs;
    switch (s->HorizAxis()) {
    case aTopAxis:
      hs = {chart->TopAxis()};
      break;
    case aBothHorizAxis:
      hs = {chart->BottomAxis(), chart->TopAxis()};
      break;
    case aCustomHorizAxis:
      hs = {s->CustomHorizAxis()};
      break;
    default:
      hs = {chart->BottomAxis()};
      break;
    }
    switch (s->VertAxis()) {
    case aRightAxis:
      vs = {chart->RightAxis()};
      break;
    case aBothVertAxis:
      vs = {chart->LeftAxis(), chart->RightAxis()};
      break;
    case aCustomVertAxis:
      vs = {s->CustomVertAxis()};
      break;
    default:
      vs = {chart->LeftAxis()};
      break;
    }
    // A series on both axes of a side adds its values to each.
    for (TChartAxis *a : hs)
      AddAxisValues(rec(a), s, s->XValues());
    for (TChartAxis *a : vs)
      AddAxisValues(rec(a), s, s->YValues());
  }

  // Groups: left, right, bottom, top.
  struct TGroup {
    std::vector<int> Axes;
    // MissingValue is below any real width, so the first width found wins the max.
    int LabelWidth = MissingValue;
  } groups[4];
  // With no short date in the settings, "dd/mm/yyyy" is assumed.
  const QString shortDate =
      FormatSettings().ShortDateFormat.isEmpty() ? QStringLiteral("dd/mm/yyyy") : FormatSettings().ShortDateFormat;
  for (size_t i = 0; i < axes.size(); ++i) {
    TChartAxisRec &r = axes[i];
    TChartAxis *a = r.Axis;
    // Only axes carrying an active series get a band; the date-time steps below are set whether or
    // not the axis is active.
    const int g = a->Horizontal() ? (a->OtherSide() ? 3 : 2) : (a->OtherSide() ? 1 : 0);
    if (r.iActive > 0) {
      groups[g].Axes.push_back(int(i));
      if (a->MaxLabelsWidth() != MissingValue)
        groups[g].LabelWidth = std::max(groups[g].LabelWidth, a->MaxLabelsWidth());
    }
    if (a->Horizontal() && a->IsDateTime()) {
      if (a->OtherSide()) {
        // Top axis steps in days: a range over 28 days gives 30, over 7 gives 7, else 1, labelled
        // with the full short date.
        a->SetIncrement(r.fRange > 28 ? 30 : r.fRange > 7 ? 7 : 1);
        a->SetDateTimeFormat(shortDate);
      } else {
        // Bottom axis: over a week daily ticks, from one day 6 hours, from 3 hours hourly, below
        // that 0. Example: a range of 0.5 day gives 1/24 and "hh:mm" labels.
        a->SetIncrement(r.fRange > 7 ? 1.0 : r.fRange >= 1 ? 0.25 : r.fRange >= 0.125 ? 1.0 / 24 : 0);
        // Ticks a day or more apart all fall at midnight: from a week on they are dates, the
        // day and the month (a day number alone would not say which month). Shorter spans label
        // times of day, and their midnights and first label say the day.
        const QString dayMonth = DayMonthFormat(shortDate);
        a->SetDateTimeFormat(r.fRange > 7          ? dayMonth
                             : a->Increment() > 0 ? QStringLiteral("hh:mm")
                                                  : QStringLiteral("hh:mm:ss"));
        // Over a week the labels are already dates, so no separate day label.
        a->SetDayFormat(r.fRange > 7 ? QString() : dayMonth);
      }
    }
  }

  for (int g = 0; g < 4; ++g) {
    const int n = int(groups[g].Axes.size());
    if (n == 0) continue;
    // The group's length is split equally, with 1% gaps at each end. Example: 3 axes span 1–32.3,
    // 34.3–65.7 and 67.7–99.
    const double step = 100.0 / n;
    for (int i = 0; i < n; ++i) {
      TChartAxis *a = axes[size_t(groups[g].Axes[size_t(i)])].Axis;
      a->SetStartPosition(i * step + 1);
      a->SetEndPosition((i + 1) * step - 1);
      // Only visible custom axes with a visible, non-empty title size their labels and title and
      // push the margin.
      if (!a->IsCustom() || !a->Visible() || !a->Title().Visible || a->Title().Caption.isEmpty()) continue;
      // The widest label of the whole group, at least 30 pixels, so the axes of one side line up.
      const int labels = std::max(groups[g].LabelWidth, 30);
      a->SetLabelsSize(labels);
      // One line more than the title holds: a title with one carriage return at 13 pixels per line
      // gets 39.
      const int title = ChartFontPixels(a->Title().FontSize) * (int(a->Title().Caption.count(QLatin1Char('\r'))) + 2);
      a->SetTitleSize(title);
      // Maps the group to its margin slot: left to left, right to right, bottom to bottom, top to
      // top.
      const int side = g == 0 ? 0 : g == 1 ? 2 : g == 2 ? 3 : 1;
      margins[side] = std::max(margins[side], labels + title);
    }
  }

  // When the pixel margins already match, the chart is left untouched.
  if (chart->MarginUnits() == muPixels && chart->MarginLeft() == margins[0] && chart->MarginTop() == margins[1] &&
      chart->MarginRight() == margins[2] && chart->MarginBottom() == margins[3])
    return;
  chart->SetMarginUnits(muPixels);
  chart->SetMarginLeft(margins[0]);
  chart->SetMarginTop(margins[1]);
  chart->SetMarginRight(margins[2]);
  chart->SetMarginBottom(margins[3]);
}

// ---- Loader -----------------------------------------------------------------------------------

int SeriesRecord(TChartSeries *Series, int Index) {
  TChartValueList *records = FindValueList(Series, QStringLiteral("Record"));
  // A gap point, an index past either list, or a series with no "Record" list gives -1.
  if (!records || Index < 0 || Index >= records->Count() || Index >= Series->Count() || Series->IsNull(Index))
    return -1;
  return int(records->Value(Index));
}

int LoadSeriesFromFile(TChartSeries *Series, const TLoadSeriesParams &P, std::vector<TChart *> *Charts) {
  if (!Series) return 0;
  // Collects the series' chart once, so LoadSeries repaints each chart a single time.
  auto remember = [&] {
    if (Charts && Series->ParentChart() &&
        std::find(Charts->begin(), Charts->end(), Series->ParentChart()) == Charts->end())
      Charts->push_back(Series->ParentChart());
  };
  Series->BeginUpdate();
  struct TEnd {
    TChartSeries *S;
    TComponentWatch &W;
    // Closes the update on every return, except when the series was freed while events were pumped
    // during the load.
    ~TEnd() {
      if (!W.Gone()) S->EndUpdate();
    }
  };
  TComponentWatch seriesWatch(Series);
  TEnd end{Series, seriesWatch};
  TChartValueList *records = FindValueList(Series, QStringLiteral("Record"));
  TksFile *file = P.DataFile;
  // No file empties the series.
  if (!file) {
    Series->Clear();
    remember();
    return 0;
  }
  const bool polar = Series->IsPolar();
  TksColumns *cols = file->Columns();
  const TChartValueList &xs = Series->XValues(), &ys = Series->YValues();
  const int xCol = cols ? cols->ColumnOf(xs.ValueSource(), xs.ValueColumn()) : -1;
  const int yCol = cols ? cols->ColumnOf(ys.ValueSource(), ys.ValueColumn()) : -1;
  if (polar || Series->IsPoint()) {
    // Polar and point series keep the file's row order instead of sorting by X.
    Series->XValues().SetOrder(loNone);
    Series->YValues().SetOrder(loNone);
  }
  // A missing column returns with the existing points untouched.
  if (xCol < 0 || yCol < 0) return 0;
  // Pads the record list with -1 so it has one entry per point, matching SeriesRecord's index.
  if (records && records->Count() != Series->Count()) records->Values.resize(size_t(Series->Count()), -1);

  // The Tag is the row to read next; an empty series starts at row 0.
  int start = Series->Count() > 0 ? Series->Tag() : 0;
  if (file->State() & ksRecording) {
    // While the file records, trailing gaps are dropped so the rows behind them can be read again.
    while (Series->Count() > 0 && Series->IsNull(Series->Count() - 1))
      Series->Delete(Series->Count() - 1);
    // Resume after the last record loaded, not at the point count: skipped rows make the
    // two differ and rows would be read twice.
    int resume = 0;
    // Example: the last point's record is 41, so the load resumes at row 42, or earlier if the Tag
    // says so.
    if (Series->Count() > 0) resume = records ? int(records->Value(Series->Count() - 1)) + 1 : Series->Tag();
    start = std::min(start, resume);
  }
  start = std::max(start, 0);

  TComponentWatch fileWatch(file);
  const bool dateTimeX = !polar && Series->XValues().DateTime();
  const bool clockwise = polar && static_cast<TPolarSeries *>(Series)->ClockWiseLabels();
  const QString detail = [&] {
    // "file: title" with leading and trailing colons and spaces trimmed, so an empty title leaves
    // only the file name.
    QString d = QFileInfo(file->FileName()).fileName() + QStringLiteral(": ") + Series->Title();
    while (!d.isEmpty() && (d.front() == u':' || d.front() == u' '))
      d.remove(0, 1);
    while (!d.isEmpty() && (d.back() == u':' || d.back() == u' '))
      d.chop(1);
    return d;
  }();
  int added = 0;
  bool stopped = false;
  for (int row = start; row < file->DataCount(); ++row) {
    // Every 1000 rows progress is reported and events are pumped; the load stops when the callback
    // says no or the series or file was freed meanwhile.
    if (row % 1000 == 0 && P.Progress) {
      const bool go = P.Progress(Series, detail, row, file->DataCount(), doPercent);
      QCoreApplication::processEvents();
      if (!go || seriesWatch.Gone() || fileWatch.Gone()) {
        stopped = true;
        break;
      }
    }
    const double x = file->GetValue(xCol, row), y = file->GetValue(yCol, row);
    const bool take =
        !(P.Filtered && file->GetFiltered(row)) && !IsMissing(x) && !IsMissing(y) && (!dateTimeX || x > 0);
    if (take) {
      if (records) records->Values.push_back(row);
      // Clockwise labels store 360 minus the direction: 90 is stored as 270.
      if (clockwise)
        Series->AddXY(360 - x, y);
      else
        Series->AddXY(x, y);
      // After a taken row the Tag points past it; after a skipped row it holds that row, so the
      // next load reads it again.
      Series->SetTag(row + 1);
      ++added;
      // The check follows the add, so a limit of 1000 stops after the 1001st point.
      if (P.MaxPoints > 0 && added > P.MaxPoints) break;
    } else {
      const int n = Series->Count();
      // A run of skipped rows makes one null point, placed on the last point, and only when that
      // point isn't already null.
      if (n > 0 && !Series->IsNull(n - 1)) {
        // A gap breaks the line once; its record is none, so a click on it selects nothing.
        if (records) records->Values.push_back(-1);
        Series->AddNullXY(Series->XValues().Value(n - 1), Series->YValues().Value(n - 1));
      }
    }
    Series->SetTag(std::max(Series->Tag(), row));
  }
  // A freed series is not touched again.
  if (seriesWatch.Gone()) return added;
  remember();
  // The closing call with no detail and zero counts ends the progress display; a stopped load
  // skips it.
  if (P.Progress && !stopped) {
    P.Progress(Series, QString(), 0, 0, TProgressOptions());
    QCoreApplication::processEvents();
  }
  return added;
}

int LoadSeries(const std::vector<TChartSeries *> &Series, TksFile *DataFile, bool Filtered,
               const TProgressEvent &Progress, int MaxPoints, bool Repaint) {
  TLoadSeriesParams p{DataFile, Filtered, Progress, MaxPoints, Repaint};
  std::vector<TChart *> charts;
  int total = 0;
  for (TChartSeries *s : Series)
    total += LoadSeriesFromFile(s, p, &charts);
  // Each chart is repainted once after all series are loaded, not per series.
  if (Repaint)
    for (TChart *c : charts)
      c->Repaint();
  return total;
}

int LoadSeries(TChartSeries *Series, TksFile *DataFile, bool Filtered, const TProgressEvent &Progress, int MaxPoints,
               bool Repaint) {
  // Wraps the one series in a list so the same repaint path is used.
  return LoadSeries(std::vector<TChartSeries *>{Series}, DataFile, Filtered, Progress, MaxPoints, Repaint);
}
