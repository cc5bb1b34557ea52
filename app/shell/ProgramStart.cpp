#include "ProgramStart.h"
#include "Application.h"
#include "Dialogs.h"
#include "WidgetDialogs.h"
#include "ksCommon.h"
#include "tqEvents.h"
#include <QMainWindow>
#include <QStatusBar>

int RunProgram(int argc, char **argv, const QString &Name, const QString &Title) {
  TApplication app(argc, argv);
  InstallWidgetDialogs();
  QApplication::setApplicationName(Name);
  QApplication::setOrganizationName(QStringLiteral("Kestrane"));
  InitializeCommon();
  // Settings stores first, freed last.
  std::unique_ptr<TCatalog> catalog;
  try {
    catalog = std::make_unique<TCatalog>();
  } catch (const Exception &e) {
    // the catalog goes on without what it cannot read; anything left is told, never a core dump
    Dialogs().MessageDlg(e.Message(), mtError, Btn(mbOK));
    return 1;
  }
  QMainWindow window;
  window.setWindowTitle(Title);
  window.resize(1024, 700);
  // The log channel's latest message shows in the status bar.
  QStatusBar *status = window.statusBar();
  TComponent logOwner;
  SystemEvents()->Add(&logOwner, TLogEvent::Bind(&logOwner, [status](TObject *, const QString &Action,
                                                                     const QString &Detail) {
    status->showMessage(Action + QStringLiteral(": ") + Detail);
  }));
  SystemEvents()->Execute(nullptr, QStringLiteral("Initializing"), Name);
  window.show();
  return app.exec();
}
