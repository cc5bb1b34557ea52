/*
 * Downloads files from an instrument over a serial or TCP port. Execute splits the file list into
 * items and builds the port, plus its own protocol object for protocol indices of 10 and up. It
 * then opens the port and downloads each item in turn; RaiseForResult turns any non-zero result
 * into an exception. A binary capture may receive more data after its quiet end, so
 * KeepCaptureTail keeps that tail before the next command and once more at the end. Arrivals go
 * into a TDownloadRecord, the port is released on every path, and only a full run hands the
 * written files to OnDownloadFile.
 */
#include "ksDownload.h"
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ksPathNames.h"
#include "tqFunctions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcDownload, "quillet.ports.transfer", QtInfoMsg)
constexpr int kNoProtocol = 0, kFirstOwn = 10, kBinaryCapture = 10;

QString DateTimeText(TDateTime T) { return FormatDateTime(DateMask + u' ' + TimeMask, T); }

// Replaces every occurrence, ignoring case, in a copy of Text.
QString ReplaceText(QString Text, const QString &What, const QString &With) {
  return Text.replace(What, With, Qt::CaseInsensitive);
}

// The file of Name in Folder, its case ignored; empty when there is none.
QString FindSideName(const QString &Folder, const QString &Name) {
  for (const QString &n : QDir(Folder).entryList(QDir::Files))
    if (n.compare(Name, Qt::CaseInsensitive) == 0) return n;
  return QString();
}

// Only the instrument's prompt and line ends: no data.
bool PromptOnly(QByteArray Bytes, const QString &Prompt) {
  // The prompt is trimmed and every copy of it removed, then surrounding whitespace: with prompt
  // ">", the bytes "\r\n>\r\n" count as prompt only. An empty prompt removes nothing.
  if (const QByteArray prompt = Prompt.trimmed().toLatin1(); !prompt.isEmpty()) Bytes.replace(prompt, QByteArray());
  return Bytes.trimmed().isEmpty();
}

// Whole seconds only: 3725000 ms is 3725 s, shown as "1 h 02 min"; 75000 ms gives "1 min 15 s".
QString Duration(uint64_t Ms) {
  const uint64_t s = Ms / 1000;
  if (s >= 3600) return u"%1 h %2 min"_s.arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0'));
  if (s >= 60) return u"%1 min %2 s"_s.arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
  return u"%1 s"_s.arg(s);
}
} // namespace

// Bytes are capped at Size; 250 of 1000 bytes after 5000 ms gives 25%, and 5000 × 750 / 250 =
// 15000 ms, "about 15 s left". There is no estimate before one second or with nothing received,
// and only the byte count when Size is unknown.
QString DownloadStatusText(const QString &Target, int64_t Bytes, int64_t Size, const QString &Counts, uint64_t ElapsedMs,
                           const QString &Status) {
  QStringList lines{u"Download Status"_s, u"Downloading "_s + LastPathElement(Target)};
  QString bytes;
  if (Size > 0) {
    const int64_t shown = std::min(Bytes, Size);
    bytes = u"%1 of %2 bytes (%3%)"_s.arg(shown).arg(Size).arg(shown * 100 / Size);
    // the rest at the pace so far
    if (shown > 0 && shown < Size && ElapsedMs >= 1000)
      bytes += u", about "_s + Duration(uint64_t(double(ElapsedMs) * double(Size - shown) / double(shown))) + u" left"_s;
  } else {
    bytes = u"%1 bytes"_s.arg(Bytes);
  }
  lines << bytes;
  if (!Counts.isEmpty()) lines << Counts;
  lines << u"Time taken: "_s + Duration(ElapsedMs);
  if (!Status.isEmpty()) lines << Status;
  return lines.join(u'\n');
}

// Each pair (-4 and -6006, -3 and -5500) reads the same; other positive codes show their number
// and other negatives, -1 included, read as unknown.
QString DownloadResultMessage(int Result) {
  switch (Result) {
  case 0:
    return {};
  case -4:
  case -6006:
    return u"Download Failed: TIMEOUT"_s;
  case -3:
  case -5500:
    return u"Download Failed: BAD DATA"_s;
  case -2:
    return u"Download Failed: CANCELLED BY USER"_s;
  case -6:
    return u"Download Failed: UNABLE TO CREATE FOLDER"_s;
  case -5:
    return u"Download Failed: FILE ALREADY EXISTS"_s;
  default:
    return Result > 0 ? u"Download Failed: ERROR %1"_s.arg(Result) : u"Download Failed: UNKNOWN ERROR"_s;
  }
}

TDownloadRecord::TFile *TDownloadRecord::Find(const QString &Name) {
  // as the list gave it: an instrument may hold two names that differ only in case
  for (TFile &f : Files)
    if (f.Asked == Name) return &f;
  return nullptr;
}

const TDownloadRecord::TFile *TDownloadRecord::Find(const QString &Name) const {
  return const_cast<TDownloadRecord *>(this)->Find(Name);
}

// A name is missing when it has no record or its record has not arrived; a name repeated in Asked
// is listed again.
QStringList TDownloadRecord::Missing(const QStringList &Asked) const {
  QStringList missing;
  for (const QString &name : Asked)
    if (const TFile *f = Find(name); !f || !f->Arrived()) missing << name;
  return missing;
}

// Others come first, then the paths of arrived files in record order.
QStringList TDownloadRecord::Paths() const {
  QStringList paths = Others;
  for (const TFile &f : Files)
    if (f.Arrived()) paths << f.Path;
  return paths;
}

// A Listed of zero or less means the size is unknown, so any count from zero up passes. With
// Listed 1000, a binary capture passes only at 1001 or more, any other protocol only at exactly
// 1000.
bool SavedWhole(const QString &Protocol, int64_t Bytes, int64_t Listed) {
  if (Listed <= 0) return Bytes >= 0;
  return StrToProtocol(Protocol) == kBinaryCapture ? Bytes > Listed : Bytes == Listed;
}

TksDownload::TksDownload(TComponent *AOwner) : TComponent(AOwner) {}

// Matches on both item text and asked name. A new record's Size is clamped to zero, so the -32768
// of an unreadable size becomes 0. The pointer points into Files and lasts only until Files
// changes.
TDownloadRecord::TFile *TksDownload::RecordOf(const TItem &Item) {
  for (TDownloadRecord::TFile &f : FRecord->Files)
    if (f.Item == Item.Text && f.Asked == Item.Asked) return &f;
  TDownloadRecord::TFile f;
  f.Item = Item.Text;
  f.Asked = Item.Asked;
  f.Size = std::max<int64_t>(0, Item.Size);
  FRecord->Files << f;
  return &FRecord->Files.last();
}

// False when no record belongs to Item, so an item with nothing recorded never counts as arrived.
bool TksDownload::AllListedArrived(const QString &Item) const {
  bool any = false;
  for (const TDownloadRecord::TFile &f : std::as_const(FRecord->Files)) {
    if (f.Item != Item) continue;
    if (!f.Arrived()) return false;
    any = true;
  }
  return any;
}

// Releasing may throw, and a destructor must not let it out.
TksDownload::~TksDownload() {
  try {
    ReleasePortAndProtocol();
  } catch (...) {
  }
}

QString TksDownload::Port() const {
  if (FPortType == ptTCP) return FormatTCPAddress(u"TCP"_s, FTCPDetails.Host, FTCPDetails.Port);
  return FormatCOMPortText(FCOMDetails.Device, int(FCOMDetails.BaudRate), ParityNames.value(FCOMDetails.Parity),
                           DataBitsNames.value(FCOMDetails.DataBits), StopBitsNames.value(FCOMDetails.StopBits));
}

// A device part of "TCP" in any case selects TCP; anything else is parsed as COM port text.
void TksDownload::SetPort(const QString &Value) {
  if (ExtractCOMDevice(Value).compare(u"TCP"_s, Qt::CaseInsensitive) == 0) {
    FTCPDetails = ParseTCPAddress(Value, 0);
    FPortType = ptTCP;
  } else {
    FCOMDetails = ParseCOMPortText(Value);
    FPortType = ptRS232;
  }
}

// Normalises to forward slashes with one trailing slash: "C:\data\\" becomes "C:/data/", "/" stays
// "/", and an empty value stays empty.
void TksDownload::SetFilePath(const QString &Value) {
  QString path = Value;
  path.replace(u'\\', u'/');
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  FFilePath = path.isEmpty() ? QString() : (path == u"/" ? path : path + u'/');
}

// Only sets a flag that the item loop and waits poll; the own protocol is told at once.
void TksDownload::Cancel() {
  FCancelRequested = true;
  if (FOwnProtocol) FOwnProtocol->CancelClick();
}

void TksDownload::Log(const QString &Action, const QString &Detail) {
  qCDebug(lcDownload).noquote() << Action << Detail;
  OnLog(this, Action, Detail);
}

// Every per-run field is reset so one object can run again. With neither a command nor a message,
// false is returned before the port is touched.
bool TksDownload::Execute() {
  FDownload_Result = -1;
  FDownloadedFiles.clear();
  // Without a caller's record, the object's own one collects the arrivals.
  if (!FRecord) FRecord = &FOwnRecord;
  if (FDownLoad_Command.isEmpty() && FDownload_Message.isEmpty()) return false;
  FCancelRequested = false;
  FCaptured.clear();
  FCaptureTail.clear();
  FSettled = false;
  FCommandSent = FResent = false;
  FEndedUnsaid = false;
  FLateBytes = 0;
  FAskedBefore.clear();
  FPeerNamesBefore.clear();
  Log(u"Download"_s, FFilePath);
  FFSK = FPortType == ptFSK;
  FRadio = FPortType == ptRadio;
  Log(u"zFSK"_s, FFSK ? u"ON"_s : u"OFF"_s);
  Log(u"Radio"_s, FRadio ? u"ON"_s : u"OFF"_s);
  Log(u"Protocol"_s, FProtocol);
  try {
    CreatePortAndProtocol();
    OpenPort();
    Log(u"Connected"_s, DateTimeText(Clock().Now()) + u"\r\n"_s);
    const QList<TItem> items = Items();
    // A copy, since DownloadWithOwnProtocol takes a non-const reference and items is const.
    for (TItem item : items) {
      // A Cancel between items ends the run with code -2, raised as EDownload_Cancelled.
      if (FCancelRequested) RaiseForResult(-2, QString());
      FDownload_Start = Clock().Now();
      FDownload_Result = -1;
      FDetail.clear();
      const uint64_t started = Clock().Milliseconds();
      FDownload_Result = FProtocolIndex >= kFirstOwn ? DownloadWithOwnProtocol(item) : DownloadWithKitProtocol(item);
      RaiseForResult(FDownload_Result, FDetail);
      Log(u"Finished"_s, DateTimeText(Clock().Now()) + u" in "_s +
                             QString::asprintf("%.1f", double(Clock().Milliseconds() - started) / 1000.0) +
                             u" Secs\r\n"_s);
    }
    // After the last item the final capture's tail is waited for; a settled result lets
    // ReleasePortAndProtocol skip its settle delay.
    FSettled = KeepCaptureTail(true);
    TellLateSender();
    Log(u"Download"_s, u"Complete"_s);
  } catch (...) {
    ReleasePortAndProtocol();
    throw;
  }
  ReleasePortAndProtocol();
  ReportFiles();
  // Any failed item has thrown already; with no items the result stays -1, so false.
  return FDownload_Result == 0 && !FDownloadedFiles.isEmpty();
}

// The listed codes (time-out, bad data, user cancel, folder and file-exists failures) raise
// EDownload_Cancelled; any other non-zero code, -1 and positive ones included, raises
// EDownload_PortError.
void TksDownload::RaiseForResult(int Result, const QString &Detail) {
  if (Result == 0) return;
  const QString text = DownloadResultMessage(Result) + (Detail.isEmpty() ? QString() : u"\n"_s + Detail);
  switch (Result) {
  case -4:
  case -6006:
  case -3:
  case -5500:
  case -2:
  case -6:
  case -5:
    throw EDownload_Cancelled(text);
  default:
    throw EDownload_PortError(text);
  }
}

// An unknown protocol, an undefined port type and a modem port each throw, in that order, before
// anything is made. An existing port device and own protocol are kept. A new own protocol is
// binary for 10, TQHTJWC for 14 and KModem for any other index from 10 up, and is bound to the
// port and to ProtocolFileDone.
void TksDownload::CreatePortAndProtocol() {
  FProtocolIndex = StrToProtocol(FProtocol);
  if (FProtocolIndex == kNoProtocol)
    throw EDownload_PortError(u"Transfer Protocol \"%1\" not recognised"_s.arg(FProtocol));
  if (FPortType == ptUnknown) throw EDownload_PortError(u"Download Port not defined"_s);
  if (FPortType == ptModem)
    throw EDownload_PortError(FProtocol + u" Downloads only applicable to Asynchronous Sockets"_s);
  if (!FPortDevice) {
    const QString name =
        FPortType == ptTCP ? FormatTCPAddress(u"TCP"_s, FTCPDetails.Host, FTCPDetails.Port) : FCOMDetails.Device;
    FPortDevice = MakePortDevice(name);
    if (!FPortDevice) throw EDownload_PortError(u"Download Port not defined"_s);
  }
  if (FProtocolIndex >= kFirstOwn && !FOwnProtocol) {
    switch (FProtocolIndex) {
    case 10:
      FOwnProtocol = std::make_unique<TBinary_Protocol>();
      break;
    case 14:
      FOwnProtocol = std::make_unique<TQHTJWC_Protocol>();
      break;
    default:
      FOwnProtocol = std::make_unique<TKModem_Protocol>();
      break;
    }
    FOwnProtocol->SetPort(FPortDevice.get());
    FOwnProtocol->OnDownloadFile = TOnDownloadFile(this, &TksDownload::ProtocolFileDone);
    FOwnProtocol->SetFileLength(FTotalBytes);
    if (FPortType != ptTCP) FOwnProtocol->SetBaudRate(int(FCOMDetails.BaudRate));
  }
}

void TksDownload::OpenPort() {
  TPortDevice *port = FPortDevice.get();
  QString error;
  if (FPortType == ptTCP) {
    Log(u"Connecting"_s, FormatTCPAddress(u"TCP"_s, FTCPDetails.Host, FTCPDetails.Port));
  } else {
    TSerialSettings s;
    // A baud rate of zero or less falls back to 9600; data bits are 5 plus the enum's value, so a
    // value of 3 gives 8 bits.
    s.BaudRate = FCOMDetails.BaudRate > 0 ? qint32(FCOMDetails.BaudRate) : 9600;
    s.DataBits = 5 + int(FCOMDetails.DataBits);
    s.Parity = TPortParity(FCOMDetails.Parity);
    // One stop bit gives 1, one and a half gives 15, anything else 2.
    s.StopBits = FCOMDetails.StopBits == sbOneStopBit ? 1 : FCOMDetails.StopBits == sbOne5StopBits ? 15 : 2;
    s.Flow = TPortFlow::None;
    if (!port->Configure(s, error))
      throw EDownload_PortError(u"Unable to connect to port: "_s + Port() + u"\n"_s + error);
    Log(u"Connecting"_s, Port());
  }
  // Each chunk stamps the line as active and feeds a rolling window kept for prompt detection;
  // past 1024 bytes it is cut to its last 256, so 1100 bytes keep bytes 844 to 1099.
  QObject::connect(port, &TPortDevice::Received, &FContext, [this](const QByteArray &Bytes) {
    FDownload_Received = FLineTraffic = Clock().Milliseconds();
    // the instrument's prompt is looked for here between transfers
    FSinceTransfer += Bytes;
    if (FSinceTransfer.size() > 1024) FSinceTransfer.remove(0, FSinceTransfer.size() - 256);
    if (!FCaptured.isEmpty()) {
      FCaptureTail += Bytes;
      // an instrument that repeats its prompt while idle sends no data: only data holds the run
      if (!PromptOnly(Bytes, FPrompt)) FCaptureQuietFrom = FDownload_Received;
    }
    // Counts data, not prompts, that arrives while FEndedUnsaid is set and no transfer runs;
    // TellLateSender reports it.
    if (FEndedUnsaid && !FDownloading && !PromptOnly(Bytes, FPrompt)) FLateBytes += Bytes.size();
  });
  // An empty reason still records a loss, so FLost is non-empty after any Lost signal.
  QObject::connect(port, &TPortDevice::Lost, &FContext,
                   [this](const QString &Reason) { FLost = Reason.isEmpty() ? u"the connection was lost"_s : Reason; });
  const uint64_t start = Clock().Milliseconds();
  // Retries every 200 ms until the port opens or FTimeOut seconds pass. A time-out of 0 still gets
  // one try, since the elapsed check fails on the first pass.
  while (!port->IsOpen()) {
    if (Clock().Milliseconds() - start > uint64_t(std::max(0, FTimeOut)) * 1000) break;
    port->SetLine(TPortLine::Dtr, true);
    port->SetLine(TPortLine::Rts, true);
    if (port->Open(error)) break;
    DelayWithMessages(200);
  }
  if (!port->IsOpen())
    throw EDownload_PortError(u"Unable to connect to port: "_s + Port() +
                              (error.isEmpty() ? QString() : u"\n"_s + error));
  // A loss reported during the attempts does not count against the open port.
  FLost.clear();
}

void TksDownload::Purge() {
  if (FPortDevice && FPortDevice->IsOpen()) FPortDevice->Purge();
}

// The own protocol is unbound first so it holds no pointer to a destroyed port, and the handlers
// are cut through FContext. FSettled is consumed here, so a later release delays again.
void TksDownload::ReleasePortAndProtocol() {
  if (FOwnProtocol) {
    FOwnProtocol->SetPort(nullptr);
    FOwnProtocol->OnDownloadFile = nullptr;
  }
  if (FPortDevice) {
    FPortDevice->disconnect(&FContext);
    if (FPortDevice->IsOpen()) {
      Purge();
      // a capture's tail was waited for: the line has been quiet that long already
      if (!std::exchange(FSettled, false)) DelayWithMessages(SettleMs);
    }
    if (FPortDevice) FPortDevice->Close();
  }
  FPortDevice.reset();
  FOwnProtocol.reset();
}

// ---- items and targets ----

QList<TksDownload::TItem> TksDownload::Items() {
  // items part at CR, LF, ";" and ","; a quoted item keeps its separators
  QStringList list;
  // Quotes toggle quoting and are dropped: "A,B";C gives A,B and C. The last piece is always
  // added; empty pieces are skipped below.
  QString cur;
  bool quoted = false;
  for (QChar c : FFileName) {
    if (c == u'"')
      quoted = !quoted;
    else if (!quoted && (c == u'\r' || c == u'\n' || c == u';' || c == u','))
      list << std::exchange(cur, QString());
    else
      cur += c;
  }
  list << cur;
  QStringList seen, stems;
  QList<TItem> items;
  for (const QString &raw : list) {
    const QString text = raw.trimmed();
    // Entries are compared after trimming, case included.
    if (text.isEmpty() || seen.contains(text)) continue;
    seen << text;
    TItem item = ResolveDownloadFileName(text);
    // Wildcard items have no fixed target to prepare; an item whose target PrepareTarget rejects
    // is dropped.
    if (!HasWildcards(item.Text) && !PrepareTarget(item)) continue;
    if (FProtocolIndex >= kFirstOwn && !HasWildcards(item.Text)) {
      // the own protocols write "<stem>.bin": files of one stem ("CAST01.DAT", "CAST01.TXT") each
      // get their own, the extension joining the stem
      // a "<stem>.bin" here is another file (the instrument's "<stem>.BIN", taken earlier): never replaced
      const QFileInfo fi(item.Target);
      // With an own protocol, "CAST01.DAT" keeps its name and a later "CAST01.TXT" becomes
      // "CAST01_TXT.TXT". A non-.bin item is renamed the same way when its folder already holds
      // "CAST01.bin"; names without an extension are never renamed.
      const bool binHere = fi.suffix().compare(u"bin"_s, Qt::CaseInsensitive) != 0 &&
                           !FindSideName(fi.path(), fi.completeBaseName() + u".bin"_s).isEmpty();
      if ((binHere || stems.contains(fi.path() + u'/' + fi.completeBaseName(), Qt::CaseInsensitive)) &&
          !fi.suffix().isEmpty()) {
        // The first name stays in SameAs, so %FILENAME% still sends the instrument's name.
        if (item.SameAs.isEmpty()) item.SameAs = item.Target;
        item.Target = fi.path() + u'/' + fi.completeBaseName() + u'_' + fi.suffix() + u'.' + fi.suffix();
      }
      stems << QFileInfo(item.Target).path() + u'/' + QFileInfo(item.Target).completeBaseName();
    }
    items << item;
  }
  return items;
}

// Text after "|" is the listed size, and one that is not a number becomes -32768. With %FILENO% in
// the command an entry must read "number=name": "3=CAST.DAT" gives Number "3" and name "CAST.DAT",
// anything else throws.
TksDownload::TItem TksDownload::ResolveDownloadFileName(const QString &Text) {
  TItem item;
  item.Text = Text;
  const qsizetype bar = Text.indexOf(u'|');
  if (bar >= 0) {
    bool ok = false;
    item.Size = Text.mid(bar + 1).trimmed().toLongLong(&ok);
    if (!ok) item.Size = -32768;
  }
  QString spec = bar >= 0 ? Text.left(bar) : Text;
  QString name;
  if (FDownLoad_Command.contains(u"%FILENO%"_s, Qt::CaseInsensitive)) {
    const qsizetype eq = spec.indexOf(u'=');
    bool ok = false;
    if (eq > 0) spec.left(eq).trimmed().toInt(&ok);
    if (!ok) throw Exception(u"No file number given in the File List"_s);
    item.Number = spec.left(eq).trimmed();
    name = LastPathElement(spec.mid(eq + 1));
  } else if (spec.trimmed().compare(u"*.*"_s, Qt::CaseInsensitive) == 0) {
    // For "*.*" a name is made from the template, raising the number until neither the name nor
    // any "<stem>*.bin" exists; Asked stays empty.
    int number = 1;
    const QString ext = u".dat"_s;
    for (;;) {
      int n = number;
      name = LastPathElement(ExpandFileNameTemplate(FFilePath + u"Download_%YYYYMMDD%_%NO%"_s + ext, n, Clock().Now()));
      const QString mask = QFileInfo(FFilePath + name).completeBaseName();
      if (!FileMaskExists(FFilePath + mask + u"*.bin"_s) && !QFile::exists(FFilePath + name)) break;
      // The template call may change n, so the next try continues from its value.
      number = n + 1;
    }
    item.Target = FFilePath + name;
    return item;
  } else {
    name = LastPathElement(spec);
  }
  item.Asked = name.trimmed();
  // a name from the instrument stays one safe part inside the folder
  const QString safe = MakeSafeFileName(name.trimmed());
  // A name that MakeSafeFileName reduces to nothing is refused rather than becoming the folder
  // itself.
  if (safe.isEmpty() && !name.trimmed().isEmpty())
    throw EDownload_FileError(u"No usable file name in the File List: \"%1\""_s.arg(Text));
  item.Target = FFilePath + safe;
  return item;
}

// The target of an item that is already here. A file of that name, whatever its size, is no
// proof of the instrument's: the item is downloaded beside it under a new name, and dropped after
// the transfer only when it holds the same bytes.
bool TksDownload::PrepareTarget(TItem &Item) {
  const QFileInfo fi(Item.Target);
  if (!fi.exists()) return true;
  // An empty leftover file is recycled; if recycling fails the item is dropped.
  if (fi.size() == 0) return RecycleFile(Item.Target, false);
  Item.SameAs = Item.Target;
  const QString base = fi.completeBaseName(), ext = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  // Skips names taken by a file or its ".part": with CAST.DAT and CAST_1.DAT present the target
  // becomes CAST_2.DAT.
  for (int n = 1;; ++n) {
    const QString candidate = fi.path() + u'/' + base + u'_' + QString::number(n) + ext;
    if (!QFile::exists(candidate) && !QFile::exists(candidate + u".part"_s)) {
      Item.Target = candidate;
      break;
    }
  }
  return true;
}

QString TksDownload::ExpandCommand(const TItem &Item, bool Kit) const {
  QString cmd = FDownLoad_Command;
  cmd = ReplaceText(cmd, u"%FILENO%"_s, Item.Number);
  cmd = ReplaceText(cmd, u"%FILENAME%"_s, LastPathElement(Item.SameAs.isEmpty() ? Item.Target : Item.SameAs));
  if (Kit) {
    cmd = ReplaceText(cmd, u"%DUPLEX%"_s, FFSK ? u"0"_s : u"1"_s);
    cmd = ReplaceText(cmd, u"%BLOCKSIZE%"_s, FFSK ? u"1"_s : u"8"_s);
  }
  return cmd;
}

// ---- the own protocols ----

int TksDownload::DownloadWithOwnProtocol(TItem &Item) {
  // The listed size, capped at INT_MAX, becomes the file length; an unknown size is passed as 0.
  FDownload_FileName = Item.Target;
  Log(u"Downloading"_s, Item.Target);
  const QString cmd = ExpandCommand(Item, false);
  if (Item.Size > 0) FOwnProtocol->SetFileLength(int(std::min<int64_t>(Item.Size, INT_MAX)));
  FOwnProtocol->SetListedSize(Item.Size > 0 ? Item.Size : 0);
  if (!HasWildcards(Item.Text)) {
    const QString part = Item.Target + u".part"_s;
    // A folder that cannot be made ends the item with -6.
    if (!QDir().mkpath(QFileInfo(Item.Target).path())) {
      Log(u"Rejected Download"_s, Item.Target + u": File Exists"_s);
      return -6;
    }
    Log(u"Initializing Download"_s, part);
    // A leftover .part from an earlier try is recycled before the protocol writes a new one.
    if (QFile::exists(part)) RecycleFile(part, false);
  }
  // The previous capture's tail is kept before the next command, and waited for only when that
  // capture came with notes.
  KeepCaptureTail(FCapturedLonger);
  DelayWithMessages(int(FLineDelay));
  if (FCancelRequested) return -2; // the protocol's own Cancel is reset as an item starts
  // the status window, refreshed once a second; its Cancel ends the item at once
  const int64_t size = Item.Size > 0 ? Item.Size : FOwnProtocol->FileLength();
  std::unique_ptr<TWaitBox> box = Dialogs().ShowWaitBox(
      DownloadStatusText(Item.Target, 0, size, QString(), 0, u"Initiating Download"_s), mtInformation, Btn(mbCancel));
  TCustom_Protocol *p = FOwnProtocol.get();
  // Both callbacks capture the box and Item by reference, so they are cleared on every exit before
  // those locals go.
  p->OnStatus = [&](const TProtocolStatusLabels &L) {
    if (box)
      box->SetText(DownloadStatusText(Item.Target, L.DataBytes, L.FileLength,
                                      u"Blocks: %1   Block errors: %2   Errors in all: %3"_s.arg(
                                          L.psBlocksTransferred, L.psBlockErrors, L.psTotalErrors),
                                      L.ElapsedMs, L.Status));
  };
  p->OnIdle = [&] {
    if (box && !box->Showing()) Cancel();
  };
  int r = 0;
  const qsizetype reported = FDownloadedFiles.size();
  try {
    r = p->Execute(cmd, int(FLineDelay), int(FCharDelay), FTimeOut, FDownload_Message, Item.Target);
  } catch (...) {
    p->OnStatus = nullptr;
    p->OnIdle = nullptr;
    throw;
  }
  p->OnStatus = nullptr;
  p->OnIdle = nullptr;
  box.reset();
  FDetail = FOwnProtocol->ErrorMessage();
  for (const QString &note : FOwnProtocol->Notes())
    Log(u"Download Note"_s, note);
  // A capture that came with notes gets its later tail appended rather than kept beside it.
  FCapturedLonger = !FCaptured.isEmpty() && !FOwnProtocol->Notes().isEmpty();
  if (r == 1 && FDownloadedFiles.size() > reported) {
    // the item's file is the first its protocol wrote in this item; a whole-memory capture names none
    TItem asked = Item;
    if (HasWildcards(Item.Text)) asked.Asked = Item.Text;
    TDownloadRecord::TFile *f = RecordOf(asked);
    f->Path = FDownloadedFiles[reported];
    f->Bytes = QFileInfo(f->Path).size();
    f->Written = true;
  }
  // Protocol result 1 is success; 2 carries the protocol's own code, with -6006 and -5500 mapped
  // to -4 and -3; anything else is -1.
  if (r == 1) return 0;
  if (r != 2) return -1;
  const int code = FOwnProtocol->Download_Result();
  return code == -6006 ? -4 : code == -5500 ? -3 : code;
}

void TksDownload::ProtocolFileDone(TObject *Sender, const QString &FileName, int, int, int) {
  // Each file is listed once, and a null Sender adds nothing.
  if (Sender && !FDownloadedFiles.contains(FileName)) FDownloadedFiles << FileName;
  // A capture ends where the line went quiet: what a logger still logging sends after the pause
  // belongs to it too, up to the next command.
  if (Sender && FProtocolIndex == kBinaryCapture) {
    FCaptured = FileName;
    FCaptureTail.clear();
    FCaptureQuietFrom = Clock().Milliseconds();
  }
}

// What came after the capture's quiet end is kept and told: added to it when it already held more
// than listed (a logger still logging that paused), else beside it in "<file>.more" (a capture of
// its listed size is that size). Wait: first until the line has been quiet for the settle time, up
// to the item's time-out; a logger still sending then, or a Cancel meanwhile, leaves the capture
// not complete. Only the instrument's prompt and line ends are no data.
bool TksDownload::KeepCaptureTail(bool Wait) {
  // Returns false at once without a capture. The wait is capped at the time-out, at least 1 s, and
  // ends early on a loss, a Cancel or a closed port.
  if (FCaptured.isEmpty()) return false;
  const uint64_t limit = uint64_t(std::max(1, FTimeOut)) * 1000, start = Clock().Milliseconds();
  const uint64_t settle = uint64_t(std::max(0, SettleMs));
  bool cut = false; // the instrument still sent when the wait ended
  while (Wait && FLost.isEmpty() && !FCancelRequested && FPortDevice && FPortDevice->IsOpen()) {
    const uint64_t now = Clock().Milliseconds();
    // The min guards against a quiet stamp later than now; with a settle time of 500 ms and quiet
    // since 10000, the wait ends at 10500.
    if (now - std::min(now, FCaptureQuietFrom) >= settle) break;
    if (now - start >= limit) {
      cut = true;
      break;
    }
    DelayWithMessages(10);
  }
  const bool cancelled = Wait && FCancelRequested, lost = Wait && !FLost.isEmpty();
  const QString file = std::exchange(FCaptured, QString()), name = LastPathElement(file);
  QByteArray tail = std::exchange(FCaptureTail, QByteArray());
  // A tail of prompts and line ends only writes nothing.
  if (!PromptOnly(tail, FPrompt)) {
    QFile f(file);
    const bool append = FCapturedLonger;
    if (append && f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(tail) == tail.size() && f.flush()) {
      f.close();
      const int64_t size = QFileInfo(file).size();
      for (TDownloadRecord::TFile &r : FRecord->Files)
        if (r.Path == file) r.Bytes = size;
      Log(u"Download Note"_s, u"%1: %2 more bytes came after the capture ended (the instrument paused, still "
                              u"sending); they are added at its end, and it holds %3 bytes"_s.arg(name)
                                  .arg(tail.size())
                                  .arg(size));
    } else {
      const QString beside = file + u".more"_s;
      QFile b(beside);
      if (!b.open(QIODevice::WriteOnly | QIODevice::Truncate) || b.write(tail) != tail.size() || !b.flush())
        throw EDownload_FileError(u"Unable to keep the %1 bytes that came after the capture \"%2\": %3"_s
                                      .arg(tail.size())
                                      .arg(file, b.errorString()));
      Log(u"Download Note"_s, u"%1: %2 more bytes came after the capture ended; they are kept beside it in %3"_s.arg(name)
                                  .arg(tail.size())
                                  .arg(beside));
      // The .more file joins the extra paths, not the listed files.
      FRecord->Others << beside;
    }
  }
  // A completed wait returns true; without waiting the result is false even though the tail was
  // kept.
  if (!cut && !cancelled && !lost) return Wait;
  // what the instrument sent is not all here: the capture does not count as arrived
  for (TDownloadRecord::TFile &r : FRecord->Files)
    if (r.Path == file) r.Path.clear();
  // A Cancel is reported before a lost line, and a lost line before a sender still busy at the
  // limit.
  if (cancelled) throw EDownload_Cancelled(u"Download Failed: CANCELLED BY USER\n%1: cancelled while the instrument "
                                           u"still sent after the capture's end"_s.arg(name));
  if (lost) throw EDownload_PortError(u"Download Failed: the line to %1 was lost (%2)"_s.arg(Port(), FLost));
  throw EDownload_PortError(u"Download Failed: %1: the instrument still sends %2 s after the capture's end (%3 bytes "
                            u"kept): it is not complete"_s.arg(name)
                                .arg(limit / 1000)
                                .arg(QFileInfo(file).size()));
}

void TksDownload::TellLateSender() {
  // Logs once per ended batch and resets both the flag and the count.
  if (!std::exchange(FEndedUnsaid, false) || FLateBytes == 0) return;
  Log(u"Download Note"_s, u"The sender sent %1 bytes after its batch had ended on a quiet line: they were not "
                          u"received"_s.arg(std::exchange(FLateBytes, 0)));
}

// ---- reporting ----

void TksDownload::ReportFiles() {
  // Works on a copy of the list. EAbort passes straight through; for any other error the user may
  // ignore this file, ignore all later errors without asking, or cancel, which rethrows.
  const QStringList files = FDownloadedFiles;
  bool ignoreAll = false;
  for (int i = 0; i < files.size(); ++i) {
    try {
      OnDownloadFile(this, files[i], 0, i, int(files.size()));
    } catch (const EAbort &) {
      throw;
    } catch (const Exception &e) {
      if (!ignoreAll) {
        const int answer = MessageDlg(u"Error translating file:"_s + files[i] + u"\n"_s + e.Message() +
                                          u"\n\nDo you want to ignore it?"_s,
                                      mtWarning, Btn(mbCancel) | Btn(mbIgnore) | Btn(mbAll));
        if (answer == mrAll)
          ignoreAll = true;
        else if (answer != mrIgnore)
          throw;
      }
    }
  }
}

// ---- the one call ----

bool DownloadFiles(const QString &Port, const QString &PortType, const QString &Protocol, const QString &Command,
                   const QString &Message, const QString &FilePath, const QString &FileName, int TimeOut, int LineDelay,
                   int CharDelay, int TotalBytes, const TOnDownloadEvent &OnLog, const TOnDownloadFile &OnDownloadFile,
                   const QString &Prompt, TksDownload **Running, TDownloadRecord *Record) {
  // TRunning clears *Running on every exit, exceptions included, so a caller holding it can call
  // Cancel only while the download exists.
  TksDownload d;
  struct TRunning {
    TksDownload **At;
    ~TRunning() {
      if (At) *At = nullptr;
    }
  } running{Running};
  if (Running) *Running = &d;
  d.SetPrompt(Prompt);
  d.SetPort(Port);
  // SetPort already set a port type from the port text; the PortType given here replaces it.
  d.SetPortType(StrToPortType(PortType));
  d.SetProtocol(Protocol);
  d.SetDownload_Command(Command);
  d.SetDownload_Message(Message);
  d.SetFilePath(FilePath);
  d.SetFileName(FileName);
  d.SetTimeOut(TimeOut);
  d.SetLineDelay(LineDelay);
  d.SetCharDelay(CharDelay);
  d.SetTotalBytes(TotalBytes);
  d.OnLog = OnLog;
  d.OnDownloadFile = OnDownloadFile;
  d.SetRecord(Record);
  return d.Execute();
}
