// Raw download loader: convert a 50 MB CORVA profile (16-byte records) into a data file, five
// runs, each in a process of its own. Reference: reading the same file whole from disk, in the
// same runs.
#include "BenchStats.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstring>

namespace {

constexpr int Runs = 5;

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

// One run, in a process of its own as a user's conversion is: reads Name whole, then converts it;
// prints the two times and the rows.
int Once(const QString &Name) {
  QElapsedTimer t;
  t.start();
  qint64 size = 0;
  {
    QFile f(Name);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    size = f.readAll().size();
  }
  const double readS = std::max<qint64>(t.nsecsElapsed(), 1) / 1e9;
  t.restart();
  TksFile file;
  const int rows = file.LoadRawFile(Name, false, {});
  const double loadS = std::max<qint64>(t.nsecsElapsed(), 1) / 1e9;
  std::printf("%.9f %.9f %d %lld\n", readS, loadS, rows, static_cast<long long>(size));
  return rows > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return Once(QString::fromLocal8Bit(argv[2]));
  const TLoadReport load("rawload");
  QTemporaryDir dir;
  // The raw file is read from this folder while the disk may still be writing it, so the
  // folder's file system is part of the figure (a memory file system is quicker): it is named.
  const QStorageInfo where(dir.path());
  std::printf("rawload: the raw file is written to and converted from %s (file system %s)\n", qPrintable(dir.path()),
              where.fileSystemType().constData());
  const QByteArray bytes = CorvaProfile(50ll << 20);
  const double mb = bytes.size() / double(1 << 20);
  // Each run converts a file written afresh into a folder of its own (a log left by an earlier
  // run would be read instead of the file's own header), in a process of its own: a process
  // that converted before reuses the memory it freed and converts several times quicker.
  std::vector<double> loads, reads, ratio;
  int rows = 0;
  QStringList written;
  for (int run = 0; run < Runs; ++run) {
    const QString name = dir.filePath(QStringLiteral("run%1/profile.bin").arg(run));
    if (!QDir().mkpath(QFileInfo(name).path())) return 1;
    {
      QFile f(name);
      if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
    }
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once"), name}).simplified().split(' ');
    const double readS = v.value(0).toDouble(), loadS = v.value(1).toDouble();
    rows = v.value(2).toInt();
    if (rows <= 0 || v.value(3).toLongLong() != bytes.size() || readS <= 0 || loadS <= 0) return 1;
    loads.push_back(mb / loadS), reads.push_back(mb / readS), ratio.push_back(readS / loadS);
    if (run == 0) written = QDir(QFileInfo(name).path()).entryList(QDir::Files);
    QDir(QFileInfo(name).path()).removeRecursively();
  }
  std::printf("rawload: files in the run's folder after the conversion: %s\n",
              qPrintable(written.join(QStringLiteral(", "))));
  std::printf("rawload: %.0f MB CORVA profile, %d rows, each run in a process of its own, converted MB/s: ", mb, rows);
  PrintStats(RunStats(loads), "%.1f");
  std::printf("\nrawload: whole-file read (ref.) MB/s: ");
  PrintStats(RunStats(reads), "%.1f");
  std::printf("\nrawload: speed converted / read, run by run: ");
  PrintStats(RunStats(ratio), "%.3f");
  std::printf("\n");
  return 0;
}
