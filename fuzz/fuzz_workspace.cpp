// Arbitrary bytes as a workspace and as a template: opening (which may refuse with a message),
// saving what was built and opening that again must never crash or hang.
#include "ksMainForm.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "fuzz_support.h"
#include <QApplication>
#include <QTemporaryDir>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:libQt6Gui\nleak:libQt6Widgets\nleak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\n";
}

namespace {
// One main window for the whole run. Neither it nor the application object is destroyed at exit:
// Qt's caches made during the run (fonts, icons) are static objects torn down before anything an
// exit handler could free, and the application's clean-up routines would read them afterwards.
// Both stay reachable, so the leak check does not count them.
TCustomMainForm *Form = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication *app = new QApplication(*argc, *argv);
  (void)app;
  SetDialogs(std::make_unique<TSilentDialogs>());
  RegisterTerminalForm();
  RegisterTableForm();
  Form = NewMainForm<TCustomMainForm>().release();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  TCustomMainForm *form = Form;
  const QByteArray bytes = InputBytes(data, size);
  for (const char *name : {"input.ksw", "input.kst"}) {
    const QString file = dir.filePath(QString::fromLatin1(name));
    if (!WriteInput(file, bytes)) return 0;
    try {
      form->OpenFile(nullptr, file);
      const QString saved = dir.filePath(QStringLiteral("saved.ksw"));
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
    QCoreApplication::processEvents();
  }
  return 0;
}
