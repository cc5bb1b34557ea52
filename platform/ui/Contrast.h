#pragma once
// Text colours that stay readable on any palette's highlight.
#include <QColor>
#include <initializer_list>

// The contrast ratio of two colours as the web accessibility guidelines define it: 1 to 21.
double ContrastRatio(QColor A, QColor B);
// The first of Candidates that reads on Background at MinRatio or better; else black or white,
// whichever reads better.
QColor ReadableTextColor(QColor Background, std::initializer_list<QColor> Candidates, double MinRatio = 4.5);
