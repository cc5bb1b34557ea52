/*
 * Checks TAsciiReceiver writing into a TMemorySink. Start opens one unnamed file in the sink,
 * Receive passes bytes with a time in milliseconds, Tick checks for silence, and Cancel stops the
 * capture. Each run ends in Done, TimedOut, Failed or Cancelled.
 */
#include "AsciiReceiver.h"
#include "TestSupport.h"
#include "XYTestSupport.h"

using namespace xytest;

// The capture ends at ^Z (not kept) or after the transmit time-out of silence (364 ticks, 20 s).
TEST(AsciiReceiver, EndRules) {
  {
    TMemorySink sink;
    TAsciiReceiver rx(sink);
    EXPECT_EQ(rx.Start(0), "");
    ASSERT_EQ(sink.Files.size(), 1u);
    EXPECT_EQ(sink.Files[0].Name, "");
    EXPECT_EQ(rx.Receive("T=12.5\r\n", 10), "");
    // NUL, 0xFF and CR are kept as they come.
    EXPECT_EQ(rx.Receive(QByteArray("\0\xff\r", 3), 20), "");
    EXPECT_EQ(rx.Receive("end\x1a"
                         "after",
                         30),
              "");
    EXPECT_EQ(rx.State(), TTransferState::Done);
    EXPECT_EQ(sink.Files[0].Data, QByteArray("T=12.5\r\n\0\xff\rend", 14));
    EXPECT_TRUE(sink.Files[0].Complete);
    EXPECT_EQ(rx.FilesDone(), 1);
  }
  {
    TMemorySink sink;
    TAsciiReceiver rx(sink);
    rx.Start(0);
    // Silence counts from the last data at 5000, so 24999 is still running and 25000, 20 s later,
    // ends the capture as Done.
    rx.Receive("a,b\r\n", 5000);
    rx.Tick(24999);
    EXPECT_EQ(rx.State(), TTransferState::Running);
    rx.Tick(25000);
    EXPECT_EQ(rx.State(), TTransferState::Done);
    EXPECT_EQ(sink.Files[0].Data, "a,b\r\n");
    EXPECT_TRUE(sink.Files[0].Complete);
  }
  { // nothing at all is a time-out, not an empty success
    // When nothing has arrived since Start, 20 s of silence counts as TimedOut and the file stays
    // incomplete.
    TMemorySink sink;
    TAsciiReceiver rx(sink);
    rx.Start(0);
    rx.Tick(20000);
    EXPECT_EQ(rx.State(), TTransferState::TimedOut);
    EXPECT_EQ(rx.Error(), "No data from the instrument for 20 s");
    EXPECT_FALSE(sink.Files[0].Complete);
  }
}

TEST(AsciiReceiver, FailuresAndCancel) {
  {
    TMemorySink sink;
    // A write error from the sink fails the receive, and the sink's message becomes the receiver's
    // error.
    sink.FailWrite = "Disk full writing /x/c.part";
    TAsciiReceiver rx(sink);
    rx.Start(0);
    rx.Receive("abc", 1);
    EXPECT_EQ(rx.State(), TTransferState::Failed);
    EXPECT_EQ(rx.Error(), "Disk full writing /x/c.part");
    EXPECT_FALSE(sink.Files[0].Complete);
  }
  {
    TMemorySink sink;
    // A refused file fails the receiver as soon as Start is called.
    sink.RefuseFile = "Cannot create /x/c.part";
    TAsciiReceiver rx(sink);
    rx.Start(0);
    EXPECT_EQ(rx.State(), TTransferState::Failed);
    EXPECT_EQ(rx.Error(), "Cannot create /x/c.part");
  }
  {
    TMemorySink sink;
    TAsciiReceiver rx(sink);
    rx.Start(0);
    rx.Receive("abc", 1);
    EXPECT_EQ(rx.Cancel(), "");
    EXPECT_EQ(rx.State(), TTransferState::Cancelled);
    EXPECT_TRUE(sink.Files[0].Ended);
    EXPECT_FALSE(sink.Files[0].Complete);
  }
}
