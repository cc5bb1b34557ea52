#pragma once
// Recording an instrument's live output: the framer that writes each packet to the raw recording
// file of the moment and parses it into a record of the data file being built, and the wizard in
// which the user sets a recording up.
#include "ksFileNaming.h"
#include "ksFiles.h"
#include "ksPackets.h"
#include "tqNMEA.h"
#include <climits>
#include <deque>
#include <memory>

class TWaitBox;

// The time-stamp prefix of recorded lines. Stamps are UTC, as the wizard's caption says.
struct TksTimeStamp {
  bool Enabled = false;
  QString Format;    // FormatDateTime pattern; empty is "YYYY-MM-DD HH:NN:SS"
  QString Delimiter; // between the stamp and the line; empty is a TAB
  TDateTime UTC = 0; // carried for the owners; no recording step reads it

  TDateTime AsDateTime() const;
  // The stamp of Value (now when 1.0 or less) followed by the delimiter.
  QString AsString(TDateTime Value) const;
};

enum TRecordingMode { rmUnknown, rmRecord, rmProfile, rmRapid, rmPrompt, rmSound, rmExternal };
using TRecordingModes = QFlags<TRecordingMode>;
extern const QStringList RecordingModeNames; // "Unknown", "Record", ...
inline TRecordingModes RecordingModes(std::initializer_list<TRecordingMode> Modes) {
  TRecordingModes r;
  for (TRecordingMode m : Modes)
    r |= TRecordingModes::fromInt(1 << m);
  return r;
}
inline bool HasMode(TRecordingModes Modes, TRecordingMode M) { return Modes.toInt() & (1 << M); }
extern const TRecordingModes AllowedRecordingModes; // Record, Rapid, External

using TOnFileOpen = TEvent<TObject *, const QString &>;
using TOnRecordingError = TEvent<TObject *, const QString &>;

class TksRecordingPacket : public TksInstrumentPacket {
public:
  explicit TksRecordingPacket(TComponent *AOwner = nullptr);
  ~TksRecordingPacket() override;

  // The name the next packet would go to now (moves the naming on as a packet would).
  QString FileName();
  void SetFileName(const QString &Value);
  const TksFileNaming &FileNaming() const { return FFileNaming; }
  void SetFileNaming(const TksFileNaming &Value);
  TksTimeStamp TimeStamp;
  void SetTimeStamp_Enabled(bool Value) { TimeStamp.Enabled = Value; }
  void SetTimeStamp_Format(const QString &Value) { TimeStamp.Format = Value; }
  void SetTimeStamp_Delimiter(const QString &Value) { TimeStamp.Delimiter = Value; }
  bool TempFile = false;
  TOnFileOpen OnFileOpen;
  QString NMEAStrings() const;
  void SetNMEAStrings(const QString &Value);
  void SetInstrument(TCustomInstrument *Value) override;
  TksFile *ActiveFile() const { return FFile; }
  void SetActiveFile(TksFile *Value);
  TNotifyEvents *OnDataLine() const { return FOnDataLine.get(); }
  TksGPSPacket *GPS() const { return FGPS; }
  void SetGPS(TksGPSPacket *Value);
  bool FileOpen() const { return FFileOpen; }
  void SetFileOpen(bool Value);
  TDateTime FileDate() const { return FFileDate; }
  int FileIndex() const { return FFileIndex; }
  int FileRecords() const { return FFileRecords; }
  TStrings *Values() const { return FValues.get(); }
  void SetValues(const TStrings *Value);
  TStrings *Columns() const { return FColumns.get(); }
  void SetColumns(const TStrings *Value);

  bool Open();
  void Close();
  // One packet into one record of the active file, appended to that file on disk.
  void AddDataLine(TObject *Sender, const QByteArray &sData, TDateTime dDateTime);

  // Write failures. Nothing received is dropped: raw bytes that could not be written wait in
  // memory and go out first once a file takes them (the same folder later, or another one after
  // SetFileNaming); records stay in the data file in memory and reach its disk copy the same way.
  // Each failure is told at once, through OnError or else a modeless error box, one at a time.
  TOnRecordingError OnError;
  const QString &LastError() const { return FLastError; }
  int WriteFailures() const { return FWriteFailures; }
  qsizetype PendingBytes() const { return FPending.size() + FRawOut.size(); }
  int RowsOnDisk() const { return FRowsOnDisk; }

protected:
  void DoPacket(const QByteArray &Value) override;
  // The lines of one delivery go to each file in one write.
  void PacketsDone() override;
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  QString NextRecordingFileName(TDateTime DateTime);
  void ColumnsChanged(TObject *Sender);
  void InstrumentDisconnected(TObject *Sender);
  void Flush();
  void FlushRaw();
  void WriteRows();
  void Failed(const QString &Message);
  void Succeeded();
  int ColumnOf(const QString &Name, bool &Units) const;
  // The file column of each field name (-1: none), looked up once per change of either list.
  const std::vector<std::pair<int, bool>> &FieldColumns();
  std::vector<std::pair<int, bool>> FFieldColumns;
  bool FFieldColumnsKnown = false;

  std::unique_ptr<TksFileStream> FFileRaw;
  bool FFileOpen = false;
  QString FFileName;
  TksFileNaming FFileNaming;
  int FFileRecords = 0;
  TDateTime FFileDate = 0;
  int FFileIndex = 0;
  std::unique_ptr<TksFileStream> FFileProcessed;
  TksFile *FFile = nullptr;
  std::unique_ptr<TStringList> FValues, FColumns;
  std::unique_ptr<TNMEAStrings> FNMEA;
  TksColumn *FDateTime = nullptr, *FStationID = nullptr;
  qint64 FLastLine = 0;
  std::unique_ptr<TNotifyEvents> FOnDataLine;
  TksGPSPacket *FGPS = nullptr;
  TCustomInstrument *FWatched = nullptr;

  QByteArray FPending;              // raw bytes a failed write left, in order
  QByteArray FRawOut;               // raw bytes of the delivery in hand
  qint64 FRawEnd = 0, FDataEnd = 0; // the open files' sizes
  bool FBatching = false;           // inside a delivery: the writes wait for its end
  int FRowsOnDisk = 0;              // records of the active file on its disk copy
  int FDirtyFrom = INT_MAX;         // first record changed since the disk copy was written
  std::deque<qint64> FRowStarts;    // where the last records on disk begin
  QString FLastError;               // the failure last told; cleared by a write that succeeds
  int FWriteFailures = 0;
  std::unique_ptr<TWaitBox> FErrorBox;
};
