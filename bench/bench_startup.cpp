// Start-up: from the start of main to the main window on screen (exposed), the way both
// programs start: application, dialogs, icon theme, splash, settings and catalog, port lists,
// main window. Settings go to a fresh folder; the catalog is the shipped one.
#include "Application.h"
#include "ProgramStart.h"
#include "Registry.h"
#include "ksCommon.h"
#include "ksMainForm.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>

int main(int argc, char **argv) {
  QElapsedTimer t;
  t.start();
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  SetSettingsFolder(config.path());
  SetProgramFolder(QStringLiteral(QUILLET_CATALOG_DIR));
  TApplication app(argc, argv);
  const qint64 appReady = t.elapsed();
  TProgram program(QStringLiteral("Quillet"), QStringLiteral("Kestrane Quillet Orvel"),
                   [] { return NewMainForm<TCustomMainForm>(); });
  if (!program.MainForm()) return 1;
  QWindow *w = program.MainForm()->windowHandle();
  while (!w || !w->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    w = program.MainForm()->windowHandle();
    if (t.elapsed() > 20000) return 1;
  }
  QCoreApplication::processEvents(); // first paint
  const qint64 visible = t.elapsed();
  std::printf("startup: main window visible after %lld ms (application %lld ms) on %s; aim < 1000 ms, ratio %.2f\n",
              (long long)visible, (long long)appReady, qPrintable(QGuiApplication::platformName()), visible / 1000.0);
  return 0;
}
