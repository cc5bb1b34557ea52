/*
 * Checks the Windows-1252 codec: each byte decodes to one QChar and encodes back to itself, listed
 * bytes map to the expected characters both ways, and characters without a byte give -1 from
 * CharToAnsi and '?' from EncodeAnsi.
 */
#include "Codec1252.h"
#include "TestSupport.h"

TEST(Codec1252, EveryByteRoundTrips) {
  QByteArray all(256, Qt::Uninitialized);
  for (int i = 0; i < 256; ++i)
    all[i] = char(i);
  const QString text = DecodeAnsi(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(EncodeAnsi(text), all);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(CharToAnsi(AnsiToChar(uchar(i))), i) << i;
    EXPECT_EQ(text[i], AnsiToChar(uchar(i))) << i;
  }
}

TEST(Codec1252, KnownMappings) {
  struct Case {
    uchar byte;
    char16_t ch;
  };
  const Case cases[] = {{0x41, u'A'}, {0x80, u'€'}, {0x8A, u'Š'}, {0x81, 0x0081}, {0x9D, 0x009D}, {0x96, u'–'},
                        {0x9F, u'Ÿ'}, {0xB0, u'°'}, {0xB3, u'³'}, {0xE9, u'é'},   {0xFF, u'ÿ'}};
  for (const auto &c : cases) {
    EXPECT_EQ(AnsiToChar(c.byte).unicode(), c.ch) << int(c.byte);
    EXPECT_EQ(CharToAnsi(QChar(c.ch)), c.byte) << int(c.byte);
  }
}

TEST(Codec1252, CharactersWithoutAByteBecomeQuestionMarks) {
  EXPECT_EQ(CharToAnsi(QChar(0x0100)), -1);
  EXPECT_EQ(CharToAnsi(QChar(0x0080)), -1); // the euro took its byte
  // Each character without a byte yields a single '?', even one that UTF-8 writes in four bytes.
  EXPECT_EQ(EncodeAnsi(QString::fromUtf8("a\xD0\x96"
                                         "b\xF0\x9F\x98\x80"
                                         "c")),
            QByteArray("a?b?c"));
  EXPECT_FALSE(IsAnsiText(QString::fromUtf8("\xD0\x96")));
  EXPECT_TRUE(IsAnsiText(QString::fromUtf8("\xE2\x82\xAC 5\xC2\xB0")));
}
