// The guard before an erase of the instrument's memory: the files of failed downloads, kept per
// instrument (its model and serial number) in a file of their own, and the check every erase
// passes.
#include "Clock.h"
#include "DateUtils.h"
#include "Registry.h"
#include "ksInstruments.h"
#include "ksPathNames.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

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

QString FailureStamp(TDateTime T) { return FormatDateTime(DateMask + u' ' + TimeMask, T); }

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

QJsonObject ToJson(const TksInstrument::TMissingEntry &E) {
  QJsonObject o{{u"Model"_s, E.Model}, {u"Type"_s, E.Type},     {u"Serial"_s, E.Serial},
                {u"Port"_s, E.Port},   {u"Failed"_s, E.Failed}, {u"Files"_s, QJsonArray::fromStringList(E.Files)}};
  if (!E.OldPort.isEmpty()) o.insert(u"Old Port"_s, E.OldPort);
  return o;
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

TksInstrument::TMissingList TksInstrument::ReadMissingList() {
  if (FMissingUnsaved) return *FMissingUnsaved;
  TMissingList list;
  const QString name = MissingListFile();
  QFile file(name);
  if (QFileInfo(name).exists()) {
    // read strictly: a list that is not whole holds every erase, never none
    QJsonParseError error{};
    const QJsonDocument doc =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    QString why = file.isOpen() ? QString() : file.errorString();
    if (why.isEmpty() && error.error != QJsonParseError::NoError) why = error.errorString();
    const QJsonObject root = doc.object();
    if (why.isEmpty() &&
        (root.value(u"Format"_s).toString() != kFormat || root.value(u"Version"_s).toInt() != kVersion))
      why = u"it is not a list of failed downloads of this version"_s;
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
    if (!why.isEmpty()) {
      TMissingList unreadable;
      unreadable.Unreadable = why;
      return unreadable;
    }
    list.Imported = root.value(u"Imported"_s).toBool();
  }
  if (list.Imported) return list;
  // What earlier versions kept in the settings store moves into the file once.
  TRegistryIniFile *store = Catalog ? Catalog->Registry() : nullptr;
  bool found = false;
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
        found = true;
      }
    }
  }
  list.Imported = true;
  if (found && WriteMissingList(list) && store) {
    try {
      store->EraseSection(kPortSection);
      store->EraseSection(kInstrumentSection);
    } catch (const Exception &e) {
      Log(u"Failed"_s, e.Message());
    }
  }
  return list;
}

// Written whole or not at all; a list that cannot be read is never written over.
bool TksInstrument::WriteMissingList(const TMissingList &List) {
  QString why = List.Unreadable.isEmpty() ? QString() : u"the list there cannot be read: "_s + List.Unreadable;
  if (why.isEmpty()) {
    QJsonArray entries;
    for (const TMissingEntry &e : List.Entries)
      if (!e.Files.isEmpty()) entries << ToJson(e);
    const QJsonObject root{
        {u"Format"_s, kFormat}, {u"Version"_s, kVersion}, {u"Imported"_s, List.Imported}, {u"Entries"_s, entries}};
    const QString name = MissingListFile();
    QSaveFile file(name);
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
      why = u"the folder cannot be made"_s;
    else if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
      why = file.errorString();
  }
  if (why.isEmpty()) {
    FMissingUnsaved.reset();
    FMissingKeepError.clear();
    return true;
  }
  FMissingUnsaved = std::make_unique<TMissingList>(List);
  FMissingKeepError = u"The list of files that did not arrive could not be kept in \"%1\": %2"_s.arg(
      QDir::toNativeSeparators(MissingListFile()), why);
  Log(u"Failed"_s, FMissingKeepError);
  return false;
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
    lines << u"%1, %2, port %3, %4: %5"_s.arg(
        who.isEmpty() ? u"instrument not known"_s : who,
        e.Serial.isEmpty() ? u"serial number not read"_s : u"serial number "_s + e.Serial,
        e.Port.isEmpty() ? u"not known"_s : e.Port,
        e.Failed > 0 ? u"download failed "_s + FailureStamp(e.Failed) : u"time of the failure not known"_s,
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
  {
    // the instrument on the line now, whatever the port is called today
    std::unique_ptr<TWaitBox> box =
        Dialogs().ShowWaitBox(u"Asking the instrument for its serial number"_s, mtInformation, Btn(mbCancel));
    const std::shared_ptr<bool> alive = FAlive;
    const QString serial = ReadSerialNumber();
    if (!*alive) throw EAbort();
    FSerialNumber = serial;
    if (!box->Showing()) throw EAbort();
  }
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
    const QString aside = MissingListFile() + u".unreadable-"_s + FormatDateTime(u"yyyymmdd-hhnnss"_s, Clock().Now());
    if (!QFile::rename(MissingListFile(), aside))
      throw Exception(u"The list of downloads that did not complete could not be set aside: its memory is not "
                      u"cleared.\n\n"_s +
                      file);
    Log(u"Set aside"_s, aside);
    // what this run could not add to it still holds
    const QList<TMissingEntry> thisRun = list.Entries;
    FMissingUnsaved.reset();
    list = ReadMissingList();
    list.Entries += thisRun;
    if (!thisRun.isEmpty()) WriteMissingList(list);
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
  list.Entries.removeIf([&](const TMissingEntry &e) {
    return std::any_of(guarding.begin(), guarding.end(), [&](const TMissingEntry &g) { return SameEntry(e, g); });
  });
  WriteMissingList(list);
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
  FMissingKeepTold = false;
  FMissingBefore = ReadMissingList().Entries;
}

void TksInstrument::MarkMissing(const QStringList &Names) {
  TMissingList list = ReadMissingList();
  auto it = std::find_if(list.Entries.begin(), list.Entries.end(),
                         [&](const TMissingEntry &e) { return SameEntry(e, FMissingSession); });
  if (it == list.Entries.end()) {
    list.Entries << FMissingSession;
    it = std::prev(list.Entries.end());
  }
  const QStringList before = it->Files;
  for (const QString &n : Names)
    if (!it->Files.contains(UpperNames(n))) it->Files << UpperNames(n);
  if (it->Files != before || FMissingUnsaved) WriteMissingList(list);
}

// An entry of this very instrument (its model and serial number read and the same) loses each
// file that arrived, all of them after a whole list downloaded whole. Any other entry may be
// another instrument: files of the same name from here are no proof, so it keeps every file it
// held before this session; the files this session added to it go as they arrive, as they came
// from here.
void TksInstrument::MarkArrived(const QStringList &Names, bool Whole) {
  QStringList arrived;
  for (const QString &n : Names)
    arrived << UpperNames(n);
  TMissingList list = ReadMissingList();
  bool changed = false;
  for (TMissingEntry &e : list.Entries) {
    if (!MissingGuards(e)) continue;
    const QStringList was = e.Files;
    if (MissingIsMine(e)) {
      e.Files.removeIf([&](const QString &n) { return arrived.contains(n); });
      if (Whole) e.Files.clear();
    } else {
      QStringList before;
      for (const TMissingEntry &b : std::as_const(FMissingBefore))
        if (SameEntry(b, e)) before = b.Files;
      e.Files.removeIf([&](const QString &n) {
        return !before.contains(n) && (arrived.contains(n) || (Whole && SameEntry(e, FMissingSession)));
      });
    }
    changed = changed || e.Files != was;
  }
  if (!changed) return;
  list.Entries.removeIf([](const TMissingEntry &e) { return e.Files.isEmpty(); });
  WriteMissingList(list);
}
