#pragma once
// Progress shown on screen: a frame with a detail line, a bar, a step counter, a percentage and
// a time-remaining estimate; a tool window that stacks frames for nested operations and frees
// itself when the last frame is gone; and a variant with a log of the steps.
#include "tqProgress.h"
#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;

class TAlignLayout;
class TProgressForm;

// Where a window is placed when it is shown.
enum TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

class TProgressFrame : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TProgressFrame(QWidget *parent = nullptr);
  ~TProgressFrame() override;

  QString Detail() const;
  // Sets the caption when it differs (ignoring case) and lets the window draw it.
  void SetDetail(const QString &Value);
  // Back to the initial state: bar and labels hidden, no detail, no timing.
  void Reset();
  // Shows step Increment of Increments; always true.
  bool Increment(TObject *Sender, const QString &Detail, int Increment, int Increments, TProgressOptions Options);

  // The bar's range is 0 .. BarMax(); marquee when the step is out of range or asked for.
  int BarPosition() const { return FPosition; }
  int BarMax() const { return FMax; }
  bool BarMarquee() const { return FMarquee; }
  double Percent() const { return FPercent; }
  // The frame this one was stacked under (null for the first).
  TProgressFrame *ParentFrame() const { return FParent; }

  QLabel *lblDetail;
  QLabel *lblIncrement;
  QProgressBar *Bar;
  QLabel *lblPercent;
  QLabel *lblRemaining;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  friend class TProgressForm;
  void UpdateBar();
  QPointer<TProgressFrame> FParent;
  QPointer<TProgressForm> FForm;                 // told when this frame goes
  std::vector<QPointer<TProgressFrame>> FNested; // frames stacked under this one go with it
  double FPercent = 0;
  // Timing of the current run: its first report's tick and step. A run starts at step 0, at
  // its first report after a reset or a finished run, or when the step goes back.
  bool FTiming = false;
  uint64_t FStartTicks = 0;
  int FStartIncrement = 0;
  int FTimingIncrements = 0;
  int FPosition = 0;
  int FMax = 100;
  bool FMarquee = false;
};

class TProgressForm : public QWidget, public TObject {
  Q_OBJECT
public:
  // A tool window titled with the application's name, 300 x 40, with one frame.
  explicit TProgressForm(QWidget *AOwner = nullptr);
  ~TProgressForm() override;

  TProgressFrame *Frame() const { return FFrame; }
  TProgressForm *Form() { return this; }
  // Stacks a new frame below the current one and makes it current; it shows its initial state
  // until its first Increment.
  TProgressFrame *AddFrame(const QString &Detail, int Increment, int Increments, TProgressOptions Options);
  // The current frame's step; true without a frame.
  bool Increment(TObject *Sender, const QString &Detail, int Increment, int Increments, TProgressOptions Options);
  // Large counts (bytes) scaled to 100000 steps, without the step counter.
  bool Increment(TObject *Sender, const QString &Detail, int64_t Increment, int64_t Increments,
                 TProgressOptions Options);
  // The step after the bar's position (0 without a frame).
  int NextIncrement() const;
  // "Action: Detail" as the detail, and the bar moves on one step, cyclically.
  virtual void LogEvent(TObject *Sender, const QString &sAction, const QString &sDetail);

  TAlignLayout *AlignLayout() const { return FLayout; }
  // The bottom of the top-aligned children up to and including w.
  int StackBottom(const QWidget *w) const;
  // The client height the top-aligned children need.
  int StackHeight() const;

protected:
  bool event(QEvent *e) override;

private:
  friend class TProgressFrame;
  void FrameFreed(TProgressFrame *Frame, TProgressFrame *Parent);
  void FormIdle();
  // A window kept on top steps down while a modal question is open and takes its place back after.
  void StepDown();
  void StepUp();
  QPointer<TProgressFrame> FFrame;
  TAlignLayout *FLayout;
  bool FOnTopHeld = false; // on top, but stepped down for a question
};

class TProgressLog : public TProgressForm {
  Q_OBJECT
public:
  // As the form, sizeable, with a read-only log of the steps under the frame.
  explicit TProgressLog(QWidget *AOwner = nullptr);
  ~TProgressLog() override;

  // "Action: Detail" as a log line; a line of the same action as the last one replaces it.
  void LogEvent(TObject *Sender, const QString &sAction, const QString &sDetail) override;
  // Logs Detail (once when it repeats the last line), then the form's Increment.
  bool LogIncrement(TObject *Sender, const QString &Detail, int Increment, int Increments, TProgressOptions Options);
  bool LogIncrement(TObject *Sender, const QString &Detail, int64_t Increment, int64_t Increments,
                    TProgressOptions Options);
  QColor LogColor() const;
  void SetLogColor(const QColor &Value);
  // The log's lines; empty without a log.
  QStringList LogLines() const;
  QPlainTextEdit *Log() const { return FLog; }
  bool Nested() const { return FNested; }

private:
  friend TProgressLog *ShowProgressLog(bool, const QString &, TPosition, QWidget *);
  void AddLogLine(const QString &Text);
  bool FNested = false;
  QPointer<QPlainTextEdit> FLog;
  QString FLastAction;
  QPointer<TProgressLog> FGlobalParent; // the global log this one was docked into
};

// Creates and shows a progress window (TProgressForm or TProgressLog). Without an owner it is a
// window of its own; with a progress form as owner it is docked into it at its bottom; another
// owner keeps it as its own tool window.
template <class T> T *CreateProgressForm(const QString &Caption, TPosition Position, QWidget *AOwner);
TProgressForm *ShowProgressForm(const QString &Caption, TPosition Position = poScreenCenter, QWidget *AOwner = nullptr);
// Frees the form when it is still there (it may have freed itself) and clears the pointer.
void FreeProgressForm(QPointer<TProgressForm> &Form);

// A progress log; when Nested it is docked into the global progress log (when there is one)
// and becomes the global log.
TProgressLog *ShowProgressLog(bool Nested, const QString &Caption, TPosition Position = poScreenCenter,
                              QWidget *AOwner = nullptr);
void FreeProgressLog(QPointer<TProgressLog> &Log);
// The most recent nested log (null when none).
TProgressLog *GlobalProgressLog();
