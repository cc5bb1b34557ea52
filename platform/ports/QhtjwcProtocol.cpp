/*
 * Downloads one numbered file from a recorder with checksummed request/reply frames, on top of the
 * shared protocol base. StartTransfer wakes the recorder with "#"s until a NAK packet comes;
 * NakReceived then sends the command, and its ACK leads to a file request and then block requests
 * numbered from 0. Ask only records a request; Idle sends it once the line has been quiet long
 * enough. Replies are joined in FBuffer and checked in ProcessPacket, which writes a block,
 * finishes, or hands the case to Retry, as DataTimeout does.
 */
#include "QhtjwcProtocol.h"
#include "AsciiControls.h"

namespace {
using namespace Ascii;
constexpr uint8_t kAccepted = 0x06, kData = 0x90, kEnd = 0x70, kFile = 0x40, kBlock = 0x50;
} // namespace

// Packets are offered bytes in this order: NAK and ACK take 3 bytes from their start byte, SFN
// takes anything up to and including ETX. Ticks(91) is 91 * 60000 / 1092 = 5000 ms.
TQhtjwcProtocol::TQhtjwcProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings)
    : TOwnProtocol(Sink, std::move(Settings)) {
  TDataPacket nak;
  nak.Start = QByteArray(1, NAK);
  nak.Size = 3;
  nak.TimeoutMs = Ticks(91);
  nak.OnTimeout = [this] { DataTimeout(FNAK); };
  nak.OnPacket = [this](const QByteArray &d) { NakReceived(d); };
  FNAK = FPackets.Add(std::move(nak));
  TDataPacket ack;
  ack.Start = QByteArray(1, ACK);
  ack.Size = 3;
  ack.TimeoutMs = Ticks(91);
  ack.AutoEnable = true;
  ack.OnTimeout = [this] { DataTimeout(FACK); };
  ack.OnPacket = [this](const QByteArray &d) { AckReceived(d); };
  FACK = FPackets.Add(std::move(ack));
  TDataPacket sfn;
  sfn.End = QByteArray(1, ETX);
  sfn.TimeoutMs = Ticks(91);
  sfn.AutoEnable = true;
  sfn.OnTimeout = [this] { DataTimeout(FSFN); };
  sfn.OnPacket = [this](const QByteArray &d) { PacketData(d); };
  FSFN = FPackets.Add(std::move(sfn));
}

// r[6] is still 0 while summing, so 256 - sum makes all eight bytes add to 0 mod 256; a sum of 0
// gives 256, which wraps to 0.
QByteArray TQhtjwcProtocol::Request(uint8_t Code, int Number) {
  QByteArray r(8, 0);
  r[0] = SOH;
  r[1] = 8;
  r[2] = char(Code);
  r[3] = char(255 - Code);
  r[4] = char((Number >> 8) & 0xFF);
  r[5] = char(Number & 0xFF);
  uint8_t sum = 0;
  r[7] = ETX;
  for (const char c : r)
    sum = uint8_t(sum + uchar(c));
  r[6] = char(uint8_t(256 - sum));
  return r;
}

void TQhtjwcProtocol::StartTransfer() {
  State = TKModem_State::ksReject;
  FileNo = FSettings.FileNo;
  SetStatus(QStringLiteral("Initializing: ") + TrimmedName(FSettings.Name));
  FPackets.DisableAll();
  // AckReceived and a finished file clear auto-enable, so a restart from Retry has to set it
  // again.
  FPackets[FACK].AutoEnable = true;
  FPackets[FSFN].AutoEnable = true;
  Purge();
  Send(QByteArray(1, CAN));
  FBuffer.clear();
  FAsking = false;
  Enable(FNAK);
  // wake-up: "#" every 200 ms until the NAK comes (Idle sends them)
  FWaking = true;
  FWakes = 0;
  FWakeSince = FNextWake = Cursor();
}

uint64_t TQhtjwcProtocol::QuietMs() const {
  // a reply's bytes follow each other closely; a gap of a few characters ends it
  const uint64_t baud = uint64_t(FSettings.BaudRate > 0 ? FSettings.BaudRate : 9600);
  // Three 10-bit characters: at 9600 baud 30000 / 9600 = 3 ms, which the 20 ms floor replaces;
  // only below 1500 baud does it count, 1200 giving 25 ms.
  return std::max<uint64_t>(20, 3 * 10 * 1000 / baud);
}

void TQhtjwcProtocol::DataAvailable(QByteArrayView Bytes) {
  (void)Bytes;
  // FLastRx lets Idle see the line go quiet; FAnswerMs keeps the longest delay seen from a request
  // to its first byte.
  FLastRx = Now();
  if (FAwaitFirst) {
    FAwaitFirst = false;
    FAnswerMs = std::max(FAnswerMs, Now() - FRequestAt);
  }
}

void TQhtjwcProtocol::Ask(uint8_t Code, int Number, uint64_t QuietFor) {
  FAsking = true;
  FAskCode = Code;
  FAskNumber = Number;
  FAskQuiet = QuietFor;
  FPackets.Disable(FSFN);
  FBuffer.clear();
}

uint64_t TQhtjwcProtocol::IdleDueMs() const {
  // Never before Now, so a quiet time already past makes Idle due at once.
  if (FAsking) return std::max(FLastRx + FAskQuiet, Now());
  if (FWaking) return FNextWake;
  return UINT64_MAX;
}

void TQhtjwcProtocol::Idle() {
  if (FAsking) {
    // Also holds until every queued wait and send is due, so a pause queued by Retry passes before
    // the request.
    if (Now() < FLastRx + FAskQuiet || Now() < Cursor()) return;
    // the line is quiet: nothing that came before this request can be taken as its answer
    FAsking = false;
    FBuffer.clear();
    Purge();
    Enable(FSFN);
    Send(Request(FAskCode, FAskNumber));
    FRequestAt = Cursor();
    FAwaitFirst = true;
    return;
  }
  if (!FWaking || Now() < FNextWake) return;
  // Gives up after TimeOut seconds, at least 5: with TimeOut 20, 20000 ms after FWakeSince.
  if (Now() - FWakeSince > uint64_t(std::max(5, FSettings.TimeOut)) * 1000) {
    FWaking = false;
    SetStatus(QStringLiteral("No answer to the wake-up: ") + TrimmedName(FSettings.Name));
    AbortTransfer(prTimeOut);
    return;
  }
  if (!FPackets[FNAK].Enabled) Enable(FNAK); // its time-out passed: keep waking
  Send("#");
  ++FWakes;
  FNextWake = Cursor() + FWakeEvery;
}

void TQhtjwcProtocol::NakReceived(const QByteArray &Data) {
  if (!FWaking) return;
  (void)Data;
  if (FWakes > 1) {
    // more "#"s went out than were answered: the surplus would come before the command. Send
    // the recorder back to sleep and wake it again with one "#" per answer time.
    FWakeEvery = std::clamp<uint64_t>(2 * (Now() - std::min(Now(), FWakeSince)) + 200, FWakeEvery, 5000);
    FWakes = 0;
    SetStatus(QStringLiteral("Waking again, one wake-up per %1 ms: ").arg(FWakeEvery) + TrimmedName(FSettings.Name));
    Send(QByteArray(1, CAN));
    // The pause of one interval and the purge drop what the recorder sends while it settles.
    Wait(FWakeEvery);
    Purge();
    FWakeSince = FNextWake = Cursor();
    Enable(FNAK);
    return;
  }
  FWaking = false;
  SetStatus(QStringLiteral("Requesting Download: ") + TrimmedName(FSettings.Name));
  State = TKModem_State::ksInitialising;
  Purge();
  FBuffer.clear();
  // ACK is enabled at the cursor, before the command is queued, so its time-out runs from the
  // command's first byte.
  Enable(FACK);
  for (const char c : FSettings.Command) {
    Send(QByteArrayView(&c, 1));
    if (FSettings.CharDelay > 0) Wait(uint64_t(FSettings.CharDelay));
  }
  ++CommandTries;
}

void TQhtjwcProtocol::AckReceived(const QByteArray &Data) {
  (void)Data;
  // ACK auto-enables, so repeats reach here; only the first after the command counts.
  if (State != TKModem_State::ksInitialising) return;
  State = TKModem_State::ksFile;
  SetStatus(QStringLiteral("Requesting File %1 From Instrument").arg(FileNo));
  FPackets[FACK].AutoEnable = false;
  FPackets.Disable(FACK);
  FBuffer.clear();
  if (FileNo > MaxNumber) {
    SetStatus(QStringLiteral("File number %1 is more than a request can carry (%2)").arg(FileNo).arg(MaxNumber));
    AbortTransfer(prBadData);
    return;
  }
  Ask(kFile, FileNo, QuietMs());
}

void TQhtjwcProtocol::PacketData(const QByteArray &Data) {
  BytesReceived += Data.size();
  if (FAsking) return; // between a reply and the next request: not an answer
  // SFN ends at any ETX, and ETX may sit inside a reply's data, so one reply can span several
  // packets; FBuffer joins them until the length byte is met.
  FBuffer += Data;
  while (!FBuffer.isEmpty() && End() == TEnd::Running) {
    const qsizetype p = FBuffer.indexOf(SOH);
    if (p < 0) {
      FBuffer.clear();
      return;
    }
    if (p > 0) FBuffer.remove(0, p); // stray bytes before the reply
    SetStatus(QStringLiteral("Received Header"));
    if (FBuffer.size() < 2) return;
    // The second byte is the whole reply length, SOH to ETX; below 6 the framing cannot fit, so
    // that SOH is dropped as stray.
    const int length = uchar(FBuffer[1]);
    if (length < 6) {
      FBuffer.remove(0, 1); // not a reply's SOH
      continue;
    }
    if (FBuffer.size() < length) return; // an ETX among the data: the rest follows
    const QByteArray reply = FBuffer.left(length);
    FBuffer.remove(0, length);
    SetStatus(QStringLiteral("Received Packet"));
    ProcessPacket(reply);
    // a reply answers one request; anything after it is not the answer to the next
    FBuffer.clear();
  }
}

void TQhtjwcProtocol::ProcessPacket(const QByteArray &Reply) {
  SetStatus(QStringLiteral("SFN Packet Received"));
  BlockLength = Reply.size();
  const qsizetype L = Reply.size();
  // All bytes, checksum included, must sum to 0 mod 256, as Request builds its own frames.
  uint8_t sum = 0;
  for (const char c : Reply)
    sum = uint8_t(sum + uchar(c));
  const uint8_t code = uchar(Reply[2]);
  const bool framed =
      L >= 6 && Reply[0] == SOH && uchar(Reply[1]) == L && uchar(Reply[3]) == 255 - code && Reply[L - 1] == ETX;
  if (!framed || sum != 0) {
    ++BlockErrors;
    ++TotalErrors;
    Retry(prBadData, framed ? QStringLiteral("Bad Checksum") : QStringLiteral("Bad Data"));
    return;
  }
  // A file request must be answered by kAccepted, a block request by kData or kEnd; any other code
  // is retried.
  const bool expected = (State == TKModem_State::ksFile && code == kAccepted) ||
                        (State == TKModem_State::ksData && (code == kData || code == kEnd));
  if (!expected) {
    ++BlockErrors;
    ++TotalErrors;
    Retry(prBadData, QStringLiteral("Bad Data"));
    return;
  }
  FRetries = 0;
  // With a known length, an end after a different byte count fails the item instead of completing
  // the file.
  if (code == kEnd && FSettings.FileLength > 0 && BytesTransferred != FSettings.FileLength) {
    SetStatus(QStringLiteral("File size %1 bytes; the instrument announced %2 bytes")
                  .arg(BytesTransferred)
                  .arg(FSettings.FileLength));
    AbortTransfer(prBadData);
    return;
  }
  if (code == kAccepted) {
    BlockNo = 0;
    State = TKModem_State::ksData;
    OpenDownloadFile(-1);
    RequestBlock();
  } else if (code == kData) {
    // Skips SOH, length, code and its complement, and drops checksum and ETX: a 136-byte reply
    // carries 130 data bytes.
    const QByteArray data = Reply.mid(4, L - 6);
    if (FileIsOpen() && !data.isEmpty() && !WriteFile(data)) {
      SetStatus(QStringLiteral("Unable to write the downloaded data"));
      AbortTransfer(prBadData);
      return;
    }
    BytesTransferred += data.size();
    ++BlockCount;
    ++BlockNo;
    RequestBlock();
  } else {
    State = TKModem_State::ksEndOfTransmission;
    FPackets.Disable(FSFN);
    FPackets[FSFN].AutoEnable = false;
    Send(QByteArray(1, ETX));
    SetStatus(QStringLiteral("Total Blocks Sent : %1").arg(BlockNo));
    BlockErrors = 0;
    FinishTransfer();
  }
}

void TQhtjwcProtocol::RequestBlock() {
  // Block numbers share the request's number field, so at most MaxNumber + 1 blocks, counting from
  // 0.
  if (BlockNo > MaxNumber) {
    SetStatus(QStringLiteral("File longer than %1 blocks, the most a request can number").arg(MaxNumber + 1));
    AbortTransfer(prBadData);
    return;
  }
  SetStatus(QStringLiteral("Requesting Block %1 From Instrument").arg(BlockNo));
  // after a request sent again, a late answer to the first one may still come: wait it out
  Ask(kBlock, BlockNo, FResent ? std::max<uint64_t>(1000, 2 * FAnswerMs) : QuietMs());
  FResent = false;
}

void TQhtjwcProtocol::Retry(int Code, const QString &Why) {
  // FRetries counts failures since the last good reply; the item ends on failure MaxRetries + 1.
  if (++FRetries > MaxRetries) {
    SetStatus(QStringLiteral("%1: no good answer after %2 tries").arg(Why).arg(MaxRetries + 1));
    AbortTransfer(Code);
    return;
  }
  SetStatus(Why);
  // drop whatever is still on its way, then ask again
  FBuffer.clear();
  // Once blocks flow, the same block is asked for again after 200 ms of quiet; FResent makes the
  // next request wait out late answers.
  if (State == TKModem_State::ksData) {
    Ask(kBlock, BlockNo, 200);
    FResent = true;
  } else {
    Wait(200);
    Purge();
    // before the first block: wake the recorder and ask for the file again
    Send(QByteArray(1, ETX));
    StartTransfer();
  }
}

void TQhtjwcProtocol::DataTimeout(int Packet) {
  SetStatus(QStringLiteral("Data Time Out: ") + TrimmedName(FSettings.Name));
  if (Packet == FNAK && FWaking) {
    Enable(FNAK); // the wake-up goes on; Idle limits it
    return;
  }
  // Time-outs while the command, file request or a block is pending go to Retry; in other states
  // the packet is only enabled again.
  if (State == TKModem_State::ksInitialising || State == TKModem_State::ksFile || State == TKModem_State::ksData) {
    Retry(prTimeOut, QStringLiteral("Data Time Out: ") + TrimmedName(FSettings.Name));
    return;
  }
  Enable(Packet);
}
