// Arbitrary bytes as command-line arguments (one per line) and as an options file: every
// lookup and extraction must never crash or hang. The options are then applied as the programs
// apply them (the file naming and its folders, the recording's checks, the port settings): a
// value that cannot work is refused with a message, never a hang or a file outside the folder.
#include "CmdLine.h"
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include "ksCommon.h"
#include "ksFileNaming.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
QTemporaryDir *Dir = nullptr;
QString Root; // every folder the options name is made in here
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  PreferFastInputs(argc, argv);
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  Dir = new QTemporaryDir;
  Root = Dir->filePath(QStringLiteral("run"));
  QDir().mkpath(Root);
  return 0;
}

namespace {
void ApplyOptions(const QStringList &Args) {
  // Relative folders in the options resolve inside ours; libFuzzer's own paths (the corpus, a
  // finding's file) resolve in the folder it was started from, so that is restored after.
  const QString started = QDir::currentPath();
  QDir::setCurrent(Root);
  bool autoConnect = false;
  QString port;
  TksFileNaming naming;
  TksPacketDetails packet;
  TksTimeStamp stamp;
  ReadCommandLineOptions(TParamStringParser(Args), autoConnect, port, naming, packet, stamp);
  // a folder outside ours (absolute, or up through "..") is not the fuzzer's to make
  const QString path = QDir::cleanPath(naming.FilePath());
  if (path != Root && !path.startsWith(Root + u'/')) naming.SetFilePath(Root);
  naming.SetEnabled(true);
  try {
    std::unique_ptr<TksRecordingPacket> recording = NewCommandLineRecording(packet, naming, stamp);
    recording->FileName();
  } catch (const Exception &) {
  }
  try {
    naming.CheckNumberFormat();
    for (int k = 0; k < 3; ++k) {
      const QString name = naming.GetFileName(0, true);
      if (!QDir::cleanPath(name).startsWith(Root + u'/')) __builtin_trap(); // a file outside the folder
      QDir().mkpath(QFileInfo(name).absolutePath());
      QFile(name).open(QIODevice::WriteOnly);
    }
  } catch (const Exception &) {
  }
  ParseCOMPortText(port);
  IsValidCOMPortText(port);
  ParseTCPAddress(port, 0);
  TksInstrument instrument;
  instrument.SetPortURL(port);
  instrument.PortURL();
  QDir(Root).removeRecursively();
  QDir().mkpath(Root);
  QDir::setCurrent(started);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = InputBytes(data, size);
  const QString text = QString::fromUtf8(bytes);
  QStringList args = text.split(u'\n');
  if (args.size() > 500) args = args.mid(0, 500);
  const QString file = Dir->filePath(QStringLiteral("options.txt"));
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
  ApplyOptions(args);
  return 0;
}
