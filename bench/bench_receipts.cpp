// The erase's check against the receipts: the receipts file read as an erase reads it (strictly,
// from disk) and every file of the instrument's list compared with it, for a memory of 1,000 and
// of 10,000 files each received (the store holding one receipt for each). Runs of the two sizes in turn, order swapped every round; prints median, min and
// max in ms of processor time.
#include "BenchStats.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
constexpr int kRounds = 9;
const int kSizes[] = {1000, 10000};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QString Name(int K) { return u"C%1.BIN"_s.arg(K, 5, 10, QChar(u'0')); }

// Receipts of Count casts on disk, and the instrument's list of them.
QList<TksInstrument::TListedFile> Prepare(int Count) {
  QJsonArray receipts;
  for (int k = 0; k < Count; ++k)
      receipts << QJsonObject{{u"Bytes"_s, 20000 + k},
                              {u"Date"_s, 45000.5 + k / 1440.0},
                              {u"Folder"_s, QString()},
                              {u"Made"_s, 46000.0},
                              {u"Model"_s, u"CORVA Series"_s},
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
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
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
  return 0;
}
