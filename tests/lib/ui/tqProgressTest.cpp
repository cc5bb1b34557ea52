#include "SysUtils.h"
#include "TestSupport.h"
#include "tqProgressForms.h"
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

namespace {
// Dot as decimal separator for the tests' number texts; restored afterwards.
struct TDotDecimal {
  TFormatSettings Saved = FormatSettings();
  TDotDecimal() { FormatSettings().DecimalSeparator = u'.'; }
  ~TDotDecimal() { FormatSettings() = Saved; }
};
constexpr TProgressOptions All = doIncrement | doPercent | doRemaining;
} // namespace

TEST(tqProgress, FrameTextsPerStep) {
  TDotDecimal dot;
  TClockScope clock;
  struct {
    int Increment, Increments;
    TProgressOptions Options;
    QString Step, Percent;
    bool StepShown, PercentShown, Marquee;
  } cases[] = {
      {0, 10, All, " 1/10", "0%", true, true, false},
      {5, 2000, doPercent, " 6/2000", "1%", false, true, false},
      {30, 2000, doPercent, " 31/2000", "1.5%", false, true, false},
      {25, 1000, doPercent, " 26/1000", "2%", false, true, false},
      {9, 10, doIncrement, " 10/10", "90%", true, false, false},
      {4, 10, All | doMarquee, " 5/10", "40%", true, true, true},
      {10, 10, All, "", "", false, false, true},
      {-1, 10, All, "", "", false, false, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Increment);
    TProgressFrame f;
    EXPECT_TRUE(f.Increment(nullptr, "Loading", c.Increment, c.Increments, c.Options));
    EXPECT_EQ(f.Detail(), "Loading");
    EXPECT_EQ(!f.lblIncrement->isHidden(), c.StepShown);
    EXPECT_EQ(!f.lblPercent->isHidden(), c.PercentShown);
    EXPECT_TRUE(f.lblRemaining->isHidden()); // no time has passed
    EXPECT_EQ(f.BarMarquee(), c.Marquee);
    EXPECT_EQ(f.Bar->maximum() == 0, c.Marquee);
    if (!c.Step.isEmpty() && !c.Marquee) {
      EXPECT_EQ(f.lblIncrement->text(), c.Step);
      EXPECT_EQ(f.lblPercent->text(), c.Percent);
      EXPECT_EQ(f.Bar->value(), c.Increment);
      EXPECT_EQ(f.Bar->maximum(), c.Increments);
    }
  }
  // An empty detail keeps the shown one; Reset clears and hides.
  TProgressFrame f;
  f.Increment(nullptr, "Saving", 1, 4, All);
  f.Increment(nullptr, "", 2, 4, All);
  EXPECT_EQ(f.Detail(), "Saving");
  f.Reset();
  EXPECT_EQ(f.Detail(), "");
  EXPECT_TRUE(f.Bar->isHidden());
  EXPECT_TRUE(f.lblPercent->isHidden());
}

TEST(tqProgress, RemainingTimeIsTimedFromTheRunsFirstReport) {
  TDotDecimal dot;
  TClockScope clock;
  TProgressFrame f;
  // From step 0: 10 steps in 10 s leave 90 steps of 1 s.
  f.Increment(nullptr, "", 0, 100, All);
  clock->Advance(10000);
  f.Increment(nullptr, "", 10, 100, All);
  EXPECT_FALSE(f.lblRemaining->isHidden());
  EXPECT_EQ(f.lblRemaining->text(), "1.5 mins");

  // A run that starts past step 0 (after a finished one): timed from its own first report.
  f.Increment(nullptr, "", 100, 100, All); // done
  clock->Advance(3600000);
  f.Increment(nullptr, "", 50, 100, All);
  EXPECT_EQ(f.lblPercent->text(), "50%");
  EXPECT_TRUE(f.lblRemaining->isHidden()); // nothing to time yet
  clock->Advance(5000);
  f.Increment(nullptr, "", 60, 100, All);
  EXPECT_EQ(f.lblPercent->text(), "60%");
  EXPECT_EQ(f.lblRemaining->text(), "20.0 secs"); // 0.5 s a step, 40 to go

  // A fresh frame whose first report is step 1.
  TProgressFrame g;
  clock->Advance(1000000);
  g.Increment(nullptr, "", 1, 4000, All);
  clock->Advance(2000);
  g.Increment(nullptr, "", 2, 4000, All);
  EXPECT_EQ(g.lblRemaining->text(), "2.2 hrs"); // 3998 x 2 s
  clock->Advance(1);
  g.Increment(nullptr, "", 3999, 4000, All);
  EXPECT_EQ(g.lblRemaining->text(), "<1 sec");
  g.Increment(nullptr, "", 3999, 4000, doPercent);
  EXPECT_TRUE(g.lblRemaining->isHidden()); // not asked for
}

TEST(tqProgress, FormStacksFramesAndFreesItselfWithTheLast) {
  QPointer<TProgressForm> form = ShowProgressForm("Loading", poScreenCenter);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), "Loading");
  EXPECT_TRUE(form->isVisible());
  TProgressFrame *outer = form->Frame();
  ASSERT_TRUE(outer);
  const int before = form->height();
  TProgressFrame *inner = form->AddFrame("ignored", 3, 4, All);
  EXPECT_EQ(form->Frame(), inner);
  EXPECT_EQ(inner->ParentFrame(), outer);
  EXPECT_EQ(inner->Detail(), "Progress"); // arguments are not applied
  EXPECT_GE(form->height(), before + inner->height());

  // The 64-bit form scales to 100000 steps and shows no step counter.
  EXPECT_TRUE(form->Increment(nullptr, "Bytes", int64_t(3), int64_t(4), All));
  EXPECT_EQ(inner->BarPosition(), 75000);
  EXPECT_EQ(inner->BarMax(), 100000);
  EXPECT_TRUE(inner->lblIncrement->isHidden());
  EXPECT_EQ(form->NextIncrement(), 75001);
  EXPECT_EQ(outer->BarPosition(), 0);

  // A log message becomes the detail and moves the bar on, cyclically.
  form->Increment(nullptr, "", 3, 4, All);
  form->LogEvent(nullptr, "Reading", "");
  EXPECT_EQ(inner->Detail(), "Reading");
  EXPECT_EQ(inner->BarPosition(), 0);

  delete inner;
  EXPECT_EQ(form->Frame(), outer);
  delete outer;
  EXPECT_EQ(form->Frame(), nullptr);
  EXPECT_TRUE(form->Increment(nullptr, "", 1, 2, All)); // no frame: still goes on
  EXPECT_EQ(form->NextIncrement(), 0);
  WaitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // it frees itself later
        return form.isNull();
      },
      30000);
  EXPECT_TRUE(form.isNull());
}

TEST(tqProgress, FreeingAFrameTakesTheFramesStackedUnderIt) {
  QPointer<TProgressForm> form = ShowProgressForm("", poScreenCenter);
  TProgressFrame *outer = form->Frame();
  QPointer<TProgressFrame> inner = form->AddFrame("", 0, 0, {});
  delete outer;
  EXPECT_TRUE(inner.isNull());
  EXPECT_EQ(form->Frame(), nullptr);
  FreeProgressForm(form); // before it frees itself
  EXPECT_TRUE(form.isNull());
  FreeProgressForm(form); // twice is harmless
}

TEST(tqProgress, DockedFormGrowsItsHost) {
  QPointer<TProgressForm> host = ShowProgressForm("Download", poScreenCenter);
  const int before = host->height();
  TProgressForm *docked = ShowProgressForm("", poScreenCenter, host);
  EXPECT_FALSE(docked->isWindow());
  EXPECT_EQ(docked->parentWidget(), host.data());
  EXPECT_EQ(host->height(), before + docked->height());
  FreeProgressForm(host);
}

TEST(tqProgress, LogLinesReplaceTheSameActionAndSkipRepeats) {
  QPointer<TProgressLog> log = ShowProgressLog(false, "Rapid Mode");
  EXPECT_EQ(log->height(), log->Frame()->height() + 200);
  log->LogEvent(nullptr, "Reading", "a");
  log->LogEvent(nullptr, "Reading", "b");
  log->LogEvent(nullptr, "Writing", "c");
  EXPECT_EQ(log->LogLines(), QStringList({"Reading: b", "Writing: c"}));
  EXPECT_EQ(log->Frame()->BarPosition(), 3);

  log->LogIncrement(nullptr, "New Profile", 0, 6, All);
  log->LogIncrement(nullptr, "new profile", 1, 6, All);
  log->LogEvent(nullptr, "Writing", "d"); // after a step line: a new line
  EXPECT_EQ(log->LogLines(), QStringList({"Reading: b", "Writing: c", "New Profile", "Writing: d"}));
  EXPECT_EQ(log->Frame()->Detail(), "New Profile"); // the same text ignoring case

  for (int i = 0; i < 150; ++i)
    log->LogEvent(nullptr, QString::number(i), "x");
  EXPECT_LE(log->LogLines().size(), 101);
  EXPECT_EQ(log->LogLines().last(), "149: x");

  log->SetLogColor(QColor(255, 0, 0));
  EXPECT_EQ(log->LogColor(), QColor(255, 0, 0));
  FreeProgressLog(log);
  EXPECT_TRUE(log.isNull());
}

TEST(tqProgress, NestedLogDocksIntoTheGlobalLog) {
  QPointer<TProgressLog> alone = ShowProgressLog(false, "Alone");
  EXPECT_EQ(GlobalProgressLog(), nullptr);
  QPointer<TProgressLog> outer = ShowProgressLog(true, "Outer");
  EXPECT_EQ(GlobalProgressLog(), outer.data());
  EXPECT_TRUE(outer->isWindow());
  QPointer<TProgressLog> inner = ShowProgressLog(true, "Inner");
  EXPECT_EQ(GlobalProgressLog(), inner.data());
  EXPECT_EQ(inner->parentWidget(), outer.data());
  EXPECT_FALSE(inner->isWindow());
  EXPECT_EQ(outer->height(), std::min(600, outer->Frame()->height() + inner->height()));
  QPointer<TProgressLog> third = ShowProgressLog(true, "Third");
  EXPECT_EQ(third->parentWidget(), inner.data());
  FreeProgressLog(third);
  EXPECT_EQ(GlobalProgressLog(), inner.data()); // back to the log it was docked into
  FreeProgressLog(outer);                       // takes inner with it
  EXPECT_TRUE(inner.isNull());
  EXPECT_EQ(GlobalProgressLog(), nullptr);
  FreeProgressLog(alone);
}

// A log kept on top (rapid mode's) must not stand above a modal question: it would hide the
// question's text and its buttons. It steps down while the question is open, shown all along,
// and stands on top again once the question is answered.
TEST(tqProgress, ALogOnTopStepsDownWhileAModalQuestionIsOpen) {
  QWidget main;
  main.show();
  QPointer<TProgressLog> log = ShowProgressLog(false, "Rapid Mode", poScreenCenter, nullptr);
  log->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  log->show();
  const auto onTop = [&] { return log->windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
  QMessageBox box(QMessageBox::Question, "Erase", "Forget this download and erase the memory all the same?",
                  QMessageBox::Yes | QMessageBox::No, &main);
  bool under = false, shown = false;
  QTimer::singleShot(0, &box, [&] {
    under = WaitUntil([&] { return !onTop(); }, 10000);
    shown = log->isVisible();
    box.done(QMessageBox::No);
  });
  box.exec();
  EXPECT_TRUE(under) << "the log stays above the question";
  EXPECT_TRUE(shown);
  EXPECT_TRUE(WaitUntil(onTop, 10000)) << "the log no longer stays on top after the question";
  EXPECT_TRUE(log->isVisible());
  QPointer<TProgressLog> freed = log;
  FreeProgressLog(freed);
}
