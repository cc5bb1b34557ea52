// Rapid profiling mode of Quillet's main window against the simulated profiler on the test's
// clock: each tick wakes it, downloads its profile, converts every file into the project and
// only then starts the next profile (clear, tare, run); failures and Stops at every step.
#include "Clock.h"
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "Quillet_Forms.h"
#include "ShellTestSupport.h"
#include "SimCasts.h"
#include "SimCommandFamilies.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "SysUtils.h"
#include "WidgetDialogs.h"
#include "WindowManager.h"
#include "ksConnectionWizard.h"
#include "ksInstruments.h"
#include "ksPackets.h"
#include "ksRecordingWizard.h"
#include "ksTableForm.h"
#include "tqFunctions.h"
#include "tqProgressForms.h"
#include "tqTreeComboBox.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

using namespace Qt::StringLiterals;

namespace {
TDateTime At(int Y, int M, int D) { return EncodeDateTime(Y, M, D, 10, 30, 0, 0); }

// Quillet with its own instrument on the simulated profiler of the shipped catalog, rapid mode
// naming "CAST_001.ksd", "CAST_002.ksd", ... in a temporary folder.
struct TRapidRig {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  std::shared_ptr<TSimMemory> Memory;
  std::shared_ptr<TSimFamilies> Families;
  TTempDir Dir;
  std::unique_ptr<TfrmQuilletMain> Form;
  TksInstrument *I = nullptr;

  unsigned Delay;
  QString SubFolder; // of the files' folder, as typed in the wizard

  explicit TRapidRig(unsigned DelaySeconds = 3600) : Delay(DelaySeconds) {
    ClearChildForms();
    RegisterTableForm();
    Memory = TSimMemory::Install(*Sim, TSimListForm::Bytes, TSimProtocolKind::Kmodem);
    QString error;
    EXPECT_TRUE(AddSimFamilies(*Sim, Sim->Profile().Families, Families, error)) << error.toStdString();
    Form = NewMainForm<TfrmQuilletMain>();
    I = Form->OwnInstrumentObject();
    I->SetInstrumentType(Sim->Profile().Instrument);
    TShippedCatalog::Define(*I, Sim->Profile().Instrument, Sim.PortName());
  }
  ~TRapidRig() {
    Form.reset();
    ClearChildForms();
  }
  // Quillet closed and started again on the same settings, its instrument on the same port.
  void Restart() {
    Form.reset();
    ClearChildForms();
    Shipped.Restart();
    RegisterTableForm();
    Form = NewMainForm<TfrmQuilletMain>();
    I = Form->OwnInstrumentObject();
    I->SetInstrumentType(Sim->Profile().Instrument);
    TShippedCatalog::Define(*I, Sim->Profile().Instrument, Sim.PortName());
  }
  // The download of the profile's cast stops halfway: the cable knocked.
  void KnockTheCable() {
    Sim->OnLogged = [this](const TSimLogEntry &e) {
      if (e.Name == u"Download"_s) QTimer::singleShot(0, [this] { Sim->SetSilent(true); });
    };
  }
  void MendTheCable() {
    Sim->OnLogged = nullptr;
    Sim->SetSilent(false);
  }
  TksFileNaming Naming() const {
    TksFileNaming n;
    n.SetEnabled(true);
    n.SetFilePath(Dir.Path() + u'/');
    n.SetFilePrefix(u"CAST"_s);
    n.SetFileExt(u"ksd"_s);
    n.SetAutoName(fnAutoNumber);
    n.SetNumberFormat(u"000"_s);
    n.SetFileStartIndex(1);
    return n;
  }
  // The next Run logs Count casts of Records records, numbered from First.
  void QueueProfile(int First, int Count, int Records = 20) {
    QList<TSimMemoryFile> cast;
    for (int k = 0; k < Count; ++k)
      cast << TSimMemoryFile{QString(), u"CAST%1.BIN"_s.arg(First + k, 2, 10, QChar(u'0')), At(2026, 3, 14),
                             SimCorvaCast(First + k, Records + k), QString()};
    Memory->Casts << cast;
  }
  // Starts rapid mode as the user does: the recording wizard with its Rapid mode chosen, the
  // delay and the files named CAST_001.ksd, ... in the rig's folder, then "Record"; Answers go
  // to the memory questions. A failure is told through the dialogs, as the action's guard does.
  void Start(std::initializer_list<int> Answers = {mrYes, mrOk}) {
    Dialogs->Answers = Answers;
    const QString folder = Dir.Path(), sub = SubFolder;
    const unsigned delay = Delay;
    bool driven = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *w = dynamic_cast<TwizRecord *>(QApplication::activeModalWidget());
      if (!w) return;
      poll.stop();
      [&] {
        for (int i = 0; i < 4 && w->Pages->ActivePage() != w->Mode_Page; ++i)
          w->NextExecute(w);
        ASSERT_EQ(w->Pages->ActivePage(), w->Mode_Page);
        ASSERT_TRUE(w->Mode_Rapid->isEnabled());
        w->Mode_Rapid->setChecked(true);
        w->Mode_Change(w);
        for (int i = 0; i < 6 && w->Pages->ActivePage() != w->Options_Page; ++i)
          w->NextExecute(w);
        ASSERT_EQ(w->Pages->ActivePage(), w->Options_Page);
        w->Rapid_Delay->setText(QString::number(delay));
        w->Profiling_Prompt->setChecked(false);
        w->Profiling_Sound->setChecked(false);
        w->NextExecute(w);
        ASSERT_EQ(w->Pages->ActivePage(), w->Files_Page);
        w->File_Path->setEditText(folder);
        w->File_SubFolder->setText(sub);
        w->File_Name_Prefix->setText(u"CAST"_s);
        w->File_Auto_Number->setChecked(true);
        w->File_Index_Format->setText(u"000"_s);
        w->File_Name_Index->setText(u"1"_s);
        w->File_Change(w);
        w->FinishExecute(w);
        driven = true;
      }();
      if (w->isVisible()) w->done(QDialog::Rejected);
    });
    poll.start(5);
    Form->Action(u"Record_Start"_s)->trigger();
    EXPECT_TRUE(driven) << "the recording wizard was not finished";
  }
  // The user's Stop on the Recording page.
  void Stop() { Form->Recording_Stop_Execute(nullptr); }
  // What the program told the user beyond the memory questions, the wake-up's wait box and the
  // download's status window.
  QStringList Told() {
    QStringList told;
    for (const QString &m : Dialogs->Shown)
      if (!m.startsWith(u"Clear the instrument memory"_s) && !m.startsWith(u"This will ERASE"_s) &&
          m != u"Interrupting Instrument"_s && !m.startsWith(u"Download Status"_s) &&
          m != u"Asking the instrument for its serial number"_s)
        told << m;
    return told;
  }
  // One tick of the timer.
  void Tick() { Form->Recording_Rapid_Detect(Form->Rapid_Timer()); }
  QStringList DataFiles() const { return QDir(Dir.Path()).entryList({u"*.ksd"_s}, QDir::Files, QDir::Name); }
  QStringList ProjectFiles() const {
    QStringList names;
    for (int i = 0; i < Form->Files()->Count(); ++i)
      names << QFileInfo(Form->Files()->Items(i)->FileName()).fileName();
    return names;
  }
};

// Runs Fn as the user would during the wait in progress: from the event loop.
void Later(std::function<void()> Fn) { QTimer::singleShot(0, std::move(Fn)); }
} // namespace

TEST(QuilletRapid, ThreeCastsBecomeThreeConsecutiveDataFilesEqualToAHandDownload) {
  TRapidRig rig;
  rig.QueueProfile(1, 3);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  EXPECT_EQ(rig.Form->Recording_Packet(), nullptr) << "rapid mode records no live data";
  EXPECT_TRUE(rig.Form->Action(u"Recording_Rapid"_s)->isChecked());
  EXPECT_TRUE(rig.Form->Action(u"Record_Start"_s)->isChecked());
  EXPECT_EQ(rig.Memory->Clears, 1);
  EXPECT_EQ(rig.Sim->Count(u"SetTare"_s), 1);
  EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1);
  EXPECT_TRUE(rig.Form->Rapid_Timer()->Enabled());
  EXPECT_EQ(rig.Form->Rapid_Timer()->Interval(), 3600000u);
  ASSERT_TRUE(rig.Form->Rapid_Log());
  EXPECT_EQ(rig.Form->Rapid_Log()->LogColor(), QColor(0, 128, 0)) << "deployed";
  const QStringList log = rig.Form->Rapid_Log()->LogLines();
  EXPECT_TRUE(log.contains(u"New Profile"_s)) << log.join(u'|').toStdString();
  EXPECT_TRUE(log.contains(u"Deploy: Instrument"_s)) << log.join(u'|').toStdString();

  rig.QueueProfile(4, 1);
  rig.Tick();
  EXPECT_EQ(rig.DataFiles(), (QStringList{u"CAST_001.ksd"_s, u"CAST_002.ksd"_s, u"CAST_003.ksd"_s}));
  EXPECT_EQ(rig.ProjectFiles(), rig.DataFiles());
  EXPECT_EQ(rig.Memory->Clears, 2) << "the next profile started";
  EXPECT_EQ(rig.Sim->Count(u"Run"_s), 2);
  EXPECT_TRUE(rig.Form->RapidRunning());
  EXPECT_TRUE(rig.Form->Rapid_Timer()->Enabled());
  // Each data file holds its cast.
  for (int k = 0; k < 3; ++k) {
    TksFile *f = rig.Form->Files()->Items(k);
    TksFile loaded;
    ASSERT_GT(loaded.LoadFromFile(f->FileName()), 0) << k;
    EXPECT_GT(loaded.DataCount(), 0) << k;
  }

  // The same casts downloaded by hand through the memory path convert to the same bytes.
  TTempDir hand;
  rig.Memory->Files.clear();
  rig.QueueProfile(1, 3);
  rig.Memory->Files << rig.Memory->Casts.takeFirst();
  ASSERT_TRUE(rig.I->FileDownload(hand.Path(), QString(), 60, nullptr, true));
  const QStringList bins = QDir(hand.Path()).entryList({u"*.bin"_s}, QDir::Files, QDir::Name);
  ASSERT_EQ(bins.size(), 3) << bins.join(u' ').toStdString();
  for (int k = 0; k < 3; ++k) {
    const QString made = TranslateDownloadedFiles(hand.File(bins[k]), QString());
    ASSERT_FALSE(made.isEmpty()) << k;
    const QString rapid = rig.Dir.File(u"CAST_%1.ksd"_s.arg(k + 1, 3, 10, QChar(u'0')));
    EXPECT_EQ(ReadAll(made), ReadAll(rapid)) << k;

  }

  // The next profile takes the names after them.
  rig.Memory->Files.clear();
  rig.QueueProfile(4, 1);
  rig.Memory->Files << rig.Memory->Casts.takeFirst();
  rig.Tick();
  EXPECT_EQ(rig.DataFiles().last(), u"CAST_004.ksd"_s);
  rig.Stop();
  EXPECT_FALSE(rig.Form->RapidRunning());
  EXPECT_FALSE(rig.Form->Action(u"Recording_Rapid"_s)->isChecked());
  EXPECT_TRUE(rig.Told().isEmpty()) << rig.Told().join(u'|').toStdString();
}

// The wizard asks for 10 s or more; a stored mode (a workspace's) can hold 0, and "Record" on the
// Recording page starts it.
TEST(QuilletRapid, ADelayOfZeroStartsOneProfileAndNeverDownloads) {
  TRapidRig rig;
  rig.QueueProfile(1, 2);
  TRecordingDetails &d = rig.Form->Recording_Details();
  d.Mode = RecordingModes({rmRecord, rmRapid});
  d.RapidDelay = 0;
  d.FileNaming = rig.Naming();
  rig.Dialogs->Answers = {mrYes, mrOk};
  rig.Form->Action(u"Recording_Start"_s)->trigger();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  EXPECT_FALSE(rig.Form->Rapid_Timer()->Enabled());
  rig.Sim.Advance(10000);
  EXPECT_EQ(rig.Memory->Downloads, 0);
  EXPECT_EQ(rig.Memory->Lists, 2) << "only the erase's own readings of the list, before the Clear and after it";
  EXPECT_TRUE(rig.DataFiles().isEmpty());
  rig.Stop();
  EXPECT_FALSE(rig.Form->RapidRunning());
  EXPECT_FALSE(rig.Form->Rapid_Log());
}

TEST(QuilletRapid, MemoryQuestions) {
  {
    TRapidRig rig;
    rig.Start({mrNo});
    EXPECT_EQ(
        rig.Told(),
        QStringList{u"Instrument Memory must be cleared before entering Rapid Mode\n\nRapid Recording Cancelled"_s});
    EXPECT_FALSE(rig.Form->RapidRunning());
    EXPECT_FALSE(rig.Form->Rapid_Log());
    EXPECT_FALSE(rig.Form->Action(u"Record_Start"_s)->isChecked());
    EXPECT_EQ(rig.Memory->Clears, 0);
    EXPECT_EQ(rig.Sim->Count(u"Run"_s), 0);
  }
  {
    TRapidRig rig;
    rig.Start({mrYes, mrCancel});
    EXPECT_TRUE(rig.Form->RapidRunning()) << "Cancel on the second question starts without clearing";
    EXPECT_EQ(rig.Memory->Clears, 0);
    EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1);
    ASSERT_TRUE(rig.Form->Rapid_Log());
    const QStringList log = rig.Form->Rapid_Log()->LogLines();
    EXPECT_FALSE(log.contains(u"Clear Memory"_s)) << log.join(u'|').toStdString();
    EXPECT_TRUE(log.contains(u"Memory Kept: the erase was cancelled"_s)) << log.join(u'|').toStdString();
    rig.Stop();
  }
}

// A download that fails, a file that fails, or a file that cannot be converted: the cycle stops
// as the user's Stop does, with the message once, and the instrument keeps its memory.
TEST(QuilletRapid, AFailedDownloadStopsTheCycleAndNeverClears) {
  struct TCase {
    const char *Name;
    std::function<void(TRapidRig &)> Break;
    QString Message;
  } cases[] = {
      {"a listed file that does not come",
       [](TRapidRig &r) { r.Memory->ExtraLines << u"GHOST.BIN\t14/03/2026 10:30:00 300 BYTES"_s; },
       u"Instrument failed to download file: GHOST.BIN"_s},
      // The engine gives up on a file: its reason follows the file's name.
      {"silent once the download began",
       [](TRapidRig &r) {
         r.Sim->OnLogged = [&r](const TSimLogEntry &e) {
           if (e.Name == u"Download"_s) QTimer::singleShot(0, [&r] { r.Sim->SetSilent(true); });
         };
       },
       u"Instrument failed to download file: CAST0"_s},
      // The first file (listed newest first) arrives, the second does not: the message names it.
      {"the second file fails",
       [](TRapidRig &r) {
         r.Sim->OnLogged = [&r, n = 0](const TSimLogEntry &e) mutable {
           if (e.Name == u"Download"_s && ++n == 2) QTimer::singleShot(0, [&r] { r.Sim->SetSilent(true); });
         };
       },
       u"Instrument failed to download file: CAST02.BIN\n\n"_s},
      {"instrument silent", [](TRapidRig &r) { r.Sim->SetSilent(true); }, u"Instrument not responding"_s},
      {"a file that does not convert",
       [](TRapidRig &r) { r.Memory->Files[1].Data = QByteArray("CORVA LOGGER\r\n") + QByteArray(40, '\x01'); },
       u"CAST02"_s},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRapidRig rig;
    rig.QueueProfile(1, 3);
    rig.Start();
    ASSERT_TRUE(rig.Form->RapidRunning());
    ASSERT_EQ(rig.Memory->Clears, 1);
    c.Break(rig);
    try {
      rig.Tick();
      ADD_FAILURE() << "no failure reported";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(c.Message)) << e.Message().toStdString();
    }
    rig.Sim->OnLogged = nullptr;
    rig.Sim->SetSilent(false);
    EXPECT_TRUE(rig.Told().isEmpty()) << "told twice: " << rig.Told().join(u'|').toStdString();
    EXPECT_FALSE(rig.Form->RapidRunning());
    EXPECT_FALSE(rig.Form->Rapid_Log());
    EXPECT_FALSE(rig.Form->Action(u"Record_Start"_s)->isChecked());
    EXPECT_FALSE(rig.Form->Action(u"Recording_Rapid"_s)->isChecked());
    EXPECT_TRUE(rig.Form->Recording_File_Group->isEnabled());
    EXPECT_EQ(rig.Memory->Clears, 1) << "cleared after a failure";
    EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1);
    EXPECT_EQ(rig.Memory->Files.size(), 3) << "the profile is still in the instrument";
    EXPECT_EQ(rig.I->OnFileDownloaded.Data(), nullptr);
  }
}

// A cast the instrument logged during the profile's download, after its list was read, never
// arrived: the next profile's clear is refused naming it, rapid mode stops saying why, and the
// cast stays in the instrument.
TEST(QuilletRapid, TheClearIsRefusedForACastItDidNotReceive) {
  TRapidRig rig;
  rig.QueueProfile(1, 2);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  ASSERT_EQ(rig.Memory->Clears, 1);
  rig.Sim->OnLogged = [&rig, added = false](const TSimLogEntry &e) mutable {
    if (e.Name == u"Download"_s && !std::exchange(added, true))
      Later([&rig] {
        rig.Memory->Files << TSimMemoryFile{QString(), u"LATE.BIN"_s, At(2026, 3, 14), SimCorvaCast(9, 20), QString()};
      });
  };
  rig.Dialogs->Answers = {mrNo}; // not erased all the same
  try {
    rig.Tick();
    ADD_FAILURE() << "no failure reported";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(u"LATE.BIN"_s) && e.Message().contains(u"never received"_s))
        << e.Message().toStdString();
  }
  rig.Sim->OnLogged = nullptr;
  EXPECT_EQ(rig.Memory->Clears, 1) << "cleared a cast it never received";
  EXPECT_FALSE(rig.Form->RapidRunning());
  EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1);
  EXPECT_EQ(rig.Memory->Files.size(), 3);
}

// After a download that failed, "Record" starts rapid mode again and the user answers the
// memory questions as always: the memory that still holds the cast is not erased, and the user
// is told why, as Erase Memory tells it.
TEST(QuilletRapid, ARestartAfterAFailedDownloadKeepsTheCast) {
  TRapidRig rig;
  rig.QueueProfile(1, 1);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  rig.Sim->OnLogged = [&](const TSimLogEntry &e) {
    if (e.Name == u"Download"_s) Later([&] { rig.Sim->SetSilent(true); }); // the cable knocked
  };
  try {
    rig.Tick();
    ADD_FAILURE() << "no failure reported";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().startsWith(u"Instrument failed to download file: CAST01.BIN\n\n"_s))
        << e.Message().toStdString();
  }
  rig.Sim->OnLogged = nullptr;
  rig.Sim->SetSilent(false); // back on deck
  ASSERT_FALSE(rig.Form->RapidRunning());
  ASSERT_EQ(rig.Memory->Files.size(), 1);

  rig.Dialogs->Shown.clear();
  rig.Start({mrYes, mrOk, mrNo}); // No: the failed download is not forgotten
  EXPECT_EQ(rig.Memory->Clears, 1) << "the memory was erased";
  EXPECT_EQ(rig.Memory->Files.size(), 1) << "the cast is gone";
  EXPECT_EQ(rig.Sim->Count(u"Run"_s), 1) << "a profile started over the cast";
  EXPECT_FALSE(rig.Form->RapidRunning());
  ASSERT_EQ(rig.Told().size(), 1) << rig.Told().join(u'|').toStdString();
  EXPECT_TRUE(rig.Told()[0].startsWith(
      u"The last download from the instrument did not complete: its memory is not cleared.\n\n"_s));
  EXPECT_TRUE(rig.Told()[0].contains(u"Download the missing files first: CAST01.BIN\n"_s))
      << rig.Told()[0].toStdString();
}

// The instrument refuses or does not answer the start's Clear, Tare or Run (a low battery, a full
// memory): no profile starts, nothing says one did, and the user is told which command failed.
// A start that did not happen uses no file number.
TEST(QuilletRapid, ARefusedOrUnansweredClearTareOrRunStartsNoProfile) {
  const auto refuse = [](TSimInstrument &S, const TSimCommand &, const QString &) { S.SendRefusal(); };
  const auto ignore = [](TSimInstrument &, const TSimCommand &, const QString &) {};
  struct TCase {
    const char *Name, *Handler;
    TSimInstrument::THandler Answer;
    QString Told;
  } const cases[] = {
      {"Clear refused", "Clear", refuse, u"Instrument did not clear its memory"_s},
      {"Clear unanswered", "Clear", ignore, u"Instrument did not clear its memory"_s},
      {"Tare refused", "family.tare.set", refuse, u"Instrument did not set the pressure tare"_s},
      {"Tare unanswered", "family.tare.set", ignore, u"Instrument did not set the pressure tare"_s},
      {"Run refused", "Run", refuse, u"Instrument did not start the profile\n\nCommand \"#001\""_s},
      {"Run unanswered", "Run", ignore, u"Instrument did not start the profile\n\nCommand \"#001\""_s},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRapidRig rig;
    const bool run = QString::fromLatin1(c.Handler) == u"Run"_s;
    rig.Form->Recording_File_Number->setText(u"3"_s); // the last file recorded
    rig.Sim->SetHandler(QString::fromLatin1(c.Handler), c.Answer);
    rig.Start();
    EXPECT_FALSE(rig.Form->RapidRunning());
    EXPECT_FALSE(rig.Form->Rapid_Log()) << "the log window stays, green";
    EXPECT_EQ(rig.Sim->Count(u"Run"_s), run ? 1 : 0) << "a profile started after a failed command";
    ASSERT_EQ(rig.Told().size(), 1) << rig.Told().join(u'|').toStdString();
    EXPECT_TRUE(rig.Told().first().startsWith(c.Told)) << rig.Told().first().toStdString();
    EXPECT_EQ(rig.Form->Recording_File_Number->text(), u"3"_s) << "the start that did not happen took a number";
  }
}

// A profile in which the instrument logged nothing: no failure, nothing left on disk, the next
// profile starts and takes the name the empty one did not use.
TEST(QuilletRapid, AnEmptyMemoryStartsTheNextProfile) {
  TRapidRig rig;
  rig.SubFolder = u"%YYYYMMDD%"_s; // a folder a day
  rig.Start(); // nothing queued: the run logs no cast
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  rig.QueueProfile(1, 1);
  rig.Tick();
  EXPECT_TRUE(rig.Told().isEmpty()) << rig.Told().join(u'|').toStdString();
  ASSERT_TRUE(rig.Form->RapidRunning());
  EXPECT_EQ(rig.Memory->Clears, 2) << "the next profile started";
  EXPECT_EQ(QDir(rig.Dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
      << "something empty was left behind";
  EXPECT_TRUE(rig.Form->Rapid_Log()->LogLines().contains(u"No Data: no profile in the instrument's memory"_s))
      << rig.Form->Rapid_Log()->LogLines().join(u'|').toStdString();
  rig.Tick();
  const QString day = FormatDateTime(u"yyyymmdd"_s, rig.Clock->FNow);
  EXPECT_EQ(QDir(rig.Dir.File(day)).entryList({u"*.ksd"_s}, QDir::Files), QStringList{u"CAST_001.ksd"_s});
  rig.Stop();
}

// Each tick shows on the Recording page the folder and the number of the profile it downloads.
TEST(QuilletRapid, ATickShowsItsFolderAndFileNumber) {
  TRapidRig rig;
  rig.QueueProfile(1, 2);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning());
  rig.QueueProfile(3, 1);
  rig.Form->Recording_File_Folder->setText(u"elsewhere"_s);
  rig.Form->Recording_File_Number->clear();
  QStringList shown;
  rig.Sim->OnLogged = [&](const TSimLogEntry &e) {
    if (e.Name == u"Download"_s)
      shown << rig.Form->Recording_File_Folder->text() + u'|' + rig.Form->Recording_File_Number->text();
  };
  rig.Tick();
  rig.Tick();
  rig.Sim->OnLogged = nullptr;
  const QString folder = QDir::toNativeSeparators(rig.Dir.Path());
  EXPECT_EQ(shown, (QStringList{folder + u"|1"_s, folder + u"|1"_s, folder + u"|3"_s}));
  EXPECT_EQ(rig.DataFiles(), (QStringList{u"CAST_001.ksd"_s, u"CAST_002.ksd"_s, u"CAST_003.ksd"_s}));
  rig.Stop();
}

// The start's memory questions are answered with the log window shown but not above them; it
// stays on top once they are answered, and through the next profiles.
TEST(QuilletRapid, TheLogWindowLeavesTheMemoryQuestionsInSight) {
  // Looks at the log window as each question shows.
  struct TWatching : TScriptedDialogs {
    std::function<void(const QString &)> Seen;
    int MessageDlg(const QString &Msg, TMsgDlgType Type, TMsgDlgButtons Buttons, int Help) override {
      if (Seen) Seen(Msg);
      return TScriptedDialogs::MessageDlg(Msg, Type, Buttons, Help);
    }
  };
  TRapidRig rig;
  auto owned = std::make_unique<TWatching>();
  TWatching *watching = owned.get();
  std::unique_ptr<TDialogService> previous = SetDialogs(std::move(owned));
  QStringList seen;
  watching->Seen = [&](const QString &Msg) {
    if (TProgressLog *log = rig.Form->Rapid_Log(); log && log->isVisible())
      seen << Msg.section(u'\n', 0, 0) +
                  (log->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? u": covered"_s : u": in sight"_s);
  };
  watching->Answers = {mrYes, mrOk};
  // The download's status box, with its Cancel, while the profile downloads.
  watching->PressWhen = [&](const QString &Text) {
    if (Text.startsWith(u"Download Status"_s) && (seen.isEmpty() || !seen.last().startsWith(u"Download Status"_s)))
      watching->Seen(Text);
    return false;
  };
  rig.QueueProfile(1, 1);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning());
  EXPECT_EQ(seen, (QStringList{u"Clear the instrument memory: in sight"_s, u"This will ERASE ALL data on the instrument: in sight"_s}));
  ASSERT_TRUE(rig.Form->Rapid_Log()->isVisible());
  EXPECT_TRUE(rig.Form->Rapid_Log()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  seen.clear();
  rig.QueueProfile(2, 1);
  rig.Tick();
  EXPECT_EQ(seen, QStringList{u"Download Status: in sight"_s});
  EXPECT_TRUE(rig.Form->Rapid_Log()->isVisible());
  EXPECT_TRUE(rig.Form->Rapid_Log()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  SetDialogs(std::move(previous));
  rig.Stop();
}

// The user's Stop (and the window closed after it) as the instrument takes each command of a
// cycle started from "Record": nothing runs on afterwards, nothing is cleared after the Stop,
// nothing is used after it was freed (the sanitizers watch), the files downloaded so far stay.
TEST(QuilletRapid, StopAtEveryStepEndsCleanly) {
  struct TCase {
    QString Step;   // the command taken when the user stops
    int Occurrence; // its n-th time (the start's wake-up is the first "Interrupt")
    bool Close;     // the window is closed as well
  };
  QList<TCase> cases;
  for (bool close : {false, true})
    for (const auto &[step, n] : std::initializer_list<std::pair<QString, int>>{{u"Interrupt"_s, 1},
                                                                                {u"Clear"_s, 1},
                                                                                {u"SetTare"_s, 1},
                                                                                {u"Run"_s, 1},
                                                                                {u"Interrupt"_s, 2},
                                                                                {u"List"_s, 1},
                                                                                {u"Download"_s, 1},
                                                                                {u"Download"_s, 3},
                                                                                {u"Clear"_s, 2},
                                                                                {u"SetTare"_s, 2},
                                                                                {u"Run"_s, 2}})
      cases << TCase{step, n, close};
  for (const TCase &c : cases) {
    SCOPED_TRACE((c.Step + u' ' + QString::number(c.Occurrence) + (c.Close ? u" close"_s : QString())).toStdString());
    TRapidRig rig;
    rig.QueueProfile(1, 3);
    rig.QueueProfile(4, 1);
    int seen = 0;
    bool stopped = false;
    int clearsAtStop = -1, runsAtStop = -1;
    rig.Sim->OnLogged = [&](const TSimLogEntry &e) {
      if (e.Name.compare(c.Step, Qt::CaseInsensitive) != 0 || ++seen != c.Occurrence) return;
      Later([&] {
        if (!rig.Form) return;
        stopped = true;
        clearsAtStop = rig.Memory->Clears;
        runsAtStop = rig.Sim->Count(u"Run"_s);
        rig.Stop();
        if (!c.Close) return;
        rig.Dialogs->Answers = {mrNo, mrNo, mrNo}; // save nothing
        rig.Form->close();
        rig.Form.reset();
      });
    };
    try {
      rig.Start();
      if (rig.Form && rig.Form->RapidRunning()) rig.Tick();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
      ADD_FAILURE() << "a Stop is no error: " << e.Message().toStdString();
    }
    rig.Sim.Advance(500);
    rig.Sim->OnLogged = nullptr;
    ASSERT_TRUE(stopped);
    QStringList told = rig.Told();
    told.removeIf([](const QString &m) { return m.startsWith(u"Save "_s); }); // the close's questions
    EXPECT_EQ(told, QStringList()) << "a Stop is no error";
    EXPECT_EQ(rig.Memory->Clears, clearsAtStop) << "cleared after the Stop";
    EXPECT_EQ(rig.Sim->Count(u"Run"_s), runsAtStop) << "a profile started after the Stop";
    if (c.Step == u"Download"_s && c.Occurrence == 3) {
      EXPECT_GE(QDir(rig.Dir.File(u"CAST_001"_s)).entryList({u"*.bin"_s}, QDir::Files).size(), 2)
          << "the files downloaded before the Stop";
    }
    if (rig.Form) {
      EXPECT_FALSE(rig.Form->RapidRunning());
      EXPECT_FALSE(rig.Form->Rapid_Log());
      EXPECT_FALSE(rig.Form->Action(u"Record_Start"_s)->isChecked());
      EXPECT_EQ(rig.I->OnFileDownloaded.Data(), nullptr);
    }
  }
}

TEST(QuilletRapid, GPSHeaderOnlyWhileTheFixIsFresh) {
  TClockScope clock;
  clock->FNow = EncodeDateTime(2026, 3, 14, 10, 0, 0, 0);
  TksGPSPacket gps;
  struct TCase {
    double AgeSeconds;
    int Lines;
  } cases[] = {{0, 3}, {9, 3}, {12, 0}, {-20, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.AgeSeconds);
    gps.Store()->Clear();
    const TDateTime fix = clock->FNow - c.AgeSeconds / 86400.0;
    const QByteArray body = "GPGGA," + FormatDateTime(u"hhnnss"_s, fix).toLatin1() +
                            ".00,4117.190,S,17446.572,E,1,08,1.0,12.0,M,19.0,M,,";
    gps.Store()->Add(QString::fromLatin1("$" + body + "*" + NmeaChecksum(body)), fix);
    ASSERT_EQ(gps.Store()->Count(), 1);
    TStringList lines;
    RapidGPSHeader(&gps, &lines);
    EXPECT_EQ(lines.Count(), c.Lines);
    EXPECT_EQ(GPSFixFresh(gps.Last()), c.Lines > 0);
    TGGA g;
    g.DateTime = fix;
    g.Received = fix;
    EXPECT_EQ(GPSFixFresh(g), c.Lines > 0);
    if (c.Lines) {
      EXPECT_TRUE(lines.Strings(0).startsWith(u"Latitude=-41.28"_s)) << lines.Strings(0).toStdString();
      EXPECT_TRUE(lines.Strings(1).startsWith(u"Longitude=174.77"_s)) << lines.Strings(1).toStdString();
      EXPECT_TRUE(lines.Strings(2).startsWith(u"GPSTime=2026"_s)) << lines.Strings(2).toStdString();
    }
  }
  // Nine days old is stale, as any fix older than ten seconds.
  TGGA old;
  old.DateTime = clock->FNow - 9;
  EXPECT_FALSE(GPSFixFresh(old));
}

// Detection waits up to an hour for the instrument to surface; a Stop ends that wait at once.
TEST(QuilletRapid, StopEndsTheLongDetectionWait) {
  TRapidRig rig;
  rig.QueueProfile(1, 1);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning());
  rig.Sim->SetSilent(true); // still under water
  const uint64_t start = rig.Clock->FTicks;
  Later([&] { rig.Stop(); });
  try {
    rig.Tick();
  } catch (const EAbort &) {
    // a Stop ends a tick silently
  }
  EXPECT_LT(rig.Clock->FTicks - start, 5000u) << "the wake-up went on after the Stop";
  EXPECT_FALSE(rig.Form->RapidRunning());
  EXPECT_EQ(rig.Memory->Downloads, 0);
  EXPECT_EQ(rig.Memory->Clears, 1);
  // The instrument is connected again after the wait was cut.
  rig.Sim->SetSilent(false);
  WaitUntil([&] { return rig.I->Connected(); }, 30000);
  EXPECT_TRUE(rig.I->Connected());
}

// A file list that never ends as the instrument ends it (each of its attempts stops after the
// first line): the files it did not show were not downloaded, so the cycle stops as after a
// failed download, nothing is cleared, and Erase Memory says why.
TEST(QuilletRapid, ACutFileListStopsTheCycleAndNeverClears) {
  TRapidRig rig;
  rig.QueueProfile(1, 3);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  ASSERT_EQ(rig.Memory->Clears, 1);
  std::weak_ptr<TSimMemory> memory = rig.Memory;
  rig.Sim->SetHandler(u"List"_s, [memory](TSimInstrument &S, const TSimCommand &, const QString &) {
    auto m = memory.lock();
    if (!m || m->Files.isEmpty()) return;
    const TSimMemoryFile &f = m->Files.first();
    S.Send((u"\r\n"_s + f.Name + u"\t14/03/2026 10:30:00 ["_s + QString::number(f.Data.size()) + u" BYTES]\r\n"_s)
               .toLatin1(),
           10);
  });
  QString failure;
  try {
    rig.Tick();
  } catch (const Exception &e) {
    failure = e.Message();
  }
  EXPECT_TRUE(failure.startsWith(u"Instrument failed to download file: "_s)) << failure.toStdString();
  EXPECT_FALSE(rig.Form->RapidRunning());
  EXPECT_EQ(rig.Memory->Clears, 1) << "cleared after a list that did not complete";
  EXPECT_EQ(rig.Memory->Files.size(), 3) << "casts never listed are gone";
  rig.Dialogs->Shown.clear();
  rig.Dialogs->Answers = {mrYes, mrOk, mrNo}; // No: the failed download is not forgotten
  rig.Form->Action(u"Instrument_Erase"_s)->trigger();
  EXPECT_EQ(rig.Memory->Clears, 1);
  ASSERT_EQ(rig.Told().size(), 1) << rig.Told().join(u'|').toStdString();
  EXPECT_TRUE(rig.Told().first().contains(u"did not show"_s)) << rig.Told().first().toStdString();
}

// A failed download, then Quillet closed and started again: Erase Memory in the new program
// still refuses to erase the cast that never arrived; once it is downloaded, the erase goes.
TEST(QuilletRapid, AFailedDownloadKeepsItsCastThroughARestart) {
  TRapidRig rig;
  rig.QueueProfile(1, 1);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  rig.KnockTheCable();
  EXPECT_THROW(rig.Tick(), Exception);
  rig.MendTheCable();
  ASSERT_EQ(rig.Memory->Files.size(), 1);

  rig.Restart();
  ASSERT_TRUE(rig.I->Connect()); // the user connects first
  rig.Sim->Sleep();              // and the profiler fell asleep meanwhile
  rig.Form->Child_Update(nullptr);
  ASSERT_TRUE(rig.Form->Action(u"Instrument_Erase"_s)->isEnabled());
  rig.Dialogs->Shown.clear();
  rig.Dialogs->Answers = {mrYes, mrOk, mrNo}; // No: the failed download is not forgotten
  rig.Form->Action(u"Instrument_Erase"_s)->trigger();
  // woken first, and what is asked shows: the serial number is read, and names the profiler
  EXPECT_TRUE(rig.Dialogs->Shown.contains(u"Interrupting Instrument"_s)) << rig.Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(rig.Dialogs->Shown.contains(u"Asking the instrument for its serial number"_s));
  EXPECT_TRUE(rig.Told().join(u'|').contains(u", serial number 40417, port "_s)) << rig.Told().join(u'|').toStdString();
  EXPECT_EQ(rig.Memory->Clears, 1) << "the memory was erased";
  EXPECT_EQ(rig.Memory->Files.size(), 1) << "the cast is gone";
  ASSERT_EQ(rig.Told().size(), 1) << rig.Told().join(u'|').toStdString();
  EXPECT_TRUE(rig.Told()[0].startsWith(
      u"The last download from the instrument did not complete: its memory is not cleared.\n\n"_s));
  EXPECT_TRUE(rig.Told()[0].contains(u"Download the missing files first: CAST01.BIN\n"_s))
      << rig.Told()[0].toStdString();

  // Downloaded whole in the new program: the erase goes.
  TTempDir hand;
  ASSERT_TRUE(rig.I->Connect());
  ASSERT_TRUE(rig.I->SendInterrupt(true, 5, 1));
  ASSERT_TRUE(rig.I->FileDownload(hand.Path(), QString(), 60, nullptr, true));
  rig.Dialogs->Shown.clear();
  rig.Dialogs->Answers = {mrYes, mrOk};
  rig.Form->Action(u"Instrument_Erase"_s)->trigger();
  EXPECT_TRUE(rig.Told().isEmpty()) << rig.Told().join(u'|').toStdString();
  EXPECT_EQ(rig.Memory->Clears, 2);
}

// The External page's GPS connected first, through its port wizard, as a surveyor does before a
// rapid survey: the recording wizard still offers the CTD's rapid mode, and the profile's data
// file carries the fresh fix's position and time, the cast's own stored position beside them.
TEST(QuilletRapid, AGPSConnectedFirstStampsEachProfile) {
  TRapidRig rig;
  TTcpPeerServer gps;
  QTimer talk;
  QObject::connect(&talk, &QTimer::timeout, [&] {
    if (!gps.Peer()) return;
    const QByteArray body = "GPGGA," + FormatDateTime(u"hhnnss"_s, rig.Clock->NowUTC()).toLatin1() +
                            ".00,4117.190,S,17446.572,E,1,08,0.9,12.0,M,19.0,M,,";
    gps.Peer()->Send("$" + body + "*" + NmeaChecksum(body) + "\r\n");
  });
  talk.start(100);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *w = dynamic_cast<TwizConnection *>(QApplication::activeModalWidget());
    if (!w) return;
    poll.stop();
    w->SetURL(u"tcp://127.0.0.1:"_s + QString::number(gps.Port()));
    w->SetInstrument_Type(u"Generic Instrument"_s);
    w->FinishExecute(nullptr);
    if (w->isVisible()) w->done(QDialog::Rejected);
  });
  poll.start(5);
  rig.Form->Action(u"External_GPS"_s)->trigger();
  ASSERT_TRUE(rig.Form->GPS() && rig.Form->GPS()->Active()) << rig.Told().join(u'|').toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !IsMissing(rig.Form->GPS()->FreshFix().DateTime); }, 60000));

  rig.QueueProfile(1, 1);
  rig.Start(); // fails when the wizard greys Rapid Mode out
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  rig.Tick();
  rig.Stop();
  ASSERT_EQ(rig.DataFiles(), QStringList{u"CAST_001.ksd"_s}) << rig.Told().join(u'|').toStdString();
  TksFile back;
  ASSERT_GT(back.LoadFromFile(rig.Dir.File(u"CAST_001.ksd"_s)), 0);
  const TksHeaderStringList &h = *back.Header();
  EXPECT_TRUE(h.GetKey(vhLatitude).startsWith(u"-41.28"_s)) << h.GetKey(vhLatitude).toStdString();
  EXPECT_TRUE(h.GetKey(vhLongitude).startsWith(u"174.77"_s)) << h.GetKey(vhLongitude).toStdString();
  EXPECT_FALSE(h.Values(u"GPSTime"_s).isEmpty());
  EXPECT_EQ(h.Values(u"Instrument_Latitude"_s), u"51.5"_s) << "the cast's own position";
  EXPECT_EQ(h.Values(u"Instrument_Longitude"_s), u"-1.25"_s);
}

// Terminal's recording wizard last ran on "Generic Instrument": Instrument > Record opens on it.
// The user picks the CTD in the Type box with the mouse: its Mode page offers Rapid Mode.
TEST(QuilletRapid, RapidModeFollowsTheTypePickedInTheWizard) {
  TRapidRig rig;
  rig.I->SetInstrumentType(QString());
  TStrings *recent = Catalog->RecentInstruments();
  recent->BeginUpdate();
  InsertOrMoveString(u"Generic Instrument"_s, recent, 0);
  recent->EndUpdate();
  const QString port = rig.Sim.PortName();
  bool onMode = false, rapid = false;
  QString opened;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *w = dynamic_cast<TwizRecord *>(QApplication::activeModalWidget());
    if (!w) return;
    poll.stop();
    [&] {
      opened = w->Instrument_Type();
      // the dropped tree, as the mouse opens it; a group opens at a click, a type is picked
      TtqTreeComboBox *box = w->Instrument_Lookup;
      QTreeWidget *tree = box->TreeList();
      QTreeWidgetItem *ctd = nullptr;
      for (QTreeWidgetItemIterator it(tree); *it && !ctd; ++it)
        if ((*it)->text(0) == u"CORVA CTD"_s && (*it)->parent() && !(*it)->parent()->text(0).startsWith(u'<'))
          ctd = *it;
      ASSERT_TRUE(ctd);
      box->ShowTree();
      ASSERT_TRUE(box->TreeShowing());
      for (QTreeWidgetItem *group = ctd->parent(); group && !group->isExpanded(); group = group->parent())
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(group).center());
      tree->scrollToItem(ctd);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(ctd).center());
      ASSERT_FALSE(box->TreeShowing());
      ASSERT_EQ(w->Instrument_Type(), u"CORVA CTD"_s);
      w->SetPortName(port);
      for (int i = 0; i < 4 && w->Pages->ActivePage() != w->Mode_Page; ++i)
        w->NextExecute(w);
      onMode = w->Pages->ActivePage() == w->Mode_Page;
      rapid = w->Mode_Rapid->isEnabled();
    }();
    if (w->isVisible()) w->done(QDialog::Rejected);
  });
  poll.start(5);
  rig.Form->Action(u"Record_Start"_s)->trigger();
  EXPECT_EQ(opened, u"Generic Instrument"_s);
  ASSERT_TRUE(onMode) << rig.Told().join(u'|').toStdString();
  EXPECT_TRUE(rapid) << "Rapid Mode greyed for the CTD";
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

QMessageBox *VisibleBox(const QString &Text) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == Text) return b;
  return nullptr;
}

// The X window a widget's window is now (a window that changed its stay-on-top flag may be on a
// new one).
WId XWindowOf(const QWidget *W) { return W->windowHandle() ? W->windowHandle()->winId() : 0; }

qsizetype StackIndex(const QList<TScreenWindow> &Stack, const QWidget *W) {
  for (qsizetype i = 0; i < Stack.size(); ++i)
    if (Stack[i].Id == XWindowOf(W)) return i;
  return -1;
}
} // namespace

// Run by the test below on an X server of its own with a window manager (the xcb platform): the
// main window and rapid mode's log window (stays on top) share the screen's centre, as they do at
// a first start. The profiler asleep, the detection's wake-up waits in its box "Interrupting
// Instrument": as the window manager stacks the windows, the box is what the user sees at its
// Cancel (above the log window, or beside it), above the main window it belongs to; its Cancel
// pressed ends the wake-up at once.
TEST(QuilletRapidOnScreen, DISABLED_TheDetectionsWakeUpBoxIsSeenWithItsCancelInReach) {
  ASSERT_TRUE(WindowManagerRunning()) << "no window manager on " << qgetenv("DISPLAY").toStdString();
  TRapidRig rig;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  rig.Form->resize(1000, 700);
  rig.Form->move(screen.center() - QPoint(500, 350));
  rig.Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Form.get()));
  SetDialogOwner(rig.Form.get());
  rig.QueueProfile(1, 1);
  rig.Start();
  ASSERT_TRUE(rig.Form->RapidRunning()) << rig.Told().join(u'|').toStdString();
  QPointer<TProgressLog> log = rig.Form->Rapid_Log();
  ASSERT_TRUE(log && log->isVisible());
  ASSERT_TRUE(log->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  auto owned = std::make_unique<TScriptedQuestionsWidgetBoxes>();
  std::unique_ptr<TDialogService> previous = SetDialogs(std::move(owned));
  rig.Sim->SetSilent(true); // still under water
  bool looked = false, logStacked = false, pressed = false;
  qsizetype boxAt = -1, logAt = -1, mainAt = -1;
  QRect boxFrame, logFrame;
  WId seen = 0, boxId = 0, logId = 0;
  uint64_t pressedAt = 0;
  QStringList stacking;
  QString qtSees; // the windows' places as the program has them
  QTimer eyes;
  QObject::connect(&eyes, &QTimer::timeout, [&] {
    QMessageBox *box = looked ? nullptr : VisibleBox(u"Interrupting Instrument"_s);
    if (!box) return;
    looked = true;
    boxId = XWindowOf(box);
    if (!log) return;
    logId = XWindowOf(log);
    // the window manager maps and frames the box, and places it where it was moved
    QList<TScreenWindow> stack;
    const auto settled = [&] {
      stack = StackedWindows();
      boxAt = StackIndex(stack, box);
      return boxAt >= 0 && StackIndex(stack, log) >= 0 && stack[boxAt].Frame != stack[boxAt].Client &&
             stack[boxAt].Client.topLeft() == box->geometry().topLeft();
    };
    WaitUntil(settled, 5000);
    QTest::qWait(300);
    settled();
    logAt = StackIndex(stack, log);
    mainAt = StackIndex(stack, rig.Form.get());
    logStacked = logAt >= 0;
    for (const TScreenWindow &w : std::as_const(stack))
      stacking << QString::number(w.Id, 16) + u' ' + QString::number(w.Frame.x()) + u',' +
                      QString::number(w.Frame.y()) + u' ' + QString::number(w.Frame.width()) + u'x' +
                      QString::number(w.Frame.height());
    const auto place = [](const QRect &R) {
      return QString::number(R.x()) + u',' + QString::number(R.y()) + u' ' + QString::number(R.width()) + u'x' +
             QString::number(R.height());
    };
    qtSees = u"box frame "_s + place(box->frameGeometry()) + u" client "_s + place(box->geometry()) +
             u", log frame "_s + place(log->frameGeometry()) + u" client "_s + place(log->geometry());
    if (boxAt < 0 || !logStacked) return;
    boxFrame = stack[boxAt].Frame;
    logFrame = stack[logAt].Frame;
    QAbstractButton *cancel = box->buttons().value(0);
    if (!cancel) return;
    const QPoint inBox = cancel->mapTo(box, cancel->rect().center());
    seen = WindowSeenAt(stack, stack[boxAt].Client.topLeft() + inBox);
    if (!ShotFolder().isEmpty())
      QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(ShotFolder()).filePath(u"rapid-wake-up-box.png"_s));
    // the user presses its Cancel
    pressed = true;
    pressedAt = Clock().Milliseconds();
    QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::NoModifier, inBox);
  });
  eyes.start(0);
  QString why;
  try {
    rig.Tick();
  } catch (const Exception &e) {
    why = e.Message();
  }
  const uint64_t ended = Clock().Milliseconds();
  eyes.stop();
  SetDialogs(std::move(previous));
  rig.Sim->SetSilent(false);
  ASSERT_TRUE(looked) << "the wake-up's box did not show: " << why.toStdString();
  ASSERT_GE(boxAt, 0) << "the window manager does not manage the box: " << stacking.join(u" | "_s).toStdString();
  ASSERT_TRUE(logStacked) << "the log window " << QString::number(logId, 16).toStdString() << " is not among "
                          << stacking.join(u" | "_s).toStdString();
  EXPECT_EQ(seen, boxId) << "the box's Cancel lies under another window; box " << boxAt << " at " << boxFrame.x() << ","
                         << boxFrame.y() << ", log " << logAt << " at " << logFrame.x() << "," << logFrame.y()
                         << "; bottom to top: " << stacking.join(u" | "_s).toStdString();
  EXPECT_TRUE(boxAt > logAt || !boxFrame.intersects(logFrame))
      << "the log window covers the box; bottom to top: " << stacking.join(u" | "_s).toStdString()
      << "; the program has: " << qtSees.toStdString();
  EXPECT_GT(boxAt, mainAt) << "the box is under the main window it belongs to";
  ASSERT_TRUE(pressed);
  EXPECT_LT(ended - pressedAt, 2000u) << "the wake-up went on after its Cancel";
  EXPECT_FALSE(rig.Form->RapidRunning());
  SetDialogOwner(nullptr);
}

// The test above, under Xvfb and openbox.
TEST(QuilletRapid, TheDetectionsWakeUpBoxIsSeenWithItsCancelInReachUnderAWindowManager) {
  TWindowManagerDisplay display;
  if (!display.Available()) GTEST_SKIP() << display.Why().toStdString();
  QString output;
  EXPECT_TRUE(RunOnDisplay(display, u"QuilletRapidOnScreen.DISABLED_TheDetectionsWakeUpBoxIsSeenWithItsCancelInReach"_s,
                           output))
      << output.toStdString();
}
