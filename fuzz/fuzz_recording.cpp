// Arbitrary bytes as an instrument's stream while recording: delimited, fixed, named-value and
// NMEA lines parsed into a data file of a few columns, written as they come to the raw file and
// the data file's disk copy, as a recording does. The first byte picks the format, the fixed
// width, the delimiters, the time stamp and into how many deliveries the rest is cut.
// A line may add nothing, but nothing received is lost: the raw file holds every framed byte,
// the disk copy every record, and no write fails. Both files are anonymous memory files opened
// by their /proc names and emptied before each run, so a run costs the recording's parsing and
// writing, not a file system's.
#include "fuzz_flags.h"
#include "fuzz_support.h"
#include "ksFiles.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {
struct TMemoryFile {
  int Fd = -1;
  QString Name;
  explicit TMemoryFile(const char *Label) : Fd(memfd_create(Label, 0)) {
    if (Fd < 0) std::abort();
    Name = QStringLiteral("/proc/self/fd/") + QString::number(Fd);
  }
  void Empty() const {
    if (ftruncate(Fd, 0) != 0) std::abort();
  }
  qint64 Size() const { return lseek(Fd, 0, SEEK_END); }
  // Whether the file begins with Bytes (read in pieces: a run makes no copy of its input).
  bool StartsWith(const char *Bytes, qint64 Count) const {
    static char piece[1 << 16];
    for (qint64 at = 0; at < Count; at += qint64(sizeof piece)) {
      const size_t n = size_t(std::min<qint64>(qint64(sizeof piece), Count - at));
      if (pread(Fd, piece, n, at) != qint64(n) || std::memcmp(piece, Bytes + at, n) != 0) return false;
    }
    return true;
  }
};
TMemoryFile *gRaw, *gData;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  PreferFastInputs(argc, argv);
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  gRaw = new TMemoryFile("stream.txt");
  gData = new TMemoryFile("stream.ksd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const TksFormatType Formats[] = {ftDelimited, ftFixed, ftKestrane, ftNMEA};
  const uint8_t pick = data[0];
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  gRaw->Empty();
  gData->Empty();
  TksFile file(nullptr);
  file.SetFileName(gData->Name);
  const TNMEADataType types[] = {ntFloat, ntLatitude, ntLongitude, ntString, ntDateTime};
  const char *const names[] = {"Temperature", "Latitude", "Longitude", "Text", "Date/Time"};
  for (int k = 0; k < 5; ++k)
    file.AddColumn(QString::fromLatin1(names[k]), types[k]);
  const TksFormatType format = Formats[pick % 4];
  if (format == ftFixed)
    for (int k = 0; k < 4; ++k)
      file.Columns()->Items(k)->SetColWidth(1 + (pick >> 2) % 7);
  file.Columns()->SetFormatType(format);
  file.Columns()->SetDelimiters(pick & 0x10 ? QStringLiteral(",") : QStringLiteral(" ;"));
  TksRecordingPacket p;
  TStringList fields;
  for (const char *n : {"Temperature", "Temperature Units", "Missing", "Latitude", "Longitude", "Text"})
    fields.Add(QString::fromLatin1(n));
  p.SetColumns(&fields);
  p.SetNMEAStrings(QStringLiteral("GPGGA,GPZDA,SDDPT,GPRMC"));
  p.TimeStamp.Enabled = pick & 0x20;
  p.SetFileName(gRaw->Name);
  p.SetActiveFile(&file);
  // A port hands the stream over in pieces that cut lines anywhere.
  const qsizetype pieces = 1 + (pick >> 6), step = input.size() / pieces + 1;
  for (qsizetype at = 0; at < input.size(); at += step)
    p.ParsePacketData(nullptr, input.mid(at, step));
  if (p.WriteFailures() != 0 || p.RowsOnDisk() != file.DataCount()) std::abort();
  if (!p.TimeStamp.Enabled && p.Dropped() == 0) {
    const qint64 raw = gRaw->Size();
    if (raw + p.Buffer().size() != input.size() || !gRaw->StartsWith(input.constData(), raw) ||
        !input.endsWith(p.Buffer()))
      std::abort();
  }
  p.SetActiveFile(nullptr); // first: the packet's closing then saves no file
  return 0;
}
