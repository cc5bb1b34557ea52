#pragma once
// NMEA 0183 sentences: checksum and parsing of one line, sentence definitions with typed fields
// and units, the keyed table of definitions with its XML form, and time-indexed stores of
// received sentences with interpolation and position/heading records.
#include "Classes.h"
#include "tqFunctions.h"
#include "tqXML.h"
#include <QByteArray>
#include <QStringList>
#include <QStringView>
#include <array>
#include <memory>
#include <vector>

// ---- Sentences and the sentence table ----

enum TNMEADataType {
  ntUnknown,
  ntFloat,
  ntInteger,
  ntBoolean,
  ntDateTime,
  ntDate,
  ntDay,
  ntMonth,
  ntYear,
  ntCentury,
  ntTime,
  ntHour,
  ntMinute,
  ntSecond,
  ntMilliSecond,
  ntLatitude,
  ntLongitude,
  ntString
};

// Long names (written to files) and short names (also accepted when reading).
inline constexpr std::array<QStringView, 18> NMEADataTypeNames{
    u"Unknown", u"Float", u"Integer", u"Boolean", u"Date/Time", u"Date",        u"Day",      u"Month",     u"Year",
    u"Century", u"Time",  u"Hour",    u"Minute",  u"Second",    u"MilliSecond", u"Latitude", u"Longitude", u"Text"};
inline constexpr std::array<QStringView, 18> NMEADataTypeShortNames{
    u"Unknown", u"Float", u"Int", u"Boolean", u"DateTime", u"Date", u"Day", u"Mon", u"Yr",
    u"Cen",     u"Time",  u"Hr",  u"Min",     u"Sec",      u"MSec", u"Lat", u"Lon", u"Text"};

class ENMEADataTypeError : public Exception {
  using Exception::Exception;
};

// A unit and its linear relation to the base unit of its quantity (metres, degrees, m/s, °C).
struct TNMEAUnit {
  QString Name;
  QChar Letter; // null: none
  double Multiplier = 1;
  double Offset = 0;

  static TNMEAUnit Create(const QString &Name, QChar Letter, double Multiplier, double Offset);
  double Forwards(double Value) const;  // to the base unit; -32768 stays missing
  double Backwards(double Value) const; // from the base unit into this one
  bool Empty() const;
  void SaveToXML(const TXMLNode &Node) const;
  void LoadFromXML(const TXMLNode &Node);
};
using TNMEAUnits = std::vector<TNMEAUnit>; // the first is the default unit

// One field of a sentence definition with the text last received for it.
struct TNMEAValue {
  QString Name;
  QString Value; // received text, several comma fields joined by single blanks
  TNMEADataType DataType = ntUnknown;
  int Columns = 1;
  TNMEAUnits Units;
  int UnitColumn = -1; // index of the value whose text names this value's unit
  QString Format;

  static TNMEAValue Create(const QString &Name, TNMEADataType DataType, const TNMEAUnits &Units, int Columns);
  static TNMEAValue Create(const QString &Name, TNMEADataType DataType, const QString &Units, int Columns);
  bool Valid() const;
  QString AsString() const { return Value; }
  double AsFloat() const;
  int AsInteger() const;
  TNMEAUnit DetectUnits() const;
  void SaveToXML(const TXMLNode &Node) const;
  void LoadFromXML(const TXMLNode &Node);
};

using TNMEAValues = std::vector<double>;

QString NMEAChecksum(const QByteArray &Sentence);
QString NMEAChecksum(const QString &Sentence);
bool ParseNMEASentence(const QString &Text, QString &Address, QString &Data, QString &Checksum,
                       const QString &Leader = QString());
bool MatchNMEALeader(const QString &A, const QString &B);
TNMEADataType StrToNMEADataType(const QString &Name);
TNMEAUnits OrderNMEAUnits(const TNMEAUnits &Units, QChar Letter);

class TNMEAString;

// Read-only string views over one definition.
class TCustomNMEAStrings : public TCustomStrings {
public:
  explicit TCustomNMEAStrings(const TNMEAString *Owner) : FOwner(Owner) {}

protected:
  int GetCount() const override;
  const TNMEAString *FOwner;
};
class TNMEAStringValues : public TCustomNMEAStrings {
  using TCustomNMEAStrings::TCustomNMEAStrings;

protected:
  QString Get(int Index) const override;
};
class TNMEAStringColumns : public TCustomNMEAStrings {
  using TCustomNMEAStrings::TCustomNMEAStrings;

protected:
  QString Get(int Index) const override;
};
class TNMEAStringUnits : public TCustomNMEAStrings {
  using TCustomNMEAStrings::TCustomNMEAStrings;

protected:
  QString Get(int Index) const override;
};

// One sentence definition with the last data received for it.
class TNMEAString : public TObject {
public:
  TNMEAString();
  ~TNMEAString() override;
  TNMEAString(const TNMEAString &) = delete;
  TNMEAString &operator=(const TNMEAString &) = delete;

  void Assign(const TNMEAString &Source);
  bool SetData(const QString &Data, const QString &Checksum);

  const QString &Leader() const { return FLeader; }
  void SetLeader(const QString &Value) { FLeader = Value; }
  const QString &Description() const { return FDescription; }
  void SetDescription(const QString &Value) { FDescription = Value; }
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool Value) { FGrouped = Value; }
  int ValueCount() const { return int(FValues.size()); }
  int GetValueCount() const { return ValueCount(); }
  TNMEAValue GetValue(int Index) const;
  TNMEAValue Value(int Index) const { return GetValue(Index); }
  const std::vector<TNMEAValue> &Values() const { return FValues; }
  void SetValues(const std::vector<TNMEAValue> &Values) { FValues = Values; }
  const QString &Data() const { return FData; }
  const QString &Checksum() const { return FChecksum; }
  TDateTime Received() const { return FReceived; }
  float Frequency() const { return FFrequency; } // seconds between the last two receptions
  TStrings *Strings() const { return FStrings.get(); }
  TStrings *Columns() const { return FColumns.get(); }
  TStrings *Units() const { return FUnits.get(); }
  QString XML() const;

  TNMEAValues GetFloats() const;
  TNMEAUnit GetUnit(int Index) const;
  double AsFloat(int Index, const QString &sUnit = QString()) const;
  int AsInteger(int Index, const QString &sUnit = QString()) const;
  QString AsString(int Index, const QString &sUnit = QString()) const;
  int IndexOf(const QString &Name, const QString &sUnit = QString()) const;
  double AsFloat(const QString &Name, const QString &sUnit = QString()) const;
  int AsInteger(const QString &Name, const QString &sUnit = QString()) const;
  QString AsString(const QString &Name, const QString &sUnit = QString()) const;

  TXMLNode SaveToXML(const TXMLNode &Node) const;
  TXMLNode LoadFromXML(const TXMLNode &Node);

private:
  QString FLeader, FDescription;
  std::vector<TNMEAValue> FValues;
  bool FGrouped = false;
  QString FData, FChecksum;
  TDateTime FReceived = 0;
  uint32_t FReceivedTick = 0;
  float FFrequency = 0;
  std::unique_ptr<TNMEAStringValues> FStrings;
  std::unique_ptr<TNMEAStringColumns> FColumns;
  std::unique_ptr<TNMEAStringUnits> FUnits;
};

// Sentence definitions keyed by leader ("$GPGGA", "$??RMC"); owns its definitions.
class TNMEAStrings : public TStringList {
public:
  TNMEAStrings();

  using TStringList::Add;
  TNMEAString *Add(const QString &Leader, const QString &Description, const QStringList &Names,
                   const QStringList &Units, const QList<int> &Columns, bool Grouped);
  TNMEAString *Add(const QString &Leader, const QString &Description, const std::vector<TNMEAValue> &Values,
                   bool Grouped);
  TNMEAString *Add(const QString &Leader, const QString &Data, const QString &Checksum);
  // An existing key (any case) gives its index; a new entry copies AObject's definition, or the
  // built-in one of that leader when AObject is nil.
  int AddObject(const QString &Leader, TObject *AObject) override;
  TNMEAString *GetString(const QString &Leader) const;
  TNMEAString *Decode(const QString &Text);

  TXMLNode SaveToXML(const TXMLNode &Node) const;
  TXMLNode LoadFromXML(const TXMLNode &Node);
  QString XML() const;
  void SetXML(const QString &Value);
};

// The built-in table, created and filled on the first call.
TNMEAStrings *DefaultNMEAStrings();

// ---- Data stores ----

// One received sentence.
class TNMEAItem : public TObject {
public:
  QString FText;
  TNMEAValues FValues;
  TDateTime FReceived = 0;
  TDateTime Received() const { return FReceived; }
};

// Every received sentence of one leader, in order of arrival.
class TNMEAData : public TObject {
public:
  explicit TNMEAData(bool AOwnsObjects = true);
  ~TNMEAData() override;
  TNMEAData(const TNMEAData &) = delete;
  TNMEAData &operator=(const TNMEAData &) = delete;

  const QString &Leader() const { return FLeader; }
  void SetLeader(const QString &Value);
  TNMEAString *NMEAString() const { return FNMEAString; }
  TDateTime Received() const { return FReceived; }
  void SetReceived(TDateTime Value) { FReceived = Value; }

  TNMEAItem *Add();
  TNMEAItem *Add(const QString &Value, TDateTime Received, const TNMEAValues &Values);
  virtual void Add(const QString &Value, TDateTime Received);
  int IndexOf(TDateTime DateTime);
  TNMEAValues GetValues(int Index) const;
  TNMEAValues Values(int Index) const { return GetValues(Index); }
  TNMEAItem *GetItems(int Index) const;
  TNMEAItem *Items(int Index) const { return GetItems(Index); }
  void SetItems(int Index, TNMEAItem *Item);
  // Between the two items around DateTime in time, also when they arrived out of order.
  TNMEAValues Interpolate(TDateTime DateTime, const std::vector<bool> &Polar);
  TNMEAValues Interpolate(TDateTime DateTime) { return Interpolate(DateTime, {}); }
  // Items' reception times were changed in place: their order is checked again.
  void TimesChanged();

  // The object list's own operations.
  int Count() const { return int(FItems.size()); }
  int Add(TNMEAItem *Item);
  TNMEAItem *Extract(TNMEAItem *Item);
  int Remove(TNMEAItem *Item);
  int IndexOf(const TNMEAItem *Item) const;
  TNMEAItem *First() const { return GetItems(0); }
  TNMEAItem *Last() const { return GetItems(Count() - 1); }
  void Insert(int Index, TNMEAItem *Item);
  void Clear();
  bool OwnsObjects() const { return FOwnsObjects; }

protected:
  QString FLeader;
  TNMEAString *FNMEAString = nullptr;
  TDateTime FReceived = 0;
  int FIndex = 0;

private:
  bool Ordered() const;
  std::vector<std::unique_ptr<TNMEAItem>> FItems;
  bool FOwnsObjects;
  mutable int FCheckedUpTo = 0; // items known to be in time order so far
  mutable bool FInOrder = true;
};

// A GGA fix. DateTime is the UTC date and time of the fix; Received when it came, by the
// program's UTC clock (-32768 when not known); an empty fix is all -32768.
struct TGGA {
  TDateTime DateTime = MissingValue;
  TDateTime Received = MissingValue;
  TCoordRec Position{MissingValue, MissingValue, MissingValue};
  double Separation = MissingValue;
  int Quality = MissingValue, Satellites = MissingValue;
  double HDOP = MissingValue, DGPSAge = MissingValue;
  int DGPSStation = MissingValue;
};
struct TRMC {
  TDateTime DateTime = 0;
  QChar Status;
  TPointRec Position{MissingValue, MissingValue};
  double SOG = MissingValue, COG = MissingValue, Variation = MissingValue;
  QChar Mode;
};
struct TVTG {
  double COG_True = MissingValue, COG_Mag = MissingValue, Variation = MissingValue;
  double SOG_Knots = MissingValue, SOG_KPH = MissingValue;
  QChar Mode;
};
struct THDG {
  double Heading_Mag = MissingValue, Heading_True = MissingValue, Variation = MissingValue, Deviation = MissingValue;
};
struct THDT {
  double Heading_True = MissingValue;
};

TGGA ValuesToGGA(const TNMEAValues &Values);
TRMC ValuesToRMC(const TNMEAValues &Values);
TVTG ValuesToVTG(const TNMEAValues &Values);
THDG ValuesToHDG(const TNMEAValues &Values);
THDT ValuesToHDT(const TNMEAValues &Values);

class TGGAData : public TNMEAData {
public:
  using TNMEAData::Add;
  using TNMEAData::TNMEAData;
  // A reception time of -32768 places the fix at its own time of day on the store's last date.
  void Add(const QString &Value, TDateTime Received) override;
  // DateTime is the item's UTC reception date with the fix's time of day.
  TGGA GetValues(int Index) const;
  TGGA Interpolate(TDateTime DateTime);
  TGGA Last() const { return GetValues(Count() - 1); }
};
class TRMCData : public TNMEAData {
public:
  using TNMEAData::TNMEAData;
  TRMC GetValues(int Index) const { return ValuesToRMC(TNMEAData::GetValues(Index)); }
  TRMC Interpolate(TDateTime DateTime);
};
class TVTGData : public TNMEAData {
public:
  using TNMEAData::TNMEAData;
  TVTG GetValues(int Index) const { return ValuesToVTG(TNMEAData::GetValues(Index)); }
  TVTG Interpolate(TDateTime DateTime) { return ValuesToVTG(TNMEAData::Interpolate(DateTime)); }
};
class THDGData : public TNMEAData {
public:
  using TNMEAData::TNMEAData;
  THDG GetValues(int Index) const { return ValuesToHDG(TNMEAData::GetValues(Index)); }
  THDG Interpolate(TDateTime DateTime) {
    return ValuesToHDG(TNMEAData::Interpolate(DateTime, {true, true, true, true}));
  }
};
class THDTData : public TNMEAData {
public:
  using TNMEAData::TNMEAData;
  THDT GetValues(int Index) const { return ValuesToHDT(TNMEAData::GetValues(Index)); }
  THDT Interpolate(TDateTime DateTime) { return ValuesToHDT(TNMEAData::Interpolate(DateTime, {true})); }
};

// One store per leader for a whole NMEA log, dated by its first ZDA sentence.
class TNMEAFile : public TObject {
public:
  explicit TNMEAFile(bool AOwnsObjects = true);
  ~TNMEAFile() override;
  TNMEAFile(const TNMEAFile &) = delete;
  TNMEAFile &operator=(const TNMEAFile &) = delete;

  TNMEAData *Add(const QString &Value, TDateTime Received);
  TNMEAData *Add(const QString &Item);
  TNMEAData *Insert(int Index, const QString &Item);
  int IndexOf(const QString &Item) const;
  TDateTime StartDate() const { return FStartDate; }
  void SetStartDate(TDateTime Value);
  int Count() const { return int(FStores.size()); }
  TNMEAData *Items(int Index) const;
  void Clear();

private:
  std::vector<std::unique_ptr<TNMEAData>> FStores;
  bool FOwnsObjects;
  QString FLastLeader;
  int FLastIndex = -1;
  TDateTime FStartDate = 0;
  TDateTime FDateStamp = 0; // the date and time of the latest ZDA or RMC line
};

bool ZDADateTime(const QString &Text, TDateTime &DateTime, bool RequireChecksum);
