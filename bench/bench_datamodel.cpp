// Fills a 1,000,000-row data file of 10 columns, adds the derived seawater columns and computes
// every column's statistics; prints rows per second and the peak memory of the process.
#include "BenchStats.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {
double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}
// ru_maxrss is the process's peak resident size in KiB on Linux; being a peak it never falls, so
// the figure taken before the file is the baseline.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TLoadReport load("datamodel");
  constexpr int Rows = 1000000;
  const char *titles[10] = {"Pressure", "Temperature", "Conductivity", "Battery", "Tilt X",
                            "Tilt Y",   "Heading",     "Turbidity",    "Oxygen",  "Fluorescence"};
  const long before = PeakKiB();
  TksFile file;
  for (const char *t : titles)
    file.AddColumn(QString::fromLatin1(t), ntFloat);

  auto start = std::chrono::steady_clock::now();
  // Pressure rises 0.005 a row and temperature falls with it: row 1000 gives 5.0 and 19.985;
  // conductivity repeats every 100 rows.
  for (int row = 0; row < Rows; ++row) {
    const double p = row * 0.005;
    file.SetValue(0, row, p);
    file.SetValue(1, row, 20 - p * 0.003);
    file.SetValue(2, row, 45 + (row % 100) * 0.01);
    for (int c = 3; c < 10; ++c)
      file.SetValue(c, row, c + (row % 7) * 0.1);
  }
  const double fill = Seconds(start);

  start = std::chrono::steady_clock::now();
  // Timed apart from the fill; the columns it adds are counted below as the total minus the 10
  // added here.
  file.AddCalculatedFields();
  const double add = Seconds(start);

  start = std::chrono::steady_clock::now();
  // Summing each column's Count makes the statistics' results used and printed, here the number of
  // values they covered.
  double check = 0;
  for (int c = 0; c < file.Columns()->Count(); ++c)
    check += file.GetStatistics(c).Count;
  const double stats = Seconds(start);

  std::printf("rows %d, columns %d (%d added by the file)\n", file.DataCount(), file.Columns()->Count(),
              file.Columns()->Count() - 10);
  std::printf("fill:       %.3f s, %.0f rows/s\n", fill, Rows / fill);
  std::printf("derive:     %.3f s\n", add);
  // Rows per second counts each row once, not once per column.
  std::printf("statistics: %.3f s, %.0f rows/s over all columns (%.0f values)\n", stats, Rows / stats, check);
  std::printf("peak memory: %.1f MB (%.1f MB before the file); reference: well under 200 MB\n", PeakKiB() / 1024.0,
              before / 1024.0);
  // Exits with 1 when the peak reaches 200 MB, so a script running the bench sees the reference
  // missed.
  return PeakKiB() / 1024.0 < 200 ? 0 : 1;
}
