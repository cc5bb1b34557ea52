#pragma once
// The wizard base used by every dialog, and the settings-list functions.
#include "rtlBase.h"

// ==== Wizard base ====


// ==== Settings-list functions ====
// Most-recently-used lists kept as the values "0", "1", ... of one section; value "0" is the
// current entry. Store errors are swallowed: the functions then give false or do nothing.
#include "IniFiles.h"

// Merges the stored values into Items (never cleared): a value already there is skipped, a new
// one goes to the index of its number (appended when the list is shorter), only the first
// empty value is taken. Reading stops at the first missing number. Current gets value "0".
bool ReadListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items, QString &Current);
bool ReadStringListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items);
// Writes the items (the first MaxCount when MaxCount > 0) as values "0", "1", ... and deletes
// the numbered values past them, so a shortened list never reads back old entries.
bool WriteListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *Items, int MaxCount);
// Path "Ports\AutoConnect\Interval" writes value "Interval" of section "Ports\AutoConnect\".
void WriteSettingInteger(TCustomIniFile *IniFile, const QString &Path, int Value);


// ==== end ====
