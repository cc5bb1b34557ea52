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
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent *AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  Notification(AComponent, opRemove);
  it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent *AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent *AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TComponent::Notification(TComponent *AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // No component reacts to a sibling's insertion; passing it on made adding N components cost N^2.
  if (Operation == opInsert) return;
  // By index from the end, re-clamped after each call: a handler may free owned components. One
  // pass, so freeing many owned components stays proportional to their number squared, not cubed.
  for (size_t i = FComponents.size(); i-- > 0;) {
    if (i >= FComponents.size()) {
      if (FComponents.empty()) break;
      i = FComponents.size() - 1;
    }
    TComponent *c = FComponents[i];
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
