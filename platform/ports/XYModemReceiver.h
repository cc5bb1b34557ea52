#pragma once
// Receivers of the XMODEM family and of YMODEM (batch), with and without streaming ("G").
//
// block:   SOH|STX  blk  255-blk  data[128|1024]  check
//   [0]      SOH: 128 data bytes, STX: 1024
//   [1]      block number mod 256; data blocks count from 1, YMODEM's file header is block 0
//   [2]      255 - block number
//   [3]      data, the last block of a file padded with SUB (0x1A)
//   [3+n]    checksum: 1 byte, the sum of the data bytes mod 256; or
//            CRC-16: 2 bytes, high byte first (polynomial 0x1021, initial value 0)
// YMODEM header (block 0 data): name NUL size[decimal] (SP mtime[octal] SP mode[octal] ...) NUL...
//            an empty name (first byte NUL) ends the batch
// end:     EOT; the first is answered NAK, the repeated one ACK (streaming: ACK at once)
// cancel:  CAN CAN, from either side
// answers: start request 'C' (CRC), NAK (checksum) or 'G' (CRC, streaming: no ACK per block);
//          ACK | NAK per block; YMODEM asks for each file's header and data with the start request
// A YMODEM batch ends on its empty header. A sender that ends without it (an instrument that
// starts one sender per command, whose last bytes may never reach us): once every file asked for
// arrived (the sink says) and the line stays quiet for the batch wait that follows the line
// (BatchWaitMs; for a sender that may send more than was asked, the wait between files), the
// batch is over. Before that a quiet line between files is a sender loading the
// next, asked again every block wait, and bytes between files that are no block (a line the
// sender says, the instrument's prompt, noise) are skipped: only the transmit time-out ends it.
// A sender that starts after our first request is asked again every block wait.
#include "TransferReceiver.h"

enum class TXYModemKind { Xmodem, XmodemCRC, Xmodem1K, Xmodem1KG, Ymodem, YmodemG };

class TXYModemReceiver : public TTransferReceiver {
public:
  TXYModemReceiver(TTransferSink &Sink, TXYModemKind Kind);
  ~TXYModemReceiver() override;

  QByteArray Start(uint64_t NowMs) override;
  QByteArray Receive(QByteArrayView Bytes, uint64_t NowMs) override;
  QByteArray Tick(uint64_t NowMs) override;
  QByteArray Cancel() override;

  // Inside a block the line may pause this long before the block counts as broken.
  static constexpr uint64_t CharWaitMs = 1000;
  // Silence after an answer before the block is asked for again (the kit's 91 ticks).
  static constexpr uint64_t BlockWaitMs = 5000;
  // Errors in a row on one block before the transfer fails.
  static constexpr int MaxBlockErrors = 5;
  // XMODEM carries no size: the size the instrument's file list gave, set before Start, is the
  // file's, so the padding of its last block is no data. Blocks that end before it, or data
  // other than padding after it, fail the file. -1 (the default): the file ends with its last block.
  void SetListedSize(int64_t Bytes) { FListedSize = Bytes; }

private:
  enum class TPhase { Handshake, Blocks };

  void Parse(QByteArray &Out);
  void TakeBlock(QByteArray &Out, const QByteArray &Block, int Len);
  void TakeHeader(QByteArray &Out, QByteArrayView Data);
  void TakeEot(QByteArray &Out);
  bool OpenFile(QByteArray &Out, const QString &Name, int64_t Size);
  bool WriteBlock(QByteArray &Out, QByteArrayView Data);
  // Resync: block boundaries are lost, so the answer waits until the line is quiet.
  void BlockError(QByteArray &Out, const QString &Why, bool Resync);
  void Fail(QByteArray &Out, TTransferState State, const QString &Why, bool TellSender);
  void CloseFile(bool Complete);
  QByteArray Ask(uint64_t NowMs); // the start request, counted
  char Retry() const;             // the answer that asks the sender to send again
  QString SizeSource() const;     // where the file's size came from, for a message
  // After a complete file of a batch, before the next file's header.
  bool BetweenFiles() const { return FBatch && FFilesDone > 0 && FPhase == TPhase::Handshake && !FInFile; }

public:
  TXYModemKind Kind() const { return FKind; }

private:
  TTransferSink &FSink;
  const TXYModemKind FKind;
  const bool FBatch, FStreaming, FCrc;
  const char FStartChar;
  TPhase FPhase = TPhase::Handshake;
  QByteArray FBuf;        // bytes of a block not yet complete
  bool FPurging = false;  // after a broken block: drop everything until the line is quiet
  bool FInFile = false;   // BeginFile called, EndFile not yet
  bool FEotOnce = false;  // the first EOT was answered with NAK
  uint8_t FExpected = 1;  // next data block number
  bool FStarted = false;  // a good block came in this transfer; before it, stray bytes are noise
  int64_t FBlocks = 0;    // good data blocks of the current file
  int64_t FSize = -1;     // size from the YMODEM header or the file list; -1 unknown
  int64_t FListedSize = -1; // size from the file list, for a file whose protocol gives none
  bool FSizeListed = false; // FSize came from the file list
  int64_t FWritten = 0;   // bytes of the current file given to the sink
  int FRequests = 0;      // start requests sent for the current file
  int FErrors = 0;        // errors in a row on the current block
  uint64_t FLastRx = 0;   // when the last byte came
  uint64_t FLastTx = 0;   // when we last answered or asked
  uint64_t FLastData = 0; // when the last good block or EOT came (for the transmit time-out)
  uint64_t FNow = 0;
  uint64_t FStartMs = 0; // when the transfer started
};

// The CRC-16 of XMODEM and YMODEM blocks.
uint16_t XModemCrc16(QByteArrayView Data);
