#pragma once
// A page control whose pages keep their own enabled flag, as the VCL's tab sheets do: Qt's
// isEnabled() is the effective state and would change when the whole control is disabled.
// A disabled page's tab cannot be chosen by the user and its contents are disabled.
#include "rtlBase.h"
#include <QPointer>
#include <QWidget>
#include <vector>

class QTabBar;
class QStackedWidget;
class TPageControl;

class TTabSheet : public QWidget, public TObject {
  Q_OBJECT
public:
  // With a page control the sheet is appended to it.
  explicit TTabSheet(TPageControl *PageControl = nullptr);
  ~TTabSheet() override;

  TPageControl *PageControl() const { return FPageControl; }
  void SetPageControl(TPageControl *value);
  int PageIndex() const;
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool value);

private:
  friend class TPageControl;
  QPointer<TPageControl> FPageControl;
  QString FCaption;
  bool FEnabled = true;
  bool FTabVisible = true;
};

using TTabChangingEvent = TEvent<TObject *, bool &>;

class TPageControl : public QWidget, public TObject {
  Q_OBJECT
  // read by the automation hook: which page a step has turned to
  Q_PROPERTY(int activePageIndex READ ActivePageIndex)
public:
  explicit TPageControl(QWidget *parent = nullptr);
  ~TPageControl() override;

  int PageCount() const { return int(FPages.size()); }
  TTabSheet *Pages(int index) const;
  int IndexOf(const TTabSheet *page) const;
  TTabSheet *ActivePage() const;
  // Shows the page; the program may choose a disabled page, the user cannot.
  void SetActivePage(TTabSheet *page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  void InsertPage(int index, TTabSheet *page);
  void RemovePage(TTabSheet *page);

  // OnChanging may veto a change the user asks for; OnChange follows every change of page.
  const TTabChangingEvent &OnChanging() const { return FOnChanging; }
  void SetOnChanging(TTabChangingEvent value) { FOnChanging = std::move(value); }
  const TNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent value) { FOnChange = std::move(value); }

  QTabBar *TabBar() const { return FTabBar; }

private:
  friend class TTabSheet;
  void UpdateTab(TTabSheet *page);
  void TabClicked(int index);
  std::vector<TTabSheet *> FPages;
  QTabBar *FTabBar;
  QStackedWidget *FStack;
  bool FSyncing = false;
  TTabChangingEvent FOnChanging;
  TNotifyEvent FOnChange;
};
