#pragma once
// Shared services of the catalog layer: the wait that keeps the window alive, port records
// and their texts, name tables, settings-section writers, the locale switch, the "Debug" and
// "Internal" switches, and the settings and catalog module `Catalog`.
#include "Classes.h"
#include "Component.h"
#include "IniFiles.h"
#include "Registry.h"
#include "SysUtils.h"
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

// ---- process-wide switches and masks ----

extern bool DebugMode;      // the "Debug" switch was given
extern bool InternalMode;   // the "Internal" switch was given
extern QString DebugFolder; // with DebugMode: "Debug/" under the per-user data folder; else empty

// Rebuilt by every SetLocale from the current separators; writable by other parts.
extern QString LatLonMask; // "DD°MM" + decimal separator + "MMM'"
extern QString DateSeparatorText;
extern QString DateMask; // "yyyy/mm/dd" with the current date separator
extern QString TimeSeparatorText;
extern QString TimeMask;             // "hh:nn:ss" with the current time separator
extern QString TimeMaskMilliseconds; // TimeMask + decimal separator + "zzz"

// Takes the "Debug" and "Internal" switches out of the command line and sets the flags above.
// The program entry calls it once, after the application object exists.
void InitializeCommon();
// The folder of the program's own files (catalog, help); tests may point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString &Folder);

// ---- enumerations and name tables ----

enum TPortType { ptUnknown, ptRS232, ptBlueTooth, ptFSK, ptRadio, ptModem, ptTCP };
using TCOMPortType = TPortType; // ptRS232 .. ptRadio, the kinds of serial link
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };
enum TksCastDirection { ksCastDown, ksCastUp, ksCastBoth };
enum TksInputType {
  ksInput,
  ksRadio,
  ksCheckBox,
  ksBaud,
  ksTare,
  ksClock,
  ksFTP,
  ksPassword,
  ksGrid,
  ksButton,
  ksComplex
};

extern const QStringList PortTypeNames;
extern const QStringList COMPortTypeNames; // first entry for ptRS232
extern const QStringList ParityNames;
extern const QStringList StopBitsNames;
extern const QStringList DataBitsNames;
extern const QStringList FlowControlNames;
extern const QStringList CastDirectionNames;
extern const QStringList InputTypeNames;
extern const std::array<int, 29> BaudRates;

// ---- records ----

struct TCOMPortDetails {
  QString Device; // "COM3" or a device path such as "/dev/ttyUSB0"
  uint32_t BaudRate = 0;
  TParityBits Parity = prNone;
  TDataBits DataBits = dbFive;
  TStopBits StopBits = sbOneStopBit;
  TFlowControl FlowControl = fcHardware;
  bool Equals(const TCOMPortDetails &Value) const; // flow control not compared
};

struct TTCPPortDetails {
  QString Host;
  int Port = 0;
  bool Equals(const TTCPPortDetails &Value) const;
};

struct TBLEPortDetails {
  QString Device; // the advertised name
  bool Equals(const TBLEPortDetails &Value) const;
};

struct TksCast {
  float Start = 0, Interval = 0;
  TksCastDirection Direction = ksCastDown;
};

enum TksStringWriteOption : unsigned { woAppend = 1, woSkipBlanks = 2, woDetect = 4 };
using TksStringWriteOptions = unsigned;

// Callbacks of memory downloads, raised by the download engine.
using TOnDownloadFile = TEvent<TObject *, const QString &, int, int, int>; // FileName, ErrorCode, FileIndex, FileCount
using TOnDownloadEvent = TEvent<TObject *, const QString &, const QString &>; // Action, Detail

// The port components of the instrument link describe themselves through this.
class TPortComponentDetails {
public:
  virtual ~TPortComponentDetails() = default;
  virtual TPortType PortComponentType() const = 0;              // ptRS232 or ptTCP
  virtual TCOMPortDetails COMPortDetails() const { return {}; } // a serial port's settings
  virtual TTCPPortDetails TCPPortDetails() const { return {}; } // a TCP client's server and port
};

// ---- waiting and dates ----

// Runs the event loop for the time given, by the injectable clock; a manual clock is moved on
// instead of waited for. Always true.
bool DelayWithMessages(int Milliseconds);
TDateTime ParseDateTimeText(const QString &Text, const QString &Mask, TDateTime Default);
// One character per byte, trimmed of blanks and control characters.
QString BytesToText(const char *Buffer, int Count);

// ---- name parsing ----

TPortType StrToPortType(const QString &Text);
int StrToParity(const QString &Text, int PrefixLen = 0);
int StrToDataBits(const QString &Text, int PrefixLen = 0);
int StrToStopBits(const QString &Text, int PrefixLen = 0);
int StrToFlowControl(const QString &Text, int PrefixLen = 0);
TCOMPortType StrToCOMPortType(const QString &Text, int PrefixLen = 0);
TksInputType StrToInputType(const QString &Text);

// ---- port texts ----

// "<device>:<baud>,<parity letter>,<data bits>,<stop bits>", as "COM3:115200,N,8,1".
QString FormatCOMPortText(const QString &Device, int BaudRate, const QString &Parity, const QString &DataBits,
                          const QString &StopBits, TFlowControl FlowControl = fcNone);
// A device is "COMn" (upper-cased) or a path beginning with "/dev/" (kept as it is).
TCOMPortDetails ParseCOMPortText(const QString &Text);
bool IsValidCOMPortText(const QString &Text);
QString FormatTCPAddress(const QString &Scheme, const QString &Host, int Port);
TTCPPortDetails ParseTCPAddress(const QString &Text, int DefaultPort);
QString FormatBLEAddress(const QString &Scheme, const QString &Device);
QString ExtractHostName(const QString &Text);
QString ExtractCOMDevice(const QString &Text);
TPortType PortTypeOfComponent(const TObject *Component);
QString DescribePortComponent(const TObject *Component);

// ---- settings sections ----

void WriteStringListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *List,
                            TksStringWriteOptions Options);
void WriteSectionValue(TCustomIniFile *IniFile, const QString &Section, const QString &Key,
                       TksStringWriteOptions Options, const QString &Value);

// ---- locale ----

// "GB" or "US" (any case); empty changes nothing; others raise. The masks are rebuilt.
void SetLocale(const QString &Name);
void SaveFormatSettings(TFormatSettings &Saved);
void RestoreFormatSettings(const TFormatSettings &Saved);

// ---- the settings and catalog module ----

// Settings go to the per-user registry store rooted at "Software\Kestrane"; reads fall back to
// the INI file, then to the caller's default.
class TCatalog : public TComponent {
public:
  explicit TCatalog(TComponent *AOwner = nullptr);
  ~TCatalog() override;

  TIniFile *INIFile() const { return FINIFile.get(); }
  TRegistryIniFile *Registry() const { return FRegistry.get(); }
  const QString &INIFileName() const { return FINIFileName; }
  const QString &INISection() const { return FINISection; }
  const QString &XMLPath() const { return FXMLPath; } // ends in "/"
  const QString &HelpFile() const { return FHelpFile; }

  // Section + "\" + Key, with "/" as "\" and doubled backslashes made single, names a value:
  // its last part is the value name, the rest the key. So "Export" + "Path", "" + "Export/Path"
  // and "Export\" + "Path" are the same value.
  // With Items, the numbered values of the key Section\Key are read into it (cleared first).
  QString ReadRegistryString(const QString &Section, const QString &Key, const QString &Default = QString(),
                             TStrings *Items = nullptr) const;
  int ReadRegistryInteger(const QString &Section, const QString &Key, int Default) const;
  double ReadRegistryFloat(const QString &Section, const QString &Key, double Default) const;
  bool ReadRegistryBoolean(const QString &Section, const QString &Key, bool Default) const;
  // With Items, its first 20 items become the numbered values of the key Section\Key, and
  // numbered values past them are deleted.
  void WriteRegistryString(const QString &Section, const QString &Key, const QString &Value,
                           const TStrings *Items = nullptr);
  void WriteRegistryInteger(const QString &Section, const QString &Key, int Value);
  void WriteRegistryFloat(const QString &Section, const QString &Key, double Value);
  void WriteRegistryBoolean(const QString &Section, const QString &Key, bool Value);
  bool RegistryItemExists(const QString &Section, const QString &Key) const;
  void DeleteRegistryItem(const QString &Section, const QString &Key);

  // The saved lists are read again from the store at every access and written whole at
  // every change.
  QString TCPAddress() const;
  void SetTCPAddress(const QString &Value);
  TStrings *TCPAddresses();
  void SetTCPAddresses(const TStrings *Value);
  QString TCPHost() const;
  TStrings *TCPHosts();
  int TCPPort() const;
  TStrings *TCPPorts();
  QString BLEDevice() const;
  void SetBLEDevice(const QString &Value);
  TStrings *BLEDevices();
  void SetBLEDevices(const TStrings *Value);
  TStrings *RecentUploads();
  void SetRecentUploads(const TStrings *Value);
  TStrings *RecentInstruments();
  void SetRecentInstruments(const TStrings *Value);

  // Change handlers of the saved lists.
  void SaveTCPAddresses(TObject *Sender);
  void SaveBLEDevices(TObject *Sender);
  void SaveRecentUploads(TObject *Sender);
  void SaveRecentInstruments(TObject *Sender);

  // ---- catalog (the merged instrument catalog and its lookups) ----

protected:
  void DataModuleCreate(TObject *Sender);
  void DataModuleDestroy(TObject *Sender);

private:
  TStrings *ReloadList(TStringList &List, const QString &Section);
  void SaveList(const TStringList &List, const QString &Section);
  void LocateINIFile();
  void DebugWriteINI(const QString &Section, const QString &Key, const QString &Value);

  std::unique_ptr<TIniFile> FINIFile;
  std::unique_ptr<TRegistryIniFile> FRegistry;
  std::unique_ptr<TStringList> FTCPAddresses, FTCPHosts, FTCPPorts, FBLEDevices, FRecentUploads, FRecentInstruments;
  QString FXMLPath, FINIFileName, FINISection, FHelpFile;
};

// The one settings and catalog module, created by the program entry before the main window.
extern TCatalog *Catalog;
