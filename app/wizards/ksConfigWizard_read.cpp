// Moving values between the instrument and the configuration model: the read (each shared
// query sent once), the command list built from the model, and the configuration file.
#include "AsciiControls.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "ksClockFrame.h"
#include "ksConfigWizard.h"
#include "ksConfigWizard_frames.h"
#include "ksConfigWizard_internal.h"
#include "ksTareFrame.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {
using namespace Ascii;
// Stands in for a password in a command line that is not going to a file, but only while
// FMaskPasswords is set (see AddGroupCommands and ComposeFieldCommand).
const QString kMask = u"********"_s;

// Every item of every page that is no group, groups walked into.
void ForEachConfigItem(TksConfigPages *Pages, const std::function<void(TksConfigCode *)> &Visit) {
  // Groups are walked depth-first, so items are visited in page order, with a group's items taking
  // the group's place.
  std::function<void(TCustomConfigGroup *)> walk = [&](TCustomConfigGroup *Group) {
    for (int i = 0; i < Group->Items()->Count(); ++i) {
      TksConfigCode *item = Group->Items()->GetItem(i);
      if (auto *group = dynamic_cast<TCustomConfigGroup *>(item))
        walk(group);
      else
        Visit(item);
    }
  };
  for (int i = 0; i < Pages->Count(); ++i)
    if (TksConfigPage *page = Pages->GetItem(i)) walk(page);
}

// Date and time parts and the two coordinate types count as numbers; ntDateTime, ntDate and ntTime
// do not, and NormalForm handles those separately.
bool IsNumericType(TNMEADataType t) {
  switch (t) {
  case ntFloat:
  case ntInteger:
  case ntDay:
  case ntMonth:
  case ntYear:
  case ntHour:
  case ntMinute:
  case ntSecond:
  case ntMilliSecond:
  case ntLatitude:
  case ntLongitude:
    return true;
  default:
    return false;
  }
}

// A plain number with "." as decimal separator, the whole text.
bool PlainNumber(const QString &Text, double &Value) {
  // The text is trimmed, and any comma rejects it: "12.5" gives true and 12.5, while "1,5" and ""
  // give false.
  bool ok = false;
  Value = Text.trimmed().toDouble(&ok);
  return ok && !Text.trimmed().isEmpty() && !Text.contains(u',');
}

QString StripAll(QString Text, const QString &Chars) { return TrimChars(Text, Chars); }

// The model's normal form of a reply by its data type; text types keep their text as it came.
QString NormalForm(const QString &Value, TNMEADataType Type) {
  // Only numeric and date or time types are rewritten; any other reply keeps its spaces and case
  // exactly as received.
  if (!IsNumericType(Type) && Type != ntDateTime && Type != ntDate && Type != ntTime) return Value;
  double v;
  // The plain parse is tried first, so "007" and "7.0" become the same formatted number.
  if (IsNumericType(Type) && TryStrToFloat(Value.trimmed(), v)) return FormatNumber(v, QString(), QChar(), QChar());
  // A coordinate that is not a plain number goes through the geodetic parser; if nothing can be
  // read, the result is empty rather than a number.
  if (Type == ntLatitude || Type == ntLongitude) {
    const double d = GeodeticToFloatDef(Value, 3, MissingDouble);
    return IsMissing(d) ? QString() : FormatNumber(d, QString(), QChar(), QChar());
  }
  // Only numeric types that are not coordinates reach this point; the first number found in the
  // text is kept, and text holding no number gives an empty string.
  if (IsNumericType(Type)) {
    QString rest = Value;
    return ExtractNumber(v, rest, QChar(), QChar()) ? FormatNumber(v, QString(), QChar(), QChar()) : QString();
  }
  // Three parses are tried in order (slashes, semicolons, then the default pattern), and a value
  // above 0 counts as success.
  TDateTime t = ParseDateTimeText(Value, u"DD/MM/YYYY HH:NN:SS"_s, 0);
  if (!(t > 0)) t = ParseDateTimeText(Value, u"DD;MM;YYYY HH:NN:SS"_s, 0);
  if (!(t > 0)) t = ParseDateTimeText(Value, QString(), 0);
  // A date or date-time needs a value above 1, while a time alone only needs a value above 0.
  if (Type == ntDateTime && t > 1) return FormatDateTime(u"yyyy/mm/dd hh:nn:ss"_s, t);
  if (Type == ntDate && t > 1) return FormatDateTime(u"yyyy/mm/dd"_s, t);
  if (Type == ntTime && t > 0) return FormatDateTime(u"hh:nn:ss"_s, t);
  return QString();
}

// The same value for the command list: numbers of float types by value, anything else (also an
// empty or unreadable number, as in a new blank configuration) by its text ignoring case.
bool SameSetting(const QString &Old, const QString &New, TNMEADataType Type) {
  // Float types compare by value under GB settings, so "1.50" and "1.5" are the same; otherwise
  // "ON" and "on" are the same.
  if (IsFloatType(Type)) {
    double a, b;
    const TFormatSettings dot = FormatSettingsGB();
    if (TryStrToFloat(Old.trimmed(), a, dot) && TryStrToFloat(New.trimmed(), b, dot)) return SameValue(a, b);
  }
  return SameText(Old, New);
}
} // namespace

// State of one read. Prompt carries the last mode's prompt into later queries. Cache is keyed by
// query text, so an input sharing a query with an earlier one takes the stored reply, empty ones
// included, without sending anything. Saved holds the user's format settings, which are restored
// at the end, and its decimal separator is used to show floats. Read becomes true once any value
// is shown or any frame has read.
struct TwizConfig::TReadState {
  QString Prompt;
  bool FromFile = false;
  QHash<QString, QString> Cache;
  QHash<QString, QString> Why; // the queries that gave no value: "refused" or "not read"
  TFormatSettings Saved;
  bool Read = false;
};

bool SameConfigValue(const QString &A, const QString &B) {
  // Two empty values match, but one empty value never matches a filled one.
  if (A.isEmpty() || B.isEmpty()) return A.isEmpty() && B.isEmpty();
  double a, b;
  const bool an = PlainNumber(A, a), bn = PlainNumber(B, b);
  if (an && bn) return SameValue(a, b);
  // Two texts match after dropping spaces and underscores and ignoring case ("Auto_Mode" matches
  // "auto mode"), or when either is a prefix of the other ("Hi" matches "High").
  if (!an && !bn) {
    auto norm = [](QString t) { return t.replace(u'_', u' ').remove(u' ').toLower(); };
    if (norm(A) == norm(B)) return true;
    return B.startsWith(A, Qt::CaseInsensitive) || A.startsWith(B, Qt::CaseInsensitive);
  }
  // Mixed kinds match as text ignoring case first, then by a looser float parse of both.
  if (SameText(A, B)) return true;
  return TryStrToFloat(A, a) && TryStrToFloat(B, b) && SameValue(a, b);
}

// ---- reading ----

bool TwizConfig::ReadConfiguration(bool FromFile) {
  // Both lists are cleared so that they describe only this read.
  FNotRead.clear();
  FRefused.clear();
  // Another instrument may be on the port now: its sensors are asked again, and no page keeps
  // a value of the last one.
  if (TksInstrument *instrument = Instrument()) instrument->ClearResponses();
  // Every plain input is blanked first, so an input the read never reaches shows as unknown
  // instead of keeping an old value.
  ForgetValues();
  OnLine = true;
  TReadState state;
  state.FromFile = FromFile;
  // The finally call restores the user's settings even if a read throws; the result is true only
  // when something was read and OnLine was not cleared by a cancel during the read.
  SaveFormatSettings(state.Saved);
  bool result = false;
  {
    TFinallyCall done{[&] {
      RestoreFormatSettings(state.Saved);
      result = state.Read && OnLine;
      OnLine = false;
    }};
    // Replies are parsed under GB settings while the read runs; the user's settings return
    // afterwards.
    SetLocale(u"GB"_s);
    Instrument_Interrupt(this);
    // Pages are read in order, since a mode command changes the instrument's state for the queries
    // that follow it.
    for (int i = 0; i < FConfigPages->Count(); ++i)
      if (TksConfigPage *page = FConfigPages->GetItem(i)) ReadConfigGroup(state, page);
  }
  return result;
}

// Items are handled in list order and nested groups are read where they stand; without an
// instrument every item is skipped.
void TwizConfig::ReadConfigGroup(TReadState &State, TCustomConfigGroup *Group) {
  TksConfigList *items = Group->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TksConfigCode *item = items->GetItem(i);
    TksInstrument *instrument = Instrument();
    if (!item || !instrument) continue;
    if (auto *group = dynamic_cast<TCustomConfigGroup *>(item)) {
      ReadConfigGroup(State, group);
    } else if (auto *mode = dynamic_cast<TksConfigMode *>(item)) {
      // after a cancel nothing more goes to the instrument
      if (!OnLine) continue;
      // A mode waits its delay and sends its code, and its prompt stays in State for the replies
      // to the following queries.
      DelayWithMessages(mode->Delay());
      State.Prompt = mode->Prompt();
      instrument->GetResponse(mode->Code(), instrument->LineDelay, QString(), State.Prompt);
    } else if (auto *input = dynamic_cast<TCustomConfigInput *>(item)) {
      ReadInput(State, input);
    }
  }
}

void TwizConfig::ReadInput(TReadState &State, TCustomConfigInput *Input) {
  TksInstrument *instrument = Instrument();
  // Buttons hold no value to read.
  if (Input->InputType() == ksButton) return;
  if (Input->InputType() == ksComplex) {
    auto *frame = dynamic_cast<TCustomConfigFrame *>(Input->Control());
    if (!frame) return;
    // a frame that read counts as read; its state now is what a commit compares against. The
    // calibration frame counts the sensors it lists: an instrument may have none.
    const bool online = OnLine && instrument->Connected();
    // Offline, the frame is not asked and counts as having read nothing.
    const int read = online ? frame->Read(instrument) : 0;
    const bool calibration = IsConfigFrameKind(frame, cfkCalibration);
    // A calibration frame that lists 0 sensors still counts as read, because an instrument may
    // have none fitted.
    if (online && (read > 0 || calibration)) {
      State.Read = true;
      KeepFrameState(frame);
      // no sensors because the instrument refused its list is not "none fitted": the user is told
      if (calibration && !instrument->SensorListRefused().isEmpty()) {
        FNotRead << Input->CodeName();
        FRefused << Input->CodeName();
      }
    } else {
      FNotRead << Input->CodeName();
    }
    return;
  }
  // An input with no query has nothing to read.
  if (Input->Get().isEmpty()) return;
  // When reading for a file, only inputs without a command code are asked.
  if (State.FromFile && !Input->Code().isEmpty()) return;
  // The baud rate comes from the port setting and is never queried.
  if (Input->InputType() == ksBaud || SameText(Input->Get(), u"%Baud%"_s)) {
    Input->Old = QString::number(BaudRate());
    return;
  }
  const QString get = Input->Get();
  QString value;
  if (State.Cache.contains(get)) {
    value = State.Cache.value(get);
  } else if (!OnLine || !instrument->Connected()) {
    FNotRead << Input->CodeName();
    ShowUnknown(Input, u"not read"_s);
    return;
  } else {
    // A refusal ("ERROR", NAK) or silence is the answer: asked once. A reply that carried no
    // value (no echo, blank) is asked again, six times at most.
    const double timeOut = std::max(instrument->LineDelay, 5);
    QString why = u"not read"_s;
    for (int n = 1; n <= 6 && OnLine; ++n) {
      Log(this, u"Sending"_s, n > 1 ? get + u" Retry %1"_s.arg(n) : get);
      QString raw = instrument->GetResponse(get, timeOut, Input->Default(), State.Prompt);
      if (!OnLine) break; // cancelled during the wait: ask no more
      // A NAK means refused only when the instrument recorded that it received the request;
      // otherwise the query stays "not read".
      if (raw.startsWith(QChar(NAK))) {
        if (!instrument->RequestReceived().isEmpty()) why = u"refused"_s;
        break;
      }
      // The echo of the query is cut off, so a reply "$PS12" to "$PS" leaves "12"; a reply that
      // starts with neither the echo nor ACK is treated as blank and asked again.
      if (raw.startsWith(get))
        raw.remove(0, get.size());
      else if (!raw.startsWith(QChar(ACK)))
        raw.clear();
      raw = StripAll(raw, u"\r\n\t\x06;,"_s);
      if (raw.contains(u"ERROR"_s, Qt::CaseInsensitive)) {
        why = u"refused"_s;
        break;
      }
      value = raw;
      // A reply with a value ends the loop, as does an input with no control, since there is
      // nothing to show.
      if (!value.isEmpty() || !Input->Control()) break;
    }
    // The stripped reply is cached even when empty, so a second input with the same query is not
    // asked again; only empty replies get a reason.
    value = StripAll(value, u"\" \t'"_s);
    State.Cache.insert(get, value);
    if (value.isEmpty()) State.Why.insert(get, why);
  }
  if (value.isEmpty()) {
    // unknown: shown as such, never sent back nor saved
    const QString why = State.Why.value(get, u"not read"_s);
    FNotRead << Input->CodeName();
    if (why == u"refused"_s) FRefused << Input->CodeName();
    ShowUnknown(Input, why);
    return;
  }
  FUnknown.remove(Input);
  // An input inside a grid hands the whole reply to the grid's rows.
  if (auto *grid = dynamic_cast<TksConfigGrid *>(Input->Owner())) {
    grid->Rows()->SetText(value);
    return;
  }
  // Parameter is a 1-based field number; each separator character's low byte becomes a delimiter,
  // and quoted text stays in one field. With reply "1,2.5,3", separator "," and Parameter 2, the
  // value is "2.5"; Parameter 4 gives "".
  if (Input->Parameter() > 0) {
    const QString separator =
        Input->Separator().isEmpty() ? QString(FCommandSeparator) : DecodeCharCodes(Input->Separator());
    TSysCharSet delimiters;
    for (QChar c : separator)
      delimiters.Include(char16_t(c.unicode() & 0xFF));
    TStringList fields;
    SplitText(value, &fields, delimiters, u'"');
    value = Input->Parameter() <= fields.Count() ? fields.Strings(Input->Parameter() - 1).trimmed() : QString();
  }
  Input->Old.clear();
  // New starts equal to Old, so the input counts as unchanged until the user edits it.
  Input->Old = NormalForm(value, Input->DataType());
  Input->New = Input->Old;
  // Floats are shown with the user's separator, so "2.5" shows as "2,5" under a comma setting;
  // AddGroupCommands turns it back to a dot.
  if (IsFloatType(Input->DataType())) value.replace(u'.', State.Saved.DecimalSeparator);
  ShowValue(Input, value, State);
}

void TwizConfig::ShowValue(TCustomConfigInput *Input, const QString &Value, TReadState &State) {
  QWidget *control = Input->Control();
  if (!control) return;
  // showing a reply is no edit: the change handlers leave Old and New as read
  FShowingValue = true;
  TFinallyCall shownDone{[&] { FShowingValue = false; }};
  bool shown = true;
  // Tristate is turned off so that the partial state set by ShowUnknown is gone; the box is
  // checked only when New matches the checked value.
  if (auto *check = qobject_cast<QAbstractButton *>(control); check && check->isCheckable()) {
    if (auto *box = qobject_cast<QCheckBox *>(check)) box->setTristate(false);
    check->setChecked(SameText(Input->New, CheckedValue(Input, check)));
  } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
    // Three passes in order of strictness: the value text, then the name text, then the loose
    // match on either; the first hit wins.
    int found = -1;
    for (int i = 0; found < 0 && i < Input->ValueCount(); ++i)
      if (SameText(Input->GetValue(i), Input->New)) found = i;
    for (int i = 0; found < 0 && i < Input->ValueCount(); ++i)
      if (SameText(Input->Values()->Names(i), Input->New)) found = i;
    for (int i = 0; found < 0 && i < Input->ValueCount(); ++i)
      if (SameConfigValue(Input->Values()->Names(i), Input->New) || SameConfigValue(Input->GetValue(i), Input->New))
        found = i;
    // The index must also exist in the combo itself.
    if (found >= 0 && found < combo->count()) combo->setCurrentIndex(found);
  } else if (qobject_cast<QAbstractButton *>(control)) {
    // a button shows no value
  } else if (auto *frame = dynamic_cast<TCustomConfigFrame *>(control)) {
    // The clock gets the normalised New; if it throws, Ignore skips the value and Cancel rethrows
    // out of the read.
    if (IsConfigFrameKind(frame, cfkClock)) {
      try {
        frame->SetText(Input->New);
      } catch (const Exception &e) {
        if (Dialogs().MessageDlg(e.Message(), mtError, Btn(mbCancel) | Btn(mbIgnore)) != mrIgnore) throw;
      }
    } else {
      frame->SetText(Value);
    }
  } else if (!SetControlText(control, Value) && !SetControlText(control, Input->New)) {
    shown = false;
  }
  if (shown) State.Read = true;
}

void TwizConfig::ForgetValues() {
  // The inputs skipped here are the same ones ReadInput leaves early: no query, buttons, frames
  // and baud.
  ForEachConfigItem(FConfigPages.get(), [&](TksConfigCode *item) {
    auto *input = dynamic_cast<TCustomConfigInput *>(item);
    if (!input || input->Get().isEmpty() || input->InputType() == ksButton || input->InputType() == ksComplex ||
        input->InputType() == ksBaud || SameText(input->Get(), u"%Baud%"_s))
      return;
    ShowUnknown(input, QString());
  });
}

void TwizConfig::ShowUnknown(TCustomConfigInput *Input, const QString &Why) {
  // Clearing Old and New and adding the input to FUnknown is what keeps it out of the file and out
  // of the change comparison.
  Input->Old.clear();
  Input->New.clear();
  FUnknown.insert(Input);
  if (auto *grid = dynamic_cast<TksConfigGrid *>(Input->Owner())) {
    grid->Rows()->Clear();
    if (QWidget *view = grid->Control()) view->update();
    return;
  }
  QWidget *control = Input->Control();
  if (!control) return;
  FShowingValue = true;
  TFinallyCall shownDone{[&] { FShowingValue = false; }};
  if (auto *box = qobject_cast<QCheckBox *>(control)) {
    box->setCheckState(Qt::PartiallyChecked);
    // An empty reason keeps the box's current tooltip.
    box->setToolTip(Why.isEmpty() ? box->toolTip() : Why);
  } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
    // a lone radio button can only be unchecked with its exclusiveness off
    const bool exclusive = radio->autoExclusive();
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(exclusive);
  } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
    // Index -1 lets the placeholder reason show.
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText(Why);
  } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
    edit->clear();
    edit->setPlaceholderText(Why);
  } else if (auto *clock = dynamic_cast<TfmeClock *>(control)) {
    clock->SetUnknown(Why);
  } else if (auto *tare = dynamic_cast<TfmeTare *>(control)) {
    tare->SetText(QString());
    tare->Value->setPlaceholderText(Why);
  }
}

bool TwizConfig::Unknown(const TCustomConfigInput *Input) const {
  // An input stays unknown until the user gives it a non-blank New; only a successful read removes
  // it from FUnknown.
  return FUnknown.contains(Input) && Input->New.trimmed().isEmpty();
}

// ---- the command list ----

TStrings *TwizConfig::BuildCommands(bool ChangedOnly, bool ForFile) {
  FCommands->Clear();
  // The list is rebuilt from the model on each call.
  FCommands->SetNameValueSeparator(FCommandSeparator);
  int count = 0;
  for (int i = 0; i < FConfigPages->Count(); ++i)
    if (TksConfigPage *page = FConfigPages->GetItem(i)) AddGroupCommands(page, count, ChangedOnly, ForFile);
  // Count counts only value lines, not mode codes or file notes; with none, the list is emptied so
  // mode codes alone are never sent.
  if (count == 0) FCommands->Clear();
  return FCommands.get();
}

void TwizConfig::AddGroupCommands(TCustomConfigGroup *Group, int &Count, bool ChangedOnly, bool ForFile) {
  TksConfigList *items = Group->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TksConfigCode *item = items->GetItem(i);
    if (!item) continue;
    if (auto *group = dynamic_cast<TCustomConfigGroup *>(item)) {
      AddGroupCommands(group, Count, ChangedOnly, ForFile);
    } else if (auto *mode = dynamic_cast<TksConfigMode *>(item)) {
      // Modes are always listed so that the values after them go to the right mode.
      FCommands->Add(mode->Code());
    } else if (auto *input = dynamic_cast<TksConfigInput *>(item)) {
      const bool secret = input->InputType() == ksPassword;
      // For a file, every input gets a blank line, its name and a record of its query with Old,
      // written before any skip, so even an input that is not sent appears.
      if (ForFile) {
        FCommands->Add(u"\r\n"_s);
        FCommands->Add(u"::"_s + input->CodeName());
        // a password is never written to a file
        FCommands->Add(u"::"_s + input->Get() + u"="_s + (secret ? QString() : input->Old));
      }
      QString v = input->New;
      // The user's separator goes back to a dot: "2,5" becomes "2.5".
      if (IsFloatType(input->DataType())) v.replace(FormatSettings().DecimalSeparator, u'.');
      const TksInputType type = input->InputType();
      if (type == ksBaud || type == ksTare || type == ksClock || type == ksButton || input->Code().isEmpty()) continue;
      // A frame adds its own commands when asked for all of them, or when its state differs from
      // the one kept after reading.
      if (auto *frame = dynamic_cast<TCustomConfigFrame *>(input->Control())) {
        if (!ChangedOnly || FrameChanged(frame)) AddFrameCommands(frame, Count);
        continue;
      }
      if (ChangedOnly && SameSetting(input->Old, v, input->DataType())) continue;
      // a value nobody knows is no value: never written as one
      if (ForFile && Unknown(input)) {
        if (input->Parameter() <= 0) continue;
        const QList<TksConfigInput *> fields = FieldInputs(input->Code());
        if (std::all_of(fields.begin(), fields.end(), [this](const TksConfigInput *f) { return Unknown(f); })) continue;
      }
      // The placeholder line still counts, so a file holding only passwords is not emptied.
      if (secret && ForFile) {
        FCommands->Add(u"::"_s + input->CodeName() + u" value left out of the file"_s);
        ++Count;
        continue;
      }
      if (input->Parameter() <= 0) {
        FCommands->Add(input->Code() + FCommandSeparator + (secret && !ForFile && FMaskPasswords ? kMask : v));
        ++Count;
        continue;
      }
      // fields nobody read or set would go out blank: no line until they are given
      if (!ForFile && !MissingFields(input->Code()).isEmpty()) continue;
      // Each code gets one line: the first field input composes the whole command, and later
      // fields of the same code find it present but still count.
      bool present = false;
      for (int l = 0; !present && l < FCommands->Count(); ++l)
        present = SameText(FCommands->Strings(l).section(FCommandSeparator, 0, 0), input->Code());
      if (!present) FCommands->Add(input->Code() + FCommandSeparator + ComposeFieldCommand(input->Code(), ForFile));
      ++Count;
    } else if (auto *control = dynamic_cast<TksConfigControl *>(item)) {
      if (auto *frame = dynamic_cast<TCustomConfigFrame *>(control->Control());
          frame && (!ChangedOnly || FrameChanged(frame)))
        AddFrameCommands(frame, Count);
    }
  }
}

// What a frame would send, to tell an edited frame from one left as built or as read. A frame
// that cannot build its commands yet (an unfinished number) keeps its message instead.
QString TwizConfig::FrameState(TCustomConfigFrame *Frame) {
  // The current command text is compared, or the frame text when there are no commands; an error
  // becomes its message behind a leading \x01.
  try {
    if (Frame->Commands()->Count() > 0) return Frame->Commands()->Text();
    return Frame->Text();
  } catch (const Exception &e) {
    return u"\x01"_s + e.Message();
  }
}

void TwizConfig::KeepFrameState(TCustomConfigFrame *Frame) { FFrameStates.insert(Frame, FrameState(Frame)); }

bool TwizConfig::FrameChanged(TCustomConfigFrame *Frame) {
  const auto kept = FFrameStates.constFind(Frame);
  // A frame whose state was never kept counts as changed; for example, a frame that could not read
  // offline is always sent.
  return kept == FFrameStates.constEnd() || *kept != FrameState(Frame);
}

void TwizConfig::AddFrameCommands(QWidget *Frame, int &Count) {
  auto *frame = dynamic_cast<TCustomConfigFrame *>(Frame);
  if (!frame) return;
  // Frame commands are added one line each, each counted; without them, the frame text minus
  // trailing line breaks becomes one line.
  if (frame->Commands()->Count() > 0) {
    for (int i = 0; i < frame->Commands()->Count(); ++i) {
      FCommands->Add(frame->Commands()->Strings(i));
      ++Count;
    }
    return;
  }
  QString text = frame->Text();
  while (text.endsWith(u'\r') || text.endsWith(u'\n'))
    text.chop(1);
  if (!text.isEmpty()) {
    FCommands->Add(text);
    ++Count;
  }
}

// An empty Code matches every field input that has a code.
QList<TksConfigInput *> TwizConfig::FieldInputs(const QString &Code) {
  QList<TksConfigInput *> found;
  ForEachConfigItem(FConfigPages.get(), [&](TksConfigCode *item) {
    auto *input = dynamic_cast<TksConfigInput *>(item);
    if (input && input->Parameter() > 0 && !input->Code().isEmpty() &&
        (Code.isEmpty() || SameText(input->Code(), Code)))
      found << input;
  });
  return found;
}

QList<TksConfigInput *> TwizConfig::MissingFields(const QString &Code) {
  const QList<TksConfigInput *> fields = FieldInputs(Code);
  // If any field of the command was read, none count as missing.
  for (const TksConfigInput *f : fields)
    if (!f->Old.isEmpty()) return {}; // the command was read: its fields are known
  QList<TksConfigInput *> missing;
  for (TksConfigInput *f : fields)
    if (f->New.trimmed().isEmpty() && IsNumericType(f->DataType())) missing << f;
  return missing;
}

// Fields are placed by Parameter with gaps left empty: fields 1 and 3 holding "A" and "C" join as
// "A", "" and "C". An input with no field number for the same code replaces the whole line, and
// the last one visited wins.
QString TwizConfig::ComposeFieldCommand(const QString &Code, bool ForFile) {
  QStringList fields;
  QString whole;
  bool haveWhole = false;
  ForEachConfigItem(FConfigPages.get(), [&](TksConfigCode *item) {
    auto *input = dynamic_cast<TksConfigInput *>(item);
    if (!input || !SameText(input->Code(), Code)) return;
    QString value = input->New;
    if (IsFloatType(input->DataType())) value.replace(FormatSettings().DecimalSeparator, u'.');
    if (input->InputType() == ksPassword && !ForFile && FMaskPasswords) value = kMask;
    const int p = input->Parameter() - 1;
    if (p < 0) {
      whole = value;
      haveWhole = true;
      return;
    }
    while (fields.size() <= p)
      fields << QString();
    fields[p] = value;
  });
  return haveWhole ? whole : JoinTextArray(fields, QString(FCommandSeparator), QChar());
}

// ---- the configuration file ----

bool TwizConfig::WriteConfigFile(const QString &FileName) {
  // The file starts with the loaded instrument name in brackets, if one is set, then the interrupt
  // command or "#", then the whole command list for a file; each line is encoded as ANSI and ends
  // in CRLF.
  FConfigFile = FileName;
  const QString folder = QFileInfo(FileName).absolutePath();
  if (!QDir().mkpath(folder)) throw Exception(u"Unable to create directory: \n"_s + folder);
  QStringList lines;
  if (!FInstrument_Loaded.isEmpty()) lines << u"["_s + FInstrument_Loaded + u"]"_s;
  lines << (Instrument() ? Instrument()->Interrupt.Command : u"#"_s);
  TStrings *body = BuildCommands(false, true);
  for (int i = 0; i < body->Count(); ++i)
    lines << body->Strings(i);
  QByteArray bytes;
  for (const QString &line : lines)
    bytes += EncodeAnsi(line) + "\r\n";
  // QSaveFile writes a temporary file and replaces the target only on commit, so a failed write
  // leaves the old file in place and throws with the error text.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw Exception(u"Cannot write file \""_s + FileName + u"\". "_s + file.errorString());
  return QFileInfo::exists(FileName);
}
