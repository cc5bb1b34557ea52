/*
 * Runs a terminal on the window's instrument. Received bytes appear in a text view or a hex view.
 * Typed keys, command-line entries and uploaded text files are sent to the instrument one
 * character at a time. The footer shows port figures and serial status lamps. The constructor
 * builds the command panel and the footer, FormCreate builds the view and its menu, and the base
 * FormCreate then gives the window an instrument through SetInstrument. Sending can run the event
 * loop during delays, so the send paths hold a QPointer to the window, check it after each step,
 * and queue keys or commands that arrive meanwhile instead of sending them nested.
 */
#include "ksTerminalForm.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "Codec1252.h"
#include "ksCommon.h"
#include "ksConnectionWizard.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksMultiplexer.h"
#include "ksRecordingWizard.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include "tqWizards.h"
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The registry section that holds the command history; Command_DropDown reads it and Command_Send
// writes it.
const QString CommandsSection = QStringLiteral("Terminal\\Commands");

// The command box loads the history each time its list opens.
class TCommandBox : public TtqComboBox {
public:
  using TtqComboBox::TtqComboBox;
  std::function<void()> OnDropDown;
  // The handler runs before the list opens, so the list shows the history as stored, including
  // commands sent from other windows.
  void showPopup() override {
    if (OnDropDown) Guarded(OnDropDown);
    TtqComboBox::showPopup();
  }
};

bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

// A byte no text file holds: NUL and the control characters other than TAB, LF, FF and CR.
// The pause character (DLE) is told apart where it makes a pause.
bool IsBinaryByte(char c) {
  const auto b = uchar(c);
  // DEL counts as binary as well. The pause character is left out here and counted by
  // TextUploadChanges, depending on whether it stands in a sent line.
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != uchar(PauseChar)) || b == 0x7F;
}

// What sending Bytes line by line, as text, would change beyond the line ends a text file
// expects: a pause character (DLE) makes a pause and is not sent, a CR that ends no line is taken
// for a line end; a file holding bytes no text file holds is no text file, and the skipped
// lines and changed line ends are what it would lose. One line of the message each; none for a
// text file.
QStringList TextUploadChanges(const QByteArray &Bytes, bool SendCR) {
  // "a\r\nb\n" splits into "a\r", "b" and "", giving one CR LF, one LF and nothing to report. The
  // line-end counts are listed only when pauses, lone CRs or binary bytes already call for a
  // message.
  qsizetype pauses = 0, loneCR = 0, notes = 0, lf = 0, crlf = 0;
  qsizetype binary = std::count_if(Bytes.begin(), Bytes.end(), IsBinaryByte);
  const QList<QByteArray> lines = Bytes.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArrayView line = lines[i];
    const bool last = i == lines.size() - 1;
    const bool cr = line.endsWith('\r');
    if (cr) line.chop(1);
    // The empty piece after a final LF is not a line. A last line with no LF is checked but counts
    // as neither kind of line end.
    if (last && line.isEmpty()) break;
    if (line.startsWith("::") || line.startsWith('[')) { // notes, not sent
      ++notes;
      binary += line.count(PauseChar); // a pause only where it is sent
      continue;
    }
    pauses += line.count(PauseChar);
    // Only CRs left after the line's final one is chopped are counted, that is, CRs inside the
    // line.
    loneCR += line.count('\r');
    if (!last) ++(cr ? crlf : lf);
  }
  if (pauses == 0 && loneCR == 0 && binary == 0) return {};
  QStringList changes;
  const auto add = [&](qsizetype N, const char *What) {
    // Zero counts are left out of the message.
    if (N > 0) changes << QStringLiteral("    %1: %2").arg(QLatin1String(What)).arg(N);
  };
  add(pauses, "pause characters (DLE), taken for pauses and not sent");
  add(loneCR, "CR characters not followed by LF, each taken for a line end");
  add(binary, "NUL and other control characters, which no text file holds");
  if (SendCR) add(lf, "LF line ends, sent as CR LF");
  if (!SendCR) add(crlf, "CR LF line ends, sent as LF");
  add(notes, "lines beginning with \"[\" or \"::\", skipped");
  return changes;
}
} // namespace

// ---- lamps ----

TStatusLight::TStatusLight(QWidget *parent, const QString &Hint, const QColor &LitColor)
    : QWidget(parent), FLitColor(LitColor) {
  // The object name comes from the hint, so the receive lamp is named "Status_RXD".
  setObjectName(QStringLiteral("Status_") + Hint);
  setToolTip(Hint);
  setFixedSize(12, 12);
}

void TStatusLight::SetLit(bool Value) {
  // A lamp is repainted only when its state changes.
  if (Value == FLit) return;
  FLit = Value;
  update();
}

void TStatusLight::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // An unlit lamp keeps its colour darkened rather than going grey, so each lamp can be told apart
  // while off.
  const QColor fill = FLit ? FLitColor : FLitColor.darker(300);
  QRadialGradient g(QPointF(4.5, 4.5), 7);
  g.setColorAt(0, fill.lighter(FLit ? 160 : 120));
  g.setColorAt(1, fill);
  p.setBrush(g);
  p.setPen(QColor(60, 60, 60));
  p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
}

// ---- the window ----

TfrmTerminal::TfrmTerminal(QWidget *AOwner) : TCustomChildForm(AOwner) {
  setWindowTitle(QStringLiteral("Kestrane Terminal"));
  Title()->setText(QStringLiteral("Terminal"));
  setFont(MapFont(QStringLiteral("Courier New"), 10));
  auto *client = new QVBoxLayout(Client());
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  Command_Panel = new QWidget(Client());
  Command_Panel->setObjectName(QStringLiteral("Command_Panel"));
  Command_Panel->setFont(MapFont(QStringLiteral("Tahoma"), 8));
  auto *cmd = new QHBoxLayout(Command_Panel);
  cmd->setContentsMargins(4, 3, 4, 3);
  auto *label = new QLabel(tr("Command:"), Command_Panel);
  // TCommandBox reloads the history from the registry each time its list opens.
  auto *box = new TCommandBox(Command_Panel);
  box->OnDropDown = [this] { Command_DropDown(); };
  Command = box;
  Command->setObjectName(QStringLiteral("Command"));
  Command->setEditable(true);
  // Command_Send keeps the history itself, so the box adds nothing on Enter.
  Command->setInsertPolicy(QComboBox::NoInsert);
  // a command goes out as typed: completing it from the history would send another one
  Command->setCompleter(nullptr);
  label->setBuddy(Command);
  Command_Send_Button = new QPushButton(tr("Send"), Command_Panel);
  Command_Send_Button->setObjectName(QStringLiteral("Command_Send_Button"));
  cmd->addWidget(label);
  cmd->addWidget(Command, 1);
  cmd->addWidget(Command_Send_Button);
  // The button passes the window as Sender and Enter passes nullptr. Command_Send uses that
  // difference to decide whether to send now or after the box's key handling.
  connect(Command_Send_Button, &QPushButton::clicked, this, [this] { Guarded([this] { Command_Send(this); }); });
  connect(Command->lineEdit(), &QLineEdit::returnPressed, this, [this] { Guarded([this] { Command_Send(nullptr); }); });

  // The footer's figures and lamps.
  auto *foot = new QHBoxLayout(Footer());
  foot->setContentsMargins(4, 0, 4, 0);
  foot->setSpacing(8);
  auto makeLabel = [this, foot](const char *name, const QString &text, int stretch) {
    auto *l = new QLabel(text, Footer());
    l->setObjectName(QString::fromLatin1(name));
    foot->addWidget(l, stretch);
    return l;
  };
  Received = makeLabel("Received", tr("Received:"), 0);
  Bytes = makeLabel("Bytes", QString(), 0);
  Lines = makeLabel("Lines", QString(), 0);
  Rate = makeLabel("Rate", QString(), 0);
  Closed_Sources = makeLabel("Closed_Sources", QString(), 0);
  {
    QPalette pal = Closed_Sources->palette();
    pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
    Closed_Sources->setPalette(pal);
    Closed_Sources->hide();
  }
  // The only label with stretch takes the spare width and pushes the lamps to the right edge.
  Mouse = makeLabel("Mouse", QString(), 1);
  Status_Lights = new QWidget(Footer());
  Status_Lights->setObjectName(QStringLiteral("Status_Lights"));
  auto *lamps = new QHBoxLayout(Status_Lights);
  lamps->setContentsMargins(0, 0, 0, 0);
  lamps->setSpacing(3);
  auto lamp = [this, lamps](const char *hint, QColor lit) {
    auto *l = new TStatusLight(Status_Lights, QString::fromLatin1(hint), lit);
    lamps->addWidget(l);
    return l;
  };
  const QColor green(40, 220, 40), red(230, 40, 40), yellow(240, 220, 30);
  Status_RXD = lamp("RXD", green);
  Status_TXD = lamp("TXD", green);
  Status_DSR = lamp("DSR", green);
  Status_DTR = lamp("DTR", green);
  Status_DCD = lamp("DCD", green);
  Status_RTS = lamp("RTS", green);
  Status_CTS = lamp("CTS", green);
  Status_Break = lamp("Break", yellow);
  Status_Error = lamp("Error", red);
  Status_Ring = lamp("Ring", yellow);
  foot->addWidget(Status_Lights);
  // The lamps stay hidden until Instrument_Connect finds a COM port to watch.
  Status_Lights->hide();
  Status_Timer = new QTimer(this);
  Status_Timer->setObjectName(QStringLiteral("Status_Timer"));
  // A repeating 100 ms timer: Flicker starts it when RX or TX lights, and Status_Done stops it and
  // darkens both lamps.
  Status_Timer->setInterval(100);
  Status_Timer->setSingleShot(false);
  connect(Status_Timer, &QTimer::timeout, this, [this] { Guarded([this] { Status_Done(nullptr); }); });
  // The footer grows to hold its labels in the window's font.
  Footer()->setFixedHeight(qMax(Footer()->height(), QFontMetrics(Footer()->font()).height() + 6));
}

// FRecording is cleared before Close, so a Notification raised while it closes or is deleted no
// longer finds it. Close errors are ignored so the window always finishes closing.
TfrmTerminal::~TfrmTerminal() {
  // FormDestroy: a recording attached is closed with the window.
  if (FRecording) {
    TksRecordingPacket *r = FRecording;
    FRecording = nullptr;
    r->RemoveFreeNotification(this);
    try {
      r->Close();
    } catch (...) {
    }
    delete r;
  }
  // The status handler is unhooked from the port. The view drops its buffer pointer because the
  // buffers are freed with this object's members, before the child widgets go.
  WatchStatus(nullptr);
  if (FTerminal) FTerminal->SetBuffer(nullptr);
}

void TfrmTerminal::FormCreate(TObject *Sender) {
  SetDefaultAlign(alRight);
  // Every byte goes into two buffers, a text one and a hex one, so switching views shows the whole
  // history. Only the hex buffer keeps backspaces.
  FDisplay = std::make_unique<TtqBuffer>();
  FHexDisplay = std::make_unique<TtqBuffer>();
  FHexDisplay->SetKeepBackspaces(true);
  FTerminal = new TtqBufferControl(Client());
  FTerminal->setObjectName(QStringLiteral("Terminal"));
  FTerminal->setFont(font());
  QPalette pal = FTerminal->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  FTerminal->setPalette(pal);
  FTerminal->setContextMenuPolicy(Qt::CustomContextMenu);
  // The constructor left Command_Panel out of the layout, so here it goes in below the view, which
  // takes the stretch.
  static_cast<QVBoxLayout *>(Client()->layout())->addWidget(FTerminal, 1);
  static_cast<QVBoxLayout *>(Client()->layout())->addWidget(Command_Panel);
  FTerminal->OnKeyPress = TKeyPressEvent::Bind(this, [this](TObject *s, QChar &k) { Terminal_KeyPress(s, k); });
  FTerminal->OnKeyUp =
      TKeyEvent::Bind(this, [this](TObject *s, int k, Qt::KeyboardModifiers m) { Terminal_KeyUp(s, k, m); });
  FTerminal->SetBuffer(FDisplay.get());

  FTerminal_PopupMenu = new TtqPopupMenu(this);
  FTerminal_PopupMenu->setObjectName(QStringLiteral("Terminal_PopupMenu"));
  // New Window and a separator go in front of the menu's first action, or at the end if the menu
  // starts empty.
  QAction *first = FTerminal_PopupMenu->actions().value(0);
  FNewWindow = new QAction(tr("New Window"), FTerminal_PopupMenu);
  FTerminal_PopupMenu->insertAction(first, FNewWindow);
  FTerminal_PopupMenu->insertSeparator(first);
  connect(FNewWindow, &QAction::triggered, this, [this] { Guarded([this] { New_Window_Execute(this); }); });
  FTerminal_PopupMenu->addSeparator();
  FUploadFile = FTerminal_PopupMenu->addAction(tr("Send File ..."));
  connect(FUploadFile, &QAction::triggered, this, [this] { Guarded([this] { UploadFile_Execute(this); }); });
  QAction *clear = FTerminal_PopupMenu->addAction(tr("Clear Buffer"));
  connect(clear, &QAction::triggered, this, [this] { Guarded([this] { ClearBuffer_Execute(this); }); });
  FTerminal_PopupMenu->SetOnCopy(TNotifyEvent::Bind(this, [this](TObject *) { FTerminal->CopyToClipboard(); }));
  FTerminal_PopupMenu->SetOnPaste(TNotifyEvent::Bind(this, [this](TObject *) { FTerminal->PasteFromClipboard(); }));
  FTerminal_PopupMenu->SetOnSelectAll(TNotifyEvent::Bind(this, [this](TObject *) { FTerminal->SetSel(0, -1); }));
  FTerminal_PopupMenu->SetOnPopup(TNotifyEvent::Bind(this, [this](TObject *s) { Terminal_Popup(s); }));
  connect(FTerminal, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &p) { FTerminal_PopupMenu->popup(FTerminal->mapToGlobal(p)); });

  // The base gives the window an instrument of its own; the view follows it.
  TCustomChildForm::FormCreate(Sender);
  UpdateLabels();
}

// ---- options ----

void TfrmTerminal::SetLocalEcho(bool Value) {
  FLocalEcho = Value;
  FormUpdate(nullptr);
}

void TfrmTerminal::SetWordWrap(bool Value) {
  FWordWrap = Value;
  if (FTerminal) FTerminal->SetWordWrap(Value);
  FormUpdate(nullptr);
}

void TfrmTerminal::SetTimeStamp(TtqBufferTimeStamp Value) {
  FTimeStamp = Value;
  if (FTerminal) FTerminal->SetTimeStamp(Value);
  FormUpdate(nullptr);
}

// The view keeps ExtChars, Codes and Hex in step. After one is set, the other two are read back
// and the shown buffer follows Hex. Before FormCreate only the field is stored.
void TfrmTerminal::SetExtChars(bool Value) {
  FExtChars = Value;
  if (FTerminal) {
    FTerminal->SetExtChars(Value);
    FCodes = FTerminal->Codes();
    FHex = FTerminal->Hex();
    FollowHex();
  }
  FormUpdate(nullptr);
}

void TfrmTerminal::SetCodes(bool Value) {
  FCodes = Value;
  if (FTerminal) {
    FTerminal->SetCodes(Value);
    FExtChars = FTerminal->ExtChars();
    FHex = FTerminal->Hex();
    FollowHex();
  }
  FormUpdate(nullptr);
}

void TfrmTerminal::SetHex(bool Value) {
  FHex = Value;
  if (FTerminal) {
    FTerminal->SetHex(Value);
    FExtChars = FTerminal->ExtChars();
    FCodes = FTerminal->Codes();
    FollowHex();
  }
  FormUpdate(nullptr);
}

void TfrmTerminal::SetAcceptFiles(bool Value) {
  if (Value == FAcceptFiles) return;
  FAcceptFiles = Value;
  setAcceptDrops(Value);
}

void TfrmTerminal::SetRecording(TksRecordingPacket *Value) { SetWatched(FRecording, Value); }

// Clears the pointer to a recording or status port that is being removed, so neither is used once
// freed.
void TfrmTerminal::Notification(TComponent *AComponent, TOperation Operation) {
  TCustomChildForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FRecording) FRecording = nullptr;
  if (Operation == opRemove && AComponent == FStatusPort) FStatusPort = nullptr;
}

// ---- labels ----

void TfrmTerminal::UpdateLabels() {
  // Cleared first, so data arriving after this can queue the next update.
  FLabelsQueued = false;
  TCustomInstrument *inst = Instrument();
  if (!inst) {
    setWindowTitle(QStringLiteral("Port: Unknown"));
    Closed_Sources->hide();
    Bytes->clear();
    Lines->clear();
    Rate->clear();
    return;
  }
  QString port;
  // A link that is open or opening is described by its port component. Otherwise the text is the
  // port URL, or the port name when no URL is set.
  if (inst->PortName().isEmpty())
    port = QStringLiteral("Unassigned");
  else if (auto *ks = dynamic_cast<TksInstrument *>(inst)) {
    // The port component left from an earlier connection may be of another port (a workspace
    // opened since): only an open link describes the port by it.
    if (ks->Port() && (inst->Connected() || inst->Connecting()))
      port = DescribePortComponent(ks->Port());
    else
      port = ks->PortURL().isEmpty() ? ks->PortName() : ks->PortURL();
  } else
    port = inst->PortName();
  const QString state =
      inst->Connecting() ? QStringLiteral(" Connecting") : inst->Connected() ? QStringLiteral(" Connected") : QStringLiteral(" Disconnected");
  setWindowTitle(QStringLiteral("Port: ") + port + state);
  // A multiplexer goes on when one of its sources is lost; the window says which one stopped.
  const auto *mux = dynamic_cast<const TksMultiplexer *>(inst);
  const QStringList closed = mux ? mux->ClosedSources() : QStringList();
  const QString closedText =
      closed.isEmpty() ? QString() : QStringLiteral("Closed: ") + closed.join(QStringLiteral(", "));
  if (Closed_Sources->text() != closedText) {
    Closed_Sources->setText(closedText);
    Closed_Sources->setToolTip(closed.isEmpty()
                                   ? QString()
                                   : QStringLiteral("No data comes from ") + closed.join(QStringLiteral(", ")) +
                                         QStringLiteral(": Disconnect and Connect open it again"));
  }
  Closed_Sources->setVisible(!closed.isEmpty());
  // The received count is formatted by FormatByteSize; the line count and the rate follow. A rate
  // of zero or less clears its label.
  Bytes->setText(FormatByteSize(QStringLiteral("%0.4g"), inst->Received()));
  Lines->setText(QString::number(inst->LineCount()) + QStringLiteral(" Lines"));
  if (inst->Rate() <= 0)
    Rate->clear();
  else
    Rate->setText(QStringLiteral("Rate: ") + QString::asprintf("%.4g", inst->Rate()) + QStringLiteral(" Hz"));
}

// ---- typing ----

namespace {
// No UTF-16 code is negative, so this value can never clash with a typed key.
constexpr int kRecallKey = -1; // Up's recall in the queue of keys
}

void TfrmTerminal::Terminal_KeyPress(TObject *Sender, QChar &Key) {
  const QChar key = Key;
  Key = QChar(0); // consumed: the view never handles it again
  RunKey(Sender, key.unicode());
}

// While a send is under way, delays can bring in more keys through the event loop. Those keys only
// join the queue, and the outer loop sends them in order. TIdle clears the busy flag and drops any
// keys left over, even when a send throws, and does nothing if the window is gone.
void TfrmTerminal::RunKey(TObject *Sender, int Key) {
  FKeyQueue << Key;
  if (FKeysBusy) return;
  QPointer<TfrmTerminal> self = this;
  struct TIdle {
    QPointer<TfrmTerminal> &self;
    ~TIdle() {
      if (!self) return;
      self->FKeysBusy = false;
      self->FKeyQueue.clear();
    }
  } idle{self};
  FKeysBusy = true;
  while (self && !FKeyQueue.isEmpty()) {
    const int next = FKeyQueue.takeFirst();
    if (next == kRecallKey)
      Recall(Sender);
    else
      TypeKey(QChar(char16_t(next)));
  }
}

void TfrmTerminal::TypeKey(QChar key) {
  // A line end's delay runs the event loop, where the window may be closed.
  QPointer<TfrmTerminal> self = this;
  // FLastKey is recorded on every way out, including early returns, as long as the window still
  // exists.
  struct TRemember {
    QPointer<TfrmTerminal> &self;
    QChar key;
    ~TRemember() {
      if (self) self->FLastKey = key;
    }
  } remember{self, key};
  auto *ks = dynamic_cast<TksInstrument *>(Instrument());
  if (!ks) return;
  // Local echo shows the key even when the port is not connected.
  if (FLocalEcho) ShowBytes(EncodeAnsi(QString(key)));
  if (!ks->Connected()) return;
  // Every line end goes out as LF with the second argument true. For CR then LF, CR sends the line
  // end and opens the pair, and LF is swallowed. A third line-end key sends another line end. CR
  // CR sends two, because the keys are the same.
  if (IsLineEnd(key)) {
    // The second character of a CR LF or LF CR pair belongs to the line end already sent; a
    // further CR or LF after the pair is a blank line of its own.
    if (FPairOpen && IsLineEnd(FLastKey) && FLastKey != key) {
      FPairOpen = false;
    } else {
      ks->SendChar('\n', true);
      if (!self) return;
      // The line just ended is kept in FPrevCommand for Recall.
      FPrevCommand = FLastCommand;
      FLastCommand.clear();
      FPairOpen = true;
    }
  } else {
    FPairOpen = false;
    const QByteArray b = EncodeAnsi(QString(key));
    // A key with no byte in the encoding goes out as "?".
    ks->SendChar(b.isEmpty() ? '?' : b[0], true);
    if (!self) return;
    FLastCommand += key;
  }
  if (FTerminal) FTerminal->viewport()->update();
}

void TfrmTerminal::Terminal_KeyUp(TObject *Sender, int Key, Qt::KeyboardModifiers Shift) {
  // Only a bare Up recalls; with Shift, Ctrl or Alt held it is ignored.
  if (Key != Qt::Key_Up || (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) return;
  RunKey(Sender, kRecallKey);
}

void TfrmTerminal::Recall(TObject *Sender) {
  // Does nothing unless characters were typed since the last line end. Then it forgets them and
  // sends the previous line again, without a line end.
  if (FLastCommand.isEmpty()) return;
  FLastCommand.clear();
  Send_String(Sender, FPrevCommand);
}

void TfrmTerminal::Send_String(TObject *, const QString &Value) {
  QPointer<TfrmTerminal> self = this;
  // A string sent while disconnected is dropped without a word. A connection lost partway through
  // raises an exception that names the port.
  if (!Instrument() || !Instrument()->Connected()) return;
  for (QChar c : Value) {
    if (!self) return;
    if (!Instrument() || !Instrument()->Connected())
      throw Exception(QStringLiteral("Port not connected: ") + (Instrument() ? Instrument()->PortName() : QString()));
    TypeKey(c);
    if (!self) return;
    // The per-character delay runs the event loop, so the window is checked again on the next
    // pass.
    if (auto *ks = dynamic_cast<TksInstrument *>(Instrument()); ks && ks->CharDelay > 0) DelayWithMessages(ks->CharDelay);
  }
  if (self && FTerminal) FTerminal->viewport()->update();
}

// ---- the command line ----

void TfrmTerminal::Command_DropDown() {
  if (!Catalog) return;
  const QString text = Command->currentText();
  // The list is rebuilt from the registry, and the text being typed is kept.
  Command->clear();
  ReadComboBoxSection(Catalog->Registry(), CommandsSection, Command, text);
  Command->setEditText(text);
}

void TfrmTerminal::Command_Send(TObject *Sender) {
  QString text = Command->currentText();
  // Trailing line ends are removed because Command_Drain adds exactly one.
  while (!text.isEmpty() && IsLineEnd(text.back()))
    text.chop(1);
  {
    // Signals are blocked while the history is reordered and trimmed, so the box reports none of
    // these changes.
    QSignalBlocker block(Command);
    // The command moves to the top of the history, or is inserted there, and becomes the current
    // entry.
    const int at = InsertOrMoveString(text, &static_cast<TtqComboBox *>(Command)->Items(), 0);
    // The history keeps the last MaxCommands lines.
    while (Command->count() > MaxCommands)
      Command->removeItem(Command->count() - 1);
    Command->setCurrentIndex(at);
    Command->setEditText(text);
  }
  if (Catalog) WriteListSection(Catalog->Registry(), CommandsSection, &static_cast<TtqComboBox *>(Command)->Items(), MaxCommands);
  // ready for the next command: what is typed now replaces the last one, never joins it
  if (Command->lineEdit()) Command->lineEdit()->selectAll();
  // A command given during a send joins the queue and goes out after the ones before it.
  FCommandQueue << text;
  if (FCommandSending) return; // the send under way takes it in turn
  if (!Sender) {
    // Enter in the box: the send waits out its delays in the event loop, never inside the box's
    // own key handling (keys typed meanwhile reach the box)
    QTimer::singleShot(0, this, [this] { Guarded([this] { Command_Drain(nullptr); }); });
    return;
  }
  QPointer<TfrmTerminal> self = this;
  Command_Drain(Sender);
  if (self && Sender == this && FTerminal) FTerminal->setFocus();
}

// Sends each queued command followed by LF. TDone clears the flag and the queue on any exit, so
// commands still waiting when a send throws are dropped.
void TfrmTerminal::Command_Drain(TObject *Sender) {
  if (FCommandSending) return;
  QPointer<TfrmTerminal> self = this;
  FCommandSending = true;
  struct TDone {
    QPointer<TfrmTerminal> &self;
    ~TDone() {
      if (self) {
        self->FCommandSending = false;
        self->FCommandQueue.clear();
      }
    }
  } done{self};
  while (self && !FCommandQueue.isEmpty())
    Send_String(Sender, FCommandQueue.takeFirst() + u'\n');
}

// ---- uploads ----

void TfrmTerminal::UploadFile(const QString &FileName) {
  // A name that names an existing file asks for confirmation. Any other name opens the file
  // dialog. No returns quietly, and Cancel throws.
  const bool existed = !FileName.isEmpty() && QFileInfo(FileName).isFile();
  if (!Instrument() || !Instrument()->Connected()) return;
  QString name = FileName;
  if (!existed) {
    if (!OpenFileDialog(name, QStringLiteral("Select file to upload"),
                        QStringLiteral("Text Files (*.txt;*.csv)|*.txt;*.csv|Configuration Files (*.cfg)|*.cfg|All "
                                       "Files (*.*)|*.*"),
                        0, QString(), QString()))
      return;
  }
  const QFileInfo info(name);
  if (!info.isFile()) {
    MessageDlg(u'"' + info.fileName() + QStringLiteral("\" does not exist in directory\n") + info.absolutePath(),
               mtError, Btn(mbOK));
    return;
  }
  if (existed) {
    const int answer = MessageDlg(QStringLiteral("Upload file \"") + name + QStringLiteral("\" to instrument?"),
                                  mtConfirmation, mbYesNoCancel);
    if (answer == mrNo) return;
    if (answer != mrYes) throw Exception(QStringLiteral("Upload file \"") + name + QStringLiteral("\" cancelled"));
  }
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Unable to open file \"") + info.fileName() + QStringLiteral("\": ") +
                    f.errorString());
  const QByteArray bytes = f.readAll();
  // Sent as text, a file that is not text would not go as it stands: the user is told how, and decides.
  const auto *ks = dynamic_cast<TksInstrument *>(Instrument());
  // SendCR is taken as true when the instrument is not a TksInstrument.
  if (const QStringList changes = TextUploadChanges(bytes, !ks || ks->SendCR); !changes.isEmpty()) {
    QPointer<TfrmTerminal> self = this;
    const int answer =
        MessageDlg(u'"' + info.fileName() +
                       QStringLiteral("\" is not a text file. Send File sends a text file line by line; sent "
                                      "so, this file would not go as it stands:\n") +
                       changes.join(u'\n') + QStringLiteral("\n\nSend it as text all the same?"),
                   mtWarning, mbYesNo);
    // The window may have been closed while the dialog was open.
    if (!self || answer != mrYes) return;
  }
  if (Catalog) {
    TStringList recent;
    recent.Assign(*Catalog->RecentUploads());
    InsertOrMoveString(name, &recent, 0);
    Catalog->SetRecentUploads(&recent);
  }
  // The lines are split by the same rules TextUploadChanges uses, so the warning matches what is
  // sent.
  const QStringList lines = DecodeAnsi(bytes).split(u'\n');
  QPointer<TfrmTerminal> self = this;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    if (i == lines.size() - 1 && line.isEmpty()) break; // the end of the last line, not a line
    if (line.startsWith(QStringLiteral("::")) || line.startsWith(u'[')) {
      // Note lines are skipped, but events are still processed for each one.
      QCoreApplication::processEvents();
      if (!self) return;
      continue;
    }
    // A blank line goes out as a line end of its own.
    Send_String(this, line + u'\n');
    if (!self) return;
  }
}

void TfrmTerminal::UploadFile_Execute(TObject *) { UploadFile(QString()); }

void TfrmTerminal::dragEnterEvent(QDragEnterEvent *event) {
  if (FAcceptFiles && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmTerminal::dropEvent(QDropEvent *event) {
  if (!FAcceptFiles) return;
  QStringList names;
  for (const QUrl &u : event->mimeData()->urls())
    if (u.isLocalFile()) names << u.toLocalFile();
  event->acceptProposedAction();
  Guarded([&] {
    for (const QString &n : names)
      UploadFile(n);
  });
}

// ---- the context menu ----

void TfrmTerminal::ClearBuffer_Execute(TObject *) {
  if (FTerminal) FTerminal->Clear();
  if (FDisplay) FDisplay->Clear();
  if (FHexDisplay) FHexDisplay->Clear();
}

// Both buffers get every byte, so the hex view and the text view always hold the same data.
void TfrmTerminal::ShowBytes(const QByteArray &Bytes) {
  if (FDisplay) FDisplay->Add(Bytes);
  if (FHexDisplay) FHexDisplay->Add(Bytes);
}

void TfrmTerminal::FollowHex() {
  if (FTerminal) FTerminal->SetBuffer(FTerminal->Hex() ? FHexDisplay.get() : FDisplay.get());
}

void TfrmTerminal::Terminal_Popup(TObject *) {
  // Copy and Select All need buffered data. Paste needs clipboard text and a writable view.
  // Actions are found by their text.
  const bool rows = FTerminal && FTerminal->Buffer() && FTerminal->Buffer()->BufferCount() > 0;
  for (QAction *a : FTerminal_PopupMenu->actions()) {
    if (a->text() == QStringLiteral("Copy") || a->text() == QStringLiteral("Select All")) a->setEnabled(rows);
    if (a->text() == QStringLiteral("Paste"))
      a->setEnabled(!QApplication::clipboard()->text().isEmpty() && FTerminal && !FTerminal->Readonly());
  }
  // Under a main form, New Window is enabled only when the main form does not own the instrument;
  // elsewhere it needs an instrument.
  if (auto *main = qobject_cast<TCustomMainForm *>(window()))
    FNewWindow->setEnabled(!main->OwnInstrument());
  else
    FNewWindow->setEnabled(Instrument() != nullptr);
  FUploadFile->setEnabled(Connected());
}

void TfrmTerminal::New_Window_Execute(TObject *) {
  auto *main = qobject_cast<TCustomMainForm *>(window());
  auto *ks = dynamic_cast<TksInstrument *>(Instrument());
  if (!main || !ks) return;
  // The new window copies the instrument's settings and port name, and connects if this one is
  // connected. A failed connect is ignored.
  TCustomChildForm *child = main->CreateChild(ChildFormClassOf<TfrmTerminal>(), QStringLiteral("Terminal"));
  if (child) {
    if (auto *other = dynamic_cast<TksInstrument *>(child->Instrument())) {
      other->Assign(ks);
      other->SetPortName(ks->PortName());
      if (ks->Connected()) try {
          other->Connect();
        } catch (...) {
          // the new window shows itself as disconnected
        }
    }
  }
  // The main form is updated even when no child was created.
  main->Child_Update(child);
}

// ---- the instrument ----

void TfrmTerminal::WatchStatus(TksCOMPort *Port) {
  // Unhooks the old port and hooks the new one. FreeNotification lets Notification clear
  // FStatusPort if that port is removed.
  if (Port == FStatusPort) return;
  if (FStatusPort) {
    FStatusPort->OnStatus()->Remove(this, TEvent<TObject *, TksCOMStatus, int>(this, &TfrmTerminal::Status_Change));
    FStatusPort->RemoveFreeNotification(this);
  }
  FStatusPort = Port;
  if (FStatusPort) {
    FStatusPort->OnStatus()->Add(this, TEvent<TObject *, TksCOMStatus, int>(this, &TfrmTerminal::Status_Change));
    FStatusPort->FreeNotification(this);
  }
}

void TfrmTerminal::SetInstrument(TCustomInstrument *Value) {
  WatchStatus(nullptr);
  // The source-closed handler moves to the new multiplexer, so the closed-sources label follows
  // the instrument shown.
  if (auto *mux = dynamic_cast<TksMultiplexer *>(Instrument()); mux && mux != Value)
    mux->OnSourceClosed()->Remove(static_cast<TObject *>(this));
  if (auto *mux = dynamic_cast<TksMultiplexer *>(Value); mux && mux != Instrument())
    mux->OnSourceClosed()->Add(this, TNotifyEvent::Bind(this, [this](TObject *) { UpdateLabels(); }));
  // TPanel runs when SetInstrument exits, even by an exception, and shows the command line only
  // over a writable view.
  struct TPanel {
    TfrmTerminal *f;
    ~TPanel() {
      if (f->FTerminal) f->Command_Panel->setVisible(!f->FTerminal->Readonly());
    }
  } panel{this};
  TCustomChildForm::SetInstrument(Value);
  Status_Update();
  if (FDisplay) {
    // The view starts with what the instrument holds already.
    FDisplay->Clear();
    FHexDisplay->Clear();
    // The view starts with the data the instrument already holds.
    if (Value && Value->BufferCount() > 0)
      ShowBytes(QByteArray(reinterpret_cast<const char *>(Value->Data()), Value->BufferCount()));
  }
  // An instrument that is not a TksInstrument gets a read-only view and no lamps.
  if (FTerminal) FTerminal->SetReadonly(!dynamic_cast<TksInstrument *>(Value));
  if (!dynamic_cast<TksInstrument *>(Value)) Status_Lights->hide();
}

void TfrmTerminal::Instrument_Connect(TObject *Sender) {
  if (FTerminal) FTerminal->SetTimeStamp(FTimeStamp);
  TCustomChildForm::Instrument_Connect(Sender);
  TksCOMPort *port = StatusPort();
  // Lamps appear only for a COM port, and they start from its current state.
  Status_Lights->setVisible(port != nullptr);
  WatchStatus(port);
  Status_Update();
  raise();
  if (FTerminal) FTerminal->setFocus();
}

void TfrmTerminal::Instrument_Disconnect(TObject *Sender) {
  TCustomChildForm::Instrument_Disconnect(Sender);
  Status_Clear();
}

void TfrmTerminal::Instrument_Receive(TObject *, const QByteArray &Value) {
  ShowBytes(Value);
  // The figures follow at most every 50 ms: a fast stream must not spend its time on labels.
  if (!FLabelsQueued) {
    FLabelsQueued = true;
    QTimer::singleShot(50, this, [this] { UpdateLabels(); });
  }
}

void TfrmTerminal::FormShow(TObject *Sender) {
  TCustomChildForm::FormShow(Sender);
  if (FTerminal) FTerminal->setFocus();
}

void TfrmTerminal::FormUpdate(TObject *Sender) {
  UpdateLabels();
  TCustomChildForm::FormUpdate(Sender);
}

void TfrmTerminal::changeEvent(QEvent *event) {
  TCustomChildForm::changeEvent(event);
  if (event->type() == QEvent::FontChange && FTerminal) FTerminal->setFont(font());
}

// ---- lamps ----

TksCOMPort *TfrmTerminal::StatusPort() const {
  auto *ks = dynamic_cast<TksInstrument *>(Instrument());
  return ks ? dynamic_cast<TksCOMPort *>(ks->Port()) : nullptr;
}

void TfrmTerminal::Flicker(TStatusLight *Light) {
  // Only a lamp that is turning on restarts the timer. Further data while it is lit does not keep
  // it on.
  if (Light->Lit()) return;
  Light->SetLit(true);
  Status_Timer->start();
}

void TfrmTerminal::Status_Change(TObject *, TksCOMStatus Status, int Value) {
  const bool on = Value > 0;
  // RX and TX flicker whatever Value is. The other lamps follow Value > 0, and Rx80Full and
  // XOnXOff end the flicker.
  switch (Status) {
  case ksRxChar:
  case ksRxFlag: Flicker(Status_RXD); break;
  case ksTxEmpty: Flicker(Status_TXD); break;
  case ksRing: Status_Ring->SetLit(on); break;
  case ksBreak:
  case ksSetBreak: Status_Break->SetLit(on); break;
  case ksCTS: Status_CTS->SetLit(on); break;
  case ksDSR: Status_DSR->SetLit(on); break;
  case ksError: Status_Error->SetLit(on); break;
  case ksRLSD: Status_DCD->SetLit(on); break;
  case ksDTR: Status_DTR->SetLit(on); break;
  case ksRTS: Status_RTS->SetLit(on); break;
  case ksRx80Full:
  case ksXOnXOff: Status_Done(nullptr); break;
  }
}

void TfrmTerminal::Status_Done(TObject *) {
  Status_RXD->SetLit(false);
  Status_TXD->SetLit(false);
  Status_Timer->stop();
}

void TfrmTerminal::Status_Clear() {
  Status_Timer->stop();
  for (TStatusLight *l : {Status_RXD, Status_TXD, Status_DSR, Status_DTR, Status_DCD, Status_RTS, Status_CTS,
                          Status_Break, Status_Error, Status_Ring})
    l->SetLit(false);
}

void TfrmTerminal::Status_Update() {
  // Reads every status from the port so the lamps start out right. Without a COM port, nothing
  // changes.
  TksCOMPort *port = StatusPort();
  if (!port) return;
  for (int s = 0; s < ksCOMStatusCount; ++s)
    Status_Change(nullptr, TksCOMStatus(s), port->HasStatus(TksCOMStatus(s)) ? 1 : 0);
}

void RegisterTerminalForm() {
  // The window registers with a factory that builds the connection wizard and creates its form
  // before handing it over.
  RegisterChildForm(cfTerminal, ChildFormClassOf<TfrmTerminal>(), QStringLiteral("Terminal"),
                    QStringLiteral("Terminal Window"), [](QWidget *Owner) -> TCustomWizard * {
                      auto *w = new TwizConnection(Owner);
                      w->CreateForm();
                      return w;
                    });
}
