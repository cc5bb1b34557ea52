#include "TestSupport.h"
#include <QCoreApplication>
#include <QWidget>

QString ShotFolder() { return qEnvironmentVariable("QUILLET_SCREENSHOTS"); }

void Shoot(QWidget &W, const QString &Name) {
  W.show();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(W.grab().save(QDir(ShotFolder()).filePath(Name)));
}
