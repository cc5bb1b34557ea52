#include "DateUtils.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
struct TFormatScope {
  TFormatSettings Saved;
  TFormatScope() {
    SaveFormatSettings(Saved);
    FormatSettings() = FormatSettingsGB();
    SetLocale(QString());
  }
  ~TFormatScope() { RestoreFormatSettings(Saved); }
};

QByteArray ReadAll(const QString &FileName) {
  QFile f(FileName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString Golden(const QString &Name) { return QStringLiteral(QUILLET_TEST_DATA "/export/") + Name; }

// A down and up cast: deepest at row 4 (3.6 m), one second a row from 2016-02-01 10:05:03.
std::unique_ptr<TksFile> Profile() {
  auto file = std::make_unique<TksFile>();
  file->SetFileName(QStringLiteral("/data/cast.ksd"));
  const struct {
    const char *Title, *Units;
    TNMEADataType Type;
  } columns[] = {{"Date/Time", "", ntDateTime},  {"Depth", "m", ntFloat},         {"Pressure", "dBar", ntFloat},
                 {"Temperature", "°C", ntFloat}, {"Salinity", "PSU", ntFloat},    {"Sound Velocity", "m/s", ntFloat},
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

QStringList Lines(const QByteArray &Bytes) {
  QStringList lines = QString::fromLatin1(Bytes).split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}
} // namespace

// Each golden file was written by hand from the format's layout for the profile above, exported
// from the surface down and back up in 1 m bins.
TEST(ksExport, EveryFormatMatchesItsGoldenFile) {
  TFormatScope format;
  TClockScope clock;
  clock->FNow = EncodeDateTime(2016, 2, 2, 9, 30, 0, 0);
  TTempDir dir;
  auto file = Profile();
  const struct {
    TksExportFormat Format;
    const char *Golden, *Written;
  } cases[] = {
      {ksExportNeptune, "cast.asvp", "cast.asvp"},      {ksExportELAC, "cast.sva", "cast.sva"},
      {ksExportAMLcsv, "cast.csv", "cast.csv"},         {ksExportHypack, "cast.vel", "cast.vel"},
      {ksExportReson, "cast.log", "cast.log"},          {ksExportResonSimple, "cast_reson.svp", "cast.svp"},
      {ksExportSonardyneSPI, "cast.ssp", "cast.ssp"},   {ksExportSonardynePRO, "cast.pro", "cast.pro"},
      {ksExportCarisSVP, "cast_caris.svp", "cast.svp"}, {ksExportLumoSVP, "cast.txt", "cast.txt"},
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
  const QStringList caris = Lines(ReadAll(Golden("cast_caris.svp")));
  EXPECT_EQ(caris.value(0), "[SVP_VERSION_2]");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Section \\d{4}-\\d{1,3} \\d\\d:\\d\\d:\\d\\d -?\\d{1,3}:\\d\\d:\\d\\d "
                                                "-?\\d{1,3}:\\d\\d:\\d\\d$"))
                  .match(caris.value(2))
                  .hasMatch())
      << caris.value(2).toStdString();
  for (int i = 3; i < caris.size(); ++i)
    EXPECT_TRUE(numbers(caris[i].simplified(), " ", 2)) << caris[i].toStdString();
  // Sonardyne ".pro": five header lines, then depth, sound velocity, salinity and temperature.
  const QStringList pro = Lines(ReadAll(Golden("cast.pro")));
  ASSERT_GT(pro.size(), 5);
  for (int i = 5; i < pro.size(); ++i)
    EXPECT_TRUE(numbers(pro[i], "\t", 4)) << pro[i].toStdString();
  EXPECT_FALSE(numbers(pro[4], "\t", 4));
  // Kongsberg ".asvp": one header of 14 blank-separated items whose count of points is the
  // number of lines that follow.
  const QStringList asvp = Lines(ReadAll(Golden("cast.asvp")));
  const QStringList items = asvp.value(0).split(u' ');
  ASSERT_EQ(items.size(), 14);
  EXPECT_EQ(items[12].toInt(), asvp.size() - 1);
  for (int i = 1; i < asvp.size(); ++i)
    EXPECT_TRUE(numbers(asvp[i], " ", 2));
}
