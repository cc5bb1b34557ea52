/*
 * Exercises TPageControl with three or two TTabSheet pages on a shown control: a disabled page is
 * skipped by mouse and keyboard, and its own enabled flag outlives disabling the whole control.
 * OnChange counts only switches that happen, OnChanging can veto a click while SetActivePage
 * bypasses it, and deleting a page renumbers the rest.
 */
#include "PageControl.h"
#include "TestSupport.h"
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

TEST(PageControl, DisabledPageCannotBeSelectedAndKeepsItsOwnFlag) {
  TPageControl pages;
  auto *p1 = new TTabSheet(&pages);
  auto *p2 = new TTabSheet(&pages);
  auto *p3 = new TTabSheet(&pages);
  p1->SetCaption("Port");
  p2->SetCaption("Sampling");
  p3->SetCaption("Clock");
  auto *edit = new QLineEdit(p2);
  int changes = 0;
  // Counts OnChange calls, so the checks below can tell a real switch from a refused one.
  pages.SetOnChange(TNotifyEvent::Bind(&changes, [&](TObject *) { ++changes; }));
  pages.resize(400, 300);
  pages.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages, Scaled(5000)));
  EXPECT_EQ(pages.ActivePage(), p1);

  p2->SetEnabled(false);
  EXPECT_FALSE(edit->isEnabled());
  QTabBar *bar = pages.TabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(pages.ActivePage(), p1);
  // From p1, Right passes over disabled p2 and lands on p3.
  QTest::keyClick(bar, Qt::Key_Right); // the keyboard skips it too
  EXPECT_EQ(pages.ActivePage(), p3);
  // One change only: the click on the disabled tab fired none, the key press fired one.
  EXPECT_EQ(changes, 1);

  // The page's own flag stays when the whole control is disabled and enabled again.
  pages.setEnabled(false);
  EXPECT_TRUE(p1->Enabled());
  EXPECT_FALSE(p2->Enabled());
  pages.setEnabled(true);
  // The control is enabled again, but p2's own flag is still false, so its child edit stays
  // disabled.
  EXPECT_FALSE(edit->isEnabled());
  p2->SetEnabled(true);
  EXPECT_TRUE(edit->isEnabled());
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(pages.ActivePage(), p2);
  EXPECT_EQ(changes, 2);

  // Disabling the active page keeps it active, as the VCL does.
  p2->SetEnabled(false);
  EXPECT_EQ(pages.ActivePage(), p2);
}

TEST(PageControl, ChangingCanVetoAndPagesLeaveWhenFreed) {
  TPageControl pages;
  auto *p1 = new TTabSheet(&pages);
  auto *p2 = new TTabSheet(&pages);
  pages.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages, Scaled(5000)));
  bool allow = false;
  // With allow false, the handler answers every request with a veto.
  pages.SetOnChanging(TTabChangingEvent::Bind(&allow, [&](TObject *, bool &a) { a = allow; }));
  QTest::mouseClick(pages.TabBar(), Qt::LeftButton, {}, pages.TabBar()->tabRect(1).center());
  EXPECT_EQ(pages.ActivePage(), p1);
  // The tab bar is rolled back too, not only the active page.
  EXPECT_EQ(pages.TabBar()->currentIndex(), 0);
  pages.SetActivePage(p2); // the program is not asked
  EXPECT_EQ(pages.ActivePageIndex(), 1);
  delete p1;
  EXPECT_EQ(pages.PageCount(), 1);
  // Deleting p1 shifts p2 down from index 1 to 0.
  EXPECT_EQ(p2->PageIndex(), 0);
  EXPECT_EQ(pages.ActivePage(), p2);
}
