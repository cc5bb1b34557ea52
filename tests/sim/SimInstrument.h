#pragma once
// A simulated instrument without a transport: bytes in (Input), bytes out (OnOutput, when
// Service finds them due), time from the injectable clock. An in-process port serves it on the
// test's clock; quillet-sim serves it on a pseudo-terminal or loopback TCP in real time.
#include "SimProfile.h"
#include "rtlBase.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>

// Faults a link must survive. A new fault joins every loop over AllSimFaults.
enum class TSimFault {
  Silent,       // answers nothing at all
  NoPrompt,     // replies and wakes without the prompt
  NakAll,       // refuses every command
  Garbage,      // line noise when it wakes and before every streamed line
  BadChecksum,  // NMEA sentences carry a wrong checksum
  SlowReply,    // replies come after 30 s
  DropMidReply, // the connection drops halfway through the next reply or line
};
inline constexpr TSimFault AllSimFaults[] = {TSimFault::Silent,      TSimFault::NoPrompt,    TSimFault::NakAll,
                                             TSimFault::Garbage,     TSimFault::BadChecksum, TSimFault::SlowReply,
                                             TSimFault::DropMidReply};
QString SimFaultName(TSimFault Fault);
QByteArray SimNoise(); // the stray bytes of the Garbage fault
bool SimFaultFromName(const QString &Name, TSimFault &Fault);

// Commands compare without case; an empty one matches nothing.
inline bool SameCommand(const QString &A, const QString &B) {
  return !A.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0;
}

// How output is cut into separate deliveries: sizes taken in turn, or random sizes from 1 to
// RandomMax (seeded, so a failure repeats); GapMs between pieces.
struct TSimChunking {
  QList<int> Sizes;
  int RandomMax = 0;
  uint32_t Seed = 1;
  int GapMs = 0;
};

// One command line the instrument took, with the clock's time.
struct TSimLogEntry {
  uint64_t Ms = 0;
  TDateTime Time = 0; // UTC
  QString Line;       // as received, without the line end
  QString Code, Name, Args;
  bool Known = false;
};

class TSimInstrument {
public:
  explicit TSimInstrument(TSimProfile Profile);
  const TSimProfile &Profile() const { return FProfile; }

  // ---- transport side ----
  std::function<void(const QByteArray &)> OnOutput;
  // The instrument cut the connection (a fault or a "Drop" command); it stays down until Restore.
  std::function<void(const QString &Reason)> OnDrop;
  // An outside sender (sz, sb, kermit) is to take over the line after a command; the program
  // serves this, the in-process port cannot (returns false with Error).
  std::function<bool(const QStringList &Argv, QString &Error)> OnStartExternal;
  // The outside sender starts this long after its command's reply (a logger loading its transfer code).
  uint64_t SenderDelayMs = 0;

  void Attach(); // a peer connected; the instrument keeps its state between peers
  void Detach(); // the peer went away; output not yet delivered is lost
  // Streams on its own time and writes to its line whether a peer listens or not, as an
  // instrument on a serial line does: a line under way when a peer comes or goes is cut.
  bool FreeRunning = false;
  // While it streams, the line under way when the instrument is dropped or a peer goes is cut
  // (its first bytes go to a dropped peer before the line goes down); its rest goes to the next
  // peer HoldRestMinMs to HoldRestMaxMs after it came, then the stream goes on, as a driver or a
  // device server holds what it read. Never with FreeRunning.
  bool HoldRest = false;
  uint64_t HoldRestMinMs = 0, HoldRestMaxMs = 0;
  // Keeps a journal of its output and of its peers' comings and goings (as it saw them: a little
  // after they came or went).
  bool KeepJournal = false;
  struct TJournalEntry {
    uint64_t Ms;
    char Kind; // 'O' a peer came, 'C' it went, 'W' written to the line
    QByteArray Bytes;
  };
  const QList<TJournalEntry> &Journal() const { return FJournal; }
  bool Attached() const { return FAttached; }
  void Input(QByteArrayView Bytes);
  void Service(); // delivers the output whose time has come
  // Clock milliseconds of the next output or streamed line; UINT64_MAX when nothing waits.
  uint64_t NextDueMs() const;

  // ---- test side ----
  void SetFault(TSimFault Fault, bool On = true);
  bool HasFault(TSimFault Fault) const { return FFaults & (1u << unsigned(Fault)); }
  void SetChunking(const TSimChunking &Chunking);
  // Once, a pause of Ms before the first bytes sent that begin with Before (a logger that pauses
  // while it still sends).
  void PauseOnceBefore(const QByteArray &Before, int Ms) {
    FPauseBefore = Before;
    FPauseMs = Ms;
  }
  void Drop(const QString &Reason = QString());
  void Restore();
  bool Dropped() const { return FDropped; }
  void SetSilent(bool On) { FSilent = On; }
  // Stray bytes sent before the echo of every command line (line noise on a long cable).
  void SetStrayBytes(const QByteArray &Bytes) { FStray = Bytes; }
  // Interrupt sequences heard while asleep since it last woke.
  int InterruptsHeard() const { return FInterruptsHeard; }
  TSimProfile &MutableProfile() { return FProfile; }
  bool Silent() const { return FSilent || HasFault(TSimFault::Silent); }
  void StartStream();
  void StopStream();
  bool Streaming() const { return FStreaming; }
  bool Awake() const { return FAwake; }
  void Sleep() { FAwake = false; } // as after its idle time: only the interrupt is heard
  int LinesStreamed() const { return FLineIndex; }

  const QList<TSimLogEntry> &Log() const { return FLog; }
  // Commands taken with this code or name (case ignored).
  int Count(const QString &CodeOrName) const;
  void ClearLog() { FLog.clear(); }
  QString Value(const QString &CodeOrName) const;
  void SetValue(const QString &CodeOrName, const QString &Value);
  const QByteArray &Received() const { return FReceived; } // every byte a peer sent
  QString ExternalError() const { return FExternalError; } // why the last outside sender did not start

  // ---- for the protocols that later extend the instrument ----
  // A handler per command action; the defaults handle "", "Run", "Stop", "Exec" and "Drop".
  using THandler = std::function<void(TSimInstrument &, const TSimCommand &, const QString &Args)>;
  void SetHandler(const QString &Action, THandler Handler);
  THandler Handler(const QString &Action) const;
  // Told of every command line (and wake-up) the moment it is taken, before it is answered: a
  // test acts "while the instrument is busy" here.
  std::function<void(const TSimLogEntry &)> OnLogged;
  // Queues output DelayMs from now, never before what is queued already; cut by the chunking.
  void Send(const QByteArray &Bytes, uint64_t DelayMs = 0);
  void SendReply(const QByteArray &Text); // the reply of the profile's kind, then the prompt
  void SendRefusal();                     // NAK or the profile's unknown-command text
  QByteArray PromptBytes() const;
  // A download protocol takes every byte a peer sends, instead of the command lines.
  std::function<void(QByteArrayView Bytes)> OnRawInput;
  // A CAN heard at the prompt (it drops the line typed so far); may set OnRawInput, which then
  // takes the bytes after it.
  std::function<void()> OnCancel;
  // Calls Fn once the clock reaches DueMs (the instrument's own time-outs).
  void At(uint64_t DueMs, std::function<void()> Fn);

  // Stream lines, made on the instrument's clock.
  QByteArray StreamLine(int Index, TDateTime Utc) const;
  // Queues streamed lines of at least Bytes at once, for throughput runs.
  void SendBurst(qsizetype Bytes);

private:
  struct TPending {
    uint64_t DueMs;
    QByteArray Bytes;
    bool DropAfter = false;
    QStringList Exec; // start an outside sender here
    bool Echo = false; // a character typed, echoed
  };
  void TakeLine(const QByteArray &Line);
  void Logged(const TSimLogEntry &Entry);
  void Wake();
  bool IsInterruptOnly(const QByteArray &Line) const;
  uint64_t ReplyDelay() const;
  void Queue(QByteArray Bytes, uint64_t DueMs, bool Answer);
  void ProduceStreamLines(uint64_t Now);

  TSimProfile FProfile;
  QHash<QString, THandler> FHandlers;
  QList<TSimLogEntry> FLog;
  QList<TJournalEntry> FJournal;
  QByteArray FReceived, FLine, FScan;
  std::deque<TPending> FPending;
  std::multimap<uint64_t, std::function<void()>> FTimers;
  uint64_t FLastDue = 0, FStreamNextMs = 0, FPromptTimerMs = 0;
  bool FOutAtLineStart = true; // the last byte out ended a line (where a timer prompt may stand)
  void TimerPrompt(uint64_t Now);
  void SendEcho(char C);
  unsigned FFaults = 0;
  bool FAttached = false, FDropped = false, FSilent = false, FAwake = false, FStreaming = false;
  bool FLastWasCR = false, FAfterWake = false;
  uint64_t FCharsTaken = 0; // characters taken while awake, to tell a lone interrupt from a command
  QString FExternalError;
  int FLineIndex = 0;
  int FInterruptsHeard = 0;
  QByteArray FStray;
  TSimChunking FChunking;
  void CutLine(bool SendStart);
  QByteArray FRest; // HoldRest: the rest of the line cut when the last peer went
  QByteArray FPauseBefore;
  int FPauseMs = 0;
  std::mt19937 FRandom{1};
  int FSizeIndex = 0;
};

// NMEA "*hh" checksum of the text between "$" and "*".
QByteArray NmeaChecksum(QByteArrayView Body);
