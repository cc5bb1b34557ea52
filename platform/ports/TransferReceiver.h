#pragma once
// A standard receive protocol (XMODEM family, YMODEM, ZMODEM, Kermit, ASCII) as a state machine:
// bytes in, bytes to send back, file bytes to a sink, an outcome. It owns no port, file or timer:
// the download engine owns those and the ".part"/".bin" handling, so the engine is tested once for
// every protocol and each protocol is tested without a port. Time comes in through Tick.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

// Where received files go. The engine decides names, ".part" files and backups; a receiver only
// passes on what the peer said of each file.
class TTransferSink {
public:
  virtual ~TTransferSink() = default;
  // A file begins. PeerName is the name the sender gave (empty when the protocol carries none);
  // Size is -1 when unknown. Returns the offset already held locally to resume from (0: from the
  // start), or -1 with Error set when the file cannot be taken.
  virtual int64_t BeginFile(const QString &PeerName, int64_t Size, QString &Error) = 0;
  virtual bool WriteData(QByteArrayView Data, QString &Error) = 0;
  // Complete: the protocol confirmed the whole file; otherwise it stays partial.
  virtual bool EndFile(bool Complete, QString &Error) = 0;
  // Resuming: the CRC-32 (IEEE) of the first Length bytes held of the file just begun, so a
  // protocol that can ask the sender (ZMODEM) checks them before it appends. False: no check.
  virtual bool HeldCrc32(int64_t Length, uint32_t &Crc) { return (void)Length, (void)Crc, false; }
  // The held part is not the start of the sender's file: drop it and take the file from byte 0.
  // False with Error set when it cannot be dropped.
  virtual bool DiscardHeld(QString &Error) {
    Error = QStringLiteral("The part held here differs from the sender's file");
    return false;
  }
  // Whether every file asked for has arrived whole. Until then a batch ends only on the sender's
  // word: a quiet line between two files is a sender loading the next one.
  virtual bool AllArrived() const { return false; }
  // Whether the sender may send more than was asked for (a whole memory, whose list may be older
  // than the memory): then even with every file asked for here, a quiet line is a sender loading a
  // further one, and the batch waits for its end for as long as it waits between files.
  virtual bool MoreMayCome() const { return false; }
};

enum class TTransferState { Running, Done, Cancelled, TimedOut, Failed };

// The serial kit counts time-outs in ticks of 1/18.2 s (364 ticks are 20 s).
inline uint64_t TransferTicksToMs(int Ticks) { return Ticks <= 0 ? 0 : uint64_t(Ticks) * 60000 / 1092; }

// Time-outs the engine gives every standard receiver, in ticks; the defaults are the engine's.
struct TTransferTimeouts {
  int HandshakeWait = 364;   // for the sender's answer to our start request
  int HandshakeRetry = 2;    // start requests sent before the receiver gives up
  int TransmitTimeout = 364; // longest silence while a transfer runs
  int BetweenFiles = 0;      // longest silence between the files of a batch (0: TransmitTimeout)
};

class TTransferReceiver {
public:
  virtual ~TTransferReceiver() = default;
  // Bytes to send when the transfer starts (the "C" or NAK of XMODEM, ZRINIT, ...).
  virtual QByteArray Start(uint64_t NowMs) = 0;
  // Bytes from the sender; returns the bytes to send back.
  virtual QByteArray Receive(QByteArrayView Bytes, uint64_t NowMs) = 0;
  // Called now and then with the clock; returns what a time-out sends (a NAK, a re-sent header).
  virtual QByteArray Tick(uint64_t NowMs) = 0;
  // The user cancelled: returns the protocol's abort sequence; the state becomes Cancelled.
  virtual QByteArray Cancel() = 0;
  TTransferState State() const { return FState; }
  // Why the transfer failed, naming what went wrong; empty while running or after success.
  QString Error() const { return FError; }
  // Files completed in this transfer (a batch can hold several).
  int FilesDone() const { return FFilesDone; }
  // For the status window, over the whole transfer: data blocks (packets, subpackets) taken, and
  // errors the receiver answered (a block asked again, a bad frame, a request repeated after a
  // silence). A capture without blocks has neither.
  virtual bool HasBlocks() const { return true; }
  int64_t BlocksTaken() const { return FBlocksTaken; }
  int ErrorsSeen() const { return FErrorsSeen; }
  // Whether a file can continue from the offset that TTransferSink::BeginFile returns. A receiver
  // that cannot refuses a file the sink wants resumed instead of writing it at the wrong place.
  virtual bool CanResume() const { return false; }
  // Whether the sender begins on its own and Start asks it nothing (Kermit): then the engine need
  // not give the instrument time to start its sender before a start request, and takes its first
  // packet at once.
  virtual bool SenderBegins() const { return false; }
  // Whether Bytes, what came after the download command, already hold the start of the protocol
  // from the sender (ZMODEM's first header): the sender runs, and our start request goes at once.
  virtual bool SenderSpoke(QByteArrayView Bytes) const { return (void)Bytes, false; }
  // Set before Start.
  void SetTimeouts(const TTransferTimeouts &Timeouts) { FTimeouts = Timeouts; }
  const TTransferTimeouts &Timeouts() const { return FTimeouts; }

  // After every file asked for arrived, how long the line may stay quiet before the batch counts
  // as over (a sender that exits after its last file without saying so): four times the longest the
  // sender took to answer us in this transfer, at least 2 s, at most half the transmit time-out.
  uint64_t BatchWaitMs() const {
    return std::clamp<uint64_t>(4 * FAnswerMs, 2000, std::max<uint64_t>(2000, TransferTicksToMs(FTimeouts.TransmitTimeout) / 2));
  }

  // Whether the batch ended on a quiet line, not on its sender's word: a sender that speaks after
  // it is heard by nobody.
  bool EndedUnsaid() const { return FEndedUnsaid; }

protected:
  // How long the line stays quiet, once every file asked for is here, before the batch is over.
  uint64_t EndWaitMs(const TTransferSink &Sink) const {
    return Sink.MoreMayCome() ? TransferTicksToMs(std::max(FTimeouts.TransmitTimeout, FTimeouts.BetweenFiles))
                              : BatchWaitMs();
  }
  // Called with each arrival: the time since our last words, when the sender answered them.
  void NoteAnswer(uint64_t NowMs, uint64_t LastRxMs, uint64_t LastTxMs) {
    if (LastTxMs >= LastRxMs && NowMs > LastTxMs) FAnswerMs = std::max(FAnswerMs, NowMs - LastTxMs);
  }
  uint64_t FAnswerMs = 0; // the longest the sender took to answer
  int64_t FBlocksTaken = 0;
  int FErrorsSeen = 0;
  TTransferTimeouts FTimeouts;
  TTransferState FState = TTransferState::Running;
  QString FError;
  int FFilesDone = 0;
  bool FEndedUnsaid = false;
};
