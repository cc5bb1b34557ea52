#pragma once
// Components: an owner tree with Delphi's free notification, so that objects that reference a
// component hear when it is freed and can drop the reference. Not a QObject itself, so a widget
// can be a component too (class W : public QWidget, public TComponent).
#include "rtlBase.h"
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

enum TOperation { opInsert, opRemove };

class TComponent;

// A list of components kept in order that gives up one near either end at once: owners free their
// last first, and a long list is often handed over from its first. Taking all of a window's tens
// of thousands of series away one by one then takes time that grows with their number, not with
// its square.
class TComponentRow {
public:
  size_t size() const { return FItems.size() - FHead; }
  bool empty() const { return size() == 0; }
  TComponent *operator[](size_t i) const { return FItems[FHead + i]; }
  TComponent *back() const { return FItems.back(); }
  void push_back(TComponent *c) { FItems.push_back(c); }
  void pop_back();
  bool contains(const TComponent *c) const { return Find(c) < FItems.size(); }
  bool remove(const TComponent *c); // false when it is not there

private:
  size_t Find(const TComponent *c) const; // FItems' index, looked for from both ends
  std::vector<TComponent *> FItems;
  size_t FHead = 0; // those before it have left
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent *AOwner = nullptr);
  ~TComponent() override;

  TComponent *Owner() const { return FOwner; }
  const QString &Name() const { return FName; }
  void SetName(const QString &name) {
    if (name == FName) return;
    FName = name;
    Renamed();
  }
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent *Components(int i) const {
    if (i < 0 || size_t(i) >= FComponents.size()) throw std::out_of_range("TComponent::Components");
    return FComponents[size_t(i)];
  }
  TComponent *FindComponent(const QString &name) const;
  bool Destroying() const { return FDestroying; }

  // AComponent will call Notification(AComponent, opRemove) on this one when it is freed.
  void FreeNotification(TComponent *AComponent);
  void RemoveFreeNotification(TComponent *AComponent);

  void InsertComponent(TComponent *AComponent);
  void RemoveComponent(TComponent *AComponent);

protected:
  // For a setter of a field this one hears the freeing of (its Notification clears the field):
  // the news comes from Value from now on, not from the old one, which is freed when this one
  // owns it (the field already null, so nothing that hears of that freeing finds it here).
  template <class T> void SetWatched(T *&Field, std::type_identity_t<T> *Value) {
    if (Value == Field) return;
    if (T *old = Field) {
      old->RemoveFreeNotification(this);
      Field = nullptr;
      if (old->Owner() == this) delete old;
    }
    Field = Value;
    if (Value) Value->FreeNotification(this);
  }
  // Told when a component this one owns or asked to be notified by is inserted or freed.
  // The default drops it from the notification list and passes the news to owned components.
  virtual void Notification(TComponent *AComponent, TOperation Operation);
  // Told when a component that will notify this one of its freeing changed the name it is
  // looked up by (so lists can keep their name index right).
  virtual void NameNotification(TComponent *AComponent) { (void)AComponent; }
  // Tells the components waiting for this one's freeing that its name changed: call it from
  // every setter of a name lists look this component up by.
  void Renamed();
  // For a kind that reacts to no other component's removal but through a free notification (it
  // overrides no Notification, and neither do the components it owns): its owner passes it by
  // when it passes on the news, so an owner of tens of thousands of them frees them in time
  // that grows with their number, not with its square. Call from the constructor.
  void IgnoreSiblings();

private:
  void RemoveNotification(TComponent *AComponent);
  TComponent *FOwner = nullptr;
  QString FName;
  TComponentRow FComponents;
  TComponentRow FListeners; // the owned components that hear the news, in order
  bool FIgnoresSiblings = false;
  TComponentRow FFreeNotifies;
  bool FDestroying = false;
};

// Passes on the news of the freeing (and renaming) of the components that notify it, for a holder
// that is no component itself or whose own Notification must not hear of them.
class TFreeLink : public TComponent {
public:
  std::function<void(TComponent *)> OnFree;
  std::function<void(TComponent *)> OnRename;

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;
  void NameNotification(TComponent *AComponent) override;
};

// Watches one component: Gone turns true when it is freed (and OnFree runs), so a reference
// survives a message pump or an owner that is no component itself.
class TComponentWatch : public TComponent {
public:
  explicit TComponentWatch(TComponent *Watched = nullptr) { Watch(Watched); }
  ~TComponentWatch() override { Watch(nullptr); }
  void Watch(TComponent *Watched);
  TComponent *Watched() const { return FWatched; }
  bool Gone() const { return !FWatched; }
  TNotifyEvent OnFree;

protected:
  void Notification(TComponent *AComponent, TOperation Operation) override;

private:
  TComponent *FWatched = nullptr;
};

// The same for one kind of component.
template <class T> class TWatched : public TComponentWatch {
public:
  explicit TWatched(T *Watched = nullptr) : TComponentWatch(Watched) {}
  T *Get() const { return static_cast<T *>(Watched()); }
};

// The platform timer as a component; OnTimer runs on the UI thread.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent *AOwner = nullptr);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned value);
  const TNotifyEvent &OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent value);

private:
  void Update();
  QTimer FTimer;
  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
};

// Owner of components created without one (Delphi's Application as owner).
TComponent *ApplicationComponent();
