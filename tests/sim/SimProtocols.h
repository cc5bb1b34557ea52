#pragma once
// The maker's download protocols from the instrument's side: binary capture, Kmodem and QHTJWC,
// served by a simulated instrument after its download command, with faults injected once at a
// chosen block. Installed on a TSimInstrument, which then hands every received byte to it.
// Also an instrument's own YMODEM-G and Kermit senders: one sender per download command, each
// sending the next file of its memory, then back at the prompt.
#include "SimInstrument.h"
#include <memory>

enum class TSimProtocolKind { Binary, Kmodem, Qhtjwc, YmodemG, Kermit };

// Faults of a download. Each strikes once, at block FaultAt of file FaultFile.
enum class TSimProtocolFault {
  CorruptByte,  // a data byte of the block is flipped
  LostAck,      // the receiver's answer to the block is lost, so the block is sent again
  DropBlock,    // the block is cut short (Kmodem) or never sent (QHTJWC, binary: the stream stops)
  StrayBytes,   // stray bytes before the block or reply
  Silent,       // the instrument never answers
  ShortCapture, // the transfer ends early: the binary stream one byte short, Kmodem's ETX inside a file
  CorruptNumber, // Kmodem: the block's number byte has its lowest bit flipped (its complement not)
  LostLineEnd,   // Kmodem: the file line loses its LF
  BadBlock,      // Kmodem: every copy of the block is corrupted
  EotOnCancel,   // Kmodem: CAN ends the file with EOT and the logger goes on with the next file
  SkipEot,       // Kmodem: the file ends without its EOT; the next file's ENQ follows
  Chatter,       // Kmodem: the instrument keeps streaming a reading every second and never downloads
  DoubleReply,   // QHTJWC: the reply is sent twice
  LateReply,     // QHTJWC: the reply comes after the receiver's 5 s time-out
  SlowWake,      // QHTJWC: the wake-up is answered after 300 ms; what it hears meanwhile stays in its
                 // command line, and a line that is not the command is refused
  SlowerWake,    // QHTJWC: the same after 1 s
  BannerFirst,   // binary: the first command only wakes the logger (a banner); the next one dumps,
                 // without its echo, and pauses before its last bytes
  DumpAtOnce,    // binary: the dump begins as the command ends (0 ms)
  SenderExits,   // YMODEM-G, Kermit: the sender exits right after its last file, with no end of batch
  IgnoreNak,     // Kmodem: the receiver's NAK of the block is taken for an ACK; the next block follows
};
inline constexpr TSimProtocolFault AllSimProtocolFaults[] = {
    TSimProtocolFault::CorruptByte,   TSimProtocolFault::LostAck,    TSimProtocolFault::DropBlock,
    TSimProtocolFault::StrayBytes,    TSimProtocolFault::Silent,     TSimProtocolFault::ShortCapture,
    TSimProtocolFault::CorruptNumber, TSimProtocolFault::LostLineEnd, TSimProtocolFault::BadBlock,
    TSimProtocolFault::EotOnCancel,   TSimProtocolFault::SkipEot,    TSimProtocolFault::Chatter,
    TSimProtocolFault::DoubleReply,   TSimProtocolFault::LateReply,  TSimProtocolFault::SlowWake,
    TSimProtocolFault::SlowerWake,    TSimProtocolFault::BannerFirst, TSimProtocolFault::DumpAtOnce,
    TSimProtocolFault::SenderExits,   TSimProtocolFault::IgnoreNak};
QString SimProtocolFaultName(TSimProtocolFault Fault);
bool SimProtocolFaultFromName(const QString &Name, TSimProtocolFault &Fault);
bool SimProtocolKindFromName(const QString &Name, TSimProtocolKind &Kind);

struct TSimDownloadFile {
  int Number = 1;
  QByteArray Data;
  QByteArray Name = {}; // as YMODEM and Kermit name it; empty: "FILE<Number>.DAT"
  QByteArray SentName() const { return Name.isEmpty() ? "FILE" + QByteArray::number(Number) + ".DAT" : Name; }
};

struct TSimProtocolSetup {
  QByteArray Command;            // the download command it answers ("#027" also answers "#026")
  QList<TSimDownloadFile> Files; // Binary and QHTJWC serve the first, or the one requested
  unsigned Faults = 0;           // bits of TSimProtocolFault
  int FaultFile = 0, FaultAt = 1;
  int ReplyBytes = 64; // QHTJWC data bytes per reply
  int DumpDelayMs = 700; // binary: from the command to the dump (DumpAtOnce: 0)
  bool Echo = true;      // binary: the command's echo and a prompt line come before the marker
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
  bool StrikeFile(TSimProtocolFault Fault, int File) { return Strike(Fault, File, FSetup.FaultAt); }
  void Chatter();
  uint64_t WakeDelayMs() const;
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
  void JwcReply(uint8_t Code, const QByteArray &Data, bool Corrupt = false, uint64_t DelayMs = 20, int Times = 1);
  // the instrument's own senders
  void SenderInput(QByteArrayView Bytes);
  void SenderExit();
  void YmodemInput(char c);
  void YmodemBlock(int Number, const QByteArray &Data);
  void KermitInput(const QByteArray &Packet);
  void KermitSend(char Type, const QByteArray &Data);
  QByteArray KermitEncode(const QByteArray &Data, qsizetype &Used) const;
  int FKSeq = 0;       // Kermit: sequence of the packet waiting for its answer
  QByteArray FKLast;   // and the packet, to send again on NAK
  qsizetype FKAt = 0;  // bytes of the file sent
  int FServed = 0;     // files sent so far (one per command)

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
  uint64_t FAwakeAt = 0; // QHTJWC: a slow wake-up hears nothing before this
  bool FChattering = false;
};
