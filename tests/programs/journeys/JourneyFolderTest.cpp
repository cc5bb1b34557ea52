// The journeys' own support: two runs of one journey at once keep each other's files, and a
// program that cannot serve its hook fails the journey at once, saying why.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(JourneyFolder, EachRunHasAFolderOfItsOwn) {
  TJourneyFolder first(u"journey_folder"_s);
  WriteAll(first.File(u"records.txt"_s), "1\r\n");
  TJourneyFolder second(u"journey_folder"_s);
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_TRUE(QFileInfo::exists(first.File(u"records.txt"_s))) << "a later run emptied an earlier one";
  EXPECT_TRUE(QFileInfo(second.File(u"config"_s)).isDir());
}

// A hook whose path is longer than a local socket holds: the driver gives up as soon as the
// program says so, long before its time-out, with the program's reason.
TEST(JourneyDriver, AProgramThatCannotServeItsHookFailsAtOnceWithTheReason) {
  TJourneyFolder folder(u"journey_hook"_s);
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty());
  const QString deep = folder.File(QString(110, u'd'));
  ASSERT_TRUE(QDir().mkpath(deep));
  testing::TestPartResultArray failures;
  QElapsedTimer t;
  t.start();
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    TDriven q(QuilletProgram(), {}, folder, x, deep + u"/quillet.automation"_s);
    EXPECT_FALSE(q.Connected());
  }
  const qint64 waited = t.elapsed();
  ASSERT_EQ(failures.size(), 1);
  const std::string why = failures.GetTestPartResult(0).message();
  EXPECT_NE(why.find("did not serve its hook"), std::string::npos) << why;
  EXPECT_NE(why.find("automation: cannot listen on " + deep.toStdString()), std::string::npos) << why;
  EXPECT_NE(why.find("a local socket's path holds at most 107"), std::string::npos) << why;
  // the driver's time-out is 60 s
  EXPECT_LT(waited, Scaled(30000)) << why;
}
