// The splitter that keeps beside one control.
#include "tqControls_splitter.h"
#include "ExceptionGuard.h"
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
// Pixels across the bar; RequestAlign places the bar by it, and a drag leaves this much of the
// parent free.
constexpr int SplitterThickness = 3;

bool IsSide(TAlign a) { return a == alTop || a == alBottom || a == alLeft || a == alRight; }
bool IsHorizontal(TAlign a) { return a == alTop || a == alBottom; }

} // namespace

TtqSplitter::TtqSplitter(QWidget *parent) : QWidget(parent) {
  hide(); // until it has a control aligned to a side
}

// Gives alNone when there is no focus control or the control is not in a TAlignLayout.
TAlign TtqSplitter::ControlAlign() const {
  const TAlignLayout *layout = TAlignLayout::Of(FFocusControl);
  return layout ? layout->Align(FFocusControl) : alNone;
}

void TtqSplitter::SetFocusControl(QWidget *Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl) FFocusControl->removeEventFilter(this);
  if (FLayout) disconnect(FLayout, nullptr, this, nullptr);
  FFocusControl = Value;
  if (Value) {
    Value->installEventFilter(this);
    // The QPointer clears itself when the control is destroyed; hiding here keeps a splitter with
    // no control out of view.
    connect(Value, &QObject::destroyed, this, [this] { hide(); });
  }
  RequestAlign();
}

void TtqSplitter::RequestAlign() {
  if (!FFocusControl) {
    hide();
    return;
  }
  // setGeometry and InsertWidgetAfter can fire Move events and AlignChanged, which call
  // RequestAlign again. FMoving stops that re-entry, and TReset clears the flag on every way out,
  // throws included.
  if (FMoving) return;
  FMoving = true;
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FMoving};

  QWidget *control = FFocusControl;
  // The splitter has to share the control's parent for the control's geometry to be in its own
  // coordinates.
  if (parentWidget() != control->parentWidget()) setParent(control->parentWidget());
  TAlignLayout *layout = TAlignLayout::Of(control);
  if (layout != FLayout) {
    if (FLayout) disconnect(FLayout, nullptr, this, nullptr);
    FLayout = layout;
    if (layout)
      connect(layout, &TAlignLayout::AlignChanged, this, [this](QWidget *w) {
        if (w == FFocusControl) Guarded([this] { RequestAlign(); });
      });
  }
  const TAlign align = ControlAlign();
  const QRect c = control->geometry();
  switch (align) {
  case alTop:
    // Example: a top-aligned control at (0,0), 200x50, puts the splitter at (0,50), 200x3, just
    // below it.
    setGeometry(c.left(), c.top() + c.height(), c.width(), SplitterThickness);
    break;
  case alBottom:
    setGeometry(c.left(), c.top() - SplitterThickness, c.width(), SplitterThickness);
    break;
  case alLeft:
    setGeometry(c.left() + c.width(), c.top(), SplitterThickness, c.height());
    break;
  case alRight:
    setGeometry(c.left() - SplitterThickness, c.top(), SplitterThickness, c.height());
    break;
  default:
    break;
  }
  // In the control's layout the splitter comes right after it, so it keeps beside it there too.
  if (layout && (layout->Align(this) != align || layout->indexOf(this) != layout->indexOf(control) + 1))
    layout->InsertWidgetAfter(this, control, align);
  if (IsSide(align)) {
    setCursor(IsHorizontal(align) ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    // The splitter shows whenever the control would show within its parent; a control with no
    // parent counts as visible.
    setVisible(control->isVisibleTo(control->parentWidget()) || !control->parentWidget());
  } else {
    hide();
  }
}

bool TtqSplitter::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FFocusControl) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      // These are the events that change where the control is or whether it shows, so each one
      // places the splitter again.
      Guarded([this] { RequestAlign(); });
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TtqSplitter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const TAlign align = ControlAlign();
  const QColor highlight = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
  // Five 2x2 dots, 3 pixels apart, the middle one at the centre.
  const QPoint centre(width() / 2, height() / 2);
  // Each step is one 2-pixel dot plus a 3-pixel gap. For i from -2 to 2 the offsets are -10, -5,
  // 0, 5 and 10, less 1, so the middle dot is centred.
  const int step = 2 + 3;
  for (int i = -2; i <= 2; ++i) {
    const QPoint at = IsHorizontal(align) ? centre + QPoint(i * step - 1, -1) : centre + QPoint(-1, i * step - 1);
    p.fillRect(QRect(at, QSize(2, 2)), highlight);
    // The top-left pixel of each dot is painted in the shadow colour over the highlight.
    p.fillRect(QRect(at, QSize(1, 1)), shadow);
  }
}

void TtqSplitter::mousePressEvent(QMouseEvent *event) {
  // Any button sets FMoving, so RequestAlign does nothing until the release and the resizes made
  // by the drag do not move the splitter.
  FMoving = true; // a drag is not undone by re-placement
  if (event->button() != Qt::LeftButton || !FFocusControl) return;
  FDragging = true;
  FDownPos = event->globalPosition().toPoint();
  // The control's extent at the press; each later move is measured against this and FDownPos, not
  // added step by step.
  FDownExtent = IsHorizontal(ControlAlign()) ? FFocusControl->height() : FFocusControl->width();
}

// Dragging resizes the control and lets its parent re-align.
void TtqSplitter::mouseMoveEvent(QMouseEvent *event) {
  if (!FDragging || !FFocusControl) return;
  const QPoint d = event->globalPosition().toPoint() - FDownPos;
  const TAlign align = ControlAlign();
  int extent = FDownExtent;
  switch (align) {
  case alTop:
    extent += d.y();
    break;
  case alBottom:
    // For bottom and right controls, moving away from the control makes it larger. Example: height
    // 100 at the press, dragged 20 up (d.y = -20), gives 120.
    extent -= d.y();
    break;
  case alLeft:
    extent += d.x();
    break;
  case alRight:
    extent -= d.x();
    break;
  default:
    return;
  }
  QWidget *parent = FFocusControl->parentWidget();
  // The free room is the parent's height or width less the splitter. With no parent only the lower
  // bound of 0 applies. Example: a parent 300 high clamps the height to 0..297.
  const int room = parent ? (IsHorizontal(align) ? parent->height() : parent->width()) - SplitterThickness : extent;
  extent = std::clamp(extent, 0, std::max(0, room));
  if (IsHorizontal(align))
    FFocusControl->resize(FFocusControl->width(), extent);
  else
    FFocusControl->resize(extent, FFocusControl->height());
  if (FLayout) {
    // Makes the layout place the siblings again at once, so they follow the new size during the
    // drag.
    FLayout->invalidate();
    FLayout->activate();
  }
}

void TtqSplitter::mouseReleaseEvent(QMouseEvent *) {
  const bool dragged = FDragging;
  FDragging = false;
  // FMoving is cleared before RequestAlign so the splitter really moves back beside the control.
  // OnMoved fires only when a left-button drag began.
  FMoving = false;
  RequestAlign();
  if (dragged) FOnMoved(this);
}
