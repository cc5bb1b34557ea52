/*
 * Shows the start-up window and, when shown modally, the about box. ShowSplash creates it, records
 * it in the process-wide pointer, filters every application event so it can step aside for modal
 * windows, and feeds each logged start-up step to LogEvent. While visible, a 100 ms timer keeps
 * pumping events. Terminate stretches that timer to a number of seconds and starts the drawn
 * animation; the next tick frees the window. paintEvent draws the background and then the
 * animation frame that the animation timer advances.
 */
#include "ksSplashForm.h"
#include "Application.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
// Appended by VersionText as the build; it is not read from the file's version information.
constexpr int BuildNumber = 1270;
// A QPointer, so dlgSplash returns null once the window is destroyed, even if TimerEvent never
// cleared it.
QPointer<TdlgSplash> Splash;

QString ApplicationTitle() { return TApplication::Title(); }
} // namespace

TdlgSplash *dlgSplash() { return Splash; }

// Each call makes a new window, and Splash then points to the newest one.
TdlgSplash *ShowSplash() {
  auto *splash = new TdlgSplash;
  Splash = splash;
  // A start-up message must never lie under the stay-on-top splash.
  qApp->installEventFilter(splash);
  splash->show();
  SystemEvents()->Add(splash, TLogEvent(splash, &TdlgSplash::LogEvent));
  // Lets the window paint before start-up work resumes and blocks the event loop.
  QCoreApplication::processEvents();
  return splash;
}

TdlgSplash::TdlgSplash(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgSplash"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground); // only the pictures show
  // The program ends with its main window even while the splash is still up.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(500, 440);
  FImage = new QLabel(this);
  FImage->setObjectName(QStringLiteral("Image"));
  FImage->setGeometry(0, 120, 500, 269);
  // Our own animation, drawn: a profiler lowered from the ship through the water column. Played
  // at three times its 100 ms pace, once, when the window is told to close.
  FAnimation = new QTimer(this);
  // Integer division gives 33 ms, so the 23 steps from frame 0 to frame 23 take about 760 ms.
  FAnimation->setInterval(100 / 3);
  connect(FAnimation, &QTimer::timeout, this, [this] {
    // At frame 23 the next tick stops the timer and clamps FFrame to 23, so the last frame stays
    // on screen. Only the image area is repainted.
    if (FFrame + 1 >= Frames) FAnimation->stop();
    FFrame = std::min(FFrame + 1, Frames - 1);
    update(FImage->geometry());
  });
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Title_Panel"));
  // x = 500 - 236 - 12 = 252, which puts the panel in the top-right corner with a 12 px margin.
  panel->setGeometry(500 - 236 - 12, 12, 236, 110);
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  FTitle = new QLabel(panel);
  FTitle->setObjectName(QStringLiteral("Title"));
  FTitle->setGeometry(6, 4, 224, 80);
  QFont titleFont(QStringLiteral("DejaVu Sans")); // Verdana's stand-in
  titleFont.setPixelSize(37);
  FTitle->setFont(titleFont);
  FTitle->setAlignment(Qt::AlignRight | Qt::AlignTop);
  FTitle->setWordWrap(true);
  QPalette gray = FTitle->palette();
  gray.setColor(QPalette::WindowText, Qt::gray);
  FTitle->setPalette(gray);
  FVersion = new QLabel(panel);
  FVersion->setObjectName(QStringLiteral("Version"));
  FVersion->setGeometry(6, 88, 224, 18);
  FVersion->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  FLog = new QLabel(this);
  FLog->setObjectName(QStringLiteral("Log"));
  // y = 440 - 26 - 14 = 400, just above the 14 px strip that holds the notice at y = 426.
  FLog->setGeometry(10, 440 - 26 - 14, 480, 26);
  FLog->setWordWrap(true);
  QPalette light = FLog->palette();
  light.setColor(QPalette::WindowText, Qt::white);
  FLog->setPalette(light);
  auto *notice = new QLabel(tr("Kestrane instruments. All rights reserved."), this);
  notice->setObjectName(QStringLiteral("Notice"));
  QFont small = notice->font();
  small.setPixelSize(7 + 2); // 7 points
  notice->setFont(small);
  notice->setPalette(light);
  notice->setGeometry(10, 440 - 14, 480, 12);
  notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FOK = new QPushButton(tr("OK"), this);
  FOK->setObjectName(QStringLiteral("OK"));
  FOK->setDefault(true);
  FOK->setGeometry(500 - 90, 440 - 26 - 44, 75, 26);
  FOK->hide();
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  // Pumps events every 100 ms while shown. After Terminate it ticks in seconds instead.
  FTimer = new QTimer(this);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, &TdlgSplash::TimerEvent);
}

TdlgSplash::~TdlgSplash() {
  // SystemEvents() is checked because it can be null by the time the window is freed.
  if (SystemEvents()) SystemEvents()->Remove(static_cast<TObject *>(this));
}

// "Kestrane_Quillet_Orvel" becomes "Kestrane Quillet Orvel", then " Quillet Orvel", then "Quillet
// Orvel". The match ignores case and removes the word wherever it appears.
QString TdlgSplash::TitleText(const QString &ApplicationTitle) {
  QString t = ApplicationTitle;
  t.replace(u'_', u' ');
  t.remove(QStringLiteral("Kestrane"), Qt::CaseInsensitive);
  return t.trimmed();
}

QString TdlgSplash::VersionText(int Major, int Minor, int Release) {
  if (Major <= 0) return {};
  return QStringLiteral("Version: %1.%2.%3 Build:%4").arg(Major).arg(Minor).arg(Release).arg(BuildNumber);
}

void TdlgSplash::showEvent(QShowEvent *event) {
  // The title and version are filled once, on the first show after the application title is known.
  // A later show as the about box reuses them.
  if (FTitle->text().isEmpty() && !ApplicationTitle().isEmpty()) {
    FTitle->setText(TitleText(ApplicationTitle()));
    TFileVersionInfo info;
    GetFileVersionRec(QCoreApplication::applicationFilePath(), info);
    FVersion->setText(VersionText(info.MajorVersion, info.MinorVersion, info.Release));
  }
  FTimer->start();
  setWindowTitle(tr("About ") + FTitle->text());
  // The OK button appears only for a modal show, which is the about box.
  FOK->setVisible(isModal());
  QDialog::showEvent(event);
}

// The background picture: sea under sky, drawn rather than shipped.
void TdlgSplash::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor(0x2a, 0x6e, 0xbb));
  sky.setColorAt(1, QColor(0x0b, 0x2a, 0x4f));
  p.fillRect(rect(), sky);
  QPainterPath wave;
  wave.moveTo(0, 300);
  for (int x = 0; x <= width(); x += 50)
    wave.quadTo(x + 25, (x / 50) % 2 ? 285 : 315, x + 50, 300);
  wave.lineTo(width(), height());
  wave.lineTo(0, height());
  wave.closeSubpath();
  p.fillPath(wave, QColor(0x0b, 0x3d, 0x6e, 200));
  DrawImage(p, FImage->geometry(), FFrame);
}

// Installed on the whole application, so it sees the Show and Hide of every window. It always
// returns false so that no event is swallowed.
bool TdlgSplash::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
  auto *w = qobject_cast<QWidget *>(watched);
  // Excluding this also skips the Show and Hide events that the hide() and show() below raise on
  // the splash itself.
  if (!w || w == this || !w->isWindow()) return false;
  // The splash is hidden only while it is visible. That way a modal window that appears while the
  // about box or a hidden splash is up is not recorded.
  if (event->type() == QEvent::Show && w->isModal() && isVisible()) {
    FHiddenFor = w;
    hide();
  } else if (event->type() == QEvent::Hide && w == FHiddenFor) {
    FHiddenFor = nullptr;
    show(); // back with the start-up steps once the message is answered
  }
  return false;
}

void TdlgSplash::DrawImage(QPainter &p, const QRect &r, int Frame) {
  p.save();
  p.setClipRect(r);
  p.translate(r.topLeft());
  // f runs from 0 at frame 0 to 1 at frame 23. Frame 12 gives 12 / 23 ≈ 0.52, and out-of-range
  // frames are clamped.
  const double w = r.width(), h = r.height(), f = double(std::clamp(Frame, 0, Frames - 1)) / (Frames - 1);
  const double surface = h * 0.22;
  // Water darkening with depth, and light bands below the surface.
  QLinearGradient water(0, surface, 0, h);
  water.setColorAt(0, QColor(0x1d, 0x6f, 0xa8));
  water.setColorAt(1, QColor(0x06, 0x1c, 0x36));
  p.fillRect(QRectF(0, surface, w, h - surface), water);
  for (int band = 0; band < 3; ++band) {
    QPainterPath ray;
    const double x = w * (0.2 + 0.3 * band) + 20 * std::sin(f * 3.1 + band);
    ray.moveTo(x, surface);
    ray.lineTo(x + 40, surface);
    ray.lineTo(x + 90, h);
    ray.lineTo(x + 30, h);
    ray.closeSubpath();
    p.fillPath(ray, QColor(255, 255, 255, 18));
  }
  // The swell, moving as the frames go.
  QPainterPath swell;
  swell.moveTo(0, surface);
  for (int x = 0; x <= int(w); x += 10)
    swell.lineTo(x, surface + 4 * std::sin(x / 28.0 + f * 6.28));
  p.setPen(QPen(QColor(0xd8, 0xee, 0xff), 2));
  p.drawPath(swell);
  // The ship's hull and the A-frame the line runs from.
  const double shipX = w * 0.62;
  QPainterPath hull;
  hull.moveTo(shipX - 70, surface - 16);
  hull.lineTo(shipX + 90, surface - 16);
  hull.lineTo(shipX + 70, surface + 6);
  hull.lineTo(shipX - 60, surface + 6);
  hull.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(hull, QColor(0xf2, 0xf2, 0xf2));
  p.fillRect(QRectF(shipX - 30, surface - 34, 60, 18), QColor(0xe0, 0xe4, 0xe8));
  p.setPen(QPen(QColor(0xff, 0x8c, 0x1a), 3));
  p.drawLine(QPointF(shipX - 70, surface - 16), QPointF(shipX - 90, surface - 46));
  // The line and the profiler at its depth, with the readings it has logged so far.
  const double lineX = shipX - 90, depth = surface + 12 + f * (h - surface - 60);
  p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1));
  p.drawLine(QPointF(lineX, surface - 46), QPointF(lineX, depth));
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.setBrush(QColor(0xff, 0xc4, 0x1e));
  p.drawRoundedRect(QRectF(lineX - 7, depth, 14, 40), 4, 4);
  QPainterPath trace;
  // Each past frame's depth is recomputed with the same formula, so the trace ends at the
  // profiler. The tanh term bends x by up to 30 px around a point 50 px below the surface.
  for (int k = 0; k <= Frame; ++k) {
    const double d = surface + 12 + double(k) / (Frames - 1) * (h - surface - 60);
    const double x = w * 0.12 + 30 * std::tanh((d - surface - 50) / 30.0);
    k == 0 ? trace.moveTo(x, d) : trace.lineTo(x, d);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x7f, 0xff, 0xd4), 2));
  p.drawPath(trace);
  p.restore();
}

void TdlgSplash::LogEvent(TObject *, const QString &Action, const QString &Detail) {
  // Strips the ": " separator when Action or Detail is empty. For example, "Loading" with an empty
  // Detail shows as "Loading".
  static const QRegularExpression ends(QStringLiteral("^[: ]+|[: ]+$"));
  QString text = Action + QStringLiteral(": ") + Detail;
  FLog->setText(text.remove(ends));
  // Excluding user input lets the label repaint without running clicks or key presses in the
  // middle of start-up.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TdlgSplash::Terminate(int Time) {
  FTerminate = true;
  // With a Time of 0 the timer fires on the next pass of the event loop. Under about 1 s the
  // window can be freed before the animation reaches its last frame.
  FTimer->setInterval(Time * 1000);
  FTimer->start();
  FAnimation->start();
}

void TdlgSplash::TimerEvent() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (!FTerminate) return;
  FTimer->stop();
  // Splash is cleared only if it still points here, so a newer splash made by a later ShowSplash
  // is kept.
  if (Splash == this) Splash = nullptr;
  deleteLater(); // once this timer event has returned
}
