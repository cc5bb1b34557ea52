#include "Contrast.h"
#include "SMBreakGrid.h" // both declare scroll events: one source must be able to hold both
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqBufferControl.h"
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

TEST(BufferView, LineAndSegmentTextByMode) {
  const QByteArray tabLine("A\tB\r\n");
  struct Case {
    QByteArray bytes;
    uint8_t eol;
    bool ext, codes;
    QString shown;
  };
  const QChar bullet(0x2022), raquo(0x00BB), pilcrow(0x00B6);
  const Case cases[] = {
      {tabLine, 13, true, false, QString("A") + raquo + "B" + pilcrow},
      {tabLine, 13, false, true, "A[HT]B[CR][LF]"},
      {QByteArray("A\tB"), 13, false, false, QString("A") + raquo + "B"},
      {QByteArray("\a"), 0, false, true, "[BEL]"},
      {QByteArray("\a"), 0, true, false, ""},
      {QByteArray("\a"), 0, false, false, QString(bullet)},
  };
  for (const Case &c : cases) {
    const QString line = BufferLineText(c.bytes, c.eol, c.ext, c.codes, false);
    EXPECT_EQ(BufferSegmentText(line, c.ext, c.codes, false), c.shown) << c.bytes.toStdString();
  }
}

TEST(BufferView, RelativeTimeTexts) {
  TClockScope clock;
  clock->FTicks = 100000;
  ResetBufferTimeReference();
  const uint32_t tick = BufferTimeTick;
  struct Case {
    qint64 ms;
    const char *text;
  } cases[] = {{1234, "+1.234"}, {700000, "+11:40.000"}, {3700000, "+01:01:40.000"}, {-1500, "-1.500"}};
  for (const Case &c : cases) EXPECT_EQ(BufferTimeText(tmRelative, uint32_t(tick + c.ms)), c.text);
}

TEST(BufferView, OptionsExcludeOneAnother) {
  TtqBufferControl view;
  view.SetHex(true);
  EXPECT_FALSE(view.ExtChars());
  EXPECT_FALSE(view.Codes());
  view.SetCodes(true);
  EXPECT_FALSE(view.Hex());
  view.SetExtChars(true);
  EXPECT_FALSE(view.Codes());
}

namespace {
struct TFixture {
  TtqBufferControl view;
  TFixture(int rows) {
    view.resize(400, 100);
    view.show();
    // Size the text area to exactly `rows` rows.
    const int extra = view.height() - view.TextRect().height();
    view.resize(400, rows * view.CharSize().height() + extra + 1);
    QApplication::processEvents();
  }
};
struct TKeys : TComponent {
  QString Got;
  void OnKey(TObject *, QChar &c) { Got += c; }
};
} // namespace

namespace {
// Pixels in Area of Shot that are dark (text on the white base), or of one colour.
int DarkPixels(const QImage &Shot, const QRect &Area) {
  int n = 0;
  for (int y = std::max(0, Area.top()); y <= std::min(Shot.height() - 1, Area.bottom()); ++y)
    for (int x = std::max(0, Area.left()); x <= std::min(Shot.width() - 1, Area.right()); ++x)
      if (qGray(Shot.pixel(x, y)) < 128) ++n;
  return n;
}
int PixelsOf(const QImage &Shot, const QRect &Area, QColor Colour) {
  int n = 0;
  for (int y = std::max(0, Area.top()); y <= std::min(Shot.height() - 1, Area.bottom()); ++y)
    for (int x = std::max(0, Area.left()); x <= std::min(Shot.width() - 1, Area.right()); ++x)
      if (Shot.pixel(x, y) == Colour.rgb()) ++n;
  return n;
}
// What the text pane shows once a paint that widened the time margin has been followed up.
QImage Shot(TtqBufferControl &View) {
  View.viewport()->grab();
  QApplication::processEvents();
  return View.viewport()->grab().toImage();
}
// The pixels of the characters From..To (not included) of text row Row, in viewport coordinates.
QRect CellsRect(const TtqBufferControl &View, int Row, int From, int To) {
  const QSize c = View.CharSize();
  // Less the row's last pixels, where the frame runs under the bottom row.
  return QRect(View.TextRect().left() + 2 + From * c.width(), View.TextRect().top() + 2 + Row * c.height(),
               (To - From) * c.width(), c.height() - 3);
}
} // namespace

TEST(BufferView, FollowsTheEndAndKeepsTheBottomRowFree) {
  TFixture f(10);
  ASSERT_EQ(f.view.RowCount(), 10);
  for (int i = 0; i < 30; ++i) f.view.Buffer()->Add(QByteArray("line ") + QByteArray::number(i) + "\r\n");
  EXPECT_EQ(f.view.TopLeft().y(), 21);
  f.view.SetReadonly(true); // no caret in the picture
  const QImage shot = f.view.viewport()->grab().toImage();
  EXPECT_GT(DarkPixels(shot, CellsRect(f.view, 8, 0, 7)), 20); // "line 29"
  EXPECT_EQ(DarkPixels(shot, CellsRect(f.view, 9, 0, 20)), 0);
}

TEST(BufferView, DragCopyAndTimeStampPrefix) {
  TFixture f(10);
  f.view.Buffer()->Add("abcdefgh\r\nijklmnop\r\n");
  f.view.SetSel(0, 0); // clear the follow-the-end state
  auto cellCenter = [&](int x, int y) {
    return f.view.GetPosFromCell(x, y) + QPoint(f.view.CharSize().width() / 2, f.view.CharSize().height() / 2);
  };
  const int top = f.view.TopLeft().y();
  QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, cellCenter(2, 0 - top));
  QTest::mouseMove(f.view.viewport(), cellCenter(4, 1 - top));
  QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, cellCenter(4, 1 - top));
  f.view.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), "cdefgh\r\nijkl\r\n");

  f.view.SetTimeStamp(tmRelative);
  f.view.CopyToClipboard();
  const QStringList lines = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains('\t'));
  EXPECT_TRUE(lines[0].endsWith("\tcdefgh"));
}

TEST(BufferView, SelectAllPasteAndCut) {
  TFixture f(10);
  f.view.Buffer()->Add("one\r\ntwo\r\n");
  f.view.SetSel(0, -1);
  EXPECT_EQ(f.view.SelLength(), f.view.Buffer()->BufferCount());
  f.view.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), "one\r\ntwo\r\n");

  TKeys keys;
  f.view.OnKeyPress = TKeyPressEvent(&keys, &TKeys::OnKey);
  QApplication::clipboard()->setText("ABC");
  f.view.PasteFromClipboard();
  EXPECT_EQ(keys.Got, "ABC");
  f.view.SetReadonly(true);
  f.view.PasteFromClipboard();
  EXPECT_EQ(keys.Got, "ABC");

  f.view.CutToClipboard();
  EXPECT_EQ(f.view.Buffer()->BufferCount(), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), "one\r\ntwo\r\n");
}

TEST(BufferView, SelectionStaysOnTheSameBytesWhenOldDataIsDropped) {
  TFixture f(10);
  TtqBuffer *buf = f.view.Buffer();
  for (int i = 0; i < 2000; ++i) buf->Add(QByteArray("filler line ") + QByteArray::number(i) + "\r\n");
  buf->Add("MARKER\r\n");
  const int start = buf->LineEntry(buf->LineCount() - 2).Start;
  f.view.SetSel(start, start + 6);
  // Enough new data to make the buffer drop old lines.
  for (int i = 0; i < 2000; ++i) buf->Add(QByteArray("more data ") + QByteArray::number(i) + "\r\n");
  ASSERT_GT(buf->DiscardedBytes(), 0);
  ASSERT_GE(f.view.SelStart(), 0);
  f.view.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), "MARKER\r\n");
  // A selection whose data is gone entirely is dropped rather than pointing at other bytes.
  for (int i = 0; i < 8000; ++i) buf->Add(QByteArray("more data ") + QByteArray::number(i) + "\r\n");
  EXPECT_EQ(f.view.SelStart(), -1);
}

TEST(BufferView, DrawsTextTimeStampsAndHexWhereTheLayoutSays) {
  TFixture f(6);
  f.view.SetReadonly(true); // no caret in the picture
  f.view.Buffer()->Add("MMMM\r\nWW\r\n");
  f.view.SetSel(-1, -1);
  QImage shot = f.view.viewport()->grab().toImage();
  EXPECT_GT(DarkPixels(shot, CellsRect(f.view, 0, 0, 4)), 20);
  EXPECT_GT(DarkPixels(shot, CellsRect(f.view, 1, 0, 2)), 10);
  // Right of "WW" comes only the pilcrow, then nothing.
  EXPECT_EQ(DarkPixels(shot, CellsRect(f.view, 1, 3, 10)), 0);
  EXPECT_EQ(DarkPixels(shot, CellsRect(f.view, 2, 0, 10)), 0);

  // Time stamps: the margin left of the text holds a time on each line's row.
  f.view.SetTimeStamp(tmRelative);
  shot = Shot(f.view);
  const QRect margin(0, f.view.TextRect().top() + 2, f.view.TextRect().left() - 4, f.view.CharSize().height());
  EXPECT_GT(DarkPixels(shot, margin), 10);
  EXPECT_GT(DarkPixels(shot, CellsRect(f.view, 0, 0, 4)), 20);
  f.view.SetTimeStamp(tmNone);

  // Hex: the pane shows "4d 4d 4d 4d 0d 0a" on the first row, three columns per byte.
  f.view.SetHex(true);
  QApplication::processEvents();
  const QImage hex = f.view.HexBox()->grab().toImage();
  const QSize c = f.view.CharSize();
  const int y = f.view.TextRect().top() + 2;
  const int x0 = 1 + 3 * 2; // the frame's pen, then three times the text's inset
  EXPECT_GT(DarkPixels(hex, QRect(x0, y, 17 * c.width(), c.height())), 40);
  EXPECT_EQ(DarkPixels(hex, QRect(x0 + 18 * c.width() + 2, y, 6 * c.width(), c.height())), 0);
  EXPECT_GT(DarkPixels(hex, QRect(x0, y + c.height(), 11 * c.width(), c.height())), 20);
}

TEST(BufferView, HighlightsEverySelectedLineAndKeepsItReadable) {
  TFixture f(6);
  f.view.Buffer()->Add("line one\r\nline two\r\nline three\r\n");
  const TtqBufferLine second = f.view.Buffer()->LineEntry(1);
  // From "ne one" to the end of "line two", as a drag released right of the text makes it.
  f.view.SetSel(2, second.Start + second.Length);
  const QImage shot = f.view.viewport()->grab().toImage();
  const QColor highlight = f.view.palette().color(QPalette::Highlight);
  EXPECT_EQ(PixelsOf(shot, CellsRect(f.view, 0, 0, 2), highlight), 0);
  EXPECT_GT(PixelsOf(shot, CellsRect(f.view, 0, 2, 8), highlight), 0);
  EXPECT_GT(PixelsOf(shot, CellsRect(f.view, 1, 0, 8), highlight), 0);
  EXPECT_EQ(PixelsOf(shot, CellsRect(f.view, 2, 0, 10), highlight), 0);
  f.view.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), "ne one\r\nline two\r\n");
  // The selected text stands out from the highlight.
  int text = 0;
  const QRect cells = CellsRect(f.view, 1, 0, 8);
  for (int y = cells.top(); y <= cells.bottom(); ++y)
    for (int x = cells.left(); x <= cells.right(); ++x)
      if (shot.pixel(x, y) != highlight.rgb() && ContrastRatio(shot.pixel(x, y), highlight) >= 4.5) ++text;
  EXPECT_GT(text, 10);
}

TEST(BufferView, HexPaneTakesItsShareAndStaysInsideAtEveryWidth) {
  auto check = [](const TtqBufferControl &view) {
    const QRect vp = view.viewport()->geometry();
    const QRect hex = view.HexBox()->geometry();
    const QScrollBar *v = view.verticalScrollBar();
    const QRect bar(v->mapTo(&view, QPoint(0, 0)), v->size());
    EXPECT_TRUE(view.HexBox()->isVisible());
    EXPECT_EQ(hex.left(), vp.right() + 1) << "a gap or an overlap between the panes";
    EXPECT_EQ(hex.right(), bar.left() - 1) << "the hex pane leaves the view";
    EXPECT_EQ(hex.width(), (vp.width() + hex.width()) * 3 / 4); // no time stamps: the text starts at 0
    EXPECT_EQ(view.TextRect().right(), vp.width() - 3);
    EXPECT_GT(view.ColCount(), 0);
  };
  const int widths[] = {300, 350, 400, 401, 450, 500, 550, 600, 640, 700, 800, 1000};
  for (int w : widths) {
    SCOPED_TRACE(w);
    TtqBufferControl view;
    view.resize(w, 150);
    view.show();
    view.Buffer()->Add("0123456789abcdef\r\n");
    view.SetHex(true);
    QApplication::processEvents();
    check(view);
  }
  TtqBufferControl view;
  view.resize(400, 150);
  view.show();
  view.SetHex(true);
  for (int w = 300; w <= 1000; w += 37) {
    SCOPED_TRACE(w);
    view.resize(w, 150);
    QApplication::processEvents();
    check(view);
  }
}

TEST(BufferView, KeysReachTheOwnerAndPagesAreTheRowsShown) {
  TFixture f(7);
  TKeys keys;
  f.view.OnKeyPress = TKeyPressEvent(&keys, &TKeys::OnKey);
  QApplication::clipboard()->setText("pasted");
  // As X11 delivers them: Ctrl+C carries ETX, Ctrl+V carries SYN.
  for (auto [key, code] : {std::pair{Qt::Key_C, 3}, {Qt::Key_V, 22}, {Qt::Key_A, 1}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(code)));
    QApplication::sendEvent(&f.view, &press);
  }
  EXPECT_EQ(keys.Got, QString("\x03\x16\x01"));

  for (int i = 0; i < 100; ++i) f.view.Buffer()->Add(QByteArray("line ") + QByteArray::number(i) + "\r\n");
  const int top = f.view.TopLeft().y();
  f.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(f.view.TopLeft().y(), top - f.view.RowCount());
}

TEST(BufferView, RowsAreTheBuffersLines) {
  TtqBufferControl view;
  view.Buffer()->Add("one\r\ntwo");
  ASSERT_EQ(view.Rows()->Count(), 2);
  EXPECT_EQ(view.Rows()->Strings(1), "two");
  EXPECT_EQ(view.Text(), "one\r\ntwo\r\n");
  {
    TtqBuffer other;
    other.Add("x\r\n");
    view.SetBuffer(&other);
    EXPECT_EQ(view.Rows()->Strings(0), "x\r\n"); // the last line runs to the end of the data
  }
  EXPECT_EQ(view.Rows()->Count(), 0); // the buffer went away
}

TEST(BufferView, PaintsInEveryMode) {
  TFixture f(6);
  f.view.SetReadonly(true);
  f.view.Buffer()->Add(
      QByteArray("a\tb\x07x\r\n" + QByteArray("long line that is longer than the view is wide ").repeated(3) + "\r\n"));
  for (int mode = 0; mode < 6; ++mode) {
    SCOPED_TRACE(mode);
    f.view.SetHex(mode == 1);
    f.view.SetCodes(mode == 2);
    f.view.SetWordWrap(mode == 3);
    f.view.SetTimeStamp(mode == 4 ? tmDateTime : mode == 5 ? tmRelative : tmNone);
    const QImage shot = Shot(f.view);
    EXPECT_GT(DarkPixels(shot, CellsRect(f.view, 1, 0, 4)), 20); // "long"
    // Only a wrapped long line goes on to the next row.
    EXPECT_EQ(DarkPixels(shot, CellsRect(f.view, 2, 0, 4)) > 0, mode == 3);
    const QRect margin(0, f.view.TextRect().top() + 2, f.view.TextRect().left() - 4, f.view.CharSize().height());
    EXPECT_EQ(DarkPixels(shot, margin) > 10, mode >= 4);
    if (mode == 1) {
      EXPECT_GT(DarkPixels(f.view.HexBox()->grab().toImage(), QRect(7, 0, 40, 40)), 20);
    }
  }
}
