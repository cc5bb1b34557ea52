#pragma once
// The tick and wall-clock source. Tests install a TManualClock to run time-outs without sleeping.
#include "rtlBase.h"
#include <cstdint>
#include <memory>

class TClock {
public:
  virtual ~TClock() = default;
  virtual uint64_t Milliseconds() = 0; // monotonic
  virtual TDateTime Now() = 0;         // local wall time
  virtual TDateTime NowUTC() = 0;
  // What is left of a wait of Ms begun at Start (both read by Milliseconds()). A running clock is
  // read in whole milliseconds at both ends, so a difference of exactly Ms may be up to one short
  // of it: its waits end only past the time asked. A wait of nothing has nothing left.
  virtual int64_t MsLeft(uint64_t Start, int64_t Ms) { return Ms <= 0 ? 0 : Ms + 1 - int64_t(Milliseconds() - Start); }
};

// A clock the test moves by hand.
class TManualClock : public TClock {
public:
  uint64_t FTicks = 1000;
  TDateTime FNow = 45000.5; // 2023-03-15 12:00
  double FUtcOffsetDays = 0;
  uint64_t Milliseconds() override { return FTicks; }
  // its ticks are exact
  int64_t MsLeft(uint64_t Start, int64_t Ms) override { return Ms - int64_t(FTicks - Start); }
  TDateTime Now() override { return FNow; }
  TDateTime NowUTC() override { return FNow - FUtcOffsetDays; }
  void Advance(uint64_t ms) { FTicks += ms; FNow += double(ms) / 86400000.0; }
};

TClock &Clock();
// Installs a clock (nullptr puts the system clock back); returns the previous one.
std::unique_ptr<TClock> SetClock(std::unique_ptr<TClock> clock);

// 32-bit wrapping milliseconds, as the platform's tick count.
inline uint32_t GetTickCount() { return uint32_t(Clock().Milliseconds()); }
// Milliseconds from Start to now across a wrap of the 32-bit count.
inline uint32_t TicksSince(uint32_t Start) { return GetTickCount() - Start; }
inline TDateTime Now() { return Clock().Now(); }
