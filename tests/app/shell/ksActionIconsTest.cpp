#include "ksActionIcons.h"
#include "IconTheme.h"
#include <gtest/gtest.h>

// No button is blank: the programs' theme draws every icon an action or menu item names.
TEST(ActionIcons, EveryNameResolvesInTheTheme) {
  SetIconTheme();
  for (const auto &[name, icon] : ActionIcons())
    EXPECT_TRUE(IconResolves(icon)) << name.toStdString() << " -> " << icon.toStdString();
  EXPECT_FALSE(ActionIcon("Edit_Cut").isNull());
  EXPECT_TRUE(ActionIcon("No_Such_Action").isNull());
}
