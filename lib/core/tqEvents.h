#pragma once
// One event source, many handlers. Subscribers register (owner, handler); component owners
// drop out by themselves when freed.
#include "Component.h"
#include <memory>
#include <vector>

// One registration. Owner may be null or a non-component (then it is never dropped by itself).
class TMultiCastEvent : public TObject {
public:
  explicit TMultiCastEvent(TObject *AOwner) : FOwner(AOwner) {}
  TObject *Owner() const { return FOwner; }
  virtual bool SameMethod(const TMultiCastEvent &other) const = 0;
  virtual bool HasCode() const = 0;

private:
  TObject *FOwner;
};

template <class... Args>
class TTypedMultiCastEvent : public TMultiCastEvent {
public:
  TTypedMultiCastEvent(TObject *AOwner, TEvent<Args...> AMethod) : TMultiCastEvent(AOwner), FMethod(std::move(AMethod)) {}
  const TEvent<Args...> &Method() const { return FMethod; }
  bool SameMethod(const TMultiCastEvent &other) const override {
    auto *o = dynamic_cast<const TTypedMultiCastEvent *>(&other);
    return o && o->FMethod == FMethod;
  }
  bool HasCode() const override { return FMethod.Assigned(); }

private:
  TEvent<Args...> FMethod;
};

// The untyped list; typed lists below add Add/Insert/Remove/Execute for their handler type.
class TMultiCastEventsList : public TObject {
public:
  TMultiCastEventsList();
  ~TMultiCastEventsList() override;
  TMultiCastEventsList(const TMultiCastEventsList &) = delete;
  TMultiCastEventsList &operator=(const TMultiCastEventsList &) = delete;

  int Count() const { return int(FItems.size()); }
  TMultiCastEvent *Items(int Index) const; // raises EListError out of range
  TMultiCastEvent *Get(int Index) const { return Items(Index); }
  void Put(int Index, std::unique_ptr<TMultiCastEvent> Value);
  void Delete(int Index);

  // Removes Item without releasing it; the caller owns it then. Null when absent.
  std::unique_ptr<TMultiCastEvent> Extract(TMultiCastEvent *Item);
  void Remove(TObject *Owner);
  int Remove(TMultiCastEvent *Item);
  int IndexOf(TObject *Owner) const;
  int IndexOf(const TMultiCastEvent *Item) const;
  void Clear();

protected:
  // Adds (Owner, method) unless the same pair is there; returns its index.
  int AddEntry(std::unique_ptr<TMultiCastEvent> Entry);
  void InsertEntry(int Index, std::unique_ptr<TMultiCastEvent> Entry);
  void RemoveMethod(const TMultiCastEvent &Probe);
  void RemoveOwnerOrMethod(TObject *Owner, const TMultiCastEvent &Probe);
  int IndexOfMethod(const TMultiCastEvent &Probe) const;

  // Calls each entry in order, re-reading the count at every step; stops at once if a handler
  // frees the list.
  template <class F>
  void ExecuteEach(F &&call) {
    std::shared_ptr<bool> alive = FAlive;
    ++FExecuting;
    for (int i = 0; i < Count(); ++i) {
      TMultiCastEvent *e = FItems[size_t(i)].get();
      if (!e->HasCode()) continue;
      try {
        call(e);
      } catch (...) {
        if (*alive) EndExecute();
        throw;
      }
      if (!*alive) return;
    }
    EndExecute();
  }

private:
  void Added(TMultiCastEvent *Entry);
  void Removed(TObject *Owner);
  void Release(std::unique_ptr<TMultiCastEvent> Entry);
  void EndExecute();
  void OwnerFreed(TComponent *AComponent) { Remove(static_cast<TObject *>(AComponent)); }

  std::vector<std::unique_ptr<TMultiCastEvent>> FItems;
  std::vector<std::unique_ptr<TMultiCastEvent>> FGraveyard; // entries deleted while executing
  std::unique_ptr<TFreeLink> FNexus;
  std::shared_ptr<bool> FAlive;
  int FExecuting = 0;
  bool FDestroying = false;
};

template <class... Args>
class TTypedEvents : public TMultiCastEventsList {
public:
  using TMethod = TEvent<Args...>;
  using TEntry = TTypedMultiCastEvent<Args...>;
  using TMultiCastEventsList::IndexOf;
  using TMultiCastEventsList::Remove;

  int Add(TObject *Owner, TMethod Event) { return AddEntry(std::make_unique<TEntry>(Owner, std::move(Event))); }
  void Insert(int Index, TObject *Owner, TMethod Event) {
    InsertEntry(Index, std::make_unique<TEntry>(Owner, std::move(Event)));
  }
  // Removes every entry of Owner and every entry of Event, whoever registered it.
  void Remove(TObject *Owner, const TMethod &Event) { RemoveOwnerOrMethod(Owner, TEntry(nullptr, Event)); }
  void Remove(const TMethod &Event) { RemoveMethod(TEntry(nullptr, Event)); }
  int IndexOf(const TMethod &Event) const { return IndexOfMethod(TEntry(nullptr, Event)); }
  void Execute(Args... args) {
    ExecuteEach([&](TMultiCastEvent *e) { static_cast<TEntry *>(e)->Method()(args...); });
  }
};

using TLogEvent = TEvent<TObject *, const QString &, const QString &>;

class TNotifyEvents : public TTypedEvents<TObject *> {};
class TLogEvents : public TTypedEvents<TObject *, const QString &, const QString &> {};
class TSystemEvents : public TLogEvents {
public:
  ~TSystemEvents() override;
};

// The process-wide log channel, created on first use.
TSystemEvents *SystemEvents();
// Frees the log channel (the end of the program); a later call creates a new one.
void FreeSystemEvents();

TDateTime NowUTC();

// Creates Timer when null (owned by AOwner, or by the application when null), then sets
// Interval and OnTimer; the timer runs exactly when OnTimer is assigned.
void SetupTimer(TComponent *AOwner, unsigned Interval, TTimer *&Timer, TNotifyEvent OnTimer);
