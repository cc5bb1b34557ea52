#include "ksDockLayout.h"
#include "PageControl.h"
#include "tqControls.h"
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
constexpr int Thickness = 3; // the splitter's

class TWindow : public TDockWindow {
public:
  TWindow(QWidget *owner, const QString &caption, TAlign defaultAlign) : TDockWindow(owner) {
    setWindowTitle(caption);
    setObjectName(caption);
    SetDefaultAlign(defaultAlign);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Header = new QLabel(caption, this);
    Header->setFixedHeight(22);
    v->addWidget(Header);
    v->addStretch(1);
    AddDragHandle(Header);
  }
  QLabel *Header;
};

// A main window of 800 x 600 whose page control fills it.
struct TDockFixture : testing::Test {
  QWidget Owner;
  TPageControl *Pages = new TPageControl(&Owner);
  TDockLayout Layout{&Owner, Pages};
  TDockFixture() {
    auto *v = new QVBoxLayout(&Owner);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(Pages);
    Owner.resize(800, 600);
    Owner.show();
  }
  TWindow *New(const QString &caption, TAlign defaultAlign) {
    auto *w = new TWindow(&Owner, caption, defaultAlign);
    Layout.AddChild(w);
    Settle();
    return w;
  }
  void Close(QWidget *w) {
    delete w;
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
    Layout.Realign();
  }
  TTabSheet *Page() const { return Pages->Pages(0); }
  static TAlign AlignOf(QWidget *w) { return TAlignLayout::Of(w)->Align(w); }
  static TtqSplitter *SplitterIn(QWidget *container) {
    auto s = container->findChildren<TtqSplitter *>(Qt::FindDirectChildrenOnly);
    return s.size() == 1 ? s[0] : nullptr;
  }
  static QPoint Global(QWidget *w, QPoint p) { return w->mapToGlobal(p); }
};
} // namespace

// First window fills the page; a second whose side is left takes the left half at 50 %;
// a third on the right groups the first two in a panel, with the percentage of its share;
// closing windows collapses the panels again, and the last one frees the page.
TEST_F(TDockFixture, PlacesGroupsAndCollapses) {
  TWindow *a = New("Alpha", alLeft);
  ASSERT_EQ(Pages->PageCount(), 1);
  EXPECT_EQ(Page()->objectName(), "Page1");
  EXPECT_FALSE(Page()->TabVisible());
  EXPECT_EQ(a->parentWidget(), Page());
  EXPECT_EQ(AlignOf(a), alClient);
  EXPECT_EQ(a->geometry(), Page()->rect());
  EXPECT_EQ(Page()->Caption(), "Alpha");

  TWindow *b = New("Bravo", alLeft);
  const int W = Page()->width(), H = Page()->height();
  EXPECT_EQ(b->parentWidget(), Page());
  EXPECT_EQ(AlignOf(b), alLeft);
  EXPECT_EQ(AlignOf(a), alClient);
  ASSERT_NE(SplitterIn(Page()), nullptr);
  EXPECT_EQ(SplitterIn(Page())->Percent(), 50);
  EXPECT_EQ(SplitterIn(Page())->FocusControl(), b);
  EXPECT_EQ(b->geometry(), QRect(0, 0, W / 2, H));
  EXPECT_EQ(a->geometry(), QRect(W / 2 + Thickness, 0, W - W / 2 - Thickness, H));
  EXPECT_EQ(Page()->Caption(), "Alpha, Bravo");

  TWindow *c = New("Charlie", alRight);
  // The first two now share a panel; the page splits that panel and the third window.
  auto *panel = qobject_cast<TLayoutPanel *>(a->parentWidget());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->objectName(), "Panel1");
  EXPECT_EQ(b->parentWidget(), panel);
  EXPECT_EQ(panel->parentWidget(), Page());
  EXPECT_EQ(AlignOf(panel), alClient);
  EXPECT_EQ(AlignOf(c), alRight);
  const int share = int(std::lround((W / 3) * 100.0 / W)); // a third of the width, rounded
  ASSERT_NE(SplitterIn(Page()), nullptr);
  EXPECT_EQ(SplitterIn(Page())->Percent(), 100 - share);
  EXPECT_EQ(c->width(), int(W * (1 - (100 - share) / 100.0)));
  EXPECT_EQ(panel->width(), W - c->width() - Thickness);
  EXPECT_EQ(SplitterIn(panel)->Percent(), 50);
  EXPECT_EQ(b->width(), panel->width() / 2);

  Close(c); // the panel goes, its two windows return to the page with their own splitter
  EXPECT_EQ(a->parentWidget(), Page());
  EXPECT_EQ(b->parentWidget(), Page());
  EXPECT_TRUE(Page()->findChildren<TLayoutPanel *>().isEmpty());
  ASSERT_NE(SplitterIn(Page()), nullptr);
  EXPECT_EQ(SplitterIn(Page())->Percent(), 50);
  EXPECT_EQ(b->width(), W / 2);

  Close(b); // no splitter is left; the other window fills the page
  EXPECT_EQ(SplitterIn(Page()), nullptr);
  EXPECT_EQ(AlignOf(a), alClient);
  EXPECT_EQ(a->geometry(), Page()->rect());
  EXPECT_EQ(Page()->Caption(), "Alpha");

  Close(a); // an emptied page is freed and numbering starts again
  EXPECT_EQ(Pages->PageCount(), 0);
  New("Delta", alLeft);
  EXPECT_EQ(Page()->objectName(), "Page1");
  EXPECT_EQ(Layout.RedrawLocks(), 0);
}

// A splitter dragged to the middle of a container 200 pixels high gets 50 %; resizing the
// container keeps the split at half.
TEST_F(TDockFixture, SplitterPercentFollowsItsPosition) {
  TWindow *a = New("Alpha", alTop);
  TWindow *b = New("Bravo", alTop);
  Owner.resize(800, 200 + (Owner.height() - Page()->height()));
  Settle();
  ASSERT_EQ(Page()->height(), 200);
  TtqSplitter *s = SplitterIn(Page());
  ASSERT_NE(s, nullptr);
  s->SetPercent(20);
  Settle();
  EXPECT_EQ(b->height(), 40);
  // Drag the splitter from its place to the middle.
  const QPoint from = s->rect().center();
  QTest::mousePress(s, Qt::LeftButton, {}, from);
  QTest::mouseMove(s, from + QPoint(0, 100 - Thickness / 2 - s->y() - 1));
  QTest::mouseRelease(s, Qt::LeftButton, {}, from + QPoint(0, 100 - Thickness / 2 - s->y() - 1));
  EXPECT_EQ(s->y(), 98);
  EXPECT_EQ(s->Percent(), 50);
  Owner.resize(800, Owner.height() + 100);
  Settle();
  EXPECT_EQ(b->height(), Page()->height() / 2);
  EXPECT_EQ(a->y(), b->height() + Thickness);
}

// Zones: edge strips with a margin, thirds and the middle without one; nothing outside.
TEST_F(TDockFixture, GetDropZoneTable) {
  TWindow *a = New("Alpha", alLeft);
  a->setFixedSize(300, 150);
  Settle();
  a->move(0, 0);
  struct {
    int X, Y, Margin;
    TAlign Zone;
  } cases[] = {
      {150, 10, 50, alTop},   {10, 10, 50, alTop},   {10, 80, 50, alLeft},    {150, 140, 50, alBottom},
      {290, 80, 50, alRight}, {150, 80, 50, alNone}, {-1, 80, 50, alNone},    {301, 80, 50, alNone},
      {150, 50, 0, alTop},    {100, 75, 0, alLeft},  {150, 100, 0, alBottom}, {200, 75, 0, alRight},
      {150, 75, 0, alClient}, {150, 151, 0, alNone}, {0, 0, 0, alTop},        {300, 150, 0, alBottom},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TDockLayout::GetDropZone(a, Global(a, {c.X, c.Y}), c.Margin), c.Zone)
        << c.X << "," << c.Y << " margin " << c.Margin;
}

// Previews: a third of the page along a page edge, a half of the target elsewhere, the middle
// two thirds for the centre, the default outside.
TEST_F(TDockFixture, CalcDockRectTable) {
  TWindow *a = New("Alpha", alLeft);
  TWindow *b = New("Bravo", alLeft); // left half of the page
  const QPoint p = Global(Page(), {0, 0});
  const int W = Page()->width(), H = Page()->height();
  const QPoint o = Global(a, {0, 0});
  const int w = a->width(), h = a->height();
  const QRect fallback(1, 2, 3, 4);
  struct {
    QWidget *Target;
    QPoint At;
    QRect Rect;
  } cases[] = {
      {a, p + QPoint(W / 2, 20), QRect(p.x(), p.y(), W, H / 3)},                         // page top
      {a, p + QPoint(W / 2, H - 20), QRect(p.x(), p.y() + 2 * H / 3, W, H - 2 * H / 3)}, // page bottom
      {b, p + QPoint(20, H / 2), QRect(p.x(), p.y(), W / 3, H)},                         // page left
      {a, p + QPoint(W - 20, H / 2), QRect(p.x() + 2 * W / 3, p.y(), W - 2 * W / 3, H)}, // page right
      {a, o + QPoint(w / 2, 60), QRect(o.x(), o.y(), w, h / 2)},                         // window top
      {a, o + QPoint(w / 2, h - 60), QRect(o.x(), o.y() + h / 2, w, h - h / 2)},         // window bottom
      {a, o + QPoint(60, h / 2), QRect(o.x(), o.y(), w / 2, h)},                         // window left
      {a, o + QPoint(w - 60, h / 2), QRect(o.x() + w / 2, o.y(), w - w / 2, h)},         // window right
      {a, o + QPoint(w / 2, h / 2),
       QRect(QPoint(o.x() + w / 6, o.y() + h / 6), QPoint(o.x() + int(5.0 * w / 6) - 1, o.y() + int(5.0 * h / 6) - 1))},
      {a, p + QPoint(-100, -100), fallback},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TDockLayout::CalcDockRect(c.Target, c.At, fallback), c.Rect) << c.At.x() << "," << c.At.y();
}

// Docking onto a window wraps it in a panel with the new one beside it; a page-edge drop takes
// half of the page whatever lies under the pointer.
TEST_F(TDockFixture, DockChildOntoAWindowAndOntoThePage) {
  TWindow *a = New("Alpha", alLeft);
  TWindow *b = New("Bravo", alLeft);
  TWindow *c = New("Charlie", alLeft);
  // c sits beside a and b; dock it above a instead.
  ASSERT_TRUE(Layout.Dock_Child(c, a, alTop));
  Settle();
  QWidget *box = c->parentWidget(); // the panel that took a's place
  EXPECT_TRUE(box->isAncestorOf(a));
  EXPECT_FALSE(box->isAncestorOf(b));
  EXPECT_EQ(AlignOf(c), alTop);
  EXPECT_EQ(c->DefaultAlign(), alTop);
  EXPECT_EQ(c->height(), box->height() / 2);
  EXPECT_EQ(SplitterIn(box)->Percent(), 50);
  EXPECT_FALSE(Layout.Dock_Child(c, c, alLeft));
  EXPECT_FALSE(Layout.Dock_Child(Pages, a, alLeft)); // not a child window

  // Dock b along the bottom of the page: everything else shares the top half.
  ASSERT_TRUE(Layout.Dock_Child(b, Page(), alBottom));
  Settle();
  EXPECT_EQ(b->parentWidget(), Page());
  EXPECT_EQ(AlignOf(b), alBottom);
  EXPECT_EQ(SplitterIn(Page())->Percent(), 50);
  EXPECT_EQ(b->height(), int(Page()->height() * 0.5));
  EXPECT_EQ(b->width(), Page()->width());
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(Layout.RedrawLocks(), 0);
}

// One drag with the mouse: a window dragged by its header to within 50 pixels of the page's
// left edge docks there with half the page, whatever window lies under the pointer; the
// preview showed a third of the page while dragging.
TEST_F(TDockFixture, DragAlongThePageEdge) {
  TWindow *a = New("Alpha", alRight);
  TWindow *b = New("Bravo", alRight); // right half
  ASSERT_EQ(AlignOf(b), alRight);
  QWidget *header = b->Header;
  const QPoint start(30, 10);
  const QPoint edge = Page()->mapTo(&Owner, QPoint(20, Page()->height() / 2)); // over a
  const QPoint target = header->mapFrom(&Owner, edge);
  QTest::mousePress(header, Qt::LeftButton, {}, start);
  QTest::mouseMove(header, start + QPoint(-20, 0));
  QTest::mouseMove(header, target);
  QWidget *preview = Layout.DragPreview();
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->geometry(),
            QRect(Page()->mapTo(&Owner, QPoint(0, 0)), QSize(Page()->width() / 3, Page()->height())));
  QTest::mouseRelease(header, Qt::LeftButton, {}, target);
  Settle();
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(b->parentWidget(), Page());
  EXPECT_EQ(AlignOf(b), alLeft);
  EXPECT_EQ(b->DefaultAlign(), alLeft);
  EXPECT_EQ(b->geometry(), QRect(0, 0, Page()->width() / 2, Page()->height()));
  EXPECT_EQ(SplitterIn(Page())->Percent(), 50);
  EXPECT_GT(a->mapTo(Page(), QPoint()).x(), b->width());
}

// With a single window no drag starts.
TEST_F(TDockFixture, NoDragWithOneWindow) {
  TWindow *a = New("Alpha", alLeft);
  QTest::mousePress(a->Header, Qt::LeftButton, {}, QPoint(30, 10));
  QTest::mouseMove(a->Header, QPoint(200, 200));
  EXPECT_FALSE(Layout.DragPreview()->isVisible());
  QTest::mouseRelease(a->Header, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(a->geometry(), Page()->rect());
}

// The header's close button closes a window, but not the last one unless the program allows it.
TEST_F(TDockFixture, CloseButtonKeepsTheLastWindowUnlessAllowed) {
  TWindow *a = New("Alpha", alLeft);
  QPointer<TWindow> b = New("Bravo", alLeft);
  Layout.Child_Close(b->Header);
  Settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Settle();
  EXPECT_TRUE(b.isNull());
  EXPECT_EQ(a->geometry(), Page()->rect());
  Layout.Child_Close(a->Header);
  Settle();
  EXPECT_EQ(Layout.ChildCount(), 1);
  EXPECT_TRUE(a->isVisible());
  Layout.SetAllowNoChildren(true);
  QPointer<TWindow> last = a;
  Layout.Child_Close(a);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Settle();
  EXPECT_TRUE(last.isNull());
  EXPECT_EQ(Pages->PageCount(), 0);
}

// Dropped away from the page edges, a window docks onto the window under the pointer, on the
// side the pointer is in: here the lower third of the other window.
TEST_F(TDockFixture, DragOntoAnotherWindow) {
  TWindow *a = New("Alpha", alLeft);
  TWindow *b = New("Bravo", alLeft);
  TWindow *c = New("Charlie", alRight);
  QWidget *header = c->Header;
  const QPoint start(30, 10);
  const QPoint over = a->mapTo(&Owner, QPoint(a->width() / 2, a->height() * 5 / 6));
  QTest::mousePress(header, Qt::LeftButton, {}, start);
  QTest::mouseMove(header, start + QPoint(-20, 0));
  QTest::mouseMove(header, header->mapFrom(&Owner, over));
  const QRect lowerHalf(a->mapTo(&Owner, QPoint(0, a->height() / 2)), QSize(a->width(), a->height() - a->height() / 2));
  EXPECT_EQ(Layout.DragPreview()->geometry(), lowerHalf);
  QTest::mouseRelease(header, Qt::LeftButton, {}, header->mapFrom(&Owner, over));
  Settle();
  QWidget *box = c->parentWidget();
  EXPECT_TRUE(box->isAncestorOf(a));
  EXPECT_FALSE(box->isAncestorOf(b));
  EXPECT_EQ(AlignOf(c), alBottom);
  EXPECT_EQ(c->width(), box->width());
  EXPECT_GT(c->mapTo(Page(), QPoint()).y(), a->mapTo(Page(), QPoint()).y());
}

// Esc during a drag hides the preview and the release then docks nothing.
TEST_F(TDockFixture, EscCancelsADrag) {
  TWindow *a = New("Alpha", alLeft);
  TWindow *b = New("Bravo", alLeft);
  TWindow *c = New("Charlie", alRight);
  const QRect before = c->geometry();
  QWidget *parentBefore = c->parentWidget();
  QWidget *header = c->Header;
  const QPoint start(30, 10);
  const QPoint over = header->mapFrom(&Owner, a->mapTo(&Owner, QPoint(a->width() / 2, a->height() * 5 / 6)));
  QTest::mousePress(header, Qt::LeftButton, {}, start);
  QTest::mouseMove(header, start + QPoint(-20, 0));
  QTest::mouseMove(header, over);
  ASSERT_TRUE(Layout.DragPreview()->isVisible());
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : header, Qt::Key_Escape);
  EXPECT_FALSE(Layout.DragPreview()->isVisible());
  QTest::mouseMove(header, over + QPoint(0, 5), -1);
  EXPECT_FALSE(Layout.DragPreview()->isVisible());
  QTest::mouseRelease(header, Qt::LeftButton, {}, over);
  Settle();
  EXPECT_EQ(c->parentWidget(), parentBefore);
  EXPECT_EQ(c->geometry(), before);
  (void)b;
}
