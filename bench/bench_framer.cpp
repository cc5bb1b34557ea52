// Packets per second through a framer cutting 40-byte lines at a 2-byte end string (CR LF), fed
// in chunks of 1 to 4096 bytes, against a plain memchr line scan of the same data.
#include "ksPackets.h"
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const long packets = 4000000;
  QByteArray data;
  data.reserve(qsizetype(packets * 40));
  char line[1024]; // room for any values the format could print
  std::mt19937 rng(7);
  for (long i = 0; i < packets; ++i) {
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

  std::printf("framer: %ld packets of 40 bytes (%lld bytes) in %.3f s: %.2f M packets/s (aim >= 1 M/s)\n", framed,
              static_cast<long long>(bytes), tFramer, framed / tFramer / 1e6);
  std::printf("memchr line scan: %ld lines in %.3f s; framer/scan time ratio %.1f\n", scanned, tScan, tFramer / tScan);
  return framed == packets ? 0 : 1;
}
