/*
 * Tests the delimiter frame, the fixed-width frame and the break grid inside it. TDecimalScope
 * sets the decimal separator for a test and restores the settings afterwards, since the delimiter
 * frame's default ticks depend on it. TCounter counts OnChange calls, which shows that a change
 * fires once and a repeated one not at all. Ticked reads the five delimiter ticks back as their
 * boxes' object names. The grid tests click the break area at the middle of character cells and
 * read the resulting breaks from the frame.
 */
#include "SMBreakGrid.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqDelimiters.h"
#include "tqFixedWidths.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

namespace {
struct TDecimalScope {
  TFormatSettings Saved = FormatSettings();
  explicit TDecimalScope(QChar c) { FormatSettings().DecimalSeparator = c; }
  ~TDecimalScope() { FormatSettings() = Saved; }
};
struct TCounter : TObject {
  int Count = 0;
  // Has the handler shape that TNotifyEvent binds, so the frames can call it on change.
  void Changed(TObject *) { ++Count; }
};
QStringList Ticked(const TDelimitersFrame &f) {
  QStringList out;
  // Reads the ticks in index order, so the names come out in the boxes' order.
  for (int i = 0; i < 5; ++i)
    if (f.Ticked(i)) out << f.Check[size_t(i)]->objectName();
  return out;
}
} // namespace

TEST(tqDelimiters, StartsWithTabAndCommaUnlessCommaIsTheDecimalSeparator) {
  {
    TDecimalScope dot(u'.');
    TDelimitersFrame f;
    EXPECT_EQ(Ticked(f), QStringList({"TAB", "Comma"}));
    EXPECT_EQ(f.QuoteChar(), QChar(u'"'));
    EXPECT_TRUE(f.List() == TSysCharSet({u'\t', u','}));
  }
  TDecimalScope comma(u',');
  TDelimitersFrame f;
  // With ',' as the decimal separator, Comma is not ticked to begin with.
  EXPECT_EQ(Ticked(f), QStringList({"TAB"}));
  EXPECT_FALSE(f.Modified());
}

TEST(tqDelimiters, ListRoundTripsAndChangesOnce) {
  TDecimalScope dot(u'.');
  TDelimitersFrame f;
  TCounter changes;
  f.SetOnChange(TNotifyEvent(&changes, &TCounter::Changed));
  const TSysCharSet set{u'\t', u';', u'|'};
  // Ticking several boxes and filling the Other edit fires a single change.
  f.SetList(set);
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(Ticked(f), QStringList({"TAB", "SemiColon", "Other"}));
  EXPECT_EQ(f.OtherList->text(), "|");
  EXPECT_TRUE(f.List() == set);
  f.SetList(set); // nothing changes
  EXPECT_EQ(changes.Count, 1);

  // Tokens in the edit count as their characters; a character above 255 has no byte.
  f.OtherList->setText("[124]x\u20AC\u4E00");
  EXPECT_TRUE(f.List() == TSysCharSet({u'\t', u';', u'|', u'x', 0x80}));
}

TEST(tqDelimiters, TypingIntoOtherTicksItAndTheQualifierReads) {
  TDelimitersFrame f;
  TCounter changes;
  f.SetOnChange(TNotifyEvent(&changes, &TCounter::Changed));
  // Typing into the Other edit ticks Other and fires one change.
  QTest::keyClicks(f.OtherList, "#");
  EXPECT_TRUE(f.Other->isChecked());
  EXPECT_TRUE(f.List().Contains(u'#'));
  EXPECT_EQ(changes.Count, 1);
  EXPECT_TRUE(f.Modified());

  f.TextQualifier->setCurrentIndex(0);
  // Index 0 of the qualifier list means no qualifier, read back as the null character.
  EXPECT_EQ(f.QuoteChar(), QChar(0));
  f.SetQuoteChar(u'\''); // a saved qualifier shows again
  EXPECT_EQ(f.QuoteChar(), QChar(u'\''));
  f.SetQuoteChar(QChar(0));
  EXPECT_EQ(f.TextQualifier->currentIndex(), 0);

  // poConsecutiveAsOne ticks the Consecutive box and reads back from it; an empty set clears it.
  f.SetParseOptions(poConsecutiveAsOne);
  EXPECT_TRUE(f.Consecutive->isChecked());
  EXPECT_EQ(f.ParseOptions(), TParseOptions(poConsecutiveAsOne));
  f.SetParseOptions({});
  EXPECT_EQ(f.ParseOptions(), TParseOptions());
}

TEST(tqDelimiters, RadioStyleChoosesOne) {
  TDecimalScope dot(u'.');
  TDelimitersFrame f;
  // Radio style hides the check boxes and Consecutive, so the list holds the one chosen character.
  f.SetStyle(dsRadio);
  EXPECT_TRUE(f.Check[0]->isHidden());
  EXPECT_FALSE(f.Radio[0]->isHidden());
  EXPECT_TRUE(f.Consecutive->isHidden());
  EXPECT_EQ(f.Radio[2]->text(), "&Comma");
  f.SetList(TSysCharSet{u';'});
  EXPECT_EQ(Ticked(f), QStringList({"SemiColon"}));
  f.Radio[1]->click(); // the user picks Space
  EXPECT_TRUE(f.List() == TSysCharSet({u' '}));
}

TEST(tqFixedWidths, BreaksGiveSortedColumnsAndWidths) {
  TFixedWidthFrame f;
  EXPECT_EQ(f.ColumnCount(), 0);
  // The column after the last break gets -1 in place of a width.
  EXPECT_EQ(f.ColWidths(), TIntegerArray({-1}));
  // AddColumn answers 0, 1, 2 in the order of adding, while Columns keeps the breaks sorted: 4,
  // 12, 20, giving widths 4, 8 and 8.
  EXPECT_EQ(f.AddColumn(12), 0);
  EXPECT_EQ(f.AddColumn(4), 1);
  EXPECT_EQ(f.AddColumn(20), 2);
  EXPECT_EQ(f.Columns(), TIntegerArray({4, 12, 20}));
  EXPECT_EQ(f.ColWidths(), TIntegerArray({4, 8, 8, -1}));
  // AddWidth puts a break that many characters past the last one: 20 + 5 = 25.
  f.AddWidth(5);
  EXPECT_EQ(f.Columns().last(), 25);
  f.Clear();
  EXPECT_EQ(f.ColumnCount(), 0);
  // With no breaks, AddWidth counts from 0.
  f.AddWidth(7);
  EXPECT_EQ(f.Columns(), TIntegerArray({7}));
  // Assigning the frame to itself throws EConvertError; a null source throws nothing.
  EXPECT_THROW(f.Assign(&f), EConvertError);
  f.Assign(nullptr);
}

TEST(SMBreakGrid, MouseAddsMovesAndRemovesBreaks) {
  TFixedWidthFrame frame;
  frame.resize(400, 160);
  frame.show();
  TSMBreakGrid *g = frame.Grid;
  TCounter changes;
  frame.SetOnChange(TNotifyEvent(&changes, &TCounter::Changed));
  const int w = g->CharWidth();
  // The middle of a column's character cell, 3 pixels below the top of the text.
  auto at = [&](int column) { return QPoint(column * w + w / 2, g->TextTop() + 3); };
  QWidget *area = g->pbBreaks;

  QTest::mouseClick(area, Qt::LeftButton, {}, at(0)); // the first shown column adds nothing
  EXPECT_EQ(frame.ColumnCount(), 0);
  QTest::mouseClick(area, Qt::LeftButton, {}, at(6));
  EXPECT_EQ(frame.Columns(), TIntegerArray({6}));
  EXPECT_EQ(changes.Count, 1);

  // Drag the break from 6 to 9; over the first column it stays.
  QTest::mousePress(area, Qt::LeftButton, {}, at(6));
  QTest::mouseMove(area, at(9));
  QTest::mouseMove(area, at(0));
  QTest::mouseRelease(area, Qt::LeftButton, {}, at(0));
  EXPECT_EQ(frame.Columns(), TIntegerArray({9}));
  EXPECT_EQ(changes.Count, 2);

  // A double click on a break removes it and fires a change.
  QTest::mouseDClick(area, Qt::LeftButton, {}, at(9));
  EXPECT_EQ(frame.ColumnCount(), 0);
  EXPECT_EQ(changes.Count, 3);

  // A read-only grid ignores clicks.
  g->SetReadonly(true);
  QTest::mouseClick(area, Qt::LeftButton, {}, at(4));
  EXPECT_EQ(frame.ColumnCount(), 0);
  g->SetReadonly(false);

  // Scrolled to the right, a click sets the break at the shown column plus the shift.
  TStringList rows;
  rows.Add("123456");
  g->SetRows(rows);
  // At this width, one six-character row makes the horizontal scroll maximum 10.
  EXPECT_EQ(g->sbBreakHorz->maximum(), 10);
  g->ScrollHorizontal(scLineDown, 0);
  // scBottom goes straight to the maximum.
  g->ScrollHorizontal(scBottom, 0);
  EXPECT_EQ(g->ShiftX(), 10);
  g->ScrollHorizontal(scLineDown, 0); // clamped
  EXPECT_EQ(g->ShiftX(), 10);
  // Shown column 3 plus the shift of 10 puts the break at 13.
  QTest::mouseClick(area, Qt::LeftButton, {}, at(3));
  EXPECT_EQ(frame.Columns(), TIntegerArray({13}));
  // scTrack moves to the position given.
  g->ScrollHorizontal(scTrack, 2);
  EXPECT_EQ(g->ShiftX(), 2);
  g->ScrollVertical(scPageDown, 0); // clamped to the one sample line
  EXPECT_EQ(g->ShiftY(), 1);
  EXPECT_EQ(g->sbBreakVert->maximum(), 1);
  area->repaint(); // paints with breaks and a shift
}

TEST(SMBreakGrid, ColumnsAssignAndErrors) {
  TSMBreakColumns a, b;
  a.Add()->SetPosition(5);
  a.Insert(0)->SetPosition(2);
  EXPECT_EQ(a.Items(0)->Position(), 2);
  b.Assign(a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Items(1)->Position(), 5);
  b.SetItems(0, a.Items(1));
  EXPECT_EQ(b.Items(0)->Position(), 5);
  EXPECT_THROW(b.Items(0)->Assign(&a), EConvertError);
  EXPECT_THROW(b.Items(2), EListError);
}

TEST(SMBreakGrid, BreakLinesStayClearOfTheCharacters) {
  TFixedWidthFrame frame;
  frame.resize(420, 160);
  frame.show();
  TStringList rows;
  // Each number in the row is followed by two spaces, so the breaks at 8, 16, 24, 33 and 42 fall
  // on the first character of a number.
  rows.Add("35.012  12.441  1021.5  1502.25  35.0121  12.4410");
  frame.Grid->SetRows(rows);
  const int breaks[] = {8, 16, 24, 33, 42};
  for (int b : breaks)
    frame.AddColumn(b);
  QWidget *area = frame.Grid->pbBreaks;
  const QImage shot = area->grab().toImage();
  const int w = frame.Grid->CharWidth(), top = frame.Grid->TextTop();
  const int h = QFontMetrics(frame.Grid->font()).height();
  for (int b : breaks) {
    // A break line is drawn at the left edge of character b.
    const int x = b * w;
    int line = 0, beside = 0;
    // Scans from 2 pixels below the text top to the height of one line of text.
    for (int y = top + 2; y < top + h; ++y) {
      line += qGray(shot.pixel(x, y)) < 128;
      beside += qGray(shot.pixel(x + 1, y)) < 128;
    }
    EXPECT_EQ(line, h - 2) << "break " << b; // the line runs unbroken past the text
    EXPECT_EQ(beside, 0) << "break " << b;   // and no glyph touches it
  }
}
