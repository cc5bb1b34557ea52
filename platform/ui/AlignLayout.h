#pragma once
// The VCL's Align model as a Qt layout: children are placed one after another in the order
// they were added, top ones first, then bottom, left, right, and the client one fills the rest.
// A top or bottom child keeps its own height, a left or right one its own width; margins are
// kept clear around each child. An alNone child is left where it is.
#include <QHash>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <vector>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TAlignLayout : public QLayout {
  Q_OBJECT
public:
  explicit TAlignLayout(QWidget *parent = nullptr);
  ~TAlignLayout() override;

  // Adds a widget (made a child of the layout's widget) at the end of the order.
  void AddWidget(QWidget *w, TAlign align, const QMargins &margins = {});
  // Inserts a widget right after another one of this layout (at the end when After is not here).
  void InsertWidgetAfter(QWidget *w, QWidget *After, TAlign align, const QMargins &margins = {});
  bool Contains(const QWidget *w) const { return IndexOfWidget(w) >= 0; }
  TAlign Align(const QWidget *w) const;
  void SetAlign(QWidget *w, TAlign align);
  QMargins Margins(const QWidget *w) const;
  void SetMargins(QWidget *w, const QMargins &margins);

  // The align layout of a widget's parent, nullptr when the parent has none.
  static TAlignLayout *Of(const QWidget *w);

  // QLayout
  void addItem(QLayoutItem *item) override; // plain items are alNone
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  int count() const override { return int(FItems.size()); }
  void setGeometry(const QRect &rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

signals:
  // A child's alignment changed (splitters beside it follow).
  void AlignChanged(QWidget *w);

private:
  struct TItem {
    QLayoutItem *Item;
    TAlign Align;
    QMargins Margins;
  };
  int IndexOfWidget(const QWidget *w) const;
  QSize Extent(const TItem &item) const;
  std::vector<TItem> FItems;
  // Each widget's place in FItems, made again after a change: a container of many windows
  // asks for every window's alignment in turn.
  mutable QHash<const QWidget *, int> FIndex;
  mutable bool FIndexValid = false;
};
