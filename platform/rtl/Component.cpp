#include "Component.h"
#include "ExceptionGuard.h"
#include <algorithm>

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
  for (TComponent *c : FComponents)
    if (SameText(c->Name(), name)) return c;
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

namespace {
// From the end: components go last first when their owner frees them, and the latest added are
// the likeliest to go early.
template <class T> typename std::vector<T>::iterator FindLast(std::vector<T> &List, const T &Item) {
  const auto it = std::find(List.rbegin(), List.rend(), Item);
  return it == List.rend() ? List.end() : std::next(it).base();
}
} // namespace

void TComponent::RemoveComponent(TComponent *AComponent) {
  auto it = FindLast(FComponents, AComponent);
  if (it == FComponents.end()) return;
  Notification(AComponent, opRemove);
  it = FindLast(FComponents, AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  if (!AComponent->FIgnoresSiblings)
    if (const auto l = FindLast(FListeners, AComponent); l != FListeners.end()) FListeners.erase(l);
  AComponent->FOwner = nullptr;
}

void TComponent::IgnoreSiblings() {
  if (FIgnoresSiblings) return;
  FIgnoresSiblings = true;
  if (FOwner)
    if (const auto l = FindLast(FOwner->FListeners, this); l != FOwner->FListeners.end()) FOwner->FListeners.erase(l);
}

void TComponent::FreeNotification(TComponent *AComponent) {
  if (!AComponent || AComponent == this) return;
  // Each link is kept on both sides (and taken off both): the shorter list tells whether it is
  // there, so a window of many series is not searched once per series.
  const bool mine = FFreeNotifies.size() <= AComponent->FFreeNotifies.size();
  std::vector<TComponent *> &shorter = mine ? FFreeNotifies : AComponent->FFreeNotifies;
  if (FindLast(shorter, mine ? AComponent : this) != shorter.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent *AComponent) {
  auto it = FindLast(FFreeNotifies, AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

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
