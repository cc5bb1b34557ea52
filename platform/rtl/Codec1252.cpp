#include "Codec1252.h"
#include <algorithm>

namespace {
// 0x80..0x9F; 0xA0..0xFF equal their code points.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

int EncodeHigh(char16_t c) {
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}
} // namespace

QChar AnsiToChar(uchar b) { return (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b)); }

int CharToAnsi(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  return EncodeHigh(u);
}

QString DecodeAnsi(const QByteArray &bytes) {
  // Plain ASCII, as instruments' lines are, is the same characters in Latin-1, converted in one pass.
  if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; })) return QString::fromLatin1(bytes);
  QString r(bytes.size(), Qt::Uninitialized);
  QChar *out = r.data();
  for (qsizetype i = 0; i < bytes.size(); ++i)
    out[i] = AnsiToChar(uchar(bytes[i]));
  return r;
}

QByteArray EncodeAnsi(const QString &text) {
  // Plain ASCII, as data rows are, is the same bytes in Latin-1, converted in one pass.
  if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) return text.toLatin1();
  QByteArray r;
  r.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int b = CharToAnsi(text[i]);
    r.append(char(b < 0 ? '?' : b));
    // a character outside the basic plane is one character, so one '?'
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  return r;
}

bool IsAnsiText(const QString &text) {
  for (QChar c : text)
    if (CharToAnsi(c) < 0) return false;
  return true;
}
