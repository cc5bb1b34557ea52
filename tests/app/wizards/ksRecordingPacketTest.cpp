// The recording framer and its line parser, on the test's clock: raw files named and split, each
// line a record of the data file on disk, NMEA sentences decoded, and no record lost on a write
// that fails.
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "SimPort.h"
#include "SmallDisk.h"
#include "SourceLine.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include "ksRecordingWizard.h"
#include <QDirIterator>
#include <unistd.h>

namespace {
TDateTime AtTime(int Y, int M, int D, int h, int n, int s, int ms = 0) { return EncodeDateTime(Y, M, D, h, n, s, ms); }

// A data file of the Profiler's delimited lines, with a time stamp column.
std::unique_ptr<TksFile> ProfilerFile(const QString &Name) {
  auto f = std::make_unique<TksFile>(nullptr);
  f->SetFileName(Name);
  f->AddColumn(QStringLiteral("Pressure"), ntFloat);
  f->AddColumn(QStringLiteral("Temperature"), ntFloat);
  f->AddColumn(QStringLiteral("Conductivity"), ntFloat);
  f->AddColumn(QStringLiteral("Date/Time"), ntDateTime);
  f->Columns()->SetFormatType(ftDelimited);
  f->Columns()->SetDelimiters(QStringLiteral(","));
  return f;
}

std::unique_ptr<TStringList> Names(std::initializer_list<const char *> Items) {
  auto l = std::make_unique<TStringList>();
  for (const char *s : Items)
    l->Add(QString::fromLatin1(s));
  return l;
}

TksFileNaming Naming(const QString &Folder, TksAutoNameMethod Method) {
  TksFileNaming n = DefaultFileNaming;
  n.SetFilePath(Folder);
  n.SetAutoName(Method);
  return n;
}

void Feed(TksRecordingPacket &P, const QByteArray &Bytes) { P.ParsePacketData(nullptr, Bytes); }

QStringList FilesUnder(const QString &Folder) {
  QStringList r;
  QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    r << it.next().mid(Folder.size() + 1);
  r.sort();
  return r;
}
} // namespace

TEST(RecordingPacket, FiveSimulatorLinesGiveTheGoldenRawFileAndTheirRecords) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TDialogScope dialogs;
  TTempDir dir;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument inst;
  inst.SetPortName(sim.PortName());
  inst.CharDelay = 0;
  ASSERT_TRUE(inst.Connect());

  const QString raw = dir.File("20240301/DATA_20240301_000001.txt");
  auto file = ProfilerFile(dir.File("20240301/DATA_20240301_000001.ksd"));
  TksRecordingPacket p;
  p.SetFileNaming(Naming(dir.Path(), fnPeriodic));
  p.TimeStamp.Enabled = true;
  p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
  p.SetActiveFile(file.get());
  QStringList opened;
  p.OnFileOpen = TOnFileOpen::Bind(&opened, [&](TObject *, const QString &Name) { opened << Name; });
  // attached once the echo of the run command is in, as a user starts recording a running
  // instrument
  inst.SendString(QStringLiteral("#\n#001\n"), false);
  sim.Advance(100);
  p.SetInstrument(&inst);
  for (int k = 0; k < 400 && file->DataCount() < 5; ++k)
    sim.Advance(10);
  p.SetInstrument(nullptr);
  ASSERT_EQ(file->DataCount(), 5);

  EXPECT_EQ(opened, QStringList{raw});
  EXPECT_EQ(ReadAll(raw), ReadAll(QStringLiteral(QUILLET_TEST_DATA "/recording/golden_raw.txt")));
  EXPECT_DOUBLE_EQ(file->GetValue(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(file->GetValue(1, 4), 18.23);
  EXPECT_DOUBLE_EQ(file->GetValue(2, 4), 52.108);
  EXPECT_GT(file->GetValue(3, 0), AtTime(2024, 3, 1, 12, 0, 0) - 1e-9);
  EXPECT_EQ(p.RowsOnDisk(), 5);

  // The disk copy loads as it stands (a crash now loses nothing), and again after the close.
  TksFile during(nullptr);
  p.Close();
  during.LoadFromFile(file->FileName());
  ASSERT_EQ(during.DataCount(), 5);
  EXPECT_DOUBLE_EQ(during.GetValueByName(QStringLiteral("Conductivity"), 4), 52.108);
  EXPECT_TRUE(dialogs->Shown.isEmpty()) << dialogs->Shown.join(u'|').toStdString();
}

TEST(RecordingPacket, FileNamingSplitsAtTheRightPacket) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 10, 59, 59);
  TTempDir dir;
  struct TCase {
    const char *Name;
    TksAutoNameMethod Method;
    int Period, MaxRecords;
    TDateTime Times[6];
    const char *Files;
  } cases[] = {
      // a file holds MaxRecords + 1 packets before the next number opens
      {"auto3", fnAutoNumber, 0, 3, {}, "DATA_000001.txt:4 DATA_000002.txt:2"},
      {"auto0", fnAutoNumber, 0, 0, {}, "DATA_000001.txt:6"},
      {"hourly",
       fnPeriodic,
       60,
       0,
       {AtTime(2024, 3, 1, 10, 59, 59), AtTime(2024, 3, 1, 11, 0, 0), AtTime(2024, 3, 2, 11, 30, 0)},
       "20240301/DATA_20240301_1000_000001.txt:1 20240301/DATA_20240301_1100_000001.txt:1 "
       "20240302/DATA_20240302_1100_000001.txt:4"},
      // the ISO week-numbering year: 30 Dec 2024 lies in week 1 of 2025
      {"weekly",
       fnPeriodic,
       10080,
       0,
       {AtTime(2024, 12, 29, 12, 0, 0), AtTime(2024, 12, 30, 12, 0, 0)},
       "20241229/DATA_2024_wb52_000001.txt:1 20241230/DATA_2025_wb1_000001.txt:5"},
  };
  for (const TCase &c : cases) {
    const QString folder = dir.File(QString::fromLatin1(c.Name));
    TksFileNaming n = Naming(folder, c.Method);
    n.SetAutoPeriod(c.Period);
    n.SetFileMaxRecords(c.MaxRecords);
    if (c.Method == fnAutoNumber) n.SetFileFolder(QString());
    TksRecordingPacket p;
    p.SetFileNaming(n);
    for (int k = 0; k < 6; ++k) {
      if (c.Times[k] > 0) clock->FNow = c.Times[k];
      Feed(p, QByteArray::number(k) + "\r\n");
    }
    p.Close();
    QStringList got;
    for (const QString &f : FilesUnder(folder))
      got << f + u':' + QString::number(ReadAll(folder + u'/' + f).count('\n'));
    EXPECT_EQ(got.join(u' '), QString::fromLatin1(c.Files)) << c.Name;
  }
}

TEST(RecordingPacket, RawLinesWithoutNamingOrWithAStampGoAsTheSpecimensSay) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TTempDir dir;
  // naming off, no name: one temporary ".dat" file, announced with an empty name
  TksRecordingPacket p;
  QStringList opened;
  p.OnFileOpen = TOnFileOpen::Bind(&opened, [&](TObject *, const QString &Name) { opened << Name; });
  p.TimeStamp.Enabled = true;
  Feed(p, "12.5,7\r\n13.5,8\r\n");
  EXPECT_EQ(opened, QStringList{QString()});
  // a named file, case-insensitively the same, keeps its file
  p.SetFileName(dir.File("a.txt"));
  Feed(p, "A\r\n");
  p.SetFileName(dir.File("A.TXT"));
  Feed(p, "B\r\n");
  p.Close();
  EXPECT_EQ(ReadAll(dir.File("a.txt")), QByteArray("2024-03-01 12:00:00\tA\r\n2024-03-01 12:00:00\tB\r\n"));
  EXPECT_EQ(opened.size(), 2);
}

// Instrument text is read as the instrument writes it, "." decimals, whatever the user's own
// separator: every record format under both.
TEST(RecordingParser, LinesBecomeRecordsByTheirFormat) {
  TClockScope clock;
  TFormatSettings saved;
  SaveFormatSettings(saved);
  constexpr double M = MissingDouble;
  struct TCase {
    const char *Name;
    TksFormatType Format;
    std::vector<std::pair<const char *, int>> Columns; // file columns and their fixed widths
    std::vector<const char *> Fields;                  // the packet's field names
    QByteArray Line;
    std::vector<double> Record;
  } cases[] = {
      {"leading blank", ftDelimited, {{"Temperature", 0}, {"Salinity", 0}}, {"Temperature", "Salinity"}, " 12.5,7\r\n",
       {12.5, 7}},
      {"six decimals", ftDelimited, {{"Temperature", 0}, {"Salinity", 0}}, {"Temperature", "Salinity"},
       "18.250125,35.123456\r\n", {18.250125, 35.123456}},
      {"units field", ftDelimited, {{"Temperature", 0}}, {"Temperature", "Temperature Units"}, "12.5,degC\r\n", {12.5}},
      {"unknown name", ftDelimited, {{"Temperature", 0}}, {"Depth", "Temperature"}, "3,12.5\r\n", {12.5}},
      {"no names", ftDelimited, {{"Temperature", 0}}, {}, "12.5\r\n", {}},
      {"fixed", ftFixed, {{"A", 3}, {"B", 4}}, {"A", "B"}, "1234567\r\n", {123, 4567}},
      {"fixed decimals", ftFixed, {{"Level", 9}, {"Temperature", 8}}, {"Level", "Temperature"},
       "    2.415   11.25\r\n", {2.415, 11.25}},
      {"fixed, a name the file lacks", ftFixed, {{"A", 3}, {"B", 4}, {"C", 2}}, {"A", "X", "B", "C"}, "123456789\r\n",
       {123, 4567, 89}},
      {"named values", ftKestrane, {{"T", 0}, {"S", 0}}, {"T", "S"}, "T=12.5 S=35.125\r\n", {12.5, 35.125}},
      {"NMEA", ftNMEA, {{"Latitude", 0}, {"HDOP", 0}, {"Altitude", 0}}, {},
       "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", {48 + 7.038 / 60, 0.9, 545.4}},
  };
  for (QChar decimal : {u'.', u','})
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " under '" + char(decimal.unicode()) + "'");
      FormatSettings().DecimalSeparator = decimal;
      FormatSettings().ThousandSeparator = decimal == u'.' ? u',' : u'.';
      TksFile file(nullptr);
      for (const auto &[col, width] : c.Columns) {
        TksColumn *k = file.AddColumn(QString::fromLatin1(col), col == std::string("Latitude") ? ntLatitude : ntFloat);
        if (width > 0) k->SetColWidth(width);
      }
      file.Columns()->SetFormatType(c.Format);
      file.Columns()->SetDelimiters(QStringLiteral(","));
      TksRecordingPacket p;
      p.TempFile = true;
      TStringList names;
      for (const char *f : c.Fields)
        names.Add(QString::fromLatin1(f));
      p.SetColumns(&names);
      if (c.Format == ftNMEA) p.SetNMEAStrings(QStringLiteral("GPGGA"));
      p.SetActiveFile(&file);
      Feed(p, c.Line);
      for (size_t i = 0; i < c.Record.size(); ++i)
        EXPECT_DOUBLE_EQ(file.GetValue(int(i), 0), c.Record[i]) << c.Columns[i].first;
      if (c.Record.empty()) {
        EXPECT_EQ(file.GetValue(0, 0), M);
      }
      if (QByteArray(c.Name) == "units field") {
        EXPECT_EQ(file.Columns()->Items(0)->Units(), QStringLiteral("degC"));
        Feed(p, "13,degF\r\n");
        EXPECT_EQ(file.Columns()->Items(0)->Units(), QStringLiteral("degC"));
      }
      p.SetActiveFile(nullptr);
    }
  RestoreFormatSettings(saved);
  // a line of 1500 characters after a blank keeps characters 2 to 1000
  TksFile file(nullptr);
  file.AddColumn(QStringLiteral("Text"), ntString);
  file.Columns()->SetDelimiters(QStringLiteral(","));
  TksRecordingPacket p;
  p.TempFile = true;
  p.SetColumns(Names({"Text"}).get());
  p.SetActiveFile(&file);
  Feed(p, ' ' + QByteArray(1499, 'x') + "\r\n");
  EXPECT_EQ(p.Values()->Strings(0).size(), 999);
  // the fields of the last line as it came, also where a quote is taken apart
  Feed(p, "a,,b\r\n");
  EXPECT_EQ(p.Values()->ToStringList(), QStringList({"a", "", "b\r\n"}));
  file.Columns()->SetQuoteChar(u'\'');
  Feed(p, "'x,y',z\r\n");
  EXPECT_EQ(p.Values()->ToStringList(), QStringList({"x,y", "z\r\n"}));
  p.SetActiveFile(nullptr);
}

TEST(RecordingParser, ThePublishedGGAFillsThePositionAndABadChecksumNothing) {
  TClockScope clock;
  TTempDir dir;
  struct TCase {
    QByteArray Line;
    int Records;
  } cases[] = {
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", 1},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*46\r\n", 0},
      {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n", 0}, // not in the list
  };
  for (const TCase &c : cases) {
    TksFile file(nullptr);
    file.SetFileName(dir.File("gga.ksd"));
    file.AddColumn(QStringLiteral("Latitude"), ntLatitude);
    file.AddColumn(QStringLiteral("Longitude"), ntLongitude);
    file.Columns()->SetFormatType(ftNMEA);
    TksRecordingPacket p;
    p.TempFile = true;
    p.SetNMEAStrings(QStringLiteral("GPGGA"));
    p.SetActiveFile(&file);
    int events = 0;
    p.OnDataLine()->Add(&file, TNotifyEvent::Bind(&events, [&](TObject *) { ++events; }));
    Feed(p, c.Line);
    EXPECT_EQ(file.DataCount(), c.Records) << c.Line.constData();
    EXPECT_EQ(events, c.Records) << c.Line.constData();
    if (c.Records) {
      EXPECT_NEAR(file.GetValue(0, 0), 48 + 7.038 / 60, 1e-9);
      EXPECT_NEAR(file.GetValue(1, 0), 11 + 31.0 / 60, 1e-9);
    }
    p.SetActiveFile(nullptr);
    QFile::remove(file.FileName());
  }
}

TEST(RecordingPacket, AFullDiskIsToldAtOnceAndNothingReceivedIsLost) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TDialogScope dialogs;
  TTempDir dir;
  // Both files of the first folder lie on a device that is always full.
  const QString full = dir.File("full"), spare = dir.File("spare");
  QDir().mkpath(full);
  const QString raw = full + QStringLiteral("/DATA_000001.txt");
  ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(raw).constData()), 0);
  ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(full + QStringLiteral("/DATA_000001.ksd")).constData()), 0);

  auto file = ProfilerFile(QString());
  TksRecordingPacket p;
  p.SetFileNaming(Naming(full, fnNone)); // the owner names the files
  p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
  p.SetActiveFile(file.get());
  // the owner names the data file after the raw file, as the main window does
  p.OnFileOpen = TOnFileOpen::Bind(file.get(), [&](TObject *, const QString &Name) {
    file->SetFileName(Name.left(Name.size() - 3) + QStringLiteral("ksd"));
  });
  p.SetFileName(raw);
  for (int k = 0; k < 3; ++k)
    p.ParsePacketData(nullptr, QByteArray::number(k) + ",18.0,52.0\r\n");
  EXPECT_EQ(file->DataCount(), 3);
  EXPECT_GT(p.PendingBytes(), 0);
  ASSERT_EQ(dialogs->Shown.size(), 1) << dialogs->Shown.join(u'|').toStdString(); // once, not per line
  EXPECT_TRUE(dialogs->Shown[0].contains(u"DATA_000001")) << dialogs->Shown[0].toStdString();
  EXPECT_FALSE(p.LastError().isEmpty());

  // The user points the recording at another folder: every line lands there, in order, once.
  QDir().mkpath(spare);
  p.SetFileName(spare + QStringLiteral("/DATA_000001.txt"));
  for (int k = 3; k < 5; ++k)
    p.ParsePacketData(nullptr, QByteArray::number(k) + ",18.0,52.0\r\n");
  p.Close();
  EXPECT_EQ(p.PendingBytes(), 0);
  EXPECT_TRUE(p.LastError().isEmpty());
  EXPECT_EQ(ReadAll(spare + QStringLiteral("/DATA_000001.txt")),
            QByteArray("0,18.0,52.0\r\n1,18.0,52.0\r\n2,18.0,52.0\r\n3,18.0,52.0\r\n4,18.0,52.0\r\n"));
  TksFile back(nullptr);
  back.LoadFromFile(spare + QStringLiteral("/DATA_000001.ksd"));
  ASSERT_EQ(back.DataCount(), 5);
  for (int r = 0; r < 5; ++r)
    EXPECT_DOUBLE_EQ(back.GetValueByName(QStringLiteral("Pressure"), r), r);
  p.SetActiveFile(nullptr);
}

// The recording's files read back what was recorded: positions to 1e-7 degree and values to six
// decimals, from the disk copy written as the lines come and from the file saved at the end,
// under either decimal separator.
TEST(RecordingPacket, RecordedNumbersReloadEqual) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TDialogScope dialogs;
  TFormatSettings saved;
  SaveFormatSettings(saved);
  for (QChar decimal : {u'.', u','}) {
    SCOPED_TRACE(std::string("decimal ") + char(decimal.unicode()));
    FormatSettings().DecimalSeparator = decimal;
    FormatSettings().ThousandSeparator = decimal == u'.' ? u',' : u'.';
    TTempDir dir;
    struct TRun {
      TksFormatType Format;
      std::vector<std::pair<const char *, TNMEADataType>> Columns;
      QByteArray Lines;
    } runs[] = {
        {ftDelimited,
         {{"Pressure", ntFloat}, {"Temperature", ntFloat}, {"Conductivity", ntFloat}},
         "10.123456,18.250125,52.100001\r\n10.373457,18.245119,52.102003\r\n"},
        {ftNMEA,
         {{"Latitude", ntLatitude}, {"Longitude", ntLongitude}, {"Altitude", ntFloat}},
         "$GPGGA,123519,4807.0380066,N,01131.0000066,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
         "$GPGGA,123520,4117.1904567,S,17446.5727654,E,1,08,0.9,12.345678,M,46.9,M,,*51\r\n"},
    };
    for (const TRun &run : runs) {
      const QString name = dir.File(run.Format == ftNMEA ? "gga.ksd" : "ctd.ksd");
      auto file = std::make_unique<TksFile>(nullptr);
      file->SetFileName(name);
      TStringList names;
      for (const auto &[col, type] : run.Columns) {
        file->AddColumn(QString::fromLatin1(col), type);
        names.Add(QString::fromLatin1(col));
      }
      file->Columns()->SetFormatType(run.Format);
      file->Columns()->SetDelimiters(QStringLiteral(","));
      TksRecordingPacket p;
      p.TempFile = true;
      if (run.Format == ftNMEA)
        p.SetNMEAStrings(QStringLiteral("GPGGA"));
      else
        p.SetColumns(&names);
      p.SetActiveFile(file.get());
      Feed(p, run.Lines);
      ASSERT_EQ(file->DataCount(), 2);
      if (run.Format == ftNMEA) {
        EXPECT_NEAR(file->GetValue(0, 0), 48 + 7.0380066 / 60, 1e-12);
        EXPECT_NEAR(file->GetValue(1, 1), 174 + 46.5727654 / 60, 1e-12);
      } else {
        EXPECT_DOUBLE_EQ(file->GetValue(1, 1), 18.245119);
      }
      auto same = [&](const char *What) {
        // a copy: the recording holds its file open for writing
        const QString copy = dir.File("copy.ksd");
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(name, copy));
        TksFile back(nullptr);
        back.LoadFromFile(copy);
        ASSERT_EQ(back.DataCount(), 2) << What;
        for (const auto &[col, type] : run.Columns)
          for (int r = 0; r < 2; ++r)
            EXPECT_EQ(back.GetValueByName(QString::fromLatin1(col), r), file->GetValueByName(QString::fromLatin1(col), r))
                << What << " " << col << " row " << r;
      };
      same("disk copy");
      p.Close();
      same("saved file");
      p.SetActiveFile(nullptr);
    }
  }
  RestoreFormatSettings(saved);
}

// A full disk fails every delivery, the raw file and the data file in turn: it is told once, and
// again only after a write got everything out and the disk filled once more.
TEST(RecordingPacket, AFullDiskIsToldOncePerErrorState) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TDialogScope dialogs;
  TTempDir dir;
  const QString full = dir.File("full"), spare = dir.File("spare");
  QDir().mkpath(full);
  QDir().mkpath(spare);
  for (const char *f : {"/DATA_000001.txt", "/DATA_000001.ksd", "/DATA_000002.txt", "/DATA_000002.ksd"})
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(full + QString::fromLatin1(f)).constData()), 0);
  auto file = ProfilerFile(QString());
  TksRecordingPacket p;
  p.SetFileNaming(Naming(full, fnNone));
  p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
  p.SetActiveFile(file.get());
  p.OnFileOpen = TOnFileOpen::Bind(file.get(), [&](TObject *, const QString &Name) {
    file->SetFileName(Name.left(Name.size() - 3) + QStringLiteral("ksd"));
  });
  QStringList told;
  p.OnError = TOnRecordingError::Bind(file.get(), [&](TObject *, const QString &Message) { told << Message; });
  auto deliver = [&](int From, int To) {
    for (int k = From; k < To; ++k)
      p.ParsePacketData(nullptr, QByteArray::number(k) + ",18.0,52.0\r\n");
  };
  p.SetFileName(full + QStringLiteral("/DATA_000001.txt"));
  deliver(0, 200);
  EXPECT_EQ(told.size(), 1) << told.join(u'|').toStdString();
  EXPECT_GE(p.WriteFailures(), 200); // every delivery failed
  p.SetFileName(spare + QStringLiteral("/DATA_000001.txt"));
  deliver(200, 210);
  EXPECT_EQ(told.size(), 1);
  EXPECT_TRUE(p.LastError().isEmpty());
  p.SetFileName(full + QStringLiteral("/DATA_000002.txt")); // full again: a new error state
  deliver(210, 300);
  EXPECT_EQ(told.size(), 2) << told.join(u'|').toStdString();
  p.SetActiveFile(nullptr);
}

TEST(RecordingParser, SentencesOfOneTimeFillOneRecordAndItsLineIsWrittenAgain) {
  TClockScope clock;
  TTempDir dir;
  // two sentences of an instrument, each with the sample's date
  using V = TNMEAValue;
  DefaultNMEAStrings()->Add(QStringLiteral("PKSTA"), QStringLiteral("Temperature"),
                            {V::Create(QStringLiteral("Date/Time"), ntDateTime, QString(), 1),
                             V::Create(QStringLiteral("Temperature"), ntFloat, QStringLiteral("C"), 1)},
                            false);
  DefaultNMEAStrings()->Add(QStringLiteral("PKSTB"), QStringLiteral("Salinity"),
                            {V::Create(QStringLiteral("Date/Time"), ntDateTime, QString(), 1),
                             V::Create(QStringLiteral("Salinity"), ntFloat, QString(), 1)},
                            false);
  auto sentence = [](const QByteArray &Body) { return '$' + Body + '*' + NmeaChecksum(Body) + "\r\n"; };
  TksFile file(nullptr);
  file.SetFileName(dir.File("merge.ksd"));
  file.AddColumn(QStringLiteral("Date/Time"), ntDateTime);
  file.AddColumn(QStringLiteral("Temperature"), ntFloat);
  file.AddColumn(QStringLiteral("Salinity"), ntFloat);
  file.Columns()->SetFormatType(ftNMEA);
  TksRecordingPacket p;
  p.TempFile = true;
  p.SetNMEAStrings(QStringLiteral("PKSTA,PKSTB"));
  p.SetActiveFile(&file);
  Feed(p, sentence("PKSTA,010324,12.5"));
  const qint64 oneLine = QFileInfo(file.FileName()).size();
  Feed(p, sentence("PKSTB,010324,35.125"));
  Feed(p, sentence("PKSTA,020324,13"));
  ASSERT_EQ(file.DataCount(), 2);
  EXPECT_DOUBLE_EQ(file.GetValue(1, 0), 12.5);
  EXPECT_DOUBLE_EQ(file.GetValue(2, 0), 35.125);
  EXPECT_DOUBLE_EQ(file.GetValue(1, 1), 13);
  EXPECT_GT(QFileInfo(file.FileName()).size(), oneLine);
  // the disk copy holds the merged record once, its line written again in place
  const QList<QByteArray> rows = ReadAll(file.FileName()).split('[').last().split('\n');
  ASSERT_EQ(rows.size(), 6) << ReadAll(file.FileName()).constData(); // [Data], titles, units, 2 records, ""
  EXPECT_TRUE(rows[3].startsWith("2024/03/01 00:00:00.000\t12.5\t35.125\r")) << rows[3].constData();
  EXPECT_TRUE(rows[4].startsWith("2024/03/02 00:00:00.000\t13\t\r")) << rows[4].constData();
  p.SetActiveFile(nullptr);
}

TEST(RecordingParser, AGPSFixStampsRecordsOnlyWhileItIsFresh) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 35, 20);
  TksGPSPacket gps;
  gps.ParsePacketData(nullptr, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  ASSERT_EQ(gps.Store()->Count(), 1);
  TksFile file(nullptr);
  file.AddColumn(QStringLiteral("Temperature"), ntFloat);
  file.Columns()->SetDelimiters(QStringLiteral(","));
  TksRecordingPacket p;
  p.TempFile = true;
  p.SetColumns(Names({"Temperature"}).get());
  p.SetGPS(&gps);
  p.SetActiveFile(&file);
  EXPECT_EQ(file.ColumnNames(), QStringLiteral("Temperature,Latitude,Longitude,GPSTime"));
  Feed(p, "12.5\r\n");
  clock->FNow = AtTime(2024, 3, 1, 12, 35, 31); // the receiver fell silent 12 s ago
  Feed(p, "12.6\r\n");
  ASSERT_EQ(file.DataCount(), 2);
  EXPECT_NEAR(file.GetValueByName(QStringLiteral("Latitude"), 0), 48 + 7.038 / 60, 1e-9);
  EXPECT_NEAR(file.GetValueByName(QStringLiteral("GPSTime"), 0), AtTime(2024, 3, 1, 12, 35, 19), 1e-9);
  EXPECT_TRUE(IsMissing(file.GetValueByName(QStringLiteral("Latitude"), 1)));
  p.SetActiveFile(nullptr);
  p.SetGPS(nullptr);
}

// Recording, then Run as the user presses it: the wake-up and the command echo, the instrument
// chatters its reply and prompts, and the stream follows the prompt on the same line, all cut
// into small deliveries. The raw file keeps the exchange; every record is a whole data line.
TEST(RecordingPacket, RunIsAnsweredWithoutARecordAndTheFirstLineKeepsEveryField) {
  TClockScope clock;
  TDialogScope dialogs;
  TTempDir dir;
  TShippedCatalog shipped;
  TSimScope sim(TSimScope::Profiler());
  sim->SetChunking({{}, 5, 7, 0});
  TksInstrument inst;
  TShippedCatalog::Define(inst, sim->Profile().Instrument, sim.PortName());
  ASSERT_TRUE(inst.Connect());
  auto file = ProfilerFile(dir.File("run.ksd"));
  TksRecordingPacket p;
  p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
  p.SetFileName(dir.File("run.txt"));
  p.SetActiveFile(file.get());
  p.SetInstrument(&inst);

  ASSERT_TRUE(inst.SendCommand(inst.Run, false));
  for (int k = 0; k < 400 && file->DataCount() < 4; ++k)
    sim.Advance(10);
  p.SetInstrument(nullptr);
  ASSERT_EQ(file->DataCount(), 4);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(file->GetValue(0, r), 0.5 + 0.25 * r);
    EXPECT_DOUBLE_EQ(file->GetValue(1, r), 18.25 - 0.005 * r);
    EXPECT_DOUBLE_EQ(file->GetValue(2, r), 52.1 + 0.002 * r);
  }
  p.Close();
  const QByteArray raw = ReadAll(dir.File("run.txt"));
  EXPECT_TRUE(raw.contains("#001\r\nLogging started\r\nInterval 250 ms\r\n>0.50,18.250,52.100\r\n")) << raw.data();
  EXPECT_EQ(dialogs->Shown, QStringList{QStringLiteral("Interrupting Instrument")}); // the wake-up's wait box, no error
}

// What the instrument says after a write, packet by packet: '-' marks an answer, anything else
// the data line it gives ("a+b": held lines released with it).
TEST(RecordingPacket, AnswersAreToldFromDataOnlyAfterAWriteAndNoDataLineIsLost) {
  TClockScope clock;
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument inst;
  TShippedCatalog::Define(inst, sim->Profile().Instrument, sim.PortName());
  ASSERT_TRUE(inst.Connect());
  struct TCase {
    const char *Name;
    bool Write; // "#001" written first
    QList<QByteArray> Packets;
    QStringList Expected;
    QByteArray Typed = {}; // written first as a terminal writes it, key by key
  } cases[] = {
      {"echo, reply, prompted data", true, {"#\r\n", ">#001\r\n", "OK\r\n", ">1,2\r\n", "3,4\r\n"}, {"-", "-", "-", "1,2\r\n", "3,4\r\n"}},
      {"empty reply, ACK, NAK", true, {"\r\n", "\x06\r\n", "\x15\r\n", "1,2\r\n"}, {"-", "-", "-", "1,2\r\n"}},
      {"echo and no prompt: the held lines are data",
       true,
       {"#001\r\n", "1\r\n", "2\r\n", "3\r\n", "4\r\n", "5\r\n"},
       {"-", "-", "-", "-", "-", "1\r\n+2\r\n+3\r\n+4\r\n+5\r\n"}},
      {"a data line like a command is data when nothing was written", false, {"#\r\n", ">1,2\r\n"}, {"#\r\n", ">1,2\r\n"}},
      {"the reply on the echo's own line", false, {"#020;40417\r\n", ">1,2\r\n"}, {"-", "1,2\r\n"}, "#020\r"},
      {"an echo split where the interrupt woke the instrument",
       false,
       {"#\r\n", ">001\r\n", "ERROR\r\n", ">1,2\r\n"},
       {"-", "-", "-", "1,2\r\n"},
       "#001\r"},
      {"a wake-up echoed before its line end is typed", false, {"#\r\n", ">1,2\r\n"}, {"-", "1,2\r\n"}, "#"},
      {"a number typed: a data line that begins with it is data", false, {"5.25,18.2\r\n"}, {"5.25,18.2\r\n"}, "5\r"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TksAnswerFilter f;
    QList<QByteArray> first;
    f.Take(&inst, "0,0\r\n", first); // a recording under way: its window passes
    for (int k = 0; k < TksAnswerFilter::Window; ++k)
      f.Take(&inst, "0,0\r\n", first);
    if (c.Write) {
      ASSERT_TRUE(inst.SendCommand(QStringLiteral("#001")));
    }
    if (!c.Typed.isEmpty()) {
      ASSERT_TRUE(inst.WriteData(c.Typed, false));
    }
    QStringList got;
    for (const QByteArray &packet : c.Packets) {
      QList<QByteArray> data;
      f.Take(&inst, packet, data);
      QStringList parts;
      for (const QByteArray &d : data)
        parts << QString::fromLatin1(d);
      got << (parts.isEmpty() ? QStringLiteral("-") : parts.join(u'+'));
    }
    EXPECT_EQ(got, c.Expected);
    if (!c.Typed.isEmpty() && !c.Typed.endsWith('\r')) inst.WriteData("\r", false); // the line typed to its end
  }
  // held when the recording ends: still recorded
  TksAnswerFilter f;
  QList<QByteArray> data;
  ASSERT_TRUE(inst.SendCommand(QStringLiteral("#001")));
  f.Take(&inst, "#001\r\n", data);
  f.Take(&inst, "7,8\r\n", data);
  EXPECT_TRUE(data.isEmpty());
  f.Release(data);
  EXPECT_EQ(data, QList<QByteArray>{"7,8\r\n"});
}

// A disk that fills during a recording and stays full, or is freed again: each line received is
// one record, once; the data file on disk never holds a record whose line the raw file lacks, and
// once there is room both files hold every line.
TEST(RecordingPacket, ADiskThatFillsKeepsEachLineOneRecordInBothFiles) {
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "filled, then freed" : "filled for good");
    TClockScope clock;
    clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
    TDialogScope dialogs;
    TSmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    const QString raw = disk.File(QStringLiteral("DATA_000001.txt")), ksd = disk.File(QStringLiteral("DATA_000001.ksd"));
    auto file = ProfilerFile(ksd);
    TksRecordingPacket p;
    p.SetFileNaming(Naming(disk.Path(), fnNone));
    p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
    p.SetFileName(raw);
    p.SetActiveFile(file.get());
    disk.Fill(8 * 1024);
    constexpr int kLines = 3000;
    for (int k = 0; k < kLines;) {
      if (freed && k >= kLines / 2 && QFile::exists(disk.File(QStringLiteral("filler")))) disk.Free();
      QByteArray delivery; // one to three lines at a time
      for (int n = 1 + k % 3; n > 0 && k < kLines; --n, ++k)
        delivery += QByteArray::number(k) + ",18.0,52.0\r\n";
      Feed(p, delivery);
    }
    p.Close();
    ASSERT_EQ(file->DataCount(), kLines);
    for (int r = 0; r < kLines; ++r)
      ASSERT_EQ(file->GetValue(0, r), r) << "in memory";
    QList<QByteArray> lines = ReadAll(raw).split('\n');
    lines.removeLast();
    for (int r = 0; r < lines.size(); ++r)
      ASSERT_EQ(lines[r], QByteArray::number(r) + ",18.0,52.0\r") << "raw line " << r;
    TksFile back(nullptr);
    back.LoadFromFile(ksd);
    EXPECT_LE(back.DataCount(), lines.size()) << "records on disk without their line";
    for (int r = 0; r < back.DataCount(); ++r)
      ASSERT_EQ(back.GetValueByName(QStringLiteral("Pressure"), r), r) << "record " << r;
    if (freed) {
      EXPECT_EQ(lines.size(), kLines);
      EXPECT_EQ(back.DataCount(), kLines);
    } else {
      EXPECT_LT(lines.size(), kLines) << "the disk was never full";
    }
    p.SetActiveFile(nullptr);
  }
}

// The data file freed under a running recording (taken out of the project by any road): the
// recording says its lines go on into the raw file only, naming both files.
TEST(RecordingPacket, ADataFileFreedUnderTheRecordingIsTold) {
  TClockScope clock;
  clock->FNow = AtTime(2024, 3, 1, 12, 0, 0);
  TDialogScope dialogs;
  TTempDir dir;
  auto file = ProfilerFile(dir.File(QStringLiteral("DATA_000001.ksd")));
  TksRecordingPacket p;
  p.SetFileNaming(Naming(dir.Path(), fnNone));
  p.SetColumns(Names({"Pressure", "Temperature", "Conductivity"}).get());
  p.SetFileName(dir.File(QStringLiteral("DATA_000001.txt")));
  p.SetActiveFile(file.get());
  QStringList told;
  p.OnError = TOnRecordingError::Bind(&told, [&](TObject *, const QString &Message) { told << Message; });
  Feed(p, "1,18.0,52.0\r\n2,18.0,52.0\r\n");
  EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
  file.reset();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QStringLiteral("DATA_000001.ksd")) && told[0].contains(QStringLiteral("DATA_000001.txt")))
      << told[0].toStdString();
  Feed(p, "3,18.0,52.0\r\n");
  EXPECT_EQ(ReadAll(dir.File(QStringLiteral("DATA_000001.txt"))).count('\n'), 3);
}

namespace {
// A streaming instrument on the test clock: reading K ("1230.00,18.250,52.100" CR LF for K = 0) in
// its pieces, each with the pause before it (ms), the first one's after the reading before.
struct TStreamer {
  const char *Name;
  std::function<QList<std::pair<uint64_t, qsizetype>>(const QByteArray &)> Pieces; // pause, where it begins
  bool Fast = true; // its pauses are milliseconds: a rest held a few milliseconds waits longer
  static QByteArray Reading(int K) { return QByteArray::number(1230 + K) + ".00,18.250,52.100\r\n"; }
};

// The timed pieces of readings From..To-1, the first one from its byte At on, coming Pause ms
// after what came before.
QList<std::pair<uint64_t, QByteArray>> Stream(const TStreamer &S, int From, int To, qsizetype At, uint64_t Pause) {
  QList<std::pair<uint64_t, QByteArray>> out;
  for (int k = From; k < To; ++k) {
    const QByteArray r = TStreamer::Reading(k);
    const auto pieces = S.Pieces(r);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const qsizetype end = i + 1 < pieces.size() ? pieces[i + 1].second : r.size();
      const qsizetype from = k == From ? std::max(pieces[i].second, At) : pieces[i].second;
      if (from >= end) continue;
      out.append({out.isEmpty() ? Pause : pieces[i].first, r.mid(from, end - from)});
    }
  }
  return out;
}

// The pieces sent in turn, the clock moving a millisecond at a time and the recording's quiet
// watch looking at each; the bytes sent.
QByteArray Play(TManualClock &Clock, TksRecordingPacket &P, const QList<std::pair<uint64_t, QByteArray>> &Pieces) {
  QByteArray sent;
  for (const auto &[pause, bytes] : Pieces) {
    for (uint64_t t = 0; t < pause; ++t) {
      Clock.Advance(1);
      P.CheckQuiet();
    }
    TSourceLine::Last->Send(bytes);
    sent += bytes;
  }
  return sent;
}
} // namespace

// A recording that begins with its connection (Record from the command line), and one whose port
// is lost and connected again, while the instrument streams: the connection falls at every byte
// of a reading, whose rest comes at once, some milliseconds later (held by a driver or a device
// server), or after a heard quiet of seconds. No record is a reading the instrument did not send
// whole (the rest of a cut one, alone or glued to the line before the break); every whole reading
// after the cut one's end, or after a heard quiet, is recorded; the raw file keeps all that came
// (but the start of a line the break left unfinished, as before), and the log tells the first line
// after the connection that is no record. The wait for the first byte after a connection is no
// heard quiet, however fast the source's pace.
TEST(RecordingPacket, AfterAConnectionARecordIsAWholeReadingAndTheRawFileKeepsTheRest) {
  TClockScope clock;
  TDialogScope dialogs;
  const QString port = QStringLiteral("COM93");
  const TSourceLines lines(port);
  const auto whole = [](const QByteArray &) { return QList<std::pair<uint64_t, qsizetype>>{{2, 0}}; };
  const auto inFives = [](const QByteArray &R) {
    QList<std::pair<uint64_t, qsizetype>> r;
    for (qsizetype i = 0; i < R.size(); i += 5)
      r.append({i ? 1 : 2, i});
    return r;
  };
  // five bytes, 300 ms, the rest up to its CR, 300 ms, its LF; a reading a second
  const auto gauge = [](const QByteArray &R) {
    return QList<std::pair<uint64_t, qsizetype>>{{400, 0}, {300, 5}, {300, R.size() - 1}};
  };
  const TStreamer streamers[] = {
      {"whole lines, 500 a second", whole},
      {"lines in pieces", inFives},
      {"a gauge pausing inside readings", gauge, false},
  };
  QStringList told;
  TComponent listener;
  SystemEvents()->Add(&listener, TLogEvent::Bind(&listener, [&](TObject *, const QString &A, const QString &D) {
    told << A + QStringLiteral(": ") + D;
  }));
  constexpr int kLast = 24, kCut = 15; // the reading the Connect after the break falls in
  // when the rest comes after the connection; the last: after a heard quiet
  const uint64_t delays[] = {0, 3, 10, 30, 100, 300, TksCustomPacket::UnknownPaceQuietMs};
  for (const TStreamer &s : streamers)
    for (const bool reconnect : {false, true})
      for (qsizetype at = 0; at < TStreamer::Reading(kCut).size(); ++at)
        for (const uint64_t delay : delays) {
          const bool quiet = delay >= TksCustomPacket::UnknownPaceQuietMs;
          if (quiet && at) continue; // a cut reading's rest comes right after its start
          if (!s.Fast && delay && delay < 300) continue;
          SCOPED_TRACE(std::string(s.Name) + (reconnect ? ", connected again" : ", at its connection") +
                       ", cut at byte " + std::to_string(at) + ", " + std::to_string(delay) + " ms after it");
          TTempDir dir;
          TksInstrument inst;
          inst.SetPortName(port);
          inst.CharDelay = 0;
          ASSERT_TRUE(inst.Connect());
          auto file = std::make_unique<TksFile>(nullptr);
          file->SetFileName(dir.File("run.ksd"));
          for (const char *name : {"Line", "Temperature", "Conductivity"})
            file->AddColumn(QString::fromLatin1(name), ntFloat);
          file->Columns()->SetFormatType(ftDelimited);
          file->Columns()->SetDelimiters(QStringLiteral(","));
          TksRecordingPacket p;
          p.SetColumns(Names({"Line", "Temperature", "Conductivity"}).get());
          p.SetFileName(dir.File("run.txt"));
          p.SetActiveFile(file.get());
          p.SetInstrument(&inst); // nothing received since the connection
          QByteArray raw;
          QList<double> expected;
          int first = 0;
          if (reconnect) {
            // recording a while, then lost inside a reading; while unplugged the stream goes on
            raw += Play(*clock, p, Stream(s, 0, 10, 0, TksCustomPacket::UnknownPaceQuietMs));
            for (int k = 0; k < 10; ++k)
              expected << 1230 + k;
            if (at) Play(*clock, p, {{2, TStreamer::Reading(10).left(at)}});
            emit TSourceLine::Last->Lost(QStringLiteral("Resource temporarily unavailable"));
            ASSERT_FALSE(inst.Connected());
            clock->Advance(3000);
            ASSERT_TRUE(inst.Connect());
            first = kCut;
          }
          told.clear();
          raw += Play(*clock, p, Stream(s, first, kLast, at, delay));
          p.SetInstrument(nullptr); // the recording ends
          if (quiet) expected << 1230 + first;
          for (int k = first + 1; k < kLast; ++k)
            expected << 1230 + k;
          QList<double> got;
          for (int r = 0; r < file->DataCount(); ++r)
            got << file->GetValue(0, r);
          EXPECT_EQ(got, expected);
          p.Close();
          EXPECT_EQ(ReadAll(dir.File("run.txt")), raw) << "the raw file keeps what came";
          const QByteArray rest = TStreamer::Reading(first).mid(at).trimmed();
          EXPECT_EQ(told.size(), quiet || rest.isEmpty() ? 0 : 1) << told.join(u'|').toStdString();
          p.SetActiveFile(nullptr);
        }
  SystemEvents()->Remove(&listener);
}

namespace {
// A recording of the three-field readings on a test port, its data file's first column read back.
struct TPortRecording {
  TTempDir dir;
  TksInstrument inst;
  std::unique_ptr<TksFile> file = std::make_unique<TksFile>(nullptr);
  TksRecordingPacket p;
  explicit TPortRecording(const QString &Port) {
    inst.SetPortName(Port);
    inst.CharDelay = 0;
    file->SetFileName(dir.File("run.ksd"));
    for (const char *name : {"Line", "Temperature", "Conductivity"})
      file->AddColumn(QString::fromLatin1(name), ntFloat);
    file->Columns()->SetFormatType(ftDelimited);
    file->Columns()->SetDelimiters(QStringLiteral(","));
    p.SetColumns(Names({"Line", "Temperature", "Conductivity"}).get());
    p.SetFileName(dir.File("run.txt"));
    p.SetActiveFile(file.get());
  }
  ~TPortRecording() { p.SetActiveFile(nullptr); }
  QList<double> Records() const {
    QList<double> got;
    for (int r = 0; r < file->DataCount(); ++r)
      got << file->GetValue(0, r);
    return got;
  }
};
QList<double> Readings(int From, int To) {
  QList<double> r;
  for (int k = From; k < To; ++k)
    r << 1230 + k;
  return r;
}
} // namespace

// Record pressed on an instrument connected and silent, or with the connection: a reading that
// comes after a heard quiet longer than the unknown pace's is whole and recorded, however soon
// after Record it comes.
TEST(RecordingPacket, AFirstReadingAfterALongQuietIsRecorded) {
  TClockScope clock;
  TDialogScope dialogs;
  const QString port = QStringLiteral("COM95");
  const TSourceLines lines(port);
  const auto every = [](uint64_t Ms) {
    return [Ms](const QByteArray &) { return QList<std::pair<uint64_t, qsizetype>>{{Ms, 0}}; };
  };
  const TStreamer streamers[] = {{"a reading a second", every(1000)}, {"a reading every 5 s", every(5000)}};
  struct TCase {
    uint64_t silentBeforeRecord, firstAfterRecord;
  } const cases[] = {{0, 3000}, {60000, 3000}, {60000, 500}, {60000, 1}};
  for (const TStreamer &s : streamers)
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(s.Name) + ", silent " + std::to_string(c.silentBeforeRecord) + " ms, first after " +
                   std::to_string(c.firstAfterRecord) + " ms");
      TPortRecording r(port);
      ASSERT_TRUE(r.inst.Connect());
      clock->Advance(c.silentBeforeRecord);
      r.p.SetInstrument(&r.inst);
      Play(*clock, r.p, Stream(s, 0, 4, 0, c.firstAfterRecord));
      r.p.SetInstrument(nullptr);
      EXPECT_EQ(r.Records(), Readings(0, 4));
    }
}

// A recording goes on while the download wizard takes the instrument's line (the user agreed):
// the port closes under the recording, mid-line, and opens again when the download is over. That
// is a break as an unplug is: the start of the line the lending cut is never glued to what comes
// after it, and the first bytes after the port is back, the rest of some line, are no record.
TEST(RecordingPacket, APortLentToADownloadIsABreakForTheRecording) {
  TClockScope clock;
  TDialogScope dialogs;
  const QString port = QStringLiteral("COM96");
  const TSourceLines lines(port);
  const auto whole = [](const QByteArray &) { return QList<std::pair<uint64_t, qsizetype>>{{2, 0}}; };
  const TStreamer s{"whole lines, 500 a second", whole};
  for (const uint64_t delay : {uint64_t(0), uint64_t(3), uint64_t(100)}) {
    SCOPED_TRACE("the rest " + std::to_string(delay) + " ms after the port is back");
    TPortRecording r(port);
    ASSERT_TRUE(r.inst.Connect());
    r.p.SetInstrument(&r.inst);
    Play(*clock, r.p, Stream(s, 0, 10, 0, TksCustomPacket::UnknownPaceQuietMs));
    Play(*clock, r.p, {{2, TStreamer::Reading(10).left(9)}}); // "1240.00,1"
    ASSERT_TRUE(r.inst.LendPort());
    clock->Advance(5000); // the download; what the instrument writes meanwhile is not ours
    r.inst.TakeBackPort();
    ASSERT_TRUE(r.inst.Connected());
    Play(*clock, r.p, Stream(s, 15, 20, 5, delay)); // from the rest of reading 15
    r.p.SetInstrument(nullptr);
    EXPECT_EQ(r.Records(), Readings(0, 10) + Readings(16, 20));
  }
}
