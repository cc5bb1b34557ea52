#pragma once
// Settings of a simulated instrument that a configuration reads and writes: a query returns the
// value its set command stored last (query and set command may differ), a setting may refuse to
// be set (with "ERROR" or NAK), and a mode command switches the prompt.
//   TSimSettings settings(sim.Sim());
//   settings.Add({u"Interval"_s, u"#029"_s, u"#030"_s, u"250"_s});
//   settings.AddMode(u"#090"_s, u"CFG>"_s);
#include "SimInstrument.h"

struct TSimSetting {
  QString Name;   // what tests count
  QString Get;    // the query
  QString Set;    // the set command ("code<separator>value"); empty: read-only
  QString Value;  // returned by the query; several lines or fields as the instrument sends them
  QString Refuse; // "ERROR" or "NAK": the instrument refuses to set it
};

class TSimSettings {
public:
  explicit TSimSettings(TSimInstrument &Sim);
  void Add(const TSimSetting &Setting);
  // A command that answers with the new prompt and keeps it from then on.
  void AddMode(const QString &Code, const QString &Prompt);
  QString Value(const QString &NameOrGet) const;
  void SetValue(const QString &NameOrGet, const QString &Value);
  // Every query the instrument takes, before it answers (a test may silence it here).
  std::function<void(const QString &Get)> OnQuery;

private:
  TSimSetting *Find(const QString &NameOrCode);
  const TSimSetting *Find(const QString &NameOrCode) const;
  TSimInstrument &FSim;
  QList<TSimSetting> FSettings;
};
