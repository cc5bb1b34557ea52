// Arbitrary bytes as an INI file: parsing, every typed read, changes written back and read
// again. A value written must read back as written; nothing may crash or hang.
#include "IniFiles.h"
#include "fuzz_support.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("input.ini"));
  if (!WriteInput(name, InputBytes(data, size))) return 0;
  try {
    TMemIniFile ini(name);
    TStringList sections, keys, values;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count() && i < 200; ++i) {
      const QString section = sections.Strings(i);
      ini.ReadSection(section, keys);
      ini.ReadSectionValues(section, values);
      for (int k = 0; k < keys.Count() && k < 200; ++k) {
        const QString key = keys.Strings(k);
        ini.ReadString(section, key, QString());
        ini.ReadInteger(section, key, 0);
        ini.ReadFloat(section, key, 0);
        ini.ReadBool(section, key, false);
      }
    }
    if (sections.Count() > 0) ini.EraseSection(sections.Strings(sections.Count() - 1));
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Text"), QStringLiteral("a = b ; c"));
    ini.WriteInteger(QStringLiteral("Fuzz"), QStringLiteral("Number"), -17);
    ini.UpdateFile();

    TIniFile again(name);
    if (again.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Text"), QString()) != QStringLiteral("a = b ; c") ||
        again.ReadInteger(QStringLiteral("Fuzz"), QStringLiteral("Number"), 0) != -17)
      abort(); // a value written is read back as written
    again.WriteFloat(QStringLiteral("Fuzz"), QStringLiteral("Ratio"), 2.5);
    again.DeleteKey(QStringLiteral("Fuzz"), QStringLiteral("Text"));
  } catch (const Exception &) {
    // an unreadable file is reported, not a crash
  }
  return 0;
}
