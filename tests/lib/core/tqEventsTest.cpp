/*
 * Tests the multicast event lists, the shared log channel, SetupTimer and NowUTC. Each
 * TNotifyEvents entry pairs an owner with a handler, and Add skips a pair that is already listed.
 * When an owner that is a component is freed, its entries leave every list it was in. Execute
 * walks the entries by index, so a handler may remove entries, free its owner or free the list
 * while the walk runs.
 */
#include "TestSupport.h"
#include "tqEvents.h"

namespace {
// A component, so freeing one removes its entries from the lists; DuringCall lets a test run code
// from inside a handler.
class TSubscriber : public TComponent {
public:
  using TComponent::TComponent;
  int Calls = 0;
  QStringList Log;
  std::function<void()> DuringCall;
  void OnNotify(TObject *) {
    ++Calls;
    if (DuringCall) DuringCall();
  }
  void OnOther(TObject *) { ++Calls; }
  void OnLog(TObject *, const QString &Action, const QString &Detail) { Log << Action + ":" + Detail; }
};

// Only a TObject: the lists do not drop it when other owners are freed.
class TPlainOwner : public TObject {
public:
  int Calls = 0;
  void OnNotify(TObject *) { ++Calls; }
};
} // namespace

TEST(MultiCastEvents, AddTwiceKeepsOneAndRunsOnce) {
  TNotifyEvents events;
  TSubscriber s;
  // Add returns the entry's index; adding the same owner and handler again returns the existing
  // index 0 and adds nothing.
  EXPECT_EQ(events.Add(&s, {&s, &TSubscriber::OnNotify}), 0);
  EXPECT_EQ(events.Add(&s, {&s, &TSubscriber::OnOther}), 1);
  EXPECT_EQ(events.Add(&s, {&s, &TSubscriber::OnNotify}), 0);
  TSubscriber other;
  EXPECT_EQ(events.Add(&other, {&s, &TSubscriber::OnNotify}), 2); // same handler, another owner
  // Entries 0 and 2 both call s.OnNotify and entry 1 calls OnOther, so s counts 3 calls.
  events.Execute(nullptr);
  EXPECT_EQ(s.Calls, 3);
  EXPECT_EQ(events.Count(), 3);
}

TEST(MultiCastEvents, FreedOwnerIsDroppedWithoutACall) {
  TNotifyEvents a, b;
  auto *s = new TSubscriber;
  a.Add(s, {s, &TSubscriber::OnNotify});
  b.Add(s, {s, &TSubscriber::OnNotify});
  TPlainOwner plain;
  a.Add(&plain, {&plain, &TPlainOwner::OnNotify});
  // Deleting s removes it from both lists, leaving only plain in a (count 1) and nothing in b.
  delete s;
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 0);
  a.Execute(nullptr); // ASan: no call into the freed subscriber
  EXPECT_EQ(plain.Calls, 1);
}

TEST(MultiCastEvents, RemoveForms) {
  TNotifyEvents events;
  TSubscriber s1, s2;
  events.Add(&s1, {&s1, &TSubscriber::OnNotify});
  events.Add(&s1, {&s1, &TSubscriber::OnOther});
  events.Add(&s2, {&s1, &TSubscriber::OnNotify});
  events.Add(&s2, {&s2, &TSubscriber::OnNotify});
  // Lookups return the last match: s1 owns entries 0 and 1, so 1; s1.OnNotify sits at 0 and 2, so
  // 2.
  EXPECT_EQ(events.IndexOf(&s1), 1);
  EXPECT_EQ(events.IndexOf(TNotifyEvent(&s1, &TSubscriber::OnNotify)), 2);
  // Owner s1's entries go, and so does s1.OnNotify registered by s2.
  events.Remove(&s1, TNotifyEvent(&s1, &TSubscriber::OnNotify));
  ASSERT_EQ(events.Count(), 1);
  EXPECT_EQ(events.Items(0)->Owner(), &s2);
  // An index out of range throws EListError instead of returning null.
  EXPECT_THROW(events.Items(5), EListError);
}

TEST(MultiCastEvents, ExtractStopsNotificationAndKeepsEntry) {
  TNotifyEvents events;
  auto *s = new TSubscriber;
  events.Add(s, {s, &TSubscriber::OnNotify});
  // Extract passes the entry to the caller and stops the list from watching its owner.
  std::unique_ptr<TMultiCastEvent> e = events.Extract(events.Items(0));
  ASSERT_TRUE(e);
  EXPECT_EQ(events.Count(), 0);
  const TObject *owner = s;
  delete s; // no notification reaches the list for an owner it no longer holds
  EXPECT_EQ(e->Owner(), owner);
  // An entry that is no longer in the list gives null.
  EXPECT_EQ(events.Extract(e.get()), nullptr);
}

TEST(MultiCastEvents, HandlersMayChangeOrFreeTheListDuringExecute) {
  TNotifyEvents events;
  TSubscriber a, b, c;
  // Removing a's entry moves b from index 1 to 0, and the walk goes on at index 1, which is now c.
  a.DuringCall = [&] { events.Remove(static_cast<TObject *>(&a)); };
  events.Add(&a, {&a, &TSubscriber::OnNotify});
  events.Add(&b, {&b, &TSubscriber::OnNotify});
  events.Add(&c, {&c, &TSubscriber::OnNotify});
  events.Execute(nullptr);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(b.Calls, 0); // shifted into the slot already walked, as specified
  EXPECT_EQ(c.Calls, 1);

  // A handler that frees the owner of the list (and so the list) ends the walk safely.
  auto *owned = new TNotifyEvents;
  auto *killer = new TSubscriber;
  killer->DuringCall = [&] { delete owned; };
  owned->Add(killer, {killer, &TSubscriber::OnNotify});
  owned->Add(&b, {&b, &TSubscriber::OnNotify});
  owned->Execute(nullptr);
  EXPECT_EQ(b.Calls, 0);
  delete killer;

  // A handler that frees its own owner component while running.
  TNotifyEvents events2;
  auto *self = new TSubscriber;
  // The handler frees its own owner; that entry is dropped and c's stays (count 1).
  self->DuringCall = [&] { delete self; };
  events2.Add(self, {self, &TSubscriber::OnNotify});
  events2.Add(&c, {&c, &TSubscriber::OnNotify});
  events2.Execute(nullptr);
  EXPECT_EQ(events2.Count(), 1);
}

TEST(LogEvents, SystemChannelCarriesMessages) {
  TSubscriber s;
  SystemEvents()->Add(&s, {&s, &TSubscriber::OnLog});
  // The two strings reach the handler as Action and Detail.
  SystemEvents()->Execute(nullptr, "Sending", "#001");
  EXPECT_EQ(s.Log, QStringList{"Sending:#001"});
  TSystemEvents *first = SystemEvents();
  EXPECT_EQ(SystemEvents(), first);
  // After FreeSystemEvents, the next call still returns a channel.
  FreeSystemEvents();
  EXPECT_NE(SystemEvents(), nullptr);
}

TEST(SetupTimer, CreatesOnceAndRunsOnlyWithHandler) {
  TComponent owner;
  TTimer *timer = nullptr;
  // With a null handler the timer is made, owned by owner, but left disabled.
  SetupTimer(&owner, 50, timer, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Owner(), &owner);
  TTimer *first = timer;
  TSubscriber s;
  // A second call reuses the timer, sets the new interval and enables it because a handler is
  // given.
  SetupTimer(&owner, 20, timer, {&s, &TSubscriber::OnNotify});
  EXPECT_EQ(timer, first);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 20u);
}

TEST(NowUTC, DiffersFromLocalByTheClockOffset) {
  TClockScope clock;
  // The clock scope sets an offset of 2 hours (2/24 of a day), which Now minus NowUTC must equal.
  clock->FUtcOffsetDays = 2.0 / 24;
  EXPECT_NEAR(Now() - NowUTC(), 2.0 / 24, 1e-9);
}
