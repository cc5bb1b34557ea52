#include "CmdLine.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Registry.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "ksChartForm.h"
#include "ksChartWizard.h"
#include "ksCommon.h"
#include "ksExportWizard.h"
#include "ksFileMenu.h"
#include "ksFileNaming.h"
#include "ksFilesLoad.h"
#include "ksInstruments.h"
#include "ksPackets.h"
#include "ksRecordingWizard.h"
#include "ksTableForm.h"
#include "tqControls.h"
#include "tqXML.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A project window with the table window registered, as Quillet starts it.
class QuilletMain : public ::testing::Test {
protected:
  void SetUp() override {
    ClearChildForms();
    RegisterTableForm();
    RegisterChartForms();
    Form = NewMainForm<TfrmQuilletMain>();
  }
  void TearDown() override {
    Form.reset();
    // the chart wizards the register keeps for the run end with the test's run
    for (TChildFormRegister &e : ChildFormRegister())
      delete e.Wizard.data();
    ClearChildForms();
    // Anything else the window made goes with it: a window left over would carry this test's
    // state into the next, so it is said here and freed.
    QWidgetList left;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (!w->parent()) left << w;
    for (QWidget *w : left) {
      ADD_FAILURE() << "outlived the main window: " << w->metaObject()->className();
      delete w;
    }
  }
  // A saved cast of MaxDepth metres whose first record is Start days.
  QString Cast(const QString &Name, double MaxDepth = 10, TDateTime Start = 46000.25) {
    auto file = MakeCTDCast(MaxDepth);
    for (int r = 0; r < file->DataCount(); ++r)
      file->SetValue(0, r, Start + r / 86400.0);
    const QString path = Dir.File(Name);
    EXPECT_TRUE(file->SaveToFile(path, false));
    return path;
  }
  QStringList Names() const {
    QStringList out;
    for (int i = 0; i < Form->Files()->Count(); ++i)
      out << Form->Files()->Items(i)->FileName();
    return out;
  }
  int Row(TksFile *File) const { return Form->Files()->IndexOf(File) + Form->Files_List->FixedRows(); }
  // Names dropped on the window as a file manager drops them; whether the window took the drag.
  bool Drop(const QStringList &Names) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &n : Names)
      urls << QUrl::fromLocalFile(n);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &enter);
    QDropEvent event(QPointF(20, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &event);
    QApplication::processEvents();
    return enter.isAccepted();
  }
  bool Loaded(TksFile *File) const { return File->State().testFlag(ksLoaded); }

  TShellCatalog Catalog;
  TDialogScope Dialogs;
  TTempDir Dir;
  std::unique_ptr<TfrmQuilletMain> Form;
};

// The File menu opens over the files panel and the pages, below the ribbon, also when the window
// opens it again.
TEST_F(QuilletMain, TheFileMenuCoversTheFilesAndThePagesBelowTheRibbon) {
  Form->resize(1200, 800);
  Form->show();
  QApplication::processEvents();
  auto onScreen = [](const QWidget *W) { return QRect(W->mapToGlobal(QPoint(0, 0)), W->size()); };
  for (int round = 0; round < 2; ++round) {
    Form->Toolbar()->FileButton()->click();
    QApplication::processEvents();
    ASSERT_TRUE(Form->FileMenu()->isVisible());
    const QRect menu = onScreen(Form->FileMenu()), pages = onScreen(Form->Pages());
    EXPECT_TRUE(menu.contains(pages)) << menu.x() << ',' << menu.y() << ' ' << pages.x() << ',' << pages.y();
    EXPECT_TRUE(menu.contains(onScreen(Form->Files_List)));
    EXPECT_FALSE(menu.intersects(onScreen(Form->Toolbar())));
    Form->FileMenu()->hide();
  }
}

TEST_F(QuilletMain, NamesOfOneFileAreOneProjectFile) {
  const QString a = Cast(u"cast.ksd"_qs);
  ASSERT_TRUE(QFile::link(a, Dir.File(u"link.ksd"_qs)));
  const QString saved = QDir::currentPath();
  QDir::setCurrent(Dir.Path());
  struct TBack {
    QString Path;
    ~TBack() { QDir::setCurrent(Path); }
  } back{saved};
  TksFile *file = Form->AddFile(a);
  ASSERT_NE(file, nullptr);
  const struct {
    QString Name;
    bool Same;
  } cases[] = {
      {u"./cast.ksd"_qs, true},
      {u"cast.ksd"_qs, true},
      {Dir.File(u"link.ksd"_qs), true},
      {Dir.File(u"sub/../cast.ksd"_qs), true},
      {Dir.File(u"CAST.ksd"_qs), false},
  };
  for (const auto &c : cases) {
    TksFile *added = Form->AddFile(c.Name);
    EXPECT_EQ(added == file, c.Same) << c.Name.toStdString();
  }
  EXPECT_EQ(Form->Files()->Count(), 2);
  // A ";" list adds each name and gives the last.
  TksFile *last = Form->AddFile(u"\""_qs + Dir.File(u"b.ksd"_qs) + u"\";"_qs + Dir.File(u"c.ksd"_qs));
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->FileName().endsWith(u"/c.ksd"_qs));
  EXPECT_EQ(Form->Files()->Count(), 4);
}

// The active file first, then the checked files top down, then the rest; never from painting.
TEST_F(QuilletMain, LoaderOrderActiveCheckedThenTheRest) {
  TksFile *one = Form->AddFile(Cast(u"one.ksd"_qs));
  TksFile *two = Form->AddFile(Cast(u"two.ksd"_qs));
  TksFile *three = Form->AddFile(Cast(u"three.ksd"_qs));
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(Form->Children().size(), 1u) << "the first file opens a table window, later ones do not";
  Form->SetActiveFile(one);
  Form->Files_List->SetRowChecked(Row(two), true);
  EXPECT_EQ(Form->Files_Selected()->Count(), 1);
  // Drawing the windows loads nothing.
  Form->show();
  Form->grab();
  EXPECT_FALSE(Loaded(one) || Loaded(two) || Loaded(three));

  Form->Files_Load(nullptr);
  EXPECT_TRUE(Loaded(one));
  EXPECT_TRUE(Loaded(two));
  EXPECT_FALSE(Loaded(three));
  ASSERT_TRUE(Form->Files_Timer()->isActive());
  EXPECT_EQ(Form->Files_Timer()->interval(), 200);
  Form->Files_Load(nullptr);
  EXPECT_TRUE(Loaded(three));
  ASSERT_TRUE(Form->Files_Timer()->isActive());
  Form->Files_Load(nullptr);
  EXPECT_FALSE(Form->Files_Timer()->isActive()) << "every file is loaded: the loader stops";
  // The table shows the active file; the date range covers all three.
  auto *table = qobject_cast<TfrmTable *>(Form->Children().front());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->DataFile(), one);
  EXPECT_EQ(table->Grid->RowCount(), one->DataCount() + table->Grid->FixedRows());
  EXPECT_DOUBLE_EQ(Form->Files_DateTime().Range.Min, 46000.25);
}

// The user removes a file while it loads: the load stops, the file leaves the project, nothing
// touches it afterwards (the sanitizer watches), and the loader goes on with the next file.
TEST_F(QuilletMain, FileRemovedWhileLoadingIsDropped) {
  // A cast read line by line, and one long enough to be read on several threads.
  for (double depth : {400.0, 800.0}) {
    SCOPED_TRACE(depth);
    Form->Files_RemoveAll_Execute(nullptr);
    TksFile *big = Form->AddFile(Cast(u"big.ksd"_qs, depth));
    TksFile *next = Form->AddFile(Cast(u"next.ksd"_qs));
    Form->SetActiveFile(big);
    int removals = 0;
    QTimer remover;
    remover.setInterval(0);
    QObject::connect(&remover, &QTimer::timeout, [&] {
      if (removals > 0 || !big->State().testFlag(ksLoading)) return;
      ++removals;
      Dialogs->Answers = {mrYes};
      Form->Files_List->SetRow(Row(big));
      Form->Files_Remove_Execute(nullptr);
    });
    remover.start();
    Form->Files_Load(nullptr);
    remover.stop();
    ASSERT_EQ(removals, 1) << "the load let the user work";
    ASSERT_EQ(Form->Files()->Count(), 1);
    EXPECT_EQ(Form->Files()->Items(0), next);
    for (TCustomChildForm *c : Form->Children())
      EXPECT_EQ(c->DataFile(), next);
    Form->Files_Load(nullptr);
    EXPECT_TRUE(Loaded(next));
  }
}

TEST_F(QuilletMain, FilterBarNarrowsEveryFile) {
  TksFile *a = Form->AddFile(Cast(u"a.ksd"_qs, 10, 46000.25));
  TksFile *b = Form->AddFile(Cast(u"b.ksd"_qs, 10, 46000.25));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  Form->Files_Load(nullptr);
  ASSERT_TRUE(Loaded(a) && Loaded(b));
  EXPECT_TRUE(Form->Filter_DateTime_Group->isEnabled());
  EXPECT_TRUE(Form->Filter_Depth_Group->isEnabled());
  // A depth bound, as the user sets it, narrows both files.
  Form->Filter_Depth_Max->setValue(5);
  for (TksFile *f : {a, b}) {
    EXPECT_TRUE(f->Filtered(f->DataCount() / 2)) << "the deepest record is below 5 m";
    EXPECT_FALSE(f->Filtered(0));
  }
  // The start time a minute after the first record.
  Form->Filter_Start_Time->setTime(Form->Filter_Start_Time->time().addSecs(60));
  for (TksFile *f : {a, b}) {
    EXPECT_EQ(f->Filters().Count(), 2);
    EXPECT_TRUE(f->Filtered(0)) << "the first minute is hidden";
    EXPECT_FALSE(f->Filtered(f->DataCount() - 1));
  }
  EXPECT_TRUE(Form->Filter_Start_Clear->isEnabled());
  EXPECT_TRUE(Form->Filter_Depth_Max_Clear->isEnabled());
  // Cleared bounds exclude nothing, also in a file added later with earlier records.
  Form->Filter_Start_Clear->click();
  Form->Filter_Depth_Max_Clear->click();
  EXPECT_FALSE(Form->Filter_Start_Clear->isEnabled());
  TksFile *early = Form->AddFile(Cast(u"early.ksd"_qs, 10, 45999.25));
  Form->Files_Load(nullptr);
  ASSERT_TRUE(Loaded(early));
  for (TksFile *f : {a, b, early})
    for (int r : {0, f->DataCount() / 2})
      EXPECT_FALSE(f->Filtered(r));
}

TEST_F(QuilletMain, ExportCancelLeavesTargetUntouched) {
  TksFile *a = Form->AddFile(Cast(u"a.ksd"_qs));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  const QString target = Dir.File(u"out/export.ksd"_qs);
  WriteAll(target, "old contents");
  const struct {
    int Answer;
    QByteArray Expected;
  } cases[] = {{mrCancel, "old contents"}, {mrYes, QByteArray()}};
  for (const auto &c : cases) {
    Dialogs->Answers = {c.Answer};
    QTimer::singleShot(0, [&] {
      TwizExport *w = wizExport();
      w->File_Append_CastInfo->setChecked(false);
      w->SetFileName(target);
      EXPECT_EQ(w->FileName(), target);
      w->done(mrOk);
    });
    QString error;
    try {
      Form->Export_Data_Execute(nullptr);
    } catch (const Exception &e) {
      error = e.Message();
    }
    ASSERT_TRUE(Dialogs->Shown.size() >= 1);
    EXPECT_TRUE(Dialogs->Shown.contains(u"File \""_qs + target + u"\" already exists\r\n\r\nDo you wish to overwrite it?"_qs));
    if (c.Answer == mrCancel) {
      EXPECT_EQ(error, u"Cancelled Export Data"_qs);
      EXPECT_EQ(ReadAll(target), c.Expected);
    } else {
      EXPECT_EQ(error, QString());
      EXPECT_NE(ReadAll(target), "old contents");
      EXPECT_EQ(Dialogs->Shown.last(), u"File \""_qs + target + u"\" Exported"_qs);
    }
    EXPECT_TRUE(Form->findChild<QProgressBar *>(u"Progress"_qs)->isHidden());
  }
}

// Export never writes a part of a file as if whole: a file still loading is refused with a
// message, one the loader has not come to yet is loaded first and exported whole.
TEST_F(QuilletMain, ExportWaitsForTheWholeFile) {
  for (const bool whileLoading : {true, false}) {
    SCOPED_TRACE(whileLoading);
    Form->Files_RemoveAll_Execute(nullptr);
    TksFile *a = Form->AddFile(Cast(u"big%1.ksd"_qs.arg(int(whileLoading)), 800));
    Form->SetActiveFile(a);
    const QString target = Dir.File(u"export%1.ksd"_qs.arg(int(whileLoading)));
    // the wizard, when it shows, is finished at once into Target (the window's own wizard: one
    // made here would belong to no window and outlive the test)
    QTimer finisher;
    finisher.setInterval(0);
    QObject::connect(&finisher, &QTimer::timeout, [&] {
      auto *w = qobject_cast<TwizExport *>(QApplication::activeModalWidget());
      if (!w) return;
      w->File_Append_CastInfo->setChecked(false);
      w->SetFileName(target);
      w->done(mrOk);
    });
    finisher.start();
    Dialogs->Shown.clear();
    QString error;
    auto exportNow = [&] {
      try {
        Form->Export_Data_Execute(nullptr);
      } catch (const Exception &e) {
        error = e.Message();
      }
    };
    bool tried = false;
    if (whileLoading) {
      QTimer during;
      during.setInterval(0);
      QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || !a->State().testFlag(ksLoading)) return;
        tried = true;
        exportNow();
      });
      during.start();
      Form->Files_Load(nullptr);
      ASSERT_TRUE(tried) << "the load let the user work";
      EXPECT_EQ(error, u"File \"big1.ksd\" is still loading: export it when its load has finished"_qs);
      EXPECT_FALSE(QFile::exists(target));
    } else {
      ASSERT_FALSE(Loaded(a));
      exportNow();
      EXPECT_EQ(error, QString());
      ASSERT_TRUE(Loaded(a));
      EXPECT_TRUE(Dialogs->Shown.contains(u"File \""_qs + target + u"\" Exported"_qs)) << Dialogs->Shown.join(u'|').toStdString();
      // the same as the export of the file read whole
      TksFile whole, back, expected;
      whole.LoadFromFile(a->FileName());
      const QString reference = Dir.File(u"reference.ksd"_qs);
      ASSERT_GT(whole.Export(reference, wizExport()->Format(), wizExport()->Options(), {}), 0);
      back.LoadFromFile(target);
      expected.LoadFromFile(reference);
      EXPECT_EQ(back.DataCount(), expected.DataCount()) << "the whole file";
    }
  }
}

// With the depth filter at 6 m, the export holds the bins the table shows, down to 6 m; when it
// says "Exported" the status bar no longer shows it saving (its first bin showed "Saving").
TEST_F(QuilletMain, ExportWritesWhatTheFilterKeeps) {
  struct TWatch : TScriptedDialogs {
    QProgressBar *Progress = nullptr;
    QStringList Seen;
    int MessageDlg(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons, int Help) override {
      Seen << Msg + (Progress && !Progress->isHidden() ? u" while "_qs + Progress->text() : QString());
      return TScriptedDialogs::MessageDlg(Msg, Type, Buttons, Help);
    }
  };
  auto watch = std::make_unique<TWatch>();
  TWatch *seen = watch.get();
  struct TBack {
    std::unique_ptr<TDialogService> Previous;
    ~TBack() { SetDialogs(std::move(Previous)); }
  } back{SetDialogs(std::move(watch))};
  seen->Progress = Form->findChild<QProgressBar *>(u"Progress"_qs);
  ASSERT_NE(seen->Progress, nullptr);
  TksFile *a = Form->AddFile(Cast(u"a.ksd"_qs, 10));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  ASSERT_TRUE(Loaded(a));
  Form->Filter_Depth_Max->setValue(6);
  ASSERT_TRUE(QDir().mkpath(Dir.File(u"out"_qs)));
  QTimer::singleShot(0, [&] {
    TwizExport *w = wizExport();
    w->SetFormat(ksExportAMLcsv);
    w->File_Append_CastInfo->setChecked(false);
    w->SetFileName(Dir.File(u"out/a"_qs));
    w->Options_Cast_Start->setText(u"0"_qs);
    w->Options_Cast_Interval->setText(u"1"_qs);
    w->Options_Cast_Direction->setCurrentIndex(ksCastDown);
    w->done(mrOk);
  });
  Form->Export_Data_Execute(nullptr);
  const QStringList lines = QString::fromLatin1(ReadAll(Dir.File(u"out/a.csv"_qs))).split(u"\r\n"_qs, Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 3) << seen->Seen.join(u" | "_qs).toStdString();
  QStringList depths;
  for (const QString &line : lines.mid(3))
    depths << line.section(u',', 1, 1);
  EXPECT_EQ(depths, (QStringList{u"0.000"_qs, u"1.000"_qs, u"2.000"_qs, u"3.000"_qs, u"4.000"_qs, u"5.000"_qs, u"6.000"_qs}));
  EXPECT_EQ(seen->Seen.value(seen->Seen.size() - 1), u"File \""_qs + Dir.File(u"out/a.csv"_qs) + u"\" Exported"_qs);
}

// Yes saves the first file; Cancel at the second stops the close and the program works on.
TEST_F(QuilletMain, CloseWithTwoModifiedFiles) {
  const QString pathA = Cast(u"a.ksd"_qs), pathB = Cast(u"b.ksd"_qs);
  TksFile *a = Form->AddFile(pathA);
  TksFile *b = Form->AddFile(pathB);
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  Form->Files_Load(nullptr);
  ASSERT_TRUE(Loaded(a) && Loaded(b));
  a->SetValue(3, 0, 99.5);
  b->SetValue(3, 0, 77.5);
  const QByteArray diskB = ReadAll(pathB);
  Form->show();
  Dialogs->Answers = {mrYes, mrCancel};
  Dialogs->Shown.clear();
  EXPECT_FALSE(Form->close());
  EXPECT_EQ(Dialogs->Shown.filter(u"Save file"_qs),
            (QStringList{u"Save file \"a.ksd\""_qs, u"Save file \"b.ksd\""_qs}));
  EXPECT_TRUE(Dialogs->Shown.contains(u"Close Workspace Cancelled"_qs));
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->Closing());
  EXPECT_FALSE(a->Modified());
  EXPECT_TRUE(ReadAll(pathA).contains("99.5"));
  EXPECT_EQ(ReadAll(pathB), diskB);
  EXPECT_TRUE(b->Modified());
  EXPECT_EQ(Form->Files()->Count(), 2);
  // Fully working: progress is shown, not aborted, and the loader loads a new file.
  EXPECT_TRUE(Form->ShowProgress(nullptr, u"Reading"_qs, 1, 2, {}));
  Form->ShowProgress(nullptr, QString(), 0, 0, {});
  TksFile *c = Form->AddFile(Cast(u"c.ksd"_qs));
  Form->Files_Load(nullptr);
  EXPECT_TRUE(Loaded(c));
  // Answered No for both, the window closes and the project empties.
  Dialogs->Answers = {mrNo, mrNo};
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(Form->Files()->Count(), 0);
}

// Closed while a file loads (rows parsed on every core, or one line at a time, closed once rows
// were read): the loading file holds what is on disk and is not asked about (a Yes would write its
// first rows over the whole file), the load stops at its next step and the window closes.
TEST_F(QuilletMain, ClosedWhileAFileLoads) {
  for (const int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    SetFileLoadThreads(threads);
    const QString path = Cast(u"a%1.ksd"_qs.arg(threads), 3000);
    const QByteArray bytes = ReadAll(path);
    TksFile *a = Form->AddFile(path);
    Form->show();
    Dialogs->Answers = {mrYes}; // a file asked about is saved
    Dialogs->Shown.clear();
    bool closed = false, loadingWhenClosed = false;
    int rowsWhenClosed = 0;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, Form.get(), [&] {
      // the reader on every core counts its rows at its end: closed at its first step
      if (!a->State().testFlag(ksLoading) || (threads == 1 && a->DataCount() == 0)) return;
      closer.stop();
      loadingWhenClosed = true;
      rowsWhenClosed = a->DataCount();
      closed = Form->close();
    });
    closer.start();
    try {
      Form->Files_Load(nullptr);
    } catch (const EAbort &) {
    }
    closer.stop();
    SetFileLoadThreads(0);
    EXPECT_TRUE(loadingWhenClosed);
    if (threads == 1) {
      EXPECT_GT(rowsWhenClosed, 0);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(Dialogs->Shown.filter(u"Save file"_qs), QStringList()) << Dialogs->Shown.join(u'|').toStdString();
    EXPECT_EQ(ReadAll(path), bytes);
    Form = NewMainForm<TfrmQuilletMain>();
  }
}

// Data files whose bytes are no text (NULs in a native file, a binary file, text in an encoding
// without its mark) or that hold nothing are refused naming the file and what is wrong; none
// becomes a table of rubbish.
TEST_F(QuilletMain, DataFilesThatAreNoTextAreRefusedByName) {
  QByteArray nuls = ReadAll(Cast(u"nuls.ksd"_qs));
  int ends = 0; // two line ends among the rows lost to NULs, as a damaged disk leaves them
  for (qsizetype i = nuls.size() - 2; i > 0 && ends < 30; --i)
    if (nuls[i] == '\n' && (++ends == 10 || ends == 30)) nuls[i] = '\0';
  QByteArray binary(300, '\0');
  quint32 seed = 1;
  for (char &c : binary)
    c = char((seed = seed * 1103515245u + 12345u) >> 16);
  const QString table = u"Depth\tTemperature\n1.0\t12.5\n2.0\t12.4\n"_qs;
  const QByteArray utf16(reinterpret_cast<const char *>(table.utf16()), table.size() * 2);
  QByteArray utf16be;
  for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
    utf16be += QByteArray() + utf16[i + 1] + utf16[i];
  const struct {
    QString Name;
    QByteArray Bytes;
    QString Why;
  } cases[] = {{u"nuls.ksd"_qs, nuls, u"binary data, not a text file"_qs},
               {u"binary.txt"_qs, binary, u"binary data, not a text file"_qs},
               {u"utf16.txt"_qs, utf16be, u"binary data, not a text file"_qs},
               {u"empty.txt"_qs, QByteArray(), u"is empty"_qs}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    const QString path = Dir.File(c.Name);
    WriteAll(path, c.Bytes);
    Form->OpenFile(nullptr, path);
    QString said;
    try {
      Form->Files_Load(nullptr);
    } catch (const Exception &e) {
      said = e.Message(); // what the loader's guard shows
    }
    EXPECT_TRUE(said.contains(path) && said.contains(c.Why)) << said.toStdString();
    TksFile *file = Form->FindFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->DataCount(), 0) << "no rows of rubbish";
  }
}

// A settings folder that cannot be written is said once at start, naming the settings file; what
// the file holds is still used, and the window closes at the first try.
TEST(QuilletMainSettings, AReadOnlySettingsFolderIsSaidAtStartAndNeverStopsTheClose) {
  TDialogScope dialogs;
  TTempDir config;
  struct TBack {
    std::unique_ptr<TCatalog> Catalog;
    std::unique_ptr<TfrmQuilletMain> Form;
    ~TBack() {
      Form.reset();
      Catalog.reset();
      ClearChildForms();
      SetProgramFolder(QString());
      SetSettingsFolder(QString());
    }
  } s;
  SetSettingsFolder(config.Path());
  SetProgramFolder(QStringLiteral(QUILLET_TEST_DATA "/../../catalog"));
  TRegistryIniFile(u"Software\\Kestrane"_qs).WriteString(u"Export"_qs, u"Path"_qs, u"/kept"_qs);
  TReadOnlyFolder readOnly(config.Path());
  if (!readOnly.Holds()) GTEST_SKIP() << "this file system lets anything be written";

  s.Catalog = std::make_unique<TCatalog>();
  ASSERT_EQ(dialogs->Shown.size(), 1) << dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(dialogs->Shown[0].contains(config.File(u"registry.ini"_qs)) &&
              dialogs->Shown[0].contains(u"not saved"_qs))
      << dialogs->Shown[0].toStdString();
  EXPECT_EQ(s.Catalog->ReadRegistryString(u"Export"_qs, u"Path"_qs, QString()), u"/kept"_qs);
  ClearChildForms();
  RegisterTableForm();
  RegisterChartForms();
  s.Form = NewMainForm<TfrmQuilletMain>();
  s.Form->show();
  dialogs->Shown.clear();
  EXPECT_TRUE(s.Form->close());
  EXPECT_FALSE(s.Form->isVisible());
  EXPECT_EQ(dialogs->Shown, QStringList());
}

bool XmlLintPasses(const QString &Name) {
  if (QStandardPaths::findExecutable(u"xmllint"_qs).isEmpty()) return true;
  return QProcess::execute(u"xmllint"_qs, {u"--noout"_qs, Name}) == 0;
}

QStringList ChildNames(const TXMLNode &Node) {
  QStringList out;
  for (pugi::xml_node n = Node.PugiNode().first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) out << QString::fromUtf8(n.name());
  return out;
}

// A saved workspace reopens with the same files in the same order, the same filters and the same
// table; a file that moved meanwhile is found again through the locate question.
TEST_F(QuilletMain, WorkspaceSavedAndReopened) {
  TksFile *a = Form->AddFile(Cast(u"a.ksd"_qs));
  Form->AddFile(Cast(u"b.ksd"_qs));
  Form->AddFile(Cast(u"c.ksd"_qs));
  Form->SetActiveFile(a);
  for (int i = 0; i < 3; ++i)
    Form->Files_Load(nullptr);
  Form->Filter_Depth_Max->setValue(5);
  Form->Filter_Start_Time->setTime(Form->Filter_Start_Time->time().addSecs(60));
  const TksFilters filters = Form->Filters();
  ASSERT_EQ(filters.Count(), 2);
  Form->Recording_Details().Mode = RecordingModes({rmRapid});
  Form->Recording_Details().StartDepth = 2.5;
  Form->Recording_Details().RapidDelay = 30;
  const QStringList names = Names();
  const QString ws = Dir.File(u"survey.ksw"_qs);
  Form->SaveWorkspace(ws);
  EXPECT_TRUE(XmlLintPasses(ws));
  {
    TXMLReader r;
    ASSERT_TRUE(r.LoadFromFile(ws));
    EXPECT_EQ(ChildNames(r.Root()), (QStringList{u"Instrument"_qs, u"Recording"_qs, u"Filters"_qs, u"Pages"_qs, u"Windows"_qs,
                                                 u"Toolbars"_qs, u"Files"_qs}));
    const TXMLNodeList files = SelectNodes(r.Root(), u"./Files/File"_qs);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(ReadNodeAttribute(files[0], u"Name"_qs, QString()), u"a.ksd"_qs);
    EXPECT_EQ(ChildNames(files[0]), (QStringList{u"Path"_qs, u"Date"_qs, u"Size"_qs, u"Columns"_qs, u"Header"_qs}));
    EXPECT_EQ(ReadNodeText(files[0], u"Path"_qs, QString()), names[0]);
    EXPECT_FALSE(SelectNode(r.Root(), u"./Toolbars/@Active"_qs)) << "the Recording page was not active";
    TXMLWriter w;
    EXPECT_EQ(Form->SaveToXML(w.CreateRoot(u"Workspace"_qs), Dir.Path()), 1 + 3) << "one window, three files";
  }

  // Changed after saving: the workspace brings the saved recording details back.
  Form->Recording_Details().Mode = RecordingModes({rmRecord});
  Form->Recording_Details().StartDepth = 9;
  ASSERT_TRUE(QDir().mkpath(Dir.File(u"moved"_qs)));
  ASSERT_TRUE(QFile::rename(names[1], Dir.File(u"moved/b.ksd"_qs)));
  Dialogs->Answers = {mrNo, mrYes}; // the open workspace is not saved again; b.ksd is located
  Dialogs->Files = {Dir.File(u"moved/b.ksd"_qs)};
  Form->OpenFile(Form.get(), ws);
  EXPECT_EQ(Names(), (QStringList{names[0], Dir.File(u"moved/b.ksd"_qs), names[2]}));
  EXPECT_TRUE(Dialogs->Shown.contains(u"Unable to locate file \""_qs + names[1] +
                                      u"\".\r\n\r\nDo you want to locate it?"_qs));
  ASSERT_EQ(Dialogs->FileRequests.size(), 1u);
  EXPECT_EQ(Dialogs->FileRequests[0].Title, u"Locate File"_qs);
  EXPECT_EQ(Dialogs->FileRequests[0].DefaultExt, u"ksd"_qs);
  EXPECT_EQ(Form->Filters().Count(), filters.Count());
  for (int i = 0; i < filters.Count(); ++i) {
    const TksFilter f = Form->Filters().Find(filters.Items(i).Column);
    EXPECT_EQ(f.Range.Min, filters.Items(i).Range.Min) << i;
    EXPECT_EQ(f.Range.Max, filters.Items(i).Range.Max) << i;
  }
  EXPECT_EQ(Form->Recording_Details().Mode, RecordingModes({rmRapid}));
  EXPECT_EQ(Form->Recording_Details().StartDepth, 2.5);
  EXPECT_EQ(Form->Recording_Details().RapidDelay, 30u);
  ASSERT_EQ(Form->Children().size(), 1u);
  EXPECT_EQ(Form->Children().front()->DataFile(), Form->Files()->Items(0));
  EXPECT_FALSE(Form->Modified());
  // The loader waits before its first file; the files get the filters as they load.
  ASSERT_TRUE(Form->Files_Timer()->isActive());
  EXPECT_EQ(Form->Files_Timer()->interval(), 2000);
  Form->Files_Load(nullptr);
  EXPECT_TRUE(Form->Files()->Items(0)->Filtered(0)) << "the first minute is hidden";
}

// The locate question: No keeps the missing name, Yes asks where the file went (a cancelled pick
// asks again) and later missing files are looked for there first, No to All leaves out the rest.
// Relative names are read against the workspace's folder; the Recording page state is read back.
TEST_F(QuilletMain, WorkspaceLocatesMovedFiles) {
  ASSERT_TRUE(QDir().mkpath(Dir.File(u"found"_qs)));
  for (const char *name : {"found/two.ksd", "found/three.ksd", "found/five.ksd", "rel.ksd"})
    Cast(QString::fromLatin1(name));
  const QString gone = Dir.File(u"gone/"_qs);
  TXMLReader r;
  r.SetXML(u"<Workspace><Toolbars><Recording Active=\"Yes\"/></Toolbars><Files>"
           u"<File Name=\"one.ksd\"><Path>"_qs + gone + u"one.ksd</Path></File>"_qs +
           u"<file><Path>"_qs + gone + u"two.ksd</Path></file><Note/>"_qs +
           u"<File Path=\""_qs + gone + u"three.ksd\"/>"_qs +
           u"<File><Path>rel.ksd</Path></File>"_qs +
           u"<File><Path>"_qs + gone + u"four.ksd</Path></File>"_qs +
           u"<File><Path>"_qs + gone + u"five.ksd</Path></File></Files></Workspace>"_qs);
  Dialogs->Answers = {mrNo, mrYes, mrYes, mrNoToAll};
  Dialogs->Files = {QString(), Dir.File(u"found/two.ksd"_qs)};
  EXPECT_EQ(Form->LoadFromXML(r.Root(), Dir.Path()), 4);
  EXPECT_EQ(Names(), (QStringList{gone + u"one.ksd"_qs, Dir.File(u"found/two.ksd"_qs), Dir.File(u"found/three.ksd"_qs),
                                  Dir.File(u"rel.ksd"_qs)}));
  const QString question = u"Unable to locate file \"%1\".\r\n\r\nDo you want to locate it?"_qs;
  EXPECT_EQ(Dialogs->Shown.filter(u"Unable to locate"_qs),
            (QStringList{question.arg(gone + u"one.ksd"_qs), question.arg(gone + u"two.ksd"_qs),
                         question.arg(gone + u"two.ksd"_qs), question.arg(gone + u"four.ksd"_qs)}));
  ASSERT_EQ(Dialogs->FileRequests.size(), 2u);
  EXPECT_EQ(Dialogs->FileRequests[0].InitialDir, Dir.Path() + u'/') << "the missing folder does not exist";
  EXPECT_TRUE(Dialogs->Answers.empty());
  EXPECT_TRUE(Form->Recording_PageActive());
  EXPECT_TRUE(Form->Children().empty()) << "no table window opens while a workspace is read";
}

// A project file that is not there (kept by "No" to the locate question, or gone before it
// loaded) is said once and passed over: the files after it load and the loader stops. The locate
// question has said it already: no second box. Back on disk, it loads when the user turns to it.
TEST_F(QuilletMain, AMissingFileIsSaidOnceAndTheFilesAfterItLoad) {
  for (const bool fromWorkspace : {true, false}) {
    SCOPED_TRACE(fromWorkspace);
    Form->Files_RemoveAll_Execute(nullptr);
    Dialogs->Shown.clear();
    const QString b = Cast(u"b.ksd"_qs), c = Cast(u"c.ksd"_qs);
    QString gone = Dir.File(u"gone/a.ksd"_qs);
    if (fromWorkspace) {
      TXMLReader r;
      r.SetXML(u"<Workspace><Files><File><Path>"_qs + gone + u"</Path></File><File><Path>"_qs + b +
               u"</Path></File><File><Path>"_qs + c + u"</Path></File></Files></Workspace>"_qs);
      Dialogs->Answers = {mrNo}; // Do you want to locate it?
      ASSERT_EQ(Form->LoadFromXML(r.Root(), Dir.Path()), 3);
    } else {
      gone = Cast(u"a.ksd"_qs);
      for (const QString &name : {gone, b, c})
        Form->AddFile(name);
      ASSERT_TRUE(QFile::remove(gone));
    }
    ASSERT_EQ(Form->Files()->Count(), 3);
    Form->StartFilesTimer(200);
    for (int ticks = 0; ticks < 20 && Form->Files_Timer()->isActive(); ++ticks)
      Form->Files_Load(nullptr);
    EXPECT_TRUE(Loaded(Form->Files()->Items(1)));
    EXPECT_TRUE(Loaded(Form->Files()->Items(2)));
    EXPECT_FALSE(Form->Files_Timer()->isActive()) << "the loader goes on ticking over the missing file";
    EXPECT_EQ(Dialogs->Shown.filter(u"does not exist"_qs),
              fromWorkspace ? QStringList() : QStringList{u"File \""_qs + gone + u"\" does not exist"_qs})
        << Dialogs->Shown.join(u'|').toStdString();
    TksFile *missing = Form->Files()->Items(0);
    EXPECT_EQ(missing->FileName(), gone) << "it stays in the project";

    // Back on disk (a stick mounted late); the user clicks another file and then this one.
    QDir().mkpath(QFileInfo(gone).absolutePath());
    if (!QFileInfo::exists(gone)) {
      ASSERT_TRUE(QFile::copy(b, gone));
    }
    bool can = true;
    Form->Files_List_Select(Form->Files_List, 1, Row(Form->Files()->Items(1)), can);
    Form->Files_List_Select(Form->Files_List, 1, Row(missing), can);
    for (int ticks = 0; ticks < 20 && Form->Files_Timer()->isActive(); ++ticks)
      Form->Files_Load(nullptr);
    EXPECT_TRUE(Loaded(missing));
    EXPECT_GT(missing->DataCount(), 0) << "back on disk, it stays an empty file";
    QFile::remove(gone);
  }
}

// The file shown was missing at its load. Back on disk, it loads when the user turns to it,
// whichever way: a click on its row, File > Open of its name, a drop, Add Files.
TEST_F(QuilletMain, AMissingShownFileBackOnDiskLoadsWhenTheUserTurnsToIt) {
  Form->resize(1000, 700);
  Form->show();
  const char *roads[] = {"a click on its row", "File > Open", "a drop", "Add Files"};
  for (int road = 0; road < 4; ++road) {
    SCOPED_TRACE(roads[road]);
    Form->Files_RemoveAll_Execute(nullptr);
    Dialogs->Shown.clear();
    const QString name = Cast(u"shown%1.ksd"_qs.arg(road)), aside = name + u".aside"_qs;
    TksFile *file = Form->AddFile(name);
    ASSERT_TRUE(QFile::rename(name, aside)); // the stick is pulled before the load
    Form->StartFilesTimer(200);
    for (int ticks = 0; ticks < 20 && Form->Files_Timer()->isActive(); ++ticks)
      Form->Files_Load(nullptr);
    ASSERT_EQ(Form->GetActiveFile(), file);
    ASSERT_FALSE(Loaded(file));
    ASSERT_EQ(Dialogs->Shown, QStringList{u"File \""_qs + name + u"\" does not exist"_qs});
    ASSERT_TRUE(QFile::rename(aside, name)); // back on disk
    switch (road) {
    case 0:
      QTest::mouseClick(Form->Files_List->viewport(), Qt::LeftButton, {},
                        Form->Files_List->CellRect(1, Row(file)).center());
      break;
    case 1:
      Dialogs->Files = {name};
      Form->FileMenu()->Open_Execute();
      break;
    case 2:
      Drop({name});
      break;
    default:
      Dialogs->Files = {name};
      Form->Action(u"Files_Add"_qs)->trigger();
    }
    EXPECT_TRUE(WaitUntil([&] { return Loaded(file); }, 10000)) << "back on disk, it stays an empty file";
    EXPECT_GT(file->DataCount(), 0);
    EXPECT_EQ(Form->Files()->Count(), 1);
  }
}

// A recording whose program was killed while it wrote a row: the file opens with every whole
// row, and the cut one is said, never taken as a record.
TEST_F(QuilletMain, AFileCutInsideItsLastRowOpensWithItsWholeRows) {
  const QString name = Cast(u"killed.ksd"_qs);
  TksFile whole;
  ASSERT_GT(whole.LoadFromFile(name), 0);
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(f.size() - 7)); // the row's line end and a few digits
  f.close();
  TksFile *file = Form->AddFile(name);
  Form->StartFilesTimer(200); // loaded as the window loads its files
  ASSERT_TRUE(WaitUntil([&] { return Loaded(file) && !Dialogs->Shown.isEmpty(); }, 10000));
  EXPECT_EQ(file->DataCount(), whole.DataCount() - 1);
  for (int c = 0; c < whole.Columns()->Count(); ++c)
    EXPECT_EQ(file->GetValue(c, file->DataCount() - 1), whole.GetValue(c, whole.DataCount() - 2)) << c;
  EXPECT_TRUE(Dialogs->Shown.join(u' ').contains(u"the file is truncated inside its last row"_qs))
      << Dialogs->Shown.join(u" | "_qs).toStdString();
}

// Every name the system allows opens as the user gave it, by every road: the command line (from
// the file's folder, and whole), File > Open, a drop, a template that names it, Add Files. On the
// command line a name that looks like an option comes after "--"; without it, the option is said.
TEST_F(QuilletMain, EveryNameOpensByEveryRoad) {
  const QString names[] = {u"back\\slash.ksd"_qs, u" lead.ksd"_qs,  u"trail.ksd "_qs,
                           u"--double.ksd"_qs,    u"-dash.ksd"_qs,  u"semi;colon.ksd"_qs,
                           u"quote\"s.ksd"_qs,    u"%YYYY%.ksd"_qs, u"$HOME.ksd"_qs};
  const char *roads[] = {
      "command line, from its folder", "command line, whole", "File > Open", "a drop", "a template", "Add Files"};
  for (const QString &name : names)
    Cast(name);
  const QString saved = QDir::currentPath();
  QDir::setCurrent(Dir.Path());
  struct TBack {
    QString Path;
    ~TBack() { QDir::setCurrent(Path); }
  } back{saved};
  Form->show();
  const QRegularExpression refused(u"not exist|not opened|not known|Unable"_qs);
  for (int road = 0; road < 6; ++road)
    for (const QString &name : names) {
      SCOPED_TRACE(std::string(roads[road]) + ": \"" + name.toStdString() + '"');
      Form->Files_RemoveAll_Execute(nullptr);
      Dialogs->Shown.clear();
      const QString path = Dir.File(name);
      Guarded([&] { // as the window's handlers run: a failure is said, not thrown
        switch (road) {
        case 0:
          GiveCommandLine(*Form, name.startsWith(u"--"_qs) ? QStringList{u"--"_qs, name} : QStringList{name});
          break;
        case 1:
          GiveCommandLine(*Form, {path});
          break;
        case 2:
          Dialogs->Files = {path};
          Form->FileMenu()->Open_Execute();
          break;
        case 3:
          Drop({path});
          WaitUntil([&] { return Form->Files()->Count() > 0; }, 10000);
          break;
        case 4: {
          QString text = name;
          text.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs);
          WriteAll(Dir.File(u"names.kst"_qs),
                   (u"<Template><Files><File><Path>"_qs + text + u"</Path></File></Files></Template>"_qs).toUtf8());
          Form->OpenFile(Form.get(), Dir.File(u"names.kst"_qs));
          break;
        }
        default:
          Dialogs->Files = {path};
          Form->Action(u"Files_Add"_qs)->trigger();
        }
      });
      if (Names() != QStringList{path}) {
        ADD_FAILURE() << "not opened: " << Dialogs->Shown.join(u'\n').toStdString();
        continue;
      }
      TksFile *file = Form->Files()->Items(0);
      for (int ticks = 0; ticks < 5 && !Loaded(file); ++ticks)
        Form->Files_Load(nullptr);
      EXPECT_TRUE(Loaded(file));
      EXPECT_GT(file->DataCount(), 0);
      EXPECT_TRUE(Dialogs->Shown.filter(refused).isEmpty()) << Dialogs->Shown.join(u'\n').toStdString();
      EXPECT_EQ(Form->Files_List->Cells(1, Row(file)), name);
    }

  // A "\" in a stored name that names nothing as it stands separates folders (a template made on
  // Windows); blanks around it are the writer's.
  ASSERT_TRUE(QDir().mkpath(Dir.File(u"sub"_qs)));
  const QString sub = Cast(u"sub/cast.ksd"_qs);
  Form->Files_RemoveAll_Execute(nullptr);
  WriteAll(Dir.File(u"names.kst"_qs), "<Template><Files><File><Path> sub\\cast.ksd\n</Path></File></Files></Template>");
  Form->OpenFile(Form.get(), Dir.File(u"names.kst"_qs));
  EXPECT_EQ(Names(), QStringList{sub});

  // Without "--" a name that looks like an option is one, and it is said.
  Form->Files_RemoveAll_Execute(nullptr);
  Dialogs->Shown.clear();
  GiveCommandLine(*Form, {u"--double.ksd"_qs});
  EXPECT_TRUE(Names().isEmpty());
  EXPECT_EQ(Dialogs->Shown, QStringList{u"Option \"--double.ksd\" is not known: it is ignored. To open the file of "
                                        "that name, put \"--\" before it."_qs});
}

// Every road (the command line, File > Open, the files a workspace names) says why a name cannot
// be opened: not there, a folder, a pipe or a device, bytes that are not UTF-8. A file that failed
// stays in the project with the reason in the list. A ";" in the name of a file is part of it.
TEST_F(QuilletMain, NamesThatCannotOpenSayWhyOnEveryRoad) {
  const QString good = Cast(u"good.ksd"_qs), semi = Cast(u"semi;colon.ksd"_qs);
  const QString pipe = Dir.File(u"pipe.ksd"_qs), folder = Dir.File(u"folder.ksd"_qs);
  const QString device = Dir.File(u"zero.ksd"_qs), gone = Dir.File(u"gone.ksd"_qs);
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(u"/dev/zero"_qs, device));
  // a name that is not UTF-8, as the program's arguments decode it
  const QByteArray raw = QFile::encodeName(Dir.Path()) + "/bad\xff\xfe.ksd";
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const QString bad = QString::fromLocal8Bit(raw);
  const QString notRegular = u"is not a regular file (a pipe or a device)"_qs;
  const struct {
    QString Name, Why;
  } cases[] = {{gone, u"does not exist"_qs},
               {pipe, notRegular},
               {folder, u"is a folder, not a file"_qs},
               {device, notRegular},
               {bad, u"has bytes in its name that are not UTF-8 text (each shown as \"\uFFFD\")"_qs}};

  QStringList args{semi};
  for (const auto &c : cases)
    args << c.Name;
  GiveCommandLine(*Form, args);
  EXPECT_EQ(Names(), QStringList{semi});
  for (const auto &c : cases) {
    const QString said = u"File \""_qs + c.Name + u"\" "_qs + c.Why;
    EXPECT_EQ(Dialogs->Shown.filter(said).size(), 1) << said.toStdString() << "\n" << Dialogs->Shown.join('\n').toStdString();
    try {
      Form->OpenFile(Form.get(), c.Name); // File > Open
      ADD_FAILURE() << "opened " << c.Name.toStdString();
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(said)) << e.Message().toStdString();
    }
  }
  EXPECT_EQ(Names(), QStringList{semi});

  Form->Files_RemoveAll_Execute(nullptr);
  Dialogs->Shown.clear();
  QString files;
  for (const QString &n : {gone, pipe, folder, device, good})
    files += u"<File><Path>"_qs + n + u"</Path></File>"_qs;
  TXMLReader r;
  r.SetXML(u"<Workspace><Files>"_qs + files + u"</Files></Workspace>"_qs);
  Dialogs->Answers = {mrNo}; // Do you want to locate it? (the missing one only)
  // the count is the files read and the windows open (the command line's table stays)
  const int windows = int(Form->Children().size());
  ASSERT_EQ(Form->LoadFromXML(r.Root(), Dir.Path()), 5 + windows);
  Form->StartFilesTimer(200);
  for (int ticks = 0; ticks < 20 && Form->Files_Timer()->isActive(); ++ticks)
    Form->Files_Load(nullptr);
  EXPECT_EQ(Dialogs->Shown.filter(u"Unable to locate"_qs).size(), 1) << Dialogs->Shown.join('\n').toStdString();
  ASSERT_EQ(Form->Files()->Count(), 5);
  EXPECT_TRUE(Loaded(Form->Files()->Items(4)));
  for (int i = 0; i < 4; ++i) {
    const QString said = u"File \""_qs + cases[i].Name + u"\" "_qs + cases[i].Why;
    // the missing one was said by the question to locate it, and once is enough
    EXPECT_EQ(Dialogs->Shown.filter(said).size(), i == 0 ? 0 : 1) << said.toStdString();
    EXPECT_EQ(Form->Files_List->Cells(2, Row(Form->Files()->Items(i))), cases[i].Why);
  }
  EXPECT_FALSE(Form->Files_List->Cells(2, Row(Form->Files()->Items(4))).isEmpty()) << "its date";
}

// Ten thousand names that cannot open, or options not known, given on the command line: one
// message each, a screenful of lines and then how many more; the file that exists opens.
TEST_F(QuilletMain, ManyNamesThatCannotOpenAreToldInOneMessage) {
  const QString good = Cast(u"good.ksd"_qs);
  const struct {
    const char *Form, *More;
  } cases[] = {{"missing%1.ksd", "... and 9980 more files are not opened."},
               {"--x%1", "... and 9980 more options are not known."}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Form);
    Form->Files_RemoveAll_Execute(nullptr);
    Dialogs->Shown.clear();
    QStringList args{good};
    for (int k = 0; k < 10000; ++k)
      args << QString::fromLatin1(c.Form).arg(k, 5, 10, QLatin1Char('0'));
    GiveCommandLine(*Form, args);
    EXPECT_EQ(Names(), QStringList{good});
    ASSERT_EQ(Dialogs->Shown.size(), 1);
    const QStringList lines = Dialogs->Shown[0].split(u'\n');
    EXPECT_LE(lines.size(), 25);
    EXPECT_TRUE(lines.first().contains(QString::fromLatin1(c.Form).arg(u"00000"_qs))) << lines.first().toStdString();
    EXPECT_EQ(lines.last(), QString::fromLatin1(c.More));
  }
}

// A template read into the open workspace keeps the project's files, unsaved changes and all, and
// its filters; it adds the files it lists.
TEST_F(QuilletMain, TemplateKeepsTheProject) {
  TksFile *a = Form->AddFile(Cast(u"a.ksd"_qs));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  a->SetValue(3, 0, 99.5);
  Form->Filter_Depth_Max->setValue(5);
  const QString b = Cast(u"b.ksd"_qs);
  const QString layout = Dir.File(u"layout.kst"_qs);
  WriteAll(layout, "<Template><Files><File><Path>b.ksd</Path></File></Files></Template>");
  Form->OpenFile(Form.get(), layout);
  EXPECT_EQ(Names(), (QStringList{a->FileName(), b}));
  EXPECT_EQ(Form->Files()->Items(0), a);
  EXPECT_TRUE(a->Modified());
  EXPECT_EQ(Form->Filters().Count(), 1);
}

// The files panel shows the file names, the active file's columns and metadata and both tabs
// whole; once the user sizes the panel, its width stays.
TEST_F(QuilletMain, FilesPanelShowsItsTextsWhole) {
  TksFile *a = Form->AddFile(Cast(u"CTD_60321_cast_at_the_harbour_entrance.ksd"_qs));
  Form->AddFile(Cast(u"CTD_60321_second.ksd"_qs));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  a->Header()->Add(u"Site_Info=Harbour entrance, north buoy"_qs);
  Form->resize(1400, 900);
  Form->show();
  Form->File_Refresh(nullptr);
  QApplication::processEvents();
  for (TtqGrid *g : {Form->Files_List, Form->Columns_Grid, Form->Metadata_Grid}) {
    SCOPED_TRACE(g->objectName().toStdString());
    if (g != Form->Files_List) Form->Files_Pages->setCurrentWidget(g);
    QApplication::processEvents();
    const int cols = g == Form->Files_List ? 2 : g->ColCount();
    const QFontMetrics fm(g->font());
    int width = 0;
    for (int c = 0; c < cols; ++c) {
      width += g->ColWidths(c);
      for (int r = 0; r < g->RowCount(); ++r)
        EXPECT_LE(fm.horizontalAdvance(g->Cells(c, r)) + 4, g->ColWidths(c)) << g->Cells(c, r).toStdString();
    }
    EXPECT_LE(width, g->viewport()->width());
  }
  QTabBar *tabs = Form->Files_Pages->tabBar();
  EXPECT_GE(tabs->width(), tabs->sizeHint().width()) << "the tabs' texts are not shortened";

  auto *split = Form->findChild<QSplitter *>(u"Files_Panel_Splitter"_qs);
  ASSERT_NE(split, nullptr);
  split->setSizes({200, 1200});
  emit split->splitterMoved(200, 1);
  Form->File_Refresh(nullptr);
  EXPECT_EQ(Form->Files_Panel->width(), 200);
}

// Files dropped on the window open in name order, each once; the last one becomes the active file
// in a table window. A dropped name that is gone is reported and adds nothing.
TEST_F(QuilletMain, DroppedFilesOpenInNameOrder) {
  const QString b = Cast(u"b.ksd"_qs), a = Cast(u"a.ksd"_qs);
  Form->show();
  auto drop = [&](const QStringList &Names) { EXPECT_TRUE(Drop(Names)); };
  drop({b, a, b});
  EXPECT_EQ(Names(), (QStringList{a, b}));
  ASSERT_EQ(Form->Children().size(), 1u);
  EXPECT_EQ(Form->GetActiveFile(), Form->Files()->Items(1));
  EXPECT_EQ(Form->Children().front()->DataFile(), Form->Files()->Items(1));
  drop({Dir.File(u"gone.ksd"_qs)});
  EXPECT_TRUE(Dialogs->Shown.contains(u"File \""_qs + Dir.File(u"gone.ksd"_qs) + u"\" does not exist"_qs));
  EXPECT_EQ(Names(), (QStringList{a, b}));
  EXPECT_EQ(Form->Children().size(), 1u);
}

// Add Files: the names picked are added in name order, each once; the first opens a table window.
// A cancelled dialog adds nothing; the next dialog starts in the folder of the last pick.
TEST_F(QuilletMain, AddFilesThroughTheDialog) {
  const QString b = Cast(u"b.ksd"_qs), a = Cast(u"a.ksd"_qs);
  Dialogs->Files = {b + u'\n' + a + u'\n' + b};
  Form->Action(u"Files_Add"_qs)->trigger();
  ASSERT_EQ(Dialogs->FileRequests.size(), 1u);
  EXPECT_EQ(Dialogs->FileRequests[0].Title, u"Add data files to project"_qs);
  EXPECT_EQ(Dialogs->FileRequests[0].kind, TFileDialogRequest::OpenMany);
  EXPECT_EQ(Names(), (QStringList{a, b}));
  ASSERT_EQ(Form->Children().size(), 1u);
  EXPECT_EQ(Form->Children().front()->DataFile(), Form->Files()->Items(0));
  Dialogs->Files = {QString()};
  Form->Action(u"Files_Add"_qs)->trigger();
  EXPECT_EQ(Names(), (QStringList{a, b}));
  ASSERT_EQ(Dialogs->FileRequests.size(), 2u);
  EXPECT_EQ(Dialogs->FileRequests[1].InitialDir, Dir.Path());
}

// What the user sees: a cast in the table and in a profile chart, its columns beside the list.
// The chart is also kept as a chart file, so the program can be started on both.
TEST_F(QuilletMain, Screenshot) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "no screenshot folder";
  TksFile *a = Form->AddFile(Cast(u"CTD_60321_cast.ksd"_qs, 120));
  Form->AddFile(Cast(u"CTD_60321_second.ksd"_qs, 80, 46000.5));
  Form->SetActiveFile(a);
  Form->Files_Load(nullptr);
  Form->Files_Load(nullptr);
  Form->Files_Pages->setCurrentWidget(Form->Columns_Grid);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *w = dynamic_cast<TChartWizard *>(QApplication::activeModalWidget());
    if (!w) return;
    poll.stop();
    w->FinishExecute(nullptr);
  });
  poll.start(5);
  Form->Action(u"New_Profile"_qs)->trigger();
  ASSERT_EQ(Form->Children().size(), 2u);
  if (auto *chart = dynamic_cast<TCustomChartForm *>(Form->Children().back()))
    chart->SaveChartFile(ShotFolder() + u"/profile.ksc"_qs);
  QFile::copy(a->FileName(), ShotFolder() + u"/CTD_60321_cast.ksd"_qs);
  Form->resize(1400, 900);
  Shoot(*Form, u"quillet-main.png"_qs);
}

// A workspace saved with the recording set to record GPS positions, the Recording page active and
// a catalog instrument comes back as it was: the tick kept, the Recording page shown with its tab,
// the instrument's tools enabled at once; Record connects the GPS, and one that cannot connect is
// said before anything records.
TEST_F(QuilletMain, AReopenedSetUpRecordsAsItWasSaved) {
  const QString gpsPort = Dir.File(u"no-such-gps"_qs) + u":4800,N,8,1"_qs;
  TRecordingDetails &d = Form->Recording_Details();
  d.Mode = RecordingModes({rmRecord});
  d.FileNaming.SetEnabled(true);
  d.FileNaming.SetFilePath(Dir.File(u"rec/"_qs));
  d.FileNaming.SetAutoName(fnAutoNumber);
  d.UseGPS = true;
  d.GPSURL = gpsPort;
  TksInstrument *i = Form->OwnInstrumentObject();
  i->SetInstrumentType(u"CORVA CTD"_qs);
  i->SetXML(::Catalog->GetInstrumentXML(u"CORVA CTD"_qs));
  i->SetPortName(Dir.File(u"no-such-port"_qs));
  Form->Toolbar()->SetTabVisible(Form->Recording_Page(), true);
  Form->Toolbar()->SetActivePage(Form->Recording_Page());
  const QString ws = Dir.File(u"survey.ksw"_qs);
  Form->SaveWorkspace(ws);

  Form.reset();
  ClearChildForms();
  Form = NewMainForm<TfrmQuilletMain>();
  Form->show();
  Form->OpenFile(Form.get(), ws);
  EXPECT_TRUE(Form->Recording_Details().UseGPS) << "the GPS tick came back off";
  EXPECT_EQ(Form->Recording_Details().GPSURL, gpsPort);
  EXPECT_EQ(Form->Toolbar()->ActivePage(), Form->Recording_Page());
  EXPECT_TRUE(Form->Toolbar()->TabVisible(Form->Recording_Page())) << "the Recording page's buttons without its tab";
  Form->Child_Update(nullptr);
  for (const char *tool : {"Instrument_Stop", "Instrument_Tare", "Instrument_Erase", "Instrument_Run"})
    EXPECT_TRUE(Form->Action(QString::fromLatin1(tool))->isEnabled()) << tool;

  Dialogs->Shown.clear();
  Dialogs->Answers = {mrNo}; // record without positions?
  Form->Action(u"Recording_Start"_qs)->trigger();
  EXPECT_FALSE(Form->IsRecording(nullptr));
  ASSERT_FALSE(Dialogs->Shown.isEmpty());
  EXPECT_TRUE(Dialogs->Shown.first().startsWith(
      u"The recording is set to record the GPS location, but the GPS is not connected: "_qs))
      << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(Dialogs->Shown.first().contains(u"no-such-gps"_qs)) << "the GPS port is named";
  EXPECT_TRUE(Dialogs->Answers.empty());
}
} // namespace
