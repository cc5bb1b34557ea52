/*
 * Shared helpers and the settings module for the catalog. Process-wide switches and date, time and
 * lat/lon masks are set here; SetLocale builds the masks once during static initialisation. Name
 * tables and parsers turn port types and serial settings into enum values, and COM port texts and
 * TCP addresses are parsed and formatted for those tables. TCatalog opens a registry-style store
 * and an INI file. Reads try the store first, then the INI file, then the default; writes go only
 * to the store. Saved lists are loaded by ReloadList, which records what it read as a per-section
 * base. SaveList later merges against that base, so a list should be reloaded before it is
 * changed.
 */
#include "ksCommon.h"
#include "Clock.h"
#include "CmdLine.h"
#include "Dialogs.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include "tqWizards.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

// ---- process-wide switches and masks ----

bool DebugMode = false;
bool InternalMode = false;
QString DebugFolder;
QString LatLonMask, DateSeparatorText, DateMask, TimeSeparatorText, TimeMask, TimeMaskMilliseconds;

namespace {
// A function-local static, so the override exists on first use whatever the static initialisation
// order is. An empty value means there is no override.
QString &ProgramFolderOverride() {
  static QString folder;
  return folder;
}

// The masks are usable before the program's own code runs.
[[maybe_unused]] const bool kMasksBuilt = (SetLocale(QString()), true);

// Strips any run of characters found in chars from the start. For example, "\\\\.\\COM3" with
// chars "\\." gives "COM3".
QString WithoutLeading(const QString &s, QStringView chars) {
  qsizetype i = 0;
  while (i < s.size() && chars.contains(s[i]))
    ++i;
  return s.mid(i);
}

// Strips any run of characters found in chars from the end. For example, "COM3:9600,," with chars
// ":," gives "COM3:9600".
QString WithoutTrailing(const QString &s, QStringView chars) {
  qsizetype n = s.size();
  while (n > 0 && chars.contains(s[n - 1]))
    --n;
  return s.left(n);
}

QString WithoutScheme(const QString &Text) {
  const qsizetype p = Text.indexOf(QLatin1String("://"));
  return p < 0 ? Text : Text.mid(p + 3);
}

QString SchemePrefix(const QString &Scheme) {
  const QString s = WithoutTrailing(WithoutLeading(Scheme, u":/\\"), u":/\\");
  return s.isEmpty() ? QString() : s + QStringLiteral("://");
}

// Any device path counts: a link to a device (the /dev/serial/by-id names, or one of the
// user's own) is opened as the device.
bool IsDeviceText(const QString &Device) {
  // A "COM" prefix in any case, or any absolute path.
  return Device.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || Device.startsWith(u'/');
}

// Returns the first index whose name equals Text under SameText, or -1 when there is none. In
// PortTypeNames the first name is empty, so empty text matches index 0.
int ExactIndex(const QString &Text, const QStringList &Names) {
  for (int i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], Text)) return i;
  return -1;
}

// Reads the TracerPid line of /proc/self/status; a non-zero process id means a tracer is attached.
// mid(10) skips the 10 characters of "TracerPid:". The result is false when the file cannot be
// opened or the line is absent.
bool DebuggerAttached() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toInt() != 0;
  return false;
}

// Section + "\" + Key as a key path and a value name.
void SplitSettingsPath(const QString &Section, const QString &Key, QString &Path, QString &Name) {
  // Example: Section "Ports/TCPIP" with Key "Connections\\0" gives "Ports\\TCPIP\\Connections\\0",
  // so Path is "Ports\\TCPIP\\Connections" and Name is "0". An empty Section with Key "x" gives p
  // = 0, an empty Path and Name "x".
  QString s = Section + u'\\' + Key;
  s.replace(u'/', u'\\');
  s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  const qsizetype p = s.lastIndexOf(u'\\');
  // Strips any backslash still left just before the split point.
  Path = WithoutTrailing(s.left(p), u"\\");
  Name = s.mid(p + 1);
}

// With an empty path the key is the name alone, matching the empty Path that SplitSettingsPath
// gives for a top-level name.
QString KeyOf(const QString &Path, const QString &Name) { return Path.isEmpty() ? Name : Path + u'\\' + Name; }

// A file name met in a folder, its case ignored as on Windows; empty when none.
QString FileInFolder(const QString &Folder, const QString &Name) {
  // The exact name is tried first. After that, only files (not folders) are compared without case,
  // and the first match's absolute path is returned.
  const QDir dir(Folder);
  if (dir.exists(Name)) return dir.absoluteFilePath(Name);
  for (const QString &entry : dir.entryList(QDir::Files))
    if (SameText(entry, Name)) return dir.absoluteFilePath(entry);
  return QString();
}

// Sections of the saved lists in the store. Each entry is a value named "0", "1", and so on, in
// list order.
const QString kTCPSection = QStringLiteral("Ports\\TCPIP\\Connections");
const QString kBLESection = QStringLiteral("Ports\\BLE\\Devices");
const QString kUploadsSection = QStringLiteral("Recent\\Uploads");
const QString kInstrumentsSection = QStringLiteral("Recent\\Instruments");
} // namespace

void InitializeCommon() {
  // Call this before any code reads DebugMode, InternalMode or DebugFolder. DebugFolder stays
  // empty unless the Debug switch was given.
  DebugMode = ParamParser().Extract(QStringLiteral("Debug"));
  InternalMode = ParamParser().Extract(QStringLiteral("Internal"));
  DebugFolder = DebugMode ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/Kestrane/Debug/")
                          : QString();
}

QString ProgramFolder() {
  // A set override wins. Otherwise applicationDirPath is used, which needs a QCoreApplication
  // instance; without one the current working directory is returned.
  if (!ProgramFolderOverride().isEmpty()) return ProgramFolderOverride();
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

void SetProgramFolder(const QString &Folder) { ProgramFolderOverride() = Folder; }

// ---- name tables ----

const QStringList PortTypeNames = {QString(),     "RS232",     "BlueTooth", "Kestrane FSK",
                                   "Radio Modem", "PST Modem", "TCP Client"};
// StrToCOMPortType adds the index to ptRS232, so this order must follow the COM port types that
// start at ptRS232.
const QStringList COMPortTypeNames = {"Direct", "BlueTooth", "FSK", "Radio"};
// ParseCOMPortText and IsCOMSettingsText match parity by its first letter, so the first letters N,
// O, E, M and S must stay distinct. The index is cast to TParityBits.
const QStringList ParityNames = {"None", "Odd", "Even", "Mark", "Space"};
// The index is cast to TStopBits, so "1" is index 0 and "2" is index 2.
const QStringList StopBitsNames = {"1", "1.5", "2"};
const QStringList DataBitsNames = {"5", "6", "7", "8"};
const QStringList FlowControlNames = {"Hardware", "Software", "None", "Custom"};
const QStringList CastDirectionNames = {"Down", "Up", "Both"};
// StrToInputType casts the index to TksInputType, so this order must follow that enum.
const QStringList InputTypeNames = {"Input", "Radio",    "Checkbox", "Baud",   "Tare",   "Clock",
                                    "FTP",   "Password", "Grid",     "Button", "Complex"};
// 29 rates in ascending order.
const std::array<int, 29> BaudRates = {50,    75,    110,    150,    300,    600,    1200,   1800,   2000,  2400,
                                       3600,  4800,  7200,   9600,   10400,  14400,  15625,  19200,  28800, 38400,
                                       56000, 57600, 115200, 128000, 153600, 230400, 256000, 460800, 921600};

// ---- records ----

bool TCOMPortDetails::Equals(const TCOMPortDetails &Value) const {
  // The device name is compared without case. FlowControl takes no part in the comparison.
  return SameText(Device, Value.Device) && BaudRate == Value.BaudRate && Parity == Value.Parity &&
         DataBits == Value.DataBits && StopBits == Value.StopBits;
}

bool TTCPPortDetails::Equals(const TTCPPortDetails &Value) const {
  return SameText(Host, Value.Host) && Port == Value.Port;
}

bool TBLEPortDetails::Equals(const TBLEPortDetails &Value) const { return SameText(Device, Value.Device); }

// ---- waiting and dates ----

bool DelayWithMessages(int Milliseconds) {
  // A zero or negative wait returns at once. Every path returns true.
  if (Milliseconds <= 0) return true;
  // With a manual test clock no real time passes: pending events are handled once, then the clock
  // jumps forward by the whole wait.
  if (auto *manual = dynamic_cast<TManualClock *>(&Clock())) {
    // a test's clock: handle what is pending, then let the time pass at once
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    manual->Advance(uint64_t(Milliseconds));
    return true;
  }
  // The loop handles events while it waits. It re-arms the timer for whatever the clock still
  // reports as left, so a timer that fires early only leads to a shorter second wait. For example,
  // a 500 ms wait woken at 498 ms is re-armed for 2 ms.
  const uint64_t start = Clock().Milliseconds();
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  for (;;) {
    const int64_t left = Clock().MsLeft(start, Milliseconds);
    if (left <= 0) break;
    timer.start(int(left));
    loop.exec();
  }
  return true;
}

TDateTime ParseDateTimeText(const QString &Text, const QString &Mask, TDateTime Default) {
  const QChar D = FormatSettings().DateSeparator, T = FormatSettings().TimeSeparator;
  // With ':' as the time separator this is " HH:NN:SS".
  const QString time = QStringLiteral(" HH") + T + QStringLiteral("NN") + T + QStringLiteral("SS");
  struct Try {
    QString Mask;
    QChar DateSep, TimeSep;
  };
  // Tries run in this order: the caller's mask, year-first and then day-first with the current
  // separators, no mask with the current separators, and finally no mask with '/' and ':'.
  QList<Try> tries;
  if (!Mask.isEmpty()) tries << Try{Mask, D, T};
  tries << Try{QStringLiteral("YYYY") + D + QStringLiteral("MM") + D + QStringLiteral("DD") + time, D, T}
        << Try{QStringLiteral("DD") + D + QStringLiteral("MM") + D + QStringLiteral("YYYY") + time, D, T}
        << Try{QString(), D, T} << Try{QString(), u'/', u':'};
  try {
    for (const Try &t : tries) {
      const TDateTime r = StrToDateTimeMaskDef(Text, t.Mask, t.DateSep, MissingDouble, t.TimeSep);
      // The first result that is not negative wins.
      if (r >= 0) return r;
    }
  } catch (...) {
  }
  return Default;
}

QString BytesToText(const char *Buffer, int Count) {
  // A null buffer or a non-positive count gives empty text. Otherwise each byte becomes one
  // Latin-1 character, and the result is trimmed.
  if (!Buffer || Count <= 0) return QString();
  return Trim(QString::fromLatin1(Buffer, Count));
}

// ---- name parsing ----

TPortType StrToPortType(const QString &Text) {
  // An exact name wins first; empty text matches the empty name at index 0.
  const int exact = ExactIndex(Text, PortTypeNames);
  if (exact >= 0) return TPortType(exact);
  const QString u = Trim(UpperCase(Text));
  // Checked before the word scan, so a path such as "/dev/serial/by-id/usb-Radio" stays RS232
  // rather than becoming ptRadio.
  if (u.startsWith(u'/')) return ptRS232; // a device path, whatever words its name holds
  static const struct {
    const char *Word;
    TPortType Type;
  } words[] = {{"COM", ptRS232}, {"/DEV/", ptRS232}, {"TCP", ptTCP},    {"BLUETOOTH", ptBlueTooth},
               {"FSK", ptFSK},   {"RADIO", ptRadio}, {"MODEM", ptModem}};
  for (const auto &w : words)
    if (u.contains(QLatin1String(w.Word))) return w.Type;
  // Only in debug mode does unknown non-empty text throw; otherwise it becomes ptUnknown.
  if (DebugMode && !u.isEmpty()) throw Exception(QStringLiteral("Port Type \"%1\" not recognised").arg(u));
  return ptUnknown;
}

int StrToParity(const QString &Text, int PrefixLen) { return IndexOfText(Text, ParityNames, prNone, PrefixLen); }
int StrToDataBits(const QString &Text, int PrefixLen) { return IndexOfText(Text, DataBitsNames, dbEight, PrefixLen); }
int StrToStopBits(const QString &Text, int PrefixLen) {
  return IndexOfText(Text, StopBitsNames, sbOneStopBit, PrefixLen);
}
int StrToFlowControl(const QString &Text, int PrefixLen) {
  return IndexOfText(Text, FlowControlNames, fcNone, PrefixLen);
}

TCOMPortType StrToCOMPortType(const QString &Text, int PrefixLen) {
  // Index 0, "Direct", gives ptRS232 itself; "Radio" gives ptRS232 + 3.
  return TCOMPortType(ptRS232 + IndexOfText(Text, COMPortTypeNames, 0, PrefixLen));
}

TksInputType StrToInputType(const QString &Text) {
  const int i = ExactIndex(Text, InputTypeNames);
  if (i >= 0) return TksInputType(i);
  // An unknown name throws only while a tracer is attached. Empty text and any other unknown text
  // become ksInput.
  if (!Text.isEmpty() && DebuggerAttached())
    throw Exception(QStringLiteral("Input Type \"%1\" not recognised").arg(Text));
  return ksInput;
}

// ---- port texts ----

QString FormatCOMPortText(const QString &Device, int BaudRate, const QString &Parity, const QString &DataBits,
                          const QString &StopBits, TFlowControl) {
  // Example: device "\\\\.\\COM3", 9600, "None", "8" and "1" give "COM3:9600,N,8,1". Only the
  // first letter of Parity is kept, and the flow control argument is not used.
  const QString text = WithoutLeading(Device, u"\\.") + u':' + QString::number(BaudRate) + u',' + Parity.left(1) +
                       u',' + DataBits + u',' + StopBits;
  // This trims only the ends. An empty device gives "9600,N,8,1", and an empty stop-bits field
  // drops the trailing comma. Empty fields in the middle stay as they are.
  return WithoutTrailing(WithoutLeading(text, u":,"), u":,");
}

namespace {
// "9600", "9600,N,8,1", "4800,Mark,6,1.5": a baud rate, then optional parity, data and stop bits.
bool IsCOMSettingsText(const QString &Text) {
  // split always returns at least one field, so fields[0] exists. More than four fields fail.
  const QStringList fields = Text.split(u',');
  if (fields.size() > 4) return false;
  // The baud rate must be all decimal digits and above zero, so "9600" passes and "1.0-port0"
  // fails.
  const QString baud = fields[0].trimmed();
  if (baud.isEmpty() || !std::all_of(baud.begin(), baud.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
      StrToIntDef(baud, 0) <= 0)
    return false;
  // A missing or empty field counts as known. Parity may be one letter or the full name, so "M"
  // and "mark" pass but "Mk" fails.
  auto known = [&fields](int i, const QStringList &Names, bool ByLetter) {
    const QString f = i < fields.size() ? fields[i].trimmed() : QString();
    if (f.isEmpty()) return true;
    for (const QString &n : Names)
      if (ByLetter ? AsciiUpper(n[0]) == AsciiUpper(f[0]) && (f.size() == 1 || SameText(f, n)) : SameText(f, n))
        return true;
    return false;
  };
  return known(1, ParityNames, true) && known(2, DataBitsNames, false) && known(3, StopBitsNames, false);
}

// The device and the settings of "device:settings". A device path may hold ":" itself
// (/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0): only a tail that reads as
// settings is taken for them. Other names end at their first ":" ("COM3:", "tcp://").
void SplitCOMPortText(const QString &Text, QString &Device, QString &Settings) {
  // Paths look at their last ':' only. Example:
  // ".../pci-0000:00:14.0-usb-0:1:1.0-port0:9600,N,8,1" has the tail "9600,N,8,1", which reads as
  // settings. Without it, the last tail "1.0-port0" fails, so the whole text is the device.
  qsizetype colon = Text.indexOf(u':');
  if (Text.startsWith(u'/')) {
    colon = Text.lastIndexOf(u':');
    if (colon >= 0 && !IsCOMSettingsText(Text.mid(colon + 1))) colon = -1;
  }
  // Leading '\\' and '.' are stripped, so "\\\\.\\COM3" gives "COM3".
  Device = WithoutLeading(colon < 0 ? Text : Text.left(colon), u"\\.");
  Settings = colon < 0 ? QString() : Text.mid(colon + 1);
}
} // namespace

TCOMPortDetails ParseCOMPortText(const QString &Text) {
  TCOMPortDetails r;
  // Trailing ':' and ',' are dropped first, so "COM3:" gives the device "COM3" with no settings.
  const QString text = WithoutTrailing(Text, u":,");
  QString settings;
  SplitCOMPortText(text, r.Device, settings);
  // Text that is no device returns early with whatever Device was split; every other field keeps
  // its default.
  if (r.Device.isEmpty() || !IsDeviceText(r.Device)) return r;
  // "com3" becomes "COM3".
  if (!r.Device.startsWith(u'/')) r.Device = UpperCase(r.Device); // device paths keep their case
  const QStringList fields = settings.isEmpty() ? QStringList() : settings.split(u',');
  auto field = [&fields](int i) { return i < fields.size() ? fields[i].trimmed() : QString(); };
  int baud = 0;
  // A baud rate that is not a positive integer, such as "abc" or "0", leaves the default.
  if (TryStrToInt(field(0), baud) && baud > 0) r.BaudRate = uint32_t(baud);
  const QString parity = field(1);
  // Parity is matched by first letter only, so "Ev" gives Even. An unmatched letter leaves the
  // default.
  if (!parity.isEmpty())
    for (int i = 0; i < ParityNames.size(); ++i)
      if (AsciiUpper(ParityNames[i][0]) == AsciiUpper(parity[0])) {
        r.Parity = TParityBits(i);
        break;
      }
  // Data and stop bits go through IndexOfText, with dbEight and sbOneStopBit as the defaults.
  r.DataBits = TDataBits(IndexOfText(field(2), DataBitsNames, dbEight));
  r.StopBits = TStopBits(IndexOfText(field(3), StopBitsNames, sbOneStopBit));
  return r;
}

bool IsValidCOMPortText(const QString &Text) {
  const TCOMPortDetails d = ParseCOMPortText(Text);
  // Valid means parsing left a device name and a non-zero baud rate.
  return !d.Device.isEmpty() && d.BaudRate != 0;
}

QString FormatTCPAddress(const QString &Scheme, const QString &Host, int Port) {
  // an IPv6 host goes in brackets, so that its colons are not taken for the port's
  const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
  return SchemePrefix(Scheme) + host + u':' + QString::number(Port);
}

namespace {
// Host and port text of "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal; Colon
// tells whether a port text followed.
void SplitHostPort(const QString &Text, QString &Host, QString &Port, bool &Colon) {
  // Any scheme is dropped and the rest is trimmed. Port and Colon are reset, so only the branch
  // taken sets them.
  const QString rest = WithoutScheme(Text).trimmed();
  Port.clear();
  Colon = false;
  // "[::1]:4001" gives Host "::1", Port "4001" and Colon true; "[::1]" gives Colon false. An
  // unclosed '[' falls through to the colon rules below. close is never 0 here, because index 0
  // holds '['.
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    if (close > 0) {
      Host = rest.mid(1, close - 1);
      const QString after = rest.mid(close + 1);
      Colon = after.startsWith(u':');
      if (Colon) Port = after.mid(1);
      return;
    }
  }
  const qsizetype colon = rest.indexOf(u':');
  // "fe80::1" has a second colon, so the whole text is the host with no port. "host:" gives Host
  // "host", an empty Port and Colon true.
  if (colon < 0 || rest.indexOf(u':', colon + 1) >= 0) { // none, or a bare IPv6 literal
    Host = rest;
    return;
  }
  Host = rest.left(colon);
  Port = rest.mid(colon + 1);
  Colon = true;
}
} // namespace

TTCPPortDetails ParseTCPAddress(const QString &Text, int DefaultPort) {
  TTCPPortDetails r;
  QString port;
  bool colon = false;
  // The port comes from one of three cases. No port text gives DefaultPort. Port text that
  // TryStrToPort rejects gives 0. Any result outside 1 to 65535 also becomes 0, and that includes
  // a DefaultPort of 0.
  SplitHostPort(Text, r.Host, port, colon);
  // decimal digits only: "x", "$" or "0x" would read another port in hexadecimal
  if (!colon)
    r.Port = DefaultPort;
  else if (!TryStrToPort(port, r.Port))
    r.Port = 0;
  if (r.Port <= 0 || r.Port > 65535) r.Port = 0;
  return r;
}

bool IsValidTCPAddress(const QString &Text, int DefaultPort) {
  const TTCPPortDetails d = ParseTCPAddress(Text, DefaultPort);
  // Valid needs both a host and a port other than 0.
  return !d.Host.isEmpty() && d.Port != 0;
}

QString TCPAddressRefusal(const QString &Text) {
  return QStringLiteral("TCP address \"%1\" cannot be connected: type the host and its port (1 to 65535), as in "
                        "\"tcp://127.0.0.1:4001\".")
      .arg(Text);
}

QString FormatBLEAddress(const QString &Scheme, const QString &Device) { return SchemePrefix(Scheme) + Device; }

// Uses the same splitter as ParseTCPAddress, so the host always agrees with the parsed address.
QString ExtractHostName(const QString &Text) {
  QString host, port;
  bool colon = false;
  SplitHostPort(Text, host, port, colon);
  return host;
}

// Trims the same way as ParseCOMPortText, so the device agrees with it. Unlike that function, it
// does not uppercase the name.
QString ExtractCOMDevice(const QString &Text) {
  QString device, settings;
  SplitCOMPortText(WithoutTrailing(Text, u":,"), device, settings);
  return device;
}

TPortType PortTypeOfComponent(const TObject *Component) {
  // Null, or any object that is not a port component, gives ptUnknown.
  const auto *port = dynamic_cast<const TPortComponentDetails *>(Component);
  return port ? port->PortComponentType() : ptUnknown;
}

QString DescribePortComponent(const TObject *Component) {
  // A null component gives "Unassigned"; port types other than RS232 and TCP give "Unknown".
  if (!Component) return QStringLiteral("Unassigned");
  switch (PortTypeOfComponent(Component)) {
  case ptRS232: {
    const TCOMPortDetails d = dynamic_cast<const TPortComponentDetails *>(Component)->COMPortDetails();
    // QStringList::value gives empty text for an index outside a table, so a field with an odd
    // enum value simply drops out of the text.
    return FormatCOMPortText(d.Device, int(d.BaudRate), ParityNames.value(d.Parity), DataBitsNames.value(d.DataBits),
                             StopBitsNames.value(d.StopBits), d.FlowControl);
  }
  case ptTCP: {
    const TTCPPortDetails d = dynamic_cast<const TPortComponentDetails *>(Component)->TCPPortDetails();
    return FormatTCPAddress(QStringLiteral("tcp"), d.Host, d.Port);
  }
  default:
    return QStringLiteral("Unknown");
  }
}

// ---- settings sections ----

void WriteStringListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *List,
                            TksStringWriteOptions Options) {
  // A null INI file or list writes nothing. The batch groups every write below for its lifetime.
  if (!IniFile || !List) return;
  TIniUpdate batch(IniFile);
  // Without woAppend or woDetect the section is erased first, so the list replaces it entirely.
  if (!(Options & (woAppend | woDetect))) IniFile->EraseSection(Section);
  for (int i = 0; i < List->Count(); ++i) {
    const QString name = List->Names(i);
    // A line without a name is written under its 1-based position, so a bare third line goes under
    // key "3".
    if (name.isEmpty()) {
      const QString line = List->Strings(i);
      if (line.isEmpty() && (Options & woSkipBlanks)) continue;
      IniFile->WriteString(Section, QString::number(i + 1), line);
      continue;
    }
    const QString value = List->ValueFromIndex(i);
    // Only woAppend and woDetect together skip a value that is already stored and equal without
    // case. woDetect alone still rewrites every value; it only prevents the erase.
    if ((Options & woAppend) && (Options & woDetect) && IniFile->ValueExists(Section, name) &&
        SameText(IniFile->ReadString(Section, name, QString()), value))
      continue;
    if (value.isEmpty() && (Options & woSkipBlanks)) continue;
    IniFile->WriteString(Section, name, value);
  }
}

void WriteSectionValue(TCustomIniFile *IniFile, const QString &Section, const QString &Key,
                       TksStringWriteOptions Options, const QString &Value) {
  if (!IniFile) return;
  // Here woDetect alone is enough to skip an equal stored value.
  if ((Options & woDetect) && IniFile->ValueExists(Section, Key) &&
      SameText(IniFile->ReadString(Section, Key, QString()), Value))
    return;
  if ((Options & woSkipBlanks) && Value.isEmpty()) return;
  IniFile->WriteString(Section, Key, Value);
}

// ---- locale ----

void SetLocale(const QString &Name) {
  TFormatSettings &fs = FormatSettings();
  // An empty name keeps the current FormatSettings and only rebuilds the masks. GB and US share
  // every separator and differ only in the short date order. Any other name throws before anything
  // changes.
  if (!Name.isEmpty()) {
    const bool gb = SameText(Name, QStringLiteral("GB"));
    if (!gb && !SameText(Name, QStringLiteral("US")))
      throw Exception(QStringLiteral("Locale \"%1\" not recognised").arg(Name));
    fs.DecimalSeparator = u'.';
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    fs.ShortDateFormat = gb ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("MM/dd/yyyy");
    fs.LongDateFormat = QStringLiteral("dd MMMM yyyy");
    fs.ShortTimeFormat = fs.LongTimeFormat = QStringLiteral("HH:mm:ss");
  }
  // With '.', '/' and ':' this gives DateMask "yyyy/mm/dd", TimeMask "hh:nn:ss" and
  // TimeMaskMilliseconds "hh:nn:ss.zzz".
  const QString dec(fs.DecimalSeparator);
  DateSeparatorText = QString(fs.DateSeparator);
  TimeSeparatorText = QString(fs.TimeSeparator);
  LatLonMask = QStringLiteral("DD°MM") + dec + QStringLiteral("MMM'");
  DateMask =
      QStringLiteral("yyyy") + DateSeparatorText + QStringLiteral("mm") + DateSeparatorText + QStringLiteral("dd");
  TimeMask = QStringLiteral("hh") + TimeSeparatorText + QStringLiteral("nn") + TimeSeparatorText + QStringLiteral("ss");
  TimeMaskMilliseconds = TimeMask + dec + QStringLiteral("zzz");
}

// Pair this with RestoreFormatSettings around code that changes the locale.
void SaveFormatSettings(TFormatSettings &Saved) { Saved = FormatSettings(); }

void RestoreFormatSettings(const TFormatSettings &Saved) {
  FormatSettings() = Saved;
  // Rebuilds the masks from the restored separators, so they match the settings again.
  SetLocale(QString());
}

// ---- the settings and catalog module ----

TCatalog *Catalog = nullptr;

TCatalog::TCatalog(TComponent *AOwner) : TComponent(AOwner) {
  // Only the first instance becomes the global Catalog.
  if (!Catalog) Catalog = this;
  try {
    DataModuleCreate(this);
  } catch (...) {
    // Cleared before rethrowing, so the global never points at an object whose construction
    // failed.
    if (Catalog == this) Catalog = nullptr;
    throw;
  }
}

TCatalog::~TCatalog() {
  // The global is cleared only when it points at this instance, so destroying a second instance
  // leaves the first in place.
  DataModuleDestroy(this);
  if (Catalog == this) Catalog = nullptr;
}

void TCatalog::DataModuleCreate(TObject *) {
  try {
    // A store that cannot be opened is replaced by one kept in memory. The session then runs on
    // defaults and keeps no changes.
    FRegistry = std::make_unique<TRegistryIniFile>(QStringLiteral("Software\\Kestrane"));
  } catch (const Exception &e) {
    // An unreadable store must not stop the program: this session runs on defaults.
    FRegistry = TRegistryIniFile::InMemory(QStringLiteral("Software\\Kestrane"));
    Dialogs().MessageDlg(e.Message() +
                             QStringLiteral("\nDefault settings are used, and changes to them are not saved."),
                         mtWarning, Btn(mbOK));
  }
  // A store that can be read but not written keeps what it holds for this session only: said
  // now, so no later change (least of all the one at close) fails on it.
  // So is one that another program holds for longer than any write of ours takes (a stuck
  // program): waited out at every change, it would hold the start and the close too.
  // A store already kept in memory (a damaged file whose lock cannot be made) has been said.
  QString why;
  // The access check is skipped for a store with no file or one already in memory. Otherwise it
  // waits at most 2000 ms, or less when LockWait is shorter.
  const TRegistryIniFile::TAccess access =
      FRegistry->StoreFileName().isEmpty() || FRegistry->KeptInMemory()
          ? TRegistryIniFile::saWritable
          : FRegistry->Access(std::min(2000, TRegistryIniFile::LockWait()), &why);
  // A store that is held or unwritable is switched to memory once, here. One warning tells the two
  // cases apart.
  if (access != TRegistryIniFile::saWritable) {
    FRegistry->KeepInMemory();
    const QString file = QDir::toNativeSeparators(FRegistry->StoreFileName());
    Dialogs().MessageDlg(
        (access == TRegistryIniFile::saHeld
             ? QStringLiteral("The settings file \"%1\" is held by another program%2: its settings are used as they "
                              "are now.")
                   .arg(file, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))
             : QStringLiteral("The settings file \"%1\" cannot be written: its lock file \"%2\" cannot be created (%3).")
                   .arg(file, file + QStringLiteral(".lock"), why)) +
            QStringLiteral("\nChanges to the settings are not saved."),
        mtWarning, Btn(mbOK));
  }
  // The section and INI names come from the application name. A fixed name is used when there is
  // no application or its name is empty.
  FINISection = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
  if (FINISection.isEmpty()) FINISection = QStringLiteral("Quillet");
  // Needs FRegistry and FINISection set first. It sets FINIFileName and FINIFile, which the steps
  // below read.
  LocateINIFile();

  // The default XML path is the program folder. XML/Path in the INI file is resolved against the
  // INI file's folder. Both forms end in exactly one '/', because every trailing '/' is removed
  // before one is added.
  FXMLPath = Trim(ProgramFolder()) + u'/';
  if (FINIFile->ValueExists(QStringLiteral("XML"), QStringLiteral("Path")))
    FXMLPath = WithoutTrailing(
                   ExpandRelativePath(FINIFile->ReadString(QStringLiteral("XML"), QStringLiteral("Path"), QString()),
                                      QFileInfo(FINIFileName).absolutePath()),
                   u"/") +
               u'/';
  else if (DebugMode)
    DebugWriteINI(QStringLiteral("XML"), QStringLiteral("Path"), WithoutTrailing(FXMLPath, u"/"));

  // A list given a save method calls it on every change. The host and port lists have no handler,
  // because they are rebuilt from the addresses.
  auto makeList = [this](void (TCatalog::*save)(TObject *)) {
    auto l = std::make_unique<TStringList>();
    if (save) l->SetOnChange(TNotifyEvent(this, save));
    return l;
  };
  FTCPAddresses = makeList(&TCatalog::SaveTCPAddresses);
  FTCPHosts = makeList(nullptr);
  FTCPPorts = makeList(nullptr);
  FBLEDevices = makeList(&TCatalog::SaveBLEDevices);
  FRecentUploads = makeList(&TCatalog::SaveRecentUploads);
  FRecentInstruments = makeList(&TCatalog::SaveRecentInstruments);

  QString help = ProgramFolder() + u'/' + FINISection + QStringLiteral(".chm");
  // The store wins, then the INI file (resolved against its folder), then a file named after the
  // section in the program folder. A path that does not exist leaves FHelpFile empty.
  if (FRegistry->ValueExists(QStringLiteral("Help"), QStringLiteral("File")))
    help = FRegistry->ReadString(QStringLiteral("Help"), QStringLiteral("File"), help);
  else if (FINIFile->ValueExists(QStringLiteral("Help"), QStringLiteral("File")))
    help = ExpandRelativePath(FINIFile->ReadString(QStringLiteral("Help"), QStringLiteral("File"), QString()),
                              QFileInfo(FINIFileName).absolutePath());
  else if (DebugMode)
    DebugWriteINI(QStringLiteral("Help"), QStringLiteral("File"), help);
  FHelpFile = QFileInfo::exists(help) ? help : QString();

  CreateImageLists();

  // ---- catalog: the catalog files are read here ----
  ReadXMLFiles(this);
}

void TCatalog::DataModuleDestroy(TObject *) {
  // Releases both stores and every list. It also runs from the destructor.
  FINIFile.reset();
  FRegistry.reset();
  FTCPAddresses.reset();
  FTCPHosts.reset();
  FTCPPorts.reset();
  FBLEDevices.reset();
  FRecentUploads.reset();
  FRecentInstruments.reset();
}

void TCatalog::LocateINIFile() {
  const QString name = FINISection + QStringLiteral(".ini");
  // The search order starts with the folders named by the store's FINISection/INIFile value. Next
  // comes the settings folder, then the program folder, for the section-named file. Last, the same
  // two folders are tried for the fixed fallback name. The first hit wins.
  const QString folders = FRegistry->ReadString(FINISection, QStringLiteral("INIFile"), QString());
  QString found = folders.isEmpty() ? QString() : FindFileInFolders(name, folders, false);
  const QString quillet = QStringLiteral("Quillet.ini");
  for (const auto &[folder, file] : {std::pair{SettingsFolder(), name}, std::pair{ProgramFolder(), name},
                                     std::pair{SettingsFolder(), quillet}, std::pair{ProgramFolder(), quillet}}) {
    if (!found.isEmpty()) break;
    found = FileInFolder(folder, file);
  }
  // When nothing is found, the fallback name in the settings folder is used, whether or not that
  // file exists yet.
  FINIFileName = found.isEmpty() ? SettingsFolder() + u'/' + quillet : found;

  auto open = [this](const QString &file) {
    // A file that fails to open is replaced by an empty-named TIniFile, after a warning, so every
    // setting takes its default.
    try {
      FINIFile = std::make_unique<TIniFile>(file);
    } catch (const Exception &e) {
      // an unreadable fallback file must not stop the program: its settings take their defaults
      FINIFile = std::make_unique<TIniFile>(QString());
      Dialogs().MessageDlg(e.Message(), mtWarning, Btn(mbOK));
    }
  };
  open(FINIFileName);
  // Settings/File redirects to another INI file, resolved against the first file's folder. It is
  // followed only once; the second file's own Settings/File is not read.
  if (FINIFile->ValueExists(QStringLiteral("Settings"), QStringLiteral("File"))) {
    FINIFileName =
        ExpandRelativePath(FINIFile->ReadString(QStringLiteral("Settings"), QStringLiteral("File"), QString()),
                           QFileInfo(FINIFileName).absolutePath());
    open(FINIFileName);
  }
}

void TCatalog::DebugWriteINI(const QString &Section, const QString &Key, const QString &Value) {
  try {
    // In debug mode this records defaults into the INI file. A failure is reported through
    // SystemEvents instead of being thrown.
    FINIFile->WriteString(Section, Key, Value);
  } catch (const Exception &e) {
    // a debug aid only: an unwritable INI file does not stop the program
    SystemEvents()->Execute(this, QStringLiteral("Writing"), e.Message());
  }
}

// -- settings access --

QString TCatalog::ReadRegistryString(const QString &Section, const QString &Key, const QString &Default,
                                     TStrings *Items) const {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  // With Items, the list is filled from the store's numbered values "0", "1", and so on, under
  // path\\name. Reading stops at the first missing number and skips empty values. Items never come
  // from the INI file.
  if (FRegistry && Items) {
    const QString key = KeyOf(path, name);
    Items->BeginUpdate();
    try {
      Items->Clear();
      for (int n = 0; FRegistry->ValueExists(key, QString::number(n)); ++n) {
        const QString s = FRegistry->ReadString(key, QString::number(n), QString());
        if (!s.isEmpty()) Items->Add(s);
      }
    } catch (...) {
      // EndUpdate runs on the error path too, so Items is not left in update mode.
      Items->EndUpdate();
      throw;
    }
    Items->EndUpdate();
  }
  // The store is tried first, then the INI file, then Default. The integer, float and boolean
  // readers below keep the same order.
  if (FRegistry && FRegistry->ValueExists(path, name)) return FRegistry->ReadString(path, name, Default);
  if (FINIFile && FINIFile->ValueExists(path, name)) return FINIFile->ReadString(path, name, Default);
  return Default;
}

int TCatalog::ReadRegistryInteger(const QString &Section, const QString &Key, int Default) const {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  if (FRegistry && FRegistry->ValueExists(path, name)) return FRegistry->ReadInteger(path, name, Default);
  if (FINIFile && FINIFile->ValueExists(path, name)) return FINIFile->ReadInteger(path, name, Default);
  return Default;
}

double TCatalog::ReadRegistryFloat(const QString &Section, const QString &Key, double Default) const {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  if (FRegistry && FRegistry->ValueExists(path, name)) return FRegistry->ReadFloat(path, name, Default);
  if (FINIFile && FINIFile->ValueExists(path, name)) return FINIFile->ReadFloat(path, name, Default);
  return Default;
}

bool TCatalog::ReadRegistryBoolean(const QString &Section, const QString &Key, bool Default) const {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  if (FRegistry && FRegistry->ValueExists(path, name)) return FRegistry->ReadBool(path, name, Default);
  if (FINIFile && FINIFile->ValueExists(path, name)) return FINIFile->ReadBool(path, name, Default);
  return Default;
}

void TCatalog::WriteRegistryString(const QString &Section, const QString &Key, const QString &Value,
                                   const TStrings *Items) {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  // Writes go to the store only, never to the INI file. Unlike the readers, the writers expect
  // FRegistry to exist.
  TIniUpdate batch(FRegistry.get());
  FRegistry->WriteString(path, name, Value);
  // A failed list write throws only when there was something to write.
  if (Items && !WriteListSection(FRegistry.get(), KeyOf(path, name), Items, 20) && Items->Count() > 0)
    throw EWriteError(QStringLiteral("Cannot write the settings list \"%1\".").arg(KeyOf(path, name)));
}

void TCatalog::WriteRegistryInteger(const QString &Section, const QString &Key, int Value) {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  FRegistry->WriteInteger(path, name, Value);
}

void TCatalog::WriteRegistryFloat(const QString &Section, const QString &Key, double Value) {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  FRegistry->WriteFloat(path, name, Value);
}

void TCatalog::WriteRegistryBoolean(const QString &Section, const QString &Key, bool Value) {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  FRegistry->WriteBool(path, name, Value);
}

bool TCatalog::RegistryItemExists(const QString &Section, const QString &Key) const {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  return FRegistry && FRegistry->ValueExists(path, name);
}

void TCatalog::DeleteRegistryItem(const QString &Section, const QString &Key) {
  QString path, name;
  SplitSettingsPath(Section, Key, path, name);
  // Deletes from the store only; a value of the same name in the INI file still answers the
  // readers.
  FRegistry->DeleteKey(path, name);
}

// -- saved lists --

namespace {
// The numbered values "0", "1", … of a saved list while they exist; errors reach the caller.
QStringList StoredList(const TRegistryIniFile &Registry, const QString &Section) {
  QStringList r;
  // Reading stops at the first missing number, so values "0", "1" and "3" give two entries. Store
  // errors reach the caller.
  for (int n = 0; Registry.ValueExists(Section, QString::number(n)); ++n)
    r << Registry.ReadString(Section, QString::number(n), QString());
  return r;
}

void ReplaceSilently(TStringList &List, const QStringList &Items) {
  const TNotifyEvent handler = List.OnChange();
  // The change handler is detached while the list is refilled, so loading does not write the list
  // back to the store. It is restored on both paths.
  List.SetOnChange(nullptr);
  try {
    List.BeginUpdate();
    List.Clear();
    for (const QString &s : Items)
      List.Add(s);
    List.EndUpdate();
  } catch (...) {
    List.EndUpdate();
    List.SetOnChange(handler);
    throw;
  }
  List.SetOnChange(handler);
}
} // namespace

TStrings *TCatalog::ReloadList(TStringList &List, const QString &Section) {
  // The store is the truth: what the other program removed stays removed, and reading writes nothing.
  // Duplicates and all empty values but the first are passed over, as the settings-list reader does.
  QStringList items;
  bool hadEmpty = false;
  const QStringList stored = StoredList(*FRegistry, Section);
  for (const QString &s : stored) {
    // std::exchange keeps only the first empty value. Example: stored a, "", a, "", b gives a, "",
    // b.
    if (s.isEmpty() && std::exchange(hadEmpty, true)) continue;
    if (!items.contains(s)) items << s;
  }
  ReplaceSilently(List, items);
  // The base keeps the raw stored values, not the filtered items; SaveList compares the store
  // against it.
  FListBase.insert(Section, stored);
  return &List;
}

// Read, merge and rewrite under one hold of the lock: entries the other program added since this
// list was read are kept, and entries it removed stay removed, so neither program's change is lost.
void TCatalog::SaveList(TStringList &List, const QString &Section) {
  // Example: base [a,b], stored [c,a] (b removed and c added elsewhere), this list [b,a,d].
  // Dropping b gives [a,d], and c goes in at its stored position 0, giving [c,a,d]. Insert
  // positions are clamped to the list's end.
  TIniUpdate batch(FRegistry.get());
  const QStringList stored = StoredList(*FRegistry, Section);
  const QStringList base = FListBase.value(Section);
  QStringList items = List.ToStringList();
  const QStringList mine = items;
  for (const QString &s : base)
    if (!stored.contains(s)) items.removeAll(s);
  for (qsizetype i = 0; i < stored.size(); ++i)
    if (!base.contains(stored[i]) && !items.contains(stored[i])) items.insert(std::min(i, items.size()), stored[i]);
  // The list is refilled silently, so this save does not trigger itself again.
  if (items != mine) ReplaceSilently(List, items);
  for (qsizetype i = 0; i < items.size(); ++i)
    FRegistry->WriteString(Section, QString::number(i), items[i]);
  // Removes the old tail when the list has shrunk. Otherwise StoredList would read stale entries
  // after the new last one.
  for (qsizetype n = items.size(); n < stored.size(); ++n)
    FRegistry->DeleteKey(Section, QString::number(n));
  // The written items become the new base for the next merge.
  FListBase.insert(Section, items);
}

// Moves or inserts Value at the top of a saved list, reading and writing it under one lock.
void TCatalog::SetTopOfList(TStringList &List, const QString &Section, const QString &Value) {
  // The batch covers both the reload and the write that the list's change handler makes after the
  // move, so no change from elsewhere can land between them.
  TIniUpdate batch(FRegistry.get());
  ReloadList(List, Section);
  List.BeginUpdate();
  InsertOrMoveString(Value, &List, 0);
  List.EndUpdate();
}

// Reads the top entry straight from the store, without reloading the list.
QString TCatalog::TCPAddress() const { return FRegistry->ReadString(kTCPSection, QStringLiteral("0"), QString()); }

void TCatalog::SetTCPAddress(const QString &Value) { SetTopOfList(*FTCPAddresses, kTCPSection, Value); }

TStrings *TCatalog::TCPAddresses() { return ReloadList(*FTCPAddresses, kTCPSection); }

void TCatalog::SetTCPAddresses(const TStrings *Value) {
  if (!Value) return;
  // The list passed back as itself is saved directly. Any other list is copied in with Assign.
  if (Value == FTCPAddresses.get())
    SaveTCPAddresses(FTCPAddresses.get());
  else
    FTCPAddresses->Assign(*Value);
}

QString TCatalog::TCPHost() const {
  const QString a = TCPAddress();
  const qsizetype colon = a.indexOf(u':');
  // The text before the first ':' of the top address, or the whole address when there is none.
  return colon < 0 ? a : a.left(colon);
}

TStrings *TCatalog::TCPHosts() {
  // Rebuilt from freshly reloaded addresses. Hosts keep address order, each appears once, and
  // empty hosts are skipped.
  const TStrings *addresses = TCPAddresses();
  FTCPHosts->BeginUpdate();
  FTCPHosts->Clear();
  for (int i = 0; i < addresses->Count(); ++i) {
    const QString a = addresses->Strings(i);
    const QString host = a.left(a.indexOf(u':') < 0 ? a.size() : a.indexOf(u':'));
    if (!host.isEmpty() && FTCPHosts->IndexOf(host) < 0) FTCPHosts->Add(host);
  }
  FTCPHosts->EndUpdate();
  return FTCPHosts.get();
}

int TCatalog::TCPPort() const {
  const QString a = TCPAddress();
  const qsizetype colon = a.indexOf(u':');
  // No colon, or port text that TryStrToPort rejects, gives 0.
  if (colon < 0) return 0;
  int port = 0;
  return TryStrToPort(a.mid(colon + 1), port) ? port : 0; // a larger number or letters are no port
}

TStrings *TCatalog::TCPPorts() {
  const TStrings *addresses = TCPAddresses();
  FTCPPorts->BeginUpdate();
  FTCPPorts->Clear();
  for (int i = 0; i < addresses->Count(); ++i) {
    const QString a = addresses->Strings(i);
    const qsizetype colon = a.indexOf(u':');
    // An address without a colon contributes the text "0", kept only if TryStrToPort accepts it.
    // Each port is listed once.
    const QString port = colon < 0 ? QStringLiteral("0") : a.mid(colon + 1);
    int number = 0;
    if (TryStrToPort(port, number) && FTCPPorts->IndexOf(port) < 0) FTCPPorts->Add(port);
  }
  FTCPPorts->EndUpdate();
  return FTCPPorts.get();
}

// The BLE members mirror the TCP address members, using their own section.
QString TCatalog::BLEDevice() const { return FRegistry->ReadString(kBLESection, QStringLiteral("0"), QString()); }

void TCatalog::SetBLEDevice(const QString &Value) { SetTopOfList(*FBLEDevices, kBLESection, Value); }

TStrings *TCatalog::BLEDevices() { return ReloadList(*FBLEDevices, kBLESection); }

void TCatalog::SetBLEDevices(const TStrings *Value) {
  if (!Value) return;
  if (Value == FBLEDevices.get())
    SaveBLEDevices(FBLEDevices.get());
  else
    FBLEDevices->Assign(*Value);
}

TStrings *TCatalog::RecentUploads() { return ReloadList(*FRecentUploads, kUploadsSection); }

void TCatalog::SetRecentUploads(const TStrings *Value) {
  if (!Value) return;
  if (Value == FRecentUploads.get()) return SaveRecentUploads(FRecentUploads.get());
  // Reloads first, so the base matches the store before the copied content is merged on save.
  // SetTCPAddresses and SetBLEDevices do not reload first.
  RecentUploads();
  FRecentUploads->Assign(*Value);
}

TStrings *TCatalog::RecentInstruments() { return ReloadList(*FRecentInstruments, kInstrumentsSection); }

void TCatalog::SetRecentInstruments(const TStrings *Value) {
  if (!Value) return;
  if (Value == FRecentInstruments.get()) return SaveRecentInstruments(FRecentInstruments.get());
  RecentInstruments();
  FRecentInstruments->Assign(*Value);
}

// Change handlers attached in DataModuleCreate. Each one merges its list with the store through
// SaveList.
void TCatalog::SaveTCPAddresses(TObject *) { SaveList(*FTCPAddresses, kTCPSection); }
void TCatalog::SaveBLEDevices(TObject *) { SaveList(*FBLEDevices, kBLESection); }
void TCatalog::SaveRecentUploads(TObject *) { SaveList(*FRecentUploads, kUploadsSection); }
void TCatalog::SaveRecentInstruments(TObject *) { SaveList(*FRecentInstruments, kInstrumentsSection); }
