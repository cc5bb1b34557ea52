#include "tqListWizard.h"
#include "TestSupport.h"
#include <QTest>

namespace {
class TTestItem : public TComponent {
public:
  using TComponent::TComponent;
};

// A list wizard over plain items whose text shows in column 1.
class TTestListWizard : public TCustomListWizard {
public:
  explicit TTestListWizard(bool Checks = false) {
    ItemClass = TItemClass::Of<TTestItem>();
    Grid->SetColCount(3);
    if (Checks) Grid->SetCheckboxes(gsRows);
    Grid->SetOnGetCell(TGetEditEvent::Bind(this, [this](TObject *, int c, int r, QString &v) {
      if (c == 1 && r >= 1 && r - 1 < GetItemCount()) v = FItems->Strings(r - 1);
    }));
    CreateForm();
    show();
  }
  QStringList Texts() const { return FItems->ToStringList(); }
  bool IsSelected(int i) const { return Selected(i); }
  void Fill(const QStringList &texts) {
    for (const auto &t : texts)
      AddItem(t);
  }
  // The items whose rows are checked, by text.
  QStringList Checked() const {
    QStringList l;
    for (int i = 0; i < GetItemCount(); ++i)
      if (IsSelected(i)) l << FItems->Strings(i);
    return l;
  }
};

TEST(tqListWizard, EmptyListShowsOneRowAndOnlyAdd) {
  TTestListWizard w;
  EXPECT_EQ(w.Grid->RowCount(), w.Grid->FixedRows() + 1);
  EXPECT_FALSE(w.Grid_Delete->isEnabled());
  EXPECT_FALSE(w.Grid_Up->isEnabled());
  EXPECT_FALSE(w.Grid_Down->isEnabled());
  EXPECT_FALSE(w.Grid_Clear->isEnabled());
  EXPECT_TRUE(w.Grid_Add->isEnabled());
  EXPECT_FALSE(w.Grid_All->isVisible()); // no row check boxes
  EXPECT_TRUE(w.IsSelected(0));          // without check boxes every item counts
}

TEST(tqListWizard, ItemsAndErrors) {
  TTestListWizard w;
  w.Fill({"A", "B"});
  EXPECT_EQ(w.GetItemCount(), 2);
  EXPECT_EQ(w.Grid->RowCount(), 3);
  EXPECT_NE(w.GetItem(1), nullptr);
  EXPECT_EQ(w.GetItem(2), nullptr);
  EXPECT_EQ(w.GetItem(-1), nullptr);
  w.Items()->AddObject("foreign", new TComponent); // owned by the list, not of the item class
  EXPECT_EQ(w.GetItem(2), nullptr);
  EXPECT_FALSE(w.IsItem(2));
  delete w.GetItem(0); // an item freed elsewhere leaves the list
  EXPECT_EQ(w.Texts(), (QStringList{"B", "foreign"}));
  EXPECT_EQ(w.Grid->RowCount(), 3);

  struct TNoClass : TCustomListWizard {
    void Clear() { ItemClass = {}; }
  } bare;
  bare.Clear();
  try {
    bare.AddItem("x");
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Item Class not defined");
  }
  EXPECT_EQ(bare.GetItemCount(), 0);
}

TEST(tqListWizard, MovingUpAndDown) {
  TTestListWizard w;
  w.Fill({"A", "B", "C", "D"});
  ASSERT_TRUE(w.Grid->SelectCell(1, 4));
  w.Grid_Up->click();
  EXPECT_EQ(w.Texts(), (QStringList{"A", "B", "D", "C"}));
  EXPECT_EQ(w.Grid->Row(), 3);
  w.Grid_Up->click();
  EXPECT_EQ(w.Texts(), (QStringList{"A", "D", "B", "C"}));
  EXPECT_EQ(w.Grid->Row(), 2);
  w.Grid_Down->click();
  EXPECT_EQ(w.Texts(), (QStringList{"A", "B", "D", "C"}));

  // Up on the first and Down on the last change nothing but the buttons.
  w.Grid->SelectCell(1, 1);
  EXPECT_FALSE(w.Grid_Up->isEnabled());
  w.Grid_UpClick(&w);
  w.Grid->SelectCell(1, 4);
  EXPECT_FALSE(w.Grid_Down->isEnabled());
  w.Grid_DownClick(&w);
  EXPECT_EQ(w.Texts(), (QStringList{"A", "B", "D", "C"}));
  EXPECT_TRUE(w.Grid_Up->isEnabled());
}

TEST(tqListWizard, CheckStatesStayWithTheirItems) {
  TTestListWizard w(true);
  w.Fill({"A", "B", "C", "D"});
  EXPECT_TRUE(w.Grid_All->isVisible());
  w.Grid->SetRowChecked(2, true); // B
  w.Grid->SetRowChecked(4, true); // D
  EXPECT_EQ(w.SelectCount(), 2);
  EXPECT_TRUE(w.Grid_All->isEnabled());
  EXPECT_TRUE(w.Grid_None->isEnabled());

  w.Grid->SelectCell(1, 4);
  w.Grid_Up->click(); // A B D C
  w.Grid_Up->click(); // A D B C
  EXPECT_EQ(w.Checked(), (QStringList{"D", "B"}));
  w.Grid->SelectCell(1, 1);
  w.Grid_Delete->click(); // D B C
  EXPECT_EQ(w.Checked(), (QStringList{"D", "B"}));
  w.Grid_AddClick(nullptr); // an empty item at the top, unchecked
  EXPECT_EQ(w.Texts(), (QStringList{"", "D", "B", "C"}));
  EXPECT_EQ(w.Checked(), (QStringList{"D", "B"}));
  w.Grid->SelectCell(1, 2);
  w.Grid_Delete->click(); // the checked D goes, and its check with it
  EXPECT_EQ(w.Checked(), (QStringList{"B"}));
  EXPECT_EQ(w.SelectCount(), 1);

  w.Grid_All->click();
  EXPECT_EQ(w.SelectCount(), 3);
  EXPECT_FALSE(w.Grid_All->isEnabled());
  w.Grid_None->click();
  EXPECT_EQ(w.SelectCount(), 0);
  EXPECT_FALSE(w.Grid_None->isEnabled());
  w.Grid->SetRowChecked(3, true);
  w.Grid_Clear->click();
  EXPECT_EQ(w.GetItemCount(), 0);
  EXPECT_EQ(w.SelectCount(), 0);
  w.AddItem("new");
  EXPECT_EQ(w.Checked(), QStringList());
}

TEST(tqListWizard, KeysAndAddButton) {
  TTestListWizard w;
  w.Fill({"A", "B", "C"});
  w.Grid->setFocus();
  w.Grid->SelectCell(1, 3);
  QTest::keyClick(w.Grid, Qt::Key_Down); // past the last item: a new, empty one
  EXPECT_EQ(w.Texts(), (QStringList{"A", "B", "C", ""}));
  EXPECT_EQ(w.Grid->Row(), 4);

  w.Grid->SelectCell(1, 2);
  QTest::keyClick(w.Grid, Qt::Key_Insert); // at the current item
  EXPECT_EQ(w.Texts(), (QStringList{"A", "", "B", "C", ""}));
  w.Grid_Add->click(); // after it
  EXPECT_EQ(w.Texts(), (QStringList{"A", "", "", "B", "C", ""}));

  // Delete removes the current item only when its whole row is selected.
  w.Grid->SelectCell(1, 4);
  QTest::keyClick(w.Grid, Qt::Key_Delete);
  EXPECT_EQ(w.GetItemCount(), 6);
  QTest::mouseClick(w.Grid->viewport(), Qt::LeftButton, {}, w.Grid->CellRect(0, 4).center());
  EXPECT_TRUE(w.Grid->RowSelected(4));
  QTest::keyClick(w.Grid, Qt::Key_Delete);
  EXPECT_EQ(w.Texts(), (QStringList{"A", "", "", "C", ""}));
}
} // namespace
