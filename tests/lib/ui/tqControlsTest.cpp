/*
 * Tests the splitter that follows a side-aligned control, and the popup menu with its built-in
 * edit items, item creation and glyphs. TSplitterForm lays out a 120x80 control aligned to one
 * side plus a client widget in a shown 400x300 form, and ties the splitter to the control. Mouse
 * delivers synthetic mouse events straight to a widget so drags need no real pointer. The menu
 * tests inspect the actions in their built order, with separators reported as '-'.
 */
#include "tqControls.h"
#include "TestSupport.h"
#include <QMouseEvent>
#include <QTest>

namespace {
// Form is declared first, so it exists before the members created as its children; members are
// initialised in declaration order, and all are freed with Form.
struct TSplitterForm {
  QWidget Form;
  TAlignLayout *Layout = new TAlignLayout(&Form);
  QWidget *Control = new QWidget(&Form);
  QWidget *Client = new QWidget(&Form);
  TtqSplitter *Splitter = new TtqSplitter(&Form);
  TSplitterForm(TAlign align) {
    Control->resize(120, 80);
    Layout->AddWidget(Control, align);
    Layout->AddWidget(Client, alClient);
    Form.resize(400, 300);
    Form.show();
    Splitter->SetFocusControl(Control);
    // activate() applies the layout at once, so geometry can be checked without running an event
    // loop.
    Layout->activate();
  }
};

void Mouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  // For a move the changing button is NoButton, while buttons carries what is held down.
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
} // namespace

// Worked geometry: alLeft puts the 3-pixel splitter at x=120, the control's right edge. alRight
// puts it at 400-120-3 = 277, just left of the control. Top and bottom do the same with the height
// 80 against the form's 300.
TEST(tqSplitter, KeepsBesideItsControlOnEachSide) {
  struct {
    TAlign Align;
    QRect Expected; // the control's rectangle is at the form's edge
  } cases[] = {
      {alLeft, QRect(120, 0, 3, 300)},
      {alRight, QRect(400 - 120 - 3, 0, 3, 300)},
      {alTop, QRect(0, 80, 400, 3)},
      {alBottom, QRect(0, 300 - 80 - 3, 400, 3)},
  };
  for (auto &c : cases) {
    TSplitterForm f(c.Align);
    EXPECT_TRUE(f.Splitter->isVisible()) << c.Align;
    EXPECT_EQ(f.Splitter->geometry(), c.Expected) << c.Align;
    // The client area starts after the splitter, as the platform's align handling leaves it.
    EXPECT_FALSE(f.Client->geometry().intersects(f.Splitter->geometry())) << c.Align;
  }
}

// The splitter shows only for side alignments; alClient and alNone hide it, and alTop places it
// under the 80-pixel control. Deleting the control clears the splitter's reference and hides it,
// and Percent can still be set and read without a control.
TEST(tqSplitter, HiddenUnlessTheControlIsAlignedToASideAndForgetsAFreedControl) {
  TSplitterForm f(alLeft);
  f.Layout->SetAlign(f.Control, alClient);
  EXPECT_FALSE(f.Splitter->isVisible());
  f.Layout->SetAlign(f.Control, alNone);
  EXPECT_FALSE(f.Splitter->isVisible());
  f.Layout->SetAlign(f.Control, alTop);
  EXPECT_TRUE(f.Splitter->isVisible());
  EXPECT_EQ(f.Splitter->y(), f.Control->height());
  delete f.Control;
  EXPECT_EQ(f.Splitter->FocusControl(), nullptr);
  EXPECT_FALSE(f.Splitter->isVisible());
  f.Splitter->SetPercent(40);
  EXPECT_EQ(f.Splitter->Percent(), 40);
}

// Pressing at x=1 and moving to x=31 drags by 30 pixels, widening the control from 120 to 150 and
// moving the splitter with it. OnMoved fires once on release, and the client then starts at 150+3
// = 153.
TEST(tqSplitter, DragResizesTheControlAndReportsTheMove) {
  TSplitterForm f(alLeft);
  int moved = 0;
  f.Splitter->SetOnMoved(TNotifyEvent::Bind(&moved, [&](TObject *) { ++moved; }));
  Mouse(f.Splitter, QEvent::MouseButtonPress, QPoint(1, 10), Qt::LeftButton);
  Mouse(f.Splitter, QEvent::MouseMove, QPoint(31, 10), Qt::LeftButton);
  EXPECT_EQ(f.Control->width(), 150);
  EXPECT_EQ(f.Splitter->x(), 150);
  Mouse(f.Splitter, QEvent::MouseButtonRelease, QPoint(31, 10), Qt::NoButton);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(f.Splitter->geometry(), QRect(150, 0, 3, 300));
  EXPECT_EQ(f.Client->x(), 153);
}

// The menu is built with seven edit items and two separators. On aboutToShow each edit item is
// enabled only when its handler is set, so with no handlers all are off.
TEST(tqPopupMenu, EditItemsEnabledOnlyWhenHooked) {
  TtqPopupMenu menu;
  QStringList captions;
  for (QAction *a : menu.actions())
    captions << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(captions, QStringList({"Undo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All", "Select None"}));
  QList<QAction *> items;
  for (QAction *a : menu.actions())
    if (!a->isSeparator()) items << a;

  auto enabled = [&] {
    QStringList on;
    for (QAction *a : items)
      if (a->isEnabled()) on << a->text();
    return on;
  };
  // The signal is emitted directly, which runs the enable pass without opening the menu.
  emit menu.aboutToShow();
  EXPECT_EQ(enabled(), QStringList());

  int copies = 0;
  menu.SetOnCopy(TNotifyEvent::Bind(&copies, [&](TObject *sender) {
    EXPECT_EQ(sender, &menu);
    ++copies;
  }));
  menu.SetOnSelectAll(TNotifyEvent::Bind(
      &copies, [](TObject *) {}, "all"));
  // OnPopup runs after the handler-based pass: Cut was enabled by its handler, then items[1] (Cut)
  // is disabled again, leaving Copy and Select All.
  menu.SetOnCut(TNotifyEvent::Bind(
      &copies, [](TObject *) {}, "cut"));
  // OnPopup can disable more.
  menu.SetOnPopup(TNotifyEvent::Bind(&menu, [&](TObject *) { items[1]->setEnabled(false); }));
  auto *own = menu.CreateItem(nullptr, "Clear screen", nullptr, "");
  own->setEnabled(false);
  emit menu.aboutToShow();
  EXPECT_EQ(enabled(), QStringList({"Copy", "Select All"}));
  EXPECT_FALSE(own->isEnabled()); // the owner's items keep their own state
  // items[2] is Copy; triggering it calls OnCopy with the menu as sender.
  items[2]->trigger();
  EXPECT_EQ(copies, 1);
}

// CreateItem puts the item under the given submenu. An unknown glyph name throws EResNotFound
// before anything is added, so the action count is unchanged. An exception from a click handler is
// caught and shown as a message, which TDialogScope records in Shown.
TEST(tqPopupMenu, CreateItemAddsToParentAndRefusesAnUnknownGlyph) {
  TDialogScope dialogs;
  TtqPopupMenu menu;
  QMenu *sub = menu.addMenu("Send");
  int clicks = 0;
  QAction *item = menu.CreateItem(sub, "Break", TNotifyEvent::Bind(&clicks, [&](TObject *) { ++clicks; }), "TQ_COPY");
  EXPECT_EQ(sub->actions(), QList<QAction *>({item}));
  item->trigger();
  EXPECT_EQ(clicks, 1);
  const int count = int(menu.actions().size());
  EXPECT_THROW(menu.CreateItem(nullptr, "Odd", nullptr, "TQ_NOTHING"), EResNotFound);
  EXPECT_EQ(menu.actions().size(), count);
  // A click handler that raises is shown, not let through.
  QAction *bad = menu.CreateItem(nullptr, "Bad",
                                 TNotifyEvent::Bind(&menu, [](TObject *) { throw Exception("Port not open"); }), "");
  bad->trigger();
  EXPECT_EQ(dialogs->Shown, QStringList({"Port not open"}));
}

// A theme name that does not exist keeps the desktop theme from supplying icons, so each of the
// seven edit items must draw a glyph from the menu's own 16x16 image list. TThemeScope restores
// the theme name afterwards. Counting alpha per pixel checks that each icon has both drawn and
// fully transparent pixels.
TEST(tqPopupMenu, EditItemsShowTheProgramsGlyphs) {
  // The glyphs come from the program's resources, whatever the desktop theme has.
  struct TThemeScope {
    QString Saved = QIcon::themeName();
    ~TThemeScope() { QIcon::setThemeName(Saved); }
  } theme;
  QIcon::setThemeName("no-such-theme");
  TtqPopupMenu menu;
  TImageList *images = menu.Images();
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->Count(), 7);
  EXPECT_EQ(QSize(images->Width(), images->Height()), QSize(16, 16));
  int edit = 0;
  for (QAction *a : menu.actions()) {
    if (a->isSeparator()) continue;
    ++edit;
    const QImage glyph = a->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0, clear = 0;
    for (int y = 0; y < glyph.height(); ++y)
      for (int x = 0; x < glyph.width(); ++x)
        (qAlpha(glyph.pixel(x, y)) == 0 ? clear : drawn)++;
    EXPECT_GT(drawn, 10) << a->text().toStdString(); // not a blank icon
    EXPECT_GT(clear, 10) << a->text().toStdString(); // white is transparent
  }
  EXPECT_EQ(edit, 7);

  // A list set on the menu is what Images gives; then a glyph becomes the item's own bitmap.
  TImageList other(16, 16);
  // After SetImages, a glyph named in CreateItem gives the item its own icon without adding an
  // image to either list.
  menu.SetImages(&other);
  EXPECT_EQ(menu.Images(), &other);
  QAction *item = menu.CreateItem(nullptr, "Break", nullptr, "TQ_CUT");
  EXPECT_FALSE(item->icon().isNull());
  EXPECT_EQ(images->Count(), 7);
  EXPECT_EQ(other.Count(), 0);
}
