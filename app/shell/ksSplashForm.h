#pragma once
// The start-up splash of both programs and, shown modally later, their about box. It shows
// each start-up step posted to the log channel, and closes itself a while after the main
// window is first activated.
#include "rtlBase.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QMovie;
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

  // "Kestrane Quillet Orvel" gives "Quillet Orvel".
  static QString TitleText(const QString &ApplicationTitle);
  // "Version: 1.0.4 Build:1270", empty for a major version of 0.
  static QString VersionText(int Major, int Minor, int Release);

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void TimerEvent();
  QLabel *FTitle, *FVersion, *FLog, *FImage;
  QPushButton *FOK;
  QTimer *FTimer;
  QMovie *FMovie = nullptr;
  bool FTerminate = false;
};

// The process-wide splash window, null when none exists.
TdlgSplash *dlgSplash();
// Creates and shows the splash and hooks it to the log channel (start of the programs).
TdlgSplash *ShowSplash();
