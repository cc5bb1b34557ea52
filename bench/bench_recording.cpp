// Lines per second through a recording: framer, raw file, line parser and data file on disk, for
// a 12-column CTD line fed in chunks of 1 to 4096 bytes; and the memory the records take per
// million. Five runs, each into new files; printed: the median with min and max. Aim: 400,000
// lines/s in every run.
#include "BenchStats.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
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
  const TLoadReport load("recording");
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

  constexpr int Runs = 5;
  std::vector<double> rates, cpuRates;
  for (int run = 0; run < Runs; ++run) {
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
    rates.push_back(rows / t);
    cpuRates.push_back(rows / cpu);
    std::printf("recording: run %d: %ld lines of 12 columns in %.3f s: %.0f lines/s; %.0f lines per processor second; "
                "%d records written through\n",
                run + 1, rows, t, rows / t, rows / cpu, packet.RowsOnDisk());
    if (run == 0) {
      // later runs reuse the memory this one gives back: only the first measures it
      std::printf("records in memory (first run): %.1f MB per million (12 columns of doubles: %.1f MB)\n",
                  (rss1 - rss0) / 1024.0 * 1e6 / double(std::max(1L, rows)), 12 * 8.0 * 1e6 / 1048576.0);
      std::printf("on disk: raw %.1f MB, data file %.1f MB\n", raw / 1048576.0, ksd / 1048576.0);
    }
    const bool whole = rows == lines && packet.RowsOnDisk() == rows;
    packet.SetActiveFile(nullptr);
    if (!whole) return 1;
  }
  const TRunStats r = RunStats(rates);
  std::printf("recording: lines/s ");
  PrintStats(r, "%.0f");
  // On a shared machine the wall figure follows the load; the processor time does not.
  std::printf("; aim >= 400,000 in every run: %s\nrecording: lines per processor second ",
              r.Min >= 400000 ? "met" : "NOT met");
  PrintStats(RunStats(cpuRates), "%.0f");
  std::printf("\n");
  return 0;
}
