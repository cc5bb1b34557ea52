/*
 * Builds the backstage as one horizontal row: a coloured item column, a stacked page area that
 * takes all the stretch, and an optional side panel added last. MakeItem puts tool buttons into
 * the column's vertical layout in call order. AddItem also records each button for lookup by name,
 * and AddPageItem makes the button checkable and ties it to a page. SelectPage shows a page and
 * checks only the items tied to it.
 */
#include "Backstage.h"
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>

namespace {
const QColor ColumnColour(0x2a, 0x6e, 0xbb); // the File button's colour, so the two read as one
}

TBackstage::TBackstage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileMenu"));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  FBody = new QHBoxLayout(this);
  FBody->setContentsMargins(0, 0, 0, 0);
  FBody->setSpacing(0);
  FColumn = new QWidget(this);
  FColumn->setObjectName(QStringLiteral("Item_List"));
  FColumn->setAutoFillBackground(true);
  QPalette pal = FColumn->palette();
  pal.setColor(QPalette::Window, ColumnColour);
  pal.setColor(QPalette::Button, ColumnColour);
  pal.setColor(QPalette::ButtonText, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::white);
  FColumn->setPalette(pal);
  FColumn->setMinimumWidth(150);
  FItemsLayout = new QVBoxLayout(FColumn);
  FItemsLayout->setContentsMargins(0, 6, 0, 6);
  FItemsLayout->setSpacing(0);
  // The back button is made through MakeItem and not AddItem, so Items() does not list it and
  // Item() cannot find it.
  auto *back = MakeItem(QStringLiteral("Back_Item"), QStringLiteral("\u2190"), {});
  back->setToolTip(tr("Back"));
  // Leaving by the back button hides the view and then signals Closed, the same path Escape takes
  // in keyPressEvent.
  connect(back, &QToolButton::clicked, this, [this] {
    hide();
    emit Closed();
  });
  FItemsLayout->addSpacing(6);
  FBody->addWidget(FColumn);
  FPages = new QStackedWidget(this);
  FBody->addWidget(FPages, 1);
}

QToolButton *TBackstage::MakeItem(const QString &Name, const QString &Caption, const QIcon &Icon) {
  auto *b = new QToolButton(FColumn);
  b->setObjectName(Name);
  b->setText(Caption);
  b->setIcon(Icon);
  b->setIconSize(QSize(16, 16));
  // A button without an icon shows its text only, so no empty icon space sits in front of the
  // caption.
  b->setToolButtonStyle(Icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; padding: 7px 18px; text-align: left; }"
                                  "QToolButton:hover { background: #3c82d0; }"
                                  "QToolButton:checked { background: #1d4f87; }"
                                  "QToolButton:disabled { color: #9fb8d6; }"));
  FItemsLayout->addWidget(b);
  return b;
}

QToolButton *TBackstage::AddItem(const QString &Name, const QString &Caption, const QIcon &Icon) {
  QToolButton *b = MakeItem(Name, Caption, Icon);
  FItems << b;
  return b;
}

QToolButton *TBackstage::AddPageItem(const QString &Name, const QString &Caption, QWidget *Page, const QIcon &Icon) {
  QToolButton *b = AddItem(Name, Caption, Icon);
  b->setCheckable(true);
  FPages->addWidget(Page);
  FPageItems.emplace_back(b, Page);
  connect(b, &QToolButton::clicked, this, [this, Page] { SelectPage(Page); });
  // The first page item added is selected at once, so from the start the stacked widget and the
  // checked button match.
  if (FPageItems.size() == 1) SelectPage(Page);
  return b;
}

void TBackstage::AddSeparator() {
  auto *line = new QFrame(FColumn);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(9);
  line->setStyleSheet(QStringLiteral("color: #6f9dd3; margin: 4px 12px;"));
  FItemsLayout->addWidget(line);
}

void TBackstage::AddBottomStretch() { FItemsLayout->addStretch(1); }

QToolButton *TBackstage::Item(const QString &Name) const {
  for (QToolButton *b : FItems)
    if (b->objectName() == Name) return b;
  return nullptr;
}

void TBackstage::SelectPage(QWidget *Page) {
  // A page that was never added through AddPageItem is ignored. This leaves both the current page
  // and the check marks unchanged.
  if (FPages->indexOf(Page) < 0) return;
  FPages->setCurrentWidget(Page);
  for (auto &[item, page] : FPageItems)
    item->setChecked(page == Page);
}

QWidget *TBackstage::CurrentPage() const { return FPages->currentWidget(); }

void TBackstage::SetSidePanel(QWidget *Panel) {
  // Any earlier panel is deleted later rather than at once. The new one is appended after the
  // pages, so it sits at the right.
  if (FSide) FSide->deleteLater();
  FSide = Panel;
  if (Panel) FBody->addWidget(Panel);
}

void TBackstage::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    emit Closed();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Fills the whole view with the palette's Base colour. The column autofills its own blue palette
// on top of that.
void TBackstage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
}
