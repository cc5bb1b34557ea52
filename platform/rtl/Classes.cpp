/*
 * TStrings builds name=value access, line text, delimited text and file reading and writing on a
 * few virtual primitives (Get, GetCount, Insert, Delete, GetObject, PutObject). TStringList
 * supplies those primitives over a vector of string and object pairs, and adds sorting, duplicate
 * handling, object ownership and change events. BeginUpdate and EndUpdate nest; only the outermost
 * pair reaches SetUpdateState, which TStringList turns into a single Changing and Changed around
 * the batch. On a sorted list, insertion goes through AddObject and Find, and Put, Insert and Move
 * throw.
 */
#include "Classes.h"
#include "Codec1252.h"
#include "Streams.h"
#include <QStringDecoder>
#include <utility>

namespace {
// Brackets BeginUpdate/EndUpdate, also when an exception passes.
class TUpdateScope {
public:
  explicit TUpdateScope(TStrings &s) : FStrings(s) { FStrings.BeginUpdate(); }
  ~TUpdateScope() { FStrings.EndUpdate(); }
  // Copying is deleted so each scope ends exactly one update; the list must outlive the scope.
  TUpdateScope(const TUpdateScope &) = delete;
  TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
  TStrings &FStrings;
};

// Any code unit up to space counts, so tabs and line breaks are blanks too.
bool IsBlank(QChar c) { return c.unicode() <= 32; }

// Each quote inside is doubled, so a"b with quote " becomes "a""b"; SetDelimitedTextWith undoes
// the doubling.
QString QuotedStr(const QString &s, QChar quote) {
  QString r;
  r.reserve(s.size() + 2);
  r += quote;
  for (QChar c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}
} // namespace

// ---- TStrings ----

void TStrings::Error(const QString &Msg, int Data) { throw EStringListError(Msg.arg(Data)); }

// Going through AddObject lets a sorted TStringList choose the position and apply its duplicate
// rule.
int TStrings::Add(const QString &S) { return AddObject(S, nullptr); }

int TStrings::AddObject(const QString &S, TObject *AObject) {
  // The count taken before the insert is the index the new line gets.
  const int i = GetCount();
  InsertObject(i, S, AObject);
  return i;
}

void TStrings::AddStrings(const TStrings &Strings) {
  // One update for the whole batch: change listeners see one Changing and Changed pair, not one
  // per line.
  TUpdateScope u(*this);
  const int n = Strings.GetCount(); // stable when a list is added to itself
  for (int i = 0; i < n; ++i)
    AddObject(Strings.Get(i), Strings.GetObject(i));
}

void TStrings::SetStrings(const QStringList &Strings) {
  // The same bracket as TUpdateScope, written out: EndUpdate also runs before an exception goes
  // on, so the update count does not stay raised.
  BeginUpdate();
  try {
    Clear();
    AddStrings(Strings);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const QStringList &Strings) {
  TUpdateScope u(*this);
  for (const QString &s : Strings)
    Add(s);
}

void TStrings::Assign(const TStrings &Source) {
  // Without this, Clear would empty the source before its lines were copied.
  if (&Source == this) return;
  TUpdateScope u(*this);
  Clear();
  FNameValueSeparator = Source.FNameValueSeparator;
  FDelimiter = Source.FDelimiter;
  FQuoteChar = Source.FQuoteChar;
  FStrictDelimiter = Source.FStrictDelimiter;
  FLineBreak = Source.FLineBreak;
  AddStrings(Source);
}

void TStrings::BeginUpdate() {
  // Only the first BeginUpdate and the last matching EndUpdate reach SetUpdateState; Begin, Begin,
  // End, End gives true once and false once.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount <= 0) return; // one EndUpdate too many is ignored
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::InsertObject(int Index, const QString &S, TObject *AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Put(int Index, const QString &S) {
  TObject *o = GetObject(Index);
  TUpdateScope u(*this);
  PutObject(Index, nullptr); // an owning list must not free it on the way
  Delete(Index);
  // The object read before the delete goes back at the same index, so only the string changes.
  InsertObject(Index, S, o);
}

void TStrings::Exchange(int Index1, int Index2) {
  TUpdateScope u(*this);
  // Both strings and objects are read before either slot is overwritten.
  const QString s1 = Get(Index1), s2 = Get(Index2);
  TObject *o1 = GetObject(Index1), *o2 = GetObject(Index2);
  Put(Index1, s2);
  PutObject(Index1, o2);
  Put(Index2, s1);
  PutObject(Index2, o1);
}

// NewIndex is the position in the list after the delete: Move(0, 2) on [a,b,c] leaves [b,c] and
// then gives [b,c,a].
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TUpdateScope u(*this);
  const QString s = Get(CurIndex);
  TObject *o = GetObject(CurIndex);
  PutObject(CurIndex, nullptr); // an owning list must not free it on the way
  Delete(CurIndex);
  InsertObject(NewIndex, s, o);
}

// The comparison uses != directly, so case always counts whatever CompareStrings does; objects are
// not compared.
bool TStrings::Equals(const TStrings &Strings) const {
  const int n = GetCount();
  if (n != Strings.GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != Strings.Get(i)) return false;
  return true;
}

int TStrings::IndexOf(const QString &S) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const QString &Name) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    const QString s = Get(i);
    // Only the first separator splits, so "a=b=c" has the name "a" and the value "b=c".
    const qsizetype p = s.indexOf(FNameValueSeparator);
    if (p >= 0 && CompareStrings(s.left(p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject *AObject) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

QString TStrings::Names(int Index) const {
  const QString s = Get(Index);
  const qsizetype p = s.indexOf(FNameValueSeparator);
  return p >= 0 ? s.left(p) : QString();
}

QString TStrings::Values(const QString &Name) const {
  const int i = IndexOfName(Name);
  return i >= 0 ? ValueFromIndex(i) : QString();
}

// With a non-empty value, a missing name is appended as Name=Value and an existing line is
// replaced in place through Put; an empty value removes the line.
void TStrings::SetValues(const QString &Name, const QString &Value) {
  const int i = IndexOfName(Name);
  if (!Value.isEmpty()) {
    if (i < 0)
      Add(Name + FNameValueSeparator + Value);
    else
      Put(i, Name + FNameValueSeparator + Value);
  } else if (i >= 0) {
    Delete(i);
  }
}

QString TStrings::ValueFromIndex(int Index) const {
  // A negative index gives an empty value instead of the index error.
  if (Index < 0) return QString();
  const QString s = Get(Index);
  const qsizetype p = s.indexOf(FNameValueSeparator);
  return p >= 0 ? s.mid(p + 1) : QString();
}

// Every line, the last included, ends with LineBreak, so [a,b] gives "a\r\nb\r\n"; an empty list
// gives an empty string.
QString TStrings::Text() const {
  QString r;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    r += Get(i);
    r += FLineBreak;
  }
  return r;
}

void TStrings::SetText(const QString &Value) {
  TUpdateScope u(*this);
  Clear();
  const qsizetype n = Value.size();
  qsizetype start = 0;
  // A final break adds no empty line: "a\r\n" gives [a], while "a\r\n\r\n" gives [a,""].
  while (start < n) {
    qsizetype p = start;
    while (p < n && Value[p] != u'\r' && Value[p] != u'\n')
      ++p;
    Add(Value.mid(start, p - start));
    // CR LF is one break; LF CR counts as two, each ending a line.
    if (p < n && Value[p] == u'\r' && p + 1 < n && Value[p + 1] == u'\n')
      p += 2;
    else if (p < n)
      ++p;
    start = p;
  }
}

QString TStrings::CommaText() const { return DelimitedTextWith(u',', u'"', false); }

void TStrings::SetCommaText(const QString &Value) { SetDelimitedTextWith(Value, u',', u'"', false); }

QString TStrings::DelimitedText() const { return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStrings::SetDelimitedText(const QString &Value) {
  SetDelimitedTextWith(Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

QString TStrings::DelimitedTextWith(QChar Delim, QChar Quote, bool Strict) const {
  const int n = GetCount();
  if (n == 1 && Get(0).isEmpty()) return QString(2, Quote); // one empty line is not an empty list
  QString r;
  for (int i = 0; i < n; ++i) {
    const QString s = Get(i);
    bool quote = false;
    for (QChar c : s) {
      // With the defaults, [a b,c] is written as "a b",c; an empty string in a longer list stays
      // unquoted, so ["",x] becomes ,x and reads back the same.
      if (c == Quote || c == Delim || c.unicode() == 0 || (!Strict && c.unicode() <= 32)) {
        quote = true;
        break;
      }
    }
    if (i > 0) r += Delim;
    r += quote ? QuotedStr(s, Quote) : s;
  }
  return r;
}

// When not strict, a blank also ends an unquoted item, so "a b" reads as [a,b]; when strict, only
// the delimiter ends an item.
void TStrings::SetDelimitedTextWith(const QString &Value, QChar Delim, QChar Quote, bool Strict) {
  TUpdateScope u(*this);
  Clear();
  const qsizetype n = Value.size();
  qsizetype p = 0;
  auto skipBlanks = [&] {
    if (!Strict)
      while (p < n && IsBlank(Value[p]))
        ++p;
  };
  skipBlanks();
  while (p < n) {
    QString s;
    if (Value[p] == Quote) {
      ++p;
      while (p < n) {
        if (Value[p] == Quote) {
          // A doubled quote inside quotes stands for one quote character; a single quote closes
          // the item.
          if (p + 1 < n && Value[p + 1] == Quote) {
            s += Quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += Value[p++];
      }
    } else {
      const qsizetype start = p;
      while (p < n && Value[p] != Delim && (Strict || Value[p].unicode() > 32))
        ++p;
      s = Value.mid(start, p - start);
    }
    Add(s);
    skipBlanks();
    if (p < n && Value[p] == Delim) {
      if (p + 1 == n) Add(QString()); // a delimiter at the end closes an empty last item
      ++p;
      skipBlanks();
    }
  }
}

void TStrings::LoadFromFile(const QString &FileName) {
  TMemoryStream m;
  m.LoadFromFile(FileName);
  QByteArray bytes = m.Bytes();
  // Remembered so SaveToFile writes UTF-8 with a mark again.
  FWriteUtf8 = bytes.startsWith(kUtf8Bom);
  // A UTF-16 byte-order mark (as Notepad's "Unicode") says how the rest is encoded.
  const bool utf16le = bytes.startsWith("\xFF\xFE"), utf16be = bytes.startsWith("\xFE\xFF");
  QString text;
  if (FWriteUtf8) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decodes the bytes after the three-byte mark.
    text = utf8(QByteArrayView(bytes).sliced(3));
  } else if (utf16le || utf16be) {
    QStringDecoder utf16(utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                         QStringConverter::Flag::Stateless);
    text = utf16(QByteArrayView(bytes).sliced(2));
    FWriteUtf8 = true; // written back as UTF-8, so no character is lost
  } else {
    // Everything else, an empty file included, goes through DecodeAnsi.
    text = DecodeAnsi(bytes);
  }
  // SetText splits the lines the same way as for text set in memory.
  SetText(text);
}

void TStrings::SaveToFile(const QString &FileName) const {
  const QString text = Text();
  TMemoryStream m;
  // UTF-8 with a mark when the file was read as UTF-8 or UTF-16, or when IsAnsiText rejects the
  // text; otherwise the text goes through EncodeAnsi.
  if (FWriteUtf8 || !IsAnsiText(text)) {
    m.WriteBuffer(kUtf8Bom);
    m.WriteBuffer(text.toUtf8());
  } else {
    m.WriteBuffer(EncodeAnsi(text));
  }
  m.SaveToFile(FileName);
}

QStringList TStrings::ToStringList() const {
  QStringList r;
  const int n = GetCount();
  r.reserve(n);
  for (int i = 0; i < n; ++i)
    r << Get(i);
  return r;
}

// ---- TStringList ----

namespace {
const QString kIndexError = QStringLiteral("List index out of bounds (%1)");
const QString kDuplicateError = QStringLiteral("String list does not allow duplicates");
const QString kSortedError = QStringLiteral("Operation not allowed on sorted list");
} // namespace

TStringList::~TStringList() {
  // Handlers are dropped first, so nothing an object's destructor does to the list reaches them.
  FOnChange = nullptr;
  FOnChanging = nullptr;
  if (FOwnsObjects) {
    std::vector<TStringItem> items;
    // Swapping empties FList before any object is deleted.
    items.swap(FList);
    for (auto &item : items)
      delete item.FObject;
  }
}

void TStringList::CheckIndex(int Index) const {
  // Error throws EStringListError, e.g. "List index out of bounds (5)".
  if (Index < 0 || Index >= int(FList.size())) Error(kIndexError, Index);
}

QString TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[size_t(Index)].FString;
}

TObject *TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[size_t(Index)].FObject;
}

void TStringList::Put(int Index, const QString &S) {
  // A new string could break the sorted order, so sorted lists refuse it.
  if (FSorted) throw EStringListError(kSortedError);
  CheckIndex(Index);
  Changing();
  FList[size_t(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(int Index, TObject *AObject) {
  CheckIndex(Index);
  Changing();
  FList[size_t(Index)].FObject = AObject;
  Changed();
}

int TStringList::AddObject(const QString &S, TObject *AObject) {
  int i = int(FList.size());
  // Find moves i to the sorted slot. With dupAccept, the new string goes before the equal ones
  // already there; an unsorted list appends and never checks for duplicates.
  if (FSorted && Find(S, i)) {
    if (FDuplicates == dupIgnore) return i;
    if (FDuplicates == dupError) throw EStringListError(kDuplicateError);
  }
  InsertItem(i, S, AObject);
  return i;
}

void TStringList::Assign(const TStrings &Source) {
  if (&Source == this) return;
  const auto *list = dynamic_cast<const TStringList *>(&Source);
  if (!list) {
    TStrings::Assign(Source);
    return;
  }
  // An exact copy: the lines go in as they stand, then the source's order settings apply.
  FSorted = false;
  TStrings::Assign(Source);
  FCaseSensitive = list->FCaseSensitive;
  FDuplicates = list->FDuplicates;
  // Sorted is set last, so the lines, already in the source's order, are not sorted again.
  FSorted = list->FSorted;
}

void TStringList::Clear() {
  if (FList.empty()) return;
  // An empty list returns above with no events.
  Changing();
  if (!FOwnsObjects) {
    FList.clear(); // keeps its room: a list filled again and again allocates once
    Changed();
    return;
  }
  std::vector<TStringItem> items;
  items.swap(FList);
  if (FOwnsObjects)
    for (auto &item : items)
      delete item.FObject;
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  TObject *o = FList[size_t(Index)].FObject;
  FList.erase(FList.begin() + Index);
  if (FOwnsObjects) delete o; // after it left the list, so its destructor cannot find it here
  Changed();
}

void TStringList::Insert(int Index, const QString &S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const QString &S, TObject *AObject) {
  if (FSorted) throw EStringListError(kSortedError);
  // Index may equal the count, which appends.
  if (Index < 0 || Index > int(FList.size())) Error(kIndexError, Index);
  InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const QString &S, TObject *AObject) {
  Changing();
  // The sorted check is left to the callers, so AddObject can put a string at the position Find
  // returns.
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  // Swapping whole items keeps each object with its string; sorted lists allow this.
  std::swap(FList[size_t(Index1)], FList[size_t(Index2)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  if (FSorted) throw EStringListError(kSortedError);
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Changing();
  const auto b = FList.begin();
  // Move(0, 2) on [a,b,c] rotates to [b,c,a]; Move(2, 0) gives [c,a,b], the same as the base Move.
  if (CurIndex < NewIndex)
    std::rotate(b + CurIndex, b + CurIndex + 1, b + NewIndex + 1);
  else
    std::rotate(b + NewIndex, b + CurIndex, b + CurIndex + 1);
  Changed();
}

int TStringList::IndexOf(const QString &S) const {
  // Unsorted lists are searched one line at a time; sorted lists use the binary search.
  if (!FSorted) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

bool TStringList::Find(const QString &S, int &Index) const {
  // A lower-bound search: for "b" in [a,b,b,c], the bounds narrow to index 1, the first "b".
  int lo = 0, hi = int(FList.size());
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(FList[size_t(mid)].FString, S) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  Index = lo;
  return lo < int(FList.size()) && CompareStrings(FList[size_t(lo)].FString, S) == 0;
}

void TStringList::Sort() {
  CustomSort([](TStringList &list, int i, int j) {
    // Uses the list's own CompareStrings, so the case setting applies.
    return list.CompareStrings(list.FList[size_t(i)].FString, list.FList[size_t(j)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare &Compare) {
  // Fewer than two lines: nothing to sort and no events.
  if (FList.size() < 2) return;
  Changing();
  QuickSort(0, int(FList.size()) - 1, Compare);
  Changed();
}

void TStringList::QuickSort(int L, int R, const TStringListSortCompare &Compare) {
  // The comparison takes indexes, so the items are exchanged in place while it runs.
  while (L < R) {
    int i = L, j = R, p = L + (R - L) / 2;
    while (i <= j) {
      // The i < R and j > L bounds keep the scans inside the range.
      while (i < R && Compare(*this, i, p) < 0)
        ++i;
      while (j > L && Compare(*this, j, p) > 0)
        --j;
      if (i <= j) {
        if (i != j) std::swap(FList[size_t(i)], FList[size_t(j)]);
        // The pivot is compared by index, so when a swap moves it, p follows the item to its new
        // slot.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    }
    // recurse into the smaller part so the depth stays logarithmic
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, Compare);
      // The larger part is handled by the loop instead of by another call.
      L = i;
    } else {
      if (i < R) QuickSort(i, R, Compare);
      R = j;
    }
  }
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Turning sorting off keeps the current order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // The order may differ under the new comparison, so a sorted list is sorted again.
  if (FSorted) Sort();
}

int TStringList::CompareStrings(const QString &S1, const QString &S2) const {
  return FCaseSensitive ? CompareStr(S1, S2) : CompareText(S1, S2);
}

// Upper-casing when case does not count gives "abc" and "ABC" the same key.
QString TStringList::CompareKey(const QString &S) const { return FCaseSensitive ? S : UpperCase(S); }

// BeginUpdate reaches this before its count rises and EndUpdate after its count falls to 0, so
// both events pass the UpdateCount check in Changing and Changed.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

// While an update is open, per-line events are held back.
void TStringList::Changed() {
  if (UpdateCount() == 0 && FOnChange) FOnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) FOnChanging(this);
}
