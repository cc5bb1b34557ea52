/*
 * Holds an INI file in memory as lists of its lines and writes it back whole, keeping comments,
 * blank lines and key spelling. TIniContent parses bytes into a preamble and sections (UTF-8 when
 * a BOM leads, ANSI otherwise) and produces them again with CRLF endings. Sections and keys are
 * looked up without regard to case through upper-cased hash indexes that point at the first
 * occurrence. TMemIniFile's readers and editors call BeforeRead first and AfterWrite after a
 * change. TIniFile uses these hooks to reload when the file's size or time changed and to save
 * after each change.
 */
#include "IniFiles.h"
#include "Codec1252.h"
#include "Streams.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringView>
#include <cmath>
#include <limits>

namespace {

// True for a section header, with its name.
bool HeaderName(QStringView line, QStringView &name) {
  const QStringView t = line.trimmed();
  if (!t.startsWith(u'[')) return false;
  // Text after the ']' is ignored and "[]" gives an empty name. A line like "[abc" with no ']' is
  // not a header and stays an ordinary line.
  const qsizetype close = t.indexOf(u']');
  if (close < 0) return false;
  name = t.mid(1, close - 1).trimmed();
  return true;
}

// Splits a key line; false for comments, blank lines and lines without a key.
bool SplitKey(QStringView line, QStringView &key, QStringView &value) {
  const QStringView t = line.trimmed();
  if (t.isEmpty() || t.front() == u';') return false;
  const qsizetype eq = t.indexOf(u'=');
  // Because t is trimmed, eq == 0 means the line starts with '=', which is a line with no key.
  if (eq <= 0) return false;
  key = t.left(eq).trimmed();
  value = t.mid(eq + 1).trimmed();
  return !key.isEmpty();
}

// Trimmed and upper-cased, so "Width" and " width " share one index slot.
QString Key(QStringView name) { return UpperCase(name.trimmed().toString()); }

// A line break inside a name or value would start a new line of the file.
QString OneLine(const QString &s) {
  QString r = s;
  for (QChar &c : r)
    if (c == u'\r' || c == u'\n') c = u' ';
  return r;
}

bool ParseInteger(QString s, int &value) {
  s = s.trimmed();
  bool negative = false;
  if (s.startsWith(u'-') || s.startsWith(u'+')) {
    negative = s.front() == u'-';
    s.remove(0, 1);
  }
  int base = 10;
  if (s.startsWith(u'$')) {
    base = 16;
    s.remove(0, 1);
  } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    s.remove(0, 2);
  }
  // Refuses a second sign or a space after a prefix, such as "+-5" or "$ 10", before toLongLong
  // can see them. "-$10" passes and gives -16.
  if (s.isEmpty() || s.front() == u'-' || s.front() == u'+' || s.front().isSpace()) return false;
  bool ok = false;
  const qlonglong v = s.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong signedValue = negative ? -v : v;
  // hexadecimal may spell a negative number by its 32 bits, as "$FFFFFFFF"
  if (base == 16 && !negative && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL) {
    // For example, "$FFFFFFFF" gives v = 4294967295, which is above INT_MAX but within 32 bits, so
    // it is stored as -1.
    value = int(quint32(v));
    return true;
  }
  // "-$FFFFFFFF" lands here as -4294967295 and is rejected instead of wrapping.
  if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max()) return false;
  value = int(signedValue);
  return true;
}
} // namespace

// Keys is built lazily by Index. DeleteKey clears Indexed because removing lines shifts the
// numbers; Write adds to Keys only when it is already built.
struct TIniSection {
  QString Header; // the header line as read, or as written for a new section
  QString Name;
  QStringList Lines;        // everything between the header and the trailing blank lines
  QStringList Trailing;     // blank lines before the next section, so new keys go above them
  QHash<QString, int> Keys; // upper-case key -> first line of it; built on first use
  bool Indexed = false;

  const QHash<QString, int> &Index() {
    if (!Indexed) {
      Keys.clear();
      QStringView key, value;
      // from the end, so the first line of a key is the one left in the index
      for (int i = int(Lines.size()) - 1; i >= 0; --i)
        if (SplitKey(Lines[i], key, value)) Keys.insert(Key(key), i);
      Indexed = true;
    }
    return Keys;
  }
  int Find(const QString &ident) {
    const auto &index = Index();
    const auto it = index.constFind(Key(ident));
    return it == index.cend() ? -1 : it.value();
  }
};

// Sections that repeat a name are all kept and written out. SectionIndex points only at the first
// of them, which is the one read and written.
class TIniContent {
public:
  QStringList Preamble; // lines before the first section
  std::vector<std::unique_ptr<TIniSection>> Sections;
  QHash<QString, int> SectionIndex; // upper-case name -> first section of it
  bool Utf8 = false;

  void Clear() {
    Preamble.clear();
    Sections.clear();
    SectionIndex.clear();
    Utf8 = false;
  }

  void Parse(const QByteArray &bytes) {
    Clear();
    QString text;
    if (bytes.startsWith(kUtf8Bom)) {
      Utf8 = true;
      QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
      // Skips the three BOM bytes; Utf8 makes Bytes put the BOM back.
      text = utf8(QByteArrayView(bytes).sliced(3));
    } else {
      text = DecodeAnsi(bytes);
    }
    QStringList *target = &Preamble;
    TIniSection *section = nullptr;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
      qsizetype p = start;
      const QChar *d = text.constData();
      while (p < n && d[p] != u'\r' && d[p] != u'\n')
        ++p;
      const QStringView line(d + start, p - start);
      // CRLF, a lone CR and a lone LF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". A
      // final line break adds no empty last line.
      if (p < n && d[p] == u'\r' && p + 1 < n && d[p + 1] == u'\n')
        p += 2;
      else if (p < n)
        ++p;
      start = p;

      QStringView name;
      if (HeaderName(line, name)) {
        // A new header closes the previous section, whose blank tail moves to Trailing.
        if (section) MoveTrailing(*section);
        AddSection(name.toString(), line.toString());
        section = Sections.back().get();
        target = &section->Lines;
      } else {
        target->append(line.toString());
      }
    }
    if (section) MoveTrailing(*section);
  }

  QByteArray Bytes() const {
    // Counts each line plus two for CRLF so that one reserve covers the whole text.
    qsizetype size = 0;
    for (const auto &l : Preamble)
      size += l.size() + 2;
    for (const auto &sec : Sections) {
      size += sec->Header.size() + 2;
      for (const auto &l : sec->Lines)
        size += l.size() + 2;
      for (const auto &l : sec->Trailing)
        size += l.size() + 2;
    }
    QString text;
    text.reserve(size);
    auto add = [&text](const QString &line) {
      text += line;
      text += QLatin1String("\r\n");
    };
    for (const auto &l : Preamble)
      add(l);
    for (const auto &s : Sections) {
      add(s->Header);
      for (const auto &l : s->Lines)
        add(l);
      for (const auto &l : s->Trailing)
        add(l);
    }
    // Otherwise the text is encoded as ANSI with no BOM.
    if (Utf8) return kUtf8Bom + text.toUtf8();
    return EncodeAnsi(text);
  }

  TIniSection *FindSection(const QString &name) const {
    const auto it = SectionIndex.constFind(Key(name));
    return it == SectionIndex.cend() ? nullptr : Sections[size_t(it.value())].get();
  }

  void AddSection(const QString &name, const QString &header) {
    auto s = std::make_unique<TIniSection>();
    s->Name = name;
    s->Header = header;
    const QString key = Key(name);
    // A repeated name gets no index entry, so the first section of that name wins.
    if (!SectionIndex.contains(key)) SectionIndex.insert(key, int(Sections.size()));
    Sections.push_back(std::move(s));
  }

  // True when the content changed.
  bool Write(const QString &section, const QString &ident, const QString &value) {
    // Section and key are trimmed, but the value is not. SplitKey trims on reading, so spaces at
    // either end of a value do not survive being read back.
    const QString sec = OneLine(section).trimmed(), id = OneLine(ident).trimmed(), val = OneLine(value);
    if (id.isEmpty()) return false; // a line without a key could never be read back
    // Any text that is not ANSI switches the whole file to UTF-8 until the next Clear or Parse.
    if (!IsAnsiText(sec) || !IsAnsiText(id) || !IsAnsiText(val)) Utf8 = true;
    TIniSection *s = FindSection(sec);
    if (!s) {
      // Keeps one blank line between the previous section or preamble and the new header.
      if (!Sections.empty()) {
        TIniSection &last = *Sections.back();
        if (last.Trailing.isEmpty()) last.Trailing << QString();
      } else if (!Preamble.isEmpty() && !Preamble.back().trimmed().isEmpty()) {
        Preamble << QString();
      }
      AddSection(sec, u'[' + sec + u']');
      s = Sections.back().get();
    }
    const int i = s->Find(id);
    if (i >= 0) {
      QStringView key, old;
      SplitKey(s->Lines[i], key, old);
      const QString line = key.toString() + u'=' + val; // the stored spelling of the key stays
      // For stored "Width=3", writing "width" = "4" gives "Width=4". An unchanged line returns
      // false, so no save follows.
      if (s->Lines[i] == line) return false;
      s->Lines[i] = line;
      return true;
    }
    s->Lines << id + u'=' + val;
    // When the index is not built yet, the next Find builds it with this line included.
    if (s->Indexed) s->Keys.insert(Key(id), int(s->Lines.size()) - 1);
    return true;
  }

  bool DeleteKey(const QString &section, const QString &ident) {
    TIniSection *s = FindSection(section);
    if (!s || s->Find(ident) < 0) return false;
    const QString wanted = Key(ident);
    QStringView key, value;
    // Removes every line of the key, not just the first, so a duplicate cannot resurface in the
    // lookup.
    for (int i = int(s->Lines.size()) - 1; i >= 0; --i)
      if (SplitKey(s->Lines[i], key, value) && Key(key) == wanted) s->Lines.removeAt(i);
    s->Indexed = false;
    return true;
  }

  bool EraseSection(const QString &section) {
    const QString wanted = Key(section);
    if (!SectionIndex.contains(wanted)) return false;
    // Removes every section of that name, then rebuilds SectionIndex because the positions
    // shifted.
    std::erase_if(Sections, [&](const std::unique_ptr<TIniSection> &s) { return Key(s->Name) == wanted; });
    SectionIndex.clear();
    for (int i = 0; i < int(Sections.size()); ++i) {
      const QString key = Key(Sections[size_t(i)]->Name);
      if (!SectionIndex.contains(key)) SectionIndex.insert(key, i);
    }
    return true;
  }

private:
  static void MoveTrailing(TIniSection &s) {
    // Whitespace-only lines keep their order in Trailing, so keys that Write appends go above the
    // gap.
    while (!s.Lines.isEmpty() && s.Lines.back().trimmed().isEmpty())
      s.Trailing.prepend(s.Lines.takeLast());
  }
};

// ---- TCustomIniFile ----

int TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const {
  int v;
  // A missing key reads as an empty string, which ParseInteger refuses, so Default is returned.
  return ParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value) {
  WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const {
  // Any non-zero integer reads as true; text that is not an integer gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const {
  QString s = ReadString(Section, Ident, QString()).trimmed();
  // A comma is taken as the decimal point only when there is no dot, so "1,5" reads as 1.5.
  if (!s.contains(u'.')) s.replace(u',', u'.');
  bool ok = false;
  const double v = s.toDouble(&ok);
  return ok ? v : Default;
}

void TCustomIniFile::WriteFloat(const QString &Section, const QString &Ident, double Value) {
  // Shortest form that reads back to the same double.
  WriteString(Section, Ident, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(const QString &AFileName)
    : TCustomIniFile(AFileName), FContent(std::make_unique<TIniContent>()) {
  // Throws EFOpenError when the file exists but cannot be opened.
  Reload();
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Reload() const {
  FContent->Clear();
  // An empty file name or an absent file leaves the content empty.
  if (FileName().isEmpty()) return;
  QFile f(FileName());
  if (!f.exists()) return;
  // Only a regular file: a pipe would block and a device would be read without end.
  const QFileInfo info(FileName());
  if (!info.isFile() || !f.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(FileName(), info.isDir()     ? QStringLiteral("Is a directory")
                                           : !info.isFile() ? QStringLiteral("It is not a regular file")
                                                            : f.errorString()));
  FContent->Parse(f.readAll());
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const {
  // For TIniFile this may first reload the file if it changed on disk.
  BeforeRead();
  TIniSection *s = FContent->FindSection(Section);
  const int i = s ? s->Find(Ident) : -1;
  if (i < 0) return Default;
  QStringView key, value;
  SplitKey(s->Lines[i], key, value);
  return value.toString();
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value) {
  BeforeRead();
  if (FContent->Write(Section, Ident, Value)) AfterWrite();
}

void TMemIniFile::ReadSection(const QString &Section, TStrings &Strings) const {
  BeforeRead();
  // EndUpdate runs on both the normal and the exception path so that updates are never left
  // suspended.
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    if (TIniSection *s = FContent->FindSection(Section)) {
      QStringView key, value;
      for (const QString &line : s->Lines)
        if (SplitKey(line, key, value)) Strings.Add(key.toString());
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings &Strings) const {
  BeforeRead();
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    for (int i = 0; i < int(FContent->Sections.size()); ++i) {
      const QString &name = FContent->Sections[size_t(i)]->Name;
      // Lists only the first of sections sharing a name, matching what lookups reach.
      if (FContent->SectionIndex.value(Key(name)) == i) Strings.Add(name);
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void TMemIniFile::ReadSectionValues(const QString &Section, TStrings &Strings) const {
  BeforeRead();
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    if (TIniSection *s = FContent->FindSection(Section)) {
      QStringView key, value;
      for (const QString &line : s->Lines)
        if (SplitKey(line, key, value)) Strings.Add(key.toString() + u'=' + value.toString());
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

bool TMemIniFile::SectionExists(const QString &Section) const {
  BeforeRead();
  return FContent->FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const {
  BeforeRead();
  TIniSection *s = FContent->FindSection(Section);
  return s && s->Find(Ident) >= 0;
}

void TMemIniFile::EraseSection(const QString &Section) {
  BeforeRead();
  if (FContent->EraseSection(Section)) AfterWrite();
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident) {
  BeforeRead();
  if (FContent->DeleteKey(Section, Ident)) AfterWrite();
}

void TMemIniFile::Clear() {
  FContent->Clear();
  // Skips BeforeRead; for a TIniFile, AfterWrite then saves an empty file.
  AfterWrite();
}

void TMemIniFile::UpdateFile() {
  if (FileName().isEmpty()) return;
  TMemoryStream m;
  m.WriteBuffer(FContent->Bytes());
  try {
    m.SaveToFile(FileName());
  } catch (const EFCreateError &e) {
    throw EWriteError(e.Message());
  }
}

// ---- TIniFile ----

TIniFile::TIniFile(const QString &AFileName) : TMemIniFile(AFileName) { Stamp(); }

void TIniFile::Stamp() const {
  const QFileInfo fi(FileName());
  // Size plus modification time in milliseconds, or "none" while the file is absent, so creating
  // or deleting it also counts as a change.
  FStamp = fi.exists() ? QString::number(fi.size()) + u'/' + QString::number(fi.lastModified().toMSecsSinceEpoch())
                       : QStringLiteral("none");
}

void TIniFile::BeforeRead() const {
  if (FileName().isEmpty()) return;
  const QString previous = FStamp;
  Stamp();
  // An unchanged stamp keeps the memory copy, so only an outside change triggers a reload.
  if (FStamp == previous) return;
  try {
    Reload();
  } catch (const Exception &) {
    FContent->Clear(); // unreadable now: nothing can be read from it
  }
}

void TIniFile::AfterWrite() { UpdateFile(); }

void TIniFile::UpdateFile() {
  try {
    TMemIniFile::UpdateFile();
  } catch (...) {
    FStamp.clear(); // what is in memory is not on disk: read the file again next time
    throw;
  }
  // Re-stamps after its own save so the next BeforeRead does not reload what was just written.
  Stamp();
}
