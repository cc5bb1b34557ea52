// Receipts: each file a transfer of this program wrote whole, kept per instrument beside the
// failed-download list, and the check before an erase that every file the instrument lists now
// has one. A file found here, a name that looks like another and a file another program saved
// make none: only the download record's files its transfer wrote.
// The receipts are kept in "Receipts.json" and, since its last rewrite, a journal beside it: a
// download appends the receipts it made there (what it writes is what it received, however many
// receipts there are), every other change rewrites "Receipts.json" whole and starts the journal
// again. "Receipts.json" names its journal by a token: a journal of another token (left by a
// rewrite killed before it removed it, or from before an older program rewrote the file) is of
// no receipt.
#include "Clock.h"
#include "DateUtils.h"
#include "Registry.h"
#include "ksDownload.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include "Codec1252.h"
#include "InstrumentLine.h"
#include "ksPathNames.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <QSet>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString kReceiptFileName = u"Receipts.json"_s;
const QString kReceiptFormat = u"Quillet receipts"_s;
const QString kReceiptWhat = u"a list of receipts"_s;
constexpr int kReceiptVersion = 1;
const QString kJournalFileName = u"Receipts.journal"_s;
const QString kJournalFormat = u"Quillet receipts journal"_s;
const QString kJournalWhat = u"a journal of receipts"_s;
constexpr int kJournalVersion = 1;
// The journal is folded into "Receipts.json" once it outgrows it (and this): each receipt is
// rewritten a bounded number of times on average.
constexpr qint64 kJournalFolds = 1 << 20;
constexpr int kReceiptNamesShown = 20;
// Two listed dates are one when they are within half a second (a list gives whole seconds).
constexpr double kSameListedDate = 0.5 / 86400.0;

QString ReceiptInstrumentKey(const QString &Model, const QString &Serial) {
  return Model.toCaseFolded() + u'\x1f' + Serial;
}

QString ReceiptFileKey(const QString &Folder, const QString &Name) { return Folder + u'\x1f' + Name; }

QString BareFolder(const QString &Folder) { return TrimChars(Folder, u"\\/"_s); }

QByteArray JsonNumber(double V) { return QByteArray::number(V, 'g', QLocale::FloatingPointShortest); }

// A receipt as JSON: laid out in "Receipts.json", or on one line of the journal.
void ReceiptToJson(QByteArray &Out, const TksInstrument::TReceipt &R, bool OneLine = false) {
  const char *const next = OneLine ? ", \"" : ",\n            \"";
  const auto text = [&](const char *Name, const QString &Text) {
    Out += next, Out += Name, Out += "\": ";
    ksStore::JsonText(Out, Text);
  };
  const auto number = [&](const char *Name, double V) {
    Out += next, Out += Name, Out += "\": ", Out += JsonNumber(V);
  };
  Out += OneLine ? "{\"Bytes\": " : "        {\n            \"Bytes\": ";
  Out += QByteArray::number(R.Bytes);
  if (R.Changed) Out += next, Out += "Changed\": " + QByteArray::number(R.Changed);
  number("Date", R.Date);
  text("Folder", R.Folder);
  number("Made", R.Made);
  text("Model", R.Model);
  if (R.Modified) Out += next, Out += "Modified\": " + QByteArray::number(R.Modified);
  text("Name", R.Name);
  text("Path", R.Path);
  text("SHA-256", R.Sha256);
  text("Serial", R.Serial);
  Out += next;
  Out += "Size\": " + QByteArray::number(R.Size);
  Out += OneLine ? "}" : "\n        }";
}

QString ReceiptFromJson(const QJsonValue &V, TksInstrument::TReceipt &R) {
  if (!V.isObject()) return u"a receipt is not an object"_s;
  const QJsonObject o = V.toObject();
  for (const QString &key : {u"Model"_s, u"Serial"_s, u"Folder"_s, u"Name"_s, u"Path"_s, u"SHA-256"_s})
    if (!o.value(key).isString()) return u"a receipt has no text \"%1\""_s.arg(key);
  for (const QString &key : {u"Size"_s, u"Date"_s, u"Bytes"_s, u"Made"_s})
    if (!o.value(key).isDouble()) return u"a receipt has no number \"%1\""_s.arg(key);
  R.Model = o.value(u"Model"_s).toString();
  R.Serial = o.value(u"Serial"_s).toString();
  R.Folder = o.value(u"Folder"_s).toString();
  R.Name = o.value(u"Name"_s).toString();
  R.Path = o.value(u"Path"_s).toString();
  R.Sha256 = o.value(u"SHA-256"_s).toString();
  R.Size = qint64(o.value(u"Size"_s).toDouble());
  R.Date = o.value(u"Date"_s).toDouble();
  R.Bytes = qint64(o.value(u"Bytes"_s).toDouble());
  R.Made = o.value(u"Made"_s).toDouble();
  // the saved file's times: a receipt without them is checked by its checksum
  for (const QString &key : {u"Modified"_s, u"Changed"_s})
    if (o.contains(key) && !o.value(key).isDouble()) return u"a receipt's \"%1\" is not a number"_s.arg(key);
  R.Modified = qint64(o.value(u"Modified"_s).toDouble());
  R.Changed = qint64(o.value(u"Changed"_s).toDouble());
  if (R.Name.isEmpty()) return u"a receipt names no file"_s;
  return QString();
}

QString ReceiptKey(const TksInstrument::TReceipt &R) {
  return ReceiptInstrumentKey(R.Model, R.Serial) + u'\x1e' + ReceiptFileKey(R.Folder, R.Name);
}

// Made in place of the receipt of the same file, or added.
void PutReceipts(QList<TksInstrument::TReceipt> &Entries, const QList<TksInstrument::TReceipt> &Made) {
  QHash<QString, qsizetype> at;
  at.reserve(Entries.size());
  for (qsizetype i = 0; i < Entries.size(); ++i)
    at.insert(ReceiptKey(Entries[i]), i);
  for (const TksInstrument::TReceipt &r : Made) {
    const QString key = ReceiptKey(r);
    if (const auto found = at.constFind(key); found != at.constEnd()) {
      Entries[*found] = r;
    } else {
      at.insert(key, Entries.size());
      Entries << r;
    }
  }
}

QString NewJournalToken() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// The journal token at the head of "Receipts.json" as this program writes it; empty when none.
QString HeadJournalToken(const QByteArray &Head) {
  static const QRegularExpression token(u"^\\{\\s*\"Journal\": \"([0-9a-f]{32})\""_s);
  return token.match(QString::fromLatin1(Head)).captured(1);
}

QByteArray JournalHeader(const QString &Token) {
  QByteArray text = "{\"Format\": ";
  ksStore::JsonText(text, kJournalFormat);
  text += ", \"Journal\": ";
  ksStore::JsonText(text, Token);
  text += ", \"Version\": " + QByteArray::number(kJournalVersion) + "}\n";
  return text;
}

QString ErrnoText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// The first bytes of the file at Path and its size, read without blocking; why not, or empty.
QString ReadHead(const QByteArray &Path, QByteArray &Head, qint64 &Size, char &Last) {
  const int fd = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  QString why;
  if (fd < 0 || ::fstat(fd, &st) != 0) why = ErrnoText(errno);
  else if (!S_ISREG(st.st_mode)) why = u"it is not a regular file"_s;
  if (why.isEmpty()) {
    Size = st.st_size;
    Head.resize(256);
    const ssize_t n = ::pread(fd, Head.data(), size_t(Head.size()), 0);
    Head.truncate(n < 0 ? 0 : n);
    Last = 0;
    if (Size > 0 && ::pread(fd, &Last, 1, Size - 1) != 1) Last = 0;
    if (n < 0) why = ErrnoText(errno);
  }
  if (fd >= 0) ::close(fd);
  return why;
}

// "Receipts.json" as text, of at most Limit bytes: past it the receipts made longest ago are left
// out (their files are then asked about, never taken as received); Dropped counts them.
QByteArray ReceiptStoreText(const TksInstrument::TReceipts &Store, const QString &Token, qint64 Limit,
                            qsizetype &Dropped) {
  Dropped = 0;
  // the journal's token first, where a download finds it without reading the rest
  QByteArray text = "{\n    \"Journal\": ";
  ksStore::JsonText(text, Token);
  text += ",\n    \"Erases\": [";
  for (qsizetype i = 0; i < Store.Erases.size(); ++i) {
    const TksInstrument::TErase &e = Store.Erases[i];
    text += i ? ",\n        {\"Model\": " : "\n        {\"Model\": ";
    ksStore::JsonText(text, e.Model);
    text += ", \"Sent\": " + JsonNumber(e.Sent) + ", \"Serial\": ";
    ksStore::JsonText(text, e.Serial);
    text += '}';
  }
  text += Store.Erases.isEmpty() ? "]" : "\n    ]";
  text += ",\n    \"Format\": ";
  ksStore::JsonText(text, kReceiptFormat);
  text += ",\n    \"Receipts\": [";
  const qsizetype head = text.size();
  QList<qsizetype> ends; // where each receipt's text ends
  ends.reserve(Store.Entries.size());
  for (qsizetype i = 0; i < Store.Entries.size(); ++i) {
    text += i ? ",\n" : "\n";
    ReceiptToJson(text, Store.Entries[i]);
    ends << text.size();
  }
  const QByteArray tail = QByteArray(Store.Entries.isEmpty() ? "]" : "\n    ]") +
                          ",\n    \"Version\": " + QByteArray::number(kReceiptVersion) + "\n}\n";
  if (text.size() + tail.size() <= Limit) return text + tail;
  // too large to be read back: the oldest receipts go until the rest fits
  QList<qsizetype> order(Store.Entries.size());
  std::iota(order.begin(), order.end(), qsizetype(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype A, qsizetype B) { return Store.Entries[A].Made < Store.Entries[B].Made; });
  QList<bool> left(Store.Entries.size(), true);
  qint64 size = text.size() + tail.size();
  for (const qsizetype i : std::as_const(order)) {
    if (size <= Limit) break;
    size -= ends[i] - (i ? ends[i - 1] : head);
    left[i] = false;
    ++Dropped;
  }
  QByteArray kept = text.left(head);
  bool first = true;
  for (qsizetype i = 0; i < Store.Entries.size(); ++i) {
    if (!left[i]) continue;
    const qsizetype from = i ? ends[i - 1] : head;
    // each receipt's text begins with its separator from the one before
    kept += first ? "\n" : ",\n";
    kept.append(QByteArrayView(text).sliced(from + (i ? 2 : 1), ends[i] - from - (i ? 2 : 1)));
    first = false;
  }
  kept += first ? QByteArray("]") : QByteArray("\n    ]");
  kept += ",\n    \"Version\": " + QByteArray::number(kReceiptVersion) + "\n}\n";
  return kept;
}

// The SHA-256 of the file at Path and its size; empty when it cannot be read whole.
QString SavedChecksum(const QString &Path, qint64 &Size) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&f)) return QString();
  Size = f.size();
  return QString::fromLatin1(hash.result().toHex());
}

// The modification and status-change times of the file at Path (ms since 1970); 0 when not known.
std::pair<qint64, qint64> SavedTimes(const QString &Path) {
  const QFileInfo f(Path);
  if (!f.isFile()) return {0, 0};
  const QDateTime m = f.fileTime(QFileDevice::FileModificationTime),
                  c = f.fileTime(QFileDevice::FileMetadataChangeTime);
  return {m.isValid() ? m.toMSecsSinceEpoch() : 0, c.isValid() ? c.toMSecsSinceEpoch() : 0};
}

QString UnreceivedText(QStringList Names) {
  const qsizetype more = Names.size() - kReceiptNamesShown;
  if (more > 0) Names = Names.mid(0, kReceiptNamesShown);
  QString text = Names.join(u", "_s);
  if (more > 0) text += u" and %1 more"_s.arg(more);
  return text;
}
} // namespace

QString TksInstrument::ReceiptFile() { return SettingsFolder() + u'/' + kReceiptFileName; }

namespace {
qint64 gReceiptLimit = ksStore::kMaxBytes;

QString JournalFile() { return SettingsFolder() + u'/' + kJournalFileName; }

const QString kSetAsideMark = u".unreadable-"_s;

// A file of receipts set aside beside the store, and when.
struct TSetAsideFile {
  QString Path;
  TDateTime When = 0;
  int Number = 1; // of its names marked the same second
  bool Journal = false;
};

// The files of receipts set aside beside the store, newest first.
QList<TSetAsideFile> SetAsideFiles() {
  static const QRegularExpression mark(
      u"\\.unreadable-(\\d{4})(\\d\\d)(\\d\\d)-(\\d\\d)(\\d\\d)(\\d\\d)(?:-(\\d+))?$"_s);
  const QDir folder(SettingsFolder());
  QList<TSetAsideFile> found;
  for (const QString &name : folder.entryList(
           {kReceiptFileName + kSetAsideMark + u'*', kJournalFileName + kSetAsideMark + u'*'}, QDir::Files)) {
    const QRegularExpressionMatch m = mark.match(name);
    TSetAsideFile f;
    const auto part = [&](int N) { return m.captured(N).toInt(); };
    if (!m.hasMatch() || !TryEncodeDateTime(part(1), part(2), part(3), part(4), part(5), part(6), 0, f.When)) continue;
    f.Path = folder.filePath(name);
    f.Number = m.hasCaptured(7) ? part(7) : 1;
    f.Journal = name.startsWith(kJournalFileName);
    found << f;
  }
  std::sort(found.begin(), found.end(), [](const TSetAsideFile &A, const TSetAsideFile &B) {
    return A.When != B.When ? A.When > B.When : A.Number != B.Number ? A.Number > B.Number : A.Journal < B.Journal;
  });
  return found;
}

bool Exists(const QString &File) {
  struct stat st {};
  return ::lstat(QFile::encodeName(File).constData(), &st) == 0;
}

// A set-aside cut short between its renames: no "Receipts.json", its journal still at its name, and
// the newest "Receipts.json" set aside without a journal beside it. The name the journal is set
// aside under, or empty.
QString UnfinishedSetAside() {
  struct stat st {};
  if (Exists(TksInstrument::ReceiptFile()) || ::lstat(QFile::encodeName(JournalFile()).constData(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return QString();
  const QList<TSetAsideFile> aside = SetAsideFiles();
  const auto store = std::find_if(aside.begin(), aside.end(), [](const TSetAsideFile &F) { return !F.Journal; });
  if (store == aside.end()) return QString();
  const QString journal = JournalFile() + QFileInfo(store->Path).fileName().mid(kReceiptFileName.size());
  return Exists(journal) ? QString() : journal;
}

// The most a fold writes: with a journal folded once it outgrows "Receipts.json", neither file
// outgrows what is read back.
qint64 FoldLimit() { return TksInstrument::ReceiptLimit() / 4 * 3; }

// Whether the file at Path is a regular file too large to be read as receipts (not a link).
bool TooLargeFile(const QByteArray &Path) {
  struct stat st {};
  return ::lstat(Path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > TksInstrument::ReceiptLimit();
}

// ParseRoot; Spoilt when Bytes are no root that any version of the format could read (a newer
// program's file is left as it is).
QString ParseStoreRoot(const QByteArray &Bytes, const QString &Format, int Version, const QString &What,
                       QJsonObject &Root, bool &Spoilt) {
  const QString why = ksStore::ParseRoot(Bytes, Format, Version, What, Root);
  Spoilt =
      !why.isEmpty() && !(Root.value(u"Format"_s).toString() == Format && Root.value(u"Version"_s).toInt() > Version);
  return why;
}

// The journal's receipts, when it is the journal of Token, added to Store; why it cannot be read,
// or empty; Spoilt when what stands there is a file whose bytes are no journal. A last line without
// its line end is an append cut short: of no receipt.
QString ReadJournal(const QString &Token, TksInstrument::TReceipts &Store, bool &Spoilt) {
  Spoilt = false;
  const QByteArray path = QFile::encodeName(JournalFile());
  const QString named = u"its journal \"%1\": "_s.arg(QDir::toNativeSeparators(JournalFile()));
  QString stamp, why;
  ksStore::LookAt(path, stamp, why, kJournalWhat, TksInstrument::ReceiptLimit());
  if (why.isEmpty() && stamp == u"none"_s) return QString();
  QByteArray bytes;
  if (why.isEmpty()) why = ksStore::ReadWhole(path, bytes, kJournalWhat, TksInstrument::ReceiptLimit());
  if (!why.isEmpty()) {
    Spoilt = TooLargeFile(path);
    return named + why;
  }
  const qsizetype headerEnd = bytes.indexOf('\n');
  if (headerEnd < 0) return QString(); // its start cut short: nothing was appended to it
  QJsonObject header;
  why = ParseStoreRoot(bytes.left(headerEnd), kJournalFormat, kJournalVersion, kJournalWhat, header, Spoilt);
  if (!why.isEmpty()) return named + why;
  if (Token.isEmpty() || header.value(u"Journal"_s).toString() != Token) return QString();
  QList<TksInstrument::TReceipt> made;
  int line = 1;
  for (qsizetype at = headerEnd + 1; at < bytes.size(); ++line) {
    const qsizetype end = bytes.indexOf('\n', at);
    if (end < 0) break;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(at, end - at), &error);
    TksInstrument::TReceipt r;
    why = error.error != QJsonParseError::NoError ? error.errorString() : ReceiptFromJson(doc.object(), r);
    if (!why.isEmpty()) {
      Spoilt = true;
      return named + u"line %1: %2"_s.arg(line + 1).arg(why);
    }
    made << r;
    at = end + 1;
  }
  PutReceipts(Store.Entries, made);
  return QString();
}

// "Receipts.json" and its journal read as they stand, without the lock. Spoilt: the files whose
// bytes are no receipts this program or a newer one could read, which may be set aside.
TksInstrument::TReceipts ReadStore(QStringList *Spoilt = nullptr) {
  TksInstrument::TReceipts store;
  const QByteArray path = QFile::encodeName(TksInstrument::ReceiptFile());
  QString stamp, why;
  ksStore::LookAt(path, stamp, why, kReceiptWhat, TksInstrument::ReceiptLimit());
  if (why.isEmpty() && stamp == u"none"_s) {
    // half set aside is no empty store: the next change finishes it first
    if (!UnfinishedSetAside().isEmpty())
      store.Unreadable = u"setting them aside was cut short, their journal \"%1\" still at its name"_s.arg(
          QDir::toNativeSeparators(JournalFile()));
    return store;
  }
  QByteArray bytes;
  if (why.isEmpty()) why = ksStore::ReadWhole(path, bytes, kReceiptWhat, TksInstrument::ReceiptLimit());
  bool spoilt = !why.isEmpty() && TooLargeFile(path);
  QString token;
  if (why.isEmpty()) {
    // read strictly: receipts not read whole prove nothing
    QJsonObject root;
    why = ParseStoreRoot(bytes, kReceiptFormat, kReceiptVersion, kReceiptWhat, root, spoilt);
    if (why.isEmpty() && (!root.value(u"Receipts"_s).isArray() || !root.value(u"Erases"_s).isArray()))
      why = u"its receipts are missing"_s;
    // written before the journal: none
    token = root.value(u"Journal"_s).toString();
    if (why.isEmpty()) {
      const QJsonArray receipts = root.value(u"Receipts"_s).toArray();
      store.Entries.reserve(receipts.size());
      for (const QJsonValue &v : receipts) {
        TksInstrument::TReceipt r;
        why = ReceiptFromJson(v, r);
        if (!why.isEmpty()) break;
        store.Entries << r;
      }
    }
    if (why.isEmpty()) {
      for (const QJsonValue &v : root.value(u"Erases"_s).toArray()) {
        const QJsonObject o = v.toObject();
        if (!o.value(u"Model"_s).isString() || !o.value(u"Serial"_s).isString() || !o.value(u"Sent"_s).isDouble()) {
          why = u"an erase it records is not whole"_s;
          break;
        }
        store.Erases << TksInstrument::TErase{o.value(u"Model"_s).toString(), o.value(u"Serial"_s).toString(),
                                              o.value(u"Sent"_s).toDouble()};
      }
    }
    if (!why.isEmpty() && !spoilt)
      spoilt =
          root.value(u"Format"_s).toString() == kReceiptFormat && root.value(u"Version"_s).toInt() == kReceiptVersion;
  }
  if (spoilt && Spoilt) {
    *Spoilt << TksInstrument::ReceiptFile();
    // its journal goes with it: a fresh store names another
    struct stat st {};
    if (::lstat(QFile::encodeName(JournalFile()).constData(), &st) == 0 && S_ISREG(st.st_mode))
      *Spoilt << JournalFile();
  }
  if (why.isEmpty()) {
    why = ReadJournal(token, store, spoilt);
    if (spoilt && Spoilt) *Spoilt << JournalFile();
  }
  if (!why.isEmpty()) {
    TksInstrument::TReceipts unreadable;
    unreadable.Unreadable = why;
    return unreadable;
  }
  return store;
}

// The stamps of "Receipts.json" and its journal: equal before and after a read, the read saw
// them as one writer left them.
QString StoreStamp() {
  QString stamp;
  for (const QString &file : {TksInstrument::ReceiptFile(), JournalFile()}) {
    QString one, why;
    ksStore::LookAt(QFile::encodeName(file), one, why, kReceiptWhat, TksInstrument::ReceiptLimit());
    stamp += one + u'\x1f' + why + u'\x1e';
  }
  return stamp;
}

// "Receipts.json" replaced by Store with a new journal token, and the journal of the old one
// removed; why not, or empty. Said: the receipts left out to keep it readable, for the user.
QString RewriteReceipts(const TksInstrument::TReceipts &Store, QString *Said) {
  qsizetype dropped = 0;
  const QByteArray text = ReceiptStoreText(Store, NewJournalToken(), FoldLimit(), dropped);
  const QString why = ksStore::WriteWhole(TksInstrument::ReceiptFile(), text);
  // a journal left here is of another token: no receipt either way
  if (why.isEmpty()) QFile::remove(JournalFile());
  if (why.isEmpty() && dropped > 0 && Said)
    *Said += (Said->isEmpty() ? QString() : u" "_s) +
             u"The receipts in \"%1\" grew too large to be read back: the %2 made longest ago were left out, and "
             u"the files they covered will be asked about at an erase."_s
                 .arg(QDir::toNativeSeparators(TksInstrument::ReceiptFile()))
                 .arg(dropped);
  return why;
}

QString LockReceipts(TFileLock &Lock) {
  if (Lock.Lock(TRegistryIniFile::LockWait())) return QString();
  return Lock.Fault().isEmpty()
             ? u"another program holds its lock"_s
             : u"its lock file \"%1\": %2"_s.arg(QDir::toNativeSeparators(Lock.LockFileName()), Lock.Fault());
}

// Files renamed beside them under names marked as set aside, all with one mark, in turn: the
// store before its journal, so a set-aside cut short is known by its journal left at its name.
// The new names; fewer than Files when a rename failed.
QStringList SetAside(const QStringList &Files) {
  const QString base = kSetAsideMark + FormatDateTime(u"yyyymmdd-hhnnss"_s, Clock().Now());
  for (int n = 1; n <= 1000; ++n) {
    const QString mark = n == 1 ? base : base + u'-' + QString::number(n);
    // never over a file of that name (the lock keeps the programs' own set-asides apart)
    if (std::any_of(Files.begin(), Files.end(), [&](const QString &F) { return Exists(F + mark); })) continue;
    QStringList moved;
    for (const QString &file : Files) {
      if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(file + mark).constData()) != 0) break;
      moved << file + mark;
    }
    return moved;
  }
  return QStringList();
}

// The files of receipts set aside that may have held a receipt of one of Files: those set aside
// after the earliest of them was logged (every one, when one is undated). Newest first.
QStringList SetAsideCovering(const QList<TksInstrument::TListedFile> &Files) {
  TDateTime earliest = -1;
  for (const TksInstrument::TListedFile &l : Files) {
    if (l.File.Directory) continue;
    if (l.File.Date <= 0) {
      earliest = 0;
      break;
    }
    earliest = earliest < 0 ? l.File.Date : std::min(earliest, l.File.Date);
  }
  QStringList found;
  if (earliest < 0) return found;
  // the mark gives whole seconds
  constexpr TDateTime kSecond = 1.0 / 86400.0;
  for (const TSetAsideFile &f : SetAsideFiles())
    if (earliest == 0 || earliest < f.When + kSecond) found << f.Path;
  return found;
}

// What a question about files says of receipts set aside that may have held theirs; empty if none.
QString SetAsideNote(const QStringList &Aside) {
  if (Aside.isEmpty()) return QString();
  QStringList named;
  for (const QString &file : Aside)
    named << u"\"%1\""_s.arg(QDir::toNativeSeparators(file));
  return u"Receipts that could not be read were set aside as %1: the files they covered are asked about as never "
         u"received."_s.arg(UnreceivedText(named));
}

// The store read inside its lock (held): what of it cannot be read set aside and a fresh store
// begun. Why it cannot be read all the same, or empty; Said: what was set aside, for the user.
QString ReadInsideLock(TksInstrument::TReceipts &Store, QString *Said) {
  const auto say = [&](const QString &Text) {
    if (Said) *Said += (Said->isEmpty() ? QString() : u" "_s) + Text;
  };
  // a set-aside a kill cut short: its journal follows the store it was of
  if (const QString aside = UnfinishedSetAside(); !aside.isEmpty()) {
    const QString journal = QDir::toNativeSeparators(JournalFile());
    if (::rename(QFile::encodeName(JournalFile()).constData(), QFile::encodeName(aside).constData()) != 0)
      return u"the receipts there cannot be read: setting them aside was cut short, and their journal \"%1\" "
             u"could not follow them: %2"_s.arg(journal, ErrnoText(errno));
    say(u"Setting aside receipts that could not be read was cut short: finished, their journal \"%1\" set "
        u"aside as \"%2\". The files they covered will be asked about at an erase."_s.arg(
            journal, QDir::toNativeSeparators(aside)));
  }
  QStringList spoilt;
  Store = ReadStore(&spoilt);
  if (Store.Unreadable.isEmpty()) return QString();
  const QString unreadable = Store.Unreadable;
  spoilt.removeIf([](const QString &File) { return !QFileInfo::exists(File); });
  if (spoilt.isEmpty()) return u"the receipts there cannot be read: "_s + unreadable;
  const QStringList aside = SetAside(spoilt);
  if (aside.size() < spoilt.size())
    return u"the receipts there cannot be read (%1), and \"%2\" could not be set aside"_s.arg(
        unreadable, QDir::toNativeSeparators(spoilt[aside.size()]));
  QStringList moved;
  for (qsizetype k = 0; k < spoilt.size(); ++k)
    moved << u"\"%1\" as \"%2\""_s.arg(QDir::toNativeSeparators(spoilt[k]), QDir::toNativeSeparators(aside[k]));
  Store = ReadStore();
  if (!Store.Unreadable.isEmpty()) return u"the receipts there cannot be read: "_s + Store.Unreadable;
  say(u"The receipts could not be read (%1): set aside %2, and a fresh store of receipts begun. The files "
      u"they covered will be asked about at an erase."_s.arg(unreadable, moved.join(u", "_s)));
  return QString();
}
} // namespace

qint64 TksInstrument::ReceiptLimit() { return gReceiptLimit; }
void TksInstrument::SetReceiptLimit(qint64 Bytes) { gReceiptLimit = Bytes; }

TksInstrument::TReceipts TksInstrument::ReadReceipts() {
  // without the lock: the read stands when neither file changed while it was made
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const QString before = StoreStamp();
    TReceipts store = ReadStore();
    if (StoreStamp() == before) return store;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt));
  }
  // another program writes all the time: read under the lock, between its writes
  TFileLock lock(ReceiptFile());
  if (const QString why = LockReceipts(lock); !why.isEmpty()) {
    TReceipts unreadable;
    unreadable.Unreadable = u"they changed at every read, and "_s + why;
    return unreadable;
  }
  return ReadStore();
}

QString TksInstrument::SetAsideUnreadableReceipts(TReceipts &Store) {
  TFileLock lock(ReceiptFile());
  if (!LockReceipts(lock).isEmpty()) return QString();
  // read again inside the lock: another program may have set them aside already
  QString said;
  ReadInsideLock(Store, &said);
  return said;
}

QString TksInstrument::ReceiptsSetAsideNote(const QList<TListedFile> &Files) {
  return SetAsideNote(SetAsideCovering(Files));
}

QString TksInstrument::ChangeReceipts(const std::function<bool(TReceipts &)> &Change, QString *Said) {
  TFileLock lock(ReceiptFile());
  if (const QString why = LockReceipts(lock); !why.isEmpty()) return why;
  // read again inside the lock: what other programs wrote meanwhile stays
  TReceipts store;
  if (const QString why = ReadInsideLock(store, Said); !why.isEmpty()) return why;
  if (!Change(store)) return QString();
  return RewriteReceipts(store, Said);
}

QString TksInstrument::AppendReceipts(const QList<TReceipt> &Made, QString *Said) {
  TFileLock lock(ReceiptFile());
  if (const QString why = LockReceipts(lock); !why.isEmpty()) return why;
  const auto rewrite = [&] {
    TReceipts store;
    if (const QString why = ReadInsideLock(store, Said); !why.isEmpty()) return why;
    PutReceipts(store.Entries, Made);
    return RewriteReceipts(store, Said);
  };
  // "Receipts.json" as it stands: its size, and the token at its head
  const QByteArray path = QFile::encodeName(ReceiptFile());
  QString stamp, why;
  ksStore::LookAt(path, stamp, why, kReceiptWhat, ReceiptLimit());
  // one too large to be read is set aside with the rest
  if (!why.isEmpty()) return TooLargeFile(path) ? rewrite() : u"the receipts there cannot be read: "_s + why;
  if (stamp == u"none"_s) return rewrite();
  QByteArray head;
  qint64 size = 0;
  char last = 0;
  if (const QString cannot = ReadHead(path, head, size, last); !cannot.isEmpty())
    return u"the receipts there cannot be read: "_s + cannot;
  const QString token = HeadJournalToken(head);
  // written before the journal (an older program's), or not of this program at all: read whole,
  // and rewritten once with a token (or set aside)
  if (token.isEmpty()) return rewrite();
  const QByteArray journal = QFile::encodeName(JournalFile());
  QString journalStamp;
  ksStore::LookAt(journal, journalStamp, why, kJournalWhat, ReceiptLimit());
  if (!why.isEmpty()) {
    if (TooLargeFile(journal)) return rewrite();
    return u"the receipts there cannot be read: its journal \"%1\": %2"_s.arg(QDir::toNativeSeparators(JournalFile()),
                                                                              why);
  }
  QByteArray lines;
  for (const TReceipt &r : Made) {
    ReceiptToJson(lines, r, true);
    lines += '\n';
  }
  if (journalStamp == u"none"_s) return ksStore::WriteWhole(JournalFile(), JournalHeader(token) + lines);
  QByteArray journalHead;
  qint64 journalSize = 0;
  char journalLast = 0;
  if (const QString cannot = ReadHead(journal, journalHead, journalSize, journalLast); !cannot.isEmpty())
    return u"the receipts there cannot be read: its journal \"%1\": %2"_s.arg(QDir::toNativeSeparators(JournalFile()),
                                                                              cannot);
  const qsizetype headerEnd = journalHead.indexOf('\n');
  QJsonObject header;
  const bool ours =
      headerEnd > 0 &&
      ksStore::ParseRoot(journalHead.left(headerEnd), kJournalFormat, kJournalVersion, kJournalWhat, header)
          .isEmpty() &&
      header.value(u"Journal"_s).toString() == token;
  // another token's journal is of no receipt: a new one in its place
  if (!ours) return ksStore::WriteWhole(JournalFile(), JournalHeader(token) + lines);
  // an append cut short is folded away with the rest; a journal grown past "Receipts.json" too,
  // or past what a fold writes; one whose first receipt is not as this program writes it is read
  // whole (and set aside when it cannot be read)
  const QByteArray first = journalHead.mid(headerEnd + 1, 10);
  if (journalLast != '\n' || journalSize > std::max(size, kJournalFolds) || journalSize + lines.size() > FoldLimit() ||
      !QByteArray("{\"Bytes\": ").startsWith(first))
    return rewrite();
  const int fd = ::open(journal.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrnoText(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return u"its journal is no longer a regular file"_s;
  }
  // one write: a kill cuts it short at worst, which the reading leaves out
  qsizetype put = 0;
  while (put < lines.size()) {
    const ssize_t n = ::write(fd, lines.constData() + put, size_t(lines.size() - put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const QString failed = ErrnoText(errno);
      ::close(fd);
      return failed;
    }
    put += n;
  }
  if (::close(fd) != 0) return ErrnoText(errno);
  return QString();
}

void TksInstrument::KeepReceipts(const TDownloadRecord &Record, const QString &Folder,
                                 const QList<TDownloadFile> &Listed) {
  const QString folder = BareFolder(Folder);
  QHash<QString, const TDownloadFile *> listed;
  for (const TDownloadFile &f : Listed)
    if (!f.Directory) listed.insert(LastPathElement(f.Name), &f);
  const TDateTime now = Clock().Now();
  QList<TReceipt> made;
  for (const TDownloadRecord::TFile &f : Record.Files) {
    // a capture of the whole memory names no file of the list
    if (!f.Written || !f.Arrived() || f.Asked.contains(u'*') || f.Asked.contains(u'?')) continue;
    TReceipt r;
    r.Model = FMissingSession.Model;
    r.Serial = FMissingSession.Serial;
    r.Folder = folder;
    r.Name = f.Asked;
    // the listed name, size and date of the file asked for; a numbered item ("3=NAME ...") is the
    // list's entry of that number
    const TDownloadFile *entry = listed.value(f.Asked);
    if (const qsizetype eq = f.Item.indexOf(u'='); !entry && eq > 0) {
      bool ok = false;
      const int n = f.Item.left(eq).trimmed().toInt(&ok);
      if (ok && n >= 1 && n <= Listed.size() && f.Asked.startsWith(LastPathElement(Listed[n - 1].Name)))
        entry = &Listed[n - 1];
    }
    // the size the item gave and the list's, where they are known: the file saved must be both
    int64_t listedSize = f.Size;
    if (entry) {
      r.Name = LastPathElement(entry->Name);
      if (entry->Size > 0) listedSize = entry->Size;
      r.Date = std::max<TDateTime>(0, entry->Date);
    }
    r.Path = f.Path;
    qint64 size = -1;
    const auto before = SavedTimes(f.Path);
    r.Sha256 = SavedChecksum(f.Path, size);
    // times that changed while the checksum was taken vouch for nothing
    if (const auto after = SavedTimes(f.Path); after == before && after.first && after.second) {
      r.Modified = after.first;
      r.Changed = after.second;
    }
    // what is there now is not what the transfer wrote: no receipt
    if (r.Sha256.isEmpty() || size != f.Bytes) {
      Log(u"Failed"_s, u"No receipt for \"%1\": the file saved, \"%2\", is no longer as it was written"_s.arg(
                           r.Name, QDir::toNativeSeparators(f.Path)));
      continue;
    }
    // the size is the bytes saved, never the list's word: a file of another size than listed is no
    // file received whole
    for (const int64_t listedAs : {listedSize, f.Size})
      if (!SavedWhole(LoggerCommands.Protocol, size, listedAs)) {
        Log(u"Failed"_s, u"No receipt for \"%1\": the file saved, \"%2\", holds %3 bytes where the instrument's "
                         u"list gave %4"_s.arg(r.Name, QDir::toNativeSeparators(f.Path))
                             .arg(size)
                             .arg(listedAs));
        r.Sha256.clear();
        break;
      }
    if (r.Sha256.isEmpty()) continue;
    r.Size = listedSize > 0 ? listedSize : size;
    r.Bytes = size;
    r.Made = now;
    made << r;
  }
  if (made.isEmpty()) return;
  // a new receipt of a file takes the place of the one before it, and of nothing else
  QString said;
  const QString why = AppendReceipts(made, &said);
  if (!said.isEmpty()) Log(u"Set aside"_s, said);
  if (!why.isEmpty())
    Log(u"Failed"_s, u"The receipts of the files that arrived could not be kept in \"%1\": %2. An erase will "
                     u"name them as not received"_s.arg(QDir::toNativeSeparators(ReceiptFile()), why));
}

TksInstrument::TReceiptIndex::TReceiptIndex(const TReceipts &Store, const QString &Model, const QString &Serial) {
  // an instrument whose serial number did not come is not known: no receipt is its
  if (Serial.isEmpty()) return;
  const QString instrument = ReceiptInstrumentKey(Model, Serial);
  for (const TErase &e : Store.Erases)
    if (ReceiptInstrumentKey(e.Model, e.Serial) == instrument) FErased = std::max(FErased, e.Sent);
  FHeld.reserve(Store.Entries.size());
  for (const TReceipt &r : Store.Entries)
    if (ReceiptInstrumentKey(r.Model, r.Serial) == instrument)
      FHeld.insert(ReceiptFileKey(BareFolder(r.Folder), r.Name), &r);
}

const TksInstrument::TReceipt *TksInstrument::TReceiptIndex::Covering(const TListedFile &File) const {
  const TDownloadFile &f = File.File;
  if (f.Directory) return nullptr;
  const TReceipt *r = FHeld.value(ReceiptFileKey(BareFolder(File.Folder), LastPathElement(f.Name)));
  if (!r) return nullptr;
  // the listing's own size and date, where it gives them, are the receipt's
  const bool sized = f.Size > 0, dated = f.Date > 0;
  if (sized && (r->Size > 0 ? r->Size != f.Size : r->Bytes != f.Size)) return nullptr;
  if (dated && !(r->Date > 0 && std::abs(r->Date - f.Date) < kSameListedDate)) return nullptr;
  // a listing that gives neither: a receipt from before the last erase sent is of another file
  return sized || dated || r->Made > FErased ? r : nullptr;
}

TksInstrument::TReceiptState TksInstrument::TReceiptIndex::StateOf(const TListedFile &File) const {
  const TReceipt *r = Covering(File);
  return !r ? rsNever : CopyAsWritten(*r) ? rsReceived : rsGoneOrChanged;
}

bool TksInstrument::CopyAsWritten(const TReceipt &Receipt) {
  const QFileInfo saved(Receipt.Path);
  if (!saved.isFile() || saved.size() != Receipt.Bytes) return false;
  // a file written to since has other times; one whose times are as they were needs no checksum
  if (Receipt.Modified && Receipt.Changed && SavedTimes(Receipt.Path) == std::pair{Receipt.Modified, Receipt.Changed})
    return true;
  qint64 size = -1;
  const QString sum = SavedChecksum(Receipt.Path, size);
  return !sum.isEmpty() && size == Receipt.Bytes && sum.compare(Receipt.Sha256, Qt::CaseInsensitive) == 0;
}

namespace {
QString ListedName(const TksInstrument::TListedFile &L) {
  const QString folder = BareFolder(L.Folder), name = LastPathElement(L.File.Name);
  return folder.isEmpty() ? name : u"\\"_s + folder + u'\\' + name;
}

// One listing of a file: a file logged anew under its name is another.
QString ListingKey(const TksInstrument::TListedFile &L) {
  return ListedName(L) + u'\x1f' + QString::number(L.File.Size) + u'\x1f' + QString::number(L.File.Date, 'g', 17);
}
} // namespace

QStringList TksInstrument::Unreceived(const TReceipts &Store, const QString &Model, const QString &Serial,
                                      const QList<TListedFile> &Files) {
  const TReceiptIndex held(Store, Model, Serial);
  QStringList names;
  for (const TListedFile &l : Files)
    if (!l.File.Directory && !held.Covering(l)) names << ListedName(l);
  return names;
}

QList<TksInstrument::TReceiptState> TksInstrument::ReceiptStates(const QList<TListedFile> &Files) {
  QList<TReceiptState> states(Files.size(), rsNever);
  const QString serial = ReadSerialNumberInBox();
  const TReceipts store = ReadReceipts();
  if (!store.Unreadable.isEmpty()) return states;
  const TReceiptIndex held(store, InstrumentModel(), serial);
  for (qsizetype i = 0; i < Files.size(); ++i)
    states[i] = held.StateOf(Files[i]);
  return states;
}

QString TksInstrument::ListForErase(QList<TListedFile> &Files, QString &Unknown) {
  Files.clear();
  Unknown.clear();
  // a walk of many folders, or an instrument slow to answer, takes seconds: a box with its Cancel
  // shows once it has taken one
  TLateBox late{u"Reading the instrument's file list"_s, GetTickCount(), nullptr};
  struct TRestoreBox {
    TksInstrument *I;
    TLateBox *Outer, *Own;
    std::shared_ptr<bool> Alive;
    ~TRestoreBox() {
      if (!*Alive) return;
      I->FLateBox = Outer;
      if (Own->Box && I->FRequestBox == Own->Box.get()) I->FRequestBox = nullptr;
    }
  } restoreBox{this, std::exchange(FLateBox, &late), &late, FAlive};
  // the list the user sees (and picks rows of) stays as it was
  const TKeepList keep{*this};
  FListEveryFile = true;
  const bool folders = LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty();
  bool namedFolder = false, unopened = false;
  QStringList queue{QString()};
  constexpr int kMaxFolders = 2000;
  for (int seen = 0; !queue.isEmpty(); ++seen) {
    if (seen >= kMaxFolders) return u"it holds more than %1 folders"_s.arg(kMaxFolders);
    const QString folder = queue.takeFirst();
    FileList(15, 1, folder, true);
    if (FListOutcome != loWhole)
      return FError.isEmpty() || FListOutcome == loCut ? u"its file list did not complete"_s : FError;
    for (const TDownloadFile &f : std::as_const(FFiles)) {
      if (f.Directory) {
        const QString name = LastPathElement(f.Name);
        if (name == u"."_s || name == u".."_s) continue;
        // a folder it cannot be asked to open holds files no list shows
        if (!folders) {
          unopened = true;
          continue;
        }
        const QString here = BareFolder(FFileFolder.isEmpty() ? folder : FFileFolder);
        queue << (here.isEmpty() ? name : here + u'\\' + name);
        namedFolder = true;
        continue;
      }
      Files << TListedFile{FFileFolder.isEmpty() ? folder : FFileFolder, f};
    }
  }
  if (unopened)
    Unknown = u"The instrument's list names folders that it cannot be asked to open: which files they hold is "
              u"not known."_s;
  // a logger the sync reads by day ("\YYYYMM\DD\") whose list names none of its folders keeps
  // casts no list shows: an empty listing proves nothing of them
  else if (folders && LoggerCommands.Sync && !namedFolder)
    Unknown = u"The instrument keeps its casts in day folders that its file list does not name: which files it "
              u"holds is not known."_s;
  return QString();
}

void TksInstrument::CheckReceiptsBeforeErase() {
  const QString every = u"every file it holds"_s;
  // what the user chose to erase all the same, by listing ("*": every file it holds)
  QSet<QString> agreed;
  for (int round = 0;; ++round) {
    QList<TListedFile> listed;
    QString unknown;
    const QString why = ListForErase(listed, unknown);
    // an instrument that stopped answering is told at once: asking to erase all the same would
    // only send a Clear it cannot answer
    if (!why.isEmpty() && FListUnanswered) {
      FError = u"The instrument's memory is not cleared: "_s + why;
      Log(u"Refused"_s, FError);
      throw Exception(FError);
    }
    if (round == 0) {
      FSerialNumber = ReadSerialNumberInBox();
      FEraseModel = InstrumentModel();
    }
    TReceipts store = ReadReceipts();
    // receipts that cannot be read are set aside once: a fresh store holds none of them
    QString setAside;
    if (!store.Unreadable.isEmpty()) {
      setAside = SetAsideUnreadableReceipts(store);
      if (!setAside.isEmpty()) Log(u"Set aside"_s, setAside);
    }
    // (name, listing) of each file with no receipt, and of each whose copy here is gone or changed
    QList<std::pair<QString, QString>> never, changed;
    QString reason;
    if (!why.isEmpty()) {
      reason = u"The instrument's file list could not be read (%1): which files it holds is not known."_s.arg(why);
      never << std::pair{every, u"*"_s};
    } else if (!unknown.isEmpty()) {
      reason = unknown;
      never << std::pair{every, u"*"_s};
    } else if (!store.Unreadable.isEmpty()) {
      reason = u"The receipts of the files received cannot be read:\n%1\n%2"_s.arg(
          QDir::toNativeSeparators(ReceiptFile()), store.Unreadable);
      for (const TListedFile &l : std::as_const(listed))
        if (!l.File.Directory) never << std::pair{ListedName(l), ListingKey(l)};
    } else {
      if (FSerialNumber.isEmpty())
        reason = u"The instrument's serial number could not be read: which receipts are its is not known."_s;
      const TReceiptIndex held(store, FEraseModel, FSerialNumber);
      QList<TListedFile> unreceived;
      for (const TListedFile &l : std::as_const(listed)) {
        if (l.File.Directory) continue;
        const TReceiptState state = held.StateOf(l);
        if (state == rsNever) unreceived << l;
        if (state != rsReceived)
          (state == rsGoneOrChanged ? changed : never) << std::pair{ListedName(l), ListingKey(l)};
      }
      // what receipts set aside covered is asked about: those set aside just now are told above,
      // those of before (in another run too) are named as they lie beside the store
      QStringList before = SetAsideCovering(unreceived);
      before.removeIf(
          [&](const QString &File) { return setAside.contains(u'"' + QDir::toNativeSeparators(File) + u'"'); });
      const QString note = SetAsideNote(before);
      if (!note.isEmpty()) reason = note + (reason.isEmpty() ? QString() : u"\n"_s + reason);
      if (!setAside.isEmpty()) reason = setAside + (reason.isEmpty() ? QString() : u"\n"_s + reason);
    }
    QStringList names, gone, unasked;
    for (const auto &[name, key] : std::as_const(never)) {
      names << name;
      if (!agreed.contains(key)) unasked << name;
    }
    for (const auto &[name, key] : std::as_const(changed)) {
      gone << name;
      if (!agreed.contains(key)) unasked << name;
    }
    // read again after the answers: only a file they did not name is asked about
    if (unasked.isEmpty() || agreed.contains(u"*"_s)) return;
    if (round > 0)
      reason = u"Read again after the answers, the instrument's list holds files they did not name: %1."_s.arg(
                   UnreceivedText(unasked)) +
               (reason.isEmpty() ? QString() : u"\n"_s + reason);
    const QString text = UnreceivedText(names), goneText = UnreceivedText(gone);
    QStringList errors, lines, again;
    if (!names.isEmpty()) {
      errors << u"these files it holds were never received whole from it: "_s + text;
      lines << u"Not received: "_s + text;
      again << u"These files were never received, and the erase removes them from the instrument for good:\n"_s + text;
    }
    if (!gone.isEmpty()) {
      errors << u"these files it holds were received, but their copies here are gone or changed: "_s + goneText;
      lines << u"Received, but its copy here is gone or changed: "_s + goneText;
      again << u"These files were received, but their copies here are gone or changed, and the erase removes them "
               u"from the instrument for good:\n"_s +
                   goneText;
    }
    const QString head =
        gone.isEmpty()    ? u"The instrument holds files that were never received whole from it"_s
        : names.isEmpty() ? u"The instrument holds files whose copies here are gone or changed since they were received"_s
                          : u"The instrument holds files that were never received whole from it, or whose copies here "
                            u"are gone or changed"_s;
    Log(u"Refused"_s, u"Erase: "_s + errors.join(u"; "_s));
    FError = u"The instrument's memory is not cleared: "_s + errors.join(u"; "_s);
    if (Dialogs().MessageDlg((reason.isEmpty() ? QString() : reason + u"\n\n"_s) + head +
                                 u": its memory is not cleared.\n\n"_s + lines.join(u"\n"_s) +
                                 u"\n\nDownload them first. Erase all the same?"_s,
                             mtWarning, mbYesNo) != mrYes)
      throw Exception(FError);
    if (Dialogs().MessageDlg(again.join(u"\n\n"_s) + u"\n\nErase the instrument memory all the same?"_s, mtWarning,
                             mbYesNo) != mrYes)
      throw Exception(FError);
    Log(u"Erased unreceived"_s, (names + gone).join(u", "_s));
    for (const auto &named : std::as_const(never) + std::as_const(changed))
      agreed.insert(named.second);
  }
}

QString TksInstrument::EndReceipts(const QString &Model, const QString &Serial) {
  const TErase sent{Model, Serial, Clock().Now()};
  const QString key = ReceiptInstrumentKey(sent.Model, sent.Serial), model = sent.Model.toCaseFolded();
  QString said;
  const QString why = ChangeReceipts(
      [&](TReceipts &Store) {
        Store.Erases.removeIf([&](const TErase &e) { return ReceiptInstrumentKey(e.Model, e.Serial) == key; });
        Store.Erases << sent;
        // while its serial number is not known the erase may be of any instrument of the model
        Store.Entries.removeIf([&](const TReceipt &r) {
          return sent.Serial.isEmpty() ? r.Model.toCaseFolded() == model
                                       : ReceiptInstrumentKey(r.Model, r.Serial) == key;
        });
        return true;
      },
      &said);
  if (!said.isEmpty()) Log(u"Set aside"_s, said);
  if (why.isEmpty()) return QString();
  // receipts that cannot be read lift no erase: none of them can outlive it
  if (!ReadReceipts().Unreadable.isEmpty()) {
    Log(u"Failed"_s, u"The receipts of the erased memory could not be ended: "_s + why);
    return QString();
  }
  return why;
}

void TksInstrument::DropReceiptsNamed(const QString &Name) {
  const QString model = InstrumentModel().toCaseFolded(), name = LastPathElement(Name);
  // a name with its folder ("\202401\15\A.BIN", "\A.BIN" the root) drops that folder's receipt
  // only; a bare name (typed at a terminal) every folder's
  const bool inFolder = Name.size() > name.size();
  const QString folder = BareFolder(Name.left(Name.size() - name.size()));
  QString said;
  const QString why = ChangeReceipts(
      [&](TReceipts &Store) {
        return Store.Entries.removeIf([&](const TReceipt &r) {
          return r.Model.toCaseFolded() == model && r.Name.compare(name, Qt::CaseInsensitive) == 0 &&
                 (!inFolder || BareFolder(r.Folder).compare(folder, Qt::CaseInsensitive) == 0);
        }) > 0;
      },
      &said);
  if (!said.isEmpty()) Log(u"Set aside"_s, said);
  if (!why.isEmpty()) Log(u"Failed"_s, u"The receipt of the deleted file could not be dropped: "_s + why);
}

void TksInstrument::SentMemoryCommand(const QByteArray &Line) {
  if (FOwnMemoryCommand) return;
  // the line as the instrument's line editing makes it
  QString line = EditedLine(DecodeAnsi(Line)).trimmed();
  if (FRS485Address > 0 && line.size() > 3 && line[2] == u':') line = line.mid(3).trimmed();
  // the wake interrupt typed before the command on its line ("#" then "#040") is no part of it
  const QString wake = Interrupt.Command;
  qsizetype woken = 0;
  while (woken < line.size() && (line[woken].isSpace() || (!wake.isEmpty() && wake.contains(line[woken]))))
    ++woken;
  const QString clear = LoggerCommands.Clear.Command.trimmed(), remove = LoggerCommands.Delete.Command.trimmed();
  const auto same = [](const QString &A, const QString &B) {
    return !A.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0;
  };
  const auto known = [&](const QString &Whole) { return same(Whole, clear) || same(Whole, remove); };
  const QString separator(CommandSeparator);
  // what follows a command and makes another word of it (never the command itself)
  const auto wordGoesOn = [](const QString &Rest) { return !Rest.isEmpty() && Rest[0].isLetterOrNumber(); };
  bool cleared = false;
  QString deleted;
  for (qsizetype at = 0; at <= woken && at < line.size(); ++at) {
    const QString from = line.mid(at);
    const TLineCommand carried = LineCommand(from, separator, known);
    if (same(carried.Code, clear) ||
        // unsure how the instrument reads the rest: taken as the Clear (more questions, never an
        // erase unasked)
        (!clear.isEmpty() && from.startsWith(clear, Qt::CaseInsensitive) && !wordGoesOn(from.mid(clear.size())))) {
      cleared = true;
      break;
    }
    // the Delete command, then a separator and the file's name (never another command it begins)
    const QString separators = separator + u" ;,\t"_s;
    if (!deleted.isEmpty() || remove.isEmpty()) continue;
    if (same(carried.Code, remove))
      deleted = TrimChars(carried.Args, separators);
    else if (from.startsWith(remove, Qt::CaseInsensitive) && from.size() > remove.size() &&
             separators.contains(from[remove.size()]))
      deleted = TrimChars(from.mid(remove.size()), separators);
  }
  if (cleared) {
    // which of the model's instruments heard it is not known here
    Log(u"Sent"_s, u"Erase: the receipts of every %1 end"_s.arg(InstrumentModel()));
    if (const QString why = EndReceipts(InstrumentModel(), QString()); !why.isEmpty())
      Log(u"Failed"_s, u"The receipts of the erased memory could not be ended: "_s + why);
  } else if (!deleted.isEmpty()) {
    DropReceiptsNamed(deleted);
  }
}
