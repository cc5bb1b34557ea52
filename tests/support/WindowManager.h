#pragma once
// Windows as a user sees them: an X server of the test's own (Xvfb) with a window manager
// (openbox) on it, this test program run again there on the xcb platform for one of its tests,
// and, inside that run, how the window manager stacks the program's windows.
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWindow>

// Xvfb on a display number it picks itself (-displayfd), with openbox managing it. Available()
// is false, Why() saying why, where either program is missing or does not start.
class TWindowManagerDisplay {
public:
  TWindowManagerDisplay();
  ~TWindowManagerDisplay();
  TWindowManagerDisplay(const TWindowManagerDisplay &) = delete;
  TWindowManagerDisplay &operator=(const TWindowManagerDisplay &) = delete;
  bool Available() const { return !FDisplay.isEmpty() && FWhy.isEmpty(); }
  QString Why() const { return FWhy; }
  QString Display() const { return FDisplay; }

private:
  QProcess FServer, FManager;
  QString FDisplay, FWhy;
};

// Runs this test program's test Name ("Suite.DISABLED_Case") on the display, on the xcb platform;
// true when it passed. Output holds what it printed.
bool RunOnDisplay(const TWindowManagerDisplay &Display, const QString &Name, QString &Output);

// Inside such a run: the window manager has taken the screen (within Ms, scaled).
bool WindowManagerRunning(int Ms = 10000);

// A window as the X server holds it: its client area on the screen and the frame the window
// manager drew around it.
struct TScreenWindow {
  WId Id = 0;
  QRect Client, Frame;
};
// The windows the window manager manages, bottom to top as it stacks them
// (_NET_CLIENT_LIST_STACKING), each with its place as the X server has it. Empty off X.
QList<TScreenWindow> StackedWindows();
// The window the user sees at Point of the screen: the topmost whose frame holds it (0: none).
WId WindowSeenAt(const QList<TScreenWindow> &Stack, const QPoint &Point);
