/*
 * Arranges a main window's dock windows on tab pages and nested panels, so that every container
 * ends up holding either one part or two parts with a splitter between them. AddChild and the
 * queued ChildGone lead to ChildrenChanged; unless OnChildrenChanged is set, Update_Children then
 * places unplaced windows and Update_Pages reduces each page through ArrangeContainer. Dragging a
 * window (by itself or one of its drag handles) reaches HandleMouse through eventFilter, shows a
 * preview from CalcDockRect, and on release docks through DoDock and Dock_Child. Redraw is held
 * off by a counter, so DisableRedraw and EnableRedraw calls pair up. Each splitter keeps its
 * position as a percent, which Panel_Resize applies on every resize.
 */
#include "ksDockLayout.h"
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// Pixels from a page's edge within which a drop docks beside the whole page rather than beside the
// target under the pointer.
constexpr int PageEdgeMargin = 50;
const QColor DragColour(0, 0, 128); // navy

bool IsSide(TAlign a) { return a == alTop || a == alBottom || a == alLeft || a == alRight; }

// Null for a null container, or for one whose layout is not a TAlignLayout.
TAlignLayout *LayoutOf(const QWidget *Container) {
  return Container ? qobject_cast<TAlignLayout *>(Container->layout()) : nullptr;
}

// alNone for a widget that TAlignLayout::Of finds no layout for.
TAlign AlignOf(const QWidget *w) {
  const TAlignLayout *l = TAlignLayout::Of(w);
  return l ? l->Align(w) : alNone;
}

void SetAlignOf(QWidget *w, TAlign a) {
  if (TAlignLayout *l = TAlignLayout::Of(w)) l->SetAlign(w, a);
}

// The container's controls in their order (the order the VCL walks its Controls).
QList<QWidget *> ControlsOf(const QWidget *Container) {
  // Only widget items count, so any non-widget layout item is skipped.
  QList<QWidget *> result;
  if (const TAlignLayout *l = LayoutOf(Container))
    for (int i = 0; i < l->count(); ++i)
      if (QWidget *w = l->itemAt(i)->widget()) result << w;
  return result;
}

// Gives w a new parent container at the end of its order (in front), with an alignment.
void MoveTo(QWidget *w, QWidget *Target, TAlign Align) {
  // Reparenting hides a widget, so its visibility is recorded first and restored after the move.
  const bool shown = !w->isHidden();
  if (TAlignLayout *old = TAlignLayout::Of(w)) old->removeWidget(w);
  if (w->parentWidget() != Target) w->setParent(Target);
  // The target must already have a TAlignLayout (see WatchContainer), or this dereferences null.
  LayoutOf(Target)->AddWidget(w, Align);
  if (shown) w->show();
  // A splitter follows its control; now that the control has its place, it goes beside it.
  for (TtqSplitter *s : Target->findChildren<TtqSplitter *>(Qt::FindDirectChildrenOnly))
    if (s->FocusControl() == w) s->RequestAlign();
}

// The container leaves its parent's layout before deletion, so that layout keeps no item for a
// deleted widget.
void FreeContainer(QWidget *Container) {
  if (TAlignLayout *l = TAlignLayout::Of(Container)) l->removeWidget(Container);
  delete Container;
}

// Truncates toward zero: -2.7 gives -2, where floor would give -3.
int Trunc(double x) { return int(std::trunc(x)); }
} // namespace

TDockWindow::TDockWindow(QWidget *parent) : QWidget(parent) {}

void TDockWindow::AddDragHandle(QWidget *Handle) {
  FHandles.emplace_back(Handle);
  // Lets a TDockLayout that has already attached this window start filtering the new handle too.
  emit DragHandleAdded(Handle);
}

TLayoutPanel::TLayoutPanel(QWidget *parent) : QWidget(parent) {}

// The preview is a child of Owner and ignores the mouse, so it never takes clicks or drops; it
// stays hidden until a drag starts.
TDockLayout::TDockLayout(QWidget *Owner, TPageControl *Pages) : QObject(Owner), FOwner(Owner), FPages(Pages) {
  FPreview = new QWidget(Owner);
  FPreview->setObjectName(QStringLiteral("DockPreview"));
  FPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPreview->setStyleSheet(
      QStringLiteral("border: 3px solid %1; background: rgba(0, 0, 128, 40);").arg(DragColour.name()));
  FPreview->hide();
}

TDockLayout::~TDockLayout() = default;

// Returns a number at least Start (and at least 1) that is above every number already used after
// Base. Example: Base "Panel", Start 1, with Panel2, panel10 and PanelX present, gives 11; PanelX
// is skipped because its suffix is not all digits.
int TDockLayout::NextNumber(const QString &Base, int Start) const {
  int next = Start <= 0 ? 1 : Start;
  // Only pages and panels carry these names: matching every object of the window would cost
  // each new panel the size of the whole window.
  QList<QObject *> named;
  if (FPages)
    for (int i = 0; i < FPages->PageCount(); ++i)
      named << FPages->Pages(i);
  std::erase_if(FPanels, [](const QPointer<TLayoutPanel> &p) { return p.isNull(); });
  for (const QPointer<TLayoutPanel> &p : FPanels)
    named << p.data();
  for (const QObject *o : named) {
    const QString name = o->objectName();
    // The name must be longer than Base, so a bare "Panel" carries no number.
    if (name.size() <= Base.size() || !name.startsWith(Base, Qt::CaseInsensitive)) continue;
    const QStringView digits = QStringView(name).mid(Base.size());
    if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
      next = std::max(next, digits.toInt() + 1);
  }
  return next;
}

// Gives a container a TAlignLayout if it lacks one and filters its events, so resizes reapply its
// split and layout.
void TDockLayout::WatchContainer(QWidget *Container) {
  if (!LayoutOf(Container)) new TAlignLayout(Container);
  Container->installEventFilter(this);
}

// A new numbered page is made when pages are allowed or none exist yet; otherwise the first page
// is reused with its tab hidden.
TTabSheet *TDockLayout::AddPage() {
  TTabSheet *page;
  if (FAllowPages || FPages->PageCount() == 0) {
    FPageIndex = NextNumber(QStringLiteral("Page"), FPageIndex);
    page = new TTabSheet(FPages);
    page->setObjectName(QStringLiteral("Page%1").arg(FPageIndex));
  } else {
    page = FPages->Pages(0);
  }
  page->setAutoFillBackground(true);
  page->SetTabVisible(FAllowPages);
  WatchContainer(page);
  return page;
}

// Parent must already have a TAlignLayout. The panel is tracked in FPanels only so that NextNumber
// can see its name.
TLayoutPanel *TDockLayout::AddPanel(QWidget *Parent, TAlign Align, const QRect &BoundsRect) {
  FPanelIndex = NextNumber(QStringLiteral("Panel"), FPanelIndex);
  auto *panel = new TLayoutPanel(Parent);
  FPanels.emplace_back(panel);
  panel->setObjectName(QStringLiteral("Panel%1").arg(FPanelIndex));
  panel->setGeometry(BoundsRect);
  WatchContainer(panel);
  LayoutOf(Parent)->AddWidget(panel, Align);
  panel->show();
  return panel;
}

// Attach makes the window draggable; the destroyed connection feeds ChildGone.
void TDockLayout::AddChild(TDockWindow *Child) {
  FChildren.emplace_back(Child);
  Attach(Child);
  connect(Child, &QObject::destroyed, this, &TDockLayout::ChildGone);
  ChildrenChanged();
}

// A handler set in OnChildrenChanged replaces the default placement completely.
void TDockLayout::ChildrenChanged() {
  if (OnChildrenChanged)
    OnChildrenChanged();
  else
    Update_Children();
}

// Walks up from Sender to the enclosing dock window. The last window stays unless FAllowNoChildren
// is set, and the window is deleted only if close() accepts.
void TDockLayout::Child_Close(QWidget *Sender) {
  TDockWindow *window = nullptr;
  for (QWidget *w = Sender; w && !window; w = w->parentWidget())
    window = qobject_cast<TDockWindow *>(w);
  if (!window || !(ChildCount() > 1 || (FAllowNoChildren && ChildCount() >= 1))) return;
  if (window->close()) window->deleteLater();
}

std::vector<TDockWindow *> TDockLayout::Children() const {
  std::vector<TDockWindow *> result;
  for (const auto &c : FChildren)
    if (c) result.push_back(c);
  return result;
}

// Coalesces: every window destroyed before the event loop runs shares one queued update, and by
// then their QPointers are null and can be pruned.
void TDockLayout::ChildGone() {
  if (FUpdatePending) return;
  FUpdatePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FUpdatePending = false;
        std::erase_if(FChildren, [](const QPointer<TDockWindow> &c) { return c.isNull(); });
        Guarded([this] { ChildrenChanged(); });
      },
      Qt::QueuedConnection);
}

// A lone child goes onto the page that AddPage gives. With more children, only windows that have
// no parent or still sit directly on the owner are placed. A side-aligned window joins the active
// page; any other window gets a new page unless fewer than two pages exist, in which case it also
// joins the active page.
void TDockLayout::Update_Children() {
  std::erase_if(FChildren, [](const QPointer<TDockWindow> &c) { return c.isNull(); });
  const std::vector<TDockWindow *> children = Children();
  for (TDockWindow *w : children) {
    if (children.size() == 1) {
      MoveTo(w, AddPage(), alClient);
    } else if (!w->parentWidget() || w->parentWidget() == FOwner) {
      TAlign align = AlignOf(w);
      // A window without a side alignment takes its DefaultAlign.
      if (align == alNone || align == alClient) align = w->DefaultAlign();
      QWidget *target;
      if (TTabSheet *active = FPages->ActivePage()) {
        if (IsSide(align) || FPages->PageCount() < 2)
          target = active;
        else
          target = AddPage();
        // Runs again on the active page, so that page has a layout and filter even when AddPage
        // did not make it.
        WatchContainer(target);
      } else {
        target = AddPage();
      }
      MoveTo(w, target, align);
    }
  }
  // Counters restart, but NextNumber still skips numbers used by pages and panels that remain.
  if (children.empty()) FPanelIndex = FPageIndex = 0;
  Update_Pages(FPages);
}

// For FPages every page is arranged; ArrangeContainer returns 0 after freeing a page. Redraw is
// re-enabled last, matching a DisableRedraw made by Dock_Child.
void TDockLayout::Update_Pages(QWidget *Sender) {
  if (Sender == FPages) {
    for (int i = 0; i < FPages->PageCount();)
      if (ArrangeContainer(FPages->Pages(i)) > 0) ++i; // a removed page leaves the next at i
  } else if (Sender) {
    ArrangeContainer(Sender);
  }
  Update_Captions(Sender);
  Realign();
  EnableRedraw();
}

// A page's caption is the sorted, de-duplicated DockCaption of every dock window anywhere inside
// it: "Table", "Chart", "Table" gives "Chart, Table".
void TDockLayout::Update_Captions(QWidget *Sender) {
  std::vector<TTabSheet *> pages;
  if (Sender == FPages) {
    for (int i = 0; i < FPages->PageCount(); ++i)
      pages.push_back(FPages->Pages(i));
  } else if (TTabSheet *page = FindParentTabSheet(Sender)) {
    pages.push_back(page);
  }
  for (TTabSheet *page : pages) {
    QStringList texts;
    for (const TDockWindow *w : page->findChildren<TDockWindow *>())
      texts << w->DockCaption();
    texts.sort();
    texts.removeDuplicates();
    page->SetCaption(texts.join(QStringLiteral(", ")));
  }
}

// Loops until the container holds at most two parts. Returns the part count 2 or 1, or 0 after
// freeing the container, which the caller must then not touch.
int TDockLayout::ArrangeContainer(QWidget *Container) {
  // Carries a share from step 3 into the splitter that step 4 creates on the next pass.
  int splitPercent = 50; // for a splitter made later in this arrangement
  for (;;) {
    // 1. Keep the first splitter, free the others; count rows and columns.
    TtqSplitter *kept = nullptr;
    QList<QWidget *> parts;
    int rows = 0, columns = 0;
    for (QWidget *w : ControlsOf(Container)) {
      if (auto *s = qobject_cast<TtqSplitter *>(w)) {
        // Only the first splitter that still has a focus control is kept.
        if (!kept && s->FocusControl()) // one whose control is gone went with it
          kept = s;
        else
          delete s;
        continue;
      }
      switch (AlignOf(w)) {
      case alTop:
      case alBottom:
        ++rows;
        break;
      case alLeft:
      case alRight:
        ++columns;
        break;
      // Unaligned or client parts count in both directions and become client.
      default:
        ++rows;
        ++columns;
        SetAlignOf(w, alClient);
        break;
      }
      parts << w;
    }
    // 2. The share of one part.
    const int clientW = Container->width(), clientH = Container->height();
    // Example: width 900 with three columns gives partW 300.
    const int partW = columns >= 2 ? clientW / columns : clientW;
    const int partH = rows >= 2 ? clientH / rows : clientH;

    // 3. Three or more: the first two go into a panel of their own.
    if (parts.size() >= 3) {
      for (QWidget *w : parts) {
        const TAlign a = AlignOf(w);
        if (a == alTop || a == alBottom) w->resize(w->width(), partH);
        if (a == alLeft || a == alRight) w->resize(partW, w->height());
      }
      // Example: a 900-wide container holds A (client), B (left) and C (left): columns is 3, partW
      // is 300, and A and B move into the panel. shareW is 300*100/900, which rounds to 33, so C's
      // splitter starts at 33 percent on the next pass.
      TLayoutPanel *panel = AddPanel(Container, alNone, QRect(0, 0, 2 * partW, 2 * partH));
      MoveTo(parts[0], panel, AlignOf(parts[0]));
      MoveTo(parts[1], panel, AlignOf(parts[1]));
      SetAlignOf(panel, alClient);
      const int shareH = clientH > 0 ? RoundHalfAway(partH * 100.0 / clientH) : 50;
      const int shareW = clientW > 0 ? RoundHalfAway(partW * 100.0 / clientW) : 50;
      switch (AlignOf(parts[2])) {
      case alTop:
        splitPercent = shareH;
        break;
      case alBottom:
        splitPercent = 100 - shareH;
        break;
      case alLeft:
        splitPercent = shareW;
        break;
      case alRight:
        splitPercent = 100 - shareW;
        break;
      default:
        break;
      }
      // Re-scans the container, which now holds the new panel, the third part and any others.
      continue;
    }

    // 4. Two parts: one client, one side, a splitter between.
    if (parts.size() == 2) {
      auto sideOf = [](QWidget *w) {
        auto *dw = qobject_cast<TDockWindow *>(w);
        return dw && IsSide(dw->DefaultAlign()) ? dw->DefaultAlign() : alNone;
      };
      const bool client0 = AlignOf(parts[0]) == alClient, client1 = AlignOf(parts[1]) == alClient;
      // Both are client: the second part takes its DefaultAlign side, else the first part takes
      // its side, else the second goes right.
      if (client0 && client1) {
        if (TAlign a = sideOf(parts[1]); a != alNone)
          SetAlignOf(parts[1], a);
        else if (TAlign a0 = sideOf(parts[0]); a0 != alNone)
          SetAlignOf(parts[0], a0);
        else
          SetAlignOf(parts[1], alRight);
      } else if (!client0 && !client1) {
        SetAlignOf(parts[0], alClient);
      }
      // The side part moves to parts[1], because the splitter follows the side part.
      if (AlignOf(parts[0]) != alClient && AlignOf(parts[1]) == alClient) std::swap(parts[0], parts[1]);
      // A new splitter starts at splitPercent, which is 50 unless step 3 set it; Panel_Moved keeps
      // the percent current as the user drags.
      if (!kept) {
        kept = new TtqSplitter(Container);
        kept->SetPercent(splitPercent);
        kept->setAutoFillBackground(true);
        QPalette pal = kept->palette();
        pal.setColor(QPalette::Window, QColor(0xd7, 0xe4, 0xf2)); // gradient inactive caption
        kept->setPalette(pal);
        kept->SetOnMoved(TNotifyEvent::Bind(this, [this](TObject *Sender) {
          if (auto *s = dynamic_cast<TtqSplitter *>(Sender)) Panel_Moved(s);
        }));
      }
      kept->SetFocusControl(parts[1]);
      kept->RequestAlign();
      bool removed = false;
      // Nested panels are arranged in turn; if one empties and is freed, this container is
      // re-scanned with what remains.
      for (QWidget *w : parts)
        if (qobject_cast<TLayoutPanel *>(w) && ArrangeContainer(w) == 0) removed = true;
      Panel_Resize(Container);
      if (removed) continue;
      return 2;
    }

    // 5. Nothing left: the container goes.
    if (parts.isEmpty()) {
      for (QWidget *w : ControlsOf(Container))
        delete w; // only splitters remain
      FreeContainer(Container);
      return 0;
    }

    // 6. One part: a panel gives its controls up; a window fills the container.
    if (qobject_cast<TLayoutPanel *>(parts[0])) {
      MoveControls(parts[0], Container);
      FreeContainer(parts[0]);
      continue;
    }
    // A lone window fills the container; its splitter, if any, has nothing left to split.
    SetAlignOf(parts[0], alClient);
    delete kept;
    return 1;
  }
}

// Controls move in their order. Target itself is skipped, because Dock_Child makes Target a child
// of Source. Afterwards every splitter in Target realigns beside its control.
void TDockLayout::MoveControls(QWidget *Source, QWidget *Target) {
  for (QWidget *w : ControlsOf(Source)) {
    if (w == Target || w->parentWidget() != Source) continue; // a splitter may have followed its control
    MoveTo(w, Target, AlignOf(w));
  }
  for (QWidget *w : ControlsOf(Target))
    if (auto *s = qobject_cast<TtqSplitter *>(w)) s->RequestAlign();
}

// Acts only when the container has exactly one direct splitter. The splitter's control gets
// Percent of its parent's extent, and a bottom or right control gets the rest. Example: parent 600
// high, 25 percent: alTop gives 150, alBottom gives 450.
void TDockLayout::Panel_Resize(QWidget *Container) {
  const QList<TtqSplitter *> splitters = Container->findChildren<TtqSplitter *>(Qt::FindDirectChildrenOnly);
  if (splitters.size() != 1) return;
  TtqSplitter *s = splitters[0];
  QWidget *f = s->FocusControl();
  // A percent below 1, a missing control, or a control with no parent leaves sizes alone.
  if (s->Percent() < 1 || !f || !f->parentWidget()) return;
  const int h = f->parentWidget()->height(), w = f->parentWidget()->width();
  const double p = s->Percent() / 100.0;
  switch (AlignOf(f)) {
  case alTop:
    f->resize(f->width(), Trunc(h * p));
    break;
  case alBottom:
    f->resize(f->width(), Trunc(h * (1 - p)));
    break;
  case alLeft:
    f->resize(Trunc(w * p), f->height());
    break;
  case alRight:
    f->resize(Trunc(w * (1 - p)), f->height());
    break;
  default:
    break;
  }
}

// The percent is the splitter's centre line within its parent. Example: parent 600 high, splitter
// top 297 and height 6: (297+297+6)/2 is 300, which gives 50 percent.
void TDockLayout::Panel_Moved(TtqSplitter *Splitter) {
  const QWidget *parent = Splitter->parentWidget();
  if (!parent) return;
  const QRect g = Splitter->geometry();
  const TAlign a = Splitter->FocusControl() ? AlignOf(Splitter->FocusControl()) : alNone;
  // Right and bottom as the VCL counts them: one past the last pixel.
  if (a == alTop || a == alBottom) {
    if (parent->height() > 0)
      Splitter->SetPercent(RoundHalfAway(100.0 / parent->height() * (g.top() + g.top() + g.height()) / 2));
  } else if (a == alLeft || a == alRight) {
    if (parent->width() > 0)
      Splitter->SetPercent(RoundHalfAway(100.0 / parent->width() * (g.left() + g.left() + g.width()) / 2));
  }
}

// Returns Control itself when it is a page.
TTabSheet *TDockLayout::FindParentTabSheet(const QWidget *Control) {
  for (const QWidget *w = Control; w; w = w->parentWidget())
    if (auto *page = qobject_cast<TTabSheet *>(const_cast<QWidget *>(w))) return page;
  return nullptr;
}

// Returns false with nothing changed when Child is not a dock window, Target is null or equal to
// Child, the target's parent has no TAlignLayout, or Target is neither a page nor a panel.
bool TDockLayout::Dock_Child(QWidget *Child, QWidget *Target, TAlign Align) {
  auto *child = qobject_cast<TDockWindow *>(Child);
  if (!child || !Target || Child == Target) return false;
  if (auto *target = qobject_cast<TDockWindow *>(Target)) {
    // The target window moves into a panel of its own in its place; the child docks in there.
    QWidget *parent = target->parentWidget();
    if (!LayoutOf(parent)) return false;
    DisableRedraw();
    // The panel takes the target's alignment, geometry and place in the layout order, and any
    // splitter that followed the target now follows the panel.
    TLayoutPanel *panel = AddPanel(parent, AlignOf(target), target->geometry());
    LayoutOf(parent)->InsertWidgetAfter(panel, target, AlignOf(target));
    for (TtqSplitter *s : parent->findChildren<TtqSplitter *>(Qt::FindDirectChildrenOnly))
      if (s->FocusControl() == target) s->SetFocusControl(panel);
    MoveTo(target, panel, alClient);
    // The recursion takes the panel branch below, since panel is a TLayoutPanel.
    const bool result = Dock_Child(Child, panel, Align);
    EnableRedraw();
    return result;
  }
  // True only when Target is itself a tab sheet.
  const bool isPage = FindParentTabSheet(Target) == Target;
  if (!isPage && !qobject_cast<TLayoutPanel *>(Target)) return false;
  DisableRedraw();
  // The child's old splitter stays behind, to be freed there; the child gets a new one.
  for (TtqSplitter *s : FOwner->findChildren<TtqSplitter *>())
    if (s->FocusControl() == child) s->SetFocusControl(nullptr);
  // What the target held moves into a new panel inside it, so the child docks beside all of it.
  TLayoutPanel *panel = AddPanel(Target, alClient, Target->rect());
  MoveControls(Target, panel);
  // DefaultAlign records the side so later arrangements keep it. A client drop leaves two client
  // parts, the panel first; ArrangeContainer then puts the child on the right.
  child->SetDefaultAlign(Align);
  MoveTo(child, Target, IsSide(Align) ? Align : alClient);
  // The child starts at half the target's height or width, and ArrangeContainer then splits at its
  // percent.
  if (Align == alTop || Align == alBottom) child->resize(child->width(), Target->height() / 2);
  if (Align == alLeft || Align == alRight) child->resize(Target->width() / 2, child->height());
  child->raise();
  Update_Pages(FPages);
  return true;
}

// With a margin, only a band that many pixels wide along an edge counts. Top is tested first, then
// left, so a top-left corner gives alTop and a bottom-left corner gives alLeft. Without a margin,
// thirds are used: the centre of the control gives alClient, and a point outside gives alNone.
TAlign TDockLayout::GetDropZone(const QWidget *Control, const QPoint &ScreenPoint, int Margin) {
  if (!Control) return alNone;
  const QPoint p = Control->mapFromGlobal(ScreenPoint);
  const double x = p.x(), y = p.y(), w = Control->width(), h = Control->height();
  if (x < 0 || x > w || y < 0 || y > h) return alNone;
  if (Margin > 0) {
    if (y <= Margin) return alTop;
    if (x <= Margin) return alLeft;
    if (y >= h - Margin) return alBottom;
    if (x >= w - Margin) return alRight;
    return alNone;
  }
  if (y <= h / 3) return alTop;
  if (x <= w / 3) return alLeft;
  if (y >= 2 * h / 3) return alBottom;
  if (x >= 2 * w / 3) return alRight;
  return alClient;
}

// Returns the screen rectangle the preview shows. Near a page edge it is a third of the page;
// otherwise it is half the target on the zone's side, or the middle two thirds of the target for
// alClient.
QRect TDockLayout::CalcDockRect(const QWidget *Target, const QPoint &ScreenPoint, const QRect &Default) {
  if (!Target) return Default;
  // Rectangles from left, top, right and bottom edges, truncated.
  auto span = [](double l, double t, double r, double b) {
    // QRect's corner form includes the bottom-right pixel, so one is taken off. Example: target at
    // (100,100), 300x200, left zone: span(100,100,250,300) gives 150x200.
    return QRect(QPoint(Trunc(l), Trunc(t)), QPoint(Trunc(r) - 1, Trunc(b) - 1));
  };
  if (const TTabSheet *page = FindParentTabSheet(Target)) {
    const QPoint o = page->mapToGlobal(QPoint(0, 0));
    const double l = o.x(), t = o.y(), w = page->width(), h = page->height();
    switch (GetDropZone(page, ScreenPoint, PageEdgeMargin)) {
    case alTop:
      return span(l, t, l + w, t + h / 3);
    case alBottom:
      return span(l, t + 2 * h / 3, l + w, t + h);
    case alLeft:
      return span(l, t, l + w / 3, t + h);
    case alRight:
      return span(l + 2 * w / 3, t, l + w, t + h);
    default:
      break;
    }
  }
  const QPoint o = Target->mapToGlobal(QPoint(0, 0));
  const double l = o.x(), t = o.y(), w = Target->width(), h = Target->height();
  switch (GetDropZone(Target, ScreenPoint, 0)) {
  case alTop:
    return span(l, t, l + w, t + h / 2);
  case alBottom:
    return span(l, t + h / 2, l + w, t + h);
  case alLeft:
    return span(l, t, l + w / 2, t + h);
  case alRight:
    return span(l + w / 2, t, l + w, t + h);
  case alClient:
    return span(l + w / 6, t + h / 6, l + 5 * w / 6, t + 5 * h / 6);
  default:
    return Default;
  }
}

// A drop near an edge of the page holding the dragged window docks beside the whole page, which
// takes precedence over the target under the pointer.
bool TDockLayout::DoDock(QWidget *Control, QWidget *Target, TAlign Align, const QPoint &ScreenPoint) {
  TTabSheet *page = FindParentTabSheet(Control);
  const TAlign zone = page ? GetDropZone(page, ScreenPoint, PageEdgeMargin) : alNone;
  if (IsSide(zone) && Dock_Child(Control, page, zone)) return true;
  return Target && Dock_Child(Control, Target, Align);
}

// Walks up from the widget under the point to the nearest dock window, panel or page. A page
// belonging to another page control ends the search with null.
QWidget *TDockLayout::DockTargetAt(const QPoint &ScreenPoint) const {
  if (!FPages) return nullptr;
  for (QWidget *w = FPages->childAt(FPages->mapFromGlobal(ScreenPoint)); w; w = w->parentWidget()) {
    if (qobject_cast<TDockWindow *>(w) || qobject_cast<TLayoutPanel *>(w)) return w;
    if (auto *page = qobject_cast<TTabSheet *>(w)) return page->PageControl() == FPages ? page : nullptr;
  }
  return nullptr;
}

// Only the outermost call turns updates off.
void TDockLayout::DisableRedraw() {
  if (FDisableRedraw++ == 0) FOwner->setUpdatesEnabled(false);
}

// Extra calls are ignored; the last matching call turns updates back on and repaints.
void TDockLayout::EnableRedraw() {
  if (FDisableRedraw <= 0) return;
  if (--FDisableRedraw == 0) {
    FOwner->setUpdatesEnabled(true);
    FOwner->update();
  }
}

void TDockLayout::Realign() {
  if (!FPages) return;
  for (int i = 0; i < FPages->PageCount(); ++i)
    Realign(FPages->Pages(i));
}

// Applies the split percent, lays the container out over its full rect, then recurses into nested
// panels.
void TDockLayout::Realign(QWidget *Container) {
  Panel_Resize(Container);
  if (TAlignLayout *l = LayoutOf(Container)) l->setGeometry(Container->rect());
  for (QWidget *w : ControlsOf(Container))
    if (qobject_cast<TLayoutPanel *>(w)) Realign(w);
}

// Filters the window and its drag handles, including handles added later.
void TDockLayout::Attach(TDockWindow *Child) {
  Child->installEventFilter(this);
  for (const auto &h : Child->DragHandles())
    if (h) h->installEventFilter(this);
  connect(Child, &TDockWindow::DragHandleAdded, this, [this](QWidget *h) { h->installEventFilter(this); });
}

// Resizes of pages and panels reapply split and layout and are still passed on. Mouse events on a
// dock window or anything under it go to HandleMouse.
bool TDockLayout::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize &&
      (qobject_cast<TLayoutPanel *>(watched) || qobject_cast<TTabSheet *>(watched))) {
    auto *c = static_cast<QWidget *>(watched);
    Guarded([&] {
      Panel_Resize(c);
      if (TAlignLayout *l = LayoutOf(c)) l->setGeometry(c->rect());
    });
    return false;
  }
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseMove:
  case QEvent::MouseButtonRelease:
    break;
  default:
    return false;
  }
  // The window whose header (or itself) got the event.
  TDockWindow *window = nullptr;
  // Walks object parents, so a handle inside the header maps to its window.
  for (QObject *o = watched; o && !window; o = o->parent())
    window = qobject_cast<TDockWindow *>(o);
  if (!window) return false;
  bool eaten = false;
  Guarded([&] { eaten = HandleMouse(window, event); });
  return eaten;
}

namespace {
// Esc anywhere ends a drag without a drop, as the platform's drags do.
class TEscapeWatch : public QObject {
public:
  // Filters the whole application while a drag runs.
  TEscapeWatch(QObject *Parent, std::function<void()> Cancel) : QObject(Parent), FCancel(std::move(Cancel)) {
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // ShortcutOverride is also accepted, so no shortcut takes Esc; the cancel runs once, on
    // KeyPress.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape) return false;
    if (event->type() == QEvent::KeyPress) FCancel();
    event->accept();
    return true;
  }

private:
  std::function<void()> FCancel;
};
} // namespace

// FEscape goes through deleteLater because EndDrag can run inside that watcher's own eventFilter.
void TDockLayout::EndDrag() {
  FDragging = false;
  FDragWindow = nullptr;
  FPreview->hide();
  if (FEscape) FEscape->deleteLater();
  FEscape = nullptr;
}

// A press only arms a drag and is passed on. Moves beyond startDragDistance start the drag and are
// consumed. A release docks only if a drag had started.
bool TDockLayout::HandleMouse(TDockWindow *Window, QEvent *event) {
  auto *me = static_cast<QMouseEvent *>(event);
  QPoint global = me->globalPosition().toPoint();
  // The pointer stays within the pages while dragging.
  if (FPages && FDragging) {
    const QRect r(FPages->mapToGlobal(QPoint(0, 0)), FPages->size());
    // Example: a pointer left of the pages is held at their left edge, so the preview stays within
    // the pages.
    global = QPoint(std::clamp(global.x(), r.left(), r.right()), std::clamp(global.y(), r.top(), r.bottom()));
  }
  switch (event->type()) {
  case QEvent::MouseButtonPress:
    // With one child there is nothing to dock against.
    if (me->button() == Qt::LeftButton && ChildCount() > 1) {
      FDragWindow = Window;
      FPressPos = global;
      FDragging = false;
    }
    return false;
  case QEvent::MouseMove:
    // Moves over another window, or without the left button held, are ignored.
    if (!FDragWindow || FDragWindow != Window || !(me->buttons() & Qt::LeftButton)) return false;
    if (!FDragging) {
      if ((global - FPressPos).manhattanLength() < QApplication::startDragDistance()) return false;
      FDragging = true;
      FEscape = new TEscapeWatch(this, [this] { EndDrag(); });
    }
    if (QWidget *target = DockTargetAt(global)) {
      // The default, the whole target, applies when the point falls in no zone.
      const QRect r = CalcDockRect(target, global, QRect(target->mapToGlobal(QPoint(0, 0)), target->size()));
      // The preview is a child of Owner, so the screen rectangle is mapped into Owner's
      // coordinates.
      FPreview->setGeometry(QRect(FOwner->mapFromGlobal(r.topLeft()), r.size()));
      FPreview->show();
      FPreview->raise();
    } else {
      FPreview->hide();
    }
    return true;
  case QEvent::MouseButtonRelease: {
    if (!FDragWindow || FDragWindow != Window) return false;
    const bool dragged = FDragging;
    // Drag state and preview are cleared before docking rearranges the widgets.
    EndDrag();
    if (!dragged) return false;
    QWidget *target = DockTargetAt(global);
    // The zone uses thirds (no margin); with no target, only a page-edge dock can happen.
    DoDock(Window, target, target ? GetDropZone(target, global, 0) : alNone, global);
    return true;
  }
  default:
    return false;
  }
}
