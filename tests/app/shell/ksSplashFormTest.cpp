#include "ksSplashForm.h"
#include "Application.h"
#include "TestSupport.h"
#include "tqEvents.h"
#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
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

// A start-up message is never hidden by the stay-on-top splash: the splash steps aside while it
// shows. Closing the main window ends the program even while the splash is still up.
TEST(Splash, StepsAsideForMessagesAndNeverKeepsTheProgram) {
  TdlgSplash *splash = ShowSplash();
  QPointer<TdlgSplash> alive = splash;
  QMessageBox box(QMessageBox::Warning, "Warning", "Settings cannot be read");
  bool hiddenWhileShown = false;
  QTimer::singleShot(0, &box, [&] {
    hiddenWhileShown = box.isVisible() && !splash->isVisible();
    box.done(0);
  });
  box.exec();
  EXPECT_TRUE(hiddenWhileShown);
  EXPECT_TRUE(splash->isVisible());

  QWidget main;
  main.show();
  QTimer::singleShot(0, &main, [&] { main.close(); });
  QTimer guard; // a loop that never ends by itself ends here, and the guard goes with the test
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
  guard.start(Scaled(30000));
  EXPECT_EQ(QApplication::exec(), 0);
  guard.stop();
  ASSERT_TRUE(alive);
  splash->Terminate(0);
  for (int i = 0; i < 20 && alive; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(alive.isNull());
}

// The animation stays still until the window is told to close, then plays once to its last
// frame, each frame a different picture.
TEST(Splash, AnimationPlaysOnceWhenTold) {
  TdlgSplash splash;
  splash.show();
  QApplication::processEvents();
  EXPECT_EQ(splash.Frame(), 0);
  EXPECT_FALSE(splash.Animation()->isActive());
  auto picture = [](int frame) {
    QImage img(500, 269, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    TdlgSplash::DrawImage(p, img.rect(), frame);
    return img;
  };
  EXPECT_NE(picture(0), picture(1));
  EXPECT_NE(picture(1), picture(TdlgSplash::Frames - 1));
  splash.Terminate(60);
  QElapsedTimer t;
  t.start();
  while (splash.Animation()->isActive() && t.elapsed() < Scaled(30000))
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(splash.Frame(), TdlgSplash::Frames - 1);
  EXPECT_FALSE(splash.Animation()->isActive());
}
