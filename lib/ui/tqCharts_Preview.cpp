// The preview draws the paper scaled into its panel; the chart is drawn once at the image size
// and stretched onto the paper, so dragging the margins only repaints.
#include "tqCharts_Preview.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "SysUtils.h"
#include "tqFunctions.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

// Points at the first preview form constructed; that form's destructor clears it again, and later
// forms leave it unchanged.
TChartPreviewForm *ChartPreviewForm = nullptr;

namespace {

// The pack's export formats in registration order: description and masks.
const struct {
  // Masks are separated by semicolons. They feed the export dialog's filter and also decide the
  // format from a chosen file's extension.
  const char *Description, *Masks;
  TChartExportFormat Format;
} ExportFormats[] = {
    {"PNG Image", "*.png", efPNG},
    {"JPEG Image", "*.jpg;*.jpeg", efJPEG},
    {"Bitmap", "*.bmp", efBMP},
    {"PDF Document", "*.pdf", efPDF},
};

// Forwards the panel's paint and mouse events to the form, each inside Guarded. Mouse tracking is
// on so move events arrive with no button held, which lets the form set the cursor shape over the
// margin edges.
class TPreviewPanel : public QWidget {
public:
  explicit TPreviewPanel(TChartPreviewForm *AForm) : QWidget(AForm), F(AForm) {
    setMouseTracking(true);
    setMinimumSize(200, 150);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    Guarded([&] { F->Preview_Paint(p); });
  }
  // Only the left button starts a drag, while releasing any button ends it.
  void mousePressEvent(QMouseEvent *e) override {
    if (e->button() == Qt::LeftButton) Guarded([&] { F->Preview_MouseDown(e->position().toPoint()); });
  }
  void mouseMoveEvent(QMouseEvent *e) override {
    Guarded([&] { F->Preview_MouseMove(e->position().toPoint()); });
  }
  void mouseReleaseEvent(QMouseEvent *) override {
    Guarded([&] { F->Preview_MouseUp(); });
  }

private:
  TChartPreviewForm *F;
};

// Shrinks the rectangle by D on every side; for example {0,0,100,80} inset by 20 becomes
// {20,20,80,60}.
TPreviewRect Inset(const TPreviewRect &R, int D) { return {R.Left + D, R.Top + D, R.Right - D, R.Bottom - D}; }

// Text that is not a number reads as 0, so an empty margin edit means a margin of 0 mm.
double EditFloat(const QLineEdit *E) { return StrToFloatDef(E->text().trimmed(), 0); }

// An image side the chart can be drawn at; the previous value otherwise.
int ImageSide(const QLineEdit *E, int Previous) {
  // Both non-numeric text and out-of-range values fall back to Previous; for example "0" or "abc"
  // keep the old side.
  const int v = StrToIntDef(E->text().trimmed(), Previous);
  return v >= 1 && v <= TChart::MaxImageSize ? v : Previous;
}

// Only the file-name part of FileName is tested, against each mask in turn; "out.jpeg" matches
// "*.jpg;*.jpeg" through the second mask.
bool MatchesMask(const QString &FileName, const QString &Masks) {
  for (const QString &m : Masks.split(QLatin1Char(';')))
    if (QDir::match(m, QFileInfo(FileName).fileName())) return true;
  return false;
}

bool Landscape() { return Printer().pageLayout().orientation() == QPageLayout::Landscape; }

} // namespace

// Returns the largest rectangle centred in R whose height to width is a to b; callers pass height
// first. A rectangle that is too tall keeps its width and gets height w*a/b; otherwise it keeps
// its height and gets width h*b/a. Example: R={0,0,200,100} with a=b=1 takes the second branch,
// giving width 100, left 50 and result {50,0,150,100}. A non-positive b in the first branch, or a
// in the second, leaves that side as it was.
TPreviewRect FitToRatio(const TPreviewRect &R, double a, double b) {
  const double w = R.Width(), h = R.Height();
  double left = R.Left, top = R.Top, right = R.Right, bottom = R.Bottom;
  if (h * b >= w * a) {
    const double nh = b <= 0 ? h : w * a / b;
    top = R.Top + (h - nh) / 2;
    bottom = top + nh;
  } else {
    const double nw = a <= 0 ? w : h * b / a;
    left = R.Left + (w - nw) / 2;
    right = left + nw;
  }
  return {RoundHalfAway(left), RoundHalfAway(top), RoundHalfAway(right), RoundHalfAway(bottom)};
}

// ---- Creation ----------------------------------------------------------------------------

TChartPreviewForm::TChartPreviewForm(TComponent *AOwner, QWidget *AParent) : QDialog(AParent), TComponent(AOwner) {
  setWindowTitle(QStringLiteral("Chart Preview"));
  setMinimumHeight(480);
  resize(900, 600);

  auto *main = new QVBoxLayout(this);
  auto *strip = new QHBoxLayout;
  main->addLayout(strip);
  Printers_List = new QComboBox;
  Printers_List->setMinimumWidth(160);
  strip->addWidget(Labelled(Printers_List, QStringLiteral("Printer:")));
  Printer_Setup_Button = new QPushButton(QStringLiteral("&Setup..."));
  strip->addWidget(Printer_Setup_Button);
  Paper_Size = new QComboBox;
  Paper_Size->addItems({QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5")});
  // The defaults are A4, landscape and 150 dots per inch; the printer's own paper list replaces
  // the paper names once the form is shown in print mode.
  Paper_Size->setCurrentIndex(1);
  strip->addWidget(Labelled(Paper_Size, QStringLiteral("Paper:")));
  Orientation = new QComboBox;
  Orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
  Orientation->setCurrentIndex(1);
  strip->addWidget(Labelled(Orientation, QStringLiteral("Orientation:")));
  Resolution = new QComboBox;
  Resolution->addItems(
      {QStringLiteral("96 dots per inch"), QStringLiteral("150 dots per inch"), QStringLiteral("300 dots per inch")});
  Resolution->setCurrentIndex(1);
  strip->addWidget(Labelled(Resolution, QStringLiteral("Quality:")));
  strip->addStretch(1);

  auto *middle = new QHBoxLayout;
  main->addLayout(middle, 1);
  auto *left = new QVBoxLayout;
  middle->addLayout(left);
  auto edit = [](const QString &text) {
    auto *e = new QLineEdit(text);
    e->setMaximumWidth(70);
    return e;
  };
  // The edits of all three groups stand in one column: one label column as wide as the widest.
  const QStringList captions{QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Top"),
                             QStringLiteral("Left"),  QStringLiteral("Bottom"), QStringLiteral("Right")};
  // Measures the widest caption so every group's first column gets the same minimum width, and the
  // edits line up across groups.
  int labelWidth = 0;
  for (const QString &c : captions)
    labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(c));
  auto grid = [labelWidth](QGroupBox *Group) {
    auto *g = new QGridLayout(Group);
    // Four pixels of padding follow the widest label; column 3 takes the spare width so the edits
    // keep their 70-pixel maximum.
    g->setColumnMinimumWidth(0, labelWidth + 4);
    g->setColumnStretch(3, 1);
    return g;
  };
  auto row = [](QGridLayout *Grid, QWidget *Control, const QString &Caption, const QString &After) {
    // Each call appends a row under the last one used, so rows appear in call order.
    const int r = Grid->rowCount();
    auto *label = new QLabel(Caption);
    label->setBuddy(Control);
    Grid->addWidget(label, r, 0);
    Grid->addWidget(Control, r, 1);
    Grid->addWidget(new QLabel(After), r, 2);
  };
  auto *image = new QGroupBox(QStringLiteral("Image Size"));
  auto *imageLayout = grid(image);
  // These start at "0" and are overwritten once Image_Size_Calculate accepts a size.
  Image_Width = edit(QStringLiteral("0"));
  Image_Height = edit(QStringLiteral("0"));
  row(imageLayout, Image_Width, QStringLiteral("Width"), QStringLiteral("(pixels)"));
  row(imageLayout, Image_Height, QStringLiteral("Height"), QStringLiteral("(pixels)"));
  Maintain_Aspect_Ratio = new QCheckBox(QStringLiteral("&Maintain Aspect Ratio"));
  imageLayout->addWidget(Maintain_Aspect_Ratio, imageLayout->rowCount(), 0, 1, 4);
  left->addWidget(image);
  Margins_Group = new QGroupBox(QStringLiteral("Margins"));
  auto *marginsLayout = grid(Margins_Group);
  Margins_Top = edit(QStringLiteral("15"));
  Margins_Left = edit(QStringLiteral("15"));
  Margins_Bottom = edit(QStringLiteral("15"));
  Margins_Right = edit(QStringLiteral("15"));
  row(marginsLayout, Margins_Top, QStringLiteral("Top"), QStringLiteral("(mm)"));
  row(marginsLayout, Margins_Left, QStringLiteral("Left"), QStringLiteral("(mm)"));
  row(marginsLayout, Margins_Bottom, QStringLiteral("Bottom"), QStringLiteral("(mm)"));
  row(marginsLayout, Margins_Right, QStringLiteral("Right"), QStringLiteral("(mm)"));
  Margins_Show = new QCheckBox(QStringLiteral("&Show Margins"));
  Margins_Show->setChecked(true);
  marginsLayout->addWidget(Margins_Show, marginsLayout->rowCount(), 0, 1, 4);
  left->addWidget(Margins_Group);
  Plot_Size = new QGroupBox(QStringLiteral("Plot Size"));
  auto *plotLayout = grid(Plot_Size);
  // The plot size defaults to 220 by 75 mm, which gives the non-print image size until the user
  // edits it.
  Paper_Width = edit(QStringLiteral("220"));
  Paper_Height = edit(QStringLiteral("75"));
  row(plotLayout, Paper_Width, QStringLiteral("Width"), QStringLiteral("(mm)"));
  row(plotLayout, Paper_Height, QStringLiteral("Height"), QStringLiteral("(mm)"));
  left->addWidget(Plot_Size);
  left->addStretch(1);
  Preview = new TPreviewPanel(this);
  middle->addWidget(Preview, 1);

  auto *buttons = new QHBoxLayout;
  main->addLayout(buttons);
  buttons->addStretch(1);
  Print_Button = new QPushButton(QStringLiteral("&Print"));
  Copy_Button = new QPushButton(QStringLiteral("&Copy"));
  Export_Button = new QPushButton(QStringLiteral("E&xport"));
  Cancel_Button = new QPushButton(QStringLiteral("Cancel"));
  for (QPushButton *b : {Print_Button, Copy_Button, Export_Button, Cancel_Button})
    buttons->addWidget(b);

  // The signal wiring in FormCreate needs every widget above to exist already.
  FormCreate();
  if (!ChartPreviewForm) ChartPreviewForm = this;
}

// Unregistering stops a chart that outlives the form from notifying a destroyed form.
TChartPreviewForm::~TChartPreviewForm() {
  if (FPanel) FPanel->RemoveFreeNotification(this);
  if (ChartPreviewForm == this) ChartPreviewForm = nullptr;
}

// Wraps the caption, the control and an optional trailing label in one box widget. SetMode hides a
// control together with its caption through the control's parentWidget(), which is this box.
QWidget *TChartPreviewForm::Labelled(QWidget *Control, const QString &Caption, const QString &After) {
  auto *box = new QWidget;
  auto *l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto *label = new QLabel(Caption);
  label->setBuddy(Control);
  l->addWidget(label);
  l->addWidget(Control);
  if (!After.isEmpty()) l->addWidget(new QLabel(After));
  l->addStretch(1);
  return box;
}

// Clears the re-entry flags, installs the default page-setup callback (true only when the dialog
// is accepted), sets the paper shadow and the dotted margin pen, then wires the signals.
void TChartPreviewForm::FormCreate() {
  FMarginsChanging = FPaperChanging = FImageChanging = false;
  PrinterSetup = [this](QPrinter &P) {
    QPageSetupDialog d(&P, this);
    return d.exec() == QDialog::Accepted;
  };
  FPaperShadowColor = QColor(0x80, 0x80, 0x80);
  FPaperShadow = 4;
  FMarginsPen = QPen(Qt::black, 0, Qt::DotLine);
  IDragged = pzNone;
  FAllowMove = FAllowResize = true;
  Maintain_Aspect_Ratio->setEnabled(false);

  // Every slot runs inside Guarded, so an exception raised by a handler is caught there instead of
  // passing back into the signal.
  auto guarded = [](auto f) { return [f] { Guarded(f); }; };
  connect(Printers_List, &QComboBox::currentIndexChanged, this, guarded([this] { Printer_Change(); }));
  connect(Printer_Setup_Button, &QPushButton::clicked, this, guarded([this] { Printer_Setup_Execute(); }));
  connect(Orientation, &QComboBox::currentIndexChanged, this, guarded([this] { Orientation_Change(); }));
  connect(Resolution, &QComboBox::currentIndexChanged, this, guarded([this] { Resolution_Change(); }));
  connect(Paper_Size, &QComboBox::currentIndexChanged, this, guarded([this] { Paper_Size_Change(Paper_Size); }));
  connect(Paper_Width, &QLineEdit::textChanged, this, guarded([this] { Paper_Size_Change(Paper_Width); }));
  connect(Paper_Height, &QLineEdit::textChanged, this, guarded([this] { Paper_Size_Change(Paper_Height); }));
  for (QLineEdit *e : {Margins_Top, Margins_Left, Margins_Bottom, Margins_Right})
    connect(e, &QLineEdit::textChanged, this, guarded([this, e] { Margins_Change(e); }));
  connect(Margins_Show, &QCheckBox::toggled, this, guarded([this] { Margins_Change(Margins_Show); }));
  connect(Image_Width, &QLineEdit::textChanged, this, guarded([this] { Image_Size_Change(); }));
  connect(Image_Height, &QLineEdit::textChanged, this, guarded([this] { Image_Size_Change(); }));
  connect(Maintain_Aspect_Ratio, &QCheckBox::toggled, this, guarded([this] { Image_Size_Calculate(); }));
  // Print, Copy and Export close the dialog only when they report success; a false result keeps it
  // open.
  connect(Print_Button, &QPushButton::clicked, this, guarded([this] {
            if (Print_Execute()) accept();
          }));
  connect(Copy_Button, &QPushButton::clicked, this, guarded([this] {
            if (Copy_Execute()) accept();
          }));
  connect(Export_Button, &QPushButton::clicked, this, guarded([this] {
            if (Export_Execute()) accept();
          }));
  connect(Cancel_Button, &QPushButton::clicked, this, guarded([this] { Cancel_Execute(); }));

  // Resolution_Change must run first so that FResolution is set before the margin and image sizes
  // are computed from it.
  Resolution_Change();
  Margins_Change(nullptr);
  SetMode(cpExport);
}

// ---- Mode and chart ----------------------------------------------------------------------

void TChartPreviewForm::SetMode(TPreviewMode Value) {
  // Each of Copy, Export and Print is shown only in its own mode. Printer, paper, orientation and
  // margin controls appear only when printing, and the quality choice is always visible.
  FMode = Value;
  const bool print = Value == cpPrint;
  Copy_Button->setVisible(Value == cpCopy);
  Export_Button->setVisible(Value == cpExport);
  Print_Button->setVisible(print);
  for (QWidget *w : {Paper_Size->parentWidget(), Orientation->parentWidget(), Printers_List->parentWidget(),
                     static_cast<QWidget *>(Printer_Setup_Button), static_cast<QWidget *>(Margins_Group)})
    w->setVisible(print);
  Resolution->parentWidget()->setVisible(true);
  Plot_Size->setTitle(print ? QStringLiteral("Paper Size") : QStringLiteral("Plot Size"));
  // Dropping the cached image forces the next paint to redraw the chart for the new mode.
  DropImage();
  Preview->update();
}

// Setting the same chart again does nothing. The free-notification registration lets Notification
// clear FPanel if the chart is destroyed while the form holds it.
void TChartPreviewForm::SetChart(TChart *Value) {
  if (FPanel == Value) return;
  if (FPanel) FPanel->RemoveFreeNotification(this);
  FPanel = Value;
  if (FPanel) FPanel->FreeNotification(this);
  // Keeping the aspect ratio needs the chart's own width and height, so the option is only
  // available with a chart.
  Maintain_Aspect_Ratio->setEnabled(FPanel != nullptr);
  DropImage();
  Preview->update();
}

// When the watched chart is removed, the form drops it and its cached image so painting and output
// stop using it.
void TChartPreviewForm::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPanel) {
    FPanel = nullptr;
    Maintain_Aspect_Ratio->setEnabled(false);
    DropImage();
    Preview->update();
  }
}

// Prepares the chart for output and shows the dialog modally. It records the legend check boxes,
// the chart colour, each series' legend and active flags and each tool's active flag. It then
// hides legend entries of inactive or empty series, turns off cursor tools and legend check boxes,
// and paints the background white. It returns true when an output action closed the dialog.
bool TChartPreviewForm::Execute(TChart *Chart, TPreviewMode Mode) {
  SetMode(Mode);
  SetChart(Chart);
  // The QPointer becomes null if the chart is deleted while the dialog runs, so the restore step
  // then does nothing.
  QPointer<TChart> chart(Chart);
  // What the preview changes, to be put back whatever happens.
  struct TSaved {
    QPointer<TChart> Chart;
    bool CheckBoxes = false;
    QColor Color;
    std::vector<std::pair<bool, bool>> Series; // show in legend, active
    std::vector<bool> Tools;
    // Runs when Execute returns or throws. Only indices present both now and when saved are
    // restored, so if series or tools were added or removed meanwhile, the common leading ones are
    // restored.
    ~TSaved() {
      if (!Chart) return;
      Chart->Legend().SetCheckBoxes(CheckBoxes);
      Chart->SetColor(Color);
      for (int i = 0; i < Chart->SeriesCount() && size_t(i) < Series.size(); ++i) {
        Chart->Series(i)->SetShowInLegend(Series[size_t(i)].first);
        Chart->Series(i)->SetActive(Series[size_t(i)].second);
      }
      for (int i = 0; i < Chart->ToolCount() && size_t(i) < Tools.size(); ++i)
        Chart->Tool(i)->SetActive(Tools[size_t(i)]);
      Chart->Invalidate();
    }
  } saved;
  // Without a chart, saved.Chart stays null and the destructor restores nothing.
  if (chart) {
    saved.CheckBoxes = chart->Legend().CheckBoxes();
    saved.Color = chart->Color();
    for (int i = 0; i < chart->SeriesCount(); ++i)
      saved.Series.emplace_back(chart->Series(i)->ShowInLegend(), chart->Series(i)->Active());
    for (int i = 0; i < chart->ToolCount(); ++i)
      saved.Tools.push_back(chart->Tool(i)->Active());
    saved.Chart = chart;
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TChartSeries *s = chart->Series(i);
      if (!s->Active() || s->Count() == 0) s->SetShowInLegend(false);
    }
    for (int i = 0; i < chart->ToolCount(); ++i)
      if (dynamic_cast<TCursorTool *>(chart->Tool(i))) chart->Tool(i)->SetActive(false);
    chart->Legend().SetCheckBoxes(false);
    chart->SetColor(Qt::white);
  }
  // The cached image would otherwise show the chart as it was before these changes.
  DropImage();
  return exec() == QDialog::Accepted;
}

// ---- Showing, printer and paper ----------------------------------------------------------

void TChartPreviewForm::showEvent(QShowEvent *Event) {
  // FormShow runs after the base class has shown the dialog; exceptions from it are caught by
  // Guarded.
  QDialog::showEvent(Event);
  Guarded([this] { FormShow(); });
}

void TChartPreviewForm::FormShow() {
  // Centres the dialog on its screen's available area.
  if (QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
  if (FMode == cpPrint) {
    const QStringList names = PrinterNames();
    {
      // Blocking signals stops each step of the refill from calling Printer_Change; it is called
      // once explicitly below.
      const QSignalBlocker block(Printers_List);
      Printers_List->clear();
      Printers_List->addItems(names);
      // With no printers there is no selection, and the print controls are disabled below.
      Printers_List->setCurrentIndex(names.isEmpty() ? -1 : PrinterIndex());
    }
    for (QWidget *w : {static_cast<QWidget *>(Print_Button), static_cast<QWidget *>(Printer_Setup_Button),
                       static_cast<QWidget *>(Printers_List)})
      w->setEnabled(!names.isEmpty());
    Printer_Change();
  } else {
    Image_Size_Calculate();
  }
}

// Loads the selected printer's paper list into FPaperInfos and fills the paper choice with its
// distinct names. The previous paper is kept when the new printer has a paper of the same name,
// and otherwise nothing is selected. It then applies orientation and paper through
// Orientation_Change.
void TChartPreviewForm::Printer_Change() {
  GetPaperInfos(FPaperInfos, Printers_List->currentIndex());
  const QString current = Paper_Size->currentText();
  {
    const QSignalBlocker block(Paper_Size);
    // FPaperChanging backs up the signal blocker, so Paper_Size_Change ignores any call made while
    // the list is rebuilt.
    FPaperChanging = true;
    Paper_Size->clear();
    QStringList names;
    for (const TPaperInfo &p : FPaperInfos)
      if (!names.contains(p.papername)) names << p.papername;
    Paper_Size->addItems(names);
    Paper_Size->setCurrentIndex(int(names.indexOf(current)));
    FPaperChanging = false;
  }
  Orientation_Change();
}

// A cancelled or absent setup leaves everything as it was. Otherwise the printer list, page info,
// orientation and paper choice are re-read from the printer with their signals blocked, so none of
// their handlers run midway. Paper_Size_Change then applies the result once.
void TChartPreviewForm::Printer_Setup_Execute() {
  if (!PrinterSetup || !PrinterSetup(Printer())) return;
  {
    const QSignalBlocker block(Printers_List);
    Printers_List->clear();
    Printers_List->addItems(PrinterNames());
    Printers_List->setCurrentIndex(PrinterIndex());
  }
  GetPrinterPageInfo(FPageInfo, -1);
  {
    const QSignalBlocker block(Orientation);
    Orientation->setCurrentIndex(Landscape() ? 1 : 0);
  }
  // The printer's paper code is matched against FPaperInfos' paperID to pick the paper name shown;
  // with no match the choice stays unchanged.
  const int code = Printer().pageLayout().pageSize().windowsId();
  for (const TPaperInfo &p : FPaperInfos)
    if (p.paperID == code) {
      const QSignalBlocker block(Paper_Size);
      Paper_Size->setCurrentIndex(Paper_Size->findText(p.papername));
      break;
    }
  Paper_Size_Change(Paper_Size);
}

// Applies the chosen orientation to the printer before Paper_Size_Change, which reads it back
// through Landscape() to swap the paper sides.
void TChartPreviewForm::Orientation_Change() {
  Printer().setPageOrientation(Orientation->currentIndex() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
  Paper_Size_Change(Orientation);
}

// A number of at least 1 extracted from the quality text becomes FResolution; otherwise the
// previous value stays.
void TChartPreviewForm::Resolution_Change() {
  QString text = Resolution->currentText();
  double v = 0;
  if (ExtractNumber(v, text, QChar(), QChar()) && v >= 1) FResolution = int(v);
  DropImage();
  Image_Size_Calculate();
}

// Edits to the plot width or height only recompute the image size. Any other sender looks up the
// selected paper by name (ignoring case), sets it on the printer and writes its size into the
// edits. A name with no match changes nothing.
void TChartPreviewForm::Paper_Size_Change(QObject *Sender) {
  if (FPaperChanging) return;
  if (Sender == Paper_Width || Sender == Paper_Height) {
    Image_Size_Calculate();
    return;
  }
  for (const TPaperInfo &p : FPaperInfos) {
    if (!SameText(p.papername, Paper_Size->currentText())) continue;
    SetPrinterPaperSize(short(p.paperID));
    GetPrinterPageInfo(FPageInfo, -1);
    // papersize is in tenths of a millimetre and its sides are swapped in landscape: A4 as (2100,
    // 2970) becomes (2970, 2100), shown as "297.0" and "210.0".
    FPlotSize = Landscape() ? QPoint(p.papersize.y(), p.papersize.x()) : p.papersize;
    // The flag makes the textChanged calls caused by these writes return at once, instead of
    // recomputing from half-updated edits.
    FPaperChanging = true;
    Paper_Width->setText(Format(QStringLiteral("%.1f"), {FPlotSize.x() / 10.0}));
    Paper_Height->setText(Format(QStringLiteral("%.1f"), {FPlotSize.y() / 10.0}));
    FPaperChanging = false;
    Image_Size_Calculate();
    return;
  }
}

void TChartPreviewForm::Margins_Change(QObject *Sender) {
  // Toggling the margin display only repaints, because the margins themselves are unchanged.
  if (Sender == Margins_Show) {
    Preview->update();
    return;
  }
  // Set while MarginsToEdits writes values from a drag; re-reading the edits would round the
  // dragged margins to one decimal mid-drag.
  if (FMarginsChanging) return;
  FPrintMargins.Top = EditFloat(Margins_Top);
  FPrintMargins.Left = EditFloat(Margins_Left);
  FPrintMargins.Bottom = EditFloat(Margins_Bottom);
  FPrintMargins.Right = EditFloat(Margins_Right);
  Image_Size_Calculate();
}

void TChartPreviewForm::MarginsToEdits() {
  // Each margin is written with one decimal, for example 15 becomes "15.0".
  FMarginsChanging = true;
  Margins_Top->setText(Format(QStringLiteral("%.1f"), {FPrintMargins.Top}));
  Margins_Left->setText(Format(QStringLiteral("%.1f"), {FPrintMargins.Left}));
  Margins_Bottom->setText(Format(QStringLiteral("%.1f"), {FPrintMargins.Bottom}));
  Margins_Right->setText(Format(QStringLiteral("%.1f"), {FPrintMargins.Right}));
  FMarginsChanging = false;
}

// ---- Image size --------------------------------------------------------------------------

void TChartPreviewForm::Image_Size_Calculate() {
  // FImageChanging stops the image-size edits written below from running Image_Size_Change; TClear
  // resets it even if an exception leaves early.
  FImageChanging = true;
  struct TClear {
    bool &Flag;
    ~TClear() { Flag = false; }
  } clear{FImageChanging};
  // The plot size is kept in tenths of a millimetre, so "220" becomes 2200.
  FPlotSize = QPoint(RoundHalfAway(EditFloat(Paper_Width) * 10), RoundHalfAway(EditFloat(Paper_Height) * 10));
  const double r = FResolution, w = FPlotSize.x() / 10.0, h = FPlotSize.y() / 10.0;
  TPreviewRect rect;
  // When printing, the rectangle is the printable area in pixels at FResolution. At 150 dpi with
  // 220 mm width and 15 mm margins, Left is round(88.58)=89 and the width is
  // round((220-30)*150/25.4)=1122; a 75 mm height gives round(265.75)=266. For copy or export, a
  // plot side of zero or less keeps the current image size; otherwise 220 by 75 mm at 150 dpi
  // gives 1299 by 443 pixels.
  if (FMode == cpPrint) {
    const TPaperRect &m = FPrintMargins;
    rect.Left = RoundHalfAway(r * m.Left / 25.4);
    rect.Top = RoundHalfAway(r * m.Top / 25.4);
    rect.Right = rect.Left + RoundHalfAway((w - m.Left - m.Right) * r / 25.4);
    rect.Bottom = rect.Top + RoundHalfAway((h - m.Top - m.Bottom) * r / 25.4);
  } else if (FPlotSize.x() <= 0 || FPlotSize.y() <= 0) {
    rect = {0, 0, FImageWidth, FImageHeight};
  } else {
    rect = {0, 0, RoundHalfAway(w * r / 25.4), RoundHalfAway(h * r / 25.4)};
  }
  // With the aspect option, the rectangle shrinks to the chart's own height-to-width ratio,
  // centred.
  if (Maintain_Aspect_Ratio->isChecked() && FPanel) rect = FitToRatio(rect, FPanel->height(), FPanel->width());
  // Sizes beyond what a chart can be drawn at keep the previous image.
  if (rect.Width() > 32 && rect.Height() > 32 && rect.Width() <= TChart::MaxImageSize &&
      rect.Height() <= TChart::MaxImageSize) {
    // A size change invalidates the cached chart image; the same size keeps it.
    if (rect.Width() != FImageWidth || rect.Height() != FImageHeight) DropImage();
    FImageWidth = rect.Width();
    FImageHeight = rect.Height();
    Image_Width->setText(QString::number(FImageWidth));
    Image_Height->setText(QString::number(FImageHeight));
  }
  FImageChanging = false;
  // During a margin drag, Preview_MouseMove repaints after this call itself.
  if (!FDragImage) Preview_Invalidate();
}

void TChartPreviewForm::Image_Size_Change() {
  // Ignored while Image_Size_Calculate writes these edits. Typed sides outside 1 to the chart's
  // maximum keep their previous value; the plot size edits are not updated.
  if (FImageChanging) return;
  FImageWidth = ImageSide(Image_Width, FImageWidth);
  FImageHeight = ImageSide(Image_Height, FImageHeight);
  DropImage();
  Preview_Invalidate();
}

// ---- Drawing -----------------------------------------------------------------------------

void TChartPreviewForm::Preview_Invalidate() { Preview->update(); }

// Fills the panel, then places the paper 20 pixels inside it. For copy or export, the paper is
// inset a further 20 and shaped to the image's ratio, and the image fills it. For print, the paper
// is shaped to the plot size. Nothing more is drawn when the plot or the paper has no area.
void TChartPreviewForm::Preview_Paint(QPainter &Canvas) {
  Canvas.fillRect(Preview->rect(), Preview->palette().window());
  TPreviewRect paper = Inset({0, 0, Preview->width(), Preview->height()}, 20);
  if (FMode != cpPrint) {
    paper = FitToRatio(Inset(paper, 20), FImageHeight, FImageWidth);
    FImageRect = paper;
  } else {
    paper = FitToRatio(paper, FPlotSize.y(), FPlotSize.x());
  }
  FPaperRect = paper;
  if (FPlotSize.x() <= 0 || FPlotSize.y() <= 0 || paper.Width() <= 0 || paper.Height() <= 0) return;
  // Pixels per millimetre on each axis; for example 440 pixels across 220 mm gives 2. Dragging the
  // margins converts with these ratios.
  FPlotRatio = {paper.Width() / (FPlotSize.x() / 10.0), paper.Height() / (FPlotSize.y() / 10.0)};

  Canvas.fillRect(paper.ToQRect().translated(FPaperShadow, FPaperShadow), FPaperShadowColor);
  Canvas.fillRect(paper.ToQRect(), Qt::white);
  Canvas.setPen(QPen(Qt::black, 0));
  Canvas.drawRect(paper.ToQRect().adjusted(0, 0, -1, -1));

  // In print mode the image sits inside the paper, each margin scaled by the pixel-per-millimetre
  // ratio.
  if (FMode == cpPrint)
    FImageRect = {paper.Left + RoundHalfAway(FPrintMargins.Left * FPlotRatio.X),
                  paper.Top + RoundHalfAway(FPrintMargins.Top * FPlotRatio.Y),
                  paper.Right - RoundHalfAway(FPrintMargins.Right * FPlotRatio.X),
                  paper.Bottom - RoundHalfAway(FPrintMargins.Bottom * FPlotRatio.Y)};
  // The chart is drawn only when no cached image exists; DropImage clears the cache whenever mode,
  // chart, resolution or size changes.
  if (FPanel && FImageBitmap.isNull() && FImageWidth >= 1 && FImageHeight >= 1)
    FImageBitmap = FPanel->DrawToImage(FImageWidth, FImageHeight);
  if (!FImageBitmap.isNull() && FImageRect.Width() > 0 && FImageRect.Height() > 0) {
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas.drawImage(FImageRect.ToQRect(), FImageBitmap);
  }
  // The dotted margin guides cross the whole paper. The left and top lines sit one pixel outside
  // the image edge.
  if (FMode == cpPrint && Margins_Show->isChecked()) {
    Canvas.setPen(FMarginsPen);
    const TPreviewRect &i = FImageRect;
    Canvas.drawLine(i.Left - 1, paper.Top, i.Left - 1, paper.Bottom - 1);
    Canvas.drawLine(i.Right, paper.Top, i.Right, paper.Bottom - 1);
    Canvas.drawLine(paper.Left, i.Top - 1, paper.Right - 1, i.Top - 1);
    Canvas.drawLine(paper.Left, i.Bottom, paper.Right - 1, i.Bottom);
  }
  if (FMode != cpPrint) {
    // The dotted frame around the image is grey with a chart and black without one.
    Canvas.setPen(QPen(FPanel ? Qt::gray : Qt::black, 0, Qt::DotLine));
    Canvas.drawRect(FImageRect.ToQRect().adjusted(-1, -1, 0, 0));
  }
}

// ---- Dragging the margins ----------------------------------------------------------------

TPreviewZone TChartPreviewForm::ZoneAt(const QPoint &P) const {
  // Each edge counts as hit within 4 pixels of its line, along its length plus 4. Corners are
  // tested before single edges. With resizing off, a point near an edge gives no zone rather than
  // a move, and only strictly inner points move the image, and only when moving is allowed.
  const TPreviewRect &r = FImageRect;
  const int x = P.x(), y = P.y();
  const bool alongX = x >= r.Left - 4 && x <= r.Right + 4, alongY = y >= r.Top - 4 && y <= r.Bottom + 4;
  const bool left = alongY && std::abs(x - r.Left) <= 4, right = alongY && std::abs(x - r.Right) <= 4;
  const bool top = alongX && std::abs(y - r.Top) <= 4, bottom = alongX && std::abs(y - r.Bottom) <= 4;
  if (FAllowResize) {
    if (left && top) return pzLeftTop;
    if (left && bottom) return pzLeftBottom;
    if (right && top) return pzRightTop;
    if (right && bottom) return pzRightBottom;
    if (left) return pzLeft;
    if (right) return pzRight;
    if (top) return pzTop;
    if (bottom) return pzBottom;
  } else if (left || right || top || bottom) {
    return pzNone;
  }
  if (FAllowMove && x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return pzImage;
  return pzNone;
}

void TChartPreviewForm::Preview_MouseDown(const QPoint &P) {
  // Dragging works only in print mode with the margins shown. A press outside every zone leaves
  // FDragImage false, so later moves only change the cursor.
  if (FMode != cpPrint || !Margins_Show->isChecked()) return;
  IDragged = ZoneAt(P);
  FDragImage = IDragged != pzNone;
  if (IDragged == pzImage) {
    FOldX = P.x();
    FOldY = P.y();
    // A move is measured from the press point and the rectangle at that moment, not step by step,
    // so rejected steps do not accumulate error.
    FOldRect = FImageRect;
  }
}

void TChartPreviewForm::Preview_MouseMove(const QPoint &P) {
  const TPreviewRect &paper = FPaperRect;
  if (!FDragImage) {
    // This table is indexed by the zone value, so its order must follow the zone enumeration.
    static const Qt::CursorShape shapes[] = {
        Qt::ArrowCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,
        Qt::SizeAllCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
    const bool active = FMode == cpPrint && Margins_Show->isChecked();
    Preview->setCursor(active ? shapes[ZoneAt(P)] : Qt::ArrowCursor);
    return;
  }
  const int x = P.x(), y = P.y();
  // Points outside the paper are ignored, which keeps every margin at zero or more.
  if (x < paper.Left || x > paper.Right || y < paper.Top || y > paper.Bottom) return;
  TPreviewRect r = FImageRect;
  const bool l = IDragged == pzLeft || IDragged == pzLeftTop || IDragged == pzLeftBottom;
  const bool rt = IDragged == pzRight || IDragged == pzRightTop || IDragged == pzRightBottom;
  const bool t = IDragged == pzTop || IDragged == pzLeftTop || IDragged == pzRightTop;
  const bool b = IDragged == pzBottom || IDragged == pzLeftBottom || IDragged == pzRightBottom;
  // An edge moves only while it stays on its own side of the opposite edge, so the image never
  // turns inside out.
  if (l && x < r.Right) r.Left = x;
  if (rt && x > r.Left) r.Right = x;
  if (t && y < r.Bottom) r.Top = y;
  if (b && y > r.Top) r.Bottom = y;
  if (IDragged == pzImage) {
    const int dx = x - FOldX, dy = y - FOldY;
    const TPreviewRect moved{FOldRect.Left + dx, FOldRect.Top + dy, FOldRect.Right + dx, FOldRect.Bottom + dy};
    // A move is applied only if the whole image stays on the paper; otherwise the image stays
    // where it was.
    if (moved.Left >= paper.Left && moved.Top >= paper.Top && moved.Right <= paper.Right &&
        moved.Bottom <= paper.Bottom)
      r = moved;
  }
  FImageRect = r;
  // Pixel distances become millimetres; a left edge 30 pixels inside the paper at 2 pixels per mm
  // gives a 15 mm margin.
  if (FPlotRatio.X > 0 && FPlotRatio.Y > 0) {
    FPrintMargins.Left = (r.Left - paper.Left) / FPlotRatio.X;
    FPrintMargins.Top = (r.Top - paper.Top) / FPlotRatio.Y;
    FPrintMargins.Right = (paper.Right - r.Right) / FPlotRatio.X;
    FPrintMargins.Bottom = (paper.Bottom - r.Bottom) / FPlotRatio.Y;
  }
  MarginsToEdits();
  Image_Size_Calculate();
  Preview->update();
}

void TChartPreviewForm::Preview_MouseUp() {
  IDragged = pzNone;
  FDragImage = false;
  Preview->update();
}

// ---- Output ------------------------------------------------------------------------------

bool TChartPreviewForm::Copy_Execute() {
  if (!FPanel) return false;
  FPanel->CopyToClipboard(StrToIntDef(Image_Width->text().trimmed(), FImageWidth),
                          StrToIntDef(Image_Height->text().trimmed(), FImageHeight));
  return true;
}

// Each filter entry is "description (masks)|masks", and the entries are joined with "|". The
// starting name is the last export, or "*.png". The initial filter index is 1-based, for the first
// format whose masks match that name.
bool TChartPreviewForm::Export_Execute() {
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Save;
  r.Title = QStringLiteral("Export Chart As");
  QStringList filters;
  for (const auto &f : ExportFormats)
    filters << QStringLiteral("%1 (%2)|%2").arg(QString::fromLatin1(f.Description), QString::fromLatin1(f.Masks));
  filters << QStringLiteral("All Files (*.*)|*.*");
  r.Filter = filters.join(QLatin1Char('|'));
  r.FileName = FExportName.isEmpty() ? QStringLiteral("*.png") : FExportName;
  for (int i = 0; i < int(std::size(ExportFormats)); ++i)
    if (MatchesMask(r.FileName, QString::fromLatin1(ExportFormats[i].Masks))) {
      r.FilterIndex = i + 1;
      break;
    }
  // A cancelled dialog or an empty result returns false and keeps the dialog open.
  if (!Dialogs().FileDialog(r) || r.Result.isEmpty()) return false;
  const QString name = r.Result;
  // The format is the one listing the extension among its masks (not merely within them).
  const QString mask = QStringLiteral("*.") + QFileInfo(name).suffix().toLower();
  // For example "chart.JPEG" gives the mask "*.jpeg", which the JPEG entry lists. An extension no
  // format lists raises an exception.
  int format = -1;
  for (int i = 0; i < int(std::size(ExportFormats)) && format < 0; ++i)
    if (QString::fromLatin1(ExportFormats[i].Masks).split(QLatin1Char(';')).contains(mask)) format = i;
  if (format < 0) throw Exception(QStringLiteral("Unable to detect format:") + name);
  // The chosen name and format are remembered before the chart check, so the next export starts
  // from them.
  FExportFormat = format;
  FExportName = name;
  if (!FPanel) return false;
  FPanel->ExportToFile(name, StrToIntDef(Image_Width->text().trimmed(), FImageWidth),
                       StrToIntDef(Image_Height->text().trimmed(), FImageHeight), ExportFormats[format].Format);
  return true;
}

// Prints the chart into the paper minus the margins, in printer pixels; at 600 dpi a 15 mm margin
// becomes round(354.33)=354. Full-page mode measures from the paper edge, matching the margins
// shown in the preview.
bool TChartPreviewForm::Print_Execute() {
  if (!FPanel) return false;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor on every exit, including the exceptions below.
  struct TRestore {
    ~TRestore() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  QPrinter &p = Printer();
  p.setFullPage(true);
  const double res = p.resolution();
  const QRect full = p.pageLayout().fullRectPixels(int(res));
  const TPaperRect &m = FPrintMargins;
  const int left = RoundHalfAway(m.Left * res / 25.4), top = RoundHalfAway(m.Top * res / 25.4);
  const QRect target(left, top, full.width() - left - RoundHalfAway(m.Right * res / 25.4),
                     full.height() - top - RoundHalfAway(m.Bottom * res / 25.4));
  if (target.width() < 1 || target.height() < 1) throw Exception(QStringLiteral("The margins leave no room to print"));
  // PDF output needs a file name. An empty file after printing is reported as a failure to write
  // it.
  const QString file = p.outputFormat() == QPrinter::PdfFormat ? p.outputFileName() : QString();
  if (p.outputFormat() == QPrinter::PdfFormat && file.isEmpty())
    throw Exception(QStringLiteral("No printer is selected"));
  FPanel->Print(&p, target);
  if (!file.isEmpty() && QFileInfo(file).size() == 0)
    throw Exception(QStringLiteral("Unable to write file \"%1\"").arg(file));
  return true;
}

// Closes the dialog as rejected; Execute then returns false.
void TChartPreviewForm::Cancel_Execute() { reject(); }
