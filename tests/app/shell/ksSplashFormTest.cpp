#include "ksSplashForm.h"
#include "Application.h"
#include "tqEvents.h"
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

// Each step posted to the log channel shows at once, without stray colons or spaces at its ends.
TEST(Splash, LogLinesAndTitles) {
  TApplication::SetTitle("Kestrane Quillet Orvel");
  TdlgSplash *splash = ShowSplash();
  ASSERT_EQ(dlgSplash(), splash);
  EXPECT_EQ(splash->Title()->text(), "Quillet Orvel");
  EXPECT_EQ(splash->windowTitle(), "About Quillet Orvel");
  struct {
    const char *Action, *Detail, *Shown;
  } cases[] = {
      {"Initializing", "", "Initializing"},
      {"", "Catalog", "Catalog"},
      {"Loading", "a: b", "Loading: a: b"},
      {" :Reading", "ports: ", "Reading: ports"},
  };
  for (const auto &c : cases) {
    SystemEvents()->Execute(nullptr, c.Action, c.Detail);
    EXPECT_EQ(splash->Log()->text(), c.Shown) << c.Action << "|" << c.Detail;
  }
  EXPECT_EQ(TdlgSplash::TitleText("Kestrane Quillet Orvel"), "Quillet Orvel");
  EXPECT_EQ(TdlgSplash::TitleText("KESTRANE_Terminal_Orvel"), "Terminal Orvel");
  EXPECT_EQ(TdlgSplash::VersionText(1, 0, 4), "Version: 1.0.4 Build:1270");
  EXPECT_EQ(TdlgSplash::VersionText(0, 1, 0), "");
  EXPECT_FALSE(splash->OK()->isVisible()); // not modal

  // Told to close, it frees itself from its timer and leaves the log channel.
  splash->Terminate(2);
  EXPECT_EQ(splash->Timer()->interval(), 2000);
  QPointer<TdlgSplash> gone = splash;
  splash->Terminate(0);
  for (int i = 0; i < 20 && gone; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(dlgSplash(), nullptr);
  SystemEvents()->Execute(nullptr, "After", "close"); // nobody listens: no crash
}

// Shown modally (the about box) it offers OK, which closes it.
TEST(Splash, AboutBoxHasOK) {
  TdlgSplash about;
  bool okShown = false;
  QTimer::singleShot(0, &about, [&] {
    okShown = about.OK()->isVisible();
    about.OK()->click();
  });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
  EXPECT_TRUE(okShown);
}
