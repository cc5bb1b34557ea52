// Row filters by column range, with their XML form.
#include "ksFiles.h"

namespace {
// Missing-aware equality: two unset bounds are equal, an unset and a set one are not.
bool SameBound(double A, double B) {
  // When either bound is unset, the two are equal only if both are unset; only two set bounds go
  // to the value comparison.
  if (IsMissing(A) || IsMissing(B)) return IsMissing(A) == IsMissing(B);
  return SameValue(A, B);
}
} // namespace

void TksFilter::Clear() { Range = TRangeRec(); }

// Widens the range to take in Value: the first set value becomes both bounds, so Add(5) and then
// Add(2) leave Min 2 and Max 5. Unset values are ignored.
void TksFilter::Add(double Value) {
  if (IsMissing(Value)) return;
  if (IsMissing(Range.Min) || Range.Min > Value) Range.Min = Value;
  if (IsMissing(Range.Max) || Range.Max < Value) Range.Max = Value;
}

bool TksFilter::Valid() const {
  if (Column.isEmpty()) return false;
  const bool hasMin = !IsMissing(Range.Min), hasMax = !IsMissing(Range.Max);
  if (!hasMin && !hasMax) return false;
  // A range with only one bound set is valid. With both set, Min must not exceed Max, so Min 3
  // with Max 1 is rejected while equal bounds pass.
  return !(hasMin && hasMax) || Range.Min < Range.Max || SameValue(Range.Min, Range.Max);
}

bool TksFilter::Equals(const TksFilter &Value) const {
  return SameText(Column, Value.Column) && SameBound(Range.Min, Value.Range.Min) &&
         SameBound(Range.Max, Value.Range.Max);
}

int TksFilters::Add(const TksFilter &Value) {
  const int i = IndexOf(Value.Column);
  // An invalid filter removes any filter already held for its column and returns -1. When there is
  // none, Delete receives -1 and does nothing.
  if (!Value.Valid()) {
    Delete(i);
    return -1;
  }
  if (i >= 0) {
    // A column already present keeps its position, and the new range replaces the old one.
    FItems[size_t(i)] = Value;
    return i;
  }
  FItems.push_back(Value);
  return Count() - 1;
}

void TksFilters::Delete(int Index) {
  if (Index >= 0 && Index < Count()) FItems.erase(FItems.begin() + Index);
}

void TksFilters::Delete(const QString &Column) { Delete(IndexOf(Column)); }

int TksFilters::IndexOf(const QString &Column) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[size_t(i)].Column, Column)) return i;
  return -1;
}

TksFilter TksFilters::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return TksFilter();
  return FItems[size_t(Index)];
}

TksFilter TksFilters::Find(const QString &Column) const {
  const int i = IndexOf(Column);
  if (i >= 0) return FItems[size_t(i)];
  // When the column has no filter, the result carries the column name with both bounds unset, so
  // Valid() on it is false.
  TksFilter f;
  f.Column = Column;
  return f;
}

TksFilter TksFilters::Find(const QString &Column, const TksFilter &Default) const {
  // Starts from Default and takes each stored bound only when it is set, so an unset stored bound
  // keeps the default's bound.
  TksFilter result = Default;
  const int i = IndexOf(Column);
  if (i < 0) return result;
  const TksFilter &f = FItems[size_t(i)];
  result.Column = f.Column;
  if (!IsMissing(f.Range.Min)) result.Range.Min = f.Range.Min;
  if (!IsMissing(f.Range.Max)) result.Range.Max = f.Range.Max;
  return result;
}

// Bounds are written with "." whatever the settings, and read with either separator, so a
// workspace moves between locales.
TXMLNode TksFilters::SaveToXML(const TXMLNode &Root) const {
  if (Root.IsNil()) return Root;
  for (const TksFilter &f : FItems) {
    TXMLNode node = InsertChildElement(Root, QStringLiteral("Filter"));
    WriteNodeAttribute(node, QStringLiteral("Column"), f.Column);
    WriteNodeAttributeFloat(node, QStringLiteral("Min"), f.Range.Min);
    WriteNodeAttributeFloat(node, QStringLiteral("Max"), f.Range.Max);
  }
  return Root;
}

TXMLNode TksFilters::LoadFromXML(const TXMLNode &Root) {
  // The list is emptied before the nil check, so a nil root leaves no filters.
  Clear();
  if (Root.IsNil()) return Root;
  TXMLNode node = Root.FirstChild();
  // Skips to the first "Filter" element. The loop below also skips any other node found later.
  while (!node.IsNil() && !(node.IsElement() && SameText(node.NodeName(), QStringLiteral("Filter"))))
    node = node.NextSibling();
  for (; !node.IsNil(); node = node.NextSibling()) {
    if (!node.IsElement() || !SameText(node.NodeName(), QStringLiteral("Filter"))) continue;
    TksFilter f;
    f.Column = ReadNodeText(node, QStringLiteral("Column"), QString());
    f.Range.Min = ReadNodeFloat(node, QStringLiteral("Min"), MissingDouble);
    f.Range.Max = ReadNodeFloat(node, QStringLiteral("Max"), MissingDouble);
    // Invalid entries are dropped. Because Add matches columns case-insensitively, a later entry
    // for the same column replaces an earlier one.
    if (f.Valid()) Add(f);
  }
  return Root;
}
