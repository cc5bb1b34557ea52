// INI engine: load a 10 MB file with 20,000 keys, look keys up and add 2,000 more.
#include "IniFiles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString name = dir.filePath("big.ini");
  QByteArray big = "[Header]\r\nTitle=big\r\n[Data]\r\n";
  for (int i = 0; big.size() < (10 << 20); ++i) big += QByteArray::number(i) + "\t12.345\t6.789\t2024/01/02 03:04:05\r\n";
  big += "[Keys]\r\n";
  for (int k = 0; k < 20000; ++k) big += "Key" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\r\n";
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly) || f.write(big) != big.size()) return 1;
  f.close();
  QElapsedTimer t;
  t.start();
  TMemIniFile ini(name);
  const qint64 load = t.elapsed();
  int found = 0;
  for (int k = 0; k < 20000; ++k) found += ini.ReadInteger("keys", "KEY" + QString::number(k), -1) == k;
  const qint64 reads = t.elapsed() - load;
  for (int k = 0; k < 2000; ++k) ini.WriteString("Keys", "New" + QString::number(k), "x");
  const qint64 writes = t.elapsed() - load - reads;
  std::printf("ini: load 10 MB %lld ms (aim < 1000), 20000 reads %lld ms (%d found), 2000 writes %lld ms\n",
              (long long)load, (long long)reads, found, (long long)writes);
  return 0;
}
