// The side log the raw loader reads and writes beside a downloaded file, against an instrument's
// own ".log" of the cast's stem.
#include "CorvaCastBytes.h"
#include "SimProtocols.h"
#include "TestSupport.h"
#include "ksFiles.h"
#include <QDir>

using namespace Qt::StringLiterals;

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
      WriteAll(dir.File(u"CAST01.BIN"_s), SimBinaryPayload(CorvaCast(1500, 20)));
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
