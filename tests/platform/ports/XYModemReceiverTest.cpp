// The X/YMODEM receivers against senders written here from the protocol's description, on a fake
// clock: streaming (XMODEM-1K-G, which no Debian sender streams), time-outs, cancels, repeats and
// the errors that end a transfer.
#include "XYModemReceiver.h"
#include "AsciiControls.h"
#include "TestSupport.h"
#include "XYTestSupport.h"

using namespace xytest;

namespace {
using namespace Ascii;

QByteArray Block(int Num, QByteArray Data, int Size = 128, bool Crc = true, char Pad = SUB) {
  Data = Data.leftJustified(Size, Pad, true);
  QByteArray b;
  b += Size == 128 ? SOH : STX;
  b += char(Num & 0xFF);
  b += char(255 - (Num & 0xFF));
  b += Data;
  if (Crc) {
    const uint16_t crc = XModemCrc16(Data);
    b += char(crc >> 8);
    b += char(crc & 0xFF);
  } else {
    uint8_t sum = 0;
    for (char c : Data)
      sum = uint8_t(sum + uint8_t(c));
    b += char(sum);
  }
  return b;
}

// A YMODEM file header: its data is padded with NUL.
QByteArray Header(const QByteArray &Data) { return Block(0, Data, 128, true, '\0'); }

// A streaming sender: every block back to back, then EOT.
QByteArray StreamOf(const QByteArray &Data, int Size) {
  QByteArray s;
  for (qsizetype at = 0, n = 1; at < Data.size(); at += Size, ++n)
    s += Block(int(n), Data.mid(at, Size), Size);
  return s + EOT;
}

// A receiver on a fake clock.
struct TRun {
  TMemorySink Sink;
  TXYModemReceiver Rx;
  uint64_t Now = 1000;
  explicit TRun(TXYModemKind Kind) : Rx(Sink, Kind) {}
  QByteArray Start() { return Rx.Start(Now); }
  QByteArray Feed(const QByteArray &Bytes) { return Rx.Receive(Bytes, Now); }
  QByteArray After(uint64_t Ms) {
    Now += Ms;
    return Rx.Tick(Now);
  }
};

const QByteArray Cans("\x18\x18\x18", 3);
} // namespace

TEST(XYModemReceiver, StreamingXmodem1KG) {
  for (const QByteArray &data :
       {QByteArray(), QByteArray("x"), RandomBytes(1024, 3), RandomBytes(1 << 20, 4), AllByteValues()}) {
    TRun run(TXYModemKind::Xmodem1KG);
    EXPECT_EQ(run.Start(), "G");
    const QByteArray stream = StreamOf(data, 1024);
    QByteArray replies;
    for (qsizetype at = 0; at < stream.size(); at += 777) // chunks that split blocks anywhere
      replies += run.Feed(stream.mid(at, 777));
    EXPECT_EQ(replies, QByteArray(1, ACK)) << "streaming: only the EOT is acknowledged";
    ASSERT_EQ(run.Rx.State(), TTransferState::Done) << run.Rx.Error().toStdString();
    ASSERT_EQ(run.Sink.Files.size(), 1u);
    EXPECT_TRUE(run.Sink.Files[0].Complete);
    const qsizetype padded = (data.size() + 1023) / 1024 * 1024;
    EXPECT_TRUE(run.Sink.Files[0].Data == data.leftJustified(padded, SUB)) << data.size();
  }
}

TEST(XYModemReceiver, StreamingStopsAtTheFirstError) {
  TRun run(TXYModemKind::Xmodem1KG);
  run.Start();
  QByteArray stream = StreamOf(RandomBytes(8 * 1024, 5), 1024);
  stream[3 * 1029 + 500] = char(stream[3 * 1029 + 500] ^ 0x40);
  const QByteArray reply = run.Feed(stream);
  EXPECT_TRUE(reply.startsWith(Cans));
  EXPECT_EQ(run.Rx.State(), TTransferState::Failed);
  EXPECT_TRUE(run.Rx.Error().contains("block 4")) << run.Rx.Error().toStdString();
  ASSERT_EQ(run.Sink.Files.size(), 1u);
  EXPECT_EQ(run.Sink.Files[0].Data.size(), 3 * 1024);
  EXPECT_TRUE(run.Sink.Files[0].Ended);
  EXPECT_FALSE(run.Sink.Files[0].Complete);
}

// The engine's time-outs: 364 ticks (20 s) for an answer, two of them for the start, 20 s of
// silence. A sender that starts after our first request (and may drop it) is asked again every 5 s.
TEST(XYModemReceiver, TimeOuts) {
  struct TCase {
    TXYModemKind Kind;
    char Request;
  };
  for (TCase c : {TCase{TXYModemKind::Xmodem, NAK}, TCase{TXYModemKind::XmodemCRC, 'C'},
                  TCase{TXYModemKind::Ymodem, 'C'}, TCase{TXYModemKind::YmodemG, 'G'}}) {
    TRun run(c.Kind);
    EXPECT_EQ(run.Start(), QByteArray(1, c.Request));
    EXPECT_EQ(run.After(4999), "");
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(run.After(i ? 5000 : 1), QByteArray(1, c.Request)) << i;
    EXPECT_TRUE(run.After(5000).startsWith(Cans));
    EXPECT_EQ(run.Rx.State(), TTransferState::TimedOut);
    EXPECT_EQ(run.Rx.Error(), "No answer from the sender after 8 requests");
  }
  // Inside a file: a NAK every 5 s of silence, and the end after 20 s without data.
  TRun run(TXYModemKind::XmodemCRC);
  run.Start();
  EXPECT_EQ(run.Feed(Block(1, "abc")), QByteArray(1, ACK));
  EXPECT_EQ(run.After(4999), "");
  EXPECT_EQ(run.After(1), QByteArray(1, NAK));
  EXPECT_EQ(run.After(5000), QByteArray(1, NAK));
  EXPECT_EQ(run.After(5000), QByteArray(1, NAK));
  EXPECT_TRUE(run.After(5000).startsWith(Cans));
  EXPECT_EQ(run.Rx.State(), TTransferState::TimedOut);
  EXPECT_EQ(run.Rx.Error(), "No data from the sender for 20 s at block 2");
  EXPECT_FALSE(run.Sink.Files[0].Complete);

  // Before a file's first block the sender runs: a request it dropped is sent again after 5 s,
  // not after 20. Once the file asked for is complete, the request for the next went with the
  // answer to its end and is never repeated: a line that stays quiet four times as long as the running
  // sender took to answer (here 1 s, so 4 s; at least 2 s) ends the batch with its files
  // complete, as a sender that exits after its last file may never say so. The time a sender took
  // to start (an instrument loads it seconds after its command) is no answer time: counted, it
  // would stretch that wait past the 5 s after which a request went again, to the instrument's
  // command line.
  for (TCase c : {TCase{TXYModemKind::Ymodem, 'C'}, TCase{TXYModemKind::YmodemG, 'G'}}) {
    const QByteArray ask(1, c.Request), ackAsk = QByteArray(1, ACK) + c.Request;
    TRun y(c.Kind);
    y.Sink.Asked = 1;
    y.Start();
    y.Now += 4600; // the sender loaded, then took our last request
    // YMODEM-G answers a header with "G" alone
    EXPECT_EQ(y.Feed(Header(QByteArray("a.bin\0"
                                       "3",
                                       7))),
              c.Kind == TXYModemKind::Ymodem ? ackAsk : ask);
    EXPECT_EQ(y.After(5000), ask); // block 1 not yet begun
    y.Now += 1000;                 // the running sender's answer
    QByteArray data = Block(1, "abc");
    EXPECT_EQ(y.Feed(data), c.Kind == TXYModemKind::Ymodem ? QByteArray(1, ACK) : QByteArray());
    if (c.Kind == TXYModemKind::Ymodem) {
      EXPECT_EQ(y.Feed(QByteArray(1, EOT)), QByteArray(1, NAK));
    }
    EXPECT_EQ(y.Feed(QByteArray(1, EOT)), ackAsk);
    for (int t = 0; t < 39; ++t)
      EXPECT_EQ(y.After(100), "") << t;
    EXPECT_EQ(y.Rx.State(), TTransferState::Running);
    EXPECT_EQ(y.After(100), "");
    EXPECT_EQ(y.Rx.State(), TTransferState::Done) << y.Rx.Error().toStdString();
    EXPECT_TRUE(y.Sink.Files[0].Complete);
  }
  // A streaming sender has ended after the batch's empty header: an ACK would go to the
  // instrument's command line.
  TRun g(TXYModemKind::YmodemG);
  g.Start();
  EXPECT_EQ(g.Feed(Header("")), "");
  EXPECT_EQ(g.Rx.State(), TTransferState::Done);
}

TEST(XYModemReceiver, LineErrorsAndRepeats) {
  TRun run(TXYModemKind::Xmodem);
  EXPECT_EQ(run.Start(), QByteArray(1, NAK));
  // The echo of the download command before the sender starts is not an error.
  EXPECT_EQ(run.Feed("#DL FILE0001\r\n"), "");
  EXPECT_EQ(run.Feed(Block(1, "first", 128, false)), QByteArray(1, ACK));
  // Our ACK was lost: the repeat is confirmed and kept once.
  EXPECT_EQ(run.Feed(Block(1, "first", 128, false)), QByteArray(1, ACK));
  // A damaged block is asked for again.
  QByteArray bad = Block(2, "second", 128, false);
  bad[40] = 'Z';
  EXPECT_EQ(run.Feed(bad), QByteArray(1, NAK));
  // A damaged header loses the block boundaries: nothing is answered until the line is quiet.
  QByteArray broken = Block(2, "second", 128, false);
  broken[0] = 'Q';
  EXPECT_EQ(run.Feed(broken), "");
  EXPECT_EQ(run.After(500), "");
  EXPECT_EQ(run.Feed(Block(2, "second", 128, false).left(60)), "");
  EXPECT_EQ(run.After(999), "");
  EXPECT_EQ(run.After(1), QByteArray(1, NAK));
  EXPECT_EQ(run.Feed(Block(2, "second", 128, false)), QByteArray(1, ACK));
  // A lone EOT may be noise: the first is refused, the repeated one ends the file.
  EXPECT_EQ(run.Feed(QByteArray(1, EOT)), QByteArray(1, NAK));
  EXPECT_EQ(run.Feed(QByteArray(1, EOT)), QByteArray(1, ACK));
  ASSERT_EQ(run.Rx.State(), TTransferState::Done);
  ASSERT_EQ(run.Sink.Files.size(), 1u);
  EXPECT_EQ(run.Sink.Files[0].Data,
            QByteArray("first").leftJustified(128, SUB) + QByteArray("second").leftJustified(128, SUB));
  EXPECT_TRUE(run.Sink.Files[0].Complete);
}

// Each way a transfer ends without a complete file: the state, the message, what goes to the
// sender, and a file left partial.
TEST(XYModemReceiver, FailuresAreReported) {
  struct TCase {
    const char *What;
    TXYModemKind Kind;
    std::function<void(TMemorySink &)> Prepare;
    QByteArray Stream;
    TTransferState State;
    const char *Error;
    bool Cans;
  };
  const QByteArray header = Header(QByteArray("data.bin\0"
                                              "300 0 100644",
                                              21));
  const TCase cases[] = {
      {"sender cancels", TXYModemKind::XmodemCRC, nullptr, Block(1, "a") + "\x18\x18", TTransferState::Failed,
       "The sender cancelled the transfer", false},
      {"block skipped", TXYModemKind::XmodemCRC, nullptr, Block(1, "a") + Block(3, "c"), TTransferState::Failed,
       "Block 3 came where block 2 was due", true},
      {"too many errors", TXYModemKind::XmodemCRC, nullptr,
       Block(1, "a") + Block(2, "b").replace(10, 1, "!").repeated(6), TTransferState::Failed,
       "Too many errors at block 2: 6 times in a row, last check failed", true},
      {"YMODEM sender to XMODEM", TXYModemKind::XmodemCRC, nullptr, header, TTransferState::Failed,
       "The sender sent a YMODEM file header; it is a YMODEM sender, not XMODEM", true},
      {"XMODEM sender to YMODEM", TXYModemKind::Ymodem, nullptr, Block(1, "a"), TTransferState::Failed,
       "The sender sent data block 1 without a YMODEM file header; it may be an XMODEM sender", true},
      {"file shorter than announced", TXYModemKind::Ymodem, nullptr, header + Block(1, "a") + EOT + EOT,
       TTransferState::Failed, "The file ended after 128 of the 300 bytes its header announced", true},
      {"file longer than announced", TXYModemKind::Ymodem, nullptr,
       header + Block(1, "a") + Block(2, "b") + Block(3, "c\x1a\x1a\x1a\x1a") + Block(4, "d"), TTransferState::Failed,
       "The sender sent more data than the 300 bytes its header announced", true},
      {"sink refuses the file", TXYModemKind::Ymodem,
       [](TMemorySink &s) { s.RefuseFile = "Cannot create /x/data.bin.part"; }, header, TTransferState::Failed,
       "Cannot create /x/data.bin.part", true},
      {"sink cannot write", TXYModemKind::XmodemCRC,
       [](TMemorySink &s) { s.FailWrite = "Disk full writing /x/a.part"; }, Block(1, "a"), TTransferState::Failed,
       "Disk full writing /x/a.part", true},
      {"sink wants to resume", TXYModemKind::Ymodem, [](TMemorySink &s) { s.ResumeFrom = 100; }, header,
       TTransferState::Failed, "This protocol cannot resume a file; it always starts from the first byte", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TRun run(c.Kind);
    if (c.Prepare) c.Prepare(run.Sink);
    run.Start();
    const QByteArray reply = run.Feed(c.Stream);
    EXPECT_EQ(run.Rx.State(), c.State);
    EXPECT_EQ(run.Rx.Error(), QString(c.Error));
    EXPECT_EQ(reply.contains(Cans), c.Cans) << reply.toHex().toStdString();
    for (const TFile &f : run.Sink.Files) {
      EXPECT_TRUE(f.Ended);
      EXPECT_FALSE(f.Complete);
    }
    EXPECT_EQ(run.Rx.FilesDone(), 0);
  }
}

TEST(XYModemReceiver, UserCancel) {
  TRun run(TXYModemKind::Ymodem);
  run.Start();
  run.Feed(Header(QByteArray("a.bin\0"
                             "500",
                             9)) +
           Block(1, "a"));
  EXPECT_TRUE(run.Rx.Cancel().startsWith(Cans));
  EXPECT_EQ(run.Rx.State(), TTransferState::Cancelled);
  ASSERT_EQ(run.Sink.Files.size(), 1u);
  EXPECT_TRUE(run.Sink.Files[0].Ended);
  EXPECT_FALSE(run.Sink.Files[0].Complete);
  EXPECT_EQ(run.Rx.Cancel(), "") << "a second cancel sends nothing";
}

// The header's name goes to the sink as sent (the engine makes it safe); its size cuts the
// padding; without a size the padding stays.
TEST(XYModemReceiver, YmodemHeaders) {
  TRun run(TXYModemKind::Ymodem);
  EXPECT_EQ(run.Start(), "C");
  const QByteArray name = "..\\up/\xe9t\xe9 1.txt";
  EXPECT_EQ(run.Feed(Header(name + '\0' + "5 14500000000 100644")), QByteArray("\x06"
                                                                               "C"));
  EXPECT_EQ(run.Feed(Block(1, "hello")), QByteArray(1, ACK));
  EXPECT_EQ(run.Feed(QByteArray(1, EOT)), QByteArray(1, NAK));
  EXPECT_EQ(run.Feed(QByteArray(1, EOT)), QByteArray("\x06"
                                                     "C"));
  // Our ACK of the EOT was lost: the sender repeats it.
  EXPECT_EQ(run.Feed(QByteArray(1, EOT)), QByteArray("\x06"
                                                     "C"));
  EXPECT_EQ(run.Feed(Header(QByteArray("nosize\0", 7))), QByteArray("\x06"
                                                                    "C"));
  EXPECT_EQ(run.Feed(Block(1, "xyz", 1024) + EOT + EOT), QByteArray("\x06\x15\x06"
                                                                    "C"));
  EXPECT_EQ(run.Feed(Header("")), QByteArray(1, ACK));
  ASSERT_EQ(run.Rx.State(), TTransferState::Done) << run.Rx.Error().toStdString();
  ASSERT_EQ(run.Sink.Files.size(), 2u);
  EXPECT_EQ(run.Sink.Files[0].Name, QString::fromUtf8("..\\up/\u00e9t\u00e9 1.txt"));
  EXPECT_EQ(run.Sink.Files[0].Size, 5);
  EXPECT_EQ(run.Sink.Files[0].Data, "hello");
  EXPECT_EQ(run.Sink.Files[1].Name, "nosize");
  EXPECT_EQ(run.Sink.Files[1].Size, -1);
  EXPECT_EQ(run.Sink.Files[1].Data, QByteArray("xyz").leftJustified(1024, SUB));
  EXPECT_EQ(run.Rx.FilesDone(), 2);
}

// A batch whose sender loads each file for seconds (an instrument), asked for as a whole (its
// files unknown): the quiet between two files is a wait, with a request every block wait, and the
// batch ends on its empty header; a sender that never sends the next file fails the transfer
// after the transmit time-out, naming how many files came. Two EOTs in one read get one answer,
// sent after both.
TEST(XYModemReceiver, ABatchEndsOnItsSendersWord) {
  for (TXYModemKind kind : {TXYModemKind::YmodemG, TXYModemKind::Ymodem}) {
    const bool g = kind == TXYModemKind::YmodemG;
    const QByteArray ask(1, g ? 'G' : 'C');
    for (uint64_t load : {2500, 3000, 4000, 10000}) {
      SCOPED_TRACE(std::string(g ? "YMODEM-G, " : "YMODEM, ") + std::to_string(load) + " ms per file");
      TRun run(kind);
      run.Start();
      QByteArray asked;
      const auto loads = [&] {
        for (uint64_t t = 0; t < load; t += 100)
          asked += run.After(100);
      };
      for (const char *name : {"CAST01.BIN", "CAST02.BIN"}) {
        loads();
        EXPECT_EQ(run.Rx.State(), TTransferState::Running);
        asked.clear();
        run.Feed(Header(QByteArray(name) + '\0' + "3"));
        run.Feed(Block(1, "abc"));
        if (!g) run.Feed(QByteArray(1, EOT));
        EXPECT_EQ(run.Feed(QByteArray(2, EOT)), QByteArray(1, ACK) + ask) << "one answer to the EOT";
      }
      loads();
      // a request every block wait while the sender loads the next
      EXPECT_EQ(asked, ask.repeated(int(load / TXYModemReceiver::BlockWaitMs)));
      EXPECT_EQ(run.Feed(Header("")), g ? QByteArray() : QByteArray(1, ACK));
      EXPECT_EQ(run.Rx.State(), TTransferState::Done);
      ASSERT_EQ(run.Sink.Files.size(), 2u);
      EXPECT_TRUE(run.Sink.Files[1].Complete);
    }
    TRun run(kind);
    run.Start();
    run.Feed(Header(QByteArray("CAST01.BIN\0"
                               "3",
                               12)));
    run.Feed(Block(1, "abc"));
    if (!g) run.Feed(QByteArray(1, EOT));
    run.Feed(QByteArray(1, EOT));
    for (int t = 0; t < 199; ++t)
      run.After(100);
    EXPECT_EQ(run.Rx.State(), TTransferState::Running);
    EXPECT_TRUE(run.After(100).startsWith(Cans));
    EXPECT_EQ(run.Rx.State(), TTransferState::TimedOut);
    EXPECT_EQ(run.Rx.Error(), "No answer from the sender for 20 s after 1 file(s)");
  }
}

// lrzsz's sb started late finds our early requests waiting: it takes one for its header and the
// next as the go-ahead for its data, so header, blocks and EOT may come in one read. A request
// answering that header would wait in its input until it reads for the answer to its EOT, where
// it drops what it holds (our ACK with it) and repeats its EOT at once. The header whose data
// follow is answered with nothing, and a repeated EOT is always answered, however soon it came.
TEST(XYModemReceiver, ALateStreamingSenderIsAnsweredAtEveryEot) {
  const QByteArray ackAsk = QByteArray(1, ACK) + 'G';
  for (const bool onePiece : {true, false}) {
    SCOPED_TRACE(onePiece ? "header, blocks and EOT in one read" : "the header alone first");
    TRun run(TXYModemKind::YmodemG);
    EXPECT_EQ(run.Start(), "G");
    EXPECT_EQ(run.After(TXYModemReceiver::BlockWaitMs), "G"); // a second request waits for the late sender
    const QByteArray header = Header(QByteArray("CAST001.TXT\0"
                                                "3",
                                                13)),
                     data = Block(1, "abc", 1024) + EOT;
    if (onePiece) {
      EXPECT_EQ(run.Feed(header + data), ackAsk) << "no request after a header whose data follow it";
    } else {
      EXPECT_EQ(run.Feed(header), "G");
      EXPECT_EQ(run.Feed(data), ackAsk);
    }
    run.Now += 1; // the sender read a stale byte, dropped our answer, and repeats its EOT
    EXPECT_EQ(run.Feed(QByteArray(1, EOT)), ackAsk) << "the repeated EOT must be confirmed";
    EXPECT_EQ(run.Feed(Header("")), ""); // then the sender ends its batch
    EXPECT_EQ(run.Rx.State(), TTransferState::Done);
    ASSERT_EQ(run.Sink.Files.size(), 1u);
    EXPECT_TRUE(run.Sink.Files[0].Complete);
  }
}

// What the line says between two files of a batch (a line the sender or the instrument says
// while the next file loads, one noise byte, a byte that looks like a block's start) is skipped:
// the batch ends on its empty header, or once every file asked for is here, never on such bytes.
TEST(XYModemReceiver, NoLineOrNoiseBetweenFilesEndsABatch) {
  const QByteArray betweens[] = {QByteArray("\r\nLOADING NEXT FILE\r\n"), QByteArray("\xff"), QByteArray(1, '\0'),
                                 QByteArray(1, SOH), QByteArray("\x02 junk\r\n")};
  for (TXYModemKind kind : {TXYModemKind::YmodemG, TXYModemKind::Ymodem})
    for (const QByteArray &between : betweens)
      for (const int asked : {0, 2}) { // the files unknown (a whole memory), or two asked for
        const bool g = kind == TXYModemKind::YmodemG;
        SCOPED_TRACE(std::string(g ? "YMODEM-G, " : "YMODEM, ") + between.toHex(' ').toStdString() + ", " +
                     std::to_string(asked) + " asked");
        TRun run(kind);
        run.Sink.Asked = asked;
        run.Start();
        for (const char *name : {"CAST01.BIN", "CAST02.BIN"}) {
          run.Feed(Header(QByteArray(name) + '\0' + "3"));
          run.Feed(Block(1, "abc"));
          if (!g) run.Feed(QByteArray(1, EOT));
          EXPECT_EQ(run.Feed(QByteArray(1, EOT)).left(1), QByteArray(1, ACK));
          if (run.Sink.Files.size() > 1) break;
          run.Feed(between);
          for (int t = 0; t < 30; ++t) // the sender loads the next file for 3 s
            run.After(100);
          ASSERT_EQ(run.Rx.State(), TTransferState::Running) << run.Rx.Error().toStdString();
        }
        if (asked == 0) {
          EXPECT_EQ(run.Feed(Header("")), g ? QByteArray() : QByteArray(1, ACK));
        } else {
          run.Feed(between); // the instrument's prompt after its sender exited
          for (int t = 0; t < 150 && run.Rx.State() == TTransferState::Running; ++t)
            EXPECT_EQ(run.After(100), "") << "nothing more is asked once every file is here";
        }
        EXPECT_EQ(run.Rx.State(), TTransferState::Done) << run.Rx.Error().toStdString();
        ASSERT_EQ(run.Sink.Files.size(), 2u);
        EXPECT_TRUE(run.Sink.Files[0].Complete && run.Sink.Files[1].Complete);
      }
}

// A whole memory (more may come than was listed) whose sender ends without its empty header, on
// an instrument that says its prompt again every few seconds while idle: once every listed file
// is here, its prompt is no data, and the batch ends within the sender's time-out, never waits on.
TEST(XYModemReceiver, AWholeMemoryEndsThoughTheInstrumentRepeatsItsPrompt) {
  struct TWholeSink : TMemorySink {
    bool MoreMayCome() const override { return true; }
  };
  TWholeSink sink;
  sink.Asked = 2;
  TXYModemReceiver rx(sink, TXYModemKind::YmodemG);
  uint64_t now = 1000;
  rx.Start(now);
  for (const char *name : {"CAST01.BIN", "CAST02.BIN"}) {
    rx.Receive(Header(QByteArray(name) + '\0' + "3"), now);
    rx.Receive(Block(1, "abc"), now);
    rx.Receive(QByteArray(1, EOT), now);
  }
  ASSERT_TRUE(sink.AllArrived());
  const uint64_t last = now;
  while (rx.State() == TTransferState::Running && now - last < 600'000) {
    for (int t = 0; t < 50 && rx.State() == TTransferState::Running; ++t)
      rx.Tick(now += 100);
    rx.Receive(QByteArray("\r\n>"), now); // the idle instrument's prompt, every 5 s
  }
  EXPECT_EQ(rx.State(), TTransferState::Done) << rx.Error().toStdString();
  EXPECT_LE(now - last, 60'000u) << "ms after the last file";
}
