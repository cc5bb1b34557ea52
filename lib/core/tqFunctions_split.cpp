// Splitting and joining of tqFunctions.
#include "SysUtils.h"
#include "tqFunctions.h"
#include <algorithm>

namespace {

// Brackets a fill of Strings: BeginUpdate, clearing unless poAppend, and EndUpdate also on an exception.
template <class Fill> TStrings *FillStrings(TStrings *Strings, TParseOptions Options, Fill fill) {
  // A null list returns null before fill runs.
  if (!Strings) return nullptr;
  Strings->BeginUpdate();
  try {
    // Without poAppend the old lines are removed first; with it the new fields follow them.
    if (!(Options & poAppend)) Strings->Clear();
    fill();
  } catch (...) {
    // EndUpdate also runs when fill throws, keeping it paired with BeginUpdate, and the exception
    // then goes on to the caller.
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
  return Strings;
}

void AddField(TStrings *Strings, const QString &Field, TParseOptions Options) {
  // With poIgnoreDuplicates a field the list's IndexOf already finds is skipped, including lines
  // kept by poAppend.
  if ((Options & poIgnoreDuplicates) && Strings->IndexOf(Field) >= 0) return;
  // With poNumbersOnly a field that IsNumeric rejects under the process format settings, such as
  // "abc", is dropped.
  if ((Options & poNumbersOnly) && !IsNumeric(Field)) return;
  Strings->Add(Field);
}

QString JoinDelimiter(const QString &Delimiter) {
  if (!Delimiter.isEmpty()) return Delimiter;
  // Without a delimiter a comma is used, or a semicolon when the decimal separator is the comma,
  // so a number such as "1,5" stays whole.
  return FormatSettings().DecimalSeparator == u',' ? QStringLiteral(";") : QStringLiteral(",");
}

QString JoinItem(const QString &Item, const QString &Delimiter, QChar QuoteChar, bool Last) {
  // A null QuoteChar turns quoting off, and every item is joined as it stands.
  if (QuoteChar.unicode() == 0) return Item;
  bool enclose;
  // The tests run in order, so an item holding the delimiter is quoted even when it is a number
  // ("1,5" with "," is quoted), while "-3" stays bare. Items {"a",""} join as a,"" and split back
  // into two fields, where a bare a, would give one.
  if (Item.isEmpty())
    enclose = Last; // a trailing empty item would be lost without its quotes
  else if (Item.contains(u' '))
    enclose = true;
  else if (Item[0] == QuoteChar)
    enclose = true; // would read as a quoted field
  else if (std::any_of(Item.begin(), Item.end(), [&](QChar c) { return Delimiter.contains(c); }))
    enclose = true;
  else if (IsNumeric(Item))
    enclose = false;
  else
    enclose = std::any_of(Item.begin(), Item.end(), [&](QChar c) { return c.unicode() <= 32 || c == QuoteChar; });
  if (!enclose) return Item;
  QString r = Item;
  // Each quote inside is doubled, because SplitText reads two in a row as one: x"y becomes "x""y".
  r.replace(QuoteChar, QString(2, QuoteChar));
  return QuoteChar + r + QuoteChar;
}

} // namespace

TStrings *SplitText(const QString &Text, TStrings *Strings, const TSysCharSet &Delimiters, QChar QuoteChar,
                    TParseOptions Options) {
  return FillStrings(Strings, Options, [&] {
    // A text without quotes is only cut: its fields are the places SplitTextPlaces finds.
    std::vector<std::pair<qsizetype, qsizetype>> places;
    places.reserve(16); // the fields of a usual line in one allocation
    // Only the poConsecutiveAsOne bit is passed, so the fast path is refused only when Text holds
    // QuoteChar; duplicates and number filtering still happen in AddField.
    if (SplitTextPlaces(Text, places, Delimiters, QuoteChar, Options & poConsecutiveAsOne)) {
      for (const auto &[start, length] : places)
        AddField(Strings, Text.mid(start, length), Options);
      return;
    }
    // An empty Delimiters means the default set; if that is empty too, a non-empty text is one
    // field.
    const TSysCharSet delims = Delimiters.Empty() ? DefaultDelimiters() : Delimiters;
    if (delims.Empty()) {
      if (!Text.isEmpty()) AddField(Strings, Text, Options);
      return;
    }
    // Here Text holds the quote char.
    const qsizetype n = Text.size();
    qsizetype pos = 0;
    while (pos < n) {
      bool consecutive = Options.testFlag(poConsecutiveAsOne);
      QString field;
      // A quote opens a quoted part only at the start of a field and only with at least one
      // character after it; a lone final quote is read as text.
      if (n - pos > 1 && Text[pos] == QuoteChar) {
        ++pos;
        // Two quotes in a row inside stand for one; a single one ends the quoted part.
        if (Text[pos] == QuoteChar && (pos + 1 >= n || Text[pos + 1] != QuoteChar)) consecutive = false; // ""
        while (pos < n) {
          if (Text[pos] == QuoteChar) {
            if (pos + 1 < n && Text[pos + 1] == QuoteChar) {
              field += QuoteChar;
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          field += Text[pos++];
        }
      }
      // Text after the closing quote, up to the next delimiter, joins the field: "ab"c,d gives abc
      // and d.
      const qsizetype start = pos;
      while (pos < n && !delims.Contains(Text[pos]))
        ++pos;
      if (field.isEmpty())
        field = Text.mid(start, pos - start);
      else
        field += QStringView(Text).mid(start, pos - start);
      // a,"" ends on its quoted empty field and so keeps it, while a bare trailing delimiter adds
      // no field.
      if (pos < n) ++pos; // the delimiter
      if (consecutive)
        while (pos < n && delims.Contains(Text[pos]))
          ++pos;
      AddField(Strings, field, Options);
    }
  });
}

bool SplitTextPlaces(QStringView Text, std::vector<std::pair<qsizetype, qsizetype>> &Places,
                     const TSysCharSet &Delimiters, QChar QuoteChar, TParseOptions Options) {
  // Any option besides poConsecutiveAsOne returns false, and so does a text holding the quote
  // char; Places is cleared only after both checks, so a false return leaves it unchanged.
  if (Options & ~TParseOptions(poConsecutiveAsOne)) return false;
  if (QuoteChar.unicode() != 0 && Text.contains(QuoteChar)) return false;
  Places.clear();
  const TSysCharSet delims = Delimiters.Empty() ? DefaultDelimiters() : Delimiters;
  const qsizetype n = Text.size();
  if (delims.Empty()) {
    if (n > 0) Places.emplace_back(0, n);
    return true;
  }
  const bool consecutive = Options.testFlag(poConsecutiveAsOne);
  const QChar *p = Text.data();
  qsizetype pos = 0;
  while (pos < n) {
    const qsizetype start = pos;
    while (pos < n && !delims.Contains(p[pos]))
      ++pos;
    // Empty fields are kept as zero lengths: "a,,b" gives (0,1),(2,0),(3,1), and with
    // poConsecutiveAsOne it gives (0,1),(3,1). A leading delimiter still yields an empty first
    // field.
    Places.emplace_back(start, pos - start);
    // A final delimiter adds no empty place, because the loop ends there: "a,b," gives two places.
    if (pos < n) ++pos; // the delimiter
    if (consecutive)
      while (pos < n && delims.Contains(p[pos]))
        ++pos;
  }
  return true;
}

TStrings *SplitFixedWidths(const QString &Text, TStrings *Strings, const TIntegerArray &Widths, TParseOptions Options) {
  return FillStrings(Strings, Options, [&] {
    qsizetype pos = 0;
    const qsizetype n = Text.size();
    for (int i = 0; i < Widths.size() && pos < n; ++i) {
      const bool last = i == Widths.size() - 1;
      // A width of zero or less skips its entry. The last width is never read, because the last
      // field takes all the rest: "ABCDEFG" with {2,0,3,1} gives AB, CDE and FG. Fields stop once
      // the text is used up.
      if (!last && Widths[i] <= 0) continue;
      const qsizetype w = last ? n - pos : std::min<qsizetype>(Widths[i], n - pos);
      AddField(Strings, Text.mid(pos, w), Options);
      pos += w;
    }
  });
}

TStrings *StringsFromArray(const QStringList &Items, TStrings *Strings, TParseOptions Options) {
  return FillStrings(Strings, Options, [&] {
    for (const QString &s : Items)
      AddField(Strings, s, Options);
  });
}

TStrings *StringsFromIntegers(const QList<int> &Items, TStrings *Strings, TParseOptions Options) {
  // poNumbersOnly is dropped, so each integer is added unless poIgnoreDuplicates finds it already
  // there.
  Options &= ~TParseOptions(poNumbersOnly);
  return FillStrings(Strings, Options, [&] {
    for (int v : Items)
      AddField(Strings, QString::number(v), Options);
  });
}

QString JoinTextArray(const QStringList &Items, int High, const QString &Delimiter, QChar QuoteChar) {
  const QString delim = JoinDelimiter(Delimiter);
  // High caps the last index; a High below zero or an empty list gives an empty string.
  const int last = std::min(High, int(Items.size()) - 1);
  QString r;
  for (int i = 0; i <= last; ++i) {
    if (i > 0) r += delim;
    // The last item is flagged for JoinItem's trailing-empty rule, and the delimiter in use is
    // passed so that items holding it are quoted.
    r += JoinItem(Items[i], delim, QuoteChar, i == last);
  }
  return r;
}

QString JoinTextArray(const QStringList &Items, const QString &Delimiter, QChar QuoteChar) {
  return JoinTextArray(Items, int(Items.size()) - 1, Delimiter, QuoteChar);
}

QString JoinText(const TStrings *Strings, const QString &Delimiter, QChar QuoteChar) {
  // A null list joins to an empty string.
  return Strings ? JoinTextArray(Strings->ToStringList(), Delimiter, QuoteChar) : QString();
}

int InsertOrMoveString(const QString &S, TStrings *Strings, int Index) {
  if (!Strings) return -1;
  const int old = Strings->IndexOf(S);
  // An absent S is inserted at Index clamped to 0..Count; a present one is moved to Index clamped
  // to 0..Count-1, so Index 9 in {a,b,c} moves "a" to 2.
  if (old < 0)
    Strings->Insert(std::clamp(Index, 0, Strings->Count()), S);
  else if (old != Index)
    Strings->Move(old, std::clamp(Index, 0, Strings->Count() - 1));
  // S is looked up again, so the result is where IndexOf finds it after the change; a null list
  // gives -1.
  return Strings->IndexOf(S);
}
