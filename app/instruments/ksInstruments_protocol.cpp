// The command protocol: command lines, the interrupt that wakes an instrument to its prompt,
// the receive step that watches the conversation, and replies framed from the echo (or ACK) to
// the prompt. Every wait handles events, so data, timers and the user's Cancel get through.
#include "AsciiControls.h"
#include "Clock.h"
#include "Codec1252.h"
#include "Dialogs.h"
#include "ksInstruments.h"
#include "ksInstruments_internal.h"
#include "ksPackets.h"
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCommand, "quillet.link.command", QtInfoMsg)

using namespace ksLink;

namespace {
constexpr char XON = 17, XOFF = 19;
using namespace Ascii;
// how long an ACK line stands alone before it is the whole answer (reply text follows at once)
constexpr double kBareAckSettleMs = 1000;
// the longest answer time a short exchange may teach: a command is answered in seconds at most
constexpr uint32_t kMaxAnswerMs = 5000;

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QByteArray TrimSet(QByteArray Text, QByteArrayView Set) {
  qsizetype b = 0, e = Text.size();
  while (b < e && Set.contains(Text[b]))
    ++b;
  while (e > b && Set.contains(Text[e - 1]))
    --e;
  return Text.mid(b, e - b);
}

// Where Prompt stands at the start of a line of Text (or of Text), From on, or -1.
qsizetype PromptLineAt(const QByteArray &Text, const QByteArray &Prompt, qsizetype From = 0, bool NoCase = true) {
  if (Prompt.isEmpty()) return -1;
  const auto find = [&](qsizetype At) { return NoCase ? IndexOfNoCase(Text, Prompt, At) : Text.indexOf(Prompt, At); };
  for (qsizetype at = find(From); at >= 0; at = find(at + 1))
    if (at == 0 || Text[at - 1] == '\n' || Text[at - 1] == '\r') return at;
  return -1;
}

// The last piece of Text that holds more than line ends and ends at a prompt beginning a line;
// empty when only prompts came.
QByteArray LastAnswerBefore(const QByteArray &Text, const QByteArray &Prompt) {
  QByteArray answer;
  qsizetype from = 0;
  for (qsizetype at; (at = PromptLineAt(Text, Prompt, from)) >= 0; from = at + Prompt.size())
    if (const QByteArray piece = Text.mid(from, at - from); !TrimSet(piece, "\r\n\t ").isEmpty()) answer = piece;
  return answer;
}

// The character that stands for the prompt in a shaped reply.
char PromptCharOf(const QString &Prompt) {
  QString p = Prompt;
  if (p.size() > 1) {
    QString rest;
    for (const QChar c : p)
      if (!c.isLetterOrNumber()) rest += c;
    p = rest;
  }
  const QByteArray d = EncodeAnsi(DecodeCharCodes(p));
  return d.isEmpty() ? '>' : d[0];
}
} // namespace

namespace ksLink {
void SleepMs(int Ms) {
  if (Ms <= 0) return;
  if (auto *manual = dynamic_cast<TManualClock *>(&Clock()))
    manual->Advance(uint64_t(Ms));
  else
    QThread::msleep(unsigned(Ms));
}

void WaitWithMessages(int Ms, const std::function<bool()> &Busy) {
  const uint64_t start = Clock().Milliseconds();
  auto *manual = dynamic_cast<TManualClock *>(&Clock());
  for (;;) {
    ProcessMessages();
    if (Busy && !Busy()) return;
    const int64_t left = Clock().MsLeft(start, Ms);
    if (left <= 0) return;
    if (manual) {
      manual->Advance(uint64_t(std::min<int64_t>(left, 10)));
      continue;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(int(left));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
} // namespace ksLink

// ---- sending ----

bool TksInstrument::SendCommand(const QString &sCommand) {
  if (!GetConnected()) return false;
  QByteArray text = EncodeAnsi(sCommand);
  while (text.endsWith(CR) || text.endsWith(LF))
    text.chop(1);
  const std::shared_ptr<bool> alive = FAlive;
  AwaitOwedAnswer();
  if (!*alive) throw EAbort();
  Flush();
  for (qsizetype lf; (lf = text.indexOf(LF)) >= 0;) {
    if (!SendCommand(DecodeAnsi(text.left(lf + 1)))) return false;
    ProcessMessages();
    WaitWithMessages(LineDelay);
    if (!*alive) throw EAbort();
    text.remove(0, lf + 1);
  }
  if (SendCR) text += CR;
  if (SendLF) text += LF;
  if (FRS485Address > 0) text.prepend(QStringLiteral("%1:").arg(FRS485Address, 2, 10, QLatin1Char('0')).toLatin1());
  qCDebug(lcCommand) << PortName() << "command" << text;
  // A command that did not leave is a failure, never reported as sent.
  if (!WriteData(text, true)) return false;
  LineSent();
  if (LineDelay > 0) SleepMs(LineDelay);
  return true;
}

// ---- answers ----

void TksInstrument::HeardPrompts(const QByteArray &Data) {
  FHeardAt = GetTickCount();
  if (!ListEndsOnPrompt()) return;
  const QByteArray prompt = EncodeAnsi(CommandPrompt);
  // a prompt counts where a line begins: a ">" inside a line is text. The tail before Data holds
  // the byte before a prompt cut between two reads; the stream's start is a line's.
  const QByteArray scan = FPromptTail + Data;
  const qsizetype fresh = FPromptTail.size();
  for (qsizetype at = 0; (at = PromptLineAt(scan, prompt, at, false)) >= 0; at += prompt.size()) {
    if (at + prompt.size() <= fresh || (at == 0 && fresh > 0)) continue;
    // one that no line sent owes, outside a wake-up and long after the last line (never a late
    // answer's second prompt), was said unasked; twice, and the instrument says it on its own
    if (!FAnswerOwed && !InState(psInterrupting) && !BootLoading && FPromptsHeard >= FPromptsDue &&
        TicksSince(FLineAt) > uint32_t(2 * FAnswerMs + 300) && ++FUnaskedPrompts >= 2)
      FPromptsUnasked = true;
    ++FPromptsHeard;
    FPromptHeardAt = FHeardAt;
  }
  FPromptTail = scan.right(prompt.size() + 1);
  if (FAnswerOwed && FPromptsHeard >= FPromptsDue) {
    FAnswerOwed = false;
    // a slow answer is waited for at once; a quick one shortens the wait only by halves
    if (FLineTeaches) FAnswerMs = std::max(int(std::min(TicksSince(FLineAt), kMaxAnswerMs)), FAnswerMs / 2);
  }
}

void TksInstrument::LineSent() {
  FLineAt = GetTickCount();
  FPromptsDue = FPromptsHeard + 1;
  FLineTeaches = !std::exchange(FNextLineLong, false);
  // the boot loader's talk has waits of its own, on its own marks
  FAnswerOwed = ListEndsOnPrompt() && !BootLoading;
}

bool TksInstrument::RequestBoxCancelled() {
  if (FLateBox && !FLateBox->Box && !FRequestBox && TicksSince(FLateBox->Since) >= 1000) {
    FLateBox->Box = Dialogs().ShowWaitBox(FLateBox->Text, mtInformation, Btn(mbCancel));
    FRequestBox = FLateBox->Box.get();
  }
  return FRequestBox && !FRequestBox->Showing();
}

void TksInstrument::AwaitOwedAnswer() {
  if (!FAnswerOwed) return;
  const std::shared_ptr<bool> alive = FAlive;
  // a Cancel that comes while this waits ends the step that waits
  const bool aborted = FRequestsAborted;
  // the answer's time as heard before, twice over; a line that draws no prompt costs that once
  const uint32_t quiet = uint32_t(std::clamp(2 * FAnswerMs + 100, 300, 10000));
  const uint32_t start = GetTickCount();
  // a cancelled step stops the wait; what it then sends is refused where it is written
  const auto owed = [&] {
    if (!*alive || !FAnswerOwed || !GetConnected() || FRequestsAborted || RequestBoxCancelled()) return false;
    const uint32_t heard = std::min(TicksSince(FLineAt), TicksSince(FHeardAt));
    return heard < quiet && TicksSince(start) < 4 * quiet;
  };
  while (owed())
    WaitWithMessages(20, owed);
  if (!*alive || RequestBoxCancelled() || (FRequestsAborted && !aborted)) throw EAbort();
  if (FAnswerOwed) {
    FAnswerOwed = false;
    qCDebug(lcCommand) << PortName() << "no prompt after the last line within" << quiet << "ms";
  }
}

bool TksInstrument::SendCommand(const TksCommand &Command, bool Prompt) {
  if (!GetConnected()) Connect();
  if (!SendInterrupt(Interrupt.Continuous, 15, 1))
    throw Exception(QStringLiteral("Instrument not responding\n\nTry increasing the interrupt timeout\n"
                                   "or cycling the power on the instrument"));
  if (Prompt && !Command.Message.isEmpty() && Dialogs().MessageDlg(Command.Message, mtConfirmation, mbOKCancel) != mrOk)
    return false;
  return SendCommand(Command.Command);
}

void TksInstrument::RefuseWhileAborted() {
  if (FRequestsAborted)
    throw Exception(QStringLiteral("Nothing was sent to the instrument: it is still ending a step that was "
                                   "cancelled. Try again."));
}

bool TksInstrument::SendInterrupt(bool bContinuous, double fTimeOut, double fInterval) {
  if (Interrupt.Command.isEmpty() && Interrupt.Message.isEmpty()) return true;
  RefuseWhileAborted();
  const int pause = fInterval == MissingValue ? 200 : int(std::clamp(fInterval * 1000.0, 0.0, 200.0));
  const QByteArray command = EncodeAnsi(Interrupt.Command);
  const QByteArray prompt = EncodeAnsi(CommandPrompt);
  const std::shared_ptr<bool> alive = FAlive;
  FReceived.clear();
  FError.clear();
  const uint32_t start = GetTickCount();
  uint32_t firstWrite = start, lastWrite = start;
  int writes = 0;
  const quint64 promptsBefore = FPromptsHeard;
  FAnswerOwed = false;
  std::unique_ptr<TWaitBox> box =
      Interrupt.Message.isEmpty()
          ? Dialogs().ShowWaitBox(QStringLiteral("Interrupting Instrument"), mtInformation, Btn(mbCancel))
          : Dialogs().ShowWaitBox(Interrupt.Message, mtConfirmation, Btn(mbCancel));
  Log(QStringLiteral("Sending"), QStringLiteral("Interrupt"));
  TStateScope interrupting(FPortStates, psInterrupting, alive);
  bool ok = false;
  const auto still = [this, alive] { return *alive && InState(psInterrupting); };
  const auto write = [&](const QByteArray &Bytes) {
    if (fInterval > 0) Log(QStringLiteral("Sending"), QString::asprintf("Interrupt %.1f", TicksSince(start) / 1000.0));
    if (!WriteData(Bytes, false) && FError.isEmpty()) FError = QStringLiteral("Cannot write to ") + PortName();
    EndSentLine(); // its echo comes alone, before the prompt
    lastWrite = GetTickCount();
    if (writes++ == 0) firstWrite = lastWrite;
  };
  const auto checkAlive = [&] {
    if (!*alive || FRequestsAborted || RequestBoxCancelled()) throw EAbort();
  };
  while (GetConnected()) {
    FPortStates |= PortStateBit(psInterrupting);
    FReceived.clear();
    ProcessMessages();
    checkAlive();
    try {
      if (still()) {
        write(command);
        WaitWithMessages(200, still);
        checkAlive();
      }
      if (still() && !bContinuous && FError.isEmpty()) {
        write("\r\n");
        WaitWithMessages(pause, still);
        checkAlive();
      }
      if (still() && !bContinuous && FError.isEmpty()) {
        write(command + command + "\r\n");
        if (fInterval > 0) WaitWithMessages(pause, still);
        ProcessMessages();
        checkAlive();
      }
      if (still() && !bContinuous && FError.isEmpty()) {
        write(command + "\r\n");
        WaitWithMessages(pause, still);
        checkAlive();
      }
    } catch (const EAbort &) {
      throw;
    } catch (const Exception &e) {
      FError = e.Message();
    }
    if (!FReceived.isEmpty())
      ok = (!prompt.isEmpty() && FReceived.contains(prompt)) || FReceived.contains(ACK) || FReceived.contains(NAK) ||
           (!command.isEmpty() && FReceived.contains(command));
    if (ok || !FError.isEmpty() || !still()) break;
    if (!box->Showing()) throw Exception(QStringLiteral("Interrupt cancelled"));
    if (fTimeOut < 0 || TicksSince(start) > fTimeOut * 1000.0) break;
  }
  if (ok) {
    Flush();
    if (!command.isEmpty() && FReceived.contains(command))
      FEchoSeen = true;
    else if (FPromptsHeard > promptsBefore)
      FNoEcho = true;
    // The answer came this long after the first write; the writes after it may each be answered
    // as late, and those answers are the wake-up's, never the next command's.
    const uint32_t heard = FPromptsHeard > promptsBefore ? FPromptHeardAt : FHeardAt;
    FAnswerMs = std::max(int(std::min<uint32_t>(heard - firstWrite, kMaxAnswerMs)), FAnswerMs / 2);
    if (writes > 1 && ListEndsOnPrompt()) {
      FAnswerOwed = true;
      FLineAt = lastWrite;
      FPromptsDue = FPromptsHeard + quint64(writes - 1);
    }
  }
  qCDebug(lcCommand) << PortName() << "interrupt" << (ok ? "answered" : "not answered") << FReceived << FError;
  return ok;
}

// ---- receiving ----

void TksInstrument::Receive(TObject *Sender, const QByteArray &Value) {
  if (Value.isEmpty()) return;
  FReceivedSinceConnect = true;
  try {
    QByteArray data = Value;
    if (XOnXOff || BootLoading) {
      for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (XOnXOff && (c == XON || c == XOFF)) {
          FXOn = c == XON;
          FXOff = c == XOFF;
        } else if (BootLoading && c == '*') {
          data.insert(++i, LF); // one line per "*" in the terminal
        }
      }
    }
    const std::shared_ptr<bool> alive = FAlive;
    TCustomInstrument::Receive(Sender, data);
    if (!*alive) return;
    HeardPrompts(data);
    if (InState(psRequesting)) {
      FReceived += data;
      if (FResponsePacket) FResponsePacket->ParsePacketData(this, data);
    } else if (InState(psInterrupting)) {
      FReceived += data;
      const QByteArray command = EncodeAnsi(Interrupt.Command);
      qsizetype at = command.isEmpty() ? -1 : FReceived.indexOf(command);
      if (at > 0) FReceived.remove(0, at);
      const QByteArray prompt = EncodeAnsi(CommandPrompt);
      if (at >= 0 && !prompt.isEmpty() && data.contains(prompt)) FPortStates &= ~PortStateBit(psInterrupting);
      // an ACK or NAK that opens a chunk does not count
      if (data.indexOf(ACK, 1) >= 1 || data.indexOf(NAK, 1) >= 1) FPortStates &= ~PortStateBit(psInterrupting);
      if (const qsizetype e = IndexOfNoCase(FReceived, "ERROR"); e >= 0)
        FReceived.remove(e, 5);
      else if (FReceived.indexOf('!', 1) >= 1)
        FPortStates &= ~PortStateBit(psInterrupting);
    } else if (InState(psWaitFor)) {
      FReceived += data;
      if (FResponsePacket) FResponsePacket->ParsePacketData(this, data);
    }
  } catch (const Exception &e) {
    FError = e.Message();
  }
}

void TksInstrument::ResponseReceived(TObject *Sender, const QByteArray &Value) {
  FResponse = Value;
  if (Sender && Sender == FResponsePacket) FResponsePacket->SetActive(false);
  FPortStates &= ~PortStateBit(psRequesting);
}

bool TksInstrument::WaitFor(char Value, double fTimeOut) {
  const std::shared_ptr<bool> alive = FAlive;
  TStateScope waiting(FPortStates, psWaitFor, alive);
  FReceived.clear();
  const uint32_t start = GetTickCount();
  for (;;) {
    WaitWithMessages(50, [&] { return *alive && !FReceived.contains(Value); });
    if (!*alive) throw EAbort();
    if (FReceived.contains(Value)) return true;
    if (TicksSince(start) > fTimeOut * 1000.0) return false;
  }
}

bool TksInstrument::ReadLine(const QString &sAction, QString &Value, double fTimeOut) {
  const std::shared_ptr<bool> alive = FAlive;
  TStateScope waiting(FPortStates, psWaitFor, alive);
  Value.clear();
  const uint32_t start = GetTickCount();
  for (;;) {
    WaitWithMessages(50, [&] { return *alive && !FReceived.contains(LF); });
    if (!*alive) throw EAbort();
    const bool line = FReceived.contains(LF);
    if (!line && TicksSince(start) > fTimeOut * 1000.0) return false;
    const QString text = DecodeAnsi(FReceived);
    Value += text;
    FReceived.clear();
    if (line) {
      Log(sAction, text);
      return true;
    }
  }
}

// ---- replies ----

QString TksInstrument::GetResponse(const QString &sCommand, double fTimeOut, const QString &sDefault,
                                   const QString &sPrompt) {
  QByteArray result = EncodeAnsi(sDefault);
  const QString promptText = sPrompt.isEmpty() ? CommandPrompt : sPrompt;
  const char promptChar = PromptCharOf(promptText);
  const char terminatorChars[] = {CR, LF, promptChar, ACK, NAK};
  const QByteArray terminators(terminatorChars, sizeof terminatorChars);
  const QByteArray command = EncodeAnsi(sCommand);
  const std::shared_ptr<bool> alive = FAlive;
  RefuseWhileAborted();
  if (GetConnected()) {
    ProcessMessages();
    if (!*alive) throw EAbort();
    // what is still owed to the last command is its answer, never this one's
    AwaitOwedAnswer();
    if (!*alive) throw EAbort();
    if (!FResponsePacket) {
      FResponsePacket = new TksCustomPacket(this);
      FResponsePacket->OnPacket = TBufferEvent(this, &TksInstrument::ResponseReceived);
    }
    if (promptChar == ACK) {
      FResponsePacket->SetStartString(QStringLiteral("\x06\r\n"));
      FResponsePacket->SetEndString(QStringLiteral("\r\n"));
      // shown as if echoed; not recorded
      Add(command + "\r\n");
    } else {
      FResponsePacket->SetStartString(sCommand);
      FResponsePacket->SetEndString(promptText);
    }
    FResponsePacket->Clear();
    FResponsePacket->SetActive(true);
    FResponse.clear();
    FReceived.clear();
    FError.clear();
    TStateScope requesting(FPortStates, psRequesting, alive);
    const auto requestingNow = [this, alive] { return *alive && InState(psRequesting) && !RequestBoxCancelled(); };
    bool nak = false;
    // An ACK instrument answers a setting with its ACK line alone: no reply text follows it.
    // Once that line has stood a moment with nothing after it, the command was taken.
    const auto bareAck = [&] {
      if (promptChar != ACK) return false;
      const qsizetype at = FReceived.lastIndexOf(ACK);
      return at >= 0 && FReceived.indexOf(LF, at) > at && TrimSet(FReceived.mid(at + 1), "\r\n").isEmpty();
    };
    // A refusal after the echo ends the wait at once, also when no prompt follows it (an
    // instrument that streams goes on sending lines).
    const QByteArray echo = EncodeAnsi(DecodeCharCodes(sCommand));
    const auto refusedNow = [&] {
      const qsizetype at = echo.isEmpty() ? -1 : IndexOfNoCase(FReceived, echo);
      if (at < 0) return false;
      for (QByteArray line : FReceived.mid(at + echo.size()).split('\n'))
        if (IndexOfNoCase(TrimSet(line, QByteArray("\r\t ") + promptChar), "ERROR") == 0 &&
            TrimSet(line, QByteArray("\r\t ") + promptChar).size() == 5)
          return true;
      return false;
    };
    if (SendCommand(sCommand)) {
      // An addressed (RS485) instrument is waited for like any other: its replies are framed
      // after the address it puts in front.
      qsizetype seen = FReceived.size(), textSeen = 0;
      uint32_t idleStart = GetTickCount();
      const uint32_t sent = idleStart;
      uint32_t textAt = sent;
      while (requestingNow()) {
        WaitWithMessages(200, requestingNow);
        ProcessMessages();
        if (!*alive) throw EAbort();
        if (FReceived.contains(NAK)) {
          nak = true;
          break;
        }
        if (refusedNow()) {
          FResponse = echo + "\r\nERROR\r\n";
          break;
        }
        // An instrument known not to echo: its answer is what came after the command, to a
        // prompt that begins a line, once nothing but prompts came for longer than it takes to
        // answer. A prompt that crossed the command (said while idle, the last answer's second)
        // is no answer: the last piece of text before a prompt is. One that echoes, or may, is
        // never read so.
        if (FResponse.isEmpty() && KnownNotToEcho() && promptChar != ACK && IndexOfNoCase(FReceived, echo) < 0) {
          const QByteArray p = EncodeAnsi(promptText);
          if (FReceived.size() > textSeen) {
            QByteArray added = FReceived.mid(textSeen);
            added.replace(p, QByteArray());
            if (!TrimSet(added, "\r\n\t ").isEmpty()) textAt = GetTickCount();
            textSeen = FReceived.size();
          }
          // never past the command's own time-out, however slow the instrument was heard before
          const uint32_t settle = uint32_t(std::min(std::max(FAnswerMs, 100) + 100, int(fTimeOut * 500.0)));
          if (PromptLineAt(FReceived, p) >= 0 && TicksSince(textAt) >= settle) {
            FResponse = echo + "\r\n" + LastAnswerBefore(FReceived, p) + p;
            break;
          }
        }
        if (FAnswerLimit > 0 && TicksSince(sent) > FAnswerLimit * 1000.0) {
          FPortStates &= ~PortStateBit(psRequesting);
        } else if (FReceived.size() != seen) {
          // a slow talker keeps the wait going; a prompt said again and again does not
          QByteArray added = FReceived.mid(seen);
          const QByteArray p = EncodeAnsi(promptText);
          const bool prompts = !p.isEmpty() && added.contains(p);
          if (prompts) added.replace(p, QByteArray());
          seen = FReceived.size();
          if (!prompts || !TrimSet(added, "\r\n\t ").isEmpty()) idleStart = GetTickCount();
        } else if (TicksSince(idleStart) > fTimeOut * 1000.0 ||
                   (bareAck() && TicksSince(idleStart) > std::min(kBareAckSettleMs, fTimeOut * 1000.0))) {
          FPortStates &= ~PortStateBit(psRequesting);
        }
      }
      result = nak ? QByteArray(1, NAK) : !FResponse.isEmpty() ? FResponse : bareAck() ? QByteArray(1, ACK) : QByteArray(1, NAK);
      // what a command left unanswered at its time-out is forgiven: the next one never waits for it
      if (FResponse.isEmpty()) FAnswerOwed = false;
    }
    if (FResponsePacket) FResponsePacket->SetActive(false);
    if (promptChar != ACK && !echo.isEmpty() && IndexOfNoCase(FReceived, echo) >= 0) FEchoSeen = true;
    // cancelled during the wait: no answer to act on, whatever came
    if (FRequestsAborted || RequestBoxCancelled()) throw EAbort();
    qCDebug(lcCommand) << PortName() << sCommand << "->" << result;
  }
  // shaping the reply (the default too)
  if (const qsizetype at = command.isEmpty() ? -1 : result.indexOf(command); at >= 0)
    result = TrimSet(result.mid(at), "\r\n ;,");
  if (promptText.size() > 1) {
    // Each prompt becomes its one character, and one that the replacement completes is replaced
    // too. One pass: a search from the start after each replacement made a long reply with many
    // prompts take minutes.
    const QByteArray p = EncodeAnsi(promptText);
    QByteArray shaped;
    shaped.reserve(result.size());
    for (const char c : std::as_const(result)) {
      shaped += c;
      while (shaped.size() >= p.size() && IndexOfNoCase(shaped, p, shaped.size() - p.size()) >= 0) {
        shaped.chop(p.size());
        shaped += promptChar;
      }
    }
    result = shaped;
  }
  if (result.contains(NAK))
    result = QByteArray(1, NAK);
  else if (!result.isEmpty() && terminators.contains(result.back())) {
    const bool hadAck = result.contains(ACK);
    result = TrimSet(result, terminators);
    if (hadAck) result.prepend(ACK);
  }
  return DecodeAnsi(result);
}

bool TksInstrument::GetResponse(const QString &sCommand, QString &sValue, double fTimeOut, const QString &sDefault,
                                const QString &sPrompt, int iRetries) {
  for (int attempt = 0; attempt <= std::max(0, iRetries); ++attempt) {
    sValue = GetResponse(sCommand, fTimeOut, sDefault, sPrompt);
    if (!sValue.isEmpty()) {
      if (!sCommand.isEmpty() && sValue.startsWith(sCommand))
        sValue.remove(0, sCommand.size());
      else if (sValue[0] != QChar(ACK)) {
        const bool refused = sValue[0] == QChar(NAK);
        sValue.clear();
        if (refused) return false; // a refusal or silence is not asked again
      }
    }
    sValue = DecodeAnsi(TrimSet(EncodeAnsi(sValue), "\r\n\x06\x15\t;,"));
    if (!sValue.isEmpty() && !sValue.contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) return true;
  }
  return false;
}

bool TksInstrument::AskQuery(const QString &sCommand, QString &sValue, double fTimeOut, int iRetries, bool *Refused) {
  if (Refused) *Refused = false;
  for (int attempt = 0; attempt <= std::max(0, iRetries); ++attempt) {
    if (GetResponse(sCommand, sValue, fTimeOut, QString(), CommandPrompt, 0)) return true;
    const bool refused = sValue.contains(QLatin1String("ERROR"), Qt::CaseInsensitive) || FReceived.contains(NAK);
    if (refused) {
      if (Refused) *Refused = true;
      sValue.clear();
      return false;
    }
    if (FResponse.isEmpty()) return false; // silence
  }
  return false;
}
