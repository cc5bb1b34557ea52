/*
 * Computes relative luminance by linearising each sRGB channel and weighting it, then forms the
 * contrast ratio from that. ReadableTextColor skips invalid candidates and returns the first that
 * reaches MinRatio.
 */
#include "Contrast.h"
#include <cmath>

namespace {
double Luminance(QColor C) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const QColor c = C.toRgb();
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
} // namespace

double ContrastRatio(QColor A, QColor B) {
  const double a = Luminance(A), b = Luminance(B);
  // White on black gives (1+0.05)/(0+0.05) = 21, and equal colours give 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableTextColor(QColor Background, std::initializer_list<QColor> Candidates, double MinRatio) {
  for (const QColor &c : Candidates)
    if (c.isValid() && ContrastRatio(c, Background) >= MinRatio) return c;
  const QColor black(Qt::black), white(Qt::white);
  // When the two ratios tie, black is chosen.
  return ContrastRatio(black, Background) >= ContrastRatio(white, Background) ? black : white;
}
