#pragma once
// A CORVA cast's bytes, shared by the download and side-log tests.
#include <QByteArray>
#include <QtEndian>

// A CORVA cast as the logger keeps it: a little-endian header block ending in ETX, then 16-byte
// records (ticks, sound velocity, pressure, temperature). The capture's marker line stands
// before it in the ".bin".
inline QByteArray CorvaCast(float FirstSV, int Records) {
  QByteArray h(300, '\0');
  const auto u16 = [&](int At, int V) { qToLittleEndian<quint16>(quint16(V), h.data() + At); };
  const auto f32 = [&](QByteArray &B, int At, float V) { qToLittleEndian<float>(V, B.data() + At); };
  u16(0, 300);
  h[2] = 1; // CORVA family
  h[3] = 2; // CTD
  h[4] = 8; // ticks a second
  const char date[7] = {20, 26, 3, 14, 10, 20, 30};
  for (int i = 0; i < 7; ++i)
    h[5 + i] = date[i];
  f32(h, 20, 4321);
  h.replace(28, 5, "591D3");
  h[62] = 4;
  h[108] = 1;
  h[299] = 3;
  QByteArray out = h;
  for (int r = 0; r < Records; ++r) {
    QByteArray rec(16, '\0');
    qToLittleEndian<quint32>(quint32(r * 8), rec.data());
    f32(rec, 4, FirstSV + float(r));
    f32(rec, 8, 2.5f * float(r));
    f32(rec, 12, 12.25f);
    out += rec;
  }
  return out;
}
