// The maker's download protocols: how fast each receiver takes the instrument's bytes. Binary
// capture end to end from quillet-sim over loopback TCP (port, session, ".part" and ".bin"), and
// each protocol's receiver fed the instrument's bytes in process on a virtual clock, so its own
// waits (Kmodem's answer delays, the purges) do not count. Aim: the receiver is never the
// bottleneck (>= 20 MB/s).
#include "BinaryProtocol.h"
#include "KmodemProtocol.h"
#include "QhtjwcProtocol.h"
#include "ksProtocols.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {
QByteArray Random(qsizetype Size) {
  std::mt19937 r(7);
  QByteArray b(Size, 0);
  for (char &c : b) c = char(r() & 0xFF);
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

void Report(const char *Name, int64_t Bytes, double Seconds) {
  std::printf("%-34s %8.1f MB in %6.3f s: %8.1f MB/s  (ratio to 20 MB/s: %.1f)\n", Name, double(Bytes) / 1e6, Seconds,
              double(Bytes) / 1e6 / Seconds, double(Bytes) / 1e6 / Seconds / 20);
}

void InProcess() {
  const QByteArray data = Random(32 << 20);
  {
    TCountingSink sink;
    TOwnProtocolSettings s;
    s.Command = "#DUMP\r";
    const QByteArray payload = "Logger Firmware V3\r\n" + data;
    s.FileLength = payload.size() - 1;
    TBinaryProtocol p(sink, s);
    QList<QByteArray> chunks{"junk\r\n" + payload.left(8000)};
    for (qsizetype i = 8000; i < payload.size(); i += 8192) chunks << payload.mid(i, 8192);
    int64_t bytes = 0;
    uint64_t now = 1000;
    QElapsedTimer t;
    t.start();
    p.Start(now);
    now += 1000;
    for (const QByteArray &c : chunks) p.Receive(c, now), bytes += c.size();
    p.Tick(now + 1000);
    Report("binary receiver (in process)", sink.Bytes, double(t.nsecsElapsed()) / 1e9);
  }
  {
    TCountingSink sink;
    TOwnProtocolSettings s;
    s.Command = "#027";
    TKmodemProtocol p(sink, s);
    const QByteArray file = data.left(8 << 20);
    QList<QByteArray> chunks{"\x05", " 1\r\n"};
    for (qsizetype i = 0; i < file.size(); i += 128) {
      const uint8_t no = uint8_t(i / 128 + 1);
      QByteArray b = QByteArray(1, 1) + char(no) + char(255 - no) + file.mid(i, 128);
      uint8_t sum = 0;
      for (qsizetype k = 3; k < b.size(); ++k) sum = uint8_t(sum + uchar(b[k]));
      chunks << b + char(sum);
    }
    chunks << "\x04" << "\x03";
    int64_t bytes = 0;
    const double sec = Feed(p, chunks, bytes);
    Report("kmodem receiver (in process)", sink.Bytes, sec);
  }
  {
    TCountingSink sink;
    TOwnProtocolSettings s;
    s.Command = "#JWC\r";
    s.FileNo = 1;
    TQhtjwcProtocol p(sink, s);
    const QByteArray file = data.left(8 << 20);
    const auto reply = [](uint8_t Code, const QByteArray &D) {
      QByteArray r = QByteArray(1, 1) + char(6 + D.size()) + char(Code) + char(255 - Code) + D;
      uint8_t sum = 3;
      for (const char c : r) sum = uint8_t(sum + uchar(c));
      return r + char(uint8_t(256 - sum)) + char(3);
    };
    QList<QByteArray> chunks{"\x15\r\n", "\x06\r\n", reply(6, {})};
    for (qsizetype i = 0; i < file.size(); i += 240) chunks << reply(0x90, file.mid(i, 240));
    chunks << reply(0x70, {});
    int64_t bytes = 0;
    const double sec = Feed(p, chunks, bytes);
    Report("qhtjwc receiver (in process)", sink.Bytes, sec);
  }
}

void BinaryOverTcp() {
#ifdef QUILLET_SIM_PROGRAM
  QTemporaryDir dir;
  const QByteArray data = Random(64 << 20);
  QFile f(dir.filePath("memory.dat"));
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return;
  f.close();
  QProcess sim;
  sim.start(QStringLiteral(QUILLET_SIM_PROGRAM), {"--tcp", "0", "--protocol", "binary", "--command", "#DUMP\\r",
                                                    "--file", f.fileName()});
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
    return;
  }
  auto port = MakePortDevice(where);
  TBinary_Protocol p;
  p.SetPort(port.get());
  const QByteArray payload = "Logger Firmware V3.02 SN 10417\r\n" + data;
  p.SetFileLength(int(payload.size()) - 1);
  QElapsedTimer t;
  t.start();
  const int r = p.Execute("#DUMP\r", 0, 0, 20, QString(), dir.filePath("out/LOG.bin"));
  const double sec = double(t.nsecsElapsed()) / 1e9;
  if (r != 1) std::printf("binary over TCP failed: %s\n", qPrintable(p.ErrorMessage()));
  // End to end, with the protocol's own waits around the command and at the end (seconds of
  // a run); the byte rate of the line itself is the in-process figure above.
  Report("binary over TCP (end to end)", payload.size(), sec);
  sim.kill();
  sim.waitForFinished(3000);
#endif
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  InProcess();
  BinaryOverTcp();
  return 0;
}
