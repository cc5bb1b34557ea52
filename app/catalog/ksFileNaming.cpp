/*
 * Builds recording file paths from a TksFileNaming. The base path and the sub-folder template are
 * expanded for the file's time and reduced to safe name parts. A stamp chosen by the naming method
 * follows the prefix, and a number is appended and raised until the name is free on disk. Each
 * setter normalises its value as it is stored, so GetFileName can join the parts directly;
 * LoadFromXML goes through the same setters, while SaveToXML writes the fields as stored.
 * FileIndex is the state kept between calls: NewFile, or Next, makes the following call search
 * again from the start index.
 */
#include "ksFileNaming.h"
#include "Clock.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include "tqFunctions.h"
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <climits>
#include <cmath>

const QStringList AutoNameMethodNames = {QStringLiteral("None"), QStringLiteral("Periodic"),
                                         QStringLiteral("StartTime"), QStringLiteral("AutoNumber")};

// FAutoPeriod 1440 minutes is one day, so GetFileName stamps these names "YYYYMMDD".
const TksFileNaming DefaultFileNaming = [] {
  TksFileNaming n;
  n.FEnabled = true;
  n.FFileFolder = QStringLiteral("%YYYYMMDD%/");
  n.FFilePrefix = QStringLiteral("DATA");
  n.FFileExt = QStringLiteral("txt");
  n.FAutoName = fnPeriodic;
  n.FAutoPeriod = 1440;
  n.FNumberFormat = QStringLiteral("000000");
  n.FDateTimeFormat = QStringLiteral("YYYYMMDD_HHNNSS");
  n.FFileMaxRecords = 16000;
  n.FFileStartIndex = 0;
  return n;
}();

// A name not in AutoNameMethodNames gives fnNone.
TksAutoNameMethod StrToAutoNameMethod(const QString &Name) {
  const int i = IndexOfText(Name, AutoNameMethodNames, -1);
  return i < 0 ? fnNone : TksAutoNameMethod(i);
}

namespace {
const QString kBlanks = QStringLiteral("\t\n\r ");

QString SlashedName(QString s) { return s.replace(u'\\', u'/'); }

// A folder template made safe part by part: no "..", no absolute path, no empty parts.
QString SafeFolder(const QString &Folder) {
  // Parts that reduce to nothing are dropped; the result ends in a single "/", or is empty.
  QStringList parts;
  for (const QString &p : SlashedName(Folder).split(u'/', Qt::SkipEmptyParts)) {
    const QString safe = MakeSafeFileName(p);
    if (!safe.isEmpty()) parts << safe;
  }
  return parts.isEmpty() ? QString() : parts.join(u'/') + u'/';
}

// The base folder with its date macros expanded, as in the sub-folder template. Only the parts
// holding a macro change, each into safe folder names, so the expansion cannot leave the folder.
QString ExpandBaseFolder(const QString &Path, TDateTime Time) {
  // A path without "%" comes back unchanged. A "/" inside a macro does not split, so "%YYYY/MM%"
  // stays one part. A leading "/" is kept as the root and doubled slashes are skipped:
  // "/data/%YYYYMMDD%/" gives "/data/" and then the expanded date folder with "/".
  if (!Path.contains(u'%')) return Path;
  QString result, part;
  bool inMacro = false;
  auto flush = [&] {
    result += part.contains(u'%') ? SafeFolder(FileNameFromTemplate(part, Time)) : part + u'/';
    part.clear();
  };
  for (QChar c : Path) {
    if (c == u'%') inMacro = !inMacro;
    if (c == u'/' && !inMacro) {
      if (result.isEmpty() && part.isEmpty())
        result = u'/';
      else if (!part.isEmpty())
        flush();
      continue;
    }
    part += c;
  }
  if (!part.isEmpty()) flush();
  return result;
}

// A file (or folder) of that stem with any extension, or without one, is there already.
bool StemExists(const QString &Stem) { return QFileInfo::exists(Stem) || FileMaskExists(Stem + QStringLiteral(".*")); }
} // namespace

// Stored absolute and cleaned, with one trailing "/". Empty input clears the path, while "/" alone
// keeps the root. A relative value resolves against the working directory current at the time of
// the call.
void TksFileNaming::SetFilePath(const QString &Value) {
  QString s = SlashedName(Value);
  const bool root = s.startsWith(u'/');
  while (s.endsWith(u'/'))
    s.chop(1);
  if (s.isEmpty() && !root) {
    FFilePath.clear();
    return;
  }
  s = QDir::cleanPath(QFileInfo(s.isEmpty() ? QStringLiteral("/") : s).absoluteFilePath());
  FFilePath = s.endsWith(u'/') ? s : s + u'/';
}

void TksFileNaming::SetFileFolder(const QString &Value) {
  QString s = SlashedName(Value);
  while (s.startsWith(u'/'))
    s.remove(0, 1);
  while (s.endsWith(u'/'))
    s.chop(1);
  // An empty sub-folder adds nothing: a lone "/" would turn a relative base into the root.
  FFileFolder = s.isEmpty() ? QString() : s + u'/';
}

void TksFileNaming::SetFilePrefix(const QString &Value) {
  // Underscores, dots and blanks are trimmed from both ends, since GetFileName adds its own "_"
  // separators.
  FFilePrefix = TrimChars(Value, QStringLiteral("_.") + kBlanks);
}
void TksFileNaming::SetFileSuffix(const QString &Value) {
  FFileSuffix = TrimChars(Value, QStringLiteral("_.") + kBlanks);
}
void TksFileNaming::SetFileExt(const QString &Value) { FFileExt = TrimChars(Value, QStringLiteral(".") + kBlanks); }
void TksFileNaming::SetDateTimeFormat(const QString &Value) {
  FDateTimeFormat = TrimChars(Value, QStringLiteral("_.") + kBlanks);
}

// FAutoPeriod is in minutes: below an hour the stamp goes to the minute, below a day to the hour,
// below 40320 (28 days) to the day, and to the month beyond that.
QString TksFileNaming::GetDefaultDateTimeFormat() const {
  const int p = FAutoPeriod;
  if (p <= 0) return QStringLiteral("YYYYMMDD_HHNNSS");
  if (p < 60) return QStringLiteral("YYYYMMDD_HHNN");
  if (p < 1440) return QStringLiteral("YYYYMMDD_HH00");
  if (p < 40320) return QStringLiteral("YYYYMMDD");
  return QStringLiteral("YYYYMM");
}

TDateTime RoundDownToPeriod(int PeriodSeconds, TDateTime Value) {
  if (PeriodSeconds <= 0) return Value;
  // Whole milliseconds first, so that 12:30:00 held as 12:29:59.99999 still counts as 12:30.
  const long long ms = std::llround(Value * 86400000.0);
  // ms / period floors, since the values are positive: with 900 s (15 minutes), 12:37:10 becomes
  // 12:30:00.
  const long long period = 1000LL * PeriodSeconds;
  return double(ms / period * period) / 86400000.0;
}

QString TksFileNaming::GetFileName(TDateTime dDateTime, bool Next) {
  // A start index below 1 is raised to 1 and stored.
  if (FFileStartIndex <= 0) FFileStartIndex = 1;
  // A search runs when asked for, or when FileIndex is below the start, which the -1 set by
  // NewFile always is.
  bool search = Next || FileIndex < FFileStartIndex;
  if (search) FileIndex = FFileStartIndex;
  // A time below 1 counts as unset.
  if (dDateTime < 1) dDateTime = Now();

  QString prefix = FFilePrefix.isEmpty() ? QString() : FFilePrefix + u'_';
  while (prefix.startsWith(u'_'))
    prefix.remove(0, 1);
  // The file stays inside the folder even without a prefix (the name never joins the folder's).
  const QString folder =
      ExpandBaseFolder(FFilePath, dDateTime) + SafeFolder(FileNameFromTemplate(FFileFolder, dDateTime));
  QString base = FileNameFromTemplate(prefix, dDateTime);

  switch (FAutoName) {
  case fnPeriodic: {
    const int p = FAutoPeriod;
    // Periods below a day are rounded down to their start, so every record of one period shares a
    // name: with 15 minutes, 12:37 names the 12:30 file. Periods of a day or more, other than a
    // week, use the default stamp without rounding.
    if (p <= 0)
      base += FormatDateTime(QStringLiteral("YYYYMMDD_HHNNSS"), dDateTime) + u'_';
    else if (p < 60)
      base += FormatDateTime(QStringLiteral("YYYYMMDD_HHNN"), RoundDownToPeriod(p * 60, dDateTime)) + u'_';
    else if (p < 1440)
      base += FormatDateTime(QStringLiteral("YYYYMMDD_HH00"), RoundDownToPeriod(p * 60, dDateTime)) + u'_';
    else if (p == 10080) {
      // The ISO week belongs to its own year: 2018-12-31 is in week 1 of 2019.
      int isoYear = 0;
      const int week = DateTimeToQDateTime(dDateTime).date().weekNumber(&isoYear);
      base += QStringLiteral("%1_wb%2_").arg(isoYear, 4, 10, QChar(u'0')).arg(week);
    } else
      base += FormatDateTime(GetDefaultDateTimeFormat(), dDateTime) + u'_';
    break;
  }
  case fnStartTime:
    if (!FDateTimeFormat.isEmpty()) base += FormatDateTime(FDateTimeFormat, dDateTime) + u'_';
    break;
  case fnAutoNumber:
    // AutoNumber searches for a free number on every call, even when one is current.
    search = true;
    break;
  case fnNone:
    break;
  }

  QString suffix = FFileSuffix.isEmpty() ? QString() : u'_' + FFileSuffix;
  while (suffix.endsWith(u'_'))
    suffix.chop(1);
  QString ext = MakeSafeFileName(FFileExt);
  while (ext.endsWith(u'.'))
    ext.chop(1);
  if (!ext.isEmpty()) ext.prepend(u'.');

  QString previous;
  for (int tries = 0;; ++tries) {
    // Without a search the current FileIndex is used as it stands, and the name is returned
    // without looking at the disk.
    const QString number = NumberText(FileIndex);
    // One safe name part: separators from settings or from the date become "_".
    const QString stem = folder + MakeSafeFileName(base + number + suffix);
    const QString result = stem + ext;
    if (!search || !StemExists(stem)) return result;
    // the next number gives the same name again: no free name can come
    if ((tries > 0 && stem == previous) || FileIndex == INT_MAX) throw Exception(NoFreeNameMessage(stem + ext));
    previous = stem;
    ++FileIndex;
  }
}

// FNumberFormat is a FormatFloat picture: "000000" turns 42 into "000042".
QString TksFileNaming::NumberText(int Index) const {
  return FormatFloat(FNumberFormat.isEmpty() ? QStringLiteral("000000") : FNumberFormat, Index);
}

QString TksFileNaming::NoFreeNameMessage(const QString &Name) const {
  return QStringLiteral("No free file name for \"%1\": the number format \"%2\" gives every file the same name")
      .arg(QFileInfo(Name).fileName(), FNumberFormat);
}

// A pattern without a digit placeholder gives the same text for both of the first two numbers. A
// start index of INT_MAX has no next number, so it raises too.
void TksFileNaming::CheckNumberFormat() const {
  const int first = std::max(1, FFileStartIndex);
  if (first < INT_MAX && NumberText(first) != NumberText(first + 1)) return;
  throw Exception(QStringLiteral("The number format \"%1\" gives every file the same name: it needs a digit (\"0\" or \"#\")")
                      .arg(FNumberFormat));
}

TXMLNode TksFileNaming::SaveToXML(const TXMLNode &Root) const {
  // A nil node comes back as it is, with nothing written.
  if (Root.IsNil()) return Root;
  WriteNodeAttributeBoolean(Root, QStringLiteral("Enabled"), FEnabled);
  AddChildElement(Root, QStringLiteral("FilePath"), FFilePath);
  AddChildElement(Root, QStringLiteral("FilePrefix"), FFilePrefix);
  AddChildElement(Root, QStringLiteral("FileSuffix"), FFileSuffix);
  AddChildElement(Root, QStringLiteral("FileExt"), FFileExt);
  AddChildInteger(Root, QStringLiteral("FileStartIndex"), FFileStartIndex);
  AddChildInteger(Root, QStringLiteral("FileMaxRecords"), FFileMaxRecords);
  // A method outside the list is saved as an empty string.
  AddChildElement(Root, QStringLiteral("AutoName"), AutoNameMethodNames.value(FAutoName));
  AddChildInteger(Root, QStringLiteral("AutoPeriod"), FAutoPeriod);
  AddChildElement(Root, QStringLiteral("NumberFormat"), FNumberFormat);
  AddChildElement(Root, QStringLiteral("DateTimeFormat"), FDateTimeFormat);
  return Root;
}

TXMLNode TksFileNaming::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return Root;
  // Each missing element keeps the current value as its default, and every value passes through
  // its setter, so loaded settings are normalised as hand-set ones are.
  SetEnabled(ReadNodeBoolean(Root, QStringLiteral("Enabled"), FEnabled));
  SetFilePath(ReadNodeText(Root, QStringLiteral("FilePath"), FFilePath));
  SetFilePrefix(ReadNodeText(Root, QStringLiteral("FilePrefix"), FFilePrefix));
  SetFileSuffix(ReadNodeText(Root, QStringLiteral("FileSuffix"), FFileSuffix));
  SetFileExt(ReadNodeText(Root, QStringLiteral("FileExt"), FFileExt));
  SetFileStartIndex(ReadNodeInteger(Root, QStringLiteral("FileStartIndex"), FFileStartIndex));
  SetFileMaxRecords(ReadNodeInteger(Root, QStringLiteral("FileMaxRecords"), FFileMaxRecords));
  SetAutoName(
      StrToAutoNameMethod(ReadNodeText(Root, QStringLiteral("AutoName"), AutoNameMethodNames.value(FAutoName))));
  SetAutoPeriod(ReadNodeInteger(Root, QStringLiteral("AutoPeriod"), FAutoPeriod));
  SetNumberFormat(ReadNodeText(Root, QStringLiteral("NumberFormat"), FNumberFormat));
  SetDateTimeFormat(ReadNodeText(Root, QStringLiteral("DateTimeFormat"), FDateTimeFormat));
  return Root;
}
