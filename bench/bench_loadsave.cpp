// Native data file: write and load a 1,000,000-record ".ksd" of 10 columns (a date-time and
// nine numbers of full precision, as instruments' calibrated values are). References, reading the
// same data section as TSV: pandas' C parser, when Debian's python3-pandas is installed (Debian's
// own python3, not one on the PATH), and polars' multi-threaded CSV reader (nodejs-polars, which
// ./run bench installs into its cache folder). The references are started once, read their file
// once to warm up, then wait; five rounds each write and load ours and time one read of each
// reference, our load and polars' in turn. Printed: the median with min and max, the ratios pair by
// pair. Aim: our load <= 0.5 x polars.
#include "BenchStats.h"
#include "ksFiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
// A reference reader kept running: it makes its file, says "ready", then times one read for each
// line on its standard input and prints the seconds.
class TPeerReader {
public:
  QString Failure;
  bool Start(const QString &Program, const QStringList &Args) {
    FProcess.start(Program, Args);
    FProcess.waitForStarted(30000);
    const QByteArray first = Line(600000);
    if (first.trimmed() == "ready" && Once() > 0) return true; // the first read warms it up
    Failure = FProcess.error() == QProcess::FailedToStart
                  ? QStringLiteral("%1 missing").arg(Program)
                  : QString::fromLocal8Bit(FProcess.readAllStandardError().trimmed().left(200));
    if (Failure.isEmpty()) Failure = QString::fromLocal8Bit(first.left(200));
    return false;
  }
  // Seconds for one read, or -1.
  double Once() {
    if (FProcess.state() != QProcess::Running) return -1;
    FProcess.write("\n");
    bool ok = false;
    const double s = Line(600000).trimmed().toDouble(&ok);
    return ok ? s : -1;
  }
  ~TPeerReader() {
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
    FProcess.waitForFinished(3000);
  }

private:
  QByteArray Line(int Ms) {
    QElapsedTimer t;
    t.start();
    while (!FProcess.canReadLine() && t.elapsed() < Ms && FProcess.state() == QProcess::Running)
      FProcess.waitForReadyRead(100);
    return FProcess.canReadLine() ? FProcess.readLine() : QByteArray();
  }
  QProcess FProcess;
};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TLoadReport load("ksd");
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

  // The same data section as tab-separated text, read by pandas and by polars (the titles,
  // without the units line).
  if (!file.SaveToFile(name, false)) return 1;
  const QString script =
      QStringLiteral("import sys, time\n"
                     "import pandas as pd\n"
                     "lines = open(sys.argv[1], encoding='cp1252', newline='').read().split('[Data]\\r\\n', 1)[1]\n"
                     "open(sys.argv[2], 'w', encoding='cp1252', newline='').write(lines)\n"
                     "print('ready', flush=True)\n"
                     "for _ in sys.stdin:\n"
                     "    t = time.perf_counter()\n"
                     "    pd.read_csv(sys.argv[2], sep='\\t', skiprows=[1], engine='c')\n"
                     "    print(time.perf_counter() - t, flush=True)\n");
  TPeerReader pandas;
  const bool hasPandas = pandas.Start("/usr/bin/python3", {"-c", script, name, dir.filePath("data.tsv")});
  if (!hasPandas) std::printf("ksd: pandas reference not run (python3-pandas missing)\n");
  QString modules = qEnvironmentVariable("QUILLET_BENCH_NODE_MODULES");
  if (modules.isEmpty()) modules = QDir::homePath() + "/.cache/quillet-bench/node_modules";
  const QString js = QStringLiteral(
      "const pl = require(process.argv[1] + '/nodejs-polars');\n"
      "const fs = require('fs');\n"
      "const text = fs.readFileSync(process.argv[2], 'latin1').split('[Data]\\r\\n')[1];\n"
      "const lines = text.split('\\r\\n');\n"
      "lines.splice(1, 1);\n"
      "fs.writeFileSync(process.argv[3], lines.join('\\n'), 'latin1');\n"
      "console.log('ready');\n"
      "require('readline').createInterface({input: process.stdin}).on('line', () => {\n"
      "  const t = process.hrtime.bigint();\n"
      "  const df = pl.readCSV(process.argv[3], {sep: '\\t'});\n"
      "  const s = Number(process.hrtime.bigint() - t) / 1e9;\n"
      "  if (df.height !== Number(process.argv[4])) { console.error('rows ' + df.height); process.exit(1); }\n"
      "  console.log(s);\n"
      "});\n");
  TPeerReader polars;
  const bool hasPolars =
      polars.Start("node", {"-e", js, modules, name, dir.filePath("polars.tsv"), QString::number(Rows)});
  if (!hasPolars) std::printf("ksd: polars reference not run (%s)\n", qPrintable(polars.Failure));

  constexpr int Rounds = 5;
  std::vector<double> writes, loads, pandasLoads, polarsLoads, toPandas, toPolars;
  for (int round = 0; round < Rounds; ++round) {
    const QString each = dir.filePath(QStringLiteral("bench%1.ksd").arg(round));
    QElapsedTimer t;
    t.start();
    if (!file.SaveToFile(each, false)) return 1;
    writes.push_back(t.nsecsElapsed() / 1e9);
    auto ours = [&]() -> double {
      QElapsedTimer l;
      l.start();
      TksFile loaded;
      loaded.LoadFromFile(each);
      const double s = l.nsecsElapsed() / 1e9;
      if (loaded.DataCount() != Rows) {
        std::printf("ksd: loaded %d records, expected %d\n", loaded.DataCount(), Rows);
        return -1;
      }
      return s;
    };
    double load = -1, pl = -1;
    if (round % 2 == 0) {
      load = ours();
      if (hasPolars) pl = polars.Once();
    } else {
      if (hasPolars) pl = polars.Once();
      load = ours();
    }
    if (load < 0 || (hasPolars && pl < 0)) return 1;
    loads.push_back(load);
    if (hasPolars) polarsLoads.push_back(pl), toPolars.push_back(load / pl);
    if (hasPandas) {
      const double pd = pandas.Once();
      if (pd < 0) return 1;
      pandasLoads.push_back(pd), toPandas.push_back(load / pd);
    }
    QFile::remove(each);
  }
  auto line = [](const char *What, const std::vector<double> &Seconds) {
    const TRunStats r = RunStats(Seconds);
    std::printf("ksd: %-40s s: ", What);
    PrintStats(r, "%.3f");
    std::printf(", %.0f records/s at the median\n", Rows / r.Median);
  };
  line("write 1000000 records x 10 columns", writes);
  line("load 1000000 records x 10 columns", loads);
  if (hasPandas) {
    line("pandas read_csv (ref.)", pandasLoads);
    std::printf("ksd: our load / pandas, pair by pair: ");
    PrintStats(RunStats(toPandas));
    std::printf("\n");
  }
  if (hasPolars) {
    line("polars read_csv (ref.)", polarsLoads);
    std::printf("ksd: our load / polars, pair by pair: ");
    const TRunStats r = RunStats(toPolars);
    PrintStats(r);
    std::printf("; aim <= 0.5 at the median: %s\n", r.Median <= 0.5 ? "met" : "NOT met");
  }
  return 0;
}
