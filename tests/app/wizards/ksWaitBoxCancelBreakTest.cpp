// A wait box beside a window of the program that stays on top, as the window manager stacks them:
// where there is room beside that window, and where it covers nearly the whole screen.
#include "WidgetDialogs.h"
#include "WindowManager.h"
#include "WizardTestSupport.h"
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
QMessageBox *BrkVisibleBox(const QString &Text) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == Text) return b;
  return nullptr;
}

qsizetype BrkStackIndex(const QList<TScreenWindow> &Stack, const QWidget *W) {
  const WId id = W->windowHandle() ? W->windowHandle()->winId() : 0;
  for (qsizetype i = 0; i < Stack.size(); ++i)
    if (Stack[i].Id == id) return i;
  return -1;
}
} // namespace

// Control (holds on the screen): run by the test below on an X server of its own with a window manager. A main window, and a
// window of the program that stays on top (a log) over the box's place; a wait box with its
// Cancel opens. The user sees the box's Cancel and a click on it reaches it. Rows: a log at the
// screen's right, room left of it (control); a log covering nearly the whole screen (a small
// screen): no room beside it.
TEST(WaitBoxCancelBreakOnScreen, DISABLED_AWaitBoxBesideAStayOnTopWindowHasItsCancelInSight) {
  ASSERT_TRUE(WindowManagerRunning()) << "no window manager on " << qgetenv("DISPLAY").toStdString();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char *Name;
    QRect Log;
  } rows[] = {
      {"room left of the log (control)",
       QRect(screen.center().x() - 60, screen.top() + 20, screen.width() / 2, screen.height() - 60)},
      {"the log covers nearly the whole screen", screen.adjusted(20, 30, -20, -20)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    QWidget main;
    main.setWindowTitle(u"Quillet"_s);
    main.resize(900, 600);
    main.move(screen.center() - QPoint(450, 300));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SetDialogOwner(&main);
    QWidget log(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    log.setWindowTitle(u"Log"_s);
    log.setGeometry(row.Log);
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    TWidgetDialogs dialogs;
    std::unique_ptr<TWaitBox> wait = dialogs.ShowWaitBox(u"Interrupting Instrument"_s, mtInformation, Btn(mbCancel));
    QMessageBox *box = BrkVisibleBox(u"Interrupting Instrument"_s);
    ASSERT_TRUE(box);
    QList<TScreenWindow> stack;
    qsizetype boxAt = -1;
    const auto settled = [&] {
      QCoreApplication::processEvents();
      stack = StackedWindows();
      boxAt = BrkStackIndex(stack, box);
      return boxAt >= 0 && BrkStackIndex(stack, &log) >= 0 && stack[boxAt].Frame != stack[boxAt].Client &&
             stack[boxAt].Client.topLeft() == box->geometry().topLeft();
    };
    WaitUntil(settled, 5000);
    QTest::qWait(300);
    settled();
    ASSERT_GE(boxAt, 0) << "the window manager does not manage the box";
    QAbstractButton *cancel = box->buttons().value(0);
    ASSERT_TRUE(cancel);
    const QPoint inBox = cancel->mapTo(box, cancel->rect().center());
    const WId seen = WindowSeenAt(stack, stack[boxAt].Client.topLeft() + inBox);
    QStringList stacking;
    for (const TScreenWindow &w : std::as_const(stack))
      stacking << QString::number(w.Id, 16) + u' ' + QString::number(w.Frame.x()) + u',' +
                      QString::number(w.Frame.y()) + u' ' + QString::number(w.Frame.width()) + u'x' +
                      QString::number(w.Frame.height());
    EXPECT_EQ(seen, box->windowHandle()->winId())
        << "the box's Cancel lies under another window; bottom to top: " << stacking.join(u" | "_s).toStdString();
    EXPECT_TRUE(screen.contains(stack[boxAt].Frame)) << "the box is off the screen";
    QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::NoModifier, inBox);
    EXPECT_TRUE(WaitUntil([&] { return !wait->Showing(); }, 2000)) << "the click on its Cancel did not reach it";
    wait.reset();
    SetDialogOwner(nullptr);
  }
}

TEST(WaitBoxCancelBreak, AWaitBoxBesideAStayOnTopWindowHasItsCancelInSightUnderAWindowManager) {
  TWindowManagerDisplay display;
  if (!display.Available()) GTEST_SKIP() << display.Why().toStdString();
  QString output;
  EXPECT_TRUE(RunOnDisplay(
      display, u"WaitBoxCancelBreakOnScreen.DISABLED_AWaitBoxBesideAStayOnTopWindowHasItsCancelInSight"_s, output))
      << output.toStdString();
}
