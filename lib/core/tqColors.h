#pragma once
// Colours as the catalog, grids and workspaces keep them: a TColor holds red in the low byte,
// green in the second and blue in the third; negative values are system colours.
#include <QString>
#include <cstdint>

class QImage;

using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

// System colours: clSystemColor with the system colour index in the low byte.
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

double MaxOf3(double A, double B, double C);
double MinOf3(double A, double B, double C);

// H 0..~213 (negative down to -43 for red with more blue than green), L and S 0..256.
void RGBToHLS(int R, int G, int B, int &H, int &L, int &S);
// H, L, S on 0..255 (L and S are clamped there); R, G, B come out in 0..255.
void HLSToRGB(int H, int L, int S, int &R, int &G, int &B);

void ColorToRGBValues(TColor Color, int &R, int &G, int &B);
// clNone when a component is negative; components above 255 count as 255.
TColor RGBValuesToColor(int R, int G, int B);

bool HexToColor(const QString &Text, TColor &Color);
bool TryTextToColor(const QString &Text, TColor &Color);
TColor TextToColor(const QString &Text);
QString ColorToText(TColor Color);

// The colour identifier ("clRed") of a colour, or "$00BBGGRR"; and back.
QString ColorToString(TColor Color);
bool IdentToColor(const QString &Ident, TColor &Color);

// Each pixel becomes the grey of its mean plus Brightness, clamped; the image is made 24-bit.
void GrayscaleBitmap(QImage &Bitmap, int Brightness);
