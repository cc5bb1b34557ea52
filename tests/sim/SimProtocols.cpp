/*
 * Plays the instrument's side of a download: Input first checks the Chatter and Silent faults,
 * then hands the bytes to a state machine for the protocol kind, which keeps its place in FStep
 * and gathers partial input in FIn. Replies go out through Out to the instrument's Send with a
 * delay. Resends after a time-out are scheduled with the instrument's At and are ignored once
 * FGeneration has moved on or FAlive is false. Each fault strikes at most once, because Strike
 * records it in FStruck. Install ties the protocol to an instrument, whose raw-input callback
 * keeps the shared pointer.
 */
#include "SimProtocols.h"
#include "AsciiControls.h"
#include "Clock.h"

using namespace Qt::StringLiterals;

namespace {
using namespace Ascii;
// An instrument waits this long for the receiver's answer to a block before sending it again.
constexpr uint64_t kKmodemAnswerMs = 10000;
// Delay of an ordinary reply. JwcReply treats any larger delay as a late reply and schedules it
// apart.
constexpr uint64_t kReplyMs = 20;

// Indexed by the enum's integer value, so the order must follow TSimProtocolFault; the
// static_assert below compares only the counts.
const char *const kProtocolFaultNames[] = {"CorruptByte",  "LostAck",       "DropBlock",   "StrayBytes", "Silent",
                                           "ShortCapture", "CorruptNumber", "LostLineEnd", "BadBlock",   "EotOnCancel",
                                           "SkipEot",      "Chatter",       "DoubleReply", "LateReply",  "SlowWake",
                                           "SlowerWake",   "BannerFirst",   "DumpAtOnce",  "SenderExits", "IgnoreNak"};
// A QHTJWC recorder answers a late reply after the receiver's time-out.
constexpr uint64_t kLateReplyMs = 5300;
static_assert(std::size(kProtocolFaultNames) == std::size(AllSimProtocolFaults));

// Stray bytes: no SOH among them, and an ETX so a reply assembled by ETX is cut in the wrong place.
const QByteArray kStray("\xFE~\x03\x7F", 4);
// Between Kmodem blocks no ETX: that would end the transfer rather than disturb it.
const QByteArray kStrayKmodem("\xFE~\x7F", 3);
} // namespace

// Looks the name up by the fault's integer value in the table above.
QString SimProtocolFaultName(TSimProtocolFault Fault) { return QString::fromLatin1(kProtocolFaultNames[int(Fault)]); }

// Case is ignored, so "lostack" gives LostAck; on false, Fault is left as it was.
bool SimProtocolFaultFromName(const QString &Name, TSimProtocolFault &Fault) {
  for (TSimProtocolFault f : AllSimProtocolFaults)
    if (SimProtocolFaultName(f).compare(Name, Qt::CaseInsensitive) == 0) {
      Fault = f;
      return true;
    }
  return false;
}

// Case is ignored and "kmodemjwc" is a second name for Qhtjwc; on false, Kind is left unchanged.
bool SimProtocolKindFromName(const QString &Name, TSimProtocolKind &Kind) {
  const QString n = Name.toLower();
  if (n == u"binary"_s)
    Kind = TSimProtocolKind::Binary;
  else if (n == u"kmodem"_s)
    Kind = TSimProtocolKind::Kmodem;
  else if (n == u"qhtjwc"_s || n == u"kmodemjwc"_s)
    Kind = TSimProtocolKind::Qhtjwc;
  else if (n == u"ymodemg"_s)
    Kind = TSimProtocolKind::YmodemG;
  else if (n == u"kermit"_s)
    Kind = TSimProtocolKind::Kermit;
  else
    return false;
  return true;
}

// The explicit length keeps the bytes after the embedded NUL, which a plain C-string constructor
// would stop at.
QByteArray SimBinaryJunk() { return QByteArray("#DUMP\r\n\x00\xFE junk Logger\r\n", 22); }
QByteArray SimBinaryMarker() { return "Logger Firmware V3.02 SN 10417\r\n"; }
QByteArray SimBinaryPayload(const QByteArray &Data) { return SimBinaryMarker() + Data; }

QByteArray SimKmodemFile(const QByteArray &Data) {
  QByteArray d = Data;
  // Pads with SUB to the next multiple of 128: 200 bytes gain 56 and become 256. Empty data stays
  // empty, and so sends no block.
  if (d.size() % 128) d.append(128 - d.size() % 128, '\x1A');
  return d;
}

TSimProtocol::TSimProtocol(TSimInstrument &Sim, TSimProtocolKind Kind, TSimProtocolSetup Setup)
    : FSim(Sim), FKind(Kind), FSetup(std::move(Setup)) {}

std::shared_ptr<TSimProtocol> TSimProtocol::Install(TSimInstrument &Sim, TSimProtocolKind Kind,
                                                    TSimProtocolSetup Setup) {
  auto p = std::make_shared<TSimProtocol>(Sim, Kind, std::move(Setup));
  // The callback holds the shared pointer, so the protocol lives as long as the instrument keeps
  // this callback.
  Sim.OnRawInput = [p](QByteArrayView Bytes) { p->Input(Bytes); };
  return p;
}

bool TSimProtocol::Strike(TSimProtocolFault Fault, int File, int Block) {
  const unsigned bit = 1u << unsigned(Fault);
  // True only for a configured fault that has not struck yet, at exactly FaultFile and FaultAt.
  // The binary dump passes FaultFile and FaultAt itself, so there a fault strikes on its first
  // check.
  if (!FSetup.Has(Fault) || (FStruck & bit) || File != FSetup.FaultFile || Block != FSetup.FaultAt) return false;
  FStruck |= bit;
  return true;
}

void TSimProtocol::Chatter() {
  // a reading every second, whatever it is asked
  Out("  12.345,  6.789, 1013.2\r\n");
  // Reschedules itself every 1000 ms with no end.
  FSim.At(Clock().Milliseconds() + 1000, [this] { Chatter(); });
}

void TSimProtocol::Input(QByteArrayView Bytes) {
  // Chatter comes before Silent and before the protocol kind: commands are still counted, but
  // nothing is downloaded. FChattering keeps a second reading timer from starting.
  if (FSetup.Has(TSimProtocolFault::Chatter)) {
    FIn += Bytes;
    if (FIn.contains(FSetup.Command)) {
      ++Commands;
      FIn.clear();
    }
    if (!FChattering) Chatter();
    FChattering = true;
    return;
  }
  if (FSetup.Has(TSimProtocolFault::Silent)) {
    FIn += Bytes;
    if (FIn.contains(FSetup.Command)) {
      ++Commands;
      FIn.clear();
    }
    return;
  }
  switch (FKind) {
  case TSimProtocolKind::Binary:
    BinaryInput(Bytes);
    break;
  case TSimProtocolKind::Kmodem:
    // Kmodem is a state machine that advances one byte at a time.
    for (const char c : Bytes)
      KmodemInput(c);
    break;
  case TSimProtocolKind::Qhtjwc:
    JwcInput(Bytes);
    break;
  case TSimProtocolKind::YmodemG:
  case TSimProtocolKind::Kermit:
    SenderInput(Bytes);
    break;
  }
}

// ---- binary ----

void TSimProtocol::BinaryInput(QByteArrayView Bytes) {
  FIn += Bytes;
  // The command may arrive in pieces or among other bytes, and it is matched anywhere in the
  // buffer.
  if (!FIn.contains(FSetup.Command)) return;
  FIn.clear();
  ++Commands;
  // Only one dump per protocol: the first successful command sets FStep to Finished.
  if (FStep != TStep::Command || FSetup.Files.isEmpty()) return; // a dump runs already
  // The first command only gets a banner after 500 ms. FStep stays at Command, so the next command
  // dumps.
  if (Strike(TSimProtocolFault::BannerFirst, FSetup.FaultFile, FSetup.FaultAt)) {
    Out("Logger V3 awake\r\n", 500); // the first command only wakes it
    return;
  }
  // Has stays true after the strike, so the dump that follows the banner leaves out the echo and
  // pauses before its last bytes.
  const bool banner = FSetup.Has(TSimProtocolFault::BannerFirst);
  FStep = TStep::Finished;
  QByteArray payload = SimBinaryPayload(FSetup.Files.first().Data);
  if (Strike(TSimProtocolFault::ShortCapture, FSetup.FaultFile, FSetup.FaultAt)) payload.chop(1);
  if (Strike(TSimProtocolFault::DropBlock, FSetup.FaultFile, FSetup.FaultAt)) payload.truncate(payload.size() / 2);
  // A negative DumpDelayMs is clamped to 0.
  const uint64_t delay =
      FSetup.Has(TSimProtocolFault::DumpAtOnce) ? 0 : uint64_t(std::max(0, FSetup.DumpDelayMs));
  // the logger answers with its echo and chatter first (when it echoes), then its memory; once
  // woken by an earlier command it dumps without them
  const bool echo = FSetup.Echo && !banner;
  if (echo) Out(SimBinaryJunk(), delay);
  // For a 100-byte payload: 84 bytes go with the dump delay, and the last 16 follow with a 1500 ms
  // delay.
  if (banner && payload.size() > 16) {
    // the woken logger pauses before its last bytes
    Out(payload.chopped(16), echo ? 0 : delay);
    Out(payload.right(16), 1500);
  } else {
    Out(payload, echo ? 0 : delay);
  }
  Done = true;
}

// ---- kmodem ----

void TSimProtocol::KmodemInput(char c) {
  // EotOnCancel applies only while a block waits for its answer. Bumping FGeneration voids that
  // block's pending time-out.
  if (c == CAN && FStep == TStep::BlockAck && FSetup.Has(TSimProtocolFault::EotOnCancel)) {
    // the logger gives the file up and goes on
    Cancelled = true;
    ++FGeneration;
    Out(QByteArray(1, EOT), kReplyMs);
    FStep = TStep::EotAck;
    return;
  }
  // Any other CAN after the command ends the transfer for good.
  if (c == CAN && FStep != TStep::Command) {
    Cancelled = true;
    FStep = TStep::Finished;
    ++FGeneration;
    return;
  }
  switch (FStep) {
  case TStep::Command: {
    FIn += c;
    // With the command "#027", a received "#026" also starts the download.
    const bool alt = FSetup.Command.compare("#027", Qt::CaseInsensitive) == 0 && FIn.contains("#026");
    if (!FIn.contains(FSetup.Command) && !alt) return;
    FIn.clear();
    ++Commands;
    // With no files the logger answers only ETX, which ends the transfer.
    if (FSetup.Files.isEmpty()) {
      Out(QByteArray(1, ETX), kReplyMs);
      FStep = TStep::Finished;
      return;
    }
    FFile = 0;
    // Struck with block -1, so this fault needs FaultAt == -1 and appears only before the first
    // ENQ.
    if (Strike(TSimProtocolFault::StrayBytes, FFile, -1)) Out(kStrayKmodem, kReplyMs);
    Out(QByteArray(1, ENQ), kReplyMs);
    FStep = TStep::EnqAck;
    break;
  }
  case TStep::EnqAck:
    if (c == ACK) {
      // File 3 gives " 3\r\n"; LostLineEnd chops the LF.
      QByteArray line = " "_ba + QByteArray::number(FSetup.Files[FFile].Number) + "\r\n";
      if (StrikeFile(TSimProtocolFault::LostLineEnd, FFile)) line.chop(1);
      Out(line, kReplyMs);
      FStep = TStep::LineAck;
    }
    break;
  case TStep::LineAck:
    // The receiver's NAK asks for the first block.
    if (c == NAK) {
      FBlock = 0;
      FStep = TStep::BlockAck;
      KmodemBlock(false);
    }
    break;
  case TStep::BlockAck:
    if (c == ACK) {
      // Voids the time-out of the block that was just answered.
      ++FGeneration;
      // FBlock does not advance. The block is resent after kKmodemAnswerMs, unless another answer
      // has changed the generation first.
      if (Strike(TSimProtocolFault::LostAck, FFile, FBlock)) {
        // the ACK never reached the logger: it sends the block again after its time-out
        const int gen = FGeneration;
        FSim.At(Clock().Milliseconds() + kKmodemAnswerMs, [this, gen, alive = FAlive] {
          if (*alive && gen == FGeneration && FStep == TStep::BlockAck) KmodemBlock(true);
        });
        return;
      }
      ++FBlock;
      KmodemNext();
    } else if (c == NAK) {
      ++FGeneration;
      // The block is skipped rather than resent, so the receiver never gets it.
      if (Strike(TSimProtocolFault::IgnoreNak, FFile, FBlock)) {
        ++FBlock; // the refused block is never sent again
        KmodemNext();
        return;
      }
      KmodemBlock(true);
    }
    break;
  case TStep::EotAck:
    if (c == ACK) {
      // The ACK of the EOT moves on to the next file's ENQ, or after the last file sends ETX and
      // marks the transfer done.
      if (++FFile < FSetup.Files.size()) {
        Out(QByteArray(1, ENQ), kReplyMs);
        FStep = TStep::EnqAck;
      } else {
        Out(QByteArray(1, ETX), kReplyMs);
        FStep = TStep::Finished;
        Done = true;
      }
    }
    break;
  default:
    break;
  }
}

// FBlock already points at the block to send next. A 300-byte file is padded to 384: blocks 0 to 2
// are sent, and at FBlock 3 the check 384 < 384 fails, so EOT goes out.
void TSimProtocol::KmodemNext() {
  const QByteArray data = SimKmodemFile(FSetup.Files[FFile].Data);
  // ShortCapture is checked before the end-of-file test, so it can also strike at the index just
  // past the last block.
  if (Strike(TSimProtocolFault::ShortCapture, FFile, FBlock)) {
    Out(QByteArray(1, ETX), kReplyMs); // the logger stops inside the file
    FStep = TStep::Finished;
    return;
  }
  if (FBlock * 128 < data.size()) {
    KmodemBlock(false);
  } else if (StrikeFile(TSimProtocolFault::SkipEot, FFile) && FFile + 1 < FSetup.Files.size()) {
    ++FFile; // no EOT: the next file begins
    Out(QByteArray(1, ENQ), kReplyMs);
    FStep = TStep::EnqAck;
  } else {
    Out(QByteArray(1, EOT), kReplyMs);
    FStep = TStep::EotAck;
  }
}

// Packet: SOH, block number (FBlock + 1, wrapping at 256), its complement, 128 data bytes, then an
// 8-bit sum of the data only. Block 0 is numbered 1 with complement 254.
void TSimProtocol::KmodemBlock(bool Again) {
  const QByteArray data = SimKmodemFile(FSetup.Files[FFile].Data).mid(FBlock * 128, 128);
  const uint8_t no = uint8_t(FBlock + 1);
  QByteArray packet(1, SOH);
  packet += char(no);
  packet += char(255 - no);
  packet += data;
  uint8_t sum = 0;
  for (const char c : data)
    sum = uint8_t(sum + uchar(c));
  packet += char(sum);
  // One-shot faults shape only the first send, so a resend is whole unless BadBlock applies.
  if (Again) {
    ++Resends;
  } else {
    if (Strike(TSimProtocolFault::StrayBytes, FFile, FBlock)) Out(kStrayKmodem, kReplyMs);
    // Index 8 is the sixth data byte. It is flipped after the sum was taken, so the checksum no
    // longer matches.
    if (Strike(TSimProtocolFault::CorruptByte, FFile, FBlock)) packet[8] = char(packet[8] ^ 0x55);
    if (Strike(TSimProtocolFault::CorruptNumber, FFile, FBlock)) packet[1] = char(packet[1] ^ 1);
    // Removes the checksum and the last 19 data bytes.
    if (Strike(TSimProtocolFault::DropBlock, FFile, FBlock)) packet.chop(20);
  }
  // Not routed through Strike, so every copy of this block, resends included, is corrupted.
  if (FSetup.Has(TSimProtocolFault::BadBlock) && FFile == FSetup.FaultFile && FBlock == FSetup.FaultAt)
    packet[8] = char(packet[8] ^ 0x55);
  Out(packet, kReplyMs);
  const int gen = ++FGeneration;
  // The resend fires only if no answer has changed the generation, the step is still BlockAck and
  // the protocol still exists.
  FSim.At(Clock().Milliseconds() + kKmodemAnswerMs, [this, gen, alive = FAlive] {
    if (*alive && gen == FGeneration && FStep == TStep::BlockAck) KmodemBlock(true);
  });
}

// ---- qhtjwc ----

uint64_t TSimProtocol::WakeDelayMs() const {
  // SlowerWake takes precedence over SlowWake; with neither, the wake-up is immediate.
  return FSetup.Has(TSimProtocolFault::SlowerWake) ? 1000 : FSetup.Has(TSimProtocolFault::SlowWake) ? 300 : 0;
}

void TSimProtocol::JwcInput(QByteArrayView Bytes) {
  FIn += Bytes;
  // While waking, bytes collect unread; the timer set at wake-up calls back with no bytes to
  // process them.
  if (!FAsleep && Clock().Milliseconds() < FAwakeAt) return; // still waking: the bytes wait in its buffer
  while (!FIn.isEmpty()) {
    // Asleep, every byte but '#' is thrown away; '#' wakes it with NAK CR LF.
    if (FAsleep) {
      const char c = FIn[0];
      FIn.remove(0, 1);
      if (c == '#') {
        FAsleep = false;
        FStep = TStep::Awake;
        // On a slow wake the NAK is delayed and parsing stops; the bytes still buffered wait for
        // the timer.
        if (const uint64_t wake = WakeDelayMs()) {
          FAwakeAt = Clock().Milliseconds() + wake;
          Out(QByteArray(1, NAK) + "\r\n", wake);
          FSim.At(FAwakeAt, [this] { JwcInput({}); });
          return;
        }
        Out(QByteArray(1, NAK) + "\r\n", kReplyMs);
      }
      continue;
    }
    // The comparison includes the CR, so only a command that ends in CR can pass here. A matching
    // line then falls through to the search below and is found at offset 0.
    if (FStep == TStep::Awake && WakeDelayMs()) {
      // a slow recorder takes its command line as it comes: anything before the command spoils it
      if (FIn.contains(char(ETX)) || FIn.contains(char(CAN))) {
        FIn.clear();
        FAsleep = true;
        return;
      }
      // its command line ends at CR: a line that is not the command is refused without an answer
      const qsizetype cr = FIn.indexOf('\r');
      if (cr < 0) return;
      if (FIn.left(cr + 1) != FSetup.Command) {
        FIn.remove(0, cr + 1);
        continue;
      }
    }
    if (FStep == TStep::Awake) {
      const qsizetype at = FIn.indexOf(FSetup.Command);
      if (at < 0) {
        // only the command's beginning can still grow into it
        if (FIn.size() > FSetup.Command.size()) FIn = FIn.right(FSetup.Command.size());
        if (FIn.contains(char(ETX)) || FIn.contains(char(CAN))) {
          FIn.clear();
          FAsleep = true;
        }
        return;
      }
      FIn.remove(0, at + FSetup.Command.size());
      ++Commands;
      FStep = TStep::Requests;
      // With LostAck the ACK is never sent, yet the step moves to Requests anyway.
      if (!Strike(TSimProtocolFault::LostAck, FSetup.FaultFile, -1)) Out(QByteArray(1, ACK) + "\r\n", kReplyMs);
      continue;
    }
    const char c = FIn[0];
    // A request is 8 bytes: SOH, length 8, code, its complement, number high and low, checksum,
    // ETX, all summing to 0 mod 256. A frame that fails these checks loses only its first byte, so
    // parsing resyncs on the next one.
    if (c == SOH) {
      if (FIn.size() < 8) return;
      const QByteArray r = FIn.left(8);
      uint8_t sum = 0;
      for (const char b : r)
        sum = uint8_t(sum + uchar(b));
      const uint8_t code = uchar(r[2]);
      if (r[1] == 8 && uchar(r[3]) == 255 - code && r[7] == ETX && sum == 0) {
        FIn.remove(0, 8);
        JwcRequest(code, (uchar(r[4]) << 8) | uchar(r[5]));
        continue;
      }
    } else if (c == ETX || c == CAN || c == '#') {
      // the receiver ended or starts again with the wake-up
      FAsleep = c != '#';
      FStep = c == '#' ? TStep::Awake : TStep::Command;
      if (c == '#') Out(QByteArray(1, NAK) + "\r\n", kReplyMs);
      if (c == CAN) Cancelled = true;
    }
    FIn.remove(0, 1);
  }
}

void TSimProtocol::JwcRequest(uint8_t Code, int Number) {
  // 0x40 selects a file by the low 16 bits of its number, and the last match wins. An unknown
  // number gets no reply and sets FFile to -1, so block requests are ignored until a known file is
  // selected.
  if (Code == 0x40) {
    FileRequests << Number;
    FFile = -1;
    for (int i = 0; i < FSetup.Files.size(); ++i)
      if ((FSetup.Files[i].Number & 0xFFFF) == Number) FFile = i;
    if (FFile >= 0) JwcReply(0x06, {});
    return;
  }
  if (Code != 0x50 || FFile < 0) return;
  BlockRequests << Number;
  const QByteArray &file = FSetup.Files[FFile].Data;
  // Block numbers count ReplyBytes-sized pieces: with 64, block 3 starts at byte 192. A start past
  // the end answers 0x70 and marks the transfer done.
  const qsizetype at = qsizetype(Number) * FSetup.ReplyBytes;
  if (at >= file.size()) {
    JwcReply(0x70, {});
    Done = true;
    return;
  }
  // DropBlock here means no reply at all; the block counts as requested all the same.
  if (Strike(TSimProtocolFault::DropBlock, FFile, Number)) return;
  if (Strike(TSimProtocolFault::StrayBytes, FFile, Number)) Out(kStray, kReplyMs);
  const bool late = Strike(TSimProtocolFault::LateReply, FFile, Number);
  const bool twice = Strike(TSimProtocolFault::DoubleReply, FFile, Number);
  // a corrupted byte flips on the way, after the check was made over the true data
  JwcReply(0x90, file.mid(at, FSetup.ReplyBytes), Strike(TSimProtocolFault::CorruptByte, FFile, Number),
           late ? kLateReplyMs : kReplyMs, twice ? 2 : 1);
}

// Frame: SOH, length 6 + data size, code, complement, data, a checksum that makes every byte
// including ETX sum to 0, then ETX. For code 0x06 with no data: 1+6+6+249 = 262, which gives 6;
// adding ETX gives 9, so the checksum is 247.
void TSimProtocol::JwcReply(uint8_t Code, const QByteArray &Data, bool Corrupt, uint64_t DelayMs, int Times) {
  QByteArray reply;
  reply += SOH;
  reply += char(6 + Data.size());
  reply += char(Code);
  reply += char(255 - Code);
  reply += Data;
  uint8_t sum = 0;
  for (const char b : reply)
    sum = uint8_t(sum + uchar(b));
  reply += char(uint8_t(256 - uint8_t(sum + ETX)));
  reply += ETX;
  // Index 4 is the first data byte; a reply with no data is 6 bytes and is left alone.
  if (Corrupt && reply.size() > 6) reply[4] = char(reply[4] ^ 0x5A);
  // The late path schedules a single copy and does not use Times.
  if (DelayMs > kReplyMs) {
    // a late reply does not hold back the answers to later requests
    FSim.At(Clock().Milliseconds() + DelayMs, [this, reply] { Out(reply); });
    return;
  }
  for (int i = 0; i < Times; ++i)
    Out(reply, DelayMs);
}

// ---- the instrument's own senders ----

namespace {
// CRC-16 with polynomial 0x1021 and initial value 0, most significant bit first, as in XMODEM-CRC.
uint16_t Crc16(QByteArrayView Data) {
  uint16_t crc = 0;
  for (const char b : Data) {
    crc = uint16_t(crc ^ (uint8_t(b) << 8));
    for (int i = 0; i < 8; ++i)
      crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}
// Kermit's tochar: adds 32 so that small numbers become printable.
char ToChar(int X) { return char(X + 32); }
} // namespace

void TSimProtocol::SenderInput(QByteArrayView Bytes) {
  if (FStep == TStep::Command) {
    FIn += Bytes;
    // Unmatched input is trimmed to its last 64 bytes once it passes 256, so chatter cannot grow
    // the buffer without limit.
    if (!FIn.contains(FSetup.Command) || FSetup.Files.isEmpty()) {
      if (FIn.size() > 256) FIn = FIn.right(64);
      return;
    }
    ++Commands;
    FIn.clear();
    // One file per command, taken in turn and starting again after the last.
    FFile = FServed % int(FSetup.Files.size());
    FKAt = 0;
    if (FKind == TSimProtocolKind::Kermit) {
      FStep = TStep::Awake; // S sent, its answer awaited
      FKSeq = 0;
      // MAXL 94, TIME 5, NPAD 0, PADC, EOL CR, QCTL "#"; block check 1
      KermitSend('S', QByteArray() + ToChar(94) + ToChar(5) + ToChar(0) + '@' + ToChar(13) + '#');
    } else {
      FStep = TStep::EnqAck; // waiting for the receiver's "G"
    }
    return;
  }
  if (FKind == TSimProtocolKind::YmodemG) {
    for (const char c : Bytes)
      YmodemInput(c);
    return;
  }
  FIn += Bytes;
  // Kermit packets run from SOH to CR; the CR is dropped. Leftover bytes wait, and the loop stops
  // once SenderExit has gone back to Command.
  for (qsizetype at; (at = FIn.indexOf(char(SOH))) >= 0;) {
    const qsizetype end = FIn.indexOf('\r', at);
    if (end < 0) return;
    const QByteArray packet = FIn.mid(at, end - at);
    FIn.remove(0, end + 1);
    KermitInput(packet);
    if (FStep == TStep::Command) return;
  }
}

// Back at the prompt; the next download command starts the next sender.
void TSimProtocol::SenderExit() {
  // Done is set once as many commands have been served as there are files.
  ++FServed;
  FStep = TStep::Command;
  FIn.clear();
  if (FServed >= FSetup.Files.size()) Done = true;
  Out("\r\n" + FSim.PromptBytes(), kReplyMs);
}

void TSimProtocol::YmodemBlock(int Number, const QByteArray &Data) {
  // Data over 128 bytes gets STX and is padded to 1024, otherwise SOH and 128. Block 0 is padded
  // with NUL, data blocks with SUB. For 300 bytes: STX plus 724 SUB bytes. The CRC follows high
  // byte first.
  QByteArray b(1, Data.size() > 128 ? STX : SOH);
  b += char(Number & 0xFF);
  b += char(255 - (Number & 0xFF));
  QByteArray d = Data;
  d.append((Data.size() > 128 ? 1024 : 128) - Data.size(), Number == 0 ? '\0' : '\x1A');
  const uint16_t crc = Crc16(d);
  b += d;
  b += char(crc >> 8);
  b += char(crc & 0xFF);
  Out(b);
}

void TSimProtocol::YmodemInput(char c) {
  // Either 'G' or 'C' counts as the receiver's request.
  const bool request = c == 'G' || c == 'C';
  const TSimDownloadFile &f = FSetup.Files[FFile];
  // Order: a request brings block 0 (name, NUL, size); the next request brings every data block
  // and EOT without waiting; an ACK ends the file; a further request gets an empty block 0, which
  // ends the batch.
  if (FStep == TStep::EnqAck && request) {
    YmodemBlock(0, f.SentName() + '\0' + QByteArray::number(f.Data.size()));
    FStep = TStep::LineAck;
  } else if (FStep == TStep::LineAck && request) {
    // the whole file without waiting (streaming), then EOT
    int n = 1;
    // Block numbers wrap past 255 through the mask in YmodemBlock; a last chunk of up to 128 bytes
    // goes out as an SOH block.
    for (qsizetype at = 0; at < f.Data.size(); at += 1024)
      YmodemBlock(n++, f.Data.mid(at, 1024));
    Out(QByteArray(1, EOT));
    FStep = TStep::EotAck;
  } else if (FStep == TStep::EotAck && c == ACK) {
    if (FSetup.Has(TSimProtocolFault::SenderExits)) {
      SenderExit(); // no end of batch
    } else {
      FStep = TStep::Finished; // the end of batch on the next request
    }
  } else if (FStep == TStep::Finished && request) {
    YmodemBlock(0, QByteArray());
    SenderExit();
  } else if (c == CAN) {
    Cancelled = true;
    SenderExit();
  }
}

// Control bytes (low 7 bits under 32, or 127) go out as '#' plus the byte XOR 64, so CR becomes
// "#M", and '#' itself is prefixed with '#'. Encoding stops once 80 characters are out, so a
// packet can hold 81. Used returns how many input bytes were consumed.
QByteArray TSimProtocol::KermitEncode(const QByteArray &Data, qsizetype &Used) const {
  QByteArray out;
  Used = 0;
  while (Used < Data.size() && out.size() < 80) {
    const uchar b = uchar(Data[Used++]);
    const uchar low = b & 0x7F;
    if (low < 32 || low == 127)
      out += '#', out += char(b ^ 64);
    else if (low == '#')
      out += '#', out += char(b);
    else
      out += char(b);
  }
  return out;
}

void TSimProtocol::KermitSend(char Type, const QByteArray &Data) {
  QByteArray p;
  // LEN counts SEQ, TYPE, the data and the one-character check.
  p += ToChar(int(Data.size()) + 3);
  p += ToChar(FKSeq);
  p += Type;
  p += Data;
  int s = 0;
  for (const char c : p)
    s += uchar(c);
  // Type-1 block check: the sum plus its top two bits, folded into 6 bits.
  p += ToChar((s + ((s & 192) >> 6)) & 63);
  // Kept whole so that a NAK or a wrong sequence can resend it unchanged.
  FKLast = char(SOH) + p + '\r';
  Out(FKLast, kReplyMs);
}

void TSimProtocol::KermitInput(const QByteArray &Packet) {
  // Packet[0] is SOH, then LEN, SEQ and TYPE; anything shorter is ignored.
  if (Packet.size() < 4) return;
  const int seq = uchar(Packet[2]) - 32;
  const char type = Packet[3];
  if (type == 'E') {
    Cancelled = true;
    SenderExit();
    return;
  }
  // A NAK, or an answer with another sequence number, resends the last packet.
  if (type == 'N' || seq != FKSeq) {
    Out(FKLast, kReplyMs); // send again
    return;
  }
  if (type != 'Y') return;
  const TSimDownloadFile &f = FSetup.Files[FFile];
  // Sequence numbers run mod 64.
  FKSeq = (FKSeq + 1) & 63;
  switch (FStep) {
  // Steps: the S answer brings F; then D packets until the data is used up, then Z; the Z answer
  // brings B, or an exit under SenderExits; the B answer exits.
  case TStep::Awake: // S answered: the file's name
    FStep = TStep::LineAck;
    KermitSend('F', f.SentName());
    break;
  case TStep::LineAck:
  case TStep::BlockAck:
    if (FKAt < f.Data.size()) {
      FStep = TStep::BlockAck;
      qsizetype used = 0;
      const QByteArray d = KermitEncode(f.Data.mid(FKAt), used);
      FKAt += used;
      KermitSend('D', d);
    } else {
      FStep = TStep::EotAck;
      KermitSend('Z', {});
    }
    break;
  case TStep::EotAck: // the file is complete
    if (FSetup.Has(TSimProtocolFault::SenderExits)) {
      SenderExit(); // no B packet
    } else {
      FStep = TStep::Finished;
      KermitSend('B', {});
    }
    break;
  case TStep::Finished:
    SenderExit();
    break;
  default:
    break;
  }
}
