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
