#pragma once
// Shared services of the catalog layer: the wait that keeps the window alive, port records
// and their texts, name tables, settings-section writers, the locale switch, the "Debug" and
// "Internal" switches, and the settings and catalog module `Catalog`.
#include "Classes.h"
#include "Component.h"
#include "ImgList.h"
#include "IniFiles.h"
#include "Registry.h"
#include "SysUtils.h"
#include "tqColors.h"
#include "tqFunctions.h"
#include "tqNMEA.h"
#include "tqXML.h"
#include <QHash>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

// ---- process-wide switches and masks ----

extern bool DebugMode;      // the "Debug" switch was given
extern bool InternalMode;   // the "Internal" switch was given
extern QString DebugFolder; // with DebugMode: "Debug/" under the per-user data folder; else empty

// Rebuilt by every SetLocale from the current separators; writable by other parts.
extern QString LatLonMask; // "DD°MM" + decimal separator + "MMM'"
extern QString DateSeparatorText;
extern QString DateMask; // "yyyy/mm/dd" with the current date separator
extern QString TimeSeparatorText;
extern QString TimeMask;             // "hh:nn:ss" with the current time separator
extern QString TimeMaskMilliseconds; // TimeMask + decimal separator + "zzz"

// Takes the "Debug" and "Internal" switches out of the command line and sets the flags above.
// The program entry calls it once, after the application object exists.
void InitializeCommon();
// The folder of the program's own files (catalog, help); tests may point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString &Folder);

// ---- enumerations and name tables ----

enum TPortType { ptUnknown, ptRS232, ptBlueTooth, ptFSK, ptRadio, ptModem, ptTCP };
using TCOMPortType = TPortType; // ptRS232 .. ptRadio, the kinds of serial link
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };
enum TksCastDirection { ksCastDown, ksCastUp, ksCastBoth };
enum TksInputType {
  ksInput,
  ksRadio,
  ksCheckBox,
  ksBaud,
  ksTare,
  ksClock,
  ksFTP,
  ksPassword,
  ksGrid,
  ksButton,
  ksComplex
};

extern const QStringList PortTypeNames;
extern const QStringList COMPortTypeNames; // first entry for ptRS232
extern const QStringList ParityNames;
extern const QStringList StopBitsNames;
extern const QStringList DataBitsNames;
extern const QStringList FlowControlNames;
extern const QStringList CastDirectionNames;
extern const QStringList InputTypeNames;
extern const std::array<int, 29> BaudRates;

// ---- records ----

struct TCOMPortDetails {
  QString Device; // "COM3" or a device path such as "/dev/ttyUSB0"
  uint32_t BaudRate = 0;
  TParityBits Parity = prNone;
  // 8 data bits, no parity, 1 stop bit and no flow control unless a text says otherwise: a
  // cleared record must still talk to a usual instrument.
  TDataBits DataBits = dbEight;
  TStopBits StopBits = sbOneStopBit;
  TFlowControl FlowControl = fcNone;
  bool Equals(const TCOMPortDetails &Value) const; // flow control not compared
};

struct TTCPPortDetails {
  QString Host;
  int Port = 0;
  bool Equals(const TTCPPortDetails &Value) const;
};

struct TBLEPortDetails {
  QString Device; // the advertised name
  bool Equals(const TBLEPortDetails &Value) const;
};

struct TksCast {
  float Start = 0, Interval = 0;
  TksCastDirection Direction = ksCastDown;
};

enum TksStringWriteOption : unsigned { woAppend = 1, woSkipBlanks = 2, woDetect = 4 };
using TksStringWriteOptions = unsigned;

// Callbacks of memory downloads, raised by the download engine.
using TOnDownloadFile = TEvent<TObject *, const QString &, int, int, int>; // FileName, ErrorCode, FileIndex, FileCount
using TOnDownloadEvent = TEvent<TObject *, const QString &, const QString &>; // Action, Detail

// The port components of the instrument link describe themselves through this.
class TPortComponentDetails {
public:
  virtual ~TPortComponentDetails() = default;
  virtual TPortType PortComponentType() const = 0;              // ptRS232 or ptTCP
  virtual TCOMPortDetails COMPortDetails() const { return {}; } // a serial port's settings
  virtual TTCPPortDetails TCPPortDetails() const { return {}; } // a TCP client's server and port
};

// ---- waiting and dates ----

// Runs the event loop for the time given, by the injectable clock; a manual clock is moved on
// instead of waited for. Always true.
bool DelayWithMessages(int Milliseconds);
TDateTime ParseDateTimeText(const QString &Text, const QString &Mask, TDateTime Default);
// One character per byte, trimmed of blanks and control characters.
QString BytesToText(const char *Buffer, int Count);

// ---- name parsing ----

TPortType StrToPortType(const QString &Text);
int StrToParity(const QString &Text, int PrefixLen = 0);
int StrToDataBits(const QString &Text, int PrefixLen = 0);
int StrToStopBits(const QString &Text, int PrefixLen = 0);
int StrToFlowControl(const QString &Text, int PrefixLen = 0);
TCOMPortType StrToCOMPortType(const QString &Text, int PrefixLen = 0);
TksInputType StrToInputType(const QString &Text);

// ---- port texts ----

// "<device>:<baud>,<parity letter>,<data bits>,<stop bits>", as "COM3:115200,N,8,1".
QString FormatCOMPortText(const QString &Device, int BaudRate, const QString &Parity, const QString &DataBits,
                          const QString &StopBits, TFlowControl FlowControl = fcNone);
// A device is "COMn" (upper-cased) or a path beginning with "/dev/" (kept as it is).
TCOMPortDetails ParseCOMPortText(const QString &Text);
bool IsValidCOMPortText(const QString &Text);
QString FormatTCPAddress(const QString &Scheme, const QString &Host, int Port);
// Port is 0 where the text names no port from 1 to 65535 in decimal digits (DefaultPort where it
// names none): a larger number, a sign or hexadecimal is no port, never another one.
TTCPPortDetails ParseTCPAddress(const QString &Text, int DefaultPort);
// Whether Text names a host and a port from 1 to 65535; and the refusal of one that does not,
// naming the text as the user gave it.
bool IsValidTCPAddress(const QString &Text, int DefaultPort);
QString TCPAddressRefusal(const QString &Text);
QString FormatBLEAddress(const QString &Scheme, const QString &Device);
QString ExtractHostName(const QString &Text);
QString ExtractCOMDevice(const QString &Text);
TPortType PortTypeOfComponent(const TObject *Component);
QString DescribePortComponent(const TObject *Component);

// ---- settings sections ----

void WriteStringListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *List,
                            TksStringWriteOptions Options);
void WriteSectionValue(TCustomIniFile *IniFile, const QString &Section, const QString &Key,
                       TksStringWriteOptions Options, const QString &Value);

// ---- locale ----

// "GB" or "US" (any case); empty changes nothing; others raise. The masks are rebuilt.
void SetLocale(const QString &Name);
void SaveFormatSettings(TFormatSettings &Saved);
void RestoreFormatSettings(const TFormatSettings &Saved);

// ==== Record format types ====

enum TksFormatType { ftAll, ftDelimited, ftFixed, ftNMEA, ftKestrane };
extern const QStringList FormatTypeNames; // "All", "Delimited", "Fixed", "NMEA", "Kestrane"

// ==== Command codes and logger commands ====

class TksCode;
// The class of the codes a list creates (a descendant's factory); nullptr makes a TksCode.
using TksCodeClass = TksCode *(*)(TComponent *AOwner);

// One instrument command code with its description, type, format and allowed values.
class TksCode : public TComponent {
public:
  explicit TksCode(TComponent *AOwner = nullptr);
  ~TksCode() override;

  // A change of letter case alone is no change; every real change clears IsInherited.
  const QString &Code() const { return FCode; }
  void SetCode(const QString &Value);
  TStrings *Values() const { return FValues.get(); }
  void SetValues(const TStrings *Value);
  const QString &Description() const { return FDescription; }
  void SetDescription(const QString &Value);
  const QString &Format() const { return FFormat; }
  void SetFormat(const QString &Value);
  TNMEADataType DataType() const { return FDataType; }
  void SetDataType(TNMEADataType Value);
  bool User() const { return FUser; }
  void SetUser(bool Value);
  const QString &Example() const { return FExample; }
  void SetExample(const QString &Value);
  bool IsInherited() const { return FInherited; }
  void SetIsInherited(bool Value) { FInherited = Value; }

  int ValueCount() const { return FValues ? FValues->Count() : 0; }
  // The value part of line Index of Values (the whole line when it has no name); "" out of range.
  QString GetValue(int Index) const;
  QString Value(int Index) const { return GetValue(Index); }

  virtual TXMLNode SaveToXML(const TXMLNode &Node);
  virtual TXMLNode LoadFromXML(const TXMLNode &Node);
  // From a TksCode (IsInherited is not copied); any other source raises EConvertError.
  virtual void Assign(const TObject *Source);

  static TksCode *Create(TComponent *AOwner) { return new TksCode(AOwner); }

protected:
  QString FCode;
  std::unique_ptr<TStringList> FValues;
  QString FDescription;
  QString FFormat;
  TNMEADataType FDataType = ntUnknown;
  bool FUser = false;
  QString FExample;
  bool FInherited = false;
};

// Codes keyed by their text: sorted, duplicates ignored, owning its codes.
class TksCodeList : public TComponentStringList {
public:
  explicit TksCodeList(TComponent *AOwner = nullptr);

  using TStringList::Add;
  // The code of that text, or a new one of CodeClass made with the list's owner.
  TksCode *Add(const QString &Code, TksCodeClass CodeClass);
  // A nil object becomes a new TksCode; anything but a TksCode raises.
  int AddObject(const QString &Code, TObject *AObject) override;
  void InsertObject(int Index, const QString &Code, TObject *AObject) override;
  TksCode *GetItem(const QString &Code) const;
  TksCode *Items(const QString &Code) const { return GetItem(Code); }
  void SetItem(const QString &Code, const TksCode *AObject);
  TComponent *Owner() const { return FOwner; }

protected:
  // A line holding a code reads as the code's text; a line holding another component as its name.
  QString Get(int Index) const override;

private:
  TObject *CheckCode(const QString &Code, TObject *AObject);
  TComponent *FOwner;
};

struct TksCommand {
  QString Command;
  QString Message;
  bool Continuous = false;

  void Assign(const QString &sCommand, const QString &sMessage, bool bContinuous);
  bool Read(const TXMLNode &Node);
  bool Write(const TXMLNode &Node) const;
};

struct TksLoggerCommands {
  TksCommand List, Download, Rename, Delete, Clear;
  QString Protocol, Filter, DefaultExt;
  bool SplitFiles = false, Directories = false;
  QString ChDir;
  bool Sync = false;

  bool Read(const TXMLNode &Node);
};

extern const QStringList ProtocolNames;      // index = protocol number of the download engine
extern const QStringList LoggerCommandNames; // "List", "Download", "Rename", "Delete", "Clear"
int StrToProtocol(const QString &Text);
// A command text from the catalog: "[PAUSE]" (any case) becomes the character 16, then the
// character tokens are decoded.
QString DecodeCommandText(const QString &Text);

// ==== Configuration-page model ====

class QWidget;

// A named item of a configuration description.
class TksConfigCode : public TksCode {
public:
  explicit TksConfigCode(TComponent *AOwner = nullptr) : TksCode(AOwner) {}
  const QString &CodeName() const { return FCodeName; }
  void SetCodeName(const QString &Value) { FCodeName = Value; }
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

protected:
  QString FCodeName;
};

// An operating mode of the instrument.
class TksConfigMode : public TksConfigCode {
public:
  explicit TksConfigMode(TComponent *AOwner = nullptr) : TksConfigCode(AOwner) {}
  int Delay() const { return FDelay; }
  void SetDelay(int Value) { FDelay = Value; }
  const QString &Prompt() const { return FPrompt; }
  void SetPrompt(const QString &Value) { FPrompt = Value; }
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

private:
  int FDelay = 0;
  QString FPrompt;
};

// An item the wizard shows with a control of its own.
class TksConfigControl : public TksConfigCode {
public:
  explicit TksConfigControl(TComponent *AOwner = nullptr) : TksConfigCode(AOwner) {}
  int Height() const { return FHeight; }
  void SetHeight(int Value) { FHeight = Value; }
  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value; }
  int Padding() const { return FPadding; }
  void SetPadding(int Value) { FPadding = Value; }
  // The control built for the item; nil again once that control is freed.
  QWidget *Control() const;
  virtual void SetControl(QWidget *Value);
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

protected:
  void LoadControlValues(const TXMLNode &Node);
  void SaveControlValues(const TXMLNode &Node);

private:
  int FHeight = MissingValue, FWidth = MissingValue, FPadding = 0;
  QPointer<QWidget> FControl;
};

// An input: Get reads the value from the instrument, Put (the code) sets it, and the value is
// field Parameter of the reply split at Separator.
class TCustomConfigInput : public TksConfigControl {
public:
  explicit TCustomConfigInput(TComponent *AOwner = nullptr) : TksConfigControl(AOwner) {}
  static TksCode *Create(TComponent *AOwner) { return new TCustomConfigInput(AOwner); }
  TksInputType InputType() const { return FInputType; }
  void SetInputType(TksInputType Value) { FInputType = Value; }
  const QString &Get() const { return FGet; }
  void SetGet(const QString &Value) { FGet = Value; }
  const QString &Put() const { return Code(); }
  void SetPut(const QString &Value) { SetCode(Value); }
  int Parameter() const { return FParameter; }
  void SetParameter(int Value) { FParameter = Value; }
  const QString &Separator() const { return FSeparator; }
  void SetSeparator(const QString &Value) { FSeparator = Value; }
  QString Old, New; // the wizard's working values
  const QString &Default() const { return FDefault; }
  void SetDefault(const QString &Value) { FDefault = Value; }
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

protected:
  friend class TksConfigGrid; // reads its columns as inputs of type "Input" by default
  // The input part; TypeDefault is the type taken when the element gives none.
  void LoadInput(const TXMLNode &Node, const QString &TypeDefault);
  void SaveInput(const TXMLNode &Node);
  QString FDefault;

private:
  TksInputType FInputType = ksInput;
  QString FGet, FSeparator;
  int FParameter = 0;
};

class TksConfigInput : public TCustomConfigInput {
public:
  explicit TksConfigInput(TComponent *AOwner = nullptr) : TCustomConfigInput(AOwner) {}
  static TksCode *Create(TComponent *AOwner) { return new TksConfigInput(AOwner); }
  const QString &Units() const { return FUnits; }
  void SetUnits(const QString &Value) { FUnits = Value; }
  const QString &Confirmation() const { return FConfirmation; }
  void SetConfirmation(const QString &Value) { FConfirmation = Value; }
  double Minimum() const { return FMinimum; } // -32768: no limit
  void SetMinimum(double Value) { FMinimum = Value; }
  double Maximum() const { return FMaximum; }
  void SetMaximum(double Value) { FMaximum = Value; }
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

private:
  QString FUnits, FConfirmation;
  double FMinimum = MissingValue, FMaximum = MissingValue;
};

// A calibration or sampling input, shown by a frame of its own from its whole element.
class TksConfigComplex : public TCustomConfigInput {
public:
  explicit TksConfigComplex(TComponent *AOwner = nullptr) : TCustomConfigInput(AOwner) {}
  static TksCode *Create(TComponent *AOwner) { return new TksConfigComplex(AOwner); }
  const QString &XML() const { return FXML; }
  const QString &ComplexType() const { return FComplexType; }
  void SetComplexType(const QString &Value) { FComplexType = Value; }
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;
  // The element name it is written back under ("Calibration" or "Sampling").
  const QString &ElementName() const { return FElementName; }

private:
  QString FXML, FComplexType, FElementName;
};

// The items of a group in document order.
class TksConfigList : public TksCodeList {
public:
  explicit TksConfigList(TComponent *AOwner = nullptr);
  TksConfigCode *GetItem(int Index) const; // nil out of range or for another object
  using TksCodeList::GetItem;
};

class TCustomConfigGroup : public TksConfigControl {
public:
  explicit TCustomConfigGroup(TComponent *AOwner = nullptr);
  ~TCustomConfigGroup() override;
  TksConfigList *Items() const { return FItems.get(); }
  bool Vertical() const { return FVertical; }
  void SetVertical(bool Value) { FVertical = Value; }
  // The TksConfigInput built with Control, searched through the groups below; nil when none.
  TksConfigInput *FindInput(const QWidget *Control) const;
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

protected:
  void SaveItems(const TXMLNode &Node);

private:
  std::unique_ptr<TksConfigList> FItems;
  bool FVertical = false;
};

// A grid of values: one row of instrument text per line of Rows, one input per column.
class TksConfigGrid : public TCustomConfigGroup {
public:
  explicit TksConfigGrid(TComponent *AOwner = nullptr);
  ~TksConfigGrid() override;
  static TksCode *Create(TComponent *AOwner) { return new TksConfigGrid(AOwner); }
  TStrings *Rows() const { return FRows.get(); }
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value) { FFixedCols = Value; }
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int Value) { FFixedRows = Value; }
  TksConfigList *Columns() const { return Items(); }
  // Field Parameter of the row's text split at the column's Separator; "" outside the grid.
  QString GetCell(int iCol, int iRow) const;
  QString Cell(int iCol, int iRow) const { return GetCell(iCol, iRow); }
  void SetControl(QWidget *Value) override;
  TXMLNode SaveToXML(const TXMLNode &Node) override;
  TXMLNode LoadFromXML(const TXMLNode &Node) override;

private:
  void RowsChanged(TObject *Sender);
  std::unique_ptr<TStringList> FRows;
  int FFixedCols = 1, FFixedRows = 1;
};

class TksConfigGroup : public TCustomConfigGroup {
public:
  explicit TksConfigGroup(TComponent *AOwner = nullptr) : TCustomConfigGroup(AOwner) {}
  static TksCode *Create(TComponent *AOwner) { return new TksConfigGroup(AOwner); }
};

class TksConfigPage : public TCustomConfigGroup {
public:
  explicit TksConfigPage(TComponent *AOwner = nullptr) : TCustomConfigGroup(AOwner) {}
  static TksCode *Create(TComponent *AOwner) { return new TksConfigPage(AOwner); }
};

// The configuration pages of one instrument.
class TksConfigPages : public TksCodeList {
public:
  explicit TksConfigPages(TComponent *AOwner = nullptr);
  TksConfigPage *GetItem(int Index) const;
  using TksCodeList::GetItem;
  TksConfigInput *FindInput(const QWidget *Control) const;
  virtual TXMLNode SaveToXML(const TXMLNode &Root) const;
  virtual TXMLNode LoadFromXML(const TXMLNode &Root);
};

// ==== Header list and header keys ====

// Called while a line is read; may replace the value the caller sees.
using TksStringGet = TEvent<TObject *, int, const QString &, QString &>;

// Unsorted, case-insensitive name=value list with a value provider and XML and section forms.
class TksStringList : public TStringList {
public:
  TksStringList();

  int AddObject(const QString &S, TObject *AObject) override;
  int IndexOf(const QString &Value) const override;
  // The first line so named (a line without a separator is named by all of it); through an
  // index, so filling a list line by line stays linear in its length.
  int IndexOfName(const QString &Name) const override;
  // The text before the first separator of the raw line; "" without one or out of range.
  virtual QString GetLineName(int Index) const;

  QString GetValue(const QString &Name) const;
  void SetValue(const QString &Name, const QString &Value);
  QString GetValueFromIndex(int Index) const;
  void SetValueFromIndex(int Index, const QString &Value);
  QString Values(const QString &Name) const { return GetValue(Name); }
  void SetValues(const QString &Name, const QString &Value) { SetValue(Name, Value); }
  QString ValueFromIndex(int Index) const { return GetValueFromIndex(Index); }

  using TStrings::SaveToFile;
  void SaveToFile(TCustomIniFile *INIFile, const QString &Section, TksStringWriteOptions Options) const;
  TXMLNode SaveToXML(const TXMLNode &Root) const;
  TXMLNode LoadFromXML(const TXMLNode &Root);

  const TksStringGet &OnGet() const { return FOnGet; }
  void SetOnGet(TksStringGet Value) { FOnGet = std::move(Value); }

protected:
  QString Get(int Index) const override;
  void Put(int Index, const QString &S) override;
  void InsertItem(int Index, const QString &S, TObject *AObject) override;
  void Changing() override;
  QString RawLine(int Index) const; // the stored line, "" out of range
  // The first line with a separator whose name, without blanks and underscores, is the same
  // as Name's ignoring case; -1 when none.
  int IndexOfBareName(const QString &Name) const;

private:
  const std::vector<int> &Indexed(const QString &Name) const;
  void DropIndex() const;

  mutable bool FGetting = false;
  TksStringGet FOnGet;
  // Name without blanks and underscores, upper-cased -> its lines in order, for the first
  // FIndexed lines; lines without a separator also in FNoSeparator. Appending and a Put that
  // keeps the name keep it; any other change drops it, and the next lookup rebuilds it.
  mutable QHash<QString, std::vector<int>> FIndex;
  mutable std::vector<int> FNoSeparator;
  mutable int FIndexed = 0;
  mutable QChar FIndexSeparator;
  bool FKeepIndex = false; // the next change leaves every line's name as it is
};

enum TksHeaderKey {
  vhInstrument,
  vhDeviceSeries,
  vhDeviceType,
  vhSerialNumber,
  vhFirmware,
  vhLatitude,
  vhLongitude,
  vhSiteInfo,
  vhSamplingMode,
  vhSamplingRate,
  vhSamplingPeriod,
  vhAverageType,
  vhAveragePeriod,
  vhFileNumber,
  vhDensity,
  vhGravity,
  vhBattery,
  vhPressureTare,
  vhPressureTareMode,
  vhPressureTareTime,
  vhTimeStamp,
  vhTimeInterval,
  vhCustom
};

// Names of each key, the canonical one first (vhCustom has none), and the type of its value.
const QStringList &HeaderKeyNames(TksHeaderKey Key);
QString HeaderKeyName(TksHeaderKey Key); // the canonical name
TNMEADataType HeaderKeyType(TksHeaderKey Key);
// Blanks, "_", ":" and control characters do not count, nor does letter case.
bool HeaderNameToKey(const QString &Name, TksHeaderKey &Key);

// The header of a data file or instrument: the 22 key lines first, then custom lines.
class TksHeaderStringList : public TksStringList {
public:
  TksHeaderStringList();

  void Clear() override;
  using TksStringList::IndexOf;
  int IndexOf(TksHeaderKey Key) const;
  int IndexOfName(const QString &Name) const override;
  TksHeaderKey KeyOf(int Index) const;
  QString GetKey(TksHeaderKey Key) const;
  void SetKey(TksHeaderKey Key, const QString &Value);
  using TksStringList::SetValues;
  using TksStringList::Values;
  QString Values(TksHeaderKey Key) const { return GetKey(Key); }
  void SetValues(TksHeaderKey Key, const QString &Value) { SetKey(Key, Value); }

  int SerialNumber() const;
  int FileNumber() const;
  TDateTime TimeStamp() const;
  void SetTimeStamp(TDateTime Value);
  double TimeInterval() const; // seconds
  void SetTimeInterval(double Value);

protected:
  void Put(int Index, const QString &S) override;

private:
  void Refill() const; // an empty list gets its key lines
  mutable TDateTime FTimeStamp = 0;
  mutable double FTimeInterval = 0;
};

// ==== Sensors, calibration strings and value texts ====

struct TksCalibrationString {
  QString FText; // the text after the "=" of a name-value line
  int Coeffs = 0;
  std::vector<double> Coeff;
  bool Polynomial = false;

  const QString &Text() const { return FText; }
  void SetText(const QString &Text);
  double Calculate(double Value) const;
  void Reset();
};

enum TksCalibrationType { kscSystem, kscUser };

class TksSensor : public TObject {
public:
  TksSensor() = default;
  ~TksSensor() override;

  const QString &Name() const { return FName; }
  // Stored as the catalog's canonical name when the catalog exists.
  void SetName(const QString &Value);
  // Copies all but the system units and system calibration; other sources are ignored.
  void Assign(const TObject *Source);

  int Address = 0;
  int Parameter = 0;
  QString Sensor;
  std::array<QString, 2> Units;                    // by TksCalibrationType
  std::array<TksCalibrationString, 2> Calibration; // by TksCalibrationType
  int CalType = 0;
  double Offset = 0, Gain = 0;
  bool UseCal = false;

private:
  QString FName;
};

// One sensor per line; a line reads as the sensor's Name, or Sensor:Parameter without one.
class TksSensorList : public TStringList {
public:
  explicit TksSensorList(bool AOwnsObjects = true) : TStringList(AOwnsObjects) {}

  // "name=calibration": a new sensor of that name with that user calibration.
  int Add(const QString &S) override;
  using TStringList::Assign;
  void Assign(const TStrings &Source) override;
  TksSensor *GetSensor(int Index) const;
  TksSensor *Sensors(int Index) const { return GetSensor(Index); }
  TksCalibrationString GetCalibration(const QString &sParameter, TksCalibrationType iType) const;
  TksCalibrationString Calibration(const QString &sParameter, TksCalibrationType iType) const {
    return GetCalibration(sParameter, iType);
  }
  using TStrings::LoadFromFile;
  using TStrings::SaveToFile;
  bool LoadFromFile(const TCustomIniFile *INIFile, const QString &Section);
  bool SaveToFile(TCustomIniFile *INIFile, const QString &Section, TksStringWriteOptions Options) const;

protected:
  QString Get(int Index) const override;
};

// The averaging words by kind (0 "None" to 4 "StdDev"); the first word of a kind is its name.
extern const std::array<QStringList, 5> AveragingNames;
// The numbers of a "name=number ..." text, in order, names dropped; returns Strings.
TStrings *ExtractNamedValues(const QString &Text, TStrings *Strings);
// Recognises an averaging word ending the title: Rest is the title before it, Kind its kind.
bool ExtractAveragingSuffix(const QString &Title, QString &Rest, uint8_t &Kind);

// ==== Instrument catalog ====

enum TksInstrumentType { ksAllInstruments, ksConfigurable, ksDownloadable, ksSyncable, ksSeries };
struct TksInstrumentTypes {
  unsigned Bits = 0;
  TksInstrumentTypes() = default;
  TksInstrumentTypes(std::initializer_list<TksInstrumentType> Types) {
    for (auto t : Types)
      Bits |= 1u << t;
  }
  bool Contains(TksInstrumentType t) const { return Bits & (1u << t); }
};
enum TListGroupOption { goNone, goPrefix, goList };

// ---- the settings and catalog module ----

// Settings go to the per-user registry store rooted at "Software\Kestrane"; reads fall back to
// the INI file, then to the caller's default.
class TCatalog : public TComponent {
public:
  explicit TCatalog(TComponent *AOwner = nullptr);
  ~TCatalog() override;

  TIniFile *INIFile() const { return FINIFile.get(); }
  TRegistryIniFile *Registry() const { return FRegistry.get(); }
  // The program's shared icons, 16 x 16, and the same icons at 32 x 32; actions refer to them
  // by index. Components of the module.
  TImageList *Images_Standard() const { return FImages_Standard; }
  TImageList *Images_Large() const { return FImages_Large; }
  // The developer's icon export into a folder "Images" above or beside the program's folder;
  // does nothing without one.
  void ExportImages(const TActionList *Actions, bool Force);
  const QString &INIFileName() const { return FINIFileName; }
  const QString &INISection() const { return FINISection; }
  const QString &XMLPath() const { return FXMLPath; } // ends in "/"
  const QString &HelpFile() const { return FHelpFile; }

  // Section + "\" + Key, with "/" as "\" and doubled backslashes made single, names a value:
  // its last part is the value name, the rest the key. So "Export" + "Path", "" + "Export/Path"
  // and "Export\" + "Path" are the same value.
  // With Items, the numbered values of the key Section\Key are read into it (cleared first).
  QString ReadRegistryString(const QString &Section, const QString &Key, const QString &Default = QString(),
                             TStrings *Items = nullptr) const;
  int ReadRegistryInteger(const QString &Section, const QString &Key, int Default) const;
  double ReadRegistryFloat(const QString &Section, const QString &Key, double Default) const;
  bool ReadRegistryBoolean(const QString &Section, const QString &Key, bool Default) const;
  // With Items, its first 20 items become the numbered values of the key Section\Key, and
  // numbered values past them are deleted.
  void WriteRegistryString(const QString &Section, const QString &Key, const QString &Value,
                           const TStrings *Items = nullptr);
  void WriteRegistryInteger(const QString &Section, const QString &Key, int Value);
  void WriteRegistryFloat(const QString &Section, const QString &Key, double Value);
  void WriteRegistryBoolean(const QString &Section, const QString &Key, bool Value);
  bool RegistryItemExists(const QString &Section, const QString &Key) const;
  void DeleteRegistryItem(const QString &Section, const QString &Key);

  // The saved lists are read again from the store at every access and written whole at
  // every change.
  QString TCPAddress() const;
  void SetTCPAddress(const QString &Value);
  TStrings *TCPAddresses();
  void SetTCPAddresses(const TStrings *Value);
  QString TCPHost() const;
  TStrings *TCPHosts();
  int TCPPort() const;
  TStrings *TCPPorts();
  QString BLEDevice() const;
  void SetBLEDevice(const QString &Value);
  TStrings *BLEDevices();
  void SetBLEDevices(const TStrings *Value);
  TStrings *RecentUploads();
  void SetRecentUploads(const TStrings *Value);
  TStrings *RecentInstruments();
  void SetRecentInstruments(const TStrings *Value);

  // Change handlers of the saved lists.
  void SaveTCPAddresses(TObject *Sender);
  void SaveBLEDevices(TObject *Sender);
  void SaveRecentUploads(TObject *Sender);
  void SaveRecentInstruments(TObject *Sender);

  // ---- catalog (the merged instrument catalog and its lookups) ----
  // Merges the catalog files of XMLPath() into one document and rebuilds the name lists.
  void ReadXMLFiles(TObject *Sender = nullptr);
  TXMLReader *XML() const { return FXML.get(); }
  const QString &Instruments_XML() const { return FInstruments_XML; }
  const QString &Formats_XML() const { return FFormats_XML; }
  // Sorted; each group or series line owns the list of its instrument names.
  const TStringList *InstrumentGroups() const { return FInstrumentGroups.get(); }
  const TStringList *InstrumentSeries() const { return FInstrumentSeries.get(); }
  const TStringList *Instruments() const { return FInstruments.get(); }

  // Fills Strings (the caller's) with the matching names and returns it; nullptr stays nullptr.
  TStrings *GetInstruments(const QString &sSeries, const QString &sGroup, TksInstrumentTypes Types, TStrings *Strings,
                           TListGroupOption bGroups = goNone) const;
  // The lines of a grouped list whose sub-list holds Value, joined by ";".
  static QString FindInstrument(const TStrings *List, const QString &Value);
  TXMLNode GetInstrumentNode(const QString &sName) const;
  TXMLNode InstrumentNode(const QString &sName) const { return GetInstrumentNode(sName); }
  // Raises "Instrument not found: "<name>"" for an unknown name but "Generic Instrument".
  QString GetInstrumentXML(const QString &sName) const;
  QString InstrumentXML(const QString &sName) const { return GetInstrumentXML(sName); }
  TStrings *GetFormats(TksFormatType Index);
  TStrings *Formats(TksFormatType Index) { return GetFormats(Index); }
  TXMLNode GetFormatNode(const QString &sName) const;
  TXMLNode FormatNode(const QString &sName) const { return GetFormatNode(sName); }
  QString GetFormatXML(const QString &sName) const;
  QString FormatXML(const QString &sName) const { return GetFormatXML(sName); }
  QString GetFormatType(const QString &sName) const;
  QString FormatType(const QString &sName) const { return GetFormatType(sName); }
  TStrings *GetParameterNames();
  TStrings *ParameterNames() { return GetParameterNames(); }
  TXMLNode GetParameterNode(const QString &sName);
  TXMLNode ParameterNode(const QString &sName) { return GetParameterNode(sName); }
  QString GetParameterAlias(const QString &sName);
  QString ParameterAlias(const QString &sName) { return GetParameterAlias(sName); }
  QString GetParameterUnits(const QString &sName);
  QString ParameterUnits(const QString &sName) { return GetParameterUnits(sName); }
  QString GetParameterType(const QString &sName);
  QString ParameterType(const QString &sName) { return GetParameterType(sName); }
  QString GetParameterFormat(const QString &sName);
  QString ParameterFormat(const QString &sName) { return GetParameterFormat(sName); }
  TColor GetParameterColor(const QString &sName);
  TColor ParameterColor(const QString &sName) { return GetParameterColor(sName); }

private:
  QString ParameterValue(const QString &sName, const QString &Key);
  std::unique_ptr<TXMLWriter> FXML;
  std::unique_ptr<TStringList> FInstrumentGroups, FInstrumentSeries, FInstruments;
  // The first instrument and the first series of each name, as the catalog was read: a
  // lookup per listed name instead of a search of the whole catalog.
  QHash<QString, pugi::xml_node> FInstrumentNodes, FSeriesNodes;
  TXMLNode NamedNode(const QHash<QString, pugi::xml_node> &Table, const QString &Name) const;
  std::array<std::unique_ptr<TStringList>, 5> FFormats;
  std::unique_ptr<TStringList> FParameters, FParameterAlias, FParameterColors;
  QString FInstruments_XML, FFormats_XML;

public:
protected:
  void DataModuleCreate(TObject *Sender);
  void DataModuleDestroy(TObject *Sender);

private:
  TStrings *ReloadList(TStringList &List, const QString &Section);
  void SaveList(TStringList &List, const QString &Section);
  void SetTopOfList(TStringList &List, const QString &Section, const QString &Value);
  QHash<QString, QStringList> FListBase; // each saved list as last read or written, by section
  void LocateINIFile();
  void DebugWriteINI(const QString &Section, const QString &Key, const QString &Value);

  std::unique_ptr<TIniFile> FINIFile;
  std::unique_ptr<TRegistryIniFile> FRegistry;
  TImageList *FImages_Standard = nullptr, *FImages_Large = nullptr;
  void CreateImageLists();
  std::unique_ptr<TStringList> FTCPAddresses, FTCPHosts, FTCPPorts, FBLEDevices, FRecentUploads, FRecentInstruments;
  QString FXMLPath, FINIFileName, FINISection, FHelpFile;
};

// The one settings and catalog module, created by the program entry before the main window.
extern TCatalog *Catalog;
