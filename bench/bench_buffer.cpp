// Receive path: 100 MB of instrument lines fed to the buffer in chunks of 1 to 4096 bytes,
// against a plain memchr line scan of the same data.
#include "tqBuffers.h"
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const size_t total = 100u << 20;
  QByteArray data;
  data.reserve(qsizetype(total + 100));
  std::mt19937 rng(7);
  long lines = 0;
  while (size_t(data.size()) < total) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%4d.%03d, %6.3f, %8.3f, %7.2f\r\n", int(rng() % 2000), int(rng() % 1000),
                                (rng() % 30000) / 1000.0, 1450 + (rng() % 100000) / 1000.0, (rng() % 4000) / 100.0);
    data.append(line, n);
    ++lines;
  }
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
    buf.Add(QByteArray::fromRawData(data.constData() + pos, n));
    pos += size_t(n);
  }
  const double tBuf = std::chrono::duration<double>(clk::now() - t0).count();

  t0 = clk::now();
  long found = 0;
  const char *p = data.constData(), *end = p + data.size();
  while (p < end) {
    const void *q = std::memchr(p, '\n', size_t(end - p));
    if (!q) break;
    ++found;
    p = static_cast<const char *>(q) + 1;
  }
  const double tScan = std::chrono::duration<double>(clk::now() - t0).count();

  const double mb = double(data.size()) / 1e6;
  std::printf("buffer: %.1f MB in %.3f s = %.1f MB/s, %.0f lines/s (aim: >= 100 MB/s)\n", mb, tBuf, mb / tBuf,
              lines / tBuf);
  std::printf("memchr line scan: %.1f MB/s (%ld lines); buffer/scan time ratio %.1f\n", mb / tScan, found, tBuf / tScan);
  return 0;
}
