// Quillet driven as a field user drives it, against quillet-sim and the shipped catalog alone.
// What each journey leaves (files, settings, screenshots) stays in
// build/test/tests/journeys/<journey>/.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QDate>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {} // namespace

// The configuration wizard from the ribbon: connect over TCP, read the profiler's settings, change
// two, set its clock, tare it, send the changes and keep them in a ".cfg" file.
TEST(QuilletJourney, ConfiguresAProfilerSetsItsClockAndTaresIt) {
  TJourneyFolder folder(u"quillet_configure"_s);
  TXServer x;
  TSim profiler({u"--tcp"_s, u"0"_s, u"--profile"_s, u"Profiler"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_FALSE(profiler.Where.isEmpty());
  const QString saved = folder.File(u"harbour.cfg"_s);

  TDriven q(QuilletProgram(), {}, folder, x);
  ASSERT_TRUE(q.Connected());
  ASSERT_TRUE(q.WaitShown(u"frmQuilletMain"_s, 60000));
  ASSERT_TRUE(q.Trigger(u"Port_Configure"_s));
  ASSERT_TRUE(q.WaitShown(u"Instrument_Lookup"_s, 30000));
  q.Set(u"Instrument_Lookup"_s, u"CORVA CTD"_s);
  q.Set(u"PortName_Lookup"_s, u"TCP Client"_s);
  ASSERT_TRUE(q.WaitShown(u"TCP_Port"_s, 30000));
  q.Set(u"TCP_Host"_s, profiler.Host());
  q.Set(u"TCP_Port"_s, profiler.Port());
  q.Click(u"Next"_s);
  // "Read configuration from the instrument and make changes" is the wizard's own choice
  ASSERT_TRUE(q.WaitShown(u"Configuration_Panel"_s, 30000)) << q.MessagesText().toStdString();
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"label:Site"_s, 60000)) << q.MessagesText().toStdString();
  EXPECT_EQ(q.Text(u"label:Serial Number"_s), u"40417"_s);
  const QString site = q.Text(u"label:Site"_s), interval = q.Text(u"label:Sample Interval"_s);
  EXPECT_FALSE(site.isEmpty());
  EXPECT_FALSE(interval.isEmpty());
  q.Set(u"label:Site"_s, u"Quay 7"_s);
  q.Set(u"label:Sample Interval"_s, u"500"_s);
  q.Grab({}, folder.File(u"configure_setup.png"_s));

  // the clock and the tare act at once, each on its own button
  q.Click(u"Next"_s);
  ASSERT_TRUE(q.WaitShown(u"Device_Set"_s, 30000)) << q.MessagesText().toStdString();
  q.Answer(u"message"_s, u"OK"_s); // Real-time Clock set on the instrument
  q.Click(u"Device_Set"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.MessagesText().contains(u"Real-time Clock set on the instrument"_s); }, 30000))
      << q.MessagesText().toStdString();
  const QString tare = q.Text(u"Value"_s);
  q.Answer(u"message"_s, u"OK"_s); // Tare the pressure sensor now?
  q.Click(u"Button"_s);
  ASSERT_TRUE(q.WaitFor([&] { return q.Text(u"Dated"_s) == QDate::currentDate().toString(u"dd/MM/yyyy"_s); }, 30000))
      << q.Text(u"Dated"_s).toStdString() << " " << q.MessagesText().toStdString();
  EXPECT_NE(q.Text(u"Value"_s), tare);
  q.Grab({}, folder.File(u"configure_clock_tare.png"_s));

  // on to the commit page: the two changes are what goes out, saved to a file on the way
  for (int page = 0; page < 8 && !q.Read(u"Commands"_s)["visible"].toBool(); ++page) {
    ASSERT_TRUE(q.WaitShown(u"Next"_s, 30000, true)) << q.MessagesText().toStdString();
    q.Click(u"Next"_s);
    q.WaitShown(u"Back"_s, 30000, true);
  }
  ASSERT_TRUE(q.WaitShown(u"Commands"_s, 30000));
  const QString commands = q.Text(u"Commands"_s);
  EXPECT_TRUE(commands.contains(u"Quay 7"_s)) << commands.toStdString();
  EXPECT_TRUE(commands.contains(u"500"_s)) << commands.toStdString();
  ASSERT_TRUE(q.WaitShown(u"Configuration_Save"_s, 30000, true));
  q.Check(u"Configuration_Save"_s, true);
  q.Grab({}, folder.File(u"configure_commit.png"_s));
  q.Answer(u"file"_s, {}, saved);
  ASSERT_TRUE(q.WaitShown(u"Finish"_s, 30000, true));
  q.Click(u"Finish"_s);
  ASSERT_TRUE(q.WaitFor([&] { return !q.Read(u"Commands"_s)["visible"].toBool(); }, 60000))
      << q.MessagesText().toStdString();

  // the file holds the changed settings; the instrument got them, the clock and the tare
  const QByteArray cfg = ReadAll(saved);
  EXPECT_TRUE(cfg.contains("Quay 7")) << cfg.toStdString();
  EXPECT_TRUE(cfg.contains("500")) << cfg.toStdString();
  profiler.Console(u"log"_s);
  WaitUntil([&] { return profiler.Output().contains("Quay 7"); }, 30000);
  const QByteArray log = profiler.Output();
  EXPECT_TRUE(log.contains("Quay 7")) << log.toStdString();
  q.Grab(u"frmQuilletMain"_s, folder.File(u"quillet_after_configure.png"_s));
  q.Answer(u"message"_s, u"No"_s);
  q.Close(u"frmQuilletMain"_s);
  EXPECT_EQ(q.WaitExit(60000), 0) << q.Output().toStdString();
}
