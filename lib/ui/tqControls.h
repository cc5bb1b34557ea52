#pragma once
// Controls shared by every form: the splitter that keeps beside one control and the edit
// pop-up menu whose commands are enabled only when the owner hooks them.
#include "AlignLayout.h"
#include "rtlBase.h"
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <array>

// ==== Labelled controls ====


// ==== Control value functions ====


// ==== Grid ====


// ==== Splitter and edit popup menu ====

// A named bitmap the program does not have.
class EResNotFound : public Exception {
  using Exception::Exception;
};

class TtqSplitter : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TtqSplitter(QWidget *parent = nullptr);

  QWidget *FocusControl() const { return FFocusControl; }
  // Beside this control: same parent and alignment, 3 pixels thick, shown only when the control
  // is aligned to a side. Forgotten when the control is freed.
  void SetFocusControl(QWidget *Value);
  // Kept for the owner; the splitter itself does not apply it.
  int Percent() const { return FPercent; }
  void SetPercent(int value) { FPercent = value; }
  // After the user dragged the splitter.
  const TNotifyEvent &OnMoved() const { return FOnMoved; }
  void SetOnMoved(TNotifyEvent value) { FOnMoved = std::move(value); }
  // Re-places the splitter beside its control.
  void RequestAlign();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  TAlign ControlAlign() const;
  int FPercent = 0;
  bool FMoving = false;
  QPointer<QWidget> FFocusControl;
  QPointer<TAlignLayout> FLayout; // the layout whose align changes we follow
  TNotifyEvent FOnMoved;
  QPoint FDownPos;
  int FDownExtent = 0;
  bool FDragging = false;
};

class TtqCustomPopupMenu : public QMenu, public TObject {
  Q_OBJECT
public:
  // Builds Undo, -, Cut, Copy, Paste, Delete, -, Select All, Select None.
  explicit TtqCustomPopupMenu(QWidget *AOwner = nullptr);

  // Adds an item with Caption and OnClick to Parent (the menu itself when nullptr); Resource names
  // its glyph ("TQ_COPY" ...). An unknown Resource raises EResNotFound and adds nothing.
  QAction *CreateItem(QMenu *Parent, const QString &Caption, TNotifyEvent OnClick, const QString &Resource);

  const TNotifyEvent &OnUndo() const { return FOnUndo; }
  void SetOnUndo(TNotifyEvent value) { FOnUndo = std::move(value); }
  const TNotifyEvent &OnCut() const { return FOnCut; }
  void SetOnCut(TNotifyEvent value) { FOnCut = std::move(value); }
  const TNotifyEvent &OnCopy() const { return FOnCopy; }
  void SetOnCopy(TNotifyEvent value) { FOnCopy = std::move(value); }
  const TNotifyEvent &OnPaste() const { return FOnPaste; }
  void SetOnPaste(TNotifyEvent value) { FOnPaste = std::move(value); }
  const TNotifyEvent &OnDelete() const { return FOnDelete; }
  void SetOnDelete(TNotifyEvent value) { FOnDelete = std::move(value); }
  const TNotifyEvent &OnSelectAll() const { return FOnSelectAll; }
  void SetOnSelectAll(TNotifyEvent value) { FOnSelectAll = std::move(value); }
  const TNotifyEvent &OnSelectNone() const { return FOnSelectNone; }
  void SetOnSelectNone(TNotifyEvent value) { FOnSelectNone = std::move(value); }
  // Fired each time the menu is about to show; it may disable more items.
  const TNotifyEvent &OnPopup() const { return FOnPopup; }
  void SetOnPopup(TNotifyEvent value) { FOnPopup = std::move(value); }

protected:
  // The popup step, run as the menu is about to show: fires OnPopup.
  virtual void Popup();
  QAction *FUndo, *FCut, *FCopy, *FPaste, *FDelete, *FSelectAll, *FSelectNone;
  TNotifyEvent FOnUndo, FOnCut, FOnCopy, FOnPaste, FOnDelete, FOnSelectAll, FOnSelectNone;
  // The seven edit items with their events, in menu order.
  std::array<std::pair<QAction *, const TNotifyEvent *>, 7> EditItems() const;

private:
  TNotifyEvent FOnPopup;
};

class TtqPopupMenu : public TtqCustomPopupMenu {
  Q_OBJECT
public:
  using TtqCustomPopupMenu::TtqCustomPopupMenu;

protected:
  // Each edit item is enabled around OnPopup, then stays enabled only when its event is hooked.
  void Popup() override;
};

// ==== end ====
