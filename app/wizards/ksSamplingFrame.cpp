/*
 * Builds a panel for an instrument's sampling scheme, covering mode, rate, burst, trip and
 * averaging, and converts it to and from the instrument's command lines. The constructor creates
 * and positions the controls and connects every click, selection and edit to Change. Change
 * enables only the controls that the chosen mode uses. GetText builds the #003, #029 and #069
 * lines, each ending in CR LF. Read sends #004, #030 and #070, fills the controls from the
 * answers, and collects the raw replies in FValue. Counts of samples are converted to seconds by
 * dividing by the rate in Hz.
 */
#include "ksSamplingFrame.h"
#include "tqFunctions.h"
#include <QRegularExpressionValidator>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
TtqEdit *DigitEdit(QWidget *Parent, const char *Name, const QString &Left, const QString &Right = QString()) {
  auto *e = new TtqEdit(Parent);
  e->setObjectName(QString::fromLatin1(Name));
  // The pattern also accepts an empty text and allows no sign, so Whole still has to reject an
  // empty edit.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), e));
  e->setText(u"1"_s);
  e->LabelCaptions().SetLeft(Left);
  if (!Right.isEmpty()) e->LabelCaptions().SetRight(Right);
  return e;
}

TtqComboBox *ListBox(QWidget *Parent, const char *Name, const QString &Caption, const QStringList &Items) {
  auto *c = new TtqComboBox(Parent);
  c->setObjectName(QString::fromLatin1(Name));
  c->SetLabelCaption(Caption);
  c->addItems(Items);
  return c;
}

// An edit's whole number; a text that is not one is refused before anything is sent.
int Whole(TtqEdit *Edit) {
  // The label caption loses its trailing colon in the message, so a bad "Period:" edit reports
  // "Value for Period must be a whole number, not …".
  bool ok = false;
  const int v = Edit->text().trimmed().toInt(&ok);
  if (!ok) {
    QString caption = Edit->LabelCaptions().Left();
    if (caption.endsWith(u':')) caption.chop(1);
    throw Exception(u"Value for "_s + caption + u" must be a whole number, not \""_s + Edit->text() + u'"');
  }
  return v;
}

// Used for reply fields: missing or non-numeric text, including an empty field, yields Default
// rather than an error.
int ToIntDef(const QString &Text, int Default) {
  bool ok = false;
  const int v = Text.trimmed().toInt(&ok);
  return ok ? v : Default;
}
} // namespace

TfmeSampling::TfmeSampling(QWidget *AOwner) : TCustomConfigFrame(AOwner), FSensors(std::make_unique<TksSensorList>()) {
  setObjectName(u"fmeSampling"_s);
  Mode_Label = new QLabel(u"Mode:"_s, this);
  Continuous = new QRadioButton(u"Continuous"_s, this);
  Continuous->setObjectName(u"Continuous"_s);
  Burst = new QRadioButton(u"Burst"_s, this);
  Burst->setObjectName(u"Burst"_s);
  Trip = new QRadioButton(u"Trip"_s, this);
  Trip->setObjectName(u"Trip"_s);
  Sample_Rate = ListBox(this, "Sample_Rate", u"Rate:"_s, {u"1 Hz"_s, u"2 Hz"_s, u"4 Hz"_s, u"8 Hz"_s, u"16 Hz"_s});
  // Index 4 is "16 Hz", which is the rate shown until a reply sets another.
  Sample_Rate->setCurrentIndex(4);
  Burst_Interval = DigitEdit(this, "Burst_Interval", u"Interval:"_s, u"(mins)"_s);
  Burst_Period = DigitEdit(this, "Burst_Period", u"Period:"_s, u"(secs)"_s);
  Trip_Parameter = ListBox(this, "Trip_Parameter", u"Parameter:"_s, {});
  Trip_Start = DigitEdit(this, "Trip_Start", u"Start:"_s);
  Trip_Increment = DigitEdit(this, "Trip_Increment", u"Increment:"_s);
  Averaging = new QCheckBox(u"Averaging"_s, this);
  Averaging->setObjectName(u"Averaging"_s);
  Averaging_Type = ListBox(this, "Averaging_Type", u"Type:"_s, {u"Fixed"_s, u"Moving"_s});
  Averaging_Type->setCurrentIndex(0);
  Averaging_Period = DigitEdit(this, "Averaging_Period", u"Period:"_s, u"(secs)"_s);

  // two columns beside their left labels, rows as high as an edit
  const QFontMetrics fm(font());
  // Rows are at least 22 px high with a 6 px gap; for example, a 16 px font gives h = 24 and step
  // = 30.
  const int h = std::max(22, fm.height() + 8), step = h + 6;
  const int col1 = fm.horizontalAdvance(u"Interval:"_s) + 10;
  const int unitW = fm.horizontalAdvance(u"(mins)"_s) + 8;
  // The second column starts after a 60 px edit, its unit caption and room for the widest
  // second-column label.
  const int col2 = col1 + 60 + unitW + fm.horizontalAdvance(u"Increment:"_s) + 16;
  Mode_Label->setGeometry(0, 0, col1, h);
  const int radioW = fm.horizontalAdvance(u"Continuous"_s) + 30;
  Continuous->setGeometry(col1, 0, radioW, h);
  Burst->setGeometry(col1 + radioW, 0, fm.horizontalAdvance(u"Burst"_s) + 30, h);
  // Trip is placed using Burst->width(), which the line above has just set, so these two calls
  // must stay in this order.
  Trip->setGeometry(col1 + radioW + Burst->width(), 0, fm.horizontalAdvance(u"Trip"_s) + 30, h);
  Sample_Rate->setGeometry(col1, step, 80, h);
  Burst_Interval->setGeometry(col1, 2 * step, 60, h);
  Burst_Period->setGeometry(col1, 3 * step, 60, h);
  Trip_Parameter->setGeometry(col2, step, 130, h);
  Trip_Start->setGeometry(col2, 2 * step, 60, h);
  Trip_Increment->setGeometry(col2, 3 * step, 60, h);
  Averaging->setGeometry(0, 4 * step + 6, fm.horizontalAdvance(u"Averaging"_s) + 30, h);
  Averaging_Type->setGeometry(col1, 5 * step + 6, 80, h);
  Averaging_Period->setGeometry(col2, 5 * step + 6, 60, h);
  setMinimumSize(std::max(382, col2 + 130), std::max(161, 6 * step + 6));
  resize(minimumSize());

  // The casts give the initializer list one common element type.
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(Continuous), static_cast<QAbstractButton *>(Burst),
                             static_cast<QAbstractButton *>(Trip), static_cast<QAbstractButton *>(Averaging)})
    QObject::connect(b, &QAbstractButton::clicked, this, [this] { Change(this); });
  for (TtqComboBox *c : {Sample_Rate, Trip_Parameter, Averaging_Type})
    QObject::connect(c, &QComboBox::currentIndexChanged, this, [this] { Change(this); });
  for (TtqEdit *e : {Burst_Interval, Burst_Period, Trip_Start, Trip_Increment, Averaging_Period})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] { Change(this); });
  Loaded();
}

// The destructor body runs before FSensors is freed, so the combo's items no longer point at those
// sensors when the sensors are destroyed.
TfmeSampling::~TfmeSampling() { Trip_Parameter->clear(); }

void TfmeSampling::Loaded() {
  TCustomConfigFrame::Loaded();
  Change(this);
}

void TfmeSampling::Change(TObject *) {
  EnableControlArray({Burst_Interval, Burst_Period}, Burst->isChecked());
  EnableControlArray({Trip_Parameter, Trip_Start, Trip_Increment}, Trip->isChecked());
  EnableControlArray({Averaging_Type}, Burst_Interval->isEnabled() && Averaging->isChecked());
  EnableControlArray({Averaging_Period}, Averaging_Type->isEnabled() && Averaging_Type->currentIndex() > 0);
}

QString TfmeSampling::GetText() const {
  FValue.clear();
  double rate = 0;
  QString rateText = Sample_Rate->currentText();
  ExtractNumber(rate, rateText, u'.', QChar(0));
  // R is the whole part of the number read from the rate text.
  const int R = int(std::trunc(rate));
  const QString mode = Continuous->isChecked() ? u"CONT"_s
                       : Burst->isChecked()    ? u"BURST"_s
                       : Trip->isChecked()     ? u"TRIP"_s
                                               : QString();
  const QString averaging = Averaging->isChecked() ? UpperCase(Averaging_Type->currentText()) : u"NONE"_s;
  // Counts samples as rate × seconds, clamped to 1–120; for example, 16 Hz × 10 s = 160 becomes
  // 120. Averaging_Period is read even when averaging is off, so a bad text there also throws.
  const int averaged = std::clamp(R * Whole(Averaging_Period), 1, 120);
  // without a mode the scheme is no command at all: an empty mode field would be refused or,
  // worse, taken as some default
  if (!mode.isEmpty())
    FValue = u"#003;"_s + mode + u';' + QString::number(R) + u';' + QString::number(R * Whole(Burst_Period)) + u';' +
             QString::number(Whole(Burst_Interval) * 60) + u';' + averaging + u';' + QString::number(averaged) +
             u"\r\n"_s;
  // The #029 trip line is always added, even without a mode or a #003 line.
  FValue += u"#029;"_s + QString::number(Whole(Trip_Start)) + u';' + QString::number(Whole(Trip_Increment)) + u"\r\n"_s;
  const int trip = Trip_Parameter->currentIndex();
  // The #069 line is added only if the selected item carries a TksSensor, and those objects come
  // from FSensors as filled by Read.
  if (trip >= 0)
    if (auto *sensor = dynamic_cast<TksSensor *>(const_cast<TtqComboBox *>(Trip_Parameter)->Items().Objects(trip)))
      FValue += u"#069;"_s + QString::number(sensor->Address) + u';' + QString::number(sensor->Parameter) +
                u";ABS;INCREASE\r\n"_s;
  return FValue;
}

// Returns how many of the three queries were answered (0 to 3); a null instrument gives 0.
int TfmeSampling::Read(TksInstrument *Instrument) {
  if (!Instrument) return 0;
  FValue.clear();
  QString reply;
  const auto ask = [&](const QString &Query) {
    if (!Instrument->GetResponse(Query, reply, 5, QString(), QString(), 5)) return false;
    FValue += reply + u"\r\n"_s;
    return true;
  };
  int result = 0;
  if (ask(u"#004"_s)) {
    const QStringList f = reply.split(u';');
    // split always returns at least one part, so f[0] exists even for an empty reply.
    Continuous->setChecked(f[0].compare(u"CONT"_s, Qt::CaseInsensitive) == 0);
    Burst->setChecked(f[0].compare(u"BURST"_s, Qt::CaseInsensitive) == 0);
    Trip->setChecked(f[0].compare(u"TRIP"_s, Qt::CaseInsensitive) == 0);
    const int rate = ToIntDef(f.value(1), 0);
    if (f.size() > 1) SetControlText(Sample_Rate, f[1] + u" Hz"_s);
    if (f.size() > 2) {
      const int samples = ToIntDef(f[2], 0);
      // A missing or zero rate leaves the count unchanged instead of dividing by zero; for
      // example, "BURST;16;80" gives a period of 80 / 16 = 5 s.
      Burst_Period->setText(QString::number(rate ? samples / rate : samples));
    }
    // The interval arrives in seconds; a field that is not a number counts as 60, which is 1
    // minute.
    if (f.size() > 3) Burst_Interval->setText(QString::number(ToIntDef(f[3], 60) / 60));
    if (f.size() > 4) {
      Averaging->setChecked(f[4].compare(u"NONE"_s, Qt::CaseInsensitive) != 0);
      SetControlText(Averaging_Type, f[4]);
    }
    if (f.size() > 5) {
      const int samples = ToIntDef(f[5], 0);
      Averaging_Period->setText(QString::number(rate ? samples / rate : samples));
    }
    ++result;
  }
  if (ask(u"#030"_s)) {
    const QStringList f = reply.split(u';');
    Trip_Start->setText(QString::number(ToIntDef(f.value(0), 0)));
    Trip_Increment->setText(QString::number(ToIntDef(f.value(1), 1)));
    ++result;
  }
  if (ask(u"#070"_s)) {
    const QStringList f = reply.split(u';');
    const int address = ToIntDef(f.value(0), 0), parameter = ToIntDef(f.value(1), 0);
    Trip_Parameter->clear();
    // FSensors is a copy of the instrument's sensors whose objects the combo items point at. The
    // combo is cleared first, before the copy replaces those objects.
    FSensors->Assign(*Instrument->Sensors());
    for (int i = 0; i < FSensors->Count(); ++i)
      Trip_Parameter->Items().AddObject(FSensors->Strings(i), FSensors->GetSensor(i));
    for (int i = 0; i < FSensors->Count(); ++i) {
      const TksSensor *s = FSensors->GetSensor(i);
      if (s && s->Address == address && s->Parameter == parameter) {
        SetControlText(Trip_Parameter, FSensors->Strings(i));
        break;
      }
    }
    ++result;
  }
  // setChecked does not emit clicked, so the enabling has to be applied again here.
  Change(this);
  return result;
}
