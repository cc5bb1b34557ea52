/*
 * Keeps an ordered list of component pointers and watches each listed component through one
 * private TFreeLink, FNexus. Adding a component asks it for a free notification, and its freeing
 * comes back through OnFree to Freed, which drops every entry for it. Each change of entries calls
 * the virtual EntriesChanged first, then Notify, which takes the watch off only when no entry for
 * that component is left and, for a deletion in an owning list, frees it.
 */
#include "Contnrs.h"
#include <algorithm>

TComponentList::TComponentList(bool AOwnsObjects) : FNexus(std::make_unique<TFreeLink>()), FOwnsObjects(AOwnsObjects) {
  FNexus->OnFree = [this](TComponent *C) { Freed(C); };
  FNexus->OnRename = [this](TComponent *C) { EntryRenamed(C); };
}

TComponentList::~TComponentList() {
  // Not virtual Clear: a subclass is already gone here.
  while (!FItems.empty()) {
    TComponent *c = FItems.back();
    FItems.pop_back();
    // The watch is taken off only with the last copy of c, because one FreeNotification serves all
    // of its entries.
    if (c && std::find(FItems.begin(), FItems.end(), c) == FItems.end()) c->RemoveFreeNotification(FNexus.get());
    if (FOwnsObjects) delete c;
  }
}

void TComponentList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

TComponent *TComponentList::Items(int Index) const {
  CheckIndex(Index);
  return FItems[size_t(Index)];
}

void TComponentList::SetItems(int Index, TComponent *AComponent) {
  CheckIndex(Index);
  TComponent *old = FItems[size_t(Index)];
  if (old == AComponent) return;
  FItems[size_t(Index)] = AComponent;
  // The new entry is already in place and the old one gone, so Notify's look for the old component
  // finds only other copies of it.
  EntriesChanged(Index);
  Notify(old, lnDeleted);
  if (AComponent) Notify(AComponent, lnAdded);
}

int TComponentList::Add(TComponent *AComponent) {
  FItems.push_back(AComponent);
  EntriesChanged(Count() - 1);
  if (AComponent) Notify(AComponent, lnAdded);
  return Count() - 1;
}

void TComponentList::Insert(int Index, TComponent *AComponent) {
  if (Index < 0 || Index > Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  FItems.insert(FItems.begin() + Index, AComponent);
  EntriesChanged(Index);
  if (AComponent) Notify(AComponent, lnAdded);
}

void TComponentList::Delete(int Index) {
  CheckIndex(Index);
  TComponent *c = FItems[size_t(Index)];
  FItems.erase(FItems.begin() + Index);
  EntriesChanged(Index);
  if (c) Notify(c, lnDeleted);
}

int TComponentList::Remove(TComponent *AComponent) {
  const int i = IndexOf(AComponent);
  if (i >= 0) Delete(i);
  return i;
}

TComponent *TComponentList::Extract(TComponent *AComponent) {
  const int i = IndexOf(AComponent);
  if (i < 0) return nullptr;
  FItems.erase(FItems.begin() + i);
  EntriesChanged(i);
  Notify(AComponent, lnExtracted);
  return AComponent;
}

int TComponentList::IndexOf(const TComponent *AComponent) const {
  auto it = std::find(FItems.begin(), FItems.end(), AComponent);
  return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TComponentList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  TComponent *c = FItems[size_t(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  // NewIndex is the final position: Move(0, 2) on [a, b, c, d] erases a, giving [b, c, d], then
  // inserts it at 2, giving [b, c, a, d].
  FItems.insert(FItems.begin() + NewIndex, c);
  EntriesChanged(std::min(CurIndex, NewIndex));
}

void TComponentList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
  EntriesChanged(std::min(Index1, Index2));
}

void TComponentList::Clear() {
  // Deleting from the end shifts no entries.
  while (!FItems.empty())
    Delete(Count() - 1);
}

void TComponentList::Notify(TComponent *AComponent, TListNotification Action) {
  if (!AComponent) return; // a nil entry has nothing to watch or free
  if (Action == lnAdded) {
    AComponent->FreeNotification(FNexus.get());
    return;
  }
  // Still listed elsewhere in the list: keep watching it and never free it.
  if (IndexOf(AComponent) >= 0) return;
  AComponent->RemoveFreeNotification(FNexus.get());
  if (Action == lnDeleted && FOwnsObjects) delete AComponent;
}

void TComponentList::Freed(TComponent *AComponent) {
  // The component is being freed: drop every entry without freeing it again.
  const bool owns = FOwnsObjects;
  // Otherwise Delete would free the component again while it is being destroyed; the flag is put
  // back even when an override of EntriesChanged or Notify throws.
  FOwnsObjects = false;
  try {
    int i;
    // IndexOf is asked again after each Delete, since the component may be listed more than once
    // and indices move.
    while ((i = IndexOf(AComponent)) >= 0)
      Delete(i);
  } catch (...) {
    FOwnsObjects = owns;
    throw;
  }
  FOwnsObjects = owns;
}
