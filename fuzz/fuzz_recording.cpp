// Arbitrary bytes as an instrument's stream while recording: delimited, fixed, named-value and
// NMEA lines parsed into a data file of a few columns, written as they come to the raw file and
// the data file's disk copy, as a recording does. A line may add nothing, never crash or grow
// without bound. Both files are anonymous memory files opened by their /proc names and emptied
// before each run, so a run costs the recording's parsing and writing, not a file system's.
#include "fuzz_support.h"
#include "ksFiles.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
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
};
TMemoryFile *gRaw, *gData;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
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
  p.ParsePacketData(nullptr, InputBytes(data + 1, size - 1));
  p.SetActiveFile(nullptr); // first: the packet's closing then saves no file
  return 0;
}
