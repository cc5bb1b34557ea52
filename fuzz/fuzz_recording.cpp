// Arbitrary bytes as an instrument's stream while recording: delimited, fixed, named-value and
// NMEA lines parsed into a data file of a few columns, written as they come to the raw file and
// the data file's disk copy, as a recording does. A line may add nothing, never crash or grow
// without bound. Both files live in memory (tmpfs) under the same two names every run, so a run
// costs what the recording costs, not a new temporary file.
#include "fuzz_support.h"
#include "ksFiles.h"
#include "ksRecordingWizard.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {
QString gRaw, gData;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static QCoreApplication app(*argc, *argv);
  SetDialogs(std::make_unique<TSilentDialogs>());
  const QString shm = QStringLiteral("/dev/shm");
  const QString base = QDir(shm).exists() ? shm : QDir::tempPath();
  const QString folder = base + QStringLiteral("/fuzz_recording_") + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(folder);
  gRaw = folder + QStringLiteral("/stream.txt");
  gData = folder + QStringLiteral("/stream.ksd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const TksFormatType Formats[] = {ftDelimited, ftFixed, ftKestrane, ftNMEA};
  const uint8_t pick = data[0];
  QFile::remove(gRaw);
  QFile::remove(gData);
  {
    TksFile file(nullptr);
    file.SetFileName(gData);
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
    p.SetFileName(gRaw);
    p.SetActiveFile(&file);
    p.ParsePacketData(nullptr, InputBytes(data + 1, size - 1));
    p.SetActiveFile(nullptr);
  }
  return 0;
}
