/*
 * Converts between numbers and text under a shared TFormatSettings, and adds a few string helpers.
 * Settings come either from fixed English names or from the Qt system locale. The functions that
 * take no settings argument read the one static object returned by FormatSettings, which is built
 * from SystemFormatSettings on first call. Every double is first turned by Decompose into a
 * TDecimal of at most 15 significant digits and rounded by RoundTo, half away from zero. Only then
 * is it laid out by GeneralText, FixedText or, for FormatFloat pictures, Analyse followed by
 * Render. Parsing goes through ParseFloat and ParseInt, and all the StrTo* wrappers share them.
 */
#include "SysUtils.h"
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- settings -------------------------------------------------------------------------------

const char *const KShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const KLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char *const KShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const KLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Fills only the month names, day names and AM/PM text. Separators keep the TFormatSettings
// defaults, and the four date and time formats stay empty until a caller sets them.
TFormatSettings EnglishSettings() {
  TFormatSettings s;
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = QString::fromLatin1(KShortMonths[i]);
    s.LongMonthNames[i] = QString::fromLatin1(KLongMonths[i]);
  }
  for (int i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = QString::fromLatin1(KShortDays[i]);
    s.LongDayNames[i] = QString::fromLatin1(KLongDays[i]);
  }
  s.TimeAMString = QStringLiteral("AM");
  s.TimePMString = QStringLiteral("PM");
  return s;
}

// Only ASCII letters count here; FirstSeparator also calls QChar::isLetter so that accented
// letters are skipped as well.
bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Qt's date-time pattern letters to ours: M month, m minutes (n), H hour, AP am/pm; the zone dropped.
QString FromQtPattern(const QString &q) {
  QString r;
  for (qsizetype i = 0; i < q.size(); ++i) {
    const QChar c = q[i];
    // Quoted literal text is copied unchanged, quotes included; an unterminated quote copies the
    // rest of the pattern. Example: "dd.MM.yyyy HH:mm" becomes "dd.mm.yyyy hh:nn".
    if (c == u'\'') {
      const qsizetype end = q.indexOf(u'\'', i + 1);
      const qsizetype stop = end < 0 ? q.size() : end + 1;
      r += q.mid(i, stop - i);
      i = stop - 1;
    } else if (c == u'M') {
      r += u'm';
    } else if (c == u'm') {
      r += u'n';
    } else if (c == u'H') {
      r += u'h';
    } else if (c == u'A' || c == u'a') {
      // "AP" or "ap" is one token and the second letter is consumed; a lone "A" or "a" also
      // becomes "AMPM".
      if (i + 1 < q.size() && (q[i + 1] == u'P' || q[i + 1] == u'p')) ++i;
      r += QStringLiteral("AMPM");
    } else if (c == u't') {
      // The zone letter is dropped together with the blank before it, so "HH:mm:ss t" becomes
      // "hh:nn:ss" rather than keeping a trailing blank.
      if (r.endsWith(u' ')) r.chop(1);
    } else {
      r += c;
    }
  }
  return r.trimmed();
}

// The first character of a pattern that is neither a letter nor quoted.
QChar FirstSeparator(const QString &f, QChar fallback) {
  // A quote toggles the quoted state, so separators inside quotes are ignored. Example:
  // "dd.mm.yyyy" yields '.', while "d mmmm yyyy" has only letters and blanks and yields the
  // fallback.
  bool quoted = false;
  for (QChar c : f) {
    if (c == u'\'')
      quoted = !quoted;
    else if (!quoted && !IsAsciiLetter(c) && c != u' ' && !c.isLetter())
      return c;
  }
  return fallback;
}

// ---- decimal form of a double ---------------------------------------------------------------

// Value = 0.Digits x 10^Exponent; Digits has no trailing zeros and is empty for zero.
struct TDecimal {
  bool Negative = false;
  // Example: 1234.5 is held as Digits "12345" with Exponent 4.
  int Exponent = 0;
  std::string Digits;
  bool Zero() const { return Digits.empty(); }
  // Any position outside Digits, negative or past the end, reads as '0'. This lets callers pad
  // integer and fraction places without checking bounds.
  char At(int k) const { return k >= 0 && k < int(Digits.size()) ? Digits[size_t(k)] : '0'; }
};

void StripZeros(TDecimal &d) {
  while (!d.Digits.empty() && d.Digits.back() == '0')
    d.Digits.pop_back();
}

// The 15 significant digits a double stands for, as Delphi's FloatToDecimal gives them.
TDecimal Decompose(double Value) {
  TDecimal d;
  d.Negative = Value < 0;
  if (Value == 0) return d;
  char buf[64];
  // Scientific form with precision 14 writes one digit, a point and 14 more digits, which is 15
  // significant digits, rounded to nearest from the binary value. One byte of buf is kept free for
  // the terminator written next.
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(Value), std::chars_format::scientific, 14);
  *res.ptr = 0;
  d.Digits.push_back(buf[0]);
  // Skips the point at buf[1], so Digits holds the 15 digits with no point between them.
  d.Digits.append(buf + 2, 14);
  // The C exponent is for the d.ddd form; adding 1 converts it to the 0.ddd form. Example:
  // "1.23450000000000e+03" gives Exponent 4 and, after StripZeros, Digits "12345".
  d.Exponent = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  StripZeros(d);
  return d;
}

// Keeps Count significant digits, rounding half away from zero.
void RoundTo(TDecimal &d, int Count) {
  // A value that already has Count digits or fewer is left as it is.
  if (Count >= int(d.Digits.size())) return;
  // A negative count means every digit lies below the kept places, so the value becomes zero.
  // Negative stays set, which is why callers test Zero() before printing a minus sign.
  if (Count < 0) {
    d.Digits.clear();
    return;
  }
  // Only the first dropped digit decides the rounding, and it works on the magnitude, so halves go
  // away from zero for either sign. With Count 0 and a first digit of 5 or more the result is "1"
  // one place higher: 0.6 rounded to zero decimals becomes 1.
  const bool up = d.Digits[size_t(Count)] >= '5';
  d.Digits.resize(size_t(Count));
  if (up) {
    // The carry runs back over trailing 9s. Example: "1995" to 3 digits becomes "2". If every kept
    // digit is 9 ("999"), the result is "1" and Exponent grows by one.
    int i = Count - 1;
    while (i >= 0 && d.Digits[size_t(i)] == '9')
      --i;
    if (i < 0) {
      d.Digits.assign(1, '1');
      ++d.Exponent;
    } else {
      ++d.Digits[size_t(i)];
      d.Digits.resize(size_t(i) + 1);
    }
  }
  // Truncation can leave trailing zeros ("1004" to 3 digits leaves "100"), and TDecimal requires
  // that there are none.
  StripZeros(d);
}

QString Latin(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A separator follows each digit that has a nonzero multiple of 3 digits to its right: "1234567"
// becomes "1,234,567".
QString Group(const std::string &intDigits, QChar sep) {
  QString r;
  const int n = int(intDigits.size());
  for (int i = 0; i < n; ++i) {
    r += QChar(intDigits[size_t(i)]);
    const int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) r += sep;
  }
  return r;
}

// The minus sign is always shown and the plus sign only when alwaysSign is set. Digits are
// left-padded to minDigits, so (5, true, 3) gives "+005".
QString ExponentText(int e, bool alwaysSign, int minDigits) {
  QString r = e < 0 ? QStringLiteral("-") : (alwaysSign ? QStringLiteral("+") : QString());
  QString digits = QString::number(std::abs(e));
  while (digits.size() < minDigits)
    digits.prepend(u'0');
  return r + digits;
}

QString SpecialText(double Value) {
  // Only reached for non-finite values, so any value that is not NaN is an infinity.
  if (std::isnan(Value)) return QStringLiteral("NAN");
  return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

// d is already rounded.
QString GeneralText(const TDecimal &d, int Precision, int Digits, const TFormatSettings &fs) {
  if (d.Zero()) return QStringLiteral("0");
  QString r = d.Negative ? QStringLiteral("-") : QString();
  const int n = int(d.Digits.size());
  // Scientific form is used when the integer part needs more than Precision digits, or when the
  // value is below 0.0001. With Precision 15, 1e15 (Exponent 16) gives "1E15", and 0.00001
  // (Exponent -4) gives "1E-5", while 0.0001 stays "0.0001".
  if (d.Exponent > Precision || d.Exponent < -3) {
    r += QChar(d.Digits[0]);
    if (n > 1) r += fs.DecimalSeparator + Latin(d.Digits.substr(1));
    return r + u'E' + ExponentText(d.Exponent - 1, false, Digits);
  }
  // Leading zeros after the point come from the negative exponent: Digits "123" with Exponent -1
  // gives "0.0123".
  if (d.Exponent <= 0) return r + u'0' + fs.DecimalSeparator + QString(-d.Exponent, u'0') + Latin(d.Digits);
  // At supplies zeros where the integer part is longer than Digits: Digits "12" with Exponent 4
  // gives "1200".
  for (int k = 0; k < d.Exponent; ++k)
    r += QChar(d.At(k));
  if (n > d.Exponent) r += fs.DecimalSeparator + Latin(d.Digits.substr(size_t(d.Exponent)));
  return r;
}

// Prints exactly Digits fraction places, padding with zeros through At. Example: 0.05 (Digits "5",
// Exponent -1) with 2 places gives "0" and then At(-1) '0' and At(0) '5', which is "0.05".
QString FixedText(const TDecimal &d, int Digits, bool thousands, const TFormatSettings &fs) {
  std::string intDigits;
  for (int k = 0; k < d.Exponent; ++k)
    intDigits += d.At(k);
  if (intDigits.empty()) intDigits.push_back('0');
  // Rounding can leave a negative value with no digits; no minus sign is printed for it.
  QString r = (d.Negative && !d.Zero()) ? QStringLiteral("-") : QString();
  r += thousands ? Group(intDigits, fs.ThousandSeparator) : Latin(intDigits);
  if (Digits > 0) {
    r += fs.DecimalSeparator;
    for (int k = 0; k < Digits; ++k)
      r += QChar(d.At(d.Exponent + k));
  }
  return r;
}

// ---- FormatFloat pictures -------------------------------------------------------------------

struct TPicture {
  QString Text;
  int DigitCount = 0;    // "0" and "#" placeholders outside the exponent
  int DecimalIndex = -1; // placeholders before the decimal point
  // Positions count placeholders, not characters. LastZero is one past the last '0'. For
  // "#,##0.00": DigitCount 6, DecimalIndex 4, FirstZero 3, LastZero 6, so MinInt is 1, MinFrac is
  // 2 and FracPlaces is 2.
  int FirstZero = -1, LastZero = -1;
  bool Thousands = false, Scientific = false;
  int ExpDigits = 0;
  int MinInt() const { return FirstZero >= 0 && FirstZero < DecimalIndex ? DecimalIndex - FirstZero : 0; }
  int MinFrac() const { return LastZero > DecimalIndex ? LastZero - DecimalIndex : 0; }
  int FracPlaces() const { return DigitCount - DecimalIndex; }
};

bool IsQuote(QChar c) { return c == u'\'' || c == u'"'; }

// Index of the closing quote for the one at i, or the end of s.
qsizetype QuoteEnd(const QString &s, qsizetype i) {
  // The closing quote must be the same character as the opening one, so a ' inside "..." is plain
  // text.
  const qsizetype e = s.indexOf(s[i], i + 1);
  return e < 0 ? s.size() : e;
}

bool IsExponentAt(const QString &s, qsizetype i) {
  // An E or e counts as an exponent only when a sign follows it; otherwise it is copied as a
  // literal.
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

TPicture Analyse(const QString &section) {
  TPicture p;
  p.Text = section;
  for (qsizetype i = 0; i < section.size(); ++i) {
    const QChar c = section[i];
    if (IsQuote(c)) {
      // Placeholders inside quoted text are not counted.
      i = QuoteEnd(section, i);
    } else if (c == u'0' || c == u'#') {
      if (c == u'0') {
        if (p.FirstZero < 0) p.FirstZero = p.DigitCount;
        p.LastZero = p.DigitCount + 1;
      }
      ++p.DigitCount;
    } else if (c == u'.') {
      // Only the first point marks the decimal position.
      if (p.DecimalIndex < 0) p.DecimalIndex = p.DigitCount;
    } else if (c == u',') {
      // A comma anywhere in the section turns on grouping; its position does not matter.
      p.Thousands = true;
    } else if (!p.Scientific && IsExponentAt(section, i)) {
      // Only the first exponent counts. The zeros after its sign set the minimum exponent width,
      // and the final decrement offsets the loop's increment.
      p.Scientific = true;
      i += 2;
      while (i < section.size() && section[i] == u'0') {
        ++p.ExpDigits;
        ++i;
      }
      --i;
    }
  }
  // Without a point, every placeholder belongs to the integer part.
  if (p.DecimalIndex < 0) p.DecimalIndex = p.DigitCount;
  p.ExpDigits = std::min(p.ExpDigits, 4);
  return p;
}

void RoundForPicture(const TPicture &p, TDecimal &d) {
  // Scientific pictures keep one significant digit per placeholder, from 1 up to 15. Fixed
  // pictures keep the integer digits plus the fraction places: 3.14159 with "0.00" keeps 1+2
  // digits, "314". For a tiny value the count goes negative and RoundTo makes it zero.
  if (p.Scientific)
    RoundTo(d, std::min(std::max(p.DigitCount, 1), 15));
  else
    RoundTo(d, std::min(d.Exponent + p.FracPlaces(), 15));
}

QString Render(const TPicture &p, const TDecimal &d, bool minus, const TFormatSettings &fs) {
  std::string intDigits, frac;
  int exp10 = 0;
  const int fracPlaces = p.FracPlaces();
  if (p.Scientific && !d.Zero()) {
    // The digits are shifted so that DecimalIndex of them come before the point. Example:
    // "0.00E+00" with 1234.5, rounded to "123" with Exponent 4, gives integer "1", fraction "23"
    // and exp10 3, printed as "1.23E+03".
    exp10 = d.Exponent - p.DecimalIndex;
    for (int k = 0; k < p.DecimalIndex; ++k)
      intDigits += d.At(k);
    for (int k = 0; k < fracPlaces; ++k)
      frac += d.At(p.DecimalIndex + k);
  } else if (!p.Scientific) {
    for (int k = 0; k < d.Exponent; ++k)
      intDigits += d.At(k);
    for (int k = 0; k < fracPlaces; ++k)
      frac += d.At(d.Exponent + k);
  }
  // Zero placeholders force digits: the integer part is left-padded to MinInt.
  if (int(intDigits.size()) < p.MinInt()) intDigits.insert(0, size_t(p.MinInt()) - intDigits.size(), '0');
  // Trailing zeros in "#" places are dropped, then the fraction is padded back up to MinFrac.
  // Example: "0.0#" with 2.5 gives "50", then "5", and finally "2.5".
  while (int(frac.size()) > p.MinFrac() && frac.back() == '0')
    frac.pop_back();
  if (int(frac.size()) < p.MinFrac()) frac.resize(size_t(p.MinFrac()), '0');

  const int nInt = int(intDigits.size());
  QString r = minus ? QStringLiteral("-") : QString();
  // The separator goes after each digit at power 3, 6, ... and so falls between thousands groups.
  auto putInt = [&](int q) { // q: position from the units digit
    r += QChar(intDigits[size_t(nInt - 1 - q)]);
    if (p.Thousands && q > 0 && q % 3 == 0) r += fs.ThousandSeparator;
  };
  const QString &s = p.Text;
  int place = 0;
  bool pointDone = false, expDone = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (IsQuote(c)) {
      const qsizetype e = QuoteEnd(s, i);
      r += s.mid(i + 1, e - i - 1);
      i = e;
    } else if (c == u'0' || c == u'#') {
      if (place < p.DecimalIndex) {
        const int q = p.DecimalIndex - 1 - place;
        // The first integer placeholder also prints every high digit that the picture has no place
        // for, so "0" with 1234 gives "1234".
        if (place == 0) {
          for (int k = std::max(nInt - 1, q); k >= q; --k)
            if (k < nInt) putInt(k);
        } else if (q < nInt) {
          putInt(q);
        }
      } else {
        const int k = place - p.DecimalIndex;
        if (k < int(frac.size())) r += QChar(frac[size_t(k)]);
      }
      ++place;
    } else if (c == u'.') {
      // Only the first point acts; later points are dropped.
      if (pointDone) continue;
      pointDone = true;
      // With no integer placeholders (".00"), the integer digits would be lost, so they are
      // printed at the point: 12.5 gives "12.50".
      if (p.DecimalIndex == 0)
        for (int k = nInt - 1; k >= 0; --k)
          putInt(k);
      // The decimal separator appears only when fraction digits remain, so "0.##" with 3 gives
      // "3".
      if (!frac.empty()) r += fs.DecimalSeparator;
    } else if (c == u',') {
      // Commas are never printed themselves; putInt inserts the grouping.
      continue;
    } else if (p.Scientific && !expDone && IsExponentAt(s, i)) {
      expDone = true;
      r += c;
      // The picture's sign after E decides whether a plus sign is shown. The picture's zeros are
      // skipped because ExponentText already padded the digits.
      r += ExponentText(exp10, s[i + 1] == u'+', p.ExpDigits);
      i += 2;
      while (i < s.size() && s[i] == u'0')
        ++i;
      --i;
    } else {
      r += c;
    }
  }
  return r;
}

QStringList SplitSections(const QString &fmt) {
  QStringList r;
  qsizetype start = 0;
  // Semicolons inside quotes do not split. The result always has between one and three entries.
  // Example: "0.00;(0.00);'zero';x" gives "0.00", "(0.00)" and "'zero'".
  for (qsizetype i = 0; i < fmt.size(); ++i) {
    if (IsQuote(fmt[i]))
      i = QuoteEnd(fmt, i);
    else if (fmt[i] == u';') {
      r << fmt.mid(start, i - start);
      start = i + 1;
      if (r.size() == 2) break;
    }
  }
  if (r.size() < 3) {
    QString last = fmt.mid(start);
    // After two sections, the third ends at its own semicolon and anything after it is ignored.
    if (r.size() == 2) { // a third ";" ends the zero section
      for (qsizetype i = 0; i < last.size(); ++i) {
        if (IsQuote(last[i]))
          i = QuoteEnd(last, i);
        else if (last[i] == u';') {
          last.truncate(i);
          break;
        }
      }
    }
    r << last;
  }
  return r;
}

// ---- parsing --------------------------------------------------------------------------------

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool ParseFloat(const QString &S, QChar dec, double &Value) {
  qsizetype i = 0, n = S.size();
  // Characters up to and including the blank are trimmed at both ends.
  while (i < n && S[i] <= u' ')
    ++i;
  while (n > i && S[n - 1] <= u' ')
    --n;
  std::string buf;
  // A plus sign is dropped because std::from_chars does not accept one.
  if (i < n && (S[i] == u'+' || S[i] == u'-')) {
    if (S[i] == u'-') buf += '-';
    ++i;
  }
  // Example: "123.4" gives magnitude 3, and "0.00012" gives -3.
  int mantissa = 0, magnitude = 0; // magnitude: decimal position of the first significant digit
  bool significant = false;
  while (i < n && IsDigit(S[i])) {
    if (significant || S[i] != u'0') {
      significant = true;
      ++magnitude;
    }
    buf += char(S[i].unicode());
    ++mantissa;
    ++i;
  }
  if (i < n && S[i] == dec) {
    // The buffer always uses '.', whatever the decimal separator is, because from_chars reads only
    // that.
    buf += '.';
    ++i;
    while (i < n && IsDigit(S[i])) {
      if (!significant && S[i] == u'0')
        --magnitude;
      else
        significant = true;
      buf += char(S[i].unicode());
      ++mantissa;
      ++i;
    }
  }
  // At least one digit is needed before or after the separator: ".5" and "5." are accepted, "." is
  // not.
  if (mantissa == 0) return false;
  long exponent = 0;
  if (i < n && (S[i] == u'e' || S[i] == u'E')) {
    buf += 'e';
    ++i;
    if (i < n && (S[i] == u'+' || S[i] == u'-')) buf += char(S[i++].unicode());
    const qsizetype digitsAt = i;
    while (i < n && IsDigit(S[i]))
      buf += char(S[i++].unicode());
    if (i == digitsAt) return false;
    // The clamp keeps magnitude + exponent from overflowing with huge exponent texts.
    exponent = std::clamp(std::strtol(buf.c_str() + buf.find('e') + 1, nullptr, 10), -100000L, 100000L);
  }
  // Any unparsed character left before the trimmed end rejects the text.
  if (i != n) return false;
  double v = 0;
  const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to tell from zero is zero; too large is an error.
    if (magnitude + exponent > 0) return false;
    v = buf[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != buf.data() + buf.size()) {
    return false;
  }
  Value = v;
  return true;
}

bool ParseInt(const QString &S, int64_t &Value, bool is32) {
  qsizetype i = 0;
  const qsizetype n = S.size();
  // Unlike ParseFloat, there is no trailing trim here; a trailing blank fails in the digit loops.
  while (i < n && S[i] <= u' ')
    ++i;
  bool neg = false;
  if (i < n && (S[i] == u'+' || S[i] == u'-')) neg = S[i++] == u'-';
  bool hex = false;
  // The sign comes before the prefix, as in "-$FF".
  if (i < n && (S[i] == u'$' || S[i] == u'x' || S[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, or a prefix with nothing after it, is rejected.
  if (i >= n) return false;
  uint64_t v = 0;
  if (hex) {
    int count = 0;
    for (; i < n; ++i) {
      const QChar u = AsciiUpper(S[i]);
      const int d = IsDigit(u) ? u.unicode() - u'0' : (u >= u'A' && u <= u'F') ? u.unicode() - u'A' + 10 : -1;
      if (d < 0) return false;
      if (v == 0 && d == 0) continue; // leading zeros do not count towards the width
      // Up to 8 or 16 significant hex digits are allowed; one more fails instead of wrapping.
      if (++count > (is32 ? 8 : 16)) return false;
      v = v * 16 + uint64_t(d);
    }
    if (neg) v = 0 - v;
    // 32-bit hex results are cut to 32 bits and sign-extended, so "$FFFFFFFF" gives -1.
    Value = is32 ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
    return true;
  }
  const uint64_t limit =
      is32 ? (neg ? 2147483648ull : 2147483647ull) : (neg ? 9223372036854775808ull : 9223372036854775807ull);
  for (; i < n; ++i) {
    if (!IsDigit(S[i])) return false;
    const uint64_t d = S[i].unicode() - u'0';
    // Overflow is tested before multiplying. For 32 bits, "2147483648" fails at the last digit
    // because 214748364 is greater than (2147483647 - 8) / 10, which is 214748363.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // The negation is done in unsigned arithmetic, so the most negative value converts without
  // signed overflow.
  Value = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

TFormatSettings FormatSettingsGB() {
  TFormatSettings s = EnglishSettings();
  s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
  s.LongDateFormat = QStringLiteral("dd mmmm yyyy");
  s.ShortTimeFormat = QStringLiteral("hh:nn");
  s.LongTimeFormat = QStringLiteral("hh:nn:ss");
  return s;
}

TFormatSettings FormatSettingsUS() {
  TFormatSettings s = EnglishSettings();
  s.ShortDateFormat = QStringLiteral("m/d/yyyy");
  s.LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
  s.ShortTimeFormat = QStringLiteral("h:nn AMPM");
  s.LongTimeFormat = QStringLiteral("h:nn:ss AMPM");
  return s;
}

TFormatSettings SystemFormatSettings() {
  const QLocale loc = QLocale::system();
  // The C locale gets the fixed GB settings and none of the locale reading below.
  if (loc.language() == QLocale::C) return FormatSettingsGB();
  TFormatSettings s = EnglishSettings();
  const QString dec = loc.decimalPoint(), group = loc.groupSeparator();
  // Only the first character of a multi-character locale separator is kept.
  s.DecimalSeparator = dec.isEmpty() ? QChar(u'.') : dec[0];
  s.ThousandSeparator = group.isEmpty() ? QChar(u',') : group[0];
  // A comma used as the decimal separator cannot also separate list items.
  s.ListSeparator = s.DecimalSeparator == u',' ? QChar(u';') : QChar(u',');
  s.ShortDateFormat = FromQtPattern(loc.dateFormat(QLocale::ShortFormat));
  s.LongDateFormat = FromQtPattern(loc.dateFormat(QLocale::LongFormat));
  s.ShortTimeFormat = FromQtPattern(loc.timeFormat(QLocale::ShortFormat));
  s.LongTimeFormat = FromQtPattern(loc.timeFormat(QLocale::LongFormat));
  // The separators are read from the already converted formats, where quoted text is skipped.
  s.DateSeparator = FirstSeparator(s.ShortDateFormat, u'/');
  s.TimeSeparator = FirstSeparator(s.LongTimeFormat, u':');
  // The placeholders keep a later change of separator effective in the formats too.
  s.ShortDateFormat.replace(s.DateSeparator, u'/');
  s.ShortTimeFormat.replace(s.TimeSeparator, u':');
  s.LongTimeFormat.replace(s.TimeSeparator, u':');
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = loc.monthName(i + 1, QLocale::ShortFormat);
    s.LongMonthNames[i] = loc.monthName(i + 1, QLocale::LongFormat);
  }
  for (int i = 0; i < 7; ++i) { // ours start on Sunday, Qt's on Monday
    // Qt numbers days from 1 (Monday) to 7 (Sunday), so index 0 asks for day 7.
    s.ShortDayNames[i] = loc.dayName(i == 0 ? 7 : i, QLocale::ShortFormat);
    s.LongDayNames[i] = loc.dayName(i == 0 ? 7 : i, QLocale::LongFormat);
  }
  // The English AM/PM text stays when the locale supplies none.
  if (!loc.amText().isEmpty()) s.TimeAMString = loc.amText();
  if (!loc.pmText().isEmpty()) s.TimePMString = loc.pmText();
  return s;
}

TFormatSettings &FormatSettings() {
  // The function-local static is built on the first call only; every caller gets the same mutable
  // object.
  static TFormatSettings settings = SystemFormatSettings();
  return settings;
}

// ---- Format ---------------------------------------------------------------------------------

QString Format(const QString &Fmt, std::initializer_list<TVarRec> Args) { return Format(Fmt, Args, FormatSettings()); }

QString Format(const QString &Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings &Settings) {
  const TVarRec *args = Args.begin();
  const int count = int(Args.size());
  // Returns the exception instead of throwing it, so each use site writes "throw invalid()".
  auto invalid = [&]() -> EConvertError {
    return EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(Fmt));
  };
  QString r;
  int next = 0;
  const qsizetype n = Fmt.size();
  qsizetype i = 0;
  auto take = [&]() -> const TVarRec & {
    // An index set by "%n:" beyond the arguments fails here, when that argument is used.
    if (next < 0 || next >= count) throw EConvertError(QStringLiteral("No argument for format '%1'").arg(Fmt));
    return args[next++];
  };
  auto number = [&](int &value) -> bool {
    // A "*" takes its value from the next argument, which must be an integer.
    if (i < n && Fmt[i] == u'*') {
      const TVarRec &a = take();
      if (a.Kind() != TVarRec::vkInteger) throw invalid();
      value = int(a.AsInt64());
      ++i;
      return true;
    }
    if (i >= n || !IsDigit(Fmt[i])) return false;
    int64_t v = 0;
    while (i < n && IsDigit(Fmt[i])) {
      v = v * 10 + (Fmt[i++].unicode() - u'0');
      // Literal widths, precisions and indexes above 100000 are rejected.
      if (v > 100000) throw invalid();
    }
    value = int(v);
    return true;
  };
  while (i < n) {
    if (Fmt[i] != u'%') {
      r += Fmt[i++];
      continue;
    }
    ++i;
    if (i < n && Fmt[i] == u'%') {
      r += u'%';
      ++i;
      continue;
    }
    int width = -1, prec = -1, num = 0;
    bool left = false;
    // A leading number followed by ':' sets the argument index for this item and those after it
    // ("%1:s" uses args[1]); otherwise the number is the width. A '-' is recognised only when no
    // width came first.
    if (number(num)) {
      if (i < n && Fmt[i] == u':') {
        next = num;
        ++i;
      } else {
        width = num;
      }
    }
    if (width < 0) {
      if (i < n && Fmt[i] == u'-') {
        left = true;
        ++i;
      }
      number(width);
    }
    if (i < n && Fmt[i] == u'.') {
      ++i;
      // A point with no digits means precision 0.
      if (!number(prec)) prec = 0;
    }
    // A format that ends inside a specifier is invalid.
    if (i >= n) throw invalid();
    const QChar type = AsciiLower(Fmt[i++]);
    const TVarRec &a = take();
    QString text;
    auto asFloat = [&]() -> double {
      if (a.Kind() == TVarRec::vkFloat) return a.AsFloat();
      if (a.Kind() == TVarRec::vkInteger)
        return a.IsUnsigned() && a.Bits() == 64 ? double(uint64_t(a.AsInt64())) : double(a.AsInt64());
      throw invalid();
    };
    auto asUnsigned = [&]() -> uint64_t {
      if (a.Kind() != TVarRec::vkInteger) throw invalid();
      // 32-bit values are taken as unsigned 32-bit: an int -1 gives 4294967295 for %u and FFFFFFFF
      // for %x.
      return a.Bits() == 64 ? uint64_t(a.AsInt64()) : uint64_t(uint32_t(a.AsInt64()));
    };
    auto zeroPad = [&](QString digits) {
      const bool neg = digits.startsWith(u'-');
      if (neg) digits.remove(0, 1);
      // Precision is a minimum digit count, padded after the sign: "%.4d" with -5 gives "-0005".
      if (prec > digits.size()) digits.prepend(QString(prec - digits.size(), u'0'));
      return neg ? u'-' + digits : digits;
    };
    switch (type.unicode()) {
    case u'd':
      if (a.Kind() != TVarRec::vkInteger) throw invalid();
      text = zeroPad(a.IsUnsigned() && a.Bits() == 64 ? QString::number(uint64_t(a.AsInt64()))
                                                      : QString::number(a.AsInt64()));
      break;
    case u'u':
      text = zeroPad(QString::number(asUnsigned()));
      break;
    case u'x':
      text = zeroPad(QString::number(asUnsigned(), 16).toUpper());
      break;
    case u'e':
      // %e defaults to 15 significant digits and always uses at least 3 exponent digits.
      text = FloatToStrF(asFloat(), ffExponent, prec < 0 ? 15 : prec, 3, Settings);
      break;
    case u'f':
      // %f, %n and %m use Precision 18, so only values with more than 18 integer digits switch to
      // scientific form.
      text = FloatToStrF(asFloat(), ffFixed, 18, prec < 0 ? 2 : prec, Settings);
      break;
    case u'g':
      text = FloatToStrF(asFloat(), ffGeneral, prec < 0 ? 15 : prec, 0, Settings);
      break;
    case u'n':
    case u'm':
      text = FloatToStrF(asFloat(), ffNumber, 18, prec < 0 ? 2 : prec, Settings);
      break;
    case u's':
      if (a.Kind() != TVarRec::vkString) throw invalid();
      // For strings, the precision cuts the text to that many characters.
      text = prec >= 0 ? a.AsString().left(prec) : a.AsString();
      break;
    default:
      throw invalid();
    }
    // The width only pads with blanks and never cuts the text.
    if (width > text.size()) {
      const QString pad(width - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    r += text;
  }
  return r;
}

// ---- float text -----------------------------------------------------------------------------

QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  return FloatToStrF(Value, Format, Precision, Digits, FormatSettings());
}

QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings &Settings) {
  if (!std::isfinite(Value)) return SpecialText(Value);
  // Precision may ask for up to 18 digits, but only 15 are significant; the later places print as
  // '0' through At.
  Precision = std::clamp(Precision, 1, 18);
  const int significant = std::min(Precision, 15);
  TDecimal d = Decompose(Value);
  switch (Format) {
  case ffExponent: {
    RoundTo(d, significant);
    QString r = (d.Negative && !d.Zero()) ? QStringLiteral("-") : QString();
    r += QChar(d.At(0));
    if (Precision > 1) {
      r += Settings.DecimalSeparator;
      for (int k = 1; k < Precision; ++k)
        r += QChar(d.At(k));
    }
    // Example: 1234.5 with Precision 4 and Digits 2 rounds "12345" to "1235" and prints
    // "1.235E+03". A zero value prints exponent 0.
    return r + u'E' + ExponentText(d.Zero() ? 0 : d.Exponent - 1, true, std::clamp(Digits, 0, 4));
  }
  case ffFixed:
  case ffNumber:
    Digits = std::clamp(Digits, 0, 18);
    // Rounds to Digits decimal places, but never keeps more than the significant digits.
    RoundTo(d, std::min(significant, d.Exponent + Digits));
    // An integer part longer than Precision falls back to general form: 1e20 with Precision 18
    // gives "1E20".
    if (d.Exponent > Precision) return GeneralText(d, Precision, 0, Settings);
    return FixedText(d, Digits, Format == ffNumber, Settings);
  case ffGeneral:
  default:
    RoundTo(d, significant);
    return GeneralText(d, Precision, std::clamp(Digits, 0, 4), Settings);
  }
}

QString FloatToStr(double Value) { return FloatToStrF(Value, ffGeneral, 15, 0, FormatSettings()); }
QString FloatToStr(double Value, const TFormatSettings &Settings) {
  return FloatToStrF(Value, ffGeneral, 15, 0, Settings);
}

QString FormatFloat(const QString &Fmt, double Value) { return FormatFloat(Fmt, Value, FormatSettings()); }

QString FormatFloat(const QString &Fmt, double Value, const TFormatSettings &Settings) {
  if (!std::isfinite(Value)) return SpecialText(Value);
  // An empty picture formats as FloatToStr does.
  if (Fmt.isEmpty()) return FloatToStr(Value, Settings);
  const QStringList sections = SplitSections(Fmt);
  // The negative section is used only when it exists and is not empty; then it supplies its own
  // sign text and no minus is added. Example: "0.00;(0.00)" with -1.5 gives "(1.50)".
  int sec = (Value < 0 && sections.size() > 1 && !sections[1].isEmpty()) ? 1 : 0;
  TPicture p = Analyse(sections[sec]);
  TDecimal d = Decompose(Value);
  RoundForPicture(p, d);
  // A non-scientific picture cannot place more than 18 integer digits, so such values use general
  // form.
  if (!p.Scientific && d.Exponent > 18) return FloatToStrF(Value, ffGeneral, 15, 0, Settings);
  // A value that rounds to zero uses the zero section, or section 0. Resetting d clears Negative,
  // so -0.004 with "0.00" gives "0.00" and no minus sign.
  if (d.Zero()) {
    sec = (sections.size() > 2 && !sections[2].isEmpty()) ? 2 : 0;
    p = Analyse(sections[sec]);
    d = TDecimal();
  }
  return Render(p, d, sec == 0 && d.Negative, Settings);
}

namespace SysUtilsDetail {
QString IntToStr(int64_t Value, bool IsUnsigned) {
  // A flagged value is read back as unsigned, so a 64-bit unsigned value above INT64_MAX prints as
  // positive.
  return IsUnsigned ? QString::number(uint64_t(Value)) : QString::number(Value);
}
QString IntToHex(uint64_t Value, int Digits) {
  QString r = QString::number(Value, 16).toUpper();
  // Digits is a minimum width; longer values are never cut.
  if (Digits > r.size()) r.prepend(QString(Digits - r.size(), u'0'));
  return r;
}
} // namespace SysUtilsDetail

// ---- text to numbers ------------------------------------------------------------------------

bool TryStrToFloat(const QString &S, double &Value) { return ParseFloat(S, FormatSettings().DecimalSeparator, Value); }
bool TryStrToFloat(const QString &S, double &Value, const TFormatSettings &Settings) {
  return ParseFloat(S, Settings.DecimalSeparator, Value);
}
double StrToFloat(const QString &S) { return StrToFloat(S, FormatSettings()); }
double StrToFloat(const QString &S, const TFormatSettings &Settings) {
  double v = 0;
  if (!ParseFloat(S, Settings.DecimalSeparator, v))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(S));
  return v;
}
double StrToFloatDef(const QString &S, double Default) { return StrToFloatDef(S, Default, FormatSettings()); }
double StrToFloatDef(const QString &S, double Default, const TFormatSettings &Settings) {
  double v = 0;
  return ParseFloat(S, Settings.DecimalSeparator, v) ? v : Default;
}

bool TryStrToInt(const QString &S, int &Value) {
  int64_t v = 0;
  if (!ParseInt(S, v, true)) return false;
  // ParseInt in 32-bit mode keeps the value within the range of int.
  Value = int(v);
  return true;
}
bool TryStrToInt64(const QString &S, int64_t &Value) { return ParseInt(S, Value, false); }
int StrToInt(const QString &S) {
  int v = 0;
  if (!TryStrToInt(S, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return v;
}
int64_t StrToInt64(const QString &S) {
  int64_t v = 0;
  if (!ParseInt(S, v, false)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return v;
}
int StrToIntDef(const QString &S, int Default) {
  int v = 0;
  return TryStrToInt(S, v) ? v : Default;
}
bool TryStrToPort(const QString &S, int &Port) {
  const QString digits = S.trimmed();
  if (digits.isEmpty()) return false;
  int v = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c.unicode() - u'0');
    // Stopping as soon as the value passes 65535 keeps long digit strings from overflowing v.
    if (v > 65535) return false;
  }
  if (v == 0) return false;
  Port = v;
  return true;
}
int64_t StrToInt64Def(const QString &S, int64_t Default) {
  int64_t v = 0;
  return ParseInt(S, v, false) ? v : Default;
}

bool SameValue(double A, double B, double Epsilon) {
  if (A == B) return true;
  // Example: for 1e6 the tolerance is 1e-6; near zero it never drops below 1e-12.
  if (Epsilon == 0) Epsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
  return std::fabs(A - B) <= Epsilon;
}

// ---- strings --------------------------------------------------------------------------------

QString Trim(const QString &S) { return TrimRight(TrimLeft(S)); }

QString SingleLine(const QString &S) {
  if (!S.contains(u'\r') && !S.contains(u'\n')) return S;
  QString out;
  out.reserve(S.size());
  for (qsizetype i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r' || S[i] == u'\n') {
      // A CR LF pair is one line break and gives one blank, not two.
      if (S[i] == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') ++i;
      out += u' ';
    } else {
      out += S[i];
    }
  }
  return out;
}

QString TrimLeft(const QString &S) {
  qsizetype i = 0;
  // Characters at or below ' ' are trimmed, control characters included.
  while (i < S.size() && S[i] <= u' ')
    ++i;
  return S.mid(i);
}

QString TrimRight(const QString &S) {
  qsizetype n = S.size();
  while (n > 0 && S[n - 1] <= u' ')
    --n;
  return S.left(n);
}

QString QuotedStr(const QString &S) {
  QString r = S;
  r.replace(u'\'', QStringLiteral("''"));
  return u'\'' + r + u'\'';
}

QString AnsiDequotedStr(const QString &S, QChar Quote) {
  if (S.isEmpty() || S[0] != Quote) return S;
  QString r;
  for (qsizetype i = 1; i < S.size(); ++i) {
    if (S[i] != Quote) {
      r += S[i];
    } else if (i + 1 < S.size() && S[i + 1] == Quote) {
      r += Quote;
      ++i;
    } else {
      // The first single quote closes the text and anything after it is ignored: "'a''b'c" gives
      // "a'b".
      return r;
    }
  }
  return S; // no closing quote
}

QString StringReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, TReplaceFlags Flags) {
  // An empty pattern returns S unchanged; searching for it would match at every position.
  if (OldPattern.isEmpty()) return S;
  const bool ignoreCase = Flags & rfIgnoreCase;
  const QString hay = ignoreCase ? UpperCase(S) : S;
  const QString needle = ignoreCase ? UpperCase(OldPattern) : OldPattern;
  QString r;
  qsizetype from = 0;
  while (true) {
    const qsizetype at = hay.indexOf(needle, from, Qt::CaseSensitive);
    if (at < 0) break;
    // Matches are found in the folded copies, but text is copied from S at the same positions, so
    // characters outside the matches keep their case.
    r += QStringView(S).mid(from, at - from);
    r += NewPattern;
    // The search goes on after the replaced text; matches do not overlap and NewPattern is never
    // searched again.
    from = at + OldPattern.size();
    if (!(Flags & rfReplaceAll)) break;
  }
  r += QStringView(S).mid(from);
  return r;
}

// A zero or negative Count gives an empty string.
QString StringOfChar(QChar Ch, int Count) { return Count > 0 ? QString(Count, Ch) : QString(); }
