#include "Component.h"
#include "ExceptionGuard.h"
#include <algorithm>

size_t TComponentRow::Find(const TComponent *c) const {
  for (size_t front = FHead, end = FItems.size(); front < end; ++front) {
    if (FItems[--end] == c) return end;
    if (FItems[front] == c) return front;
  }
  return FItems.size();
}

bool TComponentRow::remove(const TComponent *c) {
  const size_t at = Find(c);
  if (at >= FItems.size()) return false;
  if (at - FHead < FItems.size() - at) {
    // nearer the start: those before it move up one and the start moves past the gap
    std::move_backward(FItems.begin() + std::ptrdiff_t(FHead), FItems.begin() + std::ptrdiff_t(at),
                       FItems.begin() + std::ptrdiff_t(at) + 1);
    ++FHead;
    if (FHead == FItems.size()) {
      FItems.clear();
      FHead = 0;
    } else if (FHead >= FItems.size() - FHead) { // as many gone as left: each is moved once per halving
      FItems.erase(FItems.begin(), FItems.begin() + std::ptrdiff_t(FHead));
      FHead = 0;
    }
  } else {
    FItems.erase(FItems.begin() + std::ptrdiff_t(at));
  }
  return true;
}

void TComponentRow::pop_back() {
  FItems.pop_back();
  if (FItems.size() == FHead) {
    FItems.clear();
    FHead = 0;
  }
}

TComponent::TComponent(TComponent *AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  // Tell everyone who asked; each may remove itself from our list while we walk it.
  while (!FFreeNotifies.empty()) {
    TComponent *c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    c->RemoveNotification(this); // no notification back to us while we go
    c->Notification(this, opRemove);
  }
  // Owned components go before we stop being a component.
  while (!FComponents.empty()) {
    TComponent *c = FComponents.back();
    delete c; // its destructor removes it from FComponents through RemoveComponent
    if (!FComponents.empty() && FComponents.back() == c) FComponents.pop_back();
    if (!FListeners.empty() && FListeners.back() == c) FListeners.pop_back();
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent *TComponent::FindComponent(const QString &name) const {
  if (name.isEmpty()) return nullptr;
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (SameText(FComponents[i]->Name(), name)) return FComponents[i];
  return nullptr;
}

void TComponent::InsertComponent(TComponent *AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  if (!AComponent->FIgnoresSiblings) FListeners.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}


void TComponent::RemoveComponent(TComponent *AComponent) {
  if (!AComponent || AComponent->FOwner != this || !FComponents.contains(AComponent)) return;
  Notification(AComponent, opRemove);
  FComponents.remove(AComponent);
  if (!AComponent->FIgnoresSiblings) FListeners.remove(AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::IgnoreSiblings() {
  if (FIgnoresSiblings) return;
  FIgnoresSiblings = true;
  if (FOwner) FOwner->FListeners.remove(this);
}

void TComponent::FreeNotification(TComponent *AComponent) {
  if (!AComponent || AComponent == this) return;
  // Each link is kept on both sides (and taken off both): the shorter list tells whether it is
  // there, so a window of many series is not searched once per series.
  const bool mine = FFreeNotifies.size() <= AComponent->FFreeNotifies.size();
  const TComponentRow &shorter = mine ? FFreeNotifies : AComponent->FFreeNotifies;
  if (shorter.contains(mine ? AComponent : this)) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent) {
  if (!AComponent) return;
  // The shorter list tells here too: a link already gone (as in every notice of a freeing) is
  // not looked for through the window's list of many series.
  const bool mine = FFreeNotifies.size() <= AComponent->FFreeNotifies.size();
  if (!(mine ? FFreeNotifies.remove(AComponent) : AComponent->FFreeNotifies.remove(this))) return;
  if (mine) AComponent->RemoveNotification(this);
  else RemoveNotification(AComponent);
}

void TComponent::RemoveNotification(TComponent *AComponent) { FFreeNotifies.remove(AComponent); }

void TComponent::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // No component reacts to a sibling's insertion; passing it on made adding N components cost N^2.
  if (Operation == opInsert) return;
  // By index from the end, re-clamped after each call: a handler may free owned components. One
  // pass, so freeing many owned components stays proportional to their number squared, not cubed.
  for (size_t i = FListeners.size(); i-- > 0;) {
    if (i >= FListeners.size()) {
      if (FListeners.empty()) break;
      i = FListeners.size() - 1;
    }
    TComponent *c = FListeners[i];
    if (c != AComponent) c->Notification(AComponent, Operation);
  }
}

void TComponent::Renamed() {
  for (size_t i = 0; i < FFreeNotifies.size(); ++i)
    FFreeNotifies[i]->NameNotification(this);
}

void TFreeLink::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && OnFree) OnFree(AComponent);
}

void TFreeLink::NameNotification(TComponent *AComponent) {
  if (OnRename) OnRename(AComponent);
}

void TComponentWatch::Watch(TComponent *Watched) {
  if (Watched == FWatched) return;
  if (FWatched) FWatched->RemoveFreeNotification(this);
  FWatched = Watched;
  if (FWatched) FWatched->FreeNotification(this);
}

void TComponentWatch::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FWatched) {
    FWatched = nullptr;
    OnFree(AComponent);
  }
}

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner) {
  QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { Guarded([this] { FOnTimer(this); }); });
  Update();
}

void TTimer::SetEnabled(bool value) {
  FEnabled = value;
  Update();
}
void TTimer::SetInterval(unsigned value) {
  FInterval = value;
  Update();
}
void TTimer::SetOnTimer(TNotifyEvent value) {
  FOnTimer = std::move(value);
  Update();
}

void TTimer::Update() {
  FTimer.stop();
  if (FEnabled && FInterval > 0 && FOnTimer.Assigned()) FTimer.start(int(FInterval));
}

TComponent *ApplicationComponent() {
  static TComponent *app = new TComponent(nullptr); // lives for the process
  return app;
}
