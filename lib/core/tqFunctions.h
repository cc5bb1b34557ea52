#pragma once
// General-purpose functions: text, lists, dates, numbers, files and paths.
#include "rtlBase.h"

// ==== Text functions and character tokens ====
#include "Component.h"
#include <QFlags>
#include <QList>
#include <QStringList>
#include <array>
#include <cmath>

enum TParseOption : unsigned char {
  poConsecutiveAsOne = 1, // a run of delimiters counts as one
  poNumbersOnly = 2,      // only numeric fields are kept
  poIgnoreDuplicates = 4, // a field the list already holds is skipped
  poAppend = 8            // add to the list instead of clearing it first
};
Q_DECLARE_FLAGS(TParseOptions, TParseOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TParseOptions)

using TIntegerArray = QList<int>;

// Tab, blank, "," and ";" less the decimal separator in force when the set was built.
const TSysCharSet &DefaultDelimiters();
// Builds DefaultDelimiters again from the current decimal separator (start-up, after the settings are read).
void InitDefaultDelimiters();
extern const TSysCharSet BlankChars; // #0..#32
extern const TSysCharSet DigitChars; // "0".."9"
extern const std::array<QString, 32> ControlCodeNames; // "NUL".."US" by code

// Character replacement and trimming; NewChar #0 removes the character.
QString ReplaceChars(const QString &Text, const QString &Chars, QChar NewChar);
QString ReplaceCharsInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar);
QString ReplaceCharsNotInSet(const QString &Text, const TSysCharSet &CharSet, QChar NewChar);
QString TrimChars(const QString &Text, const QString &Chars);
bool TextHasCharInSet(const QString &Text, const TSysCharSet &CharSet);

// Small helpers.
QString JoinNonEmpty(const QStringList &Items, const QString &Separator);
int CountSubStr(const QString &SubStr, const QString &Text); // overlapping hits count
QString Pluralize(int Count, const QString &Singular, const QString &Plural = QString());
QString ChooseString(int Index, const QStringList &Items, const QString &Default = QString());
template <class T>
T *ObjectIfClass(TObject *Obj) {
  return dynamic_cast<T *>(Obj);
}
int RoundHalfAway(double X); // halves away from zero; clamped to the int range
bool IsNumeric(const QString &Text);
bool SameNumberOrText(const QString &A, const QString &B, int Count = 0);

// Names.
QString TextToIdentifier(const QString &Text);
int NextComponentNumber(const TComponent *Owner, const QString &BaseName, int StartValue);

// Character tokens: control characters in settings as "[13]", "[CR]", "[Tab]"...
QString EncodeCharCodes(const QString &Text);
QString DecodeCharCodes(const QString &Text);
QChar DecodeCharCode(const QString &Text);

// "*" any run, "?" one character; later characters of Wildcards act as "*" too ("*%" when empty).
bool MatchesWildcard(const QString &Text, const QString &Mask, const QString &Wildcards = QString());

// Name tables: the first item equal to Text ignoring case (or, with PrefixLen, equal in its first
// PrefixLen characters); else Default clamped into the table.
int IndexOfText(const QString &Text, const QStringList &Items, int Default = -1, int PrefixLen = 0);


// ==== Component and string lists ====


// ==== Date-time functions and the date mask reader ====


// ==== Numbers, coordinate records and geodetic formats ====


// ==== Files, paths and temporary files ====


// ==== end ====
