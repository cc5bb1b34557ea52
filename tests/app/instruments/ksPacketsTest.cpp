// Packet framers: start, end and length framing cut at every byte position, a header, the
// buffer's bound, the instrument framer, two port framers on one port, and the GPS framer.
#include "ksPackets.h"
#include "LinkPeers.h"
#include "SimPort.h"
#include "TestSupport.h"
#include "DateUtils.h"
#include "SourceLine.h"
#include <cmath>

namespace {
class TCollector : public TComponent {
public:
  QList<QByteArray> Packets;
  void Packet(TObject *, const QByteArray &b) { Packets << b; }
  TBufferEvent Event() { return TBufferEvent(this, &TCollector::Packet); }
};

struct TFrameCase {
  const char *Name;
  const char *Start, *End;
  int Length;
  const char *Header;
  QByteArray Input;
  QList<QByteArray> Packets;
  QByteArray Left;
};

QList<TFrameCase> FrameCases() {
  return {
      {"start and end", "$GPGGA", "\r\n", 0, "", "xx$GPGGA,1,2*3F\r\n$GP", {"$GPGGA,1,2*3F\r\n"}, "$GP"},
      {"start in lower case", "$gpgga", "\r\n", 0, "", "$GPGGA,1\r\n", {"$GPGGA,1\r\n"}, ""},
      {"end inside the start", "[6][13][10]", "[13][10]", 0, "", "\x06\r\n1234\r\n>", {"\x06\r\n1234\r\n"}, ">"},
      {"length only", "", "", 10, "", "0123456789abcdefghijKLM", {"0123456789", "abcdefghij"}, "KLM"},
      {"header", "", "\r\n", 0, "GPS,", "a\r\nb\r\n", {"GPS,a\r\n", "GPS,b\r\n"}, ""},
      {"end before length", "", "\r\n", 5, "", "ab\r\ncdefgh", {"ab\r\n", "cdefg"}, "h"},
      {"echo to long prompt", "#020", "OK>", 0, "", "zz#020;1234\r\nOK>", {"#020;1234\r\nOK>"}, ""},
      {"no start, no end, no length", "", "", 0, "", "abc", {}, "abc"},
  };
}

QList<QByteArray> Frame(const TFrameCase &c, const QList<QByteArray> &Chunks, QByteArray &Left) {
  TCollector out;
  TksCustomPacket p;
  p.SetStartString(QString::fromLatin1(c.Start));
  p.SetEndString(QString::fromLatin1(c.End));
  p.SetLength(c.Length);
  p.SetHeader(QString::fromLatin1(c.Header));
  p.OnPacket = out.Event();
  for (const QByteArray &chunk : Chunks)
    p.ParsePacketData(nullptr, chunk);
  Left = p.Buffer();
  return out.Packets;
}
} // namespace

TEST(Packets, FramesAlikeHoweverTheBytesAreCut) {
  for (const TFrameCase &c : FrameCases()) {
    QByteArray left;
    EXPECT_EQ(Frame(c, {c.Input}, left), c.Packets) << c.Name;
    EXPECT_EQ(left, c.Left) << c.Name;
    // one cut at every position, and byte by byte
    for (qsizetype cut = 1; cut < c.Input.size(); ++cut) {
      EXPECT_EQ(Frame(c, {c.Input.left(cut), c.Input.mid(cut)}, left), c.Packets) << c.Name << " cut " << cut;
      EXPECT_EQ(left, c.Left) << c.Name << " cut " << cut;
    }
    QList<QByteArray> bytes;
    for (const char ch : c.Input)
      bytes << QByteArray(1, ch);
    EXPECT_EQ(Frame(c, bytes, left), c.Packets) << c.Name << " byte by byte";
  }
}

TEST(Packets, TheBufferIsBoundedAndWhatIsDroppedIsCounted) {
  TCollector out;
  {
    TksCustomPacket p; // a start string that never comes
    p.SetStartString(QStringLiteral("$GPGGA"));
    p.OnPacket = out.Event();
    const QByteArray junk(100000, 'x');
    for (int k = 0; k < 30; ++k)
      p.ParsePacketData(nullptr, junk);
    EXPECT_LE(p.Buffer().size(), 5);
    EXPECT_EQ(p.Dropped(), 3000000 - p.Buffer().size());
  }
  {
    TksCustomPacket p; // a start and then no end
    p.SetStartString(QStringLiteral("$"));
    p.OnPacket = out.Event();
    p.ParsePacketData(nullptr, "$");
    const QByteArray body(100000, 'y');
    for (int k = 0; k < 30; ++k)
      p.ParsePacketData(nullptr, body);
    EXPECT_LE(p.Buffer().size(), TksCustomPacket::MaxBuffer);
    EXPECT_GT(p.Dropped(), 1000000);
    // framing goes on afterwards
    p.ParsePacketData(nullptr, "\r\n$A\r\n");
    ASSERT_FALSE(out.Packets.isEmpty());
    EXPECT_EQ(out.Packets.last(), QByteArray("$A\r\n"));
  }
}

TEST(Packets, AHandlerThatFailsStillAdvancesTheBufferAndReentryIsIgnored) {
  TksCustomPacket p;
  int calls = 0;
  p.OnPacket = TBufferEvent::Bind(&p, [&](TObject *, const QByteArray &) {
    ++calls;
    p.ParsePacketData(nullptr, "lost\r\n"); // re-entry: not framed
    throw Exception(QStringLiteral("bad packet"));
  });
  EXPECT_THROW(p.ParsePacketData(nullptr, "a\r\nb\r\n"), Exception);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(p.Receiving());
  EXPECT_EQ(p.Buffer(), QByteArray("b\r\n"));
}

TEST(Packets, AnInstrumentFramerFollowsTheInstrumentsBuffer) {
  TCollector out;
  auto *i = new TksInstrument;
  TksInstrumentPacket p;
  p.OnPacket = out.Event();
  p.SetInstrument(i);
  i->Receive(nullptr, "12,3\r\n4");
  p.SetActive(false);
  i->Receive(nullptr, "5,6\r\n");
  p.SetActive(true);
  i->Receive(nullptr, "7,8\r\n");
  EXPECT_EQ(out.Packets, (QList<QByteArray>{"12,3\r\n", "47,8\r\n"})) << "inactive: not fed; a partial packet waits";
  delete i;
  EXPECT_EQ(p.Instrument(), nullptr);
}

TEST(Packets, TwoPortFramersShareAPortAndTheLastOneClosesIt) {
  TClockScope clock;
  TSimScope sim(TSimScope::GpsReceiver(), QStringLiteral("COM93"));
  TksGPSPacket a, b;
  a.SetURL(QStringLiteral("COM93:4800,N,8,1"));
  b.SetURL(QStringLiteral("COM93:4800,N,8,1"));
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  EXPECT_EQ(a.Port(), b.Port());
  EXPECT_EQ(a.URL(), QStringLiteral("COM93:4800,N,8,1"));
  sim.Advance(3500);
  EXPECT_EQ(a.Store()->Count(), 3);
  a.Disconnect();
  ASSERT_TRUE(b.Port()->Active());
  sim.Advance(1000);
  EXPECT_EQ(b.Store()->Count(), 4);
  EXPECT_EQ(a.Store()->Count(), 3);
  b.Disconnect();
  EXPECT_FALSE(b.Port()->Active());
}

// A port input (a GPS, a multiplexer's source) never frames bytes from before a break with
// bytes from after it: the line cut by a disconnect, a switch off and on, or its port closing is
// dropped, as is what the system kept of the line while the port was closed; after the break,
// as after a connection, the bytes up to the first line end are no line; the next line comes
// whole and alone.
TEST(Packets, APortInputDropsTheLineCutByABreak) {
  TClockScope clock; // the line is never heard quiet: what comes first after a break may be a tail
  const QByteArray tail = "12.6\r\n", cut = "    2.766   ", whole = "    2.781   12.42  12.6\r\n";
  const struct {
    const char *Name;
    std::function<void(TksPortPacket &, TSocatPty &)> Break;
  } breaks[] = {
      {"Disconnect, Connect", [](TksPortPacket &p, TSocatPty &) { p.Disconnect(), p.Connect(); }},
      {"off and on", [](TksPortPacket &p, TSocatPty &) { p.SetActive(false), p.SetActive(true); }},
      {"the port closed", [](TksPortPacket &p, TSocatPty &) { p.Port()->Close(); }},
      // a pseudo-terminal keeps what came while nobody listened: the rest of a cut line
      {"bytes kept while closed",
       [](TksPortPacket &p, TSocatPty &Pty) {
         p.Disconnect();
         Pty.Peer().Send("11.29  ");
         ProcessFor(300);
         p.Connect();
       }},
  };
  for (const auto &b : breaks) {
    SCOPED_TRACE(b.Name);
    TSocatPty pty;
    if (!pty.Ok()) GTEST_SKIP() << "socat is not available";
    TCollector out;
    TksPortPacket p;
    p.SetURL(pty.Ours() + QStringLiteral(":9600,N,8,1"));
    p.SetHeader(QStringLiteral("tide:"));
    p.OnPacket = out.Event();
    ASSERT_TRUE(p.Connect()) << p.LastError().toStdString();
    pty.Peer().Send(tail + cut); // joined mid-line
    ASSERT_TRUE(ProcessUntil([&] { return p.Buffer() == cut; }, 30000));
    b.Break(p, pty);
    EXPECT_TRUE(p.Buffer().isEmpty());
    if (!p.Port()->Active()) {
      ASSERT_TRUE(p.Port()->Open()) << p.Port()->LastError().toStdString();
    }
    pty.Peer().Send(tail + whole);
    ASSERT_TRUE(ProcessUntil([&] { return !out.Packets.isEmpty(); }, 30000));
    EXPECT_EQ(out.Packets, QList<QByteArray>{"tide:" + whole});
    EXPECT_EQ(p.Dropped(), tail.size() + cut.size() + tail.size());
    p.Disconnect();
  }
}

// A port input framed without a Start string, after Connect: what comes at once may be the rest
// of a reading the connection cut, and is dropped up to the first line end (a CR or an LF alone
// too); a reading that comes after the line was heard quiet is whole, and kept. One reading is
// cut at every byte, between CR and LF too; the test's clock makes the quiet.
TEST(Packets, AfterConnectACutTailIsNoReadingAndAReadingAfterAQuietLineIsKept) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  const QByteArray cut = TideReading(0);
  struct TCase {
    std::string Name;
    QByteArray First; // what comes first after Connect
    uint64_t QuietMs; // how long the line was quiet before it
    bool Kept;
  };
  QList<TCase> cases{
      {"idle at the Connect: the reading ten minutes later", cut, 600000, true},
      {"idle, the reading just after the quiet it needs", cut, TksCustomPacket::UnknownPaceQuietMs, true},
      {"a whole reading at once: it may be a cut one's tail", cut, 0, false},
      {"a reading sooner than a quiet line", cut, TksCustomPacket::UnknownPaceQuietMs - 1, false},
  };
  for (qsizetype at = 1; at < cut.size(); ++at)
    cases.append({"Connect at byte " + std::to_string(at), cut.mid(at), 0, false});
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCollector out;
    TksPortPacket p;
    p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
    p.SetHeader(QStringLiteral("gauge:"));
    p.OnPacket = out.Event();
    ASSERT_TRUE(p.Connect());
    ASSERT_TRUE(TSourceLine::Last);
    clock->Advance(c.QuietMs);
    p.CheckQuiet();
    TSourceLine::Last->Send(c.First);
    TSourceLine::Last->Send(TideReading(1)); // right after it
    for (const char b : TideReading(2))      // a byte at a time
      TSourceLine::Last->Send(QByteArray(1, b));
    QList<QByteArray> expected{"gauge:" + TideReading(1), "gauge:" + TideReading(2)};
    if (c.Kept) expected.prepend("gauge:" + c.First);
    EXPECT_EQ(out.Packets, expected);
    EXPECT_EQ(p.Dropped(), c.Kept ? 0 : c.First.size());
    p.Disconnect();
  }
  // a Disconnect between CR and LF, then a Connect inside another reading: the CR kept from the
  // first is no line end for the second's tail
  TCollector out;
  TksPortPacket p;
  p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
  p.OnPacket = out.Event();
  ASSERT_TRUE(p.Connect());
  clock->Advance(600000);
  p.CheckQuiet();
  TSourceLine::Last->Send(cut.chopped(1));
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  TSourceLine::Last->Send(TideReading(1).mid(12));
  TSourceLine::Last->Send(TideReading(2));
  EXPECT_EQ(out.Packets, QList<QByteArray>{TideReading(2)});
}

// A line end of two bytes, CR LF or LF CR as some instruments write it, cut at a Connect or at a
// break after its first byte was heard: its second byte ends the cut reading, and the next
// reading, coming at once, is whole and kept. A Connect at any other byte leaves the same.
TEST(Packets, ACutBetweenTheTwoBytesOfALineEndLeavesTheNextReadingWhole) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  for (const QByteArray &end : {QByteArray("\r\n"), QByteArray("\n\r")}) {
    const QByteArray cut = "L=10.250" + end, next = "L=9.980" + end;
    for (qsizetype at = 1; at < cut.size(); ++at)
      for (const bool heard : {false, true}) {
        SCOPED_TRACE(end.toPercentEncoding().toStdString() + (heard ? " heard up to byte " : " Connect at byte ") +
                     std::to_string(at));
        TCollector out;
        TksPortPacket p;
        p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
        p.SetEndString(end == "\r\n" ? QStringLiteral("[13][10]") : QStringLiteral("[10][13]"));
        p.OnPacket = out.Event();
        ASSERT_TRUE(p.Connect());
        if (heard) {
          clock->Advance(600000);
          p.CheckQuiet();
          TSourceLine::Last->Send(cut.left(at));
          p.Disconnect();
          ASSERT_TRUE(p.Connect());
        }
        TSourceLine::Last->Send(cut.mid(at));
        TSourceLine::Last->Send(next);
        EXPECT_EQ(out.Packets, QList<QByteArray>{next});
      }
  }
}

// The quiet that shows where a reading begins follows the source's pace: a gauge that writes its
// reading a byte at a time, 30 ms apart, needs longer than that (a pause inside a cut reading is
// never taken for a quiet line); a stream of whole lines needs only a few milliseconds between
// two lines. The pace is learnt over connections, from readings heard whole. It counts from a
// byte heard since the Connect: the wait for the first one is a quiet only once it lasted as long
// as the unknown pace's (the rest of a cut reading may be held anywhere for a while).
TEST(Packets, TheQuietBeforeAReadingFollowsTheSourcesPace) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  TCollector out;
  TksPortPacket p;
  p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
  p.OnPacket = out.Event();
  const auto slowly = [&](const QByteArray &Bytes, uint64_t PauseMs) {
    for (const char b : Bytes) {
      TSourceLine::Last->Send(QByteArray(1, b));
      clock->Advance(PauseMs);
    }
  };
  EXPECT_EQ(p.QuietMs(), TksCustomPacket::UnknownPaceQuietMs);
  ASSERT_TRUE(p.Connect());
  clock->Advance(600000);
  p.CheckQuiet();
  for (int k = 0; k < 4; ++k) {
    slowly(TideReading(k), 30);
    clock->Advance(1000);
  }
  EXPECT_EQ(out.Packets.size(), 4);
  EXPECT_EQ(p.QuietMs(), 90u);
  // connected again inside a reading whose next byte comes after 60 ms: still its tail
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  clock->Advance(60);
  p.CheckQuiet();
  EXPECT_TRUE(p.MidStream());
  slowly(TideReading(4).mid(10), 30);
  clock->Advance(1000);
  slowly(TideReading(5), 30);
  EXPECT_EQ(out.Packets.mid(4), QList<QByteArray>{TideReading(5)});
  // the wait from a break to the rest of the line cut by it is no pause of the source
  slowly(TideReading(6).chopped(1), 30);
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  clock->Advance(60);
  TSourceLine::Last->Send("\n");
  EXPECT_EQ(p.QuietMs(), 90u);
  // after a Connect and the quiet it needs, the next byte begins a reading, however short
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  clock->Advance(p.QuietMs());
  p.CheckQuiet();
  EXPECT_TRUE(p.MidStream()) << "nothing was heard yet";
  clock->Advance(TksCustomPacket::UnknownPaceQuietMs - p.QuietMs());
  p.CheckQuiet();
  EXPECT_FALSE(p.MidStream());
  const QByteArray shorter = TideReading(7).mid(6); // without its number
  TSourceLine::Last->Send(shorter);
  TSourceLine::Last->Send(TideReading(8));
  EXPECT_EQ(out.Packets.mid(5), (QList<QByteArray>{shorter, TideReading(8)}));

  // a stream of whole lines, 8 ms apart
  p.SetURL(QStringLiteral("COM78:115200,N,8,1"));
  out.Packets.clear();
  ASSERT_TRUE(p.Connect());
  for (int k = 0; k < 4; ++k) {
    TSourceLine::Last->Send(TideReading(k));
    clock->Advance(8);
  }
  EXPECT_EQ(p.QuietMs(), TksCustomPacket::LeastQuietMs);
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  clock->Advance(TksCustomPacket::LeastQuietMs + 1);
  p.CheckQuiet();
  EXPECT_TRUE(p.MidStream()) << "nothing was heard yet";
  TSourceLine::Last->Send("  12.6"); // the rest of a cut reading, then a quiet of the source's pace
  clock->Advance(TksCustomPacket::LeastQuietMs + 1);
  p.CheckQuiet();
  EXPECT_FALSE(p.MidStream());
  TSourceLine::Last->Send(TideReading(9));
  EXPECT_EQ(out.Packets.last(), TideReading(9));
}

// Breaks one after another, or inside the wait for the first byte after one: a Connect, the port
// lost and opened again, the port lent to a download and given back. The wait counts from the
// last, however fast the source's pace and whatever was heard before it: a reading sooner than
// the unknown pace's quiet after it may be a cut one's rest, one after it is whole.
TEST(Packets, TheWaitForTheFirstByteCountsFromTheLastBreak) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  const auto look = [&](TksPortPacket &P, uint64_t Ms) {
    for (uint64_t t = 0; t < Ms; ++t) {
      clock->Advance(1);
      P.CheckQuiet();
    }
  };
  const struct {
    const char *Name;
    std::function<void(TksPortPacket &)> Breaks;
  } roads[] = {
      {"Disconnect, Connect", [](TksPortPacket &P) { P.Disconnect(), P.Connect(); }},
      {"three Connects a second apart, no byte between",
       [&](TksPortPacket &P) {
         for (int k = 0; k < 3; ++k) {
           P.Disconnect(), P.Connect();
           look(P, 1000);
         }
         P.Disconnect(), P.Connect();
       }},
      {"the port lost 1.5 s into the wait, opened again",
       [&](TksPortPacket &P) {
         P.Disconnect(), P.Connect();
         look(P, 1500);
         emit TSourceLine::Last->Lost(QStringLiteral("Resource temporarily unavailable"));
         look(P, 500);
         ASSERT_TRUE(P.Port()->Open());
         P.CheckQuiet(); // the watch's look that finds the line heard again
       }},
      {"the port lent 1.5 s into the wait, given back",
       [&](TksPortPacket &P) {
         P.Disconnect(), P.Connect();
         look(P, 1500);
         P.Port()->Lend();
         look(P, 3000);
         P.Port()->TakeBack();
       }},
      {"a cut line's start heard, the port lent, given back",
       [&](TksPortPacket &P) {
         P.Disconnect(), P.Connect();
         look(P, 3);
         TSourceLine::Last->Send("  2.031   11");
         P.Port()->Lend();
         look(P, 3000);
         P.Port()->TakeBack();
       }},
  };
  for (const auto &road : roads)
    for (const uint64_t wait : {TksCustomPacket::UnknownPaceQuietMs - 1, TksCustomPacket::UnknownPaceQuietMs}) {
      SCOPED_TRACE(std::string(road.Name) + ", the first reading " + std::to_string(wait) + " ms after");
      TCollector out;
      TksPortPacket p;
      p.SetURL(QStringLiteral("COM78:115200,N,8,1"));
      p.OnPacket = out.Event();
      ASSERT_TRUE(p.Connect());
      look(p, TksCustomPacket::UnknownPaceQuietMs);
      for (int k = 0; k < 4; ++k) {
        TSourceLine::Last->Send(TideReading(k));
        look(p, 8);
      }
      ASSERT_EQ(p.QuietMs(), TksCustomPacket::LeastQuietMs);
      road.Breaks(p);
      look(p, wait);
      TSourceLine::Last->Send(TideReading(10));
      look(p, 8);
      TSourceLine::Last->Send(TideReading(11));
      QList<QByteArray> expected{TideReading(11)};
      if (wait >= TksCustomPacket::UnknownPaceQuietMs) expected.prepend(TideReading(10));
      EXPECT_EQ(out.Packets.mid(4), expected);
      p.Disconnect();
    }
}

namespace {
// A source on the test clock, framed without a Start string: what it writes (each piece one
// delivery, lost while the port is closed), when the input connects and disconnects, and the
// quiet watch looking every millisecond.
struct TSourceRun {
  QList<QByteArray> Readings;
  QList<std::pair<uint64_t, QByteArray>> Pieces; // in time order, each of reading Of[i]
  QList<int> Of;
  QList<uint64_t> Flips; // Connect, Disconnect, Connect, ...
  // A reading from At on, PauseBefore(i) ms before its byte i (0: in the same piece); the times of
  // its bytes.
  QList<uint64_t> Add(uint64_t At, const QByteArray &Reading, const std::function<uint64_t(qsizetype)> &PauseBefore) {
    QList<uint64_t> times;
    for (qsizetype i = 0; i < Reading.size(); ++i) {
      const uint64_t pause = i ? PauseBefore(i) : 0;
      At += pause;
      if (!i || pause) {
        Pieces.emplaceBack(At, QByteArray());
        Of << int(Readings.size());
      }
      Pieces.last().second += Reading[i];
      times << At;
    }
    Readings << Reading;
    return times;
  }
};

struct TSourceCount {
  int Known = 0, KnownDropped = 0, Tails = 0;
  QList<QByteArray> Samples;
};

// Counts the readings heard whole whose start was known (the line heard quiet before them for
// KnownQuietMs, or for the quiet the framer needs before it knows the source's pace in the first
// connection and before the first byte after a Connect) that are not among the packets, and the
// packets that are no reading.
TSourceCount RunSource(TManualClock &Clock, const TSourceRun &S, const QString &End, uint64_t KnownQuietMs) {
  TCollector out;
  TksPortPacket p;
  p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
  p.SetEndString(End);
  p.OnPacket = out.Event();
  struct THeard {
    int Connection = -1;
    bool Whole = true, First = false; // First: the first heard after its Connect
    uint64_t Quiet = 0;
  };
  QList<THeard> heard(S.Readings.size());
  int connection = -1;
  bool on = false, heardSince = false; // a piece heard since the Connect
  uint64_t since = 0; // the Connect or the last piece heard
  qsizetype flip = 0, next = 0;
  for (uint64_t t = 0; next < S.Pieces.size() || flip < S.Flips.size(); ++t, Clock.Advance(1)) {
    for (; flip < S.Flips.size() && S.Flips[flip] == t; ++flip) {
      if ((on = flip % 2 == 0)) {
        EXPECT_TRUE(p.Connect());
        ++connection, since = t, heardSince = false;
      } else
        p.Disconnect();
    }
    for (; next < S.Pieces.size() && S.Pieces[next].first == t; ++next) {
      THeard &h = heard[S.Of[next]];
      if (!on) {
        h.Whole = false;
        continue;
      }
      if (h.Connection < 0) h.Connection = connection, h.Quiet = t - since, h.First = !heardSince;
      heardSince = true;
      h.Whole = h.Whole && h.Connection == connection;
      since = t;
      TSourceLine::Last->Send(S.Pieces[next].second);
    }
    if (on) p.CheckQuiet();
  }
  TSourceCount c;
  for (const QByteArray &b : out.Packets)
    if (!S.Readings.contains(b)) c.Tails++, c.Samples << "handed on: " + b;
  for (qsizetype k = 0; k < S.Readings.size(); ++k) {
    const THeard &h = heard[k];
    if (!h.Whole || h.Connection < 0 ||
        h.Quiet < (h.Connection && !h.First ? KnownQuietMs : TksCustomPacket::UnknownPaceQuietMs))
      continue;
    ++c.Known;
    if (!out.Packets.contains(S.Readings[k])) c.KnownDropped++, c.Samples << "dropped: " + S.Readings[k];
  }
  return c;
}

QByteArray Numbered(const char *Format, int K) { return QString::asprintf(Format, K).toLatin1(); }
} // namespace

// Sources a user meets, connected and disconnected while they write: no whole reading whose start
// is known (the line heard quiet before it) is dropped, whatever its length, and no rest of a cut
// one is handed on as a reading.
TEST(Packets, NoReadingWithAKnownStartIsDroppedAndNoCutTailHandedOn) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  const auto whole = [](qsizetype) { return uint64_t(0); };
  // whole readings every second; a long first connection, then 3.6 s on and 0.4 s off, each
  // Connect 400 ms before a reading
  const auto everySecond = [&](const std::function<QByteArray(int)> &Reading) {
    TSourceRun s;
    for (int k = 0; k < 56; ++k)
      s.Add(500 + 1000 * k, Reading(k), whole);
    s.Flips = {0, 9700};
    for (uint64_t m = 3; m < 14; ++m)
      s.Flips << 4000 * m + 100 << 4000 * m + 3700;
    return s;
  };
  // readings of three lines ended by a blank line, 1 ms a byte and 100 ms after each line end,
  // every second; after three readings, a Connect at each byte of every other reading
  const auto blocks = [] {
    TSourceRun s;
    const QByteArray block = "N 000000\r\nT  12.345\r\nS  35.012\r\n\r\n";
    s.Flips = {0};
    for (int k = 0; k < 5 + 2 * int(block.size()); ++k) {
      const QByteArray reading = Numbered("N %06d", k) + block.mid(8);
      const QList<uint64_t> at =
          s.Add(500 + 1000 * k, reading, [&](qsizetype i) { return uint64_t(reading[i - 1] == '\n' ? 100 : 1); });
      if (const int cut = (k - 3) / 2 + 1; k >= 3 && k % 2 && cut < reading.size()) s.Flips << at[cut] - 200 << at[cut];
    }
    return s;
  };
  // a tide gauge in 4-byte pieces 60 ms apart, its LF 300 ms after its CR, a reading every 3 s;
  // one LF read late (700 ms); from the 22nd reading on, a Connect 1.5 s before every other one
  const auto lateRead = [] {
    TSourceRun s;
    for (int k = 0; k < 32; ++k) {
      const QByteArray reading = TideReading(k);
      s.Add(500 + 3000 * k, reading, [&](qsizetype i) -> uint64_t {
        return i == reading.size() - 1 ? (k == 4 ? 700 : 300) : i % 4 ? 0 : 60;
      });
    }
    s.Flips = {0};
    for (uint64_t k = 22; k < 32; k += 2)
      s.Flips << 3000 * k - 1300 << 3000 * k - 1000;
    return s;
  };
  // the first Connect of an input, inside a reading that pauses 300 ms after its 10th byte, 100
  // ms between readings; seconds later, one more
  const auto firstConnect = [] {
    TSourceRun s;
    uint64_t t = 500;
    for (int k = 0; k < 10; ++k, t += 400)
      s.Add(t, TideReading(k), [](qsizetype i) { return uint64_t(i == 10 ? 300 : 0); });
    s.Add(t + 3000, TideReading(10), [](qsizetype) { return uint64_t(0); });
    s.Flips = {505};
    return s;
  };
  const struct {
    const char *Name;
    TSourceRun Source;
    QString End;
    uint64_t KnownQuietMs;
  } rows[] = {
      {"a level below 10 m after levels above", everySecond([](int k) {
         return k < 24 ? Numbered("L=10.%03d\r\n", 400 - k) : Numbered("L=9.%03d\r\n", 990 - k);
       }),
       "\r\n", 300},
      {"a status line among data lines", everySecond([](int k) {
         return k == 24   ? QByteArray("BAT OK\r\n")
                : k == 48 ? QByteArray("BAT LOW\r\n")
                          : Numbered("%06d,  12.345, 35.012,  1501.2,  0.12\r\n", k);
       }),
       "\r\n", 300},
      {"readings of three lines ended by a blank line", blocks(), "[13][10][13][10]", 400},
      {"a gauge pausing 300 ms inside readings, one read late", lateRead(), "\r\n", 1200},
      {"the first Connect of an input", firstConnect(), "\r\n", 1200},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    const TSourceCount c = RunSource(*clock, row.Source, row.End, row.KnownQuietMs);
    EXPECT_GT(c.Known, 0);
    EXPECT_EQ(c.KnownDropped, 0);
    EXPECT_EQ(c.Tails, 0);
    for (const QByteArray &b : c.Samples.mid(0, 5))
      ADD_FAILURE() << b.toPercentEncoding(" ,.=:").toStdString();
  }
}

// Lines ending in CR LF, framed at the CR: the LF left waiting begins no reading, so the wait for
// the next line is no pause inside one; after a Connect between two lines, the first one that
// comes within seconds may be a cut one's rest, and the one after it is whole.
TEST(Packets, TheLFLeftAfterAnEndStringOfCRIsNoPauseInsideAReading) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  TCollector out;
  TksPortPacket p;
  p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
  p.SetEndString(QStringLiteral("[13]"));
  p.OnPacket = out.Event();
  ASSERT_TRUE(p.Connect());
  clock->Advance(p.QuietMs());
  p.CheckQuiet();
  for (int k = 0; k < 5; ++k, clock->Advance(1000))
    TSourceLine::Last->Send(Numbered("L=10.%03d\r\n", 400 - k));
  EXPECT_EQ(p.QuietMs(), TksCustomPacket::LeastQuietMs);
  p.Disconnect();
  ASSERT_TRUE(p.Connect());
  clock->Advance(500);
  p.CheckQuiet();
  TSourceLine::Last->Send("L=9.990\r\n");
  clock->Advance(1000);
  p.CheckQuiet();
  TSourceLine::Last->Send("L=9.980\r\n");
  EXPECT_EQ(out.Packets.mid(5), QList<QByteArray>{"L=9.980\r"});
}

// A port that goes on saying bytes wait unread (a hung-up line polls readable for good): the
// quiet watch looks again at once, then less and less often, up to its bound; bytes that come
// make it look soon again.
TEST(Packets, TheQuietWatchBacksOffWhileInputWaitsUnread) {
  TClockScope clock;
  const TSourceLines port(QStringLiteral("COM78"));
  TksPortPacket p;
  p.SetURL(QStringLiteral("COM78:9600,N,8,1"));
  ASSERT_TRUE(p.Connect());
  TSourceLine::Last->Waiting = true;
  clock->Advance(p.QuietMs());
  QList<uint64_t> looks;
  for (int k = 0; k < 12; ++k) {
    p.CheckQuiet();
    looks << p.NextLookMs();
  }
  EXPECT_TRUE(p.MidStream());
  EXPECT_EQ(looks.first(), 1u);
  EXPECT_TRUE(std::is_sorted(looks.begin(), looks.end()));
  EXPECT_EQ(looks.last(), TksCustomPacket::MostWaitingLookMs);
  TSourceLine::Last->Send("12.6"); // the rest of a cut reading, read at last
  clock->Advance(p.QuietMs());
  p.CheckQuiet();
  EXPECT_EQ(p.NextLookMs(), 1u);
  TSourceLine::Last->Waiting = false;
  p.CheckQuiet();
  EXPECT_FALSE(p.MidStream());
}

TEST(Packets, TheGPSFramerTakesGGAOfAnyTalkerAndKeepsTheLastFix) {
  TClockScope clock;
  TksGPSPacket gps;
  EXPECT_EQ(gps.Last().Quality, MissingValue);
  // published sentences (NMEA 0183 examples), a GLONASS and a combined talker among them
  gps.ParsePacketData(nullptr, "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n"
                               "$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43\r\n"
                               "$GNGGA,092751.000,5321.6803,N,00630.3373,W,2,9,0.95,61.8,M,55.2,M,,*6A\r\n");
  ASSERT_EQ(gps.Store()->Count(), 2);
  EXPECT_EQ(gps.Last().Quality, 2);
  EXPECT_EQ(gps.Last().Satellites, 9);
  EXPECT_NEAR(gps.Last().Position.Y, 53 + 21.6803 / 60, 1e-6);
  EXPECT_NEAR(gps.Last().Position.X, -(6 + 30.3373 / 60), 1e-6);
}

// The one freshness rule for recorded records and rapid-mode headers: at most 10 s, on the fix's
// full UTC date and time, so a fix of the same time of day yesterday is stale.
TEST(Packets, AGPSFixIsFreshOnlyForTenSecondsFromItsReception) {
  const TDateTime fix = EncodeDateTime(2024, 3, 1, 23, 59, 58, 0);
  const double s = 1.0 / 86400;
  struct {
    const char *Name;
    TDateTime Fix, Received, Now;
    bool Fresh;
  } const cases[] = {
      {"now", fix, fix, fix, true},
      {"9.9 s", fix, fix, fix + 9.9 * s, true},
      {"10 s", fix, fix, fix + 10 * s, true},
      {"10.5 s", fix, fix, fix + 10.5 * s, false},
      {"over midnight", fix, fix, EncodeDateTime(2024, 3, 2, 0, 0, 5, 0), true},
      {"same time next day", fix, fix, fix + 1, false},
      {"same time a day before", fix, fix, fix - 1, false},
      {"9 days", fix, fix, fix + 9, false},
      {"ahead of the clock by 20 s", fix, fix, fix - 20 * s, false},
      {"no fix", MissingValue, fix, fix, false},
      {"time of day only", fix - std::floor(fix), fix, fix, false},
      // The GPS's clock is not the PC's: only the reception counts.
      {"a GPS 30 s behind the PC, just received", fix - 30 * s, fix, fix + 1 * s, true},
      {"a GPS 5 min ahead of the PC, just received", fix + 300 * s, fix, fix + 1 * s, true},
      {"its time now, received 11 s ago", fix + 11 * s, fix, fix + 11 * s, false},
      {"no reception time", fix, MissingValue, fix, false},
  };
  for (const auto &c : cases) {
    TGGA f;
    f.DateTime = c.Fix;
    f.Received = c.Received;
    EXPECT_EQ(GPSFixFresh(f, c.Now), c.Fresh) << c.Name;
  }

  // The framer's fix through the clock: stamped with the date it was received on.
  TClockScope clock;
  clock->FNow = EncodeDateTime(2024, 3, 1, 23, 59, 59, 0);
  TksGPSPacket gps;
  EXPECT_TRUE(IsMissing(gps.FreshFix().DateTime));
  gps.ParsePacketData(nullptr, "$GPGGA,235958,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4A\r\n");
  ASSERT_EQ(gps.Store()->Count(), 1);
  clock->FNow = EncodeDateTime(2024, 3, 2, 0, 0, 5, 0);
  EXPECT_NEAR(gps.FreshFix().DateTime, fix, 1e-9);
  EXPECT_NEAR(gps.FreshFix().Position.Y, 48 + 7.038 / 60, 1e-9);
  clock->FNow = EncodeDateTime(2024, 3, 2, 23, 59, 59, 0); // a day later, the receiver silent
  EXPECT_TRUE(IsMissing(gps.FreshFix().DateTime));
  EXPECT_TRUE(IsMissing(gps.FreshFix().Position.Y));
  EXPECT_FALSE(IsMissing(gps.Last().DateTime));
}

TEST(Packets, AGPSFramerOnAPtyKeepsTheLastGGAOfAnyTalker) {
  // Published sentences: the classic GPGGA/GPRMC pair and u-blox GN examples, then a line cut off.
  TSocatPty pty;
  if (!pty.Ok()) GTEST_SKIP() << "socat is not available";
  const QByteArray log = ReadAll(QStringLiteral(QUILLET_TEST_DATA "/nmea/mixed_talkers.nmea"));
  ASSERT_FALSE(log.isEmpty());
  TksGPSPacket gps;
  gps.SetURL(pty.Ours() + QStringLiteral(":4800,N,8,1"));
  ASSERT_TRUE(gps.Connect()) << gps.LastError().toStdString();
  ASSERT_TRUE(gps.Port()->Active()) << gps.LastError().toStdString();
  for (qsizetype pos = 0; pos < log.size(); pos += 37)
    pty.Peer().Send(log.mid(pos, 37));
  ASSERT_TRUE(ProcessUntil([&] { return gps.Store()->Count() == 2; }, 30000));
  ProcessFor(100);
  EXPECT_EQ(gps.Store()->Count(), 2);
  const TGGA last = gps.Last();
  EXPECT_NEAR(last.Position.Y, 47 + 17.11399 / 60, 1e-7);
  EXPECT_NEAR(last.Position.X, 8 + 33.91590 / 60, 1e-7);
  EXPECT_EQ(last.Satellites, 8);
  EXPECT_NEAR(last.Position.Z, 499.6, 1e-9);
  EXPECT_EQ(gps.Buffer(), QByteArray("$GPGGA,0927"));
  gps.Disconnect();
}

// An input whose port does not open is not active, and says why, naming the port.
TEST(Packets, AnInputWhosePortDoesNotOpenSaysWhy) {
  TTempDir dir;
  const QString gone = dir.File(QStringLiteral("usb-GPS_Receiver-if00-port0")); // a link to a device unplugged
  ASSERT_TRUE(QFile::link(dir.File(QStringLiteral("ttyUSB7")), gone));
  for (const QString &url : {gone + QStringLiteral(":4800,N,8,1"), QStringLiteral("gps receiver")}) {
    SCOPED_TRACE(url.toStdString());
    TksGPSPacket gps;
    gps.SetURL(url);
    EXPECT_FALSE(gps.Connect());
    EXPECT_FALSE(gps.Active());
    EXPECT_TRUE(gps.LastError().contains(url.section(u':', 0, 0))) << gps.LastError().toStdString();
  }
}

#ifdef QUILLET_SIM_PROGRAM
TEST(Packets, AGPSFramerOverTCP) {
  TSimProgram sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--profile"),
                   QStringLiteral("GPS Receiver"), QStringLiteral("--chunk-random"), QStringLiteral("9")});
  ASSERT_FALSE(sim.Where.isEmpty());
  TksGPSPacket gps;
  gps.SetURL(QStringLiteral("tcp://") + sim.Where);
  ASSERT_TRUE(gps.Connect()) << gps.LastError().toStdString();
  EXPECT_TRUE(gps.URL().startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) << gps.URL().toStdString();
  ASSERT_TRUE(ProcessUntil([&] { return gps.Store()->Count() >= 2; }, 30000));
  const TGGA last = gps.Last();
  EXPECT_NEAR(last.Position.Y, -41.2865, 1e-4);
  EXPECT_NEAR(last.Position.X, 174.7762, 1e-4);
  EXPECT_EQ(last.Satellites, 9);
  gps.Disconnect();
}
#endif
