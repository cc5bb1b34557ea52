// The simulated instrument in process, through the port factory, on a manual clock.
#include "SimPort.h"
#include "TestSupport.h"
#include <QDate>

using namespace Qt::StringLiterals;

namespace {
// The two reply bytes of an ACK/NAK instrument, 6 and 21.
constexpr char ACK = 6, NAK = 21;

// A port on the simulator, opened through the factory, recording what arrives and when.
struct TSimLink {
  // Members are built in declaration order and torn down in reverse, so the port is closed and
  // destroyed before the simulator it was opened on.
  TClockScope Clock;
  TSimScope Sim;
  std::unique_ptr<TPortDevice> Port;
  QByteArray Got;
  // Chunks keeps each Received delivery separately, and Times holds the clock reading for each one
  // at the same index. Got has all bytes joined.
  QList<QByteArray> Chunks;
  QList<uint64_t> Times;
  QStringList Lost;

  explicit TSimLink(TSimProfile Profile) : Sim(std::move(Profile)) {
    Port = MakePortDevice(Sim.PortName());
    // When the factory returns no device, the link stays unopened, and tests check Port before
    // using it.
    if (!Port) return;
    QObject::connect(Port.get(), &TPortDevice::Received, [this](const QByteArray &b) {
      Got += b;
      Chunks << b;
      // Written as ::Clock() because the member named Clock hides the free function inside the
      // lambda.
      Times << ::Clock().Milliseconds();
    });
    QObject::connect(Port.get(), &TPortDevice::Lost, [this](const QString &r) { Lost << r; });
    QString error;
    EXPECT_TRUE(Port->Open(error)) << error.toStdString();
  }
  bool Write(const QByteArray &Bytes) {
    QString error;
    return Port->Write(Bytes, error);
  }
  // Sends a line, lets a second pass, returns what came back.
  QByteArray Ask(const QByteArray &Line, uint64_t Ms = 1000) {
    // Cleared first, so the result holds only what came after this line was written.
    Got.clear();
    Write(Line + "\r\n");
    Sim.Advance(Ms);
    return Got;
  }
};
} // namespace

TEST(SimInstrument, PromptEchoAndGetSetTable) {
  TSimLink link(TSimScope::Profiler());
  ASSERT_TRUE(link.Port);
  // Before the interrupt "#", a line draws no reply at all.
  EXPECT_EQ(link.Ask("hello"), QByteArray()) << "asleep: only the interrupt is heard";
  EXPECT_EQ(link.Ask("#"), "#\r\n>");
  EXPECT_EQ(link.Ask("#020"), "#020;40417\r\n>");
  EXPECT_EQ(link.Ask("#030;500"), "#030;500\r\n>");
  EXPECT_EQ(link.Sim->Value(u"SampleInterval"_s), u"500"_s);
  // A read-only value refuses a write: the echo, then ERROR, then the prompt.
  EXPECT_EQ(link.Ask("#020;1"), "#020;1\r\nERROR\r\n>") << "read-only";
  EXPECT_EQ(link.Ask("#777"), "#777\r\nERROR\r\n>");
  EXPECT_EQ(link.Ask("#021"), "#021\r\nCORVA CTD firmware 3.14\r\nBuild 2021-06-30\r\n>");
  EXPECT_EQ(link.Ask(""), "\r\n>");

  // the log counts by name or code, with the clock's time
  EXPECT_EQ(link.Sim->Count(u"Erase"_s), 0);
  // Taken just before the command. The manual clock does not move until Advance, so the log entry
  // carries this same time.
  const uint64_t at = link.Clock->Milliseconds();
  link.Ask("#040");
  EXPECT_EQ(link.Sim->Count(u"Erase"_s), 1);
  EXPECT_EQ(link.Sim->Count(u"#040"_s), 1);
  EXPECT_EQ(link.Sim->Log().last().Ms, at);
  // A code the profile does not know is still logged and counted, with Known false.
  EXPECT_EQ(link.Sim->Count(u"#777"_s), 1);
  EXPECT_FALSE(link.Sim->Log()[link.Sim->Log().size() - 3].Known);
  EXPECT_EQ(link.Sim->Count(u"Interrupt"_s), 1);
}

// A profiler of another firmware: it wakes and takes settings, but refuses what only asks.
TEST(SimInstrument, ARefusingProfilerAnswersItsQueriesWithError) {
  TSimLink link(TSimScope::Named(u"Refusing Profiler"_s));
  ASSERT_TRUE(link.Port);
  EXPECT_EQ(link.Ask("#"), "#\r\n>");
  // Each query without a value is echoed and refused.
  for (const QByteArray query : {"#020", "#030", "#031"})
    EXPECT_EQ(link.Ask(query), query + "\r\nERROR\r\n>") << query.constData();
  // A setting with a value is still taken and stored.
  EXPECT_EQ(link.Ask("#031;Inner Buoy"), "#031;Inner Buoy\r\n>");
  EXPECT_EQ(link.Sim->Value(u"SiteName"_s), u"Inner Buoy"_s);
}

TEST(SimInstrument, AckNakInstrument) {
  TSimLink link(TSimScope::CurrentMeter());
  // Replies carry no echo and no prompt: an ACK line, then any value on its own line. Refusals and
  // unknown codes get a NAK line.
  EXPECT_EQ(link.Ask("#"), "\x06\r\n");
  EXPECT_EQ(link.Ask("#020"), "\x06\r\n31155\r\n");
  EXPECT_EQ(link.Ask("#030;1200"), "\x06\r\n");
  EXPECT_EQ(link.Ask("#020;5"), QByteArray(1, NAK) + "\r\n");
  EXPECT_EQ(link.Ask("#777"), QByteArray(1, NAK) + "\r\n");
  // A value can be looked up by its command code as well as by its name.
  EXPECT_EQ(link.Sim->Value(u"#030"_s), u"1200"_s);
  (void)ACK;
}

TEST(SimInstrument, PromptAndInterruptComeFromTheCatalog) {
  TSimProfile p = TSimScope::Profiler();
  EXPECT_EQ(p.Instrument, u"CORVA CTD"_s);
  EXPECT_EQ(p.Prompt, u">"_s); // inherited from CORVA SVP's series
  EXPECT_EQ(p.Separator, u";"_s);
  EXPECT_EQ(p.Interrupt, u"#"_s);
  QString error;
  // An unknown profile fails, and the error names both the profile and the file it was looked for
  // in.
  EXPECT_FALSE(LoadSimProfile(u"No Such"_s, p, error));
  EXPECT_TRUE(error.contains(u"No Such"_s) && error.contains(u"SimInstruments.xml"_s)) << error.toStdString();
  EXPECT_GE(SimProfileNames().size(), 4);
}

TEST(SimInstrument, StreamsTimedLines) {
  struct Case {
    const char *Name;
    TSimProfile Profile;
    QByteArray Start; // what starts the stream
    uint64_t Interval;
    QList<QByteArray> Lines;
  } cases[] = {
      {"delimited",
       TSimScope::Profiler(),
       "#\r\n#001\r\n",
       250,
       {"0.50,18.250,52.100\r\n", "0.75,18.245,52.102\r\n", "1.00,18.240,52.104\r\n"}},
      {"fixed-width",
       TSimScope::TideGauge(),
       "",
       1000,
       {"    2.415   11.20  12.6\r\n", "    2.418   11.21  12.6\r\n", "    2.421   11.22  12.6\r\n"}},
  };
  for (Case &c : cases) {
    TSimLink link(c.Profile);
    // The profiler needs waking and "#001" to stream. The tide gauge's empty start shows it
    // streams without being asked.
    link.Write(c.Start);
    link.Sim.Advance(100);
    // The first 100 ms carry the wake reply and the stream start. Clearing afterwards leaves only
    // streamed lines to compare.
    link.Got.clear();
    link.Chunks.clear();
    link.Times.clear();
    const uint64_t start = link.Clock->Milliseconds();
    // Three intervals yield exactly three lines. Without chunking, each arrives as one delivery.
    link.Sim.Advance(3 * c.Interval);
    EXPECT_EQ(link.Chunks, c.Lines) << c.Name;
    for (int i = 1; i < link.Times.size(); ++i)
      EXPECT_EQ(link.Times[i] - link.Times[i - 1], c.Interval) << c.Name;
    EXPECT_LE(link.Times.value(0) - start, c.Interval) << c.Name;
    // the interrupt stops it and brings the prompt
    link.Got.clear();
    link.Write("#");
    // Five intervals after the interrupt bring only its echo and prompt, so streaming has stopped.
    link.Sim.Advance(5 * c.Interval);
    EXPECT_EQ(link.Got, "#\r\n>") << c.Name;
  }
}

TEST(SimInstrument, NmeaSentencesCarryTheirChecksums) {
  // Published examples: the sim must write them byte for byte.
  const auto Day = [](QDate d, int h, int m, int s) {
    // Days count from 1899-12-30, with the time of day as a fraction. 12:35:19 adds 45319/86400.
    return double(QDate(1899, 12, 30).daysTo(d)) + (h * 3600 + m * 60 + s) / 86400.0;
  };
  TSimProfile gga;
  gga.HasStream = true;
  gga.Stream.Format = TSimStreamFormat::NMEA;
  // 48.1173 degrees is 48 degrees 7.038 minutes (0.1173 × 60), written 4807.038. 11 + 31/60 is
  // written 01131.000.
  gga.Stream.Sentences = {{u"GP"_s, u"GGA"_s, 48.1173, 11.0 + 31.0 / 60.0, 1, 8, 0.9, 545.4, 46.9}};
  EXPECT_EQ(TSimInstrument(gga).StreamLine(0, Day(QDate(1994, 3, 23), 12, 35, 19)),
            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  TSimProfile zda = gga;
  zda.Stream.Sentences = {{u"GP"_s, u"ZDA"_s}};
  EXPECT_EQ(TSimInstrument(zda).StreamLine(0, Day(QDate(2002, 7, 4), 20, 15, 30)),
            "$GPZDA,201530.00,04,07,2002,00,00*60\r\n");

  // The GPS profile streams at once; every sentence checks, southern and eastern hemispheres.
  TSimLink link(TSimScope::GpsReceiver());
  link.Sim.Advance(3000);
  const QList<QByteArray> lines = link.Got.split('\n');
  // Six sentences each end in "\r\n", so splitting on '\n' leaves an empty seventh piece.
  ASSERT_EQ(lines.size(), 7) << link.Got.toStdString();
  for (int i = 0; i < 6; ++i) {
    const QByteArray s = lines[i];
    ASSERT_TRUE(s.startsWith('$') && s.endsWith('\r') && s[s.size() - 4] == '*') << s.toStdString();
    unsigned char x = 0;
    // The checksum is the XOR of the bytes between '$' and '*'. mid(1, size - 5) drops the '$' and
    // the trailing "*HH\r".
    for (char ch : s.mid(1, s.size() - 5))
      x ^= uchar(ch);
    EXPECT_EQ(s.mid(s.size() - 3, 2).toUInt(nullptr, 16), x) << s.toStdString();
  }
  EXPECT_TRUE(lines[0].contains(",4117.190,S,17446.572,E,1,09,0.9,12.4,M,18.7,M,,*")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("$GPZDA,120001.00,15,03,2023,00,00*")) << lines[1].toStdString();
}

TEST(SimInstrument, ChunksOutputAtAnyBytePosition) {
  const QByteArray whole = "#\r\n>#020;40417\r\n>";
  struct Case {
    const char *Name;
    TSimChunking Chunking;
  } cases[] = {{"one byte", {{1}, 0, 1, 0}}, {"pattern with gaps", {{2, 5, 1}, 0, 1, 7}}, {"random", {{}, 4, 1234, 0}}};
  for (const Case &c : cases) {
    TSimLink link(TSimScope::Profiler());
    link.Sim->SetChunking(c.Chunking);
    link.Write("#\r\n");
    link.Sim.Advance(200);
    link.Write("#020\r\n");
    link.Sim.Advance(1000);
    // However the output is cut, the joined bytes equal the uncut reply.
    EXPECT_EQ(link.Got, whole) << c.Name;
    EXPECT_GT(link.Chunks.size(), 4) << c.Name;
    for (int i = 0; i < link.Chunks.size(); ++i) {
      const QByteArray &chunk = link.Chunks[i];
      // The 2,5,1 pattern never exceeds 5 bytes, and the single size never exceeds 1.
      if (!c.Chunking.Sizes.isEmpty())
        EXPECT_LE(chunk.size(), c.Chunking.Sizes.size() > 1 ? 5 : 1) << c.Name;
      else
        EXPECT_LE(chunk.size(), c.Chunking.RandomMax) << c.Name;
    }
  }
  // a gap spaces the pieces of one reply on the clock
  TSimLink link(TSimScope::Profiler());
  link.Sim->SetChunking({{3}, 0, 1, 20});
  link.Ask("#");
  link.Chunks.clear();
  link.Times.clear();
  link.Ask("#020");
  // The echo arrives one byte per piece. Only the rest of the reply is cut into threes: ";40",
  // "417", "\r\n>".
  const QList<QByteArray> pieces{"#", "0", "2", "0", ";40", "417", "\r\n>"};
  EXPECT_EQ(link.Chunks, pieces);
  ASSERT_EQ(link.Times.size(), 7);
  // The 20 ms gap separates pieces of the same reply.
  EXPECT_EQ(link.Times[5] - link.Times[4], 20u);
  EXPECT_EQ(link.Times[6] - link.Times[5], 20u);
}

TEST(SimInstrument, DropsAndRestoresTheConnection) {
  TSimLink link(TSimScope::Profiler());
  link.Ask("#");
  link.Ask("#030;125");
  link.Sim->Drop();
  link.Sim.Advance(10);
  ASSERT_EQ(link.Lost.size(), 1);
  // The loss reason starts with the port's name, and reopening fails while the instrument is
  // dropped.
  EXPECT_TRUE(link.Lost[0].startsWith(u"COM91: "_s)) << link.Lost[0].toStdString();
  EXPECT_FALSE(link.Port->IsOpen());
  QString error;
  EXPECT_FALSE(link.Port->Open(error));
  EXPECT_TRUE(error.contains(u"COM91"_s)) << error.toStdString();

  link.Sim->Restore();
  ASSERT_TRUE(link.Port->Open(error)) << error.toStdString();
  // Settings survive a drop and a restore.
  EXPECT_EQ(link.Ask("#030"), "#030;125\r\n>") << "the instrument keeps its state";

  // a command that powers the instrument off, and a reply cut in the middle
  link.Ask("#099");
  EXPECT_EQ(link.Lost.size(), 2);
  link.Sim->Restore();
  ASSERT_TRUE(link.Port->Open(error));
  link.Sim->SetFault(TSimFault::DropMidReply);
  // The reply stops partway, and the port is lost and closed.
  EXPECT_EQ(link.Ask("#020"), "#020;404");
  EXPECT_EQ(link.Lost.size(), 3);
  EXPECT_FALSE(link.Port->IsOpen());
}

TEST(SimInstrument, GoesSilentAndBack) {
  TSimLink link(TSimScope::Profiler());
  link.Sim->SetSilent(true);
  EXPECT_EQ(link.Ask("#"), QByteArray());
  // Even a full minute brings nothing back.
  EXPECT_EQ(link.Ask("#020", 60000), QByteArray());
  // A silent instrument still logs what it hears.
  EXPECT_EQ(link.Sim->Count(u"SerialNumber"_s), 1) << "a silent instrument still hears";
  link.Sim->SetSilent(false);
  EXPECT_EQ(link.Ask("#020"), "#020;40417\r\n>");
}

// Every fault spoils the answer a link would take for good; none passes unnoticed.
TEST(SimInstrument, EveryFaultSpoilsTheCleanAnswer) {
  for (TSimFault f : AllSimFaults) {
    // A bad checksum only shows on NMEA sentences, so it uses the GPS profile, which streams
    // without being spoken to.
    const bool nmea = f == TSimFault::BadChecksum;
    TSimLink clean(nmea ? TSimScope::GpsReceiver() : TSimScope::Profiler());
    TSimLink faulty(nmea ? TSimScope::GpsReceiver() : TSimScope::Profiler());
    faulty.Sim->SetFault(f);
    for (TSimLink *l : {&clean, &faulty}) {
      // the whole conversation: wake, ask, a streamed line
      if (!nmea) l->Write("#\r\n#020\r\n#001\r\n");
      l->Sim.Advance(2000);
    }
    EXPECT_FALSE(clean.Got.isEmpty()) << SimFaultName(f).toStdString();
    EXPECT_NE(faulty.Got, clean.Got) << SimFaultName(f).toStdString();
    TSimFault back;
    // Names round-trip even in lower case.
    EXPECT_TRUE(SimFaultFromName(SimFaultName(f).toLower(), back) && back == f) << SimFaultName(f).toStdString();
  }
  // a slow reply does arrive, later
  TSimLink slow(TSimScope::Profiler());
  slow.Sim->SetFault(TSimFault::SlowReply);
  EXPECT_EQ(slow.Ask("#", 40000), "#\r\n>");
}

TEST(SimInstrument, PortFactoryPassesOtherNamesOn) {
  TClockScope clock;
  TSimScope a(TSimScope::Profiler(), u"COM91"_s);
  TSimScope b(TSimScope::CurrentMeter(), u"/dev/ttySIM2"_s);
  // Port names match without regard to case.
  auto pa = MakePortDevice(u"com91"_s), pb = MakePortDevice(u"/dev/ttySIM2"_s);
  ASSERT_TRUE(pa && pb);
  EXPECT_TRUE(dynamic_cast<TSimPort *>(pa.get()));
  QString error;
  ASSERT_TRUE(pa->Open(error));
  auto again = MakePortDevice(u"COM91"_s);
  // A second open of a port already in use fails with "in use".
  EXPECT_FALSE(again->Open(error)) << "one user at a time, as a serial device";
  EXPECT_TRUE(error.contains(u"in use"_s));
  pa->Close();
  // Writing after Close fails with "not open".
  EXPECT_FALSE(pa->Write("x", error));
  EXPECT_TRUE(error.contains(u"not open"_s));
}
