/*
 * Checks the conversion of control characters to bracketed codes and back, character-set
 * replacement and trimming, pluralizing, identifier building, wildcard and list matching, and the
 * splitting and joining of delimited, quoted text. Splitting with no delimiters falls back on
 * DefaultDelimiters, which depend on the global decimal separator. TDecimalScope therefore sets
 * that separator, rebuilds the defaults, and on destruction restores both the settings and the
 * defaults. Randomized and oversized inputs check that join and split invert each other and that
 * malformed text is handled.
 */
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqFunctions.h"
#include <random>

namespace {
const QString CR = QStringLiteral("\r"), LF = QStringLiteral("\n"), TAB = QStringLiteral("\t");
// A one-character string holding U+0000.
QString Nul() { return QString(QChar(0)); }
} // namespace

TEST(CharTokens, EncodeAndDecode) {
  // Control characters, 127 and characters above 255 are written as decimal codes of at least two
  // digits in brackets: CR is [13], TAB is [09] and U+0000 is [00]. Decoding reverses this.
  struct Case {
    QString Text, Encoded;
  } cases[] = {
      {"A" + CR + LF, "A[13][10]"},     {TAB, "[09]"},   {QString(QChar(127)), "[127]"},
      {QString(QChar(8364)), "[8364]"}, {Nul(), "[00]"}, {"[x] ~", "[x] ~"}, // brackets themselves are copied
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
      {"a[b", "a"},       // unclosed: the rest is dropped
      {"a[]b", "ab"},     // empty token
      {"[NUL]", "[NUL]"}, // NUL is not decoded by name
      {"[ABC]", "[ABC]"},
      {"[[13]", "[" + CR}, // "[" alone, then the token
      {"[0]", Nul()},
      {"[65601]", "A"}, // low 16 bits
      {"[-1]", QString(QChar(0xFFFF))},
      {"[99999999999]", "[99999999999]"}, // out of range is no number
      {"[", ""},
      {"[$]", "[$]"},
      {"]", "]"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeCharCodes(c.Text), c.Decoded) << c.Text.toStdString();
}

TEST(CharTokens, DecodeCharCode) {
  // Only the first character of the decoded text is returned, or QChar(0) when nothing decodes.
  EXPECT_EQ(DecodeCharCode(""), QChar(0));
  EXPECT_EQ(DecodeCharCode("[9]"), QChar(9));
  EXPECT_EQ(DecodeCharCode("[CR][LF]"), QChar(13));
  EXPECT_EQ(DecodeCharCode("["), QChar(0));
}

TEST(CharTokens, MalformedInputNeverCrashes) {
  QString longText;
  for (int i = 0; i < 20000; ++i)
    longText += (i % 7 == 0) ? u'[' : QChar(char16_t(i));
  const QString lone = QString(5000, u'[');
  for (const QString &s : {longText, lone, QString("[[[[]]]]"), QString(QChar(0xD800)) + "[55296]"}) {
    QString plain = s;
    plain.remove(u'[');
    EXPECT_EQ(DecodeCharCodes(EncodeCharCodes(plain)), plain); // any text without "[" survives
    (void)DecodeCharCodes(s);
    (void)DecodeCharCode(s);
  }
  // Each unclosed bracket drops the rest of the text, so text made only of brackets decodes to
  // nothing.
  EXPECT_EQ(DecodeCharCodes(lone), "");
}

TEST(TextFunctions, ReplaceAndTrim) {
  // The set holds codes 0..255 only, so wider characters are never members.
  const TSysCharSet digits = DigitChars;
  EXPECT_EQ(ReplaceChars("a-b_c", "-_", u' '), "a b c");
  // Replacing with QChar(0) deletes the matched characters.
  EXPECT_EQ(ReplaceChars("a-b_c", "-_", QChar(0)), "abc");
  EXPECT_EQ(ReplaceCharsInSet("a1b22", digits, u'#'), "a#b##");
  EXPECT_EQ(ReplaceCharsNotInSet("a1\u20AC2", digits, QChar(0)), "12"); // above #255 is never a member
  EXPECT_EQ(ReplaceCharsInSet("x\u0130y", TSysCharSet::Range(0, 255), u'.'), ".\u0130.");
  EXPECT_EQ(TrimChars("--ab-c--", "-"), "ab-c");
  EXPECT_EQ(TrimChars("----", "-"), "");
  EXPECT_TRUE(TextHasCharInSet("ab\tc", BlankChars));
  EXPECT_FALSE(TextHasCharInSet("abc\u0100", BlankChars));
  EXPECT_EQ(JoinNonEmpty({"a", "", "b", ""}, ", "), "a, b");
  // An index outside the list gives the default.
  EXPECT_EQ(ChooseString(1, {"a", "b"}, "d"), "b");
  EXPECT_EQ(ChooseString(2, {"a", "b"}, "d"), "d");
  EXPECT_EQ(ChooseString(-1, {"a", "b"}, "d"), "d");
}

TEST(TextFunctions, CountSubStr) {
  struct Case {
    QString Sub, Text;
    int Count;
  } cases[] = {{"aa", "aaa", 2}, {"", "abc", 0}, {"b", "abcb", 2}, {"x", "", 0}, {"abc", "ab", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(CountSubStr(c.Sub, c.Text), c.Count) << c.Sub.toStdString();
}

TEST(TextFunctions, Pluralize) {
  struct Case {
    int Count;
    QString Singular, Plural, Result;
  } cases[] = {
      {2, "Box", "", "Boxs"},
      {2, "Sec", "", "Secs"},
      {2, "BATTERY", "", "BATTERIES"},
      {2, "Leaf", "", "Leaves"},
      {1, "Sample", "", "Sample"},
      {0, "FILE", "files", "FILES"},
      {2, "area", "", "areas"},
      {2, "data", "", "data"},
      {2, "match", "", "matches"},
      {2, "bash", "", "bashes"},
      {2, "path", "", "paths"},
      {2, "radio", "", "radios"},
      {2, "echo", "", "echoes"},
      {2, "gas", "", "gases"},
      {2, "day", "", "days"},
      {2, "x", "", "x"},
      {0, "", "", ""},
      {3, "Mouse", "Mice", "Mice"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Pluralize(c.Count, c.Singular, c.Plural), c.Result) << c.Singular.toStdString();
}

TEST(TextFunctions, RoundHalfAway) {
  struct Case {
    double X;
    int Result;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.5, -1}, {0.49, 0}, {1e300, INT_MAX}, {-1e300, INT_MIN}, {NAN, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(RoundHalfAway(c.X), c.Result) << c.X;
}

TEST(TextFunctions, Identifiers) {
  struct Case {
    QString Text, Result;
  } cases[] = {{"2nd  Chart (A)", "_2nd_Chart_A"}, {"a   b", "a__b"}, {" _x_ ", "x"}, {"", ""}, {"\u00e9t\u00e9", "t"}};
  for (const auto &c : cases)
    EXPECT_EQ(TextToIdentifier(c.Text), c.Result) << c.Text.toStdString();
}

TEST(TextFunctions, NextComponentNumber) {
  TComponent owner;
  // Children are created with the owner as parent and are named afterwards.
  auto add = [&](const char *name) { (new TComponent(&owner))->SetName(name); };
  add("Chart");
  add("Chart3");
  add("Table9");
  // One more than the largest number after the exact, case-sensitive prefix ("Chart3" gives 4),
  // but never less than the given start. A null owner or a name that reduces to an empty
  // identifier returns the start.
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", 1), 4);
  EXPECT_EQ(NextComponentNumber(&owner, "chart", 10), 10);
  EXPECT_EQ(NextComponentNumber(&owner, "Values", 1), 1);
  EXPECT_EQ(NextComponentNumber(nullptr, "Chart", 7), 7);
  EXPECT_EQ(NextComponentNumber(&owner, "()", 7), 7);               // empty identifier
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", MissingValue), 4); // no lower bound
  add("ChartX");                                                    // not a number: counts as 0
  add("Chart2147483647");                                           // no overflow
  // A suffix of INT_MAX stays at INT_MAX instead of adding one.
  EXPECT_EQ(NextComponentNumber(&owner, "Chart", 1), INT_MAX);
}

TEST(TextFunctions, MatchesWildcard) {
  struct Case {
    QString Text, Mask, Wildcards;
    bool Result;
  } cases[] = {
      {"data.BIN", "*.bin", "*", true},
      {"$GPRMC", "$??RMC", "*%", true},
      {"AB", "AB?", "*", true},
      {"ABC", "A*%", "*%", true},
      {"ABC", "A%C", "", true},
      {"ABC", "A?", "*", false},
      {"", "*", "*", true},
      {"", "", "*", true},
      {"A", "", "*", false},
      {"A.TXT.TXT", "*.TXT", "*", true}, // first occurrence is not the only one tried
      {"XABAB", "*AB", "*", true},
      {"XABAC", "*AB", "*", false},
      {"abc", "ABD", "*", false},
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
      {"cr", names, 0, 0, 1},
      {"xx", names, 99, 0, 2},
      {"xx", names, -5, 0, 0},
      {"xx", names, 1, 0, 1},
      {"xx", {}, 3, 0, -1},
      {"Even", {"None", "Odd", "Even"}, 0, 1, 2},
      {"Eve", {"None", "Odd", "Even"}, 0, 1, 2},
      {"O", {"None", "Odd"}, -1, 1, 1},
      {"LFx", names, 0, 2, 2}, // prefix of two
  };
  for (const auto &c : cases)
    EXPECT_EQ(IndexOfText(c.Text, c.Items, c.Default, c.PrefixLen), c.Result) << c.Text.toStdString();
}

namespace {
// Builds a character set from each character's code.
TSysCharSet Set(const QString &chars) {
  TSysCharSet s;
  for (QChar c : chars)
    s.Include(c.unicode());
  return s;
}

// Sets the decimal separator (and DefaultDelimiters from it) for the scope of the object.
class TDecimalScope {
public:
  // The settings are saved before any change. InitDefaultDelimiters must follow every separator
  // change because DefaultDelimiters is derived from it; the destructor restores the settings and
  // rebuilds the defaults.
  explicit TDecimalScope(QChar Decimal) : FSaved(FormatSettings()) {
    FormatSettings().DecimalSeparator = Decimal;
    FormatSettings().ThousandSeparator = Decimal == u',' ? u'.' : u',';
    InitDefaultDelimiters();
  }
  ~TDecimalScope() {
    FormatSettings() = FSaved;
    InitDefaultDelimiters();
  }

private:
  TFormatSettings FSaved;
};

QStringList Split(const QString &Text, const QString &Delims, QChar Quote, TParseOptions Options = {}) {
  // A fresh list each time, so the result never includes earlier fields.
  TStringList list;
  SplitText(Text, &list, Set(Delims), Quote, Options);
  return list.ToStringList();
}
} // namespace

TEST(SplitJoin, SplitText) {
  TDecimalScope dot(u'.');
  // A null quote turns quoting off.
  const QChar q = u'\'', none;
  struct Case {
    QString Text, Delims;
    QChar Quote;
    TParseOptions Options;
    QStringList Result;
  } cases[] = {
      {"a,,b", ",", none, {}, {"a", "", "b"}},
      {"a,,b", ",", none, poConsecutiveAsOne, {"a", "b"}},
      {",a,", ",", none, {}, {"", "a"}},
      {",a,,", ",", none, poConsecutiveAsOne, {"", "a"}}, // a leading delimiter still gives a field
      {"'a b',c", ",", q, {}, {"a b", "c"}},
      {"'x''y',z", ",", q, {}, {"x'y", "z"}},
      {"''", ",", q, {}, {""}},
      {"'',,a", ",", q, poConsecutiveAsOne, {"", "", "a"}}, // an empty quoted field keeps the next delimiter
      {"'x'y", ",", q, {}, {"xy"}},
      {"a'b", ",", q, {}, {"a'b"}},
      {"'", ",", q, {}, {"'"}},      // too short to be quoted
      {"'abc", ",", q, {}, {"abc"}}, // an unclosed quote runs to the end
      {"'a,b", ",", q, {}, {"a,b"}},
      {"1.5;2 3", "", none, {}, {"1.5", "2", "3"}}, // default delimiters
      {"1\t2", "", none, {}, {"1", "2"}},
      {"", ",", q, {}, {}},
      {"a,1,b,2.5", ",", none, poNumbersOnly, {"1", "2.5"}},
      {"a,A,b,a", ",", none, poIgnoreDuplicates, {"a", "b"}}, // the list's own comparison ignores case
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Split(c.Text, c.Delims, c.Quote, c.Options), c.Result) << c.Text.toStdString();
    // The same fields as places in the text, wherever the text needs only cutting.
    std::vector<std::pair<qsizetype, qsizetype>> places{{7, 7}};
    // Places can describe the result only when nothing is removed or filtered, so this is expected
    // only with no options beyond poConsecutiveAsOne and no quote character in the text.
    const bool cut = !(c.Options & ~TParseOptions(poConsecutiveAsOne)) && (c.Quote.isNull() || !c.Text.contains(c.Quote));
    ASSERT_EQ(SplitTextPlaces(c.Text, places, Set(c.Delims), c.Quote, c.Options), cut) << c.Text.toStdString();
    if (!cut) continue;
    QStringList fields;
    for (const auto &[start, length] : places)
      fields << c.Text.mid(start, length);
    EXPECT_EQ(fields, c.Result) << c.Text.toStdString();
  }
}

TEST(SplitJoin, SplitOptionsAndNilList) {
  TStringList list;
  list.Add("x");
  // poAppend keeps the existing items; without it the list is replaced.
  SplitText("a,b", &list, Set(","), QChar(), poAppend);
  EXPECT_EQ(list.ToStringList(), QStringList({"x", "a", "b"}));
  SplitText("c", &list, Set(","));
  EXPECT_EQ(list.ToStringList(), QStringList({"c"}));
  // A null list makes each function return null, an empty string or -1.
  EXPECT_EQ(SplitText("a", nullptr, Set(",")), nullptr);
  EXPECT_EQ(SplitFixedWidths("a", nullptr, {1}), nullptr);
  EXPECT_EQ(StringsFromArray({"a"}, nullptr), nullptr);
  EXPECT_EQ(JoinText(nullptr, ","), "");
  EXPECT_EQ(InsertOrMoveString("a", nullptr, 0), -1);
}

TEST(SplitJoin, DefaultDelimitersFollowTheDecimalSeparator) {
  {
    // Under a decimal comma, "," is no longer a default delimiter, so "1,5" stays whole, and
    // joining with an empty delimiter uses ";".
    TDecimalScope comma(u',');
    EXPECT_EQ(Split("1,5;2 3", "", QChar()), QStringList({"1,5", "2", "3"}));
    TStringList list;
    list.Add("a");
    list.Add("1,5");
    EXPECT_EQ(JoinText(&list, "", u'\''), "a;1,5");
  }
  // After the scope, the restored settings again make the comma a default delimiter.
  EXPECT_TRUE(DefaultDelimiters().Contains(u','));
}

TEST(SplitJoin, SplitFixedWidths) {
  struct Case {
    QString Text;
    TIntegerArray Widths;
    TParseOptions Options;
    QStringList Result;
  } cases[] = {
      {"ABCDEFG", {2, 0, 3, 1}, {}, {"AB", "CDE", "FG"}},
      {"AB", {3, 3}, {}, {"AB"}},
      {"AB", {}, {}, {}},
      {"", {1, 2}, {}, {}},
      {"AB CD", {2, -1, 1, 0}, {}, {"AB", " ", "CD"}}, // the last column takes the rest, whatever its width
      {"1 x 2", {2, 2, 1}, poNumbersOnly, {"1 ", "2"}},
  };
  for (const auto &c : cases) {
    TStringList list;
    SplitFixedWidths(c.Text, &list, c.Widths, c.Options);
    EXPECT_EQ(list.ToStringList(), c.Result) << c.Text.toStdString();
  }
}

TEST(SplitJoin, FillFromArrays) {
  TStringList list;
  // Duplicates are found ignoring case, so "A" is dropped after "a".
  StringsFromArray({"a", "1", "A", "2"}, &list, poIgnoreDuplicates);
  EXPECT_EQ(list.ToStringList(), QStringList({"a", "1", "2"}));
  // Only the numeric "3" is kept, appended to the existing items.
  StringsFromArray({"x", "3"}, &list, TParseOptions(poNumbersOnly) | poAppend);
  EXPECT_EQ(list.ToStringList(), QStringList({"a", "1", "2", "3"}));
  // Without poAppend, the integers replace the list.
  StringsFromIntegers({5, -1, 5}, &list, poIgnoreDuplicates);
  EXPECT_EQ(list.ToStringList(), QStringList({"5", "-1"}));
}

TEST(SplitJoin, JoinText) {
  TDecimalScope dot(u'.');
  struct Case {
    QStringList Items;
    QString Delimiter;
    QChar Quote;
    QString Result;
  } cases[] = {
      {{"a b", "7", "x"}, ",", u'\'', "'a b',7,x"},
      {{"it's"}, ",", u'\'', "'it''s'"},
      {{"a b", "c"}, ",", QChar(), "a b,c"},
      {{"", "a", ""}, ",", u'\'', ",a,''"},                   // a trailing empty item keeps its quotes
      {{"Bay,North", "1.5"}, ",", u'"', "\"Bay,North\",1.5"}, // the delimiter inside is quoted
      {{"1,5"}, ",", u'"', "\"1,5\""},
      {{"a\tb"}, ";", u'"', "\"a\tb\""},
      {{"a", "b"}, "", QChar(), "a,b"},
      {{}, ",", u'\'', ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(JoinTextArray(c.Items, c.Delimiter, c.Quote), c.Result) << c.Result.toStdString();
  // Only the first Count items are joined: a Count past the end takes all, and a negative Count
  // gives an empty string.
  EXPECT_EQ(JoinTextArray({"a", "b", "c"}, 1, ";", QChar()), "a;b");
  EXPECT_EQ(JoinTextArray({"a", "b"}, 5, ";", QChar()), "a;b");
  EXPECT_EQ(JoinTextArray({"a", "b"}, -1, ";", QChar()), "");
}

TEST(SplitJoin, SplitGivesBackWhatJoinJoined) {
  TDecimalScope dot(u'.');
  std::mt19937 random(20240517);
  const QString alphabet = QStringLiteral("ab1.5 ,;'\"\t\r\n\x01|-e\u00e9\u20ac");
  const QString delimiters = QStringLiteral(",;\t |");
  const QString quotes = QStringLiteral("'\"");
  // 3000 lists of up to 5 items of up to 6 characters each, drawn from delimiters, quotes,
  // separators, control characters and non-ASCII letters; every join must split back to the same
  // list.
  for (int round = 0; round < 3000; ++round) {
    QStringList items;
    const int count = int(random() % 6);
    for (int i = 0; i < count; ++i) {
      QString item;
      const int length = int(random() % 7);
      for (int k = 0; k < length; ++k)
        item += alphabet[int(random() % alphabet.size())];
      items << item;
    }
    const QChar delimiter = delimiters[int(random() % delimiters.size())];
    const QChar quote = quotes[int(random() % quotes.size())];
    const QString joined = JoinTextArray(items, QString(delimiter), quote);
    ASSERT_EQ(Split(joined, QString(delimiter), quote), items)
        << "joined: " << joined.toStdString() << " delimiter " << int(delimiter.unicode());
  }
}

TEST(SplitJoin, InsertOrMoveString) {
  TStringList list;
  list.SetCommaText("COM1,COM2,COM3");
  struct Case {
    QString S;
    int Index, Result;
    QString After;
  } cases[] = {
      {"com3", 0, 0, "COM3,COM1,COM2"}, // found ignoring case, moved
      {"COM3", 0, 0, "COM3,COM1,COM2"}, // already there
      {"COM4", 0, 0, "COM4,COM3,COM1,COM2"},
      {"COM9", 99, 4, "COM4,COM3,COM1,COM2,COM9"}, // clamped, no error
      {"COM4", 99, 4, "COM3,COM1,COM2,COM9,COM4"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(InsertOrMoveString(c.S, &list, c.Index), c.Result) << c.S.toStdString();
    EXPECT_EQ(list.CommaText(), c.After);
  }
}

TEST(TextFunctions, NumbersAndTexts) {
  TDecimalScope dot(u'.');
  EXPECT_TRUE(IsNumeric("1.5"));
  EXPECT_TRUE(IsNumeric("-2e3"));
  EXPECT_FALSE(IsNumeric("1,5"));
  EXPECT_FALSE(IsNumeric(""));
  EXPECT_FALSE(IsNumeric("\u0661")); // Arabic-Indic one is no digit here
  struct Case {
    QString A, B;
    int Count;
    bool Result;
  } cases[] = {
      {"abc", "ABC", 0, true},
      {"1.0", "1", 0, true},
      {"1.0", "1.0000001", 0, false},
      {"Kestrane-12", "KESTRANE-99", 8, true},
      {"Kestrane-12", "Kestrel", 8, false},
      {"1", "2", 5, false},
      {"ab", "ac", 0, false},
      {"", "", 0, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SameNumberOrText(c.A, c.B, c.Count), c.Result) << c.A.toStdString() << " " << c.B.toStdString();
}

TEST(SplitJoin, MalformedInputNeverCrashes) {
  TDecimalScope dot(u'.');
  TStringList list;
  // The outer quotes open and close the field, and the 99998 quotes inside pair up into 49999.
  SplitText(QString(100000, u'\''), &list, Set(","), u'\'');
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), QString(49999, u'\''));
  QString noise;
  for (int i = 0; i < 50000; ++i)
    noise += QChar(char16_t((i * 7919) % 0xD7FF));
  SplitText(noise, &list, Set(",;'"), u'\'', TParseOptions(poConsecutiveAsOne) | poIgnoreDuplicates);
  // Joining gives non-empty text exactly when the list holds items.
  EXPECT_EQ(JoinText(&list, ",", u'\'').isEmpty(), list.Count() == 0);
  EXPECT_EQ(Split("a\u20acb", "\u20ac", QChar()), QStringList({"a\u20acb"})); // no member above #255: default set
  // A width of INT_MAX must not overflow the position arithmetic, and a list of only negative
  // widths gives the whole text.
  SplitFixedWidths("abc", &list, {INT_MAX, 1});
  EXPECT_EQ(list.ToStringList(), QStringList({"abc"}));
  SplitFixedWidths("abc", &list, {-5});
  EXPECT_EQ(list.ToStringList(), QStringList({"abc"}));
}
