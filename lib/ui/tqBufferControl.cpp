/*
 * Shows the bytes of a TtqBuffer as text lines with optional time stamps, control-character names
 * and a hexadecimal pane. The view subscribes to the buffer's receive event and free notification,
 * follows the end of the data as it arrives, and keeps the selection and first line aligned when
 * the buffer drops old data. ArrangeLayout derives the text rectangle, cell size and row and
 * column counts that painting, hit testing and scrolling all read, so it must run after any change
 * of font, size or display mode. Selection is kept as byte offsets into the buffer: FSelectStart 0
 * with FSelectEnd -1 and the caret at the end means the whole buffer.
 */
#include "tqBufferControl.h"
#include "Clock.h"
#include "Codec1252.h"
#include "Contrast.h"
#include "DateUtils.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace {
// The names of control characters 0 to 31, indexed by code, used when Codes is on.
const char *const ControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
constexpr double MsPerDay = 86400000.0;

// The count of decimal digits of n: 0 gives 1, 1234 gives 4.
int Digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Milliseconds from the reference tick to the line's tick, computed without unsigned wrap-around.
// With Received 1000 and BufferTimeTick 1500 the result is -500, not a huge positive number.
qint64 Elapsed(uint32_t Received) {
  if (Received < BufferTimeTick) return -qint64(BufferTimeTick - Received);
  return qint64(Received - BufferTimeTick);
}
} // namespace

// Makes the displayed text of one line. Characters from 32 up are always kept. With Codes, a
// control character becomes its bracketed name, such as "[CR]". With ExtChars alone, only NUL,
// tab, LF and CR survive and other control characters are dropped. Without either, the decoded
// text is kept unchanged.
QString BufferLineText(const QByteArray &Bytes, uint8_t EOL, bool ExtChars, bool Codes, bool Hex) {
  QString text = DecodeAnsi(Bytes);
  if (!Hex && (ExtChars || Codes)) {
    QString r;
    r.reserve(text.size());
    for (QChar c : text) {
      if (c.unicode() >= 32) {
        r += c;
      } else if (Codes) {
        r += u'[' + QLatin1String(ControlNames[c.unicode()]) + u']';
      } else if (c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r') {
        r += c;
      }
    }
    text = r;
  }
  // With Hex the line's bytes already hold their line end.
  if (!Codes && !Hex && (EOL == 10 || EOL == 13)) text += QChar(EOL);
  // A CR or LF line end is added back as one character so that BufferSegmentText can turn it into
  // the end-of-line sign.
  return text;
}

// Turns a segment into what is painted and measured. Unless Codes is on, tabs become » and a
// trailing run of CR and LF is removed, replaced by ¶ when ExtChars is on. Other control
// characters become bullets unless ExtChars is on without Hex. Example: "ab\t\r\n" with ExtChars
// gives "ab»¶".
QString BufferSegmentText(const QString &Segment, bool ExtChars, bool Codes, bool Hex) {
  QString s = Segment;
  if (!Codes) {
    s.replace(u'\t', QChar(0x00BB));
    qsizetype end = s.size();
    while (end > 0 && (s[end - 1] == u'\r' || s[end - 1] == u'\n')) --end;
    if (end < s.size()) {
      s.truncate(end);
      if (ExtChars) s += QChar(0x00B6);
    }
  }
  if (!ExtChars || Hex)
    for (QChar &c : s)
      if (c.unicode() < 32) c = QChar(0x2022);
  return s;
}

// Date-time mode adds the elapsed time to BufferTimeStart, as a fraction of a day. Relative mode
// shows the size of the elapsed time: under 10 minutes as seconds, e.g. 12345 ms gives "12.345",
// under an hour as minutes and seconds, and otherwise with hours too.
QString BufferTimeText(TtqBufferTimeStamp Mode, uint32_t Received) {
  const qint64 e = Elapsed(Received);
  if (Mode == tmDateTime) return FormatDateTime("hh:nn:ss.zzz", BufferTimeStart + double(e) / MsPerDay);
  if (Mode != tmRelative) return {};
  const qint64 a = std::llabs(e);
  QString t;
  if (a < 600000)
    t = FormatFloat("0.000", double(a) / 1000.0);
  else if (a < 3600000)
    t = FormatDateTime("nn:ss.zzz", double(a) / MsPerDay);
  else
    t = FormatDateTime("hh:nn:ss.zzz", double(a) / MsPerDay);
  if (e < 0) return u'-' + t;
  // Earlier lines get "-". Later ones get "+" only once a reference tick has been set.
  return BufferTimeTick != 0 ? u'+' + t : t;
}

// The hexadecimal pane shows a picture drawn with the text.
class TtqBufferControl::THexPane : public QWidget {
public:
  explicit THexPane(TtqBufferControl *view) : QWidget(view), FView(view) {}
  // Only copies the picture that the view's paintEvent drew into FHexBitmap; the pane draws
  // nothing of its own.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    if (!FView->FHexBitmap.isNull()) p.drawImage(0, 0, FView->FHexBitmap);
  }

private:
  TtqBufferControl *FView;
};

TtqBufferControl::TtqBufferControl(QWidget *parent, TComponent *AOwner) : QAbstractScrollArea(parent), TComponent(AOwner) {
  QFont f(QStringLiteral("DejaVu Sans Mono"));
  f.setStyleHint(QFont::TypeWriter);
  setFont(f);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::IBeamCursor);
  FLines = std::make_unique<TtqBufferLines>();
  FHexBox = new THexPane(this);
  FHexBox->hide();
  // The view starts with a buffer of its own. FOwnsBuffer is set after SetBuffer because SetBuffer
  // clears it.
  auto *own = new TtqBuffer(this);
  SetBuffer(own);
  FOwnsBuffer = true;
  for (bool vertical : {false, true}) {
    QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    bar->setRange(0, 0);
    connect(bar, &QScrollBar::actionTriggered, this, [this, vertical](int a) { ScrollBarAction(vertical, a); });
    // Thumb moves change the first shown line or column directly and repaint.
    connect(bar, &QScrollBar::valueChanged, this, [this, vertical](int v) {
      (vertical ? FTopLeft.ry() : FTopLeft.rx()) = v;
      viewport()->update();
    });
  }
  ArrangeLayout();
}

QWidget *TtqBufferControl::HexBox() const { return FHexBox; }

TtqBufferControl::~TtqBufferControl() {
  if (FBuffer) {
    // Unhooks from a buffer that may outlive the view, so it no longer calls back into a destroyed
    // object.
    FBuffer->OnReceive()->Remove(static_cast<TObject *>(this));
    FBuffer->RemoveFreeNotification(this);
  }
}

void TtqBufferControl::SetBuffer(TtqBuffer *Value) {
  if (Value == FBuffer) return;
  if (FBuffer) {
    FBuffer->OnReceive()->Remove(this, TBufferEvent(this, &TtqBufferControl::BufferReceive));
    FBuffer->RemoveFreeNotification(this);
    // Only a buffer the view created itself is deleted. A buffer set from outside is just
    // unhooked.
    if (FOwnsBuffer) delete FBuffer;
  }
  FOwnsBuffer = false;
  verticalScrollBar()->setRange(0, 0);
  horizontalScrollBar()->setRange(0, 0);
  FRowMargin = 2;
  FTopLeft = {0, 0};
  // Scroll position, selection and the row-number margin start over because they describe the old
  // buffer's data.
  FSelectStart = FSelectEnd = -1;
  FBuffer = Value;
  FLines->SetBuffer(Value);
  if (FBuffer) {
    FBuffer->OnReceive()->Add(this, TBufferEvent(this, &TtqBufferControl::BufferReceive));
    FBuffer->FreeNotification(this);
    // The discard counts seen so far are recorded, so FollowDiscards reacts only to data dropped
    // after this point.
    FSeenDiscardedBytes = FBuffer->DiscardedBytes();
    FSeenDiscardedLines = FBuffer->DiscardedLines();
  }
  ArrangeLayout();
}

void TtqBufferControl::Notification(TComponent *AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The buffer is being destroyed elsewhere: it is forgotten without deleting it or unhooking it
  // again.
  if (Operation == opRemove && AComponent == FBuffer) {
    FBuffer = nullptr;
    FLines->SetBuffer(nullptr);
    FOwnsBuffer = false;
    viewport()->update();
  }
}

void TtqBufferControl::SetWordWrap(bool v) {
  if (v == FWordWrap) return;
  FWordWrap = v;
  setHorizontalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  UpdateScrollBars(true);
}

void TtqBufferControl::SetTimeStamp(TtqBufferTimeStamp v) {
  // A new time reference is taken when none exists yet or when the tick counter is below the
  // stored reference.
  if (BufferTimeStart == 0 || GetTickCount() < BufferTimeTick) ResetBufferTimeReference();
  if (v == FTimeStamp) return;
  FTimeStamp = v;
  ArrangeLayout();
}

void TtqBufferControl::SetExtChars(bool v) {
  if (v == FExtChars) return;
  FExtChars = v;
  // ExtChars and Codes exclude each other and hex. Turning hex off runs ArrangeLayout itself, so
  // it is not called twice.
  if (v) FCodes = false;
  if (v && FHex)
    SetHex(false);
  else
    ArrangeLayout();
}

void TtqBufferControl::SetCodes(bool v) {
  if (v == FCodes) return;
  FCodes = v;
  if (v) FExtChars = false;
  if (v && FHex)
    SetHex(false);
  else
    ArrangeLayout();
}

void TtqBufferControl::SetHex(bool v) {
  if (v == FHex) return;
  FHex = v;
  FHexBox->setVisible(v);
  if (v) FExtChars = FCodes = false;
  // The hex picture is dropped when the pane is hidden. paintEvent creates it again at the pane's
  // size.
  if (!v) FHexBitmap = QImage();
  ArrangeLayout();
}

void TtqBufferControl::SetReadonly(bool v) {
  if (v == FReadonly) return;
  FReadonly = v;
  viewport()->update();
}

int TtqBufferControl::CountedLines() const {
  if (!FBuffer) return 0;
  int n = FBuffer->LineCount();
  // The empty entry that follows the last line end is not counted: data "a\nb\n" gives entries a,
  // b and an empty one, so 2.
  if (n > 0 && FBuffer->LineEntry(n - 1).Length == 0) --n;
  return n;
}

void TtqBufferControl::ArrangeLayout() {
  // Guards against re-entry, since changing the viewport margins resizes the view, which calls
  // this again.
  if (FArranging) return;
  FArranging = true;
  const QFontMetrics fm(font());
  FCharSize = QSize(std::max(1, fm.averageCharWidth()), std::max(1, fm.height()));
  // The client width: the viewport's room without our margin (the viewport itself cannot
  // shrink below nothing, so its width alone may be stale while the view shrinks).
  const int total = maximumViewportSize().width() + FHexWidth;
  const int textLeft = FTimeStamp != tmNone ? FCharSize.width() * FRowMargin + 15 : 0;
  // The hex pane takes three quarters of the room right of the time-stamp margin, three hex
  // characters per text character. With 800 px and no margin, the pane gets 600 and the text 200.
  const int hexWidth = FHex ? std::max(0, (total - textLeft) * 3 / 4) : 0;
  if (hexWidth != FHexWidth) {
    FHexWidth = hexWidth;
    setViewportMargins(0, 0, hexWidth, 0);
  }
  const QRect vp = viewport()->geometry();
  if (FHex) FHexBox->setGeometry(vp.right() + 1, vp.top(), hexWidth, vp.height());
  QRect r(0, 0, vp.width(), vp.height());
  r.setLeft(std::min(textLeft, r.right()));
  // The text rectangle is inset 2 px on every side. Cell counts come from whole characters only.
  FTextRect = r.adjusted(2, 2, -2, -2);
  FColCount = std::max(0, FTextRect.width() / FCharSize.width());
  FRowCount = std::max(0, FTextRect.height() / FCharSize.height());
  verticalScrollBar()->setPageStep(std::max(1, FRowCount));
  horizontalScrollBar()->setPageStep(std::max(1, FColCount));
  // The view follows the end only when the caret is there and no non-empty selection holds it in
  // place.
  UpdateScrollBars(FCaretAtEnd && !(FSelectStart >= 0 && FSelectStart < FSelectEnd));
  FArranging = false;
}

void TtqBufferControl::resizeEvent(QResizeEvent *e) {
  QAbstractScrollArea::resizeEvent(e);
  ArrangeLayout();
}

void TtqBufferControl::changeEvent(QEvent *e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) ArrangeLayout();
}

void TtqBufferControl::UpdateScrollBars(bool Follow) {
  const int n = CountedLines();
  QScrollBar *v = verticalScrollBar();
  // Without time stamps, the margin grows to fit the largest line number, e.g. 4 characters for
  // 1234 lines. It never shrinks here.
  if (FTimeStamp == tmNone) FRowMargin = std::max(FRowMargin, Digits(n));
  // The first line shown when following the end: the lines from it on fit in the rows, wrapped
  // rows counted, with the bottom row kept free for the line being received.
  int top = n;
  // With 5 rows and short lines, used grows from 1 to 5 after four lines, so top is n - 4. A
  // wrapped line of 25 characters at 10 columns needs 3 rows.
  for (int used = 1; top > 0; --top) {
    const int length = FBuffer ? FBuffer->LineEntry(top - 1).Length : 0;
    const int need = FWordWrap && FColCount > 0 ? 1 + std::max(0, (length - 1) / FColCount) : 1;
    if (used + need > FRowCount) break;
    used += need;
  }
  // ScrollBarAction returns early while this is set, so range and value changes made here skip its
  // clamping.
  FScrolling = true;
  v->setRange(0, n);
  if (Follow) {
    const int first = std::clamp(top, 0, n);
    v->setValue(first);
    FTopLeft.setY(first);
  }
  FScrolling = false;
  viewport()->update();
}

// Keeps the selection and the first shown line on the same data when the buffer drops old bytes.
void TtqBufferControl::FollowDiscards() {
  if (!FBuffer) return;
  const qint64 bytes = FBuffer->DiscardedBytes() - FSeenDiscardedBytes;
  const qint64 lines = FBuffer->DiscardedLines() - FSeenDiscardedLines;
  FSeenDiscardedBytes = FBuffer->DiscardedBytes();
  FSeenDiscardedLines = FBuffer->DiscardedLines();
  if (bytes <= 0) return;
  // A select-all selection is left as it is, since it still means the whole buffer.
  const bool all = FSelectStart == 0 && FSelectEnd < 0 && FCaretAtEnd;
  if (FSelectStart >= 0 && !all) {
    // Offsets move back by the dropped bytes: a selection 100..150 after 40 dropped bytes becomes
    // 60..110. One ending at 30 is cleared.
    if (FSelectEnd >= 0 && FSelectEnd - bytes < 0) {
      FSelectStart = FSelectEnd = -1; // the selected data is gone
    } else {
      FSelectStart = int(std::max<qint64>(0, FSelectStart - bytes));
      if (FSelectEnd >= 0) FSelectEnd = int(FSelectEnd - bytes);
    }
  }
  if (lines > 0) {
    // The first shown line moves back by the dropped lines so the same data stays on screen.
    const int y = int(std::max<qint64>(0, FTopLeft.y() - lines));
    FTopLeft.setY(y);
    FScrolling = true;
    verticalScrollBar()->setValue(y);
    FScrolling = false;
  }
}

void TtqBufferControl::BufferReceive(TObject *Sender, const QByteArray &) {
  FollowDiscards();
  // During a drag only a repaint is done, so new data does not scroll the text under the pointer.
  if (FMouseDown) {
    viewport()->update();
    return;
  }
  // A live selection, or an event from another sender, updates the range without moving the view.
  // Otherwise the caret returns to the end and the view follows.
  if ((FSelectStart >= 0 && FSelectStart < FSelectEnd) || Sender != FBuffer) {
    UpdateScrollBars(false);
  } else {
    FCaretAtEnd = true;
    UpdateScrollBars(true);
  }
}

void TtqBufferControl::ScrollBarAction(bool Vertical, int Action) {
  QScrollBar *bar = Vertical ? verticalScrollBar() : horizontalScrollBar();
  TScrollCode code;
  switch (Action) {
  case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
  case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
  case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
  case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
  case QAbstractSlider::SliderToMinimum: code = scTop; break;
  case QAbstractSlider::SliderToMaximum: code = scBottom; break;
  case QAbstractSlider::SliderMove: code = scTrack; break;
  default: code = scPosition;
  }
  int pos = bar->sliderPosition();
  (Vertical ? OnScrollVertical : OnScrollHorizontal)(this, code, pos);
  if (FScrolling) return;
  pos = std::clamp(pos, 0, bar->maximum());
  bar->setSliderPosition(pos);
}

QPoint TtqBufferControl::GetCellFromPos(int X, int Y) const {
  if (FCharSize.width() == 0 || FCharSize.height() == 0) return {0, 0};
  // Pixels become a cell relative to the text rectangle: with 8 px characters and a left edge of
  // 2, X = 26 is column 3.
  return {(X - FTextRect.left()) / FCharSize.width(), (Y - FTextRect.top()) / FCharSize.height()};
}

QPoint TtqBufferControl::GetPosFromCell(int X, int Y) const {
  return {X * FCharSize.width() + FTextRect.left(), Y * FCharSize.height() + FTextRect.top()};
}

// Converts a cell to a byte offset. The row is counted as a line from the first shown one, plus
// the horizontal shift. A cell past the line's end gives -1, or with bEOL the offset just after
// the line, which lets a drag end beyond the text.
int TtqBufferControl::GetOffsetFromCell(int X, int Y, bool bEOL) const {
  if (!FBuffer || FColCount <= 0) return -1;
  const int line = Y + FTopLeft.y();
  const int col = X + FTopLeft.x();
  if (line < 0 || line >= FBuffer->LineCount()) return -1;
  const TtqBufferLine &l = FBuffer->LineEntry(line);
  if (col >= 0 && col < l.Length) return l.Start + col;
  return bEOL ? l.Start + l.Length : -1;
}

int TtqBufferControl::SelLength() const {
  if (FSelectStart < 0) return 0;
  // The select-all marker counts every byte in the buffer.
  if (FSelectEnd < 0 && FCaretAtEnd && FBuffer) return FBuffer->BufferCount();
  return std::max(0, FSelectEnd - FSelectStart);
}

void TtqBufferControl::SetSel(int Start, int End) {
  FSelectStart = Start;
  FSelectEnd = End;
  // An End below 0 puts the caret at the end. With Start 0, that is the select-all marker.
  FCaretAtEnd = End < 0;
  viewport()->update();
}

QString TtqBufferControl::Text() const { return FLines->Text(); }

void TtqBufferControl::Clear() {
  if (FBuffer) FBuffer->Clear();
  // The seen discard counts restart at zero together with the cleared buffer.
  FSeenDiscardedBytes = FSeenDiscardedLines = 0;
  FTopLeft = {0, 0};
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  FCaretPos = {0, 0};
  viewport()->update();
}

void TtqBufferControl::CutToClipboard() {
  CopyToClipboard();
  Clear();
}

void TtqBufferControl::CopyToClipboard() {
  if (FSelectStart < 0 || !FBuffer) return;
  QString out;
  // All text is selected when the selection starts at 0 with no end, regardless of the caret.
  const bool all = FSelectStart == 0 && FSelectEnd < 0;
  for (int i = 0; i < FBuffer->LineCount(); ++i) {
    const TtqBufferLine &l = FBuffer->LineEntry(i);
    QString prefix;
    if (FTimeStamp != tmNone)
      prefix = FormatDateTime("hh:nn:ss.zzz", double(std::llabs(Elapsed(l.Received))) / MsPerDay) + u'\t';
    if (i == FBuffer->LineCount() - 1 && l.Length == 0) break; // the empty entry after the last line
    // Text: the line's own bytes, its end-of-line bytes replaced by one CR LF. Hex: every byte
    // received, the line's end bytes too, as the hex view shows them.
    int length = l.Length;
    int lead = 0;
    if (FHex) {
      const QByteArray bytes = HexLineBytes(i, lead);
      length = int(bytes.size()) - lead;
    }
    // A line inside the selection is copied whole. Otherwise only its selected part is copied: for
    // a line at Start 10 with Length 8 and a selection 12..15, s is 2 and t is 5, so bytes 12 to
    // 14.
    if (all || (FSelectStart < l.Start && l.Start + length < FSelectEnd)) {
      const QByteArray bytes(reinterpret_cast<const char *>(FBuffer->Data()) + l.Start - lead, lead + length);
      out += prefix + DecodeAnsi(FHex ? TextToHex(bytes) : bytes) + QStringLiteral("\r\n");
    } else if (l.Start + length >= FSelectStart && l.Start <= FSelectEnd && FSelectEnd >= 0) {
      const int s = (FSelectStart >= l.Start && FSelectStart < l.Start + length) ? FSelectStart - l.Start : 0;
      const int t = (FSelectEnd >= l.Start && FSelectEnd < l.Start + length) ? FSelectEnd - l.Start : length;
      if (t > s) {
        const QByteArray bytes(reinterpret_cast<const char *>(FBuffer->Data()) + l.Start + s, t - s);
        out += prefix + DecodeAnsi(FHex ? TextToHex(bytes) : bytes) + QStringLiteral("\r\n");
      }
    }
  }
  QApplication::clipboard()->setText(out);
}

void TtqBufferControl::PasteFromClipboard() {
  if (FReadonly) return;
  const QString text = QApplication::clipboard()->text();
  // Pasted text is not inserted here. Each character goes to the owner's key-press handler, as if
  // typed.
  for (QChar c : text) OnKeyPress(this, c);
}

void TtqBufferControl::keyPressEvent(QKeyEvent *e) {
  // Every key goes to the owner, Ctrl+C (ETX) too: copy and paste are the owner's commands.
  // the owner's handler may close the window the view sits in
  QPointer<TtqBufferControl> self = this;
  // The QPointer lets the loop stop sending characters once a handler has destroyed the view.
  OnKeyDown(this, e->key(), e->modifiers());
  for (QChar c : e->text())
    if (self) OnKeyPress(this, c);
}

void TtqBufferControl::keyReleaseEvent(QKeyEvent *e) { OnKeyUp(this, e->key(), e->modifiers()); }

void TtqBufferControl::focusInEvent(QFocusEvent *e) {
  QAbstractScrollArea::focusInEvent(e);
  viewport()->update();
}

void TtqBufferControl::focusOutEvent(QFocusEvent *e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

void TtqBufferControl::mousePressEvent(QMouseEvent *e) {
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  const QPoint cell = GetCellFromPos(int(e->position().x()), int(e->position().y()));
  FMouseDown = true;
  FCaretAtEnd = false;
  // The caret goes to the clicked cell's pixel position. A click outside any text leaves
  // FSelectStart at -1, so no selection starts.
  FCaretPos = GetPosFromCell(cell.x(), cell.y()) + QPoint(0, 2);
  FSelectStart = GetOffsetFromCell(cell.x(), cell.y(), false);
  FSelectEnd = -1;
  viewport()->update();
}

void TtqBufferControl::mouseMoveEvent(QMouseEvent *e) {
  if (FMouseDown && FSelectStart >= 0) {
    const QPoint cell = GetCellFromPos(int(e->position().x()), int(e->position().y()));
    // Dragging extends the selection end, with bEOL so that positions past a line's end still
    // count.
    FSelectEnd = GetOffsetFromCell(cell.x(), cell.y(), true);
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(e);
}

void TtqBufferControl::mouseReleaseEvent(QMouseEvent *e) {
  if (!FMouseDown || e->button() != Qt::LeftButton) return;
  const QPoint cell = GetCellFromPos(int(e->position().x()), int(e->position().y()));
  FCaretAtEnd = false;
  FCaretPos = GetPosFromCell(cell.x(), cell.y());
  FSelectEnd = GetOffsetFromCell(cell.x(), cell.y(), true);
  // An unusable start or end clears the selection and puts the caret back at the end.
  if (FSelectStart < 0 || FSelectEnd < 0) {
    FSelectStart = FSelectEnd = -1;
    FCaretAtEnd = true;
  } else if (FSelectEnd < FSelectStart) {
    // A backward drag is swapped to start before end. The caret stays at the end only if the
    // selection reaches the buffer's end.
    std::swap(FSelectStart, FSelectEnd);
    FCaretAtEnd = FBuffer && FSelectEnd >= FBuffer->BufferCount();
  }
  FMouseDown = false;
  viewport()->update();
}

void TtqBufferControl::paintEvent(QPaintEvent *) {
  QPainter p(viewport());
  p.setFont(font());
  p.fillRect(viewport()->rect(), palette().base());
  // A focused view has a 2 px frame.
  const int penWidth = hasFocus() ? 2 : 1;
  p.setPen(QPen(Qt::black, penWidth));
  p.drawRect(FTextRect.adjusted(-penWidth, -penWidth, penWidth - 1, penWidth - 1));
  std::unique_ptr<QPainter> hex;
  if (FHex) {
    // The hex picture is remade when the pane changes size, then cleared and framed for this
    // paint.
    if (FHexBitmap.size() != FHexBox->size()) FHexBitmap = QImage(FHexBox->size(), QImage::Format_RGB32);
    FHexBitmap.fill(palette().base().color());
    hex = std::make_unique<QPainter>(&FHexBitmap);
    hex->setFont(font());
    hex->setPen(QPen(Qt::black, penWidth));
    hex->drawRect(QRect(QPoint(penWidth, FTextRect.top()), QPoint(FHexBitmap.width() - penWidth, FTextRect.bottom())));
  }
  int selStart = FSelectStart, selEnd = FSelectEnd;
  bool selAll = false;
  // Selection bounds are normalized locally. A missing start means no selection at all.
  if (selStart < 0) {
    selEnd = -1;
  } else if (selStart == 0 && selEnd < 0 && FCaretAtEnd) {
    selAll = true;
  } else if (selEnd >= 0 && selEnd < selStart) {
    std::swap(selStart, selEnd);
  }
  QRect clip = FTextRect;
  // With time stamps, clipping is widened to the left edge so the stamps in the margin are drawn.
  if (FTimeStamp != tmNone) clip.setLeft(0);
  p.setClipRect(clip);
  const int margin = FRowMargin;
  if (FBuffer) {
    int row = 0;
    // DrawLine advances row by each screen row it fills, so wrapped lines use up several rows.
    for (int line = FTopLeft.y(); row < FRowCount && line < FBuffer->LineCount(); ++line)
      DrawLine(p, hex.get(), line, row, selStart, selEnd, selAll);
  }
  if (hex) {
    hex.reset();
    // Ending the painter first finishes the picture before the pane is asked to show it.
    FHexBox->update();
  }
  p.setClipping(false);
  if (hasFocus() && !FReadonly) {
    // At the end, the caret is a bar under the last line, as wide as the widest character.
    // Elsewhere it is a thin vertical line.
    if (FCaretAtEnd)
      p.fillRect(QRect(FCaretPos + QPoint(0, 1 + FCharSize.height()), QSize(QFontMetrics(font()).maxWidth(), 2)),
                 palette().text());
    else
      p.fillRect(QRect(FCaretPos + QPoint(0, 1), QSize(1, FCharSize.height() - 2)), palette().text());
  }
  // DrawLine may have widened the margin for a long time stamp. The layout is redone after this
  // paint rather than during it.
  if (FRowMargin != margin) QMetaObject::invokeMethod(this, [this] { ArrangeLayout(); }, Qt::QueuedConnection);
}

void TtqBufferControl::DrawLine(QPainter &p, QPainter *hex, int Line, int &Row, int SelStart, int SelEnd, bool SelAll) {
  const TtqBufferLine &l = FBuffer->LineEntry(Line);
  int lead = 0;
  QString text = FHex ? DecodeAnsi(HexLineBytes(Line, lead))
                      : BufferLineText(FBuffer->GetLine(Line, false, FCodes), l.EOL, FExtChars, FCodes, FHex);
  int sp = -1, sq = -1;
  // A line fully inside the selection is highlighted from the start, including one cell for its
  // end-of-line sign. In hex, -1 means to the segment's end.
  if (SelAll || (SelStart >= 0 && SelStart < l.Start && l.Start + l.Length < SelEnd)) {
    sp = 0;
    sq = FHex ? -1 : l.EOL ? l.Length + 1 : l.Length;
  } else if (SelStart >= 0 && SelEnd >= 0) {
    // As copying takes it: a selection that ends at or past the line end takes the whole rest
    // of the line, its end-of-line symbol included.
    const int end = l.Start + l.Length;
    // Offsets in the line: with Start 20, Length 10, a line end and selection 25..40, sp is 5 and
    // sq is 11.
    if (SelStart < end && SelEnd > l.Start) {
      sp = lead + std::max(0, SelStart - l.Start);
      sq = lead + (SelEnd < end ? SelEnd - l.Start : (l.EOL ? l.Length + 1 : l.Length));
    } else {
      // A line outside the selection is drawn without highlight.
      sq = -2; // untouched line
    }
  }
  if (!FWordWrap) {
    // Without wrapping, the horizontal range grows to the longest line drawn so far, and the text
    // and selection are shifted by the first shown column.
    if (text.size() > horizontalScrollBar()->maximum()) horizontalScrollBar()->setMaximum(int(text.size()));
    text = text.mid(FTopLeft.x());
    if (sp >= 0) sp = std::max(0, sp - FTopLeft.x());
    if (sq >= 0) sq = std::max(0, sq - FTopLeft.x());
  }
  const int left = FTextRect.left();
  // The caret at the end follows the last line and the empty entry after it.
  const bool last2 = Line >= FBuffer->LineCount() - 2;
  bool first = true;
  int pos = 0;
  do {
    const int top = FTextRect.top() + Row * FCharSize.height();
    // Each pass draws one screen row of up to FColCount characters. Wrapping repeats this until
    // the text or the rows run out.
    const QString seg = text.mid(pos, FColCount);
    int x = left + 2;
    const int y = top + 2;
    if (sq == -2 || sp < 0) {
      DrawSegment(p, hex, seg, x, y, false);
      x += p.fontMetrics().horizontalAdvance(BufferSegmentText(seg, FExtChars, FCodes, FHex));
    } else {
      // The row is split into text before the selection, the selection and text after it, with the
      // selection bounds clamped to this row.
      const int a = std::clamp(sp - pos, 0, int(seg.size()));
      const int b = sq < 0 ? int(seg.size()) : std::clamp(sq - pos, 0, int(seg.size()));
      const QString parts[3] = {seg.left(a), seg.mid(a, std::max(0, b - a)), seg.mid(std::max(a, b))};
      for (int k = 0; k < 3; ++k) {
        if (parts[k].isEmpty()) continue;
        DrawSegment(p, hex, parts[k], x, y, k == 1);
        x += p.fontMetrics().horizontalAdvance(BufferSegmentText(parts[k], FExtChars, FCodes, FHex));
      }
    }
    if (first && FTimeStamp != tmNone && BufferTimeStart > 0) {
      const QString t = BufferTimeText(FTimeStamp, l.Received);
      // A stamp too wide for the margin is not drawn. The margin is widened instead and takes
      // effect after the relayout that paintEvent queues.
      if (t.size() > FRowMargin - 1) {
        FRowMargin = int(t.size()) + 1;
      } else {
        const int w = p.fontMetrics().horizontalAdvance(t);
        p.setPen(palette().text().color());
        // The stamp is right-aligned one character left of the text rectangle.
        p.drawText(left - w - FCharSize.width() - 2, y + p.fontMetrics().ascent(), t);
      }
    }
    if (FCaretAtEnd && last2) FCaretPos = QPoint(seg.isEmpty() ? left : x, top);
    first = false;
    pos += FColCount;
    ++Row;
  } while (FWordWrap && FColCount > 0 && pos < text.size() && Row < FRowCount);
}

// Every byte of a line as the hex view shows it: from its start to the next line's, its end bytes
// and NULs included; the first line also takes whatever came before any line began.
QByteArray TtqBufferControl::HexLineBytes(int Line, int &Lead) const {
  Lead = 0;
  int counted = FBuffer->LineCount();
  // The empty last entry is skipped here too, so the last line runs to the end of the buffer.
  if (counted > 0 && FBuffer->LineEntry(counted - 1).Length == 0) --counted;
  if (Line < 0 || Line >= counted) return {};
  const int start = FBuffer->LineEntry(Line).Start;
  const int from = Line == 0 ? 0 : start;
  const int to = Line + 1 < counted ? FBuffer->LineEntry(Line + 1).Start : FBuffer->BufferCount();
  Lead = start - from;
  return QByteArray(reinterpret_cast<const char *>(FBuffer->Data()) + from,
                    std::clamp(to, from, FBuffer->BufferCount()) - from);
}

void TtqBufferControl::DrawSegment(QPainter &p, QPainter *hex, const QString &Seg, int X, int Y, bool Selected) {
  const QPalette &pal = palette();
  if (hex) {
    hex->setPen(Selected ? pal.highlight().color() : pal.text().color());
    // Hex positions are three times the text offset, since each byte is shown as three characters.
    const int hx = hex->pen().width() + 3 * (X - FTextRect.left());
    hex->drawText(hx, Y + hex->fontMetrics().ascent(), QString::fromLatin1(TextToHex(EncodeAnsi(Seg))));
  }
  const QString shown = BufferSegmentText(Seg, FExtChars, FCodes, FHex);
  const QFontMetrics fm = p.fontMetrics();
  if (Selected) p.fillRect(QRect(X, Y, fm.horizontalAdvance(shown), fm.height()), pal.highlight());
  // Selected text gets a colour chosen by ReadableTextColor for the highlight background, starting
  // from the palette's highlighted-text colour.
  p.setPen(Selected ? ReadableTextColor(pal.highlight().color(), {pal.highlightedText().color()}) : pal.text().color());
  p.drawText(X, Y + fm.ascent(), shown);
}
