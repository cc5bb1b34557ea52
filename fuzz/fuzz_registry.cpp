// Arbitrary bytes as the settings store: a damaged file is set aside byte for byte and the
// program goes on with defaults; a readable one keeps every value through a write.
#include "Registry.h"
#include "fuzz_support.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  return 0;
}

namespace {
// Every value of every key below the root, as "key\name=value" lines.
QStringList Dump(const TRegistryIniFile &r) {
  QStringList out;
  TStringList sections, values;
  r.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    r.ReadSectionValues(sections.Strings(i), values);
    for (int k = 0; k < values.Count(); ++k)
      out << sections.Strings(i) + u'\\' + values.Strings(k);
  }
  return out;
}
// The lines other than the one the target writes, in a fixed order.
QStringList Others(QStringList lines) {
  lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("Fuzz\\Value="), Qt::CaseInsensitive); });
  lines.sort();
  return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("registry.ini"));
  const QByteArray bytes = InputBytes(data, size);
  if (!WriteInput(name, bytes)) return 0;
  try {
    TRegistryIniFile r(QString(), name);
    const QStringList before = Dump(r);
    if (!QFile::exists(name)) {
      // set aside: the damaged bytes are kept unchanged
      const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("registry.ini.corrupt-*")}, QDir::Files);
      QFile f(dir.filePath(aside.value(0)));
      if (aside.size() != 1 || !f.open(QIODevice::ReadOnly) || f.readAll() != bytes) abort();
    }
    const QString written = QStringLiteral("x=1;[y]%\r\n");
    r.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Value"), written);
    TRegistryIniFile fresh(QString(), name);
    if (fresh.ReadString(QStringLiteral("fuzz"), QStringLiteral("VALUE"), QString()) != written) abort();
    if (Others(before) != Others(Dump(fresh))) abort(); // nothing else lost, changed or added
    fresh.EraseSection(QStringLiteral("Fuzz"));
  } catch (const Exception &) {
    // a store that cannot be read is reported to the caller
  }
  return 0;
}
