// Sender bytes for the ZMODEM receiver, on a fake clock: raw bytes mixed with well-formed headers
// and subpackets (so the fuzzer gets past the checks), time jumps and a cancel. The receiver must
// never crash or hang, and the sink must only see writes inside a file and one end per file.
#include "ZmodemReceiver.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class TCheckedSink : public TTransferSink {
public:
  bool Open = false;
  int64_t Offset = 0;
  uint8_t Resume = 0;
  int64_t BeginFile(const QString &, int64_t Size, QString &Error) override {
    if (Open) abort();
    switch (Resume % 4) {
    case 0:
      Offset = 0;
      break;
    case 1:
      Offset = 100;
      break;
    case 2:
      Offset = Size > 0 ? Size / 2 : 0;
      break;
    default:
      Error = "refused";
      return -1;
    }
    Open = true;
    return Offset;
  }
  // Bit 2 of Resume: the held part's CRC is given (and matches the sender's only by chance);
  // bit 3: it can be dropped.
  bool HeldCrc32(int64_t Length, uint32_t &Crc) override {
    if (!Open || Length != Offset) abort();
    Crc = 0x2144DF1C;
    return Resume & 4;
  }
  bool DiscardHeld(QString &Error) override {
    if (!Open) abort();
    Offset = 0;
    return (Resume & 8) || (Error = "kept", false);
  }
  bool WriteData(QByteArrayView Data, QString &) override {
    if (!Open || Data.isEmpty() || Data.size() > 8192) abort();
    Offset += Data.size();
    return true;
  }
  bool EndFile(bool, QString &) override {
    if (!Open) abort();
    Open = false;
    return true;
  }
};

uint16_t Crc16(const QByteArray &b) {
  uint16_t c = 0;
  for (char ch : b) {
    c ^= uint16_t(uint8_t(ch) << 8);
    for (int k = 0; k < 8; ++k)
      c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
  }
  return c;
}

uint32_t Crc32(const QByteArray &b) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : b) {
    c ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

void Escaped(QByteArray &out, const QByteArray &b) {
  for (char ch : b) {
    const uint8_t c = uint8_t(ch);
    if (c == 0x18 || (c & 0x7F) == 0x10 || (c & 0x7F) == 0x11 || (c & 0x7F) == 0x13)
      out += char(0x18), out += char(c ^ 0x40);
    else
      out += ch;
  }
}

QByteArray Check(const QByteArray &b, bool crc32) {
  QByteArray c;
  if (crc32) {
    const uint32_t v = Crc32(b);
    for (int k = 0; k < 4; ++k)
      c += char(v >> (8 * k));
  } else {
    const uint16_t v = Crc16(b);
    c += char(v >> 8), c += char(v);
  }
  return c;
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
  sink.Resume = in.Byte();
  TZmodemOptions opt;
  opt.Crc32 = in.Byte() & 1;
  TZmodemReceiver rx(sink, opt);
  uint64_t now = 0;
  rx.Start(now);
  bool crc32 = true;
  while (in.N > 0) {
    QByteArray chunk;
    const uint8_t op = in.Byte();
    switch (op % 8) {
    case 0:
    case 1:
      chunk = in.Bytes(op / 8);
      break;
    case 2: { // hex header
      QByteArray h;
      h += char(in.Byte() % 20);
      h += in.Bytes(4);
      while (h.size() < 5)
        h += '\0';
      h += Check(h, false);
      chunk = "**\x18"
              "B" +
              h.toHex() + "\r\x8a\x11";
      crc32 = false;
      break;
    }
    case 3:
    case 4: { // binary header, CRC-16 or CRC-32
      crc32 = op % 8 == 4;
      QByteArray h;
      h += char(in.Byte() % 20);
      const uint8_t pos = in.Byte();
      h += char(pos & 0x80 ? sink.Offset : pos), h += char(pos & 0x80 ? sink.Offset >> 8 : 0);
      h += char(pos & 0x80 ? sink.Offset >> 16 : 0), h += char(pos & 0x80 ? sink.Offset >> 24 : 0);
      chunk = crc32 ? "*\x18"
                      "C"
                    : "*\x18"
                      "A";
      Escaped(chunk, h + Check(h, crc32));
      break;
    }
    case 5: { // subpacket: data, an end, its check
      const QByteArray d = in.Bytes(in.Byte() * 8u);
      const char end = char('h' + in.Byte() % 4);
      Escaped(chunk, d);
      chunk += char(0x18), chunk += end;
      Escaped(chunk, Check(d + end, crc32));
      break;
    }
    case 6:
      now += uint64_t(in.Byte()) * 100;
      break;
    default:
      if (op == 255) rx.Cancel();
      break;
    }
    if (!chunk.isEmpty()) rx.Receive(chunk, now);
    rx.Tick(now);
  }
  // A transfer that ended leaves no file open, whatever the way it ended.
  if (rx.State() != TTransferState::Running && sink.Open) abort();
  return 0;
}
