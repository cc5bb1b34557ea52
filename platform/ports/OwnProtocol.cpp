/*
 * Matches incoming bytes against a list of packet descriptions and drives a byte protocol with
 * them. Each description gives a start string, then either a fixed size or an end string, plus a
 * deadline. TDataPackets collects one packet at a time and hands each completed one to its
 * handler. TOwnProtocol feeds it received bytes, fires time-outs and Idle on Tick, and queues
 * output and purges as timed actions for the caller to take. It also records whether the transfer
 * finished or aborted, and a failed file turns a finish into an abort.
 */
#include "OwnProtocol.h"
#include <algorithm>

// Strips colons and spaces from both ends only, so ": A1 :" gives "A1" and a name made only of
// them gives an empty string.
QString TrimmedName(const QString &Name) {
  qsizetype a = 0, b = Name.size();
  while (a < b && (Name[a] == u':' || Name[a] == u' '))
    ++a;
  while (b > a && (Name[b - 1] == u':' || Name[b - 1] == u' '))
    --b;
  return Name.mid(a, b - a);
}

// ---- data packets ----

int TDataPackets::Add(TDataPacket Packet) {
  FPackets.push_back(std::move(Packet));
  return int(FPackets.size()) - 1;
}

// A TimeoutMs of 0 keeps the packet's previous time-out. Re-enabling the packet that is collecting
// drops what it had read so far.
void TDataPackets::Enable(int Index, uint64_t AtMs, uint64_t TimeoutMs) {
  TDataPacket &p = FPackets[size_t(Index)];
  if (TimeoutMs) p.TimeoutMs = TimeoutMs;
  if (FCollecting == Index) FCollecting = -1;
  p.Enabled = true;
  p.Collecting = false;
  p.Matched = 0;
  p.Data.clear();
  p.Deadline = AtMs + p.TimeoutMs;
}

void TDataPackets::Disable(int Index) {
  TDataPacket &p = FPackets[size_t(Index)];
  if (FCollecting == Index) FCollecting = -1;
  p.Enabled = p.Collecting = false;
  p.Matched = 0;
  p.Data.clear();
}

void TDataPackets::DisableAll() {
  for (size_t i = 0; i < FPackets.size(); ++i)
    Disable(int(i));
}

// While no packet collects, each byte is offered to the enabled packets in index order, and the
// first whose start string completes takes it.
void TDataPackets::Feed(QByteArrayView Bytes, uint64_t NowMs) {
  qsizetype i = 0;
  while (i < Bytes.size()) {
    if (FCollecting < 0 &&
        std::none_of(FPackets.begin(), FPackets.end(), [](const TDataPacket &p) { return p.Enabled; }))
      return;
    if (FCollecting < 0) {
      // offer the byte; a packet that begins takes it
      const char c = Bytes[i];
      for (size_t k = 0; k < FPackets.size() && FCollecting < 0; ++k) {
        TDataPacket &p = FPackets[k];
        if (!p.Enabled) continue;
        // A packet with no start string takes the offered byte at once, ahead of later packets,
        // and that byte is read again below as data.
        if (p.Start.isEmpty()) {
          FCollecting = int(k);
        } else if (p.Start[p.Matched] == c) {
          if (++p.Matched == p.Start.size()) FCollecting = int(k);
        } else {
          // A mismatch restarts the match, counting the byte when it equals the start's first
          // byte: with start "AB", input "AAB" completes on the B.
          p.Matched = p.Start[0] == c ? 1 : 0;
          if (p.Matched == p.Start.size()) FCollecting = int(k);
        }
      }
      if (FCollecting < 0) {
        ++i; // nobody wants it
        continue;
      }
      TDataPacket &p = FPackets[size_t(FCollecting)];
      p.Collecting = true;
      p.Data = p.Start.isEmpty() ? QByteArray() : p.Start;
      // The start string is already in Data, so the byte that completed it is passed over.
      if (!p.Start.isEmpty()) ++i; // the start string's last byte
    }
    // collecting: take bytes up to the end
    const int k = FCollecting;
    TDataPacket &p = FPackets[size_t(k)];
    bool done = false;
    if (p.End.isEmpty()) {
      // Size counts the start string too, because Data begins with it. A packet with Size 131 and
      // no start string gathers 131 bytes across as many Feed calls as it takes.
      const qsizetype want = std::max<qsizetype>(0, p.Size - p.Data.size());
      const qsizetype take = std::min(want, Bytes.size() - i);
      p.Data += Bytes.sliced(i, take);
      i += take;
      done = p.Data.size() >= p.Size;
    } else {
      // End-string packets read byte by byte, so bytes after the end stay for the next packet.
      while (i < Bytes.size() && !done) {
        p.Data += Bytes[i++];
        done = p.Data.endsWith(p.End);
      }
    }
    if (!done) continue;
    QByteArray data = std::move(p.Data);
    if (!p.IncludeEnd && !p.End.isEmpty()) data.chop(p.End.size());
    p.Data.clear();
    // The packet is disarmed before its handler runs, so the handler can enable it or another
    // packet again.
    p.Enabled = p.Collecting = false;
    p.Matched = 0;
    FCollecting = -1;
    if (p.AutoEnable) {
      p.Enabled = true;
      p.Deadline = NowMs + p.TimeoutMs;
    }
    if (p.OnPacket) {
      auto handler = p.OnPacket; // the handler may set the packet up again
      handler(data);
    }
  }
}

// An expired packet is disabled before its time-out handler runs, so the handler may re-arm it
// with a fresh deadline.
void TDataPackets::Tick(uint64_t NowMs) {
  for (size_t k = 0; k < FPackets.size(); ++k) {
    TDataPacket &p = FPackets[k];
    if (!p.Enabled || NowMs < p.Deadline) continue;
    Disable(int(k));
    if (p.OnTimeout) {
      auto handler = p.OnTimeout;
      handler();
    }
  }
}

// Gives UINT64_MAX when no packet is enabled.
uint64_t TDataPackets::NextDeadline() const {
  uint64_t next = UINT64_MAX;
  for (const TDataPacket &p : FPackets)
    if (p.Enabled) next = std::min(next, p.Deadline);
  return next;
}

// ---- protocol base ----

TOwnProtocol::TOwnProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings)
    : FSettings(std::move(Settings)), FSink(Sink) {}

TOwnProtocol::~TOwnProtocol() = default;

// Time never goes back: an earlier NowMs is ignored.
void TOwnProtocol::Now(uint64_t NowMs) { FNow = std::max(FNow, NowMs); }

void TOwnProtocol::Start(uint64_t NowMs) {
  Now(NowMs);
  TickStart = FRefreshed = NowMs;
  State = TKModem_State::ksInitialising;
  StartTransfer();
}

// Input that arrives while a queued purge is still due is dropped unseen. DataAvailable sees the
// bytes before the packets do, and if it ends the transfer they are not fed.
void TOwnProtocol::Receive(QByteArrayView Bytes, uint64_t NowMs) {
  Now(NowMs);
  if (FEnd != TEnd::Running || Bytes.isEmpty()) return;
  if (FNow < FPurgeUntil) return; // a purge is still to come
  DataAvailable(Bytes);
  if (FEnd == TEnd::Running) FPackets.Feed(Bytes, FNow);
}

// FEnd is checked after each step because time-outs and Idle can end the transfer. Refresh runs at
// most once a second.
void TOwnProtocol::Tick(uint64_t NowMs) {
  Now(NowMs);
  if (FEnd != TEnd::Running) return;
  FPackets.Tick(FNow);
  if (FEnd != TEnd::Running) return;
  Idle();
  if (FEnd == TEnd::Running && FNow - FRefreshed >= 1000) {
    FRefreshed = FNow;
    Refresh();
  }
}

// Actions are queued in due order, so only the front one needs checking.
bool TOwnProtocol::TakeAction(uint64_t NowMs, TProtocolAction &Action) {
  if (FActions.empty() || FActions.front().DueMs > NowMs) return false;
  Action = std::move(FActions.front());
  FActions.pop_front();
  return true;
}

uint64_t TOwnProtocol::NextDueMs() const {
  uint64_t next = FEnd == TEnd::Running
                      ? std::min({FPackets.NextDeadline(), FRefreshed + 1000, IdleDueMs()})
                      : UINT64_MAX;
  if (!FActions.empty()) next = std::min(next, FActions.front().DueMs);
  return next;
}

// Bytes due at the same Cursor time as a queued send join it, so Sends with no Wait between them
// become one write.
void TOwnProtocol::Send(QByteArrayView Bytes) {
  if (Bytes.isEmpty()) return;
  const uint64_t at = Cursor();
  if (!FActions.empty() && !FActions.back().Purge && FActions.back().DueMs == at)
    FActions.back().Bytes += Bytes;
  else
    FActions.push_back({at, false, Bytes.toByteArray()});
}

void TOwnProtocol::Purge() {
  const uint64_t at = Cursor();
  // what waits to be sent before the purge is sent first; a purge drops only what came in
  FActions.push_back({at, true, {}});
  FPurgeUntil = std::max(FPurgeUntil, at);
}

// Each byte is queued on its own so a delay can follow it. A negative LineDelay counts as 0, and
// empty text returns false.
bool TOwnProtocol::SendCommandText(const QByteArray &Text) {
  FlushInOutBuffer();
  for (const char c : Text) {
    Send(QByteArrayView(&c, 1));
    if (c == '\n' || c == 16)
      Wait(uint64_t(std::max(0, FSettings.LineDelay)));
    else if (FSettings.CharDelay > 0)
      Wait(uint64_t(FSettings.CharDelay));
  }
  return !Text.isEmpty();
}

bool TOwnProtocol::OpenDownloadFile(int No) {
  CloseDownloadFile(0);
  return FSink.OpenFile(No);
}

// The first failed close records its code, or prBadData when Code is 0. FinishTransfer later turns
// that record into an abort. Returns false when no file is open.
bool TOwnProtocol::CloseDownloadFile(int Code) {
  FDownload_Result = Code;
  if (!FSink.FileOpen()) return false;
  const bool ok = FSink.CloseFile(Code);
  if (!ok && !FFailedCode) FFailedCode = Code ? Code : prBadData;
  return ok;
}

// Only the first end counts. Queued output is dropped, then a purge and CAN are queued, and an
// earlier error text is kept.
void TOwnProtocol::AbortTransfer(int Code) {
  if (FEnd != TEnd::Running) return;
  FActions.clear();
  Purge();
  Send(QByteArray(1, 24)); // CAN
  Keep();
  if (FError.isEmpty()) FError = Code == prCancelled ? QStringLiteral("Download Cancelled") : FStatus;
  CloseDownloadFile(Code);
  FDownload_Result = Code;
  FEnd = TEnd::Aborted;
  FPackets.DisableAll();
}

void TOwnProtocol::FinishTransfer() {
  if (FEnd != TEnd::Running) return;
  CloseDownloadFile(0);
  FPackets.DisableAll();
  if (FFailedCode) {
    // a file of this item failed: the item fails with it, never reported as success
    FDownload_Result = FFailedCode;
    FEnd = TEnd::Aborted;
    return;
  }
  FDownload_Result = 0;
  FEnd = TEnd::Finished;
}

// Reads the first run of ASCII digits, negated when a '-' comes just before it and capped at
// 1000000000, so "log-12a" gives -12. A name with no digit gives -32768.
int FirstNumberIn(const QString &Name) {
  for (qsizetype i = 0; i < Name.size(); ++i) {
    if (!Name[i].isDigit() || Name[i].unicode() > 127) continue;
    const bool minus = i > 0 && Name[i - 1] == u'-';
    int64_t v = 0;
    while (i < Name.size() && Name[i].unicode() >= '0' && Name[i].unicode() <= '9') {
      v = std::min<int64_t>(v * 10 + (Name[i].unicode() - '0'), 1000000000);
      ++i;
    }
    return int(minus ? -v : v);
  }
  return -32768;
}
