/*
 * Builds the backstage File menu: command buttons down the side, a New page of template buttons,
 * and a Recent page that lists workspaces as TRecentEntry widgets kept in two vectors, one for
 * pinned and one for unpinned entries. The vectors hold the order, and Relayout rebuilds the page
 * layout from them after each change made by InsertRecent, LoadRecent or a pin click. For Open,
 * Save and Save As, an owner event, when set, takes over the whole command; otherwise the menu
 * runs the file dialog itself and passes the chosen name to FOpenFile or FSaveFile. SaveRecent and
 * LoadRecent keep each group in its own settings section of numbered keys.
 */
#include "ksFileMenu.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "IniFiles.h"
#include "ksActionIcons.h"
#include "tqFunctions.h"
#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {
// Unpinned names are stored under this section and pinned ones under the next; each holds keys
// "1", "2", ... in page order.
const QString VariableSection = QStringLiteral("Recent\\Workspaces\\Variable");
const QString PinnedSection = QStringLiteral("Recent\\Workspaces\\Pinned");
// LoadRecent reads at most this many keys from each section, and stops early at the first missing
// key.
constexpr int MaxLoaded = 20;
// Pairs of "description|pattern"; Open_Execute puts the owner's DefaultFilter in front of these.
const QString OpenFilters = QStringLiteral("Kestrane Data Files (*.ksd)|*.ksd|Kestrane ASCII Files (K*.txt)|K*.txt|"
                                           "ASCII Delimited Text Files (*.txt)|*.txt|"
                                           "Comma Seperated Value Files (*.csv)|*.csv|All Files (*.*)|*.*");

// A button shows "&" as a mnemonic; doubled it shows itself.
QString Shown(QString s) { return s.replace(u'&', QStringLiteral("&&")); }

// The folder part of a name written with "/": "C:/data/a.ksd" gives "C:/data", and a name with no
// "/" gives an empty string.
QString Folder(const QString &FileName) {
  const int slash = FileName.lastIndexOf(u'/');
  return slash >= 0 ? FileName.left(slash) : QString();
}

// "Short|Long" hints: the tool tip and the status bar text.
void SetHint(QToolButton *b, const QString &hint) {
  // With no "|" the index is -1, so left(-1) and mid(0) both return the whole hint, which then
  // serves as both tool tip and status text.
  const int bar = hint.indexOf(u'|');
  b->setToolTip(hint.left(bar));
  b->setStatusTip(hint.mid(bar + 1));
}

// Erases every element that matches pred; this file calls it with a pointer comparison to take one
// entry out of a group before reinserting it.
template <class F> void Remove(std::vector<TRecentEntry *> &v, F pred) { std::erase_if(v, pred); }

// A "\" from the settings separates folders (written on Windows), unless the name as it stands is
// there: then it is part of that file's name.
QString StoredName(QString Name) {
  // Example: "C:\data\w.ksd", which does not exist as written, becomes "C:/data/w.ksd"; an
  // existing file whose name holds a backslash is left as it is.
  if (Name.contains(u'\\') && !QFileInfo::exists(Name)) Name.replace(u'\\', u'/');
  return Name;
}
} // namespace

// Splits the name at the last "/": "/home/u/w.ksd" gives caption "w.ksd" and description
// "/home/u/", while a name with no "/" gives the whole name as caption and an empty description.
TRecentEntry::TRecentEntry(const QString &FileName, QWidget *parent) : QWidget(parent) {
  const QString name = StoredName(FileName);
  const int slash = name.lastIndexOf(u'/');
  FCaption = name.mid(slash + 1);
  FDescription = slash >= 0 ? name.left(slash + 1) : QString();
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  FItem = new QToolButton(this);
  // Caption above folder on two lines, each passed through Shown so the text appears exactly as
  // stored.
  FItem->setText(Shown(FCaption) + u'\n' + Shown(FDescription));
  FItem->setIcon(ActionIcon(QStringLiteral("Open_Item")));
  FItem->setIconSize(QSize(22, 22));
  FItem->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FItem->setAutoRaise(true);
  FItem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FItem->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 3px; }"));
  FItem->setToolTip(FullName());
  // The button is checkable, so its checked state is the entry's pinned flag, and that state has
  // already flipped when the clicked signal reaches Recent_Button_Click.
  FPin = new QToolButton(this);
  FPin->setCheckable(true);
  FPin->setAutoRaise(true);
  FPin->setIcon(ActionIcon(QStringLiteral("Recent_Pin")));
  FPin->setToolTip(tr("Pin to the list"));
  h->addWidget(FItem, 1);
  h->addWidget(FPin);
}

// Rebuilds the name from its parts and drops trailing "/" so the join has exactly one: description
// "/" and caption "x.ksd" give "/x.ksd". This is the name used for lookup, saving and opening.
QString TRecentEntry::FullName() const {
  QString folder = FDescription;
  while (folder.endsWith(u'/'))
    folder.chop(1);
  return FDescription.isEmpty() ? FCaption : folder + u'/' + FCaption;
}

bool TRecentEntry::Pinned() const { return FPin->isChecked(); }

void TRecentEntry::SetPinned(bool value) { FPin->setChecked(value); }

// Items appear down the side in the order they are added: file commands, a separator, page items,
// a separator, Options, and then Exit, which the stretch pushes to the bottom.
TfmeFileMenu::TfmeFileMenu(QWidget *AOwner) : TBackstage(AOwner) {
  QToolButton *save = AddItem(QStringLiteral("Save_Item"), tr("Save"), ActionIcon(QStringLiteral("Save_Item")));
  QToolButton *saveAs =
      AddItem(QStringLiteral("SaveAs_Item"), tr("Save As"), ActionIcon(QStringLiteral("SaveAs_Item")));
  SetHint(saveAs, QStringLiteral("Save As|Saves the active file with a new name"));
  QToolButton *open = AddItem(QStringLiteral("Open_Item"), tr("Open"), ActionIcon(QStringLiteral("Open_Item")));
  SetHint(open, QStringLiteral("Open|Opens an existing file"));
  QToolButton *close = AddItem(QStringLiteral("Close_Item"), tr("Close"), ActionIcon(QStringLiteral("Close_Item")));
  AddSeparator();
  // The Info and Print pages are never reachable: their items stay hidden.
  AddPageItem(QStringLiteral("Info_Item"), tr("Info"), new QWidget, ActionIcon(QStringLiteral("Info_Item")))->hide();
  // The New page is built before its page item, because AddPageItem takes the finished widget as
  // that item's page.
  FNewPage = MakeNewPage();
  FRecentPage = new QWidget;
  FRecentPage->setObjectName(QStringLiteral("Recent_Page"));
  AddPageItem(QStringLiteral("New_Item"), tr("New"), FNewPage, ActionIcon(QStringLiteral("New_Item")));
  AddPageItem(QStringLiteral("Recent_Item"), tr("Recent"), FRecentPage, ActionIcon(QStringLiteral("Recent_Item")));
  AddPageItem(QStringLiteral("Print_Item"), tr("Print"), new QWidget, ActionIcon(QStringLiteral("Print_Item")))->hide();
  AddSeparator();
  AddItem(QStringLiteral("Options_Item"), tr("Options"), ActionIcon(QStringLiteral("Options_Item")));
  AddBottomStretch();
  QToolButton *exit = AddItem(QStringLiteral("Exit_Item"), tr("Exit"), ActionIcon(QStringLiteral("Exit_Item")));
  SetHint(exit, QStringLiteral("Exit|Quits the application"));
  connect(save, &QToolButton::clicked, this, [this] { Guarded([this] { Save_Execute(); }); });
  connect(saveAs, &QToolButton::clicked, this, [this] { Guarded([this] { SaveAs_Execute(); }); });
  connect(open, &QToolButton::clicked, this, [this] { Guarded([this] { Open_Execute(); }); });
  connect(close, &QToolButton::clicked, this, [this] { Guarded([this] { Close_Execute(); }); });
  connect(exit, &QToolButton::clicked, this, [this] { Guarded([this] { Exit_Item_Click(); }); });

  FRecentLayout = new QVBoxLayout(FRecentPage);
  FRecentLayout->setContentsMargins(16, 12, 16, 12);
  FRecentHeader = new QLabel(tr("Recent Documents"), FRecentPage);
  QFont big = FRecentHeader->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  FRecentHeader->setFont(big);
  // The template is never shown, but it keeps index 1 in the layout, and the positions returned by
  // InsertRecent count on that.
  FTemplate = new QWidget(FRecentPage);
  FTemplate->hide();
  // The separator stays hidden until Relayout applies FSeparatorVisible.
  FSeparator = new QFrame(FRecentPage);
  FSeparator->setFrameShape(QFrame::HLine);
  FSeparator->setFrameShadow(QFrame::Sunken);
  FSeparator->hide();
  // Lays out the still empty page: header, template, separator and stretch.
  Relayout();

  auto *info = new QLabel(FRecentPage);
  info->setObjectName(QStringLiteral("Info_Label"));
  info->setText(tr("<h3>Info</h3><p>Visit <a href=\"https://kestrane.example.com\">kestrane.example.com</a>"
                   "<br>for more information.</p>"));
  info->setOpenExternalLinks(true); // opened by the desktop's browser
  info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  info->setMargin(16);
  info->setMinimumWidth(220);
  // The link label sits in the side panel beside the pages, and the Recent page is the page shown
  // first.
  SetSidePanel(info);
  SelectPage(FRecentPage);
}

TfmeFileMenu::~TfmeFileMenu() = default;

QWidget *TfmeFileMenu::MakeNewPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("New_Page"));
  auto *v = new QVBoxLayout(page);
  v->setContentsMargins(16, 12, 16, 12);
  auto *title = new QLabel(tr("Available Templates"), page);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  title->setFont(big);
  v->addWidget(title);
  struct TItem {
    const char *Name, *Caption, *Icon;
  };
  // Builds one titled box with its buttons in a four-column grid: item i goes to row i / 4, column
  // i % 4, so six items fill row 0 and the first two cells of row 1.
  auto group = [&](const QString &name, const QString &caption, std::initializer_list<TItem> items) {
    auto *box = new QWidget(page);
    box->setObjectName(name);
    auto *gv = new QVBoxLayout(box);
    gv->setContentsMargins(0, 8, 0, 0);
    auto *label = new QLabel(QStringLiteral("<b>%1</b>").arg(caption), box);
    gv->addWidget(label);
    auto *grid = new QGridLayout;
    gv->addLayout(grid);
    int i = 0;
    for (const TItem &it : items) {
      auto *b = new QToolButton(box);
      b->setObjectName(QString::fromLatin1(it.Name));
      b->setText(tr(it.Caption));
      b->setIcon(ActionIcon(QString::fromLatin1(it.Icon)));
      b->setIconSize(QSize(32, 32));
      b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      b->setAutoRaise(true);
      b->setMinimumWidth(110);
      grid->addWidget(b, i / 4, i % 4, Qt::AlignLeft);
      ++i;
    }
    // The stretch on the empty fifth column keeps the buttons packed to the left.
    grid->setColumnStretch(4, 1);
    v->addWidget(box);
    return box;
  };
  group(QStringLiteral("Home_Group"), tr("Home"), {})->hide(); // the owner hides it too
  group(QStringLiteral("Wizards_Group"), tr("Wizards"),
        {{"New_TimeSeries_Wizard", "Time-Series Chart", "New_TimeSeries"},
         {"New_Profile_Wizard", "Profile Chart", "New_Profile"},
         {"New_Table_Wizard", "Table", "New_Table"},
         {"New_Values_Wizard", "Values", "New_Values"},
         {"New_Terminal_Wizard", "Terminal", "New_Terminal"},
         {"New_Multiplexer_Wizard", "Multiplexer", "New_Multiplexer"}});
  QWidget *templates = group(QStringLiteral("Templates_Group"), tr("Templates"),
                             {{"New_TimeSeries_Item", "Time-Series Chart", "New_TimeSeries"},
                              {"New_Profile_Item", "Profile Chart", "New_Profile"},
                              {"New_Table_Item", "Table", "New_Table"},
                              {"New_Values_Item", "Values", "New_Values"},
                              {"New_Terminal_Item", "Terminal", "New_Terminal"},
                              {"New_More_Item", "More ...", "Wizard_Item"}});
  templates->findChild<QToolButton *>(QStringLiteral("New_More_Item"))->hide();
  v->addStretch(1);
  return page;
}

// Header, template, pinned entries, separator, unpinned entries.
void TfmeFileMenu::Relayout() {
  // takeAt hands back the layout items, and deleting them frees only the items, not the widgets,
  // so the header, template, separator and entries survive to be added again in the new order.
  while (FRecentLayout->count() > 0)
    delete FRecentLayout->takeAt(0);
  FRecentLayout->addWidget(FRecentHeader);
  FRecentLayout->addWidget(FTemplate);
  for (TRecentEntry *e : FPinned)
    FRecentLayout->addWidget(e);
  FRecentLayout->addWidget(FSeparator);
  for (TRecentEntry *e : FUnpinned)
    FRecentLayout->addWidget(e);
  FRecentLayout->addStretch(1);
  // Whether the separator shows is decided by the caller through FSeparatorVisible, not here.
  FSeparator->setVisible(FSeparatorVisible);
}

// Normalises the name the same way the entries were built, then scans pinned entries before
// unpinned ones.
TRecentEntry *TfmeFileMenu::FindRecent(const QString &FileName) const {
  const QString name = StoredName(FileName);
  for (const auto *group : {&FPinned, &FUnpinned})
    for (TRecentEntry *e : *group)
      if (e->FullName() == name) return e; // names differing in case are different files here
  return nullptr;
}

// Found reports whether the name was already listed. For a listed name the Pinned argument is
// ignored and the entry keeps its own group. A new entry goes to the front of the group that
// Pinned chooses, and its two buttons are connected to this menu.
TRecentEntry *TfmeFileMenu::InsertEntry(const QString &FileName, bool Pinned, bool &Found) {
  TRecentEntry *e = FindRecent(FileName);
  Found = e != nullptr;
  if (e) {
    if (!e->Pinned()) { // an unpinned entry moves to the top; a pinned one stays
      Remove(FUnpinned, [e](TRecentEntry *x) { return x == e; });
      FUnpinned.insert(FUnpinned.begin(), e);
    }
    return e;
  }
  e = new TRecentEntry(FileName, FRecentPage);
  e->SetPinned(Pinned);
  connect(e->Pin(), &QToolButton::clicked, this, [this, e] { Guarded([this, e] { Recent_Button_Click(e); }); });
  connect(e->Item(), &QToolButton::clicked, this, [this, e] { Guarded([this, e] { Recent_Item_Click(e); }); });
  auto &group = Pinned ? FPinned : FUnpinned;
  group.insert(group.begin(), e);
  return e;
}

// Example: with 2 pinned entries, an unpinned entry at the front of its group is at 3 + 2 + 0 = 5,
// and the second pinned entry is at 2 + 1 = 3.
int TfmeFileMenu::InsertRecent(const QString &sFileName, bool Pinned) {
  bool found;
  TRecentEntry *e = InsertEntry(sFileName, Pinned, found);
  // Here the separator shows whenever any unpinned entry exists, even when there are no pinned
  // ones.
  FSeparatorVisible = !FUnpinned.empty();
  Relayout();
  const auto pinned = std::find(FPinned.begin(), FPinned.end(), e);
  if (pinned != FPinned.end()) return 2 + int(pinned - FPinned.begin());
  return 3 + int(FPinned.size()) + int(std::find(FUnpinned.begin(), FUnpinned.end(), e) - FUnpinned.begin());
}

QStringList TfmeFileMenu::RecentNames(bool Pinned) const {
  QStringList names;
  for (TRecentEntry *e : Pinned ? FPinned : FUnpinned)
    names << e->FullName();
  return names;
}

bool TfmeFileMenu::LoadRecent(TCustomIniFile *INIFile) {
  if (!INIFile) return false;
  // Existing entries are scheduled for deletion with deleteLater rather than deleted at once, and
  // both groups are emptied before reading.
  for (auto *group : {&FPinned, &FUnpinned}) {
    for (TRecentEntry *e : *group)
      e->deleteLater();
    group->clear();
  }
  // Unpinned names are read before pinned ones, so a name found in both sections is already an
  // unpinned entry when InsertEntry meets it again, and it stays unpinned.
  for (const auto &[section, pinned] : {std::pair{VariableSection, false}, std::pair{PinnedSection, true}}) {
    for (int i = 1; i <= MaxLoaded; ++i) {
      const QString ident = QString::number(i);
      if (!INIFile->ValueExists(section, ident)) break;
      // Stored as the real name: an "&&" in it is the file's own.
      const QString name = INIFile->ReadString(section, ident, QString());
      bool found;
      TRecentEntry *e = InsertEntry(name, pinned, found);
      // To the end of its group, so the stored order is kept.
      auto &group = e->Pinned() ? FPinned : FUnpinned;
      Remove(group, [e](TRecentEntry *x) { return x == e; });
      group.push_back(e);
    }
  }
  // After loading, the separator shows only when both groups have entries.
  FSeparatorVisible = !FPinned.empty() && !FUnpinned.empty();
  Relayout();
  return true;
}

bool TfmeFileMenu::SaveRecent(TCustomIniFile *INIFile) {
  if (!INIFile) return false;
  // Both sections are erased first, so a list that has shrunk leaves no old numbered keys behind.
  for (const QString &section : {VariableSection, PinnedSection})
    if (INIFile->SectionExists(section)) INIFile->EraseSection(section);
  // Keys restart at 1 in each section and follow page order; nothing caps the count here, while
  // LoadRecent reads back at most MaxLoaded of each.
  for (const auto &[section, group] : {std::pair{PinnedSection, &FPinned}, std::pair{VariableSection, &FUnpinned}}) {
    int n = 0;
    for (TRecentEntry *e : *group)
      INIFile->WriteString(section, QString::number(++n), e->FullName());
  }
  return true;
}

// The pin's checked state is already the new one, so the entry is taken out of both groups and put
// at the front of the group it now belongs to.
void TfmeFileMenu::Recent_Button_Click(TRecentEntry *Entry) {
  Remove(FPinned, [Entry](TRecentEntry *x) { return x == Entry; });
  Remove(FUnpinned, [Entry](TRecentEntry *x) { return x == Entry; });
  auto &group = Entry->Pinned() ? FPinned : FUnpinned;
  group.insert(group.begin(), Entry);
  FSeparatorVisible = !FUnpinned.empty();
  Relayout();
  // A pin holds from the moment it is made, not only from the next save.
  if (FOnRecentChanged) FOnRecentChanged(this);
}

// Opens the file by the entry's full name through FOpenFile; the list itself is not changed here.
void TfmeFileMenu::Recent_Item_Click(TRecentEntry *Entry) { FOpenFile(this, Entry->FullName()); }

void TfmeFileMenu::Exit() { FOnExit(this); }

// FOnGetFileName fills name through its reference argument; the const_cast only lets this const
// method pass itself as the sender.
QString TfmeFileMenu::CurrentFileName() const {
  QString name;
  FOnGetFileName(const_cast<TfmeFileMenu *>(this), name);
  return name;
}

// Shows the Recent page, then hands Open to FOnOpenFile when the owner has set it; otherwise runs
// the file dialog here.
void TfmeFileMenu::Open_Execute() {
  SelectPage(FRecentPage);
  if (FOnOpenFile) {
    FOnOpenFile(this);
    return;
  }
  // Exit runs from this guard's destructor on every way out of the code below, including the early
  // return when the dialog is cancelled.
  struct TAtEnd {
    TfmeFileMenu *Menu;
    ~TAtEnd() { Menu->Exit(); }
  } atEnd{this}; // also after a failure
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Open;
  r.Title = tr("Open");
  // Example: a DefaultFilter of "A|*.a" gives "A|*.a|" followed by the fixed list.
  r.Filter = FDefaultFilter.isEmpty() ? OpenFilters : FDefaultFilter + u'|' + OpenFilters;
  if (FOnGetFileName) {
    const QString name = CurrentFileName();
    r.InitialDir = Folder(name);
    r.FileName = name;
  }
  if (!FOpenFile || !Dialogs().FileDialog(r)) return; // cancelled: nothing to say
  FOpenFile(this, r.Result);
}

// With no FOnSaveFile, a named file that exists is saved in place through FSaveFile, and an empty
// or missing name goes to SaveAs_Execute; without FOnGetFileName nothing happens.
void TfmeFileMenu::Save_Execute() {
  SelectPage(FRecentPage);
  if (FOnSaveFile) {
    FOnSaveFile(this);
    return;
  }
  if (!FOnGetFileName) return;
  const QString name = CurrentFileName();
  if (FSaveFile && !name.isEmpty() && QFile::exists(name))
    FSaveFile(this, name);
  else
    SaveAs_Execute();
  Exit();
}

void TfmeFileMenu::SaveAs_Execute() {
  SelectPage(FRecentPage);
  if (FOnSaveFileAs) {
    FOnSaveFileAs(this);
    return;
  }
  struct TAtEnd {
    TfmeFileMenu *Menu;
    ~TAtEnd() { Menu->Exit(); }
  } atEnd{this};
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Save;
  r.Title = tr("Save As");
  r.Filter = FDefaultFilter;
  r.FilterIndex = 1;
  r.DefaultExt = FDefaultExt;
  if (FOnGetFileName) {
    const QString name = CurrentFileName();
    r.InitialDir = Folder(name);
    r.FileName = name;
  }
  if (!FSaveFile || !Dialogs().FileDialog(r)) return;
  // AppendDefaultExt adds FDefaultExt to the chosen name before FSaveFile receives it.
  FSaveFile(this, AppendDefaultExt(r.Result, FDefaultExt));
}

void TfmeFileMenu::Close_Execute() {
  SelectPage(FRecentPage);
  FOnCloseFile(this);
  Exit();
}

void TfmeFileMenu::Exit_Item_Click() {
  // Closes the top-level window that holds the menu; when the menu is its own window, nothing is
  // closed.
  if (QWidget *main = window(); main && main != this) main->close();
}
