#pragma once
// The maker's download protocols from the instrument's side: binary capture, Kmodem and QHTJWC,
// served by a simulated instrument after its download command, with faults injected once at a
// chosen block. Installed on a TSimInstrument, which then hands every received byte to it.
#include "SimInstrument.h"
#include <memory>

enum class TSimProtocolKind { Binary, Kmodem, Qhtjwc };

// Faults of a download. Each strikes once, at block FaultAt of file FaultFile.
enum class TSimProtocolFault {
  CorruptByte,  // a data byte of the block is flipped
  LostAck,      // the receiver's answer to the block is lost, so the block is sent again
  DropBlock,    // the block is cut short (Kmodem) or never sent (QHTJWC, binary: the stream stops)
  StrayBytes,   // stray bytes before the block or reply
  Silent,       // the instrument never answers
  ShortCapture, // the transfer ends early: the binary stream one byte short, Kmodem's ETX inside a file
};
inline constexpr TSimProtocolFault AllSimProtocolFaults[] = {
    TSimProtocolFault::CorruptByte, TSimProtocolFault::LostAck, TSimProtocolFault::DropBlock,
    TSimProtocolFault::StrayBytes,  TSimProtocolFault::Silent,  TSimProtocolFault::ShortCapture};
QString SimProtocolFaultName(TSimProtocolFault Fault);
bool SimProtocolFaultFromName(const QString &Name, TSimProtocolFault &Fault);
bool SimProtocolKindFromName(const QString &Name, TSimProtocolKind &Kind);

struct TSimDownloadFile {
  int Number = 1;
  QByteArray Data;
};

struct TSimProtocolSetup {
  QByteArray Command;            // the download command it answers ("#027" also answers "#026")
  QList<TSimDownloadFile> Files; // Binary and QHTJWC serve the first, or the one requested
  unsigned Faults = 0;           // bits of TSimProtocolFault
  int FaultFile = 0, FaultAt = 1;
  int ReplyBytes = 64; // QHTJWC data bytes per reply
  void Add(TSimProtocolFault Fault) { Faults |= 1u << unsigned(Fault); }
  bool Has(TSimProtocolFault Fault) const { return Faults & (1u << unsigned(Fault)); }
};

// Binary: what comes before the marker, and the marker line.
QByteArray SimBinaryJunk();
QByteArray SimBinaryMarker();
// What a binary download sends from the marker on: marker line + the file's data.
QByteArray SimBinaryPayload(const QByteArray &Data);
// Kmodem files travel in whole blocks: the data padded with SUB to a multiple of 128.
QByteArray SimKmodemFile(const QByteArray &Data);

class TSimProtocol {
public:
  TSimProtocol(TSimInstrument &Sim, TSimProtocolKind Kind, TSimProtocolSetup Setup);
  ~TSimProtocol() { *FAlive = false; }
  static std::shared_ptr<TSimProtocol> Install(TSimInstrument &Sim, TSimProtocolKind Kind, TSimProtocolSetup Setup);

  // what it was asked
  int Commands = 0;         // download commands taken
  int Resends = 0;          // blocks sent again
  QList<int> FileRequests;  // QHTJWC file numbers asked for
  QList<int> BlockRequests; // QHTJWC block numbers asked for
  bool Cancelled = false;   // CAN came
  bool Done = false;        // the whole transfer went out

  void Input(QByteArrayView Bytes);
  // The files it serves from now on (a memory that changed folder on the same line).
  void SetFiles(QList<TSimDownloadFile> Files) { FSetup.Files = std::move(Files); }

private:
  bool Strike(TSimProtocolFault Fault, int File, int Block);
  void Out(const QByteArray &Bytes, uint64_t DelayMs = 0) { FSim.Send(Bytes, DelayMs); }
  // binary
  void BinaryInput(QByteArrayView Bytes);
  // kmodem
  void KmodemInput(char c);
  void KmodemBlock(bool Again);
  void KmodemNext();
  // qhtjwc
  void JwcInput(QByteArrayView Bytes);
  void JwcRequest(uint8_t Code, int Number);
  void JwcReply(uint8_t Code, const QByteArray &Data, bool Corrupt = false);

  TSimInstrument &FSim;
  TSimProtocolKind FKind;
  TSimProtocolSetup FSetup;
  unsigned FStruck = 0; // faults that struck already
  QByteArray FIn;
  enum class TStep { Command, EnqAck, LineAck, BlockAck, EotAck, Awake, Requests, Finished } FStep = TStep::Command;
  int FFile = 0, FBlock = 0;
  int FGeneration = 0; // stale time-outs are ignored
  // a time-out may come after the next download replaced this transfer
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  bool FAsleep = true;
};
