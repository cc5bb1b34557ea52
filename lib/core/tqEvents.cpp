/*
 * Keeps an ordered, owning list of (owner, handler) registrations and calls them through
 * ExecuteEach. Component owners are watched through one lazily made free link; when one is freed,
 * every entry it owns is removed. An entry deleted while handlers run is parked in FGraveyard
 * until the outermost run ends. The shared FAlive flag tells a run whether a handler destroyed the
 * list. The file also holds the process-wide log channel and a timer setup helper.
 */
#include "tqEvents.h"
#include "Clock.h"

TMultiCastEventsList::TMultiCastEventsList() : FAlive(std::make_shared<bool>(true)) {}

TMultiCastEventsList::~TMultiCastEventsList() {
  *FAlive = false;
  FDestroying = true;
  FNexus.reset(); // stops every free notification before the entries go
  FItems.clear();
  FGraveyard.clear();
}

TMultiCastEvent *TMultiCastEventsList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FItems[size_t(Index)].get();
}

void TMultiCastEventsList::Added(TMultiCastEvent *Entry) {
  if (FDestroying) return;
  if (!FNexus) {
    FNexus = std::make_unique<TFreeLink>();
    FNexus->OnFree = [this](TComponent *C) { OwnerFreed(C); };
  }
  if (auto *c = dynamic_cast<TComponent *>(Entry->Owner())) c->FreeNotification(FNexus.get());
}

void TMultiCastEventsList::Removed(TObject *Owner) {
  if (FDestroying || !FNexus) return;
  auto *c = dynamic_cast<TComponent *>(Owner);
  // Stops watching only when no entry of that owner is left, which is why callers take the entry
  // out of FItems before calling this.
  if (c && IndexOf(Owner) < 0) c->RemoveFreeNotification(FNexus.get());
}

void TMultiCastEventsList::Release(std::unique_ptr<TMultiCastEvent> Entry) {
  // Outside a run the entry is destroyed when this returns.
  if (FExecuting > 0)
    FGraveyard.push_back(std::move(Entry)); // a handler of it may be running
}

void TMultiCastEventsList::EndExecute() {
  // Nested runs each count; only the outermost one empties the graveyard.
  if (--FExecuting == 0) FGraveyard.clear();
}

int TMultiCastEventsList::AddEntry(std::unique_ptr<TMultiCastEvent> Entry) {
  for (int i = Count() - 1; i >= 0; --i) {
    const auto &e = FItems[size_t(i)];
    if (e->Owner() == Entry->Owner() && e->SameMethod(*Entry)) return i;
  }
  FItems.push_back(std::move(Entry));
  Added(FItems.back().get());
  return Count() - 1;
}

void TMultiCastEventsList::InsertEntry(int Index, std::unique_ptr<TMultiCastEvent> Entry) {
  if (Index < 0 || Index > Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  auto it = FItems.insert(FItems.begin() + Index, std::move(Entry));
  Added(it->get());
}

void TMultiCastEventsList::Put(int Index, std::unique_ptr<TMultiCastEvent> Value) {
  Items(Index); // index check
  std::unique_ptr<TMultiCastEvent> old = std::move(FItems[size_t(Index)]);
  FItems[size_t(Index)] = std::move(Value);
  // The owner is read before Release may destroy the old entry. Removed runs after the new entry
  // is in place, so an unchanged owner stays watched.
  TObject *oldOwner = old->Owner();
  Release(std::move(old));
  Removed(oldOwner);
  Added(FItems[size_t(Index)].get());
}

void TMultiCastEventsList::Delete(int Index) {
  Items(Index);
  std::unique_ptr<TMultiCastEvent> old = std::move(FItems[size_t(Index)]);
  FItems.erase(FItems.begin() + Index);
  TObject *owner = old->Owner();
  Release(std::move(old));
  Removed(owner);
}

std::unique_ptr<TMultiCastEvent> TMultiCastEventsList::Extract(TMultiCastEvent *Item) {
  const int i = IndexOf(Item);
  if (i < 0) return nullptr;
  std::unique_ptr<TMultiCastEvent> e = std::move(FItems[size_t(i)]);
  FItems.erase(FItems.begin() + i);
  Removed(e->Owner());
  return e;
}

void TMultiCastEventsList::Remove(TObject *Owner) {
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && FItems[size_t(i)]->Owner() == Owner) Delete(i);
}

int TMultiCastEventsList::Remove(TMultiCastEvent *Item) {
  const int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void TMultiCastEventsList::RemoveMethod(const TMultiCastEvent &Probe) {
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && FItems[size_t(i)]->SameMethod(Probe)) Delete(i);
}

void TMultiCastEventsList::RemoveOwnerOrMethod(TObject *Owner, const TMultiCastEvent &Probe) {
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && (FItems[size_t(i)]->Owner() == Owner || FItems[size_t(i)]->SameMethod(Probe))) Delete(i);
}

int TMultiCastEventsList::IndexOf(TObject *Owner) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[size_t(i)]->Owner() == Owner) return i;
  return -1;
}

int TMultiCastEventsList::IndexOf(const TMultiCastEvent *Item) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[size_t(i)].get() == Item) return i;
  return -1;
}

int TMultiCastEventsList::IndexOfMethod(const TMultiCastEvent &Probe) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[size_t(i)]->SameMethod(Probe)) return i;
  return -1;
}

void TMultiCastEventsList::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

namespace {
TSystemEvents *&SystemEventsInstance() {
  // A function-local static, so the pointer is null before any use, whatever the order of static
  // initialisation.
  static TSystemEvents *instance = nullptr;
  return instance;
}
struct TSystemEventsFinalizer {
  ~TSystemEventsFinalizer() { FreeSystemEvents(); }
};
} // namespace

TSystemEvents::~TSystemEvents() {
  // Clearing the pointer lets SystemEvents make a fresh channel after this one is deleted by any
  // route.
  if (SystemEventsInstance() == this) SystemEventsInstance() = nullptr;
}

TSystemEvents *SystemEvents() {
  // Made on the first call and destroyed at program exit, where it frees the channel.
  static TSystemEventsFinalizer finalizer;
  if (!SystemEventsInstance()) SystemEventsInstance() = new TSystemEvents;
  return SystemEventsInstance();
}

void FreeSystemEvents() { delete SystemEventsInstance(); }

TDateTime NowUTC() { return Clock().NowUTC(); }

void SetupTimer(TComponent *AOwner, unsigned Interval, TTimer *&Timer, TNotifyEvent OnTimer) {
  // An existing Timer keeps its owner; AOwner matters only when the timer is made here.
  if (!Timer) Timer = new TTimer(AOwner ? AOwner : ApplicationComponent());
  Timer->SetInterval(Interval);
  Timer->SetOnTimer(std::move(OnTimer));
  Timer->SetEnabled(Timer->OnTimer().Assigned());
}
