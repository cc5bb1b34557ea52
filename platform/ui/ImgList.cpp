/*
 * Keeps each entry either as a ready image or as the name of a desktop-theme icon that is looked
 * up again on every read, and hands out images of the list's fixed size. It also lets an action
 * list drop its pointer to an image list once that list is removed.
 */
#include "ImgList.h"
#include <QBitmap>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

TImageList::TImageList(TComponent *AOwner, int AWidth, int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight) {}

// The image is stored at its own size; GetImage draws it into the list's size when it is read.
int TImageList::Add(const QImage &Image) {
  FItems.push_back({Image, QString()});
  return Count() - 1;
}

QPixmap MaskedBitmap(const QPixmap &Bitmap, QColor MaskColor) {
  QPixmap p = Bitmap;
  p.setMask(p.createMaskFromColor(MaskColor));
  return p;
}

int TImageList::AddMasked(const QPixmap &Bitmap, QColor MaskColor) {
  // Scaling comes before masking, so the mask is made from the pixels of the final, list-sized
  // bitmap.
  return Add(MaskedBitmap(Bitmap.scaled(FWidth, FHeight), MaskColor).toImage());
}

int TImageList::AddThemeIcon(const QString &Name) {
  // The empty image marks the entry as a theme icon for GetImage.
  FItems.push_back({QImage(), Name});
  return Count() - 1;
}

QImage TImageList::GetImage(int Index) const {
  // The result starts as a fully transparent image of the list's size, and every early return
  // below hands back that blank image.
  QImage r(FWidth, FHeight, QImage::Format_ARGB32);
  r.fill(Qt::transparent);
  if (Index < 0 || Index >= Count()) return r;
  const TItem &item = FItems[size_t(Index)];
  QImage source = item.Image;
  // a theme icon needs the GUI's platform theme; without one the image stays empty
  if (source.isNull() && !item.ThemeName.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    source = QIcon::fromTheme(item.ThemeName).pixmap(FWidth, FHeight).toImage();
  if (source.isNull()) return r;
  QPainter p(&r);
  p.drawImage(QRect(0, 0, FWidth, FHeight), source);
  return r;
}

void TActionList::SetImages(TImageList *Value) {
  // The old list is unregistered and the new one registered, so Notification below hears when the
  // current list goes and nulls the pointer.
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = Value;
  if (FImages) FImages->FreeNotification(this);
}

void TActionList::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}
