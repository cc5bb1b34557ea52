#include "Application.h"
#include "WidgetDialogs.h"
#include <QMainWindow>

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  InstallWidgetDialogs();
  QApplication::setApplicationName(QStringLiteral("Terminal"));
  QApplication::setOrganizationName(QStringLiteral("Kestrane"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Kestrane Terminal Orvel"));
  window.resize(1024, 700);
  window.show();
  return app.exec();
}
