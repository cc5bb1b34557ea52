#include "AlignLayout.h"
#include "TestSupport.h"
#include <QLabel>
#include <QWidget>

namespace {
QWidget *Child(QWidget *parent, int w, int h) {
  auto *c = new QWidget(parent);
  c->resize(w, h);
  return c;
}
} // namespace

// Top, bottom, left, right and client children with margins, placed in the VCL's order.
TEST(AlignLayout, PlacesChildrenLikeTheVcl) {
  QWidget form;
  auto *layout = new TAlignLayout(&form);
  QWidget *top1 = Child(&form, 10, 20), *top2 = Child(&form, 10, 15), *bottom = Child(&form, 10, 30);
  QWidget *left = Child(&form, 40, 10), *right = Child(&form, 25, 10), *client = Child(&form, 5, 5);
  QWidget *free = Child(&form, 7, 8);
  free->move(3, 4);
  // Added out of kind order: placement is by kind, then by order within a kind.
  layout->AddWidget(client, alClient, QMargins(1, 2, 3, 4));
  layout->AddWidget(top1, alTop);
  layout->AddWidget(left, alLeft, QMargins(5, 6, 7, 8));
  layout->AddWidget(bottom, alBottom, QMargins(0, 2, 0, 1));
  layout->AddWidget(top2, alTop, QMargins(4, 3, 2, 1));
  layout->AddWidget(right, alRight);
  layout->AddWidget(free, alNone);
  form.resize(300, 200);
  layout->activate();
  layout->setGeometry(form.rect());

  EXPECT_EQ(top1->geometry(), QRect(0, 0, 300, 20));
  EXPECT_EQ(top2->geometry(), QRect(4, 20 + 3, 300 - 4 - 2, 15));
  const int bandTop = 20 + 3 + 15 + 1; // 39
  EXPECT_EQ(bottom->geometry(), QRect(0, 200 - 1 - 30, 300, 30));
  const int bandBottom = 200 - 1 - 30 - 2; // first row below the band
  const int bandH = bandBottom - bandTop;
  EXPECT_EQ(left->geometry(), QRect(5, bandTop + 6, 40, bandH - 6 - 8));
  EXPECT_EQ(right->geometry(), QRect(300 - 25, bandTop, 25, bandH));
  const int clientLeft = 5 + 40 + 7, clientRight = 300 - 25;
  EXPECT_EQ(client->geometry(), QRect(clientLeft + 1, bandTop + 2, clientRight - clientLeft - 1 - 3, bandH - 2 - 4));
  EXPECT_EQ(free->geometry(), QRect(3, 4, 7, 8));

  // A hidden child gives its room to the next; a change of alignment re-places.
  top1->hide();
  layout->setGeometry(form.rect());
  EXPECT_EQ(top2->geometry().top(), 3);
  const int leftH = left->height(); // a side child turned top keeps its last height, as in the VCL
  layout->SetAlign(right, alNone);
  layout->SetAlign(left, alTop); // added before top2, so it now comes first
  layout->setGeometry(form.rect());
  EXPECT_EQ(left->geometry(), QRect(5, 6, 300 - 5 - 7, leftH));
  EXPECT_EQ(top2->geometry().top(), 6 + leftH + 8 + 3);
  EXPECT_EQ(client->geometry().right(), 300 - 1 - 3);
}

// Two left children: the first added sits at the edge; two right ones: the first at the far right.
TEST(AlignLayout, SameSideChildrenStackInInsertionOrder) {
  QWidget form;
  auto *layout = new TAlignLayout(&form);
  QWidget *l1 = Child(&form, 30, 1), *l2 = Child(&form, 20, 1), *r1 = Child(&form, 15, 1), *r2 = Child(&form, 10, 1);
  layout->AddWidget(l1, alLeft);
  layout->AddWidget(r1, alRight);
  layout->AddWidget(l2, alLeft);
  layout->AddWidget(r2, alRight);
  EXPECT_EQ(layout->sizeHint(), QSize(30 + 20 + 15 + 10, 1));
  form.resize(200, 50);
  layout->setGeometry(form.rect());
  EXPECT_EQ(l1->x(), 0);
  EXPECT_EQ(l2->x(), 30);
  EXPECT_EQ(r1->geometry().right(), 199);
  EXPECT_EQ(r2->geometry().right(), 199 - 15);
}

// A child nobody sized takes its size hint, measured with the font in use.
TEST(AlignLayout, UnsizedChildUsesItsSizeHint) {
  QWidget form;
  auto *layout = new TAlignLayout(&form);
  auto *label = new QLabel("Serial number", &form);
  layout->AddWidget(label, alTop, QMargins(0, 5, 0, 0));
  auto *client = new QWidget(&form);
  layout->AddWidget(client, alClient);
  form.resize(200, 100);
  layout->setGeometry(form.rect());
  const int h = label->sizeHint().height();
  EXPECT_EQ(label->geometry(), QRect(0, 5, 200, h));
  EXPECT_EQ(client->geometry(), QRect(0, 5 + h, 200, 100 - 5 - h));
}
