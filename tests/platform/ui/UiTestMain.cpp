// The widget layer's tests run under the program's own application object, so that its
// event-loop guard is the one exercised. (This main takes the place of the shared one.)
#include "Application.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  ScaleTheClock();
  return RUN_ALL_TESTS();
}
