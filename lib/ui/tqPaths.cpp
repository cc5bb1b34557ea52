/*
 * Builds the folder-picking frame: an editable history combo (Lookup) above a tree that shows only
 * directories through a QFileSystemModel, with a file-filter row that starts hidden. Typing in the
 * combo moves the tree to the typed folder, and selecting in the tree writes its path into the
 * combo. FUpdateState, raised by Updating, stops each side's handler from echoing back into the
 * other. The history is read from and written to a settings section, through a registry-backed ini
 * for the registry variants, and WriteToRegistry moves the current path to the top before saving.
 * Validate checks the folder against the AllowCreate and PromptCreate flags and may set
 * PerformCreate for the caller.
 */
#include "tqPaths.h"
#include "Classes.h"
#include "Dialogs.h"
#include "Registry.h"
#include "tqFunctions.h"
#include "tqWizards.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Upper bound passed to WriteListSection when the history is saved.
constexpr int MaxHistory = 20;

// Runs a step with the two-way coupling of field and tree held off.
template <class F> void Updating(int &State, F Step) {
  // A counter rather than a flag, so nested Updating calls hold the coupling until the outermost
  // one ends.
  ++State;
  try {
    Step();
  } catch (...) {
    // The count is restored before rethrowing, so an exception inside Step does not leave the
    // field and tree uncoupled for good.
    --State;
    throw;
  }
  --State;
}

QString Quoted(const QString &Path) { return u'"' + Path + u'"'; }

// A labelled combo in a row panel, its bound label in the row's left margin.
TtqComboBox *LabelledCombo(QWidget *Panel, QHBoxLayout *Row, const char *Name, const QString &Caption) {
  auto *box = new TtqComboBox(Panel);
  box->setObjectName(QString::fromLatin1(Name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->SetLabelCaption(Caption);
  // The row's left margin grows by the label width plus its spacing, so the bound label has room
  // left of the combo; e.g. a 40-pixel label, spacing 3 and margin 10 give 53.
  const QMargins m = Row->contentsMargins();
  const int room = box->LabelOptions()->sizeHint().width() + box->LabelSpacing() + m.left();
  Row->setContentsMargins(room, m.top(), m.right(), m.bottom());
  return box;
}

// Item texts in list order; edit text that is not one of the items is not included.
QStringList ComboItems(const QComboBox *Box) {
  QStringList out;
  for (int i = 0; i < Box->count(); ++i)
    out << Box->itemText(i);
  return out;
}
} // namespace

TLocatePathFrame::TLocatePathFrame(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LocatePathFrame"));
  setMinimumWidth(398);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);

  Header = new QWidget(this);
  Header->setObjectName(QStringLiteral("Header"));
  auto *hl = new QVBoxLayout(Header);
  hl->setContentsMargins(10, 10, 10, 10);
  Instructions = new QLabel(QStringLiteral("Select Path/Folder:"), Header);
  Instructions->setObjectName(QStringLiteral("Instructions"));
  hl->addWidget(Instructions);
  box->addWidget(Header);

  LookupPanel = new QWidget(this);
  LookupPanel->setObjectName(QStringLiteral("LookupPanel"));
  auto *ll = new QHBoxLayout(LookupPanel);
  ll->setContentsMargins(10, 0, 10, 0);
  Lookup = LabelledCombo(LookupPanel, ll, "Lookup", QStringLiteral("Folder:"));
  Button = new QToolButton(LookupPanel);
  Button->setObjectName(QStringLiteral("Button"));
  Button->hide();
  ll->addWidget(Lookup, 1);
  ll->addWidget(Button);
  box->addWidget(LookupPanel);

  Spacer = new QWidget(this);
  Spacer->setObjectName(QStringLiteral("Spacer"));
  Spacer->setFixedHeight(3);
  box->addWidget(Spacer);

  auto *middle = new QHBoxLayout;
  Options = new QWidget(this);
  Options->setObjectName(QStringLiteral("Options"));
  Options->setFixedWidth(50);
  Browser = new QTreeView(this);
  Browser->setObjectName(QStringLiteral("Browser"));
  FModel = new QFileSystemModel(this);
  // Directories and drives only, without the "." and ".." entries.
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath(QDir::rootPath());
  Browser->setModel(FModel);
  // Only column 0, the name, stays; the model's other columns are hidden.
  for (int c = 1; c < FModel->columnCount(); ++c)
    Browser->hideColumn(c);
  Browser->setHeaderHidden(true);
  Browser->setRootIsDecorated(true);
  middle->addWidget(Options);
  middle->addWidget(Browser, 1);
  box->addLayout(middle, 1);

  FilterPanel = new QWidget(this);
  FilterPanel->setObjectName(QStringLiteral("FilterPanel"));
  auto *fl = new QHBoxLayout(FilterPanel);
  fl->setContentsMargins(10, 3, 10, 3);
  Filter = LabelledCombo(FilterPanel, fl, "Filter", QStringLiteral("Files:"));
  Filter->addItem(QStringLiteral("*.xgrid;*.grd;*.asc"));
  Recursive = new QCheckBox(QStringLiteral("Recursive"), FilterPanel);
  Recursive->setObjectName(QStringLiteral("Recursive"));
  fl->addWidget(Filter, 1);
  fl->addWidget(Recursive);
  FilterPanel->hide();
  box->addWidget(FilterPanel);

  connect(Lookup, &QComboBox::editTextChanged, this, [this] { LookupChange(); });
  connect(Browser->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { BrowserChange(); });
}

QString TLocatePathFrame::Path() const { return MakeCleanFolderName(Lookup->currentText(), QStringLiteral(" &")); }

void TLocatePathFrame::SetPath(const QString &Value) {
  // Ignored while the coupling is held (a call from inside a handler) and for an empty value, so
  // this never clears the field.
  if (FUpdateState > 0 || Value.isEmpty()) return;
  Updating(FUpdateState, [&] {
    Lookup->setEditText(Value);
    // The field keeps Value as given; only the tree follows the normalized form.
    MoveBrowser(NormalizeFolderPath(Value, true));
  });
}

void TLocatePathFrame::MoveBrowser(const QString &Folder) {
  // An empty or nonexistent folder leaves the tree where it was.
  if (Folder.isEmpty() || !QFileInfo(Folder).isDir()) return;
  QString f = Folder;
  // Trailing slashes are trimmed before the model lookup, keeping one character so "/" survives;
  // e.g. "/data/maps/" becomes "/data/maps".
  while (f.size() > 1 && f.endsWith(u'/'))
    f.chop(1);
  const QModelIndex i = FModel->index(f);
  if (!i.isValid()) return;
  Browser->setCurrentIndex(i);
  Browser->scrollTo(i);
}

QString TLocatePathFrame::BrowserPath() const {
  const QModelIndex i = Browser->currentIndex();
  return i.isValid() ? FModel->filePath(i) : QString();
}

void TLocatePathFrame::LookupChange() {
  if (FUpdateState > 0) return;
  Updating(FUpdateState, [&] { MoveBrowser(NormalizeFolderPath(Lookup->currentText(), true)); });
}

void TLocatePathFrame::BrowserChange() {
  if (FUpdateState > 0) return;
  Updating(FUpdateState, [&] {
    const QString p = BrowserPath();
    // An empty selection path leaves the field's text as it is.
    if (!p.isEmpty()) Lookup->setEditText(p);
  });
}

bool TLocatePathFrame::LoadFromFile(TCustomIniFile *INIFile, const QString &Section) {
  if (!INIFile) return false;
  // Kept so the field gets its old text back when the section holds no current path.
  const QString remembered = Lookup->currentText();
  Lookup->clear();
  TStringList items;
  QString current;
  bool ok = false;
  // A read error counts as a failed load, but the combo is still refilled with whatever items were
  // read and the field restored.
  try {
    ok = ReadListSection(INIFile, Section, &items, current);
  } catch (const Exception &) {
    ok = false;
  }
  Lookup->addItems(items.ToStringList());
  const QString path = current.isEmpty() ? remembered : current;
  Lookup->setEditText(path);
  SetPath(path);
  return ok;
}

void TLocatePathFrame::SaveToFile(TCustomIniFile *INIFile, const QString &Section) {
  if (!INIFile) return;
  TStringList items;
  // Only the list items are saved; text typed but not in the list is lost, which is why
  // WriteToRegistry inserts the current path first.
  items.AddStrings(ComboItems(Lookup));
  WriteListSection(INIFile, Section, &items, MaxHistory);
}

bool TLocatePathFrame::ReadFromRegistry(const QString &sRegistry, const QString &sKey) {
  TRegistryIniFile ini(sRegistry);
  return LoadFromFile(&ini, sKey);
}

void TLocatePathFrame::WriteToRegistry(const QString &sRegistry, const QString &sKey) {
  TRegistryIniFile ini(sRegistry);
  const QString path = Path();
  TStringList items;
  items.AddStrings(ComboItems(Lookup));
  InsertOrMoveString(path, &items, 0);
  // Refilling under Updating keeps the edit-text changes from clear and addItems from moving the
  // tree.
  Updating(FUpdateState, [&] {
    Lookup->clear();
    Lookup->addItems(items.ToStringList());
    // Index 0 is now the current path, so the field shows it again.
    Lookup->setCurrentIndex(0);
  });
  SaveToFile(&ini, sKey);
}

bool TLocatePathFrame::Validate(bool Prompt) {
  const QString path = Path();
  bool result = true;
  // Without Prompt the folder is not checked at all and only the filter test can fail.
  if (Prompt && !QFileInfo(path).isDir()) {
    const QString missing = QStringLiteral("Folder ") + Quoted(path) + QStringLiteral(" does not exist");
    if (!FAllowCreate) {
      MessageDlg(missing, mtError, Btn(mbOK));
      result = false;
    } else if (FPromptCreate) {
      switch (MessageDlg(missing + QStringLiteral("\n\nDo you want to create it?"), mtConfirmation,
                         Btn(mbYes) | Btn(mbCancel) | Btn(mbRetry))) {
      case mrYes:
        // Only marks the folder for creation; Validate itself creates nothing.
        FPerformCreate = true;
        break;
      case mrRetry:
        result = false;
        break;
      default:
        // Cancel, or closing the question any other way.
        throw Exception(QStringLiteral("User Cancelled"));
      }
    }
  }
  // Showing once the window shows (a page control hides its other pages), so a frame can be
  // checked before its window is up.
  if (result && Prompt && Filter->isVisibleTo(window()) && Filter->currentText().isEmpty()) {
    MessageDlg(QStringLiteral("Please enter a file filter"), mtError, Btn(mbOK));
    result = false;
  }
  return result;
}
