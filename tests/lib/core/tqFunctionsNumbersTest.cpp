// Coordinate records, geodetic formats and number text.
#include "SysUtils.h"
#include "TestSupport.h"
#include "tqFunctions.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Checks coordinate and range records, degree–minute–second conversion, geodetic text formatting
// and parsing, number token extraction, number and byte-size formatting, and partial integer
// sorting. Each test starts from the GB format settings installed by SetUp and gets back the
// previous settings in TearDown, so a test can change the separators without affecting the next
// one. The geodetic tests go in three stages: fixed cases, then a round trip of every picture over
// a grid of hard values under both decimal separators, then an optional comparison against an
// external converter's output for the same points.
class NumberFunctions : public ::testing::Test {
protected:
  // The GB settings fix the dot decimal separator and comma thousands separator that the expected
  // strings assume, whatever the machine's locale.
  void SetUp() override { FormatSettings() = FormatSettingsGB(); }
  void TearDown() override { FormatSettings() = FSaved; }
  // Initialised when the fixture is constructed, before SetUp runs, so it holds the settings that
  // were in force before the test.
  TFormatSettings FSaved = FormatSettings();
};

// Passed as the decimal or thousands argument.
constexpr QChar Cur = QChar(0); // take the current separator

} // namespace

TEST_F(NumberFunctions, Records) {
  const double M = MissingDouble;
  // Equality allows a tiny tolerance: a difference of 1e-13 counts as equal, but 0.001 does not.
  EXPECT_TRUE((TPointRec{1, 2}.Equals(1 + 1e-13, 2)));
  EXPECT_FALSE((TPointRec{1, 2}.Equals(1, 2.001)));
  // A missing coordinate never compares equal, not even to another missing one.
  EXPECT_FALSE((TPointRec{M, M}.Equals(TPointRec{M, M})));
  EXPECT_FALSE((TPointRec{1, M}.Equals(1, M)));

  TCoordRec c(1, 2, 3);
  c.Point().Y = 5; // the same storage as Y
  EXPECT_EQ(c.Y, 5);
  c.SetPoint(TPointRec{7, 8});
  EXPECT_TRUE(c.Equals(7, 8, 3));
  // A missing Z on one side is enough to make the records unequal.
  EXPECT_FALSE(c.Equals(TCoordRec(7, 8, M)));
  EXPECT_FALSE(TCoordRec(M, 1, 1).Equals(TCoordRec(M, 1, 1)));

  TRangeRec r;
  // Clear leaves both bounds missing.
  r.Clear();
  EXPECT_TRUE(r.Equals(TRangeRec{M, M}));
  for (double v : {5.0, -3.0, M, 12.0, 4.0})
    r.Add(v); // the missing value is no bound
  // The first non-missing value starts the range and each later one widens it.
  EXPECT_EQ(r.Min, -3);
  EXPECT_EQ(r.Max, 12);
  // Reset collapses the range to a single point at the given value.
  r.Reset(2);
  EXPECT_TRUE(r.Equals(TRangeRec{2, 2}));

  // Scale moves each bound outward by (Factor - 1) times the width. For 10..20 (width 10), a
  // factor of 2 moves each bound out by 10 to give 0..30. A factor of 0.75 moves each bound in by
  // 2.5 to give 12.5..17.5, and 0.5 makes both bounds meet at 15. A missing factor leaves the
  // range as it is, and a missing bound stays missing under both Scale and Offset.
  const TRangeRec ten{10, 20};
  const struct {
    const char *Name;
    TRangeRec Got, Want;
  } cases[] = {
      {"scale 2", ten.Scale(2), {0, 30}},
      {"scale 1 orders", TRangeRec{20, 10}.Scale(1), {10, 20}},
      {"scale 0.75", ten.Scale(0.75), {12.5, 17.5}},
      {"scale 0.5 is a point", ten.Scale(0.5), {15, 15}},
      {"scale missing", ten.Scale(M), ten},
      {"scale of cleared", TRangeRec{M, 5}.Scale(2), {M, 5}},
      {"offset", ten.Offset(-5), {5, 15}},
      {"offset missing", ten.Offset(M), {M, M}},
      {"offset half missing", TRangeRec{M, 20}.Offset(1), {M, 21}},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(c.Got.Equals(c.Want)) << c.Name << ": " << c.Got.Min << ".." << c.Got.Max;

  // The arguments are the X to evaluate, then (X1, Y1) and (X2, Y2). Values past X2 extrapolate
  // (20 gives 200), and equal X1 and X2 give the mean of Y1 and Y2: (1 + 7) / 2 = 4.
  EXPECT_EQ(Interpolate(5, 0, 0, 10, 100), 50);
  EXPECT_EQ(Interpolate(5, 3, 1, 3, 7), 4);
  EXPECT_EQ(Interpolate(20, 0, 0, 10, 100), 200);
  EXPECT_EQ(MakeBoundsRect(10, 20, 30, 40), QRect(10, 20, 30, 40));
  EXPECT_EQ(MakeBoundsRect(10, 20, 30, 40).x() + MakeBoundsRect(10, 20, 30, 40).width(), 40);

  // 12 + 30/60 + 36/3600 = 12 + 0.5 + 0.01 = 12.51; any missing part makes the result missing.
  EXPECT_DOUBLE_EQ(DMSToDegrees(12, 30, 36), 12.51);
  EXPECT_EQ(DMSToDegrees(12, M, 0), M);
  int d, m, sign;
  double s;
  // The parts are returned as magnitudes, and the sign is reported on its own.
  DegreesToDMS(-12.51, d, m, s, sign);
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(d, 12);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(s, 36, 1e-9);
  // Negative zero gives sign 0, not -1.
  DegreesToDMS(-0.0, d, m, s, sign);
  EXPECT_EQ(sign, 0);
}

TEST_F(NumberFunctions, FormatGeodetic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double Value;
    const char *Format;
    const char *Want;
  } cases[] = {
      {-12.5, "DD MM.MMM", "-12 30.000"},
      {-12.5, "DD\u00b0MM.MMM'N", "12\u00b030.000'S"},
      {-12.5, "DDD.DDDW", "012.500W"},
      {12.5, "dd mm.mm e", "12 30.00 E"},
      {-12.5, "+DD MM", "-12 30"},
      {12.5, "\u00b1DD MM", "+12 30"},
      {50.999999, "DD MM.MM", "51 00.00"},
      {12.99999, "DD MM SS.S", "13 00 00.0"}, // seconds carry through the minutes into degrees
      {-179.9999999, "DDD MM SS.SSE", "180 00 00.00W"},
      // the last unit written is rounded to what it shows, carrying 60 on (0.5' is 29.999...")
      {12.99999, "DD MM SS", "13 00 00"},
      {-(22 + 0.5 / 60), "DDD:MM:SS", "-022:00:30"},
      {22 + 0.5 / 60, "DDD:MM:SS", "022:00:30"},
      {12 + 29.5 / 3600, "DD MM SS", "12 00 30"},
      {12 + 29.4 / 3600, "DD MM SS", "12 00 29"},
      {-12.99999, "DD MM", "-13 00"},
      {29.6 / 60, "MMM", "030"},
      {0.5, "MMM", "030"},
      {12.5, "MM", "750"},
      {12.5, "SSSSSS", "045000"},
      {12.5, "DD", "13"},
      {12.49, "DD", "12"},
      {7, "DDD", "007"},
      {-0.0, "DD MM.MMN", "00 00.00N"},
      {-0.0, "+DD", "+00"},
      {0.0000001, "DD MM SS.SS N", "00 00 00.00 N"},
      {-0.0000001, "DD MM SS.SS", "-00 00 00.00"},
      {12.5, "%.3f", "12.500"},
      {12.5, "%M", "750"},
      {12.5, "%S", "45000"},
      {12.5, "%s", "45000"},
      {0.00001, "%d", "1E-5"},
      {12.6, "%d", "12.6"},
      {12.6, "%.0d", "13"},
      {-12.6, "%.0d", "-13"}, // rounds like the positive value
      {12.5, "%x", "D"},
      {MissingDouble, "DD MM", ""},
      {12.5, "", "12.5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatGeodetic(c.Value, c.Format), c.Want) << c.Value << " " << c.Format;

  // An unknown conversion, a lone %, NaN or infinity each raise EConvertError, and the message
  // names the picture.
  for (const auto &[value, format] : {std::pair{12.5, "%p"}, {12.5, "%"}, {nan, "DD MM"}, {INFINITY, "%.0d"}}) {
    try {
      FormatGeodetic(value, format);
      ADD_FAILURE() << format << " did not raise";
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Incorrect Geodetic Format: ") + format);
    }
  }

  // A picture's "." marks its decimals under a decimal comma too (the minutes are not written
  // twice); the text takes the separator in force.
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ThousandSeparator = u'.';
  // 33 degrees, then 0.865 × 60 = 51.9 minutes, written with the comma; the minus becomes S.
  EXPECT_EQ(FormatGeodetic(-33.865, "DDMM.MN"), "3351,9S");
  // 0.125 × 60 = 7.5 minutes after the three-digit degrees 004.
  EXPECT_EQ(FormatGeodetic(-4.125, "DDDMM.ME"), "00407,5W");
  EXPECT_EQ(FormatGeodetic(12.5, "DD MM,MM"), "12 30,00");
}

TEST_F(NumberFunctions, ParseGeodetic) {
  const double M = MissingDouble;
  const struct {
    const char *Text;
    int FirstUnit;
    double Want;
  } cases[] = {
      {"12\u00b030.5'N", 0, 12 + 30.5 / 60},
      {"12 30 30 W", 0, -(12 + 30.5 / 60)},
      {"12\u00b030'30\"N", 0, 12 + 30.5 / 60},
      {"12\u00b030'.5", 0, 12 + 30.5 / 60},
      {"12\u00b030'15\".5 e", 1, 12 + 30 / 60.0 + 15.5 / 3600},
      {"S 12.5", 0, -12.5},
      {"  12,5E  ", 0, 12.5},
      {"-10 30", 0, -10.5},
      {"-0 30", 0, -0.5},
      {"10 30 S", 0, -10.5},
      {"-10 30 S", 0, -10.5}, // a minus and "S" do not cancel out
      {"12 30 45 99", 0, 12 + 30 / 60.0 + 45 / 3600.0},
      {"30", 4, 0.5},
      {"30 30", 4, 30.5 / 60},
      {"1800", 5, 0.5},
      {"abc", 0, M},
      {"", 0, M},
      {"N", 0, M},
      {"12 30 X", 0, M},
      {"12-30", 0, M},
      {"1E-5", 0, 1e-5}, // as "%d" writes small values
      {"-6E-6 S", 4, -1e-7},
  };
  for (const auto &c : cases)
    EXPECT_NEAR(GeodeticToFloat(c.Text, c.FirstUnit), c.Want, 1e-12) << c.Text;

  // The default is returned when the text cannot be read.
  EXPECT_EQ(GeodeticToFloatDef("junk", 0, 99), 99);
  // A very long run of digits, fullwidth digits, control characters, repeated unit marks and an
  // overflowing exponent.
  const QString malformed[] = {QString(10000, u'1'), QString::fromUtf8("\uff11\uff12"), QStringLiteral("\x01\x02"),
                               QString::fromUtf8("12\u00b0\u00b0\u00b0''\"\"N"), QStringLiteral("1e999")};
  for (const QString &t : malformed) {
    double v = 42;
    const bool ok = ParseGeodetic(v, t, 0);
    // Either the parse succeeds with a finite value, or it fails and leaves the output untouched
    // at 42.
    EXPECT_TRUE(ok ? std::isfinite(v) : v == 42) << t.left(20).toStdString();
  }
}

namespace {

// One picture for the round trip: the unit its first number is parsed in, and the allowed error in
// degrees.
struct TGeoFormat {
  const char *Picture;
  int FirstUnit;
  double Resolution; // degrees per unit of the last digit
};

// The % forms write the full value, so only floating-point error (1e-12) is allowed.
const TGeoFormat GeoFormats[] = {
    {"DD.DDDDDD", 0, 1e-6},
    {"DD MM.MMMM", 0, 1e-4 / 60},
    {"DD MM SS.SS", 0, 0.01 / 3600},
    {"DD\u00b0MM'SS.SS\"N", 0, 0.01 / 3600},
    {"DDD\u00b0MM.MMM'E", 0, 1e-3 / 60},
    {"+DDD MM SS.S", 0, 0.1 / 3600},
    {"N DD MM SS.SSS", 0, 1e-3 / 3600},
    {"DD MM SS", 0, 1.0 / 3600},
    {"DD MM", 0, 1.0 / 60},
    {"MM.MMMM", 4, 1e-4 / 60},
    {"SS.S", 5, 0.1 / 3600},
    {"%.6f", 0, 1e-6},
    {"%d", 0, 1e-12},
    {"%M", 4, 1e-12},
    {"%S", 5, 1e-12},
};

std::vector<double> GeoGrid() {
  // The grid holds the poles and the date line, both zeros, values just below a unit boundary so
  // that rounding must carry, tiny magnitudes, and a repeating decimal. A sweep every 3.217
  // degrees from -180 adds 112 more values.
  std::vector<double> v = {90,
                           -90,
                           180,
                           -180,
                           0,
                           -0.0,
                           179.9999999,
                           -179.9999999,
                           50.999999,
                           -50.999999,
                           12.99999999,
                           89.99999999,
                           0.0000001,
                           -0.0000001,
                           10.0 / 3,
                           45 + 59.9999 / 3600,
                           -(45 + 59.99999 / 60)};
  for (double x = -180; x <= 180; x += 3.217)
    v.push_back(x);
  return v;
}

// Minutes and seconds fields, after the first number, must stay below 60.
bool NoFieldReachesSixty(const QString &Text) {
  // Matches digits with an optional fraction after either separator, so "59,99" and "59.99" are
  // each one match.
  static const QRegularExpression number(QStringLiteral("\\d+(?:[.,]\\d+)?"));
  auto it = number.globalMatch(Text);
  // The first number is the degrees field, which may be 60 or more, so it is skipped.
  if (it.hasNext()) it.next();
  while (it.hasNext()) {
    QString n = it.next().captured();
    n.replace(u',', u'.');
    if (n.toDouble() >= 60) return false;
  }
  return true;
}

} // namespace

TEST_F(NumberFunctions, GeodeticRoundTripsEveryFormat) {
  for (QChar dec : {QChar(u'.'), QChar(u',')}) {
    FormatSettings().DecimalSeparator = dec;
    // The thousands separator is set to the other character so that it never clashes with the
    // decimal one.
    FormatSettings().ThousandSeparator = dec == u'.' ? QChar(u',') : QChar(u'.');
    for (const TGeoFormat &f : GeoFormats) {
      QString picture = QString::fromUtf8(f.Picture);
      // A picture's "." follows the separator under test; % pictures keep theirs.
      if (!picture.contains(u'%')) picture.replace(u'.', dec);
      // The 60 limit is checked only when at least two of D, M and S appear, because a single-unit
      // picture such as "MM.MMMM" writes the whole value and may exceed 60.
      const bool multiUnit =
          !picture.contains(u'%') &&
          int(picture.contains(u'D')) + int(picture.contains(u'M')) + int(picture.contains(u'S')) >= 2;
      for (double v : GeoGrid()) {
        const QString text = FormatGeodetic(v, picture);
        // The sentinel makes a parse that reports success without writing the value show up as a
        // large error.
        double back = -1e9;
        ASSERT_TRUE(ParseGeodetic(back, text, f.FirstUnit)) << text.toStdString();
        // The allowed error is one step of the last digit plus 1e-9 for floating-point error.
        EXPECT_NEAR(back, v, f.Resolution + 1e-9) << v << " " << picture.toStdString() << " -> " << text.toStdString();
        if (multiUnit) {
          EXPECT_TRUE(NoFieldReachesSixty(text)) << text.toStdString();
        }
      }
    }
  }
}

TEST_F(NumberFunctions, GeodeticMatchesGeoConvert) {
  const QString program = QStringLiteral("/usr/bin/GeoConvert");
  // The comparison needs the external program, so the test is skipped where it is absent.
  if (!QFile::exists(program)) GTEST_SKIP() << "GeoConvert is not installed";

  // A fixed seed gives the same random points on every run.
  std::mt19937 random(20210506);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  // Extreme points and points prone to carrying come before the 200 random ones.
  std::vector<std::pair<double, double>> points = {
      {90, 180}, {-90, -180}, {50.999999, 179.9999999}, {-0.0000001, -0.0000001}, {12.99999, -12.99999}, {45, 0}};
  for (int i = 0; i < 200; ++i)
    points.emplace_back(lat(random), lon(random));

  // GeoConvert's precision and the pictures that write the same text.
  const struct {
    const char *Precision, *Lat, *Lon;
  } formats[] = {{"-4", "DD.DN", "DDD.DE"},
                 {"-2", "DD:MM.MN", "DDD:MM.ME"},
                 {"0", "DD:MM:SS.SN", "DDD:MM:SS.SE"},
                 {"1", "DD:MM:SS.SSN", "DDD:MM:SS.SSE"},
                 {"2", "DD:MM:SS.SSSN", "DDD:MM:SS.SSSE"}};
  // Both sides read the same decimal text.
  QByteArray input;
  for (auto &[la, lo] : points) {
    // Each coordinate is written with 12 decimals and read back into the point, so both sides
    // start from identical doubles.
    const QByteArray a = QByteArray::number(la, 'f', 12), b = QByteArray::number(lo, 'f', 12);
    la = a.toDouble(), lo = b.toDouble();
    input += a + ' ' + b + '\n';
  }

  for (const auto &f : formats) {
    QProcess p;
    // One process per precision, fed every point on standard input; it writes one output line per
    // point.
    p.start(program, {QStringLiteral("-:"), QStringLiteral("-p"), QString::fromLatin1(f.Precision)});
    ASSERT_TRUE(p.waitForStarted(Scaled(30000)));
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(Scaled(30000)));
    // SkipEmptyParts drops the empty piece after the final newline, so the line count must equal
    // the point count.
    const QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      // The latitude and longitude texts are joined by a space, matching each output line exactly.
      const QString ours = FormatGeodetic(points[i].first, f.Lat) + u' ' + FormatGeodetic(points[i].second, f.Lon);
      EXPECT_EQ(ours.toStdString(), lines[qsizetype(i)].toStdString())
          << points[i].first << " " << points[i].second << " -p " << f.Precision;
    }
  }
}

TEST_F(NumberFunctions, NumberTokensAndExtraction) {
  // Runs made only of punctuation, such as "=" or ")", are passed over, and text with no usable
  // token gives an empty string.
  EXPECT_EQ(FirstNumberToken("SN 4512 B", Cur, Cur), "SN");
  EXPECT_EQ(LastNumberToken("SN 4512 B", Cur, Cur), "B");
  EXPECT_EQ(FirstNumberToken("= -12.5 \u00b0C", Cur, Cur), "-12.5");
  EXPECT_EQ(LastNumberToken("Depth 1,234.5 )", Cur, Cur), "1,234.5"); // #0 takes the current thousands here
  EXPECT_EQ(FirstNumberToken("Depth 1,234.5", Cur, Cur), "Depth");
  EXPECT_EQ(FirstNumberToken(": 1,234.5", Cur, Cur), "1");
  // With explicit separators, the thousands dot and decimal comma stay inside the token.
  EXPECT_EQ(FirstNumberToken(": 1.234,5", u',', u'.'), "1.234,5");
  EXPECT_EQ(FirstNumberToken(QString::fromUtf8("\u00e9\u00e9"), Cur, Cur), "");
  EXPECT_EQ(LastNumberToken("  ", Cur, Cur), "");

  const struct {
    const char *Text;
    QChar Decimal, Thousand;
    bool Ok;
    double Value;
    const char *Rest;
  } cases[] = {
      {".5 V", Cur, Cur, true, 0.5, " V"},      {"T=-3.25C", Cur, Cur, true, -3.25, "C"},
      {"1.5E3", Cur, Cur, true, 1.5, "E3"},     {"Mass 1.234,5 kg", u',', u'.', true, 1234.5, " kg"},
      {"1,234.5", Cur, u',', true, 1234.5, ""}, {"a 12 b 13", Cur, Cur, true, 12, " b 13"},
      {"none", Cur, Cur, false, 0, "none"},     {"", Cur, Cur, false, 0, ""},
      {"- 5", Cur, Cur, false, 0, "- 5"},       {"1.2.3", Cur, Cur, false, 0, "1.2.3"},
  };
  for (const auto &c : cases) {
    QString text = c.Text;
    double v = 42;
    EXPECT_EQ(ExtractNumber(v, text, c.Decimal, c.Thousand), c.Ok) << c.Text;
    EXPECT_EQ(v, c.Ok ? c.Value : 42) << c.Text;
    EXPECT_EQ(text, c.Rest) << c.Text;
  }
  // The rest stays for the next call.
  QString text = "a 12 b 13";
  double v = 0;
  // The first call takes 12 and leaves " b 13", so the second finds 13 and empties the text.
  ExtractNumber(v, text, Cur, Cur);
  ASSERT_TRUE(ExtractNumber(v, text, Cur, Cur));
  EXPECT_EQ(v, 13);
  EXPECT_EQ(text, "");
}

TEST_F(NumberFunctions, FormatNumberAndByteSize) {
  const struct {
    double Value;
    const char *Format;
    QChar Decimal, Thousand;
    const char *Want;
  } cases[] = {
      {1234.5, "#,##0.00", u',', u'.', "1.234,50"},
      {1234.5, "#,##0.00", Cur, Cur, "1,234.50"},
      {1234.5, "#,##0.00", u'.', u' ', "1 234.50"},
      {12.5, "%.2f", u',', Cur, "12,50"},
      {12.5, "", Cur, Cur, "12.5"},
      {MissingDouble, "0.00", Cur, Cur, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatNumber(c.Value, c.Format, c.Decimal, c.Thousand), c.Want) << c.Want;

  const QList<double> values = {1, MissingDouble, 3};
  // With empty missing text, a missing item is dropped together with its delimiter; otherwise that
  // text stands in its place. Passing float(MissingDouble) as the third argument is expected to
  // turn every item into the missing text.
  EXPECT_EQ(FormatNumbers("0.0", values, 0, ";", "", Cur, Cur), "1.0;3.0");
  EXPECT_EQ(FormatNumbers("0.0", values, 0, ";", "-", u',', Cur), "1,0;-;3,0");
  EXPECT_EQ(FormatNumbers("0.0", values, float(MissingDouble), ";", "-", Cur, Cur), "-;-;-");
  EXPECT_EQ(FormatNumbers("0.0", values, float(MissingDouble), ";", "", Cur, Cur), "");

  const struct {
    const char *Format;
    qint64 Bytes;
    const char *Want;
  } sizes[] = {
      {"0", 0, "0 Bytes"},
      {"0", 1023, "1023 Bytes"},
      {"0.0", 1536, "1.5kb"},
      {"%.1f", 3 * 1024 * 1024, "3.0Mb"},
      {"0.0", 5LL * 1024 * 1024 * 1024 * 1024, "5120.0Gb"},
  };
  for (const auto &c : sizes)
    EXPECT_EQ(FormatByteSize(c.Format, c.Bytes), c.Want);
}

TEST_F(NumberFunctions, SortIntegers) {
  const struct {
    std::vector<int> Items;
    int Count;
    std::vector<int> Want;
  } cases[] = {
      {{5, 3, 9, 1}, 2, {3, 5, 9, 1}},       {{5, 3, 9, 1}, MissingValue, {1, 3, 5, 9}},
      {{5, 3, 9, 1}, 10, {1, 3, 5, 9}},      {{5, 3, 9, 1}, -1, {5, 3, 9, 1}},
      {{5, 3, 9, 1}, 0, {5, 3, 9, 1}},       {{}, 3, {}},
      {{2, 2, 1, 2, 1}, 5, {1, 1, 2, 2, 2}},
  };
  for (auto c : cases) {
    SortIntegers(c.Items, c.Count);
    EXPECT_EQ(c.Items, c.Want);
  }
  std::mt19937 random(7);
  std::vector<int> big(5000);
  for (int &x : big)
    x = int(random() % 100) - 50;
  std::vector<int> sorted = big;
  std::sort(sorted.begin(), sorted.end());
  SortIntegers(big, int(big.size()));
  EXPECT_EQ(big, sorted);
}
