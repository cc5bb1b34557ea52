// The configuration wizard's form and page flow: the options on the instrument page, the commit
// page, loading an instrument type's pages, and sending the command list.
#include "ksConfigWizard.h"
#include "AsciiControls.h"
#include "ExceptionGuard.h"
#include "ksConfigWizard_frames.h"
#include "ksConfigWizard_internal.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include "tqXML.h"
#include <QApplication>
#include <QFileInfo>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Description and pattern for the .cfg file dialogs, split at the bar; used by the open dialog in
// NextExecute and by both save dialogs.
const QString kFilter = u"Configuration Files (*.cfg)|*.cfg"_s;
using namespace Ascii;

// True when Text holds nothing but spaces, tabs, CR and LF. An empty string counts as blank, so an
// empty command box leaves the commit page with nothing to send.
bool Blank(const QString &Text) {
  for (QChar c : Text)
    if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') return false;
  return true;
}

// Every control below Parent, depth first.
void ForEachWidget(QWidget *Parent, const std::function<void(QWidget *)> &Fn) {
  if (!Parent) return;
  // Visits each direct child before descending into it, so Fn sees a parent before any of its own
  // children.
  for (QWidget *w : Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    Fn(w);
    ForEachWidget(w, Fn);
  }
}
} // namespace

// The page model and the command list are made before BuildForm, so both exist for every later
// handler. BuildForm adds the configuration options and the commit page to the base wizard's
// pages.
TwizConfig::TwizConfig(QWidget *AOwner)
    : TCustomConnectionWizard(AOwner), FConfigPages(std::make_unique<TksConfigPages>()),
      FCommands(std::make_unique<TStringList>()) {
  BuildForm();
}

TwizConfig::~TwizConfig() {
  // the controls belong to the model's items: free them before the model
  ClearConfigPages();
}

void TwizConfig::BuildForm() {
  setWindowTitle(u"Kestrane Configuration Wizard"_s);
  setMinimumWidth(550);

  Configuration_Panel = new QWidget(Instrument_Page);
  Configuration_Panel->setObjectName(u"Configuration_Panel"_s);
  auto *panel = new QVBoxLayout(Configuration_Panel);
  panel->setContentsMargins(0, 0, 0, 10);
  Configuration_Label = new QLabel(u"Configuration"_s, Configuration_Panel);
  Configuration_Label->setObjectName(u"Configuration_Label"_s);
  QFont bold = Configuration_Label->font();
  bold.setBold(true);
  Configuration_Label->setFont(bold);
  panel->addWidget(Configuration_Label);
  // Each option is a radio button in its own indented row. All of them share Configuration_Panel
  // as parent, so Qt's auto-exclusive grouping lets only one be checked.
  auto option = [&](const char *Name, const QString &Caption) {
    auto *r = new QRadioButton(Caption, Configuration_Panel);
    r->setObjectName(QString::fromLatin1(Name));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(50 - 34, 0, 0, 0);
    row->addWidget(r);
    panel->addLayout(row);
    return r;
  };
  Configuration_Default = option("Configuration_Default", u"Configure instrument with the current settings"_s);
  Configuration_Download = option("Configuration_Download", u"Download the configuration and save it to a file ..."_s);
  Configuration_Read = option("Configuration_Read", u"Read configuration from the instrument and make changes"_s);
  Configuration_Open =
      option("Configuration_Open", u"Open previously saved configuration file and upload to the instrument ..."_s);
  Configuration_New = option("Configuration_New", u"Start a new blank configuration"_s);
  // Read is the starting choice; ValidatePage still rejects the instrument page when none is
  // checked.
  Configuration_Read->setChecked(true);
  // Placed just above Interrupt_Panel; when that panel is not in the layout, indexOf gives -1 and
  // the options go first. A layout that is not a QVBoxLayout leaves the panel unplaced.
  if (auto *ipage = qobject_cast<QVBoxLayout *>(Instrument_Page->layout()))
    ipage->insertWidget(std::max(0, ipage->indexOf(Interrupt_Panel)), Configuration_Panel);

  // Made with Pages as parent but not added here. InstrumentTypeLoaded inserts it after the
  // configuration sheets, so it follows them as the last page.
  Commit_Page = new TTabSheet(Pages);
  Commit_Page->setObjectName(u"Commit_Page"_s);
  Commit_Page->SetCaption(u"Commit"_s);
  auto *commit = new QVBoxLayout(Commit_Page);
  commit->setContentsMargins(10, 10, 10, 10);
  Commit_Header = new QWidget(Commit_Page);
  Commit_Header->setObjectName(u"Commit_Header"_s);
  auto *header = new QVBoxLayout(Commit_Header);
  header->setContentsMargins(0, 0, 0, 6);
  Commit_Label = new QLabel(u"Click \"Finish\" to configure the instrument"_s, Commit_Header);
  Commit_Label->setObjectName(u"Commit_Label"_s);
  Commit_Label->setFont(bold);
  header->addWidget(Commit_Label);
  commit->addWidget(Commit_Header);
  Commands_Label = new QLabel(u"The following commands will be sent to the instrument:"_s, Commit_Page);
  Commands_Label->setObjectName(u"Commands_Label"_s);
  commit->addWidget(Commands_Label);
  Commands = new QPlainTextEdit(Commit_Page);
  Commands->setObjectName(u"Commands"_s);
  Commands->setLineWrapMode(QPlainTextEdit::NoWrap);
  Commands->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  commit->addWidget(Commands, 1);
  // Passing Commands as the sender makes Commands_Change judge the box's text, so typing into or
  // emptying the box turns Finish on or off.
  connect(Commands, &QPlainTextEdit::textChanged, this, [this] { Guarded([&] { Commands_Change(Commands); }); });
  Configuration_Save = new QCheckBox(u"Save this configuration to a file for use later."_s, Commit_Page);
  Configuration_Save->setObjectName(u"Configuration_Save"_s);
  commit->addWidget(Configuration_Save);
  // Shown by UpdatePages while FCommands_Checked is false.
  Configuration_Warning = new QLabel(u"WARNING: There are no commands to be sent to the instrument!"_s, Commit_Page);
  Configuration_Warning->setObjectName(u"Configuration_Warning"_s);
  Configuration_Warning->setFont(bold);
  Configuration_Warning->setStyleSheet(u"color: red"_s);
  commit->addWidget(Configuration_Warning);
}

// ---- page flow ----

void TwizConfig::FormCreate(TObject *Sender) {
  TCustomConnectionWizard::FormCreate(Sender);
  // FCommands takes the current separator. InstrumentTypeLoaded replaces it with the instrument's
  // separator and applies it again.
  FCommands->SetNameValueSeparator(FCommandSeparator);
}

void TwizConfig::FormShow(TObject *Sender) {
  SetOptions(Options() | woWizard);
  // The default option is never offered: it is disabled and hidden at every show, so at most the
  // other four can be chosen.
  Configuration_Default->setEnabled(false);
  Configuration_Default->hide();
  Configuration_New->setEnabled(MainForm);
  Configuration_New->setVisible(MainForm);
  // a dialog with its own window is not embedded, whoever its parent is
  Commit_Page->SetEnabled(isWindow());
  TCustomConnectionWizard::FormShow(Sender);
  Cancel->setText(u"Close"_s);
  // The size at the first show is the base that PagesChange grows from and returns to.
  if (!FShown) {
    FShown = true;
    FConfigWidth = width();
    FConfigHeight = height();
  }
}

void TwizConfig::FormHide(TObject *Sender) {
  TCustomConnectionWizard::FormHide(Sender);
  // Each tide calibration frame on a configuration sheet drops its instrument when the wizard
  // hides; other widgets are passed over.
  for (TTabSheet *sheet : ConfigSheets())
    ForEachWidget(sheet, [](QWidget *w) { ReleaseFrameInstrument(w); });
}

void TwizConfig::Instrument_Update(TObject *) {
  // Only types marked ksConfigurable are offered in the tree.
  FillInstrumentTree(TksInstrumentTypes{ksConfigurable}, Instrument_Type());
}

void TwizConfig::RefreshInstruments() {
  // Sheets of the previous type are removed before the base class refreshes the instrument list.
  ClearConfigPages();
  TCustomConnectionWizard::RefreshInstruments();
}

// Selects the pages that BuildPages flagged with ConfigSheetProperty, in page order.
QList<TTabSheet *> TwizConfig::ConfigSheets() const {
  QList<TTabSheet *> sheets;
  for (int i = 0; i < Pages->PageCount(); ++i)
    if (TTabSheet *s = Pages->Pages(i); s && s->property(ConfigSheetProperty).toBool()) sheets << s;
  return sheets;
}

// Frames let go of the instrument first. Then the model, the frame states and the unknown set are
// cleared. Last, the flagged sheets are taken out of Pages and deleted with all their controls.
void TwizConfig::ClearConfigPages() {
  for (TTabSheet *sheet : ConfigSheets())
    ForEachWidget(sheet, [](QWidget *w) { ReleaseFrameInstrument(w); });
  FConfigPages->Clear();
  FFrameStates.clear();
  FUnknown.clear();
  for (TTabSheet *sheet : ConfigSheets()) {
    Pages->RemovePage(sheet);
    delete sheet;
  }
}

// Without an instrument nothing changes: no sheets are cleared or built, and the base handler is
// not called.
void TwizConfig::InstrumentTypeLoaded(const QString &Name) {
  if (!Instrument()) return;
  TTabSheet *active = Pages->ActivePage();
  const bool wasConfigSheet = active && active->property(ConfigSheetProperty).toBool();
  // Runs on every exit after this point, after the base handler and also when the XML throws.
  // Pages is shown, and the commit page is appended last. The page the user was on is restored
  // unless it was a configuration sheet, which has been deleted. The command box and the separator
  // are reset.
  TFinallyCall restore{[&] {
    Pages->setVisible(true);
    Pages->InsertPage(Pages->PageCount(), Commit_Page);
    if (active && !wasConfigSheet) Pages->SetActivePage(active);
    Commands->clear();
    FCommands->SetNameValueSeparator(FCommandSeparator);
  }};
  ClearConfigPages();
  // The commit page is taken out so it can be appended after the sheets built below.
  if (Pages->IndexOf(Commit_Page) >= 0) Pages->RemovePage(Commit_Page);
  FCommandSeparator = Instrument()->CommandSeparator;
  const QString xml = Catalog ? Catalog->GetInstrumentXML(Name) : QString();
  // Blank or missing XML, or no Catalog, leaves the type without configuration sheets. A document
  // with no root or no Config element throws instead.
  if (!xml.trimmed().isEmpty()) {
    TXMLDocumentPtr doc = CreateXMLDocument(xml, u"UTF-8"_s);
    const TXMLNode root = doc ? doc->DocumentElement() : TXMLNode();
    if (root.IsNil()) throw Exception(u"Invalid Instrument XML"_s);
    const TXMLNode config = SelectNode(root, u"./Config"_s);
    if (config.IsNil()) throw Exception(u"No configuration found"_s);
    FConfigPages->LoadFromXML(config);
    BuildPages();
  }
  TCustomConnectionWizard::InstrumentTypeLoaded(Name);
}

bool TwizConfig::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  bool result = TCustomConnectionWizard::ValidatePage(Sender, Page, Prompt);
  // On the instrument page one of the five options must be checked; the error is pointed at
  // Configuration_Default.
  if (result && Page == Instrument_Page &&
      !(Configuration_Default->isChecked() || Configuration_Download->isChecked() || Configuration_Read->isChecked() ||
        Configuration_Open->isChecked() || Configuration_New->isChecked()))
    result = ShowPageError(Configuration_Default, Prompt, u"Please select a configuration option"_s);
  // A configuration sheet must first pass ValidateControls over all its controls; the
  // composed-command check below runs only if that passed.
  if (result && Page && Page->property(ConfigSheetProperty).toBool()) result = ValidateControls(Page, Prompt);
  // a changed field of a command never read needs its other number fields: blanks would set them
  if (result && Page && Page->property(ConfigSheetProperty).toBool())
    for (TksConfigInput *input : FieldInputs(QString()))
      if (input->Control() && Page->isAncestorOf(input->Control()) && !SameText(input->Old, input->New))
        if (const QList<TksConfigInput *> missing = MissingFields(input->Code()); !missing.isEmpty())
          return ShowPageError(missing.first()->Control() ? missing.first()->Control() : input->Control(), Prompt,
                               u"Please supply a value for "_s + missing.first()->CodeName());
  return result;
}

void TwizConfig::BackExecute(TObject *Sender) {
  // On the instrument page while a read is online, Back cancels the read instead of stepping back.
  if (Pages->ActivePage() == Instrument_Page && OnLine)
    CancelExecute(Sender);
  else
    TCustomConnectionWizard::BackExecute(Sender);
}

// Back during the read on the instrument page cancels it, as it does when pressed alone.
void TwizConfig::StepPressedWhileBusy(TStepButton Button) {
  if (Button == TStepButton::Back && Pages->ActivePage() == Instrument_Page && OnLine) CancelExecute(this);
}

void TwizConfig::UpdatePages(TObject *Sender) {
  TCustomConnectionWizard::UpdatePages(Sender);
  // The base class's Finish state is kept only while there are commands. With none, Finish stays
  // off, the save box is disabled and the red warning shows.
  if (!FCommands_Checked) Finish->setEnabled(false);
  Configuration_Save->setEnabled(FCommands_Checked);
  Configuration_Warning->setVisible(!FCommands_Checked);
}

void TwizConfig::PagesChange(TObject *Sender) {
  TCustomConnectionWizard::PagesChange(Sender);
  // Entering the commit page rebuilds its command list every time.
  if (Pages->ActivePage() == Commit_Page) Commit_Page_Show(Commit_Page);
  // the wizard grows so that a frame's minimum size fits, and shrinks back without one
  TTabSheet *page = Pages->ActivePage();
  // No resizing happens before the first show has stored a base size.
  if (!page || FConfigWidth <= 0 || FConfigHeight <= 0) return;
  int dx = 0, dy = 0;
  const QRect pageRect = GetControlScreenRect(page);
  std::function<void(QWidget *)> visit = [&](QWidget *Parent) {
    for (QWidget *w : Parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
      if (auto *frame = dynamic_cast<TCustomConfigFrame *>(w)) {
        // Only a frame's own minimum counts: the page's layout already fits its other sizes,
        // and a frame that fills the page would otherwise grow the wizard at every visit.
        if (frame->minimumWidth() <= 0 && frame->minimumHeight() <= 0) continue;
        const QPoint topLeft = frame->mapToGlobal(QPoint(0, 0));
        const int needW = frame->minimumWidth() + 25;
        const int needH = frame->minimumHeight() + 25;
        // measured against the page as it is at the remembered size, so a second call keeps the size
        dx = std::max(dx, topLeft.x() + needW - (pageRect.x() + pageRect.width() - (width() - FConfigWidth)));
        dy = std::max(dy, topLeft.y() + needH - (pageRect.y() + pageRect.height() - (height() - FConfigHeight)));
        continue;
      }
      // Only widgets that are not frames are descended into, so a frame's children never add to
      // the size.
      visit(w);
    }
  };
  visit(page);
  // Example: the base is 550 wide, the wizard is now 600 wide, and the page's right edge is at
  // screen x 1000, so the edge at the base size is 950. A frame at x 700 with a minimum width of
  // 300 needs 325, giving dx = 700 + 325 - 950 = 75, and the wizard becomes 625 wide. Since dx
  // starts at 0, the wizard never goes below the base size.
  const QSize wanted(FConfigWidth + dx, FConfigHeight + dy);

  if (size() != wanted) resize(wanted);
}

void TwizConfig::Commit_Page_Show(TObject *) {
  // The commands are built twice from the same state, first with real values and then with
  // passwords masked. A line counts as masked where the two lists differ at the same index.
  const QStringList real = BuildCommands(true, false)->ToStringList();
  FMaskPasswords = true;
  const QStringList shown = BuildCommands(true, false)->ToStringList();
  FMaskPasswords = false;
  FMaskedLines.clear();
  // FMaskedLines maps each shown line to its real line, which SendCommandList sends in place of
  // what the box shows.
  for (int i = 0; i < shown.size() && i < real.size(); ++i)
    if (shown[i] != real[i]) FMaskedLines.insert(shown[i], real[i]);
  Commands->setPlainText(shown.join(u'\n'));
  Commands_Change(Commands);
}

void TwizConfig::Commands_Change(QObject *Sender) {
  // Only a call with a sender can set the flag. ControlChange and ControlClick pass null, so any
  // edit on a sheet turns Finish off until the commit page is shown again and rebuilds the list.
  FCommands_Checked = Sender && !Blank(Commands->toPlainText());
  UpdatePages(nullptr);
}

void TwizConfig::NextExecute(TObject *Sender) {
  // Only the instrument page needs work before moving on; every other page steps as the base
  // wizard does.
  if (Pages->ActivePage() != Instrument_Page) {
    TCustomConnectionWizard::NextExecute(Sender);
    return;
  }
  Next->setEnabled(false);
  bool moveOn = false;
  {
    // Runs on each exit from the block, including the early returns and thrown exceptions: the
    // window is brought to the front and Next is enabled again.
    TFinallyCall done{[&] {
      raise();
      Next->setEnabled(true);
    }};
    // A type named in FInstrument_Loaded whose model is empty is loaded again before the check.
    if (FConfigPages->Count() == 0 && !FInstrument_Loaded.isEmpty()) InstrumentTypeLoaded(FInstrument_Loaded);
    if (!ValidatePage(Sender, Instrument_Page, true)) return;
    const QString type = Instrument() ? Instrument()->InstrumentType() : FInstrument_Loaded;
    if (Configuration_Open->isChecked()) {
      QString file = FConfigFile;
      if (!OpenFileDialog(file, u"Open "_s + type + u" Configuration File"_s, kFilter, 1, u".cfg"_s, QString()))
        throw Exception(u"Configuration File not selected"_s);
      // A cancelled dialog throws. A chosen name that does not exist on disk leaves FConfigFile as
      // it was.
      if (QFileInfo::exists(file)) FConfigFile = file;
    }
    // New and Default go on without reading. Download, Read and Open all read, with FromFile set
    // only for Open.
    if (Configuration_New->isChecked() || Configuration_Default->isChecked()) {
      moveOn = true;
    } else {
      const bool read = ReadConfiguration(Configuration_Open->isChecked());
      // Values that were not read are listed even when the read as a whole succeeded; those whose
      // query was refused are marked.
      if (!FNotRead.isEmpty()) {
        QStringList names;
        for (const QString &name : FNotRead)
          names << (FRefused.contains(name) ? name + u" (refused by the instrument)"_s : name);
        Dialogs().MessageDlg(u"These values were not read from the instrument:\n"_s + names.join(u'\n'), mtWarning,
                             Btn(mbOK));
      }
      // A failed read keeps the wizard on the instrument page.
      if (!read) return;
      moveOn = true;
      if (Configuration_Download->isChecked()) {
        QString file = FConfigFile;
        if (!SaveFileDialog(file, u"Save "_s + type + u" Configuration File as"_s, kFilter, 1, u".cfg"_s, QString(),
                            true))
          throw Exception(u"Configuration File not selected"_s);
        if (!WriteConfigFile(file)) throw Exception(u"Configuration File not saved"_s);
        // Yes goes on to the sheets, No stays on the instrument page with the file saved, and any
        // other answer cancels by throwing.
        switch (Dialogs().MessageDlg(
            u"Configuration file saved.\r\nDo you want to change the settings in the instrument?"_s, mtConfirmation,
            mbYesNoCancel)) {
        case mrYes:
          break;
        case mrNo:
          moveOn = false;
          break;
        default:
          throw Exception(u"Configuration Cancelled"_s);
        }
      }
    }
  }
  // Stepping happens after the block, so Next has been enabled again before the base handler moves
  // on.
  if (moveOn) TCustomConnectionWizard::NextExecute(Sender);
}

// A cancel during a read or commit also ends the wait for the reply in progress, so the wizard
// stops at once instead of after that reply's time-out.
void TwizConfig::CancelExecute(TObject *Sender) {
  if (OnLine && Instrument()) Instrument()->CancelRequest();
  // the step a page's frame runs (a tide frame's averaging) ends with the wizard's Cancel or close
  for (TTabSheet *sheet : ConfigSheets())
    ForEachWidget(sheet, [](QWidget *w) { StopFrameWork(w); });
  TCustomConnectionWizard::CancelExecute(Sender);
}

void TwizConfig::FinishExecute(TObject *Sender) {
  TCustomConnectionWizard::FinishExecute(Sender);
  // Only a wizard run as the program's main window offers another instrument; Yes starts again
  // from the first step through FirstExecute.
  if (result() == QDialog::Accepted && MainForm) {
    if (Dialogs().MessageDlg(u"Configure another instrument"_s, mtConfirmation, mbYesNo) == mrYes)
      FirstExecute(Sender);
    else
      Cancel->setText(u"Close"_s);
    UpdatePages(Sender);
  } else {
    Cancel->setText(u"Close"_s);
  }
  // Finish ends disabled after every run of this handler.
  Finish->setEnabled(false);
}

bool TwizConfig::AskSaveFile(const QString &Title) {
  QString file = FConfigFile;
  // False only when the save dialog is declined; the result of WriteConfigFile is not passed on.
  if (!SaveFileDialog(file, Title, kFilter, 1, u".cfg"_s, QString(), true)) return false;
  WriteConfigFile(file);
  return true;
}

bool TwizConfig::Apply() {
  if (!Instrument()) throw Exception(u"Instrument not defined"_s);
  // The save box counts only when enabled, which UpdatePages ties to there being commands.
  if (Configuration_Save->isChecked() && Configuration_Save->isEnabled())
    AskSaveFile(u"Save "_s + Instrument()->InstrumentType() + u" Configuration File as"_s);
  // one command per line; a blank line is no command
  QStringList lines;
  // The lines come from the box as the user left it, not from BuildCommands, so edits made on the
  // commit page are sent.
  for (QString line : Commands->toPlainText().split(u'\n')) {
    line.remove(u'\r');
    if (!line.trimmed().isEmpty()) lines << line;
  }
  // An empty command list returns false with no message, since FFailedCommands stays empty.
  if (SendCommandList(lines)) return true;
  if (!FFailedCommands.isEmpty())
    Dialogs().MessageDlg(u"The instrument did not accept these commands:\n"_s + FFailedCommands.join(u'\n'), mtError,
                         Btn(mbOK));
  return false;
}

// A reply shows the command was taken unless it is a refusal (NAK, also given for silence) or
// holds "ERROR" after the echo of the command.
bool TwizConfig::SendCommandList(const QStringList &Lines) {
  FFailedCommands.clear();
  // reachable() reads OnLine, so anything that clears it during the loop stops further sends; the
  // finally below clears it on any exit.
  OnLine = true;
  TFinallyCall offline{[&] { OnLine = false; }};
  // Instrument_Interrupt runs, then the instrument is cleared and sent its interrupt command
  // before any line.
  Instrument_Interrupt(this);
  TksInstrument *instrument = Instrument();
  if (!instrument) throw Exception(u"Instrument not defined"_s);
  instrument->Clear();
  instrument->SendCommand(instrument->Interrupt.Command);
  // a line that never reached the instrument (cancelled, link lost) failed like a refused one
  const auto reachable = [&] { return OnLine && Instrument() && instrument->Connected(); };
  // Every line is tried in order. A line that cannot be sent or is refused is recorded and the
  // loop goes on, so FFailedCommands may list several.
  for (const QString &line : Lines) {
    if (!reachable()) {
      FFailedCommands << line;
      continue;
    }
    Log(this, u"Sending"_s, line);
    // Reachability is checked again after the pause, which lets messages run, since a cancel or a
    // lost link may arrive during it.
    DelayWithMessages(100);
    if (!reachable()) {
      FFailedCommands << line;
      continue;
    }
    // The box shows masked passwords. The line sent is the real one stored by Commit_Page_Show, or
    // the shown line itself when it was not masked; the log above gets the shown line.
    const QString sent = FMaskedLines.value(line, line);
    QString reply = instrument->GetResponse(sent, 5);
    // An echo of the command is cut off first, so an ERROR inside the command text itself does not
    // count as a refusal.
    if (reply.startsWith(sent)) reply.remove(0, sent.size());
    // GetResponse gives its empty default when the link went away during the wait
    if ((reply.isEmpty() && !reachable()) || reply.contains(QChar(NAK)) ||
        reply.contains(u"ERROR"_s, Qt::CaseInsensitive))
      FFailedCommands << line;
  }
  if (!FFailedCommands.isEmpty()) Log(this, u"Failed"_s, FFailedCommands.join(u"  "_s));
  return !Lines.isEmpty() && FFailedCommands.isEmpty();
}
