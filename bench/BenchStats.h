#pragma once
// What every bench prints of a figure: the median of its runs with the least and greatest, never
// the best run alone. Ratios to a peer are taken pair by pair (the two timed in turn), then the same.
// A figure whose greatest run is more than twice its least says so on its line: its median alone
// would claim more than the runs agree on. Each bench names the machine's load at its start and end.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <thread>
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

// More than twofold between the least and the greatest run.
inline bool Swings(const TRunStats &s) { return s.Runs > 1 && s.Max > 0 && s.Max > 2 * s.Min; }

// "median 1.23 (min 1.10, max 1.40; 5 runs)", with the given printf format for each number;
// "...; 5 runs; SWINGS more than twofold)" where the runs differ that much.
inline void PrintStats(const TRunStats &s, const char *Format = "%.2f") {
  std::printf("median ");
  std::printf(Format, s.Median);
  std::printf(" (min ");
  std::printf(Format, s.Min);
  std::printf(", max ");
  std::printf(Format, s.Max);
  std::printf("; %zu runs%s)", s.Runs, Swings(s) ? "; SWINGS more than twofold" : "");
}

// The 1-minute load average (/proc/loadavg); -1 where it cannot be read.
inline double LoadAverage() {
  double load = -1;
  if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// Prints the load when made and again when gone, so every figure between names its load:
// "rawload: 1-minute load average 3.10 at the start" ... "4.20 at the end".
class TLoadReport {
public:
  explicit TLoadReport(const char *Name) : FName(Name) { Print("start"); }
  ~TLoadReport() { Print("end"); }
  TLoadReport(const TLoadReport &) = delete;
  TLoadReport &operator=(const TLoadReport &) = delete;

private:
  void Print(const char *When) const {
    std::printf("%s: 1-minute load average %.2f at the %s (%u cores)\n", FName, LoadAverage(), When,
                std::thread::hardware_concurrency());
    std::fflush(stdout);
  }
  const char *FName;
};

// This program started again with Args, for one run in a process of its own: what it printed on
// its standard output, or an empty text when it failed (what it said is printed). A run in a
// fresh process pays for its memory as a user's first run does; a run after others in the same
// process reuses the memory they freed and can be several times quicker.
inline QByteArray RunInOwnProcess(const QStringList &Args, int TimeoutMs = 600000) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), Args);
  if (!p.waitForFinished(TimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::printf("a run in its own process failed: %s %s\n", p.readAllStandardOutput().constData(),
                p.readAllStandardError().constData());
    return {};
  }
  return p.readAllStandardOutput();
}
