#pragma once
// The chart print preview: a sheet of paper with the chart placed on it; printer, paper,
// orientation, resolution, margins and image size; the chart's rectangle can be dragged on the
// paper to set the margins. The same dialog copies the chart as a picture or exports it.
#include "Chart.h"
#include "Component.h"
#include "tqPrinters.h"
#include <QDialog>
#include <QImage>
#include <QPen>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

enum TPreviewMode { cpPrint, cpCopy, cpExport };
enum TPreviewZone {
  pzNone,
  pzLeft,
  pzTop,
  pzRight,
  pzBottom,
  pzImage,
  pzLeftTop,
  pzRightTop,
  pzLeftBottom,
  pzRightBottom
};

// A rectangle with exclusive right and bottom edges, as the drawing and dragging count them.
struct TPreviewRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
  bool operator==(const TPreviewRect &) const = default;
};

// Fits R to the ratio a : b (height : width), centred; edges rounded half away from zero.
TPreviewRect FitToRatio(const TPreviewRect &R, double a, double b);

class TChartPreviewForm : public QDialog, public TComponent {
public:
  explicit TChartPreviewForm(TComponent *AOwner = nullptr, QWidget *AParent = nullptr);
  ~TChartPreviewForm() override;

  // Runs the dialog on Chart; true when it was closed with OK (after printing, copying or
  // exporting). The chart's legend, colour, series and tool states are put back afterwards.
  bool Execute(TChart *Chart, TPreviewMode Mode);

  TPreviewMode Mode() const { return FMode; }
  void SetMode(TPreviewMode Value);
  TChart *Chart() const { return FPanel; }
  void SetChart(TChart *Value);
  int PaperShadow() const { return FPaperShadow; }
  void SetPaperShadow(int Value) { FPaperShadow = Value; }
  int ImageWidth() const { return FImageWidth; }
  int ImageHeight() const { return FImageHeight; }
  const TPreviewRect &PaperRect() const { return FPaperRect; }
  const TPreviewRect &ImageRect() const { return FImageRect; }
  TPaperPoint PlotRatio() const { return FPlotRatio; }
  // The printer set-up question; true when confirmed. Replaceable (tests, other front ends).
  std::function<bool(QPrinter &)> PrinterSetup;

  // Controls.
  QPushButton *Print_Button, *Cancel_Button, *Copy_Button, *Export_Button;
  QWidget *Preview;
  QComboBox *Resolution, *Paper_Size, *Orientation, *Printers_List;
  QPushButton *Printer_Setup_Button;
  QLineEdit *Image_Width, *Image_Height;
  QCheckBox *Maintain_Aspect_Ratio;
  QGroupBox *Margins_Group;
  QLineEdit *Margins_Top, *Margins_Left, *Margins_Bottom, *Margins_Right;
  QCheckBox *Margins_Show;
  QGroupBox *Plot_Size;
  QLineEdit *Paper_Width, *Paper_Height;

  // Event handlers.
  void FormShow();
  void Printer_Change();
  void Printer_Setup_Execute();
  void Orientation_Change();
  void Resolution_Change();
  void Paper_Size_Change(QObject *Sender);
  void Margins_Change(QObject *Sender);
  void Image_Size_Calculate();
  void Image_Size_Change();
  void Preview_Paint(QPainter &Canvas);
  void Preview_Invalidate();
  void Preview_MouseDown(const QPoint &P);
  void Preview_MouseMove(const QPoint &P);
  void Preview_MouseUp();
  // True when done (the buttons then close the dialog with OK).
  bool Copy_Execute();
  bool Export_Execute();
  bool Print_Execute();
  void Cancel_Execute();
  // The part of the image rectangle at P.
  TPreviewZone ZoneAt(const QPoint &P) const;

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void showEvent(QShowEvent *Event) override;

private:
  void FormCreate();
  void MarginsToEdits();
  QWidget *Labelled(QWidget *Control, const QString &Caption, const QString &After = QString());
  void DropImage() { FImageBitmap = QImage(); }

  TPreviewMode FMode = cpExport;
  int FResolution = 150;
  bool FMarginsChanging = false, FPaperChanging = false, FImageChanging = false;
  TPaperInfos FPaperInfos;
  TPageInfo FPageInfo;
  TPaperRect FPrintMargins{15, 15, 15, 15}; // millimetres
  QPoint FPlotSize;                         // tenths of a millimetre
  TPaperPoint FPlotRatio;                   // preview pixels per millimetre
  TPreviewRect FPaperRect, FImageRect;
  QImage FImageBitmap;
  int FImageWidth = 0, FImageHeight = 0;
  TChart *FPanel = nullptr;
  int FPaperShadow = 4;
  QColor FPaperShadowColor = QColor(0x80, 0x80, 0x80);
  QPen FMarginsPen;
  TPreviewZone IDragged = pzNone;
  bool FAllowMove = true, FAllowResize = true;
  bool FDragImage = false;
  int FOldX = 0, FOldY = 0;
  TPreviewRect FOldRect;
  QString FExportName;
  int FExportFormat = -1;
};

// The dialog's single instance (nil until created; cleared when it is destroyed).
extern TChartPreviewForm *ChartPreviewForm;
