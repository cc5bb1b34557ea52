#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
struct TExportFormatScope {
  TFormatSettings Saved;
  TExportFormatScope() {
    SaveFormatSettings(Saved);
    FormatSettings() = FormatSettingsGB();
    SetLocale(QString());
  }
  ~TExportFormatScope() { RestoreFormatSettings(Saved); }
};

QString Golden(const QString &Name) { return QStringLiteral(QUILLET_TEST_DATA "/export/") + Name; }

// A down and up cast: deepest at row 4 (3.6 m), one second a row from 2016-02-01 10:05:03.
std::unique_ptr<TksFile> Profile() {
  auto file = std::make_unique<TksFile>();
  file->SetFileName(QStringLiteral("/data/cast.ksd"));
  const struct {
    const char *Title, *Units;
    TNMEADataType Type;
  } columns[] = {{"Date/Time", "", ntDateTime},  {"Depth", "m", ntFloat},      {"Pressure", "dBar", ntFloat},
                 {"Temperature", "°C", ntFloat}, {"Salinity", "PSU", ntFloat}, {"Sound Velocity", "m/s", ntFloat},
                 {"Battery", "V", ntFloat}};
  for (const auto &c : columns)
    file->AddColumn(QString::fromUtf8(c.Title), c.Type, QString::fromUtf8(c.Units));
  const double rows[][6] = {
      {0.4, 0.40, 15.000, 35.000, 1506.000, 12.5}, {1.2, 1.21, 14.500, 35.010, 1504.512, 12.5},
      {1.6, 1.61, 14.000, 35.020, 1503.000, 12.4}, {2.5, 2.53, 13.500, 35.030, 1501.250, 12.4},
      {3.6, 3.63, 13.000, 35.040, 1499.875, 12.3}, {2.4, 2.42, 13.200, 35.030, 1500.500, 12.3},
      {1.5, 1.51, 13.600, 35.020, 1501.750, 12.3}, {0.6, 0.60, 14.100, 35.010, 1503.125, MissingDouble},
  };
  const TDateTime start = EncodeDateTime(2016, 2, 1, 10, 5, 3, 0);
  for (int r = 0; r < 8; ++r) {
    file->SetValue(0, r, start + r / 86400.0);
    for (int k = 0; k < 6; ++k)
      file->SetValue(k + 1, r, rows[r][k]);
  }
  TksHeaderStringList *h = file->Header();
  h->SetKey(vhInstrument, QStringLiteral("SVP"));
  h->SetKey(vhSerialNumber, QStringLiteral("12345"));
  h->SetKey(vhSamplingMode, QStringLiteral("Profile"));
  h->SetKey(vhBattery, QStringLiteral("12.5"));
  h->SetKey(vhPressureTare, QStringLiteral("10.1"));
  return file;
}

TksExportOptions Options() {
  TksExportOptions o;
  o.Cast.Start = 0;
  o.Cast.Interval = 1;
  o.Cast.Direction = ksCastBoth;
  o.Message = QStringLiteral("Harbour");
  o.Latitude = -33.865;
  o.Longitude = 151.209;
  o.Vessel = QStringLiteral("Tern");
  return o;
}

QStringList TextLines(const QByteArray &Bytes) {
  QStringList lines = QString::fromLatin1(Bytes).split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}
} // namespace

// Each golden file was written by hand from the format's layout for the profile above, exported
// from the surface down and back up in 1 m bins.
TEST(ksExport, EveryFormatMatchesItsGoldenFile) {
  TExportFormatScope format;
  TClockScope clock;
  clock->FNow = EncodeDateTime(2016, 2, 2, 9, 30, 0, 0);
  TTempDir dir;
  auto file = Profile();
  const struct {
    TksExportFormat Format;
    const char *Golden, *Written;
  } cases[] = {
      {ksExportNeptune, "cast.asvp", "cast.asvp"},
      {ksExportELAC, "cast.sva", "cast.sva"},
      {ksExportAMLcsv, "cast.csv", "cast.csv"},
      {ksExportHypack, "cast.vel", "cast.vel"},
      {ksExportReson, "cast.log", "cast.log"},
      {ksExportResonSimple, "cast_reson.svp", "cast_reson.svp"},
      {ksExportSonardyneSPI, "cast.ssp", "cast.ssp"},
      {ksExportSonardynePRO, "cast.pro", "cast.pro"},
      {ksExportCarisSVP, "cast_caris.svp", "cast_caris.svp"},
      {ksExportLumoSVP, "cast.txt", "cast.txt"},
  };
  for (const auto &c : cases) {
    const QString target = dir.File(QStringLiteral("cast.dat"));
    EXPECT_EQ(file->Export(target, c.Format, Options(), nullptr), 6) << c.Golden;
    const QByteArray golden = ReadAll(Golden(c.Golden));
    const QByteArray written = ReadAll(dir.File(c.Written));
    EXPECT_EQ(written, golden) << c.Golden;
    // Every format ends its lines with CR LF and has no bare LF.
    EXPECT_EQ(written.count("\n"), written.count("\r\n")) << c.Golden;
    QFile::remove(dir.File(c.Written));
  }
  // The settings in force are back.
  EXPECT_EQ(FormatSettings().ShortDateFormat, FormatSettingsGB().ShortDateFormat);
  EXPECT_EQ(DateMask, QStringLiteral("yyyy/mm/dd"));
}

// What the public readers of these formats expect.
TEST(ksExport, OutsideReadersRules) {
  const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
  auto numbers = [&](const QString &line, const QString &sep, int count) {
    const QStringList fields = line.split(sep);
    if (fields.size() != count) return false;
    for (const QString &f : fields)
      if (!number.match(f).hasMatch()) return false;
    return true;
  };
  // CARIS: "[SVP_VERSION_2]", the name, "Section yyyy-ddd hh:mm:ss" with signed D:M:S positions,
  // then depth and sound velocity pairs.
  const QStringList caris = TextLines(ReadAll(Golden("cast_caris.svp")));
  EXPECT_EQ(caris.value(0), "[SVP_VERSION_2]");
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^Section \\d{4}-\\d{1,3} \\d\\d:\\d\\d:\\d\\d -?\\d{1,3}:\\d\\d:\\d\\d "
                                        "-?\\d{1,3}:\\d\\d:\\d\\d$"))
          .match(caris.value(2))
          .hasMatch())
      << caris.value(2).toStdString();
  for (int i = 3; i < caris.size(); ++i)
    EXPECT_TRUE(numbers(caris[i].simplified(), " ", 2)) << caris[i].toStdString();
  // Sonardyne ".pro": five header lines, then depth, sound velocity, salinity and temperature.
  const QStringList pro = TextLines(ReadAll(Golden("cast.pro")));
  ASSERT_GT(pro.size(), 5);
  for (int i = 5; i < pro.size(); ++i)
    EXPECT_TRUE(numbers(pro[i], "\t", 4)) << pro[i].toStdString();
  EXPECT_FALSE(numbers(pro[4], "\t", 4));
  // Kongsberg ".asvp": one header of 14 blank-separated items whose count of points is the
  // number of lines that follow.
  const QStringList asvp = TextLines(ReadAll(Golden("cast.asvp")));
  const QStringList items = asvp.value(0).split(u' ');
  ASSERT_EQ(items.size(), 14);
  EXPECT_EQ(items[12].toInt(), asvp.size() - 1);
  for (int i = 1; i < asvp.size(); ++i)
    EXPECT_TRUE(numbers(asvp[i], " ", 2));
}

namespace {
// Depth and sound velocity rows (sound velocity 1500 + the row number).
std::unique_ptr<TksFile> Depths(std::initializer_list<double> Depths) {
  auto file = std::make_unique<TksFile>();
  file->SetFileName(QStringLiteral("/data/run.ksd"));
  file->AddColumn(QStringLiteral("Depth"), ntFloat, QStringLiteral("m"));
  file->AddColumn(QStringLiteral("Sound Velocity"), ntFloat, QStringLiteral("m/s"));
  int r = 0;
  for (double d : Depths) {
    file->SetValue(0, r, d);
    file->SetValue(1, r, 1500 + r);
    ++r;
  }
  return file;
}

TksExportOptions Cast(float Interval, TksCastDirection Direction, float Start = 0) {
  TksExportOptions o;
  o.Cast.Interval = Interval;
  o.Cast.Direction = Direction;
  o.Cast.Start = Start;
  return o;
}
} // namespace

TEST(ksExport, CastsAndBins) {
  TExportFormatScope format;
  TTempDir dir;
  const struct {
    std::initializer_list<double> Depths;
    float Interval;
    TksCastDirection Direction;
    int Result;
    const char *Lines;
  } cases[] = {
      // 1.5 and 2.5 both round to bin 2; the deepest row keeps its bin.
      {{0.4, 1.5, 2.5, 3.6}, 1, ksCastDown, 3, "0.000\t1500.000|2.000\t1501.500|4.000\t1503.000"},
      // No binning: every row as stored, in row order.
      {{0.4, 1.5, 1.2}, 0, ksCastBoth, 3, "0.400\t1500.000|1.500\t1501.000|1.200\t1502.000"},
      {{0.4, 1.5, 1.2}, 0, ksCastDown, 2, "0.400\t1500.000|1.500\t1501.000"},
      {{0.4, 1.5, 1.2}, 0, ksCastUp, 1, "1.200\t1502.000"},
      // Down, then up from deep to shallow.
      {{0.2, 1.1, 2.0, 1.2, 0.1},
       1,
       ksCastBoth,
       5,
       "0.000\t1500.000|1.000\t1501.000|2.000\t1502.000|1.000\t1503.000|0.000\t1504.000"},
      // Nothing comes up after the deepest row.
      {{0.5, 1.0, 2.0}, 1, ksCastUp, -1, nullptr},
  };
  for (const auto &c : cases) {
    auto file = Depths(c.Depths);
    const QString target = dir.File(QStringLiteral("run.ssp"));
    EXPECT_EQ(file->Export(target, ksExportSonardyneSPI, Cast(c.Interval, c.Direction), nullptr), c.Result);
    if (c.Lines)
      EXPECT_EQ(TextLines(ReadAll(target)).join(u'|'), c.Lines);
    else
      EXPECT_FALSE(QFileInfo::exists(target)) << "nothing to write touches no file";
    QFile::remove(target);
  }
}

TEST(ksExport, Targets) {
  TExportFormatScope format;
  TTempDir dir;
  auto file = Depths({0.5, 1.0});
  const TksExportOptions o = Cast(0, ksCastDown);
  // A folder takes the data file's name; another extension becomes the format's, and the two
  // ".svp" formats keep their own endings so that neither replaces the other.
  EXPECT_EQ(file->Export(dir.Path(), ksExportCarisSVP, o, nullptr), 2);
  EXPECT_TRUE(QFileInfo::exists(dir.File("run_caris.svp")));
  EXPECT_EQ(file->Export(dir.Path(), ksExportResonSimple, o, nullptr), 2);
  EXPECT_TRUE(QFileInfo::exists(dir.File("run_reson.svp")));
  EXPECT_FALSE(QFileInfo::exists(dir.File("Backup of run_caris.svp")));
  EXPECT_EQ(file->Export(dir.Path() + "/", ksExportNeptune, o, nullptr), 2);
  EXPECT_TRUE(QFileInfo::exists(dir.File("run.asvp")));
  EXPECT_EQ(file->Export(dir.File("x.dat"), ksExportCarisSVP, o, nullptr), 2);
  EXPECT_TRUE(QFileInfo::exists(dir.File("x_caris.svp")));
  EXPECT_EQ(file->Export(dir.File("x.svp"), ksExportCarisSVP, o, nullptr), 2);
  // An older export is kept as its backup.
  const QByteArray before = ReadAll(dir.File("x.svp"));
  ASSERT_NE(before, "<missing>");
  EXPECT_EQ(file->Export(dir.File("x.svp"), ksExportCarisSVP, o, nullptr), 2);
  EXPECT_EQ(ReadAll(dir.File("Backup of x.svp")), before);
  // A file being recorded is left alone.
  {
    TksFileStream recording(dir.File("rec.pro"), false);
    EXPECT_EQ(file->Export(dir.File("rec.pro"), ksExportSonardynePRO, o, nullptr), -1);
    EXPECT_EQ(QFileInfo(dir.File("rec.pro")).size(), 0);
  }
  // Several formats: one file each, the sum of their lines.
  TksExportFormatPaths paths;
  paths[ksExportNeptune] = dir.File("multi");
  paths[ksExportCarisSVP] = dir.File("multi");
  EXPECT_EQ(file->Export(TksExportFormats{ksExportNeptune, ksExportCarisSVP}, paths, o, nullptr), 4);
  EXPECT_TRUE(QFileInfo::exists(dir.File("multi.asvp")) && QFileInfo::exists(dir.File("multi_caris.svp")));
  EXPECT_EQ(file->Export(TksExportFormats{}, paths, o, nullptr), -1);
}

TEST(ksExport, ErrorsLeaveFilesAndSettingsAlone) {
  TExportFormatScope format;
  TTempDir dir;
  auto file = Depths({0.5, 1.0});
  TksFile empty;
  const struct {
    TksFile *File;
    QString Target;
    float Start;
    const char *Message;
  } cases[] = {
      {file.get(), QStringLiteral("cast.svp"), 0, "Directory not defined"},
      {file.get(), dir.File("missing/cast.svp"), 0, "Directory not found"},
      {&empty, dir.File("cast.svp"), 0, "No data to export"},
      {file.get(), dir.File("cast.svp"), 5, "No data found to export - all below cast start"},
  };
  for (const auto &c : cases) {
    const TFormatSettings before = FormatSettings();
    try {
      c.File->Export(c.Target, ksExportCarisSVP, Cast(0, ksCastDown, c.Start), nullptr);
      ADD_FAILURE() << c.Message;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.File("cast.svp")));
    EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
  }
}

TEST(ksExport, SeparatorsAndDateOrder) {
  TExportFormatScope format;
  TTempDir dir;
  auto file = Profile();
  TksExportOptions o = Options();
  o.Cast.Interval = 0;
  o.Cast.Direction = ksCastDown;
  o.DecimalSeparator = u',';
  o.DateSeparator = u'-';
  o.DateOrder = u'D';
  // A decimal comma would split the values of a comma-separated file: "." is used instead.
  EXPECT_EQ(file->Export(dir.File("c.csv"), ksExportAMLcsv, o, nullptr), 5);
  EXPECT_EQ(TextLines(ReadAll(dir.File("c.csv"))).value(3), "01-02-2016 10:05:03,0.400,15.000,1506.000,12.500");
  // The same comma with a TAB delimiter is the decimal separator.
  EXPECT_EQ(file->Export(dir.File("c.ssp"), ksExportSonardyneSPI, o, nullptr), 5);
  EXPECT_EQ(TextLines(ReadAll(dir.File("c.ssp"))).value(0), "0,400\t1506,000");
  // The Reson time line: milliseconds with at least two digits.
  file->SetValue(0, 0, EncodeDateTime(2016, 2, 1, 12, 0, 5, 7));
  EXPECT_EQ(file->Export(dir.File("c.log"), ksExportReson, o, nullptr), 5);
  EXPECT_EQ(TextLines(ReadAll(dir.File("c.log"))).value(4), "12:00:05:07");
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
}

// The native export is a data file of its own: it loads back with the same columns, header and
// the binned values, time first.
TEST(ksExport, NativeFormatLoadsBack) {
  TExportFormatScope format;
  TTempDir dir;
  auto file = Profile();
  ASSERT_EQ(file->Export(dir.File("bins.ksd"), ksExportKestrane, Options(), nullptr), 6);
  TksFile back;
  ASSERT_GT(back.LoadFromFile(dir.File("bins.ksd")), 0);
  ASSERT_EQ(back.DataCount(), 6);
  ASSERT_GE(back.Columns()->Count(), file->Columns()->Count()); // loading adds derived columns
  for (int k = 0; k < file->Columns()->Count(); ++k)
    EXPECT_EQ(back.Columns()->Items(k)->Title(), file->Columns()->Items(k)->Title());
  EXPECT_EQ(back.Header()->GetKey(vhSerialNumber), "12345");
  const int depth = back.Columns()->IndexOfName("Depth");
  const double depths[] = {0, 1, 2, 4, 2, 1}; // 2.5 m rounds to the 2 m bin
  for (int r = 0; r < 6; ++r)
    EXPECT_DOUBLE_EQ(back.GetValue(depth, r), depths[r]) << r;
  // The first bin holds row 0 only: its time and temperature.
  EXPECT_NEAR(back.GetValue(0, 0), EncodeDateTime(2016, 2, 1, 10, 5, 3, 0), 1e-8);
  EXPECT_DOUBLE_EQ(back.GetValue(back.Columns()->IndexOfName("Temperature"), 0), 15.0);
}

// Under a decimal comma every format writes what it writes under "." with the comma in its
// numbers, except where its own locale or its comma delimiter fixes ".". The Reson position
// keeps its minutes' decimals and ELAC's constants stay numbers.
TEST(ksExport, EveryFormatUnderADecimalComma) {
  TExportFormatScope format;
  TClockScope clock;
  clock->FNow = EncodeDateTime(2016, 2, 2, 9, 30, 0, 0);
  TTempDir dir;
  auto file = Profile();
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ThousandSeparator = u'.';
  const QRegularExpression point(QStringLiteral("(\\d)\\.(\\d)"));
  const QStringList goldens{"cast.asvp",      "cast.sva", "cast.csv", "cast.vel",       "cast.log",
                            "cast_reson.svp", "cast.ssp", "cast.pro", "cast_caris.svp", "cast.txt"};
  for (int f = ksExportNeptune; f <= ksExportLumoSVP; ++f) {
    const auto Format = TksExportFormat(f);
    const QString name = goldens[f - 1];
    ASSERT_EQ(file->Export(dir.File("cast.dat"), Format, Options(), nullptr), 6) << name.toStdString();
    QStringList want = TextLines(ReadAll(Golden(name)));
    const bool fixed = !ExportPresets[size_t(Format)].Locale.isEmpty() || Format == ksExportAMLcsv;
    for (QString &line : want) {
      if (!fixed && (!line.startsWith(u'#') || line.startsWith("#Time_Stamp")))
        line.replace(point, QStringLiteral("\\1,\\2"));
    }
    EXPECT_EQ(TextLines(ReadAll(dir.File(name))), want) << name.toStdString();
    QFile::remove(dir.File(name));
  }
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
}

// The export's name never is its source's, nor a raw download's side file (its per-file log,
// header file, the session's "Download.log" and "Header.txt"): it takes "_export" instead.
TEST(ksExport, NeverReplacesItsSourceOrARawDownloadsSideFiles) {
  TExportFormatScope format;
  const struct {
    const char *Source;
    QStringList Beside; // files already in the folder, which must stay as they are
    TksExportFormat Format;
    const char *Written;
  } cases[] = {
      {"cast.ksd", {"cast.ksd"}, ksExportKestrane, "cast_export.ksd"},
      {"cast.csv", {"cast.csv"}, ksExportAMLcsv, "cast_export.csv"},
      {"tide.bin", {"tide.bin", "tide.log"}, ksExportReson, "tide_export.log"},
      {"tide.bin", {"tide.bin"}, ksExportReson, "tide_export.log"},         // the log the next load writes
      {"st.ksd", {"st_003.bin", "st.log"}, ksExportReson, "st_export.log"}, // a log downloads inherit
      {"Download.ksd", {"a.bin", "Download.log"}, ksExportReson, "Download_export.log"},
      {"Header.ksd", {"a.bin", "Header.txt"}, ksExportLumoSVP, "Header_export.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Source);
    TTempDir dir;
    for (const QString &b : c.Beside)
      WriteAll(dir.File(b), "keep " + b.toUtf8());
    auto file = Profile();
    file->SetFileName(dir.File(c.Source));
    for (int twice = 0; twice < 2; ++twice)
      EXPECT_EQ(file->Export(dir.Path(), c.Format, Options(), nullptr), 6);
    for (const QString &b : c.Beside)
      EXPECT_EQ(ReadAll(dir.File(b)), "keep " + b.toUtf8()) << b.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.File(c.Written)));
  }
  // A file that has no name gives a visible one.
  TTempDir dir;
  auto file = Profile();
  file->SetFileName(QString());
  EXPECT_EQ(file->Export(dir.Path(), ksExportNeptune, Options(), nullptr), 6);
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Untitled.asvp"});
}

// Titles and values in the same order: the native export loads back equal wherever the time
// column is, and without one.
TEST(ksExport, NativeExportLoadsBackWhereverTheTimeIs) {
  TExportFormatScope format;
  const TDateTime start = EncodeDateTime(2024, 5, 17, 8, 30, 0, 0);
  const std::vector<std::vector<QString>> orders{
      {"Date/Time", "Depth", "Sound Velocity"},
      {"Depth", "Date/Time", "Sound Velocity"},
      {"Depth", "Sound Velocity"},
  };
  for (const auto &order : orders) {
    SCOPED_TRACE(QStringList(order.begin(), order.end()).join(",").toStdString());
    TTempDir dir;
    TksFile file;
    file.SetFileName(dir.File("src.ksd"));
    for (const QString &t : order)
      file.AddColumn(t, t == "Date/Time" ? ntDateTime : ntFloat, t == "Depth" ? "m" : "");
    auto set = [&](const QString &Title, int Row, double Value) {
      const int k = file.Columns()->IndexOfName(Title);
      if (k >= 0) file.SetValue(k, Row, Value);
    };
    for (int r = 0; r < 3; ++r) {
      set("Date/Time", r, start + r / 86400.0);
      set("Depth", r, 1 + r);
      set("Sound Velocity", r, 1500.5 + r);
    }
    ASSERT_EQ(file.Export(dir.File("out.ksd"), ksExportKestrane, Cast(0, ksCastBoth), nullptr), 3);
    TksFile back;
    ASSERT_GT(back.LoadFromFile(dir.File("out.ksd")), 0);
    ASSERT_EQ(back.DataCount(), 3);
    for (const QString &title : order)
      EXPECT_GE(back.Columns()->IndexOfName(title), 0) << title.toStdString();
    for (int r = 0; r < 3; ++r) {
      EXPECT_DOUBLE_EQ(back.GetValueByName("Depth", r), 1 + r);
      EXPECT_DOUBLE_EQ(back.GetValueByName("Sound Velocity", r), 1500.5 + r);
      if (file.Columns()->IndexOfName("Date/Time") >= 0) {
        EXPECT_NEAR(back.GetValueByName("Date/Time", r), start + r / 86400.0, 1e-8);
      }
    }
  }
}

// A depth spike makes one bin of its own, not billions of empty ones.
TEST(ksExport, ADepthSpikeMakesOneBin) {
  TExportFormatScope format;
  TTempDir dir;
  for (double spike : {1e8, 1e12, 1e30}) {
    auto file = Depths({0.4, spike, 1.0});
    ASSERT_EQ(file->Export(dir.File("s.ssp"), ksExportSonardyneSPI, Cast(1, ksCastBoth), nullptr), 3) << spike;
    const QStringList lines = TextLines(ReadAll(dir.File("s.ssp")));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "0.000\t1500.000");
    EXPECT_EQ(float(lines[1].split(u'\t')[0].toDouble()), float(spike)) << spike;
    EXPECT_EQ(lines[2], "1.000\t1502.000");
  }
}

// A cast whose records carry no time: its headers take the header's time stamp where the file
// has one, else leave the date empty; no format writes a date made of nothing (1810, 1899, 2010),
// and no row carries an invented time.
TEST(ksExport, ACastWithoutRecordTimesGetsNoInventedDate) {
  TExportFormatScope format;
  TClockScope clock;
  clock->FNow = EncodeDateTime(2026, 12, 15, 9, 30, 0, 0);
  TTempDir dir;
  auto file = Profile();
  for (int r = 0; r < file->DataCount(); ++r)
    file->SetValue(0, r, MissingDouble);
  TksExportOptions o = Options();
  o.Cast.Interval = 0;
  o.Cast.Direction = ksCastDown;
  const struct {
    TksExportFormat Format;
    const char *Name;
    int Line;                        // the header line that carries the date
    const char *Unknown, *Stamped;   // that line without a time, and with the header's
  } cases[] = {
      {ksExportCarisSVP, "c_caris.svp", 2, "Section  -033:51:54 151:12:32", "Section 2026-348 10:05:03 -033:51:54 151:12:32"},
      {ksExportReson, "c.log", 0, "Date . . . . . : ", "Date . . . . . : 14 Dec 26"},
      {ksExportHypack, "c.vel", 0, "FTP NEW 3 -33.865 151.209 ", "FTP NEW 3 -33.865 151.209 10:05:03 12/14/2026"},
      {ksExportSonardynePRO, "c.pro", 1, "Date: ", "Date: 14/12/2026"},
      {ksExportLumoSVP, "c.txt", 0, "Now: ", "Now: 14/12/2026 10:05:03"},
      {ksExportNeptune, "c.asvp", 0, "( SoundVelocity 1.00 12345 202612150930 -33.865 151.209 1000   Harbour P 5 )",
       "( SoundVelocity 1.00 12345 202612150930 -33.865 151.209 1000 202612141005  Harbour P 5 )"},
      {ksExportAMLcsv, "c.csv", 3, ",0.400,15.000,1506.000,12.500", ",0.400,15.000,1506.000,12.500"},
  };
  for (const bool stamped : {false, true}) {
    if (stamped) file->Header()->SetKey(vhTimeStamp, QStringLiteral("14/12/2026 10:05:03"));
    for (const auto &c : cases) {
      ASSERT_GT(file->Export(dir.File(c.Name), c.Format, o, nullptr), 0) << c.Name;
      const QString text = QString::fromLatin1(ReadAll(dir.File(c.Name)));
      EXPECT_EQ(TextLines(text.toLatin1()).value(c.Line), QString::fromLatin1(stamped ? c.Stamped : c.Unknown))
          << c.Name << " stamped " << stamped;
      for (const char *invented : {"1899", "1810", "Apr 10", "00:00:00"})
        EXPECT_FALSE(text.contains(QLatin1String(invented))) << c.Name << ": " << invented;
    }
  }
  // The Reson time line of a record without a time is empty, not midnight.
  ASSERT_GT(file->Export(dir.File("r.log"), ksExportReson, o, nullptr), 0);
  EXPECT_EQ(TextLines(ReadAll(dir.File("r.log"))).value(4), QString());
}
