#include "tqWizards.h"

// ==== Wizard base ====


// ==== Settings-list functions ====
#include "Registry.h"

bool ReadListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items, QString &Current) {
  if (!IniFile || !Items) return false;
  try {
    if (!IniFile->SectionExists(Section)) return false;
    bool result = false;
    bool hadEmpty = Items->IndexOf(QString()) >= 0;
    for (int n = 0;; ++n) {
      const QString name = QString::number(n);
      if (!IniFile->ValueExists(Section, name)) break;
      const QString s = IniFile->ReadString(Section, name, QString());
      if (s.isEmpty()) {
        if (hadEmpty) continue;
        hadEmpty = true;
      }
      if (Items->IndexOf(s) >= 0) continue;
      if (n < Items->Count())
        Items->Insert(n, s);
      else
        Items->Add(s);
      result = true;
    }
    if (IniFile->ValueExists(Section, QStringLiteral("0")))
      Current = IniFile->ReadString(Section, QStringLiteral("0"), Current);
    return result;
  } catch (...) {
    return false;
  }
}

bool ReadStringListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items) {
  QString current;
  return ReadListSection(IniFile, Section, Items, current);
}

bool WriteListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *Items, int MaxCount) {
  if (!IniFile || !Items) return false;
  try {
    TIniUpdate batch(IniFile); // the other program sees the old list or the new one, never a mix
    const int count = MaxCount > 0 ? std::min(MaxCount, Items->Count()) : Items->Count();
    for (int i = 0; i < count; ++i)
      IniFile->WriteString(Section, QString::number(i), Items->Strings(i));
    TStringList names;
    IniFile->ReadSection(Section, names);
    for (int i = 0; i < names.Count(); ++i) {
      bool isNumber = false;
      const int n = names.Strings(i).toInt(&isNumber);
      if (isNumber && n >= count && names.Strings(i) == QString::number(n))
        IniFile->DeleteKey(Section, names.Strings(i));
    }
    return count > 0;
  } catch (...) {
    return false;
  }
}

void WriteSettingInteger(TCustomIniFile *IniFile, const QString &Path, int Value) {
  if (!IniFile) return;
  const qsizetype p = Path.lastIndexOf(u'\\');
  try {
    IniFile->WriteInteger(Path.left(p + 1), Path.mid(p + 1), Value);
  } catch (...) {
  }
}


// ==== end ====
