/*
 * Places a widget's children by VCL-style alignment. FItems keeps each child's layout item,
 * alignment and margins in insertion order, and that order decides which child claims space first
 * within an alignment. Widgets come in through AddWidget or InsertWidgetAfter, which make them
 * children of the layout's widget; items Qt adds through addItem are alNone. Each change to FItems
 * marks the widget-to-index cache stale and calls invalidate, so Qt runs setGeometry again, which
 * cuts the free rectangle down pass by pass.
 */
#include "AlignLayout.h"
#include <QWidget>
#include <algorithm>

TAlignLayout::TAlignLayout(QWidget *parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0); // the VCL has no implicit padding
  setSpacing(0);
}

TAlignLayout::~TAlignLayout() {
  for (auto &i : FItems)
    delete i.Item;
}

void TAlignLayout::AddWidget(QWidget *w, TAlign align, const QMargins &margins) {
  InsertWidgetAfter(w, nullptr, align, margins);
}

void TAlignLayout::InsertWidgetAfter(QWidget *w, QWidget *After, TAlign align, const QMargins &margins) {
  if (!w) return;
  // A widget already here loses its old entry first, so it never has two. Only the QWidgetItem
  // wrapper is deleted, not the widget.
  if (int old = IndexOfWidget(w); old >= 0) delete takeAt(old);
  addChildWidget(w);
  // The lookup runs after the removal, so the index fits the shortened vector. A null or absent
  // After gives -1, which appends at the end.
  int at = IndexOfWidget(After);
  auto pos = at >= 0 ? FItems.begin() + at + 1 : FItems.end();
  FItems.insert(pos, TItem{new QWidgetItem(w), align, margins});
  FIndexValid = false;
  invalidate();
}

void TAlignLayout::addItem(QLayoutItem *item) {
  FItems.push_back(TItem{item, alNone, {}});
  FIndexValid = false;
  invalidate();
}

QLayoutItem *TAlignLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? FItems[size_t(index)].Item : nullptr;
}

QLayoutItem *TAlignLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem *item = FItems[size_t(index)].Item;
  FItems.erase(FItems.begin() + index);
  FIndexValid = false;
  invalidate();
  return item;
}

int TAlignLayout::IndexOfWidget(const QWidget *w) const {
  if (!w) return -1;
  if (!FIndexValid) {
    // The cache is rebuilt in full after any change. The contains check keeps the first index when
    // a widget appears twice, for example once more through addItem.
    FIndex.clear();
    for (size_t i = 0; i < FItems.size(); ++i)
      if (const QWidget *iw = FItems[i].Item->widget(); iw && !FIndex.contains(iw)) FIndex.insert(iw, int(i));
    FIndexValid = true;
  }
  return FIndex.value(w, -1);
}

TAlign TAlignLayout::Align(const QWidget *w) const {
  int i = IndexOfWidget(w);
  return i >= 0 ? FItems[size_t(i)].Align : alNone;
}

void TAlignLayout::SetAlign(QWidget *w, TAlign align) {
  int i = IndexOfWidget(w);
  // An unchanged alignment returns early, with no relayout and no AlignChanged signal.
  if (i < 0 || FItems[size_t(i)].Align == align) return;
  FItems[size_t(i)].Align = align;
  invalidate();
  emit AlignChanged(w);
}

QMargins TAlignLayout::Margins(const QWidget *w) const {
  int i = IndexOfWidget(w);
  return i >= 0 ? FItems[size_t(i)].Margins : QMargins();
}

void TAlignLayout::SetMargins(QWidget *w, const QMargins &margins) {
  int i = IndexOfWidget(w);
  if (i < 0) return;
  FItems[size_t(i)].Margins = margins;
  invalidate();
}

TAlignLayout *TAlignLayout::Of(const QWidget *w) {
  if (!w || !w->parentWidget()) return nullptr;
  return qobject_cast<TAlignLayout *>(w->parentWidget()->layout());
}

// A child's own size, as the VCL's Width and Height: what it was last given, or its size hint
// before anyone sized it.
QSize TAlignLayout::Extent(const TItem &item) const {
  if (QWidget *w = item.Item->widget()) {
    // A widget nobody has resized yet reports its size hint, and the result is then clamped to its
    // minimum and maximum sizes.
    QSize s = w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
    return s.expandedTo(w->minimumSize()).boundedTo(w->maximumSize()).expandedTo(QSize(0, 0));
  }
  return item.Item->sizeHint();
}

void TAlignLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  QRect r = rect.marginsRemoved(contentsMargins());
  auto place = [](QLayoutItem *item, const QRect &g) -> QRect {
    if (QWidget *w = item->widget()) {
      w->setGeometry(g); // the widget keeps within its own size limits, as VCL constraints do
      // The widget's real geometry is returned because it may refuse the requested size. The free
      // rectangle then shrinks by what the widget really took.
      return w->geometry();
    }
    item->setGeometry(g);
    return g;
  };
  // Top children claim space before bottom ones, and both before left and right, so side children
  // only get the height left between them. alNone never matches a pass, so those children are
  // never moved.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (const TItem &i : FItems) {
      if (i.Align != pass || i.Item->isEmpty()) continue;
      const QMargins &m = i.Margins;
      const QSize e = Extent(i);
      const int availW = std::max(0, r.width() - m.left() - m.right());
      const int availH = std::max(0, r.height() - m.top() - m.bottom());
      switch (pass) {
      case alTop: {
        QRect g = place(i.Item, QRect(r.left() + m.left(), r.top() + m.top(), availW, e.height()));
        // With r spanning y 0..99, a top margin of 2, a bottom margin of 3 and a height of 20, the
        // child covers y 2..21 and r.top becomes 25. The min stops the top from going past
        // bottom+1, which is an empty rectangle.
        r.setTop(std::min(r.bottom() + 1, g.bottom() + 1 + m.bottom()));
        break;
      }
      case alBottom: {
        QRect g =
            place(i.Item, QRect(r.left() + m.left(), r.bottom() + 1 - m.bottom() - e.height(), availW, e.height()));
        r.setBottom(std::max(r.top() - 1, g.top() - 1 - m.top()));
        break;
      }
      case alLeft: {
        QRect g = place(i.Item, QRect(r.left() + m.left(), r.top() + m.top(), e.width(), availH));
        r.setLeft(std::min(r.right() + 1, g.right() + 1 + m.right()));
        break;
      }
      case alRight: {
        QRect g = place(i.Item, QRect(r.right() + 1 - m.right() - e.width(), r.top() + m.top(), e.width(), availH));
        r.setRight(std::max(r.left() - 1, g.left() - 1 - m.left()));
        break;
      }
      default:
        // Only alClient reaches this branch. Every client child gets the same remaining rectangle,
        // so two of them overlap.
        place(i.Item, QRect(r.left() + m.left(), r.top() + m.top(), availW, availH));
        break;
      }
    }
  }
}

// The size that shows every aligned child at its own size: side children around the client,
// top and bottom children around those.
QSize TAlignLayout::sizeHint() const {
  int w = 0, h = 0;
  auto add = [&](TAlign which, bool horizontal) {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
      if (it->Align != which || it->Item->isEmpty()) continue;
      // The client uses its size hint, not Extent, because in setGeometry it takes whatever space
      // is left over.
      const QSize e = which == alClient ? it->Item->sizeHint() : Extent(*it);
      const int ew = e.width() + it->Margins.left() + it->Margins.right();
      const int eh = e.height() + it->Margins.top() + it->Margins.bottom();
      if (which == alClient) {
        w = std::max(w, ew);
        h = std::max(h, eh);
      } else if (horizontal) {
        w += ew;
        h = std::max(h, eh);
      } else {
        h += eh;
        w = std::max(w, ew);
      }
    }
  };
  // Space is summed from the inside out. A 100x50 client plus a 30-wide left child gives 130x50,
  // and a 20-high top child then gives 130x70.
  add(alClient, false);
  add(alRight, true);
  add(alLeft, true);
  add(alBottom, false);
  add(alTop, false);
  const QMargins c = contentsMargins();
  return QSize(w + c.left() + c.right(), h + c.top() + c.bottom());
}

QSize TAlignLayout::minimumSize() const {
  const QMargins c = contentsMargins();
  // Only the margins, so the layout never forces its widget to be larger; the children get
  // squeezed instead.
  return QSize(c.left() + c.right(), c.top() + c.bottom());
}
