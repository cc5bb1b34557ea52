// Loading and saving a data file by its name, the translation of raw downloads into native
// files and the split of a capture by instrument file number.
#include "DateUtils.h"
#include "ksFiles.h"
#include <QDir>
#include <QFileInfo>
#include <map>

using namespace Qt::StringLiterals;

namespace {
bool IsWriting(const QString &FileName) {
  const TStringList &list = WritingFiles();
  // Each listed name is compared both as written and as an absolute path, so a relative and an
  // absolute form of one file still match.
  const QString full = QFileInfo(FileName).absoluteFilePath();
  for (int i = 0; i < list.Count(); ++i)
    if (SameText(list.Strings(i), FileName) || SameText(QFileInfo(list.Strings(i)).absoluteFilePath(), full))
      return true;
  return false;
}

// True only for a non-empty run of ASCII digits, as in the extension of "RAW.001".
bool IsWholeNumber(const QString &S) {
  if (S.isEmpty()) return false;
  for (QChar c : S)
    if (c < u'0' || c > u'9') return false;
  return true;
}

QString Slashed(const QString &Path) { return QString(Path).replace(u'\\', u'/'); }

QString ExtractFilePath(const QString &Path) {
  const QString p = Slashed(Path);
  // The result keeps the trailing "/". A path with no separator gives "" here, and the whole text
  // from ExtractFileName.
  return p.left(p.lastIndexOf(u'/') + 1);
}

QString ExtractFileName(const QString &Path) {
  const QString p = Slashed(Path);
  return p.mid(p.lastIndexOf(u'/') + 1);
}
} // namespace

// ---- loading ----

int TksFile::LoadFromFile(const QString &sFileName, const TProgressEvent &Progress) {
  // The stored date and size are refreshed only when loading the object's own file name (compared
  // ignoring case).
  if (SameText(sFileName, FileName())) {
    SetFileName(sFileName);
    const QFileInfo info(sFileName);
    if (info.exists()) {
      const QDateTime time = info.lastModified();
      if (time.isValid()) SetFileDate(QDateTimeToDateTime(time));
      if (info.size() > 0) SetFileSize(info.size());
    }
  }
  // A file still being written yields 0 and is not read. A path that is not a regular file, or a
  // load already under way, yields -1.
  if (IsWriting(sFileName)) return 0;
  if (!QFileInfo(sFileName).isFile() || State().testFlag(ksLoading)) return -1;

  // From here on, TFinish's destructor runs on every exit, including a throw. It clears ksLoading,
  // sets ksLoaded, trims capacity, adds calculated fields and clears the modified flag.
  SetState(State() | ksLoading);
  DropFilteredCache();
  struct TFinish {
    TksFile *File;
    const TProgressEvent &Progress;
    ~TFinish() {
      EndProgress(File, Progress);
      File->SetState((File->State() | ksLoaded) & ~TksFileState(ksLoading));
      File->SetCapacity(File->DataCount());
      File->AddCalculatedFields();
      File->SetModified(false);
    }
  } finish{this, Progress};

  const QFileInfo info(sFileName); // the file found above, by its own name ("\" and all)
  const QString ext = info.suffix();
  int result = 0;
  // The loader is chosen by extension. No extension gives 0. ".bin" and "RAW.<digits>" go to the
  // raw reader. ".hdr" reads the ".bin" of the same base name. Any other non-empty file goes to
  // the text reader.
  if (ext.isEmpty())
    result = 0;
  else if (SameText(ext, u"bin"_s))
    result = LoadRawFile(sFileName, false, Progress);
  else if (IsWholeNumber(ext) && SameText(info.completeBaseName(), u"RAW"_s))
    result = LoadRawFile(sFileName, false, Progress);
  else if (SameText(ext, u"hdr"_s))
    result = LoadRawFile(info.path() + u'/' + info.completeBaseName() + u".bin"_s, false, Progress);
  else if (info.size() == 0) // a file with no line is no data file; said, not shown as an empty table
    throw EReadError(u"File \"%1\" is empty"_s.arg(sFileName));
  else
    result = LoadTextFile(sFileName, false, Progress);

  // Reached only when no reader threw, so a failed load gets no default units.
  AddDefaultUnits();
  return result;
}

void TksFile::AddDefaultUnits() {
  TksColumns *columns = Columns();
  for (int i = 0; i < columns->Count(); ++i) {
    const QString title = columns->Items(i)->Title();
    QString base;
    uint8_t kind = 0;
    // A title with an averaging suffix takes its units from the base name. Otherwise the whole
    // title is used.
    if (!ExtractAveragingSuffix(title, base, kind) || base.isEmpty()) base = title;
    QString units = GetColumnUnits(base);
    if (Catalog) {
      if (units.isEmpty()) units = Catalog->GetParameterUnits(base);
      // When the units text is itself a parameter or column name, it is resolved once more to that
      // name's units.
      if (!units.isEmpty() && (Catalog->GetParameterNames()->IndexOf(units) >= 0 || columns->IndexOfName(units) >= 0))
        units = GetColumnUnits(units);
    }
    ShareColumnUnits(title, units);
  }
}

int TksFile::Load(const TProgressEvent &Progress) {
  if (FileName().isEmpty()) return 0;
  return LoadFromFile(FileName(), Progress);
}

// ---- saving ----

namespace {
// Names the raw download loader reads: a save never writes over them (the raw bytes would be
// lost and the text would not load back); it writes a native file beside them.
bool IsRawDownloadName(const QString &FileName) {
  const QFileInfo info(Slashed(FileName));
  const QString ext = info.suffix();
  return SameText(ext, u"bin"_s) || SameText(ext, u"hdr"_s) ||
         (IsWholeNumber(ext) && SameText(info.completeBaseName(), u"RAW"_s));
}
} // namespace

bool TksFile::SaveToFile(const QString &sName, bool Backup, const TProgressEvent &Progress) {
  QString sFileName = sName;
  // A raw download name is redirected to a ".ksd" beside it. The object's own file name follows
  // only when the save is of its own file.
  if (IsRawDownloadName(sName)) {
    const QFileInfo info(Slashed(sName));
    sFileName = info.path() + u'/' + info.completeBaseName() + u".ksd"_s;
    if (SameText(sName, FileName())) SetFileName(sFileName);
  }
  // Refuses while either the given name or its resolved form is being written.
  if (IsWriting(sFileName) || IsWriting(ResolvedFileName(sFileName))) return false;
  struct TEndProgress {
    TksFile *File;
    const TProgressEvent &Progress;
    ~TEndProgress() { EndProgress(File, Progress); }
  } endProgress{this, Progress};

  // The new file is written completely beside the old one before the old one is touched.
  TFileReplacer replacer(sFileName);
  bool result = false;
  try {
    TksFileStream stream(replacer.PartName(), true);
    result = SaveToFile(&stream, false, Progress);
  } catch (const EWriteError &e) {
    // The write error is raised again with the replacer's explanation of where the partial file
    // stands.
    throw EWriteError(replacer.Explain(e.Message()));
  }
  const QFileInfo target(replacer.Target());
  // With Backup set, the old file is kept as "Backup of <name>" in the target's folder. An empty
  // name keeps no backup.
  replacer.Commit(Backup ? target.absolutePath() + u"/Backup of "_s + target.fileName() : QString());
  // The modified flag is cleared only when the save succeeded and was of the object's own file.
  if (result && SameText(sFileName, FileName())) SetModified(false);
  return result;
}

bool TksFile::Save(const TProgressEvent &Progress) {
  if (ReadOnly() || FileName().isEmpty()) return false;
  return SaveToFile(FileName(), true, Progress);
}

// ---- translation of downloads ----

QString TranslateDownloadedFiles(const QString &sSource, const QString &sDest) {
  if (sSource.isEmpty()) return QString();
  const QString source = Slashed(sSource), dest = Slashed(sDest);
  if (QFileInfo(source).isFile()) {
    TksFile file;
    // A source that fails to load gives an empty result; the target is not written.
    if (file.LoadFromFile(source) < 0) return QString();
    QString folder = ExtractFilePath(dest), name = ExtractFileName(dest);
    // An empty destination folder means beside the source, and an empty destination name means the
    // source's base name with ".ksd".
    if (folder.isEmpty()) folder = ExtractFilePath(source);
    if (name.isEmpty()) name = QFileInfo(source).completeBaseName() + u".ksd"_s;
    const QString target = folder + name;
    // A file that was not written is no result.
    return file.SaveToFile(target, true) ? target : QString();
  }
  // A source ending in "/" is a folder: every ".bin" in it is translated into the destination
  // folder.
  if (ExtractFileName(source).isEmpty()) return TranslateDownloadedFiles(source + u"*.bin"_s, ExtractFilePath(dest));
  QString result;
  if (FileMaskExists(source)) {
    TStringList found;
    ScanFiles(source, 0, faAnyFile & ~faDirectory, &found, nullptr);
    for (int i = 0; i < found.Count(); ++i)
      result += TranslateDownloadedFiles(found.Strings(i), ExtractFilePath(dest)) + u';';
  }
  return result;
}

// ---- split by file number ----

void SplitTextFileByFileID(const QString &sFileName, QString &sFiles, const TOnDownloadFile &OnFile) {
  sFiles.clear();
  TStringList lines;
  lines.LoadFromFile(sFileName);
  std::map<int, QStringList> files;
  int N = 0, highest = -1;
  bool haveList = false;
  for (int i = 0; i < lines.Count(); ++i) {
    QString line = lines.Strings(i);
    const qsizetype colon = line.indexOf(u':');
    const QString name = colon < 0 ? QString() : line.left(colon).trimmed();
    if (colon >= 0 && (SameText(name, u"File ID"_s) || SameText(name, u"File No"_s))) {
      bool ok = false;
      N = line.mid(colon + 1).trimmed().toInt(&ok);
      // A number outside 0..99, or text that is not a number, sets haveList false. Lines then go
      // nowhere until the next valid marker, and lines before the first marker are dropped too.
      if (!ok || N < 0 || N > 99) N = -1;
      haveList = N >= 0;
      if (haveList) {
        // Creates the number's entry even if no line follows, and keeps the highest number for the
        // total reported below.
        files[N];
        highest = std::max(highest, N);
        qsizetype k = 0;
        // Only the marker line loses its leading spaces and control characters. Every line loses
        // its trailing ones below.
        while (k < line.size() && line[k].unicode() <= 32)
          ++k;
        line.remove(0, k);
      }
    }
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].unicode() <= 32)
      --end;
    line.truncate(end);
    if (!haveList) continue;
    QStringList &list = files[N];
    // Blank lines at the start of a number's list are skipped. Blank lines at its end are removed
    // before writing.
    if (line.isEmpty() && list.isEmpty()) continue;
    list << line;
  }
  const QFileInfo info(Slashed(sFileName));
  const QString base = info.path() + u'/' + info.completeBaseName();
  for (auto &[number, list] : files) {
    while (!list.isEmpty() && list.last().isEmpty())
      list.removeLast();
    if (list.isEmpty()) continue;
    TStringList out;
    out.AddStrings(list);
    // Each number gets its own file named "<base>.<three digits>", so number 7 is written to
    // "<base>.007".
    const QString name = base + u'.' + u"%1"_s.arg(number, 3, 10, QChar(u'0'));
    out.SaveToFile(name);
    // Each name is put in double quotes, with any quote inside doubled, and followed by ";".
    sFiles += u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u"\";"_s;
    // The total passed is highest + 1, so numbers 2 and 5 report a total of 6.
    if (OnFile) OnFile(nullptr, name, 0, number, highest + 1);
  }
}
