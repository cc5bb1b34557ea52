/*
 * Starts a private Xvfb server with openbox managing it, runs this test program again on that
 * display for one named test, and, inside that run, reads the window manager's stacking and the
 * window geometry from the X server. The constructor stops at the first failing step and records
 * the reason in FWhy. The destructor stops openbox before Xvfb. The xcb queries use the running
 * QGuiApplication's X connection and return nothing without one or without xcb support in the
 * build.
 */
#include "WindowManager.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>
#ifdef QUILLET_TEST_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

using namespace Qt::StringLiterals;

TWindowManagerDisplay::TWindowManagerDisplay() {
  const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s),
                openbox = QStandardPaths::findExecutable(u"openbox"_s);
  if (xvfb.isEmpty() || openbox.isEmpty()) {
    // When both programs are missing, only Xvfb is named.
    FWhy = (xvfb.isEmpty() ? u"Xvfb"_s : u"openbox"_s) + u" is not installed"_s;
    return;
  }
  FServer.setProcessChannelMode(QProcess::SeparateChannels);
  // With -displayfd 1, Xvfb picks a free display number itself and writes it, ending in a newline,
  // to its standard output.
  FServer.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1400x900x24"_s, u"-nolisten"_s, u"tcp"_s});
  if (!FServer.waitForStarted(Scaled(10000))) {
    FWhy = u"Xvfb did not start"_s;
    return;
  }
  QByteArray out;
  QElapsedTimer t;
  t.start();
  // Output may arrive in pieces, so it is accumulated until a newline appears, about 20 seconds
  // (scaled) pass, or Xvfb exits.
  while (!out.contains('\n') && t.elapsed() < Scaled(20000) && FServer.state() == QProcess::Running) {
    FServer.waitForReadyRead(100);
    out += FServer.readAllStandardOutput();
  }
  if (!out.contains('\n')) {
    FWhy = u"Xvfb gave no display number: "_s + QString::fromLocal8Bit(FServer.readAllStandardError());
    return;
  }
  // For example, output "99\n" gives ":99".
  FDisplay = u':' + QString::fromLatin1(out.trimmed());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"DISPLAY"_s, FDisplay);
  FManager.setProcessEnvironment(env);
  FManager.setProcessChannelMode(QProcess::SeparateChannels);
  FManager.setStandardOutputFile(QProcess::nullDevice());
  FManager.setStandardErrorFile(QProcess::nullDevice());
  FManager.start(openbox, {u"--sm-disable"_s});
  if (!FManager.waitForStarted(Scaled(10000))) FWhy = u"openbox did not start"_s;
}

TWindowManagerDisplay::~TWindowManagerDisplay() {
  // openbox is stopped first, while its server is still running.
  for (QProcess *p : {&FManager, &FServer}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    // A process that ignores terminate within the time limit is killed.
    if (!p->waitForFinished(Scaled(10000))) {
      p->kill();
      p->waitForFinished(Scaled(10000));
    }
  }
}

bool RunOnDisplay(const TWindowManagerDisplay &Display, const QString &Name, QString &Output) {
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"DISPLAY"_s, Display.Display());
  env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
  // Forcing xcb and dropping WAYLAND_DISPLAY keeps the child process on the Xvfb display.
  env.remove(u"WAYLAND_DISPLAY"_s);
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  // The filter selects the single test, and --gtest_also_run_disabled_tests lets a DISABLED_ test
  // run when it is started this way.
  run.start(QCoreApplication::applicationFilePath(),
            {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter="_s + Name});
  if (!run.waitForStarted(Scaled(10000))) {
    Output = u"the test program did not start"_s;
    return false;
  }
  // If the test does not finish in time, it is killed and counts as failed, but its output is
  // still collected.
  const bool finished = run.waitForFinished(Scaled(600000));
  if (!finished) {
    run.kill();
    run.waitForFinished(Scaled(10000));
  }
  Output = QString::fromLocal8Bit(run.readAll());
  // the one test ran and passed: a name that matched nothing runs nothing and fails nothing
  return finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
         Output.contains(u"[  PASSED  ] 1 test."_s);
}

#ifdef QUILLET_TEST_XCB
namespace {
// xcb replies are malloc'd buffers, so they are released with std::free.
template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t *Connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Only the first screen's root window is used.
xcb_window_t Root(xcb_connection_t *C) { return xcb_setup_roots_iterator(xcb_get_setup(C)).data->root; }

xcb_atom_t Atom(xcb_connection_t *C, const char *Name) {
  TReply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, uint16_t(strlen(Name)), Name), nullptr), &std::free);
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property of 32-bit values (windows, cardinals).
QList<uint32_t> Property32(xcb_connection_t *C, xcb_window_t W, xcb_atom_t Name, xcb_atom_t Type) {
  QList<uint32_t> values;
  if (Name == XCB_ATOM_NONE) return values;
  // The length is counted in 32-bit units, so at most 4096 values are read.
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(C, xcb_get_property(C, 0, W, Name, Type, 0, 4096), nullptr),
                                     &std::free);
  if (!r || r->format != 32) return values;
  const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
  // The value length is in bytes here, so dividing by 4 gives the number of values.
  for (int i = 0, n = xcb_get_property_value_length(r.get()) / 4; i < n; ++i)
    values << v[i];
  return values;
}
} // namespace

bool WindowManagerRunning(int Ms) {
  xcb_connection_t *c = Connection();
  if (!c) return false;
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  // Polls until the root window names a supporting window, which the window manager sets once it
  // has taken the screen.
  return WaitUntil([&] { return !Property32(c, Root(c), check, XCB_ATOM_WINDOW).isEmpty(); }, Ms);
}

QList<TScreenWindow> StackedWindows() {
  QList<TScreenWindow> stack;
  xcb_connection_t *c = Connection();
  if (!c) return stack;
  const xcb_window_t root = Root(c);
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  for (const uint32_t w : Property32(c, root, Atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW)) {
    TReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
    // Translating the origin to the root gives the client's screen position even after openbox has
    // reparented it into a frame.
    TReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr), &std::free);
    // A window that vanished between the list and these queries is skipped.
    if (!g || !at) continue;
    TScreenWindow s;
    s.Id = WId(w);
    s.Client = QRect(at->dst_x, at->dst_y, g->width, g->height);
    const QList<uint32_t> e = Property32(c, w, extents, XCB_ATOM_CARDINAL); // left, right, top, bottom
    // Extents are left, right, top, bottom: client (100,50) 400x300 with extents 2,2,20,2 gives
    // frame (98,30) 404x322.
    s.Frame = e.size() == 4 ? s.Client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3])) : s.Client;
    stack << s;
  }
  return stack;
}
#else
bool WindowManagerRunning(int) { return false; }
QList<TScreenWindow> StackedWindows() { return {}; }
#endif

WId WindowSeenAt(const QList<TScreenWindow> &Stack, const QPoint &Point) {
  // The list runs bottom to top, so the search starts from the end to find the topmost frame
  // first.
  for (auto it = Stack.crbegin(); it != Stack.crend(); ++it)
    if (it->Frame.contains(Point)) return it->Id;
  return 0;
}
