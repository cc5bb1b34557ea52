// The journeys' own support: two runs of one journey at once keep each other's files.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QFileInfo>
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
