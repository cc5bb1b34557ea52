#pragma once
// A small modal dialog that asks for a date and, when a time format is given, a time of day.
#include "rtlBase.h"
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QTimeEdit;

class TdlgCalendar : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TdlgCalendar(QWidget *AOwner = nullptr);

  // Shows the day of Value (and its time of day when Time_Format holds a ":"); on OK Value
  // becomes the chosen day plus the chosen time and the answer is true. Otherwise Value stays.
  bool Execute(const QString &sCaption, const QString &sMessage, TDateTime &Value, const QString &Time_Format);

  QLabel *Message;
  QCalendarWidget *Calendar;
  QWidget *Panel;
  QLabel *Time_Label;
  QTimeEdit *Time;
  QPushButton *cmdOK;
  QPushButton *cmdCancel;

protected:
  void showEvent(QShowEvent *event) override;
  void FormShow();
};

// Creates the dialog, runs it and frees it.
bool ExecuteCalendar(const QString &sCaption, const QString &sMessage, TDateTime &Value, const QString &Time_Format);
// The time part of a date-time format as the time picker's format: from two characters before
// the first ":" to the end, "hh:nn" written "HH:mm" ("dd/mm/yyyy hh:nn" gives "HH:mm").
QString ExtractTimeFormat(const QString &Format);
