#pragma once
// QHTJWC: the level recorder answers requests; the receiver drives.
//
// wake:     "#" every 200 ms          <- NAK x x   (3 bytes)
// command:  the download command      <- ACK x x   (3 bytes)
// request:  SOH 08 code 255-code hi lo check ETX   (8 bytes; code 0x40 file n, 0x50 block n)
// reply:    SOH L code 255-code data[L-6] check ETX (L bytes; 0x06 file accepted,
//           0x90 data block, 0x70 end of file)
//   check    chosen so that all bytes of the packet sum to 0 mod 256, in requests and replies
// end:      after 0x70 the receiver sends ETX
//
// The length byte decides where a reply ends (an ETX among the data does not). Bytes before a
// reply's SOH are dropped and the reply is taken as soon as it is whole. Replies carry no block
// number, so a reply must answer the request just written: each request waits for the line to
// be quiet, then empties the input and goes out; what comes between a reply and the next request
// is dropped. After a request was sent again the line must stay quiet longer (a late answer to
// the first one may still come). A reply with a wrong check, length or code is asked for again;
// so is one that does not come within 5 s. Five failures in a row on one request, or no answer to
// the wake-up for the item time-out, end the item: the ".part" file keeps the blocks taken and
// the item fails; so does a file whose size is not the size announced for it, and one longer
// than the 65,536 block numbers of a request.
//
// A recorder that answers the wake-up later than the next "#" finds the surplus "#"s before
// the command; the receiver then sends CAN (the recorder goes back to sleep) and wakes it again
// with one "#" per answer time.
#include "OwnProtocol.h"

class TQhtjwcProtocol : public TOwnProtocol {
public:
  TQhtjwcProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings);
  static QByteArray Request(uint8_t Code, int Number);
  static constexpr int MaxRetries = 5;
  static constexpr int MaxNumber = 0xFFFF;

protected:
  void StartTransfer() override;
  void Idle() override;
  uint64_t IdleDueMs() const override;
  void DataAvailable(QByteArrayView Bytes) override;

private:
  void NakReceived(const QByteArray &Data);
  void AckReceived(const QByteArray &Data);
  void PacketData(const QByteArray &Data);
  void ProcessPacket(const QByteArray &Reply);
  void DataTimeout(int Packet);
  void Retry(int Code, const QString &Why);
  void RequestBlock();
  void Ask(uint8_t Code, int Number, uint64_t QuietMs); // once the line has been quiet
  uint64_t QuietMs() const;

  int FNAK = -1, FACK = -1, FSFN = -1;
  QByteArray FBuffer;
  uint64_t FNextWake = 0, FWakeSince = 0, FWakeEvery = 200;
  int FWakes = 0;   // "#"s sent in this wake-up
  int FRetries = 0; // failures in a row on the current request
  bool FWaking = false;
  // the request waiting for a quiet line
  bool FAsking = false, FResent = false, FAwaitFirst = false;
  uint8_t FAskCode = 0;
  int FAskNumber = 0;
  uint64_t FAskQuiet = 0, FLastRx = 0, FRequestAt = 0, FAnswerMs = 0;
};
