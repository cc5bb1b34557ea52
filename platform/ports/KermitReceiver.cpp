// Kermit, receive side.
//
// tochar(x) = x + 32; unchar(c) = c - 32; ctl(c) = c ^ 64
// packet:      MARK LEN SEQ TYPE DATA... CHECK [EOL]
//   [0] MARK  SOH (0x01)
//   [1] LEN   tochar(count of SEQ..CHECK), 3..94; tochar(0) (a blank) marks a long packet
//   [2] SEQ   tochar(n mod 64)
//   [3] TYPE  S init, F file name, A attributes, D data, Z end of file, B end of batch,
//             Y ack, N nak, E error
//   [4] DATA  prefix-encoded; CHECK covers LEN..DATA, each byte without its parity bit
// long packet: MARK tochar(0) SEQ TYPE LENX1 LENX2 HCHECK DATA... CHECK
//   [4] LENX1, [5] LENX2  count of DATA..CHECK = unchar(LENX1) * 95 + unchar(LENX2)
//   [6] HCHECK tochar of the type-1 sum of LEN SEQ TYPE LENX1 LENX2
// block check over the bytes B:  s = sum(B)
//   1: tochar((s + ((s & 192) >> 6)) & 63)
//   2: tochar((s >> 6) & 63) tochar(s & 63)                        (s of 12 bits)
//   3: CRC-CCITT, reflected (0x8408, from 0): tochar(c >> 12) tochar((c >> 6) & 63) tochar(c & 63)
//   S packets and their ACK always use type 1; the type agreed there applies from the next packet.
// data prefixes, in this order: [REPT tochar(n)] [QBIN] [QCTL] char
//   QCTL c: ctl(c) when c & 127 is in 63..95 ('?'..'_'), else c itself (a prefix character)
//   QBIN:   sets bit 7 of what follows; REPT n: what follows, n times
// S data (ACK data the same, our side):  [0] MAXL [1] TIME [2] NPAD [3] PADC (ctl) [4] EOL
//   [5] QCTL [6] QBIN ('Y', 'N' or the prefix) [7] CHKT ('1'..'3') [8] REPT (' ': none)
//   [9] CAPAS... (bit 0: another follows; 2 long packets, 4 sliding windows, 8 attributes)
//   then WINDO, MAXLX1, MAXLX2 (long-packet length = unchar(X1) * 95 + unchar(X2))
// A data: tag tochar(len) value...  ('1' size in bytes, '"' type: 'A' text, 'B' binary)
// exchange: S/Y(params) F/Y [A/Y] D/Y... Z/Y (Z data "D": the sender dropped the file) ... B/Y
// errors: a bad or missing packet is NAKed by its number; with a window, packets are ACKed as they
//   come, the missing ones NAKed, and delivered in order. Cancel: an E packet.
#include "KermitReceiver.h"
#include "AsciiControls.h"
#include "Codec1252.h"
#include "PortLog.h"
#include <algorithm>
#include <cstring>

namespace {

using namespace Ascii;
constexpr int kMaxLong = 9024; // the longest a two-digit base-95 length can give (95 * 95 - 1)
enum : int { CapLong = 2, CapWindows = 4, CapAttributes = 8 };

inline char tochar(int x) { return char(x + 32); }
inline int unchar(uint8_t c) { return int(c) - 32; }

constexpr std::array<uint16_t, 256> MakeKermitCrcTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr auto KermitCrcTable = MakeKermitCrcTable();

// The check characters of type 1, 2 or 3 over P[0..N).
int CheckChars(const uint8_t *P, size_t N, int Type, char *Out) {
  if (Type == 3) {
    uint16_t c = 0;
    for (size_t i = 0; i < N; ++i)
      c = uint16_t((c >> 8) ^ KermitCrcTable[(c ^ P[i]) & 0xFF]);
    Out[0] = tochar((c >> 12) & 0x0F), Out[1] = tochar((c >> 6) & 0x3F), Out[2] = tochar(c & 0x3F);
    return 3;
  }
  unsigned s = 0;
  for (size_t i = 0; i < N; ++i)
    s += P[i];
  if (Type == 2) {
    Out[0] = tochar((s >> 6) & 0x3F), Out[1] = tochar(s & 0x3F);
    return 2;
  }
  Out[0] = tochar((s + ((s & 0xC0) >> 6)) & 0x3F);
  return 1;
}

bool IsPrefixChar(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

QString PrintablePacket(const QByteArray &Bytes) {
  QByteArray b = Bytes.left(200);
  for (char &c : b)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  return DecodeAnsi(b).trimmed();
}
} // namespace

TKermitReceiver::TKermitReceiver(TTransferSink &Sink, TKermitOptions Options) : FSink(Sink), FOpt(Options) {
  FOpt.MaxPacket = std::clamp(FOpt.MaxPacket, 10, kMaxLong);
  FOpt.Window = std::clamp(FOpt.Window, 1, 31);
  FOpt.SenderTimeout = std::clamp(FOpt.SenderTimeout, 1, 94);
  FOpt.Retries = std::max(1, FOpt.Retries);
  FPkt.reserve(kMaxLong + 16);
}

TKermitReceiver::~TKermitReceiver() { CloseFile(false); }

QByteArray TKermitReceiver::TakeOut() {
  QByteArray out;
  out.swap(FOut);
  return out;
}

QString TKermitReceiver::FileText() const { return FName.isEmpty() ? QStringLiteral("the file") : u'"' + FName + u'"'; }

// The sender starts on its own; we only ask (NAK 0) when it stays silent.
QByteArray TKermitReceiver::Start(uint64_t NowMs) {
  FNow = FLastRx = FLastTx = FLastGood = NowMs;
  return {};
}

QByteArray TKermitReceiver::Receive(QByteArrayView Bytes, uint64_t NowMs) {
  if (FState != TTransferState::Running || Bytes.isEmpty()) return {};
  NoteAnswer(NowMs, FLastRx, FLastTx);
  FNow = FLastRx = NowMs;
  Parse(reinterpret_cast<const uint8_t *>(Bytes.data()), size_t(Bytes.size()));
  if (!FOut.isEmpty()) FLastTx = NowMs;
  return TakeOut();
}

void TKermitReceiver::Parse(const uint8_t *P, size_t N) {
  size_t i = 0;
  while (i < N && FState == TTransferState::Running) {
    if (FPkt.empty()) { // between packets: only a MARK matters
      if (FMask == 0xFF) {
        const void *m = std::memchr(P + i, SOH, N - i);
        i = m ? size_t(static_cast<const uint8_t *>(m) - P) : N;
      } else {
        while (i < N && (P[i] & 0x7F) != SOH)
          ++i;
      }
      // text outside packets (a prompt, a line the sender says, noise) is skipped: between two
      // files it is no end of the batch
      if (i == N) return;
      FHighBit = P[i] & 0x80;
      FPkt.push_back(SOH);
      FNeed = 0;
      FLengthKnown = false;
      ++i;
      continue;
    }
    if (!FLengthKnown) { // the header, byte by byte
      const uint8_t raw = P[i], c = raw & FMask;
      if (c == SOH) { // a new packet begins: the one being read was cut short
        Broken("cut short by the next packet");
        continue; // read this MARK again
      }
      ++i;
      if (c == CR) {
        Broken("cut short");
        continue;
      }
      FHighBit |= raw & 0x80;
      FPkt.push_back(c);
      if (FPkt.size() == 2) {
        const int len = unchar(c);
        // 95 (DEL): C-Kermit's packets with a 2- or 3-character check can exceed the 94 offered.
        if (len < 0 || len > 95 || len == 1 || len == 2) {
          Broken("bad length");
          continue;
        }
        FNeed = len == 0 ? 7 : size_t(2 + len);
        FLengthKnown = len != 0;
      } else if (FPkt.size() == 7) {
        char h;
        CheckChars(FPkt.data() + 1, 5, 1, &h);
        const int x1 = unchar(FPkt[4]), x2 = unchar(FPkt[5]);
        // 95 (DEL) as the first digit: C-Kermit counts a long packet one past the length offered
        const int len = x1 * 95 + x2;
        if (uint8_t(h) != FPkt[6] || x1 < 0 || x1 > 95 || x2 < 0 || x2 > 94 || len < 1 || len > kMaxLong + 3) {
          Broken("bad long-packet header");
          continue;
        }
        FNeed = size_t(7 + len);
        FLengthKnown = true;
      }
    } else { // the body: take the run up to its end or the next MARK or CR
      const size_t want = std::min(FNeed - FPkt.size(), N - i);
      size_t k = 0;
      uint8_t high = 0;
      for (; k < want; ++k) {
        const uint8_t b = P[i + k] & FMask;
        if (b == SOH || b == CR) break;
        high |= P[i + k];
      }
      FHighBit |= high & 0x80;
      if (FMask == 0xFF) {
        FPkt.insert(FPkt.end(), P + i, P + i + k);
      } else {
        for (size_t j = 0; j < k; ++j)
          FPkt.push_back(P[i + j] & 0x7F);
      }
      i += k;
      if (k < want) {
        const bool cr = (P[i] & FMask) == CR;
        if (cr) ++i; // a MARK is read again as the start of the next packet
        Broken(cr ? "cut short" : "cut short by the next packet");
        continue;
      }
    }
    if (FLengthKnown && FPkt.size() == FNeed) OnPacket();
  }
}

void TKermitReceiver::Broken(const char *Why) {
  if (FPhase != TPhase::WaitInit)
    qCDebug(lcPortsTransfer) << "Kermit: bad packet," << Why << "at" << FExpect
                             << QByteArray(reinterpret_cast<const char *>(FPkt.data()),
                                           qsizetype(std::min<size_t>(FPkt.size(), 40)));
  FPkt.clear();
  FNeed = 0;
  FLengthKnown = false;
  if (FPhase == TPhase::WaitInit) return; // noise before the sender starts
  if (++FErrors > FOpt.Retries)
    return Fail(TTransferState::Failed,
                QStringLiteral("Too many errors: %1 bad packets in a row from the Kermit sender, "
                               "the last %2")
                    .arg(FErrors)
                    .arg(QString::fromLatin1(Why)));
  Nak(FExpect);
}

void TKermitReceiver::OnPacket() {
  const std::vector<uint8_t> &pkt = FPkt;
  const bool isLong = pkt[1] == ' ';
  const size_t head = isLong ? 7 : 4;
  const uint8_t seqChar = pkt[2], type = pkt[3];
  const size_t body = pkt.size() - head; // data and check
  auto ok = [&](int Check) {
    if (body < size_t(Check)) return false;
    char want[3];
    CheckChars(pkt.data() + 1, pkt.size() - 1 - size_t(Check), Check, want);
    return std::memcmp(want, pkt.data() + pkt.size() - Check, size_t(Check)) == 0;
  };
  // An S (also one sent again after our answer was lost) always has a type-1 check.
  int check = (FPhase == TPhase::WaitInit || type == 'S') ? 1 : FCheck;
  bool good = seqChar >= 32 && seqChar < 96 && type >= 'A' && type <= 'Z' && ok(check);
  if (!good && check != 1 && (type == 'E' || type == 'S') && ok(1)) good = true, check = 1;
  if (!good) return Broken("check failed");
  QByteArray data(reinterpret_cast<const char *>(pkt.data() + head), qsizetype(body) - check);
  FPkt.clear();
  FNeed = 0;
  FLengthKnown = false;
  if (FPhase == TPhase::WaitInit && type != 'S') return; // not for us, or we missed the S
  FLongest = std::max(FLongest, int(body));
  Accept(unchar(seqChar), char(type), std::move(data));
}

void TKermitReceiver::Accept(int Seq, char Type, QByteArray Data) {
  FErrors = 0;
  if (Type == 'E')
    return Fail(TTransferState::Failed,
                QStringLiteral("The Kermit sender stopped the transfer: %1").arg(PrintablePacket(Data)), false);
  if (FPhase == TPhase::WaitInit) return TakeInit(Seq, Data);
  if (FPhase == TPhase::Done) return;
  const int d = (Seq - FExpect) & 63;
  if (d < FWindow) {
    TSlot &slot = FSlots[Seq];
    if (slot.Have) { // a repeat of a packet waiting in the window
      if (Type == 'D') Ack(Seq);
      return;
    }
    if (Type == 'S') return; // an S sent again, but not answered as one: ignore
    slot.Have = true;
    slot.Type = Type;
    slot.Data = std::move(Data);
    if (d >= FAhead) { // ask at once for the packets passed over
      for (int k = FAhead; k < d; ++k)
        if (!FSlots[(FExpect + k) & 63].Have) Nak((FExpect + k) & 63);
      FAhead = d + 1;
    }
    FSilences = 0;
    if (Type == 'D') Ack(Seq); // others are answered when taken, their answer may carry data
    while (FState == TTransferState::Running && FSlots[FExpect].Have) {
      TSlot taken;
      std::swap(taken, FSlots[FExpect]);
      const int seq = FExpect;
      FExpect = (FExpect + 1) & 63;
      FAhead = std::max(0, FAhead - 1);
      FLastGood = FNow;
      Deliver(seq, taken.Type, taken.Data);
    }
  } else if (d >= 64 - FWindow) { // already taken: our answer was lost, send it again
    FOut += FAcks[Seq];
  }
  // Further ahead than the window: a stray packet, ignored; a time-out asks again.
}

void TKermitReceiver::TakeInit(int Seq, const QByteArray &Data) {
  auto field = [&](int i, uint8_t Default) { return i < Data.size() ? uint8_t(Data[i]) : Default; };
  FPeerMaxl = std::clamp(unchar(field(0, tochar(80))), 10, 94);
  const int time = unchar(field(1, tochar(7)));
  FPad = std::clamp(unchar(field(2, ' ')), 0, 20);
  FPadChar = char(field(3, '@') ^ 64);
  FEol = char(std::clamp(unchar(field(4, tochar(CR))), 1, 31));
  const uint8_t qctl = field(5, '#');
  FQctl = IsPrefixChar(qctl) ? qctl : '#';
  const uint8_t qbin = field(6, 'N');
  FQbin = IsPrefixChar(qbin) && qbin != FQctl ? qbin : 0;
  const uint8_t chkt = field(7, '1');
  FCheck = chkt >= '1' && chkt <= '3' ? chkt - '0' : 1;
  const uint8_t rept = field(8, ' ');
  FRept = IsPrefixChar(rept) && rept != FQctl && rept != FQbin ? rept : 0;
  int caps = 0, at = 9;
  for (; at < Data.size(); ++at) {
    const int c = unchar(uint8_t(Data[at]));
    if (at == 9) caps = c;
    if (!(c & 1)) break;
  }
  ++at;
  const int window = unchar(field(at, tochar(1)));
  const bool lp = (caps & CapLong) && FOpt.MaxPacket > 94;
  const bool sw = (caps & CapWindows) && FOpt.Window > 1;
  FWindow = sw ? std::clamp(window, 1, FOpt.Window) : 1;
  // An S with bit 7 set on a valid packet means parity on the line: strip it from here on, as
  // long as the sender prefixes the bytes that need bit 7. Otherwise the line is 8-bit clean.
  FMask = FQbin && FHighBit ? 0x7F : 0xFF;
  FPacketTimeoutMs =
      uint64_t(std::clamp(time, 1, std::max(1, int(TransferTicksToMs(FTimeouts.TransmitTimeout) / 4000)))) * 1000;

  QByteArray ack;
  // C-Kermit counts a short packet's length as if its check were one character.
  ack += tochar(std::min(94, FOpt.MaxPacket) - (FCheck - 1));
  ack += tochar(FOpt.SenderTimeout);
  ack += tochar(0);
  ack += char(0 ^ 64); // pad character NUL, none asked for
  ack += tochar(CR);
  ack += char(FQctl);
  ack += FQbin ? 'Y' : 'N';
  ack += char('0' + FCheck);
  ack += FRept ? char(FRept) : ' ';
  ack += tochar((lp ? CapLong : 0) | (sw ? CapWindows : 0) | CapAttributes);
  ack += tochar(FWindow);
  ack += tochar(FOpt.MaxPacket / 95);
  ack += tochar(FOpt.MaxPacket % 95);
  qCDebug(lcPortsTransfer) << "Kermit: S" << Data << "answered" << ack;
  const qsizetype from = FOut.size();
  SendPacket('Y', Seq, ack, 1);
  FAcks[Seq] = FOut.mid(from);
  FExpect = (Seq + 1) & 63;
  FAhead = 0;
  FPhase = TPhase::WaitFile;
  FSilences = 0;
  FLastGood = FNow;
}

void TKermitReceiver::Deliver(int Seq, char Type, const QByteArray &Data) {
  switch (Type) {
  case 'F':
    if (FPhase != TPhase::WaitFile) break;
    {
      QByteArray name;
      if (!Decode(Data, name)) return;
      FName = DecodeAnsi(name);
    }
    FSize = -1;
    FText = false;
    FWritten = 0;
    FPhase = TPhase::InFile;
    return Ack(Seq);
  case 'A':
    if (FPhase != TPhase::InFile || FInFile) break;
    TakeAttributes(Data);
    return Ack(Seq, "Y");
  case 'D': {
    if (FPhase != TPhase::InFile) break;
    if (!FInFile && !OpenFile()) return;
    QByteArray bytes;
    if (!Decode(Data, bytes) || bytes.isEmpty()) return;
    QString err;
    if (!FSink.WriteData(bytes, err))
      return Fail(TTransferState::Failed, err.isEmpty() ? "Cannot write " + FileText() : err);
    FWritten += bytes.size();
    ++FBlocksTaken;
    return; // ACKed when it came
  }
  case 'Z':
    if (FPhase != TPhase::InFile) break;
    EndOfFile(Data);
    if (FState == TTransferState::Running) Ack(Seq);
    return;
  case 'B':
    if (FPhase != TPhase::WaitFile) break;
    Ack(Seq);
    FPhase = TPhase::Done;
    FState = TTransferState::Done;
    qCDebug(lcPortsTransfer) << "Kermit: batch done," << FFilesDone << "files";
    return;
  default:
    break;
  }
  Fail(TTransferState::Failed,
       QStringLiteral("The Kermit sender sent an unexpected '%1' packet %2")
           .arg(QLatin1Char(Type))
           .arg(FPhase == TPhase::InFile ? "within " + FileText() : QStringLiteral("between files")));
}

void TKermitReceiver::TakeAttributes(const QByteArray &Data) {
  for (qsizetype i = 0; i + 1 < Data.size();) {
    const char tag = Data[i];
    const int len = std::max(0, unchar(uint8_t(Data[i + 1])));
    const QByteArray value = Data.mid(i + 2, len);
    i += 2 + len;
    if (tag == '1') {
      bool ok = false;
      const qlonglong size = value.toLongLong(&ok);
      if (ok && size >= 0) FSize = size;
    } else if (tag == '"') {
      FText = value.startsWith('A');
    }
  }
}

bool TKermitReceiver::Decode(const QByteArray &Data, QByteArray &Out) {
  const auto *p = reinterpret_cast<const uint8_t *>(Data.constData());
  const qsizetype n = Data.size();
  Out.resize(n); // most packets shrink; repeats grow it below
  char *o = Out.data();
  qsizetype w = 0;
  for (qsizetype i = 0; i < n;) {
    uint8_t c = p[i++];
    int count = 1;
    if (FRept && c == FRept) {
      if (i + 1 >= n) goto malformed;
      count = unchar(p[i++]);
      if (count < 0) goto malformed;
      c = p[i++];
    }
    uint8_t high = 0;
    if (FQbin && c == FQbin) {
      if (i >= n) goto malformed;
      high = 0x80;
      c = p[i++];
    }
    if (c == FQctl) {
      if (i >= n) goto malformed;
      c = p[i++];
      const uint8_t a = c & 0x7F;
      if (a >= 63 && a <= 95) c ^= 64;
    }
    c |= high;
    if (w + count > Out.size()) {
      Out.resize(std::max(Out.size() * 2, w + count + n));
      o = Out.data();
    }
    std::memset(o + w, c, size_t(count));
    w += count;
  }
  Out.resize(w);
  return true;
malformed:
  Fail(TTransferState::Failed, QStringLiteral("The Kermit sender sent a malformed packet for %1").arg(FileText()));
  return false;
}

bool TKermitReceiver::OpenFile() {
  QString err;
  const int64_t from = FSink.BeginFile(FName, FSize, err);
  if (from < 0) {
    Fail(TTransferState::Failed, err.isEmpty() ? "Cannot take " + FileText() : err);
    return false;
  }
  FInFile = true;
  if (from > 0) {
    Fail(TTransferState::Failed,
         QStringLiteral("This protocol cannot resume a file; it always starts from the first byte"));
    return false;
  }
  return true;
}

void TKermitReceiver::EndOfFile(const QByteArray &Data) {
  if (Data.startsWith('D')) { // the sender gave the file up
    if (!FInFile && !OpenFile()) return;
    CloseFile(false);
    return Fail(TTransferState::Failed,
                QStringLiteral("The Kermit sender gave up %1 after %2 bytes").arg(FileText()).arg(FWritten));
  }
  if (!FInFile && !OpenFile()) return; // an empty file
  // Text goes as it came (CR LF line ends), so only a binary file must match its size.
  if (FSize >= 0 && !FText && FWritten != FSize)
    return Fail(TTransferState::Failed, QStringLiteral("%1 ended after %2 of the %3 bytes the sender announced")
                                            .arg(FileText())
                                            .arg(FWritten)
                                            .arg(FSize));
  FInFile = false;
  QString err;
  if (!FSink.EndFile(true, err))
    return Fail(TTransferState::Failed, err.isEmpty() ? "Cannot finish " + FileText() : err);
  ++FFilesDone;
  FPhase = TPhase::WaitFile;
}

void TKermitReceiver::SendPacket(char Type, int Seq, QByteArrayView Data, int Check) {
  QByteArray p(FPad, FPadChar);
  const qsizetype start = p.size();
  p += char(SOH);
  p += tochar(int(Data.size()) + 2 + Check);
  p += tochar(Seq & 63);
  p += Type;
  p += Data;
  char c[3];
  const int n =
      CheckChars(reinterpret_cast<const uint8_t *>(p.constData()) + start + 1, size_t(p.size() - start - 1), Check, c);
  p.append(c, n);
  p += FEol;
  FOut += p;
}

void TKermitReceiver::Ack(int Seq, QByteArrayView Data) {
  const qsizetype from = FOut.size();
  SendPacket('Y', Seq, Data, FCheck);
  FAcks[Seq] = FOut.mid(from);
}

void TKermitReceiver::Nak(int Seq) {
  ++FNaks;
  if (FPhase != TPhase::WaitInit) ++FErrorsSeen; // a start request is no error
  SendPacket('N', Seq, {}, FCheck);
}

void TKermitReceiver::CloseFile(bool Complete) {
  if (!FInFile) return;
  FInFile = false;
  QString ignored; // a partial file's close error adds nothing to the failure being reported
  FSink.EndFile(Complete, ignored);
}

void TKermitReceiver::Fail(TTransferState State, const QString &Why, bool TellSender) {
  if (FState != TTransferState::Running) return;
  qCDebug(lcPortsTransfer) << "Kermit ends:" << Why;
  if (TellSender) {
    const QByteArray text = EncodeAnsi(Why).left(std::max(10, FPeerMaxl - 8));
    QByteArray safe;
    for (char ch : text)
      if (uint8_t(ch) >= 32 && uint8_t(ch) < 127 && uint8_t(ch) != FQctl && uint8_t(ch) != FQbin &&
          uint8_t(ch) != FRept)
        safe += ch;
    SendPacket('E', FExpect, safe, FPhase == TPhase::WaitInit ? 1 : FCheck);
  }
  CloseFile(false);
  FPhase = TPhase::Done;
  FState = State;
  FError = Why;
}

QByteArray TKermitReceiver::Tick(uint64_t NowMs) {
  if (FState != TTransferState::Running) return TakeOut();
  FNow = NowMs;
  auto since = [NowMs](uint64_t Then) { return NowMs > Then ? NowMs - Then : 0; };
  const uint64_t idle = since(std::max(FLastRx, FLastTx));
  const bool allHere = FFilesDone > 0 && FPhase == TPhase::WaitFile && FSink.AllArrived();
  // a whole memory waits long for its sender's end: only the sender's packets restart that wait
  if (allHere && FPkt.empty() && since(FSink.MoreMayCome() ? FLastGood : FLastRx) >= EndWaitMs(FSink)) {
    // the sender ended after the last file asked for without a B packet (an instrument that
    // starts one sender per command and is back at its prompt): nothing more comes
    FPhase = TPhase::Done;
    FState = TTransferState::Done;
    FEndedUnsaid = true;
    return TakeOut();
  }
  if (allHere) return TakeOut(); // a sender that is still there repeats its B; one gone hears no NAK
  if (FPhase == TPhase::WaitInit) {
    if (idle >= TransferTicksToMs(FTimeouts.HandshakeWait)) {
      if (FRequests >= std::max(1, FTimeouts.HandshakeRetry)) {
        Fail(TTransferState::TimedOut,
             QStringLiteral("No Kermit sender answered within %1 s").arg(since(FLastGood) / 1000));
      } else {
        ++FRequests;
        Nak(0);
      }
    }
  } else if (since(FLastGood) >= TransferTicksToMs(FTimeouts.TransmitTimeout)) {
    Fail(TTransferState::TimedOut, QStringLiteral("No usable packet from the Kermit sender for %1 s in %2")
                                       .arg(since(FLastGood) / 1000)
                                       .arg(FileText()));
  } else if (idle >= FPacketTimeoutMs) {
    FPkt.clear(); // a packet cut short by the silence
    FNeed = 0;
    if (++FSilences > FOpt.Retries)
      Fail(
          TTransferState::TimedOut,
          QStringLiteral("The Kermit sender did not answer %1 requests for packet %2").arg(FSilences - 1).arg(FExpect));
    else
      Nak(FExpect);
  }
  if (!FOut.isEmpty()) FLastTx = NowMs;
  return TakeOut();
}

QByteArray TKermitReceiver::Cancel() {
  if (FState != TTransferState::Running) return {};
  Fail(TTransferState::Cancelled, QStringLiteral("Cancelled by the user"));
  return TakeOut();
}
