/*
 * Captures whatever the instrument sends into one unnamed sink file. Start opens the file, Receive
 * writes each chunk up to the first SUB, and Tick ends the capture after a transmit time-out of
 * silence. Every way the capture can end passes through Finish, which closes the file once and
 * marks it complete only for Done. No call ever returns bytes to send.
 */
#include "AsciiReceiver.h"
#include "AsciiControls.h"

namespace {
using namespace Ascii;
}

TAsciiReceiver::TAsciiReceiver(TTransferSink &Sink) : FSink(Sink) {}

// A file still open here is closed as incomplete, and its close error is dropped.
TAsciiReceiver::~TAsciiReceiver() {
  if (FInFile) {
    QString ignored;
    FSink.EndFile(false, ignored);
  }
}

QByteArray TAsciiReceiver::Start(uint64_t NowMs) {
  FLastRx = NowMs;
  QString err;
  // An empty name and a size of -1 mean nothing is announced; a negative result means the file
  // could not be taken.
  const int64_t from = FSink.BeginFile(QString(), -1, err);
  if (from < 0) {
    Finish(TTransferState::Failed, err.isEmpty() ? QStringLiteral("The capture file could not be taken") : err);
    return {};
  }
  // Set before the resume check so that Finish also closes a resumed file, as incomplete.
  FInFile = true;
  if (from > 0) // a capture cannot ask the instrument to skip what is already held
    Finish(TTransferState::Failed, QStringLiteral("An ASCII capture cannot resume a file; it always starts anew"));
  return {};
}

QByteArray TAsciiReceiver::Receive(QByteArrayView Bytes, uint64_t NowMs) {
  if (FState != TTransferState::Running || Bytes.isEmpty()) return {};
  FLastRx = NowMs;
  // Only the bytes before the first SUB are data. For "ab^Zcd", "ab" is written, the capture ends,
  // and "cd" is dropped.
  const qsizetype end = Bytes.indexOf(SUB);
  const QByteArrayView data = end < 0 ? Bytes : Bytes.first(end);
  QString err;
  if (!data.isEmpty()) {
    FAnyData = true;
    if (!FSink.WriteData(data, err))
      Finish(TTransferState::Failed, err.isEmpty() ? QStringLiteral("The captured data could not be written") : err);
  }
  // A failed write has already set Failed, so the state is checked to keep Done from replacing it.
  if (end >= 0 && FState == TTransferState::Running) Finish(TTransferState::Done, QString());
  return {};
}

QByteArray TAsciiReceiver::Tick(uint64_t NowMs) {
  if (FState != TTransferState::Running) return {};
  const uint64_t wait = TransferTicksToMs(FTimeouts.TransmitTimeout);
  // The first test keeps the unsigned subtraction from wrapping when the clock is not past the
  // last byte.
  if (NowMs > FLastRx && NowMs - FLastRx >= wait) {
    // Silence after data is the usual end of a capture; silence from the start is no capture.
    if (FAnyData)
      Finish(TTransferState::Done, QString());
    else
      Finish(TTransferState::TimedOut, QStringLiteral("No data from the instrument for %1 s").arg(wait / 1000));
  }
  return {};
}

QByteArray TAsciiReceiver::Cancel() {
  if (FState == TTransferState::Running) Finish(TTransferState::Cancelled, QStringLiteral("Cancelled by the user"));
  return {};
}

void TAsciiReceiver::Finish(TTransferState State, const QString &Why) {
  FState = State;
  FError = Why;
  if (!FInFile) return;
  FInFile = false;
  QString err;
  const bool complete = State == TTransferState::Done;
  // A close error only matters for a complete file: Done becomes Failed and the file is not
  // counted.
  if (!FSink.EndFile(complete, err) && complete) {
    FState = TTransferState::Failed;
    FError = err.isEmpty() ? QStringLiteral("The capture file could not be closed") : err;
    return;
  }
  if (complete) ++FFilesDone;
}
