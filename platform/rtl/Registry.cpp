#include "Registry.h"
#include "Dialogs.h"
#include "Streams.h"
#include "SysUtils.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A file's identity, size and times: a change by another program changes it.
QString StampOf(const struct stat &st) {
  return QStringLiteral("%1/%2/%3/%4.%5/%6.%7")
      .arg(qulonglong(st.st_dev))
      .arg(qulonglong(st.st_ino))
      .arg(qlonglong(st.st_size))
      .arg(qlonglong(st.st_mtim.tv_sec))
      .arg(qlonglong(st.st_mtim.tv_nsec))
      .arg(qlonglong(st.st_ctim.tv_sec))
      .arg(qlonglong(st.st_ctim.tv_nsec));
}

namespace {
const QString kSignature = QStringLiteral("; Kestrane settings 1");
const QString kEnd = QStringLiteral("; end");
int gLockWaitMs = 10000;
const int kPollMs = 2;          // between attempts at the lock
const int kYieldMs = 1000;      // the longest a program stands back for a waiting one
const int kNoteRefreshMs = 250; // a waiter's note older than four of these is stale

// The waiter named by the note beside the lock ("<pid> <instance>"); empty when none.
QByteArray NoteOwner(const QString &note) {
  QFile f(note);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().trimmed();
}

// Whether a program other than `me` waits for the lock: its note is fresh and its process alive.
bool OtherWaiter(const QString &note, const QByteArray &me) {
  const QByteArray owner = NoteOwner(note);
  if (owner.isEmpty() || owner == me) return false;
  const QFileInfo info(note);
  if (info.lastModified().msecsTo(QDateTime::currentDateTime()) > 4 * kNoteRefreshMs) return false;
  const qint64 pid = owner.split(' ').value(0).toLongLong();
  return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

QString &FolderOverride() {
  static QString folder;
  return folder;
}

// Characters that would end or mislead a line are written as "%HH".
QString Escape(const QString &s, QStringView extra) {
  QString r;
  r.reserve(s.size());
  for (QChar c : s) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'%' || extra.contains(c))
      r += u'%' + QStringLiteral("%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
    else
      r += c;
  }
  return r;
}

bool Unescape(QStringView s, QString &out) {
  out.clear();
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false; // never written raw
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i + 2 >= s.size() || !isxdigit(uchar(s[i + 1].toLatin1())) || !isxdigit(uchar(s[i + 2].toLatin1())))
      return false;
    const uint code = s.mid(i + 1, 2).toUInt(nullptr, 16);
    out += QChar(char16_t(code));
    i += 2;
  }
  return true;
}

// The path parts joined by single backslashes.
QString JoinKey(const QString &a, const QString &b) {
  QStringList parts;
  for (const QString &s : {a, b})
    for (const QString &p : s.split(u'\\', Qt::SkipEmptyParts))
      parts << p;
  return parts.join(u'\\');
}

// What stands where the lock file goes: a folder, a pipe whose open would hold the program, or a
// link to something (no program makes its lock a link). Looked at without following a link: a
// link to nothing is no program's lock, and is taken (OrphanLock). Empty when nothing, a lock file
// or a link to nothing does.
QString LockInTheWay(const QString &lock) {
  const QByteArray name = QFile::encodeName(lock);
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    return ::stat(name.constData(), &target) == 0 ? QStringLiteral("it is a link, not a lock file") : QString();
  }
  if (S_ISDIR(st.st_mode)) return QStringLiteral("it is a folder");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
  return {};
}

// A lock file no live program can hold: a link to nothing, or a file that names no process (what
// a kill between its creation and its first write leaves). QLockFile would wait its stale time for
// those (a link: for ever). A live program flocks its lock file from the moment it makes it, before
// it writes its name, so a file is removed only while this program holds that flock and the name
// still leads to it; anything that stops the removal other than the flock is said at once. The
// flock comes a moment after the file: an unflocked file younger than that moment is left alone.
enum class TOrphan { None, Removed, Stuck };
const int kUnflockedLockMs = 250;

// How long ago the file was last changed, in milliseconds.
qint64 AgeMs(const struct stat &st) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (qint64(now.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000 + (qint64(now.tv_nsec) - qint64(st.st_mtim.tv_nsec)) / 1000000;
}

TOrphan OrphanLock(const QLockFile &Lock, QString &Why) {
  const QString lock = Lock.fileName();
  const QByteArray name = QFile::encodeName(lock);
  const auto stuck = [&](int error) {
    Why = QStringLiteral("a lock file no program holds cannot be removed: %1")
              .arg(QString::fromLocal8Bit(std::strerror(error)));
    return TOrphan::Stuck;
  };
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return TOrphan::Removed; // gone meanwhile: try again
  if (S_ISLNK(st.st_mode)) {
    // A link holds no flock: the removers take the folder's, so none removes the lock a program
    // made after another removed the link.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(lock).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return stuck(errno);
    TOrphan result = TOrphan::None; // another program is removing it
    struct stat again {}, target {};
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0)
      result = errno == EWOULDBLOCK || errno == EINTR ? TOrphan::None : stuck(errno);
    else if (::lstat(name.constData(), &again) != 0 || !S_ISLNK(again.st_mode) || ::stat(name.constData(), &target) == 0)
      result = TOrphan::Removed; // no longer a link to nothing: looked at again
    else
      result = ::unlink(name.constData()) == 0 || errno == ENOENT ? TOrphan::Removed : stuck(errno);
    ::close(folder);
    return result;
  }
  if (!S_ISREG(st.st_mode)) return TOrphan::None; // LockInTheWay says what it is
  qint64 pid = 0;
  QString host, program;
  if (Lock.getLockInfo(&pid, &host, &program)) return TOrphan::None; // QLockFile judges a named one
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? TOrphan::Removed : stuck(errno);
  TOrphan result = TOrphan::None; // held: its maker lives and has not yet written its name
  struct stat held {}, now {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    result = errno == EWOULDBLOCK || errno == EINTR ? TOrphan::None : stuck(errno);
  else if (::fstat(fd, &held) != 0)
    result = stuck(errno);
  else if (::lstat(name.constData(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
    result = TOrphan::Removed; // another program removed it meanwhile: looked at again
  else if (Lock.getLockInfo(&pid, &host, &program) || std::abs(AgeMs(held)) < kUnflockedLockMs)
    result = TOrphan::None;
  else
    result = ::unlink(name.constData()) == 0 || errno == ENOENT ? TOrphan::Removed : stuck(errno);
  ::close(fd); // the flock is let go only once the file is gone
  return result;
}

// Why the lock file could not be created, in the system's words (a read-only folder, a full
// disk): QLockFile keeps the reason to itself, so the creation is tried again to hear it.
// Empty when a lock file stands there by then (another program made it meanwhile).
QString LockFault(const QString &lock, QLockFile::LockError error) {
  const QByteArray name = QFile::encodeName(lock);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? QString() : QString::fromLocal8Bit(std::strerror(errno));
  const QByteArray probe(64, '\n'); // as much as a lock file holds
  const bool written = ::write(fd, probe.constData(), size_t(probe.size())) == probe.size();
  const int why = errno;
  ::close(fd);
  ::unlink(name.constData());
  if (!written) return QString::fromLocal8Bit(std::strerror(why));
  return error == QLockFile::PermissionError ? QString::fromLocal8Bit(std::strerror(EACCES))
                                             : QStringLiteral("the folder is read-only or full");
}

QString StampOfPath(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("none");
  return StampOf(st);
}
} // namespace

QString SettingsFolder() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  const QString env = qEnvironmentVariable("KESTRANE_CONFIG_DIR");
  if (!env.isEmpty()) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Kestrane");
}

void SetSettingsFolder(const QString &Folder) { FolderOverride() = Folder; }

void TRegistryIniFile::SetLockWait(int Milliseconds) { gLockWaitMs = Milliseconds; }
int TRegistryIniFile::LockWait() { return gLockWaitMs; }

// ---- the stored keys and values ----

class TRegistryStore {
public:
  struct TValue {
    QString Name;
    char Type; // 's', 'i' or 'f'
    QString Text;
  };
  struct TKey {
    QString Path;
    QList<TValue> Values;
    int IndexOf(const QString &name) const {
      for (int i = 0; i < Values.size(); ++i)
        if (SameText(Values[i].Name, name)) return i;
      return -1;
    }
  };
  std::vector<TKey> Keys;
  QHash<QString, int> Index; // upper-case path -> position in Keys

  void Clear() {
    Keys.clear();
    Index.clear();
  }
  void Reindex() {
    Index.clear();
    for (int i = 0; i < int(Keys.size()); ++i)
      Index.insert(UpperCase(Keys[size_t(i)].Path), i);
  }
  TKey *Find(const QString &path) {
    const auto it = Index.constFind(UpperCase(path));
    return it == Index.cend() ? nullptr : &Keys[size_t(it.value())];
  }
  TKey &Ensure(const QString &path) {
    if (TKey *k = Find(path)) return *k;
    Keys.push_back(TKey{path, {}});
    Index.insert(UpperCase(path), int(Keys.size()) - 1);
    return Keys.back();
  }
  // Whether path is the key itself or one below it.
  static bool Within(const QString &keyPath, const QString &path) {
    return SameText(keyPath, path) ||
           (keyPath.size() > path.size() && keyPath[path.size()] == u'\\' && SameText(keyPath.left(path.size()), path));
  }

  // False for anything this program would not have written: a damaged or foreign file.
  bool Parse(const QByteArray &bytes) {
    Clear();
    if (bytes.isEmpty()) return true; // never written yet
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) return false;
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
      if (l.endsWith(u'\r')) l.chop(1);
    while (!lines.isEmpty() && lines.back().isEmpty())
      lines.removeLast();
    if (lines.size() < 2 || lines.front() != kSignature || lines.back() != kEnd) return false;
    TKey *key = nullptr;
    QString name, value;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
      const QString &l = lines[i];
      if (l.isEmpty()) continue;
      if (l.startsWith(u'[')) {
        if (!l.endsWith(u']') || !Unescape(QStringView(l).mid(1, l.size() - 2), name)) return false;
        key = &Ensure(name);
        continue;
      }
      const qsizetype eq = l.indexOf(u'=');
      if (!key || eq < 0 || eq + 2 >= l.size() || l[eq + 2] != u':') return false;
      const QChar type = l[eq + 1];
      if (type != u's' && type != u'i' && type != u'f') return false;
      if (!Unescape(QStringView(l).left(eq), name) || !Unescape(QStringView(l).mid(eq + 3), value)) return false;
      if (key->IndexOf(name) >= 0) return false;
      key->Values.append(TValue{name, char(type.unicode()), value});
    }
    return true;
  }

  QByteArray Bytes() const {
    QString text = kSignature + u'\n';
    for (const TKey &k : Keys) {
      text += u'[' + Escape(k.Path, u"[]") + QStringLiteral("]\n");
      for (const TValue &v : k.Values)
        text += Escape(v.Name, u"=[;") + u'=' + QChar(v.Type) + u':' + Escape(v.Text, u"") + u'\n';
    }
    text += kEnd + u'\n';
    return text.toUtf8();
  }
};

// ---- TFileLock ----

TFileLock::TFileLock(const QString &File) : FFile(File), FLockFile(std::make_unique<QLockFile>(File + QStringLiteral(".lock"))) {
  FLockFile->setStaleLockTime(30000);
}

TFileLock::~TFileLock() { Unlock(); }

QString TFileLock::LockFileName() const { return FLockFile->fileName(); }

bool TFileLock::Lock(int WaitMs) {
  if (FHeld) return true;
  FFault.clear();
  QDir().mkpath(QFileInfo(FFile).absolutePath());
  const QString note = FFile + QStringLiteral(".wait");
  const QByteArray me =
      QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(quintptr(this), 16);
  QElapsedTimer waited, noted;
  waited.start();
  bool waiting = false;
  for (;;) {
    if (!waiting && waited.elapsed() < kYieldMs && OtherWaiter(note, me)) {
      QThread::msleep(kPollMs);
      continue;
    }
    FFault = LockInTheWay(FLockFile->fileName());
    if (FFault.isEmpty()) {
      if (FLockFile->tryLock(0)) break;
      if (FLockFile->error() != QLockFile::LockFailedError)
        FFault = LockFault(FLockFile->fileName(), FLockFile->error());
      else if (OrphanLock(*FLockFile, FFault) == TOrphan::Removed)
        continue;
    }
    if (!FFault.isEmpty() || waited.elapsed() >= WaitMs) {
      if (waiting && NoteOwner(note) == me) QFile::remove(note);
      return false;
    }
    if ((!waiting || noted.elapsed() >= kNoteRefreshMs) && !OtherWaiter(note, me)) {
      QFile f(note);
      if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(me + '\n');
      waiting = true;
      noted.start();
    }
    QThread::msleep(kPollMs);
  }
  if (waiting && NoteOwner(note) == me) QFile::remove(note);
  FHeld = true;
  return true;
}

void TFileLock::Unlock() {
  if (!FHeld) return;
  FHeld = false;
  FLockFile->unlock();
}

QString TFileLock::Holder() const {
  qint64 pid = 0;
  QString host, program;
  if (!FLockFile->getLockInfo(&pid, &host, &program)) return {};
  return QStringLiteral("%1, process %2").arg(program.isEmpty() ? QStringLiteral("a program") : program).arg(pid);
}

struct TRegistryIniFile::TLock {
  explicit TLock(const QString &file) : File(file) {}
  TFileLock File;
  int Depth = 0;
};

// ---- TRegistryIniFile ----

TRegistryIniFile::TRegistryIniFile(const QString &RootKey, const QString &StoreFile)
    : TCustomIniFile(JoinKey(RootKey, QString())),
      FStoreFile(StoreFile.isEmpty() ? SettingsFolder() + QStringLiteral("/registry.ini") : StoreFile),
      FStore(std::make_unique<TRegistryStore>()), FLock(std::make_unique<TLock>(FStoreFile)) {
  Refresh();
}

TRegistryIniFile::TRegistryIniFile(const QString &RootKey, TMemoryOnly)
    : TCustomIniFile(JoinKey(RootKey, QString())), FMemoryOnly(true), FStore(std::make_unique<TRegistryStore>()),
      FLock(std::make_unique<TLock>(QString())) {}

std::unique_ptr<TRegistryIniFile> TRegistryIniFile::InMemory(const QString &RootKey) {
  return std::unique_ptr<TRegistryIniFile>(new TRegistryIniFile(RootKey, TMemoryOnly{}));
}

TRegistryIniFile::~TRegistryIniFile() = default; // the lock goes with it

QString TRegistryIniFile::FullKey(const QString &Section) const { return JoinKey(FileName(), Section); }

void TRegistryIniFile::Refresh() const {
  if (!FMemoryOnly && StampOfPath(FStoreFile) != FStamp) Load();
}

void TRegistryIniFile::Load() const {
  QFile f(FStoreFile);
  if (!f.exists()) {
    FStore->Clear();
    FStamp = QStringLiteral("none");
    return;
  }
  // A pipe would block the start and a device would be read without end.
  if (!QFileInfo(FStoreFile).isFile())
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". It is not a regular file").arg(FStoreFile));
  if (!f.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FStoreFile, f.errorString()));
  struct stat st {};
  ::fstat(f.handle(), &st);
  const QByteArray bytes = f.readAll();
  f.close();
  if (FStore->Parse(bytes)) {
    FStamp = StampOf(st);
    return;
  }
  // Damaged: set it aside under the lock, unless the other program has just replaced it.
  auto self = const_cast<TRegistryIniFile *>(this);
  QString aside;
  bool locked = true;
  try {
    self->Lock();
  } catch (const Exception &) {
    locked = false; // the file stays where it is
  }
  // With no lock to be made no change could reach the file either: the session keeps its
  // settings in memory, and the one notice says so.
  const QString fault = locked ? QString() : FLock->File.Fault();
  if (!fault.isEmpty()) self->KeepInMemory();
  if (locked) try {
      if (StampOfPath(FStoreFile) != StampOf(st)) {
        self->Unlock();
        Load();
        return;
      }
      const QString base = FStoreFile + QStringLiteral(".corrupt-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
      aside = base;
      for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
      if (!QFile::rename(FStoreFile, aside)) aside.clear();
    } catch (...) {
      self->Unlock();
      throw;
    }
  FStore->Clear();
  FStamp = StampOfPath(FStoreFile);
  if (locked) self->Unlock();
  Dialogs().MessageDlg(
      aside.isEmpty()
          ? QStringLiteral("The settings file \"%1\" is damaged and could not be set aside. Default settings are used.")
                    .arg(QDir::toNativeSeparators(FStoreFile)) +
                (fault.isEmpty() ? QString()
                                 : QStringLiteral("\nIts lock file \"%1\" cannot be created (%2): changes to the "
                                                  "settings are not saved.")
                                       .arg(QDir::toNativeSeparators(FLock->File.LockFileName()), fault))
          : QStringLiteral("The settings file \"%1\" is damaged. It was kept as \"%2\" and default settings are used.")
                .arg(QDir::toNativeSeparators(FStoreFile), QDir::toNativeSeparators(aside)),
      mtWarning, Btn(mbOK));
}

void TRegistryIniFile::Lock(int WaitMs) {
  if (FLock->Depth++ > 0 || FMemoryOnly) return;
  if (FLock->File.Lock(WaitMs < 0 ? LockWait() : WaitMs)) return;
  FLock->Depth = 0;
  if (!FLock->File.Fault().isEmpty())
    throw EWriteError(QStringLiteral("Cannot create the lock file \"%1\" of the settings file: %2.")
                          .arg(QDir::toNativeSeparators(FLock->File.LockFileName()), FLock->File.Fault()));
  throw EWriteError(QStringLiteral("Cannot lock the settings file \"%1\": another program holds it.")
                        .arg(QDir::toNativeSeparators(FStoreFile)));
}

TRegistryIniFile::TAccess TRegistryIniFile::Access(int WaitMs, QString *Why) {
  if (FMemoryOnly) return saReadOnly;
  try {
    Lock(WaitMs);
  } catch (const EWriteError &) {
    if (!FLock->File.Fault().isEmpty()) {
      if (Why) *Why = FLock->File.Fault();
      return saReadOnly;
    }
    if (Why) {
      const QString holder = FLock->File.Holder();
      if (!holder.isEmpty()) *Why = holder;
    }
    return saHeld;
  }
  Unlock();
  return saWritable;
}

void TRegistryIniFile::KeepInMemory() { FMemoryOnly = true; }

void TRegistryIniFile::Unlock() {
  if (FLock->Depth > 0 && --FLock->Depth == 0 && !FMemoryOnly) FLock->File.Unlock();
}

void TRegistryIniFile::Save() {
  if (FMemoryOnly) return;
  TMemoryStream m;
  m.WriteBuffer(FStore->Bytes());
  try {
    m.SaveToFile(FStoreFile);
  } catch (...) {
    FStamp.clear(); // memory and disk differ: read the file again next time
    throw;
  }
  FStamp = StampOfPath(FStoreFile);
}

void TRegistryIniFile::BeginUpdate() {
  if (FUpdateCount == 0) {
    Lock();
    try {
      Refresh();
    } catch (...) {
      Unlock();
      throw;
    }
    FDirty = false;
  }
  ++FUpdateCount;
}

void TRegistryIniFile::EndUpdate() {
  if (FUpdateCount <= 0 || --FUpdateCount > 0) return;
  try {
    if (FDirty) Save();
  } catch (...) {
    FDirty = false;
    Unlock();
    throw;
  }
  FDirty = false;
  Unlock();
}

void TRegistryIniFile::Change(const std::function<bool(TRegistryStore &)> &Apply) {
  BeginUpdate();
  try {
    if (Apply(*FStore)) FDirty = true;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TRegistryIniFile::FindValue(const QString &Section, const QString &Ident, TValueType &Type, QString &Text) const {
  Refresh();
  const TRegistryStore::TKey *k = FStore->Find(FullKey(Section));
  const int i = k ? k->IndexOf(Ident) : -1;
  if (i < 0) return false;
  const auto &v = k->Values[i];
  Type = v.Type == 'i' ? vtInteger : v.Type == 'f' ? vtFloat : vtString;
  Text = v.Text;
  return true;
}

void TRegistryIniFile::WriteValue(const QString &Section, const QString &Ident, TValueType Type, const QString &Text) {
  const QString path = FullKey(Section);
  const char type = Type == vtInteger ? 'i' : Type == vtFloat ? 'f' : 's';
  Change([&](TRegistryStore &s) {
    TRegistryStore::TKey &k = s.Ensure(path);
    const int i = k.IndexOf(Ident);
    if (i < 0) {
      k.Values.append({Ident, type, Text});
      return true;
    }
    auto &v = k.Values[i];
    if (v.Type == type && v.Text == Text) return false; // nothing to write
    v.Type = type;
    v.Text = Text;
    return true;
  });
}

QString TRegistryIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const {
  TValueType type;
  QString text;
  return FindValue(Section, Ident, type, text) ? text : Default;
}

void TRegistryIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value) {
  WriteValue(Section, Ident, vtString, Value);
}

int TRegistryIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const {
  TValueType type;
  QString text;
  int v;
  if (!FindValue(Section, Ident, type, text) || type == vtFloat) return Default;
  return TryStrToInt(text.trimmed(), v) ? v : Default;
}

void TRegistryIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value) {
  WriteValue(Section, Ident, vtInteger, QString::number(Value));
}

bool TRegistryIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value) {
  WriteInteger(Section, Ident, Value ? 1 : 0);
}

double TRegistryIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const {
  TValueType type;
  QString text;
  if (!FindValue(Section, Ident, type, text)) return Default;
  text = text.trimmed();
  if (!text.contains(u'.')) text.replace(u',', u'.');
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok ? v : Default;
}

void TRegistryIniFile::WriteFloat(const QString &Section, const QString &Ident, double Value) {
  WriteValue(Section, Ident, vtFloat, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

void TRegistryIniFile::ReadSection(const QString &Section, TStrings &Strings) const {
  Refresh();
  QStringList names;
  if (const TRegistryStore::TKey *k = FStore->Find(FullKey(Section)))
    for (const auto &v : k->Values)
      names << v.Name;
  Strings.SetStrings(names);
}

void TRegistryIniFile::ReadSections(TStrings &Strings) const {
  Refresh();
  const QString root = FileName();
  QStringList names;
  for (const auto &k : FStore->Keys) {
    if (!TRegistryStore::Within(k.Path, root) || k.Path.size() == root.size()) continue;
    const QString child = k.Path.mid(root.isEmpty() ? 0 : root.size() + 1).section(u'\\', 0, 0);
    bool known = false;
    for (const QString &n : names)
      known = known || SameText(n, child);
    if (!known) names << child;
  }
  Strings.SetStrings(names);
}

void TRegistryIniFile::ReadSectionValues(const QString &Section, TStrings &Strings) const {
  Refresh();
  QStringList lines;
  if (const TRegistryStore::TKey *k = FStore->Find(FullKey(Section)))
    for (const auto &v : k->Values)
      lines << v.Name + u'=' + v.Text;
  Strings.SetStrings(lines);
}

bool TRegistryIniFile::SectionExists(const QString &Section) const {
  Refresh();
  const QString path = FullKey(Section);
  for (const auto &k : FStore->Keys)
    if (TRegistryStore::Within(k.Path, path)) return true;
  return false;
}

bool TRegistryIniFile::ValueExists(const QString &Section, const QString &Ident) const {
  TValueType type;
  QString text;
  return FindValue(Section, Ident, type, text);
}

void TRegistryIniFile::EraseSection(const QString &Section) {
  const QString path = FullKey(Section);
  Change([&](TRegistryStore &s) {
    const auto n =
        std::erase_if(s.Keys, [&](const TRegistryStore::TKey &k) { return TRegistryStore::Within(k.Path, path); });
    if (n == 0) return false;
    s.Reindex();
    return true;
  });
}

void TRegistryIniFile::DeleteKey(const QString &Section, const QString &Ident) {
  const QString path = FullKey(Section);
  Change([&](TRegistryStore &s) {
    TRegistryStore::TKey *k = s.Find(path);
    const int i = k ? k->IndexOf(Ident) : -1;
    if (i < 0) return false;
    k->Values.removeAt(i);
    return true;
  });
}

// ---- TIniUpdate ----

TIniUpdate::TIniUpdate(TCustomIniFile *Ini) : FRegistry(dynamic_cast<TRegistryIniFile *>(Ini)) {
  if (FRegistry) FRegistry->BeginUpdate();
}

TIniUpdate::~TIniUpdate() noexcept(false) {
  if (!FRegistry) return;
  if (std::uncaught_exceptions() == 0) {
    FRegistry->EndUpdate();
    return;
  }
  try {
    FRegistry->EndUpdate();
  } catch (...) {
    // the error already on its way matters more
  }
}
