#include "ProgramStart.h"
#include "Application.h"
#include "Automation.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "IconTheme.h"
#include "WidgetDialogs.h"
#include "ksBluetooth.h"
#include "ksCommon.h"
#include "ksMainForm.h"
#include "ksPorts.h"
#include "ksSplashForm.h"
#include "tqBufferControl.h"
#include "tqControls.h"
#include "tqEvents.h"
#include "tqTreeComboBox.h"
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

namespace {
// The moment the main window is first on screen, for the start-up benchmark; off by default.
Q_LOGGING_CATEGORY(lcStart, "quillet.start", QtInfoMsg)

// Notes the main window's first paint once the loop pass that drew it is over, then goes.
class TFirstPaint : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::Paint) {
      Watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        qCDebug(lcStart) << "main window shown";
        deleteLater();
      });
    }
    return false;
  }
};

// Our own widgets that the driver reads and sets as a user sees and picks them.
void AddAutomationKinds() {
  AddAutomationTextReader([](QWidget *W) -> std::optional<QString> {
    if (auto *view = dynamic_cast<TtqBufferControl *>(W)) return view->Text();
    // a grid as its rows of cells, a tab between cells, a line between rows
    if (auto *grid = qobject_cast<TtqGrid *>(W)) {
      QStringList rows;
      for (int r = 0; r < grid->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->ColCount(); ++c)
          cells << grid->Cells(c, r).replace(u'\n', u' '); // a title on two lines
        rows << cells.join(u'\t');
      }
      return rows.join(u'\n');
    }
    return std::nullopt;
  });
  // a grid's cell typed in as through its editor: "column,row=text"
  AddAutomationSetter([](QWidget *W, const QString &Text) -> std::optional<QString> {
    auto *grid = qobject_cast<TtqGrid *>(W);
    if (!grid) return std::nullopt;
    const qsizetype eq = Text.indexOf(u'=');
    bool okCol = false, okRow = false;
    const int col = Text.left(eq).section(u',', 0, 0).toInt(&okCol), row = Text.left(eq).section(u',', 1).toInt(&okRow);
    if (eq < 0 || !okCol || !okRow || col < 0 || row < 0 || col >= grid->ColCount() || row >= grid->RowCount())
      return QStringLiteral("no cell ") + Text.left(eq) + QStringLiteral(" (\"column,row=text\")");
    if (grid->ReadOnly()) return grid->objectName() + QStringLiteral(" takes no typing");
    grid->SetRow(row);
    grid->SetCol(col);
    grid->SetEditText(col, row, Text.mid(eq + 1));
    return QString();
  });
  // a tree box's node is picked from its dropped tree, by its path or its own text
  AddAutomationSetter([](QWidget *W, const QString &Text) -> std::optional<QString> {
    auto *tree = qobject_cast<TtqTreeComboBox *>(W);
    if (!tree) return std::nullopt;
    // Dropping may fill the tree anew (the connection wizard's type box reads the catalog then),
    // freeing every node found before: the node is looked for in the tree as dropped.
    tree->ShowTree();
    QStringList paths;
    for (int i = 0; i < tree->NodeCount(); ++i) {
      QTreeWidgetItem *node = tree->NodeAt(i);
      const QString path = tree->NodePath(node);
      if (path == Text || node->text(0) == Text) {
        tree->CloseUp(false, node);
        return QString();
      }
      paths << path;
    }
    tree->CloseUp(true, nullptr);
    return QStringLiteral("no node ") + Text + QStringLiteral(" among ") + paths.join(QStringLiteral(", "));
  });
}
} // namespace

struct TProgram::TData {
  std::unique_ptr<TCatalog> Catalog;
  std::unique_ptr<TPortWatcher> PortWatcher;
  std::unique_ptr<TComponent> LogOwner;
  std::unique_ptr<TCustomMainForm> MainForm;
};

TProgram::TProgram(const QString &Name, const QString &Title, const TMainFormFactory &Factory)
    : d(std::make_unique<TData>()) {
  InstallWidgetDialogs();
  // Only for a test driver that names its socket in QUILLET_AUTOMATION; otherwise nothing listens.
  if (StartAutomation()) AddAutomationKinds();
  SetIconTheme();
  QApplication::setApplicationName(Name);
  QApplication::setOrganizationName(QStringLiteral("Kestrane"));
  TApplication::SetTitle(Title);
  ShowSplash();
  InitializeCommon();
  // Settings stores first, freed last.
  try {
    d->Catalog = std::make_unique<TCatalog>();
  } catch (const Exception &e) {
    // the catalog goes on without what it cannot read; anything left is told, never a core dump
    Dialogs().MessageDlg(e.Message(), mtError, Btn(mbOK));
    return;
  }
  // Nearby profilers are listed while the program starts; port lists follow plugged devices.
  BluetoothLEDevices(true);
  d->PortWatcher = std::make_unique<TPortWatcher>();
  try {
    d->MainForm = Factory();
  } catch (...) {
    HandleCurrentException();
    return;
  }
  // Messages belong to the main window from now on: the splash, the active window until the
  // main one is, closes itself a moment later, whatever it still holds.
  SetDialogOwner(d->MainForm.get());
  // The log channel's latest message shows in the second status panel.
  QLabel *panel = d->MainForm->StatusPanel(2);
  d->LogOwner = std::make_unique<TComponent>();
  SystemEvents()->Add(d->LogOwner.get(), TLogEvent::Bind(d->LogOwner.get(), [panel](TObject *, const QString &Action,
                                                                                    const QString &Detail) {
                        QString text = Action;
                        if (!Detail.isEmpty()) text += QStringLiteral(": ") + Detail;
                        panel->setText(text);
                      }));
  SystemEvents()->Execute(nullptr, QStringLiteral("Initializing"), Name);
  // The main window opens maximised on the screen it starts on (with or without a window
  // manager to do it).
  if (QScreen *screen = QGuiApplication::primaryScreen()) d->MainForm->setGeometry(screen->availableGeometry());
  if (lcStart().isDebugEnabled()) d->MainForm->installEventFilter(new TFirstPaint(d->MainForm.get()));
  d->MainForm->showMaximized();
  // The start is over once the window is up: the panel waits for the session's own messages.
  const QString starting = panel->text();
  QTimer::singleShot(0, panel, [panel, starting] {
    if (panel->text() == starting) panel->clear();
  });
}

TProgram::~TProgram() {
  d->LogOwner.reset();
  d->MainForm.reset();
  FreePortLists();
  FreeBluetoothLEDevices();
}

TCustomMainForm *TProgram::MainForm() const { return d->MainForm.get(); }

int RunProgram(int argc, char **argv, const QString &Name, const QString &Title, const TMainFormFactory &Factory) {
  TApplication app(argc, argv);
  TProgram program(Name, Title, Factory);
  // Without a main window there is nothing to run; the error has been shown.
  if (!program.MainForm()) return 1;
  return app.exec();
}
