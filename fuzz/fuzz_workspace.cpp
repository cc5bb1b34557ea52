// Arbitrary bytes as a workspace and as a template: opening (which may refuse with a message),
// saving what was built and opening that again must never crash or hang.
#include "ksMainForm.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "fuzz_support.h"
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

extern "C" const char *__lsan_default_suppressions() {
  return "leak:libQt6Gui\nleak:libQt6Widgets\nleak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\n";
}

namespace {
// One main window for the whole run, gone before the application object.
std::unique_ptr<TCustomMainForm> Form;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  RegisterTerminalForm();
  RegisterTableForm();
  Form = NewMainForm<TCustomMainForm>();
  std::atexit([] {
    Form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClearChildForms();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  TCustomMainForm *form = Form.get();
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
