#pragma once
// quillet-sim's transports: the simulated instrument on loopback TCP (one peer at a time, any
// number one after another, the instrument keeping its state) or on a pseudo-terminal it opens
// itself. Real time throughout.
#include "SimInstrument.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <random>

class TSimServer : public QObject {
  Q_OBJECT
public:
  explicit TSimServer(TSimInstrument &Sim);
  ~TSimServer() override;
  // Starts serving; prints where on standard output. False with Error when it cannot.
  virtual bool Start(QString &Error) = 0;
  // The instrument is unplugged (drop) or back (restore).
  void DropNow();
  bool RestoreNow(QString &Error);
  TSimInstrument &Sim() { return FSim; }
  // Sets the timer for the instrument's next output (after a change from outside).
  void Arm();
  qsizetype Burst = 0; // streamed bytes sent at once to every peer that connects
  // Between an outside sender and the line: flip about one byte in CorruptRate of the sender's
  // (seeded, so a failure repeats); cut the line after CutAfter of its bytes (-1: never).
  int CorruptRate = 0;
  uint32_t CorruptSeed = 1;
  qint64 CutAfter = -1;
  // The line's pace for the sender's bytes, in baud (10 bits a byte); 0: as fast as it goes.
  int Baud = 0;
  qint64 Corrupted() const { return FCorrupted; }
  // Every outside sender gets a pseudo-terminal of its own (its start then drops what the
  // receiver sent before it ran), not only one that names its line; it is the sender's
  // controlling terminal, as a logger's shell gives it (C-Kermit's "kermit -s" then runs in its
  // remote mode: a pause before its first packet, another before it exits).
  bool SenderPty = false;
  // Once a sender exited, the instrument takes commands again only after this long: what the
  // line brings meanwhile is lost, as is all that came while the sender held it.
  int SenderHoldMs = 0;
  // A download command whose sender is due while the last one still runs waits and is run once
  // that one exited (a logger that queues what it read while loading its sender), instead of
  // being refused.
  bool QueueCommands = false;
  // What the line brings between a download command and its sender's start is kept for the
  // sender (a logger that reads its line only once its sender runs: the sender's first reads are
  // the receiver's early requests), instead of reaching the command line.
  bool KeepInput = false;
  void SenderDue() { FSenderDue = true; }
  // What the line carries once a sender exits: "nothing", "prompt" (the instrument's prompt line)
  // or "late" (the sender's last bytes come AfterSenderMs after it exited).
  QString AfterSender = QStringLiteral("nothing");
  int AfterSenderMs = 1500;
  // What the sender writes is gathered for this long from its first byte and goes to the line in
  // one piece (a loaded logger: a file's header, blocks and end reach the receiver in one read).
  int GatherMs = 0;
  // Once the receiver answers a file's end (its ACK to a streaming YMODEM sender, whose only ACK
  // that is), the instrument says BetweenFiles and the sender's next bytes wait BetweenFilesMs,
  // as a logger that reports while it loads the next file of a batch.
  QByteArray BetweenFiles;
  int BetweenFilesMs = 0;

signals:
  void Announce(const QString &Text); // a line for the user

protected:
  virtual void CloseTransport() = 0;
  virtual bool Reopen(QString &Error) = 0;
  virtual void WriteOut(const QByteArray &Bytes) = 0;
  virtual int PeerFd() const = 0;
  // Bytes written to the line that it has not taken yet.
  virtual qsizetype Backlog() const { return 0; }
  void Take(const QByteArray &Bytes); // bytes from the peer
  void Attached();                    // a peer came
  bool StartExternal(const QStringList &Argv, QString &Error);
  bool ExternalRunning() const { return FExternal && FExternal->state() != QProcess::NotRunning; }
  bool Relaying() const { return FRelayMaster >= 0; }
  virtual void ExternalDone() {}

  TSimInstrument &FSim;
  QTimer FTimer;
  std::unique_ptr<QProcess> FExternal;

private:
  // The sender runs on a line of its own (a pseudo-terminal when "%PTY%" in its arguments names
  // it, else a socket pair); the relay carries its bytes to the line and back, where the faults are applied.
  void RelayFromSender();
  void CloseRelay();
  int FRelayMaster = -1, FRelaySlave = -1;
  // A sender with a terminal of its own writes its standard output here: a serial port sends
  // what was written before its sender flushes it at exit (tcdrain waits), a pty drops what the
  // relay has not read yet.
  int FRelayOut = -1;
  std::unique_ptr<QSocketNotifier> FRelayNotifier, FRelayOutNotifier;
  void RelayEnabled(bool On);
  ssize_t ReadSender(char *Buf, size_t Size);
  QTimer FRelayWait; // the line is full: try again shortly
  QByteArray FHeld;  // "late": the sender's bytes of the last 50 ms
  uint64_t FHoldUntil = 0; // nothing is heard before this (SenderHoldMs)
  QList<QStringList> FQueued; // senders waiting for the running one (QueueCommands)
  bool FSenderDue = false;    // a download command's sender is about to start (KeepInput)
  QByteArray FKept;           // what came meanwhile, for it
  QTimer FHeldTimer;
  QTimer FLoadingNext; // BetweenFiles: the sender's bytes wait for it
  QByteArray FLoaded;  // what the sender wrote meanwhile
  std::mt19937 FRelayRandom;
  qint64 FRelayed = 0, FCorrupted = 0;
  QElapsedTimer FRelayClock; // since the sender started, for the line's pace
};

class TSimTcpServer : public TSimServer {
  Q_OBJECT
public:
  TSimTcpServer(TSimInstrument &Sim, quint16 Port) : TSimServer(Sim), FPort(Port) {}
  ~TSimTcpServer() override;
  bool Start(QString &Error) override;

protected:
  void CloseTransport() override;
  bool Reopen(QString &Error) override;
  void WriteOut(const QByteArray &Bytes) override;
  int PeerFd() const override { return FPeer ? int(FPeer->socketDescriptor()) : -1; }
  qsizetype Backlog() const override { return FPeer ? FPeer->bytesToWrite() : 0; }
  void ExternalDone() override;

private:
  void Accept();
  QTcpServer FServer;
  QPointer<QTcpSocket> FPeer;
  quint16 FPort;
};

class TSimPtyServer : public TSimServer {
  Q_OBJECT
public:
  TSimPtyServer(TSimInstrument &Sim, const QString &Link) : TSimServer(Sim), FLink(Link) {}
  ~TSimPtyServer() override;
  bool Start(QString &Error) override;

protected:
  void CloseTransport() override;
  bool Reopen(QString &Error) override;
  void WriteOut(const QByteArray &Bytes) override;
  int PeerFd() const override { return FMaster; }
  qsizetype Backlog() const override { return FOut.size() - FOutPos; }
  void ExternalDone() override;

private:
  void Watch();
  void ReadMaster();
  void FlushOut();
  QString FLink, FPath;
  int FMaster = -1;
  std::unique_ptr<QSocketNotifier> FReadNotifier, FWriteNotifier;
  QTimer FWatch;
  QByteArray FOut; // what the terminal did not take yet, from FOutPos on
  qsizetype FOutPos = 0;
};
