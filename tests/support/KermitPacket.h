#pragma once
// A Kermit packet written by hand, for tests that play the sender without a real peer.
#include <QByteArray>

// A type-1 packet: MARK LEN SEQ TYPE DATA CHECK CR.
inline QByteArray KermitPacket(char Type, int Seq, const QByteArray &Data) {
  QByteArray p;
  p += char(Data.size() + 3 + 32);
  p += char(Seq + 32);
  p += Type;
  p += Data;
  unsigned s = 0;
  for (const char c : p)
    s += uchar(c);
  p += char(((s + ((s & 0xC0) >> 6)) & 0x3F) + 32);
  return '\x01' + p + '\r';
}
