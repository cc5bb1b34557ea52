/*
 * Simulates a gauge's boot loader on a TSimInstrument. Install adds service commands to the
 * profile, and their handlers log each command in Preamble; an access word plus a guarded reboot,
 * or the relay command, calls Reboot. Reboot takes over all raw input through Raw, which joins
 * bytes into lines for Line. Line runs the state machine through prompt, record upload, flashing
 * and start, and Record decodes each Intel HEX line into Memory. Handlers and timers reach the
 * loader only through weak pointers built from FSelf, so they do nothing once it is gone; FSelf is
 * set only by Install, so a loader built directly never reacts to scheduled events or raw input.
 */
#include "SimBootLoader.h"
#include "AsciiControls.h"
#include "Clock.h"

using namespace Qt::StringLiterals;

namespace {
// The XON and XOFF flow-control characters, DC1 and DC3.
constexpr char XON = 17, XOFF = 19;
using namespace Ascii;
// Indexed by the enum's value, so the order must match TSimBootFault; the assert below checks only
// the count.
const char *const kBootFaultNames[] = {"NoTrigger", "NoPrompt", "NoResponse", "HoldXOff", "StalePrompt"};
static_assert(std::size(kBootFaultNames) == std::size(AllSimBootFaults));

// Parses the two hex digits at At, so "3F" gives 63; it gives -1 when they are not hex or fewer
// than two remain.
int HexByte(const QByteArray &Line, qsizetype At) {
  bool ok = false;
  const int v = Line.mid(At, 2).toInt(&ok, 16);
  return ok ? v : -1;
}
} // namespace

QString SimBootFaultName(TSimBootFault Fault) { return QString::fromLatin1(kBootFaultNames[int(Fault)]); }

// Matches names case-insensitively, so "holdxoff" finds HoldXOff; Fault is left unchanged when
// nothing matches.
bool SimBootFaultFromName(const QString &Name, TSimBootFault &Fault) {
  for (TSimBootFault f : AllSimBootFaults)
    if (SimBootFaultName(f).compare(Name, Qt::CaseInsensitive) == 0) {
      Fault = f;
      return true;
    }
  return false;
}

TSimBootLoader::TSimBootLoader(TSimInstrument &Sim, TSimBootSetup ASetup) : Setup(std::move(ASetup)), FSim(Sim) {}

// Handlers capture only a weak pointer, so the instrument's handler table does not keep the loader
// alive; the caller's shared_ptr is its only owner.
std::shared_ptr<TSimBootLoader> TSimBootLoader::Install(TSimInstrument &Sim, TSimBootSetup Setup) {
  auto b = std::make_shared<TSimBootLoader>(Sim, std::move(Setup));
  b->FSelf = b;
  TSimProfile &p = Sim.MutableProfile();
  // Renames and redirects an existing command with this code, or appends a new one, so installing
  // twice adds no duplicates.
  const auto command = [&](const QString &Code, const QString &Name, const QString &Action) {
    if (TSimCommand *c = p.FindCommand(Code)) {
      c->Name = Name;
      c->Action = Action;
    } else {
      p.Commands << TSimCommand{Code, Name, Action, {}, false, false, {}, {}};
    }
  };
  command(u"#090"_s, u"Service"_s, u"BootService"_s);
  command(u"#098"_s, u"Mode"_s, u"BootService"_s);
  command(u"#000"_s, u"Access"_s, u"BootAccess"_s);
  command(u"#745"_s, u"Reboot"_s, u"BootReboot"_s);
  command(u"#096"_s, u"Relay"_s, u"BootRelay"_s);
  std::weak_ptr<TSimBootLoader> w = b;
  // Acknowledges even when the loader is gone; the code is logged alone when there are no
  // arguments.
  Sim.SetHandler(u"BootService"_s, [w](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    if (auto b = w.lock()) b->Preamble << (Args.isEmpty() ? C.Code : C.Code + u';' + Args);
    S.SendReply(QByteArray());
  });
  Sim.SetHandler(u"BootAccess"_s, [w](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    auto b = w.lock();
    if (!b) return;
    b->Preamble << C.Code + u';' + Args;
    // Each access attempt replaces the grant, so a wrong word after a right one revokes it.
    b->FGranted = Args == b->Setup.AccessWord;
    b->FGranted ? S.SendReply(QByteArray()) : S.SendRefusal();
  });
  Sim.SetHandler(u"BootReboot"_s, [w](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    auto b = w.lock();
    if (!b) return;
    b->Preamble << C.Code + u';' + Args;
    // With the default setup the arguments must be exactly "752;REBOOT", and access must have been
    // granted first.
    if (!b->FGranted || Args != b->Setup.Guard + u";REBOOT"_s) {
      S.SendRefusal();
      return;
    }
    // The reply goes out before Reboot, while the firmware still answers, so the acknowledgement
    // precedes the deaf boot period.
    S.SendReply(QByteArray());
    b->Reboot(S);
  });
  // The relayed reboot needs no access word or guard.
  Sim.SetHandler(u"BootRelay"_s, [w](TSimInstrument &S, const TSimCommand &C, const QString &) {
    auto b = w.lock();
    if (!b) return;
    b->Preamble << C.Code;
    S.SendReply(QByteArray());
    b->Reboot(S);
  });
  return b;
}

// Counters such as Uploads and the access grant survive a reboot; only the line-assembly state and
// the trigger count are reset.
void TSimBootLoader::Reboot(TSimInstrument &S) {
  ++Reboots;
  State = TState::Booting;
  FLine.clear();
  FLastWasCR = false;
  const std::weak_ptr<TSimBootLoader> w = FSelf;
  // the loader hears every byte from now on
  S.OnRawInput = [w](QByteArrayView Bytes) {
    if (auto b = w.lock()) b->Raw(Bytes);
  };
  // After BootMs (200 by default) the loader starts counting triggers afresh.
  S.At(Clock().Milliseconds() + uint64_t(Setup.BootMs), [w] {
    if (auto b = w.lock()) {
      b->State = TState::AutoBaud;
      b->Triggers = 0;
    }
  });
}

void TSimBootLoader::Raw(QByteArrayView Bytes) {
  for (const char c : Bytes) {
    // Counted before the state checks, so bytes arriving while XOFF is held count in every state.
    if (FXOff) ++BytesInXOff;
    if (State == TState::Booting) continue;
    if (State == TState::AutoBaud) {
      // The answer is sent once, when the count reaches TriggerCount exactly; with NoTrigger the
      // count passes it and the loader stays in auto-baud.
      if (c == 'U' && ++Triggers == Setup.TriggerCount && !Setup.Has(TSimBootFault::NoTrigger)) {
        FSim.Send(Setup.Answer + "\r\n");
        State = TState::Prompt;
        FLine.clear();
      }
      continue;
    }
    // CR LF counts as one line end, but a lone CR or LF also ends a line; "\n\n" therefore yields
    // an empty line.
    if (c == '\r' || c == '\n') {
      const bool secondHalf = c == '\n' && FLastWasCR;
      FLastWasCR = c == '\r';
      if (secondHalf) continue;
      const QByteArray line = FLine;
      FLine.clear();
      Line(line);
      continue;
    }
    FLastWasCR = false;
    FLine += c;
  }
}

void TSimBootLoader::Line(const QByteArray &Text) {
  const uint64_t now = Clock().Milliseconds();
  switch (State) {
  case TState::Prompt:
    // Any other line, empty ones included, is answered with the prompt unless NoPrompt is set.
    if (Text == "pf") {
      if (Setup.Has(TSimBootFault::NoResponse)) {
        FSim.Send("\r\n>"); // back at its prompt, not programming
        return;
      }
      // A new upload clears the rebuilt image and the base address, so Memory holds only the
      // latest upload.
      ++Uploads;
      Records = 0;
      Memory.clear();
      FBase = 0;
      FSim.Send("+\r\n");
      State = TState::Records;
    } else if (!Setup.Has(TSimBootFault::NoPrompt)) {
      FSim.Send("\r\n>");
    }
    return;
  case TState::Records: {
    if (Text.isEmpty()) return; // a doubled line end
    ++Records;
    // Called before the record is checked, so rejected records are reported too.
    if (OnRecord) OnRecord(Records);
    bool end = false;
    // RejectRecord 0 never matches, because Records is at least 1 here; a rejection returns to the
    // prompt and keeps the data already written.
    if (!Record(Text, end) || (Records == Setup.RejectRecord && Uploads == 1)) {
      ++Rejected;
      FSim.Send(QByteArray("-0") + ETX + '-');
      State = TState::Prompt;
      return;
    }
    // Flashing starts at once, so a "g" before FlashMs has passed is counted with StartedComplete
    // false.
    if (end) State = TState::Flashing;
    FSim.Send(QByteArray(1, XOFF));
    FXOff = true;
    const bool hold = Setup.Has(TSimBootFault::HoldXOff) && Records == 1;
    const std::weak_ptr<TSimBootLoader> w = FSelf;
    // XOFF is held ProgramMs per record, or HoldXOffMs for the first record under HoldXOff; only
    // the end record then schedules the FlashMs wait before Ready and the final prompt.
    FSim.At(now + uint64_t(hold ? Setup.HoldXOffMs : Setup.ProgramMs), [w, end] {
      auto b = w.lock();
      if (!b) return;
      b->FXOff = false;
      b->FSim.Send(QByteArray("*") + XON);
      if (b->Setup.Has(TSimBootFault::StalePrompt)) b->FSim.Send("\r\n>");
      if (!end) return;
      b->FSim.At(Clock().Milliseconds() + uint64_t(b->Setup.FlashMs), [w] {
        if (auto b = w.lock()) {
          b->State = TState::Ready;
          if (b->OnFlashed) b->OnFlashed();
          b->FSim.Send("\r\n>");
        }
      });
    });
    return;
  }
  case TState::Flashing:
  case TState::Ready:
    // Booting and auto-baud never reach Line, and lines in Running or Firmware are ignored.
    if (Text == "g") {
      ++Starts;
      StartedComplete = State == TState::Ready;
    } else if (Text == "@@" && State == TState::Ready) {
      State = TState::Running;
    }
    return;
  default:
    return;
  }
}

// Intel HEX: ":" count(2) address(4) type(2) data(2 x count) checksum(2); the bytes sum to 0.
bool TSimBootLoader::Record(const QByteArray &Line, bool &End) {
  // The shortest record is 11 characters, such as ":00000001FF"; an odd total keeps the hex after
  // the colon in pairs.
  if (!Line.startsWith(':') || Line.size() < 11 || (Line.size() - 1) % 2) return false;
  QByteArray bytes;
  for (qsizetype i = 1; i < Line.size(); i += 2) {
    const int v = HexByte(Line, i);
    if (v < 0) return false;
    bytes += char(v);
  }
  const int count = uint8_t(bytes[0]);
  // Count byte, two address bytes, type and checksum add 5 to the data length.
  if (bytes.size() != count + 5) return false;
  uint8_t sum = 0;
  for (const char b : bytes)
    sum += uint8_t(b);
  // Every byte, checksum included, must sum to zero modulo 256: for the end record 00+00+00+01+FF
  // is 0x100.
  if (sum != 0) return false;
  const uint32_t address = uint32_t(uint8_t(bytes[1])) << 8 | uint8_t(bytes[2]);
  const QByteArray data = bytes.mid(4, count);
  const auto word = [&] { return uint32_t(uint8_t(data[0])) << 8 | uint8_t(data[1]); };
  switch (bytes[3]) {
  case 0:
    for (int i = 0; i < count; ++i)
      Memory[FBase + address + uint32_t(i)] = uint8_t(data[i]);
    return true;
  case 1:
    // End is set even for a malformed end record, but that record is rejected before End is used.
    End = true;
    return count == 0;
  case 2:
    if (count != 2) return false;
    // A segment base is the value times 16: 0x1000 gives 0x10000.
    FBase = word() << 4;
    return true;
  case 4:
    if (count != 2) return false;
    // A linear base fills the upper 16 bits: 0x0800 gives 0x08000000.
    FBase = word() << 16;
    return true;
  case 3:
  case 5:
    // Start-address records are accepted when they carry 4 bytes, but nothing is stored.
    return count == 4;
  default:
    return false;
  }
}

QByteArray TSimBootLoader::Image() const {
  if (Memory.isEmpty()) return QByteArray();
  const uint32_t first = Memory.firstKey(), last = Memory.lastKey();
  // Keys 0x10 and 0x13 give four bytes, the middle two 0xFF.
  QByteArray image(qsizetype(last - first + 1), char(0xFF));
  for (auto it = Memory.begin(); it != Memory.end(); ++it)
    image[qsizetype(it.key() - first)] = char(it.value());
  return image;
}
