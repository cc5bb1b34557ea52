// Quillet's main window: the filter bar that narrows every file of the project, the export of
// the active file and the save questions when the workspace closes.
#include "DateUtils.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "Quillet_Forms.h"
#include "Quillet_Forms_internal.h"
#include "Ribbon.h"
#include "ksExportWizard.h"
#include "ksFileMenu.h"
#include "ksFilterDialog.h"
#include "tqFunctions.h"
#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimeEdit>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Column titles that key the date/time and depth filters in FFilters; the filter bar reads and
// writes only these two.
const QString DateTimeColumn = u"Date/Time"_s;
const QString DepthColumn = u"Depth"_s;

// Page Up and Page Down step by the page step rather than ten single steps.
class TDepthEdit : public QDoubleSpinBox {
public:
  using QDoubleSpinBox::QDoubleSpinBox;
  // The amount added or taken away for each Page Up or Page Down press. For example, 12.3 becomes
  // 13.3 on Page Up. The new value is clamped to the spin box's range.
  double PageStep = 1.0;

protected:
  // Accepting the event and returning keeps the base class from applying its own page step as
  // well.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
      setValue(value() + (event->key() == Qt::Key_PageUp ? PageStep : -PageStep));
      event->accept();
      return;
    }
    QDoubleSpinBox::keyPressEvent(event);
  }
};

// Auto-raised clear button. Callers pass it as the Sender, and the change handlers compare that
// pointer to tell a clear from an edit.
QToolButton *ClearButton(QWidget *Parent, const QString &Name) {
  auto *b = new QToolButton(Parent);
  b->setObjectName(Name);
  b->setIcon(QIcon::fromTheme(u"edit-clear"_s));
  b->setToolTip(QObject::tr("Clear"));
  b->setAutoRaise(true);
  return b;
}

// Lays the given widgets out side by side with no margins. The new layout reparents them to the
// returned widget.
QWidget *Row(QWidget *Parent, std::initializer_list<QWidget *> Items) {
  auto *w = new QWidget(Parent);
  auto *h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  for (QWidget *i : Items)
    h->addWidget(i);
  return w;
}

// Seconds are dropped because the time edits show only HH:mm. A picked 14:37 encodes as
// EncodeTime(14, 37, 0, 0) added to the picked date.
TDateTime PickedDateTime(const QDateEdit *Date, const QTimeEdit *Time) {
  const QDate d = Date->date();
  const QTime t = Time->time();
  return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), 0, 0);
}

// Setting the editors emits dateTimeChanged. Callers hold FFilters_Changing so that the change
// handlers return at once.
void ShowDateTime(QDateEdit *Date, QTimeEdit *Time, TDateTime Value) {
  const QDateTime dt = DateTimeToQDateTime(Value);
  Date->setDate(dt.date());
  Time->setTime(dt.time());
}
} // namespace

// ---- filter bar ----

void TfrmQuilletMain::BuildFilterBar() {
  // The Filter_* members are only assigned here. UpdateFilterBar tests Filter_Start_Date so that a
  // call made before this build does nothing.
  TRibbonGroup *bar = ChartPage()->AddGroup(u"Filter_Toolbar"_s, tr("Filter"));
  auto dateEdit = [&](const QString &Name) {
    auto *e = new QDateEdit(bar);
    e->setObjectName(Name);
    e->setDisplayFormat(u"yyyy/MM/dd"_s);
    e->setCalendarPopup(true);
    return e;
  };
  auto timeEdit = [&](const QString &Name) {
    auto *e = new QTimeEdit(bar);
    e->setObjectName(Name);
    e->setDisplayFormat(u"HH:mm"_s);
    return e;
  };
  Filter_Start_Date = dateEdit(u"Filter_Start_Date"_s);
  Filter_Start_Time = timeEdit(u"Filter_Start_Time"_s);
  Filter_Start_Clear = ClearButton(bar, u"Filter_Start_Clear"_s);
  Filter_End_Date = dateEdit(u"Filter_End_Date"_s);
  Filter_End_Time = timeEdit(u"Filter_End_Time"_s);
  Filter_End_Clear = ClearButton(bar, u"Filter_End_Clear"_s);
  auto depthEdit = [&](const QString &Name) {
    auto *e = new TDepthEdit(bar);
    e->setObjectName(Name);
    e->setRange(-99999, 99999);
    e->setDecimals(1);
    e->setSingleStep(0.1);
    e->PageStep = 1.0;
    e->setKeyboardTracking(false);
    return e;
  };
  Filter_Depth_Min = depthEdit(u"Filter_Depth_Min"_s);
  Filter_Depth_Max = depthEdit(u"Filter_Depth_Max"_s);
  Filter_Depth_Min_Clear = ClearButton(bar, u"Filter_Depth_Min_Clear"_s);
  Filter_Depth_Max_Clear = ClearButton(bar, u"Filter_Depth_Max_Clear"_s);

  Filter_DateTime_Group = new QWidget(bar);
  Filter_DateTime_Group->setObjectName(u"Filter_DateTime_Group"_s);
  {
    auto *v = new QVBoxLayout(Filter_DateTime_Group);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *start = new QLabel(tr("Starting:"), Filter_DateTime_Group);
    auto *end = new QLabel(tr("Ending:"), Filter_DateTime_Group);
    // Both labels in a group get the wider label's width, so the editors in the two rows line up.
    const int w = std::max(start->sizeHint().width(), end->sizeHint().width());
    start->setFixedWidth(w);
    end->setFixedWidth(w);
    v->addWidget(Row(Filter_DateTime_Group, {start, Filter_Start_Date, Filter_Start_Time, Filter_Start_Clear}));
    v->addWidget(Row(Filter_DateTime_Group, {end, Filter_End_Date, Filter_End_Time, Filter_End_Clear}));
  }
  Filter_Depth_Group = new QWidget(bar);
  Filter_Depth_Group->setObjectName(u"Filter_Depth_Group"_s);
  {
    auto *v = new QVBoxLayout(Filter_Depth_Group);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *min = new QLabel(tr("Depth Min:"), Filter_Depth_Group);
    auto *max = new QLabel(tr("Max:"), Filter_Depth_Group);
    const int w = std::max(min->sizeHint().width(), max->sizeHint().width());
    min->setFixedWidth(w);
    max->setFixedWidth(w);
    v->addWidget(Row(Filter_Depth_Group, {min, Filter_Depth_Min, Filter_Depth_Min_Clear}));
    v->addWidget(Row(Filter_Depth_Group, {max, Filter_Depth_Max, Filter_Depth_Max_Clear}));
  }
  bar->AddSmallWidget(Filter_DateTime_Group);
  bar->NewColumn();
  bar->AddSmallWidget(Filter_Depth_Group);

  // Every slot runs inside Guarded. Fn is copied into the returned lambda, so the captures stay
  // alive as long as the connection.
  auto guarded = [](auto Fn) { return [Fn] { Guarded([&] { Fn(); }); }; };
  // QDateEdit and QTimeEdit both derive from QDateTimeEdit. So both start editors report through
  // the same signal, and either change rebuilds the whole start bound from both editors.
  for (QObject *o : {static_cast<QObject *>(Filter_Start_Date), static_cast<QObject *>(Filter_Start_Time)}) {
    if (auto *e = qobject_cast<QDateTimeEdit *>(o))
      connect(e, &QDateTimeEdit::dateTimeChanged, this, guarded([this, e] { Filter_Start_Change(e); }));
  }
  for (QDateTimeEdit *e : {static_cast<QDateTimeEdit *>(Filter_End_Date), static_cast<QDateTimeEdit *>(Filter_End_Time)})
    connect(e, &QDateTimeEdit::dateTimeChanged, this, guarded([this, e] { Filter_End_Change(e); }));
  // The clear buttons pass themselves as the Sender, which makes the handler unset that bound
  // rather than read the editors.
  connect(Filter_Start_Clear, &QToolButton::clicked, this, guarded([this] { Filter_Start_Change(Filter_Start_Clear); }));
  connect(Filter_End_Clear, &QToolButton::clicked, this, guarded([this] { Filter_End_Change(Filter_End_Clear); }));
  // Keyboard tracking is off, so valueChanged fires once a typed value is committed, not on each
  // keystroke.
  for (QObject *o : {static_cast<QObject *>(Filter_Depth_Min), static_cast<QObject *>(Filter_Depth_Max)})
    connect(static_cast<QDoubleSpinBox *>(o), &QDoubleSpinBox::valueChanged, this,
            guarded([this, o] { Filter_Depth_Change(o); }));
  for (QToolButton *b : {Filter_Depth_Min_Clear, Filter_Depth_Max_Clear})
    connect(b, &QToolButton::clicked, this, guarded([this, b] { Filter_Depth_Change(b); }));

  TRibbonGroup *custom = ChartPage()->AddGroup(u"Custom_Toolbar"_s, tr("Custom"));
  // Enables or disables both actions through Filter_Update, and both run through Filter_Execute.
  auto update = [this](QAction *a) { Filter_Update(a); };
  QAction *add = Actions()->Add(u"Filter_Add"_s, tr("Add"), [this](QAction *a) { Filter_Execute(a); }, update);
  add->setIcon(QIcon::fromTheme(u"view-filter"_s));
  QAction *clear = Actions()->Add(u"Filter_Clear"_s, tr("Clear"), [this](QAction *a) { Filter_Execute(a); }, update);
  clear->setIcon(QIcon::fromTheme(u"edit-clear"_s));
  custom->AddLargeButton(add);
  custom->AddLargeButton(clear);
}

// Add needs at least one project file. Clear also needs at least one filter. Any other action
// passed here is disabled.
void TfrmQuilletMain::Filter_Update(QAction *A) {
  const bool files = FFiles && FFiles->Count() > 0;
  if (A == Action(u"Filter_Add"_s))
    A->setEnabled(files);
  else if (A == Action(u"Filter_Clear"_s))
    A->setEnabled(files && FFilters.Count() > 0);
  else
    A->setEnabled(false);
}

// A null Sender only refreshes the filter bar and applies nothing. A Sender that is neither action
// changes nothing.
void TfrmQuilletMain::Filter_Execute(QObject *Sender) {
  if (Sender) {
    if (Sender == Action(u"Filter_Clear"_s)) {
      FFilters.Clear();
    } else if (Sender == Action(u"Filter_Add"_s)) {
      TdlgFilterAdd *dialog = dlgFilterAdd(this);
      // The dialog is offered the active file's column titles, or an empty list when no file is
      // active.
      QStringList columns;
      if (TksFile *f = GetActiveFile())
        for (int i = 0; i < f->Columns()->Count(); ++i)
          columns << f->Columns()->Items(i)->Title();
      // A dialog that is not confirmed leaves the filters, the bar and the files untouched.
      if (!dialog->Execute(columns, &FFilters)) return;
      FFilters.Add(dialog->Filter());
    } else {
      return;
    }
  }
  UpdateFilterBar();
  if (Sender) Filter_Apply();
}

void TfrmQuilletMain::UpdateFilterBar() {
  if (!Filter_Start_Date) return;
  // While this counter is held, the change handlers return, so showing values in the editors does
  // not feed back into FFilters.
  TCount changing(FFilters_Changing);
  TksFile *active = GetActiveFile();
  const bool depth = active && active->DepthColumn();
  Filter_Depth_Group->setEnabled(depth);
  Filter_DateTime_Group->setEnabled(FFiles && FFiles->Count() > 0);

  // Bounds of 1 or less leave the editors showing their previous values. A bound's clear button is
  // enabled only when that bound narrows the files' own span, for example a start later than the
  // files' earliest time.
  const TksFilter d = FFilters.Find(DateTimeColumn, FFiles_DateTime);
  if (d.Range.Min > 1) ShowDateTime(Filter_Start_Date, Filter_Start_Time, d.Range.Min);
  Filter_Start_Clear->setEnabled(d.Range.Min > 1 && d.Range.Min > FFiles_DateTime.Range.Min);
  if (d.Range.Max > 1) ShowDateTime(Filter_End_Date, Filter_End_Time, d.Range.Max);
  // The end bound can only narrow the span when the files' latest value is known, so a missing
  // maximum keeps this button disabled.
  Filter_End_Clear->setEnabled(d.Range.Max > 1 && !IsMissing(FFiles_DateTime.Range.Max) &&
                               d.Range.Max < FFiles_DateTime.Range.Max);

  const TksFilter p = FFilters.Find(DepthColumn, FFiles_Depth);
  // Depth bounds count as set when they are above MissingDouble, the value the clear buttons
  // store.
  if (p.Range.Min > MissingDouble) Filter_Depth_Min->setValue(p.Range.Min);
  Filter_Depth_Min_Clear->setEnabled(p.Range.Min > MissingDouble && p.Range.Min > FFiles_Depth.Range.Min);
  if (p.Range.Max > MissingDouble) Filter_Depth_Max->setValue(p.Range.Max);
  Filter_Depth_Max_Clear->setEnabled(p.Range.Max > MissingDouble && !IsMissing(FFiles_Depth.Range.Max) &&
                                     p.Range.Max < FFiles_Depth.Range.Max);
}

// A cleared bound is unset: it excludes nothing, also in files added to the project later.
void TfrmQuilletMain::Filter_Start_Change(QObject *Sender) {
  // Returns while UpdateFilterBar is setting the editors. Otherwise it replaces only the minimum
  // of the date/time filter, then re-shows the bar and applies the filters to every file.
  if (FFilters_Changing > 0) return;
  TksFilter f = FFilters.Find(DateTimeColumn);
  // Storing MissingDouble here is how a clear unsets the start bound.
  f.Range.Min = Sender == Filter_Start_Clear ? MissingDouble : PickedDateTime(Filter_Start_Date, Filter_Start_Time);
  FFilters.Add(f);
  UpdateFilterBar();
  Filter_Apply();
}

void TfrmQuilletMain::Filter_End_Change(QObject *Sender) {
  // Guarded and ordered like Filter_Start_Change, but only the maximum changes.
  if (FFilters_Changing > 0) return;
  TksFilter f = FFilters.Find(DateTimeColumn);
  f.Range.Max = Sender == Filter_End_Clear ? MissingDouble : PickedDateTime(Filter_End_Date, Filter_End_Time);
  FFilters.Add(f);
  UpdateFilterBar();
  Filter_Apply();
}

// Each Sender sets or unsets exactly one depth bound. An unknown Sender returns before anything is
// stored or applied.
void TfrmQuilletMain::Filter_Depth_Change(QObject *Sender) {
  if (FFilters_Changing > 0) return;
  TksFilter f = FFilters.Find(DepthColumn);
  if (Sender == Filter_Depth_Min)
    f.Range.Min = Filter_Depth_Min->value();
  else if (Sender == Filter_Depth_Max)
    f.Range.Max = Filter_Depth_Max->value();
  else if (Sender == Filter_Depth_Min_Clear)
    f.Range.Min = MissingDouble;
  else if (Sender == Filter_Depth_Max_Clear)
    f.Range.Max = MissingDouble;
  else
    return;
  FFilters.Add(f);
  UpdateFilterBar();
  Filter_Apply();
}

// Gives every project file the current filters. Null entries are skipped, and with no project
// nothing happens.
void TfrmQuilletMain::Filter_Apply() {
  if (!FFiles) return;
  for (int i = 0; i < FFiles->Count(); ++i) {
    TksFile *file = FFiles->Items(i);
    if (!file) continue;
    // A file whose filters really change refreshes its windows.
    file->OnFiltersChange().Add(this, TNotifyEvent::Bind(this, [this](TObject *s) { File_Refresh(s); }));
    // The handler is attached only while SetFilters runs, so File_Refresh fires for changes made
    // by this apply alone. The destructor detaches it even when SetFilters throws.
    struct TOff {
      TksFile *F;
      TObject *Owner;
      ~TOff() { F->OnFiltersChange().Remove(Owner); }
    } off{file, this};
    file->SetFilters(FFilters);
  }
}

// ---- export ----

void TfrmQuilletMain::Export_Data_Execute(TObject *) {
  // The wizard is obtained before any check, so even a refused export has asked dlgFilterAdd's
  // sibling factory for it.
  TwizExport *wizard = wizExport(this);
  TksFile *file = GetActiveFile();
  if (!file) return;
  // Never a part of a file exported as if whole: a file still loading is refused, one not yet
  // loaded is loaded first.
  if (file->State().testFlag(ksLoading) || (!file->State().testFlag(ksLoaded) && FFiles_Loading > 0))
    throw Exception(u"File \""_s + QFileInfo(file->FileName()).fileName() +
                    u"\" is still loading: export it when its load has finished"_s);
  // A failed load ends the export without a message.
  if (!file->State().testFlag(ksLoaded) && !LoadProjectFile(file)) return;
  // Loading can take time, during which the file may have left the project.
  if (!FFiles || FFiles->IndexOf(file) < 0) return;
  // Clears the progress display on every way out of this method, thrown exceptions included.
  // Guarded keeps the destructor from throwing.
  struct TEnd {
    TfrmQuilletMain *F;
    ~TEnd() {
      Guarded([this] { F->ShowProgress(nullptr, QString(), 0, 0, {}); });
    }
  } end{this};
  if (!wizard->Execute(u"Export Data As"_s, file)) return;
  // The wizard waited for the user: the file may have left the project meanwhile.
  if (!FFiles || FFiles->IndexOf(file) < 0) return;
  // Backslashes become slashes, and the folder is everything up to and including the last slash.
  // "out\data.csv" gives the folder "out/", while a bare "data.csv" gives an empty folder and is
  // refused.
  const QString name = QString(wizard->FileName()).replace(u'\\', u'/');
  const QString folder = name.left(name.lastIndexOf(u'/') + 1);
  if (folder.isEmpty()) throw Exception(u"Export directory not defined"_s);
  if (!QDir(folder).exists()) {
    // Declining to create the folder cancels the export with an exception, not a silent return.
    if (MessageDlg(u"Directory \""_s + folder + u"\" does not exist\r\n\r\nDo you wish to create it?"_s,
                   mtConfirmation, Btn(mbYes) | Btn(mbCancel)) != mrYes)
      throw Exception(u"Cancelled Export Data"_s);
    if (!QDir().mkpath(folder)) throw Exception(u"Unable to create directory: \r\n"_s + folder);
  }
  if (QFileInfo::exists(name) &&
      MessageDlg(u"File \""_s + name + u"\" already exists\r\n\r\nDo you wish to overwrite it?"_s, mtConfirmation,
                 Btn(mbYes) | Btn(mbCancel)) != mrYes)
    throw Exception(u"Cancelled Export Data"_s);
  // The questions above also waited for the user, so the file's membership is checked once more.
  if (!FFiles || FFiles->IndexOf(file) < 0) return;
  const int rows = file->Export(name, wizard->Format(), wizard->Options(),
                                [this](TObject *s, const QString &d, int i, int n, TProgressOptions o) {
                                  return ShowProgress(s, d, i, n, o);
                                });
  // the export is over: its progress goes before any message about it
  ShowProgress(nullptr, QString(), 0, 0, {});
  // A row count of zero or less is treated as a failed export.
  if (rows <= 0) throw Exception(u"Export Data Failed"_s);
  MessageDlg(u"File \""_s + name + u"\" Exported"_s, mtInformation, Btn(mbOK));
}

// ---- closing ----

void TfrmQuilletMain::SaveModifiedFiles() {
  // The count is read again on each pass, and a project that disappears ends the loop.
  for (int i = 0; FFiles && i < FFiles->Count(); ++i) {
    TksFile *file = FFiles->Items(i);
    if (!file || !file->Modified()) continue;
    const QString shown = QFileInfo(file->FileName()).fileName();
    // Cancel throws and aborts the close. Files already answered Yes stay saved.
    const int answer = MessageDlg(u"Save file \""_s + shown + u'"', mtInformation, mbYesNoCancel);
    if (answer == mrCancel) throw Exception(u"Close Workspace Cancelled"_s);
    // The question waited for the user: the file may have gone meanwhile.
    if (!FFiles || FFiles->IndexOf(file) < 0 || answer != mrYes) continue;
    auto progress = [this](TObject *s, const QString &d, int n, int m, TProgressOptions o) {
      return ShowProgress(s, d, n, m, o);
    };
    // A file that exists on disk is saved in place. A file that was never saved asks for a name,
    // and dismissing that dialog aborts the close.
    if (QFileInfo::exists(file->FileName())) {
      file->SaveToFile(file->FileName(), true, progress);
    } else {
      QString target = file->FileName();
      if (!SaveFileDialog(target, u"Save File As"_s, u"Kestrane Data Files (*.ksd)|*.ksd"_s, 1, u"ksd"_s, QString(),
                          true))
        throw Exception(u"File \""_s + shown + u"\" not saved"_s);
      if (!FFiles || FFiles->IndexOf(file) < 0) continue;
      // The new target is used after re-checking the file, because the dialog waited for the user.
      file->SaveToFile(target, false, progress);
    }
  }
}

// The questions come before the window counts as closing, so a Cancel leaves it working.
bool TfrmQuilletMain::QueryClose(TObject *Sender) {
  // Cleared first, so a close refused by the base class or cancelled by a question leaves the
  // files to be asked about again.
  FFilesAsked = false;
  if (!TCustomMainForm::QueryClose(Sender)) return false;
  SaveModifiedFiles();
  // Set only after every question has been answered, so Workspace_Close does not ask a second
  // time.
  FFilesAsked = true;
  return true;
}

// Asks only when QueryClose has not already done so. The flag is reset so that the next close asks
// again, and every file is removed before the base class closes the workspace.
void TfrmQuilletMain::Workspace_Close(TObject *Sender) {
  if (!FFilesAsked) SaveModifiedFiles();
  FFilesAsked = false;
  Files_RemoveAll_Execute(nullptr);
  TCustomMainForm::Workspace_Close(Sender);
}
