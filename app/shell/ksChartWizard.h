#pragma once
// The chart wizard: which columns of a data file a chart plots, against what, and in which
// colour, symbol, line and fill. It reads a file or a chart and builds the chart: series, one
// value axis per parameter, axis titles.
#include "Chart.h"
#include "ksChartStyler.h"
#include "tqColors.h"
#include "tqListWizard.h"
#include <QComboBox>
#include <QPointer>

class TksFile;
class TCustomChartForm;
class QColorDialog;

enum TChartType { csCustom, csTimeSeries, csProfile, csScatter, csPolar };
extern const char *const ChartTypeNames[5]; // "Custom", "TimeSeries", ...

// Style names, in the order of their values.
extern const QStringList SymbolNames; // 13
extern const QStringList PenNames;    // 7; 5 "None", 6 "Small Dots"
extern const QStringList BrushNames;  // 8; 1 "None"
constexpr int PenNone = 5, PenSmallDots = 6;

// The 19 colours every chart and values window offers, in order.
extern const TColor ChartPalette[19];
TColor PaletteColor(int Index, TColor Default);
QColor ToQColor(TColor Color); // invalid for clNone
TColor FromQColor(const QColor &Color);
// Lightness on the 0..255 scale moved by Delta, kept inside 0..255.
TColor ShiftLightness(TColor Color, int Delta);

// One series row of the wizard.
class TCustomChartWizardItem : public TComponent {
public:
  explicit TCustomChartWizardItem(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  QString FParameter, FAgainst, FUnits;
  // The file's columns the row was made from (-1: the first of the name), so that two columns
  // of one title are two series.
  int FParameterColumn = -1, FAgainstColumn = -1;
  TColor FColor = clRed;
  int FBrush = 1;  // brush name index; 1 = "None" makes a line series
  int FSymbol = 9; // "None"
  int FSize = 3;
  int FPen = 0;
  int FWidth = 1;
  bool FActive = true;

  void Assign(TChartSeries *Series);
  void AssignTo(TChartSeries *Series, TChartType ChartType);
};

class TCustomChartWizard : public TCustomListWizard {
  Q_OBJECT
public:
  explicit TCustomChartWizard(QWidget *AOwner = nullptr);
  ~TCustomChartWizard() override;

  QLabel *Series_Label;
  QComboBox *Series_Parameter, *Series_Against;
  QLabel *Parameter_Label, *Against_Label;
  QWidget *Style_Panel;
  QComboBox *Series_Colour, *Series_Symbol, *Series_Pen, *Series_Brush;
  TTabSheet *Preview_Page;
  TChart *Preview;

  TksFile *DataFile() const { return FDataFile; }
  void SetDataFile(TksFile *Value);
  TChartType ChartType() const { return FChartType; }
  void SetChartType(TChartType Value) { FChartType = Value; }
  QString IgnoreColumn, AgainstColumn, ParameterColumn;
  int Default_Symbol = 9, Default_Pen = 0, Default_Brush = 1;
  bool MultiParameter() const { return FMultiParameter; }
  TCustomChartWizardItem *Item(int Index) const { return dynamic_cast<TCustomChartWizardItem *>(GetItem(Index)); }

  // A data file (rebuilds the parameter lists and default rows) or a chart (one row per series).
  virtual void Assign(TksFile *Source);
  virtual void Assign(TChart *Source);
  // Either of the above by its type. A file after a chart only offers its columns: the rows
  // read from the chart stay, so a window's settings dialog shows that window's series.
  void Assign(TObject *Source) override;
  // Builds the chart from the rows.
  virtual void AssignTo(TChart *Chart);

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  void NextExecute(TObject *Sender) override;
  using TCustomListWizard::Execute;
  bool Execute(bool Wizard, int PageIndex) override;
  bool Apply() override;
  void Grid_SelectCell(TObject *Sender, int iCol, int iRow, bool &CanSelect) override;
  TComponent *InsertItem(int Index, const QString &Text) override;
  bool IsItem(int Index) override;
  virtual TColor NextColor(const QString &Parameter);
  // A new row's colour: the catalog's (or its base name's, lighter or darker for a maximum or
  // minimum), else the next colour.
  TColor DefaultColor(const QString &Parameter);
  // The file's column names: the Parameter and Against lists and the default rows.
  void LoadParameters(const QStringList &Names);
  // A control of the row editor changed: write it into the current row.
  void Series_Change(QObject *Control);

protected:
  void Grid_GetCell(TObject *Sender, int iCol, int iRow, QString &Value);
  void Grid_SetCell(TObject *Sender, int iCol, int iRow, const QString &Value);
  void Grid_DrawCell(TObject *Sender, int iCol, int iRow, QRect Rect, TGridDrawState State, QString &Text);
  void Grid_EditList(TObject *Sender, int iCol, int iRow, TStrings *Items);
  void RefreshStyleIcons();
  TChartAxis *AddParameterAxis(TChart *Chart, const QString &Name);

  TColor FActiveColor = clRed;
  TChartType FChartType = csCustom;
  bool FMultiParameter = true;
  int FNextColor = 0;
  TksFile *FDataFile = nullptr;
  TComponentWatch FFileWatch;
  int FChanging = 0;
  bool FRowsFromChart = false; // the rows were read from a chart since the wizard was last hidden
};

// Adds the settings' colour per parameter and the window captions.
class TChartWizard : public TCustomChartWizard {
  Q_OBJECT
public:
  using TCustomChartWizard::Assign;
  using TCustomChartWizard::AssignTo;
  using TCustomChartWizard::TCustomChartWizard;
  void Assign(TCustomChartForm *Source);
  // A chart window, then what the base takes.
  void Assign(TObject *Source) override;
  void AssignTo(TCustomChartForm *Form);
  TColor NextColor(const QString &Parameter) override;
  // The caption a window built by this wizard takes.
  QString WindowCaption() const;
};

class TTimeSeriesWizard : public TChartWizard {
  Q_OBJECT
public:
  using TChartWizard::TChartWizard;
  void FormCreate(TObject *Sender) override;
};
class TProfileWizard : public TChartWizard {
  Q_OBJECT
public:
  using TChartWizard::TChartWizard;
  void FormCreate(TObject *Sender) override;
};
class TScatterWizard : public TChartWizard {
  Q_OBJECT
public:
  using TChartWizard::TChartWizard;
  void FormCreate(TObject *Sender) override;
};
class TPolarWizard : public TChartWizard {
  Q_OBJECT
public:
  using TChartWizard::TChartWizard;
  void FormCreate(TObject *Sender) override;
};
