#include "ksMenuItemHint.h"
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>

TMenuItemHint::TMenuItemHint(QWidget *Window, QLabel *Panel) : QObject(Window), FWindow(Window), FPanel(Panel) {
  for (QMenu *m : Window->findChildren<QMenu *>()) {
    m->setToolTipsVisible(false);
    Watch(m);
  }
  // Menus made later (popups of child windows) are taken up as they open.
  qApp->installEventFilter(this);
}

TMenuItemHint::~TMenuItemHint() { qApp->removeEventFilter(this); }

QString TMenuItemHint::HintOf(const QAction *Action) {
  if (!Action) return {};
  if (!Action->statusTip().isEmpty()) return Action->statusTip();
  QString caption = Action->text();
  caption.remove(u'&');
  const QString tip = Action->toolTip();
  return tip == caption ? QString() : tip;
}

void TMenuItemHint::Show(QAction *Action) {
  if (FPanel) FPanel->setText(HintOf(Action));
}

void TMenuItemHint::Watch(QMenu *Menu) {
  if (Menu->property("ksMenuItemHint").toBool()) return;
  Menu->setProperty("ksMenuItemHint", true);
  connect(Menu, &QMenu::hovered, this, [this](QAction *a) { Show(a); });
}

bool TMenuItemHint::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() != QEvent::Show && Event->type() != QEvent::Hide) return false;
  auto *menu = qobject_cast<QMenu *>(Watched);
  if (!menu) return false;
  // A menu is a window of its own: walk its parents rather than ask isAncestorOf.
  QWidget *w = menu->parentWidget();
  while (w && w != FWindow)
    w = w->parentWidget();
  if (!w) return false;
  if (Event->type() == QEvent::Show) {
    menu->setToolTipsVisible(false);
    Watch(menu);
  } else {
    Show(nullptr); // the hint goes with the menu
  }
  return false;
}
