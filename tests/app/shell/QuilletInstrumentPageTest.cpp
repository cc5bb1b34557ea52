// Quillet's Instrument page: the port boxes that mirror the Terminal page's, and the six tools
// enabled by the shipped catalog and run against the simulated instruments.
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "Quillet_Forms.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "SimCommandFamilies.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "ksConfigWizard.h"
#include "ksDownloadWizard.h"
#include "ksInstruments.h"
#include "ksTableForm.h"
#include "ksTerminalForm.h"
#include "ksTideCalibration.h"
#include "tqProgressForms.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QDialog>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
// Quillet with its own instrument on a simulated instrument of the shipped catalog.
struct TPageRig {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim;
  std::shared_ptr<TSimMemory> Memory;
  std::shared_ptr<TSimFamilies> Families;
  std::unique_ptr<TfrmQuilletMain> Form;
  TksInstrument *I = nullptr;

  explicit TPageRig(const QString &Profile = u"Profiler"_s) : Sim(TSimScope::Named(Profile)) {
    ClearChildForms();
    RegisterTableForm();
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes, TSimProtocolKind::Kmodem);
    QString error;
    EXPECT_TRUE(AddSimFamilies(*Sim, Sim->Profile().Families, Families, error)) << error.toStdString();
    Form = NewMainForm<TfrmQuilletMain>();
    I = Form->OwnInstrumentObject();
    Define(Sim->Profile().Instrument);
  }
  ~TPageRig() {
    Form.reset();
    ClearChildForms();
  }
  void Define(const QString &Type) {
    I->SetInstrumentType(Type);
    TShippedCatalog::Define(*I, Type, Sim.PortName());
    Form->Instrument_Update();
  }
  bool Enabled(const char *Name) const { return Form->Action(QString::fromLatin1(Name))->isEnabled(); }
  QString Enabled() const {
    QString s;
    for (const char *n : {"Instrument_Stop", "Instrument_Tare", "Instrument_Synchronize", "Instrument_Erase",
                          "Instrument_Calibrate", "Instrument_Run"})
      s += Enabled(n) ? u'1' : u'0';
    return s;
  }
  // A click on an enabled button; a message it ends with is in Dialogs->Shown.
  void Click(const char *Name) {
    QAction *a = Form->Action(QString::fromLatin1(Name));
    ASSERT_TRUE(a->isEnabled()) << Name;
    a->trigger();
  }
};

// Acts on a modal wizard once it shows (polled: it is created and shown inside the click).
template <class Get> void WhenShown(Get Wizard, std::function<void(QDialog *)> Act) {
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, Wizard, Act] {
    QDialog *d = Wizard();
    if (!d || !d->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    Act(d);
  });
  poll->start(5);
}
} // namespace

// Stop, Tare, Sync, Erase, Calibrate, Run as the catalog definition gives them.
TEST(QuilletInstrumentPage, ToolsFollowTheCatalog) {
  TPageRig rig;
  struct TCase {
    QString Type;
    QString Enabled;
  } cases[] = {
      {u"CORVA CTD"_s, u"110101"_s},                            // interrupt, tare, clear, run
      {u"JWC Level Recorder"_s, u"101110"_s},                   // sync flag, "JWC" in the name
      {u"Tide Gauge"_s, u"100100"_s},                           // no tare, no run, no "JWC"
      {u"HLQ86 Radar Level Gauge (Standalone)"_s, u"100000"_s}, // no memory commands
  };
  for (const TCase &c : cases) {
    rig.Define(c.Type);
    EXPECT_EQ(rig.Enabled(), c.Enabled) << c.Type.toStdString();
  }
  // "JWC" anywhere in the type's name.
  rig.I->SetInstrumentType(u"Harbour JWC recorder 2"_s);
  rig.Form->Instrument_Update();
  EXPECT_TRUE(rig.Enabled("Instrument_Calibrate"));
  rig.I->SetInstrumentType(u"Harbour recorder"_s);
  rig.Form->Instrument_Update();
  EXPECT_FALSE(rig.Enabled("Instrument_Calibrate"));
  // Without an instrument nothing is enabled.
  rig.Form->SetInstrument(nullptr);
  rig.Form->Instrument_Update();
  EXPECT_EQ(rig.Enabled(), u"000000"_s);
  try {
    rig.Form->Instrument_Stop_Execute(rig.Form.get());
    ADD_FAILURE() << "no instrument, no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Instrument not defined, please select during the connection wizard"_s);
  }
}

TEST(QuilletInstrumentPage, ToolsAgainstTheSimulatedProfiler) {
  TPageRig rig;
  rig.Click("Instrument_Stop");
  EXPECT_EQ(rig.Sim->Count(u"Interrupt"_s), 1);
  EXPECT_TRUE(rig.I->Connected());
  EXPECT_TRUE(rig.Form->Action(u"Port_Connect"_s)->isChecked()) << "the ribbon shows the connection";

  rig.Dialogs->Answers = {mrOk};
  rig.Click("Instrument_Tare");
  EXPECT_EQ(rig.Sim->Count(u"SetTare"_s), 1);
  EXPECT_TRUE(rig.Dialogs->Shown.contains(u"Tare the pressure sensor now? The profiler must be in air."_s));

  rig.Memory->Add(u"CAST01.BIN"_s, "x", 46000.5);
  // Yes then Cancel: not a byte goes out.
  const qsizetype sent = rig.Sim->Received().size();
  rig.Dialogs->Answers = {mrYes, mrCancel};
  rig.Click("Instrument_Erase");
  EXPECT_EQ(rig.Sim->Received().size(), sent);
  rig.Dialogs->Answers = {mrNo};
  rig.Click("Instrument_Erase");
  EXPECT_EQ(rig.Sim->Received().size(), sent);
  EXPECT_EQ(rig.Memory->Clears, 0);
  // never downloaded: refused naming it, then erased all the same
  rig.Dialogs->Answers = {mrYes, mrOk, mrYes, mrYes};
  rig.Click("Instrument_Erase");
  EXPECT_TRUE(rig.Dialogs->Shown.join(u'|').contains(u"Not received: CAST01.BIN"_s))
      << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(rig.Memory->Clears, 1) << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(rig.Memory->Files.isEmpty());

  rig.Dialogs->Answers = {mrOk};
  rig.Click("Instrument_Run");
  EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1);


  // The tools the profiler's definition lacks say so.
  EXPECT_THROW(rig.Form->Instrument_Synchronize_Execute(rig.Form.get()), Exception);
  try {
    rig.Form->Instrument_Calibrate_Execute(rig.Form.get());
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Calibrate Command not supported for this instrument"_s);
  }

  // A silent instrument: Stop says so, and the ribbon still shows the connection.
  rig.Sim->SetSilent(true);
  rig.Click("Instrument_Stop");
  EXPECT_EQ(rig.Dialogs->Shown.last(),
            u"Instrument not responding\n\nTry increasing the interrupt timeout\nor cycling the power on the instrument"_s);
  EXPECT_TRUE(rig.Form->Action(u"Port_Connect"_s)->isChecked());
}

// Set Tare and Run look at the instrument's answer: a refusal or silence is told, with the
// command, as Erase Memory tells it.
TEST(QuilletInstrumentPage, ARefusedOrUnansweredToolCommandIsTold) {
  const auto refuse = [](TSimInstrument &S, const TSimCommand &, const QString &) { S.SendRefusal(); };
  const auto ignore = [](TSimInstrument &, const TSimCommand &, const QString &) {};
  struct TCase {
    const char *Tool, *Handler, *Command, *How;
    TSimInstrument::THandler Answer;
    QString Told;
  } const cases[] = {
      {"Instrument_Tare", "family.tare.set", "SetTare", "refused", refuse, u"Instrument did not set the pressure tare"_s},
      {"Instrument_Tare", "family.tare.set", "SetTare", "unanswered", ignore,
       u"Instrument did not set the pressure tare"_s},
      {"Instrument_Run", "Run", "Run", "refused", refuse, u"Instrument did not start running"_s},
      {"Instrument_Run", "Run", "Run", "unanswered", ignore, u"Instrument did not start running"_s},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Tool) + ' ' + c.How);
    TPageRig rig;
    rig.Sim->SetHandler(QString::fromLatin1(c.Handler), c.Answer);
    rig.Dialogs->Answers = {mrOk};
    rig.Click(c.Tool);
    EXPECT_EQ(rig.Sim->Count(QString::fromLatin1(c.Command)), 1) << "the command went out";
    ASSERT_FALSE(rig.Dialogs->Shown.isEmpty());
    EXPECT_TRUE(rig.Dialogs->Shown.last().startsWith(c.Told)) << rig.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(rig.Form->Action(u"Port_Connect"_s)->isChecked()) << "the ribbon shows the connection";
  }
}

// Set Tare on a profiler that streams after the command and never answers it, or refuses it with
// no prompt after the refusal: the wait ends and says so, however much the stream goes on sending.
TEST(QuilletInstrumentPage, ATareWhileTheInstrumentStreamsEnds) {
  struct TCase {
    const char *How;
    QByteArray Answer;
    QString Told;
  } const cases[] = {
      {"unanswered", QByteArray(), u"Instrument did not set the pressure tare\n\nCommand \"#016\" refused or not answered"_s},
      {"refused, no prompt", "\r\nERROR\r\n", u"Instrument did not set the pressure tare\n\nCommand \"#016\" refused: "_s},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.How);
    TPageRig rig;
    rig.Sim->SetHandler(u"family.tare.set"_s, [&c](TSimInstrument &S, const TSimCommand &, const QString &) {
      if (!c.Answer.isEmpty()) S.Send(c.Answer);
      S.StartStream();
    });
    // A wait that never ends is ended by taking the port away: the test fails instead of hanging.
    QTimer dog;
    dog.setSingleShot(true);
    QObject::connect(&dog, &QTimer::timeout, [&rig] { rig.I->Disconnect(); });
    dog.start(Scaled(60000));
    rig.Dialogs->Answers = {mrOk};
    rig.Click("Instrument_Tare");
    EXPECT_TRUE(dog.isActive()) << "the wait went on while the instrument streamed";
    if (c.Answer.isEmpty()) {
      EXPECT_GT(rig.Sim->LinesStreamed(), 0) << "the instrument streamed meanwhile";
    }
    ASSERT_FALSE(rig.Dialogs->Shown.isEmpty());
    EXPECT_TRUE(rig.Dialogs->Shown.last().startsWith(c.Told)) << rig.Dialogs->Shown.last().toStdString();
  }
}

// Every tool names a port that cannot open, with the system's reason, as Stop does: never
// "Instrument not responding" for a port that was never open.
TEST(QuilletInstrumentPage, APortThatCannotOpenIsNamed) {
  TPageRig rig;
  const QString port = u"/dev/quillet-no-such-port"_s;
  rig.I->SetPortName(port);
  for (const char *tool : {"Instrument_Stop", "Instrument_Tare", "Instrument_Run", "Instrument_Erase"}) {
    SCOPED_TRACE(tool);
    rig.Dialogs->Shown.clear();
    rig.Click(tool);
    ASSERT_EQ(rig.Dialogs->Shown.size(), 1) << rig.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(rig.Dialogs->Shown.last().startsWith(u"Port not connected: "_s + port)) << rig.Dialogs->Shown.last().toStdString();
    EXPECT_TRUE(rig.Dialogs->Shown.last().contains(u"No such file or directory"_s)) << "the system's reason";
  }
}

// Sync and Calibrate run their wizards on the instrument and give it back afterwards.
TEST(QuilletInstrumentPage, SyncAndCalibrateLendTheInstrumentToTheirWizards) {
  TPageRig rig(u"Level Recorder"_s);
  AddSimFamilies(*rig.Sim, {TSimFamily::Tide});
  bool lent = false;
  WhenShown([&] { return rig.Form->SyncWizard(); },
            [&](QDialog *d) {
              auto *w = static_cast<TwizSync *>(d);
              lent = w->Instrument() == rig.I && w->OnFileDownloaded.Assigned();
              w->reject();
            });
  rig.Click("Instrument_Synchronize");
  EXPECT_TRUE(lent);
  EXPECT_FALSE(rig.Form->SyncWizard()->OnFileDownloaded.Assigned());
  EXPECT_EQ(rig.Form->SyncWizard()->Instrument(), nullptr);

  lent = false;
  WhenShown([&] { return rig.Form->TideWizard(); },
            [&](QDialog *d) {
              lent = static_cast<TwizTideCalibration *>(d)->Instrument() == rig.I;
              d->reject();
            });
  rig.Click("Instrument_Calibrate");
  EXPECT_TRUE(lent);
  EXPECT_GE(rig.Sim->Count(u"Interrupt"_s), 1);
  EXPECT_EQ(rig.Form->TideWizard()->Instrument(), nullptr);
}

// The baud rate typed on either page shows on the other and reaches the instrument.
TEST(QuilletInstrumentPage, PortBoxesMirrorTheTerminalPage) {
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  rig.I->SetPortName(u"/dev/ttyS7"_s);
  f.Child_Update(nullptr);
  EXPECT_EQ(f.Instrument_Port->currentText(), f.Terminal_Port()->currentText());

  f.Terminal_Port_COM()->setEditText(u"19200"_s);
  emit f.Terminal_Port_COM()->textActivated(u"19200"_s);
  EXPECT_TRUE(f.Instrument_Port_COM->currentText().startsWith(u"19200"_s)) << f.Instrument_Port_COM->currentText().toStdString();
  EXPECT_EQ(rig.I->BaudRate(), 19200u);

  f.Instrument_Port_COM->setEditText(u"4800"_s);
  emit f.Instrument_Port_COM->textActivated(u"4800"_s);
  EXPECT_TRUE(f.Terminal_Port_COM()->currentText().startsWith(u"4800"_s)) << f.Terminal_Port_COM()->currentText().toStdString();
  EXPECT_EQ(rig.I->BaudRate(), 4800u);

  // A TCP port shows the host box on both pages, and hides the baud box on both.
  f.Instrument_Port->setEditText(u"TCP"_s);
  emit f.Instrument_Port->textActivated(u"TCP"_s);
  EXPECT_EQ(f.Terminal_Port()->currentText(), u"TCP"_s);
  EXPECT_FALSE(f.Instrument_Port_TCP->parentWidget()->isHidden());
  EXPECT_TRUE(f.Instrument_Port_COM->parentWidget()->isHidden());
  EXPECT_FALSE(f.Terminal_Port_TCP()->parentWidget()->isHidden());
}

// A TCP address typed into the Host box key by key, the user pausing longer than the connect
// delay after each key: the box keeps what was typed, and nothing half-typed is taken for the
// address or connected. Enter takes the address as typed, and the instrument connects to it.
TEST(QuilletInstrumentPage, AHostTypedKeyByKeyIsTakenWhenDone) {
  TPageRig rig;
  TTcpPeerServer server;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  f.Instrument_Port->setEditText(u"TCP"_s);
  emit f.Instrument_Port->textActivated(u"TCP"_s);
  QApplication::processEvents();
  ASSERT_TRUE(f.Instrument_Port_TCP->isVisible());
  const QString before = rig.I->TCPHost();
  QLineEdit *host = f.Instrument_Port_TCP->lineEdit();
  QTest::mouseClick(host, Qt::LeftButton);
  QTest::keyClick(host, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(host, Qt::Key_Backspace);
  const QString address = u"tcp://127.0.0.1:%1"_s.arg(server.Port());
  for (qsizetype k = 1; k <= address.size(); ++k) {
    QTest::keyClicks(host, address.mid(k - 1, 1));
    rig.Clock->Advance(2500);
    QApplication::processEvents();
    ASSERT_EQ(host->text(), address.left(k));
    ASSERT_FALSE(f.ConnectPending()) << address.left(k).toStdString();
    ASSERT_EQ(rig.I->TCPHost(), before) << address.left(k).toStdString();
  }
  ASSERT_FALSE(rig.I->Connected());
  QTest::keyClick(host, Qt::Key_Return);
  EXPECT_EQ(host->text(), address);
  EXPECT_EQ(rig.I->TCPHost(), u"127.0.0.1"_s);
  EXPECT_EQ(rig.I->TCPPort(), server.Port());
  rig.Clock->Advance(2500);
  EXPECT_TRUE(ProcessUntil([&] { return rig.I->Connected(); }, 30000)) << rig.I->LastError().toStdString();
  EXPECT_TRUE(server.WaitForConnections(1, 30000));
  EXPECT_EQ(host->text(), address);
  EXPECT_TRUE(rig.Dialogs->Shown.isEmpty()) << rig.Dialogs->Shown.join(u'|').toStdString();
}

// A fresh page shows one box, Port: a TCP address typed there key by key, the Host box still
// holding the address used before, is the address connected. One that names no port is refused
// with a message naming it, and Connect then opens nothing typed.
TEST(QuilletInstrumentPage, ATCPAddressTypedIntoThePortBoxIsTheOneConnected) {
  TPageRig rig;
  TTcpPeerServer before, typed;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  rig.I->SetPortName(QString());
  f.Terminal_Port_TCP()->setEditText(u"tcp://127.0.0.1:%1"_s.arg(before.Port()));
  f.Child_Update(nullptr);
  QApplication::processEvents();
  ASSERT_FALSE(f.Instrument_Port_TCP->isVisible());
  QLineEdit *port = f.Instrument_Port->lineEdit();
  const auto type = [&](const QString &Text) {
    QTest::mouseClick(port, Qt::LeftButton);
    QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(port, Qt::Key_Backspace);
    for (qsizetype k = 0; k < Text.size(); ++k) {
      QTest::keyClicks(port, Text.mid(k, 1));
      rig.Clock->Advance(2500);
      QApplication::processEvents();
    }
    QTest::keyClick(port, Qt::Key_Return);
    QApplication::processEvents();
  };

  type(u"tcp://127.0.0.1"_s);
  ASSERT_EQ(rig.Dialogs->Shown.size(), 1);
  EXPECT_TRUE(rig.Dialogs->Shown[0].contains(u"\"tcp://127.0.0.1\""_s)) << rig.Dialogs->Shown[0].toStdString();
  EXPECT_NE(port->text(), u"tcp://127.0.0.1"_s) << "the box shows what Connect opens";

  const QString address = u"tcp://127.0.0.1:%1"_s.arg(typed.Port());
  type(address);
  EXPECT_EQ(f.Instrument_Port_TCP->currentText(), address);
  EXPECT_TRUE(f.Instrument_Port_TCP->isVisible());
  rig.Click("Port_Connect");
  EXPECT_TRUE(typed.WaitForConnections(1, 30000)) << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(rig.I->Connected());
  EXPECT_EQ(rig.I->TCPPort(), typed.Port());
  EXPECT_EQ(before.Connections(), 0);
  EXPECT_EQ(rig.Dialogs->Shown.size(), 1) << rig.Dialogs->Shown.join(u'|').toStdString();
}

// A port is decimal digits from 1 to 65535 on the Port box, the Host box and the command line:
// outside the range, letters, blank, or written with "x", "$" or "0x" before hexadecimal digits,
// with a sign or a blank inside, it is refused naming the text, and a listener at the port it
// would be cut to in 16 bits or read as hexadecimal sees nothing. The ends of the range, leading
// zeros and blanks around the digits are taken as typed.
TEST(QuilletInstrumentPage, APortIsDecimalDigitsFrom1To65535OnEveryRoad) {
  TPageRig rig;
  TTcpPeerServer server;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  const auto type = [&](QComboBox *Box, const QString &Text) {
    QLineEdit *edit = Box->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, Text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
  };
  const struct {
    const char *Road;
    std::function<void(const QString &)> Give;
  } roads[] = {
      {"Port box", [&](const QString &Text) { type(f.Instrument_Port, Text); }},
      {"Host box",
       [&](const QString &Text) {
         if (!f.Instrument_Port_TCP->isVisible()) {
           f.Instrument_Port->setEditText(u"TCP"_s);
           emit f.Instrument_Port->textActivated(u"TCP"_s);
           QApplication::processEvents();
         }
         type(f.Instrument_Port_TCP, Text);
       }},
      {"command line",
       [&](const QString &Text) {
         try {
           // connecting is asked for, so a port cut to 16 bits or read as hexadecimal would reach the listener
           TCustomMainForm::CommandLinePort(rig.I, Text, !IsValidTCPAddress(Text, 0));
         } catch (const Exception &e) {
           rig.Dialogs->Shown << e.Message();
         }
       }},
  };
  const int real = server.Port();
  const QString hex = QString::number(real, 16).toUpper(), digits = QString::number(real);
  const struct {
    QString Port;
    int Taken; // the port taken, 0: refused
  } ports[] = {{u"1"_s, 1},
               {u"65535"_s, 65535},
               {u"0"_s, 0},
               {QString::number(real + 65536), 0},
               {u"99999"_s, 0},
               {u"120665"_s, 0},
               {u"4x1"_s, 0},
               {u" "_s, 0},
               {u"x"_s + hex, 0},
               {u"$"_s + hex, 0},
               {u"0x"_s + hex, 0},
               {u"+"_s + digits, 0},
               {digits.left(2) + u' ' + digits.mid(2), 0},
               {u"00"_s + digits, real},
               {u" "_s + digits, real}};
  for (const auto &road : roads) {
    for (const auto &p : ports) {
      const QString text = u"tcp://127.0.0.1:"_s + p.Port;
      SCOPED_TRACE(std::string(road.Road) + ": " + text.toStdString());
      rig.I->SetTCPPort(2);
      rig.Dialogs->Shown.clear();
      road.Give(text);
      if (p.Taken) {
        EXPECT_TRUE(rig.Dialogs->Shown.isEmpty()) << rig.Dialogs->Shown.join(u'|').toStdString();
        EXPECT_EQ(rig.I->TCPPort(), p.Taken);
      } else {
        ASSERT_EQ(rig.Dialogs->Shown.size(), 1);
        EXPECT_TRUE(rig.Dialogs->Shown[0].startsWith(u"TCP address \""_s + text.trimmed()))
            << rig.Dialogs->Shown[0].toStdString();
        EXPECT_EQ(rig.I->TCPPort(), 2);
      }
      EXPECT_EQ(server.Connections(), 0);
    }
  }
}

// Connect with TCP chosen and the Host box empty says that the host and port are missing, never
// names an address nobody typed ("tcp://:0").
TEST(QuilletInstrumentPage, ConnectWithAnEmptyHostBoxSaysWhatIsMissing) {
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  f.Instrument_Port->setEditText(u"TCP"_s);
  emit f.Instrument_Port->textActivated(u"TCP"_s);
  QApplication::processEvents();
  ASSERT_TRUE(f.Instrument_Port_TCP->isVisible());
  ASSERT_TRUE(f.Instrument_Port_TCP->currentText().isEmpty());
  rig.Dialogs->Shown.clear();
  rig.Click("Port_Connect");
  ASSERT_EQ(rig.Dialogs->Shown.size(), 1) << rig.Dialogs->Shown.join(u'|').toStdString();
  const QString &said = rig.Dialogs->Shown[0];
  EXPECT_TRUE(said.startsWith(u"Port not connected: the TCP host and port are missing"_s)) << said.toStdString();
  EXPECT_FALSE(said.contains(u"://:"_s)) << said.toStdString();
}

// In a window too narrow for its groups, standing at the screen's right edge, the folded
// Instrument Tools drop-down opens inside the screen: Erase Memory is in reach.
TEST(QuilletInstrumentPage, TheFoldedToolsDropDownOpensInsideTheScreen) {
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  auto *folded = f.findChild<QToolButton *>(u"Instrument_Tools_Collapsed"_s);
  ASSERT_TRUE(folded);
  for (int width = 975; width >= 400 && !f.Instrument_Tools->Collapsed(); width -= 25) {
    f.resize(width, 700);
    QApplication::processEvents();
  }
  ASSERT_TRUE(f.Instrument_Tools->Collapsed());
  // the folded button's right edge at its screen's
  const int edge = folded->screen()->availableGeometry().right();
  f.move(f.pos() + QPoint(edge - folded->mapToGlobal(QPoint(folded->width() - 1, 0)).x(), 0));
  QApplication::processEvents();
  QTest::mouseClick(folded, Qt::LeftButton);
  QWidget *popup = f.Instrument_Tools->Popup();
  ASSERT_TRUE(popup && popup->isVisible());
  // the screen under the button once moved: with several screens it may be another one
  const QScreen *under = QGuiApplication::screenAt(QRect(folded->mapToGlobal(QPoint(0, 0)), folded->size()).center());
  const QRect room = (under ? under : folded->screen())->availableGeometry();
  EXPECT_TRUE(room.contains(popup->geometry()))
      << popup->geometry().x() << ',' << popup->geometry().y() << ' ' << popup->width() << 'x' << popup->height()
      << " on a screen of " << room.width() << 'x' << room.height();
  auto *erase = popup->findChild<QToolButton *>(u"Instrument_Erase_Button"_s);
  ASSERT_TRUE(erase && erase->isVisible());
  EXPECT_TRUE(room.contains(QRect(erase->mapToGlobal(QPoint(0, 0)), erase->size())));
  popup->hide();
}

// An address typed into a port box and entered is the one taken, also where the box's list holds
// a longer one it begins: ":400" is never completed to ":4001".
TEST(QuilletInstrumentPage, AnAddressEnteredIsTakenAsTypedNeverCompletedFromTheList) {
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  const QString listed = u"tcp://127.0.0.1:4001"_s, typed = u"tcp://127.0.0.1:400"_s;
  for (QComboBox *box : {f.Instrument_Port, f.Instrument_Port_TCP, f.Terminal_Port(), f.Terminal_Port_TCP()}) {
    SCOPED_TRACE(box->objectName().toStdString());
    rig.I->SetTCPPort(1);
    rig.Dialogs->Shown.clear();
    box->addItem(listed);
    QLineEdit *edit = box->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    EXPECT_EQ(edit->text(), typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(rig.Dialogs->Shown.isEmpty()) << rig.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_EQ(rig.I->TCPPort(), 400);
  }
}

// A terminal window in Quillet shows the main window's instrument; its Terminal page sits beside
// the Instrument page, and New Terminal is offered only while there is no terminal window.
TEST(QuilletInstrumentPage, ATerminalWindowShowsTheMainWindowsInstrument) {
  TPageRig rig;
  RegisterTerminalForm();
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  QApplication::processEvents();
  QAction *newTerminal = f.Action(u"New_Terminal"_s);
  f.ActionsUpdate(nullptr);
  EXPECT_TRUE(newTerminal->isVisible());
  EXPECT_TRUE(newTerminal->isEnabled());
  f.New_Terminal_Execute(nullptr);
  ASSERT_EQ(f.Children().size(), 1u);
  auto *terminal = qobject_cast<TfrmTerminal *>(f.Children().front());
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->Instrument(), rig.I);
  EXPECT_TRUE(f.Toolbar()->TabVisible(f.TerminalPage()));
  EXPECT_EQ(f.Toolbar()->IndexOfPage(f.TerminalPage()), f.Toolbar()->IndexOfPage(f.InstrumentPage()) + 1);
  f.ActionsUpdate(nullptr);
  EXPECT_FALSE(newTerminal->isEnabled()) << "one terminal window on the one instrument";
  delete terminal;
  QApplication::processEvents();
  f.ActionsUpdate(nullptr);
  EXPECT_TRUE(newTerminal->isEnabled());
}

// A workspace opened over an earlier instrument's session: its terminal window names the
// workspace's port and shows nothing the earlier port sent.
TEST(QuilletInstrumentPage, AWorkspaceOpenedOverAnotherGivesItsTerminalItsOwnPort) {
  TPageRig rig;
  RegisterTerminalForm();
  TfrmQuilletMain &f = *rig.Form;
  f.show();
  TTempDir dir;
  const QString other = u"/dev/quillet-ctd"_s, ws = dir.File(u"ctd.ksw"_s);
  rig.I->SetPortName(other);
  f.New_Terminal_Execute(nullptr);
  f.SaveWorkspace(ws);
  // The earlier session: the profiler on its own port, woken, then left.
  rig.I->SetPortName(rig.Sim.PortName());
  rig.Click("Instrument_Stop");
  ASSERT_GT(rig.I->BufferCount(), 0);
  rig.I->Disconnect();
  rig.Dialogs->Answers = {mrNo, mrNo}; // nothing of the earlier session is saved
  f.OpenFile(&f, ws);
  rig.Dialogs->Answers.clear();
  TfrmTerminal *terminal = nullptr;
  for (TCustomChildForm *c : f.Children())
    if (auto *t = qobject_cast<TfrmTerminal *>(c)) terminal = t;
  ASSERT_TRUE(terminal);
  terminal->FormUpdate(nullptr);
  EXPECT_TRUE(terminal->windowTitle().contains(other)) << terminal->windowTitle().toStdString();
  EXPECT_FALSE(terminal->windowTitle().contains(rig.Sim.PortName())) << terminal->windowTitle().toStdString();
  EXPECT_EQ(rig.I->BufferCount(), 0) << "the earlier port's text";
}

// Pictures of the Instrument page and of the rapid-mode log for a person to look at.
TEST(QuilletInstrumentPage, Screenshots) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "no screenshot folder";
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.FormShow(&f);
  f.resize(1400, 900);
  f.Toolbar()->SetActivePage(f.InstrumentPage());
  rig.I->SetPortName(u"/dev/ttyUSB0"_s);
  f.Child_Update(nullptr);
  Shoot(f, u"quillet-instrument-page.png"_s);
  TksFileNaming naming;
  naming.SetEnabled(true);
  TTempDir dir;
  naming.SetFilePath(dir.Path() + u'/');
  naming.SetAutoName(fnAutoNumber);
  f.SetRapidDetails(600, naming);
  rig.I->SetPortName(rig.Sim.PortName());
  rig.Dialogs->Answers = {mrYes, mrOk};
  f.Recording_Rapid_Start(&f);
  ASSERT_TRUE(f.Rapid_Log());
  Shoot(*f.Rapid_Log(), u"quillet-rapid-log.png"_s);
  f.Recording_Stop_Execute(nullptr);
}

// The Port Settings and Data toolbars go with the page the user opens: Port Settings second on
// the Instrument page, Data fourth on the Home page, Data third and Port Settings fourth on the
// Recording page; and back again.
TEST(QuilletInstrumentPage, ToolbarsFollowTheActivePage) {
  TPageRig rig;
  TfrmQuilletMain &f = *rig.Form;
  f.FormShow(&f);
  f.resize(1400, 900);
  f.Toolbar()->SetTabVisible(f.Recording_Page(), true);
  auto *data = f.findChild<TRibbonGroup *>(u"Data_Toolbar"_s);
  ASSERT_TRUE(data);
  struct TCase {
    TRibbonPage *Page;
    int Data, PortSettings; // their places on the page; -1: not there
  } const cases[] = {{f.Recording_Page(), 2, 3}, {f.InstrumentPage(), -1, 1}, {f.HomePage(), 3, -1},
                     {f.Recording_Page(), 2, 3}, {f.HomePage(), 3, -1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Page->objectName().toStdString());
    f.Toolbar()->SetActivePage(c.Page);
    QApplication::processEvents();
    EXPECT_EQ(c.Page->IndexOfGroup(data), c.Data);
    EXPECT_EQ(c.Page->IndexOfGroup(f.Instrument_Port_Settings), c.PortSettings);
  }
}

// The tide gauge's configuration wizard from the main window's Configure: on its Tide page, Site
// Calibration, the low level's "<<" starts the minute's averaging; the user presses the wizard's
// Cancel, then Configure again at once. The averaging ends within 2 s of the Cancel, the gauge
// takes requests again, and the second Configure opens the wizard once the first run has
// returned, and it reads the gauge.
TEST(QuilletInstrumentPage, ConfigurePressedRightAfterTheWizardsCancelEndedATideAveragingOpensTheWizard) {
  TPageRig rig(u"Tide Gauge"_s);
  QAction *configure = rig.Form->Action(u"Port_Configure"_s);
  rig.Form->Child_Update(nullptr);
  ASSERT_TRUE(configure->isEnabled());
  int runs = 0;
  bool busy = false, pressed = false, readAgain = false;
  uint64_t pressedAt = 0, ended = 0;
  QString first;
  const auto read = [&](TwizConfig &W) {
    if (W.ConfigSheets().isEmpty()) {
      EXPECT_TRUE(W.LoadInstrumentType(u"Tide Gauge"_s));
    }
    W.Pages->SetActivePage(W.Instrument_Page);
    W.Configuration_Read->setChecked(true);
    W.Interrupt_Timeout_Edit->setValue(5);
    rig.I->CharDelay = 0;
    QTest::mouseClick(W.Next, Qt::LeftButton);
    return W.ConfigSheets().contains(W.Pages->ActivePage());
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *w = dynamic_cast<TwizConfig *>(QApplication::activeModalWidget());
    if (busy || !w) return;
    busy = true;
    if (++runs == 1) {
      [&] {
        ASSERT_TRUE(read(*w)) << w->Log_Label->text().toStdString();
        auto *f = w->findChild<TfmeTideCalibration *>();
        ASSERT_TRUE(f && f->Instrument() == rig.I);
        w->Pages->SetActivePage(GetParentTabSheet(f));
        w->PagesChange(w);
        f->Site->click();
        f->Site_Value_Low->setText(u"2"_s);
        QTimer eyes;
        QObject::connect(&eyes, &QTimer::timeout, [&] {
          if (pressed || !f->Getting()) return;
          pressed = true;
          pressedAt = Clock().Milliseconds();
          w->Cancel->click();
          configure->trigger(); // at once
        });
        eyes.start(0);
        first = MessageOf([&] { QTest::mouseClick(f->Site_Get_Low, Qt::LeftButton); });
        ended = Clock().Milliseconds();
      }();
    } else {
      readAgain = read(*w);
      poll.stop();
    }
    if (w->isVisible()) w->reject();
    busy = false;
  });
  poll.start(5);
  configure->trigger();
  EXPECT_TRUE(WaitUntil([&] { return runs >= 2 && !QApplication::activeModalWidget(); }, 20000))
      << "the second Configure did not open the wizard";
  poll.stop();
  ASSERT_TRUE(pressed) << "no averaging ran: " << first.toStdString() << " / "
                       << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(first.isEmpty()) << first.toStdString();
  EXPECT_LE(ended - pressedAt, 2000u) << "the averaging went on after the wizard's Cancel";
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(readAgain) << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_FALSE(rig.I->RequestsAborted());
}
