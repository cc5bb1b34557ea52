#pragma once
// A backstage view (the full-area File menu): a column of items on the left (commands, and
// items that show a page), the chosen page in the middle and an optional panel on the right.
// It covers the area its owner gives it while shown; Escape and the back button leave it.
#include <QIcon>
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

class TBackstage : public QWidget {
  Q_OBJECT
public:
  explicit TBackstage(QWidget *parent = nullptr);

  // A command item; clicked() carries it out.
  QToolButton *AddItem(const QString &Name, const QString &Caption, const QIcon &Icon = {});
  // An item that shows Page when chosen.
  QToolButton *AddPageItem(const QString &Name, const QString &Caption, QWidget *Page, const QIcon &Icon = {});
  void AddSeparator();
  // Items after this one sit at the bottom of the column.
  void AddBottomStretch();
  QToolButton *Item(const QString &Name) const;
  QList<QToolButton *> Items() const { return FItems; }

  void SelectPage(QWidget *Page);
  QWidget *CurrentPage() const;
  // The panel at the right (information), none until set.
  void SetSidePanel(QWidget *Panel);

signals:
  // The menu was left without a command (back button, Escape).
  void Closed();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QToolButton *MakeItem(const QString &Name, const QString &Caption, const QIcon &Icon);
  QWidget *FColumn;
  QVBoxLayout *FItemsLayout;
  QStackedWidget *FPages;
  QHBoxLayout *FBody;
  QWidget *FSide = nullptr;
  QList<QToolButton *> FItems;
  std::vector<std::pair<QToolButton *, QWidget *>> FPageItems;
};
