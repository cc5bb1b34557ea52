/*
 * Pins down the number formatting and parsing routines, the Format specifiers and their errors,
 * SameValue and IsMissing, string helpers, and the fixed and system TFormatSettings. Most checks
 * pass explicit GB settings, so results do not depend on the machine's locale. Continental swaps
 * the separators to show that each routine reads them from the settings it is given.
 */
#include "SysUtils.h"
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// GB with the decimal and thousands separators swapped, as a continental user has them.
TFormatSettings Continental() {
  TFormatSettings s = FormatSettingsGB();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  return s;
}

struct TFloatCase {
  const char *Picture;
  double Value;
  const char *Expected;
};

TEST(SysUtils, FormatFloatPicturesAndRounding) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the rounding cases the double lies just below the half (1.005 is stored as 1.00499...), yet
  // the expected text rounds up, so rounding must work on the 15-significant-digit decimal form,
  // not the raw binary value.
  const TFloatCase cases[] = {
      // halves go away from zero on the 15-digit decimal form
      {"0.00", 1.005, "1.01"},
      {"0.000", 2.0005, "2.001"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.5, "1"},
      {"0.00", 0.125, "0.13"},
      {"0.0", 0.05, "0.1"},
      {"0", 9.5, "10"},
      // no negative zero
      {"0", -0.4, "0"},
      {"0.0", -0.04, "0.0"},
      // placeholders and thousands
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 12, "12"},
      {"000", 7, "007"},
      {"00.000", 3.14159, "03.142"},
      {"0.##", 1, "1"},
      {"0.###", 1.5, "1.5"},
      {"#.00", 0.5, ".50"},
      {"00-00", 1234, "12-34"},
      {"0", 123456, "123456"},
      // sections positive;negative;zero
      {"0.00;(0.00)", -1.5, "(1.50)"},
      {"0.00;(0.00)", 1.5, "1.50"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", 0.001, "zero"},
      {"0.00;(0.00);'zero'", -0.001, "zero"},
      {"0.0;;'nil'", -2.25, "-2.3"},
      // exponents
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"0.0e-0", 0.00123, "1.2e-3"},
      {"0.00E+00", -0.00012345, "-1.23E-04"},
      {"0.00E+00", 0, "0.00E+00"},
      {"00.0E+0", 12345, "12.3E+3"},
      // literal text
      {"0.0 'm'", 1.25, "1.3 m"},
      {"\"T=\"0.0", 21.45, "T=21.5"},
      {"'#0;'0", 5, "#0;5"},
      // specials and the empty picture
      {"0.00", std::nan(""), "NAN"},
      {"0", inf, "INF"},
      {"0", -inf, "-INF"},
      {"", 0.1, "0.1"},
      {"0", 1e20, "1E20"},
  };
  const TFormatSettings gb = FormatSettingsGB();
  for (const auto &c : cases)
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.Picture), c.Value, gb), QString::fromUtf8(c.Expected))
        << c.Picture << " " << c.Value;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, Continental()), "1.234,50");
}

// FormatSettings() returns the process-wide settings by reference, and the overloads without a
// settings argument read them. The saved copy is put back so later tests see what they had before;
// a failed EXPECT still reaches the restore, a thrown exception would not.
TEST(SysUtils, FormatFloatUsesProcessSettings) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = Continental();
  EXPECT_EQ(FormatFloat("0.0", 2.25), "2,3");
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  FormatSettings() = saved;
}

TEST(SysUtils, FloatToStrAndFloatToStrF) {
  // Output is the shortest form at up to 15 significant digits: 0.1+0.2 reads 0.3 and
  // 1.2345678901234568 rounds to 1.23456789012346. 1e15 needs 16 digits and turns to exponent
  // form, while the 15-digit 123456789012345 stays plain; 0.0001 stays plain but 1e-5 does not.
  const TFloatCase general[] = {
      {"", 0.1, "0.1"},
      {"", 0.1 + 0.2, "0.3"},
      {"", 1.0 / 3, "0.333333333333333"},
      {"", 1e20, "1E20"},
      {"", 1e15, "1E15"},
      {"", 123456789012345, "123456789012345"},
      {"", 1e-5, "1E-5"},
      {"", 0.0001, "0.0001"},
      {"", -2.5, "-2.5"},
      {"", 0, "0"},
      {"", 100, "100"},
      {"", 1.23456789012345678, "1.23456789012346"},
      {"", -1.5e-7, "-1.5E-7"},
      {"", 32768, "32768"},
  };
  const TFormatSettings gb = FormatSettingsGB();
  for (const auto &c : general)
    EXPECT_EQ(FloatToStr(c.Value, gb), QString::fromUtf8(c.Expected)) << c.Value;
  EXPECT_EQ(FloatToStr(1.5, Continental()), "1,5");

  // Precision counts significant digits (4 gives 1.235) and Digits is the least exponent width (2
  // gives +03).
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, gb), "1.235E+03");
  EXPECT_EQ(FloatToStrF(-0.5, ffExponent, 3, 0, gb), "-5.00E-1");
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, gb), "1,234,567.89");
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, Continental()), "1.234.567,89");
  EXPECT_EQ(FloatToStrF(1.005, ffFixed, 15, 2, gb), "1.01");
  EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, gb), "0.00");
  EXPECT_EQ(FloatToStrF(3, ffFixed, 15, 0, gb), "3");
  // A value too large for fixed form at Precision 15 falls back to the general exponent form.
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, gb), "1E20");
  EXPECT_EQ(FloatToStrF(0.125, ffGeneral, 2, 0, gb), "0.13");

  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The int overload works on 32 bits, so -1 gives eight digits though two were asked; Digits is
  // only a minimum width, as the uint8_t case also shows.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint8_t(0xAB), 1), "AB");
}

TEST(SysUtils, FormatSpecifiers) {
  const TFormatSettings gb = FormatSettingsGB();
  auto Expect = [&](const char *fmt, std::initializer_list<TVarRec> args, const char *expected) {
    EXPECT_EQ(Format(QString::fromUtf8(fmt), args, gb), QString::fromUtf8(expected)) << fmt;
  };
  Expect("%d", {42}, "42");
  Expect("%5d|%-5d|", {42, 42}, "   42|42   |");
  // Precision on %d is a minimum digit count that does not include the sign.
  Expect("%.3d", {-5}, "-005");
  Expect("%.0d", {13}, "13");
  Expect("%d", {true}, "1");
  Expect("%d", {int64_t(-9000000000)}, "-9000000000");
  Expect("%u", {-1}, "4294967295");
  Expect("%x", {255}, "FF");
  Expect("%.4x", {255}, "00FF");
  Expect("%x", {-1}, "FFFFFFFF");
  Expect("%s-%s-%s", {"a", QString("b"), QChar(u'c')}, "a-b-c");
  Expect("%.2s|%4s", {"abc", "x"}, "ab|   x");
  // An index specifier picks its argument directly, and a following plain specifier carries on
  // from the one after the last used: after %0:s it takes index 1, b.
  Expect("%1:s %0:s %s", {"a", "b"}, "b a b");
  // Each * takes the next argument as the width: 4 for 7, then 3 for 8, left-justified by the
  // minus.
  Expect("%*d|%-*d|", {4, 7, 3, 8}, "   7|8  |");
  Expect("%.*f", {1, 2.25}, "2.3");
  Expect("%f", {1.005}, "1.01");
  Expect("%.0f", {2.5}, "3");
  Expect("%f", {3}, "3.00");
  Expect("%8.3f", {-1.5}, "  -1.500");
  // %e with no precision gives 15 significant digits and a signed three-digit exponent; %.3e keeps
  // three digits, 1.23.
  Expect("%e", {1234.5}, "1.23450000000000E+003");
  Expect("%.3e", {1234.5}, "1.23E+003");
  Expect("%g", {1.0 / 3}, "0.333333333333333");
  Expect("%g", {1e20}, "1E20");
  Expect("%.3g", {2.0 / 3}, "0.667");
  Expect("%n", {1234567.891}, "1,234,567.89");
  Expect("%.0n", {1234.5}, "1,235");
  Expect("%d%%", {50}, "50%");
  Expect("%D %S", {1, "x"}, "1 x");
  EXPECT_EQ(Format("%.2f", {1.5}, Continental()), "1,50");
  EXPECT_EQ(Format("%n", {1234.5}, Continental()), "1.234,50");
}

TEST(SysUtils, FormatRejectsBadFormatOrArgument) {
  auto ExpectBad = [](const char *fmt, std::initializer_list<TVarRec> args) {
    EXPECT_THROW(Format(QString::fromUtf8(fmt), args), EConvertError) << fmt;
  };
  ExpectBad("%d", {1.5});
  ExpectBad("%s", {1});
  ExpectBad("%f", {"x"});
  // Too few arguments, an unknown type letter, a lone %, a width with no type, an index past the
  // list and a non-integer * width each raise EConvertError.
  ExpectBad("%d %d", {1});
  ExpectBad("%q", {1});
  ExpectBad("%", {});
  ExpectBad("%p", {1});
  ExpectBad("%5", {1});
  ExpectBad("%2:d", {1});
  ExpectBad("%*d", {"x", 1});
  try {
    Format("%d", {1.5});
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

struct TStrToFloatCase {
  const char *Text;
  char16_t Decimal;
  bool Ok;
  double Value;
};

TEST(SysUtils, StrToFloatWithEitherDecimalSeparator) {
  // The decimal separator must be the one in the settings, and a thousands separator fails. Spaces
  // around the number are allowed, but not between sign and digits. Underflow to zero (1e-400)
  // succeeds, while overflow (1e400) fails.
  const TStrToFloatCase cases[] = {
      {"1.5", u'.', true, 1.5},
      {"1,5", u',', true, 1.5},
      {"1,5", u'.', false, 0},
      {"1.5", u',', false, 0},
      {"  -2.5e3 ", u'.', true, -2500},
      {"-2,5E-3", u',', true, -0.0025},
      {"1E-2", u'.', true, 0.01},
      {"+3", u'.', true, 3},
      {".5", u'.', true, 0.5},
      {"5.", u'.', true, 5},
      {"1e-400", u'.', true, 0},
      {"0.0000001e-320", u'.', true, 0},
      {"", u'.', false, 0},
      {"  ", u'.', false, 0},
      {"1,000.5", u'.', false, 0},
      {"1e", u'.', false, 0},
      {"e5", u'.', false, 0},
      {".", u'.', false, 0},
      {"1e400", u'.', false, 0},
      {"abc", u'.', false, 0},
      {"1.5x", u'.', false, 0},
      {"- 1", u'.', false, 0},
  };
  for (const auto &c : cases) {
    TFormatSettings s = FormatSettingsGB();
    s.DecimalSeparator = c.Decimal;
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.Text, v, s), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_EQ(StrToFloatDef("x", 7, FormatSettingsGB()), 7);
  // 1,5 parses under Continental settings but falls back to the default under GB, where the comma
  // is not the decimal separator.
  EXPECT_EQ(StrToFloatDef("1,5", 7, Continental()), 1.5);
  EXPECT_EQ(StrToFloatDef("1,5", 7, FormatSettingsGB()), 7);
  try {
    StrToFloat("abc", FormatSettingsGB());
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
}

TEST(SysUtils, StrToIntDecimalAndHex) {
  // Hex takes $, 0x or x after an optional sign and fills 32 bits, so $FFFFFFFF wraps to -1 and a
  // ninth significant digit fails. Leading spaces are skipped, but a trailing one fails.
  const struct {
    const char *Text;
    bool Ok;
    int Value;
  } cases[] = {
      {"12", true, 12},
      {" -12", true, -12},
      {"+7", true, 7},
      {"$FF", true, 255},
      {"0x1f", true, 31},
      {"x10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$000000001", true, 1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"12 ", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"$", false, 0},
      {"abc", false, 0},
      {"-", false, 0},
      {"$G", false, 0},
  };
  for (const auto &c : cases) {
    int v = -99;
    EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_EQ(StrToIntDef("x", 5), 5);
  EXPECT_EQ(StrToInt64Def("9223372036854775807", -1), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64Def("9223372036854775808", -1), -1);
  EXPECT_EQ(StrToInt64Def("$FFFFFFFFFF", -1), 0xFFFFFFFFFFll);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(SysUtils, SameValueAndMissingTolerance) {
  // With Epsilon 0 the tolerance grows with magnitude: at 1e6 a difference of 1e-7 counts as equal
  // and 1e-5 does not, while near zero 1e-12 is equal and 2e-12 is not. A difference of 0.1 lies
  // inside an Epsilon of 0.2, and 0.3 lies outside. NaN never equals itself.
  const struct {
    double A, B, Epsilon;
    bool Same;
  } cases[] = {
      {1, 1 + 1e-13, 0, true},
      {1e6, 1e6 + 1e-7, 0, true},
      {1e6, 1e6 + 1e-5, 0, false},
      {0, 1e-12, 0, true},
      {0, 2e-12, 0, false},
      {1e-20, -1e-20, 0, true},
      {1, 1.1, 0.2, true},
      {1, 1.3, 0.2, false},
      {std::nan(""), std::nan(""), 0, false},
      {-32768, -32768 * (1 + 1e-13), 0, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SameValue(c.A, c.B, c.Epsilon), c.Same) << c.A << " " << c.B;
  EXPECT_TRUE(IsMissing(MissingDouble));
  // IsMissing allows about 1e-9 around -32768 but not 1e-6, and -32767, a whole unit away, is not
  // missing.
  EXPECT_TRUE(IsMissing(-32768 + 1e-9));
  EXPECT_FALSE(IsMissing(-32768 + 1e-6));
  EXPECT_FALSE(IsMissing(0.0));
  EXPECT_TRUE(IsMissing(-32768));
  EXPECT_FALSE(IsMissing(-32767));
}

TEST(SysUtils, StringHelpers) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x01"), "  a");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  // Reads from the opening quote to its closing one, collapsing doubled quotes and dropping what
  // follows; text without a leading or closing quote comes back unchanged.
  EXPECT_EQ(AnsiDequotedStr("'it''s' rest", u'\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("\"a\"", u'"'), "a");
  EXPECT_EQ(AnsiDequotedStr("abc", u'\''), "abc");
  EXPECT_EQ(AnsiDequotedStr("'abc", u'\''), "'abc");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll), "aXb-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfIgnoreCase), "a-bxc");
  // Replaced text is not searched again, so each a becomes aa once; an empty pattern changes
  // nothing.
  EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(StringOfChar(u'-', 3), "---");
  EXPECT_EQ(StringOfChar(u'-', 0), "");
}

TEST(SysUtils, FixedAndSystemSettings) {
  const TFormatSettings gb = FormatSettingsGB(), us = FormatSettingsUS();
  EXPECT_EQ(gb.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(gb.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(us.ShortDateFormat, "m/d/yyyy");
  EXPECT_EQ(us.LongTimeFormat, "h:nn:ss AMPM");
  EXPECT_EQ(gb.LongMonthNames[0], "January");
  EXPECT_EQ(us.ShortDayNames[0], "Sun");
  // The fixed GB and US settings are checked everywhere, the system settings only in the C locale,
  // where they match GB for separators, dates and times.
  if (QLocale::system().language() != QLocale::C) GTEST_SKIP() << "not the C locale";
  const TFormatSettings c = SystemFormatSettings();
  EXPECT_EQ(c.DecimalSeparator, u'.');
  EXPECT_EQ(c.ThousandSeparator, u',');
  EXPECT_EQ(c.DateSeparator, u'/');
  EXPECT_EQ(c.TimeSeparator, u':');
  EXPECT_EQ(c.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(c.LongMonthNames[11], "December");
  EXPECT_EQ(c.TimeAMString, "AM");
}

} // namespace
