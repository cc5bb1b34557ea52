#include "TestSupport.h"
#include "tqFunctions.h"

namespace {
const QString CR = QStringLiteral("\r"), LF = QStringLiteral("\n"), TAB = QStringLiteral("\t");
QString Nul() { return QString(QChar(0)); }
} // namespace

TEST(CharTokens, EncodeAndDecode) {
  struct Case {
    QString Text, Encoded;
  } cases[] = {
      {"A" + CR + LF, "A[13][10]"},
      {TAB, "[09]"},
      {QString(QChar(127)), "[127]"},
      {QString(QChar(8364)), "[8364]"},
      {Nul(), "[00]"},
      {"[x] ~", "[x] ~"}, // brackets themselves are copied
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EncodeCharCodes(c.Text), c.Encoded) << c.Encoded.toStdString();
    EXPECT_EQ(DecodeCharCodes(c.Encoded), c.Text) << c.Encoded.toStdString();
  }
}

TEST(CharTokens, DecodeForms) {
  struct Case {
    QString Text, Decoded;
  } cases[] = {
      {"x[CRLF]y[tab][Semi-Colon]", "x" + CR + LF + "y" + TAB + ";"},
      {"[LFCR][Space][Comma][semicolon]", LF + CR + " ,;"},
      {"[$0D][x0a][0x09][ 13][+13]", CR + LF + TAB + CR + CR},
      {"[soh][US][cr]", QString(QChar(1)) + QChar(31) + CR},
      {"a[b", "a"},              // unclosed: the rest is dropped
      {"a[]b", "ab"},            // empty token
      {"[NUL]", "[NUL]"},        // NUL is not decoded by name
      {"[ABC]", "[ABC]"},
      {"[[13]", "[" + CR},       // "[" alone, then the token
      {"[0]", Nul()},
      {"[65601]", "A"},          // low 16 bits
      {"[-1]", QString(QChar(0xFFFF))},
      {"[99999999999]", "[99999999999]"}, // out of range is no number
      {"[", ""},
      {"[$]", "[$]"},
      {"]", "]"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(DecodeCharCodes(c.Text), c.Decoded) << c.Text.toStdString();
}

TEST(CharTokens, DecodeCharCode) {
  EXPECT_EQ(DecodeCharCode(""), QChar(0));
  EXPECT_EQ(DecodeCharCode("[9]"), QChar(9));
  EXPECT_EQ(DecodeCharCode("[CR][LF]"), QChar(13));
  EXPECT_EQ(DecodeCharCode("["), QChar(0));
}

TEST(CharTokens, MalformedInputNeverCrashes) {
  QString longText;
  for (int i = 0; i < 20000; ++i) longText += (i % 7 == 0) ? u'[' : QChar(char16_t(i));
  const QString lone = QString(5000, u'[');
  for (const QString &s : {longText, lone, QString("[[[[]]]]"), QString(QChar(0xD800)) + "[55296]"}) {
    QString plain = s;
    plain.remove(u'[');
    EXPECT_EQ(DecodeCharCodes(EncodeCharCodes(plain)), plain); // any text without "[" survives
    (void)DecodeCharCodes(s);
    (void)DecodeCharCode(s);
  }
  EXPECT_EQ(DecodeCharCodes(lone), "");
}

TEST(TextFunctions, ReplaceAndTrim) {
  const TSysCharSet digits = DigitChars;
  EXPECT_EQ(ReplaceChars("a-b_c", "-_", u' '), "a b c");
  EXPECT_EQ(ReplaceChars("a-b_c", "-_", QChar(0)), "abc");
  EXPECT_EQ(ReplaceCharsInSet("a1b22", digits, u'#'), "a#b##");
  EXPECT_EQ(ReplaceCharsNotInSet("a1\u20AC2", digits, QChar(0)), "12"); // above #255 is never a member
  EXPECT_EQ(ReplaceCharsInSet("x\u0130y", TSysCharSet::Range(0, 255), u'.'), ".\u0130.");
  EXPECT_EQ(TrimChars("--ab-c--", "-"), "ab-c");
  EXPECT_EQ(TrimChars("----", "-"), "");
  EXPECT_TRUE(TextHasCharInSet("ab\tc", BlankChars));
  EXPECT_FALSE(TextHasCharInSet("abc\u0100", BlankChars));
  EXPECT_EQ(JoinNonEmpty({"a", "", "b", ""}, ", "), "a, b");
  EXPECT_EQ(ChooseString(1, {"a", "b"}, "d"), "b");
  EXPECT_EQ(ChooseString(2, {"a", "b"}, "d"), "d");
  EXPECT_EQ(ChooseString(-1, {"a", "b"}, "d"), "d");
}

TEST(TextFunctions, CountSubStr) {
  struct Case {
    QString Sub, Text;
    int Count;
  } cases[] = {{"aa", "aaa", 2}, {"", "abc", 0}, {"b", "abcb", 2}, {"x", "", 0}, {"abc", "ab", 0}};
  for (const auto &c : cases) EXPECT_EQ(CountSubStr(c.Sub, c.Text), c.Count) << c.Sub.toStdString();
}

TEST(TextFunctions, Pluralize) {
  struct Case {
    int Count;
    QString Singular, Plural, Result;
  } cases[] = {
      {2, "Box", "", "Boxs"},       {2, "Sec", "", "Secs"},       {2, "BATTERY", "", "BATTERIES"},
      {2, "Leaf", "", "Leaves"},    {1, "Sample", "", "Sample"},  {0, "FILE", "files", "FILES"},
      {2, "area", "", "areas"},     {2, "data", "", "data"},      {2, "match", "", "matches"},
      {2, "bash", "", "bashes"},    {2, "path", "", "paths"},     {2, "radio", "", "radios"},
      {2, "echo", "", "echoes"},    {2, "gas", "", "gases"},      {2, "day", "", "days"},
      {2, "x", "", "x"},            {0, "", "", ""},              {3, "Mouse", "Mice", "Mice"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Pluralize(c.Count, c.Singular, c.Plural), c.Result) << c.Singular.toStdString();
}

TEST(TextFunctions, RoundHalfAway) {
  struct Case {
    double X;
    int Result;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.5, -1}, {0.49, 0}, {1e300, INT_MAX}, {-1e300, INT_MIN}, {NAN, 0}};
  for (const auto &c : cases) EXPECT_EQ(RoundHalfAway(c.X), c.Result) << c.X;
}

TEST(TextFunctions, Identifiers) {
  struct Case {
    QString Text, Result;
  } cases[] = {{"2nd  Chart (A)", "_2nd_Chart_A"}, {"a   b", "a__b"}, {" _x_ ", "x"}, {"", ""}, {"\u00e9t\u00e9", "t"}};
  for (const auto &c : cases) EXPECT_EQ(TextToIdentifier(c.Text), c.Result) << c.Text.toStdString();
}

TEST(TextFunctions, NextComponentNumber) {
  TComponent owner;
  auto add = [&](const char *name) { (new TComponent(&owner))->SetName(name); };
  add("Chart");
  add("Chart3");
  add("Table9");
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", 1), 4);
  EXPECT_EQ(NextComponentNumber(&owner, "chart", 10), 10);
  EXPECT_EQ(NextComponentNumber(&owner, "Values", 1), 1);
  EXPECT_EQ(NextComponentNumber(nullptr, "Chart", 7), 7);
  EXPECT_EQ(NextComponentNumber(&owner, "()", 7), 7);            // empty identifier
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", MissingValue), 4); // no lower bound
  add("ChartX");                                                  // not a number: counts as 0
  add("Chart2147483647");                                         // no overflow
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", 1), INT_MAX);
}

TEST(TextFunctions, MatchesWildcard) {
  struct Case {
    QString Text, Mask, Wildcards;
    bool Result;
  } cases[] = {
      {"data.BIN", "*.bin", "*", true},  {"$GPRMC", "$??RMC", "*%", true}, {"AB", "AB?", "*", true},
      {"ABC", "A*%", "*%", true},        {"ABC", "A%C", "", true},         {"ABC", "A?", "*", false},
      {"", "*", "*", true},              {"", "", "*", true},              {"A", "", "*", false},
      {"A.TXT.TXT", "*.TXT", "*", true}, // first occurrence is not the only one tried
      {"XABAB", "*AB", "*", true},       {"XABAC", "*AB", "*", false},     {"abc", "ABD", "*", false},
      {"file1.dat", "FILE?.*", "*", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchesWildcard(c.Text, c.Mask, c.Wildcards), c.Result)
        << c.Text.toStdString() << " ~ " << c.Mask.toStdString();
  EXPECT_FALSE(MatchesWildcard(QString(3000, u'a'), QString(1000, u'*') + "b")); // long input ends quickly
}

TEST(TextFunctions, IndexOfText) {
  const QStringList names = {"NUL", "CR", "LF"};
  struct Case {
    QString Text;
    QStringList Items;
    int Default, PrefixLen, Result;
  } cases[] = {
      {"cr", names, 0, 0, 1},   {"xx", names, 99, 0, 2},   {"xx", names, -5, 0, 0},  {"xx", names, 1, 0, 1},
      {"xx", {}, 3, 0, -1},     {"Even", {"None", "Odd", "Even"}, 0, 1, 2},
      {"Eve", {"None", "Odd", "Even"}, 0, 1, 2}, {"O", {"None", "Odd"}, -1, 1, 1},
      {"LFx", names, 0, 2, 2},  // prefix of two
  };
  for (const auto &c : cases)
    EXPECT_EQ(IndexOfText(c.Text, c.Items, c.Default, c.PrefixLen), c.Result) << c.Text.toStdString();
}
