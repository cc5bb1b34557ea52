/*
 * Runs a modal picker for a TDateTime, counted in whole days from 30 December 1899 with the time
 * of day as the fraction. The constructor builds the widgets. Execute loads Value into the
 * calendar and the time editor, runs exec and writes the choice back. ExecuteCalendar creates the
 * dialog, runs it and deletes it, and ExtractTimeFormat gives the time editor its format. The time
 * label copies the editor's visibility each time the dialog is shown, so Execute sets that
 * visibility before exec.
 */
#include "tqCalendar.h"
#include "DateUtils.h"
#include "FontMap.h"
#include "WidgetDialogs.h"
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Day zero of TDateTime: addDays(n) turns a day number into a date, and daysTo turns it back.
const QDate DateBase(1899, 12, 30);
constexpr qint64 MSecsPerDay = 86400000;
} // namespace

TdlgCalendar::TdlgCalendar(QWidget *AOwner) : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("dlgCalendar"));
  setWindowTitle(QStringLiteral("Calendar"));
  setFont(MapFont(QStringLiteral("Tahoma"), 8));
  setFixedWidth(300);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);

  auto *box = new QVBoxLayout(this);
  box->setSizeConstraint(QLayout::SetFixedSize); // auto-sized to its content
  Message = new QLabel(this);
  Message->setObjectName(QStringLiteral("Message"));
  Message->setWordWrap(true);
  // The label gets the dialog's fixed 300-pixel width less the layout margins, so wrapped messages
  // never widen the dialog.
  Message->setFixedWidth(300 - box->contentsMargins().left() - box->contentsMargins().right());
  box->addWidget(Message);
  Calendar = new QCalendarWidget(this);
  Calendar->setObjectName(QStringLiteral("Calendar"));
  Calendar->setSelectionMode(QCalendarWidget::SingleSelection);
  Calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  box->addWidget(Calendar);

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  auto *row = new QHBoxLayout(Panel);
  row->setContentsMargins(0, 0, 0, 0);
  Time_Label = new QLabel(QStringLiteral("Time:"), Panel);
  Time_Label->setObjectName(QStringLiteral("Time_Label"));
  Time = new QTimeEdit(Panel);
  Time->setObjectName(QStringLiteral("Time"));
  Time_Label->setBuddy(Time);
  Time_Label->hide();
  Time->hide();
  cmdOK = new QPushButton(QStringLiteral("OK"), Panel);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), Panel);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  row->addWidget(Time_Label);
  row->addWidget(Time);
  row->addStretch(1);
  row->addWidget(cmdOK);
  row->addWidget(cmdCancel);
  box->addWidget(Panel);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgCalendar::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

// This runs on every show, after Execute has hidden or shown the time editor, so the label appears
// exactly when the editor does.
void TdlgCalendar::FormShow() { Time_Label->setVisible(!Time->isHidden()); }

bool TdlgCalendar::Execute(const QString &sCaption, const QString &sMessage, TDateTime &Value,
                           const QString &Time_Format) {
  setWindowTitle(sCaption);
  Message->setText(sMessage);
  // Whole days and the time of day as the platform splits them (before 1899 the fraction's
  // magnitude is still the time).
  const double days = std::trunc(Value);
  Calendar->setSelectedDate(DateBase.addDays(qint64(days)));
  const bool withTime = Time_Format.contains(u':');
  Time->setDisplayFormat(withTime ? ExtractTimeFormat(Time_Format) : QString());
  Time->setVisible(withTime);
  // For example, 45000.75 gives day 45000 and 0.75 of 86400000 ms, which is 18:00. For -1.25,
  // trunc gives -1 and the magnitude 0.25 gives 06:00. The modulo turns a fraction that rounds up
  // to a full day back into 0, keeping fromMSecsSinceStartOfDay in range.
  const qint64 ms = withTime ? std::llround(std::fabs(Value - days) * MSecsPerDay) % MSecsPerDay : 0;
  Time->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
  // Centres the dialog over the owner's top-level window. rect() is the dialog's own local
  // rectangle.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  if (exec() != QDialog::Accepted) return false;
  const double day = double(DateBase.daysTo(Calendar->selectedDate()));
  double time = 0;
  if (withTime) time = double(Time->time().msecsSinceStartOfDay()) / double(MSecsPerDay);
  // This mirrors the read: before day zero the time is subtracted, so day -1 at 06:00 is stored as
  // -1.25.
  Value = day < 0 ? day - time : day + time;
  return true;
}

bool ExecuteCalendar(const QString &sCaption, const QString &sMessage, TDateTime &Value, const QString &Time_Format) {
  // owned by the main window, never by a window that may close itself meanwhile; held weakly, so
  // an owner that goes anyway takes it along only once
  QPointer<TdlgCalendar> dlg = new TdlgCalendar(DialogOwner());
  const bool chosen = dlg->Execute(sCaption, sMessage, Value, Time_Format);
  // If the owner has already destroyed the dialog, the QPointer is null and this delete does
  // nothing.
  delete dlg.data();
  return chosen;
}

QString ExtractTimeFormat(const QString &Format) {
  const int colon = int(Format.indexOf(u':'));
  if (colon < 0) return {};
  // Starts two characters before the first colon to take in the hour letters, and std::max covers
  // a colon at position 0 or 1. "dd/mm/yyyy hh:nn:ss" gives "HH:mm:ss". Only the exact pair
  // "hh:nn" is rewritten.
  QString s = Format.mid(std::max(0, colon - 2));
  s.replace(QStringLiteral("hh:nn"), QStringLiteral("HH:mm"));
  return s;
}
