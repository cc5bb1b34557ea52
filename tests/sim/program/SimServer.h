#pragma once
// quillet-sim's transports: the simulated instrument on loopback TCP (one peer at a time, any
// number one after another, the instrument keeping its state) or on a pseudo-terminal it opens
// itself. Real time throughout.
#include "SimInstrument.h"
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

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

signals:
  void Announce(const QString &Text); // a line for the user

protected:
  virtual void CloseTransport() = 0;
  virtual bool Reopen(QString &Error) = 0;
  virtual void WriteOut(const QByteArray &Bytes) = 0;
  virtual int PeerFd() const = 0;
  void Take(const QByteArray &Bytes); // bytes from the peer
  void Attached();                    // a peer came
  bool StartExternal(const QStringList &Argv, QString &Error);
  bool ExternalRunning() const { return FExternal && FExternal->state() != QProcess::NotRunning; }
  virtual void ExternalDone() {}

  TSimInstrument &FSim;
  QTimer FTimer;
  std::unique_ptr<QProcess> FExternal;
};

class TSimTcpServer : public TSimServer {
  Q_OBJECT
public:
  TSimTcpServer(TSimInstrument &Sim, quint16 Port) : TSimServer(Sim), FPort(Port) {}
  bool Start(QString &Error) override;

protected:
  void CloseTransport() override;
  bool Reopen(QString &Error) override;
  void WriteOut(const QByteArray &Bytes) override;
  int PeerFd() const override { return FPeer ? int(FPeer->socketDescriptor()) : -1; }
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
