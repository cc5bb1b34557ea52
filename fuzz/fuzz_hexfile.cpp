// Arbitrary bytes as a firmware file: read as lines and checked as Intel HEX records. The check
// may refuse the file, but must never crash, and a file it passes has an end record.
#include "fuzz_support.h"
#include "ksBootLoadWizard.h"
#include <QCoreApplication>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("firmware.hex"));
  if (!WriteInput(file, InputBytes(data, size))) return 0;
  const QStringList lines = ReadTextLines(file);
  const THexCheck check = CheckHexLines(lines);
  if (check.Ok() && check.Records == 0) __builtin_trap();
  if (!check.Ok() && (check.Line < 1 || check.Line > std::max<qsizetype>(1, lines.size()))) __builtin_trap();
  return 0;
}
