#pragma once
// The Windows fonts the forms name, mapped to the DejaVu fonts installed with the program.
#include <QFont>
#include <QString>

// "MS Sans Serif" and "Tahoma" give DejaVu Sans, "Courier" and "Courier New" DejaVu Sans Mono;
// other names pass through unchanged. pointSize <= 0 keeps the default size.
QFont MapFont(const QString &name, int pointSize);
