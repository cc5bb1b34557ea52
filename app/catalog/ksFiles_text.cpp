// The one reader of text data files: native files, the instruments' own text files, delimited
// text with a heading line and NMEA 0183 logs.
#include "Codec1252.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "IniFiles.h"
#include "LargeMemory.h"
#include "ksFiles.h"
#include "ksFilesLoad.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <numeric>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <muParser.h>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// A data line as the readers see it: Line without the strip characters at either end, Keep with
// only the leading ones removed (so a trailing delimiter still marks an empty last field).
void TrimDataLine(QStringView Raw, const QString &Strip, const QString &LeadStrip, QStringView &Line,
                  QStringView &Keep) {
  qsizetype a = 0, b = Raw.size();
  while (a < b && Strip.contains(Raw[a]))
    ++a;
  while (b > a && Strip.contains(Raw[b - 1]))
    --b;
  Line = Raw.mid(a, b - a);
  qsizetype k = 0;
  while (k < b && LeadStrip.contains(Raw[k]))
    ++k;
  Keep = Raw.mid(k, b - k);
}
// A longer line is no text a program of ours or an instrument writes; refusing it keeps a
// stray binary file from filling memory with one giant line.
constexpr qsizetype MaxLineLength = 1 << 20;

// Upper-cased tags by kind; found at character 1 to 5 of a line.
const QString KindTags[] = {QString(),
                            u"FILE HEADER CREATED BY QUILLET"_s,
                            u"PREVIOUS FILE LOCATION"_s,
                            u"CALIBRATED ASCII DATA"_s,
                            u"NOW:"_s,
                            u"SKELVORN"_s,
                            u"[HEADER]"_s,
                            QString()};

QChar KindSeparator(TksTextFileKind Kind) { return Kind == fkNMEA ? u'$' : Kind == fkNative ? u'=' : u':'; }

// The file's lines without their line ends. A file without a byte order mark keeps its bytes
// (one byte, one character) and the span of each line; a line becomes text only when it is
// looked at, so a million rows never become a million strings.
class TTextLines {
public:
  // Threads share out the splitting of a big file. With MayLeaveRows a big file's lines after its
  // "[Data]" line and the two below it may stay in the file, counted and checked (see TRowsLeft).
  static TTextLines Read(const QString &FileName, int Threads = 1, bool MayLeaveRows = false);
  static TTextLines FromStrings(QStringList Lines) {
    TTextLines result;
    auto data = std::make_shared<TData>();
    data->Strings = std::move(Lines);
    result.FEnd = data->Strings.size();
    result.FData = std::move(data);
    return result;
  }

  qsizetype Count() const { return FEnd - FFirst; }
  bool IsEmpty() const { return FEnd <= FFirst; }
  void DropFirst() { ++FFirst; }
  void DropLast() { --FEnd; }

  // Line I as text in Scratch, or in the decoded text itself; valid until Scratch changes.
  QStringView View(qsizetype I, QString &Scratch) const {
    const TData &d = *FData;
    if (!d.FromBytes) return d.Strings[FFirst + I];
    Q_ASSERT(FFirst + I < qsizetype(d.Spans.size())); // never a row left in the file
    const TSpan span = d.Spans[size_t(FFirst + I)];
    return Decode(d.Bytes.Data() + span.Start, span.Length, Scratch);
  }
  // A line's bytes as text in Scratch: one byte one character, Windows-1252 above ASCII.
  static QStringView Decode(const char *Src, qsizetype Length, QString &Scratch) {
    Scratch.resize(Length);
    char16_t *dst = reinterpret_cast<char16_t *>(Scratch.data());
    unsigned high = 0;
    for (qsizetype k = 0; k < Length; ++k) {
      const unsigned char c = static_cast<unsigned char>(Src[k]);
      high |= c;
      dst[k] = c;
    }
    if (high >= 0x80) Scratch = DecodeAnsi(QByteArray(Src, Length));
    return Scratch;
  }
  QString At(qsizetype I) const {
    QString scratch;
    const QStringView view = View(I, scratch);
    return FData->FromBytes ? scratch : view.toString();
  }
  // Line I as the file's bytes; false when the file's text was decoded as a whole.
  bool Bytes(qsizetype I, const char *&Begin, qsizetype &Length) const {
    const TData &d = *FData;
    if (!d.FromBytes || FFirst + I >= qsizetype(d.Spans.size())) return false;
    const TSpan span = d.Spans[size_t(FFirst + I)];
    Begin = d.Bytes.Data() + span.Start;
    Length = span.Length;
    return true;
  }
  // Calls Look(I) for every line that holds a "[" or a "=" (those an INI view reads), in order.
  template <class F> void ForEachKeyLine(const F &Look) const {
    const TData &d = *FData;
    if (!d.FromBytes) {
      for (qsizetype i = 0; i < Count(); ++i)
        Look(i);
      return;
    }
    for (qsizetype i : d.KeyLines)
      if (i >= FFirst && i < FEnd) Look(i - FFirst);
  }

  bool LastLineEnded = true; // false when the file stops inside its last line

  // The rows of a big file left in it: a million rows need not be in memory twice, as bytes and
  // as cells. They are known to hold no key line, no binary data and no over-long line, and the
  // file never ends in an empty unended line, so the lines read give the same INI view and line
  // count as the whole file. Lines of the file from each part's Begin to its End, apart by "\n".
  struct TRowsLeft {
    struct TPart {
      qsizetype Begin = 0, End = 0;       // bytes of the file
      qsizetype FirstLine = 0, Lines = 0; // FirstLine: its first among the rows left
    };
    std::unique_ptr<QFile> File; // open, so parts come from the file that was counted
    qsizetype Lines = 0;
    std::vector<TPart> Parts;
  };
  const TRowsLeft *RowsLeft() const { return FData->Left.get(); }
  // Lines of this view held in memory; the rows left follow them.
  qsizetype InMemory() const {
    return std::min(FEnd, FData->FromBytes ? qsizetype(FData->Spans.size()) : FEnd) - FFirst;
  }

private:
  struct TSpan {
    qsizetype Start, Length;
  };
  struct TData {
    bool FromBytes = false;
    TFileBytes Bytes;
    std::vector<TSpan, TLargeAllocator<TSpan>> Spans;
    std::vector<qsizetype> KeyLines;
    QStringList Strings;
    std::unique_ptr<TRowsLeft> Left;
  };
  static TTextLines FromBytes(std::shared_ptr<TData> Data, qsizetype Size, const QString &FileName, int Threads);
  static std::unique_ptr<TRowsLeft> CountRows(std::unique_ptr<QFile> File, qsizetype From, int Threads,
                                              bool &LastLineEnded);
  std::shared_ptr<const TData> FData = std::make_shared<TData>();
  qsizetype FFirst = 0, FEnd = 0;
};

// From this size on a native file's rows stay in the file until they are parsed, read in parts
// small enough to stay in a core's cache: a fresh buffer of the whole file would cost more to
// map and clear than the rows cost to read.
constexpr qsizetype DefaultRowsLeftFrom = qsizetype(16) << 20, DefaultRowsPartBytes = qsizetype(256) << 10;
qsizetype RowsLeftFrom = DefaultRowsLeftFrom, RowsPartBytes = DefaultRowsPartBytes;

// A thread's buffer for the parts it reads, one after the other.
class TPartBuffer {
public:
  char *Get(qsizetype Size) { // nil when out of memory
    if (Size > FSize) {
      FData.reset(new (std::nothrow) char[size_t(Size)]);
      FSize = FData ? Size : 0;
    }
    return FData.get();
  }

private:
  std::unique_ptr<char[]> FData;
  qsizetype FSize = 0;
};

// Where two NULs in a row first appear, or -1.
qsizetype FindDoubleNul(const char *begin, qsizetype Size) {
  const char *end = begin + Size;
  for (const char *p = begin; p < end;) {
    const void *nul = std::memchr(p, 0, size_t(end - p));
    if (!nul) break;
    p = static_cast<const char *>(nul) + 1;
    if (p < end && *p == 0) return p - 1 - begin;
  }
  return -1;
}

// Where a byte that text does not hold first appears, or -1: in a native file (which never
// holds one) any NUL, elsewhere a run of two. Stray control bytes happen in captures.
qsizetype FindNotText(const char *begin, qsizetype Size, bool Native) {
  if (!Native) return FindDoubleNul(begin, Size);
  const void *nul = std::memchr(begin, 0, size_t(Size));
  return nul ? static_cast<const char *>(nul) - begin : -1;
}

bool IsNativeName(const QString &FileName) { return FileName.endsWith(u".ksd"_s, Qt::CaseInsensitive); }

// Control bytes no text holds (not tab, line and page ends, end of file or escape).
bool IsBinaryByte(uchar c) { return (c < 0x20 && c != 9 && c != 10 && c != 11 && c != 12 && c != 13 && c != 0x1A && c != 0x1B) || c == 0x7F; }

[[noreturn]] void TextError(const QString &FileName, int Line, const QString &What) {
  throw EReadError(u"File \"%1\", line %2: %3"_s.arg(FileName).arg(Line).arg(What));
}

// A byte order mark picks UTF-8 or UTF-16, else Windows-1252. Binary content and over-long
// lines are refused with the line where they start.
TTextLines TTextLines::Read(const QString &FileName, int Threads, bool MayLeaveRows) {
  constexpr qsizetype HeadBytes = qsizetype(1) << 20;
  if (MayLeaveRows && Threads > 1) {
    auto file = std::make_unique<QFile>(FileName);
    auto data = std::make_shared<TData>();
    QString error;
    if (file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file->handle() >= 0 &&
        file->size() >= RowsLeftFrom && data->Bytes.ReadHead(*file, HeadBytes, error)) {
      // The head ends after the "[Data]" line and the titles and units below it.
      const char *begin = data->Bytes.Data(), *end = begin + data->Bytes.Size();
      const char *cut = nullptr;
      int after = -1;
      for (const char *p = begin; p < end && !cut;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl) break;
        if (after >= 0) {
          if (++after == 2) cut = nl + 1;
        } else {
          std::string_view line(p, size_t(nl - p));
          auto space = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
          while (!line.empty() && space(line.front()))
            line.remove_prefix(1);
          while (!line.empty() && space(line.back()))
            line.remove_suffix(1);
          if (line.size() == 6 && qstrnicmp(line.data(), "[Data]", 6) == 0) after = 0;
        }
        p = nl + 1;
      }
      const bool bom = data->Bytes.Size() >= 2 && ((uchar(begin[0]) == 0xEF && uchar(begin[1]) == 0xBB) ||
                                                   (uchar(begin[0]) == 0xFF && uchar(begin[1]) == 0xFE) ||
                                                   (uchar(begin[0]) == 0xFE && uchar(begin[1]) == 0xFF));
      if (cut && !bom) {
        bool ended = true;
        const qsizetype head = cut - begin;
        if (auto left = CountRows(std::move(file), head, Threads, ended)) {
          TTextLines result = FromBytes(data, head, FileName, Threads);
          result.LastLineEnded = ended;
          result.FEnd += left->Lines;
          data->Left = std::move(left);
          return result;
        }
      }
    }
  }
  auto data = std::make_shared<TData>();
  QString error;
  if (!data->Bytes.Read(FileName, error, Threads))
    throw EFOpenError(u"Unable to open file: \"%1\" Error:%2"_s.arg(FileName, error));
  const qsizetype size = data->Bytes.Size();
  return FromBytes(std::move(data), size, FileName, Threads);
}

// Counts the lines from From to the end of the file on Threads threads, part by part through
// small buffers; nil when a line there would read differently from the whole file's (a key
// line, binary data, an over-long line, an empty unended last line) or the file cannot be read.
std::unique_ptr<TTextLines::TRowsLeft> TTextLines::CountRows(std::unique_ptr<QFile> File, qsizetype From, int Threads,
                                                             bool &LastLineEnded) {
  const qsizetype PartBytes = RowsPartBytes;
  const qsizetype size = File->size();
  if (size <= From) return nullptr;
  const int parts = int((size - From + PartBytes - 1) / PartBytes);
  struct TCount {
    qsizetype NewLines = 0, FirstNL = -1, LastNL = -1, Longest = 0;
    char First = 1, Last = 1;
    bool Plain = false;
  };
  std::vector<TCount> counts(static_cast<size_t>(parts));
  const int handle = File->handle();
  auto count = [&](int p, char *buffer) {
    TCount &c = counts[size_t(p)];
    const qsizetype at = From + p * PartBytes, n = std::min(PartBytes, size - at);
    if (ReadFileAt(handle, buffer, n, at) != n) return;
    const char *b = buffer, *e = b + n;
    if (FindNotText(b, n, IsNativeName(File->fileName())) >= 0 || std::memchr(b, '=', size_t(n)) ||
        std::memchr(b, '[', size_t(n)))
      return;
    c.First = b[0];
    c.Last = e[-1];
    for (const char *q = b; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(e - q)))); ++q) {
      const qsizetype nl = at + (q - b);
      if (c.LastNL >= 0) c.Longest = std::max(c.Longest, nl - c.LastNL - 1);
      if (c.FirstNL < 0) c.FirstNL = nl;
      c.LastNL = nl;
      ++c.NewLines;
    }
    c.Plain = true;
  };
  // A buffer a thread, filled part after part while it is still in the core's cache.
  std::atomic<int> next{0};
  const int threads = std::min(Threads, parts);
  ParallelParts(threads, threads, [&](int) {
    TPartBuffer buffer;
    if (char *b = buffer.Get(std::min(PartBytes, size - From)))
      for (int p = next++; p < parts; p = next++)
        count(p, b);
  });

  auto left = std::make_unique<TRowsLeft>();
  qsizetype previous = From - 1, newLines = 0; // the line end before the first row
  for (int p = 0; p < parts; ++p) {
    const TCount &c = counts[size_t(p)];
    if (!c.Plain || c.Longest > MaxLineLength || (p > 0 && c.First == 0 && counts[size_t(p) - 1].Last == 0))
      return nullptr;
    if (c.FirstNL < 0) continue;
    if (c.FirstNL - previous - 1 > MaxLineLength) return nullptr;
    previous = c.LastNL;
  }
  if (size - previous - 1 > MaxLineLength) return nullptr;
  LastLineEnded = counts.back().Last == '\n';
  if (!LastLineEnded && size - previous - 1 == 1 && counts.back().Last == '\r') return nullptr;

  // A part holds the lines its line ends start (the first part also the first line); the line
  // a file's last "\n" would start is none. A part's last line ends in a later part, or at the end.
  left->Parts.resize(size_t(parts));
  qsizetype nextNL = size;
  for (int p = parts - 1; p >= 0; --p) {
    const TCount &c = counts[size_t(p)];
    TRowsLeft::TPart &part = left->Parts[size_t(p)];
    part.Lines = c.NewLines + (p == 0) - (p == parts - 1 && LastLineEnded);
    part.Begin = p == 0 ? From : c.FirstNL + 1;
    part.End = p == parts - 1 && LastLineEnded ? size - 1 : nextNL;
    if (part.Lines == 0) part.Begin = part.End = 0;
    if (c.FirstNL >= 0) nextNL = c.FirstNL;
  }
  for (int p = 0; p < parts; ++p) {
    left->Parts[size_t(p)].FirstLine = p == 0 ? 0 : 1 + newLines;
    newLines += counts[size_t(p)].NewLines;
  }
  left->Lines = newLines + 1 - LastLineEnded;
  left->File = std::move(File);
  return left;
}

TTextLines TTextLines::FromBytes(std::shared_ptr<TData> data, qsizetype Size, const QString &FileName, int Threads) {
  const QByteArrayView bytes(data->Bytes.Data(), Size);

  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QStringDecoder(QStringDecoder::Utf8)(bytes.sliced(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.sliced(2));
  } else {
    const char *begin = bytes.data();
    const qsizetype size = bytes.size();
    // Parts of a quarter megabyte, each from a line start, are split on their own threads: first
    // counted, then their spans written where the count puts them.
    const int parts = Threads > 1 ? int(std::clamp<qsizetype>(size >> 18, 1, 1 << 16)) : 1;
    std::vector<qsizetype> from(size_t(parts) + 1, size), lines(size_t(parts) + 1, 0), nul(size_t(parts), -1),
        longLine(size_t(parts), -1), binary(size_t(parts), 0);
    const bool native = IsNativeName(FileName);
    std::vector<std::vector<qsizetype>> keys(static_cast<size_t>(parts));
    from[0] = 0;
    for (int p = 1; p < parts; ++p) {
      const qsizetype at = size * p / parts;
      const void *nl = std::memchr(begin + at, '\n', size_t(size - at));
      from[size_t(p)] = nl ? static_cast<const char *>(nl) - begin + 1 : size;
    }
    ParallelParts(parts, Threads, [&](int p) {
      const qsizetype a = from[size_t(p)], b = from[size_t(p) + 1];
      // Stray control bytes happen in captures; a run of NULs does not happen in text.
      nul[size_t(p)] = FindNotText(begin + a, b - a, native);
      if (nul[size_t(p)] >= 0) return;
      binary[size_t(p)] = std::count_if(begin + a, begin + b, [](char c) { return IsBinaryByte(uchar(c)); });
      qsizetype n = 0;
      for (const char *q = begin + a, *end = begin + b; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q))));
           ++q)
        ++n;
      lines[size_t(p) + 1] = n + (b > a && begin[b - 1] != '\n');
    });
    for (int p = 0; p < parts; ++p)
      if (nul[size_t(p)] >= 0) {
        const qsizetype zero = from[size_t(p)] + nul[size_t(p)];
        TextError(FileName, int(std::count(begin, begin + zero, '\n')) + 1, u"binary data, not a text file"_s);
      }
    // A file one byte in twenty of which no text holds is no text (random bytes hold one in
    // nine): a binary file or text in another encoding, which would read as rubbish in a column.
    if (std::accumulate(binary.begin(), binary.end(), qsizetype(0)) * 20 > size)
      TextError(FileName, 1, u"binary data, not a text file"_s);
    for (int p = 0; p < parts; ++p)
      lines[size_t(p) + 1] += lines[size_t(p)];
    data->FromBytes = true;
    data->Spans.resize(size_t(lines[size_t(parts)]));
    ParallelParts(parts, Threads, [&](int p) {
      const qsizetype a = from[size_t(p)], b = from[size_t(p) + 1];
      TSpan *span = data->Spans.data() + lines[size_t(p)];
      const char *end = begin + b;
      auto next = [end](const char *q, char c) {
        const void *hit = std::memchr(q, c, size_t(end - q));
        return hit ? static_cast<const char *>(hit) : end;
      };
      const char *eq = next(begin + a, '='), *bracket = next(begin + a, '[');
      for (qsizetype start = a; start < b; ++span) {
        const char *nl = next(begin + start, '\n');
        const qsizetype stop = nl - begin - (nl > begin + start && nl[-1] == '\r');
        if (stop - start > MaxLineLength && longLine[size_t(p)] < 0) longLine[size_t(p)] = span - data->Spans.data();
        *span = {start, stop - start};
        if (eq < nl || bracket < nl) {
          keys[size_t(p)].push_back(span - data->Spans.data());
          if (eq < nl) eq = next(nl, '=');
          if (bracket < nl) bracket = next(nl, '[');
        }
        start = nl - begin + 1;
      }
    });
    for (int p = 0; p < parts; ++p)
      if (longLine[size_t(p)] >= 0)
        TextError(FileName, int(longLine[size_t(p)]) + 1, u"the line is longer than %1 characters"_s.arg(MaxLineLength));
    for (const std::vector<qsizetype> &k : keys)
      data->KeyLines.insert(data->KeyLines.end(), k.begin(), k.end());
    TTextLines result;
    result.LastLineEnded = size == 0 || begin[size - 1] == '\n';
    result.FEnd = qsizetype(data->Spans.size());
    result.FData = std::move(data);
    return result;
  }

  QStringList lines;
  bool lastEnded = true;
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = text.indexOf(u'\n', start);
    const bool ended = end >= 0;
    if (!ended) end = size;
    qsizetype stop = end;
    if (stop > start && text[stop - 1] == u'\r') --stop;
    if (stop - start > MaxLineLength)
      TextError(FileName, int(lines.size()) + 1, u"the line is longer than %1 characters"_s.arg(MaxLineLength));
    lines << text.mid(start, stop - start);
    lastEnded = ended;
    start = end + 1;
  }
  TTextLines result = FromStrings(std::move(lines));
  result.LastLineEnded = lastEnded;
  return result;
}

// The INI view: sections and their first value of each key, in memory.
// The INI view keeps the first of equal keys; ColumnLines gets every line of [Columns], as there
// each line is a column whatever its title ("Count" or a title used twice).
std::unique_ptr<TMemIniFile> IniView(const TTextLines &Lines, QStringList *ColumnLines = nullptr) {
  auto ini = std::make_unique<TMemIniFile>(QString());
  QString section, scratch;
  // Rows are most of a file and hold neither a section nor a key: only lines with either are looked at.
  Lines.ForEachKeyLine([&](qsizetype i) {
    const QStringView raw = Lines.View(i, scratch);
    qsizetype lead = 0;
    while (lead < raw.size() && raw[lead].isSpace())
      ++lead;
    if (lead == raw.size() || (raw[lead] != u'[' && !raw.contains(u'='))) return;
    const QString line = raw.trimmed().toString();
    if (line.isEmpty() || line.startsWith(u';')) return;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      if (close > 0) {
        section = line.mid(1, close - 1).trimmed();
        if (!ini->SectionExists(section)) ini->WriteString(section, u"\x01"_s, QString());
        return;
      }
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || section.isEmpty()) return;
    const QString key = line.left(eq).trimmed();
    if (ColumnLines && SameText(section, u"Columns"_s)) *ColumnLines << key + u'=' + line.mid(eq + 1).trimmed();
    if (!ini->ValueExists(section, key)) ini->WriteString(section, key, line.mid(eq + 1).trimmed());
  });
  return ini;
}

// The name=value lines of a section, without the marker key IniView uses to keep empty sections.
QStringList SectionValues(const TMemIniFile &Ini, const QString &Section) {
  TStringList values;
  Ini.ReadSectionValues(Section, values);
  QStringList result;
  for (int i = 0; i < values.Count(); ++i)
    if (!values.Strings(i).startsWith(u'\x01')) result << values.Strings(i);
  return result;
}

QChar FirstCharOf(const QString &Value) { return Value.isEmpty() ? QChar(0) : Value[0]; }

void ApplyHeaderSection(TksFile &File, const TMemIniFile &Ini, const QString &Section) {
  if (!Ini.SectionExists(Section)) return;
  TFormatSettings &fs = FormatSettings();
  const TFormatSettings sys = SystemFormatSettings();
  auto separator = [&](const QString &Key, QChar Default) {
    if (!Ini.ValueExists(u"Application"_s, Key)) return Default;
    return FirstCharOf(DecodeCharCodes(Ini.ReadString(u"Application"_s, Key, QString())));
  };
  fs.DateSeparator = separator(u"DateSeparator"_s, sys.DateSeparator);
  fs.TimeSeparator = separator(u"TimeSeparator"_s, sys.TimeSeparator);
  fs.ThousandSeparator = separator(u"ThousandSeparator"_s, u',');
  fs.DecimalSeparator = separator(u"DecimalSeparator"_s, u'.');
  SetLocale(QString()); // the masks follow the separators
  TksHeaderStringList *header = File.Header();
  header->BeginUpdate();
  header->Clear();
  for (const QString &line : SectionValues(Ini, Section))
    header->Add(line);
  header->EndUpdate();
}

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool IsColumnCount(QStringView Value) {
  const QStringView v = Value.trimmed();
  return !v.isEmpty() && std::all_of(v.begin(), v.end(), IsDigit);
}

// A character of a decoded text or an ASCII byte of a file's own, alike.
char16_t Unit(QChar c) { return c.unicode(); }
char16_t Unit(char c) { return static_cast<unsigned char>(c); }
template <class V> bool IsDigitAt(V S, qsizetype P) { return Unit(S[P]) >= u'0' && Unit(S[P]) <= u'9'; }

template <class V> bool IsPlainNumber(V S) {
  if (S.empty()) return false;
  for (auto ch : S) {
    const char16_t c = Unit(ch);
    if (!(c >= u'0' && c <= u'9') && c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E') return false;
  }
  return true;
}

// The writer's fixed-point numbers ("-12.345") in one pass: up to 15 digits are exact in a
// double, so one division by an exact power of ten rounds as from_chars does.
template <class V> bool FastDecimal(V S, double &Value) {
  static constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const qsizetype n = qsizetype(S.size());
  qsizetype p = 0;
  bool negative = false;
  if (p < n && (Unit(S[p]) == u'-' || Unit(S[p]) == u'+')) negative = Unit(S[p++]) == u'-';
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool point = false;
  for (; p < n; ++p) {
    const char16_t c = Unit(S[p]);
    if (c >= u'0' && c <= u'9') {
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + (c - u'0');
      fraction += point;
    } else if (c == u'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  Value = double(mantissa) / Pow10[fraction];
  if (negative) Value = -Value;
  return true;
}

// A plain number read off its characters without a text copy; anything from_chars does not take
// whole goes to QString's own reading.
double PlainNumber(QStringView S, bool &Ok) {
  char buf[64] = {};
  if (S.size() < qsizetype(sizeof buf)) {
    qsizetype n = 0, p = 0;
    if (S.size() > 1 && S[0] == u'+' && S[1] != u'+' && S[1] != u'-') p = 1;
    for (; p < S.size(); ++p)
      buf[n++] = char(S[p].unicode());
    double value = 0;
    const auto res = std::from_chars(buf, buf + n, value);
    if (res.ec == std::errc() && res.ptr == buf + n && n > 0) {
      Ok = true;
      return value;
    }
  }
  return S.toDouble(&Ok);
}

// The native writer's own date and time texts ("yyyy/mm/dd hh:nn:ss.zzz" with the file's
// separators), read exactly so that milliseconds come back as written.
template <class V> bool ReadNumber(V S, qsizetype &P, int MaxDigits, int &Value) {
  const qsizetype start = P;
  Value = 0;
  while (P < qsizetype(S.size()) && P - start < MaxDigits && IsDigitAt(S, P))
    Value = Value * 10 + (Unit(S[P++]) - u'0');
  return P > start;
}

// The separators a native file's texts use; copied once, so row parsers on other threads read
// nothing shared.
struct TNativeSeparators {
  QChar Date, Time, Decimal;
  static TNativeSeparators Current() {
    const TFormatSettings &fs = FormatSettings();
    return {fs.DateSeparator, fs.TimeSeparator, fs.DecimalSeparator};
  }
};

template <class V> bool ReadNativeDateTime(V S, TNMEADataType Type, double &Value, const TNativeSeparators &fs) {
  const qsizetype size = qsizetype(S.size());
  qsizetype p = 0;
  int y = 0, m = 0, d = 0, h = 0, n = 0, sec = 0, ms = 0;
  TDateTime date = 0, time = 0;
  if (Type != ntTime) {
    if (!ReadNumber(S, p, 4, y) || p >= size || Unit(S[p++]) != fs.Date.unicode()) return false;
    if (!ReadNumber(S, p, 2, m) || p >= size || Unit(S[p++]) != fs.Date.unicode()) return false;
    if (!ReadNumber(S, p, 2, d) || !TryEncodeDate(y, m, d, date)) return false;
    if (Type == ntDate) {
      Value = date;
      return p == size;
    }
    if (p >= size || Unit(S[p++]) != u' ') return false;
  }
  if (!ReadNumber(S, p, 2, h) || p >= size || Unit(S[p++]) != fs.Time.unicode()) return false;
  if (!ReadNumber(S, p, 2, n) || p >= size || Unit(S[p++]) != fs.Time.unicode()) return false;
  if (!ReadNumber(S, p, 2, sec)) return false;
  if (p < size && Unit(S[p]) == fs.Decimal.unicode()) {
    ++p;
    const qsizetype start = p;
    if (!ReadNumber(S, p, 3, ms) || p - start != 3) return false;
  }
  if (p != size || !TryEncodeTime(h, n, sec, ms, time)) return false;
  Value = Type == ntTime ? time : date >= 0 ? date + time : date - time;
  return true;
}

bool ReadNativeDateTime(QStringView S, TNMEADataType Type, double &Value) {
  return ReadNativeDateTime(S, Type, Value, TNativeSeparators::Current());
}


// One load: the context the line handlers share.
class TTextReader {
public:
  TTextReader(TksFile &File, const QString &FileName, bool HeaderOnly, const TProgressEvent &Progress)
      : F(File), FileName(FileName), HeaderOnly(HeaderOnly), Progress(Progress) {}
  int Run();

private:
  bool DetectTextFileKind(const QString &Line);
  void SetTextFileKind(TksTextFileKind Value);
  void ParseHeaderLine(const QString &Name, const QString &Value);
  TNMEAString *ParseNMEALine(const QString &Line);
  void ReadSections();
  void PrePass(const TTextLines &Text);
  void MainPass();
  // The rows of a native file parsed on all cores; false (nothing changed) when a row needs
  // more than the writer's own numbers and dates, so the one-line-at-a-time pass reads it.
  bool ParallelRows();
  bool DataRow(QStringView Line, bool Numeric);
  void EndProcessing();
  void ProcessMessages();

  TksFile &F;
  QString FileName;
  bool HeaderOnly;
  const TProgressEvent &Progress;

  TksTextFileKind Kind = fkUnknown;
  int SectionState = 0; // 0 header, 2 calibrations, 3 data
  bool HaveColumns = false;
  int FileID = 0;
  TksColumn *FileIDColumn = nullptr, *DateTimeColumn = nullptr, *StationIDColumn = nullptr;
  bool SpecialLooked = false;
  std::unique_ptr<TNMEAStrings> Sentences;
  std::unique_ptr<TMemIniFile> Ini;
  QStringList ColumnLines;
  TTextLines Lines;
  int StartLine = 0;
  TSysCharSet Delimiters;
  QString DelimiterText;
  QChar Detected;               // the delimiter found in a plain delimited file, or null
  int FieldCount = 0;           // fields of the last row, and the last non-empty one
  std::vector<int> LineNumbers; // the file's line of each kept line, when lines were dropped
  int FileLine(int i) const { return size_t(i) < LineNumbers.size() ? LineNumbers[size_t(i)] : i + 1; }
  void DetectDelimiter();
  int Handled = 0;
  bool Stop = false;
  int TruncatedLine = 0; // line of a cut last row of a native file
  bool LastLineEnded = true;
};

bool TTextReader::DetectTextFileKind(const QString &Line) {
  const QString upper = UpperCase(Line.trimmed());
  if (upper.isEmpty()) return false;
  for (int k = fkUnknown; k <= fkNative; ++k) {
    const QString &tag = KindTags[k];
    if (tag.isEmpty()) continue;
    const qsizetype p = upper.indexOf(tag);
    if (p >= 0 && p <= 4) {
      SetTextFileKind(TksTextFileKind(k));
      return true;
    }
  }
  return false;
}

void TTextReader::SetTextFileKind(TksTextFileKind Value) {
  if (Value == Kind) return;
  Kind = Value;
  if (Value == fkCalibratedAscii) F.Header()->SetKey(vhDeviceSeries, u"YQV"_s);
  if (Value == fkLumo) F.Header()->SetKey(vhDeviceSeries, u"Lumo"_s);
  if (Value >= fkRecorded && Value <= fkLumo) SetLocale(u"GB"_s);
  if (Value == fkRecorded || Value == fkCalibratedAscii)
    FormatSettings().DateSeparator = SystemFormatSettings().DateSeparator;
}

void TTextReader::ParseHeaderLine(const QString &Name, const QString &Value) {
  TksHeaderStringList *header = F.Header();
  TksHeaderKey key = vhCustom;
  const bool isKey = HeaderNameToKey(Name, key);
  auto is = [&](QStringView Text) { return SameText(Name, Text.toString()); };
  if (is(u"Now")) {
    const TDateTime t = ParseDateTimeText(Value, QString(), MissingDouble);
    if (t > 1) {
      header->SetKey(vhTimeStamp, Value);
    } else {
      const int answer = Dialogs().MessageDlg(u"Invalid Logger Date/Time: "_s + Value +
                                                  u"\r\n\r\nPlease update the Real-Time Clock in the instrument"_s,
                                              mtError, Btn(mbOK) | Btn(mbCancel) | Btn(mbIgnore));
      if (answer == mrCancel) throw Exception(u"Invalid Logger Date/Time: "_s + Value + u" File Load Cancelled"_s);
    }
  } else if (Value.isEmpty()) {
  } else if ((isKey && key == vhFileNumber) || is(u"File ID")) {
    FileID = StrToIntDef(Value, 0);
    header->SetKey(vhFileNumber, QString::number(FileID));
  } else if (is(u"Burst Period (mins)")) {
    header->SetKey(vhSamplingPeriod, QString::number(qint64(StrToIntDef(Value, 0)) * 60));
    header->SetKey(vhSamplingMode, u"BURST"_s);
  } else if (is(u"Burst Period (secs)")) {
    header->SetKey(vhSamplingPeriod, Value);
    header->SetKey(vhSamplingMode, u"BURST"_s);
  } else if (is(u"Burst Length (secs)")) {
    header->SetKey(vhAveragePeriod, Value);
    header->SetKey(vhSamplingMode, u"BURST"_s);
  } else if (is(u"Label")) {
    F.SetColumnNames(Value);
  } else if (is(u"Units")) {
    F.SetUnitsLine(Value);
  } else if (Value.startsWith(u"S/N"_s, Qt::CaseInsensitive)) {
    header->SetKey(vhSerialNumber, Value.mid(3).trimmed());
    header->SetKey(vhInstrument, Name);
  } else if (is(u"Latitude") || is(u"Longitude")) {
    const TksHeaderKey k = is(u"Latitude") ? vhLatitude : vhLongitude;
    if (!header->GetKey(k).isEmpty()) return; // the first position wins
    header->SetKey(k, Value);
  } else if (Name.size() >= 5 && SameText(Name.right(5), u"Units"_s)) {
    F.SetColumnUnits(Name.left(Name.size() - 5).trimmed(), Value);
  } else if (isKey) {
    header->SetKey(key, Value);
  } else if (!Name.isEmpty()) {
    header->SetValue(Name, Value);
  }

  if (F.Columns()->Count() > 0) {
    HaveColumns = true;
  } else if (UpperCase(Name).contains(u"SVP"_s)) {
    F.SetColumnNames(u"Pressure\tTemperature\tSound Velocity"_s);
    SetTextFileKind(fkLumo);
  } else if (UpperCase(Name).startsWith(u"LUMO"_s)) {
    const QString format = StringReplace(Name, u"Lumo"_s, u"Lumo "_s, rfReplaceAll | rfIgnoreCase);
    if (Catalog) {
      const TXMLNode node = Catalog->GetFormatNode(format);
      if (!node.IsNil()) F.Columns()->LoadFromXML(SelectNode(node, u"Columns"_s));
    }
    SetTextFileKind(fkLumo);
  }
}

TNMEAString *TTextReader::ParseNMEALine(const QString &Line) {
  QString address, data, checksum;
  if (!ParseNMEASentence(Line, address, data, checksum)) return nullptr;
  if (!Sentences) Sentences = std::make_unique<TNMEAStrings>();
  TNMEAString *s = Sentences->Add(address, data, checksum);
  if (!s) return nullptr;
  TksColumns *columns = F.Columns();
  for (const TNMEAValue &v : s->Values()) {
    if (columns->IndexOfName(v.Name) >= 0 || v.DataType == ntString) continue;
    if (v.Name.size() >= 5 && SameText(v.Name.right(5), u"Units"_s)) continue;
    F.AddColumn(v.Name, v.DataType, v.Units.empty() ? QString() : v.Units.front().Name);
  }
  int row = F.DataCount();
  const int fileID = s->AsInteger(u"File ID"_s);
  const double time = s->AsFloat(u"Date/Time"_s);
  const int station = s->AsInteger(u"Station ID"_s);
  if (time > 1) {
    if (!SpecialLooked) {
      FileIDColumn = F.FileIDColumn();
      DateTimeColumn = F.DateTimeColumn();
      StationIDColumn = F.StationIDColumn();
      SpecialLooked = true;
    }
    auto truncated = [&](TksColumn *c, int r) {
      const double v = F.GetValue(columns->IndexOf(c), r);
      return IsMissing(v) ? MissingValue : int(std::trunc(v));
    };
    // Sentences with the time (file and station) of the last row fill that row.
    while (row > 0 && DateTimeColumn) {
      if (!SameValue(F.GetValue(columns->IndexOf(DateTimeColumn), row - 1), time)) break;
      if (FileIDColumn && truncated(FileIDColumn, row - 1) != fileID) break;
      if (StationIDColumn && truncated(StationIDColumn, row - 1) != station) break;
      --row;
    }
  }
  for (const TNMEAValue &v : s->Values()) {
    const int c = columns->IndexOfName(v.Name);
    if (c >= 0) F.SetValue(c, row, v.AsFloat());
  }
  return s;
}

void TTextReader::ReadSections() {
  if (Ini->SectionExists(u"Header"_s)) {
    SectionState = 0;
    SetTextFileKind(fkNative);
  }
  if (Ini->SectionExists(u"Calibrations"_s)) {
    SectionState = 2;
    SetTextFileKind(fkNative);
    TksSensorList *sensors = F.Sensors();
    sensors->BeginUpdate();
    sensors->Clear();
    for (const QString &line : SectionValues(*Ini, u"Calibrations"_s))
      if (!SameText(line.section(u'=', 0, 0), u"Count"_s)) sensors->Add(line);
    sensors->EndUpdate();
  }
  if (Ini->SectionExists(u"Columns"_s)) {
    SetTextFileKind(fkNative);
    if (Ini->ValueExists(u"Columns"_s, u"Label"_s) && Ini->ValueExists(u"Columns"_s, u"Units"_s)) {
      F.SetColumnNames(Ini->ReadString(u"Columns"_s, u"Label"_s, QString()));
      F.SetUnitsLine(Ini->ReadString(u"Columns"_s, u"Units"_s, QString()));
    } else {
      // One change event for all columns: each would otherwise resize every column before it.
      TksColumns *columns = F.Columns();
      columns->BeginUpdate();
      try {
        bool countSeen = false;
        for (const QString &line : std::as_const(ColumnLines)) {
          const qsizetype eq = line.indexOf(u'=');
          QString name = line.left(eq);
          // The column count is a bare number; a column titled "Count" has its data type there.
          if (SameText(name, u"Count"_s) && !countSeen && IsColumnCount(QStringView(line).mid(eq + 1))) {
            countSeen = true;
            continue;
          }
          TStringList pieces;
          SplitText(line.mid(eq + 1), &pieces, TSysCharSet{u'\t', u';'});
          const QString typeName = pieces.Count() > 0 ? pieces.Strings(0) : QString();
          TNMEADataType type = ntUnknown;
          for (size_t t = 0; t < NMEADataTypeNames.size(); ++t)
            if (SameText(typeName, NMEADataTypeNames[t].toString())) type = TNMEADataType(t);
          if (columns->IndexOfName(name) >= 0) name.clear();
          TksColumn *c = F.AddColumn(name, type, pieces.Count() > 1 ? pieces.Strings(1) : QString());
          // the writer's mark of a derived column: read back, the file is written as it was
          if (pieces.Count() > 2 && SameText(pieces.Strings(2).trimmed(), u"Calculated"_s)) F.MarkCalculated(c);
        }
      } catch (...) {
        columns->EndUpdate();
        throw;
      }
      columns->EndUpdate();
      SectionState = 3;
    }
  }
  if (Ini->SectionExists(u"Data"_s)) {
    SectionState = 3;
    SetTextFileKind(fkNative);
  }
}

void TTextReader::PrePass(const TTextLines &Text) {
  Kind = fkUnknown;
  QStringList lines;
  qint64 read = 0;
  const qint64 size = QFileInfo(FileName).size();
  for (qsizetype i = 0; i < Text.Count(); ++i) {
    QString line = Text.At(i);
    line.removeIf([](QChar c) {
      const ushort u = c.unicode();
      return u <= 8 || u == 11 || u == 12 || (u >= 14 && u <= 31);
    });
    line.replace(u'=', KindSeparator(Kind));
    if (!line.isEmpty() && !line.startsWith(u'[')) {
      lines << line;
      LineNumbers.push_back(int(i) + 1);
    }
    if (Kind == fkUnknown && StartLine < 10) DetectTextFileKind(line);
    read += line.size() + 1;
    if (Progress)
      Progress(&F, QString(), int(std::min<qint64>(read, INT_MAX)), int(std::min<qint64>(size, INT_MAX)), {});
  }
  Lines = TTextLines::FromStrings(std::move(lines));
  if (Progress) Progress(&F, u"Decoding "_s + QFileInfo(FileName).fileName(), 0, 0, {});
  StartLine = 0;
}

void TTextReader::ProcessMessages() {
  const int h = Handled;
  if (h < 10 || (h <= 100 && h % 10 == 0) || (h > 100 && h % (h / 100) == 0)) QCoreApplication::processEvents();
}

bool TTextReader::DataRow(QStringView Line, bool Numeric) {
  if (HeaderOnly) return false;
  if (Kind == fkNative && !Numeric) return true;
  const int row = F.DataCount();
  FieldCount = 0;
  try {
    const QChar decimal = FormatSettings().DecimalSeparator;
    int j = 0;
    qsizetype start = 0;
    const qsizetype size = Line.size();
    while (start <= size) {
      qsizetype end = start;
      while (end < size && !Delimiters.Contains(Line[end]))
        ++end;
      const QStringView view = Line.mid(start, end - start).trimmed();
      if (Kind == fkNative && decimal == u'.' && IsPlainNumber(view)) {
        // The writer's own numbers need no text copy.
        TksColumn *column = F.Columns()->Items(j);
        double number = 0;
        bool ok = FastDecimal(view, number);
        if (!ok) number = PlainNumber(view, ok);
        if (ok && column && column->DataType() == ntFloat) {
          F.SetColumnValue(column, row, number);
          ++j;
          start = end + 1;
          continue;
        }
      }
      if (Kind == fkNative && (decimal == u',' || !view.contains(u','))) {
        // The writer's own date and time texts, read in place.
        TksColumn *column = F.Columns()->Items(j);
        const TNMEADataType type = column ? column->DataType() : ntUnknown;
        double when = 0;
        if ((type == ntDateTime || type == ntDate || type == ntTime) && ReadNativeDateTime(view, type, when)) {
          F.SetColumnValue(column, row, when);
          ++j;
          start = end + 1;
          continue;
        }
      }
      QString v = view.toString();
      if (decimal != u',') v.replace(u',', decimal);
      if (!HaveColumns && !v.isEmpty())
        while (F.Columns()->Count() <= j)
          F.AddColumn(u"Column "_s + QString::number(F.Columns()->Count() + 1), ntUnknown);
      TksColumn *column = F.Columns()->Items(j);
      double when = 0;
      const TNMEADataType type = column ? column->DataType() : ntUnknown;
      if (Kind == fkNative && (type == ntDateTime || type == ntDate || type == ntTime) &&
          ReadNativeDateTime(v, type, when))
        F.SetColumnValue(column, row, when);
      else if (Kind == fkNative && type == ntFloat && TryStrToFloat(v, when))
        F.SetColumnValue(column, row, when); // the writer's plain numbers, without the text search
      else
        F.SetText(j, row, v);
      ++j;
      if (!v.isEmpty()) FieldCount = j;
      start = end + 1;
    }
    if (FileID > 0 || FileIDColumn) {
      if (!FileIDColumn) FileIDColumn = F.FileIDColumn();
      if (!FileIDColumn) {
        FileIDColumn = F.AddColumn(u"File ID"_s, ntInteger);
        for (int r = 0; r < row; ++r)
          F.SetColumnValue(FileIDColumn, r, 0);
      }
      F.SetColumnValue(FileIDColumn, row, FileID);
    }
  } catch (const Exception &) {
    F.SetDataCount(row); // the partial row goes
  }
  return true;
}

int LoadThreads = 0;
int ThreadsForLoad() { return LoadThreads > 0 ? LoadThreads : UsableCores(); }
Q_LOGGING_CATEGORY(lcLoad, "quillet.files.load", QtWarningMsg)

// One run of lines parsed on some thread, its rows written from the row of its first line on;
// failed when a line needs the full reader.
struct TRowChunk {
  qsizetype First = 0, End = 0;
  const TTextLines::TRowsLeft::TPart *Part = nullptr; // where its lines are, when left in the file
  int Rows = 0;
  bool Failed = false;
  bool Truncated = false;
};

struct TRowParser {
  const TTextLines &Lines;
  qsizetype Count;        // lines in all
  qsizetype FirstRowLine; // the line whose row (if it is one) is row 0 of Cells
  bool LastLineEnded;
  std::vector<TNMEADataType> Types;
  std::vector<double *> Cells; // per column; nil for a column that keeps no cells
  TNativeSeparators Separators;
  bool AsciiSeparators;
  std::atomic<qsizetype> *Done;
  std::atomic<bool> *Stop;

  enum TLine { lnSkip, lnRow, lnEmptyRow, lnFail, lnUndecided };

  void Run(TRowChunk &C) const {
    Run(C, [this](qsizetype I, double *Row, QString &Scratch) { return Line(I, true, Row, Scratch); });
  }

  // The lines of a part of the rows left in the file, read into a buffer of their own. A part
  // that no longer holds the lines counted (the file changed) fails like a row that needs the
  // line-by-line reader: the file is then read again as a whole.
  void Run(TRowChunk &C, const TTextLines::TRowsLeft::TPart &Part, int Handle, TPartBuffer &Buffer) const {
    const qsizetype n = Part.End - Part.Begin;
    char *buffer = Buffer.Get(std::max<qsizetype>(n, 1));
    const bool read = buffer && ReadFileAt(Handle, buffer, n, Part.Begin) == n;
    const char *q = buffer, *end = q + n;
    if (read)
      Run(C, [&](qsizetype, double *Row, QString &Scratch) {
        if (q > end) return lnFail;
        const void *hit = std::memchr(q, '\n', size_t(end - q));
        const char *nl = hit ? static_cast<const char *>(hit) : end;
        const char *line = q;
        q = nl + 1;
        return LineOfBytes(line, nl - line - (nl > line && nl[-1] == '\r'), true, Row, Scratch);
      });
    // (Run asks for the part's count of lines, so only the bytes left over can tell)
    if (!C.Failed && !Stop->load() && (!read || q != end + 1)) {
      C.Failed = true;
      Stop->store(true);
    }
  }

  template <class L> void Run(TRowChunk &C, const L &LineAt) const {
    // The chunks lie side by side, each in the hands of its own thread: the count is kept here
    // and stored once, so the threads do not fight over the memory they share.
    struct TCount {
      TRowChunk &Chunk;
      int Rows = 0;
      ~TCount() { Chunk.Rows = Rows; }
    } count{C};
    QString scratch;
    std::vector<double> row(Types.size());
    const qsizetype first = C.First, end = C.End;
    qsizetype out = first - FirstRowLine;
    for (qsizetype i = first; i < end; ++i) {
      if (((i - first) & 4095) == 4095) {
        Done->fetch_add(4096, std::memory_order_relaxed);
        if (Stop->load(std::memory_order_relaxed)) return;
      }
      const TLine kind = LineAt(i, row.data(), scratch);
      if (kind == lnFail) {
        C.Failed = true;
        Stop->store(true);
        return;
      }
      if (kind == lnSkip) continue;
      if (kind == lnRow && i == Count - 1 && !LastLineEnded) {
        C.Truncated = true;
        continue;
      }
      for (size_t j = 0; j < Cells.size(); ++j)
        if (Cells[j]) Cells[j][out] = row[j];
      ++out;
      ++count.Rows;
    }
    Done->fetch_add((end - first) & 4095, std::memory_order_relaxed);
  }

  // What line I is, with its cells in Out when it is a row. The file's own bytes are read when
  // they hold the writer's plain rows; any other line is read as text.
  TLine Line(qsizetype I, bool MayBeEmptyRow, double *Out, QString &Scratch) const {
    const char *bytes = nullptr;
    qsizetype size = 0;
    if (Lines.Bytes(I, bytes, size)) return LineOfBytes(bytes, size, MayBeEmptyRow, Out, Scratch);
    return Line(Lines.View(I, Scratch), MayBeEmptyRow, Out, false);
  }
  TLine LineOfBytes(const char *bytes, qsizetype size, bool MayBeEmptyRow, double *Out, QString &Scratch) const {
    if (AsciiSeparators) {
      TLine kind = lnUndecided;
      // Most lines are the writer's rows: a number first and no strip character at the end.
      const char first = size > 0 ? bytes[0] : 0, last = size > 0 ? bytes[size - 1] : 0;
      if (((first >= '0' && first <= '9') || first == '-' || first == '.') && last >= '0' && last <= '9')
        kind = PlainRow(bytes, bytes + size, Out);
      if (kind == lnUndecided) kind = Line(std::string_view(bytes, size_t(size)), MayBeEmptyRow, Out, true);
      if (kind != lnUndecided) return kind;
    }
    return Line(TTextLines::Decode(bytes, size, Scratch), MayBeEmptyRow, Out, false);
  }

  // The same decisions the main pass makes for a native data line. Of a file's bytes (Plain)
  // only plain ASCII rows are read; anything else is left undecided.
  template <class V> TLine Line(V Raw, bool MayBeEmptyRow, double *Out, bool Plain) const {
    auto strip = [](char16_t c) { return c == u' ' || c == u'>' || c == u';' || c == u',' || c == u'\t'; };
    const qsizetype n = qsizetype(Raw.size());
    qsizetype a = 0, b = n, k = 0;
    while (a < b && strip(Unit(Raw[a])))
      ++a;
    while (b > a && strip(Unit(Raw[b - 1])))
      --b;
    while (k < b && Unit(Raw[k]) != u'\t' && strip(Unit(Raw[k])))
      ++k;
    const char16_t first = a < b ? Unit(Raw[a]) : 0;
    if (first == 3 || first == 12) return lnFail;
    const bool numeric = first == u'+' || first == u'-' || first == u'.' || (first >= u'0' && first <= u'9');
    qsizetype lead = 0;
    while (lead < n && (Unit(Raw[lead]) == u' ' || Unit(Raw[lead]) == u'\t'))
      ++lead;
    const bool comment = lead < n && (Unit(Raw[lead]) == u'#' || Unit(Raw[lead]) == u'>');
    const bool emptyRow = a == b && MayBeEmptyRow;
    if (!emptyRow && (a == b || comment || first == u'#' || !numeric)) return lnSkip;
    const TLine result = Row(Sub(Raw, k, b - k), Out, Plain);
    return result == lnRow && emptyRow ? lnEmptyRow : result;
  }

  // A row as the writer writes it, straight off its bytes: fields apart by one TAB, numbers that
  // from_chars takes whole, the writer's dates; undecided for anything else.
  TLine PlainRow(const char *P, const char *End, double *Out) const {
    const size_t columns = Types.size();
    std::fill(Out, Out + columns, MissingDouble);
    for (size_t j = 0;; ++j) {
      const char *stop = P;
      double v = MissingDouble;
      if (P == End || *P == '\t') {
        if (j < columns && Types[j] != ntFloat && Types[j] != ntDateTime && Types[j] != ntDate && Types[j] != ntTime)
          return lnUndecided;
      } else if (j >= columns) {
        return lnUndecided;
      } else if (Types[j] == ntFloat) {
        // Digits or a point first (after a minus), so no "inf" or "nan": the characters of a plain number.
        const char *d = P + (*P == '-');
        if (d == End || !((*d >= '0' && *d <= '9') || *d == '.')) return lnUndecided;
        const auto read = std::from_chars(P, End, v);
        // (a text of 64 characters or more is Qt's to read)
        if (read.ec != std::errc() || read.ptr - P >= 64) return lnUndecided;
        stop = read.ptr;
      } else if (Types[j] == ntDateTime || Types[j] == ntDate || Types[j] == ntTime) {
        const void *tab = std::memchr(P, '\t', size_t(End - P));
        stop = tab ? static_cast<const char *>(tab) : End;
        if (!ReadNativeDateTime(std::string_view(P, size_t(stop - P)), Types[j], v, Separators)) return lnUndecided;
        if ((Types[j] != ntTime && v < 1) || (Types[j] == ntTime && v < 0)) v = MissingDouble;
      } else {
        return lnUndecided;
      }
      if (stop != End && *stop != '\t') return lnUndecided;
      if (j < columns) Out[j] = std::isfinite(v) ? v : MissingDouble;
      if (stop == End) return lnRow;
      P = stop + 1;
    }
  }

  template <class V> TLine Row(V Line, double *Out, bool Plain) const {
    const TLine fail = Plain ? lnUndecided : lnFail;
    std::fill(Out, Out + Types.size(), MissingDouble);
    const qsizetype size = qsizetype(Line.size());
    size_t j = 0;
    for (qsizetype start = 0; start <= size; ++j) {
      qsizetype end = start;
      while (end < size && Unit(Line[end]) != u'\t')
        ++end;
      // Trimmed of ASCII white space; text also of the rest Qt counts as space (a byte above ASCII
      // in a field leaves the row to the text).
      auto space = [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13); };
      qsizetype f0 = start, f1 = end;
      while (f0 < f1 && space(Unit(Line[f0])))
        ++f0;
      while (f1 > f0 && space(Unit(Line[f1 - 1])))
        --f1;
      V view = Sub(Line, f0, f1 - f0);
      if constexpr (std::is_same_v<V, QStringView>) view = view.trimmed();
      start = end + 1;
      if (j >= Types.size()) {
        if (view.empty()) continue;
        return fail; // a field without a column adds columns
      }
      const TNMEADataType type = Types[j];
      const bool date = type == ntDateTime || type == ntDate || type == ntTime;
      double v = MissingDouble;
      if (view.empty()) {
        if (type != ntFloat && !date) return fail;
      } else if (type == ntFloat && IsPlainNumber(view)) {
        if (!Number(view, v)) return fail;
      } else if (date && !Contains(view, u',') && ReadNativeDateTime(view, type, v, Separators)) {
      } else {
        return fail;
      }
      // As a stored cell: a date before day 1, a negative time or no finite number is missing.
      if ((type != ntFloat && type != ntTime && v < 1) || (type == ntTime && v < 0) || !std::isfinite(v))
        v = MissingDouble;
      Out[j] = v;
    }
    return lnRow;
  }

  static QStringView Sub(QStringView S, qsizetype At, qsizetype N) { return S.mid(At, N); }
  static std::string_view Sub(std::string_view S, qsizetype At, qsizetype N) { return S.substr(size_t(At), size_t(N)); }
  static bool Contains(QStringView S, char16_t C) { return S.contains(QChar(C)); }
  static bool Contains(std::string_view S, char16_t C) { return S.find(char(C)) != S.npos; }

  static bool Number(QStringView S, double &V) {
    bool ok = FastDecimal(S, V);
    if (!ok) V = PlainNumber(S, ok);
    return ok;
  }
  // Short decimals by hand, longer ones (most full-precision values) by from_chars, straight
  // off the bytes; both round correctly, so either gives what the text reader gives.
  static bool Number(std::string_view S, double &V) {
    if (S.size() <= 15 && FastDecimal(S, V)) return true;
    if (S.size() >= 64) return false;
    const char *p = S.data(), *end = p + S.size();
    if (S.size() > 1 && S[0] == '+' && S[1] != '+' && S[1] != '-') ++p;
    const auto res = std::from_chars(p, end, V);
    return res.ec == std::errc() && res.ptr == end;
  }
};

bool TTextReader::ParallelRows() {
  const TNativeSeparators separators = TNativeSeparators::Current();
  if (separators.Decimal != u'.' || DelimiterText != u"\t"_s || F.DataCount() > 0) return false;
  const qsizetype count = Lines.Count();
  const qsizetype lines = count - StartLine;
  int threads = ThreadsForLoad();
  // Small files are read before a thread would have started.
  if (threads < 2 || lines < 4096) return false;
  threads = int(std::min<qsizetype>(threads, std::max<qsizetype>(1, lines / 2048)));

  const bool ascii = separators.Date.unicode() < 0x80 && separators.Time.unicode() < 0x80 &&
                     separators.Date != u',' && separators.Time != u',';
  TRowParser parser{Lines, count, StartLine + 2, LastLineEnded, {}, {}, separators, ascii, nullptr, nullptr};
  TksColumns *columns = F.Columns();
  for (int c = 0; c < columns->Count(); ++c) {
    const TksColumn *column = columns->Items(c);
    parser.Types.push_back(column ? column->DataType() : ntUnknown);
  }
  // The titles and units come first; were either a row, the one-line reader would know what to do.
  {
    QString scratch;
    std::vector<double> row(parser.Types.size());
    for (qsizetype i = StartLine; i < StartLine + 2; ++i)
      if (parser.Line(i, false, row.data(), scratch) != TRowParser::lnSkip) return false;
  }
  // Every line from the third on may be a row: each run of lines writes its rows where its
  // first line's row would be, and runs after a line that was no row move down afterwards.
  // Rows left in the file follow the titles and units straight away.
  const TTextLines::TRowsLeft *left = Lines.RowsLeft();
  if (left && parser.FirstRowLine != Lines.InMemory()) return false;
  parser.Cells = F.CellsForRows(int(std::min<qsizetype>(count - parser.FirstRowLine, INT_MAX)));
  std::atomic<qsizetype> done{2};
  std::atomic<bool> stop{false};
  std::atomic<size_t> next{0};
  parser.Done = &done;
  parser.Stop = &stop;
  constexpr qsizetype Run = 8192;
  std::vector<TRowChunk> chunks;
  if (left) {
    for (const TTextLines::TRowsLeft::TPart &part : left->Parts)
      if (part.Lines > 0) {
        TRowChunk c;
        c.First = parser.FirstRowLine + part.FirstLine;
        c.End = c.First + part.Lines;
        c.Part = &part;
        chunks.push_back(c);
      }
  } else {
    for (qsizetype first = parser.FirstRowLine; first < count; first += Run) {
      TRowChunk c;
      c.First = first;
      c.End = std::min(count, first + Run);
      chunks.push_back(c);
    }
  }
  std::mutex lock;
  std::condition_variable finished;
  int running = threads;
  std::vector<std::thread> workers;
  workers.reserve(size_t(threads));
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      TPartBuffer buffer;
      for (size_t k = next++; k < chunks.size() && !stop; k = next++)
        if (chunks[k].Part)
          parser.Run(chunks[k], *chunks[k].Part, left->File->handle(), buffer);
        else
          parser.Run(chunks[k]);
      std::lock_guard<std::mutex> guard(lock);
      if (--running == 0) finished.notify_one();
    });
  // The user's thread keeps the window alive meanwhile; the workers touch nothing it holds.
  bool cancelled = false;
  {
    std::unique_lock<std::mutex> guard(lock);
    // Events are taken at least once, however quickly the rows are read.
    for (;;) {
      guard.unlock();
      if (!cancelled) {
        if (Progress)
          Progress(&F, QString(), int(std::min<qsizetype>(done.load(), INT_MAX)), int(std::min<qsizetype>(lines, INT_MAX)),
                   doPercent);
        QCoreApplication::processEvents();
        if (!F.State().testFlag(ksLoading)) {
          cancelled = true;
          stop = true;
        }
      }
      guard.lock();
      if (running == 0) break;
      finished.wait_for(guard, std::chrono::milliseconds(15));
    }
  }
  for (std::thread &w : workers)
    w.join();
  // Cells written but not counted go with the spare room.
  const int base = F.DataCount();
  if (cancelled) {
    F.SetCapacity(base);
    Handled = int(lines);
    Stop = true;
    return true;
  }
  for (const TRowChunk &c : chunks)
    if (c.Failed) {
      F.SetCapacity(base);
      qCDebug(lcLoad) << "rows of" << FileName << "need the line-by-line reader from line" << c.First + 1;
      return false;
    }
  qsizetype rows = 0;
  for (const TRowChunk &c : chunks) {
    const qsizetype at = c.First - parser.FirstRowLine;
    if (at != rows && c.Rows > 0)
      for (double *cells : parser.Cells)
        if (cells) std::memmove(cells + rows, cells + at, size_t(c.Rows) * sizeof(double));
    rows += c.Rows;
    if (c.Truncated) TruncatedLine = int(count);
  }
  F.AddWrittenRows(int(rows));
  F.SetCapacity(F.DataCount());
  qCDebug(lcLoad) << lines << "lines of" << FileName << "parsed on" << threads << "threads";
  if (left) qCDebug(lcLoad) << "rows read from the file in" << chunks.size() << "parts";
  Handled = int(lines);
  return true;
}

// A plain delimited file says by its rows which delimiter and decimal separator it uses: the
// first of TAB, ";" and "," that splits every sampled row into the same number (above one) of
// fields; then "," between digits is the decimal separator unless it is the delimiter. A file
// none of them splits keeps the rule of the settings in force.
void TTextReader::DetectDelimiter() {
  QString scratch;
  std::vector<QString> rows;
  for (int i = StartLine; i < Lines.Count() && rows.size() < 20; ++i) {
    const QString line = Lines.View(i, scratch).trimmed().toString();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QChar c = line[0];
    if (IsDigit(c) || c == u'-' || c == u'+' || c == u'.' || c == u'\t' || c == u';' || c == u',') rows.push_back(line);
  }
  if (rows.empty()) return;
  for (QChar d : {QChar(u'\t'), QChar(u';'), QChar(u',')}) {
    const qsizetype fields = rows[0].count(d) + 1;
    if (fields < 2) continue;
    if (!std::all_of(rows.begin(), rows.end(), [&](const QString &r) { return r.count(d) + 1 == fields; })) continue;
    bool commas = false, points = false;
    for (const QString &r : rows)
      for (qsizetype k = 1; k + 1 < r.size(); ++k)
        if (IsDigit(r[k - 1]) && IsDigit(r[k + 1])) {
          if (r[k] == u',') commas = true;
          if (r[k] == u'.') points = true;
        }
    TFormatSettings &fs = FormatSettings();
    if (d == u',' || (points && !commas))
      fs.DecimalSeparator = u'.';
    else if (commas && !points)
      fs.DecimalSeparator = u',';
    if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = fs.DecimalSeparator == u',' ? u'.' : u',';
    Detected = d;
    Delimiters = TSysCharSet{d.unicode()};
    DelimiterText = d;
    return;
  }
}

void TTextReader::MainPass() {
  const QString strip = u" >;,\t"_s + DelimiterText;
  // An empty first field is data: only what cannot be a field goes off the front.
  QString leadStrip = u" >;,"_s;
  for (QChar c : DelimiterText)
    leadStrip.remove(c);
  const int count = int(Lines.Count());
  QString scratch;
  for (int i = StartLine; i < count && F.State().testFlag(ksLoading) && !Stop; ++i) {
    const QStringView raw = Lines.View(i, scratch);
    QStringView L, keep;
    TrimDataLine(raw, strip, leadStrip, L, keep);

    const QChar first = L.isEmpty() ? QChar(0) : AsciiUpper(L[0]);
    const QChar separator = KindSeparator(Kind);
    const qsizetype sep = L.indexOf(separator);
    const QString name = sep >= 1 ? L.left(sep).trimmed().toString() : QString();
    const QString value = sep >= 0 ? L.mid(sep + 1).trimmed().toString() : QString();
    if (Progress) Progress(&F, QString(), i, count, doPercent);
    const bool numeric = first == u'+' || first == u'-' || first == u'.' || IsDigit(first);
    if (first == QChar(3) || first == QChar(12)) SectionState = 0;

    // A native row of missing values is all delimiters (or nothing, with one column).
    qsizetype lead = 0;
    while (lead < raw.size() && (raw[lead] == u' ' || raw[lead] == u'\t'))
      ++lead;
    const bool comment = lead < raw.size() && (raw[lead] == u'#' || raw[lead] == u'>');
    const bool emptyRow = Kind == fkNative && SectionState == 3 && L.isEmpty() && i >= StartLine + 2 && StartLine > 0;
    if (emptyRow) {
      DataRow(keep, true);
    } else if (L.isEmpty() || comment || first == u'#' || SameText(L, u"ERROR")) {
    } else if (Kind == fkNMEA) {
      ParseNMEALine(L.toString());
    } else if (SameText(L, u"[Header]") || SameText(L, u"[Columns]") || SameText(L, u"[Calibrations]") ||
               SameText(L, u"[Data]")) {
      SetTextFileKind(fkNative);
    } else if (SectionState == 3 || numeric) {
      if (!DataRow(keep, numeric)) {
        ++Handled;
        Stop = true;
        break;
      }
      if (!Detected.isNull() && HaveColumns) {
        // A plain delimited row that does not split as its heading does would fill a wrong
        // table: more fields than titles, or one field under several titles.
        int titles = 0;
        for (int c = 0; c < F.Columns()->Count(); ++c)
          if (!F.Columns()->Items(c)->Calculated() && F.Columns()->Items(c) != FileIDColumn) ++titles;
        if (FieldCount > titles || (FieldCount == 1 && titles > 1 && !keep.contains(Detected)))
          TextError(FileName, FileLine(i),
                    u"the row has %1 fields where the heading has %2 columns"_s.arg(FieldCount).arg(titles));
      }
      if (Kind == fkNative && i == count - 1 && !LastLineEnded && numeric) {
        // Every native row ends with its line end: one without was cut. It goes, and the load says so.
        F.SetDataCount(F.DataCount() - 1);
        TruncatedLine = i + 1;
      }
    } else if (Kind == fkNative) {
    } else if (first == u'$' && L.contains(u'*') && ParseNMEALine(L.toString())) {
      SetTextFileKind(fkNMEA);
    } else if (DetectTextFileKind(L.toString())) {
      ParseHeaderLine(name, value);
    } else if (name.size() >= 12 && SameText(name.right(12), u"Calibrations"_s)) {
      // A calibration block: its numeric lines are no data.
      ++Handled;
      ProcessMessages();
      int j = i + 1;
      while (j < count) {
        const QStringView t = Lines.View(j, scratch).trimmed();
        if (t.isEmpty() || !IsDigit(t[0])) break;
        ++j;
      }
      i = j - 1;
      continue;
    } else if (sep < 0) {
      if (!HaveColumns && F.Columns()->Count() == 0 &&
          (L.left(4).compare(u"Date"_s, Qt::CaseInsensitive) == 0 || Kind != fkRecorded))
        F.SetColumnNames(Detected == u';' ? L.toString().replace(u';', u'\t') : L.toString());
      HaveColumns = F.Columns()->Count() > 0;
      if (HaveColumns) SectionState = 3;
    } else if (SectionState == 0) {
      ParseHeaderLine(name, value);
    }
    ++Handled;
    ProcessMessages();
  }
}

void TTextReader::EndProcessing() {
  TksColumns *columns = F.Columns();
  if (FileIDColumn) {
    const TksColumnStatistics stats = F.GetStatistics(FileIDColumn);
    if (stats.Count == 0 || stats.Min == stats.Max) {
      columns->Remove(FileIDColumn);
      FileIDColumn = nullptr;
    } else {
      F.Header()->SetKey(vhFileNumber, QString());
    }
  }

  const int date = columns->IndexOfName(u"Date"_s), time = columns->IndexOfName(u"Time"_s);
  // Merged only when every time of day has a date to go with: otherwise both columns stay, so no
  // time stamp is lost to a date that did not parse.
  bool merge = date >= 0 && time >= 0 && date != time;
  for (int r = 0; merge && r < F.DataCount(); ++r) {
    const double d = F.GetValue(date, r), t = F.GetValue(time, r);
    if (!IsMissing(t) && !(d >= 1 && t >= 0 && d == std::floor(d))) merge = false;
  }
  if (merge) {
    TksColumn *dateColumn = columns->Items(date);
    for (int r = 0; r < F.DataCount(); ++r) {
      const double d = F.GetValue(date, r), t = F.GetValue(time, r);
      if (d >= 1 && t >= 0 && d == std::floor(d)) F.SetColumnValue(dateColumn, r, std::floor(d) + (t - std::floor(t)));
    }
    dateColumn->SetTitle(u"Date/Time"_s);
    columns->Remove(columns->Items(time));
  }

  const int ticks = columns->IndexOfName(u"Ticks"_s);
  if (ticks >= 0 && !F.DateTimeColumn()) {
    TksColumn *ticksColumn = columns->Items(ticks);
    TksColumn *dt = F.InsertColumn(0, u"Date/Time"_s, ntDateTime);
    const TDateTime start = ParseDateTimeText(F.Header()->GetKey(vhTimeStamp), u"YYYY-MM-DD HH:NN:SS"_s, 0);
    const QString units =
        StringReplace(ticksColumn->Units().trimmed(), u"sec"_s, QString(), rfReplaceAll | rfIgnoreCase);
    const double tick = EvaluateExpression(units.trimmed());
    F.Header()->SetValue(u"Tick Length"_s, FloatToStr(tick));
    dt->SetFormat(DateMask + u' ' + TimeMaskMilliseconds);
    const int t = columns->IndexOf(ticksColumn);
    for (int r = 0; r < F.DataCount(); ++r) {
      const double v = F.GetValue(t, r);
      if (!IsMissing(v)) F.SetColumnValue(dt, r, v * tick / 24 / 60 / 60 + start);
    }
  }

  if (columns->IndexOfName(u"Date/Time"_s) < 0)
    if (TksColumn *c = F.DateTimeColumn()) c->SetTitle(u"Date/Time"_s);
  if (columns->IndexOfName(u"Depth"_s) < 0)
    if (TksColumn *c = F.DepthColumn()) c->SetTitle(u"Depth"_s);

  if (Kind == fkNative)
    for (int c = columns->Count() - 1; c >= 0; --c) {
      TksColumn *column = columns->Items(c);
      if (column->Title().isEmpty() && F.GetStatistics(column).Count == 0) columns->Remove(column);
    }
}

int TTextReader::Run() {
  TFormatSettings saved;
  SaveFormatSettings(saved);
  if (!QFileInfo(FileName).isFile()) return -1;
  struct TRestore {
    TTextReader &R;
    TFormatSettings &Saved;
    ~TRestore() {
      RestoreFormatSettings(Saved);
      R.F.SetReadOnly(R.Kind != fkNative);
    }
  } restore{*this, saved};

  F.SetState(F.State() | ksLoading);
  if (Progress) Progress(&F, u"Reading "_s + QFileInfo(FileName).fileName(), 0, 0, {});

  const QFileInfo info(FileName);
  const QString log = DownloadSideLogOf(FileName);
  const QString downloadLog = info.path() + u"/Download.log"_s;
  if (QFileInfo(log).isFile() && !SameText(QFileInfo(log).absoluteFilePath(), info.absoluteFilePath()))
    F.ReadHeaderSection(log, u"Header"_s);
  else if (QFileInfo(downloadLog).isFile())
    F.ReadHeaderSection(downloadLog, info.completeBaseName() + u"\\Header"_s);

  // A big native file's rows may stay in the file until the parallel pass reads them; they hold
  // no key line, so the INI view is the whole file's.
  TTextLines text = TTextLines::Read(FileName, ThreadsForLoad(), !HeaderOnly);
  Ini = IniView(text, &ColumnLines);
  ApplyHeaderSection(F, *Ini, u"Header"_s);
  ReadSections();

  QString scratch;
  const QString blankish = u" >:;,\t"_s;
  auto blank = [&](QStringView S) {
    for (QChar c : S)
      if (!blankish.contains(c)) return false;
    return true;
  };
  auto useText = [&] {
    LastLineEnded = text.LastLineEnded;
    if (Kind == fkNative) Lines = text;
    // (rows left in the file never end in an empty unended line)
    if (!LastLineEnded && !Lines.IsEmpty() && !Lines.RowsLeft() && Lines.View(Lines.Count() - 1, scratch).isEmpty())
      Lines.DropLast();
    while (!Lines.IsEmpty() && blank(Lines.View(0, scratch)))
      Lines.DropFirst();
    StartLine = 0;
    if (Kind == fkNative)
      for (int i = 0; i < Lines.InMemory(); ++i)
        if (SameText(Lines.View(i, scratch).trimmed(), u"[Data]")) {
          StartLine = i + 1;
          break;
        }
  };
  useText();
  const bool plain = Lines.Count() >= 10 && StartLine > 0 && !UpperCase(Lines.At(0)).contains(u"NOW:"_s);
  auto mayParallel = [&] {
    return Kind == fkNative && StartLine > 0 && !HeaderOnly && F.Columns()->Count() > 0 && FileID == 0 && !FileIDColumn;
  };
  auto readWhole = [&] {
    text = TTextLines::Read(FileName, ThreadsForLoad());
    useText();
  };
  // Only the parallel pass reads rows left in the file.
  if (text.RowsLeft() && !(plain && mayParallel())) readWhole();

  Delimiters = TSysCharSet{u'\t', u','};
  Delimiters.Exclude(FormatSettings().DecimalSeparator.unicode());
  if (Kind == fkNative) Delimiters.Exclude(u',');
  DelimiterText.clear();
  for (char16_t c : {u'\t', u','})
    if (Delimiters.Contains(c)) DelimiterText += QChar(c);

  if (!plain) {
    if (Kind == fkNative && Ini->SectionExists(u"Columns"_s) && !Ini->SectionExists(u"Data"_s))
      TextError(FileName, int(text.Count()), u"the file is truncated: it has no [Data] section"_s);
    PrePass(text);
  }
  if (Kind == fkUnknown) DetectDelimiter();
  const bool parallel = mayParallel() && ParallelRows();
  if (!parallel && text.RowsLeft()) readWhole(); // a row needs the line-by-line reader
  if (parallel) {
    text = TTextLines();
    Lines = TTextLines();
  } else {
    // The rows of a native file are counted before they are read, so the columns grow once.
    if (Kind == fkNative && StartLine > 0 && !HeaderOnly && F.Columns()->Count() > 0) {
      const qsizetype rows = F.DataCount() + Lines.Count() - StartLine;
      if (rows > 0 && rows < INT_MAX && rows > F.DataCapacity()) F.SetCapacity(int(rows));
    }
    MainPass();
  }
  if (!Stop) EndProcessing();
  if (TruncatedLine > 0) TextError(FileName, TruncatedLine, u"the file is truncated inside its last row"_s);
  return Handled;
}
} // namespace

std::unique_ptr<TMemIniFile> TksFile::ReadHeaderSection(const QString &FileName, const QString &Section) {
  auto ini = IniView(TTextLines::Read(FileName));
  ApplyHeaderSection(*this, *ini, Section);
  return ini;
}

void SetFileLoadThreads(int Count) { LoadThreads = std::max(0, Count); }
void SetRowsLeftInFile(long long From, long long PartBytes) {
  RowsLeftFrom = From > 0 ? From : DefaultRowsLeftFrom;
  RowsPartBytes = PartBytes > 0 ? PartBytes : DefaultRowsPartBytes;
}

int TksFile::LoadTextFile(const QString &FileName, bool HeaderOnly, const TProgressEvent &Progress) {
  TTextReader reader(*this, FileName, HeaderOnly, Progress);
  return reader.Run();
}

double EvaluateExpression(const QString &Text) {
  try {
    mu::Parser parser;
    parser.SetExpr(Text.toStdString());
    const double v = parser.Eval();
    return std::isfinite(v) ? v : 0;
  } catch (...) {
    return 0;
  }
}
