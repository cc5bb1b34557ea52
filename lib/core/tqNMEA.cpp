/*
 * Reads NMEA 0183 sentences ("$GPGGA,...*hh" lines) into named, typed values and keeps
 * time-stamped histories of them. TNMEAStrings maps each leader to a TNMEAString definition.
 * Decode or ParseNMEASentence splits a line into address, data and checksum, and SetData hands
 * each TNMEAValue its text and stamps the reception time from a tick base shared by every
 * definition. TNMEAUnit letters in neighbouring columns pick a value's unit, and Multiplier and
 * Offset convert it. TNMEAData stores rows of floats with reception times and interpolates between
 * them, while TNMEAFile sends each logged line to a store per leader and dates bare times of day
 * from ZDA or RMC lines. The first call to DefaultNMEAStrings builds a built-in table, and other
 * tables copy from it for leaders they do not define.
 */
#include "tqNMEA.h"
#include "Clock.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kMissing = MissingValue;

// Truncation that cannot overflow: a received field may hold any number of digits.
int TruncToInt(double Value) {
  // 1e12 gives INT_MAX, and NaN or infinity gives MissingValue.
  if (!std::isfinite(Value)) return MissingValue;
  if (Value >= double(INT_MAX)) return INT_MAX;
  if (Value <= double(INT_MIN)) return INT_MIN;
  return int(Value);
}

double Finite(double Value, double Default) { return std::isfinite(Value) ? Value : Default; }

// The first number of Text, read with "." whatever the process settings are.
double NumberOf(const QString &Text, double Default) {
  QString s = Text;
  double v = Default;
  try {
    // The number is read with "." as decimal and no thousands separator; no number, an Exception
    // or an infinite result all give Default.
    if (!ExtractNumber(v, s, u'.', QChar())) return Default;
  } catch (const Exception &) {
    return Default;
  }
  return Finite(v, Default);
}

const TFormatSettings &DotSettings() {
  // Built once from the system settings with "." as decimal and no thousands separator, so
  // received fields read the same under any locale.
  static const TFormatSettings fs = [] {
    TFormatSettings s = SystemFormatSettings();
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = QChar();
    return s;
  }();
  return fs;
}

bool IsNumberText(const QString &Text) {
  double v;
  return !Text.isEmpty() && TryStrToFloat(Text, v, DotSettings());
}

// A null letter gives an empty text, which never equals a non-empty unit asked for.
QString LetterText(QChar Letter) { return Letter.isNull() ? QString() : QString(Letter); }

// Names compare without blanks, "_" and "/": "Num Satellites" is num_satellites.
QString NameKey(const QString &Name) { return ReplaceChars(Name, QStringLiteral(" _/"), QChar()); }

const TNMEAUnits &DistanceUnits() {
  // Forwards (value times Multiplier plus Offset) takes a value into the first unit of its table,
  // and Backwards takes it out again.
  static const TNMEAUnits u{TNMEAUnit::Create(QStringLiteral("Metres"), u'M', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Feet"), u'f', 0.3047999902464003, 0),
                            TNMEAUnit::Create(QStringLiteral("Fathom"), u'F', 1.8288222384784198, 0)};
  return u;
}
const TNMEAUnits &AngleUnits() {
  // L and W carry -1, so a direction read with either counts negative; R and L share one name.
  static const TNMEAUnits u{TNMEAUnit::Create(QStringLiteral("Deg True"), u'T', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Deg Mag"), u'M', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Deg Rel"), u'R', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Deg Rel"), u'L', -1, 0),
                            TNMEAUnit::Create(QStringLiteral("Deg East"), u'E', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Deg West"), u'W', -1, 0)};
  return u;
}
const TNMEAUnits &SpeedUnits() {
  // 36 km/hr goes forwards to 10 m/s.
  static const TNMEAUnits u{TNMEAUnit::Create(QStringLiteral("m/s"), u'M', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("km/hr"), u'K', 1 / 3.6, 0),
                            TNMEAUnit::Create(QStringLiteral("Knots"), u'N', 0.5148606134130902, 0)};
  return u;
}
const TNMEAUnits &TemperatureUnits() {
  // Fahrenheit goes forwards to Celsius: 212 times 5/9, minus 160/9, is 100.
  static const TNMEAUnits u{TNMEAUnit::Create(QStringLiteral("Celcius"), u'C', 1, 0),
                            TNMEAUnit::Create(QStringLiteral("Fahrenheit"), u'F', 5.0 / 9.0, -160.0 / 9.0)};
  return u;
}

// "GPGGA" gives "$GPGGA", "RMC" gives "$??RMC".
QString NormaliseLeader(const QString &Leader) {
  // Leading and trailing "$" and every "*" go, then "?" pads the name on the left to five
  // characters; a longer name keeps its length.
  QString s = Leader;
  while (s.startsWith(u'$'))
    s.remove(0, 1);
  while (s.endsWith(u'$'))
    s.chop(1);
  s.remove(u'*');
  while (s.size() < 5)
    s.prepend(u'?');
  return u'$' + s;
}

QString StripLeader(const QString &Text) {
  qsizetype b = 0, e = Text.size();
  // Only "$" and spaces are trimmed, at both ends: " $GPGGA " gives "GPGGA".
  auto strip = [](QChar c) { return c == u'$' || c == u' '; };
  while (b < e && strip(Text[b]))
    ++b;
  while (e > b && strip(Text[e - 1]))
    --e;
  return Text.mid(b, e - b);
}

// The shared reception time base of every definition.
TDateTime gBaseTime = 0;
// The tick count read when gBaseTime was taken; SetData dates every reception from this pair.
uint32_t gBaseTick = 0;

// Set when the default table is built, so AddObject can tell that table from the others.
TNMEAStrings *gDefault = nullptr;

} // namespace

// ---- Free functions ----

QString NMEAChecksum(const QByteArray &Sentence) {
  // Byte 0 is skipped as the leading "$". The bytes after it are XORed up to "*" or the end and
  // written as two upper-case hex digits, so "$A*" gives "41". Fewer than 2 bytes give "00".
  if (Sentence.size() < 2) return QStringLiteral("00");
  unsigned char x = 0;
  for (qsizetype i = 1; i < Sentence.size() && Sentence[i] != '*'; ++i)
    x ^= static_cast<unsigned char>(Sentence[i]);
  return QStringLiteral("%1").arg(x, 2, 16, QLatin1Char('0')).toUpper();
}

// The text is encoded to single-byte ANSI characters first, so the sum runs over bytes rather than
// UTF-16 units.
QString NMEAChecksum(const QString &Sentence) { return NMEAChecksum(EncodeAnsi(Sentence)); }

bool ParseNMEASentence(const QString &Text, QString &Address, QString &Data, QString &Checksum, const QString &Leader) {
  if (Text.isEmpty()) return false;
  if (!Leader.isEmpty() && !MatchesWildcard(Text, Leader + u'*')) return false;
  const qsizetype dollar = Text.indexOf(u'$');
  if (dollar < 0) return false;
  // Anything before the first "$" is dropped.
  const QString s = Text.mid(dollar);
  const qsizetype comma = s.indexOf(u',');
  // The address is the text up to the first comma, at most six characters (such as "$GPGGA"); a
  // line without a comma gets an empty address.
  Address = comma < 0 ? QString() : s.left(std::min<qsizetype>(comma, 6));
  const qsizetype star = s.indexOf(u'*');
  if (star >= 0) {
    Checksum = s.mid(star + 1, 2);
    // Data lies between the first comma and "*"; the max guards against a "*" that comes before
    // the comma.
    Data = s.mid(comma + 1, std::max<qsizetype>(0, star - comma - 1));
    // A present checksum decides the result: the two characters after "*" must equal the computed
    // sum, ignoring case.
    return QString::compare(Checksum, NMEAChecksum(s), Qt::CaseInsensitive) == 0;
  }
  Checksum.clear();
  Data = s.mid(comma + 1);
  // Without a "*" nothing is checked: Checksum is cleared and any non-empty data is accepted.
  return !Data.isEmpty();
}

bool MatchNMEALeader(const QString &A, const QString &B) {
  const QString a = StripLeader(A), b = StripLeader(B);
  if (a.isEmpty() || b.isEmpty()) return false;
  // Same sentence type, any talker; a leader too short to hold a type matches only by pattern.
  const QString ta = a.mid(2, 3), tb = b.mid(2, 3);
  if (ta.size() == 3 && SameText(ta, tb)) return true;
  return MatchesWildcard(a, b) || MatchesWildcard(b, a);
}

TNMEADataType StrToNMEADataType(const QString &Name) {
  if (Name.isEmpty()) return ntUnknown;
  // Char, String, Byte and Word are accepted as aliases, then the full names and then the short
  // names, each giving the type at its position in the table.
  if (SameText(Name, QStringLiteral("Char")) || SameText(Name, QStringLiteral("String"))) return ntString;
  if (SameText(Name, QStringLiteral("Byte")) || SameText(Name, QStringLiteral("Word"))) return ntInteger;
  for (size_t i = 0; i < NMEADataTypeNames.size(); ++i)
    if (SameText(Name, NMEADataTypeNames[i].toString())) return TNMEADataType(i);
  for (size_t i = 0; i < NMEADataTypeShortNames.size(); ++i)
    if (SameText(Name, NMEADataTypeShortNames[i].toString())) return TNMEADataType(i);
  // No debugger test here: an unknown name in a definition simply reads as unknown.
  return ntUnknown;
}

TNMEAUnits OrderNMEAUnits(const TNMEAUnits &Units, QChar Letter) {
  // The unit whose letter equals Letter goes first, or failing that one that matches ignoring
  // ASCII case, and so becomes the value's default; the rest keep their order.
  int chosen = -1;
  for (size_t i = 0; i < Units.size() && chosen < 0; ++i)
    if (Units[i].Letter == Letter) chosen = int(i);
  for (size_t i = 0; i < Units.size() && chosen < 0; ++i)
    if (AsciiUpper(Units[i].Letter) == AsciiUpper(Letter)) chosen = int(i);
  TNMEAUnits r;
  if (chosen >= 0) r.push_back(Units[chosen]);
  for (size_t i = 0; i < Units.size(); ++i)
    if (int(i) != chosen && !Units[i].Letter.isNull()) r.push_back(Units[i]);
  return r;
}

// ---- TNMEAUnit ----

TNMEAUnit TNMEAUnit::Create(const QString &Name, QChar Letter, double Multiplier, double Offset) {
  return TNMEAUnit{Name, Letter, Multiplier, Offset};
}

double TNMEAUnit::Forwards(double Value) const {
  // A missing input, multiplier or offset gives missing, not a scaled MissingValue.
  if (IsMissing(Value) || IsMissing(Multiplier) || IsMissing(Offset)) return kMissing;
  return Value * Multiplier + Offset;
}

double TNMEAUnit::Backwards(double Value) const {
  if (IsMissing(Value) || SameValue(Multiplier, 0) || IsMissing(Multiplier) || IsMissing(Offset)) return kMissing;
  // A zero multiplier gives missing. Fahrenheit back from 100 is (100 + 160/9) / (5/9) = 212.
  return (Value - Offset) / Multiplier;
}

// No name, no letter and an identity conversion.
bool TNMEAUnit::Empty() const { return Name.isEmpty() && Letter.isNull() && Multiplier == 1 && Offset == 0; }

void TNMEAUnit::SaveToXML(const TXMLNode &Node) const {
  // Only attributes that differ from an empty unit are written. LoadFromXML reads each one with
  // the current field as its default, so an omitted attribute keeps its value.
  if (!Letter.isNull()) WriteNodeAttribute(Node, QStringLiteral("Letter"), QString(Letter));
  if (!Name.isEmpty()) WriteNodeAttribute(Node, QStringLiteral("Name"), Name);
  if (Multiplier != 1) WriteNodeAttributeFloat(Node, QStringLiteral("Multiplier"), Multiplier);
  if (Offset != 0) WriteNodeAttributeFloat(Node, QStringLiteral("Offset"), Offset);
}

void TNMEAUnit::LoadFromXML(const TXMLNode &Node) {
  Name = ReadNodeText(Node, QStringLiteral("Name"), Name);
  Letter = ReadNodeChar(Node, QStringLiteral("Letter"), Letter);
  Multiplier = ReadNodeFloat(Node, QStringLiteral("Multiplier"), Multiplier);
  Offset = ReadNodeFloat(Node, QStringLiteral("Offset"), Offset);
}

// ---- TNMEAValue ----

TNMEAValue TNMEAValue::Create(const QString &Name, TNMEADataType DataType, const TNMEAUnits &Units, int Columns) {
  TNMEAValue v;
  v.Name = Name;
  v.DataType = DataType;
  // Columns is at least 1, and an empty unit list gets one empty unit, so Units[0] always exists
  // for DetectUnits and AsFloat.
  v.Columns = std::max(1, Columns);
  v.Units = Units.empty() ? TNMEAUnits{TNMEAUnit()} : Units;
  return v;
}

TNMEAValue TNMEAValue::Create(const QString &Name, TNMEADataType DataType, const QString &Units, int Columns) {
  // A unit given only by name has no letter and an identity conversion.
  return Create(Name, DataType, TNMEAUnits{TNMEAUnit::Create(Units, QChar(), 1, 0)}, Columns);
}

bool TNMEAValue::Valid() const {
  if (Value.isEmpty()) return false;
  // Unknown, century and string values are valid when non-empty; the others must start with a
  // sign, a dot or a digit, so "N" alone is no float.
  if (DataType == ntUnknown || DataType == ntCentury || DataType == ntString) return true;
  const QChar c = Value[0];
  return c == u'+' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
}

double TNMEAValue::AsFloat() const {
  if (Value.isEmpty()) return kMissing;
  try {
    switch (DataType) {
    case ntBoolean: {
      const QChar c = Value[0];
      // Y or T in either case, or a non-zero number, gives 1; anything else, "N" included, gives
      // 0.
      return NumberOf(Value, 0) != 0 || c == u'T' || c == u'Y' || c == u't' || c == u'y' ? 1 : 0;
    }
    case ntDateTime:
    case ntDate:
      // Dates use the mask DDMMYY unless Format gives another.
      return StrToDateTimeMaskDef(Value, Format.isEmpty() ? QStringLiteral("DDMMYY") : Format, QChar(), 0, QChar());
    case ntTime:
      // hhmmss[.s...]: a field that is no such number is a missing time, not the digits before
      // its first stray character.
      if (Format.isEmpty()) {
        const qsizetype dot = Value.indexOf(u'.');
        const QString whole = dot < 0 ? Value : Value.left(dot), fraction = dot < 0 ? QString() : Value.mid(dot + 1);
        auto digits = [](const QString &S) {
          return std::all_of(S.begin(), S.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        };
        if (whole.isEmpty() || !digits(whole) || !digits(fraction)) return kMissing;
      }
      // "123519" reads as 12:35:19, as a fraction of a day.
      return StrToTimeMaskDef(Value, Format.isEmpty() ? QStringLiteral("HHNNSS.Z") : Format, QChar(), 0, QChar());
    case ntLatitude:
    case ntLongitude: {
      // ddmm.mmm (dddmm.mmm for longitude) read as degrees and minutes
      QString s = Value;
      // A space after the two degree digits (three for longitude) lets the geodetic reader take
      // the rest as minutes: "4807.038" becomes "48 07.038", that is 48 degrees 7.038 minutes.
      s.insert(std::min<qsizetype>(s.size(), DataType == ntLatitude ? 2 : 3), u' ');
      return Finite(GeodeticToFloatDef(s, 1, kMissing), kMissing);
    }
    case ntString:
      // A one-character string, such as a status letter, becomes its character code so a float row
      // can carry it; CharAt turns it back.
      return Value.size() == 1 ? double(Value[0].unicode()) : kMissing;
    default:
      return NumberOf(Value, kMissing);
    }
  } catch (const Exception &) {
    // A failed date or time parse gives 0, and any other failure gives missing.
    return DataType == ntDateTime || DataType == ntDate || DataType == ntTime ? 0 : kMissing;
  }
}

int TNMEAValue::AsInteger() const { return TruncToInt(AsFloat()); }

TNMEAUnit TNMEAValue::DetectUnits() const {
  // For a multi-column value such as "12.5 N", the last token names the unit by its letter.
  const QString token = LastNumberToken(Value, u'.', QChar());
  if (Units.empty()) return TNMEAUnit::Create(token, QChar(), 1, 0);
  // The default Units[0] is kept for a single unit, no token, or a token that is itself a number,
  // as in a value without its unit column.
  if (Units.size() == 1 || token.isEmpty() || IsNumberText(token)) return Units[0];
  if (token.size() == 1) {
    for (const auto &u : Units)
      if (u.Letter == token[0]) return u;
    for (const auto &u : Units)
      if (AsciiUpper(u.Letter) == AsciiUpper(token[0])) return u;
  }
  return Units[0];
}

void TNMEAValue::SaveToXML(const TXMLNode &Node) const {
  WriteNodeAttribute(Node, QStringLiteral("Name"), Name);
  // ntUnknown is left unwritten as the default type.
  if (DataType != ntUnknown)
    WriteNodeAttribute(Node, QStringLiteral("DataType"), NMEADataTypeNames[DataType].toString());
  if (Columns > 1) WriteNodeAttributeInteger(Node, QStringLiteral("Columns"), Columns);
  if (!Format.isEmpty()) WriteNodeAttribute(Node, QStringLiteral("Format"), Format);
  if (Units.size() == 1) {
    const TNMEAUnit &u = Units[0];
    // A single unit with a letter or a conversion needs its own element; a bare name fits in a
    // Units attribute.
    if (!u.Letter.isNull() || u.Multiplier != 1 || u.Offset != 0)
      u.SaveToXML(InsertChildElement(Node, QStringLiteral("Units")));
    else if (!u.Name.isEmpty())
      WriteNodeAttribute(Node, QStringLiteral("Units"), u.Name);
  } else if (Units.size() > 1) {
    const TXMLNode units = InsertChildElement(Node, QStringLiteral("Units"));
    // Several units go under one Units element whose Default holds the first unit's letter, and
    // LoadFromXML moves that unit back to the front.
    if (!Units[0].Letter.isNull()) WriteNodeAttribute(units, QStringLiteral("Default"), QString(Units[0].Letter));
    for (const auto &u : Units)
      u.SaveToXML(InsertChildElement(units, QStringLiteral("Unit")));
  }
}

void TNMEAValue::LoadFromXML(const TXMLNode &Node) {
  Name = ReadNodeAttribute(Node, QStringLiteral("Name"), Name);
  const QString type = ReadNodeAttribute(Node, QStringLiteral("DataType"), QString());
  // A DataType of "Units" is read as a string value.
  if (SameText(type, QStringLiteral("Units")))
    DataType = ntString;
  else if (!type.isEmpty())
    DataType = StrToNMEADataType(type);
  Columns = std::max(1, ReadNodeAttributeInteger(Node, QStringLiteral("Columns"), Columns));
  Format = ReadNodeAttribute(Node, QStringLiteral("Format"), Format);
  // Cleared here; TNMEAString::LoadFromXML resolves the UnitColumn attribute once all values are
  // read.
  UnitColumn = -1;

  bool read = false;
  QString def;
  if (const TXMLNode unitsNode = SelectNode(Node, QStringLiteral("./Units"))) {
    std::vector<TXMLNode> children;
    for (const auto &c : unitsNode.ChildNodes())
      if (c.IsElement()) children.push_back(c);
    if (children.empty()) {
      // A Units element without child elements holds one unit's attributes, read over the current
      // first unit.
      TNMEAUnit u = Units.empty() ? TNMEAUnit() : Units[0];
      u.LoadFromXML(unitsNode);
      Units = {u};
    } else {
      def = ReadNodeAttribute(unitsNode, QStringLiteral("Default"), QString());
      TNMEAUnits units;
      for (size_t i = 0; i < children.size(); ++i) {
        // Units already defined supply the defaults for each child, by position.
        TNMEAUnit u = i < Units.size() ? Units[i] : TNMEAUnit();
        u.LoadFromXML(children[i]);
        units.push_back(u);
      }
      Units = units;
    }
    read = true;
  }
  const QString plain = ReadNodeAttribute(Node, QStringLiteral("Units"), QString());
  // The plain Units attribute counts only when no Units element was read. Otherwise the units are
  // reordered so that the Default letter comes first, and it may be written as a "[..]" code.
  if (!read && !plain.isEmpty())
    Units = {TNMEAUnit::Create(plain, QChar(), 1, 0)};
  else
    Units = OrderNMEAUnits(Units, DecodeCharCode(def));
  // At least one unit always remains.
  if (Units.empty()) Units = {TNMEAUnit()};
}

// ---- String views ----

int TCustomNMEAStrings::GetCount() const { return FOwner ? FOwner->ValueCount() : 0; }
// The views read through the owner on every call: value texts, names, and detected unit names by
// index; the count is 0 without an owner.
QString TNMEAStringValues::Get(int Index) const { return FOwner->GetValue(Index).Value; }
QString TNMEAStringColumns::Get(int Index) const { return FOwner->GetValue(Index).Name; }
QString TNMEAStringUnits::Get(int Index) const { return FOwner->GetUnit(Index).Name; }

// ---- TNMEAString ----

TNMEAString::TNMEAString()
    : FStrings(std::make_unique<TNMEAStringValues>(this)), FColumns(std::make_unique<TNMEAStringColumns>(this)),
      FUnits(std::make_unique<TNMEAStringUnits>(this)) {}

TNMEAString::~TNMEAString() = default;

void TNMEAString::Assign(const TNMEAString &Source) {
  // Copies the leader, description and values with their last texts. FReceived is reset, so the
  // copy's first SetData counts as a first reception and restarts the shared time base.
  if (&Source == this) return;
  FLeader = Source.FLeader;
  FDescription = Source.FDescription;
  FValues = Source.FValues;
  FReceived = 0;
}

bool TNMEAString::SetData(const QString &Data, const QString &Checksum) {
  FData = Data;
  FChecksum = Checksum;
  // Data and Checksum are stored even for a definition without values, which returns false and
  // gets no reception time.
  if (FValues.empty()) return false;
  // Plain split at every comma: empty fields keep their places.
  const QStringList fields = Data.split(u',');
  qsizetype f = 0;
  for (auto &v : FValues) {
    v.Value.clear();
    // Each value takes Columns fields joined by spaces and trimmed, so a latitude over "4807.038"
    // and "N" becomes "4807.038 N". Values past the last field stay empty.
    for (int c = 0; c < std::max(1, v.Columns) && f < fields.size(); ++c)
      v.Value = Trim(v.Value + u' ' + fields[f++]);
  }
  const uint32_t t = GetTickCount();
  // A first reception, an unset base, or a tick count that has not moved forward restarts the
  // shared base at Now; otherwise FFrequency gets the seconds since this sentence's previous
  // reception.
  if (gBaseTime <= 0 || FReceived == 0 || int32_t(t - FReceivedTick) <= 0) {
    gBaseTime = Now();
    gBaseTick = t;
  } else {
    FFrequency = float(uint32_t(t - FReceivedTick) / 1000.0);
  }
  FReceivedTick = t;
  // The reception time is the base time plus the milliseconds since the base tick, at 86400000 to
  // a day; the unsigned subtraction stays right across a tick-count wrap.
  FReceived = gBaseTime + double(uint32_t(t - gBaseTick)) / 86400000.0;
  return true;
}

TNMEAValue TNMEAString::GetValue(int Index) const {
  // An index out of range gives an empty value.
  return Index >= 0 && Index < ValueCount() ? FValues[Index] : TNMEAValue();
}

QString TNMEAString::XML() const {
  const TXMLDocumentPtr doc = CreateXMLDocument(QStringLiteral("NMEAString"), QStringLiteral("UTF-8"));
  SaveToXML(doc->DocumentElement());
  return doc->Xml();
}

TNMEAValues TNMEAString::GetFloats() const {
  TNMEAValues r;
  r.reserve(FValues.size());
  for (int i = 0; i < ValueCount(); ++i) {
    double x = FValues[i].AsFloat();
    // A direction letter that counts negative (W, L) gives the number its sign; the unit
    // itself is kept, so speeds stay in the unit they came in.
    if (!IsMissing(x) && FValues[i].Columns > 1 && GetUnit(i).Multiplier < 0) x = -x;
    r.push_back(x);
  }
  return r;
}

TNMEAUnit TNMEAString::GetUnit(int Index) const {
  if (Index < 0 || Index >= ValueCount()) return TNMEAUnit();
  const int uc = FValues[Index].UnitColumn;
  // A UnitColumn points at another value whose text names the unit; one out of range is ignored.
  if (uc >= 0 && uc < ValueCount()) return FValues[uc].DetectUnits();
  return FValues[Index].DetectUnits();
}

double TNMEAString::AsFloat(int Index, const QString &sUnit) const {
  if (Index < 0 || Index >= ValueCount()) return kMissing;
  const TNMEAValue &v = FValues[Index];
  if (!v.Valid()) return kMissing;
  const TNMEAUnit u = GetUnit(Index);
  // Asking for the detected unit's own name returns the number untouched.
  if (!sUnit.isEmpty() && u.Name == sUnit) return v.AsFloat();
  // Either a case-insensitive unit match or any unit: through the base unit into the one asked for.
  const double b = u.Forwards(v.AsFloat());
  if (sUnit.isEmpty() || sUnit == u.Name) return b;
  const TNMEAUnit *target = nullptr;
  for (const auto &t : v.Units)
    if (!target && LetterText(t.Letter) == sUnit) target = &t;
  for (const auto &t : v.Units)
    if (!target && SameText(LetterText(t.Letter), sUnit)) target = &t;
  // A unit asked for that no letter matches falls back to the default unit.
  if (!target) target = &v.Units[0];
  return target->Backwards(b);
}

int TNMEAString::AsInteger(int Index, const QString &sUnit) const { return TruncToInt(AsFloat(Index, sUnit)); }

QString TNMEAString::AsString(int Index, const QString &sUnit) const {
  if (Index < 0 || Index >= ValueCount()) return QString();
  const TNMEAValue &v = FValues[Index];
  switch (v.DataType) {
  case ntUnknown:
  case ntCentury:
  case ntString:
    return v.Value;
  case ntFloat:
    // Floats are converted into sUnit, then printed with the value's Format or "%.6g".
    return FormatNumber(AsFloat(Index, sUnit), v.Format.isEmpty() ? QStringLiteral("%.6g") : v.Format, QChar(),
                        QChar());
  case ntBoolean: {
    const double b = v.AsFloat();
    if (IsMissing(b)) return QString(); // an empty field is no answer, neither yes nor no
    return b != 0 ? QStringLiteral("Y") : QStringLiteral("N");
  }
  case ntDateTime:
  case ntDate:
  case ntTime: {
    const double d = AsFloat(Index, sUnit);
    // A zero, negative, missing or NaN date or time gives an empty text.
    if (!(d > 0)) return QString();
    const QString fmt = v.DataType == ntDateTime ? QStringLiteral("yyyy/mm/dd hh:nn:ss.z")
                        : v.DataType == ntDate   ? QStringLiteral("yyyy/mm/dd")
                                                 : QStringLiteral("hh:nn:ss.z");
    return FormatDateTime(fmt, d);
  }
  case ntLatitude:
    return FormatGeodetic(AsFloat(Index, sUnit), v.Format.isEmpty() ? QStringLiteral("DD MM.MMM N") : v.Format);
  case ntLongitude: // east or west: the latitude's picture would label it north or south
    return FormatGeodetic(AsFloat(Index, sUnit), v.Format.isEmpty() ? QStringLiteral("DD MM.MMM E") : v.Format);
  default:
    // The remaining types print as whole numbers, truncated through AsInteger.
    return FormatNumber(AsInteger(Index, sUnit), QStringLiteral("0"), QChar(), QChar());
  }
}

int TNMEAString::IndexOf(const QString &Name, const QString &sUnit) const {
  const QString key = NameKey(Name);
  // Up to three passes compare names by NameKey: first the unit's exact name, then its name
  // ignoring case, then any unit. Without sUnit only the last pass runs. VTG's two "COG" values
  // are told apart this way, and "Deg Mag" finds the second.
  for (int pass = 1; pass <= 3; ++pass) {
    if (pass < 3 && sUnit.isEmpty()) continue;
    for (int i = 0; i < ValueCount(); ++i) {
      if (!SameText(NameKey(FValues[i].Name), key)) continue;
      if (pass == 1 && GetUnit(i).Name != sUnit) continue;
      if (pass == 2 && !SameText(GetUnit(i).Name, sUnit)) continue;
      return i;
    }
  }
  return -1;
}

double TNMEAString::AsFloat(const QString &Name, const QString &sUnit) const {
  // An unknown name gives index -1, which the index overloads answer with missing or an empty
  // text.
  return AsFloat(IndexOf(Name, sUnit), sUnit);
}
int TNMEAString::AsInteger(const QString &Name, const QString &sUnit) const {
  return AsInteger(IndexOf(Name, sUnit), sUnit);
}
QString TNMEAString::AsString(const QString &Name, const QString &sUnit) const {
  return AsString(IndexOf(Name, sUnit), sUnit);
}

TXMLNode TNMEAString::SaveToXML(const TXMLNode &Node) const {
  if (Node.IsNil()) return Node;
  WriteNodeAttribute(Node, QStringLiteral("Leader"), FLeader);
  WriteNodeAttribute(Node, QStringLiteral("Description"), FDescription);
  // Grouped is written only when set.
  if (FGrouped) WriteNodeAttribute(Node, QStringLiteral("Grouped"), QStringLiteral("Yes"));
  const TXMLNode values = InsertChildElement(Node, QStringLiteral("Values"));
  for (const auto &v : FValues) {
    const TXMLNode n = InsertChildElement(values, QStringLiteral("Value"));
    v.SaveToXML(n);
    // UnitColumn is saved as the name of the value it points at, not as its index.
    if (v.UnitColumn >= 0 && v.UnitColumn < ValueCount())
      WriteNodeAttribute(n, QStringLiteral("UnitColumn"), FValues[v.UnitColumn].Name);
  }
  return Node;
}

TXMLNode TNMEAString::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  FLeader = ReadNodeAttribute(Node, QStringLiteral("Leader"), FLeader);
  FDescription = ReadNodeAttribute(Node, QStringLiteral("Description"), FDescription);
  const TXMLNode first = SelectNode(Node, QStringLiteral("./Values/Value"));
  // Without any Value element the current values stay.
  if (first.IsNil()) return Node;
  std::vector<TNMEAValue> values;
  QStringList unitColumns;
  for (TXMLNode n = first; n; n = n.NextSibling()) {
    if (!n.IsElement() || !SameText(n.NodeName(), QStringLiteral("Value"))) continue;
    // Each value starts as a one-column float with one empty unit, then takes what its element
    // holds.
    TNMEAValue v =
        TNMEAValue::Create(ReadNodeAttribute(n, QStringLiteral("Name"), QString()), ntFloat, TNMEAUnits(), 1);
    v.LoadFromXML(n);
    values.push_back(v);
    unitColumns << ReadNodeAttribute(n, QStringLiteral("UnitColumn"), QString());
  }
  // Names are resolved after all values are read, so a UnitColumn may point forward; the first
  // value of that name wins, ignoring case.
  for (size_t i = 0; i < values.size(); ++i) {
    if (unitColumns[qsizetype(i)].isEmpty()) continue;
    for (size_t j = 0; j < values.size() && values[i].UnitColumn < 0; ++j)
      if (SameText(values[j].Name, unitColumns[qsizetype(i)])) values[i].UnitColumn = int(j);
  }
  FValues = values;
  return Node;
}

// ---- TNMEAStrings ----

TNMEAStrings::TNMEAStrings() : TStringList(true) {}

TNMEAString *TNMEAStrings::Add(const QString &Leader, const QString &Description, const QStringList &Names,
                               const QStringList &Units, const QList<int> &Columns, bool Grouped) {
  std::vector<TNMEAValue> values;
  for (qsizetype i = 0; i < Names.size(); ++i)
    values.push_back(TNMEAValue::Create(Names[i], ntFloat, Units.value(i), Columns.value(i, 1)));
  return Add(Leader, Description, values, Grouped);
}

TNMEAString *TNMEAStrings::Add(const QString &Leader, const QString &Description, const std::vector<TNMEAValue> &Values,
                               bool Grouped) {
  // The key is normalised, so "GPGGA" and "$GPGGA" are one entry; a leader already present adds
  // nothing and returns null.
  const QString key = NormaliseLeader(Leader);
  if (IndexOf(key) >= 0) return nullptr;
  auto s = std::make_unique<TNMEAString>();
  s->SetLeader(key);
  s->SetDescription(Description);
  s->SetValues(Values);
  s->SetGrouped(Grouped);
  TNMEAString *r = s.get();
  TStringList::AddObject(key, s.release()); // the list owns its objects
  return r;
}

TNMEAString *TNMEAStrings::Add(const QString &Leader, const QString &Data, const QString &Checksum) {
  // AddObject finds or creates the entry, copying a new one from the default table. Null comes
  // back when the entry is null or has no values.
  auto *s = static_cast<TNMEAString *>(Objects(AddObject(Leader, nullptr)));
  return s && s->SetData(Data, Checksum) ? s : nullptr;
}

int TNMEAStrings::AddObject(const QString &Leader, TObject *AObject) {
  // An existing leader keeps its entry, and AObject is not used.
  const int i = IndexOf(Leader);
  if (i >= 0) return i;
  auto s = std::make_unique<TNMEAString>();
  s->SetLeader(Leader);
  // A new entry copies AObject when that is a definition. With no object it copies the default
  // table's entry for that leader or sentence type, and the default table never copies from
  // itself. The list key stays Leader as given, while Assign takes the source's own leader into
  // the definition.
  if (auto *src = dynamic_cast<TNMEAString *>(AObject))
    s->Assign(*src);
  else if (!AObject && this != gDefault)
    if (TNMEAString *def = DefaultNMEAStrings()->GetString(Leader)) s->Assign(*def);
  return TStringList::AddObject(Leader, s.release());
}

TNMEAString *TNMEAStrings::GetString(const QString &Leader) const {
  // The exact key is tried first, then the first entry of the same sentence type or matching
  // wildcard.
  const int i = IndexOf(Leader);
  if (i >= 0) return static_cast<TNMEAString *>(Objects(i));
  for (int j = 0; j < Count(); ++j)
    if (MatchNMEALeader(Strings(j), Leader)) return static_cast<TNMEAString *>(Objects(j));
  return nullptr;
}

TNMEAString *TNMEAStrings::Decode(const QString &Text) {
  QString address, data, checksum;
  // A line that fails to parse, including one with a wrong checksum, decodes to nothing.
  if (!ParseNMEASentence(Text, address, data, checksum)) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    auto *s = static_cast<TNMEAString *>(Objects(i));
    // Entries are tried in list order, with their keys as wildcard masks; the first match takes
    // the data.
    if (s && MatchesWildcard(address, Strings(i))) {
      s->SetData(data, checksum);
      return s;
    }
  }
  // A talker the table does not name ("$GNGGA" from a multi-system receiver, "$INGGA") decodes
  // through the entry of the same sentence type.
  for (int i = 0; i < Count(); ++i) {
    auto *s = static_cast<TNMEAString *>(Objects(i));
    if (s && MatchNMEALeader(address, Strings(i))) {
      s->SetData(data, checksum);
      return s;
    }
  }
  return nullptr;
}

TXMLNode TNMEAStrings::SaveToXML(const TXMLNode &Node) const {
  if (Node.IsNil()) return Node;
  for (int i = 0; i < Count(); ++i) {
    const TXMLNode n = InsertChildElement(Node, QStringLiteral("NMEAString"));
    if (auto *s = static_cast<TNMEAString *>(Objects(i))) s->SaveToXML(n);
    // Leader is written after the definition's own, so the list key is what gets saved.
    WriteNodeAttribute(n, QStringLiteral("Leader"), Strings(i));
  }
  return Node;
}

TXMLNode TNMEAStrings::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // Only NMEAString elements with a Leader are read. An existing entry is loaded over in place; a
  // new one first copies the default table's entry.
  for (const auto &n : SelectNodes(Node, QStringLiteral("./NMEAString[@Leader]"))) {
    const QString leader = ReadNodeAttribute(n, QStringLiteral("Leader"), QString());
    if (leader.isEmpty()) continue;
    if (auto *s = static_cast<TNMEAString *>(Objects(AddObject(leader, nullptr)))) s->LoadFromXML(n);
  }
  return Node;
}

QString TNMEAStrings::XML() const {
  const TXMLDocumentPtr doc = CreateXMLDocument(QStringLiteral("NMEAStrings"), QStringLiteral("UTF-8"));
  SaveToXML(doc->DocumentElement());
  return doc->Xml();
}

void TNMEAStrings::SetXML(const QString &Value) {
  const TXMLDocumentPtr doc = CreateXMLDocument(Value, QStringLiteral("UTF-8"));
  LoadFromXML(doc->DocumentElement());
}

// ---- The built-in table ----

namespace {

void FillDefaultNMEAStrings(TNMEAStrings &L) {
  using V = TNMEAValue;
  // group puts the unit with the given letter first, making it that value's default unit.
  auto group = [](const TNMEAUnits &g, char16_t first) { return OrderNMEAUnits(g, first); };
  const QString secs = QStringLiteral("Secs"), deg = QStringLiteral("Deg"), m = QStringLiteral("M");
  const QString none;
  // Values follow the sentence's field order; a two-column value reads a number and the letter
  // after it.
  L.Add(QStringLiteral("GPGGA"), QStringLiteral("Global Positioning System Fix Data"),
        {V::Create(QStringLiteral("Time"), ntTime, secs, 1), V::Create(QStringLiteral("Latitude"), ntLatitude, deg, 2),
         V::Create(QStringLiteral("Longitude"), ntLongitude, deg, 2),
         V::Create(QStringLiteral("Fix Quality"), ntInteger, none, 1),
         V::Create(QStringLiteral("Num Satellites"), ntInteger, none, 1),
         V::Create(QStringLiteral("HDOP"), ntFloat, m, 1), V::Create(QStringLiteral("Altitude"), ntFloat, m, 2),
         V::Create(QStringLiteral("Height"), ntFloat, m, 2), V::Create(QStringLiteral("DGPS Age"), ntSecond, secs, 1),
         V::Create(QStringLiteral("DGPS Station"), ntString, none, 1)},
        false);
  L.Add(QStringLiteral("??RMC"), QStringLiteral("Recommended minimum specific GPS/Transit data"),
        {V::Create(QStringLiteral("Time"), ntTime, secs, 1), V::Create(QStringLiteral("Status"), ntString, none, 1),
         V::Create(QStringLiteral("Latitude"), ntLatitude, deg, 2),
         V::Create(QStringLiteral("Longitude"), ntLongitude, deg, 2),
         V::Create(QStringLiteral("SOG"), ntFloat, QStringLiteral("N"), 1),
         V::Create(QStringLiteral("COG"), ntFloat, QStringLiteral("T"), 1),
         V::Create(QStringLiteral("Date"), ntDate, none, 1),
         V::Create(QStringLiteral("Variation"), ntFloat, group(AngleUnits(), u'E'), 2),
         V::Create(QStringLiteral("Mode"), ntString, none, 1)},
        false);
  L.Add(QStringLiteral("GPVTG"), QStringLiteral("Track made good and ground speed"),
        {V::Create(QStringLiteral("COG"), ntFloat, group(AngleUnits(), u'T'), 2),
         V::Create(QStringLiteral("COG"), ntFloat, group(AngleUnits(), u'M'), 2),
         V::Create(QStringLiteral("SOG"), ntFloat, group(SpeedUnits(), u'N'), 2),
         V::Create(QStringLiteral("SOG"), ntFloat, group(SpeedUnits(), u'K'), 2),
         V::Create(QStringLiteral("Mode"), ntString, none, 1)},
        false);
  L.Add(QStringLiteral("HCHDG"), QStringLiteral("Heading, Deviation and Variation"),
        {V::Create(QStringLiteral("Heading"), ntFloat, group(AngleUnits(), u'M'), 1),
         V::Create(QStringLiteral("Deviation"), ntFloat, group(AngleUnits(), u'E'), 2),
         V::Create(QStringLiteral("Variation"), ntFloat, group(AngleUnits(), u'E'), 2)},
        false);
  L.Add(QStringLiteral("HCHDM"), QStringLiteral("Heading, Magnetic"),
        {V::Create(QStringLiteral("Heading"), ntFloat, group(AngleUnits(), u'M'), 2)}, false);
  L.Add(QStringLiteral("??HDT"), QStringLiteral("Heading, True"),
        {V::Create(QStringLiteral("Heading"), ntFloat, group(AngleUnits(), u'T'), 2)}, false);
  L.Add(QStringLiteral("SDDPT"), QStringLiteral("Depth of Water"),
        {V::Create(QStringLiteral("Water Depth"), ntFloat, group(DistanceUnits(), u'M'), 1),
         V::Create(QStringLiteral("Offset"), ntFloat, group(DistanceUnits(), u'M'), 1)},
        false);
  L.Add(QStringLiteral("SDDBT"), QStringLiteral("Depth below transducer"),
        {V::Create(QStringLiteral("Height ASB"), ntFloat, group(DistanceUnits(), u'f'), 2),
         V::Create(QStringLiteral("Height ASB"), ntFloat, group(DistanceUnits(), u'M'), 2),
         V::Create(QStringLiteral("Height ASB"), ntFloat, group(DistanceUnits(), u'F'), 2)},
        false);
  L.Add(QStringLiteral("SDDBS"), QStringLiteral("Depth below surface"),
        {V::Create(QStringLiteral("Water Depth"), ntFloat, group(DistanceUnits(), u'f'), 2),
         V::Create(QStringLiteral("Water Depth"), ntFloat, group(DistanceUnits(), u'M'), 2),
         V::Create(QStringLiteral("Water Depth"), ntFloat, group(DistanceUnits(), u'F'), 2)},
        false);
  L.Add(QStringLiteral("??MTW"), QStringLiteral("Water temperature, Celcius"),
        {V::Create(QStringLiteral("Water Temperature"), ntFloat, group(TemperatureUnits(), u'C'), 2)}, false);
  L.Add(QStringLiteral("??MWV"), QStringLiteral("Wind Speed and Angle"),
        {V::Create(QStringLiteral("Wind Direction"), ntFloat, group(AngleUnits(), u'R'), 2),
         V::Create(QStringLiteral("Wind Speed"), ntFloat, group(SpeedUnits(), u'K'), 2),
         V::Create(QStringLiteral("Wind Status"), ntString, none, 1)},
        false);
  L.Add(QStringLiteral("??VHW"), QStringLiteral("Water speed and heading"),
        {V::Create(QStringLiteral("Heading"), ntFloat, group(AngleUnits(), u'T'), 2),
         V::Create(QStringLiteral("Heading"), ntFloat, group(AngleUnits(), u'M'), 2),
         V::Create(QStringLiteral("Speed"), ntFloat, group(SpeedUnits(), u'N'), 2),
         V::Create(QStringLiteral("Speed"), ntFloat, group(SpeedUnits(), u'K'), 2)},
        false);
  L.Add(QStringLiteral("??VWR"), QStringLiteral("Relative wind direction and speed"),
        {V::Create(QStringLiteral("Relative Wind Direction"), ntFloat, group(AngleUnits(), u'R'), 2),
         V::Create(QStringLiteral("Relative Wind Speed"), ntFloat, group(SpeedUnits(), u'N'), 2),
         V::Create(QStringLiteral("Relative Wind Speed"), ntFloat, group(SpeedUnits(), u'M'), 2),
         V::Create(QStringLiteral("Relative Wind Speed"), ntFloat, group(SpeedUnits(), u'K'), 2)},
        false);
  L.Add(QStringLiteral("GPZDA"), QStringLiteral("Date/Time, UTC"),
        {V::Create(QStringLiteral("Time"), ntTime, QStringLiteral("UTC"), 1),
         V::Create(QStringLiteral("Day"), ntDay, none, 1), V::Create(QStringLiteral("Month"), ntMonth, none, 1),
         V::Create(QStringLiteral("Year"), ntYear, none, 1),
         V::Create(QStringLiteral("TZ"), ntInteger, QStringLiteral("Hrs"), 1),
         V::Create(QStringLiteral("TZ"), ntInteger, QStringLiteral("Mins"), 1)},
        false);
  // A names-only row makes float values, here with GSA's "Satellites" spanning twelve fields.
  L.Add(QStringLiteral("GPGSA"), QStringLiteral("GPS DOP and active satellites"),
        QStringList{QStringLiteral("Mode"), QStringLiteral("Fix"), QStringLiteral("Satellites"), QStringLiteral("PDOP"),
                    QStringLiteral("HDOP"), QStringLiteral("VDOP")},
        QStringList(), QList<int>{1, 1, 12, 1, 1, 1}, false);
  // GSV is marked grouped; its seven one-column names take the first seven fields.
  L.Add(QStringLiteral("GPGSV"), QStringLiteral("Satellites in view"),
        QStringList{QStringLiteral("Num Sentences"), QStringLiteral("Sentence"), QStringLiteral("Num Satellites"),
                    QStringLiteral("Sat PRN"), QStringLiteral("Elevation"), QStringLiteral("Azimuth"),
                    QStringLiteral("Signal Strength")},
        QStringList(), QList<int>(), true);
  L.Add(QStringLiteral("GPGLL"), QStringLiteral("Geographic position, Latitude and Longitude"),
        {V::Create(QStringLiteral("Latitude"), ntLatitude, deg, 2),
         V::Create(QStringLiteral("Longitude"), ntLongitude, deg, 2),
         V::Create(QStringLiteral("Time"), ntTime, secs, 1), V::Create(QStringLiteral("Status"), ntString, none, 1),
         V::Create(QStringLiteral("Mode"), ntString, none, 1)},
        false);
}

} // namespace

TNMEAStrings *DefaultNMEAStrings() {
  static std::unique_ptr<TNMEAStrings> table;
  // Built and filled on the first call only; gDefault is set before filling.
  if (!table) {
    table = std::make_unique<TNMEAStrings>();
    gDefault = table.get();
    FillDefaultNMEAStrings(*table);
  }
  return table.get();
}

// ---- TNMEAData ----

TNMEAData::TNMEAData(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

TNMEAData::~TNMEAData() { Clear(); }

void TNMEAData::Clear() {
  TimesChanged();
  // The order check is reset; items are freed only when the store owns them and released
  // otherwise.
  if (!FOwnsObjects)
    for (auto &p : FItems)
      (void)p.release(); // not ours to free
  FItems.clear();
  FIndex = 0;
}

void TNMEAData::SetLeader(const QString &Value) {
  FLeader = Value;
  // The definition comes from the default table, by exact leader or by sentence type; with none
  // FNMEAString is null and Add ignores every line.
  FNMEAString = DefaultNMEAStrings()->GetString(Value);
}

TNMEAItem *TNMEAData::Add() {
  auto *item = new TNMEAItem;
  Add(item);
  return item;
}

TNMEAItem *TNMEAData::Add(const QString &Value, TDateTime Received, const TNMEAValues &Values) {
  // A time of day earlier than the last one continues on the next day; a bare time of day is
  // first put on the date of the last one. Only a step back of more than half a day is such a
  // roll-over: a reception clock set back a little (NTP, by hand) starts no new day.
  if (Received >= 0 && Received < FReceived) {
    if (Received < 1) Received += std::floor(FReceived);
    // With FReceived 45000.9 and a bare 0.1, the first step gives 45000.1. That is below 45000.4,
    // so ceil(0.3) adds a day: 45001.1. A later 45000.8 stays, being within half a day.
    if (Received < FReceived - 0.5) Received += std::ceil(FReceived - 0.5 - Received);
  }
  FReceived = Received;
  TNMEAItem *item = Add();
  item->FText = Value;
  item->FValues = Values;
  item->FReceived = Received;
  return item;
}

void TNMEAData::Add(const QString &Value, TDateTime Received) {
  QString address, data, checksum;
  // Lines without a definition, or failing to parse or to pass their checksum, are dropped.
  if (!FNMEAString || !ParseNMEASentence(Value, address, data, checksum)) return;
  // A sentence of another type would fill this store's fields with the wrong values.
  if (!MatchNMEALeader(address, FLeader)) return;
  FNMEAString->SetData(data, checksum);
  // The stored row is the definition's floats, signed by their direction letters.
  Add(Value, Received, FNMEAString->GetFloats());
}

int TNMEAData::IndexOf(TDateTime DateTime) {
  if (FItems.empty()) return -1;
  // Starting from the last index found makes lookups at rising times cheap. Walking forwards and
  // then back leaves the last item at or before DateTime, or -1 when all are later: times 1, 2, 3
  // and 2.5 give 1. This holds only for items in time order.
  int i = std::clamp(FIndex, 0, Count() - 1);
  while (FItems[i]->FReceived < DateTime && i < Count() - 1)
    ++i;
  while (i >= 0 && FItems[i]->FReceived > DateTime)
    --i;
  FIndex = std::max(i, 0);
  return i;
}

TNMEAValues TNMEAData::GetValues(int Index) const {
  const TNMEAItem *item = GetItems(Index);
  // An index out of range gives an empty row.
  return item ? item->FValues : TNMEAValues();
}

TNMEAItem *TNMEAData::GetItems(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].get() : nullptr;
}

void TNMEAData::SetItems(int Index, TNMEAItem *Item) {
  // Bounds are checked, unlike GetItems; the replaced item is freed only when owned.
  if (Index < 0 || Index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  if (!FOwnsObjects) (void)FItems[Index].release();
  FItems[Index].reset(Item);
  TimesChanged();
}

bool TNMEAData::Ordered() const {
  // Only pairs added since the last call are checked, and once out of order the store stays so
  // until TimesChanged.
  for (int k = std::max(1, FCheckedUpTo); k < Count(); ++k)
    if (FItems[k]->FReceived < FItems[k - 1]->FReceived) FInOrder = false;
  FCheckedUpTo = Count();
  return FInOrder;
}

void TNMEAData::TimesChanged() {
  // Called wherever items are replaced, removed or inserted, since any pair may then be out of
  // order.
  FCheckedUpTo = 0;
  FInOrder = true;
}

TNMEAValues TNMEAData::Interpolate(TDateTime DateTime, const std::vector<bool> &Polar) {
  const TNMEAItem *a = nullptr, *b = nullptr;
  if (Ordered()) {
    // In time order, the neighbours are the item at or before the time and the one after it.
    const int i = IndexOf(DateTime);
    a = GetItems(i);
    b = i < 0 ? nullptr : GetItems(i + 1);
  } else {
    // A receiver that repeats or reorders its fixes: the two around the time, wherever they are.
    for (const auto &item : FItems) {
      const double t = item->FReceived;
      if (t <= DateTime && (!a || t >= a->FReceived)) a = item.get();
      if (t >= DateTime && (!b || t < b->FReceived)) b = item.get();
    }
  }
  // With no item at or before the time, or none after it, the row is empty; an exact time returns
  // that row as stored.
  if (!a) return {};
  if (SameValue(a->FReceived, DateTime)) return a->FValues;
  if (b && SameValue(b->FReceived, DateTime)) return b->FValues;
  if (!b) return {};
  // Rows of different lengths interpolate only the columns they share.
  const size_t n = std::min(a->FValues.size(), b->FValues.size());
  TNMEAValues r(n);
  const double ta = a->FReceived, tb = b->FReceived;
  for (size_t j = 0; j < n; ++j) {
    const double va = a->FValues[j], vb = b->FValues[j];
    if (IsMissing(va) || IsMissing(vb)) {
      r[j] = kMissing; // a missing neighbour leaves the value unknown, not half of -32768
    } else if (j < Polar.size() && Polar[j]) {
      const double rad = M_PI / 180;
      const double x = ::Interpolate(DateTime, ta, std::sin(va * rad), tb, std::sin(vb * rad));
      const double y = ::Interpolate(DateTime, ta, std::cos(va * rad), tb, std::cos(vb * rad));
      // With x east and y north, 90 minus atan(y/x) is the bearing: x = 1, y = 0 gives 90. A
      // negative x adds 180, and x = 0 gives 0 or 180 by the sign of y.
      if (x > 0)
        r[j] = 90 - std::atan(y / x) / rad;
      else if (x < 0)
        r[j] = 270 - std::atan(y / x) / rad;
      else
        r[j] = y < 0 ? 180 : 0;
    } else {
      r[j] = ::Interpolate(DateTime, ta, va, tb, vb);
    }
  }
  return r;
}

int TNMEAData::Add(TNMEAItem *Item) {
  // Appending needs no TimesChanged, because Ordered checks the new tail itself.
  FItems.emplace_back(Item);
  return Count() - 1;
}

// The item leaves the list unfreed and now belongs to the caller.
TNMEAItem *TNMEAData::Extract(TNMEAItem *Item) {
  const int i = IndexOf(Item);
  if (i < 0) return nullptr;
  TNMEAItem *r = FItems[i].release();
  FItems.erase(FItems.begin() + i);
  TimesChanged();
  return r;
}

int TNMEAData::Remove(TNMEAItem *Item) {
  const int i = IndexOf(Item);
  if (i < 0) return -1;
  // Freed only when the store owns its objects.
  if (!FOwnsObjects) (void)FItems[i].release();
  FItems.erase(FItems.begin() + i);
  TimesChanged();
  return i;
}

int TNMEAData::IndexOf(const TNMEAItem *Item) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].get() == Item) return i;
  return -1;
}

void TNMEAData::Insert(int Index, TNMEAItem *Item) {
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FItems.emplace(FItems.begin() + Index, Item);
  TimesChanged();
}

// ---- Records ----

namespace {

// A row too short for the index gives missing.
double At(const TNMEAValues &Values, size_t Index) { return Index < Values.size() ? Values[Index] : kMissing; }

int IntAt(const TNMEAValues &Values, size_t Index) {
  const double v = At(Values, Index);
  return IsMissing(v) ? MissingValue : TruncToInt(v);
}

QChar CharAt(const TNMEAValues &Values, size_t Index) {
  const double v = At(Values, Index);
  if (IsMissing(v) || !std::isfinite(v)) return QChar();
  // The character code, clamped to 0..255; missing gives a null char.
  return QChar(char16_t(std::clamp(TruncToInt(v), 0, 255)));
}

// The fix's time of day on the date of its reception, taking the day nearest the reception
// so that a fix from just before midnight received just after stays on its own day.
TDateTime FixDateTime(TDateTime Received, double TimeOfDay) {
  if (IsMissing(TimeOfDay) || IsMissing(Received) || Received < 0) return TimeOfDay;
  TDateTime d = std::floor(Received) + TimeOfDay;
  // Received 45001.01 with a time of 0.99 gives 45001.99, which is 0.98 ahead, so a day comes off:
  // 45000.99.
  if (d - Received > 0.5)
    d -= 1;
  else if (Received - d > 0.5)
    d += 1;
  return d;
}

} // namespace

TGGA ValuesToGGA(const TNMEAValues &Values) {
  TGGA r;
  // Indices follow the built-in GGA row, and DateTime here is only the time of day.
  r.DateTime = At(Values, 0);
  // Y is latitude, X longitude and Z altitude.
  r.Position.Y = At(Values, 1);
  r.Position.X = At(Values, 2);
  r.Quality = IntAt(Values, 3);
  r.Satellites = IntAt(Values, 4);
  r.HDOP = At(Values, 5);
  r.Position.Z = At(Values, 6);
  r.Separation = At(Values, 7);
  r.DGPSAge = At(Values, 8);
  r.DGPSStation = IntAt(Values, 9);
  return r;
}

TRMC ValuesToRMC(const TNMEAValues &Values) {
  TRMC r;
  const double time = At(Values, 0), date = At(Values, 6);
  // A missing time counts as the start of the date's day.
  r.DateTime = IsMissing(time) ? 0 : time;
  if (!IsMissing(date)) r.DateTime += date; // an absent date must not shift the time by -32768 days
  r.Status = CharAt(Values, 1);
  r.Position.Y = At(Values, 2);
  r.Position.X = At(Values, 3);
  r.SOG = At(Values, 4);
  r.COG = At(Values, 5);
  r.Variation = At(Values, 7);
  r.Mode = CharAt(Values, 8);
  return r;
}

TVTG ValuesToVTG(const TNMEAValues &Values) {
  TVTG r;
  r.COG_True = At(Values, 0);
  r.COG_Mag = At(Values, 1);
  // Five values mean the built-in VTG row; any other length is read as COG true, COG magnetic,
  // variation, SOG knots, SOG km/h and mode.
  if (Values.size() == 5) {
    // The built-in VTG row: COG true, COG magnetic, SOG knots, SOG km/h, mode; no variation.
    r.SOG_Knots = At(Values, 2);
    r.SOG_KPH = At(Values, 3);
    r.Mode = CharAt(Values, 4);
    return r;
  }
  r.Variation = At(Values, 2);
  r.SOG_Knots = At(Values, 3);
  r.SOG_KPH = At(Values, 4);
  r.Mode = CharAt(Values, 5);
  return r;
}

THDG ValuesToHDG(const TNMEAValues &Values) {
  THDG r;
  r.Heading_Mag = At(Values, 0);
  // Three values mean the built-in HDG row; otherwise true heading, variation and deviation follow
  // the magnetic heading.
  if (Values.size() == 3) {
    // The built-in HDG row: magnetic heading, deviation, variation; no true heading.
    r.Deviation = At(Values, 1);
    r.Variation = At(Values, 2);
    return r;
  }
  r.Heading_True = At(Values, 1);
  r.Variation = At(Values, 2);
  r.Deviation = At(Values, 3);
  return r;
}

THDT ValuesToHDT(const TNMEAValues &Values) {
  THDT r;
  r.Heading_True = At(Values, 0);
  return r;
}

// ---- Typed stores ----

void TGGAData::Add(const QString &Value, TDateTime Received) {
  // A given reception time takes the plain path; only a missing one dates the line from the fix's
  // own time.
  if (Received != kMissing) return TNMEAData::Add(Value, Received);
  QString address, data, checksum;
  if (!FNMEAString || !ParseNMEASentence(Value, address, data, checksum) || !MatchNMEALeader(address, FLeader)) return;
  FNMEAString->SetData(data, checksum);
  const TNMEAValues row = FNMEAString->GetFloats();
  // With a last reception of 45000.95 and a fix at 0.02, this gives 45000.02, which the base Add
  // moves past midnight to 45001.02.
  const double timeOfDay = ValuesToGGA(row).DateTime;
  // A fix without a time stays at the last reception time rather than 32768 days away.
  TNMEAData::Add(Value, IsMissing(timeOfDay) ? FReceived : std::floor(FReceived) + timeOfDay, row);
}

TGGA TGGAData::GetValues(int Index) const {
  TGGA r = ValuesToGGA(TNMEAData::GetValues(Index));
  if (const TNMEAItem *item = GetItems(Index)) {
    // The fix's time of day is put on the day nearest its reception.
    r.DateTime = FixDateTime(item->FReceived, r.DateTime);
    r.Received = item->FReceived;
  }
  return r;
}

TGGA TGGAData::Interpolate(TDateTime DateTime) {
  const TNMEAValues row = TNMEAData::Interpolate(DateTime);
  TGGA r = ValuesToGGA(row);
  // The row's time column is interpolated too, but the time asked for replaces it; an empty row
  // leaves every field missing.
  if (!row.empty()) r.DateTime = DateTime;
  return r;
}

TRMC TRMCData::Interpolate(TDateTime DateTime) {
  const TNMEAValues row = TNMEAData::Interpolate(DateTime);
  TRMC r = ValuesToRMC(row);
  // An empty row leaves DateTime at 0 and the other numbers missing.
  if (!row.empty()) r.DateTime = DateTime;
  return r;
}

// ---- TNMEAFile ----

TNMEAFile::TNMEAFile(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

TNMEAFile::~TNMEAFile() { Clear(); }

void TNMEAFile::Clear() {
  // Stores are freed only when owned; the cached last store and the date stamp are reset.
  if (!FOwnsObjects)
    for (auto &p : FStores)
      (void)p.release();
  FStores.clear();
  FLastIndex = -1;
  FDateStamp = 0;
}

TNMEAData *TNMEAFile::Items(int Index) const { return Index >= 0 && Index < Count() ? FStores[Index].get() : nullptr; }

namespace {
// The UTC date and time of an RMC line, 0 without a date.
TDateTime RMCDateTime(const QString &Line) {
  QString address, data, checksum;
  // A private copy of the default RMC definition reads the line, leaving the default's values as
  // they were.
  const TNMEAString *def = DefaultNMEAStrings()->GetString(QStringLiteral("??RMC"));
  if (!def || !ParseNMEASentence(Line, address, data, checksum)) return 0;
  TNMEAString s;
  s.Assign(*def);
  if (!s.SetData(data, checksum)) return 0;
  const TNMEAValues row = s.GetFloats();
  // A date field that is absent or below 1 makes the line undated.
  if (row.size() <= 6 || IsMissing(row[6]) || row[6] < 1) return 0;
  return row[6] + (IsMissing(row[0]) ? 0 : row[0]);
}
} // namespace

TNMEAData *TNMEAFile::Add(const QString &Value, TDateTime Received) {
  const qsizetype comma = Value.indexOf(u',');
  // The leader is the text before the first comma with spaces, commas and tabs trimmed; a line
  // without a comma gets an empty leader.
  QString leader = comma < 0 ? QString() : Value.left(comma);
  auto trimmable = [](QChar c) { return c == u' ' || c == u',' || c == u'\t'; };
  while (!leader.isEmpty() && trimmable(leader.front()))
    leader.remove(0, 1);
  while (!leader.isEmpty() && trimmable(leader.back()))
    leader.chop(1);
  // Each ZDA or RMC line dates the lines after it; the first one dates the log and what came
  // before it. Without a ZDA the log's date comes from an RMC line.
  TDateTime stamp = 0;
  if (MatchNMEALeader(leader, QStringLiteral("??ZDA"))) {
    TDateTime d = 0;
    if (ZDADateTime(Value, d, false)) stamp = d;
  } else if (MatchNMEALeader(leader, QStringLiteral("??RMC"))) {
    stamp = RMCDateTime(Value);
  }
  // Only a real date counts. The first one also sets the start date, which moves the earlier
  // undated times onto it.
  if (stamp > 1) {
    if (FStartDate < 1) SetStartDate(stamp);
    FDateStamp = stamp;
  }
  // Consecutive lines of one leader reuse the last store without a search.
  int i = (FLastIndex >= 0 && FLastIndex < Count() && SameText(leader, FLastLeader)) ? FLastIndex : IndexOf(leader);
  if (i < 0) {
    // A new leader gets a store typed by its sentence type, appended at the end.
    Insert(Count(), leader);
    i = Count() - 1;
  }
  FLastLeader = leader;
  FLastIndex = i;
  TNMEAData *store = FStores[i].get();
  // A time of day (or a fix's own time) goes on the latest date received, moving on past midnight.
  if (FDateStamp > store->Received() && (IsMissing(Received) || (Received >= 0 && Received < 1)))
    store->SetReceived(FDateStamp);
  // The store parses and dates the line itself.
  store->Add(Value, Received);
  return store;
}

TNMEAData *TNMEAFile::Add(const QString &Item) {
  // A plain store whatever the leader, without the start date that Insert gives.
  auto store = std::make_unique<TNMEAData>();
  store->SetLeader(Item);
  FStores.push_back(std::move(store));
  return FStores.back().get();
}

TNMEAData *TNMEAFile::Insert(int Index, const QString &Item) {
  if (Index < 0 || Index > Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  std::unique_ptr<TNMEAData> store;
  // The sentence type picks a typed store, and any other leader gets a plain one.
  if (MatchNMEALeader(Item, QStringLiteral("??GGA")))
    store = std::make_unique<TGGAData>();
  else if (MatchNMEALeader(Item, QStringLiteral("??RMC")))
    store = std::make_unique<TRMCData>();
  else if (MatchNMEALeader(Item, QStringLiteral("??VTG")))
    store = std::make_unique<TVTGData>();
  else if (MatchNMEALeader(Item, QStringLiteral("??HDG")))
    store = std::make_unique<THDGData>();
  else if (MatchNMEALeader(Item, QStringLiteral("??HDT")))
    store = std::make_unique<THDTData>();
  else
    store = std::make_unique<TNMEAData>();
  store->SetLeader(Item);
  // The store starts at FStartDate, so its first times of day land on that date.
  store->SetReceived(FStartDate);
  TNMEAData *r = store.get();
  FStores.insert(FStores.begin() + Index, std::move(store));
  // Indexes move, so the cached last store is forgotten.
  FLastIndex = -1;
  return r;
}

int TNMEAFile::IndexOf(const QString &Item) const {
  // Newest stores come first, matched by exact leader ignoring case and then by sentence type.
  for (int i = Count() - 1; i >= 0; --i)
    if (SameText(FStores[i]->Leader(), Item)) return i;
  for (int i = Count() - 1; i >= 0; --i)
    if (MatchNMEALeader(FStores[i]->Leader(), Item)) return i;
  return -1;
}

void TNMEAFile::SetStartDate(TDateTime Value) {
  if (Value == FStartDate) return;
  // Only the date part is kept.
  FStartDate = std::floor(Value);
  for (auto &store : FStores) {
    for (int i = 0; i < store->Count(); ++i)
      if (TNMEAItem *item = store->Items(i); item->FReceived < 1900) item->FReceived += FStartDate;
    store->TimesChanged();
    // Later times of day of this store then continue on the new date, not on day 0.
    if (store->Received() < 1900) store->SetReceived(store->Received() + FStartDate);
  }
}

// ---- ZDA ----

namespace {

// hhmmss with an optional decimal fraction of a second; -32768 when unreadable.
double ZDATime(const QString &Field) {
  const qsizetype dot = Field.indexOf(u'.');
  QString whole = dot < 0 ? Field : Field.left(dot);
  const QString frac = dot < 0 ? QString() : Field.mid(dot + 1);
  // More than six digits before the dot is unreadable; fewer are padded on the left, so "1235" is
  // 00:12:35.
  if (whole.size() > 6) return kMissing;
  whole = whole.rightJustified(6, u'0');
  for (QChar c : whole + frac)
    if (c < u'0' || c > u'9') return kMissing;
  const int h = whole.left(2).toInt(), m = whole.mid(2, 2).toInt(), s = whole.mid(4, 2).toInt();
  TDateTime t;
  // An hour, minute or second out of range is unreadable.
  if (!TryEncodeTime(h, m, s, 0, t)) return kMissing;
  // The fraction is read as decimal seconds: "123519.25" adds a quarter second.
  const double seconds = frac.isEmpty() ? 0 : QStringLiteral("0.%1").arg(frac).toDouble();
  return t + seconds / 86400.0;
}

} // namespace

bool ZDADateTime(const QString &Text, TDateTime &DateTime, bool RequireChecksum) {
  if (Text.size() < 7) return false;
  if (RequireChecksum) {
    // Asked for a checksum, so it must also be right.
    QString address, data, checksum;
    // When a checksum is required, the line must have a "*" and its sum must be right.
    if (!Text.contains(u'*') || !ParseNMEASentence(Text, address, data, checksum)) return false;
  }
  QString s = Text.mid(Text.indexOf(u',') + 1);
  // The checksum digits after "*" are cut off before the fields are read.
  if (const qsizetype star = s.indexOf(u'*'); star >= 0) s.truncate(star + 1);
  auto next = [&s]() {
    const qsizetype p = s.indexOf(u',');
    if (p < 0) return QString();
    const QString f = Trim(s.left(p));
    s.remove(0, p + 1);
    return f;
  };
  // Fields are read in order as time, day, month and year; an empty time field is missing.
  const double time = s.startsWith(u',') ? kMissing : ZDATime(next());
  const int day = StrToIntDef(next(), 0), month = StrToIntDef(next(), 0), year = StrToIntDef(next(), 0);
  if (time >= 0 && day != 0 && month != 0 && year != 0) {
    TDateTime date;
    // An impossible date returns false and leaves DateTime untouched.
    if (!TryEncodeDate(year, month, day, date)) return false;
    DateTime = date + time;
    // Succeeds only for a result after day 1.
    return DateTime > 1;
  }
  // Any missing part sets DateTime to missing and fails.
  DateTime = kMissing;
  return false;
}
