// The guard before an erase of the instrument's memory: the files of failed downloads, kept per
// instrument (its model and serial number) in a file of their own, and the check every erase
// passes.
#include "Clock.h"
#include "DateUtils.h"
#include "Registry.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include "ksPathNames.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString kFileName = u"Failed Downloads.json"_s;
const QString kFormat = u"Quillet failed downloads"_s;
constexpr int kVersion = 1;
// Where earlier versions kept the list, in the settings store: per port name, then per
// "type|serial number".
const QString kPortSection = u"Downloads\\Missing Files"_s;
const QString kInstrumentSection = u"Downloads\\Missing Files by Instrument"_s;
// A message names at most this many files, and describes at most this many entries.
constexpr int kNamesShown = 20, kEntriesShown = 6;

QString UpperNames(const QString &Name) { return LastPathElement(Name).toUpper(); }

// Empty for a time that is no date (a hand-edited or foreign list): read as not known, so the
// refusal and its way out are still offered.
QString FailureStamp(TDateTime T) {
  if (!(T > 0)) return QString();
  try {
    return FormatDateTime(DateMask + u' ' + TimeMask, T);
  } catch (const EConvertError &) {
    return QString();
  }
}

// Names for a message: a screenful at most, then how many more.
QString NamesText(QStringList Names) {
  const bool unlisted = Names.removeAll(u"*.*"_s) > 0;
  const qsizetype more = Names.size() - kNamesShown;
  if (more > 0) Names = Names.mid(0, kNamesShown);
  QString text = Names.join(u", "_s);
  if (more > 0) text += u" and %1 more"_s.arg(more);
  if (unlisted)
    text +=
        (text.isEmpty() ? QString() : u", "_s) + u"the files its file list did not show (the list did not complete)"_s;
  return text;
}

bool SameModel(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

bool SameEntry(const TksInstrument::TMissingEntry &A, const TksInstrument::TMissingEntry &B) {
  return SameModel(A.Model, B.Model) && A.Serial == B.Serial && A.OldPort == B.OldPort &&
         (!A.Serial.isEmpty() || (A.Port == B.Port && A.Failed == B.Failed));
}

void ToJson(QByteArray &Out, const TksInstrument::TMissingEntry &E) {
  const auto field = [&](const char *Name, const QString &Text) {
    Out += ",\n            \"", Out += Name, Out += "\": ";
    ksStore::JsonText(Out, Text);
  };
  Out += "        {\n            \"Failed\": ";
  Out += QByteArray::number(E.Failed, 'g', QLocale::FloatingPointShortest);
  Out += ",\n            \"Files\": [";
  for (qsizetype i = 0; i < E.Files.size(); ++i) {
    Out += i ? ",\n                " : "\n                ";
    ksStore::JsonText(Out, E.Files[i]);
  }
  Out += "\n            ]";
  field("Model", E.Model);
  if (!E.OldPort.isEmpty()) field("Old Port", E.OldPort);
  field("Port", E.Port);
  field("Serial", E.Serial);
  field("Type", E.Type);
  Out += "\n        }";
}

// Every field as it must be, or why not.
QString FromJson(const QJsonValue &V, TksInstrument::TMissingEntry &E) {
  if (!V.isObject()) return u"an entry is not an object"_s;
  const QJsonObject o = V.toObject();
  for (const QString &key : {u"Model"_s, u"Type"_s, u"Serial"_s, u"Port"_s})
    if (!o.value(key).isString()) return u"an entry has no text \"%1\""_s.arg(key);
  if (!o.value(u"Failed"_s).isDouble()) return u"an entry has no time \"Failed\""_s;
  if (o.contains(u"Old Port"_s) && !o.value(u"Old Port"_s).isString()) return u"an entry's \"Old Port\" is no text"_s;
  const QJsonValue files = o.value(u"Files"_s);
  if (!files.isArray() || files.toArray().isEmpty()) return u"an entry has no files"_s;
  E.Model = o.value(u"Model"_s).toString();
  E.Type = o.value(u"Type"_s).toString();
  E.Serial = o.value(u"Serial"_s).toString();
  E.Port = o.value(u"Port"_s).toString();
  E.Failed = o.value(u"Failed"_s).toDouble();
  E.OldPort = o.value(u"Old Port"_s).toString();
  for (const QJsonValue &f : files.toArray()) {
    if (!f.isString() || f.toString().isEmpty()) return u"an entry's file name is no text"_s;
    E.Files << f.toString();
  }
  return QString();
}
} // namespace

QString TksInstrument::MissingListFile() { return SettingsFolder() + u'/' + kFileName; }

QString TksInstrument::MissingPort() { return PortType() == ptTCP ? GetPortURL() : FPortName; }

QString TksInstrument::InstrumentModel() const {
  return FInstrumentSeries.isEmpty() ? FInstrumentType : FInstrumentSeries;
}

// ---- the list on disk ----

namespace {
const QString kWhat = u"a list of failed downloads"_s;

QString SystemReason(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Why what stands there is no file of the guard that can be read; empty when it is a regular file
// of a sane size.
QString NotAStore(const struct stat &St, const QString &What, qint64 MaxBytes) {
  if (S_ISDIR(St.st_mode)) return u"it is a folder"_s;
  if (!S_ISREG(St.st_mode)) return u"it is not a regular file"_s;
  if (St.st_size > MaxBytes) return u"it is too large to be %1 (%2 bytes)"_s.arg(What).arg(St.st_size);
  return QString();
}
} // namespace

// JSON text as QJsonDocument lays it out, written straight into one buffer: a list of thousands
// of entries is written at every change, and an object per entry costs far more.
void ksStore::JsonText(QByteArray &Out, const QString &Text) {
  static const char hex[] = "0123456789abcdef";
  Out += '"';
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c >= 0x80) {
      qsizetype end = i + 1; // the run of other characters, in UTF-8
      while (end < Text.size() && Text[end].unicode() >= 0x80)
        ++end;
      Out += QStringView(Text).mid(i, end - i).toUtf8();
      i = end - 1;
    } else if (c == u'"' || c == u'\\') {
      Out += '\\';
      Out += char(c);
    } else if (c < 0x20) {
      Out += "\\u00";
      Out += hex[c >> 4];
      Out += hex[c & 15];
    } else {
      Out += char(c);
    }
  }
  Out += '"';
}

void ksStore::LookAt(const QByteArray &Path, QString &Stamp, QString &Why, const QString &What, qint64 MaxBytes) {
  struct stat link {}, st {};
  Why.clear();
  if (::lstat(Path.constData(), &link) != 0) {
    Stamp = u"none"_s;
    if (errno != ENOENT && errno != ENOTDIR) Why = SystemReason(errno);
    return;
  }
  if (::stat(Path.constData(), &st) != 0) {
    Why = errno == ENOENT ? u"it is a link to nothing"_s : SystemReason(errno);
    return;
  }
  Why = NotAStore(st, What, MaxBytes);
  Stamp = StampOf(link) + u'|' + StampOf(st);
}

QString ksStore::ParseRoot(const QByteArray &Bytes, const QString &Format, int Version, const QString &What,
                           QJsonObject &Root) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(Bytes, &error);
  if (error.error != QJsonParseError::NoError) return error.errorString();
  Root = doc.object();
  if (Root.value(u"Format"_s).toString() != Format || Root.value(u"Version"_s).toInt() != Version)
    return u"it is not %1 of this version"_s.arg(What);
  return QString();
}

QString ksStore::ReadWhole(const QByteArray &Path, QByteArray &Bytes, const QString &What, qint64 MaxBytes) {
  // not blocking: what stands there may have changed since it was looked at
  QString why;
  const int fd = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0)
    why = SystemReason(errno);
  else
    why = NotAStore(st, What, MaxBytes);
  if (why.isEmpty()) {
    // one byte more than its size: a file that grows meanwhile is not read whole
    Bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    while (got < Bytes.size()) {
      const ssize_t n = ::read(fd, Bytes.data() + got, size_t(Bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = SystemReason(errno);
      if (n <= 0) break;
      got += n;
    }
    Bytes.truncate(got);
    if (why.isEmpty() && got > st.st_size) why = u"it changed while it was read"_s;
  }
  if (fd >= 0) ::close(fd);
  return why;
}

QString ksStore::WriteWhole(const QString &Name, const QByteArray &Text) {
  QSaveFile file(Name);
  if (!QDir().mkpath(QFileInfo(Name).absolutePath())) return u"the folder cannot be made"_s;
  if (!file.open(QIODevice::WriteOnly) || file.write(Text) < 0 || !file.commit()) return file.errorString();
  return QString();
}

namespace {
// Keys an entry as SameEntry compares them.
QString EntryKey(const TksInstrument::TMissingEntry &E) {
  QString key;
  key.reserve(E.Model.size() + E.Serial.size() + E.OldPort.size() + E.Port.size() + 8);
  key += E.Model.toCaseFolded();
  key += u'\x1f';
  key += E.Serial;
  key += u'\x1f';
  key += E.OldPort;
  if (E.Serial.isEmpty()) {
    key += u'\x1f';
    key += E.Port;
    key += u'\x1f';
    key += QStringView(reinterpret_cast<const char16_t *>(&E.Failed), sizeof(E.Failed) / sizeof(char16_t));
  }
  return key;
}
} // namespace

TksInstrument::TMissingListCounts &TksInstrument::MissingListCounts() {
  static TMissingListCounts counts;
  return counts;
}

TksInstrument::TMissingList TksInstrument::LoadMissingList() {
  TMissingList list;
  const QByteArray path = QFile::encodeName(MissingListFile());
  QString stamp, why;
  ksStore::LookAt(path, stamp, why, kWhat);
  stamp = MissingListFile() + u'|' + stamp;
  if (why.isEmpty() && stamp == FMissingStamp) return FMissingRead;
  QByteArray bytes;
  if (why.isEmpty() && !stamp.endsWith(u"|none"_s)) {
    ++MissingListCounts().Reads;
    why = ksStore::ReadWhole(path, bytes, kWhat);
    if (why.isEmpty()) {
      // read strictly: a list that is not whole holds every erase, never none
      QJsonObject root;
      why = ksStore::ParseRoot(bytes, kFormat, kVersion, kWhat, root);
      if (why.isEmpty() && (!root.value(u"Entries"_s).isArray() || !root.value(u"Imported"_s).isBool()))
        why = u"its entries are missing"_s;
      if (why.isEmpty()) {
        for (const QJsonValue &v : root.value(u"Entries"_s).toArray()) {
          TMissingEntry e;
          why = FromJson(v, e);
          if (!why.isEmpty()) break;
          list.Entries << e;
        }
      }
      list.Imported = root.value(u"Imported"_s).toBool();
    }
  }
  if (!why.isEmpty()) {
    TMissingList unreadable;
    unreadable.Unreadable = why;
    return unreadable;
  }
  FMissingStamp = stamp;
  FMissingRead = list;
  return list;
}

// What this run kept for want of a write joins what the file holds now: an entry's files are added
// to the same entry's, the rest are added whole. No file is taken away: what another program
// wrote meanwhile stays, and a file this run took away comes back rather than a guard being lost.
void TksInstrument::MergeMissingUnsaved(TMissingList &List) const {
  QHash<QString, qsizetype> at;
  for (qsizetype i = 0; i < List.Entries.size(); ++i)
    at.insert(EntryKey(List.Entries[i]), i);
  for (const TMissingEntry &e : std::as_const(FMissingUnsaved->Entries)) {
    const auto found = at.constFind(EntryKey(e));
    if (found == at.constEnd()) {
      at.insert(EntryKey(e), List.Entries.size());
      List.Entries << e;
      continue;
    }
    QStringList &files = List.Entries[*found].Files;
    QSet<QString> held(files.cbegin(), files.cend());
    for (const QString &n : e.Files)
      if (!held.contains(n)) files << n;
  }
}

TksInstrument::TMissingList TksInstrument::ReadMissingList() {
  TMissingList list = LoadMissingList();
  if (FMissingUnsaved) {
    // what other programs wrote since guards too
    if (!list.Unreadable.isEmpty() || !list.Imported) {
      TMissingList kept = *FMissingUnsaved;
      if (!list.Unreadable.isEmpty()) kept.Unreadable = list.Unreadable;
      return kept;
    }
    MergeMissingUnsaved(list);
    return list;
  }
  if (!list.Unreadable.isEmpty() || list.Imported) return list;
  TRegistryIniFile *store = Catalog ? Catalog->Registry() : nullptr;
  bool found = false;
  if (store)
    for (const QString &section : {kPortSection, kInstrumentSection}) {
      TStringList names;
      store->ReadSection(section, names);
      found = found || names.Count() > 0;
    }
  list.Imported = true;
  if (!found) return list;
  ChangeMissingList([](TMissingList &) { return false; }); // moves them
  return FMissingUnsaved ? *FMissingUnsaved : LoadMissingList();
}

void TksInstrument::ChangeMissingList(const std::function<bool(TMissingList &)> &Change) {
  TFileLock lock(MissingListFile());
  const bool locked = lock.Lock(TRegistryIniFile::LockWait());
  // Read again inside the lock: what other programs wrote stays. What the file did not take joins
  // what it holds now; while it can take nothing, this run goes on from its own list.
  TMissingList list = LoadMissingList();
  const bool unsaved = bool(FMissingUnsaved);
  const bool held = unsaved && (!locked || !list.Unreadable.isEmpty());
  if (held) {
    const QString why = list.Unreadable; // never written over
    list = *FMissingUnsaved;
    if (!why.isEmpty()) list.Unreadable = why;
  }
  // What earlier versions kept in the settings store moves into the file once.
  TRegistryIniFile *store = Catalog ? Catalog->Registry() : nullptr;
  bool moved = false;
  if (!held && list.Unreadable.isEmpty() && !list.Imported) {
    if (store) {
      for (const QString &section : {kPortSection, kInstrumentSection}) {
        TStringList names;
        store->ReadSection(section, names);
        for (int i = 0; i < names.Count(); ++i) {
          const QString key = names.Strings(i);
          TMissingEntry e;
          e.Files = store->ReadString(section, key, QString()).split(u';', Qt::SkipEmptyParts);
          if (e.Files.isEmpty()) continue;
          if (section == kPortSection) {
            e.OldPort = key;
          } else {
            const qsizetype bar = key.indexOf(u'|');
            e.Type = key.left(bar);
            e.Serial = bar < 0 ? QString() : key.mid(bar + 1);
            e.Model = ModelOfType(e.Type);
          }
          list.Entries << e;
          moved = true;
        }
      }
    }
    list.Imported = true;
  }
  if (unsaved && !held) MergeMissingUnsaved(list);
  const bool changed = Change(list) || moved || unsaved;
  if (!changed) return;
  if (!locked) {
    KeepMissingUnsaved(list, lock.Fault().isEmpty()
                                 ? u"another program holds its lock"_s
                                 : u"its lock file \"%1\": %2"_s.arg(QDir::toNativeSeparators(lock.LockFileName()), lock.Fault()));
    return;
  }
  if (!WriteMissingList(list) || !moved || !store) return;
  try {
    store->EraseSection(kPortSection);
    store->EraseSection(kInstrumentSection);
  } catch (const Exception &e) {
    Log(u"Failed"_s, e.Message());
  }
}

// Written whole or not at all; a list that cannot be read is never written over.
bool TksInstrument::WriteMissingList(const TMissingList &List) {
  QString why = List.Unreadable.isEmpty() ? QString() : u"the list there cannot be read: "_s + List.Unreadable;
  TMissingList written;
  if (why.isEmpty()) {
    written.Entries = List.Entries;
    written.Imported = List.Imported;
    const auto empty = [](const TMissingEntry &e) { return e.Files.isEmpty(); };
    if (std::any_of(written.Entries.cbegin(), written.Entries.cend(), empty)) written.Entries.removeIf(empty);
    QByteArray text = "{\n    \"Entries\": [";
    for (const TMissingEntry &e : std::as_const(written.Entries)) {
      text += &e == written.Entries.cbegin() ? "\n" : ",\n";
      ToJson(text, e);
    }
    text += written.Entries.isEmpty() ? "]" : "\n    ]";
    text += ",\n    \"Format\": ";
    ksStore::JsonText(text, kFormat);
    text += ",\n    \"Imported\": ";
    text += List.Imported ? "true" : "false";
    text += ",\n    \"Version\": " + QByteArray::number(kVersion) + "\n}\n";
    ++MissingListCounts().Writes;
    why = ksStore::WriteWhole(MissingListFile(), text);
  }
  if (!why.isEmpty()) {
    KeepMissingUnsaved(List, why);
    return false;
  }
  FMissingUnsaved.reset();
  FMissingKeepError.clear();
  // what is on disk now is known: the next change reads it again only when another program wrote
  QString stamp, unused;
  ksStore::LookAt(QFile::encodeName(MissingListFile()), stamp, unused, kWhat);
  FMissingStamp = MissingListFile() + u'|' + stamp;
  FMissingRead = written;
  return true;
}

void TksInstrument::KeepMissingUnsaved(const TMissingList &List, const QString &Why) {
  FMissingUnsaved = std::make_unique<TMissingList>(List);
  FMissingKeepError = u"The list of files that did not arrive could not be kept in \"%1\": %2"_s.arg(
      QDir::toNativeSeparators(MissingListFile()), Why);
  Log(u"Failed"_s, FMissingKeepError);
}

void TksInstrument::TellMissingNotKept() {
  if (FMissingKeepError.isEmpty() || FMissingKeepTold) return;
  bool mine = false;
  for (const TMissingEntry &e : ReadMissingList().Entries)
    mine = mine || SameEntry(e, FMissingSession);
  if (!mine) return;
  FMissingKeepTold = true;
  Dialogs().MessageDlg(FMissingKeepError + u"\n\nQuillet holds back an erase of this instrument's memory only until "
                                           u"it is closed. Download the files that did not arrive before erasing "
                                           u"the memory."_s,
                       mtWarning, Btn(mbOK));
}

// ---- whose entry ----

// Whether the entry may be this instrument. A part of its identity not known on either side
// matches anything: a guard is never passed over on a guess.
bool TksInstrument::MissingGuards(const TMissingEntry &Entry) {
  if (!Entry.OldPort.isEmpty()) {
    const QString port = MissingPort();
    return !port.isEmpty() && Entry.OldPort.compare(port, Qt::CaseInsensitive) == 0;
  }
  const QString model = InstrumentModel();
  const bool sameModel = Entry.Model.isEmpty() || model.isEmpty() || SameModel(Entry.Model, model);
  return sameModel && (Entry.Serial.isEmpty() || FSerialNumber.isEmpty() || Entry.Serial == FSerialNumber);
}

// Whether the entry is known to be this very instrument: its model and serial number both read,
// on both sides, and the same.
bool TksInstrument::MissingIsMine(const TMissingEntry &Entry) const {
  return Entry.OldPort.isEmpty() && !Entry.Serial.isEmpty() && !FSerialNumber.isEmpty() &&
         Entry.Serial == FSerialNumber && !Entry.Model.isEmpty() && SameModel(Entry.Model, InstrumentModel());
}

QString TksInstrument::DescribeMissing(const QList<TMissingEntry> &Entries) const {
  QStringList lines;
  for (const TMissingEntry &e : Entries.mid(0, kEntriesShown)) {
    if (!e.OldPort.isEmpty()) {
      lines << u"the instrument on port %1 (kept by an earlier version): %2"_s.arg(e.OldPort, NamesText(e.Files));
      continue;
    }
    const QString who = e.Type.isEmpty() || SameModel(e.Type, e.Model) ? e.Model
                        : e.Model.isEmpty()                            ? e.Type
                                                                       : e.Type + u" ("_s + e.Model + u')';
    const QString failed = FailureStamp(e.Failed);
    lines << u"%1, %2, port %3, %4: %5"_s.arg(
        who.isEmpty() ? u"instrument not known"_s : who,
        e.Serial.isEmpty() ? u"serial number not read"_s : u"serial number "_s + e.Serial,
        e.Port.isEmpty() ? u"not known"_s : e.Port,
        failed.isEmpty() ? u"time of the failure not known"_s : u"download failed "_s + failed,
        NamesText(e.Files));
  }
  if (Entries.size() > kEntriesShown) lines << u"and %1 more downloads"_s.arg(Entries.size() - kEntriesShown);
  return lines.join(u'\n');
}

QStringList TksInstrument::MissingFiles() { return MissingFiles(ReadMissingList()); }

QStringList TksInstrument::MissingFiles(const TMissingList &list) {
  if (!list.Unreadable.isEmpty()) return {u"*.*"_s};
  QStringList all;
  QSet<QString> seen;
  for (const TMissingEntry &e : list.Entries)
    if (MissingGuards(e))
      for (const QString &n : e.Files)
        if (!seen.contains(n)) {
          seen.insert(n);
          all << n;
        }
  return all;
}

QString TksInstrument::MissingFilesText() { return NamesText(MissingFiles()); }

QString TksInstrument::ReadSerialNumber() { return ConfirmSerialNumber(AskSerialNumber()); }

QString TksInstrument::ReadSerialNumberInBox() {
  std::unique_ptr<TWaitBox> box =
      Dialogs().ShowWaitBox(u"Asking the instrument for its serial number"_s, mtInformation, Btn(mbCancel));
  const std::shared_ptr<bool> alive = FAlive;
  struct TRestore {
    TksInstrument *I;
    TWaitBox *Outer;
    std::shared_ptr<bool> Alive;
    ~TRestore() {
      if (*Alive) I->FRequestBox = Outer;
    }
  } restore{this, std::exchange(FRequestBox, box.get()), alive};
  const QString serial = ReadSerialNumber();
  if (!*alive || !box->Showing()) throw EAbort();
  return serial;
}

QString TksInstrument::ConfirmSerialNumber(const QString &First) {
  if (First.isEmpty()) return QString();
  const QString second = AskSerialNumber();
  if (second == First) return First;
  Log(u"Failed"_s, u"The serial number came as \"%1\" and then as \"%2\": it is not known"_s.arg(First, second));
  return QString();
}

// ---- the check before an erase ----

void TksInstrument::CheckMissingBeforeErase() {
  TMissingList list = ReadMissingList();
  if (list.Entries.isEmpty() && list.Unreadable.isEmpty()) return;
  // the instrument on the line now, whatever the port is called today
  FSerialNumber = ReadSerialNumberInBox();
  const QString file = QDir::toNativeSeparators(MissingListFile());
  if (!list.Unreadable.isEmpty()) {
    if (Dialogs().MessageDlg(u"The list of downloads that did not complete cannot be read: no instrument's memory is "
                             u"erased while it cannot be read.\n\n%1\n%2\n\nSet that list aside and erase the "
                             u"memory all the same?"_s.arg(file, list.Unreadable),
                             mtWarning, mbYesNo) != mrYes)
      throw EAbort();
    if (Dialogs().MessageDlg(u"The files that list names, of every instrument, will no longer hold back an erase, "
                             u"and what of them this instrument still holds is lost for good: which files they "
                             u"are cannot be read.\n\nSet the list aside and erase this instrument's memory?"_s,
                             mtWarning, mbYesNo) != mrYes)
      throw EAbort();
    {
      TFileLock lock(MissingListFile());
      const QString aside =
          MissingListFile() + u".unreadable-"_s + FormatDateTime(u"yyyymmdd-hhnnss"_s, Clock().Now());
      const bool locked = lock.Lock(TRegistryIniFile::LockWait());
      // another program may have set it aside meanwhile, and begun a new list
      const bool still = locked && !LoadMissingList().Unreadable.isEmpty();
      if (!locked || (still && !QFile::rename(MissingListFile(), aside)))
        throw Exception(u"The list of downloads that did not complete could not be set aside: its memory is not "
                        u"cleared.\n\n"_s +
                        file);
      if (still) Log(u"Set aside"_s, aside);
    }
    // what this run could not add to it still holds
    const QList<TMissingEntry> thisRun = list.Entries;
    FMissingUnsaved.reset();
    if (!thisRun.isEmpty()) ChangeMissingList([&](TMissingList &l) {
        l.Entries += thisRun;
        return true;
      });
    list = ReadMissingList();
  }
  QList<TMissingEntry> guarding;
  for (const TMissingEntry &e : std::as_const(list.Entries))
    if (MissingGuards(e)) guarding << e;
  if (guarding.isEmpty()) return;
  const QStringList names = MissingFiles(list);
  const QString one = guarding.size() == 1 ? u"this download"_s : u"these downloads"_s;
  if (Dialogs().MessageDlg(
          u"The last download from the instrument did not complete: its memory is not cleared.\n\n"
          u"Files that did not arrive, from this instrument or one it may be:\n%1\n\n"
          u"Download the missing files first: %2\n\nForget %3 and erase the memory all the same?"_s.arg(
              DescribeMissing(guarding), NamesText(names), one),
          mtWarning, mbYesNo) != mrYes)
    throw EAbort();
  if (Dialogs().MessageDlg(u"These files never arrived, and the erase removes them from the instrument for good:\n"
                           u"%1\n\nForget them and erase the instrument memory?"_s.arg(NamesText(names)),
                           mtWarning, mbYesNo) != mrYes)
    throw EAbort();
  Log(u"Forgotten"_s, NamesText(names));
  // Only the files named go: what other programs added since the list was read stays.
  QHash<QString, QStringList> forget;
  for (const TMissingEntry &g : std::as_const(guarding))
    forget[EntryKey(g)] += g.Files;
  ChangeMissingList([&](TMissingList &l) {
    bool changed = false;
    for (TMissingEntry &e : l.Entries) {
      const auto named = forget.constFind(EntryKey(e));
      if (named == forget.constEnd()) continue;
      changed = e.Files.removeIf([&](const QString &n) { return named->contains(n); }) > 0 || changed;
    }
    l.Entries.removeIf([](const TMissingEntry &e) { return e.Files.isEmpty(); });
    return changed;
  });
}

// ---- a session's entries ----

void TksInstrument::BeginMissingSession(const QString &Serial) {
  FSerialNumber = Serial.trimmed();
  FMissingSession = TMissingEntry();
  FMissingSession.Model = InstrumentModel();
  FMissingSession.Type = InstrumentType();
  FMissingSession.Serial = FSerialNumber;
  FMissingSession.Port = MissingPort();
  FMissingSession.Failed = Clock().Now();
  FMissingAdded.clear();
  FMissingFailed = false;
  FMissingKeepTold = false;
}

void TksInstrument::MarkMissing(const QStringList &Names) {
  ChangeMissingList([&](TMissingList &list) {
    auto it = std::find_if(list.Entries.begin(), list.Entries.end(),
                           [&](const TMissingEntry &e) { return SameEntry(e, FMissingSession); });
    if (it == list.Entries.end()) {
      list.Entries << FMissingSession;
      it = std::prev(list.Entries.end());
    }
    QSet<QString> held(it->Files.begin(), it->Files.end());
    bool changed = false;
    for (const QString &n : Names) {
      const QString name = UpperNames(n);
      if (held.contains(name)) continue;
      held.insert(name);
      it->Files << name;
      FMissingAdded.insert(name);
      changed = true;
    }
    return changed;
  });
}

// An entry of this very instrument (its model and serial number read and the same) loses each
// file that arrived, all of them after a whole list downloaded whole. Any other entry may be
// another instrument: files of the same name from here are no proof, so it keeps every file it
// held before this session, and every file another program added; the files this session added
// to its own entry go as they arrive, as they came from here.
void TksInstrument::MarkArrived(const QStringList &Names, bool Whole) {
  QSet<QString> arrived;
  for (const QString &n : Names)
    arrived.insert(UpperNames(n));
  ChangeMissingList([&](TMissingList &list) {
    bool changed = false;
    for (TMissingEntry &e : list.Entries) {
      if (!MissingGuards(e)) continue;
      qsizetype gone = 0;
      if (MissingIsMine(e)) {
        gone = Whole ? e.Files.size() : e.Files.removeIf([&](const QString &n) { return arrived.contains(n); });
        if (Whole) e.Files.clear();
      } else if (SameEntry(e, FMissingSession)) {
        gone = e.Files.removeIf(
            [&](const QString &n) { return FMissingAdded.contains(n) && (Whole || arrived.contains(n)); });
      }
      changed = changed || gone > 0;
    }
    list.Entries.removeIf([](const TMissingEntry &e) { return e.Files.isEmpty(); });
    return changed;
  });
}

// The refusal names when the download failed, not when it began. An entry that held files before
// this session keeps the time of its first failure.
void TksInstrument::MarkFailed() {
  if (std::exchange(FMissingFailed, true)) return;
  const TDateTime now = Clock().Now();
  ChangeMissingList([&](TMissingList &list) {
    for (TMissingEntry &e : list.Entries) {
      if (!SameEntry(e, FMissingSession)) continue;
      if (!std::all_of(e.Files.begin(), e.Files.end(), [&](const QString &n) { return FMissingAdded.contains(n); }))
        return false;
      e.Failed = now;
      FMissingSession.Failed = now;
      return true;
    }
    return false;
  });
}
