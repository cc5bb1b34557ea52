#pragma once
// Menu-item hints in a window's status bar: while a menu of the window (its own, or a popup of
// one of its child windows) is open, the hint of the highlighted item shows in the hint panel,
// instead of a tool tip over the menu.
#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QWidget;

class TMenuItemHint : public QObject {
public:
  TMenuItemHint(QWidget *Window, QLabel *Panel);
  ~TMenuItemHint() override;
  // The hint of an item: its status tip, else a tool tip of its own (not the caption Qt gives).
  static QString HintOf(const QAction *Action);
  // Shows Action's hint, or clears the panel for none.
  void Show(QAction *Action);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void Watch(QMenu *Menu);
  QWidget *FWindow;
  QPointer<QLabel> FPanel;
};
