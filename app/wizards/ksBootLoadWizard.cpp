/*
 * Uploads an Intel HEX firmware file into an instrument's boot loader from a connection wizard.
 * Apply checks the whole file with ReadTextLines and CheckHexLines, then sends the route's
 * commands, repeats a trigger until the loader answers, and runs Handshake, Upload and the wait on
 * FlashWritten before sending the start command. Instrument_Receive appends to FReceived and
 * counts the loader's stars and prompts in FAnswers, while every wait polls FReceived and
 * processes events. Clearing OnLine, which Apply sets for the run, ends each wait and makes
 * CheckOnLine abort.
 */
#include "ksBootLoadWizard.h"
#include "AsciiControls.h"
#include "Clock.h"
#include "Codec1252.h"
#include "ExceptionGuard.h"
#include "ksWizards_internal.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Flow-control characters; Instrument_Receive strips them, so they never reach FReceived or the
// log.
constexpr char XON = 17, XOFF = 19;
using namespace Ascii;
// Upload treats this sequence appearing anywhere in FReceived as the loader rejecting the file; it
// stops and returns false.
const QByteArray kRejected = QByteArray("-0") + ETX + '-';
const QString kAccessDefault = u"KOLBY"_s;
// Limits in milliseconds: how long Apply repeats the trigger in total, and how long one character
// may stay held by XOFF in Upload.
constexpr uint32_t kTriggerMs = 10000, kXOffMs = 10000;

// Lets received data reach Instrument_Receive and a Close clear OnLine while the conversation
// loops run on the GUI thread.
void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The line went: its own cause, as the port gave it.
Exception LineLost(const TksInstrument *I) {
  // The port's own error text wins; only an empty one falls back to a message that names the port.
  const QString why = I->LastError();
  return Exception(why.isEmpty() ? u"Port "_s + Quoted(I->PortName()) + u" lost"_s : why);
}
} // namespace

// ---- the firmware file ----

QStringList ReadTextLines(const QString &FileName) {
  QFile f(FileName);
  // An unreadable file raises with Qt's error text instead of yielding no lines.
  if (!f.open(QIODevice::ReadOnly)) throw Exception(u"Cannot read "_s + Quoted(FileName) + u": "_s + f.errorString());
  QString text = DecodeAnsi(f.readAll());
  static const QRegularExpression ends(u"\r\n|\n|\r"_s);
  QStringList lines = text.split(ends);
  // Splitting "a\r\nb\r\n" gives "a", "b", "": only that one trailing empty string is dropped, so
  // other blank lines stay and CheckHexLines skips them.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the last line's end
  return lines;
}

// Intel HEX record: ":" count(1) address(2) type(1) data(count) checksum(1), each byte as two
// hexadecimal digits; all bytes after ":" sum to 0 modulo 256.
THexCheck CheckHexLines(const QStringList &Lines) {
  THexCheck r;
  // Sets the 1-based line and reason and returns a copy of r, so Records still counts the good
  // records before the bad one.
  const auto fail = [&r](int Line, const QString &Reason) {
    r.Line = Line;
    r.Reason = Reason;
    return r;
  };
  // Line number of the end record, 0 until one is seen; any non-blank line after it fails.
  int end = 0;
  for (int n = 1; n <= Lines.size(); ++n) {
    const QString line = Lines[n - 1].trimmed();
    if (line.isEmpty()) continue;
    if (end) return fail(n, u"text after the end record"_s);
    if (!line.startsWith(u':')) return fail(n, u"not a HEX record"_s);
    // The shortest record is five bytes, ten digits plus ':', so 11 characters; an even length
    // would leave half a byte.
    if (line.size() < 11 || line.size() % 2 == 0) return fail(n, u"record too short or of odd length"_s);
    QByteArray bytes;
    for (qsizetype i = 1; i < line.size(); i += 2) {
      bool ok = false;
      const uint v = line.mid(i, 2).toUInt(&ok, 16);
      // toUInt accepts a sign or spaces, so those are rejected explicitly: each pair must be
      // exactly two hex digits.
      if (!ok || line[i] == u'+' || line[i] == u'-' || line[i].isSpace()) return fail(n, u"not a HEX record"_s);
      bytes += char(v);
    }
    const int count = uint8_t(bytes[0]);
    // Count, two address bytes, type and checksum make the five extra bytes: ":00000001FF" has
    // count 0 and five bytes.
    if (bytes.size() != count + 5) return fail(n, u"byte count does not match the record"_s);
    uint8_t sum = 0;
    for (const char b : bytes)
      sum += uint8_t(b);
    if (sum != 0) return fail(n, u"bad checksum"_s);
    const int type = uint8_t(bytes[3]);
    // Indexed by type 0 to 5: data of any length, end 0, extended segment address 2, start segment
    // address 4, extended linear address 2, start linear address 4.
    static const int lengths[] = {-1, 0, 2, 4, 2, 4}; // -1: any
    if (type > 5) return fail(n, u"unknown record type"_s);
    if (lengths[type] >= 0 && count != lengths[type]) return fail(n, u"wrong length for its record type"_s);
    ++r.Records;
    if (type == 1) end = n;
  }
  if (!end) return fail(std::max(1, int(Lines.size())), u"no end record"_s);
  return r;
}

bool ValidateRadioChoice(QWidget *Panel, bool Prompt, int HelpCtx, TMsgDlgButtons Buttons, TMsgDlgType DlgType,
                         const QString &Msg) {
  // A null panel fails without any prompt.
  if (!Panel) return false;
  // A checked button that is disabled does not count as a choice.
  for (QRadioButton *b : Panel->findChildren<QRadioButton *>())
    if (b->isEnabled() && b->isChecked()) return true;
  if (Prompt) {
    // Exceptions from the dialog or the focus change are swallowed, so validation just returns
    // false.
    try {
      Dialogs().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
      Panel->setFocus();
    } catch (...) {
    }
  }
  return false;
}

// ---- the form ----

const QByteArray TwizBootLoad::TriggerAnswer = QByteArrayLiteral("4806210");
const QString TwizBootLoad::RebootGuard = u"752"_s;

QString TwizBootLoad::AccessWord() {
  // Without a catalog the default is used and no setting is read.
  return Catalog ? Catalog->ReadRegistryString(u"BootLoad"_s, u"AccessWord"_s, kAccessDefault) : kAccessDefault;
}

TwizBootLoad::TwizBootLoad(QWidget *AOwner) : TCustomConnectionWizard(AOwner) { BuildPages(); }

TwizBootLoad::~TwizBootLoad() {
  // Detaches the receive handler so the instrument cannot call back into a destroyed wizard.
  if (auto *i = Instrument()) i->OnReceive()->Remove(this, TBufferEvent(this, &TwizBootLoad::Instrument_Receive));
}

void TwizBootLoad::BuildPages() {
  setWindowTitle(u"Kestrane BootLoad Wizard"_s);
  setMinimumSize(550, 496);
  resize(544, 468);
  // Only a label whose text is exactly "Instrument:" is changed.
  for (QLabel *l : Instrument_Type_Panel->findChildren<QLabel *>())
    if (l->text() == u"Instrument:"_s) l->setText(u"Instrument"_s);

  Select_Page = new TTabSheet(Pages);
  Select_Page->setObjectName(u"Select_Page"_s);
  Select_Page->SetCaption(u"Select"_s);
  auto *page = new QVBoxLayout(Select_Page);
  page->setContentsMargins(12, 10, 12, 6);
  Select_Instructions = BoldLabel(u"Select the instrument to Boot Load"_s, Select_Page, "Select_Instructions");
  page->addWidget(Select_Instructions);
  Select_Instrument = new QWidget(Select_Page);
  Select_Instrument->setObjectName(u"Select_Instrument"_s);
  auto *radios = new QVBoxLayout(Select_Instrument);
  radios->setContentsMargins(16, 4, 0, 8);
  // Each button's click goes through Guarded to Select_Changed, with the button as Sender, so
  // Select_Changed can tell a route click from a file name edit.
  const auto radio = [&](const char *Name, const QString &Caption) {
    auto *b = new QRadioButton(Caption, Select_Instrument);
    b->setObjectName(QString::fromLatin1(Name));
    radios->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this, b] { Guarded([&] { Select_Changed(b); }); });
    return b;
  };
  HLQ86_Standalone = radio("HLQ86_Standalone", u"HLQ86 (Standalone)"_s);
  HLQ86_GPRS = radio("HLQ86_GPRS", u"HLQ86 (GPRS)"_s);
  HLQ86_Skelvorn = radio("HLQ86_Skelvorn", u"HLQ86 (via Skelvorn)"_s);
  page->addWidget(Select_Instrument);
  Filename_Instructions = BoldLabel(u"Select the firmware file to upload"_s, Select_Page, "Filename_Instructions");
  page->addWidget(Filename_Instructions);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(16, 2, 0, 0);
  row->setSpacing(2);
  auto *label = new QLabel(u"FileName:"_s, Select_Page);
  Filename = new QLineEdit(Select_Page);
  Filename->setObjectName(u"Filename"_s);
  Filename->setPlaceholderText(u"Select File Name"_s);
  label->setBuddy(Filename);
  Filename_Browse = new QToolButton(Select_Page);
  Filename_Browse->setObjectName(u"Filename_Browse"_s);
  Filename_Browse->setIcon(QIcon::fromTheme(u"document-open"_s));
  Filename_Browse->setToolTip(u"Select Firmware File"_s);
  row->addWidget(label);
  row->addWidget(Filename, 1);
  row->addWidget(Filename_Browse);
  page->addLayout(row);
  page->addStretch(1);
  connect(Filename, &QLineEdit::textChanged, this, [this] { Guarded([&] { Select_Changed(Filename); }); });
  connect(Filename_Browse, &QToolButton::clicked, this, [this] { Guarded([&] { Filename_BrowseClick(this); }); });

  Progress_Page = new TTabSheet(Pages);
  Progress_Page->setObjectName(u"Progress_Page"_s);
  Progress_Page->SetCaption(u"Progress"_s);
  // The progress page starts disabled; Apply switches to it itself.
  Progress_Page->SetEnabled(false);
  auto *ppage = new QVBoxLayout(Progress_Page);
  ppage->setContentsMargins(12, 10, 12, 6);
  Progress_Instructions = BoldLabel(u"Boot loading Instrument"_s, Progress_Page, "Progress_Instructions");
  ppage->addWidget(Progress_Instructions);
  Progress_Log = new QPlainTextEdit(Progress_Page);
  Progress_Log->setObjectName(u"Progress_Log"_s);
  Progress_Log->setReadOnly(true);
  Progress_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
  ppage->addWidget(Progress_Log, 1);
  Progress_Bar = new QProgressBar(Progress_Page);
  Progress_Bar->setObjectName(u"Progress_Bar"_s);
  ppage->addWidget(Progress_Bar);
}

void TwizBootLoad::FormCreate(TObject *Sender) {
  TCustomConnectionWizard::FormCreate(Sender);
  // the type comes from the route, not from the tree
  Interrupt_Continuous->disconnect(this);
}

void TwizBootLoad::NextExecute(TObject *Sender) { TCustomConnectionWizard::NextExecute(Sender); }

void TwizBootLoad::FormShow(TObject *Sender) {
  // The type panel is hidden and lookup disabled because the route's radio button sets the type.
  SetOptions(Options() | woWizard);
  Instrument_Type_Panel->hide();
  Instrument_Lookup->setEnabled(false);
  TCustomConnectionWizard::FormShow(Sender);
  // Set after the base FormShow so that call cannot leave another caption.
  Cancel->setText(u"Close"_s);
}

void TwizBootLoad::Instrument_Update(TObject *) {}

void TwizBootLoad::UpdatePages(TObject *Sender) {
  TCustomConnectionWizard::UpdatePages(Sender);
  Cancel->setText(u"Close"_s);
  // the pages shown during a run offer no step; Close ends the run
  if (FRunning)
    for (QPushButton *b : {Back, Next, Finish})
      b->setEnabled(false);
}

void TwizBootLoad::Select_Changed(QObject *Sender) {
  const bool radio = qobject_cast<QRadioButton *>(Sender) != nullptr;
  // A route click always reloads the type; an edit of the file name reloads it only while no type
  // is loaded yet.
  if (radio || FInstrument_Loaded.isEmpty()) {
    QString type;
    if (HLQ86_Standalone->isChecked()) type = u"HLQ86 Radar Level Gauge (Standalone)"_s;
    if (HLQ86_GPRS->isChecked()) type = u"HLQ86 Radar Level Gauge (GPRS)"_s;
    if (HLQ86_Skelvorn->isChecked()) type = u"SkelVorn"_s;
    // No checked route leaves the type empty, and nothing is loaded.
    if (!type.isEmpty()) {
      if (Catalog) Catalog->GetInstrumentXML(type); // a missing type raises the catalog's message
      LoadInstrumentType(type);
    }
  }
  UpdatePages(this);
}

void TwizBootLoad::Apply_Changed(QObject *) { UpdatePages(this); }

void TwizBootLoad::Filename_BrowseClick(TObject *) {
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Open;
  r.Title = u"Select Firmware File"_s;
  r.Filter = u"HEX Firmware Files (*.hex)|*.hex"_s;
  r.DefaultExt = u"hex"_s;
  r.FileName = Filename->text();
  // Browsing starts in the folder of the current text; a cancelled dialog or a path that is not an
  // existing file leaves the edit unchanged.
  r.InitialDir = QFileInfo(Filename->text()).path();
  if (Dialogs().FileDialog(r) && QFileInfo(r.Result).isFile()) Filename->setText(r.Result);
}

bool TwizBootLoad::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  // Only the Select page gets checks beyond the base ones; the file's HEX content is checked
  // later, in Apply.
  if (!TCustomConnectionWizard::ValidatePage(Sender, Page, Prompt)) return false;
  if (Page != Select_Page) return true;
  if (!ValidateRadioChoice(Select_Instrument, Prompt, 0, Btn(mbOK), mtError, u"Select instrument to boot load"_s))
    return false;
  if (!QFileInfo(Filename->text()).isFile())
    return ShowPageError(Filename, Prompt, u"Select valid HEX filename to upload"_s);
  return true;
}

void TwizBootLoad::FinishExecute(TObject *Sender) {
  // Finish is disabled on every exit, exceptions included. The finish step of
  // TCustomKestraneWizard, not the connection wizard's, runs only while the Connection page is
  // enabled.
  TFinallyCall disable{[this] { Finish->setEnabled(false); }};
  if (Connection_Page->Enabled()) TCustomKestraneWizard::FinishExecute(Sender);
}

// ---- the conversation ----

void TwizBootLoad::Instrument_Receive(TObject *, const QByteArray &Text) {
  QByteArray text = Text;
  text.replace(XON, QByteArray()).replace(XOFF, QByteArray());
  FReceived += text;
  for (const char c : text) {
    if (c == '*') {
      // A star that follows an earlier star with prompts in between marks a loader that prompts
      // after every record: after "*>*" the second star sees Stars 1 and PromptsSinceStar 1.
      if (FAnswers.Stars > 0 && FAnswers.PromptsSinceStar > 0) FAnswers.PromptsEveryRecord = true;
      ++FAnswers.Stars;
      FAnswers.PromptsSinceStar = 0;
    } else if (c == '>') {
      ++FAnswers.PromptsSinceStar;
    }
  }
  QByteArray last = FReceived;
  while (!last.isEmpty() && (last.front() == '\r' || last.front() == '\n'))
    last.remove(0, 1);
  while (!last.isEmpty() && (last.back() == '\r' || last.back() == '\n'))
    last.chop(1);
  // Only the last non-empty line of everything received so far is logged: "abc\r\n>\r\n" logs ">".
  last = last.mid(last.lastIndexOf('\n') + 1).trimmed();
  if (last.isEmpty()) return;
  QString shown = DecodeAnsi(last);
  if (!FMaskedWord.isEmpty()) shown.replace(FMaskedWord, QString(FMaskedWord.size(), u'*'));
  Log(this, u"Received"_s, shown);
}

bool TwizBootLoad::WaitForReply(const QByteArray &Text, double Seconds) {
  // Searches all of FReceived, so text that came before the call counts; callers clear FReceived
  // when only new text should.
  return WaitUntil([&] { return FReceived.contains(Text); }, Seconds);
}

bool TwizBootLoad::WaitUntil(const std::function<bool()> &Came, double Seconds) {
  const uint32_t start = GetTickCount();
  for (;;) {
    // Events run before each check, so even a 0.05-second wait gets at least one look at fresh
    // data.
    ProcessMessages();
    if (Came()) return true;
    TksInstrument *i = Instrument();
    // A missing or disconnected instrument, or a cleared OnLine, ends the wait as a failure;
    // CheckOnLine then tells these apart.
    if (!i || !i->Connected() || !OnLine) return false;
    if (TicksSince(start) > Seconds * 1000.0) return false;
    DelayWithMessages(5);
  }
}

void TwizBootLoad::SendLogged(const QString &Command, int N, const QString &Shown) {
  QString line = u"Sending: "_s + (Shown.isEmpty() ? Command : Shown);
  // N appears only in the log, never in the command sent.
  if (N > 0) line += u' ' + QString::number(N);
  Progress_Log->appendPlainText(line);
  ProcessMessages();
  // With no instrument the line is still logged but nothing is sent.
  if (TksInstrument *i = Instrument()) i->SendCommand(Command);
}

void TwizBootLoad::CheckOnLine() {
  if (OnLine && Instrument()) {
    // a wait that failed because the line went is told as that, not as the gauge's silence
    if (!Instrument()->Connected()) throw LineLost(Instrument());
    return;
  }
  // Reached when OnLine was cleared or the instrument is gone: the run ends with EAbort after
  // logging.
  Progress_Log->appendPlainText(u"Cancelled: the instrument was not started"_s);
  throw EAbort();
}

void TwizBootLoad::Handshake(TksInstrument *I) {
  // Handshake timing replaces the 20 and 5 set in Apply; the restore in Apply puts back the
  // instrument's own values.
  I->LineDelay = 50;
  I->CharDelay = 0;
  // Retry returns to the loop; any other answer raises Message and ends the run.
  const auto retry = [this](const QString &Message) {
    CheckOnLine();
    if (Dialogs().MessageDlg(Message, mtConfirmation, Btn(mbRetry) | Btn(mbCancel)) != mrRetry)
      throw Exception(Message);
  };
  // the firmware's prompts from before the reboot are not the loader's
  FReceived.clear();
  // Every fifth silent attempt asks the user; a = 0 makes the next pass attempt 1, giving another
  // five tries.
  for (int a = 1;; ++a) {
    I->WriteData("\r\n", false);
    DelayWithMessages(10);
    if (!WaitForReply(">", 2.0)) {
      if (a == 5) {
        retry(u"Boot Loader Timed Out:\nAwaiting Prompt"_s);
        a = 0;
      }
      CheckOnLine();
      continue;
    }
    // Cleared so the "+" and the second ">" must come after "pf" was sent.
    FReceived.clear();
    DelayWithMessages(10);
    CheckOnLine();
    SendLogged(u"pf"_s, a);
    if (WaitForReply("+", 2.0)) return;
    if (a == 5) {
      retry(u"Boot Loader Timed Out:\nAwaiting Response"_s);
      a = 0;
      continue;
    }
    // A fresh prompt instead of "+" means the loader is ready again: try "pf" once more.
    if (WaitForReply(">", 1.0)) continue;
    retry(u"Boot Loader Timed Out:\nAwaiting Prompt"_s);
    a = 0;
  }
}

bool TwizBootLoad::Upload(TksInstrument *I, const QStringList &Lines) {
  bool accepted = false;
  FReceived.clear();
  FAnswers = {};
  Log(this, u"Sending"_s, QFileInfo(Filename->text()).fileName());
  // Value k + 1 fills the bar exactly when the last line has gone.
  Progress_Bar->setMaximum(int(Lines.size()));
  // a lost line ends the upload at once, with its cause: no record is logged as sent after it
  const auto lost = [&] { return LineLost(I); };
  for (int k = 0; k < Lines.size() && OnLine; ++k) {
    Progress_Bar->setValue(k + 1);
    Progress_Log->appendPlainText(u"HEX "_s + Lines[k].trimmed());
    ProcessMessages();
    const QByteArray text = EncodeAnsi(Lines[k] + u"\r\n"_s);
    for (const char c : text) {
      // an XOFF that came while the line was going out holds the next character
      ProcessMessages();
      const uint32_t start = GetTickCount();
      while (OnLine && Instrument() == I && I->XOff()) {
        // a line lost while held would otherwise read as the gauge never releasing it
        if (!I->Connected()) throw lost();
        if (TicksSince(start) > kXOffMs) throw Exception(u"Boot Loader Timed Out:\nXOff"_s);
        DelayWithMessages(10);
      }
      if (!OnLine || Instrument() != I) break;
      // A character the port refuses is treated as a lost line.
      if (!I->SendChar(c, true)) throw lost();
    }
    if (!OnLine || Instrument() != I) break;
    // Blank lines are sent but not counted, so Records matches the records CheckHexLines counted.
    if (!Lines[k].trimmed().isEmpty()) ++FAnswers.Records;
    if (FReceived.contains(kRejected)) {
      accepted = false;
      break;
    }
    // Only text up to the first star is dropped, so a second star already received is seen after
    // the next line; accepted stays true until a rejection.
    if (const qsizetype star = FReceived.indexOf('*'); star >= 0) {
      FReceived.remove(0, star + 1);
      accepted = true;
    }
  }
  // a cancelled upload leaves the gauge in its loader: it is never started half-programmed
  CheckOnLine();
  return accepted;
}

// The prompt that starts the gauge is the one after the end record's "*": what came before it, or
// came whenever the wizard looked, is told apart by the answers, never by when it arrived.
bool TwizBootLoad::FlashWritten() const {
  // With 120 records sent and 120 stars, a loader that prompts after each record needs two prompts
  // after the last star, since its first is the per-record prompt; otherwise one prompt suffices.
  return FAnswers.Stars >= FAnswers.Records && FAnswers.PromptsSinceStar >= (FAnswers.PromptsEveryRecord ? 2 : 1);
}

bool TwizBootLoad::Apply() {
  TksInstrument *i = Instrument();
  if (!i) return false;
  TTabSheet *previous = Pages->ActivePage();
  // Modal dialogs and processed events can destroy the wizard, so the cleanup lambdas check self
  // before touching members.
  const QPointer<TwizBootLoad> self(this);
  DisableNavigation();
  FRunning = true;
  // On every exit the run flag drops, navigation returns and the page shown before the run is
  // restored.
  TFinallyCall navigation{[&] {
    if (!self) return;
    FRunning = false;
    EnableNavigation();
    Pages->SetActivePage(previous);
  }};
  Progress_Log->clear();
  Progress_Bar->reset();
  Pages->SetActivePage(Progress_Page);
  const QString file = Filename->text();
  if (!QFileInfo(file).isFile()) throw Exception(u"File does not exist"_s);
  const QString name = QFileInfo(file).fileName();
  // the whole file is checked before the gauge is rebooted into its loader
  const QStringList lines = ReadTextLines(file);
  // The error names the first bad line from 1 and its reason.
  if (const THexCheck check = CheckHexLines(lines); !check.Ok())
    throw Exception(u"Invalid HEX file "_s + Quoted(name) + u", line "_s + QString::number(check.Line) + u": "_s +
                    check.Reason);
  if (Dialogs().MessageDlg(u"Confirm Boot Load "_s + Quoted(name) + u" into instrument"_s, mtConfirmation,
                           mbOKCancel) != mrOk) {
    // Declining sends nothing to the instrument.
    UpdatePages(this);
    return false;
  }

  // From here a cleared OnLine ends every wait and makes CheckOnLine abort.
  OnLine = true;
  const int lineDelay = i->LineDelay, charDelay = i->CharDelay;
  // a lost line is told once, by this run, with its cause
  const bool quiet = i->QuietPortErrors();
  i->SetQuietPortErrors(true);
  const TBufferEvent received(this, &TwizBootLoad::Instrument_Receive);
  // The instrument's settings are restored only when it is still the one this run used; OnLine and
  // the masked word are always cleared.
  TFinallyCall restore{[&] {
    if (!self) return;
    if (Instrument() == i) {
      i->OnReceive()->Remove(this, received);
      i->LineDelay = lineDelay;
      i->CharDelay = charDelay;
      i->XOnXOff = i->BootLoading = false;
      i->SetQuietPortErrors(quiet);
    }
    OnLine = false;
    FMaskedWord.clear();
  }};
  // Taken before the interrupt, so a line that drops during it can be told from one that was never
  // up.
  const bool connected = i->Connected();
  try {
    Instrument_Interrupt(this);
  } catch (const EAbort &) {
    // CheckOnLine logs the cancel and throws its own EAbort, or the lost line; if it returns, the
    // original EAbort goes on.
    CheckOnLine(); // cancelled by Close: told so
    throw;
  } catch (const Exception &) {
    // a line lost while waking the gauge is the cause, not its silence
    if (connected && OnLine && Instrument() == i && !i->Connected()) throw LineLost(i);
    throw;
  }
  CheckOnLine();
  i->LineDelay = 20;
  i->CharDelay = 5;
  // Old input is flushed before the handler is attached and FReceived emptied, so only the loader
  // conversation is seen.
  i->Flush();
  i->OnReceive()->Add(this, received);
  FReceived.clear();
  i->XOnXOff = i->BootLoading = true;

  if (HLQ86_Skelvorn->isChecked()) {
    SendLogged(u"#096"_s, 0);
  } else {
    const QString word = AccessWord();
    // Set before sending, so any echo of the word is logged as stars.
    FMaskedWord = word;
    // nothing more goes after a Close
    SendLogged(u"#090"_s, 0);
    CheckOnLine();
    SendLogged(u"#098;3;1"_s, 0);
    CheckOnLine();
    SendLogged(u"#000;"_s + word, 0, u"#000;"_s + QString(word.size(), u'*'));
    CheckOnLine();
    SendLogged(u"#745;"_s + RebootGuard + u";REBOOT"_s, 0);
  }
  DelayWithMessages(10);
  CheckOnLine();

  // The 10-second limit runs from the first trigger; each failed try is logged with its number.
  const uint32_t first = GetTickCount();
  for (int n = 1;; ++n) {
    i->SendString(QString(30, u'U'), true);
    DelayWithMessages(10);
    // Each try sends 30 'U' characters and waits 50 ms for TriggerAnswer.
    if (WaitForReply(TriggerAnswer, 0.05)) break;
    CheckOnLine();
    if (TicksSince(first) > kTriggerMs) throw Exception(u"Boot Loader Timed Out:\nSending Trigger"_s);
    Log(this, u"Sending"_s, u"Trigger "_s + QString::number(n));
  }

  for (;;) {
    Handshake(i);
    // A rejected upload repeats both the handshake and the whole file when the user chooses Retry.
    if (Upload(i, lines)) break;
    if (Dialogs().MessageDlg(u"Boot Loader Rejected:\nHEX File"_s, mtConfirmation, Btn(mbRetry) | Btn(mbCancel)) !=
        mrRetry)
      throw Exception(u"Boot Loader Rejected:\nHEX"_s);
  }

  Log(this, u"Awaiting Prompt"_s, name);
  DelayWithMessages(10);
  if (!WaitUntil([this] { return FlashWritten(); }, 5.0)) {
    // A cancel or lost line is reported as such before the timeout is.
    CheckOnLine();
    throw Exception(u"Boot Loader Timed Out:\nAwaiting Prompt"_s);
  }
  CheckOnLine();
  SendLogged(u"g"_s, 0);
  DelayWithMessages(10);
  // started: a Close now only leaves out what follows
  if (OnLine) SendLogged(u"@@"_s, 0);
  if (!i->Connected()) throw LineLost(i);
  const QString done = u"Boot Load of "_s + Quoted(name) + u" complete: the instrument was started"_s;
  Progress_Log->appendPlainText(done);
  Dialogs().MessageDlg(done, mtInformation, Btn(mbOK));
  return false;
}
