/*
 * Runs one download item over a port and writes what arrives to disk. Execute resets the item's
 * state, cleans the target file name, opens the port if needed, builds the protocol through the
 * subclass's MakeProtocol and hands control to Run. Run drives the protocol's Start, Tick and
 * Receive calls in a Qt event loop that wakes on port data, on port loss or at the protocol's next
 * due time. DoActions writes the bytes the protocol queues, and UpdateStatus fills the status
 * labels. As the sink, the protocol calls OpenFile, WriteFile and CloseFile, and failures collect
 * in FErrorMessage through Failed, one line per distinct failure.
 */
#include "ksProtocols.h"
#include "BinaryProtocol.h"
#include "Clock.h"
#include "Dialogs.h"
#include "KmodemProtocol.h"
#include "QhtjwcProtocol.h"
#include "ksFiles.h"
#include "ksInstruments.h"
#include "ksPathNames.h"
#include "tqFunctions.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The loop looks at the clock at least this often; a test's clock moves on by this much a step.
constexpr uint64_t kStepMs = 10;
// Received data is cut into slices of this size before Receive; a 20000-byte delivery goes in as
// 8192, 8192 and 3616.
constexpr qsizetype kMaxEvent = 8192;

// Name with its extension (after the last "." of the name part) replaced.
QString ReplacedExt(const QString &Name, const QString &Ext) {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  // Only a dot after the last slash counts: "a.b/log" plus ".bin" gives "a.b/log.bin", and
  // "dir/log.txt" gives "dir/log.bin"; with no dot and no slash both indexes are -1, so Ext is
  // simply appended.
  return (dot > slash ? Name.left(dot) : Name) + Ext;
}

// For example "x/data.bin" becomes "x/data".
QString WithoutExt(const QString &Name) { return ReplacedExt(Name, QString()); }
} // namespace

// Known codes get fixed words; any other code, say 5, becomes "ERROR 5".
QString OwnProtocolErrorText(int Code) {
  switch (Code) {
  case prBadData:
    return u"BAD DATA"_s;
  case prCancelled:
    return u"CANCELLED BY USER"_s;
  case prTimeOut:
    return u"TIMEOUT"_s;
  case prOversized:
    return u"TOO MUCH DATA IN ONE EVENT"_s;
  default:
    return u"ERROR %1"_s.arg(Code);
  }
}

TCustom_Protocol::TCustom_Protocol(TComponent *AOwner) : TComponent(AOwner) {}

TCustom_Protocol::~TCustom_Protocol() {
  if (FFile.isOpen()) FFile.close(); // a partial file stays ".part"
}

int TCustom_Protocol::Execute(const QString &sCommand, int iLineDelay, int iCharDelay, int iTimeOut,
                              const QString &sMessage, const QString &sFileName) {
  // Every per-item field is reset so nothing from a previous item leaks in; FDownload_Result stays
  // -1 until the protocol reports.
  FLabels = {};
  FLabels.Status = u"Initiating Download: "_s + TrimmedName(LastPathElement(sFileName));
  if (FFile.isOpen()) FFile.close();
  FCommand = sCommand;
  FMessage = sMessage;
  FTimeOut = iTimeOut;
  FCharDelay = iCharDelay;
  FLineDelay = iLineDelay;
  FFileName.clear();
  FFileOpened.clear();
  FErrorMessage.clear();
  FNotes.clear();
  FDownload_Result = -1;
  FCancel = false;
  FUpdated = 0;
  // Backslashes become slashes, the folder is created, and trailing '*', '.' and '_' are stripped.
  // "logs\DATA_*." gives folder "logs" and base "DATA"; a name made only of those characters
  // becomes "File".
  if (!sFileName.isEmpty()) {
    QString name = sFileName;
    name.replace(u'\\', u'/');
    const QString folder = QFileInfo(name).path();
    // A folder that cannot be made throws before the port is touched.
    if (!QDir().mkpath(folder)) throw EDownload_FileError(u"Unable to create directory: \"%1\""_s.arg(folder));
    QString base = LastPathElement(name);
    while (!base.isEmpty() && (base.endsWith(u'*') || base.endsWith(u'.') || base.endsWith(u'_')))
      base.chop(1);
    if (base.isEmpty()) base = u"File"_s;
    FFileName = QDir(folder).filePath(base);
  }
  // FPort is a QPointer, so it reads null once the port object is gone.
  if (!FPort) throw EDownload_PortError(u"Port not available for download"_s);
  if (!FPort->IsOpen()) {
    QString error;
    // DTR and RTS are raised before opening, and only when this call opens the port.
    FPort->SetLine(TPortLine::Dtr, true);
    FPort->SetLine(TPortLine::Rts, true);
    if (!FPort->Open(error)) throw EDownload_PortError(u"Port not available for download: "_s + error);
  }
  TOwnProtocolSettings settings;
  settings.Command = sCommand.toLatin1();
  settings.LineDelay = iLineDelay;
  settings.CharDelay = iCharDelay;
  settings.TimeOut = iTimeOut;
  settings.FileLength = FFileLength;
  settings.ListedSize = FListedSize;
  settings.BaudRate = FBaudRate;
  settings.Name = LastPathElement(sFileName);
  // The file number comes from the cleaned name, while Name keeps the raw last path element.
  settings.FileNo = FirstNumberIn(LastPathElement(FFileName));
  FProtocol = MakeProtocol(*this, settings);
  // On any exception the open file is closed and keeps its ".part" name, the protocol is dropped,
  // and the exception goes on to the caller.
  try {
    Run();
  } catch (...) {
    if (FFile.isOpen()) FFile.close();
    FProtocol.reset();
    throw;
  }
  const int result = FProtocol->ModalResult();
  FDownload_Result = FProtocol->Download_Result();
  // A message is built here only if Failed recorded none. It names the open ".part" file first,
  // then the target name, then "(no file)".
  if (result != 1 && FErrorMessage.isEmpty()) {
    const QString what = FProtocol->Error().isEmpty() ? FProtocol->Status() : FProtocol->Error();
    const QString file = !FFileOpened.isEmpty() ? FFileOpened : FFileName.isEmpty() ? u"(no file)"_s : FFileName;
    FErrorMessage = u"Download Error: %1 (%2): %3"_s.arg(OwnProtocolErrorText(FDownload_Result), what, file);
  }
  FProtocol.reset();
  // A finished protocol whose file failed still returns 1, but its error is shown here.
  if (result == 1 && !FErrorMessage.isEmpty()) Dialogs().MessageDlg(FErrorMessage, mtError, Btn(mbOK));
  // Any result other than 1 is reported as 2.
  return result == 1 ? 1 : 2;
}

void TCustom_Protocol::Run() {
  TOwnProtocol &p = *FProtocol;
  // The single-shot timer quits the loop, so loop.exec sleeps until data arrives, the port is lost
  // or the next due time comes.
  QEventLoop loop;
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
  QString lost;
  // Both connections are tied to this local object, so they end when Run returns and the lambdas
  // never outlive the locals they capture.
  QObject context;
  std::exception_ptr thrown; // a file that could not be made, from inside the port's signal
  QObject::connect(FPort, &TPortDevice::Received, &context, [&](const QByteArray &Bytes) {
    // the protocols take data events of at most 8 KB, however the device delivers it
    try {
      // Once a slice throws, the remaining slices of that delivery are dropped.
      for (qsizetype i = 0; i < Bytes.size() && !thrown; i += kMaxEvent)
        p.Receive(QByteArrayView(Bytes).sliced(i, std::min(kMaxEvent, Bytes.size() - i)), Clock().Milliseconds());
    } catch (...) {
      // no exception crosses the signal: the item ends here and the error is raised from Run
      thrown = std::current_exception();
    }
    // Each delivery wakes the loop so the protocol's reply goes out on this turn.
    loop.quit();
  });
  QObject::connect(FPort, &TPortDevice::Lost, &context, [&](const QString &Reason) {
    // The reason is only recorded here; the loop turns it into an abort.
    lost = Reason;
    loop.quit();
  });
  p.Start(Clock().Milliseconds());
  // Actions are taken both before and after Tick, so bytes queued by Receive and by Tick both go
  // out. Cancel, port loss and a failed file each apply only while the protocol still runs, so the
  // first one to hit wins.
  while (p.End() == TOwnProtocol::TEnd::Running) {
    DoActions(false);
    p.Tick(Clock().Milliseconds());
    DoActions(false);
    UpdateStatus(false);
    if (OnIdle) OnIdle();
    if (FCancel && p.End() == TOwnProtocol::TEnd::Running) p.Cancel(Clock().Milliseconds());
    if (!lost.isEmpty() && p.End() == TOwnProtocol::TEnd::Running)
      p.Abort(prTimeOut, u"Port lost: "_s + lost, Clock().Milliseconds());
    if (thrown && p.End() == TOwnProtocol::TEnd::Running)
      p.Abort(prBadData, u"Unable to write the downloaded file"_s, Clock().Milliseconds());
    if (p.End() != TOwnProtocol::TEnd::Running) break;
    const uint64_t now = Clock().Milliseconds();
    const uint64_t next = p.NextDueMs();
    // The time until the next due moment, capped at 100 ms. With now 1000, next 1250 gives 100,
    // next 1030 gives 30, and any next at or before now gives 0.
    const uint64_t step = next <= now ? 0 : std::min(next - now, kStepMs * 10);
    if (auto *manual = dynamic_cast<TManualClock *>(&Clock())) {
      // a test's clock: deliver what is pending, then let a little time pass
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      // The test clock moves at most 10 ms per turn.
      if (step) manual->Advance(std::min(step, kStepMs));
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else if (step) {
      wake.start(int(step));
      loop.exec();
      wake.stop();
    }
  }
  // what the end still sends (CAN after an abort, ETX after the last reply) goes out at once
  DoActions(true);
  // The final status is forced past the once-a-second limit.
  UpdateStatus(true);
  if (FPort && FPort->IsOpen()) {
    DelayWithMessages(300);
    // FPort is checked again because the port can go away during the delay.
    if (FPort) FPort->Purge();
  }
  // A file error raised inside the signal surfaces only after the protocol has ended and the port
  // is purged.
  if (thrown) std::rethrow_exception(thrown);
}

void TCustom_Protocol::DoActions(bool All) {
  TProtocolAction a;
  // UINT64_MAX makes every queued action due at once.
  const uint64_t now = All ? UINT64_MAX : Clock().Milliseconds();
  while (FProtocol->TakeAction(now, a)) {
    // With no open port, actions are still taken and discarded, so the queue drains.
    if (!FPort || !FPort->IsOpen()) continue;
    if (a.Purge) {
      FPort->Purge();
    } else {
      QString error;
      // A failed write aborts the protocol only while it is still running.
      if (!FPort->Write(a.Bytes, error) && FProtocol->End() == TOwnProtocol::TEnd::Running)
        FProtocol->Abort(prTimeOut, error, Clock().Milliseconds());
    }
  }
}

void TCustom_Protocol::UpdateStatus(bool Force) {
  TOwnProtocol &p = *FProtocol;
  if (!FMessage.isEmpty() && p.End() == TOwnProtocol::TEnd::Running) {
    // The message is shown once, because exchange clears it. Cancel sets FCancel, which Run
    // applies on this same turn, since its check comes after UpdateStatus.
    const QString message = std::exchange(FMessage, QString());
    if (Dialogs().MessageDlg(message, mtConfirmation, mbOKCancel) == mrCancel) FCancel = true;
  }
  const uint64_t now = Clock().Milliseconds();
  // At most one update per 1000 ms unless forced; FUpdated 0 means no update yet, so the first
  // call always passes.
  if (!Force && FUpdated && now - FUpdated < 1000) return;
  FUpdated = now;
  TProtocolStatusLabels &l = FLabels;
  const int64_t length = p.Settings().FileLength;
  const int block = p.BlockLength;
  const int64_t remaining = std::max<int64_t>(0, length - p.BytesTransferred);
  const auto unknownOr = [](int64_t v) { return v <= 0 ? u"Unknown"_s : QString::number(v); };
  l.psProtocol = u"Kestrane"_s;
  l.psBlockCheck = u"CheckSum"_s;
  // File number 7 shows as "FILE_007"; names longer than 18 characters are cut and end in "...".
  QString name = p.FileNo > 0             ? u"FILE_%1"_s.arg(p.FileNo, 3, 10, QChar(u'0'))
                 : !FFileOpened.isEmpty() ? LastPathElement(FFileOpened)
                 : !FFileName.isEmpty()   ? LastPathElement(FFileName)
                                          : u"No File"_s;
  if (name.size() > 18) name = name.left(18) + u"..."_s;
  l.psFileName = name;
  l.psFileSize = unknownOr(length);
  l.psBlockSize = QString::number(block);
  // Whole blocks, truncated: 1000 bytes in 128-byte blocks gives 7. With no length known, the
  // protocol's BlockCount is shown.
  l.psTotalBlocks = block == 0 ? u"0"_s : length > 0 ? QString::number(length / block) : unknownOr(p.BlockCount);
  l.psBytesTransferred = QString::number(p.BytesTransferred);
  l.psBytesRemaining = unknownOr(remaining);
  l.psBlocksTransferred = block <= 0 ? u"Unknown"_s : QString::number(p.BytesTransferred / block);
  // Rounded up: 700 bytes remaining in 128-byte blocks gives (700+127)/128 = 6.
  l.psBlocksRemaining = block <= 0 ? u"Unknown"_s : QString::number((remaining + block - 1) / block);
  l.psBlockErrors = QString::number(p.BlockErrors);
  l.psTotalErrors = QString::number(p.TotalErrors);
  l.psEstimatedTime = l.psRemainingTime = l.psKermitWindows = u"Unknown"_s;
  // The min keeps a TickStart later than now from wrapping; the result is then 0.
  const uint64_t seconds = (now - std::min(now, p.TickStart)) / 1000;
  // 125 seconds shows as "  2:05", right-justified to six characters.
  l.psElapsedTime = u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0')).rightJustified(6);
  const double cps = seconds ? double(p.BytesTransferred) / double(seconds) : 0;
  l.psThroughput = QString::asprintf("%5.0f CPS", cps);
  const double raw = seconds ? double(p.BytesReceived) / double(seconds) : 0;
  // Efficiency is file bytes per raw byte received, as a percentage.
  l.psEfficiency = raw > 0 && cps > 0 ? QString::asprintf("%3.0f%%", cps / raw * 100) : u"Unknown"_s;
  // the files' own bytes, so a protocol's framing never shows more than the whole file
  l.DataBytes = p.DataBytes();
  l.FileLength = std::max<int64_t>(0, length);
  l.ElapsedMs = now - std::min(now, p.TickStart);
  // Clamped to 100: 512 of 2048 bytes gives 25.
  l.psProgressBar = length > 0 ? int(std::lround(std::min(1.0, double(l.DataBytes) / double(length)) * 100)) : 0;
  l.Status = p.Status();
  if (OnStatus) OnStatus(l);
}

// ---- files ----

bool TCustom_Protocol::OpenFile(int FileNo) {
  // Without a target name the protocol runs but nothing is written.
  if (FFileName.isEmpty()) return true; // receives without writing
  if (FileNo < 0) {
    // A single file: "dir/DATA.bin" is written as "dir/DATA.part". File number 3 gives
    // "dir/DATA_3.part" instead.
    FFileOpened = ReplacedExt(FFileName, u".part"_s);
  } else {
    FFileOpened = WithoutExt(FFileName) + u"_%1.part"_s.arg(FileNo);
    // each file of a multi-file transfer gets the item's side log
    const QString log = ReplacedExt(FFileName, u".log"_s);
    // Each numbered file gets its own copy of the item's side log, replacing any earlier copy.
    if (IsDownloadSideLog(log)) { // never a file of the instrument's that has the name
      const QString copy = ReplacedExt(FFileOpened, u".log"_s);
      QFile::remove(copy);
      QFile::copy(log, copy);
    }
  }
  FFile.setFileName(FFileOpened);
  // Truncate drops any stale content; a failure throws, and when this runs inside Receive, Run
  // catches it.
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EDownload_FileError(u"Unable to create file: "_s + FFileOpened + u"\n"_s + FFile.errorString());
  return true;
}

bool TCustom_Protocol::WriteFile(QByteArrayView Data) {
  if (!FFile.isOpen()) return false;
  // Each write is flushed, and a short write or a failed flush is recorded through Failed.
  if (FFile.write(Data.data(), Data.size()) != Data.size() || !FFile.flush()) {
    Failed(u"Download Error: unable to write: "_s + FFile.errorString(), FFileOpened);
    return false;
  }
  return true;
}

// A file that failed fails its item, whose error carries this text: one failure, one message.
void TCustom_Protocol::Failed(const QString &Text, const QString &File) {
  const QString line = Text + u": "_s + File;
  // The existing lines are compared, so the same failure reported twice is added once.
  if (!FErrorMessage.split(u'\n').contains(line)) FErrorMessage += (FErrorMessage.isEmpty() ? QString() : u"\n"_s) + line;
}

bool TCustom_Protocol::CloseFile(int Code) {
  if (!FFile.isOpen()) return false;
  const qint64 size = FFile.size();
  FFile.flush();
  FFile.close();
  const QString part = FFileOpened;
  // Only a ".part" file, in any case, is renamed to ".bin"; any other name is kept as it is.
  const bool isPart = QFileInfo(part).suffix().compare(u"part"_s, Qt::CaseInsensitive) == 0;
  const QString target = isPart ? ReplacedExt(part, u".bin"_s) : part;
  FFileOpened.clear();
  // A nonzero code leaves the file under its ".part" name. The protocol's reason is added except
  // when the user cancelled.
  if (Code != 0) {
    // what went wrong, in the protocol's words
    const QString why = !FProtocol ? QString() : !FProtocol->Error().isEmpty() ? FProtocol->Error() : FProtocol->Status();
    Failed((Code == prBadData     ? u"Download Error: BAD DATA"_s
            : Code == prCancelled ? u"Download Cancelled"_s
                                  : u"Download Error: "_s + OwnProtocolErrorText(Code)) +
               (why.isEmpty() || Code == prCancelled ? QString() : u" ("_s + why + u')'),
           part);
    return false;
  }
  if (!QFileInfo::exists(part)) {
    Failed(u"Download Error: Downloaded file does not exist"_s, part);
    return false;
  }
  // A file with no bytes is rejected and stays ".part".
  if (size == 0) {
    // nothing came: an empty file is never taken for a downloaded one
    Failed(u"Download Error: no data received"_s, part);
    return false;
  }
  // an earlier copy is kept aside, never replaced
  if (target != part && QFileInfo::exists(target) && KeepBackupFile(target).isEmpty())
    throw EDownload_FileError(u"Unable to Backup File:\n"_s + target);
  if (!MoveFileAs(part, target)) {
    Failed(u"Download Error: unable to rename the file to "_s + target, part);
    return false;
  }
  // The handler is given the final ".bin" name.
  if (OnDownloadFile) OnDownloadFile(this, target, 0, 0, 1);
  return true;
}

// ---- the three protocols ----

std::unique_ptr<TOwnProtocol> TBinary_Protocol::MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) {
  // Each subclass picks its protocol only here; everything else is shared.
  return std::make_unique<TBinaryProtocol>(Sink, std::move(Settings));
}

std::unique_ptr<TOwnProtocol> TKModem_Protocol::MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) {
  return std::make_unique<TKmodemProtocol>(Sink, std::move(Settings));
}

std::unique_ptr<TOwnProtocol> TQHTJWC_Protocol::MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) {
  return std::make_unique<TQhtjwcProtocol>(Sink, std::move(Settings));
}
