#pragma once
// Data files in memory: columns of Double cells with their record format, derived seawater
// columns, row filters, the file model and the project's file list, and the file streams the
// readers and writers use.
#include "Classes.h"
#include "Component.h"
#include "LargeMemory.h"
#include "Streams.h"
#include "SysUtils.h"
#include "ksCommon.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include "tqNMEA.h"
#include "tqProgress.h"
#include "tqXML.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <vector>

// ---- Seawater quantities ----
// Pressure in dbar, temperature in °C (ITS-90), conductivity in mS/cm, salinity in PSU.

double PressureToDepth(double Pressure, double Latitude);
double SoundSpeedUNESCO(double Temperature, double Pressure, double Salinity);
double CalcSoundSpeed(double Temperature, double Pressure, double Salinity);
double SeawaterDensity(double Temperature, double Pressure, double Salinity); // kg/m³, -32768 when undefined
double SalinityFromConductivity(double Temperature, double Pressure, double Conductivity);
float SalinityFromSoundSpeed(float Temperature, float Pressure, float SoundVelocity);

// ---- Filters ----

// Hides the rows whose value in Column lies outside Range (-32768 = that bound is not set).
struct TksFilter {
  QString Column;
  TRangeRec Range;

  void Clear();
  void Add(double Value);
  bool Valid() const;
  bool Equals(const TksFilter &Value) const;
};

// At most one filter per column (case-insensitive), in the order first added. Copied by value.
class TksFilters {
public:
  int Add(const TksFilter &Value);
  void Delete(int Index);
  void Delete(const QString &Column);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  int IndexOf(const QString &Column) const;
  TksFilter GetItem(int Index) const;
  TksFilter Items(int Index) const { return GetItem(Index); }
  TksFilter Find(const QString &Column) const;
  TksFilter Find(const QString &Column, const TksFilter &Default) const;
  TXMLNode SaveToXML(const TXMLNode &Root) const;
  TXMLNode LoadFromXML(const TXMLNode &Root);

private:
  std::vector<TksFilter> FItems;
};

// ---- Columns and record formats ----

// TksFormatType and FormatTypeNames come with the catalog (ksCommon.h).

using TksColumnData = std::vector<double, TLargeAllocator<double>>;

struct TksColumnStatistics {
  double Min = MissingDouble, Max = MissingDouble, Avg = MissingDouble, HarmonicAvg = MissingDouble,
         StdDev = MissingDouble;
  int Count = 0, Missing = 0;
};

class TksColumn;
class TksFile;
// Makes a column of one class (the virtual constructor of a column class).
using TksColumnClass = TksColumn *(*)(TComponent *AOwner);
template <class T> TksColumnClass ColumnClassOf() {
  return [](TComponent *AOwner) -> TksColumn * { return new T(AOwner); };
}

// Column types that hold a date or part of one, and those that hold a time of day.
inline bool IsDateType(TNMEADataType t) {
  return t == ntDateTime || t == ntDate || t == ntDay || t == ntMonth || t == ntYear;
}
inline bool IsTimeType(TNMEADataType t) {
  return t == ntTime || t == ntHour || t == ntMinute || t == ntSecond || t == ntMilliSecond;
}

// One column of a data file: title, units, type, formats and the cells (-32768 = no value).
class TksColumn : public TComponent {
public:
  explicit TksColumn(TComponent *AOwner = nullptr);
  TksColumn(TComponent *AOwner, const QString &Title, const QString &Units, TNMEADataType DataType);

  // Title, units, type, start and width; not formats, cells or flags.
  virtual void Assign(const TksColumn *Source);

  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &Value); // infers the type
  const QString &Units() const { return FUnits; }
  void SetUnits(const QString &Value) { FUnits = Value; }
  TNMEADataType DataType() const { return FType; }
  void SetDataType(TNMEADataType Value) { FType = Value; }
  int ColStart() const { return FStart; }
  void SetColStart(int Value) { FStart = Value; }
  int ColWidth() const { return FWidth; }
  void SetColWidth(int Value) { FWidth = Value; }
  const QString &Format() const { return FFormat; }
  void SetFormat(const QString &Value) { FFormat = Value; }
  const QString &ImportFormat() const { return FImportFormat; }
  void SetImportFormat(const QString &Value) { FImportFormat = Value; }
  // Changed since the file was last saved or loaded (statistics have their own staleness).
  bool Modified() const { return FModified; }
  bool Calculated() const { return FCalculated; }

  // The cell at Index; -32768 outside the cells. Derived columns compute it.
  virtual double GetData(int Index) const;
  double Data(int Index) const { return GetData(Index); }
  const TksColumnData &Cells() const { return FData; }
  // Over the file's rows (all cells for a column outside a file), recomputed when stale.
  const TksColumnStatistics &GetStatistics() const;
  const TksColumnStatistics &Statistics() const { return GetStatistics(); }
  void UpdateStatistics() const;
  QString Formatted(double Value) const;

  TksFile *OwnerFile() const;

protected:
  friend class TksFile;
  friend class TksColumns;
  virtual bool StoresCells() const { return true; }
  bool StatisticsStale() const;
  TksColumnData FData;
  bool FModified = false;
  bool FCalculated = false;

private:
  QString FTitle, FUnits;
  TNMEADataType FType = ntUnknown;
  mutable TksColumnStatistics FStats;
  mutable bool FStatsStale = true;
  mutable int FStatsRows = -1;
  mutable quint64 FStatsVersion = 0;
  int FStart = MissingValue, FWidth = MissingValue;
  QString FFormat, FImportFormat;
};

// A derived column: values are computed from other columns of the same file, never stored.
class TksCalculatedColumn : public TksColumn {
public:
  using TksColumn::TksColumn;

protected:
  bool StoresCells() const override { return false; }
  // Sets a source reference and watches it, so a freed source reads as absent.
  void SetSource(TksColumn *&Field, TksColumn *Value);
  void DropSource(TksColumn *&Field, TComponent *AComponent);
};

// The columns of a data file or live source, with the record format of that source.
class TksColumns : public TCustomComponentList {
public:
  explicit TksColumns(TComponent *AOwner = nullptr);

  void Assign(const TksColumns &Source);
  void Assign(const TksFile &Source);
  void Assign(const TStrings &Source);

  TksColumn *Add(TksColumn *Item); // nil adds a new empty column
  TksColumn *Add(const QString &sName);
  TksColumn *Items(int Index) const; // nil out of range
  void SetItems(int Index, TksColumn *Value);
  QString GetItemName(int Index) const override;
  // The column a view bound to: Index when that column has the title (any case), else the
  // first column of the title (a binding saved before positions were kept, or made for
  // another file); -1 when no column has it.
  int ColumnOf(const QString &Title, int Index = -1) const;
  TComponent *Owner() const { return FOwner; }

  TksFormatType FormatType() const { return FFormatType; }
  void SetFormatType(TksFormatType Value) { FFormatType = Value; }
  const TSysCharSet &DelimiterList() const { return FDelimiters; }
  QString GetDelimiters() const;
  void SetDelimiters(const QString &Value);
  QString Delimiters() const { return GetDelimiters(); }
  QChar Delimiter() const { return FDelimiter; }
  void SetDelimiter(QChar Value) { FDelimiter = Value; }
  QChar QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(QChar Value) { FQuoteChar = Value; }
  TParseOptions ParseOptions() const { return FParseOptions; }
  void SetParseOptions(TParseOptions Value) { FParseOptions = Value; }
  int ColStarts(int Index) const;
  void SetColStart(int Index, int Value);
  TIntegerArray GetColWidths() const;
  void SetColWidths(const TIntegerArray &Value);
  TIntegerArray ColWidths() const { return GetColWidths(); }

  TXMLNode SaveToXML(const TXMLNode &Root) const;
  TXMLNode LoadFromXML(const TXMLNode &Root);

private:
  TComponent *FOwner;
  TksFormatType FFormatType = ftDelimited;
  TSysCharSet FDelimiters;
  QChar FDelimiter = u'\t';
  QChar FQuoteChar;
  TParseOptions FParseOptions;
};

// ---- Derived seawater columns ----

class TksDepthColumn : public TksCalculatedColumn {
public:
  explicit TksDepthColumn(TComponent *AOwner = nullptr) : TksCalculatedColumn(AOwner) {}
  double GetData(int Index) const override;
  TksColumn *Pressure() const { return FPressure; }
  void SetPressure(TksColumn *Value) { SetSource(FPressure, Value); }
  double Latitude() const { return FLatitude; }
  void SetLatitude(double Value) { FLatitude = Value; }
  double Gravity() const { return FGravity; }
  void SetGravity(double Value) { FGravity = Value; }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  TksColumn *FPressure = nullptr;
  double FLatitude = MissingDouble;
  double FGravity = MissingDouble;
};

class TksSalinityColumn : public TksCalculatedColumn {
public:
  explicit TksSalinityColumn(TComponent *AOwner = nullptr) : TksCalculatedColumn(AOwner) {}
  double GetData(int Index) const override;
  TksColumn *Temperature() const { return FTemperature; }
  void SetTemperature(TksColumn *Value) { SetSource(FTemperature, Value); }
  TksColumn *Pressure() const { return FPressure; }
  void SetPressure(TksColumn *Value) { SetSource(FPressure, Value); }
  TksColumn *Conductivity() const { return FConductivity; }
  void SetConductivity(TksColumn *Value) { SetSource(FConductivity, Value); }
  TksColumn *SOS() const { return FSOS; }
  void SetSOS(TksColumn *Value) { SetSource(FSOS, Value); }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  TksColumn *FTemperature = nullptr, *FPressure = nullptr, *FConductivity = nullptr, *FSOS = nullptr;
};

// A quantity computed from temperature, pressure and salinity columns.
class TksTPSColumn : public TksCalculatedColumn {
public:
  using TksCalculatedColumn::TksCalculatedColumn;
  TksColumn *Temperature() const { return FTemperature; }
  void SetTemperature(TksColumn *Value) { SetSource(FTemperature, Value); }
  TksColumn *Pressure() const { return FPressure; }
  void SetPressure(TksColumn *Value) { SetSource(FPressure, Value); }
  TksColumn *Salinity() const { return FSalinity; }
  void SetSalinity(TksColumn *Value) { SetSource(FSalinity, Value); }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  // The three inputs of row Index; false when one is absent or missing.
  bool Inputs(int Index, double &T, double &P, double &S) const;

private:
  TksColumn *FTemperature = nullptr, *FPressure = nullptr, *FSalinity = nullptr;
};

class TksDensityColumn : public TksTPSColumn {
public:
  explicit TksDensityColumn(TComponent *AOwner = nullptr) : TksTPSColumn(AOwner) {}
  double GetData(int Index) const override;
};

class TksSoundSpeedColumn : public TksTPSColumn {
public:
  explicit TksSoundSpeedColumn(TComponent *AOwner = nullptr) : TksTPSColumn(AOwner) {}
  double GetData(int Index) const override;
};

// ---- Profile export ----

enum TksExportFormat {
  ksExportKestrane,
  ksExportNeptune,
  ksExportELAC,
  ksExportAMLcsv,
  ksExportHypack,
  ksExportReson,
  ksExportResonSimple,
  ksExportSonardyneSPI,
  ksExportSonardynePRO,
  ksExportCarisSVP,
  ksExportLumoSVP
};
constexpr int ExportFormatCount = 11;
extern const QStringList ExportFormatNames;   // display names
extern const QStringList ExportFormatEndings; // ".ksd", ".asvp", ... "_caris.svp", ".txt"

// What each format writes: delimiter, decimals, scale, column titles (ending at the first
// empty one; a title the file lacks that reads as a number is written as it stands) and locale.
struct TksExportPreset {
  QChar Delimiter;
  int Decimals = 3;
  double Scale = 1;
  std::array<QString, 7> Columns;
  QString Locale;
};
extern const std::array<TksExportPreset, ExportFormatCount> ExportPresets;

struct TksExportFormats {
  unsigned Bits = 0;
  TksExportFormats() = default;
  TksExportFormats(std::initializer_list<TksExportFormat> Formats) {
    for (auto f : Formats)
      Bits |= 1u << f;
  }
  bool Contains(TksExportFormat f) const { return Bits & (1u << f); }
};
using TksExportFormatPaths = std::array<QString, ExportFormatCount>;

struct TksExportOptions {
  TksCast Cast;
  QString Message;
  double Latitude = MissingDouble, Longitude = MissingDouble;
  QString Vessel;
  QChar DateOrder;                                      // "D", "M" or "Y"; anything else keeps the order
  QChar DateSeparator, TimeSeparator, DecimalSeparator; // null keeps the one in force
};

// ---- Data file model ----

class TksFileStream;

// The kinds of text data file, recognised by a tag at the start of a line.
enum TksTextFileKind : uint8_t {
  fkUnknown,
  fkRecorded,
  fkPreviousLocation,
  fkCalibratedAscii,
  fkLumo,
  fkSkelvorn,
  fkNMEA,
  fkNative
};

enum TksFileStateFlag { ksLoading = 1, ksLoaded = 2, ksRecording = 4 };
Q_DECLARE_FLAGS(TksFileState, TksFileStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TksFileState)

// One data file in memory: header, sensors, columns of cells, filters and change events.
class TksFile : public TComponent {
public:
  explicit TksFile(TComponent *AOwner = nullptr);
  // Names the file and takes its date and size from disk; nothing is loaded.
  TksFile(TComponent *AOwner, const QString &sFileName);
  ~TksFile() override;

  virtual void Assign(const TksFile *Source);
  void Clear();     // header, sensors and rows; columns stay
  void ClearData(); // rows only
  virtual void Cancel();

  const QString &FileName() const { return FFileName; }
  void SetFileName(const QString &Value) { FFileName = Value; }
  TDateTime FileDate() const { return FFileDate; }
  void SetFileDate(TDateTime Value) { FFileDate = Value; }
  qint64 FileSize() const { return FFileSize; }
  void SetFileSize(qint64 Value) { FFileSize = Value; }
  // Why its last load failed, for the file list; empty once a load succeeds.
  const QString &LoadFailure() const { return FLoadFailure; }
  void SetLoadFailure(const QString &Value) { FLoadFailure = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TksFileState State() const { return FState; }
  void SetState(TksFileState Value) { FState = Value; }

  TksHeaderStringList *Header() const { return FHeader.get(); }
  TksSensorList *Sensors() const { return FSensors.get(); }
  TksColumns *Columns() const { return FColumns.get(); }
  void SetColumns(const TksColumns *Value);
  QString GetColumnNames() const;
  QString ColumnNames() const { return GetColumnNames(); }
  void SetColumnNames(const QString &Value);
  void SetColumnNameList(const QStringList &Names);
  void SetUnitsLine(const QString &Value);
  QString GetColumnUnits(const QString &Name) const;
  void SetColumnUnits(const QString &Name, const QString &Units);
  void ShareColumnUnits(const QString &Title, QString Units);

  int DataCount() const { return FDataCount; }
  void SetDataCount(int N);
  int DataCapacity() const { return FDataCapacity; }
  void SetCapacity(int Value);
  // Room for Rows rows after the present ones whose cells the caller writes straight, e.g. on
  // several threads: one pointer per column to its first new cell (nil for a derived column).
  // The new cells are left unset until written; AddWrittenRows then counts the rows.
  std::vector<double *> CellsForRows(int Rows);
  void AddWrittenRows(int Rows);

  TksColumn *InsertColumn(int Index, const QString &sName, TNMEADataType ColumnType,
                          TksColumnClass ColumnClass = nullptr);
  TksColumn *InsertColumn(int Index, const QString &sName, TNMEADataType ColumnType, const QString &sUnits,
                          TksColumnClass ColumnClass = nullptr);
  TksColumn *AddColumn(const QString &sName, TNMEADataType ColumnType, TksColumnClass ColumnClass = nullptr);
  TksColumn *AddColumn(const QString &sName, TNMEADataType ColumnType, const QString &sUnits,
                       TksColumnClass ColumnClass = nullptr);
  bool AddCalculatedFields();
  // A column the file names derived: it keeps the values it was read with, and is written
  // derived again.
  void MarkCalculated(TksColumn *Column) {
    if (Column) Column->FCalculated = true;
  }
  // Units as the reader gives them: the averaging word off the title, then the column's own, the
  // catalog's, or those of the column or parameter the units name.
  void AddDefaultUnits();
  // Reads a raw instrument download with its side logs: rows read, -1 when of no known kind.
  int LoadRawFile(const QString &FileName, bool HeaderOnly, const TProgressEvent &Progress);

  const TksColumnData &GetDataColumn(int iCol) const;
  const TksColumnData &Data(int iCol) const { return GetDataColumn(iCol); }
  double GetValue(int iCol, int iRow) const;
  double Value(int iCol, int iRow) const { return GetValue(iCol, iRow); }
  double GetValueByName(const QString &Name, int iRow) const;
  void SetValue(int iCol, int iRow, double Value);
  void SetColumnValue(TksColumn *Column, int iRow, double Value);
  QString GetText(int iCol, int iRow) const;
  QString Text(int iCol, int iRow) const { return GetText(iCol, iRow); }
  void SetText(int iCol, int iRow, const QString &Text);
  // Numbers in Text use DecimalSeparator (an instrument's "." whatever the user's settings).
  void SetText(int iCol, int iRow, const QString &Text, QChar DecimalSeparator);
  // A plain decimal (sign, digits, one separator) into a column that takes numbers as they
  // stand, as SetText would; false, and nothing set, for any other text or column.
  bool SetPlainNumber(int iCol, int iRow, QStringView Text, QChar DecimalSeparator);
  QString GetRow(int iRow) const;
  QString Row(int iRow) const { return GetRow(iRow); }
  // Records From..To as GetRow gives them, each with CR LF, appended to Out in the system's code
  // page; Starts (when given) gets the offset in Out where each begins.
  void AppendRows(int From, int To, QByteArray &Out, std::vector<qint64> *Starts = nullptr) const;
  TksColumnStatistics GetStatistics(int iCol) const;
  TksColumnStatistics GetStatistics(const TksColumn *Column) const;

  // Writes the profile in one export format; the number of data lines written, or -1 when it
  // stopped before writing (a target being recorded, nothing in the chosen cast).
  int Export(const QString &sFileName, TksExportFormat Format, const TksExportOptions &Options,
             const TProgressEvent &Progress = nullptr);
  // Each format of Formats to its own target, in format order; the sum of their results.
  int Export(TksExportFormats Formats, const TksExportFormatPaths &sFilePaths, const TksExportOptions &Options,
             const TProgressEvent &Progress = nullptr);

  TksColumn *GetFileIDColumn() const;
  TksColumn *GetStationIDColumn() const;
  TksColumn *GetDateTimeColumn() const;
  TksColumn *GetDepthColumn() const;
  TksColumn *FileIDColumn() const { return GetFileIDColumn(); }
  TksColumn *StationIDColumn() const { return GetStationIDColumn(); }
  TksColumn *DateTimeColumn() const { return GetDateTimeColumn(); }
  TksColumn *DepthColumn() const { return GetDepthColumn(); }
  int GetFileIDValue(int iRow) const;
  int GetStationIDValue(int iRow) const;
  TDateTime GetDateTimeValue(int iRow) const;
  double GetDepthValue(int iRow) const;
  int FileIDValue(int iRow) const { return GetFileIDValue(iRow); }
  int StationIDValue(int iRow) const { return GetStationIDValue(iRow); }
  TDateTime DateTimeValue(int iRow) const { return GetDateTimeValue(iRow); }
  double DepthValue(int iRow) const { return GetDepthValue(iRow); }

  // Unsaved changes. Reading statistics never clears this; a save or load does (SetModified). A
  // file being loaded has none.
  bool GetModified() const;
  bool Modified() const { return GetModified(); }
  void SetModified(bool Value);

  const TksFilters &Filters() const { return FFilters; }
  void SetFilters(const TksFilters &Value);
  bool GetFiltered(int iRow) const;
  bool Filtered(int iRow) const { return GetFiltered(iRow); }
  void DropFilteredCache() { FFiltered.clear(); }

  TNotifyEvents &OnColumnsChange() const { return *FOnColumnsChange; }
  TNotifyEvents &OnFiltersChange() const { return *FOnFiltersChange; }

  // Changes with every stored cell and row count; derived columns' statistics follow it.
  quint64 DataVersion() const { return FDataVersion; }

  // ---- native file, load and save ----
  // Writes the native file at the stream's end; false with nothing written when F is nil.
  bool SaveToFile(TksFileStream *F, bool HeaderOnly, const TProgressEvent &Progress);
  // Writes a complete new file, then backs up (or deletes) the old one and puts the new one in
  // its place; a failed backup leaves the old file untouched and raises.
  bool SaveToFile(const QString &sFileName, bool Backup, const TProgressEvent &Progress = nullptr);
  bool Save(const TProgressEvent &Progress = nullptr);
  // The reader's result; 0 when the file is being written or has no extension, -1 when it is
  // missing or a load is running.
  int LoadFromFile(const QString &sFileName, const TProgressEvent &Progress = nullptr);
  int Load(const TProgressEvent &Progress = nullptr);
  // Every text file: native, the instruments' text files, delimited text and NMEA logs.
  // The lines handled, -1 when the file does not exist.
  int LoadTextFile(const QString &FileName, bool HeaderOnly, const TProgressEvent &Progress);
  // FileName as an INI view (in memory). When it has Section, its Application separators are
  // put into the format settings and Section becomes the header.
  std::unique_ptr<TMemIniFile> ReadHeaderSection(const QString &FileName, const QString &Section);

protected:
  virtual void ColumnsChanged();
  void UpdateDepthColumn();
  void HeaderGetValue(TksHeaderKey Key, QString &Value);

private:
  void ColumnListChanged(TObject *Sender);
  void HeaderChanged(TObject *Sender);
  void HeaderGet(TObject *Sender, int Index, const QString &Name, QString &Value);
  void DataChanged(int iRow);
  TksColumn *FindSpecial(int Which) const;

  QString FFileName;
  TDateTime FFileDate = 0;
  QString FLoadFailure;
  qint64 FFileSize = 0;
  bool FReadOnly = false;
  TksFileState FState;
  std::unique_ptr<TksHeaderStringList> FHeader;
  std::unique_ptr<TksSensorList> FSensors;
  std::unique_ptr<TksColumns> FColumns;
  mutable TksColumn *FSpecial[4] = {}; // File ID, Station ID, Date/Time, Depth
  mutable bool FSpecialKnown[4] = {};  // looked up since the columns last changed
  int FDataCount = 0;
  int FDataCapacity = 0;
  TksFilters FFilters;
  mutable std::vector<bool> FFiltered;
  std::unique_ptr<TNotifyEvents> FOnColumnsChange, FOnFiltersChange;
  quint64 FDataVersion = 1;
};

// Quillet's list of open data files; it owns them.
class TksFiles : public TCustomComponentList {
public:
  explicit TksFiles(TComponent *AOwner = nullptr) : TCustomComponentList(true), FOwner(AOwner) {}
  int Add(TksFile *Item); // nil adds a new empty file
  TksFile *Add(const QString &sFileName);
  TksFile *GetItems(int Index) const; // nil out of range
  TksFile *Items(int Index) const { return GetItems(Index); }
  void SetItems(int Index, TksFile *Value);
  QString GetItemName(int Index) const override;

private:
  TComponent *FOwner;
};

// ---- File streams ----

// Names of the files a TksFileStream has open for writing, each with its stream as object.
TStringList &WritingFiles();

// Appends ANSI lines to a file; the file is listed in WritingFiles while the stream is open.
class TksFileStream : public TStream {
public:
  // Without Append an existing file is deleted first. Raises EFOpenError when it cannot open.
  TksFileStream(const QString &sFileName, bool Append);
  ~TksFileStream() override;

  qint64 Read(void *Buffer, qint64 Count) override;
  qint64 Write(const void *Buffer, qint64 Count) override;
  qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;
  qint64 Size() override { return FFile.size(); }
  void SetSize(qint64 NewSize) override;
  using TStream::Write;

  // Each writes all its bytes or raises EWriteError; the result is the byte count.
  int Write(const QByteArray &Data);
  int WriteLine(const QString &Line);
  int WriteString(const QString &Key, const QString &Value);
  int WriteInteger(const QString &Key, int Value); // -32768 writes an empty value
  const QString &FileName() const { return FFileName; }

private:
  QString FFileName;
  QFile FFile;
};

// ---- Native file and load/save services ----

// What FloatToStrF(Value, ffFixed, 18, Digits) gives, appended to Out.
void AppendFixed(QString &Out, double Value, int Digits, QChar DecimalSeparator);
// The shortest fixed-notation text that reads back as exactly Value.
void AppendShortest(QString &Out, double Value, QChar DecimalSeparator);
// The "[Application]" block (or Section) of the native file; nothing without F or application.
void WriteApplicationHeader(TksFileStream *F, const QString &Section = QString());
// The same values into an INI-style file; always 0.
int WriteApplicationSection(TCustomIniFile *Ini, const QString &Section = QString());
// Raw downloads (a file, a folder or a mask) into native files; the names written, ";"-joined
// for a folder or mask. A save that fails gives no name.
QString TranslateDownloadedFiles(const QString &sSource, const QString &sDest);
// Whether Path holds a side log the program wrote of a download (its File section names the
// downloaded file), never a file of an instrument's of that name.
bool IsDownloadSideLog(const QString &Path);
// Where the side log of the downloaded file FileName is or goes: "<file>.log" where that is there,
// else "<stem>.log" unless a file of that name is no side log (an instrument's own text; then
// "<file>.log").
QString DownloadSideLogOf(const QString &FileName);
// Cuts a capture into "<name>.000".."<name>.099" by its "File ID:"/"File No:" lines.
void SplitTextFileByFileID(const QString &sFileName, QString &sFiles, const TOnDownloadFile &OnFile);
// An arithmetic expression (numbers, + - * /, ^, parentheses); 0 on any error.
double EvaluateExpression(const QString &Text);

// Reads a raw download through an 8193-byte window; numbers are big-endian.
class TksBinaryFile : public TObject {
public:
  static constexpr int BufferSize = 8193;
  TksBinaryFile(const QString &sFileName, unsigned Rights = fmShareDenyNone, unsigned Mode = fmOpenRead);
  ~TksBinaryFile() override;

  virtual void FillBuffer(qint64 Position);
  virtual qint64 Seek(qint64 Offset, TSeekOrigin Origin);

  int Read(void *Buffer, int Count);
  quint8 ReadByte();
  qint8 ReadShortInt();
  quint16 ReadWord();
  qint16 ReadSmallInt();
  quint32 ReadLongWord();
  qint32 ReadLongInt();
  double ReadSingle(); // a NaN reads as -32768
  QString ReadString(int Length);
  QByteArray ReadUntil(const QByteArray &Value);
  qint64 Position() const { return FPosition; }
  void SetPosition(qint64 P);
  qint64 Size() const { return FSize; }
  bool Eof() const { return FPosition >= FSize; }
  static void SwapWord(quint16 &Value);

private:
  std::unique_ptr<TFileStream> FStream;
  QByteArray FBuffer;
  int FBufferTotal = 0;
  qint64 FBufferPosition = 0;
  qint64 FSize = 0;
  qint64 FPosition = 0;
};

// ---- Raw downloads ----

// Recognises a raw download by its first bytes; Kind stays as it was otherwise.
void DetectRawFileKind(const QByteArray &Head, int Count, QString &Kind);
// "123Z" gives "123" and "Z": the digits up to the first other character after them.
void SplitNumberUnit(const QString &Text, QString &Number, QString &Letter);
