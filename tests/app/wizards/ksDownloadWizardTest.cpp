// The download and sync wizards on the simulated instrument's memory, with scripted answers:
// listing and picking, the overwrite questions, deleting, the download into the folder built
// from the templates, the sync options and a sync run; and pictures of both for a person to
// look at (written only when QUILLET_SCREENSHOTS names a folder).
#include "ksDownloadWizard.h"
#include "ksDownload.h"
#include "DateUtils.h"
#include "ScriptedLogger.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include "WidgetDialogs.h"
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
TDateTime At(int Y, int M, int D) { return EncodeDateTime(Y, M, D, 10, 30, 0, 0); }

struct TWizardMemory {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  QStringList Reported;
  TFormatSettings Saved;

  // Shipped: the memory commands and protocol as the shipped catalog gives them.
  explicit TWizardMemory(bool Folders = false, bool Shipped = false) {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    Memory =
        TSimMemory::Install(*Sim, TSimListForm::Bytes, Shipped ? TSimProtocolKind::Kmodem : TSimProtocolKind::Binary);
    Memory->Folders = Folders;
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    if (Shipped) {
      EXPECT_TRUE(I.Connect());
      return;
    }
    TksLoggerCommands &c = I.LoggerCommands;
    c.List.Command = u"#060"_s;
    c.Delete.Command = u"#062"_s;
    c.Clear.Command = u"#040"_s;
    c.Download.Command = u"#027;%FILENAME%\r"_s;
    c.Protocol = u"Binary"_s;
    c.DefaultExt = u".bin"_s;
    if (Folders) {
      c.Directories = true;
      c.ChDir = u"#061"_s;
    }
    EXPECT_TRUE(I.Connect());
  }
  ~TWizardMemory() { RestoreFormatSettings(Saved); }
  void AddThree() {
    Memory->Add(u"CAST01.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
    Memory->Add(u"CAST02.BIN"_s, QByteArray(400, 'b'), At(2024, 1, 16));
    Memory->Add(u"CAST03.BIN"_s, QByteArray(500, 'c'), At(2024, 1, 17));
  }
};

// A download wizard on the fixture's instrument, at its Files page with the list read.
struct TDownloadRun {
  TwizDownload Wiz;
  explicit TDownloadRun(TWizardMemory &M) {
    Wiz.CreateForm();
    Wiz.SetInstrument(&M.I);
    Wiz.show();
    QCoreApplication::processEvents();
    Wiz.InstrumentTypeLoaded(M.I.InstrumentType());
    Wiz.OnFileDownloaded = TOnDownloadFile::Bind(&Wiz, [&M, this](TObject *Sender, const QString &Name, int, int, int) {
      EXPECT_EQ(Sender, static_cast<TObject *>(&Wiz));
      M.Reported << QFileInfo(Name).fileName();
    });
    Wiz.File_Path->setEditText(M.Dir.Path());
    Wiz.Pages->SetActivePage(Wiz.Files_Page);
    Wiz.Files_RefreshClick(&Wiz);
  }
  QString Folder(const TWizardMemory &M) const { return M.Dir.Path() + u"/CORVA CTD/40417/20230315/"_s; }
};
} // namespace

TEST(DownloadWizard, ListsPicksAndDownloadsIntoTheTemplateFolder) {
  TWizardMemory m;
  m.AddThree();
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  EXPECT_TRUE(w.FilesSelectable());
  EXPECT_EQ(w.Files_Label->text(), u"Select the file(s) to download"_s);
  ASSERT_EQ(w.Files_Grid->rowCount(), 3);
  EXPECT_EQ(w.Files_Grid->item(0, 1)->text(), u"CAST03.BIN"_s) << "listed backwards";
  EXPECT_EQ(w.Files_Grid->item(0, 2)->text(), u"2024/01/17 10:30:00"_s);
  EXPECT_FALSE(w.ValidatePage(&w, w.Files_Page, false));
  w.Files_AllClick(&w);
  EXPECT_EQ(w.CheckedRows(), (QList<int>{0, 1, 2}));
  EXPECT_FALSE(w.Files_All->isEnabled());
  w.Files_NoneClick(&w);
  w.SetRowChecked(0, true);
  w.SetRowChecked(2, true);
  EXPECT_TRUE(w.ValidatePage(&w, w.Files_Page, false));
  w.Pages->SetActivePage(w.Apply_Page);
  m.Dialogs->Answers = {mrYes}; // create the folder
  EXPECT_FALSE(w.Apply()) << "the wizard stays open";
  const QString folder = run.Folder(m);
  EXPECT_EQ(m.Reported, (QStringList{u"CAST03.bin"_s, u"CAST01.bin"_s}));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
            (QStringList{u"CAST01.bin"_s, u"CAST01.log"_s, u"CAST03.bin"_s, u"CAST03.log"_s, u"Download.log"_s}));
  EXPECT_EQ(m.I.OnFileDownloaded.Data(), nullptr) << "the per-file event is bound only during the download";
}

// The profilers' memory commands come from the shipped catalog: the Files page lists and picks,
// and the download goes by the catalog's protocol.
TEST(DownloadWizard, TheShippedCatalogListsPicksAndDownloads) {
  TWizardMemory m(false, true);
  m.AddThree();
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  EXPECT_EQ(m.I.LoggerCommands.Protocol, u"Kmodem"_s);
  EXPECT_FALSE(w.Files_Panel->isHidden());
  EXPECT_TRUE(w.FilesSelectable());
  ASSERT_EQ(w.Files_Grid->rowCount(), 3);
  w.SetRowChecked(2, true);
  w.Pages->SetActivePage(w.Apply_Page);
  m.Dialogs->Answers = {mrYes}; // create the folder
  EXPECT_FALSE(w.Apply());
  EXPECT_EQ(m.Reported, QStringList{u"CAST01_1.bin"_s});
  EXPECT_EQ(ReadAll(run.Folder(m) + u"CAST01_1.bin"_s), QByteArray(300, 'a'));
  EXPECT_EQ(m.Memory->Requested, QStringList{u"CAST01.BIN"_s});
}

// Opened the way a main window opens it, as a dialog with that window as parent: its Connection
// page stays, and Finish downloads.
TEST(DownloadWizard, FinishInADialogOwnedByAMainWindowDownloads) {
  TWizardMemory m;
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  QWidget mainWindow;
  mainWindow.show();
  TwizDownload wiz(&mainWindow);
  wiz.CreateForm();
  wiz.SetInstrument(&m.I);
  wiz.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(wiz.Connection_Page->Enabled());
  wiz.InstrumentTypeLoaded(m.I.InstrumentType());
  wiz.File_Path->setEditText(m.Dir.Path());
  wiz.Pages->SetActivePage(wiz.Files_Page);
  wiz.Files_RefreshClick(&wiz);
  ASSERT_GE(wiz.Files_Grid->rowCount(), 1);
  wiz.SetRowChecked(0, true);
  wiz.Pages->SetActivePage(wiz.Apply_Page);
  m.Dialogs->Answers = {mrYes, mrYes}; // create the folder; the plain bytes are no CORVA file: go on
  wiz.FinishExecute(&wiz);
  EXPECT_EQ(m.Memory->Downloads, 1);
  wiz.hide();
}

// Selecting a folder in the tree (a click or an arrow key) reads it; a typed position is kept in
// the header's own form.
TEST(DownloadWizard, SelectingAFolderReadsItAndTypedPositionsKeepTheirForm) {
  TWizardMemory m(true);
  m.Memory->Form = TSimListForm::CorvaSlash;
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  m.Memory->Add(u"202401\\15\\D15.BIN"_s, QByteArray(300, 'b'), At(2024, 1, 15));
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  // the position typed on the Metadata page
  int file = -1;
  for (int row = 0; row < w.Files_Grid->rowCount(); ++row)
    if (w.Files_Grid->item(row, 1) && w.Files_Grid->item(row, 1)->text().contains(u"CAST01"_s)) file = row;
  ASSERT_GE(file, 0);
  w.SetRowChecked(file, true);
  w.NextExecute(&w);
  ASSERT_EQ(w.Pages->ActivePage(), w.Metadata_Page);
  ASSERT_NE(w.Metadata(), nullptr);
  for (const char *name : {"Latitude", "Longitude"}) {
    const int row = w.Metadata()->IndexOfName(QString::fromLatin1(name));
    ASSERT_GE(row, 0) << name;
    w.Metadata_SetCell(row, u"-41.5"_s);
    const QString stored = w.Metadata()->ValueFromIndex(row);
    EXPECT_NE(stored, u"-41.5"_s) << name;
    EXPECT_EQ(stored, w.Metadata_Cell(1, row + 1)) << name;
  }
  // a folder chosen in the tree is read at once
  ASSERT_EQ(w.Folder_Tree->topLevelItemCount(), 1);
  const int lists = m.Memory->Lists;
  w.Folder_Tree->setCurrentItem(w.Folder_Tree->topLevelItem(0));
  EXPECT_GT(m.Memory->Lists, lists) << "the selected folder was not read";
}

TEST(DownloadWizard, FinishWithNothingCheckedOffersTheCurrentRow) {
  TWizardMemory m;
  m.AddThree();
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  w.Files_Grid->setCurrentCell(1, 1);
  w.Pages->SetActivePage(w.Apply_Page);
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrNo, mrOk};
  w.FinishExecute(&w);
  ASSERT_GE(m.Dialogs->Shown.size(), 2);
  EXPECT_EQ(m.Dialogs->Shown[0], u"Download file \"CAST02.BIN\"?"_s);
  EXPECT_EQ(m.Dialogs->Shown[1], u"At least one file must be selected"_s);
  EXPECT_TRUE(m.Reported.isEmpty());
}

TEST(DownloadWizard, OverwriteAnswersMoveOldCopiesAside) {
  const struct {
    const char *Case;
    std::deque<int> Answers;
    QList<bool> Results;
    int Asked;
  } cases[] = {
      {"Yes, No, Yes", {mrYes, mrNo, mrYes}, {true, false, true}, 3},
      {"Yes to All", {mrYesToAll}, {true, true, true}, 1},
      {"No to All", {mrNo, mrNoToAll}, {false, false, false}, 2},
  };
  for (const auto &c : cases) {
    TWizardMemory m;
    TDownloadRun run(m);
    QStringList targets;
    for (int k = 0; k < 3; ++k) {
      targets << m.Dir.File(u"F%1.BIN"_s.arg(k));
      WriteAll(targets.last(), "old");
    }
    m.Dialogs->Answers = c.Answers;
    m.Dialogs->Shown.clear();
    int answer = mrNone;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(run.Wiz.ConfirmOverwrite(targets[k], answer), c.Results[k]) << c.Case << k;
      EXPECT_EQ(QFile::exists(targets[k]), !c.Results[k]) << c.Case << k;
      EXPECT_EQ(ReadAll(m.Dir.File(u"F%1.~BIN"_s.arg(k))), c.Results[k] ? "old" : "<missing>") << c.Case << k;
    }
    EXPECT_EQ(m.Dialogs->Shown.size(), c.Asked) << c.Case;
  }
  TWizardMemory m;
  TDownloadRun run(m);
  WriteAll(m.Dir.File(u"EMPTY.BIN"_s), QByteArray());
  int answer = mrNone;
  EXPECT_TRUE(run.Wiz.ConfirmOverwrite(m.Dir.File(u"EMPTY.BIN"_s), answer)) << "an empty file goes without asking";
  WriteAll(m.Dir.File(u"X.BIN"_s), "x");
  m.Dialogs->Answers = {mrCancel};
  EXPECT_EQ(MessageOf([&] { run.Wiz.ConfirmOverwrite(m.Dir.File(u"X.BIN"_s), answer); }), u"Download Cancelled"_s);
}

TEST(DownloadWizard, AFailedDownloadLeavesTheEarlierCopy) {
  TWizardMemory m;
  m.AddThree();
  m.Memory->FailDownloads = {1};
  TDownloadRun run(m);
  const QString folder = run.Folder(m);
  WriteAll(folder + u"CAST03.BIN"_s, "earlier download");
  run.Wiz.SetRowChecked(0, true);
  m.Dialogs->Answers = {mrYes};
  const QString why = MessageOf([&] { run.Wiz.Apply(); });
  EXPECT_TRUE(why.startsWith(u"Download Failed"_s)) << why.toStdString();
  EXPECT_EQ(ReadAll(folder + u"CAST03.BIN"_s), "earlier download");
  EXPECT_FALSE(QFile::exists(folder + u"CAST03.~BIN"_s));
  // and nothing clears the memory after it
  m.Dialogs->Answers = {mrAll, mrYes, mrNo}; // No: the failed download is not forgotten
  run.Wiz.SetRowChecked(1, true);
  run.Wiz.SetRowChecked(2, true);
  m.Dialogs->Shown.clear();
  EXPECT_EQ(MessageOf([&] { run.Wiz.Files_DeleteClick(&run.Wiz); }), u"Operation aborted"_s);
  EXPECT_TRUE(m.Dialogs->Shown.join(u'\n').contains(u"did not complete"_s))
      << m.Dialogs->Shown.join(u'\n').toStdString();
  EXPECT_EQ(m.Memory->Clears, 0);
  // a file by file delete says which file never arrived whole
  run.Wiz.SetRowChecked(2, false);
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrNo, mrNo};
  run.Wiz.Files_DeleteClick(&run.Wiz);
  const QStringList asked = m.Dialogs->Shown.filter(u"Delete File"_s);
  ASSERT_EQ(asked.size(), 2) << m.Dialogs->Shown.join(u'\n').toStdString();
  EXPECT_TRUE(asked[0].endsWith(u"This file never arrived whole: its download did not complete, and the "
                                           u"instrument holds its only copy."_s))
      << asked[0].toStdString();
  EXPECT_FALSE(asked[1].contains(u"never arrived"_s)) << asked[1].toStdString();
}

// Cast, download, clear, cast again under the same name, download again, three times into one
// folder: the user is asked before a copy the protocol wrote is replaced, and no copy is lost.
TEST(DownloadWizard, RepeatedDownloadsOfOneNameAskAndKeepEveryCopy) {
  for (const bool shipped : {false, true}) { // Binary writes "CAST01.bin", Kmodem "CAST01_1.bin"
    SCOPED_TRACE(shipped ? "Kmodem" : "Binary");
    TWizardMemory m(false, shipped);
    TDownloadRun run(m);
    int asked = 0;
    for (int round = 0; round < 3; ++round) {
      m.Memory->Files.clear();
      m.Memory->Add(u"CAST01.BIN"_s, QByteArray(300, char('a' + round)), At(2024, 1, 15));
      run.Wiz.Files_RefreshClick(&run.Wiz);
      run.Wiz.SetRowChecked(0, true);
      m.Dialogs->Shown.clear();
      m.Dialogs->Answers = {mrYes, mrYes};
      ASSERT_EQ(MessageOf([&] { run.Wiz.Apply(); }), QString());
      for (const QString &q : m.Dialogs->Shown)
        if (q.startsWith(u"Overwrite File"_s)) ++asked;
    }
    EXPECT_EQ(asked, 2);
    // every cast is still on disk: the newest under its name, the others as backups
    const QDir folder(run.Folder(m));
    QByteArray held;
    for (const QString &name : folder.entryList(QDir::Files))
      if (name.endsWith(u"bin"_s, Qt::CaseInsensitive)) held += ReadAll(folder.filePath(name));
    for (char cast : {'a', 'b', 'c'})
      EXPECT_GE(held.count(cast), 300) << cast << ": " << folder.entryList(QDir::Files).join(u' ').toStdString();
  }
}

// The wizard's Cancel while a Kmodem download runs: the transfer stops at once and keeps its
// ".part"; the wizard stays open to say it was cancelled.
TEST(DownloadWizard, CancelDuringADownloadStopsItAndKeepsTheWizard) {
  TWizardMemory m(false, true);
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(128 * 600, 'a'), At(2024, 1, 15));
  TDownloadRun run(m);
  run.Wiz.SetRowChecked(0, true);
  run.Wiz.Pages->SetActivePage(run.Wiz.Apply_Page);
  m.Dialogs->Answers = {mrYes}; // create the folder
  m.Dialogs->PressWhen = [&](const QString &Text) {
    if (Text.contains(u" left"_s) && run.Wiz.Cancel->isEnabled()) run.Wiz.CancelExecute(&run.Wiz);
    return false;
  };
  const QString why = MessageOf([&] { run.Wiz.Apply(); });
  EXPECT_TRUE(why.contains(u"CANCELLED"_s)) << why.toStdString();
  EXPECT_TRUE(run.Wiz.isVisible());
  EXPECT_FALSE(QFile::exists(run.Folder(m) + u"CAST01_1.bin"_s));
  EXPECT_GT(QFileInfo(run.Folder(m) + u"CAST01_1.part"_s).size(), 0);
}

// A logger with folders lists "CAST01.BIN" in its root: it is downloaded.
TEST(DownloadWizard, ALoggerWithFoldersDownloadsAPickedFile) {
  TWizardMemory m(true);
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  TDownloadRun run(m);
  ASSERT_GE(run.Wiz.Files_Grid->rowCount(), 1);
  run.Wiz.SetRowChecked(0, true);
  m.Dialogs->Answers = {mrYes}; // create the folder
  EXPECT_EQ(MessageOf([&] { run.Wiz.Apply(); }), QString());
  EXPECT_EQ(m.Reported, QStringList{u"CAST01.bin"_s});
}

namespace {
// Every cast of M's memory received whole, as a download by name leaves them.
void ReceiveAll(TWizardMemory &M) {
  ASSERT_TRUE(M.I.SendInterrupt(true, 5, 1));
  ASSERT_EQ(M.I.FileList(5, 1, QString(), true), 3);
  QString items;
  for (int i = 0; i < M.I.FileCount(); ++i)
    items += M.I.GetFile(i).Name + u'|' + QString::number(M.I.GetFile(i).Size) + u';';
  ASSERT_TRUE(M.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(M.I.FileDownload(M.Dir.Path(), items, 5, nullptr, false));
  ASSERT_TRUE(M.I.SendInterrupt(true, 5, 1));
}
} // namespace

TEST(DownloadWizard, DeleteFlows) {
  const struct {
    const char *Case;
    QList<int> Checked;
    std::deque<int> Answers;
    QStringList Deleted;
    int Clears;
    bool Received = false;
  } cases[] = {
      {"checked: Yes, No", {0, 1}, {mrYes, mrNo}, {u"CAST03.BIN"_s}, 0},
      {"checked, received: All deletes the rest unasked", {0, 1}, {mrAll}, {u"CAST03.BIN"_s, u"CAST02.BIN"_s}, 0,
       true},
      {"checked: Cancel", {0, 1}, {mrCancel}, {}, 0},
      // none of them was downloaded: erased only all the same
      {"every row: All, then Yes erases", {0, 1, 2}, {mrAll, mrYes, mrYes, mrYes}, {}, 1},
      {"every row: All, then No goes on one by one", {0, 1, 2}, {mrAll, mrNo, mrNo, mrYes, mrNo}, {u"CAST02.BIN"_s}, 0},
      {"every row: No asks file by file", {0, 1, 2}, {mrNo, mrNo, mrNo, mrCancel}, {}, 0},
      {"current row: Yes", {}, {mrYes}, {u"CAST03.BIN"_s}, 0},
  };
  for (const auto &c : cases) {
    TWizardMemory m;
    m.AddThree();
    if (c.Received) ReceiveAll(m);
    TDownloadRun run(m);
    run.Wiz.Files_Grid->setCurrentCell(0, 1);
    for (int r : c.Checked)
      run.Wiz.SetRowChecked(r, true);
    m.Dialogs->Answers = c.Answers;
    run.Wiz.Files_DeleteClick(&run.Wiz);
    m.Sim.Advance(200);
    EXPECT_EQ(m.Memory->Deleted, c.Deleted) << c.Case;
    EXPECT_EQ(m.Memory->Clears, c.Clears) << c.Case;
    EXPECT_TRUE(m.Dialogs->Answers.empty()) << c.Case;
  }
}

// The Delete of ticked files asks as the erase does: a ticked cast never received is named so,
// and "All" to the question before it does not take it unasked; a cast received goes with "All".
// Nothing downloaded but CAST02.BIN; every row ticked, No to deleting all, All to the first file.
TEST(DownloadWizard, TheDeleteOfTickedFilesNamesACastNeverReceived) {
  TWizardMemory m;
  m.AddThree();
  ASSERT_TRUE(m.I.SendInterrupt(true, 5, 1));
  ASSERT_EQ(m.I.FileList(5, 1, QString(), true), 3);
  ASSERT_TRUE(m.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(m.I.FileDownload(m.Dir.Path(), u"CAST02.BIN|400;"_s, 5, nullptr, false));
  ASSERT_TRUE(m.I.SendInterrupt(true, 5, 1));
  TDownloadRun run(m);
  run.Wiz.Files_AllClick(&run.Wiz);
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrNo, mrAll, mrNo};
  run.Wiz.Files_DeleteClick(&run.Wiz);
  m.Sim.Advance(200);
  EXPECT_EQ(m.Memory->Deleted, (QStringList{u"CAST03.BIN"_s, u"CAST02.BIN"_s}));
  const QStringList asked = m.Dialogs->Shown.filter(u"Delete File"_s);
  ASSERT_EQ(asked.size(), 2) << m.Dialogs->Shown.join(u'\n').toStdString();
  EXPECT_TRUE(asked[0].contains(u"CAST03"_s) && asked[0].contains(u"never received"_s)) << asked[0].toStdString();
  EXPECT_TRUE(asked[1].contains(u"CAST01"_s) && asked[1].contains(u"never received"_s)) << asked[1].toStdString();
  EXPECT_TRUE(m.Dialogs->Answers.empty());
}

// A ticked cast received, whose copy here was changed since (its size the same), is named as
// such by the Delete of ticked files, and "All" to the question before it does not take it.
TEST(DownloadWizard, TheDeleteOfTickedFilesNamesACastWhoseCopyHereChanged) {
  TWizardMemory m;
  m.AddThree();
  ReceiveAll(m);
  QString path;
  for (const TksInstrument::TReceipt &r : TksInstrument::ReadReceipts().Entries)
    if (r.Name == u"CAST02.BIN"_s) path = r.Path;
  ASSERT_FALSE(path.isEmpty());
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(10));
    ASSERT_EQ(f.write("XXXXXX"), 6);
  }
  TDownloadRun run(m);
  run.Wiz.Files_AllClick(&run.Wiz);
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrNo, mrAll, mrNo};
  run.Wiz.Files_DeleteClick(&run.Wiz);
  m.Sim.Advance(200);
  EXPECT_EQ(m.Memory->Deleted, (QStringList{u"CAST03.BIN"_s, u"CAST01.BIN"_s}));
  const QStringList asked = m.Dialogs->Shown.filter(u"Delete File"_s);
  ASSERT_EQ(asked.size(), 2) << m.Dialogs->Shown.join(u'\n').toStdString();
  EXPECT_TRUE(asked[1].contains(u"CAST02"_s) && asked[1].contains(u"gone or changed"_s)) << asked[1].toStdString();
  EXPECT_TRUE(m.Dialogs->Answers.empty());
}

TEST(DownloadWizard, NamesFromTheInstrumentStayInsideTheFolder) {
  TWizardMemory m;
  m.Sim->SetValue(u"#020"_s, u"..\\..\\x"_s);
  m.Memory->ExtraLines << u"../../evil\t16/01/2024 10:00:00 [400 BYTES]"_s;
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  TDownloadRun run(m);
  const QString folder = ExpandDownloadFolder(m.Dir.Path(), run.Wiz.File_SubFolder->currentText(), &m.I, u"t"_s);
  EXPECT_TRUE(QDir::cleanPath(folder).startsWith(m.Dir.Path() + u'/')) << folder.toStdString();
  EXPECT_FALSE(folder.contains(u"/../"_s)) << folder.toStdString();
  ASSERT_EQ(run.Wiz.Files_Grid->rowCount(), 2);
  run.Wiz.SetRowChecked(0, true); // read backwards: the hostile line first
  m.Dialogs->Answers = {mrYes};   // create the folder
  const QString why = MessageOf([&] { run.Wiz.Apply(); });
  EXPECT_EQ(why, u"Refused the file name \"../../evil\" from the instrument: a downloaded file must stay inside "
                 u"the download folder"_s);
  EXPECT_EQ(m.Memory->Downloads, 0);
}

TEST(DownloadWizard, SerialNumberAskedWhenTheHeaderHasNone) {
  TWizardMemory m;
  m.Sim->SetValue(u"#020"_s, QString());
  m.Dialogs->Inputs = {u"77/1"_s};
  EXPECT_TRUE(ExpandDownloadFolder(u"/data"_s, u"%Instrument%\\%SerialNo%\\"_s, &m.I, u"t"_s) ==
              u"/data/CORVA CTD/77_1/"_s);
}

// An instrument that gives no echo: each of the header's queries waits out its time-out. Cancel
// clicked while the download wizard's Next reads the header, or while Finish (or the sync
// wizard's Finish) reads the serial number, closes the wizard; nothing it started asks, writes
// or sends after the Cancel.
TEST(DownloadWizard, ACancelledWizardAsksWritesAndSendsNothingMore) {
  for (const char *road : {"Next", "Finish", "Sync"}) {
    SCOPED_TRACE(road);
    const QString r = QString::fromLatin1(road);
    TWizardMemory m;
    m.AddThree();
    TDownloadRun run(m);
    run.Wiz.SetRowChecked(0, true);
    TwizSync sync;
    TCustomWizard *w = &run.Wiz;
    if (r == u"Finish"_s) run.Wiz.Pages->SetActivePage(run.Wiz.Apply_Page);
    if (r == u"Sync"_s) {
      run.Wiz.hide();
      sync.CreateForm();
      sync.SetInstrument(&m.I);
      sync.Sync_Path->setEditText(m.Dir.Path());
      sync.show();
      w = &sync;
    }
    QPushButton *button = r == u"Next"_s ? w->Next : w->Finish;
    ASSERT_TRUE(button->isEnabled());
    m.Sim->MutableProfile().Echo = false;
    qsizetype sent = -1, shown = -1;
    m.Sim->OnLogged = [&](const TSimLogEntry &E) {
      if (sent >= 0 || !E.Line.startsWith(u"#0"_s)) return; // the first query, not the wake-up
      QTimer::singleShot(0, w, [&] {
        sent = m.Sim->Received().size();
        shown = m.Dialogs->Shown.size();
        QTest::mouseClick(w->Cancel, Qt::LeftButton);
      });
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_GE(sent, 0) << "no query was sent";
    m.Sim.Advance(60000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(m.Sim->Received().size(), sent) << m.Sim->Received().mid(sent).toStdString();
    EXPECT_EQ(m.Dialogs->Shown.size(), shown) << m.Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(QDir(m.Dir.Path()).isEmpty());
    EXPECT_FALSE(m.I.RequestsAborted()) << "the instrument takes requests again";
  }
}

// A quick hand: Next on the Metadata page while its header is still being read, then Finish.
// Next waits for the header's step (the page moves only once the header is read) and no download
// starts inside its wait. Then Close before the header is read and Erase Memory at once: the
// waiting steps are dropped, and the erase is carried out or refused in words, never in silence.
TEST(DownloadWizard, NextAndFinishWaitForTheStepThatTalksAndAnEraseIsNeverRefusedInSilence) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "Close, then Erase Memory" : "the header read to its end");
    TWizardMemory m;
    m.AddThree();
    TDownloadRun run(m);
    TwizDownload &w = run.Wiz;
    w.SetRowChecked(0, true);
    m.Sim->MutableProfile().ReplyDelayMs = 400; // the header comes slowly
    bool pressed = false, silent = false;
    TTabSheet *pageAfterNext = nullptr;
    int downloadsWhileReading = -1;
    QString said;
    m.Sim->OnLogged = [&](const TSimLogEntry &E) {
      if (pressed || !E.Line.startsWith(u"#0"_s)) return; // the header's first query
      pressed = true;
      QTimer::singleShot(0, &w, [&] {
        QTest::mouseClick(w.Next, Qt::LeftButton);
        pageAfterNext = w.Pages->ActivePage();
        if (w.Finish->isEnabled()) QTest::mouseClick(w.Finish, Qt::LeftButton);
        downloadsWhileReading = m.Memory->Downloads;
        if (!close) return;
        QTest::mouseClick(w.Cancel, Qt::LeftButton);
        m.Dialogs->Answers = {mrYes, mrYes, mrYes, mrYes};
        try {
          if (m.I.ClearMemory(5)) said = u"cleared"_s;
        } catch (const EAbort &) {
          silent = true;
        } catch (const Exception &e) {
          said = e.Message();
        }
      });
    };
    w.Pages->SetActivePage(w.Files_Page);
    m.Dialogs->Answers = {mrYes, mrYes}; // create the folder; the plain bytes are no CORVA file: go on
    QTest::mouseClick(w.Next, Qt::LeftButton);
    m.Sim->OnLogged = nullptr;
    ASSERT_TRUE(pressed) << "the header was not read";
    EXPECT_EQ(pageAfterNext, w.Metadata_Page) << "Next moved on while the header was being read";
    EXPECT_EQ(downloadsWhileReading, 0) << "a download ran inside the header's wait";
    EXPECT_FALSE(m.I.RequestsAborted());
    if (!close) {
      EXPECT_EQ(w.Pages->ActivePage(), w.Apply_Page) << "the Next that waited was carried out";
      continue;
    }
    EXPECT_FALSE(silent) << "the erase asked for was refused without a word";
    EXPECT_FALSE(said.isEmpty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(m.Memory->Downloads, 0) << "a step pressed before Close went on after it";
  }
}

// A profiler that went silent after its list: Delete, All, Yes. The user is told within 10 s of
// the Yes, with a box and its Cancel shown meanwhile; the wizard's Cancel in that wait ends it with
// no error box. Before, each of the erase list's five tries first waited for the prompt the last
// one still owed: 36 s of a status line, and after the user's Cancel an error box "Nothing was
// sent to the instrument".
TEST(DownloadWizard, AnEraseOnAnInstrumentThatStoppedAnsweringIsToldWithinSecondsOrCancelled) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "the wizard's Cancel while the erase waits" : "the user waits");
    TWizardMemory m;
    m.AddThree();
    TDownloadRun run(m);
    TwizDownload &w = run.Wiz;
    for (int r = 0; r < 3; ++r)
      w.SetRowChecked(r, true);
    m.Sim->SetSilent(true);
    bool cancelled = false;
    if (cancel)
      m.Dialogs->PressWhen = [&](const QString &Text) {
        if (!cancelled && Text.contains(u"file list"_s)) {
          cancelled = true;
          QTest::mouseClick(w.Cancel, Qt::LeftButton);
        }
        return false;
      };
    m.Dialogs->Shown.clear();
    m.Dialogs->Answers = {mrAll, mrYes};
    const uint64_t at = Clock().Milliseconds();
    QTest::mouseClick(w.Files_Delete, Qt::LeftButton);
    const uint64_t took = Clock().Milliseconds() - at;
    m.Dialogs->PressWhen = nullptr;
    const QString shown = m.Dialogs->Shown.join(u" | "_s);
    EXPECT_EQ(m.Memory->Clears, 0);
    EXPECT_TRUE(m.Dialogs->Answers.empty()) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"Reading the instrument's file list"_s)) << "no box while it waited: " << shown.toStdString();
    if (cancel) {
      EXPECT_TRUE(cancelled);
      EXPECT_FALSE(shown.contains(u"Nothing was sent"_s)) << shown.toStdString();
      EXPECT_FALSE(shown.contains(u"not cleared"_s)) << "an error after the user's Cancel: " << shown.toStdString();
      EXPECT_FALSE(m.I.RequestsAborted());
    } else {
      EXPECT_LT(took, 10000u) << "told after " << took << " ms: " << shown.toStdString();
      EXPECT_TRUE(shown.contains(u"did not answer"_s)) << shown.toStdString();
    }
  }
}

// A Clear the instrument refuses late, its prompt said on a timer: the wizard says the memory was
// not cleared and what its list still names. Before, nothing was said: the silence of success.
TEST(DownloadWizard, AClearRefusedLateIsToldNotDone) {
  TWizardMemory m;
  m.AddThree();
  ReceiveAll(m);
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  for (int r = 0; r < 3; ++r)
    w.SetRowChecked(r, true);
  m.Sim->MutableProfile().PromptEveryMs = 300;
  m.Sim->SetHandler(u"Clear"_s, [](TSimInstrument &S, const TSimCommand &, const QString &) {
    S.Send("\r\n" + S.Profile().Unknown.toLatin1() + "\r\n" + S.PromptBytes(), 2000);
  });
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrAll, mrYes};
  QTest::mouseClick(w.Files_Delete, Qt::LeftButton);
  m.Sim.Advance(3000);
  const QString shown = m.Dialogs->Shown.join(u" | "_s);
  EXPECT_EQ(m.Memory->Files.size(), 3);
  EXPECT_TRUE(shown.contains(u"Instrument did not clear its memory"_s)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(u"CAST01.BIN"_s)) << shown.toStdString();
}

// Delete pressed again while the first Delete talks to the instrument starts no second round:
// each ticked file is asked about and deleted once.
TEST(DownloadWizard, DeletePressedAgainWhileTheDeleteTalksStartsNothing) {
  TWizardMemory m;
  m.AddThree();
  TDownloadRun run(m);
  TwizDownload &w = run.Wiz;
  w.SetRowChecked(0, true);
  w.SetRowChecked(1, true);
  m.Sim->MutableProfile().ReplyDelayMs = 400;
  bool pressed = false;
  m.Sim->OnLogged = [&](const TSimLogEntry &) {
    if (pressed) return;
    pressed = true;
    QTimer::singleShot(0, &w, [&] { QTest::mouseClick(w.Files_Delete, Qt::LeftButton); });
  };
  m.Dialogs->Shown.clear();
  m.Dialogs->Answers = {mrYes, mrYes};
  QTest::mouseClick(w.Files_Delete, Qt::LeftButton);
  m.Sim->OnLogged = nullptr;
  m.Sim.Advance(200);
  ASSERT_TRUE(pressed) << "the Delete sent nothing";
  EXPECT_EQ(m.Dialogs->Shown.filter(u"Delete File"_s).size(), 2) << m.Dialogs->Shown.join(u'\n').toStdString();
  QStringList deleted = m.Memory->Deleted;
  deleted.sort();
  EXPECT_EQ(deleted, (QStringList{u"CAST02.BIN"_s, u"CAST03.BIN"_s}));
  EXPECT_EQ(m.Memory->Clears, 0);
}

namespace {
// The tree's folder named Text under Parent (the top level when null).
QTreeWidgetItem *TreeFolder(QTreeWidget *Tree, QTreeWidgetItem *Parent, const QString &Text) {
  const int n = Parent ? Parent->childCount() : Tree->topLevelItemCount();
  for (int k = 0; k < n; ++k) {
    QTreeWidgetItem *item = Parent ? Parent->child(k) : Tree->topLevelItem(k);
    if (item->text(0) == Text) return item;
  }
  return nullptr;
}
// The casts left in M's memory, as "folder\name", sorted.
QStringList CastsLeft(const TWizardMemory &M) {
  QStringList left;
  for (const TSimMemoryFile &f : std::as_const(M.Memory->Files))
    left << f.Folder + u'\\' + f.Name;
  left.sort();
  return left;
}
// The file names the grid shows, in row order.
QStringList GridNames(const TwizDownload &W) {
  QStringList names;
  for (int r = 0; r < W.Files_Grid->rowCount(); ++r)
    if (const QTableWidgetItem *c = W.Files_Grid->item(r, 1)) names << c->text();
  return names;
}
} // namespace

// A day logger (day folders), day 15's A.BIN and B.BIN
// ticked, Delete, No to deleting all, Yes to each; the instrument answers 300 ms late. While the
// first delete talks, the user chooses day 16 in the folder tree: by setting it as the
// current item, by a mouse click on it, or by the arrow key up (the days sort newest first). What the
// Delete acts on was fixed when it was pressed: day 15's two casts are the ones asked about and
// deleted, and day 16 keeps its three (before, the choice was read inside the Delete and day
// 16's B.BIN, never ticked, was deleted). The folder chosen is read after the Delete ends, so it
// is the one shown: day 16 current in the tree, its list in the grid and the instrument's.
TEST(DownloadWizard, AFolderChosenWhileTheDeleteTalksNeverSteersItAndIsShownAfterIt) {
  enum class TWay { None, Set, Mouse, Key };
  const struct {
    TWay Way;
    const char *Name;
  } ways[] = {{TWay::None, "no choice (control)"},
              {TWay::Set, "day 16 made current"},
              {TWay::Mouse, "a mouse click on day 16"},
              {TWay::Key, "the arrow key up, from day 15 to day 16"}};
  // a failed ASSERT ends its own row only
  const auto run_way = [](const auto &way) {
    SCOPED_TRACE(way.Name);
    TWizardMemory m(true);
    m.Memory->Form = TSimListForm::CorvaSlash;
    m.Memory->Add(u"202401\\15\\A.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
    m.Memory->Add(u"202401\\15\\B.BIN"_s, QByteArray(400, 'b'), At(2024, 1, 15));
    m.Memory->Add(u"202401\\16\\A.BIN"_s, QByteArray(310, 'c'), At(2024, 1, 16));
    m.Memory->Add(u"202401\\16\\B.BIN"_s, QByteArray(410, 'd'), At(2024, 1, 16));
    m.Memory->Add(u"202401\\16\\C.BIN"_s, QByteArray(510, 'e'), At(2024, 1, 16));
    TDownloadRun run(m);
    TwizDownload &w = run.Wiz;
    QTreeWidgetItem *month = TreeFolder(w.Folder_Tree, nullptr, u"202401"_s);
    ASSERT_TRUE(month) << "the root's tree has no 202401";
    w.GetFileList(month);
    QTreeWidgetItem *d15 = TreeFolder(w.Folder_Tree, month, u"15"_s), *d16 = TreeFolder(w.Folder_Tree, month, u"16"_s);
    ASSERT_TRUE(d15 && d16) << "the month's days are not in the tree";
    w.GetFileList(d15);
    ASSERT_EQ(m.I.FileCount(), 2);
    ASSERT_EQ(w.Folder_Tree->currentItem(), d15);
    for (int r = 0; r < 2; ++r)
      w.SetRowChecked(r, true);
    m.Sim->MutableProfile().ReplyDelayMs = 300;
    bool chose = false;
    QString current; // the tree's current folder right after the choice
    if (way.Way != TWay::None)
      m.Sim->OnLogged = [&](const TSimLogEntry &e) {
        // the Delete's first command (its change of folder)
        if (chose || !(e.Line.startsWith(u"#061"_s) || e.Line.startsWith(u"#062"_s))) return;
        chose = true;
        QTimer::singleShot(0, &w, [&] {
          // found again: a list read meanwhile may have made the tree anew
          QTreeWidgetItem *month = TreeFolder(w.Folder_Tree, nullptr, u"202401"_s);
          QTreeWidgetItem *day = month ? TreeFolder(w.Folder_Tree, month, u"16"_s) : nullptr;
          if (!day) return;
          if (way.Way == TWay::Set) {
            w.Folder_Tree->setCurrentItem(day);
          } else if (way.Way == TWay::Mouse) {
            QTest::mouseClick(w.Folder_Tree->viewport(), Qt::LeftButton, {},
                              w.Folder_Tree->visualItemRect(day).center());
          } else {
            QTest::keyClick(w.Folder_Tree, Qt::Key_Up);
          }
          if (QTreeWidgetItem *c = w.Folder_Tree->currentItem()) current = c->text(0);
        });
      };
    m.Dialogs->Shown.clear();
    // "Delete all files ...?": No (one by one); then Yes to each file asked about
    m.Dialogs->Answers = {mrNo, mrYes, mrYes, mrYes, mrYes};
    QTest::mouseClick(w.Files_Delete, Qt::LeftButton);
    m.Sim->OnLogged = nullptr;
    m.Sim.Advance(1000);
    m.Dialogs->Answers.clear();
    EXPECT_EQ(chose, way.Way != TWay::None);
    if (way.Way != TWay::None) {
      EXPECT_EQ(current, u"16"_s) << "the choice did not select day 16";
    }
    const QString asked = m.Dialogs->Shown.join(u" | "_s);
    EXPECT_EQ(CastsLeft(m), (QStringList{u"202401\\16\\A.BIN"_s, u"202401\\16\\B.BIN"_s, u"202401\\16\\C.BIN"_s}))
        << "asked: " << asked.toStdString();
    const QStringList questions = m.Dialogs->Shown.filter(u"Delete File"_s);
    ASSERT_EQ(questions.size(), 2) << asked.toStdString();
    // day 15's two casts, each asked about once
    const auto asks = [&](int K, const char *Name) {
      return questions[K].contains(u'"' + QLatin1String(Name) + u'"');
    };
    EXPECT_TRUE((asks(0, "B.BIN") && asks(1, "A.BIN")) || (asks(0, "A.BIN") && asks(1, "B.BIN")))
        << asked.toStdString();
    if (way.Way == TWay::None) return;
    // the folder chosen is the one shown once the Delete has ended
    QTreeWidgetItem *shown = w.Folder_Tree->currentItem();
    ASSERT_TRUE(shown) << "no folder is current after the Delete";
    EXPECT_EQ(shown->text(0), u"16"_s);
    EXPECT_TRUE(shown->parent() && shown->parent()->text(0) == u"202401"_s);
    EXPECT_EQ(m.I.FileFolder(), u"\\202401\\16\\"_s);
    QStringList names = GridNames(w);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"A.BIN"_s, u"B.BIN"_s, u"C.BIN"_s}));
  };
  for (const auto &way : ways)
    run_way(way);
}

// A folder row of the file list activated (double-clicked) while the Delete talks is read after
// the Delete, as a folder chosen in the tree is; Refresh pressed meanwhile starts nothing. The
// month folder holds a cast of its own beside its days; the cast is ticked and deleted.
TEST(DownloadWizard, AFolderActivatedInTheListWhileTheDeleteTalksIsReadAfterIt) {
  // a failed ASSERT ends its own row only
  const auto run_row = [](const bool refresh) {
    SCOPED_TRACE(refresh ? "Refresh pressed during the Delete" : "day 16's row double-clicked during the Delete");
    TWizardMemory m(true);
    m.Memory->Form = TSimListForm::CorvaSlash;
    m.Memory->Add(u"202401\\NOTE.BIN"_s, QByteArray(200, 'n'), At(2024, 1, 14));
    m.Memory->Add(u"202401\\15\\A.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
    m.Memory->Add(u"202401\\16\\A.BIN"_s, QByteArray(310, 'c'), At(2024, 1, 16));
    m.Memory->Add(u"202401\\16\\B.BIN"_s, QByteArray(410, 'd'), At(2024, 1, 16));
    TDownloadRun run(m);
    TwizDownload &w = run.Wiz;
    QTreeWidgetItem *month = TreeFolder(w.Folder_Tree, nullptr, u"202401"_s);
    ASSERT_TRUE(month);
    w.GetFileList(month);
    const QStringList rows = GridNames(w);
    const int note = int(rows.indexOf(u"NOTE.BIN"_s));
    ASSERT_GE(note, 0) << rows.join(u' ').toStdString();
    ASSERT_GE(rows.indexOf(u"16"_s), 0) << rows.join(u' ').toStdString();
    w.SetRowChecked(note, true);
    m.Sim->MutableProfile().ReplyDelayMs = 300;
    bool pressed = false;
    int lists = -1; // the lists read by the time the Delete's own delete went
    m.Sim->OnLogged = [&](const TSimLogEntry &e) {
      if (e.Line.startsWith(u"#062"_s) && lists < 0) lists = m.Memory->Lists;
      if (pressed || !(e.Line.startsWith(u"#061"_s) || e.Line.startsWith(u"#062"_s))) return;
      pressed = true;
      QTimer::singleShot(0, &w, [&] {
        if (refresh) {
          QTest::mouseClick(w.Files_Refresh, Qt::LeftButton);
          return;
        }
        const int row = int(GridNames(w).indexOf(u"16"_s));
        if (row < 0) return;
        const QRect cell = w.Files_Grid->visualItemRect(w.Files_Grid->item(row, 1));
        // a double click: the press that makes the row current, then the double click
        QTest::mouseClick(w.Files_Grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.Files_Grid->viewport(), Qt::LeftButton, {}, cell.center());
      });
    };
    bool activated = false;
    QObject::connect(w.Files_Grid, &QTableWidget::cellDoubleClicked, &w, [&] { activated = true; });
    m.Dialogs->Shown.clear();
    m.Dialogs->Answers = {mrYes, mrYes, mrYes};
    const int before = m.Memory->Lists;
    QTest::mouseClick(w.Files_Delete, Qt::LeftButton);
    m.Sim->OnLogged = nullptr;
    m.Sim.Advance(1000);
    m.Dialogs->Answers.clear();
    ASSERT_TRUE(pressed) << "the Delete sent nothing";
    EXPECT_EQ(activated, !refresh) << "the double click did not reach the list";
    // the Delete's own look at its file's folder, and nothing the user pressed
    EXPECT_EQ(lists, before + 1) << "a list was read inside the Delete";
    EXPECT_EQ(CastsLeft(m), (QStringList{u"202401\\15\\A.BIN"_s, u"202401\\16\\A.BIN"_s, u"202401\\16\\B.BIN"_s}))
        << m.Dialogs->Shown.join(u" | "_s).toStdString();
    EXPECT_EQ(m.Dialogs->Shown.filter(u"Delete File"_s).size(), 1) << m.Dialogs->Shown.join(u" | "_s).toStdString();
    if (refresh) {
      // the Delete's own refresh: the root
      EXPECT_EQ(m.I.FileFolder(), u"\\"_s);
      return;
    }
    QTreeWidgetItem *shown = w.Folder_Tree->currentItem();
    ASSERT_TRUE(shown) << "no folder is current after the Delete";
    EXPECT_EQ(shown->text(0), u"16"_s);
    EXPECT_EQ(m.I.FileFolder(), u"\\202401\\16\\"_s);
    QStringList names = GridNames(w);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"A.BIN"_s, u"B.BIN"_s}));
  };
  for (const bool refresh : {false, true})
    run_row(refresh);
}

// A whole-memory download ("*.*") into the folder of an earlier complete download of the same
// casts: every cast is already here with the same bytes, nothing new is saved, and the run is
// complete; the wizard says what the run says.
TEST(DownloadWizard, AWholeMemoryAlreadyHereIsTheCompleteDownloadItIs) {
  TWizardMemory m;
  const QList<TLoggerScript::TFile> casts{{"CAST001.BIN", QByteArray(3000, 'a')}, {"CAST002.BIN", QByteArray(2000, 'b')}};
  m.Memory->Kind = TSimProtocolKind::YmodemG;
  for (const TLoggerScript::TFile &f : casts)
    m.Memory->Add(QString::fromLatin1(f.Name), f.Data, At(2024, 1, 15));
  m.I.LoggerCommands.Download.Command = u"#027;*.*\r"_s;
  m.I.LoggerCommands.Protocol = u"YmodemG"_s;
  TDownloadRun run(m);
  ASSERT_FALSE(run.Wiz.FilesSelectable()) << "the whole memory, as a logger that downloads no single file";
  run.Wiz.Pages->SetActivePage(run.Wiz.Apply_Page);
  for (const char *time : {"first", "again"}) {
    SCOPED_TRACE(time);
    TLoggerScript script;
    script.Memory = casts;
    const TServeLoggerOnce served(script);
    m.Dialogs->Answers = {mrYes}; // create the folder (the first time)
    const QString why = MessageOf([&] { run.Wiz.Apply(); });
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_TRUE(m.I.LastDownloadComplete());
    for (const TLoggerScript::TFile &f : casts)
      EXPECT_TRUE(ReadAll(run.Folder(m) + QString::fromLatin1(f.Name)) == f.Data) << f.Name.toStdString();
  }
}

// ---- sync ----

#ifdef QUILLET_SIM_PROGRAM
// A logger of another firmware answers the list command with "ERROR", over a pty and over TCP:
// the Files page says the list was refused, naming the command, and never shows an empty memory.
TEST(DownloadWizard, ARefusedFileListIsAFailureNamingTheCommand) {
  TShippedCatalog shipped;
  const QString refused = u"The instrument refused the file list command \"#060\""_s;
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "pty");
    TDialogScope dialogs;
    TTempDir memory;
    WriteAll(memory.File(u"CAST01.BIN"_s), QByteArray(300, 'a'));
    QStringList args = tcp ? QStringList{u"--tcp"_s, u"0"_s} : QStringList{u"--pty"_s};
    TSimProgram sim(args << u"--profile"_s << u"Refusing Profiler"_s << u"--memory"_s << memory.Path());
    ASSERT_FALSE(sim.Where.isEmpty());
    TksInstrument i;
    TShippedCatalog::Define(i, u"CORVA CTD"_s, sim.Where);
    if (tcp) i.SetPortURL(sim.Where);
    ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
    TwizDownload w;
    w.CreateForm();
    w.SetInstrument(&i);
    w.show();
    QCoreApplication::processEvents();
    w.InstrumentTypeLoaded(i.InstrumentType());
    w.Pages->SetActivePage(w.Files_Page);
    w.Files_RefreshClick(&w);
    EXPECT_EQ(w.Files_Label->text(), u"*"_s + refused);
    EXPECT_EQ(dialogs->Shown.filter(refused).size(), 1) << dialogs->Shown.join(u"|"_s).toStdString();
    EXPECT_FALSE(w.Files_Delete->isEnabled());
    w.hide();
  }
}
#endif

TEST(SyncWizard, OptionsKeepTheDaysConsistent) {
  TClockScope clock;
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TwizSync w;
  w.CreateForm();
  const QDate today = DateTimeToQDateTime(clock->FNow).date();
  w.Sync_Current_Day->setChecked(true);
  EXPECT_EQ(w.Sync_Range_Start->date(), today);
  EXPECT_EQ(w.Sync_Range_End->date(), today);
  EXPECT_EQ(w.Sync_Latest_Days->value(), 1);
  w.Sync_Latest_Days->setValue(3);
  EXPECT_TRUE(w.Sync_Latest->isChecked());
  EXPECT_EQ(w.Sync_Range_Start->date(), today.addDays(-2));
  w.Sync_Range_Start->setDate(QDate(2024, 1, 10));
  EXPECT_TRUE(w.Sync_Range->isChecked());
  EXPECT_EQ(w.Sync_Range_End->date(), QDate(2024, 1, 12));
  w.Sync_Path->setEditText(u"/tmp"_s);
  EXPECT_TRUE(w.ValidatePage(&w, w.Sync_Page, false));
  w.Sync_Range_End->setDate(QDate(2024, 1, 5)); // moves the start with it
  EXPECT_EQ(w.Sync_Range_Start->date(), QDate(2024, 1, 3));
  {
    QSignalBlocker b(w.Sync_Range_Start);
    w.Sync_Range_Start->setDate(QDate(2024, 1, 9));
  }
  dialogs->Answers = {mrOk};
  EXPECT_FALSE(w.ValidatePage(&w, w.Sync_Page, true));
  EXPECT_EQ(dialogs->Shown.last(), u"Select valid range of days to synchronize"_s);
  {
    QSignalBlocker b(w.Sync_Latest_Days);
    w.Sync_Latest_Days->setValue(0);
  }
  w.Sync_Latest->setChecked(true);
  {
    QSignalBlocker b(w.Sync_Latest_Days);
    w.Sync_Latest_Days->setValue(0);
  }
  EXPECT_FALSE(w.ValidatePage(&w, w.Sync_Page, false));
  w.Sync_Path->setEditText(u"\\"_s);
  w.Sync_Current_Day->setChecked(true);
  EXPECT_FALSE(w.ValidatePage(&w, w.Sync_Page, false));
}

TEST(SyncWizard, PathDefaultsToTheDownloadFolder) {
  TShippedCatalog shipped;
  Catalog->WriteRegistryString(u"Download"_s, u"Path"_s, u"/data/downloads"_s);
  {
    TwizSync w;
    w.CreateForm();
    EXPECT_EQ(w.Sync_Path->currentText(), u"/data/downloads"_s);
  }
  Catalog->WriteRegistryString(u"Sync"_s, u"Path"_s, u"/data/sync"_s);
  TwizSync w;
  w.CreateForm();
  EXPECT_EQ(w.Sync_Path->currentText(), u"/data/sync"_s);
}

TEST(SyncWizard, SyncsTheChosenDaysAndReportsWhatFailed) {
  TWizardMemory m(true);
  m.Memory->Add(u"202401\\15\\D15.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  m.Memory->Add(u"202401\\16\\D16.BIN"_s, QByteArray(300, 'b'), At(2024, 1, 16));
  m.Memory->Add(u"202401\\17\\D17.BIN"_s, QByteArray(300, 'c'), At(2024, 1, 17));
  m.Memory->FailDownloads = {2};
  TwizSync w;
  w.CreateForm();
  w.SetInstrument(&m.I);
  w.OnFileDownloaded = TOnDownloadFile::Bind(
      &w, [&](TObject *, const QString &Name, int, int, int) { m.Reported << QFileInfo(Name).fileName(); });
  w.Sync_Path->setEditText(m.Dir.Path());
  w.Sync_Latest_Days->setValue(3);
  w.Sync_Range_Start->setDate(QDate(2024, 1, 15)); // three days from here
  EXPECT_EQ(w.Sync_Range_End->date(), QDate(2024, 1, 17));
  m.Dialogs->Answers = {mrYes}; // create the folder
  const QString why = MessageOf([&] { w.Apply(); });
  EXPECT_TRUE(why.startsWith(u"Failed to sync files\n\nDay 202401\\16: Download Failed"_s)) << why.toStdString();
  EXPECT_EQ(m.Reported, (QStringList{u"D15.bin"_s, u"D17.bin"_s})) << m.I.SyncFailures().join(u'\n').toStdString();
  const QString root = m.Dir.Path() + u"/CORVA CTD/40417/"_s;
  EXPECT_TRUE(QFile::exists(root + u"202401/17/D17.bin"_s));
  EXPECT_EQ(m.I.OnFileDownloaded.Data(), nullptr);
  // the failed day again; the others are here and newer
  m.Reported.clear();
  EXPECT_EQ(MessageOf([&] { w.Apply(); }), QString());
  EXPECT_EQ(m.Reported, QStringList{u"D16.bin"_s});
  EXPECT_EQ(MessageOf([&] { w.Apply(); }), u"No files detected to download"_s);
}

// ---- pictures ----

namespace {
// The dialogs on screen, answering questions Yes or OK without waiting for a person; the
// download's status window is photographed once it shows the time left, then cancelled.
class TStatusShotDialogs : public TWidgetDialogs {
public:
  explicit TStatusShotDialogs(QString Name, int Share = 5) : FName(std::move(Name)), FShare(Share) {}
  QStringList Shown;
  bool Shot = false;
  int MessageDlg(const QString &Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) override {
    Shown << Msg;
    return Buttons & Btn(mbYes) ? mrYes : mrOk;
  }
  void ShowException(const QString &Msg) override { Shown << Msg; }
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
    struct TBox : TWaitBox {
      std::unique_ptr<TWaitBox> Inner;
      TStatusShotDialogs *D;
      bool Pressed = false;
      bool Showing() override { return !Pressed && Inner->Showing(); }
      void SetText(const QString &Text) override {
        Inner->SetText(Text);
        static const QRegularExpression share(u"\\((\\d+)%\\), about"_s);
        const QRegularExpressionMatch m = share.match(Text);
        if (D->Shot || !m.hasMatch() || m.captured(1).toInt() < D->FShare) return;
        for (int i = 0; i < 20; ++i)
          QCoreApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
          if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            D->Shot = box->grab().save(QDir(ShotFolder()).filePath(D->FName));
        Pressed = true; // the user cancels
      }
    };
    auto box = std::make_unique<TBox>();
    box->Inner = TWidgetDialogs::ShowWaitBox(Msg, Type, Buttons);
    box->D = this;
    return box;
  }

private:
  QString FName;
  int FShare; // the share of the file shown when the picture is taken
};
} // namespace

// A Kmodem download in progress through the wizard: its status window with bytes, share, time
// left, blocks and errors.
TEST(WizardScreenshots, AKmodemDownloadInProgress) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TWizardMemory m(false, true);
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(128 * 600, 'a'), At(2024, 1, 15));
  TDownloadRun run(m);
  run.Wiz.SetRowChecked(0, true);
  run.Wiz.Pages->SetActivePage(run.Wiz.Apply_Page);
  auto shots = std::make_unique<TStatusShotDialogs>(u"download-kmodem-status.png"_s);
  TStatusShotDialogs *d = shots.get();
  auto previous = SetDialogs(std::move(shots));
  const QString why = MessageOf([&] { run.Wiz.Apply(); });
  EXPECT_TRUE(d->Shot);
  EXPECT_TRUE(why.contains(u"CANCELLED"_s)) << why.toStdString();
  SetDialogs(std::move(previous));
}

#ifdef QUILLET_SIM_PROGRAM
// A ZMODEM download from a logger that hands its line to lrzsz's sz, on a slow, noisy line: its
// status window with bytes, share, time left, blocks and errors.
TEST(WizardScreenshots, AZmodemDownloadInProgress) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  if (QStandardPaths::findExecutable(u"sz"_s).isEmpty()) GTEST_SKIP() << "lrzsz not installed";
  TTempDir memory, dir;
  QByteArray cast;
  for (int i = 0; cast.size() < 16 * 1024; ++i)
    cast += QByteArray::number(i * 7919 % 100003) + ',';
  WriteAll(memory.File(u"CAST01.BIN"_s), cast);
  TSimProgram sim({u"--pty"_s, u"--profile"_s, u"Logger"_s, u"--download"_s, u"sz -q "_s + memory.File(u"CAST01.BIN"_s),
                   u"--baud"_s, u"19200"_s, u"--corrupt"_s, u"400"_s, u"--seed"_s, u"3"_s});
  ASSERT_FALSE(sim.Where.isEmpty());
  auto shots = std::make_unique<TStatusShotDialogs>(u"download-zmodem-status.png"_s, 30);
  TStatusShotDialogs *d = shots.get();
  auto previous = SetDialogs(std::move(shots));
  TksDownload download;
  download.SetPort(sim.Where + u":115200,N,8,1"_s);
  download.SetProtocol(u"Zmodem"_s);
  download.SetDownload_Command(u"#027 %FILENAME%"_s);
  download.SetFilePath(dir.Path());
  download.SetFileName(u"CAST01.BIN"_s);
  download.SetTimeOut(60);
  download.SettleMs = 0;
  const QString why = MessageOf([&] { download.Execute(); });
  EXPECT_TRUE(d->Shot) << why.toStdString();
  EXPECT_TRUE(why.contains(u"CANCELLED"_s)) << why.toStdString();
  SetDialogs(std::move(previous));
}
#endif

TEST(WizardScreenshots, DownloadAndSync) {
  const QString shots = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (shots.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  const auto shoot = [&](QWidget &W, const QString &Name) {
    W.show();
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    EXPECT_TRUE(W.grab().save(QDir(shots).filePath(Name)));
  };
  TWizardMemory m(true);
  m.Memory->Add(u"CAST01.BIN"_s, QByteArray(3000, 'a'), At(2024, 1, 15));
  m.Memory->Add(u"CAST02.BIN"_s, QByteArray(48000, 'b'), At(2024, 1, 16));
  m.Memory->Add(u"CAST03.BIN"_s, QByteArray(512, 'c'), At(2024, 1, 17));
  m.Memory->Add(u"202401\\15\\D15.BIN"_s, QByteArray(300, 'a'), At(2024, 1, 15));
  m.Memory->Form = TSimListForm::CorvaSlash;
  {
    TDownloadRun run(m);
    run.Wiz.SetRowChecked(1, true);
    shoot(run.Wiz, u"download-files.png"_s);
    run.Wiz.NextExecute(&run.Wiz); // reads the header on arriving at Metadata
    shoot(run.Wiz, u"download-metadata.png"_s);
    run.Wiz.Pages->SetActivePage(run.Wiz.Apply_Page);
    run.Wiz.Apply_Page_Show(&run.Wiz);
    shoot(run.Wiz, u"download-apply.png"_s);
    run.Wiz.hide();
  }
  TwizSync sync;
  sync.CreateForm();
  sync.SetInstrument(&m.I);
  sync.Sync_Path->setEditText(u"/home/surveyor/Sync"_s);
  sync.Sync_Latest_Days->setValue(5);
  shoot(sync, u"sync.png"_s);
  sync.hide();
}
