#pragma once
// Child windows docked into the pages of the main window. Every page and layout panel holds
// one part, or a client part and a side part (top, bottom, left or right) with a splitter
// whose position is kept in percent, so the layout is a binary tree whose leaves are child
// windows. The user drags a window by its header onto an edge or the middle of another window,
// or within 50 pixels of an edge of the page.
#include "AlignLayout.h"
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class TPageControl;
class TTabSheet;
class TtqSplitter;

// A child window as the layout sees it: the side it takes beside others and the text it gives
// the page caption. It is dragged by itself and by the handles it names (its header).
class TDockWindow : public QWidget {
  Q_OBJECT
public:
  explicit TDockWindow(QWidget *parent = nullptr);
  TAlign DefaultAlign() const { return FDefaultAlign; }
  void SetDefaultAlign(TAlign value) { FDefaultAlign = value; }
  // The instrument's port name when it has one, else the caption.
  virtual QString DockCaption() const { return windowTitle(); }
  void AddDragHandle(QWidget *Handle);
  const std::vector<QPointer<QWidget>> &DragHandles() const { return FHandles; }

signals:
  void DragHandleAdded(QWidget *Handle);

private:
  TAlign FDefaultAlign = alNone;
  std::vector<QPointer<QWidget>> FHandles;
};

// A plain container of the layout ("Panel" + number).
class TLayoutPanel : public QWidget {
  Q_OBJECT
public:
  explicit TLayoutPanel(QWidget *parent = nullptr);
};

class TDockLayout : public QObject {
  Q_OBJECT
public:
  // Owner: the main window; new child windows have it as parent until they are placed, and
  // panels and pages are numbered among its descendants.
  TDockLayout(QWidget *Owner, TPageControl *Pages);
  ~TDockLayout() override;

  // Each new placement may open a page of its own; off in both programs (one shared page).
  bool AllowPages() const { return FAllowPages; }
  void SetAllowPages(bool value) { FAllowPages = value; }

  // Whether the last window may be closed (Quillet: yes, the terminal program: no).
  bool AllowNoChildren() const { return FAllowNoChildren; }
  void SetAllowNoChildren(bool value) { FAllowNoChildren = value; }
  // The close button in a window's header (Sender, or a control inside the window).
  void Child_Close(QWidget *Sender);

  // The child windows in order of creation. Adding or freeing one re-runs the placement (a
  // freed window's placement runs from the event loop, as its entry drops after it is gone).
  void AddChild(TDockWindow *Child);
  std::vector<TDockWindow *> Children() const;
  int ChildCount() const { return int(Children().size()); }
  // The change event of the child list (the owner's); without one the placement runs itself.
  std::function<void()> OnChildrenChanged;

  TTabSheet *AddPage();
  TLayoutPanel *AddPanel(QWidget *Parent, TAlign Align, const QRect &BoundsRect);
  void Update_Children();
  void Update_Pages(QWidget *Sender);
  void Update_Captions(QWidget *Sender);
  // Returns how many parts the container keeps; 0 when it was freed.
  int ArrangeContainer(QWidget *Container);
  bool Dock_Child(QWidget *Child, QWidget *Target, TAlign Align);
  void Panel_Resize(QWidget *Container);
  void Panel_Moved(TtqSplitter *Splitter);
  static TTabSheet *FindParentTabSheet(const QWidget *Control);
  void MoveControls(QWidget *Source, QWidget *Target);

  // The side of Control a screen point falls on: edge strips Margin wide, or thirds and the
  // middle (alClient) when Margin is 0; alNone outside the control.
  static TAlign GetDropZone(const QWidget *Control, const QPoint &ScreenPoint, int Margin);
  // The preview of a drop on Target at ScreenPoint (screen coordinates); Default when the
  // point gives no zone.
  static QRect CalcDockRect(const QWidget *Target, const QPoint &ScreenPoint, const QRect &Default);
  // A drop: along the edge of the dragged window's page when within 50 pixels of it, else onto
  // Target with Align. False when nothing was docked.
  bool DoDock(QWidget *Control, QWidget *Target, TAlign Align, const QPoint &ScreenPoint);
  // The container or window a drop at ScreenPoint lands on (nullptr outside the pages).
  QWidget *DockTargetAt(const QPoint &ScreenPoint) const;

  // Nestable redraw lock of the owner; the count never goes below 0.
  void DisableRedraw();
  void EnableRedraw();
  int RedrawLocks() const { return FDisableRedraw; }

  // Lays out every page now (the event loop does it too, later).
  void Realign();
  // The preview shown while dragging (hidden otherwise).
  QWidget *DragPreview() const { return FPreview; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Attach(TDockWindow *Child);
  void WatchContainer(QWidget *Container);
  void Realign(QWidget *Container);
  void ChildGone();
  void ChildrenChanged();
  bool HandleMouse(TDockWindow *Window, QEvent *event);
  void EndDrag();
  int NextNumber(const QString &Base, int Start) const;
  QWidget *FOwner;
  QPointer<TPageControl> FPages;
  std::vector<QPointer<TDockWindow>> FChildren;
  bool FAllowPages = false;
  bool FAllowNoChildren = false;
  int FPanelIndex = 0, FPageIndex = 0;
  mutable std::vector<QPointer<TLayoutPanel>> FPanels; // every panel made, for their numbers
  int FDisableRedraw = 0;
  bool FUpdatePending = false;
  // dragging
  QPointer<TDockWindow> FDragWindow;
  QPoint FPressPos;
  bool FDragging = false;
  QWidget *FPreview = nullptr;
  QObject *FEscape = nullptr; // watches the keyboard while a drag runs
};
