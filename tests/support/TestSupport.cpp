#include "TestSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>

double TimeScale() {
  static const double scale = [] {
    bool ok = false;
    const double s = qEnvironmentVariable("QUILLET_TEST_TIME_SCALE").toDouble(&ok);
    // a factor below 1 would only shorten deadlines that are already the least a busy machine needs
    return ok && std::isfinite(s) ? std::max(1.0, s) : 1.0;
  }();
  return scale;
}

int Scaled(int Ms) { return int(std::min(double(Ms) * TimeScale(), 2e9)); }

namespace {
class TScaledClock : public TClock {
public:
  explicit TScaledClock(std::unique_ptr<TClock> System) : FSystem(std::move(System)) {}
  // from the same start, so no tick ever reads below the system clock's first
  uint64_t Milliseconds() override {
    const uint64_t t = FSystem->Milliseconds(), start = 1000;
    return t <= start ? t : start + uint64_t(double(t - start) / TimeScale());
  }
  TDateTime Now() override { return FSystem->Now(); }
  TDateTime NowUTC() override { return FSystem->NowUTC(); }

private:
  std::unique_ptr<TClock> FSystem;
};
} // namespace

void ScaleTheClock() {
  if (TimeScale() > 1) SetClock(std::make_unique<TScaledClock>(SetClock(nullptr)));
}

bool WaitUntil(const std::function<bool()> &Done, int Ms) {
  QElapsedTimer t;
  t.start();
  const int limit = Scaled(Ms);
  while (!Done()) {
    if (t.elapsed() > limit) return Done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

QString ShotFolder() { return qEnvironmentVariable("QUILLET_SCREENSHOTS"); }

void Shoot(QWidget &W, const QString &Name) {
  W.show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(W.grab().save(QDir(ShotFolder()).filePath(Name)));
}
