/*
 * Adds command families to a simulated instrument, each defining its commands in the profile and a
 * handler per action. Every handler captures one shared TSimFamilies, so queries read what set
 * commands wrote and a test can inspect or preset values through the returned pointer. Families
 * are chosen either from an enum list or by name; the named form checks every name before
 * installing anything.
 */
#include "SimCommandFamilies.h"
#include "Clock.h"
#include "DateUtils.h"

using namespace Qt::StringLiterals;

namespace {
using TState = std::shared_ptr<TSimFamilies>;

void Define(TSimInstrument &Sim, const QString &Code, const QString &Name, const QString &Action) {
  QList<TSimCommand> &commands = Sim.MutableProfile().Commands;
  // Any command with the same code, in any case, is dropped first, so the later family wins a
  // shared code: #070 is TripSensor under Sampling but SetTideUnits under Tide.
  commands.removeIf([&](const TSimCommand &c) { return c.Code.compare(Code, Qt::CaseInsensitive) == 0; });
  TSimCommand c;
  c.Code = Code;
  c.Name = Name;
  c.Action = Action;
  commands << c;
}

// A reply on its own line after the echo, then the prompt; an ACK instrument puts it on the line
// after its ACK.
void Answer(TSimInstrument &Sim, const QString &Text) {
  // An ACK instrument gets the text without the leading line end.
  Sim.SendReply(Sim.Profile().Ack ? Text.toLatin1() : "\r\n" + Text.toLatin1());
}

// A value the state holds: read without arguments, set with them.
void Value(TSimInstrument &Sim, const QString &Code, const QString &Name, QString TSimFamilies::*Field,
           const TState &S) {
  // The action name includes the code, so each value command gets its own handler.
  const QString action = u"family.value."_s + Code;
  Define(Sim, Code, Name, action);
  // Arguments are stored verbatim, with no check of their form.
  Sim.SetHandler(action, [S, Field](TSimInstrument &I, const TSimCommand &, const QString &Args) {
    if (Args.isEmpty()) {
      Answer(I, (*S).*Field);
    } else {
      (*S).*Field = Args;
      I.SendReply(QByteArray());
    }
  });
}

// The instrument's own time format, as the clock family reads and writes it.
QString FormatIn(const QString &Format, TDateTime T) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(T, y, mo, d, h, mi, s, ms);
  // With "DD/MM/YYYY HH:NN:SS" this yields "14/03/2026 10:05:00"; YYYY is replaced before YY so YY
  // cannot split the year, and NN keeps minutes apart from MM.
  QString out = Format.toUpper();
  const auto put = [&](const QString &Token, int V) {
    out.replace(Token, QString::number(V).rightJustified(Token.size(), u'0'));
  };
  put(u"YYYY"_s, y);
  put(u"CC"_s, y / 100);
  put(u"YY"_s, y % 100);
  put(u"MM"_s, mo);
  put(u"DD"_s, d);
  put(u"HH"_s, h);
  put(u"NN"_s, mi);
  put(u"SS"_s, s);
  return out;
}

TDateTime ParseIn(const QString &Format, const QString &Text) {
  const QString F = Format.toUpper();
  // The text must be as long as the format, and each field is read at its token's position; any
  // failure gives 0.
  if (Text.size() != F.size()) return 0;
  const auto field = [&](const QString &Token) {
    const qsizetype at = F.indexOf(Token);
    return at < 0 ? -1 : Text.mid(at, Token.size()).toInt();
  };
  int year = field(u"YYYY"_s);
  // Without CC the century counts as 0, so a YY of 26 alone gives year 26.
  if (year < 0) year = std::max(0, field(u"CC"_s)) * 100 + field(u"YY"_s);
  TDateTime t = 0;
  if (!TryEncodeDateTime(year, field(u"MM"_s), field(u"DD"_s), field(u"HH"_s), field(u"NN"_s), field(u"SS"_s), 0, t))
    return 0;
  return t;
}

void AddTare(TSimInstrument &Sim, const TState &S) {
  Value(Sim, u"#017"_s, u"Tare"_s, &TSimFamilies::Tare, S);
  for (const QString &code : {u"#016"_s, u"#018"_s}) {
    Define(Sim, code, u"SetTare"_s, u"family.tare.set"_s);
  }
  Sim.SetHandler(u"family.tare.set"_s, [S](TSimInstrument &I, const TSimCommand &C, const QString &) {
    // Replies come per code from TareReplies, defaulting to OK; only an OK stores a new tare, such
    // as "10.500;14/03/2026" for a pressure of 10.5.
    const QString reply = S->TareReplies.value(C.Code, u"OK"_s);
    if (reply == u"OK"_s)
      S->Tare = QString::number(S->TarePressure, 'f', 3) + u';' + FormatIn(u"DD/MM/YYYY"_s, Clock().Now());
    Answer(I, reply);
  });
}

void AddClock(TSimInstrument &Sim, const TState &S) {
  Define(Sim, u"#022"_s, u"Clock"_s, u"family.clock.get"_s);
  Define(Sim, u"#023"_s, u"SetClock"_s, u"family.clock.set"_s);
  Sim.SetHandler(u"family.clock.get"_s, [S](TSimInstrument &I, const TSimCommand &, const QString &) {
    // The offset is held in seconds and converted to days for TDateTime.
    const TDateTime t = Clock().Now() + S->ClockOffsetSeconds / 86400.0;
    switch (S->ClockReadBack) {
    case TSimFamilies::rbMissing:
      I.SendReply(QByteArray());
      return;
    case TSimFamilies::rbGarbled:
      Answer(I, u"RTC ?\x7f/0x/--"_s);
      return;
    default:
      Answer(I, u"RTC "_s + FormatIn(u"DD/MM/YYYY HH:NN:SS"_s, t));
    }
  });
  Sim.SetHandler(u"family.clock.set"_s, [S](TSimInstrument &I, const TSimCommand &, const QString &Args) {
    S->ClockSets << Args;
    // Every attempt is logged before parsing, refused ones included.
    const TDateTime t = ParseIn(S->ClockFormat, Args);
    if (t <= 0) {
      I.SendRefusal();
      return;
    }
    // In stuck mode the set is acknowledged but the clock keeps its old offset.
    if (S->ClockReadBack != TSimFamilies::rbStuck) S->ClockOffsetSeconds = (t - Clock().Now()) * 86400.0;
    I.SendReply(QByteArray());
  });
}

void AddSensors(TSimInstrument &Sim, const TState &S) {
  const auto fixed = [&](const QString &Code, const QString &Name, QString TSimFamilies::*Field) {
    const QString action = u"family.fixed."_s + Code;
    Define(Sim, Code, Name, action);
    Sim.SetHandler(action,
                   [S, Field](TSimInstrument &I, const TSimCommand &, const QString &) { Answer(I, (*S).*Field); });
  };
  fixed(u"#050"_s, u"Modules"_s, &TSimFamilies::Modules);
  fixed(u"#051"_s, u"SystemLabels"_s, &TSimFamilies::SystemLabels);
  fixed(u"#052"_s, u"UserLabels"_s, &TSimFamilies::UserLabels);
}

void AddUserCalibration(TSimInstrument &Sim, const TState &S) {
  Define(Sim, u"#053"_s, u"UserCalibration"_s, u"family.usercal"_s);
  Sim.SetHandler(u"family.usercal"_s, [S](TSimInstrument &I, const TSimCommand &, const QString &Args) {
    // An unknown argument gives an empty string, which is refused.
    const QString cal = S->UserCalibrations.value(Args);
    if (cal.isEmpty())
      I.SendRefusal();
    else
      Answer(I, cal);
  });
}

void AddSampling(TSimInstrument &Sim, const TState &S) {
  Value(Sim, u"#004"_s, u"Sampling"_s, &TSimFamilies::Sampling, S);
  Value(Sim, u"#030"_s, u"Trip"_s, &TSimFamilies::Trip, S);
  Value(Sim, u"#070"_s, u"TripSensor"_s, &TSimFamilies::TripSensor, S);
  // the set commands write what the queries read
  const auto setter = [&](const QString &Code, const QString &Name, QString TSimFamilies::*Field, int Drop) {
    const QString action = u"family.set."_s + Code;
    Define(Sim, Code, Name, action);
    Sim.SetHandler(action, [S, Field, Drop](TSimInstrument &I, const TSimCommand &, const QString &Args) {
      (*S).*Field = Args.section(u';', 0, Drop);
      I.SendReply(QByteArray());
    });
  };
  setter(u"#003"_s, u"SetSampling"_s, &TSimFamilies::Sampling, 5);
  setter(u"#029"_s, u"SetTrip"_s, &TSimFamilies::Trip, 1);
  setter(u"#069"_s, u"SetTripSensor"_s, &TSimFamilies::TripSensor, 1);
}

void AddTide(TSimInstrument &Sim, const TState &S) {
  // the mode and units are set with the words the queries give back
  Value(Sim, u"#106"_s, u"TideMode"_s, &TSimFamilies::TideMode, S);
  // Each set command shares its query's field, so the value set is the value read back.
  Value(Sim, u"#105"_s, u"SetTideMode"_s, &TSimFamilies::TideMode, S);
  Value(Sim, u"#071"_s, u"TideUnits"_s, &TSimFamilies::TideUnits, S);
  Value(Sim, u"#070"_s, u"SetTideUnits"_s, &TSimFamilies::TideUnits, S);
  Value(Sim, u"#108"_s, u"TideGain"_s, &TSimFamilies::TideGain, S);
  Value(Sim, u"#107"_s, u"SetTideGain"_s, &TSimFamilies::TideGain, S);
  Value(Sim, u"#110"_s, u"TideOffset"_s, &TSimFamilies::TideOffset, S);
  Value(Sim, u"#109"_s, u"SetTideOffset"_s, &TSimFamilies::TideOffset, S);
  Value(Sim, u"#112"_s, u"TideLow"_s, &TSimFamilies::TideLow, S);
  Value(Sim, u"#114"_s, u"TideHigh"_s, &TSimFamilies::TideHigh, S);
  for (const QString &code : {u"#115"_s, u"#116"_s})
    Value(Sim, code, u"TideStats"_s, &TSimFamilies::TideMode, S);
  Define(Sim, u"#007"_s, u"Calibrate"_s, u"family.tide.cal"_s);
  Sim.SetHandler(u"family.tide.cal"_s, [S](TSimInstrument &I, const TSimCommand &, const QString &Args) {
    // Any other argument ends calibration.
    S->Calibrating = Args.compare(u"CAL"_s, Qt::CaseInsensitive) == 0;
    I.SendReply(QByteArray());
  });
  // a reference height: the instrument averages the pressure and streams each reading
  for (const QString &code : {u"#111"_s, u"#113"_s})
    Define(Sim, code, u"Reference"_s, u"family.tide.average"_s);
  Sim.SetHandler(u"family.tide.average"_s, [S](TSimInstrument &I, const TSimCommand &C, const QString &Args) {
    S->ReferenceHeights << C.Code + u' ' + Args;
    bool ok = false;
    Args.toDouble(&ok);
    // The request is logged even when refused for a non-numeric height or outside calibration.
    if (!ok || !S->Calibrating) {
      I.SendRefusal();
      return;
    }
    I.SendReply(QByteArray());
    uint64_t delay = 0;
    for (const QString &p : S->Pressures)
      I.Send(p.toLatin1() + "\r\n", delay += uint64_t(S->PressureIntervalMs));
    if (S->StatsLine)
      I.Send("STATS " + QByteArray::number(S->Pressures.size()) + " 9.999\r\n",
             delay + uint64_t(S->PressureIntervalMs));
  });
}
} // namespace

// A family listed twice is installed twice, each time redefining its commands.
std::shared_ptr<TSimFamilies> AddSimFamilies(TSimInstrument &Sim, std::initializer_list<TSimFamily> Families) {
  auto state = std::make_shared<TSimFamilies>();
  for (TSimFamily f : Families) {
    switch (f) {
    case TSimFamily::Tare:
      AddTare(Sim, state);
      break;
    case TSimFamily::Clock:
      AddClock(Sim, state);
      break;
    case TSimFamily::Sensors:
      AddSensors(Sim, state);
      break;
    case TSimFamily::UserCalibration:
      AddUserCalibration(Sim, state);
      break;
    case TSimFamily::Sampling:
      AddSampling(Sim, state);
      break;
    case TSimFamily::Tide:
      AddTide(Sim, state);
      break;
    }
  }
  return state;
}

bool AddSimFamilies(TSimInstrument &Sim, const QStringList &Names, std::shared_ptr<TSimFamilies> &State,
                    QString &Error) {
  static const struct {
    const char16_t *Name;
    TSimFamily Family;
  } known[] = {{u"Tare", TSimFamily::Tare},         {u"Clock", TSimFamily::Clock},
               {u"Sensors", TSimFamily::Sensors},   {u"UserCalibration", TSimFamily::UserCalibration},
               {u"Sampling", TSimFamily::Sampling}, {u"Tide", TSimFamily::Tide}};
  QList<TSimFamily> families;
  // All names are resolved first, so an unknown name sets Error and returns false before Sim or
  // State is changed.
  for (const QString &name : Names) {
    bool found = false;
    for (const auto &k : known)
      if (name.compare(QString::fromUtf16(k.Name), Qt::CaseInsensitive) == 0) {
        families << k.Family;
        found = true;
      }
    if (!found) {
      Error = u"Unknown command family \"%1\""_s.arg(name);
      return false;
    }
  }
  State = std::make_shared<TSimFamilies>();
  for (TSimFamily f : families) {
    switch (f) {
    case TSimFamily::Tare:
      AddTare(Sim, State);
      break;
    case TSimFamily::Clock:
      AddClock(Sim, State);
      break;
    case TSimFamily::Sensors:
      AddSensors(Sim, State);
      break;
    case TSimFamily::UserCalibration:
      AddUserCalibration(Sim, State);
      break;
    case TSimFamily::Sampling:
      AddSampling(Sim, State);
      break;
    case TSimFamily::Tide:
      AddTide(Sim, State);
      break;
    }
  }
  return true;
}
