// The instrument link runs without widgets: its tests run under QCoreApplication, so a widget
// that slips into the link aborts them. (This main takes the place of the shared one.)
#include "TestSupport.h"
#include <csignal>
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // A peer killed mid-stream must show as a failed write in the test, not end the test run.
  ::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  ScaleTheClock();
  return RUN_ALL_TESTS();
}
