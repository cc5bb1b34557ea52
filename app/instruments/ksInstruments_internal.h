#pragma once
// Helpers the instrument's units share.
#include "ksInstruments.h"
#include <functional>

namespace ksLink {
// A plain sleep that processes nothing; a test's manual clock is moved on instead.
void SleepMs(int Ms);

// A delay of at least Minimum ms; -32768 (no value) takes the minimum.
inline int AtLeast(int Value, int Minimum) { return Value == MissingValue ? Minimum : qMax(Value, Minimum); }

// Handles events for up to Ms, returning as soon as Busy (when given) turns false. It sleeps
// until an event comes, so a wait never spins a core; a test's manual clock moves in small steps.
void WaitWithMessages(int Ms, const std::function<bool()> &Busy = {});

// A port state set for the scope of an operation, cleared by every path unless the instrument
// was freed meanwhile.
struct TStateScope {
  TPortStates &States;
  TPortStates Bit;
  std::shared_ptr<bool> Alive;
  TStateScope(TPortStates &s, TPortState b, std::shared_ptr<bool> a = {})
      : States(s), Bit(PortStateBit(b)), Alive(std::move(a)) {
    States |= Bit;
  }
  ~TStateScope() {
    if (!Alive || *Alive) States &= ~Bit;
  }
};
} // namespace ksLink
