// Receipts: each file a transfer of this program wrote whole, kept per instrument beside the
// failed-download list, and the check before an erase that every file the instrument lists now
// has one. A file found here, a name that looks like another and a file another program saved
// make none: only the download record's files its transfer wrote.
#include "Clock.h"
#include "DateUtils.h"
#include "Registry.h"
#include "ksDownload.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include "ksPathNames.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {
const QString kReceiptFileName = u"Receipts.json"_s;
const QString kReceiptFormat = u"Quillet receipts"_s;
const QString kReceiptWhat = u"a list of receipts"_s;
constexpr int kReceiptVersion = 1;
constexpr int kReceiptNamesShown = 20;
// Two listed dates are one when they are within half a second (a list gives whole seconds).
constexpr double kSameListedDate = 0.5 / 86400.0;

QString ReceiptInstrumentKey(const QString &Model, const QString &Serial) {
  return Model.toCaseFolded() + u'\x1f' + Serial;
}

QString ReceiptFileKey(const QString &Folder, const QString &Name) { return Folder + u'\x1f' + Name; }

QString BareFolder(const QString &Folder) { return TrimChars(Folder, u"\\/"_s); }

QByteArray JsonNumber(double V) { return QByteArray::number(V, 'g', QLocale::FloatingPointShortest); }

void ReceiptToJson(QByteArray &Out, const TksInstrument::TReceipt &R) {
  const auto text = [&](const char *Name, const QString &Text) {
    Out += ",\n            \"", Out += Name, Out += "\": ";
    ksStore::JsonText(Out, Text);
  };
  const auto number = [&](const char *Name, double V) {
    Out += ",\n            \"", Out += Name, Out += "\": ", Out += JsonNumber(V);
  };
  Out += "        {\n            \"Bytes\": " + QByteArray::number(R.Bytes);
  number("Date", R.Date);
  text("Folder", R.Folder);
  number("Made", R.Made);
  text("Model", R.Model);
  text("Name", R.Name);
  text("Path", R.Path);
  text("SHA-256", R.Sha256);
  text("Serial", R.Serial);
  Out += ",\n            \"Size\": " + QByteArray::number(R.Size);
  Out += "\n        }";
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
  if (R.Name.isEmpty()) return u"a receipt names no file"_s;
  return QString();
}

QByteArray ReceiptStoreText(const TksInstrument::TReceipts &Store) {
  QByteArray text = "{\n    \"Erases\": [";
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
  for (qsizetype i = 0; i < Store.Entries.size(); ++i) {
    text += i ? ",\n" : "\n";
    ReceiptToJson(text, Store.Entries[i]);
  }
  text += Store.Entries.isEmpty() ? "]" : "\n    ]";
  text += ",\n    \"Version\": " + QByteArray::number(kReceiptVersion) + "\n}\n";
  return text;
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

QString UnreceivedText(QStringList Names) {
  const qsizetype more = Names.size() - kReceiptNamesShown;
  if (more > 0) Names = Names.mid(0, kReceiptNamesShown);
  QString text = Names.join(u", "_s);
  if (more > 0) text += u" and %1 more"_s.arg(more);
  return text;
}
} // namespace

QString TksInstrument::ReceiptFile() { return SettingsFolder() + u'/' + kReceiptFileName; }

TksInstrument::TReceipts TksInstrument::ReadReceipts() {
  TReceipts store;
  const QByteArray path = QFile::encodeName(ReceiptFile());
  QString stamp, why;
  ksStore::LookAt(path, stamp, why, kReceiptWhat);
  if (why.isEmpty() && stamp == u"none"_s) return store;
  QByteArray bytes;
  if (why.isEmpty()) why = ksStore::ReadWhole(path, bytes, kReceiptWhat);
  if (why.isEmpty()) {
    // read strictly: receipts not read whole prove nothing
    QJsonObject root;
    why = ksStore::ParseRoot(bytes, kReceiptFormat, kReceiptVersion, kReceiptWhat, root);
    if (why.isEmpty() && (!root.value(u"Receipts"_s).isArray() || !root.value(u"Erases"_s).isArray()))
      why = u"its receipts are missing"_s;
    if (why.isEmpty()) {
      const QJsonArray receipts = root.value(u"Receipts"_s).toArray();
      store.Entries.reserve(receipts.size());
      for (const QJsonValue &v : receipts) {
        TReceipt r;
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
        store.Erases << TErase{o.value(u"Model"_s).toString(), o.value(u"Serial"_s).toString(),
                               o.value(u"Sent"_s).toDouble()};
      }
    }
  }
  if (!why.isEmpty()) {
    TReceipts unreadable;
    unreadable.Unreadable = why;
    return unreadable;
  }
  return store;
}

QString TksInstrument::ChangeReceipts(const std::function<bool(TReceipts &)> &Change) {
  TFileLock lock(ReceiptFile());
  if (!lock.Lock(TRegistryIniFile::LockWait()))
    return lock.Fault().isEmpty() ? u"another program holds its lock"_s
                                  : u"its lock file \"%1\": %2"_s.arg(QDir::toNativeSeparators(lock.LockFileName()),
                                                                     lock.Fault());
  // read again inside the lock: what other programs wrote meanwhile stays
  TReceipts store = ReadReceipts();
  if (!store.Unreadable.isEmpty()) return u"the receipts there cannot be read: "_s + store.Unreadable;
  if (!Change(store)) return QString();
  return ksStore::WriteWhole(ReceiptFile(), ReceiptStoreText(store));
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
    r.Size = f.Size;
    // the listed name, size and date of the file asked for; a numbered item ("3=NAME ...") is the
    // list's entry of that number
    const TDownloadFile *entry = listed.value(f.Asked);
    if (const qsizetype eq = f.Item.indexOf(u'='); !entry && eq > 0) {
      bool ok = false;
      const int n = f.Item.left(eq).trimmed().toInt(&ok);
      if (ok && n >= 1 && n <= Listed.size() && f.Asked.startsWith(LastPathElement(Listed[n - 1].Name)))
        entry = &Listed[n - 1];
    }
    if (entry) {
      r.Name = LastPathElement(entry->Name);
      r.Size = std::max(0, entry->Size);
      r.Date = std::max<TDateTime>(0, entry->Date);
    }
    r.Path = f.Path;
    qint64 size = -1;
    r.Sha256 = SavedChecksum(f.Path, size);
    // what is there now is not what the transfer wrote: no receipt
    if (r.Sha256.isEmpty() || size != f.Bytes) {
      Log(u"Failed"_s, u"No receipt for \"%1\": the file saved, \"%2\", is no longer as it was written"_s.arg(
                           r.Name, QDir::toNativeSeparators(f.Path)));
      continue;
    }
    r.Bytes = size;
    r.Made = now;
    made << r;
  }
  if (made.isEmpty()) return;
  // a new receipt of a file takes the place of the one before it, and of nothing else
  const QString why = ChangeReceipts([&](TReceipts &Store) {
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < Store.Entries.size(); ++i) {
      const TReceipt &e = Store.Entries[i];
      at.insert(ReceiptInstrumentKey(e.Model, e.Serial) + u'\x1e' + ReceiptFileKey(e.Folder, e.Name), i);
    }
    for (const TReceipt &r : std::as_const(made)) {
      const QString key = ReceiptInstrumentKey(r.Model, r.Serial) + u'\x1e' + ReceiptFileKey(r.Folder, r.Name);
      if (const auto found = at.constFind(key); found != at.constEnd()) {
        Store.Entries[*found] = r;
      } else {
        at.insert(key, Store.Entries.size());
        Store.Entries << r;
      }
    }
    return true;
  });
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

bool TksInstrument::TReceiptIndex::ReceivedHere(const TListedFile &File) const {
  const TReceipt *r = Covering(File);
  if (!r) return false;
  const QFileInfo saved(r->Path);
  return saved.isFile() && saved.size() == r->Bytes;
}

QStringList TksInstrument::Unreceived(const TReceipts &Store, const QString &Model, const QString &Serial,
                                      const QList<TListedFile> &Files) {
  const TReceiptIndex held(Store, Model, Serial);
  QStringList names;
  for (const TListedFile &l : Files) {
    if (l.File.Directory || held.Covering(l)) continue;
    const QString folder = BareFolder(l.Folder), name = LastPathElement(l.File.Name);
    names << (folder.isEmpty() ? name : u"\\"_s + folder + u'\\' + name);
  }
  return names;
}

// The files the instrument lists now, of every folder; why when the list is not whole.
QString TksInstrument::ListForErase(QList<TListedFile> &Files, bool &FoldersHidden) {
  Files.clear();
  FoldersHidden = false;
  const bool folders = LoggerCommands.Directories && !LoggerCommands.ChDir.isEmpty();
  bool namedFolder = false;
  QStringList queue{QString()};
  constexpr int kMaxFolders = 2000;
  for (int seen = 0; !queue.isEmpty(); ++seen) {
    if (seen >= kMaxFolders) return u"it holds more than %1 folders"_s.arg(kMaxFolders);
    const QString folder = queue.takeFirst();
    FileList(15, 1, folder, true);
    if (FListOutcome != loWhole)
      return FError.isEmpty() || FListOutcome == loCut ? u"its file list did not complete"_s : FError;
    for (const TDownloadFile &f : std::as_const(FFiles)) {
      if (f.Directory && folders) {
        const QString name = LastPathElement(f.Name);
        const QString here = BareFolder(FFileFolder.isEmpty() ? folder : FFileFolder);
        if (name != u"."_s && name != u".."_s) {
          queue << (here.isEmpty() ? name : here + u'\\' + name);
          namedFolder = true;
        }
        continue;
      }
      Files << TListedFile{FFileFolder.isEmpty() ? folder : FFileFolder, f};
    }
  }
  // a logger the sync reads by day ("\YYYYMM\DD\") whose list names none of its folders keeps
  // casts no list shows: an empty listing proves nothing of them
  FoldersHidden = folders && LoggerCommands.Sync && !namedFolder;
  return QString();
}

void TksInstrument::CheckReceiptsBeforeErase() {
  QList<TListedFile> listed;
  bool hidden = false;
  const QString why = ListForErase(listed, hidden);
  const QString serial = ReadSerialNumberInBox();
  FSerialNumber = serial;
  FEraseModel = InstrumentModel();
  const TReceipts store = ReadReceipts();
  QStringList names;
  QString reason;
  if (!why.isEmpty()) {
    reason = u"The instrument's file list could not be read (%1): which files it holds is not known."_s.arg(why);
    names << u"every file it holds"_s;
  } else if (hidden) {
    reason = u"The instrument keeps its casts in day folders that its file list does not name: which files it "
             u"holds is not known."_s;
    names << u"every file it holds"_s;
  } else if (!store.Unreadable.isEmpty()) {
    reason = u"The receipts of the files received cannot be read:\n%1\n%2"_s.arg(
        QDir::toNativeSeparators(ReceiptFile()), store.Unreadable);
    for (const TListedFile &l : std::as_const(listed))
      if (!l.File.Directory) names << LastPathElement(l.File.Name);
  } else {
    if (serial.isEmpty())
      reason = u"The instrument's serial number could not be read: which receipts are its is not known."_s;
    names = Unreceived(store, FEraseModel, serial, listed);
  }
  if (names.isEmpty()) return;
  const QString text = UnreceivedText(names);
  Log(u"Refused"_s, u"Erase: never received whole: "_s + text);
  FError = u"The instrument's memory is not cleared: these files it holds were never received whole from it: "_s +
           text;
  if (Dialogs().MessageDlg((reason.isEmpty() ? QString() : reason + u"\n\n"_s) +
                               u"The instrument holds files that were never received whole from it: its memory is "
                               u"not cleared.\n\nNot received: %1\n\nDownload them first. Erase all the same?"_s.arg(
                                   text),
                           mtWarning, mbYesNo) != mrYes)
    throw Exception(FError);
  if (Dialogs().MessageDlg(u"These files were never received, and the erase removes them from the instrument for "
                           u"good:\n%1\n\nErase the instrument memory all the same?"_s.arg(text),
                           mtWarning, mbYesNo) != mrYes)
    throw Exception(FError);
  Log(u"Erased unreceived"_s, text);
}

void TksInstrument::NoteEraseSent() {
  const TErase sent{FEraseModel, FSerialNumber, Clock().Now()};
  const QString why = ChangeReceipts([&](TReceipts &Store) {
    const QString key = ReceiptInstrumentKey(sent.Model, sent.Serial);
    Store.Erases.removeIf([&](const TErase &e) { return ReceiptInstrumentKey(e.Model, e.Serial) == key; });
    Store.Erases << sent;
    return true;
  });
  if (!why.isEmpty()) Log(u"Failed"_s, u"The time of the erase could not be kept: "_s + why);
}

void TksInstrument::DropReceipts() {
  // the instrument held the line meanwhile: no other program received from it since
  const QString key = ReceiptInstrumentKey(FEraseModel, FSerialNumber);
  const QString why = ChangeReceipts([&](TReceipts &Store) {
    return Store.Entries.removeIf([&](const TReceipt &r) { return ReceiptInstrumentKey(r.Model, r.Serial) == key; }) > 0;
  });
  if (!why.isEmpty()) Log(u"Failed"_s, u"The receipts of the erased memory could not be dropped: "_s + why);
}

void TksInstrument::DropReceiptsNamed(const QString &Name) {
  const QString model = InstrumentModel().toCaseFolded(), name = LastPathElement(Name);
  const QString why = ChangeReceipts([&](TReceipts &Store) {
    return Store.Entries.removeIf([&](const TReceipt &r) {
             return r.Model.toCaseFolded() == model && r.Name.compare(name, Qt::CaseInsensitive) == 0;
           }) > 0;
  });
  if (!why.isEmpty()) Log(u"Failed"_s, u"The receipt of the deleted file could not be dropped: "_s + why);
}
