// The download engine's standard transfer protocols: the receiver state machines of
// platform/ports fed from the engine's port, their files written as ".part" and named when complete.
#include "AsciiReceiver.h"
#include "Clock.h"
#include "Dialogs.h"
#include "KermitReceiver.h"
#include "PeerFileName.h"
#include "XYModemReceiver.h"
#include "ZmodemReceiver.h"
#include "ksDownload.h"
#include "ksInstruments_internal.h"
#include "ksPathNames.h"
#include "tqFunctions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The protocol index of the ASCII capture: its file ends where the line goes quiet, never at a size
// (more than listed is kept), and short of the size listed it fails.
constexpr int kAsciiCapture = 9;
// name_1.ext, name_2.ext, ...: the first that neither exists nor is being received.
QString FreeName(const QString &Target, const QStringList &Taken) {
  const QFileInfo fi(Target);
  const QString ext = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  for (int n = 1;; ++n) {
    const QString name = fi.path() + u'/' + fi.completeBaseName() + u'_' + QString::number(n) + ext;
    if (!QFile::exists(name) && !QFile::exists(name + u".part"_s) && !Taken.contains(name)) return name;
  }
}

// A name's stem (its last path part before the last period) and its extension (after it).
QString StemOf(const QString &Name) {
  const QString last = LastPathElement(Name);
  const qsizetype dot = last.lastIndexOf(u'.');
  return dot < 0 ? last : last.left(dot);
}
QString ExtensionOf(const QString &Name) {
  const QString last = LastPathElement(Name);
  const qsizetype dot = last.lastIndexOf(u'.');
  return dot < 0 ? QString() : last.mid(dot + 1);
}

QString LettersKey(const QString &Text) {
  QString key;
  for (QChar c : Text)
    if (c.isLetterOrNumber()) key += c.toUpper();
  return key;
}

// Names compared as the senders may change them (case, characters a name may not hold there).
QString NameKey(const QString &Name) { return LettersKey(StemOf(Name)); }
} // namespace

bool ShortNameOf(const QString &Peer, const QString &Asked) {
  QString stem = StemOf(Peer);
  if (const qsizetype tilde = stem.lastIndexOf(u'~'); tilde > 0) stem.truncate(tilde);
  const QString key = LettersKey(stem);
  return !key.isEmpty() && NameKey(Asked).startsWith(key) &&
         ExtensionOf(Asked).startsWith(ExtensionOf(Peer), Qt::CaseInsensitive);
}

QString FileKey(const QString &Name) {
  QString key = LastPathElement(QString(Name).replace(u'\\', u'/')).trimmed().toUpper();
  const qsizetype dot = key.lastIndexOf(u'.');
  for (qsizetype i = 0; i < key.size(); ++i)
    if (!key[i].isLetterOrNumber() && key[i] != u'-' && (key[i] != u'.' || i != dot)) key[i] = u'_';
  return key;
}

TListedName ListedNameOf(const QString &Peer, int64_t Size, const QList<TDownloadRecord::TListed> &Listed) {
  TListedName found;
  const QString given = LastPathElement(QString(Peer).replace(u'\\', u'/')).trimmed();
  if (given.isEmpty()) return found;
  const auto among = [&](const std::function<bool(const TDownloadRecord::TListed &)> &Same) {
    found.Candidates.clear();
    for (int i = 0; i < Listed.size(); ++i)
      if (Same(Listed[i])) found.Candidates << i;
    return !found.Candidates.isEmpty();
  };
  // as it stands: a name that is one listed file's is no other's, whatever its size
  const QString key = FileKey(given);
  const bool named = among([&](const TDownloadRecord::TListed &L) { return L.Name == given; }) ||
                     among([&](const TDownloadRecord::TListed &L) {
                       return L.Name.compare(given, Qt::CaseInsensitive) == 0;
                     }) ||
                     among([&](const TDownloadRecord::TListed &L) { return FileKey(L.Name) == key; });
  // cut short: only where it names no listed file as it stands, and among every listed file of
  // that form that a file of its size may be
  found.Short = !named && among([&](const TDownloadRecord::TListed &L) {
    return ShortNameOf(given, L.Name) && (Size < 0 || L.Size <= 0 || L.Size == Size);
  });
  if (found.Candidates.size() == 1)
    found.Index = found.Candidates.takeFirst();
  else if (!found.Candidates.isEmpty())
    found.Index = kManyListedNames;
  return found;
}

bool PeerNameOf(const QString &Peer, int64_t Size, const QString &Asked, int64_t AskedSize, bool Numbered,
                const QList<TDownloadRecord::TListed> &Listed) {
  const QString given = LastPathElement(QString(Peer).replace(u'\\', u'/')).trimmed();
  if (given.isEmpty()) return false;
  // the asked file among the listed: by its name, or for an item by number the list's name it begins with
  QList<TDownloadRecord::TListed> listed = Listed;
  qsizetype asked = -1;
  for (qsizetype i = 0; i < listed.size() && asked < 0; ++i)
    if (listed[i].Name == Asked) asked = i;
  for (qsizetype i = 0; i < listed.size() && asked < 0 && Numbered; ++i)
    if (Asked.startsWith(listed[i].Name + u' ', Qt::CaseInsensitive) ||
        Asked.startsWith(listed[i].Name + u'.', Qt::CaseInsensitive))
      asked = i;
  if (asked < 0) {
    asked = listed.size();
    listed << TDownloadRecord::TListed{Asked, AskedSize};
  }
  const TListedName name = ListedNameOf(given, Size, listed);
  // a list that names a file twice: either entry of the asked name is the file asked
  if (name.Index >= 0) return listed[name.Index].Name == listed[asked].Name;
  if (name.Index != kNoListedName) return false;
  // an item by number asks for the list's name with a description and an extension after it
  return Numbered &&
         (Asked.startsWith(given + u' ', Qt::CaseInsensitive) || Asked.startsWith(given + u'.', Qt::CaseInsensitive));
}

namespace {
bool SameContents(const QString &A, const QString &B) {
  QFile a(A), b(B);
  if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
  while (!a.atEnd())
    if (a.read(1 << 16) != b.read(1 << 16)) return false;
  return true;
}

// The file here, Target or one of the copies beside it (name_1.ext, ...), that holds Part's bytes.
QString SameFileHere(const QString &Part, const QString &Target) {
  if (SameContents(Part, Target)) return Target;
  const QFileInfo fi(Target);
  const QString ext = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  for (int n = 1;; ++n) {
    const QString name = fi.path() + u'/' + fi.completeBaseName() + u'_' + QString::number(n) + ext;
    if (!QFile::exists(name)) return {};
    if (SameContents(Part, name)) return name;
  }
}
// Whether Path holds the bytes of a file the run saved for another than For.
bool SavedForAnother(const TDownloadRecord &Record, const QString &Path, const TDownloadRecord::TFile *For) {
  for (const TDownloadRecord::TFile &f : std::as_const(Record.Files))
    if (&f != For && f.Arrived() && f.Path != Path && SameContents(f.Path, Path)) return true;
  return false;
}
} // namespace

TDownloadRecord::TFile *ListedFileOf(TDownloadRecord &Record, const QString &Item, const QString &Peer, int64_t Bytes,
                                     const QString &Path, const std::function<void(const QString &)> &Note) {
  // every listed file of the item, also those already here: a name sent again for a cast that
  // came is no arrival of another
  QList<TDownloadRecord::TFile *> files;
  QList<TDownloadRecord::TListed> listed;
  for (TDownloadRecord::TFile &f : Record.Files)
    if (f.Item == Item) {
      files << &f;
      listed << TDownloadRecord::TListed{f.Asked, f.Size};
    }
  const TListedName name = ListedNameOf(Peer, Bytes, listed);
  if (name.Index == kManyListedNames) {
    QStringList names;
    for (const int i : name.Candidates)
      names << files[i]->Asked;
    Note(name.Short ? u"\"%1\" may be any of %2 (a short name of the same size): it counts for none of "
                      u"them"_s.arg(Peer, names.join(u", "_s))
                    : u"\"%1\" may be any of %2 (a name that differs in case or form): it counts for none of "
                      u"them"_s.arg(Peer, names.join(u", "_s)));
    return nullptr;
  }
  if (name.Index < 0) return nullptr;
  TDownloadRecord::TFile *match = files[name.Index];
  if (match->Arrived()) {
    Note(u"\"%1\" can only be \"%2\", which arrived already: it counts for nothing"_s.arg(Peer, match->Asked));
    return nullptr;
  }
  if (name.Short && match->Size <= 0) {
    Note(u"\"%1\" may be \"%2\", whose size the list did not give: a short name counts for it only at the "
         u"size listed"_s.arg(Peer, match->Asked));
    return nullptr;
  }
  if (name.Short && SavedForAnother(Record, Path, match)) {
    Note(u"\"%1\" holds the bytes of a file saved for another: it counts for nothing"_s.arg(Peer));
    return nullptr;
  }
  if (match->Size > 0 && Bytes != match->Size) {
    Note(u"\"%1\" arrived with %2 bytes where the instrument's list gave %3: it does not count "
         u"as arrived"_s.arg(match->Asked)
             .arg(Bytes)
             .arg(match->Size));
    return nullptr;
  }
  if (name.Short) Note(u"\"%1\" arrived as \"%2\", a short name its sender gave it"_s.arg(match->Asked, Peer));
  return match;
}

namespace {
// What the instrument sends after the download command reaches the receiver, all of it, except
// its answer to the command line before the data: the command's echo, line ends, and its prompt
// (when the engine was told it). Bytes that only began to look like the echo or the prompt are
// data after all when they part from it. Without a prompt, a prompt line cannot be told from data:
// the packet receivers skip it (they look for their start bytes); an ASCII capture keeps it.
class TAnswerFilter {
public:
  TAnswerFilter(QByteArray Echo, QByteArray Prompt)
      : FEcho(std::move(Echo)), FPrompt(std::move(Prompt)), FEchoing(!FEcho.isEmpty()), FAnswered(!FPrompt.isEmpty()) {}
  // The command's whole echo came: the instrument took the command.
  bool Echoed() const { return FEchoed; }
  QByteArray Take(QByteArrayView Bytes) {
    if (!FOn) return Bytes.toByteArray();
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
      const char c = Bytes[i];
      FHeld += c;
      if (FEchoing) {
        if (FEcho.startsWith(FHeld)) {
          if (FHeld.size() == FEcho.size()) FHeld.clear(), FEchoing = false, FAnswered = FEchoed = true;
          continue;
        }
        FEchoing = false;
        if (FHeld.size() > 1) return Data(Bytes, i); // it parted from the echo
      }
      if (FAnswered && FHeld.size() == 1 && (c == '\r' || c == '\n')) {
        FHeld.clear(); // the line end of the echo or of a prompt line
        continue;
      }
      if (!FPrompt.isEmpty() && FPrompt.startsWith(FHeld)) {
        if (FHeld.size() == FPrompt.size()) FHeld.clear(), FAnswered = true;
        continue;
      }
      return Data(Bytes, i);
    }
    return {};
  }

private:
  // The data begin with what is held: it and the rest of the chunk are the instrument's data.
  QByteArray Data(QByteArrayView Bytes, qsizetype At) {
    FOn = false;
    return std::exchange(FHeld, QByteArray()) + Bytes.sliced(At + 1).toByteArray();
  }
  QByteArray FEcho, FPrompt, FHeld;
  bool FOn = true, FEchoing, FAnswered, FEchoed = false;
};
} // namespace

// Files of one item: the first takes the item's target, each further file of a batch its own
// name (the sender's, made safe), never one already here or taken in this run. An item of
// wildcards ("*.*") names no file: each takes its sender's name, the target only when none came.
class TDownloadSink : public TTransferSink {
public:
  TDownloadSink(TksDownload &Download, const TksDownload::TItem &Item, const QString &Asked)
      : D(Download), FItem(Item), FFirst(Item.Target), FFirstSameAs(Item.SameAs), FAsked(Asked), FListed(Item.Size),
        FWildcards(HasWildcards(Item.Text)) {}
  ~TDownloadSink() override {
    if (!FFile.isOpen()) return;
    WritePending(); // a partial file stays ".part", with every byte taken
    FFile.close();
  }

  QString FileError;          // a file that could not be written, named
  bool SaveCancelled = false; // a capture without a name was not given one
  int Completed = 0;
  int Arrived = 0;       // the item's files here whole: saved, or found here already
  int64_t Bytes = 0;     // of the file being received
  int64_t PeerSize = -1; // its size as the sender gave it, -1 unknown
  int SetAside = 0;      // transfers of other files than the item's, received and dropped
  QString Current() const { return FTarget; }
  bool Begun() const { return FFiles > 0; } // a sender named or began a file of this item
  bool Foreign() const { return FForeign; } // a transfer set aside is on the line
  QStringList PeerNames;                    // the names the senders gave the item's files
  // An item that names its file has all it asked for once that file is here; one of wildcards once
  // every file the instrument's list gave is here, or, without a list, when its sender ends the batch.
  bool AllArrived() const override { return FWildcards ? D.AllListedArrived(FItem.Text) : Arrived > 0; }
  // A whole memory is whatever its sender has: its list may be older than the memory.
  bool MoreMayCome() const override { return FWildcards; }

  int64_t BeginFile(const QString &PeerName, int64_t Size, QString &Error) override {
    FDoubt = false;
    if (FFiles == 0 && !FAsked.isEmpty() && !PeerName.isEmpty() && NameKey(PeerName) != NameKey(FAsked)) {
      // A transfer drawn by a copy of an earlier command is never saved under this item's name:
      // it is set aside, and the item waits on for its own. It is known by its name: an earlier
      // item's, or the name an earlier item's file came under (that name shortened). A shortened
      // name of this item's file that no earlier file came under is this item's, whatever its
      // bytes (two casts may hold the same); the size the list gave must still match.
      const auto earlierName = [&](const QStringList &Names) {
        return std::any_of(Names.cbegin(), Names.cend(),
                           [&](const QString &N) { return NameKey(N) == NameKey(PeerName); });
      };
      const bool earlier = earlierName(D.FAskedBefore) || earlierName(D.FPeerNamesBefore);
      if (earlier || !ShortNameOf(PeerName, FAsked) || (FListed > 0 && Size >= 0 && Size != FListed)) {
        Aside(PeerName);
        FForeign = true;
        Bytes = 0;
        PeerSize = Size;
        return 0;
      }
      FDoubt = true;
      FDoubtName = PeerName;
    }
    QString target = FFirst, sameAs = FFirstSameAs;
    if (!PeerName.isEmpty()) PeerNames << PeerName;
    FPeer = PeerName;
    // A file of a named item is its own only when its sender names it so (or in a form senders
    // give it) and its name can be no other listed file; a file named otherwise is kept under its
    // sender's name and is no arrival of it.
    FOwn = !FWildcards && !FOwnCame &&
           (PeerName.isEmpty() ? FFiles == 0
                               : PeerNameOf(PeerName, Size, AskedName(), FListed, !FItem.Number.isEmpty(),
                                            D.FRecord->Listed));
    if (!FWildcards && !PeerName.isEmpty() && !FOwn && !FOwnCame && FFiles == 0)
      D.Log(u"Download Note"_s, u"The sender named its file \"%1\" where \"%2\" was asked for: it is kept under its "
                                u"own name, and \"%2\" has not arrived"_s.arg(PeerName, AskedName()));
    if (FWildcards ? FFiles > 0 || !PeerName.isEmpty() : !FOwn) {
      QString why;
      QString safe = PeerName.isEmpty() ? QString() : SafePeerFileName(PeerName, why);
      if (safe.isEmpty()) {
        if (!why.isEmpty()) D.Log(u"Download Error"_s, why);
        const QFileInfo fi(FFirst);
        safe = fi.completeBaseName() + u'_' + QString::number(FFiles + 1) +
               (fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix());
      }
      target = D.FilePath() + safe;
      sameAs.clear();
      const QFileInfo fi(target);
      if (fi.exists() && fi.size() == 0) RecycleFile(target, false);
      if (QFile::exists(target) || D.FDownloadedFiles.contains(target) || FTaken.contains(target)) {
        if (QFile::exists(target)) sameAs = target;
        target = FreeName(target, FTaken + D.FDownloadedFiles);
      }
    }
    ++FFiles;
    Bytes = 0;
    PeerSize = Size;
    FTaken << target;
    FTarget = target;
    FSameAs = sameAs;
    FPart = target + u".part"_s;
    const QString folder = QFileInfo(FPart).path();
    if (!QDir().mkpath(folder)) {
      Error = FileError = u"Unable to create directory: \"%1\""_s.arg(folder);
      D.Log(u"Rejected Download"_s, target + u": File Exists"_s);
      return -1;
    }
    if (QFile::exists(FPart)) RecycleFile(FPart, false); // a fresh ".part"
    FFile.setFileName(FPart);
    FPending.clear();
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
      Error = FileError = u"Unable to create file \"%1\": %2"_s.arg(FPart, FFile.errorString());
      return -1;
    }
    D.Log(u"Initializing Download"_s, FPart);
    return 0;
  }

  bool WriteData(QByteArrayView Data, QString &Error) override {
    if (FForeign) return true;
    FPending.append(Data);
    Bytes += Data.size();
    if (FPending.size() >= kWriteChunk && !WritePending()) {
      Error = FileError = u"Unable to write \"%1\": %2"_s.arg(FPart, FFile.errorString());
      return false;
    }
    return true;
  }

  bool EndFile(bool Complete, QString &Error) override {
    if (std::exchange(FForeign, false)) return true;
    if (!FFile.isOpen()) return true;
    const bool flushed = WritePending() && FFile.flush();
    FFile.close();
    if (!flushed) {
      Error = FileError = u"Unable to write \"%1\": %2"_s.arg(FPart, FFile.errorString());
      return false;
    }
    if (!Complete) {
      D.Log(u"Download Error"_s, FPart + u": incomplete, kept as it is"_s);
      return true;
    }
    if (std::exchange(FDoubt, false) && FListed > 0 && Bytes != FListed) {
      // a shortened name, not the size listed: not this item's
      RecycleFile(FPart, false);
      FTaken.removeAll(FTarget);
      PeerNames.removeAll(FDoubtName);
      --FFiles;
      FOwn = false;
      FTarget.clear();
      Aside(FDoubtName);
      return true;
    }
    if ((FWildcards ? FFiles == 1 : FOwn) && FListed > 0 && Bytes < FListed) {
      // the item's file, ended short of the size the list gave (a capture too, whether its sender
      // fell silent or said its end): it stays ".part", and fails
      Error = u"The file ended after %1 of the %2 bytes the instrument's file list gave"_s.arg(Bytes).arg(FListed);
      D.Log(u"Download Error"_s, FPart + u": "_s + Error);
      return false;
    }
    if ((FWildcards ? FFiles == 1 : FOwn) && FListed > 0 && Bytes > FListed && D.FProtocolIndex == kAsciiCapture)
      // never cut at the size listed: the instrument may still have been logging
      D.Log(u"Download Note"_s, u"%1 holds %2 bytes, more than the %3 the instrument's file list gave: the instrument "
                                u"sent more than it listed; every byte is kept"_s.arg(LastPathElement(FTarget))
                                    .arg(Bytes)
                                    .arg(FListed));
    if (LastPathElement(FTarget).isEmpty()) {
      QString name;
      if (!SaveFileDialog(name, u"Capture Data into"_s, u"Text Files (*.txt;*.csv)|*.txt;*.csv"_s, 1, u".txt"_s,
                          D.FilePath(), true)) {
        SaveCancelled = true;
        Error = u"Download save cancelled"_s;
        return false;
      }
      FTarget = name;
    }
    if (!FSameAs.isEmpty()) {
      if (const QString same = SameFileHere(FPart, FSameAs); !same.isEmpty()) {
        RecycleFile(FPart, false);
        D.Log(u"Rejected Download"_s, same + u": File Exists"_s);
        if (FWildcards || FOwn) ++Arrived;
        // received whole and compared byte for byte: the copy here holds what came
        Saved(same);
        return true;
      }
    }
    if (QFile::exists(FTarget) && BackupFile(FTarget).isEmpty()) {
      Error = FileError = u"Unable to Backup File:\n"_s + FTarget;
      return false;
    }
    if (!MoveFileAs(FPart, FTarget)) {
      Error = FileError = u"Unable to rename \"%1\" to \"%2\""_s.arg(FPart, FTarget);
      return false;
    }
    D.FDownloadedFiles << FTarget;
    D.Log(u"Completed Download"_s, FTarget);
    ++Completed;
    if (FWildcards || FOwn) ++Arrived;
    Saved(FTarget);
    return true;
  }

private:
  // The file is written in large pieces: one write for many packets, not one every few.
  static constexpr qsizetype kWriteChunk = 256 * 1024;
  bool WritePending() {
    const bool ok = FPending.isEmpty() || FFile.write(FPending) == FPending.size();
    FPending.resize(0); // its room kept for the next piece
    return ok;
  }

  // The record learns which file asked for arrived at Path: this item's own, or for a whole memory
  // the listed file the sender's name gives (or, for a name its sender shortened, the one listed
  // file of that size it can only be).
  void Saved(const QString &Path) {
    const QString peer = FPeer;
    if (!FWildcards) {
      if (!FOwn) {
        D.FRecord->Others << Path; // a further file of the item's batch, or one its sender named otherwise
        return;
      }
      FOwnCame = true;
      TDownloadRecord::TFile *f = D.RecordOf(FItem);
      f->PeerName = peer;
      f->Path = Path;
      f->Bytes = Bytes;
      f->Written = true;
      return;
    }
    TDownloadRecord::TFile *match = ListedFileOf(*D.FRecord, FItem.Text, peer, Bytes, Path,
                                                 [this](const QString &Note) { D.Log(u"Download Note"_s, Note); });
    if (!match) {
      D.FRecord->Others << Path;
      return;
    }
    match->PeerName = peer;
    match->Path = Path;
    match->Bytes = Bytes;
    match->Written = true;
  }

  QString AskedName() const { return FItem.Asked.isEmpty() ? LastPathElement(FFirst) : FItem.Asked; }
  void Aside(const QString &PeerName) {
    ++SetAside;
    D.Log(u"Rejected Download"_s, u"The instrument sent \"%1\" where \"%2\" was asked for: a copy of an earlier "
                                  u"command, sent again, drew it; set aside"_s.arg(PeerName, FAsked));
  }

  TksDownload &D;
  const TksDownload::TItem FItem;
  const QString FFirst, FFirstSameAs;
  const QString FAsked; // the file the command asked for, checked once a command went twice
  const int64_t FListed; // its size as the file list gave it, 0 unknown
  const bool FWildcards;
  bool FForeign = false; // the file being received is another item's: dropped as it comes
  bool FDoubt = false;   // a shortened name: its bytes decide at its end
  QString FPeer;         // the name the sender gave the file being received
  bool FOwn = false;     // the file being received is the named item's own
  bool FOwnCame = false; // the named item's own file arrived
  QString FDoubtName;
  int FFiles = 0;
  QStringList FTaken;
  QString FTarget, FSameAs, FPart;
  QFile FFile;
  QByteArray FPending; // taken, not yet written
};

namespace {
// An instrument that starts one sender per download command takes the next command only once that
// sender has let go of the line; bytes that reach the sender are lost. C-Kermit keeps the line about
// half a second after its last packet was answered, lrzsz's senders less: the next command waits
// until the line has been quiet for this long, or until the instrument's prompt came.
constexpr uint64_t kSenderGuardMs = 1000;
// A command that began no transfer in the item's whole time-out, and whose echo never came, went to
// a sender that still held the line, or to an instrument not yet listening: it is sent once more.
// Never sooner: an instrument may load its sender for seconds, and a command that reached a sender
// as it began would cut it. Nor while the line is busy: a sender that has begun answers our
// receiver's requests, which go out more often than this.
constexpr int kCommandSends = 2;
constexpr uint64_t kQuietBeforeAgainMs = 6000;
// Sent again only with a protocol that names the file it carries: a copy of the command that the
// instrument kept and ran later draws a transfer that is known by its name, never taken for the next
// file. A capture may begin late, and XMODEM names nothing: their commands are never repeated.
bool NamesItsFiles(int ProtocolIndex) { return ProtocolIndex >= 5 && ProtocolIndex <= 8; }

// The instrument's refusal of the download command: a whole line of its answer that says ERROR,
// or the NAK with which an instrument in ACK mode refuses a command.
bool Refusal(const QByteArray &Answer, bool Nak = true) {
  if (Nak && Answer.trimmed().startsWith(char(0x15))) return true;
  const qsizetype end = std::max(Answer.lastIndexOf('\r'), Answer.lastIndexOf('\n'));
  for (const QByteArray &line : Answer.left(std::max<qsizetype>(end, 0)).split('\n'))
    if (line.trimmed().toUpper().startsWith("ERROR")) return true;
  return false;
}
} // namespace

std::unique_ptr<TTransferReceiver> TksDownload::MakeReceiver(TTransferSink &Sink) const {
  switch (FProtocolIndex) {
  case 1:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::Xmodem);
  case 2:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::XmodemCRC);
  case 3:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::Xmodem1K);
  case 4:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::Xmodem1KG);
  case 5:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::Ymodem);
  case 6:
    return std::make_unique<TXYModemReceiver>(Sink, TXYModemKind::YmodemG);
  case 7:
    return std::make_unique<TZmodemReceiver>(Sink);
  case 8: {
    // The longest packets Kermit allows: with the window full, twice the data in flight of the
    // 4,000-byte packets C-Kermit asks for, so a receiver woken late holds the sender up half as often.
    TKermitOptions o;
    o.MaxPacket = 9024;
    return std::make_unique<TKermitReceiver>(Sink, o);
  }
  case kAsciiCapture:
    return std::make_unique<TAsciiReceiver>(Sink);
  default:
    throw EDownload_FileError(u"Download Protocol not defined"_s);
  }
}

// The input is emptied before the command, never after it: what the instrument sends once the
// command went out is the answer, and an instrument may begin at once.
void TksDownload::SendCommand(const QString &Command) {
  Log(u"Sending"_s, Command);
  const QByteArray bytes = (Command + u"\r\n"_s).toLatin1();
  DelayWithMessages(200);
  Purge();
  QString error;
  if (FLineDelay == 0 && FCharDelay == 0) {
    if (!WriteLine(bytes, error)) throw EDownload_PortError(u"Download Failed: "_s + error);
  } else {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      if (!WriteLine(bytes.mid(i, 1), error)) throw EDownload_PortError(u"Download Failed: "_s + error);
      if (i + 1 < bytes.size()) DelayWithMessages(int(bytes[i] == 10 || bytes[i] == 16 ? FLineDelay : FCharDelay));
    }
  }
}

bool TksDownload::WriteLine(QByteArrayView Bytes, QString &Error) {
  const bool ok = FPortDevice->Write(Bytes, Error);
  FLineTraffic = Clock().Milliseconds();
  return ok;
}

// Stops an instrument that still sends after a failed transfer.
void TksDownload::StopSender() {
  if (!FPortDevice || !FPortDevice->IsOpen()) return;
  const QByteArray can(25, char(24));
  QString error;
  for (int i = 0; i < 2 && error.isEmpty(); ++i) {
    WriteLine(can, error);
    DelayWithMessages(100);
    WriteLine("\r\n", error);
    DelayWithMessages(100);
  }
  Purge();
}

// The sender of the item before may still hold the instrument's line, and its end may not show
// on the line: the next command waits for the instrument's prompt, when it gives one, or until the
// line has been quiet for the guard time (a line that never goes quiet, not beyond the time-out).
void TksDownload::SettleLine() {
  if (!FPortDevice || !FPortDevice->IsOpen()) return;
  const QByteArray prompt = FPrompt.trimmed().toLatin1();
  const uint64_t limit = uint64_t(std::max(1, FTimeOut)) * 1000;
  const uint64_t start = Clock().Milliseconds();
  for (uint64_t now = start; !FCancelRequested && FLost.isEmpty() && now - start < limit; now = Clock().Milliseconds()) {
    if (now - std::min(now, FLineTraffic) >= kSenderGuardMs) break;
    if (!prompt.isEmpty() && FSinceTransfer.trimmed().endsWith(prompt)) break; // it listens again
    DelayWithMessages(10);
  }
}

int TksDownload::DownloadWithKitProtocol(TItem &Item) {
  FDownload_FileName = Item.Target;
  // an item of wildcards is saved under its senders' names: its target is no file of its own
  const QString downloading = HasWildcards(Item.Text) ? FFilePath + Item.Text : Item.Target;
  Log(u"Downloading"_s, downloading);
  if (FCommandSent) SettleLine();
  TellLateSender();
  if (FCommandSent && !FDownLoad_Command.isEmpty() && FPortDevice->IsOpen()) {
    // What reached the instrument's command line after the last sender ended (a request that
    // found it gone) would stand before the next command: a line end closes that line, and its
    // answer passes, so the command starts on a clean one.
    QString error;
    FSinceTransfer.clear();
    if (!WriteLine("\r\n", error)) throw EDownload_PortError(u"Download Failed: "_s + error);
    SettleLine();
  }
  DelayWithMessages(int(FLineDelay));
  Purge();

  // Once a command went twice in this run, the instrument may run the copy later: each file must
  // then be the one its command asked for.
  const QString itemFile = LastPathElement(Item.SameAs.isEmpty() ? Item.Target : Item.SameAs);
  const QString asked =
      FResent && FDownLoad_Command.contains(u"%FILENAME%"_s, Qt::CaseInsensitive) ? itemFile : QString();
  TDownloadSink sink(*this, Item, asked);
  std::unique_ptr<TTransferReceiver> rx;
  TPortDevice *port = FPortDevice.get();
  // from the command on, every byte is kept; the receiver takes them once it has started
  const QString command = FDownLoad_Command.isEmpty() ? QString() : ExpandCommand(Item, true);
  const bool again = !command.isEmpty() && NamesItsFiles(FProtocolIndex);
  std::optional<TAnswerFilter> echo;
  QByteArray early, answer; // answer: what the instrument said to the command before any transfer
  bool started = false;
  bool lineSent = false; // a line of ours went after the command: what comes later may answer it instead
  // XMODEM's start request is a NAK, which an instrument that echoes gives back: a NAK is a
  // refusal there only when it came before our request
  bool nakFirst = false;
  int sends = 0;
  uint64_t sent = 0; // when the command went out
  auto send = [&](const QByteArray &Bytes) {
    QString error;
    if (!Bytes.isEmpty() && port->IsOpen() && !WriteLine(Bytes, error) && FLost.isEmpty()) FLost = error;
    if (Bytes.contains('\r') || Bytes.contains('\n')) lineSent = true;
  };
  QObject context;
  QObject::connect(port, &TPortDevice::Received, &context, [&](const QByteArray &Bytes) {
    const QByteArray data = echo->Take(Bytes);
    if (!lineSent && !sink.Begun() && !sink.Foreign() && !rx->BlocksTaken() && answer.size() < 4096) answer += data;
    if (!started && Refusal(answer)) nakFirst = true;
    if (!started)
      early += data;
    else if (rx->State() == TTransferState::Running && !data.isEmpty())
      send(rx->Receive(data, Clock().Milliseconds()));
  });
  const uint64_t limit = uint64_t(std::max(1, FTimeOut)) * 1000; // the item's time-out
  // the command, and a fresh receiver for what it draws
  const auto receiver = [&] {
    rx = MakeReceiver(sink);
    // a sender may load the next file of a batch for as long as the item's time-out
    rx->SetTimeouts(TTransferTimeouts{364, 2, 364, int((limit * 1092 + 59999) / 60000)});
    // XMODEM gives no size: the file list's, where it gave one, ends the file before its padding
    if (auto *xmodem = dynamic_cast<TXYModemReceiver *>(rx.get()); xmodem && Item.Size > 0)
      xmodem->SetListedSize(Item.Size);
  };
  const auto ask = [&] {
    receiver();
    echo.emplace(command.toLatin1(), FPrompt.toLatin1());
    early.clear();
    answer.clear();
    nakFirst = false;
    lineSent = false;
    started = false;
    if (command.isEmpty()) return;
    SendCommand(command);
    FCommandSent = true;
    sent = Clock().Milliseconds();
    ++sends;
    // The instrument starts its sender before our start request; what it sends meanwhile is kept.
    // A sender that has spoken runs already: it is answered at once.
    if (!rx->SenderBegins()) ksLink::WaitWithMessages(400, [&] { return !rx->SenderSpoke(early) && !Refusal(answer); });
  };
  const auto start = [&] {
    // a refused command started no sender: a request would go to the instrument's command line
    if (!command.isEmpty() && Refusal(answer)) return;
    send(rx->Start(Clock().Milliseconds()));
    started = true;
    if (!early.isEmpty() && rx->State() == TTransferState::Running)
      send(rx->Receive(std::exchange(early, QByteArray()), Clock().Milliseconds()));
  };
  ask();
  // The status box: the message to read (with no command it tells the user what to start), and
  // Cancel. The item ends with the transfer's own result either way.
  const QString text = FDownload_Message.isEmpty() ? u"Download Status\nDownloading "_s + LastPathElement(Item.Target)
                                                   : FDownload_Message;
  std::unique_ptr<TWaitBox> box = Dialogs().ShowWaitBox(text, mtConfirmation, Btn(mbCancel));

  FDownload_Received = Clock().Milliseconds();
  FDownloading = true;
  bool silent = false, cancelled = false, refused = false;
  const uint64_t begun = Clock().Milliseconds();
  uint64_t shown = begun;
  // the status window, refreshed once a second (a box that carries the message keeps it)
  const auto status = [&] {
    if (!box || !FDownload_Message.isEmpty()) return;
    const int64_t size = sink.PeerSize > 0 ? sink.PeerSize : sink.Completed == 0 && Item.Size > 0 ? Item.Size : 0;
    const QString target = sink.Current().isEmpty() ? Item.Target : sink.Current();
    QString counts = u"Files complete: %1"_s.arg(sink.Completed);
    if (rx->HasBlocks()) counts.prepend(u"Blocks: %1   Errors: %2   "_s.arg(rx->BlocksTaken()).arg(rx->ErrorsSeen()));
    box->SetText(DownloadStatusText(target, sink.Bytes, size, counts, Clock().Milliseconds() - begun, QString()));
  };
  // A transfer that was set aside ended as its sender ends it: the item's own file may follow it
  // (the instrument ran the copy first), and is waited for within the item's time-out from there.
  const auto afterAside = [&] {
    if (rx->State() != TTransferState::Done || sink.SetAside == 0 || sink.Arrived > 0 || !sink.FileError.isEmpty() ||
        !FLost.isEmpty() || FCancelRequested)
      return false;
    Log(u"Downloading"_s, downloading);
    receiver();
    start();
    sent = FDownload_Received = Clock().Milliseconds();
    // the commands sent while the instrument was busy with it may have reached its sender: the
    // item's own may go once more, when nothing comes in its time-out
    sends = std::min(sends, kCommandSends - 1);
    return true;
  };
  start();
  while (rx->State() == TTransferState::Running || afterAside()) {
    DelayWithMessages(10);
    if (rx->State() != TTransferState::Running) continue;
    if (!FLost.isEmpty()) break;
    if (FCancelRequested || (box && !box->Showing())) {
      cancelled = true;
      send(rx->Cancel());
      break;
    }
    if (Clock().Milliseconds() - shown >= 1000) {
      shown = Clock().Milliseconds();
      status();
    }
    // read after the refresh: data that came while the window was drawn is newer than a time read before
    const uint64_t now = Clock().Milliseconds();
    const bool transferBegun = sink.Begun() || sink.Foreign() || rx->BlocksTaken() > 0;
    if (!transferBegun && !command.isEmpty() && Refusal(answer, nakFirst || FProtocolIndex != 1)) {
      // The instrument said no: there is no sender, and every request would go to its command line.
      refused = true;
      break;
    }
    if (again && sends < kCommandSends && !transferBegun && !echo->Echoed() && now - sent > limit &&
        now - FDownload_Received >= kQuietBeforeAgainMs) {
      // No transfer in the whole time-out since the command: it went to a sender that still held
      // the line. A line end first closes what our requests left on the instrument's command line;
      // the receiver that waited is dropped without a word (its cancel would go to the command line too).
      started = false; // what the instrument says to it is no transfer
      FResent = true;
      send("\r\n");
      SettleLine();
      Purge();
      ask();
      start();
      FDownload_Received = Clock().Milliseconds();
      continue;
    }
    const QByteArray answer = rx->Tick(now);
    if (rx->State() == TTransferState::TimedOut && !command.isEmpty() && !transferBegun && now - sent <= limit) {
      // The receiver gave up asking, but no transfer has begun: a sender may still begin within
      // the item's time-out. A fresh receiver asks on; what the old one would say to end the
      // transfer could reach a sender as it starts, and is never sent.
      receiver();
      start();
      continue;
    }
    send(answer);
    if (rx->State() == TTransferState::Running && now - FDownload_Received > limit) {
      silent = true;
      send(rx->Cancel());
      break;
    }
  }
  FAskedBefore << itemFile;
  FPeerNamesBefore << sink.PeerNames;
  FDownloading = false;
  FEndedUnsaid = rx->State() == TTransferState::Done && rx->EndedUnsaid();
  FLateBytes = 0;
  FSinceTransfer.clear(); // the prompt that tells the next command may go comes after this
  box.reset();
  QObject::disconnect(port, nullptr, &context, nullptr);

  FDetail = rx->Error();
  if (!FDetail.isEmpty() && NamesItsFiles(FProtocolIndex) && !HasWildcards(Item.Text) && sink.Arrived == 0)
    FDetail += u": \"%1\" did not arrive"_s.arg(itemFile);
  int result = -1;
  if (sink.SaveCancelled) throw EDownload_Cancelled(u"Download save cancelled"_s);
  if (!sink.FileError.isEmpty()) {
    Log(u"Download Error"_s, sink.FileError);
    StopSender();
    throw EDownload_FileError(sink.FileError);
  }
  if (!FLost.isEmpty()) {
    Log(u"Download Error"_s, FLost);
    throw EDownload_PortError(u"Download Failed: the line to %1 was lost (%2)"_s.arg(Port(), FLost));
  }
  if (refused) {
    QByteArray said = answer.trimmed();
    said.replace('\x15', "NAK");
    const QString why =
        u"The instrument refused the download command \"%1\": %2"_s.arg(command, QString::fromLatin1(said).simplified());
    Log(u"Download Error"_s, why);
    throw EDownload_PortError(u"Download Failed: "_s + why);
  }
  if (silent) {
    Log(u"Download Error"_s, u"Instrument timed-out during download"_s);
    StopSender();
    throw EDownload_PortError(u"Instrument timed-out during download"_s);
  }
  switch (rx->State()) {
  case TTransferState::Done:
    result = 0;
    // a batch that ended without the file the item named: the download is not complete
    if (NamesItsFiles(FProtocolIndex) && !HasWildcards(Item.Text) && sink.Arrived == 0) {
      FDetail = u"\"%1\" did not arrive: the sender ended without it"_s.arg(itemFile);
      result = -3;
    }
    break;
  case TTransferState::Cancelled:
    result = cancelled ? -2 : -1;
    break;
  case TTransferState::TimedOut:
    result = -4;
    break;
  default:
    result = -3;
    break;
  }
  if (result != 0) {
    Log(u"Download Error"_s, FDetail);
    StopSender();
  }
  return result;
}
