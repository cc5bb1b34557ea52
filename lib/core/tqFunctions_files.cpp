// Files, paths and temporary files.
#include "Classes.h"
#include "Clock.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "Streams.h"
#include "tqFunctions.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "0.0"
#endif

namespace {

// Turns every backslash into "/", so the helpers below only ever split on "/".
QString Internal(QString s) { return s.replace(u'\\', u'/'); }

// Covers the space and every C0 control character, including tab and newline.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 32; }

QString TrimControls(const QString &s) {
  int a = 0, b = s.size();
  while (a < b && IsBlankOrControl(s[a]))
    ++a;
  while (b > a && IsBlankOrControl(s[b - 1]))
    --b;
  return s.mid(a, b - a);
}

// Folder part with its trailing "/", name part, and extension (with its dot) of a path.
QString FolderPart(const QString &s) { return s.left(s.lastIndexOf(u'/') + 1); }
// A path without "/" is all name; one ending in "/" has an empty name.
QString NamePart(const QString &s) { return s.mid(s.lastIndexOf(u'/') + 1); }
// The dot must follow the last separator of either kind: "a.b/c" has no extension, "x.tar.gz"
// gives ".gz", and ".profile" is all extension.
QString ExtPart(const QString &s) {
  const int dot = s.lastIndexOf(u'.');
  return dot > s.lastIndexOf(u'/') && dot > s.lastIndexOf(u'\\') ? s.mid(dot) : QString();
}

QString WithoutTrailingSlashes(QString s) {
  while (s.endsWith(u'/'))
    s.chop(1);
  return s;
}

// "/./" is replaced in one pass, then doubled slashes are merged until none is left: "a//./b"
// gives "a/b".
QString ReduceSlashes(QString s) {
  s.replace(QStringLiteral("/./"), QStringLiteral("/"));
  while (s.contains(QStringLiteral("//")))
    s.replace(QStringLiteral("//"), QStringLiteral("/"));
  return s;
}

// Merges every run of c into one: "a___b" gives "a_b".
QString CollapseRuns(QString s, QChar c) {
  const QString two(2, c), one(1, c);
  while (s.contains(two))
    s.replace(two, one);
  return s;
}

// Lstat-style existence: a dangling link or a folder counts as something in the way.
bool Occupied(const QString &path) {
  struct stat st;
  // lstat does not follow a link, so a link counts as present even when its target is gone.
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Splits a cleaned path into its existing folder part and the rest, as the name cleaners need.
void SplitFolder(const QString &text, QString &folder, QString &name) {
  // NormalizeFolderPath yields the deepest existing folder. If the text does not start with that
  // folder's spelling, the whole text is treated as the name.
  folder = NormalizeFolderPath(text, false);
  QString t = text;
  // Several trailing slashes are reduced to one, so the name part keeps a single closing "/".
  if (t.endsWith(u'/')) t = WithoutTrailingSlashes(t) + u'/';
  if (!folder.isEmpty() && t.startsWith(folder)) {
    name = t.mid(folder.size());
  } else {
    folder.clear();
    name = t;
  }
}

// A Windows file mask: "*" any run, "?" one character, ASCII case ignored; "*.*" matches all.
bool MaskMatches(const QString &name, const QString &mask) {
  // The shortcut also matches names without any dot.
  if (mask == QStringLiteral("*.*")) return true;
  int n = 0, m = 0, starM = -1, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || AsciiUpper(mask[m]) == AsciiUpper(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM >= 0) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // Stars left at the end of the mask match the empty rest, so "abc*" matches "abc".
  while (m < mask.size() && mask[m] == u'*')
    ++m;
  return m == mask.size();
}

// ";"-separated list; a field in double quotes may hold ";"; empty fields and repeats dropped.
QStringList SplitList(const QString &text) {
  // SplitText is given ";" as its separator and the double quote as its quote character.
  // Duplicates are compared ignoring case, and the first spelling is kept.
  TStringList parts;
  SplitText(text, &parts, TSysCharSet{u';'}, u'"');
  QStringList out;
  for (const QString &f : parts.ToStringList())
    if (!f.isEmpty() && !out.contains(f, Qt::CaseInsensitive)) out << f;
  return out;
}

// Without an application object, or with an empty program name, a fixed stem is used instead.
QString ProgramBaseName() {
  if (QCoreApplication::instance()) {
    const QString n = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (!n.isEmpty()) return n;
  }
  return QStringLiteral("Quillet");
}

// Counts days from 1899-12-30 in local time and adds the fraction of the day: 1900-01-01 at noon
// gives 2.5.
TDateTime ToDateTime(const QDateTime &dt) {
  static const qint64 base = QDate(1899, 12, 30).toJulianDay();
  const QDateTime local = dt.toLocalTime();
  return double(local.date().toJulianDay() - base) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// Copies in 64 KiB chunks until a read returns nothing. It reports success only if that empty read
// was not an error, and it fails on any short write.
bool CopyData(QFile &from, QFile &to) {
  QByteArray buf;
  for (;;) {
    buf = from.read(1 << 16);
    if (buf.isEmpty()) return from.error() == QFile::NoError;
    if (to.write(buf) != buf.size()) return false;
  }
}

// Turns a "Text|*.txt|All|*.*" filter into the dialog service's own form, which is the same.
TFileDialogRequest MakeRequest(const QString &FileName, const QString &Title, const QString &Filter, int FilterIndex,
                               const QString &DefaultExt, const QString &InitialDir) {
  TFileDialogRequest r;
  const QString name = Internal(FileName);
  r.Title = Title.isEmpty() ? QStringLiteral("Select file") : Title;
  r.Filter = Filter.isEmpty() ? QStringLiteral("All Files (*.*)|*.*") : Filter;
  r.FilterIndex = FilterIndex;
  r.InitialDir = InitialDir.isEmpty() ? WithoutTrailingSlashes(FolderPart(name)) : InitialDir;
  QString ext = DefaultExt.isEmpty() ? ExtPart(name) : DefaultExt;
  while (ext.startsWith(u'.'))
    ext.remove(0, 1);
  r.DefaultExt = ext;
  r.FileName = NamePart(name);
  return r;
}

} // namespace

// The record is reset first, so a missing file leaves it empty. Time holds milliseconds since the
// Unix epoch, not a TDateTime, and folders report size 0.
void GetFileSearchRec(const QString &FileName, TSearchRec &SearchRec) {
  SearchRec = TSearchRec();
  const QFileInfo fi(FileName);
  if (FileName.isEmpty() || !fi.exists()) return;
  SearchRec.Name = fi.fileName();
  SearchRec.Size = fi.isDir() ? 0 : fi.size();
  SearchRec.Time = fi.lastModified().toMSecsSinceEpoch();
  SearchRec.Attr = (fi.isDir() ? faDirectory : faArchive) | (fi.isWritable() ? 0 : faReadOnly);
}

// A non-null Files list asks for a multi-select dialog and receives every pick. FileName is then
// set to the first pick when the service gives no single result.
bool OpenFileDialog(QString &FileName, const QString &Title, const QString &Filter, int FilterIndex,
                    const QString &DefaultExt, const QString &InitialDir, TStrings *Files) {
  TFileDialogRequest r = MakeRequest(FileName, Title, Filter, FilterIndex, DefaultExt, InitialDir);
  r.kind = Files ? TFileDialogRequest::OpenMany : TFileDialogRequest::Open;
  if (!Dialogs().FileDialog(r)) return false;
  if (Files) Files->AddStrings(r.Results);
  FileName = r.Result.isEmpty() && !r.Results.isEmpty() ? r.Results.first() : r.Result;
  return true;
}

bool SaveFileDialog(QString &FileName, const QString &Title, const QString &Filter, int FilterIndex,
                    const QString &DefaultExt, const QString &InitialDir, bool OverwritePrompt) {
  TFileDialogRequest r = MakeRequest(FileName, Title, Filter, FilterIndex, DefaultExt, InitialDir);
  r.kind = TFileDialogRequest::Save;
  r.OverwritePrompt = OverwritePrompt;
  if (!Dialogs().FileDialog(r)) return false;
  FileName = r.Result;
  return true;
}

// %NUMBER% is first spelled %NO%. Every other %token% is passed to FormatDateTime with Time, or
// with the current time when Time is not positive. %NO% is filled in last.
QString ExpandFileNameTemplate(const QString &Template, int &Number, TDateTime Time) {
  static const QString no = QStringLiteral("%NO%");
  QString s = Template;
  s.replace(QStringLiteral("%NUMBER%"), no, Qt::CaseInsensitive);
  const TDateTime when = Time > 0 ? Time : Now();
  int i = 0;
  while ((i = s.indexOf(u'%', i)) >= 0) {
    int j = s.indexOf(u'%', i + 1);
    // A "%" with no closing "%" takes the rest of the text as its token.
    if (j < 0) j = s.size();
    const QString token = s.mid(i + 1, j - i - 1);
    if (token.isEmpty()) {
      i = j + 1; // "%%" stays as it is
      continue;
    }
    // %NO% is stepped over here and filled in only after all date tokens are done.
    if (SameText(token, QStringLiteral("NO"))) {
      i = j + 1;
      continue;
    }
    const QString value = FormatDateTime(token, when);
    s.replace(i, qMin(j + 1, int(s.size())) - i, value);
    i += 1; // the scan goes on after the first character inserted, as file names always did
  }
  // Number is a counter shared with the caller. With "log_%NO%.txt", Number 3 and log_00003.txt
  // present, the result is log_00004.txt and Number is left at 4.
  if (s.contains(no, Qt::CaseInsensitive)) {
    auto candidate = [&](int n) {
      QString c = s;
      return c.replace(no, QStringLiteral("%1").arg(n, 5, 10, QChar(u'0')), Qt::CaseInsensitive);
    };
    while (Occupied(candidate(Number)))
      ++Number;
    s = candidate(Number);
  }
  return s;
}

// Always starts counting at 00000.
QString FileNameFromTemplate(const QString &Template, TDateTime Time) {
  int n = 0;
  return ExpandFileNameTemplate(Template, n, Time);
}

// Returns the deepest folder along Path that exists, with one trailing "/", or an empty string
// when none does. For "/tmp/x/y.txt" with no "/tmp/x", the result is "/tmp/". A relative path is
// checked against the current folder.
QString NormalizeFolderPath(const QString &Path, bool Normalize) {
  const QString p = Internal(Path);
  const QString drive = p.startsWith(u'/') ? QStringLiteral("/") : QString();
  QString rest = p.mid(drive.size());
  if (!p.isEmpty() && QFileInfo(p).isFile()) rest = FolderPart(rest);
  if (Normalize) rest = ReduceSlashes(rest);
  rest = WithoutTrailingSlashes(rest);
  while (!rest.isEmpty() && !QFileInfo(drive + rest).isDir()) {
    // Trailing dots, colons and slashes are dropped before the last component is cut off.
    while (!rest.isEmpty() && (rest.endsWith(u'.') || rest.endsWith(u':') || rest.endsWith(u'/')))
      rest.chop(1);
    const int k = rest.lastIndexOf(u'/');
    rest = k < 0 ? QString() : rest.left(k);
  }
  const QString r = drive + rest;
  return r.isEmpty() ? QString() : WithoutTrailingSlashes(r) + u'/';
}

// Only the name part after the existing folder is changed. Runs of "_" or blanks are merged unless
// Keep holds a doubled one, and blanks and underscores are trimmed from both ends: "
// my__file?.txt " gives "my_file.txt".
QString MakeValidFileName(const QString &FileName, const QString &Keep) {
  const QString text = Internal(TrimControls(FileName));
  if (text.isEmpty()) return QString();
  QString folder, name;
  SplitFolder(text, folder, name);
  for (QChar c : QStringLiteral("\"?*<>|"))
    name.remove(c);
  if (!Keep.contains(QStringLiteral("__"))) name = CollapseRuns(name, u'_');
  if (!Keep.contains(QStringLiteral("  "))) name = CollapseRuns(name, u' ');
  int a = 0, b = name.size();
  while (a < b && (IsBlankOrControl(name[a]) || name[a] == u'_'))
    ++a;
  while (b > a && (IsBlankOrControl(name[b - 1]) || name[b - 1] == u'_'))
    --b;
  return ReduceSlashes(folder + name.mid(a, b - a));
}

// Punctuation not in Keep becomes a blank, then blanks become "_" unless Keep holds a space.
// "Report (final).txt" passes through "Report__final_.txt" to "Report_final.txt".
QString MakeCleanFileName(const QString &Name, const QString &Keep, const QString &Extra) {
  const QString text = Internal(TrimControls(Name));
  if (text.isEmpty()) return QString();
  QString folder, name;
  SplitFolder(text, folder, name);
  // No drive letters here, so every ":" is punctuation.
  static const QString blanked = QStringLiteral(":&()\"?*<>|");
  for (QChar &c : name)
    if ((blanked.contains(c) || Extra.contains(c)) && !Keep.contains(c)) c = u' ';
  if (!Keep.contains(u' ')) name.replace(u' ', u'_');
  static const std::pair<const char16_t *, const char16_t *> pairs[] = {
      {u"_.", u"."}, {u"._", u"."}, {u"_/", u"/"}, {u"/_", u"/"},
      {u" /", u"/"}, {u"/ ", u"/"}, {u"__", u"_"}, {u"  ", u" "},
  };
  // Each pair is applied once, in the listed order, so "_." is tidied before "__".
  for (auto [from, to] : pairs)
    name.replace(QString::fromUtf16(from), QString::fromUtf16(to));
  while (name.endsWith(u'.') || name.endsWith(u'_'))
    name.chop(1);
  return folder + name;
}

// A trailing "/" is added before cleaning so the name cleaners treat the text as a folder. The
// result always ends in exactly one "/".
QString MakeCleanFolderName(const QString &Name, const QString &Keep, const QString &Extra) {
  const QString text = Internal(TrimControls(Name));
  if (text.isEmpty()) return QString();
  const QString r = MakeCleanFileName(WithoutTrailingSlashes(text) + u'/', Keep, Extra);
  return r.isEmpty() ? r : WithoutTrailingSlashes(r) + u'/';
}

// Slashes of both kinds become "_", and control, format and line or paragraph separator characters
// are dropped. Dots and spaces are trimmed at both ends: "../a/b." gives "_a_b".
QString MakeSafeFileName(const QString &Name) {
  QString r;
  r.reserve(Name.size());
  for (QChar c : Name) {
    if (c == u'/' || c == u'\\')
      r += u'_';
    else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format && c != QChar::LineSeparator &&
             c != QChar::ParagraphSeparator)
      r += c;
  }
  // Leading dots would make "." or ".." or a hidden name; trailing ones Windows would drop.
  auto edge = [](QChar c) { return c == u'.' || c.isSpace(); };
  while (!r.isEmpty() && edge(r.front()))
    r.remove(0, 1);
  while (!r.isEmpty() && edge(r.back()))
    r.chop(1);
  return r;
}

// A name starting with "/", or with a drive letter and ":", is returned as it is. Otherwise
// cleanPath resolves ".." against the base: "../x" with base "/a/b" gives "/a/x". An empty name
// gives the base with "/".
QString ExpandRelativePath(const QString &FileName, const QString &BaseFolder) {
  const QString base = WithoutTrailingSlashes(Internal(BaseFolder));
  if (FileName.isEmpty()) return base + u'/';
  const QString f = Internal(FileName);
  if (f.startsWith(u'/') || (f.size() >= 2 && f[1] == u':')) return f;
  // An empty base must not turn a relative name into one at the root.
  return QDir::cleanPath(base.isEmpty() ? f : base + u'/' + f);
}

// A name that already has an extension is left as it is. "report" with ".txt" gives "report.txt",
// and with an empty Ext it stays "report".
QString AppendDefaultExt(const QString &FileName, const QString &Ext) {
  if (!ExtPart(FileName).isEmpty()) return FileName;
  QString e = Ext;
  while (e.startsWith(u'.'))
    e.remove(0, 1);
  QString r = FileName + u'.' + e;
  while (r.endsWith(u'.'))
    r.chop(1);
  return r;
}

bool HasWildcards(const QString &S) { return S.contains(u'*') || S.contains(u'?'); }

namespace {

// Depth 0 scans only the given folder, a negative depth has no limit, and a positive depth counts
// folder levels. Attr equal to faDirectory reports folders only; any other value reports files
// only. Count holds the reports made by this scan.
struct TScanContext {
  int Attr;
  int Depth;
  TStringList *List;
  const TScanCallback *Callback;
  int Count = 0;
  QSet<QString> Walked; // canonical folders, so a link loop ends
};

bool Listed(const TScanContext &ctx, const QString &expanded) { return ctx.List->IndexOf(expanded) >= 0; }

// The list receives the absolute path, while the callback receives the folder as the mask spelled
// it plus the entry name.
void Report(TScanContext &ctx, const QString &folder, const QFileInfo &e) {
  ctx.List->Add(e.absoluteFilePath());
  ++ctx.Count;
  if (*ctx.Callback) (*ctx.Callback)(folder + e.fileName());
}

QFileInfoList Entries(const QString &folder) {
  return QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void Walk(TScanContext &ctx, const QString &folder, const QString &mask, int level) {
  const QString canonical = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).canonicalFilePath();
  // The key joins the folder and the mask. The same folder is therefore still walked under another
  // mask, as when a named folder is opened with "*".
  if (canonical.isEmpty() || ctx.Walked.contains(canonical + u'\n' + mask)) return;
  ctx.Walked.insert(canonical + u'\n' + mask);
  const QFileInfoList entries = Entries(folder);
  for (const QFileInfo &e : entries) {
    // Names starting with a dot are skipped, so hidden entries are never reported or descended
    // into.
    if (e.fileName().startsWith(u'.') || !MaskMatches(e.fileName(), mask)) continue;
    // Entries already in the list are skipped, so overlapping masks do not report a file twice.
    if (Listed(ctx, e.absoluteFilePath())) continue;
    if (e.isDir()) {
      // A mask that names a folder means the files in it.
      if (SameText(e.fileName(), mask))
        Walk(ctx, folder + e.fileName() + u'/', QStringLiteral("*"), level);
      else if (ctx.Attr == faDirectory)
        Report(ctx, folder, e);
    } else if (ctx.Attr != faDirectory) {
      Report(ctx, folder, e);
    }
  }
  // With Depth 1, level 0 descends into level 1 and level 1 stops there.
  if (ctx.Depth == 0 || (ctx.Depth > 0 && ctx.Depth <= level)) return;
  for (const QFileInfo &e : entries) {
    if (!e.isDir() || e.fileName().startsWith(u'.')) continue;
    if (ctx.Attr != faDirectory && Listed(ctx, e.absoluteFilePath())) continue;
    Walk(ctx, folder + e.fileName() + u'/', mask, level + 1);
  }
}

} // namespace

int ScanFiles(const QString &Masks, int Depth, int Attr, TStringList *List, const TScanCallback &Callback) {
  std::unique_ptr<TStringList> own;
  if (!List) {
    own = std::make_unique<TStringList>();
    own->SetSorted(true);
    own->SetDuplicates(dupIgnore);
    List = own.get();
  }
  TScanContext ctx{Attr, Depth, List, &Callback, 0, {}};
  QString folder;
  for (const QString &m : SplitList(Internal(Masks))) {
    if (m.contains(u'/')) folder = FolderPart(m);
    QString name = NamePart(m);
    if (name.isEmpty()) name = QStringLiteral("*");
    ctx.Walked.clear();
    Walk(ctx, folder, name, 0);
  }
  return ctx.Count;
}

int FindFiles(const QString &Masks, int Attr, bool Recursive, TStringList *List, const TScanCallback &Callback) {
  return ScanFiles(Masks, Recursive ? -1 : 0, Attr, List, Callback);
}

// The non-recursive case looks in a single folder and accepts folders as well as files.
bool FileMaskExists(const QString &PathOrMask, bool Recursive) {
  if (PathOrMask.isEmpty()) return false;
  if (Recursive) return FindFiles(PathOrMask, faAnyFile, true, nullptr, nullptr) > 0;
  const QString m = Internal(PathOrMask);
  const QString folder = FolderPart(m);
  QString name = NamePart(m);
  if (name.isEmpty()) name = QStringLiteral("*");
  for (const QFileInfo &e : Entries(folder))
    if (!e.fileName().startsWith(u'.') && MaskMatches(e.fileName(), name)) return true;
  return false;
}

// FileName is tried as given first. After that, its name part is tried in each listed folder in
// order. A recursive search or a mask returns the first name the scan reports.
QString FindFileInFolders(const QString &FileName, const QString &Folders, bool Recursive) {
  if (FileName.isEmpty()) return QString();
  if (QFileInfo(FileName).isFile()) return QFileInfo(FileName).absoluteFilePath();
  const QString name = NamePart(Internal(FileName));
  for (const QString &f : SplitList(Folders)) {
    const QString candidate = WithoutTrailingSlashes(Internal(f)) + u'/' + name;
    if (QFileInfo(candidate).isFile()) return candidate;
    if (Recursive || HasWildcards(candidate)) {
      QString found;
      FindFiles(candidate, faAnyFile, Recursive, nullptr, [&](const QString &n) {
        if (found.isEmpty()) found = n;
      });
      if (!found.isEmpty()) return found;
    }
  }
  return QString();
}

// mkdir with mode 0700 makes the folder private. An existing one is accepted only if lstat shows a
// real folder owned by this user, so a link or a foreign folder throws.
QString GetProgramTempPath() {
  // Per user and private: a fixed name in the shared temporary folder could be taken by
  // another user beforehand.
  const QString path =
      WithoutTrailingSlashes(QDir::tempPath()) + u'/' + ProgramBaseName() + u'-' + QString::number(::getuid());
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw EFCreateError(QStringLiteral("Unable to create directory \"%1\"").arg(path));
  struct stat st;
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw EFCreateError(QStringLiteral("Unable to create directory \"%1\"").arg(path));
  return path;
}

// The listing is read once. Any n for which an existing entry starts with "stem_n", ignoring case,
// is skipped; with "stem_12.tmp" present, 1 is skipped too. Races after the listing are settled by
// the exclusive open.
QString MakeTempFileName(const QString &Ext) {
  const QString folder = GetProgramTempPath();
  const QString stem = ProgramBaseName() + u'_';
  const QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (int n = 0;; ++n) {
    const QString head = stem + QString::number(n);
    bool taken = false;
    for (const QString &e : names)
      if (e.startsWith(head, Qt::CaseInsensitive)) {
        taken = true;
        break;
      }
    if (taken) continue;
    // Created at once and exclusively, so two quick calls never give the same name.
    QFile f(folder + u'/' + head + Ext);
    // The file is left created and empty; QFile closes it when f goes out of scope.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return f.fileName();
    // Taken by someone else meanwhile: try the next number; any other failure is final.
    if (!Occupied(f.fileName())) throw EFCreateError(QStringLiteral("Unable to create \"%1\"").arg(f.fileName()));
  }
}

// The copy goes to a hidden temporary file in the target folder and replaces the target by rename,
// staying on the same file system. On any failure, QTemporaryFile removes the partial copy.
bool CopyFileAs(const QString &Source, const QString &Dest) {
  if (Dest.isEmpty() || !QFileInfo(Source).isFile()) return false;
  const QString folder = FolderPart(Dest);
  if (!folder.isEmpty() && !QDir().mkpath(folder)) return false;
  QFile from(Source);
  if (!from.open(QIODevice::ReadOnly)) return false;
  // Written beside the target and renamed over it, so a failed copy leaves the old target whole.
  QTemporaryFile to((folder.isEmpty() ? QStringLiteral("./") : folder) + u'.' + NamePart(Dest) +
                    QStringLiteral(".XXXXXX"));
  if (!to.open() || !CopyData(from, to) || !to.flush()) return false;
  to.setPermissions(from.permissions());
  to.close();
  if (std::rename(QFile::encodeName(to.fileName()).constData(), QFile::encodeName(Dest).constData()) != 0) return false;
  // After the rename the temporary name is gone, so removal is turned off.
  to.setAutoRemove(false);
  return true;
}

bool CopyFileToFolder(const QString &Source, const QString &Folder) {
  return CopyFileAs(Source, WithoutTrailingSlashes(Folder) + u'/' + QFileInfo(Source).fileName());
}

// A rename across file systems fails with EXDEV. In that case the file is copied and the source is
// removed only after the copy has succeeded.
bool MoveFileAs(const QString &Source, const QString &Dest) {
  if (Source.isEmpty() || Dest.isEmpty() || !Occupied(Source)) return false;
  const QString folder = FolderPart(Dest);
  if (!folder.isEmpty() && !QDir().mkpath(folder)) return false;
  if (std::rename(QFile::encodeName(Source).constData(), QFile::encodeName(Dest).constData()) == 0) return true;
  if (errno != EXDEV) return false;
  return CopyFileAs(Source, Dest) && QFile::remove(Source);
}

// "doc.txt" backs up to "doc.~txt", and "doc" to "doc.~". An existing backup is removed first, and
// an empty string means no backup was made.
QString BackupFile(const QString &FileName, bool Move) {
  if (FileName.isEmpty()) return QString();
  const QString ext = ExtPart(FileName);
  const QString backup = FileName.left(FileName.size() - ext.size()) + QStringLiteral(".~") + ext.mid(1);
  if (Occupied(backup) && !QFile::remove(backup)) return QString();
  if (Move) {
    if (std::rename(QFile::encodeName(FileName).constData(), QFile::encodeName(backup).constData()) != 0)
      return QString();
  } else if (!CopyFileAs(FileName, backup)) {
    return QString();
  }
  return backup;
}

bool RecycleFile(const QString &FileName, bool Recycle) {
  if (!Recycle) return QFile::remove(FileName);
  if (FileName.isEmpty() || !QFileInfo::exists(FileName)) return false;
  return QFile::moveToTrash(FileName);
}

// Proves the file can be written by creating or emptying it, and leaves it empty. A folder or an
// empty name gives false.
bool TestCreateFile(const QString &FileName, bool Backup) {
  if (FileName.isEmpty() || QFileInfo(FileName).isDir()) return false;
  // Without its backup the old file is kept as it is: nothing is truncated that was not saved.
  if (Backup && Occupied(FileName) && BackupFile(FileName, true).isEmpty()) return false;
  QFile f(FileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.close();
  return true;
}

// Fills the record only when FileName is the running program itself; any other file gives an empty
// record. The numbers come from the build's version macro split at dots, so "1.2" gives 1.2.0.0.
void GetFileVersionRec(const QString &FileName, TFileVersionInfo &Info) {
  Info = TFileVersionInfo();
  if (!QCoreApplication::instance() || FileName.isEmpty()) return;
  const QFileInfo fi(FileName), program(QCoreApplication::applicationFilePath());
  if (!fi.exists() || fi.canonicalFilePath() != program.canonicalFilePath()) return;
  const QStringList parts = QStringLiteral(QUILLET_VERSION).split(u'.');
  int *fields[] = {&Info.MajorVersion, &Info.MinorVersion, &Info.Release, &Info.Build};
  for (int i = 0; i < 4 && i < parts.size(); ++i)
    *fields[i] = parts[i].toInt();
  Info.FileName = FileName;
  Info.DateTime = ToDateTime(fi.lastModified());
  Info.Version = VersionToStr(Info.MajorVersion, Info.MinorVersion, Info.Release, Info.Build);
  Info.FileVersion = Info.Version;
  Info.ProductVersion = Info.Version;
  Info.ProductName = QCoreApplication::applicationName();
  Info.InternalName = fi.completeBaseName();
  Info.OriginalFilename = fi.fileName();
}

QString VersionToStr(int Major, int Minor, int Release, int Build) {
  return QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Release).arg(Build);
}

// Reads from the current position to the end. With Default encoding, the byte order mark picks the
// decoding and ANSI is used without one. An explicit encoding strips only its own mark.
QString ReadStreamText(TStream *Stream, TEncoding Encoding) {
  if (!Stream) return QString();
  const qint64 pos = Stream->Position(), size = Stream->Size();
  if (pos >= size) return QString();
  QByteArray bytes(size - pos, Qt::Uninitialized);
  bytes.resize(Stream->Read(bytes.data(), bytes.size()));
  static const QByteArray bomUtf8("\xEF\xBB\xBF"), bomLE("\xFF\xFE"), bomBE("\xFE\xFF");
  if (Encoding == TEncoding::Default) {
    if (bytes.startsWith(bomUtf8))
      Encoding = TEncoding::UTF8;
    else if (bytes.startsWith(bomLE))
      Encoding = TEncoding::Unicode;
    else if (bytes.startsWith(bomBE))
      Encoding = TEncoding::BigEndianUnicode;
    else
      Encoding = TEncoding::ANSI;
  }
  auto skip = [&](const QByteArray &bom) {
    if (bytes.startsWith(bom)) bytes.remove(0, bom.size());
  };
  switch (Encoding) {
  case TEncoding::UTF8:
    skip(bomUtf8);
    return QString::fromUtf8(bytes);
  case TEncoding::Unicode:
  case TEncoding::BigEndianUnicode: {
    const bool le = Encoding == TEncoding::Unicode;
    skip(le ? bomLE : bomBE);
    // An odd final byte does not fill a UTF-16 unit and is dropped.
    QString r(bytes.size() / 2, Qt::Uninitialized);
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = 0; i < r.size(); ++i)
      r[i] = QChar(le ? char16_t(b[2 * i] | b[2 * i + 1] << 8) : char16_t(b[2 * i] << 8 | b[2 * i + 1]));
    return r;
  }
  default:
    return DecodeAnsi(bytes);
  }
}

// ---- file list ----

namespace {
// Searches only the mask's own folder and collects names as the callback receives them.
QStringList FoundFiles(const QString &Mask) {
  QStringList found;
  FindFiles(Mask, faAnyFile, false, nullptr, [&](const QString &n) { found << n; });
  return found;
}
} // namespace

// With expansion on, each name S matches is added, and only the first gets AObject. The result is
// the index of the last one added, or 0 if nothing matched.
int TFileList::AddObject(const QString &S, TObject *AObject) {
  if (!FExpandFileNames) return TStringList::AddObject(S, AObject);
  int last = 0;
  bool first = true;
  for (const QString &f : FoundFiles(S)) {
    last = TStringList::AddObject(f, first ? AObject : nullptr);
    first = false;
  }
  return last;
}

// Matches are inserted one after another from Index, keeping the order the scan found them in.
void TFileList::InsertObject(int Index, const QString &S, TObject *AObject) {
  if (!FExpandFileNames) return TStringList::InsertObject(Index, S, AObject);
  bool first = true;
  for (const QString &f : FoundFiles(S)) {
    TStringList::InsertObject(Index++, f, first ? AObject : nullptr);
    first = false;
  }
}

void TFileList::SortByAge() { SortByKey(false); }
void TFileList::SortBySize() { SortByKey(true); }

// Keys are read once for every entry; a missing file gives key 0. Sorting is switched off first,
// because the order built here is by key, not by text.
void TFileList::SortByKey(bool BySize) {
  SetSorted(false);
  std::vector<qint64> keys;
  keys.reserve(Count());
  for (int i = 0; i < Count(); ++i) {
    TSearchRec r;
    GetFileSearchRec(Strings(i), r);
    keys.push_back(BySize ? r.Size : r.Time);
  }
  if (int(keys.size()) != Count()) throw EStringListError(QStringLiteral("Invalid File List to Sort"));
  // Quicksort on the middle element, moving items through Exchange so objects go along.
  std::function<void(int, int)> sort = [&](int l, int r) {
    while (l < r) {
      int i = l, j = r;
      const qint64 pivot = keys[(l + r) / 2];
      while (i <= j) {
        while (keys[i] < pivot)
          ++i;
        while (keys[j] > pivot)
          --j;
        if (i <= j) {
          if (i != j) {
            std::swap(keys[i], keys[j]);
            Exchange(i, j);
          }
          ++i;
          --j;
        }
      }
      if (l < j) sort(l, j);
      l = i;
    }
  };
  if (Count() > 1) sort(0, Count() - 1);
}

// ---- temporary files ----

namespace {
// GTempFiles points at the list TempFiles hands out, and GTempFilesHolder owns the one TempFiles
// creates.
TTempFileList *GTempFiles = nullptr;
std::unique_ptr<TTempFileList> GTempFilesHolder;
} // namespace

// Clears the shared pointer when this is the shared list, so TempFiles builds a new one.
TTempFileList::~TTempFileList() {
  if (GTempFiles == this) GTempFiles = nullptr;
}

// The text stored by InsertItem is the finished path, which is returned here.
QString TTempFileList::AddFile(const QString &FileExt) { return Strings(AddObject(FileExt, nullptr)); }

// Text that is only an extension, such as ".log", becomes a new empty file in the program's temp
// folder. A bare name is placed in that folder, and a path is kept as it is.
void TTempFileList::InsertItem(int Index, const QString &S, TObject *AObject) {
  QString name;
  if (SameText(S, ExtPart(S)))
    name = MakeTempFileName(S);
  else if (!Internal(S).contains(u'/'))
    name = GetProgramTempPath() + u'/' + S;
  else
    name = S;
  TStringList::InsertItem(Index, name, AObject);
}

// Removing an entry deletes its file from disk. An index out of range is ignored.
void TTempFileList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  RecycleFile(Strings(Index), false);
  TStringList::Delete(Index);
}

// Each file is deleted through Delete before the list itself is cleared.
void TTempFileList::Clear() {
  while (Count() > 0)
    Delete(0);
  TStringList::Clear();
}

// Creates the shared list on first use and returns the same one after that.
TTempFileList &TempFiles() {
  if (!GTempFiles) {
    GTempFilesHolder = std::make_unique<TTempFileList>();
    GTempFiles = GTempFilesHolder.get();
  }
  return *GTempFiles;
}
