/*
 * Tide calibration frame and the wizard that hosts it. The frame offers no calibration, a site
 * calibration derived from two measured pressures against known heights, or a user calibration
 * with typed gain and offset. GetCommands turns the choice into #105 to #109 and #070 commands,
 * and Read fills the controls from the instrument's answers. GetReading runs an averaging session
 * while ReadingReceived, fed by the instrument's receive event, builds a running mean; the two
 * share the FGetting_ fields. Change recomputes gain, offset and the preview chart, guarded by
 * FChangeState, which Read also raises to batch its updates.
 */
#include "ksTideCalibration.h"
#include "Clock.h"
#include "ksFrames_internal.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Feet in one metre, used both to convert heights and gain when the units switch and to scale the
// gain hints.
constexpr double kFeetPerMetre = 3.28084;
const QString kMetres = u"Metres"_s, kFeet = u"Feet"_s, kDBar = u"dBar"_s;

// An edit's number as the user typed it; Default when it holds none.
double Num(const TtqEdit *Edit, double Default) {
  double v = 0;
  return TryUserToFloat(Edit->text(), v) ? v : Default;
}

// A number shown with the user's decimal separator.
QString Shown(const QString &Fmt, double Value) { return Format(Fmt, {Value}); }

TtqEdit *Edit(QWidget *Parent, const char *Name, const QString &Left, bool ReadOnly = false) {
  auto *e = new TtqEdit(Parent);
  e->setObjectName(QString::fromLatin1(Name));
  if (!Left.isEmpty()) e->LabelCaptions().SetLeft(Left);
  e->setReadOnly(ReadOnly);
  return e;
}

} // namespace

TfmeTideCalibration::TfmeTideCalibration(QWidget *AOwner) : TCustomConfigFrame(AOwner) {
  setObjectName(u"fmeTideCalibration"_s);
  auto *watch = new TFreeLink;
  // Forwards the instrument's free notification to Notification, so a destroyed instrument clears
  // FInstrument and the reading flags.
  watch->OnFree = [this](TComponent *C) { Notification(C, opRemove); };
  FWatch.reset(watch);

  None = new QRadioButton(u"No Calibration - Pressure Readings will be returned as Raw Pressure in dBar"_s, this);
  None->setObjectName(u"None"_s);
  None->setChecked(true);
  Site = new QRadioButton(u"Site Calibration - Derive a suitable OFFSET and GAIN by measuring the pressure"_s, this);
  Site->setObjectName(u"Site"_s);
  User = new QRadioButton(u"User Calibration - Specify a specific DATUM OFFSET and GAIN FACTOR"_s, this);
  User->setObjectName(u"User"_s);

  const QFontMetrics fm(font());
  // Rows are at least 22 pixels tall, or the font height plus 8; step adds a 6 pixel gap between
  // rows.
  const int h = std::max(22, fm.height() + 8), step = h + 6;

  Site_Panel = new TtqPanel(this);
  Site_Panel->setObjectName(u"Site_Panel"_s);
  Site_Panel->setFrameShape(QFrame::NoFrame);
  Site_Value_High = Edit(Site_Panel, "Site_Value_High", u"High:"_s);
  Site_Value_High->LabelCaptions().SetAbove(u"Height"_s);
  Site_Value_Low = Edit(Site_Panel, "Site_Value_Low", u"Low:"_s);
  Site_Reading_High = Edit(Site_Panel, "Site_Reading_High", QString(), true);
  Site_Reading_High->LabelCaptions().SetAbove(u"Pressure"_s);
  Site_Reading_Low = Edit(Site_Panel, "Site_Reading_Low", QString(), true);
  Site_Get_High = new QPushButton(u"<<"_s, Site_Panel);
  Site_Get_High->setObjectName(u"Site_Get_High"_s);
  Site_Get_Low = new QPushButton(u"<<"_s, Site_Panel);
  Site_Get_Low->setObjectName(u"Site_Get_Low"_s);
  Site_Offset = Edit(Site_Panel, "Site_Offset", u"Offset:"_s, true);
  Site_Gain = Edit(Site_Panel, "Site_Gain", u"Gain:"_s, true);
  const int left = fm.horizontalAdvance(u"Offset:"_s) + 8;
  const int top = fm.height() + 6;
  // the panel's 220 pixels: label, height, "<<", pressure
  const int valueW = (216 - left - 36) / 2;
  // With left at 50, valueW is (216-50-36)/2 = 65, the << button sits at 119, and the pressure
  // edit spans 151 to 216.
  Site_Value_High->setGeometry(left, top, valueW, h);
  Site_Get_High->setGeometry(left + valueW + 4, top, 28, h);
  Site_Reading_High->setGeometry(left + valueW + 36, top, valueW, h);
  Site_Value_Low->setGeometry(left, top + step, valueW, h);
  Site_Get_Low->setGeometry(left + valueW + 4, top + step, 28, h);
  Site_Reading_Low->setGeometry(left + valueW + 36, top + step, valueW, h);
  // Offset and Gain sit a further 8 pixels down; when Site is chosen, Change places the Units box
  // below Gain.
  Site_Offset->setGeometry(left, top + 2 * step + 8, 110, h);
  Site_Gain->setGeometry(left, top + 3 * step + 8, 110, h);

  User_Panel = new TtqPanel(this);
  User_Panel->setObjectName(u"User_Panel"_s);
  User_Panel->setFrameShape(QFrame::NoFrame);
  User_Offset = Edit(User_Panel, "User_Offset", u"Offset:"_s);
  User_Offset->setText(u"0.000000"_s);
  User_Gain = Edit(User_Panel, "User_Gain", u"Gain:"_s);
  User_Gain->setText(u"0.000000"_s);
  User_Fresh = new QLabel(u"for FRESH water, use Gain = 1.025"_s, User_Panel);
  User_Fresh->setObjectName(u"User_Fresh"_s);
  User_Sea = new QLabel(u"for SEA water, use Gain = 0.993"_s, User_Panel);
  User_Sea->setObjectName(u"User_Sea"_s);
  User_Offset->setGeometry(left, 0, 110, h);
  User_Gain->setGeometry(left, step, 110, h);
  for (QLabel *l : {User_Fresh, User_Sea}) {
    QFont small = l->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    l->setFont(small);
  }
  User_Fresh->setGeometry(4, 2 * step, 214, h);
  User_Sea->setGeometry(4, 2 * step + h, 214, h);

  Units = new TtqComboBox(User_Panel);
  Units->setObjectName(u"Units"_s);
  Units->SetLabelCaption(u"Units:"_s);
  Units->addItems({kDBar, kMetres, kFeet});
  // Metres is selected and FUnits matches it, so the first Change finds no unit switch to convert.
  Units->setCurrentIndex(1);
  FUnits = kMetres;

  Chart = new TChart(nullptr, this);
  Chart->setObjectName(u"Chart"_s);
  Chart->Legend().SetVisible(false);
  Chart->Title().Visible = false;
  Chart->BottomAxis()->Title().Caption = u"Pressure (dBar)"_s;
  Chart->LeftAxis()->Title().Caption = u"Height (m)"_s;
  Chart->LeftAxis()->Title().Angle = 90;
  // The left axis is fixed here; Change later sets both the vertical and horizontal ranges from
  // the calibration line.
  Chart->LeftAxis()->SetAutomatic(false);
  Chart->LeftAxis()->SetMaximum(10);
  Chart->BottomAxis()->SetAutomatic(false);
  Chart_Band_Below = Chart->AddColorBandTool();
  Chart_Band_Site = Chart->AddColorBandTool();
  Chart_Band_Above = Chart->AddColorBandTool();
  // the platform's bands are one colour each: the middle of each gradient
  const struct {
    TColorBandTool *Band;
    QColor Color;
    double From, To;
  } bands[] = {{Chart_Band_Below, QColor(0x00, 0x80, 0xC0), 0, 2},
               {Chart_Band_Site, QColor(0x00, 0xC0, 0x80), 2, 4},
               {Chart_Band_Above, QColor(0x80, 0xE0, 0x80), 4, 6}};
  for (const auto &b : bands) {
    b.Band->SetAxis(Chart->LeftAxis());
    b.Band->SetColor(b.Color);
    b.Band->SetTransparency(40);
    b.Band->SetDrawBehind(true);
    b.Band->Pen().Visible = false;
    b.Band->SetStartValue(b.From);
    b.Band->SetEndValue(b.To);
  }
  // Chart_Series is the two-point calibration line drawn by Change; the low and high point series
  // collect the single readings of a site run.
  Chart_Series = new TLineSeries(Chart);
  Chart_Series->SetSeriesColor(Qt::red);
  Chart_Series->LinePen().Width = 2;
  Chart_Series->Pointer().Visible = true;
  Chart_Series->Pointer().Style = psCircle;
  Chart_Series_Low = new TPointSeries(Chart);
  Chart_Series_High = new TPointSeries(Chart);
  for (TChartSeries *s :
       {static_cast<TChartSeries *>(Chart_Series_Low), static_cast<TChartSeries *>(Chart_Series_High)}) {
    s->SetSeriesColor(Qt::red);
    s->Pointer().Visible = true;
    s->Pointer().Style = psCircle;
    s->Pointer().HorizSize = s->Pointer().VertSize = 3;
  }
  for (TChartSeries *s : {static_cast<TChartSeries *>(Chart_Series), static_cast<TChartSeries *>(Chart_Series_Low),
                          static_cast<TChartSeries *>(Chart_Series_High)})
    Chart->AddSeries(s);

  // radio buttons on top, a panel at the left, the chart beside it
  const int radios = 3 * h;
  None->setGeometry(0, 0, 500, h);
  Site->setGeometry(0, h, 500, h);
  User->setGeometry(0, 2 * h, 500, h);
  // Both panels take the same place under the radios; Change shows only the one that matches the
  // checked choice.
  Site_Panel->setGeometry(0, radios + 6, 220, 280 - radios - 6);
  User_Panel->setGeometry(0, radios + 6, 220, 280 - radios - 6);
  // Wide enough for the longest radio caption plus 40 pixels.
  setMinimumSize(std::max(500, fm.horizontalAdvance(Site->text()) + 40), 280);
  resize(minimumSize());
  Loaded();

  for (QRadioButton *r : {None, Site, User})
    QObject::connect(r, &QRadioButton::clicked, this, [this] { Change(this); });
  for (TtqEdit *e : {Site_Value_High, Site_Value_Low, Site_Reading_High, Site_Reading_Low, User_Offset, User_Gain})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] { Change(this); });
  QObject::connect(Units, &QComboBox::currentIndexChanged, this, [this] { Change(Units); });
  // Typing into the site heights selects Site, and typing into the user values selects User.
  for (TtqEdit *e : {Site_Value_High, Site_Value_Low})
    e->SetOnKeyPress(TKeyPressEvent(this, &TfmeTideCalibration::Site_KeyPress));
  for (TtqEdit *e : {User_Offset, User_Gain})
    e->SetOnKeyPress(TKeyPressEvent(this, &TfmeTideCalibration::User_KeyPress));
  // each talks to the instrument: never inside another step's wait
  QObject::connect(Site_Get_Low, &QPushButton::clicked, this,
                   [this] { RunWizardStep(this, [this] { Get_Reading_Low(this); }); });
  QObject::connect(Site_Get_High, &QPushButton::clicked, this,
                   [this] { RunWizardStep(this, [this] { Get_Reading_High(this); }); });
  // With no Sender, Change updates visibility, units and the chart, but skips the per-choice
  // branch that moves Units and computes the gain.
  Change(nullptr);
}

TfmeTideCalibration::~TfmeTideCalibration() {
  if (FInstrument) {
    // Removes the receive handler and free notification from the instrument still held; a freed
    // instrument has already been cleared through Notification.
    FInstrument->OnReceive()->Remove(this, TBufferEvent(this, &TfmeTideCalibration::ReadingReceived));
    FInstrument->RemoveFreeNotification(FWatch.get());
  }
}

void TfmeTideCalibration::resizeEvent(QResizeEvent *e) {
  TCustomConfigFrame::resizeEvent(e);
  const int top = Site_Panel->y();
  // The chart starts 4 pixels right of the 220 pixel panels, level with their top, and keeps at
  // least 100 by 100.
  Chart->setGeometry(224, top, std::max(100, width() - 224), std::max(100, height() - top));
}

void TfmeTideCalibration::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FInstrument) {
    FInstrument = nullptr;
    FGetting_Low = FGetting_High = false; // a run ends with its instrument
  }
}

void TfmeTideCalibration::SetInstrument(TksInstrument *Value) {
  if (Value != FInstrument) {
    if (FInstrument) FInstrument->RemoveFreeNotification(FWatch.get());
    FInstrument = Value;
    if (FInstrument) FInstrument->FreeNotification(FWatch.get());
    StopGetting(); // a run ends with its instrument: the wizard hidden takes it away
  }
  // Plotted readings belong to a run, so they are cleared whenever an instrument is set, even the
  // same one again.
  Chart_Series_Low->Clear();
  Chart_Series_High->Clear();
}

void TfmeTideCalibration::Site_KeyPress(TObject *, QChar &) { Site->setChecked(true); }
void TfmeTideCalibration::User_KeyPress(TObject *, QChar &) { User->setChecked(true); }

TStrings *TfmeTideCalibration::GetCommands() {
  TStrings *list = TCustomConfigFrame::GetCommands();
  // The list is rebuilt from scratch on every call.
  list->Clear();
  // a number goes out with "." whatever the user's separator, and only when it is one
  const auto number = [](const TtqEdit *Edit, const QString &Name) {
    double v = 0;
    const QString text = Edit->text().trimmed();
    if (!TryUserToFloat(text, v) || !std::isfinite(v))
      throw Exception(u"User calibration "_s + Name + u" \""_s + Edit->text() + u"\" is not a number"_s);
    // The text is sent as typed with its decimal separator turned into a dot, so 1,025 under a
    // comma separator goes as 1.025; if that still does not parse as a dot number, the parsed
    // value is formatted afresh with dot settings.
    QString sent = text;
    if (FormatSettings().DecimalSeparator != u'.') sent.replace(FormatSettings().DecimalSeparator, u'.');
    double check = 0;
    if (!TryDotToFloat(sent, check)) sent = FloatToStr(v, DotSettings());
    return sent;
  };
  if (None->isChecked())
    list->Add(u"#105 NONE"_s);
  else if (Site->isChecked())
    list->Add(u"#105 SITE"_s);
  else if (User->isChecked()) {
    // Both values are checked before any line is added, so a bad gain or offset throws with the
    // list left empty.
    const QString gain = number(User_Gain, u"gain"_s), offset = number(User_Offset, u"offset"_s);
    list->Add(u"#105 USER"_s);
    list->Add(u"#107 "_s + gain);
    list->Add(u"#109 "_s + offset);
  }
  // dBar, or any other unit text, adds no #070 line.
  if (SameText(Units->currentText(), kMetres))
    list->Add(u"#070 M"_s);
  else if (SameText(Units->currentText(), kFeet))
    list->Add(u"#070 FT"_s);
  return list;
}

int TfmeTideCalibration::Read(TksInstrument *Instrument) {
  if (Instrument) SetInstrument(Instrument);
  // Works on FInstrument, which may have been set earlier when Instrument is null; with none,
  // nothing is read and 0 is returned.
  TksInstrument *instrument = FInstrument;
  if (!instrument) return 0;
  int result = 0;
  // Raising FChangeState silences Change while many controls are set; the finally block lowers it
  // and runs Change once at the end, unless the frame was destroyed meanwhile.
  ++FChangeState;
  {
    QPointer<QFrame> self(this);
    TFinallyCall done{[&] {
      if (!self) return;
      --FChangeState;
      Change(FInstrument);
      Chart_Series_Low->Clear();
      Chart_Series_High->Clear();
    }};
    if (!instrument->Connected()) instrument->Connect();
    QString reply;
    const auto ask = [&](const QString &Query) {
      const bool ok = instrument->GetResponse(Query, reply, 5, QString(), QString(), 5);
      // A frame that is destroyed, or given another instrument, during a query ends the read with
      // EAbort.
      if (!self || FInstrument != instrument) throw EAbort();
      return ok;
    };
    // A query that gets no answer leaves its controls unchanged.
    if (ask(u"#106"_s)) {
      None->setChecked(SameText(reply, u"NONE"_s));
      Site->setChecked(SameText(reply, u"SITE"_s));
      User->setChecked(SameText(reply, u"USER"_s));
    }
    if (ask(u"#071"_s)) {
      // M and FT map to Metres and Feet; any other reply is put into the Units box as it is.
      FUnits = SameText(reply, u"M"_s) ? kMetres : SameText(reply, u"FT"_s) ? kFeet : reply;
      SetControlText(Units, FUnits);
    }
    const auto dotNumber = [](const QString &Text, double Default) {
      double v = 0;
      return TryDotToFloat(Text, v) ? v : Default;
    };
    // Replies use a dot as separator; one that does not parse keeps the current value, with gain
    // defaulting to 1 and offset to 0 when their edits hold no number.
    const double gain = Num(User_Gain, 1), offset = Num(User_Offset, 0);
    if (ask(u"#108"_s)) User_Gain->setText(FloatToStr(dotNumber(reply, gain)));
    if (ask(u"#110"_s)) User_Offset->setText(FloatToStr(dotNumber(reply, offset)));
    // The reply holds the pressure reading and then the height, taken in that order; a missing
    // number leaves its edit unchanged.
    const auto readingAndHeight = [&](TtqEdit *Reading, TtqEdit *Height) {
      QString text = reply;
      double v = 0;
      if (ExtractNumber(v, text, u'.', QChar(0))) Reading->setText(FloatToStr(v));
      if (ExtractNumber(v, text, u'.', QChar(0))) Height->setText(FloatToStr(v));
    };
    if (ask(u"#112"_s)) readingAndHeight(Site_Reading_Low, Site_Value_Low);
    if (ask(u"#114"_s)) readingAndHeight(Site_Reading_High, Site_Value_High);
    // The result is 1 only when both #115 and #116 are answered; their replies are not used.
    if (ask(u"#115"_s) && ask(u"#116"_s)) result = 1;
  }
  return result;
}

void TfmeTideCalibration::Change(TObject *Sender) {
  // Re-entry from the setText calls below, and calls made during Read, return at once; the finally
  // block sets panel, chart and point series visibility even if a step throws.
  if (FChangeState > 0) return;
  ++FChangeState;
  TFinallyCall done{[this] {
    --FChangeState;
    Site_Panel->setVisible(Site->isChecked());
    User_Panel->setVisible(User->isChecked());
    Chart->setVisible(Site->isChecked() || User->isChecked());
    Chart_Series_Low->SetActive(Site->isChecked());
    Chart_Series_High->SetActive(Site->isChecked());
  }};
  // Defaults are low height 0, high 10, gain 1 and offset 0, with preview pressures 0 and 10 used
  // for None and User.
  double lowV = Num(Site_Value_Low, 0), highV = Num(Site_Value_High, 10), gain = Num(User_Gain, 1),
         offset = Num(User_Offset, 0), readLow = 0, readHigh = 10;
  const QString units = Units->currentText();
  // When the Units box differs from the units last seen, only a switch between feet and metres
  // converts: a high height of 10 metres becomes 32.808 feet, and a gain of 1 becomes 3.28084. A
  // switch involving dBar converts nothing but is still recorded.
  if (!SameText(units, FUnits)) {
    double k = 0;
    if (SameText(FUnits, kFeet) && SameText(units, kMetres)) k = 1 / kFeetPerMetre;
    if (SameText(FUnits, kMetres) && SameText(units, kFeet)) k = kFeetPerMetre;
    if (k != 0) {
      lowV *= k, highV *= k, gain *= k;
      Site_Value_Low->setText(Shown(u"%.3f"_s, lowV));
      Site_Value_High->setText(Shown(u"%.3f"_s, highV));
      User_Gain->setText(Shown(u"%.5f"_s, gain));
    }
    FUnits = units;
  }
  // Choosing dBar in the Units box falls back to no calibration.
  if (Sender == static_cast<TObject *>(Units) && SameText(FUnits, kDBar)) None->setChecked(true);
  // None plots pressure against itself from 0 to 10. Site derives the gain as height span over
  // pressure span, and the offset from the low point: heights 1 and 3 at pressures 2 and 4 give
  // gain 1 and offset -1. Equal pressures give gain 0 and an offset equal to the low height.
  if (Sender) {
    if (None->isChecked()) {
      lowV = readLow, highV = readHigh;
    } else if (Site->isChecked()) {
      // Units moves to whichever panel is shown and sits below that panel's last row.
      Units->setParent(Site_Panel);
      Units->setGeometry(Site_Offset->x(), Site_Gain->y() + Site_Gain->height() + 6, 110, Site_Gain->height());
      Units->show();
      readLow = Num(Site_Reading_Low, 0), readHigh = Num(Site_Reading_High, 10);
      gain = readHigh == readLow ? 0 : (highV - lowV) / (readHigh - readLow);
      offset = lowV - readLow * gain;
      Site_Gain->setText(Shown(u"%.8g"_s, gain));
      Site_Offset->setText(Shown(u"%.8g"_s, offset));
    } else if (User->isChecked()) {
      Units->setParent(User_Panel);
      Units->setGeometry(User_Offset->x(), User_Sea->y() + User_Sea->height() + 6, 110, User_Gain->height());
      Units->show();
      // User previews heights at pressures 0 and 10 from the typed gain and offset, with the gain
      // scaled by feet per metre when Feet is chosen.
      const double preview = gain * (SameText(Units->currentText(), kFeet) ? kFeetPerMetre : 1);
      lowV = readLow * preview + offset;
      highV = readHigh * preview + offset;
    }
  }
  // Uses a relative tolerance of 1e-12; an unchanged two-point line returns here and skips the
  // bands, axes and hints below.
  const auto same = [](double A, double B) { return std::fabs(A - B) <= 1e-12 * std::max(1.0, std::fabs(A)); };
  if (Chart_Series->Count() == 2 && same(Chart_Series->XValues().Value(0), readLow) &&
      same(Chart_Series->YValues().Value(0), lowV) && same(Chart_Series->XValues().Value(1), readHigh) &&
      same(Chart_Series->YValues().Value(1), highV))
    return;
  Chart_Series->Clear();
  Chart_Series->AddXY(readLow, lowV);
  Chart_Series->AddXY(readHigh, highV);
  const double minY = std::min(lowV, highV), maxY = std::max(lowV, highV);
  // Spans of 5 or less are widened to 5, and each axis gets 20% of the span beyond the line.
  // Heights 1 to 3 give span 5, a below band from 0 to 1, the site band from 1 to 3, an above band
  // from 3 to 4, and a vertical axis from 0 to 4.
  const double spanY = std::fabs(maxY - minY) <= 5 ? 5 : std::fabs(maxY - minY);
  Chart_Band_Site->SetStartValue(minY);
  Chart_Band_Site->SetEndValue(maxY);
  Chart_Band_Above->SetStartValue(maxY);
  Chart_Band_Above->SetEndValue(maxY + 0.2 * spanY);
  Chart_Band_Below->SetStartValue(minY - 0.2 * spanY);
  Chart_Band_Below->SetEndValue(minY);
  for (TChartAxis *a : {Chart->LeftAxis(), Chart->RightAxis()})
    a->SetMinMax(minY - 0.2 * spanY, maxY + 0.2 * spanY);
  const double minX = std::min(readLow, readHigh), maxX = std::max(readLow, readHigh);
  const double spanX = std::fabs(maxX - minX) <= 5 ? 5 : std::fabs(maxX - minX);
  for (TChartAxis *a : {Chart->BottomAxis(), Chart->TopAxis()})
    a->SetMinMax(minX - 0.2 * spanX, maxX + 0.2 * spanX);
  EnableControls(Units, Site->isChecked() || User->isChecked());
  // An empty unit text labels the axis as raw pressure.
  Chart->LeftAxis()->Title().Caption = FUnits.isEmpty() ? u"Pressure (dBar)"_s : u"Height ("_s + FUnits + u')';
  // The water hints follow the units: in feet, 1.025 and 0.993 show as 3.363 and 3.258.
  const double k = SameText(FUnits, kFeet) ? kFeetPerMetre : 1;
  User_Fresh->setText(u"for FRESH water, use Gain = "_s + Shown(u"%.3f"_s, k * 1.025));
  User_Sea->setText(u"for SEA water, use Gain = "_s + Shown(u"%.3f"_s, k * 0.993));
  Chart->Invalidate();
}

void TfmeTideCalibration::Get_Reading_Low(TObject *) { GetReading(false); }
void TfmeTideCalibration::Get_Reading_High(TObject *) { GetReading(true); }

void TfmeTideCalibration::GetReading(bool High) {
  TksInstrument *instrument = FInstrument;
  // No run starts without an instrument or while another run is going.
  if (!instrument || Getting()) return;
  QPointer<QFrame> self(this);
  TWatched<TksInstrument> watch(instrument); // the instrument may be freed during the run
  // The whole frame is disabled during the run, and only this level's earlier readings are
  // cleared.
  setEnabled(false);
  (High ? Chart_Series_High : Chart_Series_Low)->Clear();
  const TBufferEvent received(this, &TfmeTideCalibration::ReadingReceived);
  TFinallyCall done{[&] {
    // taken off the instrument the run listened to, also when the frame was given another
    if (TksInstrument *i = watch.Get()) i->OnReceive()->Remove(this, received);
    // The rest of the cleanup touches the frame, so it is skipped when the frame was destroyed.
    if (!self) return;
    FGetting_Low = FGetting_High = false;
    setEnabled(true);
    FMessageBox.reset();
  }};
  // A wait box with its Cancel, through the dialog service: it belongs to the window that is
  // modal as it opens (the wizard that runs the frame), else the main window, and stays above it.
  FMessageBox = Dialogs().ShowWaitBox(u"Interrupting Instrument"_s, mtInformation, Btn(mbCancel));
  FMessageBox->SetCaption(High ? u"Averaging High Pressure Readings"_s : u"Averaging Low Pressure Readings"_s);
  // The run goes on while nobody ended it: the box's Cancel, the wizard's Cancel or close (which
  // stop it, refuse the instrument's requests or take the instrument away), or the frame gone.
  const auto going = [&] {
    return self && watch.Get() == instrument && FInstrument == instrument && (FGetting_Low || FGetting_High) &&
           !instrument->RequestsAborted() && FMessageBox && FMessageBox->Showing();
  };
  if (!instrument->Connected()) instrument->Connect();
  // Connecting can run events; this check, and the one after the interrupt, stop a run whose frame
  // or instrument went away.
  if (!self || watch.Get() != instrument) return;
  // a run cut short left the gauge averaging its level: woken, it stops, and none of its pressures
  // reach this run
  if (std::exchange(FCutRun, nullptr) == instrument &&
      !instrument->SendInterrupt(instrument->Interrupt.Continuous, 15, 1))
    throw Exception(u"Instrument not responding"_s);
  if (!self || watch.Get() != instrument) return;
  instrument->Flush();
  FCutRun = instrument; // until it runs its whole time
  instrument->OnReceive()->Add(this, received);
  (High ? FGetting_High : FGetting_Low) = true;
  // The reference height comes from the level's edit, 10 for high and 0 for low when the edit
  // holds no number; ReadingReceived pairs each pressure with it.
  FGetting_Value = Num(High ? Site_Value_High : Site_Value_Low, High ? 10 : 0);
  FGetting_Count = 0;
  FGetting_Buffer.clear();
  FGetting_Reading = 0;
  // Nothing more goes to the instrument once the run was ended; a command the link refused
  // because the run was ended meanwhile (the wizard's Cancel refuses its requests) ends the run
  // quietly, as the Cancel asked.
  const auto send = [&](const QString &Command) {
    if (!going()) return false;
    try {
      instrument->SendCommand(Command);
    } catch (const EAbort &) {
      throw;
    } catch (const Exception &) {
      if (going()) throw;
      return false;
    }
    return going();
  };
  // Starts calibration mode, sets the units when Metres or Feet is chosen, and sends the reference
  // height with #111 for low or #113 for high; any send that finds the run ended returns.
  if (!send(u"#007 CAL"_s)) return;
  if (SameText(Units->currentText(), kMetres) && !send(u"#070 M"_s)) return;
  if (SameText(Units->currentText(), kFeet) && !send(u"#070 FT"_s)) return;
  // the reference height goes out with "." whatever the user's separator
  if (!send((High ? u"#113 "_s : u"#111 "_s) + FloatToStr(FGetting_Value, DotSettings()))) return;
  // the instrument averages for a fixed time; the clock is the injectable one
  const uint64_t start = Clock().Milliseconds();
  bool whole = false;
  // Polls every 50 ms while going, and marks the run whole once AveragingTime milliseconds have
  // passed on the clock; readings arrive through ReadingReceived in the meantime.
  while (going()) {
    if (Clock().Milliseconds() - start >= uint64_t(AveragingTime)) {
      whole = true;
      break;
    }
    DelayWithMessages(50);
  }
  // a run cut short by its Cancel leaves the calibration chosen as it was
  if (whole && self) {
    // A whole run selects Site and clears FCutRun, so the next run skips the interrupt.
    Site->setChecked(true);
    FCutRun = nullptr;
  }
}

void TfmeTideCalibration::ReadingReceived(TObject *, const QByteArray &Data) {
  // Bytes collect until a line feed; each complete line loses its CR, and the whitespace and
  // control bytes after it are skipped, so a CR LF pair or blank lines give no empty readings.
  FGetting_Buffer += Data;
  for (qsizetype lf; (lf = FGetting_Buffer.indexOf('\n')) >= 0;) {
    const QString line = QString::fromLatin1(FGetting_Buffer.left(lf)).remove(u'\r');
    qsizetype cut = lf + 1;
    while (cut < FGetting_Buffer.size() && uchar(FGetting_Buffer[cut]) <= 32)
      ++cut;
    FGetting_Buffer.remove(0, cut);
    if (FMessageBox) FMessageBox->SetText(line);
    // A line containing STATS ends the parsing and drops everything still buffered.
    if (line.contains(u"STATS"_s, Qt::CaseInsensitive)) {
      FGetting_Buffer.clear();
      break;
    }
    double v = 0;
    QString text = Trim(line);
    // the prompt may stand before the first reading; echoed commands are no readings
    const QString prompt = FInstrument ? FInstrument->CommandPrompt : QString();
    while (!prompt.isEmpty() && text.startsWith(prompt))
      text = Trim(text.mid(prompt.size()));
    // Only lines that start with a digit, sign or dot count as readings.
    if (text.isEmpty() || !(text[0].isDigit() || text[0] == u'-' || text[0] == u'+' || text[0] == u'.')) continue;
    if (!ExtractNumber(v, text, u'.', QChar(0))) continue;
    // Running mean: readings of 10 and then 12 give 10, then (1*10+12)/2 = 11.
    FGetting_Reading = (FGetting_Count * FGetting_Reading + v) / (FGetting_Count + 1);
    ++FGetting_Count;
    // Each reading is plotted against the run's reference height, and the mean is shown in that
    // level's pressure edit to three decimals.
    if (FGetting_Low) {
      Chart_Series_Low->AddXY(v, FGetting_Value);
      Site_Reading_Low->setText(Shown(u"%.3f"_s, FGetting_Reading));
    } else if (FGetting_High) {
      Chart_Series_High->AddXY(v, FGetting_Value);
      Site_Reading_High->setText(Shown(u"%.3f"_s, FGetting_Reading));
    }
  }
}

// ---- TwizTideCalibration ----

TwizTideCalibration::TwizTideCalibration(QWidget *AOwner) : TCustomWizard(AOwner) {
  setObjectName(u"wizTideCalibration"_s);
}

void TwizTideCalibration::FormCreate(TObject *Sender) {
  TCustomWizard::FormCreate(Sender);
  Page = new TTabSheet;
  AddPage(Page, u"Calibration"_s, QString());
  Frame = new TfmeTideCalibration(Page);
  Frame->setObjectName(u"Frame"_s);
  Frame->SetReadOnly(false);
  if (auto *layout = qobject_cast<TAlignLayout *>(Page->layout())) layout->AddWidget(Frame, alClient);
  // Sized from the frame's minimum, plus room for the button rows and the margins.
  resize(Frame->minimumWidth() + 40, Frame->minimumHeight() + 2 * Buttons->sizeHint().height() + 120);
  Frame->show();
  Pages->SetActivePage(Page);
}

void TwizTideCalibration::FormShow(TObject *Sender) {
  TCustomWizard::FormShow(Sender);
  if (Frame) Frame->Chart->SetColor(Qt::white);
  setWindowTitle(u"Tidal Calibration Wizard"_s);
}

void TwizTideCalibration::CancelExecute(TObject *Sender) {
  // Stops a reading run first; the current instrument request is cancelled only while a wizard
  // step is running.
  if (Frame) Frame->StopGetting();
  if (TksInstrument *i = Instrument(); i && StepRunning()) i->CancelRequest();
  TCustomWizard::CancelExecute(Sender);
}

void TwizTideCalibration::Read_Calibration(TObject *) {
  if (Frame) Frame->Read(Frame->Instrument());
}

// Without a frame, nothing is sent and 0 is returned.
int TwizTideCalibration::Send_Calibration(TObject *) { return Frame ? Frame->Write(Frame->Instrument()) : 0; }
