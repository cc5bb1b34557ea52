/*
 * Tests the calendar dialog and the helper that turns a date-time format into a time-editor
 * format. Each dialog test gives RunDialog a lambda that acts as the user. The lambda runs once
 * Execute has shown the dialog, checks the widgets, changes them and presses OK or Cancel. The
 * test then checks what Execute wrote back into Value.
 */
#include "tqCalendar.h"
#include "DateUtils.h"
#include "TestSupport.h"
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

namespace {
// Runs Execute with the user's part done by Act once the dialog shows.
bool RunDialog(TdlgCalendar &dlg, TDateTime &Value, const QString &Format, std::function<void()> Act) {
  // A zero-delay shot fires from the event loop that Execute's dialog runs, so Act runs only once
  // the dialog is showing.
  QTimer::singleShot(0, &dlg, Act);
  return dlg.Execute("Start Date", "Enter the file's start date", Value, Format);
}
} // namespace

TEST(tqCalendar, ExtractTimeFormat) {
  // The date part is dropped, "hh" becomes "HH" and "nn" becomes "mm"; a format with no time gives
  // an empty string.
  EXPECT_EQ(ExtractTimeFormat("hh:nn:ss"), "HH:mm:ss");
  EXPECT_EQ(ExtractTimeFormat("dd/mm/yyyy hh:nn"), "HH:mm");
  EXPECT_EQ(ExtractTimeFormat("yyyy/mm/dd hh:nn:ss.zzz"), "HH:mm:ss.zzz");
  EXPECT_EQ(ExtractTimeFormat("yyyy/mm/dd"), "");
}

TEST(tqCalendar, DateOnlyAnswersMidnightOfTheChosenDay) {
  TdlgCalendar dlg;
  for (QString format : {"", "yyyy/mm/dd"}) {
    TDateTime value = EncodeDateTime(2016, 3, 1, 12, 30, 15, 0);
    bool timeShown = true;
    EXPECT_TRUE(RunDialog(dlg, value, format, [&] {
      timeShown = dlg.Time->isVisible() || dlg.Time_Label->isVisible();
      EXPECT_EQ(dlg.windowTitle(), "Start Date");
      EXPECT_EQ(dlg.Message->text(), "Enter the file's start date");
      EXPECT_EQ(dlg.Calendar->selectedDate(), QDate(2016, 3, 1));
      dlg.Calendar->setSelectedDate(QDate(2016, 3, 5));
      dlg.cmdOK->click();
    }));
    EXPECT_FALSE(timeShown);
    // The start time of 12:30:15 is not kept: the answer is the chosen day at midnight.
    EXPECT_DOUBLE_EQ(value, EncodeDate(2016, 3, 5));
  }
}

TEST(tqCalendar, TimeRoundTripsAndCancelKeepsTheValue) {
  TdlgCalendar dlg;
  const TDateTime start = EncodeDateTime(2016, 3, 1, 12, 30, 15, 0);
  TDateTime value = start;
  EXPECT_TRUE(RunDialog(dlg, value, "hh:nn:ss", [&] {
    EXPECT_TRUE(dlg.Time->isVisible());
    EXPECT_TRUE(dlg.Time_Label->isVisible());
    EXPECT_EQ(dlg.Time->displayFormat(), "HH:mm:ss");
    EXPECT_EQ(dlg.Time->time(), QTime(12, 30, 15));
    dlg.cmdOK->click();
  }));
  EXPECT_NEAR(value, start, 1e-9);

  // Only hours and minutes are shown, so the new time has zero seconds.
  EXPECT_TRUE(RunDialog(dlg, value, "dd/mm/yyyy hh:nn", [&] {
    dlg.Time->setTime(QTime(6, 45));
    dlg.cmdOK->click();
  }));
  EXPECT_NEAR(value, EncodeDateTime(2016, 3, 1, 6, 45, 0, 0), 1e-9);

  value = start;
  // Cancel answers false and leaves Value as it was, though the calendar moved.
  EXPECT_FALSE(RunDialog(dlg, value, "hh:nn:ss", [&] {
    dlg.Calendar->setSelectedDate(QDate(2020, 1, 1));
    dlg.cmdCancel->click();
  }));
  EXPECT_EQ(value, start);
}
