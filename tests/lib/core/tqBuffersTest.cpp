/*
 * Checks the line index that TtqBuffer builds over received bytes, and the read-only
 * TtqBufferLines view on it. Each test feeds bytes through Add, then reads back lines, counts,
 * OnReceive chunks, rate and capacity under a test clock, or what trimming keeps once
 * BufferMaxCount is reached. A seeded random run checks the kept lines against a plain model of
 * the same line-end rules.
 */
#include "TestSupport.h"
#include "tqBuffers.h"
#include <random>

namespace {
// Lets control bytes such as 13, 10, 8, 1 and 0 be written inline among letters.
QByteArray B(std::initializer_list<int> bytes) {
  QByteArray r;
  for (int b : bytes) r.append(char(b));
  return r;
}

// Keeps every chunk that OnReceive hands it, in arrival order.
struct TRecorder : TComponent {
  QList<QByteArray> Got;
  void OnReceive(TObject *, const QByteArray &v) { Got << v; }
};
} // namespace

TEST(Buffer, LineIndexCases) {
  struct Case {
    const char *name;
    QByteArray in;
    int lineCount;
    QList<QByteArray> linesNoEol; // GetLine(i, false, false) for each counted line
  };
  const Case cases[] = {
      {"CR LF between lines", B({'A', 'B', 13, 10, 'C'}), 2, {"AB", "C"}},
      {"leading CR LF", B({13, 10, 'X'}), 1, {"X"}},
      {"backspaces", B({'A', 'B', 8, 8, 8, 'C'}), 1, {"C"}},
      {"SOH starts a line", B({'X', 1, 'Y'}), 2, {"X", B({1, 'Y'})}},
      {"CR alone leaves an empty entry", B({'A', 13}), 2, {"A\r"}},
      {"NUL ends a line", B({'A', 0, 'B'}), 2, {"A", "B"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TtqBuffer buf;
    buf.Add(c.in);
    EXPECT_EQ(buf.LineCount(), c.lineCount);
    for (int i = 0; i < c.linesNoEol.size(); ++i) EXPECT_EQ(buf.GetLine(i, false, false), c.linesNoEol[i]);
    // One index past the counted lines reads back empty.
    EXPECT_EQ(buf.GetLine(c.linesNoEol.size(), false, false), QByteArray());
  }
  TtqBuffer buf;
  buf.Add(B({'A', 'B', 13, 10, 'C'}));
  // With the last flag the line keeps its CR LF; with the first, each byte comes back as two hex
  // digits and a space, so 'A' gives "41 ".
  EXPECT_EQ(buf.GetLine(0, false, true), B({'A', 'B', 13, 10}));
  EXPECT_EQ(buf.GetLine(0, true, false), "41 42 0d 0a ");
  // EOL holds the first end byte, 13 for CR LF.
  EXPECT_EQ(buf.LineEntry(0).EOL, 13);
  // GetData answers 0 below and past the data.
  EXPECT_EQ(buf.GetData(-1), 0);
  EXPECT_EQ(buf.GetData(buf.BufferCount()), 0);
}

TEST(Buffer, BackspacesCountAndReachSubscribers) {
  TtqBuffer buf;
  TRecorder r;
  buf.OnReceive()->Add(&r, {&r, &TRecorder::OnReceive});
  const QByteArray in = B({'A', 'B', 8, 8, 8, 'C'});
  buf.Add(in);
  // Received counts all six bytes although the backspaces leave one, and subscribers get the raw
  // chunk.
  EXPECT_EQ(buf.Received(), 6);
  EXPECT_EQ(buf.BufferCount(), 1);
  ASSERT_EQ(r.Got.size(), 1);
  EXPECT_EQ(r.Got[0], in);
}

TEST(Buffer, LargeAddIsFedInPieces) {
  TtqBuffer buf;
  TRecorder r;
  buf.OnReceive()->Add(&r, {&r, &TRecorder::OnReceive});
  // Pieces of 32767 bytes: 32767 + 32767 + 4466 = 70000, so three chunks reach the subscriber.
  buf.Add(QByteArray(70000, 'x'));
  ASSERT_EQ(r.Got.size(), 3);
  EXPECT_EQ(r.Got[0].size(), 32767);
  EXPECT_EQ(r.Got[2].size(), 4466);
  EXPECT_EQ(buf.Received(), 70000);
  EXPECT_LE(buf.BufferCount(), BufferMaxCount);
}

TEST(Buffer, FullBufferDropsOldestLinesAndNeverHangs) {
  TtqBuffer buf;
  // Twenty lines of a twentieth each nearly fill the buffer; the next Add tops it up and
  // overshoots by 10, which forces old lines out.
  QByteArray line(BufferMaxCount / 20 - 2, 'a');
  line += "\r\n";
  for (int i = 0; i < 20; ++i) buf.Add(line);
  const int before = buf.LineCount();
  buf.Add(QByteArray(10 + (BufferMaxCount - buf.BufferCount()), 'z'));
  EXPECT_LT(buf.LineCount(), before);
  EXPECT_LE(buf.BufferCount(), BufferMaxCount);
  EXPECT_EQ(buf.GetData(buf.BufferCount() - 1), 'z');

  // Few bytes and few lines: a tenth is nothing, yet room must be made.
  for (bool binary : {false, true}) {
    TtqBuffer small;
    small.SetBinary(binary);
    small.Add("abcdefghi");
    // Nine bytes plus 65530 overflow the buffer while a tenth of its one or two entries rounds to
    // nothing; it must still end full with the newest byte last.
    small.Add(QByteArray(65530, 'q'));
    EXPECT_EQ(small.BufferCount(), BufferMaxCount);
    EXPECT_EQ(small.GetData(BufferMaxCount - 1), 'q');
    if (!binary) {
      ASSERT_GE(small.LineCount(), 1);
      EXPECT_GE(small.LineEntry(0).Start, 0);
    }
  }
}

TEST(Buffer, RateAndCapacity) {
  TClockScope clock;
  TtqBuffer buf;
  QList<double> rates;
  for (int i = 0; i < 12; ++i) {
    // One new entry per 100 ms: the first three samples read 0, later ones 10 per second.
    buf.Add(i == 0 ? "line" : "\r\nline"); // one new entry every 100 ms
    rates << buf.Rate();
    if (i == 0) {
      EXPECT_EQ(buf.LineCapacity(), 10);
    }
    clock->Advance(100);
  }
  EXPECT_EQ(rates[0], 0);
  EXPECT_EQ(rates[1], 0);
  EXPECT_EQ(rates[2], 0);
  EXPECT_DOUBLE_EQ(rates[3], 10.0);
  EXPECT_DOUBLE_EQ(rates[11], 10.0);
  EXPECT_EQ(buf.LineCapacity(), 100);
  // After an idle 11 s a single new entry still reads 10.0; Clear resets the rate to 0.
  clock->Advance(11000);
  buf.Add("\r\nx");
  EXPECT_DOUBLE_EQ(buf.Rate(), 10.0);
  buf.Clear();
  EXPECT_EQ(buf.Rate(), 0);
}

// Random chunks against a plain model of the same rules.
TEST(Buffer, RandomChunksMatchReferenceModel) {
  // A fixed seed keeps every run's chunks the same.
  std::mt19937 rng(1234);
  TtqBuffer buf;
  QList<QByteArray> modelLines; // complete and open lines, newest last
  // The model's unfinished line, built up across chunks.
  QByteArray open;
  // CR LF appears twice, so it is drawn half the time.
  const char ends[][3] = {"\r\n", "\n", "\r", "\r\n"};
  for (int round = 0; round < 300; ++round) {
    QByteArray chunk;
    const int len = 1 + int(rng() % 8192);
    while (chunk.size() < len) {
      if (rng() % 12 == 0)
        chunk += ends[rng() % 4];
      else
        chunk += char('a' + rng() % 26);
    }
    buf.Add(chunk);
    for (char c : chunk) {
      if (c == '\r' || c == '\n') {
        // The model keeps no empty lines, so CR LF or back-to-back ends make a single break.
        if (!open.isEmpty()) modelLines << open;
        open.clear();
      } else {
        open += c;
      }
    }
    // Every complete line the buffer still holds must be the model's most recent ones.
    int counted = buf.LineCount();
    // An empty last entry follows a line end and is no line.
    if (counted > 0 && buf.LineEntry(counted - 1).Length == 0) --counted;
    const int complete = open.isEmpty() ? counted : counted - 1;
    ASSERT_LE(complete, modelLines.size());
    for (int i = 1; i < complete; ++i) { // the oldest may have been cut
      QByteArray got = buf.GetLine(i, false, false);
      if (i == counted - 1) // the last counted line runs to the end of the data
        while (got.endsWith('\r') || got.endsWith('\n')) got.chop(1);
      ASSERT_EQ(got, modelLines[modelLines.size() - complete + i]) << "round " << round;
    }
    if (!open.isEmpty() && counted > 0) {
      // Trimming may have cut the open line's front, so only its tail is compared.
      ASSERT_TRUE(open.endsWith(buf.GetLine(counted - 1, false, false)));
    }
    ASSERT_LE(buf.BufferCount(), BufferMaxCount);
  }
}

TEST(Buffer, TrimmingSohFramedDataDropsWholeLines) {
  // A tenth of the entries goes in one round of trimming; the first kept entry is entry k as
  // it was, never a cut line left behind as an empty first entry.
  const QByteArray frames[] = {B({1}) + QByteArray(99, 'r'), B({1}) + QByteArray(97, 'r') + "\r\n"};
  for (const QByteArray &frame : frames) {
    SCOPED_TRACE(frame.endsWith('\n') ? "SOH frames ending in CR LF" : "SOH frames");
    TtqBuffer buf;
    while (buf.BufferCount() + frame.size() <= BufferMaxCount)
      buf.Add(frame);
    // One trimming round drops the first tenth of entries, so entry k becomes entry 0.
    const int k = buf.LineCount() / 10;
    const TtqBufferLine kept = buf.LineEntry(k);
    // One byte past BufferMaxCount starts the trimming.
    buf.Add(QByteArray(BufferMaxCount - buf.BufferCount() + 1, 'z'));
    EXPECT_EQ(buf.DiscardedLines(), k);
    EXPECT_EQ(buf.DiscardedBytes(), kept.Start);
    EXPECT_EQ(buf.LineEntry(0).Start, 0);
    EXPECT_EQ(buf.LineEntry(0).Length, kept.Length);
    EXPECT_EQ(buf.LineEntry(0).EOL, kept.EOL);
  }
}

TEST(Buffer, LinesViewIsAReadOnlyListOverTheBuffer) {
  // A view with no buffer behaves as empty.
  TtqBufferLines none;
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.Strings(0), "");
  TtqBuffer buf;
  TtqBufferLines lines(&buf);
  buf.Add(B({'A', 13}));
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(0), "A\r"); // the last line runs to the end of the data
  EXPECT_EQ(lines.Strings(1), "");
  buf.Add(B({'B', 0xE9, 13, 10}));
  // Once a line follows, the first line stops short of its CR; byte 0xE9 reads as that code point.
  EXPECT_EQ(lines.Strings(0), "A");
  EXPECT_EQ(lines.Strings(1), QString("B") + QChar(0xE9) + "\r\n");
  // The view takes no writes, and each refused write leaves the count at 3.
  EXPECT_THROW(lines.Add("x"), Exception);
  EXPECT_THROW(lines.Delete(0), Exception);
  EXPECT_THROW(lines.SetStrings(0, "x"), Exception);
  EXPECT_EQ(lines.Count(), 3);
}
