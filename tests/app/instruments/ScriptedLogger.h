#pragma once
// A logger for the download engine's tests, on the test's clock: its download command starts a
// YMODEM or YMODEM-G sender written here from the protocol's description.
#include "Clock.h"
#include "PortDevice.h"
#include "XYModemReceiver.h"
#include <QStringList>
#include <QTimer>
#include <memory>
#include <utility>

// Bytes that look random, the same for a seed.
inline QByteArray LoggerBytes(qsizetype Size, uint32_t Seed) {
  QByteArray b(Size, Qt::Uninitialized);
  for (char &c : b)
    c = char((Seed = Seed * 1103515245u + 12345u) >> 16);
  return b;
}

// A logger on the test's clock. A download command ("#027;NAME", "#027;*.*" for all) starts a
// YMODEM or YMODEM-G sender of its files after a load time; the sender takes a request sent while
// it loads (kept input), and loads each further file of its batch for PauseMs after the last one
// ended (and each file's data for DataMs after its header). What comes while a sender loads or
// runs reaches the sender: a command there is lost, or queued and run after it (Queue). At its
// command line it answers a command with Refusal when one is set, and notes every other line
// (Stray: bytes sent after a batch ended) and every byte (CommandLine). Its sender may end without
// the empty header after its last file (NoEnd), say Between while it loads each further file, and
// give a file another name in its header (Names).
struct TLoggerScript {
  struct TFile {
    QByteArray Name, Data;
  };
  QList<TFile> Memory;
  bool Streaming = true;
  QList<uint64_t> LoadMs{500}; // each sender's, the last for the rest
  QList<uint64_t> DataMs{0};   // each sender's wait between a file's header and its data
  uint64_t PauseMs = 0;
  bool Queue = false;
  QByteArray Refusal;
  bool NoEnd = false;
  QByteArray Between;
  QList<QByteArray> Names; // the name each file's header gives, where not empty
  QStringList Commands;    // the download commands the logger ran
  QStringList Stray;
  QByteArray CommandLine;
};

class TLogger : public TPortDevice {
public:
  explicit TLogger(TLoggerScript &Script) : S(Script) {
    FPump.setInterval(0);
    QObject::connect(&FPump, &QTimer::timeout, this, [this] { Pump(); });
  }
  QString Name() const override { return QStringLiteral("COM97"); }
  bool Open(QString &) override {
    FPump.start();
    return FOpen = true;
  }
  void Close() override {
    FPump.stop();
    FOpen = false;
  }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &) override {
    FIn += Bytes;
    return true;
  }

private:
  enum class TPhase { Idle, Loading, Header, Data, Eot, Pause, End, Ended };
  static QByteArray Block(int Num, QByteArray Data, int Size, char Pad) {
    Data = Data.leftJustified(Size, Pad, true);
    QByteArray b;
    b += Size == 128 ? char(1) : char(2);
    b += char(Num & 0xFF);
    b += char(255 - (Num & 0xFF));
    b += Data;
    const uint16_t crc = XModemCrc16(Data);
    return b + char(crc >> 8) + char(crc & 0xFF);
  }
  void Say(const QByteArray &Bytes) { emit Received(Bytes); }
  void Run(const QByteArray &Line) {
    if (!S.Refusal.isEmpty()) return Say(S.Refusal);
    S.Commands << QString::fromLatin1(Line);
    const QByteArray what = Line.mid(5).trimmed();
    FBatch.clear();
    for (const TLoggerScript::TFile &f : std::as_const(S.Memory))
      if (what == "*.*" || what == f.Name) FBatch << f;
    FPhase = TPhase::Loading;
    FAt = Clock().Milliseconds() + S.LoadMs.value(FSenders, S.LoadMs.last());
    ++FSenders;
    FNext = 0;
    FAsked = FNaked = false;
  }
  void Pump() {
    const QByteArray in = std::exchange(FIn, QByteArray());
    for (char c : in) {
      if (FPhase == TPhase::Idle) {
        S.CommandLine += c;
        if (c != '\r' && c != '\n') {
          FLine += c;
          continue;
        }
        const QByteArray line = std::exchange(FLine, QByteArray());
        if (line.startsWith("#027"))
          Run(line);
        else if (!line.isEmpty())
          S.Stray << QString::fromLatin1(line.toHex(' '));
        continue;
      }
      // a sender's input; a line that begins with "#" is a command that came while it ran
      if (c == '#' || !FHeld.isEmpty()) {
        FHeld += c;
        if (c == '\r') {
          if (S.Queue) FQueued << FHeld.trimmed();
          FHeld.clear();
        }
        continue;
      }
      if (c == 'C' || c == 'G') FAsked = true;
      if (FPhase == TPhase::Eot && c == 0x15) {
        FNaked = true;
        Say("\x04");
      }
      // YMODEM acknowledges each block: the EOT's ACK is the one after its NAK
      if (FPhase == TPhase::Eot && c == 0x06 && (S.Streaming || FNaked)) {
        FNaked = false;
        FAsked = false; // the request that came with the ACK is read after the next file loaded
        if (FNext >= FBatch.size() && S.NoEnd) {
          FPhase = TPhase::Ended; // gone without its end of batch, once it read what came with the ACK
          continue;
        }
        FPhase = TPhase::Pause;
        FAt = Clock().Milliseconds() + S.PauseMs;
        if (!S.Between.isEmpty() && FNext < FBatch.size()) Say(S.Between);
      }
      if (FPhase == TPhase::End && c == 0x06) FPhase = TPhase::Ended;
    }
    const uint64_t now = Clock().Milliseconds();
    if ((FPhase == TPhase::Loading || FPhase == TPhase::Pause) && now >= FAt) FPhase = TPhase::Header;
    if (FPhase == TPhase::Header && FAsked) {
      FAsked = false;
      if (FNext < FBatch.size()) {
        const TLoggerScript::TFile &f = FBatch[FNext];
        const QByteArray name = S.Names.value(FNext).isEmpty() ? f.Name : S.Names.value(FNext);
        Say(Block(0, name + '\0' + QByteArray::number(f.Data.size()) + '\0', 128, '\0'));
        FPhase = TPhase::Data;
        FAt = now + S.DataMs.value(FSenders - 1, S.DataMs.last());
      } else {
        Say(Block(0, QByteArray(), 128, '\0'));
        FPhase = S.Streaming ? TPhase::Ended : TPhase::End;
      }
    } else if (FPhase == TPhase::Data && FAsked && now >= FAt) {
      FAsked = false;
      const QByteArray data = FBatch[FNext++].Data;
      QByteArray out;
      for (qsizetype at = 0, n = 1; at < data.size(); at += 1024, ++n)
        out += Block(int(n), data.mid(at, 1024), 1024, '\x1a');
      Say(out + '\x04');
      FPhase = TPhase::Eot;
    }
    if (FPhase == TPhase::Ended) {
      FPhase = TPhase::Idle;
      FLine.clear();
      if (!FQueued.isEmpty()) Run(FQueued.takeFirst());
    }
  }
  TLoggerScript &S;
  QTimer FPump;
  bool FOpen = false;
  QByteArray FIn, FLine, FHeld;
  QList<QByteArray> FQueued;
  QList<TLoggerScript::TFile> FBatch;
  TPhase FPhase = TPhase::Idle;
  uint64_t FAt = 0;
  qsizetype FNext = 0;
  int FSenders = 0;
  bool FAsked = false, FNaked = false;
};

// The next port opened (the download's own line) reaches a logger playing Script.
class TServeLoggerOnce {
public:
  explicit TServeLoggerOnce(TLoggerScript &Script) {
    FPrevious = SetPortDeviceFactory([this, &Script](const QString &Name) -> std::unique_ptr<TPortDevice> {
      if (!std::exchange(FServed, true)) return std::make_unique<TLogger>(Script);
      return FPrevious ? FPrevious(Name) : MakeDefaultPortDevice(Name);
    });
  }
  ~TServeLoggerOnce() { SetPortDeviceFactory(std::move(FPrevious)); }
  TServeLoggerOnce(const TServeLoggerOnce &) = delete;
  TServeLoggerOnce &operator=(const TServeLoggerOnce &) = delete;

private:
  bool FServed = false;
  TPortDeviceFactory FPrevious;
};
