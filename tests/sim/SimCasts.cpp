/*
 * Builds a synthetic CORVA cast download: an identifying text line, a fixed-size header block
 * padded with NULs and ended by 3, then one 16-byte record per sample. TWriter appends
 * little-endian fields in chained calls, and SimCorvaCast uses one writer for the header and a
 * second for the whole file.
 */
#include "SimCasts.h"
#include <QtEndian>
#include <cstring>

namespace {
struct TWriter {
  QByteArray B;
  // Only the low byte of V is kept; U16 likewise keeps the low 16 bits.
  TWriter &U8(int V) {
    B.append(char(quint8(V)));
    return *this;
  }
  TWriter &U16(int V) {
    char b[2];
    qToLittleEndian<quint16>(quint16(V), b);
    B.append(b, 2);
    return *this;
  }
  TWriter &U32(quint32 V) {
    char b[4];
    qToLittleEndian<quint32>(V, b);
    B.append(b, 4);
    return *this;
  }
  // Writes the float's bit pattern as a little-endian 32-bit word.
  TWriter &F32(float V) {
    quint32 u;
    std::memcpy(&u, &V, 4);
    return U32(u);
  }
  // Truncates or NUL-pads the text to exactly Width bytes.
  TWriter &Text(const QByteArray &T, int Width) {
    B.append(T.left(Width).leftJustified(Width, '\0'));
    return *this;
  }
};
} // namespace

QByteArray SimCorvaCast(int Number, int Records) {
  const int L = 300; // firmware after 591D2: the block is L bytes
  TWriter h;
  h.U16(L).U8(1).U8(1).U8(8);                             // family, device, ticks per second
  // Only the minute depends on Number, as Number % 60, so cast 75 logs the same minute as cast 15.
  h.U8(20).U8(26).U8(3).U8(14).U8(10).U8(Number % 60).U8(0); // century, year, month, day, h, m, s
  h.F32(51.5f).F32(-1.25f).F32(4321);
  h.Text("FW: 591D3 build", 35);
  h.Text("", 3).U8(4).U8(0).F32(0);
  h.Text("", 32).F32(87).F32(12.5f).U8(1).Text("", 36);
  h.Text("Harbour Mouth", 100);
  // The fields fill 245 bytes, so padding to 300 leaves room for the closing 3 in the last byte.
  QByteArray block = h.B.leftJustified(L, '\0');
  block[L - 1] = 3;
  TWriter f;
  f.B = QByteArray("CORVA LOGGER 40417\r\n") + block;
  for (int r = 0; r < Records; ++r) {
    const float depth = 0.5f * float(r);
    // Record 2, for example, has depth 1.0: ticks 8, sound velocity 1490.05 + Number, and
    // temperature 14.1.
    f.U32(quint32(r * 4)).F32(1490.0f + 0.05f * depth + float(Number)).F32(depth * 1.0065f).F32(14.2f - 0.1f * depth);
  }
  return f.B;
}
