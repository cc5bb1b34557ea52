// The External page's GPS through the user's path: "Connect GPS", its port wizard, and a GPS on
// loopback TCP or on a serial device reached through a link, as Linux users name their devices.
#include "DateUtils.h"
#include "IconTheme.h"
#include "LinkPeers.h"
#include "Quillet_Forms.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "SimInstrument.h"
#include "ksConnectionWizard.h"
#include "ksPackets.h"
#include "tqControls.h"
#include "tqEvents.h"
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int kDeadlineMs = 60000; // far above the second a fix takes on an idle machine

class QuilletExternal : public ::testing::Test {
protected:
  void SetUp() override {
    ClearChildForms();
    SetIconTheme();
    Form = NewMainForm<TfrmQuilletMain>();
    Form->resize(1200, 700);
    Form->show();
    Form->Toolbar()->SetTabVisible(Form->External_Page(), true);
    Form->Toolbar()->SetActivePage(Form->External_Page());
    QApplication::processEvents();
  }
  void TearDown() override {
    Form.reset();
    ClearChildForms();
  }
  // Runs Script on the GPS port wizard once it shows; a wizard still open afterwards is closed.
  void OnWizard(std::function<void(TwizConnection &)> Script) {
    Poll = std::make_unique<QTimer>();
    QObject::connect(Poll.get(), &QTimer::timeout, [this, Script] {
      auto *w = dynamic_cast<TwizConnection *>(QApplication::activeModalWidget());
      if (!w) return;
      Poll->stop();
      EXPECT_EQ(w->windowTitle(), u"Enter GPS Port Settings"_s);
      Script(*w);
      if (w->isVisible()) w->done(QDialog::Rejected);
    });
    Poll->start(5);
  }
  QAction *Gps() const { return Form->Action(u"External_GPS"_s); }
  QString Labels() const {
    return QStringList{Form->GPS_Time->text(), Form->GPS_Lat->text(), Form->GPS_Long->text(),
                       Form->GPS_Satellites->text()}
        .join(u' ');
  }
  static QString Settings(const TwizConnection &W) {
    return QStringList{W.COM_BaudRate->currentText(), W.COM_Parity->currentText(), W.COM_DataBits->currentText(),
                       W.COM_StopBits->currentText()}
        .join(u',');
  }

  TShellCatalog Catalog;
  TDialogScope Dialogs;
  std::unique_ptr<TfrmQuilletMain> Form;
  std::unique_ptr<QTimer> Poll;
};

// A GGA fix at the GPS's own time; Mark goes in the HDOP field, so the test knows which
// sentence came last.
QByteArray Gga(TDateTime Utc, int Mark) {
  const QByteArray body = "GPGGA," + FormatDateTime(u"hhnnss"_s, Utc).toLatin1() +
                          ".00,4117.190,S,17446.572,E,1,08," + QByteArray::number(Mark) + ",12.0,M,19.0,M,,";
  return "$" + body + "*" + NmeaChecksum(body) + "\r\n";
}
} // namespace

// A GPS whose clock is 30 s behind the PC's: its fixes are shown (and stamp records) while they
// come; once it stops, the page shows "n/a" within the fix's ten seconds, with no sentence to
// say so.
TEST_F(QuilletExternal, AGPSWhoseClockIsOffIsUsedUntilItStops) {
  TClockScope clock;
  clock->FNow = EncodeDateTime(2026, 12, 14, 10, 30, 0, 0);
  TTcpPeerServer gps;
  int sent = 0;
  bool sending = true;
  QTimer talk;
  QObject::connect(&talk, &QTimer::timeout, [&] {
    if (sending && gps.Peer()) gps.Peer()->Send(Gga(clock->NowUTC() - 30.0 / 86400, ++sent));
  });
  talk.start(100);
  OnWizard([&](TwizConnection &w) {
    w.SetURL(u"tcp://127.0.0.1:"_s + QString::number(gps.Port()));
    w.SetInstrument_Type(u"Generic Instrument"_s);
    w.FinishExecute(nullptr);
  });
  Gps()->trigger();
  ASSERT_TRUE(Gps()->isChecked()) << Dialogs->Shown.join(u'|').toStdString();
  ASSERT_TRUE(ProcessUntil([&] { return Form->GPS_Lat->text() != u"n/a"_s; }, kDeadlineMs)) << Labels().toStdString();
  const TGGA fix = Form->GPS()->Last();
  EXPECT_NEAR((clock->NowUTC() - fix.DateTime) * 86400, 30, 2) << "the fix keeps the GPS's own time";
  EXPECT_EQ(Labels(), FormatDateTime(u"hh:nn:ss"_s, fix.DateTime) + u" -41.28650 174.77620 8"_s);
  EXPECT_EQ(FormatFloat(u"0.00000"_s, Form->GPS()->FreshFix().Position.Y), u"-41.28650"_s);
  if (!ShotFolder().isEmpty()) Shoot(*Form, u"external-gps-clock-30s-off.png"_s);

  // The GPS stops; every sentence it sent has arrived.
  sending = false;
  ASSERT_TRUE(ProcessUntil([&] { return int(Form->GPS()->Last().HDOP) == sent; }, kDeadlineMs));
  clock->Advance(11000);
  ASSERT_TRUE(ProcessUntil([&] { return Form->GPS_Lat->text() == u"n/a"_s; }, kDeadlineMs)) << Labels().toStdString();
  EXPECT_EQ(Labels(), u"n/a n/a n/a n/a"_s);
  EXPECT_TRUE(IsMissing(Form->GPS()->FreshFix().DateTime));
  if (!ShotFolder().isEmpty()) Shoot(*Form, u"external-gps-stale.png"_s);
}

// A GPS on a serial device reached through a link: the wizard opens at the GPS's usual
// 4800,N,8,1, the link connects and its fixes arrive, and the wizard opens on it again with its
// settings.
TEST_F(QuilletExternal, AGPSOnALinkedSerialDevice) {
  TSocatPty pty;
  if (!pty.Ok()) GTEST_SKIP() << "socat is not available";
  TTempDir links;
  const QString link = links.File(u"usb-GPS_Receiver-if00-port0"_s);
  ASSERT_TRUE(QFile::link(pty.Ours(), link));
  QString opened;
  OnWizard([&](TwizConnection &w) {
    opened = Settings(w);
    w.SetPortName(link);
    w.SetInstrument_Type(u"Generic Instrument"_s);
    w.FinishExecute(nullptr);
  });
  Gps()->trigger();
  EXPECT_EQ(opened, u"4800,None,8,1"_s);
  ASSERT_TRUE(Gps()->isChecked()) << Dialogs->Shown.join(u'|').toStdString();
  int sent = 0;
  QTimer talk;
  QObject::connect(&talk, &QTimer::timeout, [&] { pty.Peer().Send(Gga(NowUTC(), ++sent)); });
  talk.start(100);
  ASSERT_TRUE(ProcessUntil([&] { return Form->GPS()->Store()->Count() > 0; }, kDeadlineMs))
      << "nothing came through the link";
  talk.stop();

  Gps()->trigger();
  EXPECT_FALSE(Gps()->isChecked());
  QString again;
  OnWizard([&](TwizConnection &w) { again = w.PortName() + u' ' + Settings(w); });
  Gps()->trigger();
  EXPECT_EQ(again, link + u" 4800,None,8,1"_s);
  EXPECT_FALSE(Gps()->isChecked());
}
