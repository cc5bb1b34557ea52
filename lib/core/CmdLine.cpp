/*
 * Turns arguments into a flat list of entries in which each switch becomes "/name" and its values
 * follow as separate entries, then answers lookups over that list. AddArguments builds the list
 * once; IndexOf and MatchName locate a switch, Collect reads the values after it up to the next
 * switch or empty entry, and the Extract forms delete what they read so later lookups no longer
 * see it. LoadFromFile adds settings from a file ahead of the command-line entries without
 * overriding any switch already present. FGivenAs maps each switch entry back to the argument text
 * it came from.
 */
#include "CmdLine.h"
#include "SysUtils.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Strips any mix of leading Tab, blank and "/", so " //Port", "/Port" and "Port" all give "Port".
QString StripSwitchChars(const QString &Value) {
  qsizetype i = 0;
  while (i < Value.size() && (Value[i] == u'\t' || Value[i] == u' ' || Value[i] == u'/'))
    ++i;
  return Value.mid(i);
}

// "/name" or "/name=value" with no further "/" in the name and no such file: on Linux an
// absolute path is a value, not a switch.
bool IsSlashSwitch(const QString &S) {
  if (!S.startsWith(u'/')) return false;
  // Only the name part before "=" is checked, so "/Out=/tmp/x" still counts as a switch while
  // "/usr/bin" does not.
  if (S.mid(1).section(u'=', 0, 0).contains(u'/')) return false;
  return !QFileInfo::exists(S);
}

// Where the values after a switch end.
bool EndsValues(const QString &Entry) { return Entry.isEmpty() || IsSlashSwitch(Entry); }

// The rules of a switch's name ("Port|P" tries each alternative, leading Tab, blank and "/"
// ignored) over a lookup of its "/name" key.
template <class TFind> int MatchName(const QString &Param, const TFind &Find) {
  const QString name = StripSwitchChars(Param);
  if (name.isEmpty()) return -1;
  // Each trimmed alternative is tried in order; when none is found the whole text, "|" included,
  // is looked up as one name, so "Port|P" tries "/Port", "/P", then "/Port|P".
  if (name.contains(u'|')) {
    for (const QString &part : name.split(u'|')) {
      const int i = MatchName(Trim(part), Find);
      if (i >= 0) return i;
    }
  }
  return Find(u'/' + name);
}

} // namespace

TParamStringParser::TParamStringParser(bool OwnsObjects) : TStringList(OwnsObjects) {
  // The first argument, the program itself, is skipped; with no application object yet the list
  // starts empty.
  if (QCoreApplication::instance()) AddArguments(QCoreApplication::arguments().mid(1));
}

TParamStringParser::TParamStringParser(const QStringList &Arguments, bool OwnsObjects) : TStringList(OwnsObjects) {
  AddArguments(Arguments);
}

bool TParamStringParser::IsSwitch(const QString &Entry) { return IsSlashSwitch(Entry); }

// A value is kept as given: a blank at either end of a name is part of it on Linux.
void TParamStringParser::AddArguments(const QStringList &Arguments) {
  for (qsizetype k = 0; k < Arguments.size(); ++k) {
    const QString &argument = Arguments[k];
    // Everything after "--" goes to FOperands and never into the list, so an operand such as
    // "/Port" cannot be taken for a switch.
    if (argument == u"--"_s) {
      FOperands << Arguments.mid(k + 1);
      break;
    }
    if (argument.isEmpty()) continue;
    QString a = argument;
    // A "--name" argument becomes "/name"; any other argument that is not a slash switch is stored
    // untrimmed as a value.
    if (a.startsWith(u"--"_s))
      a = u'/' + Trim(a.mid(2));
    else if (!IsSlashSwitch(a)) {
      Add(a);
      continue;
    } else {
      a = Trim(a);
    }
    const QString given = Trim(argument);
    // Repeated leading characters collapse, compared case-insensitively, so "//Port" becomes
    // "/Port".
    while (a.size() >= 2 && AsciiUpper(a[0]) == AsciiUpper(a[1]))
      a.remove(0, 1); // "//Port"
    const qsizetype eq = a.indexOf(u'=');
    // With no "=", left(-1) gives the whole entry, so the key is always the switch name alone:
    // "--Port=COM3" maps "/Port" to "--Port=COM3".
    FGivenAs.insert(a.left(eq), given);
    if (eq < 0) {
      Add(a);
    } else {
      // An empty value still becomes an entry, and since EndsValues stops at an empty entry,
      // "/Port= x" gives Port no value instead of taking "x".
      Add(a.left(eq));
      Add(a.mid(eq + 1)); // also when empty: "/Port=" has an empty value
    }
  }
}

QString TParamStringParser::GivenAs(const QString &Entry) const { return FGivenAs.value(Entry, Entry); }

int TParamStringParser::IndexOf(const QString &Param) const {
  return MatchName(Param, [this](const QString &key) {
    // The exact entry is tried first; only then a scan for a single "/name=value" entry, as
    // LoadFromFile inserts, compared by its name part.
    const int i = TStringList::IndexOf(key);
    if (i >= 0) return i;
    for (int k = 0; k < Count(); ++k) {
      const QString entry = Strings(k);
      const qsizetype eq = entry.indexOf(u'=');
      if (eq > 0 && CompareStrings(entry.left(eq), key) == 0) return k;
    }
    return -1;
  });
}

bool TParamStringParser::GetExists(const QString &Value) const {
  const QString name = StripSwitchChars(Value);
  return !name.isEmpty() && IndexOf(u'/' + name) >= 0;
}

QString TParamStringParser::Collect(const QString &Value, int SubParams, bool Remove) {
  const QString name = StripSwitchChars(Value);
  if (name.isEmpty()) return QString();
  int i = IndexOf(u'/' + name);
  if (i < 0) return QString();
  QStringList parts;
  const QString entry = Strings(i);
  const qsizetype eq = entry.indexOf(u'=');
  if (eq >= 0) parts << entry.mid(eq + 1); // its own value counts as the first one taken
  if (Remove)
    Delete(i);
  else
    ++i;
  // Values are gathered until SubParams are reached, an empty entry or a slash switch: "/Files a b
  // /X" gives "a" with SubParams 1 and "a,b" with -1. With Remove, Delete(i) leaves i on the next
  // entry, so reading and deleting happen in one place.
  while ((SubParams < 0 || parts.size() < SubParams) && i < Count() && !EndsValues(Strings(i))) {
    parts << Strings(i);
    if (Remove)
      Delete(i);
    else
      ++i;
  }
  return parts.join(u',');
}

QString TParamStringParser::GetParam(const QString &Value, int SubParams) const {
  // Collect with Remove false only steps over entries, so the list is left unchanged.
  return const_cast<TParamStringParser *>(this)->Collect(Value, SubParams, false);
}

QString TParamStringParser::Params(const QString &Value, const QString &Default, int SubParams) const {
  const QString r = GetParam(Value, SubParams);
  return r.isEmpty() ? Default : r;
}

double TParamStringParser::Params(const QString &Value, double Default, int SubParams) const {
  double v;
  // An absent switch gives an empty string, which fails the conversion and yields Default.
  return TryStrToFloat(GetParam(Value, SubParams), v) ? v : Default;
}

QString TParamStringParser::Extract(const QString &Value, const QString &Default, int SubParams) {
  const QString r = Collect(Value, SubParams, true);
  return r.isEmpty() ? Default : r;
}

QString TParamStringParser::Extract(const QString &Value, int SubParams) { return Collect(Value, SubParams, true); }

bool TParamStringParser::Extract(const QString &Value) {
  const QString name = StripSwitchChars(Value);
  const int i = name.isEmpty() ? -1 : IndexOf(u'/' + name);
  if (i < 0) return false;
  // Only the switch entry goes; the values after it stay in the list.
  Delete(i);
  return true;
}

QString TParamStringParser::Extract(int Index) {
  if (Index < 0 || Index >= Count()) return QString();
  const QString r = Strings(Index);
  Delete(Index);
  return r;
}

QString TParamStringParser::ExtractFrom(const QString &Value, const QString &Delimiter, const QString &QuoteChar) {
  const int i = IndexOf(Value);
  if (i < 0) return QString();
  const QString key = u'/' + StripSwitchChars(Value);
  QStringList parts;
  const QString entry = Strings(i);
  const qsizetype eq = entry.indexOf(u'=');
  if (eq >= 0 && eq + 1 < entry.size()) parts << QuoteChar + entry.mid(eq + 1) + QuoteChar;
  Delete(i);
  // Repeats of the same switch and empty entries are deleted and skipped, so "/Lib a /Lib b /X"
  // with Delimiter "," and QuoteChar "'" gives "'a','b'" and leaves "/X".
  while (i < Count()) {
    const QString e = Strings(i);
    if (!e.isEmpty() && CompareStrings(e, key) != 0) {
      if (EndsValues(e)) break;
      parts << QuoteChar + e + QuoteChar;
    }
    Delete(i);
  }
  return parts.join(Delimiter);
}

void TParamStringParser::LoadFromFile(const QString &FileName) {
  TStringList lines;
  lines.LoadFromFile(FileName);
  // What IndexOf finds (each entry, and each "name=value" entry by its name), kept as a set: a
  // line looked up through every entry read before it made a file of thousands of lines take
  // minutes.
  QSet<QString> present;
  // Each entry and, for "name=value" entries, its name are recorded through CompareKey, the two
  // cases IndexOf finds.
  const auto note = [&](const QString &entry) {
    present.insert(CompareKey(entry));
    const qsizetype eq = entry.indexOf(u'=');
    if (eq > 0) present.insert(CompareKey(entry.left(eq)));
  };
  for (int k = 0; k < Count(); ++k)
    note(Strings(k));
  const auto given = [&](const QString &name) {
    return MatchName(name, [&](const QString &k) { return present.contains(CompareKey(k)) ? 0 : -1; }) >= 0;
  };
  int at = 0;
  for (int k = 0; k < lines.Count(); ++k) {
    const QString line = Trim(lines.Strings(k));
    const qsizetype eq = line.indexOf(u'=');
    const QString name = eq >= 0 ? Trim(line.left(eq)) : line;
    QString entry;
    if (eq >= 0 && !name.isEmpty()) {
      const QString value = Trim(line.mid(eq + 1));
      // A name given already is skipped, so the command line wins over the file; as each inserted
      // entry is noted, the first of duplicate file lines wins too.
      if (value.isEmpty() || given(name)) continue;
      // "True" or "Yes" makes a bare switch; any other value stays in one "/name=value" entry.
      const bool on = SameText(value, QStringLiteral("True")) || SameText(value, QStringLiteral("Yes"));
      entry = on ? u'/' + name : u'/' + name + u'=' + value;
    } else {
      if (line.isEmpty() || given(line)) continue;
      entry = u'/' + line;
    }
    // at counts up so the file's entries keep their file order, all in front of the arguments.
    Insert(at++, entry);
    note(entry);
  }
}

TParamStringParser &ParamParser() {
  // Built on first call; if that happens before the application object exists, it holds no
  // arguments.
  static TParamStringParser parser;
  return parser;
}
