/*
 * Wraps each event dispatch in a catch-all that passes any escaping exception to
 * HandleCurrentException and reports the event as unhandled. The title is kept in a function-local
 * static.
 */
#include "Application.h"
#include "ExceptionGuard.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

namespace {
QString &TitleText() {
  static QString title;
  return title;
}
} // namespace

QString TApplication::Title() { return TitleText(); }

void TApplication::SetTitle(const QString &value) { TitleText() = value; }
