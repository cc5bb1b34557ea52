#include "Application.h"
#include "FontMap.h"
#include "TestSupport.h"
#include "WidgetDialogs.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

TEST(Application, GuardShowsWhatAHandlerLetThrough) {
  ASSERT_NE(dynamic_cast<TApplication *>(QCoreApplication::instance()), nullptr);
  TDialogScope dialogs;
  QObject target;
  QMetaObject::invokeMethod(
      &target, [] { throw Exception("Instrument not responding"); }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(
      &target, [] { Abort(); }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(
      &target, [] { throw std::runtime_error("bad state"); }, Qt::QueuedConnection);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs->Shown, QStringList({"Instrument not responding", "bad state"}));
}

TEST(FontMap, WindowsFontsBecomeDejaVu) {
  struct {
    const char *Name;
    const char *Family;
  } cases[] = {{"MS Sans Serif", "DejaVu Sans"},
               {"tahoma", "DejaVu Sans"},
               {"Courier", "DejaVu Sans Mono"},
               {"Courier New", "DejaVu Sans Mono"}};
  for (auto &c : cases) {
    QFont f = MapFont(c.Name, 8);
    EXPECT_EQ(f.family(), c.Family) << c.Name;
    EXPECT_EQ(QFontInfo(f).family(), c.Family) << c.Name; // installed and resolved
    EXPECT_EQ(f.pointSize(), 8);
  }
  EXPECT_EQ(MapFont("DejaVu Serif", 0).family(), "DejaVu Serif");
}

namespace {
// Runs Act on the first modal dialog once it is up.
void WhenModal(std::function<void(QWidget *)> Act) {
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, Act] {
    if (QWidget *w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      Act(w);
    }
  });
  timer->start(10);
}

class WidgetDialogs : public testing::Test {
protected:
  TWidgetDialogs FDialogs;
};

QPushButton *ButtonText(QWidget *box, const QString &text) {
  for (auto *b : box->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}
} // namespace

TEST_F(WidgetDialogs, MessageBoxOffersTheButtonsAskedAndReturnsTheChoice) {
  QStringList captions;
  QString title;
  WhenModal([&](QWidget *w) {
    title = w->windowTitle();
    for (auto *b : w->findChildren<QPushButton *>())
      captions << b->text();
    ButtonText(w, "N&o to All")->click();
  });
  int r = FDialogs.MessageDlg("Overwrite \"a.ksd\"?", mtConfirmation, mbYesNoCancel | Btn(mbYesToAll) | Btn(mbNoToAll));
  EXPECT_EQ(r, mrNoToAll);
  EXPECT_EQ(title, "Confirm");
  captions.sort();
  EXPECT_EQ(captions, QStringList({"&No", "&Yes", "Cancel", "N&o to All", "Yes to &All"}));

  // Escape answers with the cancel button: No when there is no Cancel.
  WhenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(FDialogs.MessageDlg("Delete?", mtWarning, mbYesNo), mrNo);
}

TEST_F(WidgetDialogs, InputQueryMasksAndKeepsValueOnCancel) {
  QString value = "old";
  QLineEdit::EchoMode mode{};
  WhenModal([&](QWidget *w) {
    auto *dlg = qobject_cast<QInputDialog *>(w);
    mode = dlg->textEchoMode();
    dlg->setTextValue("secret");
    dlg->accept();
  });
  EXPECT_TRUE(FDialogs.InputQuery("Login", "Password:", value, true));
  EXPECT_EQ(value, "secret");
  EXPECT_EQ(mode, QLineEdit::Password);

  WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
  EXPECT_FALSE(FDialogs.InputQuery("Login", "Password:", value));
  EXPECT_EQ(value, "secret");
}

TEST_F(WidgetDialogs, FileDialogConvertsTheFilter) {
  TTempDir dir;
  QFile(dir.File("cast.ksd")).open(QIODevice::WriteOnly);
  TFileDialogRequest r;
  r.Title = "Open data file";
  r.Filter = "Data files|*.ksd|Text|*.txt;*.csv|All files|*.*";
  r.InitialDir = dir.Path();
  QStringList filters;
  WhenModal([&](QWidget *w) {
    auto *dlg = qobject_cast<QFileDialog *>(w);
    filters = dlg->nameFilters();
    dlg->selectFile(dir.File("cast.ksd"));
    QMetaObject::invokeMethod(dlg, "accept");
  });
  ASSERT_TRUE(FDialogs.FileDialog(r));
  EXPECT_EQ(filters, QStringList({"Data files (*.ksd)", "Text (*.txt *.csv)", "All files (*)"}));
  EXPECT_EQ(r.Result, dir.File("cast.ksd"));
}

TEST_F(WidgetDialogs, PickDateReturnsTheChosenDay) {
  TDateTime date = 45000.75; // 2023-03-15 18:00
  QDate shown;
  WhenModal([&](QWidget *w) {
    auto *cal = w->findChild<QCalendarWidget *>();
    shown = cal->selectedDate();
    cal->setSelectedDate(QDate(2024, 2, 29));
    static_cast<QDialog *>(w)->accept();
  });
  ASSERT_TRUE(FDialogs.PickDate("Start date", QString(), date, QString())); // no time format: whole days
  EXPECT_EQ(shown, QDate(2023, 3, 15));
  EXPECT_EQ(date, 45351.0);
}

// A status box closes when its operation lets it go, not when the event loop the operation was
// started from comes round again: the boxes of a run's finished files never pile up.
TEST_F(WidgetDialogs, AWaitBoxClosesWhenItsOperationEnds) {
  auto visibleBoxes = [] {
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox *>(w) && w->isVisible()) ++n;
    return n;
  };
  ASSERT_EQ(visibleBoxes(), 0);
  for (const char *file : {"CAST001.TXT", "CAST002.TXT"}) {
    std::unique_ptr<TWaitBox> box =
        FDialogs.ShowWaitBox(QStringLiteral("Downloading %1").arg(QLatin1String(file)), mtInformation, Btn(mbCancel));
    EXPECT_TRUE(box->Showing()) << file;
    EXPECT_EQ(visibleBoxes(), 1) << file;
    box.reset();
    EXPECT_EQ(visibleBoxes(), 0) << file;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
// How a window goes while a question it was the active window for is open: the splash's posted
// deleteLater, its own timer freeing it during the question (as the splash closes itself), or a
// plain delete (a wizard or progress form let go).
enum class TGoes { LaterBeforeShown, OwnTimerDuringExec, DeletedDuringExec };

struct TShown {
  const char *Kind;
  // shows the dialog through the service; what it returned
  std::function<QString(TWidgetDialogs &, const QString &Folder)> Show;
  // answers it as a user would
  std::function<void(QWidget *)> Answer;
  QString Expected;
};

QString ClickedText(QWidget *W, const QString &Caption) {
  if (QPushButton *b = ButtonText(W, Caption)) b->click();
  return Caption;
}
} // namespace

// A question or message is never owned by the window that was active when it was asked: the
// splash, a wait box, a progress form or a wizard may close itself while it is open. It stays
// until it is answered, its answer comes back, and nothing is freed twice.
TEST_F(WidgetDialogs, AQuestionOutlivesTheWindowThatWasActiveWhenItWasAsked) {
  TTempDir dir;
  const TShown shown[] = {
      {"question",
       [](TWidgetDialogs &D, const QString &) {
         return QString::number(D.MessageDlg("Overwrite \"a.ksd\"?", mtConfirmation, mbYesNo));
       },
       [](QWidget *w) { ClickedText(w, "&Yes"); }, QString::number(mrYes)},
      {"error",
       [](TWidgetDialogs &D, const QString &) {
         D.ShowException("TCP Server disconnected");
         return QStringLiteral("returned");
       },
       [](QWidget *w) { ClickedText(w, "OK"); }, "returned"},
      {"input",
       [](TWidgetDialogs &D, const QString &) {
         QString v = "old";
         return D.InputQuery("Login", "Password:", v) ? v : QStringLiteral("cancelled");
       },
       [](QWidget *w) {
         qobject_cast<QInputDialog *>(w)->setTextValue("typed");
         static_cast<QDialog *>(w)->accept();
       },
       "typed"},
      {"file",
       [](TWidgetDialogs &D, const QString &Folder) {
         TFileDialogRequest r;
         r.InitialDir = Folder;
         return D.FileDialog(r) ? r.Result : QStringLiteral("cancelled");
       },
       // the picking itself is another test's; this one asks that the dialog is still there
       [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }, "cancelled"},
      {"date",
       [](TWidgetDialogs &D, const QString &) {
         TDateTime date = 45000;
         return D.PickDate("Start date", QString(), date, QString()) ? QString::number(date) : QStringLiteral("cancelled");
       },
       [](QWidget *w) {
         w->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2024, 2, 29));
         static_cast<QDialog *>(w)->accept();
       },
       "45351"},
      {"font",
       [](TWidgetDialogs &D, const QString &) {
         QString font = QFont("DejaVu Sans", 9).toString();
         return D.FontDialog(font) ? QFont(font).family() : QStringLiteral("cancelled");
       },
       [](QWidget *w) { static_cast<QDialog *>(w)->accept(); }, "DejaVu Sans"},
  };
  QWidget main;
  main.setObjectName("main");
  for (QWidget *owner : {static_cast<QWidget *>(nullptr), &main})
    for (TGoes goes : {TGoes::LaterBeforeShown, TGoes::OwnTimerDuringExec, TGoes::DeletedDuringExec})
      for (const TShown &s : shown) {
        SCOPED_TRACE(testing::Message() << s.Kind << ", goes " << int(goes) << (owner ? ", main window named" : ""));
        SetDialogOwner(owner);
        QPointer<QDialog> transient = new QDialog;
        transient->setWindowTitle("splash");
        transient->show();
        transient->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(transient));
        ASSERT_EQ(QApplication::activeWindow(), transient.data());
        if (goes == TGoes::LaterBeforeShown) transient->deleteLater();
        if (goes == TGoes::OwnTimerDuringExec) {
          auto *own = new QTimer(transient);
          QObject::connect(own, &QTimer::timeout, transient, [&transient] {
            if (QApplication::activeModalWidget()) transient->deleteLater();
          });
          own->start(10);
        }
        QWidget *parent = reinterpret_cast<QWidget *>(-1);
        bool answered = false;
        // answered once the window is gone and the dialog still shows
        auto *answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [&] {
          QWidget *modal = QApplication::activeModalWidget();
          if (!modal) return;
          if (transient) {
            if (goes == TGoes::DeletedDuringExec) delete transient.data();
            return;
          }
          if (!answered) parent = modal->parentWidget();
          answered = true;
          s.Answer(modal);
        });
        answerer->start(10);
        const QString result = s.Show(FDialogs, dir.Path());
        delete answerer;
        EXPECT_TRUE(answered);
        EXPECT_EQ(result, s.Expected);
        EXPECT_TRUE(transient.isNull());
        delete transient.data();
        EXPECT_EQ(parent, owner);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      }
  SetDialogOwner(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A wait box stays while the window that was active when it opened goes: an operation that polls
// it reads a box gone as the user's Cancel.
TEST_F(WidgetDialogs, AWaitBoxOutlivesTheWindowThatWasActiveWhenItOpened) {
  QPointer<QDialog> transient = new QDialog;
  transient->show();
  transient->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(transient));
  std::unique_ptr<TWaitBox> box = FDialogs.ShowWaitBox("Downloading CAST001.TXT", mtInformation, Btn(mbCancel));
  delete transient.data();
  EXPECT_TRUE(box->Showing());
  box.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
QMessageBox *ShownBox(const QString &Text) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == Text) return b;
  return nullptr;
}

// The user presses the box's first button with the mouse, through the window system: a window
// that a modal one blocks takes no such click.
void PressWithTheMouse(QMessageBox &Box) {
  QAbstractButton *button = Box.buttons().value(0);
  ASSERT_NE(button, nullptr);
  QWindow *w = Box.windowHandle();
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, button->mapTo(&Box, button->rect().center()));
  QCoreApplication::processEvents();
}

// Runs Act inside a dialog run modally with exec, as the wizards run, once it is the active window.
void InModalWizard(QWidget &Main, const std::function<void(QDialog &)> &Act) {
  QPointer<QDialog> wizard = new QDialog(&Main);
  wizard->setWindowTitle("Download Wizard");
  wizard->resize(500, 400);
  QTimer::singleShot(0, wizard, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowActive(wizard, 5000));
    Act(*wizard);
    if (wizard) wizard->reject();
  });
  wizard->exec();
  delete wizard.data();
}
} // namespace

// An operation's wait box (its Cancel polled) opened while a wizard runs modally stands over the
// wizard, and its Cancel, pressed with the mouse, answers; as with no wizard open.
TEST_F(WidgetDialogs, AWaitBoxsCancelAnswersWhileAWizardRunsModally) {
  QWidget main;
  main.setWindowTitle("Quillet");
  main.resize(800, 600);
  main.show();
  SetDialogOwner(&main);
  const QString text = "Download Status\nDownloading CAST01.BIN";
  for (const bool wizard : {false, true}) {
    SCOPED_TRACE(wizard ? "a wizard run with exec" : "no wizard open");
    bool seen = false, cancelled = false;
    QWidget *parent = nullptr;
    const auto tryCancel = [&] {
      std::unique_ptr<TWaitBox> box = FDialogs.ShowWaitBox(text, mtConfirmation, Btn(mbCancel));
      QCoreApplication::processEvents();
      QMessageBox *b = ShownBox(text);
      seen = b != nullptr;
      if (!b) return;
      parent = b->parentWidget();
      PressWithTheMouse(*b);
      cancelled = !box->Showing();
    };
    if (wizard)
      InModalWizard(main, [&](QDialog &) { tryCancel(); });
    else
      tryCancel();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(cancelled) << "the Cancel pressed did nothing; the box's parent: "
                           << (parent ? parent->windowTitle().toStdString() : std::string("none"));
  }
  SetDialogOwner(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The modal window that owns a wait box closes or is freed while the box is open: the box goes
// with it, once, and the operation reads Cancel. A box with nothing to cancel (a message shown
// while the work goes on) is the main window's: it stays until it is read.
TEST_F(WidgetDialogs, AWaitBoxGoesWithTheModalWindowItStandsOverAndAMessageStays) {
  QWidget main;
  main.resize(800, 600);
  main.show();
  SetDialogOwner(&main);
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "the wizard freed" : "the wizard closed");
    std::unique_ptr<TWaitBox> wait, message;
    InModalWizard(main, [&](QDialog &W) {
      wait = FDialogs.ShowWaitBox("Interrupting Instrument", mtInformation, Btn(mbCancel));
      message = FDialogs.ShowWaitBox("Recording: Cannot write", mtError, Btn(mbOK));
      QCoreApplication::processEvents();
      ASSERT_TRUE(wait->Showing());
      if (freed)
        delete &W;
      else
        W.reject();
      QCoreApplication::processEvents();
    });
    EXPECT_FALSE(wait->Showing()) << "the box of a wizard gone reads as Cancel";
    EXPECT_EQ(ShownBox("Interrupting Instrument"), nullptr);
    ASSERT_TRUE(message->Showing()) << "a message is not taken away with the wizard";
    EXPECT_EQ(ShownBox("Recording: Cannot write")->parentWidget(), &main);
    wait.reset();
    message.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ShownBox("Recording: Cannot write"), nullptr);
  }
  SetDialogOwner(nullptr);
}

// An operation started while a question is open (a timer's or a port's event run inside the
// question's wait) opens its wait box then: the question closes when it is answered, and the
// operation must not read that as the user's Cancel. With a wizard under the question, the box
// stands over the wizard, where its Cancel can be pressed.
TEST_F(WidgetDialogs, AWaitBoxOpenedWhileAQuestionIsOpenOutlivesTheAnswer) {
  QWidget main;
  main.resize(800, 600);
  main.show();
  SetDialogOwner(&main);
  for (const bool wizard : {false, true}) {
    SCOPED_TRACE(wizard ? "a question over a wizard run with exec" : "a question over the main window");
    std::unique_ptr<TWaitBox> wait;
    QWidget *parent = nullptr;
    int answer = mrNone;
    const auto ask = [&](QWidget *Expected) {
      QTimer::singleShot(0, &main, [&, Expected] {
        QWidget *question = QApplication::activeModalWidget();
        ASSERT_NE(qobject_cast<QMessageBox *>(question), nullptr);
        wait = FDialogs.ShowWaitBox("Download Status", mtConfirmation, Btn(mbCancel));
        QCoreApplication::processEvents();
        if (QMessageBox *b = ShownBox("Download Status")) parent = b->parentWidget();
        EXPECT_EQ(parent, Expected);
        ButtonText(question, "&Yes")->click();
      });
      answer = FDialogs.MessageDlg("Save the changes?", mtConfirmation, mbYesNo);
      QCoreApplication::processEvents();
      EXPECT_EQ(answer, mrYes);
      ASSERT_NE(wait, nullptr);
      EXPECT_TRUE(wait->Showing()) << "the answer to a question cancelled an operation";
      wait.reset();
    };
    if (wizard)
      InModalWizard(main, [&](QDialog &W) { ask(&W); });
    else
      ask(&main);
  }
  SetDialogOwner(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
