// The download wizard's Files page on a day logger under a user's hand while a step talks to the
// instrument: a Delete of the current row, a Cancel, a Refresh or Back pressed meanwhile, a folder
// chosen that the Delete empties, and a folder chosen while a wake-up fails.
#include "DateUtils.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include "ksDownloadWizard.h"
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
// Questions answered from a script; an error shown is a modal box: events run while it is up.
struct TModalErrorDialogs : TScriptedDialogs {
  std::function<void(const QString &)> OnError;
  void ShowException(const QString &Msg) override {
    Shown << Msg;
    if (OnError) OnError(Msg);
  }
};

// A day logger: day 15 holds A.BIN and B.BIN, day 16 A.BIN, B.BIN and C.BIN. Its download wizard
// is shown at the Files page with day 15's list read.
struct TBrkDayLogger {
  TClockScope Clock;
  std::unique_ptr<TDialogService> Previous;
  TModalErrorDialogs *Dialogs = nullptr;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  TFormatSettings Saved;
  TwizDownload Wiz;

  TBrkDayLogger() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    auto d = std::make_unique<TModalErrorDialogs>();
    Dialogs = d.get();
    Previous = SetDialogs(std::move(d));
    Memory = TSimMemory::Install(*Sim, TSimListForm::CorvaSlash, TSimProtocolKind::Binary);
    Memory->Folders = true;
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Delete.Command = u"#062"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = u"Binary"_s;
    c.DefaultExt = u".bin"_s;
    c.Directories = true;
    c.ChDir = u"#061"_s;
    EXPECT_TRUE(I.Connect());
    const auto at = [](int D) { return EncodeDateTime(2024, 1, D, 10, 30, 0, 0); };
    Memory->Add(u"202401\\15\\A.BIN"_s, QByteArray(300, 'a'), at(15));
    Memory->Add(u"202401\\15\\B.BIN"_s, QByteArray(400, 'b'), at(15));
    Memory->Add(u"202401\\16\\A.BIN"_s, QByteArray(310, 'c'), at(16));
    Memory->Add(u"202401\\16\\B.BIN"_s, QByteArray(410, 'd'), at(16));
    Memory->Add(u"202401\\16\\C.BIN"_s, QByteArray(510, 'e'), at(16));
    Wiz.CreateForm();
    Wiz.SetInstrument(&I);
    Wiz.show();
    QCoreApplication::processEvents();
    Wiz.InstrumentTypeLoaded(I.InstrumentType());
    Wiz.File_Path->setEditText(Dir.Path());
    Wiz.Pages->SetActivePage(Wiz.Files_Page);
    Wiz.Files_RefreshClick(&Wiz);
    if (QTreeWidgetItem *month = Folder(nullptr, u"202401"_s)) Wiz.GetFileList(month);
    if (QTreeWidgetItem *day = Day(u"15"_s)) Wiz.GetFileList(day);
  }
  ~TBrkDayLogger() {
    Sim->OnLogged = nullptr;
    Wiz.hide();
    SetDialogs(std::move(Previous));
    RestoreFormatSettings(Saved);
  }
  QTreeWidgetItem *Folder(QTreeWidgetItem *Parent, const QString &Text) const {
    const int n = Parent ? Parent->childCount() : Wiz.Folder_Tree->topLevelItemCount();
    for (int k = 0; k < n; ++k) {
      QTreeWidgetItem *item = Parent ? Parent->child(k) : Wiz.Folder_Tree->topLevelItem(k);
      if (item->text(0) == Text) return item;
    }
    return nullptr;
  }
  QTreeWidgetItem *Day(const QString &Text) const {
    QTreeWidgetItem *month = Folder(nullptr, u"202401"_s);
    return month ? Folder(month, Text) : nullptr;
  }
  QStringList Left() const {
    QStringList left;
    for (const TSimMemoryFile &f : std::as_const(Memory->Files))
      left << f.Folder + u'\\' + f.Name;
    left.sort();
    return left;
  }
  QStringList Grid() const {
    QStringList names;
    for (int r = 0; r < Wiz.Files_Grid->rowCount(); ++r)
      if (const QTableWidgetItem *c = Wiz.Files_Grid->item(r, 1)) names << c->text();
    names.sort();
    return names;
  }
  int Row(const QString &Name) const {
    for (int r = 0; r < Wiz.Files_Grid->rowCount(); ++r)
      if (const QTableWidgetItem *c = Wiz.Files_Grid->item(r, 1); c && c->text() == Name) return r;
    return -1;
  }
  // Act runs once, from the event loop, when the Delete's first command reaches the instrument.
  void OnFirstDeleteCommand(const std::function<void()> &Act) {
    Sim->OnLogged = [this, Act, done = false](const TSimLogEntry &e) mutable {
      if (done || !(e.Line.startsWith(u"#061"_s) || e.Line.startsWith(u"#062"_s))) return;
      done = true;
      QTimer::singleShot(0, &Wiz, Act);
    };
  }
  void ClickDay(const QString &Text) {
    if (QTreeWidgetItem *day = Day(Text))
      QTest::mouseClick(Wiz.Folder_Tree->viewport(), Qt::LeftButton, {}, Wiz.Folder_Tree->visualItemRect(day).center());
  }
};
} // namespace

// Control (holds): nothing ticked, day 15's B.BIN the current row; Delete, Yes; a click on day 16
// while the delete talks. Day 15's B.BIN is the one asked about and deleted, and day 16 is shown after.
TEST(DownloadWizardBreak, TheCurrentRowsDeleteWithAFolderClickedMeanwhileDeletesThatRow) {
  TBrkDayLogger m;
  ASSERT_EQ(m.Grid(), (QStringList{u"A.BIN"_s, u"B.BIN"_s}));
  m.Wiz.Files_Grid->setCurrentCell(m.Row(u"B.BIN"_s), 1);
  m.Sim->MutableProfile().ReplyDelayMs = 300;
  m.OnFirstDeleteCommand([&] { m.ClickDay(u"16"_s); });
  m.Dialogs->Answers = {mrYes};
  QTest::mouseClick(m.Wiz.Files_Delete, Qt::LeftButton);
  m.Sim.Advance(1000);
  const QString shown = m.Dialogs->Shown.join(u" | "_s);
  EXPECT_EQ(m.Left(), (QStringList{u"202401\\15\\A.BIN"_s, u"202401\\16\\A.BIN"_s, u"202401\\16\\B.BIN"_s,
                                   u"202401\\16\\C.BIN"_s}))
      << shown.toStdString();
  ASSERT_EQ(m.Dialogs->Shown.filter(u"Delete File"_s).size(), 1) << shown.toStdString();
  EXPECT_TRUE(m.Dialogs->Shown.filter(u"Delete File"_s).first().contains(u"\"B.BIN\""_s)) << shown.toStdString();
  EXPECT_EQ(m.I.FileFolder(), u"\\202401\\16\\"_s);
  EXPECT_EQ(m.Grid(), (QStringList{u"A.BIN"_s, u"B.BIN"_s, u"C.BIN"_s}));
}

// Control (holds): day 15's two casts ticked and deleted; while the Delete talks the user moves to
// day 16 and back to day 15 with the arrow keys. Day 15 is gone after the Delete: the month is the
// folder shown, naming day 16 only.
TEST(DownloadWizardBreak, AFolderChosenThatTheDeleteEmptiedLeavesTheFolderAboveShown) {
  TBrkDayLogger m;
  m.Wiz.SetRowChecked(0, true);
  m.Wiz.SetRowChecked(1, true);
  m.Sim->MutableProfile().ReplyDelayMs = 300;
  m.OnFirstDeleteCommand([&] {
    m.Wiz.Folder_Tree->setFocus();
    QTest::keyClick(m.Wiz.Folder_Tree, Qt::Key_Up);
    QTest::keyClick(m.Wiz.Folder_Tree, Qt::Key_Down);
  });
  m.Dialogs->Answers = {mrNo, mrYes, mrYes};
  QTest::mouseClick(m.Wiz.Files_Delete, Qt::LeftButton);
  m.Sim.Advance(1000);
  const QString shown = m.Dialogs->Shown.join(u" | "_s);
  EXPECT_EQ(m.Left(), (QStringList{u"202401\\16\\A.BIN"_s, u"202401\\16\\B.BIN"_s, u"202401\\16\\C.BIN"_s}))
      << shown.toStdString();
  EXPECT_EQ(m.I.FileFolder(), u"\\202401\\"_s);
  EXPECT_EQ(m.Grid(), QStringList{u"16"_s});
  QTreeWidgetItem *current = m.Wiz.Folder_Tree->currentItem();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->text(0), u"202401"_s);
}

// Control (holds): the wizard's Cancel while the Delete of day 15's two ticked casts talks (the first one's delete
// under way): the Delete ends there. Nothing more is asked or deleted, and no error or warning box
// follows the user's Cancel.
TEST(DownloadWizardBreak, TheWizardsCancelDuringTheDeleteOfTickedFilesEndsIt) {
  TBrkDayLogger m;
  m.Wiz.SetRowChecked(0, true);
  m.Wiz.SetRowChecked(1, true);
  const QString second = m.Wiz.Files_Grid->item(1, 1)->text(); // asked about second
  m.Sim->MutableProfile().ReplyDelayMs = 300;
  int askedBeforeCancel = -1;
  m.OnFirstDeleteCommand([&] {
    askedBeforeCancel = int(m.Dialogs->Shown.filter(u"Delete File"_s).size());
    QTest::mouseClick(m.Wiz.Cancel, Qt::LeftButton);
  });
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrNo, mrYes, mrYes};
  QTest::mouseClick(m.Wiz.Files_Delete, Qt::LeftButton);
  m.Sim->OnLogged = nullptr;
  m.Sim.Advance(1000);
  const QString shown = m.Dialogs->Shown.join(u" | "_s);
  ASSERT_EQ(askedBeforeCancel, 1) << shown.toStdString();
  EXPECT_EQ(m.Dialogs->Shown.filter(u"Delete File"_s).size(), 1)
      << "asked again after the Cancel: " << shown.toStdString();
  EXPECT_TRUE(m.Left().contains(u"202401\\15\\"_s + second)) << second.toStdString() << " deleted after the Cancel";
  EXPECT_TRUE(m.Dialogs->Shown.filter(u"not"_s, Qt::CaseInsensitive).isEmpty())
      << "an error after the user's Cancel: " << shown.toStdString();
  EXPECT_FALSE(m.I.RequestsAborted());
}

// Refresh, or Back, pressed while the Delete talks: the button is off during the Delete, or what
// it asked for is done once the Delete has ended. The Delete ends on a Cancel to its second
// question (so it reads no list of its own): after a Refresh the list is read again and no longer
// names the cast just deleted; after Back the Instrument page shows.
TEST(DownloadWizardBreak, ARefreshOrBackPressedDuringTheDeleteIsOffOrDoneAfterIt) {
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "Back" : "Refresh");
    TBrkDayLogger m;
    m.Wiz.SetRowChecked(0, true);
    m.Wiz.SetRowChecked(1, true);
    const QString first = m.Wiz.Files_Grid->item(0, 1)->text(); // asked about first
    m.Sim->MutableProfile().ReplyDelayMs = 300;
    bool enabled = false, pressed = false;
    QAbstractButton *button = back ? static_cast<QAbstractButton *>(m.Wiz.Back) : m.Wiz.Files_Refresh;
    m.OnFirstDeleteCommand([&] {
      pressed = true;
      enabled = button->isEnabled() && button->isVisible();
      if (enabled) QTest::mouseClick(button, Qt::LeftButton);
    });
    // not all; Yes to the first; Cancel to the second
    m.Dialogs->Answers = {mrNo, mrYes, mrCancel};
    QTest::mouseClick(m.Wiz.Files_Delete, Qt::LeftButton);
    m.Sim->OnLogged = nullptr;
    m.Sim.Advance(1000);
    ASSERT_TRUE(pressed) << "the Delete sent nothing";
    EXPECT_TRUE(m.Dialogs->Answers.empty());
    ASSERT_FALSE(m.Left().contains(u"202401\\15\\"_s + first)) << first.toStdString() << " was not deleted";
    if (!enabled) continue; // off during the Delete, as the ruling allows
    if (back) {
      EXPECT_EQ(m.Wiz.Pages->ActivePage(), m.Wiz.Instrument_Page) << "Back was on during the Delete and did nothing";
    } else {
      EXPECT_FALSE(m.Grid().contains(first))
          << "Refresh was on during the Delete and did nothing: the list still names the deleted "
          << first.toStdString();
    }
  }
}

// Refresh pressed when the logger no longer answers, a click on day 16 during its wake-up: the
// wake-up fails and its error is shown. The folder chosen is read once the error was told, never
// underneath the error box while it is still up.
TEST(DownloadWizardBreak, AFolderChosenDuringAFailingWakeUpIsNotReadUnderItsErrorBox) {
  TBrkDayLogger m;
  m.Wiz.Interrupt_Timeout_Edit->setValue(2);
  bool clicked = false, errorShown = false;
  qsizetype sentUnderTheError = -1;
  QTimer eyes;
  QObject::connect(&eyes, &QTimer::timeout, &m.Wiz, [&] {
    if (clicked || !m.Wiz.StepRunning()) return;
    clicked = true;
    m.ClickDay(u"16"_s);
  });
  m.Dialogs->OnError = [&](const QString &) {
    if (errorShown) return;
    errorShown = true;
    // the error box is up: the event loop runs until the user closes it
    const qsizetype before = m.Sim->Received().size();
    for (int k = 0; k < 20; ++k)
      QCoreApplication::processEvents();
    sentUnderTheError = m.Sim->Received().size() - before;
  };
  m.Sim->SetSilent(true);
  eyes.start(0);
  QTest::mouseClick(m.Wiz.Files_Refresh, Qt::LeftButton);
  eyes.stop();
  m.Dialogs->OnError = nullptr;
  const QString shown = m.Dialogs->Shown.join(u" | "_s);
  ASSERT_TRUE(clicked) << "no step ran";
  ASSERT_TRUE(errorShown) << shown.toStdString();
  EXPECT_EQ(sentUnderTheError, 0) << "the folder chosen was read while the error box was still up: "
                                  << shown.toStdString();
}
