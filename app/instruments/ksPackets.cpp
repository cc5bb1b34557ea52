#include "ksPackets.h"
#include "Clock.h"
#include "Codec1252.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcPackets, "quillet.link.packets", QtInfoMsg)

namespace {
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool HasLetters(const QByteArray &s) {
  for (const char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}
} // namespace

qsizetype IndexOfNoCase(const QByteArray &Hay, const QByteArray &Needle, qsizetype From) {
  if (Needle.isEmpty()) return -1;
  if (!HasLetters(Needle)) return Hay.indexOf(Needle, From);
  const qsizetype n = Needle.size(), last = Hay.size() - n;
  const char *h = Hay.constData();
  const char first = Fold(Needle[0]);
  for (qsizetype i = std::max<qsizetype>(From, 0); i <= last; ++i) {
    if (Fold(h[i]) != first) continue;
    qsizetype k = 1;
    while (k < n && Fold(h[i + k]) == Fold(Needle[k]))
      ++k;
    if (k == n) return i;
  }
  return -1;
}

// ---- TksCustomPacket ----

TksCustomPacket::TksCustomPacket(TComponent *AOwner) : TComponent(AOwner) { SetDetails(TksPacketDetails()); }

TksCustomPacket::~TksCustomPacket() { *FAlive = false; }

void TksCustomPacket::SetDetails(const TksPacketDetails &Value) {
  FDetails = Value;
  FStart = EncodeAnsi(FDetails.StartString);
  FEnd = EncodeAnsi(FDetails.EndString);
  FHeader = EncodeAnsi(FDetails.Header);
}

void TksCustomPacket::SetStartString(const QString &Value) {
  FDetails.StartString = DecodeCharCodes(Value);
  FStart = EncodeAnsi(FDetails.StartString);
}

void TksCustomPacket::SetEndString(const QString &Value) {
  FDetails.EndString = DecodeCharCodes(Value);
  FEnd = EncodeAnsi(FDetails.EndString);
}

void TksCustomPacket::SetLength(int Value) { FDetails.StringLength = Value < 0 ? 0 : Value; }

void TksCustomPacket::SetHeader(const QString &Value) {
  FDetails.Header = Value;
  FHeader = EncodeAnsi(Value);
}

void TksCustomPacket::Assign(const TksCustomPacket *Source) {
  if (Source) SetDetails(Source->FDetails);
}

void TksCustomPacket::DoPacket(const QByteArray &Value) { OnPacket(this, Value); }

void TksCustomPacket::Clear() {
  FDropped += FBuffer.size();
  FBuffer.clear();
}

qsizetype BegunEnd(const QByteArray &Buffer, const QByteArray &End) {
  qsizetype keep = std::clamp<qsizetype>(End.size() - 1, 0, Buffer.size());
  while (keep > 0 && !Buffer.endsWith(End.left(keep)))
    --keep;
  return keep;
}

namespace {
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Whether an end string ends lines: then line ends right after a cut packet's rest are its own.
bool EndsLines(const QByteArray &End) { return End.contains('\r') || End.contains('\n'); }

// Whether the end string is one line end: then a CR or an LF alone ends the rest of a cut packet
// (a cut between CR and LF, or LF and CR, leaves the second). A longer one, such as a blank line
// ending a block of lines, has line ends inside its packets.
bool OneLineEnd(const QByteArray &End) { return End == "\r" || End == "\n" || End == "\r\n" || End == "\n\r"; }

// Whether part of a packet waits: line ends alone are what is left of the last one's line end
// (the LF of a CR LF framed at its CR), and the wait after them no pause inside a packet.
bool PacketBegun(const QByteArray &Buffer) {
  return std::any_of(Buffer.begin(), Buffer.end(), [](char c) { return !IsLineEnd(c); });
}

// A source's pace is known after a few packets heard whole, and follows its latest ones only, so
// that one late read or one odd pause is forgotten.
constexpr size_t PaceKnownAfter = 3, LatestPackets = 16;
} // namespace

// Before the pace is known: longer than any instrument pauses inside a reading (a gauge that
// writes CR, rests, then LF), as a cut reading's rest taken for a reading is a wrong number.
// Once known: three times the longest pause inside the source's latest packets heard whole, so
// that a fast stream of whole lines (a pause of none) still shows where a line begins in the few
// milliseconds between two lines.
uint64_t TksCustomPacket::QuietMs() const {
  if (FPauses.size() < PaceKnownAfter) return UnknownPaceQuietMs;
  return std::max<uint64_t>(LeastQuietMs, 3 * uint64_t(*std::max_element(FPauses.begin(), FPauses.end())));
}

// Nothing heard since the break: the wait says nothing of the source's pace, as a device server,
// a driver or the instrument may hold the rest of a cut packet for any time before it comes.
uint64_t TksCustomPacket::NeededQuietMs() const {
  return FHeardSinceBreak ? QuietMs() : std::max(QuietMs(), UnknownPaceQuietMs);
}

void TksCustomPacket::PaceOf(qint64 Pause) { FPause = std::max(FPause, Pause); }

void TksCustomPacket::PacketSeen() {
  FPauses.push_back(std::exchange(FPause, 0));
  if (FPauses.size() > LatestPackets) FPauses.pop_front();
}

void TksCustomPacket::ForgetPace() {
  FPause = 0;
  FPauses.clear();
}

void TksCustomPacket::SetMidStream(uint64_t QuietSinceMs) {
  // A begun end string stays: its rest after the break (the LF of a CR LF) ends the cut packet.
  // Not where packets hold line ends of their own (a blank line ends a block of lines): a line end
  // before the break and one after it are no end string when lines were lost between them.
  const qsizetype keep = !EndsLines(FEnd) || OneLineEnd(FEnd) ? BegunEnd(FBuffer, FEnd) : 0;
  FDropped += FBuffer.size() - keep;
  FBuffer = FBuffer.right(keep);
  FKeptEnd = keep;
  FMidStream = true;
  FInTail = FSkipLineEnds = FDeaf = FPartHeard = FHeardSinceBreak = false;
  FPause = 0;
  FWaitingLookMs = 1;
  FHeardAt = std::min(Clock().Milliseconds(), QuietSinceMs);
  if (FStart.isEmpty() && !FEnd.isEmpty()) WatchQuiet(NeededQuietMs());
}

void TksCustomPacket::WatchQuiet(uint64_t Ms) {
  if (!FQuietWatch) {
    FQuietWatch = std::make_unique<QTimer>();
    FQuietWatch->setSingleShot(true);
    FQuietWatch->setTimerType(Qt::PreciseTimer);
    QObject::connect(FQuietWatch.get(), &QTimer::timeout, FQuietWatch.get(), [this] { CheckQuiet(); });
  }
  // looked at again at least every second, so a clock a test moves is followed
  FQuietWatch->start(int(std::clamp<uint64_t>(Ms, 1, 1000)));
}

uint64_t TksCustomPacket::NextLookMs() const {
  return FQuietWatch && FQuietWatch->isActive() ? uint64_t(FQuietWatch->interval()) : 0;
}

void TksCustomPacket::CheckQuiet() {
  if (!FMidStream || !FActive || !FStart.isEmpty() || FEnd.isEmpty()) return;
  const uint64_t now = Clock().Milliseconds(), need = NeededQuietMs();
  if (!Hearing()) {
    FDeaf = true;
    WatchQuiet(need);
    return;
  }
  // the quiet counts from the first look that finds the line heard again
  if (std::exchange(FDeaf, false)) FHeardAt = now;
  const uint64_t quiet = now - FHeardAt;
  if (quiet < need) {
    WatchQuiet(need - quiet);
    return;
  }
  if (FReceiving || InputWaiting()) {
    // soon, and less often while they go on waiting unread: a descriptor that polls readable for
    // good (a hang-up) never keeps the watch spinning
    WatchQuiet(FWaitingLookMs);
    FWaitingLookMs = std::min(2 * FWaitingLookMs, MostWaitingLookMs);
    return;
  }
  // Heard quiet for longer than the source pauses inside a packet: the next byte begins one, and
  // what is left of a cut one is none.
  qCDebug(lcPackets) << Header() << "heard quiet for" << quiet << "ms (needs" << need << "); kept" << FBuffer.size();
  // what came of a cut packet since the break; a begun end string kept from before it is none of it
  const QByteArray rest = FBuffer.mid(std::exchange(FKeptEnd, 0));
  FDropped += FBuffer.size();
  FBuffer.clear();
  FMidStream = FInTail = FPartHeard = false;
  FSkipLineEnds = EndsLines(FEnd);
  FPause = 0;
  if (!rest.isEmpty()) DoTail(rest);
}

// The rest of a packet cut by a break is dropped up to the end string or, where the end string
// is one line end, a CR or an LF alone (a break between CR and LF leaves the LF).
void TksCustomPacket::EndTail(qsizetype &Pos) {
  const bool lines = OneLineEnd(FEnd);
  // a begun end string kept from before the break ends the tail only when its rest comes first
  const qsizetype kept = std::exchange(FKeptEnd, 0), from = kept && IndexOfNoCase(FBuffer, FEnd, 0) != 0 ? kept : 0;
  qsizetype e = IndexOfNoCase(FBuffer, FEnd, from), end = e < 0 ? -1 : e + FEnd.size();
  if (lines)
    for (qsizetype i = from; i < FBuffer.size() && (e < 0 || i < e); ++i)
      if (IsLineEnd(FBuffer[i])) {
        end = i + 1;
        break;
      }
  if (end < 0) {
    Pos = FBuffer.size() - BegunEnd(FBuffer, FEnd);
    FInTail = true;
    WatchQuiet(QuietMs());
  } else {
    qCDebug(lcPackets) << Header() << "a rest of" << end << "bytes after a break";
    Pos = end;
    FMidStream = FInTail = false;
    FSkipLineEnds = lines; // the LF of its CR LF, when it comes apart
    // the rest of a cut packet was not heard whole: its pauses are no measure of the source
    FPause = 0;
  }
  FDropped += Pos;
}

void TksCustomPacket::ParsePacketData(TObject *, const QByteArray &Data) {
  // Entered again from a packet's handler: those bytes are not framed.
  if (FReceiving || Data.isEmpty()) return;
  FReceiving = true;
  // a pause while part of a packet heard since the break waits (or a cut one's rest comes) is
  // the source's own
  const uint64_t now = Clock().Milliseconds();
  if (FPartHeard) PaceOf(qint64(now - FHeardAt));
  FHeardAt = now;
  FHeardSinceBreak = true;
  FWaitingLookMs = 1;
  FBuffer += Data;
  const std::shared_ptr<bool> alive = FAlive;
  qsizetype pos = 0;
  const qsizetype startLen = FStart.size(), endLen = FEnd.size();
  // Joined mid-stream, with no start string to show where a packet begins, and the line not
  // heard quiet: the bytes up to the first line end may be the rest of a cut one, and are none.
  qsizetype before = 0; // a begun end string kept from before the break
  if (FMidStream && !startLen && endLen) {
    before = FKeptEnd;
    EndTail(pos);
  } else
    FMidStream = false;
  if (FSkipLineEnds && !FMidStream) {
    while (pos < FBuffer.size() && IsLineEnd(FBuffer[pos]))
      ++pos, ++FDropped;
    FSkipLineEnds = pos == FBuffer.size();
  }
  try {
    if (pos > before) {
      DoTail(FBuffer.mid(before, pos - before));
      if (!*alive) return;
    }
    while (!FMidStream && pos < FBuffer.size()) {
      if (startLen) {
        const qsizetype s = IndexOfNoCase(FBuffer, FStart, pos);
        if (s < 0) {
          // what cannot begin a start string is never framed
          const qsizetype keep = std::min(FBuffer.size() - pos, startLen - 1);
          FDropped += FBuffer.size() - keep - pos;
          pos = FBuffer.size() - keep;
          break;
        }
        FDropped += s - pos;
        pos = s;
      }
      qsizetype len = 0;
      qsizetype e = endLen ? IndexOfNoCase(FBuffer, FEnd, pos) : -1;
      // an end string inside the start string does not end the packet
      if (e >= 0 && e - pos + 1 < startLen) e = IndexOfNoCase(FBuffer, FEnd, pos + startLen);
      if (e >= 0)
        len = e - pos + endLen;
      else if (FDetails.StringLength > 0 && FBuffer.size() - pos >= FDetails.StringLength)
        len = FDetails.StringLength;
      else
        break;
      PacketSeen();
      const QByteArray packet = FHeader.isEmpty() ? FBuffer.mid(pos, len) : FHeader + FBuffer.mid(pos, len);
      pos += len; // advanced also when the handler fails
      DoPacket(packet);
      if (!*alive) return;
    }
  } catch (...) {
    if (*alive) {
      FBuffer.remove(0, pos);
      FPartHeard = PacketBegun(FBuffer);
      FReceiving = false;
    }
    throw;
  }
  FBuffer.remove(0, pos);
  Bound();
  FPartHeard = PacketBegun(FBuffer) || FInTail;
  FReceiving = false;
  PacketsDone();
}

void TksCustomPacket::Bound() {
  if (FBuffer.size() <= MaxBuffer) return;
  // A packet that never ends: keep the newest bytes, enough to hold the start of the next.
  const qsizetype keep = std::max(FStart.size(), FEnd.size());
  const qsizetype drop = FBuffer.size() - keep;
  FDropped += drop;
  qCWarning(lcPackets) << Name() << "dropped" << drop << "bytes without a packet end;" << FDropped << "in all";
  FBuffer.remove(0, drop);
}

// ---- TksInstrumentPacket ----

TksInstrumentPacket::~TksInstrumentPacket() { SetInstrument(nullptr); }

void TksInstrumentPacket::SetInstrument(TCustomInstrument *Value) {
  if (Value == FInstrument) return;
  if (FInstrument) {
    FInstrument->OnReceive()->Remove(static_cast<TObject *>(this));
    FInstrument->RemoveFreeNotification(this);
  }
  FInstrument = Value;
  if (!FInstrument) return;
  ForgetPace(); // another source, maybe
  FInstrument->FreeNotification(this);
  if (FActive)
    FInstrument->OnReceive()->Add(
        this, TBufferEvent(static_cast<TksCustomPacket *>(this), &TksCustomPacket::ParsePacketData));
}

void TksInstrumentPacket::DoSetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (!FInstrument) return;
  FInstrument->OnReceive()->Remove(static_cast<TObject *>(this));
  if (FActive)
    FInstrument->OnReceive()->Add(
        this, TBufferEvent(static_cast<TksCustomPacket *>(this), &TksCustomPacket::ParsePacketData));
}

bool TksInstrumentPacket::Hearing() const {
  if (!FActive || !FInstrument || !FInstrument->Connected()) return false;
  const auto *ks = dynamic_cast<const TksInstrument *>(FInstrument);
  return !ks || !ks->Port() || !ks->Port()->Lent(); // lent: a download has the line
}

bool TksInstrumentPacket::InputWaiting() const {
  const auto *ks = dynamic_cast<const TksInstrument *>(FInstrument);
  return ks && ks->Port() && ks->Port()->Device() && ks->Port()->Device()->InputWaiting();
}

void TksInstrumentPacket::Notification(TComponent *AComponent, TOperation Operation) {
  TksCustomPacket::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FInstrument) FInstrument = nullptr;
}

// ---- TksPortPacket ----

TksPortPacket::TksPortPacket(TComponent *AOwner) : TksCustomPacket(AOwner) {}

TksPortPacket::~TksPortPacket() {
  Disconnect();
  SetPort(nullptr);
}

void TksPortPacket::SetURL(const QString &Value) {
  if (Value.compare(FURL, Qt::CaseInsensitive) != 0) ForgetPace(); // another source, maybe
  FURL = Value;
  DoSetActive(false);
}

void TksPortPacket::DoSetActive(bool Value) {
  if (Value == FActive) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

void TksPortPacket::Assign(const TksCustomPacket *Source) {
  TksCustomPacket::Assign(Source);
  if (auto *p = dynamic_cast<const TksPortPacket *>(Source)) SetURL(p->FURL);
}

bool TksPortPacket::Connect() {
  FError.clear();
  Clear(); // what came before is no beginning for what comes now
  const qsizetype colon = FURL.indexOf(u':');
  const TPortType kind = StrToPortType(colon < 0 ? FURL : FURL.left(colon));
  bool opened = true;
  if (kind >= ptRS232 && kind <= ptModem) {
    TCOMPortDetails d = ParseCOMPortText(FURL);
    if (d.BaudRate == 0) d.BaudRate = 115200; // a text without a rate means the usual one
    SetPort(dynamic_cast<TksPortComponent *>(AcquirePort(ptRS232, d.Device, this)));
    if (auto *com = dynamic_cast<TksCOMPort *>(FPort)) {
      // a port already open keeps the settings its other users gave it
      if (!com->Active()) {
        com->SetDevice(d.Device);
        com->SetBaudRate(d.BaudRate);
        com->SetParity(d.Parity);
        com->SetDataBits(d.DataBits);
        com->SetStopBits(d.StopBits);
        if (!com->Open()) {
          FError = com->LastError();
          opened = false; // a device that does not open is no input: the caller tells why
        } else {
          // what the system kept of the line from before (a pseudo-terminal keeps what came
          // while nobody listened) is the rest of a line cut off then, not a beginning
          com->Purge();
        }
      }
    }
  } else if (kind == ptTCP) {
    QString rest = FURL;
    if (const qsizetype scheme = rest.indexOf(QLatin1String("://")); scheme >= 0) rest = rest.mid(scheme + 3);
    const TTCPPortDetails d = ParseTCPAddress(rest, 0);
    SetPort(dynamic_cast<TksPortComponent *>(
        AcquirePort(ptTCP, FormatTCPAddress(QStringLiteral("TCP"), d.Host, d.Port), this)));
    if (!FPort) throw Exception(QStringLiteral("Unable to connect: ") + FURL);
    auto *tcp = dynamic_cast<TksTCPClient *>(FPort);
    if (!tcp) throw Exception(QStringLiteral("TCP/IP WinSock connections not available at this time"));
    tcp->SetServer(d.Host);
    tcp->SetPort(d.Port);
    if (!tcp->Active() && !tcp->Open()) FError = tcp->LastError();
  } else {
    SetPort(nullptr);
    if (!FURL.isEmpty()) FError = QStringLiteral("Port \"%1\" is neither a serial device nor a TCP address").arg(FURL);
  }
  if (FPort && !opened) SetPort(nullptr);
  if (FPort) {
    FPort->OnReceive()->Add(this,
                            TReceiveEvent(static_cast<TksCustomPacket *>(this), &TksCustomPacket::ParsePacketData));
    FURL = DescribePortComponent(FPort);
  }
  FActive = FPort != nullptr;
  // the quiet of the line counts from now, when it is heard
  if (FActive) SetMidStream();
  return FActive;
}

void TksPortPacket::Disconnect() {
  FActive = false;
  Clear();
  if (!FPort) return;
  FPort->OnReceive()->Remove(static_cast<TObject *>(this));
  // a shared port stays open while another framer or instrument listens to it
  if (FPort->Active() && FPort->OnReceive()->Count() == 0) FPort->Close();
}

void TksPortPacket::SetPort(TksPortComponent *Value) {
  if (Value == FPort) return;
  const bool wasActive = FActive;
  if (FPort) {
    TComponent *old = FPort;
    FPort->OnReceive()->Remove(static_cast<TObject *>(this));
    FPort->OnClose()->Remove(static_cast<TObject *>(this));
    FPort->OnLend()->Remove(static_cast<TObject *>(this));
    FPort->RemoveFreeNotification(this);
    FPort = nullptr;
    ReleasePort(old, this);
  }
  Clear();
  FPort = Value;
  if (FPort) {
    FPort->FreeNotification(this);
    FPort->AddReference(this);
    FPort->OnClose()->Add(this, TNotifyEvent(this, &TksPortPacket::PortClosed));
    FPort->OnLend()->Add(this, TNotifyEvent(this, &TksPortPacket::PortLent));
  }
  FActive = wasActive && FPort;
}

void TksPortPacket::PortClosed(TObject *) {
  // A line cut by an unplugged device or a lost peer never joins the first line after it.
  Clear();
  if (FActive && OnClose) OnClose(this);
}

void TksPortPacket::PortLent(TObject *) { Clear(); }

bool TksPortPacket::Hearing() const { return FActive && FPort && FPort->Active() && !FPort->Lent(); }

bool TksPortPacket::InputWaiting() const { return FPort && FPort->Device() && FPort->Device()->InputWaiting(); }

// Dropped at a break only (a connection, a port closed or lent): what comes next may begin
// mid-packet.
void TksPortPacket::Clear() { SetMidStream(); }

void TksPortPacket::Notification(TComponent *AComponent, TOperation Operation) {
  TksCustomPacket::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPort) {
    FPort = nullptr;
    FActive = false;
    Clear();
  }
}

// ---- TksGPSPacket ----

TksGPSPacket::TksGPSPacket(TComponent *AOwner) : TksPortPacket(AOwner), FStore(std::make_unique<TGGAData>()) {
  // Any talker: the sentence type is checked per packet.
  SetStartString(QStringLiteral("$"));
  FStore->SetLeader(QStringLiteral("GPGGA"));
}

TksGPSPacket::~TksGPSPacket() = default;

void TksGPSPacket::DoPacket(const QByteArray &Value) {
  const QByteArray sentence = Value.mid(EncodeAnsi(Header()).size());
  if (sentence.size() < 6 || IndexOfNoCase(sentence, "GGA", 3) != 3) return;
  FStore->Add(DecodeAnsi(sentence.trimmed()), NowUTC());
  TksPortPacket::DoPacket(Value);
}

TGGA TksGPSPacket::Last() const { return FStore->Last(); }

TGGA TksGPSPacket::FreshFix() const {
  const TGGA fix = Last();
  return GPSFixFresh(fix, NowUTC()) ? fix : TGGA();
}

bool GPSFixFresh(const TGGA &Fix, TDateTime UTCNow) {
  // Aged by its reception: a GPS and a PC whose clocks disagree are normal in the field.
  if (IsMissing(Fix.DateTime) || Fix.DateTime <= 1.0 || IsMissing(Fix.Received) || IsMissing(UTCNow)) return false;
  return std::fabs(UTCNow - Fix.Received) * 86400.0 <= GPSFixMaxAgeSeconds;
}

// ---- TksAnswerFilter ----

void TksAnswerFilter::Reset() {
  FSentSeen = ~quint64(0);
  FTypedSeen.clear();
  FQuiet = Window;
  FInReply = false;
  FHeld.clear();
}

void TksAnswerFilter::Release(QList<QByteArray> &Data) {
  Data += FHeld;
  FHeld.clear();
  FInReply = false;
}

namespace {
bool Alphanumeric(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

bool AnyAlphanumeric(QByteArrayView Text) {
  return std::any_of(Text.begin(), Text.end(), [](char c) { return Alphanumeric(c); });
}

// A sent line reads as a command, not as a number a data line could begin with.
bool CommandLike(QByteArrayView Line) {
  return std::any_of(Line.begin(), Line.end(), [](char c) {
    return !(c >= '0' && c <= '9') && c != '.' && c != ',' && c != ';' && c != '+' && c != '-' && c != ' ' &&
           c != '\t';
  });
}

// The echo of a sent line, whole or in the pieces an instrument makes of it: the echo with its
// reply on the same line ("#020;40417"), or split where a wake-up interrupt woke it ("#", then
// "001" of "#001").
bool EchoOf(const QByteArray &Sent, const QByteArray &Text) {
  if (Sent.isEmpty()) return false;
  if (Text == Sent) return true;
  if (Text.startsWith(Sent)) return CommandLike(Sent) && !Alphanumeric(Text[Sent.size()]);
  if (Sent.startsWith(Text)) return !AnyAlphanumeric(Text);
  if (Sent.endsWith(Text)) return !AnyAlphanumeric(QByteArrayView(Sent).first(Sent.size() - Text.size()));
  return false;
}
} // namespace

bool TksAnswerFilter::IsEcho(const TksInstrument *Instrument, const QByteArray &Text) const {
  if (EchoOf(Instrument->SentLine(), Text)) return true;
  for (const QByteArray &line : Instrument->SentLines())
    if (EchoOf(line, Text)) return true;
  // a wake-up echoes as many of its interrupts as it heard
  const QByteArray interrupt = EncodeAnsi(Instrument->Interrupt.Command);
  if (interrupt.isEmpty() || Text.size() % interrupt.size()) return false;
  for (qsizetype i = 0; i < Text.size(); i += interrupt.size())
    if (std::memcmp(Text.constData() + i, interrupt.constData(), size_t(interrupt.size())) != 0) return false;
  return true;
}

void TksAnswerFilter::Take(const TksInstrument *Instrument, const QByteArray &Packet, QList<QByteArray> &Data) {
  if (!Instrument) {
    Data += Packet;
    return;
  }
  // A recording that starts looks at its first lines as after a write: a command may just have gone.
  if (Instrument->SentCount() != FSentSeen || Instrument->SentLine() != FTypedSeen) {
    FSentSeen = Instrument->SentCount();
    FTypedSeen = Instrument->SentLine();
    FQuiet = 0;
  }
  if (FQuiet >= Window && FHeld.isEmpty()) {
    Data += Packet;
    return;
  }
  QByteArray rest = Packet;
  bool prompted = false;
  const QByteArray prompt = EncodeAnsi(Instrument->CommandPrompt);
  while (!prompt.isEmpty() && rest.startsWith(prompt)) {
    rest.remove(0, prompt.size());
    prompted = true;
  }
  if (prompted) {
    // the prompt ends a reply: what was held was the instrument's answer
    FHeld.clear();
    FInReply = false;
  }
  qsizetype from = 0, to = rest.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (from < to && blank(rest[from]))
    ++from;
  while (to > from && blank(rest[to - 1]))
    --to;
  const QByteArray text = rest.mid(from, to - from);
  constexpr char ACK = 6, NAK = 21;
  if (text.isEmpty() || text == QByteArray(1, ACK) || text == QByteArray(1, NAK)) return;
  if (IsEcho(Instrument, text)) {
    Release(Data); // an echo begins a new answer; lines held before it were no reply
    FInReply = true;
    return;
  }
  if (FInReply) {
    FHeld += rest;
    if (FHeld.size() <= ReplyLines) return;
    Release(Data); // no prompt came: they were data
    ++FQuiet;
    return;
  }
  ++FQuiet;
  Data += rest;
}
