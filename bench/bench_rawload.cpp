// Raw download loader: convert a 50 MB CORVA profile (16-byte records) into a data file.
// Reference: reading the same file whole from disk.
#include "ksFiles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstring>

namespace {

void PutLE16(QByteArray &b, int At, quint16 v) { qToLittleEndian(v, b.data() + At); }

QByteArray CorvaProfile(qint64 Bytes) {
  QByteArray b = "CORVA BENCH\r\n";
  QByteArray h(300, '\0');
  PutLE16(h, 0, 300);
  h[2] = 1, h[3] = 1, h[4] = 8, h[5] = 20, h[6] = 26, h[7] = 1, h[8] = 1;
  std::memcpy(h.data() + 24, "FW: 591D3", 9);
  h[62] = 8;
  h[299] = 3;
  b += h;
  b.reserve(Bytes + 16);
  char rec[16];
  for (quint32 i = 0; b.size() + 16 <= Bytes; ++i) {
    const float sv = 1480 + (i % 100) * 0.1f, p = i * 0.01f, t = 10 - (i % 50) * 0.02f;
    qToLittleEndian(i, rec);
    std::memcpy(rec + 4, &sv, 4);
    std::memcpy(rec + 8, &p, 4);
    std::memcpy(rec + 12, &t, 4);
    b.append(rec, 16);
  }
  return b;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString name = dir.filePath("profile.bin");
  const QByteArray bytes = CorvaProfile(50ll << 20);
  {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
  }
  const double mb = bytes.size() / double(1 << 20);
  QElapsedTimer t;
  t.start();
  {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly) || f.readAll().size() != bytes.size()) return 1;
  }
  const double readMs = std::max<qint64>(t.restart(), 1);
  TksFile file;
  const int rows = file.LoadRawFile(name, false, {});
  const double loadMs = std::max<qint64>(t.elapsed(), 1);
  std::printf("rawload: %.0f MB, %d rows in %.0f ms = %.1f MB/s; whole-file read %.1f MB/s; ratio %.3f\n", mb, rows,
              loadMs, mb / loadMs * 1000, mb / readMs * 1000, readMs / loadMs);
  return rows > 0 ? 0 : 1;
}
