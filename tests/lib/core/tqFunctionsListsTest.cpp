#include "TestSupport.h"
#include "tqFunctions.h"

namespace {
class TCounter : public TObject {
public:
  int Changes = 0;
  int CountSeen = -1;
  void OnChange(TObject *Sender) {
    ++Changes;
    CountSeen = static_cast<TComponentList *>(Sender)->Count();
  }
};

TComponent *Named(const char *name, TComponent *owner = nullptr) {
  auto *c = new TComponent(owner);
  c->SetName(name);
  return c;
}

// A list that names its items by something other than Name, as the column list does.
class TTitledList : public TCustomComponentList {
public:
  using TCustomComponentList::TCustomComponentList;
  QString GetItemName(int Index) const override { return "T" + TCustomComponentList::GetItemName(Index); }
};
} // namespace

TEST(CustomComponentList, OnChangeCounts) {
  struct Case {
    const char *Name;
    int Depth;   // BeginUpdate nesting around the two adds
    int Changes; // OnChange calls in all
  } cases[] = {{"unbracketed", 0, 2}, {"bracketed", 1, 1}, {"nested", 3, 1}};
  for (const auto &c : cases) {
    TComponent owner;
    TCustomComponentList list(false);
    TCounter counter;
    list.SetOnChange({&counter, &TCounter::OnChange});
    for (int i = 0; i < c.Depth; ++i)
      list.BeginUpdate();
    list.Add(Named("a", &owner));
    list.Add(Named("b", &owner));
    for (int i = 0; i < c.Depth; ++i) {
      EXPECT_EQ(counter.Changes, 0) << c.Name; // nothing before the outermost EndUpdate
      list.EndUpdate();
    }
    EXPECT_EQ(counter.Changes, c.Changes) << c.Name;
    EXPECT_EQ(counter.CountSeen, 2) << c.Name; // the handler sees the list after the change
  }
}

TEST(CustomComponentList, UpdatesWithoutChangeAndClear) {
  TCustomComponentList list(true);
  TCounter counter;
  list.SetOnChange({&counter, &TCounter::OnChange});
  list.BeginUpdate();
  list.EndUpdate();
  list.EndUpdate(); // one too many behaves like none
  EXPECT_EQ(counter.Changes, 0);
  list.Clear(); // empty: no event
  EXPECT_EQ(counter.Changes, 0);
  list.Add(Named("a"));
  list.Add(Named("b"));
  list.Add(Named("c"));
  counter.Changes = 0;
  list.Clear(); // owned items freed (ASan), one event
  EXPECT_EQ(counter.Changes, 1);
  EXPECT_EQ(counter.CountSeen, 0);
  list.Add(Named("d"));
  EXPECT_EQ(counter.Changes, 2); // not stuck in the update Clear made
}

TEST(CustomComponentList, FreedItemIsRemovedWithAnEvent) {
  for (bool owning : {false, true}) {
    TCustomComponentList list(owning);
    TCounter counter;
    TComponent *a = Named("a");
    TComponent *b = Named("b");
    list.Add(a);
    list.Add(b);
    list.Add(a);
    list.SetOnChange({&counter, &TCounter::OnChange});
    delete a; // never freed a second time by an owning list (ASan)
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), b);
    EXPECT_GE(counter.Changes, 1);
    EXPECT_EQ(counter.CountSeen, 1);
    if (!owning) delete b;
  }
}

TEST(CustomComponentList, IndexOfNameAndNames) {
  TComponent owner;
  TCustomComponentList list(false);
  list.Add(Named("Chart1", &owner));
  list.Add(Named("Table", &owner));
  list.Add(Named("chart1", &owner));
  struct Case {
    QString Name;
    int Index;
  } cases[] = {{"chart1", 2}, {"CHART1", 2}, {"table", 1}, {"", -1}, {"Chart", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(list.IndexOfName(c.Name), c.Index) << c.Name.toStdString();
  EXPECT_EQ(list.GetItemName(5), "");
  TStrings *names = list.Names();
  EXPECT_EQ(names->Count(), 3);
  EXPECT_EQ(names->Strings(1), "Table");
  EXPECT_EQ(names->Objects(2), list.Items(2));
  EXPECT_EQ(names->Strings(3), "");
  EXPECT_EQ(names->Objects(-1), nullptr);
  names->Clear(); // a view: nothing happens
  names->Delete(0);
  EXPECT_EQ(list.Count(), 3);

  TTitledList titled(false);
  titled.Add(list.Items(0));
  EXPECT_EQ(titled.IndexOfName("TChart1"), 0);
  EXPECT_EQ(titled.Names()->Strings(0), "TChart1");
}

// The name lookup is indexed: after every kind of change it must still give what a search from
// the last item down gives.
TEST(CustomComponentList, IndexOfNameFollowsEveryChange) {
  TComponent owner;
  TCustomComponentList list(false);
  TComponent *a = Named("A", &owner), *b = Named("b", &owner), *c = Named("C", &owner), *d = Named("a", &owner);
  auto check = [&](const char *step) {
    for (const char *name : {"A", "a", "B", "c", "D", "E", "x", ""}) {
      int expected = -1;
      for (int i = list.Count() - 1; i >= 0 && expected < 0; --i)
        if (SameText(list.GetItemName(i), name)) expected = i;
      EXPECT_EQ(list.IndexOfName(name), expected) << step << ": " << name;
    }
  };
  for (TComponent *x : {a, b, c, d})
    list.Add(x);
  check("added, A twice");
  b->SetName("a"); // a rename that makes a later duplicate
  check("b renamed a");
  list.Delete(3);
  check("last A deleted");
  list.Move(0, 2);
  check("moved");
  list.Exchange(0, 2);
  check("exchanged");
  list.Insert(1, d);
  check("inserted in the middle");
  d->SetName("E");
  check("renamed away");
  list.Add(c); // listed twice, then renamed
  c->SetName("D");
  check("twice listed renamed");
  list.SetItems(0, Named("x", &owner));
  check("replaced");
  list.Extract(b);
  check("extracted");
  delete c; // drops every entry
  check("freed");
  list.Clear();
  check("cleared");
}

TEST(CustomComponentList, NamesViews) {
  TComponentListNames none(nullptr);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.Strings(0), "");
  EXPECT_EQ(none.Objects(0), nullptr);
  EXPECT_EQ(none.Names(), &none);

  TComponentList plain(false);
  TComponent owner;
  plain.Add(Named("p", &owner));
  plain.Add(nullptr);
  TComponentListNames view(&plain);
  EXPECT_EQ(view.Count(), 2);
  EXPECT_EQ(view.Strings(0), "p");
  EXPECT_EQ(view.Strings(1), "");

  TCustomStrings empty;
  empty.Add("x");
  EXPECT_EQ(empty.Count(), 0);
}

TEST(ComponentStringList, FreedComponentLeavesEveryEntry) {
  for (bool owning : {false, true}) {
    TComponentStringList list(owning);
    TCounter counter;
    TComponent *a = Named("a");
    TComponent *b = Named("b");
    list.AddObject("a1", a);
    list.AddObject("b", b);
    list.AddObject("a2", a);
    list.AddObject("none", nullptr);
    int changes = 0;
    list.SetOnChange(TNotifyEvent::Bind(&changes, [&](TObject *) { ++changes; }));
    delete a; // not freed again by an owning list (ASan)
    EXPECT_EQ(list.ToStringList(), QStringList({"b", "none"}));
    EXPECT_GE(changes, 1);
    list.Move(0, 1); // moved, then freed
    delete b;
    EXPECT_EQ(list.ToStringList(), QStringList({"none"}));
  }
}

TEST(ComponentStringList, DeleteSetObjectsAndClear) {
  TComponentStringList list(false);
  TComponent *a = Named("a");
  TComponent *b = Named("b");
  list.AddObject("a", a);
  list.AddObject("a again", a);
  list.AddObject("b", b);
  list.Delete(-1);
  list.Delete(list.Count());
  EXPECT_EQ(list.Count(), 3);
  list.Delete(0);              // "a again" still holds a and still hears of it
  list.SetObjects(1, nullptr); // b no longer held
  delete b;
  EXPECT_EQ(list.ToStringList(), QStringList({"a again", "b"}));
  list.SetObjects(1, a);
  delete a;
  EXPECT_EQ(list.Count(), 0);

  TComponent *c = Named("c");
  list.InsertObject(0, "c", c);
  list.Clear();
  delete c; // no longer watched: nothing to remove, no stale call (ASan)
  EXPECT_EQ(list.Count(), 0);
}

TEST(ComponentStringList, OwningListFreesEachObjectOnce) {
  auto *list = new TComponentStringList(true);
  TComponent *a = Named("a");
  list->AddObject("a1", a);
  list->AddObject("a2", a);
  list->AddObject("b", Named("b"));
  list->AddObject("a3", a);
  list->Delete(0); // still held: not freed
  EXPECT_EQ(list->Objects(0), a);
  EXPECT_EQ(a->Name(), "a");
  list->Move(2, 0);
  EXPECT_EQ(list->Objects(0), a);
  list->Clear(); // a freed once, b once (ASan)
  list->AddObject("c", Named("c"));
  list->AddObject("c again", list->Objects(0));
  delete list; // destroying clears the same way
}
