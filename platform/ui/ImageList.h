#pragma once
// A list of equally sized bitmaps that menu items show by index, as the VCL's image list.
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <vector>

class TImageList : public QObject {
public:
  TImageList(int Width, int Height, QObject *Owner = nullptr) : QObject(Owner), FWidth(Width), FHeight(Height) {}
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return int(FImages.size()); }
  // Adds Bitmap with MaskColor as its transparent colour; the new image's index.
  int AddMasked(const QPixmap &Bitmap, QColor MaskColor);
  QPixmap Image(int Index) const;
  QIcon Icon(int Index) const { return QIcon(Image(Index)); }

private:
  int FWidth, FHeight;
  std::vector<QPixmap> FImages;
};

// Bitmap with every pixel of MaskColor transparent.
QPixmap MaskedBitmap(const QPixmap &Bitmap, QColor MaskColor);
