/*
 * Answers a simulated instrument's setting commands from a list of settings. Add registers each
 * setting's query and set codes as profile commands, and both route to one shared handler that
 * returns the stored value or stores a new one. Mode commands instead make their own value the
 * profile's prompt. Value and SetValue let a test read or change a setting directly by name or
 * code, through the same lookup.
 */
#include "SimSettings.h"

using namespace Qt::StringLiterals;

namespace {
const QString kQuery = u"settingquery"_s, kSet = u"settingset"_s, kMode = u"settingmode"_s;

} // namespace

TSimSettings::TSimSettings(TSimInstrument &Sim) : FSim(Sim) {
  // "code" reads a setting, "code<separator>value" sets the one whose set command it is
  const auto take = [this](TSimInstrument &S, const TSimCommand &C, const QString &Args) {
    // Empty arguments mean a query, and it is refused unless the found setting's Get is this code,
    // so a set code sent bare is refused.
    if (Args.isEmpty()) {
      const TSimSetting *s = Find(C.Code);
      if (!s || !SameCommand(s->Get, C.Code)) {
        S.SendRefusal();
        return;
      }
      if (OnQuery) OnQuery(C.Code);
      S.SendReply((S.Profile().Separator + s->Value).toLatin1());
      return;
    }
    TSimSetting *s = nullptr;
    // The last matching setting wins here, while Find returns the first.
    for (TSimSetting &e : FSettings)
      if (SameCommand(e.Set, C.Code)) s = &e;
    if (!s || !s->Refuse.isEmpty()) {
      // A NAK refusal sends the NAK byte between line ends, then the prompt; any other refusal
      // text uses the profile's usual refusal.
      if (s && SameCommand(s->Refuse, u"NAK"_s))
        S.Send("\r\n\x15\r\n" + S.PromptBytes(), 10);
      else
        S.SendRefusal();
      return;
    }
    // The raw argument text is stored, so the next query returns exactly it after the separator.
    s->Value = Args;
    S.SendReply(QByteArray());
  };
  FSim.SetHandler(kQuery, take);
  FSim.SetHandler(kSet, take);
  FSim.SetHandler(kMode, [](TSimInstrument &S, const TSimCommand &C, const QString &) {
    S.MutableProfile().Prompt = C.Value;
    S.SendReply(QByteArray());
  });
}

void TSimSettings::Add(const TSimSetting &Setting) {
  FSettings << Setting;
  QList<TSimCommand> &commands = FSim.MutableProfile().Commands;
  auto add = [&](const QString &Code, const QString &Action) {
    for (const TSimCommand &c : commands)
      if (SameCommand(c.Code, Code)) return; // a query and set command that are one code: answered as a query
    TSimCommand c;
    c.Code = Code;
    c.Name = Setting.Name;
    c.Action = Action;
    commands << c;
  };
  add(Setting.Get, kQuery);
  if (!Setting.Set.isEmpty()) add(Setting.Set, kSet);
}

void TSimSettings::AddMode(const QString &Code, const QString &Prompt) {
  TSimCommand c;
  c.Code = Code;
  c.Name = u"Mode"_s;
  c.Action = kMode;
  c.Value = Prompt;
  FSim.MutableProfile().Commands << c;
}

TSimSetting *TSimSettings::Find(const QString &NameOrCode) {
  for (TSimSetting &s : FSettings)
    if (SameCommand(s.Name, NameOrCode) || SameCommand(s.Get, NameOrCode) || SameCommand(s.Set, NameOrCode)) return &s;
  return nullptr;
}

const TSimSetting *TSimSettings::Find(const QString &NameOrCode) const {
  return const_cast<TSimSettings *>(this)->Find(NameOrCode);
}

QString TSimSettings::Value(const QString &NameOrGet) const {
  const TSimSetting *s = Find(NameOrGet);
  return s ? s->Value : QString();
}

void TSimSettings::SetValue(const QString &NameOrGet, const QString &Value) {
  if (TSimSetting *s = Find(NameOrGet)) s->Value = Value;
}
