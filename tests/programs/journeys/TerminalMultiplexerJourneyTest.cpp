// Terminal's multiplexer recording through 20 Disconnect/Connect cycles, against simulated tide
// gauges framed without a Start string that keep their own time, as instruments on a serial line
// do: a reading under way when the port opens or closes is cut. One gauge writes its reading in
// pieces, one pauses between CR and LF, one writes whole lines whose level falls below 10 m now
// and then (a reading one byte shorter). The capture holds no cut tail and no glued line, and
// every whole reading that came after a line end heard since the Connect, or after a quiet line
// (from the Connect: of 2 s or more), whatever its length; a first reading that came sooner after
// its Connect may be the rest of a cut one and is not handed on.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QFile>
#include <QMap>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray PacketXml(const QString &Name, const QString &Device) {
  return ("<Packet><Name>" + Name + ":</Name><Start/><End>[13][10]</End><Length>0</Length><Device>" + Device +
          "</Device><BaudRate>9600</BaudRate><Parity>None</Parity><DataBits>8</DataBits><StopBits>1</StopBits>"
          "<FlowControl>None</FlowControl></Packet>")
      .toUtf8();
}

// A workspace of one multiplexer window whose inputs are Packets (PacketXml's).
void WriteMultiplexerWorkspace(const QString &File, const QByteArray &Packets) {
  WriteAll(File, R"(<?xml version="1.0" encoding="UTF-8"?>
<Workspace Application="terminal" Version="1.0.0.0">
  <Pages>
    <Page ID="1" Top="0" Left="0" Width="1000" Height="600" Docked="Yes" Align="Client"><Window ID="1"/></Page>
  </Pages>
  <Windows>
    <Window ID="1" Type="Terminal" Top="0" Left="0" Width="1000" Height="600" Docked="Yes" Align="Client">
      <Instrument Name="MUX1" Connected="No" Type="Multiplexer"><Packets>)" +
                     Packets + R"(</Packets></Instrument>
    </Window>
  </Windows>
</Workspace>
)");
}

// One reading as the gauge wrote it: its bytes, when its first and last pieces went out, the
// quiet of the line before it, the visit of a peer (as the gauge saw them: a little late) it went
// whole to, and whether a line end went to that visit before it.
struct TReading {
  QByteArray Bytes;
  uint64_t FirstMs = 0, LastMs = 0, QuietMs = 0;
  int Visit = -1; // -1: no visit saw all of it
  bool AfterLineEnd = false;
  bool FirstHeard = false; // nothing went to its visit before it: its quiet counts from the Connect
  bool Unsure = false;     // something went just before the gauge saw its visit: heard or not
  uint64_t VisitEndMs = UINT64_MAX;
};

// The gauge's journal ("J <ms> O|C|W <hex>"), cut into its readings.
// Visits counts the peer's visits; Cut the readings a visit began inside of, CrLf those of them
// it began between CR and LF.
QList<TReading> Readings(const QByteArray &Journal, int &Visits, int &Cut, int &CrLf) {
  QList<TReading> out;
  TReading r;
  bool seen = false, lineEndSeen = false, open = false;
  int visit = -1;
  uint64_t lastPiece = 0, visitStart = 0;
  QMap<int, uint64_t> visitEnd;
  for (const QByteArray &line : Journal.split('\n')) {
    const QList<QByteArray> w = line.trimmed().split(' ');
    if (w.size() < 3 || w[0] != "J") continue;
    const uint64_t ms = w[1].toULongLong();
    const char kind = w[2].at(0);
    if (kind == 'O' || kind == 'C') {
      open = kind == 'O';
      if (open) {
        Cut += !r.Bytes.isEmpty();
        CrLf += r.Bytes.endsWith('\r');
        visitStart = ms;
        lineEndSeen = false;
        ++visit;
      } else {
        visitEnd[visit] = ms;
      }
      seen = false; // a reading under way is not seen whole by one visit
      continue;
    }
    const QByteArray bytes = QByteArray::fromHex(w.value(3));
    for (const char b : bytes) {
      if (r.Bytes.isEmpty()) {
        r.FirstMs = ms;
        r.QuietMs = ms - std::max(lastPiece, visitStart);
        // the gauge sees a Connect some tens of ms late (more on a busy machine): what it wrote
        // just before may have reached the program
        r.FirstHeard = lastPiece + 250 < visitStart;
        r.Unsure = !r.FirstHeard && lastPiece < visitStart;
        r.AfterLineEnd = lineEndSeen;
        seen = open;
      }
      r.Bytes += b;
      if (b == '\n') {
        r.LastMs = ms;
        r.Visit = seen ? visit : -1;
        out << r;
        r = TReading();
      }
    }
    if (open && bytes.contains('\n')) lineEndSeen = true;
    lastPiece = ms;
  }
  for (TReading &x : out)
    if (x.Visit >= 0) x.VisitEndMs = visitEnd.value(x.Visit, UINT64_MAX);
  Visits = visit + 1;
  return out;
}
} // namespace

TEST(TerminalJourney, AMultiplexerRecordingThroughTwentyConnectsKeepsEveryReadingItCanKnowAndNoCutTail) {
  TJourneyFolder folder(u"terminal_multiplexer"_s);
  TXServer x;
  const QStringList common{u"--pty"_s, u"--free-run"_s, u"--journal"_s};
  struct TSource {
    QString Name;
    QStringList Args;
    // a quiet line surely heard as quiet by the program, for this gauge's pace
    uint64_t QuietMs;
  };
  const QList<TSource> sources{
      // a reading in five pieces, 50 ms apart: a Connect inside one leaves its tail
      {u"tide"_s, {u"--profile"_s, u"Tide Gauge"_s, u"--chunk"_s, u"6,6,6,6,1"_s, u"--chunk-gap"_s, u"80"_s}, 900},
      // the LF 400 ms after its CR: a Connect often falls between them
      {u"gauge"_s, {u"--profile"_s, u"Tide Gauge"_s, u"--chunk"_s, u"24,1"_s, u"--chunk-gap"_s, u"400"_s}, UINT64_MAX},
      // whole lines, as most instruments write them, shorter below 10 m
      {u"level"_s, {u"--profile"_s, u"Level Logger"_s}, 300},
  };
  std::vector<std::unique_ptr<TSim>> sims;
  QByteArray packets;
  for (const TSource &s : sources) {
    sims.push_back(std::make_unique<TSim>(common + s.Args));
    ASSERT_TRUE(sims.back()->Where.startsWith(u"/dev/"_s)) << sims.back()->Where.toStdString();
    packets += PacketXml(s.Name, sims.back()->Where);
  }
  ASSERT_FALSE(x.Display().isEmpty());
  const QString workspace = folder.File(u"mux.ksw"_s), capture = folder.File(u"muxrec.txt"_s);
  ASSERT_NO_FATAL_FAILURE(WriteMultiplexerWorkspace(workspace, packets));

  TDriven t(TerminalProgram(), {workspace}, folder, x);
  ASSERT_TRUE(t.Connected());
  ASSERT_TRUE(t.WaitShown(u"Terminal1/Title"_s, 60000)) << t.MessagesText().toStdString();
  const auto connected = [&](bool On) {
    return t.WaitFor([&] { return t.Text(u"Terminal1/Title"_s).endsWith(On ? u" Connected"_s : u" Disconnected"_s); },
                     30000);
  };
  ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
  ASSERT_TRUE(connected(true)) << t.Text(u"Terminal1/Title"_s).toStdString();
  t.Answer(u"file"_s, {}, capture);
  ASSERT_TRUE(t.Trigger(u"Record_Start"_s));
  ASSERT_TRUE(t.WaitFor([&] { return QFile::exists(capture); }, 30000)) << t.MessagesText().toStdString();
  // the gauges' pace is known (a few readings heard whole) before the first Disconnect
  ASSERT_TRUE(t.WaitFor(
      [&] {
        const QByteArray got = ReadAll(capture);
        return got.count("tide:") >= 3 && got.count("level:") >= 3;
      },
      60000))
      << ReadAll(capture).toStdString();

  // 20 times Disconnect and Connect: off 0.3 to 0.9 s (long enough for a gauge to see it), on 2
  // to 3.5 s
  for (int cycle = 0; cycle < 20; ++cycle) {
    Pause(2000 + cycle * 373 % 1500);
    ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
    ASSERT_TRUE(connected(false)) << "cycle " << cycle;
    Pause(300 + cycle * 291 % 600);
    ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
    ASSERT_TRUE(connected(true)) << "cycle " << cycle << ": " << t.MessagesText().toStdString();
  }
  Pause(3000);
  ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
  ASSERT_TRUE(connected(false));
  t.Grab(u"frmTerminalMain"_s, folder.File(u"terminal_multiplexer.png"_s));
  ASSERT_TRUE(t.Trigger(u"Record_Stop"_s));
  ASSERT_TRUE(t.WaitFor([&] { return !t.Read(u"Record_Stop"_s)["enabled"].toBool(); }, 30000));
  WriteAll(folder.File(u"terminal.log"_s), t.Output());
  const QList<QByteArray> recorded = ReadAll(capture).split('\n');

  // what each gauge wrote, and when, on its own clock
  QMap<QString, QList<TReading>> made;
  QMap<QString, int> cut, crlf;
  for (size_t i = 0; i < sims.size(); ++i) {
    sims[i]->Console(u"journal"_s);
    ASSERT_TRUE(WaitUntil([&] { return sims[i]->Output().contains("J end"); }, 30000));
    int visits = 0;
    const QString name = sources[int(i)].Name;
    made[name] = Readings(sims[i]->Output(), visits, cut[name], crlf[name]);
    WriteAll(folder.File(name + u".journal"_s), sims[i]->Output()); // to look into when it fails
    ASSERT_EQ(visits, 21) << "the gauge saw every Connect: " << sims[i]->Output().toStdString();
  }

  // every line is one whole reading of its gauge, behind its name: no tail, no glued line
  QMap<QString, QMap<QByteArray, int>> lines;
  int count = 0;
  for (QByteArray line : recorded) {
    if (line.isEmpty()) continue;
    ++count;
    const qsizetype colon = line.indexOf(':');
    const QString name = QString::fromLatin1(line.left(colon));
    ASSERT_TRUE(made.contains(name)) << "a line without its gauge's name: " << line.toStdString();
    const QByteArray reading = line.mid(colon + 1) + '\n';
    ++lines[name][reading];
    bool whole = false;
    for (const TReading &r : made[name])
      whole = whole || r.Bytes == reading;
    EXPECT_TRUE(whole) << "not a whole reading of " << name.toStdString() << ": " << line.toStdString();
  }
  EXPECT_GT(count, 100);

  // every reading that went whole to the program after a quiet line, or after a line end heard
  // since the Connect, is there once (a reading within half a second of a Disconnect may be in
  // transit; the first visit began before the recording). The wait from a Connect to the first
  // byte is a quiet line only from 2 s on (here 2.2 s: the gauge sees the Connect a little late,
  // the program's watch may look late); a first reading well before that is not handed on.
  for (const TSource &s : sources) {
    int required = 0, afterQuiet = 0, kept = 0, sooner = 0;
    for (const TReading &r : made[s.Name]) {
      if (r.Visit < 1 || r.LastMs + 500 > r.VisitEndMs || (r.Unsure && !r.AfterLineEnd)) continue;
      const bool first = r.FirstHeard && !r.AfterLineEnd;
      const bool quiet = r.QuietMs >= (first ? std::max<uint64_t>(s.QuietMs, 2200) : s.QuietMs);
      if (first && r.QuietMs < 1500) {
        ++sooner;
        EXPECT_EQ(lines[s.Name].value(r.Bytes), 0)
            << s.Name.toStdString() << " reading " << r.Bytes.trimmed().toStdString() << " of visit " << r.Visit
            << ", the first " << r.QuietMs << " ms after its Connect, may be a cut one's rest";
      }
      if (!quiet && !r.AfterLineEnd) continue;
      ++required;
      afterQuiet += quiet && !r.AfterLineEnd;
      const int times = lines[s.Name].value(r.Bytes);
      kept += times == 1;
      EXPECT_EQ(times, 1) << s.Name.toStdString() << " reading " << r.Bytes.trimmed().toStdString() << " of visit "
                          << r.Visit << (quiet ? ", after a quiet line of " : ", after a line end; quiet ")
                          << r.QuietMs << " ms";
    }
    std::printf("%s: %d Connects inside a reading (%d between CR and LF); %d readings required (%d the first "
                "after a Connect, after a quiet line), %d kept; %d first readings sooner than 2 s after a Connect\n",
                qPrintable(s.Name), cut[s.Name], crlf[s.Name], required, afterQuiet, kept, sooner);
    if (s.Name == u"level"_s) {
      // a reading every 1.5 s: the first after a Connect always comes sooner than 2 s, so only
      // those after it in a visit are required
      EXPECT_GT(sooner, 4) << "a first reading soon after a Connect";
      EXPECT_GT(required, 4) << s.Name.toStdString();
    } else {
      EXPECT_GT(required, 10) << s.Name.toStdString();
    }
  }
  // the tails the Connects left: the rest of a reading, and the LF of a CR LF
  EXPECT_GT(cut[u"tide"_s] - crlf[u"tide"_s], 0);
  EXPECT_GT(crlf[u"gauge"_s], 0);
}

// Terminal's multiplexer recording two instruments on ptys through 20 Disconnect/Connect cycles.
// A CTD streams 500 lines a second: it sees each Disconnect a little late, so the port may hold
// lines it wrote after the program stopped reading, and the line under way is cut there; its rest
// reaches the port 10 to 300 ms after the Connect, the stream after it. A gauge writes a reading
// every 1.5 s whether a program listens or not; twice the port stays closed while it writes three,
// which its pty keeps. Every line of the capture is a line the CTD sent whole, in order, or a
// reading the gauge wrote while the port was open.
TEST(TerminalJourney, AMultiplexerRecordingThroughDisconnectsOnPtysHandsOnNothingFromBeforeAConnect) {
  TJourneyFolder folder(u"terminal_multiplexer_held_rest"_s);
  TXServer x;
  TSim ctd({u"--pty"_s, u"--profile"_s, u"CTD Stream"_s, u"--stream"_s, u"--hold-rest"_s, u"10-300"_s});
  TSim gauge({u"--pty"_s, u"--profile"_s, u"Level Logger"_s, u"--free-run"_s, u"--journal"_s});
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_TRUE(ctd.Where.startsWith(u"/dev/"_s)) << ctd.Where.toStdString();
  ASSERT_TRUE(gauge.Where.startsWith(u"/dev/"_s)) << gauge.Where.toStdString();
  const QString workspace = folder.File(u"mux.ksw"_s), capture = folder.File(u"muxrec.txt"_s);
  ASSERT_NO_FATAL_FAILURE(
      WriteMultiplexerWorkspace(workspace, PacketXml(u"ctd"_s, ctd.Where) + PacketXml(u"lvl"_s, gauge.Where)));

  TDriven t(TerminalProgram(), {workspace}, folder, x);
  ASSERT_TRUE(t.Connected());
  ASSERT_TRUE(t.WaitShown(u"Terminal1/Title"_s, 60000)) << t.MessagesText().toStdString();
  const auto connected = [&](bool On) {
    return t.WaitFor([&] { return t.Text(u"Terminal1/Title"_s).endsWith(On ? u" Connected"_s : u" Disconnected"_s); },
                     30000);
  };
  ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
  ASSERT_TRUE(connected(true)) << t.Text(u"Terminal1/Title"_s).toStdString();
  t.Answer(u"file"_s, {}, capture);
  ASSERT_TRUE(t.Trigger(u"Record_Start"_s));
  ASSERT_TRUE(t.WaitFor([&] { return QFile::exists(capture); }, 30000)) << t.MessagesText().toStdString();
  constexpr int kBreaks = 20;
  for (int c = 0; c <= kBreaks; ++c) {
    const qsizetype before = ReadAll(capture).count("ctd:");
    ASSERT_TRUE(t.WaitFor([&] { return ReadAll(capture).count("ctd:") >= before + 50; }, 60000))
        << c << ": " << t.MessagesText().toStdString() << ctd.Output().toStdString();
    if (c == kBreaks) break;
    const qsizetype closed = ctd.Output().count("Peer closed");
    ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
    ASSERT_TRUE(connected(false)) << c;
    // the CTD saw the port go, and cut its line there
    ASSERT_TRUE(t.WaitFor([&] { return ctd.Output().count("Peer closed") > closed; }, 60000))
        << c << ": " << ctd.Output().toStdString();
    const bool held = c % 10 == 3;
    const qsizetype heard = ReadAll(capture).count("lvl:");
    if (held) {
      ASSERT_TRUE(t.WaitFor([&] { return WrittenSinceClosed(SimJournal(gauge)) >= 3; }, 60000))
          << c << ": " << gauge.Output().toStdString();
    }
    ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
    ASSERT_TRUE(connected(true)) << c << ": " << t.MessagesText().toStdString();
    // and open until a reading written since comes
    if (held) {
      ASSERT_TRUE(t.WaitFor([&] { return ReadAll(capture).count("lvl:") > heard; }, 60000))
          << c << ": " << ReadAll(capture).right(2000).toStdString();
    }
  }
  ASSERT_TRUE(t.Click(u"Terminal_Connect"_s));
  ASSERT_TRUE(connected(false));
  ASSERT_TRUE(t.Trigger(u"Record_Stop"_s));
  ASSERT_TRUE(t.WaitFor([&] { return !t.Read(u"Record_Stop"_s)["enabled"].toBool(); }, 30000));
  WriteAll(folder.File(u"terminal.log"_s), t.Output());

  // the gauge's readings, and those it wrote while the port was closed: after it saw the port go,
  // well before it saw it open again (it sees either a little late)
  QMap<QByteArray, bool> whileClosed;
  const QList<TSimJournalEntry> journal = SimJournal(gauge);
  bool open = false;
  for (qsizetype k = 0; k < journal.size(); ++k) {
    const TSimJournalEntry &e = journal[k];
    if (e.Kind != 'W') {
      open = e.Kind == 'O';
      continue;
    }
    uint64_t opens = UINT64_MAX;
    for (qsizetype n = k + 1; n < journal.size() && opens == UINT64_MAX; ++n)
      if (journal[n].Kind == 'O') opens = journal[n].Ms;
    for (const QByteArray &reading : e.Bytes.split('\n'))
      if (!reading.trimmed().isEmpty()) whileClosed[reading.trimmed()] = !open && e.Ms + 250 < opens;
  }
  int closedReadings = 0;
  for (const bool c : whileClosed)
    closedReadings += c;
  EXPECT_GE(closedReadings, 4) << "the port was closed while the gauge wrote";

  // each CTD line the line of its number (the rest of a cut line reads as a line of a smaller
  // number, or as none), the numbers rising: no tail, no glued line, none twice; each gauge line a
  // reading written while the port was open
  int count = 0, last = -1, readings = 0;
  for (const QByteArray &line : ReadAll(capture).split('\n')) {
    if (line.isEmpty()) continue;
    ++count;
    ASSERT_TRUE(line.endsWith('\r')) << "line " << count << ": " << line.toStdString();
    if (line.startsWith("lvl:")) {
      ++readings;
      const QByteArray reading = line.mid(4).chopped(1);
      EXPECT_TRUE(whileClosed.contains(reading)) << "line " << count << " is no reading the gauge sent: "
                                                 << line.toStdString();
      EXPECT_FALSE(whileClosed.value(reading)) << "line " << count << " was written while the port was closed: "
                                               << line.toStdString();
      continue;
    }
    ASSERT_TRUE(line.startsWith("ctd:")) << "line " << count << ": " << line.toStdString();
    const QByteArray text = line.mid(4).chopped(1);
    const int n = text.left(text.indexOf(',')).toInt();
    EXPECT_EQ(text, CtdLine(n)) << "line " << count << " is no line the CTD sent: " << text.toStdString();
    EXPECT_GT(n, last) << "line " << count << " is the rest of a cut line, or came twice: " << text.toStdString();
    last = std::max(last, n);
  }
  EXPECT_GT(count - readings, kBreaks * 50);
  EXPECT_GT(readings, 0);
}
