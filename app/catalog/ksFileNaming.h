#pragma once
// Names of recording files: base folder, sub-folder template, prefix, a time stamp or a free
// number, suffix and extension.
#include "rtlBase.h"
#include "tqXML.h"
#include <QString>
#include <QStringList>

enum TksAutoNameMethod { fnNone, fnPeriodic, fnStartTime, fnAutoNumber };
extern const QStringList AutoNameMethodNames; // "None", "Periodic", "StartTime", "AutoNumber"
TksAutoNameMethod StrToAutoNameMethod(const QString &Name);

struct TksFileNaming {
  bool FEnabled = false; // kept for the caller
  QString FFilePath;     // full path ending in "/", or empty
  QString FFileFolder;   // sub-folder template ending in "/", or empty; may hold "%...%" date macros
  QString FFilePrefix;   // may hold date macros
  QString FFileSuffix;
  QString FFileExt; // without dot
  TksAutoNameMethod FAutoName = fnNone;
  int FAutoPeriod = 0;     // minutes
  QString FNumberFormat;   // FormatFloat picture; empty is "000000"
  QString FDateTimeFormat; // stamp pattern of fnStartTime
  int FFileMaxRecords = 0; // kept for the caller
  int FFileStartIndex = 0;
  int FileIndex = -1; // current number; below the start index asks for a new one

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  const QString &FilePath() const { return FFilePath; }
  void SetFilePath(const QString &Value);
  const QString &FileFolder() const { return FFileFolder; }
  void SetFileFolder(const QString &Value);
  const QString &FilePrefix() const { return FFilePrefix; }
  void SetFilePrefix(const QString &Value);
  const QString &FileSuffix() const { return FFileSuffix; }
  void SetFileSuffix(const QString &Value);
  const QString &FileExt() const { return FFileExt; }
  void SetFileExt(const QString &Value);
  TksAutoNameMethod AutoName() const { return FAutoName; }
  void SetAutoName(TksAutoNameMethod Value) { FAutoName = Value; }
  int AutoPeriod() const { return FAutoPeriod; }
  void SetAutoPeriod(int Value) { FAutoPeriod = Value; }
  const QString &NumberFormat() const { return FNumberFormat; }
  void SetNumberFormat(const QString &Value) { FNumberFormat = Value; }
  const QString &DateTimeFormat() const { return FDateTimeFormat; }
  void SetDateTimeFormat(const QString &Value);
  int FileMaxRecords() const { return FFileMaxRecords; }
  void SetFileMaxRecords(int Value) { FFileMaxRecords = Value; }
  int FileStartIndex() const { return FFileStartIndex; }
  void SetFileStartIndex(int Value) { FFileStartIndex = Value; }

  // The stamp pattern of the period.
  QString GetDefaultDateTimeFormat() const;
  QString DefaultDateTimeFormat() const { return GetDefaultDateTimeFormat(); }
  // The next call searches again for the first free number.
  void NewFile() { FileIndex = -1; }
  // The file name for the time (now when below 1). With Next, or when no number is current,
  // the first number from the start index whose name is free on disk (any extension).
  // The file always lies inside FilePath + FileFolder: every part that comes from settings
  // is reduced to a safe name part.
  // A number pattern that gives every index the same text can never give a free name: the
  // search raises then instead of running for ever.
  QString GetFileName(TDateTime dDateTime, bool Next);
  // Raises, naming the pattern, when the number pattern cannot tell one file from the next, so
  // a recording is refused before it starts.
  void CheckNumberFormat() const;

  TXMLNode SaveToXML(const TXMLNode &Root) const;
  TXMLNode LoadFromXML(const TXMLNode &Root);

private:
  QString NumberText(int Index) const;
  QString NoFreeNameMessage(const QString &Name) const;
};

// The naming the recording starts from: "%YYYYMMDD%" folders of "DATA_..." text files, daily.
extern const TksFileNaming DefaultFileNaming;

// Value rounded down to a whole multiple of PeriodSeconds counted from the date-time origin.
TDateTime RoundDownToPeriod(int PeriodSeconds, TDateTime Value);
