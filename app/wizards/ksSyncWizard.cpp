// The sync wizard: a folder brought up to date with the files an instrument logged on a range
// of days.
#include "Clock.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "ksDownloadWizard.h"
#include "ksFiles.h"
#include "ksWizards_internal.h"
#include "tqPathWizards.h"
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Flooring the day count drops the time of day, so the result is the calendar date of T; FromQDate
// gives back that date at midnight, which is the form Apply passes the range ends to FilesSync.
QDate ToQDate(TDateTime T) { return DateTimeToQDateTime(std::floor(T)).date(); }
TDateTime FromQDate(const QDate &D) { return EncodeDate(D.year(), D.month(), D.day()); }
} // namespace

TwizSync::TwizSync(QWidget *AOwner) : TCustomKestraneWizard(AOwner) {
  setWindowTitle(u"Kestrane Sync Wizard"_s);
  setMinimumWidth(480);
  Sync_Page = new TTabSheet(Pages);
  Sync_Page->setObjectName(u"Sync_Page"_s);
  Sync_Page->SetCaption(u"Files"_s);
  auto *page = new QVBoxLayout(Sync_Page);
  page->setContentsMargins(12, 10, 12, 6);
  Sync_Caption = new QLabel(u"Synchronize files to "_s, Sync_Page);
  Sync_Caption->setObjectName(u"Sync_Caption"_s);
  QFont bold = Sync_Caption->font();
  bold.setBold(true);
  Sync_Caption->setFont(bold);
  page->addWidget(Sync_Caption);
  auto *form = new QFormLayout;
  form->setContentsMargins(16, 2, 0, 8);
  Sync_Path = new TtqComboBox(Sync_Page);
  Sync_Path->setObjectName(u"Sync_Path"_s);
  Sync_Path->setEditable(true);
  Sync_Path->setInsertPolicy(QComboBox::NoInsert);
  Sync_Path_Browse = new QToolButton(Sync_Page);
  Sync_Path_Browse->setObjectName(u"Sync_Path_Browse"_s);
  Sync_Path_Browse->setText(u"..."_s);
  Sync_Path_Browse->setIcon(QIcon::fromTheme(u"folder-open"_s));
  auto *row = new QHBoxLayout;
  row->setSpacing(2);
  row->addWidget(Sync_Path, 1);
  row->addWidget(Sync_Path_Browse);
  form->addRow(u"Path:"_s, row);
  Sync_SubFolder = new TtqComboBox(Sync_Page);
  Sync_SubFolder->setObjectName(u"Sync_SubFolder"_s);
  // This is the only pattern offered, and it stays fixed because the box is disabled; Apply passes
  // it to ExpandDownloadFolder beneath the chosen path.
  Sync_SubFolder->addItem(u"%Instrument%\\%SerialNo%\\"_s);
  Sync_SubFolder->setEnabled(false);
  form->addRow(u"Sub Folder:"_s, Sync_SubFolder);
  page->addLayout(form);
  Sync_Label = new QLabel(u"Select the day(s) to synchronize from:"_s, Sync_Page);
  Sync_Label->setObjectName(u"Sync_Label"_s);
  page->addWidget(Sync_Label);
  auto *grid = new QGridLayout;
  grid->setContentsMargins(16, 4, 0, 0);
  Sync_Current_Day = new QRadioButton(u"Files from the current day"_s, Sync_Page);
  Sync_Current_Day->setObjectName(u"Sync_Current_Day"_s);
  Sync_Current_Day->setChecked(true);
  Sync_Latest = new QRadioButton(u"Files from the previous"_s, Sync_Page);
  Sync_Latest->setObjectName(u"Sync_Latest"_s);
  Sync_Latest_Days = new QSpinBox(Sync_Page);
  Sync_Latest_Days->setObjectName(u"Sync_Latest_Days"_s);
  // 0 is allowed here, but ValidatePage refuses it when Sync_Latest is chosen, and Options_Changed
  // counts it as 1 when it derives dates.
  Sync_Latest_Days->setRange(0, 31);
  Sync_Latest_Days->setValue(3);
  Sync_Range = new QRadioButton(u"Files from the date range"_s, Sync_Page);
  Sync_Range->setObjectName(u"Sync_Range"_s);
  const auto picker = [&](const char *Name) {
    auto *d = new QDateEdit(Sync_Page);
    d->setObjectName(QString::fromLatin1(Name));
    d->setDisplayFormat(u"yyyy/MM/dd"_s);
    d->setCalendarPopup(true);
    // ValidatePage sets a later floor for the range than this minimum, so early dates the editor
    // accepts can still be refused there.
    d->setMinimumDate(QDate(1900, 1, 1));
    d->setMaximumWidth(140);
    return d;
  };
  Sync_Range_Start = picker("Sync_Range_Start");
  Sync_Range_End = picker("Sync_Range_End");
  grid->addWidget(Sync_Current_Day, 0, 0, 1, 4);
  grid->addWidget(Sync_Latest, 1, 0);
  grid->addWidget(Sync_Latest_Days, 1, 1);
  grid->addWidget(new QLabel(u"Day(s)"_s, Sync_Page), 1, 2);
  grid->addWidget(Sync_Range, 2, 0, 1, 4);
  auto *range = new QFormLayout;
  range->setContentsMargins(24, 0, 0, 0);
  range->addRow(u"Starting:"_s, Sync_Range_Start);
  range->addRow(u"Ending:"_s, Sync_Range_End);
  grid->addLayout(range, 3, 0, 1, 3);
  grid->setColumnStretch(3, 1);
  page->addLayout(grid);
  page->addStretch(1);

  connect(Sync_Path_Browse, &QToolButton::clicked, this, [this] { Guarded([&] { Sync_Path_BrowseClick(this); }); });
  for (QRadioButton *r : {Sync_Current_Day, Sync_Latest, Sync_Range})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      // toggled fires for the button turned off as well as the one turned on; only the latter is
      // passed on, so one change of choice runs Options_Changed once.
      if (on) Guarded([&] { Options_Changed(r); });
    });
  connect(Sync_Latest_Days, &QSpinBox::valueChanged, this,
          [this] { Guarded([&] { Options_Changed(Sync_Latest_Days); }); });
  connect(Sync_Range_Start, &QDateEdit::dateChanged, this,
          [this] { Guarded([&] { Options_Changed(Sync_Range_Start); }); });
  connect(Sync_Range_End, &QDateEdit::dateChanged, this, [this] { Guarded([&] { Options_Changed(Sync_Range_End); }); });
}

void TwizSync::FormCreate(TObject *Sender) {
  TCustomKestraneWizard::FormCreate(Sender);
  // The sync path defaults to the download wizard's saved path until FormSave has stored a sync
  // path of its own.
  if (Catalog)
    Sync_Path->setEditText(
        Catalog->ReadRegistryString(u"Sync"_s, u"Path"_s, Catalog->ReadRegistryString(u"Download"_s, u"Path"_s)));
  // Brings the dates and the day count in line with the checked choice before the wizard is shown.
  Options_Changed(nullptr);
}

void TwizSync::FormShow(TObject *Sender) {
  SetOptions(Options() | woWizard);
  TCustomKestraneWizard::FormShow(Sender);
  // Apply keeps the wizard open after a sync, so the button that leaves it reads Close.
  Cancel->setText(u"Close"_s);
  Sync_Path_Browse->setFixedSize(Sync_Path->sizeHint().height(), Sync_Path->sizeHint().height());
  // Run again on show, so that today is the day the wizard is shown rather than the day it was
  // created.
  Options_Changed(nullptr);
}

void TwizSync::CancelExecute(TObject *Sender) {
  // During a download, Cancel only stops the download and the wizard stays open; otherwise a
  // running Apply has its instrument requests aborted before the wizard is cancelled.
  if (FInstrument && FInstrument->Downloading()) {
    FInstrument->CancelDownload();
    return;
  }
  if (FInstrument && FApplying) FInstrument->AbortRequests();
  TCustomKestraneWizard::CancelExecute(Sender);
}

void TwizSync::FormSave(TObject *Sender) {
  TCustomKestraneWizard::FormSave(Sender);
  if (Catalog) Catalog->WriteRegistryString(u"Sync"_s, u"Path"_s, Sync_Path->currentText());
}

void TwizSync::Sync_Path_BrowseClick(TObject *) { BrowseForDownloadFolder(Sync_Path); }

void TwizSync::Options_Changed(QObject *Sender) {
  // setChecked, setDate and setValue below fire the same signals that call this method; the
  // counter turns those nested calls away, and TFinallyCall lowers it again even when a step
  // throws.
  if (FOptionsChange > 0) return;
  ++FOptionsChange;
  TFinallyCall done{[&] { --FOptionsChange; }};
  const int days = std::max(1, Sync_Latest_Days->value());
  if (Sender == Sync_Latest_Days) Sync_Latest->setChecked(true);
  // Editing one end of the range selects Sync_Range and moves the other end to keep the range days
  // long: with days 3, a start set to day D moves the end to D+2, and an end set to D moves the
  // start to D-2.
  if (Sender == Sync_Range_Start || Sender == Sync_Range_End) {
    Sync_Range->setChecked(true);
    if (Sender == Sync_Range_Start)
      Sync_Range_End->setDate(Sync_Range_Start->date().addDays(days - 1));
    else
      Sync_Range_Start->setDate(Sync_Range_End->date().addDays(-(days - 1)));
  }
  const QDate today = ToQDate(Clock().Now());
  // The checked choice fixes the rest. Current day sets both ends to today and the count to 1.
  // Latest with 3 days ends today and starts two days earlier. Range sets the count to the
  // inclusive span clamped to 0 through 31, so a start after the end shows 0 and a 40-day range
  // shows 31.
  if (Sync_Current_Day->isChecked()) {
    Sync_Range_Start->setDate(today);
    Sync_Range_End->setDate(today);
    Sync_Latest_Days->setValue(1);
  } else if (Sync_Latest->isChecked()) {
    Sync_Range_End->setDate(today);
    Sync_Range_Start->setDate(today.addDays(-(days - 1)));
  } else if (Sync_Range->isChecked()) {
    Sync_Latest_Days->setValue(int(std::clamp<qint64>(Sync_Range_Start->date().daysTo(Sync_Range_End->date()) + 1, 0,
                                                      Sync_Latest_Days->maximum())));
  }
  UpdatePages(this);
}

bool TwizSync::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  if (!TCustomKestraneWizard::ValidatePage(Sender, Page, Prompt)) return false;
  // Blanks and slashes are trimmed first, so a path made only of separators counts as undefined.
  if (TrimChars(Sync_Path->currentText().trimmed(), u"\\/"_s).isEmpty())
    return ShowPageError(Sync_Path, Prompt, u"Synchronize directory not defined"_s);
  if (!Sync_Current_Day->isChecked() && !Sync_Latest->isChecked() && !Sync_Range->isChecked())
    return ShowPageError(Sync_Current_Day, Prompt, u"Select days/range to synchronize"_s);
  // Current day needs nothing more; Latest needs a count above zero, which the spin box on its own
  // allows to be 0.
  if (Sync_Current_Day->isChecked()) return true;
  if (Sync_Latest->isChecked()) {
    if (Sync_Latest_Days->value() <= 0)
      return ShowPageError(Sync_Latest_Days, Prompt, u"Select valid number of days to synchronize"_s);
    return true;
  }
  const QDate first(1900, 4, 9); // day 100 of the date scale
  if (Sync_Range_Start->date() < first)
    return ShowPageError(Sync_Range_Start, Prompt, u"Select valid start day to synchronize"_s);
  if (Sync_Range_End->date() < first)
    return ShowPageError(Sync_Range_End, Prompt, u"Select valid end day to synchronize"_s);
  // Both ends must fall on or after the floor above, and the start must be no later than the end;
  // equal ends mean one day.
  if (Sync_Range_Start->date() > Sync_Range_End->date())
    return ShowPageError(Sync_Range_Start, Prompt, u"Select valid range of days to synchronize"_s);
  return true;
}

void TwizSync::Instrument_Interrupt(TObject *) {
  auto *i = FInstrument;
  if (!i) throw Exception(u"Instrument not defined"_s);
  // A connection is attempted when there is none; in DebugMode, a port named Test that cannot
  // connect returns normally without sending the interrupt.
  if (!i->Connected() && !i->Connect()) {
    if (DebugMode && i->PortName().compare(u"Test"_s, Qt::CaseInsensitive) == 0) return;
    throw Exception(u"Instrument not connected"_s);
  }
  if (!i->Connected()) throw Exception(u"Connection not made"_s);
  // Every failure here raises an Exception, which ends Apply before a handler is bound or any file
  // is synced.
  if (!i->SendInterrupt(false, 15, 1))
    throw Exception(
        u"Instrument not responding\n\nTry increasing the interrupt timeout\nor cycling the power on the instrument"_s);
}

bool TwizSync::Apply() {
  auto *i = FInstrument;
  if (!i) return false;
  DisableNavigation();
  // The wizard binds its own download handler only when the instrument has none, and only then
  // clears it afterwards, so a handler set elsewhere is left in place.
  const bool bound = !i->OnFileDownloaded;
  FApplying = true;
  // Runs on return and on exceptions alike: navigation comes back, FApplying drops (CancelExecute
  // checks it before aborting requests), and AllowRequests lifts any abort Cancel made during the
  // sync.
  TFinallyCall restore{[&] {
    EnableNavigation();
    if (bound) i->OnFileDownloaded = nullptr;
    FApplying = false;
    i->AllowRequests();
  }};
  Instrument_Interrupt(this);
  if (bound) i->OnFileDownloaded = TOnDownloadFile(this, &TwizSync::File_Downloaded);
  // The folder is the path joined with the sub folder pattern, expanded for this instrument;
  // ForceDownloadFolder is given it before any file is synced.
  const QString folder =
      ExpandDownloadFolder(Sync_Path->currentText(), Sync_SubFolder->currentText(), i, windowTitle());
  ForceDownloadFolder(folder, u"Sync"_s);
  // On failure, the message lists each recorded sync failure on its own line, below a blank line.
  if (!i->FilesSync(folder, FromQDate(Sync_Range_Start->date()), FromQDate(Sync_Range_End->date()), 60, nullptr, false))
    throw Exception(u"Failed to sync files"_s +
                    (i->SyncFailures().isEmpty() ? QString() : u"\n\n"_s + i->SyncFailures().join(u'\n')));
  return false; // the wizard stays open
}

void TwizSync::File_Downloaded(TObject *, const QString &FileName, int ErrorCode, int FileIndex, int FileCount) {
  // A handler set on the wizard receives every notice; without one, each .bin file downloaded
  // without error is translated here.
  if (OnFileDownloaded)
    OnFileDownloaded(this, FileName, ErrorCode, FileIndex, FileCount);
  else if (ErrorCode == 0 && FileName.endsWith(u".bin"_s, Qt::CaseInsensitive))
    TranslateDownloadedFiles(FileName, QString());
}
