// Seawater equations against published check values and an independent implementation.
#include "TestSupport.h"
#include "ksFiles.h"
#include <QFile>
#include <QProcess>

namespace {
constexpr double T68 = 1.00024; // temperatures in the check tables are IPTS-68; the functions take ITS-90

struct TCheck {
  double S, T68Value, P, Expected, Tolerance;
};

// Check values of Fofonoff and Millard, "Algorithms for computation of fundamental properties of
// seawater", UNESCO Technical Papers in Marine Science 44 (1983). Pressures in dbar.
} // namespace

TEST(Seawater, DepthCheckTable) {
  // UNESCO 44, depth check values (p. 28): pressure, latitude, depth.
  struct {
    double P, Lat, Depth;
  } cases[] = {{10000, 30, 9712.653}, {500, 0, 496.65},     {500, 30, 496.00},   {500, 45, 495.34},
               {500, 90, 494.03},     {5000, 0, 4915.04},   {5000, 45, 4902.08}, {5000, 90, 4889.13},
               {10000, 0, 9725.47},   {10000, 45, 9699.84}, {10000, 90, 9674.23}};
  for (const auto &c : cases) {
    const double tolerance = c.P == 10000 && c.Lat == 30 ? 0.0005 : 0.005;
    EXPECT_NEAR(PressureToDepth(c.P, c.Lat), c.Depth, tolerance) << c.P << " dbar at " << c.Lat;
  }
  EXPECT_EQ(PressureToDepth(0, 30), 0);
  EXPECT_LT(PressureToDepth(-10, 30), 0);
}

TEST(Seawater, SoundSpeedCheckTable) {
  // Chen and Millero as in UNESCO 44 (sound speed check values).
  const TCheck cases[] = {{40, 40, 10000, 1731.995, 0.0005},  {25, 0, 0, 1435.789875, 1e-5},
                          {25, 0, 5000, 1520.358725, 1e-5},   {25, 0, 10000, 1610.4074, 1e-4},
                          {35, 0, 0, 1449.138828, 1e-5},      {35, 20, 5000, 1604.476282, 1e-5},
                          {35, 40, 10000, 1727.831764, 1e-5}, {40, 40, 10000, 1731.995394, 1e-5}};
  for (const auto &c : cases)
    EXPECT_NEAR(SoundSpeedUNESCO(c.T68Value / T68, c.P, c.S), c.Expected, c.Tolerance)
        << "S " << c.S << " T " << c.T68Value << " P " << c.P;
  EXPECT_DOUBLE_EQ(CalcSoundSpeed(10, 100, 35), SoundSpeedUNESCO(10, 100, 35));
}

TEST(Seawater, SoundSpeedOfFreshWaterIsNotZero) {
  // Zero salinity is fresh water, not "no value"; noise below zero counts as fresh water.
  const double fresh = SoundSpeedUNESCO(0, 0, 0);
  EXPECT_NEAR(fresh, 1402.388, 1e-9);
  EXPECT_EQ(SoundSpeedUNESCO(0, 0, -0.2), fresh);
}

TEST(Seawater, DensityCheckTable) {
  // EOS-80, UNESCO 44 density check values (p. 22), given there as sigma = density - 1000.
  const TCheck cases[] = {
      {40, 40, 10000, 1059.82037, 1e-5}, {0, 0, 0, 999.842594, 1e-6},      {0, 0, 10000, 1045.33711, 1e-5},
      {0, 30, 0, 995.65113, 1e-5},       {0, 30, 10000, 1036.03149, 1e-5}, {35, 0, 0, 1028.10633, 1e-5},
      {35, 0, 10000, 1070.95838, 1e-5},  {35, 30, 0, 1021.72864, 1e-5},    {35, 30, 10000, 1060.55059, 1e-5}};
  for (const auto &c : cases)
    EXPECT_NEAR(SeawaterDensity(c.T68Value / T68, c.P, c.S), c.Expected, c.Tolerance)
        << "S " << c.S << " T " << c.T68Value << " P " << c.P;
}

TEST(Seawater, PracticalSalinityCheckTable) {
  // PSS-78, UNESCO 44 salinity check values (p. 9): conductivity ratio, T68, pressure.
  struct {
    double R, T, P, S;
  } cases[] = {
      {1, 15, 0, 35.000000}, {1.2, 20, 2000, 37.245628}, {0.65, 5, 1500, 27.995347}, {1.888091, 40, 10000, 40.0}};
  for (const auto &c : cases)
    EXPECT_NEAR(SalinityFromConductivity(c.T / T68, c.P, c.R * 42.914), c.S, 1e-5) << "R " << c.R;
  EXPECT_NEAR(SalinityFromConductivity(15 / T68, 0, 42.914), 35.0, 0.0005);
  // The square root of a non-positive ratio is taken as 0: only the constant terms remain.
  EXPECT_NEAR(SalinityFromConductivity(15 / T68, 0, 0), 0.008, 1e-12);
}

TEST(Seawater, SalinityFromSoundSpeedIsSinglePrecisionAndNeverNegative) {
  const float s = SalinityFromSoundSpeed(10, 0, 1490);
  EXPECT_GT(s, 20.0f);
  EXPECT_LT(s, 50.0f);
  EXPECT_EQ(SalinityFromSoundSpeed(10, 0, 1300), 0.0f);
}

TEST(Seawater, PracticalSalinityAgreesWithGsw) {
  const QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) GTEST_SKIP() << "no python3";
  QProcess probe;
  probe.start(python, {QStringLiteral("-c"), QStringLiteral("import gsw")});
  probe.waitForFinished(Scaled(30000));
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    GTEST_SKIP() << "python3-gsw is not installed";

  // gsw adds a low-salinity correction below 2, which PSS-78 does not have: keep the grid above it.
  const char *script = R"(
import gsw
for c in range(10, 66, 4):
    for t in (-1.5, 0, 4, 10, 17.5, 25, 32):
        for p in (0, 100, 1000, 3000, 6000):
            sp = float(gsw.SP_from_C(c, t, p))
            if 2 <= sp <= 45:
                print(repr(float(c)), repr(float(t)), repr(float(p)), repr(sp))
)";
  QProcess gsw;
  gsw.start(python, {QStringLiteral("-c"), QString::fromLatin1(script)});
  ASSERT_TRUE(gsw.waitForFinished(Scaled(60000)));
  ASSERT_EQ(gsw.exitCode(), 0) << gsw.readAllStandardError().toStdString();
  int compared = 0;
  for (const QByteArray &line : gsw.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.trimmed().split(' ');
    if (f.size() != 4) continue;
    const double c = f[0].toDouble(), t = f[1].toDouble(), p = f[2].toDouble(), sp = f[3].toDouble();
    EXPECT_NEAR(SalinityFromConductivity(t, p, c), sp, 1e-6) << "C " << c << " T " << t << " P " << p;
    ++compared;
  }
  EXPECT_GT(compared, 200);
}
