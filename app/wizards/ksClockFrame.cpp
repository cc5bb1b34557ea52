/*
 * Writes and reads instrument clock text in a letter format, and shows the PC's clock beside the
 * instrument's, refreshed each second by a timer. SetDeviceTime stores the instrument's time as
 * its offset in seconds from the PC when read, and GetDeviceTime applies that offset to the PC's
 * time on each tick, so the display keeps running without reading the instrument again.
 * SetInstrumentClock sends a time, reads the clock back, parses the reply with ParseDeviceTime and
 * checks it against what was sent, allowing for how long the reply took. A time-zone list is
 * loaded once into a static list for a hidden combo whose offset is always zero.
 */
#include "ksClockFrame.h"
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "tqFunctions.h"
#include <QTimeZone>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Used when the instrument gives no format; CC is the century and YY the year within it.
const QString kDefaultFormat = u"DD;MM;CC;YY;HH;NN;SS"_s;
constexpr double kSecondsPerDay = 86400.0;

// The letters the parser reads as fields; any other mask character is a separator.
bool IsTokenChar(QChar c) {
  static const QString tokens = u"DMYCHNSZ"_s;
  return tokens.contains(c);
}
} // namespace

TStringList *TimeZoneList() {
  // Function-local statics: the first call fills the list, and every call returns the same list.
  static TStringList list;
  static const bool loaded = LoadTimeZones(&list);
  (void)loaded;
  return &list;
}

// The zone box is never shown; the list only keeps the names the system knows.
bool LoadTimeZones(TStrings *List) {
  const int before = List->Count();
  // UTC comes first under a readable name, with the key "UTC" that Loaded selects.
  List->Add(u"(UTC) Coordinated Universal Time=UTC"_s);
  for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
    const QString name = QString::fromLatin1(id);
    // Skipped so UTC is not listed twice; each other zone uses its id as both name and key.
    if (name != u"UTC"_s) List->Add(name + u'=' + name);
  }
  // The UTC entry alone makes this true.
  return List->Count() > before;
}

// Uppercased so that a lower-case mask reads the same.
QString ClockDeviceFormat(const QString &Format) { return UpperCase(Format.isEmpty() ? kDefaultFormat : Format); }

// The instrument's own format: its letters are fields, everything else is copied as it stands
// (a "/" stays a "/" whatever the PC's date separator).
QString FormatDeviceTime(const QString &Format, TDateTime Time) {
  // With the default format, 14:30:00 on day 12 of month 5 of year 2015 gives
  // "12;05;20;15;14;30;00".
  const QString F = ClockDeviceFormat(Format);
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(Time, year, month, day, hour, minute, second, ms);
  QString out;
  // Walks the format in runs of one letter: "DD;MM" is the runs DD, ";" and MM.
  for (qsizetype i = 0; i < F.size();) {
    const QChar c = F[i];
    qsizetype n = 1;
    while (i + n < F.size() && F[i + n] == c)
      ++n;
    const auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    bool token = true;
    if (c == u'D' && n == 2)
      out += two(day);
    else if (c == u'M' && n == 2)
      out += two(month);
    else if (c == u'Y' && n == 4)
      out += QString::number(year).rightJustified(4, u'0');
    else if (c == u'Y' && n == 2)
      out += two(year % 100);
    else if (c == u'H' && n == 2)
      out += two(hour);
    else if (c == u'N' && n == 2)
      out += two(minute);
    else if (c == u'S' && n == 2)
      out += two(second);
    else if (c == u'Z' && n == 3)
      out += QString::number(ms).rightJustified(3, u'0');
    else if (c == u'C')
      // the century: the run's length in leading digits of the four-digit year
      out += QString::number(year).rightJustified(4, u'0').left(n).rightJustified(n, u'0');
    else
      token = false;
    // A run that is not a field, such as "/", ";" or a single "D", is copied as written.
    if (!token) {
      out += F.mid(i, n);
    }
    i += n;
  }
  return out;
}

namespace {
// Reads Text by a mask of the device format's letters; 0 when it does not fit.
TDateTime ParseMasked(const QString &Mask, const QString &Text) {
  const QString F = UpperCase(Mask);
  // Fields the mask lacks default to day 1, month 1 and time 0; the year has no default.
  int year = -1, century = -1, shortYear = -1, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
  qsizetype t = 0;
  for (qsizetype i = 0; i < F.size();) {
    const QChar c = F[i];
    qsizetype n = 1;
    while (i + n < F.size() && F[i + n] == c)
      ++n;
    i += n;
    // Each separator character in the mask takes any one non-digit of the text, so "/" also
    // accepts "-".
    if (!IsTokenChar(c)) {
      // a separator: any one non-digit character of the text
      for (qsizetype k = 0; k < n; ++k) {
        if (t >= Text.size() || Text[t].isDigit()) return 0;
        ++t;
      }
      continue;
    }
    qsizetype digits = 0;
    // A field of n letters takes 1 to n digits, so "DD" reads both "5" and "05".
    while (digits < n && t + digits < Text.size() && Text[t + digits].isDigit())
      ++digits;
    if (digits == 0) return 0;
    const int v = Text.mid(t, digits).toInt();
    t += digits;
    switch (c.unicode()) {
    case 'D':
      day = v;
      break;
    case 'M':
      month = v;
      break;
    case 'Y':
      (n >= 4 ? year : shortYear) = v;
      break;
    case 'C':
      century = v;
      break;
    case 'H':
      hour = v;
      break;
    case 'N':
      minute = v;
      break;
    case 'S':
      second = v;
      break;
    case 'Z':
      ms = v;
      break;
    }
  }
  // Anything but blanks left over means the mask did not fit.
  if (Trim(Text.mid(t)).size() > 0) return 0;
  if (year < 0) {
    if (shortYear < 0) return 0;
    if (century >= 0) {
      // CC 20 and YY 15 give 2015.
      year = century * 100 + shortYear;
    } else {
      // two digits: the year within 50 of this one
      int thisYear, m, d;
      DecodeDate(Now(), thisYear, m, d);
      // If this year is 2030, "85" first gives 2085, which is more than 50 ahead, so it becomes
      // 1985; "10" stays 2010.
      year = thisYear - thisYear % 100 + shortYear;
      if (year > thisYear + 50) year -= 100;
      if (year <= thisYear - 50) year += 100;
    }
  }
  TDateTime result = 0;
  // An impossible date, such as month 13, fails here and gives 0.
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, ms, result)) return 0;
  return result;
}
} // namespace

TDateTime ParseDeviceTime(const QString &Format, const QString &Reply) {
  QString text = Trim(Reply);
  if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
    // a prefix before the date goes ("RTC 12/05/2015 14:30:00")
    qsizetype at = slash;
    // Walks back from the first "/" over digits and slashes to where the date starts.
    while (at >= 0 && (text[at] == u'/' || text[at].isDigit()))
      --at;
    text = text.mid(at + 1);
  }
  // A slash means the fixed day/month/year reply; otherwise the instrument's own format is used.
  TDateTime result =
      text.contains(u'/') ? ParseMasked(u"DD/MM/YYYY HH:NN:SS"_s, text) : ParseMasked(ClockDeviceFormat(Format), text);
  // A value of 1 or less counts as no time, and the general parser gets the text next.
  if (result <= 1) result = ParseDateTimeText(text, QString(), 0);
  return result > 1 ? result : 0;
}

// ---- TfmeClock ----

TfmeClock::TfmeClock(QWidget *AOwner) : TCustomConfigFrame(AOwner) {
  setObjectName(u"fmeClock"_s);
  // Shared setup for the four pickers: no buttons, no focus, and "--" shown at the minimum value.
  const auto picker = [](auto *w, const char *name, const QString &format) {
    w->setObjectName(QString::fromLatin1(name));
    w->setDisplayFormat(format);
    w->setButtonSymbols(QAbstractSpinBox::NoButtons);
    w->setSpecialValueText(u"--"_s);
    w->setReadOnly(true); // clocks to read; Set asks for a typed time
    w->setFocusPolicy(Qt::NoFocus);
    return w;
  };
  PC_Label = new QLabel(u"PC:"_s, this);
  PC_Label->setObjectName(u"PC_Label"_s);
  PC_Date = picker(new QDateEdit(this), "PC_Date", u"yyyy/MM/dd"_s);
  PC_Time = picker(new QTimeEdit(this), "PC_Time", u"HH:mm:ss"_s);
  PC_Sync = new QCheckBox(u"Synchronise"_s, this);
  PC_Sync->setObjectName(u"PC_Sync"_s);
  Device_Label = new QLabel(u"Device:"_s, this);
  Device_Label->setObjectName(u"Device_Label"_s);
  Device_Date = picker(new QDateEdit(this), "Device_Date", u"yyyy/MM/dd"_s);
  Device_Time = picker(new QTimeEdit(this), "Device_Time", u"HH:mm:ss"_s);
  Device_Set = new QPushButton(u"Set"_s, this);
  Device_Set->setObjectName(u"Device_Set"_s);
  TimeZone = new TtqComboBox(this);
  TimeZone->setObjectName(u"TimeZone"_s);
  TimeZone->SetLabelCaption(u"Zone:"_s);
  TimeZone->SetValueSeperator(u'=');
  TimeZone_Offset = new QLabel(u"GMT +0 Hrs"_s, this);
  TimeZone_Offset->setObjectName(u"TimeZone_Offset"_s);
  Timer = new QTimer(this);
  Timer->setObjectName(u"Timer"_s);
  // Refreshes both clocks every second.
  Timer->setInterval(1000);

  const QFontMetrics fm(font());
  const int labelW = fm.horizontalAdvance(u"Device:"_s) + 8;
  const int dateW = fm.horizontalAdvance(u"0000/00/00"_s) + 16, timeW = fm.horizontalAdvance(u"00:00:00"_s) + 16;
  const int h = std::max(22, fm.height() + 8);
  PC_Label->setGeometry(0, 0, labelW, h);
  PC_Date->setGeometry(labelW, 0, dateW, h);
  PC_Time->setGeometry(labelW + dateW + 4, 0, timeW, h);
  // The sync box and the Set button share one column past the time pickers.
  const int right = labelW + dateW + timeW + 12;
  PC_Sync->setGeometry(right, 0, fm.horizontalAdvance(PC_Sync->text()) + 30, h);
  Device_Label->setGeometry(0, h + 6, labelW, h);
  Device_Date->setGeometry(labelW, h + 6, dateW, h);
  Device_Time->setGeometry(labelW + dateW + 4, h + 6, timeW, h);
  Device_Set->setGeometry(right, h + 5, 60, h + 2);
  TimeZone->setGeometry(labelW, 2 * h + 12, dateW + timeW + 4, h);
  TimeZone_Offset->setGeometry(right, 2 * h + 12, 100, h);
  // The height covers the two clock rows only; the zone row below is hidden.
  setMinimumSize(right + PC_Sync->width() + 4, 2 * h + 8);
  resize(minimumSize());

  // Refreshes at once, so toggling sync changes the device display without waiting for the timer.
  QObject::connect(PC_Sync, &QCheckBox::clicked, this, [this] { FrameUpdate(this); });
  QObject::connect(Device_Set, &QPushButton::clicked, this, [this] {
    // Without a handler, Set does nothing; FrameUpdate disables the button in that case.
    if (FOnDeviceSetClick) FOnDeviceSetClick(this);
  });
  QObject::connect(TimeZone, &QComboBox::currentIndexChanged, this, [this] { TimeZone_Change(this); });
  QObject::connect(Timer, &QTimer::timeout, this, [this] { TimerEvent(this); });
  // Loaded fills the zone list before the timer first fires.
  Loaded();
  Timer->start();
}

void TfmeClock::Loaded() {
  TCustomConfigFrame::Loaded();
  // Blocked while filling and selecting; TimeZone_Change is called once below instead.
  const QSignalBlocker block(TimeZone);
  TimeZone->Items().Assign(*TimeZoneList());
  for (int i = 0; i < TimeZone->Values().Count(); ++i)
    if (TimeZone->Values().Strings(i) == u"UTC"_s) TimeZone->setCurrentIndex(i);
  // Hidden before TimeZone_Change, which hides the offset label along with it.
  TimeZone->hide();
  TimeZone_Change(this);
  FrameUpdate(this);
}

void TfmeClock::SetOnDeviceSetClick(TNotifyEvent Value) {
  FOnDeviceSetClick = std::move(Value);
  // Enables or disables Set to suit the new handler.
  FrameUpdate(this);
}

void TfmeClock::TimeZone_Change(TObject *) {
  // The offset is always 0 hours, whatever zone is selected.
  FTimeZoneOffset = 0;
  TimeZone_Offset->setText(u"GMT "_s + QString::number(FTimeZoneOffset) + u" hrs"_s);
  TimeZone_Offset->setVisible(!TimeZone->isHidden());
}

void TfmeClock::TimerEvent(TObject *) {
  const QDateTime pc = DateTimeToQDateTime(Now());
  PC_Date->setDate(pc.date());
  PC_Time->setTime(pc.time());
  // an instrument whose clock was not read (or did not parse) shows no time of its own
  if (FDeviceTime <= 0 && !PC_Sync->isChecked()) {
    // At the minimum date and time the pickers show their special text, "--" or the reason from
    // SetUnknown.
    Device_Date->setDate(Device_Date->minimumDate());
    Device_Time->setTime(Device_Time->minimumTime());
    return;
  }
  // Otherwise shows the PC's time shifted by the offset from the last read, or the PC's own time
  // when synchronised.
  const QDateTime device = DateTimeToQDateTime(GetDeviceTime());
  Device_Date->setDate(device.date());
  Device_Time->setTime(device.time());
}

void TfmeClock::FrameUpdate(TObject *) {
  // Set needs both a handler and a frame that is not read-only.
  Device_Set->setEnabled(FOnDeviceSetClick.Assigned() && !ReadOnly());
  TimerEvent(this);
}

TDateTime TfmeClock::GetDeviceTime() const {
  const TDateTime now = Now();
  if (PC_Sync->isChecked() || FDeviceTime <= 0) return now;
  // The offset is in seconds and TDateTime in days: a device read 30 seconds behind the PC shows
  // now minus 30/86400. The zone term is 0.
  return now - FDeviceOffset / kSecondsPerDay + FTimeZoneOffset / 24.0;
}

void TfmeClock::SetDeviceTime(TDateTime Value) {
  FDeviceTime = Value;
  if (Value > 0) {
    // Positive when the PC's clock is ahead.
    FDeviceOffset = (Now() - Value) * kSecondsPerDay;
    // Within 5 seconds the clocks count as synchronised: an offset of 3 s ticks the box and -7 s
    // does not.
    PC_Sync->setChecked(std::fabs(FDeviceOffset) < 5);
  } else {
    FDeviceOffset = 0;
  }
  FrameUpdate(this);
}

void TfmeClock::SetUnknown(const QString &Why) {
  // The pickers show this at their minimum, which TimerEvent sets while the time is unknown.
  Device_Date->setSpecialValueText(Why);
  Device_Time->setSpecialValueText(Why);
  // Unchecked first; otherwise TimerEvent would show the PC's time instead of Why.
  PC_Sync->setChecked(false);
  SetDeviceTime(0);
}

QString TfmeClock::GetText() const { return FormatDeviceTime(Format, GetDeviceTime()); }

// Text that does not parse sets 0, which leaves the device time unknown.
void TfmeClock::DoSetText(const QString &Value) { SetDeviceTime(ParseDeviceTime(Format, Value)); }

void TfmeClock::DoSetReadOnly(bool Value) {
  // FrameUpdate below applies the Set button's own rule over whatever EnableControls set.
  EnableControls(this, !Value);
  TCustomConfigFrame::DoSetReadOnly(Value);
  FrameUpdate(this);
}

void TfmeClock::SetInstrumentClock(TksInstrument *Instrument) {
  const QString F = ClockDeviceFormat(Format);
  // The running device time is the default answer; when synchronised it is sent without asking, so
  // the PC's time is written.
  QString text = GetText();
  if (!PC_Sync->isChecked() &&
      !Dialogs().InputQuery(u"Set Real-Time Clock"_s, u"Enter the device time in the format: \""_s + F + u'"', text))
    text.clear();
  if (text.isEmpty()) throw Exception(u"Real-time Clock not set"_s);
  // Parsed before sending, so text not in the format never reaches the instrument.
  const TDateTime sent = ParseDeviceTime(Format, text);
  if (sent <= 0)
    throw Exception(u"Real-time Clock not set: \""_s + text + u"\" is not a time in the format \""_s + F + u'"');
  // The text is sent as typed, after Put and the instrument's command separator.
  if (!Instrument || !Instrument->SendCommand(Put + Instrument->CommandSeparator + text))
    throw Exception(u"Failed to set Real-time Clock"_s);
  const uint64_t sentAt = Clock().Milliseconds();
  // If the frame is destroyed during GetResponse, EAbort is raised instead of touching it.
  QPointer<QFrame> self(this);
  const double timeOut = std::max(Instrument->LineDelay, 5);
  QString reply = Instrument->GetResponse(Get, timeOut, QString(), Instrument->CommandPrompt);
  if (!self) throw EAbort();
  // Strips tabs, line ends and control characters from both ends of the reply.
  reply = TrimChars(reply, u"\t\x06\x15\r\n"_s);
  // A reply that repeats the query first has the query removed.
  if (!Get.isEmpty() && reply.startsWith(Get, Qt::CaseInsensitive)) reply = Trim(reply.mid(Get.size()));
  // A refusal says so; silence is no response. Only a read-back that parses is the
  // instrument's time; anything else leaves it unknown.
  const bool refused = reply.contains(u"ERROR"_s, Qt::CaseInsensitive) ||
                       (reply == QChar(21) && !Instrument->RequestReceived().isEmpty());
  const TDateTime readBack = reply == QChar(21) || refused ? 0 : ParseDeviceTime(Format, reply);
  // When the reply does not parse, the pickers show "refused" or "not read", and the call raises.
  if (readBack <= 0) {
    SetUnknown(refused ? u"refused"_s : u"not read"_s);
    if (refused)
      throw Exception(u"Real-time Clock not confirmed: the instrument refused to give its clock (\""_s + Get +
                      u"\")"_s);
    throw Exception(u"Failed to get response from the instrument"_s);
  }
  // the read-back may run on by the time the reply took, and a second of resolution
  const double lag = double(Clock().Milliseconds() - sentAt) / 1000.0 + 2;
  // Stored before the comparison, so a mismatch still shows what the instrument reads.
  SetDeviceTime(readBack);
  // The difference is turned into seconds; a reply that took 1.5 s allows 3.5 s, so a read-back 4
  // s off the sent time raises.
  if (std::fabs(readBack - sent) * kSecondsPerDay > lag)
    throw Exception(u"Real-time Clock not set: the instrument reads back \""_s + reply + u"\" instead of \""_s + text +
                    u'"');
  MessageDlg(u"Real-time Clock set on the instrument"_s, mtInformation, Btn(mbOK));
}

void TfmeClock::resizeEvent(QResizeEvent *e) {
  TCustomConfigFrame::resizeEvent(e);
  // Resizing redraws the clocks and checks the Set button again.
  FrameUpdate(this);
}

void TfmeClock::enterEvent(QEnterEvent *e) {
  TCustomConfigFrame::enterEvent(e);
  // Mouse entry redraws the clocks and checks the Set button again.
  FrameUpdate(this);
}
