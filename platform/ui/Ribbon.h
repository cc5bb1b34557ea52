#pragma once
// A ribbon: a File button and a row of tabs above a stack of pages; each page holds a row of
// groups (tool bars) of large and small tool buttons and labelled controls. Groups can move
// from one page to another while the program runs, and a group may carry an option button
// in its caption row. Every tab, page, group and button has an object name, so code and tests
// find them with findChild.
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <vector>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

class TRibbonGroup : public QFrame {
  Q_OBJECT
public:
  // Small buttons and labelled controls stack this many to a column.
  static constexpr int RowsPerColumn = 3;

  TRibbonGroup(const QString &Name, const QString &Caption, QWidget *parent = nullptr);

  QString Caption() const;
  void SetCaption(const QString &value);

  // A button with a 32-pixel icon over its text, in a column of its own. The button is named
  // Name, or the action's name + "_Button" when Name is empty. A menu makes it a drop-down.
  QToolButton *AddLargeButton(QAction *Action, const QString &Name = {}, QMenu *Menu = nullptr);
  // A button with a 16-pixel icon beside its text (or the icon alone when IconOnly).
  QToolButton *AddSmallButton(QAction *Action, const QString &Name = {}, QMenu *Menu = nullptr, bool IconOnly = false);
  // A control with an optional label before it, as one small row.
  QWidget *AddSmallWidget(QWidget *Control, const QString &Label = {});
  // The row (label and control) AddSmallWidget put Control in, or Control when it has none.
  static QWidget *RowOf(QWidget *Control);
  // Several small icon-only buttons side by side as one small row.
  QWidget *AddSmallRow(const QList<QToolButton *> &Buttons);
  // Starts a new column for the next small item.
  void NewColumn();

  // The option glyph at the right of the caption row (hidden until shown).
  QToolButton *OptionButton() const { return FOptionButton; }
  void SetOptionButtonVisible(bool value);

  // Shown as one button that drops the group down (the page does this when it is too narrow).
  bool Collapsed() const { return FCollapsed; }
  void SetCollapsed(bool value);
  int ExpandedWidth() const;
  int CollapsedWidth() const;
  QWidget *Popup() const { return FPopup; }

signals:
  void OptionClick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ShowPopup();
  void PlacePopup();
  QVBoxLayout *SmallColumn();
  QWidget *FBody;
  QToolButton *FCollapsedButton;
  QFrame *FLine;
  QFrame *FPopup = nullptr;
  bool FCollapsed = false;
  QHBoxLayout *FColumns;
  QVBoxLayout *FLastSmall = nullptr;
  QLabel *FCaption;
  QToolButton *FOptionButton;
};

class TRibbonPage : public QWidget {
  Q_OBJECT
public:
  TRibbonPage(const QString &Name, const QString &Caption, QWidget *parent = nullptr);
  ~TRibbonPage() override;

  QString Caption() const { return FCaption; }
  TRibbonGroup *AddGroup(const QString &Name, const QString &Caption);
  // Puts a group (possibly from another page) at Index; past the end appends.
  void InsertGroup(int Index, TRibbonGroup *Group);
  int GroupCount() const { return int(FGroups.size()); }
  TRibbonGroup *Groups(int i) const { return FGroups.at(size_t(i)); }
  int IndexOfGroup(const TRibbonGroup *Group) const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  friend class TRibbon;
  void Forget(TRibbonGroup *Group);
  void Fit();
  void FitHeight();
  QString FCaption;
  QScrollArea *FScroll;
  QWidget *FRowWidget;
  QHBoxLayout *FRow;
  std::vector<TRibbonGroup *> FGroups; // each leaves the list when freed
};

class TRibbon : public QWidget {
  Q_OBJECT
public:
  explicit TRibbon(QWidget *parent = nullptr);

  TRibbonPage *AddPage(const QString &Name, const QString &Caption);
  int PageCount() const { return int(FPages.size()); }
  TRibbonPage *Pages(int i) const { return FPages.at(size_t(i)); }
  int IndexOfPage(const TRibbonPage *Page) const;
  // The page and its tab move so that the page is at Index (clamped) among the pages.
  void MovePage(TRibbonPage *Page, int Index);
  QToolButton *Tab(const TRibbonPage *Page) const;
  bool TabVisible(const TRibbonPage *Page) const;
  void SetTabVisible(TRibbonPage *Page, bool value);
  TRibbonPage *ActivePage() const;
  void SetActivePage(TRibbonPage *Page);

  // The File button at the start of the tab row. Clicking it shows the backstage (when one is
  // set) over the area the owner gave it; the backstage hides itself when done.
  QToolButton *FileButton() const { return FFileButton; }
  void SetBackstage(QWidget *Backstage) { FBackstage = Backstage; }
  QWidget *Backstage() const { return FBackstage; }
  // A button at the right end of the tab row (help).
  QToolButton *AddTabRowButton(QAction *Action, const QString &Name);

signals:
  void ActivePageChanged(TRibbonPage *Page);
  void FileButtonClicked();

private:
  void FileClicked();
  QHBoxLayout *FTabRow;
  QToolButton *FFileButton;
  QStackedWidget *FStack;
  std::vector<TRibbonPage *> FPages;
  std::vector<QToolButton *> FTabs;
  QPointer<QWidget> FBackstage;
};
