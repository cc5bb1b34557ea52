#pragma once
// The maker's own download protocols (binary capture, Kmodem, QHTJWC) as state machines: bytes
// from the instrument in, timed actions out (bytes to send, input to purge), file data to a sink,
// an outcome. They own no port, file or timer; the protocol session owns those and the
// ".part"/".bin" handling, and moves the clock in through Receive and Tick.
//
// Timing: a handler's waits do not block; they move a cursor, and what the handler sends or
// purges afterwards is queued at the cursor. Input that arrives before a queued purge falls due
// is dropped, as the purge would have dropped it.
//
// Data packets (what the serial kit's data packets did, settled here once for all three):
// - Only enabled packets take bytes. A packet that has begun collecting takes every following
//   byte until it is complete (exclusive capture); the others see nothing meanwhile.
// - With no packet collecting, a byte is offered to the enabled packets in the order they were
//   made: one without a start string begins with it; one with a start string matches it byte by
//   byte and begins once the start string is whole (the start string is part of its data).
//   A byte that no packet takes is discarded.
// - A packet ends at its size, or after its end string, which its data includes or not as set.
//   It is disabled before its handler runs (and enabled again at once with auto-enable); the rest
//   of the chunk is offered after the handler, so a packet the handler enabled sees it.
// - The time-out runs from enabling (enabling again restarts it); at the time-out the packet is
//   disabled, its partial data dropped, and its time-out handler runs.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct TDataPacket {
  QByteArray Start; // empty: any data begins it
  QByteArray End;   // empty: ends at Size
  int Size = 0;     // bytes of a size packet
  bool IncludeEnd = true;
  uint64_t TimeoutMs = 5000;
  bool AutoEnable = false;
  std::function<void(const QByteArray &Data)> OnPacket;
  std::function<void()> OnTimeout;
  // running state
  bool Enabled = false, Collecting = false;
  int Matched = 0; // bytes of Start matched so far
  uint64_t Deadline = 0;
  QByteArray Data;
};

class TDataPackets {
public:
  int Add(TDataPacket Packet); // its index
  TDataPacket &operator[](int Index) { return FPackets[size_t(Index)]; }
  // Enables at AtMs, the time-out counted from there (TimeoutMs 0 keeps the packet's own).
  void Enable(int Index, uint64_t AtMs, uint64_t TimeoutMs = 0);
  void Disable(int Index);
  void DisableAll();
  void Feed(QByteArrayView Bytes, uint64_t NowMs);
  // Runs the handlers of packets whose time-out has passed.
  void Tick(uint64_t NowMs);
  uint64_t NextDeadline() const; // UINT64_MAX when none

private:
  std::vector<TDataPacket> FPackets;
  int FCollecting = -1;
};

// Where the protocols put files. The session names them: FileNo < 0 is the item's own file, else
// the item's name + "_" + FileNo.
class TOwnProtocolSink {
public:
  virtual ~TOwnProtocolSink() = default;
  virtual bool OpenFile(int FileNo) = 0;
  virtual bool WriteFile(QByteArrayView Data) = 0;
  // Code 0: complete, moved to its final name and reported; otherwise kept partial, the failure
  // shown. False when the file did not reach its final name.
  virtual bool CloseFile(int Code) = 0;
  virtual bool FileOpen() const = 0;
  // What the user is told of a file that completed (more bytes came than listed, all kept).
  virtual void Note(const QString &Text) { (void)Text; }
};

// Result codes of an item.
enum : int { prOK = 0, prCancelled = -2, prBadData = -5500, prOversized = -5506, prTimeOut = -6006 };

enum class TKModem_State : uint8_t { ksInitialising, ksFile, ksData, ksReject, ksEndOfText, ksEndOfTransmission };

struct TProtocolAction {
  uint64_t DueMs = 0;
  bool Purge = false; // drop what was received and what waits to be sent
  QByteArray Bytes;
};

// What the item was set up with.
struct TOwnProtocolSettings {
  QByteArray Command; // placeholders already replaced
  int LineDelay = 0;  // ms after LF or the pause marker (16)
  int CharDelay = 0;  // ms after any other byte, none when <= 0
  int TimeOut = 20;   // s
  int64_t FileLength = 0;
  // The size the instrument's file list gave the item's own file, 0 when none (FileLength may be
  // a whole memory's): the file is that size, never its last block's padding, never shorter.
  int64_t ListedSize = 0;
  int BaudRate = 0;    // the line's speed, 0 when unknown (TCP)
  int FileNo = -32768; // the number in the item's name (QHTJWC), -32768 when none
  QString Name;        // the item's name for status lines
};

// An item's name for status lines: without the colons and blanks around it.
QString TrimmedName(const QString &Name);

class TOwnProtocol {
public:
  enum class TEnd { Running, Finished, Aborted };
  TOwnProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings);
  virtual ~TOwnProtocol();

  void Start(uint64_t NowMs);
  void Receive(QByteArrayView Bytes, uint64_t NowMs);
  void Tick(uint64_t NowMs);
  void Cancel(uint64_t NowMs) { Now(NowMs), AbortTransfer(prCancelled); }
  // The session gave up (the port was lost): ends the item with Code.
  void Abort(int Code, const QString &Why, uint64_t NowMs) { Now(NowMs), SetStatus(Why), AbortTransfer(Code); }
  // The next action once its time has come.
  bool TakeAction(uint64_t NowMs, TProtocolAction &Action);
  uint64_t NextDueMs() const;

  TEnd End() const { return FEnd; }
  // 1 when finished, 2 when aborted (the modal result of the status window).
  int ModalResult() const { return FEnd == TEnd::Finished ? 1 : FEnd == TEnd::Aborted ? 2 : 0; }
  int Download_Result() const { return FDownload_Result; }
  const QString &Status() const { return FStatus; }
  // Why the item failed, in words (empty after success).
  const QString &Error() const { return FError; }
  const TOwnProtocolSettings &Settings() const { return FSettings; }
  // Bytes of the instrument's files received so far (without the protocol's framing).
  virtual int64_t DataBytes() const { return BytesTransferred; }

  // counters for the status window
  int64_t BytesTransferred = 0, BytesReceived = 0;
  int PacketNo = 0, BlockNo = 0, BlockErrors = 0, TotalErrors = 0, BlockCount = 0, BlockLength = 131;
  int FileNo = -1, CommandTries = 0;
  TKModem_State State = TKModem_State::ksInitialising;
  uint64_t TickStart = 0;

protected:
  virtual void StartTransfer() = 0;
  virtual void DataAvailable(QByteArrayView Bytes) { (void)Bytes; }
  virtual void Refresh() {} // about once a second
  virtual void Idle() {}    // at every tick
  virtual uint64_t IdleDueMs() const { return UINT64_MAX; } // when Idle next has work

  uint64_t Now() const { return FNow; }
  void Now(uint64_t NowMs);
  uint64_t Cursor() const { return std::max(FCursor, FNow); }
  void Wait(uint64_t Ms) { FCursor = Cursor() + Ms; }
  void Send(QByteArrayView Bytes);
  void Purge();
  void FlushInOutBuffer() { Wait(100), Purge(), Wait(200); }
  // The command byte by byte with the line and character delays; false when it was empty.
  bool SendCommandText(const QByteArray &Text);
  void SetStatus(const QString &Text) { FStatus = Text; }
  void Enable(int Packet, uint64_t TimeoutMs = 0) { FPackets.Enable(Packet, Cursor(), TimeoutMs); }

  bool OpenDownloadFile(int No);
  bool CloseDownloadFile(int Code);
  bool FileIsOpen() const { return FSink.FileOpen(); }
  bool WriteFile(QByteArrayView Data) { return FSink.WriteFile(Data); }
  void Note(const QString &Text) { FSink.Note(Text); }
  void AbortTransfer(int Code);
  // Code 1 ends the item; a file that failed earlier in the item keeps it failed.
  void FinishTransfer();
  virtual void Keep() {} // an abort: keep what was received so far in the open file
  void Fail(const QString &Why) {
    if (FError.isEmpty()) FError = Why;
  }

  static uint64_t Ticks(int T) { return uint64_t(T) * 60000 / 1092; }

  TDataPackets FPackets;
  TOwnProtocolSettings FSettings;
  int FFailedCode = 0; // a file of this item ended with this code

private:
  TOwnProtocolSink &FSink;
  std::deque<TProtocolAction> FActions;
  uint64_t FNow = 0, FCursor = 0, FPurgeUntil = 0, FRefreshed = 0;
  TEnd FEnd = TEnd::Running;
  int FDownload_Result = -1;
  QString FStatus, FError;
};

// The name's first run of digits (after an optional "-"), or -32768 when it holds none.
int FirstNumberIn(const QString &Name);
