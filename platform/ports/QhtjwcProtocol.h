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
// reply's SOH are dropped and the reply is taken as soon as it is whole. A reply with a wrong
// check, length or code is asked for again; so is one that does not come within 5 s (the
// input is purged first, so a late reply cannot be taken twice). Five failures in a row on one
// request, or no answer to the wake-up for the item time-out, end the item: the ".part" file
// keeps the blocks taken and the item fails.
#include "OwnProtocol.h"

class TQhtjwcProtocol : public TOwnProtocol {
public:
  TQhtjwcProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings);
  static QByteArray Request(uint8_t Code, int Number);
  static constexpr int MaxRetries = 5;

protected:
  void StartTransfer() override;
  void Idle() override;

private:
  void NakReceived(const QByteArray &Data);
  void AckReceived(const QByteArray &Data);
  void PacketData(const QByteArray &Data);
  void ProcessPacket(const QByteArray &Reply);
  void DataTimeout(int Packet);
  void Retry(int Code, const QString &Why);
  void RequestBlock();

  int FNAK = -1, FACK = -1, FSFN = -1;
  QByteArray FBuffer;
  uint64_t FNextWake = 0, FWakeSince = 0;
  int FRetries = 0; // failures in a row on the current request
  bool FWaking = false;
};
