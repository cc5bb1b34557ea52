/*
 * Shows up to five sample lines under a character ruler and lets the user place column breaks on
 * it. TSMBreakColumns owns the breaks, and every change to the list or to a break's position
 * repaints the grid's drawing area pbBreaks. The grid paints and handles the mouse for pbBreaks
 * through its event filter, turning pixels into character columns with CharWidth and the
 * horizontal shift. Scroll bar actions become TScrollCode values, pass through the optional scroll
 * handlers, and set the two shifts, which the bars then show.
 */
#include "SMBreakGrid.h"
#include "FontMap.h"
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

// ---- TSMBreakColumn, TSMBreakColumns

void TSMBreakColumn::SetPosition(int Value) {
  // A break made without a collection only stores the value; with one, the grid is asked to
  // repaint.
  FPosition = Value;
  if (FCollection) FCollection->Changed();
}

// Only another TSMBreakColumn can be copied; anything else throws, and the message says "nil" for
// a null source and "TObject" for every other one.
void TSMBreakColumn::Assign(const TObject *Source) {
  if (auto *c = dynamic_cast<const TSMBreakColumn *>(Source)) {
    SetPosition(c->Position());
    return;
  }
  throw EConvertError(QStringLiteral("Cannot assign a %1 to a TSMBreakColumn")
                          .arg(Source ? QStringLiteral("TObject") : QStringLiteral("nil")));
}

TSMBreakColumn *TSMBreakColumns::Items(int Index) const {
  // Index checks throw EListError rather than touching the vector out of range.
  if (Index < 0 || Index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FItems[size_t(Index)].get();
}

TSMBreakColumn *TSMBreakColumns::Add() { return Insert(Count()); }

TSMBreakColumn *TSMBreakColumns::Insert(int Index) {
  // Out-of-range indexes are clamped rather than refused: on a list of 2, Insert(-3) puts the new
  // break first and Insert(99) appends it at index 2.
  Index = std::clamp(Index, 0, Count());
  auto it = FItems.insert(FItems.begin() + Index, std::make_unique<TSMBreakColumn>(this));
  Changed();
  return it->get();
}

void TSMBreakColumns::Delete(int Index) {
  // The result is not used: the call is only a bounds check, so a bad index throws before erase
  // can run.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TSMBreakColumns::Clear() {
  FItems.clear();
  Changed();
}

void TSMBreakColumns::Assign(const TSMBreakColumns &Source) {
  // Without this guard, clearing FItems would also destroy the source's breaks before they were
  // copied.
  if (&Source == this) return;
  FItems.clear();
  for (const auto &c : Source.FItems) {
    FItems.push_back(std::make_unique<TSMBreakColumn>(this));
    // Writes FPosition directly instead of calling SetPosition, so the copy causes one repaint at
    // the end rather than one per break.
    FItems.back()->FPosition = c->Position();
  }
  Changed();
}

void TSMBreakColumns::Changed() {
  // Both pointers can be null: a list made without a grid, or the grid's own list before its
  // constructor has created pbBreaks.
  if (FBreakGrid && FBreakGrid->pbBreaks) FBreakGrid->pbBreaks->update();
}

// ---- TSMBreakGrid

TSMBreakGrid::TSMBreakGrid(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SMBreakGrid"));
  // FColumns is created before pbBreaks exists, which is why Changed checks pbBreaks.
  FColumns = std::make_unique<TSMBreakColumns>(this);
  FRows = std::make_unique<TStringList>();
  setFont(MapFont(QStringLiteral("Courier"), 0));
  pbBreaks = new QWidget(this);
  pbBreaks->setObjectName(QStringLiteral("pbBreaks"));
  pbBreaks->move(2, 2);
  // The filter sends pbBreaks' paint and mouse events to PaintBreaks, MouseDown and MouseMove.
  pbBreaks->installEventFilter(this);
  pbBreaks->setMouseTracking(false);
  sbBreakHorz = new QScrollBar(Qt::Horizontal, this);
  sbBreakHorz->setObjectName(QStringLiteral("sbBreakHorz"));
  // The horizontal range starts at 10 columns and is widened by SetRows. The vertical range stays
  // empty until ScrollVertical sets it to the row count.
  sbBreakHorz->setRange(0, 10);
  sbBreakVert = new QScrollBar(Qt::Vertical, this);
  sbBreakVert->setObjectName(QStringLiteral("sbBreakVert"));
  sbBreakVert->setRange(0, 0);
  connect(sbBreakHorz, &QScrollBar::actionTriggered, this, [this](int a) { BarAction(sbBreakHorz, a); });
  connect(sbBreakVert, &QScrollBar::actionTriggered, this, [this](int a) { BarAction(sbBreakVert, a); });
  resize(200, 120);
}

TSMBreakGrid::~TSMBreakGrid() = default;

void TSMBreakGrid::SetColumns(const TSMBreakColumns &Value) {
  FColumns->Assign(Value);
  pbBreaks->update();
}

void TSMBreakGrid::SetRows(const TStrings &Value) {
  FRows->Assign(Value);
  int longest = 0;
  for (int i = 0; i < FRows->Count(); ++i)
    longest = std::max(longest, int(FRows->Strings(i).size()));
  // The widest sample line in characters sets the horizontal range. With lines of 4 and 37
  // characters the maximum is 37; if every line is shorter than 10, it stays 10.
  sbBreakHorz->setMaximum(std::max(10, longest));
  pbBreaks->update();
}

// Kept at least 1 because pixel positions are divided by it to get columns.
int TSMBreakGrid::CharWidth() const { return std::max(1, QFontMetrics(font()).horizontalAdvance(u'W')); }
int TSMBreakGrid::LineHeight() const { return QFontMetrics(font()).boundingRect(QStringLiteral("Wg")).height(); }

void TSMBreakGrid::resizeEvent(QResizeEvent *) {
  const int hh = sbBreakHorz->sizeHint().height();
  const int vw = sbBreakVert->sizeHint().width();
  // hTop is the y of the horizontal bar's top edge. The vertical bar and the drawing area end 2
  // pixels above it.
  const int hTop = height() - 2 - hh;
  sbBreakVert->setGeometry(width() - 2 - vw, 2, vw, std::max(0, hTop - 2));
  sbBreakHorz->setGeometry(2, hTop, std::max(0, width() - 4 - vw), hh);
  // The drawing area ends where the horizontal bar begins, so the bar never covers it.
  pbBreaks->setGeometry(2, 2, sbBreakHorz->width(), std::max(0, hTop - 2));
}

bool TSMBreakGrid::eventFilter(QObject *watched, QEvent *event) {
  // Events for any other object are left to the default handling.
  if (watched != pbBreaks) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::Paint:
    PaintBreaks();
    return true;
  case QEvent::MouseButtonPress:
    MouseDown(static_cast<QMouseEvent *>(event)->position().toPoint(), false);
    return true;
  case QEvent::MouseButtonDblClick:
    MouseDown(static_cast<QMouseEvent *>(event)->position().toPoint(), true);
    return true;
  case QEvent::MouseMove:
    MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
    return true;
  case QEvent::MouseButtonRelease:
    // Releasing the button ends a drag. The repaint draws the dragged break's dotted line solid
    // again.
    MousePressed = false;
    pbBreaks->update();
    return true;
  default:
    return QWidget::eventFilter(watched, event);
  }
}

void TSMBreakGrid::PaintBreaks() {
  QPainter p(pbBreaks);
  p.setFont(font());
  const int w = CharWidth(), h = LineHeight();
  // The text box starts one line height plus 15 pixels down, leaving the band for the ruler and
  // the break triangles (the same offset as TextTop).
  const QRect text(0, h + 15, pbBreaks->width(), std::max(0, pbBreaks->height() - h - 15));
  p.fillRect(pbBreaks->rect(), palette().color(QPalette::Window));
  p.setPen(Qt::black);
  p.drawRect(text.adjusted(0, 0, -1, -1));
  p.fillRect(text.adjusted(1, 1, -1, -1), Qt::white);
  // The number of whole character cells across, e.g. 400 px at 8 px per character gives 50. With
  // none, only the empty frame is drawn.
  const int cols = text.width() / w;
  if (cols <= 0) return;

  const QFontMetrics fm(font());
  for (int r = 0; r < 5; ++r) {
    const int row = r + intBreakShiftY;
    // Rows are taken from intBreakShiftY on and cut to the visible columns from intBreakShiftX.
    // Rows past the end of the list stay blank.
    const QString line = row < FRows->Count() ? FRows->Strings(row).mid(intBreakShiftX, cols) : QString();
    // One character per cell, on the same grid as the ruler and the break lines: a string drawn
    // whole moves by the font's fractional advances and runs into the lines.
    for (int k = 0; k < line.size(); ++k)
      p.drawText(QRect(text.left() + 1 + k * w, text.top() + 1 + r * h, w, h), Qt::AlignLeft | Qt::AlignTop,
                 QString(line[k]));
  }

  // The ruler runs 8 px above the text. It has a tick per column, longer at multiples of 5, and a
  // centred number at each multiple of 10 except 0.
  const int rulerY = text.top() - 8;
  p.drawLine(0, rulerY, pbBreaks->width(), rulerY);
  for (int i = 0; i < cols; ++i) {
    const int x = i * w, c = i + intBreakShiftX;
    // c is the absolute column: with a shift of 7, the fourth tick (i = 3) is column 10, so it is
    // long and labelled "10".
    p.drawLine(x, rulerY, x, rulerY - (c % 5 == 0 ? 5 : 2));
    if (c != 0 && c % 10 == 0) {
      const QString n = QString::number(c);
      p.drawText(x - fm.horizontalAdvance(n) / 2, rulerY - 6 - fm.descent(), n);
    }
  }

  for (int i = 0; i < FColumns->Count(); ++i) {
    const int pos = FColumns->Items(i)->Position();
    // Breaks left of the shift or past the last visible column are not drawn. The rest are placed
    // by their column relative to the shift.
    if (pos < intBreakShiftX || pos > intBreakShiftX + cols) continue;
    const int x = ((pos - intBreakShiftX) % cols) * w;
    const QPoint tri[3] = {{x, text.top() - 7}, {x - 3, text.top() - 3}, {x + 3, text.top() - 3}};
    p.setBrush(Qt::black);
    p.setPen(Qt::black);
    p.drawPolygon(tri, 3);
    // The break being dragged is drawn dotted until the button is released.
    p.setPen(QPen(Qt::black, 1, MousePressed && InDownMouse == i ? Qt::DotLine : Qt::SolidLine));
    p.drawLine(x, text.top() - 3, x, text.bottom());
  }
}

void TSMBreakGrid::ChangeColumns() {
  pbBreaks->update();
  // The owner's handler runs after every add, delete or move made with the mouse.
  if (FOnChangeColumns) FOnChangeColumns(this);
}

void TSMBreakGrid::MouseDown(const QPoint &Pos, bool Double) {
  if (FReadonly) return;
  // The column under the pointer, counted from the visible area's left edge and not from the
  // line's start.
  const int column = Pos.x() / CharWidth();
  InDownMouse = -1;
  // A break is hit only when it stands exactly on the clicked column. Its index is kept in
  // InDownMouse for dragging and deleting.
  for (int i = 0; i < FColumns->Count(); ++i)
    if (FColumns->Items(i)->Position() - intBreakShiftX == column) {
      InDownMouse = i;
      break;
    }
  MousePressed = true;
  if (Double) {
    // A double click deletes the break under the pointer, if there is one.
    if (InDownMouse >= 0) {
      FColumns->Delete(InDownMouse);
      InDownMouse = -1;
      ChangeColumns();
    }
  } else if (InDownMouse < 0 && column != 0) {
    FColumns->Add()->SetPosition(intBreakShiftX + column);
    ChangeColumns();
  }
  pbBreaks->update();
}

void TSMBreakGrid::MouseMove(const QPoint &Pos) {
  // A drag needs a press that hit a break. The count check guards an index whose break has since
  // been deleted.
  if (FReadonly || !MousePressed || InDownMouse < 0 || InDownMouse >= FColumns->Count()) return;
  const int column = Pos.x() / CharWidth();
  // The break cannot be dragged onto the first visible column or to the left of the area.
  if (column <= 0) return;
  TSMBreakColumn *c = FColumns->Items(InDownMouse);
  // The handler fires only when the break actually changes column, not on every pixel of movement.
  if (c->Position() != column + intBreakShiftX) {
    c->SetPosition(column + intBreakShiftX);
    ChangeColumns();
  }
}

void TSMBreakGrid::BarAction(QScrollBar *Bar, int Action) {
  TScrollCode code;
  // Bar actions are turned into scroll codes. Actions with no matching code are ignored.
  switch (Action) {
  case QAbstractSlider::SliderSingleStepSub:
    code = scLineUp;
    break;
  case QAbstractSlider::SliderSingleStepAdd:
    code = scLineDown;
    break;
  case QAbstractSlider::SliderPageStepSub:
    code = scPageUp;
    break;
  case QAbstractSlider::SliderPageStepAdd:
    code = scPageDown;
    break;
  case QAbstractSlider::SliderToMinimum:
    code = scTop;
    break;
  case QAbstractSlider::SliderToMaximum:
    code = scBottom;
    break;
  case QAbstractSlider::SliderMove:
    code = scTrack;
    break;
  default:
    return;
  }
  // Made relative to the bar's minimum; Scrolled adds the minimum back for tracking codes.
  const int pos = Bar->sliderPosition() - Bar->minimum();
  if (Bar == sbBreakHorz)
    ScrollHorizontal(code, pos);
  else
    ScrollVertical(code, pos);
  // Our computed shift is what the bar shows, not its own step.
  Bar->setSliderPosition(Bar == sbBreakHorz ? intBreakShiftX : intBreakShiftY);
}

namespace {
// Works out the new shift for one scroll code: a line is 1, a page is Page, top is 0, bottom is
// the bar's maximum, and tracking takes the thumb position. The caller clamps the result.
int Scrolled(TScrollCode Code, int ScrollPos, int Current, int Page, const QScrollBar *Bar) {
  switch (Code) {
  case scLineUp:
    return Current - 1;
  case scLineDown:
    return Current + 1;
  case scPageUp:
    return Current - Page;
  case scPageDown:
    return Current + Page;
  case scTop:
    return 0;
  case scBottom:
    return Bar->maximum();
  case scPosition:
  case scTrack:
  case scEndScroll:
    return Bar->minimum() + ScrollPos;
  }
  return Current;
}
} // namespace

void TSMBreakGrid::ScrollHorizontal(TScrollCode ScrollCode, int ScrollPos) {
  // The handler runs first and gets ScrollPos by reference, so it can change the position used
  // below.
  if (FOnScrollHorizontal) FOnScrollHorizontal(this, ScrollCode, ScrollPos);
  // A page is the number of whole columns in the drawing area.
  const int page = pbBreaks->width() / CharWidth();
  const int v =
      std::clamp(Scrolled(ScrollCode, ScrollPos, intBreakShiftX, page, sbBreakHorz), 0, sbBreakHorz->maximum());
  // An unchanged shift neither moves the bar nor repaints.
  if (v == intBreakShiftX) return;
  intBreakShiftX = v;
  sbBreakHorz->setValue(v);
  pbBreaks->update();
}

void TSMBreakGrid::ScrollVertical(TScrollCode ScrollCode, int ScrollPos) {
  if (FOnScrollVertical) FOnScrollVertical(this, ScrollCode, ScrollPos);
  // The maximum is reset to the row count on every scroll, so the range follows the current rows.
  // A page is 5, the number of rows painted.
  sbBreakVert->setMaximum(FRows->Count());
  const int v = std::clamp(Scrolled(ScrollCode, ScrollPos, intBreakShiftY, 5, sbBreakVert), 0, sbBreakVert->maximum());
  if (v == intBreakShiftY) return;
  intBreakShiftY = v;
  sbBreakVert->setValue(v);
  pbBreaks->update();
}
