// The erase's check against the receipts: the receipts file read as an erase reads it (strictly,
// from disk) and every file of the instrument's list compared with it, for a memory of 1,000 and
// of 10,000 files each received (the store holding one receipt for each). And the download of one
// cast through the instrument's own calls (against the simulated profiler on the test clock, so
// the time is the program's work, not the line's), its receipt kept at its end, with 0, 10,000 and
// 30,000 receipts of the instrument's earlier casts kept before it. Runs of the sizes in turn,
// order swapped every round; prints median, min and max in ms of processor time.
#include "BenchStats.h"
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "Registry.h"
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
constexpr int kRounds = 9;
const int kSizes[] = {1000, 10000};
const int kHeld[] = {0, 10000, 30000};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QString Name(int K) { return u"C%1.BIN"_s.arg(K, 5, 10, QChar(u'0')); }

// Receipts of Count casts on disk, and the instrument's list of them.
QList<TksInstrument::TListedFile> Prepare(int Count, const QString &Model = u"CORVA Series"_s) {
  QJsonArray receipts;
  for (int k = 0; k < Count; ++k)
      receipts << QJsonObject{{u"Bytes"_s, 20000 + k},
                              {u"Date"_s, 45000.5 + k / 1440.0},
                              {u"Folder"_s, QString()},
                              {u"Made"_s, 46000.0},
                              {u"Model"_s, Model},
                              {u"Name"_s, Name(k)},
                              {u"Path"_s, u"/data/casts/"_s + Name(k)},
                              {u"SHA-256"_s, QString(64, u'a')},
                              {u"Serial"_s, u"40417"_s},
                              {u"Size"_s, 20000 + k}};
  QFile f(TksInstrument::ReceiptFile());
  QDir().mkpath(QFileInfo(f).absolutePath());
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet receipts"_s},
                                    {u"Version"_s, 1},
                                    {u"Erases"_s, QJsonArray()},
                                    {u"Receipts"_s, receipts}})
              .toJson());
  QList<TksInstrument::TListedFile> listed;
  for (int k = 0; k < Count; ++k)
    listed << TksInstrument::TListedFile{QString(), TDownloadFile{Name(k), 45000.5 + k / 1440.0, 20000 + k, {}, false}};
  return listed;
}

double Round(int Count) {
  TTempDir settings;
  SetSettingsFolder(settings.Path());
  const QList<TksInstrument::TListedFile> listed = Prepare(Count);
  const double start = CpuMs();
  const TksInstrument::TReceipts store = TksInstrument::ReadReceipts();
  const QStringList missing = TksInstrument::Unreceived(store, u"CORVA Series"_s, u"40417"_s, listed);
  const double ms = CpuMs() - start;
  SetSettingsFolder(QString());
  if (!store.Unreadable.isEmpty() || !missing.isEmpty()) std::printf("receipts: the check failed\n");
  return ms;
}
// Processor ms of one cast's download, its receipt kept at its end, with Held receipts of the
// instrument's earlier casts kept before it (after one download: the file as older programs
// wrote it is rewritten once).
double Download(int Held) {
  TClockScope clock;
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TSimScope sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> memory = TSimMemory::Install(*sim, TSimListForm::Bytes);
  TksInstrument i;
  TShippedCatalog::Define(i, sim->Profile().Instrument, sim.PortName());
  TksLoggerCommands &c = i.LoggerCommands;
  c.List.Command = u"#060"_s;
  c.Download.Command = u"#027;%FILENAME%\r"_s;
  c.Protocol = u"Binary"_s;
  c.DefaultExt = u".bin"_s;
  TTempDir dir;
  Prepare(Held, i.InstrumentModel());
  for (int k = 0; k < 2; ++k)
    memory->Add(u"CAST%1.BIN"_s.arg(k + 1), QByteArray(2000, char('a' + k)), EncodeDateTime(2024, 1, 15 + k, 10, 0, 0, 0));
  if (!i.Connect() || !i.SendInterrupt(true, 5, 1) || i.FileList(5, 1, QString(), true) != 2) return -1;
  const auto item = [&](int Index) {
    const TDownloadFile f = i.GetFile(Index);
    return f.Name + u'|' + QString::number(f.Size) + u';';
  };
  try {
    i.FileDownload(dir.Path(), item(0), 5, nullptr, false);
    i.SendInterrupt(true, 5, 1);
    const double start = CpuMs();
    i.FileDownload(dir.Path(), item(1), 5, nullptr, false);
    const double ms = CpuMs() - start;
    return TksInstrument::ReadReceipts().Entries.size() == Held + 2 ? ms : -1;
  } catch (const Exception &) {
    return -1;
  }
}
} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TLoadReport load("receipts");
  std::vector<double> ms[2];
  for (int r = 0; r < kRounds; ++r)
    for (int s = 0; s < 2; ++s) {
      const int i = r % 2 ? 1 - s : s;
      ms[i].push_back(Round(kSizes[i]));
    }
  for (int s = 0; s < 2; ++s) {
    std::printf("receipts: the erase's check, %d files listed, %d receipts: ", kSizes[s], kSizes[s]);
    PrintStats(RunStats(ms[s]), "%.1f ms");
    std::printf("\n");
  }
  std::vector<double> held[3];
  for (int r = 0; r < kRounds; ++r)
    for (int s = 0; s < 3; ++s) {
      const int i = r % 2 ? 2 - s : s;
      held[i].push_back(Download(kHeld[i]));
    }
  for (int s = 0; s < 3; ++s) {
    std::printf("receipts: a download of one cast, its receipt kept at its end, %d receipts kept before: ", kHeld[s]);
    PrintStats(RunStats(held[s]), "%.1f ms");
    std::printf("\n");
  }
  return 0;
}
