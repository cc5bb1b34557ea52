#include "SimProtocols.h"
#include "Clock.h"

using namespace Qt::StringLiterals;

namespace {
constexpr char SOH = 1, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, NAK = 21, CAN = 24;
// An instrument waits this long for the receiver's answer to a block before sending it again.
constexpr uint64_t kKmodemAnswerMs = 10000;
constexpr uint64_t kReplyMs = 20;

const char *const kFaultNames[] = {"CorruptByte", "LostAck", "DropBlock", "StrayBytes", "Silent", "ShortCapture"};
static_assert(std::size(kFaultNames) == std::size(AllSimProtocolFaults));

// Stray bytes: no SOH among them, and an ETX so a reply assembled by ETX is cut in the wrong place.
const QByteArray kStray("\xFE~\x03\x7F", 4);
// Between Kmodem blocks no ETX: that would end the transfer rather than disturb it.
const QByteArray kStrayKmodem("\xFE~\x7F", 3);
} // namespace

QString SimProtocolFaultName(TSimProtocolFault Fault) { return QString::fromLatin1(kFaultNames[int(Fault)]); }

bool SimProtocolFaultFromName(const QString &Name, TSimProtocolFault &Fault) {
  for (TSimProtocolFault f : AllSimProtocolFaults)
    if (SimProtocolFaultName(f).compare(Name, Qt::CaseInsensitive) == 0) {
      Fault = f;
      return true;
    }
  return false;
}

bool SimProtocolKindFromName(const QString &Name, TSimProtocolKind &Kind) {
  const QString n = Name.toLower();
  if (n == u"binary"_s)
    Kind = TSimProtocolKind::Binary;
  else if (n == u"kmodem"_s)
    Kind = TSimProtocolKind::Kmodem;
  else if (n == u"qhtjwc"_s || n == u"kmodemjwc"_s)
    Kind = TSimProtocolKind::Qhtjwc;
  else
    return false;
  return true;
}

QByteArray SimBinaryJunk() { return QByteArray("#DUMP\r\n\x00\xFE junk Logger\r\n", 22); }
QByteArray SimBinaryMarker() { return "Logger Firmware V3.02 SN 10417\r\n"; }
QByteArray SimBinaryPayload(const QByteArray &Data) { return SimBinaryMarker() + Data; }

QByteArray SimKmodemFile(const QByteArray &Data) {
  QByteArray d = Data;
  if (d.size() % 128) d.append(128 - d.size() % 128, '\x1A');
  return d;
}

TSimProtocol::TSimProtocol(TSimInstrument &Sim, TSimProtocolKind Kind, TSimProtocolSetup Setup)
    : FSim(Sim), FKind(Kind), FSetup(std::move(Setup)) {}

std::shared_ptr<TSimProtocol> TSimProtocol::Install(TSimInstrument &Sim, TSimProtocolKind Kind,
                                                    TSimProtocolSetup Setup) {
  auto p = std::make_shared<TSimProtocol>(Sim, Kind, std::move(Setup));
  Sim.OnRawInput = [p](QByteArrayView Bytes) { p->Input(Bytes); };
  return p;
}

bool TSimProtocol::Strike(TSimProtocolFault Fault, int File, int Block) {
  const unsigned bit = 1u << unsigned(Fault);
  if (!FSetup.Has(Fault) || (FStruck & bit) || File != FSetup.FaultFile || Block != FSetup.FaultAt) return false;
  FStruck |= bit;
  return true;
}

void TSimProtocol::Input(QByteArrayView Bytes) {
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
    for (const char c : Bytes)
      KmodemInput(c);
    break;
  case TSimProtocolKind::Qhtjwc:
    JwcInput(Bytes);
    break;
  }
}

// ---- binary ----

void TSimProtocol::BinaryInput(QByteArrayView Bytes) {
  FIn += Bytes;
  if (!FIn.contains(FSetup.Command)) return;
  FIn.clear();
  ++Commands;
  if (FStep != TStep::Command || FSetup.Files.isEmpty()) return; // a dump runs already
  FStep = TStep::Finished;
  QByteArray payload = SimBinaryPayload(FSetup.Files.first().Data);
  if (Strike(TSimProtocolFault::ShortCapture, FSetup.FaultFile, FSetup.FaultAt)) payload.chop(1);
  if (Strike(TSimProtocolFault::DropBlock, FSetup.FaultFile, FSetup.FaultAt)) payload.truncate(payload.size() / 2);
  // the logger answers after the receiver's settle time, with its own chatter first
  Out(SimBinaryJunk(), 700);
  Out(payload);
  Done = true;
}

// ---- kmodem ----

void TSimProtocol::KmodemInput(char c) {
  if (c == CAN && FStep != TStep::Command) {
    Cancelled = true;
    FStep = TStep::Finished;
    ++FGeneration;
    return;
  }
  switch (FStep) {
  case TStep::Command: {
    FIn += c;
    const bool alt = FSetup.Command.compare("#027", Qt::CaseInsensitive) == 0 && FIn.contains("#026");
    if (!FIn.contains(FSetup.Command) && !alt) return;
    FIn.clear();
    ++Commands;
    if (FSetup.Files.isEmpty()) {
      Out(QByteArray(1, ETX), kReplyMs);
      FStep = TStep::Finished;
      return;
    }
    FFile = 0;
    if (Strike(TSimProtocolFault::StrayBytes, FFile, -1)) Out(kStrayKmodem, kReplyMs);
    Out(QByteArray(1, ENQ), kReplyMs);
    FStep = TStep::EnqAck;
    break;
  }
  case TStep::EnqAck:
    if (c == ACK) {
      Out(" "_ba + QByteArray::number(FSetup.Files[FFile].Number) + "\r\n", kReplyMs);
      FStep = TStep::LineAck;
    }
    break;
  case TStep::LineAck:
    if (c == NAK) {
      FBlock = 0;
      FStep = TStep::BlockAck;
      KmodemBlock(false);
    }
    break;
  case TStep::BlockAck:
    if (c == ACK) {
      ++FGeneration;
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
      KmodemBlock(true);
    }
    break;
  case TStep::EotAck:
    if (c == ACK) {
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

void TSimProtocol::KmodemNext() {
  const QByteArray data = SimKmodemFile(FSetup.Files[FFile].Data);
  if (Strike(TSimProtocolFault::ShortCapture, FFile, FBlock)) {
    Out(QByteArray(1, ETX), kReplyMs); // the logger stops inside the file
    FStep = TStep::Finished;
    return;
  }
  if (FBlock * 128 < data.size()) {
    KmodemBlock(false);
  } else {
    Out(QByteArray(1, EOT), kReplyMs);
    FStep = TStep::EotAck;
  }
}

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
  if (Again) {
    ++Resends;
  } else {
    if (Strike(TSimProtocolFault::StrayBytes, FFile, FBlock)) Out(kStrayKmodem, kReplyMs);
    if (Strike(TSimProtocolFault::CorruptByte, FFile, FBlock)) packet[8] = char(packet[8] ^ 0x55);
    if (Strike(TSimProtocolFault::DropBlock, FFile, FBlock)) packet.chop(20);
  }
  Out(packet, kReplyMs);
  const int gen = ++FGeneration;
  FSim.At(Clock().Milliseconds() + kKmodemAnswerMs, [this, gen, alive = FAlive] {
    if (*alive && gen == FGeneration && FStep == TStep::BlockAck) KmodemBlock(true);
  });
}

// ---- qhtjwc ----

void TSimProtocol::JwcInput(QByteArrayView Bytes) {
  FIn += Bytes;
  while (!FIn.isEmpty()) {
    if (FAsleep) {
      const char c = FIn[0];
      FIn.remove(0, 1);
      if (c == '#') {
        FAsleep = false;
        FStep = TStep::Awake;
        Out(QByteArray(1, NAK) + "\r\n", kReplyMs);
      }
      continue;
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
      if (!Strike(TSimProtocolFault::LostAck, FSetup.FaultFile, -1)) Out(QByteArray(1, ACK) + "\r\n", kReplyMs);
      continue;
    }
    const char c = FIn[0];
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
  const qsizetype at = qsizetype(Number) * FSetup.ReplyBytes;
  if (at >= file.size()) {
    JwcReply(0x70, {});
    Done = true;
    return;
  }
  if (Strike(TSimProtocolFault::DropBlock, FFile, Number)) return;
  if (Strike(TSimProtocolFault::StrayBytes, FFile, Number)) Out(kStray, kReplyMs);
  // a corrupted byte flips on the way, after the check was made over the true data
  JwcReply(0x90, file.mid(at, FSetup.ReplyBytes), Strike(TSimProtocolFault::CorruptByte, FFile, Number));
}

void TSimProtocol::JwcReply(uint8_t Code, const QByteArray &Data, bool Corrupt) {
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
  if (Corrupt && reply.size() > 6) reply[4] = char(reply[4] ^ 0x5A);
  Out(reply, kReplyMs);
}
