// Text functions and character tokens of tqFunctions.
#include "SysUtils.h"
#include "tqFunctions.h"
#include <algorithm>
#include <climits>
#include <cmath>

// Every code from 0 to 32: the control characters and the space.
const TSysCharSet BlankChars = TSysCharSet::Range(0, 32);
const TSysCharSet DigitChars = TSysCharSet::Range(u'0', u'9');

// Indexed by control code 0 to 31; TokenCode matches only the names of 1 to 31, so NUL has no name
// token.
const std::array<QString, 32> ControlCodeNames = {
    QStringLiteral("NUL"), QStringLiteral("SOH"), QStringLiteral("STX"), QStringLiteral("ETX"), QStringLiteral("EOT"),
    QStringLiteral("ENQ"), QStringLiteral("ACK"), QStringLiteral("BEL"), QStringLiteral("BS"),  QStringLiteral("HT"),
    QStringLiteral("LF"),  QStringLiteral("VT"),  QStringLiteral("FF"),  QStringLiteral("CR"),  QStringLiteral("SO"),
    QStringLiteral("SI"),  QStringLiteral("DLE"), QStringLiteral("DC1"), QStringLiteral("DC2"), QStringLiteral("DC3"),
    QStringLiteral("DC4"), QStringLiteral("NAK"), QStringLiteral("SYN"), QStringLiteral("ETB"), QStringLiteral("CAN"),
    QStringLiteral("EM"),  QStringLiteral("SUB"), QStringLiteral("ESC"), QStringLiteral("FS"),  QStringLiteral("GS"),
    QStringLiteral("RS"),  QStringLiteral("US")};

namespace {

// Matched characters are replaced by NewChar, or deleted when NewChar is null; NameKey relies on
// the deleting form.
template <class Pred> QString ReplaceWhere(const QString &Text, QChar NewChar, Pred replace) {
  QString r;
  r.reserve(Text.size());
  for (QChar c : Text) {
    if (!replace(c))
      r += c;
    else if (NewChar.unicode() != 0)
      r += NewChar;
  }
  return r;
}

// Only the ASCII vowels count, in either case; y is not one.
bool IsVowel(QChar c) {
  switch (AsciiLower(c).unicode()) {
  case u'a':
  case u'e':
  case u'i':
  case u'o':
  case u'u':
    return true;
  default:
    return false;
  }
}

} // namespace

QString ReplaceChars(const QString &Text, const QString &Chars, QChar NewChar) {
  return ReplaceWhere(Text, NewChar, [&](QChar c) { return Chars.contains(c); });
}

QString ReplaceCharsInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar) {
  return ReplaceWhere(Text, NewChar, [&](QChar c) { return CharSet.Contains(c); });
}

QString ReplaceCharsNotInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar) {
  return ReplaceWhere(Text, NewChar, [&](QChar c) { return !CharSet.Contains(c); });
}

QString TrimChars(const QString &Text, const QString &Chars) {
  qsizetype first = 0, last = Text.size();
  while (first < last && Chars.contains(Text[first]))
    ++first;
  // The second loop stops at first, so a text made only of Chars gives an empty string.
  while (last > first && Chars.contains(Text[last - 1]))
    --last;
  return Text.mid(first, last - first);
}

bool TextHasCharInSet(const QString &Text, const TSysCharSet &CharSet) {
  for (QChar c : Text)
    if (CharSet.Contains(c)) return true;
  return false;
}

QString JoinNonEmpty(const QStringList &Items, const QString &Separator) {
  QString r;
  bool first = true;
  for (const QString &s : Items) {
    // Empty items are skipped, so no separator is doubled: {"a","","b"} with ", " gives "a, b".
    if (s.isEmpty()) continue;
    if (!first) r += Separator;
    r += s;
    first = false;
  }
  return r;
}

int CountSubStr(const QString &SubStr, const QString &Text) {
  if (SubStr.isEmpty()) return 0;
  int count = 0;
  // Each search restarts one character after the last hit, so overlaps count: "aa" occurs twice in
  // "aaa". An empty SubStr counts 0.
  for (qsizetype p = Text.indexOf(SubStr); p >= 0; p = Text.indexOf(SubStr, p + 1))
    ++count;
  return count;
}

QString Pluralize(int Count, const QString &Singular, const QString &Plural) {
  QString r;
  // Only a count of 1 takes Singular; 0 and negatives take Plural, or a built plural when Plural
  // is empty.
  if (Count == 1)
    r = Singular;
  else if (!Plural.isEmpty())
    r = Plural;
  else {
    const qsizetype n = Singular.size();
    const QChar last = n >= 2 ? AsciiLower(Singular[n - 1]) : QChar();
    const QChar before = n >= 3 ? AsciiLower(Singular[n - 2]) : QChar();
    const QString stem = Singular.left(n - 1);
    // The rules look at the last letter: "leaf" gives "leaves", "church" "churches", "radio"
    // "radios" but "echo" "echoes", "city" "cities" but "day" "days". One-letter words and words
    // like "data" (a consonant then "a") stay unchanged.
    if (n < 2)
      r = Singular;
    else if (last == u'a')
      r = IsVowel(before) ? Singular + u's' : Singular;
    else if (last == u'f')
      r = stem + QStringLiteral("ves");
    else if (last == u'h')
      r = Singular + ((before == u'c' || before == u's') ? QStringLiteral("es") : QStringLiteral("s"));
    else if (last == u'o')
      r = Singular + (IsVowel(before) ? QStringLiteral("s") : QStringLiteral("es"));
    else if (last == u's')
      r = Singular + QStringLiteral("es");
    else if (last == u'y')
      r = IsVowel(before) ? Singular + u's' : stem + QStringLiteral("ies");
    else
      r = Singular + u's';
  }
  // An all-capital singular gives an all-capital plural: "GPS" gives "GPSES".
  if (Singular == UpperCase(Singular)) r = UpperCase(r);
  return r;
}

QString ChooseString(int Index, const QStringList &Items, const QString &Default) {
  return Index >= 0 && Index < Items.size() ? Items[Index] : Default;
}

int RoundHalfAway(double X) {
  if (std::isnan(X)) return 0;
  const double whole = std::trunc(X);
  // Twice the fraction truncates to ±1 only from a half upward, so halves round away from zero:
  // 2.5 gives 3, -2.5 gives -3, 2.49 gives 2. NaN gives 0, and results beyond int are clamped.
  const double r = whole + std::trunc(2 * (X - whole));
  if (r >= double(INT_MAX)) return INT_MAX;
  if (r <= double(INT_MIN)) return INT_MIN;
  return int(r);
}

QString TextToIdentifier(const QString &Text) {
  QString s = Text;
  // Spaces become underscores, then pairs of underscores become one. Characters other than ASCII
  // letters, digits and "_" are dropped, outer underscores are trimmed, and a leading digit gets
  // "_": "2nd Fix!" gives "_2nd_Fix".
  s.replace(u' ', u'_');
  s.replace(QStringLiteral("__"), QStringLiteral("_"));
  QString r;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_') r += c;
  }
  r = TrimChars(r, QStringLiteral("_"));
  if (!r.isEmpty() && r[0].unicode() >= u'0' && r[0].unicode() <= u'9') r.prepend(u'_');
  return r;
}

int NextComponentNumber(const TComponent *Owner, const QString &BaseName, int StartValue) {
  const QString base = TextToIdentifier(BaseName);
  if (!Owner || base.isEmpty()) return StartValue;
  int result = StartValue;
  for (int i = 0; i < Owner->ComponentCount(); ++i) {
    const QString name = Owner->Components(i)->Name();
    // Names are matched ignoring case against the identifier form of BaseName; the suffix after it
    // is read as a number, and a suffix that is no number counts 0.
    if (!SameText(name.left(base.size()), base)) continue;
    int number = 0;
    if (!TryStrToInt(name.mid(base.size()), number)) number = 0;
    const int n = number == INT_MAX ? INT_MAX : number + 1;
    // The result only grows from StartValue: with "Label1" and "Label3" and StartValue 1 the
    // answer is 4, and "Label" alone gives 1. A StartValue of MissingValue is replaced by the
    // first match.
    if (result == MissingValue || n >= result) result = n;
  }
  return result;
}

QString EncodeCharCodes(const QString &Text) {
  QString r;
  r.reserve(Text.size());
  for (QChar c : Text) {
    const char16_t u = c.unicode();
    // Printable ASCII stays as it is; any other code is written in decimal inside brackets, padded
    // to two digits: tab gives "[09]", CR "[13]", code 233 "[233]".
    if (u >= 32 && u <= 126)
      r += c;
    else
      r += u'[' + QString::number(u).rightJustified(2, u'0') + u']';
  }
  return r;
}

namespace {

// The code a token between brackets stands for, or -1 when it is not a token.
int TokenCode(const QString &Token, QString &Out) {
  int number;
  // A numeric token comes first, then the control names, then the word list, each compared
  // ignoring case; Out is set only on success.
  if (TryStrToInt(Token, number)) {
    Out = QChar(char16_t(number & 0xFFFF));
    return 1;
  }
  for (int code = 1; code < 32; ++code)
    if (SameText(Token, ControlCodeNames[size_t(code)])) {
      Out = QChar(char16_t(code));
      return 1;
    }
  static const std::pair<const char *, const char *> words[] = {
      {"CRLF", "\r\n"}, {"LFCR", "\n\r"},   {"Tab", "\t"},      {"Space", " "},
      {"Comma", ","},   {"SemiColon", ";"}, {"Semi-Colon", ";"}};
  for (const auto &[name, text] : words)
    if (SameText(Token, QLatin1String(name))) {
      Out = QLatin1String(text);
      return 1;
    }
  return -1;
}

} // namespace

QString DecodeCharCodes(const QString &Text) {
  QString r;
  r.reserve(Text.size());
  const qsizetype n = Text.size();
  qsizetype i = 0;
  while (i < n) {
    if (Text[i] != u'[') {
      r += Text[i++];
      continue;
    }
    const qsizetype close = Text.indexOf(u']', i + 1);
    if (close < 0) break; // an unclosed "[" and the rest are dropped
    const QString token = Text.mid(i + 1, close - i - 1);
    QString out;
    // An empty token "[]" adds nothing. An unknown token keeps its "[" and scanning resumes after
    // it, so "[xyz]" is copied as text. "A[Tab]B[13][10]" gives A, tab, B, CR, LF.
    if (token.isEmpty() || TokenCode(token, out) > 0) {
      r += out;
      i = close + 1;
    } else {
      r += u'[';
      ++i;
    }
  }
  return r;
}

QChar DecodeCharCode(const QString &Text) {
  const QString s = DecodeCharCodes(Text);
  // Only the first decoded character is kept, so "[CRLF]" gives CR; a text that decodes to nothing
  // gives a null char.
  return s.isEmpty() ? QChar() : s[0];
}

bool MatchesWildcard(const QString &Text, const QString &Mask, const QString &Wildcards) {
  // The first wildcard character stands for any run and the others count as that same character;
  // "?" always matches exactly one. Comparisons ignore ASCII case.
  const QStringView wild = Wildcards.isEmpty() ? QStringView(u"*%") : QStringView(Wildcards);
  const QChar anyRun = wild[0];
  // Both read upper-cased in place, the other any-run characters of the mask as the first: no
  // copies, as this runs for every NMEA line received.
  auto maskAt = [&](qsizetype m) {
    const QChar c = AsciiUpper(Mask[m]);
    for (qsizetype k = 1; k < wild.size(); ++k)
      if (c == AsciiUpper(wild[k])) return anyRun;
    return c;
  };
  auto isWild = [&](QChar c) { return c == u'?' || c == anyRun; };
  // Greedy match that falls back to the last any-run, so "*AB" matches "XABAB".
  qsizetype t = 0, m = 0, star = -1, mark = 0;
  const qsizetype tn = Text.size(), mn = Mask.size();
  while (t < tn) {
    const QChar mc = m < mn ? maskAt(m) : QChar();
    if (m < mn && mc == anyRun) {
      star = m++;
      mark = t;
    } else if (m < mn && (mc == u'?' || mc == AsciiUpper(Text[t]))) {
      ++t;
      ++m;
    } else if (star >= 0) {
      m = star + 1;
      t = ++mark;
    } else {
      // A mismatch with no any-run before it means no match.
      return false;
    }
  }
  // Text used up: what is left of the mask may only be wildcards ("AB?" matches "AB").
  while (m < mn && isWild(maskAt(m)))
    ++m;
  // An empty mask matches only an empty text.
  return m == mn;
}

int IndexOfText(const QString &Text, const QStringList &Items, int Default, int PrefixLen) {
  const QString prefix = PrefixLen > 0 ? Text.left(PrefixLen) : QString();
  for (int i = 0; i < Items.size(); ++i) {
    // Items are tried in order. The first exact match wins, or with PrefixLen the first item whose
    // first PrefixLen characters equal the text's: "Northern" with PrefixLen 3 finds "North".
    if (SameText(Items[i], Text)) return i;
    if (PrefixLen > 0 && SameText(Items[i].left(PrefixLen), prefix)) return i;
  }
  // Without a match Default is clamped. Past the end it becomes the last index, which is -1 for an
  // empty list, and below zero it becomes 0.
  if (Default >= Items.size()) return int(Items.size()) - 1;
  if (Default < 0) return 0;
  return Default;
}

namespace {

TSysCharSet BuildDefaultDelimiters() {
  TSysCharSet s{u'\t', u' ', u',', u';'};
  // The decimal separator is taken out, so "1,5" stays one field where the comma is decimal.
  return s.Exclude(FormatSettings().DecimalSeparator.unicode());
}

TSysCharSet &DefaultDelimiterSet() {
  // Built on first use; InitDefaultDelimiters rebuilds it in place, so references from
  // DefaultDelimiters then see the new set.
  static TSysCharSet set = BuildDefaultDelimiters();
  return set;
}

} // namespace

const TSysCharSet &DefaultDelimiters() { return DefaultDelimiterSet(); }

void InitDefaultDelimiters() { DefaultDelimiterSet() = BuildDefaultDelimiters(); }

bool IsNumeric(const QString &Text) {
  // Read with the process format settings, unlike IsNumberText, which is used for received fields.
  double v;
  return TryStrToFloat(Text, v);
}

bool SameNumberOrText(const QString &A, const QString &B, int Count) {
  if (SameText(A, B)) return true;
  double a, b;
  if (TryStrToFloat(A, a) && TryStrToFloat(B, b))
    return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16, 1e-16);
  // Otherwise a Count of 1 or more compares just the first Count characters ignoring case:
  // "Metres" and "Meters" match with Count 4.
  if (Count >= 1) return SameText(A.left(Count), B.left(Count));
  return false;
}
