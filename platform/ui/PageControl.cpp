/*
 * Keeps the sheets in FPages at the same indexes as the tab bar's tabs and the stacked widget's
 * pages; the stack's current index is the active page. Sheets join and leave only through
 * InsertPage and RemovePage, which also set each sheet's back pointer. Whenever code moves the tab
 * bar itself, FSyncing is raised so that TabClicked ignores the resulting currentChanged and only
 * real user choices reach OnChanging. OnChange fires after a change of page made by
 * SetActivePageIndex, by a click, or by UpdateTab when the active tab is hidden.
 */
#include "PageControl.h"
#include "ExceptionGuard.h"
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

TTabSheet::TTabSheet(TPageControl *PageControl) {
  if (PageControl) SetPageControl(PageControl);
}

TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

// This method never writes FPageControl; InsertPage and RemovePage do, so the sheet and the
// control agree on membership.
void TTabSheet::SetPageControl(TPageControl *value) {
  if (value == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  if (value) value->InsertPage(value->PageCount(), this);
}

int TTabSheet::PageIndex() const { return FPageControl ? FPageControl->IndexOf(this) : -1; }

void TTabSheet::SetCaption(const QString &value) {
  FCaption = value;
  if (FPageControl) FPageControl->UpdateTab(this);
}

void TTabSheet::SetEnabled(bool value) {
  FEnabled = value;
  QWidget::setEnabled(value);
  if (FPageControl) FPageControl->UpdateTab(this);
}

void TTabSheet::SetTabVisible(bool value) {
  FTabVisible = value;
  if (FPageControl) FPageControl->UpdateTab(this);
}

TPageControl::TPageControl(QWidget *parent) : QWidget(parent) {
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  FTabBar = new QTabBar(this);
  FTabBar->setDrawBase(true);
  FStack = new QStackedWidget(this);
  FStack->setFrameShape(QFrame::StyledPanel);
  box->addWidget(FTabBar);
  box->addWidget(FStack, 1);
  // currentChanged also fires for tab bar changes made by code; TabClicked filters those out
  // through FSyncing.
  connect(FTabBar, &QTabBar::currentChanged, this, [this](int index) { Guarded([&] { TabClicked(index); }); });
}

// The sheets are not deleted here. Clearing their back pointers stops each sheet's destructor, run
// later as a child of FStack, from calling RemovePage on this control while it is being destroyed.
TPageControl::~TPageControl() {
  for (TTabSheet *p : FPages)
    p->FPageControl = nullptr;
}

TTabSheet *TPageControl::Pages(int index) const {
  return index >= 0 && index < PageCount() ? FPages[size_t(index)] : nullptr;
}

int TPageControl::IndexOf(const TTabSheet *page) const {
  auto it = std::find(FPages.begin(), FPages.end(), page);
  return it == FPages.end() ? -1 : int(it - FPages.begin());
}

TTabSheet *TPageControl::ActivePage() const { return Pages(FStack->currentIndex()); }

int TPageControl::ActivePageIndex() const { return FStack->currentIndex(); }

void TPageControl::SetActivePage(TTabSheet *page) { SetActivePageIndex(IndexOf(page)); }

void TPageControl::SetActivePageIndex(int index) {
  // Choosing the page that is already active returns before OnChange fires.
  if (index < 0 || index >= PageCount() || index == FStack->currentIndex()) return;
  {
    const bool was = std::exchange(FSyncing, true);
    // The tab bar moves first while FSyncing is set, so its currentChanged returns early in
    // TabClicked instead of asking OnChanging.
    FTabBar->setCurrentIndex(index);
    FStack->setCurrentIndex(index);
    FSyncing = was;
  }
  FOnChange(this);
}

void TPageControl::InsertPage(int index, TTabSheet *page) {
  // A null page or one already in this control is ignored.
  if (!page || IndexOf(page) >= 0) return;
  if (page->FPageControl) page->FPageControl->RemovePage(page);
  // For example, index 9 with 3 pages becomes 3 and the sheet is appended; -2 becomes 0.
  index = std::clamp(index, 0, PageCount());
  const bool was = std::exchange(FSyncing, true);
  FPages.insert(FPages.begin() + index, page);
  page->FPageControl = this;
  FStack->insertWidget(index, page);
  FTabBar->insertTab(index, page->FCaption);
  // When it gets its first tab, the tab bar picks its own current tab; the stack follows the bar
  // so that both show the same index.
  FStack->setCurrentIndex(FTabBar->currentIndex());
  FSyncing = was;
  UpdateTab(page);
}

void TPageControl::RemovePage(TTabSheet *page) {
  int index = IndexOf(page);
  if (index < 0) return;
  const bool was = std::exchange(FSyncing, true);
  FPages.erase(FPages.begin() + index);
  page->FPageControl = nullptr;
  FStack->removeWidget(page);
  FTabBar->removeTab(index);
  // Removing a tab makes the bar pick a neighbouring tab, and the stack follows it; no OnChange is
  // fired here.
  FStack->setCurrentIndex(FTabBar->currentIndex());
  FSyncing = was;
  // removeWidget leaves the sheet's parent as the stack; detaching it keeps the sheet alive when
  // the control is deleted.
  if (page->parent() == FStack) page->setParent(nullptr);
}

void TPageControl::UpdateTab(TTabSheet *page) {
  int index = IndexOf(page);
  if (index < 0) return;
  const bool was = std::exchange(FSyncing, true);
  FTabBar->setTabText(index, page->FCaption);
  FTabBar->setTabEnabled(index, page->FEnabled);
  FTabBar->setTabVisible(index, page->FTabVisible);
  // Qt moves off a tab that is disabled or hidden; the VCL keeps a disabled page active.
  const int active = FStack->currentIndex();
  bool moved = false;
  // If the active page's tab is still visible, the bar is pulled back to it even when the page is
  // disabled. If the tab is hidden, the page follows the bar instead. For example, when active
  // page 1 is hidden and the bar moves to 0, the stack goes to 0 and OnChange fires after FSyncing
  // is restored.
  if (active >= 0 && FPages[size_t(active)]->FTabVisible)
    FTabBar->setCurrentIndex(active);
  else if (FTabBar->currentIndex() != active) {
    FStack->setCurrentIndex(FTabBar->currentIndex());
    moved = true;
  }
  FSyncing = was;
  if (moved) FOnChange(this);
}

// The user picked a tab (a disabled one never reaches here): ask OnChanging, else go back.
void TPageControl::TabClicked(int index) {
  // FSyncing set means the change came from code in this class; an equal index means nothing
  // changed.
  if (FSyncing || index == FStack->currentIndex()) return;
  bool allow = true;
  // OnChanging is asked before the index is checked; a veto or an out-of-range index puts the bar
  // back on the stack's page.
  FOnChanging(this, allow);
  if (!allow || index < 0 || index >= PageCount()) {
    const bool was = std::exchange(FSyncing, true);
    FTabBar->setCurrentIndex(FStack->currentIndex());
    FSyncing = was;
    return;
  }
  FStack->setCurrentIndex(index);
  FOnChange(this);
}
