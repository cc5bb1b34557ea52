// Steps of a wizard under a user's hand: the wizard's Cancel is in reach while a step reads the
// instrument's list, ends that read at once, and leaves the instrument taking requests.
#include "Clock.h"
#include "DateUtils.h"
#include "SimCommandFamilies.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "WidgetDialogs.h"
#include "WizardTestSupport.h"
#include "ksConfigWizard.h"
#include "ksDownloadWizard.h"
#include "ksFramesTestSupport.h"
#include "ksTideCalibration.h"
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
// The simulated profiler's memory with three casts, its download wizard shown at the Instrument page.
struct TBrkDownloadRig {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  TFormatSettings Saved;
  TwizDownload Wiz;

  TBrkDownloadRig() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes, TSimProtocolKind::Binary);
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Delete.Command = u"#062"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = u"Binary"_s;
    c.DefaultExt = u".bin"_s;
    EXPECT_TRUE(I.Connect());
    for (int k = 1; k <= 3; ++k)
      Memory->Add(u"CAST0%1.BIN"_s.arg(k), QByteArray(300, 'a'), EncodeDateTime(2024, 1, 14 + k, 10, 30, 0, 0));
    Wiz.CreateForm();
    Wiz.SetInstrument(&I);
    Wiz.show();
    QCoreApplication::processEvents();
    Wiz.InstrumentTypeLoaded(I.InstrumentType());
    Wiz.File_Path->setEditText(Dir.Path());
  }
  ~TBrkDownloadRig() {
    Sim->OnLogged = nullptr;
    Wiz.hide();
    RestoreFormatSettings(Saved);
  }
};
} // namespace

// The list read of Next (Instrument page) and of Refresh (Files page) on an instrument whose list
// never ends: the wizard's Cancel is on while the list is read, a click on it ends the read within
// 2 s, and the instrument takes requests again.
TEST(WizardStepsBreak, TheListReadsCancelIsInReachAndEndsTheRead) {
  for (const bool refresh : {true, false}) {
    SCOPED_TRACE(refresh ? "Refresh on the Files page" : "Next on the Instrument page");
    TBrkDownloadRig rig;
    TwizDownload &w = rig.Wiz;
    QPushButton *start = w.Next;
    if (refresh) {
      w.Pages->SetActivePage(w.Files_Page);
      w.Files_RefreshClick(&w);
      ASSERT_GT(w.Files_Grid->rowCount(), 0);
    } else {
      w.Pages->SetActivePage(w.Instrument_Page);
      ASSERT_TRUE(w.Next->isEnabled());
      ASSERT_TRUE(w.Refresh_Files->isChecked());
    }
    rig.Memory->Terminated = false; // the list never ends on the prompt
    bool pressed = false, cancelOn = false;
    uint64_t pressedAt = 0;
    rig.Sim->OnLogged = [&](const TSimLogEntry &E) {
      if (pressed || !E.Line.startsWith(u"#060"_s)) return;
      pressed = true;
      QTimer::singleShot(0, &w, [&] {
        cancelOn = w.Cancel->isEnabled() && w.Cancel->isVisible();
        pressedAt = Clock().Milliseconds();
        QTest::mouseClick(w.Cancel, Qt::LeftButton);
      });
    };
    if (refresh)
      w.Files_Refresh->click();
    else
      QTest::mouseClick(start, Qt::LeftButton);
    const uint64_t ended = Clock().Milliseconds();
    rig.Sim->OnLogged = nullptr;
    QStringList lines;
    for (const TSimLogEntry &e : rig.Sim->Log())
      lines << e.Line;
    ASSERT_TRUE(pressed) << "the list was not asked for: " << lines.join(u'|').toStdString() << " / "
                         << rig.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(cancelOn) << "the wizard's Cancel was off while the list was read";
    EXPECT_LE(ended - pressedAt, 2000u) << "the read went on after the Cancel";
    EXPECT_FALSE(rig.I.RequestsAborted()) << "the instrument refuses requests after the step";
  }
}

// Rapid mode's detection waits up to an hour in the wake-up's box on the main window, with no
// wizard open: the main window stays in the user's hands meanwhile (its Stop, the other pages),
// as it did while the box was not modal.
TEST(WizardStepsBreak, AWakeUpBoxOfTheMainWindowsOwnWorkLeavesTheMainWindowInReach) {
  QWidget main;
  auto *layout = new QVBoxLayout(&main);
  auto *stop = new QPushButton(u"Stop"_s, &main);
  layout->addWidget(stop);
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  SetDialogOwner(&main);
  int stops = 0;
  QObject::connect(stop, &QPushButton::clicked, [&] { ++stops; });
  TWidgetDialogs dialogs;
  {
    std::unique_ptr<TWaitBox> box = dialogs.ShowWaitBox(u"Interrupting Instrument"_s, mtInformation, Btn(mbCancel));
    QCoreApplication::processEvents();
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, stop->mapTo(&main, stop->rect().center()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->Showing());
  }
  SetDialogOwner(nullptr);
  EXPECT_EQ(stops, 1) << "the main window's Stop took no click while the wake-up's box stood";
}

// The tide calibration's averaging (a minute on the instrument's stream), run from its Get
// button: the wizard's Cancel is in reach, ends the averaging within 2 s, and the gauge takes
// requests again.
TEST(WizardStepsBreak, TheTideWizardsCancelEndsAnAveragingRun) {
  TFamilyRig rig(TSimScope::TideGauge(), u"Tide Gauge"_s, {TSimFamily::Tide});
  TwizTideCalibration wiz;
  wiz.CreateForm();
  wiz.SetInstrument(&rig.Instrument);
  wiz.show();
  wiz.Read_Calibration(nullptr);
  TfmeTideCalibration &f = *wiz.Frame;
  f.Site_Value_Low->setText(u"2"_s);
  bool pressed = false, cancelOn = false;
  uint64_t pressedAt = 0;
  QTimer eyes;
  QObject::connect(&eyes, &QTimer::timeout, [&] {
    if (pressed || !f.Getting()) return;
    pressed = true;
    cancelOn = wiz.Cancel->isEnabled();
    pressedAt = Clock().Milliseconds();
    QTest::mouseClick(wiz.Cancel, Qt::LeftButton);
  });
  eyes.start(0);
  QTest::mouseClick(f.Site_Get_Low, Qt::LeftButton);
  const uint64_t ended = Clock().Milliseconds();
  eyes.stop();
  ASSERT_TRUE(pressed) << "no averaging ran";
  EXPECT_TRUE(cancelOn);
  EXPECT_LE(ended - pressedAt, 2000u) << "the averaging went on after the Cancel";
  EXPECT_FALSE(rig.Instrument.RequestsAborted());
  EXPECT_FALSE(f.Getting());
}

// A wait inside a wait (the serial number's read inside a wake-up), each box with its Cancel and
// modal to the same window: the inner box takes its Cancel's click, then the outer one does.
TEST(WizardStepsBreak, TwoBoxesModalToOneWindowEachTakeTheirCancel) {
  QWidget main;
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  SetDialogOwner(&main);
  TWidgetDialogs dialogs;
  const auto press = [](const QString &Text) {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == Text) {
        QAbstractButton *button = b->buttons().value(0);
        QTest::mouseClick(b->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(b, button->rect().center()));
        QCoreApplication::processEvents();
        return true;
      }
    return false;
  };
  std::unique_ptr<TWaitBox> outer = dialogs.ShowWaitBox(u"Interrupting Instrument"_s, mtInformation, Btn(mbCancel));
  std::unique_ptr<TWaitBox> inner =
      dialogs.ShowWaitBox(u"Asking the instrument for its serial number"_s, mtInformation, Btn(mbCancel));
  QCoreApplication::processEvents();
  ASSERT_TRUE(press(u"Asking the instrument for its serial number"_s));
  EXPECT_FALSE(inner->Showing()) << "the inner box took no click";
  inner.reset();
  ASSERT_TRUE(press(u"Interrupting Instrument"_s));
  EXPECT_FALSE(outer->Showing()) << "the outer box took no click";
  outer.reset();
  SetDialogOwner(nullptr);
}

// A message that comes up while a wait box stands modal to the main window ("TCP Server
// disconnected") takes the user's click on its OK.
TEST(WizardStepsBreak, AMessageOverAModalWaitBoxTakesItsClick) {
  QWidget main;
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  SetDialogOwner(&main);
  TWidgetDialogs dialogs;
  std::unique_ptr<TWaitBox> box = dialogs.ShowWaitBox(u"Interrupting Instrument"_s, mtInformation, Btn(mbCancel));
  QCoreApplication::processEvents();
  bool clicked = false;
  QTimer hand;
  QObject::connect(&hand, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == u"TCP Server disconnected"_s) {
        hand.stop();
        QAbstractButton *button = b->buttons().value(0);
        QTest::mouseClick(b->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(b, button->rect().center()));
        QCoreApplication::processEvents();
        clicked = !b->isVisible();
        if (!clicked) b->done(mrOk); // the test goes on
      }
  });
  hand.start(0);
  dialogs.MessageDlg(u"TCP Server disconnected"_s, mtError, Btn(mbOK));
  EXPECT_TRUE(clicked) << "the message took no click";
  EXPECT_TRUE(box->Showing());
  box.reset();
  SetDialogOwner(nullptr);
}

namespace {
// Questions answered from a script; the wait boxes are the program's own windows.
struct TScriptedQuestionsWidgetBoxes : TScriptedDialogs {
  TWidgetDialogs Widgets;
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
    Shown << Msg;
    return Widgets.ShowWaitBox(Msg, Type, Buttons);
  }
};

QMessageBox *VisibleBoxTitled(const QString &Title) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->windowTitle() == Title) return b;
  return nullptr;
}

// The shipped tide gauge, awake with its families answering, beside a main window named the
// dialogs' owner, and the configuration wizard the main window's Configure runs on it.
struct TTideConfigRig {
  TClockScope Clock;
  TFormatSettings Saved;
  std::unique_ptr<TDialogService> Previous;
  TScriptedQuestionsWidgetBoxes *Dialogs = nullptr;
  TShippedCatalog Shipped;
  TSimScope Sim{TFamilyRig::Awake(TSimScope::TideGauge())};
  std::shared_ptr<TSimFamilies> Families;
  TksInstrument I;
  QWidget Main;
  TwizConfig Wiz{&Main};

  TTideConfigRig() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    auto dialogs = std::make_unique<TScriptedQuestionsWidgetBoxes>();
    Dialogs = dialogs.get();
    Previous = SetDialogs(std::move(dialogs));
    QString error;
    EXPECT_TRUE(AddSimFamilies(*Sim, Sim->Profile().Families, Families, error)) << error.toStdString();
    TShippedCatalog::Define(I, u"Tide Gauge"_s, Sim.PortName());
    Main.setWindowTitle(u"Quillet"_s);
    Main.resize(1000, 700);
    Main.show();
    SetDialogOwner(&Main);
    Wiz.CreateForm();
  }
  ~TTideConfigRig() {
    Wiz.hide();
    I.Disconnect();
    SetDialogOwner(nullptr);
    SetDialogs(std::move(Previous));
    RestoreFormatSettings(Saved);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The main window's Configure: the wizard on the instrument, run modally; Act runs once it is
  // the modal window, and the wizard is closed after Act unless Act closed it. False when the
  // wizard never came up (its run refused).
  bool Configure(const std::function<void()> &Act) {
    bool ran = false;
    QTimer::singleShot(0, &Wiz, [&] {
      if (QApplication::activeModalWidget() != &Wiz) return;
      ran = true;
      Act();
      if (Wiz.isVisible()) Wiz.reject();
    });
    Wiz.SetInstrument(&I);
    if (Wiz.ConfigSheets().isEmpty()) {
      EXPECT_TRUE(Wiz.LoadInstrumentType(u"Tide Gauge"_s));
    }
    Wiz.Execute(true, -1);
    return ran;
  }
  // The user reads the gauge's configuration: Next on the Instrument page, with Read chosen.
  void Read() {
    Wiz.Pages->SetActivePage(Wiz.Instrument_Page);
    Wiz.Configuration_Read->setChecked(true);
    Wiz.Interrupt_Timeout_Edit->setValue(5);
    I.CharDelay = 0;
    QTest::mouseClick(Wiz.Next, Qt::LeftButton);
  }
  TfmeTideCalibration *Frame() { return Wiz.findChild<TfmeTideCalibration *>(); }
};
} // namespace

// The configuration wizard of the tide gauge, run as the main window's Configure runs it: on its
// Tide page, Site Calibration, the low level's "<<" starts the minute's averaging. Its box, with
// its Cancel, stands over the wizard (modal to it, transient for it). The wizard's Cancel, or its
// window's close, ends the averaging within 2 s: the wizard's run returns, the gauge takes
// requests again, and the main window's Configure opens the wizard again, which reads the gauge.
TEST(WizardStepsBreak, TheConfigurationWizardsCancelOrCloseEndsTheTideFramesAveraging) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the window's close" : "Cancel");
    TTideConfigRig rig;
    bool pressed = false, boxOver = false;
    QString boxTitle;
    Qt::WindowModality modality = Qt::NonModal;
    const QWindow *transient = nullptr;
    uint64_t pressedAt = 0, ended = 0;
    QString why;
    const bool opened = rig.Configure([&] {
      rig.Read();
      TfmeTideCalibration *f = rig.Frame();
      ASSERT_TRUE(f);
      ASSERT_EQ(f->Instrument(), &rig.I) << "the read gave the frame no instrument: "
                                         << rig.Wiz.Log_Label->text().toStdString();
      rig.Wiz.Pages->SetActivePage(GetParentTabSheet(f));
      rig.Wiz.PagesChange(&rig.Wiz);
      f->Site->click();
      f->Site_Value_Low->setText(u"2"_s);
      QTimer eyes;
      QObject::connect(&eyes, &QTimer::timeout, [&] {
        if (pressed || !f->Getting()) return;
        pressed = true;
        if (QMessageBox *box = VisibleBoxTitled(u"Averaging Low Pressure Readings"_s)) {
          boxOver = box->buttons().size() == 1 && box->buttons().first()->text() == u"Cancel"_s;
          boxTitle = box->windowTitle();
          modality = box->windowHandle()->modality();
          transient = box->windowHandle()->transientParent();
        }
        pressedAt = Clock().Milliseconds();
        if (close)
          rig.Wiz.close();
        else
          rig.Wiz.Cancel->click();
      });
      eyes.start(0);
      why = MessageOf([&] { QTest::mouseClick(f->Site_Get_Low, Qt::LeftButton); });
      ended = Clock().Milliseconds();
      eyes.stop();
    });
    const uint64_t returned = Clock().Milliseconds();
    ASSERT_TRUE(opened) << "the wizard did not come up";
    ASSERT_TRUE(pressed) << "no averaging ran: " << why.toStdString() << " / "
                         << rig.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_LE(ended - pressedAt, 2000u) << "the averaging went on after the wizard's " << (close ? "close" : "Cancel");
    EXPECT_LE(returned - pressedAt, 2000u) << "the wizard's run returned late";
    EXPECT_FALSE(rig.Wiz.isVisible());
    EXPECT_FALSE(rig.I.RequestsAborted()) << "the gauge refuses requests after the step";
    ASSERT_TRUE(rig.Frame());
    EXPECT_FALSE(rig.Frame()->Getting());
    EXPECT_TRUE(rig.Frame()->isEnabled());
    EXPECT_EQ(boxTitle, u"Averaging Low Pressure Readings"_s) << "no averaging box over the wizard";
    EXPECT_TRUE(boxOver) << "the averaging box has no Cancel";
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(transient, rig.Wiz.windowHandle()) << "the box is not transient for the wizard that runs it";
    for (const QString &text : rig.Dialogs->Shown)
      EXPECT_TRUE(!text.contains(u"not responding"_s) && !text.contains(u"Nothing was sent"_s)) << text.toStdString();
    // Configure again: the wizard opens and reads the gauge
    rig.Dialogs->Shown.clear();
    bool read = false;
    EXPECT_TRUE(rig.Configure([&] {
      rig.Read();
      read = rig.Wiz.ConfigSheets().contains(rig.Wiz.Pages->ActivePage());
    })) << "the main window's Configure did not open the wizard again";
    EXPECT_TRUE(read) << rig.Wiz.Log_Label->text().toStdString() << " / "
                      << rig.Dialogs->Shown.join(u'|').toStdString();
  }
}
