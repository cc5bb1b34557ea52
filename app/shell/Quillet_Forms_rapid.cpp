// Quillet's rapid profiling mode: the instrument logs a profile into its memory; every RapidDelay
// seconds the window wakes it, downloads the profile, converts it into the project and starts
// the next one. The memory is cleared only once every file of a profile is safely converted,
// and a Stop holds through every wait of a cycle.
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Quillet_Forms_internal.h"
#include "ksCommon.h"
#include "ksInstruments.h"
#include "ksPathNames.h"
#include "ksRecordingWizard.h"
#include "tqFunctions.h"
#include "tqProgressForms.h"
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QColor kWorking(255, 0, 0), kDeployed(0, 128, 0), kDetecting(255, 128, 0);
constexpr int kLogSteps = 6;


TksInstrument *RapidInstrument(TCustomInstrument *Current) {
  if (!Current) throw Exception(u"Instrument not defined, please select during the connection wizard"_s);
  auto *ks = dynamic_cast<TksInstrument *>(Current);
  if (!ks) throw Exception(u"Rapid Mode not supported for this instrument"_s);
  return ks;
}

// The first file the instrument listed that did not arrive (the instrument keeps which did
// not); what its list did not show when the list was cut; else the profile's name.
QString RapidMissingFile(TksInstrument &Instrument, const QString &Profile) {
  const QStringList missing = Instrument.MissingFiles();
  for (int i = 0; i < Instrument.FileCount(); ++i) {
    const QString listed = LastPathElement(Instrument.GetFile(i).Name);
    if (missing.contains(listed.toUpper())) return listed;
  }
  if (missing.contains(u"*.*"_s)) return u"the files the instrument did not list"_s;
  return QFileInfo(Profile).fileName();
}

void MakeFolder(const QString &Folder) {
  if (Folder.isEmpty() || !QDir().mkpath(Folder))
    throw Exception(u"Unable to create directory: \""_s + QDir::toNativeSeparators(Folder) + u'"');
}

// The folders that making Folder would create, deepest first.
QStringList FoldersToMake(const QString &Folder) {
  QStringList made;
  for (QString f = QDir::cleanPath(Folder); !f.isEmpty() && !QFileInfo::exists(f); f = QFileInfo(f).path()) {
    made << f;
    if (QFileInfo(f).path() == f) break;
  }
  return made;
}

// A profile that left nothing leaves no empty folder either.
void RemoveEmptyFolders(const QStringList &Folders) {
  for (const QString &f : Folders)
    QDir().rmdir(f); // only when empty
}

// A fresh fix stamps the profile: its position goes where the instrument's stored one was,
// which stays in the file under its own keys.
void StampWithFix(TksFile &File, const TStrings &Fix) {
  TksHeaderStringList *h = File.Header();
  for (const TksHeaderKey key : {vhLatitude, vhLongitude}) {
    const QString fix = Fix.Values(HeaderKeyName(key));
    if (fix.isEmpty()) continue;
    const QString own = h->GetKey(key);
    if (!own.isEmpty() && own != fix) h->SetValues(u"Instrument_"_s + HeaderKeyName(key), own);
    h->SetKey(key, fix);
  }
  if (const QString time = Fix.Values(u"GPSTime"_s); !time.isEmpty()) h->SetValues(u"GPSTime"_s, time);
}

} // namespace

namespace {
// Counts a rapid operation on the stack; the last one out frees the logs a Stop let go.
template <class TLogs> struct TDepth {
  std::shared_ptr<TLogs> Logs;
  explicit TDepth(std::shared_ptr<TLogs> L) : Logs(std::move(L)) { ++Logs->Depth; }
  ~TDepth() {
    --Logs->Depth;
    Logs->Free();
  }
};
} // namespace

void TfrmQuilletMain::TRapidLogs::Free() {
  if (Depth > 0) return;
  for (QPointer<TProgressLog> &log : Old)
    delete log.data();
  Old.clear();
}

TProgressLog *TfrmQuilletMain::Rapid_Log() const { return FRapid_Log.data(); }

unsigned TfrmQuilletMain::RapidDelay() const { return FRecording_Details.RapidDelay; }
TksFileNaming &TfrmQuilletMain::RapidNaming() { return FRecording_Details.FileNaming; }
TksGPSPacket *TfrmQuilletMain::RapidGPS() const { return FGPS; }

void TfrmQuilletMain::SetRapidDetails(unsigned Delay, const TksFileNaming &Naming) {
  FRecording_Details.RapidDelay = Delay;
  FRecording_Details.FileNaming = Naming;
}

void TfrmQuilletMain::StopRapid() {
  ++FRapid_Run;
  if (FRapid_Timer) {
    // The tick running now may be inside this timer's handler: it goes once that returns.
    FRapid_Timer->SetEnabled(false);
    FRapid_Timer->SetOnTimer(nullptr);
    TTimer *timer = FRapid_Timer;
    FRapid_Timer = nullptr;
    QTimer::singleShot(0, this, [timer] { delete timer; });
  }
  // A wake-up in progress (up to an hour while a profile is detected) ends now: as a wizard's
  // Cancel does, the instrument is disconnected and connected again 200 ms later.
  if (FRapid_Interrupting > 0)
    if (auto *i = dynamic_cast<TksInstrument *>(CurrentInstrument())) {
      i->CancelRequest();
      i->Disconnect();
      QTimer::singleShot(200, this, [this] {
        Guarded([this] {
          if (auto *i = dynamic_cast<TksInstrument *>(CurrentInstrument()); i && !i->Connected()) i->Connect();
          ActionsExecute(nullptr);
        });
      });
    }
  // The log may be inside its own message processing (a Stop clicked while it writes): it is
  // freed once no start or tick is running.
  if (FRapid_Log) {
    FRapid_Log->hide();
    FRapid_Logs->Old.push_back(FRapid_Log);
    FRapid_Log = nullptr;
  }
  FreeRapidLogs();
}


void TfrmQuilletMain::RapidLog(const QString &Action, const QString &Detail) {
  if (FRapid_Log) FRapid_Log->LogEvent(this, Action, Detail);
}

void TfrmQuilletMain::RapidColor(const QColor &Color) {
  if (FRapid_Log) FRapid_Log->SetLogColor(Color);
}

void TfrmQuilletMain::RapidOnTop(bool OnTop) {
  if (!FRapid_Log) return;
  if (FRapid_Log->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != OnTop)
    FRapid_Log->setWindowFlag(Qt::WindowStaysOnTopHint, OnTop); // this hides it
  FRapid_Log->show();
}

void TfrmQuilletMain::RapidRefresh() {
  ActionsExecute(nullptr);
}

// The wake-up is counted while it waits so that a Stop can cut it short; the window may be
// gone when it returns.
bool TfrmQuilletMain::RapidInterrupt(TksInstrument *Instrument, int Timeout, int Interval) {
  QPointer<TfrmQuilletMain> self(this);
  ++FRapid_Interrupting;
  struct TUncount {
    QPointer<TfrmQuilletMain> &Self;
    ~TUncount() {
      if (Self) --Self->FRapid_Interrupting;
    }
  } uncount{self};
  return Instrument->SendInterrupt(Instrument->Interrupt.Continuous, Timeout, Interval);
}

void TfrmQuilletMain::Recording_Rapid_Start(TObject *Sender) {
  if (FRapid_Timer) FRapid_Timer->SetEnabled(false);
  TksInstrument *first = RapidInstrument(CurrentInstrument());
  QPointer<TfrmQuilletMain> self(this);
  TDepth depth(FRapid_Logs);
  TWatched<TksInstrument> watch(first); // the instrument may be freed during a wait
  const int run = FRapid_Run;
  // A start the user asked for that does not happen uses no file number.
  const QString fileNo = Recording_File_Number->text();
  // After every wait: the window, its instrument and this run must still be there.
  const auto check = [&]() -> TksInstrument * {
    if (!self || FRapid_Run != run || !watch.Get()) throw EAbort();
    return watch.Get();
  };
  try {
    TksInstrument *instrument = first;
    if (!instrument->Connected()) instrument->Connect();
    instrument = check();
    if (!FRapid_Log) FRapid_Log = ShowProgressLog(false, u"Rapid Mode"_s, poScreenCenter, nullptr);
    FRapid_Log->LogIncrement(this, u"New Profile"_s, FRapid_Log->NextIncrement(), kLogSteps, {});
    instrument = check();
    if (FRapid_Log->Frame()) FRapid_Log->Frame()->hide();
    RapidColor(kWorking);
    // Stays on top once the user's questions are answered: above them it would hide their buttons.
    RapidOnTop(!Sender);

    RapidLog(u"Interrupting Instrument"_s, QString());
    instrument = check();
    const bool awake = RapidInterrupt(instrument, 15, 1);
    instrument = check();
    if (!awake) throw Exception(kNotResponding);

    bool clear = true;
    if (Sender) {
      if (MessageDlg(u"Clear the instrument memory\n\nDeleting all data stored on the instrument?"_s, mtConfirmation,
                     mbYesNo) != mrYes)
        throw Exception(u"Instrument Memory must be cleared before entering Rapid Mode\n\nRapid Recording Cancelled"_s);
      clear = MessageDlg(u"This will ERASE ALL data on the instrument\n\nDo you wish to continue?"_s, mtConfirmation,
                         mbOKCancel) == mrOk;
      instrument = check();
      RapidOnTop(true);
    }
    // A refused or unanswered Clear or Tare starts no profile. The clear goes through the
    // instrument's own check: a memory whose last download failed, or that holds a file never
    // received, is never erased; a Stop while it reads the instrument's list sends no clear.
    const auto failed = [&](const QString &What) {
      const QString why = instrument->LastError();
      return Exception(What + (why.isEmpty() ? QString() : u"\n\n"_s + why));
    };
    // Each step is logged once the instrument has done it, never before.
    if (clear && !instrument->LoggerCommands.Clear.Command.isEmpty()) {
      const bool cleared = instrument->ClearMemory(5, [&] { check(); });
      instrument = check();
      if (!cleared) throw failed(u"Instrument did not clear its memory"_s);
      RapidLog(u"Clear Memory"_s, QString());
    } else if (!clear) {
      RapidLog(u"Memory Kept"_s, u"the erase was cancelled"_s);
    }
    instrument = check();

    if (!instrument->Tare.Command.isEmpty()) {
      const bool tared = instrument->AnsweredCommand(instrument->Tare.Command, 5);
      instrument = check();
      if (!tared) throw failed(u"Instrument did not set the pressure tare"_s);
      RapidLog(u"Set Pressure Tare"_s, QString());
      instrument = check();
    }
    // A Run refused (a low battery, a full memory) or not answered deploys nothing.
    if (!instrument->Run.Command.isEmpty()) {
      const bool running = instrument->AnsweredCommand(instrument->Run.Command, 5);
      instrument = check();
      if (!running) throw failed(u"Instrument did not start the profile"_s);
    }

    FRapid_Start = Now();
    RapidLog(u"Start Profile"_s, FormatDateTime(DateMask + u' ' + TimeMask, FRapid_Start));
    check();
    RapidColor(kDeployed);

    if (!FRapid_Timer) {
      FRapid_Timer = new TTimer(this);
      FRapid_Timer->SetEnabled(false);
      FRapid_Timer->SetOnTimer(TNotifyEvent(this, &TfrmQuilletMain::Recording_Rapid_Detect));
    }
    FRapid_Timer->SetEnabled(false);
    FRapid_Timer->SetInterval(RapidDelay() * 1000);
    FRapid_Timer->SetEnabled(RapidDelay() != 0);

    RapidLog(u"Deploy"_s, u"Instrument"_s);
    check();
    RapidRefresh();
  } catch (...) {
    // A stop, a close or a restart during a wait ends this start quietly.
    if (!self) throw EAbort();
    if (FRapid_Run != run) throw EAbort();
    RapidRefresh();
    StartRecordingFile(false);
    if (Sender && self) Recording_File_Number->setText(fileNo);
    throw;
  }
}

void TfrmQuilletMain::Recording_Rapid_Detect(TObject *) {
  if (!FRapid_Timer) return;
  FRapid_Timer->SetEnabled(false);
  if (FRapid_Files) {
    FRapid_Timer->SetEnabled(true);
    return;
  }
  TksInstrument *first = nullptr;
  try {
    first = RapidInstrument(CurrentInstrument());
  } catch (...) {
    RapidRefresh();
    StartRecordingFile(false);
    throw;
  }
  QPointer<TfrmQuilletMain> self(this);
  TDepth depth(FRapid_Logs);
  TWatched<TksInstrument> watch(first); // the instrument may be freed during a wait
  const int run = FRapid_Run;
  const auto check = [&]() -> TksInstrument * {
    if (!self || FRapid_Run != run || !watch.Get()) throw EAbort();
    return watch.Get();
  };
  std::vector<TksFile *> made;
  QStringList folders; // made by this tick
  try {
    TksInstrument *instrument = first;
    FRapid_Files = std::make_unique<TStringList>();
    FRapid_Error.clear();
    RapidColor(kDetecting);
    if (!instrument->Connected()) instrument->Connect();
    instrument = check();
    RapidLog(u"Detecting Instrument"_s, QString());
    instrument = check();
    const bool awake = RapidInterrupt(instrument, 3600, 10);
    instrument = check();
    if (!awake) throw Exception(kNotResponding);
    RapidColor(kWorking);

    // The profile's first name; nothing is put on disk under it until its data is there.
    TksFileNaming &naming = RapidNaming();
    const QString name = naming.GetFileName(FRapid_Start, false);
    const QString profileFolder = QFileInfo(name).absolutePath() + u'/' + QFileInfo(name).completeBaseName();
    folders = FoldersToMake(profileFolder);
    MakeFolder(QFileInfo(name).absolutePath());
    ShowRecordingFiles(naming.FilePath(), naming.FileIndex);
    RapidLog(u"Downloading Data"_s, QFileInfo(name).fileName());
    instrument = check();
    FRapid_Folder = profileFolder;

    TStringList header;
    RapidGPSHeader(RapidGPS(), &header);

    MakeFolder(FRapid_Folder);
    bool downloaded = false;
    QString engine; // the download engine's own account of a failure
    {
      instrument->OnFileDownloaded =
          TOnDownloadFile::Bind(this, [this](TObject *s, const QString &n, int e, int i, int c) {
            Recording_Rapid_Download(s, n, e, i, c);
          });
      struct TUnhook {
        TWatched<TksInstrument> &W;
        ~TUnhook() {
          if (W.Get()) W.Get()->OnFileDownloaded = nullptr;
        }
      } unhook{watch};
      // The download's status box and its Cancel stay in sight.
      RapidOnTop(false);
      try {
        downloaded = instrument->FileDownload(FRapid_Folder, QString(), 60, &header, true);
      } catch (const EAbort &) {
        throw;
      } catch (const Exception &e) {
        engine = e.Message();
      }
    }
    instrument = check();
    RapidOnTop(true);
    // A memory that the instrument listed as empty: the profile logged nothing. Nothing is
    // kept of it and the next profile starts.
    const bool empty = !downloaded && engine.isEmpty() && FRapid_Error.isEmpty() && FRapid_Files->Count() == 0 &&
                       instrument->FileCount() == 0 && instrument->ListOutcome() == TksInstrument::loWhole;
    if (empty) {
      RemoveEmptyFolders(folders);
      RapidLog(u"No Data"_s, u"no profile in the instrument's memory"_s);
      check();
    } else if (!FRapid_Error.isEmpty() || !engine.isEmpty() || !downloaded || !instrument->LastDownloadComplete() ||
               FRapid_Files->Count() == 0) {
      const QString file = !FRapid_Error.isEmpty() ? FRapid_Error : RapidMissingFile(*instrument, name);
      const QString why = !engine.isEmpty() ? engine : instrument->LastError();
      throw Exception(u"Instrument failed to download file: "_s + file + (why.isEmpty() ? QString() : u"\n\n"_s + why));
    }

    // The profile's files in the instrument's own order (its list comes newest first).
    FRapid_Files->Sort();
    // Every file converted and in the project before the memory is cleared for the next one.
    const TProgressEvent progress(
        [this](TObject *s, const QString &d, int i, int n, TProgressOptions o) { return ShowProgress(s, d, i, n, o); });
    for (int k = 0; k < FRapid_Files->Count(); ++k) {
      const QString target = k == 0 ? name : naming.GetFileName(FRapid_Start, true);
      auto *file = new TksFile(this);
      try {
        if (file->LoadFromFile(FRapid_Files->Strings(k), progress) < 0)
          throw Exception(u"Failed to load file \""_s + QFileInfo(FRapid_Files->Strings(k)).fileName() + u'"');
        check();
        StampWithFix(*file, header);
        file->SetFileName(target);
        if (!file->SaveToFile(target, true, progress))
          throw Exception(u"Unable to save file \""_s + QDir::toNativeSeparators(target) + u'"');
        check();
      } catch (...) {
        if (self) delete file;
        throw;
      }
      made.push_back(file);
      RapidLog(u"Converted"_s, QFileInfo(target).fileName());
      check();
    }
    // The next profile starts after the last name this one took.
    if (!made.empty()) {
      naming.SetFileStartIndex(naming.FileIndex + 1);
      naming.NewFile();
    }
    for (TksFile *file : made) {
      const int index = AddFile(file);
      if (index < 0) throw Exception(u"Failed to load file"_s);
      if (Files()->Items(index) != file) delete file; // the project had it open already
    }
    made.clear();
    if (Files()->Count() > 0) {
      TksFile *last = Files()->Items(Files()->Count() - 1);
      int others = 0;
      for (TCustomChildForm *c : Children())
        if (!IsTerminalWindow(c)) ++others;
      if (others > 0 || Files_Loading() > 0)
        SetActiveFile(last);
      else
        New_Table_Execute(last);
    }
    FRapid_Files.reset();
    RapidRefresh();
  } catch (...) {
    if (!self) throw EAbort();
    for (TksFile *file : made)
      delete file;
    RemoveEmptyFolders(folders);
    FRapid_Files.reset();
    if (FRapid_Run != run) throw EAbort();
    RapidRefresh();
    StartRecordingFile(false);
    throw;
  }
  // Only now, with the profile safe in the project, the next one clears the memory. Its own
  // failure stops rapid mode and is told once, by the start.
  if (FRapid_Timer && FRapid_Run == run) Recording_Rapid_Start(nullptr);
}

void TfrmQuilletMain::Recording_Rapid_Download(TObject *, const QString &FileName, int ErrorCode, int, int) {
  if (ErrorCode != 0) {
    if (FRapid_Error.isEmpty()) FRapid_Error = QFileInfo(FileName).fileName();
    return;
  }
  if (FRapid_Files) FRapid_Files->Add(FileName);
}

void RapidGPSHeader(TksGPSPacket *GPS, TStrings *Lines) {
  if (!GPS || !Lines) return;
  try {
    const TGGA fix = GPS->FreshFix();
    if (IsMissing(fix.DateTime)) return;
    Lines->Add(HeaderKeyName(vhLatitude) + u'=' + FloatToStr(fix.Position.Y));
    Lines->Add(HeaderKeyName(vhLongitude) + u'=' + FloatToStr(fix.Position.X));
    Lines->Add(u"GPSTime="_s + FormatDateTime(DateMask + u' ' + TimeMask, fix.DateTime));
  } catch (...) {
  }
}
