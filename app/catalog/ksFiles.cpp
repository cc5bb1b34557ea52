// The data file model: rows and capacity, values and texts, column headings, derived columns,
// special columns, filters; and the project's file list.
#include "ksFiles.h"
#include "DateUtils.h"
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Indexes into FSpecial and FSpecialKnown; spDateTime is served by the default branch of
// FindSpecial.
enum { spFileID, spStationID, spDateTime, spDepth };

// The first number found anywhere in Text, read with Decimal; MissingDouble when there is none.
double FirstNumber(const QString &Text, QChar Decimal) {
  double v = MissingDouble;
  QString rest = Text;
  return ExtractNumber(v, rest, Decimal, QChar()) ? v : MissingDouble;
}

// An optional sign, digits and optionally Decimal and more digits, 15 digits at most: exact in
// a double, so one division by an exact power of ten rounds as the full reading does.
bool PlainDecimal(QStringView S, QChar Decimal, double &Value) {
  // With '.' as Decimal, "-12.5" gives mantissa 125 and fraction 1, so 125 / 10 = 12.5, then
  // negated. Rejected are "12." and ".5" (the separator needs a digit on each side), a second
  // separator, a bare sign and more than 15 digits.
  static constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const qsizetype n = S.size();
  // 17 characters hold 15 digits plus a sign and a separator; longer text cannot pass.
  if (n == 0 || n > 17) return false;
  const QChar *p = S.constData(), *end = p + n;
  const bool negative = *p == u'-';
  if (negative || *p == u'+') ++p;
  uint64_t mantissa = 0;
  int digits = 0, fraction = -1;
  for (; p < end; ++p) {
    const char16_t c = p->unicode();
    if (c >= u'0' && c <= u'9') {
      mantissa = mantissa * 10 + (c - u'0');
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (*p == Decimal && fraction < 0 && digits > 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15 || fraction == 0) return false;
  Value = double(mantissa) / Pow10[std::max(fraction, 0)];
  if (negative) Value = -Value;
  return true;
}

// The static lives on after the call, so the reference stays valid wherever a column is missing.
const TksColumnData &EmptyCells() {
  static const TksColumnData empty;
  return empty;
}

// Missing values, infinities, NaN and anything beyond int range become MissingValue; the rest
// truncate toward zero, so -2.7 gives -2.
int TruncatedOrMissing(double Value) {
  if (IsMissing(Value) || !std::isfinite(Value) || std::fabs(Value) > 2147483647.0) return MissingValue;
  return int(std::trunc(Value));
}
} // namespace

// ---- life ----

TksFile::TksFile(TComponent *AOwner)
    : TComponent(AOwner), FHeader(std::make_unique<TksHeaderStringList>()), FSensors(std::make_unique<TksSensorList>()),
      FColumns(std::make_unique<TksColumns>(this)), FOnColumnsChange(std::make_unique<TNotifyEvents>()),
      FOnFiltersChange(std::make_unique<TNotifyEvents>()) {
  // The header reports its changes and asks this file for values it lacks; the column list reports
  // its changes here too.
  FHeader->SetOnChange(TNotifyEvent(this, &TksFile::HeaderChanged));
  FHeader->SetOnGet(TksStringGet(this, &TksFile::HeaderGet));
  FColumns->SetOnChange(TNotifyEvent(this, &TksFile::ColumnListChanged));
}

// Date and size are taken only from an existing file; an empty file leaves the size at its
// default.
TksFile::TksFile(TComponent *AOwner, const QString &sFileName) : TksFile(AOwner) {
  FFileName = sFileName;
  const QFileInfo info(sFileName);
  if (info.exists()) {
    const QDateTime time = info.lastModified();
    if (time.isValid()) FFileDate = QDateTimeToDateTime(time);
    if (info.size() > 0) FFileSize = info.size();
  }
}

// The handlers are unhooked first, so clearing the columns and the header cannot call back into
// this file while its members are being freed.
TksFile::~TksFile() {
  FColumns->SetOnChange(nullptr);
  FColumns->Clear();
  FHeader->SetOnChange(nullptr);
  FHeader->SetOnGet(nullptr);
  FHeader.reset();
  FSensors.reset();
  FOnColumnsChange.reset();
  FColumns.reset();
  FOnFiltersChange.reset();
  FFilters.Clear();
}

// The columns are rebuilt inside one update, closed again when an exception passes through. The
// row count is set only after the columns exist, so SetCapacity sizes their cells.
void TksFile::Assign(const TksFile *Source) {
  if (!Source || Source == this) return;
  Clear();
  FFileName = Source->FFileName;
  Renamed();
  FFileDate = Source->FFileDate;
  FFileSize = Source->FFileSize;
  FColumns->BeginUpdate();
  try {
    FColumns->Clear();
    FColumns->SetFormatType(Source->FColumns->FormatType());
    FColumns->SetDelimiters(Source->FColumns->GetDelimiters());
    FColumns->SetQuoteChar(Source->FColumns->QuoteChar());
    FColumns->SetParseOptions(Source->FColumns->ParseOptions());
    for (int i = 0; i < Source->FColumns->Count(); ++i) {
      TksColumn *c = FColumns->Add(Source->FColumns->GetItemName(i));
      c->Assign(Source->FColumns->Items(i));
    }
  } catch (...) {
    FColumns->EndUpdate();
    throw;
  }
  FColumns->EndUpdate();
  FHeader->Assign(*Source->FHeader);
  FSensors->Assign(*Source->FSensors);
  SetDataCount(Source->FDataCount);
  // Only columns at positions present in both files are copied, and their statistics are marked
  // for recomputation.
  for (int i = 0; i < FColumns->Count() && i < Source->FColumns->Count(); ++i) {
    TksColumn *target = FColumns->Items(i);
    const TksColumn *source = Source->FColumns->Items(i);
    if (!target || !source) continue;
    for (int row = 0; row < FDataCount; ++row)
      target->FData[size_t(row)] = source->GetData(row);
    target->FStatsStale = true;
  }
  ++FDataVersion;
  // Derived columns that the copied set lacks are added last, once the data is in place.
  AddCalculatedFields();
}

void TksFile::Clear() {
  FHeader->Clear();
  FSensors->Clear();
  // SetCapacity(0) also drops the row count to 0 and releases every column's cells.
  SetCapacity(0);
}

void TksFile::ClearData() { SetDataCount(0); }

// With ksLoading cleared, GetModified counts the columns' changes again.
void TksFile::Cancel() { FState &= ~TksFileState(ksLoading); }

// ---- rows and capacity ----

void TksFile::SetCapacity(int Value) {
  // With no columns there is nothing to hold, so the capacity is 0; a capacity below the row count
  // cuts the rows.
  if (FColumns->Count() == 0 || Value < 0) Value = 0;
  FDataCapacity = Value;
  if (FDataCapacity < FDataCount) SetDataCount(FDataCapacity);
  for (int i = 0; i < FColumns->Count(); ++i) {
    TksColumn *c = FColumns->Items(i);
    if (!c) continue;
    // Derived columns compute every value, so they keep no cells.
    if (c->StoresCells())
      c->FData.resize(size_t(FDataCapacity), MissingDouble);
    else
      TksColumnData().swap(c->FData);
    if (FDataCount == 0) c->FStatsStale = true;
  }
  ++FDataVersion;
}

// For each column in order, a pointer to its first cell after the current rows, or null for a
// column that keeps no cells. The caller writes up to Rows values there and then calls
// AddWrittenRows. New cells are not set to missing, so every row later counted must be written. A
// later resize of a column invalidates these pointers. The row total is capped at INT_MAX.
std::vector<double *> TksFile::CellsForRows(int Rows) {
  const int capacity = int(std::min<qint64>(qint64(FDataCount) + std::max(0, Rows), INT_MAX));
  FDataCapacity = std::max(FDataCapacity, capacity);
  std::vector<double *> cells;
  for (int i = 0; i < FColumns->Count(); ++i) {
    TksColumn *c = FColumns->Items(i);
    if (!c || !c->StoresCells()) {
      cells.push_back(nullptr);
      continue;
    }
    if (c->FData.size() < size_t(FDataCapacity)) c->FData.resize(size_t(FDataCapacity)); // unset, not filled
    cells.push_back(c->FData.data() + FDataCount);
  }
  ++FDataVersion;
  return cells;
}

// The rows written through CellsForRows now count; every column is marked changed and its
// statistics stale.
void TksFile::AddWrittenRows(int Rows) {
  if (Rows <= 0) return;
  FDataCount += Rows;
  for (int i = 0; i < FColumns->Count(); ++i)
    if (TksColumn *c = FColumns->Items(i)) {
      c->FModified = true;
      c->FStatsStale = true;
    }
  ++FDataVersion;
}

void TksFile::SetDataCount(int N) {
  if (N < 0) N = 0;
  FDataCount = N;
  if (N > FDataCapacity) {
    // Growing past the capacity rounds up to the next power of ten above the count: 1234 rows give
    // 10000, and 1000 gives 10000 too, so adding rows one by one seldom reallocates. Beyond int
    // range the count itself is used.
    double capacity = std::pow(10.0, std::floor(std::log10(double(N))) + 1);
    SetCapacity(capacity > 2147483647.0 ? N : std::max(N, int(capacity)));
  }
  // Filter verdicts for rows past the new count are dropped.
  if (FFiltered.size() > size_t(N)) FFiltered.resize(size_t(N));
  ++FDataVersion;
}

// ---- values ----

double TksFile::GetValue(int iCol, int iRow) const {
  // Rows outside the data, or a column index with no column, give MissingDouble.
  if (iRow < 0 || iRow >= FDataCount) return MissingDouble;
  const TksColumn *c = FColumns->Items(iCol);
  return c ? c->GetData(iRow) : MissingDouble;
}

double TksFile::GetValueByName(const QString &Name, int iRow) const {
  return GetValue(FColumns->IndexOfName(Name), iRow);
}

void TksFile::SetValue(int iCol, int iRow, double Value) {
  if (TksColumn *c = FColumns->Items(iCol)) SetColumnValue(c, iRow, Value);
}

void TksFile::SetColumnValue(TksColumn *Column, int iRow, double Value) {
  if (!Column || iRow < 0) return;
  if (iRow >= FDataCount) SetDataCount(iRow + 1);
  const TNMEADataType t = Column->DataType();
  // An infinite or NaN cell is missing: statistics stay finite and a save writes what reads back.
  if ((IsDateType(t) && Value < 1) || (IsTimeType(t) && Value < 0) || !std::isfinite(Value)) Value = MissingDouble;
  // Derived columns keep no cells, so a write to one only marks it changed.
  if (size_t(iRow) < Column->FData.size()) Column->FData[size_t(iRow)] = Value;
  Column->FModified = true;
  Column->FStatsStale = true;
  DataChanged(iRow);
}

// A stored cell changes derived values and whether its row is hidden.
void TksFile::DataChanged(int iRow) {
  ++FDataVersion;
  // Verdicts from this row on are dropped; GetFiltered works them out again when asked.
  if (FFiltered.size() > size_t(iRow)) FFiltered.resize(size_t(iRow));
}

const TksColumnData &TksFile::GetDataColumn(int iCol) const {
  const TksColumn *c = FColumns->Items(iCol);
  return c ? c->FData : EmptyCells();
}

QString TksFile::GetText(int iCol, int iRow) const {
  if (iRow < 0 || iRow >= FDataCount) return QString();
  const TksColumn *c = FColumns->Items(iCol);
  return c ? c->Formatted(c->GetData(iRow)) : QString();
}

namespace {
// At least 8 characters: four digits, "-", then a month of one or two digits followed by "-", as
// in yyyy-m-d or yyyy-mm-dd.
bool IsIsoDate(const QString &S) {
  auto digit = [&](int i) { return i < S.size() && S[i] >= u'0' && S[i] <= u'9'; };
  return S.size() >= 8 && digit(0) && digit(1) && digit(2) && digit(3) && S[4] == u'-' && digit(5) &&
         (S[6] == u'-' || (digit(6) && S[7] == u'-'));
}
} // namespace

// Returns false, writing nothing, for unknown, date and time columns or text that is not a plain
// decimal, so the caller can fall back to SetText.
bool TksFile::SetPlainNumber(int iCol, int iRow, QStringView Text, QChar DecimalSeparator) {
  TksColumn *c = FColumns->Items(iCol);
  if (!c) return false;
  if (const TNMEADataType t = c->DataType(); t == ntUnknown || IsDateType(t) || IsTimeType(t)) return false;
  double N;
  if (!PlainDecimal(Text, DecimalSeparator, N)) return false;
  SetColumnValue(c, iRow, N);
  return true;
}

void TksFile::SetText(int iCol, int iRow, const QString &Text) {
  SetText(iCol, iRow, Text, FormatSettings().DecimalSeparator);
}

// Dates and times are recognised by shape and may fix the column's type. Part columns change one
// part of the cell's current value, and any other column reads a number.
void TksFile::SetText(int iCol, int iRow, const QString &Text, QChar DecimalSeparator) {
  TksColumn *c = FColumns->Items(iCol);
  if (!c) return;
  const QString S = Text.trimmed();
  const TFormatSettings &fs = FormatSettings();
  double V = MissingDouble;
  switch (c->DataType()) {
  case ntUnknown:
  case ntDateTime:
  case ntDate:
  case ntTime:
    // An import format holding "Y" is read as date and time, any other as a time alone.
    if (!c->ImportFormat().isEmpty()) {
      V = c->ImportFormat().contains(u'Y') ? StrToDateTimeMaskDef(S, c->ImportFormat(), MissingDouble)
                                           : StrToTimeMaskDef(S, c->ImportFormat(), MissingDouble);
    } else if (IsIsoDate(S)) {
      // yyyy-mm-dd, with a time after a blank or "T", whatever the date separator in force.
      V = ParseDateTimeText(QString(S).replace(u'T', u' '), QStringLiteral("YYYY-MM-DD HH:NN:SS"), MissingDouble);
      // A value above 1 fixes the column as date and time, also when it was typed as date or time
      // alone.
      if (V > 1) c->SetDataType(ntDateTime);
    } else if (S.indexOf(u'/') >= 1 || S.count(fs.DateSeparator) >= 2) {
      V = ParseDateTimeText(S, QStringLiteral("DD/MM/YYYY HH:NN:SS"), MissingDouble);
      if (V > 1) c->SetDataType(ntDateTime);
    } else if (Text.indexOf(fs.TimeSeparator) >= 1) {
      V = StrToTimeMaskDef(S, QString(), MissingDouble);
    }
    break;
  case ntDay:
  case ntMonth:
  case ntYear:
  case ntHour:
  case ntMinute:
  case ntSecond:
  case ntMilliSecond: {
    // The number becomes one part of the cell's current value through the matching Recode
    // function. An empty cell starts from 0, and a part the function rejects leaves the cell
    // missing.
    const double N = FirstNumber(S, DecimalSeparator);
    const double current = GetValue(iCol, iRow);
    const TDateTime base = IsMissing(current) ? 0 : current;
    const int part = IsMissing(N) ? MissingValue : TruncatedOrMissing(N);
    try {
      switch (c->DataType()) {
      case ntDay:
        V = RecodeDaySafe(part, base);
        break;
      case ntMonth:
        V = RecodeMonthSafe(part, base);
        break;
      case ntYear:
        V = RecodeYearSafe(part, base);
        break;
      case ntHour:
        V = RecodeHourSafe(part, base);
        break;
      case ntMinute:
        V = RecodeMinuteSafe(part, base);
        break;
      case ntSecond:
        V = RecodeSecondSafe(part, base);
        break;
      default:
        V = RecodeMilliSecondSafe(part, base);
        break;
      }
    } catch (const Exception &) {
      V = MissingDouble;
    }
    break;
  }
  default:
    // The usual cell, a plain decimal, read without the token search; the same value.
    if (double N; PlainDecimal(S, DecimalSeparator, N)) {
      SetColumnValue(c, iRow, N);
      return;
    }
    break;
  }
  // Without a non-negative value, the first number in the text is stored; an untyped column
  // becomes a string column when there is none and a float column when there is.
  if (V < 0) {
    const double N = S.isEmpty() ? MissingDouble : FirstNumber(S, DecimalSeparator);
    if (c->DataType() == ntUnknown) c->SetDataType(IsMissing(N) ? ntString : ntFloat);
    SetValue(iCol, iRow, N);
  } else {
    SetValue(iCol, iRow, V);
  }
}

TksColumnStatistics TksFile::GetStatistics(int iCol) const { return GetStatistics(FColumns->Items(iCol)); }

TksColumnStatistics TksFile::GetStatistics(const TksColumn *Column) const {
  // Missing is the file's row count less the counted values, never below 0.
  TksColumnStatistics s = Column ? Column->GetStatistics() : TksColumnStatistics();
  s.Missing = std::max(0, FDataCount - s.Count);
  return s;
}

bool TksFile::GetModified() const {
  // Rows being read in are the file's own, and not all of them yet: saved, they would replace the
  // whole file with its first part.
  if (FState.testFlag(ksLoading)) return false;
  for (int i = 0; i < FColumns->Count(); ++i)
    if (const TksColumn *c = FColumns->Items(i); c && c->Modified()) return true;
  return false;
}

void TksFile::SetModified(bool Value) {
  for (int i = 0; i < FColumns->Count(); ++i)
    if (TksColumn *c = FColumns->Items(i)) c->FModified = Value;
}

// ---- columns ----

TksColumn *TksFile::InsertColumn(int Index, const QString &sName, TNMEADataType ColumnType,
                                 TksColumnClass ColumnClass) {
  // A column class builds the column when one is given, else a plain TksColumn. The index is
  // clamped, so -1 inserts first and any large value appends.
  TksColumn *c = ColumnClass ? ColumnClass(this) : new TksColumn(this);
  c->SetDataType(ColumnType);
  c->SetTitle(sName);
  FColumns->Insert(std::clamp(Index, 0, FColumns->Count()), c);
  return c;
}

TksColumn *TksFile::InsertColumn(int Index, const QString &sName, TNMEADataType ColumnType, const QString &sUnits,
                                 TksColumnClass ColumnClass) {
  TksColumn *c = InsertColumn(Index, sName, ColumnType, ColumnClass);
  c->SetUnits(sUnits);
  return c;
}

TksColumn *TksFile::AddColumn(const QString &sName, TNMEADataType ColumnType, TksColumnClass ColumnClass) {
  return InsertColumn(FColumns->Count(), sName, ColumnType, ColumnClass);
}

TksColumn *TksFile::AddColumn(const QString &sName, TNMEADataType ColumnType, const QString &sUnits,
                              TksColumnClass ColumnClass) {
  return InsertColumn(FColumns->Count(), sName, ColumnType, sUnits, ColumnClass);
}

void TksFile::SetColumns(const TksColumns *Value) {
  FColumns->BeginUpdate();
  try {
    if (Value) FColumns->Assign(*Value);
    // A column stays when it is the last of its title; a "<title> Units" column goes. Deleting
    // never changes which later column is the last of its title, so decide first, then delete
    // from the end: no lookup runs between deletions.
    std::vector<int> drop;
    for (int i = 0; i < FColumns->Count(); ++i) {
      QString title = FColumns->GetItemName(i);
      // Each "<title> Units" column is judged by its title: "Depth", "Depth", "Depth Units" keep
      // only the second "Depth", since the last of its title is at index 1.
      if (title.right(5).compare(QStringLiteral("Units"), Qt::CaseInsensitive) == 0)
        title = title.left(title.size() - 5).trimmed();
      if (FColumns->IndexOfName(title) != i) drop.push_back(i);
    }
    for (auto i = drop.rbegin(); i != drop.rend(); ++i)
      FColumns->Delete(*i);
  } catch (...) {
    FColumns->EndUpdate();
    throw;
  }
  FColumns->EndUpdate();
  AddCalculatedFields();
}

QString TksFile::GetColumnNames() const { return FColumns->Names()->CommaText(); }

// Rebuilds every column from a heading line split at commas and tabs, with '"' as the quote.
void TksFile::SetColumnNames(const QString &Value) {
  if (Value.isEmpty()) return;
  TStringList pieces;
  SplitText(Value, &pieces, TSysCharSet{u'\t', u','}, u'"', {});
  FColumns->BeginUpdate();
  try {
    FColumns->Clear();
    for (int i = 0; i < pieces.Count(); ++i) {
      QString S = pieces.Strings(i);
      TNMEADataType type = ntUnknown;
      QString units, format;
      // The catalog gives type, units and import format for the raw heading; a type name it cannot
      // convert becomes ntUnknown.
      if (Catalog) {
        try {
          type = StrToNMEADataType(Catalog->GetParameterType(S));
        } catch (const Exception &) {
          type = ntUnknown;
        }
        units = Catalog->GetParameterUnits(S);
        format = Catalog->GetParameterFormat(S);
      }
      TksColumn *c = AddColumn(S, type);
      c->SetUnits(units);
      c->SetImportFormat(format);
      c->SetTitle(S);
      // A "Calc." prefix marks the column as calculated and leaves the title.
      if (S.left(5).compare(QStringLiteral("Calc."), Qt::CaseInsensitive) == 0) {
        S = S.mid(5).trimmed();
        c->FCalculated = true;
      }
      // Blanks around ";" and "/" are closed up, so "Temp ; degC" and "Temp;degC" split alike.
      for (const auto &[from, to] : {std::pair{" ;", ";"}, {"; ", ";"}, {" /", "/"}, {"/ ", "/"}})
        S.replace(QString::fromLatin1(from), QString::fromLatin1(to), Qt::CaseInsensitive);
      QString B;
      // The first "[...]" is set aside and rejoined after the units are split off: "Temp [1];degC"
      // gives the title "Temp [1]" and the units "degC".
      const qsizetype open = S.indexOf(u'['), close = open >= 0 ? S.indexOf(u']', open) : -1;
      if (open >= 0 && close >= 0) {
        B = S.mid(open, close - open + 1);
        S.remove(open, close - open + 1);
      }
      S = TrimChars(S, QStringLiteral("; \t"));
      if (const qsizetype semi = S.indexOf(u';'); semi >= 0) {
        c->SetUnits(S.mid(semi + 1).trimmed());
        S = S.left(semi).trimmed();
      }
      // A bare "SD" names the standard deviation of the heading before it.
      if (SameText(S, QStringLiteral("SD")) && i > 0) S = pieces.Strings(i - 1) + QStringLiteral(" Stdev");
      // A depth in dBar is a pressure and is renamed so.
      if (SameText(S, QStringLiteral("Depth"))) {
        const QString U = c->Units().isEmpty() ? GetColumnUnits(QStringLiteral("Pressure")) : c->Units();
        if (SameText(U, QStringLiteral("dBar"))) S = QStringLiteral("Pressure");
      }
      S = (S + u' ' + B).trimmed();
      QString base;
      uint8_t kind = 0;
      // The base is aliased and the suffix takes its first spelling: "Temp Std" becomes the alias
      // of "Temp" plus " StdDev".
      if (ExtractAveragingSuffix(S, base, kind)) {
        if (Catalog) base = Catalog->GetParameterAlias(base);
        S = (base + u' ' + AveragingNames[kind].first()).trimmed();
      } else if (Catalog) {
        S = Catalog->GetParameterAlias(S);
      }
      c->SetTitle(S);
      // Units found for the title, in the column or in the header's "<title> Units", are written
      // back to the column.
      SetColumnUnits(S, GetColumnUnits(S));
    }
  } catch (...) {
    FColumns->EndUpdate();
    throw;
  }
  FColumns->EndUpdate();
}

// Empty names are left out before joining.
void TksFile::SetColumnNameList(const QStringList &Names) { SetColumnNames(JoinNonEmpty(Names, QStringLiteral(","))); }

// Units go to columns by position; surplus pieces, or columns beyond the pieces, are left as they
// are.
void TksFile::SetUnitsLine(const QString &Value) {
  TStringList pieces;
  SplitText(Value, &pieces, TSysCharSet{u'\t', u','}, u'"', {});
  for (int i = 0; i < pieces.Count() && i < FColumns->Count(); ++i)
    if (TksColumn *c = FColumns->Items(i)) c->SetUnits(pieces.Strings(i));
}

// The column's own units win; otherwise the header entry "<Name> Units" is used.
QString TksFile::GetColumnUnits(const QString &Name) const {
  const TksColumn *c = FColumns->Items(FColumns->IndexOfName(Name));
  if (c && !c->Units().isEmpty()) return c->Units();
  return FHeader->GetValue(Name + QStringLiteral(" Units"));
}

// Units of a heading with no column are kept in the header unless empty.
void TksFile::SetColumnUnits(const QString &Name, const QString &Units) {
  if (TksColumn *c = FColumns->Items(FColumns->IndexOfName(Name)))
    c->SetUnits(Units);
  else if (!Units.isEmpty())
    FHeader->SetValue(Name + QStringLiteral(" Units"), Units);
}

// The base column's own units take precedence over those given, and once a base column exists its
// header entry goes. Then its Maximum, Minimum, Average and StdDev columns all take those units,
// empty ones too when Units came in empty.
void TksFile::ShareColumnUnits(const QString &Title, QString Units) {
  QString base = Title;
  uint8_t kind = 0;
  QString rest;
  if (ExtractAveragingSuffix(Title, rest, kind)) base = rest;
  if (!Units.isEmpty()) {
    if (TksColumn *c = FColumns->Items(FColumns->IndexOfName(base))) {
      if (!c->Units().isEmpty())
        Units = c->Units();
      else
        c->SetUnits(Units);
      const int h = FHeader->IndexOfName(base + QStringLiteral(" Units"));
      if (h >= 0) FHeader->Delete(h);
    }
  }
  for (const char *word : {"Maximum", "Minimum", "Average", "StdDev"})
    if (TksColumn *c = FColumns->Items(FColumns->IndexOfName(base + u' ' + QLatin1String(word)))) c->SetUnits(Units);
}

// ---- derived columns ----

bool TksFile::AddCalculatedFields() {
  // Adds any missing time axis and derived columns, then puts the special columns first; returns
  // whether a column was created.
  bool created = false;
  // The list tells of its changes only at the end of the update; look columns up afresh meanwhile.
  auto forget = [this] {
    for (bool &known : FSpecialKnown)
      known = false;
  };
  forget();
  FColumns->BeginUpdate();
  try {
    // 1. A time axis from the header's start and interval.
    if (!GetDateTimeColumn()) {
      try {
        // A header value that raises leaves the file without this column.
        const TDateTime T0 = FHeader->TimeStamp();
        const double dT = FHeader->TimeInterval();
        TksColumn *c = AddColumn(QStringLiteral("Date/Time"), ntDateTime);
        forget();
        c->FCalculated = true;
        // The new column's cells are sized to the current capacity before they are filled.
        SetCapacity(FDataCapacity);
        // Row i gets T0 plus i * dT seconds, as days: with dT 0.5 s, row 2 lies one second after
        // T0. Every cell up to the capacity is filled.
        if (T0 > 1 && dT > 0)
          for (int i = 0; i < FDataCapacity; ++i)
            c->FData[size_t(i)] = T0 + i * dT / 86400.0;
        c->FModified = true;
        c->FStatsStale = true;
        created = true;
      } catch (const Exception &) {
      }
    }
    // 2. Old files carry a density anomaly; density is derived instead.
    if (TksColumn *anomaly = FColumns->Items(FColumns->IndexOfName(QStringLiteral("Density Anomaly")))) {
      FColumns->Remove(anomaly);
      forget();
    }
    auto find = [this](const char *name) { return FColumns->Items(FColumns->IndexOfName(QLatin1String(name))); };
    TksColumn *pressure = find("Pressure"), *temperature = find("Temperature"), *conductivity = find("Conductivity");
    TksColumn *salinity = find("Salinity"), *density = find("Density"), *sound = find("Sound Velocity");
    std::vector<TksColumn *> added;
    // A column that fails to wire up its inputs stays in the list and is still marked calculated
    // below.
    auto wire = [&](TksColumn *c, auto &&how) {
      added.push_back(c);
      try {
        how();
      } catch (const Exception &) {
      }
    };
    // Salinity needs pressure, temperature and either conductivity or a measured sound velocity; a
    // sound velocity derived here from salinity cannot serve.
    if (!salinity && pressure && temperature && (conductivity || (sound && !sound->Calculated()))) {
      auto *s = static_cast<TksSalinityColumn *>(
          AddColumn(QStringLiteral("Salinity"), ntFloat, QStringLiteral("PSU"), ColumnClassOf<TksSalinityColumn>()));
      wire(s, [&] {
        s->SetTemperature(temperature);
        s->SetPressure(pressure);
        if (conductivity)
          s->SetConductivity(conductivity);
        else
          s->SetSOS(sound);
      });
      salinity = s;
    }
    // Density and sound velocity use the salinity column, whether it was found or made just above.
    if (!density && pressure && temperature && salinity) {
      auto *d = static_cast<TksDensityColumn *>(
          AddColumn(QStringLiteral("Density"), ntFloat, QStringLiteral("kg/m³"), ColumnClassOf<TksDensityColumn>()));
      wire(d, [&] {
        d->SetTemperature(temperature);
        d->SetPressure(pressure);
        d->SetSalinity(salinity);
      });
    }
    if (!sound && pressure && temperature && salinity) {
      auto *v = static_cast<TksSoundSpeedColumn *>(AddColumn(
          QStringLiteral("Sound Velocity"), ntFloat, QStringLiteral("m/s"), ColumnClassOf<TksSoundSpeedColumn>()));
      wire(v, [&] {
        v->SetTemperature(temperature);
        v->SetPressure(pressure);
        v->SetSalinity(salinity);
      });
    }
    if (!GetDepthColumn() && pressure) {
      auto *z = static_cast<TksDepthColumn *>(
          AddColumn(QStringLiteral("Depth"), ntFloat, QStringLiteral("m"), ColumnClassOf<TksDepthColumn>()));
      wire(z, [&] {
        z->SetPressure(pressure);
        // The cache is cleared first so UpdateDepthColumn finds the depth column just added.
        forget();
        UpdateDepthColumn();
      });
    }
    for (TksColumn *c : added) {
      c->FCalculated = true;
      c->FModified = true;
      c->FStatsStale = true;
      created = true;
    }
    // Capacity is applied again so that the columns just added follow it: stored ones get their
    // cells, derived ones hold none.
    SetCapacity(FDataCapacity);
    // 3. File ID, Station ID, Date/Time, Depth, then the rest in their order.
    auto moveTo = [this](TksColumn *c, int index) {
      const int at = FColumns->IndexOf(c);
      if (c && at >= 0 && at != index) FColumns->Move(at, index);
    };
    forget();
    TksColumn *dateTime = GetDateTimeColumn();
    // Each move goes to the front in reverse of the wanted order: Date/Time, Depth behind it
    // unless already earlier, then Station ID and File ID ahead, giving File ID, Station ID,
    // Date/Time, Depth.
    moveTo(dateTime, 0);
    if (TksColumn *depth = GetDepthColumn()) {
      const int target = dateTime ? 1 : 0;
      if (FColumns->IndexOf(depth) > target) moveTo(depth, target);
    }
    moveTo(GetStationIDColumn(), 0);
    moveTo(GetFileIDColumn(), 0);
  } catch (...) {
    FColumns->EndUpdate();
    throw;
  }
  FColumns->EndUpdate();
  if (created) ColumnsChanged(); // moves alone do not tell the list's watchers
  return created;
}

// ---- special columns ----

TksColumn *TksFile::FindSpecial(int Which) const {
  // Cached per kind until ColumnsChanged or AddCalculatedFields clears the cache. For the time
  // axis a "Date/Time" column wins, else the first column typed ntDateTime.
  if (FSpecialKnown[Which]) return FSpecial[Which];
  TksColumn *found = nullptr;
  switch (Which) {
  case spFileID:
    found = FColumns->Items(FColumns->IndexOfName(QStringLiteral("File ID")));
    break;
  case spStationID:
    found = FColumns->Items(FColumns->IndexOfName(QStringLiteral("Station ID")));
    break;
  case spDepth:
    found = FColumns->Items(FColumns->IndexOfName(QStringLiteral("Depth")));
    break;
  default:
    found = FColumns->Items(FColumns->IndexOfName(QStringLiteral("Date/Time")));
    for (int i = 0; !found && i < FColumns->Count(); ++i)
      if (TksColumn *c = FColumns->Items(i); c && c->DataType() == ntDateTime) found = c;
  }
  FSpecial[Which] = found;
  FSpecialKnown[Which] = true;
  return found;
}

TksColumn *TksFile::GetFileIDColumn() const { return FindSpecial(spFileID); }
TksColumn *TksFile::GetStationIDColumn() const { return FindSpecial(spStationID); }
TksColumn *TksFile::GetDateTimeColumn() const { return FindSpecial(spDateTime); }
TksColumn *TksFile::GetDepthColumn() const { return FindSpecial(spDepth); }

namespace {
double RowValue(const TksFile *File, const TksColumn *Column, int iRow) {
  return Column && iRow >= 0 && iRow < File->DataCount() ? Column->GetData(iRow) : MissingDouble;
}
} // namespace

// A fractional ID is truncated; a missing or out-of-range one gives MissingValue.
int TksFile::GetFileIDValue(int iRow) const { return TruncatedOrMissing(RowValue(this, GetFileIDColumn(), iRow)); }
int TksFile::GetStationIDValue(int iRow) const {
  return TruncatedOrMissing(RowValue(this, GetStationIDColumn(), iRow));
}
TDateTime TksFile::GetDateTimeValue(int iRow) const {
  const TksColumn *c = GetDateTimeColumn();
  // 0 with no time column; MissingDouble for a row outside the data.
  return c ? RowValue(this, c, iRow) : 0;
}
double TksFile::GetDepthValue(int iRow) const { return RowValue(this, GetDepthColumn(), iRow); }

// ---- events ----

void TksFile::ColumnListChanged(TObject *) { ColumnsChanged(); }

// Any change of the column list clears the special-column cache and resizes every column to the
// capacity, or to 0 when none remain, before the watchers are told.
void TksFile::ColumnsChanged() {
  for (bool &known : FSpecialKnown)
    known = false;
  SetCapacity(FColumns->Count() ? FDataCapacity : 0);
  FOnColumnsChange->Execute(this);
}

void TksFile::HeaderChanged(TObject *) { UpdateDepthColumn(); }

void TksFile::UpdateDepthColumn() {
  auto *depth = dynamic_cast<TksDepthColumn *>(GetDepthColumn());
  if (!depth) return;
  try {
    // Latitude and gravity that cannot be read are passed on as MissingDouble; the data version is
    // bumped because the depth values change.
    depth->SetLatitude(GeodeticToFloatDef(FHeader->GetKey(vhLatitude), 3, MissingDouble));
    depth->SetGravity(GeodeticToFloatDef(FHeader->GetKey(vhGravity), 3, MissingDouble));
    ++FDataVersion;
  } catch (const Exception &) {
  }
}

void TksFile::HeaderGet(TObject *, int Index, const QString &, QString &Value) {
  // Only empty header values are filled from this file's data.
  if (!Value.isEmpty()) return;
  HeaderGetValue(FHeader->KeyOf(Index), Value);
}

void TksFile::HeaderGetValue(TksHeaderKey Key, QString &Value) {
  switch (Key) {
  case vhGravity: {
    const double lat = GeodeticToFloatDef(FHeader->GetKey(vhLatitude), 3, MissingDouble);
    if (IsMissing(lat)) return;
    // At latitude 0 s2 is 0 and the result is 9.780318; at 90 it is 9.780318 * (1 + 0.0052788 +
    // 0.0000236), about 9.8322.
    const double s = std::sin(lat * M_PI / 180.0), s2 = s * s;
    Value = Format(QStringLiteral("%.6g"), {9.780318 * (1 + 0.0052788 * s2 + 0.0000236 * s2 * s2)});
    break;
  }
  case vhTimeStamp: {
    const TksColumn *c = GetDateTimeColumn();
    if (!c) return;
    const double first = c->GetStatistics().Min;
    // The earliest time of the time axis, when above 1, becomes the time stamp and is also stored
    // in the header.
    if (IsMissing(first) || first <= 1) return;
    Value = FormatDateTime(DateMask + u' ' + TimeMaskMilliseconds, first);
    FHeader->SetKey(vhTimeStamp, Value);
    break;
  }
  case vhTimeInterval: {
    const TFormatSettings &fs = FormatSettings();
    auto number = [&](TksHeaderKey key) {
      const QString token = FirstNumberToken(FHeader->GetKey(key), fs.DecimalSeparator, QChar());
      return StrToFloatDef(token, 0);
    };
    const double SP = number(vhSamplingPeriod), AP = number(vhAveragePeriod);
    const bool burst = UpperCase(FHeader->GetKey(vhSamplingMode)).contains(QStringLiteral("BURST"));
    // Outside burst mode the interval is the sampling period times the averaging count: 0.25 and 4
    // give 1. In burst mode, or with a count of 0, it is the sampling period alone.
    const double interval = !burst && AP != 0 ? SP * AP : SP;
    if (interval > 0) Value = FloatToStr(interval);
    break;
  }
  default:
    break;
  }
}

// ---- filters ----

void TksFile::SetFilters(const TksFilters &Value) {
  // Nothing changes, and no watcher is told, when both sets name the same columns with equal
  // settings; filters that are invalid or name no column are dropped.
  if (Value.Count() == 0 && FFilters.Count() == 0) return;
  bool changed = false;
  for (int i = 0; i < FFilters.Count() && !changed; ++i)
    if (Value.IndexOf(FFilters.GetItem(i).Column) < 0) changed = true;
  for (int i = 0; i < Value.Count() && !changed; ++i) {
    const TksFilter f = Value.GetItem(i);
    if (!f.Valid() || FColumns->IndexOfName(f.Column) < 0) continue;
    const int current = FFilters.IndexOf(f.Column);
    if (current < 0 || !FFilters.GetItem(current).Equals(f)) changed = true;
  }
  if (!changed) return;
  FFilters.Clear();
  for (int i = 0; i < Value.Count(); ++i) {
    const TksFilter f = Value.GetItem(i);
    if (f.Valid() && FColumns->IndexOfName(f.Column) >= 0) FFilters.Add(f);
  }
  FFiltered.clear();
  FOnFiltersChange->Execute(this);
}

bool TksFile::GetFiltered(int iRow) const {
  // With no filters no row is hidden, while rows outside the data always are.
  if (FFilters.Count() == 0) return false;
  if (iRow < 0 || iRow >= FDataCount) return true;
  if (size_t(iRow) < FFiltered.size()) return FFiltered[size_t(iRow)];
  struct TActive {
    const TksColumn *Column;
    double Min, Max;
  };
  std::vector<TActive> active;
  for (int i = 0; i < FFilters.Count(); ++i) {
    const TksFilter f = FFilters.GetItem(i);
    if (!f.Valid()) continue;
    if (const TksColumn *c = FColumns->Items(FColumns->IndexOfName(f.Column)))
      active.push_back({c, f.Range.Min, f.Range.Max});
  }
  auto hidden = [&](size_t row) {
    for (const TActive &a : active) {
      const double v = a.Column->GetData(int(row));
      // A missing value never hides its row, and a missing bound is open: Min 5 with Max missing
      // hides only values below 5.
      if (IsMissing(v)) continue;
      if ((!IsMissing(a.Min) && v < a.Min) || (!IsMissing(a.Max) && v > a.Max)) return true;
    }
    return false;
  };
  const size_t from = FFiltered.size();
  // A row far past the cache (a table showing the end of a long file) is judged alone, so
  // its window does not wait for every row before it.
  if (size_t(iRow) > from + 4096) return hidden(size_t(iRow));
  // Otherwise the cache grows up to iRow, each row judged once; DataChanged and SetDataCount cut
  // it back and SetFilters empties it.
  FFiltered.resize(size_t(iRow) + 1);
  for (size_t row = from; row <= size_t(iRow); ++row)
    FFiltered[row] = hidden(row);
  return FFiltered[size_t(iRow)];
}

// ---- the project's file list ----

int TksFiles::Add(TksFile *Item) {
  // A null item is replaced by a new file owned by the list's owner.
  if (!Item) Item = new TksFile(FOwner);
  return TComponentList::Add(Item);
}

TksFile *TksFiles::Add(const QString &sFileName) {
  auto *file = new TksFile(FOwner);
  file->SetFileName(sFileName);
  TComponentList::Add(file);
  return file;
}

TksFile *TksFiles::GetItems(int Index) const {
  // An index outside the list gives null.
  if (Index < 0 || Index >= Count()) return nullptr;
  return static_cast<TksFile *>(TComponentList::Items(Index));
}

void TksFiles::SetItems(int Index, TksFile *Value) { TComponentList::SetItems(Index, Value); }

QString TksFiles::GetItemName(int Index) const {
  const TksFile *f = GetItems(Index);
  return f ? f->FileName() : QString();
}
