#pragma once
// The download engine: one run of files from an instrument's memory. It opens the instrument's
// serial device or TCP address itself, sends the download command of each item, receives with
// a standard transfer protocol (XMODEM family, YMODEM, ZMODEM, Kermit, ASCII) or one of the
// maker's own, writes each file as ".part" and gives it its final name only when complete, and
// reports every finished file. It creates no widget: its status box and questions go through the
// dialog service.
#include "PortDevice.h"
#include "ksCommon.h"
#include "ksProtocols.h"
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class TTransferReceiver;
class TTransferSink;
class TDownloadSink;

// What one run saved: each file it asked for (by name, or each listed file of a whole memory) and
// where it arrived. What the run tells, the end of a batch and the caller's failed-download list
// are read from here, never from names that look alike in the folder.
struct TDownloadRecord {
  struct TFile {
    QString Item;       // the item that asked for it, as the file list gave it ("*.*" for a whole memory)
    QString Asked;      // the instrument's name of the file asked for
    int64_t Size = 0;   // its listed size, 0 unknown
    QString PeerName;   // the name its sender gave, empty when the protocol carries none
    QString Path;       // where this run saved it, or the file here with the same bytes; empty: not arrived
    int64_t Bytes = -1; // the bytes saved
    bool Written = false; // this run's transfer wrote it whole (not a file found here)
    bool Arrived() const { return !Path.isEmpty(); }
  };
  QList<TFile> Files;
  // Every file the instrument's list gave (of the folder downloaded from), with its listed size
  // (0 unknown): a sender's name counts for a file asked by name only when it can be no other of them.
  struct TListed {
    QString Name;
    int64_t Size = 0;
  };
  QList<TListed> Listed;
  // Files a whole-memory batch saved that its list did not name.
  QStringList Others;
  // The entry asked for Name (as the list gave it), or null.
  TFile *Find(const QString &Name);
  const TFile *Find(const QString &Name) const;
  // Asked names (as given) that did not arrive.
  QStringList Missing(const QStringList &Asked) const;
  // Every path this run saved or found here.
  QStringList Paths() const;
};

// How a sender's name is matched to the instrument's.
// A file's name in the form senders convert names to (C-Kermit's default): the last part of its
// path in upper case, every period but the last and every character a name may not hold as "_".
QString FileKey(const QString &Name);
// A name a sender may give the file Asked its own way: shortened (8.3, "LONGCA~1.BIN" or cut
// short), its extension kept.
bool ShortNameOf(const QString &Peer, const QString &Asked);
// Which of the listed files Listed a file its sender named Peer, of Size bytes (-1 not known), can
// only be: the one its name gives as it stands (exactly; else in any case; else converted), or,
// when it names none of them so, the one whose cut-short form it is that a file of Size bytes may be
// (a listed size of 0 is not known). Index: its place in Listed, or kNoListedName, or
// kManyListedNames with the places of all it may be.
constexpr int kNoListedName = -1, kManyListedNames = -2;
struct TListedName {
  int Index = kNoListedName;
  bool Short = false;    // by a cut-short form
  QList<int> Candidates; // every listed file it may be, when more than one
};
TListedName ListedNameOf(const QString &Peer, int64_t Size, const QList<TDownloadRecord::TListed> &Listed);
// Whether a sender's name Peer, of a file of Size bytes (-1 not known), names the file Asked and can
// be no other of the files the instrument's list gave (Listed; where it does not name Asked, Asked
// counts as listed at AskedSize, 0 unknown). Numbered: an item by number, whose asked name holds the
// list's name followed by a description or an extension.
bool PeerNameOf(const QString &Peer, int64_t Size, const QString &Asked, int64_t AskedSize, bool Numbered,
                const QList<TDownloadRecord::TListed> &Listed);
// Whether Bytes saved by Protocol are a file of the listed size Listed (0 unknown) whole: that
// size, or for the binary capture, whose count takes in its marker line, more.
bool SavedWhole(const QString &Protocol, int64_t Bytes, int64_t Listed);
// The listed file of the whole-memory item Item (its entries of Record) that a file its sender
// named Peer, saved at Path with Bytes bytes, arrived as: the one ListedNameOf gives among all of
// them, not yet arrived, of its listed size, and, by a cut-short form, of a size listed and holding
// no bytes saved for another. Null: none. Note hears why a candidate did not count.
TDownloadRecord::TFile *ListedFileOf(TDownloadRecord &Record, const QString &Item, const QString &Peer, int64_t Bytes,
                                     const QString &Path, const std::function<void(const QString &)> &Note);

class TksDownload : public TComponent {
public:
  explicit TksDownload(TComponent *AOwner = nullptr);
  ~TksDownload() override;

  // "TCP://host:port" for TCP, else the serial connection text ("COM3:9600,N,8,1", "/dev/ttyUSB0:...").
  QString Port() const;
  void SetPort(const QString &Value);
  TPortType PortType() const { return FPortType; }
  void SetPortType(TPortType Value) { FPortType = Value; }
  const QString &Protocol() const { return FProtocol; }
  void SetProtocol(const QString &Value) { FProtocol = Value; }
  const QString &Download_Command() const { return FDownLoad_Command; }
  void SetDownload_Command(const QString &Value) { FDownLoad_Command = Value; }
  const QString &Download_Message() const { return FDownload_Message; }
  // The instrument's prompt: its prompt lines before the data of a download are not data.
  const QString &Prompt() const { return FPrompt; }
  void SetPrompt(const QString &Value) { FPrompt = Value; }
  void SetDownload_Message(const QString &Value) { FDownload_Message = Value; }
  // Always ends with one "/" ("\" read from a stored setting is a separator too).
  const QString &FilePath() const { return FFilePath; }
  void SetFilePath(const QString &Value);
  const QString &FileName() const { return FFileName; }
  void SetFileName(const QString &Value) { FFileName = Value; }
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int Value) { FTimeOut = Value; }
  int LineDelay() const { return int(FLineDelay); }
  void SetLineDelay(int Value) { FLineDelay = uint32_t(std::max(0, Value)); }
  int CharDelay() const { return int(FCharDelay); }
  void SetCharDelay(int Value) { FCharDelay = uint32_t(std::max(0, Value)); }
  int TotalBytes() const { return FTotalBytes; }
  void SetTotalBytes(int Value) { FTotalBytes = Value; }
  // Full names of the files downloaded in this run, in order.
  const QStringList &DownloadedFiles() const { return FDownloadedFiles; }
  int Download_Result() const { return FDownload_Result; }
  // Where the run records what it saved; its whole-memory entries (Item "*.*") are given before
  // the run. Null: no record is kept.
  void SetRecord(TDownloadRecord *Value) { FRecord = Value; }

  TOnDownloadEvent OnLog;
  TOnDownloadFile OnDownloadFile;
  // The pause before the port is closed at the end of a run, so the instrument can finish.
  int SettleMs = 2000;

  void Log(const QString &Action, const QString &Detail);
  // True when at least one file came and the last item succeeded; false when there was nothing
  // to do. Failures raise EDownload (and its kinds) with a message beginning "Download Failed: ".
  bool Execute();
  // The status box's Cancel: the running item ends as cancelled by the user, and no further
  // item starts.
  void Cancel();

private:
  friend class TDownloadSink;
  struct TItem {
    QString Text;     // as given in the file list
    QString Target;   // folder + file name
    QString Number;   // the text before "=" with "%FILENO%"
    int64_t Size = 0; // expected bytes (after "|"); 0 unknown, -32768 not a number
    QString SameAs;   // an existing local file of the target's name the new one may equal
    QString Asked;    // the instrument's name of the file, as the list gave it
  };
  // The record's entry of an item that asks for one file, made when absent.
  TDownloadRecord::TFile *RecordOf(const TItem &Item);
  // Whether the whole-memory item Item has every file its list gave.
  bool AllListedArrived(const QString &Item) const;

  void CreatePortAndProtocol();
  void ReleasePortAndProtocol();
  void OpenPort();
  QList<TItem> Items();
  TItem ResolveDownloadFileName(const QString &Item);
  bool PrepareTarget(TItem &Item);
  QString ExpandCommand(const TItem &Item, bool Kit) const;
  void SendCommand(const QString &Command);
  bool WriteLine(QByteArrayView Bytes, QString &Error);
  int DownloadWithKitProtocol(TItem &Item);
  int DownloadWithOwnProtocol(TItem &Item);
  std::unique_ptr<TTransferReceiver> MakeReceiver(TTransferSink &Sink) const;
  void RaiseForResult(int Result, const QString &Detail);
  void ReportFiles();
  void ProtocolFileDone(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex, int FileCount);
  void StopSender();
  void SettleLine();
  // True when it waited for the line to go quiet.
  bool KeepCaptureTail(bool Wait);
  // Tells the bytes a sender sent after its batch was ended on a quiet line.
  void TellLateSender();
  void Purge();

  TPortType FPortType = ptUnknown;
  TCOMPortDetails FCOMDetails;
  TTCPPortDetails FTCPDetails;
  uint32_t FLineDelay = 0, FCharDelay = 0;
  QString FProtocol, FDownLoad_Command, FDownload_Message, FFilePath, FFileName, FPrompt;
  int FTimeOut = 20, FTotalBytes = 0;
  bool FDownloading = false;
  int FDownload_Result = -1;
  QString FDownload_FileName;
  TDateTime FDownload_Start = 0;
  uint64_t FDownload_Received = 0;
  QStringList FDownloadedFiles;
  bool FFSK = false, FRadio = false;
  int FProtocolIndex = 0;
  bool FCancelRequested = false;
  QString FLost;   // why the line went, while an item runs
  bool FCommandSent = false; // a download command went out earlier in this run
  bool FResent = false;      // a download command went twice in this run
  QStringList FAskedBefore;  // the files earlier items of this run asked for
  QStringList FPeerNamesBefore; // the names their senders gave the files that came for them
  uint64_t FLineTraffic = 0; // when a byte last crossed the line, either way
  QByteArray FSinceTransfer; // the last bytes that came since the last transfer ended
  bool FEndedUnsaid = false; // the last batch ended on a quiet line, not on its sender's word
  int64_t FLateBytes = 0;    // data that came after it
  QString FDetail; // what went wrong in the item, naming the file
  TDownloadRecord *FRecord = nullptr;
  // The capture just saved, while what the line brings after its quiet end is added to it.
  QString FCaptured;
  QByteArray FCaptureTail;
  uint64_t FCaptureQuietFrom = 0;
  bool FCapturedLonger = false; // it held more than listed: its logger may still send
  bool FSettled = false;        // the line was waited quiet after the last capture
  TDownloadRecord FOwnRecord; // kept when the caller keeps none

  QObject FContext; // receives the port's signals
  std::unique_ptr<TPortDevice> FPortDevice;
  std::unique_ptr<TCustom_Protocol> FOwnProtocol;
};

// Runs one download (see TksDownload); the port text and port-type text as the instrument keeps them.
// *Running points at the run while it goes, so that its caller can cancel it.
bool DownloadFiles(const QString &Port, const QString &PortType, const QString &Protocol, const QString &Command,
                   const QString &Message, const QString &FilePath, const QString &FileName, int TimeOut, int LineDelay,
                   int CharDelay, int TotalBytes, const TOnDownloadEvent &OnLog, const TOnDownloadFile &OnDownloadFile,
                   const QString &Prompt = QString(), TksDownload **Running = nullptr,
                   TDownloadRecord *Record = nullptr);

// The status window's text of a running item: the file, the bytes that came (with the share and
// the time left when Size, the expected bytes, is known), further counts, the time taken and the
// protocol's status line.
QString DownloadStatusText(const QString &Target, int64_t Bytes, int64_t Size, const QString &Counts, uint64_t ElapsedMs,
                           const QString &Status);

// The message of an item's result code ("Download Failed: TIMEOUT", ...); empty for 0.
QString DownloadResultMessage(int Result);
