// Quillet's main window: creation, the files panel, the background loader, the active file and
// the record selection that every child window follows.
#include "Quillet_Forms.h"
#include "CmdLine.h"
#include "Contnrs.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "Quillet_Forms_internal.h"
#include "Ribbon.h"
#include "ksChartForm.h"
#include "ksCommon.h"
#include "ksFileMenu.h"
#include "ksInstruments.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "tqProgressForms.h"
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Project files carry their own names: a "\" in one is part of it (stored names with "\" for a
// separator are read when the workspace is).
QString FileIdentity(const QString &Name) {
  // canonicalFilePath() resolves links and is empty for a file that does not exist, so a missing
  // file falls back to its cleaned absolute path. For example, "data/../a.ksd" and "a.ksd" give
  // the same identity when run from the same folder.
  const QFileInfo info(Name);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Names a workspace, template or chart file, which the main window's own opening reads.
bool IsWorkspaceName(const QString &FileName) {
  // Only the text after the last dot counts, trimmed and lowercased, so "Plan.KSW" matches; names
  // with any of these four endings go wholly to the base class's opening.
  const QString ext = QFileInfo(FileName).suffix().trimmed().toLower();
  return ext == u"ksw"_s || ext == u"kst"_s || ext == u"ksc"_s || ext == u"xml"_s;
}
} // namespace

// Two names are the same file when their identities match, even if one is relative or runs through
// a link. The comparison itself is case-sensitive.
bool SameFileName(const QString &A, const QString &B) { return FileIdentity(A) == FileIdentity(B); }

// ---- construction ----

TfrmQuilletMain::TfrmQuilletMain(QWidget *parent) : TCustomMainForm(parent) {
  setObjectName(u"frmQuilletMain"_s);
  // The files panel has to exist before the ribbon parts are built, because BuildRibbonParts
  // connects the files list's context menu signal to Files_Menu.
  BuildFilesPanel();
  BuildRibbonParts();
  BuildRecordingPages();
  // The status bar's last panel carries progress.
  FProgress = new QProgressBar(statusBar());
  FProgress->setObjectName(u"Progress"_s);
  FProgress->setTextVisible(true);
  FProgress->setMaximumHeight(statusBar()->sizeHint().height());
  FProgress->hide();
  statusBar()->addWidget(FProgress, 1);
}

TfrmQuilletMain::~TfrmQuilletMain() {
  // the port box loses its focus as the window goes: that is no port change
  if (Instrument_Port && Instrument_Port->lineEdit()) Instrument_Port->lineEdit()->disconnect(this);
  // A rapid download may still run below this call (the window closed during one of its waits):
  // it ends with its instrument and must not reach this window meanwhile.
  if (auto *i = dynamic_cast<TksInstrument *>(CurrentInstrument()); i && i->OnFileDownloaded.Data() == this)
    i->OnFileDownloaded = nullptr;
  // The rapid logs are windows of their own; one still writing (a rapid operation on the
  // stack) is only hidden.
  if (FRapid_Log) FRapid_Logs->Old.push_back(FRapid_Log);
  // Logs already destroyed read as null through their QPointer and are skipped.
  for (QPointer<TProgressLog> &log : FRapid_Logs->Old)
    if (log) log->hide();
  FRapid_Logs->Free();
  // The single-shot loader must not fire Files_Load on a window that is being torn down.
  if (FFiles_Timer) FFiles_Timer->stop();
  // Without this, deleting children and files below would call Files_Change on a half-destroyed
  // window.
  if (FFiles) FFiles->SetOnChange({});
  // A recording still running lets go of its data file, written out, before the files go.
  if (FRecording_Packet) FRecording_Packet->SetActiveFile(nullptr);
  // Child windows let go of the files before the files go.
  for (TCustomChildForm *c : Children())
    delete c;
  // The selection is released before the list that holds the files it points to.
  FFiles_Selected.reset();
  FFiles.reset();
  // These files were extracted from FFiles while their loads ran, so resetting FFiles does not
  // free them; this window frees them itself.
  for (TksFile *f : FRemoved)
    delete f;
  FRemoved.clear();
}

void TfrmQuilletMain::BuildFilesPanel() {
  Files_Panel = new QWidget(this);
  Files_Panel->setObjectName(u"Files_Panel"_s);
  auto *v = new QVBoxLayout(Files_Panel);
  v->setContentsMargins(0, 0, 0, 0);
  auto *split = new QSplitter(Qt::Vertical, Files_Panel);
  split->setObjectName(u"Files_Splitter"_s);
  v->addWidget(split);

  // Column 0 holds the row check boxes and columns 1 to 4 hold File, Date, Size and Path (see
  // Files_List_Get). One header row plus one data row is the least the grid ever shows.
  Files_List = new TtqGrid(split);
  Files_List->setObjectName(u"Files_List"_s);
  Files_List->SetFixedCols(0);
  Files_List->SetFixedRows(1);
  Files_List->SetColCount(5);
  Files_List->SetRowCount(2);
  // goRowMoving lets the user drag rows; Files_List_Moved keeps the files' order in step with the
  // grid.
  Files_List->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goRowSelect |
                         goRowMoving | goDrawFocusSelected);
  Files_List->SetReadOnly(true);
  // A row's check box marks its file as part of the chart selection (see Files_List_Checked).
  Files_List->SetCheckboxes(gsRows);
  // The width is the check box plus its padding on both sides plus 2 pixels. FitFilesPanel leaves
  // this column alone because it has no text.
  Files_List->SetColWidths(0, Files_List->CheckSize().width() + 2 * Files_List->CheckPadding() + 2);
  Files_List->SetOnGetCell(TGetEditEvent(this, &TfrmQuilletMain::Files_List_Get));
  Files_List->SetOnSelectCell(TSelectCellEvent(this, &TfrmQuilletMain::Files_List_Select));
  Files_List->SetOnRowChecked(TOnRowChecked(this, &TfrmQuilletMain::Files_List_Checked));
  Files_List->SetOnRowMoved(TMovedEvent(this, &TfrmQuilletMain::Files_List_Moved));
  // A right click first selects the row under the pointer, so the menu acts on it. A click on the
  // row of the file shown turns to it again: missing before, it is looked for again.
  Files_List->SetOnMouseDown(
      TGridMouseEvent::Bind(this, [this](TObject *, Qt::MouseButton b, Qt::KeyboardModifiers, bool, int x, int y) {
        int c = -1, r = -1;
        // Clicks outside any cell, and clicks on the header row, do nothing here.
        if (!Files_List->MouseToCell(x, y, c, r) || r < Files_List->FixedRows()) return;
        // Files_Remove_Execute acts on the current row when fewer than two rows are selected, so
        // the menu then acts on the row that was clicked.
        if (b == Qt::RightButton) Files_List->SetRow(r);
        // Rearm does something only for a file that is passed over as missing; for a loaded file
        // the click changes nothing here.
        if (TksFile *file = FFiles ? FFiles->Items(r - Files_List->FixedRows()) : nullptr;
            b == Qt::LeftButton && file && file == FShownFile)
          Rearm(file);
      }));
  Files_List->setContextMenuPolicy(Qt::CustomContextMenu);

  Files_Pages = new QTabWidget(split);
  Files_Pages->setObjectName(u"Files_Pages"_s);
  Files_Pages->setTabPosition(QTabWidget::South);
  // Both tabs stay in view in the narrow panel.
  Files_Pages->setUsesScrollButtons(false);
  Files_Pages->setElideMode(Qt::ElideRight);
  // Each info grid is read-only, with one header row and a last column that stretches.
  // File_Refresh sets its row count from the active file.
  auto grid = [this](const QString &Name, int Cols, TGetEditEvent Get) {
    auto *g = new TtqGrid(Files_Pages);
    g->setObjectName(Name);
    g->SetFixedCols(0);
    g->SetFixedRows(1);
    g->SetColCount(Cols);
    g->SetRowCount(2);
    g->SetReadOnly(true);
    g->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRowSelect);
    g->SetStretchLastColumn(true);
    g->SetOnGetCell(std::move(Get));
    return g;
  };
  // The four columns are No, Name, Units and Type (see Columns_Grid_GetCell).
  Columns_Grid = grid(u"Columns_Grid"_s, 4, TGetEditEvent(this, &TfrmQuilletMain::Columns_Grid_GetCell));
  Metadata_Grid = grid(u"Metadata_Grid"_s, 2, TGetEditEvent(this, &TfrmQuilletMain::Metadata_Grid_GetCell));
  Files_Pages->addTab(Columns_Grid, tr("Columns"));
  Files_Pages->addTab(Metadata_Grid, tr("Metadata"));
  Files_Pages->setCurrentWidget(Metadata_Grid);
  // The files list gets three parts of the height and the info tabs get two.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  // The panel goes left of the child-window pages, with a splitter between.
  auto *central = centralWidget();
  // This relies on the central widget's layout being a QVBoxLayout that holds Pages(). The
  // splitter takes the pages' old index, so widgets above or below them keep their order.
  auto *layout = qobject_cast<QVBoxLayout *>(central->layout());
  const int at = layout->indexOf(Pages());
  layout->removeWidget(Pages());
  FSplitter = new QSplitter(Qt::Horizontal, central);
  FSplitter->setObjectName(u"Files_Panel_Splitter"_s);
  FSplitter->addWidget(Files_Panel);
  FSplitter->addWidget(Pages());
  FSplitter->setStretchFactor(1, 1);
  // The panel starts at 156 pixels, the same floor that FitFilesPanel uses. QSplitter shares out
  // the actual width in these proportions.
  FSplitter->setSizes({156, 1000});
  layout->insertWidget(at, FSplitter, 1);
  // The filter keeps the backstage over the splitter and refits the panel whenever the splitter
  // resizes (see eventFilter).
  FSplitter->installEventFilter(this);
  // Once the user sizes the panel, the program leaves its width alone.
  connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FPanelSized = true; });
}

// Every column as wide as its widest text, so nothing in the panel is cut; the panel widens to
// show the file names, the columns and metadata and both tabs whole, up to a third of the window.
void TfrmQuilletMain::FitFilesPanel() {
  if (!FSplitter) return;
  // Columns without text (the check boxes) keep their width.
  auto fit = [](TtqGrid *Grid, int Cols) {
    const QFontMetrics fm(Grid->font());
    int total = 0;
    for (int c = 0; c < Grid->ColCount(); ++c) {
      int text = 0;
      for (int r = 0; r < Grid->RowCount(); ++r)
        text = std::max(text, fm.horizontalAdvance(Grid->Cells(c, r)));
      // The width is set only when it differs, to avoid needless relayouts on every refresh.
      if (text > 0 && text + Grid->CellMargin() + 12 != Grid->ColWidths(c))
        Grid->SetColWidths(c, text + Grid->CellMargin() + 12);
      if (c < Cols) total += Grid->ColWidths(c);
    }
    // Room for the frames of the grid and of the page it stands on, and a vertical scroll bar.
    return total + 2 * Grid->frameWidth() + Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10;
  };
  // Of the files list, the file name must show; date, size and folder may scroll.
  const int need =
      std::max({156, fit(Files_List, 2), fit(Columns_Grid, Columns_Grid->ColCount()),
                fit(Metadata_Grid, Metadata_Grid->ColCount()), Files_Pages->tabBar()->sizeHint().width() + 4});
  // Columns are still fitted after the user has dragged the splitter; only the splitter position
  // is left alone.
  if (FPanelSized) return;
  // The needed width is capped at a third of the window, but never drops below 156. For example, a
  // window 900 wide with a need of 400 gives a target of min(400, max(156, 300)) = 300.
  const int target = std::min(need, std::max(156, width() / 3));
  const QList<int> sizes = FSplitter->sizes();
  // The panel is only ever widened, never narrowed. The pages keep the rest of the width, at least
  // 1 pixel.
  if (sizes.size() == 2 && sizes[0] < target) FSplitter->setSizes({target, std::max(1, sizes[0] + sizes[1] - target)});
}

void TfrmQuilletMain::AddActions(std::initializer_list<TActionDef> Defs, const std::function<void(QAction *)> &Update,
                                 const std::function<void(QAction *, const TActionDef &)> &Placed) {
  for (const TActionDef &d : Defs) {
    // Each action runs its member function with this window as the sender. Update decides whether
    // the action is enabled.
    QAction *a = Actions()->Add(
        QString::fromLatin1(d.Name), d.Caption, [this, fn = d.Execute](QAction *) { (this->*fn)(this); }, Update);
    // A theme icon is used only when Actions()->Add gave the action none.
    if (a->icon().isNull()) a->setIcon(QIcon::fromTheme(QString::fromLatin1(d.Icon)));
    a->setCheckable(d.Checkable);
    if (Placed) Placed(a, d);
  }
}

void TfrmQuilletMain::BuildRibbonParts() {
  // All the file actions share Files_Update for their enabled state.
  auto update = [this](QAction *a) { Files_Update(a); };
  AddActions({
      {"Files_Add", tr("Add\nFiles"), &TfrmQuilletMain::Files_Add_Execute, "list-add"},
      {"Files_Remove", tr("Remove"), &TfrmQuilletMain::Files_Remove_Execute, "list-remove"},
      {"Files_RemoveAll", tr("Remove All"), &TfrmQuilletMain::Files_RemoveAll_Execute, "edit-clear-all"},
      {"Files_SelectAll", tr("Select All"), &TfrmQuilletMain::Files_SelectAll_Execute, "edit-select-all"},
      {"Files_SelectNone", tr("Select None"), &TfrmQuilletMain::Files_SelectNone_Execute, "edit-select-none"},
      {"Files_Up", tr("Up"), &TfrmQuilletMain::Files_Up_Execute, "go-up"},
      {"Files_Down", tr("Down"), &TfrmQuilletMain::Files_Down_Execute, "go-down"},
      {"Export_Data", tr("Export"), &TfrmQuilletMain::Export_Data_Execute, "document-export"},
             },
             update);
  auto act = [this](const char *n) { return Action(QString::fromLatin1(n)); };
  TRibbonGroup *files = HomePage()->AddGroup(u"Files_Toolbar"_s, tr("Files"));
  files->AddLargeButton(act("Files_Add"));
  files->AddSmallButton(act("Files_Up"));
  files->AddSmallButton(act("Files_Down"));
  files->AddSmallButton(act("Files_Remove"));
  files->NewColumn();
  files->AddSmallButton(act("Files_SelectAll"));
  files->AddSmallButton(act("Files_SelectNone"));
  files->AddSmallButton(act("Files_RemoveAll"));
  TRibbonGroup *data = HomePage()->AddGroup(u"Data_Toolbar"_s, tr("Data"));
  data->AddLargeButton(act("Export_Data"));

  Files_Menu = new QMenu(this);
  Files_Menu->setObjectName(u"Files_Menu"_s);
  Files_Menu->addAction(act("Files_Add"));
  Files_Menu->addAction(act("Files_Remove"));
  Files_Menu->addAction(act("Files_RemoveAll"));
  Files_Menu->addSeparator();
  Files_Menu->addAction(act("Files_SelectAll"));
  Files_Menu->addAction(act("Files_SelectNone"));
  Files_Menu->addSeparator();
  Files_Menu->addAction(act("Files_Up"));
  Files_Menu->addAction(act("Files_Down"));
  // The point is mapped through the list's viewport to screen coordinates before the menu pops up.
  connect(Files_List, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &p) { Files_Menu->popup(Files_List->viewport()->mapToGlobal(p)); });

  // The filter bar on the Chart page.
  FChartPage = Toolbar()->AddPage(u"Chart"_s, tr("Chart"));
  BuildFilterBar();
  BuildInstrumentPage();
}

// ---- lifecycle ----

void TfrmQuilletMain::FormCreate(TObject *Sender) {
  // This lets dragEnterEvent and dropEvent receive dropped files.
  setAcceptDrops(true);
  SetAllowNoChildren(true);
  FFiles_Selected = std::make_unique<TComponentList>(false);
  FFiles = std::make_unique<TksFiles>(this);
  // Every change to the file list comes back through Files_Change.
  FFiles->SetOnChange(TNotifyEvent::Bind(this, [this](TObject *s) { Files_Change(s); }));
  FFiles_DateTime.Clear();
  FFiles_Depth.Clear();
  // Recording starts from default packet details and the default file naming; the command line and
  // workspaces may change them later.
  FRecording_Details.Packet = TksPacketDetails();
  FRecording_Details.FileNaming = DefaultFileNaming;
  // The base class's FormCreate runs only after the file list and its handler exist.
  TCustomMainForm::FormCreate(Sender);
  MirrorTerminalPort();
  Step([this] { SetInstrument(new TksInstrument(this)); });
}

void TfrmQuilletMain::FormShow(TObject *Sender) {
  // The base class's Instrument toolbar leads the Instrument page.
  if (auto *tools = findChild<TRibbonGroup *>(u"Instrument_Toolbar"_s); tools && FInstrumentPage)
    FInstrumentPage->InsertGroup(0, tools);
  // The Terminal page, shown with a terminal window, sits by the Instrument page: the same port.
  if (FInstrumentPage) {
    const int at = Toolbar()->IndexOfPage(FInstrumentPage);
    // The Terminal page ends up directly after the Instrument page whichever side it starts on.
    // With [Terminal, Instrument, X], at is 1 and the result is [Instrument, Terminal, X]. With
    // [Instrument, X, Terminal], at is 0 and the move goes to 1.
    Toolbar()->MovePage(TerminalPage(), Toolbar()->IndexOfPage(TerminalPage()) < at ? at : at + 1);
  }
  // FShown is set before the base class's FormShow runs.
  FShown = true;
  TCustomMainForm::FormShow(Sender);
  // Files_Change gets a null sender here, so the first fill of the list does not mark the project
  // modified.
  Step([this] { Files_Change(nullptr); });
  Step([this] { ApplyCommandLine(); });
  Step([this] {
    if (TCustomChildForm *c = ActiveChild())
      c->FormUpdate(this);
    else
      Child_Update(nullptr);
  });
}

void TfrmQuilletMain::ApplyCommandLine() {
  bool autoConnect = false;
  QString port;
  TRecordingDetails &d = FRecording_Details;
  // the options, a terminal window when asked, and the named files
  if (!ParseCommandLine(autoConnect, port, d.FileNaming, d.Packet, d.TimeStamp)) return;
  CommandLinePort(CurrentInstrument(), port, autoConnect);
  // A command line that enables packets starts recording to a file straight away.
  if (d.Packet.Enabled) StartRecordingFile(true);
  // An automatic connection with no window open gets a table window to show the incoming data.
  if (autoConnect && !ActiveChild()) New_Table_Execute(nullptr);
}

void TfrmQuilletMain::ActionsUpdate(TObject *Sender) {
  TCustomMainForm::ActionsUpdate(Sender);
  // Only one terminal window may exist at a time: New_Terminal stays disabled while FTerminal is
  // set.
  if (QAction *a = Action(u"New_Terminal"_s)) a->setEnabled(!FTerminal);
}

TCustomChildForm *TfrmQuilletMain::CreateChild(const TChildFormClass &FormClass, const QString &Caption) {
  TCustomChildForm *form = TCustomMainForm::CreateChild(FormClass, Caption);
  if (!form) return form;
  // Every child reports its record selections to Select_Record, which passes them on to the other
  // children, and reports progress to ShowProgress.
  form->SetOnSelect(TOnSelectRecord(this, &TfrmQuilletMain::Select_Record));
  form->SetOnProgress(TProgressEvent(
      [this](TObject *s, const QString &d, int i, int n, TProgressOptions o) { return ShowProgress(s, d, i, n, o); }));
  if (IsTerminalWindow(form)) FTerminal = form;
  return form;
}

void TfrmQuilletMain::Notification(TComponent *AComponent, TOperation Operation) {
  TCustomMainForm::Notification(AComponent, Operation);
  // Only removals are passed to the recording part.
  if (Operation == opRemove) Recording_Notification(AComponent);
}

// The pages sit in the splitter beside the files panel: their own place is the splitter's.
QRect TfrmQuilletMain::FileMenuArea() const { return FSplitter ? FSplitter->geometry() : TCustomMainForm::FileMenuArea(); }

bool TfrmQuilletMain::eventFilter(QObject *watched, QEvent *event) {
  // The base class's result is returned unchanged, so this filter only watches events and never
  // consumes them.
  const bool result = TCustomMainForm::eventFilter(watched, event);
  // The backstage covers the files panel as well as the pages.
  if ((watched == Pages() || watched == FSplitter) &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move))
    if (FSplitter && FileMenu()) FileMenu()->setGeometry(FileMenuArea());
  if (watched == FSplitter && event->type() == QEvent::Resize) FitFilesPanel();
  return result;
}

// ---- the project ----

TksFile *TfrmQuilletMain::FindFile(const QString &FileName) const {
  // The search runs from the last file to the first, so among duplicates the most recently added
  // entry wins. Each comparison resolves the file's identity on disk.
  if (!FFiles) return nullptr;
  const QString id = FileIdentity(FileName);
  for (int i = FFiles->Count() - 1; i >= 0; --i)
    if (TksFile *f = FFiles->Items(i); f && FileIdentity(f->FileName()) == id) return f;
  return nullptr;
}

TksFile *TfrmQuilletMain::AddFile(const QString &sFileName) {
  // A list of names; a ";" inside the name of a file that exists is part of that name.
  if (sFileName.contains(u';') && !QFileInfo::exists(sFileName)) {
    TStringList parts;
    SplitText(sFileName, &parts, TSysCharSet{u';'}, u'"');
    TksFile *result = nullptr;
    for (int i = 0; i < parts.Count(); ++i)
      if (!parts.Strings(i).trimmed().isEmpty()) result = AddProjectFile(parts.Strings(i).trimmed());
    return result;
  }
  return AddProjectFile(sFileName);
}

TksFile *TfrmQuilletMain::AddProjectFile(const QString &sFileName) {
  // A blank name, or no file list, gives null.
  if (sFileName.trimmed().isEmpty() || !FFiles) return nullptr;
  // A name already in the project returns its existing file instead of adding a second entry.
  TksFile *file = FindFile(sFileName);
  if (file)
    Rearm(file); // named again: missing before, it is looked for again
  else
    file = FFiles->Add(QFileInfo(sFileName).absoluteFilePath());
  // The terminal does not count as a data window.
  int others = 0;
  for (TCustomChildForm *c : Children())
    if (c != FTerminal) ++others;
  // The first file added with no data window open gets a table window. DropFiles keeps
  // FFiles_Loading up to suppress this for each file and opens one table at the end instead.
  if (FFiles_Loading == 0 && others == 0) New_Table_Execute(file);
  return file;
}

int TfrmQuilletMain::AddFile(TksFile *Value) {
  // The result is the file's index in the list, or -1 when there is nothing to add.
  if (!Value || !FFiles) return -1;
  if (const int i = FFiles->IndexOf(Value); i >= 0) return i;
  // Another entry for the same file on disk is returned, and Value is not added. Files without a
  // name skip this check.
  if (TksFile *same = FindFile(Value->FileName()); same && !Value->FileName().isEmpty()) return FFiles->IndexOf(same);
  return FFiles->Add(Value);
}

void TfrmQuilletMain::OpenFile(TObject *Sender, const QString &FileName) {
  // The base class opens the file first. Workspace, template and chart names are handled entirely
  // there.
  TCustomMainForm::OpenFile(Sender, FileName);
  if (IsWorkspaceName(FileName)) return;
  // The data file opened, or the one made beside a raw download, becomes the active file.
  const QFileInfo info(FileName);
  TksFile *file = FindFile(FileName);
  // A download saves a raw file next to its .ksd data file. For example, "/d/run1.raw" finds
  // "/d/run1.ksd".
  if (!file) file = FindFile(info.path() + u'/' + info.completeBaseName() + u".ksd"_s);
  const QString ext = info.suffix().trimmed().toLower();
  // Only .ksd, .txt and .csv names are added to the project. For any other unmatched name, file
  // stays null and ShowOpenedFile does nothing.
  if (!file && (ext == u"ksd"_s || ext == u"txt"_s || ext == u"csv"_s)) file = AddFile(FileName);
  ShowOpenedFile(file);
}

void TfrmQuilletMain::ShowOpenedFile(TksFile *File) {
  if (!File) return;
  // While recording the windows stay on the live data: the file waits in the list.
  if (TksFile *live = LiveFile(); live && File != live) return;
  SetActiveFile(File);
}

void TfrmQuilletMain::DropFiles(const QStringList &Names) {
  QStringList names = Names;
  // Sorting and removing duplicates opens each file once, in name order.
  names.sort();
  names.removeDuplicates();
  TksFile *last = nullptr;
  for (const QString &name : std::as_const(names)) {
    // TCount scopes FFiles_Loading around each open. While it is up, AddProjectFile opens no
    // table, and the background loader and SetActiveFile start no loads.
    TCount loading(FFiles_Loading);
    OpenFile(this, name);
    // A workspace opening does not make its active file the one that is shown afterwards.
    if (!IsWorkspaceName(name)) last = GetActiveFile();
  }
  if (!last) return;
  int others = 0;
  for (TCustomChildForm *c : Children())
    if (c != FTerminal) ++others;
  // A single table window is opened for the whole drop, on the last file.
  if (others == 0) New_Table_Execute(last);
  ShowOpenedFile(last);
}

void TfrmQuilletMain::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmQuilletMain::dropEvent(QDropEvent *event) {
  QStringList names;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  event->acceptProposedAction();
  // The drop's own handler returns at once; the files open after it.
  QTimer::singleShot(0, this, [this, names] { Guarded([&] { DropFiles(names); }); });
}

// ---- background loader ----

void TfrmQuilletMain::StartFilesTimer(int Interval) {
  // The timer is created on first use and is single-shot. Every call restarts it, so repeated
  // calls within the interval postpone the load.
  if (!FFiles_Timer) {
    FFiles_Timer = new QTimer(this);
    FFiles_Timer->setObjectName(u"Files_Timer"_s);
    FFiles_Timer->setSingleShot(true);
    connect(FFiles_Timer, &QTimer::timeout, this, [this] { Guarded([this] { Files_Load(nullptr); }); });
  }
  FFiles_Timer->stop();
  FFiles_Timer->setInterval(Interval);
  // An interval of zero or less only stops the timer.
  if (Interval > 0) FFiles_Timer->start();
}

void TfrmQuilletMain::Files_Load(TObject *) {
  if (FFiles_Timer) FFiles_Timer->stop();
  // The call returns while the window closes, while a load is already running (progress handling
  // can re-enter here), or when there is no file list.
  if (Closing() || FFiles_Loading > 0 || !FFiles) return;
  // A load can run long enough for the window to be closed and destroyed; self turns null then,
  // and the call stops.
  QPointer<TfrmQuilletMain> self(this);
  TksFile *active = GetActiveFile();
  // Loading goes in this order: the active file first, then the checked rows in grid order, then
  // any file in list order.
  if (active && !active->State().testFlag(ksLoaded) && !PassedOver(active)) {
    LoadProjectFile(active);
    if (!self) return;
  } else {
    // Files in the chart selection load before the rest.
    for (int r = Files_List->FixedRows(); r < Files_List->RowCount(); ++r) {
      if (!Files_List->RowChecked(r)) continue;
      const bool loaded = LoadProjectFileAt(r - Files_List->FixedRows()) != nullptr;
      if (!self) return;
      if (loaded) {
        // After one load the timer is started again, so the window handles events before the next
        // file loads.
        StartFilesTimer(200);
        return;
      }
    }
  }
  // The list is checked again on each pass because a load can remove files. After the active file
  // loads, this loop still takes the first unloaded file.
  for (int i = 0; FFiles && i < FFiles->Count(); ++i) {
    const bool loaded = LoadProjectFileAt(i) != nullptr;
    if (!self) return;
    if (loaded) {
      StartFilesTimer(200);
      return;
    }
  }
}

TksFile *TfrmQuilletMain::LoadProjectFileAt(int Index) {
  // Null means nothing was taken from this slot: the index is out of range, the window is closing,
  // or the file is loaded, loading or passed over.
  if (!FFiles || Index < 0 || Index >= FFiles->Count() || Closing()) return nullptr;
  TksFile *file = FFiles->Items(Index);
  if (!file || file->State().testFlag(ksLoaded) || file->State().testFlag(ksLoading) || PassedOver(file)) return nullptr;
  return LoadProjectFile(file);
}

bool TfrmQuilletMain::PassedOver(const TksFile *File) const {
  // A passed-over file was refused once and is skipped until it is rearmed.
  return std::find(FFiles_Missing.begin(), FFiles_Missing.end(), File) != FFiles_Missing.end();
}

// A missing file the user turns to again is looked for again.
void TfrmQuilletMain::Rearm(TksFile *File) {
  // Only a passed-over file is rearmed. The timer is not started while a load runs, because that
  // load's own caller carries on afterwards.
  if (!File || !PassedOver(File)) return;
  std::erase(FFiles_Missing, File);
  if (FFiles_Loading == 0) StartFilesTimer(200);
}

TksFile *TfrmQuilletMain::LoadProjectFile(TksFile *File) {
  if (!File) return nullptr;
  QPointer<TfrmQuilletMain> self(this);
  // A non-empty FileRefusal text means the file is refused and is not loaded.
  if (const QString why = FileRefusal(File->FileName()); !why.isEmpty()) {
    // Said once and passed over (it stays in the list with the reason), so the files after it load;
    // not marked loaded: activated or selected again, it is looked for again.
    if (!PassedOver(File)) FFiles_Missing.push_back(File);
    // The reason shows in the Date column of the files list (see Files_List_Get).
    File->SetLoadFailure(why);
    File_Refresh(nullptr);
    const QString name = QFileInfo(File->FileName()).absoluteFilePath();
    // A name already listed in FFiles_Told is removed from it and no message appears, so each
    // entry there silences exactly one message.
    if (FFiles_Told.removeAll(name) == 0)
      MessageDlg(u"File \""_s + File->FileName() + u"\" "_s + why, mtError, Btn(mbOK));
    // A refused file still counts as a step, so Files_Load restarts the timer and then skips this
    // file. Null is returned if the window went away during the message.
    return self ? File : nullptr;
  }
  File->SetLoadFailure(QString());
  TksFile *result = File;
  {
    // The load shows progress and lets the user work; the user may remove the file (it is then
    // freed here, once its load has returned) or close the window meanwhile.
    struct TEnd {
      TfrmQuilletMain *Form;
      QPointer<TfrmQuilletMain> &Self;
      TksFile *File;
      ~TEnd() {
        if (!Self) return;
        --Form->FFiles_Loading;
        // DropFile parks a file removed during its load in FRemoved; it is deleted here, and the
        // grids are refreshed with no file.
        auto removed = std::find(Form->FRemoved.begin(), Form->FRemoved.end(), File);
        if (removed != Form->FRemoved.end()) {
          Form->FRemoved.erase(removed);
          delete File;
          Guarded([this] { Form->File_Refresh(nullptr); });
          return;
        }
        // Passing the file lets File_Refresh update the windows that show it.
        Guarded([this] { Form->File_Refresh(File); });
      }
    } end{this, self, File};
    // The count goes up only after TEnd exists, so it always comes down again.
    ++FFiles_Loading;
    try {
      File->Load([this, self](TObject *s, const QString &d, int i, int n, TProgressOptions o) {
        // Once the window is gone, the callback reports false instead of calling into it.
        return self ? ShowProgress(s, d, i, n, o) : false;
      });
    } catch (const EAbort &) {
      throw;
    } catch (const Exception &e) {
      File->SetLoadFailure(e.Message());
      throw;
    }
    if (!self) return nullptr;
    // The file was removed while it loaded. TEnd frees it as the block ends.
    if (std::find(FRemoved.begin(), FRemoved.end(), File) != FRemoved.end()) return nullptr;
    // The new file takes the current filters and widens the project's date and depth ranges.
    File->SetFilters(FFilters);
    WidenRanges(File);
    if (TksColumn *id = File->FileIDColumn()) {
      const TksColumnStatistics s = File->GetStatistics(id);
      // A file-ID column with more than one value (Max > Min) means several files were recorded in
      // one. The split is offered only in DebugMode.
      if (s.Count > 0 && s.Max > s.Min && DebugMode &&
          MessageDlg(u"Multiple Files detected.  Do you want to split them?"_s, mtInformation, mbYesNo) == mrYes) {
        if (!self) return nullptr;
        QString names;
        SplitTextFileByFileID(File->FileName(), names, {});
        // The split files come back as one name text; AddFile adds each of them, and the last one
        // takes the place of this file.
        if (TksFile *split = AddFile(names)) result = split;
      }
    }
  }
  // This runs outside the block, so TEnd has already taken the file off the loading count before
  // the original file is dropped.
  if (result != File && self && FFiles && FFiles->IndexOf(File) >= 0) DropFile(File);
  return result;
}

void TfrmQuilletMain::WidenRanges(TksFile *File) {
  // A file with no values in a column leaves that range as it was.
  if (TksColumn *c = File->DateTimeColumn()) {
    const TksColumnStatistics s = File->GetStatistics(c);
    if (s.Count > 0) {
      FFiles_DateTime.Add(s.Min);
      FFiles_DateTime.Add(s.Max);
    }
  }
  if (TksColumn *c = File->DepthColumn()) {
    const TksColumnStatistics s = File->GetStatistics(c);
    if (s.Count > 0) {
      FFiles_Depth.Add(s.Min);
      FFiles_Depth.Add(s.Max);
    }
  }
}

// ---- active file ----

int TfrmQuilletMain::CurrentIndex() const { return std::max(0, Files_List->Row() - Files_List->FixedRows()); }

// The current grid row is the active file; the header row maps to the first file.
TksFile *TfrmQuilletMain::GetActiveFile() {
  if (!FFiles || !Files_List) return nullptr;
  return FFiles->Items(CurrentIndex());
}

void TfrmQuilletMain::SetActiveFile(TksFile *File) {
  // Turning to a different file rearms it, so a file that was missing is looked for again.
  if (File != FShownFile) Rearm(File);
  FShownFile = File;
  // Every child switches, including to null.
  for (TCustomChildForm *c : Children())
    c->SetDataFile(File);
  if (File && FFiles_Loading == 0 && !File->State().testFlag(ksLoaded)) StartFilesTimer(200);
  if (File && FFiles) {
    // AddFile puts the file into the list if it is not there yet and gives back its row.
    const int index = AddFile(File);
    if (index >= 0) {
      const int row = index + Files_List->FixedRows();
      {
        // FFiles_Selecting keeps Files_List_Checked from reacting to the check set here. While a
        // chart selection exists, the active file joins it.
        TCount selecting(FFiles_Selecting);
        const bool check = FFiles_Selected->Count() > 0;
        Files_List->SetRowChecked(row, check);
        if (check) SelectFile(File);
      }
      if (Files_List->Row() != row) {
        // FActivating keeps Files_List_Select from starting a second SetActiveFile.
        TCount activating(FActivating);
        Files_List->SetRow(row);
      }
    }
  }
  File_Refresh(nullptr);
}

void TfrmQuilletMain::Files_List_Select(TObject *Sender, int, int iRow, bool &CanSelect) {
  // With a null Sender only the row is checked, and no file is activated.
  CanSelect = true;
  if (Sender && FFiles) {
    // A header row stands for the first file.
    TksFile *file = FFiles->Items(std::max(0, iRow - Files_List->FixedRows()));
    // A row with no file, such as the filler row of an empty list, cannot be selected.
    if (!file)
      CanSelect = false;
    else if (FActivating == 0 && IsRecordingPacket() && file != FRecording_Packet->ActiveFile())
      CanSelect = false; // the windows stay on the live data while recording
    else if (FActivating == 0 && file != FShownFile) {
      TCount activating(FActivating);
      SetActiveFile(file);
    }
  }
  // When the call does not come from the grid itself, the grid's current row is moved to match,
  // guarded the same way.
  if (CanSelect && Sender != static_cast<TObject *>(Files_List) && Files_List->Row() != iRow) {
    TCount activating(FActivating);
    Files_List->SetRow(iRow);
  }
}

void TfrmQuilletMain::Files_Change(TObject *Sender) {
  if (!FFiles) return;
  // Only changes from the list mark the project modified; the call from FormShow passes null.
  if (Sender) SetModified(true);
  // The grid always keeps at least one data row, even when the list is empty.
  Files_List->SetRowCount(std::max(1, FFiles->Count()) + Files_List->FixedRows());
  bool can = true;
  // The current row is checked again after every change, so a removal that leaves it on a file
  // activates that file.
  Files_List_Select(Sender, Files_List->Col(), Files_List->Row(), can);
  Files_List->InvalidateGrid();
  // With no files left, the ranges start again from empty.
  if (FFiles->Count() == 0) {
    FFiles_DateTime.Clear();
    FFiles_Depth.Clear();
  }
  // The ranges of the files loaded so far; a load or removal keeps them current in between.
  for (int i = 0; i < FFiles->Count(); ++i)
    if (TksFile *f = FFiles->Items(i); f && f->State().testFlag(ksLoaded)) WidenRanges(f);
  // The filters are applied again over the new ranges.
  Filter_Execute(nullptr);
}

void TfrmQuilletMain::File_Refresh(TObject *Sender) {
  TksFile *active = GetActiveFile();
  // Row counts come from the active file's columns and header, with at least one row each.
  Columns_Grid->SetRowCount(std::max(1, active ? active->Columns()->Count() : 0) + Columns_Grid->FixedRows());
  Metadata_Grid->SetRowCount(std::max(1, active ? active->Header()->Count() : 0) + Metadata_Grid->FixedRows());
  // The panel is fitted again because the grids' texts may have changed.
  FitFilesPanel();
  Columns_Grid->InvalidateGrid();
  Metadata_Grid->InvalidateGrid();
  Files_List->InvalidateGrid();
  auto *file = dynamic_cast<TksFile *>(Sender);
  // After a file has loaded, the charts that cache files and the windows that show that file
  // refresh.
  if (file && file->State().testFlag(ksLoaded)) {
    for (TCustomChildForm *c : Children()) {
      auto *chart = qobject_cast<TCustomChartForm *>(c);
      if ((chart && chart->CacheFiles()) || c->DataFile() == file) c->DataRefresh(file);
    }
  }
  Filter_Execute(nullptr);
}

void TfrmQuilletMain::Select_Record(TObject *Sender, TDateTime DateTime, double Depth, int iRecord) {
  // The sender decides the file. A file in the list is activated unless it is already active or a
  // recording runs; a child stands for its own data file; anything else stands for the active
  // file.
  TksFile *file = dynamic_cast<TksFile *>(Sender);
  if (file) {
    if (FFiles && FFiles->IndexOf(file) >= 0 && file != GetActiveFile() && !IsRecording(nullptr)) SetActiveFile(file);
  } else if (auto *child = dynamic_cast<TCustomChildForm *>(Sender)) {
    file = child->DataFile();
  } else {
    file = GetActiveFile();
  }
  if (!file) return;
  for (TCustomChildForm *c : Children())
    if (static_cast<TObject *>(static_cast<TComponent *>(c)) != Sender) c->SelectRecord(file, DateTime, Depth, iRecord);
}

bool TfrmQuilletMain::ShowProgress(TObject *, const QString &Detail, int Increment, int Increments, TProgressOptions) {
  // A report with any detail, increment or total shows the bar. An empty report hides and resets
  // it.
  if (!Detail.isEmpty() || Increment != 0 || Increments != 0) {
    // For example, a detail of "Loading " shows as "Loading 42%".
    if (!Detail.isEmpty()) FProgress->setFormat(Detail.trimmed() + u" %p%"_s);
    if (FProgress->maximum() != std::max(0, Increments)) FProgress->setRange(0, std::max(0, Increments));
    // Redrawn only when the shown percentage moves: a load reports every line.
    const int shown = Increments > 0 ? int(qint64(Increment) * 100 / Increments) : 0;
    if (shown != FProgressShown || FProgress->isHidden()) {
      FProgressShown = shown;
      // The value is kept between 0 and the total.
      FProgress->setValue(std::clamp(Increment, 0, std::max(0, Increments)));
    }
    if (FProgress->isHidden()) {
      // Panel 4 gives up its place to the bar while progress shows.
      StatusPanel(4)->hide();
      FProgress->show();
    }
  } else if (!FProgress->isHidden()) {
    FProgress->hide();
    FProgress->reset();
    FProgress->setFormat(u"%p%"_s);
    FProgressShown = -1;
    StatusPanel(4)->show();
  }
  // A long operation that reports progress while the window closes is stopped here.
  if (Closing()) Abort();
  return true;
}

// ---- chart selection ----

void TfrmQuilletMain::SelectFile(TksFile *File) {
  if (!File) return;
  // A file joins the selection only once, and joining it rearms the file if it was missing.
  if (FFiles_Selected->IndexOf(File) < 0) {
    FFiles_Selected->Add(File);
    Rearm(File);
  }
  if (!File->State().testFlag(ksLoaded)) StartFilesTimer(200);
  for (TCustomChildForm *c : Children())
    if (auto *chart = qobject_cast<TCustomChartForm *>(c)) {
      // Every chart switches to caching files, takes the file and redraws it.
      chart->SetCacheFiles(true);
      chart->AddFile(File);
      chart->DataChanged(File);
    }
}

void TfrmQuilletMain::UnselectFile(TksFile *File) {
  // Remove is repeated until it finds no more entries, so every occurrence leaves the selection.
  while (FFiles_Selected->Remove(File) >= 0) {
  }
  for (TCustomChildForm *c : Children())
    if (auto *chart = qobject_cast<TCustomChartForm *>(c)) {
      chart->RemoveFile(File);
      // Charts stop caching only once the selection is empty.
      chart->SetCacheFiles(FFiles_Selected->Count() > 0);
    }
}

void TfrmQuilletMain::Files_List_Checked(TObject *, int iRow, bool &Checked) {
  // Checks set from code (by SetActiveFile or the select commands) are handled by their caller.
  if (FFiles_Selecting > 0) return;
  TCount selecting(FFiles_Selecting);
  TksFile *file = FFiles->Items(iRow - Files_List->FixedRows());
  // A row without a file cannot be checked.
  if (!file)
    Checked = false;
  else if (Checked)
    SelectFile(file);
  else
    UnselectFile(file);
}

void TfrmQuilletMain::Files_SelectAll_Execute(TObject *) {
  TCount selecting(FFiles_Selecting);
  for (int r = Files_List->FixedRows(); r < Files_List->RowCount(); ++r) {
    TksFile *file = FFiles->Items(r - Files_List->FixedRows());
    // Rows without a file are unchecked. SelectFile returns at once for null.
    Files_List->SetRowChecked(r, file != nullptr);
    SelectFile(file);
  }
}

void TfrmQuilletMain::Files_SelectNone_Execute(TObject *) {
  TCount selecting(FFiles_Selecting);
  for (int r = Files_List->FixedRows(); r < Files_List->RowCount(); ++r) {
    Files_List->SetRowChecked(r, false);
    if (TksFile *file = FFiles->Items(r - Files_List->FixedRows())) UnselectFile(file);
  }
}

// ---- list commands ----

void TfrmQuilletMain::DropFile(TksFile *File) {
  if (!File) return;
  // An end of a project range that this file's minimum or maximum equals may have come from this
  // file, so that end is reset to MissingDouble. For example, with a range of 10..50 and a file
  // holding 30..50, only Max is reset. Files_Change then widens again from the files still loaded.
  auto reset = [](TksFilter &Range, TksColumn *Column, TksFile *F) {
    if (!Column) return;
    const TksColumnStatistics s = F->GetStatistics(Column);
    if (s.Count == 0) return;
    if (SameValue(s.Min, Range.Range.Min) || SameValue(s.Max, Range.Range.Min)) Range.Range.Min = MissingDouble;
    if (SameValue(s.Min, Range.Range.Max) || SameValue(s.Max, Range.Range.Max)) Range.Range.Max = MissingDouble;
  };
  // Only a loaded file has contributed to the ranges.
  if (File->State().testFlag(ksLoaded)) {
    reset(FFiles_DateTime, File->DateTimeColumn(), File);
    reset(FFiles_Depth, File->DepthColumn(), File);
  }
  UnselectFile(File);
  std::erase(FFiles_Missing, File);
  if (File == FShownFile) FShownFile = nullptr;
  // The file is cancelled, detached from every window and parked in FRemoved. It is extracted so
  // the list no longer holds it, and LoadProjectFile's TEnd deletes it once the load returns.
  if (File->State().testFlag(ksLoading)) {
    // Its load is still on the stack: it stops, and the file goes once the load returns.
    File->Cancel();
    for (TCustomChildForm *c : Children())
      if (c->DataFile() == File) c->SetDataFile(nullptr);
    FRemoved.push_back(File);
    FFiles->Extract(File);
    return;
  }
  delete File;
}

TksFile *TfrmQuilletMain::LiveFile() const { return IsRecordingPacket() ? FRecording_Packet->ActiveFile() : nullptr; }

namespace {
// Taken out, the recording would go on into its raw file only.
QString StaysMessage(const TksFile *File) {
  return u"File \""_s + QFileInfo(File->FileName()).fileName() +
         u"\" is being recorded: it stays in the project until the recording is stopped."_s;
}
} // namespace

void TfrmQuilletMain::Files_Remove_Execute(TObject *) {
  const TGridRect sel = Files_List->Selection();
  int top = sel.Top, bottom = sel.Bottom;
  // A selection of one row counts as the current row.
  if (bottom - top + 1 < 2) top = bottom = Files_List->Row();
  // Three or more rows add Cancel and Yes to All to the question. Two rows get only Yes and No.
  const bool many = bottom - top + 1 >= 3;
  bool all = false;
  // TEnd ends the update on every way out, including Cancel and the throw at the end.
  FFiles->BeginUpdate();
  struct TEnd {
    TksFiles *F;
    ~TEnd() { F->EndUpdate(); }
  } end{FFiles.get()};
  TksFile *live = LiveFile(), *kept = nullptr;
  // Rows go from bottom to top, so removing a row does not move the rows still to be visited.
  for (int r = bottom; r >= top; --r) {
    TksFile *file = FFiles->Items(r - Files_List->FixedRows());
    if (!file) continue;
    // The live file is kept and reported once the other files are done.
    if (file == live) {
      kept = file;
      continue;
    }
    if (!all) {
      const QString msg = u"Remove File \""_s + QFileInfo(file->FileName()).fileName() + u"\" from this project?"_s;
      const int answer =
          MessageDlg(msg, mtWarning, many ? Btn(mbYes) | Btn(mbNo) | Btn(mbCancel) | Btn(mbYesToAll) : mbYesNo);
      // The question waited for the user: the file may have gone meanwhile.
      if (FFiles->IndexOf(file) < 0) continue;
      if (answer == mrCancel) return;
      if (answer == mrNo) continue;
      if (answer == mrYesToAll) all = true;
    }
    DropFile(file);
  }
  // The exception comes after the loop, so the rest of the files are still removed.
  if (kept) throw Exception(StaysMessage(kept));
}

void TfrmQuilletMain::Files_RemoveAll_Execute(TObject *Sender) {
  TksFile *live = LiveFile();
  FFiles->BeginUpdate();
  // Going backwards keeps the indices of the files not yet visited stable.
  for (int i = FFiles->Count() - 1; i >= 0; --i)
    if (TksFile *f = FFiles->Items(i); f && f != live) DropFile(f);
  // The selection is cleared only when no live file remains, since that file may be in it.
  if (!live) FFiles_Selected->Clear();
  FFiles->EndUpdate();
  // Passing the list as the sender marks the project modified.
  Files_Change(FFiles.get());
  // Called with no sender, from code, the kept live file is not reported.
  if (live && Sender) throw Exception(StaysMessage(live));
}

void TfrmQuilletMain::Files_Up_Execute(TObject *) {
  const int i = CurrentIndex();
  // The first row, or a row past the last file, cannot move up.
  if (i <= 0 || i >= FFiles->Count()) return;
  Files_List->MoveRow(i + Files_List->FixedRows(), i - 1 + Files_List->FixedRows());
  // FActivating makes the row that follows the moved file a programmatic move, not a user
  // selection.
  TCount activating(FActivating);
  Files_List->SetRow(i - 1 + Files_List->FixedRows());
}

void TfrmQuilletMain::Files_Down_Execute(TObject *) {
  const int i = CurrentIndex();
  // The last file, or a row past it, cannot move down.
  if (i < 0 || i >= FFiles->Count() - 1) return;
  Files_List->MoveRow(i + Files_List->FixedRows(), i + 1 + Files_List->FixedRows());
  TCount activating(FActivating);
  Files_List->SetRow(i + 1 + Files_List->FixedRows());
}

void TfrmQuilletMain::Files_List_Moved(TObject *, int FromIndex, int ToIndex) {
  const int from = FromIndex - Files_List->FixedRows(), to = ToIndex - Files_List->FixedRows();
  // Grid rows are turned into list indices; a move that touches the header or the filler row is
  // ignored.
  if (from < 0 || to < 0 || from >= FFiles->Count() || to >= FFiles->Count()) return;
  FFiles->Move(from, to);
}

void TfrmQuilletMain::Files_Update(QAction *A) {
  const int count = FFiles ? FFiles->Count() : 0;
  const int index = Files_List->Row() - Files_List->FixedRows();
  auto is = [&](const char *n) { return A == Action(QString::fromLatin1(n)); };
  // Add is always enabled; every other action is disabled while the list is empty. For example,
  // with 3 files and the third row current, Down is disabled because index 2 is not below 2.
  if (is("Files_Add"))
    A->setEnabled(true);
  else if (count == 0)
    A->setEnabled(false);
  else if (is("Files_RemoveAll"))
    A->setEnabled(true);
  else if (is("Files_SelectAll"))
    A->setEnabled(FFiles_Selected->Count() < count);
  else if (is("Files_SelectNone"))
    A->setEnabled(FFiles_Selected->Count() > 0);
  else if (is("Files_Up"))
    A->setEnabled(index > 0 && index < count);
  else if (is("Files_Down"))
    A->setEnabled(index >= 0 && index < count - 1);
  else if (is("Files_Remove"))
    A->setEnabled(index >= 0 && index < count);
  else if (is("Export_Data"))
    A->setEnabled(GetActiveFile() != nullptr);
  else
    A->setEnabled(false);
}

void TfrmQuilletMain::Files_Add_Execute(TObject *) {
  TStringList chosen;
  QString name = FLastFileName;
  if (!OpenFileDialog(name, tr("Add data files to project"), DataFileFilter, 1, QString(),
                      QFileInfo(FLastFileName).path(), &chosen))
    return;
  FLastFileName = name;
  QStringList names;
  for (int i = 0; i < chosen.Count(); ++i)
    names << chosen.Strings(i);
  // With nothing in the multi-selection, the single chosen name is used.
  if (names.isEmpty() && !name.isEmpty()) names << name;
  names.sort();
  names.removeDuplicates();
  // The whole batch produces one change notification, sent when TEnd ends the update.
  FFiles->BeginUpdate();
  struct TEnd {
    TksFiles *F;
    ~TEnd() { F->EndUpdate(); }
  } end{FFiles.get()};
  for (const QString &n : std::as_const(names))
    AddFile(n);
}

// ---- grid texts ----

void TfrmQuilletMain::Files_List_Get(TObject *, int iCol, int iRow, QString &Result) {
  Result.clear();
  // Column 0 is the check box and has no text.
  if (iCol < 1) return;
  if (iRow < Files_List->FixedRows()) {
    static const QString titles[] = {u"File"_s, u"Date"_s, u"Size"_s, u"Path"_s};
    if (iCol <= 4) Result = titles[iCol - 1];
    return;
  }
  TksFile *file = FFiles ? FFiles->Items(iRow - Files_List->FixedRows()) : nullptr;
  if (!file) return;
  const QString &name = file->FileName();
  switch (iCol) {
  case 1:
    // The text after the last '/' is shown; a name without '/' shows whole.
    Result = name.mid(name.lastIndexOf(u'/') + 1);
    break;
  case 2:
    if (!file->LoadFailure().isEmpty()) Result = file->LoadFailure(); // in place of a date it does not have
    else if (file->FileDate() > 0) Result = FormatDateTime(DateMask + u' ' + TimeMask, file->FileDate());
    break;
  case 3:
    // A size of zero shows nothing.
    if (file->FileSize() > 0) Result = FormatByteSize(u"%0.4g"_s, file->FileSize());
    break;
  case 4:
    // The folder is shown with its trailing '/', or nothing for a name without '/'.
    Result = name.left(name.lastIndexOf(u'/') + 1);
    break;
  default:
    break;
  }
}

void TfrmQuilletMain::Columns_Grid_GetCell(TObject *, int iCol, int iRow, QString &Value) {
  Value.clear();
  if (iRow < Columns_Grid->FixedRows()) {
    static const QString titles[] = {u"No"_s, u"Name"_s, u"Units"_s, u"Type"_s};
    if (iCol >= 0 && iCol < 4) Value = titles[iCol];
    return;
  }
  TksFile *file = GetActiveFile();
  TksColumn *c = file ? file->Columns()->Items(iRow - Columns_Grid->FixedRows()) : nullptr;
  if (!c) return;
  switch (iCol) {
  case 0:
    // Columns are numbered from 1.
    Value = QString::number(iRow - Columns_Grid->FixedRows() + 1);
    break;
  case 1:
    Value = c->Title();
    break;
  case 2:
    Value = c->Units();
    break;
  case 3:
    // The name is looked up by the column's data type value.
    Value = NMEADataTypeNames[size_t(c->DataType())].toString();
    break;
  default:
    break;
  }
}

void TfrmQuilletMain::Metadata_Grid_GetCell(TObject *, int iCol, int iRow, QString &Value) {
  Value.clear();
  if (iRow < Metadata_Grid->FixedRows()) {
    if (iCol == 0) Value = u"Key"_s;
    if (iCol == 1) Value = u"Value"_s;
    return;
  }
  TksFile *file = GetActiveFile();
  const int i = iRow - Metadata_Grid->FixedRows();
  // Rows past the header, such as the filler row, stay blank.
  if (!file || i >= file->Header()->Count()) return;
  // Underscores are shown as spaces, so "Start_Depth" reads "Start Depth".
  if (iCol == 0) Value = file->Header()->Names(i).replace(u'_', u' ').trimmed();
  if (iCol == 1) Value = file->Header()->ValueFromIndex(i).trimmed();
}
