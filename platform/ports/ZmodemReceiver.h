#pragma once
// The ZMODEM receiver: CRC-16 and CRC-32 frames, ZRPOS recovery, crash recovery from the offset
// the sink holds, batches, the CAN sequence on Cancel. The wire layout is in ZmodemReceiver.cpp.
#include "TransferReceiver.h"
#include <vector>

struct TZmodemOptions {
  bool Crc32 = true;          // offer CRC-32 in ZRINIT; without it the sender uses CRC-16
  uint64_t TimeoutMs = 10000; // silence before ZRINIT is sent again
  uint64_t ResendMs = 2000;   // silence within a file before ZRPOS is sent again
  int Retries = 10;           // re-sends in a row before giving up
  int ErrorLimit = 20;        // bad frames in a row (no byte gained) before giving up
};

class TZmodemReceiver : public TTransferReceiver {
public:
  explicit TZmodemReceiver(TTransferSink &Sink, TZmodemOptions Options = {});
  QByteArray Start(uint64_t NowMs) override;
  QByteArray Receive(QByteArrayView Bytes, uint64_t NowMs) override;
  QByteArray Tick(uint64_t NowMs) override;
  QByteArray Cancel() override;

  // For tests and the status view: ZRPOS sent after bad frames, and the last data frame's check.
  int Recoveries() const { return FRecoveries; }
  bool LastFrameCrc32() const { return FLastCrc32; }
  int64_t Offset() const { return FOffset; }
  // A file continues from the offset the sink holds, checked with the sender when the sink gives
  // the held part's CRC.
  bool CanResume() const override { return true; }
  bool SenderSpoke(QByteArrayView Bytes) const override;

private:
  enum class TMode { Hunt, HexHeader, BinHeader, Data, DataCrc, Done };
  enum class TDataFor { None, FileInfo, Sinit, Command, File };

  size_t Hunt(const uint8_t *p, size_t i, size_t n);
  size_t HexHeader(const uint8_t *p, size_t i, size_t n);
  size_t BinHeader(const uint8_t *p, size_t i, size_t n);
  size_t Data(const uint8_t *p, size_t i, size_t n);
  size_t DataCrc(const uint8_t *p, size_t i, size_t n);
  void OnHeader(int Type, const uint8_t *Hdr);
  void OnSubpacket(bool Good, int End, const char *Why);
  bool SenderCancelled(uint8_t c);
  void OnFileInfo();
  void OnSenderCrc(uint32_t Crc);
  void RestartFile();
  void BadFrame(const char *What);
  void ExpectData(TDataFor For);
  void SendHeader(int Type, const uint8_t *Hdr);
  void SendPos(int Type, uint32_t Pos);
  void SendInit();
  void Fail(TTransferState State, const QString &Error);
  void CloseFile(bool Complete);
  QByteArray TakeOut();
  QString FileText() const;

  TTransferSink &FSink;
  TZmodemOptions FOpt;
  TMode FMode = TMode::Hunt;
  TDataFor FDataFor = TDataFor::None;
  QByteArray FOut;
  QByteArray FLastHeader; // re-sent on a time-out or a ZNAK

  // header and subpacket decoding
  int FHuntStage = 0;
  int FCanRun = 0;
  bool FEscape = false;
  bool FFrameCrc32 = false; // the check of the header being read, and of the data after it
  bool FDataCrc32 = false;
  uint8_t FHead[16];
  int FHeadLen = 0;
  std::vector<uint8_t> FBuf; // one subpacket, reused
  size_t FLen = 0;
  int FEnd = 0;
  uint8_t FCrc[4];
  int FCrcLen = 0;
  size_t FGarbage = 0;

  // the file being received
  bool FInFile = false;
  bool FAwaitSync = false;    // ZRPOS sent, data until the sender's ZDATA there is stale
  bool FCheckingHeld = false; // ZCRC sent for the held part, waiting for the sender's CRC
  uint32_t FHeldCrc = 0;
  QString FName;
  int64_t FSize = -1;
  int64_t FOffset = 0;
  QString FIncomplete; // a file the sender skipped

  uint64_t FLastByteMs = 0;
  uint64_t FLastResendMs = 0;
  int FSilences = 0;
  int FErrors = 0;
  int FRecoveries = 0;
  bool FLastCrc32 = false;
};
