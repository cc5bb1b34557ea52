// The Cancel of each box an operation polls, pressed with the mouse through the window system
// while a wizard runs modally (exec, as the program runs its wizards), stops that operation at
// once: the download's status box (both engines), the wake-up and the serial number's read.
#include "Clock.h"
#include "DateUtils.h"
#include "ScriptedLogger.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "WidgetDialogs.h"
#include "WizardTestSupport.h"
#include "ksDownloadWizard.h"
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
QMessageBox *VisibleBox(const QString &Text) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == Text) return b;
  return nullptr;
}

// The program's own boxes; questions are answered Yes or OK unseen. The user presses a wait
// box's Cancel with the mouse once, as soon as PressWhen says so of its text.
class TMouseUser : public TWidgetDialogs {
public:
  std::function<bool(const QString &Text)> PressWhen;
  QString ShotName; // the screen's picture when the box is pressed, saved in ShotFolder()
  QStringList Shown;
  bool Pressed = false, Answered = false;
  uint64_t PressedAt = 0;
  int MessageDlg(const QString &Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) override {
    Shown << Msg;
    return Buttons & Btn(mbYes) ? mrYes : mrOk;
  }
  void ShowException(const QString &Msg) override { Shown << Msg; }
  // The user looks at the screen on every pass of the event loop, whoever polls the box.
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
    auto box = std::make_unique<TBox>();
    box->Inner = TWidgetDialogs::ShowWaitBox(Msg, Type, Buttons);
    box->U = this;
    box->Text = Msg;
    FOpen << box.get();
    if (!FEyes) {
      FEyes = std::make_unique<QTimer>();
      QObject::connect(FEyes.get(), &QTimer::timeout, [this] {
        for (TBox *b : std::as_const(FOpen))
          Look(b->Text, *b->Inner);
      });
    }
    FEyes->start(0);
    return box;
  }

private:
  struct TBox : TWaitBox {
    std::unique_ptr<TWaitBox> Inner;
    TMouseUser *U = nullptr;
    QString Text;
    ~TBox() override {
      U->FOpen.removeAll(this);
      if (U->FOpen.isEmpty()) U->FEyes->stop();
    }
    bool Showing() override { return Inner->Showing(); }
    void SetText(const QString &T) override { Inner->SetText(Text = T); }
    void SetCaption(const QString &C) override { Inner->SetCaption(C); }
  };
  QList<TBox *> FOpen;
  std::unique_ptr<QTimer> FEyes;

  void Look(const QString &Text, TWaitBox &Inner) {
    if (Pressed || !PressWhen || !PressWhen(Text)) return;
    QMessageBox *b = VisibleBox(Text);
    if (!b) return;
    Pressed = true;
    // for a person to look at: the whole screen, the box over the wizard (under a window manager)
    if (!ShotName.isEmpty() && !ShotFolder().isEmpty()) {
      for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
      QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(ShotFolder()).filePath(ShotName));
    }
    PressedAt = Clock().Milliseconds();
    QAbstractButton *button = b->buttons().value(0);
    QWindow *w = b->windowHandle();
    ASSERT_TRUE(button && w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, button->mapTo(b, button->rect().center()));
    QCoreApplication::processEvents();
    Answered = !Inner.Showing();
  }
};

// The shipped CORVA profiler with its memory, its download wizard at the Files page, a main window
// named the dialogs' owner, and the user's hand.
struct TModalRig {
  TClockScope Clock;
  TFormatSettings Saved;
  TMouseUser *User = nullptr;
  std::unique_ptr<TDialogService> Previous;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  QWidget Main;
  TwizDownload Wiz{&Main};

  TModalRig() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    auto user = std::make_unique<TMouseUser>();
    User = user.get();
    Previous = SetDialogs(std::move(user));
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes, TSimProtocolKind::Kmodem);
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    EXPECT_TRUE(I.Connect());
    Main.setWindowTitle(u"Quillet"_s);
    Main.resize(1000, 700);
    Main.show();
    SetDialogOwner(&Main);
    Wiz.CreateForm();
    Wiz.SetInstrument(&I);
    Wiz.InstrumentTypeLoaded(I.InstrumentType());
    Wiz.File_Path->setEditText(Dir.Path());
  }
  ~TModalRig() {
    Wiz.hide();
    SetDialogOwner(nullptr);
    SetDialogs(std::move(Previous));
    RestoreFormatSettings(Saved);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Runs Act while the wizard runs modally, once it is the active window (the user works in it).
  void InModalWizard(const std::function<void()> &Act) {
    bool ran = false;
    QTimer::singleShot(0, &Wiz, [&] {
      EXPECT_TRUE(QTest::qWaitForWindowActive(&Wiz, 5000));
      Act();
      ran = true;
      Wiz.reject();
    });
    Wiz.exec();
    EXPECT_TRUE(ran);
  }
};
} // namespace

// The download wizard's real run: once the status box shows the share done, the user presses its
// Cancel; the download stops "CANCELLED BY USER". Each engine: the maker's block protocol (Kmodem,
// the simulated profiler's) and a kit protocol (YMODEM-G, from a logger whose sender takes its
// time); with no wizard open (the control) and with it run modally.
TEST(WaitBoxCancel, TheDownloadStopsWhenItsStatusBoxIsCancelledWhileTheWizardRunsModally) {
  for (const bool kit : {false, true})
    for (const bool modal : {false, true}) {
      SCOPED_TRACE(testing::Message() << (kit ? "YMODEM-G" : "Kmodem")
                                      << (modal ? ", the wizard run with exec" : ", the wizard shown"));
      TModalRig rig;
      const QByteArray cast(128 * 600, 'a');
      rig.Memory->Add(u"CAST01.BIN"_s, cast, EncodeDateTime(2024, 1, 15, 10, 30, 0, 0));
      TLoggerScript script;
      script.Memory = {{"CAST01.BIN", cast}};
      script.DataMs = {60000};
      std::unique_ptr<TServeLoggerOnce> served;
      if (kit) {
        rig.I.LoggerCommands.Protocol = u"YmodemG"_s;
        served = std::make_unique<TServeLoggerOnce>(script);
      }
      rig.User->PressWhen = [](const QString &Text) { return Text.contains(u'%'); };
      if (modal && !kit) rig.User->ShotName = u"wait-box-download-status.png"_s;
      QString why;
      const auto finish = [&] {
        rig.Wiz.Pages->SetActivePage(rig.Wiz.Files_Page);
        rig.Wiz.Files_RefreshClick(&rig.Wiz);
        ASSERT_GE(rig.Wiz.Files_Grid->rowCount(), 1);
        rig.Wiz.SetRowChecked(0, true);
        rig.Wiz.Pages->SetActivePage(rig.Wiz.Apply_Page);
        why = MessageOf([&] { rig.Wiz.Apply(); });
      };
      if (modal) {
        rig.InModalWizard(finish);
      } else {
        rig.Wiz.show();
        finish();
      }
      ASSERT_TRUE(rig.User->Pressed) << "the status box never showed the share done; the run: " << why.toStdString();
      EXPECT_TRUE(rig.User->Answered) << "the box stayed open";
      EXPECT_TRUE(why.contains(u"CANCELLED BY USER"_s)) << why.toStdString();
    }
}

// The wake-up ("Interrupting Instrument") of an instrument that does not answer, and the serial
// number's read ("Asking the instrument for its serial number") of one that answers no query,
// started inside the modal wizard: the Cancel pressed ends each at once (within one round of the
// wake-up, 1 s), long before its time-out, and nothing more goes to the instrument.
TEST(WaitBoxCancel, TheWakeUpAndTheSerialNumbersReadStopWhenTheirBoxIsCancelledInAModalWizard) {
  struct TRow {
    const char *Box;
    bool WakeUp;
  };
  for (const TRow &row : {TRow{"Interrupting Instrument", true}, TRow{"Asking the instrument for its serial number", false}}) {
    SCOPED_TRACE(row.Box);
    TModalRig rig;
    const QString box = QString::fromLatin1(row.Box);
    rig.User->PressWhen = [&](const QString &Text) { return Text == box; };
    rig.User->ShotName = row.WakeUp ? u"wait-box-wake-up.png"_s : u"wait-box-serial-number.png"_s;
    if (row.WakeUp)
      rig.Sim->SetSilent(true);
    else
      rig.Sim->MutableProfile().Echo = false;
    QString why;
    uint64_t ended = 0;
    qsizetype sent = -1;
    rig.InModalWizard([&] {
      why = MessageOf([&] {
        if (row.WakeUp)
          rig.Wiz.Instrument_Interrupt(&rig.Wiz);
        else
          rig.I.ReadSerialNumberInBox();
      });
      ended = Clock().Milliseconds();
      sent = rig.Sim->Received().size();
    });
    ASSERT_TRUE(rig.User->Pressed) << "the box was not shown; " << why.toStdString();
    EXPECT_TRUE(rig.User->Answered) << "the box stayed open";
    EXPECT_LE(ended - rig.User->PressedAt, 1000u) << why.toStdString();
    if (row.WakeUp) {
      EXPECT_EQ(why, u"Interrupt cancelled"_s);
    }
    rig.Sim.Advance(30000);
    EXPECT_EQ(rig.Sim->Received().size(), sent) << rig.Sim->Received().mid(sent).toStdString();
  }
}

// The wake-up's box over the modal wizard: the wizard made the active window and clicked on
// through the window system takes nothing (its Cancel there would have hidden the box with the
// wizard), the box stays shown, modal to the wizard and transient for it as the window manager
// is told; the keys come back to the box, and Escape there cancels the wake-up.
TEST(WaitBoxCancel, TheWakeUpsBoxStaysAboveItsWizardWhateverTheUserClicksAndEscapeCancelsIt) {
  TModalRig rig;
  rig.Sim->SetSilent(true);
  QPointer<QMessageBox> box;
  bool looked = false, wizardShown = false, boxShown = false;
  Qt::WindowModality modality = Qt::NonModal;
  const QWindow *transient = nullptr, *modalWindow = nullptr, *boxWindow = nullptr;
  QWindow *keysTo = nullptr;
  rig.User->PressWhen = [&](const QString &Text) {
    if (looked || Text != u"Interrupting Instrument"_s || !(box = VisibleBox(Text))) return false;
    looked = true;
    rig.Wiz.activateWindow();
    rig.Wiz.raise();
    QCoreApplication::processEvents();
    QTest::mouseClick(rig.Wiz.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      rig.Wiz.Cancel->mapTo(&rig.Wiz, rig.Wiz.Cancel->rect().center()));
    QCoreApplication::processEvents();
    wizardShown = rig.Wiz.isVisible();
    boxShown = box && box->isVisible();
    if (box) {
      boxWindow = box->windowHandle();
      modality = boxWindow->modality();
      transient = boxWindow->transientParent();
      modalWindow = QGuiApplication::modalWindow();
      // the keys the user types next go to the box, not to the wizard clicked on
      rig.Wiz.activateWindow();
      for (int i = 0; i < 20 && QGuiApplication::focusWindow() != boxWindow; ++i)
        QCoreApplication::processEvents();
      keysTo = QGuiApplication::focusWindow();
      if (keysTo) QTest::keyClick(keysTo, Qt::Key_Escape);
    }
    return false;
  };
  QString why;
  rig.InModalWizard([&] { why = MessageOf([&] { rig.Wiz.Instrument_Interrupt(&rig.Wiz); }); });
  ASSERT_TRUE(looked) << "the box was not shown; " << why.toStdString();
  EXPECT_TRUE(wizardShown) << "a click on the wizard went past the box";
  EXPECT_TRUE(boxShown) << "the box was hidden";
  EXPECT_EQ(modality, Qt::WindowModal);
  EXPECT_EQ(transient, rig.Wiz.windowHandle());
  EXPECT_TRUE(modalWindow && modalWindow == boxWindow) << "the box is the window that blocks the wizard";
  EXPECT_TRUE(keysTo && keysTo == boxWindow) << "the wizard clicked on kept the keys";
  EXPECT_EQ(why, u"Interrupt cancelled"_s) << "Escape on the box";
}
