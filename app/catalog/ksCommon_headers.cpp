// Name=value lists with a value provider, and the header list keyed by the header keys.
#include "DateUtils.h"
#include "ksCommon.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Each entry lists the accepted names of one key, and the first is the name that is written. Type
// decides how a value under that key is converted when stored.
struct THeaderKeyInfo {
  QStringList Names;
  TNMEADataType Type;
};

// Entries are looked up by key value, so entry k belongs to key k. The final vhCustom entry has no
// names, so its name reads as empty.
const std::array<THeaderKeyInfo, vhCustom + 1> &HeaderKeys() {
  static const std::array<THeaderKeyInfo, vhCustom + 1> keys{{
      {{u"Instrument"_s}, ntString},
      {{u"Device_Series"_s}, ntString},
      {{u"Device_Type"_s}, ntString},
      {{u"Serial_Number"_s}, ntInteger},
      {{u"Firmware"_s}, ntString},
      {{u"Latitude"_s}, ntLatitude},
      {{u"Longitude"_s}, ntLongitude},
      {{u"Site_Info"_s, u"Site_Data"_s}, ntString},
      {{u"Sampling_Mode"_s}, ntString},
      {{u"Sampling_Rate"_s}, ntInteger},
      {{u"Sampling_Period"_s}, ntInteger},
      {{u"Average_Type"_s}, ntString},
      {{u"Average_Period"_s}, ntInteger},
      {{u"File_Number"_s, u"Instrument_file_No"_s, u"File_No"_s}, ntInteger},
      {{u"Density"_s}, ntFloat},
      {{u"Gravity"_s}, ntFloat},
      {{u"Battery"_s, u"Battery_Level"_s}, ntFloat},
      {{u"Pressure_Tare"_s, u"Tare"_s, u"Tare_Setting"_s, u"Pressure_Tare_dBar"_s}, ntFloat},
      {{u"Pressure_Tare_Mode"_s}, ntString},
      {{u"Pressure_Tare_Time"_s}, ntDateTime},
      {{u"Time_Stamp"_s, u"Now"_s}, ntDateTime},
      {{u"Time_Interval"_s, u"Sample_Interval"_s, u"Mode"_s}, ntFloat},
      {{}, ntString},
  }};
  return keys;
}

QString WithoutBlanksAndUnderscores(const QString &S) {
  QString r;
  for (QChar c : S)
    if (c != u' ' && c != u'_') r += c;
  return r;
}

// The name a line is looked up by (all of it without a separator), and whether it has one.
QString LineName(const QString &Line, QChar Separator, bool *HasSeparator = nullptr) {
  // For example, with '=' the line "Battery=12" gives "Battery" and true, while "Battery" gives
  // the whole line and false.
  const qsizetype p = Line.indexOf(Separator);
  if (HasSeparator) *HasSeparator = p >= 0;
  return p < 0 ? Line : Line.left(p);
}

// This is a coarse bucket key: upper case, with no blanks or underscores, so "site_info" and "Site
// Info" share a bucket. Callers make the exact comparison afterwards.
QString IndexKey(const QString &Name) { return UpperCase(WithoutBlanksAndUnderscores(Name)); }

} // namespace

const QStringList &HeaderKeyNames(TksHeaderKey Key) { return HeaderKeys()[Key].Names; }

QString HeaderKeyName(TksHeaderKey Key) {
  const QStringList &names = HeaderKeyNames(Key);
  // The result is empty for vhCustom, which has no names.
  return names.isEmpty() ? QString() : names.first();
}

TNMEADataType HeaderKeyType(TksHeaderKey Key) { return HeaderKeys()[Key].Type; }

bool HeaderNameToKey(const QString &Name, TksHeaderKey &Key) {
  // Control characters, blanks, colons and underscores are dropped from the name. Table names are
  // compared with underscores removed and case ignored, so "Serial Number:" becomes "SerialNumber"
  // and matches Serial_Number.
  static const TSysCharSet ignored = TSysCharSet::Range(0, 32) + TSysCharSet{u':', u'_'};
  QString clean;
  for (QChar c : Name)
    if (!ignored.Contains(c)) clean += c;
  if (clean.isEmpty()) return false;
  // vhCustom is never returned. A name that matches nothing gives false and leaves Key unchanged.
  for (int k = vhInstrument; k < vhCustom; ++k)
    for (const QString &n : HeaderKeys()[k].Names)
      if (SameText(QString(n).remove(u'_'), clean)) {
        Key = TksHeaderKey(k);
        return true;
      }
  return false;
}

// ---- TksStringList

TksStringList::TksStringList() { SetCaseSensitive(false); }

QString TksStringList::RawLine(int Index) const {
  // This reads the stored line directly, without running the OnGet handler.
  return Index >= 0 && Index < Count() ? TStringList::Get(Index) : QString();
}

QString TksStringList::GetLineName(int Index) const {
  const QString line = RawLine(Index);
  const qsizetype p = line.indexOf(NameValueSeparator());
  // Unlike LineName, this gives an empty name for a line without a separator.
  return p < 0 ? QString() : line.left(p);
}

QString TksStringList::Get(int Index) const {
  // While FGetting is set, nested reads see raw lines, whether they come through GetValueFromIndex
  // or from the handler, so the handler cannot run again. The guard clears the flag even when the
  // handler throws.
  if (FGetting) return RawLine(Index);
  FGetting = true;
  struct TReset {
    bool &F;
    ~TReset() { F = false; }
  } reset{FGetting};
  QString name = GetLineName(Index), value;
  // A line without a separator goes to the handler whole, as its name, with an empty value. The
  // handler may change both, and the result always contains a separator.
  if (!name.isEmpty())
    value = GetValueFromIndex(Index);
  else
    name = RawLine(Index);
  if (FOnGet) FOnGet(const_cast<TksStringList *>(this), Index, name, value);
  return name + NameValueSeparator() + value;
}

int TksStringList::AddObject(const QString &S, TObject *AObject) {
  // The split point is the first '=', else the first ':', else the list's own separator. A line
  // with none is added as a name with an empty value.
  qsizetype p = S.indexOf(u'=');
  if (p < 0) p = S.indexOf(u':');
  if (p < 0) p = S.indexOf(NameValueSeparator());
  if (p < 0) return Add(S + NameValueSeparator());
  const QString name = S.left(p).trimmed(), value = S.mid(p + 1).trimmed();
  const int index = IndexOfName(name);
  // Count is never stored as a name, and -1 tells the caller that nothing was added.
  if (SameText(name, u"Count"_s)) return -1;
  if (index < 0) return TStringList::AddObject(name + NameValueSeparator() + value, AObject);
  // An existing name gets its value replaced, and its object only when one is given, so no
  // duplicate line is made.
  SetValueFromIndex(index, value);
  if (AObject) PutObject(index, AObject);
  return index;
}

void TksStringList::DropIndex() const {
  FIndex.clear();
  FNoSeparator.clear();
  FIndexed = 0;
}

void TksStringList::Changing() {
  // Every change drops the name index unless Put or InsertItem has marked it as one that keeps the
  // index valid. The mark is used up by that single change.
  if (FKeepIndex)
    FKeepIndex = false;
  else
    DropIndex();
  TStringList::Changing();
}

void TksStringList::Put(int Index, const QString &S) {
  bool had = false, has = false;
  // The index survives only when the line keeps the same name and the same presence of a
  // separator. For example, "A=1" to "A=2" keeps it, while "A=1" to "B=1" or to "A" drops it.
  if (Index >= 0 && Index < Count())
    FKeepIndex =
        LineName(RawLine(Index), NameValueSeparator(), &had) == LineName(S, NameValueSeparator(), &has) && had == has;
  try {
    TStringList::Put(Index, S);
  } catch (...) {
    FKeepIndex = false;
    throw;
  }
  FKeepIndex = false;
}

void TksStringList::InsertItem(int Index, const QString &S, TObject *AObject) {
  FKeepIndex = Index >= Count(); // appended: the index grows on the next lookup
  try {
    TStringList::InsertItem(Index, S, AObject);
  } catch (...) {
    FKeepIndex = false;
    throw;
  }
  FKeepIndex = false;
}

const std::vector<int> &TksStringList::Indexed(const QString &Name) const {
  // A changed separator, or fewer lines than were already indexed, makes the index start over.
  if (FIndexSeparator != NameValueSeparator() || FIndexed > Count()) {
    DropIndex();
    FIndexSeparator = NameValueSeparator();
  }
  // The index is built lazily: each lookup indexes only the lines added since the last one.
  for (; FIndexed < Count(); ++FIndexed) {
    bool has = false;
    // Lines without a separator are indexed under their whole text and also recorded in
    // FNoSeparator.
    FIndex[IndexKey(LineName(RawLine(FIndexed), FIndexSeparator, &has))].push_back(FIndexed);
    if (!has) FNoSeparator.push_back(FIndexed);
  }
  static const std::vector<int> none;
  const auto it = FIndex.constFind(IndexKey(Name));
  return it == FIndex.cend() ? none : *it;
}

int TksStringList::IndexOfName(const QString &Name) const {
  for (int i : Indexed(Name))
    if (CompareStrings(LineName(RawLine(i), NameValueSeparator()), Name) == 0) return i;
  return -1;
}

int TksStringList::IndexOfBareName(const QString &Name) const {
  const QString bare = WithoutBlanksAndUnderscores(Name);
  int found = -1;
  // This takes the first line in the bucket that has a separator, matching Name with case, blanks
  // and underscores ignored.
  for (int i : Indexed(bare)) {
    bool has = false;
    LineName(RawLine(i), NameValueSeparator(), &has);
    if (has) {
      found = i;
      break;
    }
  }
  // A line without a separator has no name, which a name of blanks and underscores matches.
  if (bare.isEmpty() && !FNoSeparator.empty() && (found < 0 || FNoSeparator.front() < found))
    found = FNoSeparator.front();
  return found;
}

int TksStringList::IndexOf(const QString &Value) const {
  const int i = IndexOfName(Value);
  // A name match comes first, and only then a match on the whole line.
  return i >= 0 ? i : TStringList::IndexOf(Value);
}

QString TksStringList::GetValue(const QString &Name) const { return GetValueFromIndex(IndexOfName(Name)); }

void TksStringList::SetValue(const QString &Name, const QString &Value) {
  const int index = IndexOfName(Name);
  if (index < 0)
    Add(Name + NameValueSeparator() + Value);
  else
    SetValueFromIndex(index, Value);
}

QString TksStringList::GetValueFromIndex(int Index) const {
  if (Index < 0 || Index >= Count()) return QString();
  // Get runs the OnGet handler, so the value returned may be supplied by the handler rather than
  // stored.
  const QString line = Get(Index);
  const qsizetype p = line.indexOf(NameValueSeparator());
  return p < 0 ? QString() : line.mid(p + 1);
}

void TksStringList::SetValueFromIndex(int Index, const QString &Value) {
  if (!Value.isEmpty()) {
    // With an index below zero, a new line is appended and then given the value.
    if (Index < 0) {
      Index = Count();
      TStringList::AddObject(QString(), nullptr);
    }
    Put(Index, GetLineName(Index) + NameValueSeparator() + Value);
  } else if (Index >= 0 && Index < Count()) {
    Put(Index, GetLineName(Index) + NameValueSeparator());
  }
}

void TksStringList::SaveToFile(TCustomIniFile *INIFile, const QString &Section, TksStringWriteOptions Options) const {
  WriteStringListSection(INIFile, Section, this, Options);
}

TXMLNode TksStringList::SaveToXML(const TXMLNode &Root) const {
  if (Root.IsNil()) return Root;
  for (int i = 0; i < Count(); ++i) {
    // Values come through Get, so handler-supplied values are saved too. Lines whose value is
    // empty are left out.
    const QString value = GetValueFromIndex(i);
    if (value.isEmpty()) continue;
    const TXMLNode row = InsertChildElement(Root, u"Row"_s);
    WriteNodeAttribute(row, u"Name"_s, Names(i));
    WriteNodeAttribute(row, u"Value"_s, value);
  }
  return Root;
}

TXMLNode TksStringList::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return Root;
  // Changes are batched, and EndUpdate runs even when reading throws.
  BeginUpdate();
  struct TEnd {
    TksStringList *L;
    ~TEnd() { L->EndUpdate(); }
  } end{this};
  Clear();
  bool started = false;
  for (const TXMLNode &child : Root.ChildNodes()) {
    if (!child.IsElement()) continue;
    // Elements before the first Row (exact case) are skipped. After that, only Row elements (case
    // ignored) are read.
    if (!started && child.NodeName() != u"Row"_s) continue;
    started = true;
    if (SameText(child.NodeName(), u"Row"_s))
      SetValue(ReadNodeText(child, u"Name"_s, QString()), ReadNodeText(child, u"Value"_s, QString()));
  }
  return Root;
}

// ---- TksHeaderStringList

TksHeaderStringList::TksHeaderStringList() = default;

void TksHeaderStringList::Clear() {
  // A cleared header list is never empty. It holds one empty line for each known key, in key
  // order, and it forgets the cached time stamp and interval.
  BeginUpdate();
  TStringList::Clear();
  FTimeStamp = 0;
  FTimeInterval = 0;
  for (int k = vhInstrument; k < vhCustom; ++k)
    TStringList::AddObject(HeaderKeyName(TksHeaderKey(k)) + NameValueSeparator(), nullptr);
  EndUpdate();
}

void TksHeaderStringList::Refill() const {
  // An empty list is refilled before any lookup, so the key lines always exist.
  if (Count() == 0) const_cast<TksHeaderStringList *>(this)->Clear();
}

int TksHeaderStringList::IndexOfName(const QString &Name) const {
  Refill();
  // The lookup tries the name with blanks turned into underscores, then the first name of a
  // matching key, then a match that ignores blanks, underscores and case. For example, "Tare"
  // finds the Pressure_Tare line.
  const QString n1 = QString(Name).replace(u' ', u'_');
  int i = TksStringList::IndexOfName(n1);
  if (i >= 0) return i;
  TksHeaderKey key;
  if (HeaderNameToKey(n1, key)) {
    i = TksStringList::IndexOfName(HeaderKeyName(key));
    if (i >= 0) return i;
  }
  return IndexOfBareName(Name);
}

int TksHeaderStringList::IndexOf(TksHeaderKey Key) const {
  Refill();
  const QStringList &names = HeaderKeyNames(Key);
  // All accepted names are tried as written, then with blanks as underscores, then with
  // underscores as blanks. An exact spelling of any alias wins over an altered one.
  for (const QString &n : names)
    if (int i = TksStringList::IndexOfName(n); i >= 0) return i;
  for (const QString &n : names)
    if (int i = TksStringList::IndexOfName(QString(n).replace(u' ', u'_')); i >= 0) return i;
  for (const QString &n : names)
    if (int i = TksStringList::IndexOfName(QString(n).replace(u'_', u' ')); i >= 0) return i;
  return -1;
}

TksHeaderKey TksHeaderStringList::KeyOf(int Index) const {
  TksHeaderKey key;
  // Out-of-range indexes, and lines whose names match no key, count as vhCustom.
  if (Index < 0 || Index >= Count() || !HeaderNameToKey(GetLineName(Index), key)) return vhCustom;
  return key;
}

QString TksHeaderStringList::GetKey(TksHeaderKey Key) const {
  const int i = IndexOfName(HeaderKeyName(Key));
  return i < 0 ? QString() : GetValueFromIndex(i);
}

void TksHeaderStringList::SetKey(TksHeaderKey Key, const QString &Value) {
  const int i = IndexOfName(HeaderKeyName(Key));
  if (i < 0)
    Add(HeaderKeyName(Key) + u'=' + Value);
  else
    SetValueFromIndex(i, Value);
}

int TksHeaderStringList::SerialNumber() const { return StrToIntDef(GetKey(vhSerialNumber).trimmed(), 0); }

int TksHeaderStringList::FileNumber() const { return StrToIntDef(GetKey(vhFileNumber).trimmed(), 0); }

void TksHeaderStringList::Put(int Index, const QString &S) {
  const qsizetype p = S.indexOf(NameValueSeparator());
  TksHeaderKey key;
  // A line naming a known key is stored under the key's first name, whatever alias was given, with
  // its value trimmed and converted by type. For example, a Battery_Level line is stored as
  // Battery.
  if (p >= 0 && HeaderNameToKey(S.left(p).trimmed(), key)) {
    try {
      QString value = S.mid(p + 1).trimmed();
      const TFormatSettings &fs = FormatSettings();
      const TFormatSettings sys = SystemFormatSettings();
      switch (HeaderKeyType(key)) {
      case ntFloat:
        // Numbers are kept with the system's separators whatever the process uses now.
        if (!value.isEmpty() && fs.DecimalSeparator != sys.DecimalSeparator)
          value = FormatNumber(StrToFloatDef(value, MissingValue, fs), QString(), sys.DecimalSeparator,
                               sys.ThousandSeparator);
        break;
      case ntDateTime:
      case ntDate:
      case ntTime:
        // Dates are rewritten only when the process date separator differs from the system one,
        // using the mask for the key's type. A trailing ".000" is then cut off.
        if (!value.isEmpty() && fs.DateSeparator != sys.DateSeparator) {
          const TDateTime t = ParseDateTimeText(value, QString(), MissingValue);
          // A date that does not parse keeps its text as given.
          if (t > 0) {
            const QString mask = HeaderKeyType(key) == ntDate   ? DateMask
                                 : HeaderKeyType(key) == ntTime ? TimeMaskMilliseconds
                                                                : DateMask + u' ' + TimeMaskMilliseconds;
            value = FormatDateTime(mask, t, sys);
          }
          if (value.endsWith(u".000"_s)) value.chop(4);
        }
        break;
      default:
        break;
      }
      // Storing either time key drops its cached value, so the next read parses the new text.
      if (key == vhTimeStamp) FTimeStamp = 0;
      if (key == vhTimeInterval) FTimeInterval = 0;
      TksStringList::Put(Index, HeaderKeyName(key) + NameValueSeparator() + value);
      return;
    } catch (const Exception &) {
      // stored as given below
    }
  }
  // Unknown names, lines without a separator, and values whose conversion threw are stored as
  // given.
  TksStringList::Put(Index, S);
}

TDateTime TksHeaderStringList::TimeStamp() const {
  // A value of 0 means not yet parsed. Results at or below 1 are not cached, so 0 is returned and
  // parsing is tried again on the next call.
  if (FTimeStamp == 0) {
    const TDateTime t = ParseDateTimeText(GetKey(vhTimeStamp), QString(), MissingValue);
    if (t > 1) FTimeStamp = t;
  }
  return FTimeStamp;
}

void TksHeaderStringList::SetTimeStamp(TDateTime Value) {
  // Values at or below 1 only clear the cache and leave the stored line unchanged.
  if (Value <= 1) {
    FTimeStamp = 0;
    return;
  }
  SetKey(vhTimeStamp, FormatDateTime(DateMask + u' ' + TimeMaskMilliseconds, Value));
  FTimeStamp = Value;
}

double TksHeaderStringList::TimeInterval() const {
  if (FTimeInterval != 0) return FTimeInterval;
  const QString t = FirstNumberToken(GetKey(vhTimeInterval), QChar(), QChar());
  double result = 0;
  double number;
  // The first number token is read this way: empty gives 1, a plain number gives itself, and a
  // single other character gives 1. "M" with n gives 1/n, e.g. "M4" gives 0.25. "B" with 0 to 5
  // picks a table entry, e.g. "B1" gives 60. Any other text returns 0 uncached, and a result of 0
  // is read again each time.
  if (t.isEmpty())
    result = 1;
  else if (TryStrToFloat(t, number))
    result = number;
  else if (t.size() < 2)
    result = 1;
  else if (t[0] == u'M') {
    int n;
    result = TryStrToInt(t.mid(1), n) && n > 0 ? 1.0 / n : 1;
  } else if (t[0] == u'B') {
    static const std::array<double, 6> codes{1, 60, 360, 600, 900, 1800};
    int n;
    result = TryStrToInt(t.mid(1), n) && n >= 0 && n < int(codes.size()) ? codes[size_t(n)] : 1;
  } else {
    return 0;
  }
  FTimeInterval = result;
  return result;
}

void TksHeaderStringList::SetTimeInterval(double Value) {
  // Zero or negative values only clear the cache; the stored line stays as it was.
  if (Value <= 0) {
    FTimeInterval = 0;
    return;
  }
  SetKey(vhTimeInterval, FloatToStr(Value));
  FTimeInterval = Value;
}
