#pragma once
// General-purpose functions: text, lists, dates, numbers, files and paths.
#include "rtlBase.h"

// ==== Text functions and character tokens ====


// ==== Component and string lists ====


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
