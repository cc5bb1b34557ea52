#include "QhtjwcProtocol.h"

namespace {
constexpr char SOH = 1, ETX = 3, ACK = 6, NAK = 21, CAN = 24;
constexpr uint8_t kAccepted = 0x06, kData = 0x90, kEnd = 0x70, kFile = 0x40, kBlock = 0x50;
} // namespace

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
  FPackets[FACK].AutoEnable = true;
  FPackets[FSFN].AutoEnable = true;
  Purge();
  Send(QByteArray(1, CAN));
  FBuffer.clear();
  Enable(FNAK);
  // wake-up: "#" every 200 ms until the NAK comes (Idle sends them)
  FWaking = true;
  FWakeSince = FNextWake = Cursor();
}

void TQhtjwcProtocol::Idle() {
  if (!FWaking || Now() < FNextWake) return;
  if (Now() - FWakeSince > uint64_t(std::max(5, FSettings.TimeOut)) * 1000) {
    FWaking = false;
    SetStatus(QStringLiteral("No answer to the wake-up: ") + TrimmedName(FSettings.Name));
    AbortTransfer(prTimeOut);
    return;
  }
  if (!FPackets[FNAK].Enabled) Enable(FNAK); // its time-out passed: keep waking
  Send("#");
  FNextWake = Cursor() + 200;
}

void TQhtjwcProtocol::NakReceived(const QByteArray &Data) {
  if (!FWaking) return;
  FWaking = false;
  (void)Data;
  SetStatus(QStringLiteral("Requesting Download: ") + TrimmedName(FSettings.Name));
  State = TKModem_State::ksInitialising;
  Purge();
  FBuffer.clear();
  Enable(FACK);
  for (const char c : FSettings.Command) {
    Send(QByteArrayView(&c, 1));
    if (FSettings.CharDelay > 0) Wait(uint64_t(FSettings.CharDelay));
  }
  ++CommandTries;
}

void TQhtjwcProtocol::AckReceived(const QByteArray &Data) {
  (void)Data;
  if (State != TKModem_State::ksInitialising) return;
  State = TKModem_State::ksFile;
  SetStatus(QStringLiteral("Requesting File %1 From Instrument").arg(FileNo));
  FPackets[FACK].AutoEnable = false;
  FPackets.Disable(FACK);
  FBuffer.clear();
  Enable(FSFN);
  Send(Request(kFile, FileNo));
}

void TQhtjwcProtocol::PacketData(const QByteArray &Data) {
  BytesReceived += Data.size();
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
  const bool expected = (State == TKModem_State::ksFile && code == kAccepted) ||
                        (State == TKModem_State::ksData && (code == kData || code == kEnd));
  if (!expected) {
    ++BlockErrors;
    ++TotalErrors;
    Retry(prBadData, QStringLiteral("Bad Data"));
    return;
  }
  FRetries = 0;
  if (code == kAccepted) {
    BlockNo = 0;
    State = TKModem_State::ksData;
    OpenDownloadFile(-1);
    RequestBlock();
  } else if (code == kData) {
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
  SetStatus(QStringLiteral("Requesting Block %1 From Instrument").arg(BlockNo));
  Enable(FSFN);
  Send(Request(kBlock, BlockNo));
}

void TQhtjwcProtocol::Retry(int Code, const QString &Why) {
  if (++FRetries > MaxRetries) {
    SetStatus(QStringLiteral("%1: no good answer after %2 tries").arg(Why).arg(MaxRetries + 1));
    AbortTransfer(Code);
    return;
  }
  SetStatus(Why);
  // drop whatever is still on its way, then ask again
  FBuffer.clear();
  Wait(200);
  Purge();
  if (State == TKModem_State::ksData) {
    Enable(FSFN);
    Send(Request(kBlock, BlockNo));
  } else {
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
  if (State == TKModem_State::ksInitialising || State == TKModem_State::ksFile || State == TKModem_State::ksData) {
    Retry(prTimeOut, QStringLiteral("Data Time Out: ") + TrimmedName(FSettings.Name));
    return;
  }
  Enable(Packet);
}
