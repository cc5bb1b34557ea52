#pragma once
// A list of components that drops a component when it is freed and, when it owns its
// objects, frees them on removal.
#include "Component.h"
#include <memory>
#include <vector>

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class TComponentList : public TObject {
public:
  explicit TComponentList(bool AOwnsObjects = true);
  ~TComponentList() override;
  TComponentList(const TComponentList &) = delete;
  TComponentList &operator=(const TComponentList &) = delete;

  int Count() const { return int(FItems.size()); }
  TComponent *Items(int Index) const; // raises EListError out of range
  void SetItems(int Index, TComponent *AComponent);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

  int Add(TComponent *AComponent);
  void Insert(int Index, TComponent *AComponent);
  void Delete(int Index);
  int Remove(TComponent *AComponent);
  TComponent *Extract(TComponent *AComponent);
  int IndexOf(const TComponent *AComponent) const;
  void Move(int CurIndex, int NewIndex);
  void Exchange(int Index1, int Index2);
  TComponent *First() const { return Items(0); }
  TComponent *Last() const { return Items(Count() - 1); }
  virtual void Clear();

protected:
  // Called after every add, extract and delete.
  virtual void Notify(TComponent *AComponent, TListNotification Action);
  // Called first whenever the entries from From on came, went or changed place.
  virtual void EntriesChanged(int From) { (void)From; }
  // Called when a listed component changed the name it is looked up by.
  virtual void EntryRenamed(TComponent *AComponent) { (void)AComponent; }

private:
  void CheckIndex(int Index) const;
  void Freed(TComponent *AComponent);
  std::vector<TComponent *> FItems;
  std::unique_ptr<TFreeLink> FNexus;
  bool FOwnsObjects;
};
