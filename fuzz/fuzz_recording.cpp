// Arbitrary bytes as an instrument's stream while recording: delimited, fixed, named-value and
// NMEA lines parsed into a data file of a few columns, with and without GPS columns. A line may
// add nothing, never crash or grow without bound.
#include "fuzz_support.h"
#include "ksFiles.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>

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
  const TNMEADataType types[] = {ntFloat, ntLatitude, ntLongitude, ntString};
  const char *const names[] = {"Temperature", "Latitude", "Longitude", "Text"};
  for (int k = 0; k < 4; ++k)
    file.AddColumn(QString::fromLatin1(names[k]), types[k]);
  const TksFormatType format = Formats[pick % 4];
  if (format == ftFixed)
    for (int k = 0; k < 4; ++k)
      file.Columns()->Items(k)->SetColWidth(1 + (pick >> 2) % 7);
  file.Columns()->SetFormatType(format);
  file.Columns()->SetDelimiters(pick & 0x10 ? QStringLiteral(",") : QStringLiteral(" ;"));
  TksRecordingPacket p;
  p.TempFile = true;
  TStringList fields;
  for (const char *n : {"Temperature", "Temperature Units", "Latitude", "Longitude", "Text"})
    fields.Add(QString::fromLatin1(n));
  p.SetColumns(&fields);
  p.SetNMEAStrings(QStringLiteral("GPGGA,GPZDA,SDDPT"));
  p.SetActiveFile(&file);
  p.ParsePacketData(nullptr, InputBytes(data + 1, size - 1));
  p.SetActiveFile(nullptr);
  return 0;
}
