/*
 * Provides the process-wide clock: a millisecond counter from an elapsed timer, and local and UTC
 * times as days since 1899-12-30 with the time of day as the fraction. SetClock installs another
 * clock and returns the one it replaced.
 */
#include "Clock.h"
#include <QDateTime>
#include <QElapsedTimer>

namespace {
constexpr qint64 kMsPerDay = 86400000;
// 25569 days × 86400000 ms.
constexpr qint64 kEpochMsSince1970 = -2209161600000; // 1899-12-30 00:00 UTC
const QDateTime &Epoch() {
  static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return e;
}
TDateTime ToDateTime(const QDateTime &local) {
  // Wall-clock fields as they read, whatever the zone.
  const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
  // 1899-12-31 06:00 gives 1.25.
  return double(Epoch().msecsTo(asUtc)) / double(kMsPerDay);
}

class TSystemClock : public TClock {
public:
  TSystemClock() { FTimer.start(); }
  // Offset by 1000, so even the first reading is at least 1000.
  uint64_t Milliseconds() override { return uint64_t(FTimer.elapsed()) + 1000; }
  TDateTime Now() override { return ToDateTime(QDateTime::currentDateTime()); }
  // The milliseconds since 1970 as they are: no broken-down date to build for every stamp.
  TDateTime NowUTC() override {
    return double(QDateTime::currentMSecsSinceEpoch() - kEpochMsSince1970) / double(kMsPerDay);
  }

private:
  QElapsedTimer FTimer;
};

std::unique_ptr<TClock> &ClockInstance() {
  static std::unique_ptr<TClock> clock = std::make_unique<TSystemClock>();
  return clock;
}
} // namespace

TClock &Clock() { return *ClockInstance(); }

std::unique_ptr<TClock> SetClock(std::unique_ptr<TClock> clock) {
  // A null clock puts a new system clock in place.
  if (!clock) clock = std::make_unique<TSystemClock>();
  std::swap(ClockInstance(), clock);
  return clock;
}
