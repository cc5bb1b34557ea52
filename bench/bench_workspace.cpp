// Opening a workspace of many windows in both programs' main windows: 250, 500, 1,000 and 2,000
// windows on one page, as Terminal and Quillet open it from File > Open. The time should grow
// about linearly with the windows. Then three more runs at 1,000 windows in each program: the
// median with min and max. Aim: 1,000 windows in under 5 s in every run.
#include "BenchStats.h"
#include "Dialogs.h"
#include "ManyWindows.h"
#include "Quillet_Forms.h"
#include "Registry.h"
#include "ksCommon.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
class TQuietDialogs : public TDialogService {
public:
  int MessageDlg(const QString &, TMsgDlgType, TMsgDlgButtons, int) override { return mrNo; }
  bool InputQuery(const QString &, const QString &, QString &, bool) override { return false; }
  bool FileDialog(TFileDialogRequest &) override { return false; }
  bool PickDate(const QString &, const QString &, TDateTime &, const QString &) override { return false; }
  void ShowException(const QString &) override {}
};

template <class TForm> qint64 Open(const QString &File, size_t Windows) {
  auto form = NewMainForm<TForm>();
  form->resize(1200, 800);
  form->show();
  QCoreApplication::processEvents();
  QElapsedTimer t;
  t.start();
  form->OpenFile(nullptr, File);
  QCoreApplication::processEvents();
  const qint64 ms = t.elapsed();
  if (form->Children().size() != Windows)
    std::printf("  (opened %zu windows of %zu)\n", form->Children().size(), Windows);
  return ms;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TLoadReport load("workspace");
  QTemporaryDir dir;
  SetSettingsFolder(dir.path());
  SetDialogs(std::make_unique<TQuietDialogs>());
  TCatalog catalog;
  RegisterTerminalForm();
  RegisterTableForm();
  // the window counts may be named on the command line ("500 1000"); a slow build runs fewer
  QList<int> counts;
  for (int i = 1; i < argc; ++i)
    if (const int n = QByteArray(argv[i]).toInt(); n > 0) counts << n;
  if (counts.isEmpty()) counts = {250, 500, 1000, 2000};
  qint64 last[2] = {0, 0};
  for (const int n : counts) {
    const QString terminal = dir.filePath(QStringLiteral("terminal%1.ksw").arg(n)),
                  quillet = dir.filePath(QStringLiteral("quillet%1.ksw").arg(n));
    for (const auto &[name, type] : {std::pair{terminal, "Terminal"}, std::pair{quillet, "Table"}}) {
      QFile f(name);
      if (!f.open(QIODevice::WriteOnly) || f.write(ManyWindowsWorkspace(n, type)) < 0) return 1;
    }
    const qint64 t = Open<TfrmTerminalMain>(terminal, size_t(n)), q = Open<TfrmQuilletMain>(quillet, size_t(n));
    std::printf("workspace: %5d windows: Terminal %6lld ms, Quillet %6lld ms", n, (long long)t, (long long)q);
    if (last[0] > 0) std::printf(" (x%.1f, x%.1f for twice the windows)", double(t) / last[0], double(q) / last[1]);
    std::printf("\n");
    last[0] = std::max<qint64>(t, 1);
    last[1] = std::max<qint64>(q, 1);
  }
  std::printf("workspace: twice the windows should take about twice the time\n");
  if (argc > 1) return 0; // counts of one's own: no aim
  const QString terminal = dir.filePath(QStringLiteral("terminal1000.ksw")),
                quillet = dir.filePath(QStringLiteral("quillet1000.ksw"));
  std::vector<double> t1000, q1000;
  for (int run = 0; run < 3; ++run) {
    t1000.push_back(double(Open<TfrmTerminalMain>(terminal, 1000)));
    q1000.push_back(double(Open<TfrmQuilletMain>(quillet, 1000)));
  }
  for (const auto &[name, ms] : {std::pair{"Terminal", t1000}, std::pair{"Quillet", q1000}}) {
    const TRunStats r = RunStats(ms);
    std::printf("workspace: 1,000 windows, %-8s ms: ", name);
    PrintStats(r, "%.0f");
    std::printf("; aim < 5000 ms in every run: %s\n", r.Max < 5000 ? "met" : "NOT met");
  }
  return 0;
}
