/*
 * Converts between the packed TColor value, its red, green and blue bytes, HLS triples and text:
 * decimal numbers, "$00BBGGRR", "#RRGGBB", and colour identifiers with or without "cl". Negative
 * colours resolve through a fixed table, not the desktop, so ColorToRGBValues gives the same
 * result in every session. What ColorToText writes, a bare name or the "$" form, TryTextToColor
 * reads back to the same value. GrayscaleBitmap rewrites 24-bit pixels in place.
 */
#include "tqColors.h"
#include "rtlBase.h"
#include <QImage>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Integer part plus the integer part of twice the fraction: halves go away from zero.
int RoundAway(double X) {
  // Example: 2.5 gives 2 + trunc(1.0) = 3, 2.4 gives 2 + trunc(0.8) = 2, and -2.5 gives -2 +
  // trunc(-1.0) = -3.
  double i = std::trunc(X);
  return static_cast<int>(i + std::trunc(2 * (X - i)));
}

int Clamp255(int v) { return std::clamp(v, 0, 255); }

struct TColorIdent {
  TColor Color;
  const char *Name;
};

const TColorIdent ColorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// A fixed light theme stands in for the desktop's system colours, so results do not depend
// on the session the program runs in. Values are $00BBGGRR.
const TColor SysColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

bool AllHex(const QString &Text) {
  return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

bool HexByte(const QString &Text, int From, int &Value) {
  const QString pair = Text.mid(From, 2);
  if (pair.size() != 2 || !AllHex(pair)) return false;
  Value = pair.toInt(nullptr, 16);
  return true;
}

} // namespace

double MaxOf3(double A, double B, double C) { return std::max({A, B, C}); }
double MinOf3(double A, double B, double C) { return std::min({A, B, C}); }

void RGBToHLS(int R, int G, int B, int &H, int &L, int &S) {
  // Components are divided by 256 and results multiplied by 256 again, so L is the mean of the
  // largest and smallest component: white gives 255. Pure red (255, 0, 0) gives s = 1 and S = 256,
  // one step above the byte range that HLSToRGB clamps.
  const double r = R / 256.0, g = G / 256.0, b = B / 256.0;
  const double mx = MaxOf3(r, g, b), mn = MinOf3(r, g, b);
  const double l = (mx + mn) / 2;
  if (mx == mn) {
    H = 0;
    S = 0;
    L = RoundAway(l * 256);
    return;
  }
  const double d = mx - mn;
  const double s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double hue;
  // hue counts sixths of the circle: 3..5 when blue is largest, 1..3 for green, -1..1 for red
  // (negative when blue exceeds green). At 42.6 per sixth, hue 5 gives 213 and hue -1 gives
  // RoundAway(-42.6) = -43.
  if (b == mx)
    hue = (r - g) / d + 4;
  else if (g == mx)
    hue = (b - r) / d + 2;
  else
    hue = (g - b) / d;
  H = RoundAway(hue * 42.6);
  L = RoundAway(l * 256);
  S = RoundAway(s * 256);
}

void HLSToRGB(int H, int L, int S, int &R, int &G, int &B) {
  // L and S may arrive a step above 255 from RGBToHLS or after a shade shift.
  L = Clamp255(L);
  S = Clamp255(S);
  const double s = S / 255.0;
  // Any S at or below 0 lands here after clamping and gives the grey of L in all three components.
  if (s == 0) {
    R = G = B = L;
    return;
  }
  const double l = L / 255.0;
  const double m2 = l >= 0.5 ? l + s - l * s : l * (1 + s);
  const double m1 = 2 * l - m2;
  const double h = H / 255.0;
  // p is wrapped into 0..1; the first sixth rises from m1 to m2, up to one half stays at m2, up to
  // two thirds falls back, and the rest stays at m1.
  auto value = [&](double p) {
    while (p < 0)
      p += 1;
    while (p > 1)
      p -= 1;
    double v;
    if (6 * p < 1)
      v = m1 + (m2 - m1) * 6 * p;
    else if (2 * p < 1)
      v = m2;
    else if (3 * p < 2)
      v = m1 + (m2 - m1) * (2.0 / 3 - p) * 6;
    else
      v = m1;
    return Clamp255(RoundAway(v * 255));
  };
  // Example: H 0, L 128, S 255 gives m2 = 1 and m1 = 1/255; red reads p = 1/3 in the m2 band
  // (255), green and blue read 0 and 2/3 at m1 (1), so (255, 1, 1).
  R = value(h + 1.0 / 3);
  G = value(h);
  B = value(h - 1.0 / 3);
}

void ColorToRGBValues(TColor Color, int &R, int &G, int &B) {
  // The low byte of a system colour indexes SysColors, and an index past its 31 entries gives
  // black. Positive values, clNone and clDefault included, are split into bytes as they stand.
  if (Color < 0) {
    const int index = Color & 0xFF;
    Color = index < static_cast<int>(std::size(SysColors)) ? SysColors[index] : 0;
  }
  R = Color & 0xFF;
  G = (Color >> 8) & 0xFF;
  B = (Color >> 16) & 0xFF;
}

TColor RGBValuesToColor(int R, int G, int B) {
  if (R < 0 || G < 0 || B < 0) return clNone;
  // Clamped, not masked: a lightened white of 256 must stay white.
  return Clamp255(R) | (Clamp255(G) << 8) | (Clamp255(B) << 16);
}

bool HexToColor(const QString &Text, TColor &Color) {
  // One leading "#" or "$" is skipped, then three digit pairs are read as red, green, blue:
  // "#FF8000" gives 0x0080FF. Characters after the sixth digit are not looked at.
  if (Text.isEmpty()) return false;
  const int start = (Text[0] == u'#' || Text[0] == u'$') ? 1 : 0;
  int r, g, b;
  if (!HexByte(Text, start, r) || !HexByte(Text, start + 2, g) || !HexByte(Text, start + 4, b)) return false;
  Color = RGBValuesToColor(r, g, b);
  return true;
}

bool TryTextToColor(const QString &Text, TColor &Color) {
  if (Text.isEmpty()) return false;
  bool ok = false;
  // Decimal comes first, so "808080" is the number 808080, not a hex triple, and "-16777211"
  // (0xFF000005) is the system colour of index 5.
  const int number = Text.toInt(&ok, 10);
  if (ok) {
    Color = number;
    return true;
  }
  // A number that is not whole ("1.5") is no colour rather than an error.
  Text.toDouble(&ok);
  if (ok) return false;
  // "$00BBGGRR" is what ColorToText writes for an unnamed colour: read it back as that value.
  if (Text.size() == 9 && Text[0] == u'$' && AllHex(Text.mid(1))) {
    Color = static_cast<TColor>(Text.mid(1).toUInt(nullptr, 16));
    return true;
  }
  // Tried after the nine-character "$" test because HexToColor would read "$00BBGGRR" as its first
  // six digits in red-green-blue order.
  if (HexToColor(Text, Color)) return true;
  if (IdentToColor(Text, Color)) return true;
  // With the prefix added, the bare names ColorToText writes, such as "Red", read back.
  return IdentToColor(QStringLiteral("cl") + Text, Color);
}

TColor TextToColor(const QString &Text) {
  TColor c = clNone;
  return TryTextToColor(Text, c) ? c : clNone;
}

QString ColorToString(TColor Color) {
  for (const auto &id : ColorIdents)
    if (id.Color == Color) return QString::fromLatin1(id.Name);
  // The 32-bit pattern as eight upper-case hex digits, system colours included: 0x0080FF gives
  // "$000080FF".
  return QStringLiteral("$%1").arg(static_cast<quint32>(Color), 8, 16, QChar(u'0')).toUpper();
}

bool IdentToColor(const QString &Ident, TColor &Color) {
  for (const auto &id : ColorIdents)
    if (SameText(Ident, QString::fromLatin1(id.Name))) {
      Color = id.Color;
      return true;
    }
  return false;
}

QString ColorToText(TColor Color) {
  QString s = ColorToString(Color);
  if (s.size() >= 2 && SameText(s.left(2), QStringLiteral("cl"))) s.remove(0, 2);
  return s;
}

void GrayscaleBitmap(QImage &Bitmap, int Brightness) {
  if (Bitmap.isNull()) return;
  if (Bitmap.format() != QImage::Format_RGB888) Bitmap = Bitmap.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < Bitmap.height(); ++y) {
    uchar *p = Bitmap.scanLine(y);
    for (int x = 0; x < Bitmap.width(); ++x, p += 3) {
      // A sum divided by 3 never ends in .5, so rounding to nearest needs no tie rule.
      const int mean = (p[0] + p[1] + p[2] + 1) / 3;
      // Example: 10, 11, 11 gives (32 + 1) / 3 = 11; with Brightness 250 that is 261, clamped to
      // 255.
      p[0] = p[1] = p[2] = static_cast<uchar>(Clamp255(mean + Brightness));
    }
  }
}
