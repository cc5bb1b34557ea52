#pragma once
// Start-up shared by both programs: the application with its exception guard and dialogs, the
// splash, the settings and catalog module, the port lists and the main window.
#include <QString>
#include <functional>
#include <memory>

class TCustomMainForm;

// Makes the program's main window (its creation handler already run).
using TMainFormFactory = std::function<std::unique_ptr<TCustomMainForm>()>;

// Everything a running program holds, in the order it is set up; freed in reverse.
class TProgram {
public:
  // Needs the application object; shows the splash, reads the settings and catalog and makes
  // the main window. A failure to make the window is reported and leaves MainForm() null.
  TProgram(const QString &Name, const QString &Title, const TMainFormFactory &Factory);
  ~TProgram();
  TCustomMainForm *MainForm() const;

private:
  struct TData;
  std::unique_ptr<TData> d;
};

int RunProgram(int argc, char **argv, const QString &Name, const QString &Title, const TMainFormFactory &Factory);
