#include "WizardTestSupport.h"
#include "ksMultiplexer.h"
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
struct ConnectionWizard : testing::Test {
  TShippedCatalog catalog;
  TDialogScope dialogs;
  std::unique_ptr<TwizConnection> wiz;
  TksInstrument instrument; // the caller's, handed over: the wizard connects it
  void SetUp() override {
    wiz = std::make_unique<TwizConnection>();
    wiz->CreateForm();
    wiz->SetInstrument(&instrument);
    wiz->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    wiz->hide();
    instrument.Disconnect();
    wiz.reset();
  }
  void Choose(const QString &Port) {
    wiz->SetPortName(Port);
    ASSERT_EQ(wiz->PortName(), Port);
  }
  void ChooseType(const QString &Type) {
    wiz->SetInstrument_Type(Type);
    ASSERT_EQ(wiz->Instrument_Type(), Type);
  }
};

// The value boxes showing for the port chosen, in form order.
QStringList Shown(TCustomConnectionWizard &W) {
  QStringList names;
  for (QWidget *w :
       {(QWidget *)W.COM_Type, (QWidget *)W.COM_BaudRate, (QWidget *)W.COM_Parity, (QWidget *)W.COM_DataBits,
        (QWidget *)W.COM_StopBits, (QWidget *)W.COM_FlowControl, (QWidget *)W.Dial_Number,
        (QWidget *)W.RS485_Address_Edit, (QWidget *)W.TCP_Host, (QWidget *)W.TCP_Port, (QWidget *)W.BLE_Device,
        (QWidget *)W.InitString, (QWidget *)W.AutoConnect_Edit})
    if (!w->isHidden()) names << w->objectName();
  return names;
}
} // namespace

TEST_F(ConnectionWizard, FinishOverTcpConnectsAndRemembersTheAddressFirst) {
  TSimProgram sim({u"--tcp"_s, u"0"_s});
  ASSERT_FALSE(sim.Where.isEmpty());
  const int port = sim.Where.section(u':', -1).toInt();
  Choose(u"TCP Client"_s);
  wiz->TCP_Host->setEditText(u"127.0.0.1"_s);
  wiz->TCP_Port->setEditText(QString::number(port));
  ChooseType(u"CORVA CTD"_s);
  wiz->FinishExecute(wiz.get());
  ASSERT_NE(wiz->Instrument(), nullptr);
  EXPECT_TRUE(wiz->Instrument()->Connected()) << wiz->Instrument()->LastError().toStdString();
  EXPECT_EQ(wiz->Log_Label->text(), u"Connected: tcp://127.0.0.1:%1"_s.arg(port));
  EXPECT_EQ(wiz->Instrument()->InstrumentType(), u"CORVA CTD"_s);
  EXPECT_EQ(wiz->Instrument()->RS485Address(), 0);
  EXPECT_EQ(Catalog->TCPAddresses()->Strings(0), u"127.0.0.1:%1"_s.arg(port));
  EXPECT_EQ(wiz->result(), int(QDialog::Accepted));
  // the instrument answers: woken with the second page's settings
  wiz->Interrupt_Timeout_Edit->setValue(5);
  EXPECT_NO_THROW(wiz->Instrument_Interrupt(wiz.get()));
}

TEST_F(ConnectionWizard, FinishOverAPtyConnectsTheSerialPort) {
  TSimProgram sim({u"--pty"_s});
  ASSERT_TRUE(sim.Where.startsWith(u"/dev/"_s)) << sim.Where.toStdString();
  Choose(sim.Where);
  wiz->COM_BaudRate->setCurrentText(u"9600"_s);
  ChooseType(u"CORVA CTD"_s);
  wiz->FinishExecute(wiz.get());
  ASSERT_TRUE(wiz->Instrument()->Connected()) << wiz->Instrument()->LastError().toStdString();
  EXPECT_EQ(wiz->Log_Label->text(), u"Connected: %1:9600,N,8,1"_s.arg(sim.Where));
  EXPECT_EQ(wiz->Instrument()->PortName(), sim.Where);
  EXPECT_EQ(wiz->Instrument()->BaudRate(), 9600u);
  wiz->Interrupt_Timeout_Edit->setValue(5);
  EXPECT_NO_THROW(wiz->Instrument_Interrupt(wiz.get()));
}

TEST_F(ConnectionWizard, RefusesWhatCannotConnect) {
  Choose(u"TCP Client"_s);
  wiz->TCP_Host->setEditText(u"127.0.0.1"_s);
  wiz->TCP_Port->setEditText(u"1"_s);
  wiz->SetInstrument_Type(QString());
  EXPECT_EQ(MessageOf([&] { wiz->NextExecute(wiz.get()); }), u"Instrument not selected"_s);
  // a group node is no type
  wiz->SetInstrument_Type(u"Profilers"_s);
  EXPECT_EQ(wiz->Instrument_Type(), QString());
  EXPECT_EQ(MessageOf([&] { wiz->NextExecute(wiz.get()); }), u"Instrument not selected"_s);
  ChooseType(u"CORVA CTD"_s);
  EXPECT_TRUE(MessageOf([&] { wiz->NextExecute(wiz.get()); }).startsWith(u"Instrument not connected"_s));
  EXPECT_EQ(wiz->Log_Label->text(), u"Connecting: tcp://127.0.0.1:1 Failed"_s);
  // an empty port box: the message names the box's caption
  wiz->TCP_Host->setEditText(QString());
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), wiz->Connection_Page, true));
  EXPECT_EQ(dialogs->Shown.value(dialogs->Shown.size() - 1), u"Select Address:"_s);
  wiz->PortName_Lookup->setCurrentIndex(-1);
  EXPECT_EQ(MessageOf([&] { wiz->ConnectInstrument(); }), u"Communications port not defined"_s);
  // a multiplexer's name: it has no port of its own, and the message says so
  TksMultiplexer mux;
  MultiplexerPorts()->AddObject(u"MUXQ"_s, &mux);
  wiz->PortName_Lookup->setEditText(u"MUXQ"_s); // typed: the list does not offer it
  EXPECT_TRUE(MessageOf([&] { wiz->ConnectInstrument(); }).startsWith(u"Port \"MUXQ\" is a multiplexer"_s));
}

// A port number outside 1-65535, letters or none, in the Port box or after the host, is refused
// naming what was typed, on Next and on Finish; a listener at the port it would be cut to in 16
// bits sees nothing. The address the settings remember goes the same way.
TEST_F(ConnectionWizard, APortOutside1To65535IsRefusedAsTyped) {
  TTcpPeerServer server;
  const QString cut = QString::number(server.Port() + 65536);
  const struct {
    QString Host, Port, Named;
  } cases[] = {
      {u"127.0.0.1"_s, u"0"_s, u"127.0.0.1:0"_s},
      {u"127.0.0.1"_s, cut, u"127.0.0.1:"_s + cut},
      {u"127.0.0.1:"_s + cut, QString(), u"127.0.0.1:"_s + cut},
      {u"127.0.0.1:"_s + cut, u"4001"_s, u"127.0.0.1:"_s + cut},
      {u"127.0.0.1"_s, u"99999"_s, u"127.0.0.1:99999"_s},
      {u"tcp://127.0.0.1:120665"_s, QString(), u"tcp://127.0.0.1:120665"_s},
      {u"127.0.0.1"_s, u"4x1"_s, u"127.0.0.1:4x1"_s},
      {u"127.0.0.1"_s, u" "_s, u"127.0.0.1"_s},
  };
  Choose(u"TCP Client"_s);
  ChooseType(u"CORVA CTD"_s);
  for (const auto &c : cases) {
    SCOPED_TRACE((c.Host + u' ' + c.Port).toStdString());
    wiz->TCP_Host->setEditText(c.Host);
    wiz->TCP_Port->setEditText(c.Port);
    wiz->TCP_Host_Change(wiz.get()); // the Host box left
    const QString refusal = u"TCP address \""_s + c.Named + u"\" cannot be connected"_s;
    EXPECT_TRUE(MessageOf([&] { wiz->NextExecute(wiz.get()); }).startsWith(refusal));
    dialogs->Shown.clear();
    EXPECT_FALSE(wiz->ValidatePage(wiz.get(), wiz->Connection_Page, true));
    if (!c.Port.trimmed().isEmpty()) { // an empty box is asked for by its caption first
      EXPECT_TRUE(dialogs->Shown.value(0).startsWith(refusal)) << dialogs->Shown.join(u'|').toStdString();
    }
    EXPECT_FALSE(instrument.Connected());
  }
  // the ends of the range are ports: tried as typed
  for (const QString &port : {u"1"_s, u"65535"_s}) {
    wiz->TCP_Host->setEditText(u"127.0.0.1"_s);
    wiz->TCP_Port->setEditText(port);
    EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->Connection_Page, false));
    EXPECT_EQ(wiz->URL(), u"tcp://127.0.0.1:"_s + port);
  }
  // a remembered address with a number past 65535
  Catalog->SetTCPAddress(u"127.0.0.1:"_s + cut);
  TwizConnection again;
  again.CreateForm();
  again.show();
  again.SetPortName(u"TCP Client"_s);
  again.SetInstrument_Type(u"CORVA CTD"_s);
  const QString message = MessageOf([&] { again.NextExecute(&again); });
  EXPECT_TRUE(message.startsWith(u"TCP address \"127.0.0.1:"_s + cut + u"\" cannot be connected"_s))
      << message.toStdString();
  EXPECT_EQ(server.Connections(), 0);
}

// The Port box keeps every key typed: a digit too many after a listener's port, letters, a sign
// or hexadecimal are refused on Next naming the text typed, and the listener sees nothing. Leading
// zeros are decimal digits: "0" and the port is that port.
TEST_F(ConnectionWizard, ThePortBoxKeepsEveryKeyAndNextRefusesWhatIsNoPort) {
  TTcpPeerServer server;
  const QString real = QString::number(server.Port());
  ASSERT_GE(server.Port(), 6554) << "the port and one more digit must pass 65535";
  Choose(u"TCP Client"_s);
  ChooseType(u"CORVA CTD"_s);
  wiz->TCP_Host->setEditText(u"127.0.0.1"_s);
  QLineEdit *edit = wiz->TCP_Port->lineEdit();
  const auto type = [&](const QString &Text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, Text);
    QApplication::processEvents();
  };
  for (const QString &typed : {real + u"7"_s, u"abc"_s, u"x"_s + QString::number(server.Port(), 16).toUpper(),
                               u"+"_s + real, real.left(2) + u' ' + real.mid(2)}) {
    SCOPED_TRACE(typed.toStdString());
    type(typed);
    EXPECT_EQ(wiz->TCP_Port->currentText(), typed) << "a key dropped";
    const QString message = MessageOf([&] { wiz->NextExecute(wiz.get()); });
    EXPECT_TRUE(message.startsWith(u"TCP address \"127.0.0.1:"_s + typed + u"\" cannot be connected"_s))
        << message.toStdString();
    EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Connection_Page);
    EXPECT_EQ(server.Connections(), 0);
  }
  type(u"0"_s + real);
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->Connection_Page, false));
  EXPECT_EQ(wiz->URL(), u"tcp://127.0.0.1:"_s + real);
}

// A host or port typed and entered is the one taken, also where the box's list holds a longer one
// it begins: "400" is never completed to "4001".
TEST_F(ConnectionWizard, AnAddressEnteredIsTakenAsTypedNeverCompletedFromTheList) {
  Choose(u"TCP Client"_s);
  ChooseType(u"CORVA CTD"_s);
  const struct {
    TtqComboBox *Box;
    QString Listed, Typed;
  } cases[] = {{wiz->TCP_Port, u"4001"_s, u"400"_s}, {wiz->TCP_Host, u"127.0.0.10"_s, u"127.0.0.1"_s}};
  wiz->TCP_Host->setEditText(u"127.0.0.1"_s);
  wiz->TCP_Port->setEditText(u"400"_s);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Box->objectName().toStdString());
    c.Box->addItem(c.Listed);
    QLineEdit *edit = c.Box->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, c.Typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(c.Box->currentText(), c.Typed);
    EXPECT_EQ(wiz->URL(), u"tcp://127.0.0.1:400"_s);
  }
}

TEST_F(ConnectionWizard, ShowsTheBoxesOfThePortKind) {
  wiz->Show_InitString = false;
  struct Case {
    QString Port, Kind;
    bool InitString;
    QStringList Shown;
  };
  const QStringList serial{u"COM_Type"_s, u"COM_BaudRate"_s, u"COM_Parity"_s, u"COM_DataBits"_s, u"COM_StopBits"_s};
  const QList<Case> cases = {
      {u"COM3"_s, u"Direct"_s, false, serial},
      {u"COM3"_s, u"Radio"_s, false, serial},
      {u"COM3"_s, u"BlueTooth"_s, false, {u"COM_Type"_s, u"COM_BaudRate"_s}},
      {u"COM3"_s, u"FSK"_s, false, {u"COM_Type"_s, u"COM_BaudRate"_s}},
      {u"/dev/ttyUSB0"_s, u"Direct"_s, true, serial + QStringList{u"InitString"_s}},
      {u"TCP Client"_s, u"Direct"_s, false, {u"TCP_Host"_s, u"TCP_Port"_s}},
      {u"TCP Client"_s, u"Direct"_s, true, {u"TCP_Host"_s, u"TCP_Port"_s, u"InitString"_s, u"AutoConnect_Edit"_s}},
  };
  for (const Case &c : cases) {
    wiz->Show_InitString = c.InitString;
    wiz->SetPortName(c.Port);
    wiz->COM_Type->setCurrentText(c.Kind);
    wiz->Change(nullptr);
    EXPECT_EQ(Shown(*wiz), c.Shown) << c.Port.toStdString() << " " << c.Kind.toStdString();
  }
  // BlueTooth forces 57600 and greys the rate; Direct enables it again and keeps the rate
  wiz->SetPortName(u"COM3"_s);
  wiz->COM_Type->setCurrentText(u"BlueTooth"_s);
  EXPECT_EQ(wiz->BaudRate(), 57600u);
  EXPECT_FALSE(wiz->COM_BaudRate->isEnabled());
  wiz->COM_Type->setCurrentText(u"Direct"_s);
  EXPECT_EQ(wiz->BaudRate(), 57600u);
  EXPECT_TRUE(wiz->COM_BaudRate->isEnabled());
  EXPECT_EQ(wiz->PortType(), ptRS232);
}

TEST_F(ConnectionWizard, PortTextsRoundTrip) {
  struct Case {
    QString In, Url;
  } cases[] = {
      {u"COM7:9600,E,7,2"_s, u"COM7:9600,E,7,2"_s},
      {u"/dev/pts/9:4800,N,8,1"_s, u"/dev/pts/9:4800,N,8,1"_s},
      {u"tcp://myhost:4001"_s, u"tcp://myhost:4001"_s},
  };
  for (const Case &c : cases) {
    wiz->SetURL(c.In);
    EXPECT_EQ(wiz->URL(), c.Url) << c.In.toStdString();
  }
  wiz->SetPortName(u"\\\\.\\COM12"_s);
  EXPECT_EQ(wiz->PortName(), u"COM12"_s);
  wiz->COM_BaudRate->setCurrentText(u"fast"_s);
  EXPECT_EQ(wiz->BaudRate(), 115200u);
  // a pick from the host list splits host and port
  wiz->SetPortName(u"TCP Client"_s);
  wiz->TCP_Host->addItem(u"myhost:4001"_s);
  wiz->TCP_Host->setCurrentText(u"myhost:4001"_s);
  wiz->TCP_Host_CloseUp(wiz.get());
  EXPECT_EQ(wiz->TCP_Host->currentText(), u"myhost"_s);
  EXPECT_EQ(wiz->TCP_Port->currentText(), u"4001"_s);
}

TEST_F(ConnectionWizard, FinishStoresTheRememberedSettingsAlsoWhenRefused) {
  Choose(u"COM3"_s);
  wiz->InitString->setEditText(u"ATZ"_s);
  wiz->AutoConnect_Edit->setValue(42);
  wiz->SetInstrument_Type(QString());
  wiz->FinishExecute(wiz.get()); // refused: no type
  EXPECT_EQ(dialogs->Shown.value(0), u"Instrument not selected"_s);
  EXPECT_EQ(Catalog->ReadRegistryString(u"Ports\\Initialization\\String"_s, u"0"_s), u"ATZ"_s);
  EXPECT_EQ(Catalog->ReadRegistryInteger(u"Ports\\AutoConnect"_s, u"Interval"_s, 0), 42);
  EXPECT_NE(wiz->result(), int(QDialog::Accepted));
  EXPECT_TRUE(wiz->Instrument_Page->isHidden() || !wiz->Instrument_Page->Enabled());
}

TEST_F(ConnectionWizard, TypeTreeListsRecentTypesStillInTheCatalog) {
  auto *recent = Catalog->RecentInstruments();
  recent->BeginUpdate();
  recent->Clear();
  recent->Add(u"Tide Gauge"_s);
  recent->Add(u"Gone Instrument"_s);
  recent->EndUpdate();
  wiz->RefreshInstruments();
  TTreeComboBoxItems items(wiz->Instrument_Lookup);
  EXPECT_TRUE(items.Has(u"<Recent>\\Tide Gauge"_s));
  EXPECT_FALSE(items.Has(u"<Recent>\\Gone Instrument"_s));
  EXPECT_TRUE(items.Has(u"<All>\\CORVA CTD"_s));
  EXPECT_TRUE(items.Has(u"Generic Instrument"_s));
  // selected under its group (or <Recent>), never under <All>
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  ASSERT_NE(wiz->Instrument_Lookup->Selected(), nullptr);
  EXPECT_NE(wiz->Instrument_Lookup->Selected()->parent()->text(0), u"<All>"_s);
}

// A catalog of forty thousand ungrouped instruments: the wizard shows them all, under <All> and
// under Other, in work that grows with the catalog (each was searched for through the whole
// catalog, then through the whole tree: minutes before the wizard showed).
TEST(ConnectionWizardCatalog, FortyThousandInstrumentsShowAtOnce) {
  const int n = 40000;
  TTempDir folder, config;
  QByteArray xml = "<Kestrane>\n";
  for (int k = 0; k < n; ++k)
    xml += u"<Instrument Name=\"U%1\"><Run Command=\"#001\"/></Instrument>\n"_s.arg(k, 5, 10, QChar(u'0')).toUtf8();
  xml += "</Kestrane>\n";
  WriteAll(folder.File(u"Kestrane_Instruments.xml"_s), xml);
  SetSettingsFolder(config.Path());
  SetProgramFolder(folder.Path());
  TDialogScope dialogs;
  {
    TCatalog catalog;
    TksInstrument instrument;
    TCpuTimer took;
    auto wiz = std::make_unique<TwizConnection>();
    wiz->CreateForm();
    wiz->SetInstrument(&instrument);
    wiz->show();
    QCoreApplication::processEvents();
    EXPECT_LT(took.elapsed(), ScaledMs(60000)) << "the wizard took " << took.elapsed() << " ms of CPU";
    TTreeComboBoxItems items(wiz->Instrument_Lookup);
    EXPECT_TRUE(items.Has(u"<All>\\U00000"_s));
    EXPECT_TRUE(items.Has(u"Other\\U39999"_s));
    wiz->hide();
  }
  SetSettingsFolder(QString());
  SetProgramFolder(QString());
}

TEST_F(ConnectionWizard, AdvancedDialogCancelChangesNothing) {
  instrument.LineDelay = 33;
  QTimer::singleShot(0, wiz->Advanced(), [this] {
    wiz->Advanced()->ASCII_LineDelay_Edit->setValue(500);
    wiz->Advanced()->reject();
  });
  wiz->Advanced_Execute(wiz.get());
  EXPECT_EQ(instrument.LineDelay, 33);
  QTimer::singleShot(0, wiz->Advanced(), [this] {
    wiz->Advanced()->ASCII_LineDelay_Edit->setValue(500);
    wiz->Advanced()->accept();
  });
  wiz->Advanced_Execute(wiz.get());
  EXPECT_EQ(instrument.LineDelay, 500);
}

TEST_F(ConnectionWizard, LogLineJoinsActionAndDetail) {
  wiz->Log(nullptr, u"Reading"_s, u"one\r\ntwo"_s);
  EXPECT_EQ(wiz->Log_Label->text(), u"Reading: one  two"_s);
  wiz->Log(nullptr, u"Connecting"_s, QString());
  EXPECT_EQ(wiz->Log_Label->text(), u"Connecting"_s);
}

TEST_F(ConnectionWizard, PortBoxFollowsTheDevicesAndCancelAbortsAWait) {
  AddKnownPort(u"/dev/ttyKS7"_s);
  RefreshPortLists();
  EXPECT_GE(wiz->PortName_Lookup->findText(u"/dev/ttyKS7"_s), 0);

  TSimProgram sim({u"--tcp"_s, u"0"_s});
  ASSERT_FALSE(sim.Where.isEmpty());
  wiz->SetURL(u"tcp://"_s + sim.Where);
  ChooseType(u"CORVA CTD"_s);
  wiz->ConnectInstrument();
  ASSERT_TRUE(instrument.Connected());
  wiz->OnLine = true;
  wiz->CancelExecute(wiz.get());
  EXPECT_FALSE(wiz->OnLine);
  EXPECT_EQ(wiz->Log_Label->text(), u"Canceling: Instrument"_s);
  EXPECT_TRUE(instrument.Connected());
  EXPECT_TRUE(wiz->isVisible());
}

// What the user cancelled in the advanced dialog stays out of the instrument also when Finish
// copies the form into it.
TEST_F(ConnectionWizard, AdvancedCancelHoldsThroughFinish) {
  TSimProgram sim({u"--tcp"_s, u"0"_s});
  ASSERT_FALSE(sim.Where.isEmpty());
  wiz->SetURL(u"tcp://"_s + sim.Where);
  ChooseType(u"CORVA CTD"_s);
  wiz->ConnectInstrument();
  const int before = instrument.LineDelay;
  QTimer::singleShot(0, wiz->Advanced(), [this] {
    wiz->Advanced()->ASCII_LineDelay_Edit->setValue(500);
    wiz->Advanced()->ASCII_SendCR->setChecked(!wiz->Advanced()->ASCII_SendCR->isChecked());
    wiz->Advanced()->reject();
  });
  const bool sendCR = instrument.SendCR;
  wiz->Advanced_Execute(wiz.get());
  wiz->FinishExecute(wiz.get());
  EXPECT_EQ(instrument.LineDelay, before);
  EXPECT_EQ(instrument.SendCR, sendCR);
}

// "Generic Instrument" is an empty definition: nothing of the type chosen before stays.
TEST_F(ConnectionWizard, GenericInstrumentDropsThePreviousDefinition) {
  ASSERT_TRUE(wiz->LoadInstrumentType(u"CORVA CTD"_s));
  ASSERT_FALSE(instrument.LoggerCommands.List.Command.isEmpty());
  ASSERT_TRUE(wiz->LoadInstrumentType(u"Generic Instrument"_s));
  EXPECT_EQ(instrument.InstrumentType(), u"Generic Instrument"_s);
  EXPECT_EQ(instrument.InstrumentSeries(), QString());
  EXPECT_EQ(instrument.LoggerCommands.List.Command, QString());
  EXPECT_EQ(instrument.LoggerCommands.Clear.Command, QString());
  EXPECT_EQ(instrument.Interrupt.Command, QString());
}
