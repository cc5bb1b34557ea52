/*
 * Builds a ribbon from a row of checkable tab buttons over a stack of pages. Each page lays its
 * groups in a horizontally scrolling row, and each group holds large buttons and columns of small
 * items above a caption. When the row is wider than the page, Fit folds groups from the right into
 * a single button, and that button moves the group's body into a popup frame; the popup's Hide
 * event moves the body back. Child object names are built from the given Name plus fixed suffixes,
 * and RowOf relies on the "_Row" suffix.
 */
#include "Ribbon.h"
#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace {
constexpr int LargeIcon = 32;
constexpr int SmallIcon = 16;

// An explicit name wins; otherwise the name is the action's object name plus "_Button". With no
// action and no name the result is empty.
QString ButtonName(QAction *Action, const QString &Name) {
  if (!Name.isEmpty()) return Name;
  return Action ? Action->objectName() + QStringLiteral("_Button") : QString();
}

void SetMenu(QToolButton *Button, QMenu *Menu) {
  if (!Menu) return;
  // MenuButtonPopup keeps the button face for the default action and opens the menu from the
  // separate arrow part.
  Button->setMenu(Menu);
  Button->setPopupMode(QToolButton::MenuButtonPopup);
}
} // namespace

TRibbonGroup::TRibbonGroup(const QString &Name, const QString &Caption, QWidget *parent) : QFrame(parent) {
  setObjectName(Name);
  setFrameShape(QFrame::NoFrame);
  // The outer row holds the body, the collapsed button and the separator line, in that order; the
  // eventFilter puts the body back at position 0.
  auto *outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  FBody = new QWidget(this);
  FBody->setObjectName(Name + QStringLiteral("_Body"));
  auto *body = new QVBoxLayout(FBody);
  body->setContentsMargins(4, 2, 4, 0);
  body->setSpacing(0);
  FColumns = new QHBoxLayout;
  FColumns->setSpacing(2);
  body->addLayout(FColumns, 1);
  auto *captionRow = new QHBoxLayout;
  captionRow->setSpacing(0);
  FCaption = new QLabel(Caption, FBody);
  FCaption->setObjectName(Name + QStringLiteral("_Caption"));
  FCaption->setAlignment(Qt::AlignCenter);
  QPalette pal = FCaption->palette();
  // Subdued but readable: two thirds of the way from the background to the text colour (the
  // disabled colour was too faint to read on small screens).
  const QColor text = pal.color(QPalette::WindowText), back = pal.color(QPalette::Window);
  // Each channel is (2·text + background)/3; for example text 0 and background 240 give 80.
  pal.setColor(QPalette::WindowText, QColor((text.red() * 2 + back.red()) / 3, (text.green() * 2 + back.green()) / 3,
                                            (text.blue() * 2 + back.blue()) / 3));
  FCaption->setPalette(pal);
  FOptionButton = new QToolButton(FBody);
  FOptionButton->setObjectName(Name + QStringLiteral("_Option"));
  FOptionButton->setAutoRaise(true);
  FOptionButton->setArrowType(Qt::NoArrow);
  FOptionButton->setText(QStringLiteral("\u2198"));
  FOptionButton->setToolTip(Caption);
  FOptionButton->setFixedSize(14, 14);
  // The option button stays hidden until SetOptionButtonVisible shows it.
  FOptionButton->hide();
  connect(FOptionButton, &QToolButton::clicked, this, &TRibbonGroup::OptionClick);
  captionRow->addWidget(FCaption, 1);
  captionRow->addWidget(FOptionButton, 0, Qt::AlignRight | Qt::AlignVCenter);
  body->addLayout(captionRow);
  outer->addWidget(FBody);
  // Where the page is too narrow the group shrinks to one button that drops its body down.
  FCollapsedButton = new QToolButton(this);
  FCollapsedButton->setObjectName(Name + QStringLiteral("_Collapsed"));
  FCollapsedButton->setText(Caption + QStringLiteral("\n\u25be"));
  FCollapsedButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  FCollapsedButton->setIconSize(QSize(LargeIcon, LargeIcon));
  FCollapsedButton->setAutoRaise(true);
  FCollapsedButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  FCollapsedButton->hide();
  connect(FCollapsedButton, &QToolButton::clicked, this, &TRibbonGroup::ShowPopup);
  outer->addWidget(FCollapsedButton);
  FLine = new QFrame(this);
  FLine->setFrameShape(QFrame::VLine);
  FLine->setFrameShadow(QFrame::Sunken);
  outer->addWidget(FLine);
}

// Both widths come from size hints, so they can be read while the body or the button is hidden.
int TRibbonGroup::ExpandedWidth() const { return FBody->sizeHint().width() + FLine->sizeHint().width(); }

int TRibbonGroup::CollapsedWidth() const { return FCollapsedButton->sizeHint().width() + FLine->sizeHint().width(); }

void TRibbonGroup::SetCollapsed(bool value) {
  if (value == FCollapsed) return;
  // Hiding the popup runs the Hide branch of eventFilter, which puts the body back in the group
  // before its visibility is set below.
  if (FPopup) FPopup->hide(); // gives the body back
  FCollapsed = value;
  if (value) {
    // The collapsed button takes the icon of the first tool button in the body that has one.
    for (const QToolButton *b : FBody->findChildren<QToolButton *>())
      if (!b->icon().isNull()) {
        FCollapsedButton->setIcon(b->icon());
        break;
      }
  }
  FBody->setVisible(!value);
  FCollapsedButton->setVisible(value);
}

void TRibbonGroup::ShowPopup() {
  if (!FPopup) {
    // The popup is made on first use; Qt::Popup closes it on a click outside, and the filters
    // below follow its hiding and the body's relayouts.
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setObjectName(objectName() + QStringLiteral("_Popup"));
    FPopup->setFrameShape(QFrame::StyledPanel);
    auto *l = new QVBoxLayout(FPopup);
    l->setContentsMargins(2, 2, 2, 2);
    FPopup->installEventFilter(this);
    FBody->installEventFilter(this);
  }
  // Adding the body to the popup's layout reparents it out of the group.
  FPopup->layout()->addWidget(FBody);
  FBody->show();
  // A command chosen from the drop-down closes it.
  for (QToolButton *b : FBody->findChildren<QToolButton *>())
    connect(b, &QToolButton::clicked, FPopup, &QWidget::hide, Qt::UniqueConnection);
  FPopup->adjustSize();
  // The first placement happens before showing, so the popup does not appear at its old spot.
  PlacePopup();
  FPopup->show();
  PlacePopup(); // its size as shown
}

// Below the button and inside its screen: near the screen's right edge it opens leftwards, near
// the bottom above the button, as a menu does, so every command stays in reach.
void TRibbonGroup::PlacePopup() {
  // For example, with the screen's right edge at 1919 and a popup 300 wide, a start x of 1800
  // gives 2100 > 1920, so x becomes 1620.
  QPoint at = FCollapsedButton->mapToGlobal(QPoint(0, FCollapsedButton->height()));
  if (const QScreen *screen = FCollapsedButton->screen()) {
    const QRect room = screen->availableGeometry();
    const QSize size = FPopup->frameGeometry().size();
    if (at.x() + size.width() > room.right() + 1) at.setX(room.right() + 1 - size.width());
    at.setX(std::max(at.x(), room.left()));
    // If the popup does not fit below, it goes above the button; if it does not fit above either,
    // its bottom is pinned to the screen's bottom, but never above the top.
    if (at.y() + size.height() > room.bottom() + 1) {
      const int above = FCollapsedButton->mapToGlobal(QPoint(0, 0)).y() - size.height();
      at.setY(above >= room.top() ? above : std::max(room.top(), room.bottom() + 1 - size.height()));
    }
  }
  FPopup->move(at);
}

bool TRibbonGroup::eventFilter(QObject *watched, QEvent *event) {
  // a row shown in the dropped-down body (a port box's Host row) is shown whole
  if (watched == FBody && event->type() == QEvent::LayoutRequest && FPopup && FBody->parentWidget() == FPopup) {
    FPopup->adjustSize();
    PlacePopup();
  }
  if (watched == FPopup && event->type() == QEvent::Hide && FBody->parentWidget() == FPopup) {
    FPopup->layout()->removeWidget(FBody);
    // The group's own layout is the outer row made in the constructor; position 0 puts the body
    // before the collapsed button.
    static_cast<QBoxLayout *>(layout())->insertWidget(0, FBody);
    FBody->setVisible(!FCollapsed);
  }
  return QFrame::eventFilter(watched, event);
}

QString TRibbonGroup::Caption() const { return FCaption->text(); }

void TRibbonGroup::SetCaption(const QString &value) { FCaption->setText(value); }

// A large button ends the current small column, so the next small item starts a new column after
// it.
QToolButton *TRibbonGroup::AddLargeButton(QAction *Action, const QString &Name, QMenu *Menu) {
  auto *b = new QToolButton(this);
  b->setObjectName(ButtonName(Action, Name));
  b->setDefaultAction(Action);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setIconSize(QSize(LargeIcon, LargeIcon));
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  SetMenu(b, Menu);
  FColumns->addWidget(b);
  FLastSmall = nullptr;
  return b;
}

QVBoxLayout *TRibbonGroup::SmallColumn() {
  // A column's count includes its closing stretch. For example, with RowsPerColumn 3, a count of 4
  // means the column is full and a new one is started.
  if (!FLastSmall || FLastSmall->count() >= RowsPerColumn + 1) { // + the closing stretch
    FLastSmall = new QVBoxLayout;
    FLastSmall->setSpacing(1);
    FLastSmall->addStretch(1);
    FColumns->addLayout(FLastSmall);
  }
  return FLastSmall;
}

void TRibbonGroup::NewColumn() { FLastSmall = nullptr; }

QToolButton *TRibbonGroup::AddSmallButton(QAction *Action, const QString &Name, QMenu *Menu, bool IconOnly) {
  auto *b = new QToolButton(this);
  b->setObjectName(ButtonName(Action, Name));
  b->setDefaultAction(Action);
  b->setAutoRaise(true);
  b->setToolButtonStyle(IconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  b->setIconSize(QSize(SmallIcon, SmallIcon));
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  SetMenu(b, Menu);
  QVBoxLayout *column = SmallColumn();
  // Inserting before the stretch keeps the items packed at the top of the column.
  column->insertWidget(column->count() - 1, b);
  return b;
}

QWidget *TRibbonGroup::RowOf(QWidget *Control) {
  QWidget *p = Control->parentWidget();
  // The row is found by the name AddSmallWidget gives it; a control without a label row is its own
  // row.
  return p && p->objectName() == Control->objectName() + QStringLiteral("_Row") ? p : Control;
}

QWidget *TRibbonGroup::AddSmallWidget(QWidget *Control, const QString &Label) {
  QWidget *row = Control;
  // With a label, the control is wrapped in a row named after it, and the label's buddy is set to
  // the control; without one, the control goes into the column as it is.
  if (!Label.isEmpty()) {
    row = new QWidget(this);
    row->setObjectName(Control->objectName() + QStringLiteral("_Row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(2, 0, 0, 0);
    h->setSpacing(4);
    auto *label = new QLabel(Label, row);
    label->setObjectName(Control->objectName() + QStringLiteral("_Label"));
    label->setBuddy(Control);
    h->addWidget(label);
    h->addWidget(Control, 1);
  } else {
    Control->setParent(this);
  }
  QVBoxLayout *column = SmallColumn();
  column->insertWidget(column->count() - 1, row);
  return row;
}

QWidget *TRibbonGroup::AddSmallRow(const QList<QToolButton *> &Buttons) {
  auto *row = new QWidget(this);
  auto *h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(1);
  for (QToolButton *b : Buttons) {
    // Each button is reparented into the row; the stretch after them keeps them to the left.
    b->setParent(row);
    b->setAutoRaise(true);
    b->setIconSize(QSize(SmallIcon, SmallIcon));
    h->addWidget(b);
  }
  h->addStretch(1);
  QVBoxLayout *column = SmallColumn();
  column->insertWidget(column->count() - 1, row);
  return row;
}

void TRibbonGroup::SetOptionButtonVisible(bool value) { FOptionButton->setVisible(value); }

TRibbonPage::TRibbonPage(const QString &Name, const QString &Caption, QWidget *parent)
    : QWidget(parent), FCaption(Caption) {
  setObjectName(Name);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Groups keep their full size; a window too narrow for them scrolls the row instead of
  // cutting their texts short.
  FScroll = new QScrollArea(this);
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setWidgetResizable(true);
  FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll bar's Show and Hide events make FitHeight add or drop its height.
  FScroll->horizontalScrollBar()->installEventFilter(this);
  FRowWidget = new QWidget(FScroll);
  FRowWidget->setObjectName(Name + QStringLiteral("_Groups"));
  FRow = new QHBoxLayout(FRowWidget);
  FRow->setContentsMargins(2, 2, 2, 2);
  FRow->setSpacing(2);
  // Groups are inserted at indexes up to GroupCount, which is always before this stretch.
  FRow->addStretch(1);
  FScroll->setWidget(FRowWidget);
  FRowWidget->installEventFilter(this); // groups that grow make the page higher
  box->addWidget(FScroll);
  FitHeight();
  // A group kept as it was while typed in takes its place once the user has left it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *Old, QWidget *) {
    for (const QWidget *w = Old; w; w = w->parentWidget())
      if (w == this) return Fit();
  });
}

// As high as the groups, plus the scroll bar while it shows.
void TRibbonPage::FitHeight() {
  const QScrollBar *bar = FScroll->horizontalScrollBar();
  // Only the horizontal bar can show, since the vertical one is turned off.
  FScroll->setFixedHeight(FRowWidget->sizeHint().height() + (bar->isVisible() ? bar->sizeHint().height() : 0));
}

// Groups from the right shrink to a single drop-down button until the row fits the page;
// only when even that is too wide does the row scroll. The group the user is typing in (open
// or dropped down) keeps its state: folded or unfolded under the user, its box would lose the
// half-typed text's focus and act on it as if the user had left it.
void TRibbonPage::Fit() {
  const QMargins m = FRow->contentsMargins();
  // Spacing is counted once for every group, hidden ones included.
  int total = m.left() + m.right() + FRow->spacing() * int(FGroups.size());
  // A hidden group takes no room.
  for (const TRibbonGroup *g : FGroups)
    if (!g->isHidden()) total += g->ExpandedWidth();
  const TRibbonGroup *typedIn = nullptr;
  // The walk goes up through parents, and a popup's parent is its group, so focus inside a
  // drop-down also finds the group.
  for (const QWidget *w = QApplication::focusWidget(); w && !typedIn; w = w->parentWidget())
    typedIn = qobject_cast<const TRibbonGroup *>(w); // also through its drop-down's window
  std::vector<bool> collapse(FGroups.size(), false);
  for (size_t i = 0; i < FGroups.size(); ++i)
    if (FGroups[i] == typedIn && typedIn->Collapsed() && !typedIn->isHidden()) {
      collapse[i] = true;
      total -= typedIn->ExpandedWidth() - typedIn->CollapsedWidth();
    }
  // Groups are folded from the right while the total is above the page width. For example, with
  // width 500, total 620 and a last group of 180 expanded and 60 collapsed, the total drops to 500
  // and the loop stops.
  for (size_t i = FGroups.size(); i-- > 0 && total > width();) {
    if (FGroups[i]->isHidden() || FGroups[i] == typedIn) continue;
    collapse[i] = true;
    total -= FGroups[i]->ExpandedWidth() - FGroups[i]->CollapsedWidth();
  }
  for (size_t i = 0; i < FGroups.size(); ++i)
    FGroups[i]->SetCollapsed(collapse[i]);
}

void TRibbonPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  Fit();
}

bool TRibbonPage::eventFilter(QObject *watched, QEvent *event) {
  // A relayout of the row means a group's width changed, so the fit is worked out again.
  if (watched == FRowWidget && event->type() == QEvent::LayoutRequest) Fit();
  if ((watched == FScroll->horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) ||
      (watched == FRowWidget && event->type() == QEvent::LayoutRequest))
    FitHeight();
  return QWidget::eventFilter(watched, event);
}

TRibbonPage::~TRibbonPage() {
  disconnect(qApp, &QApplication::focusChanged, this, nullptr); // focus moves as the page's widgets go
  for (TRibbonGroup *g : FGroups) // they go after this page's members
    disconnect(g, nullptr, this, nullptr);
}

TRibbonGroup *TRibbonPage::AddGroup(const QString &Name, const QString &Caption) {
  auto *g = new TRibbonGroup(Name, Caption, FRowWidget);
  InsertGroup(GroupCount(), g);
  return g;
}

int TRibbonPage::IndexOfGroup(const TRibbonGroup *Group) const {
  for (size_t i = 0; i < FGroups.size(); ++i)
    if (FGroups[i] == Group) return int(i);
  return -1;
}

void TRibbonPage::Forget(TRibbonGroup *Group) {
  // The group's destroyed connection is removed too, so a group moved to another page does not
  // remove itself from this page's list when it is destroyed.
  if (int i = IndexOfGroup(Group); i >= 0) FGroups.erase(FGroups.begin() + i);
  disconnect(Group, &QObject::destroyed, this, nullptr);
}

void TRibbonPage::InsertGroup(int Index, TRibbonGroup *Group) {
  if (!Group) return;
  TRibbonPage *old = nullptr;
  // The old page, if any, is found through the group's ancestors, and the group is taken out of
  // that page's row and list.
  for (QWidget *w = Group->parentWidget(); w && !old; w = w->parentWidget())
    old = qobject_cast<TRibbonPage *>(w);
  if (old) {
    old->FRow->removeWidget(Group);
    old->Forget(Group);
  }
  Index = std::clamp(Index, 0, GroupCount());
  // setParent hides a widget, so a group that comes from elsewhere is shown again, while a group
  // already under this row keeps its hidden state.
  const bool shown = !Group->isHidden() || Group->parentWidget() != FRowWidget;
  Group->setParent(FRowWidget);
  FRow->insertWidget(Index, Group);
  FGroups.insert(FGroups.begin() + Index, Group);
  // The group is dropped from FGroups when it is destroyed; Forget undoes this connection when the
  // group moves to another page.
  connect(Group, &QObject::destroyed, this,
          [this, Group] { std::erase_if(FGroups, [Group](const TRibbonGroup *g) { return g == Group; }); });
  Group->setVisible(shown);
}

TRibbon::TRibbon(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Toolbar"));
  setAutoFillBackground(true);
  auto *v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  FTabRow = new QHBoxLayout;
  FTabRow->setContentsMargins(0, 2, 4, 0);
  FTabRow->setSpacing(0);
  FFileButton = new QToolButton(this);
  FFileButton->setObjectName(QStringLiteral("FileMenu_Button"));
  FFileButton->setText(QStringLiteral("File"));
  FFileButton->setAutoRaise(false);
  // The shape button: a coloured block that stands apart from the plain tabs.
  FFileButton->setStyleSheet(QStringLiteral("QToolButton { background: #2a6ebb; color: white; border: none;"
                                            " padding: 3px 14px; font-weight: bold; }"
                                            "QToolButton:hover { background: #3c82d0; }"));
  connect(FFileButton, &QToolButton::clicked, this, &TRibbon::FileClicked);
  FTabRow->addWidget(FFileButton);
  FTabRow->addSpacing(4);
  // Tabs go before this stretch, and AddTabRowButton appends after it, at the row's right end.
  FTabRow->addStretch(1);
  v->addLayout(FTabRow);
  auto *line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  v->addWidget(line);
  FStack = new QStackedWidget(this);
  FStack->setObjectName(QStringLiteral("Toolbar_Pages"));
  v->addWidget(FStack);
  auto *bottom = new QFrame(this);
  bottom->setFrameShape(QFrame::HLine);
  bottom->setFrameShadow(QFrame::Sunken);
  v->addWidget(bottom);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TRibbonPage *TRibbon::AddPage(const QString &Name, const QString &Caption) {
  auto *page = new TRibbonPage(Name, Caption, FStack);
  FStack->addWidget(page);
  auto *tab = new QToolButton(this);
  tab->setObjectName(Name + QStringLiteral("_Tab"));
  tab->setText(Caption);
  tab->setCheckable(true);
  tab->setAutoRaise(true);
  tab->setStyleSheet(QStringLiteral("QToolButton { padding: 3px 12px; border: 1px solid transparent; }"
                                    "QToolButton:checked { border: 1px solid palette(mid); border-bottom: none;"
                                    " background: palette(window); font-weight: bold; }"));
  // The page pointer is captured, so the tab keeps showing its own page after MovePage.
  connect(tab, &QToolButton::clicked, this, [this, page] {
    if (FBackstage) FBackstage->hide(); // a tab leaves the File menu
    SetActivePage(page);
  });
  // After the last tab: buttons at the row's right end (help) may have come already.
  FTabRow->insertWidget(FTabs.empty() ? FTabRow->count() - 1 : FTabRow->indexOf(FTabs.back()) + 1, tab);
  FPages.push_back(page);
  FTabs.push_back(tab);
  // The first page added becomes the active one.
  if (FPages.size() == 1) SetActivePage(page);
  return page;
}

int TRibbon::IndexOfPage(const TRibbonPage *Page) const {
  const auto it = std::find(FPages.begin(), FPages.end(), Page);
  return it == FPages.end() ? -1 : int(it - FPages.begin());
}

void TRibbon::MovePage(TRibbonPage *Page, int Index) {
  const int from = IndexOfPage(Page);
  // A page not in this ribbon, or a ribbon with a single page, leaves everything as it is.
  if (from < 0 || FPages.size() < 2) return;
  QToolButton *tab = FTabs[size_t(from)];
  FPages.erase(FPages.begin() + from);
  FTabs.erase(FTabs.begin() + from);
  // Index is clamped against the list without the page. For example, moving page 0 of 4 to index 3
  // puts it after the last tab.
  Index = std::clamp(Index, 0, int(FPages.size()));
  FTabRow->removeWidget(tab);
  // before the tab now at Index, or after the last tab (buttons at the row's end stay there)
  const int at = Index < int(FTabs.size()) ? FTabRow->indexOf(FTabs[size_t(Index)]) : FTabRow->indexOf(FTabs.back()) + 1;
  FTabRow->insertWidget(at, tab);
  // Only the tab row and the two lists are reordered; the stack keeps its order, since pages are
  // shown by pointer.
  FPages.insert(FPages.begin() + Index, Page);
  FTabs.insert(FTabs.begin() + Index, tab);
}

QToolButton *TRibbon::Tab(const TRibbonPage *Page) const {
  for (size_t i = 0; i < FPages.size(); ++i)
    if (FPages[i] == Page) return FTabs[i];
  return nullptr;
}

bool TRibbon::TabVisible(const TRibbonPage *Page) const {
  QToolButton *t = Tab(Page);
  // isHidden reflects an explicit hide, so the answer holds while the ribbon itself is not shown.
  return t && !t->isHidden();
}

void TRibbon::SetTabVisible(TRibbonPage *Page, bool value) {
  if (QToolButton *t = Tab(Page)) t->setVisible(value);
}

TRibbonPage *TRibbon::ActivePage() const { return qobject_cast<TRibbonPage *>(FStack->currentWidget()); }

void TRibbon::SetActivePage(TRibbonPage *Page) {
  // A page of another ribbon is ignored.
  if (!Tab(Page)) return;
  const bool changed = FStack->currentWidget() != Page;
  FStack->setCurrentWidget(Page);
  // Every tab is set, so only the active page's tab stays checked, even after a click toggled a
  // checkable tab.
  for (size_t i = 0; i < FPages.size(); ++i)
    FTabs[i]->setChecked(FPages[i] == Page);
  if (changed) emit ActivePageChanged(Page);
}

QToolButton *TRibbon::AddTabRowButton(QAction *Action, const QString &Name) {
  auto *b = new QToolButton(this);
  b->setObjectName(Name);
  b->setDefaultAction(Action);
  b->setAutoRaise(true);
  b->setIconSize(QSize(SmallIcon, SmallIcon));
  // Appended after the stretch, so these buttons gather at the row's right end.
  FTabRow->addWidget(b);
  return b;
}

void TRibbon::FileClicked() {
  // The signal is emitted before the File menu view, if one is set, is shown, raised and focused.
  emit FileButtonClicked();
  if (FBackstage) {
    FBackstage->show();
    FBackstage->raise();
    FBackstage->setFocus();
  }
}
