// Native data file: write and load a 1,000,000-record ".ksd" of 10 columns (a date-time and
// nine numbers of full precision, as instruments' calibrated values are). References, reading the
// same data section as TSV: pandas' C parser, when Debian's python3-pandas is installed (Debian's
// own python3, not one on the PATH), and polars' multi-threaded CSV reader (nodejs-polars, which
// ./run bench installs into its cache folder).
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  constexpr int Rows = 1000000, Channels = 9;
  QTemporaryDir dir;
  const QString name = dir.filePath("bench.ksd");

  TksFile file;
  TksColumn *time = file.AddColumn("Date/Time", ntDateTime);
  std::vector<TksColumn *> channels;
  for (int c = 0; c < Channels; ++c)
    channels.push_back(file.AddColumn("Channel " + QString::number(c + 1), ntFloat, "V"));
  file.Header()->SetKey(vhTimeInterval, "1");
  const TDateTime start = 42430.5;
  for (int r = 0; r < Rows; ++r) {
    file.SetColumnValue(time, r, start + r / 86400.0);
    for (int c = 0; c < Channels; ++c)
      file.SetColumnValue(channels[size_t(c)], r, std::sin(r * 1e-3 + c) * (10 + c) + c * 0.1 + r * 1e-7);
  }

  QElapsedTimer t;
  t.start();
  if (!file.SaveToFile(name, false)) return 1;
  const double write = t.nsecsElapsed() / 1e9;

  t.restart();
  TksFile loaded;
  loaded.LoadFromFile(name);
  const double load = t.nsecsElapsed() / 1e9;
  if (loaded.DataCount() != Rows) {
    std::printf("ksd: loaded %d records, expected %d\n", loaded.DataCount(), Rows);
    return 1;
  }
  std::printf("ksd: write %d records x 10 columns %.2f s (%.0f records/s)\n", Rows, write, Rows / write);
  std::printf("ksd: load  %d records x 10 columns %.2f s (%.0f records/s)\n", Rows, load, Rows / load);

  // The same data section as tab-separated text, read by pandas.
  const QString script =
      QStringLiteral("import sys, time\n"
                     "import pandas as pd\n"
                     "lines = open(sys.argv[1], encoding='cp1252', newline='').read().split('[Data]\\r\\n', 1)[1]\n"
                     "open(sys.argv[2], 'w', encoding='cp1252', newline='').write(lines)\n"
                     "t = time.perf_counter()\n"
                     "pd.read_csv(sys.argv[2], sep='\\t', skiprows=[1], engine='c')\n"
                     "print(time.perf_counter() - t)\n");
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script, name, dir.filePath("data.tsv")});
  if (!python.waitForFinished(600000) || python.exitCode() != 0) {
    std::printf("ksd: pandas reference not run (python3-pandas missing)\n");
  } else {
    const double pandas = python.readAllStandardOutput().trimmed().toDouble();
    std::printf("ksd: pandas read_csv %.2f s (%.0f records/s); our load / pandas = %.2f\n", pandas, Rows / pandas,
                load / pandas);
  }

  // polars reads the data section (the titles, without the units line) on all cores.
  QString modules = qEnvironmentVariable("QUILLET_BENCH_NODE_MODULES");
  if (modules.isEmpty()) modules = QDir::homePath() + "/.cache/quillet-bench/node_modules";
  const QString js = QStringLiteral(
      "const pl = require(process.argv[1] + '/nodejs-polars');\n"
      "const fs = require('fs');\n"
      "const text = fs.readFileSync(process.argv[2], 'latin1').split('[Data]\\r\\n')[1];\n"
      "const lines = text.split('\\r\\n');\n"
      "lines.splice(1, 1);\n"
      "fs.writeFileSync(process.argv[3], lines.join('\\n'), 'latin1');\n"
      "const t = process.hrtime.bigint();\n"
      "const df = pl.readCSV(process.argv[3], {sep: '\\t'});\n"
      "const s = Number(process.hrtime.bigint() - t) / 1e9;\n"
      "if (df.height !== Number(process.argv[4])) { console.error('rows ' + df.height); process.exit(1); }\n"
      "console.log(s);\n");
  QProcess node;
  node.start("node", {"-e", js, modules, name, dir.filePath("polars.tsv"), QString::number(Rows)});
  if (!node.waitForFinished(600000) || node.exitCode() != 0) {
    std::printf("ksd: polars reference not run (%s)\n",
                node.error() == QProcess::FailedToStart ? "node missing" : qPrintable(node.readAllStandardError().trimmed().left(200)));
    return 0;
  }
  const double polars = node.readAllStandardOutput().trimmed().toDouble();
  std::printf("ksd: polars read_csv %.2f s (%.0f records/s); our load / polars = %.2f (aim <= 1.0)\n", polars,
              Rows / polars, load / polars);
  return 0;
}
