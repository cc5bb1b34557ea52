// A workspace of a thousand windows opens in both programs' main windows in seconds: the windows
// are placed and the page laid out once, not once per window.
#include "ManyWindows.h"
#include "Quillet_Forms.h"
#include "ShellTestSupport.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"
#include <QApplication>
#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {
template <class TForm> void OpensAThousandWindows(const QByteArray &Type) {
  SCOPED_TRACE(Type.toStdString());
  TDialogScope dialogs;
  TShellCatalog catalog;
  TTempDir dir;
  ClearChildForms();
  RegisterTerminalForm();
  RegisterTableForm();
  const QString file = dir.File(u"many.ksw"_s);
  const int n = 1000;
  WriteAll(file, ManyWindowsWorkspace(n, Type));
  auto form = NewMainForm<TForm>();
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  QElapsedTimer took;
  took.start();
  form->OpenFile(nullptr, file);
  QApplication::processEvents();
  // Before, the open grew faster than the square of the windows: minutes for a thousand terminal
  // windows under the sanitizers on a busy machine, against under 20 s now (about 50 s beside a
  // load of twice the cores).
  EXPECT_LT(took.elapsed(), ScaledMs(120000)) << n << " windows took " << took.elapsed() << " ms";
  EXPECT_EQ(form->Children().size(), size_t(n));
  form.reset();
  ClearChildForms();
}
} // namespace

TEST(ManyWindowsWorkspace, OpensInSecondsInBothMainWindows) {
  OpensAThousandWindows<TfrmTerminalMain>("Terminal");
  OpensAThousandWindows<TfrmQuilletMain>("Table");
}
