// Lines per second through a recording: framer, raw file, line parser and data file on disk, for
// a 12-column CTD line fed in chunks of 1 to 4096 bytes; and the memory the records take per
// million. Aim: 200,000 lines/s on one core (1000 times a fast instrument at 200 Hz).
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <random>

namespace {
long RssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

const char *const kColumns[] = {"Pressure", "Temperature", "Conductivity", "Salinity", "Sound Velocity", "Density",
                                "Oxygen",   "Turbidity",   "Chlorophyll",  "pH",       "Battery",        "Sample"};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  QByteArray data;
  data.reserve(qsizetype(lines * 80));
  std::mt19937 rng(11);
  char line[160];
  for (long i = 0; i < lines; ++i) {
    const int n = std::snprintf(
        line, sizeof line, "%.3f,%.4f,%.4f,%.4f,%.3f,%.4f,%.2f,%.2f,%.3f,%.3f,%.2f,%ld\r\n", (rng() % 600000) / 1000.0,
        4 + (rng() % 200000) / 10000.0, 30 + (rng() % 300000) / 10000.0, 30 + (rng() % 60000) / 10000.0,
        1450 + (rng() % 100000) / 1000.0, 1020 + (rng() % 100000) / 10000.0, (rng() % 1500) / 100.0,
        (rng() % 10000) / 100.0, (rng() % 50000) / 1000.0, 7 + (rng() % 2000) / 1000.0, 12 + (rng() % 100) / 100.0, i);
    data.append(line, n);
  }
  std::vector<int> chunks;
  for (qsizetype pos = 0; pos < data.size();) {
    const int c = 1 + int(rng() % 4096);
    chunks.push_back(c);
    pos += c;
  }

  QTemporaryDir dir;
  TksFile file(nullptr);
  file.SetFileName(dir.filePath(QStringLiteral("ctd.ksd")));
  TStringList names;
  for (const char *c : kColumns) {
    file.AddColumn(QString::fromLatin1(c), ntFloat);
    names.Add(QString::fromLatin1(c));
  }
  file.Columns()->SetFormatType(ftDelimited);
  file.Columns()->SetDelimiters(QStringLiteral(","));
  TksRecordingPacket packet;
  packet.SetColumns(&names);
  packet.SetFileName(dir.filePath(QStringLiteral("ctd.txt")));
  packet.SetActiveFile(&file);

  const long rss0 = RssKb();
  using clk = std::chrono::steady_clock;
  const auto t0 = clk::now();
  const std::clock_t c0 = std::clock();
  qsizetype pos = 0;
  for (int c : chunks) {
    const int n = int(std::min<qsizetype>(c, data.size() - pos));
    packet.ParsePacketData(nullptr, QByteArray::fromRawData(data.constData() + pos, n));
    pos += n;
  }
  const double t = std::chrono::duration<double>(clk::now() - t0).count();
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  const long rss1 = RssKb();
  const long rows = file.DataCount();
  const qint64 raw = QFile(dir.filePath(QStringLiteral("ctd.txt"))).size();
  const qint64 ksd = QFile(file.FileName()).size();

  std::printf("recording: %ld lines of 12 columns in %.3f s: %.0f lines/s (aim >= 200,000 lines/s)\n", rows, t,
              rows / t);
  // On a shared machine the wall figure follows the load; the processor time does not.
  std::printf("processor time: %.3f s: %.0f lines per processor second\n", cpu, rows / cpu);
  std::printf("records in memory: %.1f MB per million (12 columns of doubles: %.1f MB)\n",
              (rss1 - rss0) / 1024.0 * 1e6 / double(std::max(1L, rows)), 12 * 8.0 * 1e6 / 1048576.0);
  std::printf("on disk: raw %.1f MB, data file %.1f MB; %d records written through\n", raw / 1048576.0, ksd / 1048576.0,
              packet.RowsOnDisk());
  packet.SetActiveFile(nullptr);
  return rows == lines ? 0 : 1;
}
