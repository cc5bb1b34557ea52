/*
 * Reproduces an instrument's command-line editing and splits a line into its command and
 * arguments.
 */
#include "InstrumentLine.h"
#include "AsciiControls.h"

bool EditLine(QString &Line, QChar Ch) {
  if (Ch == QChar(Ascii::CAN)) {
    Line.clear();
    return true;
  }
  if (Ch == u'\b' || Ch == u'\x7f') {
    Line.chop(1);
    return true;
  }
  return false;
}

QString EditedLine(QStringView Typed) {
  QString line;
  for (const QChar c : Typed)
    if (!EditLine(line, c)) line += c;
  return line;
}

TLineCommand LineCommand(const QString &Line, const QString &Separator,
                         const std::function<bool(const QString &)> &Known) {
  if (Known && Known(Line)) return {Line, QString()};
  qsizetype cut = Separator.isEmpty() ? -1 : Line.indexOf(Separator);
  if (cut < 0) cut = Line.indexOf(u' ');
  if (cut < 0) return {Line, QString()};
  // For "SET 5" with separator ":", there is no colon, so the cut is at the blank: Code "SET",
  // Args "5". A blank skips one character, and a separator skips its own length.
  return {Line.left(cut), Line.mid(cut + (Line[cut] == u' ' ? 1 : Separator.size()))};
}
