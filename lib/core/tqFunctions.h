#pragma once
// General-purpose functions: text, lists, dates, numbers, files and paths.
#include "rtlBase.h"

// ==== Text functions and character tokens ====
#include "Classes.h"
#include "Component.h"
#include <QFlags>
#include <QHash>
#include <QList>
#include <QStringList>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

enum TParseOption : unsigned char {
  poConsecutiveAsOne = 1, // a run of delimiters counts as one
  poNumbersOnly = 2,      // only numeric fields are kept
  poIgnoreDuplicates = 4, // a field the list already holds is skipped
  poAppend = 8            // add to the list instead of clearing it first
};
Q_DECLARE_FLAGS(TParseOptions, TParseOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TParseOptions)

using TIntegerArray = QList<int>;

// Tab, blank, "," and ";" less the decimal separator in force when the set was built.
const TSysCharSet &DefaultDelimiters();
// Builds DefaultDelimiters again from the current decimal separator (start-up, after the settings are read).
void InitDefaultDelimiters();
extern const TSysCharSet BlankChars;                   // #0..#32
extern const TSysCharSet DigitChars;                   // "0".."9"
extern const std::array<QString, 32> ControlCodeNames; // "NUL".."US" by code

// Character replacement and trimming; NewChar #0 removes the character.
QString ReplaceChars(const QString &Text, const QString &Chars, QChar NewChar);
QString ReplaceCharsInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar);
QString ReplaceCharsNotInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar);
QString TrimChars(const QString &Text, const QString &Chars);
bool TextHasCharInSet(const QString &Text, const TSysCharSet &CharSet);

// Small helpers.
QString JoinNonEmpty(const QStringList &Items, const QString &Separator);
int CountSubStr(const QString &SubStr, const QString &Text); // overlapping hits count
QString Pluralize(int Count, const QString &Singular, const QString &Plural = QString());
QString ChooseString(int Index, const QStringList &Items, const QString &Default = QString());
template <class T> T *ObjectIfClass(TObject *Obj) { return dynamic_cast<T *>(Obj); }
int RoundHalfAway(double X); // halves away from zero; clamped to the int range
bool IsNumeric(const QString &Text);
bool SameNumberOrText(const QString &A, const QString &B, int Count = 0);

// Names.
QString TextToIdentifier(const QString &Text);
int NextComponentNumber(const TComponent *Owner, const QString &BaseName, int StartValue);

// Character tokens: control characters in settings as "[13]", "[CR]", "[Tab]"...
QString EncodeCharCodes(const QString &Text);
QString DecodeCharCodes(const QString &Text);
QChar DecodeCharCode(const QString &Text);

// "*" any run, "?" one character; later characters of Wildcards act as "*" too ("*%" when empty).
bool MatchesWildcard(const QString &Text, const QString &Mask, const QString &Wildcards = QString());

// Name tables: the first item equal to Text ignoring case (or, with PrefixLen, equal in its first
// PrefixLen characters); else Default clamped into the table.
int IndexOfText(const QString &Text, const QStringList &Items, int Default = -1, int PrefixLen = 0);

// Splitting and joining. The split and fill functions return Strings (nullptr for nullptr).
// An empty Delimiters set means DefaultDelimiters; QuoteChar #0 means no quoting.
TStrings *SplitText(const QString &Text, TStrings *Strings, const TSysCharSet &Delimiters = TSysCharSet(),
                    QChar QuoteChar = QChar(), TParseOptions Options = {});
// SplitText's fields as places in Text (start, length), without a string made for each: false,
// leaving Places undefined, when SplitText would do more than cut Text (a quote char in Text, or
// an option other than poConsecutiveAsOne).
bool SplitTextPlaces(QStringView Text, std::vector<std::pair<qsizetype, qsizetype>> &Places,
                     const TSysCharSet &Delimiters = TSysCharSet(), QChar QuoteChar = QChar(),
                     TParseOptions Options = {});
TStrings *SplitFixedWidths(const QString &Text, TStrings *Strings, const TIntegerArray &Widths,
                           TParseOptions Options = {});
TStrings *StringsFromArray(const QStringList &Items, TStrings *Strings, TParseOptions Options = {});
TStrings *StringsFromIntegers(const QList<int> &Items, TStrings *Strings, TParseOptions Options = {});
// An item is quoted when SplitText could not give it back otherwise (blank, delimiter, quote,
// control character, a trailing empty item), so SplitText of the result with a one-character
// delimiter and the same QuoteChar gives the items again.
// An empty Delimiter is ";" with "," as decimal separator, else ",".
QString JoinText(const TStrings *Strings, const QString &Delimiter = QString(), QChar QuoteChar = QChar());
QString JoinTextArray(const QStringList &Items, const QString &Delimiter = QString(), QChar QuoteChar = QChar());
// Only the items 0..High.
QString JoinTextArray(const QStringList &Items, int High, const QString &Delimiter, QChar QuoteChar);

// Puts S at Index: inserted when absent, moved there when present; its index afterwards, -1 without a list.
int InsertOrMoveString(const QString &S, TStrings *Strings, int Index = 0);

// ==== Component and string lists ====
#include "Contnrs.h"
#include <memory>

// A string list that stores nothing; base of read-only views, which override the reads.
class TCustomStrings : public TStrings {
public:
  void Clear() override {}
  void Delete(int) override {}
  void Insert(int, const QString &) override {}

protected:
  QString Get(int) const override { return QString(); }
  int GetCount() const override { return 0; }
  void Put(int, const QString &) override {}
  void PutObject(int, TObject *) override {}
};

// The items of a component list by name, read-only.
class TComponentListNames : public TCustomStrings {
public:
  explicit TComponentListNames(TComponentList *List) : FList(List) {}
  using TStrings::Names;
  TStrings *Names() { return this; }

protected:
  QString Get(int Index) const override;
  int GetCount() const override { return FList ? FList->Count() : 0; }
  TObject *GetObject(int Index) const override;

private:
  TComponentList *FList;
};

// A component list that defers its change event while updating: one OnChange per outermost
// BeginUpdate/EndUpdate, none when nothing changed.
class TCustomComponentList : public TComponentList {
public:
  explicit TCustomComponentList(bool AOwnsObjects = true);
  ~TCustomComponentList() override;

  void BeginUpdate() { ++FUpdateState; }
  void EndUpdate();
  void Clear() override;
  // From the last item down, ignoring case, so among equal names the last wins; -1 when none.
  int IndexOfName(const QString &Value) const;
  // The name an item is listed and looked up by; empty out of range.
  virtual QString GetItemName(int Index) const;

  TStrings *Names() const { return FNames.get(); }
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

protected:
  void Notify(TComponent *AComponent, TListNotification Action) override;
  void EntriesChanged(int From) override;
  void EntryRenamed(TComponent *AComponent) override;
  virtual void Changed();

private:
  int FUpdateState = 0;
  bool FModified = false;
  // Upper-cased name -> last index among the first FIndexed items (SameText ignores ASCII case
  // only, as UpperCase does). Appending extends it; any other change before FIndexed, or a
  // rename, makes the next lookup rebuild it.
  mutable std::mutex FIndexLock;
  mutable QHash<QString, int> FIndex;
  mutable int FIndexed = 0;
  std::unique_ptr<TStrings> FNames;
  TNotifyEvent FOnChange;
};

// A string list whose component objects drop out (every entry holding one) when they are freed.
// An owning list frees an object only when no other entry still holds it.
class TComponentStringList : public TStringList {
public:
  explicit TComponentStringList(bool AOwnsObjects = false) : TStringList(AOwnsObjects) {}
  ~TComponentStringList() override;

  void Delete(int Index) override; // an index out of range does nothing
  void Clear() override;
  void Move(int CurIndex, int NewIndex) override;

protected:
  void PutObject(int Index, TObject *AObject) override;
  void InsertItem(int Index, const QString &S, TObject *AObject) override;

private:
  TComponent *Nexus();
  void Watch(TObject *AObject);
  bool HeldElsewhere(const TObject *AObject, int Index) const;
  void Unwatch(TObject *AObject, int Index);
  void ComponentFreed(TComponent *AComponent);
  std::unique_ptr<TFreeLink> FNexus;
};

// ==== Date-time functions and the date mask reader ====

// A date that never fails: a year outside 1..9999 becomes the current year, month and day are
// clamped to their valid range.
TDateTime EncodeDateSafe(int Year, int Month, int Day);
// Value with one date part replaced (date rebuilt by EncodeDateSafe), time of day kept.
TDateTime RecodeYearSafe(int Year, TDateTime Value);
TDateTime RecodeMonthSafe(int Month, TDateTime Value);
TDateTime RecodeDaySafe(int Day, TDateTime Value);
// Value with one time part replaced; a part out of its range raises EConvertError.
TDateTime RecodeHourSafe(int Hour, TDateTime Value);
TDateTime RecodeMinuteSafe(int Minute, TDateTime Value);
TDateTime RecodeSecondSafe(int Second, TDateTime Value);
TDateTime RecodeMilliSecondSafe(int MilliSecond, TDateTime Value);
// 0..99 fall in the 100 years from 50 years before the current year; 1900 and above stay,
// anything else gives 0.
int ExpandTwoDigitYear(int Year);
// The date-time of one part. Kind is the ordinal of the matching data type:
// 6 day, 7 month, 8 year, 9 century, 11 hour, 12 minute, 13 second, 14 millisecond.
TDateTime EncodeDatePart(int Kind, int Value);
// Reads a date and/or time by a fixed-position mask, a single-part mask ("YYYY", "HH", ...), an
// order word ("DMY", "MDY", "YMD") or free form. The separators (#0: current settings) are
// accepted for callers' sake only. Failure gives Default; impossible times raise EConvertError.
TDateTime StrToDateTimeMask(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                            QChar TimeSeparator, bool RequireDate);
// As above, a reading without a complete date gives Default.
TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                               QChar TimeSeparator = QChar(0));
TDateTime StrToDateTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default);
// As above, a reading without a complete date gives the time alone (day 0).
TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, QChar DateSeparator, TDateTime Default,
                           QChar TimeSeparator = QChar(0));
TDateTime StrToTimeMaskDef(const QString &Text, const QString &Mask, TDateTime Default);

// ==== Numbers, coordinate records and geodetic formats ====
#include <QList>
#include <QRect>
#include <span>

// A point; -32768 in a coordinate means "no value", and such a point equals nothing.
struct TPointRec {
  double X = 0, Y = 0;
  bool Equals(const TPointRec &Value) const;
  bool Equals(double AX, double AY) const;
};

// A point with height; Point() is the same storage as X and Y.
struct TCoordRec : TPointRec {
  double Z = 0;
  TCoordRec() = default;
  TCoordRec(double AX, double AY, double AZ) : TPointRec{AX, AY}, Z(AZ) {}
  TPointRec &Point() { return *this; }
  const TPointRec &Point() const { return *this; }
  void SetPoint(const TPointRec &Value) { static_cast<TPointRec &>(*this) = Value; }
  bool Equals(const TCoordRec &Value) const;
  bool Equals(double AX, double AY, double AZ) const;
};

// A span of values; -32768 bounds mean "not set".
struct TRangeRec {
  double Min = MissingValue, Max = MissingValue;
  void Clear();
  void Reset(double Value);
  void Add(double Value); // a missing Value is ignored
  bool Equals(const TRangeRec &Value) const;
  TRangeRec Offset(double Value) const;
  TRangeRec Scale(double Percent) const;
};

double Interpolate(double X, double FromX, double FromY, double ToX, double ToY);
// The rectangle at Left, Top of that size (right and bottom edges exclusive, as Qt's QRect(x, y, w, h)).
QRect MakeBoundsRect(int Left, int Top, int Width, int Height);
double DMSToDegrees(double Degrees, double Minutes, double Seconds);
void DegreesToDMS(double Value, int &Degrees, int &Minutes, double &Seconds, int &Sign);
// Writes a latitude or longitude by a "%" format or a picture ("DD MM.MMM N"); raises
// EConvertError "Incorrect Geodetic Format: ..." when the format cannot be applied.
QString FormatGeodetic(double Value, const QString &Format);
// Reads degrees (FirstUnit 4: minutes, 5: seconds first) with optional minutes, seconds and
// hemisphere letter; Value is set only on success. Never raises.
bool ParseGeodetic(double &Value, const QString &Text, int FirstUnit);
double GeodeticToFloatDef(const QString &Text, int FirstUnit, double Default);
double GeodeticToFloat(const QString &Text, int FirstUnit);
QString FirstNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
QString LastNumberToken(const QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
// Takes the first number off the front of Text (the rest stays for the next call).
bool ExtractNumber(double &Value, QString &Text, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatNumber(double Value, const QString &Format, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatNumbers(const QString &Format, const QList<double> &Values, float Enable, const QString &Separator,
                      const QString &NoValueText, QChar DecimalSeparator, QChar ThousandSeparator);
QString FormatByteSize(const QString &Format, qint64 Bytes);
// Sorts the first Count items; -32768 or more than there are sorts all, a negative Count nothing.
void SortIntegers(std::span<int> Items, int Count);

// ==== Files, paths and temporary files ====
// Paths use "/" inside; a "\" in a name read from stored text or an instrument counts as a separator.
#include "Classes.h"
#include <QStringList>
#include <functional>

class TStream;

// A list of file names; with ExpandFileNames an added text is a mask, and every file it
// matches is added instead.
class TFileList : public TStringList {
public:
  bool ExpandFileNames() const { return FExpandFileNames; }
  void SetExpandFileNames(bool Value) { FExpandFileNames = Value; }
  // With ExpandFileNames: the first file found carries AObject; the index of the last added,
  // 0 when nothing was found.
  int AddObject(const QString &S, TObject *AObject) override;
  void InsertObject(int Index, const QString &S, TObject *AObject) override;
  // Ascending by last-write time or by size; objects move with their names.
  void SortByAge();
  void SortBySize();

private:
  void SortByKey(bool BySize);
  bool FExpandFileNames = false;
};

// Full names of temporary files; an entry that is removed takes its file with it. Freeing the
// list leaves the files.
class TTempFileList : public TStringList {
public:
  ~TTempFileList() override;
  // A bare extension (or "") gives a new unique file in the program's temporary folder, a bare
  // name is put into that folder, a name with a folder is kept; returns the entry's name.
  QString AddFile(const QString &FileExt);
  void Delete(int Index) override;
  void Clear() override;

protected:
  void InsertItem(int Index, const QString &S, TObject *AObject) override;
};

// The process-wide list, made on first use.
TTempFileList &TempFiles();

// Attribute filters of a file search; on Linux only faDirectory tells entries apart.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// One file's search record; all zero for a missing file.
struct TSearchRec {
  QString Name;    // without folder
  qint64 Size = 0; // bytes
  qint64 Time = 0; // last write, milliseconds since 1970 UTC
  int Attr = 0;
};
void GetFileSearchRec(const QString &FileName, TSearchRec &SearchRec);

// Open and save questions through the dialog service; FileName gets the chosen name.
bool OpenFileDialog(QString &FileName, const QString &Title, const QString &Filter, int FilterIndex,
                    const QString &DefaultExt, const QString &InitialDir, TStrings *Files = nullptr);
bool SaveFileDialog(QString &FileName, const QString &Title, const QString &Filter, int FilterIndex,
                    const QString &DefaultExt, const QString &InitialDir, bool OverwritePrompt);

// "%NO%" (or "%NUMBER%") becomes the first free five-digit number from Number up, which Number
// keeps; any other "%token%" is FormatDateTime of Time (now when Time <= 0).
QString ExpandFileNameTemplate(const QString &Template, int &Number, TDateTime Time);
QString FileNameFromTemplate(const QString &Template, TDateTime Time);

// The deepest existing folder of Path, ending in "/"; empty when none.
QString NormalizeFolderPath(const QString &Path, bool Normalize);
// User-typed names: the existing folder part is kept, the rest is cleaned.
QString MakeValidFileName(const QString &FileName, const QString &Keep);
QString MakeCleanFileName(const QString &Name, const QString &Keep, const QString &Extra = QString());
QString MakeCleanFolderName(const QString &Name, const QString &Keep, const QString &Extra = QString());
// A name from an instrument or a file reduced to one safe file-name part: no separators,
// no control characters, no leading dots (so never "." or ".."); empty when nothing is left.
QString MakeSafeFileName(const QString &Name);
QString ExpandRelativePath(const QString &FileName, const QString &BaseFolder);
QString AppendDefaultExt(const QString &FileName, const QString &Ext);
bool HasWildcards(const QString &S);

// Called with each file a search reports (folder + name as found).
using TScanCallback = std::function<void(const QString &)>;
// Masks: ";"-separated, each "folder/name-mask" (a mask without folder takes the previous one's).
// Depth -1 walks every sub-folder, 0 none. Reported names (expanded) are added to List; a name
// already in List is not reported again. Returns the number reported.
int ScanFiles(const QString &Masks, int Depth, int Attr, TStringList *List, const TScanCallback &Callback);
int FindFiles(const QString &Masks, int Attr, bool Recursive, TStringList *List, const TScanCallback &Callback);
bool FileMaskExists(const QString &PathOrMask, bool Recursive = false);
QString FindFileInFolders(const QString &FileName, const QString &Folders, bool Recursive = false);

// The program's own folder for temporary files (per user, mode 0700), without trailing "/".
// Raises EFCreateError when it cannot be made.
QString GetProgramTempPath();
// A new unique temporary file name; the file is created empty so that no one else takes it.
QString MakeTempFileName(const QString &Ext);

// All true on success; none raises.
bool CopyFileAs(const QString &Source, const QString &Dest);
bool CopyFileToFolder(const QString &Source, const QString &Folder);
bool MoveFileAs(const QString &Source, const QString &Dest);
// Moves (or copies) FileName to its backup "name.~ext"; the backup's name, empty on failure.
QString BackupFile(const QString &FileName, bool Move = true);
bool RecycleFile(const QString &FileName, bool Recycle);
// Whether FileName can be written; leaves it empty. With Backup an existing file is moved
// aside first, and when that fails the file is left untouched and the result is false.
bool TestCreateFile(const QString &FileName, bool Backup);

struct TFileVersionInfo {
  QString FileName;
  int MajorVersion = 0, MinorVersion = 0, Release = 0, Build = 0;
  TDateTime DateTime = 0;
  QString CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, OriginalFilename, ProductName,
      ProductVersion, Comments, LegalTrademarks, Version;
};
// The program file carries the project version of the build; any other file gives a zeroed record.
void GetFileVersionRec(const QString &FileName, TFileVersionInfo &Info);
QString VersionToStr(int Major, int Minor, int Release, int Build);

// How ReadStreamText decodes: Default reads a byte order mark, else Windows-1252.
enum class TEncoding { Default, ANSI, UTF8, Unicode, BigEndianUnicode };
// The text from the stream's position to its end; empty for a null stream.
QString ReadStreamText(TStream *Stream, TEncoding Encoding = TEncoding::Default);

// ==== end ====
