// Drawing the chart model through QCustomPlot. Every axis gets a rectangle of its own that
// spans its band along its direction and the whole plot across it (for its line, labels,
// title, grid and tools); every pair of axes that carries series gets a rectangle over the
// two bands for the series. Drawing copies of the series' points are kept between draws
// and rebuilt only when the series' data changed.
#include "Chart.h"
#include <QClipboard>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool Missing(double v) { return std::fabs(v - MissingValue) < 1e-9 || !std::isfinite(v); }

// ---- Date-time labels ----

// Delphi-style picture: y, m, d, h, n, s, z runs, "am/pm", quoted literals; "m" right after
// an hour stands for minutes.
QString FormatAxisDateTime(const QString &format, double dt) {
  const qint64 msTotal = qint64(std::llround(dt * 86400000.0));
  qint64 days = msTotal / 86400000, ms = msTotal % 86400000;
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  const QDate d = QDate(1899, 12, 30).addDays(days);
  const int hour = int(ms / 3600000), minute = int(ms / 60000 % 60), sec = int(ms / 1000 % 60), msec = int(ms % 1000);
  QString r;
  bool afterHour = false;
  const QString f = format;
  for (int i = 0; i < f.size();) {
    QChar c = AsciiLower(f[i]);
    int n = 1;
    while (i + n < f.size() && AsciiLower(f[i + n]) == c) ++n;
    auto pad = [](int v, int w) { return QString::number(v).rightJustified(w, QLatin1Char('0')); };
    if (c == u'\'' || c == u'"') {
      int j = int(f.indexOf(f[i], i + 1));
      if (j < 0) j = int(f.size());
      r += f.mid(i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    if (f.mid(i, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0) {
      r += hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
      i += 5;
      continue;
    }
    switch (c.unicode()) {
    case u'y': r += n <= 2 ? pad(d.year() % 100, 2) : pad(d.year(), 4); break;
    case u'm':
      if (afterHour && n <= 2) r += pad(minute, n);
      else if (n >= 4) r += QLocale::c().monthName(d.month(), QLocale::LongFormat);
      else if (n == 3) r += QLocale::c().monthName(d.month(), QLocale::ShortFormat);
      else r += pad(d.month(), n);
      break;
    case u'd':
      if (n >= 4) r += QLocale::c().dayName(d.dayOfWeek(), QLocale::LongFormat);
      else if (n == 3) r += QLocale::c().dayName(d.dayOfWeek(), QLocale::ShortFormat);
      else r += pad(d.day(), n);
      break;
    case u'h': r += pad(f.indexOf(QStringLiteral("am/pm"), 0, Qt::CaseInsensitive) >= 0 ? (hour + 11) % 12 + 1 : hour, std::min(n, 2)); break;
    case u'n': r += pad(minute, std::min(n, 2)); break;
    case u's': r += pad(sec, std::min(n, 2)); break;
    case u'z': r += pad(msec, n >= 3 ? 3 : 1); break;
    default: r += f.mid(i, n); break;
    }
    if (c == u'h') afterHour = true;
    else if (c.isLetter()) afterHour = false;
    i += n;
  }
  return r;
}

class TDateTimeTicker : public QCPAxisTicker {
public:
  double Increment = 0;
  QString Format, DayFormat;
  int MaxTicks = 20; // a fixed increment is widened rather than labels drawn over each other

protected:
  double getTickStep(const QCPRange &range) override {
    if (Increment > 0 && range.size() / Increment <= 100000) {
      double step = Increment * std::max(1.0, std::ceil(range.size() / Increment / std::max(1, MaxTicks)));
      // A widened step of hours still divides a day, so that ticks keep to the same hours of
      // every day and midnights stay ticks; beyond a day, whole days.
      static const double hours[] = {1.0 / 24, 2.0 / 24, 3.0 / 24, 4.0 / 24, 6.0 / 24, 8.0 / 24, 12.0 / 24, 1};
      if (step > Increment && step < 1) step = *std::lower_bound(std::begin(hours), std::end(hours), step - 1e-9);
      else if (step > 1) step = std::ceil(step - 1e-9);
      return step;
    }
    static const double steps[] = {1.0 / 86400, 2.0 / 86400, 5.0 / 86400, 10.0 / 86400, 15.0 / 86400, 30.0 / 86400,
                                   1.0 / 1440,  2.0 / 1440,  5.0 / 1440,  10.0 / 1440,  15.0 / 1440,  30.0 / 1440,
                                   1.0 / 24,    2.0 / 24,    3.0 / 24,    6.0 / 24,     12.0 / 24,    1,
                                   2,           7,           14,          30,           91,           182,
                                   365,         730,         1826,        3652,         7305};
    const double want = range.size() / std::max(1, tickCount());
    for (double s : steps)
      if (s >= want) return s;
    return 7305;
  }
  QString getTickLabel(double tick, const QLocale &, QChar, int) override {
    QString fmt = Format;
    if (fmt.isEmpty()) {
      const double step = mLastStep;
      fmt = step >= 1 ? QStringLiteral("dd/mm/yyyy") : step >= 1.0 / 1440 ? QStringLiteral("hh:nn") : QStringLiteral("hh:nn:ss");
    }
    if (!DayFormat.isEmpty()) {
      // within a millisecond of midnight, as the labels round
      const double ms = std::fabs(tick * 86400000.0 - std::round(tick) * 86400000.0);
      if (ms < 0.5) return FormatAxisDateTime(DayFormat, tick);
      if (tick == mFirstLabel) return FormatAxisDateTime(DayFormat, tick) + QLatin1Char(' ') + FormatAxisDateTime(fmt, tick);
    }
    return FormatAxisDateTime(fmt, tick);
  }
  QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale, QChar formatChar,
                                     int precision) override {
    mFirstLabel = ticks.isEmpty() ? 0 : ticks.first();
    return QCPAxisTicker::createLabelVector(ticks, locale, formatChar, precision);
  }
  int getSubTickCount(double) override { return 0; }
  QVector<double> createTickVector(double tickStep, const QCPRange &range) override {
    mLastStep = tickStep;
    return QCPAxisTicker::createTickVector(tickStep, range);
  }

private:
  double mLastStep = 1;
  double mFirstLabel = 0;
};

// The ticker of a band beside other bands: its labels stay inside the band and apart. A label that
// would reach past the band's ends (onto the next band's labels) or onto the label before it is
// left out; its tick stays.
template <class Base> class TBandTicker : public Base {
public:
  QCPAxis *Axis = nullptr;

protected:
  QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale, QChar formatChar,
                                     int precision) override {
    QVector<QString> labels = Base::createLabelVector(ticks, locale, formatChar, precision);
    if (!Axis || !Axis->axisRect() || labels.size() != ticks.size()) return labels;
    const QFontMetrics fm(Axis->tickLabelFont());
    const QRect band = Axis->axisRect()->rect();
    const int gap = fm.horizontalAdvance(QLatin1Char('0'));
    std::vector<std::pair<double, int>> order; // an inverted axis runs right to left
    for (int i = 0; i < ticks.size(); ++i)
      order.emplace_back(Axis->coordToPixel(ticks[i]), i);
    std::sort(order.begin(), order.end());
    double last = -1e300; // the right end of the last label kept
    for (const auto &[x, i] : order) {
      const double w = fm.horizontalAdvance(labels[i]);
      if (x - w / 2 < band.left() || x + w / 2 > band.right() + 1 || x - w / 2 < last + gap)
        labels[i].clear();
      else
        last = x + w / 2;
    }
    return labels;
  }
};

} // namespace

// An axis rectangle whose margin wish can be asked for. Named outside the unnamed namespace: the
// chart's drawing state holds it.
namespace ChartBands {
class TBandRect : public QCPAxisRect {
public:
  explicit TBandRect(QCustomPlot *plot) : QCPAxisRect(plot, false) {
    setAutoMargins(QCP::msNone);
    setMinimumMargins(QMargins());
    setMargins(QMargins());
    setMinimumSize(1, 1);
    setLayer(QStringLiteral("background")); // under the grid layer, where bands and rings go
  }
};
} // namespace ChartBands
using ChartBands::TBandRect;

namespace {

// An axis whose ticks and margin wish can be worked out before the layout.
class TBandAxis : public QCPAxis {
public:
  TBandAxis(QCPAxisRect *r, AxisType t) : QCPAxis(r, t) {}
  // The ticks again, after a change of the ticker once the layout has run.
  void Retick() { setupTickVectors(); }
  int Margin() {
    setupTickVectors();
    return offset() + calculateMargin();
  }
};

// Fewer ticks on a short axis, so that its labels keep apart (date-time axes size their own), and
// the ticks made again for the band's place in the layout.
void FitTicks(TBandAxis *Axis, bool Horizontal, int Pixels) {
  if (!Axis || Pixels <= 0 || !Axis->visible() || !Axis->tickLabels() || Axis->scaleType() != QCPAxis::stLinear) return;
  const QSharedPointer<QCPAxisTicker> ticker = Axis->ticker();
  if (!ticker || ticker.dynamicCast<TDateTimeTicker>()) return;
  const QFontMetrics fm(Axis->tickLabelFont());
  const QChar format = Axis->numberFormat().isEmpty() ? QLatin1Char('g') : Axis->numberFormat().at(0);
  auto fits = [&] {
    QVector<double> ticks;
    QVector<QString> labels;
    ticker->generate(Axis->range(), QLocale::c(), format, Axis->numberPrecision(), ticks, nullptr, &labels);
    int need = 0;
    for (const QString &l : labels)
      need += Horizontal ? fm.horizontalAdvance(l) + fm.horizontalAdvance(QLatin1Char('0')) : fm.height();
    return need <= Pixels;
  };
  const auto fixed = ticker.dynamicCast<QCPAxisTickerFixed>();
  for (int n = ticker->tickCount(); n > 1 && !fits();) {
    // A fixed step is widened by whole multiples rather than dropped.
    if (fixed && fixed->scaleStrategy() == QCPAxisTickerFixed::ssNone)
      fixed->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    else
      ticker->setTickCount(--n);
  }
  // Also unchanged: the labels were made before the layout placed the band.
  Axis->Retick();
}

// A title no longer than its band, so that titles of bands side by side keep apart: a smaller
// font down to 6 points, then its lines shortened with an ellipsis.
void FitTitle(QCPAxis *Axis, bool Horizontal) {
  if (!Axis->visible() || Axis->label().isEmpty()) return;
  const QRect r = Axis->axisRect()->rect();
  QFont font = Axis->labelFont();
  const int gap = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
  const int room = std::max(1, (Horizontal ? r.width() : r.height()) - gap);
  QStringList lines = Axis->label().split(QLatin1Char('\n'));
  auto widest = [&](const QFont &f) {
    const QFontMetrics fm(f);
    int w = 0;
    for (const QString &l : lines)
      w = std::max(w, fm.horizontalAdvance(l));
    return w;
  };
  if (widest(font) <= room) return;
  double size = font.pointSizeF();
  while (size > 6 && widest(font) > room) {
    size = std::max(6.0, size - 0.5);
    font.setPointSizeF(size);
  }
  if (widest(font) > room) {
    const QFontMetrics fm(font);
    for (QString &l : lines)
      l = fm.elidedText(l, Qt::ElideRight, room);
    Axis->setLabel(lines.join(QLatin1Char('\n')));
  }
  Axis->setLabelFont(font);
}

// A tool's point at Value along axis A and at Ratio (0..1) across A's rectangle R: the coordinate
// along the axis goes with it, the other is a ratio of the rectangle.
void PlaceAcrossAxis(QCPItemPosition *P, const TChartAxis *A, QCPAxis *Q, QCPAxisRect *R, double Value, double Ratio) {
  if (A->Horizontal()) {
    P->setAxes(Q, nullptr);
    P->setAxisRect(R);
    P->setTypeY(QCPItemPosition::ptAxisRectRatio);
    P->setCoords(Value, Ratio);
  } else {
    P->setAxes(nullptr, Q);
    P->setAxisRect(R);
    P->setTypeX(QCPItemPosition::ptAxisRectRatio);
    P->setCoords(Ratio, Value);
  }
}

QPen MakePen(const TChartPen &p, const QColor &fallback = QColor()) {
  if (!p.Visible || p.Style == psClear) return Qt::NoPen;
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
  QPen pen(p.Color.isValid() ? p.Color : fallback, std::max(1, p.Width));
  pen.setStyle(p.SmallDots ? Qt::SolidLine : styles[p.Style]);
  return pen;
}

QBrush MakeBrush(TBrushStyle s, const QColor &c) {
  static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,  Qt::VerPattern,
                                          Qt::BDiagPattern, Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  return QBrush(c, styles[s]);
}

QCPScatterStyle MakeScatter(const TSeriesPointer &p, const QColor &seriesColor) {
  if (!p.Visible || p.Style == psNothing) return QCPScatterStyle(QCPScatterStyle::ssNone);
  const QColor c = p.Color.isValid() ? p.Color : seriesColor;
  const double size = 2 * std::max(1, std::max(p.HorizSize, p.VertSize)) + 1;
  QPainterPath path;
  switch (p.Style) {
  case psRectangle: return QCPScatterStyle(QCPScatterStyle::ssSquare, c.darker(), c, size);
  case psCircle: return QCPScatterStyle(QCPScatterStyle::ssDisc, c, size);
  case psTriangle: return QCPScatterStyle(QCPScatterStyle::ssTriangle, c.darker(), c, size);
  case psDownTriangle: return QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, c.darker(), c, size);
  case psCross: return QCPScatterStyle(QCPScatterStyle::ssPlus, c, size);
  case psDiagCross: return QCPScatterStyle(QCPScatterStyle::ssCross, c, size);
  case psStar: return QCPScatterStyle(QCPScatterStyle::ssStar, c, size);
  case psDiamond: return QCPScatterStyle(QCPScatterStyle::ssDiamond, c.darker(), c, size);
  case psSmallDot: return QCPScatterStyle(QCPScatterStyle::ssDisc, c, 3);
  case psLeftTriangle: path.moveTo(-1, 0); path.lineTo(1, -1); path.lineTo(1, 1); path.closeSubpath(); break;
  case psRightTriangle: path.moveTo(1, 0); path.lineTo(-1, -1); path.lineTo(-1, 1); path.closeSubpath(); break;
  default: // hexagon
    for (int k = 0; k < 6; ++k) {
      const double a = M_PI / 3 * k;
      if (k == 0) path.moveTo(std::cos(a), std::sin(a));
      else path.lineTo(std::cos(a), std::sin(a));
    }
    path.closeSubpath();
    break;
  }
  QTransform t;
  t.scale(size / 2, size / 2);
  return QCPScatterStyle(t.map(path), c.darker(), c, size);
}

double NiceStep(double range, int ticks) {
  if (range <= 0) return 1;
  const double raw = range / ticks, mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * mag >= raw) return m * mag;
  return 10 * mag;
}

} // namespace

// ---- Drawing state ----------------------------------------------------------------------------

namespace {
constexpr int EnvelopeBucket = 64, CoarseBucket = 1024;
} // namespace

struct TChart::TDrawState {
  struct TCache {
    unsigned Revision = ~0u, ResetRevision = ~0u;
    size_t Built = 0;     // points taken in
    double LastKey = 0;   // key of the last point taken in (graphs)
    bool Sorted = true, HasData = false;
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0, RMax = 0;
    QSharedPointer<QCPGraphDataContainer> Graph;
    QSharedPointer<QCPCurveDataContainer> Curve;
    // A decimation of Graph kept as points are appended: of each run of EnvelopeBucket points
    // (a gap ends a run early) its first, lowest, highest and last point, at their own keys.
    // Drawn when a pixel column would hold many runs, it gives the same per-column envelope.
    // The coarse one takes runs of CoarseBucket points, for millions of points to a chart.
    QSharedPointer<QCPGraphDataContainer> Envelope, Coarse;
    int EnvelopeUsed = 0, CoarseUsed = 0; // points of Graph taken into complete runs
    // Takes the complete runs of Graph not yet in an envelope into it.
    void ExtendEnvelope(QSharedPointer<QCPGraphDataContainer> &Into, int &Used, int Bucket) {
      TCache &c = *this;
      if (!Into) {
        Into = QSharedPointer<QCPGraphDataContainer>::create();
        Used = 0;
      }
      const int n = c.Graph->size();
      if (n - Used < Bucket) return;
      QVector<QCPGraphData> out;
      out.reserve((n - Used) / Bucket * 4 + 8);
      auto at = c.Graph->constBegin();
      auto emitRun = [&](int a, int b) { // [a, b), no gaps inside
        if (a >= b) return;
        int lo = a, hi = a;
        for (int i = a + 1; i < b; ++i) {
          const double v = (at + i)->value;
          if (v < (at + lo)->value) lo = i;
          if (v > (at + hi)->value) hi = i;
        }
        int idx[4] = {a, std::min(lo, hi), std::max(lo, hi), b - 1};
        int last = -1;
        for (int i : idx)
          if (i != last) {
            out.append(*(at + i));
            last = i;
          }
      };
      int i = Used;
      while (n - i >= Bucket) {
        int end = i + Bucket, gap = -1;
        for (int k = i; k < end; ++k)
          if (std::isnan((at + k)->value)) {
            gap = k;
            break;
          }
        if (gap < 0) {
          emitRun(i, end);
          i = end;
        } else {
          emitRun(i, gap);
          out.append(*(at + gap)); // the break stays where it is
          i = gap + 1;
        }
      }
      Into->add(out, true);
      Used = i;
    }
  };
  std::map<quint64, TCache> Cache; // by series serial
  std::map<const TChartAxis *, TBandRect *> AxisRects;
  std::map<const TChartAxis *, QCPAxis *> DisplayAxes;
  QCPLayoutInset *Plot = nullptr;
  std::vector<TBandRect *> PolarRects;
  double PolarRadius = 1, PolarStep = 1; // outer ring and ring step of the polar circle
};

namespace {

// A legend row: check box (when the legend has them), a sample of the series' style, the title.
class TLegendItem : public QCPAbstractLegendItem {
public:
  TLegendItem(QCPLegend *parent, TChartSeries *s, bool checkBox) : QCPAbstractLegendItem(parent), Series(s), CheckBox(checkBox) {}
  TChartSeries *Series;
  bool CheckBox;

private:
  mutable QSize FHint;
  mutable QFont FHintFont;

protected:
  // Measured once per font: each layout pass asks every item, and measuring the titles of tens of
  // thousands of series was most of a draw.
  QSize minimumOuterSizeHint() const override {
    if (!FHint.isValid() || FHintFont != mFont) {
      QFontMetrics fm(mFont);
      const int w = (CheckBox ? 16 : 0) + 26 + fm.horizontalAdvance(Series->Title());
      // A pixel above and below the text, so descenders stay clear of the frame.
      FHint = QSize(w, std::max(14, fm.height() + 2));
      FHintFont = mFont;
    }
    return FHint + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
  }
  void draw(QCPPainter *painter) override {
    const QRect r = mRect;
    int x = r.left();
    const int cy = r.center().y();
    painter->setFont(mFont);
    if (CheckBox) {
      const QRect box(x, cy - 5, 10, 10);
      painter->setPen(QPen(Qt::black, 1));
      painter->setBrush(Qt::white);
      painter->drawRect(box);
      if (Series->Active()) {
        painter->setPen(QPen(Qt::black, 2));
        painter->drawLine(QPointF(box.left() + 2, cy), QPointF(box.left() + 4.5, box.bottom() - 2));
        painter->drawLine(QPointF(box.left() + 4.5, box.bottom() - 2), QPointF(box.right() - 1.5, box.top() + 2));
      }
      x += 16;
    }
    const QColor c = Series->SeriesColor();
    if (Series->IsArea()) {
      painter->setPen(QPen(c.darker(), 1));
      painter->setBrush(MakeBrush(Series->Brush().Style == bsClear ? bsSolid : Series->Brush().Style, c));
      painter->drawRect(QRect(x + 2, cy - 5, 18, 10));
    } else {
      painter->setPen(MakePen(Series->LinePen(), c));
      if (Series->LinePen().Visible) painter->drawLine(QPoint(x, cy), QPoint(x + 20, cy));
      QCPScatterStyle ss = MakeScatter(Series->Pointer(), c);
      if (!ss.isNone()) {
        ss.applyTo(painter, QPen(c));
        ss.drawShape(painter, x + 10, cy);
      }
    }
    x += 26;
    painter->setPen(Series->Active() ? mTextColor : QColor(Qt::gray));
    painter->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, Series->Title());
  }
};

// ---- Many series ----
// QCustomPlot files each new plottable, layerable and legend item after looking for it among all
// it holds, takes each out by searching them, and packs the legend again after each removal: a
// chart of tens of thousands of series took minutes to open and to close. These reach its lists
// through the members its classes keep for their subclasses.
struct TLayerLists : QCPLayer {
  static QList<QCPLayerable *> &Children(QCPLayer *L) { return L->*(&TLayerLists::mChildren); }
};
struct TLayerableLinks : QCPLayerable {
  static QCPLayer *&Layer(QCPLayerable *L) { return L->*(&TLayerableLinks::mLayer); }
};
struct TLayoutLinks : QCPLayoutElement {
  static QCPLayout *&ParentLayout(QCPLayoutElement *E) { return E->*(&TLayoutLinks::mParentLayout); }
};

// Takes the layerables out of their layers in one pass over each layer, so freeing them searches
// no layer.
void LeaveLayers(const std::vector<QCPLayerable *> &Items) {
  const std::unordered_set<QCPLayerable *> gone(Items.begin(), Items.end());
  std::unordered_set<QCPLayer *> layers;
  for (QCPLayerable *l : Items)
    if (l->layer()) layers.insert(l->layer());
  for (QCPLayer *layer : layers)
    TLayerLists::Children(layer).removeIf([&](QCPLayerable *l) { return gone.count(l) > 0; });
  for (QCPLayerable *l : Items)
    TLayerableLinks::Layer(l) = nullptr;
}

// A legend filled and emptied whole.
// Words over the middle of the plot, wrapped to its width, on a white box that hides the grid.
class TNoteElement : public QCPLayoutElement {
public:
  TNoteElement(QCustomPlot *Plot, const QString &Text) : QCPLayoutElement(Plot), FText(Text) {
    setLayer(QStringLiteral("legend"));
  }

protected:
  void draw(QCPPainter *Painter) override {
    const QRect room = mRect.adjusted(8, 8, -8, -8);
    if (room.width() < 20 || room.height() < 10) return;
    const QFontMetrics fm(mParentPlot->font());
    // Wrapped at blanks; a word wider than the room (a long file name) is cut where it must be.
    QStringList lines;
    QString line;
    for (QString word : FText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (fm.horizontalAdvance(longer) <= room.width()) {
        line = longer;
        continue;
      }
      if (!line.isEmpty()) lines << line;
      while (word.size() > 1 && fm.horizontalAdvance(word) > room.width()) {
        qsizetype n = word.size() - 1;
        while (n > 1 && fm.horizontalAdvance(word.left(n)) > room.width())
          --n;
        lines << word.left(n);
        word.remove(0, n);
      }
      line = word;
    }
    if (!line.isEmpty()) lines << line;
    const QString text = lines.join(QLatin1Char('\n'));
    const QRect box = fm.boundingRect(room, Qt::AlignCenter, text).intersected(room);
    Painter->setFont(mParentPlot->font());
    Painter->setPen(QPen(QColor(0xA0, 0xA0, 0xA0)));
    Painter->setBrush(Qt::white);
    Painter->drawRect(box.adjusted(-6, -4, 6, 4).intersected(mRect));
    Painter->setPen(Qt::black);
    Painter->drawText(room, Qt::AlignCenter, text);
  }

private:
  QString FText;
};

class TLegend : public QCPLegend {
public:
  // In the fill order, one column (or one row across).
  void SetItems(const QList<QCPLayoutElement *> &Items) {
    const bool across = fillOrder() == foColumnsFirst;
    mElements.clear();
    if (across) mElements.append(Items);
    else
      for (QCPLayoutElement *i : Items)
        mElements.append(QList<QCPLayoutElement *>{i});
    mRowStretchFactors = QList<double>(across ? 1 : Items.size(), 1.0);
    mColumnStretchFactors = QList<double>(across ? Items.size() : 1, 1.0);
    for (QCPLayoutElement *i : Items)
      adoptElement(i);
  }
  // Items that do not all fit are shown at their own size from the start, as many as fit, the
  // rest out of sight: QCustomPlot squeezes them all into the space in work that grows with the
  // square of their number, at every redraw (seconds for tens of thousands of series).
  void updateLayout() override {
    QVector<int> widths, heights;
    getMinimumRowColSizes(&widths, &heights);
    const auto need = [](const QVector<int> &sizes, int spacing) {
      qint64 sum = qint64(spacing) * std::max<qsizetype>(0, sizes.size() - 1);
      for (int s : sizes)
        sum += s;
      return sum;
    };
    if (need(widths, mColumnSpacing) <= mRect.width() && need(heights, mRowSpacing) <= mRect.height()) {
      for (const auto &row : std::as_const(mElements))
        for (QCPLayoutElement *e : row)
          if (e) e->setVisible(true);
      QCPLayoutGrid::updateLayout();
      return;
    }
    int y = mRect.top();
    for (int r = 0; r < int(mElements.size()); ++r) {
      int x = mRect.left();
      for (int c = 0; c < int(mElements.at(r).size()); ++c) {
        if (QCPLayoutElement *e = mElements.at(r).at(c)) {
          const QRect cell(x, y, widths.at(c), heights.at(r));
          const bool fits = cell.right() <= mRect.right() && cell.bottom() <= mRect.bottom();
          e->setVisible(fits);
          e->setOuterRect(fits ? cell : QRect(mRect.topLeft(), QSize(0, 0)));
        }
        x += widths.at(c) + mColumnSpacing;
      }
      y += heights.at(r) + mRowSpacing;
    }
  }
  ~TLegend() override {
    std::vector<QCPLayerable *> items;
    for (const auto &row : std::as_const(mElements))
      for (QCPLayoutElement *e : row)
        if (e) items.push_back(e);
    mElements.clear();
    mRowStretchFactors.clear();
    mColumnStretchFactors.clear();
    LeaveLayers(items);
    // The items are the legend's children (adopted): QObject frees them all in one pass once the
    // legend is gone, where freeing each took it out of the legend's children by shifting the rest.
    for (QCPLayerable *e : items)
      TLayoutLinks::ParentLayout(static_cast<QCPLayoutElement *>(e)) = nullptr;
  }
};

} // namespace

// ---- Construction -------------------------------------------------------------------------

TChart::TChart(TComponent *AOwner, QWidget *AParent) : QCustomPlot(AParent), TComponent(AOwner), FDraw(std::make_unique<TDrawState>()) {
  ResetDefinition();
  setAutoAddPlottableToLegend(false);
  setNoAntialiasingOnDrag(true);
  setPlottingHint(QCP::phCacheLabels, true);
  setMouseTracking(true);
  // QCustomPlot queues a draw as it is made: the chart's first draw waits for what it shows.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  mReplotQueued = false;
  QObject::connect(this, &QCustomPlot::beforeReplot, this, [this] { SyncPlot(); });
  QObject::connect(this, &QCustomPlot::afterLayout, this, [this] {
    if (!FDraw->Plot) return;
    FChartRect = FDraw->Plot->rect();
    for (auto &[axis, rect] : FDraw->AxisRects) {
      auto *a = const_cast<TChartAxis *>(axis);
      const QRect r = rect->rect();
      a->FPixelStart = a->Horizontal() ? r.left() : r.top();
      a->FPixelEnd = a->Horizontal() ? r.right() : r.bottom();
    }
    for (auto &[axis, q] : FDraw->DisplayAxes) {
      FitTicks(static_cast<TBandAxis *>(q), axis->Horizontal(), std::abs(axis->FPixelEnd - axis->FPixelStart));
      FitTitle(q, axis->Horizontal());
    }
    // Polar plots keep circles round.
    for (TBandRect *r : FDraw->PolarRects) {
      QCPAxis *x = r->axis(QCPAxis::atBottom), *y = r->axis(QCPAxis::atLeft);
      if (r->width() > r->height()) x->setScaleRatio(y, 1.0);
      else y->setScaleRatio(x, 1.0);
    }
  });
  QObject::connect(this, &QCustomPlot::afterReplot, this, [this] {
    KeepLabels();
    OnAfterDrawChart(this);
  });
  QObject::connect(this, &QCustomPlot::legendClick, this, [this](QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *) {
    auto *li = dynamic_cast<TLegendItem *>(item);
    if (li && li->CheckBox && IndexOfSeries(li->Series) >= 0) ToggleSeriesActive(li->Series);
  });
}

TChart::~TChart() {
  // Series may be owned elsewhere and outlive the chart: cut their ties first.
  for (TChartSeries *s : FSeries) {
    s->FChart = nullptr;
    s->FCustomVertAxis = s->FCustomHorizAxis = nullptr;
  }
  FSeries.clear();
  FTools.clear();
  QObject::disconnect(this, nullptr, this, nullptr);
  DropPlottables();
}

// Out of the lists and layers in one pass (clearPlottables searches the lists, the layer and the
// legend for each), then freed with the object that holds them: Qt frees an object's children in
// one pass, where freeing each searched the chart's children for it and shifted the rest.
void TChart::DropPlottables() {
  const QList<QCPAbstractPlottable *> all = std::exchange(mPlottables, {});
  mGraphs.clear();
  LeaveLayers(std::vector<QCPLayerable *>(all.begin(), all.end()));
  for (QCPAbstractPlottable *p : all)
    if (!FPlottableHolder || p->parent() != FPlottableHolder) delete p; // made elsewhere: few
  delete std::exchange(FPlottableHolder, nullptr);
}

void TChart::Invalidate() {
  if (!FSyncing) PostBuild();
}

namespace {
const QEvent::Type BuildEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

// Each draw builds the plot again, so it waits as a paint does, behind the events of normal
// priority: the layouts of a window that opens and the sizes it passes through as it settles come
// first, and a chart loaded meanwhile is built once, at its last size.
void TChart::PostBuild() {
  if (FBuildPosted) return;
  FBuildPosted = true;
  QCoreApplication::postEvent(this, new QEvent(BuildEvent), Qt::LowEventPriority);
}

bool TChart::event(QEvent *event) {
  if (event->type() != BuildEvent) return QCustomPlot::event(event);
  // The window's layouts still to come first (one resize makes others): a size they change
  // would have the chart built again. Resizes meanwhile ask for no other build.
  QPointer<TChart> self(this);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (!self) return true;
  FBuildPosted = false;
  replot();
  return true;
}

void TChart::Repaint() { replot(QCustomPlot::rpImmediateRefresh); }

// ---- Building the plot ----------------------------------------------------------------------

void TChart::SyncPlot() {
  if (FSyncing) return;
  FSyncing = true;
  struct TGuard {
    bool &b;
    ~TGuard() { b = false; }
  } guard{FSyncing};
  OnBeforeDrawChart(this);

  clearItems();
  DropPlottables();
  plotLayout()->clear();
  FDraw->AxisRects.clear();
  FDraw->DisplayAxes.clear();
  FDraw->PolarRects.clear();
  FDraw->Plot = nullptr;
  setBackground(QBrush(FColor.isValid() ? FColor : QColor(Qt::white)));

  // Drawing copies and extents of the series.
  std::map<quint64, TDrawState::TCache> cache;
  for (TChartSeries *s : FSeries) {
    TDrawState::TCache c;
    if (auto it = FDraw->Cache.find(s->Serial()); it != FDraw->Cache.end()) c = it->second;
    if (c.Revision != s->DataRevision() && c.ResetRevision == s->ResetRevision() && c.Graph && c.Sorted &&
        !s->IsPolar() && size_t(s->Count()) > c.Built && c.Built > 0) {
      // Points added at the end only (a recording): take in the new ones.
      const auto &X = s->XValues().Values, &Y = s->YValues().Values;
      const auto &K = s->IsHorizontal() ? Y : X, &V = s->IsHorizontal() ? X : Y;
      const size_t n = std::min(X.size(), Y.size());
      bool sorted = true;
      double last = c.LastKey;
      for (size_t i = c.Built; i < n && sorted; ++i) {
        if (Missing(K[i])) continue;
        if (K[i] < last) sorted = false;
        last = K[i];
      }
      if (sorted) {
        QVector<QCPGraphData> d(static_cast<int>(n - c.Built));
        double prevKey = c.LastKey;
        for (size_t i = c.Built; i < n; ++i) {
          const bool gap = s->IsNull(int(i)) || Missing(K[i]) || Missing(V[i]);
          const double k = Missing(K[i]) ? prevKey : K[i];
          d[int(i - c.Built)] = QCPGraphData(k, gap ? NaN : V[i]);
          prevKey = k;
          if (s->IsNull(int(i)) || Missing(X[i]) || Missing(Y[i])) continue;
          if (!c.HasData) {
            c.XMin = c.XMax = X[i];
            c.YMin = c.YMax = Y[i];
            c.HasData = true;
          }
          c.XMin = std::min(c.XMin, X[i]);
          c.XMax = std::max(c.XMax, X[i]);
          c.YMin = std::min(c.YMin, Y[i]);
          c.YMax = std::max(c.YMax, Y[i]);
          c.RMax = std::max(c.RMax, std::fabs(Y[i]));
        }
        // The plottables of the last draw are gone (cleared above), so the container is ours.
        c.Graph->add(d, true);
        c.Built = n;
        c.LastKey = prevKey;
        c.Revision = s->DataRevision();
      }
    }
    if (c.Revision != s->DataRevision()) {
      c = TDrawState::TCache();
      c.ResetRevision = s->ResetRevision();
      c.Built = size_t(std::min(s->XValues().Count(), s->YValues().Count()));
      c.Revision = s->DataRevision();
      const auto &X = s->XValues().Values, &Y = s->YValues().Values;
      const size_t n = std::min(X.size(), Y.size());
      bool first = true;
      for (size_t i = 0; i < n; ++i) {
        if (s->IsNull(int(i)) || Missing(X[i]) || Missing(Y[i])) continue;
        if (first) {
          c.XMin = c.XMax = X[i];
          c.YMin = c.YMax = Y[i];
          first = false;
        }
        c.XMin = std::min(c.XMin, X[i]);
        c.XMax = std::max(c.XMax, X[i]);
        c.YMin = std::min(c.YMin, Y[i]);
        c.YMax = std::max(c.YMax, Y[i]);
        c.RMax = std::max(c.RMax, std::fabs(Y[i]));
      }
      c.HasData = !first;
      if (s->IsPolar()) {
        QVector<QCPCurveData> d;
        d.reserve(int(n));
        auto *p = static_cast<TPolarSeries *>(s);
        for (size_t i = 0; i < n; ++i) {
          if (s->IsNull(int(i)) || Missing(X[i]) || Missing(Y[i])) {
            d.append(QCPCurveData(double(d.size()), NaN, NaN));
            continue;
          }
          const double a = (X[i] + p->RotationAngle()) * M_PI / 180;
          d.append(QCPCurveData(double(d.size()), Y[i] * std::cos(a), Y[i] * std::sin(a)));
        }
        c.Curve = QSharedPointer<QCPCurveDataContainer>::create();
        c.Curve->set(d, true);
      } else {
        // Keys run along X, or along Y for horizontal series; a break is a NaN value.
        const auto &K = s->IsHorizontal() ? Y : X, &V = s->IsHorizontal() ? X : Y;
        double last = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < n && c.Sorted; ++i) {
          if (Missing(K[i])) continue;
          if (K[i] < last) c.Sorted = false;
          last = K[i];
        }
        if (c.Sorted) {
          QVector<QCPGraphData> d(static_cast<int>(n));
          double prevKey = 0;
          for (size_t i = 0; i < n; ++i) {
            const bool gap = s->IsNull(int(i)) || Missing(K[i]) || Missing(V[i]);
            const double k = Missing(K[i]) ? prevKey : K[i];
            d[int(i)] = QCPGraphData(k, gap ? NaN : V[i]);
            prevKey = k;
          }
          c.Graph = QSharedPointer<QCPGraphDataContainer>::create();
          c.Graph->set(d, true);
          c.LastKey = prevKey;
        } else {
          QVector<QCPCurveData> d(static_cast<int>(n));
          for (size_t i = 0; i < n; ++i) {
            const bool gap = s->IsNull(int(i)) || Missing(X[i]) || Missing(Y[i]);
            d[int(i)] = QCPCurveData(double(i), gap ? NaN : X[i], gap ? NaN : Y[i]);
          }
          c.Curve = QSharedPointer<QCPCurveDataContainer>::create();
          c.Curve->set(d, true);
        }
      }
    }
    cache[s->Serial()] = c;
  }
  FDraw->Cache = std::move(cache);

  // Axis ranges: automatic ends from the active series on the axis.
  struct TExtent {
    bool Has = false, Used = false, Active = false, Polar = false;
    double Min = 0, Max = 0;
    void Add(double a, double b) {
      if (!Has) Min = a, Max = b;
      Min = std::min(Min, a);
      Max = std::max(Max, b);
      Has = true;
    }
  };
  std::map<const TChartAxis *, TExtent> ext;
  bool anyCartesian = false;
  double polarR = 0;
  for (TChartSeries *s : FSeries) {
    const auto &c = FDraw->Cache[s->Serial()];
    if (s->IsPolar()) { // drawn on a circle of their own, not on the chart's axes
      for (TChartAxis *a : {BottomAxis(), LeftAxis()}) ext[a].Polar = true;
      if (s->Active() && c.HasData) polarR = std::max(polarR, c.RMax);
      continue;
    }
    anyCartesian = true;
    std::vector<TChartAxis *> hs{s->GetHorizAxis()}, vs{s->GetVertAxis()};
    if (s->HorizAxis() == aBothHorizAxis) hs.push_back(TopAxis());
    if (s->VertAxis() == aBothVertAxis) vs.push_back(RightAxis());
    for (TChartAxis *a : hs) {
      ext[a].Used = true;
      ext[a].Active |= s->Active();
      if (s->Active() && c.HasData) ext[a].Add(c.XMin, c.XMax);
    }
    for (TChartAxis *a : vs) {
      ext[a].Used = true;
      ext[a].Active |= s->Active();
      if (s->Active() && c.HasData) ext[a].Add(c.YMin, c.YMax);
    }
  }
  // The polar circle: rings at a round step, the outer one enclosing every point unless the
  // radial (left) axis has a fixed maximum.
  {
    double outer = polarR > 0 ? polarR : 1;
    if (!LeftAxis()->FAutomaticMaximum && LeftAxis()->FMaximum > 0) outer = LeftAxis()->FMaximum;
    const double step = NiceStep(outer, 4);
    FDraw->PolarStep = step;
    FDraw->PolarRadius = LeftAxis()->FAutomaticMaximum ? std::ceil(outer / step - 1e-9) * step : outer;
  }
  for (auto &a : FAxes) {
    const TExtent &e = ext[a.get()];
    double lo = e.Has ? e.Min : 0, hi = e.Has ? e.Max : 1;
    if (!a->FAutomaticMinimum) lo = a->FMinimum;
    if (!a->FAutomaticMaximum) hi = a->FMaximum;
    if (hi < lo) std::swap(lo, hi);
    if (hi == lo) {
      lo -= 1;
      hi += 1;
    }
    if (a->FLogarithmic) { // no zero or negative end on a logarithmic scale
      if (hi <= 0) hi = 1;
      if (lo <= 0) lo = std::min(hi / 1000, e.Has && e.Min > 0 ? e.Min : hi / 1000);
      if (lo >= hi) lo = hi / 10;
    }
    a->FDrawMin = lo;
    a->FDrawMax = hi;
  }

  // What is made from here on is moved aside from QCustomPlot's lists at once (its check of each
  // new one against all it holds then stays short) and put back in its order at the end.
  struct TAside {
    TChart &C;
    std::vector<QCPLayer *> Layers;
    QList<QCPAbstractPlottable *> Plottables;
    QList<QCPGraph *> Graphs;
    std::vector<QList<QCPLayerable *>> Children;
    explicit TAside(TChart &Chart) : C(Chart) {
      for (int i = 0; i < C.layerCount(); ++i)
        Layers.push_back(C.layer(i));
      Plottables = std::exchange(C.mPlottables, {});
      Graphs = std::exchange(C.mGraphs, {});
      for (QCPLayer *l : Layers)
        Children.push_back(std::exchange(TLayerLists::Children(l), {}));
    }
    // After each thing made; nothing made before is moved to another layer after it. The new
    // plottables go to the holder at once, while they are the last of the chart's few children
    // (Qt looks for a child it takes away from the start of its parent's list).
    void Take() {
      const QList<QCPAbstractPlottable *> made = std::exchange(C.mPlottables, {});
      if (!made.isEmpty() && !C.FPlottableHolder) C.FPlottableHolder = new QObject(&C);
      for (QCPAbstractPlottable *p : made)
        p->setParent(C.FPlottableHolder);
      Plottables += made;
      Graphs += std::exchange(C.mGraphs, {});
      for (size_t i = 0; i < Layers.size(); ++i)
        Children[i] += std::exchange(TLayerLists::Children(Layers[i]), {});
    }
    ~TAside() {
      Take();
      C.mPlottables = std::move(Plottables);
      C.mGraphs = std::move(Graphs);
      for (size_t i = 0; i < Layers.size(); ++i)
        TLayerLists::Children(Layers[i]) = std::move(Children[i]);
    }
  };

  // Layout: title over a body of plot and legend.
  int row = 0;
  if (FTitle.Visible && !FTitle.Text.isEmpty()) {
    QFont f(font());
    f.setPointSize(std::max(1, FTitle.FontSize));
    f.setBold(true);
    plotLayout()->addElement(row++, 0, new QCPTextElement(this, FTitle.Text, f));
  }
  auto *body = new QCPLayoutGrid;
  plotLayout()->addElement(row, 0, body);
  if (row) plotLayout()->setRowStretchFactor(0, 0.001);
  auto *plot = new QCPLayoutInset;
  FDraw->Plot = plot;

  std::vector<TChartSeries *> legendSeries;
  for (TChartSeries *s : FSeries)
    if (s->ShowInLegend()) legendSeries.push_back(s);
  TLegend *legend = nullptr;
  if (FLegend.Visible() && !legendSeries.empty()) {
    legend = new TLegend;
    // The legend keeps its own size, at the start of its side, as a spacer takes the rest.
    auto *side = new QCPLayoutGrid;
    const bool across = FLegend.Alignment() == laTop || FLegend.Alignment() == laBottom;
    switch (FLegend.Alignment()) {
    case laLeft: body->addElement(0, 0, side); body->addElement(0, 1, plot); body->setColumnStretchFactor(0, 0.001); break;
    case laTop: body->addElement(0, 0, side); body->addElement(1, 0, plot); body->setRowStretchFactor(0, 0.001); break;
    case laBottom: body->addElement(0, 0, plot); body->addElement(1, 0, side); body->setRowStretchFactor(1, 0.001); break;
    default: body->addElement(0, 0, plot); body->addElement(0, 1, side); body->setColumnStretchFactor(1, 0.001); break;
    }
    // The frame is drawn on the legend's outer edge: keep it off the chart's edge.
    side->setMargins(QMargins(2, 2, 2, 2));
    side->addElement(0, 0, legend);
    side->addElement(across ? 0 : 1, across ? 1 : 0, new QCPLayoutElement(this));
    if (across) side->setColumnStretchFactors({0.001, 1});
    else side->setRowStretchFactors({0.001, 1});
    if (FLegend.Alignment() == laTop || FLegend.Alignment() == laBottom) legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setBrush(QBrush(FLegend.Color()));
    legend->setBorderPen(FLegend.FrameVisible() ? QPen(Qt::black) : Qt::NoPen);
    QFont f(font());
    f.setPointSize(std::max(1, FLegend.FontSize()));
    legend->setFont(f);
    legend->setLayer(QStringLiteral("legend"));
    QList<QCPLayoutElement *> items;
    items.reserve(qsizetype(legendSeries.size()));
    {
      TAside aside(*this);
      for (TChartSeries *s : legendSeries) {
        auto *item = new TLegendItem(legend, s, FLegend.CheckBoxes());
        item->setParent(legend); // now, while it is the last of the chart's few children
        item->setFont(f);
        items.append(item);
        aside.Take();
      }
    }
    legend->SetItems(items);
  } else {
    body->addElement(0, 0, plot);
  }

  // Back wall.
  if (!FBackWallTransparent) {
    auto *wall = new TBandRect(this);
    wall->setBackground(QBrush(FBackWallColor));
    plot->addElement(wall, QRectF(0, 0, 1, 1));
  }

  auto band = [](const TChartAxis *a) {
    const double s = std::clamp(a->StartPosition(), 0.0, 100.0) / 100, e = std::clamp(a->EndPosition(), 0.0, 100.0) / 100;
    return std::make_pair(std::min(s, e), std::max(std::fabs(e - s), 0.001));
  };
  auto styleAxis = [&](QCPAxis *q, TChartAxis *a) {
    q->setScaleType(a->Logarithmic() ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    q->setRange(a->FDrawMin, a->FDrawMax);
    q->setRangeReversed(a->Inverted());
  };

  // One rectangle per axis: line, labels, title and grid.
  for (auto &up : FAxes) {
    TChartAxis *a = up.get();
    const TExtent &e = ext[a];
    const bool standard = !a->IsCustom();
    // A custom axis whose series are all switched off gives up its place: drawn, it would lie
    // over the axes that took its band.
    const bool switchedOff = e.Used && !e.Active;
    bool shown = a->Visible() && (a->IsCustom() ? !switchedOff
                                                : e.Used || (!anyCartesian && !e.Polar && (a == LeftAxis() || a == BottomAxis())));
    if (e.Polar && !e.Used && standard) shown = false;
    auto [s, len] = band(a);
    auto *r = new TBandRect(this);
    plot->addElement(r, a->Horizontal() ? QRectF(s, 0, len, 1) : QRectF(0, s, 1, len));
    const QCPAxis::AxisType type = a->Horizontal() ? (a->OtherSide() ? QCPAxis::atTop : QCPAxis::atBottom)
                                                   : (a->OtherSide() ? QCPAxis::atRight : QCPAxis::atLeft);
    QCPAxis *q = r->addAxis(type, new TBandAxis(r, type));
    styleAxis(q, a);
    q->setVisible(shown);
    q->grid()->setVisible(shown && a->GridVisible());
    q->grid()->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine));
    q->grid()->setZeroLinePen(q->grid()->pen());
    q->setBasePen(QPen(a->AxisColor(), 1));
    q->setTickPen(QPen(a->AxisColor(), 1));
    q->setSubTickPen(QPen(a->AxisColor(), 1));
    q->setTickLabels(a->LabelsVisible());
    if (a->Title().Visible) {
      QString cap = a->Title().Caption;
      cap.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
      q->setLabel(cap);
      QFont f(font());
      f.setPointSize(std::max(1, a->Title().FontSize));
      q->setLabelFont(f);
    }
    if (a->PositionPercent() != 0 && FChartRect.isValid())
      q->setOffset(-int(a->PositionPercent() / 100 * (a->Horizontal() ? FChartRect.height() : FChartRect.width())));
    if (a->IsDateTime()) {
      auto t = QSharedPointer<TDateTimeTicker>::create();
      t->Increment = a->Increment();
      t->Format = a->DateTimeFormat();
      t->DayFormat = a->DayFormat();
      const int px = std::abs(a->FPixelEnd - a->FPixelStart);
      if (px > 0) t->MaxTicks = std::max(2, px / (a->Horizontal() ? 70 : 25));
      q->setTicker(t);
    } else if (a->Logarithmic()) {
      q->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    } else if (a->Increment() > 0 && (a->FDrawMax - a->FDrawMin) / a->Increment() <= 1000) {
      auto t = QSharedPointer<TBandTicker<QCPAxisTickerFixed>>::create();
      t->setTickStep(a->Increment());
      if (a->IsCustom() && a->Horizontal()) t->Axis = q;
      q->setTicker(t);
    } else if (a->IsCustom() && a->Horizontal()) {
      auto t = QSharedPointer<TBandTicker<QCPAxisTicker>>::create();
      t->Axis = q;
      q->setTicker(t);
    }
    // Widest label, for layout passes that size margins.
    QVector<double> ticks;
    QVector<QString> labels;
    q->ticker()->generate(q->range(), QLocale::c(), QLatin1Char('g'), q->numberPrecision(), ticks, nullptr, &labels);
    QFontMetrics fm(q->tickLabelFont());
    int w = 0;
    for (const QString &l : labels) w = std::max(w, fm.horizontalAdvance(l));
    a->FMaxLabelsWidth = shown && a->LabelsVisible() ? w : -32768;
    FDraw->AxisRects[a] = r;
    FDraw->DisplayAxes[a] = q;
  }

  // Series rectangles, one per pair of axes.
  std::map<std::pair<TChartAxis *, TChartAxis *>, TBandRect *> pairs;
  auto pairRect = [&](TChartAxis *h, TChartAxis *v) {
    auto &r = pairs[{h, v}];
    if (!r) {
      r = new TBandRect(this);
      auto [hs, hl] = band(h);
      auto [vs, vl] = band(v);
      plot->addElement(r, QRectF(hs, vs, hl, vl));
      QCPAxis *x = r->addAxis(QCPAxis::atBottom), *y = r->addAxis(QCPAxis::atLeft);
      styleAxis(x, h);
      styleAxis(y, v);
      for (QCPAxis *q : {x, y}) {
        q->setVisible(false);
        q->grid()->setVisible(false);
      }
    }
    return r;
  };
  TAside aside(*this);
  for (TChartSeries *s : FSeries) {
    aside.Take();
    if (!s->Active()) continue;
    const auto &c = FDraw->Cache[s->Serial()];
    const QColor color = s->SeriesColor();
    if (s->IsPolar()) {
      auto *p = static_cast<TPolarSeries *>(s);
      const bool first = FDraw->PolarRects.empty();
      if (first) {
        auto *r = new TBandRect(this);
        plot->addElement(r, QRectF(0, 0, 1, 1));
        for (auto type : {QCPAxis::atBottom, QCPAxis::atLeft}) {
          QCPAxis *q = r->addAxis(type);
          q->setRange(-FDraw->PolarRadius, FDraw->PolarRadius);
          q->setVisible(false);
          q->grid()->setVisible(false);
        }
        FDraw->PolarRects.push_back(r);
      }
      TBandRect *r = FDraw->PolarRects.front();
      QCPAxis *x = r->axis(QCPAxis::atBottom), *y = r->axis(QCPAxis::atLeft);
      const double R = FDraw->PolarRadius;
      const double step = FDraw->PolarStep;
      QPen gridPen(QColor(0xA0, 0xA0, 0xA0), 0, Qt::DotLine);
      auto *curve = new QCPCurve(x, y);
      curve->setData(c.Curve);
      curve->setPen(MakePen(s->LinePen(), color));
      curve->setScatterStyle(MakeScatter(s->Pointer(), color));
      if (!s->LinePen().Visible) curve->setLineStyle(QCPCurve::lsNone);
      if (s->Brush().Style != bsClear && s->IsArea()) curve->setBrush(MakeBrush(s->Brush().Style, color));
      if (!first) continue;
      // Rings and spokes, once.
      if (p->CircleBackColor().isValid()) {
        auto *disc = new QCPItemEllipse(this);
        disc->setClipAxisRect(r);
        disc->topLeft->setAxes(x, y);
        disc->bottomRight->setAxes(x, y);
        disc->topLeft->setCoords(-R, R);
        disc->bottomRight->setCoords(R, -R);
        disc->setBrush(p->CircleBackColor());
        disc->setPen(Qt::NoPen);
        disc->setLayer(QStringLiteral("grid"));
      }
      for (double ring = step; ring <= R * 1.0001; ring += step) {
        auto *e = new QCPItemEllipse(this);
        e->setClipAxisRect(r);
        e->topLeft->setAxes(x, y);
        e->bottomRight->setAxes(x, y);
        e->topLeft->setCoords(-ring, ring);
        e->bottomRight->setCoords(ring, -ring);
        e->setPen(gridPen);
        e->setLayer(QStringLiteral("grid"));
      }
      // The magnitude scale: each ring's value, between the first two spokes.
      {
        const double half = (p->AngleIncrement() > 0 ? p->AngleIncrement() : 45) / 2;
        const double a = (half + p->RotationAngle()) * M_PI / 180;
        QFont f(font());
        f.setPointSize(std::max(6, f.pointSize() - 1));
        for (double ring = step; ring <= R * 1.0001; ring += step) {
          auto *t = new QCPItemText(this);
          t->setClipToAxisRect(false);
          t->position->setAxes(x, y);
          t->position->setCoords(ring * std::cos(a), ring * std::sin(a));
          t->setText(QString::number(ring, 'g', 6));
          t->setFont(f);
          t->setColor(QColor(0x40, 0x40, 0x40));
          t->setBrush(QColor(255, 255, 255, 200));
          t->setLayer(QStringLiteral("axes"));
        }
      }
      if (p->AngleIncrement() > 0)
        for (double ang = 0; ang < 360 - 1e-9; ang += p->AngleIncrement()) {
          const double a = (ang + p->RotationAngle()) * M_PI / 180;
          auto *l = new QCPItemLine(this);
          l->setClipAxisRect(r);
          l->start->setAxes(x, y);
          l->end->setAxes(x, y);
          l->start->setCoords(0, 0);
          l->end->setCoords(R * std::cos(a), R * std::sin(a));
          l->setPen(gridPen);
          l->setLayer(QStringLiteral("grid"));
          if (p->CircleLabels()) {
            auto *t = new QCPItemText(this);
            t->setClipToAxisRect(false);
            t->position->setAxes(x, y);
            t->position->setCoords(R * 1.08 * std::cos(a), R * 1.08 * std::sin(a));
            t->setText(QString::number(p->ClockWiseLabels() ? std::fmod(360 - ang, 360) : ang) + QChar(0xB0));
            t->setLayer(QStringLiteral("axes"));
          }
        }
      continue;
    }
    TChartAxis *h = s->GetHorizAxis(), *v = s->GetVertAxis();
    TBandRect *r = pairRect(h, v);
    QCPAxis *x = r->axis(QCPAxis::atBottom), *y = r->axis(QCPAxis::atLeft);
    const QPen pen = MakePen(s->LinePen(), color);
    const QCPScatterStyle scatter = MakeScatter(s->Pointer(), color);
    if (c.Graph) {
      auto *g = s->IsHorizontal() ? new QCPGraph(y, x) : new QCPGraph(x, y);
      // Many points to a pixel: the envelope and the few points after its last complete run.
      QCPAxis *keys = s->IsHorizontal() ? y : x;
      const int pixels = std::max(1, s->IsHorizontal() ? viewport().height() : viewport().width());
      const auto from = c.Graph->findBegin(keys->range().lower), to = c.Graph->findEnd(keys->range().upper);
      const int perPixel = int((to - from) / pixels);
      const bool dense = !s->IsArea() && perPixel >= 4 * EnvelopeBucket;
      if (dense) {
        TDrawState::TCache &live = FDraw->Cache[s->Serial()];
        const bool coarse = perPixel >= 4 * CoarseBucket;
        auto &envelope = coarse ? live.Coarse : live.Envelope;
        int &used = coarse ? live.CoarseUsed : live.EnvelopeUsed;
        live.ExtendEnvelope(envelope, used, coarse ? CoarseBucket : EnvelopeBucket);
        g->setData(envelope);
        // Every pixel column holds a run from its lowest to its highest point: smoothing the edges
        // of that band shows nothing and costs most of the redraw.
        g->setAntialiased(false);
        if (used < c.Graph->size()) {
          auto *tail = s->IsHorizontal() ? new QCPGraph(y, x) : new QCPGraph(x, y);
          QVector<QCPGraphData> rest;
          for (auto it = c.Graph->constBegin() + std::max(0, used - 1); it != c.Graph->constEnd(); ++it)
            rest.append(*it);
          tail->data()->set(rest, true);
          tail->setPen(pen);
          tail->setScatterStyle(scatter);
          if (!s->LinePen().Visible || s->IsPoint()) tail->setLineStyle(QCPGraph::lsNone);
        }
      } else {
        g->setData(c.Graph);
      }
      g->setPen(pen);
      g->setScatterStyle(scatter);
      g->setAdaptiveSampling(true);
      if (!s->LinePen().Visible || s->IsPoint()) g->setLineStyle(QCPGraph::lsNone);
      if (s->IsArea()) {
        g->setBrush(MakeBrush(s->Brush().Style, color));
        if (!s->AreaLinesPen().Visible && !s->LinePen().Visible) g->setPen(Qt::NoPen);
      }
    } else {
      auto *cv = new QCPCurve(x, y);
      cv->setData(c.Curve);
      cv->setPen(pen);
      cv->setScatterStyle(scatter);
      if (!s->LinePen().Visible || s->IsPoint()) cv->setLineStyle(QCPCurve::lsNone);
      if (s->IsArea()) cv->setBrush(MakeBrush(s->Brush().Style, color));
    }
  }

  // Tools.
  for (auto &t : FTools) {
    if (!t->Active()) continue;
    if (auto *band = dynamic_cast<TColorBandTool *>(t.get())) {
      TChartAxis *a = band->Axis() ? band->Axis() : LeftAxis();
      TBandRect *r = FDraw->AxisRects[a];
      QCPAxis *q = FDraw->DisplayAxes[a];
      auto *item = new QCPItemRect(this);
      item->setClipAxisRect(r);
      QColor c = band->Color();
      c.setAlphaF(std::clamp(100 - band->Transparency(), 0, 100) / 100.0);
      item->setBrush(c);
      item->setPen(MakePen(band->Pen(), c));
      PlaceAcrossAxis(item->topLeft, a, q, r, band->StartValue(), 0);
      PlaceAcrossAxis(item->bottomRight, a, q, r, band->EndValue(), 1);
      item->setLayer(band->DrawBehind() ? QStringLiteral("grid") : QStringLiteral("overlay"));
    } else if (auto *cur = dynamic_cast<TCursorTool *>(t.get())) {
      auto line = [&](TChartAxis *a, double value) {
        TBandRect *r = FDraw->AxisRects[a];
        QCPAxis *q = FDraw->DisplayAxes[a];
        auto *l = new QCPItemLine(this);
        l->setClipAxisRect(r);
        l->setPen(MakePen(cur->Pen(), Qt::darkGray));
        PlaceAcrossAxis(l->start, a, q, r, value, 0);
        PlaceAcrossAxis(l->end, a, q, r, value, 1);
        l->setLayer(QStringLiteral("overlay"));
      };
      if (cur->Style() != cssHorizontal) line(cur->GetHorizAxis(), cur->XValue());
      if (cur->Style() != cssVertical) line(cur->GetVertAxis(), cur->YValue());
    }
  }

  if (!FNoteText.isEmpty()) {
    plot->addElement(new TNoteElement(this, FNoteText), QRectF(0, 0, 1, 1));
    aside.Take();
  }

  // Margins: the chart's own, widened to what the axes' labels and titles need.
  const QSize size = viewport().size();
  int m[4];
  for (int i = 0; i < 4; ++i)
    m[i] = FMarginUnits == muPixels ? FMargins[i] : int(std::lround(FMargins[i] / 100.0 * (i % 2 ? size.height() : size.width())));
  for (auto &[axis, q] : FDraw->DisplayAxes) {
    if (!q->visible()) continue;
    const int side = axis->Horizontal() ? (axis->OtherSide() ? 1 : 3) : (axis->OtherSide() ? 2 : 0);
    m[side] = std::max(m[side], static_cast<TBandAxis *>(q)->Margin() + 2);
  }
  // Polar angle labels sit outside the circle.
  if (!FDraw->PolarRects.empty())
    for (int &v : m) v = std::max(v, 30);
  plot->setAutoMargins(QCP::msNone);
  plot->setMargins(QMargins(m[0], m[1], m[2], m[3]));
}

double TChart::PolarRadius() const { return FDraw->PolarRadius; }
double TChart::PolarStep() const { return FDraw->PolarStep; }

bool TChart::PolarToPixel(const TChartSeries *Series, double Angle, double Radius, QPointF &Pixel) const {
  if (!Series || !Series->IsPolar() || FDraw->PolarRects.empty()) return false;
  TBandRect *r = FDraw->PolarRects.front();
  QCPAxis *x = r->axis(QCPAxis::atBottom), *y = r->axis(QCPAxis::atLeft);
  const double a = (Angle + static_cast<const TPolarSeries *>(Series)->RotationAngle()) * M_PI / 180;
  Pixel = QPointF(x->coordToPixel(Radius * std::cos(a)), y->coordToPixel(Radius * std::sin(a)));
  return true;
}

void TChart::mouseMoveEvent(QMouseEvent *event) {
  bool moved = false;
  for (auto &t : FTools) {
    auto *cur = dynamic_cast<TCursorTool *>(t.get());
    if (!cur || !cur->Active() || !cur->FollowMouse()) continue;
    const QPoint p = event->pos();
    if (!FChartRect.contains(p)) continue;
    if (cur->Style() != cssHorizontal) cur->FXValue = cur->GetHorizAxis()->CalcPosPoint(p.x());
    if (cur->Style() != cssVertical) cur->FYValue = cur->GetVertAxis()->CalcPosPoint(p.y());
    cur->OnChange(this);
    moved = true;
  }
  if (moved) Invalidate();
  QCustomPlot::mouseMoveEvent(event);
}

// QCustomPlot draws each size at once, and that draw forgets one already queued, which then comes
// besides the next one asked for: a chart loaded as its window opened was built three times.
void TChart::resizeEvent(QResizeEvent *) {
  setViewport(rect());
  PostBuild();
}

// ---- Output -------------------------------------------------------------------------------

void TChart::CheckImageSize(int Width, int Height) {
  if (Width < 1 || Height < 1 || Width > MaxImageSize || Height > MaxImageSize)
    throw Exception(QStringLiteral("Invalid image size %1 x %2 pixels: width and height must be from 1 to %3")
                        .arg(Width)
                        .arg(Height)
                        .arg(MaxImageSize));
}

void TChart::KeepLabels() {
  for (auto &[axis, q] : FDraw->DisplayAxes) {
    const QVector<QString> labels = q->visible() && q->tickLabels() ? q->tickVectorLabels() : QVector<QString>();
    const_cast<TChartAxis *>(axis)->FLabels = QStringList(labels.begin(), labels.end());
  }
}

QImage TChart::DrawToImage(int Width, int Height) {
  CheckImageSize(Width, Height);
  const QRect old = viewport();
  setViewport(QRect(0, 0, Width, Height));
  SyncPlot();
  setViewport(old);
  QImage image = toPixmap(Width, Height, 1.0).toImage();
  KeepLabels();
  return image;
}

void TChart::DrawTo(QPaintDevice *Device, const QRect &Target) {
  if (!Device || Target.isEmpty()) return;
  // Laid out at screen resolution, drawn at the device's.
  const double scale = std::max(1.0, Device->logicalDpiX() / 96.0);
  const int w = std::max(1, int(Target.width() / scale)), h = std::max(1, int(Target.height() / scale));
  CheckImageSize(w, h);
  const QRect old = viewport();
  setViewport(QRect(0, 0, w, h));
  SyncPlot();
  setViewport(old);
  const double s = std::min(scale, double(MaxImageSize) / std::max(w, h));
  const QPixmap pm = toPixmap(w, h, s);
  QPainter p(Device);
  p.drawPixmap(Target, pm);
}

void TChart::ExportToFile(const QString &FileName, int Width, int Height) {
  const QString ext = QFileInfo(FileName).suffix().toLower();
  TChartExportFormat f;
  if (ext == QLatin1String("png")) f = efPNG;
  else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) f = efJPEG;
  else if (ext == QLatin1String("bmp")) f = efBMP;
  else if (ext == QLatin1String("pdf")) f = efPDF;
  else throw Exception(QStringLiteral("Unable to detect format:") + FileName);
  ExportToFile(FileName, Width, Height, f);
}

void TChart::ExportToFile(const QString &FileName, int Width, int Height, TChartExportFormat Format) {
  CheckImageSize(Width, Height);
  bool ok;
  if (Format == efPDF) {
    const QRect old = viewport();
    setViewport(QRect(0, 0, Width, Height));
    SyncPlot();
    setViewport(old);
    ok = savePdf(FileName, Width, Height, QCP::epNoCosmetic, QStringLiteral("Quillet"), FTitle.Text);
  } else {
    static const char *const formats[] = {"PNG", "JPG", "BMP"};
    ok = DrawToImage(Width, Height).save(FileName, formats[Format], Format == efJPEG ? 90 : -1);
  }
  if (!ok) throw Exception(QStringLiteral("Unable to write file \"%1\"").arg(FileName));
}

void TChart::CopyToClipboard(int Width, int Height) { QGuiApplication::clipboard()->setImage(DrawToImage(Width, Height)); }

void TChart::Print(QPrinter *Printer, const QRect &Target) { DrawTo(Printer, Target); }
