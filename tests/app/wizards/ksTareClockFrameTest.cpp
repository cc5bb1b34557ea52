// The tare and clock frames against the simulated instrument's tare and clock commands; the
// clock's device format checked against GNU date.
#include "DateUtils.h"
#include "ksClockFrame.h"
#include "ksFramesTestSupport.h"
#include "ksTareFrame.h"
#include <QProcess>

using namespace Qt::StringLiterals;

// SetText splits "value;date" at the semicolon into Value and Dated. Given text with no semicolon,
// such as "9.5", Dated is hidden and Text gives back just the value.
TEST(TareFrame, TextShowsTheValueAndTheDateOnlyWhenThereIsOne) {
  TfmeTare f;
  f.SetText(u"10.123;12/05/2015"_s);
  EXPECT_EQ(f.Value->text(), u"10.123"_s);
  EXPECT_EQ(f.Dated->text(), u"12/05/2015"_s);
  EXPECT_FALSE(f.Dated->isHidden());
  f.SetText(u"9.5"_s);
  EXPECT_EQ(f.Text(), u"9.5"_s);
  EXPECT_TRUE(f.Dated->isHidden());
  // the button works only when the page gives it a handler, and never on a read-only frame
  EXPECT_TRUE(f.ReadOnly());
  EXPECT_FALSE(f.Button->isEnabled());
  f.SetReadOnly(false);
  f.SetOnButtonClick(TNotifyEvent::Bind(&f, [](TObject *) {}));
  EXPECT_TRUE(f.Button->isEnabled());
  // Clearing read-only opens up only the button: the value edit stays read-only, so the tare value
  // is not typed here.
  EXPECT_TRUE(f.Value->isReadOnly());
}

// A "NO COMMS!" reply to the first set command does not stop Write. The second set command is
// still sent, then Get reads the tare back, so the log is both set commands in order followed by
// "#017".
TEST(TareFrame, SetGoesOnPastNoCommsAndShowsTheTareReadBack) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s, {TSimFamily::Tare});
  rig.State->TareReplies[u"#016"_s] = u"NO COMMS!"_s;
  TfmeTare f;
  f.Get = u"#017"_s;
  f.Commands()->SetText(u"#016\n#018"_s);
  // The one OK answers the confirmation shown before anything is sent. With no Confirmation given,
  // its text starts with the frame's default instruction.
  rig.Dialogs->Answers = {mrOk};
  EXPECT_EQ(f.Write(&rig.Instrument), 1);
  EXPECT_EQ(rig.Lines(), (QStringList{u"#016"_s, u"#018"_s, u"#017"_s}));
  EXPECT_EQ(f.Value->text(), u"0.125"_s);
  EXPECT_EQ(f.Dated->text(), u"15/03/2023"_s); // the test clock's day
  EXPECT_TRUE(rig.Dialogs->Shown.value(0).startsWith(u"Set Pressure Tare\n\nEnsure the pressure sensor"_s));
}

TEST(TareFrame, CancelOrNoCommsEverywhereSetsNothing) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s, {TSimFamily::Tare});
  TfmeTare f;
  f.Get = u"#017"_s;
  f.Confirmation = u"Lift the gauge"_s;
  f.Commands()->SetText(u"#016"_s);
  // Text gives the value alone, without the date, so "1.000" after the failed attempt is exactly
  // the value loaded here.
  f.SetText(u"1.000;01/01/2020"_s);
  rig.Dialogs->Answers = {mrCancel};
  EXPECT_EQ(MessageOf([&] { f.Write(&rig.Instrument); }), u"Pressure Tare not set!"_s);
  EXPECT_EQ(rig.Dialogs->Shown.value(0), u"Set Pressure Tare\n\nLift the gauge"_s);
  EXPECT_TRUE(rig.Lines().isEmpty());
  // With its only set command answering "NO COMMS!", Write raises before Get is sent and leaves
  // the frame's text as it was.
  rig.State->TareReplies[u"#016"_s] = u"NO COMMS!"_s;
  rig.Dialogs->Answers = {mrOk};
  EXPECT_EQ(MessageOf([&] { f.Write(&rig.Instrument); }), u"Failed to set Pressure Tare"_s);
  EXPECT_EQ(f.Text(), u"1.000"_s); // unchanged by the failed attempt
  EXPECT_EQ(rig.Lines(), QStringList{u"#016"_s});
}

namespace {
// Runs GNU date in UTC on the given time with a strftime format and returns its trimmed output. If
// the process does not finish within the scaled 30 seconds, it returns an empty string, which the
// caller asserts against.
QString GnuDate(const QString &When, const QString &Format) {
  QProcess p;
  p.start(u"date"_s, {u"-u"_s, u"-d"_s, When, u'+' + Format});
  if (!p.waitForFinished(Scaled(30000))) return QString();
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}
} // namespace

// Each device format is paired with the GNU format that should give the same text. DD/dd is the
// day, MM/mm the month, CC the century, YY the two-digit year and YYYY the full year, with HH, NN
// and SS for hours, minutes and seconds. The empty format behaves like "DD;MM;CC;YY;HH;NN;SS".
TEST(ClockFrame, DeviceFormatsAgreeWithGnuDate) {
  const struct {
    const char *Format, *Date;
  } formats[] = {{"", "%d;%m;%C;%y;%H;%M;%S"},
                 {"DD;MM;CC;YY;HH;NN;SS", "%d;%m;%C;%y;%H;%M;%S"},
                 {"YYYYMMDDHHNNSS", "%Y%m%d%H%M%S"},
                 {"dd/mm/yyyy hh:nn:ss", "%d/%m/%Y %H:%M:%S"},
                 {"CCYY-MM-DD HH:NN", "%C%y-%m-%d %H:%M"},
                 {"HH:NN:SS DD_MM_YY", "%H:%M:%S %d_%m_%y"}};
  const char *dates[] = {"2015-05-12 14:30:00", "1999-12-31 23:59:59", "2026-01-02 03:04:05"};
  const TDecimalScope comma(u','); // the user's separators change nothing here
  FormatSettings().DateSeparator = u'.';
  for (const char *d : dates) {
    const TDateTime t = QDateTimeToDateTime(QDateTime::fromString(QString::fromLatin1(d), u"yyyy-MM-dd HH:mm:ss"_s));
    for (const auto &f : formats) {
      const QString expected = GnuDate(QString::fromLatin1(d), QString::fromLatin1(f.Date));
      ASSERT_FALSE(expected.isEmpty()) << "GNU date gave nothing";
      EXPECT_EQ(FormatDeviceTime(QString::fromLatin1(f.Format), t), expected) << f.Format << " " << d;
      // and what the instrument is sent reads back as the same time (to the minute at least)
      const TDateTime back = ParseDeviceTime(QString::fromLatin1(f.Format), expected);
      // TDateTime counts days, hence the 86400. The bound is a minute because a format without
      // seconds, such as "CCYY-MM-DD HH:NN", can only give the minute back.
      EXPECT_LT(std::fabs(back - t) * 86400, 60.0) << f.Format << " " << d;
    }
  }
  // 2015-05-12 14:30:00 in the empty format gives day 12, month 05, century 20, year 15, then 14,
  // 30, 00.
  EXPECT_EQ(FormatDeviceTime(QString(), EncodeDateTime(2015, 5, 12, 14, 30, 0, 0)), u"12;05;20;15;14;30;00"_s);
}

TEST(ClockFrame, ARepliedTimeRunsOnAndTicksSynchroniseWithin5Seconds) {
  TClockScope clock;
  TfmeClock f;
  f.SetText(u"RTC 12/05/2015 14:30:00"_s);
  EXPECT_EQ(f.DeviceTime(), EncodeDateTime(2015, 5, 12, 14, 30, 0, 0));
  EXPECT_FALSE(f.PC_Sync->isChecked());
  const QDateTime now = DateTimeToQDateTime(Now());
  // PC_Sync is checked when the replied time is within a few seconds of the PC. Here 10 s behind
  // leaves it unchecked, while 3 s behind or 4 s ahead checks it. After 7 s, TimerEvent runs both
  // shown clocks on, so the device time keeps its gap or, when synced, shows the PC's time.
  for (const auto &[behind, synced] : {std::pair{10, false}, std::pair{3, true}, std::pair{-4, true}}) {
    f.SetText(FormatDeviceTime(QString(), Now() - behind / 86400.0));
    EXPECT_EQ(f.PC_Sync->isChecked(), synced) << behind;
    clock->Advance(7000); // the instrument's clock keeps its distance
    f.TimerEvent(nullptr);
    const QDateTime pc(f.PC_Date->date(), f.PC_Time->time()), device(f.Device_Date->date(), f.Device_Time->time());
    EXPECT_EQ(device.secsTo(pc), synced ? 0 : behind) << behind;
  }
  // a reply that does not parse leaves the instrument's time unknown, not the PC's
  f.PC_Sync->setChecked(false);
  // An unparsed reply sets DeviceTime to 0. The device date falls to its minimum while the PC's
  // date stays real, and the time zone is hidden.
  f.SetText(u"RTC ??"_s);
  EXPECT_EQ(f.DeviceTime(), 0);
  f.TimerEvent(nullptr);
  EXPECT_EQ(f.Device_Date->date(), f.Device_Date->minimumDate());
  EXPECT_NE(f.PC_Date->date(), f.PC_Date->minimumDate());
  EXPECT_TRUE(f.TimeZone->isHidden());
  (void)now;
}

// With PC_Sync checked, the current time is sent through Put in the default format. Success is
// reported after the read-back through Get.
TEST(ClockFrame, SetIsReportedOnlyWhenTheReadBackParsesAndMatches) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s, {TSimFamily::Clock});
  TfmeClock f;
  f.Get = u"#022"_s;
  f.Put = u"#023"_s;
  f.PC_Sync->setChecked(true);
  f.SetInstrumentClock(&rig.Instrument);
  EXPECT_EQ(rig.State->ClockSets, QStringList{FormatDeviceTime(QString(), Now())});
  EXPECT_EQ(rig.Dialogs->Shown.value(0), u"Real-time Clock set on the instrument"_s);
  EXPECT_GT(f.DeviceTime(), 0);

  // missing, garbled or unchanged read-backs are failures; the PC's time is never shown as the instrument's
  const struct {
    TSimFamilies::TReadBack ReadBack;
    QString Message;
  } cases[] = {{TSimFamilies::rbMissing, u"Failed to get response from the instrument"_s},
               {TSimFamilies::rbGarbled, u"Failed to get response from the instrument"_s},
               {TSimFamilies::rbStuck, u"Real-time Clock not set: the instrument reads back"_s}};
  // Each case puts the instrument an hour behind and breaks the read-back a different way.
  // Clearing Shown first lets the success check cover only this attempt.
  for (const auto &c : cases) {
    rig.State->ClockOffsetSeconds = -3600;
    rig.State->ClockReadBack = c.ReadBack;
    rig.Dialogs->Shown.clear();
    f.PC_Sync->setChecked(true);
    EXPECT_TRUE(MessageOf([&] { f.SetInstrumentClock(&rig.Instrument); }).startsWith(c.Message))
        << c.Message.toStdString();
    EXPECT_FALSE(rig.Dialogs->Shown.contains(u"Real-time Clock set on the instrument"_s));
    // A stuck read-back still parses, so DeviceOffset keeps the instrument's real offset. Missing
    // or garbled read-backs reset DeviceTime to 0.
    if (c.ReadBack == TSimFamilies::rbStuck)
      EXPECT_NEAR(f.DeviceOffset(), 3600, 2); // the instrument's own time, an hour behind
    else
      EXPECT_EQ(f.DeviceTime(), 0);
  }
}

TEST(ClockFrame, ATypedTimeIsSentAndCancelSendsNothing) {
  TFamilyRig rig(TSimScope::Profiler(), u"CORVA CTD"_s, {TSimFamily::Clock});
  TfmeClock f;
  f.Get = u"#022"_s;
  f.Put = u"#023"_s;
  f.Format = u"YYYYMMDDHHNNSS"_s;
  // The simulated clock uses the same format so it can parse the set and answer the read-back in
  // it.
  rig.State->ClockFormat = f.Format;
  // The typed time is a leap day two seconds before midnight, so it is sent exactly as entered.
  rig.Dialogs->Inputs = {u"20240229235958"_s};
  f.SetInstrumentClock(&rig.Instrument);
  EXPECT_TRUE(rig.Dialogs->Shown.value(0).endsWith(u"Enter the device time in the format: \"YYYYMMDDHHNNSS\""_s));
  EXPECT_EQ(rig.State->ClockSets, QStringList{u"20240229235958"_s});
  EXPECT_NEAR((f.DeviceTime() - EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)) * 86400, 0, 2);
  rig.Sim->ClearLog();
  rig.Dialogs->Inputs = {QString()}; // cancelled: the text is emptied
  EXPECT_EQ(MessageOf([&] { f.SetInstrumentClock(&rig.Instrument); }), u"Real-time Clock not set"_s);
  EXPECT_TRUE(rig.Lines().isEmpty());
}
