#include "Component.h"
#include "ExceptionGuard.h"
#include "TestSupport.h"

namespace {
class TWatcher : public TComponent {
public:
  using TComponent::TComponent;
  QList<TComponent *> Removed;
  TComponent *Ref = nullptr;

protected:
  void Notification(TComponent *c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove) {
      Removed << c;
      if (c == Ref) Ref = nullptr;
    }
  }
};
} // namespace

TEST(Component, OwnerFreesOwnedAndFreeNotificationClearsReferences) {
  auto *owner = new TComponent(nullptr);
  auto *child = new TComponent(owner);
  child->SetName("Child");
  TWatcher watcher;
  watcher.Ref = child;
  child->FreeNotification(&watcher);
  EXPECT_EQ(owner->FindComponent("child"), child);
  delete owner;
  EXPECT_EQ(watcher.Ref, nullptr);
  EXPECT_EQ(watcher.Removed.size(), 1);
}

TEST(Component, WatcherFreedFirstIsNotCalledLater) {
  auto *subject = new TComponent(nullptr);
  {
    TWatcher watcher;
    subject->FreeNotification(&watcher);
  }
  delete subject; // must not call into the freed watcher (ASan would catch it)
}

// An owner passes a sibling's removal to the owned components that listen, also while it frees
// them all; those that ignore siblings are passed by (a window's tens of thousands of series
// were each told of each other's freeing: quadratic) and still hear through a free notification.
TEST(Component, OwnersPassTheNewsByThoseThatIgnoreSiblings) {
  struct TQuiet : TWatcher {
    explicit TQuiet(TComponent *Owner) : TWatcher(Owner) { IgnoreSiblings(); }
  };
  auto *owner = new TComponent(nullptr);
  auto *listener = new TWatcher(owner);
  std::vector<TQuiet *> quiet;
  for (int i = 0; i < 3; ++i)
    quiet.push_back(new TQuiet(owner));
  auto *linked = new TComponent(owner);
  linked->FreeNotification(quiet[1]);
  delete quiet[2];
  delete linked;
  EXPECT_EQ(listener->Removed, (QList<TComponent *>{quiet[2], linked}));
  EXPECT_TRUE(quiet[0]->Removed.isEmpty());
  EXPECT_EQ(quiet[1]->Removed, QList<TComponent *>{linked});
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete owner; // the quiet ones first (ASan tells if the listener was told of a freed one)
}

// A window's tens of thousands of series pass to it from a chart from the first, and go from
// the first or the last: each leaves its owner's list, and the list of those it asked to hear of
// its freeing, at once, and the lists keep their order.
TEST(Component, ManyLeaveTheirListsFromEitherEndInLinearWork) {
  struct TSeries : TComponent { // as a chart series: it hears of no sibling's removal
    explicit TSeries(TComponent *Owner) : TComponent(Owner) { IgnoreSiblings(); }
  };
  const int n = 100000;
  TCpuTimer took;
  auto *from = new TComponent(nullptr);
  TComponent to, watcher;
  std::vector<TComponent *> made;
  for (int i = 0; i < n; ++i) {
    made.push_back(new TSeries(from));
    made.back()->FreeNotification(&watcher);
  }
  for (TComponent *c : made)
    to.InsertComponent(c);
  EXPECT_EQ(from->ComponentCount(), 0);
  delete from;
  for (int i = 0; i < n / 2; ++i)
    delete made[size_t(i)];
  delete made[size_t(n) * 3 / 4]; // and one from the middle
  ASSERT_EQ(to.ComponentCount(), n / 2 - 1);
  for (const auto &[at, expected] : {std::pair{0, n / 2}, {n / 4 - 1, n * 3 / 4 - 1}, {n / 4, n * 3 / 4 + 1},
                                     {n / 2 - 2, n - 1}})
    EXPECT_EQ(to.Components(at), made[size_t(expected)]) << at;
  EXPECT_LT(took.elapsed(), ScaledMs(10000)) << n << " components took " << took.elapsed() << " ms of CPU";
} // the rest go from the last with their owner

TEST(ExceptionGuard, ShowsErrorsAndSwallowsAbort) {
  TDialogScope dialogs;
  Guarded([] { throw Exception("Port not connected: \"COM3\""); });
  Guarded([] { Abort(); });
  ASSERT_EQ(dialogs->Shown.size(), 1);
  EXPECT_EQ(dialogs->Shown[0], "Port not connected: \"COM3\"");
}

#include "Contnrs.h"

namespace {
class TCountingList : public TComponentList {
public:
  using TComponentList::TComponentList;
  QList<TListNotification> Actions;

protected:
  void Notify(TComponent *c, TListNotification a) override {
    Actions << a;
    TComponentList::Notify(c, a);
  }
};
} // namespace

TEST(ComponentList, FreedComponentLeavesAndOwnedOnesAreFreedOnce) {
  TCountingList list(true);
  auto *a = new TComponent;
  auto *b = new TComponent;
  list.Add(a);
  list.Add(b);
  delete a; // the owning list must not free it again
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), b);
  EXPECT_EQ(list.Actions.back(), lnDeleted);
  TComponent *x = list.Extract(b);
  EXPECT_EQ(x, b);
  EXPECT_EQ(list.Count(), 0);
  delete x;
  list.Add(new TComponent);
  // the destructor frees what the list still owns (ASan reports a leak or double free otherwise)
}
