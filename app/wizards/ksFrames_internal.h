#pragma once
// What the configuration frames share: numbers as the instrument reads and writes them.
#include "SysUtils.h"
#include <QString>

// The current settings with "." as decimal separator: numbers sent to an instrument.
inline TFormatSettings DotSettings() {
  TFormatSettings s = FormatSettings();
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u',';
  return s;
}

// A plain number with "."; false when the whole text is not one.
inline bool TryDotToFloat(const QString &Text, double &Value) {
  return TryStrToFloat(Text.trimmed(), Value, DotSettings());
}

// A number the user typed: with the user's decimal separator, else with ".".
inline bool TryUserToFloat(const QString &Text, double &Value) {
  return TryStrToFloat(Text.trimmed(), Value) || TryDotToFloat(Text, Value);
}

// Format with "." as decimal separator.
inline QString FormatDot(const QString &Fmt, double Value) { return Format(Fmt, {Value}, DotSettings()); }
