// Raw instrument downloads: side logs, kind detection and the readers of the maker's layouts.
#include "Codec1252.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "IniFiles.h"
#include "SysUtils.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The per-file log: written once at the end, and only when a reader wrote into it.
class TRawLogIni : public TMemIniFile {
public:
  using TMemIniFile::TMemIniFile;
  void WriteString(const QString &Section, const QString &Ident, const QString &Value) override {
    // Writing a value the log already holds changes nothing and leaves the log clean, so an
    // unchanged log is never rewritten.
    if (ValueExists(Section, Ident) && ReadString(Section, Ident, QString()) == Value) return;
    TMemIniFile::WriteString(Section, Ident, Value);
    FDirty = true;
  }
  void EraseSection(const QString &Section) override {
    // Erasing or deleting always marks the log dirty, even when nothing was there.
    TMemIniFile::EraseSection(Section);
    FDirty = true;
  }
  void DeleteKey(const QString &Section, const QString &Ident) override {
    TMemIniFile::DeleteKey(Section, Ident);
    FDirty = true;
  }
  bool Dirty() const { return FDirty; }

private:
  bool FDirty = false;
};

// A known file name beside another matches ignoring case; "" when there is none.
QString FindSideFile(const QString &Folder, const QString &Name) {
  const QString exact = QDir(Folder).filePath(Name);
  // The exact name is tried first. Only then is the folder scanned for a name equal ignoring case,
  // and the first such entry is taken.
  if (QFileInfo(exact).isFile()) return exact;
  const QStringList entries = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
  for (const QString &e : entries)
    if (SameText(e, Name)) return QDir(Folder).filePath(e);
  return {};
}

} // namespace

bool IsDownloadSideLog(const QString &Path) {
  QFile f(Path);
  // Files over 1 MB, or that cannot be opened, are not side logs. Only the first 64 KB are
  // examined.
  if (!QFileInfo(Path).isFile() || f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly)) return false;
  // written by the INI engine: a "[File]" section whose Path names a file
  bool inFile = false;
  // A section header switches the match on or off; "[File]" is compared ignoring case. The "Path="
  // key must appear in that exact case with a non-empty value.
  for (QByteArray line : f.read(64 * 1024).split('\n')) {
    line = line.trimmed();
    if (line.startsWith('['))
      inFile = line.compare("[File]", Qt::CaseInsensitive) == 0;
    else if (inFile && line.startsWith("Path=") && !line.mid(5).trimmed().isEmpty())
      return true;
  }
  return false;
}

QString DownloadSideLogOf(const QString &FileName) {
  // Only the program's own side log (its "[File]" section with a Path) is read or written: an
  // instrument's log of the name, even one shaped in INI sections, stays as it came.
  const QFileInfo info(FileName);
  const QString folder = info.absolutePath();
  // "<name>.log" (such as "data.bin.log") is preferred, then "<stem>.log" ("data.log"), and each
  // must carry the side-log mark to be used.
  const QString whole = FindSideFile(folder, info.fileName() + u".log"_s);
  if (!whole.isEmpty() && IsDownloadSideLog(whole)) return whole;
  const QString stem = FindSideFile(folder, info.completeBaseName() + u".log"_s);
  // When the file is itself "<stem>.log", that name is the file, not a log of it.
  const bool stemIsFile = !stem.isEmpty() && SameText(QFileInfo(stem).fileName(), info.fileName());
  if (!stem.isEmpty() && !stemIsFile && IsDownloadSideLog(stem)) return stem;
  // When neither log name exists, a new log is made under the stem name.
  if (whole.isEmpty() && stem.isEmpty()) return QDir(folder).filePath(info.completeBaseName() + u".log"_s);
  // When only the stem name is taken, by a file that is not a side log or by the file itself, the
  // new log gets the whole-name form. A whole-name file that is not a side log always gives "".
  if (whole.isEmpty()) return QDir(folder).filePath(info.fileName() + u".log"_s);
  return QString(); // both names are taken by files that are not ours: no side log
}

namespace {
// Decodes the bytes as ANSI and trims spaces, tabs, CR and LF from both ends.
QString TrimLine(const QByteArray &Line) { return TrimChars(DecodeAnsi(Line), u" \t\r\n"_s); }

// One character per byte, up to the first zero byte.
QString BytesText(const QByteArray &Bytes) {
  const qsizetype z = Bytes.indexOf('\0');
  return DecodeAnsi(z < 0 ? Bytes : Bytes.left(z));
}

// 7 bytes D, M, C, Y, H, N, S, or 6 without C (century from the year).
bool DecodeBinDate(const quint8 *b, bool Century, TDateTime &Value) {
  int year;
  const quint8 *t;
  if (Century) {
    // With a century byte, the year is C*100 + Y, so C 20 and Y 24 give 2024.
    year = b[2] * 100 + b[3];
    t = b + 4;
  } else {
    // Without a century, years below 90 are 20xx and the rest 19xx: 89 gives 2089 and 95 gives
    // 1995.
    year = (b[2] < 90 ? 2000 : 1900) + b[2];
    t = b + 3;
  }
  // Value is zeroed before encoding. Month and day are passed as bytes 1 and 0.
  Value = 0;
  return TryEncodeDateTime(year, b[1], b[0], t[0], t[1], t[2], 0, Value);
}

QString DateText(TDateTime Value) { return FormatDateTime(DateMask + u" "_s + TimeMaskMilliseconds, Value); }

// An empty calibration leaves the raw value as it is, so a download without a log keeps its counts.
float ApplyCal(const TksCalibrationString &Cal, float Value) {
  return Cal.Coeffs > 0 && !Cal.Coeff.empty() ? float(Cal.Calculate(Value)) : Value;
}

// A NaN from the instrument becomes the program's missing value.
float NanToMissing(float Value) { return std::isnan(Value) ? float(MissingDouble) : Value; }
float LittleSingle(const char *b, int At);
float LittleSingle(const QByteArray &b, int At) { return LittleSingle(b.constData(), At); }

float LittleSingle(const char *b, int At) {
  float f;
  // Reads four bytes at byte offset At as a little-endian float.
  const quint32 bits = qFromLittleEndian<quint32>(b + At);
  std::memcpy(&f, &bits, sizeof f);
  return NanToMissing(f);
}

// Milliseconds are rounded to whole ones and added as a day fraction, so 1500 ms adds
// 1500/86400000 of a day.
TDateTime AddMilliseconds(TDateTime Start, double Ms) { return Start + std::round(Ms) / 86400000.0; }

// Channel bit 1 << c matches entry c of ChannelTitles and ChannelUnits, and entry c of the
// readers' column array.
enum TChannel { chSpeed = 1, chDirection = 2, chPressure = 4, chTemperature = 8, chConductivity = 16 };

const char *const ChannelTitles[] = {"Speed", "Direction", "Pressure", "Temperature", "Conductivity"};
const char *const ChannelUnits[] = {"m/s", "Deg", "dBar", "DegC", "mS/cm"};

// Maps an RZN type code to its channel bits. An unknown code gives 0, and the reader then rejects
// the file with -1.
int RZNChannels(int T) {
  switch (T) {
  case 1:
    return chPressure;
  case 2:
  case 11:
    return chSpeed | chDirection;
  case 3:
  case 15:
  case 17:
    return chPressure | chTemperature | chConductivity;
  case 4:
    return chSpeed | chDirection | chPressure | chTemperature | chConductivity;
  case 7:
  case 12:
    return chSpeed | chDirection | chPressure;
  case 8:
  case 13:
    return chSpeed | chDirection | chTemperature;
  case 9:
  case 14:
    return chSpeed | chDirection | chPressure | chTemperature;
  case 10:
  case 16:
    return chPressure | chTemperature;
  default:
    return 0;
  }
}

// The same mapping for YQV type codes, which use their own numbering.
int YQVChannels(int T) {
  switch (T) {
  case 1:
    return chPressure | chTemperature | chConductivity;
  case 2:
  case 27:
    return chSpeed | chDirection;
  case 4:
    return chSpeed | chDirection | chPressure | chTemperature | chConductivity;
  case 7:
  case 28:
    return chSpeed | chDirection | chPressure;
  case 8:
  case 29:
    return chSpeed | chDirection | chTemperature;
  case 9:
  case 30:
    return chSpeed | chDirection | chPressure | chTemperature;
  case 11:
    return chSpeed;
  case 12:
    return chSpeed | chPressure;
  case 13:
    return chSpeed | chTemperature;
  case 14:
    return chSpeed | chPressure | chTemperature;
  default:
    return 0;
  }
}

// Indexed by the RZN type code; the reader looks a name up only for codes up to 17.
const char *const RZNModels[] = {"UNKNOWN",   "JWAP",    "RKDKQH",   "MYLCTP",   "RKDKQHCTP", "UNDEFINED",
                                 "UNDEFINED", "RKDKQHP", "RKDKQHT",  "RKDKQHTP", "MYLTP",     "RKDKQD",
                                 "RKDKQDP",   "RKDKQDT", "RKDKQDTP", "JWBCTP",   "JWBTP",     "JWBP"};

QString NameOf(int Index, std::initializer_list<const char *> Names) {
  // An index outside the list gives "Unknown" instead of reading past it.
  if (Index < 0 || Index >= int(Names.size())) return u"Unknown"_s;
  return QString::fromLatin1(Names.begin()[Index]);
}

// The shared load context of one raw file and the readers of each layout.
class TRawLoad {
public:
  TksFile *File = nullptr;
  // The path being read. It is used in messages and in the truncation error.
  QString FileName;
  bool HeaderOnly = false;
  TProgressEvent Progress;
  // The open raw file. Every reader moves its position freely, so each one seeks before reading.
  std::unique_ptr<TksBinaryFile> Bin;
  // The first bytes of the file, at most 4097, used by kind detection and by the CORVA reader's
  // text line.
  QByteArray Head;
  // The per-file side log, which receives header and sensor sections.
  std::unique_ptr<TRawLogIni> LogIni;
  // The folder's "Download.log", when there is one. Section names its part for this file.
  std::unique_ptr<TMemIniFile> DownloadLog;
  QString Section;
  // The kind named by a log or found by detection. An empty kind means every reader may be tried.
  QString Kind;
  TDateTime StartTime = 0;
  // Seconds between records, as set by each reader.
  double Interval = 0;
  double PressureOffset = 0;
  TDateTime TareTime = 0;

  int ReadCorvaFile();
  int ReadJWCFile();
  int ReadCurrentMeterFile(bool YQV);
  int ReadRZNFile() { return ReadCurrentMeterFile(false); }
  int ReadYQVFile() { return ReadCurrentMeterFile(true); }
  bool ReadHdrFile(const QString &HdrName);
  int ReadPXFFile();

  // Set when the kind was named, not guessed: only then is a short file an error of its own.
  bool Sure = false;
  int Truncated() const {
    // When the kind was only guessed, a short file means "not this layout" and -1 lets the next
    // reader try. When the kind was named, the file throws instead.
    if (!Sure) return -1;
    throw Exception(u"Download file is truncated: "_s + QFileInfo(FileName).fileName());
  }
  bool Loading() const { return File->State().testFlag(ksLoading); }
  // Returns false after cancelling the file when the progress handler asks to stop. With no
  // handler it always returns true.
  bool Report(const QString &Detail) {
    if (!Progress) return true;
    const qint64 size = std::max<qint64>(Bin->Size(), 1);
    // Scaled so that files above 2 GB still report within the integer range.
    const int scale = size > 0x7fffffff ? int(size / 0x7fffffff + 1) : 1;
    if (Progress(File, Detail, int(Bin->Position() / scale), int(size / scale), doPercent)) return true;
    File->Cancel();
    return false;
  }
  qint64 Remaining() const { return Bin->Size() - Bin->Position(); }
  QByteArray ReadBytes(int Count) {
    // The buffer starts zero-filled, and exactly Count bytes are asked for.
    QByteArray b(Count, '\0');
    Bin->Read(b.data(), Count);
    return b;
  }
  // Appends the file header to the side log's "Header" section, skipping blank values.
  void WriteHeader() { File->Header()->SaveToFile(LogIni.get(), u"Header"_s, woAppend | woSkipBlanks); }
  void WriteSensors() { File->Sensors()->SaveToFile(LogIni.get(), u"Sensors"_s, woSkipBlanks | woDetect); }
};

// ---- CORVA profiler (little-endian, text line first)

int TRawLoad::ReadCorvaFile() {
  // P is the offset just past the first line feed, or 0 when there is none. That first line is
  // kept as "Logger".
  const qsizetype lf = Head.indexOf('\n');
  const int P = lf < 0 ? 0 : int(lf + 1);
  File->Header()->SetValue(u"Logger"_s, TrimLine(Head.left(P)));

  Bin->SetPosition(P);
  if (Remaining() < 246) throw Exception(u"Invalid Header Size"_s);
  // The fixed block: a little-endian length L at 0, family byte 2 (must be 1) and device byte 3 (1
  // SVP, 2 CTD).
  const QByteArray h = ReadBytes(246);
  const auto u8 = [&](int At) { return int(quint8(h[At])); };
  const int L = qFromLittleEndian<quint16>(h.constData());
  if (u8(2) != 1) throw Exception(u"Not a CORVA Family File"_s);
  const int device = u8(3);
  if (device != 1 && device != 2) throw Exception(u"Unknown CORVA Device ID: "_s + QString::number(device));
  const QString version = DecodeAnsi(h.mid(28, 5)).toUpper();
  // Versions above "591D2" put the end-of-header byte at P + L - 1, older ones at P + L - 51. With
  // P 20 and L 300, that is offset 319 or 269.
  const qint64 eoh = CompareStr(version, u"591D2"_s) > 0 ? qint64(P) + L - 1 : qint64(P) + L - 51;
  if (eoh < 0 || eoh >= Bin->Size()) throw Exception(u"Invalid Header Section: EOH not found"_s);
  Bin->SetPosition(eoh);
  if (Bin->ReadByte() != 3) throw Exception(u"Invalid Header Section: EOH not found"_s);
  // Records begin right after the end-of-header byte, which must hold 3.
  const qint64 records = eoh + 1;

  const int R = u8(4);
  TDateTime start = 0;
  // Header bytes 8, 7, 5, 6, 9, 10 and 11 are reordered into the day, month, century, year, hour,
  // minute and second order that DecodeBinDate reads.
  const quint8 d[7] = {quint8(u8(8)), quint8(u8(7)),  quint8(u8(5)), quint8(u8(6)),
                       quint8(u8(9)), quint8(u8(10)), quint8(u8(11))};
  DecodeBinDate(d, true, start);
  StartTime = start;
  const int rate = u8(62);
  const float tare = LittleSingle(h, 64);
  const int tareMode = u8(108);

  TksHeaderStringList *hd = File->Header();
  hd->SetKey(vhInstrument, device == 1 ? u"CORVA SVP"_s : u"CORVA CTD"_s);
  hd->SetKey(vhDeviceSeries, u"CORVA"_s);
  hd->SetKey(vhDeviceType, device == 1 ? u"SVP"_s : u"CTD"_s);
  hd->SetKey(vhSerialNumber, FloatToStr(LittleSingle(h, 20)));
  hd->SetKey(vhFirmware, BytesText(h.mid(24, 27)));
  hd->SetKey(vhSamplingMode, u8(63) != 0 ? u"SMARTPROFILE"_s : u"CONTINUOUS"_s);
  hd->SetKey(vhSamplingRate, QString::number(rate) + u" Hz"_s);
  hd->SetKey(vhSiteInfo, BytesText(h.mid(145, 100)));
  hd->SetKey(vhLatitude, FloatToStr(LittleSingle(h, 12)));
  hd->SetKey(vhLongitude, FloatToStr(LittleSingle(h, 16)));
  hd->SetKey(vhBattery, FloatToStr(LittleSingle(h, 104)));
  hd->SetValue(u"Battery Remaining"_s, FloatToStr(LittleSingle(h, 100)));
  hd->SetKey(vhPressureTare, FloatToStr(tare));
  hd->SetKey(vhPressureTareMode, QString::number(tareMode));
  hd->SetKey(vhTimeStamp, DateText(start));
  // A rate of 0 from a damaged header has no interval.
  if (rate > 0) hd->SetKey(vhTimeInterval, FloatToStr(1.0 / rate));
  // The tare is kept as the load's pressure offset for any later use.
  PressureOffset = tare;
  if (HeaderOnly) return -1;

  File->AddColumn(u"Date/Time"_s, ntDateTime);
  TksColumn *sv = File->AddColumn(u"Sound Velocity"_s, ntFloat, u"m/s"_s);
  TksColumn *pr = File->AddColumn(u"Pressure"_s, ntFloat, u"dBar"_s);
  TksColumn *te = File->AddColumn(u"Temperature"_s, ntFloat, u"DegC"_s);
  // The date column is the first one, because LoadRawFile cleared the columns before this reader
  // ran.
  TksColumn *dt = File->Columns()->Items(0);
  // The block protocol pads the last block of a download with SUB: whole records made of
  // nothing but that padding are no data.
  qint64 end = records + (Bin->Size() - records) / 16 * 16;
  const qint64 tail = std::min<qint64>(127, Bin->Size() - records);
  Bin->SetPosition(Bin->Size() - tail);
  const QByteArray last = ReadBytes(int(tail));
  qint64 padding = 0;
  while (padding < last.size() && last[last.size() - 1 - padding] == '\x1A')
    ++padding;
  // Whole records lying inside the trailing SUB run are dropped. With records at 1000, size 1100
  // and 40 padding bytes, the end goes 1096, 1080, 1064 and stops, leaving 4 records.
  while (end - 16 >= std::max(records, Bin->Size() - padding))
    end -= 16;
  const qint64 count = (end - records) / 16;
  // The record count is known from the size, so the rows are reserved once.
  File->SetCapacity(int(std::min<qint64>(count, 0x7ffffffe)));

  // R is ticks per second. A zero R makes every record's time the start time.
  const float tick = R > 0 ? 1.0f / float(R) : 0.0f;
  Bin->SetPosition(records);
  int row = 0;
  while (Bin->Position() + 16 <= end && row < 0x7fffffff) {
    char r[16];
    Bin->Read(r, 16);
    // A record is a u32 tick count, then floats for sound velocity at 4, pressure at 8 and
    // temperature at 12.
    const quint32 ticks = qFromLittleEndian<quint32>(r);
    const float seconds = float(ticks) * tick;
    float p = LittleSingle(r, 8);
    // The tare is taken off only in tare mode 0, and never from a missing pressure.
    if (tareMode == 0 && p != float(MissingDouble)) p = p - tare;
    // The time is cut to whole milliseconds before AddMilliseconds rounds.
    File->SetColumnValue(dt, row, AddMilliseconds(start, std::trunc(double(seconds) * 1000.0)));
    File->SetColumnValue(sv, row, LittleSingle(r, 4));
    File->SetColumnValue(pr, row, p);
    File->SetColumnValue(te, row, LittleSingle(r, 12));
    ++row;
  }
  // Capacity is trimmed to the rows actually read.
  File->SetCapacity(row);
  return row;
}

} // namespace

// ---- Number and letter of a firmware text

void SplitNumberUnit(const QString &Text, QString &Number, QString &Letter) {
  // Collects the first run of digits; the first character after it, upper-cased, is Letter.
  // "0815303k2" gives "0815303" and "K", and characters before the first digit are skipped.
  Number.clear();
  Letter.clear();
  for (const QChar c : Text.trimmed()) {
    if (c >= u'0' && c <= u'9') {
      Number += c;
    } else if (!Number.isEmpty()) {
      Letter = QString(c).toUpper();
      return;
    }
  }
}

namespace {

// ---- JWC level recorder

struct TJWCBlock {
  // The set-up block that starts the binary data. Period is in minutes, Average in seconds, and
  // Factor and Offset scale pressure into depth.
  int FileNumber = 0, Period = 0, Average = 0, DepthFlag = 0, Units = 0;
  TDateTime Date = 0;
  QString Site;
  float Factor = 0, Offset = 0;
};

int TRawLoad::ReadJWCFile() {
  Bin->SetPosition(0);
  const QByteArray magic = ReadBytes(3);
  TksCalibrationString cal;
  QString serial, battery;
  if (Bin->Size() >= 3 && SameText(DecodeAnsi(magic), u"JWC"_s)) {
    Bin->SetPosition(0);
    QString lines[5];
    for (QString &l : lines)
      l = TrimLine(Bin->ReadUntil("\n"));
    cal.SetText(lines[1]);
    battery = lines[2] + u" volts"_s;
    serial = lines[4];
  } else {
    // Without the text lines, serial, battery and calibration come from the header and sensors
    // already loaded, and the block starts at byte 0.
    serial = File->Header()->GetKey(vhSerialNumber);
    battery = File->Header()->GetKey(vhBattery);
    cal = File->Sensors()->GetCalibration(u"Pressure"_s, kscUser);
    Bin->SetPosition(0);
  }
  const qint64 start = Bin->Position();
  QString number, letter;
  SplitNumberUnit(File->Header()->GetKey(vhFirmware), number, letter);
  // Firmware letter "Z" or later tries only the 86-byte block. Otherwise the 85-byte form is tried
  // first, then the 86-byte one.
  const int firstVariant = CompareStr(letter, u"Z"_s) >= 0 ? 1 : 0;

  TJWCBlock b;
  bool valid = false;
  for (int variant = firstVariant; variant <= 1 && !valid; ++variant) {
    const int size = variant == 0 ? 85 : 86;
    Bin->SetPosition(start);
    if (Remaining() < size) continue; // a read error counts as invalid
    b.FileNumber = Bin->ReadByte();
    b.Period = Bin->ReadWord();
    // The two forms differ only here: Average is one byte (1+2+1+7+64+1+1+4+4 = 85) or a word
    // (86).
    b.Average = variant == 0 ? Bin->ReadByte() : Bin->ReadWord();
    const QByteArray d = ReadBytes(7);
    DecodeBinDate(reinterpret_cast<const quint8 *>(d.constData()), true, b.Date);
    b.Site = BytesText(ReadBytes(64));
    b.DepthFlag = Bin->ReadByte();
    b.Units = Bin->ReadByte();
    b.Factor = float(Bin->ReadSingle());
    b.Offset = float(Bin->ReadSingle());
    // The form whose flag, units and average are plausible is the one taken.
    valid = b.DepthFlag < 3 && b.Units < 2 && b.Average < b.Period * 60;
  }
  if (!valid) {
    // A file that says it is JWC but ends inside its set-up block is cut short.
    if (Bin->Size() - start < (firstVariant == 0 ? 85 : 86)) return Truncated();
    return -1;
  }

  StartTime = b.Date;
  // The period is stored in minutes, so 15 gives 900 seconds between samples.
  Interval = b.Period * 60.0;
  TksHeaderStringList *hd = File->Header();
  hd->SetKey(vhDeviceSeries, u"JWC"_s);
  hd->SetKey(vhSerialNumber, serial);
  hd->SetKey(vhSamplingMode, b.Average > 0 ? u"BURST"_s : u"AVERAGE"_s);
  hd->SetKey(vhSamplingPeriod, QString::number(b.Period * 60) + u" Secs"_s);
  hd->SetKey(vhAveragePeriod, QString::number(b.Average) + u" Secs"_s);
  hd->SetKey(vhFileNumber, QString::number(b.FileNumber));
  hd->SetKey(vhSiteInfo, b.Site);
  hd->SetKey(vhBattery, battery);
  hd->SetKey(vhTimeStamp, DateText(b.Date));
  hd->SetKey(vhTimeInterval, QString::number(b.Period * 60) + u" Secs"_s);
  if (HeaderOnly) return -1;

  TksColumn *dt = File->AddColumn(u"Date/Time"_s, ntDateTime);
  TksColumn *pr = File->AddColumn(u"Pressure"_s, ntFloat, u"dBar"_s);
  TksColumn *dp = nullptr;
  // Depth in feet when Units is 1. Depth in metres only when depth is on and the scale is not the
  // identity.
  if (b.Units == 1)
    dp = File->AddColumn(u"Depth"_s, ntFloat, u"ft"_s);
  else if (b.DepthFlag != 0 && (b.Factor != 1 || b.Offset != 0))
    dp = File->AddColumn(u"Depth"_s, ntFloat, u"m"_s);
  // A factor or offset the instrument could not give leaves the depth unknown rather than wrong.
  const bool depthKnown = b.DepthFlag == 0 || (b.Factor != float(MissingDouble) && b.Offset != float(MissingDouble));

  int row = 0;
  while (Remaining() >= 2 && row < 0x7fffffff) {
    const TDateTime time = b.Date + row * Interval / 86400.0;
    const quint16 sample = Bin->ReadWord();
    // A 32639 sample is consumed but takes no row, so it does not shift the times of the samples
    // after it.
    if (sample == 32639) continue;
    const float p = ApplyCal(cal, float(sample));
    File->SetColumnValue(dt, row, time);
    File->SetColumnValue(pr, row, p);
    float d = p;
    // Depth is pressure times Factor plus Offset, then feet when Units is 1, so 10 becomes
    // 32.8084.
    if (b.DepthFlag != 0) d = d * b.Factor + b.Offset;
    if (b.Units == 1) d = d * 3.28084f;
    if (dp) File->SetColumnValue(dp, row, depthKnown ? double(d) : MissingDouble);
    ++row;
  }
  return row;
}

// ---- RZN and YQV current meters

int TRawLoad::ReadCurrentMeterFile(bool YQV) {
  Bin->SetPosition(0);
  // The header starts with a file number byte and a type word T, which selects the channels.
  const int fileNumber = Bin->ReadByte();
  const int T = Bin->ReadWord();
  const int channels = YQV ? YQVChannels(T) : RZNChannels(T);
  if (channels == 0) return -1;
  // YQV headers are 14 bytes. RZN types 3, 10, 15 and 16 add a trigger byte, making 17 bytes
  // instead of 16.
  const int headerSize = YQV ? 14 : (T == 3 || T == 10 || T == 15 || T == 16 ? 17 : 16);
  if (Bin->Size() < headerSize) return Truncated();
  int trigger = 1;
  if (!YQV && (T == 3 || T == 10 || T == 15 || T == 16)) trigger = Bin->ReadByte();
  const int N = Bin->ReadWord();
  int period = Bin->ReadWord();
  TksCalibrationString calP, calT, calC;
  if (YQV) {
    const QString name = File->Header()->GetKey(vhInstrument);
    // Both names present multiply the period by 25.
    if (name.contains(u"KQH"_s)) period *= 5;
    if (name.contains(u"RZT"_s)) period *= 5;
  } else {
    if (T == 2 || T == 4 || T == 7 || T == 8 || T == 9) period *= 5;
    calP = File->Sensors()->GetCalibration(u"Pressure"_s, kscUser);
    calT = File->Sensors()->GetCalibration(u"Temperature"_s, kscUser);
    calC = File->Sensors()->GetCalibration(u"Conductivity"_s, kscUser);
    // The RZN header holds a signed raw pressure. Passed through the user calibration, it becomes
    // the offset taken from every pressure.
    PressureOffset = ApplyCal(calP, float(Bin->ReadSmallInt()));
  }
  const QByteArray d = ReadBytes(7);
  TDateTime start = 0;
  DecodeBinDate(reinterpret_cast<const quint8 *>(d.constData()), true, start);
  StartTime = start;
  // Record spacing is samples per record times period, so 10 samples every 6 seconds give 60
  // seconds.
  Interval = double(N) * period;

  TksHeaderStringList *hd = File->Header();
  if (YQV) {
    hd->SetKey(vhDeviceSeries, u"YQV"_s);
    hd->SetKey(vhDeviceType, QString::number(T));
    hd->SetKey(vhSamplingMode, u"1 TIME"_s);
  } else {
    hd->SetKey(vhDeviceSeries, u"RZN"_s);
    hd->SetKey(vhDeviceType,
               QString::number(T) + u" "_s + (T <= 17 ? QString::fromLatin1(RZNModels[T]) : u"Unknown"_s));
    hd->SetKey(vhSamplingMode, QString::number(trigger) + u" "_s + NameOf(trigger, {"Time", "Pressure", "Burst"}));
  }
  hd->SetKey(vhSamplingPeriod, QString::number(period) + u" "_s + Pluralize(period, u"Sec"_s));
  hd->SetKey(vhAveragePeriod, QString::number(N) + u" "_s + Pluralize(N, u"Sample"_s));
  hd->SetKey(vhFileNumber, QString::number(fileNumber));
  hd->SetKey(vhTimeStamp, DateText(start));
  hd->SetKey(vhTimeInterval, FloatToStr(Interval) + u" Secs"_s);
  WriteHeader();
  if (HeaderOnly) return -1;

  // Columns are added in channel-bit order, then the date is inserted in front.
  File->Columns()->Clear();
  TksColumn *cols[5] = {};
  for (int c = 0; c < 5; ++c)
    if (channels & (1 << c))
      cols[c] = File->AddColumn(QString::fromLatin1(ChannelTitles[c]), ntFloat, QString::fromLatin1(ChannelUnits[c]));
  TksColumn *dt = File->InsertColumn(0, u"Date/Time"_s, ntDateTime);

  // In RZN burst mode, every record after the first starts with its own 7-byte stamp.
  const bool burst = !YQV && trigger == 2;
  int row = 0, result = 0;
  qint64 lastSize = 0;
  bool more = true;
  while (more && Loading() && !Bin->Eof() && row < 0x7fffffff) {
    const qint64 recordStart = Bin->Position();
    if (!Report(QString())) break;
    TDateTime time;
    if (burst && row > 0) {
      const QByteArray s = ReadBytes(7);
      if (Remaining() < 0 || !DecodeBinDate(reinterpret_cast<const quint8 *>(s.constData()), true, time)) {
        // When the stamp cannot be read, a record of the previous record's size is skipped as a
        // row with no values. When it would run past the end, reading stops.
        if (lastSize > 0 && recordStart + lastSize <= Bin->Size()) {
          Bin->SetPosition(recordStart + lastSize);
          ++row;
          continue;
        }
        break;
      }
    } else {
      time = start + row * Interval / 86400.0;
    }
    bool stored = false;
    for (int c = 0; c < 5 && more; ++c) {
      if (!cols[c]) continue;
      // YQV pressure, temperature and conductivity take 4 bytes each. Every other value takes 2.
      const int width = YQV && c >= 2 ? 4 : 2;
      if (Remaining() < width) {
        more = false; // a record cut short by the end of the file
        break;
      }
      double value;
      if (c < 2) {
        const quint16 raw = Bin->ReadWord();
        // This value on speed or direction marks the end of the data.
        if (raw == (YQV ? 65535 : 32639)) {
          more = false;
          break;
        }
        // Speed is stored in thousandths and direction in tenths: 1234 gives 1.234 m/s or 123.4
        // degrees.
        value = c == chSpeed - 1 ? raw / 1000.0 : raw / 10.0;
      } else if (YQV) {
        const qint32 raw = Bin->ReadLongInt();
        if (raw == 32639 || raw == -32639) {
          more = false;
          break;
        }
        value = raw / 1000.0;
      } else {
        const qint16 raw = Bin->ReadSmallInt();
        const int mag = std::abs(int(raw));
        // RZN pressure ends only at exactly ±32639, where temperature and conductivity end at any
        // magnitude from 32639 up. A pressure of -32768 is stored as missing.
        if (c == 2 ? mag == 32639 : mag >= 32639) {
          more = false;
          break;
        }
        if (c == 2)
          value = raw == -32768 ? MissingDouble : double(ApplyCal(calP, raw) - float(PressureOffset));
        else
          value = ApplyCal(c == 3 ? calT : calC, raw);
      }
      File->SetColumnValue(cols[c], row, value);
      if (value != MissingDouble) stored = true;
    }
    // The date is written when the record stored a value or ended normally, so a record cut off
    // before any value gets no date.
    if (stored || more) File->SetColumnValue(dt, row, time);
    // Kept so a later unreadable burst stamp can skip a record of the same size.
    lastSize = Bin->Position() - recordStart;
    ++row;
    // The count returned covers only records with at least one value that is not missing.
    if (stored) ++result;
  }
  return result;
}

// ---- PXF modular instrument

const QStringList PXFGroupA = {u"0815301"_s, u"0815390"_s, u"0815303"_s, u"0815360"_s, u"0815312"_s};
// Firmware part numbers, compared ignoring case, that decide which header fields the PXF block
// carries.
const QStringList PXFGroupB = {u"0815393"_s, u"0815394"_s, u"0815395"_s, u"08153159"_s, u"08153164"_s};

bool InGroup(const QString &Number, const QStringList &Group) {
  for (const QString &g : Group)
    if (SameText(g, Number)) return true;
  return false;
}

bool TRawLoad::ReadHdrFile(const QString &HdrName) {
  TStringList lines;
  lines.LoadFromFile(HdrName);
  // Clears the header and sensors first, so anything loaded before is replaced even when this file
  // yields no sensors.
  File->Header()->Clear();
  File->Sensors()->Clear();
  // Each value sits on the line after its label, and a label is found by its trimmed line,
  // ignoring case.
  const auto find = [&](const QString &Label) {
    for (int i = 0; i < lines.Count(); ++i)
      if (SameText(lines.Strings(i).trimmed(), Label)) return i;
    return -1;
  };
  const auto next = [&](int At) { return At >= 0 && At + 1 < lines.Count(); };
  TksHeaderStringList *hd = File->Header();
  int i = find(u"File Number"_s);
  // Each label is looked up only when the one before it was found with a line after it.
  if (next(i)) {
    hd->SetKey(vhFileNumber, lines.Strings(i + 1).trimmed());
    i = find(u"Model Name"_s);
    if (next(i)) {
      hd->SetKey(vhDeviceType, lines.Strings(i + 1).trimmed());
      i = find(u"Software Version"_s);
      if (next(i)) {
        hd->SetKey(vhFirmware, lines.Strings(i + 1).trimmed());
        i = find(u"Software Release"_s);
        // The release text is appended to the version with no separator.
        if (next(i)) hd->SetKey(vhFirmware, hd->GetKey(vhFirmware) + lines.Strings(i + 1).trimmed());
      }
    }
  }
  const int cal = find(u"User Calibrations"_s), text = find(u"Module Text"_s), units = find(u"Units"_s),
            type = find(u"Cal Type"_s);
  // The four labelled blocks are read in step: the k-th line after each label forms sensor k.
  // Reading stops at the end of any block or at a row where all four are blank.
  if (cal >= 0 && text >= 0 && units >= 0 && type >= 0) {
    for (int k = 1;; ++k) {
      if (cal + k >= lines.Count() || text + k >= lines.Count() || units + k >= lines.Count() ||
          type + k >= lines.Count())
        break;
      const QString c = lines.Strings(cal + k).trimmed(), n = lines.Strings(text + k).trimmed(),
                    u = lines.Strings(units + k).trimmed(), t = lines.Strings(type + k).trimmed();
      if (c.isEmpty() && n.isEmpty() && u.isEmpty() && t.isEmpty()) break;
      auto sensor = std::make_unique<TksSensor>();
      sensor->SetName(n);
      sensor->Units[kscUser] = u;
      sensor->Calibration[kscUser].SetText(c);
      sensor->CalType = StrToIntDef(t, 0);
      File->Sensors()->AddObject(n, sensor.get());
      // The pointer is released only after AddObject returns, so a throw before then still frees
      // the sensor.
      sensor.release();
    }
  }
  // True when at least one sensor was read. Only then is the file taken as PXF.
  return File->Sensors()->Count() > 0;
}

// The PXF file header, read field by field in this order. Module arrays hold up to 20 modules,
// with 3 channels each for gain and offset.
struct TPXFHeader {
  quint32 iFileOffset = 0, iFileStored = 0;
  QString sFile, sSiteInfo;
  float fSerial = 0;
  int iModules = 0;
  int iAddress[20] = {}, iParameters[20] = {}, iMask[20] = {};
  int iGain[20][3] = {}, iOffset[20][3] = {}, iGainControl[20] = {};
  int iSD = 0, iAvgMode = 0, iAvgPeriod = 0, iSampleMode = 0, iInterval = 0, iSamplePeriod = 0;
  float iSampleRate = 0, fTare = 0, fDensity = 0, fGravity = 0;
  quint8 iTare[6] = {}, iStart[6] = {};
  int iBattery = 0;
};

struct TPXFChannel {
  TksSensor *Sensor;
  TksColumn *Column, *StdDev;
  bool Pressure;
};

int TRawLoad::ReadPXFFile() {
  QString number, letter;
  SplitNumberUnit(File->Header()->GetKey(vhFirmware), number, letter);
  if (number.isEmpty()) return -1;
  const bool inA = InGroup(number, PXFGroupA), inB = InGroup(number, PXFGroupB);
  // Gain-control words are present for group A firmware with a letter after "F" and for all of
  // group B. Otherwise they are absent.
  const bool gainControl = inA ? CompareStr(letter, u"F"_s) > 0 : inB;
  bool calibrationGains;
  if (InGroup(number, {u"0815301"_s, u"0815390"_s}))
    calibrationGains = CompareStr(letter, u"I"_s) <= 0;
  else if (InGroup(number, {u"0815303"_s, u"0815360"_s, u"0815312"_s}))
    calibrationGains = CompareStr(letter, u"J"_s) <= 0;
  else
    calibrationGains = !inB;
  // The sample rate is stored as a float only for group B firmware with a letter after "U".
  // Otherwise it is a word.
  const bool rateIsFloat = inB && CompareStr(letter, u"U"_s) > 0;

  TPXFHeader h;
  Bin->SetPosition(0);
  h.iFileOffset = Bin->ReadLongWord();
  h.iFileStored = Bin->ReadLongWord();
  h.sFile = Bin->ReadString(12);
  h.sSiteInfo = Bin->ReadString(60);
  h.fSerial = float(Bin->ReadSingle());
  h.iModules = Bin->ReadWord();
  // More than 20 modules would overflow the arrays, so the file is taken as not PXF.
  if (h.iModules > 20) return -1;
  for (int &a : h.iAddress)
    a = Bin->ReadByte();
  for (int &p : h.iParameters)
    p = Bin->ReadByte();
  for (int &m : h.iMask)
    m = Bin->ReadByte();
  for (auto &g : h.iGain)
    for (int &c : g)
      c = Bin->ReadWord();
  for (auto &o : h.iOffset)
    for (int &c : o)
      c = Bin->ReadSmallInt();
  if (gainControl)
    for (int &g : h.iGainControl)
      g = Bin->ReadWord();
  h.iSD = Bin->ReadWord();
  h.iAvgMode = Bin->ReadWord();
  h.iAvgPeriod = Bin->ReadWord();
  h.iSampleMode = Bin->ReadWord();
  h.iInterval = Bin->ReadWord();
  h.iSampleRate = rateIsFloat ? float(Bin->ReadSingle()) : float(Bin->ReadWord());
  h.iSamplePeriod = Bin->ReadWord();
  h.fTare = float(Bin->ReadSingle());
  Bin->Read(h.iTare, 6);
  h.fDensity = float(Bin->ReadSingle());
  h.fGravity = float(Bin->ReadSingle());
  Bin->Read(h.iStart, 6);
  h.iBattery = Bin->ReadWord();
  // Reads past the end of the file mean the header is cut short.
  if (Bin->Position() > Bin->Size()) return Truncated();

  const float rate = h.iSampleRate;
  Interval = h.iInterval;
  // In sample modes below 3, the interval comes from the rate, so 4 Hz gives 0.25 seconds.
  if (rate > 0 && h.iSampleMode < 3) Interval = 1.0 / rate;
  if (!DecodeBinDate(h.iTare, false, TareTime)) TareTime = 0;
  TDateTime start = 0;
  // An unreadable start date is asked of the user, starting from the header's time stamp. A
  // cancelled dialog leaves 0.
  if (!DecodeBinDate(h.iStart, false, start)) {
    start = File->Header()->TimeStamp();
    if (!Dialogs().PickDate(u"Import File: "_s + QFileInfo(FileName).fileName(), u"Enter file start Date/Time"_s, start,
                            u"hh:nn:ss"_s))
      start = 0;
  }
  StartTime = start;
  // The battery is stored in millivolts, so 12500 gives 12.5 volts.
  float battery = float(h.iBattery) / 1000.0f;
  PressureOffset = h.fTare;

  TksHeaderStringList *hd = File->Header();
  hd->SetKey(vhDeviceSeries, u"PXF"_s);
  hd->SetKey(vhSerialNumber, FloatToStr(h.fSerial));
  hd->SetKey(vhSamplingMode, QString::number(h.iSampleMode) + u" "_s +
                                 NameOf(h.iSampleMode, {"Hold", "Single", "Continuous", "Trip", "Burst"}));
  hd->SetKey(vhSamplingRate, FloatToStr(rate) + u" Hz"_s);
  hd->SetKey(vhSamplingPeriod, QString::number(h.iSamplePeriod) + u" Secs"_s);
  hd->SetKey(vhAverageType, QString::number(h.iAvgMode) + u" "_s + NameOf(h.iAvgMode, {"None", "Fixed", "Moving"}));
  hd->SetKey(vhAveragePeriod, QString::number(h.iAvgPeriod) + u" Secs"_s);
  hd->SetKey(vhFileNumber, h.sFile);
  hd->SetKey(vhSiteInfo, h.sSiteInfo);
  hd->SetKey(vhDensity, Format(u"%.3f"_s, {double(h.fDensity)}));
  hd->SetKey(vhGravity, Format(u"%.3f"_s, {double(h.fGravity)}));
  hd->SetKey(vhBattery, Format(u"%.2f"_s, {double(battery)}) + u" Volts"_s);
  hd->SetKey(vhPressureTare, Format(u"%.3f"_s, {double(h.fTare)}));
  if (TareTime > 0) hd->SetKey(vhPressureTareTime, DateText(TareTime));
  hd->SetKey(vhTimeStamp, DateText(start));
  hd->SetKey(vhTimeInterval, FloatToStr(Interval) + u" Secs"_s);

  const unsigned opts = woSkipBlanks | woDetect;
  QString appName = QCoreApplication::applicationName();
  if (appName.isEmpty()) appName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  WriteSectionValue(LogIni.get(), u"Header"_s, u"Application_Name"_s, opts, appName);
  TFileVersionInfo version;
  GetFileVersionRec(QCoreApplication::applicationFilePath(), version);
  WriteSectionValue(LogIni.get(), u"Header"_s, u"Application_Version"_s, opts,
                    u"%1.%2.%3.1270"_s.arg(version.MajorVersion).arg(version.MinorVersion).arg(version.Release));
  WriteHeader();
  QString modules, parameters, secondary, gains, offsets, gainControls;
  for (int m = 0; m < h.iModules; ++m) {
    modules += u"%1;"_s.arg(h.iAddress[m], 2, 10, QChar(u'0'));
    parameters += QString::number(h.iParameters[m]) + u";"_s;
    // Mask values 1 to 7 select, bit by bit, which of a module's three channels use a secondary
    // calibration.
    const bool masked = h.iMask[m] >= 1 && h.iMask[m] <= 7;
    for (int c = 0; c < 3; ++c) {
      secondary += (masked && (h.iMask[m] >> c & 1) ? u"1;"_s : u"0;"_s);
      gains += QString::number(h.iGain[m][c]) + u";"_s;
      offsets += QString::number(h.iOffset[m][c]) + u";"_s;
    }
    gainControls += QString::number(h.iGainControl[m]) + u";"_s;
  }
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Modules"_s, opts, modules);
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Parameters"_s, opts, parameters);
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Secondary_Cal_Used"_s, opts, secondary);
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Gain"_s, opts, gains);
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Offset"_s, opts, offsets);
  WriteSectionValue(LogIni.get(), u"Modules"_s, u"Gain_Control"_s, opts, gainControls);

  // Modes 0 to 3 carry no standard deviation. Mode 4 carries one only when averaging is on, and
  // higher modes are not read.
  if (h.iSampleMode <= 3)
    h.iSD = 0;
  else if (h.iSampleMode == 4) {
    if (h.iAvgMode == 0) h.iSD = 0;
  } else
    return -1;
  if (HeaderOnly) return -1;

  // Columns: one per module channel that has a sensor, in sensor order.
  TksColumn *dt = File->InsertColumn(0, u"Date/Time"_s, ntDateTime);
  std::vector<TPXFChannel> channels;
  TksSensorList *sensors = File->Sensors();
  int j = 0;
  // Sensors are handed to module channels in list order. j moves on even past an empty slot, so
  // the pairing never shifts.
  for (int m = 0; m < h.iModules; ++m)
    for (int c = 0; c < h.iParameters[m] && j < sensors->Count(); ++c, ++j) {
      TksSensor *s = sensors->GetSensor(j);
      if (!s) continue;
      s->Address = h.iAddress[m];
      s->Parameter = h.iParameters[m];
      // Only three channels per module carry gains, offsets and mask bits.
      const bool known = c < 3;
      s->UseCal = known && h.iMask[m] >= 1 && h.iMask[m] <= 7 && (h.iMask[m] >> c & 1);
      // An address-12 module with calibration gains takes as its gain the last coefficient of its
      // user calibration, or 1 when there is none, with no offset.
      if (calibrationGains && s->Address == 12) {
        const TksCalibrationString &cal = s->Calibration[kscUser];
        s->Gain = cal.Coeffs > 0 && !cal.Coeff.empty() ? cal.Coeff.back() : 1;
        s->Offset = 0;
      } else {
        s->Gain = known ? h.iGain[m][c] : 0;
        s->Offset = known ? h.iOffset[m][c] : 0;
      }
      QString title = s->Name();
      if (title.isEmpty()) title = sensors->Strings(j);
      const QString units = s->Units[kscUser].isEmpty() ? s->Units[kscSystem] : s->Units[kscUser];
      // A channel whose title contains "PRESSURE" in any case has the tare taken off.
      TPXFChannel ch{s, File->AddColumn(title, ntFloat, units), nullptr, title.toUpper().contains(u"PRESSURE"_s)};
      if (h.iSD) ch.StdDev = File->AddColumn(title + u" StdDev"_s, ntFloat, units);
      channels.push_back(ch);
    }
  // A battery column exists only in burst mode with an interval of 60 seconds or more, when a
  // burst is shorter than the interval. For example, 120 samples at 4 Hz take 30 seconds.
  const bool batteryColumn =
      h.iSampleMode == 4 && Interval >= 60 && rate > 0 && float(h.iSamplePeriod) / rate < Interval;
  TksColumn *bat = batteryColumn ? File->AddColumn(u"Battery"_s, ntFloat, u"Volts"_s) : nullptr;
  WriteSensors();

  int row = 0, k = 0, burstNo = 0, result = 0;
  while (Loading() && !Bin->Eof() && row < 0x7fffffff) {
    const qint64 recordStart = Bin->Position();
    // A new burst starts at every record when averaging mode is 1. Otherwise it starts after
    // SamplePeriod samples, and k then restarts at 0.
    if (h.iSampleMode == 4 && row > 0 && (h.iAvgMode == 1 || k >= h.iSamplePeriod)) {
      ++burstNo;
      k = 0;
    }
    TDateTime time;
    if (h.iSampleMode == 3) {
      const auto validStamp = [](const quint8 *s) {
        return s[0] > 0 && s[1] > 0 && s[0] <= 32 && s[1] <= 12 && s[3] <= 24 && s[4] <= 60 && s[5] <= 60;
      };
      quint8 s[6] = {};
      Bin->Read(s, 6);
      // An implausible stamp is searched for from 4 bytes after the record start back to 12 before
      // it. When none fits, the last one read fails to decode and ends the read.
      if (!validStamp(s))
        for (int off = 4; off >= -12; --off) {
          if (off == 0) continue;
          Bin->SetPosition(recordStart + off);
          Bin->Read(s, 6);
          if (validStamp(s)) break;
        }
      // A stamp the calendar cannot hold ends the read; the rows before it stay.
      if (Bin->Position() > Bin->Size() || !DecodeBinDate(s, false, time)) break;
    } else if (rate <= 0) {
      // With no rate, records are Interval seconds apart.
      time = AddMilliseconds(start, k * Interval * 1000.0);
    } else if (h.iSampleMode == 4) {
      // A burst record's time is the burst's start plus its sample index over the rate. Burst 2,
      // sample 8 at 4 Hz with a 600 s interval gives 1202 seconds.
      time = AddMilliseconds(start, (burstNo * Interval + k / double(rate)) * 1000.0);
    } else {
      time = AddMilliseconds(start, k / double(rate) * 1000.0);
    }
    File->SetColumnValue(dt, row, time);
    if (bat) {
      // Every burst after the first begins with a battery word in millivolts. Until then, the
      // header's value is repeated.
      if (row > 0 && k == 0 && Remaining() >= 2) battery = float(Bin->ReadWord()) / 1000.0f;
      File->SetColumnValue(bat, row, battery);
    }
    if (Progress && !Report(DateText(time) + u" "_s + FloatToStr(battery))) break;
    bool reached = false;
    for (const TPXFChannel &ch : channels) {
      if (Bin->Eof()) break;
      reached = true;
      // The low four bits of CalType give the stored type and width: u8, u16, u32, s8, s16, s32 or
      // float. Types above 6 read nothing.
      static const int widths[7] = {1, 2, 4, 1, 2, 4, 4};
      const int type = ch.Sensor->CalType & 0xF;
      if (type > 6) continue;
      if (Remaining() < widths[type]) {
        // A value cut off by the end of the file moves to the end, so the loop stops after this
        // record.
        Bin->SetPosition(Bin->Size());
        break;
      }
      float v = 0;
      switch (type) {
      case 0:
        v = Bin->ReadByte();
        break;
      case 1:
        v = Bin->ReadWord();
        break;
      case 2:
        v = float(Bin->ReadLongWord());
        break;
      case 3:
        v = Bin->ReadShortInt();
        break;
      case 4:
        v = Bin->ReadSmallInt();
        break;
      case 5:
        v = float(Bin->ReadLongInt());
        break;
      default:
        v = float(Bin->ReadSingle());
        break;
      }
      // Values at or below -32766 mean no reading. The cell stays unset, and the value's standard
      // deviation is not read.
      if (v <= -32766) continue;
      // Raw counts become units as (v - Offset) / Gain, so 1100 with offset 100 and gain 10 gives
      // 100. The tare and the user calibration follow, in that order.
      if (ch.Sensor->Gain != 0) v = (v - float(ch.Sensor->Offset)) / float(ch.Sensor->Gain);
      if (ch.Pressure) v = v - h.fTare;
      if (ch.Sensor->UseCal) v = ApplyCal(ch.Sensor->Calibration[kscUser], v);
      File->SetColumnValue(ch.Column, row, v);
      // A standard deviation, when recorded, is a float right after its value.
      if (ch.StdDev && Remaining() >= 4) File->SetColumnValue(ch.StdDev, row, Bin->ReadSingle());
    }
    ++k;
    ++row;
    if (reached) ++result;
    // A record that takes no bytes would never reach the end.
    if (Bin->Position() <= recordStart) break;
  }
  return result;
}

} // namespace

// ---- Kind detection and the loader

void DetectRawFileKind(const QByteArray &Head, int Count, QString &Kind) {
  // Only the first Count bytes are examined, and text tests stop at the first zero byte.
  Count = std::clamp(Count, 0, int(Head.size()));
  const QByteArray bytes = Head.left(Count);
  const qsizetype z = bytes.indexOf('\0');
  const QByteArray text = z < 0 ? bytes : bytes.left(z);
  const qint64 P = text.indexOf('\n') + 1; // 1-based position of the line feed, 0 without one
  if (text.size() >= 3 && SameText(DecodeAnsi(text.left(3)), u"JWC"_s)) {
    Kind = u"JWC"_s;
    return;
  }
  const auto at = [&](qint64 i) { return i >= 0 && i < Count ? int(quint8(bytes[i])) : -1; };
  // For CORVA, the bytes after the first line hold a little-endian length L, family 1 and device 1
  // or 2. The end-of-header byte 3 must lie inside the examined bytes.
  if (Count > P + 5 && at(P + 2) == 1 && (at(P + 3) == 1 || at(P + 3) == 2)) {
    const qint64 L = at(P) | at(P + 1) << 8;
    if (Count >= P + L) {
      // The end-of-header byte sits where newer or older firmware puts it.
      if (at(P + L - 1) == 3 || at(P + L - 51) == 3) Kind = u"Corva"_s;
    }
  }
}

int TksFile::LoadRawFile(const QString &FileName, bool HeaderOnly, const TProgressEvent &Progress) {
  const QFileInfo info(FileName);
  // Progress is shown before the file is checked, so a missing file still reports "Reading".
  if (Progress) Progress(this, u"Reading "_s + info.fileName(), 0, 0, {});
  if (!info.isFile()) return -1;
  SetState(State() | ksLoading);
  // The file is emptied before any reader runs. A load that fails leaves it empty.
  Clear();
  // The reader makes every column of a raw file.
  Columns()->Clear();

  TRawLoad ld;
  ld.File = this;
  ld.FileName = FileName;
  ld.HeaderOnly = HeaderOnly;
  ld.Progress = Progress;
  const QString folder = info.absolutePath();
  const QString base = info.completeBaseName();
  const QString logName = DownloadSideLogOf(FileName);
  const QString downloadLog = FindSideFile(folder, u"Download.log"_s);
  if (!downloadLog.isEmpty()) ld.DownloadLog = std::make_unique<TMemIniFile>(downloadLog);

  ld.Section = base;
  // A name with no matching section in Download.log loses its last "_" part, so "Site_3_001" tries
  // "Site_3" and then "Site".
  while (ld.DownloadLog && !ld.Section.isEmpty() && !ld.DownloadLog->SectionExists(ld.Section)) {
    const qsizetype us = ld.Section.lastIndexOf(u'_');
    ld.Section = us < 0 ? QString() : ld.Section.left(us);
    // While this file has no side log, the side log of a shorter name is copied in as its own.
    // After one copy the log exists, so no later step copies again.
    if (!logName.isEmpty() && !QFileInfo::exists(logName) && !ld.Section.isEmpty() &&
        !SameText(ld.Section, u"Download"_s)) {
      // the item's side log, never an instrument's file of that name
      const QString inherited = FindSideFile(folder, ld.Section + u".log"_s);
      if (!logName.isEmpty() && IsDownloadSideLog(inherited)) CopyFileAs(inherited, logName);
    }
  }
  // Session values from Download.log are used only when this file has no side log of its own.
  const bool inSession = (logName.isEmpty() || !QFileInfo::exists(logName)) && ld.DownloadLog &&
                         !ld.Section.isEmpty() && ld.DownloadLog->SectionExists(ld.Section);
  ld.LogIni = std::make_unique<TRawLogIni>(logName);
  TRawLogIni *log = ld.LogIni.get();

  // The log is a by-product: a folder that cannot be written must not cost the data.
  const auto saveLog = [&] {
    // The log is written only when a reader changed it and it has a name. Its errors are swallowed
    // so that the data still loads.
    if (!log->Dirty() || logName.isEmpty()) return;
    try {
      // a new side log carries the mark by which it is known as the program's
      if (!log->SectionExists(u"File"_s)) log->WriteString(u"File"_s, u"Path"_s, FileName);
      log->UpdateFile();
    } catch (const Exception &) {
    }
  };
  const QString name = info.fileName();
  const auto naming = [&](const Exception &e) {
    // Before any error leaves, the log is saved, and the file name is added to the message unless
    // it is already there.
    saveLog();
    const QString msg = e.Message();
    if (msg.contains(name)) throw;
    throw Exception(msg + u" ("_s + name + u")"_s);
  };

  int result = -1;
  try {
    const QString hdr = FindSideFile(folder, base + u".hdr"_s);
    const auto kindFromLog = [&] {
      ld.Kind = FirstNumberToken(log->ReadString(u"Header"_s, u"Device_Series"_s, QString()), QChar(), QChar());
    };
    // Header and sensors come from the first source found: a ".hdr" file, which makes the kind
    // PXF, then the side log or the session section, then "Header.txt".
    if (!hdr.isEmpty() && ld.ReadHdrFile(hdr)) {
      ld.Kind = u"PXF"_s;
      ld.WriteHeader();
      ld.WriteSensors();
    } else if (inSession || QFileInfo::exists(logName)) {
      try {
        // Session sections are "<Section>\Header" and "<Section>\Sensors". With an empty Section,
        // the backslash is trimmed to leave "Header".
        const auto sessionSection = [&](const QString &Sub) { return TrimChars(ld.Section + u"\\"_s + Sub, u"\\"_s); };
        TStringList values;
        if (log->SectionExists(u"Header"_s))
          log->ReadSectionValues(u"Header"_s, values);
        else if (ld.DownloadLog)
          ld.DownloadLog->ReadSectionValues(sessionSection(u"Header"_s), values);
        for (int i = 0; i < values.Count(); ++i)
          Header()->SetValue(values.Names(i), values.ValueFromIndex(i));
        if (log->SectionExists(u"Sensors"_s))
          Sensors()->LoadFromFile(log, u"Sensors"_s);
        else if (ld.DownloadLog)
          Sensors()->LoadFromFile(ld.DownloadLog.get(), sessionSection(u"Sensors"_s));
        // Only sections the side log lacks are copied into it, which marks it dirty so it is
        // saved.
        if (!log->SectionExists(u"Header"_s)) ld.WriteHeader();
        if (!log->SectionExists(u"Sensors"_s)) ld.WriteSensors();
      } catch (...) {
        // The kind is still taken from the log before the error is passed on.
        kindFromLog();
        throw;
      }
      kindFromLog();
    } else if (const QString headerTxt = FindSideFile(folder, u"Header.txt"_s); !headerTxt.isEmpty()) {
      // The instrument software's own header file, read by the text reader.
      LoadTextFile(headerTxt, true, Progress);
      ld.WriteHeader();
      ld.WriteSensors();
      kindFromLog();
    }

    ld.Bin = std::make_unique<TksBinaryFile>(FileName);
    const int count = int(std::min<qint64>(4097, ld.Bin->Size()));
    ld.Head = QByteArray(count, '\0');
    ld.Bin->Read(ld.Head.data(), count);
    // Detection changes the kind only when it finds JWC or CORVA bytes. Otherwise the kind from
    // the log stands.
    DetectRawFileKind(ld.Head, count, ld.Kind);

    const QString kind = ld.Kind.trimmed();
    bool whole = false;
    kind.toLongLong(&whole);
    const QStringList tried = {u"RZN"_s, u"PXF"_s, u"JWC"_s};
    // An empty kind, or a word that names no reader, lets each reader be tried. A numeric kind
    // matches no reader, so the result is -1.
    const bool any = kind.isEmpty() || (!whole && std::none_of(tried.begin(), tried.end(),
                                                               [&](const QString &w) { return SameText(kind, w); }));
    // A kind that names CORVA or YQV is taken as sure, so a short file of that kind throws.
    ld.Sure = true;
    if (SameText(kind.left(5), u"Corva"_s))
      result = ld.ReadCorvaFile();
    else if (SameText(kind.left(3), u"YQV"_s))
      result = ld.ReadYQVFile();
    else {
      const auto mine = [&](const QString &Word) {
        // Sure is set only when the kind names this reader. With any set, the readers run in the
        // order RZN, PXF, JWC until one returns 0 or more.
        ld.Sure = SameText(kind, Word);
        return ld.Sure || any;
      };
      int r = -1;
      if (mine(u"RZN"_s)) r = ld.ReadRZNFile();
      if (r < 0 && mine(u"PXF"_s)) r = ld.ReadPXFFile();
      if (r < 0 && mine(u"JWC"_s)) r = ld.ReadJWCFile();
      // For these three readers the result is the rows held. CORVA and YQV return their own
      // counts.
      result = r < 0 ? -1 : DataCount();
    }
  } catch (const Exception &e) {
    naming(e);
  }
  // The log is saved after a normal return, including a -1 result.
  saveLog();
  return result;
}
