#include "BinaryProtocol.h"

namespace {
const QByteArray kMarker("Logger Firmware");
} // namespace

TBinaryProtocol::TBinaryProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings)
    : TOwnProtocol(Sink, std::move(Settings)) {
  BlockLength = 128;
  TDataPacket ctrl;
  ctrl.Start = kMarker;
  ctrl.End = "\r\n";
  ctrl.TimeoutMs = Ticks(91);
  ctrl.OnTimeout = [this] { CtrlTimeout(); };
  ctrl.OnPacket = [this](const QByteArray &) { State = TKModem_State::ksData; };
  FCtrl = FPackets.Add(std::move(ctrl));
}

void TBinaryProtocol::StartTransfer() {
  State = TKModem_State::ksInitialising;
  BlockCount = 0;
  BytesTransferred = 0; // counted from the marker of this send's answer only
  FBuffer.clear();
  FBufferOffset = 0;
  FFinished = false;
  QString status = QStringLiteral("Initiating Download: ") + TrimmedName(FSettings.Name);
  if (CommandTries >= 3) status += QStringLiteral(" (%1)").arg(CommandTries);
  SetStatus(status);
  // a repeated command keeps the one ".part" file, so an empty file is never closed as complete
  if (!FileIsOpen()) OpenDownloadFile(-1);
  FReceived = Now();
  Enable(FCtrl);
  // The input is emptied before the command and never after it: a logger may begin its dump at
  // once, and every byte it sends after the command counts. The command's echo and the lines
  // before the marker are not data; the marker search drops them.
  if (SendCommandText(FSettings.Command)) ++CommandTries;
  Enable(FCtrl, Ticks(91));
}

void TBinaryProtocol::DataAvailable(QByteArrayView Bytes) {
  if (FFinished) return;
  if (Bytes.size() > MaxEvent || FBuffer.size() + Bytes.size() > MaxBuffer) {
    SetStatus(QStringLiteral("Too much data in one event (%1 bytes)").arg(Bytes.size()));
    AbortTransfer(prOversized);
    return;
  }
  FReceived = Now();
  const qsizetype before = FBuffer.size();
  FBuffer += Bytes;
  if (FBufferOffset != 1) {
    // look only where the marker can newly be, so a long capture is not searched again
    const qsizetype at = FBuffer.indexOf(kMarker, std::max<qsizetype>(0, before - kMarker.size() + 1));
    if (FBufferOffset == 0 && at >= 0) FBufferOffset = at + 1;
  }
  if (FBufferOffset > 1) {
    FBuffer.remove(0, FBufferOffset - 1);
    FBufferOffset = 1;
    State = TKModem_State::ksData;
  }
  BytesTransferred = FBufferOffset > 0 ? FBuffer.size() : 0;
  BytesReceived += Bytes.size();
  if (State == TKModem_State::ksData) {
    ++PacketNo;
    if (BytesReceived / BlockLength > BlockCount) {
      BlockCount = int(BytesReceived / BlockLength);
      ++BlockNo;
      SetStatus(QStringLiteral("Block %1:%2 Received").arg(BlockNo).arg(PacketNo));
    }
  }
}

bool TBinaryProtocol::Complete() const {
  // the length expected is reached, but the end is where the instrument stops sending
  return FBufferOffset > 0 && FSettings.FileLength > 0 && BytesTransferred > FSettings.FileLength &&
         !FBuffer.isEmpty() && Now() - FReceived >= QuietEndMs;
}

void TBinaryProtocol::WriteAndFinish() {
  const bool written = WriteFile(FBuffer);
  if (written && BytesTransferred > int64_t(FSettings.FileLength) + 1)
    Note(QStringLiteral("%1 holds %2 bytes, more than the %3 expected: the instrument sent more "
                        "than it listed (still logging?)")
             .arg(TrimmedName(FSettings.Name))
             .arg(BytesTransferred)
             .arg(int64_t(FSettings.FileLength) + 1));
  FBuffer.clear();
  FFinished = true;
  if (!written) {
    SetStatus(QStringLiteral("Unable to write the downloaded data"));
    AbortTransfer(prBadData);
    return;
  }
  FinishTransfer();
}

void TBinaryProtocol::Keep() {
  // what came from the marker on stays in the ".part" file; before the marker nothing is data
  if (!FFinished && FBufferOffset > 0 && !FBuffer.isEmpty() && FileIsOpen()) WriteFile(FBuffer);
  FBuffer.clear();
  FFinished = true;
}

void TBinaryProtocol::Refresh() {
  const double silence = FReceived ? double(Now() - FReceived) / 1000.0 : 0;
  if (Complete()) {
    WriteAndFinish();
  } else if (silence > FSettings.TimeOut) {
    SetStatus(QStringLiteral("Data Time Out: %1").arg(silence, 0, 'f', 1));
    AbortTransfer(prTimeOut);
  } else if (State != TKModem_State::ksData) {
    QString text;
    for (const char c : FBuffer.right(200))
      text += QChar(uchar(c) < 32 ? u' ' : QChar(uchar(c)));
    if (!text.trimmed().isEmpty()) SetStatus(text.trimmed());
  }
}

void TBinaryProtocol::CtrlTimeout() {
  if (Complete()) {
    WriteAndFinish();
  } else if (BlockErrors >= 5) {
    SetStatus(QStringLiteral("More than 5 packet errors"));
    AbortTransfer(prBadData);
  } else if (CommandTries > 5) {
    SetStatus(QStringLiteral("More than 5 attempts to download"));
    AbortTransfer(prBadData);
  } else if (State == TKModem_State::ksData) {
    SetStatus(QStringLiteral("Time Out"));
  } else {
    StartTransfer();
  }
}
