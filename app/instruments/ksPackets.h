#pragma once
// Packet framers: cut packets out of received bytes, from a start string to an end string or a
// fixed number of bytes from the start, optionally with a header put in front. A framer is fed
// by an instrument's buffer (TksInstrumentPacket), by a port of its own (TksPortPacket), or by
// whoever calls ParsePacketData (the command protocol's reply framer).
#include "ksInstruments.h"
#include "tqNMEA.h"
#include <deque>
#include <memory>

class QTimer;

struct TksPacketDetails {
  bool Enabled = false; // carried with the settings; the framer does not read it
  QString StartString;  // empty: a packet starts at the first byte
  QString EndString = QStringLiteral("\r\n");
  int StringLength = 0; // fixed length, used when no end string is set or found; 0: none
  QString Header;       // put in front of every packet
};

// The longest end of Buffer that begins End (not all of it): an end string the next bytes may finish.
qsizetype BegunEnd(const QByteArray &Buffer, const QByteArray &End);

class TksCustomPacket : public TComponent {
public:
  explicit TksCustomPacket(TComponent *AOwner = nullptr);
  ~TksCustomPacket() override;

  // The framer; subscribes to an instrument's buffer or a port's receive multicast.
  void ParsePacketData(TObject *Sender, const QByteArray &Data);

  const TksPacketDetails &Details() const { return FDetails; }
  void SetDetails(const TksPacketDetails &Value);
  const QString &StartString() const { return FDetails.StartString; }
  // Character tokens ("[13]", "[CR]") are decoded.
  void SetStartString(const QString &Value);
  const QString &EndString() const { return FDetails.EndString; }
  void SetEndString(const QString &Value);
  int Length() const { return FDetails.StringLength; }
  // A negative value or -32768 gives 0.
  void SetLength(int Value);
  const QString &Header() const { return FDetails.Header; }
  void SetHeader(const QString &Value);
  TBufferEvent OnPacket;
  bool Active() const { return FActive; }
  void SetActive(bool Value) { DoSetActive(Value); }

  // Received bytes not yet framed.
  QByteArray Buffer() const { return FBuffer; }
  bool Receiving() const { return FReceiving; }
  // Bytes dropped unframed: before a start string, past the buffer's bound, an unfinished packet
  // cut off by a disconnect, and the rest of one after a break.
  qint64 Dropped() const { return FDropped; }
  // The most bytes kept waiting for a packet's end; beyond it the oldest are dropped.
  static constexpr qsizetype MaxBuffer = 1 << 20;

  // Drops the unfinished packet (counted in Dropped).
  virtual void Clear();
  virtual void Assign(const TksCustomPacket *Source);

  // After a break, while it is not known where the next packet begins (no start string): bytes
  // that come now may be the rest of a packet the break cut, and are dropped up to the end string
  // (a CR or an LF alone where the end string is one line end). It ends there, or once the line
  // has been heard quiet: the next byte then begins a packet, whatever its length. Quiet after a
  // byte since the break is QuietMs; the wait for the first byte after the break counts only
  // from UnknownPaceQuietMs on (longer still where QuietMs is), whatever the source's pace.
  bool MidStream() const { return FMidStream; }
  // How long a quiet line must last for the next byte to begin a packet: longer than the pauses
  // between the bytes of one packet of this source, in its latest packets heard whole.
  uint64_t QuietMs() const;
  // Before this input has shown its pace (its first few packets heard whole), and before the first
  // byte after a break: longer than any instrument pauses inside a reading. A floor after that.
  static constexpr uint64_t UnknownPaceQuietMs = 2000, LeastQuietMs = 5;
  // Looks whether the line has been heard quiet long enough (a watch does it while MidStream).
  void CheckQuiet();
  // When the watch looks next, in ms from its last start; 0 when it does not look.
  uint64_t NextLookMs() const;
  // The longest wait between two looks while received bytes wait unread.
  static constexpr uint64_t MostWaitingLookMs = 100;

protected:
  virtual void DoSetActive(bool Value) { FActive = Value; }
  virtual void DoPacket(const QByteArray &Value);
  // After the packets of one delivery: a subclass may finish work it gathered for them at once.
  virtual void PacketsDone() {}
  // A break: the unfinished packet is dropped, and the next bytes may begin mid-packet (see
  // MidStream); the quiet of the line is counted from now, or from QuietSinceMs (clock ms) where
  // the line is known to have been quiet since then.
  void SetMidStream(uint64_t QuietSinceMs = UINT64_MAX);
  // Whether the line is heard now (connected, its port open), and whether received bytes wait to
  // be delivered: quiet is only what was heard as quiet.
  virtual bool Hearing() const { return FActive; }
  virtual bool InputWaiting() const { return false; }
  // The bytes dropped after a break as the rest of a cut packet (MidStream), in order as they go,
  // bytes from before the break left out: for a subclass that keeps all it heard (a raw file).
  virtual void DoTail(const QByteArray &Value) { (void)Value; }
  // Forgets the pace of the source (another source).
  void ForgetPace();
  bool FActive = true;

private:
  void Bound();
  void WatchQuiet(uint64_t Ms);
  void EndTail(qsizetype &Pos);
  void PaceOf(qint64 Pause);
  void PacketSeen();
  uint64_t NeededQuietMs() const;
  TksPacketDetails FDetails;
  QByteArray FStart, FEnd, FHeader;
  QByteArray FBuffer;
  bool FReceiving = false;
  bool FMidStream = false;
  qint64 FDropped = 0;
  // the break's tail: some of it came; a line end came, and line ends right after it are its own
  bool FInTail = false, FSkipLineEnds = false, FDeaf = false;
  bool FPartHeard = false;     // part of a packet heard since the break waits for its rest
  bool FHeardSinceBreak = true; // a byte came since the last break
  uint64_t FHeardAt = 0;       // the last delivery, or when the line began to be heard
  uint64_t FWaitingLookMs = 1; // the next look while bytes wait unread; grows while they do
  // The longest pause between deliveries inside this packet, and inside each of the latest
  // packets heard whole (all their bytes since one Connect).
  qint64 FPause = 0;
  std::deque<qint64> FPauses;
  qsizetype FKeptEnd = 0; // the begun end string kept at the break
  std::unique_ptr<QTimer> FQuietWatch;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Frames what an instrument receives (its buffer's multicast).
class TksInstrumentPacket : public TksCustomPacket {
public:
  explicit TksInstrumentPacket(TComponent *AOwner = nullptr) : TksCustomPacket(AOwner) {}
  ~TksInstrumentPacket() override;
  TCustomInstrument *Instrument() const { return FInstrument; }
  virtual void SetInstrument(TCustomInstrument *Value);

protected:
  void DoSetActive(bool Value) override;
  void Notification(TComponent *AComponent, TOperation Operation) override;
  bool Hearing() const override;
  bool InputWaiting() const override;

private:
  TCustomInstrument *FInstrument = nullptr;
};

// Frames what a port of its own receives; the port comes from a port text ("COM3:4800,N,8,1",
// "/dev/ttyUSB0:9600", "tcp://host:port") and is shared through the port registry.
class TksPortPacket : public TksCustomPacket {
public:
  explicit TksPortPacket(TComponent *AOwner = nullptr);
  ~TksPortPacket() override;

  TksPortComponent *Port() const { return FPort; }
  const QString &URL() const { return FURL; }
  // Stores the text and disconnects.
  void SetURL(const QString &Value);
  // True when a port is attached and listened to; raises "Unable to connect: " + URL when the
  // TCP client cannot be had.
  bool Connect();
  // Stops listening; closes a shared serial port only when nobody else listens to it. Connect
  // and Disconnect drop an unfinished packet, as does the port closing or being lent: bytes from
  // before a break are never framed with bytes from after it, and without a start string the
  // bytes after it up to the first line end are no packet either, unless the line was quiet
  // before them (MidStream).
  void Disconnect();
  // The port closed (unplugged, peer gone, read failed) while this framer listened to it.
  TNotifyEvent OnClose;
  void Assign(const TksCustomPacket *Source) override;
  void Clear() override;
  // Why the port did not open (names the port); empty when it did.
  const QString &LastError() const { return FError; }

protected:
  void DoSetActive(bool Value) override;
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void SetPort(TksPortComponent *Value);
  bool Hearing() const override;
  bool InputWaiting() const override;

private:
  void PortClosed(TObject *Sender);
  void PortLent(TObject *Sender);
  TksPortComponent *FPort = nullptr;
  QString FURL, FError;
};

// Keeps the GGA fixes of a GPS receiver, from any talker ($GPGGA, $GNGGA, $GLGGA, ...).
class TksGPSPacket : public TksPortPacket {
public:
  explicit TksGPSPacket(TComponent *AOwner = nullptr);
  ~TksGPSPacket() override;
  // The latest fix; an empty fix (all -32768) before the first.
  TGGA Last() const;
  // The latest fix while it is fresh now (GPSFixFresh), else an empty fix.
  TGGA FreshFix() const;
  TGGAData *Store() const { return FStore.get(); }

protected:
  void DoPacket(const QByteArray &Value) override;

private:
  std::unique_ptr<TGGAData> FStore;
};

// A fix stamps live data (recorded records, rapid-mode headers) only while it is at most this
// old: an older position would put the ship where it no longer is.
constexpr double GPSFixMaxAgeSeconds = 10.0;
// Fix has a date and time and was received within GPSFixMaxAgeSeconds of UTCNow (either side),
// whatever the GPS's own clock says.
bool GPSFixFresh(const TGGA &Fix, TDateTime UTCNow);

// Gyro and echo-sounder inputs: framed like any port input, decoded nowhere; Last has no value.
class TksGyroPacket : public TksPortPacket {
public:
  using TksPortPacket::TksPortPacket;
  double Last() const { return MissingValue; }
};
class TksEchoPacket : public TksPortPacket {
public:
  using TksPortPacket::TksPortPacket;
  double Last() const { return MissingValue; }
};

// Tells what an instrument says back to what was written to it (the echo of a line, an empty
// reply, ACK or NAK, the prompt) from the data it streams, so that a recording keeps only data.
// It looks after each line written, until a few data lines have passed. No data line is lost:
// a prompt in front of one is taken off; lines after an echo are held until the prompt shows
// them to be the reply, and released as data when no prompt comes within a few lines.
class TksAnswerFilter {
public:
  // The data lines this packet gives, in order (held ones first); none for an answer.
  void Take(const TksInstrument *Instrument, const QByteArray &Packet, QList<QByteArray> &Data);
  // Held lines, given up as data (the recording ends or changes file).
  void Release(QList<QByteArray> &Data);
  void Reset();
  static constexpr int ReplyLines = 4; // held after an echo at most
  static constexpr int Window = 8;     // data lines after a write that are still looked at

private:
  bool IsEcho(const TksInstrument *Instrument, const QByteArray &Text) const;
  quint64 FSentSeen = ~quint64(0);
  QByteArray FTypedSeen;
  int FQuiet = Window;
  bool FInReply = false;
  QList<QByteArray> FHeld;
};

// Index of Needle in Hay from From on, ASCII letters compared without case; -1 when absent.
qsizetype IndexOfNoCase(const QByteArray &Hay, const QByteArray &Needle, qsizetype From = 0);
