// Erase Memory and a whole-memory download as a user waits for them, on the system clock: the
// instrument's own calls against the simulated profiler (its list ending on its prompt) inside
// this process. The erase follows a download of 10, 100 and 1,000 casts (each received whole:
// its file here and its receipt, as "Receipts.json" holds them), and its questions would mean a
// fault; the whole-memory download takes 8 casts of 10 kB with the binary capture,
// its list read first (the simulated line paces them at 115200 baud). The erase of 10 casts runs
// again on an instrument that answers every command 300 ms late, with and without its echo, on
// one without echo that answers at once, and on one without echo that answers every command in
// 10 ms but sends its list of 40 casts over a slow line (about 12 s; the erase reads it once more).
// Last, an instrument that stopped answering after its list: the time until the erase is refused.
// Prints median, min and max of the wall-clock ms of each.
//   bench_erase            rounds of each, in turn
//   bench_erase --once     one run of each, one line "erase10 ms erase100 ms erase1000 ms whole ms
//                          late-echo ms late-no-echo ms at-once-no-echo ms slow-list ms silent ms"
//                          (for runs paired with another build, alternated by a script)
#include "BenchStats.h"
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
constexpr int kRounds = 5;
const int kCasts[] = {10, 100, 1000};
constexpr int kWholeCasts = 8, kWholeBytes = 10000;
constexpr int kLateMs = 300;
constexpr int kSlowCasts = 40, kSlowChunk = 16, kSlowGapMs = 110;

QByteArray Cast(int Size, uint32_t Seed) {
  QByteArray b(Size, Qt::Uninitialized);
  for (char &c : b)
    c = char((Seed = Seed * 1103515245u + 12345u) >> 16);
  return b;
}

struct TLink {
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  explicit TLink(TSimProtocolKind Kind, int ReplyMs = -1, bool Echo = true) {
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes, Kind);
    if (ReplyMs >= 0) Sim->MutableProfile().ReplyDelayMs = ReplyMs;
    Sim->MutableProfile().Echo = Echo;
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = Kind == TSimProtocolKind::Kmodem ? u"Kmodem"_s : u"Binary"_s;
    c.DefaultExt = u".bin"_s;
  }
};

// Casts received whole before the erase: each saved here as the download saves it, with its
// receipt, all kept as one download's end keeps them.
void Received(TLink &L, int Casts) {
  QJsonArray receipts;
  const QString model = L.I.InstrumentModel();
  for (int k = 0; k < Casts; ++k) {
    const QString name = u"C%1.BIN"_s.arg(k, 4, 10, QChar(u'0'));
    const TDateTime date = EncodeDateTime(2024, 1, 15, 0, 0, 0, 0) + k / 1440.0;
    L.Memory->Add(name, Cast(2000 + k % 97, uint32_t(k + 1)), date);
    const TSimMemoryFile &f = L.Memory->Files.last();
    const QByteArray saved = L.Memory->Served(f);
    const QString path = L.Dir.Path() + u'/' + QFileInfo(name).completeBaseName() + u".bin"_s;
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(saved);
    out.close();
    receipts << QJsonObject{{u"Bytes"_s, saved.size()},
                            {u"Date"_s, date},
                            {u"Folder"_s, QString()},
                            {u"Made"_s, date + 1},
                            {u"Model"_s, model},
                            {u"Name"_s, name},
                            {u"Path"_s, path},
                            {u"SHA-256"_s, QString::fromLatin1(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex())},
                            {u"Serial"_s, u"40417"_s},
                            {u"Size"_s, L.Memory->ListedSize(f)}};
  }
  QFile f(TksInstrument::ReceiptFile());
  QDir().mkpath(QFileInfo(f).absolutePath());
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QJsonDocument(QJsonObject{{u"Format"_s, u"Quillet receipts"_s},
                                    {u"Version"_s, 1},
                                    {u"Erases"_s, QJsonArray()},
                                    {u"Receipts"_s, receipts}})
              .toJson());
}

// Wall-clock ms of the erase after Casts casts received; -1 when it asked or failed.
double Erase(int Casts, int ReplyMs = -1, bool Echo = true) {
  TLink l(TSimProtocolKind::Binary, ReplyMs, Echo);
  Received(l, Casts);
  if (!l.I.Connect() || !l.I.SendInterrupt(true, 5, 1)) return -1;
  QElapsedTimer t;
  t.start();
  bool cleared = false;
  try {
    cleared = l.I.FilesClear(15, 1);
  } catch (const Exception &e) {
    std::printf("erase: %s\n", e.Message().toLocal8Bit().constData());
  }
  const double ms = double(t.nsecsElapsed()) / 1e6;
  return cleared && l.Dialogs->Shown.filter(u"never received"_s).isEmpty() && l.Memory->Clears == 1 ? ms : -1;
}

// Wall-clock ms of the erase of 40 casts received, on an instrument without echo that answers in
// 10 ms and sends its list slowly, after that list was read once; -1 when it asked or failed.
double EraseAfterASlowList() {
  TLink l(TSimProtocolKind::Binary, 10, false);
  Received(l, kSlowCasts);
  const auto list = l.Sim->Handler(u"List"_s);
  l.Sim->SetHandler(u"List"_s, [list](TSimInstrument &S, const TSimCommand &C, const QString &A) {
    TSimChunking slow;
    slow.Sizes = {kSlowChunk};
    slow.GapMs = kSlowGapMs;
    S.SetChunking(slow);
    list(S, C, A);
    S.SetChunking(TSimChunking());
  });
  if (!l.I.Connect() || !l.I.SendInterrupt(true, 5, 1) || l.I.FileList(5, 1, QString(), true) != kSlowCasts) return -1;
  l.Sim->Sleep();
  QElapsedTimer t;
  t.start();
  bool cleared = false;
  try {
    cleared = l.I.SendInterrupt(true, 15, 1) && l.I.FilesClear(15, 1);
  } catch (const Exception &e) {
    std::printf("slow list: %s\n", e.Message().toLocal8Bit().constData());
  }
  const double ms = double(t.nsecsElapsed()) / 1e6;
  return cleared && l.Dialogs->Shown.filter(u"never received"_s).isEmpty() && l.Memory->Clears == 1 ? ms : -1;
}

// Wall-clock ms until the erase of an instrument that stopped answering after its list is refused
// (the user answering Yes to any question); -1 when it cleared or never ended.
double EraseOfASilentInstrument() {
  TLink l(TSimProtocolKind::Binary);
  Received(l, 10);
  if (!l.I.Connect() || !l.I.SendInterrupt(true, 5, 1) || l.I.FileList(5, 1, QString(), true) != 10) return -1;
  l.Sim->SetSilent(true);
  l.Dialogs->Answers = {mrYes, mrYes, mrYes, mrYes};
  QElapsedTimer t;
  t.start();
  bool cleared = false;
  try {
    cleared = l.I.FilesClear(15, 1);
  } catch (const Exception &) {
  }
  const double ms = double(t.nsecsElapsed()) / 1e6;
  return cleared ? -1 : ms;
}

// Wall-clock ms of a whole-memory download, its list read first; -1 when it failed.
double Whole() {
  TLink l(TSimProtocolKind::Binary);
  for (int k = 0; k < kWholeCasts; ++k)
    l.Memory->Add(u"CAST%1.BIN"_s.arg(k + 1, 2, 10, QChar(u'0')), Cast(kWholeBytes, uint32_t(k + 7)),
                  EncodeDateTime(2024, 1, 15, 10 + k, 0, 0, 0));
  if (!l.I.Connect() || !l.I.SendInterrupt(true, 5, 1)) return -1;
  QElapsedTimer t;
  t.start();
  bool ok = false;
  try {
    ok = l.I.FileDownload(l.Dir.Path(), QString(), 20, nullptr, false);
  } catch (const Exception &e) {
    std::printf("whole: %s\n", e.Message().toLocal8Bit().constData());
  }
  const double ms = double(t.nsecsElapsed()) / 1e6;
  return ok && l.Memory->Downloads == kWholeCasts ? ms : -1;
}
} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
    for (int n : kCasts)
      std::printf("%.1f ", Erase(n));
    std::printf("%.1f ", Whole());
    std::printf("%.1f %.1f ", Erase(10, kLateMs, true), Erase(10, kLateMs, false));
    std::printf("%.1f %.1f %.1f\n", Erase(10, 0, false), EraseAfterASlowList(), EraseOfASilentInstrument());
    return 0;
  }
  TLoadReport load("erase");
  std::vector<double> erase[3], whole, late[2], atOnce, slow, silent;
  for (int r = 0; r < kRounds; ++r) {
    for (int s = 0; s < 3; ++s) {
      const int i = r % 2 ? 2 - s : s;
      erase[i].push_back(Erase(kCasts[i]));
    }
    whole.push_back(Whole());
    for (int e = 0; e < 2; ++e)
      late[e].push_back(Erase(10, kLateMs, e == 0));
    atOnce.push_back(Erase(10, 0, false));
    slow.push_back(EraseAfterASlowList());
    silent.push_back(EraseOfASilentInstrument());
  }
  for (int s = 0; s < 3; ++s) {
    std::printf("erase: Erase Memory after %d casts received: ", kCasts[s]);
    PrintStats(RunStats(erase[s]), "%.0f ms");
    std::printf("\n");
  }
  std::printf("erase: whole-memory download, %d casts of %d bytes: ", kWholeCasts, kWholeBytes);
  PrintStats(RunStats(whole), "%.0f ms");
  std::printf("\n");
  for (int e = 0; e < 2; ++e) {
    std::printf("erase: Erase Memory after 10 casts, answers %d ms late, %s: ", kLateMs, e == 0 ? "echo" : "no echo");
    PrintStats(RunStats(late[e]), "%.0f ms");
    std::printf("\n");
  }
  std::printf("erase: Erase Memory after 10 casts, answers at once, no echo: ");
  PrintStats(RunStats(atOnce), "%.0f ms");
  std::printf("\nerase: Erase Memory after %d casts, no echo, answers in 10 ms, its list about 12 s: ", kSlowCasts);
  PrintStats(RunStats(slow), "%.0f ms");
  std::printf("\nerase: Erase Memory of an instrument that stopped answering, until refused: ");
  PrintStats(RunStats(silent), "%.0f ms");
  std::printf("\n");
  return 0;
}
