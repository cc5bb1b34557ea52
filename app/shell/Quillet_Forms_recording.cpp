// Quillet's main window: recording an instrument's live output into growing data files of the
// project, the Recording page's file boxes and the external GPS input.
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Quillet_Forms_internal.h"
#include "Ribbon.h"
#include "ksChildForm.h"
#include "ksConnectionWizard.h"
#include "ksInstruments.h"
#include "ksRecordingWizard.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "tqPathWizards.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
QString Quoted(const QString &S) { return u'"' + S + u'"'; }

// Strips trailing slashes and backslashes but keeps at least one character, so a root such as "/"
// stays whole; "C:/data//" becomes "C:/data".
QString WithoutSlash(const QString &Folder) {
  QString f = Folder;
  while (f.size() > 1 && (f.endsWith(u'/') || f.endsWith(u'\\')))
    f.chop(1);
  return f;
}

// Replaces only the last suffix, because completeBaseName keeps the earlier dots, and keeps the
// directory part exactly as written: "D:/run/a.b.txt" with "ksd" gives "D:/run/a.b.ksd", and a
// name with no suffix such as "cast" gives "cast.ksd".
QString WithExtension(const QString &FileName, const QString &Ext) {
  const QFileInfo info(FileName);
  const QString base = info.completeBaseName();
  const QString dir = FileName.left(FileName.size() - info.fileName().size());
  return dir + base + u'.' + Ext;
}

// A recorded file shows what its reader derives (depth, salinity, sound velocity, the catalog's
// units), as when opened again: the depth filter, the profile charts and the exports need them.
void Completed(TksFile *File) {
  // Read before the derived fields and units are added, so a file that was clean stays clean
  // afterwards and a file that was already dirty stays dirty.
  const bool modified = File->Modified();
  File->AddCalculatedFields();
  File->AddDefaultUnits();
  // derived as the reader derives them: nothing new to save
  if (!modified) File->SetModified(false);
}

// True when any of record, profile or rapid is set; prompt or sound on their own do not make a
// mode that records.
bool RecordsMode(TRecordingModes Mode) {
  return HasMode(Mode, rmRecord) || HasMode(Mode, rmProfile) || HasMode(Mode, rmRapid);
}
} // namespace

TksRecordingPacket *TfrmQuilletMain::Recording_Packet() const { return FRecording_Packet; }
TksGPSPacket *TfrmQuilletMain::GPS() const { return FGPS; }

// ---- the Recording and External pages ----

void TfrmQuilletMain::BuildRecordingPages() {
  // Passed to AddActions so that the enabled state of each action below is worked out by
  // Recording_Update.
  auto update = [this](QAction *a) { Recording_Update(a); };
  // All three start buttons run Recording_Start_Execute: which mode starts comes from the saved
  // recording details, not from the button that was pressed.
  AddActions({
      {"Recording_Start", tr("Record"), &TfrmQuilletMain::Recording_Start_Execute, "media-record", true},
      {"Recording_Detect", tr("Profile"), &TfrmQuilletMain::Recording_Start_Execute, "go-down", true},
      {"Recording_Rapid", tr("Rapid"), &TfrmQuilletMain::Recording_Start_Execute, "media-seek-forward", true},
      {"Recording_Stop", tr("Stop"), &TfrmQuilletMain::Recording_Stop_Execute, "media-playback-stop", false},
      {"Recording_Pause", tr("Pause"), &TfrmQuilletMain::Recording_Pause_Execute, "media-playback-pause", true},
      {"Recording_File_Next", tr("Next File"), &TfrmQuilletMain::Recording_File_Next_Execute, "document-new", false},
             },
             update);
  auto *modes = new QActionGroup(this);
  // ExclusiveOptional lets at most one of the three start buttons be checked, and also lets all
  // three be unchecked while nothing records.
  modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const char *n : {"Recording_Start", "Recording_Detect", "Recording_Rapid"})
    modes->addAction(Action(QString::fromLatin1(n)));
  auto act = [this](const char *n) { return Action(QString::fromLatin1(n)); };

  // The page is built here but hidden at the end of this method; a start shows it and makes it the
  // active page.
  FRecordingPage = Toolbar()->AddPage(u"Recording"_s, tr("Recording"));
  TRibbonGroup *rec = FRecordingPage->AddGroup(u"Recording_Toolbar"_s, tr("Recording"));
  rec->AddLargeButton(act("Recording_Start"));
  rec->AddLargeButton(act("Recording_Detect"));
  rec->AddLargeButton(act("Recording_Rapid"));
  rec->AddLargeButton(act("Recording_Stop"));
  rec->AddLargeButton(act("Recording_Pause"));
  rec->SetOptionButtonVisible(true);
  // The group's option button opens the recording wizard through Recording_Mode_Option, even while
  // another recording runs.
  connect(rec, &TRibbonGroup::OptionClick, this, [this] { Guarded([this] { Recording_Mode_Option(this); }); });

  TRibbonGroup *files = FRecordingPage->AddGroup(u"Recording_File_Toolbar"_s, tr("File Management"));
  files->AddLargeButton(act("Recording_File_Next"));
  // The folder row and the number box are placed into the ribbon group with AddSmallWidget; this
  // container itself stays hidden.
  Recording_File_Group = new QWidget(files);
  Recording_File_Group->setObjectName(u"Recording_File_Group"_s);
  auto *folderRow = new QWidget(Recording_File_Group);
  auto *h = new QHBoxLayout(folderRow);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  Recording_File_Folder = new QLineEdit(folderRow);
  Recording_File_Folder->setObjectName(u"Recording_File_Folder"_s);
  // Sized from the font so a typical full folder path fits, plus 16 pixels of margin.
  Recording_File_Folder->setMinimumWidth(fontMetrics().horizontalAdvance(u"/home/surveyor/data/2026/"_s) + 16);
  Recording_File_Browse = new QToolButton(folderRow);
  Recording_File_Browse->setObjectName(u"Recording_File_Browse"_s);
  Recording_File_Browse->setText(u"..."_s);
  Recording_File_Browse->setToolTip(tr("Select folder to save recorded files into"));
  h->addWidget(Recording_File_Folder, 1);
  h->addWidget(Recording_File_Browse);
  Recording_File_Number = new QLineEdit(Recording_File_Group);
  Recording_File_Number->setObjectName(u"Recording_File_Number"_s);
  // Wide enough for eight digits.
  Recording_File_Number->setMaximumWidth(fontMetrics().horizontalAdvance(u"00000000"_s) + 12);
  files->AddSmallWidget(folderRow, tr("Folder:"));
  files->AddSmallWidget(Recording_File_Number, tr("File No:"));
  Recording_File_Group->hide();
  // Finishing an edit in either box writes the folder and start number into
  // FRecording_Details.FileNaming through Recording_File_Changed.
  connect(Recording_File_Folder, &QLineEdit::editingFinished, this,
          [this] { Guarded([this] { Recording_File_Changed(this); }); });
  connect(Recording_File_Number, &QLineEdit::editingFinished, this,
          [this] { Guarded([this] { Recording_File_Changed(this); }); });
  connect(Recording_File_Browse, &QToolButton::clicked, this,
          [this] { Guarded([this] { Recording_File_Select(this); }); });

  // A red status-bar label that ShowRecordingWaits shows only while a recording is waiting for its
  // lost port.
  Recording_Waiting = new QLabel(statusBar());
  Recording_Waiting->setObjectName(u"Recording_Waiting"_s);
  Recording_Waiting->setStyleSheet(u"color: #b00000; font-weight: bold"_s);
  Recording_Waiting->hide();
  statusBar()->addPermanentWidget(Recording_Waiting);

  // The external inputs.
  FExternalPage = Toolbar()->AddPage(u"External"_s, tr("External"));
  // Builds one checkable input action together with its own ribbon group. A click goes to
  // External_Execute and the group's option button goes to External_Options_Click, each with that
  // same action.
  auto external = [&](const char *Name, const QString &Caption, const char *Group, const QString &GroupCaption) {
    QAction *a = Actions()->Add(QString::fromLatin1(Name), Caption, [this](QAction *a) { External_Execute(a); });
    a->setCheckable(true);
    a->setIcon(QIcon::fromTheme(u"network-connect"_s));
    TRibbonGroup *g = FExternalPage->AddGroup(QString::fromLatin1(Group), GroupCaption);
    g->AddLargeButton(a);
    g->SetOptionButtonVisible(true);
    g->OptionButton()->setToolTip(tr("Port Settings"));
    connect(g, &TRibbonGroup::OptionClick, this, [this, a] { Guarded([this, a] { External_Options_Click(a); }); });
    return g;
  };
  TRibbonGroup *gps = external("External_GPS", tr("Connect\nGPS"), "External_GPS_Toolbar", tr("External GPS"));
  auto label = [&](const char *Name, const QString &Caption) {
    // Each label starts as "n/a" and is wide enough for the longest coordinate text.
    auto *l = new QLabel(tr("n/a"), gps);
    l->setObjectName(QString::fromLatin1(Name));
    l->setMinimumWidth(fontMetrics().horizontalAdvance(u"-179° 59.9999' W"_s));
    gps->AddSmallWidget(l, Caption);
    return l;
  };
  GPS_Port = new QLineEdit(gps);
  GPS_Port->setObjectName(u"GPS_Port"_s);
  GPS_Port->setReadOnly(true);
  // Read-only and reachable only by clicking, so the user can select or scroll the URL but cannot
  // tab into it.
  GPS_Port->setFocusPolicy(Qt::ClickFocus);
  GPS_Port->setMinimumWidth(fontMetrics().horizontalAdvance(u"tcp://192.168.100.100:10001"_s) + 12);
  gps->AddSmallWidget(GPS_Port, tr("Port:"));
  // Shows the stored GPS URL now that the box exists; ShowGPSPort does nothing while GPS_Port is
  // null.
  ShowGPSPort();
  GPS_Satellites = label("GPS_Satellites", tr("Satellites"));
  // Time, Lat and Long go into the next column of the group, beside Port and Satellites.
  gps->NewColumn();
  GPS_Time = label("GPS_Time", tr("Time"));
  GPS_Lat = label("GPS_Lat", tr("Lat"));
  GPS_Long = label("GPS_Long", tr("Long"));
  // The gyro and echo groups are built so their actions exist, but below they are disabled and
  // hidden.
  external("External_Gyro", tr("Connect\nGyro"), "External_Gyro_Toolbar", tr("External Gyro"));
  external("External_Echo", tr("Connect\nEcho"), "External_Echo_Toolbar", tr("External Echo Sounder"));

  // Only the GPS input is offered; rapid mode is chosen in the wizard and started with "Record".
  const bool gpsAllowed = HasMode(AllowedRecordingModes, rmExternal);
  act("External_GPS")->setEnabled(gpsAllowed);
  act("External_Gyro")->setEnabled(false);
  act("External_Echo")->setEnabled(false);
  int shown = 0;
  // Only group 0, the GPS group that was added first, may be shown, and only when rmExternal is
  // allowed. The tab is hidden when no group is shown.
  for (int i = 0; i < FExternalPage->GroupCount(); ++i) {
    const bool visible = i == 0 && gpsAllowed;
    FExternalPage->Groups(i)->setVisible(visible);
    shown += visible;
  }
  Toolbar()->SetTabVisible(FExternalPage, shown > 0);
  // Hidden until a start: TAfter in Record_Start_Execute and the start path of StartRecordingFile
  // show it.
  Toolbar()->SetTabVisible(FRecordingPage, false);
  // These actions stay in the exclusive group and are still updated, but they have no visible
  // button.
  for (const char *n : {"Recording_Detect", "Recording_Rapid", "Recording_Pause"})
    act(n)->setVisible(false);
}

// ---- state ----

bool TfrmQuilletMain::IsRecordingPacket() const { return FRecording_Packet && !FRecording_Packet->TempFile; }

// The child argument is ignored; the result is true while rapid mode runs or while a packet writes
// a real file.
bool TfrmQuilletMain::IsRecording(TCustomChildForm *) { return RapidRunning() || IsRecordingPacket(); }

// Gives rapid precedence over profile, and profile over record, so at most one button is checked.
// For example, mode record|profile while recording checks Detect and leaves Start unchecked.
// Record_Start is looked up with an if because it may not be present.
void TfrmQuilletMain::UpdateRecordingChecks() {
  const bool recording = IsRecording(nullptr);
  const TRecordingModes mode = FRecording_Details.Mode;
  if (QAction *a = Action(u"Record_Start"_s)) a->setChecked(recording);
  QAction *rapid = Action(u"Recording_Rapid"_s), *detect = Action(u"Recording_Detect"_s),
          *start = Action(u"Recording_Start"_s);
  rapid->setChecked(recording && HasMode(mode, rmRapid));
  detect->setChecked(recording && HasMode(mode, rmProfile) && !rapid->isChecked());
  start->setChecked(recording && HasMode(mode, rmRecord) && !rapid->isChecked() && !detect->isChecked());
}

// The boxes the user types into, not only their group: a running recording is never moved to
// another file or folder.
void TfrmQuilletMain::SetRecordingFilesEnabled(bool Value) {
  Recording_File_Group->setEnabled(Value);
  for (QWidget *w : std::initializer_list<QWidget *>{Recording_File_Folder, Recording_File_Browse, Recording_File_Number})
    w->setEnabled(Value);
}

void TfrmQuilletMain::ShowRecordingFiles(const QString &Folder, int Index) {
  // Raises FRecording_Changing for this scope, so while the boxes are rewritten
  // Recording_File_Changed returns at once and the text set here is not taken as a user edit.
  TCount changing(FRecording_Changing);
  Recording_File_Folder->setText(QDir::toNativeSeparators(WithoutSlash(Folder)));
  Recording_File_Number->setText(QString::number(Index));
}

void TfrmQuilletMain::Recording_Update(QAction *Action_) {
  if (!Action_) return;
  // Start buttons are enabled only when nothing records and AllowedRecordingModes includes their
  // mode. Stop and Pause are enabled only while recording.
  const bool recording = IsRecording(ActiveChild());
  const auto is = [&](const char *Name) { return Action_ == Action(QString::fromLatin1(Name)); };
  if (is("Recording_Start"))
    Action_->setEnabled(!recording && HasMode(AllowedRecordingModes, rmRecord));
  else if (is("Recording_Detect"))
    Action_->setEnabled(!recording && HasMode(AllowedRecordingModes, rmProfile));
  else if (is("Recording_Rapid"))
    Action_->setEnabled(!recording && HasMode(AllowedRecordingModes, rmRapid));
  else if (is("Recording_Stop") || is("Recording_Pause"))
    Action_->setEnabled(recording);
  // A separate if, not part of the chain above: each update of Stop also refreshes the waiting
  // label, keeping it current while a recording runs.
  if (is("Recording_Stop")) ShowRecordingWaits();
  else if (is("Recording_File_Next"))
    Action_->setEnabled(FRecording_Packet && FRecording_Packet->FileNaming().Enabled());
}

// A recording whose port was lost records nothing until the port is back: said where the user
// looks, with what brings it back.
void TfrmQuilletMain::ShowRecordingWaits() {
  TCustomInstrument *instrument = FRecording_Packet ? FRecording_Packet->Instrument() : nullptr;
  // Waiting means a real recording packet whose instrument is disconnected; a temp packet or an
  // instrument with no connection problem hides the label.
  const bool waiting = instrument && IsRecordingPacket() && !instrument->Connected();
  if (waiting) {
    const QString text = u"Recording waits for its port "_s + Quoted(instrument->PortURL()) + u": Connect to go on"_s;
    // The text is rebuilt on each call, but it is set only when it differs.
    if (Recording_Waiting->text() != text) Recording_Waiting->setText(text);
  }
  // isHidden equal to waiting means the label shows the wrong state, so visibility changes only
  // when it has to.
  if (Recording_Waiting->isHidden() == waiting) Recording_Waiting->setVisible(waiting);
}

void TfrmQuilletMain::Record_Update(TObject *Sender) {
  // The base runs first, and then its check and Stop state are overridden from this window's
  // recording state.
  TCustomMainForm::Record_Update(Sender);
  const bool recording = IsRecording(nullptr);
  Action(u"Record_Start"_s)->setChecked(recording);
  // The base looks at the instrument's own raw capture; here the packet or rapid mode records.
  Action(u"Record_Stop"_s)->setEnabled(recording);
}

// ---- start and stop ----

void TfrmQuilletMain::Record_Start_Execute(TObject *) {
  // Only a TksInstrument can be recorded from; any other current instrument makes the click do
  // nothing.
  auto *instrument = dynamic_cast<TksInstrument *>(CurrentInstrument());
  if (!instrument) return;
  // A running recording is stopped first, which may ask the user. If the user declines, it is
  // still recording and no new start begins.
  if (IsRecording(nullptr)) {
    Recording_Stop_Execute(this);
    if (IsRecording(nullptr)) return;
  }
  // The window may be closed during a start's waits (rapid mode wakes the instrument).
  struct TAfter {
    QPointer<TfrmQuilletMain> f;
    // Runs on every exit, including a cancelled wizard and a thrown exception. The QPointer guards
    // against a window that was destroyed during the wait.
    ~TAfter() {
      if (!f) return;
      f->Action(u"Record_Start"_s)->setChecked(f->IsRecording(nullptr));
      f->Toolbar()->SetTabVisible(f->FRecordingPage, true);
      f->Toolbar()->SetActivePage(f->FRecordingPage);
    }
  } after{this};
  // The wizard is created once and reused, so its entries carry over from one start to the next.
  if (!FRecord) {
    FRecord = new TwizRecord(this);
    FRecord->CreateForm();
  }
  FRecord->SetCustomInstrument(instrument);
  // FRecording_Loaded marks details that came from a workspace. LoadRecordWizard clears it, so
  // those details are copied into the wizard only once.
  if (FRecording_Loaded) LoadRecordWizard();
  // A non-empty folder box overrides the wizard's path.
  if (const QString folder = Recording_File_Folder->text().trimmed(); !folder.isEmpty())
    FRecord->File_Path->setCurrentText(folder);
  bool ok = false;
  // The box holds the last file number in use, so the wizard starts one after it: a box showing 3
  // sets the wizard's index to 4. An empty, zero or non-numeric box leaves the wizard's index as
  // it was.
  if (const int n = Recording_File_Number->text().trimmed().toInt(&ok); ok && n > 0)
    FRecord->File_Name_Index->setText(QString::number(n + 1));
  // Unchecked before the wizard opens, so a cancelled wizard leaves the button unchecked; TAfter
  // then sets Record_Start from the real state.
  Action(u"Recording_Start"_s)->setChecked(false);
  // A cancelled wizard returns here with FRecording_Details unchanged.
  if (!FRecord->Execute(true, AllowedRecordingModes)) return;

  FRecord->FileExt = u"ksd"_s;
  TRecordingDetails &d = FRecording_Details;
  // Record is always set. Profile, rapid, prompt and sound are added from the checked controls;
  // for example, Profiling and Sound checked give record|profile|sound.
  TRecordingModes mode = RecordingModes({rmRecord});
  if (IsControlChecked(FRecord->Mode_Profiling)) mode |= RecordingModes({rmProfile});
  if (IsControlChecked(FRecord->Mode_Rapid)) mode |= RecordingModes({rmRapid});
  if (IsControlChecked(FRecord->Profiling_Prompt)) mode |= RecordingModes({rmPrompt});
  if (IsControlChecked(FRecord->Profiling_Sound)) mode |= RecordingModes({rmSound});
  d.Mode = mode;
  // An unparsable depth becomes 0 and a negative one is made positive. The delay works the same
  // way: "-5" becomes 5.
  d.StartDepth = std::fabs(StrToFloatDef(FRecord->Profiling_Start_Depth->text(), 0));
  d.RapidDelay = unsigned(std::abs(StrToIntDef(FRecord->Rapid_Delay->text(), 0)));
  FRecord->Columns(); // settles the record format into the column list
  d.Columns->Assign(*FRecord->ColumnList());
  d.Columns->SetFormatType(FRecord->FormatType());
  // Delimiters and the quote character apply only to text formats; an NMEA format keeps its own.
  if (FRecord->FormatType() != ftNMEA) {
    d.Columns->SetDelimiters(FRecord->Delimiters());
    d.Columns->SetQuoteChar(FRecord->QuoteChar());
  }
  d.Columns->SetParseOptions(FRecord->ParseOptions());
  d.Columns->SetColWidths(FRecord->ColWidths());
  d.NMEAStrings = FRecord->NMEAStrings();
  d.FileNaming = FRecord->FileNaming();
  // Start, end and stamp delimiter are typed as character codes and decoded here; LoadRecordWizard
  // encodes them back for display.
  d.Packet.StartString = DecodeCharCodes(FRecord->Record_Start->currentText());
  d.Packet.EndString = DecodeCharCodes(FRecord->Record_End->currentText());
  d.Packet.StringLength = 0;
  d.TimeStamp.Enabled = FRecord->TimeStamp->isChecked();
  d.TimeStamp.Format = FRecord->TimeStamp_Format->currentText();
  d.TimeStamp.Delimiter = DecodeCharCodes(FRecord->TimeStamp_Delimiter->currentText());
  d.UseGPS = FRecord->GPS_Record->isChecked();
  // Starts with the details just stored, replacing any packet that was left over.
  StartRecordingFile(true);
}

// The recording set-up a workspace gave back, shown in the wizard as it was saved: folder and
// naming, record format and column names, time stamp, GPS and mode.
void TfrmQuilletMain::LoadRecordWizard() {
  // Cleared first, so the loaded set-up is applied to the wizard only once.
  FRecording_Loaded = false;
  const TRecordingDetails &d = FRecording_Details;
  TwizRecord &w = *FRecord;
  const TksFileNaming &n = d.FileNaming;
  // An empty stored path keeps whatever the wizard already shows.
  if (!n.FilePath().isEmpty()) w.File_Path->setCurrentText(QDir::toNativeSeparators(WithoutSlash(n.FilePath())));
  w.File_SubFolder->setText(WithoutSlash(n.FileFolder()));
  w.File_Name_Prefix->setText(n.FilePrefix());
  w.File_Name_Suffix->setText(n.FileSuffix());
  w.File_Name_Index->setText(QString::number(n.FileStartIndex()));
  w.File_Index_Format->setText(n.NumberFormat());
  w.File_DateTime_Format->setText(n.DateTimeFormat());
  w.File_MaxRecords->setText(QString::number(n.FileMaxRecords()));
  const int period = n.AutoPeriod();
  // The period is in minutes: 60 shows as Hour, 1440 as Day and 10080 as Week, and any other value
  // such as 30 shows as "30m".
  w.File_Periodic_Every->setCurrentText(period == 60     ? u"Hour"_s
                                        : period == 1440  ? u"Day"_s
                                        : period == 10080 ? u"Week"_s
                                                          : QString::number(period) + u'm');
  // One of the three is checked when AutoName is one of these kinds; any other kind leaves all
  // three unchecked.
  w.File_Periodic->setChecked(n.AutoName() == fnPeriodic);
  w.File_StartTime->setChecked(n.AutoName() == fnStartTime);
  w.File_Auto_Number->setChecked(n.AutoName() == fnAutoNumber);
  w.TimeStamp->setChecked(d.TimeStamp.Enabled);
  if (!d.TimeStamp.Format.isEmpty()) w.TimeStamp_Format->setCurrentText(d.TimeStamp.Format);
  w.TimeStamp_Delimiter->setCurrentText(EncodeCharCodes(d.TimeStamp.Delimiter));
  w.GPS_Record->setChecked(d.UseGPS);
  w.Record_Start->setCurrentText(EncodeCharCodes(d.Packet.StartString));
  w.Record_End->setCurrentText(EncodeCharCodes(d.Packet.EndString));
  w.Mode_Rapid->setChecked(HasMode(d.Mode, rmRapid));
  // Time series is always the opposite of rapid.
  w.Mode_TimeSeries->setChecked(!HasMode(d.Mode, rmRapid));
  w.Profiling_Prompt->setChecked(HasMode(d.Mode, rmPrompt));
  w.Profiling_Sound->setChecked(HasMode(d.Mode, rmSound));
  w.Rapid_Delay->setText(QString::number(d.RapidDelay));
  w.SetStoredColumns(d.Columns.get());
  // Called last, so the wizard's dependent controls follow the values loaded above.
  w.Mode_Change(&w);
  w.File_Change(&w);
}

// Stops without asking, unlike Recording_Stop_Execute.
void TfrmQuilletMain::Record_Stop_Execute(TObject *) { StartRecordingFile(false); }

void TfrmQuilletMain::Recording_Start_Execute(TObject *) {
  // Without a TksInstrument, only the checks are refreshed, so the button that was clicked does
  // not stay checked.
  if (!dynamic_cast<TksInstrument *>(CurrentInstrument())) {
    UpdateRecordingChecks();
    return;
  }
  // Stopping or starting can wait on dialogs and the instrument, and the window may be gone before
  // the checks are refreshed.
  const QPointer<TfrmQuilletMain> self(this);
  // The buttons toggle. A running recording is stopped. Saved details with a recording mode start
  // again directly, without the wizard. Otherwise the wizard opens.
  if (IsRecording(nullptr))
    Recording_Stop_Execute(this);
  else if (RecordsMode(FRecording_Details.Mode))
    SetRecordingMode(FRecording_Details.Mode);
  else
    Record_Start_Execute(this);
  if (self) UpdateRecordingChecks();
}

void TfrmQuilletMain::Recording_Stop_Execute(TObject *) {
  // The question is asked only for a real recording packet. Rapid mode, a temp packet or no packet
  // at all stop at once. Declining leaves everything running.
  if (FRecording_Packet && IsRecordingPacket()) {
    const QString name = QFileInfo(FRecording_Packet->FileName()).fileName();
    if (MessageDlg(u"Stop Recording "_s + Quoted(name) + u'?', mtWarning, mbYesNo) == mrYes)
      StartRecordingFile(false);
  } else {
    StartRecordingFile(false);
  }
}

// Pause has no effect; its button is hidden.
void TfrmQuilletMain::Recording_Pause_Execute(TObject *) {}

void TfrmQuilletMain::Recording_Mode_Option(TObject *Sender) { Record_Start_Execute(Sender); }

void TfrmQuilletMain::SetRecordingMode(TRecordingModes Mode) {
  FRecording_Details.Mode = Mode;
  // Starts when the mode records, and otherwise stops.
  StartRecordingFile(RecordsMode(Mode));
}

void TfrmQuilletMain::StartRecordingFile(bool Start) {
  // Every call tears down first, so a start always replaces the running recording and never adds
  // to it.
  StopRapid();
  TksFile *remembered = nullptr;
  if (TksRecordingPacket *packet = FRecording_Packet) {
    // Only the data file of a real packet is kept for the clean-up below; a temp packet's file is
    // left alone.
    if (!packet->TempFile) remembered = packet->ActiveFile();
    // Cleared before Close, so callbacks raised while closing find no packet:
    // Recording_Data_Received and Recording_File_Open return early. The unique_ptr deletes the
    // packet at the end of this block, after its unwritten lines are kept.
    FRecording_Packet = nullptr;
    const std::unique_ptr<TksRecordingPacket> gone(packet);
    // Closed while still on its instrument: the lines it holds after an echo are records too.
    packet->Close();
    packet->SetInstrument(nullptr);
    KeepUnwrittenLines(packet);
  }
  struct TFinally {
    // Holds Start and Remembered by reference: a declined prompt below sets Start to false, and a
    // dropped file sets Remembered to null.
    QPointer<TfrmQuilletMain> f; // a rapid start waits: the window may be closed meanwhile
    bool &Start;
    TksFile *&Remembered;
    // Runs on every exit, including a throw from the start part. It refreshes the checks, the file
    // boxes, the waiting label and the children, and then settles the last file. f is checked
    // again before each step because a step may close the window.
    ~TFinally() {
      if (!f) return;
      f->UpdateRecordingChecks();
      // The file boxes are disabled only when this call started a recording that is now running;
      // after a stop, a declined prompt or a failed start they are enabled again.
      f->SetRecordingFilesEnabled(!(Start && f->IsRecording(nullptr)));
      f->ShowRecordingWaits();
      Guarded([this] { f->Child_Update(nullptr); });
      // For example, a recording stopped before any line arrived: no records and no file on disk.
      if (f && Remembered && f->Files() && f->Files()->IndexOf(Remembered) >= 0 && Remembered->DataCount() == 0 &&
          !QFileInfo::exists(Remembered->FileName())) {
        // Nothing arrived: no header-only data file is left in the folder or the list.
        Guarded([this] { f->DropFile(Remembered); });
        Remembered = nullptr;
      }
      if (f && Remembered && f->Files() && f->Files()->IndexOf(Remembered) >= 0) {
        // The packet has already been detached, so Recording_File_Save writes this file with
        // SaveToFile.
        Guarded([this] { f->Recording_File_Save(Remembered); });
        Guarded([this] {
          // The file is looked up again because the save may have removed it from the list.
          if (!f || !f->Files() || f->Files()->IndexOf(Remembered) < 0) return;
          Completed(Remembered);
          f->File_Refresh(Remembered);
        });
      }
    }
  } after{this, Start, remembered};

  TRecordingDetails &d = FRecording_Details;
  bool record = false;
  if (Start) {
    if (HasMode(d.Mode, rmPrompt)) {
      // The naming is copied, so asking about the first name does not move the stored naming on.
      // The name is shown with the data file's .ksd suffix.
      TksFileNaming naming = d.FileNaming;
      naming.NewFile();
      const QString first = QFileInfo(WithExtension(naming.GetFileName(0, false), u"ksd"_s)).fileName();
      if (MessageDlg(u"Start Recording file "_s + Quoted(first) + u'?', mtInformation, mbOKCancel) != mrOk)
        Start = false;
    }
    // Cancelling the prompt starts nothing, and TFinally then enables the file boxes again.
    if (Start) {
      Toolbar()->SetTabVisible(FRecordingPage, true);
      // Rapid mode runs without a packet, so record stays false and the code below is skipped.
      if (HasMode(d.Mode, rmRapid))
        Recording_Rapid_Start(this);
      else
        record = true;
    }
  }
  // The base folder: the box goes back into the wizard's folder, beside its sub-folder.
  ShowRecordingFiles(d.FileNaming.FilePath(), d.FileNaming.FileStartIndex());
  if (!record) {
    // The beep sounds only for a rapid start that is actually running.
    if (Start && HasMode(d.Mode, rmSound) && IsRecording(nullptr)) QApplication::beep();
    return;
  }

  // A start that is cancelled or fails leaves nothing behind: no packet, no data file in the
  // project, nothing recording.
  auto *instrument = CurrentInstrument();
  // Throwing still runs TFinally, and FRecording_Packet is null at this point.
  if (!instrument) throw Exception(u"No instrument to record from"_s);
  // The raw file's suffix follows the format: "nmea" for NMEA and "txt" for anything else.
  const QString rawExt = d.Columns->FormatType() == ftNMEA ? u"nmea"_s : u"txt"_s;
  TksFileNaming naming = d.FileNaming;
  naming.NewFile();
  naming.CheckNumberFormat();
  QString first = naming.GetFileName(0, false);
  // Without automatic naming, the user picks the data file. The loop repeats until its folder,
  // with any missing parents, exists, or until the user cancels.
  if (!naming.Enabled()) {
    for (;;) {
      QString name = WithExtension(first, u"ksd"_s);
      if (!SaveFileDialog(name, u"Record Data into"_s, u"Kestrane Data Files (*.ksd)|*.ksd"_s, 1, u".ksd"_s,
                          naming.FilePath() + naming.FileFolder(), true))
        throw Exception(u"Recording cancelled"_s);
      const QString folder = QFileInfo(name).absolutePath();
      if (QDir().mkpath(folder)) {
        first = name;
        break;
      }
      if (MessageDlg(u"Unable to create folder "_s + Quoted(folder), mtError, Btn(mbCancel) | Btn(mbRetry)) != mrRetry)
        throw Exception(u"Recording cancelled"_s);
    }
  }
  // A file still being read gets the reader's rows and columns: recorded rows would mix with them
  // or be replaced.
  if (TksFile *loading = FindFile(WithExtension(first, u"ksd"_s));
      loading && (loading->State().testFlag(ksLoading) || (!loading->State().testFlag(ksLoaded) && FFiles_Loading > 0)))
    throw Exception(u"File \""_s + QFileInfo(loading->FileName()).fileName() +
                    u"\" is still loading: record into it when its load has finished, or into another file"_s);
  // The GPS is connected before the instrument, so a declined GPS question cancels the start
  // before the instrument port is opened.
  if (d.UseGPS) ConnectRecordingGPS();
  // A single Connect attempt is made; failing it cancels the start with the port's message.
  if (instrument && !instrument->Connected() && !instrument->Connect())
    throw Exception(NotConnectedMessage(u"Port not connected: "_s, instrument->PortURL(), instrument));

  // Held by the unique_ptr until every step has succeeded, so any throw before release deletes the
  // packet. Afterwards only FRecording_Packet points to it, and Recording_Notification clears that
  // pointer when the packet goes.
  auto packet = std::make_unique<TksRecordingPacket>(this);
  packet->TempFile = false;
  naming.SetFileExt(rawExt);
  packet->SetFileNaming(naming);
  packet->SetDetails(d.Packet);
  packet->TimeStamp = d.TimeStamp;
  packet->SetNMEAStrings(d.NMEAStrings);
  // The raw file beside the data file: never the data file's own name.
  packet->SetFileName(WithExtension(first, rawExt));
  packet->CheckFileTarget();
  TStringList names;
  for (int i = 0; i < d.Columns->Count(); ++i)
    names.Add(d.Columns->Items(i)->Title());
  packet->SetColumns(&names);
  // Nothing named (the command line names no field): the values still reach the data file.
  packet->NameFields = names.Count() == 0;
  if (d.UseGPS && FGPS) packet->SetGPS(FGPS);
  // Fires for each file the packet opens, including later ones from the naming scheme;
  // Recording_File_Open then makes the matching .ksd data file.
  packet->OnFileOpen = TOnFileOpen(this, &TfrmQuilletMain::Recording_File_Open);
  packet->OnPacket = TBufferEvent(this, &TfrmQuilletMain::Recording_Data_Received);
  // Set before Recording_File_Open, which returns at once while no packet is set.
  FRecording_Packet = packet.get();
  try {
    // When no child window is open, a new table is made first.
    if (!ActiveChild()) New_Table_Execute(nullptr);
    Recording_File_Open(FRecording_Packet, WithExtension(first, rawExt));
  } catch (...) {
    // On failure, the pointer is cleared and any data file already added is dropped before the
    // exception is passed on; the unique_ptr then deletes the packet.
    FRecording_Packet = nullptr;
    if (TksFile *file = packet->ActiveFile()) {
      packet->SetActiveFile(nullptr);
      if (Files()->IndexOf(file) >= 0) DropFile(file);
    }
    throw;
  }
  // The instrument is attached last, so no line arrives before the data file exists.
  packet->SetInstrument(instrument);
  packet.release();
  if (HasMode(d.Mode, rmSound)) QApplication::beep();
}

// ---- files ----

// Lines received but not yet in the raw file (its disk is full) are never dropped at Stop: they
// go to the raw file once there is room, or into another file the user picks.
void TfrmQuilletMain::KeepUnwrittenLines(TksRecordingPacket *Packet) {
  const QString raw = Packet->RawFileName();
  // The loop ends only when nothing is pending or the pending bytes are written. Retry writes to
  // the raw file again. Cancel offers another file; if that dialog is cancelled or the write
  // fails, the question comes back.
  while (Packet->PendingBytes() > 0 && !Packet->WritePending()) {
    const QString text = u"Recording: the last received lines could not be written to "_s + Quoted(raw) + u"\n"_s +
                         Packet->LastError() + u"\n\nFree space on its disk and press Retry, or press Cancel to "_s +
                         u"save these lines into another file."_s;
    if (MessageDlg(text, mtError, Btn(mbRetry) | Btn(mbCancel)) == mrRetry) continue;
    const QFileInfo info(raw);
    // A raw file "cast_001.txt" suggests "cast_001_rest.txt" in the same folder.
    QString name = info.completeBaseName() + u"_rest."_s + info.suffix();
    if (SaveFileDialog(name, u"Save received lines into"_s, u"Text Files (*.txt;*.nmea)|*.txt;*.nmea"_s, 1,
                       u"."_s + info.suffix(), info.absolutePath(), true) &&
        Packet->WritePendingTo(name))
      return;
  }
}

void TfrmQuilletMain::Recording_File_Open(TObject *, const QString &sFileName) {
  // Called by the packet's OnFileOpen and once directly at the start.
  TksRecordingPacket *packet = FRecording_Packet;
  if (!packet) return;
  TCount changing(FRecording_Changing);
  FRecording_Details.FileNaming.SetFilePath(packet->FileNaming().FilePath());
  // The boxes and the stored start index follow the file in use: with FileIndex 4 and start index
  // 1, both become 4.
  const int index = std::max(packet->FileNaming().FileIndex, packet->FileNaming().FileStartIndex());
  FRecording_Details.FileNaming.SetFileStartIndex(index);
  ShowRecordingFiles(packet->FileNaming().FilePath(), index);
  // A temp packet or an empty name only updates the boxes; no data file is made.
  const QString name = packet->TempFile || sFileName.isEmpty() ? QString() : WithExtension(sFileName, u"ksd"_s);
  if (name.isEmpty()) return;
  // The name is compared ignoring case, so reopening the active data file adds nothing.
  if (TksFile *current = packet->ActiveFile(); current && current->FileName().compare(name, Qt::CaseInsensitive) == 0)
    return;
  // AddFile may also return a file that is already in the project; such a file keeps its records,
  // as the check below shows.
  TksFile *file = AddFile(name);
  if (!file) return;
  // A new file is built in memory: the loader leaves it alone. A file of the project that holds
  // records keeps them: assigning the columns would blank its rows.
  file->SetState(file->State() | ksLoaded);
  if (file->DataCount() == 0) {
    file->Columns()->Assign(*FRecording_Details.Columns);
    // A stamped recording keeps its times in the data file too, also when no column was named
    // for them; the fields of the line never go into it.
    if (FRecording_Details.TimeStamp.Enabled && !file->DateTimeColumn()) file->AddColumn(u"Date/Time"_s, ntDateTime);
    // What the reader derives (depth, salinity, density, sound velocity) grows with the records:
    // a profile chart opened while recording has its depth axis.
    Completed(file);
  }
  // The file written up to now gets its derived fields and a refresh only after the packet has
  // moved to the new one.
  TksFile *done = packet->ActiveFile();
  packet->SetActiveFile(file);
  if (done && Files()->IndexOf(done) >= 0) {
    Completed(done);
    File_Refresh(done);
  }
  // The recorded file is moved to the end of the file list before it becomes the active file.
  if (const int at = Files()->IndexOf(file); at >= 0 && at != Files()->Count() - 1) Files()->Move(at, Files()->Count() - 1);
  SetActiveFile(file);
}

void TfrmQuilletMain::Recording_File_Save(TObject *Sender) {
  auto *file = dynamic_cast<TksFile *>(Sender);
  // With no file given, the active file of a real packet is saved.
  if (!file && FRecording_Packet && !FRecording_Packet->TempFile) file = FRecording_Packet->ActiveFile();
  if (!file) return;
  // The file the packet is writing is saved by the packet, which holds it open; the next line
  // opens it again.
  if (FRecording_Packet && FRecording_Packet->ActiveFile() == file) {
    FRecording_Packet->Close();
    // An error is raised only when the close failed and the file still has unsaved changes.
    if (!FRecording_Packet->LastError().isEmpty() && file->Modified()) throw Exception(FRecording_Packet->LastError());
    return;
  }
  if (!file->SaveToFile(file->FileName(), false))
    throw Exception(u"Unable to save file "_s + Quoted(file->FileName()));
}

void TfrmQuilletMain::Recording_Data_Received(TObject *Sender, const QByteArray &) {
  TksRecordingPacket *packet = FRecording_Packet;
  // Lines from a packet other than the current one are ignored.
  if (!packet || Sender != static_cast<TObject *>(packet)) return;
  TksFile *file = packet->ActiveFile();
  if (!file) return;
  // Raised until the record is selected too: the windows' updates then leave the ribbon alone.
  TCount receiving(FRecording_Receiving);
  // The destructor runs after the children below have been told, so the last record is selected
  // only once their data is up to date. An empty file selects nothing.
  struct TSelect {
    TfrmQuilletMain *f;
    TksFile *File;
    ~TSelect() {
      Guarded([this] {
        const int last = File->DataCount() - 1;
        if (last < 0) return;
        f->Select_Record(File, File->GetDateTimeValue(last), File->GetDepthValue(last), last);
      });
    }
  } select{this, file};
  // Every child except TfrmValues windows is told that the file changed.
  for (TCustomChildForm *c : Children())
    if (!dynamic_cast<TfrmValues *>(c)) c->DataChanged(file);
}

void TfrmQuilletMain::Recording_File_Changed(TObject *) {
  // A box left as it is disabled at the start is not a move of the running recording.
  if (FRecording_Changing > 0 || IsRecording(nullptr)) return;
  TksFileNaming &naming = FRecording_Details.FileNaming;
  const QString folder = QDir::fromNativeSeparators(Recording_File_Folder->text().trimmed());
  // Only an existing folder is taken, stored with a trailing '/'; any other text leaves the stored
  // path unchanged.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) naming.SetFilePath(folder + u'/');
  bool ok = false;
  int n = Recording_File_Number->text().trimmed().toInt(&ok);
  // An empty, non-numeric or too-small number becomes 1: "abc" and "0" both give 1.
  if (!ok || n < 1) n = 1;
  naming.SetFileStartIndex(n);
  // A packet that is still present here is not a real recording. It takes the new naming but keeps
  // its own raw suffix.
  if (FRecording_Packet) {
    TksFileNaming copy = naming;
    copy.SetFileExt(FRecording_Packet->FileNaming().FileExt());
    FRecording_Packet->SetFileNaming(copy);
  }
}

void TfrmQuilletMain::Recording_File_Select(TObject *) {
  QString folder;
  if (SelectDirectory(u"Select folder to save recorded files into"_s,
                      QDir::fromNativeSeparators(Recording_File_Folder->text().trimmed()), {}, folder) &&
      QFileInfo(folder).isDir()) {
    Recording_File_Folder->setText(QDir::toNativeSeparators(WithoutSlash(folder)));
    // The button takes no focus, so the box is never left: the choice counts at once.
    Recording_File_Changed(this);
  }
}

void TfrmQuilletMain::Recording_File_Next_Execute(TObject *) {
  TksRecordingPacket *packet = FRecording_Packet;
  if (!packet) return;
  // A temp packet makes this button start a real recording instead.
  if (packet->TempFile) {
    StartRecordingFile(true);
    return;
  }
  // Box updates during the switch are not taken as user edits.
  TCount changing(FRecording_Changing);
  // The current file is saved before the naming moves on.
  Recording_File_Save(nullptr);
  // The next number is one past the larger of the two indexes: 3 and 3 give 4. The box, the stored
  // details and the packet's naming all get it.
  const int next = std::max(packet->FileIndex(), packet->FileNaming().FileIndex) + 1;
  FRecording_Details.FileNaming.SetFileStartIndex(next);
  ShowRecordingFiles(packet->FileNaming().FilePath(), next);
  TksFileNaming naming = packet->FileNaming();
  naming.SetFileStartIndex(next);
  naming.NewFile();
  packet->SetFileNaming(naming);
}

// ---- external inputs ----

void TfrmQuilletMain::External_Execute(QObject *Sender) {
  QAction *gps = Action(u"External_GPS"_s), *gyro = Action(u"External_Gyro"_s), *echo = Action(u"External_Echo"_s);
  struct TChecks {
    TfrmQuilletMain *f;
    QAction *Gps, *Gyro, *Echo;
    // Runs on every exit, so the three buttons always match whether their inputs are active. A
    // call with a null Sender only refreshes the buttons; ConnectRecordingGPS and
    // External_Options_Click use it that way.
    ~TChecks() {
      Gps->setChecked(f->FGPS && f->FGPS->Active());
      Gyro->setChecked(f->FGyro && f->FGyro->Active());
      Echo->setChecked(f->FEcho && f->FEcho->Active());
    }
  } checks{this, gps, gyro, echo};
  auto *action = qobject_cast<QAction *>(Sender);
  if (!Sender || !action || (action != gps && action != gyro && action != echo)) return;
  TksPortPacket *input = action == gps    ? static_cast<TksPortPacket *>(FGPS)
                         : action == gyro ? static_cast<TksPortPacket *>(FGyro)
                                          : static_cast<TksPortPacket *>(FEcho);
  // Clicking an active input disconnects it and asks nothing.
  if (input && input->Active()) {
    input->SetActive(false);
    return;
  }
  // A reference into the details, so the port the user picks is stored for that input.
  QString &url = action == gps ? FRecording_Details.GPSURL
                 : action == gyro ? FRecording_Details.GyroURL
                                  : FRecording_Details.EchoURL;
  // A cancelled port dialog leaves the input unconnected and its URL unchanged.
  if (!External_AskPort(action, url)) return;
  ShowGPSPort();
  // Inputs are created on first use and reused on later clicks.
  if (!input) {
    if (action == gps) {
      input = MakeGPS();
    } else if (action == gyro) {
      input = FGyro = new TksGyroPacket(this);
    } else {
      input = FEcho = new TksEchoPacket(this);
    }
  }
  input->SetURL(url);
  input->SetActive(true);
  // An error is raised only when the input did not become active and it reports a message.
  if (!input->Active() && !input->LastError().isEmpty()) throw Exception(input->LastError());
}

TksGPSPacket *TfrmQuilletMain::MakeGPS() {
  // Only one GPS packet is ever created; later calls return the same one.
  if (FGPS) return FGPS;
  FGPS = new TksGPSPacket(this);
  FGPS->OnPacket = TBufferEvent(this, &TfrmQuilletMain::External_Show);
  // The timer is created once and started on every call. Together with OnPacket, External_Show
  // runs on each packet and every second, so a fix that stops arriving is still shown as it ages.
  if (!FGPS_Show) {
    FGPS_Show = new QTimer(this);
    FGPS_Show->setInterval(1000);
    connect(FGPS_Show, &QTimer::timeout, this, [this] { Guarded([this] { External_Show(nullptr, {}); }); });
  }
  FGPS_Show->start();
  return FGPS;
}

// A set-up that records positions connects its GPS as Record connects the instrument (a
// reopened workspace has neither connected); a GPS that cannot connect is said before anything
// records, and the user chooses to record without positions or not at all.
void TfrmQuilletMain::ConnectRecordingGPS() {
  const QString url = FRecording_Details.GPSURL;
  // An active GPS is left as it is, whatever URL is stored.
  if (FGPS && FGPS->Active()) return;
  QString why;
  if (url.isEmpty()) {
    why = u"no GPS port is set (External page, Connect GPS)"_s;
  } else {
    TksGPSPacket *gps = MakeGPS();
    gps->SetURL(url);
    gps->SetActive(true);
    // An empty reason means the GPS is connected; otherwise the reason is the packet's error, or a
    // note that the port does not open.
    if (!gps->Active()) why = gps->LastError().isEmpty() ? u"its port "_s + Quoted(url) + u" does not open"_s : gps->LastError();
  }
  // Refreshes the GPS button's check to the new state.
  External_Execute(nullptr);
  if (why.isEmpty()) return;
  // No throws and cancels the start; Yes goes on and records without positions.
  if (MessageDlg(u"The recording is set to record the GPS location, but the GPS is not connected: "_s + why +
                     u"\n\nRecord without positions?"_s,
                 mtWarning, mbYesNo) != mrYes)
    throw Exception(u"Recording cancelled"_s);
}

bool TfrmQuilletMain::External_AskPort(QAction *Action_, QString &URL) {
  // A new wizard is made for each question and freed on return.
  auto wizard = std::make_unique<TwizConnection>(this);
  wizard->CreateForm();
  // An empty URL opens at 4800 baud, eight data bits, no parity, one stop bit and no flow control.
  if (URL.isEmpty()) {
    // An input never set before opens at the usual NMEA settings.
    TCOMPortDetails nmea;
    nmea.Device = u"COM?"_s; // no device chosen for the user
    nmea.BaudRate = 4800;
    nmea.Parity = prNone;
    nmea.DataBits = dbEight;
    nmea.StopBits = sbOneStopBit;
    nmea.FlowControl = fcNone;
    wizard->SetCOMDetails(nmea);
  } else {
    wizard->SetURL(URL);
  }
  // Any action other than GPS or Gyro gets the echo caption.
  const QString caption = Action_ == Action(u"External_GPS"_s)    ? u"Enter GPS Port Settings"_s
                          : Action_ == Action(u"External_Gyro"_s) ? u"Enter Gyro Port Settings"_s
                                                                  : u"Enter Echo Port Settings"_s;
  if (!wizard->Execute(caption)) return false;
  // The URL is changed only when the wizard is accepted.
  URL = wizard->URL();
  return true;
}

void TfrmQuilletMain::External_Options_Click(QObject *Sender) {
  QAction *gps = Action(u"External_GPS"_s);
  // Only the GPS option button does anything, and only while GPS is allowed.
  if (Sender != gps || !gps->isEnabled()) return;
  // The destructor refreshes the input buttons on every exit, including an error thrown below.
  struct TChecks {
    TfrmQuilletMain *f;
    ~TChecks() { f->External_Execute(nullptr); }
  } checks{this};
  if (!External_AskPort(gps, FRecording_Details.GPSURL)) return;
  ShowGPSPort();
  // A running input moves to the new port at once; a stopped one takes it when connected.
  if (FGPS && FGPS->Active()) {
    FGPS->SetActive(false);
    FGPS->SetURL(FRecording_Details.GPSURL);
    FGPS->SetActive(true);
    if (!FGPS->Active() && !FGPS->LastError().isEmpty()) throw Exception(FGPS->LastError());
  }
}

void TfrmQuilletMain::ShowGPSPort() {
  if (!GPS_Port) return;
  GPS_Port->setText(FRecording_Details.GPSURL);
  GPS_Port->setToolTip(FRecording_Details.GPSURL);
  // Scrolled to the start, so a long URL shows its beginning.
  GPS_Port->setCursorPosition(0);
}

void TfrmQuilletMain::Recording_Notification(TComponent *AComponent) {
  // Each pointer that matches the component going away is cleared, so later code finds null.
  if (AComponent == static_cast<TComponent *>(FRecording_Packet)) FRecording_Packet = nullptr;
  if (AComponent == static_cast<TComponent *>(FGPS)) FGPS = nullptr;
  if (AComponent == static_cast<TComponent *>(FGyro)) FGyro = nullptr;
  if (AComponent == static_cast<TComponent *>(FEcho)) FEcho = nullptr;
}

void TfrmQuilletMain::External_Show(TObject *, const QByteArray &) {
  if (!FGPS) return;
  // Time is shown only when the fix has one. Position and satellites are shown only together with
  // a time, and each one only when it is present.
  const TGGA fix = FGPS->FreshFix();
  const bool has = !IsMissing(fix.DateTime);
  GPS_Time->setText(has ? FormatDateTime(u"hh:nn:ss"_s, fix.DateTime) : tr("n/a"));
  // Y is shown as latitude and X as longitude, each to five decimals: 12.3456789 shows as
  // "12.34568".
  GPS_Lat->setText(has && !IsMissing(fix.Position.Y) ? FormatFloat(u"0.00000"_s, fix.Position.Y) : tr("n/a"));
  GPS_Long->setText(has && !IsMissing(fix.Position.X) ? FormatFloat(u"0.00000"_s, fix.Position.X) : tr("n/a"));
  GPS_Satellites->setText(has && fix.Satellites != MissingValue ? QString::number(fix.Satellites) : tr("n/a"));
}
