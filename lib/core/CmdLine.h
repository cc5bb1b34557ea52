#pragma once
// The program's command line as a list of entries: switches as "/" + name, values as they are.
#include "Classes.h"
#include <QHash>

// A switch is an argument beginning with "--", or with "/" when its name holds no further "/"
// and it names no existing file ("/Debug", "/Port=COM3"; "/home/u/cast.ksd" is a value).
// A single "-" makes no switch. A switch's value follows "=" or comes as the next argument.
// "--" ends the switches: the arguments after it are names, kept apart as Operands.
class TParamStringParser : public TStringList {
public:
  explicit TParamStringParser(bool OwnsObjects = false); // from the program's arguments
  explicit TParamStringParser(const QStringList &Arguments, bool OwnsObjects = false);

  // Whether an entry is a switch ("/name" or "/name=value" by the rule above).
  static bool IsSwitch(const QString &Entry);
  // The argument a switch entry came from, as the user wrote it ("--Port" for "/Port").
  QString GivenAs(const QString &Entry) const;
  // The arguments after "--", as given.
  const QStringList &Operands() const { return FOperands; }

  // "/" + Param, or, with "|", the first of its alternatives ("Port|P"); also an entry
  // "/name=value" by its name. Leading Tab, blank and "/" of Param are ignored.
  int IndexOf(const QString &Param) const override;
  bool GetExists(const QString &Value) const;
  bool Exists(const QString &Value) const { return GetExists(Value); }
  // The switch's value: after its "=", else the following values up to SubParams of them
  // (-1: all) joined by ","; empty when the switch is absent.
  QString GetParam(const QString &Value, int SubParams = 1) const;
  QString Param(const QString &Value, int SubParams = 1) const { return GetParam(Value, SubParams); }
  QString Params(const QString &Value, const QString &Default, int SubParams = 1) const;
  double Params(const QString &Value, double Default, int SubParams = 1) const;
  // As Params and GetParam, taking the switch and the values read out of the list.
  QString Extract(const QString &Value, const QString &Default, int SubParams);
  QString Extract(const QString &Value, int SubParams);
  // Takes the switch entry (not its values) out; true when it was there.
  bool Extract(const QString &Value);
  // The entry at Index, taken out; empty out of range.
  QString Extract(int Index);
  // Takes the switch and the values after it out, each enclosed in QuoteChar, joined by Delimiter.
  QString ExtractFrom(const QString &Value, const QString &Delimiter, const QString &QuoteChar);
  // "name = value" lines (a bare line is a switch) go in front, unless the switch is given already.
  void LoadFromFile(const QString &FileName) override;

private:
  QStringList FOperands;
  QHash<QString, QString> FGivenAs;
  void AddArguments(const QStringList &Arguments);
  QString Collect(const QString &Value, int SubParams, bool Remove);
};

// The process-wide parser of the program's arguments, built on first use.
TParamStringParser &ParamParser();
