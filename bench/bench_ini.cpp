// INI engine: load a 10 MB file with 20,000 keys, look keys up and add 2,000 more; five runs,
// each in a process of its own as a program's first load of a file is.
#include "BenchStats.h"
#include "IniFiles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int Runs = 5;

// One run: prints the load, the reads and the writes in ms, and the keys found.
int Once(const QString &Name) {
  QElapsedTimer t;
  t.start();
  TMemIniFile ini(Name);
  const double load = t.nsecsElapsed() / 1e6;
  int found = 0;
  for (int k = 0; k < 20000; ++k)
    found += ini.ReadInteger("keys", "KEY" + QString::number(k), -1) == k;
  const double read = t.nsecsElapsed() / 1e6 - load;
  for (int k = 0; k < 2000; ++k)
    ini.WriteString("Keys", "New" + QString::number(k), "x");
  const double write = t.nsecsElapsed() / 1e6 - load - read;
  std::printf("%.6f %.6f %.6f %d\n", load, read, write, found);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return Once(QString::fromLocal8Bit(argv[2]));
  const TLoadReport load("ini");
  QTemporaryDir dir;
  const QString name = dir.filePath("big.ini");
  QByteArray big = "[Header]\r\nTitle=big\r\n[Data]\r\n";
  for (int i = 0; big.size() < (10 << 20); ++i)
    big += QByteArray::number(i) + "\t12.345\t6.789\t2024/01/02 03:04:05\r\n";
  big += "[Keys]\r\n";
  for (int k = 0; k < 20000; ++k)
    big += "Key" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\r\n";
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly) || f.write(big) != big.size()) return 1;
  f.close();
  std::vector<double> loads, reads, writes;
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once"), name}).simplified().split(' ');
    if (v.size() != 4 || v[3].toInt() != 20000) {
      std::printf("ini: run %d: %s of 20000 keys found\n", run + 1, v.value(3).constData());
      return 1;
    }
    loads.push_back(v[0].toDouble()), reads.push_back(v[1].toDouble()), writes.push_back(v[2].toDouble());
  }
  const TRunStats l = RunStats(loads);
  std::printf("ini: load 10 MB, each run in a process of its own, ms: ");
  PrintStats(l, "%.0f");
  std::printf("; aim < 1000 in every run: %s\nini: 20000 reads (every key found) ms: ",
              l.Max < 1000 ? "met" : "NOT met");
  PrintStats(RunStats(reads), "%.1f");
  std::printf("\nini: 2000 writes ms: ");
  PrintStats(RunStats(writes), "%.1f");
  std::printf("\n");
  return 0;
}
