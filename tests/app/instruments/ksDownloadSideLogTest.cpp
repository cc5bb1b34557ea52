// The side log the raw loader reads and writes beside a downloaded file, against an instrument's
// own ".log" of the cast's stem.
#include "SimProtocols.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QDir>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {
// A CORVA cast as the logger keeps it.
QByteArray SideLogCorvaCast(float FirstSV, int Records) {
  QByteArray h(300, '\0');
  const auto u16 = [&](int At, int V) { qToLittleEndian<quint16>(quint16(V), h.data() + At); };
  const auto f32 = [&](QByteArray &B, int At, float V) { qToLittleEndian<float>(V, B.data() + At); };
  u16(0, 300);
  h[2] = 1;
  h[3] = 2;
  h[4] = 8;
  const char date[7] = {20, 26, 3, 14, 10, 20, 30};
  for (int i = 0; i < 7; ++i)
    h[5 + i] = date[i];
  f32(h, 20, 4321);
  h.replace(28, 5, "591D3");
  h[62] = 4;
  h[108] = 1;
  h[299] = 3;
  QByteArray out = h;
  for (int r = 0; r < Records; ++r) {
    QByteArray rec(16, '\0');
    qToLittleEndian<quint32>(quint32(r * 8), rec.data());
    f32(rec, 4, FirstSV + float(r));
    f32(rec, 8, 2.5f * float(r));
    f32(rec, 12, 12.25f);
    out += rec;
  }
  return out;
}
} // namespace

// A cast and the instrument's own log of it, copied from the instrument: CAST01.BIN and CAST01.LOG,
// the log in sections ("[Deployment]", or named as the program names its own, "[Header]"). Opening
// the cast leaves the instrument's log byte for byte, also beside the folder's Download.log: a log
// is the program's own only with its "[File]" section naming the file.
TEST(DownloadSideLog, OpeningACastLeavesTheInstrumentsOwnSectionedLogAsItWas) {
  const QByteArray logs[] = {
      "[Deployment]\r\nSite=North buoy\r\nStart=2024-01-15 09:00:00\r\n; the operator's note: cast aborted at 40 m\r\n",
      "[Header]\r\nInstrument=Logger 7\r\nOperator=on board\r\n",
  };
  for (const bool session : {false, true})
    for (const QByteArray &instrumentLog : logs) {
      SCOPED_TRACE(instrumentLog.left(12).toStdString() + (session ? ", with the folder's Download.log" : ""));
      TTempDir dir;
      WriteAll(dir.File(u"CAST01.BIN"_s), SimBinaryPayload(SideLogCorvaCast(1500, 20)));
      WriteAll(dir.File(u"CAST01.LOG"_s), instrumentLog);
      // the session's log as this program writes it, the file's own side log not there
      if (session)
        WriteAll(dir.File(u"Download.log"_s),
                 "[CAST01]\r\nPath=CAST01.BIN\r\n[CAST01\\Header]\r\nInstrument=CORVA CTD\r\n"
                 "Serial_Number=4321\r\n");
      TksFile f;
      try {
        f.LoadRawFile(dir.File(u"CAST01.BIN"_s), false, {});
      } catch (const Exception &e) {
        ADD_FAILURE() << "the cast did not open: " << e.Message().toStdString();
      }
      const QByteArray now = ReadAll(dir.File(u"CAST01.LOG"_s));
      EXPECT_TRUE(now == instrumentLog) << "the instrument's CAST01.LOG was rewritten by opening the cast; it now "
                                           "holds:\n"
                                        << now.toStdString() << "\nfolder: "
                                        << QDir(dir.Path()).entryList(QDir::Files).join(u' ').toStdString();
    }
}
