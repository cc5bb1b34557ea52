// The maker's download protocols: how fast each receiver takes the instrument's bytes. Binary
// capture end to end from quillet-sim over loopback TCP (port, session, ".part" and ".bin"), and
// each protocol's receiver fed the instrument's bytes in process on a virtual clock, so its own
// waits (Kmodem's answer delays, the purges) do not count. Aim: the receiver is never the
// bottleneck (>= 20 MB/s). The receivers in process five times, the capture over TCP three times,
// each run in a process of its own; median, min and max of each.
#include "BenchStats.h"
#include "BinaryProtocol.h"
#include "KmodemProtocol.h"
#include "QhtjwcProtocol.h"
#include "ksProtocols.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
constexpr int Runs = 5, TcpRuns = 3;
// what the simulated logger sends before its memory
const QByteArray Banner = "Logger Firmware V3.02 SN 10417\r\n";

QByteArray Random(qsizetype Size) {
  std::mt19937 r(7);
  QByteArray b(Size, 0);
  for (char &c : b)
    c = char(r() & 0xFF);
  return b;
}

class TCountingSink : public TOwnProtocolSink {
public:
  bool OpenFile(int) override { return FOpen = true; }
  bool WriteFile(QByteArrayView Data) override { return Bytes += Data.size(), true; }
  bool CloseFile(int Code) override { return FOpen = false, Code == 0; }
  bool FileOpen() const override { return FOpen; }
  int64_t Bytes = 0;

private:
  bool FOpen = false;
};

// Feeds the chunks one after another, each late enough that every wait and purge before it passed.
double Feed(TOwnProtocol &P, const QList<QByteArray> &Chunks, int64_t &Bytes) {
  uint64_t now = 1000;
  TProtocolAction a;
  QElapsedTimer t;
  t.start();
  P.Start(now);
  for (const QByteArray &c : Chunks) {
    now += 2000;
    while (P.TakeAction(now, a)) {
    }
    P.Tick(now);
    P.Receive(c, now);
    Bytes += c.size();
  }
  for (int i = 0; i < 10 && P.End() == TOwnProtocol::TEnd::Running; ++i) {
    now += 1000;
    P.Tick(now);
  }
  const double s = double(t.nsecsElapsed()) / 1e9;
  if (P.End() != TOwnProtocol::TEnd::Finished) std::printf("  (the item did not finish: %s)\n", qPrintable(P.Status()));
  return s;
}

// Prints MB/s over the runs: median, min and max, held to 20 MB/s where the figure is the
// receiver's own.
void Report(const char *Name, int64_t Bytes, const std::vector<double> &Seconds, bool Aim = true) {
  std::vector<double> rates;
  for (double s : Seconds)
    rates.push_back(double(Bytes) / 1e6 / s);
  const TRunStats r = RunStats(rates);
  std::printf("%-34s %6.1f MB, MB/s: ", Name, double(Bytes) / 1e6);
  PrintStats(r, "%.1f");
  if (Aim) std::printf("; aim >= 20 in every run: %s", r.Min >= 20 ? "met" : "NOT met");
  std::printf("\n");
  std::fflush(stdout);
}

// One run of each receiver in process: prints the bytes each took and its seconds.
int InProcessOnce() {
  const QByteArray data = Random(32 << 20);
  {
    TOwnProtocolSettings s;
    s.Command = "#DUMP\r";
    const QByteArray payload = "Logger Firmware V3\r\n" + data;
    s.FileLength = payload.size() - 1;
    QList<QByteArray> chunks{"junk\r\n" + payload.left(8000)};
    for (qsizetype i = 8000; i < payload.size(); i += 8192)
      chunks << payload.mid(i, 8192);
    TCountingSink sink;
    TBinaryProtocol p(sink, s);
    uint64_t now = 1000;
    QElapsedTimer t;
    t.start();
    p.Start(now);
    now += 1000;
    for (const QByteArray &c : chunks)
      p.Receive(c, now);
    p.Tick(now + 1000);
    std::printf("%lld %.9f ", static_cast<long long>(sink.Bytes), double(t.nsecsElapsed()) / 1e9);
  }
  {
    TOwnProtocolSettings s;
    s.Command = "#027";
    const QByteArray file = data.left(8 << 20);
    QList<QByteArray> chunks{"\x05", " 1\r\n"};
    for (qsizetype i = 0; i < file.size(); i += 128) {
      const uint8_t no = uint8_t(i / 128 + 1);
      QByteArray b = QByteArray(1, 1) + char(no) + char(255 - no) + file.mid(i, 128);
      uint8_t sum = 0;
      for (qsizetype k = 3; k < b.size(); ++k)
        sum = uint8_t(sum + uchar(b[k]));
      chunks << b + char(sum);
    }
    chunks << "\x04"
           << "\x03";
    TCountingSink sink;
    TKmodemProtocol p(sink, s);
    int64_t bytes = 0;
    const double sec = Feed(p, chunks, bytes);
    std::printf("%lld %.9f ", static_cast<long long>(sink.Bytes), sec);
  }
  {
    TOwnProtocolSettings s;
    s.Command = "#JWC\r";
    s.FileNo = 1;
    const QByteArray file = data.left(8 << 20);
    const auto reply = [](uint8_t Code, const QByteArray &D) {
      QByteArray r = QByteArray(1, 1) + char(6 + D.size()) + char(Code) + char(255 - Code) + D;
      uint8_t sum = 3;
      for (const char c : r)
        sum = uint8_t(sum + uchar(c));
      return r + char(uint8_t(256 - sum)) + char(3);
    };
    QList<QByteArray> chunks{"\x15\r\n", "\x06\r\n", reply(6, {})};
    for (qsizetype i = 0; i < file.size(); i += 240)
      chunks << reply(0x90, file.mid(i, 240));
    chunks << reply(0x70, {});
    TCountingSink sink;
    TQhtjwcProtocol p(sink, s);
    int64_t bytes = 0;
    const double sec = Feed(p, chunks, bytes);
    std::printf("%lld %.9f ", static_cast<long long>(sink.Bytes), sec);
  }
  std::printf("\n");
  return 0;
}

// The receivers in process, each run in a process of its own.
void InProcess() {
  const char *names[] = {"binary receiver (in process)", "kmodem receiver (in process)",
                         "qhtjwc receiver (in process)"};
  std::vector<double> seconds[3];
  int64_t bytes[3] = {};
  for (int run = 0; run < Runs; ++run) {
    const QList<QByteArray> v = RunInOwnProcess({QStringLiteral("--once")}).simplified().split(' ');
    if (v.size() != 6) {
      std::printf("protocols: a run printed \"%s\"\n", v.join(' ').constData());
      return;
    }
    for (int k = 0; k < 3; ++k)
      bytes[k] = v[k * 2].toLongLong(), seconds[k].push_back(v[k * 2 + 1].toDouble());
  }
  for (int k = 0; k < 3; ++k)
    Report(names[k], bytes[k], seconds[k]);
}

#ifdef QUILLET_SIM_PROGRAM
// One download of Memory from a quillet-sim of its own; seconds, or -1 when it failed.
double BinaryOverTcpOnce(const QString &Memory, qint64 PayloadSize, const QString &Out) {
  QProcess sim;
  sim.start(QStringLiteral(QUILLET_SIM_PROGRAM),
            {"--tcp", "0", "--protocol", "binary", "--command", "#DUMP\\r", "--file", Memory});
  QString where;
  QByteArray out;
  static const QRegularExpression re(QStringLiteral("Serving .* on (?:TCP )?(\\S+)"));
  for (int k = 0; k < 100 && where.isEmpty() && sim.waitForStarted(5000); ++k) {
    sim.waitForReadyRead(100);
    out += sim.readAllStandardOutput();
    if (const auto m = re.match(QString::fromUtf8(out)); m.hasMatch()) where = m.captured(1);
  }
  if (where.isEmpty()) {
    std::printf("quillet-sim did not start\n");
    return -1;
  }
  auto port = MakePortDevice(where);
  TBinary_Protocol p;
  p.SetPort(port.get());
  p.SetFileLength(int(PayloadSize) - 1);
  QElapsedTimer t;
  t.start();
  const int r = p.Execute("#DUMP\r", 0, 0, 20, QString(), Out);
  const double sec = double(t.nsecsElapsed()) / 1e9;
  sim.kill();
  sim.waitForFinished(3000);
  if (r != 1) {
    std::printf("binary over TCP failed: %s\n", qPrintable(p.ErrorMessage()));
    return -1;
  }
  return sec;
}
#endif

void BinaryOverTcp() {
#ifdef QUILLET_SIM_PROGRAM
  QTemporaryDir dir;
  const QByteArray data = Random(64 << 20);
  QFile f(dir.filePath("memory.dat"));
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return;
  f.close();
  const qint64 payload = Banner.size() + data.size();
  std::vector<double> seconds;
  for (int run = 0; run < TcpRuns; ++run) {
    const double s = RunInOwnProcess({QStringLiteral("--tcp-once"), f.fileName(),
                                      dir.filePath(QStringLiteral("out%1/LOG.bin").arg(run))})
                         .trimmed()
                         .toDouble();
    if (s <= 0) return;
    seconds.push_back(s);
  }
  // End to end, with the protocol's own waits around the command and at the end (seconds of
  // a run); the byte rate of the line itself is the in-process figure above.
  Report("binary over TCP (end to end)", payload, seconds, false);
#endif
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--once") == 0) return InProcessOnce();
#ifdef QUILLET_SIM_PROGRAM
  if (argc == 4 && std::strcmp(argv[1], "--tcp-once") == 0) {
    const QString memory = QString::fromLocal8Bit(argv[2]);
    const double s =
        BinaryOverTcpOnce(memory, Banner.size() + QFileInfo(memory).size(), QString::fromLocal8Bit(argv[3]));
    if (s < 0) return 1;
    std::printf("%.9f\n", s);
    return 0;
  }
#endif
  const TLoadReport load("protocols");
  InProcess();
  BinaryOverTcp();
  return 0;
}
