// The failed-download list on the path of a user's downloads: a download that fails, one that
// completes, and the erase's way out (its two questions answered Yes), through the instrument's own
// calls against the simulated logger on the test clock (so the time is the program's work, not the
// line's). Each step with the list holding 10,000 entries of other casts, against the same step with
// no list, the two in turn (order swapped every round). Prints median, min and max of each and of
// the difference (with - without), in ms of processor time.
#include "BenchStats.h"
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
constexpr int kRounds = 7, kEntries = 10000;
const char *const kSteps[] = {"a failed download", "a whole download", "the way out"};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QByteArray Cast(int Size, uint32_t Seed) {
  QByteArray b(Size, Qt::Uninitialized);
  for (char &c : b)
    c = char((Seed = Seed * 1103515245u + 12345u) >> 16);
  return b;
}

void WriteList(int Entries) {
  QJsonArray entries;
  for (int k = 0; k < Entries; ++k)
    entries << QJsonObject{{u"Model"_s, u"CORVA Series"_s},     {u"Type"_s, u"CORVA CTD"_s},
                           {u"Serial"_s, QString()},            {u"Port"_s, u"COM3"_s},
                           {u"Failed"_s, 45000.5 + k / 1440.0}, {u"Files"_s, QJsonArray{u"C%1.BIN"_s.arg(k)}}};
  QFile f(TksInstrument::MissingListFile());
  QDir().mkpath(QFileInfo(f).absolutePath());
  if (!Entries) {
    f.remove();
    return;
  }
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet failed downloads"_s},
                                    {u"Version"_s, 1},
                                    {u"Imported"_s, true},
                                    {u"Entries"_s, entries}})
              .toJson());
}

// One round: the three steps' processor ms with a list of Entries.
std::array<double, 3> Round(int Entries) {
  TClockScope clock;
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TSimScope sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> memory = TSimMemory::Install(*sim, TSimListForm::Bytes);
  TksInstrument i;
  TShippedCatalog::Define(i, sim->Profile().Instrument, sim.PortName());
  TksLoggerCommands &c = i.LoggerCommands;
  c.List.Command = u"#060"_s;
  c.Clear.Command = u"#040"_s;
  c.Download.Command = u"#027;%FILENAME%\r"_s;
  c.Protocol = u"Binary"_s;
  c.DefaultExt = u".bin"_s;
  TTempDir dir;
  WriteList(Entries);
  std::array<double, 3> ms{};
  if (!i.Connect() || !i.SendInterrupt(true, 5, 1)) return ms;
  memory->Add(u"CAST01.BIN"_s, Cast(2000, 1), EncodeDateTime(2024, 1, 15, 10, 0, 0, 0));
  memory->Add(u"CAST02.BIN"_s, Cast(2000, 2), EncodeDateTime(2024, 1, 16, 10, 0, 0, 0));
  memory->FailDownloads = {1};
  i.FileList(5, 1, QString(), true);
  const auto item = [&](int Index) {
    const TDownloadFile f = i.GetFile(Index);
    return QFileInfo(f.Name).fileName() + u'|' + QString::number(f.Size) + u';';
  };
  const auto timed = [](const std::function<void()> &Step) {
    const double start = CpuMs();
    try {
      Step();
    } catch (const Exception &) {
    }
    return CpuMs() - start;
  };
  ms[0] = timed([&] { i.FileDownload(dir.Path(), item(1), 5, nullptr, false); });
  i.SendInterrupt(true, 5, 1);
  ms[1] = timed([&] { i.FileDownload(dir.Path(), item(0), 5, nullptr, false); });
  dialogs->Answers = {mrYes, mrYes, mrYes, mrYes}; // the list's way out, then the receipts'
  ms[2] = timed([&] { i.FilesClear(15, 1); });
  return ms;
}
} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TLoadReport load("guard");
  std::vector<double> without[3], with[3], added[3];
  for (int r = 0; r < kRounds; ++r) {
    std::array<double, 3> a{}, b{};
    if (r % 2) {
      b = Round(kEntries);
      a = Round(0);
    } else {
      a = Round(0);
      b = Round(kEntries);
    }
    for (int s = 0; s < 3; ++s) {
      without[s].push_back(a[s]);
      with[s].push_back(b[s]);
      added[s].push_back(b[s] - a[s]);
    }
  }
  for (int s = 0; s < 3; ++s) {
    std::printf("guard: %s, no list: ", kSteps[s]);
    PrintStats(RunStats(without[s]), "%.1f ms");
    std::printf("\nguard: %s, %d entries: ", kSteps[s], kEntries);
    PrintStats(RunStats(with[s]), "%.1f ms");
    std::printf("\nguard: %s, added by the list: ", kSteps[s]);
    PrintStats(RunStats(added[s]), "%.1f ms");
    std::printf("\n");
  }
  return 0;
}
