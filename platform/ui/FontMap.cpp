/*
 * Matches the font names ignoring ASCII case and sets a style hint that fits the chosen family.
 * Monospace results are also marked fixed pitch.
 */
#include "FontMap.h"
#include "rtlBase.h"

QFont MapFont(const QString &name, int pointSize) {
  QString family = name;
  QFont::StyleHint hint = QFont::AnyStyle;
  if (SameText(name, "MS Sans Serif") || SameText(name, "Tahoma")) {
    family = QStringLiteral("DejaVu Sans");
    hint = QFont::SansSerif;
  } else if (SameText(name, "Courier") || SameText(name, "Courier New")) {
    family = QStringLiteral("DejaVu Sans Mono");
    hint = QFont::Monospace;
  }
  QFont font(family);
  // A size of zero or less leaves QFont's default point size.
  if (pointSize > 0) font.setPointSize(pointSize);
  if (hint != QFont::AnyStyle) font.setStyleHint(hint);
  if (hint == QFont::Monospace) font.setFixedPitch(true);
  return font;
}
