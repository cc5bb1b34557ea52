// Arbitrary bytes as an instrument's stream while recording: delimited, fixed, named-value and
// NMEA lines parsed into a data file of a few columns, written as they come to the raw file and
// the data file's disk copy, as a recording does. A line may add nothing, never crash or grow
// without bound. Both files are kept in memory, so a run costs what the recording's parsing and
// writing cost, not the file system's.
#include "fuzz_support.h"
#include "ksFiles.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>

namespace {
// A recording file in memory: the same bytes, seeks and truncations as on disk.
class TMemoryFile : public TksFileStream {
public:
  qint64 Read(void *Buffer, qint64 Count) override { return FBytes.Read(Buffer, Count); }
  qint64 Write(const void *Buffer, qint64 Count) override { return FBytes.Write(Buffer, Count); }
  qint64 Seek(qint64 Offset, TSeekOrigin Origin) override { return FBytes.Seek(Offset, Origin); }
  qint64 Size() override { return FBytes.Size(); }
  void SetSize(qint64 NewSize) override { FBytes.SetSize(NewSize); }

private:
  TMemoryStream FBytes;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const TksFormatType Formats[] = {ftDelimited, ftFixed, ftKestrane, ftNMEA};
  const uint8_t pick = data[0];
  TksFile file(nullptr);
  file.SetFileName(QStringLiteral("stream.ksd"));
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
  p.OpenStream = [](const QString &) { return std::make_unique<TMemoryFile>(); };
  TStringList fields;
  for (const char *n : {"Temperature", "Temperature Units", "Missing", "Latitude", "Longitude", "Text"})
    fields.Add(QString::fromLatin1(n));
  p.SetColumns(&fields);
  p.SetNMEAStrings(QStringLiteral("GPGGA,GPZDA,SDDPT,GPRMC"));
  p.TimeStamp.Enabled = pick & 0x20;
  p.SetFileName(QStringLiteral("stream.txt"));
  p.SetActiveFile(&file);
  p.ParsePacketData(nullptr, InputBytes(data + 1, size - 1));
  p.SetActiveFile(nullptr); // before the file goes: nothing is saved to disk on closing
  return 0;
}
