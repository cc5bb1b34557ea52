/*
 * Case-folding string helpers that change only ASCII letters: upper and lower copies, a case-blind
 * comparison, a hash that agrees with it, and a plain ordinal comparison.
 */
#include "rtlBase.h"

QString UpperCase(const QString &s) {
  QString r = s;
  for (QChar &c : r) c = AsciiUpper(c);
  return r;
}

QString LowerCase(const QString &s) {
  QString r = s;
  for (QChar &c : r) c = AsciiLower(c);
  return r;
}

// Returns the difference of the first differing upper-cased code units, else the length
// difference: "abc" against "ABD" gives 'C'-'D' = -1, and "ab" against "abc" gives -1.
int CompareText(QStringView a, QStringView b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const int d = int(AsciiUpper(a[i]).unicode()) - int(AsciiUpper(b[i]).unicode());
    if (d != 0) return d;
  }
  return int(a.size() - b.size());
}

int CompareStr(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive); }

size_t HashText(const QString &s) {
  size_t h = 1469598103934665603ull;
  // Each character is upper-cased before it is mixed in, so two strings that SameText calls equal
  // always hash alike.
  for (QChar c : s) h = (h ^ AsciiUpper(c).unicode()) * 1099511628211ull;
  return h;
}
