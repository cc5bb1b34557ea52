// Component and string lists of tqFunctions.
#include "tqFunctions.h"

// When FList is a TCustomComponentList its own GetItemName answers; any other list is
// bounds-checked here, and an index outside 0..Count()-1 or a null item gives an empty string.
QString TComponentListNames::Get(int Index) const {
  if (auto *list = dynamic_cast<const TCustomComponentList *>(FList)) return list->GetItemName(Index);
  if (!FList || Index < 0 || Index >= FList->Count()) return QString();
  const TComponent *c = FList->Items(Index);
  return c ? c->Name() : QString();
}

// Gives nullptr, rather than failing, for a missing list or an index outside 0..Count()-1.
TObject *TComponentListNames::GetObject(int Index) const {
  return FList && Index >= 0 && Index < FList->Count() ? FList->Items(Index) : nullptr;
}

TCustomComponentList::TCustomComponentList(bool AOwnsObjects)
    : TComponentList(AOwnsObjects), FNames(std::make_unique<TComponentListNames>(this)) {}

TCustomComponentList::~TCustomComponentList() {
  FNames.reset();
  FOnChange = nullptr; // the inherited destructor empties the list with no one to tell
}

// Calls nest with BeginUpdate: Notify only sets FModified while the count is above zero, and one
// Changed fires when it drops back. For example, two BeginUpdate calls, three insertions and two
// EndUpdate calls report one change, not three.
void TCustomComponentList::EndUpdate() {
  --FUpdateState;
  if (FUpdateState <= 0) {
    FUpdateState = 0; // an EndUpdate too many behaves like none
    if (FModified) Changed();
  }
}

void TCustomComponentList::Changed() {
  // The flag is cleared before the handler runs, so a change made inside the handler is recorded
  // again.
  FModified = false;
  if (FOnChange) FOnChange(this);
}

void TCustomComponentList::Notify(TComponent *AComponent, TListNotification Action) {
  TComponentList::Notify(AComponent, Action);
  // Outside an update every notification reports at once; inside one it is only remembered.
  if (FUpdateState <= 0)
    Changed();
  else
    FModified = true;
}

void TCustomComponentList::Clear() {
  // The bracket folds the removal notifications of all entries into a single Changed. The catch
  // ends the update before rethrowing, so a failed clear cannot leave the count raised and silence
  // later changes.
  BeginUpdate();
  try {
    TComponentList::Clear();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCustomComponentList::EntriesChanged(int From) {
  const std::lock_guard lock(FIndexLock);
  // The index holds entries 0..FIndexed-1, so a change before that point discards it. A change at
  // or after FIndexed touches nothing indexed yet.
  if (From < FIndexed) {
    FIndex.clear();
    FIndexed = 0;
  }
}

// A renamed entry may sit anywhere in the indexed part, so the whole index is dropped.
void TCustomComponentList::EntryRenamed(TComponent *) { EntriesChanged(0); }

// Matching is case-insensitive through UpperCase, and -1 means no entry has the name. The index is
// built lazily: with 3 entries and FIndexed 0 all three are added; after a fourth is appended,
// only index 3 is added on the next call.
int TCustomComponentList::IndexOfName(const QString &Value) const {
  const std::lock_guard lock(FIndexLock);
  if (FIndexed > Count()) { // not reachable through the list's own changes; never trust it then
    FIndex.clear();
    FIndexed = 0;
  }
  for (; FIndexed < Count(); ++FIndexed)
    FIndex.insert(UpperCase(GetItemName(FIndexed)), FIndexed); // the last wins
  return FIndex.value(UpperCase(Value), -1);
}

QString TCustomComponentList::GetItemName(int Index) const {
  if (Index < 0 || Index >= Count()) return QString();
  const TComponent *c = Items(Index);
  return c ? c->Name() : QString();
}

// This class's Clear runs here, so the free notifications are dropped and an object listed twice
// is freed once at most.
TComponentStringList::~TComponentStringList() { Clear(); }

// The link is created on first use. Its OnFree handler captures this, which holds because the list
// owns the link through FNexus.
TComponent *TComponentStringList::Nexus() {
  if (!FNexus) {
    FNexus = std::make_unique<TFreeLink>();
    FNexus->OnFree = [this](TComponent *C) { ComponentFreed(C); };
  }
  return FNexus.get();
}

// Only TComponent objects can be watched; any other object, and null, is ignored.
void TComponentStringList::Watch(TObject *AObject) {
  if (auto *c = dynamic_cast<TComponent *>(AObject)) c->FreeNotification(Nexus());
}

// A linear scan of every entry except Index, so each call costs O(Count).
bool TComponentStringList::HeldElsewhere(const TObject *AObject, int Index) const {
  for (int i = 0; i < Count(); ++i)
    if (i != Index && GetObject(i) == AObject) return true;
  return false;
}

// Stops watching AObject unless an entry other than Index still holds it.
void TComponentStringList::Unwatch(TObject *AObject, int Index) {
  auto *c = dynamic_cast<TComponent *>(AObject);
  if (c && FNexus && !HeldElsewhere(AObject, Index)) c->RemoveFreeNotification(FNexus.get());
}

// Putting the same object back is a no-op. Otherwise the old object stays watched while another
// entry holds it, and the new one is registered.
void TComponentStringList::PutObject(int Index, TObject *AObject) {
  TObject *old = GetObject(Index);
  if (old == AObject) return;
  Unwatch(old, Index);
  TStringList::PutObject(Index, AObject);
  Watch(AObject);
}

void TComponentStringList::InsertItem(int Index, const QString &S, TObject *AObject) {
  // The component is watched before it enters the list.
  Watch(AObject);
  TStringList::InsertItem(Index, S, AObject);
}

void TComponentStringList::Delete(int Index) {
  // An index out of range is ignored silently.
  if (Index < 0 || Index >= Count()) return;
  TObject *obj = GetObject(Index);
  Unwatch(obj, Index);
  // If the owning base Delete ran with the slot filled, it would free an object that another entry
  // still refers to.
  if (obj && OwnsObjects() && HeldElsewhere(obj, Index)) TStringList::PutObject(Index, nullptr); // still listed
  TStringList::Delete(Index);
}

void TComponentStringList::Clear() {
  // Only the first entry holding an object keeps it. Later duplicates are nulled, and the first
  // holder drops the free notification.
  for (int i = 0; i < Count(); ++i) {
    TObject *obj = GetObject(i);
    if (!obj) continue;
    if (IndexOfObject(obj) != i)
      TStringList::PutObject(i, nullptr); // held by an earlier entry: freed once at most
    else if (FNexus)
      if (auto *c = dynamic_cast<TComponent *>(obj)) c->RemoveFreeNotification(FNexus.get());
  }
  TStringList::Clear();
}

void TComponentStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  if (CurIndex < 0 || CurIndex >= Count() || NewIndex < 0 || NewIndex >= Count())
    return TStringList::Move(CurIndex, NewIndex); // raises before anything changes
  // The object is taken out through PutObject and put back at NewIndex, so its watch is dropped
  // and restored along with the move.
  TObject *obj = Objects(CurIndex);
  PutObject(CurIndex, nullptr);
  TStringList::Move(CurIndex, NewIndex);
  PutObject(NewIndex, obj);
}

void TComponentStringList::ComponentFreed(TComponent *AComponent) {
  int i;
  // The search starts again after each deletion, because Delete shifts the later entries down.
  while ((i = IndexOfObject(AComponent)) >= 0) {
    PutObject(i, nullptr); // never freed again by an owning list
    Delete(i);
  }
}
