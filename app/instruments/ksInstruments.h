#pragma once
// The instrument: a received-data buffer that is also a connection end point. TCustomInstrument
// is the abstract one (port name, connect and disconnect, notifications, recording to a file,
// its XML); TksInstrument reaches a real instrument over a shared serial port or a TCP
// connection, with its settings, automatic reconnection and paced writing. It creates no widget.
#include "ksCommon.h"
#include "ksPorts.h"
#include "tqBuffers.h"
#include "tqEvents.h"
#include "tqXML.h"
#include "Dialogs.h"
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <deque>

struct TDownloadRecord;
#include <functional>
#include <memory>

class TksCustomPacket;
class TMemIniFile;

// One file of the instrument's memory.
struct TDownloadFile {
  QString Name;       // as the instrument gives it; after a folder's listing, prefixed with the folder
  TDateTime Date = 0; // 0 when unknown
  int Size = 0;       // bytes; -32768 or 0 when unknown
  QString Description;
  bool Directory = false;
};

class TCustomInstrument : public TtqBuffer {
public:
  explicit TCustomInstrument(TComponent *AOwner = nullptr);
  ~TCustomInstrument() override;

  const QString &PortName() const { return FPortName; }
  // Another name (ignoring case) disconnects.
  void SetPortName(const QString &Value);
  QString PortURL() { return GetPortURL(); }
  void SetPortURL(const QString &Value) { DoSetPortURL(Value); }
  bool Connected() { return GetConnected(); }
  bool Connecting() { return GetConnecting(); }
  bool Active() const { return FActive; }
  bool Recording() const { return FRecording; }
  // Opens RecordFileName (appending) on true; raises EFCreateError when it cannot.
  void SetRecording(bool Value);
  bool Paused() const { return FPaused; }
  void SetPaused(bool Value) { FPaused = Value && FRecording; }
  const QString &RecordFileName() const { return FRecordFileName; }
  bool RecordFile(const QString &sFileName);

  TLogEvents *OnLog() const { return FOnLog.get(); }
  TNotifyEvents *OnConnect() const { return FOnConnect.get(); }
  TNotifyEvents *OnDisconnect() const { return FOnDisconnect.get(); }
  void Log(const QString &Action, const QString &Detail);

  virtual QString GetPortURL() { return FPortName; }
  virtual void DoSetPortURL(const QString &Value) { (void)Value; }
  virtual bool GetConnecting() { return false; }
  virtual bool GetConnected() { return false; }
  // Records Value (unless paused), then adds it to the buffer, which tells its subscribers.
  virtual void Receive(TObject *Sender, const QByteArray &Value);
  // The base marks the instrument active and fires OnConnect; True.
  virtual bool Connect();
  // The base marks it inactive and fires OnDisconnect.
  virtual void Disconnect();
  virtual TXMLNode SaveToXML(const TXMLNode &Node);
  virtual TXMLNode LoadFromXML(const TXMLNode &Node);

protected:
  bool FActive = false;
  QString FPortName;

private:
  bool FPaused = false;
  bool FRecording = false;
  QString FRecordFileName;
  std::unique_ptr<QFile> FRecordStream;
  // Bytes the capture file did not take yet, and the failure the user was told about.
  QByteArray FRecordPending;
  QString FRecordError;
  std::unique_ptr<TWaitBox> FRecordErrorBox;
  void RecordWrite(const QByteArray &Value);
  std::unique_ptr<TLogEvents> FOnLog;
  std::unique_ptr<TNotifyEvents> FOnConnect, FOnDisconnect;
};

enum TPortState { psConnecting, psDisconnecting, psInterrupting, psRequesting, psWaitFor };
using TPortStates = unsigned;
constexpr TPortStates PortStateBit(TPortState s) { return 1u << s; }

// The pause character in commands (the catalog's "[PAUSE]").
constexpr char PauseChar = 16;

// Why a name the instrument gave may not become a local file name (a path leaving the folder,
// a drive, control characters); empty when it may. AllowFolders lets it hold sub-folders.
QString UnsafeInstrumentName(const QString &Name, bool AllowFolders);

// The files in Target's folder that a download of Target would write over: Target in any case,
// and the "<stem>.bin" or "<stem>_<n>.bin" the own protocols write.
QStringList LocalDownloadCopies(const QString &Target);


// Moves FileName to its backup name ("CAST01.~bin"), or to the first free numbered one
// ("CAST01(2).~bin") when an earlier backup is there: a download never replaces a backup. The
// backup's name, or empty when it could not be moved.
QString KeepBackupFile(const QString &FileName);

// A serial port name: "COMn" (any case) or an absolute device path.
bool IsSerialPortName(const QString &Name);
// Lead + Port, and the system's reason on the next line when the instrument knows one ("No such
// file or directory", "Connection refused"): every connect failure says why.
QString NotConnectedMessage(const QString &Lead, const QString &Port, const TCustomInstrument *Instrument);

class TksDownload;

class TksInstrument : public TCustomInstrument {
public:
  explicit TksInstrument(TComponent *AOwner = nullptr);
  ~TksInstrument() override;

  // ---- settings ----
  const QString &InstrumentType() const { return FInstrumentType; }
  void SetInstrumentType(const QString &Value) { FInstrumentType = Value; }
  const QString &InstrumentSeries() const { return FInstrumentSeries; }
  const TCOMPortDetails &COMDetails() const { return FCOMDetails; }
  void SetCOMDetails(const TCOMPortDetails &Value);
  uint32_t BaudRate() const { return FCOMDetails.BaudRate; }
  void SetBaudRate(uint32_t Value);
  TParityBits Parity() const { return FCOMDetails.Parity; }
  void SetParity(TParityBits Value);
  TDataBits DataBits() const { return FCOMDetails.DataBits; }
  void SetDataBits(TDataBits Value);
  TStopBits StopBits() const { return FCOMDetails.StopBits; }
  void SetStopBits(TStopBits Value);
  TFlowControl FlowControl() const { return FCOMDetails.FlowControl; }
  void SetFlowControl(TFlowControl Value);
  TCOMPortType COMPortType() const { return FCOMPortType; }
  void SetCOMPortType(TCOMPortType Value) { FCOMPortType = Value; }
  const QString &DialNumber() const { return FDialNumber; }
  void SetDialNumber(const QString &Value);
  int RS485Address() const { return FRS485Address; }
  void SetRS485Address(int Value) { FRS485Address = Value; }
  const TTCPPortDetails &TCPDetails() const { return FTCPDetails; }
  // Another host or port switches AutoConnect off (set AutoConnect after the TCP details).
  void SetTCPDetails(const TTCPPortDetails &Value);
  const QString &TCPHost() const { return FTCPDetails.Host; }
  void SetTCPHost(const QString &Value);
  int TCPPort() const { return FTCPDetails.Port; }
  void SetTCPPort(int Value);
  const TBLEPortDetails &BLEDetails() const { return FBLEDetails; }
  void SetBLEDetails(const TBLEPortDetails &Value);
  const QString &BLEDevice() const { return FBLEDetails.Device; }
  void SetBLEDevice(const QString &Value);
  const QString &InitString() const { return FInitString; }
  void SetInitString(const QString &Value);
  // Seconds between reconnection attempts after a TCP server closed; 0 or less: none.
  int AutoConnect() const { return FAutoConnect; }
  void SetAutoConnect(int Value);
  TksCommand Interrupt, Tare, Run;
  int PauseDelay = 250; // ms, for the pause character
  int LineDelay = 20;   // ms after a line
  int CharDelay = 1;    // ms between characters
  bool AppendLF = false, SendCR = true, SendLF = true;
  QChar CommandSeparator = u';';
  QString CommandPrompt = QStringLiteral(">");
  const QString &XML() const { return FXML; }
  // Applies a definition from the catalog (its XML text or a file name); one that does not
  // parse, or has no root element, changes nothing.
  void SetXML(const QString &Value);
  TksLoggerCommands LoggerCommands;
  TksHeaderStringList *Header() const { return FHeader.get(); }
  // The sensor list, read from the instrument when it is empty.
  TksSensorList *Sensors();
  TksSensorList *SensorList() const { return FSensors.get(); }
  // The sensor list command when the instrument refused it at the last reading; empty otherwise.
  const QString &SensorListRefused() const { return FSensorListRefused; }
  const QString &HeaderXML() const { return FHeaderXML; }
  const QString &SensorsXML() const { return FSensorsXML; }
  bool BootLoading = false, XOnXOff = false;
  bool XOn() const { return FXOn; }
  bool XOff() const { return FXOff; }
  const QByteArray &Response() const { return FResponse; }
  // What came in while the last request waited: empty when the instrument said nothing.
  const QByteArray &RequestReceived() const { return FReceived; }
  // The last error of the link (a lost port, a failed write or open), naming the port.
  const QString &LastError() const { return FError; }

  // ---- the command protocol ----
  // One command line, or several separated by LF; False when not connected or not written.
  bool SendCommand(const QString &sCommand);
  // Wakes the instrument and sends a catalog command, asking first when Prompt is set and the
  // command has a message (Cancel: False, nothing sent).
  bool SendCommand(const TksCommand &Command, bool Prompt);
  // Wakes the instrument to its prompt; seconds. Raises "Interrupt cancelled" when the user
  // closes the wait box.
  bool SendInterrupt(bool bContinuous, double fTimeOut, double fInterval);
  bool WaitFor(char Value, double fTimeOut);
  // Collects received text until an LF came (Value may hold more than one line).
  bool ReadLine(const QString &sAction, QString &Value, double fTimeOut);
  // Sends a command and returns its reply, framed from the echo (or ACK) to the prompt; NAK
  // (a one-character text) when refused or unanswered for fTimeOut seconds of silence.
  QString GetResponse(const QString &sCommand, double fTimeOut, const QString &sDefault = QString(),
                      const QString &sPrompt = QString());
  // The value of a command's reply, with up to iRetries further attempts for replies holding
  // "ERROR"; a refusal or silence fails at once.
  bool GetResponse(const QString &sCommand, QString &sValue, double fTimeOut, const QString &sDefault,
                   const QString &sPrompt, int iRetries);
  // A query of the instrument's header or sensors. A refusal ("ERROR", NAK) or silence is the
  // answer and is not asked again (Refused tells which); only a reply that carried no value is
  // asked again, up to iRetries times.
  bool AskQuery(const QString &sCommand, QString &sValue, double fTimeOut, int iRetries, bool *Refused = nullptr);
  virtual void ResponseReceived(TObject *Sender, const QByteArray &Value);
  // Ends a wait for a reply at once, as if the instrument had said nothing (the user cancelled).
  void CancelRequest() { FPortStates &= ~(PortStateBit(psRequesting) | PortStateBit(psWaitFor)); }
  // Ends the wait in progress and refuses every later request, wake-up and write (EAbort) until
  // AllowRequests: nothing a cancelled step started reaches the instrument after the Cancel.
  void AbortRequests() {
    FRequestsAborted = true;
    CancelRequest();
  }
  void AllowRequests() { FRequestsAborted = false; }
  // A request that begins while the abort holds is a new command, not the cancelled step's: it
  // is refused in words, never in silence.
  void RefuseWhileAborted();
  bool RequestsAborted() const { return FRequestsAborted; }
  TksCustomPacket *ResponsePacket() const { return FResponsePacket; }

  // ---- definition, header, sensors and the instrument's XML ----
  // Fills Header (or, when null, the instrument's own header) from the instrument.
  bool GetHeader(TStrings *Header);
  QString GetHeader(TksHeaderKey Key);
  void ClearResponses();
  // Reads one header item described by Node into Strings.
  void AddResponse(const TXMLNode &Node, TStrings *Strings);
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

  // ---- the instrument's memory ----
  int FileCount() const { return int(FFiles.size()); }
  // An empty record when Index is out of range.
  TDownloadFile GetFile(int Index) const;
  qint64 FilesTotal() const { return FFilesTotal; }
  const QString &FileFolder() const { return FFileFolder; }
  // Lists the files (of a folder); the number of entries, -1 without a List command. Each reply
  // line may take 2 x fInterval seconds.
  int FileList(int fTimeOut, int fInterval, const QString &sFolder, bool bBackwards);
  // How the last listing ended: loWhole as the instrument ends a whole list (its count is the
  // memory's, 0 only on its own word: its no-files word, or a list naming only folders or empty
  // slots); loFailed when it found no files because the instrument refused or did not answer the
  // List command (LastError says which), never an empty memory; loCut when the reply stopped
  // short of either; loUnread when it ended, but holds lines of no form a list is read in, or no
  // file and not the no-files word (LastError names what came): no proof of what it holds.
  enum TListOutcome { loNotListed, loWhole, loCut, loFailed, loUnread };
  TListOutcome ListOutcome() const { return FListOutcome; }
  // Reads a collected List reply into the file list (the folder as the listing set it).
  int ParseFileList(const QString &Reply, bool bBackwards, QString Folder);
  bool FilesClear(int fTimeOut, int fInterval);
  // The one way to erase the memory: raises when a file of the last download did not arrive, or
  // when a file the instrument lists now has no receipt (unless the user erases all the same),
  // else sends the memory-clear command; False (and why in LastError) when it was refused or not
  // answered. BeforeClear runs once the checks passed, right before the command goes; it may
  // raise to stop it.
  bool ClearMemory(int fTimeOut, const std::function<void()> &BeforeClear = {});
  // Sends a command and waits for the instrument's answer; False (and why in LastError) when it
  // was not written, refused or not answered.
  bool AnsweredCommand(const QString &Command, int fTimeOut);
  // Deletes one file (a name with its folder, else in FileFolder) once the instrument is known to
  // be in that folder: its list read there names the file (with iListedSize, where given or
  // listed). True only when the folder's list read after it no longer names the file.
  bool FileDelete(const QString &sFileName, int fTimeOut, int fInterval, int iListedSize = MissingValue);
  // One download session into sFilePath; sFileName names the files (empty: built
  // from the file list). True when it ended complete, also when every file was already here
  // with the same bytes and nothing new was saved.
  bool FileDownload(const QString &sFilePath, const QString &sFileName, int fTimeOut, TStrings *Header,
                    bool HeaderAppend);
  // Downloads the files of the day folders dStart..dEnd that are missing or newer than the
  // local copies. Every day is tried; False unless all of them arrived (SyncFailures says which
  // did not).
  bool FilesSync(const QString &sFilePath, TDateTime dStart, TDateTime dEnd, int fTimeOut, TStrings *Header,
                 bool HeaderAppend);
  const QStringList &SyncFailures() const { return FSyncFailures; }
  // One entry of the list of files of failed sessions.
  struct TMissingEntry {
    QString Model, Type, Serial; // Serial empty: not read
    QString Port;                // where it failed
    TDateTime Failed = 0;        // when the download failed (until then, when it began); 0: not known
    QStringList Files;           // upper case, "*.*" for what a cut list did not show
    QString OldPort;             // kept under this port's name by an earlier version
  };
  struct TMissingList {
    QList<TMissingEntry> Entries;
    QString Unreadable;    // why the file cannot be read: then every erase is held
    bool Imported = false; // the settings store's entries of earlier versions are in the file
  };
  // False after a session in which a file failed or did not come, until every such file has
  // arrived since; also across runs of the program (see MissingFiles).
  bool LastDownloadComplete() { return MissingFiles().isEmpty(); }
  // The files (upper case) of failed sessions that did not arrive since, of every entry that may
  // be this instrument: of its model with its serial number, or any serial number while either
  // side's is not known (every entry while its model is not known), and those kept under its
  // port's name by earlier versions. "*.*" stands for the files a list that did not complete
  // never showed; a list that cannot be read gives "*.*" too. Kept in a file of its own
  // (MissingListFile), so a new run of the program knows them.
  QStringList MissingFiles();
  // Asks the instrument for its serial number (its header's Serial_Number query), twice: it
  // names the instrument only when both answers came whole and the same; empty otherwise.
  QString ReadSerialNumber();
  // The same under the box "Asking the instrument for its serial number": its Cancel ends the
  // read at once (EAbort), also in the middle of a wait for an answer.
  QString ReadSerialNumberInBox();
  // The same for a message: the names, or what "*.*" stands for.
  QString MissingFilesText();
  // What names the instrument in the list above, whichever catalog entry defined it: its series,
  // or its type when it has none.
  QString InstrumentModel() const;
  static QString ModelOfType(const QString &Type);
  // The file that keeps the list: beside the per-user settings, never inside their store.
  static QString MissingListFile();
  // How often this process read (parsed) and wrote that file: a long list costs each act a read
  // and a write or two, never one per entry or per file.
  struct TMissingListCounts {
    int Reads = 0, Writes = 0;
  };
  static TMissingListCounts &MissingListCounts();
  // One file a transfer of this program wrote whole, kept for its instrument (its model and serial
  // number, as the failed-download list keys it) until the instrument confirmed an erase.
  struct TReceipt {
    QString Model, Serial;
    QString Folder;     // the listed folder, without "\" at its ends; empty: the root
    QString Name;       // as the instrument lists it
    qint64 Size = 0;    // as listed; 0: not given
    TDateTime Date = 0; // as listed; 0: not given
    QString Path;       // where it was saved
    qint64 Bytes = 0;   // saved
    QString Sha256;     // of the bytes saved
    TDateTime Made = 0;
    // the saved file's modification and status-change times (ms since 1970) as its checksum was
    // taken; 0: not known. While both are unchanged the file needs no checksum to be trusted.
    qint64 Modified = 0, Changed = 0;
  };
  // When this program last sent an erase to an instrument.
  struct TErase {
    QString Model, Serial;
    TDateTime Sent = 0;
  };
  struct TReceipts {
    QList<TReceipt> Entries;
    QList<TErase> Erases;
    QString Unreadable; // why the file cannot be read: then no receipt counts
  };
  // Whether a listed file is here as received: covered by a receipt whose copy is as written, by
  // none, or by one whose copy here is gone or changed.
  enum TReceiptState { rsReceived, rsNever, rsGoneOrChanged };
  // A file the instrument lists, with the folder it was listed in.
  struct TListedFile {
    QString Folder;
    TDownloadFile File;
  };
  // The file that keeps the receipts, beside the failed-download list.
  static QString ReceiptFile();
  // The receipts as one writer left them, read without waiting on another program's lock
  // unless it keeps writing.
  static TReceipts ReadReceipts();
  // The largest file of receipts that is read; a fold writes less. Tests set it lower.
  static qint64 ReceiptLimit();
  static void SetReceiptLimit(qint64 Bytes);
  // The receipts of one instrument (Model, Serial), found by listed folder and name; none where
  // the serial number is not known. Holds pointers into Store, which must outlive it.
  class TReceiptIndex {
  public:
    TReceiptIndex(const TReceipts &Store, const QString &Model, const QString &Serial);
    // The receipt of listed File: same folder and name, same size and date where the list gives
    // them; where it gives neither, one made after the last erase sent. Null when none is.
    const TReceipt *Covering(const TListedFile &File) const;
    // Whether one covers File and the file it names is still here as written (CopyAsWritten).
    TReceiptState StateOf(const TListedFile &File) const;
    bool ReceivedHere(const TListedFile &File) const { return StateOf(File) == rsReceived; }

  private:
    QHash<QString, const TReceipt *> FHeld;
    TDateTime FErased = 0;
  };
  // The listed Files that no receipt of the instrument covers, as a message names them.
  static QStringList Unreceived(const TReceipts &Store, const QString &Model, const QString &Serial,
                                const QList<TListedFile> &Files);
  // Whether the file a receipt names is here with the bytes and checksum it was written with.
  static bool CopyAsWritten(const TReceipt &Receipt);
  // For each of Files (of the folder listed), whether it is here as received: what a question
  // before removing it from the instrument says. Asks the instrument for its serial number.
  QList<TReceiptState> ReceiptStates(const QList<TListedFile> &Files);
  // What a question about Files, not received, adds of receipts set aside beside the store that
  // may have held theirs (set aside after one of them was logged); empty when none.
  static QString ReceiptsSetAsideNote(const QList<TListedFile> &Files);
  TOnDownloadFile OnFileDownloaded;
  // The download engine's callbacks; a run still going when the instrument is freed is cancelled
  // and calls neither.
  void DownloadProgress(TObject *Sender, const QString &Action, const QString &Detail);
  void FileDownloaded(TObject *Sender, const QString &FileName, int ErrorCode, int FileIndex, int FileCount);

  // ---- the port ----
  TksPortComponent *Port() const { return FPort; }
  // A serial port component, a TCP client or nil; anything else raises "Invalid Port Assignment".
  void SetPort(TComponent *Component);
  TPortType PortType() const;
  TPortStates PortStates() const { return FPortStates; }
  bool InState(TPortState s) const { return FPortStates & PortStateBit(s); }

  QString GetPortURL() override;
  void DoSetPortURL(const QString &Value) override;
  bool GetConnecting() override { return InState(psConnecting); }
  bool GetConnected() override;
  void Receive(TObject *Sender, const QByteArray &Value) override;
  bool Connect() override;
  // Bytes came since the port was last opened: the stream's position is known from them.
  bool ReceivedSinceConnect() const { return FReceivedSinceConnect; }
  // When the port was last opened (clock ms): a line that brought nothing since was quiet since.
  uint64_t ConnectedMs() const { return FConnectedMs; }
  void Disconnect() override;
  void Clear() override;
  // From another instrument (not its port name, port kind, init text or AutoConnect), from a
  // serial port component or from a TCP client; anything else raises.
  virtual void Assign(const TObject *Source);
  virtual void AutoConnectTimer(TObject *Sender);

  // Clears the port's input and output (True); True for TCP; False without a port.
  bool Flush();
  // Writes bytes with the pause character and, with Delays, the character delay; False when
  // nothing could be written.
  bool WriteData(const QByteArray &Data, bool Delays);
  // The last lines written to the instrument, without line ends (an interrupt is a line of its
  // own), oldest first, and how many were written in all: what the instrument echoes of them is
  // no data of its own.
  const std::deque<QByteArray> &SentLines() const { return FSentLines; }
  quint64 SentCount() const { return FSentCount; }
  // Typed so far without its line end: a terminal sends key by key, and the instrument may echo
  // a wake-up before the line is done.
  const QByteArray &SentLine() const { return FSentLine; }
  bool SendChar(char Value, bool bDelays);
  // Line ends made as SendCR says, then written; with Delays the line delay follows an LF.
  bool SendString(const QString &Value, bool bDelays);
  bool OpenPort();
  bool ClosePort();
  // A download takes the port from every user of it (they are told, and keep their place) and
  // gives it back after; the reconnect timer waits meanwhile.
  bool LendPort();
  // Quiet: after a download that failed, a port that cannot be opened again is logged, not shown:
  // the download's error already says what happened to the line.
  void TakeBackPort(bool Quiet = false);
  // The port was lent or given back: the line broke under whoever frames what it hears.
  TNotifyEvents *OnLend() const { return FOnLend.get(); }
  // While set, a lost line is logged and kept in LastError, not shown: the work that runs on the
  // line tells the user itself, once.
  bool QuietPortErrors() const { return FQuietPortErrors; }
  void SetQuietPortErrors(bool Value) { FQuietPortErrors = Value; }
  // The memory download running now (its status window's Cancel does the same): it ends as
  // cancelled at once and frees the port.
  bool Downloading() const { return FRunningDownload && *FRunningDownload; }
  void CancelDownload();

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  TPortStates FPortStates = 0;
  QByteArray FReceived, FResponse;
  // Seconds a command's answer may take in all, however much the instrument sends meanwhile
  // (0: no bound; a long reply keeps its wait going while it arrives).
  double FAnswerLimit = 0;
  TksCustomPacket *FResponsePacket = nullptr; // owned as a component
  // False once the instrument is freed: a wait that returns finds out before it touches it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  QString FLastQuery, FLastValue;
  QString FHeaderXML, FSensorsXML, FSensorListRefused;
  QString FError;
  bool FXOn = false, FXOff = false;
  bool FRequestsAborted = false;
  // A box whose Cancel ends the requests made while it is open (EAbort): the user's, at once.
  TWaitBox *FRequestBox = nullptr;
  // A box shown once a wait has lasted a second (none flashes for a quick answer); its Cancel is
  // the request box's.
  struct TLateBox {
    QString Text;
    uint32_t Since = 0;
    std::unique_ptr<TWaitBox> Box;
  };
  TLateBox *FLateBox = nullptr;
  bool RequestBoxCancelled();
  // Each command's answer is read to its end before the next command goes: the prompts heard
  // (at a line's start) are counted, so a line sent owes one until a prompt comes after it.
  quint64 FPromptsHeard = 0, FPromptsDue = 0;
  QByteArray FPromptTail; // the stream's last bytes, a prompt cut between two reads
  uint32_t FHeardAt = 0, FPromptHeardAt = 0, FLineAt = 0;
  bool FAnswerOwed = false;
  // The instrument said a prompt nobody asked for (on a timer, again while idle): a prompt after a
  // line of its list may come in a pause of the list, so only the list's silence ends it.
  bool FPromptsUnasked = false;
  int FUnaskedPrompts = 0;
  // Only a short exchange's answer teaches the answer time: never a list's (its length is the
  // memory's), so the line a list command goes on is marked long.
  bool FNextLineLong = false, FLineTeaches = true;
  // How long the instrument takes to answer, as last heard; it only ever waits, never stands in
  // for an answer.
  int FAnswerMs = 200;
  // Whether the instrument echoed a command in this connection, or answered its wake-up with
  // its prompt and no echo: only an instrument known not to echo is answered without one.
  bool FEchoSeen = false, FNoEcho = false;
  bool KnownNotToEcho() const { return FNoEcho && !FEchoSeen; }
  void HeardPrompts(const QByteArray &Data);
  void LineSent();
  // Waits, within the answer's time, for the prompt that ends the last command's answer.
  void AwaitOwedAnswer();

private:
  // One run of the download engine on this instrument's port.
  // Each file the run wrote whole leaves a receipt, with its listed size and date as Listed (the
  // listing of Folder) gives them.
  bool RunDownload(const QString &Command, const QString &Path, const QString &Spec, int fTimeOut, int Line,
                   int Total, TDownloadRecord &Record, const QString &Folder, const QList<TDownloadFile> &Listed,
                   const QList<TDownloadFile> &Named);
  TksDownload **FRunningDownload = nullptr; // the run in hand, while RunDownload waits for it
  void Subscribe();
  void Unsubscribe();
  void PortClosed(TObject *Sender);
  void PortError(TObject *Sender, const QString &Reason);
  void ShowError(const QString &Message);
  // The registry name of the port this instrument's settings name.
  QString AcquireName() const;
  bool WriteBytes(const QByteArray &Data, bool Delays);
  void NoteSent(const QByteArray &Data);
  void EndSentLine();
  // A line sent by any road (a terminal's keys, a file sent) that is the memory's Clear or a
  // Delete of a file: the receipts it may end go, as after the program's own.
  void SentMemoryCommand(const QByteArray &Line);
  bool FOwnMemoryCommand = false; // ClearMemory and FileDelete end the receipts themselves
  std::deque<QByteArray> FSentLines;
  QByteArray FSentLine; // typed so far, no line end yet
  quint64 FSentCount = 0;
  QString FInstrumentType, FInstrumentSeries;
  TCOMPortDetails FCOMDetails;
  TCOMPortType FCOMPortType = ptUnknown;
  QString FDialNumber;
  int FRS485Address = 0;
  TTCPPortDetails FTCPDetails;
  TBLEPortDetails FBLEDetails;
  QString FInitString;
  QString FXML;
  int FAutoConnect = 0;
  TTimer *FAutoConnectTimer = nullptr;
  void StopAutoConnect();
  void PortLent(TObject *Sender);
  std::unique_ptr<TNotifyEvents> FOnLend = std::make_unique<TNotifyEvents>();
  bool FLending = false;
  bool FQuietPortErrors = false;
  bool FDownloadCancelled = false; // CancelDownload during this sync
  TksPortComponent *FPort = nullptr;
  uint32_t FDisconnectTick = 0;
  bool FReceivedSinceConnect = false;
  uint64_t FConnectedMs = 0;
  bool FDisconnectedOnce = false;
  std::unique_ptr<TksHeaderStringList> FHeader;
  std::unique_ptr<TksSensorList> FSensors;
  // the memory and the download session
  QList<TDownloadFile> FFiles;
  // every file the same list named, also those its display rules (Filter, CORVA's small files) hide
  QList<TDownloadFile> FNamed;
  qint64 FFilesTotal = 0;
  TListOutcome FListOutcome = loNotListed;
  QString FFileFolder;
  // the list is read for the erase: display rules (the Filter, CORVA's short files) hide nothing
  bool FListEveryFile = false;
  bool FQuietSort = false; // a look at a list read so far logs nothing
  // A piece of the List reply: a line (or more), the list's end, or silence.
  enum TListPiece { lpLine, lpEnd, lpSilence };
  // A prompt ends the list only when PromptEnds (a line of the list came before it).
  // A prompt after the last line stands SettleMs with nothing after it before it ends the list.
  TListPiece ReadListPiece(const QString &Action, const QString &Before, QString &Piece, double fTimeOut,
                           bool PromptEnds = true, int SettleMs = 100);
  // The list the user sees (and picks rows of), kept across a list read for another end (an
  // erase's walk, a Delete's look at its folder).
  class TKeepList {
  public:
    explicit TKeepList(TksInstrument &Instrument);
    ~TKeepList();
    TKeepList(const TKeepList &) = delete;
    TKeepList &operator=(const TKeepList &) = delete;

  private:
    TksInstrument &I;
    std::shared_ptr<bool> Alive;
    QList<TDownloadFile> Files, Named;
    qint64 Total;
    QString Folder;
    TListOutcome Outcome;
    bool EveryFile;
  };
  // The lines of the last list parsed that are of no form a list is read in.
  QStringList FUnreadLines;
  bool FListUnanswered = false; // the last list command drew nothing at all from the instrument
  bool FListProven = false;     // the last list named files, folders or slots, or said it has none
  // Reads the whole memory again after a Clear: whether it agrees (no file left); false with why
  // in FError when it names files or cannot be read.
  bool ClearedAsListed();
  // Whether Reply holds a line of a list (a file or a folder), read as ParseFileList reads it.
  bool HoldsListEntry(const QString &Reply);
  // Whether the list ends on the instrument's prompt, and whether Reply ended there.
  bool ListEndsOnPrompt() const;
  bool ListEnded(const QString &Reply) const;
  std::unique_ptr<TMemIniFile> FSessionLog;
  QString FDownloadPath, FSessionSection;
  int FMessageCount = 0;
  QStringList FSyncFailures;
  // The instrument's names in this session (listed, asked, given by its senders, saved): the
  // program's side logs never take one.
  QSet<QString> FSessionNames;
  QString SideLogName(const QString &FileName) const;
  // The list as this object last meant to write it, when the file did not take it: it holds for
  // this run, and FMissingKeepError says why it could not be kept.
  std::unique_ptr<TMissingList> FMissingUnsaved;
  QString FMissingKeepError;
  bool FMissingKeepTold = false;
  // This session's identity, the files it added to its entry, and whether its failure is stamped.
  TMissingEntry FMissingSession;
  QSet<QString> FMissingAdded;
  bool FMissingFailed = false;
  // The file as last read or written by this object, and what it held then.
  QString FMissingStamp;
  TMissingList FMissingRead;
  // The instrument's serial number as read since it was connected; empty: not known.
  QString FSerialNumber;
  QString AskSerialNumber(); // one query, its answer read whole or nothing
  // First, when the next query answers the same; empty otherwise (a misread is no name).
  QString ConfirmSerialNumber(const QString &First);
  // The port an entry of the list names: the TCP address, or the port's name.
  QString MissingPort();
  TMissingList ReadMissingList();
  TMissingList LoadMissingList(); // the file as it stands, read again only when it changed
  bool WriteMissingList(const TMissingList &List);
  void MergeMissingUnsaved(TMissingList &List) const;
  // Holds List for this run, and Why the file did not take it.
  void KeepMissingUnsaved(const TMissingList &List, const QString &Why);
  // Changes the list under its lock: Change gets what the file holds now and says whether it
  // changed it. Another program's changes meanwhile are kept.
  void ChangeMissingList(const std::function<bool(TMissingList &)> &Change);
  bool MissingGuards(const TMissingEntry &Entry);
  QStringList MissingFiles(const TMissingList &List);
  bool MissingIsMine(const TMissingEntry &Entry) const;
  QString DescribeMissing(const QList<TMissingEntry> &Entries) const;
  // Refuses the erase while an entry may be this instrument; the user, and only the user, may
  // forget those entries after a second question naming what would be lost.
  void CheckMissingBeforeErase();
  // A session begins with the serial number the instrument gave (empty: none).
  void BeginMissingSession(const QString &Serial);
  // Names are missing until they arrive: they join this instrument's entry.
  void MarkMissing(const QStringList &Names);
  // Names arrived in this session (Whole: a whole list, all of it downloaded).
  void MarkArrived(const QStringList &Names, bool Whole);
  // The session failed now: its entry names this time, once a session.
  void MarkFailed();
  // Tells the user once when the list of a failed session could not be kept on disk.
  void TellMissingNotKept();
  void WriteSessionStart(TDateTime Start, const QString &Spec, bool Sync);
  void WriteSessionKeys(TDateTime Start, const QString &Command, const QString &Spec, int fTimeOut, int Line,
                        bool Sync);
  // Receipts: changed under their lock, read again inside it; why not, or empty. Receipts that
  // cannot be read are set aside there and a fresh store begun: Said then tells where.
  static QString ChangeReceipts(const std::function<bool(TReceipts &)> &Change, QString *Said = nullptr);
  void KeepReceipts(const TDownloadRecord &Record, const QString &Folder, const QList<TDownloadFile> &Listed);
  // Made added to the receipts, under their lock; why not, or empty. Said as ChangeReceipts.
  static QString AppendReceipts(const QList<TReceipt> &Made, QString *Said = nullptr);
  // Receipts that cannot be read set aside under their lock, and a fresh store begun; what was
  // done, for the user, or empty when they could not be (Store then as read again).
  static QString SetAsideUnreadableReceipts(TReceipts &Store);
  // Every file the instrument lists, of every folder, whatever the display rules hide; why it is
  // not whole, or empty. Unknown: why files it holds are in no list it can give (folders it
  // cannot be asked to open, day folders its list does not name), or empty. The display list
  // (FileCount, GetFile) is left as it was.
  QString ListForErase(QList<TListedFile> &Files, QString &Unknown);
  // Refuses the erase while a file the instrument lists now has no receipt, or its copy here is
  // gone or changed; the user may erase all the same after a second question naming them again.
  // After the answers the list is read again: a file they did not name is asked about again.
  void CheckReceiptsBeforeErase();
  // Right before a Clear is sent: its time kept, and the receipts of instrument (Model, Serial)
  // end (of every instrument of the model while its serial number is not known), whether or not
  // it answers. Why they could not end, or empty.
  QString EndReceipts(const QString &Model, const QString &Serial);
  // After a file was deleted on the instrument: a receipt of its name, of any instrument of this
  // model, proves nothing of a file logged later under that name.
  void DropReceiptsNamed(const QString &Name);
  QString FEraseModel; // the instrument the erase in hand is for, with FSerialNumber
  // Reads the session's header; returns the serial number the instrument gave (empty: none).
  QString ReadSessionHeader(TStrings *Header, bool HeaderAppend);
};
