// Packets per second through a framer cutting 40-byte lines at a 2-byte end string (CR LF), fed
// in chunks of 1 to 4096 bytes, against a plain memchr line scan of the same data; five runs,
// each in a process of its own (the framer, then the scan).
#include "BenchStats.h"
#include "ksPackets.h"
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
constexpr int Runs = 5;
constexpr long Packets = 4000000;

// One run: prints the packets framed, their bytes, the framer's seconds, the scan's seconds and
// the lines it found.
int Once() {
  QByteArray data;
  data.reserve(qsizetype(Packets * 40));
  char line[1024]; // room for any values the format could print
  std::mt19937 rng(7);
  for (long i = 0; i < Packets; ++i) {
    std::snprintf(line, sizeof line, "%08ld,%6.3f,%8.3f,%7.2f,%05d\r\n", i, (rng() % 30000) / 1000.0,
                  1450 + (rng() % 100000) / 1000.0, (rng() % 4000) / 100.0, int(rng() % 100000));
    data.append(line, 40);
  }
  std::vector<int> chunks;
  for (qsizetype pos = 0; pos < data.size();) {
    const int c = 1 + int(rng() % 4096);
    chunks.push_back(c);
    pos += c;
  }
  using clk = std::chrono::steady_clock;
  long framed = 0;
  qsizetype bytes = 0;
  TksCustomPacket framer;
  framer.OnPacket = TBufferEvent::Bind(&framer, [&](TObject *, const QByteArray &p) {
    ++framed;
    bytes += p.size();
  });
  auto t0 = clk::now();
  qsizetype pos = 0;
  for (int c : chunks) {
    const int n = int(std::min<qsizetype>(c, data.size() - pos));
    framer.ParsePacketData(nullptr, QByteArray::fromRawData(data.constData() + pos, n));
    pos += n;
  }
  const double tFramer = std::chrono::duration<double>(clk::now() - t0).count();

  t0 = clk::now();
  long scanned = 0;
  for (const char *p = data.constData(), *end = p + data.size();
       (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
    ++scanned;
  const double tScan = std::chrono::duration<double>(clk::now() - t0).count();
  std::printf("%ld %lld %.9f %.9f %ld\n", framed, static_cast<long long>(bytes), tFramer, tScan, scanned);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) return Once();
  const TLoadReport load("framer");
  std::vector<double> rate, ratio;
  long long bytes = 0;
  long scanned = 0;
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once")}).simplified().split(' ');
    if (v.size() != 5) return 1;
    const long framed = v[0].toLong();
    if (framed != Packets) {
      std::printf("framer: %ld packets framed, %ld sent\n", framed, Packets);
      return 1;
    }
    bytes = v[1].toLongLong(), scanned = v[4].toLong();
    const double tFramer = v[2].toDouble(), tScan = v[3].toDouble();
    rate.push_back(framed / tFramer / 1e6), ratio.push_back(tFramer / tScan);
  }
  const TRunStats r = RunStats(rate);
  std::printf("framer: %ld packets of 40 bytes (%lld bytes), each run in a process of its own, M packets/s: ", Packets,
              bytes);
  PrintStats(r);
  std::printf("; aim >= 1 M/s in every run: %s\n", r.Min >= 1 ? "met" : "NOT met");
  std::printf("framer / memchr line scan (ref., %ld lines) time, run by run: ", scanned);
  PrintStats(RunStats(ratio), "%.1f");
  std::printf("\n");
  return 0;
}
