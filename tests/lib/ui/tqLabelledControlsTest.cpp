/*
 * Tests labelled controls: a bound label that sits beside, above or over its control and follows
 * its moves, visibility, deletion and new parent; edits whose per-side labels keep a stored
 * visible set apart from what is shown; combo boxes that split name=value items and size their
 * drop-down list; ArrangeControls stacking controls around one shared left label column; and an
 * owner-drawn combo that draws the value part and hands the edit area and list rows to an
 * OnDrawItem handler. Every widget lives on the stack of its test, so it is freed when the test
 * returns.
 */
#include "Component.h"
#include "TestSupport.h"
#include "tqControls.h"
#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionViewItem>

TEST(tqLabelledControls, BoundLabelPlacement) {
  QWidget form;
  auto *panel = new TtqPanel(&form);
  form.show(); // controls of a shown form report their moves at once
  panel->SetLabelCaption("Port");
  panel->setGeometry(100, 50, 80, 21);
  TtqBoundLabel *l = panel->LabelOptions();
  const QSize s = l->sizeHint();
  EXPECT_TRUE(l->isVisibleTo(&form));
  // The default left label sits 3 pixels before the control and is centred on its height; a 25 x
  // 15 label, for instance, lands at x = 100 - 25 - 3 = 72 and y = 50 + (21 - 15) / 2 = 53.
  EXPECT_EQ(l->geometry(), QRect(100 - s.width() - 3, 50 + (21 - s.height()) / 2, s.width(), s.height()));

  panel->SetLabelPosition(lpAbove);
  l->setAlignment(Qt::AlignHCenter);
  panel->move(10, 60); // the label follows its control
  // Above and centred, the label is 3 pixels over the control and centred on its 80-pixel width; a
  // 25 x 15 label after move(10, 60) gives x = 10 + 27 = 37 and y = 60 - 15 - 3 = 42.
  EXPECT_EQ(l->geometry().topLeft(), QPoint(10 + (80 - s.width()) / 2, 60 - s.height() - 3));

  panel->SetLabelCaption(""); // an empty caption covers the control
  EXPECT_EQ(l->geometry(), panel->geometry());

  panel->SetLabelCaption("Port");
  panel->SetLabelVisible(false);
  EXPECT_FALSE(l->isVisibleTo(&form));
  delete panel; // the label goes with its control
  // findChildren searches all descendants, so an empty list means no bound label remains anywhere
  // under the form.
  EXPECT_TRUE(form.findChildren<TtqBoundLabel *>().isEmpty());
}

TEST(tqLabelledControls, EditLabelsFollowVisibility) {
  QWidget form;
  auto *edit = new TtqEdit(&form);
  edit->LabelCaptions().SetAbove("Depth");
  edit->LabelCaptions().SetRight("m");
  edit->LabelCaptions().SetLeft("");
  // Non-empty captions on Above and Right put those sides in the stored set, while the empty Left
  // caption leaves Left out of it.
  EXPECT_EQ(edit->LabelVisible(), LabelPos(lpAbove) | LabelPos(lpRight));
  // Writing the stored set back through SetLabelVisible is what shows the labels; the lpBelow
  // check further down shows that a caption alone does not.
  edit->SetLabelVisible(edit->LabelVisible());
  auto shown = [&] {
    QStringList r;
    for (TLabelPosition p : {lpAbove, lpBelow, lpLeft, lpRight})
      if (edit->LabelOptions().GetLabel(p)->isVisibleTo(&form)) r << edit->LabelOptions().GetLabel(p)->objectName();
    return r;
  };
  EXPECT_EQ(shown(), (QStringList{"Above", "Right"}));
  edit->hide();
  // Hiding the edit hides all of its labels, and showing it brings back the same two.
  EXPECT_EQ(shown(), QStringList{});
  edit->show();
  EXPECT_EQ(shown(), (QStringList{"Above", "Right"}));
  edit->LabelCaptions().SetBelow("hint"); // only the stored set changes
  EXPECT_TRUE(edit->LabelVisible() & LabelPos(lpBelow));
  EXPECT_EQ(shown(), (QStringList{"Above", "Right"}));

  // A new parent takes the labels along.
  QWidget other;
  edit->setParent(&other);
  // Only the Above label is checked, as a sample of the labels following the edit to its new
  // parent.
  EXPECT_EQ(edit->LabelOptions().Above()->parentWidget(), &other);
}

TEST(tqLabelledControls, ComboNameValueItemsAndDropDownWidth) {
  TtqComboBox combo;
  // With '=' as the separator, an item "name = value" shows the trimmed name, and its trimmed
  // value goes into Values at the same index; an item without the separator gets an empty value.
  combo.SetValueSeperator(u'=');
  combo.Items().Add("Greenwich = GMT+0");
  combo.Items().Add("Plain");
  EXPECT_EQ(combo.itemText(0), "Greenwich");
  EXPECT_EQ(combo.Values().Strings(0), "GMT+0");
  EXPECT_EQ(combo.Values().Strings(1), "");
  combo.Items().Delete(0);
  // Deleting item 0 also drops its value, so Values stays aligned with the items.
  EXPECT_EQ(combo.Values().Count(), 1);
  // A zero separator turns splitting off, so a later item keeps its whole text.
  combo.SetValueSeperator(QChar(0));
  combo.Items().Add("a = b");
  EXPECT_EQ(combo.itemText(1), "a = b");

  combo.Items().Clear();
  combo.resize(100, 21);
  const QFontMetrics fm(combo.font());
  const QString wide(40, u'W');
  combo.Items().Add(wide);
  // The expected width is the text's advance plus 20; the bounds keep it above the 150 cap and
  // below the 500 limit tested next.
  const int w = fm.horizontalAdvance(wide) + 20;
  ASSERT_GT(w, 150);
  ASSERT_LT(w, 500);
  // The combo is only 100 wide, so the drop-down grows past the control to fit its widest item.
  EXPECT_EQ(combo.GetDropDownWidth(), w);
  combo.SetDropDownMaxWidth(150);
  EXPECT_EQ(combo.GetDropDownWidth(), 150);
  combo.SetDropDownMaxWidth(0);
  combo.Items().Add(QString(200, u'W'));
  // With the maximum back at 0, a 200-character item still stops at 500.
  EXPECT_EQ(combo.GetDropDownWidth(), 500);
}

TEST(tqLabelledControls, ArrangeControlsSharesOneLabelColumn) {
  QWidget page;
  page.resize(300, 200);
  std::vector<TtqEdit *> edits;
  for (const char *caption : {"Port", "Baud rate of the link", "Parity"}) {
    auto *e = new TtqEdit(&page);
    e->resize(80, 21);
    e->LabelCaptions().SetLeft(caption);
    e->SetLabelVisible(e->LabelVisible());
    edits.push_back(e);
  }
  auto *combo = new TtqCustomComboBox(&page);
  combo->resize(80, 21);
  combo->SetLabelCaption("Above");
  combo->SetLabelPosition(lpAbove);
  // Each left-labelled edit should start one 3-pixel gap past the widest label plus its own gap;
  // if "Baud rate of the link" were 120 wide, widest would be 123 and every edit would sit at x =
  // 126.
  ArrangeControls(&page, false, 0, 3);
  int widest = 0;
  for (TtqEdit *e : edits)
    widest = std::max(widest, e->LabelOptions().Left()->width() + 3);
  int bottom = 0;
  for (TtqEdit *e : edits) {
    EXPECT_EQ(e->x(), widest + 3);
    EXPECT_GE(e->LabelOptions().Left()->x(), 0); // the label fits
    EXPECT_GE(e->y(), bottom);
    bottom = e->y() + e->height();
  }
  // A label above makes room for itself in the stack.
  EXPECT_GE(combo->LabelOptions()->y(), bottom);
}

TEST(tqLabelledControls, OwnerDrawnComboShowsValuesAndPassesTheEditArea) {
  TtqCustomComboBox combo;
  combo.addItems({"Greenwich=GMT+0", "Empty=", "Plain"});
  combo.setCurrentIndex(-1);
  // DrawText gives the value when there is one, the name when the value is empty as in "Empty=",
  // the whole text when there is no '=', and "" for index -1.
  EXPECT_EQ(combo.DrawText(0), "GMT+0");
  EXPECT_EQ(combo.DrawText(1), "Empty");
  EXPECT_EQ(combo.DrawText(2), "Plain");
  EXPECT_EQ(combo.DrawText(-1), "");

  // What is drawn: "Greenwich=GMT+0" looks exactly like an item "GMT+0".
  combo.resize(160, 24);
  combo.SetOwnerDraw(true);
  combo.setCurrentIndex(0);
  TtqCustomComboBox same;
  same.addItem("GMT+0");
  same.resize(160, 24);
  same.SetOwnerDraw(true);
  // The grabbed images are compared pixel for pixel, so the owner-drawn edit area shows only the
  // value part.
  EXPECT_EQ(combo.grab().toImage(), same.grab().toImage());
  combo.setCurrentIndex(2);
  EXPECT_NE(combo.grab().toImage(), same.grab().toImage());

  struct TRecorder : TComponent {
    QList<std::pair<int, int>> Calls;
    void Draw(TObject *Sender, int Index, const QRect &, TOwnerDrawState State) {
      Calls << std::pair{Index, State};
      EXPECT_NE(static_cast<TtqCustomComboBox *>(Sender)->Canvas(), nullptr);
    }
  } rec;
  // The handler records each call's index and state, and it checks that Canvas is set while the
  // call is running.
  combo.OnDrawItem = TDrawItemEvent(&rec, &TRecorder::Draw);
  combo.setCurrentIndex(-1);
  combo.grab();
  // With no current item, painting the combo calls the handler once, for index -1, with
  // odComboBoxEdit in the state.
  ASSERT_EQ(rec.Calls.size(), 1);
  EXPECT_EQ(rec.Calls[0].first, -1);
  EXPECT_TRUE(rec.Calls[0].second & odComboBoxEdit);
  QImage list(100, 20, QImage::Format_RGB32);
  QPainter p(&list);
  QStyleOptionViewItem option;
  option.rect = list.rect();
  // Painting a list row through the view's delegate calls the same handler with that row's model
  // index, and Canvas is null again once painting ends.
  combo.view()->itemDelegate()->paint(&p, option, combo.model()->index(1, 0));
  ASSERT_EQ(rec.Calls.size(), 2);
  EXPECT_EQ(rec.Calls[1].first, 1);
  EXPECT_EQ(combo.Canvas(), nullptr);
}
