#include "ksMultiplexer.h"
#include "SourceLine.h"
#include "WizardTestSupport.h"
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {
// Line Index of the simulated profiler's stream, as the simulator makes it.
QByteArray ProfilerLine(int Index) {
  const int i = Index % 400;
  return QByteArray::number(0.50 + 0.25 * i, 'f', 2) + ',' + QByteArray::number(18.250 - 0.005 * i, 'f', 3) + ',' +
         QByteArray::number(52.100 + 0.002 * i, 'f', 3) + "\r\n";
}

struct TPacketLog {
  TComponent Owner;
  QList<QByteArray> Packets;
  explicit TPacketLog(TCustomInstrument &I) {
    I.OnReceive()->Add(&Owner, TBufferEvent::Bind(&Owner, [this](TObject *, const QByteArray &b) { Packets << b; }));
  }
};
} // namespace

// Two streaming sources merged: after the first line of each (it comes at once after Connect,
// before the line was heard quiet, so it may be the rest of a cut one), every line once, whole
// and in order, behind its prefix.
TEST(Multiplexer, MergesTwoStreamingPtysWithoutLosingOrSplittingLines) {
  TClockScope clock; // the line is never heard quiet
  constexpr int N = 10000;
  qsizetype total = 0;
  for (int k = 0; k < N; ++k)
    total += ProfilerLine(k).size();
  // the burst ends with the line that reaches the byte count: exactly N lines
  const QString burst = QString::number(total - ProfilerLine(N - 1).size() + 1);
  TSimProgram a({u"--pty"_s, u"--burst"_s, burst}), b({u"--pty"_s, u"--burst"_s, burst});
  ASSERT_TRUE(a.Where.startsWith(u"/dev/"_s) && b.Where.startsWith(u"/dev/"_s));
  TksMultiplexer m;
  m.SetPortName(u"MUX1"_s);
  m.AddPacket(a.Where, a.Where + u":115200,N,8,1"_s, QString(), u"\r\n"_s, 0);
  m.AddPacket(b.Where, b.Where + u":115200,N,8,1"_s, QString(), u"\r\n"_s, 0);
  TPacketLog log(m);
  ASSERT_TRUE(m.Connect());
  ASSERT_TRUE(ProcessUntil([&] { return log.Packets.size() >= 2 * (N - 1); }, 60000)) << log.Packets.size();
  ProcessFor(200);
  m.Disconnect();
  ASSERT_EQ(log.Packets.size(), 2 * (N - 1));
  QMap<QString, QList<QByteArray>> bySource;
  bool interleaved = false;
  for (const QByteArray &p : log.Packets) {
    const QString prefix = p.startsWith((a.Where + u':').toUtf8()) ? a.Where : b.Where;
    ASSERT_TRUE(p.startsWith((prefix + u':').toUtf8())) << p.toStdString();
    const QByteArray line = p.mid(prefix.size() + 1);
    if (!bySource.isEmpty() && bySource.lastKey() != prefix) interleaved = true;
    bySource[prefix] << line;
  }
  (void)interleaved;
  for (const QString &source : {a.Where, b.Where}) {
    const QList<QByteArray> &lines = bySource[source];
    ASSERT_EQ(lines.size(), N - 1) << source.toStdString();
    for (int k = 1; k < N; ++k)
      ASSERT_EQ(lines[k - 1], ProfilerLine(k)) << source.toStdString() << " line " << k;
  }
}

TEST(Multiplexer, SharesOnePacketPerPortAndFramingAndNeedsPacketsToConnect) {
  TksMultiplexer m;
  EXPECT_TRUE(m.Connect());
  EXPECT_FALSE(m.Connected());
  m.Disconnect();
  EXPECT_EQ(m.AddPacket(u"COM3"_s, u"COM3:4800,N,8,1"_s, QString(), u"\r\n"_s, 0), 0);
  EXPECT_EQ(m.AddPacket(u"::COM3:"_s, u"com3:4800,N,8,1"_s, QString(), u"\r\n"_s, 0), 0);
  EXPECT_EQ(m.AddPacket(u"COM4"_s, u"COM4:4800,N,8,1"_s, QString(), u"\r\n"_s, 0), 1);
  EXPECT_EQ(m.Packets()->Count(), 2);
  EXPECT_EQ(m.Packet(0)->Header(), u"COM3:"_s);
}

// A tide gauge framed without a Start string, writing a byte at a time; Disconnect and Connect
// cut one of its readings at each byte, between CR and LF too. What comes after Connect before
// the first line end is no reading: every packet handed on, to the window and the recording, is
// one whole reading behind its source's prefix.
TEST(Multiplexer, AReadingCutByDisconnectIsNeverHandedOnAfterConnect) {
  const TSourceLines lines(u"COM77"_s);
  const QByteArray cut = TideReading(1);
  for (qsizetype at = 0; at < cut.size(); ++at) {
    SCOPED_TRACE(at);
    TksMultiplexer m;
    m.SetPortName(u"MUX1"_s);
    m.AddPacket(u"tide"_s, u"COM77:9600,N,8,1"_s, QString(), u"\r\n"_s, 0);
    TPacketLog log(m);
    ASSERT_TRUE(m.Connect());
    TSourceLine *gauge = TSourceLine::Last;
    ASSERT_TRUE(gauge);
    gauge->Write(TideReading(-1).mid(20)); // joined mid-reading
    gauge->Write(TideReading(0) + cut.left(at));
    m.Disconnect();
    ASSERT_TRUE(m.Connect());
    gauge->Write(cut.mid(at) + TideReading(2) + TideReading(3));
    EXPECT_EQ(log.Packets,
              (QList<QByteArray>{"tide:" + TideReading(0), "tide:" + TideReading(2), "tide:" + TideReading(3)}));
    m.Disconnect();
  }
}

// A source streaming 500 whole lines a second, its port lost inside a line, then Disconnect and
// Connect: the rest of the cut line comes at once, some milliseconds later (held by a driver or a
// device server) or after a heard quiet of seconds, the lines after it at once. The wait for the
// first byte after the Connect is no quiet, however fast the source's pace: every packet handed
// on is a whole line, and every line after the cut one is handed on.
TEST(Multiplexer, TheRestOfALineCutByALostPortIsNoReadingHoweverLateItComes) {
  TClockScope clock;
  const TSourceLines lines(u"COM79"_s);
  const auto line = [](int K) { return QByteArray::number(1230 + K) + ".00,18.250,52.100\r\n"; };
  const uint64_t delays[] = {0, 3, 10, 30, 100, 300, TksCustomPacket::UnknownPaceQuietMs};
  for (qsizetype at = 0; at < line(15).size(); ++at)
    for (const uint64_t delay : delays) {
      const bool quiet = delay >= TksCustomPacket::UnknownPaceQuietMs;
      if (quiet && at) continue; // a cut line's rest comes right after its start
      SCOPED_TRACE("cut at byte " + std::to_string(at) + ", the rest " + std::to_string(delay) + " ms after Connect");
      TksMultiplexer m;
      m.SetPortName(u"MUX1"_s);
      m.AddPacket(u"ctd"_s, u"COM79:115200,N,8,1"_s, QString(), u"\r\n"_s, 0);
      TPacketLog log(m);
      TksPortPacket *input = m.Packet(0);
      // the clock moving a millisecond at a time, the quiet watch looking at each
      const auto wait = [&](uint64_t Ms) {
        for (uint64_t t = 0; t < Ms; ++t) {
          clock->Advance(1);
          input->CheckQuiet();
        }
      };
      ASSERT_TRUE(m.Connect());
      QList<QByteArray> expected;
      for (int k = 0; k < 10; ++k) { // after a quiet line, heard whole: the source's pace is known
        wait(k ? 2 : TksCustomPacket::UnknownPaceQuietMs);
        TSourceLine::Last->Send(line(k));
        expected << "ctd:" + line(k);
      }
      wait(2);
      if (at) TSourceLine::Last->Send(line(10).left(at));
      emit TSourceLine::Last->Lost(u"Resource temporarily unavailable"_s); // unplugged
      clock->Advance(3000);
      m.Disconnect();
      ASSERT_TRUE(m.Connect());
      wait(delay);
      TSourceLine::Last->Send(line(15).mid(at));
      if (quiet) expected << "ctd:" + line(15);
      for (int k = 16; k < 24; ++k) {
        wait(2);
        TSourceLine::Last->Send(line(k));
        expected << "ctd:" + line(k);
      }
      EXPECT_EQ(log.Packets, expected);
      m.Disconnect();
    }
}

// A level gauge framed without a Start string, that sends a reading every ten minutes: the line
// is quiet before each, and the gauge idle at each Connect (the user's, then two replugs).
// Through a multiplexer input and through a port input alone, every whole reading is handed on.
TEST(Multiplexer, AGaugeIdleAtEachConnectLosesNoReading) {
  TClockScope clock;
  const TSourceLines lines(u"COM78"_s);
  for (const bool viaMux : {true, false}) {
    SCOPED_TRACE(viaMux ? "multiplexer input" : "port input alone");
    TComponent owner;
    QList<QByteArray> packets, sent;
    TksMultiplexer m;
    TksPortPacket alone;
    if (viaMux) {
      m.SetPortName(u"MUX1"_s);
      m.AddPacket(u"gauge"_s, u"COM78:9600,N,8,1"_s, QString(), u"\r\n"_s, 0);
      m.OnReceive()->Add(&owner, TBufferEvent::Bind(&owner, [&](TObject *, const QByteArray &b) { packets << b; }));
    } else {
      alone.SetHeader(u"gauge:"_s);
      alone.SetURL(u"COM78:9600,N,8,1"_s);
      alone.OnPacket = TBufferEvent::Bind(&owner, [&](TObject *, const QByteArray &b) { packets << b; });
    }
    TksPortPacket *input = viaMux ? m.Packet(0) : &alone;
    for (int connection = 0; connection < 3; ++connection) {
      ASSERT_TRUE(viaMux ? m.Connect() : alone.Connect());
      ASSERT_TRUE(TSourceLine::Last);
      for (int k = 0; k < 3; ++k) {
        clock->Advance(600000); // ten minutes of a quiet line, as the framer's watch hears it
        ASSERT_TRUE(ProcessUntil([&] { return !input->MidStream(); }, 30000));
        sent << "gauge:" + TideReading(int(sent.size()));
        TSourceLine::Last->Write(sent.last().mid(6));
      }
      viaMux ? m.Disconnect() : alone.Disconnect();
    }
    EXPECT_EQ(packets, sent);
  }
}

TEST(Multiplexer, XmlRoundTripsAndIsWellFormed) {
  TTempDir dir;
  TksMultiplexer m;
  m.SetPortName(u"MUX1"_s);
  m.AddPacket(u"COM3"_s, u"COM3:4800,E,7,2"_s, u"$"_s, u"\r\n"_s, 0);
  m.AddPacket(u"/dev/ttyUSB0"_s, u"/dev/ttyUSB0:9600,N,8,1"_s, QString(), QString(), 12);
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadXML(u"<Workspace><Instrument/></Workspace>"_s);
  const TXMLNode node = SelectNode(doc->DocumentElement(), u"Instrument"_s);
  m.SaveToXML(node);
  const QString file = dir.File("mux.xml");
  ASSERT_TRUE(SaveXMLDocument(doc, file));
  const QString xml = doc->Xml();
  EXPECT_TRUE(xml.contains(uR"(Type="Multiplexer")"_s)) << xml.toStdString();
  EXPECT_TRUE(xml.contains(u"<Name>COM3:</Name><Start>$</Start><End>[CR][LF]</End>"_s) ||
              xml.contains(u"<End>[13][10]</End>"_s))
      << xml.toStdString();
  EXPECT_EQ(xml.count(u"<FlowControl>None</FlowControl>"_s), 2);
  QProcess lint;
  lint.start(u"xmllint"_s, {u"--noout"_s, file});
  ASSERT_TRUE(lint.waitForFinished(Scaled(30000)));
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

  TksMultiplexer back;
  back.LoadFromXML(node);
  ASSERT_EQ(back.Packets()->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.Packet(i)->URL(), m.Packet(i)->URL());
    EXPECT_EQ(back.Packet(i)->StartString(), m.Packet(i)->StartString());
    EXPECT_EQ(back.Packet(i)->EndString(), m.Packet(i)->EndString());
    EXPECT_EQ(back.Packet(i)->Length(), m.Packet(i)->Length());
    EXPECT_EQ(back.Packet(i)->Header(), m.Packet(i)->Header());
  }
  // a packet without a device listens on the multiplexer's own name
  doc->LoadXML(u"<Instrument Name=\"COM9\"><Packets><Packet><End>[CR]</End></Packet></Packets></Instrument>"_s);
  TksMultiplexer named;
  named.LoadFromXML(doc->DocumentElement());
  ASSERT_EQ(named.Packets()->Count(), 1);
  EXPECT_EQ(ExtractCOMDevice(named.Packet(0)->URL()), u"COM9"_s);
}

namespace {
struct MultiplexerWizard : testing::Test {
  TDialogScope dialogs;
  TwizMultiplexer wiz;
  QStringList asked;
  QString answer;
  void SetUp() override {
    wiz.CreateForm();
    TksMultiplexer::SetPortEditor([this](QString &Url) {
      asked << Url;
      if (answer.isEmpty()) return false;
      Url = answer;
      return true;
    });
  }
  void TearDown() override { TksMultiplexer::SetPortEditor(nullptr); }
};
} // namespace

TEST_F(MultiplexerWizard, EveryRowNeedsAnEndOrALength) {
  wiz.InsertPacket(0, u"COM3:4800,N,8,1"_s);
  wiz.InsertPacket(1, u"COM4:4800,N,8,1"_s);
  wiz.Packet(1)->SetEndString(QString());
  wiz.Grid_Update(&wiz);
  wiz.Grid->SetRow(1); // the good row is the selected one
  EXPECT_FALSE(wiz.ValidatePage(&wiz, wiz.Connections_Page, true));
  ASSERT_EQ(dialogs->Shown.size(), 1);
  EXPECT_EQ(dialogs->Shown[0], uR"(Either a filter "End" or "Length" condition must be defined (row 2, COM4))"_s);
  wiz.Packet(1)->SetLength(20);
  EXPECT_TRUE(wiz.ValidatePage(&wiz, wiz.Connections_Page, true));
}

TEST_F(MultiplexerWizard, FinishCompletesPortsAndHandsThemOver) {
  wiz.InsertPacket(0, u"COM3:4800,N,8,1"_s);
  wiz.InsertPacket(1, u"COM3"_s); // completed from the row above
  wiz.InsertPacket(2, u"COM5"_s); // asked for
  answer = u"COM5:9600,N,8,1"_s;
  EXPECT_FALSE(wiz.Apply()); // stays open to show the completed row
  EXPECT_EQ(asked, QStringList{u"COM5"_s});
  EXPECT_EQ(wiz.Packet(1)->URL(), u"COM3:4800,N,8,1"_s);
  EXPECT_EQ(wiz.Packet(2)->URL(), u"COM5:9600,N,8,1"_s);
  EXPECT_TRUE(wiz.Apply());
  QString cell;
  wiz.Grid_GetCell(&wiz, 1, 3, cell);
  EXPECT_EQ(cell, u"COM5:9600,N,8,1"_s);

  TksMultiplexer m;
  wiz.AssignTo(&m);
  ASSERT_EQ(m.Packets()->Count(), 2); // two COM3 rows with the same framing share a packet
  EXPECT_EQ(m.Packet(0)->Header(), u"COM3:"_s);
  EXPECT_EQ(m.Packet(1)->Header(), u"COM5:"_s);

  // declining the settings refuses to finish, naming the port
  wiz.InsertPacket(3, u"COM6"_s);
  answer.clear();
  EXPECT_EQ(MessageOf([&] { wiz.Apply(); }), uR"(Port settings for "COM6" not defined)"_s);
}
