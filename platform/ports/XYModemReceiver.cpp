#include "XYModemReceiver.h"
#include "AsciiControls.h"
#include "Codec1252.h"
#include "PortLog.h"
#include <algorithm>
#include <array>

namespace {

using namespace Ascii;

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i << 8);
    for (int k = 0; k < 8; ++k)
      c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    t[i] = c;
  }
  return t;
}
constexpr auto CrcTable = MakeCrcTable();

// Three CANs stop every X/YMODEM sender; the backspaces clear them from a terminal's line.
QByteArray CancelSequence() { return QByteArray("\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08", 10); }

bool IsBatch(TXYModemKind k) { return k == TXYModemKind::Ymodem || k == TXYModemKind::YmodemG; }
bool IsStreaming(TXYModemKind k) { return k == TXYModemKind::Xmodem1KG || k == TXYModemKind::YmodemG; }
} // namespace

uint16_t XModemCrc16(QByteArrayView Data) {
  uint16_t crc = 0;
  for (char c : Data)
    crc = uint16_t((crc << 8) ^ CrcTable[((crc >> 8) ^ uint8_t(c)) & 0xFF]);
  return crc;
}

TXYModemReceiver::TXYModemReceiver(TTransferSink &Sink, TXYModemKind Kind)
    : FSink(Sink), FKind(Kind), FBatch(IsBatch(Kind)), FStreaming(IsStreaming(Kind)),
      FCrc(Kind != TXYModemKind::Xmodem), FStartChar(FStreaming ? 'G' : (Kind == TXYModemKind::Xmodem ? NAK : 'C')) {}

TXYModemReceiver::~TXYModemReceiver() {
  // A receiver dropped mid-file leaves the file partial, never complete.
  CloseFile(false);
}

QByteArray TXYModemReceiver::Start(uint64_t NowMs) {
  FLastRx = FLastTx = FLastData = FStartMs = NowMs;
  return Ask(NowMs);
}

QByteArray TXYModemReceiver::Ask(uint64_t NowMs) {
  ++FRequests;
  FLastTx = NowMs;
  return QByteArray(1, FStartChar);
}

QByteArray TXYModemReceiver::Receive(QByteArrayView Bytes, uint64_t NowMs) {
  QByteArray out;
  if (FState != TTransferState::Running || Bytes.isEmpty()) return out;
  FNow = NowMs;
  // A sender's load time (an instrument starts it seconds after its command) is no answer time:
  // counted, it would stretch the batch wait past the interval at which we ask again.
  if (FStarted) NoteAnswer(NowMs, FLastRx, FLastTx);
  FLastRx = NowMs;
  if (FPurging) return out;
  FBuf.append(Bytes);
  Parse(out);
  if (!out.isEmpty()) FLastTx = NowMs;
  return out;
}

void TXYModemReceiver::Parse(QByteArray &Out) {
  while (FState == TTransferState::Running && !FPurging && !FBuf.isEmpty()) {
    const char c = FBuf[0];
    if (c == SOH || c == STX) {
      const int len = c == SOH ? 128 : 1024;
      const int need = 3 + len + (FCrc ? 2 : 1);
      if (BetweenFiles() && FBuf.size() >= 3 && uint8_t(uint8_t(FBuf[1]) ^ uint8_t(FBuf[2])) != 0xFF) {
        FBuf.remove(0, 1); // a noise byte that only looks like a block's start
        continue;
      }
      if (FBuf.size() < need) return;
      const QByteArray block = FBuf.left(need);
      FBuf.remove(0, need);
      TakeBlock(Out, block, len);
    } else if (c == EOT) {
      FBuf.remove(0, 1);
      TakeEot(Out);
    } else if (c == CAN && FBuf.size() < 2) {
      return; // a second CAN may follow
    } else if (c == CAN && FBuf[1] == CAN) {
      Fail(Out, TTransferState::Failed, QStringLiteral("The sender cancelled the transfer"), false);
    } else if (!FStarted || BetweenFiles()) {
      // line noise or the echo of a command before the sender starts; between the files of a
      // batch also a line the sender or the instrument says while the next file loads: no block,
      // and no end of the batch
      FBuf.remove(0, 1);
    } else {
      BlockError(
          Out,
          QStringLiteral("unexpected byte 0x%1 where a block should begin").arg(uint8_t(c), 2, 16, QLatin1Char('0')),
          true);
    }
  }
}

void TXYModemReceiver::TakeBlock(QByteArray &Out, const QByteArray &Block, int Len) {
  const uint8_t num = uint8_t(Block[1]);
  if (uint8_t(num ^ uint8_t(Block[2])) != 0xFF) return BlockError(Out, QStringLiteral("broken block header"), true);
  const QByteArrayView data = QByteArrayView(Block).sliced(3, Len);
  bool good;
  if (FCrc) {
    const uint16_t sent = uint16_t(uint8_t(Block[3 + Len]) << 8 | uint8_t(Block[4 + Len]));
    good = sent == XModemCrc16(data);
  } else {
    uint8_t sum = 0;
    for (char b : data)
      sum = uint8_t(sum + uint8_t(b));
    good = sum == uint8_t(Block[3 + Len]);
  }
  if (!good) return BlockError(Out, QStringLiteral("check failed"), false);
  FStarted = true;

  if (FBatch && !FInFile) {
    if (num != 0)
      return Fail(Out, TTransferState::Failed,
                  QStringLiteral("The sender sent data block %1 without a YMODEM file header; "
                                 "it may be an XMODEM sender")
                      .arg(num),
                  true);
    return TakeHeader(Out, data);
  }
  if (!FInFile) { // the first block of an XMODEM file
    if (num != 1)
      return Fail(Out, TTransferState::Failed,
                  num == 0 ? QStringLiteral("The sender sent a YMODEM file header; it is a "
                                            "YMODEM sender, not XMODEM")
                           : QStringLiteral("The first block from the sender is numbered %1, not 1").arg(num),
                  true);
    if (!OpenFile(Out, QString(), -1)) return;
  }
  FEotOnce = false;
  if (num == FExpected) {
    if (!WriteBlock(Out, data)) return;
    FPhase = TPhase::Blocks;
    ++FExpected;
    ++FBlocks;
    ++FBlocksTaken;
    FErrors = 0;
    FLastData = FNow;
    if (!FStreaming) Out += ACK;
  } else if (FBlocks > 0 && num == uint8_t(FExpected - 1)) {
    // Our ACK was lost and the sender repeats the block: confirm it again, keep one copy.
    if (!FStreaming) Out += ACK;
  } else if (FBatch && FBlocks == 0 && num == 0) {
    // The same for the file header.
    if (!FStreaming) Out += ACK;
    Out += FStartChar;
  } else {
    Fail(Out, TTransferState::Failed, QStringLiteral("Block %1 came where block %2 was due").arg(num).arg(FExpected),
         true);
  }
}

void TXYModemReceiver::TakeHeader(QByteArray &Out, QByteArrayView Data) {
  const qsizetype nul = Data.indexOf('\0');
  const QByteArrayView name = Data.first(nul < 0 ? Data.size() : nul);
  // YMODEM-G answers a header with the start request alone: a streaming sender reads no ACK
  // there, and the one after the batch's last header would reach the instrument after the
  // sender has ended, ahead of the next command.
  if (name.isEmpty()) { // the end of the batch
    if (!FStreaming) Out += ACK;
    FState = TTransferState::Done;
    return;
  }
  int64_t size = -1;
  if (nul >= 0) {
    qsizetype i = nul + 1;
    while (i < Data.size() && Data[i] == ' ')
      ++i;
    for (; i < Data.size() && Data[i] >= '0' && Data[i] <= '9'; ++i) {
      if (size > (int64_t(1) << 50)) { // beyond any real file: treat as unknown
        size = -1;
        break;
      }
      size = (size < 0 ? 0 : size * 10) + (Data[i] - '0');
    }
  }
  if (!OpenFile(Out, DecodeAnsi(name.toByteArray()), size)) return;
  FPhase = TPhase::Handshake;
  FRequests = 0;
  if (!FStreaming) Out += ACK;
  // A streaming sender whose data already follow its header had its go-ahead (an early request it
  // kept): another would wait in its input, be read where it waits for the answer to its EOT, and
  // make it drop that answer.
  const bool goAhead = FStreaming && !FBuf.isEmpty() && (FBuf[0] == SOH || FBuf[0] == STX) &&
                       (FBuf.size() < 2 || uint8_t(FBuf[1]) == 1);
  if (!goAhead) Out += Ask(FNow);
}

bool TXYModemReceiver::OpenFile(QByteArray &Out, const QString &Name, int64_t Size) {
  QString err;
  const int64_t from = FSink.BeginFile(Name, Size, err);
  if (from < 0) {
    Fail(Out, TTransferState::Failed, err.isEmpty() ? QStringLiteral("The file could not be taken") : err, true);
    return false;
  }
  FInFile = true;
  if (from > 0) {
    Fail(Out, TTransferState::Failed,
         QStringLiteral("This protocol cannot resume a file; it always starts from the first byte"), true);
    return false;
  }
  FSizeListed = Size < 0 && !FBatch && FListedSize >= 0;
  FSize = FSizeListed ? FListedSize : Size;
  FWritten = 0;
  FBlocks = 0;
  FExpected = 1;
  FErrors = 0;
  FEotOnce = false;
  FLastData = FNow;
  return true;
}

bool TXYModemReceiver::WriteBlock(QByteArray &Out, QByteArrayView Data) {
  qsizetype n = Data.size();
  if (FSize >= 0) { // a known size: the padding after it is no data
    n = qsizetype(std::clamp<int64_t>(FSize - FWritten, 0, n));
    // Anything but padding there means the file is longer than announced: never cut it silently.
    for (char c : Data.sliced(n))
      if (c != SUB && c != '\0') {
        Fail(Out, TTransferState::Failed,
             QStringLiteral("The sender sent more data than the %1 bytes %2").arg(FSize).arg(SizeSource()), true);
        return false;
      }
  }
  if (n == 0) return true;
  QString err;
  if (!FSink.WriteData(Data.first(n), err)) {
    Fail(Out, TTransferState::Failed, err.isEmpty() ? QStringLiteral("The received data could not be written") : err,
         true);
    return false;
  }
  FWritten += n;
  return true;
}

void TXYModemReceiver::TakeEot(QByteArray &Out) {
  if (FBatch && !FInFile) {
    // The sender repeats its EOT: it may have dropped our answer (lrzsz drops its input when it
    // reads anything but ACK there), so it is always confirmed again, however soon it came. Only
    // a repeat in the same read as the first is answered by that one answer, not yet sent. Should
    // the sender have had the first and ended, the second reaches the instrument's command line,
    // which the line end before the next command closes.
    if (!Out.isEmpty()) return;
    Out += ACK;
    Out += FStartChar;
    return;
  }
  if (!FStreaming && !FEotOnce) {
    // A lone EOT may be a damaged byte; a real end is sent again.
    FEotOnce = true;
    Out += NAK;
    return;
  }
  Out += ACK;
  FLastData = FNow;
  if (!FInFile && !OpenFile(Out, QString(), -1)) // an empty XMODEM file
    return;
  if (FSize >= 0 && FWritten < FSize)
    return Fail(Out, TTransferState::Failed,
                QStringLiteral("The file ended after %1 of the %2 bytes %3").arg(FWritten).arg(FSize).arg(SizeSource()),
                true);
  QString err;
  FInFile = false;
  if (!FSink.EndFile(true, err))
    return Fail(Out, TTransferState::Failed,
                err.isEmpty() ? QStringLiteral("The received file could not be closed") : err, true);
  ++FFilesDone;
  if (!FBatch) {
    FState = TTransferState::Done;
    return;
  }
  FPhase = TPhase::Handshake;
  FRequests = 0;
  Out += Ask(FNow);
}

void TXYModemReceiver::BlockError(QByteArray &Out, const QString &Why, bool Resync) {
  const QString where = QStringLiteral("block %1").arg(FBlocks + 1);
  qCDebug(lcPortsTransfer) << "X/YMODEM" << where << Why << "error" << FErrors + 1;
  ++FErrorsSeen;
  if (FStreaming)
    return Fail(Out, TTransferState::Failed,
                QStringLiteral("Transmission error at %1 (%2); a streaming transfer cannot repeat "
                               "a block")
                    .arg(where, Why),
                true);
  if (++FErrors > MaxBlockErrors)
    return Fail(Out, TTransferState::Failed,
                QStringLiteral("Too many errors at %1: %2 times in a row, last %3").arg(where).arg(FErrors).arg(Why),
                true);
  if (Resync) { // where the next block begins is unknown: wait for the line to go quiet
    FBuf.clear();
    FPurging = true;
  } else {
    Out += Retry();
  }
}

QString TXYModemReceiver::SizeSource() const {
  return FSizeListed ? QStringLiteral("the instrument's file list gave") : QStringLiteral("its header announced");
}

char TXYModemReceiver::Retry() const {
  // Between files a YMODEM sender waits for the start request and would take a NAK as a request
  // for checksums; inside a block exchange either answer makes it send the block again.
  return FPhase == TPhase::Handshake ? FStartChar : NAK;
}

void TXYModemReceiver::Fail(QByteArray &Out, TTransferState State, const QString &Why, bool TellSender) {
  qCDebug(lcPortsTransfer) << "X/YMODEM ends:" << Why;
  if (TellSender) Out += CancelSequence();
  CloseFile(false);
  FBuf.clear();
  FState = State;
  FError = Why;
}

void TXYModemReceiver::CloseFile(bool Complete) {
  if (!FInFile) return;
  FInFile = false;
  QString ignored; // a partial file's close error adds nothing to the failure being reported
  FSink.EndFile(Complete, ignored);
}

QByteArray TXYModemReceiver::Tick(uint64_t NowMs) {
  QByteArray out;
  if (FState != TTransferState::Running) return out;
  FNow = NowMs;
  auto since = [NowMs](uint64_t Then) { return NowMs > Then ? NowMs - Then : 0; };
  const uint64_t quiet = since(FLastRx);
  const uint64_t idle = since(std::max(FLastRx, FLastTx));
  const bool betweenFiles = BetweenFiles();
  // a whole memory waits long for its sender's end: only the sender's words (a block, an EOT)
  // restart that wait, never what an idle instrument says at its prompt meanwhile
  const uint64_t unsaid = FSink.MoreMayCome() ? since(FLastData) : quiet;
  if (betweenFiles && FBuf.isEmpty() && FSink.AllArrived() && unsaid >= EndWaitMs(FSink)) {
    // the sender ended after the last file asked for without an end of batch (its end may never
    // reach us): nothing more comes in this batch. Before that, whatever the line says between
    // two files, a listed file is still to come.
    FState = TTransferState::Done;
    FEndedUnsaid = true;
  } else if (FPurging) {
    if (quiet >= CharWaitMs) {
      FPurging = false;
      out += Retry();
    }
  } else if (!FBuf.isEmpty() && quiet >= CharWaitMs) {
    FBuf.clear();
    // between files no block had begun: a noise byte that looked like a block's start
    if (FStarted && !betweenFiles) BlockError(out, QStringLiteral("block cut short"), false);
  } else if (betweenFiles && FSink.AllArrived()) {
    // Every file asked for is here: the request for the next went with the answer to the last
    // one's end, and is never repeated: the sender may have ended, and a request would then reach
    // the instrument's command line. Its silence ends the batch (above).
  } else if (FPhase == TPhase::Handshake && FStarted) {
    // Before a file's first block, also between the files of a batch (a sender may load each for
    // seconds): the sender is running, so a lost request is asked again soon (a sender that purges
    // its input can drop it) until the line has been silent for the transmit time-out (between
    // files, for the longer of it and the wait the caller gives a sender loading the next).
    const int limit = betweenFiles ? std::max(FTimeouts.TransmitTimeout, FTimeouts.BetweenFiles) : FTimeouts.TransmitTimeout;
    if (since(FLastData) >= TransferTicksToMs(limit))
      Fail(out, TTransferState::TimedOut,
           QStringLiteral("No answer from the sender for %1 s after %2 file(s)")
               .arg(since(FLastData) / 1000)
               .arg(FFilesDone),
           true);
    else if (idle >= BlockWaitMs) {
      qCDebug(lcPortsTransfer) << "X/YMODEM no block for" << idle << "ms after" << FFilesDone
                               << "file(s): asking again";
      out += Ask(NowMs);
    }
  } else if (FPhase == TPhase::Handshake) {
    // A sender that starts after our first request (an instrument starts it some time after its
    // command, and its start may drop what came before) is asked again every block wait until
    // the handshake's whole time has passed.
    if (since(FStartMs) >= TransferTicksToMs(FTimeouts.HandshakeWait) * uint64_t(std::max(1, FTimeouts.HandshakeRetry)))
      Fail(out, TTransferState::TimedOut,
           QStringLiteral("No answer from the sender after %1 requests").arg(FRequests), true);
    else if (idle >= std::min<uint64_t>(BlockWaitMs, TransferTicksToMs(FTimeouts.HandshakeWait)))
      out += Ask(NowMs);
  } else if (since(FLastData) >= TransferTicksToMs(FTimeouts.TransmitTimeout)) {
    Fail(out, TTransferState::TimedOut,
         QStringLiteral("No data from the sender for %1 s at block %2").arg(since(FLastData) / 1000).arg(FBlocks + 1),
         true);
  } else if (!FStreaming && idle >= BlockWaitMs) {
    BlockError(out, QStringLiteral("no block within %1 s").arg(BlockWaitMs / 1000), false);
  }
  if (!out.isEmpty()) FLastTx = NowMs;
  return out;
}

QByteArray TXYModemReceiver::Cancel() {
  if (FState != TTransferState::Running) return {};
  CloseFile(false);
  FState = TTransferState::Cancelled;
  FError = QStringLiteral("Cancelled by the user");
  return CancelSequence();
}
