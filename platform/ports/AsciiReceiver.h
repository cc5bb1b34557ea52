#pragma once
// ASCII capture: whatever the instrument sends, byte for byte, into one file without a name.
//
// wire:    data... [SUB]
//   data   any bytes, passed on as they came (no line-end translation)
//   SUB    0x1A (^Z) ends the file; it and anything after it are not data
// end:     SUB, or no byte for the transmit time-out once data has come
// answers: none; the capture has no handshake and no abort sequence
#include "TransferReceiver.h"

class TAsciiReceiver : public TTransferReceiver {
public:
  explicit TAsciiReceiver(TTransferSink &Sink);
  ~TAsciiReceiver() override;

  QByteArray Start(uint64_t NowMs) override;
  QByteArray Receive(QByteArrayView Bytes, uint64_t NowMs) override;
  QByteArray Tick(uint64_t NowMs) override;
  QByteArray Cancel() override;
  bool HasBlocks() const override { return false; }

private:
  void Finish(TTransferState State, const QString &Why);

  TTransferSink &FSink;
  bool FInFile = false;
  bool FAnyData = false;
  uint64_t FLastRx = 0;
};
