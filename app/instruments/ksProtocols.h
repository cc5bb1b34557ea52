#pragma once
// The maker's own download protocols as the download engine runs them: one object downloads one
// item over a port the engine opened. Execute sends the command, runs the protocol until it
// finishes or gives up, receives into a ".part" file and moves it to ".bin" only when the file is
// complete (an existing ".bin" goes to its backup first). It creates no widget: questions and
// error boxes go through the dialog service, and the status window's labels go out through
// OnStatus about once a second for whoever shows them.
#include "Component.h"
#include "OwnProtocol.h"
#include "PortDevice.h"
#include "ksCommon.h"
#include <QFile>
#include <QPointer>
#include <functional>
#include <memory>

class EDownload : public Exception {
  using Exception::Exception;
};
class EDownload_Cancelled : public EDownload {
  using EDownload::EDownload;
};
class EDownload_PortError : public EDownload {
  using EDownload::EDownload;
};
class EDownload_FileError : public EDownload {
  using EDownload::EDownload;
};

// What the protocol status window shows.
struct TProtocolStatusLabels {
  QString psProtocol, psBlockCheck, psFileName, psFileSize, psBlockSize, psTotalBlocks, psBytesTransferred,
      psBytesRemaining, psBlocksTransferred, psBlocksRemaining, psBlockErrors, psTotalErrors, psEstimatedTime,
      psRemainingTime, psElapsedTime, psThroughput, psEfficiency, psKermitWindows;
  int psProgressBar = 0;
  QString Status; // the status line
  int64_t DataBytes = 0, FileLength = 0; // the files' bytes received, and expected (0: unknown)
  uint64_t ElapsedMs = 0;
};

class TCustom_Protocol : public TComponent, protected TOwnProtocolSink {
public:
  explicit TCustom_Protocol(TComponent *AOwner = nullptr);
  ~TCustom_Protocol() override;

  // Runs one item: 1 when the protocol finished, 2 when it failed or was cancelled (then
  // Download_Result holds the code and ErrorMessage says what failed, naming the file).
  int Execute(const QString &sCommand, int iLineDelay, int iCharDelay, int iTimeOut, const QString &sMessage,
              const QString &sFileName);

  TPortDevice *Port() const { return FPort; }
  virtual void SetPort(TPortDevice *Value) { FPort = Value; }
  const QString &Command() const { return FCommand; }
  const QString &Message() const { return FMessage; }
  const QString &FileName() const { return FFileName; }
  int FileLength() const { return FFileLength; }
  void SetFileLength(int Value) { FFileLength = Value; }
  // The size the file list gave the item's own file (0: none), for this item only.
  void SetListedSize(int64_t Value) { FListedSize = Value; }
  // The line's speed in baud (0: unknown), for the longest an item may take.
  void SetBaudRate(int Value) { FBaudRate = Value; }
  int BlockLength() const { return FBlockLength; }
  int CharDelay() const { return FCharDelay; }
  int TimeOut() const { return FTimeOut; }
  int Download_Result() const { return FDownload_Result; }
  const QString &ErrorMessage() const { return FErrorMessage; }
  // What the item's protocol told of files that completed, one line each.
  const QStringList &Notes() const { return FNotes; }
  TOnDownloadFile OnDownloadFile;
  std::function<void(const TProtocolStatusLabels &)> OnStatus;
  // Called at every turn of the item's loop (a status window's Cancel is looked at there).
  std::function<void()> OnIdle;
  const TProtocolStatusLabels &Labels() const { return FLabels; }

  // The status window's Cancel button.
  void CancelClick() { FCancel = true; }

protected:
  virtual std::unique_ptr<TOwnProtocol> MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) = 0;
  int FBlockLength = 131;

private:
  // the ".part" files
  bool OpenFile(int FileNo) override;
  bool WriteFile(QByteArrayView Data) override;
  bool CloseFile(int Code) override;
  bool FileOpen() const override { return FFile.isOpen(); }
  void Note(const QString &Text) override { FNotes << Text; }

  void Run();
  void DoActions(bool All);
  void UpdateStatus(bool Force);
  void Failed(const QString &Text, const QString &File);

  QPointer<TPortDevice> FPort;
  QString FCommand, FMessage, FFileName, FFileOpened, FErrorMessage;
  QStringList FNotes;
  int FFileLength = 0, FCharDelay = 0, FTimeOut = 20, FLineDelay = 0, FBaudRate = 0;
  int64_t FListedSize = 0;
  int FDownload_Result = -1;
  bool FCancel = false;
  QFile FFile;
  std::unique_ptr<TOwnProtocol> FProtocol;
  TProtocolStatusLabels FLabels;
  uint64_t FUpdated = 0;
};

// "Binary": the logger's memory as one raw stream after a "Logger Firmware" line.
class TBinary_Protocol : public TCustom_Protocol {
public:
  explicit TBinary_Protocol(TComponent *AOwner = nullptr) : TCustom_Protocol(AOwner) { FBlockLength = 128; }

protected:
  std::unique_ptr<TOwnProtocol> MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) override;
};

// "Kmodem", "KmodemYQV", "KmodemKQW": files in 128-byte blocks, led by the logger.
class TKModem_Protocol : public TCustom_Protocol {
public:
  using TCustom_Protocol::TCustom_Protocol;

protected:
  std::unique_ptr<TOwnProtocol> MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) override;
};

// "KmodemJWC": the level recorder's request/response download of one file.
class TQHTJWC_Protocol : public TCustom_Protocol {
public:
  using TCustom_Protocol::TCustom_Protocol;

protected:
  std::unique_ptr<TOwnProtocol> MakeProtocol(TOwnProtocolSink &Sink, TOwnProtocolSettings Settings) override;
};

// The words of a result code, as the status window and error boxes show them.
QString OwnProtocolErrorText(int Code);
