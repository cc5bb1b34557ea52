#include "Application.h"
#include "FontMap.h"
#include "TestSupport.h"
#include "WidgetDialogs.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QFontInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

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
