#include "ksChartStyler.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include "tqCharts.h"

using namespace Qt::StringLiterals;

namespace {

// A chart of N parameters on stacked axes of their own, each with a few points.
struct TBandChart {
  TChart Chart;
  explicit TBandChart(int N) {
    for (int i = 0; i < N; ++i) {
      TChartAxis *a = Chart.AddCustomAxis(false);
      a->Title().Caption = u"P%1"_s.arg(i);
      auto *s = new TLineSeries(&Chart);
      Chart.AddSeries(s);
      s->SetCustomVertAxis(a);
      s->AddXY(0, i);
      s->AddXY(1, i + 1);
    }
  }
};

// Date/Time and Temperature over Rows rows, one a minute from 2023-03-15.
std::unique_ptr<TksFile> MakeFile(int Rows) {
  auto f = std::make_unique<TksFile>();
  f->SetFileName(u"/data/CAST0001.ksd"_s);
  f->AddColumn(u"Date/Time"_s, ntDateTime);
  f->AddColumn(u"Temperature"_s, ntFloat);
  for (int r = 0; r < Rows; ++r) {
    f->SetValue(0, r, 45000.0 + r / 1440.0);
    f->SetValue(1, r, 10 + r * 0.01);
  }
  return f;
}

TLineSeries *MakeSeries(TChart &Chart) {
  auto *s = new TLineSeries(&Chart);
  Chart.AddSeries(s);
  s->XValues().SetValueSource(u"Date/Time"_s);
  s->XValues().SetDateTime(true);
  s->YValues().SetValueSource(u"Temperature"_s);
  GetValueList(s, u"Record"_s);
  return s;
}

int Nulls(TChartSeries *S) {
  int n = 0;
  for (int i = 0; i < S->Count(); ++i)
    n += S->IsNull(i);
  return n;
}

} // namespace

// Each parameter axis takes its own band with a 1 % gap at each end.
TEST(ChartStyler, BandsPerParameterAxis) {
  const struct {
    int N;
    std::vector<std::pair<double, double>> Bands;
  } cases[] = {{1, {{1, 99}}}, {3, {{1, 32.333}, {34.333, 65.667}, {67.667, 99}}}};
  for (const auto &c : cases) {
    TBandChart b(c.N);
    ChartStyler()->BeforeDrawChart(&b.Chart);
    for (int i = 0; i < c.N; ++i) {
      EXPECT_NEAR(b.Chart.CustomAxis(i)->StartPosition(), c.Bands[size_t(i)].first, 0.001) << c.N << " axis " << i;
      EXPECT_NEAR(b.Chart.CustomAxis(i)->EndPosition(), c.Bands[size_t(i)].second, 0.001) << c.N << " axis " << i;
    }
  }
  // An inactive parameter gives up its band, and its axis is not drawn over the others' (a
  // drawn axis reports the width of its labels); switched on again it comes back.
  TBandChart b(3);
  b.Chart.Series(1)->SetActive(false);
  ChartStyler()->BeforeDrawChart(&b.Chart);
  EXPECT_NEAR(b.Chart.CustomAxis(2)->StartPosition(), 51, 0.001);
  b.Chart.DrawToImage(600, 400);
  EXPECT_EQ(b.Chart.CustomAxis(1)->MaxLabelsWidth(), -32768);
  EXPECT_GT(b.Chart.CustomAxis(0)->MaxLabelsWidth(), 0);
  b.Chart.Series(1)->SetActive(true);
  ChartStyler()->BeforeDrawChart(&b.Chart);
  b.Chart.DrawToImage(600, 400);
  EXPECT_GT(b.Chart.CustomAxis(1)->MaxLabelsWidth(), 0);
}

// The steps of a date-time axis by its span, and the labels a reader gets: every span says the
// date (midnights and the first label of times of day carry it), and times where ticks fall
// inside a day; the top axis keeps the short date.
TEST(ChartStyler, DateTimeStepsAndLabelsBySpan) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().ShortDateFormat = u"dd/mm/yyyy"_s;
  const struct {
    double Start, Span; // days; 45000 is 15/03/2023
    double Increment, TopIncrement;
    const char *Labels; // the bottom axis' labels, joined by "|"
  } cases[] = {
      {45000.25, 3.0 / 24, 1.0 / 24, 1, "15/03 06:00|07:00|08:00|09:00"},
      {45000.25, 10.0 / 1440, 0, 1, "15/03 06:00:00|06:05:00|06:10:00"},
      {45000.75, 0.5, 1.0 / 24, 1, "15/03 18:00|19:00|20:00|21:00|22:00|23:00|16/03|01:00|02:00|03:00|04:00|05:00|06:00"},
      {45000, 3, 0.25, 1, "15/03|06:00|12:00|18:00|16/03|06:00|12:00|18:00|17/03|06:00|12:00|18:00|18/03"},
      {45000, 7, 0.25, 1, "15/03|16/03|17/03|18/03|19/03|20/03|21/03|22/03"},
      {45000, 10, 1, 7, "15/03|16/03|17/03|18/03|19/03|20/03|21/03|22/03|23/03|24/03|25/03"},
      {45000, 20, 1, 7, "15/03|17/03|19/03|21/03|23/03|25/03|27/03|29/03|31/03|02/04|04/04"},
      {45000, 40, 1, 30, "15/03|19/03|23/03|27/03|31/03|04/04|08/04|12/04|16/04|20/04|24/04"},
  };
  for (const auto &c : cases) {
    TChart chart;
    auto *s = new TLineSeries(&chart);
    chart.AddSeries(s);
    s->XValues().SetDateTime(true);
    s->AddXY(c.Start, 1);
    s->AddXY(c.Start + c.Span, 2);
    ChartStyler()->AssignTo(&chart);
    chart.DrawToImage(1000, 400); // the second draw spaces the ticks by the band the first laid out
    chart.DrawToImage(1000, 400);
    EXPECT_EQ(s->HorizAxis(), aBothHorizAxis);
    EXPECT_DOUBLE_EQ(chart.BottomAxis()->Increment(), c.Increment) << c.Span;
    EXPECT_EQ(chart.BottomAxis()->Labels().join(u'|'), QString::fromLatin1(c.Labels)) << c.Span;
    EXPECT_DOUBLE_EQ(chart.TopAxis()->Increment(), c.TopIncrement) << c.Span;
    EXPECT_EQ(chart.TopAxis()->DateTimeFormat(), u"dd/mm/yyyy"_s);
  }
  FormatSettings() = saved;
}

// A two-line title of a 12-pixel font needs three lines of room; the margin takes it.
TEST(ChartStyler, TitleSizeAndMargin) {
  TBandChart b(1);
  TChartAxis *a = b.Chart.CustomAxis(0);
  a->Title().Caption = u"Sound\rVelocity"_s;
  a->Title().FontSize = 9;
  ASSERT_EQ(ChartFontPixels(9), 12);
  ChartStyler()->BeforeDrawChart(&b.Chart);
  EXPECT_EQ(a->TitleSize(), 36);
  EXPECT_EQ(a->LabelsSize(), 30); // never drawn yet: the least
  EXPECT_EQ(b.Chart.MarginLeft(), 66);
  EXPECT_EQ(b.Chart.MarginRight(), 5);
  EXPECT_EQ(b.Chart.MarginUnits(), muPixels);
}

// Missing values, filtered rows and dates of 0 break the line once per gap; a null point has
// no record; a second load reads only the new rows.
TEST(ChartLoader, GapsRecordsAndResume) {
  auto f = MakeFile(20);
  f->SetValue(1, 3, MissingValue); // gap 1: one row
  f->SetValue(1, 7, MissingValue); // gap 2: three rows of three kinds
  f->SetValue(0, 8, 0);
  f->SetValue(1, 9, 99);
  TksFilters filters;
  TksFilter filter;
  filter.Column = u"Temperature"_s;
  filter.Range.Min = MissingValue;
  filter.Range.Max = 50;
  filters.Add(filter);
  f->SetFilters(filters);
  TChart chart;
  TLineSeries *s = MakeSeries(chart);
  EXPECT_EQ(LoadSeries(s, f.get(), true, nullptr, 0, false), 16);
  EXPECT_EQ(Nulls(s), 2);
  EXPECT_EQ(s->Count(), 18);
  EXPECT_TRUE(s->IsNull(3));
  EXPECT_EQ(SeriesRecord(s, 3), -1);
  EXPECT_EQ(SeriesRecord(s, 4), 4);
  EXPECT_EQ(SeriesRecord(s, 17), 19);
  EXPECT_DOUBLE_EQ(s->YValues().Value(3), s->YValues().Value(2)); // at the last good point

  for (int r = 20; r < 25; ++r)
    f->SetValue(0, r, 45000.0 + r / 1440.0), f->SetValue(1, r, 1);
  EXPECT_EQ(LoadSeries(s, f.get(), true, nullptr, 0, false), 5);
  EXPECT_EQ(s->Count(), 23);
  EXPECT_EQ(SeriesRecord(s, 22), 24);
  EXPECT_EQ(LoadSeries(s, f.get(), true, nullptr, 0, false), 0);

  // Unfiltered, the filtered row is a point.
  s->Clear();
  LoadSeries(s, f.get(), false, nullptr, 0, false);
  EXPECT_EQ(Nulls(s), 2);
  EXPECT_EQ(SeriesRecord(s, 8), 9);
}

// While a file is recorded, trailing gaps are taken back and loading resumes after the last
// record loaded: skipped rows never bring a row in twice.
TEST(ChartLoader, RecordingNeverLoadsARowTwice) {
  auto f = MakeFile(10);
  for (int r : {1, 2, 3})
    f->SetValue(1, r, MissingValue);
  f->SetState(ksRecording);
  TChart chart;
  TLineSeries *s = MakeSeries(chart);
  LoadSeries(s, f.get(), false, nullptr, 0, false);
  for (int r = 10; r < 14; ++r)
    f->SetValue(0, r, 45000.0 + r / 1440.0), f->SetValue(1, r, 5);
  f->SetValue(1, 13, MissingValue);
  LoadSeries(s, f.get(), false, nullptr, 0, false);
  f->SetValue(1, 13, 6); // the last row's cell arrives late
  LoadSeries(s, f.get(), false, nullptr, 0, false);
  std::vector<int> records;
  for (int i = 0; i < s->Count(); ++i)
    if (!s->IsNull(i)) records.push_back(SeriesRecord(s, i));
  EXPECT_EQ(records, (std::vector<int>{0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(Nulls(s), 1);
}

TEST(ChartLoader, MaxPointsAndProgress) {
  auto f = MakeFile(2500);
  TChart chart;
  TLineSeries *s = MakeSeries(chart);
  s->SetTitle(u"Temperature"_s);
  EXPECT_EQ(LoadSeries(s, f.get(), false, nullptr, 1000, false), 1001);
  EXPECT_EQ(s->Count(), 1001);

  s->Clear();
  std::vector<std::pair<int, QString>> reports;
  TProgressEvent progress = [&](TObject *Sender, const QString &Detail, int Increment, int Increments,
                                TProgressOptions) {
    EXPECT_EQ(Sender, s);
    reports.push_back({Increment, Detail});
    if (!Detail.isEmpty()) {
      EXPECT_EQ(Increments, 2500);
    }
    return true;
  };
  LoadSeries(s, f.get(), false, progress, 0, false);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0], std::make_pair(0, u"CAST0001.ksd: Temperature"_s));
  EXPECT_EQ(reports[2].first, 2000);
  EXPECT_EQ(reports[3], std::make_pair(0, QString()));
  EXPECT_EQ(s->Count(), 2500);

  // Cancelled through the progress, nothing more is read.
  s->Clear();
  LoadSeries(
      s, f.get(), false, [](TObject *, const QString &, int, int, TProgressOptions) { return false; }, 0, false);
  EXPECT_EQ(s->Count(), 0);
}

// A file freed while the loader pumps messages ends the load instead of being read.
TEST(ChartLoader, FileFreedDuringProgress) {
  auto f = MakeFile(3000);
  TChart chart;
  TLineSeries *s = MakeSeries(chart);
  TksFile *raw = f.get();
  LoadSeries(
      s, raw, false,
      [&](TObject *, const QString &Detail, int Increment, int, TProgressOptions) {
        if (!Detail.isEmpty() && Increment == 1000) f.reset();
        return true;
      },
      0, false);
  EXPECT_EQ(s->Count(), 1000);
}
