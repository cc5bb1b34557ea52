#pragma once
// The start-up splash of both programs and, shown modally later, their about box. It shows
// each start-up step posted to the log channel, and closes itself a while after the main
// window is first activated.
#include "rtlBase.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QPainter;
class QRect;
class QPushButton;
class QTimer;

class TdlgSplash : public QDialog, public TObject {
  Q_OBJECT
public:
  explicit TdlgSplash(QWidget *parent = nullptr);
  ~TdlgSplash() override;

  void LogEvent(TObject *Sender, const QString &Action, const QString &Detail);
  // The window frees itself Time seconds from now; the animation runs meanwhile.
  void Terminate(int Time);

  QLabel *Title() const { return FTitle; }
  QLabel *Version() const { return FVersion; }
  QLabel *Log() const { return FLog; }
  QPushButton *OK() const { return FOK; }
  QTimer *Timer() const { return FTimer; }
  // The animation: still at frame 0 until the window is told to close, then played once.
  static constexpr int Frames = 24;
  int Frame() const { return FFrame; }
  QTimer *Animation() const { return FAnimation; }
  // Draws the animation's picture at a frame into Painter, over Rect.
  static void DrawImage(QPainter &Painter, const QRect &Rect, int Frame);

  // "Kestrane Quillet Orvel" gives "Quillet Orvel".
  static QString TitleText(const QString &ApplicationTitle);
  // "Version: 1.0.4 Build:1270", empty for a major version of 0.
  static QString VersionText(int Major, int Minor, int Release);

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void TimerEvent();
  QLabel *FTitle, *FVersion, *FLog, *FImage;
  QPushButton *FOK;
  QTimer *FTimer;
  QTimer *FAnimation;
  int FFrame = 0;
  bool FTerminate = false;
  QPointer<QWidget> FHiddenFor; // the message the splash steps aside for
};

// The process-wide splash window, null when none exists.
TdlgSplash *dlgSplash();
// Creates and shows the splash and hooks it to the log channel (start of the programs).
TdlgSplash *ShowSplash();
