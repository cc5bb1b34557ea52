#pragma once
// Our chart model: chart, axes (standard and custom, placed in percent bands), series of six
// kinds with named value lists and null points, cursor and colour-band tools, a legend with
// check boxes, and persistence of the whole chart as XML and as the component text form.
// TChart is also the widget: it draws the model through QCustomPlot.
#include "Component.h"
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <qcustomplot.h>
#include <vector>

class TChart;
class TChartSeries;
class TChartAxis;
class QPrinter;

// ---- Styles -------------------------------------------------------------------------------

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TSeriesPointerStyle {
  psRectangle, psCircle, psTriangle, psDownTriangle, psCross, psDiagCross, psStar, psDiamond,
  psSmallDot, psNothing, psLeftTriangle, psRightTriangle, psHexagon
};
enum TLegendAlignment { laLeft, laRight, laTop, laBottom };
enum TMarginUnits { muPercent, muPixels };
enum TVertAxis { aLeftAxis, aRightAxis, aBothVertAxis, aCustomVertAxis };
enum THorizAxis { aTopAxis, aBottomAxis, aBothHorizAxis, aCustomHorizAxis };
enum TChartListOrder { loNone, loAscending, loDescending };
enum TCursorToolStyle { cssHorizontal, cssVertical, cssBoth };
enum TChartExportFormat { efPNG, efJPEG, efBMP, efPDF };

// Reads or writes the properties of one object; the same DefineProperties serves saving,
// loading and listing, so every property round-trips by construction.
enum TChartPropertyKind { pkBoolean, pkInteger, pkFloat, pkString, pkEnumeration, pkColor, pkObject };
class TChartFiler {
public:
  virtual ~TChartFiler() = default;
  virtual void Bool(const char *Name, bool &Value) = 0;
  virtual void Int(const char *Name, int &Value) = 0;
  virtual void Float(const char *Name, double &Value) = 0;
  virtual void Text(const char *Name, QString &Value) = 0;
  virtual void Color(const char *Name, QColor &Value) = 0;
  virtual void Enum(const char *Name, int &Value, const char *const *Names, int Count) = 0;
  virtual void Object(const char *Name, const std::function<void(TChartFiler &)> &Define) = 0;
  template <class E, size_t N>
  void EnumOf(const char *Name, E &Value, const char *const (&Names)[N]) {
    int v = int(Value);
    Enum(Name, v, Names, int(N));
    Value = E(v);
  }
};

// Raised when a chart text or XML is not a chart; the three messages below.
class EChartFileError : public Exception { using Exception::Exception; };
extern const char *const SChartEmptyFile;   // "The chart file is empty"
extern const char *const SChartWrongFormat; // "Wrong chart file format"
extern const char *const SChartInvalid;     // "Invalid chart in file"

struct TChartPen {
  QColor Color = Qt::black;
  int Width = 1;
  TPenStyle Style = psSolid;
  bool Visible = true;
  bool SmallDots = false; // drawn as a solid line, as the styles table asks
  void DefineProperties(TChartFiler &F);
};

struct TChartBrush {
  QColor Color = Qt::white;
  TBrushStyle Style = bsSolid;
  void DefineProperties(TChartFiler &F);
};

struct TSeriesPointer {
  bool Visible = false;
  TSeriesPointerStyle Style = psRectangle;
  int HorizSize = 3;
  int VertSize = 3;
  QColor Color; // invalid: the series colour
  void DefineProperties(TChartFiler &F);
};

struct TChartTitle {
  QString Text;
  bool Visible = true;
  int FontSize = 10;
  void DefineProperties(TChartFiler &F);
};

struct TChartAxisTitle {
  QString Caption;
  bool Visible = true;
  int Angle = 0; // degrees; 90 reads bottom-up
  int FontSize = 9;
  void DefineProperties(TChartFiler &F);
};

// ---- Axes ---------------------------------------------------------------------------------

class TChartAxis {
public:
  TChartAxis(TChart *AChart, bool AHorizontal, bool AOtherSide, bool ACustom);
  TChart *ParentChart() const { return FChart; }
  bool IsCustom() const { return FCustom; }
  bool Horizontal() const { return FHorizontal; }
  void SetHorizontal(bool v) { if (FCustom) FHorizontal = v; }
  bool OtherSide() const { return FOtherSide; }
  void SetOtherSide(bool v) { if (FCustom) FOtherSide = v; }

  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  // Band along the axis' own direction, in percent of the plot (0 at the top or left).
  double StartPosition() const { return FStartPosition; }
  void SetStartPosition(double v) { FStartPosition = v; }
  double EndPosition() const { return FEndPosition; }
  void SetEndPosition(double v) { FEndPosition = v; }
  // Offset across the plot, in percent of its size (0 = at its side's edge).
  double PositionPercent() const { return FPositionPercent; }
  void SetPositionPercent(double v) { FPositionPercent = v; }

  bool Automatic() const { return FAutomaticMinimum && FAutomaticMaximum; }
  void SetAutomatic(bool v) { FAutomaticMinimum = FAutomaticMaximum = v; }
  bool AutomaticMinimum() const { return FAutomaticMinimum; }
  void SetAutomaticMinimum(bool v) { FAutomaticMinimum = v; }
  bool AutomaticMaximum() const { return FAutomaticMaximum; }
  void SetAutomaticMaximum(bool v) { FAutomaticMaximum = v; }
  double Minimum() const { return FMinimum; }
  void SetMinimum(double v) { FMinimum = v; }
  double Maximum() const { return FMaximum; }
  void SetMaximum(double v) { FMaximum = v; }
  void SetMinMax(double AMin, double AMax); // both ends manual
  bool Inverted() const { return FInverted; }
  void SetInverted(bool v) { FInverted = v; }
  // A logarithmic scale (positive values only; an automatic minimum stays above zero).
  bool Logarithmic() const { return FLogarithmic; }
  void SetLogarithmic(bool v) { FLogarithmic = v; }

  // Tick step: days on a date-time axis, values otherwise; 0 = automatic.
  double Increment() const { return FIncrement; }
  void SetIncrement(double v) { FIncrement = v; }
  // Label picture on a date-time axis ("hh:mm", "DD", "dd/mm/yyyy"); empty = by the step.
  const QString &DateTimeFormat() const { return FDateTimeFormat; }
  void SetDateTimeFormat(const QString &v) { FDateTimeFormat = v; }
  // Picture of the date that a date-time label at midnight shows instead, and that the first
  // label shows before its time, so that labels of times of day say which day they are on;
  // empty = none. Set by the layout at each draw, never saved.
  const QString &DayFormat() const { return FDayFormat; }
  void SetDayFormat(const QString &v) { FDayFormat = v; }
  // True when a series on this axis has date-time values in this direction.
  bool IsDateTime() const;

  TChartAxisTitle &Title() { return FTitle; }
  const TChartAxisTitle &Title() const { return FTitle; }
  bool LabelsVisible() const { return FLabelsVisible; }
  void SetLabelsVisible(bool v) { FLabelsVisible = v; }
  int LabelsSize() const { return FLabelsSize; } // pixels kept for labels; 0 = measured
  void SetLabelsSize(int v) { FLabelsSize = v; }
  int TitleSize() const { return FTitleSize; }   // pixels kept for the title; 0 = measured
  void SetTitleSize(int v) { FTitleSize = v; }
  // Width of the widest label at the last draw (-32768 before the first).
  int MaxLabelsWidth() const { return FMaxLabelsWidth; }
  // The labels at the last draw, in axis order (none while hidden).
  const QStringList &Labels() const { return FLabels; }
  bool GridVisible() const { return FGridVisible; }
  void SetGridVisible(bool v) { FGridVisible = v; }
  const QColor &AxisColor() const { return FAxisColor; }
  void SetAxisColor(const QColor &v) { FAxisColor = v; }

  // Range in use at the last draw (after automatic scaling).
  double DrawMinimum() const { return FDrawMin; }
  double DrawMaximum() const { return FDrawMax; }
  // Value at a widget pixel (X for horizontal, Y for vertical axes), after a draw.
  double CalcPosPoint(int Pixel) const;
  int CalcPosValue(double Value) const;

  void DefineProperties(TChartFiler &F);

private:
  friend class TChart;
  TChart *FChart;
  bool FHorizontal, FOtherSide, FCustom;
  bool FVisible = true;
  double FStartPosition = 0, FEndPosition = 100, FPositionPercent = 0;
  bool FAutomaticMinimum = true, FAutomaticMaximum = true;
  double FMinimum = 0, FMaximum = 0;
  bool FInverted = false, FLogarithmic = false;
  double FIncrement = 0;
  QString FDateTimeFormat, FDayFormat;
  TChartAxisTitle FTitle;
  bool FLabelsVisible = true;
  int FLabelsSize = 0, FTitleSize = 0;
  int FMaxLabelsWidth = -32768;
  QStringList FLabels;
  bool FGridVisible = true;
  QColor FAxisColor = Qt::black;
  double FDrawMin = 0, FDrawMax = 1;
  int FPixelStart = 0, FPixelEnd = 0; // band in widget pixels at the last draw
};

// ---- Series -------------------------------------------------------------------------------

// One list of values of a series, by name ("X", "Y", "Angle", "Radius" or an extra list such
// as "Record"). ValueSource names the data column it is filled from.
class TChartValueList {
public:
  explicit TChartValueList(QString AName) : FName(std::move(AName)) {}
  const QString &Name() const { return FName; }
  void SetName(const QString &v) { FName = v; }
  const QString &ValueSource() const { return FValueSource; }
  void SetValueSource(const QString &v) { FValueSource = v; }
  // The position of that column when it was chosen (-1: unknown), so that of two columns of
  // one name the chosen one is read.
  int ValueColumn() const { return FValueColumn; }
  void SetValueColumn(int v) { FValueColumn = v; }
  bool DateTime() const { return FDateTime; }
  void SetDateTime(bool v) { FDateTime = v; }
  TChartListOrder Order() const { return FOrder; }
  void SetOrder(TChartListOrder v) { FOrder = v; }
  int Count() const { return int(Values.size()); }
  double Value(int i) const { return Values.at(size_t(i)); }
  double MinValue() const; // over all values, nulls and -32768 included as stored
  double MaxValue() const;
  std::vector<double> Values;
  void DefineProperties(TChartFiler &F);

private:
  QString FName, FValueSource;
  int FValueColumn = -1;
  bool FDateTime = false;
  TChartListOrder FOrder = loNone;
};

// Base of the six kinds. A series belongs to one chart (ParentChart) and may be owned by
// another component (a chart window, or a template series for per-file copies).
class TChartSeries : public TComponent {
public:
  explicit TChartSeries(TComponent *AOwner = nullptr);
  ~TChartSeries() override;
  virtual QString ClassName() const = 0;
  virtual bool IsHorizontal() const { return false; } // values along X, keys along Y
  virtual bool IsPolar() const { return false; }
  virtual bool IsArea() const { return false; }
  virtual bool IsPoint() const { return false; }

  TChart *ParentChart() const { return FChart; }
  void SetParentChart(TChart *AChart);

  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &v) { FTitle = v; Changed(); }
  const QColor &SeriesColor() const { return FColor; }
  void SetSeriesColor(const QColor &v) { FColor = v; Changed(); }
  bool Active() const { return FActive; }
  void SetActive(bool v);
  bool ShowInLegend() const { return FShowInLegend; }
  void SetShowInLegend(bool v) { FShowInLegend = v; Changed(); }
  bool ShowInEditor() const { return FShowInEditor; }
  void SetShowInEditor(bool v) { FShowInEditor = v; }
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }

  TChartPen &LinePen() { return FLinePen; }
  TSeriesPointer &Pointer() { return FPointer; }
  TChartBrush &Brush() { return FBrush; }          // area fill
  TChartPen &AreaLinesPen() { return FAreaLinesPen; } // area outline

  TVertAxis VertAxis() const { return FVertAxis; }
  void SetVertAxis(TVertAxis v) { FVertAxis = v; }
  THorizAxis HorizAxis() const { return FHorizAxis; }
  void SetHorizAxis(THorizAxis v) { FHorizAxis = v; }
  TChartAxis *CustomVertAxis() const { return FCustomVertAxis; }
  void SetCustomVertAxis(TChartAxis *Axis); // also selects aCustomVertAxis (aLeftAxis for nil)
  TChartAxis *CustomHorizAxis() const { return FCustomHorizAxis; }
  void SetCustomHorizAxis(TChartAxis *Axis);
  // The axes the series is drawn on (custom ones resolved; nil for an unused side).
  TChartAxis *GetVertAxis() const;
  TChartAxis *GetHorizAxis() const;

  // Values: X is the horizontal coordinate (the angle of a polar series), Y the vertical
  // one (its radius). The mandatory list is the one the series plots as its values.
  TChartValueList &XValues() { return *FLists[0]; }
  TChartValueList &YValues() { return *FLists[1]; }
  TChartValueList &MandatoryValueList() { return IsHorizontal() ? XValues() : YValues(); }
  TChartValueList &NotMandatoryValueList() { return IsHorizontal() ? YValues() : XValues(); }
  int ValueListCount() const { return int(FLists.size()); }
  TChartValueList &ValueList(int i) { return *FLists.at(size_t(i)); }
  TChartValueList *AddValueList(const QString &Name); // an extra list, owned by the series

  int Count() const { return int(FLists[0]->Values.size()); }
  int AddXY(double X, double Y);
  int AddNullXY(double X, double Y); // a null point: the line breaks there
  bool IsNull(int Index) const { return FNull.at(size_t(Index)) != 0; }
  void Delete(int Index);
  void Clear();
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate();
  // Counts a data change, so the drawing copy is rebuilt; call after editing lists directly.
  void DataChanged();
  unsigned DataRevision() const { return FRevision; }
  // Changes only when points were deleted or edited, not when they were added at the end, so
  // a drawing copy can take in the new points alone.
  unsigned ResetRevision() const { return FResetRevision; }
  // Unique in the process, never reused: what a drawing copy is kept under (a new series may be
  // made in a freed one's memory, with revisions counted the same way).
  quint64 Serial() const { return FSerial; }

  virtual void DefineProperties(TChartFiler &F);

protected:
  void Changed();

private:
  friend class TChart;
  TChart *FChart = nullptr;
  QString FTitle;
  QColor FColor = Qt::red;
  bool FActive = true, FShowInLegend = true, FShowInEditor = true;
  int FTag = 0;
  TChartPen FLinePen, FAreaLinesPen;
  TSeriesPointer FPointer;
  TChartBrush FBrush;
  TVertAxis FVertAxis = aLeftAxis;
  THorizAxis FHorizAxis = aBottomAxis;
  TChartAxis *FCustomVertAxis = nullptr, *FCustomHorizAxis = nullptr;
  std::vector<std::unique_ptr<TChartValueList>> FLists;
  std::vector<char> FNull;
  int FUpdating = 0;
  unsigned FRevision = 0, FResetRevision = 0;
  const quint64 FSerial;
  void Appended();
};

class TLineSeries : public TChartSeries {
public:
  using TChartSeries::TChartSeries;
  QString ClassName() const override { return QStringLiteral("TLineSeries"); }
};
class TPointSeries : public TChartSeries {
public:
  explicit TPointSeries(TComponent *AOwner = nullptr);
  QString ClassName() const override { return QStringLiteral("TPointSeries"); }
  bool IsPoint() const override { return true; }
};
class TAreaSeries : public TChartSeries {
public:
  using TChartSeries::TChartSeries;
  QString ClassName() const override { return QStringLiteral("TAreaSeries"); }
  bool IsArea() const override { return true; }
};
class THorizLineSeries : public TChartSeries {
public:
  using TChartSeries::TChartSeries;
  QString ClassName() const override { return QStringLiteral("THorizLineSeries"); }
  bool IsHorizontal() const override { return true; }
};
class THorizAreaSeries : public TChartSeries {
public:
  using TChartSeries::TChartSeries;
  QString ClassName() const override { return QStringLiteral("THorizAreaSeries"); }
  bool IsHorizontal() const override { return true; }
  bool IsArea() const override { return true; }
};
// Angles in degrees in XValues ("Angle"), radii in YValues ("Radius").
class TPolarSeries : public TChartSeries {
public:
  explicit TPolarSeries(TComponent *AOwner = nullptr);
  QString ClassName() const override { return QStringLiteral("TPolarSeries"); }
  bool IsPolar() const override { return true; }
  TChartValueList &AngleValues() { return XValues(); }
  int AddPolar(double Angle, double Value) { return AddXY(Angle, Value); }
  double AngleIncrement() const { return FAngleIncrement; }
  void SetAngleIncrement(double v) { FAngleIncrement = v; }
  double RotationAngle() const { return FRotationAngle; } // where angle 0 points, degrees anticlockwise from east
  void SetRotationAngle(double v) { FRotationAngle = v; }
  bool ClockWiseLabels() const { return FClockWiseLabels; }
  void SetClockWiseLabels(bool v) { FClockWiseLabels = v; }
  bool CloseCircle() const { return FCloseCircle; }
  void SetCloseCircle(bool v) { FCloseCircle = v; }
  bool CircleLabels() const { return FCircleLabels; }
  void SetCircleLabels(bool v) { FCircleLabels = v; }
  const QColor &CircleBackColor() const { return FCircleBackColor; }
  void SetCircleBackColor(const QColor &v) { FCircleBackColor = v; }
  void DefineProperties(TChartFiler &F) override;

private:
  double FAngleIncrement = 30, FRotationAngle = 0;
  bool FClockWiseLabels = false, FCloseCircle = true, FCircleLabels = true;
  QColor FCircleBackColor;
};

// ---- Tools --------------------------------------------------------------------------------

class TChartTool {
public:
  explicit TChartTool(TChart *AChart) : FChart(AChart) {}
  virtual ~TChartTool() = default;
  virtual QString ClassName() const = 0;
  TChart *ParentChart() const { return FChart; }
  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  TChartPen &Pen() { return FPen; }
  virtual void DefineProperties(TChartFiler &F);

protected:
  TChart *FChart;
  bool FActive = true;
  TChartPen FPen;
};

// A line across the plot at XValue (vertical style) and/or YValue (horizontal style), on the
// axes of its series (the bottom and left axes without one); may follow the mouse.
class TCursorTool : public TChartTool {
public:
  explicit TCursorTool(TChart *AChart);
  QString ClassName() const override { return QStringLiteral("TCursorTool"); }
  TCursorToolStyle Style() const { return FStyle; }
  void SetStyle(TCursorToolStyle v) { FStyle = v; }
  double XValue() const { return FXValue; }
  void SetXValue(double v) { FXValue = v; }
  double YValue() const { return FYValue; }
  void SetYValue(double v) { FYValue = v; }
  bool FollowMouse() const { return FFollowMouse; }
  void SetFollowMouse(bool v) { FFollowMouse = v; }
  TChartSeries *Series() const { return FSeries; }
  void SetSeries(TChartSeries *v) { FSeries = v; }
  TChartAxis *GetHorizAxis() const;
  TChartAxis *GetVertAxis() const;
  TNotifyEvent OnChange; // after the mouse moved the cursor
  void DefineProperties(TChartFiler &F) override;

private:
  friend class TChart;
  TCursorToolStyle FStyle = cssBoth;
  double FXValue = 0, FYValue = 0;
  bool FFollowMouse = false;
  TChartSeries *FSeries = nullptr;
};

// A band from StartValue to EndValue of an axis, across the whole plot.
class TColorBandTool : public TChartTool {
public:
  explicit TColorBandTool(TChart *AChart);
  QString ClassName() const override { return QStringLiteral("TColorBandTool"); }
  TChartAxis *Axis() const { return FAxis; }
  void SetAxis(TChartAxis *v) { FAxis = v; }
  double StartValue() const { return FStartValue; }
  void SetStartValue(double v) { FStartValue = v; }
  double EndValue() const { return FEndValue; }
  void SetEndValue(double v) { FEndValue = v; }
  const QColor &Color() const { return FColor; }
  void SetColor(const QColor &v) { FColor = v; }
  int Transparency() const { return FTransparency; } // percent
  void SetTransparency(int v) { FTransparency = v; }
  bool DrawBehind() const { return FDrawBehind; }
  void SetDrawBehind(bool v) { FDrawBehind = v; }
  void DefineProperties(TChartFiler &F) override;

private:
  friend class TChart;
  TChartAxis *FAxis = nullptr;
  double FStartValue = 0, FEndValue = 0;
  QColor FColor = QColor(0xC0, 0xC0, 0xC0);
  int FTransparency = 50;
  bool FDrawBehind = true;
};

// ---- Legend -------------------------------------------------------------------------------

class TChartLegend {
public:
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool CheckBoxes() const { return FCheckBoxes; }
  void SetCheckBoxes(bool v) { FCheckBoxes = v; }
  TLegendAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TLegendAlignment v) { FAlignment = v; }
  const QColor &Color() const { return FColor; }
  void SetColor(const QColor &v) { FColor = v; }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool v) { FFrameVisible = v; }
  int FontSize() const { return FFontSize; }
  void SetFontSize(int v) { FFontSize = v; }
  void DefineProperties(TChartFiler &F);

private:
  bool FVisible = true, FCheckBoxes = false, FFrameVisible = true;
  TLegendAlignment FAlignment = laRight;
  QColor FColor = Qt::white;
  int FFontSize = 9;
};

// ---- Class registry -----------------------------------------------------------------------

struct TChartClassInfo {
  QString Name;
  bool IsChart = false;
  bool IsSeries = false;
  std::function<TChartSeries *(TComponent *)> CreateSeries; // series classes only
};
// Chart, series and tool classes by name, ignoring case; nil when unknown.
const TChartClassInfo *FindChartClass(const QString &Name);
// Whether Name is a published property of the chart or series class, and its kind.
bool FindChartProperty(const QString &ClassName, const QString &Name, TChartPropertyKind &Kind);

// ---- The chart ----------------------------------------------------------------------------

class TChart : public QCustomPlot, public TComponent {
public:
  explicit TChart(TComponent *AOwner = nullptr, QWidget *AParent = nullptr);
  ~TChart() override;
  virtual QString ClassName() const { return QStringLiteral("TChart"); }

  TChartTitle &Title() { return FTitle; }
  TChartLegend &Legend() { return FLegend; }
  const QColor &Color() const { return FColor; }
  void SetColor(const QColor &v) { FColor = v; }
  const QColor &BackWallColor() const { return FBackWallColor; }
  void SetBackWallColor(const QColor &v) { FBackWallColor = v; }
  bool BackWallTransparent() const { return FBackWallTransparent; }
  void SetBackWallTransparent(bool v) { FBackWallTransparent = v; }
  // A few words across the middle of the plot, wrapped to its width: why nothing is drawn. Empty
  // for none; a state of the window showing the chart, never stored with it.
  const QString &NoteText() const { return FNoteText; }
  void SetNoteText(const QString &v) { FNoteText = v; }
  TMarginUnits MarginUnits() const { return FMarginUnits; }
  void SetMarginUnits(TMarginUnits v) { FMarginUnits = v; }
  int MarginLeft() const { return FMargins[0]; }
  int MarginTop() const { return FMargins[1]; }
  int MarginRight() const { return FMargins[2]; }
  int MarginBottom() const { return FMargins[3]; }
  void SetMarginLeft(int v) { FMargins[0] = v; }
  void SetMarginTop(int v) { FMargins[1] = v; }
  void SetMarginRight(int v) { FMargins[2] = v; }
  void SetMarginBottom(int v) { FMargins[3] = v; }
  // Plot rectangle in widget pixels at the last draw (inside the margins).
  QRect ChartRect() const { return FChartRect; }
  // Polar series: where a point of angle (degrees) and radius lies in widget pixels at the last
  // draw; false when no polar circle has been drawn. The outer ring's radius and the ring step.
  bool PolarToPixel(const TChartSeries *Series, double Angle, double Radius, QPointF &Pixel) const;
  double PolarRadius() const;
  double PolarStep() const;

  TChartAxis *LeftAxis() { return FAxes[0].get(); }
  TChartAxis *TopAxis() { return FAxes[1].get(); }
  TChartAxis *RightAxis() { return FAxes[2].get(); }
  TChartAxis *BottomAxis() { return FAxes[3].get(); }
  // All axes: left, top, right, bottom, then the custom axes in creation order.
  int AxisCount() const { return int(FAxes.size()); }
  TChartAxis *Axis(int i) const { return FAxes.at(size_t(i)).get(); }
  int IndexOfAxis(const TChartAxis *Axis) const;
  int CustomAxisCount() const { return int(FAxes.size()) - 4; }
  TChartAxis *CustomAxis(int i) const { return FAxes.at(size_t(i + 4)).get(); }
  TChartAxis *AddCustomAxis(bool Horizontal = false);
  void DeleteCustomAxis(TChartAxis *Axis); // series and tools on it fall back to the standard axes

  int SeriesCount() const { return int(FSeries.size()); }
  TChartSeries *Series(int i) const { return FSeries.at(size_t(i)); }
  int IndexOfSeries(const TChartSeries *S) const;
  void AddSeries(TChartSeries *S);    // the series' owner stays as it is
  void RemoveSeries(TChartSeries *S); // detaches, does not free
  void FreeAllSeries();               // frees every series of the chart, whoever owns it

  int ToolCount() const { return int(FTools.size()); }
  TChartTool *Tool(int i) const { return FTools.at(size_t(i)).get(); }
  TCursorTool *AddCursorTool();
  TColorBandTool *AddColorBandTool();
  void DeleteTool(TChartTool *Tool);

  // Events: before each draw (layout passes such as a styler), after each draw, and after a
  // legend check box changed a series' active state.
  TNotifyEvent OnBeforeDrawChart;
  TNotifyEvent OnAfterDrawChart;
  TNotifyEvent OnLegendCheck;

  // Marks the chart for a redraw (queued); Repaint draws at once.
  void Invalidate();
  void Repaint();

  // ---- Persistence ----
  // Writes the chart as children of Node (without series data unless WithData); the first
  // child of a fresh element "TChart" when Node is a document.
  void SaveToXML(pugi::xml_node Node, bool WithData = false);
  QString SaveToXMLText(bool WithData = false); // a "TChart" element, no declaration
  // Replaces the chart's definition by the one under Node (the element of SaveToXML).
  void LoadFromXML(pugi::xml_node Node);
  // Replaces the chart's definition by its component text form ("object TChart ... end");
  // EChartFileError with one of the three messages when the text is not a chart.
  void LoadFromText(const QString &Text);
  // The component text form of an XML chart element, as the loader reads it back.
  static QString XMLToText(pugi::xml_node Node);
  // The chart's own properties (not axes collections, series or tools).
  void DefineProperties(TChartFiler &F);

  // ---- Output ----
  // Draws the chart at Width x Height pixels; sizes outside 1..16384 raise an Exception.
  QImage DrawToImage(int Width, int Height);
  // Draws the chart into Target on a paint device (printer, PDF writer, image).
  void DrawTo(QPaintDevice *Device, const QRect &Target);
  void ExportToFile(const QString &FileName, int Width, int Height);
  void ExportToFile(const QString &FileName, int Width, int Height, TChartExportFormat Format);
  void CopyToClipboard(int Width, int Height);
  void Print(QPrinter *Printer, const QRect &Target);
  static void CheckImageSize(int Width, int Height);
  static constexpr int MaxImageSize = 16384;

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool event(QEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  friend class TChartSeries;
  friend class TChartAxis;
  void ResetDefinition();
  void PostBuild();
  void SyncPlot();
  void DropPlottables();
  void KeepLabels(); // each axis' labels as just drawn
  void SeriesFreed(TChartSeries *S);
  void ToggleSeriesActive(TChartSeries *S);

  TChartTitle FTitle;
  TChartLegend FLegend;
  QColor FColor = Qt::white;
  QColor FBackWallColor = Qt::white;
  bool FBackWallTransparent = true;
  QString FNoteText;
  TMarginUnits FMarginUnits = muPixels;
  int FMargins[4] = {5, 5, 5, 5};
  QRect FChartRect;
  std::vector<std::unique_ptr<TChartAxis>> FAxes;
  std::vector<TChartSeries *> FSeries;
  std::vector<std::unique_ptr<TChartTool>> FTools;
  struct TDrawState;
  std::unique_ptr<TDrawState> FDraw;
  QObject *FPlottableHolder = nullptr; // the QObject parent of the plottables of the last draw
  bool FSyncing = false;
  bool FBuildPosted = false;
};
