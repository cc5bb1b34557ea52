// Sender bytes for the Kermit receiver, on a fake clock: raw bytes mixed with well-formed packets
// (short and long, with the check the receiver expects, so the fuzzer gets past it), time jumps
// and a cancel. The receiver must never crash or hang and must end once the line is quiet; the
// sink sees writes only inside a file, one end per file, and peer names that stay in the folder.
#include "KermitReceiver.h"
#include "PeerFileName.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class TCheckedSink : public TTransferSink {
public:
  bool Open = false;
  uint8_t Mode = 0;
  int64_t BeginFile(const QString &PeerName, int64_t, QString &Error) override {
    if (Open) abort();
    QString err;
    const QString safe = SafePeerFileName(PeerName, err);
    if (!safe.isEmpty() && (safe.contains(u'/') || safe.contains(u'\\') || safe == u".." || safe == u".")) abort();
    switch (Mode % 8) {
    case 6:
      Error = "refused";
      return -1;
    case 7:
      Open = true;
      return 10; // a resume this protocol must refuse
    default:
      Open = true;
      return 0;
    }
  }
  bool WriteData(QByteArrayView Data, QString &Error) override {
    if (!Open || Data.isEmpty()) abort();
    return Mode % 8 != 5 || (Error = "disk full", false);
  }
  bool EndFile(bool, QString &) override {
    if (!Open) abort();
    Open = false;
    return true;
  }
};

char ToChar(int x) { return char(x + 32); }

QByteArray Check(const QByteArray &b, int Type) {
  QByteArray c;
  if (Type == 3) {
    uint16_t crc = 0;
    for (char ch : b) {
      crc ^= uint8_t(ch);
      for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    c += ToChar((crc >> 12) & 0x0F), c += ToChar((crc >> 6) & 0x3F), c += ToChar(crc & 0x3F);
    return c;
  }
  unsigned s = 0;
  for (char ch : b)
    s += uint8_t(ch);
  if (Type == 2) return c + ToChar((s >> 6) & 0x3F) + ToChar(s & 0x3F);
  return c + ToChar((s + ((s & 0xC0) >> 6)) & 0x3F);
}

// A packet of Type and Seq around Data with the given check, long when Data needs it or Long.
QByteArray Packet(char Type, int Seq, const QByteArray &Data, int CheckType, bool Long) {
  QByteArray p;
  const int n = int(Data.size()) + CheckType;
  if (Long || n + 2 > 94) {
    QByteArray h;
    h += ' ', h += ToChar(Seq & 63), h += Type, h += ToChar(n / 95), h += ToChar(n % 95);
    p = h + Check(h, 1);
  } else {
    p += ToChar(n + 2), p += ToChar(Seq & 63), p += Type;
  }
  p += Data;
  p += Check(p, CheckType);
  return '\x01' + p + '\r';
}

struct TInput {
  const uint8_t *P;
  size_t N;
  uint8_t Byte() { return N ? (--N, *P++) : 0; }
  QByteArray Bytes(size_t n) {
    n = std::min(n, N);
    QByteArray b(reinterpret_cast<const char *>(P), qsizetype(n));
    P += n, N -= n;
    return b;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TInput in{data, size};
  TCheckedSink sink;
  sink.Mode = in.Byte();
  TKermitOptions opt;
  const uint8_t o = in.Byte();
  opt.MaxPacket = 20 + (o & 7) * 1300;
  opt.Window = 1 + (o >> 3);
  TKermitReceiver rx(sink, opt);
  uint64_t now = 0;
  rx.Start(now);
  int seq = 0;
  static const char types[] = "SFADZBEXNYI";
  while (in.N > 0 && rx.State() == TTransferState::Running) {
    QByteArray chunk;
    const uint8_t op = in.Byte();
    switch (op % 8) {
    case 0:
    case 1:
      chunk = in.Bytes(op / 4);
      break;
    case 2: { // an S with fields from the input
      QByteArray d = in.Bytes(in.Byte() % 16);
      chunk = Packet('S', seq = 0, d, 1, false);
      break;
    }
    case 3:
    case 4: { // a packet of any type with the check the receiver now expects
      const uint8_t t = in.Byte();
      const uint8_t s = in.Byte();
      if (s & 0x80) seq = (seq + 1) & 63;
      const int useSeq = (s & 0x40) ? seq : (s & 63);
      const QByteArray d = in.Bytes(size_t(in.Byte()) * (op % 8 == 4 ? 16 : 1));
      chunk = Packet(types[t % (sizeof types - 1)], useSeq, d, rx.BlockCheck(), t & 0x80);
      break;
    }
    case 5: { // the same, one byte flipped
      QByteArray p = Packet('D', seq, in.Bytes(in.Byte()), rx.BlockCheck(), false);
      const uint8_t at = in.Byte();
      p[at % p.size()] = char(p[at % p.size()] ^ in.Byte());
      chunk = p;
      break;
    }
    case 6:
      now += uint64_t(in.Byte()) * 200;
      break;
    default:
      if (op == 255) rx.Cancel();
      break;
    }
    if (!chunk.isEmpty()) rx.Receive(chunk, now);
    rx.Tick(now);
  }
  // A quiet line ends every transfer within the engine's time-outs.
  for (int i = 0; i < 200 && rx.State() == TTransferState::Running; ++i)
    rx.Tick(now += 1000);
  if (rx.State() == TTransferState::Running) abort();
  if (sink.Open) abort();
  return 0;
}
