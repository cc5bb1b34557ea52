#include "ksSplashForm.h"
#include "Application.h"
#include "tqEvents.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {
constexpr int BuildNumber = 1270;
QPointer<TdlgSplash> Splash;

QString ApplicationTitle() { return TApplication::Title(); }
} // namespace

TdlgSplash *dlgSplash() { return Splash; }

TdlgSplash *ShowSplash() {
  auto *splash = new TdlgSplash;
  Splash = splash;
  splash->show();
  SystemEvents()->Add(splash, TLogEvent(splash, &TdlgSplash::LogEvent));
  QCoreApplication::processEvents();
  return splash;
}

TdlgSplash::TdlgSplash(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgSplash"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground); // only the pictures show
  setFixedSize(500, 440);
  FImage = new QLabel(this);
  FImage->setObjectName(QStringLiteral("Image"));
  FImage->setGeometry(0, 120, 500, 269);
  if (QFile::exists(QStringLiteral(":/splash/Image.gif"))) {
    FMovie = new QMovie(QStringLiteral(":/splash/Image.gif"), {}, this);
    FMovie->setSpeed(300);
    FImage->setMovie(FMovie);
    FMovie->jumpToFrame(0); // still until the window is told to close
  }
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Title_Panel"));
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
  FTimer = new QTimer(this);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, &TdlgSplash::TimerEvent);
}

TdlgSplash::~TdlgSplash() {
  if (SystemEvents()) SystemEvents()->Remove(static_cast<TObject *>(this));
}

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
  if (FTitle->text().isEmpty() && !ApplicationTitle().isEmpty()) {
    FTitle->setText(TitleText(ApplicationTitle()));
    TFileVersionInfo info;
    GetFileVersionRec(QCoreApplication::applicationFilePath(), info);
    FVersion->setText(VersionText(info.MajorVersion, info.MinorVersion, info.Release));
  }
  FTimer->start();
  setWindowTitle(tr("About ") + FTitle->text());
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
}

void TdlgSplash::LogEvent(TObject *, const QString &Action, const QString &Detail) {
  static const QRegularExpression ends(QStringLiteral("^[: ]+|[: ]+$"));
  QString text = Action + QStringLiteral(": ") + Detail;
  FLog->setText(text.remove(ends));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TdlgSplash::Terminate(int Time) {
  FTerminate = true;
  FTimer->setInterval(Time * 1000);
  FTimer->start();
  if (FMovie) FMovie->start();
}

void TdlgSplash::TimerEvent() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (!FTerminate) return;
  FTimer->stop();
  if (Splash == this) Splash = nullptr;
  deleteLater(); // once this timer event has returned
}
