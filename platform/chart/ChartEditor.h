#pragma once
// The chart's property editor: titles, legend, each axis' range (automatic or fixed),
// direction, scale and grid, and each series' colour, width, symbol and visibility. Every
// change goes straight into the chart and redraws it, so what is saved with the chart is what
// the user sees.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QPushButton;
class TChart;
class TChartAxis;
class TChartSeries;

class TChartEditor : public QDialog {
public:
  // ShowAllSeries also lists the series hidden from the editor (the per-file copies).
  explicit TChartEditor(TChart *Chart, QWidget *Parent = nullptr, bool ShowAllSeries = false);

  // The axes and series as listed, in the order of their lists.
  TChartAxis *AxisAt(int Index) const;
  TChartSeries *SeriesAt(int Index) const;
  static QString AxisName(TChart *Chart, const TChartAxis *Axis);

  QTabWidget *Pages;
  // Chart page.
  QLineEdit *Chart_Title;
  QCheckBox *Chart_Title_Visible, *Legend_Visible, *Legend_CheckBoxes;
  QComboBox *Legend_Alignment;
  // Axes page.
  QComboBox *Axis_List;
  QLineEdit *Axis_Title, *Axis_Minimum, *Axis_Maximum;
  QCheckBox *Axis_Visible, *Axis_Automatic, *Axis_Inverted, *Axis_Logarithmic, *Axis_Grid;
  // Series page.
  QComboBox *Series_List;
  QLineEdit *Series_Title, *Series_Color;
  QPushButton *Series_Color_Choose;
  QSpinBox *Series_Width;
  QComboBox *Series_Symbol;
  QCheckBox *Series_Visible;
  QPushButton *Close;

private:
  void LoadAxis();
  void LoadSeries();
  void ApplyChart();
  void ApplyAxis();
  void ApplySeries();
  TChart *FChart;
  std::vector<TChartAxis *> FAxes;
  std::vector<TChartSeries *> FSeries;
  bool FLoading = false;
};
