// Columns of Double cells, their statistics and display texts, and the record format of a source.
#include "DateUtils.h"
#include "ksFiles.h"
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
TNMEADataType DataTypeByDisplayName(const QString &Name) {
  for (size_t i = 0; i < NMEADataTypeNames.size(); ++i)
    if (SameText(Name, NMEADataTypeNames[i].toString())) return TNMEADataType(i);
  return ntUnknown;
}

// The program's date and time patterns; with milliseconds when the file samples faster than 1 s.
QString DatePattern() { return DateMask; }
QString TimePattern(bool Milliseconds) { return Milliseconds ? TimeMaskMilliseconds : TimeMask; }

// Whether Title holds Word (upper case) as a word of its own. Words end at anything that is not a
// letter and where a capital starts a new word ("GPSTime", "DateTime"), so "Altimeter" and
// "Update Rate" hold neither TIME nor DATE.
bool HasWord(const QString &Title, QStringView Word) {
  const qsizetype n = Title.size();
  qsizetype start = -1;
  for (qsizetype i = 0; i <= n; ++i) {
    const QChar c = i < n ? Title[i] : QChar();
    bool ends = i == n || !c.isLetter();
    if (!ends && start >= 0 && c.isUpper()) {
      const QChar prev = Title[i - 1];
      const bool nextLower = i + 1 < n && Title[i + 1].isLower();
      ends = prev.isLower() || (prev.isUpper() && nextLower);
    }
    if (ends && start >= 0) {
      if (QStringView(Title).mid(start, i - start).compare(Word, Qt::CaseInsensitive) == 0) return true;
      start = -1;
    }
    if (i < n && c.isLetter() && start < 0) start = i;
  }
  return false;
}

bool HasDateWord(const QString &Title) {
  return HasWord(Title, u"DATE") || HasWord(Title, u"DATETIME") || HasWord(Title, u"TIMESTAMP");
}
} // namespace

// What FloatToStrF(Value, ffFixed, 18, Digits) gives, appended without its temporaries: 15
// significant digits, then rounded half away from zero at Digits decimals.
void AppendFixed(QString &Out, double Value, int Digits, QChar DecimalSeparator) {
  if (!std::isfinite(Value)) {
    Out += FloatToStrF(Value, ffFixed, 18, Digits);
    return;
  }
  char digits[24];
  int n = 0, exponent = 0;
  if (Value != 0) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(Value), std::chars_format::scientific, 14);
    *res.ptr = 0;
    digits[n++] = buf[0];
    for (int k = 2; k < 16; ++k)
      digits[n++] = buf[k];
    int e = 0;
    std::from_chars(buf + 17 + (buf[17] == '+'), res.ptr, e);
    exponent = e + 1;
    while (n > 0 && digits[n - 1] == '0')
      --n;
  }
  const int count = std::min(15, exponent + Digits);
  if (count < n) {
    if (count < 0) {
      n = 0;
    } else {
      const bool up = digits[count] >= '5';
      n = count;
      if (up) {
        int i = count - 1;
        while (i >= 0 && digits[i] == '9')
          --i;
        if (i < 0) {
          digits[0] = '1';
          n = 1;
          ++exponent;
        } else {
          ++digits[i];
          n = i + 1;
        }
      }
      while (n > 0 && digits[n - 1] == '0')
        --n;
    }
  }
  if (exponent > 18) {
    Out += FloatToStrF(Value, ffFixed, 18, Digits);
    return;
  }
  auto at = [&](int k) { return k >= 0 && k < n ? digits[k] : '0'; };
  if (Value < 0 && n > 0) Out += u'-';
  if (exponent <= 0)
    Out += u'0';
  else
    for (int k = 0; k < exponent; ++k)
      Out += QLatin1Char(at(k));
  if (Digits > 0) {
    Out += DecimalSeparator;
    for (int k = 0; k < Digits; ++k)
      Out += QLatin1Char(at(exponent + k));
  }
}

namespace {
// Value's digits m and places d as text: "-12.345", "0.001", "42".
char *PutDecimal(char *Buf, bool Negative, unsigned long long m, int d) {
  char *o = Buf;
  if (Negative) *o++ = '-';
  char *digits = o;
  char *end = std::to_chars(digits, digits + 24, m).ptr;
  const int n = int(end - digits);
  if (d == 0) return end;
  if (n <= d) {
    // "0." and the zeros the digits need in front of them
    const int lead = 2 + d - n;
    std::memmove(digits + lead, digits, size_t(n));
    std::memset(digits, '0', size_t(lead));
    digits[1] = '.';
    return end + lead;
  }
  std::memmove(end - d + 1, end - d, size_t(d));
  end[-d] = '.';
  return end + 1;
}

// The shortest fixed text of Value when it is a decimal of at most 9 places below 2^53 that no
// other decimal of as few places reads back as (then it is the text std::to_chars gives, found
// without its general search); null otherwise. Division by an exact power of ten rounds once, as
// reading the text back does, so the comparison is the round trip itself.
const char *ShortDecimal(char *Buf, double Value) {
  static constexpr double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double Limit = 9007199254740992.0; // 2^53
  if (Value == 0 || !(std::fabs(Value) < Limit)) return nullptr;
  const double a = std::fabs(Value);
  // Below 2^48 at 9 places (the usual reading): a decimal c of d places that reads back as Value
  // lies within 2^-51 of the product scaled by 10^(9-d), closer than any other whole number; so
  // the nearest whole number to the product is c's digits followed by 9-d zeros, and the fewest
  // places possible are those left once its trailing zeros are gone. One division checks them.
  if (const double scaled = a * Pow10[9]; scaled < 0x1p48) {
    const double whole = (scaled + 0x1p52) - 0x1p52; // the nearest whole number
    if (!(std::fabs(scaled - whole) <= scaled * 0x1p-50 + 0x1p-1000) || whole == 0) return nullptr;
    auto m = static_cast<unsigned long long>(whole);
    int d = 9;
    while (d > 0 && m % 10 == 0) {
      m /= 10;
      --d;
    }
    // more places only scale m by ten: the same quotient, read back or not
    return double(m) / Pow10[d] == a ? PutDecimal(Buf, Value < 0, m, d) : nullptr;
  }
  for (int d = 0; d < 10; ++d) {
    const double scaled = a * Pow10[d];
    if (scaled >= Limit) return nullptr;
    // the product is off by less than one: whatever reads back as Value is m or a neighbour
    const double near = double(static_cast<unsigned long long>(scaled + 0.5)); // within one of it
    double m = -1;
    for (const double c : {near - 1, near, near + 1}) {
      if (c <= 0 || c / Pow10[d] != a) continue;
      if (m >= 0) return nullptr; // two read back the same: the exact search chooses
      m = c;
    }
    if (m >= 0) return PutDecimal(Buf, Value < 0, static_cast<unsigned long long>(m), d);
  }
  return nullptr;
}
} // namespace

void AppendShortest(QString &Out, double Value, QChar DecimalSeparator) {
  if (!std::isfinite(Value)) {
    Out += FloatToStrF(Value, ffFixed, 18, 0);
    return;
  }
  // Fixed notation, as every reader of ours takes it; the smallest denormal needs ~330 characters.
  char buf[400];
  const char *end = ShortDecimal(buf, Value);
  if (!end) end = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed).ptr;
  const qsizetype at = Out.size();
  Out.resize(at + (end - buf));
  QChar *o = Out.data() + at;
  for (const char *p = buf; p < end; ++p)
    *o++ = *p == '.' ? DecimalSeparator : QChar(QLatin1Char(*p));
}

// ---- TksColumn ----

TksColumn::TksColumn(TComponent *AOwner) : TComponent(AOwner) {}

TksColumn::TksColumn(TComponent *AOwner, const QString &Title, const QString &Units, TNMEADataType DataType)
    : TComponent(AOwner), FTitle(Title), FUnits(Units), FType(DataType) {}

void TksColumn::Assign(const TksColumn *Source) {
  if (!Source) return;
  FTitle = Source->FTitle;
  Renamed();
  FUnits = Source->FUnits;
  FType = Source->FType;
  FStart = Source->FStart;
  FWidth = Source->FWidth;
}

void TksColumn::SetTitle(const QString &Value) {
  const bool renamed = FTitle != Value;
  FTitle = Value;
  if (renamed) Renamed();
  const QString U = UpperCase(Value);
  if (SameText(Value, QStringLiteral("Date/Time")) || SameText(Value, QStringLiteral("TimeStamp")) ||
      HasDateWord(Value))
    FType = ntDateTime;
  else if (SameText(Value, QStringLiteral("Time")))
    FType = ntTime;
  else if (HasWord(Value, u"TIME"))
    FType = ntDateTime;
  else if (FType != ntUnknown)
    return;
  else if (U.contains(QStringLiteral("STATION")) || U.contains(QStringLiteral("RECORD")) ||
           U.contains(QStringLiteral("NUMBER")) || U.contains(QStringLiteral("STATUS")) ||
           U.contains(QStringLiteral("FLAG")))
    FType = ntInteger;
  else if (U.contains(QStringLiteral("DIR"))) {
    FType = ntFloat;
    FFormat = QStringLiteral("000.0");
    FUnits = QStringLiteral("°");
  } else
    FType = ntFloat;
}

double TksColumn::GetData(int Index) const {
  if (Index < 0 || size_t(Index) >= FData.size()) return MissingDouble;
  return FData[size_t(Index)];
}

TksFile *TksColumn::OwnerFile() const { return dynamic_cast<TksFile *>(Owner()); }

bool TksColumn::StatisticsStale() const {
  const TksFile *file = OwnerFile();
  const int rows = file ? file->DataCount() : int(FData.size());
  if (FStatsStale || rows != FStatsRows) return true;
  // A derived column changes with any cell of the file.
  return !StoresCells() && file && FStatsVersion != file->DataVersion();
}

const TksColumnStatistics &TksColumn::GetStatistics() const {
  if (StatisticsStale()) UpdateStatistics();
  return FStats;
}

// Over the file's rows only: cells past the row count are left-overs of a shortened file.
void TksColumn::UpdateStatistics() const {
  const TksFile *file = OwnerFile();
  const int rows = file ? file->DataCount() : int(FData.size());
  TksColumnStatistics s;
  double sum = 0, reciprocals = 0;
  int nonZero = 0;
  const bool stored = StoresCells();
  for (int i = 0; i < rows; ++i) {
    const double v = stored ? (size_t(i) < FData.size() ? FData[size_t(i)] : MissingDouble) : GetData(i);
    if (IsMissing(v)) continue;
    if (s.Count == 0) {
      s.Min = s.Max = v;
    } else {
      if (v < s.Min) s.Min = v;
      if (v > s.Max) s.Max = v;
    }
    ++s.Count;
    sum += v;
    if (v != 0) {
      reciprocals += 1.0 / v;
      ++nonZero;
    }
  }
  s.Missing = std::max(0, rows - s.Count);
  if (s.Count > 0) s.Avg = sum / s.Count;
  if (nonZero > 0 && reciprocals != 0) s.HarmonicAvg = nonZero / reciprocals;
  if (s.Count > 1) {
    double squares = 0;
    for (int i = 0; i < rows; ++i) {
      const double v = stored ? (size_t(i) < FData.size() ? FData[size_t(i)] : MissingDouble) : GetData(i);
      if (!IsMissing(v)) squares += (s.Avg - v) * (s.Avg - v);
    }
    s.StdDev = std::sqrt(squares / (s.Count - 1));
  }
  FStats = s;
  FStatsStale = false;
  FStatsRows = rows;
  FStatsVersion = file ? file->DataVersion() : 0;
}

QString TksColumn::Formatted(double Value) const {
  if (IsMissing(Value)) return QString();
  if (IsDateType(FType) && Value <= 1) return QString();
  if (IsTimeType(FType) && Value <= 0) return QString();
  try {
    const TFormatSettings &fs = FormatSettings();
    auto fastSampling = [this] {
      const TksFile *file = OwnerFile();
      return file && (file->Header()->GetKey(vhTimeInterval).trimmed().isEmpty() || file->Header()->TimeInterval() < 1);
    };
    int y, m, d, h, n, sec, ms;
    switch (FType) {
    case ntInteger:
      return FFormat.isEmpty() ? ::Format(QStringLiteral("%.0f"), {Value})
                               : FormatNumber(Value, FFormat, fs.DecimalSeparator, fs.ThousandSeparator);
    case ntDateTime:
      if (!FFormat.isEmpty()) return FormatDateTime(FFormat, Value);
      return FormatDateTime(DatePattern() + u' ' + TimePattern(fastSampling()), Value);
    case ntDate:
      return FormatDateTime(DatePattern(), Value);
    case ntDay:
    case ntMonth:
    case ntYear:
      DecodeDate(Value, y, m, d);
      return QString::number(FType == ntDay ? d : FType == ntMonth ? m : y);
    case ntTime:
      if (!FFormat.isEmpty()) return FormatDateTime(FFormat, Value);
      return FormatDateTime(TimePattern(fastSampling()), Value);
    case ntHour:
    case ntMinute:
    case ntSecond:
    case ntMilliSecond:
      DecodeTime(Value, h, n, sec, ms);
      return QString::number(FType == ntHour ? h : FType == ntMinute ? n : FType == ntSecond ? sec : ms);
    default:
      return FFormat.isEmpty() ? ::Format(QStringLiteral("%.3f"), {Value})
                               : FormatNumber(Value, FFormat, fs.DecimalSeparator, fs.ThousandSeparator);
    }
  } catch (...) {
    return QString();
  }
}

// ---- derived columns: source references ----

void TksCalculatedColumn::SetSource(TksColumn *&Field, TksColumn *Value) {
  if (Field == Value) return;
  if (Field) Field->RemoveFreeNotification(this);
  Field = Value;
  if (Value) Value->FreeNotification(this);
}

void TksCalculatedColumn::DropSource(TksColumn *&Field, TComponent *AComponent) {
  if (Field && Field == AComponent) Field = nullptr;
}

// ---- TksColumns ----

TksColumns::TksColumns(TComponent *AOwner) : TCustomComponentList(true), FOwner(AOwner) {
  FDelimiters = TSysCharSet{u'\t', u' ', u',', u';'};
  FDelimiters.Exclude(FormatSettings().DecimalSeparator.unicode());
}

void TksColumns::Assign(const TksColumns &Source) {
  if (&Source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < Source.Count(); ++i) {
      TksColumn *c = Add(Source.GetItemName(i));
      c->Assign(Source.Items(i));
    }
    FFormatType = Source.FFormatType;
    SetDelimiters(Source.GetDelimiters());
    FQuoteChar = Source.FQuoteChar;
    FParseOptions = Source.FParseOptions;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TksColumns::Assign(const TksFile &Source) { Assign(*Source.Columns()); }

void TksColumns::Assign(const TStrings &Source) {
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < Source.Count(); ++i)
      Add(Source.Strings(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TksColumn *TksColumns::Add(TksColumn *Item) {
  if (!Item) Item = new TksColumn(FOwner);
  TComponentList::Add(Item);
  return Item;
}

TksColumn *TksColumns::Add(const QString &sName) {
  auto *c = new TksColumn(FOwner);
  c->SetTitle(sName);
  TComponentList::Add(c);
  return c;
}

TksColumn *TksColumns::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return static_cast<TksColumn *>(TComponentList::Items(Index));
}

void TksColumns::SetItems(int Index, TksColumn *Value) { TComponentList::SetItems(Index, Value); }

QString TksColumns::GetItemName(int Index) const {
  const TksColumn *c = Items(Index);
  return c ? c->Title() : QString();
}

int TksColumns::ColumnOf(const QString &Title, int Index) const {
  if (Title.isEmpty()) return -1;
  if (const TksColumn *c = Items(Index); c && SameText(c->Title(), Title)) return Index;
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Title(), Title)) return i;
  return -1;
}

int TksColumns::ColStarts(int Index) const {
  const TksColumn *c = Items(Index);
  return c ? c->ColStart() : -1;
}

void TksColumns::SetColStart(int Index, int Value) {
  if (TksColumn *c = Items(Index)) c->SetColStart(Value);
}

TIntegerArray TksColumns::GetColWidths() const {
  TIntegerArray widths;
  for (int i = 0; i < Count(); ++i) {
    const TksColumn *c = Items(i);
    widths << (c ? c->ColWidth() : 0);
  }
  return widths;
}

void TksColumns::SetColWidths(const TIntegerArray &Value) {
  for (int i = 0; i < Count() && i < Value.size(); ++i)
    if (TksColumn *c = Items(i)) c->SetColWidth(Value[i]);
}

QString TksColumns::GetDelimiters() const {
  TSysCharSet all = FDelimiters;
  all.Include(FDelimiter.unicode());
  QString text;
  for (char16_t c = 0; c < 256; ++c)
    if (all.Contains(c)) text += QChar(c);
  return text;
}

void TksColumns::SetDelimiters(const QString &Value) {
  const QString decoded = DecodeCharCodes(Value);
  FDelimiters = TSysCharSet();
  for (QChar c : decoded)
    FDelimiters.Include(char16_t(c.unicode() & 0xFF));
  FDelimiter = decoded.isEmpty() ? QChar(u'\t') : QChar(char16_t(decoded[0].unicode() & 0xFF));
}

TXMLNode TksColumns::SaveToXML(const TXMLNode &Root) const {
  if (Root.IsNil()) return Root;
  WriteNodeAttribute(Root, QStringLiteral("Type"), FormatTypeNames[FFormatType]);
  QString delimiters(FDelimiter);
  for (char16_t c = 0; c < 256; ++c)
    if (FDelimiters.Contains(c) && c != FDelimiter.unicode()) delimiters += QChar(c);
  // Tokens keep control characters (a TAB) intact through attribute normalisation.
  WriteNodeAttribute(Root, QStringLiteral("Delimiter"), EncodeCharCodes(delimiters));
  WriteNodeAttribute(Root, QStringLiteral("QuoteChar"),
                     FQuoteChar.isNull() ? QString() : EncodeCharCodes(QString(FQuoteChar)));
  WriteNodeAttributeBoolean(Root, QStringLiteral("Consecutive"), FParseOptions.testFlag(poConsecutiveAsOne));
  for (int i = 0; i < Count(); ++i) {
    const TksColumn *c = Items(i);
    if (!c) continue;
    TXMLNode node = InsertChildElement(Root, QStringLiteral("Column"));
    WriteNodeAttribute(node, QStringLiteral("Name"), c->Title());
    if (FFormatType == ftFixed) {
      if (c->ColStart() > 0) WriteNodeAttributeInteger(node, QStringLiteral("Start"), c->ColStart());
      if (c->ColWidth() > 0) WriteNodeAttributeInteger(node, QStringLiteral("Width"), c->ColWidth());
    }
    WriteNodeAttribute(node, QStringLiteral("DataType"), NMEADataTypeNames[size_t(c->DataType())].toString());
    WriteNodeAttribute(node, QStringLiteral("Units"), c->Units());
    WriteNodeAttribute(node, QStringLiteral("Format"), c->Format());
  }
  return Root;
}

TXMLNode TksColumns::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return Root;
  BeginUpdate();
  try {
    Clear();
    const QString parentType = ReadNodeText(Root.ParentNode(), QStringLiteral("Type"), QStringLiteral("Delimited"));
    const QString type = ReadNodeText(Root, QStringLiteral("Type"), parentType);
    const int typeIndex = IndexOfText(type, FormatTypeNames);
    FFormatType = typeIndex < 0 ? ftDelimited : TksFormatType(typeIndex);
    FDelimiter = ReadNodeChar(Root, QStringLiteral("Delimiter"), FDelimiter);
    const QString delimiters =
        DecodeCharCodes(ReadNodeText(Root, QStringLiteral("Delimiter"), EncodeCharCodes(GetDelimiters())));
    FDelimiters = TSysCharSet();
    for (QChar c : delimiters)
      FDelimiters.Include(char16_t(c.unicode() & 0xFF));
    FQuoteChar = ReadNodeChar(Root, QStringLiteral("QuoteChar"), FQuoteChar);
    FParseOptions.setFlag(poConsecutiveAsOne, ReadNodeBoolean(Root, QStringLiteral("Consecutive"),
                                                              FParseOptions.testFlag(poConsecutiveAsOne)));
    TXMLNode node = Root.FirstChild();
    while (!node.IsNil() && !(node.IsElement() && node.NodeName() == QStringLiteral("Column")))
      node = node.NextSibling();
    for (; !node.IsNil(); node = node.NextSibling()) {
      if (!node.IsElement() || !SameText(node.NodeName(), QStringLiteral("Column"))) continue;
      auto *c = new TksColumn(FOwner, ReadNodeText(node, QStringLiteral("Name"), QString()),
                              ReadNodeText(node, QStringLiteral("Units"), QString()),
                              DataTypeByDisplayName(ReadNodeText(node, QStringLiteral("DataType"), QString())));
      c->SetColStart(ReadNodeInteger(node, QStringLiteral("Start"), MissingValue));
      c->SetColWidth(ReadNodeInteger(node, QStringLiteral("Width"), MissingValue));
      c->SetFormat(ReadNodeText(node, QStringLiteral("Format"), QString()));
      TComponentList::Add(c);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return Root;
}
