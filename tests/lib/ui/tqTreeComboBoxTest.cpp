/*
 * Tests a combo box whose drop-down is a tree. Items are separator-joined paths that become nodes,
 * and Items() shows those nodes as a flat list of full paths, which Paths() reads back. The cases
 * cover how paths split and reuse nodes, loading from sorted lists with name=value entries,
 * selection by index, where the drop-down opens and how wide it is, closing by key or click with
 * its OnCloseUp and OnChange events, and the bound label.
 */
#include "tqTreeComboBox.h"
#include "TestSupport.h"
#include <QScreen>
#include <QTest>

namespace {
// Records each OnCloseUp's cancel flag in order and counts OnChange calls, so the tests can check
// which kind of close happened and whether the text changed.
struct TCloseUps : TObject {
  QList<bool> Canceled;
  int Changes = 0;
  void CloseUp(TObject *, bool c) { Canceled << c; }
  void Changed(TObject *) { ++Changes; }
};
QStringList Paths(TtqTreeComboBox &c) { return c.Items()->ToStringList(); }
} // namespace

TEST(tqTreeComboBox, ItemsSplitPathsAndReuseNodes) {
  TtqTreeComboBox c;
  EXPECT_EQ(c.ItemSeparator(), "/");
  // The result 1 is the flat index of the deepest node, b. The empty segments from the leading,
  // doubled and trailing separators add no nodes.
  EXPECT_EQ(c.Items()->Add("/a//b/"), 1);
  EXPECT_EQ(Paths(c), QStringList({"a", "a/b"}));
  // Only the first separator splits; "x" alone finds the child x of a anywhere in the tree.
  c.Items()->Add("a/x/y");
  QTreeWidgetItem *x = c.AddItem("a/x");
  EXPECT_EQ(Paths(c), QStringList({"a", "a/b", "a/x/y", "a/x"}));
  EXPECT_EQ(c.AddItem("x"), x);
  // Paths match ignoring case, so "A/X" finds the node at flat index 3.
  EXPECT_EQ(c.Items()->IndexOf("A/X"), 3); // by path, ignoring case
  EXPECT_EQ(c.Items()->IndexOf("x"), 3);   // by the node's own text
  EXPECT_EQ(c.Items()->IndexOf("zz"), -1);
  // Objects(i) hands back the tree node itself, seen as a TObject.
  EXPECT_EQ(c.Items()->Objects(3), dynamic_cast<TObject *>(x));
  // An index out of range gives an empty string rather than failing.
  EXPECT_EQ(c.Items()->Strings(99), "");

  c.Items()->Insert(0, "first");
  EXPECT_EQ(Paths(c).first(), "first");
  // Deleting the node at flat index 1 (a) also takes its subtree, leaving only "first".
  c.Items()->Delete(1); // a with its children
  EXPECT_EQ(Paths(c), QStringList({"first"}));

  // With dupAccept, the same top-level text may be added again, so two more "first" entries make a
  // count of 3.
  c.SetDuplicates(dupAccept);
  c.Items()->Add("first");
  c.Items()->Add("first");
  EXPECT_EQ(c.Items()->Count(), 3);

  c.SetDuplicates(dupIgnore);
  // Only the first character of the given text is kept as the item separator.
  c.SetItemSeparator("\\;");
  EXPECT_EQ(c.ItemSeparator(), "\\");
  c.Items()->Clear();
  c.Items()->Add("Kestrane\\Profilers");
  EXPECT_EQ(Paths(c), QStringList({"Kestrane", "Kestrane\\Profilers"}));
  // The strings' separator may hold several characters: each stands for the first.
  c.Items()->SetSeparator("\\;");
  c.Items()->Add("Kestrane;Gauges");
  EXPECT_EQ(Paths(c), QStringList({"Kestrane", "Kestrane\\Profilers", "Kestrane\\Gauges"}));
}

TEST(tqTreeComboBox, SortedListsBuildEveryLevelWithValues) {
  TtqTreeComboBox c;
  TStringList list;
  list.SetSorted(true);
  list.Add("Gauges/Tide/TG1=tg1.xml");
  list.Add("Gauges/Tide/TG2");
  list.Add("Profilers/SVP");
  c.SetItems(&list);
  EXPECT_EQ(Paths(c),
            QStringList({"Gauges", "Gauges/Tide", "Gauges/Tide/TG1", "Gauges/Tide/TG2", "Profilers", "Profilers/SVP"}));
  // Flat index 2 is TG1. The part after '=' becomes the node's FValue and stays out of its text
  // and path.
  auto *tg1 = dynamic_cast<TtqTreeComboNode *>(c.NodeAt(2));
  ASSERT_TRUE(tg1);
  EXPECT_EQ(tg1->FValue, "tg1.xml");

  TStringList plain; // unsorted: added as Items.Add does
  plain.Add("b/c/d");
  c.SetItems(&plain);
  // Only the first separator splits here, so "b/c/d" gives b with one child, "c/d".
  EXPECT_EQ(Paths(c), QStringList({"b", "b/c/d"}));
  // A null list clears every item.
  c.SetItems(nullptr);
  EXPECT_EQ(c.Items()->Count(), 0);
}

TEST(tqTreeComboBox, ItemIndexSelectsAndClears) {
  TtqTreeComboBox c;
  c.Items()->Add("a/b");
  c.SetItemIndex(1);
  EXPECT_EQ(c.ItemIndex(), 1);
  // Text is the full path of the selected node, while the node's own text is only "b".
  EXPECT_EQ(c.Text(), "a/b");
  EXPECT_EQ(c.Selected()->text(0), "b");
  c.SetSelected(nullptr); // ignored
  // The ignored null selection leaves the absolute index at 1.
  EXPECT_EQ(c.AbsoluteIndex(), 1);
  c.SetItemIndex(-1);
  EXPECT_EQ(c.ItemIndex(), -1);
  EXPECT_EQ(c.Text(), "");
  EXPECT_EQ(c.Selected(), nullptr);
}

TEST(tqTreeComboBox, DropPlacementAndWidth) {
  QWidget window;
  auto *c = new TtqTreeComboBox(&window);
  c->Items()->Add("short");
  window.show();
  const QRect screen = c->screen()->geometry();

  window.move(10, 10);
  c->ShowTree();
  ASSERT_TRUE(c->TreeShowing());
  EXPECT_GT(c->DropForm()->y(), c->mapToGlobal(QPoint(0, 0)).y()); // below
  c->CloseUp(true, nullptr);

  window.move(10, screen.bottom() - 60); // near the bottom: above
  c->ShowTree();
  // Opening above puts the drop form's top exactly DropDownHeight above the combo's top.
  EXPECT_EQ(c->DropForm()->y(), c->mapToGlobal(QPoint(0, 0)).y() - c->DropDownHeight());
  c->CloseUp(true, nullptr);
  // dpDown forces the tree below even near the bottom of the screen.
  c->SetDropPosition(dpDown);
  c->ShowTree();
  EXPECT_GT(c->DropForm()->y(), c->mapToGlobal(QPoint(0, 0)).y());
  c->CloseUp(true, nullptr);

  // A node that needs 700 pixels: 500 at most, or the set maximum below it.
  QString wide;
  const QFontMetrics fm(c->TreeList()->font());
  while (fm.horizontalAdvance(wide) < 700)
    wide += u'W';
  c->Items()->Add(wide);
  c->SetDropDownAutoWidth(true);
  // Both no maximum (0) and a maximum above 500 (800) give the 500-pixel cap.
  for (int max : {0, 800}) {
    c->SetDropDownMaxWidth(max);
    c->ShowTree();
    EXPECT_EQ(c->DropForm()->width(), 500);
    c->CloseUp(true, nullptr);
  }
  c->SetDropDownMaxWidth(320);
  c->ShowTree();
  EXPECT_EQ(c->DropForm()->width(), 320);
  c->CloseUp(true, nullptr);

  // OnDropDown may refuse.
  TObject owner;
  // The handler sets accept to false, so ShowTree shows nothing.
  c->SetOnDropDown(TDropDown::Bind(&owner, [](TObject *, bool &accept) { accept = false; }));
  c->ShowTree();
  EXPECT_FALSE(c->TreeShowing());
}

TEST(tqTreeComboBox, KeysAndClicksCloseTheTree) {
  QWidget window;
  auto *c = new TtqTreeComboBox(&window);
  TCloseUps events;
  c->SetOnCloseUp(TDropUp(&events, &TCloseUps::CloseUp));
  c->SetOnChange(TNotifyEvent(&events, &TCloseUps::Changed));
  c->Items()->Add("Group/Leaf");
  c->Items()->Add("Other");
  window.show();
  c->SetItemIndex(2);
  EXPECT_EQ(c->Text(), "Other");

  // Escape restores the node selected before dropping.
  QTest::keyClick(c, Qt::Key_Down);
  ASSERT_TRUE(c->TreeShowing());
  c->TreeList()->setCurrentItem(c->NodeAt(0));
  EXPECT_EQ(c->Text(), "Other"); // held while open
  QTest::keyClick(c->TreeList(), Qt::Key_Escape);
  EXPECT_FALSE(c->TreeShowing());
  EXPECT_EQ(c->ItemIndex(), 2);
  EXPECT_EQ(c->Text(), "Other");
  // Escape gives one cancelled close-up and no change event.
  EXPECT_EQ(events.Canceled, QList<bool>({true}));
  EXPECT_EQ(events.Changes, 0);

  // Enter takes the selected node.
  QTest::keyClick(c, Qt::Key_F4);
  c->TreeList()->setCurrentItem(c->NodeAt(0));
  QTest::keyClick(c->TreeList(), Qt::Key_Return);
  EXPECT_EQ(c->Text(), "Group");
  // Return closes with a close-up that is not cancelled and fires exactly one change.
  EXPECT_EQ(events.Canceled, QList<bool>({true, false}));
  EXPECT_EQ(events.Changes, 1);

  // Single click: a group expands, a leaf is chosen.
  c->SetSelectMode(smSingleClick);
  // Collapsing on drop means Group starts closed, so the first click only expands it.
  c->SetCollapseOnDrop(true);
  c->ShowTree();
  QTreeWidget *t = c->TreeList();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(c->NodeAt(0)).center());
  EXPECT_TRUE(c->TreeShowing());
  EXPECT_TRUE(c->NodeAt(0)->isExpanded());
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(c->NodeAt(1)).center());
  EXPECT_FALSE(c->TreeShowing());
  EXPECT_EQ(c->Text(), "Group/Leaf");
  EXPECT_EQ(events.Changes, 2);

  // Double-click mode: a double click chooses.
  c->SetSelectMode(smDblClick);
  c->ShowTree();
  // Flat index 2 is "Other", and in this mode a double click chooses it.
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(c->NodeAt(2)).center());
  EXPECT_FALSE(c->TreeShowing());
  EXPECT_EQ(c->Text(), "Other");

  // Closed from outside (a click elsewhere): a cancelled close-up.
  c->ShowTree();
  // Hiding the drop form from outside still counts as a cancelled close-up and keeps the text.
  c->DropForm()->hide();
  EXPECT_EQ(events.Canceled.last(), true);
  EXPECT_EQ(c->Text(), "Other");
}

TEST(tqTreeComboBox, LabelledReadOnlyComboWithTheBaseDropWidth) {
  QWidget window;
  window.resize(400, 200);
  auto *c = new TtqTreeComboBox(&window);
  c->setGeometry(150, 20, 120, 24);
  c->SetLabelCaption("Instrument type");
  window.show();
  // A new combo starts read-only, and its label sits in the same parent, ending left of the combo.
  EXPECT_TRUE(c->ReadOnly());
  TtqBoundLabel *label = c->LabelOptions();
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->isVisible());
  EXPECT_LE(label->geometry().right(), c->x());
  EXPECT_EQ(label->parentWidget(), &window);

  c->Items()->Add("Profilers/SVP");
  // A fixed DropDownWidth sets the drop form's width while auto width is off.
  c->SetDropDownWidth(300);
  c->ShowTree();
  EXPECT_EQ(c->DropForm()->width(), 300);
  c->CloseUp(true, nullptr);
}
