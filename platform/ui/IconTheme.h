#pragma once
// The programs draw their buttons with the Breeze icons installed beside them (Debian's
// breeze-icon-theme), chosen by name at start so they look the same under any desktop.
#include <QIcon>
#include <QString>

// The theme the programs use.
QString IconThemeName();
// Makes it the application's theme; call once the application object exists.
void SetIconTheme();
// True when the theme draws something for this name (a found file that renders no pixel,
// as an SVG without its image plugin would, does not count).
bool IconResolves(const QString &Name);
