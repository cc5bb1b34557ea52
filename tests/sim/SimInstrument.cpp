/*
 * Runs the simulated instrument's side of a conversation. Bytes from a peer reach Input, which
 * while asleep listens only for the interrupt and while awake builds, edits and echoes a line that
 * it hands to TakeLine. TakeLine logs the line, finds its command in the profile and calls the
 * handler kept for that command's action. Handlers answer through SendReply, SendRefusal or Send,
 * and all of these go through Queue. Queue applies the faults and the chunking and appends timed
 * pieces to FPending, never before FLastDue. Service, called by the transport, makes due stream
 * lines, the timer prompt and timer calls, delivers due pieces to OnOutput, and NextDueMs says
 * when to call it next.
 */
#include "SimInstrument.h"
#include "AsciiControls.h"
#include "Clock.h"
#include "InstrumentLine.h"
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
using namespace Ascii;
// Added to every reply delay while SlowReply is on.
constexpr uint64_t kSlowReplyMs = 30000;

// SimFaultName indexes this by the enum's value, so the order must follow TSimFault; the
// static_assert checks only the count.
const char *const kFaultNames[] = {"Silent",      "NoPrompt",  "NakAll",      "Garbage",
                                   "BadChecksum", "SlowReply", "DropMidReply"};
static_assert(std::size(kFaultNames) == std::size(AllSimFaults));

} // namespace

// The length is given because the bytes begin with a NUL, at which a plain char pointer would end.
QByteArray SimNoise() { return QByteArray("\x00\xFE~\x7F", 4); }

QString SimFaultName(TSimFault Fault) { return QString::fromLatin1(kFaultNames[int(Fault)]); }

// Matches without case; an empty Name matches nothing, and Fault is left as it was on false.
bool SimFaultFromName(const QString &Name, TSimFault &Fault) {
  for (TSimFault f : AllSimFaults)
    if (SameCommand(SimFaultName(f), Name)) {
      Fault = f;
      return true;
    }
  return false;
}

// Handlers are keyed by lowercased action; the empty action is the plain command that the others
// build on.
TSimInstrument::TSimInstrument(TSimProfile Profile) : FProfile(std::move(Profile)) {
  FAwake = FProfile.Awake;
  FHandlers[QString()] = [](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    if (C.HasValue) {
      if (Args.isEmpty()) {
        // A read with no arguments returns the value; a non-Ack profile puts its separator in
        // front of it.
        S.SendReply((S.FProfile.Ack ? QString() : S.FProfile.Separator + QString()).toLatin1() +
                    S.Value(C.Code).toLatin1());
      } else if (C.ReadOnly) {
        S.SendRefusal();
      } else {
        S.SetValue(C.Code, Args);
        S.SendReply(QByteArray());
      }
      return;
    }
    // A non-Ack profile puts a CRLF before a non-empty fixed reply, so the text starts a line of
    // its own; an Ack profile sends the ACK line and then the text.
    S.SendReply(C.Reply.isEmpty() || S.FProfile.Ack ? C.Reply.toLatin1() : "\r\n" + C.Reply.toLatin1());
  };
  // Answers first, then starts the stream, which for a profile with an interrupt also puts it to
  // sleep.
  FHandlers[u"run"_s] = [](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    S.FHandlers[QString()](S, C, Args);
    S.StartStream();
  };
  FHandlers[u"stop"_s] = [](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    // Stops before answering, so no new stream line is made after the reply is queued.
    S.StopStream();
    S.FHandlers[QString()](S, C, Args);
  };
  FHandlers[u"drop"_s] = [](TSimInstrument &S, const TSimCommand &, const QString &) {
    // No reply at all; Drop detaches and tells OnDrop.
    S.Drop(u"The instrument closed the connection"_s);
  };
  FHandlers[u"exec"_s] = [](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    S.FHandlers[QString()](S, C, Args);
    // the sender starts once the reply has gone out, as an instrument starts after its command
    // "%ARGS%" in its arguments: what followed the command (the file asked for)
    QStringList exec = C.Exec;
    for (QString &a : exec)
      a.replace(u"%ARGS%"_s, Args);
    // An entry with no bytes, due after the last queued piece plus SenderDelayMs; Service hands
    // its Exec to OnStartExternal instead of writing it.
    S.FPending.push_back({std::max(S.FLastDue, Clock().Milliseconds()) + S.SenderDelayMs, QByteArray(), false, exec});
  };
}

// ---- transport side ----

void TSimInstrument::Attach() {
  // A dropped instrument takes no peer until Restore.
  if (FDropped) return;
  // Only a peer that was not already attached is journaled.
  if (KeepJournal && !FAttached) FJournal.append({Clock().Milliseconds(), 'O', {}});
  FAttached = true;
  // Output for this peer is timed from now and not from an earlier peer's schedule.
  FLastDue = Clock().Milliseconds();
  if (FProfile.HasStream && FProfile.Stream.Always && !FStreaming) StartStream();
  if (!FRest.isEmpty() && FStreaming) {
    // The maximum is raised to the minimum so the range stays valid: min 100 with max 50 always
    // holds 100 ms.
    const uint64_t hold =
        std::uniform_int_distribution<uint64_t>(HoldRestMinMs, std::max(HoldRestMinMs, HoldRestMaxMs))(FRandom);
    // Queued as an answer, so the faults apply; FLastDue then lies past it, so the next stream
    // lines follow it.
    Queue(FRest, FLastDue + hold, true); // the stream's next lines queue behind it
  }
  // Cleared even when not sent, so a peer that comes while not streaming never gets the old rest.
  FRest.clear();
}

// The next streamed line cut at a byte between its first and its last: its start to the peer
// still there when SendStart, its rest kept for the next peer.
void TSimInstrument::CutLine(bool SendStart) {
  // A non-empty FRest is a cut that has not been delivered yet, so a line is cut only once until
  // then.
  if (!HoldRest || FreeRunning || !FStreaming || !FProfile.HasStream || !FRest.isEmpty()) return;
  // Takes a line index, so the stream goes on with the line after the cut one.
  const QByteArray line = StreamLine(FLineIndex++, Clock().NowUTC());
  if (line.size() < 2) return;
  // The cut lies between 1 and size-1, so both parts are non-empty: a 10-byte line cut at 4 sends
  // 4 bytes and keeps 6.
  const qsizetype at = std::uniform_int_distribution<qsizetype>(1, line.size() - 1)(FRandom);
  if (SendStart && FAttached && !Silent() && OnOutput) {
    if (KeepJournal) FJournal.append({Clock().Milliseconds(), 'W', line.left(at)});
    // Written at once, past Queue, so neither chunking nor faults touch it.
    OnOutput(line.left(at));
  }
  FRest = line.mid(at);
}

void TSimInstrument::Detach() {
  if (KeepJournal && FAttached) FJournal.append({Clock().Milliseconds(), 'C', {}});
  // Here only the rest is kept; the start is not written.
  if (FAttached) CutLine(false);
  FAttached = false;
  // A free-running instrument keeps its queue because it writes whether or not anyone listens.
  if (!FreeRunning) FPending.clear();
  // A half-typed line does not carry over to the next peer.
  FLine.clear();
  FScan.clear();
}

void TSimInstrument::Input(QByteArrayView Bytes) {
  if (FDropped || !FAttached) return;
  // Every byte is recorded, including those handed to OnRawInput or ignored below.
  FReceived += Bytes;
  if (OnRawInput) {
    // A copy, so the protocol may replace or clear OnRawInput while this call runs.
    auto raw = OnRawInput; // the protocol may hand the line back
    raw(Bytes);
    return;
  }
  if (FProfile.Commands.isEmpty() && FProfile.Interrupt.isEmpty()) return; // a plain source: talks, never listens
  for (qsizetype at = 0; at < Bytes.size(); ++at) {
    const char c = Bytes[at];
    if (!FAwake) {
      // asleep or streaming: only the interrupt is heard
      if (FProfile.Interrupt.isEmpty()) continue;
      FScan += c;
      const QByteArray interrupt = FProfile.Interrupt.toLatin1();
      if (FScan.endsWith(interrupt)) {
        FScan.clear();
        // Wakes only after WakeAfter interrupts; the count is reset in Wake.
        if (++FInterruptsHeard >= FProfile.WakeAfter) Wake();
      } else if (FScan.size() > 64) {
        // Bounds the scan buffer while still keeping any partial interrupt at its end.
        FScan = FScan.right(interrupt.size());
      }
      continue;
    }
    if (c == CAN) {
      // a receiver clears the line before its download command; a memory may take over here
      FLine.clear();
      FLastWasCR = FAfterWake = false;
      if (OnCancel) OnCancel();
      if (OnRawInput) {
        auto raw = OnRawInput;
        // The bytes after the CAN in this same delivery go to the new raw handler and are not read
        // as commands.
        if (at + 1 < Bytes.size()) raw(Bytes.sliced(at + 1));
        return;
      }
      continue;
    }
    if (c == '\b' || c == '\x7f') {
      // line editing: a character taken back
      QString line = QString::fromLatin1(FLine);
      EditLine(line, QChar::fromLatin1(c));
      FLine = line.toLatin1();
      if (FProfile.Echo && !FProfile.Ack) SendEcho(c);
      continue;
    }
    if (c == '\r' || c == '\n') {
      // A CRLF counts as a single line end: the LF right after a CR is skipped.
      const bool secondHalf = c == '\n' && FLastWasCR;
      FLastWasCR = c == '\r';
      // the line end of the interrupt that woke it was answered by the wake
      const bool afterWake = std::exchange(FAfterWake, false);
      if (secondHalf || afterWake) continue;
      const QByteArray line = FLine;
      FLine.clear();
      TakeLine(line);
      continue;
    }
    FLastWasCR = FAfterWake = false;
    // an interrupt heard while awake starts the line again ("#" then "#040" is "#040")
    if (!FProfile.Interrupt.isEmpty() && IsInterruptOnly(FLine) && c == FProfile.Interrupt[0].toLatin1()) FLine.clear();
    // The stray bytes go out before the first character of each line, and so before its echo.
    if (FLine.isEmpty() && !FStray.isEmpty()) Send(FStray);
    FLine += c;
    if (FProfile.Echo && !FProfile.Ack) SendEcho(c);
    // An ACK instrument has no echo to show it is awake: an interrupt that no more characters
    // follow is answered with an ACK, as when it woke.
    if (FProfile.Ack && IsInterruptOnly(FLine)) {
      // FCharsTaken numbers the characters; the timer acts only if none came since, so "#"
      // followed by "040" within 50 ms leaves the line to end normally.
      const uint64_t taken = ++FCharsTaken;
      At(Clock().Milliseconds() + 50, [this, taken] {
        if (taken != FCharsTaken || !FAwake || !IsInterruptOnly(FLine)) return;
        const QByteArray line = FLine;
        FLine.clear();
        TakeLine(line);
      });
    } else {
      ++FCharsTaken;
    }
  }
}

void TSimInstrument::SendEcho(char C) {
  const size_t before = FPending.size();
  Send(QByteArray(1, C));
  // Marks the echoed piece; when Queue wrote nothing (detached, silent), the size is unchanged and
  // nothing is marked.
  if (FPending.size() > before) FPending.back().Echo = true;
}

void TSimInstrument::TimerPrompt(uint64_t Now) {
  if (FProfile.PromptEveryMs <= 0 || !FAwake || FProfile.Ack) {
    FPromptTimerMs = 0;
    return;
  }
  // The first call only arms the timer; the prompt comes one period later.
  if (FPromptTimerMs == 0) FPromptTimerMs = Now + uint64_t(FProfile.PromptEveryMs);
  // its own timer: the prompt goes out past whatever reply it holds, only never inside a line
  if (Now < FPromptTimerMs || !FOutAtLineStart) return;
  // Rescheduled even when the prompt is not written below, so prompts do not pile up.
  FPromptTimerMs = Now + uint64_t(FProfile.PromptEveryMs);
  const QByteArray prompt = "\r\n" + PromptBytes();
  if (Silent() || (!FAttached && !FreeRunning) || FDropped || !OnOutput) return;
  if (KeepJournal) FJournal.append({Now, 'W', prompt});
  OnOutput(prompt);
}

void TSimInstrument::Service() {
  const uint64_t now = Clock().Milliseconds();
  // Stream lines are made first so they are queued before this pass delivers.
  ProduceStreamLines(now);
  TimerPrompt(now);
  while (!FTimers.empty() && FTimers.begin()->first <= now) {
    // The call is moved out and erased before it runs, since it may add timers with At; any timer
    // it adds that is already due runs in this same loop.
    auto fn = std::move(FTimers.begin()->second);
    FTimers.erase(FTimers.begin());
    fn();
  }
  while (!FPending.empty() && FPending.front().DueMs <= now) {
    TPending p = std::move(FPending.front());
    FPending.pop_front();
    if (!p.Exec.isEmpty()) {
      QString error;
      if (!OnStartExternal || !OnStartExternal(p.Exec, error)) FExternalError = error;
      continue;
    }
    // A piece that cannot be written is still removed, so it is lost and not held back.
    if (!p.Bytes.isEmpty() && !Silent() && (FAttached || FreeRunning) && OnOutput) {
      if (KeepJournal) FJournal.append({now, 'W', p.Bytes});
      // Echo, a line end or a trailing prompt counts as a line start, where TimerPrompt may write.
      FOutAtLineStart = p.Echo || p.Bytes.endsWith('\n') || p.Bytes.endsWith(PromptBytes());
      OnOutput(p.Bytes);
    }
    if (p.DropAfter) Drop(u"The instrument dropped the connection mid-reply"_s);
  }
}

uint64_t TSimInstrument::NextDueMs() const {
  // Counts the prompt timer only at a line start, just as TimerPrompt needs.
  uint64_t next = FPending.empty() ? UINT64_MAX : FPending.front().DueMs;
  if (FStreaming) next = std::min(next, FStreamNextMs);
  if (!FTimers.empty()) next = std::min(next, FTimers.begin()->first);
  if (FPromptTimerMs && FOutAtLineStart) next = std::min(next, FPromptTimerMs);
  return next;
}

// ---- test side ----

void TSimInstrument::SetFault(TSimFault Fault, bool On) {
  // One bit per fault at its enum value; the seven faults fit in an unsigned.
  const unsigned bit = 1u << unsigned(Fault);
  FFaults = On ? FFaults | bit : FFaults & ~bit;
}

void TSimInstrument::SetChunking(const TSimChunking &Chunking) {
  FChunking = Chunking;
  // Reseeding also resets the random hold and cut points, so a run repeats.
  FRandom.seed(Chunking.Seed);
  FSizeIndex = 0;
}

void TSimInstrument::Drop(const QString &Reason) {
  if (FDropped) return;
  FDropped = true;
  const bool wasAttached = FAttached;
  // The peer gets the start of the line under way; Detach's own CutLine then does nothing, since
  // FRest is already set.
  if (FAttached) CutLine(true); // the line goes down mid-line
  Detach();
  // OnDrop is told only when a peer was attached.
  if (wasAttached && OnDrop) OnDrop(Reason.isEmpty() ? u"The simulated instrument dropped the connection"_s : Reason);
}

// Only clears the flag; a peer must Attach again.
void TSimInstrument::Restore() { FDropped = false; }

void TSimInstrument::StartStream() {
  if (!FProfile.HasStream) return;
  FStreaming = true;
  // The first line is due one interval after the stream starts.
  FStreamNextMs = Clock().Milliseconds() + uint64_t(FProfile.Stream.IntervalMs);
  // With an interrupt, a streaming instrument hears nothing else.
  if (!FProfile.Interrupt.isEmpty()) FAwake = false;
}

void TSimInstrument::StopStream() { FStreaming = false; }

int TSimInstrument::Count(const QString &CodeOrName) const {
  int n = 0;
  for (const TSimLogEntry &e : FLog)
    if (SameCommand(e.Code, CodeOrName) || SameCommand(e.Name, CodeOrName)) ++n;
  return n;
}

QString TSimInstrument::Value(const QString &CodeOrName) const {
  // Empty for an unknown command.
  const TSimCommand *c = FProfile.FindCommand(CodeOrName);
  return c ? c->Value : QString();
}

void TSimInstrument::SetValue(const QString &CodeOrName, const QString &Value) {
  // An unknown command is ignored; a known one becomes value-bearing from then on.
  if (TSimCommand *c = FProfile.FindCommand(CodeOrName)) {
    c->HasValue = true;
    c->Value = Value;
  }
}

// Equal due times run in the order they were added.
void TSimInstrument::At(uint64_t DueMs, std::function<void()> Fn) { FTimers.emplace(DueMs, std::move(Fn)); }

void TSimInstrument::SetHandler(const QString &Action, THandler Handler) {
  // Actions ignore case; Handler gives an empty function when none is set.
  FHandlers[Action.toLower()] = std::move(Handler);
}

TSimInstrument::THandler TSimInstrument::Handler(const QString &Action) const {
  return FHandlers.value(Action.toLower());
}

void TSimInstrument::Logged(const TSimLogEntry &Entry) {
  // Appended first, so OnLogged already finds the entry in Log.
  FLog << Entry;
  if (OnLogged) OnLogged(Entry);
}

// ---- output ----

void TSimInstrument::Send(const QByteArray &Bytes, uint64_t DelayMs) {
  // Not an answer, so DropMidReply does not cut it.
  Queue(Bytes, std::max(FLastDue, Clock().Milliseconds() + DelayMs), false);
}

QByteArray TSimInstrument::PromptBytes() const {
  return HasFault(TSimFault::NoPrompt) ? QByteArray() : FProfile.Prompt.toLatin1();
}

void TSimInstrument::SendReply(const QByteArray &Text) {
  QByteArray out;
  if (FProfile.Ack) {
    // With Ack, text "12" goes out as ACK CRLF then "12" CRLF; without it, with prompt "S>", as
    // "12\r\nS>".
    out = QByteArray(1, ACK) + "\r\n";
    if (!Text.isEmpty()) out += Text + "\r\n";
  } else {
    out = Text + "\r\n" + PromptBytes();
  }
  Queue(out, std::max(FLastDue, Clock().Milliseconds() + ReplyDelay()), true);
}

void TSimInstrument::SendRefusal() {
  const QByteArray out =
      FProfile.Ack ? QByteArray(1, NAK) + "\r\n" : "\r\n" + FProfile.Unknown.toLatin1() + "\r\n" + PromptBytes();
  Queue(out, std::max(FLastDue, Clock().Milliseconds() + ReplyDelay()), true);
}

uint64_t TSimInstrument::ReplyDelay() const {
  // A negative ReplyDelayMs counts as zero.
  return uint64_t(std::max(0, FProfile.ReplyDelayMs)) + (HasFault(TSimFault::SlowReply) ? kSlowReplyMs : 0);
}

// Answers (replies and streamed lines) take the faults; echo passes as it is.
void TSimInstrument::Queue(QByteArray Bytes, uint64_t DueMs, bool Answer) {
  // Nothing is queued with no peer (unless free-running), when dropped or silent, or for empty
  // bytes.
  if ((!FAttached && !FreeRunning) || FDropped || Silent() || Bytes.isEmpty()) return;
  bool dropAfter = false;
  if (Answer && HasFault(TSimFault::DropMidReply)) {
    // Turned off first, so only one reply or line is cut.
    SetFault(TSimFault::DropMidReply, false); // once: a restored link then works
    // Half, at least one byte: 9 bytes become 4.
    Bytes.truncate(std::max<qsizetype>(1, Bytes.size() / 2));
    dropAfter = true;
  }
  // cut into pieces, each its own delivery
  qsizetype pos = 0;
  uint64_t due = DueMs;
  // The first place Before occurs anywhere in these bytes; once found, it is cleared so the pause
  // happens only once.
  const qsizetype pauseAt = FPauseBefore.isEmpty() ? -1 : Bytes.indexOf(FPauseBefore);
  if (pauseAt >= 0) FPauseBefore.clear();
  while (pos < Bytes.size()) {
    if (pos == pauseAt) due += uint64_t(std::max(0, FPauseMs));
    qsizetype size = Bytes.size() - pos;
    if (!FChunking.Sizes.isEmpty()) {
      size = std::max(1, FChunking.Sizes[FSizeIndex++ % FChunking.Sizes.size()]);
    } else if (FChunking.RandomMax > 0) {
      size = std::uniform_int_distribution<int>(1, FChunking.RandomMax)(FRandom);
    }
    size = std::min(size, Bytes.size() - pos);
    // A piece never crosses pauseAt: 10 bytes with pauseAt 6 and Sizes {4} go as 0-3, 4-5, then
    // the pause, then 6-9.
    if (pos < pauseAt) size = std::min(size, pauseAt - pos);
    FPending.push_back({due, Bytes.mid(pos, size), false, {}});
    pos += size;
    // The gap falls only between pieces, never after the last.
    if (pos < Bytes.size()) due += uint64_t(std::max(0, FChunking.GapMs));
  }
  // The drop follows the last piece of the half-reply.
  if (dropAfter) FPending.back().DropAfter = true;
  FLastDue = due;
}

// ---- conversation ----

void TSimInstrument::Wake() {
  FAwake = true;
  FAfterWake = true;
  FLine.clear();
  FLastWasCR = false;
  TSimLogEntry e;
  e.Ms = Clock().Milliseconds();
  e.Time = Clock().NowUTC();
  e.Line = e.Code = FProfile.Interrupt;
  e.Name = u"Interrupt"_s;
  e.Known = true;
  Logged(e);
  FInterruptsHeard = 0;
  // Sent as plain output, ahead of the wake reply.
  if (HasFault(TSimFault::Garbage)) Send(SimNoise());
  if (!FProfile.Interrupt.isEmpty()) StopStream();
  const QString how = FProfile.WakeReply.toLower();
  // a slow instrument says nothing for WakeDelay, then all at once
  const uint64_t slow = FProfile.WakeDelayMs < 0 ? 0 : uint64_t(FProfile.WakeDelayMs);
  const uint64_t due = std::max(FLastDue, Clock().Milliseconds() + (slow ? slow : ReplyDelay()));
  // Awake but silent: the caller gets no reply.
  if (how == u"silent"_s) return;
  const bool echo = FProfile.Echo && !FProfile.Ack;
  if (how == u"ack"_s) {
    Queue(QByteArray(1, ACK) + "\r\n", due, true);
  } else if (how == u"nak"_s) {
    Queue((echo ? FProfile.Interrupt.toLatin1() : QByteArray()) + "\r\n" + QByteArray(1, NAK) + "\r\n", due, true);
  } else if (how == u"bang"_s) {
    Queue((echo ? FProfile.Interrupt.toLatin1() : QByteArray()) + "\r\n!\r\n", due, true);
  } else {
    // The echo waits for the same slow delay as the reply.
    if (echo) Send(FProfile.Interrupt.toLatin1(), slow);
    if (slow)
      Queue(FProfile.Ack ? QByteArray(1, ACK) + "\r\n" : "\r\n" + PromptBytes(), std::max(FLastDue, due), true);
    else
      SendReply(QByteArray());
  }
}

// True only for whole repeats: with "#", "###" is true and "#0" false; with "!!", "!!!" is false
// since 3 is not a multiple of 2.
bool TSimInstrument::IsInterruptOnly(const QByteArray &Line) const {
  const QByteArray interrupt = FProfile.Interrupt.toLatin1();
  if (interrupt.isEmpty() || Line.isEmpty() || Line.size() % interrupt.size()) return false;
  for (qsizetype i = 0; i < Line.size(); i += interrupt.size())
    if (Line.mid(i, interrupt.size()) != interrupt) return false;
  return true;
}

void TSimInstrument::TakeLine(const QByteArray &AddressedLine) {
  QByteArray Line = AddressedLine;
  if (FProfile.Address > 0 && !IsInterruptOnly(Line) && !Line.isEmpty()) {
    // Address 3 expects "03:"; address 123 expects "123:".
    const QByteArray prefix = QByteArray::number(FProfile.Address).rightJustified(2, '0') + ':';
    // Such a line is neither logged nor answered.
    if (!Line.startsWith(prefix)) return; // another instrument's on the bus
    Line = Line.mid(prefix.size());
  }
  TSimLogEntry e;
  e.Ms = Clock().Milliseconds();
  e.Time = Clock().NowUTC();
  e.Line = QString::fromLatin1(Line);
  if (Line.isEmpty() || IsInterruptOnly(Line)) {
    // an empty line or a repeated interrupt: the prompt again
    if (!Line.isEmpty()) {
      e.Code = e.Line;
      e.Name = u"Interrupt"_s;
      e.Known = true;
      Logged(e);
      SendReply(QByteArray());
    } else if (!FProfile.Ack) {
      Queue("\r\n" + PromptBytes(), std::max(FLastDue, Clock().Milliseconds() + ReplyDelay()), true);
    }
    return;
  }
  // the whole line names a command, else what stands before the separator or a blank
  const TSimCommand *cmd = nullptr;
  const TLineCommand carried = LineCommand(e.Line, FProfile.Separator, [&](const QString &Whole) {
    cmd = FProfile.FindCommand(Whole);
    return cmd != nullptr;
  });
  const QString code = carried.Code, args = carried.Args;
  if (!cmd && code != e.Line)
    if (const TSimCommand *c = FProfile.FindCommand(code); c && SameCommand(c->Code, code)) cmd = c;
  e.Code = cmd ? cmd->Code : code;
  e.Name = cmd ? cmd->Name : QString();
  e.Args = args;
  e.Known = cmd != nullptr;
  Logged(e);
  // Unknown, refused by the profile or under NakAll: the command is logged first, then refused.
  if (!cmd || HasFault(TSimFault::NakAll) || FProfile.Refused(*cmd, args)) {
    SendRefusal();
    return;
  }
  const TSimCommand copy = *cmd;                                   // a handler may change the table
  const THandler handler = FHandlers.value(copy.Action.toLower()); // a copy: a handler may set handlers
  if (!handler)
    SendRefusal();
  else
    handler(*this, copy, args);
}
