#pragma once
// The edit pop-up menu whose commands are enabled only when the owner hooks them.
#include "ImgList.h"
#include "rtlBase.h"
#include <QMenu>
#include <QPointer>
#include <array>

// A named bitmap the program does not have.
class EResNotFound : public Exception {
  using Exception::Exception;
};

class TtqCustomPopupMenu : public QMenu, public TObject {
  Q_OBJECT
public:
  // Builds Undo, -, Cut, Copy, Paste, Delete, -, Select All, Select None.
  explicit TtqCustomPopupMenu(QWidget *AOwner = nullptr);

  // Adds an item with Caption and OnClick to Parent (the menu itself when nullptr); Resource names
  // its glyph ("TQ_COPY" ...). An unknown Resource raises EResNotFound and adds nothing.
  QAction *CreateItem(QMenu *Parent, const QString &Caption, TNotifyEvent OnClick, const QString &Resource);
  // The image list set on the menu, else the menu's own (made with the first glyph).
  TImageList *Images() const { return FMenuImages ? FMenuImages.data() : FImages; }
  void SetImages(TImageList *Value) { FMenuImages = Value; }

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
  TImageList *FImages = nullptr; // owned by the menu
  QPointer<TImageList> FMenuImages;
};

class TtqPopupMenu : public TtqCustomPopupMenu {
  Q_OBJECT
public:
  using TtqCustomPopupMenu::TtqCustomPopupMenu;

protected:
  // Each edit item is enabled around OnPopup, then stays enabled only when its event is hooked.
  void Popup() override;
};
