// A native file's rows read on several threads give exactly what one thread gives.
#include "TestSupport.h"
#include "ksFiles.h"
#include "ksFilesLoad.h"
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <cstring>

namespace {
class NativeRows : public ::testing::Test {
protected:
  // The format settings are saved per test, and TearDown restores them and sets both load settings
  // back to 0, so one case's thread count and part size do not leak into the next.
  void SetUp() override { SaveFormatSettings(FSaved); }
  void TearDown() override {
    SetFileLoadThreads(0);
    SetRowsLeftInFile(0, 0);
    RestoreFormatSettings(FSaved);
  }
  TTempDir Dir;
  TDialogScope Dialogs;

private:
  TFormatSettings FSaved;
};

// Rows as the writer and the instruments write them, with the oddities a reader meets.
QByteArray NativeText(int Rows, const QByteArray &Odd, bool Ended, bool Lf = false, const QByteArray &End = {}) {
  // The file has a header, a [Columns] section naming four columns, and a [Data] section whose
  // heading line and units line come before the rows.
  QByteArray t = "[Header]\r\nCount=1\r\nSerial_Number=1234\r\n\r\n[Columns]\r\nCount=4\r\n"
                 "Date/Time=Date/Time;;\r\nPressure=Float;dbar;\r\nTemperature=Float;degC;\r\n"
                 "Conductivity=Float;mS/cm;\r\n\r\n[Data]\r\nDate/Time\tPressure\tTemperature\tConductivity\r\n"
                 "\tdbar\tdegC\tmS/cm\r\n";
  // The fixed seed gives the same numbers on every call, so each case writes the same rows apart
  // from Odd, Ended, Lf and End.
  QRandomGenerator random(42);
  for (int r = 0; r < Rows; ++r) {
    // Rows are 250 ms apart: row 5 gives ms 1250 and the time "2024/05/01 00:00:01.250", and all
    // 12000 rows fit in the first 50 minutes of day 1.
    const int ms = r * 250;
    t += QStringLiteral("2024/05/%1 %2:%3:%4.%5\t")
             .arg(1 + ms / 86400000, 2, 10, QChar(u'0'))
             .arg(ms / 3600000 % 24, 2, 10, QChar(u'0'))
             .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
             .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
             .arg(ms % 1000, 3, 10, QChar(u'0'))
             .toLatin1();
    // Full-precision values, the shortest text that reads back, and short decimals.
    t += QByteArray::number(random.generateDouble() * 500, 'g', 17) + '\t';
    // Every third temperature has only 6 significant digits, and every seventh conductivity is
    // left empty, so those rows end with a tab.
    t += QByteArray::number(random.generateDouble() * 30 - 2, 'g', r % 3 == 0 ? 6 : 17) + '\t';
    t += r % 7 == 0 ? QByteArray() : QByteArray::number(random.generateDouble() * 60, 'f', 3);
    t += "\r\n";
    // Odd is inserted once, after the middle row.
    if (r == Rows / 2) t += Odd;
  }
  // A row without a line end and with only two fields ends the text when Ended is false.
  if (!Ended) t += "2024/05/09 00:00:00.000\t1.5";
  if (Lf) t.replace("\r\n", "\n");
  // End is appended after the LF conversion, so its bytes stay as given, for example a lone "\r".
  return t + End;
}

struct TLoad {
  int Result = 0;
  QString Error;
  std::unique_ptr<TksFile> File;
  // Parallel and FromFile are read from the loader's debug log and not from any return value.
  bool Parallel = false; // the rows were parsed on several threads
  bool FromFile = false; // ... straight from the file, part by part
};

QStringList *LoadLog = nullptr;
void CaptureLoadLog(QtMsgType, const QMessageLogContext &Context, const QString &Message) {
  // Only messages in the "quillet.files.load" category are kept, and only while LoadLog points to
  // a list.
  if (LoadLog && Context.category && qstrcmp(Context.category, "quillet.files.load") == 0) *LoadLog << Message;
}

TLoad Load(const QString &Name, int Threads) {
  SetFileLoadThreads(Threads);
  TLoad l;
  l.File = std::make_unique<TksFile>(nullptr, Name);
  QStringList log;
  LoadLog = &log;
  // The debug rule turns on that category's messages just for this load, and the rules are cleared
  // afterwards.
  QLoggingCategory::setFilterRules(QStringLiteral("quillet.files.load.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(CaptureLoadLog);
  try {
    l.Result = l.File->Load();
  } catch (const Exception &e) {
    // An Exception is caught here, so its message can be compared between the one-thread load and
    // the four-thread load.
    l.Error = e.Message();
  }
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  LoadLog = nullptr;
  l.Parallel = log.join(u'\n').contains(QStringLiteral("parsed on"));
  l.FromFile = log.join(u'\n').contains(QStringLiteral("rows read from the file"));
  return l;
}
} // namespace

// Also with the rows left in the file and read in parts, some smaller than a line (a part that
// ends nowhere near a line end) and some of many lines; what that reading cannot take exactly
// (a key line, binary data, an over-long line, an empty unended last line) reads the whole file.
TEST_F(NativeRows, AllCoresGiveWhatOneThreadGives) {
  const struct {
    const char *Name;
    QByteArray Odd;
    bool Ended;
    bool Parallel = true;
    bool Lf = false;
    QByteArray End = {};
    // FromFile defaults to the Parallel value given earlier in the same case, so only cases that
    // differ set it.
    bool FromFile = Parallel;
  } cases[] = {
      {"plain rows", {}, true},
      {"comments, a row of missing values, a short row, signs and exponents",
       "# a note\r\n> prompt\r\n\t\t\t\r\n2024/05/02 00:00:00.000\t+1.5e2\r\n2024/05/02 "
       "00:00:01.000\t-0.0\t1E-7\t.5\r\n",
       true},
      {"a word where a number belongs (read one line at a time)", "2024/05/02 00:00:00.000\tabc\t1\t2\r\n", true,
       false},
      {"a cut last row", {}, false},
      {"fields only a text reading takes (spaces, a plus, Windows-1252 no-break spaces, a field past the columns)",
       " 2024/05/02 00:00:00.000\t +1.5 \t-.5\t2\r\n2024/05/02 00:00:01.000\t1.5\xA0\t\xA0"
       "7\t\r\n"
       "2024/05/02 00:00:02.000\t1\t2\t3\t\t\t\r\n2024/05/02 00:00:03.000\t1e5\t0.5e-3\t" +
           QByteArray(70, '1') + "\r\n",
       true},
      {"LF line ends and a cut last row", "# a note\r\n", false, true, true},
      {"a section among the rows",
       "[Notes]\r\nSerial_Number=99\r\nOperator=A. N. Other\r\n",
       true,
       true,
       false,
       {},
       false},
      {"an empty unended last line", {}, true, true, false, "\r", false},
      {"binary data", QByteArray("\0\0\0\r\n", 5), true, false, false, {}, false},
      {"an over-long line", "# " + QByteArray((1 << 20) + 5, 'x') + "\r\n", true, false, false, {}, false},
      {"an over-long unended last line", {}, true, false, false, "# " + QByteArray((1 << 20) + 5, 'x'), false},
  };
  const struct {
    const char *Name;
    // From 0 keeps the rows in memory; From 1 reads them from the file in parts of PartBytes, so
    // 61 bytes is shorter than a line and 2 << 20 is 2 MiB.
    long long From, PartBytes;
  } modes[] = {{"rows in memory", 0, 0},
               {"rows from the file, parts of 61 bytes", 1, 61},
               {"... of 4 kB", 1, 4096},
               {"... of 2 MB", 1, 2 << 20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = Dir.File(QStringLiteral("cast.ksd"));
    WriteAll(name, NativeText(12000, c.Odd, c.Ended, c.Lf, c.End));
    // The one-thread load is the reference, and it must never report parallel parsing.
    const TLoad one = Load(name, 1);
    EXPECT_FALSE(one.Parallel);
    for (const auto &m : modes) {
      SCOPED_TRACE(m.Name);
      SetRowsLeftInFile(m.From, m.PartBytes);
      const TLoad many = Load(name, 4);
      EXPECT_EQ(many.Parallel, c.Parallel);
      // Reading straight from the file is expected only in a mode with From above 0, and only for
      // a case that allows it.
      EXPECT_EQ(many.FromFile, c.FromFile && m.From > 0);
      EXPECT_EQ(many.Result, one.Result);
      EXPECT_EQ(many.Error, one.Error);
      if (!one.Error.isEmpty()) continue;
      ASSERT_EQ(many.File->DataCount(), one.File->DataCount());
      // When the last row is cut, that row may be dropped, so one row fewer is allowed.
      EXPECT_GE(one.File->DataCount(), 12000 - (c.Ended ? 0 : 1));
      ASSERT_EQ(many.File->Columns()->Count(), one.File->Columns()->Count());
      for (int col = 0; col < one.File->Columns()->Count(); ++col) {
        const TksColumn *a = one.File->Columns()->Items(col), *b = many.File->Columns()->Items(col);
        EXPECT_EQ(b->Title(), a->Title());
        EXPECT_EQ(b->DataType(), a->DataType());
        for (int r = 0; r < one.File->DataCount(); ++r) {
          const double x = a->GetData(r), y = b->GetData(r);
          // The cells are compared bit by bit, so -0.0 against 0.0 and any difference between NaNs
          // fail, which == would hide.
          ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "column " << col << " row " << r << ": " << x << " " << y;
        }
      }
      EXPECT_EQ(many.File->Header()->Count(), one.File->Header()->Count());
      EXPECT_EQ(many.File->Header()->GetKey(vhSerialNumber), one.File->Header()->GetKey(vhSerialNumber));
    }
  }
}
