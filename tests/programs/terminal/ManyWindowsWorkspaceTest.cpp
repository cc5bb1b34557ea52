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
// A program's window that counts how often a layout asks its size. Every layout pass over a page
// asks each window on it, so the asks over an open tell how often the page was laid out,
// whatever the load of the machine.
int SizeAsks = 0;
template <class TWindow> class TMeasuredWindow : public TWindow {
public:
  using TWindow::TWindow;
  QSize sizeHint() const override {
    ++SizeAsks;
    return TWindow::sizeHint();
  }
  QSize minimumSizeHint() const override {
    ++SizeAsks;
    return TWindow::minimumSizeHint();
  }
};

template <class TForm> void OpensAThousandWindows(const QByteArray &Type) {
  SCOPED_TRACE(Type.toStdString());
  TDialogScope dialogs;
  TShellCatalog catalog;
  TTempDir dir;
  ClearChildForms();
  RegisterChildForm(cfTerminal, ChildFormClassOf<TMeasuredWindow<TfrmTerminal>>(), "Terminal", "Terminal Window");
  RegisterChildForm(cfTable, ChildFormClassOf<TMeasuredWindow<TfrmTable>>(), "Table", "Table Window");
  const QString file = dir.File(u"many.ksw"_s);
  const int n = 1000;
  WriteAll(file, ManyWindowsWorkspace(n, Type));
  auto form = NewMainForm<TForm>();
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  SizeAsks = 0;
  QElapsedTimer took;
  took.start();
  form->OpenFile(nullptr, file);
  QApplication::processEvents();
  EXPECT_EQ(form->Children().size(), size_t(n));
  // Before, the page and the main window were laid out again for each window shown, each pass
  // asking every window already there: a thousand windows made about fourteen million asks,
  // against a handful for the whole open now.
  // The count, not the time: the open takes about 20 s under the sanitizers on eight quiet cores
  // and over two minutes on two busy ones.
  EXPECT_LE(SizeAsks, 4 * n) << SizeAsks << " asks of a window's size for " << n << " windows in "
                             << took.elapsed() << " ms";
  form.reset();
  ClearChildForms();
}
} // namespace

TEST(ManyWindowsWorkspace, OpensInSecondsInBothMainWindows) {
  OpensAThousandWindows<TfrmTerminalMain>("Terminal");
  OpensAThousandWindows<TfrmQuilletMain>("Table");
}
