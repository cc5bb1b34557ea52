// The edit pop-up menu.
#include "tqControls_menu.h"
#include "ExceptionGuard.h"
#include <QIcon>
#include <QPixmap>

namespace {
// The program's glyphs, shipped in its resources.
QPixmap LoadGlyph(const QString &name) {
  // Glyphs are read from the program's Qt resources as ":/glyphs/<name>.png"; a null pixmap means
  // the resource is not there, so EResNotFound is raised and no caller gets an empty bitmap.
  QPixmap bitmap(QStringLiteral(":/glyphs/%1.png").arg(name));
  if (bitmap.isNull()) throw EResNotFound(QStringLiteral("Resource %1 not found").arg(name));
  return bitmap;
}
} // namespace

TtqCustomPopupMenu::TtqCustomPopupMenu(QWidget *AOwner) : QMenu(AOwner) {
  // Each edit item gets no OnClick here; the loop below hooks them all, so events set later
  // through SetOnUndo and the rest still take effect.
  FUndo = CreateItem(nullptr, QStringLiteral("Undo"), nullptr, QStringLiteral("TQ_UNDO"));
  addSeparator();
  FCut = CreateItem(nullptr, QStringLiteral("Cut"), nullptr, QStringLiteral("TQ_CUT"));
  FCopy = CreateItem(nullptr, QStringLiteral("Copy"), nullptr, QStringLiteral("TQ_COPY"));
  FPaste = CreateItem(nullptr, QStringLiteral("Paste"), nullptr, QStringLiteral("TQ_PASTE"));
  FDelete = CreateItem(nullptr, QStringLiteral("Delete"), nullptr, QStringLiteral("TQ_DELETE"));
  addSeparator();
  FSelectAll = CreateItem(nullptr, QStringLiteral("Select All"), nullptr, QStringLiteral("TQ_SELECT_ALL"));
  FSelectNone = CreateItem(nullptr, QStringLiteral("Select None"), nullptr, QStringLiteral("TQ_SELECT_NONE"));
  for (const auto &entry : EditItems()) {
    const TNotifyEvent *handler = entry.second;
    // The lambda holds a pointer to the member event, not a copy of it, so it calls whatever event
    // is set when the item is triggered; the call runs inside Guarded.
    connect(entry.first, &QAction::triggered, this, [this, handler] { Guarded([&] { (*handler)(this); }); });
  }
  // Popup runs every time the menu is about to show, so the items' enabled state is worked out
  // again for each showing.
  connect(this, &QMenu::aboutToShow, this, [this] { Guarded([this] { Popup(); }); });
}

std::array<std::pair<QAction *, const TNotifyEvent *>, 7> TtqCustomPopupMenu::EditItems() const {
  return {{{FUndo, &FOnUndo},
           {FCut, &FOnCut},
           {FCopy, &FOnCopy},
           {FPaste, &FOnPaste},
           {FDelete, &FOnDelete},
           {FSelectAll, &FOnSelectAll},
           {FSelectNone, &FOnSelectNone}}};
}

QAction *TtqCustomPopupMenu::CreateItem(QMenu *Parent, const QString &Caption, TNotifyEvent OnClick,
                                        const QString &Resource) {
  QPixmap glyph;
  // The glyph is loaded before the QAction is created, so an unknown Resource throws while the
  // menu is still unchanged.
  if (!Resource.isEmpty()) glyph = LoadGlyph(Resource); // raises before anything is added
  auto *item = new QAction(Caption, this);
  if (!glyph.isNull()) {
    // The first glyph sets the size of the menu's own image list.
    if (!FImages) {
      FImages = new TImageList(nullptr, glyph.width(), glyph.height());
      FImages->setParent(this);
      // The menu's own list becomes the menu images only when no list was set through SetImages.
      if (!FMenuImages) FMenuImages = FImages;
    }
    if (FMenuImages == FImages) {
      const int index = FImages->AddMasked(glyph, Qt::white);
      item->setIcon(FImages->Icon(index));
      item->setProperty("ImageIndex", index);
    } else {
      item->setIcon(QIcon(MaskedBitmap(glyph, Qt::white)));
    }
  }
  if (OnClick) connect(item, &QAction::triggered, this, [this, OnClick] { Guarded([&] { OnClick(this); }); });
  (Parent ? Parent : this)->addAction(item);
  return item;
}

void TtqCustomPopupMenu::Popup() { FOnPopup(this); }

void TtqPopupMenu::Popup() {
  // Every edit item is enabled first, so OnPopup starts from a known state and can disable any of
  // them. Afterwards an item that OnPopup disabled stays disabled, and one it left enabled stays
  // enabled only if its event is assigned.
  for (auto [item, handler] : EditItems())
    item->setEnabled(true);
  TtqCustomPopupMenu::Popup();
  for (auto [item, handler] : EditItems())
    if (item->isEnabled()) item->setEnabled(handler->Assigned());
}
