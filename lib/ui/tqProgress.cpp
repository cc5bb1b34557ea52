/*
 * Shows progress windows. TProgressFrame draws one bar with a detail text, a step count, a
 * percentage and an estimate of time left. TProgressForm is a tool window that stacks frames
 * top-down, FFrame being the innermost, and passes every report to it; AddFrame nests a new frame
 * below the current one, and a destroyed frame tells its form, which falls back to the parent
 * frame and deletes itself once none is left. TProgressLog adds a read-only log of the recent
 * lines. A form whose owner is another form is docked inside it, and a nested log docks inside the
 * global log and becomes the new global, restored when it is destroyed.
 */
#include "AlignLayout.h"
#include "Clock.h"
#include "SysUtils.h"
#include "tqEvents.h"
#include "tqProgressForms.h"
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

namespace {
// Pixel metrics of a frame; resizeEvent places labels and bar from these.
constexpr int FrameWidth = 283;
constexpr int FrameHeight = 42;
constexpr int BarHeight = 17;
constexpr int RightMargin = 53;
constexpr int MaxLogLines = 100;
// Cap on the global log's height when a nested log is docked into it.
constexpr int MaxNestedLogHeight = 600;

// A QPointer, so it reads null once the global log has been deleted.
QPointer<TProgressLog> &GlobalLog() {
  static QPointer<TProgressLog> log;
  return log;
}

// Handling pending events lets the labels repaint during a long run that keeps the event loop
// busy; any other pending event runs here too.
void ProcessMessages() { QCoreApplication::processEvents(); }

// E.g. 0.4 gives "1%", 42.7 with 500 increments gives "42%", and with 2000 increments "42.7%".
QString PercentText(double P, int Increments) {
  if (P <= 0) return QStringLiteral("0%");
  if (P < 1) return QStringLiteral("1%");
  if (P >= 100) return QStringLiteral("100%");
  if (Increments <= 1000) return QString::number(int(std::trunc(P))) + u'%';
  return Format("%.1f", {P}) + u'%';
}

// E.g. 90 seconds gives "1.5 mins" and 7200 gives "2.0 hrs"; exactly 60 stays "60.0 secs".
QString RemainingText(double R) {
  if (R <= 0) return {};
  if (R < 1) return QStringLiteral("<1 sec");
  if (R > 3600) return Format("%.1f", {R / 3600}) + QStringLiteral(" hrs");
  if (R > 60) return Format("%.1f", {R / 60}) + QStringLiteral(" mins");
  return Format("%.1f", {R}) + QStringLiteral(" secs");
}

// Strips the characters of Chars from both ends.
QString StripBoth(const QString &s, const QString &Chars) {
  // E.g. ": Loading: " with ": " gives "Loading".
  int a = 0, b = int(s.size());
  while (a < b && Chars.contains(s[a]))
    ++a;
  while (b > a && Chars.contains(s[b - 1]))
    --b;
  return s.mid(a, b - a);
}

void PlaceWindow(QWidget *w, TPosition Position) {
  // Only top-level windows are moved; a docked form keeps its place.
  if (!w->isWindow()) return;
  QRect area;
  if (Position == poScreenCenter) {
    QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (s) area = s->availableGeometry();
  } else if (Position == poMainFormCenter || Position == poOwnerFormCenter) {
    QWidget *main = w->parentWidget() ? w->parentWidget()->window() : QApplication::activeWindow();
    // Over a stay-on-top or tool window the screen is the better centre.
    if (main && main != w && !(main->windowFlags() & Qt::WindowStaysOnTopHint) &&
        (main->windowFlags() & Qt::WindowType_Mask) != Qt::Tool)
      area = main->frameGeometry();
    else if (QScreen *s = w->screen())
      area = s->availableGeometry();
  }
  // With no valid area (no screen found, or a position not handled above) the window stays where
  // it is.
  if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}
} // namespace

// ---- TProgressFrame

TProgressFrame::TProgressFrame(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProgressFrame"));
  resize(FrameWidth, FrameHeight);
  setMinimumHeight(40);
  setFixedHeight(FrameHeight);
  lblDetail = new QLabel(QStringLiteral("Progress"), this);
  lblDetail->setObjectName(QStringLiteral("lblDetail"));
  lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A child of the detail label, so the step count sits inside it; resizeEvent puts it at the
  // label's right end.
  lblIncrement = new QLabel(lblDetail);
  lblIncrement->setObjectName(QStringLiteral("lblIncrement"));
  lblIncrement->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Bar = new QProgressBar(this);
  Bar->setObjectName(QStringLiteral("Bar"));
  Bar->setTextVisible(false);
  Bar->setMinimumSize(100, BarHeight);
  Bar->setRange(0, FMax);
  lblPercent = new QLabel(this);
  lblPercent->setObjectName(QStringLiteral("lblPercent"));
  lblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblRemaining = new QLabel(this);
  lblRemaining->setObjectName(QStringLiteral("lblRemaining"));
  lblRemaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

TProgressFrame::~TProgressFrame() {
  // Nested frames go first; each one's destructor reports to the form as well.
  for (auto &f : FNested)
    delete f.data();
  FNested.clear();
  // Lets the form move its current frame back to this frame's parent.
  if (FForm) FForm->FrameFreed(this, FParent);
}

QString TProgressFrame::Detail() const { return lblDetail->text(); }

void TProgressFrame::SetDetail(const QString &Value) {
  // An equal text, as SameText compares it, skips the repaint and the event processing.
  if (SameText(Value, lblDetail->text())) return;
  lblDetail->setText(Value);
  ProcessMessages();
}

void TProgressFrame::Reset() {
  FPercent = 0;
  FTiming = false;
  Bar->hide();
  FPosition = 0;
  FMarquee = false;
  UpdateBar();
  lblDetail->setText(QString());
  lblIncrement->hide();
  lblPercent->hide();
  lblRemaining->hide();
}

void TProgressFrame::UpdateBar() {
  if (FMarquee) {
    // A 0..0 range makes QProgressBar show a busy indicator instead of a value.
    Bar->setRange(0, 0);
  } else {
    Bar->setRange(0, FMax);
    Bar->setValue(std::clamp(FPosition, 0, FMax));
  }
}

bool TProgressFrame::Increment(TObject *, const QString &Detail, int Increment, int Increments,
                               TProgressOptions Options) {
  if (!Detail.isEmpty()) SetDetail(Detail);

  // Timing: a run is timed from its first report, which need not be step 0, so a run that
  // starts part-way has a true time per step instead of one measured from nothing.
  const uint64_t now = Clock().Milliseconds();
  // A total of 0 or less reuses the last total, so callers may give it only once.
  if (Increments > 0)
    FMax = Increments;
  else
    Increments = FMax;
  const bool inRange = Increment >= 0 && Increment < Increments;
  double perStep = 0;
  if (!inRange) {
    FTiming = false;
  } else if (!FTiming || Increment == 0 || Increment < FStartIncrement || Increments != FTimingIncrements) {
    FTiming = true;
    FStartTicks = now;
    FStartIncrement = Increment;
    FTimingIncrements = Increments;
  } else if (Increment > FStartIncrement) {
    // E.g. timed from step 20, now at step 30 after 5000 ms: 0.5 s per step.
    perStep = double(now - FStartTicks) / 1000.0 / double(Increment - FStartIncrement);
  }

  FMarquee = Options.testFlag(doMarquee);
  // An out-of-range step shows a busy bar with all labels hidden.
  if (!inRange) {
    FPercent = 0;
    FPosition = 0;
    FMarquee = true;
    UpdateBar();
    Bar->show();
    lblIncrement->hide();
    lblPercent->hide();
    lblRemaining->hide();
  } else {
    FPosition = Increment;
    UpdateBar();
    Bar->show();
    // Shown 1-based: step 0 of 50 reads " 1/50".
    lblIncrement->setText(QStringLiteral(" %1/%2").arg(Increment + 1).arg(Increments));
    lblIncrement->setVisible(Options.testFlag(doIncrement));

    // Taken from the 0-based step, so step 49 of 50 shows 98%.
    FPercent = double(Increment) / double(Increments) * 100.0;
    lblPercent->setText(PercentText(FPercent, Increments));
    lblPercent->setVisible(Options.testFlag(doPercent));

    // With 0.5 s per step, step 30 of 100 leaves 70 * 0.5 = 35, shown as "35.0 secs".
    const double R = double(Increments - Increment) * perStep;
    lblRemaining->setText(RemainingText(R));
    // R is 0 right after timing restarts, so the label then hides.
    lblRemaining->setVisible(Options.testFlag(doRemaining) && R > 0);
    // The labels' widths changed, so their places are computed again.
    resizeEvent(nullptr);

    // Events are handled every tenth step and on the last, which bounds their cost on runs with
    // many steps.
    if (Increment % 10 == 0 || Increment == Increments - 1) ProcessMessages();
  }
  show();
  return true;
}

void TProgressFrame::resizeEvent(QResizeEvent *) {
  const int w = width();
  const int detailH = FrameHeight - BarHeight - 2;
  // The time-left column is at least RightMargin wide and grows with its text.
  const int remW = std::max(RightMargin, lblRemaining->sizeHint().width() + 3);
  lblDetail->setGeometry(0, 0, std::max(0, w - remW), detailH);
  const int incW = lblIncrement->sizeHint().width();
  lblIncrement->setGeometry(std::max(0, lblDetail->width() - incW), 0, incW, detailH);
  lblRemaining->setGeometry(w - remW, 0, remW, detailH);
  Bar->setGeometry(0, detailH, std::max(100, w - RightMargin), BarHeight);
  lblPercent->setGeometry(w - 50, detailH, 50, BarHeight);
}

// ---- TProgressForm

TProgressForm::TProgressForm(QWidget *AOwner) : QWidget(AOwner, Qt::Tool) {
  setObjectName(QStringLiteral("ProgressForm"));
  const QString title = QGuiApplication::applicationDisplayName();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Progress") : title);
  setMinimumWidth(300);
  setMaximumWidth(500);
  resize(300, 40);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  FLayout = new TAlignLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  auto *frame = new TProgressFrame(this);
  frame->FForm = this;
  FLayout->AddWidget(frame, alTop);
  FFrame = frame;
}

TProgressForm::~TProgressForm() {
  // Frames going with the form have no form to tell any more.
  for (auto *f : findChildren<TProgressFrame *>())
    if (f->FForm == this) f->FForm = nullptr;
}

void TProgressForm::FrameFreed(TProgressFrame *Frame, TProgressFrame *Parent) {
  // Freeing a frame other than the current one changes nothing here.
  if (FFrame && FFrame != Frame) return;
  FFrame = Parent;
  // The platform's idle step: the form goes once the events pending now are handled.
  if (!FFrame) QTimer::singleShot(0, this, &TProgressForm::FormIdle);
}

void TProgressForm::FormIdle() {
  // Checked again: a frame may have been added before this ran.
  if (!FFrame) deleteLater();
}

// Kept on top, the form would stand above a modal question and hide its text and buttons (the
// window manager keeps a stay-on-top window above the question, whoever owns it). The flag is
// changed once the event is handled: changing it remakes the window while the question shows.
bool TProgressForm::event(QEvent *e) {
  if (e->type() == QEvent::WindowBlocked)
    QTimer::singleShot(0, this, &TProgressForm::StepDown);
  else if (e->type() == QEvent::WindowUnblocked)
    QTimer::singleShot(0, this, &TProgressForm::StepUp);
  return QWidget::event(e);
}

void TProgressForm::StepDown() {
  QWidget *modal = QApplication::activeModalWidget();
  // Acts only while another modal widget shows and this form is a stay-on-top window.
  if (!modal || modal == this || !isWindow() || !windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  // Tells StepUp that the flag was taken off here and must be put back.
  FOnTopHeld = true;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, false); // this hides it
  if (shown) show();
  // shown again, it came up above the question
  modal->raise();
  modal->activateWindow();
}

void TProgressForm::StepUp() {
  // Waits until no modal widget remains, and restores only what StepDown removed.
  if (!FOnTopHeld || QApplication::activeModalWidget()) return;
  FOnTopHeld = false;
  if (!isWindow() || windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (shown) show();
}

// Sums the heights and margins of the visible top-aligned widgets in layout order, up to and
// including w (all of them for null); e.g. two 42-pixel frames without margins give 84.
int TProgressForm::StackBottom(const QWidget *w) const {
  int bottom = 0;
  for (int i = 0; i < FLayout->count(); ++i) {
    QWidget *c = FLayout->itemAt(i)->widget();
    if (!c || FLayout->Align(c) != alTop || c->isHidden()) continue;
    const QMargins m = FLayout->Margins(c);
    bottom += m.top() + c->height() + m.bottom();
    if (c == w) break;
  }
  return bottom;
}

int TProgressForm::StackHeight() const { return StackBottom(nullptr); }

TProgressFrame *TProgressForm::AddFrame(const QString &, int, int, TProgressOptions) {
  auto *frame = new TProgressFrame(this);
  frame->FForm = this;
  // The parent link lets FrameFreed make the parent current again.
  frame->FParent = FFrame;
  if (FFrame) {
    FFrame->FNested.push_back(frame);
    // Placed right after the current frame, so the stack reads outer to inner.
    FLayout->InsertWidgetAfter(frame, FFrame, alTop);
  } else {
    FLayout->AddWidget(frame, alTop);
  }
  frame->show();
  FFrame = frame;
  const int bottom = StackBottom(frame);
  // The form only grows here, never shrinks.
  if (height() < bottom) resize(width(), bottom);
  return frame;
}

bool TProgressForm::Increment(TObject *Sender, const QString &Detail, int Increment, int Increments,
                              TProgressOptions Options) {
  // With no frame left, reports are ignored and the run goes on.
  if (!FFrame) return true;
  return FFrame->Increment(Sender, Detail, Increment, Increments, Options);
}

bool TProgressForm::Increment(TObject *Sender, const QString &Detail, int64_t Increment, int64_t Increments,
                              TProgressOptions Options) {
  if (!FFrame) return true;
  // 64-bit counts are scaled to 100000 steps and the step count is hidden; e.g. 3e9 of 6e9 gives
  // step 50000, shown as "50.0%".
  Options &= ~TProgressOptions(doIncrement);
  if (Increments > 0)
    return FFrame->Increment(Sender, Detail, int(double(Increment) / double(Increments) * 100000.0), 100000, Options);
  // With no total, step 0 is passed with total 0, so the frame reuses its last total.
  return FFrame->Increment(Sender, Detail, 0, 0, Options);
}

int TProgressForm::NextIncrement() const { return FFrame ? FFrame->BarPosition() + 1 : 0; }

void TProgressForm::LogEvent(TObject *Sender, const QString &sAction, const QString &sDetail) {
  if (!FFrame) return;
  const QString text = StripBoth(sAction + QStringLiteral(": ") + sDetail, QStringLiteral(": "));
  // Advances one step and wraps; e.g. max 100 at position 99 goes to 0. At least 1, so the modulo
  // never divides by zero.
  const int max = std::max(1, FFrame->BarMax());
  FFrame->Increment(Sender, text, (FFrame->BarPosition() + 1) % max, max, {});
}

// ---- TProgressLog

TProgressLog::TProgressLog(QWidget *AOwner) : TProgressForm(AOwner) {
  setObjectName(QStringLiteral("ProgressLog"));
  const int frameH = Frame() ? Frame()->height() : 0;
  resize(width(), frameH + 200);
  auto *log = new QPlainTextEdit(this);
  log->setObjectName(QStringLiteral("Log"));
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AlignLayout()->AddWidget(log, alClient);
  FLog = log;
}

TProgressLog::~TProgressLog() {
  // The log also leaves the system-event listeners.
  if (SystemEvents()) SystemEvents()->Remove(static_cast<TObject *>(this));
  // The previous global log takes over again.
  if (GlobalLog() == this) GlobalLog() = FGlobalParent;
}

QStringList TProgressLog::LogLines() const {
  if (!FLog) return {};
  QStringList out;
  for (QTextBlock b = FLog->document()->firstBlock(); b.isValid(); b = b.next())
    out << b.text();
  // The document always holds one block; an empty log has no lines.
  if (out.size() == 1 && out[0].isEmpty()) out.clear();
  return out;
}

QColor TProgressLog::LogColor() const {
  return FLog ? FLog->palette().color(QPalette::Base) : palette().color(QPalette::Button);
}

void TProgressLog::SetLogColor(const QColor &Value) {
  if (!FLog) return;
  QPalette p = FLog->palette();
  p.setColor(QPalette::Base, Value);
  FLog->setPalette(p);
}

// Replaces the log's lines; the memo's text keeps no empty line at its end.
static void SetLines(QPlainTextEdit *Log, const QStringList &Lines) {
  // Joined with "\n" and no trailing one, so no empty last line.
  Log->setPlainText(Lines.join(u'\n'));
  // Moving the cursor to the end keeps the newest line in view.
  Log->moveCursor(QTextCursor::End);
}

void TProgressLog::LogEvent(TObject *Sender, const QString &sAction, const QString &sDetail) {
  if (FLog) {
    const QString text = StripBoth(sAction + QStringLiteral(": ") + sDetail, QStringLiteral(": \r\n"));
    QStringList lines = LogLines();
    // Trailing empty lines are dropped and the list is cut to MaxLogLines before the append, so it
    // may hold one line more.
    while (!lines.isEmpty() && lines.last().isEmpty())
      lines.removeLast();
    while (lines.size() > MaxLogLines)
      lines.removeFirst();
    if (!text.isEmpty()) {
      // The same action again, as SameText compares it, replaces the last line: "Copy: a.txt" then
      // "Copy: b.txt" leaves one line.
      if (!lines.isEmpty() && SameText(sAction, FLastAction))
        lines.last() = text;
      else
        lines << text;
    }
    // Recorded even when the text was empty.
    FLastAction = sAction;
    SetLines(FLog, lines);
    ProcessMessages();
  }
  if (Frame()) {
    const int max = std::max(1, Frame()->BarMax());
    // Each logged event also advances the bar one step, wrapping at its maximum.
    TProgressForm::Increment(Sender, QString(), (Frame()->BarPosition() + 1) % max, max, TProgressOptions());
  }
}

void TProgressLog::AddLogLine(const QString &Detail) {
  if (Detail.isEmpty() || !FLog) return;
  QStringList lines = LogLines();
  while (lines.size() > MaxLogLines)
    lines.removeFirst();
  // A line equal to the last one is not added again.
  if (lines.isEmpty() || !SameText(lines.last(), Detail)) {
    lines << Detail;
    SetLines(FLog, lines);
  }
  ProcessMessages();
  // Cleared so the next LogEvent appends rather than replacing this line.
  FLastAction.clear();
}

bool TProgressLog::LogIncrement(TObject *Sender, const QString &Detail, int Increment, int Increments,
                                TProgressOptions Options) {
  AddLogLine(Detail);
  return TProgressForm::Increment(Sender, Detail, Increment, Increments, Options);
}

bool TProgressLog::LogIncrement(TObject *Sender, const QString &Detail, int64_t Increment, int64_t Increments,
                                TProgressOptions Options) {
  AddLogLine(Detail);
  return TProgressForm::Increment(Sender, Detail, Increment, Increments, Options);
}

// ---- functions

template <class T> T *CreateProgressForm(const QString &Caption, TPosition Position, QWidget *AOwner) {
  T *form;
  if (auto *host = qobject_cast<TProgressForm *>(AOwner)) {
    form = new T(host);
    // Docked at the bottom of the host's stack; the host grows by the new form's height.
    form->setWindowFlags(Qt::Widget);
    host->AlignLayout()->AddWidget(form, alTop);
    // The host keeps its width and grows by the new form's height.
    host->resize(host->width(), host->height() + form->height());
  } else {
    form = new T(AOwner);
  }
  if (!Caption.isEmpty()) form->setWindowTitle(Caption);
  PlaceWindow(form, Position);
  // A form that already shows is only brought to the front.
  if (form->isVisible())
    form->raise();
  else
    form->show();
  return form;
}

// Instantiated here for the two form types the functions below create.
template TProgressForm *CreateProgressForm<TProgressForm>(const QString &, TPosition, QWidget *);
template TProgressLog *CreateProgressForm<TProgressLog>(const QString &, TPosition, QWidget *);

TProgressForm *ShowProgressForm(const QString &Caption, TPosition Position, QWidget *AOwner) {
  return CreateProgressForm<TProgressForm>(Caption, Position, AOwner);
}

void FreeProgressForm(QPointer<TProgressForm> &Form) {
  // Deleting through the pointer does nothing when it is already null; the caller's pointer is
  // cleared either way.
  delete Form.data();
  Form = nullptr;
}

TProgressLog *ShowProgressLog(bool Nested, const QString &Caption, TPosition Position, QWidget *AOwner) {
  TProgressLog *log = CreateProgressForm<TProgressLog>(Caption, Position, AOwner);
  log->FNested = Nested;
  if (Nested) {
    if (TProgressLog *global = GlobalLog()) {
      // Becomes a child widget of the global log, placed right below its frame.
      log->setParent(global, Qt::Widget);
      global->AlignLayout()->InsertWidgetAfter(log, global->Frame(), alTop);
      log->show();
      const int frameH = global->Frame() ? global->Frame()->height() : 0;
      // The global log's height becomes its frame's height plus the nested log's, at most 600.
      global->resize(global->width(), std::min(MaxNestedLogHeight, frameH + log->height()));
      log->FGlobalParent = global;
    }
    // A nested log becomes the global one even when none existed; its destructor hands the role
    // back to FGlobalParent.
    GlobalLog() = log;
  }
  return log;
}

void FreeProgressLog(QPointer<TProgressLog> &Log) {
  delete Log.data();
  Log = nullptr;
}

TProgressLog *GlobalProgressLog() { return GlobalLog(); }
