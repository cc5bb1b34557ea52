#pragma once
// The theme icon of every main-window action and file-menu item, by component name.
#include <QIcon>
#include <QList>
#include <QPair>
#include <QString>

// (component name, theme icon name) for every action and item that shows a picture.
const QList<QPair<QString, QString>> &ActionIcons();
// The icon of a component; an empty icon when it has none.
QIcon ActionIcon(const QString &Name);
