// Arbitrary listed names and sizes, and files its sender names arbitrarily, through the name
// matching of a whole-memory download: a file counts for at most one listed file, never for one
// already counted, never with another size than listed, and only under a name that is the listed
// one's (as it stands, in any case, shortened or converted).
#include "fuzz_support.h"
#include "ksDownload.h"
#include <QCoreApplication>
#include <QDir>
#include <cstdlib>

namespace {
// The next name from the input: up to a NUL or its end.
QString NextName(QByteArrayView &In) {
  const qsizetype nul = In.indexOf('\0');
  const QByteArrayView name = nul < 0 ? In : In.first(nul);
  In = nul < 0 ? QByteArrayView() : In.sliced(nul + 1);
  return QString::fromLatin1(name.first(std::min<qsizetype>(name.size(), 40)));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  FilesInMemory();
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const QString dir =
      QDir::temp().filePath(QStringLiteral("fuzz_namematch_%1").arg(QCoreApplication::applicationPid()));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  QByteArrayView in(reinterpret_cast<const char *>(data), qsizetype(size));
  // the list: up to 8 names, each with a size of 0 (unknown) to 3
  const int listed = 1 + uint8_t(in[0]) % 8;
  in = in.sliced(1);
  TDownloadRecord record;
  for (int i = 0; i < listed && !in.isEmpty(); ++i) {
    TDownloadRecord::TFile f;
    f.Item = QStringLiteral("*.*");
    f.Size = uint8_t(in[0]) % 4;
    in = in.sliced(1);
    f.Asked = NextName(in);
    record.Files << f;
  }
  // what the sender sends: a content byte (its size and bytes) and a name, as long as input lasts
  for (int n = 0; !in.isEmpty() && n < 16; ++n) {
    const uint8_t content = uint8_t(in[0]);
    in = in.sliced(1);
    const QString peer = NextName(in);
    const int64_t bytes = content % 4;
    const QString path = dir + QStringLiteral("/saved%1").arg(n);
    WriteInput(path, QByteArray(qsizetype(bytes), char('a' + content / 4 % 4)));
    const QList<TDownloadRecord::TFile> was = record.Files;
    TDownloadRecord::TFile *match =
        ListedFileOf(record, QStringLiteral("*.*"), peer, bytes, path, [](const QString &) {});
    if (!match) continue;
    const qsizetype at = match - record.Files.data();
    if (at < 0 || at >= record.Files.size()) std::abort();
    if (was[at].Arrived()) std::abort();                       // counted twice
    if (match->Size > 0 && match->Size != bytes) std::abort(); // another size than listed
    if (!PeerNameOf(peer, match->Asked, false)) std::abort();  // a name that is not its
    match->PeerName = peer;
    match->Path = path;
    match->Bytes = bytes;
    // one file saved counts for one listed file
    int counted = 0;
    for (const TDownloadRecord::TFile &f : std::as_const(record.Files))
      counted += f.Path == path;
    if (counted != 1) std::abort();
  }
  // the forms themselves: a converted name converts to itself
  for (const TDownloadRecord::TFile &f : std::as_const(record.Files))
    if (FileKey(FileKey(f.Asked)) != FileKey(f.Asked)) std::abort();
  return 0;
}
