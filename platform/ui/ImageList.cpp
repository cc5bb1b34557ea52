/*
 * Stores each bitmap scaled to the list's width and height, with MaskColor made transparent.
 * AddMasked returns the new image's index, and Image returns an empty pixmap when the index is out
 * of range.
 */
#include "ImageList.h"
#include <QBitmap>

QPixmap MaskedBitmap(const QPixmap &Bitmap, QColor MaskColor) {
  QPixmap p = Bitmap;
  p.setMask(p.createMaskFromColor(MaskColor));
  return p;
}

int TImageList::AddMasked(const QPixmap &Bitmap, QColor MaskColor) {
  FImages.push_back(MaskedBitmap(Bitmap.scaled(FWidth, FHeight), MaskColor));
  return Count() - 1;
}

QPixmap TImageList::Image(int Index) const {
  return Index >= 0 && Index < Count() ? FImages[size_t(Index)] : QPixmap();
}
