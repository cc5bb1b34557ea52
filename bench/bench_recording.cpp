// Lines per second through a recording: framer, raw file, line parser and data file on disk, for
// a 12-column CTD line fed in chunks of 1 to 4096 bytes; and the memory the records take per
// million. Five runs, each into new files in a process of its own (records held in memory take
// new memory, as a recording's do: a run after others in the same process would reuse what they
// freed); printed: the median with min and max. Aim: 400,000 lines/s in every run.
#include "BenchStats.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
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
// One run into new files: prints the rows, the wall and processor seconds, the rows written
// through, the resident memory before and after, and the raw and data files' sizes.
int Once(long Lines) {
  QByteArray data;
  data.reserve(qsizetype(Lines * 80));
  std::mt19937 rng(11);
  char line[160];
  for (long i = 0; i < Lines; ++i) {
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
  std::printf("%ld %.9f %.9f %d %ld %ld %lld %lld\n", rows, t, cpu, packet.RowsOnDisk(), rss0, rss1,
              static_cast<long long>(raw), static_cast<long long>(ksd));
  packet.SetActiveFile(nullptr);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return Once(std::atol(argv[2]));
  const TLoadReport load("recording");
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  constexpr int Runs = 5;
  std::vector<double> rates, cpuRates, perMillion;
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v =
        RunInOwnProcess({QStringLiteral("--once"), QString::number(lines)}).simplified().split(' ');
    if (v.size() != 8) return 1;
    const long rows = v[0].toLong(), onDisk = v[3].toLong();
    const double t = v[1].toDouble(), cpu = v[2].toDouble();
    rates.push_back(rows / t);
    cpuRates.push_back(rows / cpu);
    perMillion.push_back((v[5].toLong() - v[4].toLong()) / 1024.0 * 1e6 / double(std::max(1L, rows)));
    std::printf("recording: run %d: %ld lines of 12 columns in %.3f s: %.0f lines/s; %.0f lines per processor second; "
                "%ld records written through\n",
                run + 1, rows, t, rows / t, rows / cpu, onDisk);
    if (run == 0)
      std::printf("on disk: raw %.1f MB, data file %.1f MB\n", v[6].toLongLong() / 1048576.0,
                  v[7].toLongLong() / 1048576.0);
    if (rows != lines || onDisk != rows) return 1;
  }
  std::printf("recording: records in memory MB per million (12 columns of doubles: %.1f MB): ",
              12 * 8.0 * 1e6 / 1048576.0);
  PrintStats(RunStats(perMillion), "%.1f");
  const TRunStats r = RunStats(rates);
  std::printf("\nrecording: lines/s ");
  PrintStats(r, "%.0f");
  // On a shared machine the wall figure follows the load; the processor time does not.
  std::printf("; aim >= 400,000 in every run: %s\nrecording: lines per processor second ",
              r.Min >= 400000 ? "met" : "NOT met");
  PrintStats(RunStats(cpuRates), "%.0f");
  std::printf("\n");
  return 0;
}
