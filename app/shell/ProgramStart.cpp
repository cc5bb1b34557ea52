#include "ProgramStart.h"
#include "Application.h"
#include "IconTheme.h"
#include "WidgetDialogs.h"
#include "ksBluetooth.h"
#include "ksPorts.h"
#include "ksCommon.h"
#include "ksSplashForm.h"
#include "tqEvents.h"
#include <QMainWindow>
#include <QStatusBar>

int RunProgram(int argc, char **argv, const QString &Name, const QString &Title) {
  TApplication app(argc, argv);
  InstallWidgetDialogs();
  SetIconTheme();
  QApplication::setApplicationName(Name);
  QApplication::setOrganizationName(QStringLiteral("Kestrane"));
  TApplication::SetTitle(Title);
  ShowSplash();
  InitializeCommon();
  // Settings stores first, freed last.
  auto catalog = std::make_unique<TCatalog>();
  // Nearby profilers are listed while the program starts; port lists follow plugged devices.
  BluetoothLEDevices(true);
  TPortWatcher portWatcher;
  QMainWindow window;
  window.setWindowTitle(Title);
  window.resize(1024, 700);
  // The log channel's latest message shows in the status bar.
  QStatusBar *status = window.statusBar();
  TComponent logOwner;
  SystemEvents()->Add(&logOwner,
                      TLogEvent::Bind(&logOwner, [status](TObject *, const QString &Action, const QString &Detail) {
                        status->showMessage(Action + QStringLiteral(": ") + Detail);
                      }));
  SystemEvents()->Execute(nullptr, QStringLiteral("Initializing"), Name);
  window.show();
  if (TdlgSplash *splash = dlgSplash()) splash->Terminate(2);
  const int result = app.exec();
  FreePortLists();
  FreeBluetoothLEDevices();
  return result;
}
