// Raw downloads: fixtures written byte by byte from the instruments' layouts, loaded through
// the raw loader with their side logs.
#include "DateUtils.h"
#include "IniFiles.h"
#include "TestSupport.h"
#include "WidgetDialogs.h"
#include "ksFiles.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes the fields of a layout in order; plain names are big-endian.
struct TBytes {
  // Bytes collect in call order. Each writer appends and returns *this, so a whole layout can be
  // written as one chain of calls.
  QByteArray B;
  // Only the low 8 bits are kept, so negative values wrap. For example, U8(-1) appends 0xff and
  // U8(0x1234) appends 0x34.
  TBytes &U8(int v) {
    B.append(char(v & 0xff));
    return *this;
  }
  // High byte first: U16(0x0102) appends 01 02. Bits above 16 are lost through U8's mask, which is
  // how -32768 becomes 0x8000 in the records below.
  TBytes &U16(int v) { return U8(v >> 8).U8(v); }
  TBytes &U16LE(int v) { return U8(v).U8(v >> 8); }
  // Two big-endian halves, high half first, so 0x01020304 is written as 01 02 03 04. U32LE below
  // writes the same value as 04 03 02 01.
  TBytes &U32(quint32 v) { return U16(int(v >> 16)).U16(int(v & 0xffff)); }
  TBytes &U32LE(quint32 v) { return U16LE(int(v & 0xffff)).U16LE(int(v >> 16)); }
  // memcpy copies the float's four bytes into an integer unchanged, so F32 and F32LE write the
  // stored pattern of the float rather than a rounded integer value.
  static quint32 Bits(float f) {
    quint32 u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  TBytes &F32(float f) { return U32(Bits(f)); }
  TBytes &F32LE(float f) { return U32LE(Bits(f)); }
  // Truncates to Width and then pads with NUL bytes, so the field always takes exactly Width
  // bytes. Text("", 3) writes three zero bytes.
  TBytes &Text(const QByteArray &s, int Width) {
    B += s.left(Width).leftJustified(Width, '\0');
    return *this;
  }
  // Day, month, century, year within the century, hour, minute, second. For example, 2025 is
  // written as 20 then 25. Date6 below writes only 25.
  TBytes &Date7(int D, int M, int Y, int H, int N, int S) {
    return U8(D).U8(M).U8(Y / 100).U8(Y % 100).U8(H).U8(N).U8(S);
  }
  TBytes &Date6(int D, int M, int Y, int H, int N, int S) { return U8(D).U8(M).U8(Y % 100).U8(H).U8(N).U8(S); }
  TBytes &Raw(const QByteArray &b) {
    B += b;
    return *this;
  }
};

// Truncate makes a reused name replace the previous fixture, which the loops rely on. ASSERT_TRUE
// in this void helper ends only the helper, not the calling test.
void SaveBytes(const QString &File, const QByteArray &Bytes) {
  QFile f(File);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(Bytes);
}

// The text is converted to Latin-1 before it is written. All texts passed here are plain ASCII.
void SaveText(const QString &File, const QString &Text) { SaveBytes(File, Text.toLatin1()); }

TDateTime At(int Y, int M, int D, int H, int N, int S, int Ms = 0) { return EncodeDateTime(Y, M, D, H, N, S, Ms); }

// ---- CORVA: a text line, a little-endian header block of L bytes, 16-byte records.
struct TCorvaRecord {
  // One 16-byte record. CorvaFile writes Ticks and then the three floats, little-endian, in field
  // order.
  quint32 Ticks;
  float SV, P, T;
};

// The file is built as the text line Line, then the header block, then one 16-byte record for each
// entry of Records. Family and Device go into bytes 2 and 3 of the block, which lets the
// bad-header test vary them.
QByteArray CorvaFile(const QByteArray &Version, const std::vector<TCorvaRecord> &Records, int TickRate = 8,
                     int TareMode = 1, float Tare = 0, const QByteArray &Line = "CORVA LOGGER 42\r\n", int Family = 1,
                     int Device = 1) {
  // The header length, written into the first two bytes of the block.
  const int L = 300;
  // QByteArray comparison is byte-wise. "591D3" is newer, but "591D2" and "1000A" are not ('1' <
  // '5'), so those two get a 250-byte block.
  const bool newer = Version > QByteArray("591D2");
  TBytes h;
  // Length, family, device and tick rate are followed by seven bytes. From these seven bytes the
  // tests expect the start time 2026-03-14 10:20:30.
  h.U16LE(L).U8(Family).U8(Device).U8(TickRate).U8(20).U8(26).U8(3).U8(14).U8(10).U8(20).U8(30);
  // The tests read the third float back as serial number "4321".
  h.F32LE(51.5f).F32LE(-1.25f).F32LE(4321);
  h.Text("FW: " + Version + " build", 35);
  h.Text("", 3).U8(4).U8(0).F32LE(Tare);                           // 59..67
  // Here TareMode lands at block offset 108: the 32 pad bytes end at 99 and the two floats fill
  // 100..107.
  h.Text("", 32).F32LE(87).F32LE(12.5f).U8(TareMode).Text("", 36); // 68..144
  // The site text fills offsets 145..244, so the header holds 245 bytes before it is padded. That
  // fits both the 250-byte and the 300-byte blocks.
  h.Text("North quay", 100);
  QByteArray block = h.B.leftJustified(newer ? L : L - 50, '\0');
  // The block's last byte is set to 3. The bad-header test zeroes this byte in a 591D3 file that
  // has no records and expects "EOH not found".
  block[block.size() - 1] = 3;
  TBytes f;
  // The text line comes first and its length varies; the detection test passes a 301-byte line.
  // The block therefore starts after the line end, not at a fixed offset.
  f.Raw(Line).Raw(block);
  for (const auto &r : Records)
    f.U32LE(r.Ticks).F32LE(r.SV).F32LE(r.P).F32LE(r.T);
  return f.B;
}

// ---- JWC: optional text preamble, a big-endian set-up block, uint16 samples.
QByteArray JWCBlock(int Variant, int Period, int Average, int DepthFlag, int Units, float Factor, float Offset) {
  // The block starts with 7 and then the period. The average is one byte in variant 0 and two
  // bytes in variant 1, so every later field shifts by one byte: the block is 85 bytes in variant
  // 0 and 86 bytes in variant 1.
  TBytes b;
  b.U8(7).U16(Period);
  if (Variant == 0)
    b.U8(Average);
  else
    b.U16(Average);
  // The stamp is 2025-01-02 06:00:00. After the site come the depth flag, the units code, and the
  // depth factor and offset as big-endian floats.
  b.Date7(2, 1, 2025, 6, 0, 0).Text("Harbour", 64).U8(DepthFlag).U8(Units).F32(Factor).F32(Offset);
  return b.B;
}

// Five CRLF lines. The tests read the third line as battery "12.5 volts" and the fifth as serial
// "4321". The second line acts as a calibration, 0.5 × raw + 1, so 1000 gives 501.
QByteArray JWCPreamble() { return "JWC level recorder\r\n01 0.5 1 100000\r\n12.5\r\nunused\r\n4321\r\n"; }

// Each value is written as a big-endian uint16. Values outside 0..65535 wrap.
QByteArray Samples(std::initializer_list<int> Values) {
  TBytes b;
  for (int v : Values)
    b.U16(v);
  return b.B;
}

// ---- RZN / YQV: a short header and channel records.
TBytes CurrentMeterHeader(bool YQV, int T, int N, int Period, int Trigger = -1, int PressureOffset = 0) {
  // Layout: 3, then T, then a trigger byte only when Trigger >= 0, then N and Period. A pressure
  // offset follows for RZN only, not YQV, then the stamp 2024-07-01 12:00:00. Without a trigger
  // this is 16 bytes for RZN and 14 for YQV. TBytes is returned so callers can append records.
  TBytes b;
  b.U8(3).U16(T);
  if (Trigger >= 0) b.U8(Trigger);
  b.U16(N).U16(Period);
  if (!YQV) b.U16(PressureOffset);
  b.Date7(1, 7, 2024, 12, 0, 0);
  return b;
}

// ---- PXF: a ".hdr" text file and the big-endian binary header with records.
QString HdrText(const QString &Version, const QString &Release) {
  // Label and value lines alternate, separated by CRLF. The tests join Version and Release into
  // the firmware key, so "0815390" and "H" give "0815390H". The calibration "01 2 0 100000"
  // matches the ×2 in the PXF pressure expectation.
  return u"File Number\r\n12\r\nModel Name\r\nPXF-3\r\nSoftware Version\r\n"_s + Version +
         u"\r\nSoftware Release\r\n"_s + Release +
         u"\r\nUser Calibrations\r\n01 2 0 100000\r\n\r\n\r\n\r\nModule Text\r\nPressure\r\nTemperature\r\n"
         u"Conductivity\r\n\r\nUnits\r\ndBar\r\nDegC\r\nmS/cm\r\n\r\nCal Type\r\n4\r\n1\r\n6\r\n\r\n"_s;
}

// With the defaults, the gain table is present, the rate is written as uint16 2, sample mode is 2,
// interval is 10, and the start stamp is valid.
struct TPXFSetup {
  bool GainControl = true, FloatRate = false;
  int SD = 1, AvgMode = 0, SampleMode = 2, Interval = 10, SamplePeriod = 0;
  float Rate = 2;
  bool ValidStart = true;
};

QByteArray PXFHeader(const TPXFSetup &S) {
  TBytes b;
  // Two zero words, a 12-byte file number, a 60-byte site, a float and the value 2. The two
  // nonzero module addresses below match the "05;07;" the log expects.
  b.U32(0).U32(0).Text("FILE0012", 12).Text("Jetty", 60).F32(1234).U16(2);
  QByteArray addr(20, '\0'), params(20, '\0'), mask(20, '\0');
  addr[0] = 5, addr[1] = 7, params[0] = 2, params[1] = 1, mask[0] = 1;
  b.Raw(addr).Raw(params).Raw(mask);
  // Only module 0 gets nonzero values in these two tables, 10 and then 100. The pressure test
  // traces (1100 − 100) / 10, so a raw pressure of 1100 becomes 100 before the tare is applied.
  for (int m = 0; m < 20; ++m)
    b.U16(m == 0 ? 10 : 0).U16(0).U16(0);
  for (int m = 0; m < 20; ++m)
    b.U16(m == 0 ? 100 : 0).U16(0).U16(0);
  // The gain table is optional, and leaving it out shifts every later field by 40 bytes. The log
  // expects "1;2;", the first two entries.
  if (S.GainControl)
    for (int m = 0; m < 20; ++m)
      b.U16(m + 1);
  b.U16(S.SD).U16(S.AvgMode).U16(0).U16(S.SampleMode).U16(S.Interval);
  // With FloatRate the rate takes four bytes instead of two. Rate 2 is expected to give "0.5 Secs"
  // between records.
  if (S.FloatRate)
    b.F32(S.Rate);
  else
    b.U16(int(S.Rate));
  // The tests read 1.5 as the pressure tare and 1.025 as density.
  b.U16(S.SamplePeriod).F32(1.5f).Date6(3, 2, 2025, 8, 0, 0).F32(1.025f).F32(9.81f);
  // The start is 2025-02-04 09:30:00. When ValidStart is false, six zero bytes are written, which
  // makes the loader ask for a start date.
  if (S.ValidStart)
    b.Date6(4, 2, 2025, 9, 30, 0);
  else
    b.Date6(0, 0, 0, 0, 0, 0);
  // Expected back as battery "12.50 Volts".
  b.U16(12500);
  return b.B;
}

// Pressure, temperature and conductivity. With SD, each value is followed by a float, except that
// no float follows a pressure of -32768. A record with a missing pressure is therefore four bytes
// shorter.
QByteArray PXFRecord(int Pressure, int Temperature, float Conductivity, bool SD = false) {
  TBytes b;
  b.U16(Pressure);
  if (SD && Pressure != -32768) b.F32(0.5f);
  b.U16(Temperature);
  if (SD) b.F32(0.25f);
  b.F32(Conductivity);
  if (SD) b.F32(0.125f);
  return b.B;
}

// The Path key gets the base name, so cast.log holds "cast". Each line is split at its first '='.
// A line without '=' would give -1, which makes both the key and the value the whole line.
void WriteLog(const QString &File, const QString &Section, const QStringList &Lines) {
  TMemIniFile ini(File);
  // the program's side log, known by its File section
  ini.WriteString(u"File"_s, u"Path"_s, QFileInfo(File).completeBaseName());
  for (const QString &l : Lines) {
    const qsizetype eq = l.indexOf(u'=');
    ini.WriteString(Section, l.left(eq), l.mid(eq + 1));
  }
  ini.UpdateFile();
}

// Each test gets a fresh temporary folder and a fresh TksFile. The format settings are saved and
// the GB locale is set, so the expected date and number texts do not depend on the machine;
// TearDown puts the settings back.
class RawDownload : public ::testing::Test {
protected:
  TTempDir Dir;
  TksFile F;
  TFormatSettings Saved;
  void SetUp() override {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
  }
  void TearDown() override { RestoreFormatSettings(Saved); }
  // Saving under a reused name overwrites the earlier fixture. Side files such as cast.log pair
  // with the data file by base name.
  QString Bin(const QByteArray &Bytes, const QString &Name = u"cast.bin"_s) {
    const QString file = Dir.File(Name);
    SaveBytes(file, Bytes);
    return file;
  }
  // Passing false loads the rows; the header-only call with true returns -1. Callers compare the
  // result against row counts, 0 or -1.
  int Load(const QString &File) { return F.LoadRawFile(File, false, {}); }
  QString Key(TksHeaderKey K) const { return F.Header()->GetKey(K); }
  QStringList Titles() const {
    QStringList t;
    for (int i = 0; i < F.Columns()->Count(); ++i)
      t << F.Columns()->Items(i)->Title();
    return t;
  }
  double Cell(const QString &Name, int Row) const { return F.GetValueByName(Name, Row); }
};

// ---- detection and the firmware split

TEST(RawDetect, RecognisesJWCAndCorvaByTheirFirstBytes) {
  // A text line longer than the header length, so the detector cannot assume the line is short.
  const QByteArray longLine = QByteArray(300, 'x') + "\n";
  const struct {
    QByteArray Head;
    QString Expected;
  } cases[] = {
      {"jwc recorder\r\n", u"JWC"_s},
      {CorvaFile("591D3", {}), u"Corva"_s},
      {CorvaFile("591D2", {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}), u"Corva"_s},
      {CorvaFile("591D3", {}, 8, 1, 0, longLine), u"Corva"_s},
      // A tiny header length would put the older end-of-header byte before the file.
      {QByteArray("x\n") + QByteArray::fromHex("0a000101000000000003"), u"Corva"_s},
      {QByteArray("x\n") + QByteArray::fromHex("04000101000000"), u"keep"_s},
      {QByteArray::fromHex("03000200"), u"keep"_s},
      {QByteArray(), u"keep"_s},
  };
  for (const auto &c : cases) {
    QString kind = u"keep"_s;
    // At most 4097 bytes go to the detector, and the size passed matches the bytes passed. An
    // empty head must leave kind as "keep".
    const QByteArray head = c.Head.left(4097);
    DetectRawFileKind(head, int(head.size()), kind);
    // Failures print the first 20 bytes in hex, which tells the cases apart.
    EXPECT_EQ(kind, c.Expected) << c.Head.left(20).toHex().toStdString();
  }
}

// Digits before the first non-digit become Number, and the next character becomes Letter. So
// "1.2B" gives "1" and ".". In " v0815390h " the leading space and 'v' are skipped and 'h' comes
// back uppercase.
TEST(RawDetect, SplitNumberUnit) {
  const struct {
    QString Text, Number, Letter;
  } cases[] = {{u"123Z"_s, u"123"_s, u"Z"_s},
               {u"1.2B"_s, u"1"_s, u"."_s},
               {u""_s, u""_s, u""_s},
               {u" v0815390h "_s, u"0815390"_s, u"H"_s},
               {u"5"_s, u"5"_s, u""_s}};
  for (const auto &c : cases) {
    QString n, l;
    SplitNumberUnit(c.Text, n, l);
    EXPECT_EQ(n, c.Number) << c.Text.toStdString();
    EXPECT_EQ(l, c.Letter) << c.Text.toStdString();
  }
}

// ---- CORVA

TEST_F(RawDownload, CorvaHeaderColumnsAndRecordTimes) {
  // The seven trailing "partial" bytes are less than one 16-byte record, so only two rows load.
  // Tick 12 at tick rate 8 is 1.5 s after the header time, giving 10:20:31.500.
  const QString file =
      Bin(CorvaFile("591D3", {{0, 1500.5f, 10.0f, 12.25f}, {12, 1501, 11, 12}}, 8, 0, 10.1f) + "partial");
  // ASSERT stops the test here, so the later checks never read rows that were not loaded.
  ASSERT_EQ(Load(file), 2);
  EXPECT_EQ(Key(vhInstrument), u"CORVA SVP"_s);
  EXPECT_EQ(Key(vhDeviceSeries), u"CORVA"_s);
  EXPECT_EQ(Key(vhSerialNumber), u"4321"_s);
  EXPECT_EQ(Key(vhFirmware), u"FW: 591D3 build"_s);
  EXPECT_EQ(Key(vhSamplingRate), u"4 Hz"_s);
  EXPECT_EQ(Key(vhSamplingMode), u"CONTINUOUS"_s);
  EXPECT_EQ(Key(vhSiteInfo), u"North quay"_s);
  EXPECT_EQ(F.Header()->GetValue(u"Logger"_s), u"CORVA LOGGER 42"_s);
  EXPECT_EQ(Titles(), (QStringList{u"Date/Time"_s, u"Sound Velocity"_s, u"Pressure"_s, u"Temperature"_s}));
  EXPECT_NEAR(Cell(u"Date/Time"_s, 0), At(2026, 3, 14, 10, 20, 30), 1e-9);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2026, 3, 14, 10, 20, 31, 500), 1e-9);
  EXPECT_FLOAT_EQ(float(Cell(u"Sound Velocity"_s, 0)), 1500.5f);
  // Tare mode 0 subtracts the tare in single precision.
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 0)), 10.0f - 10.1f);
  EXPECT_FLOAT_EQ(float(Cell(u"Temperature"_s, 0)), 12.25f);
}

TEST_F(RawDownload, CorvaEndOfHeaderByVersionAndTareMode) {
  // Every pass reuses cast.bin, so this one cast.log names the series for each loaded version.
  WriteLog(Dir.File(u"cast.log"_s), u"Header"_s, {u"Device_Series=Corva"_s});
  for (const QByteArray version : {"591D2", "1000A", "591D3"}) {
    // "591D2" and "1000A" get the shorter 250-byte block and "591D3" the full 300 bytes; each must
    // still give one row. Tick 8 at rate 8 puts the row one second after the start.
    ASSERT_EQ(Load(Bin(CorvaFile(version, {{8, 1490, 5, 3}}))), 1) << version.constData();
    EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 0)), 5.0f); // tare mode 1 keeps the pressure
    EXPECT_NEAR(Cell(u"Date/Time"_s, 0), At(2026, 3, 14, 10, 20, 31), 1e-9);
  }
  // A valid header with no records gives 0 rows, not -1.
  EXPECT_EQ(Load(Bin(CorvaFile("591D3", {}))), 0);
}

// The block protocol pads a download's last 128-byte block with SUB: no rows of it. A record
// of SUB bytes with data after it stays a record.
TEST_F(RawDownload, CorvaBlockPaddingIsNoData) {
  // Three records are 48 bytes. Adding 127 SUB bytes adds seven whole 16-byte SUB records and a
  // remainder, yet still gives 3 rows. In the last case, right(16) is the single ticks-12 record,
  // so the 16 SUB bytes ahead of it count as a row: 5 rows.
  const QByteArray cast = CorvaFile("591D3", {{0, 1500, 1, 2}, {4, 1501, 2, 3}, {8, 1502, 3, 4}});
  const QByteArray subs(16, '\x1A');
  const struct {
    QByteArray Bytes;
    int Rows;
  } cases[] = {
      {cast, 3},
      {cast + QByteArray(3, '\x1A'), 3},
      {cast + QByteArray(67, '\x1A'), 3},
      {cast + QByteArray(127, '\x1A'), 3},
      {cast + subs + CorvaFile("591D3", {{12, 1503, 4, 5}}).right(16), 5},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Load(Bin(c.Bytes)), c.Rows) << c.Bytes.size();
    // Row 2 is checked in every case, which shows the padding never shifts or replaces earlier
    // rows.
    EXPECT_FLOAT_EQ(float(Cell(u"Sound Velocity"_s, 2)), 1502.0f);
  }
}

TEST_F(RawDownload, CorvaBadHeadersRaiseNamingTheFile) {
  const struct {
    QByteArray Bytes;
    const char *Message;
  } cases[] = {
      {CorvaFile("591D3", {}, 8, 1, 0, "x\n", 2), "Not a CORVA Family File"},
      {CorvaFile("591D3", {}, 8, 1, 0, "x\n", 1, 3), "Unknown CORVA Device ID: 3"},
      {CorvaFile("591D3", {}).left(200), "Invalid Header Size"},
  };
  for (const auto &c : cases) {
    const QString file = Bin(c.Bytes);
    // The log is rewritten before each load so that every case is read as Corva. Every message
    // must begin with its text and name cast.bin.
    WriteLog(Dir.File(u"cast.log"_s), u"Header"_s, {u"Device_Series=Corva"_s});
    try {
      Load(file);
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(QString::fromLatin1(c.Message))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(u"cast.bin"_s));
    }
  }
  // An end-of-header byte where the version says there is none.
  QByteArray moved = CorvaFile("591D3", {});
  // With no records, the last byte of the file is the block's final byte, the one CorvaFile set to
  // 3.
  moved[moved.size() - 1] = 0;
  try {
    Load(Bin(moved));
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().startsWith(u"Invalid Header Section: EOH not found"_s));
  }
}

// ---- JWC

TEST_F(RawDownload, JWCPreambleGapsAndCalibration) {
  // Samples 1000 and 1001 calibrate as 0.5 × 1000 + 1 = 501 and 501.5. The 32639 between them
  // gives no row. The odd trailing "x" is less than one sample, so the result is 2 rows. Period 10
  // is expected as "600 Secs", which puts row 1 at 06:10.
  const QString file = Bin(JWCPreamble() + JWCBlock(0, 10, 0, 0, 0, 1, 0) + Samples({1000, 32639, 1001}) + "x");
  ASSERT_EQ(Load(file), 2);
  EXPECT_EQ(Key(vhDeviceSeries), u"JWC"_s);
  EXPECT_EQ(Key(vhSerialNumber), u"4321"_s);
  EXPECT_EQ(Key(vhBattery), u"12.5 volts"_s);
  EXPECT_EQ(Key(vhSamplingMode), u"AVERAGE"_s);
  EXPECT_EQ(Key(vhSamplingPeriod), u"600 Secs"_s);
  EXPECT_EQ(Key(vhSiteInfo), u"Harbour"_s);
  EXPECT_EQ(Titles(), (QStringList{u"Date/Time"_s, u"Pressure"_s}));
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 0)), 501.0f);
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 1)), 501.5f);
  // The gap does not advance the time.
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2025, 1, 2, 6, 10, 0), 1e-9);
}

TEST_F(RawDownload, JWCVariantsAndDepth) {
  // Firmware "5Z" reads the second variant only; without a preamble the pressure is uncalibrated.
  WriteLog(Dir.File(u"lvl.log"_s), u"Header"_s, {u"Device_Series=JWC"_s, u"Firmware=5Z"_s});
  // Variant 1 with period 5 and average 30 is expected as BURST with "30 Secs". Units code 1 gives
  // feet, so raw 100 becomes 100 × 3.28084.
  ASSERT_EQ(Load(Bin(JWCBlock(1, 5, 30, 0, 1, 1, 0) + Samples({100}), u"lvl.bin"_s)), 1);
  EXPECT_EQ(Key(vhSamplingMode), u"BURST"_s);
  EXPECT_EQ(Key(vhAveragePeriod), u"30 Secs"_s);
  EXPECT_EQ(F.GetColumnUnits(u"Depth"_s), u"ft"_s);
  EXPECT_FLOAT_EQ(float(Cell(u"Depth"_s, 0)), 100 * 3.28084f);

  // Depth = pressure × factor + offset in metres; a factor the instrument lost leaves it unknown.
  ASSERT_EQ(Load(Bin(JWCPreamble() + JWCBlock(0, 10, 0, 1, 0, 2, 0.5f) + Samples({1000}))), 1);
  EXPECT_EQ(F.GetColumnUnits(u"Depth"_s), u"m"_s);
  EXPECT_FLOAT_EQ(float(Cell(u"Depth"_s, 0)), 1002.5f);
  ASSERT_EQ(Load(Bin(JWCPreamble() + JWCBlock(0, 10, 0, 1, 0, std::nanf(""), 0) + Samples({1000}))), 1);
  EXPECT_TRUE(IsMissing(Cell(u"Depth"_s, 0)));

  // An average as long as the period is no valid set-up in either variant.
  EXPECT_EQ(Load(Bin(JWCPreamble().left(3) + "\n\n\n\n\n" + JWCBlock(0, 1, 60, 0, 0, 1, 0).leftJustified(86, '\0'))),
            -1);
}

// ---- RZN and YQV

TEST_F(RawDownload, RZNSpeedDirectionStopsAtEndValue) {
  TBytes b = CurrentMeterHeader(false, 2, 10, 12);
  // The records are (1234, 900), (500, 1800), and then 32639, which ends the data. The trailing 77
  // and 1 are never read. Speed 1234 is expected as 1.234 and direction 1800 as 180.0.
  b.U16(1234).U16(900).U16(500).U16(1800).U16(32639).U16(0).U16(77).U16(1);
  ASSERT_EQ(Load(Bin(b.B)), 2); // no side file: the kind is empty and RZN is tried first
  EXPECT_EQ(Key(vhDeviceSeries), u"RZN"_s);
  EXPECT_EQ(Key(vhDeviceType), u"2 RKDKQH"_s);
  EXPECT_EQ(Key(vhSamplingMode), u"1 Pressure"_s);
  // With N = 10 and Period = 12 the test expects "60 Secs" and "10 Samples". The interval, 10 × 60
  // = 600 s, puts row 1 at 12:10.
  EXPECT_EQ(Key(vhSamplingPeriod), u"60 Secs"_s);
  EXPECT_EQ(Key(vhAveragePeriod), u"10 Samples"_s);
  EXPECT_EQ(Key(vhTimeInterval), u"600 Secs"_s);
  EXPECT_EQ(Titles(), (QStringList{u"Date/Time"_s, u"Speed"_s, u"Direction"_s}));
  EXPECT_DOUBLE_EQ(Cell(u"Speed"_s, 0), 1.234);
  EXPECT_DOUBLE_EQ(Cell(u"Direction"_s, 1), 180.0);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2024, 7, 1, 12, 10, 0), 1e-9);
  // The header went into the new side log.
  TMemIniFile log(Dir.File(u"cast.log"_s));
  EXPECT_EQ(log.ReadString(u"Header"_s, u"Device_Series"_s, {}), u"RZN"_s);

  // Header only: the header is read, no rows; progress starts with the file's name.
  QStringList details;
  // Collects each progress detail and returns true, so the load goes on.
  const TProgressEvent progress = [&](TObject *, const QString &Detail, int, int, TProgressOptions) {
    details << Detail;
    return true;
  };
  // The header-only call still fills the header but leaves no rows and returns -1.
  EXPECT_EQ(F.LoadRawFile(Dir.File(u"cast.bin"_s), true, progress), -1);
  EXPECT_EQ(Key(vhTimeInterval), u"600 Secs"_s);
  EXPECT_EQ(F.DataCount(), 0);
  EXPECT_EQ(details, QStringList{u"Reading cast.bin"_s});
}

TEST_F(RawDownload, RZNCalibratedChannelsAndBurstStamps) {
  // T = 17: three channels; calibrations from the log; the pressure offset is calibrated too.
  WriteLog(Dir.File(u"ctd.log"_s), u"Header"_s, {u"Device_Series=RZN"_s});
  WriteLog(Dir.File(u"ctd.log"_s), u"Sensors"_s, {u"Pressure=01 0.1 0 100000"_s});
  // The pressure offset 20 is calibrated with the logged factor 0.1 as well. So raw 120 gives 120
  // × 0.1 − 20 × 0.1 = 10. Temperature -5 is written as 0xfffb.
  TBytes b = CurrentMeterHeader(false, 17, 1, 1, -1, 20);
  // The second record's pressure is -32768, expected back as missing. The closing 32639 ends the
  // data after two rows.
  b.U16(120).U16(-5 & 0xffff).U16(300).U16(-32768 & 0xffff).U16(0).U16(0).U16(32639);
  ASSERT_EQ(Load(Bin(b.B, u"ctd.bin"_s)), 2);
  EXPECT_EQ(Titles(), (QStringList{u"Date/Time"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s}));
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 0)), 12.0f - 2.0f);
  EXPECT_DOUBLE_EQ(Cell(u"Temperature"_s, 0), -5);
  EXPECT_TRUE(IsMissing(Cell(u"Pressure"_s, 1)));

  // Burst records carry their own stamps; a bad stamp skips one record of the last size.
  TBytes s = CurrentMeterHeader(false, 3, 1, 1, 2);
  s.U16(1).U16(2).U16(3);
  s.Date7(1, 7, 2024, 12, 5, 0).U16(4).U16(5).U16(6);
  s.Raw(QByteArray(13, '\0'));
  s.Date7(1, 7, 2024, 12, 9, 0).U16(7).U16(8).U16(9);
  ASSERT_EQ(Load(Bin(s.B, u"burst.bin"_s)), 4);
  EXPECT_EQ(Key(vhSamplingMode), u"2 Burst"_s);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2024, 7, 1, 12, 5, 0), 1e-9);
  EXPECT_TRUE(IsMissing(Cell(u"Pressure"_s, 2)));
  EXPECT_NEAR(Cell(u"Date/Time"_s, 3), At(2024, 7, 1, 12, 9, 0), 1e-9);
  EXPECT_DOUBLE_EQ(Cell(u"Conductivity"_s, 3), 9);
}

TEST_F(RawDownload, YQVPeriodAndEndValues) {
  // For YQV, 32639 is an ordinary speed, read as 32.639, and the 65535 record yields no row.
  // Period 4 is expected as "100 Secs", and with N = 2 as a 200 s interval.
  WriteLog(Dir.File(u"cm.log"_s), u"Header"_s, {u"Device_Series=YQV"_s, u"Instrument=RZT-KQH 5"_s});
  TBytes b = CurrentMeterHeader(true, 2, 2, 4);
  b.U16(32639).U16(100).U16(65535).U16(1);
  ASSERT_EQ(Load(Bin(b.B, u"cm.bin"_s)), 1);
  EXPECT_EQ(Key(vhDeviceSeries), u"YQV"_s);
  EXPECT_EQ(Key(vhSamplingPeriod), u"100 Secs"_s);
  EXPECT_EQ(Key(vhTimeInterval), u"200 Secs"_s);
  EXPECT_DOUBLE_EQ(Cell(u"Speed"_s, 0), 32.639);
  EXPECT_DOUBLE_EQ(Cell(u"Direction"_s, 0), 10.0);

  TBytes c = CurrentMeterHeader(true, 1, 1, 1);
  // T = 1 gives 32-bit values: 12345 → 12.345, -2500 → -2.5, 42000 → 42.0. Then 32639 follows with
  // no row for it.
  c.U32(12345).U32(quint32(-2500)).U32(42000).U32(32639);
  // The log is removed first so that the previous Instrument entry does not carry over into this
  // load.
  QFile::remove(Dir.File(u"cm.log"_s));
  WriteLog(Dir.File(u"cm.log"_s), u"Header"_s, {u"Device_Series=YQV"_s});
  ASSERT_EQ(Load(Bin(c.B, u"cm.bin"_s)), 1);
  EXPECT_DOUBLE_EQ(Cell(u"Pressure"_s, 0), 12.345);
  EXPECT_DOUBLE_EQ(Cell(u"Temperature"_s, 0), -2.5);
  EXPECT_DOUBLE_EQ(Cell(u"Conductivity"_s, 0), 42.0);
}

// ---- side files and dispatch

TEST_F(RawDownload, SessionLogGivesTheHeaderAndAnOwnLog) {
  TBytes b = CurrentMeterHeader(false, 2, 1, 1);
  b.U16(1).U16(2);
  // The section named by File=A.bin supplies the [A\Header] values to A_1.bin. The loader then
  // writes A_1.log, the file's own log.
  SaveText(Dir.File(u"download.LOG"_s),
           u"[A]\r\nFile=A.bin\r\n[A\\Header]\r\nDevice_Series=RZN\r\nSite_Info=Pier\r\n"_s);
  ASSERT_EQ(Load(Bin(b.B, u"A_1.bin"_s)), 1);
  EXPECT_EQ(Key(vhSiteInfo), u"Pier"_s);
  TMemIniFile own(Dir.File(u"A_1.log"_s));
  EXPECT_EQ(own.ReadString(u"Header"_s, u"Device_Series"_s, {}), u"RZN"_s);

  // With A.log beside it, the file inherits that log.
  QFile::remove(Dir.File(u"A_1.log"_s));
  WriteLog(Dir.File(u"A.log"_s), u"Header"_s, {u"Device_Series=RZN"_s, u"Site_Info=Dock"_s});
  ASSERT_EQ(Load(Dir.File(u"A_1.bin"_s)), 1);
  EXPECT_EQ(Key(vhSiteInfo), u"Dock"_s);
  EXPECT_EQ(TMemIniFile(Dir.File(u"A_1.log"_s)).ReadString(u"Header"_s, u"Site_Info"_s, {}), u"Dock"_s);
}

TEST_F(RawDownload, KindFromLogAndContent) {
  // JWC bytes win over a log that says RZN.
  WriteLog(Dir.File(u"cast.log"_s), u"Header"_s, {u"Device_Series=RZN"_s});
  // The JWC text at the start decides the kind, even though the log says RZN.
  ASSERT_EQ(Load(Bin(JWCPreamble() + JWCBlock(0, 10, 0, 0, 0, 1, 0) + Samples({1000}))), 1);
  EXPECT_EQ(Key(vhDeviceSeries), u"JWC"_s);
  // Another instrument's code tries no reader.
  WriteLog(Dir.File(u"other.log"_s), u"Header"_s, {u"Device_Series=5000"_s});
  TBytes b = CurrentMeterHeader(false, 2, 1, 1);
  // A series the loader does not know returns -1 without reading. A file that does not exist also
  // returns -1 rather than throwing.
  EXPECT_EQ(Load(Bin(b.U16(1).U16(2).B, u"other.bin"_s)), -1);
  EXPECT_EQ(Load(Dir.File(u"missing.bin"_s)), -1);
}

// ---- PXF

TEST_F(RawDownload, PXFModulesSensorsAndRecords) {
  // The .hdr shares the base name with pxf.bin and gives the firmware, module texts, units and the
  // ×2 user calibration.
  SaveText(Dir.File(u"pxf.hdr"_s), HdrText(u"0815390"_s, u"H"_s));
  TPXFSetup s; // gain control present, rate as uint16, iSD ignored in mode 2
  const QString file =
      Bin(PXFHeader(s) + PXFRecord(1100, 250, 42.5f) + PXFRecord(-32768, 251, 43) + "\x01", u"pxf.bin"_s);
  ASSERT_EQ(Load(file), 3);
  EXPECT_EQ(Key(vhDeviceSeries), u"PXF"_s);
  EXPECT_EQ(Key(vhFirmware), u"0815390H"_s);
  EXPECT_EQ(Key(vhFileNumber), u"FILE0012"_s);
  EXPECT_EQ(Key(vhSamplingMode), u"2 Continuous"_s);
  EXPECT_EQ(Key(vhBattery), u"12.50 Volts"_s);
  EXPECT_EQ(Key(vhDensity), u"1.025"_s);
  EXPECT_EQ(Key(vhTimeInterval), u"0.5 Secs"_s);
  EXPECT_EQ(Titles(), (QStringList{u"Date/Time"_s, u"Pressure"_s, u"Temperature"_s, u"Conductivity"_s}));
  EXPECT_EQ(F.GetColumnUnits(u"Temperature"_s), u"DegC"_s);
  // (1100 - 100) / 10 - tare 1.5, then the user calibration ×2.
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure"_s, 0)), 197.0f);
  EXPECT_DOUBLE_EQ(Cell(u"Temperature"_s, 0), 250);
  EXPECT_FLOAT_EQ(float(Cell(u"Conductivity"_s, 0)), 42.5f);
  EXPECT_TRUE(IsMissing(Cell(u"Pressure"_s, 1)));
  EXPECT_FLOAT_EQ(float(Cell(u"Conductivity"_s, 1)), 43.0f);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2025, 2, 4, 9, 30, 0, 500), 1e-9);
  TMemIniFile log(Dir.File(u"pxf.log"_s));
  EXPECT_EQ(log.ReadString(u"Modules"_s, u"Modules"_s, {}), u"05;07;"_s);
  EXPECT_EQ(log.ReadString(u"Modules"_s, u"Parameters"_s, {}), u"2;1;"_s);
  EXPECT_EQ(log.ReadString(u"Modules"_s, u"Secondary_Cal_Used"_s, {}), u"1;0;0;0;0;0;"_s);
  EXPECT_EQ(log.ReadString(u"Modules"_s, u"Gain_Control"_s, {}), u"1;2;"_s);
  EXPECT_EQ(log.ReadString(u"Header"_s, u"Device_Series"_s, {}), u"PXF"_s);
  EXPECT_TRUE(log.SectionExists(u"Sensors"_s));
}

TEST_F(RawDownload, PXFBurstWithStdDevAndBattery) {
  SaveText(Dir.File(u"pxf.hdr"_s), HdrText(u"0815394"_s, u"V"_s));
  TPXFSetup s;
  // Rate 1 is written as a float. The header battery 12500 is expected as 12.5 V. The uint16 11800
  // written between records is expected as 11.8 V on row 1, and interval 600 puts row 1 at 09:40.
  s.FloatRate = true, s.SampleMode = 4, s.AvgMode = 1, s.Interval = 600, s.SamplePeriod = 2, s.Rate = 1;
  TBytes b;
  b.Raw(PXFHeader(s)).Raw(PXFRecord(1100, 250, 1, true)).U16(11800).Raw(PXFRecord(1200, 260, 2, true));
  ASSERT_EQ(Load(Bin(b.B, u"pxf.bin"_s)), 2);
  EXPECT_EQ(Titles(),
            (QStringList{u"Date/Time"_s, u"Pressure"_s, u"Pressure StdDev"_s, u"Temperature"_s, u"Temperature StdDev"_s,
                         u"Conductivity"_s, u"Conductivity StdDev"_s, u"Battery"_s}));
  EXPECT_FLOAT_EQ(float(Cell(u"Pressure StdDev"_s, 0)), 0.5f);
  EXPECT_FLOAT_EQ(float(Cell(u"Battery"_s, 0)), 12.5f);
  EXPECT_FLOAT_EQ(float(Cell(u"Battery"_s, 1)), 11.8f);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2025, 2, 4, 9, 40, 0), 1e-9);
  EXPECT_DOUBLE_EQ(Cell(u"Temperature"_s, 1), 260);
}

TEST_F(RawDownload, PXFAsksForAStartItCannotRead) {
  TDialogScope dialogs;
  // The scripted dialogs hand back this queued date when the loader asks for a start. The test
  // also checks the caption and the question, whose time format is given as "hh:nn:ss".
  dialogs->Dates.push_back(At(2025, 5, 6, 7, 8, 9));
  SaveText(Dir.File(u"pxf.hdr"_s), HdrText(u"0815399"_s, u"A"_s));
  TPXFSetup s;
  s.GainControl = false, s.ValidStart = false;
  ASSERT_EQ(Load(Bin(PXFHeader(s) + PXFRecord(1100, 250, 1), u"pxf.bin"_s)), 1);
  EXPECT_EQ(dialogs->Shown, QStringList{u"Import File: pxf.bin"_s});
  EXPECT_EQ(dialogs->DateQuestions, QStringList{u"Enter file start Date/Time|hh:nn:ss"_s});
  EXPECT_NEAR(Cell(u"Date/Time"_s, 0), At(2025, 5, 6, 7, 8, 9), 1e-9);
}

// The real calendar: it shows the question and an "hh:nn:ss" time picker, and the start it
// returns keeps the time of day.
TEST_F(RawDownload, PXFStartQuestionInTheRealDialogKeepsTheTimeOfDay) {
  // The previous dialogs are kept so they can be restored before any ASSERT, which could end the
  // test early.
  auto previous = SetDialogs(std::make_unique<TWidgetDialogs>());
  SaveText(Dir.File(u"pxf.hdr"_s), HdrText(u"0815399"_s, u"A"_s));
  TPXFSetup s;
  s.GainControl = false, s.ValidStart = false;
  QString title, message, format;
  QTimer answer;
  // The timer fires inside the modal loop that Load starts. It polls every 10 ms until a dialog is
  // active, stops, reads the caption, label and time format, sets 07:08:09 on 2025-05-06 and
  // accepts.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dlg) return;
    answer.stop();
    title = dlg->windowTitle();
    if (auto *label = dlg->findChild<QLabel *>()) message = label->text();
    if (auto *time = dlg->findChild<QTimeEdit *>()) {
      format = time->displayFormat();
      time->setTime(QTime(7, 8, 9));
    }
    if (auto *calendar = dlg->findChild<QCalendarWidget *>()) calendar->setSelectedDate(QDate(2025, 5, 6));
    dlg->accept();
  });
  answer.start(10);
  const int rows = Load(Bin(PXFHeader(s) + PXFRecord(1100, 250, 1), u"pxf.bin"_s));
  SetDialogs(std::move(previous));
  ASSERT_EQ(rows, 1);
  EXPECT_EQ(title, u"Import File: pxf.bin"_s);
  EXPECT_EQ(message, u"Enter file start Date/Time"_s);
  // "hh:nn:ss" is expected to appear in the Qt time editor as "HH:mm:ss".
  EXPECT_EQ(format, u"HH:mm:ss"_s);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 0), At(2025, 5, 6, 7, 8, 9), 1e-9);
}

TEST_F(RawDownload, PXFTripRecordsFindTheirStamps) {
  SaveText(Dir.File(u"pxf.hdr"_s), HdrText(u"0815399"_s, u"A"_s));
  TPXFSetup s;
  s.GainControl = false, s.SampleMode = 3;
  TBytes b;
  // In sample mode 3, a Date6 stamp comes before every record.
  b.Raw(PXFHeader(s)).Date6(4, 2, 2025, 9, 0, 0).Raw(PXFRecord(1100, 1, 2));
  // Two stray bytes: the stamp is found two bytes on.
  b.U8(0xff).U8(0xff).Date6(4, 2, 2025, 9, 30, 0).Raw(PXFRecord(1100, 3, 4));
  ASSERT_EQ(Load(Bin(b.B, u"pxf.bin"_s)), 2);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 0), At(2025, 2, 4, 9, 0, 0), 1e-9);
  EXPECT_NEAR(Cell(u"Date/Time"_s, 1), At(2025, 2, 4, 9, 30, 0), 1e-9);
  EXPECT_DOUBLE_EQ(Cell(u"Temperature"_s, 1), 3);
}

// ---- damaged downloads: every cut and a spread of corrupt bytes

// Answers every calendar with Cancel.
struct TCancelDates : TScriptedDialogs {
  // Records the caption and returns false without touching the date, so an unreadable PXF start
  // ends up as a cancelled question.
  bool PickDate(const QString &Caption, const QString &, TDateTime &, const QString &) override {
    Shown << Caption;
    return false;
  }
};

// Each fixture is loaded cut at every length from 0 to full, and again with every seventh byte
// inverted. A load may return rows or throw, but any exception must name the file.
TEST_F(RawDownload, TruncatedAndCorruptFilesNeverCrash) {
  auto previous = SetDialogs(std::make_unique<TCancelDates>());
  TBytes rzn = CurrentMeterHeader(false, 4, 1, 1);
  for (int i = 0; i < 4; ++i)
    rzn.U16(100 + i).U16(200).U16(300).U16(400).U16(500);
  TPXFSetup pxf;
  const struct {
    QString Name;
    QByteArray Bytes;
    QString Log, Hdr;
    // The RZN fixture uses T = 4 with five values per record. Full files must give exactly these
    // counts, and any cut file at most that many.
    int Records; // complete records in the whole file
  } files[] = {
      {u"c.bin"_s, CorvaFile("591D3", {{0, 1, 2, 3}, {8, 4, 5, 6}}), u"Device_Series=Corva"_s, {}, 2},
      {u"j.bin"_s, JWCPreamble() + JWCBlock(0, 10, 0, 1, 1, 2, 1) + Samples({1, 2, 3}), {}, {}, 3},
      {u"r.bin"_s, rzn.B, u"Device_Series=RZN"_s, {}, 4},
      {u"p.bin"_s, PXFHeader(pxf) + PXFRecord(1, 2, 3) + PXFRecord(4, 5, 6), {}, HdrText(u"0815390"_s, u"H"_s), 2},
  };
  for (const auto &f : files) {
    // chopped(4) drops ".bin", giving the base for the side files.
    const QString base = Dir.File(f.Name).chopped(4);
    for (qsizetype n = 0; n <= f.Bytes.size(); ++n) {
      // The side files are rewritten before every load, because loading writes the side log, as
      // the RZN test checks.
      if (!f.Log.isEmpty()) WriteLog(base + u".log"_s, u"Header"_s, {f.Log});
      if (!f.Hdr.isEmpty()) SaveText(base + u".hdr"_s, f.Hdr);
      const QString file = Bin(f.Bytes.left(n), f.Name);
      try {
        const int rows = Load(file);
        if (n == f.Bytes.size()) {
          EXPECT_EQ(rows, f.Records) << f.Name.toStdString();
        }
        EXPECT_LE(rows, f.Records) << f.Name.toStdString() << " cut at " << n;
      } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(f.Name)) << e.Message().toStdString();
      }
    }
    // Corrupt bytes in the header and records.
    for (qsizetype at = 0; at < f.Bytes.size(); at += 7) {
      QByteArray bad = f.Bytes;
      // Inverting all bits of the byte always changes its value. Only exceptions are checked here,
      // not row counts.
      bad[at] = char(~bad[at]);
      const QString file = Bin(bad, f.Name);
      try {
        Load(file);
      } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(f.Name)) << e.Message().toStdString();
      }
    }
  }
  SetDialogs(std::move(previous));
}

} // namespace

// When there is no log, HEADER.TXT in the same folder supplies the header. The S/N value 12345
// becomes the serial number and is also written into the new B.log.
TEST_F(RawDownload, HeaderTxtGivesTheHeaderWhenThereIsNoLog) {
  SaveText(Dir.File(u"HEADER.TXT"_s), u"Now: 2016/03/01 12:00:00\r\nLumoSVP: S/N 12345\r\n"_s);
  TBytes b = CurrentMeterHeader(false, 2, 1, 1);
  ASSERT_EQ(Load(Bin(b.U16(1).U16(2).B, u"B.bin"_s)), 1);
  EXPECT_EQ(Key(vhSerialNumber), u"12345"_s);
  EXPECT_EQ(TMemIniFile(Dir.File(u"B.log"_s)).ReadString(u"Header"_s, u"Serial_Number"_s, {}), u"12345"_s);
}
