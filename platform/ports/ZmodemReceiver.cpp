// ZMODEM, receive side.
//
// hex header:   ZPAD ZPAD ZDLE 'B' type[2] hdr[8] crc16[4] CR LF|0x80 [XON]   (lower-case hex)
// bin16 header: ZPAD ZDLE 'A' type hdr[4] crc16[2]                             (ZDLE-escaped)
// bin32 header: ZPAD ZDLE 'C' type hdr[4] crc32[4], low byte first           (ZDLE-escaped)
//   hdr[0..3]: a position, low byte first (ZP0..ZP3), or flags ZF3 ZF2 ZF1 ZF0
//   crc16: CCITT 0x1021 from 0 over type and hdr, high byte first; crc32: IEEE over type and hdr
// subpacket:    data... ZDLE end crc[2|4]   (CRC-32 when its header was bin32; crc covers end)
//   end: ZCRCE 'h' frame ends, header follows; ZCRCG 'i' more data, no answer;
//        ZCRCQ 'j' more data, ZACK wanted;   ZCRCW 'k' frame ends, ZACK wanted
// ZDLE (0x18) escapes: ZDLE c -> c ^ 0x40 for (c & 0x60) == 0x40; 'l' -> 0x7F; 'm' -> 0xFF.
//   Unescaped XON/XOFF (0x11, 0x13, 0x91, 0x93) are line noise; five CAN in a row abort.
// ZFILE subpacket: name NUL "size mtime mode ..." (size decimal, the rest octal) NUL
// receiver: ZRINIT -> [ZSINIT: ZACK] ZFILE: ZRPOS(offset) -> ZDATA(pos) subpackets... ZEOF(pos):
//   ZRINIT -> next ZFILE ... ZFIN: ZFIN. A bad subpacket: ZRPOS(good offset), skip to a header.
// resume: ZFILE: ZCRC(held length) -> ZCRC(crc32 of the sender's first bytes) -> ZRPOS(held)
// cancel: CAN x10, BS x10
#include "ZmodemReceiver.h"
#include "Codec1252.h"
#include "PortLog.h"
#include <cstring>

namespace {

enum : uint8_t { ZPAD = '*', ZDLE = 0x18, XON = 0x11, XOFF = 0x13 };
enum : int {
  ZRQINIT = 0,
  ZRINIT,
  ZSINIT,
  ZACK,
  ZFILE,
  ZSKIP,
  ZNAK,
  ZABORT,
  ZFIN,
  ZRPOS,
  ZDATA,
  ZEOF,
  ZFERR,
  ZCRC,
  ZCHALLENGE,
  ZCOMPL,
  ZCAN,
  ZFREECNT,
  ZCOMMAND,
  ZSTDERR
};
enum : int { ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k' };
enum : uint8_t { CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20 };
constexpr size_t kMaxSubpacket = 8192;
// Bytes without a header before it counts as a bad frame (after a ZRPOS the sender's
// buffered data drains through here, so keep it well above a few blocks).
constexpr size_t kGarbageLimit = 256 * 1024;
// Within a file and with no ZRPOS pending only a header may come: more than this means the
// sender's header was hit and its data passes unseen.
constexpr size_t kStrayLimit = 256;
const char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";

struct TTables {
  uint16_t Crc16[256];
  uint32_t Crc32[256];
  bool Special[256];  // bytes the data fast path must stop at
  bool HuntStop[256]; // bytes a header search must look at
  TTables() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i << 8);
      for (int k = 0; k < 8; ++k)
        c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
      Crc16[i] = c;
      uint32_t d = uint32_t(i);
      for (int k = 0; k < 8; ++k)
        d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : d >> 1;
      Crc32[i] = d;
      Special[i] = i == ZDLE || (i & 0x7F) == XON || (i & 0x7F) == XOFF;
      HuntStop[i] = i == ZDLE || (i & 0x7F) == ZPAD;
    }
  }
};
const TTables T;

uint16_t Crc16(const uint8_t *p, size_t n, uint16_t c = 0) {
  for (size_t i = 0; i < n; ++i)
    c = uint16_t((c << 8) ^ T.Crc16[(c >> 8) ^ p[i]]);
  return c;
}
uint32_t Crc32(const uint8_t *p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i)
    c = (c >> 8) ^ T.Crc32[(c ^ p[i]) & 0xFF];
  return c;
}

int HexValue(uint8_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t Pos(const uint8_t *Hdr) {
  return uint32_t(Hdr[0]) | uint32_t(Hdr[1]) << 8 | uint32_t(Hdr[2]) << 16 | uint32_t(Hdr[3]) << 24;
}

bool IsFlowControl(uint8_t c) { return (c & 0x7F) == XON || (c & 0x7F) == XOFF; }

// -1: not a valid escape; 0x100 + end: a subpacket end.
int Unescape(uint8_t c) {
  if (c >= ZCRCE && c <= ZCRCW) return 0x100 + c;
  if (c == 'l') return 0x7F;
  if (c == 'm') return 0xFF;
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return -1;
}

} // namespace

TZmodemReceiver::TZmodemReceiver(TTransferSink &Sink, TZmodemOptions Options)
    : FSink(Sink), FOpt(Options), FBuf(kMaxSubpacket + 8) {}

QByteArray TZmodemReceiver::TakeOut() {
  QByteArray out;
  out.swap(FOut);
  return out;
}

QString TZmodemReceiver::FileText() const { return FName.isEmpty() ? QStringLiteral("the file") : u'"' + FName + u'"'; }

void TZmodemReceiver::SendHeader(int Type, const uint8_t *Hdr) {
  static const char hex[] = "0123456789abcdef";
  uint8_t raw[5] = {uint8_t(Type), Hdr[0], Hdr[1], Hdr[2], Hdr[3]};
  uint16_t crc = Crc16(raw, 5);
  char h[24] = {ZPAD, ZPAD, char(ZDLE), 'B'};
  int n = 4;
  for (uint8_t b : raw)
    h[n++] = hex[b >> 4], h[n++] = hex[b & 15];
  for (uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)})
    h[n++] = hex[b >> 4], h[n++] = hex[b & 15];
  h[n++] = '\r';
  h[n++] = char(0x8A);
  if (Type != ZFIN && Type != ZACK) h[n++] = XON;
  FLastHeader = QByteArray(h, n);
  FOut += FLastHeader;
}

void TZmodemReceiver::SendPos(int Type, uint32_t Pos) {
  if (Type == ZRPOS) FAwaitSync = true;
  const uint8_t hdr[4] = {uint8_t(Pos), uint8_t(Pos >> 8), uint8_t(Pos >> 16), uint8_t(Pos >> 24)};
  SendHeader(Type, hdr);
}

void TZmodemReceiver::SendInit() {
  // Buffer size 0: we take a full-speed stream; we can receive while writing.
  const uint8_t hdr[4] = {0, 0, 0, uint8_t(CANFDX | CANOVIO | (FOpt.Crc32 ? CANFC32 : 0))};
  SendHeader(ZRINIT, hdr);
}

void TZmodemReceiver::CloseFile(bool Complete) {
  if (!FInFile) return;
  FInFile = false;
  FAwaitSync = false;
  FCheckingHeld = false;
  QString error;
  if (!FSink.EndFile(Complete, error) && FState == TTransferState::Running)
    Fail(TTransferState::Failed, error.isEmpty() ? "Cannot finish " + FileText() : error);
}

void TZmodemReceiver::Fail(TTransferState State, const QString &Error) {
  if (FState != TTransferState::Running) return;
  FState = State;
  FError = Error;
  FMode = TMode::Done;
  FOut += QByteArray(kCancel, sizeof kCancel - 1);
  CloseFile(false);
}

// A header's start: ZPAD ZDLE and the kind of header (a sender's ZRQINIT, or its ZFILE at once).
bool TZmodemReceiver::SenderSpoke(QByteArrayView Bytes) const {
  for (qsizetype at = Bytes.indexOf("*\x18"); at >= 0 && at + 2 < Bytes.size(); at = Bytes.indexOf("*\x18", at + 1))
    if (const char kind = Bytes[at + 2]; kind == 'A' || kind == 'B' || kind == 'C') return true;
  return false;
}

QByteArray TZmodemReceiver::Start(uint64_t NowMs) {
  FLastByteMs = FLastResendMs = NowMs;
  SendInit();
  return TakeOut();
}

QByteArray TZmodemReceiver::Cancel() {
  if (FState != TTransferState::Running) return {};
  FState = TTransferState::Cancelled;
  FError = QStringLiteral("The ZMODEM transfer was cancelled");
  FMode = TMode::Done;
  CloseFile(false);
  return QByteArray(kCancel, sizeof kCancel - 1);
}

QByteArray TZmodemReceiver::Tick(uint64_t NowMs) {
  // Within a file the sender only falls silent when it waits for us (a lost end of a subpacket,
  // a lost ZRPOS): ask again soon. Before a file, a sender may still be starting.
  const uint64_t interval = FInFile ? FOpt.ResendMs : FOpt.TimeoutMs;
  if (FState != TTransferState::Running || NowMs - FLastByteMs < interval || NowMs - FLastResendMs < interval)
    return TakeOut();
  FLastResendMs = NowMs;
  if (FInFile) ++FErrorsSeen; // before a file the sender may still be starting
  if (++FSilences > FOpt.Retries) {
    Fail(TTransferState::TimedOut,
         QStringLiteral("No answer from the ZMODEM sender for %1 s%2")
             .arg((NowMs - FLastByteMs) / 1000)
             .arg(FInFile ? " while receiving " + FileText() + " at byte " + QString::number(FOffset) : QString()));
    return TakeOut();
  }
  // Whatever was half read is lost: ask again from where we are.
  qCDebug(lcPortsTransfer) << "silence at" << FOffset;
  FMode = TMode::Hunt;
  FHuntStage = 0;
  if (FInFile && !FCheckingHeld)
    SendPos(ZRPOS, uint32_t(FOffset));
  else if (!FLastHeader.isEmpty())
    FOut += FLastHeader;
  return TakeOut();
}

QByteArray TZmodemReceiver::Receive(QByteArrayView Bytes, uint64_t NowMs) {
  if (FState != TTransferState::Running || Bytes.isEmpty()) return TakeOut();
  FLastByteMs = NowMs;
  const auto *p = reinterpret_cast<const uint8_t *>(Bytes.data());
  const size_t n = size_t(Bytes.size());
  size_t i = 0;
  while (i < n && FState == TTransferState::Running) {
    switch (FMode) {
    case TMode::Hunt:
      i = Hunt(p, i, n);
      break;
    case TMode::HexHeader:
      i = HexHeader(p, i, n);
      break;
    case TMode::BinHeader:
      i = BinHeader(p, i, n);
      break;
    case TMode::Data:
      i = Data(p, i, n);
      break;
    case TMode::DataCrc:
      i = DataCrc(p, i, n);
      break;
    case TMode::Done:
      i = n;
      break;
    }
  }
  return TakeOut();
}

// Counts CAN bytes in a row; true when the sender aborted.
bool TZmodemReceiver::SenderCancelled(uint8_t c) {
  if (c != ZDLE) {
    FCanRun = 0;
    return false;
  }
  if (++FCanRun < 5) return false;
  Fail(TTransferState::Failed,
       "The ZMODEM sender cancelled the transfer" + (FInFile ? " of " + FileText() : QString()));
  return true;
}

size_t TZmodemReceiver::Hunt(const uint8_t *p, size_t i, size_t n) {
  const auto limit = [this] { return FInFile && !FAwaitSync ? kStrayLimit : kGarbageLimit; };
  for (; i < n; ++i) {
    if (FHuntStage == 0 && !T.HuntStop[p[i]]) {
      // Skip what cannot start a header (the sender's stale data after a ZRPOS) in one run.
      size_t j = i + 1;
      while (j < n && !T.HuntStop[p[j]])
        ++j;
      FCanRun = 0;
      FGarbage += j - i;
      i = j - 1;
      if (FGarbage > limit()) {
        FGarbage = 0;
        BadFrame("no header");
        if (FState != TTransferState::Running) return n;
      }
      continue;
    }
    const uint8_t c = p[i];
    if (SenderCancelled(c)) return i + 1;
    const uint8_t c7 = c & 0x7F;
    if (c7 == XON || c7 == XOFF) continue;
    if (++FGarbage > limit()) {
      FGarbage = 0;
      BadFrame("no header");
      if (FState != TTransferState::Running) return n;
    }
    if (FHuntStage == 0) {
      if (c7 == ZPAD) FHuntStage = 1;
    } else if (FHuntStage == 1) {
      if (c == ZDLE)
        FHuntStage = 2;
      else if (c7 != ZPAD)
        FHuntStage = 0;
    } else {
      FHuntStage = 0;
      FHeadLen = 0;
      FEscape = false;
      if (c7 == 'B') {
        FMode = TMode::HexHeader;
        FFrameCrc32 = false;
        return i + 1;
      }
      if (c7 == 'A' || c7 == 'C') {
        FMode = TMode::BinHeader;
        FFrameCrc32 = c7 == 'C';
        return i + 1;
      }
      if (c7 == ZPAD) FHuntStage = 1;
    }
  }
  return i;
}

size_t TZmodemReceiver::HexHeader(const uint8_t *p, size_t i, size_t n) {
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (SenderCancelled(c)) return i + 1;
    if (IsFlowControl(c)) continue;
    const int v = HexValue(c);
    if (v < 0) {
      FMode = TMode::Hunt;
      BadFrame("bad header");
      return i; // the byte may start the next header
    }
    if (FHeadLen % 2 == 0)
      FHead[FHeadLen / 2] = uint8_t(v << 4);
    else
      FHead[FHeadLen / 2] |= uint8_t(v);
    if (++FHeadLen == 14) {
      FMode = TMode::Hunt;
      if (Crc16(FHead, 5) != (FHead[5] << 8 | FHead[6])) {
        BadFrame("bad header check");
        return i + 1;
      }
      OnHeader(FHead[0], FHead + 1);
      return i + 1;
    }
  }
  return i;
}

size_t TZmodemReceiver::BinHeader(const uint8_t *p, size_t i, size_t n) {
  const int want = FFrameCrc32 ? 9 : 7;
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (SenderCancelled(c)) return i + 1;
    int v;
    if (FEscape) {
      if (IsFlowControl(c)) continue; // between ZDLE and its byte, too
      FEscape = false;
      v = Unescape(c);
      if (v < 0 || v >= 0x100) {
        FMode = TMode::Hunt;
        BadFrame("bad header");
        return i + 1;
      }
    } else if (c == ZDLE) {
      FEscape = true;
      continue;
    } else if (IsFlowControl(c)) {
      continue;
    } else {
      v = c;
    }
    FHead[FHeadLen++] = uint8_t(v);
    if (FHeadLen == want) {
      FMode = TMode::Hunt;
      bool good;
      if (FFrameCrc32)
        good = ~Crc32(FHead, 5) == Pos(FHead + 5);
      else
        good = Crc16(FHead, 5) == (FHead[5] << 8 | FHead[6]);
      if (!good) {
        BadFrame("bad header check");
        return i + 1;
      }
      OnHeader(FHead[0], FHead + 1);
      return i + 1;
    }
  }
  return i;
}

void TZmodemReceiver::ExpectData(TDataFor For) {
  FDataFor = For;
  FMode = TMode::Data;
  FDataCrc32 = FFrameCrc32;
  FLen = 0;
  FEscape = false;
}

size_t TZmodemReceiver::Data(const uint8_t *p, size_t i, size_t n) {
  uint8_t *buf = FBuf.data();
  while (i < n) {
    if (!FEscape && !T.Special[p[i]]) {
      // The fast path: a run of plain bytes.
      size_t j = i + 1;
      while (j < n && !T.Special[p[j]])
        ++j;
      const size_t len = j - i;
      if (FLen + len > kMaxSubpacket) {
        FMode = TMode::Hunt;
        OnSubpacket(false, 0, "bad data");
        return j;
      }
      std::memcpy(buf + FLen, p + i, len);
      FLen += len;
      FCanRun = 0;
      i = j;
      continue;
    }
    const uint8_t c = p[i];
    if (SenderCancelled(c)) return i + 1;
    ++i;
    if (!FEscape) {
      if (c == ZDLE) FEscape = true;
      continue; // XON/XOFF
    }
    if (IsFlowControl(c)) continue; // between ZDLE and its byte, too
    FEscape = false;
    const int v = Unescape(c);
    if (v < 0 || FLen >= kMaxSubpacket) {
      FMode = TMode::Hunt;
      OnSubpacket(false, 0, "bad data");
      return i;
    }
    if (v >= 0x100) {
      FEnd = v - 0x100;
      FCrcLen = 0;
      FMode = TMode::DataCrc;
      return i;
    }
    buf[FLen++] = uint8_t(v);
  }
  return i;
}

size_t TZmodemReceiver::DataCrc(const uint8_t *p, size_t i, size_t n) {
  const int want = FDataCrc32 ? 4 : 2;
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (SenderCancelled(c)) return i + 1;
    int v;
    if (FEscape) {
      if (IsFlowControl(c)) continue; // between ZDLE and its byte, too
      FEscape = false;
      v = Unescape(c);
      if (v < 0 || v >= 0x100) {
        FMode = TMode::Hunt;
        OnSubpacket(false, 0, "bad data");
        return i + 1;
      }
    } else if (c == ZDLE) {
      FEscape = true;
      continue;
    } else if (IsFlowControl(c)) {
      continue;
    } else {
      v = c;
    }
    FCrc[FCrcLen++] = uint8_t(v);
    if (FCrcLen == want) {
      const uint8_t end = uint8_t(FEnd);
      bool good;
      if (FDataCrc32)
        good = ~Crc32(&end, 1, Crc32(FBuf.data(), FLen)) == Pos(FCrc);
      else
        good = Crc16(&end, 1, Crc16(FBuf.data(), FLen)) == (FCrc[0] << 8 | FCrc[1]);
      FMode = TMode::Hunt;
      OnSubpacket(good, FEnd, "bad data check");
      return i + 1;
    }
  }
  return i;
}

void TZmodemReceiver::BadFrame(const char *What) {
  qCDebug(lcPortsTransfer) << What << "at" << FOffset << "errors" << FErrors + 1;
  ++FErrorsSeen;
  if (++FErrors > FOpt.ErrorLimit) {
    Fail(TTransferState::Failed,
         QStringLiteral("Too many errors on the line (%1 in a row, last: %2)%3")
             .arg(FErrors)
             .arg(QLatin1String(What))
             .arg(FInFile ? " receiving " + FileText() + " at byte " + QString::number(FOffset) : QString()));
    return;
  }
  FMode = TMode::Hunt;
  FHuntStage = 0;
  if (FInFile && FCheckingHeld) {
    SendPos(ZCRC, uint32_t(FOffset));
  } else if (FInFile) {
    ++FRecoveries;
    SendPos(ZRPOS, uint32_t(FOffset));
  } else {
    const uint8_t zero[4] = {};
    SendHeader(ZNAK, zero);
  }
}

void TZmodemReceiver::OnHeader(int Type, const uint8_t *Hdr) {
  qCDebug(lcPortsTransfer) << "header" << Type << Pos(Hdr) << "at" << FOffset;
  FGarbage = 0;
  static const uint8_t zero[4] = {};
  switch (Type) {
  case ZRQINIT:
    if (!FInFile) SendInit();
    break;
  case ZSINIT:
    ExpectData(TDataFor::Sinit);
    break;
  case ZFILE:
    ExpectData(TDataFor::FileInfo);
    break;
  case ZCOMMAND:
    ExpectData(TDataFor::Command);
    break;
  case ZDATA:
    if (!FInFile || FCheckingHeld) {
      BadFrame("data before a file");
    } else if (Pos(Hdr) != uint32_t(FOffset)) {
      BadFrame("data out of place");
    } else {
      FAwaitSync = false;
      ExpectData(TDataFor::File);
    }
    break;
  case ZEOF:
    // An end at another place may have left before our ZRPOS, the data then follows it;
    // with no ZRPOS pending, data went by unseen.
    if (FInFile && Pos(Hdr) != uint32_t(FOffset) && !FAwaitSync) {
      BadFrame("end after lost data");
    } else if (FInFile && Pos(Hdr) == uint32_t(FOffset)) {
      CloseFile(true);
      if (FState != TTransferState::Running) return;
      ++FFilesDone;
      FErrors = 0;
      FSilences = 0;
      SendInit();
    }
    break;
  case ZSKIP:
    if (FInFile) {
      FIncomplete = FName;
      CloseFile(false);
      SendInit();
    }
    break;
  case ZFIN:
    if (FInFile) FIncomplete = FName;
    CloseFile(false);
    if (FState != TTransferState::Running) return;
    SendHeader(ZFIN, zero);
    FMode = TMode::Done;
    if (FIncomplete.isEmpty()) {
      FState = TTransferState::Done;
    } else {
      FState = TTransferState::Failed;
      FError = "The ZMODEM sender ended without sending all of \"" + FIncomplete + u'"';
    }
    break;
  case ZNAK:
    if (!FLastHeader.isEmpty()) FOut += FLastHeader;
    break;
  case ZFREECNT: {
    const uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    SendHeader(ZACK, unknown);
    break;
  }
  case ZCHALLENGE:
    SendHeader(ZACK, Hdr);
    break;
  case ZCRC:
    if (FInFile && FCheckingHeld) OnSenderCrc(Pos(Hdr));
    break;
  case ZABORT:
  case ZCAN:
  case ZFERR:
    Fail(TTransferState::Failed,
         "The ZMODEM sender aborted the transfer" + (FInFile ? " of " + FileText() : QString()));
    break;
  default:
    break; // our own frame types echoed, or ones a receiver ignores
  }
}

void TZmodemReceiver::OnSubpacket(bool Good, int End, const char *Why) {
  const TDataFor what = FDataFor;
  FDataFor = TDataFor::None;
  FLastCrc32 = FDataCrc32;
  if (!Good) {
    BadFrame(Why);
    return;
  }
  FSilences = 0;
  static const uint8_t zero[4] = {};
  switch (what) {
  case TDataFor::None:
    break;
  case TDataFor::Sinit:
    SendHeader(ZACK, zero);
    break;
  case TDataFor::Command: {
    // A remote command is never run.
    const uint8_t refused[4] = {1, 0, 0, 0};
    SendHeader(ZCOMPL, refused);
    break;
  }
  case TDataFor::FileInfo:
    OnFileInfo();
    break;
  case TDataFor::File: {
    if (FLen > 0) {
      QString error;
      if (!FSink.WriteData(QByteArrayView(FBuf.data(), qsizetype(FLen)), error)) {
        Fail(TTransferState::Failed, error.isEmpty() ? "Cannot write " + FileText() : error);
        return;
      }
      FOffset += int64_t(FLen);
      FErrors = 0;
      ++FBlocksTaken;
    }
    if (FOffset > 0xFFFFFFFFll) {
      Fail(TTransferState::Failed, FileText() + " is larger than ZMODEM can carry (4 GB)");
      return;
    }
    if (End == ZCRCQ || End == ZCRCW) SendPos(ZACK, uint32_t(FOffset));
    if (End == ZCRCG || End == ZCRCQ) ExpectData(TDataFor::File);
    break;
  }
  }
}

void TZmodemReceiver::OnFileInfo() {
  const char *b = reinterpret_cast<const char *>(FBuf.data());
  const size_t nameLen = strnlen(b, FLen);
  const QString name = DecodeAnsi(QByteArray(b, qsizetype(nameLen)));
  if (FInFile) {
    // The sender missed our ZRPOS and sent the header again; while we check a held part, a
    // sender that knows no ZCRC answers so too, and the file starts over.
    if (name == FName) {
      if (FCheckingHeld)
        RestartFile();
      else
        SendPos(ZRPOS, uint32_t(FOffset));
      return;
    }
    FIncomplete = FName;
    CloseFile(false);
    if (FState != TTransferState::Running) return;
  }
  int64_t size = -1;
  size_t k = nameLen + 1;
  if (k < FLen && b[k] >= '0' && b[k] <= '9') {
    size = 0;
    for (; k < FLen && b[k] >= '0' && b[k] <= '9' && size < (int64_t(1) << 50); ++k)
      size = size * 10 + (b[k] - '0');
  }
  FName = name;
  FSize = size;
  QString error;
  const int64_t offset = FSink.BeginFile(name, size, error);
  if (offset < 0) {
    Fail(TTransferState::Failed, error.isEmpty() ? "Cannot take " + FileText() : error);
    return;
  }
  FInFile = true;
  FOffset = offset;
  FErrors = 0;
  FSilences = 0;
  if ((size >= 0 && offset > size) || offset > 0xFFFFFFFFll) {
    Fail(TTransferState::Failed, QStringLiteral("The part of %1 held here (%2 bytes) is longer than the sender's file")
                                     .arg(FileText())
                                     .arg(offset));
    return;
  }
  FCheckingHeld = offset > 0 && FSink.HeldCrc32(offset, FHeldCrc);
  if (FCheckingHeld)
    SendPos(ZCRC, uint32_t(offset));
  else
    SendPos(ZRPOS, uint32_t(offset));
}

void TZmodemReceiver::OnSenderCrc(uint32_t Crc) {
  if (Crc == FHeldCrc) {
    FCheckingHeld = false;
    SendPos(ZRPOS, uint32_t(FOffset));
  } else {
    qCDebug(lcPortsTransfer) << "held part differs" << FOffset;
    RestartFile();
  }
}

// The held part cannot be trusted: the whole file comes again.
void TZmodemReceiver::RestartFile() {
  FCheckingHeld = false;
  QString error;
  if (!FSink.DiscardHeld(error)) {
    Fail(TTransferState::Failed, error.isEmpty() ? "Cannot start " + FileText() + " again" : error);
    return;
  }
  FOffset = 0;
  SendPos(ZRPOS, 0);
}
