// Number helpers, coordinate records and the geodetic formats of the general-purpose functions unit.
#include "SysUtils.h"
#include "tqFunctions.h"
#include <cmath>
#include <limits>

// ---- records ----

bool TPointRec::Equals(const TPointRec &Value) const { return Equals(Value.X, Value.Y); }

bool TPointRec::Equals(double AX, double AY) const {
  // Any missing coordinate makes the result false, so two missing points never compare equal.
  if (IsMissing(X) || IsMissing(Y) || IsMissing(AX) || IsMissing(AY)) return false;
  return SameValue(X, AX) && SameValue(Y, AY);
}

bool TCoordRec::Equals(const TCoordRec &Value) const { return Equals(Value.X, Value.Y, Value.Z); }

bool TCoordRec::Equals(double AX, double AY, double AZ) const {
  // Only Z is checked here; X and Y go through the point comparison, which also rejects missing
  // values.
  if (IsMissing(Z) || IsMissing(AZ)) return false;
  return TPointRec::Equals(AX, AY) && SameValue(Z, AZ);
}

// With both bounds missing, the next Add sets both bounds to its value.
void TRangeRec::Clear() { Min = Max = MissingDouble; }

void TRangeRec::Reset(double Value) { Min = Max = Value; }

void TRangeRec::Add(double Value) {
  // A missing value would otherwise become the minimum and lose the real one.
  if (IsMissing(Value)) return;
  // After Clear, Add(5) then Add(2) gives Min 2 and Max 5.
  if (IsMissing(Min) || Value < Min) Min = Value;
  if (IsMissing(Max) || Value > Max) Max = Value;
}

bool TRangeRec::Equals(const TRangeRec &Value) const { return SameValue(Min, Value.Min) && SameValue(Max, Value.Max); }

TRangeRec TRangeRec::Offset(double Value) const {
  // A missing bound or a missing offset yields a missing bound.
  auto shift = [Value](double b) { return IsMissing(b) || IsMissing(Value) ? MissingDouble : b + Value; };
  return TRangeRec{shift(Min), shift(Max)};
}

// Percent is a factor, where 1 keeps the range. For Min 0, Max 10: centre 5 and width 10; Percent
// 1.5 gives h 10, so the result is -5..15. A Percent below 0.5 makes h negative, so Min ends up
// above Max. A reversed input is reordered, because the width uses fabs.
TRangeRec TRangeRec::Scale(double Percent) const {
  if (IsMissing(Min) || IsMissing(Max) || IsMissing(Percent)) return *this;
  const double centre = (Min + Max) / 2, width = std::fabs(Max - Min);
  const double h = (Percent - 1) * width + width / 2;
  return TRangeRec{centre - h, centre + h};
}

// ---- small helpers ----

double Interpolate(double X, double FromX, double FromY, double ToX, double ToY) {
  // Equal X bounds give the mean of the two Y values instead of a division by zero. Otherwise the
  // line extends past the bounds: X 2.5 between (0,0) and (10,100) gives 25.
  if (FromX == ToX) return (FromY + ToY) / 2;
  return FromY + (X - FromX) * (ToY - FromY) / (ToX - FromX);
}

QRect MakeBoundsRect(int Left, int Top, int Width, int Height) { return QRect(Left, Top, Width, Height); }

double DMSToDegrees(double Degrees, double Minutes, double Seconds) {
  // The parts are added as given, with no shared sign: (-10, 30, 0) gives -9.5, not -10.5.
  if (IsMissing(Degrees) || IsMissing(Minutes) || IsMissing(Seconds)) return MissingDouble;
  return Degrees + Minutes / 60 + Seconds / 3600;
}

namespace {

struct TDMS {
  double Degrees = 0, Minutes = 0, Seconds = 0; // whole degrees and minutes, seconds with fraction
};

// Splits |Value| without the rounding of |Value| x 3600, so seconds stay in 0 <= s < 60.
TDMS SplitDMS(double Value) {
  // For 12.5125: 12 degrees, m = 30.75, so 30 minutes and 45 seconds. The clamp keeps a float
  // error from producing 60.
  TDMS r;
  const double a = std::fabs(Value);
  r.Degrees = std::floor(a);
  const double m = (a - r.Degrees) * 60;
  r.Minutes = std::floor(m);
  r.Seconds = std::clamp((m - r.Minutes) * 60, 0.0, std::nextafter(60.0, 0.0));
  return r;
}

int SaturatedInt(double v) {
  // Only the upper limit is clamped; the callers pass non-negative magnitudes from SplitDMS.
  return v >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v);
}

[[noreturn]] void GeodeticFormatError(const QString &Fmt) {
  throw EConvertError(QStringLiteral("Incorrect Geodetic Format: ") + Fmt);
}

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Skips past the first '%' and any digits, '%', '-' or ':' that follow. A D, M or S found there
// selects degrees, minutes (x60) or seconds (x3600), and the letter becomes 'g'. With "%5m" and
// 0.25 the value becomes 15 and the format "%5g". The callers only pass formats that contain '%'.
QString FormatGeodeticPercent(double Value, const QString &Fmt) {
  QString f = Fmt;
  double v = Value;
  qsizetype i = f.indexOf(u'%');
  while (i < f.size() && (IsAsciiDigit(f[i]) || f[i] == u'%' || f[i] == u'-' || f[i] == u':'))
    ++i;
  if (i < f.size()) {
    const QChar c = AsciiUpper(f[i]);
    if (c == u'M')
      v *= 60;
    else if (c == u'S')
      v *= 3600;
    if (c == u'D' || c == u'M' || c == u'S') f[i] = u'g';
  }
  // The test reads the last character after any D/M/S replacement, so the whole-number path is
  // taken only when that character is still D, U or X.
  const QChar last = AsciiUpper(f.back());
  try {
    if (last == u'D' || last == u'U' || last == u'X') {
      // Half away from zero, so southern and western values round like northern ones.
      const double r = std::trunc(std::fabs(v) + 0.5);
      // This also rejects NaN, as well as values too large for qint64.
      if (!(r < 9.2e18)) GeodeticFormatError(Fmt);
      const qint64 n = v < 0 ? -qint64(r) : qint64(r);
      return Format(f, {n});
    }
    return Format(f, {v});
  } catch (const Exception &) {
    GeodeticFormatError(Fmt);
  }
}

// Left-pads with zeros and never truncates: 7 with length 3 gives "007".
QString PadWhole(double Whole, int Length) {
  QString t = QString::number(Whole, 'f', 0);
  while (t.size() < Length)
    t.prepend(u'0');
  return t;
}

// The picture is read in upper case. '+', '-' and '±' write the sign, N writes N or S, and E or W
// writes E or W. Runs of D, M or S are number fields, and every other character is copied in upper
// case. For 10.99999 with "DD MM SS", seconds 59.964 round to 60, so minutes carry into 11 degrees
// and the second pass writes "11 00 00".
QString FormatGeodeticPicture(double Value, const QString &Fmt) {
  if (!std::isfinite(Value)) GeodeticFormatError(Fmt);
  const QString pic = UpperCase(Fmt);
  const QChar dec = FormatSettings().DecimalSeparator;
  // This counts the distinct unit letters, not their repeats.
  const int units = int(pic.contains(u'D')) + int(pic.contains(u'M')) + int(pic.contains(u'S'));
  // The last unit written is rounded to what it shows; the larger ones are whole parts.
  const int smallest = pic.contains(u'S') ? 2 : pic.contains(u'M') ? 1 : 0;
  const bool negative = Value < 0;
  TDMS p = SplitDMS(Value);

  QString out;
  bool signWritten = false;
  // Each carry zeroes the smaller units and rewrites the whole picture, with at most four passes.
  for (int attempt = 0; attempt < 4; ++attempt) {
    out.clear();
    signWritten = false;
    bool carried = false;
    // Shown numbers, and their whole parts taken from the split so no rounding leaks in.
    double shown[3], whole[3];
    // With two or more units each field shows its own part. With a single unit, minutes and
    // seconds count from zero degrees: 1.5 degrees shown as minutes is 90.
    if (units >= 2) {
      shown[0] = p.Degrees + (p.Minutes + p.Seconds / 60) / 60, whole[0] = p.Degrees;
      shown[1] = p.Minutes + p.Seconds / 60, whole[1] = p.Minutes;
      shown[2] = p.Seconds, whole[2] = std::floor(p.Seconds);
    } else {
      const double wm = p.Degrees * 60 + p.Minutes;
      shown[0] = p.Degrees + (p.Minutes + p.Seconds / 60) / 60, whole[0] = p.Degrees;
      shown[1] = wm + p.Seconds / 60, whole[1] = wm;
      shown[2] = wm * 60 + p.Seconds, whole[2] = wm * 60 + std::floor(p.Seconds);
    }
    for (qsizetype i = 0; i < pic.size() && !carried;) {
      const QChar c = pic[i];
      if (c == u'+' || c == u'-' || c == u'\u00B1') {
        out += negative ? u'-' : u'+';
        signWritten = true;
        ++i;
      } else if (c == u'N') {
        out += negative ? u'S' : u'N';
        signWritten = true;
        ++i;
      } else if (c == u'E' || c == u'W') {
        out += negative ? u'W' : u'E';
        signWritten = true;
        ++i;
      } else if (c == u'D' || c == u'M' || c == u'S') {
        const int unit = c == u'D' ? 0 : c == u'M' ? 1 : 2;
        qsizetype j = i;
        while (j < pic.size() && pic[j] == c)
          ++j;
        bool hasDecimals = false;
        // The picture's "." is its decimal point whatever the separator in force (as is that one).
        if (j + 1 < pic.size() && (pic[j] == dec || pic[j] == u'.') && pic[j + 1] == c) {
          hasDecimals = true;
          for (++j; j < pic.size() && pic[j] == c;)
            ++j;
        }
        const QString run = pic.mid(i, j - i);
        i = j;
        QString text;
        double rounded = 0;
        // A larger unit without decimals shows the whole part from the split, so the rounding of a
        // smaller unit cannot show up twice.
        if (!hasDecimals && unit != smallest) {
          out += PadWhole(whole[unit], int(run.size()));
          continue;
        }
        if (!hasDecimals) {
          // halves up: the shown numbers are magnitudes, so this is away from zero
          rounded = std::floor(shown[unit] + 0.5);
          text = PadWhole(rounded, int(run.size()));
        } else {
          // In a float picture "." marks the decimals whatever the separator; "," would mean thousands.
          QString picture = run;
          picture.replace(c, u'0').replace(dec, u'.');
          text = FormatFloat(picture, shown[unit]);
          // The shown text is read back, so the carry test sees the value as printed.
          if (!TryStrToFloat(text, rounded)) rounded = 0;
        }
        // A single-unit picture never carries, because it may show 90 minutes.
        if (units >= 2 && unit > 0 && rounded >= 60) {
          // 60 seconds or minutes go into the next unit, and the picture is written again.
          if (unit == 2)
            p.Minutes += 1;
          else
            p.Degrees += 1, p.Minutes = 0;
          p.Seconds = 0;
          // A minute carry that reaches 60 rolls into degrees.
          if (p.Minutes >= 60) p.Degrees += 1, p.Minutes = 0;
          carried = true;
        } else {
          out += text;
        }
      } else {
        out += c;
        ++i;
      }
    }
    if (!carried) break;
  }
  // A negative value gets a leading '-' only when the picture wrote no sign character or
  // hemisphere letter.
  if (!signWritten && negative) out.prepend(u'-');
  return out;
}

} // namespace

void DegreesToDMS(double Value, int &Degrees, int &Minutes, double &Seconds, int &Sign) {
  // The sign is returned apart from the positive parts. NaN gives Sign 0; an infinity keeps its
  // sign with all parts 0. For -12.5125 the results are -1, 12, 30 and 45.
  Sign = Value > 0 ? 1 : Value < 0 ? -1 : 0;
  const TDMS p = SplitDMS(std::isfinite(Value) ? Value : 0);
  Degrees = SaturatedInt(p.Degrees);
  Minutes = int(p.Minutes);
  Seconds = p.Seconds;
}

// A missing value gives an empty string and an empty format gives FloatToStr. A '%' selects the
// printf-style path and anything else the picture path. Picture errors are rethrown naming the
// format.
QString FormatGeodetic(double Value, const QString &Fmt) {
  if (IsMissing(Value)) return QString();
  if (Fmt.isEmpty()) return FloatToStr(Value);
  if (Fmt.contains(u'%')) return FormatGeodeticPercent(Value, Fmt);
  try {
    return FormatGeodeticPicture(Value, Fmt);
  } catch (const Exception &) {
    GeodeticFormatError(Fmt);
  }
}

bool ParseGeodetic(double &Value, const QString &Text, int FirstUnit) {
  const QString dec = FormatSettings().DecimalSeparator;
  QString s = Text;
  // Both ',' and '.' become the current decimal separator, so the text cannot carry thousands
  // separators.
  s.replace(u',', dec[0]).replace(u'.', dec[0]);
  s = StringReplace(s, QStringLiteral(" ") + dec, dec, rfReplaceAll);
  s = StringReplace(s, QStringLiteral("\u00B0") + dec, dec, rfReplaceAll);
  // Unit marks turn into spaces, but one directly before a decimal separator is dropped.
  // "12°30'45\"N" becomes "12 30 45 N" and parses to 12.5125.
  s = StringReplace(s, QStringLiteral("\u00B0"), QStringLiteral(" "), rfReplaceAll);
  s = StringReplace(s, QStringLiteral("\"") + dec, dec, rfReplaceAll);
  s = StringReplace(s, QStringLiteral("\""), QStringLiteral(" "), rfReplaceAll);
  s = StringReplace(s, QStringLiteral("'") + dec, dec, rfReplaceAll);
  s = StringReplace(s, QStringLiteral("'"), QStringLiteral(" "), rfReplaceAll);
  s = StringReplace(s, QStringLiteral("  "), QStringLiteral(" "), rfReplaceAll);
  s = UpperCase(Trim(s));

  int hemisphere = 1;
  auto letterSign = [](QChar c) { return c == u'N' || c == u'E' ? 1 : c == u'S' || c == u'W' ? -1 : 0; };
  // A trailing letter is taken before a leading one, and only one is removed.
  if (!s.isEmpty() && letterSign(s.back()) != 0) {
    hemisphere = letterSign(s.back());
    s = Trim(s.left(s.size() - 1));
  } else if (!s.isEmpty() && letterSign(s.front()) != 0) {
    hemisphere = letterSign(s.front());
    s = Trim(s.mid(1));
  }

  auto isNumberChar = [&](QChar c) { return IsAsciiDigit(c) || c == u'+' || c == u'-' || c == dec[0]; };
  double parts[3] = {0, 0, 0};
  bool ok = true, negative = false;
  int read = 0;
  // A FirstUnit of 4 makes the first number minutes and 5 makes it seconds; any other value starts
  // at degrees.
  const int first = FirstUnit == 4 ? 1 : FirstUnit == 5 ? 2 : 0;
  qsizetype i = 0;
  // Each pass skips to the next run of digits, signs and separators; a '-' inside a run, as in
  // "12-30", makes the parse fail.
  for (int unit = first; unit < 3 && i < s.size(); ++unit) {
    while (i < s.size() && !isNumberChar(s[i]))
      ++i;
    const qsizetype start = i;
    while (i < s.size() && isNumberChar(s[i])) {
      ++i;
      // An exponent, as "%g" writes small values ("1E-5").
      if (i + 1 < s.size() && IsAsciiDigit(s[i - 1]) && s[i] == u'E') {
        const qsizetype d = (s[i + 1] == u'+' || s[i + 1] == u'-') ? i + 2 : i + 1;
        if (d < s.size() && IsAsciiDigit(s[d])) i = d;
      }
    }
    const QString number = s.mid(start, i - start);
    double v = 0;
    // A part that fails, or is missing or infinite, abandons the unit reading in favour of a
    // single plain number.
    if (!TryStrToFloat(number, v) || v == MissingDouble || !std::isfinite(v)) {
      ok = false;
      break;
    }
    // The sign of the first number is the sign of the whole value.
    if (read == 0) negative = number.startsWith(u'-'), v = std::fabs(v);
    parts[unit] = v;
    ++read;
  }
  if (ok && read > 0) {
    const double magnitude = parts[0] + parts[1] / 60 + parts[2] / 3600;
    // A minus sign and a southern or western letter mean the same; both together are not north.
    Value = negative || hemisphere < 0 ? -magnitude : magnitude;
    return true;
  }
  // Reached with no digits or a failed part. An empty string fails here too, and Value is left
  // unchanged.
  double plain = 0;
  if (TryStrToFloat(s, plain) && std::isfinite(plain)) {
    Value = plain;
    return true;
  }
  return false;
}

double GeodeticToFloatDef(const QString &Text, int FirstUnit, double Default) {
  double v = Default;
  // Default comes back whenever the text does not parse.
  return ParseGeodetic(v, Text, FirstUnit) ? v : Default;
}

double GeodeticToFloat(const QString &Text, int FirstUnit) {
  return GeodeticToFloatDef(Text, FirstUnit, MissingDouble);
}

namespace {

TSysCharSet NumberTokenChars(QChar DecimalSeparator, QChar ThousandSeparator) {
  // ASCII letters count as token characters, so exponents and suffixes stay attached, and so does
  // a plain word.
  TSysCharSet set = TSysCharSet::Range(u'A', u'Z') + TSysCharSet::Range(u'a', u'z') + TSysCharSet::Range(u'0', u'9');
  set.Include(u'+').Include(u'-').Include(DecimalSeparator.unicode());
  if (!ThousandSeparator.isNull()) set.Include(ThousandSeparator.unicode());
  return set;
}

// A null character means the separator currently in force.
QChar OrCurrentDecimal(QChar c) { return c.isNull() ? FormatSettings().DecimalSeparator : c; }

} // namespace

// Returns the first run of token characters without checking it is a number: "(12.5 m)" gives
// "12.5", but "x=12.5" gives "x".
QString FirstNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator) {
  const TSysCharSet set = NumberTokenChars(OrCurrentDecimal(DecimalSeparator), ThousandSeparator);
  qsizetype i = 0;
  while (i < Text.size() && !set.Contains(Text[i]))
    ++i;
  const qsizetype start = i;
  while (i < Text.size() && set.Contains(Text[i]))
    ++i;
  return Text.mid(start, i - start);
}

QString LastNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator) {
  // Unlike FirstNumberToken, a null thousands separator falls back to the current one instead of
  // being left out.
  const QChar thousand = ThousandSeparator.isNull() ? FormatSettings().ThousandSeparator : ThousandSeparator;
  const TSysCharSet set = NumberTokenChars(OrCurrentDecimal(DecimalSeparator), thousand);
  qsizetype end = Text.size();
  while (end > 0 && !set.Contains(Text[end - 1]))
    --end;
  qsizetype start = end;
  while (start > 0 && set.Contains(Text[start - 1]))
    --start;
  return Text.mid(start, end - start);
}

// Letters are excluded here. With '.' and ',' as separators, "ab 1,234.5 cd" gives 1234.5 and
// leaves " cd" in Text. On failure Text and Value are unchanged. A leading separator gains a "0",
// so ".5" reads as 0.5.
bool ExtractNumber(double &Value, QString &Text, QChar DecimalSeparator, QChar ThousandSeparator) {
  const QChar dec = OrCurrentDecimal(DecimalSeparator);
  auto isNumberChar = [&](QChar c) {
    return IsAsciiDigit(c) || c == u'+' || c == u'-' || c == dec ||
           (!ThousandSeparator.isNull() && c == ThousandSeparator);
  };
  qsizetype start = 0;
  while (start < Text.size() && !isNumberChar(Text[start]))
    ++start;
  if (start >= Text.size()) return false;
  qsizetype end = start;
  while (end < Text.size() && isNumberChar(Text[end]))
    ++end;
  QString number = Text.mid(start, end - start);
  if (number.startsWith(dec)) number.prepend(u'0');
  if (!ThousandSeparator.isNull()) number.remove(ThousandSeparator);
  number.replace(dec, FormatSettings().DecimalSeparator);
  double v = 0;
  if (!TryStrToFloat(number, v)) return false;
  Value = v;
  Text.remove(0, end);
  return true;
}

QString FormatNumber(double Value, const QString &Fmt, QChar DecimalSeparator, QChar ThousandSeparator) {
  if (IsMissing(Value)) return QString();
  QString t = Fmt.isEmpty() ? FloatToStr(Value) : Fmt.startsWith(u'%') ? Format(Fmt, {Value}) : FormatFloat(Fmt, Value);
  const TFormatSettings &fs = FormatSettings();
  const QChar dec = DecimalSeparator.isNull() ? fs.DecimalSeparator : DecimalSeparator;
  const QChar thousand = ThousandSeparator.isNull() ? fs.ThousandSeparator : ThousandSeparator;
  // When the requested separators match the current ones, no remapping is done. Otherwise, with
  // '.' and ',' in force and ',' and '.' requested, "1,234.5" becomes "1.234,5".
  if (dec == fs.DecimalSeparator && thousand == fs.ThousandSeparator) return t;
  // One pass, so that "," and "." can change places.
  for (QChar &c : t) {
    if (c == fs.DecimalSeparator)
      c = dec;
    else if (c == fs.ThousandSeparator)
      c = thousand;
  }
  return t;
}

QString FormatNumbers(const QString &Fmt, const QList<double> &Values, float Enable, const QString &Separator,
                      const QString &NoValueText, QChar DecimalSeparator, QChar ThousandSeparator) {
  QString result;
  // A missing Enable turns every value into NoValueText.
  const bool enabled = !IsMissing(double(Enable));
  for (double v : Values) {
    const QString t =
        !enabled || IsMissing(v) ? NoValueText : FormatNumber(v, Fmt, DecimalSeparator, ThousandSeparator);
    // Empty texts are skipped whole, so {1, missing, 3} with an empty NoValueText and ";" gives
    // "1;3", not "1;;3".
    if (t.isEmpty()) continue;
    if (!result.isEmpty()) result += Separator;
    result += t;
  }
  return result;
}

QString FormatByteSize(const QString &Fmt, qint64 Bytes) {
  static const char *const units[] = {" Bytes", "kb", "Mb", "Gb"};
  double x = double(Bytes);
  int divisions = 0;
  // Divides by 1024 at most three times, so 1536 gives 1.5 with "kb". Gb is the largest unit, and
  // a negative count stays in bytes.
  while (x >= 1024 && divisions < 3)
    x /= 1024, ++divisions;
  const QString t = Fmt.startsWith(u'%') ? Format(Fmt, {x}) : FormatFloat(Fmt, x);
  return t + QLatin1String(units[divisions]);
}

namespace {
// Sorts a[lo..hi] inclusive in ascending order, partitioning around the middle element.
void QuickSort(int *a, int lo, int hi) {
  while (lo < hi) {
    int i = lo, j = hi;
    const int pivot = a[lo + (hi - lo) / 2];
    while (i <= j) {
      while (a[i] < pivot)
        ++i;
      while (a[j] > pivot)
        --j;
      if (i <= j) std::swap(a[i++], a[j--]);
    }
    // Recurse into the smaller half so the depth stays logarithmic.
    if (j - lo < hi - i) {
      QuickSort(a, lo, j);
      lo = i;
    } else {
      QuickSort(a, i, hi);
      hi = j;
    }
  }
}
} // namespace

void SortIntegers(std::span<int> Items, int Count) {
  // A negative Count other than MissingValue sorts nothing. MissingValue or a Count above the span
  // size sorts the whole span, and otherwise the first Count items are sorted.
  if (Items.empty() || (Count < 0 && Count != MissingValue)) return;
  const qsizetype n =
      (Count == MissingValue || qsizetype(Count) > qsizetype(Items.size())) ? qsizetype(Items.size()) : Count;
  if (n > 1) QuickSort(Items.data(), 0, int(n - 1));
}
