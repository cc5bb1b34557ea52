#pragma once
// Recording an instrument's live output: the framer that writes each packet to the raw recording
// file of the moment and parses it into a record of the data file being built, and the wizard in
// which the user sets a recording up.
#include "ksConnectionWizard.h"
#include "ksFileNaming.h"
#include "ksFiles.h"
#include "ksPackets.h"
#include "tqDelimiters.h"
#include "tqFixedWidths.h"
#include "tqNMEA.h"
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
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

// A GPS fix stamps live data (records, rapid-mode headers) only while at most 10 s old, on its
// full UTC date and time.
bool GPSFixFresh(const TGGA &Fix);

using TOnFileOpen = TEvent<TObject *, const QString &>;
using TOnRecordingError = TEvent<TObject *, const QString &>;

class TksRecordingPacket : public TksInstrumentPacket {
public:
  explicit TksRecordingPacket(TComponent *AOwner = nullptr);
  ~TksRecordingPacket() override;

  // The name the next packet would go to now; asking moves nothing on.
  QString FileName();
  void SetFileName(const QString &Value);
  const TksFileNaming &FileNaming() const { return FFileNaming; }
  void SetFileNaming(const TksFileNaming &Value);
  TksTimeStamp TimeStamp;
  void SetTimeStamp_Enabled(bool Value) { TimeStamp.Enabled = Value; }
  void SetTimeStamp_Format(const QString &Value) { TimeStamp.Format = Value; }
  void SetTimeStamp_Delimiter(const QString &Value) { TimeStamp.Delimiter = Value; }
  bool TempFile = false;
  // No field was named (a recording from the command line): each field of a delimited or
  // name=value line gets a column, named as the wizard names new ones ("Column 0", ...).
  bool NameFields = false;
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
  // The fields of the last line.
  TStrings *Values() const;
  void SetValues(const TStrings *Value);
  TStrings *Columns() const { return FColumns.get(); }
  void SetColumns(const TStrings *Value);

  bool Open();
  void Close();
  // Raises, naming the value, when the naming cannot give a file: a number format that names
  // every file alike, or a first folder that cannot be made or written. Called before a
  // recording starts, so nothing records into a place the user never sees.
  void CheckFileTarget();
  // One packet into one record of the active file, appended to that file on disk.
  void AddDataLine(TObject *Sender, const QByteArray &sData, TDateTime dDateTime);

  // Write failures. Nothing received is dropped: raw bytes that could not be written wait in
  // memory and go out first once a file takes them (the same folder later, or another one after
  // SetFileNaming); records stay in the data file in memory and reach its disk copy the same way.
  // A failure is told at once, through OnError or else a modeless error box, once per error
  // state: again only after a write got everything out.
  TOnRecordingError OnError;
  const QString &LastError() const { return FLastError; }
  int WriteFailures() const { return FWriteFailures; }
  qsizetype PendingBytes() const { return FPending.size() + FRawOut.size(); }
  // The raw file the recording writes now.
  const QString &RawFileName() const { return FFileName; }
  // Raw bytes still waiting after Close: written to the raw file (opened again for them), or
  // into another file; false while they still wait (LastError says why).
  bool WritePending() { return WritePendingTo(FFileName); }
  bool WritePendingTo(const QString &FileName);
  int RowsOnDisk() const { return FRowsOnDisk; }

protected:
  void DoPacket(const QByteArray &Value) override;
  void DoTail(const QByteArray &Value) override;
  // The lines of one delivery go to each file in one write.
  void PacketsDone() override;
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  QString NextRecordingFileName(TDateTime DateTime);
  // Names the file for DateTime by the naming and opens it; false when no file could be had
  // (the bytes then wait in memory).
  bool OpenNamed(TDateTime DateTime);
  // Received bytes still waiting for their packet's end go into the raw file as they are,
  // opening it when none is open yet.
  void WriteUnframed();
  void ColumnsChanged(TObject *Sender);
  void InstrumentConnected(TObject *Sender);
  void InstrumentDisconnected(TObject *Sender);
  // Stops hearing of FWatched's connections and lends, and forgets it.
  void Unwatch();
  // After a connection or a break, or joined where nothing was heard since the connection.
  void BeginAfterBreak(uint64_t QuietSinceMs = UINT64_MAX);
  void AddRecord(const QByteArray &Line, TDateTime DateTime);
  // Lines held back (a possible reply) given up as records: the recording ends, changes file or
  // leaves its instrument.
  void ReleaseHeld();
  // A held line shaped as the last record (numbers where it had numbers), or numbers only.
  bool LikeARecord(const QByteArray &Line) const;
  QByteArray FLastRecord;
  // NameFields: columns for the fields of the line in hand that have none yet.
  void NameNewFields();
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
  QString FDataName; // FFile's name, for a word when it is freed under the recording
  std::unique_ptr<TStringList> FValues, FColumns;
  // A delimited line's fields as places in FFieldText: their strings are made only when Values()
  // is asked for them, not for every line recorded.
  QString FFieldText;
  std::vector<std::pair<qsizetype, qsizetype>> FFieldPlaces;
  mutable bool FValuesPending = false;
  int ValueCount() const { return FValuesPending ? int(FFieldPlaces.size()) : FValues->Count(); }
  std::unique_ptr<TNMEAStrings> FNMEA;
  TksColumn *FDateTime = nullptr, *FStationID = nullptr;
  qint64 FLastLine = 0;
  std::unique_ptr<TNotifyEvents> FOnDataLine;
  TksGPSPacket *FGPS = nullptr;
  TCustomInstrument *FWatched = nullptr;
  TksAnswerFilter FAnswers; // the instrument's echo, replies and prompt are no records
  QList<QByteArray> FLines;
  // Where the first line after joining the instrument's stream begins, as the bytes received
  // before tell: at a line start, or cut (the stream was mid-line). Where nothing was received
  // since the connection, the framer's quiet tells it (MidStream).
  enum class TFirstLine { Whole, Cut };
  TFirstLine FFirstLine = TFirstLine::Whole;
  // Joined between the parts of an end string (the CR of a CR LF came before): its rest.
  QByteArray FEndRest;
  // the rest of a cut line since the break: its stamp written, the log told
  bool FTailBegun = false, FTailTold = false;

  QByteArray FPending;              // raw bytes a failed write left, in order
  QByteArray FRawOut;               // raw bytes of the delivery in hand
  qint64 FRawEnd = 0, FDataEnd = 0; // the open files' sizes
  bool FBatching = false;           // inside a delivery: the writes wait for its end
  int FRowsOnDisk = 0;              // records of the active file on its disk copy
  int FDirtyFrom = INT_MAX;         // first record changed since the disk copy was written
  std::deque<qint64> FRowStarts;    // where the last records on disk begin
  QString FLastError;               // the last failure; cleared by a write that gets everything out
  bool FInError = false;            // a failure was told and nothing has been written out since
  int FWriteFailures = 0;
  std::unique_ptr<TWaitBox> FErrorBox;
};

// The recording the command line asks for (framing, naming, time stamp), refused with a message
// naming the value, before anything records, when its naming cannot give a file. The caller
// attaches it to its instrument.
std::unique_ptr<TksRecordingPacket> NewCommandLineRecording(const TksPacketDetails &Packet,
                                                            const TksFileNaming &Naming, const TksTimeStamp &Stamp);

// Minutes of an "Every:" text: "Hour", "Day", "Week", "Month", or a number with an optional unit
// letter (m, h, d); 0 when it cannot be read.
int RecordingPeriodMinutes(const QString &Text);

// The recording set-up: connection, mode, record format with a live preview of the instrument's
// lines, time stamp and GPS options, and the naming of the recorded files. It records nothing.
class TwizRecord : public TCustomConnectionWizard {
  Q_OBJECT
public:
  explicit TwizRecord(QWidget *AOwner = nullptr);
  ~TwizRecord() override;

  TTabSheet *Mode_Page, *Format_Page, *Delimited_Page, *Fixed_Page, *NMEA_Page, *Options_Page, *Files_Page;
  QRadioButton *Mode_TimeSeries, *Mode_Profiling, *Mode_Rapid;
  QLabel *Mode_TimeSeries_Label, *Mode_Profiling_Label, *Mode_Rapid_Label, *Mode_Configuration_Warning;
  QWidget *Format_Options;
  TtqComboBox *Format, *Format_Type, *Record_Start, *Record_End;
  QWidget *Delimiters_Panel;
  TDelimitersFrame *Delimiters_Frame;
  TFixedWidthFrame *Fixed_Frame;
  TtqGrid *Preview_Grid, *Fixed_Preview_Grid, *Columns_Grid;
  TtqGrid *NMEA_Grid;
  QTreeWidget *NMEA_Tree;
  QToolButton *NMEA_Add, *NMEA_AddAll, *NMEA_Remove, *NMEA_Clear;
  QPushButton *NMEA_Scan;
  QCheckBox *NMEA_Checksums;
  QWidget *TimeStamp_Panel, *Profiling_Panel, *Rapid_Panel;
  QCheckBox *TimeStamp;
  TtqComboBox *TimeStamp_Format, *TimeStamp_Delimiter;
  QCheckBox *Profiling_Sound, *Profiling_Prompt, *GPS_Record;
  QLineEdit *Profiling_Start_Depth, *Rapid_Delay;
  QLabel *Rapid_Memory_Warning;
  QWidget *File_Naming_Panel;
  TtqComboBox *File_Path, *File_Periodic_Every;
  QToolButton *File_Path_Button;
  QLineEdit *File_SubFolder, *File_Name_Prefix, *File_Name_Suffix, *File_Name_Index, *File_Index_Format,
      *File_DateTime_Format, *File_MaxRecords;
  QRadioButton *File_Periodic, *File_StartTime, *File_Auto_Number;
  QLabel *File_Periodic_Label, *File_Example;

  // Shows or hides the format options, enables the modes Modes allows, and runs the wizard.
  bool Execute(bool ShowFormat, TRecordingModes Modes);
  // What Execute sets before the run.
  void SetModes(bool ShowFormat, TRecordingModes Modes);

  // ---- results ----
  TksFormatType FormatType();
  QString Delimiters() const;
  QChar QuoteChar() const;
  TParseOptions ParseOptions() const;
  TIntegerArray ColWidths() const;
  QString NMEAStrings() const;
  TksFileNaming FileNaming() const;
  TStrings *Columns();
  QString FileExt = QStringLiteral("txt");
  TksColumns *ColumnList() const { return FColumns.get(); }
  // A record format given back (a workspace's): the columns, their format and delimiters while
  // the generic format is chosen; nil forgets it.
  void SetStoredColumns(const TksColumns *Value);
  TStrings *PreviewRows() const { return FRows.get(); }
  TNMEAStrings *NMEAList(int Index) const { return FNMEA[Index].get(); }

  // ---- page flow ----
  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void FormHide(TObject *Sender) override;
  void NextExecute(TObject *Sender) override;
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;
  void FormSave(TObject *Sender) override;
  void ApplyInstrumentNode(const TXMLNode &Node) override;
  void InstrumentTypeLoaded(const QString &Name) override;

  // ---- handlers ----
  void Format_Update(TObject *Sender);
  void Format_Change(TObject *Sender);
  void Format_Type_Change(TObject *Sender);
  void Mode_Change(TObject *Sender);
  void File_Change(TObject *Sender);
  void Preview_Packet(TObject *Sender, const QByteArray &Value);
  void Preview_Update();
  void Preview_Clear();
  void NMEA_Select(const QString &Leader);
  void NMEA_Unselect(const QString &Leader);
  void NMEA_Update();
  void NMEA_ScanClick(TObject *Sender);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void BuildPages();
  bool NMEA_Drag(QWidget *From, QEvent *Event);
  QStringList SplitRow(int Row);
  QString CellText(int Col, const QString &Field) const;
  void Preview_GetCell(TObject *Sender, int ACol, int ARow, QString &Value);
  void Columns_GetCell(TObject *Sender, int ACol, int ARow, QString &Value);
  void Columns_SetCell(TObject *Sender, int ACol, int ARow, const QString &Value);
  void NMEA_GetCell(TObject *Sender, int ACol, int ARow, QString &Value);
  void SetFormatOptionsShown(bool Value);

  std::unique_ptr<TksColumns> FColumns;
  std::unique_ptr<TksColumns> FStoredColumns;
  void ApplyStoredColumns();
  std::unique_ptr<TStringList> FRows;
  std::vector<QStringList> FSplits; // each preview row's fields, cut on first display
  std::vector<bool> FSplit;
  std::unique_ptr<TNMEAStrings> FNMEA[3]; // definitions, received, selected
  bool FNMEA_Scanning = false;
  TXMLNode FFormatsXML;
  std::unique_ptr<TksInstrumentPacket> FPacket;
  bool FShowFormat = true;
  bool FModeEnabled = true;
  bool FRapidAllowed = false;
  int FChanging = 0;
  bool FBuilt = false; // the handlers wait for the whole form
  // "File Index:" as typed or given, and as last settled on a free name: the search starts from
  // the first each time, so a number raised past one folder's files is not kept for another.
  QString FIndexAsked, FIndexSettled;
  std::unique_ptr<TStringList> FColumnNames;
  // A sentence being dragged between the received grid and the selected tree.
  QString FDragLeader;
  QPoint FDragStart;
  bool FDragging = false;
};
