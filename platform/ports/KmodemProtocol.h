#pragma once
// Kmodem: the logger leads and sends one or more files in 128-byte blocks.
//
// per file:  ENQ                    -> ACK
//            line " n" CR LF        -> ACK, purge, NAK (asks for the first block)
//            SOH block[131]         -> ACK | NAK (bad checksum, time-out) | CAN (5 block errors)
//            EOT                    -> ACK; the file is complete
// end:       ETX
// block:     [0] number  [1] 255-number  [2..129] data[128]  [130] sum of the data mod 256
// command:   sent again every 5 s until ENQ comes, 6 sends at most; "#027" alternates with "#026"
//            and every second send has CR appended
//
// A block whose number repeats the one just taken (the logger missed our ACK) is acknowledged and
// not written again; a number that disagrees with its complement makes the block bad (NAK).
// Blocks with no file line before them, a block whose number skips one, a file ended by EOT after a
// refused block, and a file cut by the next file's line fail the item. Bytes that are not the protocol do not hold the
// control time-out open. A file whose blocks went bad, or that ETX cuts short, stays ".part" and fails
// the item; the other files of the item are kept. With the size the file list gave, the item's
// first file is that size: the padding of its last block is dropped, data past the size or a file
// shorter than it fails the file.
#include "OwnProtocol.h"

class TKmodemProtocol : public TOwnProtocol {
public:
  TKmodemProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings);
  // The command of a given send (0-based): the variants the loggers answer to.
  static QByteArray CommandVariant(const QByteArray &Command, int Tries);

  // The longest the item may take: its size at the line's speed, with a wide margin; 0 when the
  // size is unknown (then only the control time-out bounds it).
  uint64_t ItemLimitMs() const;
  int64_t DataBytes() const override { return int64_t(BlockCount) * 128; }

protected:
  void StartTransfer() override;
  void Idle() override;

private:
  void CtrlReceived(const QByteArray &Data);
  void CtrlTimeout();
  void FileReceived(const QByteArray &Line);
  void DataReceived(const QByteArray &Block);
  void DataTimeout();
  void DataReject();
  void Answer(char Byte);
  void Listen();
  bool WriteData(QByteArrayView Data);

  int FCtrl = -1, FFile = -1, FData = -1;
  int FTimeOutCount = 0;
  int FLastBlock = -1;     // number of the block taken last in this file
  bool FFileKnown = false; // a file line came in this item
  bool FFileLine = false;  // the current file's line came (blocks have a file)
  bool FRejected = false;  // the last block was refused and has not come again
  bool FGaveUp = false;    // CAN was sent for this file
  int FPrevFileNo = -1;
  int FFilesOpened = 0; // files of this item begun so far
  int64_t FLimit = -1;  // the current file's listed size, -1 none
  int64_t FWritten = 0; // bytes of the current file written
  uint64_t FStartMs = 0;
  int64_t FProtocolBytes = 0; // BytesReceived at the last byte that was the protocol's
};
