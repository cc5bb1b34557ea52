#pragma once
// Number and text conversions with Delphi's rules: process-wide format settings, Format,
// FormatFloat pictures, float and integer text, tolerant float comparison and string helpers.
// Rounding is half away from zero on the 15-significant-digit decimal form of a double,
// never the C library's round-half-even on the binary value.
#include "rtlBase.h"
#include <QChar>
#include <QString>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

struct TFormatSettings {
  QChar DecimalSeparator = u'.';
  QChar ThousandSeparator = u',';
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  QChar ListSeparator = u',';
  QString ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat;
  QString TimeAMString, TimePMString;
  QString ShortMonthNames[12], LongMonthNames[12];
  QString ShortDayNames[7], LongDayNames[7]; // [0] is Sunday
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings every function without an explicit one reads; copy to save,
// assign to restore. Starts as SystemFormatSettings().
TFormatSettings &FormatSettings();
// From the user's locale; under the C/POSIX locale "." "," "/" ":", "dd/mm/yyyy", "hh:nn:ss".
TFormatSettings SystemFormatSettings();
TFormatSettings FormatSettingsGB(); // dd/mm/yyyy, hh:nn:ss
TFormatSettings FormatSettingsUS(); // m/d/yyyy, h:nn:ss AMPM

// One argument of Format. Integers, floats, strings and characters; a bool is the integer 0/1.
class TVarRec {
public:
  enum TKind { vkInteger, vkFloat, vkString };
  template <std::integral T> TVarRec(T Value) {
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char16_t>) {
      FKind = vkString;
      FString = QString(QChar(char16_t(Value)));
    } else {
      FKind = vkInteger;
      FInt = int64_t(Value);
      FBits = sizeof(T) > 4 ? 64 : 32;
      FUnsigned = std::is_unsigned_v<T> && !std::is_same_v<T, bool>;
    }
  }
  TVarRec(double Value) : FKind(vkFloat), FFloat(Value) {}
  TVarRec(float Value) : FKind(vkFloat), FFloat(Value) {}
  TVarRec(const QString &Value) : FKind(vkString), FString(Value) {}
  TVarRec(const char *Value) : FKind(vkString), FString(QString::fromUtf8(Value)) {}
  TVarRec(QChar Value) : FKind(vkString), FString(Value) {}

  TKind Kind() const { return FKind; }
  int64_t AsInt64() const { return FInt; }
  int Bits() const { return FBits; }
  bool IsUnsigned() const { return FUnsigned; }
  double AsFloat() const { return FFloat; }
  const QString &AsString() const { return FString; }

private:
  TKind FKind;
  int64_t FInt = 0;
  int FBits = 32;
  bool FUnsigned = false;
  double FFloat = 0;
  QString FString;
};

// Delphi's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with d u x e f g n m s
// and "*" for width or precision. A bad format or argument raises EConvertError.
QString Format(const QString &Fmt, std::initializer_list<TVarRec> Args);
QString Format(const QString &Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings &Settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Pictures "0", "#", ".", ",", "E+0"/"E-0", quoted text and up to three sections
// (positive;negative;zero). A value that rounds to zero never shows a minus sign.
QString FormatFloat(const QString &Fmt, double Value);
QString FormatFloat(const QString &Fmt, double Value, const TFormatSettings &Settings);
QString FloatToStr(double Value); // 15 significant digits, general format
QString FloatToStr(double Value, const TFormatSettings &Settings);
QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings &Settings);

namespace SysUtilsDetail {
QString IntToStr(int64_t Value, bool IsUnsigned);
QString IntToHex(uint64_t Value, int Digits);
} // namespace SysUtilsDetail
template <std::integral T> QString IntToStr(T Value) {
  return SysUtilsDetail::IntToStr(int64_t(Value), std::is_unsigned_v<T> && sizeof(T) == 8);
}
// Negative values show their two's complement in the width of their type, as Delphi's.
template <std::integral T> QString IntToHex(T Value, int Digits) {
  return SysUtilsDetail::IntToHex(uint64_t(std::make_unsigned_t<T>(Value)), Digits);
}

// Leading and trailing blanks allowed, an exponent allowed, no thousands separators.
bool TryStrToFloat(const QString &S, double &Value);
bool TryStrToFloat(const QString &S, double &Value, const TFormatSettings &Settings);
double StrToFloat(const QString &S);
double StrToFloat(const QString &S, const TFormatSettings &Settings);
double StrToFloatDef(const QString &S, double Default);
double StrToFloatDef(const QString &S, double Default, const TFormatSettings &Settings);

// Leading blanks and a sign allowed; "$", "0x" or "x" starts a hexadecimal number.
bool TryStrToInt(const QString &S, int &Value);
bool TryStrToInt64(const QString &S, int64_t &Value);
int StrToInt(const QString &S);
int64_t StrToInt64(const QString &S);
int StrToIntDef(const QString &S, int Default);
int64_t StrToInt64Def(const QString &S, int64_t Default);
// A TCP port: decimal digits only ("0080" is 80), blanks around them allowed, from 1 to 65535.
// No sign, no hexadecimal, nothing cut to 16 bits: any other text is no port.
bool TryStrToPort(const QString &S, int &Port);

// Equal within Epsilon; an Epsilon of 0 means relative 1e-12 of the smaller magnitude, at least 1e-12.
bool SameValue(double A, double B, double Epsilon = 0);

constexpr double MissingDouble = -32768;
inline bool IsMissing(double Value) { return SameValue(Value, MissingDouble); }
inline bool IsMissing(int Value) { return Value == MissingValue; }

QString Trim(const QString &S); // drops characters <= ' ' at both ends
// A value for a line-based file (INI, native header): each line break (CR LF, CR or LF) becomes
// one blank, so the value cannot end its line early or add lines of its own.
QString SingleLine(const QString &S);
QString TrimLeft(const QString &S);
QString TrimRight(const QString &S);
QString QuotedStr(const QString &S); // 'S' with every ' doubled
// The text inside Quote ... Quote with doubled quotes made single; S itself when not quoted.
QString AnsiDequotedStr(const QString &S, QChar Quote);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// rfIgnoreCase folds ASCII letters only.
QString StringReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, TReplaceFlags Flags);
QString StringOfChar(QChar Ch, int Count);
