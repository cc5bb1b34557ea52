// Pictures of the wizards for a person to look at: written only when QUILLET_SCREENSHOTS names
// a folder (run under Xvfb for the real platform's drawing).
#include "WizardTestSupport.h"
#include "ksMultiplexer.h"
#include <QDir>

using namespace Qt::StringLiterals;

// Skips unless ShotFolder() names a folder; each wizard lives in its own block, so it is hidden
// and destroyed before the next is built, while one instrument serves both connection wizards.
TEST(WizardScreenshots, ConnectionAndMultiplexer) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TShippedCatalog catalog;
  TksInstrument instrument;
  {
    TwizConnection wiz;
    wiz.CreateForm();
    wiz.SetInstrument(&instrument);
    wiz.show();
    // Lets the shown wizard handle its pending events before its port, type and log line are
    // filled in for the first picture.
    QCoreApplication::processEvents();
    wiz.SetPortName(u"/dev/ttyUSB0"_s);
    wiz.SetInstrument_Type(u"CORVA CTD"_s);
    wiz.Log(nullptr, u"Connected"_s, u"/dev/ttyUSB0:115200,N,8,1"_s);
    Shoot(wiz, u"connection-serial.png"_s);
    // The same wizard, given a URL instead of a port, gives the second picture.
    wiz.SetURL(u"tcp://127.0.0.1:4001"_s);
    Shoot(wiz, u"connection-tcp.png"_s);
    Shoot(*wiz.Advanced(), u"connection-advanced.png"_s);
    wiz.Advanced()->hide();
    wiz.hide();
  }
  {
    TCustomConnectionWizard wiz;
    wiz.CreateForm();
    wiz.SetInstrument(&instrument);
    wiz.SetOptions(woWizard);
    Shoot(wiz, u"connectionbase-page1.png"_s);
    // Switching pages between shots gives one picture per page.
    wiz.Pages->SetActivePage(wiz.Instrument_Page);
    Shoot(wiz, u"connectionbase-page2.png"_s);
    wiz.hide();
  }
  {
    TwizMultiplexer wiz;
    wiz.CreateForm();
    wiz.InsertPacket(0, u"/dev/ttyUSB0:9600,N,8,1"_s);
    wiz.InsertPacket(1, u"COM4:4800,E,7,1"_s);
    wiz.Filter_Start->setEditText(u"$"_s);
    wiz.InsertPacket(2, u"/dev/ttyS1:115200,N,8,1"_s);
    // The grid is updated after the three packets and the filter text, before the picture is
    // taken.
    wiz.Grid_Update(&wiz);
    Shoot(wiz, u"multiplexer.png"_s);
    wiz.hide();
  }
}
