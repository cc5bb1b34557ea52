#pragma once
// Binary capture: the logger answers its download command with its whole memory as one stream.
//
// wire:    [junk] "Logger Firmware" ... CR LF  data...
//   junk     whatever comes before the marker (the command's echo, noise); dropped
//   marker   the line "Logger Firmware..." begins the download; the file holds everything from it
//   end      none on the wire: the capture is complete once more than the expected length
//            (FileLength, counted from the marker) has arrived and the line then stays quiet
//            (QuietEndMs); a logger still logging sends more than it listed, and all of it is
//            kept and told
// answers: none; the command is sent again every 5 s until the marker line comes, 6 sends at most
//
// A capture that ends short (silence longer than the time-out, Cancel, an oversized event) keeps
// what came from the marker on in the ".part" file and fails; it never becomes ".bin".
#include "OwnProtocol.h"

class TBinaryProtocol : public TOwnProtocol {
public:
  TBinaryProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings);
  static constexpr qsizetype MaxEvent = 8192;          // bytes of one data event
  static constexpr qsizetype MaxBuffer = 1024LL << 20; // the capture is held in memory
  static constexpr uint64_t QuietEndMs = 1000;         // quiet past the expected length: the end

protected:
  void StartTransfer() override;
  void DataAvailable(QByteArrayView Bytes) override;
  void Refresh() override;
  void Keep() override;

private:
  void CtrlTimeout();
  bool Complete() const;
  void WriteAndFinish();

  int FCtrl = -1;
  qsizetype FBufferOffset = 0; // 1-based position of the marker, 0 when absent
  QByteArray FBuffer;
  uint64_t FReceived = 0; // ms of the last data
  bool FFinished = false;
};
