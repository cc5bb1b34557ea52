#pragma once
// Start-up shared by both programs until their main windows exist: the application with its
// exception guard and dialogs, the settings and catalog module, and a main window that shows
// the log channel.
#include <QString>

int RunProgram(int argc, char **argv, const QString &Name, const QString &Title);
