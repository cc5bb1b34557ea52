#include "IconTheme.h"
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

QString IconThemeName() { return QStringLiteral("breeze"); }

void SetIconTheme() {
  // Without a desktop's platform theme Qt searches its resources only.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString &dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                      QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName(IconThemeName());
  // Names Breeze lacks may still come from the generic theme.
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

bool IconResolves(const QString &Name) {
  if (!QIcon::hasThemeIcon(Name)) return false;
  const QImage image = QIcon::fromTheme(Name).pixmap(22, 22).toImage();
  if (image.isNull()) return false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}
