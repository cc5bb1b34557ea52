// Arbitrary bytes as command-line arguments (one per line) and as an options file: every
// lookup and extraction must never crash or hang.
#include "CmdLine.h"
#include "fuzz_support.h"
#include <QCoreApplication>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  const QByteArray bytes = InputBytes(data, size);
  const QString text = QString::fromUtf8(bytes);
  QStringList args = text.split(u'\n');
  if (args.size() > 500) args = args.mid(0, 500);
  const QString file = dir.filePath(QStringLiteral("options.txt"));
  if (!WriteInput(file, bytes)) return 0;

  TParamStringParser p(args);
  p.LoadFromFile(file);
  const QStringList names = {QStringLiteral("Port"), QStringLiteral("Debug"), QStringLiteral("Files"),
                             args.value(0),          args.value(1).mid(1),    args.value(2).section(u'=', 0, 0)};
  for (const QString &n : names) {
    p.GetExists(n);
    for (int sub : {-1, 0, 1, 3}) {
      p.GetParam(n, sub);
      p.Params(n, QStringLiteral("default"), sub);
      p.Params(n, 1.5, sub);
    }
  }
  TParamStringParser q(args);
  for (const QString &n : names) {
    q.Extract(n, 2);
    q.Extract(n, QStringLiteral("d"), -1);
    q.ExtractFrom(n, QStringLiteral(","), QStringLiteral("\""));
    q.Extract(n);
  }
  while (q.Count() > 0)
    q.Extract(0);
  return 0;
}
