// Persistence of the chart model: the XML form (elements named after properties, holding
// their value in "Value"; series as elements named after their class; collections as
// "item" children) and the component text form ("object TChart", "Name = Value", "end").
// A value is written as it stands in the text form: True/False, numbers with ".", strings
// quoted ('It''s'#13'two lines'), identifiers for enumerations and colours.
#include "Chart.h"
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <map>
#include <sstream>

// Thrown by LoadFromText when the text is blank or whitespace only, before any parsing starts.
const char *const SChartEmptyFile = "The chart file is empty";
// Thrown by LoadFromText when the first non-blank line is not "object" followed by at least one
// more word.
const char *const SChartWrongFormat = "Wrong chart file format";
// Thrown by TTextReader on any structural error, and by LoadFromText when the root object's class
// is not the registry's chart class.
const char *const SChartInvalid = "Invalid chart in file";

namespace {

// ---- Value texts ----

const struct {
  const char *Name;
  // Packed with red in the low byte, green in the next and blue in the third, the same layout
  // ColorText builds and ParseColor unpacks.
  unsigned Bgr;
} ColorNames[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},      {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},       {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},      {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
};

// Invalid colours become clNone. Otherwise the channels are packed into the table's byte layout,
// and an exact match gives the name. For example, QColor(255,0,0) packs to 0x0000FF and gives
// clRed, while QColor(1,2,3) packs to 0x030201, has no name, and gives "$00030201".
QString ColorText(const QColor &c) {
  if (!c.isValid()) return QStringLiteral("clNone");
  // Alpha is not part of the packed value, so it is not saved.
  unsigned bgr = unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16;
  for (auto &n : ColorNames)
    if (n.Bgr == bgr) return QString::fromLatin1(n.Name);
  // The width of 8 with '0' fill pads the hex digits, and toUpper turns them into capitals.
  return QStringLiteral("$%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

// Accepts clNone, a table name in any case, "$" followed by hex, or a plain decimal number. On
// failure it returns false and leaves c untouched, so the reader keeps the old colour.
bool ParseColor(const QString &t, QColor &c) {
  if (SameText(t, QStringLiteral("clNone"))) {
    c = QColor();
    return true;
  }
  for (auto &n : ColorNames)
    if (SameText(t, QString::fromLatin1(n.Name))) {
      c = QColor(int(n.Bgr & 0xFF), int(n.Bgr >> 8 & 0xFF), int(n.Bgr >> 16 & 0xFF));
      return true;
    }
  bool ok = false;
  // toUInt rejects a sign, so "-1" fails here and the colour is kept.
  unsigned v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toUInt(&ok, 16) : t.toUInt(&ok);
  if (!ok) return false;
  // This one value reads as no colour. Any other number keeps only its low three bytes:
  // "$01000000" reads as black.
  if (v == 0x1FFFFFFF) c = QColor();
  else c = QColor(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
  return true;
}

// Gives the shortest text that reads back to the same double, using '.' whatever the locale. Large
// or small values may come out in exponent form, such as 1e+20, which ParseFloat accepts.
QString FloatText(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

// Commas are turned into dots first, so "1,5" reads as 1.5. On failure v is left unchanged.
bool ParseFloat(QString t, double &v) {
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  double d = t.trimmed().toDouble(&ok);
  if (ok) v = d;
  return ok;
}

// 'text' with '' for a quote; control characters as #nn outside the quotes.
QString QuoteText(const QString &s) {
  // Quoted runs and #nn codes follow each other with nothing between them. For example, "It's"
  // then CR then "two" becomes 'It''s'#13'two'.
  QString r;
  bool open = false;
  for (QChar ch : s) {
    if (ch.unicode() < 32) {
      if (open) r += QLatin1Char('\'');
      open = false;
      r += QLatin1Char('#') + QString::number(ch.unicode());
    } else {
      if (!open) r += QLatin1Char('\'');
      open = true;
      r += ch;
      if (ch == QLatin1Char('\'')) r += ch;
    }
  }
  if (open) r += QLatin1Char('\'');
  // Text made only of control characters comes out unquoted, such as #13#10. Empty text becomes ''
  // so that the value is not blank.
  return r.isEmpty() ? QStringLiteral("''") : r;
}

// The reverse; a text that is not quoted is taken as it stands.
QString UnquoteText(const QString &t) {
  QString s = t.trimmed();
  // Only text that starts with a quote or # is decoded. Anything else, such as an identifier or a
  // number, comes back trimmed and otherwise unchanged.
  if (s.isEmpty() || (s[0] != QLatin1Char('\'') && s[0] != QLatin1Char('#'))) return s;
  QString r;
  int i = 0, n = int(s.size());
  // Quoted runs and #nn codes are joined in order. For example, 'It''s'#13'two' reads back as
  // It's, then CR, then two. A quote that is never closed takes the rest of the text.
  while (i < n) {
    QChar ch = s[i];
    if (ch == QLatin1Char('\'')) {
      ++i;
      while (i < n) {
        if (s[i] == QLatin1Char('\'')) {
          if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
            r += QLatin1Char('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        r += s[i++];
      }
    } else if (ch == QLatin1Char('#')) {
      int j = ++i;
      while (j < n && s[j].isDigit()) ++j;
      // The digits after # give the character code, and reading stops at the first non-digit.
      r += QChar(char16_t(s.mid(i, j - i).toUInt()));
      i = j;
    } else {
      // Anything else between the parts is skipped, including blanks and '+' continuations.
      ++i; // blanks and '+' between the parts
    }
  }
  return r;
}

// Returns the first element child whose name matches without regard to case, or a null node, which
// tests false. This is why a file may write "title" for "Title".
pugi::xml_node ChildNoCase(pugi::xml_node n, const char *name) {
  const QString want = QString::fromLatin1(name);
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameText(QString::fromUtf8(c.name()), want)) return c;
  return {};
}

// The "Value" attribute is also found by name without regard to case. Trailing blanks, tabs and
// line breaks are cut, but leading ones stay. A false result tells WriteTextProps that the element
// is structure, not a value.
bool NodeValue(pugi::xml_node n, QString &v) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (SameText(QString::fromUtf8(a.name()), QStringLiteral("Value"))) {
      v = QString::fromUtf8(a.value());
      while (!v.isEmpty() && (v.back() == QLatin1Char(' ') || v.back() == QLatin1Char('\t') ||
                              v.back() == QLatin1Char('\r') || v.back() == QLatin1Char('\n')))
        v.chop(1);
      return true;
    }
  return false;
}

// ---- Filers ----

class TXmlWriterFiler : public TChartFiler {
public:
  // Writing never changes the referenced values. Each property becomes a child element holding its
  // text in "Value", and objects become nested elements.
  explicit TXmlWriterFiler(pugi::xml_node n) : N(n) {}
  // SaveToXML also calls this directly for the "Data" and "ToolClass" entries, which are not model
  // properties.
  void Put(const char *name, const QString &v) {
    N.append_child(name).append_attribute("Value").set_value(v.toUtf8().constData());
  }
  void Bool(const char *n, bool &v) override { Put(n, v ? QStringLiteral("True") : QStringLiteral("False")); }
  void Int(const char *n, int &v) override { Put(n, QString::number(v)); }
  void Float(const char *n, double &v) override { Put(n, FloatText(v)); }
  void Text(const char *n, QString &v) override { Put(n, QuoteText(v)); }
  void Color(const char *n, QColor &v) override { Put(n, ColorText(v)); }
  void Enum(const char *n, int &v, const char *const *names, int count) override {
    // A value outside the name list is written as a number. The reader accepts that number only if
    // it falls within the list.
    Put(n, v >= 0 && v < count ? QString::fromLatin1(names[v]) : QString::number(v));
  }
  void Object(const char *n, const std::function<void(TChartFiler &)> &define) override {
    // The sub-filer writes into a new child element, so nested properties land inside it.
    TXmlWriterFiler sub(N.append_child(n));
    define(sub);
  }
  pugi::xml_node N;
};

// Properties absent from the XML, or with values that do not parse, keep their value.
class TXmlReaderFiler : public TChartFiler {
public:
  explicit TXmlReaderFiler(pugi::xml_node n) : N(n) {}
  // Returns false when the child element or its Value attribute is missing. In that case v is not
  // assigned.
  bool Get(const char *name, QString &v) {
    pugi::xml_node c = ChildNoCase(N, name);
    return c && NodeValue(c, v);
  }
  void Bool(const char *n, bool &v) override {
    QString t;
    if (!Get(n, t)) return;
    // Any other text, such as "yes" or "1", leaves the flag unchanged.
    if (SameText(t, QStringLiteral("True"))) v = true;
    else if (SameText(t, QStringLiteral("False"))) v = false;
  }
  void Int(const char *n, int &v) override {
    QString t;
    double d;
    // Goes through the float parser, so "2.6" gives 3 and "1e3" gives 1000. NaN, infinity and
    // magnitudes of 2147483647 or more leave v unchanged.
    if (Get(n, t) && ParseFloat(t, d) && std::isfinite(d) && std::fabs(d) < 2147483647.0) v = int(std::lround(d));
  }
  void Float(const char *n, double &v) override {
    QString t;
    if (Get(n, t)) ParseFloat(t, v);
  }
  void Text(const char *n, QString &v) override {
    QString t;
    if (Get(n, t)) v = UnquoteText(t);
  }
  void Color(const char *n, QColor &v) override {
    QString t;
    // Unknown colour text leaves the colour unchanged, because ParseColor's result is ignored.
    if (Get(n, t)) ParseColor(t.trimmed(), v);
  }
  void Enum(const char *n, int &v, const char *const *names, int count) override {
    QString t;
    if (!Get(n, t)) return;
    t = t.trimmed();
    // A name matches without regard to case and becomes its position. A number is taken only when
    // it lies within 0..count-1.
    for (int i = 0; i < count; ++i)
      if (SameText(t, QString::fromLatin1(names[i]))) {
        v = i;
        return;
      }
    bool ok = false;
    int i = t.toInt(&ok);
    if (ok && i >= 0 && i < count) v = i;
  }
  void Object(const char *n, const std::function<void(TChartFiler &)> &define) override {
    // When the child element is missing, define is not run, so the whole sub-object keeps its
    // current values.
    if (pugi::xml_node c = ChildNoCase(N, n)) {
      TXmlReaderFiler sub(c);
      define(sub);
    }
  }
  pugi::xml_node N;
};

// Records only each property's name and kind; values are never read or written. Object does not
// run define, so nested properties are not listed, only the object's own name. FindChartProperty
// uses this to answer queries.
class TDescribeFiler : public TChartFiler {
public:
  std::map<QString, TChartPropertyKind> Props; // upper-case names
  // Names are stored upper-cased so that lookups ignore case. A repeated name keeps its last kind.
  void Add(const char *n, TChartPropertyKind k) { Props[UpperCase(QString::fromLatin1(n))] = k; }
  void Bool(const char *n, bool &) override { Add(n, pkBoolean); }
  void Int(const char *n, int &) override { Add(n, pkInteger); }
  void Float(const char *n, double &) override { Add(n, pkFloat); }
  void Text(const char *n, QString &) override { Add(n, pkString); }
  void Color(const char *n, QColor &) override { Add(n, pkColor); }
  void Enum(const char *n, int &, const char *const *, int) override { Add(n, pkEnumeration); }
  void Object(const char *n, const std::function<void(TChartFiler &)> &) override { Add(n, pkObject); }
};

// Enum writes names[v] and reads a name back as its position, so each list's order fixes the
// stored integer of its enumeration.
const char *const PenStyleNames[] = {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear"};
const char *const BrushStyleNames[] = {"bsSolid",    "bsClear",      "bsHorizontal", "bsVertical",
                                       "bsFDiagonal", "bsBDiagonal", "bsCross",      "bsDiagCross"};
const char *const PointerStyleNames[] = {"psRectangle", "psCircle",       "psTriangle",      "psDownTriangle", "psCross",
                                         "psDiagCross", "psStar",         "psDiamond",       "psSmallDot",     "psNothing",
                                         "psLeftTriangle", "psRightTriangle", "psHexagon"};
const char *const AlignmentNames[] = {"laLeft", "laRight", "laTop", "laBottom"};
const char *const MarginUnitNames[] = {"muPercent", "muPixels"};
const char *const VertAxisNames[] = {"aLeftAxis", "aRightAxis", "aBothVertAxis", "aCustomVertAxis"};
const char *const HorizAxisNames[] = {"aTopAxis", "aBottomAxis", "aBothHorizAxis", "aCustomHorizAxis"};
const char *const OrderNames[] = {"loNone", "loAscending", "loDescending"};
const char *const CursorStyleNames[] = {"cssHorizontal", "cssVertical", "cssBoth"};

// Points as "x y" pairs separated by ";", a null point marked " N".
QString PointsText(TChartSeries &s) {
  QString r;
  // This is only a capacity estimate of about 12 characters per point.
  r.reserve(s.Count() * 12);
  for (int i = 0; i < s.Count(); ++i) {
    if (i) r += QLatin1Char(';');
    r += FloatText(s.XValues().Value(i)) + QLatin1Char(' ') + FloatText(s.YValues().Value(i));
    if (s.IsNull(i)) r += QStringLiteral(" N");
  }
  return r;
}

// Appends to the series between BeginUpdate and EndUpdate. Entries with fewer than two fields, or
// with fields that do not parse, are skipped. For example, "0 1;bad;2 3 n" adds two points, the
// second of them null.
void ReadPoints(TChartSeries &s, const QString &text) {
  s.BeginUpdate();
  for (const QString &p : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList f = p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    double x = 0, y = 0;
    if (f.size() < 2 || !ParseFloat(f[0], x) || !ParseFloat(f[1], y)) continue;
    // The null marker is matched without regard to case. Fields after the third are ignored.
    if (f.size() > 2 && SameText(f[2], QStringLiteral("N"))) s.AddNullXY(x, y);
    else s.AddXY(x, y);
  }
  s.EndUpdate();
}

// Joins the values with ";" and no null markers. Its length need not match the point count,
// because LoadFromXML pads or cuts it.
QString ListText(const TChartValueList &l) {
  QStringList parts;
  for (double v : l.Values) parts << FloatText(v);
  return parts.join(QLatin1Char(';'));
}

} // namespace

// ---- DefineProperties ---------------------------------------------------------------------

void TChartPen::DefineProperties(TChartFiler &F) {
  // The same method serves the writer, the reader and the describer, so the order of calls here is
  // the order of elements in the XML.
  F.Color("Color", Color);
  F.Int("Width", Width);
  F.EnumOf("Style", Style, PenStyleNames);
  F.Bool("Visible", Visible);
  F.Bool("SmallDots", SmallDots);
}

void TChartBrush::DefineProperties(TChartFiler &F) {
  F.Color("Color", Color);
  F.EnumOf("Style", Style, BrushStyleNames);
}

void TSeriesPointer::DefineProperties(TChartFiler &F) {
  F.Bool("Visible", Visible);
  F.EnumOf("Style", Style, PointerStyleNames);
  F.Int("HorizSize", HorizSize);
  F.Int("VertSize", VertSize);
  F.Color("Color", Color);
}

void TChartTitle::DefineProperties(TChartFiler &F) {
  F.Text("Text", Text);
  F.Bool("Visible", Visible);
  F.Int("FontSize", FontSize);
}

void TChartAxisTitle::DefineProperties(TChartFiler &F) {
  F.Text("Caption", Caption);
  F.Bool("Visible", Visible);
  F.Int("Angle", Angle);
  F.Int("FontSize", FontSize);
}

void TChartAxis::DefineProperties(TChartFiler &F) {
  // Only custom axes store their orientation and side. The four standard axes keep theirs from
  // their fixed slots.
  if (FCustom) {
    F.Bool("Horizontal", FHorizontal);
    F.Bool("OtherSide", FOtherSide);
  }
  F.Bool("Visible", FVisible);
  F.Float("StartPosition", FStartPosition);
  F.Float("EndPosition", FEndPosition);
  F.Float("PositionPercent", FPositionPercent);
  F.Bool("AutomaticMinimum", FAutomaticMinimum);
  F.Bool("AutomaticMaximum", FAutomaticMaximum);
  F.Float("Minimum", FMinimum);
  F.Float("Maximum", FMaximum);
  F.Bool("Inverted", FInverted);
  F.Bool("Logarithmic", FLogarithmic);
  F.Float("Increment", FIncrement);
  F.Text("DateTimeFormat", FDateTimeFormat);
  F.Object("Title", [this](TChartFiler &G) { FTitle.DefineProperties(G); });
  F.Bool("LabelsVisible", FLabelsVisible);
  F.Int("LabelsSize", FLabelsSize);
  F.Int("TitleSize", FTitleSize);
  F.Bool("GridVisible", FGridVisible);
  F.Color("AxisColor", FAxisColor);
}

void TChartValueList::DefineProperties(TChartFiler &F) {
  F.Text("Name", FName);
  F.Text("ValueSource", FValueSource);
  // Readers that do not know it go by the name alone; files without it read as -1.
  F.Int("ValueColumn", FValueColumn);
  F.Bool("DateTime", FDateTime);
  F.EnumOf("Order", FOrder, OrderNames);
}

void TChartSeries::DefineProperties(TChartFiler &F) {
  F.Text("Title", FTitle);
  F.Color("SeriesColor", FColor);
  F.Bool("Active", FActive);
  F.Bool("ShowInLegend", FShowInLegend);
  F.Bool("ShowInEditor", FShowInEditor);
  F.Int("Tag", FTag);
  F.Object("LinePen", [this](TChartFiler &G) { FLinePen.DefineProperties(G); });
  F.Object("Pointer", [this](TChartFiler &G) { FPointer.DefineProperties(G); });
  F.Object("Brush", [this](TChartFiler &G) { FBrush.DefineProperties(G); });
  F.Object("AreaLinesPen", [this](TChartFiler &G) { FAreaLinesPen.DefineProperties(G); });
  F.Object("XValues", [this](TChartFiler &G) { XValues().DefineProperties(G); });
  F.Object("YValues", [this](TChartFiler &G) { YValues().DefineProperties(G); });
  F.EnumOf("VertAxis", FVertAxis, VertAxisNames);
  F.EnumOf("HorizAxis", FHorizAxis, HorizAxisNames);
  // Custom axes by their index among the chart's custom axes; -1 for none.
  auto index = [this](TChartAxis *a) { return a && FChart ? FChart->IndexOfAxis(a) - 4 : -1; };
  auto axis = [this](int i) { return FChart && i >= 0 && i < FChart->CustomAxisCount() ? FChart->CustomAxis(i) : nullptr; };
  // v and h carry values both ways. On writing they hold the current indexes. On reading, the file
  // may replace them, and the axes are then looked up again. This only finds axes that LoadFromXML
  // has already created.
  int v = index(FCustomVertAxis), h = index(FCustomHorizAxis);
  F.Int("CustomVertAxis", v);
  F.Int("CustomHorizAxis", h);
  FCustomVertAxis = axis(v);
  FCustomHorizAxis = axis(h);
  // A custom axis whose orientation does not match its role is dropped.
  if (FCustomVertAxis && FCustomVertAxis->Horizontal()) FCustomVertAxis = nullptr;
  if (FCustomHorizAxis && !FCustomHorizAxis->Horizontal()) FCustomHorizAxis = nullptr;
  // A custom axis choice that did not resolve falls back to a standard axis. For example, with two
  // custom axes, VertAxis aCustomVertAxis and CustomVertAxis 5 end as aLeftAxis.
  if (FVertAxis == aCustomVertAxis && !FCustomVertAxis) FVertAxis = aLeftAxis;
  if (FHorizAxis == aCustomHorizAxis && !FCustomHorizAxis) FHorizAxis = aBottomAxis;
}

void TPolarSeries::DefineProperties(TChartFiler &F) {
  // The base properties come first, so the polar extras follow them in the XML.
  TChartSeries::DefineProperties(F);
  F.Float("AngleIncrement", FAngleIncrement);
  F.Float("RotationAngle", FRotationAngle);
  F.Bool("ClockWiseLabels", FClockWiseLabels);
  F.Bool("CloseCircle", FCloseCircle);
  F.Bool("CircleLabels", FCircleLabels);
  F.Color("CircleBackColor", FCircleBackColor);
}

void TChartTool::DefineProperties(TChartFiler &F) {
  F.Bool("Active", FActive);
  F.Object("Pen", [this](TChartFiler &G) { FPen.DefineProperties(G); });
}

void TCursorTool::DefineProperties(TChartFiler &F) {
  TChartTool::DefineProperties(F);
  F.EnumOf("Style", FStyle, CursorStyleNames);
  F.Float("XValue", FXValue);
  F.Float("YValue", FYValue);
  F.Bool("FollowMouse", FFollowMouse);
  // Saved as the series' index in the chart, with -1 for none. FChart is dereferenced here, so the
  // tool needs a chart even to be described.
  int s = FChart->IndexOfSeries(FSeries);
  F.Int("Series", s);
  // An index out of range leaves the cursor with no series.
  FSeries = s >= 0 && s < FChart->SeriesCount() ? FChart->Series(s) : nullptr;
}

void TColorBandTool::DefineProperties(TChartFiler &F) {
  TChartTool::DefineProperties(F);
  int a = FChart->IndexOfAxis(FAxis);
  F.Int("Axis", a); // index among all axes: left, top, right, bottom, custom...
  // Unlike the cursor's series, an index out of range falls back to the left axis instead of none.
  // For example, index 7 on a chart with 6 axes gives the left axis.
  FAxis = a >= 0 && a < FChart->AxisCount() ? FChart->Axis(a) : FChart->LeftAxis();
  F.Float("StartValue", FStartValue);
  F.Float("EndValue", FEndValue);
  F.Color("Color", FColor);
  F.Int("Transparency", FTransparency);
  F.Bool("DrawBehind", FDrawBehind);
}

void TChartLegend::DefineProperties(TChartFiler &F) {
  F.Bool("Visible", FVisible);
  F.Bool("CheckBoxes", FCheckBoxes);
  F.EnumOf("Alignment", FAlignment, AlignmentNames);
  F.Color("Color", FColor);
  F.Bool("FrameVisible", FFrameVisible);
  F.Int("FontSize", FFontSize);
}

void TChart::DefineProperties(TChartFiler &F) {
  // Custom axes, series and tools are not defined here. SaveToXML and LoadFromXML handle them, and
  // FindChartProperty adds their names by hand.
  F.Object("Title", [this](TChartFiler &G) { FTitle.DefineProperties(G); });
  F.Object("Legend", [this](TChartFiler &G) { FLegend.DefineProperties(G); });
  F.Color("Color", FColor);
  F.Color("BackWallColor", FBackWallColor);
  F.Bool("BackWallTransparent", FBackWallTransparent);
  F.EnumOf("MarginUnits", FMarginUnits, MarginUnitNames);
  // The four margins, indexes 0..3, are stored left, top, right, bottom. Their unit follows
  // MarginUnits.
  F.Int("MarginLeft", FMargins[0]);
  F.Int("MarginTop", FMargins[1]);
  F.Int("MarginRight", FMargins[2]);
  F.Int("MarginBottom", FMargins[3]);
  // FAxes[0..3] are the standard axes, in the same order as the Axis index used by TColorBandTool.
  F.Object("LeftAxis", [this](TChartFiler &G) { FAxes[0]->DefineProperties(G); });
  F.Object("TopAxis", [this](TChartFiler &G) { FAxes[1]->DefineProperties(G); });
  F.Object("RightAxis", [this](TChartFiler &G) { FAxes[2]->DefineProperties(G); });
  F.Object("BottomAxis", [this](TChartFiler &G) { FAxes[3]->DefineProperties(G); });
}

// ---- Class registry -----------------------------------------------------------------------

namespace {
template <class T>
TChartClassInfo SeriesClass(const char *name) {
  TChartClassInfo c;
  c.Name = QString::fromLatin1(name);
  c.IsSeries = true;
  // The factory builds the concrete series with the given owner. FindChartProperty passes nullptr
  // for a throwaway instance.
  c.CreateSeries = [](TComponent *owner) -> TChartSeries * { return new T(owner); };
  return c;
}

const std::vector<TChartClassInfo> &ChartClasses() {
  // The list is built once, on the first call, and then shared. The two tool entries are neither
  // chart nor series and have no factory, so the series loader, the text writer and the property
  // lookup all skip them.
  static const std::vector<TChartClassInfo> classes = [] {
    std::vector<TChartClassInfo> v;
    TChartClassInfo chart;
    chart.Name = QStringLiteral("TChart");
    chart.IsChart = true;
    v.push_back(chart);
    v.push_back(SeriesClass<TLineSeries>("TLineSeries"));
    v.push_back(SeriesClass<TPointSeries>("TPointSeries"));
    v.push_back(SeriesClass<TAreaSeries>("TAreaSeries"));
    v.push_back(SeriesClass<THorizLineSeries>("THorizLineSeries"));
    v.push_back(SeriesClass<THorizAreaSeries>("THorizAreaSeries"));
    v.push_back(SeriesClass<TPolarSeries>("TPolarSeries"));
    TChartClassInfo tool;
    tool.Name = QStringLiteral("TCursorTool");
    v.push_back(tool);
    tool.Name = QStringLiteral("TColorBandTool");
    v.push_back(tool);
    return v;
  }();
  return classes;
}
} // namespace

// Matches without regard to case. The pointer refers into the static registry and stays valid for
// the rest of the program.
const TChartClassInfo *FindChartClass(const QString &Name) {
  for (const auto &c : ChartClasses())
    if (SameText(c.Name, Name)) return &c;
  return nullptr;
}

// For each registry class, the property map is built once by describing a default instance, and
// later calls reuse it. Tool classes, unknown classes and unknown names return false and leave
// Kind unassigned. Only top-level names are listed: "Title" is known, but "Title.Text" is not.
bool FindChartProperty(const QString &ClassName, const QString &Name, TChartPropertyKind &Kind) {
  static std::map<QString, std::map<QString, TChartPropertyKind>> cache;
  const TChartClassInfo *c = FindChartClass(ClassName);
  if (!c || !(c->IsChart || c->IsSeries)) return false;
  auto it = cache.find(c->Name);
  if (it == cache.end()) {
    TDescribeFiler d;
    if (c->IsChart) {
      // A default chart is created only so that its properties can be listed.
      TChart chart;
      chart.DefineProperties(d);
      d.Add("CustomAxes", pkObject);
      d.Add("Tools", pkObject);
    } else {
      // The throwaway series has no owner and is freed at the end of this block.
      std::unique_ptr<TChartSeries> s(c->CreateSeries(nullptr));
      s->DefineProperties(d);
      d.Add("ValueLists", pkObject);
    }
    // Keyed by the registry's spelling, so class names that differ only in case share one entry.
    it = cache.emplace(c->Name, std::move(d.Props)).first;
  }
  // Upper-casing the query makes the property name match without regard to case, like the stored
  // keys.
  auto p = it->second.find(UpperCase(Name));
  if (p == it->second.end()) return false;
  Kind = p->second;
  return true;
}

// ---- Save and load ------------------------------------------------------------------------

void TChart::SaveToXML(pugi::xml_node Node, bool WithData) {
  // Given a document node, this first creates the root element. The order of output is chart
  // properties, CustomAxes, series, then Tools, which is also the order LoadFromXML needs.
  if (Node.type() == pugi::node_document) Node = Node.append_child("TChart");
  TXmlWriterFiler w(Node);
  DefineProperties(w);
  // The element is written even when there are no custom axes. The text form then shows it as an
  // empty collection.
  pugi::xml_node axes = Node.append_child("CustomAxes");
  for (int i = 0; i < CustomAxisCount(); ++i) {
    TXmlWriterFiler a(axes.append_child("item"));
    CustomAxis(i)->DefineProperties(a);
  }
  for (TChartSeries *s : FSeries) {
    // Each series element is named after its class. This is how LoadFromXML and WriteTextObject
    // tell series apart from properties.
    pugi::xml_node sn = Node.append_child(s->ClassName().toLatin1().constData());
    TXmlWriterFiler sw(sn);
    s->DefineProperties(sw);
    pugi::xml_node lists = sn.append_child("ValueLists");
    // Lists 0 and 1 are X and Y. They are stored as the series' XValues and YValues objects, and
    // their data goes in the points text, so only the extra lists are written here.
    for (int i = 2; i < s->ValueListCount(); ++i) {
      pugi::xml_node item = lists.append_child("item");
      TXmlWriterFiler lw(item);
      s->ValueList(i).DefineProperties(lw);
      if (WithData) lw.Put("Data", ListText(s->ValueList(i)));
    }
    // Written after ValueLists. The loader looks it up by name, so its position does not matter.
    if (WithData) sw.Put("Data", PointsText(*s));
  }
  pugi::xml_node tools = Node.append_child("Tools");
  for (auto &t : FTools) {
    pugi::xml_node item = tools.append_child("item");
    TXmlWriterFiler tw(item);
    // ToolClass is read back first to decide which kind of tool to create.
    tw.Put("ToolClass", t->ClassName());
    t->DefineProperties(tw);
  }
}

QString TChart::SaveToXMLText(bool WithData) {
  pugi::xml_document doc;
  SaveToXML(doc.append_child("TChart"), WithData);
  std::ostringstream out;
  // Indented with two spaces, with no XML declaration, in UTF-8.
  doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return QString::fromStdString(out.str());
}

void TChart::LoadFromXML(pugi::xml_node Node) {
  // Given a document node, loading starts from its first element.
  if (Node.type() == pugi::node_document) Node = Node.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; });
  // Readers leave absent properties unchanged, so whatever ResetDefinition leaves in place is what
  // the file's missing properties end up with.
  ResetDefinition();
  TXmlReaderFiler r(Node);
  DefineProperties(r);
  // Custom axes first: series and tools refer to them by index.
  if (pugi::xml_node axes = ChildNoCase(Node, "CustomAxes"))
    for (pugi::xml_node item = axes.first_child(); item; item = item.next_sibling()) {
      if (!SameText(QString::fromUtf8(item.name()), QStringLiteral("item"))) continue;
      TXmlReaderFiler a(item);
      AddCustomAxis()->DefineProperties(a);
    }
  // Any element named after a registered series class becomes a series, in document order.
  // Properties, collections and unknown names are skipped.
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const TChartClassInfo *info = FindChartClass(QString::fromUtf8(c.name()));
    if (!info || !info->IsSeries) continue;
    TChartSeries *s = info->CreateSeries(this);
    AddSeries(s);
    TXmlReaderFiler sr(c);
    s->BeginUpdate();
    s->DefineProperties(sr);
    if (pugi::xml_node lists = ChildNoCase(c, "ValueLists"))
      for (pugi::xml_node item = lists.first_child(); item; item = item.next_sibling()) {
        if (!SameText(QString::fromUtf8(item.name()), QStringLiteral("item"))) continue;
        TXmlReaderFiler lr(item);
        // The extra lists are created before the points are read. Their data is filled in a second
        // pass below, because it is sized to the point count, which ReadPoints settles first.
        TChartValueList *l = s->AddValueList(QString());
        l->DefineProperties(lr);
      }
    QString data;
    if (sr.Get("Data", data)) ReadPoints(*s, data);
    if (pugi::xml_node lists = ChildNoCase(c, "ValueLists")) {
      // Starting at 2 pairs each item with the extra lists created above, in order. Items beyond
      // those lists are ignored.
      int i = 2;
      for (pugi::xml_node item = lists.first_child(); item && i < s->ValueListCount(); item = item.next_sibling()) {
        if (!SameText(QString::fromUtf8(item.name()), QStringLiteral("item"))) continue;
        TXmlReaderFiler lr(item);
        TChartValueList &l = s->ValueList(i++);
        if (lr.Get("Data", data)) {
          std::vector<double> v;
          for (const QString &p : data.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            double d = 0;
            // A value that does not parse stays 0 instead of being skipped, so later values keep
            // their positions.
            ParseFloat(p, d);
            v.push_back(d);
          }
          // The list is padded with zeros or cut to the point count. For example, with 3 points,
          // "1;2" gives 1,2,0, and "1;x;3;4" gives 1,0,3.
          v.resize(size_t(s->Count()), 0.0);
          l.Values = std::move(v);
        } else {
          // Without data, the list gets one zero per point.
          l.Values.assign(size_t(s->Count()), 0.0);
        }
      }
    }
    s->EndUpdate();
  }
  // Tools are read last, because cursors refer to series by index and colour bands refer to axes
  // by index.
  if (pugi::xml_node tools = ChildNoCase(Node, "Tools"))
    for (pugi::xml_node item = tools.first_child(); item; item = item.next_sibling()) {
      TXmlReaderFiler tr(item);
      QString cls;
      // Items without a ToolClass, or with an unknown one, are skipped.
      if (!tr.Get("ToolClass", cls)) continue;
      TChartTool *t = nullptr;
      if (SameText(cls, QStringLiteral("TCursorTool"))) t = AddCursorTool();
      else if (SameText(cls, QStringLiteral("TColorBandTool"))) t = AddColorBandTool();
      if (t) t->DefineProperties(tr);
    }
  // One redraw request is made after the whole chart has been loaded.
  Invalidate();
}

// ---- Component text form ------------------------------------------------------------------

namespace {

// Value elements become "path = value". Elements with "item" children become "path = <", then one
// "item"...“end” block per item, then ">". Other elements with children are flattened into dotted
// paths, and empty elements become an empty collection. For example, <Title><Text
// Value="'Hi'"/></Title> becomes Title.Text = 'Hi'.
void WriteTextProps(pugi::xml_node n, const QString &prefix, int depth, QStringList &out) {
  const QString pad(depth * 2, QLatin1Char(' '));
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const QString name = QString::fromUtf8(c.name());
    // Series elements are not properties. WriteTextObject emits them afterwards as nested objects.
    if (FindChartClass(name) && FindChartClass(name)->IsSeries) continue; // nested objects come after
    const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
    QString v;
    // When an element has both a Value and children, only the value is written.
    if (NodeValue(c, v)) {
      out << pad + path + QStringLiteral(" = ") + v;
    } else if (c.child("item")) {
      out << pad + path + QStringLiteral(" = <");
      for (pugi::xml_node item = c.child("item"); item; item = item.next_sibling("item")) {
        out << pad + QStringLiteral("  item");
        // Properties inside an item start a fresh path, indented two steps deeper than the
        // collection line.
        WriteTextProps(item, QString(), depth + 2, out);
        out << pad + QStringLiteral("  end");
      }
      out << pad + QStringLiteral("  >");
    } else if (c.first_child()) {
      WriteTextProps(c, path, depth, out);
    } else {
      out << pad + path + QStringLiteral(" = <");
      out << pad + QStringLiteral("  >");
    }
  }
}

void WriteTextObject(pugi::xml_node n, int depth, QStringList &out) {
  const QString pad(depth * 2, QLatin1Char(' '));
  // The XML element name, which is a class name, becomes the object line. No component name is
  // written.
  out << pad + QStringLiteral("object ") + QString::fromUtf8(n.name());
  WriteTextProps(n, QString(), depth + 1, out);
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    const TChartClassInfo *info = FindChartClass(QString::fromUtf8(c.name()));
    if (c.type() == pugi::node_element && info && info->IsSeries) WriteTextObject(c, depth + 1, out);
  }
  out << pad + QStringLiteral("end");
}

// The first character must be a letter or underscore, and the rest letters, digits or underscores.
// QChar's letter test also accepts non-ASCII letters.
bool IsIdent(const QString &s) {
  if (s.isEmpty() || !(s[0].isLetter() || s[0] == QLatin1Char('_'))) return false;
  for (QChar ch : s)
    if (!(ch.isLetterOrNumber() || ch == QLatin1Char('_'))) return false;
  return true;
}

// Text form to XML; raises EChartFileError(SChartInvalid) on a broken structure.
class TTextReader {
public:
  explicit TTextReader(const QString &text) {
    // Splits on any of the three line-break conventions, trims each line and drops blank ones.
    // Indentation therefore carries no meaning, and FPos counts only the lines with text.
    for (const QString &l : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
      const QString t = l.trimmed();
      if (!t.isEmpty()) FLines << t;
    }
  }
  bool AtEnd() const { return FPos >= FLines.size(); }
  // Callers must check AtEnd first. LoadFromText can peek safely because it has already rejected
  // blank text.
  const QString &Peek() const { return FLines[FPos]; }
  [[noreturn]] static void Invalid() { throw EChartFileError(QString::fromLatin1(SChartInvalid)); }

  void ReadObject(pugi::xml_node parent) {
    // Accepts "object TChart" as well as "object Chart1: TChart" or "Chart1:TChart". The class is
    // the part after the last colon of the last word, and the component name is dropped.
    const QStringList head = Peek().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (head.size() < 2 || !SameText(head[0], QStringLiteral("object"))) Invalid();
    QString cls = head.last();
    if (cls.contains(QLatin1Char(':'))) cls = cls.section(QLatin1Char(':'), -1).trimmed();
    if (!IsIdent(cls)) Invalid();
    ++FPos;
    pugi::xml_node n = parent.append_child(cls.toUtf8().constData());
    // The "end>" result is ignored, because an object body only accepts "end>" inside an item.
    ReadBody(n, false);
  }

  // Properties and nested objects up to "end"; inside an item, "end>" also closes the collection.
  bool ReadBody(pugi::xml_node n, bool item) {
    // objects and items recurse: a nesting no chart has is refused before the stack runs out
    if (FDepth >= kMaxNesting) Invalid();
    ++FDepth;
    const bool closed = ReadBodyLines(n, item);
    // Dropping the count on the way out keeps each sibling object at the same depth.
    --FDepth;
    return closed;
  }

  bool ReadBodyLines(pugi::xml_node n, bool item) {
    while (!AtEnd()) {
      const QString line = Peek();
      // Keywords are matched without regard to case. "end" returns false and "end>" returns true,
      // which tells ReadCollection that the collection is also closed.
      if (SameText(line, QStringLiteral("end"))) {
        ++FPos;
        return false;
      }
      if (item && SameText(line, QStringLiteral("end>"))) {
        ++FPos;
        return true;
      }
      // Objects are only allowed directly inside objects, not inside collection items.
      if (line.startsWith(QStringLiteral("object "), Qt::CaseInsensitive)) {
        if (item) Invalid();
        ReadObject(n);
        continue;
      }
      // The split is at the first '=', so values may themselves contain '='. A line with no '=' or
      // an empty name is rejected.
      int eq = int(line.indexOf(QLatin1Char('=')));
      if (eq <= 0) Invalid();
      const QString name = line.left(eq).trimmed();
      const QString value = line.mid(eq + 1).trimmed();
      ++FPos;
      // Dotted names build nested elements. For example, LeftAxis.Title.Caption = 'x' ends up
      // under LeftAxis/Title/Caption, and later lines reuse the children already created.
      pugi::xml_node target = PathNode(n, name);
      if (value.startsWith(QLatin1Char('<'))) ReadCollection(target, value);
      else if (value.startsWith(QLatin1Char('('))) ReadStrings(target, value);
      else target.append_attribute("Value").set_value(value.toUtf8().constData());
    }
    Invalid(); // no "end"
  }

  // "<>" is an empty collection. Otherwise each "item" line opens a body, and either a lone ">" or
  // an item's "end>" closes the collection. For example, "<", "item", "A = 1", "end>" gives one
  // item.
  void ReadCollection(pugi::xml_node n, const QString &first) {
    if (first == QStringLiteral("<>")) return;
    while (!AtEnd()) {
      const QString line = Peek();
      ++FPos;
      if (line == QStringLiteral(">")) return;
      // Only "item" lines, in any case, and the closing ">" may appear between items.
      if (!SameText(line, QStringLiteral("item"))) Invalid();
      if (ReadBody(n.append_child("item"), true)) return;
    }
    Invalid();
  }

  // Each line up to the one ending in ')' holds one string, and a trailing '+' is dropped. Strings
  // stay raw, quotes kept. For example, ('one' followed by 'two') gives two String elements. Lines
  // that end up empty, such as a lone "(", add nothing.
  void ReadStrings(pugi::xml_node n, QString line) {
    pugi::xml_node strings = n.append_child("Strings");
    line = line.mid(1);
    for (;;) {
      QString t = line.trimmed();
      bool last = t.endsWith(QLatin1Char(')'));
      if (last) t.chop(1);
      if (t.endsWith(QLatin1Char('+'))) t.chop(1);
      if (!t.trimmed().isEmpty())
        strings.append_child("String").append_attribute("Value").set_value(t.trimmed().toUtf8().constData());
      if (last) return;
      if (AtEnd()) Invalid();
      line = Peek();
      ++FPos;
    }
  }

  // Each dotted part must be an identifier. Existing children are matched without regard to case,
  // and missing ones are created.
  static pugi::xml_node PathNode(pugi::xml_node n, const QString &path) {
    for (const QString &part : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      if (!IsIdent(part)) Invalid();
      const QByteArray name = part.toUtf8();
      pugi::xml_node c = ChildNoCase(n, name.constData());
      n = c ? c : n.append_child(name.constData());
    }
    return n;
  }

private:
  static constexpr int kMaxNesting = 64;
  QStringList FLines;
  qsizetype FPos = 0;
  int FDepth = 0;
};

} // namespace

// Works on the XML tree alone: the root element becomes the outer object, and the output lines are
// joined by CRLF with a final CRLF.
QString TChart::XMLToText(pugi::xml_node Node) {
  if (Node.type() == pugi::node_document) Node = Node.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; });
  QStringList out;
  WriteTextObject(Node, 0, out);
  return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The text is first turned into XML, and the loaded chart is built from that, so both forms accept
// the same properties. Every error is thrown before LoadFromXML runs, which leaves the current
// chart untouched. Lines after the root object's "end" are ignored.
void TChart::LoadFromText(const QString &Text) {
  if (Text.trimmed().isEmpty()) throw EChartFileError(QString::fromLatin1(SChartEmptyFile));
  TTextReader reader(Text);
  const QStringList head = reader.Peek().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (head.size() < 2 || !SameText(head[0], QStringLiteral("object")))
    throw EChartFileError(QString::fromLatin1(SChartWrongFormat));
  pugi::xml_document doc;
  reader.ReadObject(doc);
  const TChartClassInfo *info = FindChartClass(QString::fromUtf8(doc.document_element().name()));
  // The root must be the registry's chart class, "TChart" in any case; a text whose root is a
  // series is refused.
  if (!info || !info->IsChart) throw EChartFileError(QString::fromLatin1(SChartInvalid));
  LoadFromXML(doc.document_element());
}
