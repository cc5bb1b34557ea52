// Arbitrary bytes as a workspace and as a template, opened as the user opens them in both
// programs' main windows (Terminal's with its one window kind, Quillet's with its own), saved and
// opened again; and the same bytes as an options file, applied as each program applies its
// command line. Opening may refuse with a message; nothing may crash or hang.
#include "CmdLine.h"
#include "Quillet_Forms.h"
#include "Registry.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include "ksValuesForm.h"
#include "fuzz_support.h"
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <utility>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:libQt6Gui\nleak:libQt6Widgets\nleak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\n";
}

namespace {
struct TProgramKind {
  void (*Register)();
  TCustomMainForm *Form;
};
TProgramKind Programs[2];
QTemporaryDir *Dir = nullptr;

void RegisterTerminalKinds() {
  ClearChildForms();
  RegisterTerminalForm();
}

void RegisterQuilletKinds() {
  ClearChildForms();
  RegisterTableForm();
  RegisterValuesForm();
  RegisterChartForms();
}

// libFuzzer ends the process with exit() once it is done: the windows and the catalog go first,
// while the application and Qt's caches they use still exist, then the application, as a
// program's main() ends.
void TearDown() {
  for (TProgramKind &program : Programs)
    delete std::exchange(program.Form, nullptr);
  ClearChildForms();
  delete Catalog;
  delete std::exchange(Dir, nullptr);
  delete qApp;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(*argc, *argv);
  // libFuzzer's own arguments (the corpus folder, the flags) are not the program's: a main
  // window would open them as its command line's files at its start.
  ParamParser().Clear();
  SetDialogs(std::make_unique<TSilentDialogs>());
  Dir = new QTemporaryDir;
  SetSettingsFolder(Dir->filePath(QStringLiteral("settings")));
  SetProgramFolder(QStringLiteral(QUILLET_SOURCE_DIR "/catalog"));
  new TCatalog;
  RegisterTerminalKinds();
  Programs[0] = {RegisterTerminalKinds, NewMainForm<TfrmTerminalMain>().release()};
  RegisterQuilletKinds();
  Programs[1] = {RegisterQuilletKinds, NewMainForm<TfrmQuilletMain>().release()};
  std::atexit(TearDown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = InputBytes(data, size);
  for (const TProgramKind &program : Programs) {
    program.Register();
    TCustomMainForm *form = program.Form;
    for (const char *name : {"input.ksw", "input.kst"}) {
      const QString file = Dir->filePath(QString::fromLatin1(name));
      if (!WriteInput(file, bytes)) return 0;
      try {
        form->OpenFile(nullptr, file);
        const QString saved = Dir->filePath(QStringLiteral("saved.ksw"));
        form->SaveWorkspace(saved);
        form->File_Close_Execute(form);
        form->OpenFile(nullptr, saved);
      } catch (const Exception &) {
        // refused with a message
      }
      try {
        form->File_Close_Execute(form);
      } catch (const Exception &) {
      }
    }
    // The same bytes as the options a program applies at start (its command line's values and
    // files): nothing is connected, only read and set.
    const QString options = Dir->filePath(QStringLiteral("options.txt"));
    if (!WriteInput(options, bytes)) return 0;
    try {
      TParamStringParser params(QStringList{});
      params.LoadFromFile(options);
      bool autoConnect = false;
      QString port;
      TksFileNaming naming = DefaultFileNaming;
      TksPacketDetails packet;
      TksTimeStamp stamp;
      form->ParseCommandLine(params, autoConnect, port, naming, packet, stamp);
      form->File_Close_Execute(form);
    } catch (const Exception &) {
    }
    QCoreApplication::processEvents();
  }
  return 0;
}
