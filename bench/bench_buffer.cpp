// Receive path: 100 MB of instrument lines fed to the buffer in chunks of 1 to 4096 bytes,
// against a plain memchr line scan of the same data; five runs, each in a process of its own
// (the buffer, then the scan).
#include "BenchStats.h"
#include "tqBuffers.h"
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
// Five runs, each in a child process started with "--once", so every run pays for its memory from
// a fresh process; the parent only collects their figures.
constexpr int Runs = 5;

// One run: prints MB, lines, the buffer's seconds, the scan's seconds and the lines it found.
int Once() {
  // 100 MiB, 104,857,600 bytes; the loop appends whole lines and stops only once this is reached,
  // so the data ends up at most one line longer, which the 100 spare bytes reserved cover.
  const size_t total = 100u << 20;
  QByteArray data;
  data.reserve(qsizetype(total + 100));
  // A fixed seed gives every child the same lines and chunk sizes, so the five runs time the same
  // work.
  std::mt19937 rng(7);
  long lines = 0;
  while (size_t(data.size()) < total) {
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "%4d.%03d, %6.3f, %8.3f, %7.2f\r\n", int(rng() % 2000), int(rng() % 1000),
                      (rng() % 30000) / 1000.0, 1450 + (rng() % 100000) / 1000.0, (rng() % 4000) / 100.0);
    data.append(line, n);
    ++lines;
  }
  // Chunk sizes are drawn before timing starts, so the timed loop does nothing but add; the last
  // chunk may run past the end and is cut short below.
  std::vector<int> chunks;
  for (size_t pos = 0; pos < size_t(data.size());) {
    const int c = 1 + int(rng() % 4096);
    chunks.push_back(c);
    pos += size_t(c);
  }

  using clk = std::chrono::steady_clock;
  TtqBuffer buf;
  auto t0 = clk::now();
  size_t pos = 0;
  for (int c : chunks) {
    const int n = int(std::min<size_t>(size_t(c), size_t(data.size()) - pos));
    // fromRawData wraps the slice without copying it, so the time is the buffer's own work.
    buf.Add(QByteArray::fromRawData(data.constData() + pos, n));
    pos += size_t(n);
  }
  const double tBuf = std::chrono::duration<double>(clk::now() - t0).count();

  t0 = clk::now();
  long found = 0;
  const char *p = data.constData(), *end = p + data.size();
  // Every generated line ends in "\r\n", so counting '\n' should find exactly as many lines as
  // were generated.
  while (p < end) {
    const void *q = std::memchr(p, '\n', size_t(end - p));
    if (!q) break;
    ++found;
    p = static_cast<const char *>(q) + 1;
  }
  const double tScan = std::chrono::duration<double>(clk::now() - t0).count();
  // Five numbers separated by spaces, in the order the parent reads them.
  std::printf("%.6f %ld %.9f %.9f %ld\n", double(data.size()) / 1e6, lines, tBuf, tScan, found);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) return Once();
  const TLoadReport load("buffer");
  std::vector<double> speed, scanSpeed, ratio;
  double mb = 0;
  long lines = 0, found = 0;
  for (int run = 0; run < Runs; ++run) {
    // simplified drops the trailing newline; a failed child returns an empty text, which splits
    // into one field and ends the bench with 1.
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once")}).simplified().split(' ');
    if (v.size() != 5) return 1;
    mb = v[0].toDouble(), lines = v[1].toLong(), found = v[4].toLong();
    const double tBuf = v[2].toDouble(), tScan = v[3].toDouble();
    // MB means 1e6 bytes here: 104.86 MB in 0.5 s gives 209.7 MB/s; a ratio above 1 means the
    // buffer took longer than the scan.
    speed.push_back(mb / tBuf), scanSpeed.push_back(mb / tScan), ratio.push_back(tBuf / tScan);
  }
  const TRunStats r = RunStats(speed);
  std::printf("buffer: %.1f MB of %ld lines in chunks of 1-4096 bytes, each run in a process of its own, MB/s: ", mb,
              lines);
  PrintStats(r, "%.1f");
  // The aim is met only when the slowest run, not the median, reaches 100 MB/s.
  std::printf(", %.0f lines/s at the median; aim >= 100 MB/s in every run: %s\n", lines * r.Median / mb,
              r.Min >= 100 ? "met" : "NOT met");
  std::printf("memchr line scan (ref.), %ld lines, MB/s: ", found);
  PrintStats(RunStats(scanSpeed), "%.1f");
  std::printf("\nbuffer / scan time, run by run: ");
  PrintStats(RunStats(ratio), "%.1f");
  std::printf("\n");
  return 0;
}
