// The maker's download protocols against the simulated instrument on the test's clock: complete
// files become ".bin" byte for byte, every injected fault either recovers or fails the item with
// a message naming the file, and nothing partial or empty is ever moved to ".bin".
#include "ksProtocols.h"
#include "KmodemProtocol.h"
#include "QhtjwcProtocol.h"
#include "SimPort.h"
#include "SimProtocols.h"
#include "TestSupport.h"
#include <QDir>
#include <random>

using namespace Qt::StringLiterals;

namespace {
QByteArray RandomBlock(int Size, uint32_t Seed) {
  std::mt19937 r(Seed);
  QByteArray b(Size, 0);
  for (char &c : b)
    c = char(r() & 0xFF);
  return b;
}

TSimProfile Logger() {
  TSimProfile p;
  p.Name = u"Logger"_s;
  return p;
}

// One item of a download against a simulated logger.
class TProtocolRun {
public:
  explicit TProtocolRun(TSimProtocolKind Kind, TSimProtocolSetup Setup) : FSim(Logger()) {
    Proto = TSimProtocol::Install(*FSim, Kind, std::move(Setup));
    Port = MakePortDevice(FSim.PortName());
  }
  int Run(TCustom_Protocol &P, const QString &Command, const QString &Target, int TimeOut = 20) {
    P.SetPort(Port.get());
    P.OnDownloadFile =
        TOnDownloadFile::Bind(this, [this](TObject *, const QString &Name, int, int, int) { Reported << Name; });
    return P.Execute(Command, 0, 0, TimeOut, QString(), Target);
  }
  TSimInstrument &Sim() { return *FSim; }
  QStringList Files() const { return QDir(Dir.Path()).entryList(QDir::Files, QDir::Name); }

  TClockScope Clock;
  TDialogScope Dialogs;
  TTempDir Dir;
  std::shared_ptr<TSimProtocol> Proto;
  std::unique_ptr<TPortDevice> Port;
  QStringList Reported;

private:
  TSimScope FSim;
};
} // namespace

// ---- binary ----

TEST(OwnProtocols, BinaryCaptureBecomesBinEqualToThePayload) {
  const QByteArray data = RandomBlock(20000, 1); // more than one 8 KB event at once
  const QByteArray payload = SimBinaryPayload(data);
  TSimProtocolSetup setup;
  setup.Command = "#DUMP\r";
  setup.Files = {{1, data}};
  TProtocolRun run(TSimProtocolKind::Binary, setup);
  WriteAll(run.Dir.File(u"LOG0001.bin"_s), "old download");
  TBinary_Protocol p;
  p.SetFileLength(int(payload.size()) - 1); // N + 1 bytes from the marker on complete it
  ASSERT_EQ(run.Run(p, u"#DUMP\r"_s, run.Dir.File(u"LOG0001.bin"_s)), 1) << p.ErrorMessage().toStdString();
  EXPECT_EQ(p.Download_Result(), 0);
  EXPECT_EQ(ReadAll(run.Dir.File(u"LOG0001.bin"_s)), payload);
  EXPECT_EQ(ReadAll(run.Dir.File(u"LOG0001.~bin"_s)), "old download"); // moved aside first
  EXPECT_EQ(run.Reported, QStringList{run.Dir.File(u"LOG0001.bin"_s)});
  EXPECT_EQ(run.Files(), (QStringList{u"LOG0001.bin"_s, u"LOG0001.~bin"_s}));
  EXPECT_EQ(run.Proto->Commands, 1);
}

TEST(OwnProtocols, BinaryEndsThatDoNotCompleteKeepThePartAndFail) {
  const QByteArray data = RandomBlock(3000, 2);
  const QByteArray payload = SimBinaryPayload(data);
  struct TCase {
    const char *Name;
    int Fault; // -1 none
    int64_t Length;
    int Result, Commands;
    QByteArray Part;
  } cases[] = {
      // exactly N bytes never complete: the silence ends the item, the N bytes are kept
      {"exactly N", int(TSimProtocolFault::ShortCapture), payload.size() - 1, prTimeOut, 1, payload.chopped(1)},
      {"stream stops", int(TSimProtocolFault::DropBlock), payload.size() - 1, prTimeOut, 1,
       payload.left(payload.size() / 2)},
      {"no length", -1, 0, prTimeOut, 1, payload},
      {"silent", int(TSimProtocolFault::Silent), payload.size() - 1, prBadData, 6, QByteArray()},
  };
  for (const TCase &c : cases) {
    TSimProtocolSetup setup;
    setup.Command = "#DUMP\r";
    setup.Files = {{1, data}};
    if (c.Fault >= 0) setup.Add(TSimProtocolFault(c.Fault));
    TProtocolRun run(TSimProtocolKind::Binary, setup);
    TBinary_Protocol p;
    p.SetFileLength(int(c.Length));
    EXPECT_EQ(run.Run(p, u"#DUMP\r"_s, run.Dir.File(u"LOG0002"_s)), 2) << c.Name;
    EXPECT_EQ(p.Download_Result(), c.Result) << c.Name;
    EXPECT_EQ(run.Proto->Commands, c.Commands) << c.Name;
    EXPECT_EQ(ReadAll(run.Dir.File(u"LOG0002.part"_s)), c.Part) << c.Name;
    EXPECT_FALSE(QFile::exists(run.Dir.File(u"LOG0002.bin"_s))) << c.Name;
    EXPECT_TRUE(run.Reported.isEmpty()) << c.Name;
    EXPECT_TRUE(p.ErrorMessage().contains(u"LOG0002"_s)) << c.Name << " " << p.ErrorMessage().toStdString();
  }
}

TEST(OwnProtocols, CancelOnTheDownloadMessageEndsTheItemAsCancelled) {
  TSimProtocolSetup setup;
  setup.Command = "#DUMP\r";
  setup.Files = {{1, RandomBlock(500, 3)}};
  TProtocolRun run(TSimProtocolKind::Binary, setup);
  run.Dialogs->Answers = {mrCancel};
  TBinary_Protocol p;
  p.SetFileLength(100);
  p.SetPort(run.Port.get());
  EXPECT_EQ(p.Execute(u"#DUMP\r"_s, 0, 0, 20, u"Switch the logger on"_s, run.Dir.File(u"LOG0003"_s)), 2);
  EXPECT_EQ(p.Download_Result(), prCancelled);
  EXPECT_FALSE(QFile::exists(run.Dir.File(u"LOG0003.bin"_s)));
  EXPECT_TRUE(run.Dialogs->Shown.contains(u"Switch the logger on"_s));
}

// ---- kmodem ----

namespace {
QList<TSimDownloadFile> ThreeFiles() {
  return {{3, RandomBlock(128 * 5, 10)}, {4, RandomBlock(128 * 3, 11)}, {7, RandomBlock(128 * 4, 12)}};
}
} // namespace

TEST(OwnProtocols, KmodemThreeFilesWithACorruptedBlockAndALostAckAreByteExact) {
  TSimProtocolSetup setup;
  setup.Command = "#027";
  setup.Files = ThreeFiles();
  setup.Add(TSimProtocolFault::CorruptByte);
  setup.Add(TSimProtocolFault::LostAck);
  setup.FaultFile = 1;
  setup.FaultAt = 1;
  TProtocolRun run(TSimProtocolKind::Kmodem, setup);
  WriteAll(run.Dir.File(u"MEM.log"_s), "[File]\r\nPath=MEM.bin\r\nDevice=Logger\r\n");
  TKModem_Protocol p;
  ASSERT_EQ(run.Run(p, u"#027"_s, run.Dir.File(u"MEM.bin"_s)), 1) << p.ErrorMessage().toStdString();
  EXPECT_EQ(p.Download_Result(), 0);
  for (const TSimDownloadFile &f : setup.Files) {
    const QString name = run.Dir.File(u"MEM_%1"_s.arg(f.Number));
    EXPECT_EQ(ReadAll(name + u".bin"_s), f.Data) << f.Number;
    EXPECT_EQ(ReadAll(name + u".log"_s), "[File]\r\nPath=MEM.bin\r\nDevice=Logger\r\n") << f.Number;
  }
  EXPECT_EQ(run.Reported.size(), 3);
  EXPECT_EQ(run.Proto->Resends, 2); // after the NAK, and after the lost ACK
  EXPECT_TRUE(run.Proto->Done);
}

TEST(OwnProtocols, KmodemFaultsRecoverOrFailTheItem) {
  struct TCase {
    TSimProtocolFault Fault;
    int FaultAt;
    int Result; // of the item
    int Bins;   // files that reached ".bin"
  } cases[] = {
      {TSimProtocolFault::DropBlock, 2, 0, 3},
      {TSimProtocolFault::StrayBytes, -1, 0, 3},        // before the first file: noise
      {TSimProtocolFault::StrayBytes, 2, prBadData, 2}, // inside a file: that file fails
      {TSimProtocolFault::ShortCapture, 2, prBadData, 1},
      {TSimProtocolFault::Silent, 0, prBadData, 0},
  };
  for (const TCase &c : cases) {
    const QString name = SimProtocolFaultName(c.Fault) + u" at "_s + QString::number(c.FaultAt);
    TSimProtocolSetup setup;
    setup.Command = "#027";
    setup.Files = ThreeFiles();
    setup.Add(c.Fault);
    setup.FaultFile = c.Fault == TSimProtocolFault::StrayBytes && c.FaultAt < 0 ? 0 : 1;
    setup.FaultAt = c.FaultAt;
    TProtocolRun run(TSimProtocolKind::Kmodem, setup);
    TKModem_Protocol p;
    const int r = run.Run(p, u"#027"_s, run.Dir.File(u"MEM.bin"_s));
    EXPECT_EQ(r, c.Result == 0 ? 1 : 2) << name.toStdString();
    EXPECT_EQ(p.Download_Result(), c.Result) << name.toStdString();
    EXPECT_EQ(run.Reported.size(), c.Bins) << name.toStdString();
    int bins = 0;
    for (const TSimDownloadFile &f : setup.Files) {
      const QString bin = run.Dir.File(u"MEM_%1.bin"_s.arg(f.Number));
      if (!QFile::exists(bin)) continue;
      ++bins;
      EXPECT_EQ(ReadAll(bin), f.Data) << name.toStdString(); // a .bin is always whole
    }
    EXPECT_EQ(bins, c.Bins) << name.toStdString();
    if (c.Result) {
      EXPECT_FALSE(p.ErrorMessage().isEmpty()) << name.toStdString();
      if (c.Bins < 3 && c.Fault != TSimProtocolFault::Silent) {
        EXPECT_TRUE(QFile::exists(run.Dir.File(u"MEM_4.part"_s))) << name.toStdString();
      }
    }
  }
}

// A file whose size is not a whole number of blocks: with the size the file list gave, the ".bin"
// is that size (its own 0x1A bytes kept, the last block's padding dropped); a file shorter or
// longer than listed fails and stays ".part"; without a listed size the blocks are kept as they came.
TEST(OwnProtocols, KmodemFileIsTheSizeTheListGave) {
  QByteArray text;
  while (text.size() < 2535)
    text += "0012.50\t8.2500\t35.012\r\n";
  text.truncate(2535);
  const QByteArray ownSubs = RandomBlock(300, 13) + QByteArray(5, '\x1A');
  const auto padded = [](QByteArray b) { return b + QByteArray((128 - b.size() % 128) % 128, '\x1A'); };
  const struct {
    const char *What;
    QByteArray Data;
    int64_t Listed;
    QByteArray Bin; // empty: the item fails
  } cases[] = {
      {"2535 bytes listed", text, 2535, text},            // not its last block's 25 bytes of padding
      {"its own last bytes 0x1A", ownSubs, 305, ownSubs}, // kept: they are the file's
      {"no size listed", text, 0, padded(text)},          // the blocks as they came
      {"shorter than listed", text, 3000, {}},
      {"longer than listed", text, 2000, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TSimProtocolSetup setup;
    setup.Command = "#027;CAST001.TXT";
    setup.Files = {{1, c.Data}};
    TProtocolRun run(TSimProtocolKind::Kmodem, setup);
    TKModem_Protocol p;
    p.SetListedSize(c.Listed);
    const int r = run.Run(p, u"#027;CAST001.TXT"_s, run.Dir.File(u"CAST001.TXT"_s));
    if (c.Bin.isEmpty()) {
      EXPECT_EQ(r, 2);
      EXPECT_EQ(p.Download_Result(), prBadData);
      EXPECT_TRUE(p.ErrorMessage().contains(u"file list gave"_s)) << p.ErrorMessage().toStdString();
      EXPECT_EQ(run.Files(), QStringList{u"CAST001_1.part"_s});
      EXPECT_TRUE(run.Reported.isEmpty());
    } else {
      ASSERT_EQ(r, 1) << p.ErrorMessage().toStdString();
      const QByteArray got = ReadAll(run.Dir.File(u"CAST001_1.bin"_s));
      EXPECT_TRUE(got == c.Bin) << got.size() << " bytes, wanted " << c.Bin.size();
    }
  }
}

TEST(OwnProtocols, KmodemSendsTheCommandVariantsSixTimes) {
  TSimProtocolSetup setup;
  setup.Command = "#027";
  setup.Add(TSimProtocolFault::Silent);
  TProtocolRun run(TSimProtocolKind::Kmodem, setup);
  TKModem_Protocol p;
  EXPECT_EQ(run.Run(p, u"#027"_s, run.Dir.File(u"MEM.bin"_s)), 2);
  EXPECT_EQ(p.Download_Result(), prBadData);
  QByteArray sent = run.Sim().Received();
  sent.replace(char(24), QByteArray()); // each send begins with CAN
  EXPECT_EQ(sent, "#027#027\r#026#026\r#027#027\r");
  EXPECT_TRUE(p.ErrorMessage().contains(u"More than 5 attempts to download"_s)) << p.ErrorMessage().toStdString();
}

// ---- qhtjwc ----

namespace {
QByteArray JwcData() {
  QByteArray d = RandomBlock(64 * 5 + 20, 20);
  d[10] = 3; // ETX among the data of the first and third replies
  d[140] = 3;
  d[141] = 1; // and an SOH
  return d;
}
} // namespace

TEST(OwnProtocols, QhtjwcFaultsRecoverToAByteExactFile) {
  const int none = -1;
  const int faults[] = {none, int(TSimProtocolFault::CorruptByte), int(TSimProtocolFault::StrayBytes),
                        int(TSimProtocolFault::DropBlock), int(TSimProtocolFault::LostAck)};
  for (const int f : faults) {
    const std::string name = f == none ? "clean" : SimProtocolFaultName(TSimProtocolFault(f)).toStdString();
    TSimProtocolSetup setup;
    setup.Command = "#JWC\r";
    setup.Files = {{12, JwcData()}};
    setup.FaultFile = 0;
    setup.FaultAt = f == int(TSimProtocolFault::LostAck) ? -1 : 2;
    if (f != none) setup.Add(TSimProtocolFault(f));
    TProtocolRun run(TSimProtocolKind::Qhtjwc, setup);
    TQHTJWC_Protocol p;
    ASSERT_EQ(run.Run(p, u"#JWC\r"_s, run.Dir.File(u"FILE_012"_s)), 1) << name << " " << p.ErrorMessage().toStdString();
    EXPECT_EQ(ReadAll(run.Dir.File(u"FILE_012.bin"_s)), JwcData()) << name;
    EXPECT_EQ(run.Reported, QStringList{run.Dir.File(u"FILE_012.bin"_s)}) << name;
    EXPECT_FALSE(QFile::exists(run.Dir.File(u"FILE_012.part"_s))) << name;
    // file 12 is asked for as 00 0C
    EXPECT_TRUE(run.Sim().Received().contains(TQhtjwcProtocol::Request(0x40, 12))) << name;
    EXPECT_EQ(run.Proto->FileRequests.value(0), 12) << name;
  }
}

TEST(OwnProtocols, QhtjwcGivesUpOnASilentRecorderAndANameWithoutNumberAsks8000) {
  {
    TSimProtocolSetup setup;
    setup.Command = "#JWC\r";
    setup.Files = {{12, JwcData()}};
    setup.Add(TSimProtocolFault::Silent);
    TProtocolRun run(TSimProtocolKind::Qhtjwc, setup);
    TQHTJWC_Protocol p;
    EXPECT_EQ(run.Run(p, u"#JWC\r"_s, run.Dir.File(u"FILE_012"_s)), 2);
    EXPECT_EQ(p.Download_Result(), prTimeOut);
    EXPECT_TRUE(p.ErrorMessage().contains(u"FILE_012"_s)) << p.ErrorMessage().toStdString();
    EXPECT_FALSE(QFile::exists(run.Dir.File(u"FILE_012.bin"_s)));
  }
  {
    TSimProtocolSetup setup;
    setup.Command = "#JWC\r";
    setup.Files = {{0x8000, JwcData()}};
    TProtocolRun run(TSimProtocolKind::Qhtjwc, setup);
    TQHTJWC_Protocol p;
    EXPECT_EQ(run.Run(p, u"#JWC\r"_s, run.Dir.File(u"LEVEL"_s)), 1) << p.ErrorMessage().toStdString();
    EXPECT_EQ(run.Proto->FileRequests.value(0), 0x8000);
    EXPECT_EQ(ReadAll(run.Dir.File(u"LEVEL.bin"_s)), JwcData());
  }
}

namespace {
class TMemorySink : public TOwnProtocolSink {
public:
  bool OpenFile(int) override { return Open = true; }
  bool WriteFile(QByteArrayView Data) override { return Data.size() && (Written += Data, true); }
  bool CloseFile(int Code) override {
    Open = false;
    Codes << Code;
    return Code == 0;
  }
  bool FileOpen() const override { return Open; }
  bool Open = false;
  QByteArray Written;
  QList<int> Codes;
};

// A protocol's state machine against a peer the test scripts, on a clock of its own, started with
// Command (and file number FileNo).
template <class TProtocol> struct TScriptedPeer {
  TMemorySink Sink;
  TProtocol P;
  uint64_t Now = 1000;
  TScriptedPeer(const char *Command, int FileNo = -1) : P(Sink, Settings(Command, FileNo)) { P.Start(Now); }
  // StepMs pass, then the peer sends In; what the protocol answers is taken.
  void Step(const QByteArray &In, uint64_t StepMs) {
    Now += StepMs;
    P.Tick(Now);
    P.Receive(In, Now);
    TProtocolAction a;
    while (P.TakeAction(UINT64_MAX, a)) {
    }
  }

private:
  static TOwnProtocolSettings Settings(const char *Command, int FileNo) {
    TOwnProtocolSettings s;
    s.Command = Command;
    if (FileNo >= 0) s.FileNo = FileNo;
    return s;
  }
};

QByteArray Reply(uint8_t Code, const QByteArray &Data, bool Good = true) {
  QByteArray r;
  r += char(1);
  r += char(6 + Data.size());
  r += char(Code);
  r += char(255 - Code);
  r += Data;
  uint8_t sum = 3;
  for (const char c : r)
    sum = uint8_t(sum + uchar(c));
  r += char(uint8_t(256 - sum) + (Good ? 0 : 1));
  r += char(3);
  return r;
}
} // namespace

TEST(OwnProtocols, QhtjwcBadRepliesHaveARetryLimitAndKeepThePart) {
  TScriptedPeer<TQhtjwcProtocol> peer("#JWC\r", 1);
  TQhtjwcProtocol &p = peer.P;
  const TMemorySink &sink = peer.Sink;
  const auto step = [&](const QByteArray &In) { peer.Step(In, 300); };
  step("\x15\r\n");
  step("\x06\r\n");
  step(Reply(0x06, {}));
  step(Reply(0x90, "abc"));
  for (int i = 0; i < 6 && p.End() == TOwnProtocol::TEnd::Running; ++i)
    step(Reply(0x90, "def", false));
  EXPECT_EQ(p.End(), TOwnProtocol::TEnd::Aborted) << p.Status().toStdString();
  EXPECT_EQ(p.Download_Result(), prBadData);
  EXPECT_EQ(p.TotalErrors, 6);
  EXPECT_EQ(sink.Written, "abc"); // the good block stays in the .part, the bad ones never
  EXPECT_EQ(sink.Codes, QList<int>{prBadData});
}

// A peer that sends blocks 1 and 2, block 3 with its number byte reading 2 (its complement still
// says 3), block 4, EOT and ETX, and never sends a block again: the file is never finished.
TEST(OwnProtocols, KmodemBlockWithACorruptedNumberIsNeverLeftOut) {
  TScriptedPeer<TKmodemProtocol> peer("#027");
  TKmodemProtocol &p = peer.P;
  const TMemorySink &sink = peer.Sink;
  const auto step = [&](const QByteArray &In) { peer.Step(In, 1000); };
  const auto block = [](int No, int Complement, char Fill) {
    QByteArray b(1, char(1));
    b += char(No);
    b += char(Complement);
    b += QByteArray(128, Fill);
    b += char(uint8_t(128 * uchar(Fill)));
    return b;
  };
  step("\x05");
  step(" 3\r\n");
  step(block(1, 254, 'a'));
  step(block(2, 253, 'b'));
  step(block(2, 252, 'c'));
  step(block(4, 251, 'd'));
  step("\x04");
  step("\x03");
  EXPECT_NE(p.Download_Result(), prOK) << p.Status().toStdString();
  EXPECT_FALSE(sink.Codes.contains(prOK)) << "a file without block 3 was finished";
  EXPECT_TRUE(p.Error().contains(u"missing block 3"_s)) << p.Error().toStdString();
}

// ---- an unkind instrument ----

namespace {
// Cancels an item that is still running after Ms of the test's clock: a fault that would keep it
// alive for ever ends the test as cancelled instead.
void Watchdog(TCustom_Protocol &P, uint64_t Ms) {
  const uint64_t until = Clock().Milliseconds() + Ms;
  P.OnStatus = [&P, until](const TProtocolStatusLabels &) {
    if (Clock().Milliseconds() > until) P.CancelClick();
  };
}
} // namespace

// Whenever the dump begins after the command, with the command's echo before it or not, and
// after a first command that only woke the logger: the ".bin" is the dump from its marker on.
TEST(OwnProtocols, BinaryTakesEveryDumpWhenItBegins) {
  const QByteArray data = RandomBlock(5000, 30);
  struct TCase {
    const char *Name;
    int Fault; // -1 none
    int DelayMs;
    bool Echo;
    int Commands;
  } cases[] = {
      {"at once, echo", int(TSimProtocolFault::DumpAtOnce), 0, true, 1},
      {"at once, no echo", int(TSimProtocolFault::DumpAtOnce), 0, false, 1},
      {"100 ms, echo", -1, 100, true, 1},
      {"100 ms, no echo", -1, 100, false, 1},
      {"1 s, echo", -1, 1000, true, 1},
      {"1 s, no echo", -1, 1000, false, 1},
      {"banner first", int(TSimProtocolFault::BannerFirst), 700, true, 2},
  };
  for (const TCase &c : cases) {
    TSimProtocolSetup setup;
    setup.Command = "#DUMP\r";
    setup.Files = {{1, data}};
    setup.DumpDelayMs = c.DelayMs;
    setup.Echo = c.Echo;
    if (c.Fault >= 0) setup.Add(TSimProtocolFault(c.Fault));
    TProtocolRun run(TSimProtocolKind::Binary, setup);
    TBinary_Protocol p;
    p.SetFileLength(int(SimBinaryPayload(data).size()) - 1);
    EXPECT_EQ(run.Run(p, u"#DUMP\r"_s, run.Dir.File(u"LOG.bin"_s)), 1) << c.Name << " " << p.ErrorMessage().toStdString();
    EXPECT_TRUE(ReadAll(run.Dir.File(u"LOG.bin"_s)) == SimBinaryPayload(data))
        << c.Name << ": " << ReadAll(run.Dir.File(u"LOG.bin"_s)).size() << " bytes";
    EXPECT_EQ(run.Proto->Commands, c.Commands) << c.Name;
  }
}

// A logger still logging dumps more than its list gave, at a slow line's pace: the capture ends
// where the logger stops sending, all of it kept and told, never cut at or past the listed length.
TEST(OwnProtocols, BinaryLongerThanListedIsKeptWhole) {
  const QByteArray data = RandomBlock(20000, 31);
  TSimProtocolSetup setup;
  setup.Command = "#DUMP\r";
  setup.Files = {{1, data}};
  TProtocolRun run(TSimProtocolKind::Binary, setup);
  run.Sim().SetChunking({{256}, 0, 1, 100}); // about 2.5 KB/s
  TBinary_Protocol p;
  p.SetFileLength(int(SimBinaryPayload(data.left(15000)).size()) - 1); // listed before it grew
  ASSERT_EQ(run.Run(p, u"#DUMP\r"_s, run.Dir.File(u"LOG.bin"_s)), 1) << p.ErrorMessage().toStdString();
  EXPECT_TRUE(ReadAll(run.Dir.File(u"LOG.bin"_s)) == SimBinaryPayload(data))
      << ReadAll(run.Dir.File(u"LOG.bin"_s)).size() << " bytes";
  ASSERT_EQ(p.Notes().size(), 1);
  EXPECT_TRUE(p.Notes()[0].contains(u"more than"_s)) << p.Notes()[0].toStdString();
}

// Kmodem against a logger's line faults: a ".bin" is always the whole file; a file that cannot
// be whole fails the item and stays ".part"; an instrument that only talks ends the item.
TEST(OwnProtocols, KmodemUnkindLoggerNeverLeavesAWrongBin) {
  struct TCase {
    QList<TSimProtocolFault> Faults;
    int FaultFile, FaultAt;
    int Result;
    QList<int> Bins, Parts; // file numbers
    const char *Says;       // in the error message
  } cases[] = {
      {{TSimProtocolFault::CorruptNumber}, 1, 2, 0, {3, 4, 7}, {}, ""},
      {{TSimProtocolFault::LostLineEnd}, 1, 0, prBadData, {3, 7}, {}, "no file open"},
      {{TSimProtocolFault::BadBlock, TSimProtocolFault::EotOnCancel}, 1, 1, prBadData, {3, 7}, {4}, "refused"},
      {{TSimProtocolFault::SkipEot}, 0, 0, prBadData, {4, 7}, {3}, "end of file"},
      {{TSimProtocolFault::Chatter}, 0, 0, prBadData, {}, {}, "More than 5 attempts"},
      // block 3's number says 2 (its complement 3), and the logger goes on after our NAK
      {{TSimProtocolFault::CorruptNumber, TSimProtocolFault::IgnoreNak}, 0, 2, prBadData, {4, 7}, {3}, "missing block 3"},
  };
  for (const TCase &c : cases) {
    const std::string name = SimProtocolFaultName(c.Faults.first()).toStdString();
    TSimProtocolSetup setup;
    setup.Command = "#027";
    setup.Files = ThreeFiles();
    for (const TSimProtocolFault f : c.Faults)
      setup.Add(f);
    setup.FaultFile = c.FaultFile;
    setup.FaultAt = c.FaultAt;
    TProtocolRun run(TSimProtocolKind::Kmodem, setup);
    TKModem_Protocol p;
    Watchdog(p, 120000);
    EXPECT_EQ(run.Run(p, u"#027"_s, run.Dir.File(u"MEM.bin"_s)), c.Result == 0 ? 1 : 2) << name;
    EXPECT_EQ(p.Download_Result(), c.Result) << name << " " << p.ErrorMessage().toStdString();
    EXPECT_TRUE(p.ErrorMessage().contains(QString::fromLatin1(c.Says))) << name << " " << p.ErrorMessage().toStdString();
    for (const TSimDownloadFile &f : setup.Files) {
      const QString base = run.Dir.File(u"MEM_%1"_s.arg(f.Number));
      EXPECT_EQ(QFile::exists(base + u".bin"_s), c.Bins.contains(f.Number)) << name << " file " << f.Number;
      if (c.Bins.contains(f.Number)) {
        EXPECT_TRUE(ReadAll(base + u".bin"_s) == f.Data) << name << " file " << f.Number;
      }
      if (c.Parts.contains(f.Number)) {
        EXPECT_TRUE(QFile::exists(base + u".part"_s)) << name << " file " << f.Number;
      }
    }
    EXPECT_EQ(run.Reported.size(), c.Bins.size()) << name;
  }
}

// QHTJWC replies carry no block number: a reply that comes twice or late is never written as
// the next block; a recorder slow to wake is still downloaded; a size that disagrees fails.
TEST(OwnProtocols, QhtjwcUnkindRecorderNeverLeavesAWrongBin) {
  QByteArray data = RandomBlock(64 * 30 + 5, 31);
  data[70] = 3; // an ETX among the data
  struct TCase {
    int Fault; // -1 none
    int64_t Announced;
    int Result;
  } cases[] = {
      {int(TSimProtocolFault::DoubleReply), 0, 0},
      {int(TSimProtocolFault::LateReply), 0, 0},
      {int(TSimProtocolFault::SlowWake), 0, 0},
      {int(TSimProtocolFault::SlowerWake), 0, 0},
      {-1, data.size(), 0},
      {-1, data.size() + 64, prBadData},
  };
  for (const TCase &c : cases) {
    const std::string name =
        (c.Fault < 0 ? u"announced %1"_s.arg(c.Announced) : SimProtocolFaultName(TSimProtocolFault(c.Fault)))
            .toStdString();
    TSimProtocolSetup setup;
    setup.Command = "#JWC\r";
    setup.Files = {{12, data}};
    setup.FaultFile = 0;
    setup.FaultAt = 1;
    if (c.Fault >= 0) setup.Add(TSimProtocolFault(c.Fault));
    TProtocolRun run(TSimProtocolKind::Qhtjwc, setup);
    TQHTJWC_Protocol p;
    p.SetFileLength(int(c.Announced));
    EXPECT_EQ(run.Run(p, u"#JWC\r"_s, run.Dir.File(u"FILE_012"_s)), c.Result == 0 ? 1 : 2)
        << name << " " << p.ErrorMessage().toStdString();
    EXPECT_EQ(p.Download_Result(), c.Result) << name;
    if (c.Result == 0) {
      EXPECT_TRUE(ReadAll(run.Dir.File(u"FILE_012.bin"_s)) == data)
          << name << ": " << ReadAll(run.Dir.File(u"FILE_012.bin"_s)).size() << " bytes";
    } else {
      EXPECT_FALSE(QFile::exists(run.Dir.File(u"FILE_012.bin"_s))) << name;
      EXPECT_TRUE(ReadAll(run.Dir.File(u"FILE_012.part"_s)) == data) << name;
      EXPECT_TRUE(p.ErrorMessage().contains(u"announced"_s)) << p.ErrorMessage().toStdString();
    }
  }
}

// A request carries a 16-bit block number: a file with more blocks fails rather than asking
// for block 0 again and starting the file over.
TEST(OwnProtocols, QhtjwcFailsPastTheLargestBlockNumber) {
  TScriptedPeer<TQhtjwcProtocol> peer("#JWC\r", 1);
  TQhtjwcProtocol &p = peer.P;
  const TMemorySink &sink = peer.Sink;
  uint64_t &now = peer.Now;
  int requests = 0;
  // the recorder: 70,000 one-byte blocks, each answered by its number
  const auto answer = [&](const QByteArray &Sent) -> QByteArray {
    if (Sent.contains("#JWC\r")) return "\x06\r\n";
    if (Sent.endsWith('#')) return "\x15\r\n";
    const qsizetype at = Sent.indexOf('\x01');
    if (at < 0 || Sent.size() < at + 8) return {};
    const uint8_t code = uint8_t(Sent[at + 2]);
    const int number = (uint8_t(Sent[at + 4]) << 8) | uint8_t(Sent[at + 5]);
    if (code == 0x40) return Reply(0x06, {});
    ++requests;
    return Reply(0x90, QByteArray(1, char('a' + number % 26)));
  };
  while (p.End() == TOwnProtocol::TEnd::Running && requests < 70000) {
    now += 50;
    p.Tick(now);
    TProtocolAction a;
    QByteArray sent;
    while (p.TakeAction(now, a))
      sent += a.Bytes;
    if (const QByteArray in = answer(sent); !in.isEmpty()) p.Receive(in, now + 1);
  }
  EXPECT_EQ(p.End(), TOwnProtocol::TEnd::Aborted);
  EXPECT_EQ(p.Download_Result(), prBadData);
  EXPECT_EQ(sink.Written.size(), 65536);
  EXPECT_TRUE(p.Status().contains(u"65536"_s)) << p.Status().toStdString();
}
