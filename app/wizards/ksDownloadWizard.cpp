// The download wizard: pages, the file list, deleting, metadata and the download itself.
#include "ksDownloadWizard.h"
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "ksFiles.h"
#include "ksPathNames.h"
#include "ksWizards_internal.h"
#include "tqPathWizards.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// While the instrument's list is read: Widgets off, as they were after it. Cancel stays on: it
// ends the read.
class TNavigationOff {
public:
  // Each widget's enabled state is recorded before it is disabled, so widgets that were already
  // off stay off when the destructor restores them.
  explicit TNavigationOff(std::initializer_list<QWidget *> Widgets) {
    for (QWidget *w : Widgets) {
      FWas << std::make_pair(QPointer<QWidget>(w), w->isEnabled());
      w->setEnabled(false);
    }
  }
  // the wizard may have gone during the read
  ~TNavigationOff() {
    for (const auto &[w, was] : std::as_const(FWas))
      if (w) w->setEnabled(was);
  }
  TNavigationOff(const TNavigationOff &) = delete;
  TNavigationOff &operator=(const TNavigationOff &) = delete;

private:
  // Each widget is paired with its enabled state before the read. The guarded pointer becomes null
  // for a widget destroyed in the meantime, and the destructor skips it.
  QList<std::pair<QPointer<QWidget>, bool>> FWas;
};
QToolButton *ToolButton(const char *Name, const QString &Text, const QString &Icon, QWidget *Parent) {
  auto *b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Text);
  b->setToolTip(Text);
  if (!Icon.isEmpty()) b->setIcon(QIcon::fromTheme(Icon));
  // If either the text or the icon is missing, the button shows text only; an empty text then
  // switches it to icon only. Both present give text beside the icon. The style is set only here,
  // so a later setText leaves it unchanged.
  b->setToolButtonStyle(Text.isEmpty() || Icon.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  if (Text.isEmpty()) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  return b;
}

} // namespace

// ---- the folder of a download ----

QString ExpandDownloadFolder(const QString &Path, const QString &SubFolder, TksInstrument *Instrument,
                             const QString &Caption) {
  // The path is trimmed, backslashes become slashes, and trailing slashes are removed, but a lone
  // "/" is kept. For example, "C:\Data\" becomes "C:/Data".
  QString path = Path.trimmed();
  path.replace(u'\\', u'/');
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  QString sub = SubFolder;
  sub.replace(u'\\', u'/');
  sub = TrimChars(sub, u"/"_s);
  if (Instrument && sub.contains(u"%INSTRUMENT%"_s, Qt::CaseInsensitive)) {
    QString type = Instrument->InstrumentType();
    // Only the part after the last backslash of the type is used, and slashes in it become spaces.
    // For example, "Loggers\CTD/Mini" gives "CTD Mini".
    type = type.mid(type.lastIndexOf(u'\\') + 1).replace(u'/', u' ');
    sub.replace(u"%INSTRUMENT%"_s, MakeSafeFileName(type), Qt::CaseInsensitive);
  }
  if (Instrument && sub.contains(u"%SERIALNO%"_s, Qt::CaseInsensitive)) {
    // a serial number from the instrument names one folder, never a path
    QString serial = MakeSafeFileName(Instrument->GetHeader(vhSerialNumber).trimmed());
    // When the header holds no usable serial number, the user is asked for one. Cancelling the
    // question throws and stops the download.
    if (serial.isEmpty()) {
      QString typed;
      if (!Dialogs().InputQuery(Caption, u"Enter instrument Serial Number"_s, typed))
        throw Exception(u"Download Cancelled"_s);
      serial = MakeSafeFileName(typed.trimmed());
    }
    sub.replace(u"%SERIALNO%"_s, serial, Qt::CaseInsensitive);
  }
  sub = FileNameFromTemplate(sub, Clock().Now());
  // Each segment of the expanded sub-folder is made safe on its own, and segments that end up
  // empty are dropped. The sub-folder therefore only adds folder levels below Path.
  QStringList parts;
  for (const QString &p : sub.split(u'/', Qt::SkipEmptyParts))
    if (const QString safe = MakeSafeFileName(p); !safe.isEmpty()) parts << safe;
  // An empty path yields an empty result, which callers treat as "not defined". This check comes
  // after the placeholders are filled, so the serial number question can still have been asked.
  if (path.isEmpty()) return QString();
  QString folder = path + (parts.isEmpty() ? QString() : u'/' + parts.join(u'/'));
  // The result always ends in a slash. For example, path "C:/Data" with the parts "A" and "B"
  // gives "C:/Data/A/B/".
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

void ForceDownloadFolder(const QString &Folder, const QString &ErrorPrefix) {
  // Throws when the folder is empty or when the user declines to create it. mkpath also creates
  // any missing parent folders.
  if (Folder.isEmpty()) throw Exception(ErrorPrefix + u" Directory not defined"_s);
  if (QFileInfo(Folder).isDir()) return;
  if (Dialogs().MessageDlg(u"Directory "_s + Quoted(Folder) + u" does not exist\n\nDo you wish to create it?"_s,
                           mtConfirmation, Btn(mbYes) | Btn(mbCancel)) != mrYes)
    throw Exception(ErrorPrefix + u" Directory must exist"_s);
  if (!QDir().mkpath(Folder)) throw Exception(u"Unable to create directory: \n"_s + Folder);
}

// ---- TwizDownload ----

TwizDownload::TwizDownload(QWidget *AOwner) : TCustomConnectionWizard(AOwner) { BuildPages(); }

TwizDownload::~TwizDownload() {
  // The handler is cleared only while it still points at this wizard, so a handler bound by
  // another owner is left alone.
  if (auto *i = Instrument(); i && i->OnFileDownloaded.Data() == this) i->OnFileDownloaded = nullptr;
}

void TwizDownload::BuildPages() {
  setWindowTitle(u"Kestrane Download Wizard"_s);
  setMinimumWidth(550);
  resize(std::max(width(), 600), height());

  Refresh_Files = new QCheckBox(u"Automatically Refresh File List"_s, Instrument_Page);
  Refresh_Files->setObjectName(u"Refresh_Files"_s);
  Refresh_Files->setChecked(true);
  // The checkbox goes in front of the last item in the instrument page's box layout. If that
  // layout is not a box layout, the checkbox is created but not laid out.
  if (auto *l = qobject_cast<QBoxLayout *>(Instrument_Page->layout()))
    l->insertWidget(std::max(0, l->count() - 1), Refresh_Files);

  // files
  Files_Page = new TTabSheet(Pages);
  Files_Page->setObjectName(u"Files_Page"_s);
  Files_Page->SetCaption(u"Files"_s);
  auto *page = new QVBoxLayout(Files_Page);
  page->setContentsMargins(12, 10, 12, 6);
  Files_Header = BoldLabel(u"Download files to "_s, Files_Page, "Files_Header");
  page->addWidget(Files_Header);
  auto *form = new QFormLayout;
  form->setContentsMargins(16, 2, 0, 4);
  File_Path = new TtqComboBox(Files_Page);
  File_Path->setObjectName(u"File_Path"_s);
  File_Path->setEditable(true);
  File_Path->setInsertPolicy(QComboBox::NoInsert);
  File_Path_Browse = ToolButton("File_Path_Browse", QString(), u"folder-open"_s, Files_Page);
  File_Path_Browse->setText(u"..."_s);
  auto *pathRow = new QHBoxLayout;
  pathRow->setSpacing(2);
  pathRow->addWidget(File_Path, 1);
  pathRow->addWidget(File_Path_Browse);
  form->addRow(u"Path:"_s, pathRow);
  File_SubFolder = new TtqComboBox(Files_Page);
  File_SubFolder->setObjectName(u"File_SubFolder"_s);
  File_SubFolder->setEditable(true);
  // Both preset sub-folders use placeholders that ExpandDownloadFolder fills in at download time.
  File_SubFolder->addItems({u"%Instrument%\\%SerialNo%\\%YYYYMMDD%\\"_s, u"%YYYYMMDD%\\%Instrument%\\%SerialNo%\\"_s});
  form->addRow(u"Sub Folder:"_s, File_SubFolder);
  page->addLayout(form);

  Files_Panel = new QWidget(Files_Page);
  Files_Panel->setObjectName(u"Files_Panel"_s);
  auto *panel = new QVBoxLayout(Files_Panel);
  panel->setContentsMargins(0, 0, 0, 0);
  auto *labelRow = new QHBoxLayout;
  Files_Label = new QLabel(Files_Panel);
  Files_Label->setObjectName(u"Files_Label"_s);
  labelRow->addWidget(Files_Label, 1);
  Files_ToolBar = new QWidget(Files_Panel);
  Files_ToolBar->setObjectName(u"Files_ToolBar"_s);
  auto *bar = new QHBoxLayout(Files_ToolBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(2);
  Files_All = ToolButton("Files_All", u"All"_s, QString(), Files_ToolBar);
  Files_None = ToolButton("Files_None", u"None"_s, QString(), Files_ToolBar);
  Files_Delete = ToolButton("Files_Delete", u"Delete"_s, QString(), Files_ToolBar);
  for (QToolButton *b : {Files_All, Files_None, Files_Delete})
    bar->addWidget(b);
  labelRow->addWidget(Files_ToolBar);
  Files_Refresh = ToolButton("Files_Refresh", u"Refresh"_s, QString(), Files_Panel);
  labelRow->addWidget(Files_Refresh);
  panel->addLayout(labelRow);

  auto *split = new QSplitter(Qt::Horizontal, Files_Panel);
  Folder_Panel = new QWidget(split);
  Folder_Panel->setObjectName(u"Folder_Panel"_s);
  auto *fp = new QVBoxLayout(Folder_Panel);
  fp->setContentsMargins(0, 0, 0, 0);
  Folder_Tree = new QTreeWidget(Folder_Panel);
  Folder_Tree->setObjectName(u"Folder_Tree"_s);
  Folder_Tree->setHeaderLabel(u"Folder"_s);
  Folder_Tree->setSortingEnabled(true);
  Folder_Tree->sortByColumn(0, Qt::DescendingOrder);
  fp->addWidget(Folder_Tree);
  Files_Grid = new QTableWidget(split);
  Files_Grid->setObjectName(u"Files_Grid"_s);
  Files_Grid->setColumnCount(5);
  Files_Grid->setHorizontalHeaderLabels({QString(), u"File Name"_s, u"Date"_s, u"Size"_s, u"Description"_s});
  Files_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Files_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Files_Grid->verticalHeader()->hide();
  Files_Grid->horizontalHeader()->setStretchLastSection(true);
  Files_Grid->setColumnWidth(0, 24);
  // the four first columns fit beside the folder tree, the description takes the rest
  const QFontMetrics fm(Files_Grid->font());
  // The widths come from sample text in the grid's font, so the columns follow the font size.
  Files_Grid->setColumnWidth(1, fm.horizontalAdvance(u"WWWWWWWW.WWW"_s));
  Files_Grid->setColumnWidth(2, fm.horizontalAdvance(u"0000/00/00 00:00:00"_s) + 12);
  Files_Grid->setColumnWidth(3, fm.horizontalAdvance(u"000.0 Bytes"_s) + 8);
  split->addWidget(Folder_Panel);
  split->addWidget(Files_Grid);
  split->setStretchFactor(1, 3);
  split->setSizes({110, 460});
  panel->addWidget(split, 1);
  page->addWidget(Files_Panel, 1);

  // metadata
  Metadata_Page = new TTabSheet(Pages);
  Metadata_Page->setObjectName(u"Metadata_Page"_s);
  Metadata_Page->SetCaption(u"Metadata"_s);
  auto *meta = new QVBoxLayout(Metadata_Page);
  meta->setContentsMargins(12, 10, 12, 6);
  Metadata_Label = BoldLabel(u"Instrument Header/Metadata"_s, Metadata_Page, "Metadata_Label");
  meta->addWidget(Metadata_Label);
  Metadata_Grid = new QTableWidget(Metadata_Page);
  Metadata_Grid->setObjectName(u"Metadata_Grid"_s);
  Metadata_Grid->setColumnCount(2);
  Metadata_Grid->setHorizontalHeaderLabels({u"Tag"_s, u"Value"_s});
  Metadata_Grid->verticalHeader()->hide();
  Metadata_Grid->horizontalHeader()->setStretchLastSection(true);
  Metadata_Grid->setColumnWidth(0, 160);
  meta->addWidget(Metadata_Grid, 1);

  // apply
  Apply_Page = new TTabSheet(Pages);
  Apply_Page->setObjectName(u"Apply_Page"_s);
  Apply_Page->SetCaption(u"Apply"_s);
  auto *ap = new QVBoxLayout(Apply_Page);
  ap->setContentsMargins(12, 10, 12, 6);
  Apply_Label = BoldLabel(u"Instrument Download"_s, Apply_Page, "Apply_Label");
  ap->addWidget(Apply_Label);
  Apply_Instructions = new QLabel(Apply_Page);
  Apply_Instructions->setObjectName(u"Apply_Instructions"_s);
  Apply_Instructions->setWordWrap(true);
  ap->addWidget(Apply_Instructions);
  Apply_Progress_Panel = new QWidget(Apply_Page);
  Apply_Progress_Panel->setObjectName(u"Apply_Progress_Panel"_s);
  ap->addStretch(1);
  ap->addWidget(Apply_Progress_Panel);

  // Buttons that only work on the form run under Guarded. The Delete and Refresh buttons, which
  // talk to the instrument, run as steps through RunStep.
  connect(File_Path_Browse, &QToolButton::clicked, this, [this] { Guarded([&] { File_Path_BrowseClick(this); }); });
  connect(Files_All, &QToolButton::clicked, this, [this] { Guarded([&] { Files_AllClick(this); }); });
  connect(Files_None, &QToolButton::clicked, this, [this] { Guarded([&] { Files_NoneClick(this); }); });
  // each talks to the instrument: a step of its own, never one inside another's wait
  connect(Files_Delete, &QToolButton::clicked, this, [this] { RunStep([&] { Files_DeleteClick(this); }); });
  connect(Files_Refresh, &QToolButton::clicked, this, [this] {
    // pressed while a step talks: the list is read again after it
    if (StepRunning()) {
      FRefreshPressed = true;
      return;
    }
    RunStep([&] { Files_RefreshClick(this); });
  });
  connect(Files_Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // FChecking stops the setCheckState call below, and the refill in FillGrid, from re-entering
    // this handler.
    if (FChecking || item->column() != 0) return;
    Guarded([&] {
      FChecking = true;
      TFinallyCall done{[&] { FChecking = false; }};
      const int row = item->row();
      // A folder row cannot stay ticked. Ticking a row also selects it, so the current row follows
      // the tick.
      if (GetFile(row).Directory) item->setCheckState(Qt::Unchecked);
      if (!Files_Grid->selectionModel()->isRowSelected(row, QModelIndex())) Files_Grid->selectRow(row);
      Files_Changed(this);
    });
  });
  // A folder chosen (a folder row of the list activated, a folder of the tree selected by a click
  // or an arrow key, or activated) is read; while a step talks to the instrument, after it.
  connect(Files_Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    // the row as the grid shows it: a step under way may be reading another list
    const QTableWidgetItem *check = Files_Grid->item(row, 0), *name = Files_Grid->item(row, 1);
    // Folder rows are the named rows without a check box. The folder to read is the one the grid
    // shows plus that row's name.
    if (!check || !name || (check->flags() & Qt::ItemIsUserCheckable) || name->text().isEmpty()) return;
    Guarded([&] { ChooseFolder(FShownFolder + QStringList{name->text()}); });
  });
  connect(Folder_Tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) {
    // FFolderFilling ignores the signals the tree sends while GetFileList or Files_RefreshClick
    // rebuilds it, including their setCurrentItem and clear calls.
    if (FFolderFilling || !item) return;
    Guarded([&] { ChooseFolder(FolderPath(item)); });
  });
  connect(Folder_Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item, QTreeWidgetItem *) {
    if (FFolderFilling || !item) return;
    Guarded([&] { ChooseFolder(FolderPath(item)); });
  });
  connect(Metadata_Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // Only the Value column reaches Metadata_SetCell, and refilling the grid is ignored through
    // FMetadataChanging.
    if (FMetadataChanging || item->column() != 1) return;
    Guarded([&] { Metadata_SetCell(item->row(), item->text()); });
  });
}

TDownloadFile TwizDownload::GetFile(int Row) const {
  auto *i = Instrument();
  return i ? i->GetFile(Row) : TDownloadFile();
}

// Walks up from the node and puts each ancestor's name in front. A null node gives an empty list,
// which stands for the root.
QStringList TwizDownload::FolderPath(const QTreeWidgetItem *Node) {
  QStringList path;
  for (const QTreeWidgetItem *n = Node; n; n = n->parent())
    path.prepend(n->text(0));
  return path;
}

QTreeWidgetItem *TwizDownload::ChildFolder(QTreeWidgetItem *Parent, const QString &Name) const {
  // the name as written first, then as the instrument may spell it
  const int n = Parent ? Parent->childCount() : Folder_Tree->topLevelItemCount();
  // An exact-case match on the first pass wins over a match that differs only in case on the
  // second pass. A null Parent searches the top-level items.
  for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
    for (int k = 0; k < n; ++k) {
      QTreeWidgetItem *c = Parent ? Parent->child(k) : Folder_Tree->topLevelItem(k);
      if (c->text(0).compare(Name, cs) == 0) return c;
    }
  return nullptr;
}

void TwizDownload::ChooseFolder(const QStringList &Path) {
  // what a step acts on was fixed when it was pressed: the choice waits for its end
  if (StepRunning()) {
    // Only the latest choice is kept: a second folder chosen during the same step replaces the
    // first.
    FChosenFolder = Path;
    return;
  }
  RunStep([&] { ReadFolder(Path); });
}

void TwizDownload::StepEnded() {
  TCustomConnectionWizard::StepEnded();
  // Both pending requests are taken and cleared before the checks below, so a closed wizard or a
  // page change drops them. A chosen folder takes priority over Refresh.
  const bool refresh = std::exchange(FRefreshPressed, false);
  if (!FChosenFolder && !refresh) return;
  // a folder chosen is read; else the Refresh pressed reads the root
  const QStringList path = FChosenFolder ? *std::exchange(FChosenFolder, std::nullopt) : QStringList();
  // a cancelled wizard reads nothing more
  if (!isVisible() || Pages->ActivePage() != Files_Page) return;
  // a step that failed tells its error first, and nothing goes to the instrument while it shows
  if (std::uncaught_exceptions() > 0) {
    ReadFolderLater(path);
    return;
  }
  RunStep([&] { path.isEmpty() ? Files_RefreshClick(this) : ReadFolder(path); });
}

void TwizDownload::ReadFolderLater(const QStringList &Path) {
  QTimer::singleShot(50, this, [this, Path] {
    // While another modal window, such as the failed step's error message, is open, the check
    // repeats every 50 ms.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) {
      ReadFolderLater(Path);
      return;
    }
    if (!isVisible() || Pages->ActivePage() != Files_Page) return;
    Guarded([&] {
      // If a step is running by now, the request becomes pending again and StepEnded picks it up.
      // An empty Path means reading the root again.
      if (StepRunning())
        Path.isEmpty() ? void(FRefreshPressed = true) : void(FChosenFolder = Path);
      else
        RunStep([&] { Path.isEmpty() ? Files_RefreshClick(this) : ReadFolder(Path); });
    });
  });
}

void TwizDownload::ReadFolder(const QStringList &Path) {
  QTreeWidgetItem *node = nullptr;
  for (const QString &name : Path) {
    QTreeWidgetItem *child = ChildFolder(node, name);
    // The parent's list is read only when the tree lacks the name and that parent is not the
    // folder already shown. For example, ["2024","01"] on an empty tree first reads the root, then
    // "2024", then "01" at the end.
    if (!child && FolderPath(node) != FShownFolder) {
      // the tree does not hold it: the folder above is read first
      GetFileList(node);
      // The wizard may have been closed during the read.
      if (!isVisible()) return;
      child = ChildFolder(node, name);
    }
    // gone from the instrument: the folder above is the one shown
    if (!child) return;
    node = child;
  }
  GetFileList(node);
}

void TwizDownload::FormCreate(TObject *Sender) {
  TCustomConnectionWizard::FormCreate(Sender);
  setWindowTitle(u"Kestrane Download Wizard"_s);
  // The path is read here and written in FormSave under the same "Download"/"Path" entry.
  if (Catalog) File_Path->setEditText(Catalog->ReadRegistryString(u"Download"_s, u"Path"_s));
}

void TwizDownload::FormShow(TObject *Sender) {
  SetOptions(Options() | woWizard);
  TCustomConnectionWizard::FormShow(Sender);
  Cancel->setText(u"Close"_s);
  // Makes the browse button a square as tall as the path box.
  File_Path_Browse->setFixedSize(File_Path->sizeHint().height(), File_Path->sizeHint().height());
}

void TwizDownload::FormSave(TObject *Sender) {
  TCustomConnectionWizard::FormSave(Sender);
  if (Catalog) Catalog->WriteRegistryString(u"Download"_s, u"Path"_s, File_Path->currentText());
}

QLabel *BoldLabel(const QString &Text, QWidget *Parent, const char *Name) {
  auto *l = new QLabel(Text, Parent);
  l->setObjectName(QString::fromLatin1(Name));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

void BrowseForDownloadFolder(TtqComboBox *Path) {
  QString folder;
  // If the dialog is cancelled or the folder does not exist, the list stays as it was.
  if (!SelectDirectory(u"Select folder to save recorded files into"_s, Path->currentText(), {}, folder)) return;
  if (!QFileInfo(folder).isDir()) return;
  TtqComboBoxStrings items(Path);
  // The chosen folder moves to the top of the box's list, so recently used folders collect there.
  InsertOrMoveString(folder, &items, 0);
  Path->setCurrentIndex(0);
  Path->setEditText(folder);
}

void TwizDownload::File_Path_BrowseClick(TObject *) { BrowseForDownloadFolder(File_Path); }

void TwizDownload::Instrument_Update(TObject *) {
  FillInstrumentTree(TksInstrumentTypes{ksDownloadable}, Instrument_Type());
}

void TwizDownload::InstrumentTypeLoaded(const QString &Name) {
  TCustomConnectionWizard::InstrumentTypeLoaded(Name);
  auto *i = Instrument();
  if (!i) return;
  const TksLoggerCommands &c = i->LoggerCommands;
  // Files can be listed only when the instrument has a List command. Without one, the file panel
  // is hidden.
  const bool listable = !c.List.Command.isEmpty();
  Files_Grid->setEnabled(listable);
  Files_Refresh->setEnabled(listable);
  // With a JWC protocol, any listable instrument lets files be picked. Otherwise the download must
  // not be continuous and must name a single file through a %FILENO% or %FILENAME% placeholder.
  // For example, a non-continuous "GET %FILENO%" can be picked.
  if (c.Protocol.contains(u"JWC"_s, Qt::CaseInsensitive))
    FFiles_Selectable = listable;
  else
    FFiles_Selectable = listable && !c.Download.Continuous &&
                        (c.Download.Command.contains(u"%FILENO%"_s, Qt::CaseInsensitive) ||
                         c.Download.Command.contains(u"%FILENAME%"_s, Qt::CaseInsensitive));
  Files_Panel->setVisible(listable);
  Files_ToolBar->setVisible(FFiles_Selectable);
  Files_Grid->setColumnHidden(0, !FFiles_Selectable);
  Folder_Tree->setEnabled(c.Directories);
  Folder_Panel->setVisible(c.Directories);
  Files_Changed(this);
}

// ---- navigation ----

void TwizDownload::Talking(TStep Step, TObject *Sender) {
  // a step started inside another's wait would act on the page and the instrument under it
  FWaiting << Step;
  // FTalking above zero means a step is already running further up the stack, inside a wait. The
  // new step only joins the queue and runs once that step returns to the loop below.
  if (FTalking > 0) return;
  while (!FWaiting.isEmpty()) {
    const TStep step = FWaiting.takeFirst();
    FStepCancelled = false;
    ++FTalking;
    try {
      TFinallyCall done{[&] {
        --FTalking;
        // Whatever the step's outcome, an instrument whose requests Cancel aborted is allowed
        // requests again, and the watch is cleared.
        if (auto *i = dynamic_cast<TksInstrument *>(FAborted.Watched())) i->AllowRequests();
        FAborted.Watch(nullptr);
      }};
      if (step == TStep::Next)
        NextStep(Sender);
      else
        FinishStep(Sender);
    } catch (...) {
      // A step that throws drops the queued steps, so nothing runs after an error.
      FWaiting.clear();
      throw;
    }
    // Cancel, or a wizard closed during the step, drops the steps still queued. The steps that
    // follow get this wizard as their sender.
    if (FStepCancelled || !isVisible()) FWaiting.clear();
    Sender = this;
  }
}

void TwizDownload::NextExecute(TObject *Sender) { Talking(TStep::Next, Sender); }

void TwizDownload::StepPressedWhileBusy(TStepButton Button) {
  // Next and Finish wait for the step that talks; beside another step (a Delete) they do nothing
  if (FTalking == 0) return;
  if (Button == TStepButton::Next) NextExecute(this);
  if (Button == TStepButton::Finish) FinishExecute(this);
}

void TwizDownload::NextStep(TObject *Sender) {
  if (Pages->ActivePage() == Instrument_Page) {
    if (!ValidatePage(Sender, Instrument_Page, true)) return;
    const TNavigationOff off({Back, Next, Finish});
    auto *i = Instrument();
    // When Refresh_Files is ticked, the list is read up to three times. A read stops the retries
    // once FileCount is no longer negative.
    for (int k = 0; k < 3 && Refresh_Files->isChecked(); ++k) {
      Files_RefreshClick(this);
      if (!i || i->FileCount() >= 0) break;
    }
  }
  TCustomConnectionWizard::NextExecute(Sender);
  if (Pages->ActivePage() == Metadata_Page) {
    // The header is read fresh and replaces FMetadata each time Next lands on the Metadata page,
    // so earlier edits there are lost.
    if (!FMetadata) FMetadata = std::make_unique<TStringList>();
    FMetadata->Clear();
    if (auto *i = Instrument()) {
      if (!i->Connected()) i->Connect();
      i->ClearResponses();
      i->GetHeader(FMetadata.get());
    }
    Metadata_Changed(this);
  }
}

void TwizDownload::CancelExecute(TObject *Sender) {
  // During a download, Cancel only stops the download and leaves the wizard open.
  if (auto *i = Instrument(); i && i->Downloading()) {
    Log(this, u"Canceling"_s, u"Download"_s);
    i->CancelDownload();
    return;
  }
  // The wait under way ends now, and what was to follow it (another query, the serial number's
  // question, the download) does not happen.
  if (FTalking > 0) FStepCancelled = true;
  if (auto *i = Instrument(); i && FTalking > 0) {
    // The instrument is watched so the cleanup in Talking allows its requests again once the step
    // has unwound.
    FAborted.Watch(i);
    i->AbortRequests();
  }
  TCustomConnectionWizard::CancelExecute(Sender);
}

void TwizDownload::BackExecute(TObject *Sender) {
  // From the Apply page, the Metadata page is made active before the base Back runs from there.
  if (Pages->ActivePage() == Apply_Page) Pages->SetActivePage(Metadata_Page);
  TCustomConnectionWizard::BackExecute(Sender);
}

void TwizDownload::PagesChange(TObject *Sender) {
  TCustomConnectionWizard::PagesChange(Sender);
  if (Pages->ActivePage() == Apply_Page) Apply_Page_Show(Sender);
  if (Pages->ActivePage() == Files_Page) Files_Changed(Sender);
}

bool TwizDownload::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  if (!TCustomConnectionWizard::ValidatePage(Sender, Page, Prompt)) return false;
  // Finish validates the Apply page: the choice made on the Files page is what it needs
  if (Page != Files_Page && Page != Apply_Page && Page != nullptr) return true;
  // Whitespace and slashes are removed before the empty check, so a path such as "\" is rejected.
  if (TrimChars(File_Path->currentText().trimmed(), u"\\/"_s).isEmpty())
    return ShowPageError(File_Path, Prompt, u"Export directory not defined"_s);
  if (!FFiles_Selectable) return true;
  if (Instrument() && CheckedRows().isEmpty())
    return ShowPageError(Files_Grid, Prompt, u"At least one file must be selected"_s);
  return true;
}

void TwizDownload::Apply_Page_Show(TObject *) {
  Apply_Instructions->setText(u"Click \"Finish\" to start downloading your data"_s);
  Apply_Instructions->show();
}

void TwizDownload::FinishExecute(TObject *Sender) { Talking(TStep::Finish, Sender); }

void TwizDownload::FinishStep(TObject *Sender) {
  // When nothing is ticked but the current row is a file, the user is asked about that file. Yes
  // ticks it, No goes on with nothing ticked, and Cancel stops the finish.
  if (FFiles_Selectable && CheckedRows().isEmpty()) {
    const int row = Files_Grid->currentRow();
    const TDownloadFile f = GetFile(row);
    if (row >= 0 && row < (Instrument() ? Instrument()->FileCount() : 0) && !f.Directory) {
      const int answer =
          Dialogs().MessageDlg(u"Download file "_s + Quoted(DownloadTargetName(row)) + u'?', mtWarning, mbYesNoCancel);
      if (answer == mrCancel) return;
      if (answer == mrYes) SetRowChecked(row, true);
    }
  }
  bool failed = false;
  // The base finish, which saves settings and runs the download, runs only when the Connection
  // page is enabled. An exception from it is shown by rethrowing it inside Guarded, and the
  // buttons then stay as they were.
  if (Connection_Page->Enabled()) {
    try {
      TCustomKestraneWizard::FinishExecute(Sender);
    } catch (...) {
      failed = true;
      Guarded([] { throw; });
    }
  }
  if (failed) return;
  // After a successful finish, Finish is disabled and Cancel reads Close. Back is the way to
  // choose another download.
  Cancel->setText(u"Close"_s);
  Apply_Instructions->setText(u"If you have finished downloading, click "_s + Quoted(Cancel->text()) + u" or "_s +
                              Quoted(Back->text()) + u" to reselect your download"_s);
  Apply_Instructions->show();
  Finish->setEnabled(false);
}

// ---- the file list ----

void TwizDownload::Files_RefreshClick(TObject *Sender) {
  // A null Sender, as Delete passes, skips interrupting the instrument before the list is read.
  if (Sender) Instrument_Interrupt(Sender);
  Log(this, u"Reading"_s, u"File List"_s);
  // Files_Changed runs when this method leaves, even if reading the list throws.
  TFinallyCall changed{[&] { Files_Changed(this); }};
  {
    ++FFolderFilling;
    TFinallyCall filled{[&] { --FFolderFilling; }};
    Folder_Tree->clear();
  }
  GetFileList(nullptr);
}

void TwizDownload::GetFileList(QTreeWidgetItem *Node) {
  auto *i = Instrument();
  if (!i) return;
  ++FFolderFilling;
  TFinallyCall filled{[&] { --FFolderFilling; }};
  const QStringList path = FolderPath(Node);
  QString folder;
  for (const QString &n : path)
    folder += n + u'\\';
  Files_Label->setText(u"Reading File List: "_s + TrimChars(folder, u": \\"_s));
  const TNavigationOff off({Pages, Back, Next, Finish});
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TFinallyCall restore{[&] { QApplication::restoreOverrideCursor(); }};
  // The node's old children are removed before its list is read again, so the tree holds only
  // folders from the latest read.
  if (Node)
    qDeleteAll(Node->takeChildren());
  else
    Folder_Tree->clear();
  int count = i->FileList(5, 1, folder, FFiles_Selectable);
  // An empty or failed read is tried once more before it is reported.
  if (count < 1) count = i->FileList(5, 1, folder, FFiles_Selectable);
  QFont f = Files_Label->font();
  f.setBold(count < 1);
  Files_Label->setFont(f);
  Files_Label->setStyleSheet(count < 1 ? u"color: red"_s : QString());
  // The instrument's error is shown only when the list outcome is loFailed. A read that returns
  // nothing otherwise is reported as "No Files Available".
  const bool failed = count < 1 && i->ListOutcome() == TksInstrument::loFailed;
  if (failed)
    Files_Label->setText(u"*"_s + i->LastError());
  else if (count < 1)
    Files_Label->setText(u"*No Files Available to download"_s);
  else if (FFiles_Selectable)
    Files_Label->setText(u"Select the file(s) to download"_s);
  else
    Files_Label->setText(QString::number(count) +
                         (count == 1 ? u" File available to download:"_s : u" Files available to download:"_s));
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (int k = 0; k < i->FileCount(); ++k) {
    const TDownloadFile e = i->GetFile(k);
    if (!e.Directory) continue;
    auto *item = Node ? new QTreeWidgetItem(Node) : new QTreeWidgetItem(Folder_Tree);
    // Only the last part of a folder's listed name becomes the tree text.
    item->setText(0, QFileInfo(QString(e.Name).replace(u'\\', u'/')).fileName());
    item->setIcon(0, closed);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  if (Node && Node->childCount() > 0) Node->setExpanded(true);
  Folder_Tree->sortItems(0, Qt::DescendingOrder);
  // the tree's current folder is the one the grid shows, so choosing another is a change
  Folder_Tree->setCurrentItem(Node);
  FShownFolder = path;
  FillGrid();
  Files_Grid->setEnabled(count > 0);
  Files_Changed(this);
  // The error message appears only after the tree, grid and buttons have been updated.
  if (failed) Dialogs().MessageDlg(i->LastError(), mtError, Btn(mbOK));
}

QString TwizDownload::DownloadTargetName(int I) const {
  auto *i = Instrument();
  if (!i) return QString();
  const QString name = i->GetFile(I).Name;
  // UNNAMED files are numbered from the end of the list: with 10 files, row 0 gives FILE_010 and
  // row 9 gives FILE_001. Empty or UNTITLED names are numbered from the start, so row 0 gives
  // FILE_001.
  if (name.compare(u"UNNAMED"_s, Qt::CaseInsensitive) == 0)
    return u"FILE_"_s + QString::asprintf("%.3d", i->FileCount() - I);
  if (name.isEmpty() || name.compare(u"UNTITLED"_s, Qt::CaseInsensitive) == 0)
    return u"FILE_"_s + QString::asprintf("%.3d", I + 1);
  return name;
}

int TwizDownload::DownloadFileSize(int I) const {
  auto *i = Instrument();
  // Out-of-range rows, or no instrument, give MissingValue rather than a size.
  return i && I >= 0 && I < i->FileCount() ? i->GetFile(I).Size : MissingValue;
}

void TwizDownload::FillGrid() {
  auto *i = Instrument();
  const int n = i ? i->FileCount() : 0;
  FChecking = true;
  TFinallyCall done{[&] { FChecking = false; }};
  Files_Grid->clearContents();
  // The grid always keeps at least one row, which stays blank when there are no files.
  Files_Grid->setRowCount(std::max(1, n));
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (int r = 0; r < n; ++r) {
    const TDownloadFile f = i->GetFile(r);
    auto *check = new QTableWidgetItem;
    if (f.Directory) {
      check->setIcon(closed);
      check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    } else {
      check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      check->setCheckState(Qt::Unchecked);
    }
    Files_Grid->setItem(r, 0, check);
    QString name = DownloadTargetName(r);
    // The grid shows only the part of the name after its last backslash or slash.
    name = name.mid(std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/')) + 1);
    const QStringList cells = {name, f.Date > 0 ? FormatDateTime(DateMask + u' ' + TimeMask, f.Date) : QString(),
                               f.Size > 0 ? FormatByteSize(u"%0.4g"_s, f.Size) : QString(), f.Description};
    for (int c = 0; c < cells.size(); ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // Loop index 2 fills grid column 3, the Size column, which is right-aligned.
      if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Files_Grid->setItem(r, c + 1, item);
    }
  }
}

QList<int> TwizDownload::CheckedRows() const {
  QList<int> rows;
  const int n = Instrument() ? Instrument()->FileCount() : 0;
  // Rows are bounded by both the instrument's file count and the grid's row count, so a stale grid
  // never reports rows the instrument no longer lists.
  for (int r = 0; r < n && r < Files_Grid->rowCount(); ++r)
    if (const QTableWidgetItem *c = Files_Grid->item(r, 0); c && c->checkState() == Qt::Checked) rows << r;
  return rows;
}

void TwizDownload::SetRowChecked(int Row, bool Checked) {
  if (GetFile(Row).Directory) return;
  if (QTableWidgetItem *c = Files_Grid->item(Row, 0); c && (c->flags() & Qt::ItemIsUserCheckable))
    c->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TwizDownload::Files_AllClick(TObject *) {
  const int n = Instrument() ? Instrument()->FileCount() : 0;
  for (int r = 0; r < n; ++r)
    if (DownloadFileSize(r) != 0) SetRowChecked(r, true);
  Files_Changed(this);
}

void TwizDownload::Files_NoneClick(TObject *) {
  const int n = Instrument() ? Instrument()->FileCount() : 0;
  for (int r = 0; r < n; ++r)
    SetRowChecked(r, false);
  Files_Changed(this);
}

void TwizDownload::Files_Changed(TObject *) {
  auto *i = Instrument();
  if (FFiles_Selectable && i) {
    int checked = 0, unchecked = 0;
    for (int r = 0; r < i->FileCount(); ++r) {
      const TDownloadFile f = i->GetFile(r);
      // Folders and zero-size files are not counted. All is enabled while some file is unticked,
      // and None while some file is ticked.
      if (f.Directory || f.Size == 0) continue;
      const QTableWidgetItem *c = Files_Grid->item(r, 0);
      (c && c->checkState() == Qt::Checked ? checked : unchecked)++;
    }
    const bool canDelete = !i->LoggerCommands.Delete.Command.isEmpty();
    Files_Delete->setEnabled(i->FileCount() > 0 && canDelete);
    Files_Delete->setVisible(canDelete);
    Files_All->setEnabled(unchecked > 0);
    Files_None->setEnabled(checked > 0);
  }
  UpdatePages(this);
}

// ---- deleting ----

namespace {
// A listed file's name with the folder it was listed in ("\202401\15\A.BIN", "\A.BIN" the
// root), as FileDelete takes it; without a folder (a logger without folders), the name as listed.
QString ListedPath(const QString &Folder, const QString &Name) {
  if (Folder.isEmpty()) return Name;
  const QString folder = TrimChars(Folder, u"\\/"_s);
  // Only the last path element of Name is used, after the folder it was listed in.
  return u'\\' + (folder.isEmpty() ? QString() : folder + u'\\') + LastPathElement(Name);
}
} // namespace

void TwizDownload::Files_DeleteClick(TObject *) {
  TFinallyCall changed{[&] { Files_Changed(this); }};
  // one step at a time: the wizard's own steps are off while the Delete talks
  const TNavigationOff off({Back, Next, Finish});
  auto *i = Instrument();
  // Without a Clear command, Delete does nothing at all, not even for single files.
  if (!i || i->LoggerCommands.Clear.Command.isEmpty()) return;
  // What the Delete acts on is fixed now, as it is pressed: the files ticked (or else the current
  // one), each with the folder it was listed in. A folder the user chooses while it talks to the
  // instrument is read after it (StepEnded), and no list read meanwhile steers it.
  struct TChosenFile {
    TksInstrument::TListedFile Listed;
    QString Target; // the name the question gives
    QString Path;   // the name with its folder, for FileDelete
    TksInstrument::TReceiptState State = TksInstrument::rsReceived;
  };
  const QString listedIn = i->FileFolder();
  const auto chosen = [&](int Row) {
    const TDownloadFile f = i->GetFile(Row);
    return TChosenFile{{listedIn, f}, DownloadTargetName(Row), ListedPath(listedIn, f.Name)};
  };
  const QList<int> checked = CheckedRows();
  int files = 0;
  for (int r = 0; r < i->FileCount(); ++r)
    if (!i->GetFile(r).Directory) ++files;
  const int current = Files_Grid->currentRow();
  QList<TChosenFile> picked;
  for (int row : checked)
    picked << chosen(row);
  if (checked.isEmpty() && current >= 0 && current < i->FileCount() && !i->GetFile(current).Directory)
    picked << chosen(current);
  // Clearing everything is offered when files cannot be picked one by one, or when every file is
  // ticked. Answering No to either question falls through to deleting the picked files one by one.
  if (!FFiles_Selectable || (files > 0 && checked.size() == files)) {
    const int a = Dialogs().MessageDlg(u"Delete all files from the Instrument Memory?"_s, mtConfirmation,
                                       Btn(mbNo) | Btn(mbCancel) | Btn(mbAll));
    if (a == mrCancel) return;
    if (a == mrAll) {
      const int b = Dialogs().MessageDlg(
          u"This will erase all files, and cannot be undone\n\nDO YOU WANT TO CONTINUE?"_s, mtWarning, mbYesNoCancel);
      if (b == mrCancel) return;
      if (b == mrYes) {
        // the instrument's list read after the Clear says whether it went
        if (!i->FilesClear(15, 1))
          throw Exception(u"Instrument did not clear its memory"_s +
                          (i->LastError().isEmpty() ? QString() : u"\n\n"_s + i->LastError()));
        FillGrid();
        return;
      }
    }
  }
  // Deleting single files needs a Delete command, pickable files and at least one picked file.
  if (i->LoggerCommands.Delete.Command.isEmpty() || !FFiles_Selectable || picked.isEmpty()) return;
  // A file whose download did not complete, and one no receipt proves is here as received, is
  // named as such: the instrument holds its only copy. "All" never goes past it unasked.
  const QStringList missing = i->MissingFiles();
  // Receipt states are asked for only when the instrument can list files. Otherwise each picked
  // file keeps rsReceived, and only the missing-files list marks a file as unsafe.
  if (!i->LoggerCommands.List.Command.isEmpty()) {
    QList<TksInstrument::TListedFile> listed;
    for (const TChosenFile &f : std::as_const(picked))
      listed << f.Listed;
    const QList<TksInstrument::TReceiptState> states = i->ReceiptStates(listed);
    for (qsizetype k = 0; k < picked.size(); ++k)
      picked[k].State = states.value(k, TksInstrument::rsNever);
  }
  const auto unfinished = [&](const TChosenFile &F) {
    // The missing-files list is compared against the upper-cased last element of the listed name.
    return missing.contains(LastPathElement(F.Listed.File.Name).toUpper());
  };
  const auto never = [&](const TChosenFile &F) { return unfinished(F) || F.State != TksInstrument::rsReceived; };
  const auto question = [&](const TChosenFile &F) {
    QString why;
    if (unfinished(F))
      why = u"This file never arrived whole: its download did not complete, and the instrument holds its only copy."_s;
    else if (F.State == TksInstrument::rsNever) {
      why = u"This file was never received whole from the instrument, which holds its only copy."_s;
      if (const QString note = TksInstrument::ReceiptsSetAsideNote({F.Listed}); !note.isEmpty())
        why += u"\n\n"_s + note;
    }
    else if (F.State == TksInstrument::rsGoneOrChanged)
      why = u"This file was received, but its copy here is gone or changed: the instrument holds its only copy."_s;
    return u"Delete File "_s + Quoted(F.Target) + u" ?"_s + (why.isEmpty() ? QString() : u"\n\n"_s + why);
  };
  // a Delete is told done only by the folder's list read after it: the others are named at the end
  QStringList notDeleted;
  const auto remove = [&](const TChosenFile &F) {
    if (i->FileDelete(F.Path, 15, 1, F.Listed.File.Size)) return true;
    notDeleted << (i->LastError().isEmpty() ? Quoted(F.Target) + u" was not deleted"_s : i->LastError());
    return false;
  };
  const auto tell = [&] {
    if (!notDeleted.isEmpty())
      Dialogs().MessageDlg(u"Not every file was deleted:\n\n"_s + notDeleted.join(u"\n"_s), mtWarning, Btn(mbOK));
  };
  // With nothing ticked, only the current file is offered, with a single Yes/No question.
  if (checked.isEmpty()) {
    const TChosenFile &f = picked.first();
    if (Dialogs().MessageDlg(question(f), never(f) ? mtWarning : mtConfirmation, mbYesNo) == mrYes) {
      remove(f);
      Files_RefreshClick(nullptr);
      tell();
    }
    return;
  }
  bool all = false;
  for (const TChosenFile &f : std::as_const(picked)) {
    // After All, the remaining files are deleted without asking, except files never received
    // whole, which are still asked about one by one. All takes effect only if the file it was
    // answered on was actually deleted.
    if (!all || never(f)) {
      const int a =
          Dialogs().MessageDlg(question(f), never(f) ? mtWarning : mtConfirmation, mbYesNoCancel | Btn(mbAll));
      if (a == mrCancel) {
        // Cancel reports the failures so far and returns without reading the list again.
        tell();
        return;
      }
      if (a == mrNo) continue;
      if (remove(f) && a == mrAll) all = true;
      continue;
    }
    remove(f);
  }
  // The list is read once after all deletes, and that read shows which files are gone.
  Files_RefreshClick(nullptr);
  tell();
}

// ---- metadata ----

void TwizDownload::Metadata_Changed(TObject *) {
  ++FMetadataChanging;
  TFinallyCall done{[&] { --FMetadataChanging; }};
  const int n = FMetadata ? FMetadata->Count() : 0;
  // An empty header still gets one row, whose Value cell reads "No Header Data".
  Metadata_Grid->setRowCount(std::max(1, n));
  for (int r = 0; r < std::max(1, n); ++r)
    for (int c = 0; c < 2; ++c) {
      // Metadata_Cell takes a 1-based row, so r + 1 is passed.
      auto *item = new QTableWidgetItem(Metadata_Cell(c, r + 1));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (c == 1 && Metadata_CanEdit(r)) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      Metadata_Grid->setItem(r, c, item);
    }
}

QString TwizDownload::Metadata_Cell(int Col, int Row) const {
  if (!FMetadata || FMetadata->Count() == 0) return Row == 1 && Col == 1 ? u"No Header Data"_s : QString();
  const int k = Row - 1;
  if (k < 0 || k >= FMetadata->Count()) return QString();
  const QString name = FMetadata->Names(k);
  // Underscores in the tag become spaces, so "Site_Info" is shown as "Site Info".
  if (Col == 0) return QString(name).replace(u'_', u' ').trimmed();
  const QString value = FMetadata->ValueFromIndex(k);
  if (name.compare(u"Latitude"_s, Qt::CaseInsensitive) == 0 || name.compare(u"Longitude"_s, Qt::CaseInsensitive) == 0) {
    double v = 0;
    // A latitude or longitude that is empty, cannot be parsed, or fails to format is shown as
    // stored.
    if (value.trimmed().isEmpty() || !ParseGeodetic(v, value, 3)) return value;
    try {
      const bool latitude = name.compare(u"Latitude"_s, Qt::CaseInsensitive) == 0;
      return FormatGeodetic(v, LatLonMask + (latitude ? u"N"_s : u"E"_s));
    } catch (const Exception &) {
      return value;
    }
  }
  return value;
}

bool TwizDownload::Metadata_CanEdit(int Row) const {
  if (!FMetadata || Row < 0 || Row >= FMetadata->Count()) return false;
  const QString name = FMetadata->Names(Row);
  return name.compare(u"Site_Info"_s, Qt::CaseInsensitive) == 0 ||
         name.compare(u"Latitude"_s, Qt::CaseInsensitive) == 0 ||
         name.compare(u"Longitude"_s, Qt::CaseInsensitive) == 0;
}

void TwizDownload::Metadata_SetCell(int Row, const QString &Value) {
  if (!Metadata_CanEdit(Row)) return;
  const QString name = FMetadata->Names(Row);
  const QString text = Value.trimmed();
  // Site_Info and cleared values are stored as typed, untrimmed. Other values are parsed as a
  // position.
  if (name.compare(u"Site_Info"_s, Qt::CaseInsensitive) == 0 || text.isEmpty()) {
    FMetadata->SetStrings(Row, name + FMetadata->NameValueSeparator() + Value);
  } else {
    // A lone sign is ignored rather than rejected, so a value can still be typed one character at
    // a time.
    if (text == u"-"_s || text == u"+"_s) return; // a sign being typed
    double v = 0;
    if (!ParseGeodetic(v, text, 3)) throw EConvertError(u"Incorrect Geodetic Format: "_s + text);
    // stored as the header shows it, so the downloaded files' logs carry the same position
    const bool latitude = name.compare(u"Latitude"_s, Qt::CaseInsensitive) == 0;
    FMetadata->SetStrings(Row, name + FMetadata->NameValueSeparator() +
                                   FormatGeodetic(v, LatLonMask + (latitude ? u"N"_s : u"E"_s)));
  }
  // The grid is rebuilt under FMetadataChanging, so the reformatted value appears without firing
  // another edit.
  Metadata_Changed(this);
}

// ---- the download ----

bool TwizDownload::ConfirmOverwrite(const QString &Target, int &Answer) {
  // the names the download will write, which the protocols may spell otherwise than the listing
  QStringList copies;
  // Empty local copies are deleted; if one cannot be removed, the file is skipped. Only copies
  // with content need a decision.
  for (const QString &c : LocalDownloadCopies(Target)) {
    if (QFileInfo(c).size() > 0)
      copies << c;
    else if (!QFile::remove(c))
      return false;
  }
  if (copies.isEmpty()) return true;
  // Answer is shared across every file of one download: NoToAll skips the rest, and YesToAll
  // overwrites without asking again.
  if (Answer == mrNoToAll) return false;
  if (Answer != mrYesToAll) {
    Answer = Dialogs().MessageDlg(u"Overwrite File "_s + copies.first() + u'?', mtWarning,
                                  mbYesNoCancel | Btn(mbNoToAll) | Btn(mbYesToAll));
    if (Answer == mrCancel) throw Exception(u"Download Cancelled"_s);
    if (Answer != mrYes && Answer != mrYesToAll) return false;
  }
  // kept aside until the new copy is complete; an earlier backup is never replaced
  for (const QString &c : copies) {
    const QString backup = KeepBackupFile(c);
    if (backup.isEmpty()) throw Exception(u"Unable to move \""_s + c + u"\" to its backup"_s);
    // FBackups holds pairs of entries: each original name is followed by its backup name.
    FBackups << c << backup;
  }
  return true;
}

void TwizDownload::RestoreBackups() {
  for (qsizetype k = 0; k + 1 < FBackups.size(); k += 2)
    if (!QFileInfo::exists(FBackups[k])) MoveFileAs(FBackups[k + 1], FBackups[k]);
  FBackups.clear();
}

bool TwizDownload::Apply() {
  Apply_Instructions->hide();
  Log(this, u"Downloading"_s, QString());
  // Without an interrupt timeout field, the download waits 60.
  const int timeOut = Interrupt_Timeout_Edit ? Interrupt_Timeout_Edit->value() : 60;
  auto *i = Instrument();
  if (!i) return false;
  DisableNavigation();
  // The wizard binds its handler only if none is set, and unbinds it when Apply returns.
  const bool bound = !i->OnFileDownloaded;
  TFinallyCall restore{[&] {
    EnableNavigation();
    if (bound) i->OnFileDownloaded = nullptr;
  }};
  Instrument_Interrupt(this);
  if (bound) i->OnFileDownloaded = TOnDownloadFile(this, &TwizDownload::File_Downloaded);
  const QString folder =
      ExpandDownloadFolder(File_Path->currentText(), File_SubFolder->currentText(), i, windowTitle());
  if (folder.isEmpty()) throw Exception(u"Export Directory not defined"_s);
  ForceDownloadFolder(folder, u"Export"_s);
  FBackups.clear();
  bool ok = false;
  TFinallyCall backups{[&] {
    // If the download does not reach its end, the overwritten copies are restored from their
    // backups.
    if (!ok) RestoreBackups();
    FBackups.clear();
  }};
  // GetFileList disables the grid explicitly when no files were listed. In that case
  // WA_ForceDisabled is set, and the whole memory is downloaded with "*.*".
  if (FFiles_Selectable && !Files_Grid->testAttribute(Qt::WA_ForceDisabled)) {
    const bool fileNo = i->LoggerCommands.Download.Command.contains(u"%FILENO%"_s, Qt::CaseInsensitive);
    const QString ext = TrimChars(i->LoggerCommands.DefaultExt, u"."_s);
    QString spec;
    int answer = mrNone;
    for (int row : CheckedRows()) {
      const TDownloadFile f = i->GetFile(row);
      QString target = DownloadTargetName(row);
      if (const QString why = UnsafeInstrumentName(target, false); !why.isEmpty()) throw Exception(why);
      if (fileNo) {
        QString name = target;
        const QString desc = f.Description.trimmed();
        if (!desc.isEmpty()) name += u' ' + desc;
        name = MakeSafeFileName(name + u'.' + ext);
        // Instruments that download by number get entries of the form number=name;, numbered from
        // 1. For example, row 2 named FILE_003 with extension BIN gives "3=FILE_003.BIN;" if the
        // name needs no change.
        if (ConfirmOverwrite(folder + name, answer)) spec += QString::number(row + 1) + u'=' + name + u';';
      } else {
        const QString name = MakeSafeFileName(target);
        // Instruments that download by name get entries of the form name|size;.
        if (ConfirmOverwrite(folder + name, answer)) spec += name + u'|' + QString::number(f.Size) + u';';
      }
    }
    // Every ticked file was declined for overwriting, so nothing is left to download.
    if (spec.isEmpty()) throw Exception(u"No files to download "_s + Quoted(spec));
    if (!i->FileDownload(folder, spec, timeOut, FMetadata.get(), false))
      throw Exception(u"Failed to download "_s + Quoted(spec));
  } else if (!i->FileDownload(folder, u"*.*"_s, timeOut, FMetadata.get(), false)) {
    throw Exception(u"Failed to download data"_s);
  }
  ok = true;
  // Returns false even after a successful download, so the wizard stays open.
  return false; // the wizard stays open
}

void TwizDownload::File_Downloaded(TObject *, const QString &FileName, int ErrorCode, int FileIndex, int FileCount) {
  Log(this, u"Translating "_s + QFileInfo(FileName).fileName(), u"%1 of %2"_s.arg(FileIndex + 1).arg(FileCount));
  // The wizard's own OnFileDownloaded handler, if set, takes each file. Otherwise a file ending in
  // .bin that arrived without an error code is translated here.
  if (OnFileDownloaded)
    OnFileDownloaded(this, FileName, ErrorCode, FileIndex, FileCount);
  else if (ErrorCode == 0 && FileName.endsWith(u".bin"_s, Qt::CaseInsensitive))
    TranslateDownloadedFiles(FileName, QString());
}
