#pragma once
// The Kermit receiver: block checks 1, 2 and 3, control and 8th-bit prefixes, repeat counts, long
// packets, sliding windows, attribute packets (the file's size), batches, an E packet on Cancel.
// The wire layout is in KermitReceiver.cpp. After a complete file, a sender that exits without
// its B packet (one sender per command) ends the batch once every file asked for arrived (the
// sink says) and the line stays quiet for the batch wait that follows the line (BatchWaitMs); it
// is then asked nothing more. Text between packets is skipped: it never ends a batch.
#include "TransferReceiver.h"
#include <array>
#include <vector>

struct TKermitOptions {
  int MaxPacket = 4000;  // longest packet we take; above 94 offered as a long packet (at most 9024)
  int Window = 31;       // sliding-window slots offered (1: one packet at a time)
  int SenderTimeout = 7; // seconds we ask the sender to wait for our answer before it sends again
  int Retries = 10;      // bad packets or silent waits in a row before giving up
};

class TKermitReceiver : public TTransferReceiver {
public:
  explicit TKermitReceiver(TTransferSink &Sink, TKermitOptions Options = {});
  ~TKermitReceiver() override;

  QByteArray Start(uint64_t NowMs) override;
  QByteArray Receive(QByteArrayView Bytes, uint64_t NowMs) override;
  QByteArray Tick(uint64_t NowMs) override;
  QByteArray Cancel() override;
  bool SenderBegins() const override { return true; }

  // What the sender and we agreed on, for tests and the status view.
  int BlockCheck() const { return FCheck; }
  int WindowSize() const { return FWindow; }
  int LongestPacket() const { return FLongest; } // data and check of the longest good packet
  bool EighthBitPrefix() const { return FQbin != 0; }
  bool RepeatCounts() const { return FRept != 0; }
  bool Parity() const { return FMask == 0x7F && FPhase != TPhase::WaitInit; }
  int Naks() const { return FNaks; }

private:
  enum class TPhase { WaitInit, WaitFile, InFile, Done };
  struct TSlot {
    bool Have = false;
    char Type = 0;
    QByteArray Data;
  };

  void Parse(const uint8_t *P, size_t N);
  void Broken(const char *Why);
  void OnPacket();
  void Accept(int Seq, char Type, QByteArray Data);
  void Deliver(int Seq, char Type, const QByteArray &Data);
  void TakeInit(int Seq, const QByteArray &Data);
  void TakeAttributes(const QByteArray &Data);
  bool Decode(const QByteArray &Data, QByteArray &Out);
  bool OpenFile();
  void EndOfFile(const QByteArray &Data);
  void SendPacket(char Type, int Seq, QByteArrayView Data, int Check);
  void Ack(int Seq, QByteArrayView Data = {});
  void Nak(int Seq);
  void Fail(TTransferState State, const QString &Why, bool TellSender = true);
  void CloseFile(bool Complete);
  QString FileText() const;
  QByteArray TakeOut();

  TTransferSink &FSink;
  TKermitOptions FOpt;
  TPhase FPhase = TPhase::WaitInit;
  QByteArray FOut;
  uint64_t FNow = 0;

  // packet assembly
  std::vector<uint8_t> FPkt;
  size_t FNeed = 0; // bytes of the packet being read, MARK included
  bool FLengthKnown = false;
  bool FHighBit = false;
  uint8_t FMask = 0x7F; // 0x7F while waiting for S (printable only) and on a line with parity

  // agreed with the sender
  int FCheck = 1;
  int FWindow = 1;
  uint8_t FQctl = '#', FQbin = 0, FRept = 0;
  int FPad = 0;
  char FPadChar = 0, FEol = '\r';
  int FPeerMaxl = 80;
  uint64_t FPacketTimeoutMs = 7000;
  int FLongest = 0;

  // the window: Slots[seq] waits for delivery; Acks[seq] is the answer sent for it
  int FExpect = 0;
  int FAhead = 0; // slots from FExpect that hold a packet or were passed over
  std::array<TSlot, 64> FSlots;
  std::array<QByteArray, 64> FAcks;

  // the file being received
  QString FName;
  int64_t FSize = -1;
  bool FText = false;
  bool FInFile = false; // BeginFile called, EndFile not yet
  int64_t FWritten = 0;

  int FErrors = 0;   // bad packets in a row
  int FSilences = 0; // time-outs in a row
  int FRequests = 0; // NAKs sent while waiting for the sender's S packet
  int FNaks = 0;
  uint64_t FLastRx = 0, FLastTx = 0, FLastGood = 0;
};
