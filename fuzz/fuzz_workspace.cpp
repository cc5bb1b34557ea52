// Arbitrary bytes as a workspace, opened as the user opens them in both programs' main windows
// (Terminal's with its one window kind, Quillet's with its own), saved and opened again; bytes
// that read as a template are opened as one on top of that workspace, as a user applies a
// template; and the same bytes as an options file, applied as each program applies its command
// line. Opening may refuse with a message; nothing may crash or hang.
#include "CmdLine.h"
#include "PageControl.h"
#include "Quillet_Forms.h"
#include "Registry.h"
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include "ksValuesForm.h"
#include "tqXML.h"
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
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

// A refusal is a message to the user; the next step goes on from what it left.
void Attempt(const std::function<void()> &Step) {
  try {
    Step();
  } catch (const Exception &) {
  }
}

// Back in the event loop between two commands, as the program is: what each step queued (timers
// due now, windows deleted later) runs before the next, and nothing a run made outlives it.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A template as the user would have one: a file whose root says so. Its windows join the open
// workspace; a workspace opened under that extension would only repeat the workspace's own open.
bool ReadsAsTemplate(const QString &File) {
  TXMLReader reader;
  return reader.LoadFromFile(File) && reader.Root() && reader.Root().NodeName() == u"Template";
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
  PreferFastInputs(argc, argv);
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
  const QString workspace = Dir->filePath(QStringLiteral("input.ksw"));
  const QString saved = Dir->filePath(QStringLiteral("saved.ksw"));
  const QString options = Dir->filePath(QStringLiteral("options.txt"));
  if (!WriteInput(workspace, bytes) || !WriteInput(options, bytes)) return 0;
  QString templ;
  if (ReadsAsTemplate(workspace)) {
    templ = Dir->filePath(QStringLiteral("input.kst"));
    if (!WriteInput(templ, bytes)) return 0;
  }
  for (const TProgramKind &program : Programs) {
    program.Register();
    TCustomMainForm *form = program.Form;
    Attempt([&] { form->OpenFile(nullptr, workspace); });
    Settle();
    // What the open made, even when it stopped part way, is what the user saves: it must read back.
    if (!form->Children().empty() || form->Pages()->PageCount() > 0) {
      Attempt([&] {
        form->SaveWorkspace(saved);
        form->OpenFile(nullptr, saved);
      });
      Settle();
    }
    if (!templ.isEmpty()) {
      Attempt([&] { form->OpenFile(nullptr, templ); });
      Settle();
    }
    Attempt([&] { form->File_Close_Execute(form); });
    Settle();
    // The same bytes as the options a program applies at start (its command line's values and
    // files): nothing is connected, only read and set.
    Attempt([&] {
      TParamStringParser params(QStringList{});
      params.LoadFromFile(options);
      bool autoConnect = false;
      QString port;
      TksFileNaming naming = DefaultFileNaming;
      TksPacketDetails packet;
      TksTimeStamp stamp;
      form->ParseCommandLine(params, autoConnect, port, naming, packet, stamp);
      form->File_Close_Execute(form);
    });
    Settle();
  }
  return 0;
}
