#pragma once
// The level gauge's boot loader, seen from the gauge: the firmware's service commands that reboot
// it into its loader (or a tide gauge's relay command that does the same), then the loader's own
// conversation. Installed on a TSimInstrument, it adds its commands to the profile and, once
// rebooted, takes every received byte.
//
//   firmware:  "#090", "#098;3;1", "#000;<access word>", "#745;<guard>;REBOOT"  (or "#096" relayed)
//   booting:   deaf for BootMs
//   auto-baud: after TriggerCount "U" it answers its seven digits once
//   prompt:    a line end is answered ">", "pf" is answered "+"
//   records:   each Intel HEX line: XOFF, programming, then "*" XON; a bad record "-0" ETX "-"
//   end:       after the end record it writes its flash for FlashMs, then ">"
//   start:     "g" starts the firmware, "@@" ends the loader
#include "SimInstrument.h"
#include <QMap>
#include <memory>

// Faults of the loader's side; each changes one answer for the whole run.
enum class TSimBootFault {
  NoTrigger,   // never answers the trigger
  NoPrompt,    // never answers a line end with ">"
  NoResponse,  // answers "pf" with its prompt instead of "+"
  HoldXOff,    // after the first record it keeps XOFF for HoldXOffMs
  StalePrompt, // answers every record "*" then ">", before its flash is written
};
inline constexpr TSimBootFault AllSimBootFaults[] = {TSimBootFault::NoTrigger, TSimBootFault::NoPrompt,
                                                     TSimBootFault::NoResponse, TSimBootFault::HoldXOff,
                                                     TSimBootFault::StalePrompt};
QString SimBootFaultName(TSimBootFault Fault);
bool SimBootFaultFromName(const QString &Name, TSimBootFault &Fault);

struct TSimBootSetup {
  QString AccessWord = QStringLiteral("KOLBY");
  QString Guard = QStringLiteral("752");        // the reboot command's guard number
  QByteArray Answer = QByteArrayLiteral("4806210"); // its answer to the trigger
  int BootMs = 200;
  int TriggerCount = 10;
  int ProgramMs = 20;    // per record, with XOFF held
  int FlashMs = 500;     // after the end record, before the final prompt
  int HoldXOffMs = 11000;
  int RejectRecord = 0;  // this record (from 1, counted per upload) is refused, on the first upload only
  unsigned Faults = 0;   // bits of TSimBootFault
  void Add(TSimBootFault Fault) { Faults |= 1u << unsigned(Fault); }
  bool Has(TSimBootFault Fault) const { return Faults & (1u << unsigned(Fault)); }
};

class TSimBootLoader {
public:
  enum class TState { Firmware, Booting, AutoBaud, Prompt, Records, Flashing, Ready, Running };

  TSimBootLoader(TSimInstrument &Sim, TSimBootSetup Setup);
  static std::shared_ptr<TSimBootLoader> Install(TSimInstrument &Sim, TSimBootSetup Setup = {});

  TSimBootSetup Setup;
  TState State = TState::Firmware;

  // what it was asked and did
  QStringList Preamble;     // the service commands taken, in order, as received
  int Reboots = 0;
  int Triggers = 0;         // "U" heard while waiting for the trigger
  int Uploads = 0;          // "pf" answered
  int Records = 0;          // records of the current upload taken
  int Rejected = 0;
  int Starts = 0;           // "g" taken
  bool StartedComplete = false; // "g" came after the flash was written
  int BytesInXOff = 0;      // bytes that came while it held XOFF
  // Called for each record taken (its number in the upload), before it is answered.
  std::function<void(int)> OnRecord;
  // Called once the flash is written after the end record.
  std::function<void()> OnFlashed;

  // The rebuilt image: every data byte at its address (segment and linear bases applied).
  QMap<uint32_t, uint8_t> Memory;
  // The bytes from the lowest address to the highest, gaps 0xFF.
  QByteArray Image() const;

private:
  void Raw(QByteArrayView Bytes);
  void Line(const QByteArray &Line);
  // Checks one record and writes its data; false when it is not a good record.
  bool Record(const QByteArray &Line, bool &End);
  void Reboot(TSimInstrument &S);
  TSimInstrument &FSim;
  std::weak_ptr<TSimBootLoader> FSelf;
  QByteArray FLine;
  bool FLastWasCR = false;
  bool FXOff = false;
  bool FGranted = false;
  uint32_t FBase = 0;
};
