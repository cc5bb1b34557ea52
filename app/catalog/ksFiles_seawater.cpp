// Seawater equations (UNESCO 1983: depth, Chen and Millero sound speed, EOS-80, PSS-78) and the
// derived columns that compute them row by row.
#include "ksFiles.h"
#include <cmath>

namespace {
// Every equation here except SalinityFromSoundSpeed multiplies its input temperature by this
// factor before its polynomials use it.
constexpr double T68Factor = 1.00024;

// Sign-safe square root used by the S^1.5 terms.
double SqrtPositive(double X) { return X > 0 ? std::sqrt(X) : 0; }
} // namespace

// Latitude in degrees becomes x = sin² of it, which sets the gravity g. Gravity grows with
// latitude and, through the 1.092e-6 term, with pressure. Depth is the pressure polynomial divided
// by g.
double PressureToDepth(double Pressure, double Latitude) {
  const double s = std::sin(Latitude * M_PI / 180.0);
  const double x = s * s;
  const double P = Pressure;
  const double g = 9.780318 * (1.0 + (5.2788e-3 + 2.36e-5 * x) * x) + 1.092e-6 * P;
  // This is Horner form from the highest power down. The trailing factor P makes the depth exactly
  // 0 at zero pressure, whatever the latitude.
  return (((-1.82e-15 * P + 2.279e-10) * P - 2.2512e-5) * P + 9.72659) * P / g;
}

// Speed is the pure-water term Cw plus salinity terms in S, S^1.5 and S^2. Each term's coefficient
// is a nested polynomial in T and in pressure in bar.
double SoundSpeedUNESCO(double Temperature, double Pressure, double Salinity) {
  // Fresh water is a valid input; a slightly negative salinity (sensor noise) counts as fresh water.
  const double S = Salinity > 0 ? Salinity : 0;
  const double T = T68Factor * Temperature;
  // Pressure arrives in tenths of a bar, so an input of 1000 gives P = 100.
  const double P = Pressure / 10.0; // bar

  // At T = 0 and P = 0 every term but the constant vanishes, so fresh water at that point gives
  // 1402.388.
  const double Cw = ((((-2.3643e-12 * T + 3.8504e-10) * T - 9.7729e-9) * P +
                      ((((1.0405e-12 * T - 2.5335e-10) * T + 2.5974e-8) * T - 1.7107e-6) * T + 3.1260e-5)) *
                         P +
                     ((((-6.1185e-10 * T + 1.3621e-7) * T - 8.1788e-6) * T + 6.8982e-4) * T + 0.153563)) *
                        P +
                    ((((3.1464e-9 * T - 1.47800e-6) * T + 3.3420e-4) * T - 5.80852e-2) * T + 5.03711) * T + 1402.388;
  // A is the coefficient of S. At T = P = 0 it reduces to 1.389.
  const double A = ((((-3.389e-13 * T + 6.649e-12) * T + 1.100e-10) * P +
                     (((7.988e-12 * T - 1.6002e-10) * T + 9.1041e-9) * T - 3.9064e-7)) *
                        P +
                    ((((-2.0122e-10 * T + 1.0507e-8) * T - 6.4885e-8) * T - 1.2580e-5) * T + 9.4742e-5)) *
                       P +
                   (((-3.21e-8 * T + 2.006e-6) * T + 7.164e-5) * T - 1.262e-2) * T + 1.389;
  // B multiplies S^1.5 and D multiplies S². Only B depends on temperature, and both change with
  // pressure.
  const double B = -1.922e-2 - 4.42e-5 * T + (7.3637e-5 + 1.7945e-7 * T) * P;
  const double D = 1.727e-3 - 7.9836e-6 * P;
  // S was clamped at 0 above, so fresh water returns Cw alone. SqrtPositive keeps the S^1.5 term
  // at 0 when S is 0.
  return Cw + A * S + B * S * SqrtPositive(S) + D * S * S;
}

// This is the entry the sound-speed column calls. It forwards unchanged to SoundSpeedUNESCO.
double CalcSoundSpeed(double Temperature, double Pressure, double Salinity) {
  return SoundSpeedUNESCO(Temperature, Pressure, Salinity);
}

// Density at pressure is the one-atmosphere density rho0 divided by (1 - P/K), where K is the
// secant bulk modulus at P bar. Unlike the sound speed, a negative salinity is used as given; only
// its S^1.5 terms are held at 0.
double SeawaterDensity(double Temperature, double Pressure, double Salinity) {
  const double S = Salinity;
  const double T = T68Factor * Temperature;
  const double P = Pressure / 10.0; // bar
  // S^1.5 is 0 for any S <= 0, so no NaN reaches rho0, K0 or A.
  const double S15 = S * SqrtPositive(S);

  // One atmosphere (Millero and Poisson 1981).
  const double rhoW =
      ((((6.536332e-9 * T - 1.120083e-6) * T + 1.001685e-4) * T - 9.095290e-3) * T + 6.793952e-2) * T + 999.842594;
  // Salinity adds S, S^1.5 and S² terms to the pure-water rhoW. At T = 0 and S = 0, rho0 is
  // 999.842594.
  const double rho0 = rhoW + ((((5.3875e-9 * T - 8.2467e-7) * T + 7.6438e-5) * T - 4.0899e-3) * T + 8.24493e-1) * S +
                      ((-1.6546e-6 * T + 1.0227e-4) * T - 5.72466e-3) * S15 + 4.8314e-4 * S * S;

  // Secant bulk modulus (Millero et al. 1980).
  const double Kw = (((-5.155288e-5 * T + 1.360477e-2) * T - 2.327105) * T + 148.4206) * T + 19652.21;
  const double Aw = ((-5.77905e-7 * T + 1.16092e-4) * T + 1.43713e-3) * T + 3.239908;
  const double Bw = (5.2787e-8 * T - 6.12293e-6) * T + 8.50935e-5;
  const double K0 = Kw + (((-6.1670e-5 * T + 1.09987e-2) * T - 0.603459) * T + 54.6746) * S +
                    ((-5.3009e-4 * T + 1.6483e-2) * T + 7.944e-2) * S15;
  const double A = Aw + ((-1.6078e-6 * T - 1.0981e-5) * T + 2.2838e-3) * S + 1.91075e-4 * S15;
  const double B = Bw + ((9.1697e-10 * T + 2.0816e-8) * T - 9.9348e-7) * S;
  // K grows with pressure through A and B. At P = 0, K equals K0, the denominator is 1 and the
  // result is rho0 itself.
  const double K = K0 + (A + B * P) * P;
  // A zero K or a zero denominator would divide by zero, so each gives the missing value instead.
  if (K == 0) return MissingDouble;
  const double denominator = 1.0 - P / K;
  if (denominator == 0) return MissingDouble;
  return rho0 / denominator;
}

// The conductivity ratio R is corrected for pressure (Rp) and for temperature (rT) into RT. The
// square root of RT feeds the salinity polynomial a and the temperature term b.
double SalinityFromConductivity(double Temperature, double Pressure, double Conductivity) {
  // A reading of 42.914 gives R = 1.
  const double R = Conductivity / 42.914;
  const double T = T68Factor * Temperature;
  // Pressure is used as given here, not divided by 10 as in the density and sound-speed equations.
  const double P = Pressure;

  const double rT = (((1.0031e-9 * T - 6.9698e-7) * T + 1.104259e-4) * T + 2.00564e-2) * T + 0.6766097;
  const double Rp = 1.0 + P * (2.070e-5 + P * (-6.370e-10 + P * 3.989e-15)) /
                              (1.0 + 3.426e-2 * T + 4.464e-4 * T * T + (4.215e-1 - 3.107e-3 * T) * R);
  // When R equals Rp * rT, RT is 1 and x is 1. Then a sums to 0.0080 - 0.1692 + 25.3851 + 14.0941
  // - 7.0261 + 2.7081 = 35.0000, and b sums to 0.
  const double RT = R / (Rp * rT);
  // A negative RT, from a negative conductivity, gives x = 0, so the result comes from the
  // polynomial constants rather than NaN.
  const double x = SqrtPositive(RT);
  const double dT = T - 15.0;
  const double a = ((((2.7081 * x - 7.0261) * x + 14.0941) * x + 25.3851) * x - 0.1692) * x + 0.0080;
  const double b = ((((-0.0144 * x + 0.0636) * x - 0.0375) * x - 0.0066) * x - 0.0056) * x + 0.0005;
  // dT is the temperature offset from 15. At T = 15 the b term drops out and a alone is returned.
  return a + dT / (1.0 + 0.0162 * dT) * b;
}

// One closed polynomial turns sound speed back into salinity. It uses T as given (not scaled by
// T68Factor), a rescaled pressure p, and d, the speed's excess over the same 1402.388 that ends
// Cw.
float SalinityFromSoundSpeed(float Temperature, float Pressure, float SoundVelocity) {
  const double T = Temperature;
  const double p = 0.1019716213 * double(Pressure);
  const double d = double(SoundVelocity) - 1402.388;
  const double A = 0.00844492 * T * T - 3.795205 * T + 0.000207763 * T * T * T;
  const double B = 8.181107e-6 * p * p - 0.1138847 * p;
  const double C = -4.590177e-7 * d * d * d + 0.7496886 * d;
  const double D =
      d * (-6.079194e-5 * T * T + 0.007396912 * T - 0.0001524996 * p - 1.20099e-7 * p * p - 3.571553e-6 * p * T);
  const double E = 4.027739e-7 * T * p * p - 0.0009014334 * p * T + d * d * (9.210438e-6 * T + 8.665778e-7 * p);
  // The sum is formed in double and only then narrowed to float. A negative result becomes 0,
  // matching the fresh-water clamp in SoundSpeedUNESCO.
  const float S = float(A + B + C + D + E);
  return S < 0 ? 0.0f : S;
}

// ---- derived columns ----

namespace {
// The stored cell of a source (never computed), -32768 without the source.
double Cell(const TksColumn *Source, int Index) {
  // This reads the stored cell rather than GetData, so a derived source is not recomputed. A null
  // source, a negative index or an index past the cells gives MissingDouble.
  return Source && Source->Cells().size() > size_t(std::max(Index, 0)) && Index >= 0 ? Source->Cells()[size_t(Index)]
                                                                                     : MissingDouble;
}
// Temperature and pressure cells and the salinity value (computed when derived) of one row.
bool TPSInputs(const TksColumn *T, const TksColumn *P, const TksColumn *S, int Index, double &t, double &p, double &s) {
  // All three sources must be set. If any is null, t, p and s stay unwritten and the result is
  // false.
  if (!T || !P || !S) return false;
  t = Cell(T, Index);
  p = Cell(P, Index);
  if (IsMissing(t) || IsMissing(p)) return false;
  // Salinity goes through GetData, so a TksSalinityColumn source works its value out here from its
  // own sources.
  s = S->GetData(Index);
  return !IsMissing(s);
}
} // namespace

// Pressure is read through GetData, so it may itself be derived. With no latitude set, the
// pressure is returned unchanged as the depth.
double TksDepthColumn::GetData(int Index) const {
  if (!FPressure) return MissingDouble;
  const double p = FPressure->GetData(Index);
  if (IsMissing(p)) return MissingDouble;
  if (IsMissing(FLatitude)) return p;
  return PressureToDepth(p, FLatitude);
}

// A removed component is checked against the pressure source before the base class sees the
// notification.
void TksDepthColumn::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove) DropSource(FPressure, AComponent);
  TksCalculatedColumn::Notification(AComponent, Operation);
}

// Conductivity is preferred; sound speed is used only when this row has no conductivity cell. A
// result outside -10..100, such as 120, gives MissingDouble.
double TksSalinityColumn::GetData(int Index) const {
  if (!FTemperature || !FPressure) return MissingDouble;
  const double t = Cell(FTemperature, Index), p = Cell(FPressure, Index);
  if (IsMissing(t) || IsMissing(p)) return MissingDouble;
  double s = MissingDouble;
  // With a null source, Cell already gives MissingDouble, so each branch is taken only for a set
  // source with a value.
  if (const double c = Cell(FConductivity, Index); FConductivity && !IsMissing(c))
    s = SalinityFromConductivity(t, p, c);
  else if (const double v = Cell(FSOS, Index); FSOS && !IsMissing(v))
    s = SalinityFromSoundSpeed(float(t), float(p), float(v));
  else
    return MissingDouble;
  return s < -10 || s > 100 ? MissingDouble : s;
}

// Each of the four sources is checked against a removed component before the base class handles
// it.
void TksSalinityColumn::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    DropSource(FTemperature, AComponent);
    DropSource(FPressure, AComponent);
    DropSource(FConductivity, AComponent);
    DropSource(FSOS, AComponent);
  }
  TksCalculatedColumn::Notification(AComponent, Operation);
}

void TksTPSColumn::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    DropSource(FTemperature, AComponent);
    DropSource(FPressure, AComponent);
    DropSource(FSalinity, AComponent);
  }
  TksCalculatedColumn::Notification(AComponent, Operation);
}

// The density and sound-speed columns share this: T and P come from stored cells and S through the
// salinity source's GetData. It is false when any of them is missing.
bool TksTPSColumn::Inputs(int Index, double &T, double &P, double &S) const {
  return TPSInputs(FTemperature, FPressure, FSalinity, Index, T, P, S);
}

// A row with any missing input gives MissingDouble; otherwise SeawaterDensity is evaluated on its
// values.
double TksDensityColumn::GetData(int Index) const {
  double t, p, s;
  return Inputs(Index, t, p, s) ? SeawaterDensity(t, p, s) : MissingDouble;
}

double TksSoundSpeedColumn::GetData(int Index) const {
  double t, p, s;
  return Inputs(Index, t, p, s) ? CalcSoundSpeed(t, p, s) : MissingDouble;
}
