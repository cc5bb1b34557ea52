#pragma once
// Image lists and action lists: icons of one size kept by index, and the named commands of a
// window that refer to them. Only what the program's icon lists and their export need.
#include "Component.h"
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <vector>

// Also a QObject, so a menu can hold one by a guarded pointer and own its own list as a child.
class TImageList : public QObject, public TComponent {
public:
  explicit TImageList(TComponent *AOwner = nullptr, int AWidth = 16, int AHeight = 16);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return int(FItems.size()); }
  // An image, scaled to the list's size; the index it got.
  int Add(const QImage &Image);
  // An icon of the desktop theme by its name, drawn when it is first asked for.
  int AddThemeIcon(const QString &Name);
  // Bitmap with MaskColor as its transparent colour; the index it got.
  int AddMasked(const QPixmap &Bitmap, QColor MaskColor);
  // The image at Index in the list's size, ARGB with a transparent background; a transparent
  // image for an index out of range, or for a theme icon without a GUI application or theme.
  QImage GetImage(int Index) const;
  QPixmap Image(int Index) const { return QPixmap::fromImage(GetImage(Index)); }
  QIcon Icon(int Index) const { return QIcon(Image(Index)); }

private:
  struct TItem {
    QImage Image;
    QString ThemeName;
  };
  int FWidth, FHeight;
  std::vector<TItem> FItems;
};

// Bitmap with every pixel of MaskColor transparent.
QPixmap MaskedBitmap(const QPixmap &Bitmap, QColor MaskColor);

// A named command with an image of its action list's image list (-1: none).
class TCustomAction : public TComponent {
public:
  explicit TCustomAction(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value) { FImageIndex = Value; }

private:
  int FImageIndex = -1;
};

// Owns its actions (the owned components that are actions); refers to an image list it does
// not own.
class TActionList : public TComponent {
public:
  explicit TActionList(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  TImageList *Images() const { return FImages; }
  void SetImages(TImageList *Value);
  int ActionCount() const { return ComponentCount(); }
  TComponent *Actions(int Index) const { return Components(Index); }

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  TImageList *FImages = nullptr;
};
