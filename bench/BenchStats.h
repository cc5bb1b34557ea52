#pragma once
// What every bench prints of a figure: the median of its runs with the least and greatest, never
// the best run alone. Ratios to a peer are taken pair by pair (the two timed in turn), then the same.
#include <algorithm>
#include <cstdio>
#include <vector>

struct TRunStats {
  double Median = 0, Min = 0, Max = 0;
  size_t Runs = 0;
};

inline TRunStats RunStats(std::vector<double> v) {
  TRunStats r;
  if (v.empty()) return r;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  r.Median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  r.Min = v.front();
  r.Max = v.back();
  r.Runs = n;
  return r;
}

// "median 1.23 (min 1.10, max 1.40; 5 runs)", with the given printf format for each number.
inline void PrintStats(const TRunStats &s, const char *Format = "%.2f") {
  std::printf("median ");
  std::printf(Format, s.Median);
  std::printf(" (min ");
  std::printf(Format, s.Min);
  std::printf(", max ");
  std::printf(Format, s.Max);
  std::printf("; %zu runs)", s.Runs);
}
