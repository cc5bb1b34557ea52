#include "tqColors.h"
#include <QImage>
#include <gtest/gtest.h>

TEST(Colors, RGBToHLSReferenceValues) {
  struct Case {
    int r, g, b, h, l, s;
  } cases[] = {
      {255, 0, 0, 0, 128, 256},   // divided by 256, so S reaches 256
      {0, 0, 255, 170, 128, 256}, // 4 x 42.6 = 170.4
      {128, 128, 128, 0, 128, 0},
      {255, 0, 128, -21, 128, 256}, // red with more blue than green: hue not wrapped
  };
  for (auto c : cases) {
    int h, l, s;
    RGBToHLS(c.r, c.g, c.b, h, l, s);
    EXPECT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(l, c.l) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(s, c.s) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(Colors, HLSToRGBReferenceValues) {
  int r, g, b;
  HLSToRGB(0, 128, 0, r, g, b);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 128);
  HLSToRGB(85, 128, 255, r, g, b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 1);
}

TEST(Colors, RGBThroughHLSComesBackClose) {
  // The two directions use 256 and 255 scales and 42.6 hue steps per sixth, so a component
  // may move by up to 7 steps (the worst case over the whole cube).
  for (int r = 0; r <= 255; r += 17)
    for (int g = 0; g <= 255; g += 17)
      for (int b = 0; b <= 255; b += 17) {
        int h, l, s, r2, g2, b2;
        RGBToHLS(r, g, b, h, l, s);
        HLSToRGB(h, l, s, r2, g2, b2);
        ASSERT_NEAR(r2, r, 7) << r << "," << g << "," << b;
        ASSERT_NEAR(g2, g, 7) << r << "," << g << "," << b;
        ASSERT_NEAR(b2, b, 7) << r << "," << g << "," << b;
      }
}

TEST(Colors, ShadesClampInsteadOfWrapping) {
  // The chart set-up's lighter and darker shade: lightness moved by 50 and converted back.
  for (TColor base : {clWhite, clYellow, clBlack, clNavy, TColor(0xF0F0F0), TColor(0x0A0A0A)}) {
    for (int delta : {50, -50}) {
      int r, g, b, h, l, s;
      ColorToRGBValues(base, r, g, b);
      RGBToHLS(r, g, b, h, l, s);
      HLSToRGB(h, l + delta, s, r, g, b);
      for (int v : {r, g, b}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
      }
      TColor shade = RGBValuesToColor(r, g, b);
      int r0, g0, b0;
      ColorToRGBValues(base, r0, g0, b0);
      ColorToRGBValues(shade, r, g, b);
      // A lighter shade is never darker than its base, nor a darker one lighter.
      if (delta > 0)
        EXPECT_GE(r + g + b, r0 + g0 + b0) << std::hex << base;
      else
        EXPECT_LE(r + g + b, r0 + g0 + b0) << std::hex << base;
    }
  }
  EXPECT_EQ(RGBValuesToColor(256, 300, 255), clWhite);
  EXPECT_EQ(RGBValuesToColor(-1, 0, 0), clNone);
}

TEST(Colors, TextConversions) {
  struct Case {
    const char *text;
    TColor color;
  } cases[] = {
      {"#FF0000", clRed}, {"FF8000", 0x0080FF},   {"$00ff00", clLime}, {"clBlue", clBlue},
      {"Blue", clBlue},   {"skyblue", clSkyBlue}, {"255", clRed},      {"nonsense", clNone},
      {"1.5", clNone},    {"#FF00", clNone},      {"", clNone},        {"$00123456", 0x123456},
  };
  for (auto c : cases)
    EXPECT_EQ(TextToColor(QString::fromLatin1(c.text)), c.color) << c.text;

  TColor keep = 42;
  EXPECT_FALSE(HexToColor(QStringLiteral("#GG0000"), keep));
  EXPECT_EQ(keep, 42);

  EXPECT_EQ(ColorToText(clRed), QStringLiteral("Red"));
  EXPECT_EQ(ColorToText(clNavy), QStringLiteral("Navy"));
  EXPECT_EQ(ColorToText(0x00123456), QStringLiteral("$00123456"));
  // What ColorToText writes, TextToColor reads back unchanged.
  for (TColor c : {clRed, clSkyBlue, clBtnFace, clNone, TColor(0x00123456), TColor(0x000001), TColor(0xFFFFFE)})
    EXPECT_EQ(TextToColor(ColorToText(c)), c) << ColorToText(c).toStdString();
}

TEST(Colors, SystemColoursResolve) {
  int r, g, b;
  ColorToRGBValues(clWindow, r, g, b);
  EXPECT_EQ(RGBValuesToColor(r, g, b), clWhite);
  ColorToRGBValues(clWindowText, r, g, b);
  EXPECT_EQ(RGBValuesToColor(r, g, b), clBlack);
}

TEST(Colors, GrayscaleBitmap) {
  QImage img(3, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgb(255, 255, 255));
  img.setPixel(1, 0, qRgb(0, 0, 0));
  img.setPixel(2, 0, qRgb(10, 20, 31)); // mean 20.33
  GrayscaleBitmap(img, 40);
  EXPECT_EQ(img.format(), QImage::Format_RGB888);
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(1, 0), qRgb(40, 40, 40));
  EXPECT_EQ(img.pixel(2, 0), qRgb(60, 60, 60));
  GrayscaleBitmap(img, -100);
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
}
