// Arbitrary listed names and sizes, and files its sender names arbitrarily, through the name
// matching of a whole-memory download and of a download by name. Each verdict is checked against
// the rule stated here on its own (never by the functions under test): a sender's name counts for
// a listed file only when it can be no other listed file; a file counts for at most one listed
// file, never for one already counted, never with another size than listed.
#include "fuzz_support.h"
#include "ksDownload.h"
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <cstdlib>

namespace {
// The next name from the input: up to a NUL or its end.
QString NextName(QByteArrayView &In) {
  const qsizetype nul = In.indexOf('\0');
  const QByteArrayView name = nul < 0 ? In : In.first(nul);
  In = nul < 0 ? QByteArrayView() : In.sliced(nul + 1);
  return QString::fromLatin1(name.first(std::min<qsizetype>(name.size(), 40)));
}

// ---- the rule ----

// The part of a name after its last "/" or "\".
QString LastPart(const QString &Name) {
  qsizetype cut = -1;
  for (qsizetype i = 0; i < Name.size(); ++i)
    if (Name[i] == u'/' || Name[i] == u'\\') cut = i;
  return Name.mid(cut + 1);
}

// Its stem (before the last period) and extension (after it).
QString Stem(const QString &Name) {
  const QString last = LastPart(Name);
  const qsizetype dot = last.lastIndexOf(u'.');
  return dot < 0 ? last : last.left(dot);
}
QString Extension(const QString &Name) {
  const QString last = LastPart(Name);
  const qsizetype dot = last.lastIndexOf(u'.');
  return dot < 0 ? QString() : last.mid(dot + 1);
}

QString LettersAndDigits(const QString &Text) {
  QString out;
  for (const QChar c : Text)
    if (c.isLetterOrNumber()) out += c.toUpper();
  return out;
}

// The form senders convert names to: the last part, trimmed, in upper case, every character but
// letters, digits and "-" as "_", except the last period.
QString Converted(const QString &Name) {
  QString c = LastPart(Name).trimmed().toUpper();
  const qsizetype last = c.lastIndexOf(u'.');
  for (qsizetype i = 0; i < c.size(); ++i)
    if (!c[i].isLetterOrNumber() && c[i] != u'-' && i != last) c[i] = u'_';
  return c;
}

// A cut-short form of Listed: the letters and digits of the stem (up to a "~" that is not its
// first character) begin those of Listed's stem, and the extension begins Listed's, in any case.
bool CutShortOf(const QString &Given, const QString &Listed) {
  QString stem = Stem(Given);
  if (const qsizetype tilde = stem.lastIndexOf(u'~'); tilde > 0) stem.truncate(tilde);
  const QString key = LettersAndDigits(stem);
  return !key.isEmpty() && LettersAndDigits(Stem(Listed)).startsWith(key) &&
         Extension(Listed).startsWith(Extension(Given), Qt::CaseInsensitive);
}

struct TListedFile {
  QString Name;
  int64_t Size = 0; // 0: not known
};

// Which listed file a sender's name Peer of a file of Size bytes (-1 not known) is: the name, its
// last part trimmed, names listed files exactly, or else in any case, or else converted; the first
// of these ways that names any decides, and only when it names one. A name that names none so counts
// by a cut-short form for the one listed file of that form that a file of its size may be.
// -1: none; Short: by a cut-short form.
int RuleOf(const QString &Peer, int64_t Size, const QList<TListedFile> &Listed, bool &Short) {
  Short = false;
  const QString given = LastPart(Peer).trimmed();
  if (given.isEmpty()) return -1;
  const auto only = [](const QList<int> &Found) { return Found.size() == 1 ? Found[0] : -1; };
  QList<int> exact, anyCase, converted, cut;
  for (int i = 0; i < Listed.size(); ++i) {
    if (Listed[i].Name == given) exact << i;
    if (Listed[i].Name.compare(given, Qt::CaseInsensitive) == 0) anyCase << i;
    if (Converted(Listed[i].Name) == Converted(given)) converted << i;
    if (CutShortOf(given, Listed[i].Name) && (Size < 0 || Listed[i].Size <= 0 || Listed[i].Size == Size)) cut << i;
  }
  if (!exact.isEmpty()) return only(exact);
  if (!anyCase.isEmpty()) return only(anyCase);
  if (!converted.isEmpty()) return only(converted);
  Short = true;
  return only(cut);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const QString dir =
      QDir::temp().filePath(QStringLiteral("fuzz_namematch_%1").arg(QCoreApplication::applicationPid()));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QByteArrayView in(reinterpret_cast<const char *>(data), qsizetype(size));
  // the list: up to 8 names, each with a size of 0 (unknown) to 3
  const int count = 1 + uint8_t(in[0]) % 8;
  in = in.sliced(1);
  TDownloadRecord record;
  QList<TListedFile> rule;
  QList<TDownloadRecord::TListed> listed;
  for (int i = 0; i < count && !in.isEmpty(); ++i) {
    TDownloadRecord::TFile f;
    f.Item = QStringLiteral("*.*");
    f.Size = uint8_t(in[0]) % 4;
    in = in.sliced(1);
    f.Asked = NextName(in);
    record.Files << f;
    rule << TListedFile{f.Asked, f.Size};
    listed << TDownloadRecord::TListed{f.Asked, f.Size};
  }
  if (record.Files.isEmpty()) return 0;
  QHash<QString, QByteArray> saved; // each path's bytes
  // what the sender sends: a content byte (its size and bytes, the file asked by name, whether the
  // sender gives its size) and a name, as long as input lasts
  for (int n = 0; !in.isEmpty() && n < 16; ++n) {
    const uint8_t content = uint8_t(in[0]);
    in = in.sliced(1);
    const QString peer = NextName(in);
    const int64_t bytes = content % 4;
    const QString path = dir + QStringLiteral("/saved%1").arg(n);
    saved[path] = QByteArray(qsizetype(bytes), char('a' + content / 4 % 4));
    WriteInput(path, saved[path]);

    // by name: the file asked counts only when the rule gives it (a listed file of its name)
    const int asked = (content >> 4) % 8 % record.Files.size();
    const int64_t told = content & 0x80 ? -1 : bytes;
    bool byShort = false;
    const int given = RuleOf(peer, told, rule, byShort);
    const bool own = given >= 0 && rule[given].Name == rule[asked].Name;
    if (PeerNameOf(peer, told, rule[asked].Name, rule[asked].Size, false, listed) != own) std::abort();

    // the whole memory: the listed file the rule gives, not yet arrived, of its listed size; by a
    // cut-short form only at a size listed and with bytes saved for no other
    int expect = RuleOf(peer, bytes, rule, byShort);
    if (expect >= 0) {
      const TDownloadRecord::TFile &f = record.Files[expect];
      bool another = false;
      for (int i = 0; i < record.Files.size(); ++i)
        another = another || (i != expect && record.Files[i].Arrived() && record.Files[i].Path != path &&
                              saved.value(record.Files[i].Path) == saved[path]);
      if (f.Arrived() || (f.Size > 0 && f.Size != bytes) || (byShort && (f.Size <= 0 || another))) expect = -1;
    }
    const QList<TDownloadRecord::TFile> was = record.Files;
    TDownloadRecord::TFile *match =
        ListedFileOf(record, QStringLiteral("*.*"), peer, bytes, path, [](const QString &) {});
    const qsizetype at = match ? match - record.Files.data() : -1;
    if (at != expect) std::abort();
    if (!match) continue;
    if (was[at].Arrived()) std::abort();                       // counted twice
    if (match->Size > 0 && match->Size != bytes) std::abort(); // another size than listed
    match->PeerName = peer;
    match->Path = path;
    match->Bytes = bytes;
    // one file saved counts for one listed file
    int counted = 0;
    for (const TDownloadRecord::TFile &f : std::as_const(record.Files))
      counted += f.Path == path;
    if (counted != 1) std::abort();
  }
  // the forms themselves: a converted name converts to itself
  for (const TDownloadRecord::TFile &f : std::as_const(record.Files))
    if (FileKey(FileKey(f.Asked)) != FileKey(f.Asked)) std::abort();
  return 0;
}
